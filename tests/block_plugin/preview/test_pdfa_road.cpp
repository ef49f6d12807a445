// The main road under PDF/A-1b: templates that are PDF/A-1b (written by the
// library with an sRGB or a CMYK output intent, and one made by
// Ghostscript), Blocks drawn on them with the block tool and saved through
// plughost, then filled per record by the library into PDF/A-1b documents
// that copy the template's output intent, with and without optimize, and
// previewed in clone mode. PDFBox Preflight, qpdf, Ghostscript and MuPDF
// judge every file on the road.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestro.h"
#include "pdf_readers.h"
#include "plughost_runner.h"
#include "testkit.h"
#include "tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::QpdfObjects;

const std::string kData = std::string(KESTRO_SOURCE_DIR) + "/tests/data/";
const char kSrgbProfile[] = "/usr/share/color/icc/sRGB.icc";
const char kCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Steps of the road (template/step) that wait on mends of the library, with
// the reason. Each must still fail (the library refuses to write the file,
// or Preflight rejects it), so that its entry goes once the library is
// mended.
const std::map<std::string, std::string> kAwaitingLibrary = {};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The number of colour components of the profile of a file's PDF/A output
// intent; 0 without one.
int IntentComponents(const std::string& file)
{
    const QpdfObjects pdf(file);
    const Json& catalog = pdf.Resolve(pdf.Objects()["trailer"]["value"]["/Root"]);
    const Json& intents = pdf.Resolve(catalog["/OutputIntents"]);
    if (intents.items.size() != 1)
        return 0;
    const Json& intent = pdf.Resolve(intents.items[0]);
    if (intent["/S"].Str() != "/GTS_PDFA1")
        return 0;
    return pdf.Objects()["obj:" + intent["/DestOutputProfile"].Str()]["stream"]["dict"]["/N"].Int();
}

// One step of the road: the file was written (error is what the writer
// said) and every judge accepts it as PDF/A-1b with an output intent of
// the template's colour model; a step of kAwaitingLibrary must still fail.
void ExpectOnRoad(const std::string& what, const std::string& file, int components, const std::string& error = "")
{
    SCOPED_TRACE(what + ": " + file);
    const auto awaiting = kAwaitingLibrary.find(what);
    if (awaiting != kAwaitingLibrary.end()) {
        EXPECT_TRUE(!error.empty() || !file_exists(file) || !preflight_ok(file))
            << what << " is on the road now: remove it from kAwaitingLibrary (" << awaiting->second << ")";
        return;
    }
    EXPECT_EQ(error, "");
    ASSERT_TRUE(file_exists(file));
    EXPECT_TRUE(qpdf_ok(file));
    EXPECT_TRUE(gs_ok(file));
    EXPECT_TRUE(mutool_ok(file));
    EXPECT_TRUE(preflight_ok(file));
    EXPECT_EQ(IntentComponents(file), components);
}

// A one-page PDF/A-1b letter head of the library: a band and a frame in the
// intent's colour model, a line of text in an embedded font.
std::string LibraryTemplate(const std::string& path, const char* profile, bool cmyk)
{
    PDF* p = PDF_new();
    std::string error;
    PDF_TRY(p)
    {
        PDF_set_parameter(p, "FontOutline", (std::string("DejaVuSans=") + kDejaVu).c_str());
        PDF_set_parameter(p, "textformat", "utf8");
        if (PDF_begin_document(p, path.c_str(), 0, "pdfa=PDF/A-1b:2005") != 1) {
            error = PDF_get_errmsg(p);
        } else {
            PDF_set_info(p, "Title", "Northwind letter");
            if (PDF_load_iccprofile(p, profile, 0, "usage=outputintent") == -1)
                error = PDF_get_errmsg(p);
            const int font = PDF_load_font(p, "DejaVuSans", 0, "unicode", "embedding");
            PDF_begin_page_ext(p, 595, 842, "");
            if (cmyk)
                PDF_setcolor(p, "fill", "cmyk", 0.9, 0.5, 0, 0.2);
            else
                PDF_setcolor(p, "fill", "rgb", 0.12, 0.30, 0.55, 0);
            PDF_rect(p, 0, 772, 595, 70);
            PDF_fill(p);
            PDF_setcolor(p, "fillstroke", "gray", 0.3, 0, 0, 0);
            PDF_setlinewidth(p, 0.5);
            PDF_rect(p, 40, 600, 260, 90);
            PDF_stroke(p);
            PDF_setfont(p, font, 9);
            PDF_show_xy(p, "Northwind Harbour, Quay Street 4, 20095 Hamburg", 40, 140);
            PDF_end_page_ext(p, "");
            PDF_end_document(p, "");
        }
    }
    PDF_CATCH(p) { error = PDF_get_errmsg(p); }
    PDF_delete(p);
    EXPECT_EQ(error, "") << path;
    return path;
}

