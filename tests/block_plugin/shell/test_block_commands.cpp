// Block commands driven through plughost on real files: the arrange
// submenus on pages rotated by 0 and 90 degrees, and cut, copy and paste
// within a page, to other pages and to other documents. The saved Block
// dictionaries are read back through qpdf's JSON output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plughost_runner.h"
#include "service_test_util.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

std::string Out(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/cmd_" + name + "_out.pdf";
}

std::string Numbers(const Json& v)
{
    std::string out;
    for (const Json& item : v.items) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", item.number);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

// Saved Blocks of a page: name -> "Rect" numbers.
std::map<std::string, std::string> Rects(const std::string& path, int page)
{
    // Pages count from 0. The map sorts by name, so the order of the Blocks in the file does not
    // affect comparisons.
    std::map<std::string, std::string> out;
    for (const auto& [name, block] : QpdfObjects(path).Blocks(page))
        out[name] = Numbers(block.dict["/Rect"]);
    return out;
}

std::map<std::string, int> Ids(const std::string& path, int page)
{
    std::map<std::string, int> out;
    for (const auto& [name, block] : QpdfObjects(path).Blocks(page))
        out[name] = block.dict["/ID"].Int();
    return out;
}

// Two pages of US Letter; the first rotated as asked, the second with a
// crop box starting at (100, 50) from the left and 92 below the top.
std::string TwoPages(const std::string& name, int rotate = 0)
{
    const std::string first =
        "/MediaBox [0 0 612 792]" + (rotate != 0 ? " /Rotate " + std::to_string(rotate) : "");
    return svctest::WritePages(name, {first, "/MediaBox [0 0 612 792] /CropBox [100 50 512 700]"});
}

// Three Blocks, A primary (clicked first), B and C added with shift.
const char* const kThreeSelected =
    "tool Hand\n"
    "tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
    "drag 50 50 150 100\n"
    "drag 200 120 320 200\n"
    "drag 400 300 450 380\n"
    "click 100 75\n"
    "click 260 160 shift\n"
    "click 425 340 shift\n";

// One menu command tried on the three selected Blocks. name also forms the output file name, so
// two cases sharing it would overwrite each other; rotate decides in which run the case takes
// part.
struct ArrangeCase {
    const char* name;
    int rotate;
    const char* item;
    const char* a;  // expected "Rect" of A, B and C (PDF points)
    const char* b;
    const char* c;
};

// The Blocks start as A 50 50 150 100, B 200 120 320 200 and C 400 300 450 380. Aligning moves B
// and C to A and keeps their sizes: left gives B 50 to 170, as it is 120 wide. Centring moves the
// selection as one group: it spans 50 to 450 by 50 to 380, so on 612 by 792 points it starts at
// (612 - 400) / 2 = 106 and (792 - 330) / 2 = 231, and each Block shifts by (56, 181).
const ArrangeCase kArrange[] = {
    {"left", 0, "Ktro:ALign_Left", "50 50 150 100", "50 120 170 200", "50 300 100 380"},
    {"right", 0, "Ktro:ALign_Right", "50 50 150 100", "30 120 150 200", "100 300 150 380"},
    {"top", 0, "Ktro:ALign_Top", "50 50 150 100", "200 20 320 100", "400 20 450 100"},
    {"bottom", 0, "Ktro:ALign_Bottom", "50 50 150 100", "200 50 320 130", "400 50 450 130"},
    {"vertical", 0, "Ktro:ALign_Vertical", "50 50 150 100", "200 35 320 115", "400 35 450 115"},
    {"center_both", 0, "Ktro:Center_Both", "106 231 206 281", "256 301 376 381", "456 481 506 561"},
    {"center_vertical", 0, "Ktro:Center_Vertically", "50 231 150 281", "200 301 320 381",
     "400 481 450 561"},
    {"distribute_h", 0, "Ktro:Distribute_Horizontally", "50 50 150 100", "202 120 322 200",
     "400 300 450 380"},
    {"distribute_v", 0, "Ktro:Distribute_Vertically", "50 50 150 100", "200 168 320 248",
     "400 300 450 380"},
    {"size_both", 0, "Ktro:Size_Both", "50 50 150 100", "200 150 300 200", "400 330 500 380"},
    {"size_height", 0, "Ktro:Size_Height", "50 50 150 100", "200 150 320 200", "400 330 450 380"},
    // Turned by 90 degrees the user's left is the PDF bottom, the user's
    // top the PDF left.
    {"r90_left", 90, "Ktro:ALign_Left", "50 50 150 100", "200 50 320 130", "400 50 450 130"},
    {"r90_top", 90, "Ktro:ALign_Top", "50 50 150 100", "50 120 170 200", "50 300 100 380"},
    {"r90_right", 90, "Ktro:ALign_Right", "50 50 150 100", "200 20 320 100", "400 20 450 100"},
    {"r90_bottom", 90, "Ktro:ALign_Bottom", "50 50 150 100", "30 120 150 200", "100 300 150 380"},
    {"r90_vertical", 90, "Ktro:ALign_Vertical", "50 50 150 100", "200 35 320 115",
     "400 35 450 115"},
    {"r90_center_both", 90, "Ktro:Center_Both", "106 231 206 281", "256 301 376 381",
     "456 481 506 561"},
    {"r90_distribute_h", 90, "Ktro:Distribute_Horizontally", "50 50 150 100", "200 167 320 247",
     "400 300 450 380"},
    {"r90_distribute_v", 90, "Ktro:Distribute_Vertically", "50 50 150 100", "202 120 322 200",
     "400 300 450 380"},
    {"r90_size_width", 90, "Ktro:Size_Width", "50 50 150 100", "200 120 320 170",
     "400 300 450 350"},
    {"r90_size_height", 90, "Ktro:Size_Height", "50 50 150 100", "200 120 300 200",
     "400 300 500 380"},
};

// Distributing puts B's centre halfway between those of A and C: (100 + 425) / 2 = 262.5, less
// half its width gives 202.5, and upwards the same sum gives 167.5. Whole points are expected,
// with the half falling towards the user's left or top: 202 across, 168 up the unrotated page, but
// 167 when turned. Sizing gives B and C the 100 by 50 of A and keeps the user's top left corner,
// so B becomes 200 150 300 200.
TEST(ArrangeCommands, SavedRectsFollowTheSelectionOperations)
{
    // One plughost run per rotation: each case opens the file afresh,
    // arranges, saves under its own name and closes.
    for (int rotate : {0, 90}) {
        const std::string in = TwoPages("cmd_arrange_r" + std::to_string(rotate) + ".pdf", rotate);
        std::string script;
        for (const ArrangeCase& c : kArrange) {
            if (c.rotate != rotate)
                continue;
            // Removes the result of an earlier run, so that a command or save that did nothing
            // cannot pass on an old file.
            std::remove(Out(c.name).c_str());
            script += "open " + in + "\n" + kThreeSelected + "menu " + c.item + "\nsave " +
                      Out(c.name) + "\nclose\n";
        }
        const PlughostResult r = RunScript(script);
        for (const Json& e : r.Of("menu-run"))
            EXPECT_TRUE(e["enabled"].boolean) << e["name"].Str();
    }
    for (const ArrangeCase& c : kArrange) {
        const auto rects = Rects(Out(c.name), 0);
        // Stops here if a Block is missing, because at() below would throw.
        ASSERT_EQ(rects.size(), 3u) << c.name;
        EXPECT_EQ(rects.at("Block_0"), c.a) << c.name;
        EXPECT_EQ(rects.at("Block_1"), c.b) << c.name;
        EXPECT_EQ(rects.at("Block_2"), c.c) << c.name;
    }
}

// Aligning is off with one Block selected while centring is on; with two, distributing is off and
// sizing is on. The disabled items are run anyway, since plughost reports their state too, and the
// saved file shows that they had no effect.
TEST(ArrangeCommands, EnableRulesFollowTheSelectionSize)
{
    const std::string in = TwoPages("cmd_enable.pdf");
    const std::string out = Out("enable_two");
    std::remove(out.c_str());
    const PlughostResult r = RunScript("open " + in +
                                       "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
                                       "drag 50 50 150 100\n"
                                       "drag 200 120 320 200\n"
                                       "click 100 75\n"
                                       "menu Ktro:ALign_Left\n"          // one selected
                                       "menu Ktro:Center_Horizontally\n" // one is enough
                                       "click 260 160 shift\n"
                                       "menu Ktro:Distribute_Vertically\n"  // two: not enough
                                       "menu Ktro:Size_Width\n"
                                       "save " + out + "\n");
    std::vector<std::string> runs;
    for (const Json& e : r.Of("menu-run"))
        runs.push_back(e["name"].Str() + "=" + (e["enabled"].boolean ? "on" : "off"));
    EXPECT_EQ(runs, (std::vector<std::string>{"Ktro:ALign_Left=off", "Ktro:Center_Horizontally=on",
                                              "Ktro:Distribute_Vertically=off",
                                              "Ktro:Size_Width=on"}));
    // Centred horizontally on the page alone, then B given A's width.
    const auto rects = Rects(out, 0);
    // A is 100 wide, so its left edge goes to (612 - 100) / 2 = 256, while its vertical range
    // stays 50 to 100. B then shrinks from 120 to 100 with its left edge kept at 200.
    EXPECT_EQ(rects.at("Block_0"), "256 50 356 100");
    EXPECT_EQ(rects.at("Block_1"), "200 120 300 200");
}

TEST(ArrangeCommands, EachCommandIsOneUndoStep)
{
    const std::string in = TwoPages("cmd_arrange_undo.pdf");
    const std::string out = Out("arrange_undo");
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kThreeSelected +
              "menu Ktro:ALign_Left\nmenu Ktro:Size_Both\n"
              "menu Ktro:Undo_Markup_Block\nsave " + out + "\n");
    // Undo takes back the sizing alone. B is still 120 wide at the left edge of A; without the
    // undo it would be 50 150 150 200, and had both steps gone it would start at 200 again.
    const auto rects = Rects(out, 0);
    EXPECT_EQ(rects.at("Block_1"), "50 120 170 200");
    EXPECT_EQ(rects.at("Block_2"), "50 300 100 380");
}

