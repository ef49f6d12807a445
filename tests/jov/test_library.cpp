/* Imported documents and pages through the library object: opening with
 * passwords, repair modes and info mode, page sizes and boxes, the one
 * XObject of a page opened twice, the legacy value and parameter queries,
 * the PDF/X and PDF/A checks, and unusual and damaged documents placed
 * page by page. */
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "../kestro/api_testkit.h"
#include "jov_testkit.h"
#include "p_image.h"
#include "p_jov.h"
#include "p_layer.h"
#include "p_xmp.h"
#include "pdf_readers.h"

using jovtest::build_pdf;
using jovtest::one_page_pdf;

namespace {

// Fixture for the tests below. Each test gets its own scratch directory, and the helpers fold the
// two ways in which a call can fail, a raised error or a returned -1, into one negative number. A
// test can then compare a result with, say, -3204 without caring which way the error came.
class Library : public LibraryTest {
protected:
    // Absolute path without a trailing slash, so callers add "/" themselves. Inputs written by
    // save and the output out.pdf live side by side in it, so a test must not save an input under
    // the name out.pdf.
    std::string dir;

    void SetUp() override
    {
        LibraryTest::SetUp();
        // mkdtemp writes the final name over the six X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/kestro-jovlib-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The base class is torn down before the directory goes, so that anything it still does
        // with files under dir finds them in place.
        LibraryTest::TearDown();
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    /* the Form XObject of an imported page, -1 without one */
    long jst_page_xobject(int page)
    {
        // PDC_BAD_ID becomes -1 here, so tests can compare two pages' ids, or check that there is
        // none, with plain integers.
        pdc_id id = pdf_get_xobject(p, page);
        return id == PDC_BAD_ID ? -1 : (long) id;
    }
    std::string save(const std::string &name, const std::string &data)
    {
        // Gives back the full path, so that a call can stand directly as the argument of open.
        // Several tests save under the same name again and again; they close the earlier handle
        // first.
        jovtest::write_file(dir + "/" + name, data);
        return dir + "/" + name;
    }

    /* the handle, or minus the error number */
    int open(const std::string &file, const std::string &optlist = "")
    {
        // A handle of 0 is valid (the first document gets it), so success is h >= 0 and not h > 0.
        // The policy is set to return in front of the caller's options; tests of the error policy
        // itself must therefore call pdf__open_jov directly.
        int h = -1;
        std::string opts = "errorpolicy=return " + optlist;
        int e = raised(p, [&] { h = pdf__open_jov(p, file.c_str(), 0, opts.c_str()); });
        // A raised error takes precedence. Only when nothing was raised does the number come from
        // the core, where a returned failure leaves it.
        if (e != 0)
            return -e;
        return h >= 0 ? h : -pdc_get_errnum(p->core);
    }
    int open_page(int doc, int n, const std::string &optlist = "")
    {
        // Same convention as open: a page handle from 0 up, or minus the error number, whether it
        // was raised or returned. For example, page 3 of a two-page file gives -4100.
        int h = -1;
        std::string opts = "errorpolicy=return " + optlist;
        int e = raised(p, [&] { h = pdf__open_jov_page(p, doc, n, opts.c_str()); });
        if (e != 0)
            return -e;
        return h >= 0 ? h : -pdc_get_errnum(p->core);
    }
    double info(int page, const char *key)
    {
        // The start value stays when the query raises, so a failed query gives -1 besides the
        // recorded failure, and a comparison with a real size fails as well.
        double v = -1;
        EXPECT_EQ(raised(p, [&] { v = pdf__info_jov_page(p, page, key, ""); }), 0) << errmsg(p);
        return v;
    }
    void begin(const std::string &optlist = "")
    {
        // Each output goes to the same out.pdf, so a test that needs an earlier output must read
        // it before it begins the next one. The assertion leaves only this helper when it fails;
        // the calling test runs on.
        ASSERT_EQ(raised(p, [&] {
            pdf__begin_document(p, (dir + "/out.pdf").c_str(), 0, optlist.c_str());
        }), 0) << errmsg(p);
    }
    void end()
    {
        ASSERT_EQ(raised(p, [&] {
            // Works from document scope and from an open page. Without an open page an empty one
            // is added first, so the document always has at least one page when it ends; an open
            // page is simply finished.
            if (pdf_get_scope(p) != pdf_state_page)
                pdf__begin_page_ext(p, 100, 100, "");
            pdf__end_page_ext(p, "");
            pdf__end_document(p, "");
        }), 0) << errmsg(p);
    }
};

/* Encrypted inputs: only the master password opens them for placing; the
 * user password opens them for queries; a wrong password is refused. */
TEST_F(Library, EncryptedInputs)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP();
    std::string plain = save("plain.pdf", one_page_pdf({}));
    // RC4 with 40 and 128 bits, then AES with 128 and 256 bits. Current qpdf refuses to write the
    // first three without --allow-weak-crypto. In each, "user" is the user password and "master"
    // the owner password.
    const char *variants[] = {
        "--allow-weak-crypto --encrypt user master 40 --",
        "--allow-weak-crypto --encrypt user master 128 --use-aes=n --",
        "--allow-weak-crypto --encrypt user master 128 --use-aes=y --",
        "--encrypt user master 256 --",
    };
    // The user password alone is refused exactly like a wrong one, with 3204, until infomode or
    // requiredmode=minimum asks for less than placing. The empty option list fails too, because
    // the user password of these files is not empty.
    struct {
        const char *options;
        int want;                 /* 0: opens */
    } cases[] = {
        {"password=master", 0},
        {"password=user", -3204},
        {"password=user infomode=true", 0},
        {"password=user requiredmode=minimum", 0},
        {"password=wrong", -3204},
        {"", -3204},
    };
    for (const char *v : variants) {
        // The same file is written anew for each variant, which is why each opened handle is
        // closed inside the loop. After the loop it holds the last variant, the 256-bit one, and
        // the info mode check below opens that.
        std::string enc = dir + "/enc.pdf";
        ASSERT_EQ(run(std::string("qpdf ") + v + " '" + plain + "' '" + enc + "'").status, 0);
        for (auto &c : cases) {
            int h = open(enc, c.options);
            if (c.want == 0) {
                EXPECT_GE(h, 0) << v << " " << c.options << ": " << errmsg(p);
                if (h >= 0)
                    pdf__close_jov(p, h);
            } else {
                EXPECT_EQ(h, c.want) << v << " " << c.options;
            }
        }
    }
    /* a document opened in info mode has no pages to place */
    begin();
    int h = open(dir + "/enc.pdf", "password=user infomode=true");
    ASSERT_GE(h, 0);
    int pg = open_page(h, 1);
    ASSERT_GE(pg, 0) << errmsg(p);
    // Opening the page succeeds in info mode; what tells it from a page that can be placed is the
    // missing XObject.
    EXPECT_EQ(jst_page_xobject(pg), -1);
    end();
}

/* Damaged inputs through the option repair, and files that can't be read. */
TEST_F(Library, DamagedInputs)
{
    std::string good = one_page_pdf({"(hello)"});
    // The last startxref is the one a reader starts from. Cutting the file here drops the keyword,
    // its offset and the end marker, but leaves the table and trailer in place for a rebuild to
    // use.
    size_t sx = good.rfind("startxref");
    // Five entries: object 0 and the objects 1 to 4, the string being number 4. Searching for the
    // subsection header along with the keyword keeps the match off the "xref" inside "startxref".
    size_t xr = good.find("xref\n0 5");
    std::string loop = good;
    // The /Prev entry names the very table whose trailer it stands in, the shortest possible loop.
    // The text grows only behind the table, so xr and the offsets in the table still hold.
    loop.replace(loop.find("/Root 1 0 R"), 11, "/Root 1 0 R/Prev " + std::to_string(xr));
    // Keeps the five bytes "xref\n", then promises five entries and gives only that of object 0
    // before the trailer follows. Everything in front of the table is untouched, so startxref
    // still leads to it and the damage is met while the entries are read.
    std::string cut_table =
        good.substr(0, xr + 5) + "0 5\n0000000000 65535 f\r\n" + good.substr(good.find("trailer"));
    // Wanted results are 0 for a file that opens and minus the error number otherwise. The 8 bytes
    // of junk shift every object, yet the file must open with repair=none: offsets count from the
    // PDF header, not from the first byte of the file.
    struct {
        const char *name;
        std::string data;
        const char *options;
        int want;
    } cases[] = {
        {"junk in front", "garbage\n" + good, "repair=none", 0},
        {"cut table, rebuilt", cut_table, "", 0},
        {"cut table, no repair", cut_table, "repair=none", -4338},
        {"prev loop", loop, "repair=none", -4218},
        {"empty", "", "", -4200},
        {"empty, in memory", "", "inmemory=true", -4200},
        {"no startxref", good.substr(0, sx), "repair=none", -4206},
        {"no startxref, repaired", good.substr(0, sx), "repair=auto", 0},
        {"in memory", good, "inmemory=true", 0},
    };
    for (auto &c : cases) {
        int h = open(save("in.pdf", c.data), c.options);
        if (c.want == 0) {
            EXPECT_GE(h, 0) << c.name << ": " << errmsg(p);
            if (h >= 0) {
                double n = -1;
                // An open alone would not show that the objects can be reached, so the page count
                // is read through catalog and page tree, also after a rebuild.
                EXPECT_EQ(raised(p, [&] { n = pdf__get_jov_value(p, "/Root/Pages/Count", h, -1, 0); }), 0);
                EXPECT_EQ(n, 1) << c.name;
                pdf__close_jov(p, h);
            }
        } else {
            EXPECT_EQ(h, c.want) << c.name;
        }
    }
    // Only the failure is checked for a file that does not exist, not its number.
    EXPECT_LT(open(dir + "/missing.pdf"), 0);
}

/* A document read through the client's procedures. */
TEST_F(Library, ClientProcedures)
{
    // The client's side of the reading: the data and the current position, handed to the library
    // as an opaque pointer. It has to outlive the document handle, since the library goes on
    // reading through it while pages are opened.
    struct Reader {
        std::string data;
        size_t pos = 0;
        static size_t read(void *o, void *buf, size_t n)
        {
            Reader *r = static_cast<Reader *>(o);
            // Gives fewer bytes than asked near the end and 0 at the end itself. The subtraction
            // cannot wrap, because pos never exceeds the size: seek refuses larger offsets and
            // read advances only by what it copied.
            n = std::min(n, r->data.size() - r->pos);
            std::memcpy(buf, r->data.data() + r->pos, n);
            r->pos += n;
            return n;
        }
        static int seek(void *o, long off)
        {
            Reader *r = static_cast<Reader *>(o);
            // An offset equal to the size is allowed and means the end of the data; only positions
            // beyond it, or negative ones, are refused, and then pos keeps its old value.
            if (off < 0 || (size_t) off > r->data.size())
                return -1;
            r->pos = (size_t) off;
            return 0;
        }
    } reader;
    // The page is 200 by 100 and turned by 270 degrees, so the sizes checked below come out
    // swapped, 100 by 200. That shows that the page dictionary was really read through the
    // procedures.
    reader.data = one_page_pdf({}, "/Rotate 270");
    int h = -1;
    ASSERT_EQ(raised(p, [&] {
        h = pdf__open_jov_callback(p, &reader, (long) reader.data.size(), Reader::read,
                                   Reader::seek, "");
    }), 0) << errmsg(p);
    ASSERT_GE(h, 0) << errmsg(p);
    double v = 0;
    EXPECT_EQ(raised(p, [&] { v = pdf__get_jov_value(p, "/Root/Pages/Count", h, -1, 0); }), 0);
    EXPECT_EQ(v, 1);
    begin();
    int pg = open_page(h, 1);
    ASSERT_GE(pg, 0) << errmsg(p);
    EXPECT_EQ(info(pg, "pagewidth"), 100);
    EXPECT_EQ(info(pg, "pageheight"), 200);
    end();
    pdf__close_jov(p, h);
}

/* Failing opens raise or return by errorpolicy, else jovwarning, else
 * the library's setting (legacy: the parameter jovwarning, off at start). */
TEST_F(Library, ErrorPolicy)
{
    std::string empty = save("empty.pdf", "");
    // Each row sets at most one thing per level, so the order of precedence shows. With the
    // library at "exception", jovwarning=false still returns the error; with jovwarning=true,
    // errorpolicy=return wins over it. A null first column leaves the library at its legacy
    // setting.
    struct {
        const char *library;     /* errorpolicy parameter, or none */
        const char *options;
        bool raises;
    } cases[] = {
        {nullptr, "", false},
        {nullptr, "jovwarning=true", true},
        {nullptr, "jovwarning=true errorpolicy=return", false},
        {nullptr, "jovwarning=false errorpolicy=exception", true},
        {"exception", "", true},
        {"exception", "jovwarning=false", false},
        {"return", "jovwarning=true", true},
    };
    for (auto &c : cases) {
        if (c.library != nullptr)
            pdf__set_parameter(p, "errorpolicy", c.library);
        int h = 0;
        // Called directly and not through open, which would put errorpolicy=return into each
        // option list and hide what is tested.
        int e = raised(p, [&] { h = pdf__open_jov(p, empty.c_str(), 0, c.options); });
        EXPECT_EQ(e, c.raises ? 4200 : 0) << c.options;
        if (!c.raises) {
            // A returned failure gives the handle -1 and keeps the number in the core, where the
            // caller can still ask for it.
            EXPECT_EQ(h, -1) << c.options;
            EXPECT_EQ(pdc_get_errnum(p->core), 4200);
        }
        // Put back after each row, since the parameter belongs to the library object and would
        // otherwise decide the rows that follow.
        pdf__set_parameter(p, "errorpolicy", "legacy");
    }
}

/* Page sizes, rotation and boxes as the page handle reports them. */
TEST_F(Library, PageGeometry)
{
    // Page 1 inherits the media box and the rotation of 90 from the page tree node and adds a crop
    // box of 300 by 400. Page 2 cancels the rotation with its own /Rotate 0 and has an art box of
    // 100 by 50.
    std::string src = save("pages.pdf", build_pdf({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 600 800]/Rotate 90>>",
        "<</Type/Page/Parent 2 0 R/CropBox[100 100 400 500]>>",
        "<</Type/Page/Parent 2 0 R/Rotate 0/ArtBox[10 10 110 60]>>",
    }));
    begin();
    int h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    // The crop box of page 1 measures 300 by 400 and is reported turned, 400 by 300, with rotate
    // 0, as the turn is already in the size; cloneboxes reports the 90 as well. With boxexpand={10
    // 20} the width is 400+10+20 = 430 and the height 300+20+20 = 340.
    struct {
        int page;
        const char *options;
        double width, height, rotate;
    } cases[] = {
        {1, "", 400, 300, 0},                          /* crop box, turned */
        {1, "jovusebox=media", 800, 600, 0},
        {1, "cloneboxes", 400, 300, 90},
        {1, "boxexpand=10", 420, 320, 0},
        {1, "boxexpand={10 20}", 430, 340, 0},   /* left 10, the rest 20 */
        {2, "", 600, 800, 0},
        {2, "jovusebox=art", 100, 50, 0},
        {2, "jovusebox=trim", 600, 800, 0},            /* falls back to the crop box */
        {2, "forcebox={0 0 50 70}", 50, 70, 0},
    };
    for (auto &c : cases) {
        int pg = open_page(h, c.page, c.options);
        ASSERT_GE(pg, 0) << c.options << ": " << errmsg(p);
        EXPECT_EQ(info(pg, "pagewidth"), c.width) << c.page << " " << c.options;
        EXPECT_EQ(info(pg, "pageheight"), c.height) << c.page << " " << c.options;
        EXPECT_EQ(info(pg, "rotate"), c.rotate) << c.page << " " << c.options;
        pdf__close_jov_page(p, pg);
    }
    int pg = open_page(h, 2);
    // Four values: left, bottom, right, top. Index 0 yields the art box of page 2, whose right
    // edge is 110. Index 4 answers 0 without an error, so callers must look at the result before
    // they use the box.
    double box[4];
    int got = -1;
    ASSERT_EQ(raised(p, [&] { got = pdf__get_jov_pagebox(p, pg, 0, box); }), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(box[2], 110);
    ASSERT_EQ(raised(p, [&] { got = pdf__get_jov_pagebox(p, pg, 4, box); }), 0);
    EXPECT_EQ(got, 0);

    /* fit results of a blind placement: page 2 is 600 by 800 */
    double fit[3] = {-1, -1, -1};
    // Meeting a box of 300 by 300 takes the smaller of 300/600 = 0.5 and 300/800 = 0.375. The
    // placed size is then 600*0.375 = 225 by 800*0.375 = 300.
    const char *fitkeys[] = {"fitscalex", "width", "height"};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(raised(p, [&] {
            fit[i] = pdf__info_jov_page(p, pg, fitkeys[i], "boxsize={300 300} fitmethod=meet");
        }), 0) << errmsg(p);
    EXPECT_DOUBLE_EQ(fit[0], 0.375);
    EXPECT_DOUBLE_EQ(fit[1], 225);
    EXPECT_DOUBLE_EQ(fit[2], 300);

    // Page 0 is rejected as an argument (1106), page 3 as beyond the two pages of the document
    // (4100). In the key checks after this, an empty key, an unknown key and an unused page handle
    // each have a number of their own.
    EXPECT_EQ(open_page(h, 0), -1106);
    EXPECT_EQ(open_page(h, 3), -4100);
    EXPECT_EQ(raised(p, [&] { pdf__info_jov_page(p, pg, "", ""); }), 1100);
    EXPECT_EQ(raised(p, [&] { pdf__info_jov_page(p, pg, "nonsense", ""); }), 1110);
    EXPECT_EQ(raised(p, [&] { pdf__info_jov_page(p, pg + 7, "pagewidth", ""); }), 1118);
    pdf__close_jov_page(p, pg);
    // A closed page handle is treated like one that was never given out.
    EXPECT_EQ(raised(p, [&] { pdf__info_jov_page(p, pg, "pagewidth", ""); }), 1118);
    end();
}

/* A page opened twice with the default options is written once; other
 * options write another XObject; the output passes qpdf. */
TEST_F(Library, OneXObjectPerPage)
{
    std::string content = "0 0 1 rg 20 20 100 50 re f";
    std::string src = save("src.pdf", one_page_pdf(
        {"<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
        "/Contents 4 0 R/Resources<</ProcSet[/PDF]>>"));
    begin();
    int h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    // Two opens with default options give two handles that share one XObject, while the third,
    // with its own option list, gets another. The test therefore compares the handles and the
    // XObject ids separately.
    int a = open_page(h, 1), b = open_page(h, 1), c = open_page(h, 1, "jovusebox=media");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(jst_page_xobject(a), jst_page_xobject(b));
    EXPECT_NE(jst_page_xobject(a), jst_page_xobject(c));
    ASSERT_EQ(raised(p, [&] { pdf__begin_page_ext(p, 200, 100, ""); }), 0) << errmsg(p);
    /* opening a page inside a page suspends the page's content */
    int d = open_page(h, 1, "jovusebox=trim clippingarea=media");
    EXPECT_GE(d, 0) << errmsg(p);
    ASSERT_EQ(raised(p, [&] { pdf__end_page_ext(p, ""); }), 0) << errmsg(p);
    end();
    std::string out = jovtest::read_file(dir + "/out.pdf");
    size_t forms = 0;
    // A form's dictionary belongs to a stream, and streams can't be packed into object streams, so
    // a plain text search finds each one. Three are expected: one for a and b together, one for c
    // and one for d.
    for (size_t at = out.find("/Subtype/Form"); at != std::string::npos; at = out.find("/Subtype/Form", at + 1))
        forms++;
    EXPECT_EQ(forms, 3u);
    if (have_tool("qpdf")) {
        EXPECT_TRUE(qpdf_ok(dir + "/out.pdf"));
    }
    /* the next output document gets new XObjects */
    begin();
    // The input stays open across outputs, but an XObject id belongs to the output it was written
    // to. The page must be copied again and not be remembered from the document before.
    int e = open_page(h, 1);
    ASSERT_GE(e, 0) << errmsg(p);
    EXPECT_GT(jst_page_xobject(e), 0);
    end();
}

/* What the copy of two pages writes of their shared resources and their
 * content dictionaries: the input's values in their written form,
 * references renumbered, a reference to an integer as the integer, the
 * content stream's /Type dropped and its other entries kept; the shared
 * objects are written once.  The placing option list each page is fitted with sets the page
 * size alike the first time and the times after. */
TEST_F(Library, CopiedResourcesAsWritten)
{
    // The content in ASCIIHex form: two digits for each of its 23 bytes and the closing ">", 47
    // characters in all. That size is what object 10 holds as the stream's indirect /Length.
    std::string hex;
    for (unsigned char c : std::string("0 0 1 rg 0 0 10 10 re f")) {
        // Room for two digits and the terminating null that snprintf writes. The loop variable is
        // unsigned, so a byte above 127 would not turn into a longer, sign-extended number.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    hex += '>';
    const std::string text = "BT /F#201 12 Tf (x) Tj ET";
    // Objects are numbered by their place in the list: 5 is the resource dictionary both pages
    // share, 6 and 9 are the contents, 10 and 11 are integers reached only by reference. In the
    // font name, "#20" stands for a space and has to stay escaped, as a raw space would end the
    // name.
    std::string src = save("res.pdf", build_pdf({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Resources 5 0 R/Contents 6 0 R>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 150]/Resources 5 0 R/Contents 9 0 R>>",
        "<</ExtGState<</G0 7 0 R>>/Font<</F#201 8 0 R>>/ProcSet[/PDF/Text]>>",
        "<</Length 10 0 R/Filter/ASCIIHexDecode/DP null/Type/Foo/Extra[1 2.5 (s)]>>\nstream\n" +
            hex + "\nendstream",
        "<</Type/ExtGState/LW 11 0 R/Name(a\\(b\\)\\\\c\\n)/Dash[[3 2]0]/Font[8 0 R 1]>>",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        "<</Length " + std::to_string(text.size()) + ">>\nstream\n" + text + "\nendstream",
        std::to_string(hex.size()),
        "2",
    }));
    begin("objectstreams=none");
    // Together with objectstreams=none this keeps dictionaries and streams as readable text in the
    // output, which the searches further down depend on.
    pdc_set_compresslevel(p->output, 0);
    int h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    // Every page starts as 10 by 10, so the media boxes listed can only come from adjustpage. The
    // third row doubles 200 by 100 to 400 by 200; the last repeats the first, to see that a scale
    // used in between leaves no trace in the same option list.
    const struct {
        int page;
        const char *options;
        const char *mediabox;
    } placed[] = {
        {1, "adjustpage", "[0 0 200 100]"},
        {2, "adjustpage", "[0 0 300 150]"},
        {1, "adjustpage scale=2", "[0 0 400 200]"},
        {1, "adjustpage", "[0 0 200 100]"},
    };
    for (const auto &c : placed) {
        int pg = open_page(h, c.page);
        ASSERT_GE(pg, 0) << errmsg(p);
        ASSERT_EQ(raised(p, [&] {
            pdf__begin_page_ext(p, 10, 10, "");
            pdf__fit_jov_page(p, pg, 0, 0, c.options);
            pdf__end_page_ext(p, "");
        }), 0) << c.options << ": " << errmsg(p);
        pdf__close_jov_page(p, pg);
    }
    /* drawn top down the page cannot be adjusted, each time again */
    int pg = open_page(h, 1);
    ASSERT_GE(pg, 0) << errmsg(p);
    ASSERT_EQ(raised(p, [&] { pdf__begin_page_ext(p, 10, 10, "topdown"); }), 0) << errmsg(p);
    // The first number is kept and the same call made again, so a remembered option list must lead
    // to the same error and not slip through the second time.
    const int first = raised(p, [&] { pdf__fit_jov_page(p, pg, 0, 0, "adjustpage"); });
    EXPECT_NE(first, 0);
    EXPECT_EQ(raised(p, [&] { pdf__fit_jov_page(p, pg, 0, 0, "adjustpage"); }), first);
    // The failed fits leave the page open, so the document can still be completed: the page is
    // placed without adjusting and then ended.
    ASSERT_EQ(raised(p, [&] {
        pdf__fit_jov_page(p, pg, 0, 0, "");
        pdf__end_page_ext(p, "");
        pdf__end_document(p, "");
    }), 0) << errmsg(p);

    std::string out = jovtest::read_file(dir + "/out.pdf");
    // Captures out by reference. When out is replaced by the decrypted file further down, the same
    // function counts in the new text.
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            n++;
        return n;
    };
    // Each text must appear exactly once although two pages use the resources and page 1 is opened
    // several times. "/LW 2/" shows object 11 written as its value, and "/DP null" directly
    // followed by "/Extra" shows that the /Type which stood between them is gone.
    for (const char *written : {"/LW 2/", "/Name(a\\(b\\)\\\\c\\n)", "/Dash[[3 2] 0]",
                                "/Font<</F#201 ", "/ProcSet[/PDF /Text]",
                                "/Filter/ASCIIHexDecode/DP null/Extra[1 2.5 (s)]/Length " })
        EXPECT_EQ(count(written), 1u) << written;
    EXPECT_EQ(count("/BaseFont/Helvetica"), 1u);
    EXPECT_EQ(count("/Type/Foo"), 0u);
    // The digits are found as they were in the input, so the stream was copied in its encoded form
    // and not decoded and written anew.
    EXPECT_EQ(count(hex), 1u);
    for (const auto &c : placed)
        EXPECT_GE(count(std::string("/MediaBox") + c.mediabox), 1u) << c.mediabox;
    if (have_tool("qpdf")) {
        EXPECT_TRUE(qpdf_ok(dir + "/out.pdf"));
    }

    /* into an encrypted output, whose strings the copy writes itself */
    begin("objectstreams=none masterpassword=m userpassword=u");
    h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    // Page 1 comes up again after page 2, so that in the encrypted output, too, a second use has
    // to find the objects already written.
    for (int n : {1, 2, 1}) {
        int page = open_page(h, n);
        ASSERT_GE(page, 0) << errmsg(p);
        ASSERT_EQ(raised(p, [&] {
            pdf__begin_page_ext(p, 10, 10, "");
            pdf__fit_jov_page(p, page, 0, 0, "adjustpage");
            pdf__end_page_ext(p, "");
        }), 0) << errmsg(p);
    }
    ASSERT_EQ(raised(p, [&] { pdf__end_document(p, ""); }), 0) << errmsg(p);
    if (have_tool("qpdf")) {
        auto r = run("qpdf --check --password=m '" + dir + "/out.pdf'");
        EXPECT_EQ(r.status, 0) << r.out;
        // Decrypting with the master password brings the copied strings back in readable form; a
        // string encrypted wrongly would not match below. The qdf form puts a blank between key
        // and value, hence "/BaseFont /Helvetica" here and no blank in the search before.
        r = run("qpdf --password=m --decrypt --qdf --object-streams=disable '" + dir +
                "/out.pdf' '" + dir + "/plain.pdf'");
        EXPECT_EQ(r.status, 0) << r.out;
        out = jovtest::read_file(dir + "/plain.pdf");
        EXPECT_EQ(count("(a\\(b\\)\\\\c\\n)"), 1u);
        EXPECT_EQ(count("/BaseFont /Helvetica"), 1u);
    }
}

/* Pages placed with the fitting engine: a rotated page comes out upright,
 * a page placed twice is written once, and the output renders like its
 * source; a page without XObject is refused. */
TEST_F(Library, PlacedPagesRenderLikeTheirSource)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm"))
        GTEST_SKIP();
    // Two overlapping rectangles, neither centred on the page, so that a page placed turned,
    // mirrored or shifted gives a different picture.
    std::string content = "0 0 1 rg 20 20 100 50 re f 1 0 0 rg 50 40 60 30 re f";
    std::string src = save("src.pdf", one_page_pdf(
        {"<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
        "/Contents 4 0 R/Rotate 90/Resources<</ProcSet[/PDF]>>"));
    begin();
    int h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    int pg = open_page(h, 1);
    ASSERT_GE(pg, 0) << errmsg(p);
    // The source is 200 by 100 with /Rotate 90, so upright it fills the output page of 100 by 200.
    // Placing the same handle twice on a page and once more with the older pdf__place_jov_page
    // must all work.
    ASSERT_EQ(raised(p, [&] {
        pdf__begin_page_ext(p, 100, 200, "");
        pdf__fit_jov_page(p, pg, 0, 0, "");
        pdf__fit_jov_page(p, pg, 0, 0, "");
        pdf__end_page_ext(p, "");
        pdf__begin_page_ext(p, 100, 200, "");
        pdf__place_jov_page(p, pg, 0, 0, 1, 1);
        pdf__end_page_ext(p, "");
    }), 0) << errmsg(p);
    int info_pg = open_page(h, 1, "infomode");
    ASSERT_GE(info_pg, 0);
    // The error comes up while an output page is open. That output is not ended but dropped by the
    // cleanup that follows, and the checks of the written file use a new document.
    EXPECT_EQ(raised(p, [&] {
        pdf__begin_page_ext(p, 100, 200, "");
        pdf__fit_jov_page(p, info_pg, 0, 0, "");
    }), 2254);
    pdf_cleanup_document(p);
    begin();
    // The document handle outlives the dropped output, while the page is opened anew for the next
    // one.
    pg = open_page(h, 1);
    ASSERT_EQ(raised(p, [&] {
        pdf__begin_page_ext(p, 100, 200, "");
        pdf__fit_jov_page(p, pg, 0, 0, "");
        pdf__fit_jov_page(p, pg, 0, 0, "");
        pdf__end_page_ext(p, "");
        pdf__end_document(p, "");
    }), 0) << errmsg(p);
    std::string out = dir + "/out.pdf";
    EXPECT_TRUE(qpdf_ok(out));
    // grep -c counts matching lines and ends its answer with a newline, hence the compared text.
    // The pattern allows blanks between key and value.
    EXPECT_EQ(run("grep -c '/Subtype */Form' '" + out + "'").out, "1\n");
    ASSERT_EQ(run("pdftoppm -r 36 -png '" + src + "' '" + dir + "/a'").status, 0);
    ASSERT_EQ(run("pdftoppm -r 36 -png '" + out + "' '" + dir + "/b'").status, 0);
    // The PNG files are compared byte for byte. The comparison stands inside EXPECT_TRUE so that a
    // difference does not print both images into the test log.
    EXPECT_TRUE(jovtest::read_file(dir + "/a-1.png") == jovtest::read_file(dir + "/b-1.png"));
}

/* The legacy queries of values and parameters. */
TEST_F(Library, ValuesAndParameters)
{
    std::string src = save("q.pdf", build_pdf({
        "<</Type/Catalog/Pages 2 0 R/Name/Hello>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Rotate 90>>",
        "<</Title(A title)/GTS_PDFXVersion(PDF/X-3:2002)>>",
    }, "/Info 4 0 R"));
    begin();
    int h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    int pg = open_page(h, 1);
    ASSERT_GE(pg, 0);
    // A page of -1 asks the document, a page handle lets a path such as /Rotate start at that
    // page's dictionary. "width" and "height" are those of the turned page, 200 by 300, while
    // /MediaBox/urx gives the written value 300. The version comes as 17 for PDF 1.7.
    struct {
        const char *key;
        int page;
        double want;
    } values[] = {
        {"version", -1, 17}, {"/Root/Pages/Count", -1, 1}, {"/Root/Pages/Count", pg, 1},
        {"width", pg, 200},  {"height", pg, 300},          {"/Rotate", pg, 90},
        {"/MediaBox/urx", pg, 300},
    };
    for (auto &v : values) {
        double got = -2;
        EXPECT_EQ(raised(p, [&] { got = pdf__get_jov_value(p, v.key, h, v.page, 0); }), 0)
            << v.key << ": " << errmsg(p);
        EXPECT_EQ(got, v.want) << v.key;
    }
    // A name is returned without its slash, a string without its parentheses. "pdfx" is no path
    // but a key of its own, answered here from the /GTS_PDFXVersion entry of the document
    // information.
    struct {
        const char *key;
        const char *want;
    } params[] = {
        {"/Info/Title", "A title"}, {"/Root/Name", "Hello"}, {"pdfx", "PDF/X-3:2002"},
    };
    for (auto &q : params) {
        std::string got;
        int len = -1;
        EXPECT_EQ(raised(p, [&] { got = pdf__get_jov_parameter(p, q.key, h, -1, 0, &len); }), 0)
            << q.key << ": " << errmsg(p);
        EXPECT_EQ(got, q.want);
        EXPECT_EQ(len, (int) got.size());
    }
    std::string fn;
    // The length pointer may be null when the caller does not want the length.
    EXPECT_EQ(raised(p, [&] { fn = pdf__get_jov_parameter(p, "filename", h, -1, 0, nullptr); }), 0);
    EXPECT_EQ(fn, src);
    double missing = 0;
    // Under the legacy policy a path that leads nowhere gives -1 without raising, and only the
    // error number tells it from a real value of -1. The same query under the exception policy
    // raises 2252.
    EXPECT_EQ(raised(p, [&] { missing = pdf__get_jov_value(p, "/Root/Missing", h, -1, 0); }), 0);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(pdc_get_errnum(p->core), 2252);
    pdf__set_parameter(p, "errorpolicy", "exception");
    EXPECT_EQ(raised(p, [&] { pdf__get_jov_value(p, "/Root/Missing", h, -1, 0); }), 2252);
    // The path exists but leads to a dictionary, which has no text form; that counts as the same
    // error as a missing path.
    EXPECT_EQ(raised(p, [&] { pdf__get_jov_parameter(p, "/Root/Pages", h, -1, 0, nullptr); }), 2252);
    pdf__set_parameter(p, "errorpolicy", "legacy");
    // Wrong arguments, an empty key or an unknown document handle, raise even though the policy
    // has just been put back to legacy; the policy governs failed lookups only.
    EXPECT_EQ(raised(p, [&] { pdf__get_jov_value(p, "", h, -1, 0); }), 1100);
    EXPECT_EQ(raised(p, [&] { pdf__get_jov_value(p, "version", h + 1, -1, 0); }), 1118);
    end();
    EXPECT_EQ(raised(p, [&] { pdf__close_jov(p, h); }), 0);
    // Closing twice is an error of its own and not silently ignored.
    EXPECT_EQ(raised(p, [&] { pdf__close_jov(p, h); }), 1118);
}

/* The document table grows past 16 entries and keeps its handles. */
TEST_F(Library, DocumentTableGrows)
{
    std::string src = save("d.pdf", one_page_pdf({}));
    std::vector<int> handles;
    // One more than the table holds at first. Handles are positions in the table and are given out
    // in order, so they must be 0 to 16.
    for (int i = 0; i < 17; i++)
        handles.push_back(open(src));
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(handles[(size_t) i], i);
    // Growing doubles the table from 16 to 32. The query after it goes through handle 0, opened
    // before the table grew, to show that the earlier entry survived.
    EXPECT_EQ(p->jov->docs.size(), 32u);
    double n = 0;
    EXPECT_EQ(raised(p, [&] { n = pdf__get_jov_value(p, "/Root/Pages/Count", handles[0], -1, 0); }), 0);
    EXPECT_EQ(n, 1);
}

/* Version and conformance rules of imported material. */
TEST_F(Library, Conformance)
{
    auto doc = [&](const char *version, const std::string &info) {
        std::string d = one_page_pdf({info.empty() ? "null" : info});
        // The version stands behind the five bytes "%PDF-", and both versions are three characters
        // long, so no offset moves. Without an information dictionary object 4 is written as null,
        // which keeps the object numbers the same in both cases.
        d.replace(5, 3, version);
        if (!info.empty())
            d.replace(d.find("/Root 1 0 R"), 11, "/Root 1 0 R/Info 4 0 R");
        return d;
    };
    std::string v17 = save("v17.pdf", doc("1.7", ""));
    std::string v20 = save("v20.pdf", doc("2.0", ""));
    begin("compatibility=1.6");
    int h = open(v17);
    ASSERT_GE(h, 0);
    // A file of a higher version can be opened but its pages can't, so the version is checked with
    // each page, where ignorepdfversion can lift it. The conformance checks below refuse the whole
    // document at open instead.
    EXPECT_EQ(open_page(h, 1), -2250);
    EXPECT_GE(open_page(h, 1, "ignorepdfversion"), 0);
    end();
    begin("compatibility=1.7");
    // A PDF 2.0 page is accepted by a 1.7 output without ignorepdfversion, unlike the 1.7 page in
    // the 1.6 output above.
    EXPECT_GE(open_page(open(v20), 1), 0) << errmsg(p);
    end();

    // The two flavours record their claim under different keys: the 2001 one is recognised by
    // /GTS_PDFXConformance, the 2003 one by /GTS_PDFXVersion.
    std::string x1a2001 = save("x1.pdf", doc("1.3", "<</GTS_PDFXConformance(PDF/X-1a:2001)>>"));
    std::string x1a2003 = save("x2.pdf", doc("1.4", "<</GTS_PDFXVersion(PDF/X-1a:2003)>>"));
    std::string plain = save("plain.pdf", doc("1.4", ""));
    begin("pdfx=PDF/X-3:2002");
    // A PDF/X-3:2002 output takes PDF/X-1a:2001 material. It refuses a claim of another flavour
    // (2752) and a document without any claim (2750) with different numbers.
    EXPECT_GE(open(x1a2001), 0) << errmsg(p);
    EXPECT_EQ(open(x1a2003), -2752);
    EXPECT_EQ(open(plain), -2750);
    // The answers are known once the documents are opened, so the output is dropped and not
    // completed.
    pdf_cleanup_document(p);
    begin("pdfa=PDF/A-1b:2005");
    EXPECT_EQ(open(plain), -3326);
    pdf_cleanup_document(p);
}

/* The PDF/A claim of an imported document in the forms XMP writers give
 * it (Ghostscript writes attributes in single quotes, the library
 * elements): a claimed PDF/A-1b document may be placed into a PDF/A-1b
 * output, one whose packet claims nothing is refused. */
TEST_F(Library, PdfAClaimInEveryFormOfTheMetadata)
{
    const std::string ns = "http://www.aiim.org/pdfa/ns/id/";
    // The namespace decides, not the prefix: "id" bound to the right one counts, "pdfaid" bound to
    // another does not. Names must match whole, so "partly" is no "part", and a conformance level
    // without a part claims nothing. Each description starts inside the opening tag and must close
    // that tag itself.
    const struct {
        const char *name;
        std::string description;   /* an rdf:Description's attributes and contents */
        bool claims;
    } cases[] = {
        {"elements", "xmlns:pdfaid=\"" + ns + "\"><pdfaid:part>1</pdfaid:part>"
                     "<pdfaid:conformance>B</pdfaid:conformance>", true},
        {"double quotes", "xmlns:pdfaid=\"" + ns + "\" pdfaid:part=\"1\" pdfaid:conformance=\"B\">", true},
        {"single quotes", "xmlns:pdfaid='" + ns + "' pdfaid:part='1' pdfaid:conformance='B'>", true},
        {"blanks around =", "xmlns:pdfaid = '" + ns + "'\n pdfaid:part = '1' pdfaid:conformance\t=\"B\">", true},
        {"another prefix", "xmlns:id='" + ns + "'><id:part rdf:datatype='Integer'>1</id:part>"
                           "<id:conformance>B</id:conformance>", true},
        {"other namespace", "xmlns:pdfaid='http://example.com/pdfa/' pdfaid:part='1' pdfaid:conformance='B'>", false},
        {"longer name", "xmlns:pdfaid='" + ns + "' pdfaid:partly='1' pdfaid:conformance='B'>", false},
        {"no part", "xmlns:pdfaid='" + ns + "' pdfaid:conformance='B'>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                "<rdf:Description rdf:about=\"\" " + c.description +
                                "</rdf:Description></rdf:RDF></x:xmpmeta>";
        std::string d = jovtest::build_pdf({
            "<</Type/Catalog/Pages 2 0 R/Metadata 4 0 R>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>",
            "<</Type/Metadata/Subtype/XML/Length " + std::to_string(xmp.size()) + ">>\nstream\n" + xmp +
                "\nendstream",
        });
        // PDF/A-1 builds on PDF 1.4, so the header is set to that version and only the metadata
        // can decide the result.
        d.replace(5, 3, "1.4");
        const std::string in = save("claim.pdf", d);
        begin("pdfa=PDF/A-1b:2005");
        if (c.claims)
            EXPECT_GE(open(in), 0) << errmsg(p);
        else
            EXPECT_EQ(open(in), -3326);
        pdf_cleanup_document(p);
    }
}


}  // namespace

namespace {

/* An imported document's output intent copied into the output document:
 * the copy is the output's only intent and passes qpdf; a second copy, a
 * PDF/X-4 output without an embedded profile and a plain output are handled
 * as the flavour asks. */
TEST_F(Library, CopiedOutputIntent)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    // The two extra objects get the numbers 4 and 5: the information dictionary with the PDF/X
    // claim and the output intent. The intent names its printing condition only and has no
    // embedded profile, which matters for PDF/X-4 below.
    std::string d = one_page_pdf({"<</GTS_PDFXVersion(PDF/X-3:2002)>>",
                                  "<</Type/OutputIntent/S/GTS_PDFX"
                                  "/OutputConditionIdentifier(Kestro press 7)"
                                  "/RegistryName(http://www.example.com)>>"});
    d.replace(d.find("/Pages 2 0 R"), 12, "/Pages 2 0 R/OutputIntents[5 0 R]");
    d.replace(d.find("/Root 1 0 R"), 11, "/Root 1 0 R/Info 4 0 R");
    std::string in = save("x3.pdf", d);

