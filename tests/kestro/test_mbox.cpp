/* Matchboxes: recording by the fitting functions (templates, images, text
 * lines, imported pages), PDF_info_matchbox with every keyword, decoration
 * (fill, border, rounded corners, second border, single sides, offsets)
 * judged in the content stream and by pdftoppm, clipping of a placed
 * XObject, "usematchbox" of annotations and the numbered errors. */
#include "gfx_testkit.h"

#include <cmath>
#include <functional>

#include "image_testkit.h"

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

/* a filled template of w x h in the given gray */
int box_template(PDF *p, double w, double h, double gray = 0.5)
{
    int t = PDF_begin_template_ext(p, w, h, "");
    PDF_setcolor(p, "fill", "gray", gray, 0, 0, 0);
    PDF_rect(p, 0, 0, w, h);
    PDF_fill(p);
    PDF_end_template_ext(p, 0, 0);
    return t;
}

double info(PDF *p, const char *name, int n, const char *key)
{
    return PDF_info_matchbox(p, name, 0, n, key);
}

void checked(const GfxDoc &g)
{
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

}  // namespace

/* Counts and corners of placed boxes: two of one name, an unnamed one
 * that is drawn but not recorded, the name "*" for all, and unknown names
 * and instances. */
TEST(Matchbox, RecordedPlacementsAndTheirQueries)
{
    GfxDoc g;
    PDF *p = g.d.p;
    int t = box_template(p, 100, 50);
    ASSERT_GE(t, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_fit_image(p, t, 20, 30, "matchbox={name=logo}");
        PDF_fit_image(p, t, 60, 120, "scale=0.5 matchbox={name=logo}");
        PDF_fit_image(p, t, 0, 0, "matchbox={fillcolor=red}");
        PDF_fit_image(p, t, 10, 10, "boxsize={40 40} fitmethod=meet matchbox={name=other}");

        EXPECT_EQ(info(p, "logo", 0, "count"), 2);
        EXPECT_EQ(info(p, "*", 0, "count"), 3);
        EXPECT_EQ(info(p, "nothing", 0, "count"), 0);
        EXPECT_EQ(info(p, "logo", 1, "exists"), 1);
        EXPECT_EQ(info(p, "logo", 3, "exists"), 0);
        EXPECT_EQ(info(p, "logo", 3, "name"), -1);
        EXPECT_EQ(info(p, "logo", 3, "x1"), 0);

        struct Row {
            const char *name;
            int n;
            double x1, y1, x3, y3, w, h;
        };
        const Row rows[] = {
            {"logo", 1, 20, 30, 120, 80, 100, 50},
            {"logo", 2, 60, 120, 110, 145, 50, 25},
            {"other", 1, 10, 10, 50, 30, 40, 20},
            {"*", 3, 10, 10, 50, 30, 40, 20},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.n));
            EXPECT_NEAR(info(p, r.name, r.n, "x1"), r.x1, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "y1"), r.y1, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "x2"), r.x3, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "y2"), r.y1, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "x3"), r.x3, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "y3"), r.y3, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "x4"), r.x1, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "y4"), r.y3, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "width"), r.w, 1e-6);
            EXPECT_NEAR(info(p, r.name, r.n, "height"), r.h, 1e-6);
        }

        /* the name comes back as a string handle */
        const int s = static_cast<int>(info(p, "*", 3, "name"));
        EXPECT_STREQ(PDF_get_parameter(p, "string", s), "other");

        /* rectangle and bounding box are path objects */
        const int path = static_cast<int>(info(p, "logo", 2, "rectangle"));
        ASSERT_GE(path, 0);
        EXPECT_NEAR(PDF_info_path(p, path, "width", ""), 50, 1e-6);
        EXPECT_NEAR(PDF_info_path(p, path, "height", ""), 25, 1e-6);
        PDF_delete_path(p, path);
    });
    g.finish();
    checked(g);
}

/* In a rotated system the query's width and height are the side lengths,
 * the corners are those of the turned box; a query after PDF_translate
 * answers in the new user coordinates. */
