/* Opening documents: tokens, damaged files and their repair, passwords and
 * access levels. */
#include <cstring>

#include "jov_names.h"
#include "jov_page.h"
#include "jov_testkit.h"

using namespace jovtest;

namespace {

// Adds to the fixture a source that reads from a string in memory, so that the tokenizer can be
// tested on fragments that are no complete PDF.
class Open : public JovTest {
protected:
    /* a source over data without opening a document */
    void source_over(const std::string &data)
    {
        // Starts with a new module object each time, so no position, read-ahead or flag of an
        // earlier source carries over.
        jov_delete(j);
        j = jov_new(pdc);
        // The source reads later, while tokens are fetched, so it works on this copy and not on
        // the caller's string.
        held = data;
        jov_src *s = jov_new_source(j, "mem");
        // The read and seek procedures are lambdas without captures, as they must convert to plain
        // function pointers. They reach the fixture through opaque.
        s->opaque = this;
        s->readproc = [](jov_src *src, void *buf, size_t n) {
            Open *o = static_cast<Open *>(src->opaque);
            // At the end of the data this gives 0, which reports the end of the file. pos must not
            // exceed the size, or the unsigned subtraction would wrap round to a huge number.
            size_t k = std::min(n, o->held.size() - o->pos);
            std::memcpy(buf, o->held.data() + o->pos, k);
            o->pos += k;
            return k;
        };
        s->seekproc = [](jov_src *src, pdc_off_t off) {
            static_cast<Open *>(src->opaque)->pos = (size_t) off;
            return 0;
        };
        s->props.filesize = (pdc_off_t) data.size();
        pos = 0;
    }
    /* the tokens of data as "kind:text" (with at: "@offset" each), read
     * ahead in blocks of chunk bytes */
    std::string tokens(const std::string &data, bool at = false, size_t chunk = 0)
    {
        source_over(data);
        // Must come after source_over, which creates a new source, and before the first token is
        // read. 0 keeps the block size the source came with.
        if (chunk > 0)
            j->src->chunk = chunk;
        std::string r;
        // The text is built in r outside the lambda, so tokens read before an error are kept and
        // the error number follows them. An error at the first token gives " E4376", with nothing
        // before the blank.
        int e = raised([&] {
            for (int k; (k = jov_src_ntok(j)) != jov_tok_eof;) {
                if (!r.empty())
                    r += " ";
                r += std::to_string(k) + ":" + jov_src_text(j);
                if (at) {
                    jov_fileloc loc;
                    jov_src_get_loc(j, &loc);
                    r += "@" + std::to_string(loc.offset);
                }
                // A reference shows its object number as text and its generation after a slash:
                // "12 0 R" becomes "13:12/0".
                if (k == jov_tok_ref)
                    r += "/" + std::to_string(jov_src_ival1(j));
                // A real is shown as a double and as a whole number, which is cut and not rounded:
                // -3.7 gives -3.700000/-3.
                if (k == jov_tok_real)
                    r += "=" + std::to_string(jov_src_rval(j)) + "/" + std::to_string(jov_src_off_t_val(j));
            }
        });
        if (e != 0)
            r += " E" + std::to_string(e);
        return r;
    }
    std::string held;
    size_t pos = 0;
};

}  // namespace

