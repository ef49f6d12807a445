/* Graphics state: operators written only on change, save and restore,
 * transformations and their errors, top-down coordinates. */
#include "gfx_testkit.h"
#include "p_gstate.h"
#include "p_intern.h"

namespace {

// The fields are filled by position in op_cases, so their order here must match that table.
struct OpCase {
    const char *name;
    std::function<void(PDF *)> draw;
    const char *expected;      /* the page's content operators */
    const char *pageopts;
};

class GstateOps : public ::testing::TestWithParam<OpCase> {};

TEST_P(GstateOps, WritesExactly)
{
    // The whole operator text is compared, so an additional operator, another order or another
    // number format fails the case. Topdown cases list what their calls write; the flip that opens
    // such a page is not in the compared text.
    const OpCase &c = GetParam();
    EXPECT_EQ(page_ops(c.draw, c.pageopts), c.expected);
}

// An empty expected text means that the calls may write nothing at all. Where a call repeats the
// value already in force, the text shows whether the setter compares with the tracked state or
// writes regardless.
const OpCase op_cases[] = {
    {"LineWidthDefaultWritesNothing", [](PDF *p) { PDF_setlinewidth(p, 1); }, "", ""},
    {"LineWidthWithinPrecision", [](PDF *p) { PDF_setlinewidth(p, 1.0000001); }, "", ""},
    {"LineWidthTwiceOnce",
     [](PDF *p) {
         PDF_setlinewidth(p, 2);
         PDF_setlinewidth(p, 2);
     },
     "2 w\n", ""},
    {"CapJoinMiterFlatOnce",
     [](PDF *p) {
         // The second pass repeats values already in force and adds nothing, so four operators
         // come out of eight calls.
         for (int i = 0; i < 2; i++) {
             PDF_setlinecap(p, 1);
             PDF_setlinejoin(p, 2);
             PDF_setmiterlimit(p, 4);
             PDF_setflat(p, 3);
         }
         // Cap 0 is the default, yet it has to be written here because the tracked cap is 1 by
         // now.
         PDF_setlinecap(p, 0);
     },
     "1 J\n2 j\n4 M\n3 i\n0 J\n", ""},
    {"DefaultsWriteNothing",
     [](PDF *p) {
         PDF_setlinecap(p, 0);
         PDF_setlinejoin(p, 0);
         PDF_setmiterlimit(p, 10);
     },
     "", ""},
    {"SolidDashOnSolidLine", [](PDF *p) { PDF_setdash(p, 0, 0); }, "", ""},
    {"DashThenSolid",
     [](PDF *p) {
         // A dash is written again even when it equals the current one, whereas a solid line is
         // written just when a dash is in force: four calls, three operators.
         PDF_setdash(p, 3, 2);
         PDF_setdash(p, 3, 2);
         PDF_setdash(p, 0, 0);
         PDF_setdash(p, 0, 0);
     },
     "[3 2 ]0 d\n[3 2 ]0 d\n[] 0 d\n", ""},
    {"DashPatternWithPhase",
     [](PDF *p) { PDF_setdashpattern(p, "dasharray={1 2 3.5} dashphase=1.25"); },
     "[1 2 3.5 ]1.25 d\n", ""},
    {"DashPatternWithoutArray", [](PDF *p) { PDF_setdashpattern(p, "dashphase=2"); }, "", ""},
    {"PolyDash",
     [](PDF *p) {
         float a[] = {4, 1};
         PDF_setpolydash(p, a, 2);
     },
     "[4 1 ]0 d\n", ""},
    {"RestoreBringsBackTheLevel",
     [](PDF *p) {
         // Q brings the tracked width back to 2, so the following 2 writes nothing. The 3 after it
         // must be written, although 3 was the last width sent before Q.
         PDF_setlinewidth(p, 2);
         PDF_save(p);
         PDF_setlinewidth(p, 3);
         PDF_restore(p);
         PDF_setlinewidth(p, 2);
         PDF_setlinewidth(p, 3);
     },
     "2 w\nq\n3 w\nQ\n3 w\n", ""},
    {"IdentityConcatWritesNothing",
     [](PDF *p) {
         PDF_concat(p, 1, 0, 0, 1, 0, 0);
         PDF_translate(p, 0, 0);
         PDF_scale(p, 1, 1);
         PDF_rotate(p, 0);
         PDF_skew(p, 0, 0);
     },
     "", ""},
    {"Translate", [](PDF *p) { PDF_translate(p, 10, 20.5); }, "1 0 0 1 10 20.5 cm\n", ""},
    {"Rotate", [](PDF *p) { PDF_rotate(p, 30); }, "0.866 0.5 -0.5 0.866 0 0 cm\n", ""},
    {"RotateTopDown", [](PDF *p) { PDF_rotate(p, 30); }, "0.866 -0.5 0.5 0.866 0 0 cm\n",
     "topdown"},
    {"SkewBeta360", [](PDF *p) { PDF_skew(p, 0, 360); }, "", ""},
    {"SetMatrixEqualCtm",
     [](PDF *p) {
         // The ctm is already 1 0 0 1 5 5 after the translation, so the requested matrix needs no
         // operator of its own.
         PDF_translate(p, 5, 5);
         PDF_setmatrix(p, 1, 0, 0, 1, 5, 5);
     },
     "1 0 0 1 5 5 cm\n", ""},
    {"SetMatrixOnTopDownPage",
     [](PDF *p) { PDF_setmatrix(p, 1, 0, 0, 1, 0, 0); },
     "1 0 0 -1 0 200 cm\n", "topdown"},
    {"SetMatrixRelative",
     [](PDF *p) {
         // PDF can only multiply onto the ctm, so setmatrix writes the target times the inverse of
         // the current matrix. With a scale of 2 in force, 1 0 0 1 10 0 becomes 1/2 = 0.5 on the
         // diagonal and 10/2 = 5 as offset.
         PDF_scale(p, 2, 2);
         PDF_setmatrix(p, 1, 0, 0, 1, 10, 0);
     },
     "2 0 0 2 0 0 cm\n0.5 0 0 0.5 5 0 cm\n", ""},
    {"InitGraphics",
     [](PDF *p) {
         // initgraphics writes the default width and the inverse translation, -3 -4. The tracked
         // width is then 1 again, which is why the last call has to write 5 w a second time.
         PDF_setlinewidth(p, 5);
         PDF_translate(p, 3, 4);
         PDF_initgraphics(p);
         PDF_setlinewidth(p, 5);
     },
     "5 w\n1 0 0 1 3 4 cm\n1 w\n1 0 0 1 -3 -4 cm\n5 w\n", ""},
};

// The name field becomes the last part of the test's name, so names must be unique in the table
// and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GstateOps, ::testing::ValuesIn(op_cases),
                         [](const ::testing::TestParamInfo<OpCase> &i) {
                             return std::string(i.param.name);
                         });

