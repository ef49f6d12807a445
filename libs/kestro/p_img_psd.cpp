/* Photoshop image resources and clipping paths. */
#include "p_fit.h"

void pdf_draw_clippath(PDF *, pdf_image *, double, double, double, double, pdc_bool) {}
