/* Plane geometry: matrices, vectors, rectangles, boxes, polylines, curve
 * flattening, intersections and element placement. */
#include "pc_geom.h"

#include <cmath>
#include <cstring>

namespace {

// The tolerance is absolute and the comparison strict. A NaN on either side compares as unequal.
inline pdc_bool equal(pdc_scalar a, pdc_scalar b)
{
    return std::fabs(a - b) < PDC_FLOAT_PREC;
}

inline pdc_scalar twopi()
{
    return 2 * PDC_PI;
}

/* Angle of (x, y) in 0 .. 2pi. */
pdc_scalar angle_0_2pi(pdc_scalar y, pdc_scalar x)
{
    pdc_scalar a = std::atan2(y, x);
    if (a < 0)
        a += twopi();
    // A tiny negative angle such as -1e-20 rounds to exactly 2pi in the addition above. This
    // second test folds it to 0, so the upper bound stays exclusive.
    if (a >= twopi())
        a -= twopi();
    return a;
}

/* Vertex count from a real estimate: at least 3, bounded, NaN gives 3. */
int bounded_vertices(pdc_scalar n)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, also takes
    // this return.
    if (!(n >= 3))
        return 3;
    // The bound has to come before the cast, because converting a real beyond the int range is
    // undefined.
    if (n > PDC_MAX_VERTICES)
        return PDC_MAX_VERTICES;
    return (int) n;
}

} // namespace

/* ====================================================================== */
/* matrices                                                                */
/* ====================================================================== */

void pdc_identity_matrix(pdc_matrix *M)
{
    *M = {1, 0, 0, 1, 0, 0};
}

// Points are row vectors here: x' = a*x + c*y + e and y' = b*x + d*y + f. The translation
// therefore sits in e and f, the last two members.
void pdc_translation_matrix(pdc_scalar tx, pdc_scalar ty, pdc_matrix *M)
{
    *M = {1, 0, 0, 1, tx, ty};
}

void pdc_scale_matrix(pdc_scalar sx, pdc_scalar sy, pdc_matrix *M)
{
    *M = {sx, 0, 0, sy, 0, 0};
}

// The angle is in degrees, and positive values turn the x axis towards the y axis: 90 gives {0, 1,
// -1, 0}, which takes (1, 0) to (0, 1).
void pdc_rotation_matrix(pdc_scalar angle, pdc_matrix *M)
{
    pdc_scalar phi = angle * PDC_DEG2RAD;
    pdc_scalar c = std::cos(phi), s = std::sin(phi);
    *M = {c, s, -s, c, 0, 0};
}

// Both angles are in degrees. alpha tilts the x axis and beta the y axis: alpha = 45 with beta = 0
// takes (1, 0) to (1, 1) and leaves (0, 1) alone.
void pdc_skew_matrix(pdc_scalar alpha, pdc_scalar beta, pdc_matrix *M)
{
    *M = {1, std::tan(alpha * PDC_DEG2RAD), std::tan(beta * PDC_DEG2RAD), 1, 0, 0};
}

// Builds the rotation that turns the x axis into the direction (x, y), without trigonometry. For
// (3, 4) the length is 5 and the matrix {0.6, 0.8, -0.8, 0.6}, which takes (1, 0) to (0.6, 0.8). A
// vector too short to have a direction gives the identity.
void pdc_align_matrix(pdc_scalar x, pdc_scalar y, pdc_matrix *M)
{
    pdc_scalar l = std::sqrt(x * x + y * y);
    if (l < PDC_FLOAT_PREC) {
        pdc_identity_matrix(M);
        return;
    }
    *M = {x / l, y / l, -y / l, x / l, 0, 0};
}

// Replaces N by M * N, which applies M first and the old N second. With M scaling by 2 and N
// moving by 10 in x, the product has a = 2 and e = 10, so x = 1 becomes 12 and not 22.
void pdc_multiply_matrix(const pdc_matrix *M, pdc_matrix *N)
{
    // Both rows read the old members of N, so the product is collected here before N is
    // overwritten.
    pdc_matrix R;
    R.a = M->a * N->a + M->b * N->c;
    R.b = M->a * N->b + M->b * N->d;
    R.c = M->c * N->a + M->d * N->c;
    R.d = M->c * N->b + M->d * N->d;
    R.e = M->e * N->a + M->f * N->c + N->e;
    R.f = M->e * N->b + M->f * N->d + N->f;
    *N = R;
}

void pdc_invert_matrix(pdc_core *pdc, pdc_matrix *N, const pdc_matrix *M)
{
    pdc_scalar det = M->a * M->d - M->b * M->c;
    // The negated test also rejects a NaN determinant. N is not written in that case.
    if (!(std::fabs(det) >= PDC_SMALLREAL)) {
        pdc_error<PDC_E_MATRIX_NOT_INVERTIBLE>(
            pdc, pdc_errprintf(pdc, "%f %f %f %f %f %f", M->a, M->b, M->c, M->d, M->e, M->f));
        return;
    }
    /* computed into a local record, so N may be M */
    pdc_matrix R;
    R.a = M->d / det;
    R.b = -M->b / det;
    R.c = -M->c / det;
    R.d = M->a / det;
    // The inverse translation is the old one sent through the inverted linear part and negated, so
    // R.a to R.d must be ready first. For a scale of 2 with e = 10, R.a is 0.5 and R.e is -5, and
    // x = 12 maps back to 1.
    R.e = -(M->e * R.a + M->f * R.c);
    R.f = -(M->e * R.b + M->f * R.d);
    *N = R;
}

