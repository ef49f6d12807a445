/* Embedded TrueType and OpenType programs: subsets of glyf fonts and of
 * name-keyed and CID-keyed CFF fonts, CID-keyed conversion, the subset
 * tag, automatic subsetting and its limits, judged by pdffonts,
 * fontTools, pdftotext, Ghostscript, MuPDF and qpdf. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "p_font.h"
#include "text_pattern.h"

namespace {

// Writes small PDFs with embedded fonts and has outside tools read the finished files, so the
// checks rest on the output and not on the library's own state. A test skips unless have_fonts
// finds all four font files, then names them with register_fonts and usually shows its text
// through write_lines. The document must be ended before a check runs, because the tools open the
// file by path. Two tests load a font before any document begins and reuse its handle in two
// documents, to catch state carried from one to the next.
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kDejaVuLight = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";
const char *const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char *const kNotoCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// One missing file skips the whole suite, even tests that use a single font, so a skip says
// nothing about which path is absent.
bool have_fonts()
{
    return file_exists(kDejaVu) && file_exists(kDejaVuLight) && file_exists(kNimbus) &&
           file_exists(kNotoCJK);
}

// Binds the short names used in the case tables to font files, as "name=path" strings. It works
// both inside a document and before the first one, and the tests use both orders. A font must be
// named here before PDF_load_font asks for it.
void register_fonts(PDF *p)
{
    PDF_set_parameter(p, "FontOutline", (std::string("DejaVuSans=") + kDejaVu).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("DejaVuLight=") + kDejaVuLight).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("Nimbus=") + kNimbus).c_str());
    // The file is a collection, so the cases choose a member by a suffix: "NotoJP:0" is the first
    // one, which pdffonts lists as NotoSansCJKjp.
    PDF_set_parameter(p, "FontOutline", (std::string("NotoJP=") + kNotoCJK).c_str());
    // The case texts are UTF-8 literals even where the font has an 8-bit encoding, so "Café" with
    // winansi depends on this setting to be converted to the font's codes.
    PDF_set_parameter(p, "textformat", "utf8");
}

/* fontTools' verdict on every embedded program (font_embed_check.py) */
RunResult fonttools_check(const std::string &pdf, const TempDir &dir)
{
    // The script gets the PDF and a directory to work in. Callers take a non-zero status as
    // failure, and some also parse the "glyphs=... outlines=..." line it prints for the font.
    return run(std::string("/usr/bin/python3 ") + KESTRO_SOURCE_DIR +
               "/tests/kestro/font_embed_check.py " + pdf + " " + dir.path);
}

// Filled by position in brace lists, so the order of the fields matters. The pointers are
// borrowed; the tables here pass string literals or arrays that outlive the call.
struct line_case {
    const char *font;
    const char *encoding;
    const char *options;
    const char *text;
};

/* One page with a line per case; the fonts' handles. */
std::vector<int> write_lines(TestDoc &d, const std::vector<line_case> &cases)
{
    std::vector<int> fonts;
    PDF_begin_page_ext(d.p, 595, 842, "");
    double y = 800;
    for (const line_case &c : cases) {
        int f = PDF_load_font(d.p, c.font, 0, c.encoding, c.options);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a vector. The explicit check below skips the drawing instead.
        EXPECT_GE(f, 0) << c.font << " " << c.encoding << ": " << d.errors.last;
        // Stored before the failure check, so a font that did not load still takes its place as a
        // negative handle and index i of the result stays case i.
        fonts.push_back(f);
        if (f < 0)
            continue;
        PDF_setfont(d.p, f, 14);
        PDF_show_xy(d.p, c.text, 40, y);
        // Moves down only after a line was drawn: five good cases land at 800, 770, 740, 710 and
        // 680, and a failed one leaves no gap.
        y -= 30;
    }
    PDF_end_page_ext(d.p, "");
    return fonts;
}

}  // namespace

