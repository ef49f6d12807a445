/* Type 1 fonts through PDF_load_font: the URW fonts with their AFM files
 * embedded as FontFile streams whose three lengths the t1utils confirm, in
 * each program form; PFM metrics; resource files; host fonts found through
 * fontconfig; the refusals.  Judged by pdffonts, pdftotext, qpdf, mutool
 * and Ghostscript. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "p_font.h"
#include "../font/type1_fixtures.h"
#include "text_pattern.h"

using namespace t1test;

namespace {

// Path in the form that mutool show walks: page 1, font resource F0, its descriptor, its program
// stream. The helpers below see only this one font, so a test that uses them must have the font
// under test as F0 on page 1.
const std::string kFontFile = "pages/1/Resources/Font/F0/FontDescriptor/FontFile";

/* the value that "mutool show" gives of an object path (a number object's
 * value is on the line after its header) */
long show_number(const std::string &pdf, const std::string &path)
{
    RunResult r = run("mutool show '" + pdf + "' '" + path + "'");
    std::istringstream in(r.out);
    std::string line;
    // Stays -1 when no line holds a number. pdf_widths takes that as a missing /FirstChar, and a
    // comparison with a real length fails on it.
    long v = -1;
    // The last line that starts with a digit or a minus sign wins. A header such as "12 0 obj"
    // starts with a digit too, so lines containing "obj" are passed over.
    while (std::getline(in, line))
        if (!line.empty() && (std::isdigit((unsigned char) line[0]) || line[0] == '-') &&
            line.find("obj") == std::string::npos)
            v = std::atol(line.c_str());
    return v;
}

// Collects the widths by the codes of the font's built-in encoding: "C 65 ; WX 667 ; N A ;" gives
// w[65] = 667. Glyphs outside that encoding carry code -1 and are left out, so a lookup by code
// can find no entry for them.
std::map<int, int> afm_widths(const std::string &afm)
{
    std::map<int, int> w;
    std::istringstream in(slurp(afm));
    std::string line;
    while (std::getline(in, line)) {
        int code, wx;
        if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &wx) == 2 && code >= 0)
            w[code] = wx;
    }
    return w;
}

/* /FirstChar and /Widths of font F0 on page 1 */
std::map<int, int> pdf_widths(const std::string &pdf)
{
    std::map<int, int> w;
    long first = show_number(pdf, "pages/1/Resources/Font/F0/FirstChar");
    RunResult r = run("mutool show '" + pdf + "' pages/1/Resources/Font/F0/Widths");
    std::string s = r.out;
    // Only the part between the first pair of brackets is parsed. When the array or /FirstChar is
    // missing the map comes back empty, which callers must check for if they loop over it.
    size_t a = s.find('['), b = s.find(']');
    if (a == std::string::npos || b == std::string::npos || first < 0)
        return w;
    std::istringstream in(s.substr(a + 1, b - a - 1));
    int v, code = (int) first;
    // The array has no codes of its own; it counts up from /FirstChar. With /FirstChar 32 the
    // first number becomes w[32] and the second w[33]. Reading stops at the first token that is
    // not an integer.
    while (in >> v)
        w[code++] = v;
    return w;
}

// A one-document fixture that opens its file on construction. The order is: set the resource
// parameters, load the font, call text_page, call end, and only then let the external tools read
// the file.
struct Doc {
    TestDoc d;
    std::string out;
    explicit Doc(const std::string &path) : out(path)
    {
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    }
    /* a page with the text set in the font; false when the font failed */
    void text_page(int font, const char *text)
    {
        PDF_begin_page_ext(d.p, 595, 842, "");
        PDF_setfont(d.p, font, 24);
        PDF_show_xy(d.p, text, 50, 700);
        PDF_end_page_ext(d.p, "");
    }
    void end() { PDF_end_document(d.p, ""); }
};

