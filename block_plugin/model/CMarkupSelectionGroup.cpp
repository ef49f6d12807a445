// The selection of a page: membership flags, lock and the arrange
// operations, each one undo step of the page the selection belongs to.
#include "model/CMarkupSelectionGroup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/CMarkupBlock.h"
#include "model/CMarkupPageCollection.h"
#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

// The rotation of the page: 0, 90, 180 or 270 (any other value counts as 0;
// so does a page that cannot be reached).
PDRotate PageRotation(CMarkupPageCollection* pc)
{
    PDDoc doc = pc != nullptr ? pc->pdDoc() : nullptr;
    // PageNum is tested before the page is acquired, and a negative number means there is no page
    // to ask.
    if (doc == nullptr || pc->PageNum() < 0)
        return 0;
    PDRotate r = 0;
    DURING
        PDPage page = PDDocAcquirePage(doc, pc->PageNum());
        r = PDPageGetRotate(page);
        // Each acquired page has to be released again.
        PDPageRelease(page);
    HANDLER
        r = 0;
    END_HANDLER
    return (r == pdRotate90 || r == pdRotate180 || r == pdRotate270) ? r : 0;
}

// The stored "Rect" normalised: left, bottom, right, top. False without four
// numbers.
bool NormalisedRect(CMarkupBlock* b, float& l, float& bottom, float& r, float& t)
{
    const CMarkupProperties* rect = b->PropertyList()->GetProperty("Rect");
    if (rect == nullptr)
        return false;
    std::vector<float> v;
    if (rect->ParseFloatSequence(v, false) < 4)
        return false;
    // A rectangle may name any two opposite corners: "300 700 100 600" gives left 100, bottom 600,
    // right 300, top 700. Numbers after the fourth are ignored.
    l = std::min(v[0], v[2]);
    r = std::max(v[0], v[2]);
    bottom = std::min(v[1], v[3]);
    t = std::max(v[1], v[3]);
    return true;
}

std::string RectText(float a, float b, float c, float d)
{
    std::string out;
    const float v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            out += ' ';
        // Every number is cut to two decimals first and then brought into the local form, the one
        // in which property values are held as text.
        out += Service.GetFloatAsLocal(FormatC("%.2f", v[i]));
    }
    return out;
}

}  // namespace

// Orders by left edge for key 10002 and by top edge for 10001. All rows of one sort must carry the
// same key, as Distribute sees to, or the order would not be consistent.
bool CompareBlocksByTopLeftPoint(const SortedBlock& a, const SortedBlock& b)
{
    if (a.key == 10002)
        return a.rect.left < b.rect.left;
    if (a.key == 10001)
        return a.rect.top < b.rect.top;
    return false;
}

CMarkupSelectionGroup::CMarkupSelectionGroup(CMarkupPageCollection* owner)
    : CMarkupBlocksGroup(owner)
{
    ClearAll();
}

// Only the entries are dropped. No block is touched, so the blocks may already be gone by now.
CMarkupSelectionGroup::~CMarkupSelectionGroup()
{
    blocks.clear();
}

// Sets the membership flag only. Which block is the primary one, marked by Selected, is for the
// caller to settle, as BlinkBlock does.
void CMarkupSelectionGroup::AddBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return;
    block->SelectedGroup(true);
    CMarkupBlocksGroup::AddBlock(block);
}

void CMarkupSelectionGroup::RemoveBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return;
    block->SelectedGroup(false);
    CMarkupBlocksGroup::RemoveBlock(block);
}

// Empties the group but leaves the flags of its blocks set; ClearAll resets them first, while the
// blocks can still be reached.
void CMarkupSelectionGroup::Clear()
{
    blocks.clear();
}

// Finds the primary block, the reference for Align and Resize. Null when no member carries the
// flag.
CMarkupBlock* CMarkupSelectionGroup::GetSelectedBlock()
{
    for (const auto& entry : blocks)
        if (entry.second != nullptr && entry.second->Selected())
            return entry.second;
    return nullptr;
}

void CMarkupSelectionGroup::ClearAll()
{
    for (const auto& entry : blocks) {
        if (entry.second != nullptr) {
            entry.second->Selected(false);
            entry.second->SelectedGroup(false);
        }
    }
    Clear();
}

// Toggles membership and returns whether the block now belongs to the group.
bool CMarkupSelectionGroup::BlinkBlock(CMarkupBlock* block)
{
    if (block == nullptr)
        return false;
    // A block added to an empty group becomes the primary one; later ones just join.
    if (!IsBlockInGroup(block->BlockID())) {
        AddBlock(block);
        if (GetSize() == 1)
            block->Selected(true);
    } else if (block->Selected()) {
        block->Selected(false);
        // The successor is looked up before the block is removed, because the search starts from
        // its id in the group.
        if (CMarkupBlock* next = GetNextValidBlock(block->BlockID(), 1))
            next->Selected(true);
        RemoveBlock(block);
    } else {
        RemoveBlock(block);
    }
    return block->SelectedGroup();
}

