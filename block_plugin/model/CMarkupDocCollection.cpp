// Document collections: the page collections of each open document, made on
// demand, their default property lists, and the writing before a save.
#include "model/CMarkupDocCollection.h"

#include "model/CMarkupPageCollection.h"
#include "service/CService.h"
#include "service/PropertyService.h"

// ---- Default property lists ---------------------------------------------------------

CDefaultPropertiesCollection::~CDefaultPropertiesCollection()
{
    for (auto& entry : lists)
        delete entry.second;
    lists.clear();
}

// Null until defaults for the class are stored, so the caller has to test it. Later stores update
// the list in place, so the pointer holds as long as this collection lives.
CMarkupBlockProperties* CDefaultPropertiesCollection::DefaultPropertiesList(PropertyClass c)
{
    auto it = lists.find(c);
    return it == lists.end() ? nullptr : it->second;
}

// The first store of a class builds a new list from src; later ones copy that class's properties
// into the list already held. The map holds its own object, not src.
void CDefaultPropertiesCollection::DefaultPropertiesList(PropertyClass c, const CMarkupBlockProperties* src)
{
    if (src == nullptr)
        return;
    auto it = lists.find(c);
    if (it == lists.end())
        lists.emplace(c, new CMarkupBlockProperties(-1, src));
    else
        it->second->CopyPropertiesList(c, src, true);
}

// One Block's properties feed several lists: general, its own class, custom, and text flow when
// its class has that bit.
void CDefaultPropertiesCollection::DefaultPropertiesList(CMarkupBlockProperties* src)
{
    if (src == nullptr)
        return;
    const PropertyClass c = src->PropertyListClass();
    DefaultPropertiesList(PROPCLASS_GENERAL, src);
    DefaultPropertiesList(c, src);
    if (c & PROPCLASS_TEXTFLOW)
        DefaultPropertiesList(PROPCLASS_TEXTFLOW, src);
    DefaultPropertiesList(PROPCLASS_CUSTOM, src);
}

// ---- One document ---------------------------------------------------------------------

CMarkupDocCollection::~CMarkupDocCollection()
{
    // Members are destroyed after this body, so the page collections can still reach this object
    // through their parent pointer while they are freed.
    for (CMarkupPageCollection* pc : pageCollections)
        delete pc;
    pageCollections.clear();
}

void CMarkupDocCollection::Initialize(AVDoc doc)
{
    avDocument = doc;
    pdDocument = doc != nullptr ? AVDocGetPDDoc(doc) : nullptr;
    KeepFlags();
}

// Takes the snapshot that RestoreFlags compares with, so it has to run before the work that may
// mark the document as changed.
void CMarkupDocCollection::KeepFlags()
{
    if (pdDocument != nullptr)
        keptFlags = PDDocGetFlags(pdDocument);
}

// Clears the flags that came up since KeepFlags. With kept flags 1 and current flags 5, added is 5
// & ~1 = 4, and just that bit is cleared; a flag dropped in between is not set again.
void CMarkupDocCollection::RestoreFlags()
{
    if (pdDocument == nullptr)
        return;
    const PDDocFlags now = PDDocGetFlags(pdDocument);
    const PDDocFlags added = now & ~keptFlags;
    if (added != 0)
        PDDocClearFlags(pdDocument, added);
}

// Compares page objects, not numbers, so a collection is still found after its page has moved in
// the document. Null also means that no collection has been made yet; nothing is created here.
CMarkupPageCollection* CMarkupDocCollection::PageCollection(int page)
{
    if (pdDocument == nullptr || page < 0 || page >= PDDocGetNumPages(pdDocument))
        return nullptr;
    CMarkupPageCollection* found = nullptr;
    PDPage p = PDDocAcquirePage(pdDocument, page);
    if (p == nullptr)
        return nullptr;
    const CosObj obj = PDPageGetCosObj(p);
    for (CMarkupPageCollection* pc : pageCollections)
        if (CosObjEqual(pc->GetPageCosObj(), obj))
            found = pc;
    PDPageRelease(p);
    return found;
}

