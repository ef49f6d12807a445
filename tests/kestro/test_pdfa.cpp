/* PDF/A-1b and PDF/A-1a documents through the public interface, one
 * construct each (fonts, images, colours under each kind of output intent,
 * hypertext, annotations, metadata, templates, imported pages, filled
 * Blocks, tagged structure, PDF/X together with PDF/A): what the library
 * writes passes PDFBox's validator (for PDF/A-1a also the structure check
 * of pdfa1a_ok) and qpdf, or the construct is refused with its number. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doc_testkit.h"

namespace {

// have_material tests for these eight files, and SetUp skips the tests when one is missing. A path
// added here has to be added there too, or its absence shows up as failed cases.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kNimbusOtf[] = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char kNimbusT1[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char kNimbusAfm[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char kNotoCjk[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char kSrgb[] = "/usr/share/color/icc/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char kGray[] = "/usr/share/color/icc/Gray.icc";

// Asks for the files first and then for the tools that make and judge the documents: Java with the
// Preflight jar, qpdf and ImageMagick's convert. A false here turns into a skip, not a failure.
bool have_material()
{
    for (const char *f : {kDejaVu, kNimbusOtf, kNimbusT1, kNimbusAfm, kNotoCjk, kSrgb, kCmyk, kGray})
        if (!file_exists(f))
            return false;
    return have_tool("java") && have_tool("qpdf") && have_tool("convert") &&
           file_exists("/usr/share/java/preflight.jar");
}

/* the first error of a document, which later calls leave standing */
struct FirstError {
    // 0 means that no error has been recorded yet. record_first and write_case both test it before
    // they store a number, so the earliest error stays.
    int number = 0;
    std::string message;
};

// The error handler given to the library. The opaque pointer must be the FirstError that
// write_case passed to PDF_new2, or the cast is wrong. The number comes from PDF_get_errnum and
// not from the argument, and a null message is stored as an empty string.
void record_first(PDF *p, int, const char *msg)
{
    FirstError *e = static_cast<FirstError *>(PDF_get_opaque(p));
    if (e->number == 0) {
        e->number = PDF_get_errnum(p);
        e->message = msg != nullptr ? msg : "";
    }
}

// Selects the profile that write_case loads as output intent before the body runs; none loads no
// profile, which leaves device colours without a definition.
enum class Intent { none, srgb, cmyk, gray };

/* Image files made once by ImageMagick for every case. */
struct Material {
    std::string jpeg_rgb, jpeg_cmyk, jpeg_icc, png_gray, png_rgb, png_alpha, tiff_rgb, gif, bitmap;
    std::string pdfa_own, pdfa1a_own, plain_pdf, blocks, gif_transparent, png_key, xmp, xmp_extended;
};

/* One document being written: the library object and what a case uses. */
struct Doc {
    PDF *p = nullptr;
    const Material *m = nullptr;
    FirstError error;
    int dejavu_font = -1;
    // A body fills this in, and write_case hands it to PDF_end_document after the body has
    // returned. As a member of Doc the text outlives the body's own variables.
    std::string end_options;     /* of PDF_end_document */

    // Loads the font at the first call and returns the kept handle afterwards. The name leads to a
    // file through the FontOutline entry made in setup, and embedding is asked for because PDF/A
    // refuses a font without it, as CoreFontUnembedded shows.
    int dejavu()
    {
        if (dejavu_font < 0)
            dejavu_font = PDF_load_font(p, "DejaVuSans", 0, "unicode", "embedding");
        return dejavu_font;
    }
    // Opens a 300 x 300 page, runs body and ends the page. When a call in body raises an error,
    // the jump leaves from there and the page is not ended. The options belong to the beginning of
    // the page, not to its end.
    void page(const std::function<void()> &body, const char *options = "")
    {
        PDF_begin_page_ext(p, 300, 300, options);
        body();
        PDF_end_page_ext(p, "");
    }
    /* a line of text in the given font (DejaVu Sans when -1) */
    void line(const char *text, double x, double y, int font = -1, const std::string &extra = "")
    {
        // Font handles count from 0, so a negative value is free to mean the default font. extra
        // comes last in the option list and can add text options such as shaping or textrendering.
        const int f = font >= 0 ? font : dejavu();
        PDF_fit_textline(p, text, 0, x, y,
                         ("font=" + std::to_string(f) + " fontsize=12 " + extra).c_str());
    }
    void rect(double x, double y, double w, double h)
    {
        PDF_rect(p, x, y, w, h);
        PDF_fill(p);
    }
    int image(const std::string &type, const std::string &file, const char *options = "")
    {
        return PDF_load_image(p, type.c_str(), file.c_str(), 0, options);
    }
};

struct PdfaCase {
    // It becomes the file name in judge's folder, so two written cases of one table must not share
    // it: the later would replace the earlier before Preflight reads the files.
    const char *name;        /* also the file's name */
    const char *options;     /* of PDF_begin_document */
    Intent intent;
    // Runs between PDF_begin_document and PDF_end_document, with the output intent already loaded.
    // It opens its own pages and must close what it opened.
    std::function<void(Doc &)> body;
    // 0 means that the document must be written without error and then pass the validators.
    // Another number must be the first error, and the file is then not judged. The default values
    // let table rows leave out this field and the next.
    int refusal = 0;         /* the number the construct is refused with */
    /* Preflight's findings on what PDF/A-1 allows */
    std::vector<std::string> tolerated = {};
};

/* PDFBox's validator wants an output intent for the Pattern colour space,
 * which is no device colour space: PDF/A-1 asks none for it */
const std::vector<std::string> pattern_without_intent = {
    "DestOutputProfile is missing", "The operator \"f\" can't be used without Color Profile"};

const char *const pdfa1b = "pdfa=PDF/A-1b:2005";
const char *const pdfa1a = "pdfa=PDF/A-1a:2005 lang=en";

// Runs before the document is begun. The strings in the cases are UTF-8, hence textformat. The
// names left of the equals signs are what PDF_load_font and the fontname options look up; the Type
// 1 font takes a second file with its metrics.
void setup(PDF *p)
{
    PDF_set_parameter(p, "textformat", "utf8");
    PDF_set_parameter(p, "FontOutline", (std::string("DejaVuSans=") + kDejaVu).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("NimbusOtf=") + kNimbusOtf).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("NimbusT1=") + kNimbusT1).c_str());
    PDF_set_parameter(p, "FontAFM", (std::string("NimbusT1=") + kNimbusAfm).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("NotoCJK=") + kNotoCjk).c_str());
}

/* Writes one case's document; the first error, 0 when none. */
FirstError write_case(const PdfaCase &c, const Material &m, const std::string &path)
{
    // d must outlive the library object, since the handler writes into d.error through the opaque
    // pointer. PDF_delete therefore comes before the return, which copies the error out.
    Doc d;
    d.m = &m;
    d.p = PDF_new2(record_first, nullptr, nullptr, nullptr, &d.error);
    setup(d.p);
    /* an error leaves the case by a jump: a case keeps no objects with
     * destructors of its own alive across a call that may fail */
    api_raises(d.p, [&] {
        // A begin that returns something other than 1 ends the case here, and the check after
        // api_raises then fetches the number of the error.
        if (PDF_begin_document(d.p, path.c_str(), 0, c.options) != 1)
            return;
        // The output intent has to be in place before the body, because colours and images are
        // checked against it by the calls that set or load them: the same red passes under srgb
        // and gives 3324 under none.
        if (c.intent == Intent::srgb)
            PDF_load_iccprofile(d.p, kSrgb, 0, "usage=outputintent");
        else if (c.intent == Intent::cmyk)
            PDF_load_iccprofile(d.p, kCmyk, 0, "usage=outputintent");
        else if (c.intent == Intent::gray)
            PDF_load_iccprofile(d.p, kGray, 0, "usage=outputintent");
        c.body(d);
        // A body can return normally after a call that reported its failure by its return value,
        // so the document is ended only when no error number stands.
        if (PDF_get_errnum(d.p) == 0)
            PDF_end_document(d.p, d.end_options.c_str());
    });
    /* a call that returned -1 under the error policy */
    if (d.error.number == 0 && PDF_get_errnum(d.p) != 0) {
        d.error.number = PDF_get_errnum(d.p);
        d.error.message = PDF_get_errmsg(d.p);
    }
    PDF_delete(d.p);
    return d.error;
}