pdc_bool pdc_is_identity_matrix(const pdc_matrix *M)
{
    return equal(M->a, 1) && equal(M->b, 0) && equal(M->c, 0) &&
           equal(M->d, 1) && equal(M->e, 0) && equal(M->f, 0);
}

pdc_bool pdc_matrixes_equal(const pdc_matrix *M, const pdc_matrix *N)
{
    return equal(M->a, N->a) && equal(M->b, N->b) && equal(M->c, N->c) &&
           equal(M->d, N->d) && equal(M->e, N->e) && equal(M->f, N->f);
}

void pdc_transform_point(const pdc_matrix *M, pdc_scalar x, pdc_scalar y,
                         pdc_scalar *tx, pdc_scalar *ty)
{
    pdc_scalar nx = M->a * x + M->c * y + M->e;
    pdc_scalar ny = M->b * x + M->d * y + M->f;
    *tx = nx;
    *ty = ny;
}

// A null tv transforms v in place. Both coordinates are computed before either is stored, since
// each one needs the old x and y.
void pdc_transform_vector(const pdc_matrix *M, pdc_vector *v, pdc_vector *tv)
{
    pdc_vector r = {M->a * v->x + M->c * v->y + M->e, M->b * v->x + M->d * v->y + M->f};
    *(tv ? tv : v) = r;
}

// Leaves out e and f, which is right for directions and offsets: moving the coordinate system must
// not change them. Positions go through pdc_transform_vector.
void pdc_transform_rvector(const pdc_matrix *M, pdc_vector *v, pdc_vector *tv)
{
    pdc_vector r = {M->a * v->x + M->c * v->y, M->b * v->x + M->d * v->y};
    *(tv ? tv : v) = r;
}

// Scales a length by the square root of the area factor, the geometric mean of unequal scales: 2
// by 8 gives a factor of 4. Taking the absolute value keeps a mirroring matrix from producing the
// root of a negative number.
pdc_scalar pdc_transform_scalar(const pdc_matrix *M, pdc_scalar s)
{
    return s * std::sqrt(std::fabs(M->a * M->d - M->b * M->c));
}

/* ====================================================================== */
/* points, vectors, rectangles, boxes                                      */
/* ====================================================================== */

pdc_bool pdc_isident_points(const pdc_vector *P, const pdc_vector *Q)
{
    return equal(P->x, Q->x) && equal(P->y, Q->y);
}

pdc_scalar pdc_get_vector_length(const pdc_vector *A, const pdc_vector *B)
{
    pdc_scalar dx = B->x - A->x, dy = B->y - A->y;
    return std::sqrt(dx * dx + dy * dy);
}

// With a null A, B itself is taken as the vector. Returns the length before normalising. Exactly 0
// signals a vector too short to have a direction, and pdc_get_circarc_from_vertex tests for that
// value.
pdc_scalar pdc_get_unitvector(const pdc_vector *A, const pdc_vector *B,
                              pdc_scalar *ux, pdc_scalar *uy)
{
    pdc_scalar dx = B->x, dy = B->y;
    if (A) {
        dx -= A->x;
        dy -= A->y;
    }
    pdc_scalar l = std::sqrt(dx * dx + dy * dy);
    if (!(l >= PDC_FLOAT_PREC)) {
        *ux = 0;
        *uy = 0;
        return 0;
    }
    *ux = dx / l;
    *uy = dy / l;
    return l;
}

// The distance is signed: with y pointing up it is positive when P lies to the right of the
// direction from A to B. For A = (0, 0), B = (1, 0) and P = (0, -1) it is 1. The arc functions
// read the turning direction from this sign.
pdc_scalar pdc_dist_point_line(const pdc_vector *P, const pdc_vector *A,
                               const pdc_vector *B)
{
    pdc_scalar dx = B->x - A->x, dy = B->y - A->y;
    pdc_scalar l2 = dx * dx + dy * dy;
    // The squared length is compared here, so the root below cannot be zero.
    if (!(l2 >= PDC_FLOAT_PREC))
        return 0;
    return ((P->x - A->x) * dy - (P->y - A->y) * dx) / std::sqrt(l2);
}

// Moves both points sideways in place, to the right of A to B for a positive d (y up). (0, 0) and
// (10, 0) with d = 2 become (0, -2) and (10, -2). Coinciding points have no sideways direction and
// stay put.
void pdc_parallel_translation(pdc_scalar d, pdc_vector *A, pdc_vector *B)
{
    pdc_scalar dx = B->x - A->x, dy = B->y - A->y;
    pdc_scalar l = std::sqrt(dx * dx + dy * dy);
    if (!(l >= PDC_FLOAT_PREC))
        return;
    pdc_scalar ox = d * dy / l, oy = -d * dx / l;
    A->x += ox;
    A->y += oy;
    B->x += ox;
    B->y += oy;
}

void pdc_rect_init(pdc_rectangle *r, pdc_scalar llx, pdc_scalar lly,
                   pdc_scalar urx, pdc_scalar ury)
{
    r->llx = llx;
    r->lly = lly;
    r->urx = urx;
    r->ury = ury;
}

