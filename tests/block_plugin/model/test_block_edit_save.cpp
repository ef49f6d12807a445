// Edits through saved files: selecting, moving, resizing, duplicating,
// deleting, undoing and redoing change the Block dictionaries a save writes.
#include <map>

#include "blocks_test_util.h"

namespace {

using blocktest::FileView;

class BlockEditSave : public blocktest::ModelTest {
protected:
    // The saved Blocks of page 0: name -> "Rect" numbers.
    std::map<std::string, std::string> SaveAndRead()
    {
        kestro_host::saveFront("");
        EXPECT_TRUE(blocktest::QpdfCheck(path));
        FileView file(path);
        std::map<std::string, std::string> out;
        const CosObj blocks = file.Walk(0, {"PieceInfo", "Kestro", "Private", "Blocks"});
        for (const std::string& name : file.Keys(blocks)) {
            const CosObj rect = CosDictGetKeyString(CosDictGetKeyString(blocks, name.c_str()), "Rect");
            std::string text;
            for (ASTCount i = 0; i < CosArrayLength(rect); ++i)
                text += (i > 0 ? " " : "") + std::to_string(static_cast<int>(CosFloatValue(CosArrayGet(rect, i))));
            out[name] = text;
        }
        return out;
    }
    std::string path;
};

using Saved = std::map<std::string, std::string>;

TEST_F(BlockEditSave, EveryEditReachesTheSavedDictionaries)
{
    path = blocktest::WritePdf("edit_save.pdf", {""});
    Open(path);
    CMarkupPageCollection* pc = Page();
    ASSERT_NE(pc, nullptr);
    CMarkupBlock* a = Draw(pc, 100, 600, 300, 650);
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "100 600 300 650"}}));

    // Select and move 10 pixels right.
    EXPECT_TRUE(pc->SelectedGroup()->BlinkBlock(a));
    EXPECT_EQ(pc->GetSelectedBlock(), a);
    AVRect target = pc->SelectedGroup()->GetUnionRect();
    Service.OffsetRect(target, 10, 0);
    pc->SelectedGroup()->MoveGroup(target);
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 310 650"}}));

    // Resize at the right edge.
    AVRect r = a->BlockRect();
    r.right += 40;
    pc->SetUndoBackupGroup(a, kBackupRect);
    a->MoveBlock(r);
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 350 650"}}));

    // Duplicate: one width to the right, half a height down, a new name; the
    // copy becomes the selection.
    pc->DuplicateSelectedGroup(0, 0);
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 350 650"}, {"Block_0.1", "350 575 590 625"}}));
    CMarkupBlock* copy = pc->GetSelectedBlock();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->BlockID(), 1);

    // Delete the copy; undo brings it back, redo deletes it again.
    pc->DeleteSelectedGroup();
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 350 650"}}));
    pc->RestoreLastBackup();
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 350 650"}, {"Block_0.1", "350 575 590 625"}}));
    pc->RedoLastBackup();
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 350 650"}}));

    // Undo the delete, the duplicate and the resize.
    pc->RestoreLastBackup();
    pc->RestoreLastBackup();
    pc->RestoreLastBackup();
    EXPECT_EQ(SaveAndRead(), (Saved{{"Block_0", "110 600 310 650"}}));
    // ... and the move and the creation: the page keeps no Blocks.
    pc->RestoreLastBackup();
    pc->RestoreLastBackup();
    EXPECT_EQ(SaveAndRead(), Saved{});
    FileView file(path);
    EXPECT_EQ(CosObjGetType(file.Walk(0, {"PieceInfo"})), CosNull);
}

}  // namespace
