/* Cross-reference data as other programs write them: chains that mix
 * tables and streams, hybrid sections, a /Size that disagrees with the
 * sections, high object numbers, wide fields, rebuilds that meet object
 * streams and cut streams, generations above 0, and what the trailer and
 * the streams give that can't be used as it stands: a direct /Encrypt, a
 * /Length of no number.  The files come from make_xref.py. */
#include <cstring>

#include "jov_testkit.h"
#include "kestro.h"
#include "place_testkit.h"

namespace {

const std::string blue = "0 0 1 rg 20 20 100 50 re f";
const std::string both = blue + " 1 0 0 rg 50 40 60 30 re f";

class ImportXref : public jovtest::JovTest {
protected:
    /* the file make_xref.py makes under name */
    std::string fixture(const std::string &name)
    {
        std::string f = path(name + ".pdf");
        RunResult r = run("/usr/bin/python3 " KESTRO_SOURCE_DIR "/tests/jov/make_xref.py " + name +
                          " '" + f + "'");
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
        return f;
    }
    int open_fixture(const std::string &name, int repair, const char *password = nullptr)
    {
        return open_file(fixture(name), password, repair);
    }
    int type_of(int n) { return jov_xref_get_type(j, n, -1); }
    /* the value at path is there (not null, no error) */
    bool has(const char *p)
    {
        int found = 0;
        EXPECT_EQ(raised([&] { found = jov_src_goto_path(j, p); }), 0) << p << ": "
                                                                      << pdc_get_errmsg(pdc);
        return found != 0;
    }
    /* the text of the string or name at path */
    std::string text_at(const char *p)
    {
        std::string t;
        EXPECT_EQ(raised([&] {
            EXPECT_TRUE(jov_src_goto_path(j, p));
            t = jov_src_text(j);
        }), 0) << p << ": " << pdc_get_errmsg(pdc);
        return t;
    }
    /* the decoded data of the contents of page 1 */
    std::string contents()
    {
        int n = 0;
        EXPECT_EQ(raised([&] {
            if (jov_src_goto_path(j, "/Root/Pages/Kids[0]") &&
                jov_src_search_dict_raw(j, "Contents") && jov_src_ctok(j) == jov_tok_ref)
                n = (int) jov_src_off_t_val(j);
        }), 0) << pdc_get_errmsg(pdc);
        std::string d;
        if (n > 0) {
            EXPECT_TRUE(stream_of(n, &d)) << n;
        }
        return d;
    }
};

/* Every page of each file is placed, the output is clean and renders like
 * the reference (the file itself when none is named) in poppler and MuPDF.
 * A reference stands in for a damaged file that the renderers repair
 * otherwise or not at all: of two copies of an object the later one in
 * the file is used. */
TEST_F(ImportXref, PlacedLikeSource)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm") || !have_tool("mutool"))
        GTEST_SKIP() << "qpdf, pdftoppm and mutool are needed";
    struct {
        const char *name;
        const char *options;
        const char *reference;
    } cases[] = {
        /* mixed chains, both ways, and a hybrid section in a chain */
        {"stream_over_classic", "", nullptr},
        {"stream_over_classic", "repair=none", nullptr},
        {"stream_over_classic_os", "repair=none", nullptr},
        {"classic_over_stream", "", nullptr},
        {"classic_over_stream", "repair=none", nullptr},
        {"hybrid_chain", "", nullptr},
        {"hybrid_chain", "repair=none", nullptr},
        /* rebuilt: objects in object streams found, the later copy used */
        {"stream_over_classic_broken", "", nullptr},
        {"stream_over_classic_os_broken", "", "plain_both"},
        {"classic_over_stream_broken", "", "plain_both"},
        {"classic_over_stream_broken", "repair=force", "plain_both"},
        {"hybrid_chain_broken", "", "plain_both"},
        {"new_root_broken", "", "plain_both"},
        {"objstm_no_startxref", "", "plain_blue"},
        /* /Size below or far above what the sections hold */
        {"size_small", "", nullptr},
        {"size_small", "repair=none", nullptr},
        {"size_small_xs", "", nullptr},
        {"size_small_xs", "repair=none", nullptr},
        {"size_large", "", nullptr},
        {"size_large", "repair=none", nullptr},
        {"size_large_xs", "", nullptr},
        {"size_large_xs", "repair=none", nullptr},
        {"absurd_subsection", "repair=none", nullptr},
        {"absurd_index", "repair=none", "plain_blue"},
        /* rebuilds of cut streams */
        {"cut_end", "", nullptr},
        {"cut_end", "repair=force", nullptr},
        {"cut_end_flate", "", nullptr},
        {"cut_mid", "", "plain_two"},
        {"length_guides", "", nullptr},
        /* generations above 0 */
        {"gen_reuse", "", nullptr},
        {"gen_reuse", "repair=none", nullptr},
        {"gen_stale", "", nullptr},
        {"gen_stale", "repair=none", nullptr},
        {"gen_entry0", "", nullptr},
        {"gen_cos1", "", nullptr},
        /* high object numbers in small files, also rebuilt */
        {"high_classic", "", nullptr},
        {"high_classic", "repair=force", nullptr},
        {"high_classic_broken", "", "high_classic"},
        {"high_far", "repair=none", nullptr},
        {"high_far_broken", "", "high_far"},
        {"high_far_xs", "", nullptr},
        {"high_index", "repair=none", nullptr},
        {"high_index_broken", "repair=force", "high_index"},
        /* cross-reference fields wider than 5 bytes (poppler reads no
         * field wider than 8) */
        {"wide_w8", "", nullptr},
        {"wide_w6", "repair=none", nullptr},
        {"wide_w12", "", "plain_blue"},
        /* a literal string beyond 65535 bytes, also rebuilt */
        {"long_string", "", nullptr},
        {"long_string", "repair=force", nullptr},
        /* a /Length of no number, measured (MuPDF draws nothing of the
         * page whose /Length names no object) */
        {"length_self", "", nullptr},
        {"length_null", "repair=force", nullptr},
        {"length_missing", "", "plain_blue"},
        {"length_missing", "repair=force", "plain_blue"},
    };
    for (auto &c : cases) {
        std::string in = fixture(c.name);
        std::string out = path(std::string("out-") + c.name + ".pdf");
        if (c.reference == nullptr) {
            EXPECT_TRUE(placed_like_source(in, out, c.options)) << c.name << " " << c.options;
            continue;
        }
        std::string ref = fixture(c.reference);
        PlaceResult r = place_every_page(in, out, c.options);
        EXPECT_TRUE(r.open_error == 0 && r.failed.empty() && r.pages > 0 &&
                    (int) r.placed.size() == r.pages)
            << c.name << " " << c.options << ": " << r.message;
        EXPECT_TRUE(qpdf_ok(out)) << c.name;
        for (size_t k = 0; k < r.placed.size(); k++)
            for (Renderer who : {Renderer::poppler, Renderer::mupdf})
                EXPECT_TRUE(renders_alike(ref, r.placed[k], out, (int) k + 1, 36, who))
                    << c.name << " " << c.options;
    }
}