void pdc_rect_copy(pdc_rectangle *dst, const pdc_rectangle *src)
{
    *dst = *src;
}

// Compares exactly, without tolerance. The all-zero rectangle stands for "none", which is also
// what pdc_rect_intersect stores when there is no overlap.
pdc_bool pdc_rect_isnull(const pdc_rectangle *r)
{
    return !r || (r->llx == 0 && r->lly == 0 && r->urx == 0 && r->ury == 0);
}

// Shared edges count as contained. Neither rectangle is normalised here, so both must already have
// their lower left corner at the smaller coordinates.
pdc_bool pdc_rect_contains(const pdc_rectangle *outer, const pdc_rectangle *inner)
{
    return inner->llx >= outer->llx && inner->lly >= outer->lly &&
           inner->urx <= outer->urx && inner->ury <= outer->ury;
}

void pdc_rect_normalize(pdc_rectangle *r)
{
    if (r->llx > r->urx) {
        pdc_scalar t = r->llx;
        r->llx = r->urx;
        r->urx = t;
    }
    if (r->lly > r->ury) {
        pdc_scalar t = r->lly;
        r->lly = r->ury;
        r->ury = t;
    }
}

void pdc_rect_normalize2(pdc_rectangle *dst, const pdc_rectangle *src)
{
    pdc_rectangle r = *src;
    pdc_rect_normalize(&r);
    *dst = r;
}

pdc_bool pdc_rect_intersect(pdc_rectangle *result, const pdc_rectangle *r1,
                            const pdc_rectangle *r2)
{
    // Working on normalised copies leaves the inputs untouched and lets result be the same record
    // as r1 or r2.
    pdc_rectangle a, b;
    pdc_rect_normalize2(&a, r1);
    pdc_rect_normalize2(&b, r2);
    // The strict comparisons mean that rectangles which only touch do not intersect: 0 to 10 and
    // 10 to 20 share no area.
    if (b.llx < a.urx && a.llx < b.urx && b.lly < a.ury && a.lly < b.ury) {
        if (result) {
            result->llx = a.llx > b.llx ? a.llx : b.llx;
            result->lly = a.lly > b.lly ? a.lly : b.lly;
            result->urx = a.urx < b.urx ? a.urx : b.urx;
            result->ury = a.ury < b.ury ? a.ury : b.ury;
        }
        return pdc_true;
    }
    if (result)
        pdc_rect_init(result, 0, 0, 0, 0);
    return pdc_false;
}

namespace {

// Writes five points, so p needs room for that many: the corners in the order lower left, lower
// right, upper right, upper left, then the first again. A null M leaves them untransformed.
void corners2polyline(const pdc_matrix *M, pdc_scalar llx, pdc_scalar lly,
                      pdc_scalar urx, pdc_scalar ury, pdc_vector *p)
{
    p[0] = {llx, lly};
    p[1] = {urx, lly};
    p[2] = {urx, ury};
    p[3] = {llx, ury};
    if (M) {
        for (int i = 0; i < 4; ++i)
            pdc_transform_vector(M, &p[i], nullptr);
    }
    // Copied after the transformation, so the closing point equals the transformed first corner
    // exactly.
    p[4] = p[0];
}

} // namespace

void pdc_rect2polyline(const pdc_matrix *M, const pdc_rectangle *r, pdc_vector *polyline)
{
    corners2polyline(M, r->llx, r->lly, r->urx, r->ury, polyline);
}

void pdc_box2polyline(const pdc_matrix *M, const pdc_box *box, pdc_vector *polyline)
{
    corners2polyline(M, box->ll.x, box->ll.y, box->ur.x, box->ur.y, polyline);
}

// Bit i of mask selects corner i, and the return value is the number selected. All four corners
// are stored whatever the mask says; *first tells the caller where the selected run begins.
int pdc_get_rectpoints(const pdc_rectangle *r, int mask, pdc_vector *points, int *first)
{
    points[0] = {r->llx, r->lly};
    points[1] = {r->urx, r->lly};
    points[2] = {r->urx, r->ury};
    points[3] = {r->llx, r->ury};

    int count = 0;
    for (int i = 0; i < 4; ++i)
        if (mask & (1 << i))
            ++count;

    int start = 0;
    if (count > 0 && count < 4) {
        /* the run of selected corners, in cyclic order, that reaches the
         * count first */
        int run = 0, runstart = 0;
        // Two rounds over the corners find runs that wrap from corner 3 to corner 0. For mask 9
        // the run restarts at corner 3 and reaches two at k = 4, so start is 3. Opposite corners,
        // as in mask 5, never form a run of two and leave start at 0.
        for (int k = 0; k < 8; ++k) {
            int j = k % 4;
            if (mask & (1 << j)) {
                if (run == 0)
                    runstart = j;
                if (++run == count) {
                    start = runstart;
                    break;
                }
            } else {
                run = 0;
            }
        }
    }
    if (first)
        *first = start;
    return count;
}

void pdc_init_box(pdc_box *box)
{
    // Starts inside out, so that the first point given to pdc_adapt_box replaces both corners. A
    // box that receives no point stays inverted.
    box->ll = {PDC_FLOAT_MAX, PDC_FLOAT_MAX};
    box->ur = {-PDC_FLOAT_MAX, -PDC_FLOAT_MAX};
}

