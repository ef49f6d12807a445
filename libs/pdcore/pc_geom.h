/* Plane geometry in double precision: matrices in the PDF convention,
 * points and vectors, rectangles and boxes, polylines, flattening of Bezier
 * curves and circular arcs, intersections, and placing an element into a box. */
#ifndef PC_GEOM_H
#define PC_GEOM_H

#include "pc_core.h"

typedef double pdc_scalar;

#define PDC_FLOAT_PREC      1e-6            /* two values are equal below this */
#define PDC_SMALLREAL       2.25e-10        /* singular determinant */
#define PDC_LINE_PREC       1e-12           /* parallel lines */
#define PDC_BOX_PREC        0.001           /* degenerate box side */
#define PDC_FLOAT_MAX       1e18
#define PDC_DEG2RAD         0.0174532925199433
#define PDC_PI              3.14159265358979323846
#define PDC_MAX_VERTICES    100000          /* bound of a flattened curve */

#define PDC_FLOAT_ISNULL(x) (((x) < PDC_FLOAT_PREC) && ((x) > -PDC_FLOAT_PREC))

struct pdc_vector {
    pdc_scalar x, y;
};

/* [a b 0; c d 0; e f 1] applied to row vectors:
 * x' = a*x + c*y + e, y' = b*x + d*y + f */
struct pdc_matrix {
    pdc_scalar a, b, c, d, e, f;
};

struct pdc_rectangle {
    pdc_scalar llx, lly, urx, ury;
};

/* Same layout as pdc_rectangle. */
struct pdc_box {
    pdc_vector ll, ur;
};

struct pdc_polyline {
    int np;
    pdc_vector *p;      /* allocated through the core */
};

/* A circular arc; the leading word belongs to the caller's record. */
struct pdc_circarc {
    int type;
    pdc_vector start;
    pdc_vector end;
    pdc_vector third;       /* a point on the arc between start and end */
    pdc_vector chord;       /* end - start */
    pdc_vector center;
    pdc_scalar radius;
    pdc_scalar height;      /* signed distance of third from the chord */
    pdc_scalar sweep;       /* radians, positive counter-clockwise */
    pdc_scalar startangle;  /* radians, 0 .. 2pi */
    pdc_scalar endangle;
};

/* Codes of the "fitmethod" keywords. */
typedef enum {
    pdc_nofit = 0,
    pdc_clip = 1,
    pdc_slice = 2,
    pdc_meet = 3,
    pdc_entire = 4,
    pdc_tauto = 5
} pdc_fitmethod;

/* ---- matrices ---- */
void pdc_identity_matrix(pdc_matrix *M);
void pdc_translation_matrix(pdc_scalar tx, pdc_scalar ty, pdc_matrix *M);
void pdc_scale_matrix(pdc_scalar sx, pdc_scalar sy, pdc_matrix *M);
void pdc_rotation_matrix(pdc_scalar angle, pdc_matrix *M);
void pdc_skew_matrix(pdc_scalar alpha, pdc_scalar beta, pdc_matrix *M);
void pdc_align_matrix(pdc_scalar x, pdc_scalar y, pdc_matrix *M);
void pdc_multiply_matrix(const pdc_matrix *M, pdc_matrix *N);
void pdc_invert_matrix(pdc_core *pdc, pdc_matrix *N, const pdc_matrix *M);
pdc_bool pdc_is_identity_matrix(const pdc_matrix *M);
pdc_bool pdc_matrixes_equal(const pdc_matrix *M, const pdc_matrix *N);
void pdc_transform_point(const pdc_matrix *M, pdc_scalar x, pdc_scalar y,
                         pdc_scalar *tx, pdc_scalar *ty);
void pdc_transform_vector(const pdc_matrix *M, pdc_vector *v, pdc_vector *tv);
void pdc_transform_rvector(const pdc_matrix *M, pdc_vector *v, pdc_vector *tv);
pdc_scalar pdc_transform_scalar(const pdc_matrix *M, pdc_scalar s);

/* ---- points, vectors, rectangles, boxes ---- */
pdc_bool pdc_isident_points(const pdc_vector *P, const pdc_vector *Q);
pdc_scalar pdc_get_vector_length(const pdc_vector *A, const pdc_vector *B);
pdc_scalar pdc_get_unitvector(const pdc_vector *A, const pdc_vector *B,
                              pdc_scalar *ux, pdc_scalar *uy);
