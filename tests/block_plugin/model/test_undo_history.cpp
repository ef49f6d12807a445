// Undo and redo of a page: steps exchange state both ways, the history keeps
// 99 steps, shared Blocks are freed once, the preview counter follows.
#include "blocks_test_util.h"

namespace {

class UndoHistory : public blocktest::ModelTest {
protected:
    CMarkupPageCollection* OpenPage()
    {
        Open(blocktest::WritePdf("undo_in.pdf", {""}));
        CMarkupPageCollection* pc = Page();
        EXPECT_NE(pc, nullptr);
        return pc;
    }
    // Moves b by (dx, dy) device pixels as one step.
    static void Move(CMarkupPageCollection* pc, CMarkupBlock* b, int dx, int dy)
    {
        pc->SetUndoBackupGroup(b, kBackupRect);
        b->MoveBlock(dx, dy);
    }
};

TEST_F(UndoHistory, CreateUndoRedoKeepsTheIdAndMakesTheNameUnique)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 10, 10, 110, 60);
    EXPECT_EQ(DefPreview.ChangeStatus(), 1);
    pc->RestoreLastBackup();
    EXPECT_EQ(DefPreview.ChangeStatus(), 0);
    EXPECT_EQ(pc->GetBlock(b->BlockID()), nullptr);
    EXPECT_TRUE(pc->IsBlockInGroup(b->BlockID()));
    EXPECT_TRUE(b->Deleted());

    // Another Block takes the name meanwhile.
    CMarkupBlock* other = Draw(pc, 200, 200, 300, 300);
    other->PropertyList()->UpdateProperty("Name", b->BlockName());
    EXPECT_EQ(DefPreview.ChangeStatus(), 1);
    pc->RedoLastBackup();
    EXPECT_EQ(DefPreview.ChangeStatus(), 2);
    EXPECT_EQ(pc->GetBlock(b->BlockID()), b);
    EXPECT_FALSE(b->Deleted());
    EXPECT_EQ(b->BlockName(), other->BlockName() + ".1");
    EXPECT_EQ(Rect(b), "10 10 110 60");
}

TEST_F(UndoHistory, MoveOfTwoBlocksIsOneStepBothWays)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* a = Draw(pc, 10, 10, 110, 60);
    CMarkupBlock* b = Draw(pc, 200, 200, 250, 260);
    pc->SelectedGroup()->AddBlock(a);
    pc->SelectedGroup()->AddBlock(b);
    const int before = pc->GetBackupCollection()->UndoSize();
    pc->SelectedGroup()->MoveGroupByStep(AV_KEY_RIGHT);  // one pixel
    pc->SelectedGroup()->MoveGroupByStep(AV_KEY_UP);
    EXPECT_EQ(pc->GetBackupCollection()->UndoSize(), before + 2);
    EXPECT_EQ(Rect(a), "11 11 111 61");
    EXPECT_EQ(Rect(b), "201 201 251 261");
    pc->RestoreLastBackup();
    pc->RestoreLastBackup();
    EXPECT_EQ(Rect(a), "10 10 110 60");
    EXPECT_EQ(Rect(b), "200 200 250 260");
    pc->RedoLastBackup();
    EXPECT_EQ(Rect(a), "11 10 111 60");
    EXPECT_EQ(Rect(b), "201 200 251 260");

    // A locked Block stays where it is and is not recorded.
    b->Lock(true);
    pc->SelectedGroup()->MoveGroupByStep(AV_KEY_DOWN);
    EXPECT_EQ(Rect(a), "11 9 111 59");
    EXPECT_EQ(Rect(b), "201 200 251 260");
    EXPECT_EQ(pc->GetBackupCollection()->UndoSize(), before + 2);
}

