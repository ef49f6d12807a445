// Taking over the source's PDF/A or PDF/X level: sources made with the
// library (or written object by object where the library cannot make
// them), their levels read through the binding, the cloning rules as one
// table of cases, and the preview document begun with the rules' options,
// read back with qpdf, pdfinfo and the library's own object query.
#include "preview/CClonePreview.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_test_util.h"
#include "kestro.h"
#include "pdf_readers.h"
#include "service/CService.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

// A printer profile of the Ghostscript package.
const char kCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::string OutPath(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/preview_clone_" + name;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::wstring W(const std::string& s) { return Service.StringToWString(s); }

bool QpdfClean(const std::string& path, std::string& output)
{
    output = tooltest::Run("qpdf --check '" + path + "' 2>&1; echo rc=$?");
    return output.find("rc=0\n") != std::string::npos;
}

// One page of 200 × 200 points with a grey square, in a document begun
// with the options; the output intent is "" (none), a standard name or a
// profile file. A tagged document puts the page under a root item.
std::string MakeWithLibrary(const std::string& name, const std::string& options,
                            const std::string& intent, bool tagged)
{
    const std::string path = OutPath(name + ".pdf");
    PDF* p = PDF_new();
    std::string error;
    PDF_TRY(p)
    {
        if (PDF_begin_document(p, path.c_str(), 0, options.c_str()) != 1) {
            error = PDF_get_errmsg(p);
        } else {
            PDF_set_info(p, "Creator", "clone test");  // PDF/X needs both
            PDF_set_info(p, "Title", "source");
            if (!intent.empty())
                PDF_load_iccprofile(p, intent.c_str(), 0, "usage=outputintent");
            const int root = tagged ? PDF_begin_item(p, "Document", "") : -1;
            PDF_begin_page_ext(p, 200, 200, "");
            PDF_setcolor(p, "fill", "gray", 0.5, 0, 0, 0);
            PDF_rect(p, 50, 50, 100, 100);
            PDF_fill(p);
            PDF_end_page_ext(p, "");
            if (tagged)
                PDF_end_item(p, root);
            PDF_end_document(p, "");
        }
    }
    PDF_CATCH(p) { error = PDF_get_errmsg(p); }
    PDF_delete(p);
    EXPECT_EQ(error, "") << name;
    return path;
}

// A document written object by object (objects 1 to 4: catalog, pages,
// page, XMP packet): catalog entries, the properties of the packet's
// description, an optional profile stream (object 5) for the output intent
// to name, and an optional information dictionary.
struct HandMade {
    std::string catalogExtra;
    std::string xmpProperties;
    enum { NoProfile, Profile, EmptyProfile } profile = NoProfile;
    std::string info;
};

std::string MakeByHand(const std::string& name, const HandMade& h)
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R " + h.catalogExtra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    };
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' "
        "xmlns:pdfxid='http://www.npes.org/pdfx/ns/id/'>" +
        h.xmpProperties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='r'?>";
    objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                      " >>\nstream\n" + xmp + "\nendstream");
    if (h.profile != HandMade::NoProfile) {
        const std::string data = h.profile == HandMade::Profile ? ReadAll(kCmykProfile) : "";
        objects.push_back("<< /N 4 /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                          "\nendstream");
    }
    std::string trailer = " /Root 1 0 R";
    if (!h.info.empty()) {
        objects.push_back(h.info);
        trailer += " /Info " + std::to_string(objects.size()) + " 0 R";
    }
    return hosttest::WritePdfObjects("preview_clone_" + name + ".pdf", objects, trailer);
}

// An output-intent array naming the profile stream (object 5) when there is one.
std::string Intents(const char* subtype, bool withProfile)
{
    return std::string("/OutputIntents [<< /Type /OutputIntent /S /") + subtype +
           " /OutputConditionIdentifier (Press)" + (withProfile ? " /DestOutputProfile 5 0 R" : "") +
           " >>]";
}

// What the object query reads of a file.
struct Claims {
    std::string pdfx, pdfa;
    bool intent = false;
};

Claims ReadClaims(const std::string& path)
{
    kestro::Kestro pdf;
    const int doc = pdf.open_jov_document(W(path), L"");
    EXPECT_GE(doc, 0) << path;
    if (doc < 0)
        return {};
    CClonePreview clone(&pdf, doc);
    Claims c{clone.PDFXStatus(), clone.PDFAStatus(), clone.HasIntent()};
    pdf.close_jov_document(doc);
    return c;
}