void pdc_adapt_box(pdc_box *box, const pdc_vector *p)
{
    // Four independent tests rather than else branches, because the first point after pdc_init_box
    // has to set both the minimum and the maximum.
    if (p->x < box->ll.x) box->ll.x = p->x;
    if (p->y < box->ll.y) box->ll.y = p->y;
    if (p->x > box->ur.x) box->ur.x = p->x;
    if (p->y > box->ur.y) box->ur.y = p->y;
}

// ydir carries the sign of the upward direction. With -1, a box with ll.y = 10 and ur.y = 50 is
// swapped, so ll.y becomes 50, the lower edge when y grows downwards. Returns false for a box that
// is too thin in either direction.
pdc_bool pdc_normalize_box(pdc_box *box, pdc_scalar ydir)
{
    if (box->ll.x > box->ur.x) {
        pdc_scalar t = box->ll.x;
        box->ll.x = box->ur.x;
        box->ur.x = t;
    }
    if (box->ll.y * ydir > box->ur.y * ydir) {
        pdc_scalar t = box->ll.y;
        box->ll.y = box->ur.y;
        box->ur.y = t;
    }
    return std::fabs(box->ur.x - box->ll.x) > PDC_BOX_PREC &&
           std::fabs(box->ur.y - box->ll.y) > PDC_BOX_PREC;
}

// The result is the upright box around the transformed corners, so under a rotation it is larger
// than the shape: a unit square turned by 45 degrees gives sides of about 1.41. The corners come
// out ordered by value even if the input box was flipped.
void pdc_transform_box(const pdc_matrix *M, pdc_box *box, pdc_box *tbox)
{
    pdc_vector p[5];
    pdc_box2polyline(M, box, p);
    pdc_box r;
    pdc_init_box(&r);
    for (int i = 0; i < 4; ++i)
        pdc_adapt_box(&r, &p[i]);
    *(tbox ? tbox : box) = r;
}

/* ====================================================================== */
/* polylines                                                               */
/* ====================================================================== */

void pdc_init_polyline(pdc_polyline *pl)
{
    pl->np = 0;
    pl->p = nullptr;
}

// Appends n points. With null points the array still grows and np still advances, and the caller
// must fill in the new entries. points must not refer into pl->p, since the block may move before
// the copy.
void pdc_modify_polyline(pdc_core *pdc, const pdc_vector *points, int n, pdc_polyline *pl)
{
    static const char fn[] = "pdc_modify_polyline";
    if (n <= 0)
        return;
    if (pl->np < 0)
        pl->np = 0;
    // Summed in a wider type, as the sum of two ints may overflow. The check below also keeps the
    // byte count within the int range.
    long long total = (long long) pl->np + n;
    if (total > 0x7fffffff / (long long) sizeof(pdc_vector)) {
        pdc_error<PDC_E_MEM_OUT>(pdc, fn);
        return;
    }
    pl->p = (pdc_vector *) pdc_realloc(pdc, pl->p, (size_t) total * sizeof(pdc_vector), fn);
    if (points)
        memcpy(&pl->p[pl->np], points, (size_t) n * sizeof(pdc_vector));
    pl->np = (int) total;
}

// Frees each point array before the list that holds the pointers to them. The null result lets the
// caller clear its own pointer in the same statement.
pdc_polyline *pdc_delete_polylinelist(pdc_core *pdc, pdc_polyline *polylinelist, int n)
{
    if (polylinelist) {
        for (int i = 0; i < n; ++i)
            pdc_free(pdc, polylinelist[i].p);
        pdc_free(pdc, polylinelist);
    }
    return nullptr;
}

void pdc_polyline2rect(const pdc_vector *points, int n, pdc_rectangle *r)
{
    // As with pdc_init_box, the inverted start is what remains when n is 0.
    pdc_rect_init(r, PDC_FLOAT_MAX, PDC_FLOAT_MAX, -PDC_FLOAT_MAX, -PDC_FLOAT_MAX);
    for (int i = 0; i < n; ++i) {
        if (points[i].x < r->llx) r->llx = points[i].x;
        if (points[i].y < r->lly) r->lly = points[i].y;
        if (points[i].x > r->urx) r->urx = points[i].x;
        if (points[i].y > r->ury) r->ury = points[i].y;
    }
}

pdc_scalar pdc_get_polyline_length(const pdc_polyline *pl)
{
    pdc_scalar len = 0;
    for (int i = 1; i < pl->np; ++i)
        len += pdc_get_vector_length(&pl->p[i - 1], &pl->p[i]);
    return len;
}

// Returns the index of the segment in which the given distance along the line falls, and the point
// there. Returns -1, with point untouched, when the line has fewer than two points or is not
// longer than the distance.
int pdc_get_polyline_start(pdc_scalar distance, const pdc_polyline *pl, pdc_vector *point)
{
    if (pl->np < 2)
        return -1;
    pdc_scalar sum = 0;
    for (int i = 0; i < pl->np - 1; ++i) {
        pdc_scalar l = pdc_get_vector_length(&pl->p[i], &pl->p[i + 1]);
        // The strict test passes a distance that ends on a vertex to the following segment. For x
        // = 0, 10, 30 and distance 10, segment 0 fails (10 > 10), and segment 1 is returned with t
        // = 0.
        if (sum + l > distance) {
            // A zero-length segment can only get here with a negative distance; the test keeps it
            // from dividing by zero.
            pdc_scalar t = l > 0 ? (distance - sum) / l : 0;
            if (t < 0)
                t = 0;   /* a negative distance starts at the first point */
            point->x = pl->p[i].x + t * (pl->p[i + 1].x - pl->p[i].x);
            point->y = pl->p[i].y + t * (pl->p[i + 1].y - pl->p[i].y);
            return i;
        }
        sum += l;
    }
    return -1;
}