pdc_scalar pdc_dist_point_line(const pdc_vector *P, const pdc_vector *A,
                               const pdc_vector *B);
void pdc_parallel_translation(pdc_scalar d, pdc_vector *A, pdc_vector *B);

void pdc_rect_init(pdc_rectangle *r, pdc_scalar llx, pdc_scalar lly,
                   pdc_scalar urx, pdc_scalar ury);
void pdc_rect_copy(pdc_rectangle *dst, const pdc_rectangle *src);
pdc_bool pdc_rect_isnull(const pdc_rectangle *r);
pdc_bool pdc_rect_contains(const pdc_rectangle *outer, const pdc_rectangle *inner);
void pdc_rect_normalize(pdc_rectangle *r);
void pdc_rect_normalize2(pdc_rectangle *dst, const pdc_rectangle *src);
pdc_bool pdc_rect_intersect(pdc_rectangle *result, const pdc_rectangle *r1,
                            const pdc_rectangle *r2);
void pdc_rect2polyline(const pdc_matrix *M, const pdc_rectangle *r, pdc_vector *polyline);
void pdc_box2polyline(const pdc_matrix *M, const pdc_box *box, pdc_vector *polyline);
int pdc_get_rectpoints(const pdc_rectangle *r, int mask, pdc_vector *points, int *first);

void pdc_init_box(pdc_box *box);
void pdc_adapt_box(pdc_box *box, const pdc_vector *p);
pdc_bool pdc_normalize_box(pdc_box *box, pdc_scalar ydir);
void pdc_transform_box(const pdc_matrix *M, pdc_box *box, pdc_box *tbox);

/* ---- polylines and curves ---- */
void pdc_init_polyline(pdc_polyline *pl);
void pdc_modify_polyline(pdc_core *pdc, const pdc_vector *points, int n, pdc_polyline *pl);
pdc_polyline *pdc_delete_polylinelist(pdc_core *pdc, pdc_polyline *polylinelist, int n);
void pdc_polyline2rect(const pdc_vector *points, int n, pdc_rectangle *r);
pdc_scalar pdc_get_polyline_length(const pdc_polyline *pl);
int pdc_get_polyline_start(pdc_scalar distance, const pdc_polyline *pl, pdc_vector *point);
pdc_bool pdc_intersect_lines(const pdc_vector *A, const pdc_vector *B,
                             const pdc_vector *C, const pdc_vector *D, pdc_vector *X);
int pdc_intersect_polyline(pdc_core *pdc, const pdc_vector *A, const pdc_vector *B,
                           const pdc_polyline *pl, pdc_vector **points,
                           pdc_polyline *result);
int pdc_intersect_circle_line(const pdc_vector *center, pdc_scalar radius,
                              const pdc_vector *A, const pdc_vector *B, pdc_vector *X);

int pdc_bezier_num_vertices(const pdc_vector *A, const pdc_vector *B, pdc_scalar precision);
void pdc_bezier2polyline(const pdc_vector *P0, const pdc_vector *P1, const pdc_vector *P2,
                         const pdc_vector *P3, int n, pdc_vector *points);
int pdc_circarc_num_vertices(const pdc_circarc *arc, pdc_scalar precision);
void pdc_circarc2polyline(const pdc_circarc *arc, int n, pdc_vector *points);
pdc_bool pdc_get_circarc_from_3points(const pdc_vector *start, const pdc_vector *end,
                                      const pdc_vector *third, pdc_circarc *arc);
pdc_bool pdc_get_circarc_from_vertex(const pdc_vector *P0, const pdc_vector *P2,
                                     const pdc_vector *V, pdc_scalar radius,
                                     pdc_bool outer, pdc_circarc *arc);

/* ---- fitting ---- */
void pdc_place_element(pdc_fitmethod method, pdc_scalar minfscale,
                       const pdc_box *fitbox, const pdc_vector *fitrelpos,
                       const pdc_vector *elemsize, const pdc_vector *elemrelpos,
                       pdc_scalar ydir, pdc_box *elembox, pdc_vector *scale);
void pdc_fit_stampbox(pdc_scalar w, pdc_scalar h, pdc_scalar ratio,
                      pdc_scalar *length, pdc_scalar *height,
                      pdc_scalar *startx, pdc_scalar *starty);

#endif
