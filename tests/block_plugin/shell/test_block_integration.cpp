// The Block model, the block tool and the Edit commands working together in
// plughost: a Block drawn over page text takes the text's appearance, and
// the Edit menu's Undo, Redo, Delete and Select All act on the page's Blocks,
// checked in the saved files through qpdf's JSON output.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "plughost_runner.h"
#include "service_test_util.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

// Each test passes its own name, so no case overwrites another's output. The tests remove the file
// at this path before running the script, otherwise a result left from an earlier run could be
// read as if it had just been saved.
std::string OutPath(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/integ_" + name + "_out.pdf";
}

// One page showing "Hello" at (100, 400) in the given text state, with the
// font F1 of the given base font.
std::string TextFixture(const std::string& name, const std::string& ops, const std::string& baseFont)
{
    // Objects are numbered in the order they are added, and the references below are written out
    // by hand: 2 is the page tree, 3 the page, 4 the content stream, 5 the font. An object
    // inserted in between would shift the later numbers and break those references.
    svctest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.AddStream("", ops);
    b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>");
    return b.Write("integ_" + name + ".pdf", 1);
}

// A value of the saved dictionary as qpdf writes it: names and numbers as
// text, arrays as their items joined by spaces.
std::string Flat(const Json& v)
{
    switch (v.type) {
    case Json::kString: return v.text;
    case Json::kNumber: {
        char buf[32];
        // %g keeps six significant digits and drops trailing zeros, so 20.0 compares as "20" and a
        // stored 0.69999999 as "0.7".
        std::snprintf(buf, sizeof buf, "%g", v.number);
        return buf;
    }
    case Json::kArray: {
        std::string out;
        // Nested arrays recurse and keep their own brackets, so a colour becomes "[/DeviceCMYK
        // [0.7 0 0.1 1]]".
        for (const Json& item : v.items)
            out += (out.empty() ? "" : " ") + Flat(item);
        return "[" + out + "]";
    }
    case Json::kBool: return v.boolean ? "true" : "false";
    // Nulls and dictionaries come out empty, so an expectation of real text fails on them with a
    // plain mismatch.
    default: return "";
    }
}

// Puts the whole dictionary on one line for failure messages; a nested dictionary shows only its
// key.
std::string Dump(const Json& dict)
{
    std::string out;
    for (const auto& m : dict.members)
        out += m.first + "=" + Flat(m.second) + " ";
    return out;
}

// A drag that covers the text line at y 400 whether device y runs down or up.
const char* const kDragOverText = "drag 60 340 420 460\n";

TEST(BlockOverText, TakesFontColoursAndSpacingOfTheTextUnderIt)
{
    const std::string in = TextFixture(
        "text",
        "BT /F1 10 Tf 2 0 0 2 100 400 Tm 0.5 Tc 1.5 Tw 80 Tz 3 Ts 14 TL "
        "0.7 0 0.1 1 k 1 0 0 RG (Hello) Tj ET",
        "ABCDEF+Helvetica");
    const std::string out = OutPath("text");
    std::remove(out.c_str());
    // Font detection is switched on before the drag because the Block picks up the text state when
    // it is drawn. Without that menu line the same drag takes nothing, as the detect_off case
    // below shows.
    RunScript("open " + in + "\nmenu Ktro:MarkUp_DETECTFONT\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n" + kDragOverText +
              "save " + out + "\n");
    const auto blocks = QpdfObjects(out).Blocks(0);
    // Must be an ASSERT: begin() is dereferenced next, which is undefined on an empty result.
    ASSERT_EQ(blocks.size(), 1u);
    const Json& d = blocks.begin()->second.dict;
    const std::string all = Dump(d);
    // The subset tag is dropped; 10 points under a matrix scaled by 2 are
    // 20 points, the run's size counted once.
    EXPECT_EQ(Flat(d["/fontname"]), "u:Helvetica") << all;
    EXPECT_EQ(Flat(d["/fontsize"]), "20") << all;
    // The colour space follows the operator: k with four operands gives a CMYK fill, RG with three
    // gives an RGB stroke.
    EXPECT_EQ(Flat(d["/fillcolor"]), "[/DeviceCMYK [0.7 0 0.1 1]]") << all;
    EXPECT_EQ(Flat(d["/strokecolor"]), "[/DeviceRGB [1 0 0]]") << all;
    // Unlike the font size, the spacings and the rise are expected as the operators gave them, not
    // multiplied by the matrix scale of 2.
    EXPECT_EQ(Flat(d["/charspacing"]), "0.5") << all;
    EXPECT_EQ(Flat(d["/wordspacing"]), "1.5") << all;
    EXPECT_EQ(Flat(d["/horizscaling"]), "80") << all;
    EXPECT_EQ(Flat(d["/textrise"]), "3") << all;
}