/* ====================================================================== */
/* intersections                                                           */
/* ====================================================================== */

pdc_bool pdc_intersect_lines(const pdc_vector *A, const pdc_vector *B,
                             const pdc_vector *C, const pdc_vector *D, pdc_vector *X)
{
    // The cross product of the two directions, near zero for parallel lines. Segments that overlap
    // on one line are therefore reported as not intersecting.
    pdc_scalar den = (B->y - A->y) * (D->x - C->x) - (B->x - A->x) * (D->y - C->y);
    if (!(std::fabs(den) >= PDC_LINE_PREC))
        return pdc_false;
    pdc_scalar ua = ((D->x - C->x) * (C->y - A->y) - (D->y - C->y) * (C->x - A->x)) / den;
    pdc_scalar ub = ((B->x - A->x) * (C->y - A->y) - (C->x - A->x) * (B->y - A->y)) / den;
    // ua and ub are the positions along AB and CD, so end points count as hits. For (0, 0) to (10,
    // 0) and (5, -5) to (5, 5), den is -100 and both are 0.5, giving X = (5, 0).
    if (ua < 0 || ua > 1 || ub < 0 || ub > 1)
        return pdc_false;
    if (X) {
        X->x = A->x + ua * (B->x - A->x);
        X->y = A->y + ua * (B->y - A->y);
    }
    return pdc_true;
}

int pdc_intersect_polyline(pdc_core *pdc, const pdc_vector *A, const pdc_vector *B,
                           const pdc_polyline *pl, pdc_vector **points,
                           pdc_polyline *result)
{
    static const char fn[] = "pdc_intersect_polyline";
    int np = pl->np > 0 ? pl->np : 0;

    // Both outputs are optional. The caller owns the arrays it receives, and *points stays null
    // when there is no hit.
    if (points)
        *points = nullptr;
    if (result) {
        pdc_init_polyline(result);
        if (np >= 1) {
            // Room for the worst case: np vertices plus one hit on each of the np - 1 segments.
            result->p = (pdc_vector *) pdc_malloc(
                pdc, (size_t) (2 * (long long) np - 1) * sizeof(pdc_vector), fn);
            result->p[0] = pl->p[0];
            result->np = 1;
        }
    }

    int nhits = 0;
    // Remembers the previous hit, because a line through a vertex meets both adjoining segments
    // there and must be counted once. The start value lies far from ordinary coordinates, so the
    // first hit is not taken for a repeat.
    pdc_vector last = {PDC_FLOAT_MAX, PDC_FLOAT_MAX};
    for (int i = 0; i + 1 < np; ++i) {
        pdc_vector X;
        if (pdc_intersect_lines(A, B, &pl->p[i], &pl->p[i + 1], &X) &&
            !pdc_isident_points(&X, &last)) {
            if (points) {
                if (!*points)
                    *points = (pdc_vector *) pdc_malloc(
                        pdc, (size_t) (np - 1) * sizeof(pdc_vector), fn);
                (*points)[nhits] = X;
            }
            if (result)
                result->p[result->np++] = X;
            last = X;
            ++nhits;
        }
        if (result)
            result->p[result->np++] = pl->p[i + 1];
    }

    // Trims the array from its worst-case size to the hits found. It was allocated at the first
    // hit, so nhits is at least 1 here.
    if (points && *points)
        *points = (pdc_vector *) pdc_realloc(pdc, *points,
                                             (size_t) nhits * sizeof(pdc_vector), fn);
    if (result && result->p)
        result->p = (pdc_vector *) pdc_realloc(pdc, result->p,
                                               (size_t) result->np * sizeof(pdc_vector), fn);
    return nhits;
}