int CMarkupSelectionGroup::GetSelectedCursorPos(AVDevCoord x, AVDevCoord y)
{
    for (const auto& entry : blocks) {
        if (entry.second == nullptr)
            continue;
        // The first block that reports a hit decides; -1 means that the point hits none.
        const int hit = entry.second->GetSelectedCursorPos(x, y);
        if (hit != -1)
            return hit;
    }
    return -1;
}

void CMarkupSelectionGroup::Lock(bool lock)
{
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            entry.second->Lock(lock);
}

void CMarkupSelectionGroup::ReverseLock()
{
    // Each block flips on its own, so a mixed group stays mixed.
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            entry.second->Lock(!entry.second->Lock());
}

// Gives -1 for a group without blocks, 1 when all are locked, 2 when none is and 3 for a mixture.
int CMarkupSelectionGroup::GetLockState()
{
    bool any = false, locked = false, unlocked = false;
    for (const auto& entry : blocks) {
        if (entry.second == nullptr)
            continue;
        any = true;
        (entry.second->Lock() ? locked : unlocked) = true;
    }
    if (!any)
        return -1;
    if (locked && unlocked)
        return 3;
    return locked ? 1 : 2;
}

void CMarkupSelectionGroup::Align(AlignMode mode)
{
    CMarkupBlock* primary = GetSelectedBlock();
    if (primary == nullptr || mode < 0 || mode > 5)
        return;
    // One row per page rotation, one column per mode. The result names an edge of the unrotated
    // page: 0 left, 1 top, 2 right, 3 bottom. On a page turned by 90 degrees mode 0 becomes 3,
    // since the page's bottom edge is then seen at the left. PageRotation and the range test on
    // mode keep both indexes within the table.
    static const int kMap[4][6] = {
        {0, 1, 2, 3, 4, 5}, {3, 0, 1, 2, 5, 4}, {2, 3, 0, 1, 4, 5}, {1, 2, 3, 0, 5, 4}};
    const int mapped = kMap[PageRotation(pOwnerPage) / pdRotate90][mode];
    float refL, refB, refR, refT;
    // Leaving here, before the backup group is opened, means that no undo step has been started.
    if (!NormalisedRect(primary, refL, refB, refR, refT))
        return;
    const AVRect pr = primary->BlockRect();
    CMarkupPageCollection* pc = pOwnerPage;
    if (pc != nullptr)
        pc->ActivateBackupGroup();
    for (const auto& entry : blocks) {
        CMarkupBlock* b = entry.second;
        if (b == nullptr || b == primary || b->Lock())
            continue;
        float L, B, R, T;
        if (!NormalisedRect(b, L, B, R, T))
            continue;
        std::string text;
        int dx = 0, dy = 0;
        const AVRect r = b->BlockRect();
        switch (mapped) {
        case 0:
            // Both x values shift by the same amount, so the width stays: with refL 100 a block
            // from 150 to 250 moves to 100 to 200. The other three edges work alike.
            if (refL - L != 0)
                text = RectText(refL, B, R + (refL - L), T);
            break;
        case 1:
            if (refT - T != 0)
                text = RectText(L, B + (refT - T), R, refT);
            break;
        case 2:
            if (refR - R != 0)
                text = RectText(L + (refR - R), B, refR, T);
            break;
        case 3:
            if (refB - B != 0)
                text = RectText(L, refB, R, T + (refB - B));
            break;
        case 4:
            // The sum of two edges is twice the centre. For a primary from 100 to 200 and a block
            // from 40 to 80 this gives (300 - 120) / 2 = 90, which takes the centre from 60 to
            // 150.
            dy = ((pr.top + pr.bottom) - (r.top + r.bottom)) / 2;
            break;
        default:
            dx = ((pr.left + pr.right) - (r.left + r.right)) / 2;
            break;
        }
        if (text.empty() && dx == 0 && dy == 0)
            continue;
        // The record has to be made before the block changes, or undo would have the new rectangle
        // to go back to.
        if (pc != nullptr)
            pc->AddBlockForBackup(b, kBackupRect);
        if (!text.empty()) {
            CMarkupProperties* rect = b->PropertyList()->GetProperty("Rect");
            rect->TagValue(text);
            // The property text was replaced directly, so the block has to be told to take its
            // position from it. GetProperty found "Rect" in NormalisedRect already, so it is not
            // tested again.
            rect->Invalidated(true);
            b->UpdateBlocksPosition(1);
        } else {
            b->MoveBlock(dx, dy);
        }
    }
    // A step without records is discarded on closing.
    if (pc != nullptr)
        pc->SetUndoBackupGroup();
}

