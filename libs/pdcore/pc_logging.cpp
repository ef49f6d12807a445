/* Placeholder until the log is built: logging is always off. */
#include "pc_logging.h"

void pdc_set_logg_options(pdc_core *, const char *) {}
const char *pdc_get_logg_options(pdc_core *pdc) { pdc->loggenv = pdc_true; return nullptr; }
void pdc_logg(pdc_core *, const char *, ...) {}
void pdc_logg_cond(pdc_core *, int, int, const char *, ...) {}
pdc_bool pdc_logg_is_enabled(pdc_core *, int, int) { return pdc_false; }
int pdc_logg_getlevel(pdc_core *, int) { return 0; }
void pdc_logg_output(pdc_core *, const char *, va_list) {}
pdc_bool pdc_enter_api_logg(pdc_core *pdc, const char *funame, pdc_bool enter_api,
                            const char *, ...)
{
    return enter_api ? pdc_enter_api(pdc, funame) : pdc_true;
}
void pdc_logg_exit_api(pdc_core *pdc, pdc_bool cleanup, const char *, ...)
{
    if (cleanup) pdc_tmlist_cleanup(pdc);
}
void pdc_logg_timestamp(pdc_core *) {}
void pdc_warning(pdc_core *pdc, int errnum, const char *p1, const char *p2,
                 const char *p3, const char *p4)
{
    if (!pdc->smokerun) pdc_set_warnmsg(pdc, errnum, p1, p2, p3, p4);
}
void pdc_delete_logg(pdc_core *pdc) { pdc->logg = nullptr; }