TEST(Matchbox, RotatedPlacementAndChangedCoordinates)
{
    GfxDoc g;
    int t = box_template(g.d.p, 100, 50);
    g.page([&](PDF *p) {
        PDF_fit_image(p, t, 50, 50, "rotate=90 matchbox={name=r}");
        EXPECT_NEAR(info(p, "r", 1, "width"), 100, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "height"), 50, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "x1"), 50, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "y1"), 50, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "x2"), 50, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "y2"), 150, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "x3"), 0, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "y3"), 150, 1e-6);
        const int bb = static_cast<int>(info(p, "r", 1, "boundingbox"));
        EXPECT_NEAR(PDF_info_path(p, bb, "width", ""), 50, 1e-6);
        EXPECT_NEAR(PDF_info_path(p, bb, "height", ""), 100, 1e-6);

        PDF_save(p);
        PDF_translate(p, 10, 20);
        EXPECT_NEAR(info(p, "r", 1, "x1"), 40, 1e-6);
        EXPECT_NEAR(info(p, "r", 1, "y1"), 30, 1e-6);
        PDF_restore(p);
    });
    g.finish();
    checked(g);
}

/* A top-down page: the box is reported in the top-down user system, where
 * the element rises from the reference point towards the top edge. */
TEST(Matchbox, TopDownPage)
{
    GfxDoc g;
    int t = box_template(g.d.p, 100, 50);
    g.page([&](PDF *p) {
        PDF_fit_image(p, t, 20, 30, "matchbox={name=td fillcolor=red}");
        EXPECT_NEAR(info(p, "td", 1, "x1"), 20, 1e-6);
        EXPECT_NEAR(info(p, "td", 1, "y1"), 30, 1e-6);
        EXPECT_NEAR(info(p, "td", 1, "y3"), -20, 1e-6);
        EXPECT_NEAR(info(p, "td", 1, "height"), 50, 1e-6);
    }, 200, 200, "topdown");
    g.finish();
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    EXPECT_LT(r.gray(70, 15), 200);        /* the template, rows 0 to 30 */
    EXPECT_GT(r.gray(70, 55), 250);
}

/* Edge offsets: margin shrinks every side, a margin in percent with
 * offsettop 0 keeps the top edge, single offsets move single edges. */
TEST(Matchbox, OffsetsMoveTheEdges)
{
    GfxDoc g;
    int t = box_template(g.d.p, 100, 50);
    g.page([&](PDF *p) {
        struct Row {
            const char *mbox;
            double x1, y1, x3, y3;
        };
        const Row rows[] = {
            {"margin=10", 10, 10, 90, 40},
            {"margin=10% offsettop=0", 10, 5, 90, 50},
            {"offsetleft=-5 offsetright=5", -5, 0, 105, 50},
            {"offsetbottom=50% offsettop=10", 0, 25, 100, 60},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.mbox);
            std::string o = std::string("matchbox={name=m ") + r.mbox + "}";
            PDF_fit_image(p, t, 0, 0, o.c_str());
            const int n = static_cast<int>(info(p, "m", 0, "count"));
            EXPECT_NEAR(info(p, "m", n, "x1"), r.x1, 1e-6);
            EXPECT_NEAR(info(p, "m", n, "y1"), r.y1, 1e-6);
            EXPECT_NEAR(info(p, "m", n, "x3"), r.x3, 1e-6);
            EXPECT_NEAR(info(p, "m", n, "y3"), r.y3, 1e-6);
        }
    });
    g.finish();
}

/* Decoration as operators: no border at width 0, one closed rounded
 * outline for four sides, an open one for three, a second border inside,
 * dashes, and single sides. */
TEST(Matchbox, BorderOperators)
{
    struct Row {
        const char *mbox;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"strokecolor=red borderwidth=0", {}, {"1 0 0 RG", " w\n"}},
        {"strokecolor=red borderwidth=2", {"1 0 0 RG", "2 w", "0 0 m\n100 0 l\n100 50 l\n0 50 l\n0 0 l\nS"},
         {" c\n"}},
        {"borderwidth=1 round=5", {" c\n", " c\ns\n"}, {"S\n"}},
        {"borderwidth=1 round=5 drawtop=false", {" c\n", "S\n"}, {"\ns\n"}},
        {"borderwidth=1 doubleoffset=-3", {"0 0 m\n100 0 l", "3 3 m\n97 3 l\n97 47 l\n3 47 l\n3 3 l\nS"}, {}},
        {"borderwidth=1 dasharray={4 2} dashphase=1", {"[4 2 ]1 d"}, {}},
        {"borderwidth=1 drawleft=false drawright=false", {"100 50 m\n0 50 l\n0 0 m\n100 0 l\nS"}, {}},
        {"fillcolor={rgb 0 0 1}", {"0 0 1 rg", "0 0 m\n100 0 l\n100 50 l\n0 50 l\n0 0 l\nf"}, {}},
        {"fillcolor=blue round=8", {"0 0 1 rg", " c\n", "f\n"}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mbox);
        GfxDoc h;
        int tt = box_template(h.d.p, 100, 50);
        std::string o = std::string("matchbox={") + r.mbox + "}";
        h.page([&](PDF *p) { PDF_fit_image(p, tt, 0, 0, o.c_str()); });
        h.finish();
        const std::string s = h.streams();
        for (const std::string &x : r.present)
            EXPECT_TRUE(contains(s, x)) << x << "\n" << s;
        for (const std::string &x : r.absent)
            EXPECT_FALSE(contains(s, x)) << x << "\n" << s;
        checked(h);
    }
}