TEST_F(Open, Tokens)
{
    // Some expectations need a second look. In "<41 4>" the missing last hex digit counts as 0, so
    // the bytes are 0x41 and 0x40, "A@". The octal escape \053 is a plus sign. "#2 " is no
    // complete escape and stays as it is. In "12 0 Rx" the R does not stand alone, so no reference
    // is formed.
    struct {
        const char *in;
        const char *want;
    } cases[] = {
        {"5.", "0:5."},
        {"-.5 +7 -3.7", "1:-.5=-0.500000/0 0:7 1:-3.7=-3.700000/-3"},
        {"-", "22:-"},
        {"12 0 obj", "0:12 0:0 12:obj"},
        {"12 0 R", "13:12/0"},
        {"12 0 Rx", "22:12 22:x"},
        {"<41 4>", "2:A@"},
        {"<4G>", "22: 22:>"},
        {"(a\\053b)", "2:a+b"},
        {"(a\\\r\nb)", "2:ab"},
        {"(a(b)c) (\\q)", "2:a(b)c 2:q"},
        {"/A#20B /A#2 x", "3:A B 3:A#2 22:x"},
        {"[<<>>] % comment\n true false null", "4: 6: 7: 5: 17:true 10:false 11:null"},
        {"/A#00", " E4376"},
        {"stream x", " E4374"},
        {"> }", "22:> 22:}"},
    };
    for (auto &c : cases)
        EXPECT_EQ(tokens(c.in), c.want) << c.in;
    /* an integer and what follows it read from the bytes at hand give the
     * tokens that reading them piece by piece gives, wherever a block of
     * the read-ahead ends */
    const std::string refs =
        "1 0 R 12 0 Rx 5 0 obj 3 4 7 -0 R 9 0 % c\n R 1 2 R/X [1 2 3 4 R] 2 0R 1 2.0 R "
        "11 1234567890 R 6 +1 R 8 0 R% c\n 4 .5 R 10\r\n0\tR 3 0 R";
    // Two integers do not yet make a reference: in "1 2 3 4 R" the first two must come out as
    // integers before 3 4 R is recognised. Comments and line ends may stand between the parts, and
    // "2 0R" needs no blank before the R, but "1 2.0 R" is not a reference.
    EXPECT_EQ(tokens(refs),
              "13:1/0 22:12 22:x 0:5 0:0 12:obj 0:3 0:4 13:7/0 13:9/0 13:1/2 3:X 4: 0:1 0:2 "
              "13:3/4 5: 13:2/0 0:1 1:2.0=2.000000/2 22:R 13:11/1234567890 13:6/1 13:8/0 0:4 "
              "1:.5=0.500000/0 22:R 13:10/0 13:3/0");
    // With offsets this time, so that a token of the right text but with a wrong position is
    // noticed as well.
    const std::string whole = tokens(refs, true);
    for (size_t chunk = 1; chunk <= 48; chunk++)
        EXPECT_EQ(tokens(refs, true, chunk), whole) << "blocks of " << chunk;
    /* a literal string as long as the data, unless it never closes; read
     * quietly (a rebuild's scan) it is given up after 65535 steps */
    const std::string long_text(70000, 'a');
    EXPECT_EQ(tokens("(" + long_text + ")"), "2:" + long_text);
    EXPECT_EQ(tokens("(a(b)" + long_text), " E4314");
    EXPECT_EQ(tokens("(a\\"), " E4314");
    source_over("(" + long_text + ")");
    j->src->quiet = true;
    // In quiet mode the failure comes back as an error token and nothing is raised, hence the 0
    // expected from raised. The 70000 characters are chosen to lie above the limit of 65535.
    ASSERT_EQ(raised([&] { EXPECT_EQ(jov_src_ntok(j), jov_tok_error); }), 0);
    /* two spaces and CR LF after stream: the data start after the LF */
    source_over("stream  \r\nDATA");
    ASSERT_EQ(raised([&] { EXPECT_EQ(jov_src_ntok(j), jov_tok_stream); }), 0);
    // Six letters, two spaces, CR and LF make 10 bytes, so D is at offset 10.
    EXPECT_EQ(jov_src_tell_raw(j), 10);
}

/* Security handlers other than the standard one are recognised and not
 * supported: 4388 is set, not raised, and the document's structure stays
 * readable. */
TEST_F(Open, UnsupportedSecurityHandlers)
{
    struct {
        const char *dict;
        int algorithm;
        bool recognised;
    } cases[] = {
        {"/Filter/Adobe.PubSec/SubFilter/adbe.pkcs7.s5/V 4/Length 128"
         "/CF<</DefaultCryptFilter<</CFM/AESV2/Recipients[<3082>]>>>>", 6, true},
        {"/Filter/Adobe.PubSec/V 2/Length 128/Recipients[<3082>]", 5, true},
        {"/Filter/Adobe.PubSec/V 5/Length 256", 10, true},
        {"/Filter/Adobe.PubSec/V 1/Recipients[<3082>]", -1, false},
        {"/Filter/Adobe.PPKLite/V 4", 6, true},
        {"/Filter/Adobe.APS/V 2", 7, true},
        {"/Filter/EBX_HANDLER/V 2", 8, true},
        {"/Filter/Other/V 2/R 3", -1, false},
    };
    for (auto &c : cases) {
        // Object 4 is the encryption dictionary under test; the trailer refers to it.
        std::string d = build_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                   "<</Type/Page/Parent 2 0 R>>", std::string("<<") + c.dict + ">>"},
                                  "/Encrypt 4 0 R/ID[<00112233><00112233>]");
        ASSERT_EQ(open_data(d, nullptr, JOV_REPAIR_NONE), 0) << c.dict << ": " << pdc_get_errmsg(pdc);
        EXPECT_EQ(pdc_get_errnum(pdc), 4388) << c.dict;
        EXPECT_EQ(jov_src_get_props(j)->algorithm, c.algorithm) << c.dict;
        EXPECT_EQ(jov_src_get_props(j)->unsupported != 0, c.recognised) << c.dict;
        // Four objects and entry 0 of the cross-reference table.
        EXPECT_EQ(jov_src_objcount(j), 5) << c.dict;
    }
}

