/* Fonts of a document: loading core and preinstalled CJK fonts through
 * the public interface, the font cache, closing and keeping fonts across
 * documents, PDF_info_font, and the font objects that the readers see. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "p_font.h"
#include "p_handle.h"
#include "pc_encoding.h"
#include "text_pattern.h"

namespace {

// Checks fonts from the slot and error number that a load leaves up to what PDF readers report
// about the finished file. Tests load with load(), mark the handles as used with page_with_fonts()
// and end the document before a reader opens it; a font that is not marked gets no object in the
// file. Refused loads show up either as -1 with an error number, under the "return" policy, or as
// an exception whose number api_raises gives back. Expected widths come from the AFM files in the
// PDFBox jar, so they do not depend on the library's own metrics.
const std::string afm_jar = "/usr/share/java/pdfbox2.jar";

// unzip -p writes the archive member to standard output, so nothing is unpacked to disk. If the
// jar or the font is missing, no metrics row is found and the widths stay at -1, which makes the
// comparison fail rather than pass unnoticed.
std::string afm_text(const std::string &font)
{
    return run("unzip -p " + afm_jar + " org/apache/pdfbox/resources/afm/" + font + ".afm")
        .out;
}

/* WX of each code of the AFM's built-in encoding */
std::vector<int> afm_code_widths(const std::string &font)
{
    // -1 marks a code without a row and keeps it apart from a real width of 0.
    std::vector<int> w(256, -1);
    std::istringstream in(afm_text(font));
    std::string line;
    static const TextPattern row("C (-?[0-9]+) ; WX ([0-9]+) ;.*");
    TextMatch m;
    // A row such as "C 65 ; WX 667 ; ..." sets w[65] to 667. AFM files list glyphs outside the
    // built-in encoding with code -1; these must be skipped, as they would index before the start
    // of the vector.
    while (std::getline(in, line))
        if (row.match(line, &m) && std::stoi(m[1]) >= 0)
            w[std::stoi(m[1])] = std::stoi(m[2]);
    return w;
}

/* the numbers of the first /Widths array of the file */
std::vector<int> widths_of(const std::string &qdf)
{
    std::vector<int> out;
    size_t at = qdf.find("/Widths [");
    if (at == std::string::npos)
        return out;
    size_t end = qdf.find(']', at);
    // "/Widths [" is 9 characters long, so the text starts right behind the bracket and stops
    // before the closing one.
    std::istringstream in(qdf.substr(at + 9, end - at - 9));
    int v;
    // Reading stops at the first thing that is no integer. A shortened result is caught by callers
    // that check for 256 entries before indexing.
    while (in >> v)
        out.push_back(v);
    return out;
}

int load(PDF *p, const char *name, const char *enc, const char *opts = "")
{
    // The 0 is the length argument: the name is an ordinary C string that ends at its zero byte.
    return PDF_load_font(p, name, 0, enc, opts);
}

/* One page that uses the given fonts. */
void page_with_fonts(PDF *p, const std::vector<int> &fonts)
{
    // Needs an open document. No text is shown; marking the font while the page is open is enough
    // to get it into the file.
    PDF_begin_page_ext(p, 595, 842, "");
    for (int f : fonts)
        pdf_mark_font_used(p, f, pdc_true);
    PDF_end_page_ext(p, "");
}

}  // namespace

