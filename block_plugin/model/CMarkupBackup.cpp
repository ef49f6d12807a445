// Undo and redo by exchange: records, steps and the two stacks of a page.
#include "model/CMarkupBackup.h"

#include <algorithm>

#include "model/CMarkupBlock.h"
#include "model/CMarkupPageCollection.h"

// Keeps a page's history as steps of records. Restoring a record swaps its saved state with the
// Block's current one, so the same step serves undo and redo in turn. AddBlock must run before a
// rectangle or property change, because it saves the state it finds. Several records can hold the
// same Block, and a record frees its Block if that is marked deleted, so a step being freed first
// makes the others forget it. The listener hears +1 or -1 as a step goes onto the undo or redo
// stack.
void (*pBackupStepListener)(int delta) = nullptr;

// ---- One record ----------------------------------------------------------------------

CMarkupBackup::CMarkupBackup(CMarkupBlock* b)
    : kind(kBackupCreateDelete), id(b->BlockID()), rect(b->BlockRectFx()), block(b)
{
}

CMarkupBackup::CMarkupBackup(int blockId, const ASFixedRect& r) : kind(kBackupRect), id(blockId), rect(r) {}

CMarkupBackup::CMarkupBackup(int blockId, const CMarkupBlockProperties* p)
    : kind(kBackupProperties), id(blockId), properties(new CMarkupBlockProperties(blockId, p))
{
}

CMarkupBackup::~CMarkupBackup()
{
    delete properties;
    // A Block still on its page belongs to that page; one marked deleted is left to this record to
    // free.
    if (block != nullptr && block->Deleted())
        delete block;
}

int CMarkupBackup::RestoreOnPage(CMarkupPageCollection* pc)
{
    if (pc == nullptr)
        return 0;
    if (kind == kBackupCreateDelete) {
        // A record told to forget its Block has nothing left to exchange.
        if (block == nullptr)
            return 0;
        // The Block's own deleted flag picks the direction, so the same record removes the Block
        // on one call and puts it back on the next.
        if (!block->Deleted()) {
            block->ShowBoundAnnotation(true);
            pc->RemoveAndKeepBlock(block);
            pc->ForgetBlock(block);
            block->DeleteBlock(true);
            // From here on the destructor of this record frees the Block, so the page must have
            // let go of it before.
            block->Deleted(true);
        } else {
            // Taken from the page rectangle, so the Block returns to its place on the page even if
            // the zoom has changed meanwhile.
            const AVRect r = block->BlockRect();
            block->CreateNewBlock(r, false);
            block->Selected(false);
            block->SelectedGroup(false);
            // Another Block may have taken the name while this one was off the page.
            block->EnsureUniqBlockName(".");
            pc->InsertBlock(block, block->BlockID());
            block->Deleted(false);
        }
        return 0;
    }
    CMarkupBlock* b = pc->GetBlock(id);
    if (b == nullptr)
        return 0;
    if (kind == kBackupProperties) {
        // The setter does not free the list it replaces. The old list moves into this record,
        // which then owns it, and the Block owns the recorded one.
        CMarkupBlockProperties* current = b->PropertyList();
        b->PropertyList(properties);
        properties = current;
        b->Blink(3);
        b->Validate(false);
        return 0;
    }
    // The recorded rectangle is converted before the Block's current one overwrites it; the other
    // way round the Block would get its own rectangle back.
    AVRect device{0, 0, 0, 0};
    AVPageViewRectToDevice(pc->GetPageView(), &rect, &device);
    rect = b->BlockRectFx();
    b->BlockRect(device);
    b->UpdateBlockCoordiantesProperty();
    return 0;
}

// ---- One step ----------------------------------------------------------------------------

CMarkupBackupGroup::~CMarkupBackupGroup()
{
    FreeBackup();
}

void CMarkupBackupGroup::AddBlock(CMarkupBlock* block, BackupAction a)
{
    if (block == nullptr)
        return;
    action = a;
    switch (a) {
    case kBackupCreateDelete:
        records.push_back(new CMarkupBackup(block));
        // FreeBackup reads this count to learn whether other records may hold the same Block.
        if (CMarkupBackupCollection* history = pageCollection != nullptr ? pageCollection->GetBackupCollection() : nullptr)
            history->CountCreateDelete(block->BlockID(), 1);
        break;
    case kBackupRect:
        records.push_back(new CMarkupBackup(block->BlockID(), block->BlockRectFx()));
        break;
    case kBackupProperties:
        records.push_back(new CMarkupBackup(block->BlockID(), block->PropertyList()));
        break;
    default:
        break;
    }
}

int CMarkupBackupGroup::Restore()
{
    // Each record now holds the state it replaced, so a second Restore reverses the first.
    for (CMarkupBackup* record : records)
        record->RestoreOnPage(pageCollection);
    return 0;
}

void CMarkupBackupGroup::RemoveDuplicatedBlocks(const std::unordered_set<int>& ids)
{
    for (CMarkupBackup* record : records)
        if (record->IsCreateDelete() && ids.count(record->GetID()) != 0)
            record->FreeDuplicatedBlockRef();
}