// Puts five fonts in one document, so that glyf and CFF programs, simple and CID-keyed, must
// coexist. Nimbus is loaded twice, once per encoding, and has to come out as two separate font
// rows.
TEST(FontEmbed, SubsetsOfEveryFontPathPassTheReaders)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("embed.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    register_fonts(d.p);
    const std::vector<line_case> cases = {
        {"DejaVuSans", "unicode", "", "Grüße, Ωμέγα, Жизнь"},
        {"DejaVuLight", "winansi", "embedding", "Café Müller"},
        {"Nimbus", "winansi", "embedding", "Quartz fjord"},
        {"Nimbus", "unicode", "embedding", "Naïve résumé"},
        {"NotoJP:0", "unicode", "embedding", "東京都のテキスト"},
    };
    write_lines(d, cases);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    std::string table = pdffonts_table(out);
    // The three closing columns are embedded, subset and ToUnicode present. The CID rows need the
    // last one because Identity-H codes are glyph numbers that carry no text meaning, while the
    // WinAnsi rows do without. The space after the font name keeps the simple Nimbus pattern from
    // matching the "-Identity-H" row.
    const std::vector<std::string> rows = {
        "^[A-Z]{6}\\+DejaVuSans-Identity-H CID TrueType Identity-H yes yes yes",
        "^[A-Z]{6}\\+DejaVuSans-ExtraLight TrueType WinAnsi yes yes no",
        "^[A-Z]{6}\\+NimbusSans-Regular Type 1C WinAnsi yes yes no",
        "^[A-Z]{6}\\+NimbusSans-Regular-Identity-H CID Type 0C Identity-H yes yes yes",
        "^[A-Z]{6}\\+NotoSansCJKjp-Regular-Identity-H CID Type 0C Identity-H yes yes yes",
    };
    // Multiline mode lets ^ match at the start of each table row, so the order in which the fonts
    // are listed does not matter.
    for (const std::string &row : rows)
        EXPECT_TRUE(text_search(table, row, nullptr, TextPattern::multiline))
            << row << "\n" << table;

    std::string text = pdftotext_utf8(out);
    for (const line_case &c : cases)
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << text;

    RunResult ft = fonttools_check(out, dir);
    EXPECT_EQ(ft.status, 0) << ft.output;
    // Looked for besides the status, so a FAIL line in the output counts even if the script exits
    // with 0.
    EXPECT_EQ(ft.output.find("FAIL"), std::string::npos) << ft.output;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

// Shows the same word with each option set and compares how much of the font was kept. A high
// minimum size, a low limit or autosubsetting=false each leave the program whole; an explicit
// subsetting=true wins over autosubsetting=false.
TEST(FontEmbed, SubsettingOptionsDecideTheProgram)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    /* the subset tag in pdffonts' name, and the "sub" column */
    struct subset_case {
        const char *font, *encoding, *options;
        bool subset;
        // A plain substring of the pdffonts row and not a pattern, starting at the type column so
        // that the font name and its tag are left to the separate tag check.
        const char *row;
    };
    const std::vector<subset_case> cases = {
        {"DejaVuLight", "winansi", "embedding", true, "TrueType WinAnsi yes yes no"},
        {"DejaVuLight", "winansi", "embedding subsetminsize=100000", false,
         "TrueType WinAnsi yes no no"},
        {"DejaVuLight", "winansi", "embedding subsetlimit=0", false, "TrueType WinAnsi yes no no"},
        {"DejaVuLight", "winansi", "embedding subsetlimit=0.01", false,
         "TrueType WinAnsi yes no no"},
        {"DejaVuLight", "winansi", "embedding autosubsetting=false", false,
         "TrueType WinAnsi yes no no"},
        {"DejaVuLight", "winansi", "embedding autosubsetting=false subsetting=true", true,
         "TrueType WinAnsi yes yes no"},
        {"DejaVuSans", "unicode", "subsetting=false", false,
         "CID TrueType Identity-H yes no yes"},
        /* converted to CID-keyed, every glyph kept */
        {"Nimbus", "unicode", "embedding subsetting=false", false,
         "CID Type 0C Identity-H yes no yes"},
        {"NotoJP:0", "unicode", "embedding subsetting=false", false,
         "CID Type 0C Identity-H yes no yes"},
    };
    for (const subset_case &c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.options);
        // Directory and document are new for each case, so neither fonts nor error counts from an
        // earlier option set can influence the next.
        TempDir dir;
        TestDoc d;
        std::string out = dir.file("opt.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        register_fonts(d.p);
        write_lines(d, {{c.font, c.encoding, c.options, "Hello"}});
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        std::string table = pdffonts_table(out);
        EXPECT_NE(table.find(c.row), std::string::npos) << table;
        // Compares the search result with the expected flag, so it fails in both directions: a
        // subset without its six-letter tag, and a whole font that carries one.
        EXPECT_EQ(text_search(table, "^[A-Z]{6}\\+", nullptr, TextPattern::multiline),
                  c.subset)
            << table;
        RunResult ft = fonttools_check(out, dir);
        EXPECT_EQ(ft.status, 0) << ft.output;
        EXPECT_NE(pdftotext_utf8(out).find("Hello"), std::string::npos);
        EXPECT_TRUE(qpdf_ok(out));
    }
}