TEST(FontDocument, ReadersSeeCoreAndCjkFonts)
{
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("fonts.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    int helv = load(d.p, "Helvetica", "winansi");
    int song = load(d.p, "STSong-Light", "UniGB-UCS2-H");
    int times = load(d.p, "Times-Roman", "iso8859-2");
    // Stops here if a load failed, because the handles are passed on without a check of their own.
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    page_with_fonts(d.p, {helv, song, times});
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    // The last three columns of a row say whether the font is embedded, is a subset and has a
    // ToUnicode map. None of the three is embedded, and only the Latin-2 font has a map.
    std::string table = pdffonts_table(out);
    EXPECT_NE(table.find("Helvetica Type 1 WinAnsi no no no"), std::string::npos) << table;
    EXPECT_NE(table.find("STSong-Light-UniGB-UCS2-H CID Type 0 UniGB-UCS2-H no no no"),
              std::string::npos)
        << table;
    /* Latin-2 has characters WinAnsi lacks: its own encoding with a ToUnicode map */
    EXPECT_NE(table.find("Times-Roman Type 1 Custom no no yes"), std::string::npos) << table;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
    std::string qdf = qdf_text(out);
    EXPECT_NE(qdf.find("/Resources"), std::string::npos);
    EXPECT_NE(qdf.find("/F0 "), std::string::npos);
    EXPECT_NE(qdf.find("/F1 "), std::string::npos);
    // /Differences belongs to the custom encoding of Times-Roman, since Helvetica uses WinAnsi by
    // name; /Ordering (GB1) belongs to the character collection of the Chinese font.
    EXPECT_NE(qdf.find("/Differences"), std::string::npos);
    EXPECT_NE(qdf.find("/Ordering (GB1)"), std::string::npos);
}

/* A non-embedded core font: FirstChar 0, LastChar 255 and the AFM's WX for
 * every code that WinAnsi shares with the font's built-in encoding. */
TEST(FontDocument, CoreWidthsAreTheMetricsWidths)
{
    // One document per font, because widths_of() returns only the first /Widths array in a file.
    for (const char *font : {"Helvetica", "Times-BoldItalic", "Courier"}) {
        SCOPED_TRACE(font);
        TempDir dir;
        TestDoc d;
        std::string out = dir.file("w.pdf");
        PDF_begin_document(d.p, out.c_str(), 0, "");
        int f = load(d.p, font, "winansi");
        page_with_fonts(d.p, {f});
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        std::string qdf = qdf_text(out);
        EXPECT_NE(qdf.find("/FirstChar 0"), std::string::npos);
        EXPECT_NE(qdf.find("/LastChar 255"), std::string::npos);
        // Codes 0 to 255 all have an entry of their own, so no default width is needed.
        EXPECT_EQ(qdf.find("/MissingWidth"), std::string::npos);
        std::vector<int> w = widths_of(qdf);
        ASSERT_EQ(w.size(), 256u);
        std::vector<int> afm = afm_code_widths(font);
        for (int c = 32; c < 127; c++) {
            // The AFM's built-in encoding has quoteright and quoteleft at these two codes, so its
            // widths belong to other glyphs.
            if (c == 39 || c == 96)           /* quotesingle, grave in WinAnsi */
                continue;
            EXPECT_EQ(w[c], afm[c]) << "code " << c;
        }
        // Code 0 has no glyph in WinAnsi; its place in the array is filled with 0 so that later
        // codes keep their index.
        EXPECT_EQ(w[0], 0);
    }
}

TEST(FontDocument, DropCoreWidthsWritesNoWidths)
{
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("d.pdf");
    PDF_begin_document(d.p, out.c_str(), 0, "");
    int f = load(d.p, "Helvetica", "winansi", "dropcorewidths");
    page_with_fonts(d.p, {f});
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    // Readers know the metrics of the standard fonts themselves, which is why a core font can do
    // without the array.
    EXPECT_EQ(qdf_text(out).find("/Widths"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(out));
}

/* A font loaded but never used gets no object: its id is a free entry. */
TEST(FontDocument, UnusedFontIdIsFree)
{
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("u.pdf");
    // Without object streams the file has a plain-text cross-reference table, which the code below
    // picks apart by byte offsets.
    PDF_begin_document(d.p, out.c_str(), 0, "objectstreams=none");
    int used = load(d.p, "Helvetica", "winansi");
    int unused = load(d.p, "Courier", "winansi");
    EXPECT_EQ(used, 0);
    EXPECT_EQ(unused, 1);
    // The id is already assigned by the load, and it has to be read now, because the font's slot
    // does not outlast the document.
    long id = (long) pdf_get_font(d.p, unused)->obj_id;
    page_with_fonts(d.p, {used});
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(out));
    /* the entry in the cross-reference table */
    std::string file = slurp(out);
    // The line break before "xref" keeps the search from stopping at "startxref".
    size_t xref = file.rfind("\nxref\n0 ");
    ASSERT_NE(xref, std::string::npos);
    // xref + 6 is the start of the line with the first number and the count; the entries begin
    // after that line's end.
    size_t first = file.find('\n', xref + 6) + 1;
    // Each entry takes exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter and a
    // two-byte line end. Object 7 thus starts 140 bytes in, and its letter, "f" for free or "n"
    // for in use, is at offset 10 + 1 + 5 + 1 = 17.
    std::string entry = file.substr(first + 20 * (size_t) id, 18);
    EXPECT_EQ(entry.substr(17, 1), "f") << entry;
    EXPECT_EQ(run("qpdf --show-xref '" + out + "'").out.find(std::to_string(id) + "/0:"),
              std::string::npos);
    std::string table = pdffonts_table(out);
    EXPECT_EQ(table.find("Courier"), std::string::npos) << table;
}

TEST(FontLoading, CacheAndStyles)
{
    TestDoc d;
    int a = load(d.p, "Helvetica", "winansi");
    EXPECT_EQ(load(d.p, "Helvetica", "winansi"), a);
    int bold = load(d.p, "Helvetica-Bold", "winansi");
    EXPECT_NE(bold, a);
    // Equal handles show that a style option ends up at the very font that its full name gives,
    // not at a second copy.
    EXPECT_EQ(load(d.p, "Helvetica", "winansi", "fontstyle=bold"), bold);
    EXPECT_EQ(load(d.p, "Times", "winansi", "fontstyle=italic"),
              load(d.p, "Times-Italic", "winansi"));
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;

    /* asking for embedding of a font loaded without it */
    PDF_set_parameter(d.p, "errorpolicy", "return");
    // The cached font has the same name and encoding but is not embedded, so the cache may not
    // answer this request; it is refused and the message names the option that differs.
    EXPECT_EQ(load(d.p, "Helvetica", "winansi", "embedding"), -1);
    EXPECT_EQ(d.errnum(), 2569);
    EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find("'embedding'"), std::string::npos);
}