// The preview's document steps: begin with the options, the information
// entries, the output-intent copy, one page with the source's first page
// placed, end. The copy's result.
int MakePreview(kestro::Kestro& pdf, int doc, const CClonePreview& clone, const CloneOutcome& outcome,
                const std::string& path, const std::string& options)
{
    if (pdf.begin_document(W(path), W(options)) < 0) {
        ADD_FAILURE() << Service.WStringToString(pdf.get_errmsg());
        return -1;
    }
    pdf.set_info(L"Creator", L"clone test");
    pdf.set_info(L"Title", L"preview");
    const int copied = clone.CopyOutputIntent(outcome.standardFree);
    const int page = pdf.open_jov_page(doc, 1, L"cloneboxes");
    pdf.begin_page_ext(pdf.qorm_get_number(doc, L"pages[0]/width"),
                       pdf.qorm_get_number(doc, L"pages[0]/height"), L"");
    pdf.fit_jov_page(page, 0, 0, L"cloneboxes");
    pdf.close_jov_page(page);
    pdf.end_page_ext(L"");
    pdf.end_document(L"");
    return copied;
}

enum class Preview { Made, BeginRefused, NotMade };

struct CloneCase {
    const char* name;
    std::string (*make)();
    const char* pdfx;      // what the query reads
    const char* pdfa;
    bool intent;           // OutputIntents is an array
    const char* appended;  // to the begin options
    bool standardFree;
    PreviewColorMode colorMode;  // the run's mode was ColorModeRGB before
    Preview preview;
};