// ---- Clipboard ------------------------------------------------------------------

// The Hand tool first: a document opened after another one starts with the
// block tool off.
const char* const kTwoSelected =
    "tool Hand\n"
    "tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
    "drag 50 50 150 100\n"
    "drag 200 120 320 200\n"
    "menu Ktro:SelectAll_Markup_Block\n";

// Each paste looks for a free name: Block_0 is taken, so the copies become Block_0.1 and then
// Block_0.2. The second paste starts again from the copied name, not from the first paste's
// result. The rectangles are those of the originals, without an offset.
TEST(Clipboard, PasteOnTheSamePageMakesUniqueNamesAndFreshIds)
{
    const std::string in = TwoPages("cmd_paste_same.pdf");
    const std::string out = Out("paste_same");
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kTwoSelected +
              "menu Ktro:Copy_Markup_Block\nmenu Ktro:Paste_Markup_Block\n"
              "menu Ktro:Paste_Markup_Block\nsave " + out + "\n");
    const auto rects = Rects(out, 0);
    const std::map<std::string, std::string> expected = {
        {"Block_0", "50 50 150 100"},   {"Block_1", "200 120 320 200"},
        {"Block_0.1", "50 50 150 100"}, {"Block_1.1", "200 120 320 200"},
        {"Block_0.2", "50 50 150 100"}, {"Block_1.2", "200 120 320 200"}};
    EXPECT_EQ(rects, expected);
    std::map<int, int> seen;
    for (const auto& [name, id] : Ids(out, 0))
        EXPECT_EQ(++seen[id], 1) << "id " << id << " twice (" << name << ")";
    // qpdf's exit status is 0 only without errors and warnings, so this covers the whole file and
    // not just the Blocks.
    EXPECT_EQ(std::system(("qpdf --check '" + out + "' > /dev/null 2>&1").c_str()), 0);
}