int pdc_intersect_circle_line(const pdc_vector *center, pdc_scalar radius,
                              const pdc_vector *A, const pdc_vector *B, pdc_vector *X)
{
    pdc_scalar dx = B->x - A->x, dy = B->y - A->y;
    if (PDC_FLOAT_ISNULL(dx) && PDC_FLOAT_ISNULL(dy))
        return 0;

    /* parametrise by the coordinate that varies more: the other one is
     * q = m * t + k; substituted into the circle this gives
     * t^2 + b t + c = 0 */
    bool byx = std::fabs(dx) > std::fabs(dy);
    // Dividing by the larger difference keeps m between -1 and 1 and avoids a zero divisor for
    // horizontal and vertical segments.
    pdc_scalar pc, qc, m, k;   /* centre coordinates in (t, q) terms */
    if (byx) {
        pc = center->x; qc = center->y;
        m = dy / dx;
        k = A->y - m * A->x;
    } else {
        pc = center->y; qc = center->x;
        m = dx / dy;
        k = A->x - m * A->y;
    }
    pdc_scalar kq = k - qc;
    pdc_scalar den = 1 + m * m;
    pdc_scalar b = 2 * (m * kq - pc) / den;
    pdc_scalar c = (pc * pc + kq * kq - radius * radius) / den;
    pdc_scalar D = b * b - 4 * c;
    // A negative discriminant means the line misses the circle. The negated test also stops NaN
    // before the root.
    if (!(D >= 0))
        return 0;
    pdc_scalar sd = std::sqrt(D);

    pdc_scalar roots[2];
    int nroots = 0;
    roots[nroots++] = (sd - b) / 2;
    // A tangent line has two equal roots, and only one is kept. X needs room for two points; the
    // larger t comes first, whichever way A and B run.
    if (sd > PDC_FLOAT_PREC)
        roots[nroots++] = (-b - sd) / 2;

    // The roots belong to the infinite line, and this box limits them to the segment. The margin
    // keeps hits at the end points, and lets a horizontal or vertical segment, whose box has no
    // thickness, survive rounding.
    pdc_scalar xmin = std::fmin(A->x, B->x) - PDC_FLOAT_PREC;
    pdc_scalar xmax = std::fmax(A->x, B->x) + PDC_FLOAT_PREC;
    pdc_scalar ymin = std::fmin(A->y, B->y) - PDC_FLOAT_PREC;
    pdc_scalar ymax = std::fmax(A->y, B->y) + PDC_FLOAT_PREC;

    int n = 0;
    for (int i = 0; i < nroots; ++i) {
        pdc_scalar t = roots[i], q = m * t + k;
        pdc_vector P = byx ? pdc_vector{t, q} : pdc_vector{q, t};
        if (P.x >= xmin && P.x <= xmax && P.y >= ymin && P.y <= ymax)
            X[n++] = P;
    }
    return n;
}

/* ====================================================================== */
/* flattening                                                              */
/* ====================================================================== */

int pdc_bezier_num_vertices(const pdc_vector *A, const pdc_vector *B, pdc_scalar precision)
{
    // A zero, negative or NaN precision asks for the finest subdivision instead of dividing by it.
    if (!(precision > 0))
        return PDC_MAX_VERTICES;
    // The count follows the distance between A and B alone: a distance of 100 with precision 10
    // gives 20 vertices.
    return bounded_vertices(std::trunc(2 * pdc_get_vector_length(A, B) / precision));
}

void pdc_bezier2polyline(const pdc_vector *P0, const pdc_vector *P1, const pdc_vector *P2,
                         const pdc_vector *P3, int n, pdc_vector *points)
{
    if (n < 1)
        return;
    points[0] = *P0;
    // The inner points use the Bernstein weights, which add up to 1; for n = 3 the middle point
    // has t = 0.5 and weights 0.125, 0.375, 0.375, 0.125. The ends are copied, not computed, so
    // adjoining curves meet exactly. With n = 1 only P3 remains.
    for (int i = 1; i < n - 1; ++i) {
        pdc_scalar t = (pdc_scalar) i / (n - 1), u = 1 - t;
        pdc_scalar w0 = u * u * u, w1 = 3 * t * u * u, w2 = 3 * t * t * u, w3 = t * t * t;
        points[i].x = w0 * P0->x + w1 * P1->x + w2 * P2->x + w3 * P3->x;
        points[i].y = w0 * P0->y + w1 * P1->y + w2 * P2->y + w3 * P3->y;
    }
    points[n - 1] = *P3;
}

int pdc_circarc_num_vertices(const pdc_circarc *arc, pdc_scalar precision)
{
    if (!(precision > 0))
        return PDC_MAX_VERTICES;
    // Arc length over precision, rounded to nearest. The sweep is in radians and may be negative:
    // a half circle of radius 10 with precision 1 gives 31.
    return bounded_vertices(std::trunc(std::fabs(arc->sweep) * arc->radius / precision + 0.5));
}

void pdc_circarc2polyline(const pdc_circarc *arc, int n, pdc_vector *points)
{
    if (n < 1)
        return;
    if (n >= 2) {
        pdc_matrix R;
        // pdc_rotation_matrix expects degrees, while sweep is in radians. The n - 1 steps carry
        // the sign of the sweep, so clockwise arcs work alike; n = 1 is kept out because it would
        // divide by zero.
        pdc_rotation_matrix(arc->sweep / (n - 1) / PDC_DEG2RAD, &R);
        pdc_vector off = {arc->start.x - arc->center.x, arc->start.y - arc->center.y};
        for (int i = 0; i < n - 1; ++i) {
            points[i].x = arc->center.x + off.x;
            points[i].y = arc->center.y + off.y;
            pdc_transform_rvector(&R, &off, nullptr);
        }
    }
    // Stored from the arc itself, so that the rounding errors of the repeated rotations leave no
    // gap at the end.
    points[n - 1] = arc->end;
}

