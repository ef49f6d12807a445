/* TIFF reader (to come). */
#include "p_image.h"

// Detection answers no for every file, and processing raises the corrupt-image error, so no TIFF
// loads.
pdc_bool pdf_is_TIFF_file(PDF *, pdc_file *)
{
    return pdc_false;
}

int pdf_process_TIFF_data(PDF *p, int im)
{
    pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(p->core, "TIFF", pdf_get_image(p, im)->filename);
    return -1;
}

void pdf_cleanup_tiff(PDF *, pdf_image *) {}
