// The block tool driven through plughost: Blocks drawn, selected, moved,
// resized, duplicated and deleted with the mouse and keys, checked in the
// saved files through qpdf's JSON output; page rotation and crop boxes; the
// drawing of frames, handles and name banners.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plughost_runner.h"
#include "service_test_util.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

std::string Fixture(const std::string& name, const std::vector<std::string>& pages)
{
    return svctest::WritePages("tool_" + name + ".pdf", pages);
}

std::string OutPath(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/tool_" + name + "_out.pdf";
}

const char* const kPlainPage =
    "/MediaBox [0 0 612 792]";

void ExpectRect(const std::vector<double>& actual, std::array<double, 4> expected, double tol,
                const std::string& what)
{
    ASSERT_EQ(actual.size(), 4u) << what;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tol) << what << " edge " << i;
}

const char* const kThree =
    "tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
    "drag 50 50 150 120\n"
    "drag 200 50 300 150\n"
    "drag 50 300 250 400\n";

TEST(BlockTool, ThreeRectanglesAreSavedAndReadAgain)
{
    const std::string in = Fixture("three", {kPlainPage});
    const std::string out = OutPath("three");
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kThree + "save " + out + "\n");

    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 3u);
    const std::array<double, 4> rects[] = {{50, 50, 150, 120}, {200, 50, 300, 150}, {50, 300, 250, 400}};
    int i = 0;
    for (const auto& [name, b] : blocks) {
        EXPECT_EQ(b.dict["/Type"].Str(), "/Block") << name;
        EXPECT_EQ(b.dict["/Name"].Str(), "/" + name);
        ExpectRect(b.rect, rects[i++], 0.01, name);
    }

    // Reopened, the host lists the same Blocks from the page.
    const PlughostResult r = RunScript("open " + out + "\ndump blocks\n");
    const std::vector<Json> listed = r.Of("block");
    ASSERT_EQ(listed.size(), 3u);
    i = 0;
    for (const auto& [name, b] : blocks) {
        EXPECT_EQ(listed[i]["name"].Str(), name);
        std::vector<double> rect;
        for (const Json& n : listed[i]["rect"].items)
            rect.push_back(n.number);
        ExpectRect(rect, rects[i], 0.01, name);
        ++i;
    }
}

TEST(BlockTool, TooSmallRectanglesMakeNoBlock)
{
    const std::string in = Fixture("small", {kPlainPage});
    const std::string out = OutPath("small");
    std::remove(out.c_str());
    RunScript("open " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n"
              "drag 50 50 52 150\n"     // 2 wide
              "drag 100 100 200 102\n"  // 2 high
              "click 300 300\n"         // no drag at all
              "drag 300 300 340 340\n"
              "save " + out + "\n");
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    ExpectRect(blocks.begin()->second.rect, {300, 300, 340, 340}, 0.01, "the one Block");
}

// Each edit after the three Blocks, then the Rect of every Block saved.
struct EditCase {
    const char* name;
    const char* script;  // after the three Blocks are drawn
    std::map<std::string, std::array<double, 4>> expected;
};

class BlockToolEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(BlockToolEdits, ChangeTheSavedDictionaries)
{
    const EditCase& c = GetParam();
    const std::string in = Fixture(std::string("edit_") + c.name, {kPlainPage});
    const std::string out = OutPath(std::string("edit_") + c.name);
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kThree + c.script + "save " + out + "\n");
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), c.expected.size());
    for (const auto& [name, rect] : c.expected) {
        auto it = blocks.find(name);
        ASSERT_NE(it, blocks.end()) << name;
        ExpectRect(it->second.rect, rect, 0.01, name);
    }
}

const std::map<std::string, std::array<double, 4>> kUnchanged = {
    {"Block_0", {50, 50, 150, 120}}, {"Block_1", {200, 50, 300, 150}}, {"Block_2", {50, 300, 250, 400}}};

std::map<std::string, std::array<double, 4>> With(const std::string& name, std::array<double, 4> rect)
{
    auto m = kUnchanged;
    m[name] = rect;
    return m;
}