struct LoadFailure {
    const char *name;
    const char *encoding;
    const char *options;
    int errnum;
    // Only a part of the message: it is searched for and not compared as a whole, so wording that
    // varies can be left out.
    const char *text;
};

class FontLoadFailure : public ::testing::TestWithParam<LoadFailure> {};

/* "return" given in the option list, and as the library's policy with the
 * case's own list (often empty) */
TEST_P(FontLoadFailure, Reported)
{
    const LoadFailure &c = GetParam();
    // Each case runs twice with a new object, so neither the policy nor an error of the first pass
    // reaches the second.
    for (bool global : {false, true}) {
        SCOPED_TRACE(global ? "library policy" : "option list");
        TestDoc d;
        std::string opts = c.options;
        if (global)
            PDF_set_parameter(d.p, "errorpolicy", "return");
        else
            opts = "errorpolicy=return " + opts;
        // Starts at 0, a valid handle value, so the -1 below must have come from the load itself.
        // The 0 from api_raises shows that no exception was thrown under the "return" policy.
        int font = 0;
        EXPECT_EQ(api_raises(d.p, [&] { font = load(d.p, c.name, c.encoding, opts.c_str()); }),
                  0);
        EXPECT_EQ(font, -1);
        EXPECT_EQ(d.errnum(), c.errnum);
        EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find(c.text), std::string::npos)
            << PDF_get_errmsg(d.p);
        /* nothing stays in the list */
        EXPECT_FALSE(pdf_isvalid_font(d.p, 0));
    }
}