// The material is static and shared by the tests of the suite: the first call of judge makes it
// and TearDownTestSuite removes it. judge writes a table of cases and validates the files
// together, while one_page writes a single document for the tests that look inside the output.
class Pdfa : public ::testing::Test {
protected:
    /* the images and documents that the tables use, made once by the first */
    static void make_material()
    {
        if (dir != nullptr)
            return;
        dir = new TempDir;
        Material &m = material;
        const std::string d = dir->path + "/";
        m.jpeg_rgb = d + "rgb.jpg";
        m.jpeg_cmyk = d + "cmyk.jpg";
        m.jpeg_icc = d + "icc.jpg";
        m.png_gray = d + "gray.png";
        m.png_rgb = d + "rgb.png";
        m.png_alpha = d + "alpha.png";
        m.tiff_rgb = d + "rgb.tif";
        m.gif = d + "palette.gif";
        m.bitmap = d + "bits.tif";
        // The start of a convert command that makes a 16 x 16 gradient from red to blue. Options
        // and the output file are appended to it, so the blank at its end is needed.
        const std::string grad = "convert -size 16x16 -depth 8 gradient:red-blue ";
        // The commands are joined by &&, so one status tells of them all. The variants differ in
        // what PDF/A looks at: colour space, embedded profile, half-transparent alpha, palette and
        // one-bit samples.
        RunResult r = run(grad + "'" + m.jpeg_rgb + "' && " + grad + "-colorspace CMYK '" +
                          m.jpeg_cmyk + "' && " + grad + "-profile " + kSrgb + " '" + m.jpeg_icc +
                          "' && convert -size 16x16 -depth 8 gradient: '" + m.png_gray + "' && " + grad +
                          "'" + m.png_rgb + "' && " + grad + "-alpha set -channel A -evaluate set 50% '" +
                          m.png_alpha + "' && " + grad + "'" + m.tiff_rgb + "' && " + grad +
                          "-colors 8 '" + m.gif + "' && convert -size 16x16 pattern:checkerboard "
                          "-monochrome -depth 1 '" + m.bitmap + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        m.gif_transparent = d + "transparent.gif";
        m.png_key = d + "key.png";
        // Here transparency is all or nothing: a palette entry in the GIF, a key colour in the
        // 24-bit PNG. Both are accepted later, unlike the PNG with 50% alpha from above, which is
        // refused with 3312.
        r = run(grad + "-colors 8 -transparent red '" + m.gif_transparent + "' && " + grad +
                "-define png:format=png24 -transparent red '" + m.png_key + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        m.xmp = d + "dc.xmp";
        // Sets just dc:description, a property of a schema that PDF/A-1 knows, so no extension
        // schema is needed. The packet later serves as metadata of a document, a page and an
        // image.
        write_file(m.xmp, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                          "1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:dc=\"http://"
                          "purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">"
                          "described</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>"
                          "</x:xmpmeta>");
        /* a property of the client's own schema, described by its extension schema */
        m.xmp_extended = d + "extended.xmp";
        // The first Description declares the namespace, the prefix and the property prop of type
        // Text; the second uses it as my:prop. PDF/A-1 accepts a property outside its predefined
        // schemas only with such a description, so the two parts must agree.
        write_file(m.xmp_extended,
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                   "1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                   "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                   "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
                   "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
                   "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
                   "<pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>"
                   "<pdfaSchema:prefix>my</pdfaSchema:prefix><pdfaSchema:schema>Mine</pdfaSchema:schema>"
                   "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                   "<pdfaProperty:category>internal</pdfaProperty:category>"
                   "<pdfaProperty:description>a property</pdfaProperty:description>"
                   "<pdfaProperty:name>prop</pdfaProperty:name>"
                   "<pdfaProperty:valueType>Text</pdfaProperty:valueType>"
                   "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>"
                   "</rdf:Description><rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/\">"
                   "<my:prop>v</my:prop></rdf:Description></rdf:RDF></x:xmpmeta>");
        /* a PDF/A-1b document of the library's own and one that is none */
        m.pdfa_own = d + "own.pdf";
        m.plain_pdf = d + "plain.pdf";
        // Both files hold the same page and differ in the pdfa option alone, so the later refusal
        // of the plain one with 3326 can be put down to that option.
        for (const std::string &file : {m.pdfa_own, m.plain_pdf}) {
            PdfaCase own{"own", file == m.pdfa_own ? pdfa1b : "", Intent::srgb, [](Doc &x) {
                             x.page([&] { x.line("imported page", 20, 150); });
                         }};
            ASSERT_EQ(write_case(own, m, file).number, 0);
        }
        m.pdfa1a_own = d + "own1a.pdf";
        PdfaCase own1a{"own1a", pdfa1a, Intent::srgb, [](Doc &x) {
                           int doc = PDF_begin_item(x.p, "Document", "");
                           x.page([&] {
                               int para = PDF_begin_item(x.p, "P", "");
                               x.line("imported page", 20, 150);
                               PDF_end_item(x.p, para);
                           });
                           PDF_end_item(x.p, doc);
                       }};
        ASSERT_EQ(write_case(own1a, m, m.pdfa1a_own).number, 0);
        /* the PDF/A document with a text and an image Block on its page */
        m.blocks = d + "blocks.pdf";
        // The quoted EOF keeps the shell from expanding the script. It puts two Blocks into the
        // page's PieceInfo: T, a text Block whose own properties name the font and ask for
        // embedding, and I, an image Block. FilledBlocks finds them by these names.
        r = run("/usr/bin/python3 - '" + m.pdfa_own + "' '" + m.blocks + "' <<'EOF'\n"
                "import sys, pikepdf\n"
                "from pikepdf import Dictionary, Name, String, Array\n"
                "pdf = pikepdf.open(sys.argv[1])\n"
                "text = Dictionary(Subtype=Name.Text, Rect=Array([20, 200, 280, 280]), Name=String('T'),\n"
                "                  fontname=String('DejaVuSans'), encoding=String('unicode'),\n"
                "                  embedding=True, fontsize=14)\n"
                "image = Dictionary(Subtype=Name.Image, Rect=Array([20, 20, 120, 120]), Name=String('I'))\n"
                "blocks = Dictionary(T=text, I=image)\n"
                "private = Dictionary(Version=9, Blocks=blocks)\n"
                "pdf.pages[0].obj.PieceInfo = Dictionary(Kestro=Dictionary(\n"
                "    LastModified=String('D:20260101'), Private=private))\n"
                "pdf.save(sys.argv[2])\n"
                "EOF");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // Setting dir back to null lets make_material do its work again if the suite runs once more in
    // the same process; the static paths are then replaced.
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // A skip in SetUp keeps the test body from running, so the bodies can take the fonts, profiles
    // and tools for granted.
    void SetUp() override
    {
        if (!have_material())
            GTEST_SKIP() << "fonts, profiles, ImageMagick or Preflight missing";
    }

    /* Writes every case into the folder; for the documents that must be
     * written, Preflight's verdicts (tolerating the finding codes given). */
    void judge(const std::vector<PdfaCase> &cases, const TempDir &out,
               const std::function<void(const PdfaCase &, const std::string &)> &more = nullptr)
    {
        // An ASSERT that fails in make_material ends just that function. HasFatalFailure carries
        // the failure over, so no case is written with missing material.
        make_material();
        ASSERT_FALSE(HasFatalFailure());
        // written and of grow together: entry i of both belongs to the same case. of points into
        // the caller's table, which must stay unchanged until judge returns.
        std::vector<std::string> written;
        std::vector<const PdfaCase *> of;
        for (const PdfaCase &c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = out.file(std::string(c.name) + ".pdf");
            FirstError e = write_case(c, material, path);
            EXPECT_EQ(e.number, c.refusal) << e.message;
            if (c.refusal != 0 || e.number != 0)
                continue;
            written.push_back(path);
            of.push_back(&c);
        }
        // The files are validated in one call and the verdicts are matched to them by index, so
        // the sizes must agree before the loop starts.
        std::vector<PreflightReport> verdicts = preflight_all(written);
        ASSERT_EQ(verdicts.size(), written.size());
        for (size_t i = 0; i < written.size(); i++) {
            SCOPED_TRACE(of[i]->name);
            EXPECT_TRUE(verdicts[i].ok(of[i]->tolerated));
            EXPECT_TRUE(qpdf_ok(written[i]));
            if (more)
                more(*of[i], written[i]);
        }
    }

    /* One page of 300 x 300 points that body draws, in a document of the
     * options and output intent; the first error, 0 when none. */
    static int one_page(const std::string &path, const char *options, Intent intent,
                        const std::function<void(Doc &)> &body)
    {
        // The case has no name, as the path is given, and its body wraps the caller's in one page.
        // The lambda holds references, which stay valid because write_case runs it before this
        // function returns. make_material is not called here, so the bodies must not use the image
        // paths.
        PdfaCase c{"", options, intent, [&](Doc &d) { d.page([&] { body(d); }); }};
        return write_case(c, material, path).number;
    }

    static TempDir *dir;
    static Material material;
};

TempDir *Pdfa::dir = nullptr;
Material Pdfa::material;

}  // namespace

// One row per construct, grouped by kind. Several rows come in pairs that differ in one thing,
// such as the output intent or an option, which ties the refusal number to that thing. Rows
// without a number must be written and pass Preflight and qpdf.
TEST_F(Pdfa, ConstructsOfPdfA1b)
{
    const auto text = [](Doc &d) { d.page([&] { d.line("Hello", 20, 150); }); };
    /* a coloured pattern of the library's default colour, and text beside */
    const auto tiling = [](Doc &d) {
        // The pattern is defined before the page and sets no colour, so its square has the
        // library's default one. The two rows that use it differ in the intent: without one
        // PDFBox's findings on the Pattern space are tolerated, with CMYK none are.
        int pat = PDF_begin_pattern(d.p, 10, 10, 10, 10, 1);
        PDF_rect(d.p, 0, 0, 5, 5);
        PDF_fill(d.p);
        PDF_end_pattern(d.p);
        d.page([&] {
            d.line("pattern", 20, 250);
            PDF_setcolor(d.p, "fill", "pattern", pat, 0, 0, 0);
            d.rect(20, 20, 200, 200);
        });
    };
    const std::vector<PdfaCase> cases = {
        /* fonts and text */
        {"TrueTypeUnicode", pdfa1b, Intent::none, text},
        {"TrueTypeWinAnsi", pdfa1b, Intent::none, [](Doc &d) {
             int f = PDF_load_font(d.p, "DejaVuSans", 0, "winansi", "embedding");
             d.page([&] { d.line("Grüße", 20, 150, f); });
         }},
        {"OpenTypeCff", pdfa1b, Intent::cmyk, [](Doc &d) {
             int f = PDF_load_font(d.p, "NimbusOtf", 0, "unicode", "embedding");
             d.page([&] { d.line("OpenType", 20, 150, f); });
         }},
        {"Type1", pdfa1b, Intent::srgb, [](Doc &d) {
             int f = PDF_load_font(d.p, "NimbusT1", 0, "winansi", "embedding");
             d.page([&] { d.line("Type 1", 20, 150, f); });
         }},
        {"CoreFontFromFile", pdfa1b, Intent::none, [](Doc &d) {
             // Helvetica is a core font that viewers supply, so a document can normally name it
             // without a file. Giving it an outline and metrics here provides something to embed;
             // without embedding the same font is refused with 3306 further down.
             PDF_set_parameter(d.p, "FontOutline", (std::string("Helvetica=") + kNimbusT1).c_str());
             PDF_set_parameter(d.p, "FontAFM", (std::string("Helvetica=") + kNimbusAfm).c_str());
             int f = PDF_load_font(d.p, "Helvetica", 0, "winansi", "embedding");
             d.page([&] { d.line("Helvetica", 20, 250, f); });
         }},
        {"CjkFont", pdfa1b, Intent::none, [](Doc &d) {
             // The file is a font collection; the number after the colon picks the font in it,
             // counted from 0.
             int f = PDF_load_font(d.p, "NotoCJK:0", 0, "unicode", "embedding");
             d.page([&] { d.line("日本語の文字", 20, 150, f); });
         }},
        {"ShapedArabic", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { d.line("مرحبا", 20, 150, -1, "shaping script=arab"); });
         }},
        {"Textflow", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] {
                 int tf = PDF_create_textflow(d.p, "Some words that flow over the lines of a box.", 0,
                                              "fontname=DejaVuSans encoding=unicode embedding fontsize=14");
                 PDF_fit_textflow(d.p, tf, 20, 20, 120, 280, "");
             });
         }},
        {"TextflowInline", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] {
                 // The inline options switch to an RGB red and back to gray in the middle of the
                 // text. The red is what makes this row need the sRGB intent.
                 int tf = PDF_create_textflow(d.p, "plain <fillcolor={rgb 1 0 0} underline>red<fillcolor={gray 0}> black", 0,
                                              "fontname=DejaVuSans encoding=unicode embedding fontsize=14");
                 PDF_fit_textflow(d.p, tf, 20, 20, 280, 280, "");
             });
         }},
        {"InvisibleText", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { d.line("invisible", 20, 150, -1, "textrendering=3"); });
         }},
        {"TextOptions", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { d.line("stroked text", 20, 250, -1, "textrendering=2 strokewidth=0.5 charspacing=1 horizscaling=120% textrise=2 fakebold"); });
         }},

        {"TextDecorations", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { d.line("decorated", 20, 250, -1, "underline overline strikeout"); });
         }},
        {"Matchbox", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { d.line("boxed", 20, 250, -1, "matchbox={name=m borderwidth=1}"); });
         }},
        {"CoreFontUnembedded", pdfa1b, Intent::none, [](Doc &d) {
             PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
         }, 3306},
        /* images */
        {"JpegRgb", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("jpeg", d.m->jpeg_rgb), 20, 20, "scale=4"); });
         }},
        {"JpegRgbWithoutIntent", pdfa1b, Intent::none, [](Doc &d) {
             // Loading alone is refused, before the image is placed: RGB samples with neither a
             // profile nor an output intent have no defined colour. The raw RGB image below gives
             // the same number.
             d.image("jpeg", d.m->jpeg_rgb);
         }, 3324},
        {"JpegCmyk", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("jpeg", d.m->jpeg_cmyk), 20, 20, "scale=4"); });
         }},
        {"JpegWithProfile", pdfa1b, Intent::none, [](Doc &d) {
             // honoriccprofile makes the library use the profile in the file, so the image brings
             // its own colour definition and passes without an output intent.
             d.page([&] {
                 PDF_fit_image(d.p, d.image("jpeg", d.m->jpeg_icc, "honoriccprofile"), 20, 20, "scale=4");
             });
         }},
        {"PngGray", pdfa1b, Intent::cmyk, [](Doc &d) {
             // Gray samples are accepted under a CMYK intent, and GrayColour below shows a gray
             // fill under an RGB one. RGB and CMYK values, in contrast, need an intent of their
             // own kind.
             d.page([&] { PDF_fit_image(d.p, d.image("png", d.m->png_gray), 20, 20, "scale=4"); });
         }},
        {"PngRgb", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("png", d.m->png_rgb), 20, 20, "scale=4"); });
         }},
        {"PngKeyColour", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("png", d.m->png_key), 20, 20, "scale=4"); });
         }},
        {"PngAlpha", pdfa1b, Intent::srgb, [](Doc &d) {
             d.image("png", d.m->png_alpha);
         }, 3312},
        {"TiffRgb", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("tiff", d.m->tiff_rgb), 20, 20, "scale=4"); });
         }},
        {"GifPalette", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("gif", d.m->gif), 20, 20, "scale=4"); });
         }},
        {"GifTransparent", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("gif", d.m->gif_transparent), 20, 20, "scale=4"); });
         }},
        {"OneBitImage", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] { PDF_fit_image(d.p, d.image("tiff", d.m->bitmap), 20, 20, "scale=4"); });
         }},
        {"ImageMask", pdfa1b, Intent::none, [](Doc &d) {
             // As a mask the bitmap has no colours of its own. Its bits decide where the current
             // fill colour is painted, here the default one, so no output intent is asked for.
             d.page([&] {
                 PDF_fit_image(d.p, d.image("tiff", d.m->bitmap, "mask"), 20, 20, "scale=4");
             });
         }},
        {"RawGray", pdfa1b, Intent::cmyk, [](Doc &d) {
             // 8 x 8 samples of one component at 8 bits are 64 bytes; the RGB row below needs 8 *
             // 8 * 3 = 192. The virtual file takes the place of a path on disk and is loaded while
             // data is still in scope.
             const std::string data(64, '\x80');
             PDF_create_pvf(d.p, "/pvf/gray", 0, data.data(), data.size(), "");
             d.page([&] {
                 PDF_fit_image(d.p, d.image("raw", "/pvf/gray", "width=8 height=8 components=1 bpc=8"),
                               20, 20, "scale=4");
             });
         }},
        {"RawRgbWithoutIntent", pdfa1b, Intent::none, [](Doc &d) {
             static const char data[192] = {0};
             PDF_create_pvf(d.p, "/pvf/rgb", 0, data, sizeof data, "");
             d.image("raw", "/pvf/rgb", "width=8 height=8 components=3 bpc=8");
         }, 3324},
        {"Interpolate", pdfa1b, Intent::srgb, [](Doc &d) {
             // The same PNG passes in PngRgb above, so the refusal, which comes at loading, is due
             // to the option alone.
             d.image("png", d.m->png_rgb, "interpolate");
         }, 3304},
        /* colours and output intents */
        {"RgbColour", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_setcolor(d.p, "fillstroke", "rgb", 1, 0, 0, 0); d.rect(20, 20, 50, 50); });
         }},
        {"RgbColourWithoutIntent", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { PDF_setcolor(d.p, "fill", "rgb", 1, 0, 0, 0); });
         }, 3324},
        {"CmykColour", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] { PDF_setcolor(d.p, "fill", "cmyk", 0, 1, 0, 0); d.rect(20, 20, 50, 50); });
         }},
        {"CmykColourUnderRgb", pdfa1b, Intent::srgb, [](Doc &d) {
             // An output intent of another kind does not help: CMYK under an sRGB profile is
             // refused with the same number as RGB with no intent at all.
             d.page([&] { PDF_setcolor(d.p, "fill", "cmyk", 0, 1, 0, 0); });
         }, 3324},
        {"GrayColour", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] { PDF_setcolor(d.p, "fill", "gray", 0.5, 0, 0, 0); d.rect(20, 20, 50, 50); });
         }},
        {"GrayIntent", pdfa1b, Intent::gray, [](Doc &d) {
             d.page([&] { d.line("gray", 20, 250); PDF_setcolor(d.p, "fill", "gray", 0.5, 0, 0, 0); d.rect(20, 20, 50, 50); });
         }},
        {"LabColour", pdfa1b, Intent::none, [](Doc &d) {
             // Lab does not depend on a device, so it needs no output intent. The library's
             // default black makes use of that, as DefaultColourWithoutOutputIntent shows.
             d.page([&] { PDF_setcolor(d.p, "fill", "lab", 50, 20, 30, 0); d.rect(20, 20, 50, 50); });
         }},
        {"IccBasedColour", pdfa1b, Intent::none, [](Doc &d) {
             // Two steps bind the colour to the profile: the value setcolor:iccprofilergb names
             // the loaded profile, and iccbasedrgb then gives three components in it. The usage is
             // iccbased, so the document still has no output intent.
             int icc = PDF_load_iccprofile(d.p, kSrgb, 0, "usage=iccbased");
             PDF_set_value(d.p, "setcolor:iccprofilergb", icc);
             d.page([&] { PDF_setcolor(d.p, "fill", "iccbasedrgb", 0, 0.5, 1, 0); d.rect(20, 20, 50, 50); });
         }},
        {"DefaultRgbSpace", pdfa1b, Intent::none, [](Doc &d) {
             // With defaultrgb in the page options, plain RGB on that page is read through the
             // given profile. Without it and without an intent, PDF_setcolor refuses RGB.
             int icc = PDF_load_iccprofile(d.p, kSrgb, 0, "usage=iccbased");
             d.page([&] { PDF_setcolor(d.p, "fill", "rgb", 0, 0.5, 1, 0); d.rect(20, 20, 50, 50); },
                    ("defaultrgb=" + std::to_string(icc)).c_str());
         }},
        {"SpotColour", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] {
                 // PDF_makespotcolor takes the current fill colour as the alternate of the spot
                 // colour, so the CMYK colour must be set first. The intent has to fit that
                 // alternate; with Lab, in the next row, none is needed.
                 PDF_setcolor(d.p, "fill", "cmyk", 0, 0.5, 1, 0);
                 int spot = PDF_makespotcolor(d.p, "Orange", 0);
                 PDF_setcolor(d.p, "fill", "spot", spot, 0.7, 0, 0);
                 d.rect(20, 20, 50, 50);
             });
         }},
        {"SpotColourOfLab", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] {
                 PDF_setcolor(d.p, "fill", "lab", 60, 40, 60, 0);
                 int spot = PDF_makespotcolor(d.p, "Warm", 0);
                 PDF_setcolor(d.p, "fill", "spot", spot, 0.7, 0, 0);
                 d.rect(20, 20, 50, 50);
             });
         }},
        {"AxialShading", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] {
                 PDF_setcolor(d.p, "fill", "rgb", 1, 0, 0, 0);
                 int sh = PDF_shading(d.p, "axial", 0, 0, 300, 0, 0, 0, 1, 0, "");
                 PDF_shfill(d.p, sh);
             });
         }},
        {"ShadingExtend", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] {
                 PDF_setcolor(d.p, "fill", "cmyk", 1, 0, 0, 0);
                 int sh = PDF_shading(d.p, "axial", 50, 0, 250, 0, 0, 0, 0, 1, "extend0 extend1 antialias");
                 PDF_shfill(d.p, sh);
             });
         }},
        {"ShadingPattern", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] {
                 PDF_setcolor(d.p, "fill", "cmyk", 1, 0, 0, 0);
                 int sh = PDF_shading(d.p, "radial", 150, 150, 150, 150, 0, 0, 1, 0, "r0=0 r1=100");
                 int pat = PDF_shading_pattern(d.p, sh, "");
                 PDF_setcolor(d.p, "fill", "pattern", pat, 0, 0, 0);
                 d.rect(20, 20, 200, 200);
             });
         }},
        {"TilingPattern", pdfa1b, Intent::none, tiling, 0, pattern_without_intent},
        {"TilingPatternUnderCmyk", pdfa1b, Intent::cmyk, tiling},
        {"Strokes", pdfa1b, Intent::none, [](Doc &d) {
             int gs = PDF_create_gstate(d.p, "linewidth=3 linejoin=1");
             d.page([&] {
                 PDF_set_gstate(d.p, gs);
                 PDF_moveto(d.p, 20, 20);
                 PDF_lineto(d.p, 200, 200);
                 PDF_stroke(d.p);
             });
         }},
        {"Gstates", pdfa1b, Intent::none, [](Doc &d) {
             int gs = PDF_create_gstate(d.p, "strokeadjust renderingintent=Perceptual flatness=2 overprintfill overprintmode=1");
             d.page([&] { PDF_set_gstate(d.p, gs); d.line("gstate", 20, 250); });
         }},
        {"Opacity", pdfa1b, Intent::none, [](Doc &d) { PDF_create_gstate(d.p, "opacityfill=0.5"); },
         3304},
        /* hypertext and annotations */
        {"Bookmarks", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] {
                 int top = PDF_create_bookmark(d.p, "Chapter", 0, "");
                 PDF_create_bookmark(d.p, "Section", 0, ("parent=" + std::to_string(top)).c_str());
             });
         }},
        {"StyledBookmark", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { PDF_create_bookmark(d.p, "Red", 0, "textcolor={rgb 1 0 0} fontstyle=bold"); });
         }},
        {"LinksAndDestinations", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] {
                 PDF_add_nameddest(d.p, "here", 0, "type=fitwindow");
                 PDF_create_annotation(d.p, 20, 20, 80, 40, "Link", "destname=here");
                 PDF_add_locallink(d.p, 100, 20, 160, 40, 1, "");
                 PDF_add_weblink(d.p, 180, 20, 240, 40, "http://example.com/");
             });
         }},
        {"PdfLinkAndViewer", "pdfa=PDF/A-1b:2005 openmode=bookmarks pagelayout=SinglePage viewerpreferences={fitwindow displaydoctitle}", Intent::none, [](Doc &d) {
             d.page([&] { PDF_add_pdflink(d.p, 20, 20, 80, 40, "other.pdf", 1, ""); });
         }},
        {"AnnotationsWithoutIntent", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] {
                 // None of these calls names a colour, and the row must still pass without an
                 // output intent. The rows below show that annotation colours are tied to an RGB
                 // one.
                 PDF_add_note(d.p, 20, 20, 40, 40, "a note", "title", "comment", 0);
                 PDF_create_annotation(d.p, 60, 20, 100, 60, "Square", "");
                 PDF_create_annotation(d.p, 120, 20, 160, 60, "Circle", "");
                 PDF_create_annotation(d.p, 20, 100, 100, 120, "Highlight", "");
                 PDF_create_annotation(d.p, 20, 130, 100, 150, "Underline", "");
                 PDF_create_annotation(d.p, 20, 160, 100, 180, "StrikeOut", "");
                 PDF_create_annotation(d.p, 20, 190, 100, 210, "Squiggly", "");
                 PDF_create_annotation(d.p, 120, 100, 200, 180, "Line", "line={120 100 200 180}");
                 PDF_create_annotation(d.p, 120, 200, 200, 280, "Ink",
                                       "polylinelist={{120 200 160 240 200 280}}");
                 PDF_create_annotation(d.p, 220, 20, 280, 80, "Stamp", "iconname=Draft");
             });
         }},
        {"AnnotationColoursUnderRgb", pdfa1b, Intent::srgb, [](Doc &d) {
             d.page([&] {
                 // The border colour is set beforehand and applies to the link added after it.
                 // Under the sRGB intent it passes, as do the RGB outline and the gray interior of
                 // the Square.
                 PDF_set_border_color(d.p, 1, 0, 0);
                 PDF_add_locallink(d.p, 20, 20, 80, 40, 1, "");
                 PDF_create_annotation(d.p, 20, 100, 100, 180, "Square",
                                       "annotcolor={rgb 0 0 1} interiorcolor={gray 0.5}");
             });
         }},
        {"AnnotationColourUnderCmyk", pdfa1b, Intent::cmyk, [](Doc &d) {
             // Even gray is refused here: a CMYK intent is enough for gray fills on the page, but
             // the colours of annotations need an RGB one.
             d.page([&] { PDF_create_annotation(d.p, 20, 100, 100, 180, "Square", "annotcolor={gray 0.5}"); });
         }, 3324},
        {"BorderColourUnderCmyk", pdfa1b, Intent::cmyk, [](Doc &d) {
             d.page([&] {
                 PDF_set_border_color(d.p, 1, 0, 0);
                 PDF_add_locallink(d.p, 20, 20, 80, 40, 1, "");
             });
         }, 3324},
        {"FreeText", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] {
                 const std::string o = "contents={Free text} fontsize=12 font=" + std::to_string(d.dejavu());
                 PDF_create_annotation(d.p, 20, 20, 200, 80, "FreeText", o.c_str());
             });
         }},
        {"FreeTextRgbUnderCmyk", pdfa1b, Intent::cmyk, [](Doc &d) {
             // The option list sits in a plain array because the call is meant to fail: the jump
             // out of it would skip the destructor of a std::string. The FreeText row above, which
             // is accepted, can use a string.
             char o[96];
             std::snprintf(o, sizeof o, "contents=x fontsize=12 fillcolor={rgb 1 0 0} font=%d", d.dejavu());
             d.page([&] { PDF_create_annotation(d.p, 20, 20, 200, 80, "FreeText", o); });
         }, 3324},
        {"AnnotationAppearance", pdfa1b, Intent::none, [](Doc &d) {
             int t = PDF_begin_template_ext(d.p, 40, 40, "");
             PDF_circle(d.p, 20, 20, 15);
             PDF_stroke(d.p);
             PDF_end_template_ext(d.p, 0, 0);
             d.page([&] {
                 const std::string o = "template={normal=" + std::to_string(t) + "}";
                 PDF_create_annotation(d.p, 20, 20, 60, 60, "Stamp", o.c_str());
             });
         }},
        {"RolloverAppearance", pdfa1b, Intent::none, [](Doc &d) {
             int t = PDF_begin_template_ext(d.p, 40, 40, "");
             PDF_end_template_ext(d.p, 0, 0);
             d.page([&] {
                 char o[64];
                 // One template serves both entries, and the normal one passes in the row above,
                 // so the refusal must come from the rollover. The options are again in a plain
                 // array, as the call fails.
                 std::snprintf(o, sizeof o, "template={normal=%d rollover=%d}", t, t);
                 PDF_create_annotation(d.p, 20, 20, 60, 60, "Stamp", o);
             });
         }, 3304},
        {"PageLabelAndOpenAction", "pdfa=PDF/A-1b:2005 destination={page=1 type=fitwindow}",
         Intent::none, [](Doc &d) { d.page([&] { d.line("i", 20, 150); }, "label={style=r}"); }},
        {"JavaScript", pdfa1b, Intent::none, [](Doc &d) {
             PDF_create_action(d.p, "JavaScript", "script={app.alert(1);}");
         }, 3314},
        {"LaunchLink", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { PDF_add_launchlink(d.p, 20, 20, 60, 60, "other.pdf"); });
         }, 3314},
        {"Attachment", "pdfa=PDF/A-1b:2005 attachments={{filename=/usr/share/color/icc/sRGB.icc}}",
         Intent::none, text, 3302},
        {"Layer", pdfa1b, Intent::none, [](Doc &d) { PDF_define_layer(d.p, "l", 0, ""); }, 3120},
        /* metadata */
        {"DocumentInfo", pdfa1b, Intent::none, [](Doc &d) {
             // PDF/A wants the information dictionary and the XMP metadata to agree, so the title,
             // the author and the other entries with a counterpart there must also reach the
             // metadata.
             PDF_set_info(d.p, "Title", "A title");
             PDF_set_info(d.p, "Author", "An author");
             PDF_set_info(d.p, "Subject", "A subject");
             PDF_set_info(d.p, "Keywords", "some, words");
             PDF_set_info(d.p, "Creator", "the tests");
             PDF_set_info(d.p, "Trapped", "False");
             d.page([&] { d.line("info", 20, 150); });
         }},
        {"TrappedWithClientExtension", pdfa1b, Intent::none, [](Doc &d) {
             // Trapped brings in the library's own extension schema and the client's packet brings
             // another, so both must end up in the metadata of the document without spoiling each
             // other.
             PDF_set_info(d.p, "Trapped", "True");
             d.page([&] { d.line("extended", 20, 250); });
             d.end_options = "metadata={filename={" + d.m->xmp_extended + "}}";
         }},
        {"CustomInfoEntry", pdfa1b, Intent::none, [](Doc &d) {
             PDF_set_info(d.p, "Department", "Archive");
             d.page([&] { d.line("info", 20, 150); });
         }},
        {"ObjectMetadata", pdfa1b, Intent::srgb, [](Doc &d) {
             const std::string md = "metadata={filename={" + d.m->xmp + "}}";
             int img = d.image("jpeg", d.m->jpeg_rgb, md.c_str());
             d.page([&] { PDF_fit_image(d.p, img, 20, 20, ""); }, md.c_str());
         }},
        {"DocumentMetadata", "pdfa=PDF/A-1b:2005", Intent::none, [](Doc &d) {
             d.page([&] { d.line("metadata", 20, 250); });
             d.end_options = "metadata={filename={" + d.m->xmp + "}}";
         }},
        /* pages, templates, imported pages and Blocks */
        {"PageBoxes", pdfa1b, Intent::none, [](Doc &d) {
             d.page([&] { d.line("boxes", 20, 250); }, "cropbox={10 10 290 290} trimbox={20 20 280 280} bleedbox={15 15 285 285} rotate=90");
         }},
        {"Thumbnail", pdfa1b, Intent::srgb, [](Doc &d) {
             int img = d.image("jpeg", d.m->jpeg_rgb);
             d.page([&] { PDF_add_thumbnail(d.p, img); d.line("thumb", 20, 250); });
         }},
        {"SuspendedPage", pdfa1b, Intent::none, [](Doc &d) {
             // page() cannot be used here, as a second page is written while the first is
             // suspended. Resuming goes by the page number, 1, and the first page is ended last.
             PDF_begin_page_ext(d.p, 300, 300, "");
             d.line("first part", 20, 250);
             PDF_suspend_page(d.p, "");
             PDF_begin_page_ext(d.p, 300, 300, "");
             d.line("second page", 20, 250);
             PDF_end_page_ext(d.p, "");
             PDF_resume_page(d.p, "pagenumber=1");
             d.line("resumed", 20, 200);
             PDF_end_page_ext(d.p, "");
         }},
        {"Linearized", "pdfa=PDF/A-1b:2005 linearize", Intent::none, text},
        {"TemplateUsedTwice", pdfa1b, Intent::none, [](Doc &d) {
             // The template holds its own text and stroke in the default colour. PDF_fit_image
             // places it by its handle like an image, here twice from one definition.
             int t = PDF_begin_template_ext(d.p, 100, 50, "");
             d.line("template", 5, 20);
             PDF_moveto(d.p, 0, 0);
             PDF_lineto(d.p, 100, 50);
             PDF_stroke(d.p);
             PDF_end_template_ext(d.p, 0, 0);
             d.page([&] {
                 PDF_fit_image(d.p, t, 20, 20, "");
                 PDF_fit_image(d.p, t, 20, 120, "");
             });
         }},
        {"ImportedPdfA", pdfa1b, Intent::srgb, [](Doc &d) {
             // The order is fixed: open the document, open its page, place it on a page of the
             // output, then close the page before the document.
             int doc = PDF_open_jov(d.p, d.m->pdfa_own.c_str(), "", 0);
             int pg = PDF_open_jov_page(d.p, doc, 1, "");
             d.page([&] { PDF_fit_jov_page(d.p, pg, 0, 0, ""); });
             PDF_close_jov_page(d.p, pg);
             PDF_close_jov(d.p, doc);
         }},
        {"ImportedGhostscriptPdfA", pdfa1b, Intent::none, [](Doc &d) {
             int doc = PDF_open_jov(d.p, KESTRO_TEST_DATA "/producers/gs-pdfa1b.pdf", "", 0);
             // This row loads no profile itself. The output intent of the imported file is copied
             // over first, before its page is opened and placed.
             PDF_process_jov(d.p, doc, -1, "action=copyoutputintent");
             int pg = PDF_open_jov_page(d.p, doc, 1, "");
             d.page([&] { PDF_fit_jov_page(d.p, pg, 0, 0, "scale=0.4"); d.line("beside", 20, 280); });
             PDF_close_jov_page(d.p, pg);
             PDF_close_jov(d.p, doc);
         }},
        {"ImportedPlainPdf", pdfa1b, Intent::srgb, [](Doc &d) {
             PDF_open_jov(d.p, d.m->plain_pdf.c_str(), "", 0);
         }, 3326},
        {"FilledBlocks", pdfa1b, Intent::srgb, [](Doc &d) {
             int doc = PDF_open_jov(d.p, d.m->blocks.c_str(), "", 0);
             int pg = PDF_open_jov_page(d.p, doc, 1, "");
             int img = d.image("png", d.m->png_rgb);
             d.page([&] {
                 // The page is placed before its Blocks are filled, because the Blocks lie on the
                 // imported page and are filled where that page was put.
                 PDF_fit_jov_page(d.p, pg, 0, 0, "");
                 PDF_fill_textblock(d.p, pg, "T", "Filled text", 0, "");
                 PDF_fill_imageblock(d.p, pg, "I", img, "");
             });
             PDF_close_jov_page(d.p, pg);
             PDF_close_jov(d.p, doc);
         }},
    };
    TempDir out;
    judge(cases, out);
}