/* The checks every embedded Type 1 document passes. */
void judge(const std::string &pdf, const std::string &text, const TempDir &dir)
{
    // Three independent parsers read the whole file first; the checks after them take the embedded
    // program apart. The FontFile must exist, so this function is only for documents that embed
    // the font.
    EXPECT_TRUE(qpdf_ok(pdf));
    EXPECT_TRUE(mutool_ok(pdf));
    EXPECT_TRUE(gs_ok(pdf));
    EXPECT_EQ(pdftotext_utf8(pdf, 1).find(text) != std::string::npos, true)
        << pdftotext_utf8(pdf, 1);
    std::string prog = dir.file("prog.pfa");
    // Writes out the decoded stream, so the lengths below are compared with the bytes of the
    // program itself and not with its compressed size. A failed ASSERT leaves only this function;
    // the calling test goes on.
    ASSERT_EQ(run("mutool show -b '" + pdf + "' " + kFontFile + " > '" + prog + "'").status, 0);
    long l1 = show_number(pdf, kFontFile + "/Length1");
    long l2 = show_number(pdf, kFontFile + "/Length2");
    long l3 = show_number(pdf, kFontFile + "/Length3");
    // The three portions must cover the stream exactly, with no byte left over or missing. A
    // length that is absent comes in as -1 and upsets the sum.
    EXPECT_EQ((size_t) (l1 + l2 + l3), slurp(prog).size());
    // The /CharStrings entry lies in the encrypted portion, so finding it in the disassembly shows
    // that t1disasm could decrypt that portion, which the sum of the lengths alone would not tell.
    RunResult dis = run("t1disasm '" + prog + "'");
    EXPECT_EQ(dis.status, 0);
    EXPECT_NE(dis.out.find("/CharStrings"), std::string::npos);
}

}  // namespace

TEST(FontType1, UrwFontWithItsAfmIsEmbeddedWithTheAfmWidths)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts or t1utils missing";
    TempDir dir;
    Doc doc(dir.file("urw.pdf"));
    // Both resources are keyed by the font name, and that name must be the one given to
    // PDF_load_font. They are set before the load, which looks them up.
    PDF_set_parameter(doc.d.p, "FontOutline", ("NimbusSans-Regular=" + kUrwFont).c_str());
    PDF_set_parameter(doc.d.p, "FontAFM", ("NimbusSans-Regular=" + kUrwAfm).c_str());
    int f = PDF_load_font(doc.d.p, "NimbusSans-Regular", 0, "winansi", "embedding");
    ASSERT_GE(f, 0) << doc.d.errors.last;
    // Ties the test to a font file with 856 glyphs; a URW file with another glyph count needs
    // another number here.
    EXPECT_EQ(PDF_info_font(doc.d.p, f, "numglyphs", ""), 856);
    // The text goes in as WinAnsi bytes, \xE9 being eacute, and judge looks for the same letter in
    // UTF-8 as \xC3\xA9.
    doc.text_page(f, "Hello Type 1 AVATAR \xE9t\xE9");
    doc.end();
    ASSERT_EQ(doc.d.errors.count, 0) << doc.d.errors.last;

    std::string table = pdffonts_table(doc.out);
    // The three last columns of pdffonts are embedded, subset and ToUnicode, so "yes no no" asks
    // for the complete program under its plain name.
    EXPECT_NE(table.find("NimbusSans-Regular Type 1 WinAnsi yes no no"), std::string::npos)
        << table;
    /* the shipped program: clear text, encrypted bytes up to the zeros */
    Parts parts = urw_parts();
    EXPECT_EQ(show_number(doc.out, kFontFile + "/Length1"), (long) parts.clear.size());
    EXPECT_EQ(show_number(doc.out, kFontFile + "/Length2"), (long) parts.encrypted.size());
    judge(doc.out, "Hello Type 1 AVATAR \xC3\xA9t\xC3\xA9", dir);

    std::map<int, int> afm = afm_widths(kUrwAfm), pdf = pdf_widths(doc.out);
    // Without a lower bound the loop below would pass on an empty or nearly empty map, since it
    // checks only the codes that it finds.
    ASSERT_GT(pdf.size(), 90u);
    // The AFM codes follow the font's built-in encoding and the PDF follows WinAnsi, so only the
    // ASCII codes on which the two agree are compared. Codes 39 and 96 are curly quotes in the
    // first, but the straight quote and the grave accent in the second.
    for (const auto &[code, w] : pdf)
        if (afm.count(code) && code < 128 && code != 39 && code != 96)   /* quotes differ */ {
            EXPECT_EQ(w, afm[code]) << "code " << code;
        }
    EXPECT_EQ(pdf[0xE9], 556);                   /* eacute by WinAnsi, not in the AFM codes */
}