// One character more than the 128 that the message allows. The table below keeps only the pointer
// from c_str(), so the string has to be defined before it and live as long as the tests; objects
// of one file are initialised in the order they are written.
const std::string long_name(129, 'A');

const LoadFailure load_failures[] = {
    {"NoSuchFont", "winansi", "", 2516, "Font 'NoSuchFont' with encoding 'winansi': Font file"},
    {long_name.c_str(), "winansi", "", 7007, "(max. 128 characters)"},
    {"Helvetica", "winansi", "monospace=500", 1430, "'monospace'"},
    {"Helvetica", "winansi", "metadata={<x/>}", 2522, "Metadata requires embedding"},
    {"Foo-MM_400_600", "winansi", "embedding", 2514, "Multiple Master"},
    {"Helvetica", "cid-does-not-exist", "", 1552, ""},
    {"HeiseiMin-W3", "UniGB-UCS2-H", "", 2531, "CJK font doesn't support encoding"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FontLoadFailure, ::testing::ValuesIn(load_failures));

/* A font found on the way leaves no message of the places searched
 * before: the core fonts come after the font-file search. */
TEST(FontLoading, FoundFontLeavesNoSearchMessage)
{
    TestDoc d;
    PDF_set_parameter(d.p, "errorpolicy", "return");
    int font = 0;
    ASSERT_EQ(api_raises(d.p, [&] { font = load(d.p, "NoSuchFont", "winansi"); }), 0);
    EXPECT_EQ(font, -1);
    EXPECT_EQ(d.errnum(), 2516);
    // The failed load above has left 2516 behind, so 0 and an empty message also show that a
    // successful load clears an earlier error.
    for (const char *font : {"Helvetica", "Symbol", "Times"}) {
        ASSERT_GE(load(d.p, font, "winansi"), 0) << font << ": " << PDF_get_errmsg(d.p);
        EXPECT_EQ(d.errnum(), 0) << font << ": " << PDF_get_errmsg(d.p);
        EXPECT_STREQ(PDF_get_errmsg(d.p), "") << font;
    }
}

/* Under a Unicode-capable binding a CMap that is not a Unicode CMap is
 * refused with 2505; the Unicode CMap of the same collection loads. */
TEST(FontLoading, UnicodeBindingRefusesCodeCMaps)
{
    TestDoc d;
    PDF_set_parameter(d.p, "unicaplang", "true");
    // GB-EUC-H maps EUC codes and Identity-H passes codes on as CIDs; neither takes Unicode values
    // as input.
    const char *cmaps[] = {"GB-EUC-H", "Identity-H"};
    for (const char *cmap : cmaps) {
        EXPECT_EQ(load(d.p, "STSong-Light", cmap, "errorpolicy=return"), -1) << cmap;
        EXPECT_EQ(d.errnum(), 2505) << cmap;
        EXPECT_EQ(std::string(PDF_get_errmsg(d.p)),
                  std::string("Font 'STSong-Light' with encoding '") + cmap +
                      "': Encoding not supported (use Unicode-compatible CMap)");
    }
    EXPECT_GE(load(d.p, "STSong-Light", "UniGB-UCS2-H", "errorpolicy=return"), 0)
        << PDF_get_errmsg(d.p);
    // A second object without the parameter accepts the same CMap, which shows that the binding
    // setting causes the refusal and not the font.
    TestDoc other;
    EXPECT_GE(load(other.p, "STSong-Light", "GB-EUC-H"), 0) << other.errors.last;
}

/* A TrueType file whose table count cannot be right is named as damaged,
 * whether a resource names it or the file search finds it. */
TEST(FontLoading, DamagedTrueTypeFileIsNamed)
{
    TempDir dir;
    std::string font = slurp("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // A TrueType file begins with a 12-byte header, so the bytes changed next are sure to exist.
    ASSERT_GT(font.size(), 12u);
    // Bytes 4 and 5 hold the number of tables, high byte first. 0xFFFF claims 65535 tables, whose
    // directory alone would take 65535 * 16 = 1048560 bytes.
    font[4] = font[5] = '\xFF';
    std::string file = dir.file("Broken.ttf");
    ASSERT_TRUE(write_file(file, font));
    for (bool resource : {true, false}) {
        SCOPED_TRACE(resource ? "FontOutline" : "SearchPath");
        TestDoc d;
        if (resource)
            PDF_set_parameter(d.p, "FontOutline", ("Broken=" + file).c_str());
        else
            PDF_set_parameter(d.p, "SearchPath", dir.path.c_str());
        EXPECT_EQ(load(d.p, "Broken", "unicode", "errorpolicy=return"), -1);
        EXPECT_EQ(d.errnum(), 7073) << PDF_get_errmsg(d.p);
        // The message is checked in two pieces, before and after the directory, so the test does
        // not depend on how the path is written.
        EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find("Corrupt TrueType font file '"),
                  std::string::npos)
            << PDF_get_errmsg(d.p);
        EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find("Broken.ttf'"), std::string::npos)
            << PDF_get_errmsg(d.p);
    }
}

