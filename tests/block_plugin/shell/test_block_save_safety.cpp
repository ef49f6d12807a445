// Blocks that must not be lost: a save that fails (a full disk, or writes
// made to fail by a preloaded library) keeps the file as it was and the
// Blocks unsaved for the next save; a page the host could not read takes
// no Blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "blocks_test_util.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "plughost_runner.h"
#include "preview/CDefaultPreview.h"
#include "service_test_util.h"
#include "shell/block_tool.h"
#include "shell/notifications.h"
#include "shell/shell_procs.h"
#include "tool_test_util.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A fresh folder of its own under the build folder.
std::string Folder(const std::string& name)
{
    const std::string dir = blocktest::OutPath("save_safety_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<Json> OnLine(const PlughostResult& r, const std::string& kind, int line)
{
    std::vector<Json> out;
    for (const Json& e : r.Of(kind))
        if (e["line"].Int() == line)
            out.push_back(e);
    return out;
}

const char* const kDrawAndSave = "tool Calvetta\n"
                                 "dialogdefault CMainPropertyDlg ok CloseOnApply true\n"
                                 "drag 50 50 150 120\n"
                                 "save\n"
                                 "dump documents\n"
                                 "dump blocks\n"
                                 "menu Ktro:Undo_Markup_Block\n"
                                 "menu Ktro:Redo_Markup_Block\n";

// What every failed save of kDrawAndSave (opened on line 1) shows: the
// error, the original untouched, the Block still unsaved but in the
// page objects, the plug-in's undo history kept.
void ExpectFailedSave(const PlughostResult& r, const std::string& in, const std::string& bytes,
                      const std::string& reason)
{
    EXPECT_EQ(r.exitCode, 2) << r.stderrText;
    const std::vector<Json> errors = OnLine(r, "error", 5);
    ASSERT_EQ(errors.size(), 1u) << r.stdoutText;
    EXPECT_NE(errors[0]["text"].Str().find(reason), std::string::npos) << errors[0]["text"].Str();
    const std::vector<Json> saves = OnLine(r, "dispatch", 5);
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back()["name"].Str(), "PDDocDidSave");
    EXPECT_NE(saves.back()["error"].Int(), 0);
    EXPECT_EQ(ReadBytes(in), bytes);
    EXPECT_EQ(FilesIn(fs::path(in).parent_path().string()), (std::set<std::string>{fs::path(in).filename()}));

    const std::vector<Json> docs = OnLine(r, "document", 6);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_TRUE(docs[0]["modified"].boolean);
    const std::vector<Json> blocks = OnLine(r, "block", 7);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["name"].Str(), "Block_0");
    const std::vector<Json> undo = OnLine(r, "menu-run", 8);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_TRUE(undo[0]["enabled"].boolean);
}

TEST(BlockSaveSafety, FailedWritesKeepTheFileAndTheBlockForTheNextSave)
{
    const std::string dir = Folder("writes");
    const std::string in = blocktest::WritePdf("save_safety_writes/in.pdf", {""});
    const std::string bytes = ReadBytes(in);
    const std::string ok = blocktest::OutPath("save_safety_writes_ok.pdf");
    fs::remove(ok);

    PlughostOptions options;
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    options.env["LD_PRELOAD"] = WRITE_FAILURE_SHIM;
    options.env["KESTRO_FAIL_PATH"] = dir + "/.kestro-save-*";
    options.env["KESTRO_FAIL_AFTER"] = "200";
    // Redone after the undo, the Block is saved elsewhere.
    const PlughostResult r = RunPlughost("open " + in + "\n" + kDrawAndSave + "save " + ok + "\n", options);
    ExpectFailedSave(r, in, bytes, "No space left on device");

    ASSERT_EQ(OnLine(r, "document", 10).size(), 1u) << r.stdoutText;
    EXPECT_TRUE(blocktest::QpdfCheck(ok));
    const auto saved = tooltest::QpdfObjects(ok).Blocks(0);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.begin()->first, "Block_0");
    EXPECT_EQ(saved.begin()->second.rect, (std::vector<double>{50, 50, 150, 120}));
}

