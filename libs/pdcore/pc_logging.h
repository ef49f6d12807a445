/* Diagnostic log: classes and levels, API transcript, dumps, warnings. */
#ifndef PC_LOGGING_H
#define PC_LOGGING_H

#include "pc_core.h"

typedef enum {
    trc_other = 0, trc_api = 1, trc_encoding = 2, trc_digsig = 3,
    trc_document = 4, trc_filesearch = 5, trc_font = 6, trc_image = 7,
    trc_memory = 8, trc_mt = 9, trc_optlist = 10, trc_output = 11,
    trc_qorm = 12, trc_jov = 13, trc_pdpage = 14, trc_resource = 16,
    trc_shadow = 17, trc_string = 18, trc_text = 19, trc_textflow = 20,
    trc_table = 21, trc_user = 22, trc_warning = 23, trc_wordfinder = 24,
    trc_xmp = 25, trc_zones = 26
} pdc_logg_class;

#define PDC_CLASSLIST_SIZE 27

void pdc_set_logg_options(pdc_core *pdc, const char *optlist);
const char *pdc_get_logg_options(pdc_core *pdc);
void pdc_logg(pdc_core *pdc, const char *fmt, ...);
void pdc_logg_cond_out(pdc_core *pdc, int level, int pclass, const char *fmt, ...);
/* A line for a class at a level; the log's presence is tested inline, so
 * that no call is made while logging is off (arguments are still
 * evaluated). */
template <typename... A>
inline void pdc_logg_cond(pdc_core *pdc, int level, int pclass, const char *fmt, A... args)
{
    if (pdc->logg != nullptr)
        pdc_logg_cond_out(pdc, level, pclass, fmt, args...);
}
pdc_bool pdc_logg_is_enabled(pdc_core *pdc, int level, int pclass);
int pdc_logg_getlevel(pdc_core *pdc, int pclass);
void pdc_logg_output(pdc_core *pdc, const char *fmt, va_list ap);
pdc_bool pdc_enter_api_logg(pdc_core *pdc, const char *funame, pdc_bool enter_api,
                            const char *fmt, ...);
void pdc_logg_exit_api(pdc_core *pdc, pdc_bool cleanup, const char *fmt, ...);
void pdc_logg_timestamp(pdc_core *pdc);
void pdc_warning(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                 const char *parm3, const char *parm4);
/* by symbol (pc_errdef.h) */
template <auto E, typename... P>
void pdc_warning(pdc_core *pdc, P... parms)
{
    const auto v = pdc_errdef_parms<E>(parms...);
    pdc_warning(pdc, E, v[0], v[1], v[2], v[3]);
}
void pdc_delete_logg(pdc_core *pdc);

/* Text argument of the printf engine's %T directive, rendered with the
 * log's string format and limit (temporary memory of the core). */
const char *pdc_print_loggstring(pdc_core *pdc, const char *str, int len);

/* Dumps. */
void pdc_logg_hexdump(pdc_core *pdc, const char *msg, const char *prefix,
                      const char *text, int len);
void pdc_logg_bitarr(pdc_core *pdc, const char *msg, const char *prefix,
                     const pdc_byte *bitarr, int nbytes);
void pdc_logg_unitext(pdc_core *pdc, const pdc_ushort *ustext, int len,
                      pdc_bool newline);
void pdc_logg_unichar(pdc_core *pdc, int unichar, pdc_bool kfill, pdc_bool newline);

/* Secrets never reach the log: an option or parameter whose name contains
 * "password" (any case) is secret, and pdc_logg_mask_optlist returns the
 * option list with the value of every secret option replaced by "***"
 * (the text itself when there is nothing to mask, else temporary memory). */
pdc_bool pdc_logg_is_secret_option(const char *name);
const char *pdc_logg_mask_optlist(pdc_core *pdc, const char *optlist);

/* Name of the current log file, or null. */
const char *pdc_logg_get_filename(pdc_core *pdc);

#endif
