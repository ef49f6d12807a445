// The forms plug-in inside plughost beside the block plug-in, on a form
// made by ReportLab: start-up and menus, conversion of a document, of the
// selected widgets and of a folder, the conversion options, and the batch
// log. The saved files are read back through qpdf's JSON output.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "forms_test_util.h"
#include "text_pattern.h"

namespace {

using formstest::Flat;
namespace fs = std::filesystem;

// Runs one script in a fresh host and applies the checks common to these tests: exit code 0 and no
// "error" event. The checks are non-fatal because gtest's ASSERT macros need a void function, so a
// caller still gets the result after a failure and goes on with its own checks.
PlughostResult RunHost(const std::string& script, bool withBlocks = true)
{
    PlughostResult r = formstest::RunForms(script, withBlocks);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    return r;
}

// Keeps, in their order, the alerts whose text holds "Forms plugin". Other alerts of the same run
// are dropped, so a start-up case compares just the messages about this plug-in.
std::vector<std::string> FormsAlerts(const PlughostResult& r)
{
    std::vector<std::string> out;
    for (const std::string& a : formstest::Alerts(r))
        if (a.find("Forms plugin") != std::string::npos)
            out.push_back(a);
    return out;
}

// The widgets still on a page of a saved file, by name ("" without one).
std::vector<std::string> Widgets(const std::string& path, int page = 0)
{
    tooltest::QpdfObjects objects(path);
    std::vector<std::string> out;
    // The annotations and their array can be held as indirect references, so both go through
    // Resolve before they are read. The order of the array is kept, and the expected widget lists
    // depend on it.
    for (const Json& a : objects.Resolve(objects.Page(page)["/Annots"]).items) {
        const Json& d = objects.Resolve(a);
        if (d["/Subtype"].Str() != "/Widget")
            continue;
        // Widgets that share one field carry no /T of their own; the name then stands in the
        // /Parent dictionary. The lookup goes up one level, so a field nested deeper gives the
        // name of its direct parent.
        std::string name = d["/T"].Str();
        if (name.empty() && d.Has("/Parent"))
            name = objects.Resolve(d["/Parent"])["/T"].Str();
        // qpdf's JSON marks a text string with a leading "u:". It is cut here so that tests can
        // write plain names: "u:customer" gives "customer".
        out.push_back(name.rfind("u:", 0) == 0 ? name.substr(2) : name);
    }
    return out;
}

// The line break ends the script line, so the results of several calls can be joined without
// anything between them.
std::string Menu(const std::string& name)
{
    return "menu " + name + "\n";
}

const char kDoc[] = "Ktro:MarkUp_AcroFormDocConversion";

// One start-up of the host. The settings are whole script lines, each with its line break, put in
// front of "dump menus". With items false the test stops after finding no menu items, and
// pageTitle is not read.
struct StartCase {
    const char* name;
    std::string settings;
    bool withBlocks;
    bool items;
    std::vector<std::string> alerts;
    const char* pageTitle;
};

// gtest finds this overload through the namespace of the argument's type, so it has to stay in the
// same namespace as StartCase. It makes a failure show the name of the case instead of the raw
// bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormsStartup : public ::testing::TestWithParam<StartCase> {};

TEST_P(FormsStartup, MenusAlertsAndLanguages)
{
    const StartCase& c = GetParam();
    const PlughostResult r = RunHost(c.settings + "dump menus\n", c.withBlocks);
    EXPECT_EQ(FormsAlerts(r), c.alerts);
    const std::vector<std::string> items = formstest::FormsMenuItems(r);
    // A start without menu items ends here. The code below expects the whole menu and would fail
    // for these cases.
    if (!c.items) {
        EXPECT_TRUE(items.empty());
        return;
    }
    EXPECT_EQ(items, (std::vector<std::string>{
                         "Ktro:MarkUp_Mirrowen_Submenu", "Ktro:MarkUp_AcroFormPageConversion",
                         "Ktro:MarkUp_AcroFormDocConversion", "Ktro:MarkUp_AcroFormActiveFieldConversion",
                         "Ktro:MarkUp_AcroFormBatchConversionConversion", "Ktro:MarkUp_AcroFormOptions"}));
    // The block plug-in made the top menu: a separator, then the submenu.
    const Json* before = nullptr;
    // Walks the menu events in order and remembers in before the last added entry whose path has
    // one element. The submenu is compared first and remembered afterwards, so before is still its
    // predecessor at that moment. The pointer leads into the list being walked and is used only
    // inside the loop.
    for (const Json& e : r.Of("menu")) {
        if (e["change"].Str() != "add")
            continue;
        if (e["name"].Str() == "Ktro:MarkUp_Mirrowen_Submenu") {
            // This check has to be fatal: the next lines read through the pointer.
            ASSERT_NE(before, nullptr);
            EXPECT_TRUE((*before)["separator"].boolean);
            EXPECT_EQ((*before)["name"].Str(), "Ktro:Separator");
        }
        if (e["path"].items.size() == 1)
            before = &e;
        if (e["name"].Str() == "Ktro:MarkUp_AcroFormPageConversion") {
            EXPECT_EQ(e["title"].Str(), c.pageTitle);
        }
    }
}

// The versions 7 and 12 lie just outside the accepted range 8-11, one on each side. A missing
// block plug-in gives no alert at all, while a missing table and a wrong version give one each.
// The lambda turns the case name into the test's suffix, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Hosts, FormsStartup,
    ::testing::Values(
        StartCase{"both", "", true, true, {}, "Current Page"},
        StartCase{"german", "language DEU\n", true, true, {}, "Aktuelle Seite"},
        StartCase{"french_is_english", "language FRA\n", true, true, {}, "Current Page"},
        StartCase{"no_block_plugin", "", false, false, {}, ""},
        StartCase{"no_forms_table", "withhold Forms\n", true, false,
                  {"Couldn't load Kestro Forms plugin\rThe host's \"Forms\" function table is missing."}, ""},
        StartCase{"version_12", "version 12 0\n", true, false,
                  {"Couldn't load Kestro Forms plugin\rThis plugin works with Acrobat 8-11"}, ""},
        StartCase{"version_7", "version 7 0\n", true, false,
                  {"Couldn't load Kestro Forms plugin\rThis plugin works with Acrobat 8-11"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormsConversion, DocumentGivesOneBlockPerNamedWidget)
{
    const std::string dir = formstest::TempDir("document");
    const std::string in = formstest::FixtureForm(dir);
    const std::string out = dir + "/out.pdf";
    const PlughostResult r = RunHost("open " + in + "\n" + Menu(kDoc) + "save " + out + "\n");
    ASSERT_TRUE(formstest::QpdfCheck(out));
    // The reader is a temporary that is gone after this statement; plain auto keeps a copy of the
    // Blocks, which the checks below still use.
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    std::vector<std::string> names;
    for (const auto& [name, b] : blocks)
        names.push_back(name);
    // The unnamed widget and the link give no Block.
    EXPECT_EQ(names.size(), 7u) << ::testing::PrintToString(names);

    // A key is either one dictionary key or two joined so that "//" stands where the second
    // begins. The value is in the notation of qpdf's JSON: "u:" before a text string, "/" before a
    // name, numbers and booleans bare.
    struct Expect {
        const char* name;
        std::string key;
        std::string value;
    };
    const std::vector<Expect> expected = {
        {"customer", "/Subtype", "/Text"},
        {"customer", "/fontsize", "12"},
        {"customer", "/fitmethod", "/nofit"},
        {"customer", "/defaulttext", "u:Jane"},
        {"customer", "/Description", "u:Customer name"},
        {"customer", "/Custom//Kestro:field:type", "u:textfield"},
        {"customer", "/Custom//Kestro:field:pagenumber", "u:1"},
        {"notes", "/textflow", "true"},
        {"notes", "/fitmethod", "/auto"},
        // Lines of automatic size start at 12 points and shrink to fit.
        {"notes", "/fontsize", "12"},
        {"agree", "/Custom//Kestro:field:type", "u:checkbox"},
        {"agree", "/Custom//Kestro:field:value", "u:Yes"},
        {"colour", "/Custom//Kestro:field:type", "u:combobox"},
        {"colour", "/defaulttext", "u:green"},
        {"secret", "/Status", "/ignore"},
    };
    for (const Expect& e : expected) {
        // Fatal because at() below would throw for a name that is not there.
        ASSERT_TRUE(blocks.count(e.name)) << e.name << " in " << ::testing::PrintToString(names);
        const Json& d = blocks.at(e.name).dict;
        const size_t split = e.key.find("//");
        // For "/Custom//Kestro:field:type" the double slash is found at 7. The first 7 characters
        // give "/Custom", and the rest from 8 on gives "/Kestro:field:type", which keeps its own
        // slash. A key without "//" is looked up directly.
        const Json& v = split == std::string::npos ? d[e.key] : d[e.key.substr(0, split)][e.key.substr(split + 1)];
        EXPECT_EQ(Flat(v), e.value) << e.name << " " << e.key;
    }
    // Values equal to a Block's defaults are not written: "active", "left".
    EXPECT_FALSE(blocks.at("customer").dict.Has("/textflow"));
    EXPECT_FALSE(blocks.at("customer").dict.Has("/Status"));
    // The problems in their order: the form notice, then the shared field.
    const std::vector<std::string> alerts = formstest::Alerts(r);
    // One conversion gathers its problems into a single alert. The check is fatal because the next
    // one reads element 0.
    ASSERT_EQ(alerts.size(), 1u);
    // The text is compared whole, so the carriage returns count too: three between the two
    // messages, two before the list of fields. The field 'size' has two widgets on the page but is
    // listed once.
    EXPECT_EQ(alerts[0],
              "\rLiveCycle Designer forms cannot always be completely converted to Kestro Blocks; please check all "
              "Block properties\r\r\rMultiple form fields with the same name detected. Some of their properties "
              "may be wrong; please double-check.\r\r - Field 'size', on page 1");
}

// The "dump blocks" output must show the link from a Block to its widget as an object and
// generation number, not as the widget's contents. The saved file is then used to check where such
// a link leads.
TEST(FormsConversion, DumpedBlocksNameTheirWidgetByReference)
{
    const std::string dir = formstest::TempDir("dump");
    const std::string in = formstest::FixtureForm(dir);
    const std::string out = dir + "/out.pdf";
    // The pages hold the Blocks once they are saved.
    const PlughostResult r = RunHost("open " + in + "\n" + Menu(kDoc) + "save " + out + "\ndump blocks\n");
    // A widget's /P leads to the page and all its annotations: followed,
    // the dump of seven Blocks ran to a hundred megabytes.
    EXPECT_LT(r.stdoutText.size(), 1u << 20);
    const std::vector<Json> dumped = r.Of("block");
    ASSERT_EQ(dumped.size(), 7u);
    // Exactly two members, "ref" and "gen", means that nothing of the widget itself was written
    // out. An object number must be above 0, since PDF reserves object 0 for the free list. A
    // generation of 0 is normal, so there only the type is checked.
    for (const Json& b : dumped) {
        const Json& link = b["keys"]["AcroForm"];
        ASSERT_EQ(link.type, Json::kObject) << b["name"].Str();
        EXPECT_EQ(link.members.size(), 2u) << b["name"].Str();
        EXPECT_GT(link["ref"].Int(), 0) << b["name"].Str();
        EXPECT_EQ(link["gen"].type, Json::kNumber) << b["name"].Str();
    }
    // What the reference stands for: the Block's widget, as the saved file says.
    tooltest::QpdfObjects saved(out);
    for (const auto& [name, block] : saved.Blocks(0)) {
        const Json& widget = saved.Resolve(block.dict["/AcroForm"]);
        EXPECT_EQ(widget["/Subtype"].Str(), "/Widget") << name;
    }
}

TEST(FormsConversion, LongNamesAndForbiddenCharactersAreReported)
{
    const std::string dir = formstest::TempDir("names");
    const std::string form = formstest::FixtureForm(dir);
    const std::string in = dir + "/names.pdf";
    // At 130 characters the name is five over the 125 that a Block name may have in the check
    // below, so it has to be cut and reported.
    const std::string longName(130, 's');
    // The shared field's name in PDFDocEncoding: "größe".
    formstest::EditPdf(form, in,
                       {{"/T (secret)", "/T (" + longName + ")"}, {"/T (colour)", "/T (col/our)"},
                        {"/T (size)", "/T (gr\\366\\337e)"}});
    const std::string out = dir + "/out.pdf";
    const PlughostResult r = RunHost("open " + in + "\n" + Menu(kDoc) + "save " + out + "\n");
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    // The slash in "col/our" is not allowed in a Block name and becomes an underscore; the Block
    // is still made.
    EXPECT_TRUE(blocks.count("col_our"));
    for (const auto& [name, b] : blocks)
        EXPECT_LE(name.size(), 125u);
    const std::vector<std::string> alerts = formstest::Alerts(r);
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& a = alerts[0];
    const size_t notice = a.find("LiveCycle Designer forms");
    const size_t shared = a.find("Multiple form fields");
    const size_t cut = a.find("Form field attribute too long");
    const size_t forbidden = a.find("Detected forbidden characters");
    // find gives npos, the largest size_t, for a text that is not there. In this chain a missing
    // notice, shared or cut would therefore fail as the smaller side. Only the last position could
    // be npos unnoticed, which is why it gets a check of its own.
    EXPECT_LT(notice, shared);
    EXPECT_LT(shared, cut);
    EXPECT_LT(cut, forbidden);
    EXPECT_NE(forbidden, std::string::npos) << a;
    // The report names the field with its full 130 characters, not with the shortened Block name,
    // so the user can find it in the form.
    EXPECT_NE(a.find("\r - Attribute 'Name', Field '" + longName + "', on page 1"), std::string::npos) << a;
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows: "\x9Fe" would be read as one escape. The bytes are the UTF-8 form of the name that
    // the file holds in PDFDocEncoding.
    EXPECT_NE(a.find("\r - Field 'gr\xC3\xB6\xC3\x9F" "e', on page 1"), std::string::npos) << a;
    EXPECT_TRUE(blocks.count("gr\xC3\xB6\xC3\x9F" "e"));
    // The forbidden characters' record names nothing: no line follows it.
    EXPECT_EQ(a.substr(forbidden).find("\r -"), std::string::npos) << a;
}

// Converts the page and then calls undo a single time. If the Blocks were recorded as separate
// steps, one undo would leave some of them in the saved file.
TEST(FormsConversion, APageIsOneUndoStep)
{
    const std::string dir = formstest::TempDir("undo");
    const std::string in = formstest::FixtureForm(dir);
    const std::string out = dir + "/out.pdf";
    RunHost("open " + in + "\n" + Menu("Ktro:MarkUp_AcroFormPageConversion") + Menu("Ktro:Undo_Markup_Block") +
        "save " + out + "\n");
    EXPECT_TRUE(tooltest::QpdfObjects(out).Blocks(0).empty());
}

// Fields whose names clash with each other and with the names made unique
// from them: each Block takes the name a climb over the page's Blocks in id
// order gives, as ever. The page converted, undone (its Blocks taken away)
// and converted again gives the names of one conversion; converted once
// more, the new Blocks climb past the ones there.
TEST(FormsConversion, ClashingFieldNamesGiveTheNamesOfAWalkInFieldOrder)
{
    const std::string dir = formstest::TempDir("clash");
    const std::string in = dir + "/clash.pdf";
    // The place of a field tells its index: four to a row, 90 points apart, rows 30 points apart.
    // Index 6 is in column 2 of row 1, so it starts at x = 10 + 2 * 90 = 190 and y = 350 - 30 =
    // 320. The rectangle check below relies on the same arithmetic, so both must change together.
    formstest::Python(R"(import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=(400, 400))
names = ['x', 'x_1', 'x', 'x_2', 'x', 'y', 'x_1', 'y_1', 'y', 'x_3', 'Block_1', 'x']
for i, n in enumerate(names):
    c.acroForm.textfield(name=n, value='v%d' % i, x=10 + (i % 4) * 90, y=350 - (i // 4) * 30, width=80, height=20)
c.showPage()
c.save()
)",
                      {in});
    const std::string once = dir + "/once.pdf", twice = dir + "/twice.pdf";
    const std::string page = Menu("Ktro:MarkUp_AcroFormPageConversion");
    // One host session does it all: convert, undo, convert, save, convert again, save. The first
    // file thus shows the names after an undo, and the second shows both sets side by side.
    RunHost("open " + in + "\n" + page + Menu("Ktro:Undo_Markup_Block") + page + "save " + once + "\n" + page +
            "save " + twice + "\n");

    // By field, in page order: the Block's name, its field and its place.
    const std::vector<std::string> fields = {"x", "x_1", "x", "x_2", "x", "y", "x_1", "y_1", "y", "x_3", "Block_1", "x"};
    // A taken name gets the first free number behind it. The third field, x, finds x and x_1 taken
    // and becomes x_2. The next field is really called x_2, finds that taken and becomes x_2_1.
    // The last x passes 1, 2 and 3 and becomes x_4.
    const std::vector<std::string> first = {"x",   "x_1", "x_2", "x_2_1", "x_3",     "y",
                                            "x_1_1", "y_1", "y_2", "x_3_1", "Block_1", "x_4"};
    // Here the climb starts from the full field name again, past the twelve Blocks of the first
    // conversion. The first x finds x_1 to x_4 taken and becomes x_5; the field x_1 finds x_1_1
    // taken and becomes x_1_2.
    const std::vector<std::string> second = {"x_5",   "x_1_2", "x_6", "x_2_2", "x_7",       "y_3",
                                             "x_1_3", "y_1_1", "y_4", "x_3_2", "Block_1_1", "x_8"};
    // Checks the Blocks of one file against their fields and returns their names sorted by /ID.
    // The map does the sorting, because the Blocks are not read in that order. Two Blocks with the
    // same /ID would share one entry and shorten the returned list.
    auto inIdOrder = [&](const std::string& path) {
        std::map<int, std::string> byId;
        for (const auto& [name, b] : tooltest::QpdfObjects(path).Blocks(0)) {
            byId[b.dict["/ID"].Int()] = name;
            // The position of a name in first or second is the index of its field. A name not in a
            // list gives that list's size, 12. So a name missing from first is looked up in
            // second, and one missing from both ends with f = 12.
            const int field = static_cast<int>(std::find(first.begin(), first.end(), name) - first.begin());
            const int again = static_cast<int>(std::find(second.begin(), second.end(), name) - second.begin());
            const int f = field < static_cast<int>(first.size()) ? field : again;
            // Skips the Block before fields[f] is read, as index 12 is past the end. The lambda
            // returns a value, so a fatal assertion could not be used here.
            if (f >= static_cast<int>(fields.size())) {
                ADD_FAILURE() << "Block " << name << " in " << path;
                continue;
            }
            // The Block remembers the name of the form field as it was, not the name made unique.
            // Block x_2_1 is at index 3 and must give "x_2".
            EXPECT_EQ(Flat(b.dict["/Custom"]["/Kestro:field:name"]), "u:" + fields[f]) << name;
            // f / 4 is an integer division and gives the row. For f = 6 the expected corners are
            // 190, 320 and 270, 340, which is the field's place plus its width of 80 and height of
            // 20.
            EXPECT_EQ(b.rect, (std::vector<double>{10.0 + (f % 4) * 90, 350.0 - (f / 4) * 30, 90.0 + (f % 4) * 90,
                                                   370.0 - (f / 4) * 30}))
                << name;
        }
        std::vector<std::string> names;
        for (const auto& [id, name] : byId)
            names.push_back(name);
        return names;
    };
    EXPECT_EQ(inIdOrder(once), first);
    std::vector<std::string> both = first;
    both.insert(both.end(), second.begin(), second.end());
    // The Blocks of the later conversion take higher ids than the ones already there, and the
    // earlier Blocks keep their names. So the second list simply follows the first.
    EXPECT_EQ(inIdOrder(twice), both);
}

// One setting of the options dialog and what a conversion of the whole document then leaves. The
// settings are pairs of control and value, entered in their order. An empty list confirms the
// dialog as it opens.
struct OptionsCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool tagged;
    size_t blocks;
    std::vector<std::string> widgets;  // left on the page, in page order
};

void PrintTo(const OptionsCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormsOptions : public ::testing::TestWithParam<OptionsCase> {};

// Enters the options through the dialog, then converts the whole document in the same session. The
// number of Blocks shows which field types were taken, and the widgets left show what became of
// the fields.
TEST_P(FormsOptions, ConvertedAndUnconvertedFields)
{
    const OptionsCase& c = GetParam();
    const std::string dir = formstest::TempDir(std::string("options_") + c.name);
    std::string in = formstest::FixtureForm(dir);
    if (c.tagged) {
        const std::string tagged = dir + "/tagged.pdf";
        // A catalog with /Marked true in its /MarkInfo declares the document as tagged. The edit
        // changes nothing else, so the case differs from the untagged ones in this entry alone.
        formstest::EditPdf(in, tagged, {{"/Type /Catalog", "/Type /Catalog /MarkInfo << /Marked true >>"}});
        in = tagged;
    }
    // The dialog's input stands before the menu command that opens it. The batch script below
    // keeps the same order.
    std::string script = "dialog DLG_DIALOG_OPTIONS\n";
    for (const auto& [control, value] : c.settings)
        script += "set " + control + " " + value + "\n";
    script += "press ok\n" + Menu("Ktro:MarkUp_AcroFormOptions");
    const std::string out = dir + "/out.pdf";
    RunHost(script + "open " + in + "\n" + Menu(kDoc) + "save " + out + "\n");
    ASSERT_TRUE(formstest::QpdfCheck(out));
    EXPECT_EQ(tooltest::QpdfObjects(out).Blocks(0).size(), c.blocks);
    EXPECT_EQ(Widgets(out), c.widgets);
}

// The widgets of the fixture form in page order. "size" is there twice because two widgets share
// that field, and the empty string is the unnamed widget.
const std::vector<std::string> kAllWidgets = {"customer", "notes", "agree", "size", "size", "colour", "secret", ""};

// The counts follow from the form: customer, notes and secret are text fields, agree and the two
// size widgets are buttons, and colour is a choice, so 3 + 3 + 1 = 7. The unnamed widget is never
// converted: it is the one left by "delete_converted", and it goes with the other unconverted ones
// in "text_only_delete_unconverted".
INSTANTIATE_TEST_SUITE_P(
    Table, FormsOptions,
    ::testing::Values(
        OptionsCase{"defaults", {}, false, 7, kAllWidgets},
        OptionsCase{"delete_converted", {{"IDC_RADIO_REMOVE_CONVERTED_FORMS", "true"}}, false, 7, {""}},
        OptionsCase{"text_only_delete_unconverted",
                    {{"IDC_CHECK_CONVERT_BUTTON", "false"},
                     {"IDC_CHECK_CONVERT_CHOICE", "false"},
                     {"IDC_CHECK_CONVERT_SIGNATURE", "false"},
                     {"IDC_RADIO_REMOVE_UNCONVERTED_FORMS", "true"}},
                    false, 3, {"customer", "notes", "secret"}},
        OptionsCase{"buttons_only_keep",
                    {{"IDC_CHECK_CONVERT_TEXT", "false"}, {"IDC_CHECK_CONVERT_CHOICE", "false"}},
                    false, 3, kAllWidgets},
        // A tagged document hides and keeps instead of deleting.
        OptionsCase{"tagged_delete",
                    {{"IDC_RADIO_REMOVE_CONVERTED_FORMS", "true"}, {"IDC_RADIO_REMOVE_UNCONVERTED_FORMS", "true"}},
                    true, 7, kAllWidgets}),
    [](const auto& info) { return std::string(info.param.name); });

// Turns off the four field types, then runs the plug-in's commands. The three that convert the
// open document must be disabled, while the batch and the options stay enabled. The options dialog
// is where the types can be turned on again.
TEST(FormsOptions, NoFieldTypeDisablesTheConversions)
{
    const std::string dir = formstest::TempDir("no_types");
    const std::string in = formstest::FixtureForm(dir);
    const PlughostResult r =
        RunHost("dialog DLG_DIALOG_OPTIONS\nset IDC_CHECK_CONVERT_TEXT false\nset IDC_CHECK_CONVERT_BUTTON false\n"
            "set IDC_CHECK_CONVERT_CHOICE false\nset IDC_CHECK_CONVERT_SIGNATURE false\npress ok\n" +
            Menu("Ktro:MarkUp_AcroFormOptions") + "open " + in + "\n" + Menu("Ktro:MarkUp_AcroFormPageConversion") +
            Menu(kDoc) + Menu("Ktro:MarkUp_AcroFormActiveFieldConversion") +
            Menu("Ktro:MarkUp_AcroFormBatchConversionConversion") + Menu("Ktro:MarkUp_AcroFormOptions"));
    // A command that is disabled still gives a "menu-run" event, with enabled false. The options
    // command runs twice, and the map keeps the later event, which is the one after the types were
    // turned off.
    std::map<std::string, bool> enabled;
    for (const Json& e : r.Of("menu-run"))
        enabled[e["name"].Str()] = e["enabled"].boolean;
    EXPECT_FALSE(enabled["Ktro:MarkUp_AcroFormPageConversion"]);
    EXPECT_FALSE(enabled["Ktro:MarkUp_AcroFormDocConversion"]);
    EXPECT_FALSE(enabled["Ktro:MarkUp_AcroFormActiveFieldConversion"]);
    EXPECT_TRUE(enabled["Ktro:MarkUp_AcroFormBatchConversionConversion"]);
    EXPECT_TRUE(enabled["Ktro:MarkUp_AcroFormOptions"]);
}

struct SelectionCase {
    const char* name;
    std::string actions;             // with the tool Form active
    std::vector<std::string> blocks;  // Blocks made by "Selected Form Fields"
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormsSelection : public ::testing::TestWithParam<SelectionCase> {};

// Runs the command twice: once before the tool is chosen and once after the actions of the case.
// The Blocks in the saved file then show which widgets the second run took.
TEST_P(FormsSelection, SelectedWidgetsConvertExactlyThose)
{
    const SelectionCase& c = GetParam();
    const std::string dir = formstest::TempDir(std::string("selection_") + c.name);
    const std::string in = formstest::FixtureForm(dir);
    const std::string out = dir + "/out.pdf";
    const std::string command = "Ktro:MarkUp_AcroFormActiveFieldConversion";
    const PlughostResult r =
        RunHost("open " + in + "\n" + Menu(command) + "tool Form\n" + c.actions + Menu(command) + "save " + out + "\n");
    // One entry for each run of the command, in order. The second must be true exactly when the
    // case expects Blocks, so an empty selection has to disable the command and not merely convert
    // nothing.
    std::vector<bool> runs;
    for (const Json& e : r.Of("menu-run"))
        if (e["name"].Str() == command)
            runs.push_back(e["enabled"].boolean);
    // Nothing is selected before the tool is used.
    EXPECT_EQ(runs, (std::vector<bool>{false, !c.blocks.empty()}));
    std::vector<std::string> names;
    for (const auto& [name, b] : tooltest::QpdfObjects(out).Blocks(0))
        names.push_back(name);
    EXPECT_EQ(names, c.blocks);
}

// In "clicks" the point 150 715 is customer, 200 630 is notes and 110 452 is colour. The fourth
// click removes customer and the fifth adds it again, so three remain. The expected names are in
// alphabetical order, not in the order of the clicks. After "menu Clear" the widgets are gone, and
// with them the selection.
INSTANTIATE_TEST_SUITE_P(
    Table, FormsSelection,
    ::testing::Values(
        // Shift-clicks add and remove.
        SelectionCase{"clicks",
                      "click 150 715\nclick 200 630 shift\nclick 110 452 shift\nclick 150 715 shift\n"
                      "click 150 715 shift\n",
                      {"colour", "customer", "notes"}},
        SelectionCase{"select_all", "menu SelectAll\n",
                      {"agree", "colour", "customer", "notes", "secret", "size", "size_1"}},
        SelectionCase{"delete_empties", "click 150 715\nclick 200 630 shift\nmenu Clear\n", {}},
        SelectionCase{"copy_keeps", "click 150 715\nmenu Copy\n", {"customer"}},
        SelectionCase{"new_click_replaces", "click 150 715\nclick 200 630\n", {"notes"}},
        // A click beside every widget (on the link) loses the selection.
        SelectionCase{"click_on_link", "click 150 715\nclick 350 310\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines of a log file (ended by CR LF).
std::vector<std::string> LogLines(const std::string& path)
{
    const std::string text = formstest::ReadText(path);
    std::vector<std::string> lines;
    size_t pos = 0;
    // Splits at CR LF pairs only, so a lone carriage return stays inside its line; the batch test
    // relies on that for reports with a list of fields. An empty line gives an empty string. A
    // line break at the very end adds no further entry, and a last line without one is kept as it
    // stands.
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Builds the script for one batch run: the dialog's input first, then the command that opens the
// dialog. A bare log name such as "run" ends up as run.log in the destination folder, while a full
// path such as the one to same.log is used as it is.
std::string BatchScript(const std::string& source, const std::string& dest, const std::string& prefix,
                        const std::string& log)
{
    std::string s = "dialog DLG_DIALOG_BATCH_CONVERSION\nset IDC_EDIT_SOURCE " + source +
                    "\nset IDC_EDIT_DESTINATION " + dest + "\n";
    // Without a prefix the check box is not touched, so the run keeps whatever state the dialog
    // opens with.
    if (!prefix.empty())
        s += "set IDC_CHECK_SET_PREFIX true\nset IDC_EDIT_PREFIX " + prefix + "\n";
    s += "set IDC_EDIT_LOG " + log + "\npress ok\n" + Menu("Ktro:MarkUp_AcroFormBatchConversionConversion");
    return s;
}

// Lists files and folders below dir, with paths relative to it. The sorting is needed because the
// order of a directory iterator is unspecified.
std::vector<std::string> Listing(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The folder holds two forms to be taken, one with its extension in capitals, and two entries to
// be passed over: a text file and a form in a subfolder. The log therefore counts "1 from 2" and
// "2 from 2".
TEST(FormsBatch, FolderWithPrefixAndLog)
{
    const std::string dir = formstest::TempDir("batch");
    const std::string src = dir + "/src";
    const std::string dst = dir + "/dst";
    fs::create_directories(src + "/sub");
    fs::create_directories(dst);
    const std::string form = formstest::FixtureForm(dir);
    fs::copy_file(form, src + "/a.pdf");
    fs::copy_file(form, src + "/b.PDF");
    fs::copy_file(form, src + "/sub/x.pdf");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the host starts.
    std::ofstream(src + "/c.txt") << "not a form";
    RunHost(BatchScript(src, dst, "new_", "run"));
    EXPECT_EQ(Listing(dst), (std::vector<std::string>{"new_a.pdf", "new_b.PDF", "run.log"}));
    for (const char* name : {"new_a.pdf", "new_b.PDF"}) {
        EXPECT_TRUE(formstest::QpdfCheck(dst + "/" + name)) << name;
        EXPECT_EQ(tooltest::QpdfObjects(dst + "/" + name).Blocks(0).size(), 7u) << name;
    }
    const std::vector<std::string> lines = LogLines(dst + "/run.log");
    // A report line holds line breaks of its own.
    const std::string notice =
        "LiveCycle Designer forms cannot always be completely converted to Kestro Blocks; please check all Block "
        "properties";
    const std::string shared =
        "Multiple form fields with the same name detected. Some of their properties may be wrong; please "
        "double-check.";
    // 21 is an empty line and the heading, seven lines for each of the two files, and five for the
    // summary. The check is fatal because the code below reads the first two lines and takes the
    // rest from the third on.
    ASSERT_EQ(lines.size(), 21u) << formstest::ReadText(dst + "/run.log");
    EXPECT_EQ(lines[0], "");
    // The date and time differ from run to run, so this line is checked by its shape.
    EXPECT_TRUE(text_match(lines[1], "={18} \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ={18}"))
        << lines[1];
    const std::vector<std::string> rest(lines.begin() + 2, lines.end());
    // The part for a file names the shared field, joined to its message by a lone carriage return,
    // so it counts as one line here. The summary adds up the files, 7 + 7 = 14 and 1 + 1 = 2, and
    // gives each kind of problem once, without the fields.
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "File " + src + "/a.pdf, 1 from 2",
                        "Create Output document: " + dst + "/new_a.pdf",
                        notice,
                        shared + "\r - Field 'size', on page 1",
                        "7 Form Fields were converted, 1 Form Fields were ignored",
                        "Status: OK",
                        "",
                        "File " + src + "/b.PDF, 2 from 2",
                        "Create Output document: " + dst + "/new_b.PDF",
                        notice,
                        shared + "\r - Field 'size', on page 1",
                        "7 Form Fields were converted, 1 Form Fields were ignored",
                        "Status: OK",
                        "",
                        "14 Form Fields were converted, 2 Form Fields were ignored",
                        "Processed 2 files of 2, 0 errors",
                        notice,
                        shared,
                        std::string(55, '='),
                    }));
}

// The percentages the progress display showed, in order.
std::vector<int> ProgressPercents(const PlughostResult& r)
{
    std::vector<int> out;
    for (const Json& e : r.Of("progress"))
        if (e["name"].Str() == "CProgressBar")
            out.push_back(e["percent"].Int());
    return out;
}

// The events of the progress display as short texts: the change, followed by the result if there
// is one. A display closed by its cancel button gives "close cancel", one that ran through gives
// "close".
std::vector<std::string> ProgressDialogEvents(const PlughostResult& r)
{
    std::vector<std::string> out;
    for (const Json& e : r.Of("dialog"))
        if (e["name"].Str() == "CProgressBar")
            out.push_back(e["change"].Str() + (e["result"].Str().empty() ? "" : " " + e["result"].Str()));
    return out;
}

TEST(FormsBatch, TheBarIsFullWhenEveryFileIsDone)
{
    const std::string dir = formstest::TempDir("batch_full");
    fs::create_directories(dir + "/src");
    fs::create_directories(dir + "/dst");
    const std::string form = formstest::FixtureForm(dir);
    for (const char* name : {"a.pdf", "b.pdf"})
        fs::copy_file(form, dir + "/src/" + name);
    // With two files a step is 100 / 2 = 50, so the bar must go from 0 over 50 to 100. An end at
    // 50 would mean that the last file was not counted before the display closed.
    const PlughostResult r = RunHost(BatchScript(dir + "/src", dir + "/dst", "p_", "full"));
    // One step per file, and the last one shown is 100 %.
    EXPECT_EQ(ProgressPercents(r), (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(ProgressDialogEvents(r), (std::vector<std::string>{"open", "close"}));
}

TEST(FormsBatch, CancelStopsAfterTheCurrentFile)
{
    const std::string dir = formstest::TempDir("batch_cancel");
    const std::string src = dir + "/src";
    const std::string dst = dir + "/dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    const std::string form = formstest::FixtureForm(dir);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        fs::copy_file(form, src + "/" + name);
    // Cancel is pressed as soon as the display shows; the first file is
    // then under way.
    const PlughostResult r =
        RunHost("dialog CProgressBar\npress cancel\n" + BatchScript(src, dst, "out_", "cancel"));
    // The bar stays at 0 because a cancelled file does not count as a step.
    EXPECT_EQ(ProgressDialogEvents(r), (std::vector<std::string>{"open", "close cancel"}));
    EXPECT_EQ(ProgressPercents(r), (std::vector<int>{0}));
    // The cancelled file is not written; the others are not begun.
    EXPECT_EQ(Listing(dst), (std::vector<std::string>{"cancel.log"}));
    // The entry of the first file still says "1 from 3", the number of files found. The summary
    // says "0 files of 1, 1 errors": it counts the files begun, and the cancelled one is an error.
    const std::string log = formstest::ReadText(dst + "/cancel.log");
    EXPECT_NE(log.find("File " + src + "/a.pdf, 1 from 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("b.pdf"), std::string::npos) << log;
    EXPECT_EQ(log.find("c.pdf"), std::string::npos) << log;
    const size_t cancelled = log.find("Batch Process was canceled by user");
    // Fatal because the position is used below. The status of the file must come before the
    // message about the cancel, and the summary is searched from that message on, so the order of
    // the log is checked as well.
    ASSERT_NE(cancelled, std::string::npos) << log;
    EXPECT_LT(log.find("Status: Error"), cancelled) << log;
    EXPECT_NE(log.find("Processed 0 files of 1, 1 errors", cancelled), std::string::npos) << log;
}

TEST(FormsBatch, SourcesAreNeverOverwrittenAndPrefixesStayNames)
{
    const std::string dir = formstest::TempDir("batch_safety");
    const std::string src = dir + "/src";
    fs::create_directories(src);
    const std::string form = formstest::FixtureForm(dir);
    fs::copy_file(form, src + "/a.pdf");
    fs::copy_file(form, src + "/b.pdf");
    const std::string before = formstest::ReadText(src + "/a.pdf");
    // Same folder without a prefix: confirmed, and still nothing replaced.
    // Then a prefix that climbs out of the folder stays part of the name.
    const PlughostResult r = RunHost("answer 1\n" + BatchScript(src, src, "", dir + "/same.log") +
                                 BatchScript(src, src, "../x_", dir + "/climb.log"));
    // Only the run without a prefix asks. With a prefix the new names differ from the sources, so
    // the second run starts without a question.
    EXPECT_EQ(formstest::Alerts(r), (std::vector<std::string>{"Source Files will be overwritten!"}));
    EXPECT_EQ(formstest::ReadText(src + "/a.pdf"), before);
    // The slash of "../x_" becomes an underscore, so a.pdf gives ".._x_a.pdf" inside src. Had it
    // worked as a path, the new files would stand beside src in this listing. Both logs were given
    // by full path and lie outside the source folder.
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"climb.log", "form.pdf", "same.log", "src", "src/.._x_a.pdf",
                                                      "src/.._x_b.pdf", "src/a.pdf", "src/b.pdf"}));
    const std::string same = formstest::ReadText(dir + "/same.log");
    size_t refused = 0;
    // Counts the refusals. Searching on from p + 1 keeps the same hit from being found again. Two
    // are expected, one for a.pdf and one for b.pdf.
    for (size_t p = same.find("Cannot create Destination Path."); p != std::string::npos;
         p = same.find("Cannot create Destination Path.", p + 1))
        ++refused;
    EXPECT_EQ(refused, 2u) << same;
    // A file refused for its destination counts neither as processed nor as an error, unlike a
    // secured or cancelled one, which counts as both begun and failed.
    EXPECT_NE(same.find("Processed 0 files of 0, 0 errors"), std::string::npos) << same;
}

// Plain and secured files alternate by name. An output for c.pdf shows that the run went on after
// b.pdf, and the entry for d.pdf shows that a second refusal is reported like the first.
TEST(FormsBatch, EverySecuredFileIsReportedAndTheRunGoesOn)
{
    const std::string dir = formstest::TempDir("batch_secured");
    const std::string src = dir + "/src";
    const std::string dst = dir + "/dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    const std::string form = formstest::FixtureForm(dir);
    fs::copy_file(form, src + "/a.pdf");
    fs::copy_file(form, src + "/c.pdf");
    // Opens without a password, but forbids changes and form filling.
    for (const char* name : {"b.pdf", "d.pdf"})
        formstest::Sh("qpdf --encrypt '' owner 256 --modify=none --annotate=n --form=n -- '" + form + "' '" + src +
                      "/" + name + "'");
    RunHost(BatchScript(src, dst, "out_", "secured"));
    EXPECT_EQ(Listing(dst), (std::vector<std::string>{"out_a.pdf", "out_c.pdf", "secured.log"}));
    const std::string log = formstest::ReadText(dst + "/secured.log");
    for (const char* name : {"b.pdf", "d.pdf"}) {
        const std::string entry = std::string("File ") + src + "/" + name;
        const size_t at = log.find(entry);
        // Fatal because the searches below start from this position.
        ASSERT_NE(at, std::string::npos) << log;
        const size_t refused = log.find("Cannot convert secured document.", at);
        const size_t status = log.find("Status: Error", at);
        EXPECT_NE(refused, std::string::npos);
        EXPECT_LT(refused, status);
        // The next "File " bounds the entry, so the refusal and the status must belong to this
        // file and not to a later one; at + 1 steps over the entry's own beginning. When no entry
        // follows, find gives npos, the largest value, and the comparison holds for any status
        // that was found.
        EXPECT_LT(status, log.find("File ", at + 1));
    }
    // The total counts all four files, the two secured ones as errors.
    EXPECT_NE(log.find("Processed 2 files of 4, 2 errors"), std::string::npos) << log;
}

// The source folder holds nothing but a text file. The run gives an alert, yet the log is still
// written, with its heading and a summary of zeros.
TEST(FormsBatch, EmptyRunStillLogs)
{
    const std::string dir = formstest::TempDir("batch_empty");
    fs::create_directories(dir + "/src");
    std::ofstream(dir + "/src/c.txt") << "x";
    const PlughostResult r = RunHost(BatchScript(dir + "/src", dir, "p_", "empty"));
    EXPECT_EQ(formstest::Alerts(r), (std::vector<std::string>{"No documents to convert"}));
    const std::vector<std::string> lines = LogLines(dir + "/empty.log");
    // Five lines: an empty one, the heading, the two totals and the closing rule. There are no
    // parts for files and no problems to repeat. The check is fatal because the lines are read by
    // index.
    ASSERT_EQ(lines.size(), 5u) << formstest::ReadText(dir + "/empty.log");
    EXPECT_EQ(lines[2], "0 Form Fields were converted, 0 Form Fields were ignored");
    EXPECT_EQ(lines[3], "Processed 0 files of 0, 0 errors");
    EXPECT_EQ(lines[4], std::string(55, '='));
}

}  // namespace
