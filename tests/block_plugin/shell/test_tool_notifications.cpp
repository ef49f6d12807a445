// The notifications as the block tool sees them: pages shown and zoomed,
// documents in front, saves that rebuild the Blocks, and the modified state.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "plughost_runner.h"
#include "service_test_util.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

std::string Fixture(const std::string& name, const std::vector<std::string>& pages)
{
    return svctest::WritePages("toolnotif_" + name + ".pdf", pages);
}

std::string OutPath(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/toolnotif_" + name + "_out.pdf";
}

// The modified flag of the front document at each "dump documents".
std::vector<bool> Modified(const PlughostResult& r)
{
    std::vector<bool> out;
    for (const Json& d : r.Of("document"))
        if (d["front"].boolean && d.Has("modified") && !d.Has("change"))
            out.push_back(d["modified"].boolean);
    return out;
}

TEST(BlockToolNotifications, BlocksOfEachPageGoToThatPage)
{
    const std::string in = Fixture("pages", {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 400 500] /Rotate 90"});
    const std::string out = OutPath("pages");
    std::remove(out.c_str());
    RunScript("open " + in +
              "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 50 50 150 120\npage 1\ndrag 60 70 160 170\n"
              "drag 200 200 260 300\npage 0\nclick 100 80\nkey right\nsave " + out + "\n");
    QpdfObjects saved(out);
    const auto first = saved.Blocks(0);
    const auto second = saved.Blocks(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NEAR(first.begin()->second.rect[0], 51, 0.01);
    // Ids and names are counted per page.
    EXPECT_EQ(second.count("Block_0"), 1u);
    EXPECT_EQ(second.count("Block_1"), 1u);
}

TEST(BlockToolNotifications, ZoomAndReadingLeaveTheDocumentUnmodified)
{
    const std::string in = Fixture("zoom", {"/MediaBox [0 0 612 792]"});
    const std::string out = OutPath("zoom");
    std::remove(out.c_str());
    RunScript("open " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 50 50 150 120\nsave " + out + "\n");
    const PlughostResult r = RunScript("open " + out +
                                       "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndump documents\nzoom 2\ndump documents\n"
                                       "click 100 80\ndump documents\nkey right\ndump documents\n");
    EXPECT_EQ(Modified(r), (std::vector<bool>{false, false, false, true}));
}

TEST(BlockToolNotifications, ZoomedViewKeepsBlocksOnTheirPlace)
{
    const std::string in = Fixture("zoom2", {"/MediaBox [0 0 612 792]"});
    const std::string out = OutPath("zoom2");
    std::remove(out.c_str());
    RunScript("open " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 50 50 150 120\nzoom 2\ndrag 300 300 400 350\n"
              "click 100 80\nkey up\nsave " + out + "\n");
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 2u);
    // At zoom 2 one device step is half a point.
    const auto& b0 = blocks.at("Block_0").rect;
    EXPECT_NEAR(b0[0], 50, 0.01);
    EXPECT_NEAR(b0[1], 50.5, 0.01);
    const auto& b1 = blocks.at("Block_1").rect;
    EXPECT_NEAR(b1[0], 300, 0.01);
    EXPECT_NEAR(b1[3], 350, 0.01);
}

TEST(BlockToolNotifications, SavesInPlaceTwiceAndAcrossDocuments)
{
    const std::string a = Fixture("docA", {"/MediaBox [0 0 612 792]"});
    const std::string b = Fixture("docB", {"/MediaBox [0 0 612 792]"});
    const std::string outA = OutPath("docA");
    const std::string outB = OutPath("docB");
    std::remove(outA.c_str());
    std::remove(outB.c_str());
    RunScript("open " + a + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 50 50 150 120\nsave " + outA +
              "\nopen " + b + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 300 300 400 400\nfront 0\n"
              "click 100 80\nkey left\nsave\nfront 1\nsave " + outB + "\n");
    const auto blocksA = QpdfObjects(outA).Blocks(0);
    const auto blocksB = QpdfObjects(outB).Blocks(0);
    ASSERT_EQ(blocksA.size(), 1u);
    ASSERT_EQ(blocksB.size(), 1u);
    EXPECT_NEAR(blocksA.begin()->second.rect[0], 49, 0.01);
    EXPECT_NEAR(blocksB.begin()->second.rect[0], 300, 0.01);
}

}  // namespace
