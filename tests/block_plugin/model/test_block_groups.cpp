// Block groups and the selection: entries and emptied entries, stepping with
// wrap-around, membership flags, lock state and the arrange operations, and
// the page whose undo history records them.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "blocks_test_util.h"

namespace {

// Covers groups of Blocks as plain containers and as the page's selection. OpenPage and At lay out
// Blocks with chosen IDs and device positions; the tests then toggle them into the selection, run
// an arrange operation and read back rectangles, lock states and the undo count. Expected values
// depend on the order of toggling, because the first Block selected is the primary one that Resize
// and Align take as reference. The last two tests bring another page or document to the front
// between selecting and arranging, to show that the selection works with its own page.
class BlockGroups : public blocktest::ModelTest {
protected:
    // The entries go into the page dictionary, for example "/Rotate 90". The page is handed over
    // through the member pc instead of being returned, since ASSERT_NE can only be used in a
    // function returning void.
    void OpenPage(const std::string& entries = "")
    {
        Open(blocktest::WritePdf("groups_in.pdf", {entries}));
        pc = Page();
        ASSERT_NE(pc, nullptr);
    }
    // A Block with the given id at device left, top, width, height (zoom 1:
    // device x is PDF x, device y is 792 - PDF y).
    CMarkupBlock* At(int id, int left, int top, int width, int height)
    {
        // BlockID holds the last number given out, so setting it to id - 1 makes the next drawn
        // Block get exactly id.
        pc->BlockID(id - 1);
        // The y axis is flipped: top 100 with height 30 becomes PDF bottom 792 - 100 - 30 = 662
        // and PDF top 692.
        return Draw(pc, left, 792 - top - height, left + width, 792 - top);
    }
    int UndoSteps() { return pc->GetBackupCollection()->UndoSize(); }
    // Stays on the page where the Blocks were drawn, even after another page or document is shown.
    CMarkupPageCollection* pc = nullptr;
};

TEST_F(BlockGroups, EntriesAndEmptiedEntries)
{
    OpenPage();
    CMarkupBlock* a = At(1, 0, 0, 10, 10);
    CMarkupBlock* b = At(2, 20, 0, 10, 10);
    CMarkupBlocksGroup g;
    g.AddBlock(a);
    g.AddBlock(b);
    // Shares ID 1 with a, so adding it meets an entry that is already filled.
    CMarkupBlock twin(pc, "Ktro.block", 1);
    g.AddBlock(&twin);
    EXPECT_EQ(g.GetBlock(1), a);  // an entry holding a Block keeps it
    // Only the pointer goes; the entry for ID 1 stays. Size and IsBlockInGroup therefore still
    // count it, while GetBlock and GetNthBlock give null for it.
    g.RemoveAndKeepBlock(a);
    EXPECT_EQ(g.GetSize(), 2);
    EXPECT_TRUE(g.IsBlockInGroup(1));
    EXPECT_EQ(g.GetBlock(1), nullptr);
    EXPECT_EQ(g.GetNthBlock(0), nullptr);
    EXPECT_EQ(g.GetNthBlock(1), b);
    EXPECT_EQ(g.GetNthBlock(2), nullptr);
    EXPECT_EQ(g.GetNthBlock(-1), nullptr);
    // b is at index 1 for GetNthBlock but has number 0 here: block numbers skip emptied entries,
    // indexes do not.
    EXPECT_EQ(g.GetBlockNumber(b), 0);
    EXPECT_EQ(g.GetNextValidBlock(2, 1), nullptr);  // the only Block left
    // InsertBlock refills an existing entry and never creates one: a returns to ID 1, while the
    // stranger with ID 9 finds no entry and is left out.
    g.InsertBlock(a, 1);
    EXPECT_EQ(g.GetBlock(1), a);
    CMarkupBlock stranger(pc, "Ktro.block", 9);
    g.InsertBlock(&stranger, 9);
    EXPECT_FALSE(g.IsBlockInGroup(9));
    g.RemoveBlock(b);
    g.RemoveAndKeepBlock(a);
    EXPECT_FALSE(g.HasValidBlocks());
    g.Clear();
    // An empty group reports the start values of a minimum and maximum search. The union rectangle
    // is likewise inverted, with left 32767 greater than right 0, so callers have to check for an
    // empty group before using it.
    EXPECT_EQ(g.GetMinID(), 2147483647);
    EXPECT_EQ(g.GetMaxID(), -1);
    const AVRect u = g.GetUnionRect();
    EXPECT_EQ(u.left, 32767);
    EXPECT_EQ(u.top, 32767);
    EXPECT_EQ(u.right, 0);
    EXPECT_EQ(u.bottom, 0);
}

TEST_F(BlockGroups, StepsWrapAround)
{
    OpenPage();
    CMarkupBlock* b1 = At(1, 0, 0, 10, 10);
    CMarkupBlock* b2 = At(2, 20, 0, 10, 10);
    CMarkupBlock* b5 = At(5, 40, 0, 10, 10);
    struct Case {
        int id, step;
        CMarkupBlock* expected;
    };
    // The IDs have gaps: 1, 2, 5. Going past 5 leads to 1 and going below 1 leads to 5. Three
    // steps from 2 end on 5, not back on 2, and step 0 gives the Block itself. ID 3 has no entry,
    // so the search from it gives null although 2 and 5 lie on either side.
    for (const Case& c : {Case{5, 1, b1}, Case{1, -1, b5}, Case{2, 3, b5}, Case{2, 0, b2}, Case{1, 1, b2},
                          Case{3, 1, nullptr}})
        EXPECT_EQ(pc->GetNextValidBlock(c.id, c.step), c.expected) << c.id << " " << c.step;
}

TEST_F(BlockGroups, SelectionFlagsAndPrimaryBlock)
{
    OpenPage();
    CMarkupBlock* a = At(1, 0, 0, 10, 10);
    CMarkupBlock* b = At(2, 20, 0, 10, 10);
    CMarkupBlock* c = At(3, 40, 0, 10, 10);
    CMarkupSelectionGroup* sel = pc->SelectedGroup();
    // BlinkBlock toggles membership and returns the new state: true when the Block was added,
    // false when it was taken out.
    EXPECT_TRUE(sel->BlinkBlock(a));
    EXPECT_TRUE(a->Selected());
    EXPECT_FALSE(sel->BlinkBlock(a));  // the only one: no primary left
    EXPECT_EQ(sel->GetSelectedBlock(), nullptr);
    EXPECT_FALSE(a->SelectedGroup());

    sel->BlinkBlock(c);
    sel->BlinkBlock(a);
    sel->BlinkBlock(b);
    // The primary is the Block selected first, neither the latest one nor the one with the lowest
    // ID.
    EXPECT_EQ(sel->GetSelectedBlock(), c);
    sel->BlinkBlock(c);  // the primary goes: the next in id order, wrapping
    // c had ID 3, the highest, so the next ID in the selection is 1, which is a.
    EXPECT_EQ(sel->GetSelectedBlock(), a);
    EXPECT_EQ(sel->GetSize(), 2);

    // The states are 2 for none locked, 3 for mixed, 1 for all locked and -1 for an empty
    // selection.
    EXPECT_EQ(sel->GetLockState(), 2);
    b->Lock(true);
    EXPECT_EQ(sel->GetLockState(), 3);
    sel->Lock(true);
    EXPECT_EQ(sel->GetLockState(), 1);
    sel->ReverseLock();
    EXPECT_EQ(sel->GetLockState(), 2);
    sel->ClearAll();
    EXPECT_EQ(sel->GetLockState(), -1);
    // a was the primary and b a further member; ClearAll has to reset the flags on both.
    EXPECT_FALSE(a->Selected());
    EXPECT_FALSE(b->SelectedGroup());
}

TEST_F(BlockGroups, DistributeSpacesCentresAndKeepsLockedOnesInOrder)
{
    OpenPage();
    CMarkupBlock* a = At(1, 0, 100, 20, 20);
    CMarkupBlock* b = At(2, 50, 100, 20, 20);
    CMarkupBlock* c = At(3, 300, 100, 20, 20);
    pc->SelectAll();
    const int steps = UndoSteps();
    pc->SelectedGroup()->Distribute(kDistributeHorizontal);
    // The outer Blocks stay. From 0 to 320 there are 320 units, the three Blocks take 60, and the
    // remaining 260 make two gaps of 130, so b starts at 20 + 130 = 150.
    EXPECT_EQ(b->BlockRect().left, 150);
    EXPECT_EQ(a->BlockRect().left, 0);
    EXPECT_EQ(c->BlockRect().left, 300);
    EXPECT_EQ(UndoSteps(), steps + 1);

    CMarkupBlock* d = At(4, 0, 400, 20, 20);
    pc->SelectedGroup()->AddBlock(d);
    b->Lock(true);
    pc->SelectedGroup()->Distribute(kDistributeVertical);
    EXPECT_EQ(b->BlockRect().top, 100);  // locked: stays
}

TEST_F(BlockGroups, ResizeCentreAndAlign)
{
    OpenPage();
    CMarkupBlock* a = At(1, 10, 10, 100, 40);
    CMarkupBlock* b = At(2, 200, 100, 30, 30);
    CMarkupBlock* c = At(3, 300, 200, 100, 20);
    CMarkupSelectionGroup* sel = pc->SelectedGroup();
    sel->BlinkBlock(a);
    sel->BlinkBlock(b);
    sel->BlinkBlock(c);
    const int steps = UndoSteps();
    sel->Resize(kSizeWidth);
    // a is the primary and 100 wide, so b grows from 30 to 100 with its left edge fixed. c is 100
    // wide already.
    EXPECT_EQ(b->BlockRect().left, 200);
    EXPECT_EQ(b->BlockRect().right, 300);
    EXPECT_EQ(UndoSteps(), steps + 1);
    sel->Resize(kSizeWidth);  // nothing differs: no step
    EXPECT_EQ(UndoSteps(), steps + 1);

    // Align right: each Block keeps its stored width.
    sel->Align(kAlignRight);
    // The right edge of a is 110 and b is now 100 wide, giving 10 to 110. The vertical edges stay
    // at 662 and 692.
    EXPECT_EQ(Rect(b), "10 662 110 692");
    EXPECT_EQ(Rect(c), "10 572 110 592");
    sel->Align(kAlignRight);
    EXPECT_EQ(UndoSteps(), steps + 2);

    // Centre both: the group moves together.
    const AVRect before = sel->GetUnionRect();
    sel->Center(AVRect{0, 0, 612, 792}, kCenterBoth);
    const AVRect after = sel->GetUnionRect();
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // Half the page size, 612 / 2 and 792 / 2; the tolerance of 1 allows for whole pixels and
    // integer division.
    EXPECT_NEAR((after.left + after.right) / 2, 306, 1);
    EXPECT_NEAR((after.top + after.bottom) / 2, 396, 1);
    EXPECT_EQ(UndoSteps(), steps + 3);
}

TEST_F(BlockGroups, AlignLeftOnARotatedPageAlignsPdfBottomEdges)
{
    // The rotation is that of the selection's own page, also while an
    // unrotated document is in front.
    for (const bool otherInFront : {false, true}) {
        SCOPED_TRACE(otherInFront ? "another document in front" : "own document in front");
        OpenPage("/Rotate 90");
        pc->BlockID(0);
        CMarkupBlock* a = Draw(pc, 100, 100, 200, 150);
        CMarkupBlock* b = Draw(pc, 300, 300, 350, 400);
        CMarkupSelectionGroup* sel = pc->SelectedGroup();
        sel->BlinkBlock(a);
        sel->BlinkBlock(b);
        // Opened after selecting but before aligning, so using the front document's rotation would
        // move a different PDF edge.
        if (otherInFront)
            Open(blocktest::WritePdf("groups_front.pdf", {""}));
        sel->Align(kAlignLeft);
        // At 90 degrees the device left edge is the PDF bottom edge. a has its bottom at 100, so
        // b, 100 high, moves from 300-400 to 100-200 and keeps its x values.
        EXPECT_EQ(Rect(b), "300 100 350 200");
        EXPECT_EQ(b->BlockRect().left, a->BlockRect().left);
        CloseAll();
    }
}

// Group moves and arrange operations are undo steps of the page the Blocks
// belong to: none lands on the page shown instead, or on the document in
// front, and undoing them on their own page puts every Block back.
TEST_F(BlockGroups, StepsAreRecordedOnTheBlocksOwnPage)
{
    for (const bool otherDocument : {false, true}) {
        SCOPED_TRACE(otherDocument ? "another document in front" : "another page shown");
        Open(blocktest::WritePdf("groups_owner.pdf", {"", ""}));
        pc = Page();
        ASSERT_NE(pc, nullptr);
        CMarkupBlock* a = At(1, 10, 10, 100, 40);
        CMarkupBlock* b = At(2, 200, 100, 30, 30);
        CMarkupBlock* c = At(3, 300, 200, 100, 20);
        const std::vector<std::string> placed{Rect(a), Rect(b), Rect(c)};
        CMarkupSelectionGroup* sel = pc->SelectedGroup();
        for (CMarkupBlock* block : {a, b, c})
            sel->BlinkBlock(block);
        const int steps = UndoSteps();

        if (otherDocument)
            Open(blocktest::WritePdf("groups_front.pdf", {""}));
        else
            kestro_host::showPage(1);
        CMarkupPageCollection* shown = Page();
        ASSERT_NE(shown, nullptr);
        // The zero undo counts below mean something only if the page shown is not the Blocks'
        // page.
        ASSERT_NE(shown, pc);

        // The order matters, because an operation that changes nothing records no step. After the
        // resize all three Blocks are 100 wide with gaps of 90 and 0, so the final distribute
        // still has b to move.
        const std::vector<std::pair<const char*, std::function<void()>>> operations{
            {"arrow key", [&] { sel->MoveGroupByStep(AV_KEY_RIGHT); }},
            {"move", [&] { sel->MoveGroup(AVRect{40, 40, 0, 0}); }},
            {"resize", [&] { sel->Resize(kSizeWidth); }},
            {"align", [&] { sel->Align(kAlignTop); }},
            {"center", [&] { sel->Center(AVRect{0, 0, 612, 792}, kCenterBoth); }},
            {"distribute", [&] { sel->Distribute(kDistributeHorizontal); }},
        };
        int done = 0;
        for (const auto& [name, run] : operations) {
            run();
            ++done;
            EXPECT_EQ(UndoSteps(), steps + done) << name;
            EXPECT_EQ(shown->GetBackupCollection()->UndoSize(), 0) << name;
        }
        // Undoes just the operations run above; steps recorded earlier stay on the stack.
        for (int i = 0; i < done; ++i)
            pc->RestoreLastBackup();
        EXPECT_EQ((std::vector<std::string>{Rect(a), Rect(b), Rect(c)}), placed);
        CloseAll();
    }
}

}  // namespace
