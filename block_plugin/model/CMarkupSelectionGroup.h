// The selection of one page: the picked Blocks, one of them primary, with
// lock and the arrange operations.
#pragma once

#include <cstdint>

#include "model/CMarkupBlocksGroup.h"

// The arrange operations, as the Arrange submenus number them.
enum AlignMode : std::int32_t {
    kAlignLeft = 0,
    kAlignTop = 1,
    kAlignRight = 2,
    kAlignBottom = 3,
    kAlignVertical = 4,
    kAlignHorizontal = 5,
    kCenterVertical = 6,
    kCenterHorizontal = 7,
    kCenterBoth = 8,
    kDistributeVertical = 9,
    kDistributeHorizontal = 10,
    kSizeHeight = 11,
    kSizeWidth = 12,
    kSizeBoth = 13,
};

// One row of the Distribute sort.
struct SortedBlock {
    int id;
    AVRect rect;
    int key;  // 10001 by top, 10002 by left
};
bool CompareBlocksByTopLeftPoint(const SortedBlock& a, const SortedBlock& b);

class CMarkupSelectionGroup : public CMarkupBlocksGroup {
public:
    // owner: the page collection the selection belongs to (null: none).
    explicit CMarkupSelectionGroup(CMarkupPageCollection* owner = nullptr);
    ~CMarkupSelectionGroup() override;

    void AddBlock(CMarkupBlock* block) override;
    void RemoveBlock(CMarkupBlock* block) override;
    // Empties the group; the Blocks' flags stay as they are.
    void Clear() override;
    // The first member in id order that is primary, or null.
    virtual CMarkupBlock* GetSelectedBlock();

    void ClearAll();
    // Toggles membership; the Block's group flag afterwards.
    bool BlinkBlock(CMarkupBlock* block);
    int GetSelectedCursorPos(AVDevCoord x, AVDevCoord y);
    void Lock(bool lock);
    void ReverseLock();
    // -1 empty, 1 all locked, 2 none locked, 3 mixed.
    int GetLockState();
    void Align(AlignMode mode);
    void Center(AVRect pageRect, AlignMode mode);
    void Distribute(AlignMode mode);
    void Resize(AlignMode mode);
};
