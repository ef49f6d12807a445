/* Imported pages as producers write them: content arrays of one stream
 * and more, content streams that are Form XObjects themselves,
 * dictionaries that give a key twice, page counts past the pages present,
 * MediaBoxes and CropBoxes of no area, and images whose predictor
 * parameters do not fit them.  Each small file comes from make_pages.py. */
#include "jov_copy.h"
#include "jov_testkit.h"
#include "kestro.h"
#include "pdf_readers.h"
#include "place_testkit.h"

namespace {

class ImportPages : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        if (!have_tool("qpdf") || !have_tool("pdftoppm") || !have_tool("mutool"))
            GTEST_SKIP() << "qpdf, pdftoppm or mutool missing";
    }
    /* the file of that name made by make_pages.py */
    std::string make(const std::string &name)
    {
        std::string file = dir.file(name + ".pdf");
        RunResult r = run("/usr/bin/python3 " KESTRO_SOURCE_DIR "/tests/jov/make_pages.py " +
                          name + " '" + file + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        return file;
    }
    /* the file expanded by qpdf: no object streams, streams decoded */
    std::string expanded(const std::string &file, const std::string &password = "")
    {
        return run("qpdf --qdf --object-streams=disable --password='" + password + "' '" + file +
                   "' -").out;
    }
};

/* As placed_like_source, with the renderers that draw the source as
 * other readers do. */
::testing::AssertionResult placed_and_drawn(const std::string &in, const std::string &out,
                                            std::initializer_list<Renderer> renderers)
{
    PlaceResult r = place_every_page(in, out);
    if (r.open_error != 0 || !r.written || !r.failed.empty() || r.pages == 0)
        return ::testing::AssertionFailure() << r.placed.size() << " of " << r.pages
                                             << " pages placed: " << r.message;
    ::testing::AssertionResult q = qpdf_ok(out);
    if (!q)
        return q;
    for (int n : r.placed)
        for (Renderer who : renderers) {
            ::testing::AssertionResult a = renders_alike(in, n, out, n, 36, who);
            if (!a)
                return a;
        }
    return ::testing::AssertionSuccess();
}

/* Every page of in placed into out made with the document options, each
 * opened with the page options; an error message, empty when all went
 * well. */
std::string place_into(const std::string &in, const std::string &out,
                       const std::string &document_options, const std::string &page_options)
{
    std::string failure;
    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_begin_document(p, out.c_str(), 0, document_options.c_str());
        int doc = PDF_open_jov_document(p, in.c_str(), 0, "errorpolicy=return");
        if (doc == -1) {
            failure = PDF_get_errmsg(p);
        } else {
            int n = (int) PDF_qorm_get_number(p, doc, "length:pages");
            const std::string po = "errorpolicy=return " + page_options;
            for (int i = 1; i <= n; i++) {
                int pg = PDF_open_jov_page(p, doc, i, po.c_str());
                if (pg == -1) {
                    failure = PDF_get_errmsg(p);
                    break;
                }
                PDF_begin_page_ext(p, 10, 10, "");
                PDF_fit_jov_page(p, pg, 0, 0, "adjustpage");
                PDF_end_page_ext(p, "");
                PDF_close_jov_page(p, pg);
            }
            PDF_close_jov_document(p, doc);
        }
        if (!failure.empty()) {
            PDF_begin_page_ext(p, 10, 10, "");
            PDF_end_page_ext(p, "");
        }
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        failure = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    return failure;
}

/* /Contents as an array: of one stream (directly or as an indirect
 * array, under every repair mode), of streams cut in the middle of a
 * number, empty, with null, missing objects, an integer and dictionaries
 * without stream beside the streams, which give nothing (poppler draws
 * nothing at all of such a page: "Weird page contents").  A single
 * stream is copied as it stands. */
