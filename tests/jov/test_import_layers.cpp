/* Optional content of imported pages: the groups a placed page copies
 * come into the output's /OCProperties with their default states and
 * their /Order entries, merged with the layers made through the API, so
 * that what the source hides stays hidden; damaged /OCProperties give
 * fewer groups and never fail the import. */
#include <cstdio>
#include <set>

#include "kestro.h"
#include "pdf_readers.h"
#include "text_pattern.h"

namespace {

/* a fixture of make_layers.py */
std::string make(const TempDir &dir, const std::string &name)
{
    const std::string out = dir.file(name + ".pdf");
    RunResult r = run("/usr/bin/python3 " KESTRO_SOURCE_DIR "/tests/jov/make_layers.py " + name +
                      " '" + out + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
}

void record_error(PDF *p, int, const char *msg);

/* An output document made through the public interface; its errors are
 * recorded and printed (outside a client try level the library ends the
 * process after one). */
class Output {
public:
    explicit Output(const std::string &path, const std::string &options = "")
    {
        p = PDF_new2(record_error, nullptr, nullptr, nullptr, this);
        PDF_begin_document(p, path.c_str(), 0, options.c_str());
    }
    ~Output() { PDF_delete(p); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    /* the handle, or minus the error number */
    int open(const std::string &file)
    {
        int h = PDF_open_jov_document(p, file.c_str(), 0, "errorpolicy=return");
        return h >= 0 ? h : -PDF_get_errnum(p);
    }
    /* the page of doc on an output page of its own size: 0, or minus the
     * error number */
    int place(int doc, int n, const std::string &options = "")
    {
        int pg = PDF_open_jov_page(p, doc, n, ("errorpolicy=return " + options).c_str());
        if (pg < 0)
            return -PDF_get_errnum(p);
        PDF_begin_page_ext(p, 10, 10, "");
        PDF_fit_jov_page(p, pg, 0, 0, "adjustpage");
        PDF_end_page_ext(p, "");
        PDF_close_jov_page(p, pg);
        return 0;
    }
    void end() { PDF_end_document(p, ""); }

    PDF *p;
    int errors = 0;
    std::string last;
};

void record_error(PDF *p, int, const char *msg)
{
    Output *o = static_cast<Output *>(PDF_get_opaque(p));
    o->errors++;
    o->last = msg != nullptr ? msg : "";
    std::fprintf(stderr, "library error: %s\n", o->last.c_str());
}

/* The object at path (from the trailer) as MuPDF shows it on one line,
 * each reference to a group or layer replaced by its /Name in braces;
 * empty when there is none.  refs receives the object numbers. */
std::string show_named(const std::string &pdf, const std::string &path,
                       std::vector<std::string> *refs = nullptr)
{
    RunResult r = run("mutool show -g '" + pdf + "' '" + path + "' 2>/dev/null");
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    if (r.status != 0 || s.empty() || s == "null")
        return "";
    static const TextPattern ref("(\\d+) 0 R"), name("/Name\\(([^)]*)\\)");
    std::string out;
    size_t at = 0;
    for (const TextMatch &m : ref.all(s)) {
        out.append(s, at, m.position() - at);
        const std::string id = m.str(1);
        if (refs != nullptr)
            refs->push_back(id);
        TextMatch n;
        const std::string obj = run("mutool show -g '" + pdf + "' " + id).out;
        out += name.search(obj, &n) ? "{" + n.str(1) + "}" : "{" + id + "}";
        at = m.position() + m.str().size();
    }
    out.append(s, at);
    /* the blanks between the names go */
    return text_replace(out, "\\} (?=[{\\[\\]])", "}");
}

/* the array that follows key in the text; empty when none */
std::string array_of(const std::string &text, const std::string &key)
{
    size_t k = text.find(key + "[");
    if (k == std::string::npos)
        return "";
    size_t b = k + key.size();
    int depth = 0;
    for (size_t i = b; i < text.size(); i++) {
        if (text[i] == '[')
            depth++;
        else if (text[i] == ']' && --depth == 0)
            return text.substr(b, i + 1 - b);
    }
    return "";
}

/* A point of a 400 x 200 page (in points) and whether something is drawn
 * there. */
struct Spot {
    double x, y;
    bool shown;
};

/* the spots of a page as both renderers draw it: what is hidden is white */
::testing::AssertionResult spots_as_given(const std::string &pdf, int page,
                                          const std::vector<Spot> &spots)
{
    for (Renderer who : {Renderer::poppler, Renderer::mupdf}) {
        const char *rname = who == Renderer::poppler ? "poppler" : "MuPDF";
        PageImage img;
        if (!render_page(pdf, page, &img, 36, who))
            return ::testing::AssertionFailure() << rname << " renders no page " << page;
        for (const Spot &s : spots) {
            int px = (int) (s.x * img.width / 400), py = (int) ((200 - s.y) * img.height / 200);
            if (px < 0 || px >= img.width || py < 0 || py >= img.height)
                return ::testing::AssertionFailure() << "spot outside the page";
            const unsigned char *c = &img.rgb[((size_t) py * (size_t) img.width + (size_t) px) * 3];
            bool white = c[0] > 230 && c[1] > 230 && c[2] > 230;
            if (white == s.shown)
                return ::testing::AssertionFailure()
                       << rname << ", page " << page << ": at " << s.x << " " << s.y << " "
                       << (s.shown ? "nothing" : "something") << " is drawn";
        }
    }
    return ::testing::AssertionSuccess();
}

/* the output's pages render like the source pages they were made of */
::testing::AssertionResult pages_like(const std::string &out,
                                      const std::vector<std::pair<std::string, int>> &sources)
{
    for (size_t k = 0; k < sources.size(); k++)
        for (Renderer who : {Renderer::poppler, Renderer::mupdf}) {
            ::testing::AssertionResult a =
                renders_alike(sources[k].first, sources[k].second, out, (int) k + 1, 36, who);
            if (!a)
                return a << " (output page " << k + 1 << ")";
        }
    return ::testing::AssertionSuccess();
}

/* page 1 of layers: the blue box, the hidden form, text and image, the
 * magenta box */
const std::vector<Spot> layers_page1 = {
    {50, 50, true}, {130, 50, false}, {210, 50, false}, {290, 50, false}, {360, 50, true}};

const char *layers_ocgs = "[{Hidden form}{Hidden text}{Shown}{Visible}]";
const char *layers_off = "[{Hidden form}{Hidden text}]";
const char *layers_order = "[{Hidden form}[{Hidden text}{Shown}][(Panel){Visible}]]";

}  // namespace

/* Each form of hidden content stays hidden: a Form XObject whose group is
 * in /OFF, marked content of a group in /OFF, an image under an OCMD
 * /AllOff over a group that is on, and groups that /BaseState /OFF leaves
 * off (/Unchanged counts as /ON).  The groups copied come with their states and the part of /Order
 * that names them; the groups of pages not placed stay out. */
TEST(ImportLayers, HiddenContentStaysHidden)
{
    if (!have_tool("qpdf") || !have_tool("mutool") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, mutool or pdftoppm missing";
    TempDir dir;
    struct {
        const char *name;
        std::vector<int> pages;
        std::string ocgs, off, order;
        std::vector<Spot> spots;       /* of the first page placed */
    } cases[] = {
        {"layers", {1}, layers_ocgs, layers_off, layers_order, layers_page1},
        {"layers", {1, 2, 3}, "[{Hidden form}{Hidden text}{Shown}{Visible}{Second page}]",
         layers_off, "[{Hidden form}[{Hidden text}{Shown}][(Panel){Visible}[{Second page}]]]",
         layers_page1},
        {"layers", {2}, "[{Second page}]", "", "[[(Panel){Second page}]]", {{50, 50, true}}},
        {"basestate", {1}, "[{On by list}{Off by base}{Form off by base}]",
         "[{Off by base}{Form off by base}]", "[{On by list}{Off by base}{Form off by base}]",
         {{50, 50, true}, {130, 50, false}, {210, 50, false}}},
        {"unchanged", {1}, "[{On by list}{Off by base}{Form off by base}]",
         "[{Off by base}{Form off by base}]", "[{On by list}{Off by base}{Form off by base}]",
         {{50, 50, true}, {130, 50, false}, {210, 50, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(c.pages[0]) + " and on");
        const std::string in = make(dir, c.name), out = dir.file("out.pdf");
        std::vector<std::pair<std::string, int>> sources;
        {
            Output o(out);
            int doc = o.open(in);
            ASSERT_GE(doc, 0) << o.last;
            for (int n : c.pages) {
                ASSERT_EQ(o.place(doc, n), 0) << o.last;
                sources.emplace_back(in, n);
            }
            PDF_close_jov_document(o.p, doc);
            o.end();
            ASSERT_EQ(o.errors, 0) << o.last;
        }
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(pages_like(out, sources));
        EXPECT_TRUE(spots_as_given(in, c.pages[0], c.spots));
        EXPECT_TRUE(spots_as_given(out, 1, c.spots));
        const std::string ocp = show_named(out, "trailer/Root/OCProperties");
        EXPECT_EQ(array_of(ocp, "/OCGs"), c.ocgs) << ocp;
        EXPECT_EQ(array_of(ocp, "/OFF"), c.off) << ocp;
        EXPECT_EQ(array_of(ocp, "/ON"), "") << ocp;
        EXPECT_EQ(array_of(ocp, "/Order"), c.order) << ocp;
    }
}

/* A page placed again (its XObject reused, and made anew), pages sharing
 * groups, a second source document, the same document closed and opened
 * again and opened twice at once: each group is copied and listed once,
 * one layer for each group of a source (readers that tell groups apart by
 * their dictionaries would mix up two copies of one). */
TEST(ImportLayers, EachCopiedGroupOnce)
{
    if (!have_tool("qpdf") || !have_tool("mutool") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, mutool or pdftoppm missing";
    TempDir dir;
    const std::string layers = make(dir, "layers"), base = make(dir, "basestate");
    const std::string out = dir.file("out.pdf");
    {
        Output o(out);
        int a = o.open(layers), b = o.open(base);
        ASSERT_GE(a, 0) << o.last;
        ASSERT_GE(b, 0) << o.last;
        EXPECT_EQ(o.place(a, 1), 0) << o.last;
        EXPECT_EQ(o.place(a, 1), 0) << o.last;
        EXPECT_EQ(o.place(a, 1, "passthrough=false"), 0) << o.last;
        EXPECT_EQ(o.place(a, 2), 0) << o.last;
        EXPECT_EQ(o.place(b, 1), 0) << o.last;
        PDF_close_jov_document(o.p, a);
        a = o.open(layers);
        ASSERT_GE(a, 0) << o.last;
        EXPECT_EQ(o.place(a, 1), 0) << o.last;
        /* and a second handle of it at the same time */
        int c = o.open(layers);
        ASSERT_GE(c, 0) << o.last;
        EXPECT_EQ(o.place(c, 1), 0) << o.last;
        o.end();
        ASSERT_EQ(o.errors, 0) << o.last;
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(pages_like(out, {{layers, 1}, {layers, 1}, {layers, 1}, {layers, 2}, {base, 1},
                                 {layers, 1}, {layers, 1}}));
    for (int page : {1, 2, 3, 6, 7})
        EXPECT_TRUE(spots_as_given(out, page, layers_page1));

    /* the document closed first, then the open ones; the handles opened
     * later refer to the copies made before */
    std::vector<std::string> ids;
    const std::string ocp = show_named(out, "trailer/Root/OCProperties", &ids);
    EXPECT_EQ(array_of(ocp, "/OCGs"),
              "[{Hidden form}{Hidden text}{Shown}{Visible}{Second page}"
              "{On by list}{Off by base}{Form off by base}]")
        << ocp;
    EXPECT_EQ(array_of(ocp, "/OFF"), "[{Hidden form}{Hidden text}{Off by base}{Form off by base}]");
    EXPECT_EQ(array_of(ocp, "/Order"),
              "[{Hidden form}[{Hidden text}{Shown}][(Panel){Visible}[{Second page}]]"
              "{On by list}{Off by base}{Form off by base}]");
    ASSERT_GE(ids.size(), 8u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.begin() + 8).size(), 8u);
    /* one copy of each group of the document opened twice */
    const std::string raw = run("qpdf --qdf --object-streams=disable '" + out + "' -").out;
    size_t copies = 0;
    for (size_t at = 0; (at = raw.find("/Name (Hidden form)", at)) != std::string::npos; at++)
        copies++;
    EXPECT_EQ(copies, 1u);
}

/* Layers made through the API and the groups of an imported page in one
 * output: /OCGs, /OFF and /Order hold the API layers first, then the
 * imported groups; with variants every configuration keeps the imported
 * groups' states. */
TEST(ImportLayers, MergedWithApiLayers)
{
    if (!have_tool("qpdf") || !have_tool("mutool") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, mutool or pdftoppm missing";
    TempDir dir;
    const std::string in = make(dir, "layers");
    std::vector<Spot> spots = layers_page1;
    spots.push_back({50, 150, false});    /* in the API layer that is off */
    spots.push_back({130, 150, true});    /* in the one that is on */

    for (bool variants : {false, true}) {
        SCOPED_TRACE(variants ? "with variants" : "without variants");
        const std::string out = dir.file("out.pdf");
        {
            Output o(out);
            PDF *p = o.p;
            int off = PDF_define_layer(p, "A", 0, "defaultstate=false");
            int on = PDF_define_layer(p, "B", 0, "defaultstate=true");
            if (variants) {
                PDF_set_layer_dependency(p, "Variant",
                                         ("variantname=first defaultvariant=true "
                                          "invisiblelayers={" + std::to_string(off) + "}").c_str());
                PDF_set_layer_dependency(p, "Variant",
                                         ("variantname=second basestate=off visiblelayers={" +
                                          std::to_string(on) + "}").c_str());
            }
            int doc = o.open(in);
            ASSERT_GE(doc, 0) << o.last;
            int pg = PDF_open_jov_page(p, doc, 1, "errorpolicy=return");
            ASSERT_GE(pg, 0) << PDF_get_errmsg(p);
            PDF_begin_page_ext(p, 400, 200, "");
            PDF_begin_layer(p, off);
            PDF_setcolor(p, "fill", "rgb", 1, 0, 0, 0);
            PDF_rect(p, 20, 120, 60, 60);
            PDF_fill(p);
            PDF_begin_layer(p, on);
            PDF_rect(p, 100, 120, 60, 60);
            PDF_fill(p);
            PDF_end_layer(p);
            PDF_fit_jov_page(p, pg, 0, 0, "");
            PDF_end_page_ext(p, "");
            o.end();
            ASSERT_EQ(o.errors, 0) << o.last;
        }
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(spots_as_given(out, 1, spots));
        const std::string ocp = show_named(out, "trailer/Root/OCProperties");
        EXPECT_EQ(array_of(ocp, "/OCGs"), "[{A}{B}{Hidden form}{Hidden text}{Shown}{Visible}]")
            << ocp;
        const std::string d = show_named(out, "trailer/Root/OCProperties/D");
        const std::string order = "[{A}{B}{Hidden form}[{Hidden text}{Shown}][(Panel){Visible}]]";
        EXPECT_EQ(array_of(d, "/Order"), order) << d;
        if (!variants) {
            EXPECT_EQ(array_of(d, "/ON"), "[{B}]") << d;
            EXPECT_EQ(array_of(d, "/OFF"), "[{A}{Hidden form}{Hidden text}]") << d;
            continue;
        }
        /* the default variant and the other one: the API layers as the
         * variants say, the imported groups as their source */
        EXPECT_EQ(array_of(d, "/ON"), "[{B}{Shown}{Visible}]") << d;
        EXPECT_EQ(array_of(d, "/OFF"), "[{A}{Hidden form}{Hidden text}]") << d;
        const std::string second = show_named(out, "trailer/Root/OCProperties/Configs/1");
        EXPECT_NE(second.find("/BaseState/OFF"), std::string::npos) << second;
        EXPECT_EQ(array_of(second, "/ON"), "[{B}{Shown}{Visible}]") << second;
        EXPECT_EQ(array_of(second, "/OFF"), "[{Hidden form}{Hidden text}]") << second;
        EXPECT_EQ(array_of(second, "/Order"), order) << second;
    }
}

/* A damaged /OCProperties never fails the import: what can't be read is
 * left out.  /Order arrays that refer to each other, nest beyond bounds or
 * double at every level (2^30 paths) are read once each. */
TEST(ImportLayers, DamagedPropertiesGiveFewerGroups)
{
    if (!have_tool("qpdf") || !have_tool("mutool") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, mutool or pdftoppm missing";
    TempDir dir;
    enum { judged_not, judged_output, judged_with_source };
    struct {
        const char *name;
        std::string ocgs, off, order;
        int judged;      /* the hidden content checked, and the source rendered too */
    } cases[] = {
        {"notdict", "", "", "", judged_not},
        {"missing", "", "", "", judged_not},
        {"ocgsdict", "", "", "", judged_not},
        {"nonrefs", "[{Hidden text}]", "[{Hidden text}]", "[{Hidden text}]", judged_not},
        {"loop", layers_ocgs, layers_off, "[{Hidden form}[{Hidden text}]]", judged_with_source},
        /* MuPDF walks the source's 2^30 paths */
        {"deep", layers_ocgs, layers_off, "[{Hidden form}[{Hidden text}]]", judged_output},
        {"badorder", layers_ocgs, layers_off, "", judged_with_source},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(dir, c.name), out = dir.file("out.pdf");
        {
            Output o(out);
            int doc = o.open(in);
            ASSERT_GE(doc, 0) << o.last;
            for (int n : {1, 3, 1})
                EXPECT_EQ(o.place(doc, n), 0) << o.last;
            o.end();
            ASSERT_EQ(o.errors, 0) << o.last;
        }
        EXPECT_TRUE(qpdf_ok(out));
        const std::string ocp = show_named(out, "trailer/Root/OCProperties");
        EXPECT_EQ(array_of(ocp, "/OCGs"), c.ocgs) << ocp;
        EXPECT_EQ(array_of(ocp, "/OFF"), c.off) << ocp;
        EXPECT_EQ(array_of(ocp, "/Order"), c.order) << ocp;
        if (c.judged != judged_not) {
            EXPECT_TRUE(spots_as_given(out, 1, layers_page1));
        }
        if (c.judged == judged_with_source) {
            EXPECT_TRUE(pages_like(out, {{in, 1}, {in, 3}, {in, 1}}));
        }
    }
}

/* A page that copies no group leaves the output as it was without the
 * source's optional content, to the byte (the document ID and dates
 * aside). */
TEST(ImportLayers, OutputWithoutImportedGroupsUnchanged)
{
    TempDir dir;
    auto output = [&](const std::string &name) {
        const std::string in = make(dir, name), out = dir.file("out-" + name + ".pdf");
        Output o(out);
        int doc = o.open(in);
        EXPECT_GE(doc, 0) << o.last;
        EXPECT_EQ(o.place(doc, 3), 0) << o.last;
        o.end();
        EXPECT_EQ(o.errors, 0) << o.last;
        std::string data = slurp(out);
        static const TextPattern varying("/ID\\[<[0-9A-Fa-f]*><[0-9A-Fa-f]*>\\]|"
                                         "/(CreationDate|ModDate) ?\\([^)]*\\)");
        return varying.replace(data, "");
    };
    const std::string with = output("layers"), without = output("nooc");
    EXPECT_EQ(with.find("/OCProperties"), std::string::npos);
    EXPECT_EQ(with.find("/OCG"), std::string::npos);
    EXPECT_EQ(with, without);
}

/* Layers need PDF 1.5.  A lower output refuses the page by its version;
 * placed with ignorepdfversion it carries the groups (the content it
 * copied refers to them), except where the output's conformance has no
 * optional content (PDF/X below 1.5). */
TEST(ImportLayers, OutputsBelowLayers)
{
    if (!have_tool("qpdf") || !have_tool("mutool") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, mutool or pdftoppm missing";
    TempDir dir;
    const std::string in = make(dir, "layers"), out = dir.file("out.pdf");
    {
        Output o(out, "compatibility=1.4");
        int doc = o.open(in);
        ASSERT_GE(doc, 0) << o.last;
        EXPECT_EQ(o.place(doc, 1), -2250);
        EXPECT_EQ(o.place(doc, 1, "ignorepdfversion"), 0) << o.last;
        o.end();
        ASSERT_EQ(o.errors, 0) << o.last;
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(pages_like(out, {{in, 1}}));
    EXPECT_TRUE(spots_as_given(out, 1, layers_page1));
    const std::string ocp = show_named(out, "trailer/Root/OCProperties");
    EXPECT_EQ(array_of(ocp, "/OCGs"), layers_ocgs) << ocp;
    EXPECT_EQ(array_of(ocp, "/OFF"), layers_off) << ocp;

    const std::string x = make(dir, "pdfx");
    {
        Output o(out, "pdfx=PDF/X-3:2002");
        int doc = o.open(x);
        ASSERT_GE(doc, 0) << o.last;
        EXPECT_EQ(PDF_process_jov(o.p, doc, -1, "action=copyoutputintent"), 1) << o.last;
        EXPECT_EQ(o.place(doc, 1), 0) << o.last;
        PDF_set_info(o.p, "Creator", "import test");
        PDF_set_info(o.p, "Title", "Layers");
        o.end();
        ASSERT_EQ(o.errors, 0) << o.last;
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_EQ(show_named(out, "trailer/Root/OCProperties"), "");
}