TEST_F(UndoHistory, PropertyStepExchangesTheListObject)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 10, 10, 110, 60);
    CMarkupBlockProperties* original = b->PropertyList();
    const std::string before = Value(b, "fontsize");
    pc->SetUndoBackupGroup(b, kBackupProperties);
    original->UpdateProperty("fontsize", std::string("30"));
    b->Blink(0);
    pc->RestoreLastBackup();
    EXPECT_NE(b->PropertyList(), original);
    EXPECT_EQ(Value(b, "fontsize"), before);
    EXPECT_EQ(b->Blink(), 3);
    b->Blink(0);
    pc->RedoLastBackup();
    EXPECT_EQ(b->PropertyList(), original);
    EXPECT_EQ(Value(b, "fontsize"), "30");
    EXPECT_EQ(b->Blink(), 3);
}

TEST_F(UndoHistory, HundredStepsKeepTheLastNinetyNine)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 10, 10, 110, 60);  // step 1
    for (int i = 0; i < 99; ++i)                   // steps 2 to 100
        Move(pc, b, 1, 0);
    CMarkupBackupCollection* history = pc->GetBackupCollection();
    EXPECT_EQ(history->Limit(), 100);
    EXPECT_EQ(history->UndoSize(), 99);
    EXPECT_EQ(DefPreview.ChangeStatus(), 100);
    while (history->EnableUndo())
        pc->RestoreLastBackup();
    EXPECT_EQ(history->RedoSize(), 99);
    // Every move is undone; the creation is no longer in the history.
    EXPECT_EQ(pc->GetBlock(b->BlockID()), b);
    EXPECT_EQ(Rect(b), "10 10 110 60");
}

TEST_F(UndoHistory, NewStepDoesNotClearRedo)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 10, 10, 110, 60);
    Move(pc, b, 5, 0);
    pc->RestoreLastBackup();
    Move(pc, b, 0, 7);  // a new step
    EXPECT_TRUE(pc->GetBackupCollection()->EnableRedo());
    // The redone step puts back the rectangle it recorded.
    pc->RedoLastBackup();
    EXPECT_EQ(Rect(b), "15 10 115 60");
}

TEST_F(UndoHistory, EmptyStepReachesNeitherStackNorCounter)
{
    CMarkupPageCollection* pc = OpenPage();
    pc->ActivateBackupGroup();
    pc->PasteSelectedGroup(0, 0);  // nothing to paste
    pc->SetUndoBackupGroup();
    EXPECT_FALSE(pc->GetBackupCollection()->EnableUndo());
    EXPECT_EQ(DefPreview.ChangeStatus(), 0);
}

// A deleted Block whose delete step falls off the history is freed once (the
// sanitizer run catches a double free or a leak); the record that created it
// does nothing afterwards, and rectangle records of its id still work.
TEST_F(UndoHistory, DroppedStepFreesItsBlockOnce)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* keep = Draw(pc, 300, 300, 350, 350);
    CMarkupBlock* b = Draw(pc, 10, 10, 110, 60);
    const int id = b->BlockID();
    pc->SelectedGroup()->AddBlock(b);
    pc->DeleteSelectedGroup();
    EXPECT_TRUE(b->Deleted());
    // Push the create steps and the delete step off the undo stack.
    for (int i = 0; i < 99; ++i)
        Move(pc, keep, 1, 0);
    EXPECT_EQ(pc->GetBackupCollection()->UndoSize(), 99);
    while (pc->GetBackupCollection()->EnableUndo())
        pc->RestoreLastBackup();
    EXPECT_EQ(pc->GetBlock(id), nullptr);
    EXPECT_EQ(Rect(keep), "300 300 350 350");
}

TEST_F(UndoHistory, CreatedAndDeletedBlockOnBothStacksIsFreedWithThePage)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 10, 10, 110, 60);
    pc->SelectedGroup()->AddBlock(b);
    pc->DeleteSelectedGroup();
    pc->RestoreLastBackup();  // back on the page
    pc->RestoreLastBackup();  // creation undone: off the page again
    EXPECT_TRUE(b->Deleted());
    // Closing the document frees the history with the Block in it once.
    CloseAll();
}

}  // namespace