TEST(FontType1, EachProgramFormGivesTheLengthsOfT1binary)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts or t1utils missing";
    TempDir dir;
    Parts parts = urw_parts();
    std::string canon = dir.file("canon.pfa");
    write_file(canon, canonical_pfa(parts));
    // The forms are all derived from the one canonical program, so any difference in the lengths
    // comes from how a form is read and not from the font.
    ASSERT_EQ(run("t1ascii '" + canon + "' '" + dir.file("hex.pfa") + "'").status, 0);
    // The limit of 4000 bytes per segment breaks the encrypted portion into several PFB segments,
    // which the reader has to join again.
    ASSERT_EQ(run("t1binary -l 4000 '" + canon + "' '" + dir.file("split.pfb") + "'").status, 0);
    ASSERT_EQ(run("python3 '" + source_dir() + "/tools/mac_font_fixture.py' '" + canon + "' '" +
                  dir.file("font.rsrc") + "'").status, 0);
    // The reference lengths are taken from the segments that t1binary wrote, so they do not depend
    // on the library under test.
    Portions ref = pfb_portions(slurp(dir.file("split.pfb")));

    /* by name in the search path, as T1Search.afm and T1Search.pfb (a name
     * that no host font answers to) */
    std::string sub = dir.file("search");
    // The program and its metrics share the stem T1Search and one folder. The last case sets
    // nothing but SearchPath, so both files must be found from the font name.
    ASSERT_EQ(run("mkdir -p '" + sub + "' && cp '" + dir.file("split.pfb") + "' '" + sub +
                  "/T1Search.pfb' && cp '" + kUrwAfm + "' '" + sub + "/T1Search.afm'").status, 0);

    struct Case {
        const char *what;
        std::string outline;          /* FontOutline, or empty for the file search */
    } cases[] = {
        {"binary PFA", canon},
        {"hex PFA", dir.file("hex.pfa")},
        {"PFB of several binary segments", dir.file("split.pfb")},
        {"resource file", dir.file("font.rsrc")},
        {"found by extension", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own file, form0.pdf to form4.pdf.
        Doc doc(dir.file("form" + std::to_string(n++) + ".pdf"));
        const char *name = c.outline.empty() ? "T1Search" : "NimbusSans";
        if (c.outline.empty()) {
            PDF_set_parameter(doc.d.p, "SearchPath", sub.c_str());
        } else {
            PDF_set_parameter(doc.d.p, "FontOutline", ("NimbusSans=" + c.outline).c_str());
            PDF_set_parameter(doc.d.p, "FontAFM", ("NimbusSans=" + kUrwAfm).c_str());
        }
        int f = PDF_load_font(doc.d.p, name, 0, "winansi", "embedding");
        ASSERT_GE(f, 0) << doc.d.errors.last;
        doc.text_page(f, "Quartz glyph jock");
        doc.end();
        ASSERT_EQ(doc.d.errors.count, 0) << doc.d.errors.last;
        // All forms must arrive at the same three numbers. In the hex form two digits stand for
        // each encrypted byte, so a /Length2 counted on the file as it stands would come out at
        // about twice the reference.
        EXPECT_EQ(show_number(doc.out, kFontFile + "/Length1"), (long) ref.length1);
        EXPECT_EQ(show_number(doc.out, kFontFile + "/Length2"), (long) ref.length2);
        EXPECT_EQ(show_number(doc.out, kFontFile + "/Length3"), (long) ref.length3);
        judge(doc.out, "Quartz glyph jock", dir);
    }
}