// Loads the font once, before any document, and shows different letters in each of two documents.
// The second program must not contain what the first one used.
TEST(FontEmbed, KeptFontIsSubsetAfreshInEachDocument)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    TestDoc d;
    register_fonts(d.p);
    // keepfont lets the handle outlive PDF_end_document; the loop below uses it again without
    // loading.
    int f = PDF_load_font(d.p, "DejaVuSans", 0, "unicode", "keepfont");
    ASSERT_GE(f, 0) << d.errors.last;
    const char *texts[2] = {"ABC abc", "Zyx ÆØ"};
    for (int doc = 0; doc < 2; doc++) {
        std::string out = dir.file("kept" + std::to_string(doc) + ".pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        PDF_begin_page_ext(d.p, 595, 842, "");
        PDF_setfont(d.p, f, 20);
        PDF_show_xy(d.p, texts[doc], 50, 700);
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_NE(pdftotext_utf8(out).find(texts[doc]), std::string::npos) << doc;
        RunResult ft = fonttools_check(out, dir);
        EXPECT_EQ(ft.status, 0) << ft.output;
        /* only this document's letters (and .notdef) keep outlines */
        TextMatch m;
        ASSERT_TRUE(text_search(ft.out, "glyphs=([0-9]+) outlines=([0-9]+)", &m))
            << ft.out;
        // 6253 is the glyph count of the full font, so a lower number shows that the unused slots
        // at the end were dropped.
        EXPECT_LT(std::stoi(m[1]), 6253) << ft.out;
        // A space has no outline. "ABC abc" gives six letters plus .notdef, 7 outlines; "Zyx ÆØ"
        // gives five plus .notdef, 6. Had the first document's letters stayed marked, the second
        // would have 12 and break the upper bound of 8.
        int n = std::stoi(m[2]);
        EXPECT_GE(n, 6) << ft.out;
        EXPECT_LE(n, 8) << ft.out;
        EXPECT_TRUE(qpdf_ok(out));
    }
}