TEST(FontLoading, MissingArgumentsRaise)
{
    /* after an exception the object is in error state: one object each */
    TestDoc d;
    // Both calls raise 1428, so only the argument's name in the message tells which one was empty.
    EXPECT_EQ(api_raises(d.p, [&] { load(d.p, "Helvetica", ""); }), 1428);
    EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find("'encoding'"), std::string::npos);
    TestDoc e;
    EXPECT_EQ(api_raises(e.p, [&] { load(e.p, "", "winansi"); }), 1428);
    EXPECT_NE(std::string(PDF_get_errmsg(e.p)).find("'fontname'"), std::string::npos);
}

TEST(FontLoading, SubsetLimitAsNumberOrPercentage)
{
    TestDoc d;
    // Both spellings are stored as the fraction 50 / 100 = 0.5. Two different fonts are loaded so
    // that the second request is not met by the first one's slot.
    int a = load(d.p, "Helvetica", "winansi", "subsetlimit=50");
    int b = load(d.p, "Courier", "winansi", "subsetlimit=50%");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_DOUBLE_EQ(pdf_get_font(d.p, a)->opt.subsetlimit, 0.5);
    EXPECT_DOUBLE_EQ(pdf_get_font(d.p, b)->opt.subsetlimit, 0.5);
}

TEST(FontLoading, PdfaRequiresEmbedding)
{
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("a.pdf");
    // The rule applies to the document, so it has to be begun before the load; the very same load
    // succeeds where no PDF/A output is asked for.
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, "pdfa=PDF/A-1b:2005"), 1);
    EXPECT_EQ(load(d.p, "Helvetica", "winansi", "errorpolicy=return"), -1);
    EXPECT_EQ(d.errnum(), 3306);
    EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find("must be embedded in PDF/A"),
              std::string::npos);
}

TEST(FontSlots, CloseReuseAndUsedFonts)
{
    TempDir dir;
    TestDoc d;
    PDF_begin_document(d.p, dir.file("c.pdf").c_str(), 0, "");
    int f = load(d.p, "Helvetica", "winansi");
    EXPECT_EQ(f, 0);
    PDF_close_font(d.p, f);
    EXPECT_FALSE(pdf_isvalid_font(d.p, 0));
    // The closed slot is used again: Courier gets the handle that Helvetica had.
    EXPECT_EQ(load(d.p, "Courier", "winansi"), 0);
    page_with_fonts(d.p, {0});
    EXPECT_FALSE(pdf_isvalid_font(d.p, -1));
    // Valid handles run from 0 to the count minus 1, so the count itself is the first one out of
    // range.
    EXPECT_FALSE(pdf_isvalid_font(d.p, pdf_get_font_count(d.p)));
    // The page has ended but the document is still open and refers to the font, so closing it
    // raises 2570 and leaves the slot as it was.
    EXPECT_EQ(api_raises(d.p, [&] { PDF_close_font(d.p, 0); }), 2570);
    EXPECT_TRUE(pdf_isvalid_font(d.p, 0));
    // The exception has put the first object into its error state, so the unknown handle is tried
    // on a new one.
    TestDoc e;
    EXPECT_EQ(api_raises(e.p, [&] { PDF_close_font(e.p, 0); }), 1118);
}