pdc_bool pdc_get_circarc_from_3points(const pdc_vector *start, const pdc_vector *end,
                                      const pdc_vector *third, pdc_circarc *arc)
{
    pdc_vector C;
    pdc_scalar radius, height, sweep, sa, ea;
    pdc_vector chord;

    // Equal end points describe a full circle, with the third point taken as diametrically
    // opposite. The third point has to differ, or there is no radius. Both angles are stored as 0
    // here, wherever the start really lies.
    if (pdc_isident_points(start, end)) {
        if (pdc_isident_points(third, start))
            return pdc_false;
        C.x = (third->x + end->x) / 2;
        C.y = (third->y + end->y) / 2;
        radius = pdc_get_vector_length(start, &C);
        height = 2 * radius;
        chord = {0, 0};
        sweep = twopi();
        sa = ea = 0;
    } else {
        const pdc_vector &A = *start, &P = *third, &E = *end;
        // Twice the area of the triangle, up to sign. Near zero the points are collinear and no
        // circle exists; arc is left unwritten.
        pdc_scalar D = (A.x - P.x) * (P.y - E.y) - (P.x - E.x) * (A.y - P.y);
        if (!(std::fabs(D) >= PDC_FLOAT_PREC))
            return pdc_false;

        /* centre of the circle through the three points */
        pdc_scalar a2 = A.x * A.x + A.y * A.y;
        pdc_scalar p2 = P.x * P.x + P.y * P.y;
        pdc_scalar e2 = E.x * E.x + E.y * E.y;
        pdc_scalar d = 2 * (A.x * (P.y - E.y) + P.x * (E.y - A.y) + E.x * (A.y - P.y));
        C.x = (a2 * (P.y - E.y) + p2 * (E.y - A.y) + e2 * (A.y - P.y)) / d;
        C.y = (a2 * (E.x - P.x) + p2 * (A.x - E.x) + e2 * (P.x - A.x)) / d;

        radius = pdc_get_vector_length(start, &C);
        height = pdc_dist_point_line(third, start, end);
        chord = {E.x - A.x, E.y - A.y};
        sa = angle_0_2pi(A.y - C.y, A.x - C.x);
        ea = angle_0_2pi(E.y - C.y, E.x - C.x);
        // A positive height puts the third point to the right of the chord, which means a
        // counterclockwise arc and a positive sweep. From (1, 0) to (-1, 0), sa is 0 and ea is pi:
        // passing through (0, 1) gives pi, through (0, -1) gives -pi. Adding or subtracting 2pi
        // handles arcs that cross angle 0.
        if (height > 0)
            sweep = ea > sa ? ea - sa : twopi() - sa + ea;
        else
            sweep = sa > ea ? ea - sa : ea - sa - twopi();
    }

    arc->start = *start;
    arc->end = *end;
    arc->third = *third;
    arc->chord = chord;
    arc->center = C;
    arc->radius = radius;
    arc->height = height;
    arc->sweep = sweep;
    arc->startangle = sa;
    arc->endangle = ea;
    return pdc_true;
}

pdc_bool pdc_get_circarc_from_vertex(const pdc_vector *P0, const pdc_vector *P2,
                                     const pdc_vector *V, pdc_scalar radius,
                                     pdc_bool outer, pdc_circarc *arc)
{
    // Set before any test, so every false return leaves the three points on the corner V.
    arc->start = arc->end = arc->third = *V;

    pdc_vector u, w;
    if (pdc_get_unitvector(P0, V, &u.x, &u.y) == 0)
        return pdc_false;
    if (pdc_get_unitvector(V, P2, &w.x, &w.y) == 0)
        return pdc_false;
    pdc_scalar cross = u.x * w.y - w.x * u.y;
    if (!(std::fabs(cross) >= PDC_FLOAT_PREC))
        return pdc_false;

    // With u and w as unit directions into and out of V, this is radius * tan(turn / 2), the
    // distance from V to each tangent point. At a right angle it equals the radius.
    pdc_scalar t = std::fabs(((u.x * w.x + u.y * w.y) - 1) * radius / cross);
    /* a tangent too short for a measurable chord keeps the sharp corner */
    if (!(t > PDC_BOX_PREC + PDC_FLOAT_PREC))
        return pdc_false;

    pdc_vector S = {V->x - t * u.x, V->y - t * u.y};
    pdc_vector E = {V->x + t * w.x, V->y + t * w.y};
    // The side of the chord on which V lies gives the turn: s is 1 for a left turn, -1 for a right
    // one. It selects the side of the incoming leg for the centre. For (0, 0), (10, 0), (10, 10)
    // and radius 2, S is (8, 0), E is (10, 2) and C is (8, 2).
    pdc_scalar dist = pdc_dist_point_line(V, &S, &E);
    pdc_scalar s = dist > 0 ? 1 : (dist < 0 ? -1 : 0);
    if (s == 0)
        return pdc_false;
    pdc_vector C = {S.x + radius * s * -u.y, S.y + radius * s * u.x};
    pdc_vector mdir = {s * -(u.y + w.y), s * (u.x + w.x)}, m;
    pdc_get_unitvector(nullptr, &mdir, &m.x, &m.y);

    arc->start = S;
    arc->end = E;
    // m points from the corner towards the inside. The normal arc passes near V, at about (9.41,
    // 0.59) in the example above; the outer one uses the centre mirrored across the chord and
    // bulges away from V, through (8.59, 1.41). Only these three points are set;
    // pdc_get_circarc_from_3points derives the other members from them.
    if (!outer) {
        arc->third = {C.x - radius * m.x, C.y - radius * m.y};
    } else {
        arc->third = {S.x + E.x - C.x + radius * m.x, S.y + E.y - C.y + radius * m.y};
    }
    return pdc_true;
}