/* The table holds what the sections define, whatever /Size declares, and
 * entries far beyond what the file holds take no room. */
TEST_F(ImportXref, TableSizedBySections)
{
    struct {
        const char *name;
        int objcount;
        const std::string &contents;
    } cases[] = {
        {"size_small", 8, both},        /* /Size 5, catalog 7 */
        {"size_small_xs", 9, both},     /* and the stream itself 8 */
        {"size_large", 5, blue},        /* /Size 156342 */
        {"size_large_xs", 6, blue},
        {"absurd_subsection", 5, blue}, /* two entries from 10^9 */
        {"absurd_index", 6, blue},
    };
    for (auto &c : cases)
        for (int repair : {JOV_REPAIR_AUTO, JOV_REPAIR_NONE}) {
            ASSERT_EQ(open_fixture(c.name, repair), 0) << c.name << ": " << pdc_get_errmsg(pdc);
            EXPECT_NE(jov_src_get_props(j)->startxref, 0) << c.name << " was rebuilt";
            EXPECT_EQ(jov_src_objcount(j), c.objcount) << c.name;
            EXPECT_LT(j->xref->entries.table.capacity() + j->xref->entries.beyond.size(), 64u)
                << c.name;
            EXPECT_EQ(jov_src_get_props(j)->pagecount, 1) << c.name;
            EXPECT_EQ(contents(), c.contents) << c.name;
        }

    /* entries of no bytes without end: bounded by the file, refused */
    for (int repair : {JOV_REPAIR_AUTO, JOV_REPAIR_NONE})
        EXPECT_EQ(open_fixture("zero_width", repair), 4302) << repair;

    /* a first subsection numbered from 1 while it holds entry 0, and a
     * /Size one too small */
    std::string good = jovtest::one_page_pdf({"(hello)"});
    std::string from1 = good, small = good;
    from1.replace(from1.find("xref\n0 5"), 8, "xref\n1 5");
    small.replace(small.find("/Size 5"), 7, "/Size 4");
    for (const std::string &d : {from1, small}) {
        ASSERT_EQ(open_data(d, nullptr, JOV_REPAIR_NONE), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_objcount(j), 5);
        EXPECT_TRUE(has("/Root/Pages/Kids[0]/MediaBox"));
        std::string s;
        ASSERT_EQ(raised([&] {
            ASSERT_TRUE(jov_src_goto_obj(j, 4));
            s = jov_src_text(j);
        }), 0);
        EXPECT_EQ(s, "hello");
    }
}