TEST(FontType1, PfmMetricsWithTheProgram)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts or t1utils missing";
    TempDir dir;
    std::string pfm = dir.file("ns.pfm");
    // The PFM is made from the AFM, so the AFM widths can serve as the reference for it further
    // down.
    ASSERT_EQ(run("python3 '" + source_dir() + "/tools/pfm_from_afm.py' '" + kUrwAfm + "' '" +
                  pfm + "'").status, 0);
    // FontOutline is set in both rounds. The second one shows that a program at hand stays out of
    // the file unless embedding is asked for.
    for (bool embed : {true, false}) {
        SCOPED_TRACE(embed);
        Doc doc(dir.file(embed ? "pfm1.pdf" : "pfm0.pdf"));
        PDF_set_parameter(doc.d.p, "FontOutline", ("NimbusSans-Regular=" + kUrwFont).c_str());
        PDF_set_parameter(doc.d.p, "FontPFM", ("NimbusSans-Regular=" + pfm).c_str());
        int f = PDF_load_font(doc.d.p, "NimbusSans-Regular", 0, "winansi",
                              embed ? "embedding" : "");
        ASSERT_GE(f, 0) << doc.d.errors.last;
        doc.text_page(f, "Kerning AVATAR");
        doc.end();
        ASSERT_EQ(doc.d.errors.count, 0) << doc.d.errors.last;
        std::string table = pdffonts_table(doc.out);
        EXPECT_NE(table.find(std::string("NimbusSans-Regular Type 1 WinAnsi ") +
                             (embed ? "yes" : "no") + " no no"),
                  std::string::npos)
            << table;
        std::map<int, int> afm = afm_widths(kUrwAfm), pdf = pdf_widths(doc.out);
        for (int code : {'A', 'V', 'a', 'z', ' '})
            EXPECT_EQ(pdf[code], afm[code]) << code;
        EXPECT_TRUE(qpdf_ok(doc.out));
        // judge extracts the FontFile stream, which exists only in the embedding round; the other
        // round gets the qpdf check alone.
        if (embed)
            judge(doc.out, "Kerning AVATAR", dir);
    }
}

TEST(FontType1, RefusalsAndMissingPrograms)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts missing";
    TempDir dir;
    // This file has the Type 1 signature but ends before any eexec, while the next one has no
    // signature at all. The two must be refused with different errors, 2500 and 2558.
    write_file(dir.file("bad.pfa"), "%!PS-AdobeFont-1.0: X\n/FontName /X def\n");
    write_file(dir.file("none.pfa"), "not a font at all");
    write_file(dir.file("cid.afm"), "StartFontMetrics 4.1\nFontName X\nIsCIDFont true\n");
    // A null outline leaves FontOutline unset. An error of 0 means that the load must succeed; any
    // other value is the number expected from PDF_get_errnum.
    struct Case {
        const char *what;
        const char *outline;
        const char *afm;
        const char *options;
        int error;
    } cases[] = {
        {"embedding without a program", nullptr, kUrwAfm.c_str(), "embedding", 2517},
        {"no program needed without embedding", nullptr, kUrwAfm.c_str(), "", 0},
        {"program without eexec", "bad.pfa", kUrwAfm.c_str(), "embedding", 2500},
        {"no Type 1 program", "none.pfa", kUrwAfm.c_str(), "embedding", 2558},
        {"CID-keyed metrics", nullptr, "cid.afm", "", 2551},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, dir.file("r.pdf").c_str(), 0, ""), 1);
        // An absolute path, as kUrwAfm is expected to be, is used as it stands; a bare name such
        // as cid.afm is looked for in the temporary folder.
        std::string afm = c.afm[0] == '/' ? c.afm : dir.file(c.afm);
        PDF_set_parameter(d.p, "FontAFM", ("T1Test=" + afm).c_str());
        if (c.outline != nullptr)
            PDF_set_parameter(d.p, "FontOutline", ("T1Test=" + dir.file(c.outline)).c_str());
        // With errorpolicy=return a refused font gives -1 and not an exception, so the error
        // number can be read and the document still be finished.
        std::string opts = std::string(c.options) + " errorpolicy=return";
        int f = PDF_load_font(d.p, "T1Test", 0, "winansi", opts.c_str());
        if (c.error == 0) {
            EXPECT_GE(f, 0) << PDF_get_errmsg(d.p);
        } else {
            EXPECT_EQ(f, -1);
            EXPECT_EQ(PDF_get_errnum(d.p), c.error) << PDF_get_errmsg(d.p);
        }
        d.pages(1);
        PDF_end_document(d.p, "");
    }
}

