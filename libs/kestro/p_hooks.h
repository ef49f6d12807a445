/* Hook points of modules still to come: what the existing modules call of
 * fonts, encodings, text, images, templates, patterns and shadings, paths,
 * hypertext, layers and tagged PDF.
 *
 * The stand-ins (p_hooks.cpp) are weak definitions: a module's own
 * definition replaces a stand-in without further change.  When a module
 * lands it moves its declarations into its own header, removes its
 * stand-ins and its part of pdf_standin_state.  A weak stand-in beside a
 * strong definition fails the tests. */
#ifndef P_HOOKS_H
#define P_HOOKS_H

#include "p_font.h"
#include "p_intern.h"
#include "p_pathobj.h"
#include "p_pattern.h"
#include "p_template.h"
#include "pc_pdfout.h"
#include "pc_geom.h"
#include "pc_textconv.h"

#define PDF_STANDIN __attribute__((weak))


/* Number of text-state values (selectors 0..34 of pdf_set_tstate). */
#define PDF_TSTATE_COUNT 35

/* What the modules to come will keep in their own states. */
struct pdf_standin_state {
    /* text: text-state values kept by the object until a text state exists */
    double tstate_defaults[PDF_TSTATE_COUNT];
};

void pdf_init_standin_state(PDF *p);
void pdf_cleanup_standin_state(PDF *p);

/* ---- encodings ---- */
/* encoding number of a hypertext encoding name; -9 with 2640 set when the
 * name names none */
int pdf_get_hypertextencoding(PDF *p, const char *encoding, int *codepage,
                              pdc_bool verbose);
/* the object's hypertext encoding, resolved from "auto" on first use */
int pdf_get_hypertextencoding_param(PDF *p, int *codepage);

/* ---- text ---- */
void pdf_set_tstate(PDF *p, double value, int sel);
double pdf_get_tstate(PDF *p, int sel);
void pdf_end_text(PDF *p);
void pdf_save_tstate(PDF *p);
void pdf_restore_currto(PDF *p);

/* ---- images, templates, patterns and shadings ---- */
/* matchboxes of placed elements: the record parsed from an option list
 * and its release */
struct pdf_mbox;
pdf_mbox *pdf_parse_mbox_optlist(PDF *p, const char *optlist);
void pdf_delete_mbox(PDF *p, pdf_mbox *mbox);


/* ---- layers, tagged PDF, matchboxes: what hypertext asks of them ---- */
void pdf_layer_write_page_ocg_props(PDF *p);
/* object id of a layer handle (SetOCGState actions, /OC of annotations) */
pdc_id pdf_get_layer_id(PDF *p, int layer);
/* tagged documents: the structure parent index of an annotation, -1 when
 * the document is not tagged */
int pdf_tagged_annot_structparent(PDF *p);
/* corner points (5, closed) of the current page's matchboxes of a name */
int pdf_get_matchbox_polygons(PDF *p, const char *name, pdc_vector *polygons, int max);
void pdf_tagged_initiate_mc(PDF *p);

/* ---- writer ---- */
void pdf_cleanup_linearization(PDF *p, pdc_bool full);

#endif
