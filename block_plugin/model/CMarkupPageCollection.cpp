// A page's Blocks: loading, edit operations, hit-testing, drawing and the
// undo bracket.
#include "model/CMarkupPageCollection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/CMarkupBlock.h"
#include "model/CMarkupDocCollection.h"
#include "model/page_to_device.h"
#include "service/CService.h"
#include "service/PropertyService.h"
#include "service/plugin_globals.h"

// The page collection is itself a group and its own owner; the base class merely stores the
// pointer here. The selection, copy and stack groups get the same owner.
CMarkupPageCollection::CMarkupPageCollection(CMarkupDocCollection* parent)
    : CMarkupBlocksGroup(this),
      pParentDocCollection(parent),
      selectedGroup(this),
      copyGroup(this),
      stackGroup(this),
      pBackupCollection(new CMarkupBackupCollection(this))
{
}

CMarkupPageCollection::~CMarkupPageCollection()
{
    FreePageCollection();
}

void CMarkupPageCollection::AddBlock(CMarkupBlock* block)
{
    CMarkupBlocksGroup::AddBlock(block);
}

// ---- Indexes of names and form-field links ---------------------------------------

namespace {

// The stem and counter of a numbered name ("Block_12": "Block_", 12), as
// the unique names make them (no leading zero); false for other names.
bool SplitCounter(const std::string& name, std::string& stem, int& counter)
{
    // Walks back over the trailing digits: for "Block_12", of 8 characters, digits stops at 6 and
    // n is 2.
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    const size_t n = name.size() - digits;
    // Refuses names without a counter, names of digits alone and leading zeros. More than nine
    // digits are refused as well, so that atoi can't overflow an int.
    if (n == 0 || n > 9 || digits == 0 || name[digits] == '0')
        return false;
    stem = name.substr(0, digits);
    counter = std::atoi(name.c_str() + digits);
    return true;
}

// The "AcroForm" property of a Block if it points to a real object, else null. Reading the object
// may raise, so UpdateKeyIndexes calls this inside a handler.
const CMarkupProperties* LinkProperty(const CMarkupBlock* b)
{
    const CMarkupProperties* p = b->PropertyList() != nullptr ? b->PropertyList()->GetProperty("AcroForm") : nullptr;
    return p != nullptr && !Service.IsNullCosObj(p->TagCosObj()) ? p : nullptr;
}

}  // namespace

// Just notes the id; the indexes are brought up to date at the next lookup. A group change of many
// Blocks therefore costs no index work per step. The Block must still carry the id of its entry
// here.
void CMarkupPageCollection::EntryChanged(CMarkupBlock* block)
{
    changedKeys.push_back(block->BlockID());
    // A Block that comes is painted, one that goes is painted over.
    BlockAppearanceChanged(block);
}

// Without entries no id in the indexes is valid, and pending ids would point to nothing, so all
// five containers are emptied together.
void CMarkupPageCollection::EntriesCleared()
{
    changedKeys.clear();
    indexedKeys.clear();
    nameIndex.clear();
    linkIndex.clear();
    takenCounters.clear();
}

// To be called when a Block's name or link has changed. A Block that the page does not hold under
// its id, such as a copy still being built, is ignored, as it must not touch the entry of another.
void CMarkupPageCollection::BlockKeysChanged(CMarkupBlock* block)
{
    if (block != nullptr && GetBlock(block->BlockID()) == block)
        changedKeys.push_back(block->BlockID());
}

// Removes an id under the name and link it was indexed with. These come from indexedKeys, since
// the Block may have been renamed or be gone by now.
void CMarkupPageCollection::Unindex(int id)
{
    auto it = indexedKeys.find(id);
    if (it == indexedKeys.end())
        return;
    auto name = nameIndex.find(it->second.name);
    if (name != nameIndex.end()) {
        name->second.erase(id);
        if (name->second.empty()) {
            nameIndex.erase(name);
            // A counter given up: the counters below it are still taken.
            std::string stem;
            int counter = 0;
            if (SplitCounter(it->second.name, stem, counter)) {
                // With Block_1 to Block_4 taken the remembered counter is 5. When the last Block
                // named Block_2 goes, it falls to 2, so the next search finds the gap.
                auto taken = takenCounters.find(stem);
                if (taken != takenCounters.end() && taken->second > counter)
                    taken->second = counter;
            }
        }
    }
    if (it->second.link != 0) {
        auto link = linkIndex.find(it->second.link);
        if (link != linkIndex.end()) {
            link->second.erase(id);
            if (link->second.empty())
                linkIndex.erase(link);
        }
    }
    indexedKeys.erase(it);
}

