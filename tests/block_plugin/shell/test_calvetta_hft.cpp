// The function table "Ktro:Calvetta" seen from a client plug-in loaded by
// plughost: Blocks made from rectangles and form-field annotations, text and
// colour properties set by name, one undo step per bracket, and the failure
// results for calls that cannot be served. The saved files are read back
// through qpdf's JSON output.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "blocks_test_util.h"
#include "plughost_runner.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

PlughostResult RunClient(const std::string& script)
{
    PlughostOptions options;
    options.otherModules = {HFT_CLIENT_MODULE_PATH};
    PlughostResult r = RunPlughost(script, options);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    return r;
}

// The fields "key=value" of the client's alert notes, later notes winning.
std::map<std::string, std::string> Results(const PlughostResult& r)
{
    std::map<std::string, std::string> out;
    for (const Json& e : r.Of("alert")) {
        const std::string text = e["text"].Str();
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(' ', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string field = text.substr(pos, end - pos);
            const size_t eq = field.find('=');
            if (eq != std::string::npos)
                out[field.substr(0, eq)] = field.substr(eq + 1);
            pos = end + 1;
        }
    }
    return out;
}

std::string Flat(const Json& v)
{
    switch (v.type) {
    case Json::kString: return v.text;
    case Json::kNumber: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v.number);
        return buf;
    }
    case Json::kArray: {
        std::string out;
        for (const Json& item : v.items)
            out += (out.empty() ? "" : " ") + Flat(item);
        return "[" + out + "]";
    }
    case Json::kNull: return "null";
    default: return "";
    }
}

std::string PlainPage(const std::string& name)
{
    return blocktest::WritePdf(name, {""});
}

// One page with one text-field widget (flags 4: printed).
std::string WidgetPage(const std::string& name)
{
    return blocktest::WritePdf(
        name, {"/Annots [4 0 R]"},
        {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (field1) /F 4 /Rect [100 600 250 630] >>"});
}

TEST(CalvettaTable, ClientCreatesABlockAndSetsTextAndColourProperties)
{
    const std::string in = PlainPage("hft_create.pdf");
    const std::string out = blocktest::OutPath("hft_create_out.pdf");
    std::remove(out.c_str());
    const PlughostResult r = RunClient("open " + in + "\nmenu Test:HFT_Create\nsave " + out + "\n");
    auto res = Results(r);
    EXPECT_EQ(res["create"], "0");
    EXPECT_EQ(res["name"], "-102");  // the slash was replaced
    EXPECT_EQ(res["custom"], "0");
    EXPECT_EQ(res["text"], "0");
    EXPECT_EQ(res["fill"], "0");
    EXPECT_EQ(res["stroke"], "0");
    EXPECT_EQ(res["border"], "0");
    EXPECT_EQ(res["enabled"], "1");
    ASSERT_TRUE(blocktest::QpdfCheck(out));

    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks.begin()->first, "Field_One");
    const Json& d = blocks.begin()->second.dict;
    EXPECT_EQ(Flat(d["/Custom"]["/Kestro:field:name"]), "u:customer");
    EXPECT_EQ(Flat(d["/defaulttext"]), "u:Hello");
    EXPECT_EQ(Flat(d["/fillcolor"]), "[/DeviceRGB [1 0.5 0]]");
    EXPECT_EQ(Flat(d["/bordercolor"]), "[/DeviceGray 0.2]");  // 0.25 with one decimal
    EXPECT_EQ(Flat(d["/strokecolor"]), "[/None]");             // space code 7
    // Device rectangle 100,100 .. 300,160 on a US Letter page at 100 %.
    EXPECT_EQ(Flat(d["/Rect"]), "[100 632 300 692]");
}

TEST(CalvettaTable, BracketIsOneUndoStepAndToolIsSwitchedOn)
{
    const std::string in = PlainPage("hft_undo.pdf");
    const std::string out = blocktest::OutPath("hft_undo_out.pdf");
    std::remove(out.c_str());
    const PlughostResult r =
        RunClient("open " + in + "\nmenu Test:HFT_Create\nmenu Test:HFT_Create\n"
                  "menu Ktro:Undo_Markup_Block\nsave " + out + "\n");
    bool toolOn = false;
    for (const Json& e : r.Of("tool"))
        if (e["change"].Str() == "activate" && e["name"].Str() == "Calvetta")
            toolOn = true;
    EXPECT_TRUE(toolOn);
    // The second bracket's Block is undone as one step, the first stays.
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.begin()->first, "Field_One");
}

TEST(CalvettaTable, NamesAreCutAndMadeUnique)
{
    const std::string in = PlainPage("hft_names.pdf");
    const std::string out = blocktest::OutPath("hft_names_out.pdf");
    std::remove(out.c_str());
    auto res = Results(RunClient("open " + in + "\nmenu Test:HFT_Names\nsave " + out + "\n"));
    EXPECT_EQ(res["long"], "-101");
    EXPECT_EQ(res["same"], "0");
    EXPECT_EQ(res["twin"], "0");
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks.count("Twin"));
    for (const auto& [name, block] : blocks)
        EXPECT_LE(name.size(), 125u) << name;
}

struct AnnotCase {
    const char* name;
    std::string script;
    size_t blocks;                 // Blocks saved
    std::string linkedFlags;       // AcroForm_Flags of the last Block; "" when absent
    bool linked;                   // AcroForm of the last Block is a reference
    std::string lastFlags;         // the annotation's flags after the last call
    std::string lastName;          // the Block the last call named
};

class AnnotModes : public ::testing::TestWithParam<AnnotCase> {};