// The names need no suffix here, because Block_0 and Block_1 are taken on the first page but free
// on the second.
TEST(Clipboard, PasteOnAnotherPageKeepsThePlaceRelativeToTheCropBox)
{
    const std::string in = TwoPages("cmd_paste_page.pdf");
    const std::string out = Out("paste_page");
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kTwoSelected +
              "menu Ktro:Copy_Markup_Block\npage 1\nmenu Ktro:Paste_Markup_Block\nsave " + out +
              "\n");
    // The crop box of page 2 starts 100 further right and its top is 92
    // lower: every Block moves by (100, -92).
    const std::map<std::string, std::string> expected = {{"Block_0", "150 -42 250 8"},
                                                         {"Block_1", "300 28 420 108"}};
    // Page arguments count from 0, so page 1 in the script and in Rects is the second page. For
    // Block_0, 50 + 100 = 150 and 50 - 92 = -42: the relative place is kept even where it falls
    // below the page edge.
    EXPECT_EQ(Rects(out, 1), expected);
    EXPECT_EQ(Rects(out, 0).size(), 2u);
}

// The clipboard has to outlive its document: the source is closed before the target is opened, so
// pasting cannot depend on anything the source still owned.
TEST(Clipboard, PasteIntoAnotherDocumentAfterTheSourceIsClosed)
{
    const std::string a = TwoPages("cmd_paste_src.pdf");
    const std::string b = TwoPages("cmd_paste_dst.pdf");
    const std::string out = Out("paste_doc");
    std::remove(out.c_str());
    RunScript("open " + a + "\n" + kTwoSelected + "menu Ktro:Cut_Markup_Block\nclose\nopen " + b +
              "\ntool Hand\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 300 400 400 450\n"
              "menu Ktro:Paste_Markup_Block\nsave " + out + "\n");
    // The target already has its own Block_0, so the pasted one becomes Block_0.1, while Block_1
    // is free and kept.
    const std::map<std::string, std::string> expected = {
        {"Block_0", "300 400 400 450"}, {"Block_0.1", "50 50 150 100"}, {"Block_1", "200 120 320 200"}};
    EXPECT_EQ(Rects(out, 0), expected);
    const auto ids = Ids(out, 0);
    // The Block drawn in the target has id 0, and the pasted ones are numbered on from there.
    EXPECT_EQ(ids.at("Block_0"), 0);
    EXPECT_EQ(ids.at("Block_0.1"), 1);
    EXPECT_EQ(ids.at("Block_1"), 2);
}