void CMarkupPageCollection::UpdateKeyIndexes()
{
    // Each id is looked at once, however often it changed.
    std::vector<int> ids;
    // The swap empties the pending list before the work starts, so an id reported meanwhile waits
    // for the next update.
    ids.swap(changedKeys);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int id : ids) {
        // Old keys go first in every case. An id without a Block then simply stays out of the
        // indexes.
        Unindex(id);
        const CMarkupBlock* b = GetBlock(id);
        if (b == nullptr)
            continue;
        IndexedKeys keys;
        keys.name = b->BlockName();
        nameIndex[keys.name].insert(id);
        // A link the host no longer knows links nothing.
        DURING
            if (const CMarkupProperties* link = LinkProperty(b))
                keys.link = CosObjHash(link->TagCosObj());
        HANDLER
            keys.link = 0;
        END_HANDLER
        if (keys.link != 0)
            linkIndex[keys.link].insert(id);
        indexedKeys.emplace(id, std::move(keys));
    }
}

// The helper groups and undo records refer to the page's Blocks, so they are emptied before
// FreeGroup deletes the Blocks. Pointers are set to null on the way, so a second call finds
// nothing left to free twice.
void CMarkupPageCollection::FreePageCollection()
{
    selectedGroup.Clear();
    copyGroup.Clear();
    stackGroup.Clear();
    // The open step goes first: freeing it looks at the stacks.
    CMarkupBackupGroup* open = pUndoGroup;
    pUndoGroup = nullptr;
    delete open;
    if (pBackupCollection != nullptr) {
        pBackupCollection->FreeBackupCollection();
        delete pBackupCollection;
        pBackupCollection = nullptr;
    }
    FreeGroup();
}

// The parent's document is preferred; the view is asked when there is no parent or it has no
// document. May be null.
PDDoc CMarkupPageCollection::pdDoc() const
{
    if (pParentDocCollection != nullptr && pParentDocCollection->pdDoc() != nullptr)
        return pParentDocCollection->pdDoc();
    if (pageView != nullptr) {
        AVDoc doc = AVPageViewGetAVDoc(pageView);
        return doc != nullptr ? AVDocGetPDDoc(doc) : nullptr;
    }
    return nullptr;
}

// Marking the page as changed also marks the document as needing a save, so that the change is
// written. Setting it valid leaves the document's flags alone.
void CMarkupPageCollection::Validate(bool v)
{
    bValidated = v;
    if (!v) {
        if (PDDoc doc = pdDoc())
            PDDocSetFlags(doc, PDDocNeedsSave);
    }
}

// ---- Loading ---------------------------------------------------------------------------

