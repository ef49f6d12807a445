/* Templates: the Form XObject and its BBox, placement through the fitting
 * engine, definition in the middle of a page, the top-down system, the
 * option refusals and error policies, PostScript XObjects and soft masks
 * made of templates. */
#include "gfx_testkit.h"

#include <fstream>

namespace {

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

void checked(const GfxDoc &g)
{
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

/* a red 100 x 50 template whose size is given at the end */
int red_box(PDF *p)
{
    int t = PDF_begin_template_ext(p, 0, 0, "");
    PDF_setcolor(p, "fill", "rgb", 1, 0, 0, 0);
    PDF_rect(p, 0, 0, 100, 50);
    PDF_fill(p);
    PDF_end_template_ext(p, 100, 50);
    return t;
}

TEST(Template, SizeGivenAtTheEndAndPlacedLikeAnImage)
{
    GfxDoc g;
    int t = red_box(g.d.p);
    ASSERT_GE(t, 0) << g.d.errors.last;
    EXPECT_EQ(PDF_info_image(g.d.p, t, "imagewidth", ""), 100);
    g.page([&](PDF *p) { PDF_fit_image(p, t, 50, 50, "boxsize={100 100} fitmethod=meet"); });
    g.finish();
    EXPECT_NE(g.text.find("/Subtype/Form/FormType 1/Matrix "), std::string::npos);
    EXPECT_NE(g.text.find("[0 0 100 50]"), std::string::npos);
    EXPECT_NE(g.text.find("[1 0 0 1 0 0]"), std::string::npos);
    EXPECT_NE(g.streams().find("/I0 Do"), std::string::npos);
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    EXPECT_GT(r.px(100, 125)[0], 230);     /* inside: rows count from the top */
    EXPECT_LT(r.px(100, 125)[1], 25);
    EXPECT_GT(r.gray(100, 90), 250);       /* above the box, meet keeps 2:1 */
}

TEST(Template, PlacedTenThousandTimesIsWrittenOnce)
{
    GfxDoc g;
    int t = red_box(g.d.p);
    for (int page = 0; page < 100; page++) {
        g.page([&](PDF *p) {
            for (int i = 0; i < 100; i++)
                PDF_fit_image(p, t, (i % 10) * 20, (i / 10) * 20, "scale 0.1");
        });
    }
    g.finish();
    EXPECT_EQ(count(g.text, "/Subtype/Form"), 1u);
    EXPECT_EQ(count(g.streams(), "/I0 Do"), 10000u);
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* The page's content goes on in a new content stream; what the page used
 * before the definition stays in its resources. */
TEST(Template, DefinedMidPage)
{
    GfxDoc g;
    int logo = red_box(g.d.p);
    int t = -1;
    g.page([&](PDF *p) {
        PDF_fit_image(p, logo, 0, 0, "");
        t = PDF_begin_template_ext(p, 30, 40, "");
        ASSERT_GE(t, 0) << g.d.errors.last;
        PDF_rect(p, 0, 0, 30, 40);
        PDF_stroke(p);
        PDF_end_template_ext(p, 0, 0);
        PDF_fit_image(p, t, 100, 100, "");
    });
    g.finish();
    EXPECT_NE(g.text.find("[0 0 30 40]"), std::string::npos);
    RunResult pages = run("qpdf --show-pages '" + g.path + "'");
    size_t c = pages.out.find("content:");
    ASSERT_NE(c, std::string::npos) << pages.out;
    EXPECT_EQ(count(pages.out.substr(c), " 0 R"), 2u) << pages.out;
    EXPECT_NE(g.text.find("/XObject<</I0 "), std::string::npos);
    EXPECT_NE(g.text.find("/I1 "), std::string::npos);
    checked(g);
}

TEST(Template, TopDown)
{
    GfxDoc g;
    g.page([&](PDF *p) {
        /* a template begun with a height on a top-down page is top-down */
        int t = PDF_begin_template_ext(p, 50, 20, "");
        PDF_rect(p, 0, 5, 50, 5);          /* the template's top band */
        PDF_fill(p);
        PDF_end_template_ext(p, 0, 0);
        PDF_fit_image(p, t, 0, 100, "");
        /* the page is top-down again: this band lies at the page's top */
        PDF_rect(p, 0, 10, 200, 10);
        PDF_fill(p);
        /* topdown=false: the template keeps the PDF system */
        int u = PDF_begin_template_ext(p, 50, 0, "topdown=false");
        EXPECT_GE(u, 0) << g.d.errors.last;
        PDF_end_template_ext(p, 0, 10);
    }, 200, 200, "topdown");
    g.finish();
    EXPECT_NE(g.streams().find("1 0 0 -1 0 20 cm"), std::string::npos);
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    EXPECT_LT(r.gray(100, 5), 20);
    EXPECT_GT(r.gray(100, 50), 250);
    /* placed with its lower left at 100, the template's top band lies at 80 */
    EXPECT_LT(r.gray(25, 82), 20);
    EXPECT_GT(r.gray(25, 95), 250);
}

TEST(Template, Refusals)
{
    struct Case {
        const char *name;
        const char *docopts;
        double height;
        const char *optlist;
        int err;
    };
    const Case cases[] = {
        {"topdown without height", "", 0, "topdown", 2221},
        {"postscript and iconname", "", 10, "postscript={filename=x.ps} iconname=a", 1450},
        {"postscript in PDF/X", "pdfx=PDF/X-3:2003", 10, "postscript={filename=x.ps}", 2703},
        {"postscript in PDF/A", "pdfa=PDF/A-1b:2005", 10, "postscript={filename=x.ps}", 3304},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            GfxDoc g(c.docopts);
            int err = api_raises(g.d.p, [&] {
                PDF_begin_template_ext(g.d.p, 10, c.height, c.optlist);
            });
            EXPECT_EQ(err, c.err) << g.d.errors.last;
        }
        {
            GfxDoc g(c.docopts);
            std::string opts = std::string(c.optlist) + " errorpolicy=return";
            EXPECT_EQ(PDF_begin_template_ext(g.d.p, 10, c.height, opts.c_str()), -1);
            EXPECT_EQ(PDF_get_errnum(g.d.p), c.err);
        }
    }
}

TEST(Template, WidthMissingOnBothCallsFailsAtTheEnd)
{
    GfxDoc g;
    int t = PDF_begin_template_ext(g.d.p, 0, 10, "");
    EXPECT_GE(t, 0);
    int err = api_raises(g.d.p, [&] { PDF_end_template_ext(g.d.p, 0, 0); });
    EXPECT_NE(err, 0);
}

TEST(Template, PostScriptXObject)
{
    GfxDoc g;
    std::string ps = g.dir.file("box.ps");
    std::ofstream(ps) << "0 0 moveto 10 10 lineto stroke\n";
    std::string opts = "postscript={filename={" + ps + "}}";
    int t = PDF_begin_template_ext(g.d.p, 10, 10, opts.c_str());
    ASSERT_GE(t, 0) << g.d.errors.last;
    PDF_end_template_ext(g.d.p, 0, 0);
    g.page([&](PDF *p) { PDF_fit_image(p, t, 0, 0, ""); });
    g.finish();
    EXPECT_NE(g.text.find("/Subtype/PS"), std::string::npos);
    EXPECT_NE(g.text.find("0 0 moveto 10 10 lineto stroke"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(g.path));

    GfxDoc h;
    EXPECT_EQ(PDF_begin_template_ext(h.d.p, 10, 10,
                                     "postscript={filename=missing.ps} errorpolicy=return"),
              -1);
}

TEST(Template, IconNameEntersNameTree)
{
    GfxDoc g;
    int t = PDF_begin_template_ext(g.d.p, 10, 10, "iconname=logo");
    PDF_end_template_ext(g.d.p, 0, 0);
    ASSERT_GE(t, 0);
    g.page([](PDF *) {});
    g.finish();
    EXPECT_NE(g.text.find("(logo)"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(g.path));
}

TEST(Template, SoftMask)
{
    GfxDoc g;
    int t = PDF_begin_template_ext(g.d.p, 200, 200, "transparencygroup={colorspace=DeviceGray}");
    ASSERT_GE(t, 0) << g.d.errors.last;
    PDF_setcolor(g.d.p, "fill", "gray", 1, 0, 0, 0);
    PDF_rect(g.d.p, 0, 0, 100, 200);
    PDF_fill(g.d.p);
    PDF_end_template_ext(g.d.p, 0, 0);
    std::string opts = "softmask={template=" + std::to_string(t) + " type=luminosity}";
    int gs = PDF_create_gstate(g.d.p, opts.c_str());
    ASSERT_GE(gs, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_set_gstate(p, gs);
        PDF_setcolor(p, "fill", "rgb", 0, 0, 1, 0);
        PDF_rect(p, 0, 0, 200, 200);
        PDF_fill(p);
    });
    g.finish();
    EXPECT_NE(g.text.find("/SMask<</Type/Mask/G "), std::string::npos);
    EXPECT_NE(g.text.find("/S/Luminosity"), std::string::npos);
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    EXPECT_GT(r.px(50, 100)[2], 230);      /* the mask's white half shows blue */
    EXPECT_LT(r.px(50, 100)[0], 25);
    EXPECT_GT(r.gray(150, 100), 250);      /* its black half hides it */

    /* without a transparency group the template is no soft mask */
    GfxDoc h;
    int u = PDF_begin_template_ext(h.d.p, 10, 10, "");
    PDF_end_template_ext(h.d.p, 0, 0);
    std::string o2 = "softmask={template=" + std::to_string(u) + " type=alpha}";
    int err = api_raises(h.d.p, [&] { PDF_create_gstate(h.d.p, o2.c_str()); });
    EXPECT_EQ(err, 2203);
}

/* a three-page target: 300 x 200, 400 x 300 rotated by 90 degrees,
 * 500 x 100 with the page label "iii" on the last page when labels */
std::string reference_target(TempDir &dir, bool labels)
{
    const std::string path = dir.file(labels ? "labelled.pdf" : "target.pdf");
    TestDoc d;
    EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1) << d.errors.last;
    PDF_begin_page_ext(d.p, 300, 200, labels ? "label={style=r}" : "");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 400, 300, "rotate=90");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 500, 100, "");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    return path;
}