std::map<std::string, std::array<double, 4>> Without(const std::string& name)
{
    auto m = kUnchanged;
    m.erase(name);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, BlockToolEdits,
    ::testing::Values(
        EditCase{"arrows", "click 100 80\nkey right\nkey right\nkey up\n",
                 With("Block_0", {52, 51, 152, 121})},
        EditCase{"shift_arrows", "click 100 80\nkey left shift\nkey down shift\n",
                 With("Block_0", {49, 49, 149, 119})},
        EditCase{"move_by_drag", "drag 100 80 130 60\n", With("Block_0", {80, 30, 180, 100})},
        // The bottom-right handle of Block_0 lies at its corner (150, 50).
        EditCase{"resize_corner", "click 100 80\ndrag 148 52 178 32\n",
                 With("Block_0", {50, 30, 180, 120})},
        // The right-edge handle lies in the middle of the right side.
        EditCase{"resize_edge", "click 100 80\ndrag 148 85 200 85\n",
                 With("Block_0", {50, 50, 202, 120})},
        EditCase{"resize_too_small", "click 100 80\ndrag 148 52 49 52\n", kUnchanged},
        EditCase{"duplicate", "drag 100 80 400 80 option\n",
                 [] {
                     auto m = kUnchanged;
                     m["Block_0.1"] = {350, 50, 450, 120};
                     return m;
                 }()},
        EditCase{"option_click_changes_nothing", "key space\nclick 100 80 option\nkey backspace\n", kUnchanged},
        EditCase{"delete", "click 250 100\nkey backspace\n", Without("Block_1")},
        EditCase{"space_clears_selection", "click 250 100\nkey space\nkey backspace\n", kUnchanged},
        EditCase{"shift_adds_to_selection", "click 100 80\nclick 250 100 shift\nkey down\n",
                 [] {
                     auto m = With("Block_0", {50, 49, 150, 119});
                     m["Block_1"] = {200, 49, 300, 149};
                     return m;
                 }()},
        EditCase{"group_move", "click 100 80\nclick 250 100 shift\ndrag 100 80 100 70\n",
                 [] {
                     auto m = With("Block_0", {50, 40, 150, 110});
                     m["Block_1"] = {200, 40, 300, 140};
                     return m;
                 }()}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Rotated pages and a crop box away from the origin: the Block lands on the
// page-space rectangle spanned by the two points of the drag.
struct PageCase {
    const char* name;
    const char* entries;
};

class BlockToolPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(BlockToolPages, DrawnBlockLandsOnTheDraggedRectangle)
{
    const PageCase& c = GetParam();
    const std::string in = Fixture(std::string("page_") + c.name, {c.entries});
    const std::string out = OutPath(std::string("page_") + c.name);
    std::remove(out.c_str());
    RunScript("open " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 120 200 220 260\nsave " + out + "\n");
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    ExpectRect(blocks.begin()->second.rect, {120, 200, 220, 260}, 1.0, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BlockToolPages,
    ::testing::Values(PageCase{"r0", "/MediaBox [0 0 612 792]"},
                      PageCase{"r90", "/MediaBox [0 0 612 792] /Rotate 90"},
                      PageCase{"r180", "/MediaBox [0 0 612 792] /Rotate 180"},
                      PageCase{"r270", "/MediaBox [0 0 612 792] /Rotate 270"},
                      PageCase{"crop", "/MediaBox [0 0 700 900] /CropBox [100 150 600 850]"},
                      PageCase{"crop_r90",
                               "/MediaBox [0 0 700 900] /CropBox [100 150 600 850] /Rotate 90"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(BlockTool, DrawingShowsFramesHandlesAndBanners)
{
    const std::string in = Fixture("draw", {kPlainPage});
    const std::string shot = std::string(KESTRO_BINARY_DIR) + "/tool_draw.png";
    std::remove(shot.c_str());
    const PlughostResult r =
        RunScript("open " + in + "\n" + kThree + "click 100 80\nscreenshot " + shot + "\ndump draw\n");
    std::vector<Json> outlines, fills, texts;
    for (const Json& d : r.Of("draw")) {
        if (d["op"].Str() == "outline")
            outlines.push_back(d);
        else if (d["op"].Str() == "fill")
            fills.push_back(d);
        else if (d["op"].Str() == "text")
            texts.push_back(d);
    }
    // The last redraw shows the three Blocks: one frame each, eight handles
    // for the selected one, a banner with each name (changed: " (*)").
    ASSERT_GE(outlines.size(), 3u);
    const auto last3 = std::vector<Json>(outlines.end() - 3, outlines.end());
    EXPECT_EQ(last3[0]["color"].items.at(1).number, 0);  // primary: magenta
    EXPECT_EQ(last3[1]["color"].items.at(0).number, 0.5);  // unselected: grey
    ASSERT_GE(texts.size(), 3u);
    const std::string names[] = {"Block_0 (*)", "Block_1 (*)", "Block_2 (*)"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(texts[texts.size() - 3 + i]["text"].Str(), names[i]);
    EXPECT_GE(fills.size(), 8u + 3u);
    FILE* f = std::fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {0};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[1], 'P');
}

TEST(BlockTool, CursorAfterSaveUsesTheRebuiltPage)
{
    // The save rebuilds the document's Blocks; the cursor procedure must
    // look the page up again instead of using the freed one.
    const std::string in = Fixture("cursor", {kPlainPage});
    const std::string out = OutPath("cursor");
    const PlughostResult r = RunScript("open " + in + "\n" + kThree +
                                       "click 100 80\nmove 100 80\nsave " + out +
                                       "\nmove 100 80\nmove 148 52\nmove 400 600\n");
    std::vector<int> ids;
    for (const Json& c : r.Of("cursor"))
        ids.push_back(c["id"].Int());
    ASSERT_GE(ids.size(), 3u);
    // After the save nothing is selected: the arrow cursor 1000 everywhere.
    EXPECT_EQ(ids[ids.size() - 1], 1000);
    EXPECT_EQ(ids[ids.size() - 2], 1000);
}

TEST(BlockTool, KeysWithoutSelectionAreNotUsed)
{
    const std::string in = Fixture("keys", {kPlainPage});
    const std::string out = OutPath("keys");
    std::remove(out.c_str());
    RunScript("open " + in + "\n" + kThree + "key space\nkey backspace\nkey right\nsave " + out + "\n");
    EXPECT_EQ(QpdfObjects(out).Blocks(0).size(), 3u);
}

TEST(BlockTool, CursorsFollowTheHandlesOfTheSelection)
{
    const std::string in = Fixture("cursors", {kPlainPage});
    // Block_0 is (50 50 150 120); its bottom-right handle covers (144..150,
    // 50..56), its right-edge handle the middle of the right side.
    const PlughostResult r = RunScript("open " + in + "\n" + kThree +
                                       "click 100 80\n"
                                       "move 148 52\nmove 148 85\nmove 52 118\nmove 100 118\n"
                                       "move 100 80\nmove 400 600\nmove 250 100\n");
    std::vector<int> ids;
    for (const Json& c : r.Of("cursor"))
        ids.push_back(c["id"].Int());
    ASSERT_GE(ids.size(), 7u);
    const std::vector<int> last(ids.end() - 7, ids.end());
    // bottom right, right edge, top left, top edge, inside, outside, and an
    // unselected Block (only selected Blocks count).
    EXPECT_EQ(last, (std::vector<int>{1204, 33, 1204, 35, 0, 1000, 1000}));
}

TEST(BlockTool, RightClickSelectsTheOneBlockOrShowsThePreviewMenu)
{
    const std::string in = Fixture("rclick", {kPlainPage});
    const std::string out = OutPath("rclick");
    std::remove(out.c_str());
    const PlughostResult r = RunScript("open " + in + "\n" + kThree +
                                       "rclick 500 700\nrclick 250 100\nkey backspace\nsave " +
                                       out + "\n");
    const std::vector<Json> popups = r.Of("popup");
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0]["name"].Str(), "Ktro:RightClickPreview");
    EXPECT_EQ(popups[1]["name"].Str(), "Ktro:RightClick");
    // The right-clicked Block became the selection and was deleted.
    const auto blocks = QpdfObjects(out).Blocks(0);
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.count("Block_1"), 0u);
}

TEST(BlockTool, TabStepsThePrimarySelection)
{
    const std::string in = Fixture("tab", {kPlainPage});
    const std::string out = OutPath("tab");
    std::remove(out.c_str());
    // Block_0 selected; Tab moves to Block_1, which the arrow key moves.
    RunScript("open " + in + "\n" + kThree + "click 100 80\nkey tab\nkey down\nsave " + out + "\n");
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 3u);
    ExpectRect(blocks.at("Block_0").rect, {50, 50, 150, 120}, 0.01, "Block_0");
    ExpectRect(blocks.at("Block_1").rect, {200, 49, 300, 149}, 0.01, "Block_1");
}

}  // namespace