    // Follows the convention of open: 1 for success, or minus the error number, raised or
    // returned. The page argument is -1 because the action concerns the whole document.
    auto process = [&](int h) {
        int r = -1;
        int e = raised(p, [&] {
            r = pdf__process_jov(p, h, -1, "action=copyoutputintent errorpolicy=return");
        });
        if (e != 0)
            return -e;
        return r >= 0 ? r : -pdc_get_errnum(p->core);
    };

    begin("pdfx=PDF/X-3:2002");
    int h = open(in);
    ASSERT_GE(h, 0) << errmsg(p);
    EXPECT_EQ(process(h), 1) << errmsg(p);
    // An output document takes one such intent, so copying the same one again is refused.
    EXPECT_EQ(process(h), -2712);
    int pg = open_page(h, 1);
    ASSERT_GE(pg, 0) << errmsg(p);
    ASSERT_EQ(raised(p, [&] {
        // PDF/X asks for a creator and a title in the document information; they are set before
        // the document ends.
        pdf__set_info(p, "Creator", "jov test", 0);
        pdf__set_info(p, "Title", "Copied intent", 0);
        pdf__begin_page_ext(p, 200, 100, "");
        pdf__fit_jov_page(p, pg, 0, 0, "");
    }), 0) << errmsg(p);
    end();
    std::string out = dir + "/out.pdf";
    EXPECT_TRUE(qpdf_ok(out));
    auto qdf = jovtest::run("qpdf --qdf --object-streams=disable '" + out + "' -");
    ASSERT_EQ(qdf.status, 0);
    size_t at = qdf.out.find("/OutputConditionIdentifier (Kestro press 7)");
    EXPECT_NE(at, std::string::npos) << qdf.out;
    // The search goes on just behind the first match; finding nothing more shows that the refused
    // second copy left no trace in the file.
    EXPECT_EQ(qdf.out.find("/OutputConditionIdentifier", at + 1), std::string::npos);
    EXPECT_NE(qdf.out.find("/OutputIntents ["), std::string::npos);