TEST(BlockOverText, TakesNothingWithDetectFontsOffOrWithoutTextUnderIt)
{
    // The spacing, the blue fill and the effective size of 20 all differ from what a plain Block
    // gets, so any unwanted pickup shows.
    const std::string ops = "BT /F1 10 Tf 2 0 0 2 100 400 Tm 0.5 Tc 0 0 1 rg (Hello) Tj ET";
    const std::string in = TextFixture("off", ops, "Helvetica");
    struct Case {
        const char* name;
        std::string script;
    };
    // The first case drags over the text but never turns detection on. The second turns it on but
    // drags at y 600 to 700, which misses the line at 400 even if y is flipped on the 792-point
    // page (92 to 192).
    const Case cases[] = {
        {"detect_off", std::string("tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n") + kDragOverText},
        {"no_text_under", "menu Ktro:MarkUp_DETECTFONT\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 60 600 300 700\n"},
    };
    for (const Case& c : cases) {
        const std::string out = OutPath(c.name);
        std::remove(out.c_str());
        RunScript("open " + in + "\n" + c.script + "save " + out + "\n");
        const auto blocks = QpdfObjects(out).Blocks(0);
        ASSERT_EQ(blocks.size(), 1u) << c.name;
        const Json& d = blocks.begin()->second.dict;
        EXPECT_FALSE(d.Has("/charspacing")) << c.name << ": " << Dump(d);
        EXPECT_FALSE(d.Has("/fillcolor")) << c.name << ": " << Dump(d);
        // 12 is the size of a Block that took nothing; a pickup would give 10 x 2 = 20.
        EXPECT_EQ(Flat(d["/fontsize"]), "12") << c.name << ": " << Dump(d);
    }
}

std::set<std::string> Names(const std::string& path)
{
    std::set<std::string> names;
    for (const auto& entry : QpdfObjects(path).Blocks(0))
        names.insert(entry.first);
    return names;
}

// Menu runs of one item, in order, with their enabled state.
std::vector<bool> MenuRuns(const PlughostResult& r, const std::string& item)
{
    // Disabled attempts are kept as well, so the result has one entry for each time the script ran
    // the item.
    std::vector<bool> runs;
    for (const Json& e : r.Of("menu-run"))
        if (e["name"].Str() == item || e["item"].Str() == item)
            runs.push_back(e["enabled"].boolean);
    return runs;
}

// The rectangles do not overlap, so the second drag starts on empty page and "click 100 80" falls
// inside the first Block only.
const char* const kTwoBlocks =
    "tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
    "drag 50 50 150 120\n"
    "drag 200 50 300 150\n";

// The script runs after both Blocks are drawn and before the save command is appended, so a
// non-empty one must end in a newline. The saved set is the complete list of names expected on the
// page.
struct EditCase {
    // Used in the file names and as the gtest parameter name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::string script;
    std::set<std::string> saved;
};

class EditMenuCommands : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditMenuCommands, ActOnThePageBlocks)
{
    const EditCase& c = GetParam();
    const std::string in = svctest::WritePages(std::string("integ_edit_") + c.name + ".pdf",
                                               {"/MediaBox [0 0 612 792]"});
    const std::string out = OutPath(std::string("edit_") + c.name);
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kTwoBlocks + c.script + "save " + out + "\n");
    EXPECT_EQ(Names(out), c.saved);
}

// Undo takes back the newest step first, so one undo leaves Block_0. Deleting Block_0 does not
// rename Block_1. Deleting two selected Blocks is a single step: one undo brings both back.
INSTANTIATE_TEST_SUITE_P(
    Edit, EditMenuCommands,
    ::testing::Values(
        EditCase{"none", "", {"Block_0", "Block_1"}},
        EditCase{"undo", "menu Ktro:Undo_Markup_Block\n", {"Block_0"}},
        EditCase{"undo_twice", "menu Ktro:Undo_Markup_Block\nmenu Ktro:Undo_Markup_Block\n", {}},
        EditCase{"undo_redo", "menu Ktro:Undo_Markup_Block\nmenu Ktro:Redo_Markup_Block\n",
                 {"Block_0", "Block_1"}},
        EditCase{"delete_selected", "click 100 80\nmenu Ktro:Delete_Markup_Block\n", {"Block_1"}},
        EditCase{"delete_undone",
                 "click 100 80\nmenu Ktro:Delete_Markup_Block\nmenu Ktro:Undo_Markup_Block\n",
                 {"Block_0", "Block_1"}},
        EditCase{"select_all_delete",
                 "menu Ktro:SelectAll_Markup_Block\nmenu Ktro:Delete_Markup_Block\n", {}},
        EditCase{"select_all_delete_undo",
                 "menu Ktro:SelectAll_Markup_Block\nmenu Ktro:Delete_Markup_Block\n"
                 "menu Ktro:Undo_Markup_Block\n",
                 {"Block_0", "Block_1"}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(EditMenuEnable, UndoAndRedoFollowThePageStacks)
{
    const std::string in = svctest::WritePages("integ_enable.pdf", {"/MediaBox [0 0 612 792]"});
    // The order of the lines matters, since each menu line is checked against the stacks as the
    // lines before it left them.
    const PlughostResult r = RunScript("open " + in +
                                       "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
                                       "menu Ktro:Undo_Markup_Block\n"  // nothing to undo
                                       "menu Ktro:Redo_Markup_Block\n"  // nothing to redo
                                       "drag 50 50 150 120\n"
                                       "menu Ktro:Redo_Markup_Block\n"  // still nothing to redo
                                       "menu Ktro:Undo_Markup_Block\n"
                                       "menu Ktro:Redo_Markup_Block\n"
                                       "menu Ktro:Delete_Markup_Block\n");  // nothing selected
    EXPECT_EQ(MenuRuns(r, "Ktro:Undo_Markup_Block"), (std::vector<bool>{false, true}));
    // Drawing fills only the undo stack, so the second Redo is still disabled; the Undo just
    // before the third enables it.
    EXPECT_EQ(MenuRuns(r, "Ktro:Redo_Markup_Block"), (std::vector<bool>{false, false, true}));
    // The redone Block is back on the page but not selected, so Delete stays disabled.
    EXPECT_EQ(MenuRuns(r, "Ktro:Delete_Markup_Block"), (std::vector<bool>{false}));
}

}  // namespace