TEST(Clipboard, PasteIsOneUndoStepAndCutIsUndoneExactly)
{
    const std::string in = TwoPages("cmd_undo.pdf");
    struct Case {
        const char* name;
        std::string script;
        std::map<std::string, std::string> expected;
    };
    const std::map<std::string, std::string> original = {{"Block_0", "50 50 150 100"},
                                                         {"Block_1", "200 120 320 200"}};
    // The last case needs both undo steps: the first removes the pasted Blocks, the second brings
    // back the cut ones. Each case that pastes also copies or cuts first, so what an earlier case
    // left on the clipboard does not matter.
    const Case cases[] = {
        {"paste_undo",
         "menu Ktro:Copy_Markup_Block\nmenu Ktro:Paste_Markup_Block\nmenu Ktro:Undo_Markup_Block\n",
         original},
        {"cut", "menu Ktro:Cut_Markup_Block\n", {}},
        {"cut_undo", "menu Ktro:Cut_Markup_Block\nmenu Ktro:Undo_Markup_Block\n", original},
        {"cut_paste_undo_undo",
         "menu Ktro:Cut_Markup_Block\nmenu Ktro:Paste_Markup_Block\n"
         "menu Ktro:Undo_Markup_Block\nmenu Ktro:Undo_Markup_Block\n",
         original},
    };
    std::string script;
    for (const Case& c : cases) {
        std::remove(Out(c.name).c_str());
        script += "open " + in + "\n" + kTwoSelected + c.script + "save " + Out(c.name) + "\nclose\n";
    }
    RunScript(script);
    for (const Case& c : cases)
        EXPECT_EQ(Rects(Out(c.name), 0), c.expected) << c.name;
    // Undoing a cut brings back the Blocks' dictionaries as they were.
    const auto before = QpdfObjects(Out("paste_undo")).Blocks(0);
    const auto after = QpdfObjects(Out("cut_undo")).Blocks(0);
    for (const auto& [name, block] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        // Compares which keys are present, not their values. Together with the equal counts below
        // this shows that both dictionaries have the same keys; /LastModified is exempt from the
        // lookup but still counts in the total.
        for (const auto& [key, value] : block.dict.members) {
            if (key == "/LastModified")
                continue;
            EXPECT_TRUE(after.at(name).dict.Has(key)) << name << " " << key;
        }
        EXPECT_EQ(block.dict.members.size(), after.at(name).dict.members.size()) << name;
    }
}