TEST_F(Open, NameTable)
{
    // The lookup distinguishes case and counts a trailing blank: "RGB " and "RGB" are two names
    // with numbers of their own.
    EXPECT_EQ(jov_str2nameid("XRef"), 338);
    EXPECT_EQ(jov_str2nameid("xref"), -1);
    EXPECT_EQ(jov_str2nameid(""), -1);
    EXPECT_EQ(jov_str2nameid("RGB "), 255);
    EXPECT_EQ(jov_str2nameid("RGB"), 254);
    // A name's number is its index in the table, and each name must lead back to its own index, so
    // a name entered twice would fail here.
    for (int i = 0; i < pdf_names_count; i++)
        EXPECT_EQ(jov_str2nameid(pdf_names[i]), i) << pdf_names[i];
}

TEST_F(Open, ErrorWithoutSourceNamesNoFile)
{
    EXPECT_EQ(raised([&] { jov_error(j, 4362, nullptr, nullptr); }), 4362);
    // The backslashes prevent a trigraph: two question marks followed by a single quote could
    // otherwise be read as one character.
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Unexpected end of file '?\?\?' at offset 0");
}

/* Damaged files: a numbered error or a repaired document, by repair mode. */
TEST_F(Open, DamagedFiles)
{
    std::string good = one_page_pdf({"(hello)"});
    size_t sx = good.rfind("startxref");
    size_t xr = good.find("xref\n0 5");
    // The five characters of "xref" and its newline are kept. The new section then promises five
    // entries, holds one, and is followed directly by the trailer.
    std::string cut_table = good.substr(0, xr + 5) + "0 5\n0000000000 65535 f\r\n" + good.substr(good.find("trailer"));
    std::string bad_offset = good;
    // "startxref" and its newline take 10 characters, after which the offset begins. It is
    // replaced by as many nines, so the length of the file stays the same.
    bad_offset.replace(sx + 10, std::to_string(xr).size(), std::string(std::to_string(xr).size(), '9'));
    std::string loop = good;
    // /Prev points to the very table this trailer belongs to. The insertion lies behind the table,
    // so the offset xr remains right.
    loop.replace(loop.find("/Root 1 0 R"), 11, "/Root 1 0 R/Prev " + std::to_string(xr));
    std::string no_startxref = good.substr(0, sx);
    std::string no_pages = build_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"});
    struct {
        const char *name;
        std::string data;
        int repair;
        int want;
    } cases[] = {
        {"good", good, JOV_REPAIR_NONE, 0},
        {"junk in front", "garbage\n" + good, JOV_REPAIR_NONE, 0},
        {"empty", "", JOV_REPAIR_AUTO, 4200},
        {"not a pdf", "hello world, no header here", JOV_REPAIR_AUTO, 1054},
        {"no startxref", no_startxref, JOV_REPAIR_NONE, 4206},
        {"no startxref, auto", no_startxref, JOV_REPAIR_AUTO, 0},
        {"cut table", cut_table, JOV_REPAIR_NONE, 4338},
        {"cut table, auto", cut_table, JOV_REPAIR_AUTO, 0},
        {"bad offset, auto", bad_offset, JOV_REPAIR_AUTO, 0},
        {"bad offset, force", bad_offset, JOV_REPAIR_FORCE, 0},
        {"prev loop", loop, JOV_REPAIR_NONE, 4218},
        {"no trailer", good.substr(0, good.find("trailer")), JOV_REPAIR_FORCE, 4210},
        {"no pages", no_pages, JOV_REPAIR_NONE, 4368},
    };
    for (auto &c : cases) {
        EXPECT_EQ(open_data(c.data, nullptr, c.repair), c.want) << c.name << ": " << pdc_get_errmsg(pdc);
        // Opening alone does not prove a repair. Reading object 4 shows that the table, rebuilt or
        // not, leads to the right place.
        if (c.want == 0) {
            EXPECT_EQ(jov_src_get_props(j)->pagecount, 1) << c.name;
            std::string s;
            ASSERT_EQ(raised([&] {
                // A failed ASSERT leaves the lambda and not the test; s then stays empty and the
                // comparison below fails too.
                ASSERT_TRUE(jov_src_goto_obj(j, 4));
                s = jov_src_text(j);
            }), 0) << c.name;
            EXPECT_EQ(s, "hello") << c.name;
        }
    }
    EXPECT_EQ(open_data(good.substr(0, good.find("trailer")), nullptr, JOV_REPAIR_AUTO), 4210);
    EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("During Xref rebuild: "), std::string::npos);
}