struct Source {
    const char* name;
    std::string (*make)(const std::string& path);
    bool cmyk;   // the output intent's colour model
};

const Source kSources[] = {
    {"srgb", [](const std::string& path) { return LibraryTemplate(path, kSrgbProfile, false); }, false},
    {"cmyk", [](const std::string& path) { return LibraryTemplate(path, kCmykProfile, true); }, true},
    {"ghostscript",
     [](const std::string& path) {
         fs::copy_file(kData + "producers/gs-pdfa1b.pdf", path);
         return path;
     },
     false},
};

// Draws a Block with the block tool: the property settings, then the drag.
std::string Block(const std::vector<std::pair<std::string, std::string>>& settings, const std::string& rect)
{
    std::string s = "dialog CMainPropertyDlg\n";
    for (const auto& [key, value] : settings)
        s += "set " + key + " " + Quoted(value) + "\n";
    return s + "set CloseOnApply true\npress ok\ndrag " + rect + "\n";
}

// The Blocks of the road, in the template's colour model.
std::string Blocks(bool cmyk)
{
    const std::string ink = cmyk ? "DeviceCMYK [0 0 0 1]" : "DeviceRGB [0.1 0.1 0.1]";
    return Block({{"Name", "name"}, {"defaulttext", "Anna Berg"}, {"fontname", "DejaVuSans"}, {"fontsize", "14"},
                  {"fillcolor", ink}},
                 "45 650 295 680") +
           Block({{"Name", "address"}, {"Subtype", "Textflow"}, {"defaulttext", "Harbour Road 1 in Hamburg"},
                  {"fontname", "DejaVuSans"}, {"fontsize", "11"}, {"fillcolor", ink}},
                 "45 605 295 645") +
           Block({{"Name", "greeting"}, {"defaulttext", "Dear customer,"}, {"fontname", "DejaVuSans"},
                  {"fontsize", "12"}, {"fillcolor", ink}},
                 "40 520 555 545");
}

struct Record {
    const char* name;
    const char* address;
    const char* greeting;
};

const Record kRecords[] = {
    {"Anna Lindqvist", "Anna Lindqvist\nStorgatan 12\n114 51 Stockholm", "Dear Anna, your trip to Lisbon is confirmed."},
    {"Chloé Dubois", "Chloé Dubois\n3 rue des Lilas\n69003 Lyon", "Chère Chloé, votre voyage à Québec est confirmé."},
};