// Puts pc in the slot of the page's object and deletes a different collection found there, which
// keeps one collection per page. For a page number out of range pc is deleted, so the caller must
// not use it afterwards.
void CMarkupDocCollection::PageCollection(int page, CMarkupPageCollection* pc)
{
    if (pdDocument == nullptr || page < 0 || page >= PDDocGetNumPages(pdDocument)) {
        delete pc;
        return;
    }
    PDPage p = PDDocAcquirePage(pdDocument, page);
    if (p == nullptr || pc == nullptr) {
        if (p != nullptr)
            PDPageRelease(p);
        return;
    }
    const CosObj obj = PDPageGetCosObj(p);
    bool stored = false;
    for (CMarkupPageCollection*& slot : pageCollections) {
        if (CosObjEqual(slot->GetPageCosObj(), obj)) {
            // Storing the collection that is already in the slot must not delete it.
            if (slot != pc) {
                delete slot;
                slot = pc;
            }
            stored = true;
            break;
        }
    }
    if (!stored)
        pageCollections.push_back(pc);
    PDPageRelease(p);
}

// Loads the pages first to last, both included, that have no collection yet. The range is cut to
// the document: -3 to 99 in a document of 10 pages runs from 0 to 9.
int CMarkupDocCollection::AcquirePages(int first, int last)
{
    if (avDocument == nullptr)
        return -1;
    AVPageView view = AVDocGetPageView(avDocument);
    const PDPageNumber current = AVPageViewGetPageNum(view);
    if (current < 0)
        return -1;
    AVPageViewBeginOperation(view);
    KeepFlags();
    const int count = PDDocGetNumPages(pdDocument);
    for (int page = std::max(first, 0); page <= last && page < count; ++page) {
        if (PageCollection(page) != nullptr)
            continue;
        // AcquirePageCollection takes the page and its number from the view, so the view has to be
        // on the page first.
        AVPageViewSetPageNum(view, page);
        auto* pc = new CMarkupPageCollection(this);
        pc->AcquirePageCollection(view);
        PageCollection(page, pc);
    }
    // A load that repairs ids or names marks the document as needing a save; reading pages alone
    // must not leave that mark.
    RestoreFlags();
    AVPageViewEndOperation(view);
    AVPageViewSetPageNum(view, current);
    return 0;
}

// Asks the collections made so far; Blocks on a page that has not been loaded are not seen.
bool CMarkupDocCollection::HasBlocks()
{
    for (CMarkupPageCollection* pc : pageCollections)
        if (pc->GetSize() > 0)
            return true;
    return false;
}

bool CMarkupDocCollection::HasSelectedBlocks()
{
    for (CMarkupPageCollection* pc : pageCollections)
        if (pc->SelectedGroup()->GetSize() > 0)
            return true;
    return false;
}

// Answers for the page in view. Without a document, a current page or a collection there is
// nothing to object to, so the answer is true.
bool CMarkupDocCollection::IsSupportedBlockSpecVersion()
{
    if (avDocument == nullptr)
        return true;
    const PDPageNumber page = AVPageViewGetPageNum(AVDocGetPageView(avDocument));
    if (page < 0)
        return true;
    CMarkupPageCollection* pc = PageCollection(page);
    return pc == nullptr || pc->IsSupportedBlockSpecVersion();
}

int CMarkupDocCollection::ShowBoundAnnotation(bool show)
{
    if (avDocument == nullptr)
        return -1;
    AVPageView view = AVDocGetPageView(avDocument);
    const PDPageNumber current = AVPageViewGetPageNum(view);
    if (current < 0)
        return current;
    // Showing or hiding the annotations is no edit by the user, so flags it raises are taken back
    // below.
    KeepFlags();
    const int count = PDDocGetNumPages(pdDocument);
    for (int page = 0; page < count; ++page) {
        CMarkupPageCollection* pc = PageCollection(page);
        if (pc != nullptr && pc->IsSupportedBlockSpecVersion() && !Service.IsNullCosObj(pc->GetPageCosObj()))
            pc->ShowBoundAnnotation(show);
    }
    RestoreFlags();
    AVPageViewSetPageNum(view, current);
    AVPageViewGoTo(view, current);
    AVPageViewInvalidateRect(view, nullptr);
    return 0;
}