/* A rebuild keeps the later copy of an object and the higher generation. */
TEST_F(Open, RebuildDuplicates)
{
    // There is no cross-reference table, so the objects are found by a scan. For object 5 the
    // later copy wins; for object 6 generation 1 wins although generation 0 comes after it.
    std::string d = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                    "3 0 obj<</Type/Page/Parent 2 0 R>>endobj\n"
                    "5 0 obj(first)endobj\n5 0 obj(second)endobj\n"
                    "6 1 obj(gen1)endobj\n6 0 obj(gen0)endobj\n"
                    "trailer<</Root 1 0 R>>\n%%EOF\n";
    ASSERT_EQ(open_data(d, nullptr, JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    std::string a, b;
    ASSERT_EQ(raised([&] {
        jov_src_goto_obj(j, 5);
        a = jov_src_text(j);
        jov_src_goto_obj(j, 6);
        b = jov_src_text(j);
    }), 0);
    EXPECT_EQ(a, "second");
    EXPECT_EQ(b, "gen1");
}

/* Page tree: inheritance, boxes, rotation, cycles. */
TEST_F(Open, PageTree)
{
    std::string d = build_pdf({"<</Type/Catalog/Pages 2 0 R>>",
                               "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 3/MediaBox[10 20 210 320]/Rotate 450>>",
                               "<</Type/Page/Parent 2 0 R/CropBox[0 0 2 2]>>",
                               "<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 2/Rotate -90>>",
                               "<</Type/Page/Parent 4 0 R/CropBox null/MediaBox[0 0 612 792]/Rotate 45>>"});
    ASSERT_EQ(open_data(d), 0) << pdc_get_errmsg(pdc);
    jov_pg *p1 = nullptr, *p3 = nullptr;
    ASSERT_EQ(raised([&] {
        p1 = jov_get_page(j, 1);
        // The root claims three pages, so 4 lies beyond even that count, and the result is a null
        // pointer and not an error.
        p3 = jov_get_page(j, 4);
    }), 0) << pdc_get_errmsg(pdc);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p3, nullptr);
    // The inherited 450 is reduced by a full turn to 90.
    EXPECT_EQ(jov_pg_get_Rotate(p1), 90);
    // MediaBox and Rotate come from the parent node.
    EXPECT_EQ(p1->inherited_count, 2);
    double box[4];
    // The page's crop box [0 0 2 2] lies outside its media box, which begins at x = 10. The result
    // is not empty: it starts at the media box's edge and is 3 wide, from 10 to 13.
    EXPECT_EQ(jov_pg_getbox(j, box, p1, jov_box_crop), 1);
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[2], 13);
    pdc_matrix m;
    // Turned by 90 degrees, the 200 by 300 media box becomes 300 wide and 200 high. Its lower left
    // corner (10, 20) moves to (0, 200) and its upper right corner (210, 320) to (300, 0).
    jov_pg_matrix(j, &m, p1, jov_box_media, nullptr, 0);
    EXPECT_DOUBLE_EQ(m.a * 10 + m.c * 20 + m.e, 0);
    EXPECT_DOUBLE_EQ(m.b * 10 + m.d * 20 + m.f, 200);
    EXPECT_DOUBLE_EQ(m.a * 210 + m.c * 320 + m.e, 300);
    EXPECT_DOUBLE_EQ(m.b * 210 + m.d * 320 + m.f, 0);
    jov_pg *p2 = nullptr;
    ASSERT_EQ(raised([&] { p2 = jov_get_page(j, 2); }), 0);
    ASSERT_NE(p2, nullptr);
    // The page's own Rotate of 45 is no multiple of 90 and counts as 0; the parent's -90 does not
    // take its place.
    EXPECT_EQ(jov_pg_get_Rotate(p2), 0);

    /* a page tree that contains itself: the kid that leads back holds no
     * pages */
    std::string cyc = build_pdf({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R]/Count 2>>",
                                 "<</Type/Pages/Kids[2 0 R]/Count 2>>"});
    ASSERT_EQ(open_data(cyc), 0);
    // Starts with a pointer that is not null, so the null checked below must come from
    // jov_get_page. The page belongs to the document opened before and must not be used through
    // this pointer.
    jov_pg *none = p1;
    EXPECT_EQ(raised([&] { none = jov_get_page(j, 1); }), 0);
    EXPECT_EQ(none, nullptr);
    // The count claimed in the file is 2; what counts is the pages that can really be reached.
    EXPECT_EQ(jov_page_count(j), 0);
    EXPECT_EQ(JOV_open_page(j, 1, false), -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 4100);
    ASSERT_EQ(open_data(d), 0);
    EXPECT_EQ(JOV_open_page(j, 0, false), -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 4100);
}