void CMarkupBackupGroup::FreeBackup()
{
    CMarkupBackupCollection* history = pageCollection != nullptr ? pageCollection->GetBackupCollection() : nullptr;
    // The first record of this step that holds a Block frees it; a later
    // one forgets it. Records of other steps forget a Block that one of
    // these holds; a Block recorded only once has no such records, and no
    // step is looked at for it.
    std::unordered_set<const CMarkupBlock*> held;
    std::unordered_set<int> shared;
    for (CMarkupBackup* record : records) {
        if (!record->IsCreateDelete() || record->GetBlock() == nullptr)
            continue;
        // Two records of this step with the same Block would otherwise free it twice.
        if (!held.insert(record->GetBlock()).second)
            record->FreeDuplicatedBlockRef();
        else if (history == nullptr || history->CreateDeleteRecords(record->GetID()) > 1)
            shared.insert(record->GetID());
    }
    if (!shared.empty()) {
        if (history != nullptr)
            history->RemoveDuplicatedBlocks(this, shared);
        // The open step of the page is not on a stack.
        if (pageCollection != nullptr && pageCollection->GetUndoGroup() != nullptr &&
            pageCollection->GetUndoGroup() != this)
            pageCollection->GetUndoGroup()->RemoveDuplicatedBlocks(shared);
    }
    for (CMarkupBackup* record : records) {
        // Counted down only after the check above, which needs this step's own records in the
        // total.
        if (record->IsCreateDelete() && history != nullptr)
            history->CountCreateDelete(record->GetID(), -1);
        delete record;
    }
    records.clear();
}

// ---- The stacks ----------------------------------------------------------------------------

CMarkupBackupCollection::~CMarkupBackupCollection()
{
    FreeBackupCollection();
}

void CMarkupBackupCollection::DestroyGroup(CMarkupBackupGroup* group)
{
    // Deleting the group runs FreeBackup, which comes back to this collection and walks both
    // stacks; the pointer lets that walk pass over the group.
    pDestroying = group;
    delete group;
    pDestroying = nullptr;
}

void CMarkupBackupCollection::AddUndoGroup(CMarkupBackupGroup* group)
{
    if (group == nullptr)
        return;
    // An empty step would make one undo that changes nothing; it is destroyed and the listener is
    // not told.
    if (group->Size() < 1) {
        DestroyGroup(group);
        return;
    }
    if (pBackupStepListener != nullptr)
        pBackupStepListener(1);
    undoStack.push_back(group);
    // Tested after the push: with a limit of 100, the hundredth step drives out the oldest, so 99
    // remain.
    if (static_cast<int>(undoStack.size()) >= limit) {
        CMarkupBackupGroup* oldest = undoStack.front();
        undoStack.erase(undoStack.begin());
        DestroyGroup(oldest);
    }
}

void CMarkupBackupCollection::AddRedoGroup(CMarkupBackupGroup* group)
{
    if (group == nullptr)
        return;
    if (group->Size() < 1) {
        DestroyGroup(group);
        return;
    }
    if (pBackupStepListener != nullptr)
        pBackupStepListener(-1);
    redoStack.push_back(group);
}

int CMarkupBackupCollection::Undo()
{
    if (undoStack.empty())
        return 0;
    CMarkupBackupGroup* g = undoStack.back();
    undoStack.pop_back();
    // The swap turns the undo step into its own redo step, so the same object goes onto the other
    // stack.
    g->Restore();
    AddRedoGroup(g);
    return 0;
}

int CMarkupBackupCollection::Redo()
{
    while (!redoStack.empty() && redoStack.back() == nullptr)
        redoStack.pop_back();
    if (redoStack.empty())
        return 0;
    CMarkupBackupGroup* g = redoStack.back();
    redoStack.pop_back();
    // AddRedoGroup takes no empty step, so g is kept here and not destroyed, and the limit removes
    // from the front; g is still valid for Restore.
    AddUndoGroup(g);
    g->Restore();
    return 0;
}

void CMarkupBackupCollection::RemoveDuplicatedBlocks(CMarkupBackupGroup* except, const std::unordered_set<int>& ids)
{
    for (CMarkupBackupGroup* g : undoStack)
        if (g != nullptr && g != except && g != pDestroying)
            g->RemoveDuplicatedBlocks(ids);
    for (CMarkupBackupGroup* g : redoStack)
        if (g != nullptr && g != except && g != pDestroying)
            g->RemoveDuplicatedBlocks(ids);
}

void CMarkupBackupCollection::CountCreateDelete(int id, int delta)
{
    auto it = createDeleteRecords.try_emplace(id, 0).first;
    // An id counted +1, +1, -1 stands at 1; at zero the entry goes, so the map holds only ids
    // still recorded.
    it->second += delta;
    if (it->second <= 0)
        createDeleteRecords.erase(it);
}

int CMarkupBackupCollection::CreateDeleteRecords(int id) const
{
    auto it = createDeleteRecords.find(id);
    return it != createDeleteRecords.end() ? it->second : 0;
}

void CMarkupBackupCollection::FreeBackupCollection()
{
    while (!undoStack.empty()) {
        CMarkupBackupGroup* g = undoStack.front();
        // Off the stack before it is destroyed, so the walk started by its destructor finds no
        // pointer to it.
        undoStack.erase(undoStack.begin());
        DestroyGroup(g);
    }
    while (!redoStack.empty()) {
        CMarkupBackupGroup* g = redoStack.front();
        redoStack.erase(redoStack.begin());
        DestroyGroup(g);
    }
}
