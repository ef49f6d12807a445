// Nothing a file holds is lost through the plug-in: Blocks whose names clash
// or cannot be read all survive a save under unique names, values the
// reader cannot take are reported once and never written back as
// nonsense, and what the plug-in does not own in its private data is kept.
// Every case runs through plughost on a hand-made file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "blocks_test_util.h"
#include "plughost_runner.h"
#include "tool_test_util.h"

namespace {

std::string BlocksPage(const std::string& blocks, const std::string& privateExtra = "",
                       const std::string& dataExtra = "")
{
    return "/PieceInfo << /Kestro << " + dataExtra + " /Private << /Version 9 " + privateExtra + " /Blocks << " +
           blocks + " >> >> >> >>";
}

// Opens in, optionally draws a Block so that the page changes (a page that
// did not change is not written), saves as out, and reopens out.
PlughostResult OpenSaveReopen(const std::string& in, const std::string& out, bool draw)
{
    std::string script = "open " + in + "\n";
    if (draw)
        script += "tool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 400 400 500 500\n";
    script += "save " + out + "\nclose\nopen " + out + "\ndump blocks\n";
    return RunPlughost(script);
}

std::vector<Json> Alerts(const PlughostResult& r)
{
    return r.Alerts();
}

TEST(NothingLost, BlocksWithClashingOrUnreadableNamesAllSurvive)
{
    const std::string in = blocktest::WritePdf(
        "lost_names_in.pdf",
        {BlocksPage("/A << /Name 5 /ID 1 /Rect [10 10 100 100] >> /B << /Name 6 /ID 2 /Rect [10 200 100 300] >> "
                    "/C << /Name /Same /ID 3 /Rect [200 10 300 100] >> "
                    "/D << /Name /Same /ID 4 /Rect [200 200 300 300] >> "
                    "/E << /Name /Block_1 /ID 7 /Rect [300 300 310 310] >>")});
    const std::string out = blocktest::OutPath("lost_names_out.pdf");
    const PlughostResult r = OpenSaveReopen(in, out, true);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(blocktest::QpdfCheck(out));
    const auto saved = tooltest::QpdfObjects(out).Blocks(0);
    std::set<std::string> names;
    for (const auto& b : saved)
        names.insert(b.first);
    // A Block whose name is no name takes its id's default name; a later
    // Block whose name is taken gets a suffix.
    EXPECT_EQ(names, (std::set<std::string>{"Block_1", "Block_2", "Same", "Same.1", "Block_1.1", "Block_8"}));
    for (const auto& b : saved)
        EXPECT_EQ(b.second.dict["/Name"].Str(), "/" + b.first);
    EXPECT_EQ(r.Of("block").size(), 6u);
}

// Rectangles and numbers that cannot be read: one alert names the Blocks,
// the save writes values that read back without complaint.
TEST(NothingLost, UnreadableValuesAreReportedOnceAndNeverWrittenBack)
{
    const std::string huge = "1000000000000000000000000000000000000000.0";
    const std::string in = blocktest::WritePdf(
        "lost_values_in.pdf",
        {BlocksPage("/A << /Name /A /ID 1 /Rect [10 10 100] >> /B << /Name /B /ID 2 /Rect [1 2 3 4 5 6] >> "
                    "/C << /Name /C /ID 3 /Rect [" + huge + " -" + huge + " nan 1] >> "
                    "/D << /Name /D /ID 4 /Rect [200 200 300 300] /fontsize " + huge + " >> "
                    "/E << /Name /E /ID 5 /Rect [20 20 60 60] /fontsize 9 >>")});
    const std::string out = blocktest::OutPath("lost_values_out.pdf");
    const PlughostResult r = OpenSaveReopen(in, out, true);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const std::vector<Json> alerts = Alerts(r);
    ASSERT_EQ(alerts.size(), 1u) << r.stdoutText;  // at the first open only
    EXPECT_EQ(alerts[0]["line"].Int(), 1);
    EXPECT_EQ(alerts[0]["text"].Str(), "Cannot read property: A, B, C, D");

    EXPECT_TRUE(blocktest::QpdfCheck(out));
    const auto saved = tooltest::QpdfObjects(out).Blocks(0);
    ASSERT_EQ(saved.size(), 6u);
    for (const auto& b : saved) {
        ASSERT_EQ(b.second.rect.size(), 4u) << b.first;
        for (double v : b.second.rect)
            EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < 32768) << b.first;
    }
    EXPECT_EQ(saved.at("A").rect, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(saved.at("D").rect, (std::vector<double>{200, 200, 300, 300}));
    EXPECT_EQ(saved.at("D").dict["/fontsize"].number, 12);
    EXPECT_EQ(saved.at("E").dict["/fontsize"].number, 9);
}

// What is not the plug-in's stays: other keys of its data dictionaries,
// unknown Block keys, unknown "Internal" entries and "Custom" values that
// are no plain scalars.
TEST(NothingLost, EntriesThePluginDoesNotOwnAreKept)
{
    const std::string in = blocktest::WritePdf(
        "lost_foreign_in.pdf",
        {BlocksPage("/A << /Name /A /ID 1 /Rect [10 10 100 100] /Unknown (u) /Internal << /Mine 3 /fontsize 7 >> "
                    "/Custom << /Zip (1) /Arr [(a) 1] /Nums [1 2] /Dict << /k 1 >> /Ref 4 0 R >> >>",
                    "/Extra (e)", "/Other 5")},
        {"(referenced)"});
    const std::string out = blocktest::OutPath("lost_foreign_out.pdf");
    const PlughostResult r = OpenSaveReopen(in, out, true);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(blocktest::QpdfCheck(out));

    const tooltest::QpdfObjects file(out);
    const Json& kestro = file.Resolve(file.Resolve(file.Page(0)["/PieceInfo"])["/Kestro"]);
    EXPECT_EQ(kestro["/Other"].number, 5);
    const Json& priv = file.Resolve(kestro["/Private"]);
    EXPECT_EQ(priv["/Extra"].Str(), "u:e");
    const auto saved = file.Blocks(0);
    ASSERT_EQ(saved.size(), 2u);
    const Json& a = saved.at("A").dict;
    EXPECT_EQ(a["/Unknown"].Str(), "u:u");
    EXPECT_EQ(a["/fontsize"].number, 7);
    EXPECT_EQ(file.Resolve(a["/Internal"])["/Mine"].number, 3);
    EXPECT_FALSE(file.Resolve(a["/Internal"]).Has("/fontsize"));
    const Json& custom = file.Resolve(a["/Custom"]);
    EXPECT_EQ(custom["/Zip"].Str(), "u:1");
    EXPECT_EQ(custom["/Arr"].items.size(), 2u);
    ASSERT_EQ(custom["/Nums"].items.size(), 2u);
    EXPECT_EQ(custom["/Nums"].items[1].number, 2);
    EXPECT_EQ(file.Resolve(custom["/Dict"])["/k"].number, 1);
    EXPECT_EQ(file.Resolve(custom["/Ref"]).Str(), "u:referenced");
}

struct PermissionCase {
    const char* name;
    const char* qpdfPermissions;  // restrictions given to qpdf --encrypt
    bool mayChange;
};

class NothingLostPermissions : public ::testing::TestWithParam<PermissionCase> {};

// The permission word of an encrypted file is asked before any change: a
// file that may not be modified takes no Block and gets none at the save.
TEST_P(NothingLostPermissions, ChangesFollowThePermissionWord)
{
    const PermissionCase& c = GetParam();
    const std::string plain = blocktest::WritePdf(std::string("perm_") + c.name + "_plain.pdf",
                                                  {BlocksPage("/Old << /Name /Old /ID -1 /Rect [10 10 50 50] >>")});
    const std::string in = blocktest::OutPath(std::string("perm_") + c.name + "_in.pdf");
    const std::string encrypt = std::string("qpdf --encrypt user owner 256 ") + c.qpdfPermissions + " -- '" + plain +
                                "' '" + in + "'";
    ASSERT_EQ(std::system(encrypt.c_str()), 0);
    const std::string out = blocktest::OutPath(std::string("perm_") + c.name + "_out.pdf");
    const PlughostResult r = RunPlughost("password user\nopen " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\ndrag 100 100 200 200\nsave " +
                                         out + "\nclose\npassword user\nopen " + out + "\ndump blocks\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> refusals;
    for (const Json& a : r.Of("alert"))
        if (a["text"].Str() == "The permissions of this document do not allow changing Blocks")
            refusals.push_back(std::to_string(a["line"].Int()));
    std::set<std::string> names;
    for (const Json& b : r.Of("block"))
        names.insert(b["name"].Str());
    if (c.mayChange) {
        EXPECT_TRUE(refusals.empty());
        EXPECT_EQ(names, (std::set<std::string>{"Old", "Block_1"}));
    } else {
        EXPECT_EQ(refusals, std::vector<std::string>{"5"});
        // The renumbered Block is not written either: the file keeps what
        // it had.
        EXPECT_EQ(names, (std::set<std::string>{"Old"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Words, NothingLostPermissions,
                         ::testing::Values(PermissionCase{"all", "", true},
                                           PermissionCase{"nomodify", "--modify=none", false},
                                           PermissionCase{"noannotate", "--annotate=n", false}),
                         [](const ::testing::TestParamInfo<PermissionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