// The full disk itself: a 300 KB file system holding a 260 KB document,
// where the old host wrote a truncated file over the original.
TEST(BlockSaveSafety, FullDiskKeepsTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const std::string mnt = Folder("disk");
    if (std::system(("mount -t tmpfs -o size=300k tmpfs '" + mnt + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        std::string path;
        ~Unmount() { (void)std::system(("umount '" + path + "'").c_str()); }
    } unmount{mnt};

    // An image of 260 KB that does not compress.
    std::string noise(260000, '\0');
    unsigned x = 2024;
    for (char& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    const std::string staged = blocktest::WritePdf(
        "save_safety_disk.pdf", {"/Resources << /XObject << /Im 4 0 R >> >>"},
        {"<< /Type /XObject /Subtype /Image /Width 520 /Height 500 /ColorSpace /DeviceGray /BitsPerComponent 8"
         " /Length 260000 >>\nstream\n" +
         noise + "\nendstream"});
    const std::string in = mnt + "/in.pdf";
    fs::copy_file(staged, in);
    const std::string bytes = ReadBytes(in);

    const PlughostResult r = RunPlughost("open " + in + "\n" + kDrawAndSave);
    ExpectFailedSave(r, in, bytes, "No space left on device");
}

// In the plug-in: a failed save leaves the page collection and the count of
// unsaved Block edits as they were; the next save that succeeds resets it.
class FailedSaveInProcess : public svctest::HostTest {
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
        DefPreview.ChangeStatus(0);
    }
    void TearDown() override
    {
        kestro_host::selectTool("Hand");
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
        DefPreview.ChangeStatus(0);
        HostTest::TearDown();
    }
};

TEST_F(FailedSaveInProcess, EditsStayUnsaved)
{
    Open(svctest::WritePages("save_safety_inproc.pdf", {"/MediaBox [0 0 612 792]"}));
    kestro_host::selectTool("Calvetta");
    kestro_host::drag(50, 50, 150, 120, 0);
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(AVAppGetActiveDoc());
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->GetSize(), 1);
    ASSERT_EQ(DefPreview.ChangeStatus(), 1);

    // No folder, no temporary file: the save fails after the will-save
    // notifications.
    EXPECT_THROW(kestro_host::saveFront(blocktest::OutPath("no_such_folder/x.pdf")), kestro_host::SaveError);
    EXPECT_EQ(DefPreview.ChangeStatus(), 1);
    EXPECT_EQ(GetDocMarkupPageCollection(AVAppGetActiveDoc()), pc);
    EXPECT_EQ(pc->GetSize(), 1);
    EXPECT_NE(PDDocGetFlags(AVDocGetPDDoc(AVAppGetActiveDoc())) & PDDocNeedsSave, 0);

    const std::string out = blocktest::OutPath("save_safety_inproc_out.pdf");
    kestro_host::saveFront(out);
    EXPECT_EQ(DefPreview.ChangeStatus(), 0);
    EXPECT_EQ(tooltest::QpdfObjects(out).Blocks(0).size(), 1u);
}

// A page that the host could not read (the page tree names a missing
// object) is shown, but the block tool refuses it with a note; the other
// page still takes Blocks, and the document is never saved.
TEST(BlockSaveSafety, UnreadablePagesTakeNoBlocks)
{
    const std::string in = hosttest::WritePdfObjects(
        "save_safety_unreadable.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
        " /Root 1 0 R");
    const std::string bytes = ReadBytes(in);
    const PlughostResult r = RunPlughost("open " + in + "\n"          // 1
                                         "tool Calvetta\n"             // 2
                                         "dialogdefault CMainPropertyDlg ok CloseOnApply true\n"
                                         "drag 50 50 150 120\n"        // 4
                                         "menu Ktro:Copy_Markup_Block\n"
                                         "page 1\n"                    // 6
                                         "drag 50 50 150 120\n"        // 7
                                         "menu Ktro:Paste_Markup_Block\n"
                                         "dump documents\n"            // 9
                                         "save\n"                      // 10
                                         "dump blocks\n");
    EXPECT_EQ(r.exitCode, 2) << r.stderrText;
    EXPECT_TRUE(OnLine(r, "alert", 4).empty());
    const std::vector<Json> refused = OnLine(r, "alert", 7);
    ASSERT_EQ(refused.size(), 1u) << r.stdoutText;
    EXPECT_EQ(refused[0]["text"].Str(), "Block plugin could not parse this page");
    // Paste follows the clipboard, but takes no Block onto the unreadable
    // page: the page stays without Blocks (checked at the end).
    const std::vector<Json> paste = OnLine(r, "menu-run", 8);
    ASSERT_EQ(paste.size(), 1u);
    ASSERT_EQ(OnLine(r, "error", 10).size(), 1u);
    EXPECT_NE(OnLine(r, "error", 10)[0]["text"].Str().find("page 1 could not be read"), std::string::npos);
    EXPECT_TRUE(OnLine(r, "dispatch", 10).empty());
    EXPECT_EQ(ReadBytes(in), bytes);
    // The save never started: not even the Block of the readable page was
    // written into its page object.
    EXPECT_TRUE(OnLine(r, "block", 11).empty());
}

}  // namespace
