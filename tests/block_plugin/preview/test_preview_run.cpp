// The preview run through plughost: a template with Blocks of every kind
// (one image Block naming a missing file) drawn with the block tool, then
// "Generate Preview", judged by qpdf, poppler and Ghostscript.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "kestro.h"
#include "pdf_readers.h"
#include "plughost_runner.h"
#include "testkit.h"
#include "tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using hosttest::WritePdfObjects;
using tooltest::QpdfObjects;

// Ends in a slash because file names are appended to it directly. The tests only copy from this
// folder and write their output elsewhere.
const std::string kData = std::string(KESTRO_SOURCE_DIR) + "/tests/data/blockfill/";
// A folder name that needs the option-list escaping in a search path.
const std::string kFolder = "odd{dir}";

// Nothing inside the text is escaped, so a path or property value passed here must not hold a
// double quote itself.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Number(double v)
{
    // "%g" drops trailing zeros, so 1.0 becomes "1" and 0.5 stays "0.5". That lets the annotation
    // colours be compared as short text such as "1 0.5 0.5".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::vector<std::string> Alerts(const PlughostResult& r) { return r.AlertTexts(); }

std::vector<std::string> OpenedDocuments(const PlughostResult& r)
{
    // Keeps the order of the events. Documents that the script opens itself are listed too, so a
    // run with one "open" command gives one entry when no preview was opened and two when it was.
    std::vector<std::string> out;
    for (const Json& e : r.Of("document"))
        if (e["change"].Str() == "open")
            out.push_back(e["path"].Str());
    return out;
}

// Draws a Block with the block tool: the property settings, then the drag.
std::string Block(const std::vector<std::pair<std::string, std::string>>& settings, const std::string& rect)
{
    // The dialog's answers stand in the script before the drag. The rectangle holds two opposite
    // corners, not a size: "300 400 400 500" is a Block 100 wide and 100 high with its lower left
    // corner at 300, 400.
    std::string s = "dialog CMainPropertyDlg\n";
    // The pairs are written in the order given, which a map would not keep. Callers put Subtype
    // before the default entry that belongs to that kind.
    for (const auto& [key, value] : settings) s += "set " + key + " " + Quoted(value) + "\n";
    return s + "set CloseOnApply true\npress ok\ndrag " + rect + "\n";
}

// card.pdf, made once: two pages; page 1 with a text line, a Textflow, an
// image, an image whose file is missing and a PDF Block; page 2 with one
// text line.
const std::string& TemplateFile()
{
    // The directory hangs on a pointer that is never deleted, so no destructor runs on it while
    // later tests still copy the template.
    static TempDir* dir = nullptr;
    static std::string file;
    // A set pointer means the template was attempted, not that it succeeded. If the script saved
    // no file, only the first call reports it here, and fs::copy_file then throws in each
    // Workspace that wants the template.
    if (dir != nullptr)
        return file;
    dir = new TempDir();
    fs::create_directories(dir->file(kFolder));
    fs::copy_file(kData + "base.pdf", dir->file(kFolder + "/base.pdf"));
    file = dir->file(kFolder + "/card.pdf");
    // Draws five Blocks on the first page and one on the second, the six that later reports count.
    // Page numbers in the script start at 0, so "page 1" is the second page. The name "name {x}"
    // carries braces to exercise quoting, and nothere.png is never supplied, which makes the Block
    // "missing" fail.
    const PlughostResult r = RunScript(
        "open " + Quoted(dir->file(kFolder + "/base.pdf")) + "\ntool Calvetta\n" +
        Block({{"Name", "name {x}"}, {"defaulttext", "Anna Berg"}, {"fontsize", "16"}}, "40 700 300 730") +
        Block({{"Name", "address"}, {"Subtype", "Textflow"}, {"defaulttext", "Harbour Road 1 in Hamburg"},
               {"fontsize", "11"}},
              "45 605 295 685") +
        Block({{"Name", "photo"}, {"Subtype", "Image"}, {"defaultimage", "logo.png"}}, "420 600 555 735") +
        Block({{"Name", "missing"}, {"Subtype", "Image"}, {"defaultimage", "nothere.png"}}, "300 400 400 500") +
        Block({{"Name", "stamp"}, {"Subtype", "PDF"}, {"defaultpdf", "stamp.pdf"}}, "400 60 555 180") +
        "page 1\n" + Block({{"Name", "holder"}, {"defaulttext", "Second page words"}, {"fontsize", "12"}},
                           "300 200 560 240") +
        "save " + Quoted(file) + "\n");
    EXPECT_TRUE(file_exists(file));
    return file;
}

// A folder of its own with the template and its default contents.
struct Workspace {
    // The order of these members matters: folder is initialised from dir, and source from folder.
    // Moving one up would read a member that is not yet constructed.
    TempDir dir;
    std::string folder = dir.file(kFolder);
    std::string source = folder + "/card.pdf";
    Workspace()
    {
        fs::create_directories(folder);
        // The first Workspace of the process builds the template here. Each one gets its own copy,
        // so a test can add files or change the document without touching another test's input.
        fs::copy_file(TemplateFile(), source);
        // The Blocks name their default contents without a folder, so logo.png and stamp.pdf must
        // lie beside card.pdf to be found.
        fs::copy_file(kData + "logo.png", folder + "/logo.png");
        fs::copy_file(kData + "stamp.pdf", folder + "/stamp.pdf");
    }
    // Previews are written next to their source by default, so this serves for expected results as
    // well as for further source files that a test places there.
    std::string Output(const std::string& name) const { return folder + "/" + name; }
};

// Loads a configuration file through the configuration dialog and keeps it.
std::string Configure(const std::string& file)
{
    // The file name and the dialog's answers come before the menu command that uses them. Pressing
    // OK after the load makes the options apply to the previews later in the same script.
    return "file " + Quoted(file) +
           "\ndialog DLG_DIALOG_CONFIGURATION\nset click IDC_BUTTON_CONFIG_LOAD\npress ok\n"
           "menu Ktro:MarkUp_DefaultPreviewOptions\n";
}

std::string ConfigFile(const std::string& path, const std::string& preferences, const std::string& options = "")
{
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before its path is returned. Both texts go in as raw XML: preferences are
    // elements such as Layers, options are elements named after a library function.
    std::ofstream(path, std::ios::binary)
        << "<Block_Plugin><Configuration><Preferences>" << preferences
        << "</Preferences><Preview_options>" << options << "</Preview_options></Configuration></Block_Plugin>";
    return path;
}

// Saves the engine's options through the configuration dialog.
std::string SaveConfiguration(const std::string& file)
{
    // Mirrors Configure, but leaves with Cancel: the Save button has already written the file, and
    // the dialog's values are not taken over.
    return "file " + Quoted(file) +
           "\ndialog DLG_DIALOG_CONFIGURATION\nset click IDC_BUTTON_CONFIG_SAVE\npress cancel\n"
           "menu Ktro:MarkUp_DefaultPreviewOptions\n";
}

// Works on the document in front, so a script must open or bring forward its source before this
// line.
const std::string kPreview = "menu Ktro:MarkUp_DefaultPreview\n";

// ---- Reading the preview with qpdf's JSON ---------------------------------------

// The objects whose dictionary has the key with the value.
std::vector<const Json*> ObjectsWhere(const QpdfObjects& pdf, const std::string& key, const std::string& value)
{
    // The pointers lead into the objects held by pdf, so pdf must outlive the result. Only plain
    // objects are searched: qpdf's JSON keeps a stream's dictionary under "stream" and not under
    // "value". Names keep their slash, as in "/Square".
    std::vector<const Json*> out;
    for (const auto& [name, o] : pdf.Objects().members)
        if (o["value"][key].Str() == value)
            out.push_back(&o["value"]);
    return out;
}

// The outline as indented lines "title -> page".
void OutlineLines(const Json& items, int depth, std::vector<std::string>& out)
{
    // Writes a parent before its children and indents by two spaces a level, so a Block at depth 2
    // reads "    photo -> 1". Nesting and order can then be checked by comparing a flat list.
    for (const Json& b : items.items) {
        out.push_back(std::string(depth * 2, ' ') + b["title"].Str() + " -> " +
                      std::to_string(b["destpageposfrom1"].Int()));
        OutlineLines(b["kids"], depth + 1, out);
    }
}

std::vector<std::string> Outline(const std::string& path)
{
    std::vector<std::string> out;
    // The single quotes keep the shell from touching the spaces, braces and "#" in preview paths.
    // A path with an apostrophe would break the command.
    OutlineLines(ParseJson(tooltest::Run("qpdf --json=2 --json-key=outlines '" + path + "'"))["outlines"], 0, out);
    return out;
}

std::string LayerName(const QpdfObjects& pdf, const Json& ref)
{
    // qpdf's JSON marks text strings with a leading "u:", which is cut off here so that expected
    // values can be plain names.
    std::string name = pdf.Resolve(ref)["/Name"].Str();
    return name.rfind("u:", 0) == 0 ? name.substr(2) : name;
}

// The layer order of the viewer: names, nested arrays in brackets.
std::string LayerOrder(const QpdfObjects& pdf, const Json& order)
{
    std::string out;
    // In a PDF layer order, an array that follows a layer holds the layers nested below it. The
    // entries Blocks and then an array with Textline Blocks give "Blocks, [Textline Blocks]".
    for (const Json& item : order.items) {
        if (!out.empty())
            out += ", ";
        out += item.type == Json::kArray ? "[" + LayerOrder(pdf, item) + "]" : LayerName(pdf, item);
    }
    return out;
}

std::string Layers(const QpdfObjects& pdf)
{
    for (const auto& [name, o] : pdf.Objects().members)
        if (o["value"].Has("/OCProperties"))
            return LayerOrder(pdf, pdf.Resolve(o["value"]["/OCProperties"])["/D"]["/Order"]);
    return "<none>";
}

}  // namespace

