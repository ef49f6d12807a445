/* Fitting of images, templates and imported pages: the placement options,
 * their option list and the engine that writes or only computes a
 * placement (p_fit.cpp). */
#ifndef P_FIT_H
#define P_FIT_H

#include "p_fitopt.h"
#include "p_image.h"

/* pdf_xobject_options.kind */
enum pdf_xobjkind {
    xo_blockfill = 1,
    xo_image = 2,
    xo_jovpage = 32
};

/* pdf_xobject_options.given */
enum pdf_xobjgiven {
    xo_ignoreorientation = 2,
    xo_ignoreclippingpath = 4,
    xo_imagewarning = 8,
    xo_dpi = 16,
    xo_scale = 64,
    xo_gstate = 128
};

/* dpi "none" */
#define PDF_DPI_NONE (-999999.0)

struct pdf_xobject_options {
    bool adjustpage;
    bool cloneboxes;
    bool want_clippath;
    int kind;
    bool imagewarning;
    bool ignoreorientation;
    bool ignoreclippingpath;
    int given;
    int image;
    double dpi[2];
    double scale[2];
    int gstate;
};

extern const pdc_defopt pdf_fit_xobject_options[];

void pdf_init_xobject_options(PDF *p, pdf_xobject_options *xo);
void pdf_get_xobject_options(PDF *p, pdf_xobject_options *xo, pdc_resopt *resopts);
/* Initialises both records for the handle and reads the option list; the
 * parsed list (the caller frees it) or null. */
pdc_resopt *pdf_parse_fitxobject_optlist(PDF *p, int im, pdf_xobject_options *xo,
                                         pdf_fit_options *fit, const char *optlist);

void pdf__fit_image(PDF *p, int image, double x, double y, const char *optlist);
double pdf_get_fitresults(PDF *p, int code, int im, const char *optlist);
void pdf__place_image(PDF *p, int image, double x, double y, double scale);
void pdf_place_xobject(PDF *p, int im, double x, double y, const char *optlist);

/* The engine.  With matrix it works blind as a sub-computation and returns
 * the final matrix there.  Raises 2100, 2220, 2226, 2407, 1915. */
void pdf_fit_xobject_internal(PDF *p, pdf_xobject_options *xo, pdf_fit_options *fit,
                              pdc_matrix *matrix);

/* The slot's clipping path scaled and shifted into the element frame:
 * with box only measured, with path as a path object, else written as the
 * clipping path (even-odd). */
void pdf_create_photoshop_clip_path(PDF *p, pdf_image *img, double sx, double sy, double ox,
                                    double oy, pdc_rectangle *box, pdc_bool path);

/* Writes the slot's clipping path (or, blind, makes it the slot's path
 * object), scaled and shifted into the element frame. */
void pdf_draw_clippath(PDF *p, pdf_image *img, double sx, double sy, double ox, double oy,
                       pdc_bool blind);

#endif