void CMarkupSelectionGroup::Center(AVRect pageRect, AlignMode mode)
{
    const AVRect u = GetUnionRect();
    // All blocks move by one common offset and keep their places relative to each other. With a
    // page from 0 to 600 and a union from 100 to 200 it is (600 - 300) / 2 = 150.
    const int dx = ((pageRect.left + pageRect.right) - (u.left + u.right)) / 2;
    const int dy = ((pageRect.top + pageRect.bottom) - (u.top + u.bottom)) / 2;
    CMarkupPageCollection* pc = pOwnerPage;
    if (pc != nullptr)
        pc->ActivateBackupGroup();
    for (const auto& entry : blocks) {
        CMarkupBlock* b = entry.second;
        if (b == nullptr || b->Lock())
            continue;
        if (pc != nullptr)
            pc->AddBlockForBackup(b, kBackupRect);
        if (mode == kCenterVertical)
            b->MoveBlock(0, dy);
        else if (mode == kCenterHorizontal)
            b->MoveBlock(dx, 0);
        else
            b->MoveBlock(dx, dy);
    }
    if (pc != nullptr)
        pc->SetUndoBackupGroup();
}

void CMarkupSelectionGroup::Distribute(AlignMode mode)
{
    std::vector<SortedBlock> rows;
    const int key = mode == kDistributeVertical ? 10001 : 10002;
    for (const auto& entry : blocks)
        if (entry.second != nullptr)
            rows.push_back(SortedBlock{entry.first, entry.second->BlockRect(), key});
    // With fewer than three blocks there is none between the outer two to move. This also keeps n
    // - 1 from being zero below.
    if (rows.size() < 3)
        return;
    std::sort(rows.begin(), rows.end(), CompareBlocksByTopLeftPoint);
    const SortedBlock& first = rows.front();
    const SortedBlock& last = rows.back();
    const int n = static_cast<int>(rows.size());
    int span, c0;
    if (key == 10001) {
        span = ((last.rect.top + last.rect.bottom) - (first.rect.top + first.rect.bottom)) / 2;
        c0 = (first.rect.top + first.rect.bottom) / 2;
    } else {
        span = ((last.rect.left + last.rect.right) - (first.rect.left + first.rect.right)) / 2;
        c0 = (first.rect.left + first.rect.right) / 2;
    }
    // Centres are spread evenly between those of the first and last block, which stay put. Four
    // blocks with outer centres 100 and 400 give a step of 100 and inner centres 200 and 300. The
    // division is in whole units, so any remainder widens the last gap.
    const int step = span / (n - 1);
    CMarkupPageCollection* pc = pOwnerPage;
    if (pc != nullptr)
        pc->ActivateBackupGroup();
    for (int i = 1; i <= n - 2; ++i) {
        const SortedBlock& row = rows[static_cast<size_t>(i)];
        CMarkupBlock* b = GetBlock(row.id);
        // A locked block stays where it is but still uses up its slot, so the others land on the
        // same centres.
        if (b == nullptr || b->Lock())
            continue;
        if (pc != nullptr)
            pc->AddBlockForBackup(b, kBackupRect);
        const int centre = c0 + i * step;
        // The new top less the old one: for centre 200 and a block from 110 to 150 this is 200 -
        // 20 - 110 = 70, which puts it at 180 to 220.
        if (key == 10001)
            b->MoveBlock(0, centre - (row.rect.bottom - row.rect.top) / 2 - row.rect.top);
        else
            b->MoveBlock(centre - (row.rect.right - row.rect.left) / 2 - row.rect.left, 0);
    }
    if (pc != nullptr)
        pc->SetUndoBackupGroup();
}

void CMarkupSelectionGroup::Resize(AlignMode mode)
{
    CMarkupBlock* primary = GetSelectedBlock();
    if (primary == nullptr)
        return;
    const AVRect pr = primary->BlockRect();
    // 0 marks a dimension that is to be left alone.
    const int w = (mode == kSizeWidth || mode == kSizeBoth) ? pr.right - pr.left : 0;
    const int h = (mode == kSizeHeight || mode == kSizeBoth) ? pr.bottom - pr.top : 0;
    CMarkupPageCollection* pc = pOwnerPage;
    if (pc != nullptr)
        pc->ActivateBackupGroup();
    for (const auto& entry : blocks) {
        CMarkupBlock* b = entry.second;
        if (b == nullptr || b == primary || b->Lock())
            continue;
        // Left and top stay fixed while right and bottom move: with w 80 a block from 50 to 90
        // ends at 130. A block that already has the size gets no undo record.
        AVRect r = b->BlockRect();
        bool differs = false;
        if (w != 0 && r.right - r.left != w) {
            r.right = r.left + w;
            differs = true;
        }
        if (h != 0 && r.bottom - r.top != h) {
            r.bottom = r.top + h;
            differs = true;
        }
        if (!differs)
            continue;
        if (pc != nullptr)
            pc->AddBlockForBackup(b, kBackupRect);
        b->MoveBlock(r);
    }
    // A step without records is discarded on closing.
    if (pc != nullptr)
        pc->SetUndoBackupGroup();
}
