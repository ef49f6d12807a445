// Block groups: entries by id, stepping, union rectangle, group moves.
#include "model/CMarkupBlocksGroup.h"

#include <climits>

#include "model/CMarkupBlock.h"
#include "model/CMarkupPageCollection.h"
#include "service/CService.h"

// Entries map a Block's id to the Block, and a null entry keeps the place of a Block taken out by
// RemoveAndKeepBlock. Adding fills a new or a null entry but never replaces a Block already there.
void CMarkupBlocksGroup::AddBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return;
    auto it = blocks.find(block->BlockID());
    if (it == blocks.end()) {
        blocks.emplace(block->BlockID(), block);
        EntryChanged(block);
    } else if (it->second == nullptr) {
        it->second = block;
        EntryChanged(block);
    }
}

// Unlike AddBlock this overwrites a present entry, and it does nothing when the id has none. The
// second argument is ignored.
void CMarkupBlocksGroup::InsertBlock(CMarkupBlock* block, int)
{
    if (block == nullptr)
        return;
    auto it = blocks.find(block->BlockID());
    if (it != blocks.end()) {
        it->second = block;
        EntryChanged(block);
    }
}

// Drops the entry without deleting the Block, which stays with its owner.
void CMarkupBlocksGroup::RemoveBlock(CMarkupBlock* block)
{
    if (block != nullptr) {
        blocks.erase(block->BlockID());
        EntryChanged(block);
    }
}

void CMarkupBlocksGroup::RemoveAndKeepBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return;
    auto it = blocks.find(block->BlockID());
    if (it != blocks.end()) {
        it->second = nullptr;
        EntryChanged(block);
    }
}

// A kept null entry counts as present here and in GetSize; HasValidBlocks looks for an actual
// Block.
bool CMarkupBlocksGroup::IsBlockInGroup(int id)
{
    return blocks.count(id) != 0;
}

bool CMarkupBlocksGroup::HasValidBlocks()
{
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            return true;
    return false;
}

int CMarkupBlocksGroup::GetSize()
{
    return static_cast<int>(blocks.size());
}

CMarkupBlock* CMarkupBlocksGroup::GetBlock(int id)
{
    auto it = blocks.find(id);
    return it == blocks.end() ? nullptr : it->second;
}

// Counts null entries too, so a valid n can still give null. GetBlockNumber skips them: with ids
// 3, 5 and 9 where 5 is null, Block 9 is reached by n = 2 but has number 1.
CMarkupBlock* CMarkupBlocksGroup::GetNthBlock(int n)
{
    if (n < 0 || n >= static_cast<int>(blocks.size()))
        return nullptr;
    auto it = blocks.begin();
    std::advance(it, n);
    return it->second;
}

int CMarkupBlocksGroup::GetBlockNumber(CMarkupBlock* block)
{
    if (block == nullptr)
        return -1;
    int position = 0;
    for (const auto& entry : blocks) {
        if (entry.second == nullptr)
            continue;
        if (entry.second->BlockID() == block->BlockID())
            return position;
        ++position;
    }
    return -1;
}

// Walks from id in the direction of step and wraps at the ends; only the first move uses the full
// step. With ids 2, 5 and 9, a step of 1 from 2 probes 3 and 4 and returns 5, and from 9 it wraps
// to 2. The result is null when no other Block is met.
CMarkupBlock* CMarkupBlocksGroup::GetNextValidBlock(int id, int step)
{
    if (step == 0)
        return GetBlock(id);
    if (!IsBlockInGroup(id) || GetSize() < 2)
        return nullptr;
    const int minId = GetMinID();
    const int maxId = GetMaxID();
    // The wider type keeps the addition from overflowing for ids or steps near the int limits.
    long long c = id;
    long long s = step;
    // Every probe after the first moves by one, so the walk ends at the
    // latest after one round.
    for (long long guard = 0; guard <= static_cast<long long>(maxId) - minId + 2; ++guard) {
        c += s;
        if (c < minId)
            c = maxId;
        else if (c > maxId)
            c = minId;
        CMarkupBlock* b = GetBlock(static_cast<int>(c));
        if (b != nullptr)
            return b->BlockID() == id ? nullptr : b;
        if (c == id)
            return nullptr;
        s = s > 0 ? 1 : -1;
    }
    return nullptr;
}