/* the /Ref dictionaries of a file's form XObjects through qpdf --json, one
 * line each: /F, /UF, /Page and /ID; then the target's trailer /ID */
const char ref_script[] = R"(
import json, sys
d = json.load(sys.stdin)
objs = d["qpdf"][1]
def deref(v):
    if isinstance(v, str) and v.endswith(" R"):
        o = objs["obj:" + v]
        return o["value"] if "value" in o else o["stream"]["dict"]
    return v
for k, o in objs.items():
    if k.startswith("obj:") and "stream" in o and "/Ref" in o["stream"]["dict"]:
        r = deref(o["stream"]["dict"]["/Ref"])
        f = deref(r["/F"])
        print(f.get("/F"), f.get("/UF"), r["/Page"], r.get("/ID"))
        print(deref(o["stream"]["dict"]["/BBox"]), deref(o["stream"]["dict"]["/Matrix"]))
)";

std::string target_id(const std::string &path)
{
    static const char script[] = R"(
import json, sys
d = json.load(sys.stdin)
print(d["qpdf"][1]["trailer"]["value"]["/ID"])
)";
    return qpdf_json_through(path, "", script);
}

/* A template that refers to page 2 of another file: /Ref carries the file
 * name (/F), the 0-based page and the target's /ID; BBox and Matrix are the
 * target page's; image information answers the target box. */