TEST(FontType1, PdfaWantsMetricsFromAFileBesideTheProgram)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts missing";
    TempDir dir;
    // The two rounds differ only in FontAFM. Without it the load must raise 3346, with it the same
    // program is accepted.
    for (bool afm : {false, true}) {
        SCOPED_TRACE(afm);
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, dir.file("a.pdf").c_str(), 0, "pdfa=PDF/A-1b:2005"), 1);
        /* the program with the built-in metrics of a core font, or with its AFM */
        PDF_set_parameter(d.p, "FontOutline", ("Helvetica=" + kUrwFont).c_str());
        if (afm)
            PDF_set_parameter(d.p, "FontAFM", ("Helvetica=" + kUrwAfm).c_str());
        int f = -1;
        // The lambda sets f only if the load returns. After an exception f keeps its -1, which the
        // last check relies on.
        int err = api_raises(d.p, [&] { f = PDF_load_font(d.p, "Helvetica", 0, "winansi", "embedding"); });
        EXPECT_EQ(err, afm ? 0 : 3346) << PDF_get_errmsg(d.p);
        EXPECT_EQ(f >= 0, afm);
    }
}

/* ---------------------------------------------------------------------- */
/* host fonts                                                              */

namespace {

std::string fc_match(const std::string &pattern)
{
    // The format has no newline, so the output is the bare path and can be compared with a file
    // name as it is.
    RunResult r = run("fc-match -f '%{file}' '" + pattern + "'");
    return r.out;
}

}  // namespace

TEST(FontType1, HostFontsFoundByNameAreTheFilesOfFontconfig)
{
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!file_exists(bold) || !have_tool("fc-match"))
        GTEST_SKIP() << "DejaVu fonts or fontconfig tools missing";
    // fc-match answers with the closest font even when nothing fits. This makes sure that the
    // host's configuration picks the expected file before its answers are used as the reference.
    ASSERT_EQ(fc_match("DejaVu Sans:style=Bold"), bold);
    struct Case {
        const char *name;
        const char *pattern;     /* what fc-match is asked for the same font */
    } cases[] = {
        {"DejaVu Sans Bold", "DejaVu Sans:style=Bold"},
        {"DejaVuSans-Bold", "DejaVu Sans:postscriptname=DejaVuSans-Bold"},
        {"DejaVu Sans-Bold", "DejaVu Sans:bold:roman"},
        {"DejaVu Sans-BoldItalic", "DejaVu Sans:bold:italic"},
        {"DejaVu Sans", "DejaVu Sans:regular:roman"},
        {"NimbusSans-Regular", "Nimbus Sans:postscriptname=NimbusSans-Regular"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(dir.file("host.pdf"));
        int f = PDF_load_font(doc.d.p, c.name, 0, "unicode", "embedding=false");
        ASSERT_GE(f, 0) << doc.d.errors.last;
        // Reads the library's internal font record, because the path of the chosen host file is
        // what must equal fontconfig's answer. The null check has to come first, as std::string
        // cannot be built from a null pointer.
        pdf_font *font = pdf_get_font(doc.d.p, f);
        ASSERT_NE(font->ft.filename, nullptr);
        EXPECT_EQ(std::string(font->ft.filename), fc_match(c.pattern));
        EXPECT_EQ(font->ft.ishostfont, 1);
        PDF_begin_page_ext(doc.d.p, 595, 842, "");
        // No text is set on this page, so the font is marked as used by hand.
        pdf_mark_font_used(doc.d.p, f, pdc_true);
        PDF_end_page_ext(doc.d.p, "");
        doc.end();
        ASSERT_EQ(doc.d.errors.count, 0) << doc.d.errors.last;
        EXPECT_TRUE(qpdf_ok(doc.out));
    }

    /* a style word that is none of the three, an unknown family, and the
     * HostFont resource that names a font the host lacks */
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, dir.file("none.pdf").c_str(), 0, ""), 1);
    EXPECT_EQ(PDF_load_font(d.p, "DejaVu Sans-Fat", 0, "winansi", "errorpolicy=return"), -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 2516);
    EXPECT_EQ(PDF_load_font(d.p, "No Such Family Anywhere", 0, "winansi", "errorpolicy=return"), -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 2516);
    // The name Alias itself is known here, but the host font it points to is not. That gives 7003,
    // while a name found nowhere gives 2516 as above.
    PDF_set_parameter(d.p, "HostFont", "Alias=No Such Family Anywhere");
    EXPECT_EQ(PDF_load_font(d.p, "Alias", 0, "winansi", "errorpolicy=return"), -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 7003);
    // Both sides of the entry may contain spaces; the equals sign alone parts the alias from the
    // host font name.
    PDF_set_parameter(d.p, "HostFont", "Bold Alias=DejaVu Sans Bold");
    EXPECT_GE(PDF_load_font(d.p, "Bold Alias", 0, "winansi", "errorpolicy=return"), 0)
        << PDF_get_errmsg(d.p);
    d.pages(1);
    PDF_end_document(d.p, "");
}