TEST_F(Pdfa, ConstructsOfPdfA1a)
{
    // Opens a Document item around the page, so the items made by content nest in it. content must
    // close the items that it opens, innermost first, before it returns and the page ends.
    const auto tagged = [](Doc &d, const std::function<void()> &content) {
        int doc = PDF_begin_item(d.p, "Document", "");
        d.page(content);
        PDF_end_item(d.p, doc);
    };
    const std::vector<PdfaCase> cases = {
        {"TaggedText", pdfa1a, Intent::none, [tagged](Doc &d) {
             tagged(d, [&] {
                 int h = PDF_begin_item(d.p, "H1", "");
                 d.line("A heading", 20, 250);
                 PDF_end_item(d.p, h);
                 int para = PDF_begin_item(d.p, "P", "");
                 d.line("A paragraph", 20, 220);
                 PDF_end_item(d.p, para);
             });
         }},
        {"TaggedFigure", pdfa1a, Intent::srgb, [tagged](Doc &d) {
             int img = d.image("jpeg", d.m->jpeg_rgb);
             tagged(d, [&] {
                 // A picture has no text to read out, so the Figure carries a description in Alt.
                 int fig = PDF_begin_item(d.p, "Figure", "Alt={a gradient}");
                 PDF_fit_image(d.p, img, 20, 20, "scale=4");
                 PDF_end_item(d.p, fig);
             });
         }},
        {"TaggedArtifact", pdfa1a, Intent::none, [tagged](Doc &d) {
             tagged(d, [&] {
                 // An Artifact is page content outside the logical text, such as a running header;
                 // the paragraph after it is ordinary tagged content.
                 int art = PDF_begin_item(d.p, "Artifact", "artifacttype=Layout");
                 d.line("page header", 20, 280);
                 PDF_end_item(d.p, art);
                 int para = PDF_begin_item(d.p, "P", "");
                 d.line("body", 20, 220);
                 PDF_end_item(d.p, para);
             });
         }},
        {"TaggedLink", pdfa1a, Intent::cmyk, [tagged](Doc &d) {
             tagged(d, [&] {
                 int link = PDF_begin_item(d.p, "Link", "");
                 d.line("a link", 20, 220);
                 // The link annotation is created while the Link item is open, which ties it to
                 // that structure element. Its rectangle, from 215 to 235, encloses the text line
                 // set at 220.
                 PDF_add_weblink(d.p, 20, 215, 80, 235, "http://example.com/");
                 PDF_end_item(d.p, link);
             });
         }},
        {"TaggedTable", pdfa1a, Intent::none, [tagged](Doc &d) {
             tagged(d, [&] {
                 // Items nest as Table, TR, then TH and TD, and are closed in the reverse order.
                 // TH has to end before TD begins, or the cell would become its child.
                 int table = PDF_begin_item(d.p, "Table", "");
                 int tr = PDF_begin_item(d.p, "TR", "");
                 int th = PDF_begin_item(d.p, "TH", "");
                 d.line("head", 20, 250);
                 PDF_end_item(d.p, th);
                 int td = PDF_begin_item(d.p, "TD", "");
                 d.line("cell", 120, 250);
                 PDF_end_item(d.p, td);
                 PDF_end_item(d.p, tr);
                 PDF_end_item(d.p, table);
             });
         }},
        {"TaggedTextflow", pdfa1a, Intent::none, [tagged](Doc &d) {
             tagged(d, [&] {
                 int para = PDF_begin_item(d.p, "P", "");
                 int tf = PDF_create_textflow(d.p, "Words that flow over the lines of a box.", 0,
                                              "fontname=DejaVuSans encoding=unicode embedding fontsize=14");
                 PDF_fit_textflow(d.p, tf, 20, 20, 120, 280, "");
                 PDF_end_item(d.p, para);
             });
         }},
        {"TaggedAnnotations", pdfa1a, Intent::none, [tagged](Doc &d) {
             tagged(d, [&] {
                 int para = PDF_begin_item(d.p, "P", "");
                 d.line("annotated", 20, 250);
                 PDF_end_item(d.p, para);
                 PDF_add_note(d.p, 20, 20, 40, 40, "a note", "title", "", 0);
                 const std::string o = "contents={Free text} fontsize=12 font=" + std::to_string(d.dejavu());
                 PDF_create_annotation(d.p, 60, 20, 200, 80, "FreeText", o.c_str());
             });
         }},
        {"TaggedTemplate", pdfa1a, Intent::none, [tagged](Doc &d) {
             // The template is written before an item is open, so its text has no structure
             // element of its own; the Figure that places it speaks for it with its Alt.
             int t = PDF_begin_template_ext(d.p, 100, 50, "");
             d.line("template", 5, 20);
             PDF_end_template_ext(d.p, 0, 0);
             tagged(d, [&] {
                 int fig = PDF_begin_item(d.p, "Figure", "Alt={a template}");
                 PDF_fit_image(d.p, t, 20, 20, "");
                 PDF_end_item(d.p, fig);
             });
         }},
        /* an imported page would bring marked content that no structure
         * element of this document owns: PDF/A-1a takes no imports */
        {"ImportedPdfA1a", pdfa1a, Intent::srgb, [](Doc &d) {
             PDF_open_jov(d.p, d.m->pdfa1a_own.c_str(), "", 0);
         }, 3328},
        {"ImportedPdfA1b", pdfa1a, Intent::srgb, [](Doc &d) {
             PDF_open_jov(d.p, d.m->pdfa_own.c_str(), "", 0);
         }, 3328},
    };
    TempDir out;
    judge(cases, out, [](const PdfaCase &, const std::string &path) { EXPECT_TRUE(pdfa1a_ok(path)); });
}

