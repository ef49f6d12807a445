/* Plane geometry: matrices, boxes, intersections, flattening, placement. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core_testkit.h"
#include "pc_geom.h"

namespace {

using coretest::raised;

constexpr double EPS = 1e-9;

// The do/while (0) wrapper makes the two checks a single statement, so the macro can be the body
// of an unbraced if or for, as several tests here use it. The argument v is evaluated twice, so
// pass an expression without side effects. The tolerance of 1e-6 is wider than EPS.
#define EXPECT_VEC(v, X, Y)            \
    do {                               \
        EXPECT_NEAR((v).x, (X), 1e-6); \
        EXPECT_NEAR((v).y, (Y), 1e-6); \
    } while (0)

// The arguments follow the element order a to f, where a point maps to x' = a*x + c*y + e and y' =
// b*x + d*y + f. Swapping B and C in a call would therefore expect the transposed linear part,
// which for a rotation means the opposite turn.
#define EXPECT_MATRIX(M, A, B, C, D, E, F) \
    do {                                   \
        EXPECT_NEAR((M).a, (A), 1e-9);     \
        EXPECT_NEAR((M).b, (B), 1e-9);     \
        EXPECT_NEAR((M).c, (C), 1e-9);     \
        EXPECT_NEAR((M).d, (D), 1e-9);     \
        EXPECT_NEAR((M).e, (E), 1e-9);     \
        EXPECT_NEAR((M).f, (F), 1e-9);     \
    } while (0)

// Adds nothing to the base fixture except the suite name Geometry. TEST_F builds a new fixture
// object for each test, so no matrix, box or point carries over from one test to the next.
class Geometry : public coretest::CoreTest {};

/* ---------------------------------------------------------------- matrices */

TEST_F(Geometry, MatrixBuilders)
{
    pdc_matrix M;
    pdc_identity_matrix(&M);
    EXPECT_TRUE(pdc_is_identity_matrix(&M));
    pdc_translation_matrix(3, -4, &M);
    EXPECT_MATRIX(M, 1, 0, 0, 1, 3, -4);
    pdc_scale_matrix(2, 5, &M);
    EXPECT_MATRIX(M, 2, 0, 0, 5, 0, 0);
    // The angle is in degrees and positive angles turn counter-clockwise: the point (1, 0) goes to
    // (a, b) = (0, 1).
    pdc_rotation_matrix(90, &M);
    EXPECT_MATRIX(M, 0, 1, -1, 0, 0, 0);
    // The first angle sets b = tan(45) = 1 and the second sets c = tan(0) = 0, so (1, 0) is lifted
    // to (1, 1) while (0, 1) stays.
    pdc_skew_matrix(45, 0, &M);
    EXPECT_MATRIX(M, 1, 1, 0, 1, 0, 0);
    // The vector (3, 4) has length 5, so its direction gives cosine 3/5 and sine 4/5. The result
    // is a pure rotation that turns the x axis onto the vector, with no scaling by its length.
    pdc_align_matrix(3, 4, &M);
    EXPECT_MATRIX(M, 0.6, 0.8, -0.8, 0.6, 0, 0);
    pdc_align_matrix(1e-7, 0, &M);
    EXPECT_TRUE(pdc_is_identity_matrix(&M));

    pdc_matrix N = {1, 0, 0, 1, 5e-7, 0};
    EXPECT_TRUE(pdc_is_identity_matrix(&N));   /* within the tolerance */
    // Together with 5e-7 above, this brackets the tolerance: an offset of 5e-7 still counts as
    // identity, 2e-6 does not. pdc_matrixes_equal has to tell the same 2e-6 apart below.
    N.e = 2e-6;
    EXPECT_FALSE(pdc_is_identity_matrix(&N));
    pdc_identity_matrix(&M);
    EXPECT_FALSE(pdc_matrixes_equal(&M, &N));
    N.e = 0;
    EXPECT_TRUE(pdc_matrixes_equal(&M, &N));
}

TEST_F(Geometry, MatrixMultiplyAppliesFirstArgumentFirst)
{
    struct Case {
        pdc_matrix M, N;
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 10, 0}, {2, 0, 0, 2, 0, 0}},     /* translate, then scale */
        {{2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 0}},     /* scale, then translate */
        {{0, 1, -1, 0, 0, 0}, {1, 0, 0, 1, 3, 4}},
        {{1.5, 0.2, -0.3, 0.7, 4, -2}, {0.9, -1.1, 0.4, 2.2, -7, 8}},
    };
    const pdc_vector pts[] = {{0, 0}, {1, 0}, {0, 1}, {-3.5, 2.25}};
    for (const Case &c : cases) {
        // pdc_multiply_matrix writes the product over its second argument, so N is copied to leave
        // the table's value usable for the step-by-step transformation below.
        pdc_matrix P = c.N;
        pdc_multiply_matrix(&c.M, &P);
        for (const pdc_vector &p : pts) {
            double x1, y1, x2, y2;
            // Transforms each point by M and then by N, and expects the product P to land on the
            // same place in one step. The first two rows hold the same pair in both orders, so a
            // product built the wrong way round fails.
            pdc_transform_point(&c.M, p.x, p.y, &x1, &y1);
            pdc_transform_point(&c.N, x1, y1, &x2, &y2);
            double x3, y3;
            pdc_transform_point(&P, p.x, p.y, &x3, &y3);
            EXPECT_NEAR(x3, x2, EPS);
            EXPECT_NEAR(y3, y2, EPS);
        }
    }
    pdc_matrix T = {2, 0, 0, 2, 0, 0};
    pdc_matrix S = {1, 0, 0, 1, 10, 0};
    // Order worked out: the shift of 10 comes first and is then doubled, so e becomes 20. With the
    // arguments swapped it would remain 10.
    pdc_multiply_matrix(&S, &T);
    EXPECT_MATRIX(T, 2, 0, 0, 2, 20, 0);
}