int CMarkupPageCollection::AcquirePageCollection(AVPageView view)
{
    // After three host errors in one document its pages are no longer loaded, which spares the
    // user an alert for each further page.
    if (pParentDocCollection != nullptr && pParentDocCollection->OverExceptions())
        return -1;
    pageView = view;
    if (view == nullptr)
        return -1;
    const PDPageNumber number = AVPageViewGetPageNum(view);
    if (number < 0)
        return -1;
    pageNum = number;

    int result = -1;
    PDPage page = nullptr;
    bool contentAcquired = false;
    DURING
        page = AVPageViewGetPage(view);
        PDEContent content = page != nullptr ? PDPageAcquirePDEContent(page, gExtensionID) : nullptr;
        // Set after the acquire call has returned, so an error raised inside it leads to no
        // release below.
        contentAcquired = page != nullptr;
        if (content != nullptr) {
            pageCosObj = PDPageGetCosObj(page);
            specVersion = GetBlockSpecVersion();
            if (!IsSupportedBlockSpecVersion()) {
                bSupportedBlockSpecVersion = 0;
                Service.AlertNoteASText(Service.GetStringByID(1141));
            } else {
                bSupportedBlockSpecVersion = 1;
                result = AcquirePrivateCollection();
                // A page that had ids, names or characters repaired, or values left unread, counts
                // as changed from the start, so that the next save writes the repaired state.
                Validate(result == 0 && !bIdsRenumbered && !bForbiddenChars && !bNamesChanged &&
                         unreadBlocks.empty());
                if (!unreadBlocks.empty()) {
                    Service.AlertNoteASText(std::string(Service.GetStringByID(1107)) + ": " + unreadBlocks);
                    unreadBlocks.clear();
                }
                if (bForbiddenChars) {
                    Service.AlertNoteASText(Service.GetStringByID(1149));
                    bForbiddenChars = false;
                }
            }
        }
    HANDLER
        result = -1;
        if (pParentDocCollection != nullptr)
            pParentDocCollection->Exception();
        Service.ExceptionAlert("AcquirePageCollection");
    END_HANDLER
    if (contentAcquired) {
        DURING
            PDPageReleasePDEContent(page, gExtensionID);
        HANDLER
        END_HANDLER
    }
    return result;
}

int CMarkupPageCollection::AcquirePrivateBlock(const std::string& name)
{
    // Owned here until the page holds it, so a host error on the way loses
    // nothing.
    std::unique_ptr<CMarkupBlock> owned(new CMarkupBlock(this, "Ktro.block", -1));
    CMarkupBlock* block = owned.get();
    loadedKeys.insert(name);
    // The refusal counter is shared by all reads, so a difference across this one load tells that
    // some value of this Block was refused.
    const int refusedBefore = CMarkupProperties::RefusedReads();
    block->PropertyList(name);
    CMarkupBlockProperties* list = block->PropertyList();
    if (list->CheckKeyName())
        bForbiddenChars = true;
    bool unread = CMarkupProperties::RefusedReads() != refusedBefore;

    int storedId = -1;
    if (const CMarkupProperties* id = list->GetProperty("ID"))
        id->TagIntValue(storedId);
    // A second Block with an id already taken on this page gets a fresh id,
    // as a negative one does, so that no Block is lost.
    if (bIdsRenumbered || storedId < 0 || IsBlockInGroup(storedId)) {
        bIdsRenumbered = true;
        blockIdCounter += 1;
        block->BlockID(blockIdCounter);
    } else {
        block->BlockID(storedId);
        // The counter stays at the highest id in use, so counter + 1 is free.
        if (storedId > blockIdCounter)
            blockIdCounter = storedId;
    }

    // A Block whose name could not be read has the provisional name of id
    // -1: it takes the default name of its real id. Every name is made
    // unique on the page, so that no Block overwrites another at the save.
    if (CMarkupProperties* nameProperty = list->GetProperty("Name")) {
        std::string base = nameProperty->TagValue();
        if (base.empty() || base == "Block_-1")
            base = "Block_" + std::to_string(block->BlockID());
        // The id had to be settled before this, as the default name is built from it. The Block is
        // not yet in the group, so the search compares it with the Blocks loaded earlier.
        std::string unique;
        Service.CreateSafeUniqBlockName(this, base, unique, block->BlockID(), ".", false);
        if (unique != nameProperty->TagValue()) {
            nameProperty->TagValue(unique);
            bNamesChanged = true;
        }
    }

    if (CMarkupProperties* rect = list->GetProperty("Rect")) {
        rect->Invalidated(false);
        std::vector<float> v;
        bool fits = rect->ParseFloatSequence(v, false) == 4;
        // The limit keeps the values inside the range of a 16.16 fixed-point number; a larger one
        // would overflow in FloatToASFixed.
        for (float f : v)
            fits = fits && std::isfinite(f) && std::fabs(f) < 32767.0f;
        if (fits) {
            // The property holds left, bottom, right, top, while the host's rectangle wants left,
            // top, right, bottom. "10 20 110 70" gives left 10, top 70, right 110, bottom 20.
            const ASFixedRect fx{FloatToASFixed(v[0]), FloatToASFixed(v[3]), FloatToASFixed(v[2]),
                                 FloatToASFixed(v[1])};
            AVRect device{0, 0, 0, 0};
            AVPageViewRectToDevice(pageView, &fx, &device);
            block->BlockRect(device);
        } else {
            // The Block keeps an all-zero rectangle, and its "Rect" says so,
            // so that the save writes four numbers.
            rect->TagValue("0 0 0 0");
            rect->Invalidated(false);
            unread = true;
        }
    }
    if (unread) {
        if (!unreadBlocks.empty())
            unreadBlocks += ", ";
        unreadBlocks += block->BlockName();
    }
    // From here the page owns the Block; the plain pointer stays usable.
    AddBlock(owned.release());
    // The first two flags belong to the page, so after one repaired Block the ones loaded later
    // stay unvalidated as well.
    if (!bForbiddenChars && !bNamesChanged && !unread)
        block->Validate(true);
    if (IsBlockTool(AVAppGetActiveTool()))
        block->ShowBoundAnnotation(false);
    return 0;
}