// The clipboard is empty at the start of the run, which the first Paste shows by being off. The
// later Paste is on although nothing is selected and the page holds no Blocks, so it follows the
// clipboard and not the selection.
TEST(Clipboard, CopyNeedsASelectionAndPasteOnlyTheClipboard)
{
    const std::string in = TwoPages("cmd_empty.pdf");
    const PlughostResult r = RunScript("open " + in + "\n" + kTwoSelected +
                                       "menu Ktro:DeselectAll_Markup_Block\n"
                                       "menu Ktro:Copy_Markup_Block\n"   // nothing selected
                                       "menu Ktro:Paste_Markup_Block\n"  // nothing copied
                                       "menu Ktro:SelectAll_Markup_Block\n"
                                       "menu Ktro:Copy_Markup_Block\n"
                                       "menu Ktro:DeselectAll_Markup_Block\n"
                                       "page 1\n"
                                       "menu Ktro:Paste_Markup_Block\n");  // page without Blocks
    std::vector<std::string> runs;
    // Keeps Copy and Paste only; substr(5, 4) skips "Ktro:" and takes four letters, so a disabled
    // Copy becomes "Copy-" and an enabled Paste "Past+".
    for (const Json& e : r.Of("menu-run"))
        if (e["name"].Str() == "Ktro:Paste_Markup_Block" || e["name"].Str() == "Ktro:Copy_Markup_Block")
            runs.push_back(e["name"].Str().substr(5, 4) + (e["enabled"].boolean ? "+" : "-"));
    EXPECT_EQ(runs, (std::vector<std::string>{"Copy-", "Past-", "Copy+", "Past+"}));
}

// The permission word -3904 is 0xFFFFF0C0, where the bits of value 8 (modify) and 32 (annotate)
// are clear. The Paste item is still enabled, so the refusal has to come from the command itself,
// which raises an alert and leaves the document unmodified.
TEST(Clipboard, PasteIntoADocumentWithoutEditRightsChangesNothing)
{
    const std::string a = TwoPages("cmd_rights_src.pdf");
    // No permission bits granted: no modifying, no annotations.
    const std::string locked =
        svctest::WritePages("cmd_rights_dst.pdf", {"/MediaBox [0 0 612 792]"}, "", true, -3904);
    const std::string out = Out("rights");
    std::remove(out.c_str());
    const PlughostResult r =
        RunScript("open " + a + "\n" + kTwoSelected + "menu Ktro:Copy_Markup_Block\nopen " + locked +
                  "\ntool Hand\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\nmenu Ktro:Paste_Markup_Block\ndump documents\nsave " +
                  out + "\n");
    bool pasteRan = false;
    for (const Json& e : r.Of("menu-run"))
        if (e["name"].Str() == "Ktro:Paste_Markup_Block")
            pasteRan = e["enabled"].boolean;
    EXPECT_TRUE(pasteRan);
    bool refused = false;
    for (const Json& e : r.Of("alert"))
        refused |= e["text"].Str() == "The permissions of this document do not allow changing Blocks";
    EXPECT_TRUE(refused) << r.stdoutText;
    // The source is still open too, so the path picks out the locked document; events without the
    // modified field are passed over.
    for (const Json& e : r.Of("document"))
        if (e["path"].Str() == locked && e.Has("modified")) {
            EXPECT_FALSE(e["modified"].boolean);
        }
    EXPECT_TRUE(Rects(out, 0).empty());
}

}  // namespace