/* PDF/X together with PDF/A-1b: one profile serves both output intents */
TEST_F(Pdfa, ConstructsOfPdfXAndPdfA)
{
    /* PDF/A-1 allows two output intents that share one profile; PDFBox's
     * validator takes the first, the PDF/X one, for the only one */
    const std::vector<std::string> shared = {"2.1.3 : Invalid graphics object, The S entry of the "
                                             "OutputIntent isn't GTS_PDFA1"};
    // PDF/X asks for a title and a creator in the information dictionary, so the shared body sets
    // both. The CMYK fill fits the one CMYK profile that serves both standards.
    const auto body = [](Doc &d) {
        PDF_set_info(d.p, "Title", "PDF/X and PDF/A");
        PDF_set_info(d.p, "Creator", "the tests");
        d.page([&] {
            d.line("text", 20, 250);
            PDF_setcolor(d.p, "fill", "cmyk", 0, 1, 0, 0);
            d.rect(20, 20, 50, 50);
        });
    };
    const std::vector<PdfaCase> cases = {
        {"X1a2003", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-1a:2003", Intent::cmyk, body, 0, shared},
        {"X32003", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-3:2003", Intent::cmyk, body, 0, shared},
        {"X4", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-4", Intent::cmyk, body, 0, shared},
        {"X32003Trapped", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-3:2003", Intent::cmyk, [body](Doc &d) {
             PDF_set_info(d.p, "Trapped", "True");
             body(d);
         }, 0, shared},
        /* the built-in extension schema joins the client's */
        {"X32003ClientExtension", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-3:2003", Intent::cmyk, [body](Doc &d) {
             body(d);
             d.end_options = "metadata={filename={" + d.m->xmp_extended + "}}";
         }, 0, shared},
        {"X4p", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-4p", Intent::cmyk, body, 3308},
    };
    TempDir out;
    judge(cases, out);
}

/* Text set without a colour call and a default stroke without an output
 * intent: the library's black is Lab there, on pages as in templates and
 * patterns, since DeviceGray needs an output intent in PDF/A-1. */
TEST_F(Pdfa, DefaultColourWithoutOutputIntent)
{
    TempDir out;
    const std::string path = out.file("default.pdf");
    ASSERT_EQ(one_page(path, pdfa1b, Intent::none, [](Doc &d) {
                  d.line("Text in the default colour", 20, 250);
                  PDF_moveto(d.p, 20, 20);
                  PDF_lineto(d.p, 200, 200);
                  PDF_stroke(d.p);
              }), 0);
    EXPECT_TRUE(preflight_ok(path));
    EXPECT_TRUE(qpdf_ok(path));
    const std::string content = page_contents(path, 1);
    // The operators g and G would select DeviceGray for fill and stroke. The blank in the search
    // text keeps rg and RG from matching.
    EXPECT_EQ(content.find(" g\n"), std::string::npos) << content;
    EXPECT_EQ(content.find(" G\n"), std::string::npos) << content;
    /* with an output intent the black is the intent's */
    const std::string cmyk = out.file("cmyk.pdf");
    ASSERT_EQ(one_page(cmyk, pdfa1b, Intent::cmyk, [](Doc &d) { d.line("CMYK black", 20, 250); }), 0);
    // The fourth component alone, at its full value, is CMYK black, and k sets it as the fill
    // colour.
    EXPECT_NE(page_contents(cmyk, 1).find("0 0 0 1 k"), std::string::npos) << page_contents(cmyk, 1);
}

/* Under a CMYK output intent (and without one) the links, notes and
 * Squares that the library colours itself carry no /C: PDF/A-1 allows the
 * entry only with an RGB output intent, under which the defaults stay. */
TEST_F(Pdfa, LibraryAnnotationColours)
{
    // Four annotations without a colour option. Under the sRGB intent they yield three black
    // entries, from the two links and the note, and a white one from the Square.
    const auto annots = [](Doc &d) {
        PDF_add_locallink(d.p, 20, 20, 80, 40, 1, "");
        PDF_add_weblink(d.p, 100, 20, 160, 40, "http://example.com/");
        PDF_add_note(d.p, 180, 20, 200, 40, "a note", "title", "", 0);
        PDF_create_annotation(d.p, 20, 100, 100, 180, "Square", "");
    };
    TempDir out;
    const std::string cmyk = out.file("cmyk.pdf"), none = out.file("none.pdf"), rgb = out.file("rgb.pdf");
    ASSERT_EQ(one_page(cmyk, pdfa1b, Intent::cmyk, annots), 0);
    ASSERT_EQ(one_page(none, pdfa1b, Intent::none, annots), 0);
    ASSERT_EQ(one_page(rgb, pdfa1b, Intent::srgb, annots), 0);
    std::vector<PreflightReport> verdicts = preflight_all({cmyk, none, rgb});
    for (size_t i = 0; i < verdicts.size(); i++)
        EXPECT_TRUE(verdicts[i].ok()) << i;
    for (const std::string &path : {cmyk, none, rgb})
        EXPECT_TRUE(qpdf_ok(path));
    const std::string q = qdf_text(cmyk);
    EXPECT_EQ(q.find("/C ["), std::string::npos) << q;
    /* under the RGB intent: black links and note, the white Square */
    const std::string r = qdf_text(rgb);
    size_t black = 0;
    // The search text follows the layout of qpdf's readable form, with one array element to a line
    // and a fixed indentation; another layout would make the count 0.
    for (size_t k = r.find("/C [\n    0\n    0\n    0\n  ]"); k != std::string::npos;
         k = r.find("/C [\n    0\n    0\n    0\n  ]", k + 1))
        black++;
    EXPECT_EQ(black, 3u) << r;
    EXPECT_NE(r.find("/C [\n    1\n    1\n    1\n  ]"), std::string::npos) << r;
}

/* Trapped in the information dictionary reaches the XMP of a PDF/A-1
 * document with the extension schema that describes it. */
TEST_F(Pdfa, TrappedInTheMetadata)
{
    TempDir out;
    const std::string path = out.file("trapped.pdf");
    ASSERT_EQ(one_page(path, pdfa1b, Intent::none, [](Doc &d) {
                  PDF_set_info(d.p, "Trapped", "True");
                  d.line("trapped", 20, 250);
              }), 0);
    EXPECT_TRUE(preflight_ok(path));
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = qdf_text(path);
    EXPECT_NE(raw.find("<pdf:Trapped>True</pdf:Trapped>"), std::string::npos) << raw;
    // The value by itself is not enough for PDF/A-1: the property has to be described too, so its
    // name must also stand in the extension schema.
    EXPECT_NE(raw.find("<pdfaProperty:name>Trapped</pdfaProperty:name>"), std::string::npos) << raw;
    /* only the pdf schema: the PDF/X identification is not described */
    EXPECT_EQ(raw.find("pdfxid"), std::string::npos) << raw;
}

/* A FreeText gets an appearance of its text in its font, size, colour and
 * alignment, turned as orientate says: Ghostscript and MuPDF read it
 * without complaint, and both renderers draw the text inside the
 * annotation's rectangle and nowhere else. */
TEST_F(Pdfa, FreeTextAppearance)
{
    TempDir out;
    const std::string plain = out.file("plain.pdf"), turned = out.file("turned.pdf");
    /* the library's black without an output intent */
    ASSERT_EQ(one_page(plain, pdfa1b, Intent::none, [](Doc &d) {
                  const std::string o = "contents={Free text in a box} fontsize=14 font=" +
                                        std::to_string(d.dejavu());
                  PDF_create_annotation(d.p, 20, 200, 200, 260, "FreeText", o.c_str());
              }), 0);
    /* red, centred and turned west in a tall box */
    ASSERT_EQ(one_page(turned, pdfa1b, Intent::srgb, [](Doc &d) {
                  // The box is 40 wide and 260 high; turned west, the line runs along its height.
                  const std::string o = "contents={Turned} fontsize=14 orientate=west alignment=center "
                                        "fillcolor={rgb 1 0 0} font=" + std::to_string(d.dejavu());
                  PDF_create_annotation(d.p, 220, 20, 260, 280, "FreeText", o.c_str());
              }), 0);
    std::vector<PreflightReport> verdicts = preflight_all({plain, turned});
    EXPECT_TRUE(verdicts[0].ok());
    EXPECT_TRUE(verdicts[1].ok());
    // The annotation's rectangle in page points, measured from the bottom left as in the calls
    // above; red says that the text colour is to be judged as well. file points at one of the
    // local path strings, which outlive the loop.
    struct Box {
        const std::string *file;
        double llx, lly, urx, ury;
        bool red;
    };
    for (const Box &b : {Box{&plain, 20, 200, 200, 260, false}, Box{&turned, 220, 20, 260, 280, true}}) {
        SCOPED_TRACE(*b.file);
        EXPECT_TRUE(qpdf_ok(*b.file));
        EXPECT_TRUE(gs_ok(*b.file));
        EXPECT_TRUE(mutool_ok(*b.file));
        for (Renderer r : {Renderer::poppler, Renderer::mupdf}) {
            PageImage img;
            // At 72 dpi one pixel is one point, so the 300-point page is 300 pixels wide and pixel
            // positions can be compared with the box directly.
            ASSERT_TRUE(render_page(*b.file, 1, &img, 72, r));
            ASSERT_EQ(img.width, 300);
            int inside = 0, outside = 0, red = 0;
            for (int y = 0; y < img.height; y++)
                for (int x = 0; x < img.width; x++) {
                    const unsigned char *px = &img.rgb[3 * (static_cast<size_t>(y) * img.width + x)];
                    // One channel under 128 is enough: pure red text has full red but neither
                    // green nor blue, and still counts as ink.
                    const bool ink = px[0] < 128 || px[1] < 128 || px[2] < 128;
                    if (!ink)
                        continue;
                    /* pixel rows run from the top */
                    const bool in = x >= b.llx && x < b.urx && 300 - y > b.lly && 300 - y <= b.ury;
                    (in ? inside : outside)++;
                    // The height of a row is 300 - y: for the box from 200 to 260 the rows 40 to
                    // 99 are inside, 60 rows for 60 points. The comparison here adds 1 for a pixel
                    // that is clearly red.
                    red += px[0] > 160 && px[1] < 100 && px[2] < 100;
                }
            EXPECT_GT(inside, 40) << static_cast<int>(r);
            EXPECT_EQ(outside, 0) << static_cast<int>(r);
            if (b.red) {
                // More than half is enough, since pixels at the edges of the glyphs are blended
                // with white and may count as ink without being clearly red.
                EXPECT_GT(red, inside / 2) << static_cast<int>(r);
            }
        }
    }
    /* turned west, the text runs upwards: its ink is taller than wide */
    PageImage img;
    ASSERT_TRUE(render_page(turned, 1, &img, 72));
    int top = 300, bottom = 0, left = 300, right = 0;
    // The green channel alone is tested: it is low in red ink as in black, and high on white
    // paper.
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            if (img.rgb[3 * (static_cast<size_t>(y) * img.width + x) + 1] < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Without ink this would compare -300 with -600 and hold, so it leans on the count above,
    // which demands more than 40 ink pixels inside the box.
    EXPECT_GT(bottom - top, 2 * (right - left));
}