/* Fill and border land where the box is: pdftoppm shows the blue
 * background around a smaller element and the red border on the edge. */
TEST(Matchbox, DecorationInPixels)
{
    GfxDoc g;
    int t = box_template(g.d.p, 100, 100, 0.0);
    g.page([&](PDF *p) {
        PDF_fit_image(p, t, 50, 50,
                      "matchbox={offsetleft=-20 offsetright=20 fillcolor=blue "
                      "strokecolor=red borderwidth=4}");
    });
    g.finish();
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    /* rows count from the top: the box spans y 50..150 in PDF, rows 50..150 */
    const unsigned char *bg = r.px(40, 100);     /* left of the element */
    EXPECT_LT(bg[0], 30);
    EXPECT_GT(bg[2], 220);
    const unsigned char *edge = r.px(30, 100);   /* the left border at x 30 */
    EXPECT_GT(edge[0], 220);
    EXPECT_LT(edge[2], 30);
    EXPECT_LT(r.gray(100, 100), 20);             /* the black element on top */
    EXPECT_GT(r.gray(10, 100), 250);             /* outside */
}

/* A background shading runs from the fill colour to "endcolor". */
TEST(Matchbox, BackgroundShading)
{
    GfxDoc g;
    int t = box_template(g.d.p, 10, 10, 0.0);
    g.page([&](PDF *p) {
        PDF_fit_image(p, t, 0, 0,
                      "matchbox={offsetright=190 offsettop=90 fillcolor={rgb 1 0 0} "
                      "shading={endcolor={rgb 0 0 1}}}");
    });
    g.finish();
    EXPECT_TRUE(contains(g.streams(), " sh\n"));
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    const unsigned char *left = r.px(15, 195), *right = r.px(195, 105);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
}

/* "clipping" cuts the placed element: the left half of a black square
 * stays, the right half is gone, in Poppler's and Ghostscript's renderings;
 * percentages and absolute values agree. */
TEST(Matchbox, ClippingCutsThePlacedElement)
{
    for (const char *clip : {"{0 0 50% 100%}", "{0 0 50 100}"}) {
        SCOPED_TRACE(clip);
        GfxDoc g;
        int t = box_template(g.d.p, 100, 100, 0.0);
        std::string o = std::string("matchbox={name=c clipping=") + clip + "}";
        g.page([&](PDF *p) {
            PDF_fit_image(p, t, 50, 50, o.c_str());
            EXPECT_NEAR(info(p, "c", 1, "width"), 50, 1e-6);
            EXPECT_NEAR(info(p, "c", 1, "x1"), 50, 1e-6);
        });
        g.finish();
        checked(g);
        for (int gs = 0; gs < 2; gs++) {
            Raster r;
            const std::string prefix = g.dir.file(gs ? "gs" : "pp");
            ASSERT_TRUE(gs ? r.load_gs(g.path, prefix) : r.load(g.path, prefix));
            EXPECT_LT(r.gray(75, 100), 20);
            EXPECT_GT(r.gray(125, 100), 250);
        }
    }
}

/* A raster image takes the matchbox as templates do: clipped by it in
 * pixels and recorded in its placed size. */
TEST(Matchbox, RasterImageClippedAndRecorded)
{
    TempDir dir;
    const std::string png = dir.file("red.png");
    ASSERT_TRUE(make_image("convert -size 100x100 xc:red " + png));
    GfxDoc g;
    int im = PDF_load_image(g.d.p, "auto", png.c_str(), 0, "");
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_fit_image(p, im, 20, 20, "dpi=72 matchbox={name=i clipping={25% 25% 75% 75%}}");
        EXPECT_NEAR(info(p, "i", 1, "width"), 50, 1e-6);
        EXPECT_NEAR(info(p, "i", 1, "height"), 50, 1e-6);
    });
    g.finish();
    checked(g);
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    EXPECT_GT(r.px(45, 200 - 45)[0], 200);       /* kept part at x 20..70 */
    EXPECT_LT(r.px(45, 200 - 45)[1], 40);
    EXPECT_GT(r.gray(80, 200 - 45), 250);        /* cut away */
}