TEST(Template, ReferenceXObject)
{
    TempDir dir;
    const std::string target = reference_target(dir, false);
    GfxDoc g;
    PDF *p = g.d.p;
    const std::string opts = "reference={filename={" + target + "} pagenumber=2}";
    int t = PDF_begin_template_ext(p, 0, 0, opts.c_str());
    ASSERT_GE(t, 0) << g.d.errors.last;
    PDF_setcolor(p, "fill", "gray", 0.5, 0, 0, 0);
    PDF_rect(p, 0, 0, 300, 400);
    PDF_fill(p);
    PDF_end_template_ext(p, 0, 0);
    EXPECT_EQ(PDF_info_image(p, t, "imagewidth", ""), 300);
    EXPECT_EQ(PDF_info_image(p, t, "imageheight", ""), 400);
    EXPECT_EQ(PDF_info_image(p, t, "targetx3", ""), 400);
    EXPECT_EQ(PDF_info_image(p, t, "targety3", ""), 300);
    g.page([&](PDF *p) { PDF_fit_image(p, t, 0, 0, "scale=0.25"); });
    g.finish();
    checked(g);
    const std::string lines = qpdf_json_through(g.path, "", ref_script);
    const std::string id = target_id(target);
    ASSERT_NE(id.find("b:"), std::string::npos) << id;
    EXPECT_EQ(lines, "u:" + target + " u:" + target + " 1 " + id +
                         "\n[0, 0, 400, 300] [0, -1, 1, 0, 0, 400]")
        << lines;
}