/* ====================================================================== */
/* fitting                                                                 */
/* ====================================================================== */

void pdc_place_element(pdc_fitmethod method, pdc_scalar minfscale,
                       const pdc_box *fitbox, const pdc_vector *fitrelpos,
                       const pdc_vector *elemsize, const pdc_vector *elemrelpos,
                       pdc_scalar ydir, pdc_box *elembox, pdc_vector *scale)
{
    pdc_scalar bw = std::fabs(fitbox->ur.x - fitbox->ll.x);
    pdc_scalar bh = std::fabs(fitbox->ur.y - fitbox->ll.y);
    pdc_scalar ew = elemsize->x, eh = elemsize->y;

    // (ax, ay) is the reference point in the fit box. As bw is an absolute width, ll.x must be the
    // left edge.
    pdc_scalar ax = fitbox->ll.x + bw * fitrelpos->x;
    // For a downward y axis ur.y is the smaller value, so the position is counted from there:
    // fitrelpos->y = 0 gives ll.y and 1 gives ur.y, as in the upward case.
    pdc_scalar ay = ydir < 0 ? fitbox->ur.y + (1 - fitrelpos->y) * bh
                             : fitbox->ll.y + bh * fitrelpos->y;
    ydir = ydir < 0 ? -1 : 1;

    pdc_scalar w = ew, h = eh;
    scale->x = scale->y = 1;

    /* scaling needs a box and an element with extent in both directions */
    bool scalable = bw > PDC_FLOAT_PREC && bh > PDC_FLOAT_PREC &&
                    ew > PDC_FLOAT_PREC && eh > PDC_FLOAT_PREC;

    if (scalable && method == pdc_entire) {
        *elembox = *fitbox;
        scale->x = bw / ew;
        scale->y = bh / eh;
        return;
    }

    if (scalable && (method == pdc_slice || method == pdc_meet || method == pdc_tauto)) {
        // Positive when the element is proportionally wider than the box. Meet then scales by
        // width and slice by height, so meet takes the smaller factor and slice the larger. A 50
        // by 50 element in a 100 by 50 box gives d = -2500: meet uses 1, slice uses 2 and
        // overflows to a height of 100.
        pdc_scalar d = bh * ew - bw * eh;
        bool bywidth = method == pdc_slice ? !(d > 0) : d > 0;
        pdc_scalar s = bywidth ? bw / ew : bh / eh;

        bool uniform = method != pdc_tauto;
        if (method == pdc_tauto) {
            if (s >= 1) {
                /* fits: keeps its size */
            } else if (s >= minfscale) {
                // Shrinks only the direction that does not fit, as long as the factor is not below
                // minfscale. A 200 by 20 element in a 100 by 50 box has s = 0.5: with a limit of
                // 0.4 it becomes 100 by 20, with 0.75 it is scaled uniformly to 100 by 10.
                if (bywidth) {
                    w = bw;
                    scale->x = s;
                } else {
                    h = bh;
                    scale->y = s;
                }
            } else {
                uniform = true;
            }
        }
        if (uniform) {
            if (bywidth) {
                w = bw;
                h = s * eh;
            } else {
                h = bh;
                w = s * ew;
            }
            scale->x = scale->y = s;
        }
    }

    // Places the element so that its own relative point lands on (ax, ay). With ax = 50, w = 40
    // and elemrelpos->x = 0.5 it spans 30 to 70. Here ydir is only a sign, set to 1 or -1 above.
    elembox->ll.x = ax - w * elemrelpos->x;
    elembox->ur.x = ax + (1 - elemrelpos->x) * w;
    elembox->ll.y = ay - ydir * elemrelpos->y * h;
    elembox->ur.y = ay + ydir * (1 - elemrelpos->y) * h;
}

void pdc_fit_stampbox(pdc_scalar w, pdc_scalar h, pdc_scalar ratio,
                      pdc_scalar *length, pdc_scalar *height,
                      pdc_scalar *startx, pdc_scalar *starty)
{
    // Extents that are not positive take this branch before any division. Otherwise a box wide
    // enough for the ratio is filled lengthwise, and the next branch does the same for a tall box,
    // with the length running vertically.
    if (!(w > 0 && h > 0) || w / h + PDC_FLOAT_PREC >= ratio) {
        *length = w;
        *height = h;
        *startx = 0;
        *starty = h;
    } else if (h / w + PDC_FLOAT_PREC >= ratio) {
        *length = h;
        *height = w;
        *startx = w;
        *starty = 0;
    } else {
        // Neither direction is long enough, so the strip is tilted with its corners on the box
        // edges: w - x = ratio * y and h - y = ratio * x. Solved for x and y this needs ratio
        // above 1, which the failed tests above ensure. For w = h = 30 and ratio 2, k is 3 and x =
        // y = 10, giving a length of 28.28 and a height of 14.14.
        pdc_scalar k = ratio * ratio - 1;
        pdc_scalar x = (ratio * h - w) / k;
        pdc_scalar y = (ratio * w - h) / k;
        *length = std::sqrt((w - x) * (w - x) + (h - y) * (h - y));
        *height = std::sqrt(x * x + y * y);
        *startx = x;
        *starty = y;
    }
}
