/* Cross-reference data as other programs write them: chains that mix
 * tables and streams, hybrid sections, a /Size that disagrees with the
 * sections, rebuilds that meet object streams and cut streams, and
 * generations above 0.  The files come from make_xref.py. */
#include <cstring>

#include "jov_testkit.h"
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