/* Text lines: the default box is the cap height above the baseline, the
 * width the text's; boxheight changes top and bottom; a blind measurement
 * records the box too but writes nothing. */
TEST(Matchbox, TextLine)
{
    GfxDoc g;
    PDF *p = g.d.p;
    const int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
    ASSERT_GE(font, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        const std::string base = "font=" + std::to_string(font) + " fontsize=20 ";
        const double w = PDF_info_textline(p, "Hello", 0, "width", base.c_str());
        ASSERT_GT(w, 0);
        PDF_fit_textline(p, "Hello", 0, 10, 100,
                         (base + "matchbox={name=t fillcolor=yellow}").c_str());
        EXPECT_NEAR(info(p, "t", 1, "width"), w, 1e-3);
        EXPECT_NEAR(info(p, "t", 1, "height"), 718 * 20 / 1000.0, 1e-3);
        EXPECT_NEAR(info(p, "t", 1, "y1"), 100, 1e-3);

        PDF_fit_textline(p, "Hello", 0, 10, 50,
                         (base + "matchbox={name=t boxheight={ascender descender}}").c_str());
        /* the whole box, descender included, stands on the reference point */
        EXPECT_NEAR(info(p, "t", 2, "y1"), 50, 1e-3);
        EXPECT_NEAR(info(p, "t", 2, "height"), (718 + 207) * 20 / 1000.0, 1e-3);

        PDF_fit_textline(p, "Hello", 0, 10, 150,
                         (base + "matchbox={name=t boxheight={100% 0}}").c_str());
        EXPECT_NEAR(info(p, "t", 3, "height"), 20, 1e-3);

        /* clipped to the box of fitmethod clip */
        PDF_fit_textline(p, "Hello", 0, 10, 10,
                         (base + "boxsize={20 30} fitmethod=clip matchbox={name=c}").c_str());
        EXPECT_NEAR(info(p, "c", 1, "width"), 20, 1e-3);

        PDF_info_textline(p, "Hello", 0, "width", (base + "matchbox={name=blind}").c_str());
        EXPECT_EQ(info(p, "blind", 0, "count"), 1);
    });
    g.finish();
    checked(g);
    EXPECT_EQ(count(g.streams(), "1 1 0 rg"), 1u);
}

/* Text on a path: every glyph gets a matchbox as wide as its advance. */
TEST(Matchbox, TextOnPathGlyphs)
{
    GfxDoc g;
    PDF *p = g.d.p;
    const int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
    ASSERT_GE(font, 0) << g.d.errors.last;
    int path = PDF_add_path_point(p, -1, 20, 100, "move", "");
    path = PDF_add_path_point(p, path, 180, 100, "line", "");
    g.page([&](PDF *p) {
        const std::string o = "font=" + std::to_string(font) +
                              " fontsize=20 textpath={path=" + std::to_string(path) +
                              "} matchbox={name=g borderwidth=0.5}";
        PDF_fit_textline(p, "HIH", 0, 0, 0, o.c_str());
        EXPECT_EQ(info(p, "g", 0, "count"), 3);
        const double wh = PDF_info_textline(p, "H", 0, "width",
                                            ("font=" + std::to_string(font) + " fontsize=20").c_str());
        EXPECT_NEAR(info(p, "g", 1, "width"), wh, 1e-3);
        EXPECT_NEAR(info(p, "g", 1, "x1"), 20, 1e-3);
        EXPECT_NEAR(info(p, "g", 2, "x1"), 20 + wh, 1e-3);
        EXPECT_NEAR(info(p, "g", 1, "height"), 718 * 20 / 1000.0, 1e-3);
    });
    g.finish();
    checked(g);
}

/* An imported page records its box like any XObject. */
TEST(Matchbox, ImportedPage)
{
    TempDir dir;
    const std::string src = dir.file("src.pdf");
    {
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, src.c_str(), 0, ""), 1);
        d.pages(1, 300, 200);
        PDF_end_document(d.p, "");
    }
    GfxDoc g;
    PDF *p = g.d.p;
    const int doc = PDF_open_jov_document(p, src.c_str(), 0, "");
    ASSERT_GE(doc, 0) << g.d.errors.last;
    const int page = PDF_open_jov_page(p, doc, 1, "");
    ASSERT_GE(page, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_fit_jov_page(p, page, 10, 10, "scale=0.5 matchbox={name=pg borderwidth=1}");
        EXPECT_NEAR(info(p, "pg", 1, "width"), 150, 1e-6);
        EXPECT_NEAR(info(p, "pg", 1, "height"), 100, 1e-6);
    });
    PDF_close_jov_page(p, page);
    PDF_close_jov_document(p, doc);
    g.finish();
    checked(g);
}

