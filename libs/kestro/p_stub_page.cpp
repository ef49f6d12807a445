/* Stand-ins for the page services that the parameters use, while the page
 * module does not define them. */
#include "p_intern.h"

PDF_STANDIN void pdf_end_contents_section(PDF *) {}
PDF_STANDIN void pdf_begin_contents_section(PDF *) {}

PDF_STANDIN const pdc_rectangle *pdf_get_pagebox(PDF *, int)
{
    static const pdc_rectangle none = {0, 0, 0, 0};
    return &none;
}

PDF_STANDIN void pdf_set_pagebox_llx(PDF *, int, double) {}
PDF_STANDIN void pdf_set_pagebox_lly(PDF *, int, double) {}
PDF_STANDIN void pdf_set_pagebox_urx(PDF *, int, double) {}
PDF_STANDIN void pdf_set_pagebox_ury(PDF *, int, double) {}
PDF_STANDIN void pdf_set_transition(PDF *, const char *) {}
PDF_STANDIN void pdf_set_duration(PDF *, double) {}