// ---- Right-click menu -----------------------------------------------------------

namespace {

// Items of one pop-up: name -> title, and the names that carry a check mark.
struct Popup {
    std::map<std::string, std::string> titles;
    std::vector<std::string> marked;
};

// Returns one entry per right click, in the order of the script, so popups[1] belongs to the
// second rclick.
std::vector<Popup> Popups(const PlughostResult& r)
{
    std::vector<Popup> out;
    for (const Json& e : r.Of("popup")) {
        Popup p;
        for (const Json& item : e["items"].items) {
            const std::string name = item["name"].Str();
            // Keeps the Block list and the lock items. Both spellings are needed, since
            // Right_Click_Unlock contains "lock" but not "Lock". Names ending in _Block contain
            // "lock" as well, so titles can hold further items and is best searched by name.
            if (name.find("Right_Click_BLOCK_") == std::string::npos &&
                name.find("Lock") == std::string::npos && name.find("lock") == std::string::npos)
                continue;
            p.titles[name] = item["title"].Str();
            if (item["marked"].boolean)
                p.marked.push_back(name);
        }
        out.push_back(p);
    }
    return out;
}

// Three Blocks stacked over (200, 180); each drag starts outside the others.
const char* const kThreeStacked =
    "tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
    "drag 50 50 250 250\n"
    "drag 300 300 100 100\n"
    "drag 350 50 150 200\n"
    "click 500 500\n";

}  // namespace

// The drags give Block_0 50 to 250 both ways, Block_1 100 to 300 both ways and Block_2 150 to 350
// by 50 to 200, so (200, 180) lies in all three. The click at (500, 500) hits none and clears the
// selection. Choosing a name from the list selects that Block, so the first Lock applies to
// Block_1 only.
TEST(RightClickMenu, ListsTheStackedBlocksAndChoosesOne)
{
    const std::string in = TwoPages("cmd_rclick.pdf");
    const std::string out = Out("rclick");
    std::remove(out.c_str());
    const PlughostResult r = RunScript("open " + in + "\n" + kThreeStacked +
                                       "rclick 200 180\n"
                                       "menu Ktro:Right_Click_BLOCK_1\n"
                                       "rclick 200 180\n"
                                       "menu Ktro:Right_Click_Lock\n"
                                       "menu Ktro:SelectAll_Markup_Block\n"
                                       "rclick 200 180\n"
                                       "menu Ktro:Right_Click_Reverse_Lock\n"
                                       "rclick 200 180\n"
                                       "save " + out + "\n");
    const auto popups = Popups(r);
    ASSERT_EQ(popups.size(), 4u);
    const std::map<std::string, std::string> listed = {
        {"Ktro:Right_Click_BLOCK_0", "Block_0"}, {"Ktro:Right_Click_BLOCK_1", "Block_1"},
        {"Ktro:Right_Click_BLOCK_2", "Block_2"}};
    // A missing item compares as an empty title, so the failure names the item instead of at()
    // throwing.
    for (const Popup& p : popups)
        for (const auto& [name, title] : listed)
            EXPECT_EQ(p.titles.count(name) ? p.titles.at(name) : "", title) << name;
    // One Block selected: "Lock"/"Unlock", the chosen Block checked, the
    // matching lock state checked.
    EXPECT_EQ(popups[1].titles.at("Ktro:Right_Click_Lock"), "Lock");
    EXPECT_EQ(popups[1].titles.at("Ktro:Right_Click_Unlock"), "Unlock");
    // Marks come in menu order: the chosen Block, then Unlock, as nothing is locked before this
    // pop-up.
    EXPECT_EQ(popups[1].marked,
              (std::vector<std::string>{"Ktro:Right_Click_BLOCK_1", "Ktro:Right_Click_Unlock"}));
    EXPECT_FALSE(popups[1].titles.count("Ktro:Right_Click_Reverse_Lock"));
    // Three selected, one locked: "Lock All"/"Unlock All" and "Reverse Lock".
    EXPECT_EQ(popups[2].titles.at("Ktro:Right_Click_Lock"), "Lock All");
    EXPECT_EQ(popups[2].titles.at("Ktro:Right_Click_Unlock"), "Unlock All");
    EXPECT_EQ(popups[2].titles.at("Ktro:Right_Click_Reverse_Lock"), "Reverse Lock");
    // Reversed: two locked, one unlocked, still mixed.
    EXPECT_TRUE(popups[3].titles.count("Ktro:Right_Click_Reverse_Lock"));

    // Block_1 was the only locked one before the reversal, so each flag is now the opposite. The
    // fourth right click only opens the menu and changes nothing.
    std::map<std::string, bool> locked;
    for (const auto& [name, block] : QpdfObjects(out).Blocks(0))
        locked[name] = block.dict["/Locked"].boolean;
    EXPECT_EQ(locked, (std::map<std::string, bool>{
                          {"Block_0", true}, {"Block_1", false}, {"Block_2", true}}));
}