/* Objects numbered far beyond what the file's size suggests are found,
 * read and rebuilt, and take room by the entries present, not by their
 * numbers. */
TEST_F(ImportXref, HighObjectNumbers)
{
    struct {
        const char *name;
        int repair;
        int objcount;
        int catalog;
    } cases[] = {
        {"high_classic", JOV_REPAIR_NONE, 9008, 9000},      /* 9000-9007 */
        {"high_classic", JOV_REPAIR_FORCE, 9008, 9000},
        {"high_classic_broken", JOV_REPAIR_AUTO, 9008, 9000},
        {"high_far", JOV_REPAIR_NONE, 156341, 156337},      /* 156337-156340 */
        {"high_far_broken", JOV_REPAIR_AUTO, 156341, 156337},
        {"high_far_xs", JOV_REPAIR_NONE, 156342, 156337},   /* and the stream */
        {"high_index", JOV_REPAIR_NONE, 342, 336},          /* in an object stream */
        {"high_index_broken", JOV_REPAIR_AUTO, 342, 336},
    };
    for (auto &c : cases) {
        ASSERT_EQ(open_fixture(c.name, c.repair), 0) << c.name << ": " << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_objcount(j), c.objcount) << c.name;
        EXPECT_EQ(jov_src_get_props(j)->root_id, c.catalog) << c.name;
        EXPECT_EQ(jov_src_get_props(j)->pagecount, 1) << c.name;
        EXPECT_EQ(contents(), blue) << c.name;
        EXPECT_LT(j->xref->entries.table.capacity() + j->xref->entries.beyond.size(), 600u)
            << c.name;
    }
    ASSERT_EQ(open_fixture("high_index", JOV_REPAIR_NONE), 0);
    EXPECT_EQ(type_of(336), jov_xref_cos);
    EXPECT_EQ(type_of(337), jov_xref_cos);
    EXPECT_EQ(type_of(335), jov_xref_unset);
    ASSERT_EQ(open_fixture("high_classic", JOV_REPAIR_NONE), 0);
    EXPECT_TRUE(has("/Info/Producer"));
    EXPECT_FALSE(has("/Root/Pages/Kids[1]"));
}

/* Cross-reference stream fields of up to eight bytes, and wider ones
 * whose leading bytes are zero; a value beyond 64 bits is refused. */
TEST_F(ImportXref, WideStreamFields)
{
    for (const char *name : {"wide_w8", "wide_w6", "wide_w12"}) {
        ASSERT_EQ(open_fixture(name, JOV_REPAIR_NONE), 0) << name << ": " << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_objcount(j), 6) << name;
        EXPECT_EQ(type_of(5), jov_xref_infile) << name;   /* the stream itself */
        EXPECT_EQ(contents(), blue) << name;
    }
    for (int repair : {JOV_REPAIR_NONE, JOV_REPAIR_AUTO, JOV_REPAIR_FORCE}) {
        EXPECT_EQ(open_fixture("wide_overflow", repair), 4316) << repair;
        EXPECT_NE(std::strstr(pdc_get_errmsg(pdc), "/W value 9"), nullptr) << pdc_get_errmsg(pdc);
    }
}

/* A literal string longer than 65535 bytes reads whole, by the query too;
 * one that never closes is still 4314. */
