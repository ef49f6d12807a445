/* JPEG reader. */
#include "p_image.h"

pdc_bool pdf_is_JPEG_file(PDF *, pdc_file *) { return pdc_false; }
int pdf_process_JPEG_data(PDF *, int) { return -1; }
void pdf_cleanup_jpeg(PDF *, pdf_image *) {}