// Resets the flag directly instead of through Validate(false), so the document is not marked as
// needing a save.
void CMarkupPageCollection::UpdatePageCoseObj(PDPage page)
{
    if (page != nullptr)
        pageCosObj = PDPageGetCosObj(page);
    bValidated = false;
}

float CMarkupPageCollection::GetBlockSpecVersion()
{
    return ReadBlockSpecVersion(pageCosObj);
}

bool CMarkupPageCollection::IsSupportedBlockSpecVersion() const
{
    return IsSupportedSpecVersion(specVersion);
}

// ---- Edit operations -----------------------------------------------------------------------

void CMarkupPageCollection::DeleteBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return;
    // The entry is emptied but its id stays taken, and the Block object itself is not freed here,
    // so an undo record may go on holding it. Callers that want an undo step record the Block
    // before this call.
    block->ShowBoundAnnotation(true);
    RemoveAndKeepBlock(block);
    ForgetBlock(block);
    block->DeleteBlock(true);
    block->Deleted(true);
}

void CMarkupPageCollection::ForgetBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return;
    selectedGroup.RemoveBlock(block);
    // The qualified call runs the plain group's removal, whatever the copy group's own class does
    // in an override.
    copyGroup.CMarkupBlocksGroup::RemoveBlock(block);
    stackGroup.RemoveBlock(block);
    block->Selected(false);
}

void CMarkupPageCollection::DeleteSelectedGroup()
{
    ActivateBackupGroup();
    // DeleteBlock takes each Block out of selectedGroup, which would upset a loop over its
    // entries, so the members are copied first.
    std::vector<CMarkupBlock*> members;
    for (const auto& entry : selectedGroup.Entries())
        if (entry.second != nullptr)
            members.push_back(entry.second);
    // Counted before the loop, since the deletions shrink the group.
    const size_t n = selectedGroup.Entries().size();
    for (CMarkupBlock* b : members) {
        // A locked Block stays on the page and merely loses its selection.
        if (b->Lock()) {
            b->Selected(false);
            b->SelectedGroup(false);
            continue;
        }
        if (n == 1)
            b->SelectedGroup(false);
        // Recorded while the Block is still on the page, before the deletion changes it.
        AddBlockForBackup(b, kBackupCreateDelete);
        DeleteBlock(b);
    }
    selectedGroup.Clear();
    SetUndoBackupGroup();
}

void CMarkupPageCollection::SelectAll()
{
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            selectedGroup.AddBlock(entry.second);
}

// Moves the primary selection to the neighbour that GetNextValidBlock returns. With 1 and 2
// selected and 1 primary, a step to 2 keeps both selected; a further step to 3, outside the
// selection, leaves 3 alone selected.
void CMarkupPageCollection::ShiftSelection(int direction)
{
    if (GetSize() < 2 || direction == 0)
        return;
    CMarkupBlock* primary = GetSelectedBlock();
    if (primary == nullptr)
        return;
    CMarkupBlock* next = GetNextValidBlock(primary->BlockID(), direction);
    if (next == nullptr)
        return;
    primary->Selected(false);
    if (!selectedGroup.IsBlockInGroup(next->BlockID()))
        selectedGroup.ClearAll();
    next->Selected(true);
    selectedGroup.AddBlock(next);
}