TEST_F(Geometry, MatrixInvert)
{
    // The last row has a determinant of only 1e-8 and must still be inverted. It marks the small
    // end of the accepted range, against the 1e-11 refused in the singular test.
    const pdc_matrix cases[] = {
        {1, 0, 0, 1, 0, 0},   {2, 0, 0, 4, 10, -6},    {0, 1, -1, 0, 3, 3},
        {1.5, 0.2, -0.3, 0.7, 4, -2}, {1e-4, 0, 0, 1e-4, 1, 1},
    };
    for (const pdc_matrix &M : cases) {
        pdc_matrix I;
        pdc_invert_matrix(pdc, &I, &M);
        pdc_matrix P = I;
        pdc_multiply_matrix(&M, &P);
        EXPECT_TRUE(pdc_is_identity_matrix(&P));

        pdc_matrix same = M;   /* inverting in place gives the same result */
        // Source and destination are the same object here, so the inversion must not read an
        // element after it has replaced it.
        pdc_invert_matrix(pdc, &same, &same);
        EXPECT_TRUE(pdc_matrixes_equal(&same, &I));
    }
}

TEST_F(Geometry, SingularMatrixRaises1914)
{
    // The determinants are 0, 4 - 4 = 0, 1e-11 and NaN. The third is not zero but too small to
    // divide by. The NaN row matters because any ordered comparison with NaN is false, so a plain
    // "smaller than the limit" test would let it through.
    const pdc_matrix singular[] = {
        {0, 0, 0, 0, 5, 5}, {1, 2, 2, 4, 0, 0}, {1e-6, 0, 0, 1e-5, 0, 0},
        {NAN, 0, 0, 1, 0, 0},
    };
    for (const pdc_matrix &M : singular) {
        // The nines make a partial write visible: when the call raises, the destination must keep
        // its old contents.
        pdc_matrix out = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(raised(pdc, [&] { pdc_invert_matrix(pdc, &out, &M); }), 1914);
        EXPECT_MATRIX(out, 9, 9, 9, 9, 9, 9);
    }
    pdc_matrix out;
    const pdc_matrix Z = {0, 0, 0, 0, 5, 5};
    // The exception is caught inside raised(), and the message is then read from the context. It
    // lists the six elements in the order a to f with six decimals. Nothing reads out after this
    // call.
    raised(pdc, [&] { pdc_invert_matrix(pdc, &out, &Z); });
    EXPECT_STREQ(pdc_get_errmsg(pdc),
                 "Matrix [0.000000 0.000000 0.000000 0.000000 5.000000 5.000000] not invertible");
}

TEST_F(Geometry, TransformVectorsAndScalars)
{
    const pdc_matrix M = {0, 2, -2, 0, 10, 20};   /* rotate 90, scale 2, move */
    pdc_vector v = {1, 1}, out;
    // x = -2*1 + 10 = 8 and y = 2*1 + 20 = 22. With a separate destination v keeps (1, 1), which
    // the next call relies on.
    pdc_transform_vector(&M, &v, &out);
    EXPECT_VEC(out, 8, 22);
    // The relative variant leaves out the translation e, f, so the same vector gives (-2, 2). Use
    // it for distances and directions, not for positions.
    pdc_transform_rvector(&M, &v, &out);
    EXPECT_VEC(out, -2, 2);
    pdc_transform_vector(&M, &v, nullptr);   /* in place */
    EXPECT_VEC(v, 8, 22);
    // A length is scaled by the square root of the absolute determinant: sqrt(4) = 2, so 3 becomes
    // 6. For the mirroring matrix below the determinant is -4; the sign is dropped and the factor
    // is again 2, not the mean 2.5 of the two axis scales.
    EXPECT_NEAR(pdc_transform_scalar(&M, 3), 6, EPS);
    const pdc_matrix flip = {-1, 0, 0, 4, 0, 0};
    EXPECT_NEAR(pdc_transform_scalar(&flip, 1), 2, EPS);
}

/* ---------------------------------------------------------------- vectors */

