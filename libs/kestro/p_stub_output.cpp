/* Stand-in for the writer's output stream while the writer is not part of
 * the library: the record holds only the compression level.  Compiled only
 * when the writer's header is missing. */
#include "p_intern.h"

#ifdef PDF_OUTPUT_STANDIN

const pdc_keyconn pdc_compatibility_keylist[] = {
    {"1.3", PDF_1_3},
    {"1.4", PDF_1_4},
    {"1.5", PDF_1_5},
    {"1.6", PDF_1_6},
    {"1.7", PDF_1_7},
    {"1.7ext3", PDF_1_7EXT3},
    {"1.7ext8", PDF_1_7EXT8},
    {"2.0", PDF_2_0},
    PDC_KEY_TERMINATE
};

struct pdc_output {
    int compresslevel;
};

pdc_output *pdc_boot_output(pdc_core *pdc)
{
    pdc_output *out = static_cast<pdc_output *>(
        pdc_malloc(pdc, sizeof(pdc_output), "pdc_boot_output"));
    out->compresslevel = 6;
    return out;
}

void pdc_close_output(pdc_output *) {}
void pdc_cleanup_output(pdc_output *, pdc_bool) {}
void pdc_shutdown_output(pdc_output *) {}

int pdc_get_compresslevel(const pdc_output *out)
{
    return out != nullptr ? out->compresslevel : 0;
}

void pdc_set_compresslevel(pdc_output *out, int level)
{
    if (out != nullptr)
        out->compresslevel = level;
}

const char *pdc_get_pdf_fullversion(int code)
{
    const char *name = pdc_get_keyword(code, pdc_compatibility_keylist);
    return name != nullptr ? name : "Unknown PDF version";
}

#endif
