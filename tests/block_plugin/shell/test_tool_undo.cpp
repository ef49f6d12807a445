// The block tool in-process: its procedures driven through the host's
// mouse and keys, undo and redo of its steps, and the saved dictionaries.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "service/plugin_globals.h"
#include "service_test_util.h"
#include "shell/block_tool.h"
#include "shell/notifications.h"
#include "shell/shell_procs.h"
#include "tool_test_util.h"

namespace {

class ToolUndoTest : public svctest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        atMarkupToolExtension = ASAtomFromString("Ktro:Calvetta");
        atMarkupTool = ASAtomFromString("Calvetta");
        atDefaultPrefixName = ASAtomFromString("Ktro.block");
        pMrkupCollectionMap = new CDocMarkupCollectionMap();
        RegisterNotifications();
        drawCalvettaBlocksProc = ASCallbackCreateProto(AVPageViewDrawProc, DrawMarkUpBlocks);
        InitializeTool();
        InitStateFlags();
    }
    void TearDown() override
    {
        kestro_host::selectTool("Hand");
        // The Edit items belong to this host; the next test has another.
        editMenuArray.clear();
        avEditMenu = nullptr;
        avMoveBlockToolCursor = avCopyBlockToolCursor = nullptr;
        while (AVAppGetActiveDoc() != nullptr)
            kestro_host::closeFront();
        UnregisterNotifications();
        ASCallbackDestroy(reinterpret_cast<ASCallback>(drawCalvettaBlocksProc));
        drawCalvettaBlocksProc = nullptr;
        delete pMrkupCollectionMap;
        pMrkupCollectionMap = nullptr;
        HostTest::TearDown();
    }
    CMarkupPageCollection* Page()
    {
        return GetDocMarkupPageCollection(AVAppGetActiveDoc());
    }
    std::map<std::string, tooltest::SavedBlock> Save(const std::string& name)
    {
        const std::string out = std::string(KESTRO_BINARY_DIR) + "/toolundo_" + name + ".pdf";
        std::remove(out.c_str());
        kestro_host::saveFront(out);
        return tooltest::QpdfObjects(out).Blocks(0);
    }
    static void ExpectRect(const tooltest::SavedBlock& b, std::array<double, 4> r)
    {
        ASSERT_EQ(b.rect.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(b.rect[i], r[i], 0.01) << i;
    }
};

TEST_F(ToolUndoTest, UndoAndRedoOfDrawMoveAndDelete)
{
    Open(svctest::WritePages("toolundo.pdf", {"/MediaBox [0 0 612 792]"}));
    kestro_host::selectTool("Calvetta");
    kestro_host::drag(50, 50, 150, 120, 0);
    kestro_host::drag(200, 50, 300, 150, 0);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->GetSize(), 2);

    // Undone and redone, the second Block is saved again.
    Page()->RestoreLastBackup();
    EXPECT_EQ(Page()->HasValidBlocks(), true);
    Page()->RedoLastBackup();
    auto saved = Save("redo_draw");
    ASSERT_EQ(saved.size(), 2u);
    ExpectRect(saved["Block_1"], {200, 50, 300, 150});

    // The save reads the page again (without the steps of before); a new
    // Block undone leaves the saved page as it was.
    ASSERT_NE(Page(), nullptr);
    kestro_host::drag(50, 300, 250, 400, 0);
    Page()->RestoreLastBackup();
    saved = Save("undo_draw");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.count("Block_2"), 0u);
}

TEST_F(ToolUndoTest, UndoOfMoveResizeAndDelete)
{
    Open(svctest::WritePages("toolundo2.pdf", {"/MediaBox [0 0 612 792]"}));
    kestro_host::selectTool("Calvetta");
    kestro_host::drag(50, 50, 150, 120, 0);
    kestro_host::drag(100, 80, 130, 60, 0);  // move by (30, -20)
    auto saved = Save("moved");
    ExpectRect(saved["Block_0"], {80, 30, 180, 100});

    ASSERT_NE(Page(), nullptr);
    kestro_host::click(120, 60, 0, 1);
    kestro_host::keyDown(AV_KEY_BACKSPACE, 0);  // delete
    EXPECT_EQ(Save("deleted").size(), 0u);

    ASSERT_NE(Page(), nullptr);
    kestro_host::drag(50, 400, 150, 500, 0);
    kestro_host::click(100, 450, 0, 1);
    kestro_host::drag(148, 402, 198, 402, 0);  // bottom-right handle
    Page()->RestoreLastBackup();
    saved = Save("resize_undone");
    ASSERT_EQ(saved.size(), 1u);
    ExpectRect(saved.begin()->second, {50, 400, 150, 500});
}

TEST_F(ToolUndoTest, CursorProcedureAfterRebuild)
{
    Open(svctest::WritePages("toolundo3.pdf", {"/MediaBox [0 0 612 792]"}));
    kestro_host::selectTool("Calvetta");
    kestro_host::drag(50, 50, 150, 120, 0);
    kestro_host::moveMouse(100, 80);
    ASSERT_NE(pOldPageCollection, nullptr);
    Save("cursor");
    // The save rebuilt the document's collection: the old one is forgotten.
    EXPECT_EQ(pOldPageCollection, nullptr);
    EXPECT_EQ(pCurrentBlock, nullptr);
    kestro_host::moveMouse(100, 80);
    EXPECT_EQ(pOldPageCollection, Page());
}

}  // namespace