/* Type 1 host fonts: a private fontconfig configuration that knows only a
 * folder with the URW program and its AFM, and a resource file with its
 * font-family record, named in a child process before the library first
 * asks fontconfig (ctest runs each test in a process of its own). */
TEST(FontType1, Type1HostFontsWithAfmOrFontFamilyRecord)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts or t1utils missing";
    TempDir dir;
    std::string fonts = dir.file("fonts");
    ASSERT_EQ(run("mkdir -p '" + fonts + "' && cp '" + kUrwFont + "' '" + kUrwAfm + "' '" +
                  fonts + "'").status, 0);
    ASSERT_EQ(run("python3 '" + source_dir() + "/tools/mac_font_fixture.py' '" + kUrwDir +
                  "C059-Roman.t1' '" + fonts + "/C059.dfont' --afm '" + kUrwDir +
                  "C059-Roman.afm' --psname C059-Roman").status, 0);
    /* a program alone in a resource file, its family record in a suitcase
     * beside it that names it */
    const std::string fixture = "python3 '" + source_dir() + "/tools/mac_font_fixture.py' '" +
                                kUrwDir + "P052-Roman.t1' ";
    // The program is written without a family record, and the suitcase below gets the record
    // without a program (--no-post). Neither file is enough for the font P052-Roman alone.
    ASSERT_EQ(run(fixture + "'" + fonts + "/P052Rom'").status, 0);
    ASSERT_EQ(run(fixture + "'" + fonts + "/P052 suitcase' --no-post --afm '" + kUrwDir +
                  "P052-Roman.afm' --psname P052-Roman").status, 0);
    std::string conf = dir.file("fonts.conf");
    // The cache is kept in the temporary folder too, so the run neither reads nor changes the
    // fontconfig cache of the host.
    write_file(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                     "<fontconfig><dir>" + fonts + "</dir><cachedir>" + dir.file("cache") +
                     "</cachedir></fontconfig>\n");
    std::string out = dir.file("t1host.pdf");
    // fc-list is asked under the same configuration as the child. Whether it lists resource files
    // depends on the host, so the two flags decide which of these fonts are loaded and later
    // checked.
    std::string listed = run("FONTCONFIG_FILE='" + conf + "' fc-list : file").out;
    bool dfont = listed.find("C059.dfont") != std::string::npos;
    bool lwfn = listed.find("P052Rom") != std::string::npos;

    // The environment variable is set only in the child, so the parent's own fontconfig setting
    // stays as it was. The results come back through the exit status and the PDF file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        PDF *p = PDF_new();
        int rc = 0;
        PDF_TRY(p) {
            PDF_begin_document(p, out.c_str(), 0, "");
            int f = PDF_load_font(p, "Nimbus Sans", 0, "winansi", "embedding");
            PDF_begin_page_ext(p, 595, 842, "");
            PDF_setfont(p, f, 20);
            PDF_show_xy(p, "Type 1 host font", 50, 700);
            if (dfont) {
                int g = PDF_load_font(p, "C059-Roman", 0, "winansi", "embedding");
                PDF_setfont(p, g, 20);
                PDF_show_xy(p, "Resource file", 50, 600);
            }
            if (lwfn) {
                int g = PDF_load_font(p, "P052-Roman", 0, "winansi", "embedding");
                PDF_setfont(p, g, 20);
                PDF_show_xy(p, "Family record beside", 50, 500);
            }
            PDF_end_page_ext(p, "");
            PDF_end_document(p, "");
        }
        // An exception from any call above ends up here. The message goes to stderr, and rc
        // carries the failure to the parent, where gtest can report it.
        PDF_CATCH(p) {
            std::fprintf(stderr, "%s\n", PDF_get_errmsg(p));
            rc = 1;
        }
        PDF_delete(p);
        // Leaves at once, without exit handlers and without flushing buffers copied from the
        // parent. The child must not run on into the checks below, which belong to the parent.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so this is checked before WEXITSTATUS is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string table = pdffonts_table(out);
    EXPECT_NE(table.find("NimbusSans-Regular Type 1 WinAnsi yes no no"), std::string::npos)
        << table;
    if (dfont) {
        EXPECT_NE(table.find("C059-Roman Type 1 WinAnsi yes no no"), std::string::npos) << table;
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
    std::string text = pdftotext_utf8(out, 1);
    EXPECT_NE(text.find("Type 1 host font"), std::string::npos) << text;
    if (dfont) {
        EXPECT_NE(text.find("Resource file"), std::string::npos) << text;
    }
    if (lwfn) {
        EXPECT_NE(table.find("P052-Roman Type 1 WinAnsi yes no no"), std::string::npos) << table;
        EXPECT_NE(text.find("Family record beside"), std::string::npos) << text;
    }
}