/* The page by label or by default, the /F entry as PDF 1.6 writes it, and
 * a weak reference; the failures, each -1 under errorpolicy return. */
TEST(Template, ReferenceVariantsAndFailures)
{
    TempDir dir;
    const std::string target = reference_target(dir, false);
    const std::string labelled = reference_target(dir, true);
    struct Ok {
        std::string reference, docopts, expected;
    };
    const Ok oks[] = {
        {"filename={" + labelled + "} pagelabel=iii", "",
         "u:" + labelled + " u:" + labelled + " u:iii"},
        {"filename={" + target + "} strongref=false", "compatibility=1.6",
         "u:" + target + " None 0 None"},
    };
    for (const Ok &c : oks) {
        SCOPED_TRACE(c.reference);
        GfxDoc g(c.docopts);
        const std::string o = "reference={" + c.reference + "}";
        int t = PDF_begin_template_ext(g.d.p, 0, 0, o.c_str());
        ASSERT_GE(t, 0) << g.d.errors.last;
        PDF_end_template_ext(g.d.p, 0, 0);
        g.page([&](PDF *p) { PDF_fit_image(p, t, 0, 0, ""); });
        g.finish();
        checked(g);
        const std::string lines = qpdf_json_through(g.path, "", ref_script);
        EXPECT_EQ(lines.substr(0, lines.find('\n')).substr(0, c.expected.size()), c.expected)
            << lines;
    }

    struct Bad {
        std::string reference, docopts;
        int err;
    };
    const Bad bads[] = {
        {"filename={" + target + "} pagenumber=3 pagelabel=iii", "", 3500},
        {"filename={" + target + "} pagenumber=4", "", 3502},
        {"filename={" + target + "} pagelabel=iii", "", 3503},
        {"filename={" + dir.file("missing.pdf") + "}", "", -1},
        {"filename={" + target + "}", "pdfx=PDF/X-4", 3511},
    };
    for (const Bad &c : bads) {
        SCOPED_TRACE(c.reference + " " + c.docopts);
        GfxDoc g(c.docopts);
        const std::string o = "errorpolicy=return reference={" + c.reference + "}";
        int rc = 0;
        EXPECT_EQ(api_raises(g.d.p, [&] { rc = PDF_begin_template_ext(g.d.p, 0, 0, o.c_str()); }),
                  0);
        EXPECT_EQ(rc, -1);
        if (c.err > 0)
            EXPECT_EQ(PDF_get_errnum(g.d.p), c.err) << PDF_get_errmsg(g.d.p);
        else
            EXPECT_NE(PDF_get_errnum(g.d.p), 0);
    }
}

/* An imported page made the proxy of a page of another file. */
TEST(Template, ImportedPageWithReference)
{
    TempDir dir;
    const std::string target = reference_target(dir, false);
    GfxDoc g;
    PDF *p = g.d.p;
    const int doc = PDF_open_jov_document(p, target.c_str(), 0, "");
    ASSERT_GE(doc, 0) << g.d.errors.last;
    const std::string o = "reference={filename={" + target + "} pagenumber=3}";
    const int page = PDF_open_jov_page(p, doc, 1, o.c_str());
    ASSERT_GE(page, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_jov_page(p, page, 0, 0, "scale=0.5"); });
    PDF_close_jov_page(p, page);
    PDF_close_jov_document(p, doc);
    g.finish();
    checked(g);
    const std::string lines = qpdf_json_through(g.path, "", ref_script);
    const std::string expected = "u:" + target + " u:" + target + " 2 " + target_id(target);
    EXPECT_EQ(lines.substr(0, lines.find('\n')), expected) << lines;
}

