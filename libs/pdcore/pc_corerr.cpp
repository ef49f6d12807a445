/* The core's numbered messages, registered at 1000 by every new core. */
#include "pc_core.h"

/* Where users are told to report failures of the C runtime's I/O. */
#define PDC_SUPPORT_ADDRESS "support@kestro.example"

const pdc_error_info pdc_core_errors[] = {
#define PDC_ERRDEF PDC_ERRDEF_INFO
#include "pc_errors.def"
#undef PDC_ERRDEF
};

const int pdc_core_errors_count =
    static_cast<int>(sizeof pdc_core_errors / sizeof pdc_core_errors[0]);