    /* PDF/X-4 needs the embedded profile the input lacks */
    begin("pdfx=PDF/X-4");
    // Opened anew in info mode, which suffices for copying the intent, as no page is placed from
    // this handle.
    h = open(in, "infomode");
    ASSERT_GE(h, 0) << errmsg(p);
    EXPECT_EQ(process(h), -2358);
    pdf_cleanup_document(p);

    /* neither PDF/A nor PDF/X: nothing copied, still success */
    begin();
    // The handle from before the cleanup is still valid and is used again. Success here means only
    // that there was nothing to do.
    EXPECT_EQ(process(h), 1);
    end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_EQ(jovtest::read_file(out).find("OutputIntent"), std::string::npos);
}

}  // namespace

/* The XObject options of an imported page: a packet, a layer, a
 * transparency group and an icon name reach the Form XObject and the
 * document's names; a bad packet file fails the call. */
TEST_F(Library, PageXObjectOptions)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP();
    std::string src = save("plain.pdf", one_page_pdf({}));
    std::string xmp = save("page.xmp",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:creator><rdf:Seq><rdf:li>Page author</rdf:li></rdf:Seq></dc:creator>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>");
    begin("compatibility=1.7");
    int h = open(src);
    ASSERT_GE(h, 0) << errmsg(p);
    int layer = -1;
    // Layers need PDF 1.5 or later, which the compatibility of 1.7 provides. The handle is written
    // into the option list as a number.
    ASSERT_EQ(raised(p, [&] { layer = pdf__define_layer(p, "Imported", 0, ""); }), 0) << errmsg(p);
    // The braces keep the path of the packet together as one value inside the nested option list.
    std::string opts = "iconname=logo georeference={} transparencygroup={colorspace=devicergb} "
                       "layer=" + std::to_string(layer) + " metadata={filename={" + xmp + "}}";
    int pg = open_page(h, 1, opts);
    ASSERT_GE(pg, 0) << errmsg(p);
    // A packet that can't be read makes this one open fail. The output document goes on and the
    // page opened before it can still be placed.
    EXPECT_LT(open_page(h, 1, "metadata={filename={" + dir + "/missing.xmp}}"), 0);
    ASSERT_EQ(raised(p, [&] { pdf__begin_page_ext(p, 100, 100, ""); }), 0) << errmsg(p);
    ASSERT_EQ(raised(p, [&] { pdf__fit_jov_page(p, pg, 0, 0, ""); }), 0) << errmsg(p);
    end();
    const std::string out = dir + "/out.pdf";
    EXPECT_TRUE(qpdf_ok(out));
    /* uncompressed, the packet's text is readable beside the keys */
    RunResult qdf = run("qpdf --qdf --object-streams=disable '" + out + "' -");
    ASSERT_EQ(qdf.status, 0);
    // What each option leaves behind: /Metadata and the author's text from the packet, /OC from
    // the layer, /Group from the transparency group, and /AP with (logo) from the icon name.
    for (const char *key : {"/Metadata", "/OC", "/Group", "/AP", "(logo)", "Page author"})
        EXPECT_NE(qdf.out.find(key), std::string::npos) << key;
}