/* In a PDF/X-5g document the reference is strong whatever the option says,
 * the target must be a PDF/X file, and its rendition data go into the
 * template's metadata. */
TEST(Template, ReferenceInPdfx5)
{
    TempDir dir;
    auto pdfx_doc = [](TestDoc &d, const std::string &path, const char *level) {
        const std::string o = std::string("objectstreams={none} pdfx=") + level;
        EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, o.c_str()), 1) << d.errors.last;
        PDF_set_value(d.p, "compress", 0);
        PDF_set_info(d.p, "Creator", "reference tests");
        PDF_set_info(d.p, "Title", "reference");
        EXPECT_GE(PDF_load_iccprofile(d.p, "/usr/share/color/icc/ghostscript/ps_cmyk.icc", 0,
                                      "usage=outputintent"),
                  0)
            << PDF_get_errmsg(d.p);
    };
    const std::string target = dir.file("x4.pdf");
    {
        TestDoc d;
        pdfx_doc(d, target, "PDF/X-4");
        d.pages(1, 300, 200);
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    }
    const std::string plain = reference_target(dir, false);

    const std::string path = dir.file("x5.pdf");
    TestDoc d;
    pdfx_doc(d, path, "PDF/X-5g");
    const std::string ok = "reference={filename={" + target + "} strongref=false}";
    const int t = PDF_begin_template_ext(d.p, 0, 0, ok.c_str());
    ASSERT_GE(t, 0) << d.errors.last;
    PDF_end_template_ext(d.p, 0, 0);
    int rc = 0;
    const std::string bad = "errorpolicy=return reference={filename={" + plain + "}}";
    EXPECT_EQ(api_raises(d.p, [&] { rc = PDF_begin_template_ext(d.p, 0, 0, bad.c_str()); }), 0);
    EXPECT_EQ(rc, -1);
    /* a target that is no PDF/X file fails the output-intent check */
    EXPECT_EQ(PDF_get_errnum(d.p), 2750) << PDF_get_errmsg(d.p);
    PDF_begin_page_ext(d.p, 300, 200, "");
    PDF_fit_image(d.p, t, 0, 0, "");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string lines = qpdf_json_through(path, "", ref_script);
    EXPECT_NE(lines.find(target_id(target)), std::string::npos) << lines;
    const std::string raw = slurp(path);
    EXPECT_NE(raw.find("xmpMM:RenditionOf"), std::string::npos);
    EXPECT_NE(raw.find("stRef:documentID"), std::string::npos);
}

}  // namespace

/* A template cannot draw itself; another template inside it is fine, and
 * the message names the handle as the client sees it. */
TEST(Template, PlacedInsideItsOwnDefinition)
{
    for (bool positive : {false, true}) {
        SCOPED_TRACE(positive ? "hastobepos" : "plain handles");
        GfxDoc g;
        if (positive)
            PDF_set_parameter(g.d.p, "hastobepos", "true");
        int inner = red_box(g.d.p);
        int outer = PDF_begin_template_ext(g.d.p, 100, 100, "");
        PDF_fit_image(g.d.p, inner, 0, 0, "");
        int err = api_raises(g.d.p, [&] { PDF_fit_image(g.d.p, outer, 0, 0, ""); });
        EXPECT_EQ(err, 2220);
        EXPECT_EQ(std::string(PDF_get_errmsg(g.d.p)),
                  "Can't place template handle " + std::to_string(outer) +
                      " within its own definition");
    }
    GfxDoc g;
    int inner = red_box(g.d.p);
    int outer = PDF_begin_template_ext(g.d.p, 100, 100, "");
    PDF_fit_image(g.d.p, inner, 0, 0, "");
    PDF_end_template_ext(g.d.p, 0, 0);
    g.page([&](PDF *p) { PDF_fit_image(p, outer, 10, 10, ""); });
    g.finish();
    EXPECT_EQ(count(g.text, "/Subtype/Form"), 2u);
    checked(g);
}