/* A font loaded before any document is kept for every document; fonts of
 * a document end with it. */
TEST(FontSlots, KeptFontsOutliveDocuments)
{
    TempDir dir;
    TestDoc d;
    int kept = load(d.p, "Times-Roman", "winansi");
    EXPECT_EQ(kept, 0);
    long ids[2];
    for (int i = 0; i < 2; i++) {
        std::string out = dir.file("k" + std::to_string(i) + ".pdf");
        PDF_begin_document(d.p, out.c_str(), 0, "");
        int local = load(d.p, "Courier", "winansi");
        // The handle is 1 in both rounds, which proves that the slot was given back at the end of
        // the first document.
        EXPECT_EQ(local, 1);
        page_with_fonts(d.p, {kept, local});
        // Read before the document ends; an id greater than 0 in each round shows that the kept
        // font was written to both files.
        ids[i] = (long) pdf_get_font(d.p, kept)->obj_id;
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(pdf_isvalid_font(d.p, kept));
        EXPECT_FALSE(pdf_isvalid_font(d.p, local));
        EXPECT_NE(pdffonts_table(out).find("Times-Roman Type 1 WinAnsi"), std::string::npos);
        EXPECT_TRUE(qpdf_ok(out));
    }
    EXPECT_GT(ids[0], 0);
    EXPECT_GT(ids[1], 0);

    /* without kept fonts the handles start again at 0 */
    TestDoc e;
    PDF_begin_document(e.p, dir.file("n1.pdf").c_str(), 0, "");
    EXPECT_EQ(load(e.p, "Courier", "winansi"), 0);
    EXPECT_EQ(load(e.p, "Symbol", "builtin"), 1);
    page_with_fonts(e.p, {0, 1});
    PDF_end_document(e.p, "");
    PDF_begin_document(e.p, dir.file("n2.pdf").c_str(), 0, "");
    // Symbol had handle 1 in the first document and now gets 0, so neither slot survived that
    // document.
    EXPECT_EQ(load(e.p, "Symbol", "builtin"), 0);
    page_with_fonts(e.p, {0});
    PDF_end_document(e.p, "");
    EXPECT_EQ(e.errors.count, 0) << e.errors.last;
    std::string table = pdffonts_table(dir.file("n2.pdf"));
    EXPECT_NE(table.find("Symbol Type 1 Symbol no no no"), std::string::npos) << table;
    EXPECT_TRUE(qpdf_ok(dir.file("n2.pdf")));
    EXPECT_TRUE(gs_ok(dir.file("n2.pdf")));
}