TEST_F(Geometry, VectorsAndLines)
{
    pdc_vector O = {0, 0}, X = {1, 0}, P = {0, 1};
    // The distance is signed by the side of the directed line from O to X: points to the left,
    // such as (0, 1), are negative and points to the right are positive.
    EXPECT_NEAR(pdc_dist_point_line(&P, &O, &X), -1, EPS);
    pdc_vector Q = {5, -2};
    EXPECT_NEAR(pdc_dist_point_line(&Q, &O, &X), 2, EPS);
    // Two equal points define no direction, and the result is then exactly 0 instead of a division
    // by a zero length.
    EXPECT_EQ(pdc_dist_point_line(&Q, &O, &O), 0);

    double ux, uy;
    pdc_vector B = {3, 4};
    // A null start point stands for the origin, so this is the length of B itself, with the unit
    // vector returned through ux and uy.
    EXPECT_NEAR(pdc_get_unitvector(nullptr, &B, &ux, &uy), 5, EPS);
    EXPECT_NEAR(ux, 0.6, EPS);
    EXPECT_NEAR(uy, 0.8, EPS);
    // For coinciding points the unit vector is (0, 0), not NaN, so callers can test the returned
    // length or use the components without a special case.
    EXPECT_NEAR(pdc_get_unitvector(&X, &X, &ux, &uy), 0, EPS);
    EXPECT_EQ(ux, 0);
    EXPECT_EQ(uy, 0);

    pdc_vector A1 = {0, 0}, B1 = {10, 0};
    // Both end points are shifted in place. The direction is +x, so its right-hand side is -y and
    // a distance of 2 moves both to y = -2.
    pdc_parallel_translation(2, &A1, &B1);   /* to the right of the direction */
    EXPECT_VEC(A1, 0, -2);
    EXPECT_VEC(B1, 10, -2);

    // The points differ by 5e-7 in each coordinate and must still count as one point.
    pdc_vector p1 = {1, 1}, p2 = {1 + 5e-7, 1 - 5e-7};
    EXPECT_TRUE(pdc_isident_points(&p1, &p2));
    EXPECT_NEAR(pdc_get_vector_length(&O, &B), 5, EPS);
}

/* ---------------------------------------------------------------- rectangles */

TEST_F(Geometry, RectangleIntersection)
{
    struct Case {
        pdc_rectangle r1, r2;
        int want;
        pdc_rectangle result;
    };
    // Contact without area does not count as an intersection: a shared edge or corner returns 0.
    // In the last row both inputs have their corners swapped, yet the result comes out with the
    // lower left corner first.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, 1, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, 0, {0, 0, 0, 0}},     /* shared edge */
        {{0, 0, 10, 10}, {10, 10, 20, 20}, 0, {0, 0, 0, 0}},    /* shared corner */
        {{0, 0, 10, 10}, {2, 3, 4, 5}, 1, {2, 3, 4, 5}},        /* inside */
        {{0, 0, 10, 10}, {20, 20, 30, 30}, 0, {0, 0, 0, 0}},
        {{10, 10, 0, 0}, {15, 15, 5, 5}, 1, {5, 5, 10, 10}},    /* not normalised */
    };
    for (const Case &c : cases) {
        // The -1 values show that the result is written even when nothing intersects; it must then
        // be all zeros.
        pdc_rectangle r = {-1, -1, -1, -1};
        EXPECT_EQ(pdc_rect_intersect(&r, &c.r1, &c.r2), c.want);
        EXPECT_EQ(r.llx, c.result.llx);
        EXPECT_EQ(r.lly, c.result.lly);
        EXPECT_EQ(r.urx, c.result.urx);
        EXPECT_EQ(r.ury, c.result.ury);
        // The result pointer is optional: with null the call serves as a plain yes/no test and
        // must return the same value.
        EXPECT_EQ(pdc_rect_intersect(nullptr, &c.r1, &c.r2), c.want);
    }
}

TEST_F(Geometry, RectangleHelpers)
{
    pdc_rectangle r, n;
    pdc_rect_init(&r, 10, 20, 0, 5);
    pdc_rect_normalize2(&n, &r);
    EXPECT_EQ(n.llx, 0);
    EXPECT_EQ(n.lly, 5);
    EXPECT_EQ(n.urx, 10);
    EXPECT_EQ(n.ury, 20);
    EXPECT_EQ(r.llx, 10);   /* source untouched */
    pdc_rect_normalize(&r);
    EXPECT_EQ(r.llx, 0);

    EXPECT_TRUE(pdc_rect_isnull(nullptr));
    pdc_rect_init(&r, 0, 0, 0, 0);
    EXPECT_TRUE(pdc_rect_isnull(&r));
    // The null test is exact, without a tolerance: a height of 1e-9 is enough to make the
    // rectangle non-null.
    r.ury = 1e-9;
    EXPECT_FALSE(pdc_rect_isnull(&r));

    pdc_rectangle outer = {0, 0, 10, 10}, in = {0, 0, 10, 10}, out = {0, 0, 10.1, 10};
    EXPECT_TRUE(pdc_rect_contains(&outer, &in));   /* edges included */
    EXPECT_FALSE(pdc_rect_contains(&outer, &out));

    pdc_vector p[5];
    pdc_matrix M = {1, 0, 0, 1, 100, 0};
    // Five points are written, so the buffer must hold five: lower left, lower right, upper right,
    // upper left, and the first one again to close the outline. The matrix shifts each by 100 in
    // x.
    pdc_rect2polyline(&M, &outer, p);
    EXPECT_VEC(p[0], 100, 0);
    EXPECT_VEC(p[1], 110, 0);
    EXPECT_VEC(p[2], 110, 10);
    EXPECT_VEC(p[3], 100, 10);
    EXPECT_VEC(p[4], 100, 0);
    pdc_box box = {{1, 2}, {3, 4}};
    // A null matrix means no transformation. The points left in p are reused as input for the
    // bounding box below.
    pdc_box2polyline(nullptr, &box, p);
    EXPECT_VEC(p[1], 3, 2);
    EXPECT_VEC(p[4], 1, 2);

    pdc_rectangle bound;
    // With no points the bounds stay inverted at +1e18 and -1e18, so any ordinary first point
    // would replace them. A caller has to handle this empty result before using it as a rectangle.
    pdc_polyline2rect(p, 0, &bound);
    EXPECT_EQ(bound.llx, 1e18);
    EXPECT_EQ(bound.urx, -1e18);
    pdc_polyline2rect(p, 5, &bound);
    EXPECT_EQ(bound.llx, 1);
    EXPECT_EQ(bound.ury, 4);
}