void CMarkupPageCollection::ClearCopyGroup()
{
    copyGroup.Clear();
}

// The copy group takes pointers to the Blocks, not duplicates; duplicates are made by
// PasteSelectedGroup. That is why ForgetBlock has to remove a deleted Block from it.
bool CMarkupPageCollection::CopySelectedGroup(CMarkupBlocksGroup* group)
{
    copyGroup.Clear();
    if (group != nullptr)
        for (const auto& entry : group->Entries())
            if (entry.second != nullptr)
                copyGroup.CMarkupBlocksGroup::AddBlock(entry.second);
    return copyGroup.GetSize() > 0;
}

void CMarkupPageCollection::PasteSelectedGroup(int dx, int dy)
{
    ActivateBackupGroup();
    selectedGroup.ClearAll();
    const bool detect = Service.GetConfigurationBool("DetectFonts");
    // Font detection is off while the copies are made, and the user's setting is put back at the
    // end.
    Service.SetConfigurationBool("DetectFonts", false);
    std::vector<CMarkupBlock*> sources;
    for (const auto& entry : copyGroup.Entries())
        if (entry.second != nullptr)
            sources.push_back(entry.second);
    bool first = true;
    for (CMarkupBlock* source : sources) {
        source->Selected(false);
        AVRect r = source->BlockRect();
        // Without an offset, the first source sets it for all, so the copies keep their
        // arrangement: a Block 100 wide and 40 high gives dx 100 and dy 20. A source of no size
        // leaves the choice to the next one.
        if (dx == 0 && dy == 0) {
            dx = std::abs(r.right - r.left);
            dy = std::abs((r.bottom - r.top) / 2);
        }
        Service.OffsetRect(r, dx, dy);
        blockIdCounter += 1;
        std::unique_ptr<CMarkupBlock> owned(new CMarkupBlock(this, blockIdCounter, source));
        CMarkupBlock* copy = owned.get();
        copy->CreateNewBlock(r, false);
        if (CMarkupProperties* name = copy->PropertyList()->GetProperty("Name")) {
            std::string unique;
            // Done before AddBlock, so the copy is indexed under its final name.
            Service.CreateSafeUniqBlockName(this, source->BlockName(), unique, copy->BlockID(), ".", true);
            name->TagValue(unique);
        }
        // The first copy becomes the primary selection; the others just join the group.
        if (first)
            copy->Selected(true);
        first = false;
        AddBlock(owned.release());
        AddBlockForBackup(copy, kBackupCreateDelete);
        selectedGroup.AddBlock(copy);
    }
    SetUndoBackupGroup();
    Service.SetConfigurationBool("DetectFonts", detect);
}

// The sources have to be in the copy group first, because pasting clears the selection. Whatever
// the copy group held before is lost, and it is empty afterwards.
void CMarkupPageCollection::DuplicateSelectedGroup(int dx, int dy)
{
    CopySelectedGroup(&selectedGroup);
    PasteSelectedGroup(dx, dy);
    ClearCopyGroup();
}

namespace {

// The click point in page space with a margin of a few device units, so that
// Blocks of the page view that lie clearly elsewhere are passed over without
// a device conversion each. Not usable when the view's geometry can't be read.
struct PagePointFilter {
    bool usable = false;
    double x = 0, y = 0, margin = 0;

    PagePointFilter(AVPageView view, AVDevCoord dx, AVDevCoord dy)
    {
        if (view == nullptr)
            return;
        DURING
            ASFixedPoint p{0, 0};
            AVPageViewDevicePointToPage(view, dx, dy, &p);
            float sx = 0, sy = 0;
            AVPageViewGetPageToDevScaling(view, &sx, &sy);
            // The smaller scale gives the larger margin, so neither axis is cut too tightly.
            const double scale = std::min(sx, sy);
            if (scale > 0 && std::isfinite(scale)) {
                x = ASFixedToFloat(p.h);
                y = ASFixedToFloat(p.v);
                // Device edges are rounded to whole units and the hit test
                // takes edges in: two units and the fixed-point error cover both.
                margin = 2.0 / scale + 0.01;
                usable = true;
            }
        HANDLER
            usable = false;
        END_HANDLER
    }

