// The page collection of a document's current page and the state of the
// front page that the enable rules ask for.
#include "model/markup_access.h"

#include "model/CAdvancedCopy.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

// Finds the Blocks of the page a document shows and answers questions about them for commands,
// naming and saving. The lookup goes from the document through pMrkupCollectionMap to its document
// collection, which must acquire the page before the page's collection can be fetched.
// FrontPageSelectionState and the CService lookups build on that path and treat null as a page
// without usable Blocks. WriteDocumentBlocksBeforeSave starts from the PDDoc instead and has the
// whole document collection write itself.
CMarkupPageCollection* GetDocMarkupPageCollection(AVDoc doc)
{
    if (doc == nullptr || !bSupportedBlockSpecVersion || pMrkupCollectionMap == nullptr)
        return nullptr;
    const PDPageNumber page = AVPageViewGetPageNum(AVDocGetPageView(doc));
    if (page < 0)
        return nullptr;
    CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc);
    if (collection == nullptr)
        return nullptr;
    // The range is one page long, so asking about the current page does not read the rest of the
    // document.
    collection->AcquirePages(page, page);
    CMarkupPageCollection* pc = collection->PageCollection(page);
    // A page whose Block format is not supported looks to callers like one without a collection.
    if (pc == nullptr || !pc->IsSupportedBlockSpecVersion())
        return nullptr;
    return pc;
}

PageSelectionState FrontPageSelectionState()
{
    PageSelectionState state;
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr || !bSupportedBlockSpecVersion)
        return state;
    // Set before the collection is looked up, so the page count is known even when the page has no
    // usable Blocks.
    state.pageCount = PDDocGetNumPages(AVDocGetPDDoc(doc));
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr)
        return state;
    state.hasPageCollection = true;
    // Entries can be null, so the size of the map would not do as the count.
    for (const auto& entry : pc->Entries())
        if (entry.second != nullptr)
            ++state.blockCount;
    for (const auto& entry : pc->SelectedGroup()->Entries())
        if (entry.second != nullptr)
            ++state.selectedCount;
    state.lockState = pc->SelectedGroup()->GetLockState();
    if (CMarkupBackupCollection* history = pc->GetBackupCollection()) {
        state.canUndo = history->EnableUndo();
        state.canRedo = history->EnableRedo();
    }
    // The map needs no null test here: a page collection was found, and that lookup fails without
    // a map. This answer covers the document, not just the front page.
    if (CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc))
        state.documentHasBlocks = collection->HasBlocks();
    return state;
}

bool ClipboardHasBlocks()
{
    return !AdvancedCopy.IsEmpty();
}

// Returns 0 also when there is nothing to write or the document may not be changed; -1 is left for
// Blocks that could not be written.
int WriteDocumentBlocksBeforeSave(PDDoc doc)
{
    if (doc == nullptr || pMrkupCollectionMap == nullptr)
        return 0;
    AVDoc view = pMrkupCollectionMap->FindAVDocFromPDDoc(doc);
    if (view == nullptr)
        return 0;
    CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(view);
    if (collection == nullptr)
        return 0;
    // Nothing is written into a document whose permissions forbid changes.
    if (!Service.MayChangeBlocks(doc, false))
        return 0;
    return collection->UpdateFamilies() < 0 ? -1 : 0;
}

// ---- The service's lookups in the Block model ---------------------------------

CMarkupPageCollection* CService::GetDocMarkupPageCollection(AVDoc doc)
{
    return ::GetDocMarkupPageCollection(doc);
}

bool CService::IsBlockNameKnownInActivePage(const std::string& name)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return false;
    CMarkupPageCollection* page = ::GetDocMarkupPageCollection(doc);
    // The name lookup yields an index, negative when the name is unknown, so 0 already means
    // known.
    return page != nullptr && page->IsBlockNameKnown(name) >= 0;
}

bool CService::CreateSafeUniqBlockName(CMarkupPageCollection* page, ASText base, ASText result,
                                       int ownIndex, const std::string& suffixPrefix, bool bAlert)
{
    std::string name;
    const bool cut = CreateSafeUniqBlockName(page, UTF8FromASText(base), name, ownIndex, suffixPrefix, bAlert);
    // The text is passed with its length as UTF-8. A null result only skips the copy; the return
    // value is still that of the string version.
    if (result != nullptr)
        ASTextSetSizedUnicode(result, reinterpret_cast<const ASUTF16Val*>(name.data()), kUTF8,
                              static_cast<ASTArraySize>(name.size()));
    return cut;
}

bool CService::CreateSafeUniqBlockName(CMarkupPageCollection* page, const std::string& base, std::string& result,
                                       int ownIndex, const std::string& suffixPrefix, bool bAlert)
{
    // Without a page, a default lookup stands in for the page's names.
    if (page == nullptr)
        return CreateSafeUniqBlockName(BlockNameLookup(), base, result, ownIndex, suffixPrefix, bAlert);
    return CreateSafeUniqBlockName([page](const std::string& name) { return page->IsBlockNameKnown(name); }, base,
                                   result, ownIndex, suffixPrefix, bAlert,
                                   [page](const std::string& stem, int from, int own) {
                                       // The search for a free counter is left to the page, next
                                       // to the name test above; both callbacks hold just the page
                                       // pointer, so the page must outlive the call.
                                       return page->FreeNameCounter(stem, from, own);
                                   });
}