/* A PDF/X-4 output with a CMYK output intent refuses a page that uses the
 * intent's own profile as an ICC colour space; another CMYK profile is
 * taken. */
TEST_F(Library, PageWithTheOutputIntentsProfile)
{
    const std::string icc_dir = "/usr/share/color/icc/ghostscript/";
    const std::string intent = jovtest::read_file(icc_dir + "default_cmyk.icc");
    const std::string other = jovtest::read_file(icc_dir + "ps_cmyk.icc");
    // An ICC profile starts with a header of 128 bytes, so anything shorter, including nothing
    // read at all, is no profile and the test is skipped.
    if (intent.size() < 128 || other.size() < 128)
        GTEST_SKIP() << "no CMYK profiles";
    // Builds a one-page PDF/X-4 file whose output intent uses the profile in object 5, while the
    // page's colour space uses object 8, filled with the given profile. The two stay separate
    // objects even when their bytes are equal, so the clash has to be found by content.
    auto input = [&](const std::string &page_profile) {
        const std::string content = "/CS0 cs 0 0 0 1 sc 0 0 10 10 re f";
        // Computes /Length from the data, which is needed here as the profiles are binary and of
        // different sizes.
        auto stream = [](const std::string &dict, const std::string &data) {
            return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
                   "\nendstream";
        };
        return build_pdf({
            "<</Type/Catalog/Pages 2 0 R/OutputIntents[6 0 R]/Metadata 9 0 R>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]"
            "/Resources<</ColorSpace<</CS0[/ICCBased 8 0 R]>>>>/Contents 4 0 R>>",
            stream("", content),
            stream("/N 4", intent),
            "<</Type/OutputIntent/S/GTS_PDFX/OutputConditionIdentifier(Press)"
            "/DestOutputProfile 5 0 R>>",
            "<</Title(CMYK page)/GTS_PDFXVersion(PDF/X-4)>>",
            stream("/N 4", page_profile),
            stream("/Type/Metadata/Subtype/XML",
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description rdf:about=\"\" xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">"
                   "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"
                   "</rdf:Description></rdf:RDF></x:xmpmeta>"),
        }, "/Info 7 0 R");
    };
    // The document opens in both cases and differs only in the page's profile; the refusal with
    // 2792 comes when the page is opened.
    struct {
        const char *name;
        const std::string *profile;
        int want;                          /* 0: opens */
    } cases[] = {
        {"same.pdf", &intent, -2792},
        {"other.pdf", &other, 0},
    };
    for (auto &c : cases) {
        std::string in = save(c.name, input(*c.profile));
        begin("pdfx=PDF/X-4");
        // The output's intent has to be loaded before the page is opened, since the page's colour
        // spaces are compared with it at that point.
        ASSERT_EQ(raised(p, [&] {
            pdf__load_iccprofile(p, (icc_dir + "default_cmyk.icc").c_str(), 0, "usage=outputintent");
        }), 0) << errmsg(p);
        int h = open(in);
        ASSERT_GE(h, 0) << c.name << ": " << errmsg(p);
        int pg = open_page(h, 1);
        if (c.want == 0)
            EXPECT_GE(pg, 0) << c.name << ": " << errmsg(p);
        else
            EXPECT_EQ(pg, c.want) << c.name << ": " << errmsg(p);
        pdf_cleanup_document(p);
    }
}

