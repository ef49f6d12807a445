/* The C++ binding: the version check of the table, the seven binding
 * parameters, text conversions, library errors as Exception, slots that
 * the library does not fill, and Block filling with the caller's texts
 * and option lists. */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "kestro.hpp"
#include "pdf_readers.h"

namespace {

using kestro::Kestro;

// Drives the Kestro class as a client would, from the table check in its constructor through
// conversions and library errors to a finished PDF. Tests that need an unusual library change a
// copy of the static table and construct the object on that copy, so the shared table stays intact
// for the others. Refusals of a table or an empty slot carry the error number -1, while errors
// raised by the library carry a positive number and remain readable through the object's error
// getters. The Block test builds its template with outside tools and is skipped where they are
// missing.
TEST(Binding, ReadsTheLibraryVersion)
{
    Kestro pdf;
    EXPECT_EQ(pdf.get_parameter(L"version", 0), L"8.0.6p1");
    EXPECT_EQ(pdf.get_errnum(), 0);
    EXPECT_EQ(pdf.get_errmsg(), L"");
}

// Size, major and minor must match exactly, while a higher revision is accepted: 8.0.9 passes,
// 8.1.6 does not.
TEST(Binding, RefusesATableOfAnotherVersion)
{
    struct Case {
        long size, major, minor, revision;
        bool accepted;
    };
    // 1640 is the struct's real size with 8-byte pointers; it is refused because the size word has
    // to be the constant 820.
    const Case cases[] = {
        {820, 8, 0, 6, true},  {820, 8, 0, 9, true},  {821, 8, 0, 6, false},
        {1640, 8, 0, 6, false}, {820, 7, 0, 6, false}, {820, 8, 1, 6, false},
    };
    for (const Case &c : cases) {
        // A copy by value, declared ahead of the Kestro object so that it outlives it.
        api_function_table table = *PDF_get_api();
        table.sizeof_table = c.size;
        table.major = c.major;
        table.minor = c.minor;
        table.revision = c.revision;
        if (c.accepted) {
            Kestro pdf(&table);
            // The string comes from a library call through the copied slots, so it still says
            // 8.0.6 when the copy's revision word is 9.
            EXPECT_EQ(pdf.get_parameter(L"version", 0), L"8.0.6p1");
            continue;
        }
        try {
            Kestro pdf(&table);
            // ADD_FAILURE, unlike FAIL, doesn't leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.size << " " << c.major << " " << c.minor;
        } catch (const Kestro::Exception &e) {
            EXPECT_EQ(e.get_errmsg(), L"loaded wrong version of Kestro library");
            EXPECT_EQ(e.get_errnum(), -1);
            EXPECT_EQ(e.get_apiname(), L"");
            EXPECT_EQ(e.get_opaque(), nullptr);
        }
    }
}

/* The binding parameters are in force: strings come back as UTF-32, the
 * text formats are fixed, and API names lose their prefix. */
TEST(Binding, SetsTheBindingParameters)
{
    Kestro pdf;
    // Nothing in this test sets a format, so auto2 can only be in force through the constructor.
    EXPECT_EQ(pdf.get_parameter(L"textformat", 0), L"auto2");
    EXPECT_EQ(pdf.get_parameter(L"hypertextformat", 0), L"auto2");
    try {
        pdf.get_parameter(L"nosuchparameter", 0);
        FAIL() << "an unknown parameter is an error";
    } catch (const Kestro::Exception &e) {
        EXPECT_GT(e.get_errnum(), 0);
        EXPECT_NE(e.get_errmsg().find(L"nosuchparameter"), std::wstring::npos);
        EXPECT_EQ(e.get_apiname(), L"get_parameter");
        EXPECT_EQ(e.get_opaque(), nullptr);
        /* after the exception the error getters still answer */
        EXPECT_EQ(pdf.get_errnum(), e.get_errnum());
        // The exception carries the same values that the getters return, so a caller may use
        // either after a catch.
        EXPECT_EQ(pdf.get_errmsg(), e.get_errmsg());
        EXPECT_EQ(pdf.get_apiname(), L"get_parameter");
    }
}

// Pins the exact number and wording, where the unknown parameter above is held only to a positive
// number and a message that names it.
TEST(Binding, LibraryErrorBecomesException)
{
    Kestro pdf;
    try {
        pdf.set_option(L"nosuchoption=1");
        FAIL() << "a bad option list is an error";
    } catch (const Kestro::Exception &e) {
        EXPECT_EQ(e.get_errnum(), 1400);
        EXPECT_EQ(e.get_errmsg(), L"Unknown option 'nosuchoption'");
        EXPECT_EQ(e.get_apiname(), L"set_option");
    }
}

// The four characters take 1, 2, 3 and 4 bytes in UTF-8, 13 with the mark. The literal is split
// after the mark because a hex escape would otherwise swallow the following A. U+1F600 as a single
// wchar_t needs a 32-bit wchar_t.
TEST(Binding, ConvertsTexts)
{
    Kestro pdf;
    /* marked as UTF-8 unless it is ASCII */
    EXPECT_STREQ(pdf.param_to_utf8(L"A\u00E9\u20AC\U0001F600"),
                 "\xEF\xBB\xBF" "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_STREQ(pdf.param_to_utf8(L"name=value"), "name=value");
    EXPECT_STREQ(pdf.param_to_utf8(L""), "");

    // Starts at a value no conversion gives, so the check fails if the length is left unset.
    int len = -1;
    const char *u16 = pdf.param_to_utf16(L"A\U0001F600", len);
    // The length counts bytes, not characters or code units: 2 for the A and 4 for the surrogate
    // pair, with no byte-order mark.
    ASSERT_EQ(len, 6);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00. Comparing memory with char16_t values expects the machine's own byte order.
    const char16_t expected[] = {u'A', 0xD83D, 0xDE00};
    EXPECT_EQ(std::memcmp(u16, expected, 6), 0);

    // len still holds 6 here, so an empty text has to overwrite it.
    pdf.param_to_utf16(L"", len);
    EXPECT_EQ(len, 0);
}

// Keywords are narrowed to bytes inside the binding, which reports a character it can't narrow as
// std::runtime_error, with a what() text in place of a library error number.
TEST(Binding, KeywordWithAHighCharacterIsRefusedBeforeTheCall)
{
    Kestro pdf;
    try {
        pdf.get_parameter(L"ver\u20ACsion", 0);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "basic_Kestro::param_to_bytes: high Unicode character '0x20ac' is "
                               "not supported in this character string");
    }
    EXPECT_EQ(pdf.get_errnum(), 0) << "the library saw nothing";
    EXPECT_EQ(pdf.get_parameter(L"version", 0), L"8.0.6p1");
}

/* A text that is not UTF-32 fails in the library's converter; the binding
 * turns that into Exception instead of leaving it to the error handler,
 * which would end the process. */
TEST(Binding, ConversionErrorBecomesException)
{
    Kestro pdf;
    // 0xD800 opens a surrogate pair that the b doesn't complete. It is cast in because a universal
    // character name may not denote a surrogate, and the closing 0 ends the string by hand.
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    try {
        pdf.param_to_utf8(bad);
        FAIL() << "a lone surrogate converted";
    } catch (const Kestro::Exception &e) {
        EXPECT_GT(e.get_errnum(), 0);
        EXPECT_FALSE(e.get_errmsg().empty());
    }
}

/* A function that the table does not provide is refused by name, before
 * the library is asked anything; the object stays usable. */
TEST(Binding, RefusesAnEmptySlot)
{
    // Both slots are emptied before construction, so the constructor has to succeed without them.
    api_function_table table = *PDF_get_api();
    table.PDF_fill_textblock = nullptr;
    table.PDF_get_parameter = nullptr;
    Kestro pdf(&table);

    struct Case {
        const wchar_t *api;
        // Lambdas without captures convert to this plain function pointer, which lets different
        // calls share one table of cases.
        void (*call)(Kestro &);
    };
    // No page was opened for handle 0; that doesn't matter, since the refusal comes before the
    // handle is used.
    const Case cases[] = {
        {L"PDF_fill_textblock",
         [](Kestro &k) { k.fill_textblock(0, L"name", L"text", L""); }},
        {L"PDF_get_parameter", [](Kestro &k) { k.get_parameter(L"version", 0); }},
    };
    for (const Case &c : cases) {
        try {
            c.call(pdf);
            ADD_FAILURE() << "no exception";
        } catch (const Kestro::Exception &e) {
            EXPECT_EQ(e.get_errnum(), -1);
            // The name keeps its PDF_ prefix here, unlike the "get_parameter" that a library error
            // reports.
            EXPECT_EQ(e.get_apiname(), c.api);
            EXPECT_EQ(e.get_errmsg(), std::wstring(L"Function '") + c.api
                                          + L"' is not available in this Kestro library");
        }
    }
    EXPECT_EQ(pdf.get_errnum(), 0);
    // Its slot is still filled, so an ordinary call has to work after two refusals.
    pdf.set_option(L"searchpath={/nowhere}");
    EXPECT_EQ(pdf.get_errnum(), 0);
}

/* Blocks added to page 1 of a third-party PDF by qpdf: the page object
 * as qpdf shows it in JSON, with the Block dictionaries (JSON members)
 * under its private data. */
const char *const add_blocks_py = R"(
import json, subprocess, sys
src, out, blocks = sys.argv[1], sys.argv[2], sys.argv[3]
# an update does not reach objects held in object streams
subprocess.run(['qpdf', '--object-streams=disable', src, out + '.flat'], check=True)
src = out + '.flat'
page = subprocess.run(['qpdf', '--show-pages', src], capture_output=True,
                      text=True, check=True).stdout.split()[2]
doc = json.loads(subprocess.run(['qpdf', '--json=2', '--json-key=qpdf',
                                 '--json-object=' + page, src],
                                capture_output=True, text=True, check=True).stdout)
obj = doc['qpdf'][1]['obj:%s 0 R' % page]['value']
obj['/PieceInfo'] = {'/Kestro': {'/LastModified': 'u:D:20261217', '/Private': {
    '/Version': 9, '/PluginVersion': 'u:4.6p3', '/Blocks': json.loads(blocks)}}}
with open(out + '.json', 'w') as f:
    json.dump(doc, f)
subprocess.run(['qpdf', src, '--update-from-json=' + out + '.json', out], check=True)
)";