namespace {

/* HarfBuzz's glyph names and origins (thousandths of the em) for a text,
 * without kerning or ligatures */
std::vector<std::pair<std::string, double>> hb_named_origins(const std::string &font,
                                                             const std::string &text)
{
    // At a font size of 1000 the advances are thousandths of the em whatever the units of the
    // font.
    RunResult r = run("hb-shape --font-size=1000 --no-clusters --features=-kern,-liga '" + font +
                      "' '" + text + "'");
    std::vector<std::pair<std::string, double>> out;
    // Matches a glyph name, an optional offset after "@", and the advance after "+". Because of
    // --no-clusters there is no cluster number between name and advance.
    static const TextPattern re("([A-Za-z0-9_.]+)(?:@-?[0-9]+,-?[0-9]+)?\\+(-?[0-9]+)");
    double pen = 0;
    for (const TextMatch &it : re.all(r.out)) {
        // The origin is stored before the advance is added: "[a+500|r+389]" gives a at 0 and r at
        // 500.
        out.emplace_back(it[1], pen);
        pen += std::stod(it[2]);
    }
    return out;
}

/* the glyph names and x origins that mutool traces on page 1 */
std::vector<std::pair<std::string, double>> traced_named_glyphs(const std::string &pdf)
{
    RunResult r = run("mutool trace '" + pdf + "' 2>/dev/null");
    std::vector<std::pair<std::string, double>> out;
    static const TextPattern re("glyph=\"([^\"]+)\" x=\"([-0-9.]+)\"");
    for (const TextMatch &it : re.all(r.out))
        out.emplace_back(it[1], std::stod(it[2]));
    return out;
}

}  // namespace

/* A code point reaches the font's own glyph named for it (uni021B, uni03BC,
 * uni021A) ahead of the doubly mapped glyph list names tcommaaccent
 * (U+0163) and mu (U+00B5); only metrics without such a glyph fall back to
 * those.  Glyph origins agree with HarfBuzz's on the same face's OpenType
 * form (the text with the characters the fallback glyphs stand for), and
 * the text reads back as typed. */