// Checks a glyf-based CID font under PDF/A-1b, where the set of embedded CIDs must be stated in
// the file. The dictionary keys are searched in qpdf's expanded form, since the raw file may hold
// them compressed.
TEST(FontEmbed, PdfaCidFontCarriesCidSetAndNewAdvanceWidths)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("pdfa.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, "pdfa=PDF/A-1b:2005"), 1) << d.errors.last;
    register_fonts(d.p);
    write_lines(d, {{"DejaVuSans", "unicode", "embedding", "Grüße"}});
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    std::string qdf = qdf_text(out);
    EXPECT_NE(qdf.find("/CIDSet"), std::string::npos);
    // With the identity map a CID is the glyph id itself, so the subset may not renumber its
    // glyphs.
    EXPECT_NE(qdf.find("/CIDToGIDMap /Identity"), std::string::npos);
    /* the rewritten hmtx still sums to its checksum and agrees with /W */
    RunResult ft = fonttools_check(out, dir);
    EXPECT_EQ(ft.status, 0) << ft.output;
    EXPECT_NE(pdftotext_utf8(out).find("Grüße"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
}

// First tries fonts that must be turned down for a Japanese CMap, then shows text through two
// CMaps with one font that serves both. Both parts run in the same document, so a refusal must
// leave it usable.
TEST(FontEmbed, FontFilesWithPredefinedCMaps)
{
    const char *droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    // have_fonts does not cover this file, so it is tested separately.
    if (!have_fonts() || !file_exists(droid))
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("cmap.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    register_fonts(d.p);
    PDF_set_parameter(d.p, "FontOutline", (std::string("Droid=") + droid).c_str());
    /* fonts whose collections do not fit the CMap are refused */
    struct refusal {
        const char *font;
        int err;
    };
    for (const refusal &r : std::vector<refusal>{{"NotoJP:0", 2531}, {"DejaVuSans", 2535},
                                                 {"Nimbus", 2535}}) {
        // errorpolicy=return turns the refusal into a -1 result with the number left for
        // PDF_get_errnum. The count of reported errors must still be 0 at the end of the document,
        // refusals included.
        EXPECT_EQ(PDF_load_font(d.p, r.font, 0, "UniJIS-UCS2-H", "errorpolicy=return"), -1)
            << r.font;
        EXPECT_EQ(PDF_get_errnum(d.p), r.err) << r.font << ": " << PDF_get_errmsg(d.p);
    }
    /* a TrueType font of the collection: text codes reach glyphs through
     * the CMap and the collection's Unicode values */
    const std::vector<line_case> cases = {
        {"Droid", "UniJIS-UCS2-H", "", "東京都のテキスト"},
        {"Droid", "UniGB-UCS2-H", "", "简体中文"},
    };
    write_lines(d, cases);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    std::string table = pdffonts_table(out);
    // One matching row is enough here, although the font is loaded under two CMaps; the text check
    // below is what covers both lines. The encoding reads Identity-H, not the CMap's name, because
    // the codes written are glyph numbers.
    EXPECT_TRUE(text_search(table,
                            "^[A-Z]{6}\\+DroidSansFallback-Identity-H CID TrueType Identity-H yes "
                            "yes yes",
                            nullptr, TextPattern::multiline))
        << table;
    std::string text = pdftotext_utf8(out);
    for (const line_case &c : cases)
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << text;
    RunResult ft = fonttools_check(out, dir);
    EXPECT_EQ(ft.status, 0) << ft.output;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

/* The metadata option of an embedded font goes with its program, in every
 * document of a kept font; a font that is not embedded refuses it. */
TEST(FontEmbed, MetadataGoesWithTheProgram)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    const std::string xmp = dir.file("font.xmp");
    write_file(xmp, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                    "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Font licence"
                    "</rdf:li></rdf:Alt></dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>");
    TestDoc d;
    register_fonts(d.p);
    const std::string opts = "embedding keepfont metadata={filename={" + xmp + "}}";
    int f = PDF_load_font(d.p, "DejaVuSans", 0, "unicode", opts.c_str());
    ASSERT_GE(f, 0) << d.errors.last;
    for (int doc = 0; doc < 2; doc++) {
        const std::string out = dir.file("md" + std::to_string(doc) + ".pdf");
        // Without object streams the font descriptor stands as plain text in the file, which the
        // raw search for "/FontFile2 " needs.
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, "objectstreams={none}"), 1);
        PDF_begin_page_ext(d.p, 200, 200, "");
        PDF_setfont(d.p, f, 20);
        PDF_show_xy(d.p, "Font", 20, 100);
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(qpdf_ok(out));
        const std::string raw = slurp(out);
        // Follows references by hand: the key with its space is 11 characters long, and atoi reads
        // the object number after it and stops at the next space, so "/FontFile2 12 0 R" gives 12.
        // The same is done with the 10 characters of "/Metadata " in the stream's dictionary.
        const size_t ff = raw.find("/FontFile2 ");
        ASSERT_NE(ff, std::string::npos);
        const std::string prog =
            run("qpdf --show-object=" + std::to_string(std::atoi(raw.c_str() + ff + 11)) + " " +
                out)
                .out;
        const size_t m = prog.find("/Metadata ");
        ASSERT_NE(m, std::string::npos) << prog;
        // The first qpdf call prints the dictionary of the font program; this one asks for the
        // decoded stream data, so the packet can be searched even if it was stored compressed.
        const std::string packet = run("qpdf --show-object=" +
                                       std::to_string(std::atoi(prog.c_str() + m + 10)) +
                                       " --filtered-stream-data " + out)
                                       .out;
        EXPECT_NE(packet.find("Font licence"), std::string::npos) << packet;
    }
    // Same metadata file, but with embedding off there is no font program to attach it to, so the
    // load has to fail.
    const std::string bare = "embedding=false metadata={filename={" + xmp + "}} errorpolicy=return";
    EXPECT_EQ(PDF_load_font(d.p, "Helvetica", 0, "winansi", bare.c_str()), -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 2522) << PDF_get_errmsg(d.p);
}

/* PDF/A: a subset CID-keyed CFF font of a collection, loaded with one of
 * its predefined CMaps, carries a CIDSet of the CIDs shown (the reader's
 * CID tables give way to the collection's without a leak); a subset
 * name-keyed CFF font names its glyphs in /CharSet. */
TEST(FontEmbed, PdfaCidSetOfCollectionFontsAndCharSetOfSubsets)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    const std::string japan1 = dir.file("japan1.otf");
    // Builds the test font on the spot for the five characters shown below. A script that fails is
    // a test failure, not a skip.
    ASSERT_EQ(run(std::string("/usr/bin/python3 ") + KESTRO_SOURCE_DIR +
                  "/tests/kestro/japan1_font.py '" + japan1 + "' 東京都大阪")
                  .status,
              0);
    TestDoc d;
    std::string out = dir.file("pdfa-cmap.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, "pdfa=PDF/A-1b:2005"), 1) << d.errors.last;
    register_fonts(d.p);
    PDF_set_parameter(d.p, "FontOutline", ("Japan1=" + japan1).c_str());
    // The Japanese font is loaded once for horizontal and once for vertical writing, with
    // different characters, so each load must keep its own record of the CIDs it used.
    const std::vector<line_case> cases = {
        {"Japan1", "UniJIS-UCS2-H", "embedding subsetting", "東京都"},
        {"Japan1", "UniJIS-UCS2-V", "embedding subsetting", "大阪"},
        {"Nimbus", "winansi", "embedding subsetting", "Hello"},
    };
    write_lines(d, cases);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    std::string qdf = qdf_text(out);
    std::string table = pdffonts_table(out);
    EXPECT_TRUE(text_search(table, "^[A-Z]{6}\\+\\S+-Identity-H CID Type 0C Identity-H yes yes yes",
                            nullptr, TextPattern::multiline))
        << table;
    size_t cidsets = 0;
    // The space in the search string ends the key, and starting again at at + 1 moves past the
    // last hit. Two are expected: one for each CID font and none for the simple Nimbus.
    for (size_t at = qdf.find("/CIDSet "); at != std::string::npos; at = qdf.find("/CIDSet ", at + 1))
        cidsets++;
    EXPECT_EQ(cidsets, 2u);
    /* each CIDSet holds CID 0 and the CIDs of the glyphs shown: 東京都 and
     * 大阪 */
    const std::string script = dir.file("cidset.py");
    // The script prints two numbers for each CIDSet: how many bits are set, and the top bit of the
    // first byte, which stands for CID 0 because the bits run from high to low. Its expanded copy
    // is written next to the PDF, inside the temporary directory.
    write_file(script,
               "import re, subprocess, sys\n"
               "qdf = sys.argv[1] + '.qdf'\n"
               "subprocess.run(['qpdf', '--qdf', '--object-streams=disable', sys.argv[1], qdf])\n"
               "q = open(qdf, 'rb').read()\n"
               "for m in re.finditer(rb'/CIDSet (\\d+) 0 R', q):\n"
               "    s = subprocess.run(['qpdf', '--show-object=' + m.group(1).decode(),"
               " '--filtered-stream-data', qdf], capture_output=True).stdout\n"
               "    print(sum(bin(b).count('1') for b in s), s[0] >> 7)\n");
    RunResult bits = run("/usr/bin/python3 '" + script + "' '" + out + "'");
    // Three characters plus CID 0 make 4 bits, two plus CID 0 make 3. If the two loads shared one
    // record, both sets would hold all five characters and count 6.
    EXPECT_EQ(bits.out, "4 1\n3 1\n") << bits.output;
    TextMatch m;
    ASSERT_TRUE(text_search(qdf, "/CharSet \\(([^)]*)\\)", &m)) << qdf;
    std::vector<std::string> names;
    std::string cs = m[1];
    // Splits names such as "/H/e/l/o" at the slashes: at = 0 and next = 2 give a substring of
    // length 1, "H". For the last name next is npos, which takes the rest of the string and then
    // ends the loop.
    for (size_t at = cs.find('/'); at != std::string::npos;) {
        size_t next = cs.find('/', at + 1);
        names.push_back(cs.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    // The order of names in the file is left open. Sorting puts capitals first; the doubled l of
    // "Hello" must appear once, and .notdef not at all.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"H", "e", "l", "o"})) << cs;

    std::string text = pdftotext_utf8(out);
    for (const line_case &c : cases)
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << text;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

/* Code points that share a glyph: the ToUnicode entry gives back the one
 * the text used.  In Noto Sans CJK the ideograph U+6587 and the Kangxi
 * radical U+2F42 are one glyph, and so are U+0020 and U+00A0.  A ligature
 * typed as such reads back as typed, not as its letters. */
TEST(FontEmbed, SharedGlyphExtractsAsTheCharacterShown)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    struct shared_case {
        const char *text;
        const char *options;
    };
    // The first two cases want opposite answers from the same glyph, so a fixed preference for one
    // code point cannot pass both. The third repeats the check with the whole font kept. The byte
    // escapes are U+FB01 and U+FB02, the fi and fl ligatures; n and o are not hexadecimal digits,
    // so they end the escapes.
    const std::vector<shared_case> cases = {
        {"Text 文 and 文字 here", "embedding"},
        {"Radical ⽂ and ⽂ here", "embedding"},
        {"Whole 文 font here", "embedding subsetting=false"},
        {"Typed \xEF\xAC\x81ne \xEF\xAC\x82ow here", "embedding"},
    };
    for (const shared_case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.options);
        TempDir dir;
        TestDoc d;
        std::string out = dir.file("shared.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        register_fonts(d.p);
        write_lines(d, {{"NotoJP:0", "unicode", c.options, c.text}});
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        std::string text = pdftotext_utf8(out);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // C2 A0 is U+00A0 in UTF-8. The texts contain ordinary spaces only, so finding it would
        // mean that the shared space glyph was mapped back to the wrong character.
        EXPECT_EQ(text.find("\xC2\xA0"), std::string::npos) << "no-break space in: " << text;
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
    }
}

/* A subset keeps the glyph slots up to the last glyph used (ids stay), with
 * short loca offsets and metrics for those slots alone; a CID font's
 * subset has no cmap, a simple font's maps the codes shown. */
TEST(FontEmbed, SubsetKeepsOnlyTheSlotsUpToTheLastGlyphUsed)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    struct slots_case {
        const char *font, *file, *encoding, *options;
        // The exact table list expected, in alphabetical order. Null marks the case where the font
        // is kept whole; there only the glyph count is compared and the cmap flag is not read.
        const char *tables;
        bool cmap;
    };
    const char *const text = "Quartz fjord Pixel vow";
    const std::vector<slots_case> cases = {
        {"DejaVuSans", kDejaVu, "unicode", "", "cvt,fpgm,glyf,head,hhea,hmtx,loca,maxp,prep",
         false},
        {"DejaVuLight", kDejaVuLight, "winansi", "embedding",
         "cmap,cvt,fpgm,glyf,head,hhea,hmtx,loca,maxp,prep", true},
        {"DejaVuSans", kDejaVu, "unicode", "embedding subsetting=false", nullptr, false},
    };
    for (const slots_case &c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.encoding + " " + c.options);
        TempDir dir;
        TestDoc d;
        std::string out = dir.file("slots.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        register_fonts(d.p);
        write_lines(d, {{c.font, c.encoding, c.options, text}});
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        /* the source's glyph id of the last character, and the characters */
        RunResult src = run(std::string("/usr/bin/python3 -c \"from fontTools.ttLib import "
                                        "TTFont; f=TTFont('") +
                            c.file + "'); m=f.getBestCmap(); t='" + text +
                            "'; print(max(f.getGlyphID(m[ord(x)]) for x in t) + 1, "
                            "len(set(t)), f['maxp'].numGlyphs)\"");
        ASSERT_EQ(src.status, 0) << src.output;
        int slots = 0, chars = 0, all = 0;
        // Requires all three numbers, so a change in the script's output stops the test here and
        // does not compare against the zeros set above.
        ASSERT_EQ(std::sscanf(src.out.c_str(), "%d %d %d", &slots, &chars, &all), 3);
        RunResult ft = fonttools_check(out, dir);
        EXPECT_EQ(ft.status, 0) << ft.output;
        TextMatch m;
        // The groups are the glyph count, table list, loca format, number of full metrics and
        // number of cmap codes, in that order. The outline count is matched but not captured, so
        // it takes no group number.
        ASSERT_TRUE(text_search(ft.out, "glyphs=([0-9]+) outlines=[0-9]+ tables=(\\S+) loca=(\\S+) "
                       "hmetrics=([0-9]+) cmapcodes=(\\S+)", &m))
            << ft.out;
        if (c.tables == nullptr) {
            EXPECT_EQ(std::stoi(m[1]), all) << ft.out;
        } else {
            EXPECT_EQ(std::stoi(m[1]), slots) << ft.out;
            EXPECT_EQ(m[2], c.tables) << ft.out;
            EXPECT_EQ(m[3], "short") << ft.out;
            // An upper bound and not an equality: hmtx may store fewer full entries than there are
            // glyphs, the last advance then serving for the rest.
            EXPECT_LE(std::stoi(m[4]), slots) << ft.out;
            // A simple font must map exactly the distinct codes shown, 18 for this text; "-" is
            // what the script prints for a program without a cmap.
            EXPECT_EQ(m[5], c.cmap ? std::to_string(chars) : "-") << ft.out;
        }
        // Text must read back in the CID cases too, where the program has no cmap to help and the
        // PDF's own ToUnicode data has to supply the characters.
        EXPECT_NE(pdftotext_utf8(out).find(text), std::string::npos);
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
        EXPECT_TRUE(mutool_ok(out));
    }
}