std::string ascii(const std::wstring &w)
{
    std::string s;
    for (wchar_t c : w)
        s.push_back(c < 0x80 ? (char) c : '?');
    return s;
}

class BindingBlockFill : public ::testing::Test {
protected:
    TempDir dir;
    // Serves twice: page 1 gets the Blocks, and page 2 of the untouched file is the content of the
    // PDF Block.
    std::string base = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!file_exists(base) || !file_exists(font) || !have_tool("qpdf") ||
            !have_tool("pdftotext") || !have_tool("gs") || !have_tool("convert"))
            GTEST_SKIP() << "needs libtasn1-doc, fonts-dejavu-core, qpdf, poppler, gs, imagemagick";
    }

    // Takes the Blocks as one JSON object and returns the new template's path, also when the
    // script failed. The JSON stands in single quotes on the shell's command line, so it must not
    // contain one.
    std::string make_template(const std::string &blocks)
    {
        write_file(dir.file("add.py"), add_blocks_py);
        std::string out = dir.file("template.pdf");
        RunResult r = run("/usr/bin/python3 " + dir.file("add.py") + " '" + base + "' '" + out +
                          "' '" + blocks + "' 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        return out;
    }
};

/* The caller's own text, with characters beyond Latin-1 and, in the
 * Textflow, an inline option list, fills a Textflow Block and a line
 * Block, and on a second page their default texts; an image and a PDF
 * Block take caller option lists with a non-ASCII value. */
