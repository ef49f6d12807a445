/* The page tree and the page labels as third-party readers see them. */
#include "doc_testkit.h"

#include "p_page.h"

#include <tuple>

namespace {

// The shape is written the way tree_shape returns it: a number is a node holding that many pages
// directly, and brackets enclose the children of an intermediate node. Up to ten pages hang
// directly from the root; 25 pages give [10,10,5].
struct TreeCase {
    int pages;
    const char *shape;
};

// Shape of a full node of 100 pages, ten leaves of ten, from which the larger shapes are put
// together.
std::string hundred()
{
    return "[10,10,10,10,10,10,10,10,10,10]";
}

class PageTree : public ::testing::TestWithParam<std::tuple<TreeCase, bool>> {};

TEST_P(PageTree, HasTheBalancedShape)
{
    const TreeCase tc = std::get<0>(GetParam());
    const bool objstm = std::get<1>(GetParam());
    TempDir dir;
    const std::string path = dir.file("tree.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 objstm ? "" : "objectstreams={none}"), 1);
    d.pages(tc.pages, 200, 300);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    EXPECT_EQ(tree_shape(path), tc.shape);
    EXPECT_EQ(pdfinfo_field(path, "Pages"), std::to_string(tc.pages));
    EXPECT_TRUE(qpdf_ok(path));
}

// The 101st page forms a leaf of its own directly below the root, beside the full node of 100.
// These strings live at namespace scope because TreeCase keeps only their c_str() pointers, which
// must stay valid while the tests run.
const std::string shape101 = "[" + hundred() + ",1]";
const std::string shape1000 = "[" + hundred() + "," + hundred() + "," + hundred() + "," +
                              hundred() + "," + hundred() + "," + hundred() + "," +
                              hundred() + "," + hundred() + "," + hundred() + "," +
                              hundred() + "]";

INSTANTIATE_TEST_SUITE_P(
    Sizes, PageTree,
    ::testing::Combine(::testing::Values(TreeCase{1, "1"}, TreeCase{10, "10"},
                                         TreeCase{11, "[10,1]"}, TreeCase{25, "[10,10,5]"},
                                         TreeCase{101, shape101.c_str()},
                                         TreeCase{1000, shape1000.c_str()}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<PageTree::ParamType> &info) {
        // Gives names such as 25_pages_objstm and 25_pages_flat. The suffix is needed because each
        // page count occurs twice.
        return std::to_string(std::get<0>(info.param).pages) + "_pages" +
               (std::get<1>(info.param) ? "_objstm" : "_flat");
    });

TEST(PageTree, ThousandAndOnePages)
{
    /* the fan-out grows by tens: 1001 pages are a node of 1000 and a leaf */
    TempDir dir;
    const std::string path = dir.file("big.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1);
    d.pages(1001, 100, 100);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    // The complete tree of 1000 pages moves down one level as the first child, and the new page
    // becomes its sibling.
    EXPECT_EQ(tree_shape(path), "[" + shape1000 + ",1]");
}

// One document with its label options and the expected label tree. The index is zero-based, so a
// label given on page 5 shows up as index 4; a label without a start number shows 1.
struct LabelCase {
    const char *begin_options;
    std::vector<const char *> page_options;   /* one entry per page */
    const char *end_options;
    const char *labels;                       /* index:S:P:St; ... */
};

class PageLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PageLabels, AppearInTheLabelTree)
{
    const LabelCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("labels.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, c.begin_options), 1)
        << PDF_get_errmsg(d.p);
    for (const char *opts : c.page_options) {
        PDF_begin_page_ext(d.p, 300, 300, opts);
        PDF_end_page_ext(d.p, "");
    }
    // Labels given here apply on top of those the pages brought along. In the prefix case the
    // style changes from D to r, while P- stays from the page option.
    PDF_end_document(d.p, c.end_options);
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(page_labels(path), c.labels);
}

// In the groups case the pages are made as intro, main, main, intro, but end up as intro at
// indices 0 and 1 and main at 2 and 3. The page made third is thus index 3 and starts the /a range
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageLabels,
    ::testing::Values(
        /* r on page 1, D on page 5 of 8 */
        LabelCase{"", {"label={style=r}", "", "", "", "label={style=D}", "", "", ""}, "",
                  "0:/r::1;4:/D::1;"},
        /* no label on page 1: decimal from the first page */
        LabelCase{"", {"", "", "label={style=A start=3 prefix={App-}}"}, "",
                  "0:/D::1;2:/A:u:App-:3;"},
        /* labels given at the end by page number */
        LabelCase{"", {"", "", "", ""}, "labels={{pagenumber=1 style=R} {pagenumber=3 style=a}}",
                  "0:/R::1;2:/a::1;"},
        /* a later label without prefix keeps the earlier prefix */
        LabelCase{"", {"label={style=D prefix={P-}}", ""},
                  "labels={{pagenumber=1 style=r}}", "0:/r:u:P-:1;"},
        /* group labels at the begin; a group without pages is skipped; a page
         * label in a group comes after the group's */
        LabelCase{"groups={intro empty main} labels={{group=intro style=r} "
                  "{group=empty style=A} {group=main style=D prefix={M}}}",
                  {"group=intro", "group=main", "group=main label={style=a}", "group=intro"},
                  "", "0:/r::1;2:/D:u:M:1;3:/a::1;"}));

struct LabelError {
    const char *begin_options;
    const char *end_options;
    int errnum;
};

class PageLabelErrors : public ::testing::TestWithParam<LabelError> {};

TEST_P(PageLabelErrors, AreRaised)
{
    const LabelError &c = GetParam();
    TestDoc d;
    // The begin call is inside the guarded steps because the first three cases must already fail
    // there; the other four pass it and fail at the document end.
    int err = api_raises(d.p, [&] {
        PDF_begin_document(d.p, "", 0, c.begin_options);   /* errorpolicy=exception */
        PDF_begin_page_ext(d.p, 300, 300, "group=g");
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, c.end_options);
    });
    EXPECT_EQ(err, c.errnum) << PDF_get_errmsg(d.p);
}

// Labels at the begin must name a group, those at the end a page number. Using the wrong one gives
// 2148, and giving neither gives 2150. Page 2 does not exist in this one-page document, and style
// d fails although D is valid, as case matters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageLabelErrors,
    ::testing::Values(
        LabelError{"groups={g} labels={{style=D}} errorpolicy=exception", "", 2150},
        LabelError{"groups={g} labels={{group=g pagenumber=1}} errorpolicy=exception", "", 2148},
        LabelError{"groups={g} labels={{group=h}} errorpolicy=exception", "", 2140},
        LabelError{"groups={g}", "labels={{group=g}}", 2148},
        LabelError{"groups={g}", "labels={{style=D}}", 2150},
        LabelError{"groups={g}", "labels={{pagenumber=2}}", 2132},
        LabelError{"groups={g}", "labels={{pagenumber=1 style=d}}", 1414}));

TEST(PageTree, ReferenceToAPageNeverProducedIsAnError)
{
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
    d.pages(5);
    /* a destination or bookmark asks for page 7 */
    pdf_get_page_id(d.p, 7);
    int err = api_raises(d.p, [&] { PDF_end_document(d.p, ""); });
    EXPECT_EQ(err, 2178);
    EXPECT_STREQ(PDF_get_errmsg(d.p), "A link annotation refers to non-existing page '7'");
}

TEST(PageTree, IdsHandedOutEarlyAreUsedByThePages)
{
    TempDir dir;
    const std::string path = dir.file("ids.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "objectstreams={none}"), 1);
    // The id is requested before page 3 exists. It must stay the same once the page is made, since
    // other objects may already refer to it.
    long early = pdf_get_page_id(d.p, 3);
    d.pages(3);
    EXPECT_EQ(pdf_get_page_id(d.p, 3), early);
    // Both directions find the page by its id, with -1 letting the backward search begin at the
    // end. A forward search from page 4 starts behind the match and returns -1 for not found.
    EXPECT_EQ(pdf_search_page_fwd(d.p, 1, early), 3);
    EXPECT_EQ(pdf_search_page_bwd(d.p, -1, early), 3);
    EXPECT_EQ(pdf_search_page_fwd(d.p, 4, early), -1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0);
    EXPECT_TRUE(qpdf_ok(path));
    /* the third page object carries the early id */
    RunResult r = run("qpdf --show-pages '" + path + "'");
    EXPECT_NE(r.output.find("page 3: " + std::to_string(early) + " 0 R"), std::string::npos)
        << r.output;
}

}  // namespace
