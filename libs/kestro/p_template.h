/* Templates: Form and PostScript XObjects drawn by the client and placed
 * like images (p_template.cpp). */
#ifndef P_TEMPLATE_H
#define P_TEMPLATE_H

#include "p_intern.h"
#include "pc_pdfout.h"

struct pdf_template_state {
    int current;          /* image slot of the template being defined; -1 */
    pdc_id res_id;        /* its resource dictionary */
    double old_ydir;      /* y direction in effect when it began */
};

void pdf_init_template_state(PDF *p);
void pdf_cleanup_template_state(PDF *p);

int pdf__begin_template(PDF *p, double width, double height, const char *optlist);
void pdf__end_template(PDF *p, double width, double height);
/* wraps a loaded image into a template of the image's size */
int pdf_embed_image(PDF *p, int im);

pdc_id pdf_get_template_xobject_id(PDF *p, int templ);
int pdf_get_template_group_components(PDF *p, int templ);

#endif