int CMarkupBlocksGroup::GetMinID()
{
    return blocks.empty() ? INT_MAX : blocks.begin()->first;
}

int CMarkupBlocksGroup::GetMaxID()
{
    return blocks.empty() ? -1 : std::max(-1, blocks.rbegin()->first);
}

// Without any Block the start values 32767, 32767, 0, 0 come back, whose left lies beyond its
// right.
AVRect CMarkupBlocksGroup::GetUnionRect()
{
    AVRect u{32767, 32767, 0, 0};
    for (const auto& entry : blocks) {
        if (entry.second == nullptr)
            continue;
        const AVRect r = entry.second->BlockRect();
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    }
    return u;
}

// Only the top left corner of target counts, not its size. A union at 10, 20 and a target at 15,
// 18 move the Blocks by 5 and -2. Locked Blocks stay in place but still count in the union.
void CMarkupBlocksGroup::MoveGroup(AVRect target)
{
    CMarkupPageCollection* pc = pOwnerPage;
    if (pc != nullptr)
        pc->ActivateBackupGroup();
    const AVRect u = GetUnionRect();
    const int dx = target.left - u.left;
    const int dy = target.top - u.top;
    for (const auto& entry : blocks) {
        CMarkupBlock* b = entry.second;
        if (b == nullptr || b->Lock())
            continue;
        // The backup must be taken before the move, so that undo gets the old rectangle.
        if (pc != nullptr)
            pc->AddBlockForBackup(b, kBackupRect);
        b->MoveBlock(dx, dy);
    }
    if (pc != nullptr)
        pc->SetUndoBackupGroup();
}

void CMarkupBlocksGroup::MoveGroupByStep(int key)
{
    int dx = 0, dy = 0;
    switch (key) {
    case AV_KEY_LEFT: dx = -1; break;
    case AV_KEY_RIGHT: dx = 1; break;
    case AV_KEY_UP: dy = -1; break;
    case AV_KEY_DOWN: dy = 1; break;
    default: break;
    }
    AVRect u = GetUnionRect();
    Service.OffsetRect(u, dx, dy);
    MoveGroup(u);
}

// Copies pointers only, so both groups then refer to the same Blocks and just one of them may call
// FreeGroup.
void CMarkupBlocksGroup::CopyGroup(CMarkupBlocksGroup* other)
{
    if (other == nullptr)
        return;
    for (const auto& entry : other->blocks)
        if (entry.second != nullptr)
            AddBlock(entry.second);
}

// Deletes the Blocks themselves, whereas Clear only forgets them. Pointers held elsewhere are
// invalid afterwards.
void CMarkupBlocksGroup::FreeGroup()
{
    for (auto& entry : blocks) {
        delete entry.second;
        entry.second = nullptr;
    }
    blocks.clear();
    EntriesCleared();
}

void CMarkupBlocksGroup::Clear()
{
    blocks.clear();
    EntriesCleared();
}

// Here 0 means that no class has been seen yet. Entries without a Block or list are skipped, and a
// group with none to compare counts as uniform.
bool CMarkupBlocksGroup::IsGroupMonoType()
{
    PropertyClass first = 0;
    for (const auto& entry : blocks) {
        if (entry.second == nullptr || entry.second->PropertyList() == nullptr)
            continue;
        const PropertyClass c = entry.second->PropertyList()->PropertyListClass();
        if (first == 0)
            first = c;
        else if (c != first)
            return false;
    }
    return true;
}