    // False only when the Block's page rectangle is surely away from the point.
    bool MayHit(const CMarkupBlock* b, AVPageView view) const
    {
        // In doubt the answer is true: the exact test in GetClickedBlock then decides, at the cost
        // of one more conversion.
        if (!usable || !b->IsBelongsPageView(view))
            return true;
        const ASFixedRect r = b->BlockRectFx();
        const double l = ASFixedToFloat(r.left), rr = ASFixedToFloat(r.right);
        const double t = ASFixedToFloat(r.top), bb = ASFixedToFloat(r.bottom);
        return x >= std::min(l, rr) - margin && x <= std::max(l, rr) + margin &&
               y >= std::min(t, bb) - margin && y <= std::max(t, bb) + margin;
    }
};

}  // namespace

// Collects every Block under the point in stackGroup and returns one. A primary selection that is
// hit is kept, so clicking it does not jump to a Block above it; otherwise the hit with the
// highest id wins. Null if nothing is hit.
CMarkupBlock* CMarkupPageCollection::GetClickedBlock(AVDevCoord x, AVDevCoord y)
{
    stackGroup.Clear();
    CMarkupBlock* primary = GetSelectedBlock();
    CMarkupBlock* chosen = nullptr;
    bool primaryHit = false;
    const PagePointFilter near(pageView, x, y);
    // Drawing runs in rising id order, so walking backwards meets the topmost Block first.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        CMarkupBlock* b = it->second;
        if (b == nullptr || !near.MayHit(b, pageView) || b->GetSelectedCursorPos(x, y) < 0)
            continue;
        stackGroup.AddBlock(b);
        if (chosen == nullptr)
            chosen = b;
        if (b == primary)
            primaryHit = true;
    }
    if (stackGroup.GetSize() == 0)
        return nullptr;
    return primaryHit ? primary : chosen;
}

int CMarkupPageCollection::IsBlockNameKnown(ASText name)
{
    return name != nullptr ? IsBlockNameKnown(Service.UTF8FromASText(name)) : -1;
}

// Returns the id of a Block with that name, or -1. Pending changes are worked in first, so a name
// given just before the call is found.
int CMarkupPageCollection::IsBlockNameKnown(const std::string& name)
{
    UpdateKeyIndexes();
    auto it = nameIndex.find(name);
    return it != nameIndex.end() ? *it->second.begin() : -1;
}

// Finds a counter from max(from, 1) on whose name no other Block has. With Block_1 to Block_4
// taken it returns 5 and remembers it, so the next search for that stem starts there instead of at
// 1.
int CMarkupPageCollection::FreeNameCounter(const std::string& stem, int from, int ownId)
{
    UpdateKeyIndexes();
    auto takenByOther = [&](int c) {
        auto it = nameIndex.find(stem + std::to_string(c));
        return it != nameIndex.end() && *it->second.begin() != ownId;
    };
    // Counters are remembered per stem that ends in no digit, so that a
    // numbered name has one stem.
    const bool remember = !stem.empty() && !(stem.back() >= '0' && stem.back() <= '9');
    auto taken = remember ? takenCounters.find(stem) : takenCounters.end();
    int c = std::max(from, 1);
    if (taken != takenCounters.end() && c < taken->second) {
        // Every counter below the remembered one names a Block; the climb
        // stops early only at the Block's own name.
        auto own = indexedKeys.find(ownId);
        std::string ownStem;
        int ownCounter = 0;
        if (own != indexedKeys.end() && SplitCounter(own->second.name, ownStem, ownCounter) && ownStem == stem &&
            ownCounter >= c && ownCounter < taken->second && !takenByOther(ownCounter))
            return ownCounter;
        c = taken->second;
    }
    // The result may be remembered only if every counter below it is known to be taken. A search
    // from 7 while 5 is remembered skips 5 and 6, so it must leave the 5 in place.
    const bool contiguous = c == 1 || (taken != takenCounters.end() && c == taken->second);
    while (takenByOther(c))
        ++c;
    if (remember && contiguous)
        takenCounters[stem] = c;
    return c;
}