// The second run starts from the file the first one saved, so the lock state its first pop-up
// shows must have come from the Blocks' saved /Locked entries.
TEST(RightClickMenu, UnlockIsSavedAndAUniformSelectionDropsReverseLock)
{
    const std::string in = TwoPages("cmd_unlock.pdf");
    const std::string locked = Out("unlock_step1");
    const std::string out = Out("unlock_step2");
    std::remove(locked.c_str());
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kThreeStacked +
              "menu Ktro:SelectAll_Markup_Block\nrclick 200 180\nmenu Ktro:Right_Click_Lock\n"
              "save " + locked + "\n");
    for (const auto& [name, block] : QpdfObjects(locked).Blocks(0))
        EXPECT_TRUE(block.dict["/Locked"].boolean) << name;
    // After the unlock, (500, 500) clears the selection and (60, 60) lies only in Block_0, as the
    // others begin at 100 and 150 across. Locking it alone gives the mixed selection of the third
    // pop-up; the last unlock covers all three again.
    const PlughostResult r = RunScript("open " + locked +
                                       "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\nmenu Ktro:SelectAll_Markup_Block\n"
                                       "rclick 200 180\nmenu Ktro:Right_Click_Unlock\n"
                                       "rclick 200 180\n"
                                       "click 500 500\nclick 60 60\n"
                                       "menu Ktro:Right_Click_Lock\n"
                                       "menu Ktro:SelectAll_Markup_Block\n"
                                       "rclick 200 180\nmenu Ktro:Right_Click_Unlock\n"
                                       "rclick 200 180\n"
                                       "save " + out + "\n");
    const auto popups = Popups(r);
    ASSERT_EQ(popups.size(), 4u);
    const auto marked = [](const Popup& p, const char* name) {
        return std::find(p.marked.begin(), p.marked.end(), name) != p.marked.end();
    };
    EXPECT_FALSE(popups[0].titles.count("Ktro:Right_Click_Reverse_Lock"));  // all locked
    EXPECT_TRUE(marked(popups[0], "Ktro:Right_Click_Lock"));
    EXPECT_FALSE(popups[1].titles.count("Ktro:Right_Click_Reverse_Lock"));  // all unlocked
    EXPECT_TRUE(marked(popups[1], "Ktro:Right_Click_Unlock"));
    EXPECT_TRUE(popups[2].titles.count("Ktro:Right_Click_Reverse_Lock"));   // mixed
    EXPECT_FALSE(popups[3].titles.count("Ktro:Right_Click_Reverse_Lock"));  // uniform again
    for (const auto& [name, block] : QpdfObjects(out).Blocks(0))
        EXPECT_FALSE(block.dict["/Locked"].boolean) << name;
}