/* ---- errors: raised before anything is written ---- */

struct ErrCase {
    const char *name;
    // A plain function pointer, so the lambdas in err_cases cannot capture anything; what a case
    // needs has to be built inside it.
    void (*call)(PDF *p);
    int errnum;                /* 0: any error (number checks of the core) */
    const char *text;          /* part of the message */
};

class GstateErrors : public ::testing::TestWithParam<ErrCase> {};

TEST_P(GstateErrors, Raises)
{
    const ErrCase &c = GetParam();
    GfxDoc g;
    // The calls need an open page; without it they could fail for their scope instead of for the
    // argument under test.
    PDF_begin_page_ext(g.d.p, 200, 200, "");
    int err = api_raises(g.d.p, [&] { c.call(g.d.p); });
    // For these cases it is enough that some error was raised; the text field is not looked at.
    if (c.errnum == 0) {
        EXPECT_NE(err, 0);
        return;
    }
    EXPECT_EQ(err, c.errnum);
    EXPECT_NE(std::string(PDF_get_errmsg(g.d.p)).find(c.text), std::string::npos)
        << PDF_get_errmsg(g.d.p);
}

// 0 1 0 0 has the determinant 0*0 - 1*0 = 0. DegenerateAsWritten has 0.0000001, which is not zero,
// but its first element is rounded to 0 in the output and the matrix on the page would be
// singular. Skews of 90 and -270 degrees are refused because the tangent has no finite value
// there.
const ErrCase err_cases[] = {
    {"TooManySaves",
     [](PDF *p) {
         // The first 27 calls succeed and the 28th raises; the message has to mention the limit of
         // 27.
         for (int i = 0; i < 28; i++)
             PDF_save(p);
     },
     2204, "27"},
    {"RestoreWithoutSave", [](PDF *p) { PDF_restore(p); }, 2202, "no matching save"},
    {"DegenerateMatrix", [](PDF *p) { PDF_concat(p, 0, 1, 0, 0, 0, 0); }, 1114,
     "[0 1 0 0 0 0]"},
    {"DegenerateAsWritten", [](PDF *p) { PDF_concat(p, 0.0000001, 0, 1, 1, 0, 0); }, 1114,
     "degenerated"},
    {"SkewAlpha90", [](PDF *p) { PDF_skew(p, 90, 0); }, 1108, "'alpha' has bad value 90"},
    {"SkewBeta270", [](PDF *p) { PDF_skew(p, 0, -270); }, 1108, "'beta'"},
    {"SkewBeyond360", [](PDF *p) { PDF_skew(p, 361, 0); }, 1108, "'alpha'"},
    {"BadCap", [](PDF *p) { PDF_setlinecap(p, 3); }, 1106, "'cap' has bad value 3"},
    {"BadJoin", [](PDF *p) { PDF_setlinejoin(p, -1); }, 1106, "'join'"},
    {"LineWidthZero", [](PDF *p) { PDF_setlinewidth(p, 0); }, 0, ""},
    {"ScaleZero", [](PDF *p) { PDF_scale(p, 0, 1); }, 0, ""},
    {"FlatTooLarge", [](PDF *p) { PDF_setflat(p, 101); }, 0, ""},
    {"PolyDashTooMany",
     [](PDF *p) {
         // All nine lengths are acceptable by themselves, so the error can come only from their
         // number.
         float a[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
         PDF_setpolydash(p, a, 9);
     },
     1124, "darray"},
    {"BadFillRule", [](PDF *p) { PDF_set_parameter(p, "fillrule", "nonzero"); }, 1206,
     "fillrule"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GstateErrors, ::testing::ValuesIn(err_cases),
                         [](const ::testing::TestParamInfo<ErrCase> &i) {
                             return std::string(i.param.name);
                         });

// The other side of the limit in TooManySaves: 27 nested levels are still accepted, and each of
// them writes its own q and Q.
TEST(Gstate, TwentySevenSavesBalance)
{
    std::string ops = page_ops([](PDF *p) {
        for (int i = 0; i < 27; i++)
            PDF_save(p);
        for (int i = 0; i < 27; i++)
            PDF_restore(p);
    });
    EXPECT_EQ(count_of(ops, "q\n"), 27);
    EXPECT_EQ(count_of(ops, "Q\n"), 27);
}

TEST(Gstate, CtmValuesThroughParameters)
{
    GfxDoc g;
    PDF_begin_page_ext(g.d.p, 200, 200, "");
    // A new transformation is applied before the existing ctm. The scale therefore leaves the
    // offset at 10 20; multiplied the other way round it would become 20 60.
    PDF_translate(g.d.p, 10, 20);
    PDF_scale(g.d.p, 2, 3);
    EXPECT_DOUBLE_EQ(PDF_get_value(g.d.p, "ctm_a", 0), 2);
    EXPECT_DOUBLE_EQ(PDF_get_value(g.d.p, "ctm_d", 0), 3);
    EXPECT_DOUBLE_EQ(PDF_get_value(g.d.p, "ctm_e", 0), 10);
    EXPECT_DOUBLE_EQ(PDF_get_value(g.d.p, "ctm_f", 0), 20);
    PDF_end_page_ext(g.d.p, "");
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* A new page starts from the defaults, whatever the page before set. */
TEST(Gstate, EachPageStartsFromDefaults)
{
    GfxDoc g;
    for (int i = 0; i < 3; i++)
        g.page([](PDF *p) {
            PDF_setlinewidth(p, 2);
            PDF_setlinecap(p, 1);
        });
    g.finish();
    // The two operators must stand side by side on each of the three pages. If the tracked state
    // outlived its page, pages two and three would write neither and the count would be 1.
    EXPECT_EQ(count_of(g.streams(), "2 w\n1 J\n"), 3);
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* A page begun after another has ended starts from the defaults also
 * where it takes the ended page's number (inserted before it) and the
 * ended page had gone through saved levels: line width, colours at every
 * level and the text state are written anew. */
TEST(Gstate, NextPageWithTheSameNumberStartsFromDefaults)
{
    GfxDoc g;
    PDF *p = g.d.p;
    // Width and fill colour are set at level 0, stroke colour and text state at level 2, so that
    // leftovers at either level would suppress an operator on the next page. The two restores
    // balance the saves before the page ends.
    auto draw = [p] {
        PDF_setlinewidth(p, 2);
        PDF_setcolor(p, "fill", "rgb", 1, 0, 0, 0);
        PDF_save(p);
        PDF_save(p);
        PDF_setcolor(p, "stroke", "rgb", 0, 0, 1, 0);
        PDF_setfont(p, PDF_load_font(p, "Helvetica", 0, "winansi", ""), 10);
        PDF_set_value(p, "charspacing", 3);
        PDF_show_xy(p, "x", 10, 10);
        PDF_restore(p);
        PDF_restore(p);
    };
    PDF_begin_page_ext(p, 100, 100, "");
    draw();
    PDF_end_page_ext(p, "");
    // Each pass inserts its page as number 1 before the existing ones. With the first page that
    // makes three pages, hence the counts of 3 below.
    for (int i = 0; i < 2; i++) {
        PDF_begin_page_ext(p, 100, 100, "pagenumber=1");
        draw();
        PDF_end_page_ext(p, "");
    }
    // draw checks no result itself, so a failing call in it, such as one for the font, shows up
    // here.
    EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    g.finish();
    const std::string s = g.streams();
    EXPECT_EQ(count_of(s, "2 w\n"), 3) << s;
    EXPECT_EQ(count_of(s, "1 0 0 rg\n"), 3) << s;
    EXPECT_EQ(count_of(s, "0 0 1 RG\n"), 3) << s;
    // The blank in front keeps the check independent of the font's resource name.
    EXPECT_EQ(count_of(s, " 10 Tf\n"), 3) << s;
    EXPECT_EQ(count_of(s, "3 Tc\n"), 3) << s;
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* A top-down page begins with the flip in its ctm; the state outside the
 * page stays upright. */
TEST(Gstate, TopDownFlipIsPartOfTheCtm)
{
    GfxDoc g;
    PDF *p = g.d.p;
    PDF_begin_page_ext(p, 200, 300, "topdown");
    // The flip for a page height of 300 is 1 0 0 -1 0 300: y is negated and then moved up by the
    // height.
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_d", 0), -1);
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_f", 0), 300);
    // The offset is given in flipped coordinates, so 20 downwards turns f from 300 into 300 - 20 =
    // 280.
    PDF_translate(p, 10, 20);
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_e", 0), 10);
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_f", 0), 280);
    /* initgraphics undoes translation and flip together */
    PDF_initgraphics(p);
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_d", 0), 1);
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_f", 0), 0);
    PDF_end_page_ext(p, "");
    /* the document's drawing state (not reachable through parameters) */
    EXPECT_DOUBLE_EQ(pdf_get_gstate_value(p, "ctm_d"), 1);
    EXPECT_DOUBLE_EQ(pdf_get_gstate_value(p, "ctm_f"), 0);

    // Begun without the option, the next page must be upright; the flip of the page before may not
    // leak into it.
    PDF_begin_page_ext(p, 200, 300, "");
    EXPECT_DOUBLE_EQ(PDF_get_value(p, "ctm_d", 0), 1);
    PDF_end_page_ext(p, "");
    g.finish();
    std::string s = g.streams();
    // rfind with position 0 can match only at the very start, so this tests a prefix: the flip
    // comes before anything drawn. The later search is for the inverse of 1 0 0 -1 10 280, which
    // maps x to x - 10 and y to 280 - y.
    EXPECT_EQ(s.rfind("1 0 0 -1 0 300 cm\n1 0 0 1 10 20 cm\n", 0), 0u) << s;
    /* the inverse of flip and translation */
    EXPECT_NE(s.find("1 0 0 -1 -10 280 cm\n"), std::string::npos) << s;
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* Save levels belong to their page: a page suspended inside a save keeps
 * its levels while another page is drawn from level 0. */
TEST(Gstate, SaveLevelsStayWithTheirPage)
{
    GfxDoc g;
    PDF *p = g.d.p;
    // The three expected operators are one at level 1 of the first page, one on the second page
    // and one at level 0 of the first page after its restore.
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_save(p);
    PDF_setlinewidth(p, 2);
    PDF_suspend_page(p, "");

    PDF_begin_page_ext(p, 100, 100, "");
    PDF_setlinewidth(p, 2);              /* level 0 of a new page: written */
    PDF_end_page_ext(p, "");

    // Resuming must bring back both the save depth and the width tracked at that depth. With the
    // depth lost, the restore below would have no matching save.
    PDF_resume_page(p, "pagenumber=1");
    PDF_setlinewidth(p, 2);              /* still at the saved level: nothing */
    PDF_restore(p);
    PDF_setlinewidth(p, 2);              /* level 0 again: written */
    PDF_end_page_ext(p, "");
    EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    g.finish();
    EXPECT_EQ(count_of(g.streams(), "2 w\n"), 3) << g.streams();
    EXPECT_TRUE(qpdf_ok(g.path));
}

}  // namespace

#include "p_color.h"

namespace {

/* The colour state is saved and restored with the graphics state, and
 * initgraphics brings back the default colour. */
TEST(Gstate, ColourStateFollowsSaveAndRestore)
{
    // Red is written, then green inside the save. The restore makes red current again, so the next
    // red writes nothing; after initgraphics it is written once more. That gives two reds and one
    // green.
    std::string ops = page_ops([](PDF *p) {
        pdf__setcolor(p, "fill", "rgb", 1, 0, 0, 0);
        PDF_save(p);
        pdf__setcolor(p, "fill", "rgb", 0, 1, 0, 0);
        PDF_restore(p);
        pdf__setcolor(p, "fill", "rgb", 1, 0, 0, 0);
        PDF_initgraphics(p);
        pdf__setcolor(p, "fill", "rgb", 1, 0, 0, 0);
    });
    EXPECT_EQ(count_of(ops, "1 0 0 rg\n"), 2) << ops;
    EXPECT_EQ(count_of(ops, "0 1 0 rg\n"), 1) << ops;
    // The last red is the one after initgraphics, so the gray operator that resets the colour has
    // to stand somewhere before it.
    size_t init = ops.rfind("1 0 0 rg\n");
    EXPECT_NE(ops.substr(0, init).find(" g\n"), std::string::npos) << ops;
}

}  // namespace