std::string Plain() { return MakeWithLibrary("plain", "", "", false); }
std::string PlainWithIntent()
{
    return MakeByHand("plain_intent", {Intents("GTS_PDFX", true), "", HandMade::Profile, ""});
}
std::string PdfA1b() { return MakeWithLibrary("a1b", "pdfa=PDF/A-1b:2005", "sRGB", false); }
std::string PdfA1a() { return MakeWithLibrary("a1a", "pdfa=PDF/A-1a:2005", "sRGB", true); }
std::string PdfA2b()
{
    return MakeByHand("a2b", {"", "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", HandMade::NoProfile, ""});
}
std::string PdfA3b()
{
    return MakeByHand("a3b", {"", "<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", HandMade::NoProfile, ""});
}
std::string PdfX1a2001() { return MakeWithLibrary("x1a2001", "pdfx=PDF/X-1a:2001", "FOGRA39", false); }
std::string PdfX1a2003() { return MakeWithLibrary("x1a2003", "pdfx=PDF/X-1a:2003", "FOGRA39", false); }
std::string PdfX3Profile() { return MakeWithLibrary("x3profile", "pdfx=PDF/X-3:2002", kCmykProfile, false); }
std::string PdfX3Standard() { return MakeWithLibrary("x3standard", "pdfx=PDF/X-3:2003", "FOGRA39", false); }
const char kX3Info[] = "<< /GTS_PDFXVersion (PDF/X-3:2002) >>";
std::string PdfX3EmptyProfile()
{
    return MakeByHand("x3empty", {Intents("GTS_PDFX", true), "", HandMade::EmptyProfile, kX3Info});
}
std::string PdfX3NoProfile()
{
    return MakeByHand("x3none", {Intents("GTS_PDFX", false), "", HandMade::NoProfile, kX3Info});
}
std::string PdfX3OtherIntent()
{
    return MakeByHand("x3other", {Intents("GTS_PDFA1", true), "", HandMade::Profile, kX3Info});
}
std::string PdfX3A1b()
{
    return MakeWithLibrary("x3a1b", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-3:2003", kCmykProfile, false);
}
std::string PdfX4() { return MakeWithLibrary("x4", "pdfx=PDF/X-4", kCmykProfile, false); }
std::string PdfX5n()
{
    return MakeByHand("x5n", {"", "<pdfxid:GTS_PDFXVersion>PDF/X-5n</pdfxid:GTS_PDFXVersion>", HandMade::NoProfile, ""});
}

const CloneCase kCases[] = {
    {"Plain", Plain, "none", "none", false, "", false, ColorModeRGB, Preview::Made},
    {"PlainWithIntent", PlainWithIntent, "none", "none", true, "", false, ColorModeRGB, Preview::Made},
    {"PdfA1b", PdfA1b, "none", "PDF/A-1b:2005", true, " pdfa=PDF/A-1b:2005", false, ColorModeLab, Preview::Made},
    {"PdfA1a", PdfA1a, "none", "PDF/A-1a:2005", true, "", true, ColorModeRGB, Preview::Made},
    {"PdfA2b", PdfA2b, "none", "PDF/A-2b", false, " pdfa=PDF/A-2b", false, ColorModeLab, Preview::BeginRefused},
    {"PdfA3b", PdfA3b, "none", "none", false, "", false, ColorModeRGB, Preview::Made},
    {"PdfX1a2001", PdfX1a2001, "PDF/X-1a:2001", "none", true, " pdfx=PDF/X-1a:2001", false, ColorModeCMYK, Preview::Made},
    {"PdfX1a2003", PdfX1a2003, "PDF/X-1a:2003", "none", true, " pdfx=PDF/X-1a:2003", false, ColorModeCMYK, Preview::Made},
    {"PdfX3Profile", PdfX3Profile, "PDF/X-3:2002", "none", true, " pdfx=PDF/X-3:2002", false, ColorModeLab, Preview::Made},
    {"PdfX3Standard", PdfX3Standard, "PDF/X-3:2003", "none", true, " pdfx=PDF/X-3:2003", false, ColorModeLab, Preview::Made},
    {"PdfX3EmptyProfile", PdfX3EmptyProfile, "PDF/X-3:2002", "none", true, " pdfx=PDF/X-3:2002", false, ColorModeCMYK, Preview::NotMade},
    {"PdfX3NoProfile", PdfX3NoProfile, "PDF/X-3:2002", "none", true, " pdfx=PDF/X-3:2002", false, ColorModeLab, Preview::NotMade},
    {"PdfX3OtherIntent", PdfX3OtherIntent, "PDF/X-3:2002", "none", true, " pdfx=PDF/X-3:2002", false, ColorModeLab, Preview::NotMade},
    {"PdfX3A1b", PdfX3A1b, "PDF/X-3:2003", "PDF/A-1b:2005", true, " pdfx=PDF/X-3:2003", false, ColorModeLab, Preview::Made},
    {"PdfX4", PdfX4, "PDF/X-4", "none", true, " pdfx=PDF/X-4", false, ColorModeLab, Preview::Made},
    {"PdfX5n", PdfX5n, "PDF/X-5n", "none", false, "", true, ColorModeRGB, Preview::Made},
};

class CloneRules : public ::testing::TestWithParam<CloneCase> {};

// The levels read, the rules' outcome, and the preview begun with it: a
// cloned level reappears in the preview with the source's output intent,
// a level never cloned gives a plain preview.
TEST_P(CloneRules, SourceLevelDecidesOptionsFlagAndColourModel)
{
    const CloneCase& c = GetParam();
    const std::string source = c.make();
    std::string check;
    ASSERT_TRUE(QpdfClean(source, check)) << check;

    kestro::Kestro pdf;
    const int doc = pdf.open_jov_document(W(source), L"");
    ASSERT_GE(doc, 0);
    CClonePreview clone(&pdf, doc);
    EXPECT_EQ(clone.PDFXStatus(), c.pdfx);
    EXPECT_EQ(clone.PDFAStatus(), c.pdfa);
    EXPECT_EQ(clone.HasIntent(), c.intent);

    std::string options = " compatibility 1.7";
    CloneOutcome outcome{false, "stale", "stale", ColorModeRGB};
    ApplyCloneRules(&clone, options, outcome);
    EXPECT_EQ(options, std::string(" compatibility 1.7") + c.appended);
    EXPECT_EQ(outcome.standardFree, c.standardFree);
    EXPECT_EQ(outcome.pdfxStatus, c.pdfx);
    EXPECT_EQ(outcome.pdfaStatus, c.pdfa);
    EXPECT_EQ(outcome.colorMode, c.colorMode);
    if (c.preview == Preview::NotMade)
        return;

    const std::string preview = OutPath(std::string(c.name) + "_preview.pdf");
    options += " destination={type=fitwindow} pagelayout=singlepage";
    if (c.preview == Preview::BeginRefused) {
        // The library writes no such level: the run reports its error.
        EXPECT_EQ(pdf.begin_document(W(preview), W(options)), -1);
        EXPECT_EQ(pdf.get_errmsg(), L"Option 'pdfa' has bad keyword 'PDF/A-2b'");
        return;
    }
    const int copied = MakePreview(pdf, doc, clone, outcome, preview, options);
    EXPECT_NE(copied, -1);
    const bool copies = c.intent && !c.standardFree;
    if (!copies)
        EXPECT_EQ(copied, 0);
    else
        EXPECT_GT(copied, 0);
    pdf.close_jov_document(doc);

    ASSERT_TRUE(QpdfClean(preview, check)) << check;
    EXPECT_TRUE(gs_ok(preview));
    const Claims made = ReadClaims(preview);
    EXPECT_EQ(made.pdfx, c.standardFree ? "none" : c.pdfx);
    EXPECT_EQ(made.pdfa, c.standardFree || std::string(c.pdfx) != "none" ? "none" : c.pdfa);
    // The library writes an output intent only into a PDF/A or PDF/X document.
    EXPECT_EQ(made.intent, copies && *c.appended != 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, CloneRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });


// Without a clone object the rules only make the preview standard-free.
TEST(CloneRulesWithoutClone, OnlyTheFlagIsSet)
{
    std::string options = " compatibility 1.7";
    CloneOutcome outcome{false, "PDF/A-1b:2005", "PDF/X-4", ColorModeLab};
    ApplyCloneRules(nullptr, options, outcome);
    EXPECT_TRUE(outcome.standardFree);
    EXPECT_EQ(options, " compatibility 1.7");
    EXPECT_EQ(outcome.pdfaStatus, "PDF/A-1b:2005");
    EXPECT_EQ(outcome.pdfxStatus, "PDF/X-4");
    EXPECT_EQ(outcome.colorMode, ColorModeLab);
}

// A PDF/X-4 source: the preview claims PDF/X-4 and carries the source's
// output intent with its whole profile, as qpdf, pdfinfo and Ghostscript see it.
TEST(ClonePdfX4, OutputIntentAndClaimReachThePreview)
{
    const std::string source = PdfX4();
    const std::string preview = OutPath("x4_copy.pdf");
    kestro::Kestro pdf;
    const int doc = pdf.open_jov_document(W(source), L"");
    ASSERT_GE(doc, 0);
    CClonePreview clone(&pdf, doc);
    std::string options = " compatibility 1.7";
    CloneOutcome outcome;
    ApplyCloneRules(&clone, options, outcome);
    ASSERT_EQ(options, " compatibility 1.7 pdfx=PDF/X-4");
    EXPECT_GT(MakePreview(pdf, doc, clone, outcome, preview, options), 0);
    pdf.close_jov_document(doc);

    std::string check;
    ASSERT_TRUE(QpdfClean(preview, check)) << check;
    const std::string info = tooltest::Run("pdfinfo '" + preview + "'");
    EXPECT_NE(info.find("PDF subtype:    PDF/X-4\n"), std::string::npos) << info;
    EXPECT_TRUE(gs_ok(preview));

    // The intents of source and preview: same kind, condition and profile.
    struct Intent {
        std::string s, condition, profile;
    };
    const auto intentOf = [](const std::string& path) {
        QpdfObjects file(path);
        const Json& catalog = file.Resolve(file.Objects()["trailer"]["value"]["/Root"]);
        const Json& intents = file.Resolve(catalog["/OutputIntents"]);
        EXPECT_EQ(intents.items.size(), 1u) << path;
        Intent out;
        if (intents.items.empty())
            return out;
        const Json& intent = file.Resolve(intents.items[0]);
        out.s = intent["/S"].Str();
        out.condition = intent["/OutputConditionIdentifier"].Str();
        const std::string ref = intent["/DestOutputProfile"].Str();
        const std::string id = ref.substr(0, ref.find(' '));
        out.profile = tooltest::Run("qpdf --show-object=" + id + " --filtered-stream-data '" + path + "'");
        return out;
    };
    const Intent from = intentOf(source), to = intentOf(preview);
    EXPECT_EQ(to.s, "/GTS_PDFX");
    EXPECT_EQ(to.s, from.s);
    EXPECT_FALSE(to.condition.empty());
    EXPECT_EQ(to.condition, from.condition);
    EXPECT_EQ(to.profile.size(), ReadAll(kCmykProfile).size());
    EXPECT_TRUE(to.profile == from.profile);
}

}  // namespace