int CMarkupPageCollection::BlockIDFromAnnotation(PDAnnot annot)
{
    if (annot == nullptr || !PDAnnotIsValid(annot))
        return -1;
    const CosObj annotObj = PDAnnotGetCosObj(annot);
    UpdateKeyIndexes();
    auto it = linkIndex.find(CosObjHash(annotObj));
    if (it == linkIndex.end())
        return -1;
    // Different objects can share a hash, so each candidate is compared with the annotation
    // itself.
    for (int id : it->second) {
        const CMarkupBlock* b = GetBlock(id);
        const CMarkupProperties* p = b != nullptr ? LinkProperty(b) : nullptr;
        if (p != nullptr && CosObjEqual(p->TagCosObj(), annotObj))
            return id;
    }
    return -1;
}

void CMarkupPageCollection::FitToZoom()
{
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            entry.second->FitToZoom(0);
}

void CMarkupPageCollection::ShowBoundAnnotation(bool show)
{
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            entry.second->ShowBoundAnnotation(show);
    if (pageView != nullptr)
        AVPageViewInvalidateRect(pageView, nullptr);
}

namespace {

// Edges count as inside: a Block ending at 10 touches an area that starts at 10. The Block's
// rectangle may be stored with its sides swapped, hence min and max; the update rectangle is taken
// as ordered.
bool Touches(const AVRect& a, const AVDevRect& b)
{
    return std::min(a.left, a.right) <= b.right && b.left <= std::max(a.left, a.right) &&
           std::min(a.top, a.bottom) <= b.bottom && b.top <= std::max(a.top, a.bottom);
}

// A Block's outline lies on its rectangle's edges: one unit more on each
// side covers it.
AVRect Inflated(const AVRect& r)
{
    return AVRect{std::min(r.left, r.right) - 1, std::min(r.top, r.bottom) - 1, std::max(r.left, r.right) + 1,
                  std::max(r.top, r.bottom) + 1};
}

}  // namespace

void CMarkupPageCollection::RedrawAll(const AVDevRect* update)
{
    if (blocks.empty() || pageView == nullptr)
        return;
    // At zoom factors beyond the host's device geometry these queries raise;
    // nothing is drawn then, and the user is told once.
    bool geometry = true;
    AVDevRect aperture{0, 0, 0, 0};
    DURING
        AVPageViewGetAperture(pageView, &aperture);
        ASFixedRect probe{0, 0, 0, 0};
        AVDevRect device{0, 0, 0, 0};
        AVPageViewRectToDevice(pageView, &probe, &device);
    HANDLER
        geometry = false;
    END_HANDLER
    if (!geometry) {
        if (!bMaxZoomLimitationInformed) {
            bMaxZoomLimitationInformed = 1;
            if (HasValidBlocks())
                Service.AlertNoteASText(Service.GetStringByID(1150));
        }
        return;
    }
    // True when no area is given or the area covers the visible part of the page. Pending changes
    // may be dropped only then, as a partial redraw can miss some of them.
    const bool whole = update == nullptr || (update->left <= aperture.left && update->top <= aperture.top &&
                                             update->right >= aperture.right && update->bottom >= aperture.bottom);
    // Every Block is drawn anew: no change waits for a repaint any more.
    if (whole)
        DropChanged();
    // The page view's conversion is read once for all its Blocks.
    const PageToDevice toDevice(pageView);
    for (const auto& entry : blocks) {
        CMarkupBlock* b = entry.second;
        if (b == nullptr || b->Deleted())
            continue;
        if (!whole && !Touches(Inflated(b->BlockRect(&toDevice)), *update))
            continue;
        b->DrawBlock(pageView, nullptr, &toDevice);
        if (b->IsBlinking()) {
            const AVRect r = b->BlockRect(&toDevice);
            // Asks for the next repaint of a blinking Block, so that it goes on blinking.
            AVPageViewInvalidateRect(pageView, &r);
        }
    }
}

// ---- Repainting ----------------------------------------------------------------------