TEST(FontInfo, Keywords)
{
    TestDoc d;
    int f = load(d.p, "Helvetica", "winansi");
    ASSERT_GE(f, 0);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "numglyphs", ""), 316);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "kerningpairs", ""), 2705);
    // Helvetica's ascender is 718 in units of 1/1000 of the font size: 0.718 * 12 = 8.616.
    EXPECT_NEAR(PDF_info_font(d.p, f, "ascender", "fontsize=12"), 8.616, 1e-9);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "ascender", "fontsize=0"), -1);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "ascender", "faked"), 0);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "standardfont", ""), 1);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "code", "unicode=U+20AC"), 128);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "unicode", "code=65"), 65);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "maxcode", ""), 255);
    // The result is a double even for text, so a string keyword returns an index that
    // pdf_get_utilstring turns into the string. The capitals show that the case of a keyword does
    // not matter.
    int s = (int) PDF_info_font(d.p, f, "FONTNAME", "");
    EXPECT_STREQ(pdf_get_utilstring(d.p, s), "Helvetica");
    s = (int) PDF_info_font(d.p, f, "familyname", "");
    EXPECT_STREQ(pdf_get_utilstring(d.p, s), "Helvetica");
    s = (int) PDF_info_font(d.p, f, "glyphname", "unicode=U+00E9");
    EXPECT_STREQ(pdf_get_utilstring(d.p, s), "eacute");
    // With -1 in place of a font the encoding is named in the options, so code 128 can be looked
    // up without loading anything.
    s = (int) PDF_info_font(d.p, -1, "glyphname", "encoding=winansi code=128");
    EXPECT_STREQ(pdf_get_utilstring(d.p, s), "Euro");

    int cjk = load(d.p, "STSong-Light", "UniGB-UCS2-H");
    ASSERT_GE(cjk, 0);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, cjk, "cidfont", ""), 1);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, cjk, "numcids", ""), 29064);
    s = (int) PDF_info_font(d.p, cjk, "encoding", "");
    EXPECT_STREQ(pdf_get_utilstring(d.p, s), "UniGB-UCS2-H");
    // Kept to the end, because the unknown keyword raises and the object cannot be used
    // afterwards.
    EXPECT_EQ(api_raises(d.p, [&] { PDF_info_font(d.p, f, "fontnames", ""); }), 1110);
}

/* Forced characters of a fallback font: a range whose inner values the
 * fallback font lacks is forced without them; a missing end ends the load. */
TEST(FontLoading, FallbackFontsAndForcedCharacters)
{
    TestDoc d;
    int f = load(d.p, "Helvetica", "winansi",
                 "fallbackfonts={{fontname=Symbol encoding=builtin forcechars={U+03B1-U+03C9}} "
                 "{fontname=Symbol encoding=builtin fontsize=120% forcechars={U+03A0-U+03A3}}}");
    ASSERT_GE(f, 0) << d.errors.last;
    pdf_font *font = pdf_get_font(d.p, f);
    // Fatal, since both elements are read below.
    ASSERT_EQ(font->nfallbacks, 2);
    int symbol = font->fallbacks[0].font;
    EXPECT_EQ(font->fallbacks[1].font, symbol);          /* the cache gives the same font */
    // The first entry has no fontsize and still carries the flag for a relative size; in the
    // second, 120% is stored as the factor 1.2.
    EXPECT_TRUE(font->fallbacks[0].flags & FONT_FB_RELSIZE);
    EXPECT_DOUBLE_EQ(font->fallbacks[1].fontsize, 1.2);
    /* U+03A2 is no character; Symbol's "mu" is U+00B5 in the glyph list */
    EXPECT_EQ(font->nforcedchars, 24 + 3);
    EXPECT_EQ(pdf_get_enforce_unicode(font, 0x03BC, nullptr), -1);
    // The list is in strictly ascending order across both fallbacks, without duplicates: U+03A0 of
    // the second entry comes before U+03B1 of the first.
    for (int i = 1; i < font->nforcedchars; i++)
        EXPECT_LT(font->forcedchars[i - 1].unicode, font->forcedchars[i].unicode);
    int gid = 0;
    // The result is the index of the fallback entry, 0 or 1 here, or -1 if the character is not
    // forced. The glyph id is stored through the pointer, which may be null if it is not wanted.
    EXPECT_EQ(pdf_get_enforce_unicode(font, 0x03B2, &gid), 0);
    EXPECT_EQ(gid, fnt_glyphname2gid(&pdf_get_font(d.p, symbol)->ft, "beta"));
    EXPECT_EQ(pdf_get_enforce_unicode(font, 0x03A1, nullptr), 1);
    EXPECT_EQ(pdf_get_enforce_unicode(font, 0x0041, nullptr), -1);
    // This keyword gives a font handle and not an index into the fallbacks; a character that no
    // fallback takes over gives the base font f.
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "fallbackfont", "unicode=U+03B1"), symbol);
    EXPECT_DOUBLE_EQ(PDF_info_font(d.p, f, "fallbackfont", "unicode=U+0041"), f);
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;

    TestDoc e;
    // Now U+03A2 is the start of the range, so the load fails, whereas it was merely left out when
    // it lay inside U+03A0-U+03A3.
    EXPECT_EQ(load(e.p, "Helvetica", "winansi",
                   "errorpolicy=return fallbackfonts={{fontname=Symbol encoding=builtin "
                   "forcechars={U+03A2-U+03A3}}}"),
              -1);
    EXPECT_EQ(e.errnum(), 2590);
}

