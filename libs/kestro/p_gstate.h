/* Graphics state of the current content stream, path construction and
 * painting, and the document's extended graphics states.
 *
 * A drawing state (pdf_ppt) holds PDF_MAX_SAVE_LEVEL graphics-state levels;
 * its save level sl indexes the current one.  Operators are written only
 * when a value changes (always inside a glyph description). */
#ifndef P_GSTATE_H
#define P_GSTATE_H

#include "p_intern.h"
#include "pc_geom.h"
#include "pc_md5.h"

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
pdf_gstate *pdf_get_gstate(PDF *p);          /* current level */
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

/* ---- extended graphics states (p_extgstate.cpp) ---- */
struct pdf_extgstate {
    pdc_id obj_id;
    int used_on_current_page;
    pdc_byte digest[PDC_MD5_DIGEST_LENGTH];
    double line_width;
    int line_cap;
    int line_join;
    double miter_limit;
    double flatness;
    int ri;
    int stroke_adjust;
    int overprint_stroke;
    int overprint_fill;
    int overprint_mode;
    double smoothness;
    int blendmode;
    double opacity_fill;
    double opacity_stroke;
    int alpha_is_shape;
    int text_knockout;
    int softmask;          /* template handle, -1 */
    int softmask_type;     /* 0 none, 1 Alpha, 2 Luminosity */
    double backdrop[4];
    int n_backdrop;
};

extern const pdc_keyconn pdf_blendmode_pdfkeylist[];

void pdf_init_extgstates(PDF *p);
void pdf_cleanup_extgstates(PDF *p);
int pdf__create_gstate(PDF *p, const char *optlist);
void pdf__set_gstate(PDF *p, int gstate);
pdf_extgstate *pdf_get_extgstate(PDF *p, int gstate);
pdc_id pdf_get_extgstate_id(PDF *p, int gstate);
void pdf_mark_page_extgstate(PDF *p, int gstate);
int pdf_get_extgstate_count(PDF *p);
/* writes every ExtGState object (document end, before the page tree) */
void pdf_write_doc_extgstates(PDF *p);
void pdf_write_page_extgstates(PDF *p);
/* handles of the ExtGStates the current stream uses; clears their marks */
int pdf_get_page_extgstates(PDF *p, int *list, int capacity);

/* XObject id of a template handle, for soft masks (template subsystem);
 * the stand-in gives -1 */
pdc_id pdf_get_template_xobject_id(PDF *p, int templ);
/* colour components of a template's transparency group; 0 without a group */
int pdf_get_template_group_components(PDF *p, int templ);

#endif