void CMarkupPageCollection::BlockAppearanceChanged(CMarkupBlock* block)
{
    // One note per Block and round is enough: the first change stores the place last drawn, and
    // the new place is worked out at the repaint. The id is kept instead of the pointer, since the
    // Block may be gone by then.
    if (block == nullptr || block->RepaintRound() == repaintRound)
        return;
    block->RepaintRound(repaintRound);
    changedIds.push_back(block->BlockID());
    AVRect drawn{0, 0, 0, 0};
    if (block->DrawnRect(drawn))
        changedAreas.push_back(drawn);
}

void CMarkupPageCollection::BlockDrawn(CMarkupBlock* block)
{
    // Drawn while a change of it waits: this place is old by the repaint.
    AVRect drawn{0, 0, 0, 0};
    if (block != nullptr && block->RepaintRound() == repaintRound && block->DrawnRect(drawn))
        changedAreas.push_back(drawn);
}

void CMarkupPageCollection::DropChanged()
{
    changedIds.clear();
    changedAreas.clear();
    // A new round number outdates the marks of all Blocks at once, without a walk over them.
    ++repaintRound;
}

// Invalidates both the places where changed Blocks were drawn and the places where they are now,
// so that a moved Block leaves no trace. Returns whether there is anything to draw.
bool CMarkupPageCollection::InvalidateChanged()
{
    if (changedIds.empty() && changedAreas.empty())
        return false;
    // A page that the view does not show is painted whole when it is shown.
    if (pageView == nullptr || AVPageViewGetPageNum(pageView) != pageNum) {
        DropChanged();
        return false;
    }
    for (const AVRect& r : changedAreas) {
        const AVRect area = Inflated(r);
        AVPageViewInvalidateRect(pageView, &area);
    }
    std::sort(changedIds.begin(), changedIds.end());
    changedIds.erase(std::unique(changedIds.begin(), changedIds.end()), changedIds.end());
    const PageToDevice toDevice(pageView);
    for (int id : changedIds) {
        CMarkupBlock* b = GetBlock(id);
        // A deleted Block has no new place; its old one is among the areas above.
        if (b == nullptr || b->Deleted())
            continue;
        const AVRect area = Inflated(b->BlockRect(&toDevice));
        AVPageViewInvalidateRect(pageView, &area);
    }
    DropChanged();
    return true;
}

void CMarkupPageCollection::RepaintChanged()
{
    if (InvalidateChanged())
        AVPageViewDrawNow(pageView);
}

// ---- Undo bracket ----------------------------------------------------------------------

void CMarkupPageCollection::ActivateBackupGroup()
{
    // An open step that nobody closed is closed now, so its records are not
    // lost with it.
    if (pUndoGroup != nullptr)
        SetUndoBackupGroup();
    pUndoGroup = new CMarkupBackupGroup(this);
}

void CMarkupPageCollection::AddBlockForBackup(CMarkupBlock* block, BackupAction action)
{
    if (block != nullptr && pUndoGroup != nullptr)
        pUndoGroup->AddBlock(block, action);
}

// Closes the open step and hands it to the undo collection, or deletes it if there is none. The
// member is reset first, so a call made during the handover finds no open step.
void CMarkupPageCollection::SetUndoBackupGroup()
{
    if (pUndoGroup == nullptr)
        return;
    CMarkupBackupGroup* group = pUndoGroup;
    pUndoGroup = nullptr;
    if (pBackupCollection != nullptr)
        pBackupCollection->AddUndoGroup(group);
    else
        delete group;
}

// Records one Block as a whole step. If a step is already open, the Block joins it and that step
// is closed with it.
void CMarkupPageCollection::SetUndoBackupGroup(CMarkupBlock* block, BackupAction action)
{
    if (pUndoGroup == nullptr)
        pUndoGroup = new CMarkupBackupGroup(this);
    AddBlockForBackup(block, action);
    SetUndoBackupGroup();
}

void CMarkupPageCollection::RestoreLastBackup()
{
    if (pBackupCollection != nullptr && pBackupCollection->EnableUndo())
        pBackupCollection->Undo();
}

void CMarkupPageCollection::RedoLastBackup()
{
    if (pBackupCollection != nullptr && pBackupCollection->EnableRedo())
        pBackupCollection->Redo();
}