// ---- A Block from a clicked graphic object ---------------------------------------

TEST(BlockFromClickedObject, TakesTheRectangleOfPathsImagesAndForms)
{
    // The references in the bodies are fixed text: content 4, image 5, font 6 and form 7. They
    // hold only while the Add calls below keep their order.
    svctest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /XObject << /Im1 5 0 R /Fm1 7 0 R >> /Font << /F1 6 0 R >> >> >>");
    b.AddStream("",
                // A stroked rectangle, 2 points wide.
                "q 0 0 1 RG 2 w 100 600 150 80 re S Q\n"
                // A frame of four separate lines.
                "q 1 0 0 RG 300 600 m 450 600 l S 450 600 m 450 700 l S "
                "450 700 m 300 700 l S 300 700 m 300 600 l S Q\n"
                // An image 120 by 90 points.
                "q 120 0 0 90 100 300 cm /Im1 Do Q\n"
                "BT /F1 24 Tf 300 350 Td (Hello) Tj ET\n"
                // A white box (passed over), a clipping path (never counts).
                "q 1 1 1 rg 1 1 1 RG 50 50 500 150 re B Q\n"
                "q 400 450 100 60 re W n Q\n"
                // A form XObject holding a filled rectangle.
                "q /Fm1 Do Q\n"
                // A rectangle inside a Block's own marked content.
                "/Ktro.block BMC 0 0 1 rg 400 230 50 40 re f EMC\n");
    // The length 12 is given because the data contains zero bytes: 2 by 2 pixels of three bytes
    // each.
    b.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8",
                std::string("\xff\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00", 12));
    b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 1 0 rg 60 700 30 40 re f");
    const std::string in = b.Write("cmd_objects.pdf", 1);
    const std::string out = Out("objects");
    std::remove(out.c_str());
    // A press and release at one point is a click on the page.
    RunScript("open " + in +
              "\nmenu Ktro:MarkUp_CONTROLCLICK\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
              "drag 175 640 175 640\n"   // edge of the stroked rectangle
              "drag 375 600 375 600\n"   // on the bottom line of the frame
              "drag 160 345 160 345\n"   // the image
              "drag 320 360 320 360\n"   // the text: not a graphic object
              "drag 300 100 300 100\n"   // white box: a drawn rectangle of no size
              "drag 450 480 450 480\n"   // clipping path only
              "drag 75 720 75 720\n"     // inside the form
              "drag 425 250 425 250\n"   // inside the Block's marked content
              "save " + out + "\n");
    // Eight clicks give four Blocks, numbered without gaps because a click that makes no Block
    // uses up no name. The stroked rectangle is 100 600 250 680 and grows by half its line width
    // of 2 on each side, to 99 599 251 681. The click on one line of the frame yields the extent
    // of all four joined lines. The image reaches 100 + 120 by 300 + 90, and the form's rectangle
    // 60 + 30 by 700 + 40.
    const std::map<std::string, std::string> expected = {
        {"Block_0", "99 599 251 681"}, {"Block_1", "300 599 451 700"},
        {"Block_2", "100 300 220 390"}, {"Block_3", "60 700 90 740"}};
    EXPECT_EQ(Rects(out, 0), expected);
}

// The script leaves out the MarkUp_CONTROLCLICK command used above, so clicking on objects stays
// off, as it is at the start. The point (175, 640) lies inside the filled rectangle 100 600 250
// 680, so the empty result cannot come from missing the object.
TEST(BlockFromClickedObject, DoesNothingWithClickingOnObjectsOff)
{
    svctest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream("", "0 0 1 rg 100 600 150 80 re f");
    const std::string in = b.Write("cmd_objects_off.pdf", 1);
    const std::string out = Out("objects_off");
    std::remove(out.c_str());
    RunScript("open " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 175 640 175 640\nsave " + out + "\n");
    EXPECT_TRUE(Rects(out, 0).empty());
}
