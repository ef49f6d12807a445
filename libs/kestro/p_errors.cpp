/* The library's numbered messages 2000..3999, registered at 2000 by the
 * library object. */
#include "p_intern.h"

const pdc_error_info pdf_errors[] = {
#define PDC_ERRDEF PDC_ERRDEF_INFO
#include "p_errors.def"
#undef PDC_ERRDEF
};

const int pdf_errors_count = static_cast<int>(sizeof pdf_errors / sizeof pdf_errors[0]);
