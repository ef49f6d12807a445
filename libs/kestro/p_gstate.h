/* Graphics state of the current content stream, path construction and
 * painting.
 *
 * A drawing state (pdf_ppt) holds PDF_MAX_SAVE_LEVEL graphics-state levels;
 * its save level sl indexes the current one.  Operators are written only
 * when a value changes (always inside a glyph description). */
#ifndef P_GSTATE_H
#define P_GSTATE_H

#include "p_intern.h"
#include "pc_geom.h"

#ifndef PDF_MAX_SAVE_LEVEL
#define PDF_MAX_SAVE_LEVEL 28
#endif

/* one graphics-state level */
struct pdf_gstate {
    pdc_matrix ctm;       /* relative to the stream's initial system */
    double x, y;          /* current point */
    double startx, starty;/* start of the current subpath */
    double lwidth;        /* 1 */
    int lcap;             /* 0 butt, 1 round, 2 projecting square */
    int ljoin;            /* 0 miter, 1 round, 2 bevel */
    double miter;         /* 10 */
    double flatness;      /* -1: never set in this stream */
    int dashed;           /* a dash pattern other than solid is in effect */
};

/* default values of one level */
void pdf_init_gstate_level(pdf_gstate *gs);

/* ---- graphics state (p_gstate.cpp) ---- */
/* pdf_get_gstate (current level) is inline in p_page.h */
void pdf_init_gstate(PDF *p);
void pdf_reset_gstate(PDF *p);
void pdf_concat_raw(PDF *p, const pdc_matrix *m);
void pdf_setmatrix_e(PDF *p, const pdc_matrix *m);
void pdf_set_topdownsystem(PDF *p, double height);
void pdf_setdashpattern_internal(PDF *p, const double *darray, int length, double phase);

void pdf__setlinewidth(PDF *p, double width);
void pdf__setmiterlimit(PDF *p, double miter);
void pdf__setflat(PDF *p, double flatness);
void pdf__setlinecap(PDF *p, int cap);
void pdf__setlinejoin(PDF *p, int join);
void pdf__setdash(PDF *p, double b, double w);
void pdf__setdashpattern(PDF *p, const char *optlist);
void pdf__save(PDF *p);
void pdf__restore(PDF *p);
void pdf__initgraphics(PDF *p);
void pdf__concat(PDF *p, double a, double b, double c, double d, double e, double f);
void pdf__setmatrix(PDF *p, double a, double b, double c, double d, double e, double f);
void pdf__translate(PDF *p, double tx, double ty);
void pdf__scale(PDF *p, double sx, double sy);
void pdf__rotate(PDF *p, double phi);
void pdf__skew(PDF *p, double alpha, double beta);
void pdf__align(PDF *p, double dx, double dy);

/* parameter "fillrule" of the current drawing state */
void pdf_set_fillrule(PDF *p, const char *fillrule);
const char *pdf_get_fillrule(PDF *p);
/* "currentx", "currenty", "ctm_a" .. "ctm_f" of the current graphics state */
double pdf_get_gstate_value(PDF *p, const char *key);

/* ---- paths (p_draw.cpp) ---- */
void pdf_begin_path(PDF *p);
void pdf_end_path(PDF *p);
void pdf_short_arc(PDF *p, double x, double y, double r, double alpha, double beta);
void pdf_orient_arc(PDF *p, double x, double y, double r, double alpha, double beta,
                    double orient);
/* side mask: bit 0 bottom, 1 right, 2 top, 3 left */
void pdf_draw_rect_borders(PDF *p, const pdc_rectangle *r, int mask);

void pdf__moveto(PDF *p, double x, double y);
void pdf__lineto(PDF *p, double x, double y);
void pdf__curveto(PDF *p, double x_1, double y_1, double x_2, double y_2, double x_3,
                  double y_3);
void pdf__rect(PDF *p, double x, double y, double width, double height);
void pdf__closepath(PDF *p);
void pdf__circle(PDF *p, double x, double y, double r);
void pdf__ellipse(PDF *p, double x, double y, double rx, double ry);
void pdf__arc(PDF *p, double x, double y, double r, double alpha, double beta);
void pdf__arcn(PDF *p, double x, double y, double r, double alpha, double beta);
void pdf__circular_arc(PDF *p, double x_1, double y_1, double x_2, double y_2);
void pdf__stroke(PDF *p);
void pdf__closepath_stroke(PDF *p);
void pdf__fill(PDF *p);
void pdf__fill_stroke(PDF *p);
void pdf__closepath_fill_stroke(PDF *p);
void pdf__clip(PDF *p);
void pdf__endpath(PDF *p);

#endif