TEST(FontType1, CodePointTakesTheGlyphNamedForIt)
{
    const std::string afm = kUrwDir + "P052-Italic.afm", t1 = kUrwDir + "P052-Italic.t1";
    const std::string otf = "/usr/share/fonts/opentype/urw-base35/P052-Italic.otf";
    if (!file_exists(afm) || !file_exists(t1) || !file_exists(otf) || !have_tool("hb-shape"))
        GTEST_SKIP() << "URW fonts or hb-shape missing";
    TempDir dir;
    /* the metrics without the glyphs named for the characters */
    std::string bare = dir.file("bare.afm");
    // The patterns include the "N" key and the spaces around it, so they hit the metrics lines of
    // the three glyphs and not kerning lines that name them.
    ASSERT_EQ(run("grep -v -e ' N uni021A ' -e ' N uni021B ' -e ' N uni03BC ' '" + afm +
                  "' > '" + bare + "'")
                  .status,
              0);
    const std::string text = "\u021Aar\u0103 \u021B \u03BCm";
    // The OpenType file keeps its uni glyphs in both cases. To get the fallback glyphs from
    // HarfBuzz, the second reference text therefore has to name their own characters, U+0162,
    // U+0163 and U+00B5.
    struct Case {
        std::string metrics;
        const char *reference;     /* the text HarfBuzz shapes */
        std::vector<std::string> names;
    } cases[] = {
        {afm, "\u021Aar\u0103 \u021B \u03BCm",
         {"uni021A", "a", "r", "abreve", "space", "uni021B", "space", "uni03BC", "m"}},
        {bare, "\u0162ar\u0103 \u0163 \u00B5m",
         {"Tcommaaccent", "a", "r", "abreve", "space", "tcommaaccent", "space", "mu", "m"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.metrics);
        Doc doc(dir.file("ro.pdf"));
        PDF_set_parameter(doc.d.p, "FontOutline", ("P052-Italic=" + t1).c_str());
        PDF_set_parameter(doc.d.p, "FontAFM", ("P052-Italic=" + c.metrics).c_str());
        int f = PDF_load_font(doc.d.p, "P052-Italic", 0, "unicode", "embedding");
        ASSERT_GE(f, 0) << doc.d.errors.last;
        PDF_begin_page_ext(doc.d.p, 595, 842, "");
        PDF_fit_textline(doc.d.p, text.c_str(), 0, 50, 700,
                         ("font=" + std::to_string(f) + " fontsize=24 textformat=utf8").c_str());
        PDF_end_page_ext(doc.d.p, "");
        doc.end();
        ASSERT_EQ(doc.d.errors.count, 0) << doc.d.errors.last;

        auto traced = traced_named_glyphs(doc.out);
        auto ref = hb_named_origins(otf, c.reference);
        // Equal sizes are required before the loop, which uses one index for all three lists.
        ASSERT_EQ(traced.size(), c.names.size());
        ASSERT_EQ(ref.size(), c.names.size());
        for (size_t i = 0; i < traced.size(); i++) {
            EXPECT_EQ(traced[i].first, c.names[i]) << i;
            // Checks the reference itself, so that a wrong glyph in the OpenType file is not taken
            // for a fault of position.
            EXPECT_EQ(ref[i].first, c.names[i]) << i;
            // Thousandths are scaled to the 24 point size: an origin of 500 becomes 12. The
            // tolerance of 0.15 equals 6.25 thousandths of the em.
            EXPECT_NEAR(traced[i].second, ref[i].second * 24 / 1000, 0.15) << c.names[i];
        }
        // The typed characters must come back even when tcommaaccent or mu was drawn for them, so
        // the text cannot be derived from the glyph names. Only the leading bytes are compared, as
        // pdftotext ends the page with characters of its own.
        EXPECT_EQ(pdftotext_utf8(doc.out, 1).substr(0, text.size()), text);
        EXPECT_TRUE(qpdf_ok(doc.out));
        EXPECT_TRUE(mutool_ok(doc.out));
        EXPECT_TRUE(gs_ok(doc.out));
    }
}