TEST_F(BindingBlockFill, FillsBlocksWithTheCallersTextAndOptions)
{
    ASSERT_EQ(run("convert -size 40x30 xc:'#3366cc' '" + dir.file("blue.png") + "'").status, 0);
    const std::string tfont = "\"/fontname\": \"u:DejaVuSans\", \"/fontsize\": 14";
    // Only "flow" is a Textflow Block. "pic" names a default image, while "page" has no default
    // and depends on the handle the caller passes.
    std::string tmpl = make_template(
        "{\"/flow\": {\"/Type\": \"/Block\", \"/Subtype\": \"/Text\", \"/Name\": \"u:flow\", "
        "\"/Rect\": [72, 400, 300, 600], \"/textflow\": true, " + tfont + ", "
        "\"/defaulttext\": \"u:default flow\"}, "
        "\"/line\": {\"/Type\": \"/Block\", \"/Subtype\": \"/Text\", \"/Name\": \"u:line\", "
        "\"/Rect\": [72, 300, 400, 340], " + tfont + ", \"/defaulttext\": \"u:default line\"}, "
        "\"/pic\": {\"/Type\": \"/Block\", \"/Subtype\": \"/Image\", \"/Name\": \"u:pic\", "
        "\"/Rect\": [320, 400, 500, 600], \"/defaultimage\": \"u:blue.png\"}, "
        "\"/page\": {\"/Type\": \"/Block\", \"/Subtype\": \"/PDF\", \"/Name\": \"u:page\", "
        "\"/Rect\": [72, 60, 300, 280]}}");
    // Widens byte by byte, which is right only for an ASCII path.
    const std::wstring wdir(dir.path.begin(), dir.path.end());
    const std::string outfile = dir.file("out.pdf");

    Kestro pdf;
    /* a fill's result and the error it left */
    auto filled = [&](int result) {
        // The fill is the argument and has finished before this body runs, so the getters see the
        // state it left. Success reads "1 0 " with a trailing space, because the message is empty.
        return std::to_string(result) + " " + std::to_string(pdf.get_errnum()) + " " +
               ascii(pdf.get_errmsg());
    };
    try {
        pdf.set_option(L"SearchPath={/usr/share/fonts/truetype/dejavu}");
        // Makes blue.png reachable, which the Block names without a directory.
        pdf.set_option(L"SearchPath={" + wdir + L"}");
        ASSERT_EQ(pdf.begin_document(wdir + L"/out.pdf", L""), 1);
        int doc = pdf.open_jov_document(std::wstring(tmpl.begin(), tmpl.end()), L"");
        int other = pdf.open_jov_document(std::wstring(base.begin(), base.end()), L"");
        int page = pdf.open_jov_page(doc, 1, L"");
        int contents = pdf.open_jov_page(other, 2, L"");

        const std::wstring text = L"Gr\u00FC\u00DFe \u2013 \u03A9";
        pdf.begin_page_ext(612, 792, L"");
        // The page has to be placed before its Blocks are filled, since their positions follow
        // from the placement.
        pdf.fit_jov_page(page, 0, 0, L"");
        // The Textflow consumes the inline option, so the extracted text further down runs
        // straight from the omega to "flowing".
        EXPECT_EQ(filled(pdf.fill_textblock(page, L"flow",
                                            text + L" <fillcolor=red>flowing along", L"")),
                  "1 0 ");
        EXPECT_EQ(filled(pdf.fill_textblock(page, L"line", text + L" in a line", L"")), "1 0 ");
        EXPECT_EQ(filled(pdf.fill_imageblock(page, L"pic", -1,
                                             L"position=center matchbox={name=Bild\u00FC}")),
                  "1 0 ");
        EXPECT_EQ(filled(pdf.fill_pdfblock(page, L"page", contents,
                                           L"position=center matchbox={name=Seite\u00FC}")),
                  "1 0 ");
        pdf.end_page_ext(L"");

        pdf.begin_page_ext(612, 792, L"");
        pdf.fit_jov_page(page, 0, 0, L"");
        // An empty text makes the Block fall back to its default text.
        EXPECT_EQ(filled(pdf.fill_textblock(page, L"flow", L"", L"")), "1 0 ");
        EXPECT_EQ(filled(pdf.fill_textblock(page, L"line", L"", L"")), "1 0 ");
        pdf.end_page_ext(L"");

        // Pages are closed before the documents they belong to, and both before the output
        // document ends.
        pdf.close_jov_page(contents);
        pdf.close_jov_page(page);
        pdf.close_jov_document(other);
        pdf.close_jov_document(doc);
        pdf.end_document(L"");
    } catch (const Kestro::Exception &e) {
        FAIL() << e.get_errnum() << " " << ascii(e.get_errmsg());
    }

    EXPECT_TRUE(qpdf_ok(outfile));
    EXPECT_TRUE(gs_ok(outfile));
    std::string t = pdftotext_utf8(outfile, 1);
    EXPECT_NE(t.find("Gr\u00FC\u00DFe \u2013 \u03A9 flowing along"), std::string::npos) << t;
    EXPECT_NE(t.find("Gr\u00FC\u00DFe \u2013 \u03A9 in a line"), std::string::npos) << t;
    // On page 1 the caller's texts must replace the defaults, not join them.
    EXPECT_EQ(t.find("default"), std::string::npos) << t;
    t = pdftotext_utf8(outfile, 2);
    EXPECT_NE(t.find("default flow"), std::string::npos) << t;
    EXPECT_NE(t.find("default line"), std::string::npos) << t;
}

}  // namespace
