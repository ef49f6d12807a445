/* Photoshop image resources and clipping paths. */
#include "p_fit.h"

int pdf_parse_photoshop_resources(PDF *, pdf_image *, const pdc_byte *, size_t,
                                  const char *const *, int)
{
    return 0;
}

void pdf_draw_clippath(PDF *, pdf_image *, double, double, double, double, pdc_bool) {}
