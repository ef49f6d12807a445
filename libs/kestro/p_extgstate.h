/* Extended graphics states of the document: option lists turned into
 * ExtGState objects (p_extgstate.cpp); the handle is the index. */
#ifndef P_EXTGSTATE_H
#define P_EXTGSTATE_H

#include "p_intern.h"
#include "pc_md5.h"
#include "pc_pdfout.h"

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

struct pdf_extgstate_state {
    pdf_extgstate *list;
    int capacity;
    int number;
};

void pdf_init_extgstate_state(PDF *p);
void pdf_cleanup_extgstate_state(PDF *p);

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

#endif