// One PDF/A-1b document with a filled copy of the template per record, the
// template's output intent copied; "" or what went wrong.
std::string FillRecords(const std::string& tpl, const std::string& out, bool optimize)
{
    // Nothing inside PDF_TRY needs destroying: a raised error leaves it by
    // a long jump.
    const std::string options = std::string("pdfa=PDF/A-1b:2005") + (optimize ? " optimize=true" : "");
    PDF* p = PDF_new();
    std::string error;
    PDF_TRY(p)
    {
        const int doc = PDF_begin_document(p, out.c_str(), 0, options.c_str()) == 1
                            ? PDF_open_jov_document(p, tpl.c_str(), 0, "")
                            : -1;
        if (doc == -1) {
            error = PDF_get_errmsg(p);
        } else {
            PDF_set_info(p, "Title", "Northwind letters");
            if (PDF_process_jov(p, doc, -1, "action=copyoutputintent") < 1)
                error = std::string("no output intent copied: ") + PDF_get_errmsg(p);
            const int page = PDF_open_jov_page(p, doc, 1, "cloneboxes");
            for (const Record& r : kRecords) {
                PDF_begin_page_ext(p, 595, 842, "");
                PDF_fit_jov_page(p, page, 0, 0, "cloneboxes");
                const char* const fills[][2] = {{"name", r.name}, {"address", r.address}, {"greeting", r.greeting}};
                for (const auto& [block, value] : fills) {
                    if (PDF_fill_textblock(p, page, block, value, 0, "textformat=utf8 embedding=true") == -1)
                        error += std::string(block) + ": " + PDF_get_errmsg(p) + "\n";
                }
                PDF_end_page_ext(p, "");
            }
            PDF_close_jov_page(p, page);
            PDF_close_jov_document(p, doc);
            PDF_end_document(p, "");
        }
    }
    PDF_CATCH(p) { error += std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p); }
    PDF_delete(p);
    return error;
}

}  // namespace

TEST(PdfARoad, TemplatesBlocksRecordsAndPreviewStayPdfA)
{
    TempDir dir;
    const std::string config = dir.file("clone.QFSoptions");
    std::ofstream(config, std::ios::binary) << "<Block_Plugin><Configuration><Preferences><Layers>false</Layers>"
                                               "<Clone>true</Clone></Preferences></Configuration></Block_Plugin>";
    // One host session: each template gets its Blocks, is saved, opened
    // again and previewed in clone mode (the n-th preview is "#n").
    std::string script = "file " + Quoted(config) +
                         "\ndialog DLG_DIALOG_CONFIGURATION\nset click IDC_BUTTON_CONFIG_LOAD\npress ok\n"
                         "menu Ktro:MarkUp_DefaultPreviewOptions\n";
    for (const Source& s : kSources) {
        const std::string folder = dir.file(s.name);
        fs::create_directories(folder);
        const std::string bare = s.make(folder + "/bare.pdf");
        ExpectOnRoad(std::string(s.name) + "/bare", bare, s.cmyk ? 4 : 3);
        script += "open " + Quoted(bare) + "\ntool Calvetta\n" + Blocks(s.cmyk) + "save " +
                  Quoted(folder + "/template.pdf") + "\nclose\nopen " + Quoted(folder + "/template.pdf") +
                  "\nmenu Ktro:MarkUp_DefaultPreview\n";
    }
    const PlughostResult r = RunScript(script);
    const std::vector<std::string> alerts = r.AlertTexts();
    ASSERT_EQ(alerts.size(), std::size(kSources));

    int n = 0;
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        const std::string folder = dir.file(s.name);
        const std::string tpl = folder + "/template.pdf";
        EXPECT_EQ(alerts[n], "3 Block(s) passed:\r\n3 Text Block(s) filled successfully");
        const int components = s.cmyk ? 4 : 3;
        ExpectOnRoad(std::string(s.name) + "/template", tpl, components);
        EXPECT_EQ(QpdfObjects(tpl).Blocks(0).size(), 3u);
        const std::string preview = folder + "/QFS preview #" + std::to_string(++n) + " for template.pdf";
        ExpectOnRoad(std::string(s.name) + "/preview", preview, components);
        EXPECT_NE(pdftotext_utf8(preview).find("Anna Berg"), std::string::npos);
        for (bool optimize : {false, true}) {
            const std::string step = optimize ? "records-optimized" : "records";
            const std::string out = folder + "/" + step + ".pdf";
            const std::string error = FillRecords(tpl, out, optimize);
            ExpectOnRoad(std::string(s.name) + "/" + step, out, components, error);
            if (error.empty()) {
                EXPECT_NE(pdftotext_utf8(out).find("Chère Chloé"), std::string::npos);
            }
        }
    }
}