TEST_F(Geometry, RectangleCornerSelection)
{
    struct Case {
        int mask, count, first;
    };
    // Bits 1, 2, 4 and 8 select the corners 0 to 3, counter-clockwise from the lower left. The
    // count is the number of set bits, and first is the corner where the run of neighbours begins.
    // Example: 0xB selects 0, 1 and 3; going round, the run is 3, 0, 1, so first is 3. For an
    // empty mask, a full mask and two opposite corners first is 0.
    const Case cases[] = {
        {0x0, 0, 0}, {0xF, 4, 0}, {0x1, 1, 0}, {0x4, 1, 2}, {0x8, 1, 3},
        {0x3, 2, 0}, {0x6, 2, 1}, {0x9, 2, 3},     /* ul then ll: the run wraps */
        {0x5, 2, 0},                               /* not adjacent: no run */
        {0x7, 3, 0}, {0xE, 3, 1}, {0xD, 3, 2}, {0xB, 3, 3},
    };
    pdc_rectangle r = {0, 0, 4, 2};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        pdc_vector pts[4];
        int first = -1;
        EXPECT_EQ(pdc_get_rectpoints(&r, c.mask, pts, &first), c.count);
        EXPECT_EQ(first, c.first);
        // The four corners are filled in whatever the mask is, so the caller picks the selected
        // ones by index, starting at first.
        EXPECT_VEC(pts[0], 0, 0);
        EXPECT_VEC(pts[1], 4, 0);
        EXPECT_VEC(pts[2], 4, 2);
        EXPECT_VEC(pts[3], 0, 2);
    }
}

TEST_F(Geometry, Boxes)
{
    pdc_box b;
    // The box starts inverted at +1e18 and -1e18, so the first adapted point sets both corners.
    // Starting from zeros would wrongly include the origin in every box.
    pdc_init_box(&b);
    EXPECT_EQ(b.ll.x, 1e18);
    EXPECT_EQ(b.ur.y, -1e18);
    const pdc_vector pts[] = {{3, -1}, {-2, 5}, {0, 0}};
    for (const pdc_vector &p : pts)
        pdc_adapt_box(&b, &p);
    EXPECT_VEC(b.ll, -2, -1);
    EXPECT_VEC(b.ur, 3, 5);

    struct Case {
        pdc_box in;
        double ydir;
        pdc_box out;
        int ok;
    };
    // The return value tells whether both sides are long enough: 0.001 is refused, 0.0011
    // accepted. The corners are put in order either way. With ydir -1 the lower corner is the one
    // with the larger y.
    const Case cases[] = {
        {{{10, 10}, {0, 0}}, 1, {{0, 0}, {10, 10}}, 1},
        {{{0, 0}, {10, 10}}, -1, {{0, 10}, {10, 0}}, 1},    /* top-down */
        {{{0, 0}, {10, 0.001}}, 1, {{0, 0}, {10, 0.001}}, 0},
        {{{0, 0}, {0.0011, 5}}, 1, {{0, 0}, {0.0011, 5}}, 1},
    };
    for (const Case &c : cases) {
        pdc_box x = c.in;
        EXPECT_EQ(pdc_normalize_box(&x, c.ydir), c.ok);
        EXPECT_VEC(x.ll, c.out.ll.x, c.out.ll.y);
        EXPECT_VEC(x.ur, c.out.ur.x, c.out.ur.y);
    }

    pdc_matrix R;
    pdc_rotation_matrix(45, &R);
    pdc_box sq = {{0, 0}, {1, 1}}, t;
    // The result is the upright bounding box of the four turned corners. The turned square reaches
    // x = -sqrt(0.5) and +sqrt(0.5) through its other two corners; transforming only ll and ur
    // would give a box of zero width.
    pdc_transform_box(&R, &sq, &t);
    EXPECT_VEC(t.ll, -std::sqrt(0.5), 0);
    EXPECT_VEC(t.ur, std::sqrt(0.5), std::sqrt(2.0));
    // A null destination replaces the input box in place.
    pdc_transform_box(&R, &sq, nullptr);
    EXPECT_VEC(sq.ur, std::sqrt(0.5), std::sqrt(2.0));
}

/* ---------------------------------------------------------------- intersections */

TEST_F(Geometry, SegmentIntersection)
{
    struct Case {
        pdc_vector A, B, C, D;
        int want;
        pdc_vector X;
    };
    // A touch at an end point counts as a hit, whereas parallel and collinear segments return 0
    // even if they overlap. In the fifth row the lines would meet at (11, 0), but the first
    // segment stops at x = 10.
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, {5, 5}},
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, 1, {10, 0}},   /* touch at an end */
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, 0, {}},          /* parallel */
        {{0, 0}, {10, 0}, {5, 0}, {15, 0}, 0, {}},          /* collinear overlap */
        {{0, 0}, {10, 0}, {11, -1}, {11, 1}, 0, {}},        /* beyond the end */
        {{0, 0}, {0, 10}, {-5, 3}, {5, 3}, 1, {0, 3}},
    };
    for (const Case &c : cases) {
        pdc_vector X = {-99, -99};
        EXPECT_EQ(pdc_intersect_lines(&c.A, &c.B, &c.C, &c.D, &X), c.want);
        if (c.want)
            EXPECT_VEC(X, c.X.x, c.X.y);
    }
}