TEST_F(ImportXref, LongLiteralStrings)
{
    std::string in = fixture("long_string"), d = slurp(in);
    const size_t at = d.find("/Long(") + 6, end = d.find(")/Pages");
    ASSERT_NE(end, std::string::npos);
    const std::string text = d.substr(at, end - at);
    ASSERT_EQ(text.size(), 65540u);
    for (int repair : {JOV_REPAIR_NONE, JOV_REPAIR_FORCE}) {
        ASSERT_EQ(open_file(in, nullptr, repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(text_at("/Root/Long"), text);
    }

    PDF *p = PDF_new();
    ASSERT_NE(p, nullptr);
    std::string query;
    PDF_TRY(p) {
        PDF_begin_document(p, path("query.pdf").c_str(), 0, "");
        int doc = PDF_open_jov_document(p, in.c_str(), 0, "");
        query = PDF_qorm_get_string(p, doc, "/Root/Long");
        PDF_close_jov_document(p, doc);
        PDF_begin_page_ext(p, 10, 10, "");
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        ADD_FAILURE() << PDF_get_errmsg(p);
    }
    PDF_delete(p);
    EXPECT_EQ(query, text);

    std::string bad = fixture("long_unbalanced");
    for (int repair : {JOV_REPAIR_NONE, JOV_REPAIR_AUTO, JOV_REPAIR_FORCE})
        EXPECT_EQ(open_file(bad, nullptr, repair), 4314) << repair;
    EXPECT_EQ(place_every_page(bad, path("out-bad.pdf")).open_error, 4314);
}

/* An /Encrypt dictionary written into the trailer: the same master
 * password rule as for an indirect one. */
TEST_F(ImportXref, DirectEncryptionDictionary)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm") || !have_tool("mutool"))
        GTEST_SKIP() << "qpdf, pdftoppm and mutool are needed";
    std::string in = fixture("encrypt_direct");
    ASSERT_NE(slurp(in).find("/Encrypt <<"), std::string::npos);
    struct {
        const char *password;
        int access;
    } cases[] = {
        {"master", JOV_ACCESS_MASTER}, {"user", JOV_ACCESS_USER}, {"", JOV_ACCESS_NONE}};
    for (auto &c : cases) {
        ASSERT_EQ(open_file(in, c.password), 0) << c.password << ": " << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_get_props(j)->access, c.access) << c.password;
        EXPECT_EQ(jov_src_get_props(j)->algorithm, 9) << c.password;
        if (c.access == JOV_ACCESS_NONE)
            continue;
        EXPECT_EQ(text_at("/Root/Secret"), "secret text") << c.password;
        EXPECT_EQ(contents(), blue) << c.password;
    }

    std::string plain = path("decrypted.pdf"), out = path("out-encrypt.pdf");
    ASSERT_EQ(run("qpdf --password=master --decrypt '" + in + "' '" + plain + "'").status, 0);
    PlaceResult r = place_every_page(in, out, "password=master");
    EXPECT_EQ(r.placed, std::vector<int>({1})) << r.message;
    EXPECT_TRUE(qpdf_ok(out));
    for (Renderer who : {Renderer::poppler, Renderer::mupdf})
        EXPECT_TRUE(renders_alike(plain, 1, out, 1, 36, who));
    EXPECT_EQ(place_every_page(in, path("out-user.pdf"), "password=user").open_error, 3204);
    EXPECT_EQ(place_every_page(in, path("out-none.pdf")).open_error, 3204);
}

/* The public-key handler is named as an unsupported one, under every
 * repair mode, not taken for a damaged standard one. */
TEST_F(ImportXref, PublicKeyHandler)
{
    std::string in = fixture("pubsec_v4");
    for (const char *repair : {"", "repair=none", "repair=force"}) {
        PlaceResult r = place_every_page(in, path("out-pubsec.pdf"), repair);
        EXPECT_EQ(r.open_error, 4388) << repair << ": " << r.message;
        EXPECT_NE(r.message.find("unsupported algorithm (/V 4, /R 0)"), std::string::npos)
            << r.message;
    }
}

/* A stream /Length that names the stream itself, is null or names no
 * object: under repair the data are measured up to "endstream"; without,
 * the page is refused (4360). */