TEST(FontLoading, LeadingAtAsksForVerticalWriting)
{
    TestDoc d;
    // The "@" is not kept as part of the name: it is gone from apiname, and the request survives
    // in ft.vertical and the -V CMap.
    int f = load(d.p, "@STSong-Light", "UniGB-UCS2-V");
    ASSERT_GE(f, 0) << d.errors.last;
    pdf_font *font = pdf_get_font(d.p, f);
    EXPECT_STREQ(font->apiname, "STSong-Light");
    EXPECT_EQ(font->ft.vertical, 1);
    EXPECT_STREQ(font->outcmapname, "UniGB-UCS2-V");
}

TEST(FontEncodings, UserEncodingSlots)
{
    TestDoc d;
    // Slot 65 gets both a glyph name and a Unicode value. Slots 66 and 67 get one of them, and the
    // other is filled in: U+20AC yields "Euro", and "Aring" yields U+00C5.
    PDF_encoding_set_char(d.p, "mine", 65, "A", 0x41);
    PDF_encoding_set_char(d.p, "mine", 66, "", 0x20AC);
    PDF_encoding_set_char(d.p, "mine", 67, "Aring", 0);
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    int enc = pdc_find_encoding(d.p->core, "mine");
    // Encodings added at run time are numbered from this constant upwards, so a lower number would
    // mean one of the predefined encodings.
    ASSERT_GE(enc, PDC_ENC_FIRSTLOADED);
    pdc_encodingvector *ev = pdc_get_encoding_vector(d.p->core, enc);
    EXPECT_EQ(ev->unicodes[65], 0x41);
    EXPECT_EQ(ev->unicodes[66], 0x20AC);
    EXPECT_STREQ(ev->glyphnames[66], "Euro");
    EXPECT_EQ(ev->unicodes[67], 0xC5);

    /* a font uses it: the slots can no longer change */
    int f = load(d.p, "Helvetica", "mine");
    ASSERT_GE(f, 0) << d.errors.last;
    EXPECT_EQ(api_raises(d.p, [&] { PDF_encoding_set_char(d.p, "mine", 68, "D", 0); }), 2610);

    // One rejected call with the number it must raise: a predefined encoding, slot 300 beyond the
    // last slot 255, neither a glyph name nor a Unicode value, and an empty encoding name.
    struct Refusal {
        const char *encoding;
        int slot;
        const char *glyph;
        int uv;
        int errnum;
    };
    for (const Refusal &r : {Refusal{"winansi", 65, "A", 0x41, 2608},
                             Refusal{"other", 300, "A", 0x41, 1106},
                             Refusal{"other", 1, "", 0, 2616},
                             Refusal{"", 1, "A", 0x41, 1100}}) {
        // Each case raises, so each needs an object of its own.
        TestDoc e;
        EXPECT_EQ(api_raises(e.p, [&] { PDF_encoding_set_char(e.p, r.encoding, r.slot, r.glyph, r.uv); }),
                  r.errnum)
            << r.encoding << " " << r.slot;
    }
}