TEST(PreviewRun, DocumentModeFillsMarksAndReportsEveryBlock)
{
    const Workspace w;
    const std::string saved = w.dir.file("after.QFSoptions");
    // No configuration is loaded, so this run shows the built-in preview options. They are saved
    // after the preview in the same session, so anything the run had left behind in them would
    // appear in the file.
    const PlughostResult r =
        RunScript("open " + Quoted(w.source) + "\n" + kPreview + SaveConfiguration(saved));

    const std::string preview = w.Output("QFS preview #1 for card.pdf");
    // The source comes first because the script opens it; the second entry shows that the plugin
    // opened its result in the host.
    EXPECT_EQ(OpenedDocuments(r), (std::vector<std::string>{w.source, preview}));
    // The Textflow Block counts as a text Block here, giving name, address and holder. With photo,
    // the failed missing and stamp that makes six, so "passed" includes failures.
    EXPECT_EQ(Alerts(r), (std::vector<std::string>{
                             "6 Block(s) passed:\r\n3 Text Block(s) filled successfully\r\n"
                             "1 Image Block(s) filled successfully, 1 error(s)\r\n"
                             "1 PDF Block(s) filled successfully"}));
    ASSERT_TRUE(file_exists(preview));
    EXPECT_TRUE(qpdf_ok(preview));
    EXPECT_TRUE(gs_ok(preview));

    const std::string version = run("pdfinfo '" + preview + "'").out;
    EXPECT_NE(version.find("Creator:         Kestro Block Plugin 4.6p3 based on QFS 8.0.6"), std::string::npos) << version;
    EXPECT_NE(version.find("Title:           Preview\n"), std::string::npos) << version;
    EXPECT_NE(version.find("PDF version:     1.7\n"), std::string::npos) << version;

    const std::string text = pdftotext_utf8(preview);
    for (const char* words : {"Anna Berg", "Harbour Road 1 in Hamburg", "APPROVED", "Second page words"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
    const std::string images = run("pdfimages -list '" + preview + "'").out;
    EXPECT_NE(images.find("   1     0 image      64    64  rgb"), std::string::npos) << images;

    // The failed Block crossed out in magenta, then black again.
    const std::string contents = page_contents(preview, 1);
    // The Block's corners 300, 400 and 400, 500 become a "re" with width and height 100, followed
    // by both diagonals. The text is matched in one piece, so a changed order of operators fails
    // too.
    EXPECT_NE(contents.find("1 0 1 RG\n300 400 100 100 re\n300 400 m\n400 500 l\n300 500 m\n400 400 l\nS\n0 0 0 RG"),
              std::string::npos)
        << contents;

    const QpdfObjects pdf(preview);
    const std::vector<std::string> outline = Outline(preview);
    const std::string error = "Couldn't open image file 'nothere.png' for reading (file not found) "
                              "[Error 1016 in PDF_fill_imageblock]";
    // The outline splits text Blocks into Textline and Textflow, unlike the report. The failed
    // image is listed only under the errors, with the library's message in its title, and each
    // page begins its own groups.
    EXPECT_EQ(outline, (std::vector<std::string>{
                           "Page 1 -> 1", "  Textline Blocks -> 1", "    name {x} -> 1",
                           "  Textflow Blocks -> 1", "    address -> 1", "  Image Blocks -> 1", "    photo -> 1",
                           "  PDF Blocks -> 1", "    stamp -> 1", "  Blocks with errors -> 1",
                           "    'missing': " + error + " -> 1", "Page 2 -> 2", "  Textline Blocks -> 2",
                           "    holder -> 2"}));

    EXPECT_EQ(Layers(pdf), "Background, Blocks, [Textline Blocks, Textflow Blocks, Image Blocks, PDF Blocks, "
                           "Blocks with errors], Block information");
    // One dashed annotation per filled or failed Block, in the information
    // layer and the kind's colour; the name with braces stays one title.
    std::map<std::string, std::string> annots;
    for (const Json* a : ObjectsWhere(pdf, "/Subtype", "/Square")) {
        EXPECT_EQ(LayerName(pdf, (*a)["/OC"]), "Block information");
        EXPECT_EQ((*a)["/BS"]["/S"].Str(), "/D");
        std::string colour;
        for (const Json& c : (*a)["/C"].items) colour += (colour.empty() ? "" : " ") + Number(c.number);
        // The map makes the comparison independent of the order of objects in the file. substr(2)
        // drops qpdf's "u:" from the title.
        annots[(*a)["/T"].Str().substr(2)] = colour + " | " + (*a)["/Contents"].Str();
    }
    // Both text kinds share one colour. The failed image keeps the image colour, so only its
    // message sets it apart from a filled one.
    EXPECT_EQ(annots, (std::map<std::string, std::string>{{"name {x}", "1 0.5 0.5 | "},
                                                          {"address", "1 0.5 0.5 | "},
                                                          {"photo", "0 0.5 0 | "},
                                                          {"missing", "0 0.5 0 | u:" + error},
                                                          {"stamp", "0 0 0.5 | "},
                                                          {"holder", "1 0.5 0.5 | "}}));

    // The source's folder served this run only: the saved configuration
    // keeps the built-in search path alone.
    const std::string config = slurp(saved);
    EXPECT_EQ(config.find(kFolder), std::string::npos) << config;
    // Shows that the search path was saved at all; without this, the check for the folder's
    // absence would also pass on a configuration with no path in it.
    EXPECT_NE(config.find("searchpath={{"), std::string::npos) << config;
}

TEST(PreviewRun, PageModeNamesEachRunAndHoldsOnePage)
{
    const Workspace w;
    const std::string config = ConfigFile(w.dir.file("page.QFSoptions"),
                                          "<Preview_mode>page</Preview_mode><Layers>true</Layers>");
    // Four characters go from any name: card.ai gives car.
    const std::string other = w.Output("card.ai");
    fs::copy_file(w.source, other);
    // After a preview the new document is in front, so "front 0" goes back to the first one before
    // the second run. The third run starts from the other document.
    const PlughostResult r =
        RunScript(Configure(config) + "open " + Quoted(w.source) + "\npage 1\n" + kPreview + "front 0\n" + kPreview +
                  "open " + Quoted(other) + "\npage 1\n" + kPreview);

    // Page mode looks at the current page alone, so only holder is counted out of the template's
    // six Blocks.
    const std::string report = "1 Block(s) passed:\r\n1 Text Block(s) filled successfully";
    EXPECT_EQ(Alerts(r), (std::vector<std::string>{report, report, report}));
    // The number goes on counting across documents in one session: the third run gets #3 although
    // its source differs. "_p2" counts pages from 1, while the script's "page 1" counts from 0.
    for (const char* name :
         {"QFS preview #1 for card_p2.pdf", "QFS preview #2 for card_p2.pdf", "QFS preview #3 for car_p2.pdf"}) {
        const std::string preview = w.Output(name);
        ASSERT_TRUE(file_exists(preview)) << name;
        EXPECT_TRUE(qpdf_ok(preview));
        EXPECT_NE(run("pdfinfo '" + preview + "'").out.find("Pages:           1\n"), std::string::npos);
        EXPECT_NE(pdftotext_utf8(preview).find("Second page words"), std::string::npos);
        const QpdfObjects pdf(preview);
        const std::vector<std::string> outline = Outline(preview);
        // The single page is numbered anew: the source's second page is page 1 of the preview, in
        // titles and destinations alike.
        EXPECT_EQ(outline, (std::vector<std::string>{"Page 1 -> 1", "  Textline Blocks -> 1", "    holder -> 1"}));
        // Layers that no page uses are left out.
        EXPECT_EQ(Layers(pdf), "Background, Blocks, [Textline Blocks], Block information");
    }
}

TEST(PreviewRun, SourceWithoutBlocks)
{
    struct Case {
        const char* layers;
        bool opened;
    };
    // Without Blocks the alert is the same either way, but the layer setting decides about the
    // output: with layers no file is left and nothing opens, without them a preview of the bare
    // page is still made.
    for (const Case c : {Case{"true", false}, Case{"false", true}}) {
        const Workspace w;
        const std::string source = w.Output("plain.pdf");
        fs::copy_file(kData + "base.pdf", source);
        const std::string config = ConfigFile(w.dir.file("c.QFSoptions"), std::string("<Layers>") + c.layers + "</Layers>");
        const PlughostResult r = RunScript(Configure(config) + "open " + Quoted(source) + "\n" + kPreview);
        const std::string preview = w.Output("QFS preview #1 for plain.pdf");
        EXPECT_EQ(Alerts(r), (std::vector<std::string>{"No Blocks were found for preview"})) << c.layers;
        EXPECT_EQ(OpenedDocuments(r).size(), c.opened ? 2u : 1u) << c.layers;
        EXPECT_EQ(file_exists(preview), c.opened) << c.layers;
        if (c.opened) {
            EXPECT_TRUE(qpdf_ok(preview));
        }
    }
}

TEST(PreviewRun, UnsavedEditsReachThePreviewOnlyWithAutosave)
{
    for (const bool autosave : {false, true}) {
        const Workspace w;
        const std::string config = ConfigFile(w.dir.file("c.QFSoptions"),
                                              std::string("<Autosave>") + (autosave ? "true" : "false") + "</Autosave>");
        const PlughostResult r =
            RunScript(Configure(config) + "open " + Quoted(w.source) + "\ntool Calvetta\n" +
                      Block({{"Name", "fresh"}, {"defaulttext", "Unsaved words"}}, "40 300 300 330") + kPreview);
        const std::string preview = w.Output("QFS preview #1 for card.pdf");
        ASSERT_TRUE(file_exists(preview)) << autosave;
        // Compares the search result with the setting itself, so the words must be present with
        // autosave and absent without it.
        EXPECT_EQ(pdftotext_utf8(preview).find("Unsaved words") != std::string::npos, autosave);
        const std::vector<std::string> alerts = Alerts(r);
        ASSERT_EQ(alerts.size(), 1u);
        // rfind with position 0 tests for a prefix. The template brings six Blocks and the fresh
        // one makes seven.
        EXPECT_EQ(alerts[0].rfind(autosave ? "7 Block(s) passed:" : "6 Block(s) passed:", 0), 0u) << alerts[0];
    }
}

TEST(PreviewRun, LibraryFailureIsAlertedAndLeavesNoFile)
{
    // Each option list makes one library call fail; before and after the
    // output document was begun.
    for (const char* function : {"PDF_open_jov_document", "PDF_begin_document", "PDF_open_jov_page",
                                 "PDF_fill_textblock", "PDF_fit_jov_page"}) {
        const Workspace w;
        // The element's name selects the call that receives the option. For PDF_fill_textblock
        // this gives "<PDF_fill_textblock>nosuchoption=1</PDF_fill_textblock>", so a known
        // function fails at a known point.
        const std::string element = std::string("<") + function + ">nosuchoption=1</" + function + ">";
        const std::string config = ConfigFile(w.dir.file("c.QFSoptions"), "", element);
        const PlughostResult r = RunScript(Configure(config) + "open " + Quoted(w.source) + "\n" + kPreview);
        const std::vector<std::string> alerts = Alerts(r);
        // Exactly one alert: the error replaces the usual report of filled Blocks and does not
        // come on top of it.
        ASSERT_EQ(alerts.size(), 1u) << function;
        EXPECT_EQ(alerts[0].rfind(std::string("Preview error in ") + function + ": ", 0), 0u) << alerts[0];
        EXPECT_NE(alerts[0].find("nosuchoption"), std::string::npos) << alerts[0];
        EXPECT_EQ(OpenedDocuments(r).size(), 1u) << function;
        // Matters most for the calls made after PDF_begin_document succeeded, when an unfinished
        // output could otherwise stay behind.
        EXPECT_FALSE(file_exists(w.Output("QFS preview #1 for card.pdf"))) << function;
    }
}

// A PDF/X-4 source written by the library, given a text Block with the
// block tool: the preview claims PDF/X-4, carries the source's output
// intent and embeds the Block's font.
TEST(PreviewRun, CloneModeCopiesThePdfX4ClaimAndOutputIntent)
{
    const Workspace w;
    const std::string bare = w.Output("x4bare.pdf");
    const std::string source = w.Output("x4.pdf");
    PDF* p = PDF_new();
    std::string error;
    PDF_TRY(p)
    {
        // A refused begin shows in the return value, later failures arrive in PDF_CATCH. Both end
        // up in error, which is asserted only after PDF_delete, so the library object is released
        // even when the test stops there.
        if (PDF_begin_document(p, bare.c_str(), 0, "pdfx=PDF/X-4") != 1) {
            error = PDF_get_errmsg(p);
        } else {
            PDF_set_info(p, "Creator", "preview test");
            PDF_set_info(p, "Title", "source");
            // The profile is read from the Ghostscript installation of the machine. It is a CMYK
            // profile with four components, the number looked up in the preview's output intent at
            // the end.
            PDF_load_iccprofile(p, "/usr/share/color/icc/ghostscript/default_cmyk.icc", 0, "usage=outputintent");
            PDF_begin_page_ext(p, 300, 300, "");
            PDF_end_page_ext(p, "");
            PDF_end_document(p, "");
        }
    }
    PDF_CATCH(p) { error = PDF_get_errmsg(p); }
    PDF_delete(p);
    ASSERT_EQ(error, "");

    // The font is a host font, found through fontconfig in the host's
    // process (which uses fontconfig itself).
    const std::string config = ConfigFile(w.dir.file("c.QFSoptions"), "<Layers>false</Layers><Clone>true</Clone>");
    // The Block is drawn into the bare file, saved under a new name and reopened, so the preview
    // starts from a document on disk that has both the claim and the Block.
    const PlughostResult r = RunScript(
        Configure(config) + "open " + Quoted(bare) + "\ntool Calvetta\n" +
        Block({{"Name", "claim"}, {"defaulttext", "Printed as claimed"}, {"fontname", "DejaVuSans"}}, "20 200 280 240") + "save " +
        Quoted(source) + "\nclose\nopen " + Quoted(source) + "\n" + kPreview);
    const std::string preview = w.Output("QFS preview #1 for x4.pdf");
    EXPECT_EQ(Alerts(r), (std::vector<std::string>{"1 Block(s) passed:\r\n1 Text Block(s) filled successfully"}));
    ASSERT_TRUE(file_exists(preview));
    EXPECT_TRUE(qpdf_ok(preview));
    EXPECT_NE(run("pdfinfo '" + preview + "'").out.find("PDF subtype:    PDF/X-4\n"), std::string::npos);
    EXPECT_NE(pdftotext_utf8(preview).find("Printed as claimed"), std::string::npos);
    const std::string fonts = pdffonts_table(preview);
    EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
    // The table lists embedded and subset next to each other, so " no no " would be a font that is
    // neither. PDF/X demands embedded fonts.
    EXPECT_EQ(fonts.find(" no no "), std::string::npos) << fonts;

    const QpdfObjects pdf(preview);
    std::vector<const Json*> intents = ObjectsWhere(pdf, "/S", "/GTS_PDFX");
    ASSERT_EQ(intents.size(), 1u);
    const std::string profile = (*intents[0])["/DestOutputProfile"].Str();
    // The profile entry is a reference such as "12 0 R", and qpdf's JSON names that object "obj:12
    // 0 R". /N is the number of colour components, 4 for CMYK.
    EXPECT_EQ(pdf.Objects()["obj:" + profile]["stream"]["dict"]["/N"].Int(), 4) << profile;
    // No preview annotations in a PDF/X document.
    EXPECT_TRUE(ObjectsWhere(pdf, "/Subtype", "/Square").empty());
}

// Block dictionaries written by hand: the Status values that skip a Block,
// default entries that are missing or no string, a textflow entry that is
// false, a kind the preview does not know, two failures (one naming an
// image outside the search path), a text on a background and a second page
// without Blocks.
TEST(PreviewRun, BlocksSkippedCountedAndMarkedByTheirEntries)
{
    const Workspace w;
    const std::string text = "/Type /Block /Subtype /Text /fontname (Helvetica) /fontsize 12 ";
    const std::string absolute = kData + "logo.png";
    // The position in this list gives the object number, starting at 1: the third entry is the
    // page that /Kids calls "3 0 R". Inserting an object means renumbering the references after
    // it.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /PieceInfo << /Kestro << "
        "/LastModified (D:20270101000000Z) /Private << /Version 9 /PluginVersion (4.6p3) /Blocks << "
        "/a1 << " + text + "/ID 1 /Name (a1) /Rect [10 350 200 370] /Status /static /defaulttext (Filled one) "
        "/backgroundcolor [/DeviceGray 0.5] >> "
        "/b2 << " + text + "/ID 2 /Name (b2) /Rect [10 320 200 340] /Status /ignoredefault /defaulttext (Skipped words) >> "
        "/c3 << " + text + "/ID 3 /Name (c3) /Rect [10 290 200 310] /Status /ignore >> "
        "/d4 << " + text + "/ID 4 /Name (d4) /Rect [10 260 200 280] /defaulttext 12 >> "
        "/e5 << " + text + "/ID 5 /Name (e5) /Rect [10 230 200 250] /textflow false /defaulttext (Line words) >> "
        "/f6 << /Type /Block /Subtype /Barcode /ID 6 /Name (f6) /Rect [10 200 200 220] /defaulttext (Code) >> "
        "/g7 << /Type /Block /Subtype /Image /ID 7 /Name (g7) /Rect [210 300 300 390] /defaultimage (" + absolute + ") >> "
        "/h8 << /Type /Block /Subtype /Image /ID 8 /Name (h8) /Rect [210 200 300 290] /defaultimage (gone.png) >> "
        ">> >> >> >> >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
    };
    const std::string source = w.Output("hand.pdf");
    fs::copy_file(WritePdfObjects("preview_run_hand.pdf", objects, " /Root 1 0 R"), source);

    const PlughostResult r = RunScript("open " + Quoted(source) + "\n" + kPreview);
    // Eight Blocks are written but seven counted, as the Barcode is left out altogether. a1 and e5
    // are filled; b2, c3 and d4 are ignored, d4 because its default text is a number; g7 and h8
    // fail.
    EXPECT_EQ(Alerts(r), (std::vector<std::string>{"7 Block(s) passed:\r\n2 Text Block(s) filled successfully, 3 ignored"
                                                   "\r\n0 Image Block(s) filled successfully, 2 error(s)"}));
    const std::string preview = w.Output("QFS preview #1 for hand.pdf");
    ASSERT_TRUE(file_exists(preview));
    EXPECT_TRUE(qpdf_ok(preview));
    const std::string words = pdftotext_utf8(preview);
    EXPECT_NE(words.find("Filled one"), std::string::npos) << words;
    EXPECT_NE(words.find("Line words"), std::string::npos) << words;
    for (const char* absent : {"Skipped words", "Code"})
        EXPECT_EQ(words.find(absent), std::string::npos) << absent;
    // The text on a1's gray background is black, not the background's gray.
    PageImage img;
    // At 72 dpi one pixel is one point, which lets the Block's rectangle be used directly as pixel
    // positions.
    ASSERT_TRUE(render_page(preview, 1, &img, 72));
    int ink = 0;
    // PDF counts y from the bottom and the image from the top, so on the 400 point page the
    // Block's 350 to 370 becomes rows 30 to 50. One pixel is left off at each edge. The half gray
    // background lies well above the limit of 40, so only dark text counts.
    for (int y = 400 - 370 + 1; y < 400 - 350 - 1; y++)
        for (int x = 11; x < 199; x++)
            ink += img.rgb[3 * (static_cast<size_t>(y) * img.width + x)] < 40 ? 1 : 0;
    EXPECT_GT(ink, 40);

    const QpdfObjects pdf(preview);
    const std::vector<std::string> outline = Outline(preview);
    // Guards the fixed indexes below. Ten lines also mean that b2, f6 and the second page appear
    // nowhere: an ignored Block with default text is not listed as empty, and a page without
    // Blocks gets no entry.
    ASSERT_EQ(outline.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(outline.begin(), outline.begin() + 7),
              (std::vector<std::string>{"Page 1 -> 1", "  Textline Blocks -> 1", "    a1 -> 1", "    e5 -> 1",
                                        "  Empty Blocks -> 1", "    c3 -> 1", "    d4 -> 1"}));
    EXPECT_EQ(outline[7], "  Blocks with errors -> 1");
    // The image outside the search path is refused like a missing one.
    const std::string suffix = " in PDF_fill_imageblock] -> 1";
    // Only the start and the end of each error title are compared, so the library's wording and
    // error number in between may differ for the two images.
    for (int i : {8, 9}) {
        EXPECT_EQ(outline[i].rfind(i == 8 ? "    'g7': " : "    'h8': ", 0), 0u) << outline[i];
        ASSERT_GT(outline[i].size(), suffix.size());
        EXPECT_EQ(outline[i].substr(outline[i].size() - suffix.size()), suffix) << outline[i];
    }
    // The failed images began their kind's layer before they failed;
    // Textflow and PDF stay unused and are left out.
    EXPECT_EQ(Layers(pdf), "Background, Blocks, [Textline Blocks, Image Blocks, Blocks with errors], Block information");
    std::vector<std::string> titles;
    for (const Json* a : ObjectsWhere(pdf, "/Subtype", "/Square")) titles.push_back((*a)["/T"].Str());
    std::sort(titles.begin(), titles.end());
    // Filled and failed Blocks get an annotation, skipped ones do not. The titles are sorted
    // because the order of objects in the file says nothing about the order of Blocks.
    EXPECT_EQ(titles, (std::vector<std::string>{"u:a1", "u:e5", "u:g7", "u:h8"}));
    const std::string contents = page_contents(preview, 1);
    // Both rectangles are 90 by 90: [210 300 300 390] gives "210 300 90 90 re" and diagonals that
    // end at 300, 390 and 300, 300.
    for (const char* cross : {"210 300 90 90 re\n210 300 m\n300 390 l\n210 390 m\n300 300 l\nS",
                              "210 200 90 90 re\n210 200 m\n300 290 l\n210 290 m\n300 200 l\nS"})
        EXPECT_NE(contents.find(cross), std::string::npos) << cross;
}

TEST(PreviewRun, OtherOutputFolder)
{
    // A folder named with its trailing delimiter, and one that does not exist.
    for (const bool exists : {true, false}) {
        const Workspace w;
        const std::string out = w.dir.file(exists ? "out" : "missing/out");
        if (exists)
            fs::create_directories(out);
        // The setting ends in a slash while the expected path has just one before the file name,
        // so the delimiter must not be doubled in the reported path.
        const std::string config =
            ConfigFile(w.dir.file("c.QFSoptions"), "<Destination>" + out + "/</Destination>");
        const PlughostResult r = RunScript(Configure(config) + "open " + Quoted(w.source) + "\n" + kPreview);
        const std::string preview = out + "/QFS preview #1 for card.pdf";
        const std::vector<std::string> alerts = Alerts(r);
        ASSERT_EQ(alerts.size(), 1u);
        if (exists) {
            // The default contents are still found in the source's folder.
            EXPECT_EQ(alerts[0].rfind("6 Block(s) passed:", 0), 0u) << alerts[0];
            EXPECT_EQ(OpenedDocuments(r), (std::vector<std::string>{w.source, preview}));
            EXPECT_TRUE(qpdf_ok(preview));
            EXPECT_FALSE(file_exists(w.Output("QFS preview #1 for card.pdf")));
        } else {
            // The missing folder is not created. The error surfaces at PDF_begin_document, the
            // call that opens the output file, and nothing but the source is opened.
            EXPECT_EQ(alerts[0].rfind("Preview error in PDF_begin_document: ", 0), 0u) << alerts[0];
            EXPECT_EQ(OpenedDocuments(r).size(), 1u);
        }
    }
}