TEST_F(ImportXref, UnusableLengthUnderRepair)
{
    for (const char *name : {"length_self", "length_null", "length_missing"}) {
        for (int repair : {JOV_REPAIR_AUTO, JOV_REPAIR_FORCE}) {
            ASSERT_EQ(open_fixture(name, repair), 0) << name << ": " << pdc_get_errmsg(pdc);
            EXPECT_EQ(contents(), blue + "\n") << name << " " << repair;
        }
        ASSERT_EQ(open_fixture(name, JOV_REPAIR_NONE), 0) << name;
        EXPECT_EQ(raised([&] {
            ASSERT_TRUE(jov_src_goto_obj(j, 4));
            jov_istr_close(jov_istr_open(j, 0));
        }), 4360) << name;
        PlaceResult r = place_every_page(fixture(name), path("out-none.pdf"), "repair=none");
        EXPECT_EQ(r.failed, (std::map<int, int>{{1, 4360}})) << name;
    }
}

/* Sections of both kinds in one chain: each read by its own kind, the
 * newest entry of an object wins, a hybrid table's free entry yields to
 * its stream, a loop through both kinds is still found. */
TEST_F(ImportXref, MixedChains)
{
    for (int repair : {JOV_REPAIR_AUTO, JOV_REPAIR_NONE}) {
        ASSERT_EQ(open_fixture("stream_over_classic", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_TRUE(jov_src_get_props(j)->xrefstream);
        EXPECT_EQ(type_of(4), jov_xref_infile);   /* only in the table */
        EXPECT_EQ(contents(), both);

        ASSERT_EQ(open_fixture("stream_over_classic_os", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(type_of(3), jov_xref_cos);
        EXPECT_EQ(contents(), both);

        ASSERT_EQ(open_fixture("classic_over_stream", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_FALSE(jov_src_get_props(j)->xrefstream);
        EXPECT_EQ(type_of(1), jov_xref_cos);
        EXPECT_EQ(type_of(3), jov_xref_infile);   /* the update's copy */
        EXPECT_EQ(contents(), both);

        ASSERT_EQ(open_fixture("hybrid_chain", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(type_of(3), jov_xref_cos);      /* free in the hybrid table */
        EXPECT_TRUE(has("/Root/PageMode"));        /* the newest catalog */
        EXPECT_EQ(contents(), both);

        EXPECT_EQ(open_fixture("prev_loop", repair), 4218) << pdc_get_errmsg(pdc);
    }
}

/* A rebuild enters the objects of the object streams it meets; of two
 * copies of an object the later in the file is used. */
TEST_F(ImportXref, RebuildFindsObjectStreams)
{
    ASSERT_EQ(open_fixture("classic_over_stream_broken", JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(jov_src_get_props(j)->startxref, 0);
    EXPECT_EQ(type_of(1), jov_xref_cos);
    EXPECT_EQ(type_of(2), jov_xref_cos);
    EXPECT_EQ(type_of(3), jov_xref_infile);   /* after the object stream */
    EXPECT_EQ(contents(), both);

    ASSERT_EQ(open_fixture("stream_over_classic_os_broken", JOV_REPAIR_AUTO), 0)
        << pdc_get_errmsg(pdc);
    EXPECT_EQ(jov_src_get_props(j)->startxref, 0);
    EXPECT_EQ(type_of(3), jov_xref_cos);      /* after the copy in the file */
    EXPECT_EQ(contents(), both);

    /* the newest trailer is a cross-reference stream's dictionary */
    ASSERT_EQ(open_fixture("new_root_broken", JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(jov_src_get_props(j)->startxref, 0);
    EXPECT_TRUE(has("/Root/PageMode"));
    EXPECT_EQ(contents(), both);

    /* only cross-reference streams: the last one's dictionary is the trailer */
    ASSERT_EQ(open_fixture("objstm_no_startxref", JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(type_of(1), jov_xref_cos);
    EXPECT_EQ(jov_src_get_props(j)->pagecount, 1);
    EXPECT_EQ(contents(), blue);
    EXPECT_EQ(open_fixture("objstm_no_startxref", JOV_REPAIR_NONE), 4206);

    /* an encrypted one: its object streams are read once the key is
     * known, and only with the master password */
    if (!have_tool("qpdf"))
        GTEST_SKIP() << "qpdf is needed";
    std::string plain = fixture("classic_over_stream"), enc = path("enc.pdf");
    ASSERT_EQ(run("qpdf --object-streams=generate --encrypt user master 256 -- '" + plain +
                  "' '" + enc + "'").status, 0);
    std::string d = slurp(enc);
    size_t sx = d.rfind("startxref");
    ASSERT_NE(sx, std::string::npos);
    std::string broken = save("enc-broken.pdf", d.substr(0, sx) + "startxref\n20\n%%EOF\n");
    ASSERT_EQ(open_file(broken, "master", JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(jov_src_get_props(j)->startxref, 0);
    EXPECT_EQ(jov_src_get_props(j)->access, JOV_ACCESS_MASTER);
    EXPECT_EQ(contents(), both);
    std::string out = path("out-enc.pdf");
    PlaceResult r = place_every_page(broken, out, "password=master");
    EXPECT_EQ(r.placed.size(), 1u) << r.message;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(renders_alike(plain, 1, out, 1));
    EXPECT_EQ(place_every_page(broken, path("out-enc2.pdf")).open_error, 3204);
}

/* A stream cut off by the end of the file or missing its endstream ends
 * there or at the next object; its data decode as far as they go. */
TEST_F(ImportXref, RebuildEndsCutStreams)
{
    for (int repair : {JOV_REPAIR_AUTO, JOV_REPAIR_FORCE}) {
        ASSERT_EQ(open_fixture("cut_end", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_get_props(j)->pagecount, 2);
        std::string d;
        EXPECT_TRUE(stream_of(4, &d));
        EXPECT_EQ(d, both);
        EXPECT_TRUE(stream_of(6, &d));
        EXPECT_EQ(d, "0 1 0 rg 10 10 50 50 re f 0 0 1 rg 120 10 50 50 ");

        ASSERT_EQ(open_fixture("cut_mid", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(jov_src_get_props(j)->pagecount, 2);
        EXPECT_EQ(type_of(5), jov_xref_infile);
        EXPECT_TRUE(stream_of(4, &d));
        EXPECT_EQ(d, both);
        EXPECT_TRUE(stream_of(6, &d));
        EXPECT_EQ(d, "0 1 0 rg 10 10 50 50 re f 0 0 1 rg 120 10 50 50 re f");

        /* a cut Flate stream: its data run to the end of the file */
        std::string f = fixture("cut_end_flate"), d6 = slurp(f);
        ASSERT_EQ(open_file(f, nullptr, repair), 0) << pdc_get_errmsg(pdc);
        size_t data = d6.find("stream\n", d6.find("6 0 obj")) + 7;
        const pdc_off_t *measured = j->measured_lengths.find(6);
        ASSERT_NE(measured, nullptr);
        EXPECT_EQ(*measured, (pdc_off_t) (d6.size() - data));

        /* "endstream" inside the data: the direct /Length tells */
        ASSERT_EQ(open_fixture("length_guides", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(contents(), "0 0 1 rg %endstream\n20 20 100 50 re f\n"
                              "1 0 0 rg % endstream endobj\n50 40 60 30 re f");
    }
}

/* References resolve by number and generation: a stale one reads as null;
 * with repair an entry that gives the wrong generation of the object at
 * its offset is taken as the object found there. */
TEST_F(ImportXref, Generations)
{
    for (int repair : {JOV_REPAIR_AUTO, JOV_REPAIR_NONE}) {
        ASSERT_EQ(open_fixture("gen_reuse", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(contents(), both);

        ASSERT_EQ(open_fixture("gen_stale", repair), 0) << pdc_get_errmsg(pdc);
        EXPECT_FALSE(has("/Root/Outlines"));       /* 4 0 R: 4 is 4 1 obj now */
        EXPECT_EQ(contents(), both);
    }

    ASSERT_EQ(open_fixture("gen_entry0", JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(contents(), both);
    EXPECT_TRUE(has("/Root/Pages/Kids[0]/Contents/Length"));
    ASSERT_EQ(open_fixture("gen_entry0", JOV_REPAIR_NONE), 0) << pdc_get_errmsg(pdc);
    EXPECT_FALSE(has("/Root/Pages/Kids[0]/Contents"));

    /* a compressed object named with generation 1: found with repair only */
    ASSERT_EQ(open_fixture("gen_cos1", JOV_REPAIR_AUTO), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(jov_src_get_props(j)->pagecount, 1);
    EXPECT_NE(open_fixture("gen_cos1", JOV_REPAIR_NONE), 0);
}

}  // namespace