TEST_F(ImportPages, ContentArrays)
{
    struct {
        const char *name;
        bool as_it_stands;   /* the one stream's bytes are copied */
        bool poppler;        /* poppler draws the source */
    } cases[] = {
        {"onearr", true, true}, {"indarr", false, true},   {"split", false, true},
        {"empty", false, true}, {"null", false, false},    {"dangling", true, false},
        {"mixed", false, false}, {"joined", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = make(c.name), out = dir.file(std::string(c.name) + "-out.pdf");
        if (c.poppler) {
            EXPECT_TRUE(placed_like_source(in, out));
        } else {
            EXPECT_TRUE(placed_and_drawn(in, out, {Renderer::mupdf}));
        }
        if (c.as_it_stands) {
            EXPECT_NE(slurp(out).find("% copied as it stands"), std::string::npos);
        }
    }
    std::string in = make("onearr");
    for (const char *mode : {"force", "auto", "none"}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(placed_like_source(in, dir.file("repair.pdf"), std::string("repair=") + mode));
    }
}

/* Content streams that are all Flate streams are joined as they are
 * compressed: the form's data are theirs with a newline between two, and
 * a stream's compressed bytes stand in the form's as they are (all but
 * its first byte and its last blocks, whose final flag goes). */
TEST_F(ImportPages, ContentStreamsJoinedAsCompressed)
{
    std::string in = make("joined"), out = dir.file("joined-out.pdf");
    ASSERT_TRUE(placed_like_source(in, out));
    std::string data;
    for (int n = 10; n <= 15; n++) {
        RunResult r = run("qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data '" +
                          in + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        data += (n > 10 ? "\n" : "") + r.out;
    }
    EXPECT_NE(expanded(out).find(data), std::string::npos);
    std::string raw = run("qpdf --show-object=13 --raw-stream-data '" + in + "'").out;
    ASSERT_GT(raw.size(), 100u);
    EXPECT_NE(slurp(out).find(raw.substr(3, raw.size() - 16)), std::string::npos);
    /* not passed through, they are compressed anew */
    std::string anew = dir.file("anew.pdf");
    ASSERT_EQ(place_into(in, anew, "", "passthrough=false"), "");
    EXPECT_TRUE(qpdf_ok(anew));
    EXPECT_NE(expanded(anew).find(data), std::string::npos);
    EXPECT_EQ(slurp(anew).find(raw.substr(3, raw.size() - 16)), std::string::npos);
}

/* A content stream that is itself a Form XObject: the form written keeps
 * its own /BBox, /Matrix and /Resources, of the page's box and rotation,
 * and leaves out the stream's, which would clip, scale and change the
 * font; the stream's /Group and /OC go too.  (pdftoppm draws the
 * MediaBox of a source, MuPDF its CropBox.) */
TEST_F(ImportPages, ContentStreamThatIsAForm)
{
    struct {
        const char *name;
        const char *matrix, *bbox;
        bool cropped;
    } cases[] = {
        {"formcrop", "/Matrix[1 0 0 1 -10 -10]", "/BBox[10 10 190 90]", true},
        {"formrotate", "/Matrix[0 -1 1 0 0 200]", "/BBox[0 0 200 100]", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = make(c.name), out = dir.file(std::string(c.name) + "-out.pdf");
        if (c.cropped) {
            ASSERT_TRUE(placed_and_drawn(in, out, {Renderer::mupdf}));
        } else {
            ASSERT_TRUE(placed_like_source(in, out));
        }
        std::string data = slurp(out);
        size_t form = data.find("/Subtype/Form");
        ASSERT_NE(form, std::string::npos);
        std::string dict = data.substr(form, data.find("stream", form) - form);
        EXPECT_NE(dict.find(c.matrix), std::string::npos) << dict;
        EXPECT_NE(dict.find(c.bbox), std::string::npos) << dict;
        for (const char *key : {"/Subtype", "/FormType", "/Matrix", "/BBox", "/Resources"})
            EXPECT_EQ(dict.find(key, dict.find(key) + 1), std::string::npos) << key << ": " << dict;
        for (const char *gone : {"/Group", "/OC"})
            EXPECT_EQ(dict.find(gone), std::string::npos) << gone << ": " << dict;
        /* the stream's font is not copied */
        EXPECT_EQ(expanded(out).find("Courier"), std::string::npos);
    }
}

/* Dictionaries that give a key twice are written with its last value,
 * in outputs whose copies are replayed from the check's recordings, in
 * encrypted ones, which are written at once, and in outputs read again
 * for linearization and optimisation.  What only a value left out refers
 * to is not copied. */
TEST_F(ImportPages, KeysGivenTwice)
{
    std::string in = make("dupkeys");
    EXPECT_TRUE(placed_like_source(in, dir.file("plain.pdf")));
    struct {
        const char *options;
        const char *password;
        const char *page_options;
    } cases[] = {
        {"", "", ""},
        {"masterpassword=m permissions={noprint}", "m", ""},   /* AES */
        {"masterpassword=m userpassword=u compatibility=1.4", "m", "ignorepdfversion"},   /* RC4 */
        {"linearize=true", "", ""},
        {"optimize=true", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        std::string out = dir.file("out.pdf");
        ASSERT_EQ(place_into(in, out, c.options, c.page_options), "");
        EXPECT_TRUE(qpdf_ok(out, c.password));
        if (std::string(c.options).find("userpassword") == std::string::npos) {
            for (Renderer who : {Renderer::poppler, Renderer::mupdf})
                EXPECT_TRUE(renders_alike(in, 1, out, 1, 36, who));
        }
        std::string all = expanded(out, c.password);
        ASSERT_NE(all.find("/Type /Page"), std::string::npos);
        EXPECT_EQ(all.find("Courier"), std::string::npos);
        EXPECT_EQ(all.find("/ca 0.25"), std::string::npos);
        EXPECT_EQ(all.find("first"), std::string::npos);
        EXPECT_NE(all.find("(second \\(kept\\))"), std::string::npos);
        EXPECT_NE(all.find("/ca 1.0"), std::string::npos);
        EXPECT_NE(all.find("/CS1 /DeviceRGB"), std::string::npos);
        EXPECT_NE(all.find("/Misc 12"), std::string::npos);
    }
}

/* A /Count beyond the pages present: the document has the pages that are
 * there, the numbers past them are no pages; a /Pages node that says it
 * holds more than it does counts what it holds, so the page after it is
 * found (as poppler finds it; MuPDF gives up on it). */
TEST_F(ImportPages, CountPastThePages)
{
    std::string in = make("count"), out = dir.file("count-out.pdf");
    PlaceResult r = place_every_page(in, out);
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(r.placed, std::vector<int>({1}));
    EXPECT_TRUE(r.failed.empty());
    EXPECT_TRUE(qpdf_ok(out));
    for (Renderer who : {Renderer::poppler, Renderer::mupdf})
        EXPECT_TRUE(renders_alike(in, 1, out, 1, 36, who));
    /* the pages that are not there open with an error and have no
     * resources */
    PDF *p = PDF_new();
    PDF_TRY(p) {
        PDF_begin_document(p, "", 0, "");
        int doc = PDF_open_jov_document(p, in.c_str(), 0, "errorpolicy=return");
        EXPECT_NE(doc, -1) << PDF_get_errmsg(p);
        for (int n = 0; doc != -1 && n < 3; n++)
            EXPECT_EQ(PDF_qorm_get_number(p, doc, "length:pages[%d]/colorspaces", n), n == 0)
                << n;
        if (doc != -1) {
            EXPECT_EQ(PDF_open_jov_page(p, doc, 2, "errorpolicy=return"), -1);
            EXPECT_EQ(PDF_get_errnum(p), 4100);
            EXPECT_EQ(std::string(PDF_get_errmsg(p)),
                      "Bad page number 2 in PDF file '" + in + "'");
            PDF_close_jov_document(p, doc);
        }
    }
    PDF_CATCH(p) {
        ADD_FAILURE() << PDF_get_errmsg(p);
    }
    PDF_delete(p);

    in = make("countdeep");
    out = dir.file("countdeep-out.pdf");
    r = place_every_page(in, out);
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(r.placed, std::vector<int>({1, 2}));
    EXPECT_TRUE(r.failed.empty());
    EXPECT_TRUE(qpdf_ok(out));
    for (Renderer who : {Renderer::poppler, Renderer::mupdf})
        EXPECT_TRUE(renders_alike(in, 1, out, 1, 36, who));
    EXPECT_TRUE(renders_alike(in, 2, out, 2, 36, Renderer::poppler));
}

/* A MediaBox of no area counts as none: the page is Letter, or of the
 * MediaBox it inherits (as poppler takes it; MuPDF takes Letter). */
TEST_F(ImportPages, MediaBoxOfNoArea)
{
    std::string in = make("nobox");
    EXPECT_TRUE(placed_like_source(in, dir.file("nobox-out.pdf")));

    in = make("nobox_inh");
    std::string out = dir.file("inherited-out.pdf");
    PlaceResult r = place_every_page(in, out);
    EXPECT_EQ(r.placed, std::vector<int>({1})) << r.message;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(renders_alike(in, 1, out, 1, 36, Renderer::poppler));
    EXPECT_NE(run("pdfinfo '" + out + "'").out.find("300 x 200 pts"), std::string::npos);
}

/* A CropBox of no area, no width or no height counts as none: the one
 * inherited holds, else the MediaBox.  poppler draws the page of no width
 * or no height as it stands, MuPDF the MediaBox; MuPDF takes the MediaBox
 * where the page's own CropBox has no area, poppler the one inherited. */
TEST_F(ImportPages, CropBoxOfNoArea)
{
    struct {
        const char *name;
        const char *size;
        std::vector<Renderer> alike;
    } cases[] = {
        {"crop0", "800 x 600", {Renderer::poppler, Renderer::mupdf}},
        {"crop_flat", "800 x 600", {Renderer::mupdf}},
        {"crop_thin", "800 x 600", {Renderer::mupdf}},
        {"crop_inh", "600 x 400", {Renderer::poppler}},
    };
    for (auto &c : cases) {
        std::string in = make(c.name), out = dir.file(std::string(c.name) + "-out.pdf");
        PlaceResult r = place_every_page(in, out);
        EXPECT_EQ(r.placed, std::vector<int>({1})) << c.name << ": " << r.message;
        EXPECT_TRUE(qpdf_ok(out)) << c.name;
        EXPECT_NE(run("pdfinfo '" + out + "'").out.find(std::string(c.size) + " pts"),
                  std::string::npos) << c.name;
        for (Renderer who : c.alike)
            EXPECT_TRUE(renders_alike(in, 1, out, 1, 36, who)) << c.name;
    }
}

/* An image whose predictor parameters do not fit it (/Columns 1, or none,
 * for rows of 4 pixels) is copied with its /DecodeParms as it stands:
 * readers decode it as they decode the source, taking filter bytes
 * beyond 4 for none. */
TEST_F(ImportPages, PredictorsThatDoNotFitTheImage)
{
    for (const char *name : {"pred_cols1", "pred_nocols"}) {
        std::string in = make(name), out = dir.file(std::string(name) + "-out.pdf");
        EXPECT_TRUE(placed_like_source(in, out)) << name;
        /* the image's dictionary as it stood, its data too */
        std::string d = slurp(in), o = slurp(out);
        const size_t at = d.find("/Subtype/Image"), end = d.find("endstream", at);
        ASSERT_NE(end, std::string::npos) << name;
        EXPECT_NE(o.find(d.substr(at, end - at)), std::string::npos) << name;
    }
}

/* Copies of single objects, written at once and recorded for the check
 * of a page. */
class CopiedKeys : public jovtest::JovTest {
protected:
    pdc_output *out = nullptr;
    std::string written;

    static size_t collect(pdc_output *o, void *data, size_t size)
    {
        static_cast<std::string *>(pdc_get_opaque(o))->append(static_cast<char *>(data), size);
        return size;
    }
    void SetUp() override
    {
        JovTest::SetUp();
        out = pdc_boot_output(pdc);
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.writeproc = collect;
        pdc_init_digest(out);
        pdc_finish_digest(out, pdc_false);
        pdc_init_output(&written, out, 170, &oc, nullptr);
        pdc_flush_stream(out);   /* the header */
    }
    void TearDown() override
    {
        pdc_cleanup_output(out, pdc_false);
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
        JovTest::TearDown();
    }
    /* object 4 copied with the flags in mode 0 */
    std::string copied(int flags)
    {
        written.clear();
        int e = raised([&] {
            jov_src_goto_obj(j, 4);
            jov_copy_obj(out, j, 0, flags);
            pdc_flush_stream(out);
        });
        EXPECT_EQ(e, 0) << pdc_get_errmsg(pdc);
        return written;
    }
    /* object 4 recorded with the flags, its references written in mode 0 */
    std::string recorded(int flags)
    {
        jov_recordings r;
        int index = -1;
        EXPECT_EQ(raised([&] {
            jov_src_goto_obj(j, 4);
            index = jov_record_obj(j, flags, &r);
        }), 0) << pdc_get_errmsg(pdc);
        if (index < 0)
            return "(abandoned)";
        const jov_recordings::entry &e = r.entries[(size_t) index];
        std::string text;
        size_t at = e.bytes;
        for (size_t i = e.refs; i < e.refs_end; i++) {
            text += r.bytes.substr(at, r.refs[i].at - at);
            text += std::to_string(r.refs[i].n) + " " + std::to_string(r.refs[i].gen) + " R";
            at = r.refs[i].at;
        }
        return text + r.bytes.substr(at, e.bytes_end - at);
    }
};

/* Of a key given twice the last entry is written, in its place; what
 * stands between, nested dictionaries and arrays, references and strings
 * in the entries cut, keys that need escapes, the empty key, /Length
 * left to a stream's writer, and dictionaries of more entries than the
 * quick test holds. */
TEST_F(CopiedKeys, LastEntryOfAKeyKept)
{
    std::string many, many_expected;
    for (int i = 0; i < 60; i++) {
        many += "/K" + std::to_string(i) + " " + std::to_string(i);
        if (i == 49)   /* the line break after 49 entries */
            many_expected += "\n";
        if (i != 3 && i != 40)
            many_expected += "/K" + std::to_string(i) + " " + std::to_string(i);
    }
    many += "/K40 (x)/K3 3";
    many_expected += "/K40(x)/K3 3";
    struct {
        std::string object;
        int flags;
        std::string expected;
    } cases[] = {
        {"<</A 1/B 2/A 3>>", 0, "<</B 2/A 3>>"},
        {"<</A 1/A[5 0 R(s)]/B 5 0 R/A (x)>>", 0, "<</B 5 0 R/A(x)>>"},
        {"<</R 5 0 R/R 6 0 R/S 5 0 R/S<</T(t)>>/U 1>>", 0, "<</R 6 0 R/S<</T(t)>>/U 1>>"},
        {"<</D<</X 1/X 2>>/D<</Y 3/Y 5 0 R>>/E[<</Z 1/Z 2>>]>>", 0,
         "<</D<</Y 5 0 R>>/E[<</Z 2>>]>>"},
        {"<</A/B/B/A/A/C>>", 0, "<</B/A/A/C>>"},
        {"<</A#20B 1/A#20B 2/AB 3>>", 0, "<</A#20B 2/AB 3>>"},
        {"<</ 1/ 2>>", 0, "<</ 2>>"},
        {"<</Type/X/Type/Y/Z 1>>", JOV_COPY_NOTYPE, "<</Z 1>>"},
        {"<</Length 5/Length 7>>", 0, "<</Length 7>>"},
        {"<</Length 5/X 1/Length 7>>", JOV_COPY_OPENSTREAM, "<</X 1/Length 7>>"},
        {"<</Length(a)/Length 7>>", JOV_COPY_OPENSTREAM, "<</Length 7>>"},
        {"<</Length 7/Length(a)>>", JOV_COPY_OPENSTREAM, "<</Length(a)>>"},
        {"<<" + many + ">>", 0, "<<" + many_expected + ">>"},
        /* as they were */
        {"<</A 1/B<</A 2>>/C[<</A 3>>]>>", 0, "<</A 1/B<</A 2>>/C[<</A 3>>]>>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.object);
        ASSERT_EQ(open_data(jovtest::build_pdf({"<</Type/Catalog/Pages 2 0 R>>",
                                                "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                                "<</Type/Page/Parent 2 0 R>>", c.object,
                                                "<</Some 1>>", "<</Other 2>>"})),
                  0);
        EXPECT_EQ(copied(c.flags), c.expected);
        EXPECT_EQ(recorded(c.flags), c.expected);
    }
}

}  // namespace