int CMarkupDocCollection::UpdateFamilies()
{
    if (avDocument == nullptr)
        return -1;
    AVPageView view = AVDocGetPageView(avDocument);
    const PDPageNumber current = AVPageViewGetPageNum(view);
    if (current < 0)
        return current;
    int result = 0;
    const int count = PDDocGetNumPages(pdDocument);
    for (int page = 0; page < count; ++page) {
        CMarkupPageCollection* pc = PageCollection(page);
        // A validated page has nothing to write, and a page of an unsupported version must stay as
        // it is.
        if (pc == nullptr || !pc->IsSupportedBlockSpecVersion() || pc->Validate() ||
            Service.IsNullCosObj(pc->GetPageCosObj()))
            continue;
        AVPageViewSetPageNum(view, page);
        // The collection was found by page object, so its stored number may be out of date.
        pc->PageNum(page);
        // A failure is remembered, but the remaining pages are still written.
        if (pc->UpdateFamilies() < 0)
            result = -1;
    }
    AVPageViewSetPageNum(view, current);
    AVPageViewGoTo(view, current);
    AVPageViewInvalidateRect(view, nullptr);
    return result;
}

// ---- All documents ---------------------------------------------------------------------

CDocMarkupCollectionMap::~CDocMarkupCollectionMap()
{
    for (auto& entry : documents)
        delete entry.second;
    documents.clear();
}

void CDocMarkupCollectionMap::AddDocument(CMarkupDocCollection* collection)
{
    if (collection == nullptr || collection->avDoc() == nullptr)
        return;
    documents.emplace(collection->avDoc(), collection);
    activeDoc = collection->avDoc();
}

// Loads the current page alone. Initialize comes first because it keeps the flags that
// RestoreFlags compares with and sets the key AddDocument needs.
CMarkupDocCollection* CDocMarkupCollectionMap::NewDocument(AVDoc doc)
{
    if (doc == nullptr)
        return nullptr;
    AVPageView view = AVDocGetPageView(doc);
    const PDPageNumber page = AVPageViewGetPageNum(view);
    if (page < 0)
        return nullptr;
    // A document keeps the collection it has.
    auto existing = documents.find(doc);
    if (existing != documents.end())
        return existing->second;
    auto* collection = new CMarkupDocCollection();
    collection->Initialize(doc);
    auto* pc = new CMarkupPageCollection(collection);
    pc->AcquirePageCollection(view);
    collection->PageCollection(page, pc);
    AddDocument(collection);
    collection->RestoreFlags();
    return collection;
}

CMarkupDocCollection* CDocMarkupCollectionMap::FindDocument(AVDoc doc)
{
    if (doc == nullptr)
        return nullptr;
    auto it = documents.find(doc);
    if (it == documents.end())
        return nullptr;
    CMarkupDocCollection* collection = it->second;
    // The view now shows another underlying document, so the old page objects are useless and the
    // collection is made anew. The result is null if the view has no current page.
    if (AVDocGetPDDoc(doc) != collection->pdDoc()) {
        RemoveDocument(doc);
        collection = NewDocument(doc);
    }
    // Has to follow the replacement above, because RemoveDocument resets the active document.
    activeDoc = doc;
    return collection;
}

void CDocMarkupCollectionMap::RemoveDocument(AVDoc doc)
{
    if (doc == nullptr)
        return;
    auto it = documents.find(doc);
    if (it != documents.end()) {
        delete it->second;
        documents.erase(it);
    }
    activeDoc = nullptr;
}

AVDoc CDocMarkupCollectionMap::FindAVDocFromPDDoc(PDDoc doc)
{
    for (const auto& entry : documents)
        if (entry.second->pdDoc() == doc)
            return entry.first;
    return nullptr;
}

// Goes through FindDocument, so it also makes the front document the active one. Null when that
// document has no collection.
CDefaultPropertiesCollection* CDocMarkupCollectionMap::DefaultPropCollection()
{
    CMarkupDocCollection* collection = FindDocument(AVAppGetActiveDoc());
    return collection != nullptr ? collection->DefaultPropCollection() : nullptr;
}