/* Passwords: master and user access, a wrong password, documents that
 * claim impossible sizes. */
TEST_F(Open, Passwords)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP();
    // The string in the catalog is encrypted along with the rest, so reading it back shows that
    // the key was derived correctly.
    std::string plain = save("plain.pdf", build_pdf({"<</Type/Catalog/Pages 2 0 R/Secret(secret text)>>",
                                                     "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                                     "<</Type/Page/Parent 2 0 R>>"}));
    // alg is the algorithm number the import reports. Both 256 bit variants, with and without
    // --force-R5, are reported as 9.
    struct {
        const char *args;
        int alg;
    } cases[] = {
        {"--allow-weak-crypto --encrypt user master 40 --", 1},
        {"--allow-weak-crypto --encrypt user master 128 --use-aes=n --", 2},
        {"--allow-weak-crypto --encrypt user master 128 --use-aes=y --", 4},
        {"--encrypt user master 256 --force-R5 --", 9},
        {"--encrypt user master 256 --", 9},
    };
    for (auto &c : cases) {
        std::string enc = path("enc.pdf");
        ASSERT_EQ(run(std::string("qpdf ") + c.args + " '" + plain + "' '" + enc + "'").status, 0);
        ASSERT_EQ(open_file(enc, "master"), 0) << c.args << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_get_props(j)->access, JOV_ACCESS_MASTER) << c.args;
        EXPECT_EQ(jov_src_get_props(j)->algorithm, c.alg) << c.args;
        std::string s;
        ASSERT_EQ(raised([&] {
            ASSERT_TRUE(jov_src_goto_path(j, "/Root/Secret"));
            s = jov_src_text(j);
        }), 0);
        EXPECT_EQ(s, "secret text") << c.args;
        ASSERT_EQ(open_file(enc, "user"), 0);
        EXPECT_EQ(jov_src_get_props(j)->access, JOV_ACCESS_USER) << c.args;
        // A wrong password does not make the opening fail. It shows in the access level, which
        // callers therefore have to test.
        ASSERT_EQ(open_file(enc, "wrong"), 0);
        EXPECT_EQ(jov_src_get_props(j)->access, JOV_ACCESS_NONE) << c.args;
        EXPECT_FALSE(jov_src_get_props(j)->empty_user);
    }
    /* /Size far beyond what the file can hold: the table holds what the
     * sections list */
    std::string big = one_page_pdf({});
    // The table lies before the trailer, so the longer number does not move it and startxref still
    // points to it.
    big.replace(big.find("/Size 4"), 7, "/Size 400000000");
    EXPECT_EQ(open_data(big, nullptr, JOV_REPAIR_NONE), 0) << pdc_get_errmsg(pdc);
    // Objects 1 to 3 and entry 0, in spite of the 400000000 claimed.
    EXPECT_EQ(jov_src_objcount(j), 4);
}