/* Real and damaged documents that other readers open: each page either
 * fails when it is opened or is placed, the rest of the document is
 * written, and the output passes qpdf, Ghostscript and mutool with the
 * text of every placed page kept. */
TEST_F(Library, UnusualAndDamagedDocuments)
{
    if (!have_tool("qpdf") || !have_tool("gs") || !have_tool("mutool") || !have_tool("pdftotext"))
        GTEST_SKIP() << "qpdf, gs, mutool or pdftotext missing";
    const std::string tasn = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
    // The base files by short name, each added only when its command succeeded. A missing tool
    // skips the test, but a missing base, the libtasn1 manual included, fails it at the size
    // check.
    std::map<std::string, std::string> bases;
    if (access(tasn.c_str(), R_OK) == 0 &&
        run("qpdf --empty --pages '" + tasn + "' 1-3 -- '" + dir + "/tasn.pdf'").status == 0)
        bases["tasn"] = dir + "/tasn.pdf";
    jovtest::write_file(dir + "/in.ps", jovtest::corpus_ps_program);
    // A command prefix that stops inside a quoted path; the calls below add the file name, the
    // closing quote and the device.
    std::string gs = "gs -dSAFER -dBATCH -dNOPAUSE -sOutputFile='" + dir;
    if (run(gs + "/gs.pdf' -sDEVICE=pdfwrite '" + dir + "/in.ps'").status == 0)
        bases["gs"] = dir + "/gs.pdf";
    if (run(gs + "/pclm.pdf' -sDEVICE=pclm -r100 '" + dir + "/in.ps'").status == 0)
        bases["pclm"] = dir + "/pclm.pdf";
    ASSERT_EQ(bases.size(), 3u);

    struct {
        const char *base;
        const char *kind;          /* of damage_pdf.py; "" for the file itself */
        // Pages listed here must fail at open, and no others may: the set is compared as a whole,
        // so a page that starts to open is reported as well.
        std::set<int> failing;     /* pages that fail when they are opened */
        std::set<int> cut;         /* pages whose text is only partly kept */
    } cases[] = {
        {"pclm", "", {}, {}},
        {"gs", "png", {}, {}},
        {"tasn", "png", {}, {}},
        {"gs", "png+objstm", {}, {}},
        {"pclm", "deep+objstm", {}, {}},
        {"tasn", "kids", {}, {}},
        {"gs", "deep", {}, {}},
        {"tasn", "deep+objstm", {}, {}},
        {"tasn", "cr", {}, {}},
        {"gs", "blanks", {}, {}},
        {"tasn", "gen1", {}, {}},
        {"tasn", "offset", {}, {}},
        {"gs", "offset", {}, {}},
        {"tasn", "lzw", {}, {1}},
        {"tasn", "badflate", {2}, {}},
        {"gs", "badflate", {2}, {}},
        {"tasn", "cutflate", {}, {1}},
        {"gs", "cutflate", {}, {1}},
        {"gs", "badimage", {}, {}},
        {"tasn", "badres", {2}, {}},
    };
    for (auto &c : cases) {
        std::string name = std::string(c.base) + "-" + (*c.kind ? c.kind : "plain");
        SCOPED_TRACE(name);
        std::string in = bases[c.base];
        if (*c.kind) {
            in = dir + "/" + name + ".pdf";
            ASSERT_EQ(run("/usr/bin/python3 " KESTRO_SOURCE_DIR "/tests/jov/damage_pdf.py " +
                          std::string(c.kind) + " '" + bases[c.base] + "' '" + in + "'").status, 0);
        }
        std::string out = dir + "/out.pdf";
        // Removes the output of the case before, so that the checkers can't pass on an old file if
        // this case writes none.
        std::remove(out.c_str());
        begin();
        int h = open(in);
        ASSERT_GE(h, 0) << errmsg(p);
        double n = -1;
        ASSERT_EQ(raised(p, [&] { n = pdf__get_jov_value(p, "/Root/Pages/Count", h, -1, 0); }), 0);
        std::set<int> failing;
        std::vector<int> placed;
        for (int i = 1; i <= (int) n; i++) {
            int pg = open_page(h, i);
            if (pg < 0) {
                // A page that can't be opened is left out and the loop goes on. No output page has
                // been begun for it yet, so nothing has to be undone.
                failing.insert(i);
                continue;
            }
            // Keeps the source page number of each output page. With page 2 of three failing,
            // placed is {1, 3}, and output page 2 is compared with source page 3.
            placed.push_back(i);
            EXPECT_EQ(raised(p, [&] {
                pdf__begin_page_ext(p, info(pg, "pagewidth"), info(pg, "pageheight"), "");
                pdf__fit_jov_page(p, pg, 0, 0, "");
                pdf__end_page_ext(p, "");
                pdf__close_jov_page(p, pg);
            }), 0) << "page " << i << ": " << errmsg(p);
        }
        EXPECT_EQ(failing, c.failing);
        int e = raised(p, [&] { pdf__end_document(p, ""); });
        // The input is closed after the output has ended and before the result is looked at, so
        // the handle is released on the failure path too.
        pdf__close_jov(p, h);
        if (e != 0) {
            ADD_FAILURE() << errmsg(p);
            pdf_cleanup_document(p);
            continue;
        }
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
        EXPECT_TRUE(mutool_ok(out));
        for (size_t k = 0; k < placed.size(); k++) {
            // The expected text comes from the undamaged base, not from the damaged input.
            std::string want = pdftotext_utf8(bases[c.base], placed[k]);
            std::string got = pdftotext_utf8(out, (int) k + 1);
            // For a cut page the text must not be empty, and its first half must equal the start
            // of the original: of 200 bytes kept, the first 100 are compared. The second half is
            // left out, as the text may break off in the middle of a word.
            if (c.cut.count(placed[k]))
                EXPECT_TRUE(!got.empty() && want.compare(0, got.size() / 2, got, 0, got.size() / 2) == 0)
                    << "page " << placed[k] << ": " << got.substr(0, 200);
            else
                EXPECT_EQ(got, want) << "page " << placed[k];
        }
    }
}