TEST_P(AnnotModes, LinkReuseAndHide)
{
    const AnnotCase& c = GetParam();
    const std::string in = WidgetPage(std::string("hft_annot_") + c.name + ".pdf");
    const std::string out = blocktest::OutPath(std::string("hft_annot_") + c.name + "_out.pdf");
    std::remove(out.c_str());
    const PlughostResult r = RunClient("open " + in + "\n" + c.script + "save " + out + "\n");
    EXPECT_EQ(Results(r)["flags"], c.lastFlags);
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), c.blocks);
    ASSERT_TRUE(blocks.count(c.lastName)) << c.lastName;
    const Json* last = &blocks.at(c.lastName).dict;
    if (c.linkedFlags.empty())
        EXPECT_FALSE(last->Has("/AcroForm_Flags")) << Flat((*last)["/AcroForm_Flags"]);
    else
        EXPECT_EQ(Flat((*last)["/AcroForm_Flags"]), c.linkedFlags);
    const std::string link = Flat((*last)["/AcroForm"]);
    EXPECT_EQ(link.size() > 2 && link.compare(link.size() - 2, 2, " R") == 0, c.linked) << link;
}

INSTANTIATE_TEST_SUITE_P(
    Hft, AnnotModes,
    ::testing::Values(
        // Linked while another tool is active: flags kept, annotation visible.
        AnnotCase{"link", "menu Test:HFT_Annot_Link\n", 1, "4", true, "4", "Linked2"},
        // With the block tool active the annotation gets the hidden flag.
        AnnotCase{"link_tool", "tool Calvetta\nmenu Test:HFT_Annot_Link\n", 1, "4", true, "6", "Linked2"},
        // Reuse finds the linked Block: no second Block.
        AnnotCase{"reuse", "menu Test:HFT_Annot_Link\nmenu Test:HFT_Annot_Reuse\n", 1, "4", true,
                  "4", "Linked514"},
        // No reuse: a new Block; the older one loses its link.
        AnnotCase{"new", "menu Test:HFT_Annot_Link\nmenu Test:HFT_Annot_New\n", 2, "", false, "4", "Linked0"},
        // Do not link wins over link-and-hide.
        AnnotCase{"nolink", "tool Calvetta\nmenu Test:HFT_Annot_NoLink\n", 1, "", false, "4", "Linked3"}),
    [](const ::testing::TestParamInfo<AnnotCase>& info) { return std::string(info.param.name); });

TEST(CalvettaTable, ReusedBlockKeepsItsLinkAndTheOlderBlockLosesIt)
{
    const std::string in = WidgetPage("hft_relink.pdf");
    const std::string out = blocktest::OutPath("hft_relink_out.pdf");
    std::remove(out.c_str());
    RunClient("open " + in + "\nmenu Test:HFT_Annot_Link\nmenu Test:HFT_Annot_Link\nsave " + out +
              "\n");
    // Both calls link (no reuse bit): the first Block's link was taken over.
    const auto blocks = QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 2u);
    int linked = 0;
    for (const auto& [name, block] : blocks) {
        const std::string link = Flat(block.dict["/AcroForm"]);
        if (link.size() > 2 && link.compare(link.size() - 2, 2, " R") == 0)
            ++linked;
    }
    EXPECT_EQ(linked, 1);
}

TEST(CalvettaTable, UnservableCallsReturnTheirFailureValues)
{
    const std::string a = PlainPage("hft_faults_a.pdf");
    const std::string b = PlainPage("hft_faults_b.pdf");
    const PlughostResult r = RunClient("open " + a + "\nmenu Test:HFT_Remember\nclose\nopen " + b +
                                       "\nmenu Test:HFT_Faults\n");
    auto res = Results(r);
    EXPECT_EQ(res["nulldoc"], "-1");
    EXPECT_EQ(res["stale"], "-1");
    EXPECT_EQ(res["staletext"], "-1");
    EXPECT_EQ(res["stalecolor"], "-1");
    EXPECT_EQ(res["nulltext"], "-1");
    EXPECT_EQ(res["nullcolor"], "-1");
    EXPECT_EQ(res["noblock"], "-1");
    EXPECT_EQ(res["unknown"], "-1");
    EXPECT_EQ(res["unknowncolor"], "-1");
    EXPECT_EQ(res["notcolor"], "-1");
}

TEST(CalvettaTable, UnsupportedBlockFormatGivesZeroAndChangesNothing)
{
    const std::string in = blocktest::WritePdf(
        "hft_v10.pdf", {"/PieceInfo << /Kestro << /Private << /Version 10 >> >> >>"});
    const std::string out = blocktest::OutPath("hft_v10_out.pdf");
    std::remove(out.c_str());
    auto res = Results(RunClient("open " + in + "\nmenu Test:HFT_Create\nsave " + out + "\n"));
    EXPECT_EQ(res["create"], "-1");
    EXPECT_EQ(res["name"], "0");
    EXPECT_EQ(res["fill"], "0");
    EXPECT_EQ(res["enabled"], "0");
    EXPECT_TRUE(QpdfObjects(out).Blocks(0).empty());
}

TEST(CalvettaTable, EveryRequestMakesATableOfItsOwn)
{
    const std::string in = PlainPage("hft_tables.pdf");
    auto res = Results(RunClient("open " + in + "\nmenu Test:HFT_Tables\n"));
    EXPECT_EQ(res["first"], "7");
    EXPECT_EQ(res["second"], "7");
    EXPECT_EQ(res["distinct"], "1");
    EXPECT_EQ(res["import"], "1");
}

}  // namespace