TEST_F(Geometry, PolylineIntersectionCountsSharedVertexOnce)
{
    pdc_vector pts[] = {{0, 0}, {10, 0}, {10, 10}, {20, 10}};
    pdc_polyline pl = {4, pts};

    struct Case {
        pdc_vector A, B;
        std::vector<pdc_vector> hits;
    };
    // The line through (10, 10) touches both the second and the third segment there, and the two
    // findings must be merged into one. In the last row the overlapped segment adds nothing of its
    // own; the hit at (10, 0) is where the first segment ends.
    const Case cases[] = {
        {{5, -5}, {5, 5}, {{5, 0}}},
        {{0, 5}, {20, 5}, {{10, 5}}},
        {{15, -5}, {15, 20}, {{15, 10}}},
        {{-5, 20}, {30, -15}, {{10, 5}}},
        {{5, 15}, {15, 5}, {{10, 10}}},      /* through the vertex (10, 10): once */
        {{-1, -1}, {-1, 30}, {}},
        {{10, -5}, {10, 5}, {{10, 0}}},      /* ends on a vertex, along a segment */
    };
    for (const Case &c : cases) {
        // Both found and split.p become the caller's property and are released with pdc_free after
        // the checks.
        pdc_vector *found = nullptr;
        pdc_polyline split;
        int n = pdc_intersect_polyline(pdc, &c.A, &c.B, &pl, &found, &split);
        // An ASSERT, because the loop below indexes found and the expected hits up to n, and a
        // wrong count would read past the end.
        ASSERT_EQ(n, (int) c.hits.size());
        for (int i = 0; i < n; ++i)
            EXPECT_VEC(found[i], c.hits[i].x, c.hits[i].y);
        /* the split polyline holds every point plus the hits */
        EXPECT_EQ(split.np, 4 + n);
        EXPECT_VEC(split.p[0], 0, 0);
        EXPECT_VEC(split.p[split.np - 1], 20, 10);
        pdc_free(pdc, found);
        pdc_free(pdc, split.p);
    }

    pdc_polyline empty = {0, nullptr};
    pdc_vector A = {0, 0}, B = {1, 1};
    pdc_vector *found = nullptr;
    pdc_polyline split;
    // An empty polyline sets found to null and split.np to 0, so there is nothing to release here.
    EXPECT_EQ(pdc_intersect_polyline(pdc, &A, &B, &empty, &found, &split), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(split.np, 0);
}

TEST_F(Geometry, CircleAndSegment)
{
    const pdc_vector C = {0, 0};
    struct Case {
        pdc_vector A, B;
        int want;
    };
    // Only hits within the segment count. From the centre to (20, 0) the full line meets the
    // circle at x = -10 and x = 10, but just the second lies on the segment. A tangent yields one
    // hit rather than two equal ones, and a segment of zero length yields none.
    const Case cases[] = {
        {{-20, 0}, {20, 0}, 2},    /* secant through the centre */
        {{-20, 10}, {20, 10}, 1},  /* tangent */
        {{-20, 11}, {20, 11}, 0},  /* misses */
        {{0, -20}, {0, 20}, 2},    /* vertical: parametrised by y */
        {{0, 0}, {20, 0}, 1},      /* from the centre outwards */
        {{0, 0}, {5, 0}, 0},       /* ends inside the circle */
        {{3, 3}, {3, 3}, 0},       /* no segment */
    };
    for (const Case &c : cases) {
        pdc_vector X[2];
        int n = pdc_intersect_circle_line(&C, 10, &c.A, &c.B, X);
        EXPECT_EQ(n, c.want);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(std::hypot(X[i].x, X[i].y), 10, 1e-9);
    }
}

TEST_F(Geometry, PolylineWalkAndLength)
{
    pdc_vector pts[] = {{0, 0}, {10, 0}, {10, 5}};
    pdc_polyline pl = {3, pts};
    EXPECT_NEAR(pdc_get_polyline_length(&pl), 15, EPS);
    struct Case {
        double dist;
        int seg;
        pdc_vector at;
    };
    // The result is the index of the segment that holds the given distance, with the point in p.
    // 12.5 uses up the 10 of the first segment and goes 2.5 into the second. A distance exactly on
    // a vertex belongs to the following segment, negative distances start at the first point, and
    // the full length of 15 or more gives -1.
    const Case cases[] = {
        {-3, 0, {0, 0}}, {0, 0, {0, 0}}, {4, 0, {4, 0}}, {10, 1, {10, 0}}, {12.5, 1, {10, 2.5}},
        {15, -1, {}}, {99, -1, {}},
    };
    for (const Case &c : cases) {
        pdc_vector p = {-1, -1};
        EXPECT_EQ(pdc_get_polyline_start(c.dist, &pl, &p), c.seg);
        if (c.seg >= 0)
            EXPECT_VEC(p, c.at.x, c.at.y);
    }
    pdc_polyline one = {1, pts};
    pdc_vector p;
    // A single point has no segment, so even distance 0 finds no start, and the length is 0.
    EXPECT_EQ(pdc_get_polyline_start(0, &one, &p), -1);
    EXPECT_EQ(pdc_get_polyline_length(&one), 0);

    pdc_polyline grow;
    pdc_init_polyline(&grow);
    pdc_modify_polyline(pdc, pts, 3, &grow);
    // A null source adds room for two points without copying any, and a count of 0 changes
    // nothing, so np goes 3, 5, 5. The points already stored must survive the growth.
    pdc_modify_polyline(pdc, nullptr, 2, &grow);
    pdc_modify_polyline(pdc, pts, 0, &grow);
    EXPECT_EQ(grow.np, 5);
    EXPECT_VEC(grow.p[2], 10, 5);
    pdc_polyline *list = static_cast<pdc_polyline *>(pdc_malloc(pdc, sizeof(pdc_polyline), "t"));
    // The struct copy shares the point array between grow and the list, so grow.p must not be
    // freed separately once the list has been handed to pdc_delete_polylinelist.
    list[0] = grow;
    EXPECT_EQ(pdc_delete_polylinelist(pdc, list, 1), nullptr);
}

/* ---------------------------------------------------------------- flattening */

TEST_F(Geometry, BezierFlattening)
{
    struct Case {
        pdc_vector A, B;
        double precision;
        int want;
    };
    // The counts fit 2 * distance / precision, cut to an integer: 2 * 5 / 0.3 = 33.3 gives 33. The
    // minimum is 3, which lifts the second row's 2 and also covers zero and NaN distances. The
    // upper bound has to apply before the conversion to int, since converting a double such as
    // 2e30 is undefined behaviour.
    const Case cases[] = {
        {{0, 0}, {10, 0}, 1, 20}, {{0, 0}, {1, 0}, 1, 3}, {{0, 0}, {0, 0}, 1, 3},
        {{0, 0}, {3, 4}, 0.3, 33},
        {{0, 0}, {10, 0}, 0, PDC_MAX_VERTICES},          /* no precision */
        {{0, 0}, {1e30, 0}, 1, PDC_MAX_VERTICES},        /* bounded */
        {{0, 0}, {NAN, 0}, 1, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdc_bezier_num_vertices(&c.A, &c.B, c.precision), c.want);

    pdc_vector P0 = {0, 0}, P1 = {0, 10}, P2 = {10, 10}, P3 = {10, 0};
    pdc_vector pts[5];
    // Five points split the parameter into steps of 0.25. At t = 0.25 the weights of P1, P2 and P3
    // are 0.421875, 0.140625 and 0.015625, giving x = 1.40625 + 0.15625 = 1.5625 and y = 4.21875 +
    // 1.40625 = 5.625.
    pdc_bezier2polyline(&P0, &P1, &P2, &P3, 5, pts);
    EXPECT_VEC(pts[0], 0, 0);
    EXPECT_VEC(pts[4], 10, 0);
    EXPECT_VEC(pts[2], 5, 7.5);   /* t = 0.5 */
    EXPECT_VEC(pts[1], 1.5625, 5.625);
}

TEST_F(Geometry, ArcFromThreePoints)
{
    struct Case {
        pdc_vector S, E, T;
        int ok;
        pdc_vector centre;
        double radius, sweep;
    };
    const double pi = PDC_PI;
    // The arc runs from S to E through T, and T decides the direction: positive sweeps are
    // counter-clockwise. In the third row the short way from (1, 0) to (0, 1) misses (-1, 0), so
    // the arc goes clockwise over 270 degrees. With S equal to E, T is taken as the opposite point
    // of a full circle, which puts the centre halfway between them.
    const Case cases[] = {
        {{1, 0}, {-1, 0}, {0, 1}, 1, {0, 0}, 1, pi},          /* counter-clockwise */
        {{1, 0}, {-1, 0}, {0, -1}, 1, {0, 0}, 1, -pi},        /* clockwise */
        {{1, 0}, {0, 1}, {-1, 0}, 1, {0, 0}, 1, -1.5 * pi},   /* clockwise, long way */
        {{0, 0}, {0, 0}, {20, 0}, 1, {10, 0}, 10, 2 * pi},    /* full circle */
        {{0, 0}, {0, 0}, {0, 0}, 0, {}, 0, 0},
        {{0, 0}, {10, 0}, {5, 0}, 0, {}, 0, 0},               /* collinear */
    };
    for (const Case &c : cases) {
        pdc_circarc arc;
        arc.type = 77;
        ASSERT_EQ(pdc_get_circarc_from_3points(&c.S, &c.E, &c.T, &arc), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(arc.type, 77);   /* the caller's word stays */
        EXPECT_VEC(arc.center, c.centre.x, c.centre.y);
        EXPECT_NEAR(arc.radius, c.radius, 1e-9);
        EXPECT_NEAR(arc.sweep, c.sweep, 1e-9);
        // Both angles are reduced to the range from 0 to 2 pi, so the sweep cannot be recovered
        // from their difference. The full circle starts at pi with a sweep of 2 pi, and start plus
        // sweep would be 3 pi. Use the sweep field for direction and extent.
        EXPECT_GE(arc.startangle, 0);
        EXPECT_LT(arc.endangle, 2 * pi);
    }
}

TEST_F(Geometry, ArcFlattening)
{
    pdc_circarc full;
    pdc_vector S = {10, 0}, T = {-10, 0};
    ASSERT_TRUE(pdc_get_circarc_from_3points(&S, &S, &T, &full));
    EXPECT_NEAR(full.radius, 10, EPS);
    // The arc length is 2 * pi * 10 = 62.8, which at precision 1 gives 63 vertices. A precision of
    // 0 falls back to the maximum instead of dividing by zero.
    EXPECT_EQ(pdc_circarc_num_vertices(&full, 1), 63);
    EXPECT_EQ(pdc_circarc_num_vertices(&full, 0), PDC_MAX_VERTICES);

    std::vector<pdc_vector> pts(63);
    pdc_circarc2polyline(&full, 63, pts.data());
    for (const pdc_vector &p : pts)
        EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-9);
    // Compared with EXPECT_EQ on purpose: the end point must match bit for bit, so that a
    // following path segment joins without a gap. A point computed from sine and cosine could be
    // off by rounding.
    EXPECT_EQ(pts.back().x, S.x);   /* the end point exactly */
    EXPECT_EQ(pts.back().y, S.y);
    // 63 points leave 62 steps, so the second point lies at an angle of 2 pi / 62.
    EXPECT_VEC(pts[1], 10 * std::cos(2 * PDC_PI / 62), 10 * std::sin(2 * PDC_PI / 62));

    pdc_circarc small;
    pdc_vector s2 = {0.1, 0}, t2 = {-0.1, 0};
    ASSERT_TRUE(pdc_get_circarc_from_3points(&s2, &s2, &t2, &small));
    // The circumference is only about 0.63, so the minimum of 3 vertices applies.
    EXPECT_EQ(pdc_circarc_num_vertices(&small, 1), 3);

    /* a clockwise half circle runs through the lower half */
    pdc_circarc cw;
    pdc_vector a = {1, 0}, e = {-1, 0}, low = {0, -1};
    ASSERT_TRUE(pdc_get_circarc_from_3points(&a, &e, &low, &cw));
    pdc_vector half[3];
    pdc_circarc2polyline(&cw, 3, half);
    EXPECT_VEC(half[1], 0, -1);
    pdc_vector one[1];
    // With room for a single vertex the end point is written, not the start.
    pdc_circarc2polyline(&cw, 1, one);
    EXPECT_VEC(one[0], -1, 0);
}

TEST_F(Geometry, ArcRoundingACorner)
{
    pdc_vector P0 = {0, 0}, V = {10, 0}, P2 = {10, 10};
    pdc_circarc arc;
    // The vertex is the third argument, after both outer points. With radius 2 the arc begins 2
    // before V and ends 2 after it. The centre is (8, 2), and the middle point lies 2 away from it
    // towards V, at (8 + sqrt(2), 2 - sqrt(2)).
    ASSERT_TRUE(pdc_get_circarc_from_vertex(&P0, &P2, &V, 2, pdc_false, &arc));
    EXPECT_VEC(arc.start, 8, 0);
    EXPECT_VEC(arc.end, 10, 2);
    const double h = 2 - std::sqrt(2.0);
    EXPECT_VEC(arc.third, 8 + std::sqrt(2.0), h);   /* middle of the rounding */

    pdc_circarc full;
    // The three points from the previous call are fed into the three-point function, which
    // supplies the centre and radius needed to check the curvature.
    ASSERT_TRUE(pdc_get_circarc_from_3points(&arc.start, &arc.end, &arc.third, &full));
    EXPECT_VEC(full.center, 8, 2);
    EXPECT_NEAR(full.radius, 2, 1e-9);

    ASSERT_TRUE(pdc_get_circarc_from_vertex(&P0, &P2, &V, 2, pdc_true, &arc));
    ASSERT_TRUE(pdc_get_circarc_from_3points(&arc.start, &arc.end, &arc.third, &full));
    EXPECT_VEC(full.center, 10, 0);   /* opposite curvature: centred on V */
    EXPECT_NEAR(full.radius, 2, 1e-9);

    /* straight, reversed, degenerate and too small corners are refused and
     * leave the vertex */
    struct Case {
        pdc_vector P0, P2;
        double r;
    };
    const Case refused[] = {
        {{0, 0}, {20, 0}, 2}, {{0, 0}, {0, 0}, 2}, {{10, 0}, {10, 10}, 2},
        {{0, 0}, {10, 10}, 0.0005},
    };
    for (const Case &c : refused) {
        EXPECT_FALSE(pdc_get_circarc_from_vertex(&c.P0, &c.P2, &V, c.r, pdc_false, &arc));
        // A refused corner still sets arc.third to V, so a caller can draw to the vertex itself in
        // place of the arc.
        EXPECT_VEC(arc.third, 10, 0);
    }
}

/* ---------------------------------------------------------------- placement */

TEST_F(Geometry, PlaceElementWithEveryFitMethod)
{
    struct Case {
        const char *what;
        pdc_fitmethod method;
        double minscale;
        pdc_box box;
        pdc_vector pos;
        pdc_vector size;
        double ydir;
        pdc_box want;
        pdc_vector scale;
    };
    const pdc_box B = {{0, 0}, {100, 50}};
    // Worked examples: meet takes the smaller of 100/200 and 50/200, giving 50 x 50; slice takes
    // the larger, giving 100 x 100. Auto squeezes one axis as long as the factor is not below
    // minscale: 0.5 passes a limit of 0.4, but with 0.75 both axes shrink by 0.5 to 100 x 20. A
    // zero side in box or element would mean scaling by zero or dividing by it, so those rows keep
    // scale 1.
    const Case cases[] = {
        {"meet shrinks to the height", pdc_meet, 1, B, {0, 0}, {200, 200}, 1,
         {{0, 0}, {50, 50}}, {0.25, 0.25}},
        {"slice covers the box", pdc_slice, 1, B, {0, 0}, {200, 200}, 1,
         {{0, 0}, {100, 100}}, {0.5, 0.5}},
        {"meet enlarges", pdc_meet, 1, B, {0, 0}, {10, 10}, 1, {{0, 0}, {50, 50}}, {5, 5}},
        {"meet by width", pdc_meet, 1, B, {1, 1}, {200, 20}, 1,
         {{0, 40}, {100, 50}}, {0.5, 0.5}},
        {"entire is the box", pdc_entire, 1, B, {0.7, 0.2}, {200, 25}, 1, B, {0.5, 2}},
        {"nofit centred larger", pdc_nofit, 1, B, {0.5, 0.5}, {200, 100}, 1,
         {{-50, -25}, {150, 75}}, {1, 1}},
        {"nofit centred smaller", pdc_nofit, 1, B, {0.5, 0.5}, {20, 10}, 1,
         {{40, 20}, {60, 30}}, {1, 1}},
        {"clip keeps size", pdc_clip, 1, B, {1, 1}, {20, 10}, 1, {{80, 40}, {100, 50}}, {1, 1}},
        {"auto smaller keeps size", pdc_tauto, 1, B, {0, 0}, {20, 10}, 1,
         {{0, 0}, {20, 10}}, {1, 1}},
        {"auto squeezes width", pdc_tauto, 0.4, B, {0, 0}, {200, 40}, 1,
         {{0, 0}, {100, 40}}, {0.5, 1}},
        {"auto squeezes height", pdc_tauto, 0.2, B, {0, 0}, {40, 200}, 1,
         {{0, 0}, {40, 50}}, {1, 0.25}},
        {"auto below the limit scales uniformly", pdc_tauto, 0.75, B, {0, 0}, {200, 40}, 1,
         {{0, 0}, {100, 20}}, {0.5, 0.5}},
        {"zero-width box: as nofit", pdc_meet, 1, {{10, 0}, {10, 50}}, {0, 0}, {20, 10}, 1,
         {{10, 0}, {30, 10}}, {1, 1}},
        {"zero-width box, entire: as nofit", pdc_entire, 1, {{10, 0}, {10, 50}}, {0, 0},
         {20, 10}, 1, {{10, 0}, {30, 10}}, {1, 1}},
        {"element without width: as nofit", pdc_entire, 1, B, {0, 0}, {0, 10}, 1,
         {{0, 0}, {0, 10}}, {1, 1}},
        {"element without height, meet: as nofit", pdc_meet, 1, B, {0, 0}, {10, 0}, 1,
         {{0, 0}, {10, 0}}, {1, 1}},
        {"top-down bottom left", pdc_nofit, 1, {{0, 50}, {100, 0}}, {0, 0}, {20, 10}, -1,
         {{0, 50}, {20, 40}}, {1, 1}},
        {"top-down top right", pdc_nofit, 1, {{0, 50}, {100, 0}}, {1, 1}, {20, 10}, -1,
         {{80, 10}, {100, 0}}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pdc_box out;
        pdc_vector scale;
        // The position is passed twice, as the point in the box and as the reference point in the
        // element, so the two coincide. For (1, 1) and an element of 20 x 10, the upper right
        // corner sits at (100, 50), which puts the lower left at (80, 40).
        pdc_place_element(c.method, c.minscale, &c.box, &c.pos, &c.size, &c.pos, c.ydir, &out,
                          &scale);
        EXPECT_VEC(out.ll, c.want.ll.x, c.want.ll.y);
        EXPECT_VEC(out.ur, c.want.ur.x, c.want.ur.y);
        EXPECT_VEC(scale, c.scale.x, c.scale.y);
    }
}

TEST_F(Geometry, PlaceElementReferencePointDiffersFromPosition)
{
    const pdc_box B = {{0, 0}, {100, 50}};
    const pdc_vector pos = {0.5, 0.5}, ref = {0, 0}, size = {10, 10};
    pdc_box out;
    pdc_vector scale;
    // The position picks the box centre (50, 25) and the reference point picks the element's lower
    // left corner, which is placed there. If the reference were ignored, the element would be
    // centred at (45, 20) to (55, 30).
    pdc_place_element(pdc_nofit, 1, &B, &pos, &size, &ref, 1, &out, &scale);
    EXPECT_VEC(out.ll, 50, 25);
    EXPECT_VEC(out.ur, 60, 35);
}

TEST_F(Geometry, StampBand)
{
    struct Case {
        double w, h, q;
        double length, height, x, y;
    };
    // The input q is the wanted ratio of length to height. In the flat and the upright box no
    // slanted band of ratio 5 fits, so the band fills the box with ratio 10, and the length
    // follows the longer side. A box of size 0 gives zeros.
    const Case cases[] = {
        {100, 10, 5, 100, 10, 0, 10},       /* horizontal */
        {10, 100, 5, 100, 10, 10, 0},       /* vertical */
        {0, 0, 5, 0, 0, 0, 0},              /* nothing to fit */
    };
    for (const Case &c : cases) {
        double l, h, x, y;
        pdc_fit_stampbox(c.w, c.h, c.q, &l, &h, &x, &y);
        EXPECT_NEAR(l, c.length, 1e-9);
        EXPECT_NEAR(h, c.height, 1e-9);
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
    }
    double l, h, x, y;
    // At 45 degrees the band fits when (l + h) / sqrt(2) = 100. With l = 5h this gives h = 23.57,
    // and the offsets are h / sqrt(2) = 16.67 = 400/24.
    pdc_fit_stampbox(100, 100, 5, &l, &h, &x, &y);   /* diagonal */
    EXPECT_NEAR(x, 400.0 / 24, 1e-9);
    EXPECT_NEAR(y, 400.0 / 24, 1e-9);
    EXPECT_NEAR(l / h, 5, 1e-9);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(h));
}

} // namespace