/* An output that fails while a page is imported (its content stream is
 * copied into the output, which goes over then) is no fault of the page:
 * the write error raises whatever the error policy, rather than being
 * returned as the page's error with the document left to go on. */
TEST_F(Library, FailedOutputIsNoPageError)
{
    std::string contents;
    // At least 200000 bytes of content, enough for the output to be handed to the write procedure
    // while the page is still being copied and not only at the end of the document.
    for (int i = 0; contents.size() < 200000; i++)
        contents += std::to_string(i % 500) + " 0 m 1 1 l S\n";
    std::string in = save("big.pdf", one_page_pdf({"<</Length " + std::to_string(contents.size()) +
                                                   ">>\nstream\n" + contents + "\nendstream"},
                                                  "/Contents 4 0 R"));
    // Reports 0 bytes written whatever it is given, which is how a write procedure tells the
    // library that writing failed.
    auto refuse = [](PDF *, void *, size_t) -> size_t { return 0; };
    ASSERT_EQ(raised(p, [&] { pdf__begin_document_callback(p, refuse, ""); }), 0) << errmsg(p);
    int doc = open(in);
    ASSERT_GE(doc, 0) << errmsg(p);
    int h = -1;
    // The option list asks for errors to be returned, and the error must still be raised. If it
    // were returned, e would stay 0 and the check below would fail.
    int e = raised(p, [&] { h = pdf__open_jov_page(p, doc, 1, "errorpolicy=return"); });
    EXPECT_TRUE(e == 1055 || e == 1057) << e << " " << errmsg(p) << " handle " << h;
}