/* A page placed with cloneboxes stands in its own crop box, turned or
 * not: that box is the matchbox, in the page's coordinates. */
TEST(Matchbox, ImportedPageWithCloneboxes)
{
    TempDir dir;
    const std::string src = dir.file("src.pdf");
    {
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, src.c_str(), 0, ""), 1);
        d.pages(1, 300, 200, "cropbox={50 40 250 190} rotate=90");
        PDF_end_document(d.p, "");
    }
    GfxDoc g;
    PDF *p = g.d.p;
    const int doc = PDF_open_jov_document(p, src.c_str(), 0, "");
    ASSERT_GE(doc, 0) << g.d.errors.last;
    const int page = PDF_open_jov_page(p, doc, 1, "cloneboxes");
    ASSERT_GE(page, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_fit_jov_page(p, page, 0, 0, "cloneboxes matchbox={name=pg}");
        EXPECT_NEAR(info(p, "pg", 1, "x1"), 50, 1e-6);
        EXPECT_NEAR(info(p, "pg", 1, "y1"), 40, 1e-6);
        EXPECT_NEAR(info(p, "pg", 1, "width"), 200, 1e-6);
        EXPECT_NEAR(info(p, "pg", 1, "height"), 150, 1e-6);
    });
    PDF_close_jov_page(p, page);
    PDF_close_jov_document(p, doc);
    g.finish();
    EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    checked(g);
}

/* Annotations placed on recorded boxes: all instances, one instance, and
 * a name that matches nothing, which creates nothing and leaves warning
 * 2190 in the log. */
TEST(Matchbox, AnnotationsOnMatchboxes)
{
    GfxDoc g;
    PDF *p = g.d.p;
    const std::string log = g.dir.file("log.txt");
    PDF_set_option(p, ("logging={filename={" + log + "} classes={warning=1}}").c_str());
    int t = box_template(p, 100, 50);
    g.page([&](PDF *p) {
        PDF_fit_image(p, t, 10, 10, "matchbox={name=a}");
        PDF_fit_image(p, t, 10, 100, "matchbox={name=a}");
        PDF_create_annotation(p, 0, 0, 0, 0, "Square", "usematchbox={a} title=all");
        PDF_create_annotation(p, 0, 0, 0, 0, "Square", "usematchbox={a 2} title=second");
        PDF_create_annotation(p, 0, 0, 0, 0, "Square", "usematchbox={missing} title=none");
    });
    PDF_set_option(p, "logging={disable}");
    g.finish();
    checked(g);
    EXPECT_EQ(count(g.text, "/Subtype/Square"), 3u);
    EXPECT_TRUE(contains(g.text, "/Rect[10 100 110 150]"));
    EXPECT_TRUE(contains(slurp(log), "Matchbox 'missing' not found"));
}

/* The numbered errors of queries, clipping and usematchbox, each in a
 * document of its own. */
TEST(Matchbox, Errors)
{
    struct Row {
        const char *what;
        std::function<void(PDF *, int)> call;
        int err;
    };
    const std::vector<Row> rows = {
        {"bad keyword", [](PDF *p, int) { info(p, "a", 1, "colour"); }, 1110},
        {"empty keyword", [](PDF *p, int) { info(p, "a", 1, ""); }, 1100},
        {"empty name", [](PDF *p, int) { info(p, "", 1, "x1"); }, 1100},
        {"num 0", [](PDF *p, int) { info(p, "a", 0, "x1"); }, 1106},
        {"degenerate clipping",
         [](PDF *p, int t) { PDF_fit_image(p, t, 0, 0, "matchbox={clipping={10 10 10 40}}"); },
         1453},
        {"instance 0",
         [](PDF *p, int) { PDF_create_annotation(p, 0, 0, 0, 0, "Square", "usematchbox={a 0}"); },
         1410},
        {"bad instance word",
         [](PDF *p, int) {
             PDF_create_annotation(p, 0, 0, 0, 0, "Square", "usematchbox={a some}");
         },
         1414},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        GfxDoc g;
        PDF *p = g.d.p;
        int t = box_template(p, 100, 50);
        PDF_begin_page_ext(p, 200, 200, "");
        PDF_fit_image(p, t, 0, 0, "matchbox={name=a}");
        EXPECT_EQ(api_raises(p, [&] { r.call(p, t); }), r.err) << g.d.errors.last;
    }
}
