/* Generation of the public wrappers and of api_function_table from the one
 * list p_api_table.def.  Included by p_api.cpp and by the sources that
 * write a public wrapper by hand (p_gstate.cpp). */
#ifndef P_API_TABLE_H
#define P_API_TABLE_H

#include <cstring>

#include "p_block.h"
#include "p_color.h"
#include "p_document.h"
#include "p_extgstate.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "p_fit.h"
#include "p_image.h"
#include "p_jov.h"
#include "p_intern.h"
#include "p_layer.h"
#include "p_mbox.h"
#include "p_page.h"
#include "p_text.h"
#include "p_textline.h"
#include "p_textflow.h"
#include "p_pathobj.h"
#include "p_pattern.h"
#include "p_template.h"
#include "p_params.h"
#include "p_tagged.h"
#include "p_xmp.h"
#include "pc_util.h"

/* ---------------------------------------------------------------------- */
/* scope masks                                                             */

#define KS_NONE 0   /* no entry at all */
#define KS_SIMPLE 0 /* simple entry: no scope check, usable after an error */
#define KS_O pdf_state_object
#define KS_D pdf_state_document
#define KS_P pdf_state_page
#define KS_OD (pdf_state_object | pdf_state_document)
#define KS_DP (pdf_state_document | pdf_state_page)
#define KS_PATH pdf_state_path
#define KS_FONT pdf_state_font
#define KS_PATTERN pdf_state_pattern
#define KS_TEMPLATE pdf_state_template
#define KS_GLYPH (pdf_state_glyph | pdf_state_glyphignore)
#define KS_C pdf_state_content
#define KS_CPATH (pdf_state_content | pdf_state_path)
#define KS_DC (pdf_state_document | pdf_state_content)
#define KS_DCFONT (pdf_state_document | pdf_state_content | pdf_state_font)
#define KS_DPF (pdf_state_document | pdf_state_page | pdf_state_font)
#define KS_CPATHFONT (pdf_state_content | pdf_state_path | pdf_state_font)
#define KS_DCPATHFONT \
    (pdf_state_document | pdf_state_content | pdf_state_path | pdf_state_font)
#define KS_ANY pdf_state_all
#define KS_ANYBUTO pdf_state_allbutobject

/* ---------------------------------------------------------------------- */
/* flags                                                                   */

#define KF_NL 0x01       /* API name with a leading newline */
#define KF_KEEP 0x02     /* the exit keeps the call's temporary memory */
#define KF_UNSUPP 0x04   /* unsupported note after the entry */
#define KF_DEPR(n) ((n) << 8)
#define KF_DEPR_VERSION(flags) (((flags) >> 8) & 0xFF)

#define KAPI_RELEASE(flags) (((flags) & KF_KEEP) ? pdc_false : pdc_true)
#define KAPI_FN(name, flags) (((flags) & KF_NL) ? "\n" #name : #name)

/* ---------------------------------------------------------------------- */
/* argument helpers of the list                                            */

#define KP static_cast<void *>(p)
#define KVP(x) const_cast<void *>(static_cast<const void *>(x))
#define KFP(f) reinterpret_cast<void *>(f)
#define KH(h) pdf_handle_in(p, (h))

/* p is a live object (no message: the entry has reported it already) */
inline bool pdf_kapi_is_live(const PDF *p)
{
    return p != nullptr && p->check_word == PDF_MAGIC && p->core != nullptr;
}

/* Length of a text that may begin with a UTF-16 byte-order mark. */
inline int pdf_kapi_strlen(const char *text)
{
    return text != nullptr ? static_cast<int>(pdc_strlen(text)) : 0;
}

/* Byte length of a NUL-terminated text; 0 for null. */
inline int pdf_kapi_bytelen(const char *text)
{
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

/* Raises a "not supported in this configuration" error; returns the
 * neutral value only when the error was dropped (another one pending). */
template <auto E, typename T>
T pdf_kapi_raise(PDF *p, T neutral)
{
    pdc_error<E>(p->core);
    return neutral;
}

/* A non-empty file name with a negative length raises 1106. */
inline void pdf_kapi_check_len(PDF *p, const char *filename, int len)
{
    if (filename != nullptr && *filename != '\0' && len < 0)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(p->core, "len", pdc_errprintf(p->core, "%d", len));
}

/* The embed argument of the legacy font function is 0 or 1. */
inline void pdf_kapi_check_embed(PDF *p, int embed)
{
    if (embed < 0 || embed > 1)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(p->core, "embed", pdc_errprintf(p->core, "%d", embed));
}

/* A client file name as the file system sees it (temporary memory). */
inline const char *pdf_kapi_filename(PDF *p, const char *filename, int len,
                                     const char *paramname)
{
    return pdf_convert_filename(p, filename, len, paramname, 0x800000);
}

/* An option list for the log, with the values of secret options masked. */
inline const char *pdf_kapi_masked_optlist(PDF *p, const char *optlist)
{
    if (!pdf_kapi_is_live(p) || p->core->logg == nullptr || optlist == nullptr)
        return optlist;
    return pdc_logg_mask_optlist(p->core, optlist);
}

/* Deprecation and unsupported notes after the call line. */
inline void pdf_kapi_notes(PDF *p, const char *name, int flags)
{
    if (KF_DEPR_VERSION(flags) != 0)
        pdf_logg_is_deprecated(p, name, KF_DEPR_VERSION(flags));
    if (flags & KF_UNSUPP)
        pdf_logg_is_unsupported(p, name);
}

/* ---------------------------------------------------------------------- */
/* wrapper generation                                                      */

#define KAPI_UNPAREN(...) __VA_ARGS__

/* Without a log the arguments are not even looked at. */
#define KAPI_ENTER(name, scope, flags, logfmt, logargs)                    \
    (pdf_enter_api_quiet(p, KAPI_FN(name, flags), (scope)) ||              \
     pdf_enter_api(p, KAPI_FN(name, flags), (scope), logfmt, KAPI_UNPAREN logargs))

/* The exit: the result logged when there is a log, the call's temporary
 * memory released unless the call keeps it. */
#define KAPI_EXIT(flags, ...)                                              \
    do {                                                                   \
        if (p->core->logg != nullptr)                                      \
            pdc_logg_exit_api(p->core, KAPI_RELEASE(flags), __VA_ARGS__);  \
        else if (KAPI_RELEASE(flags))                                      \
            pdc_tmlist_cleanup(p->core);                                   \
    } while (0)

#define KAPI_GEN_VOID(name, neutral, scope, flags, params, logfmt, logargs, call) \
    extern "C" void name params                                                 \
    {                                                                           \
        PDF_API_TRY(p) {                                                        \
            if (KAPI_ENTER(name, scope, flags, logfmt, logargs)) {              \
                pdf_kapi_notes(p, #name, flags);                                    \
                call;                                                           \
                KAPI_EXIT(flags, nullptr);                                      \
            }                                                                   \
        } PDF_API_CATCH;                                                        \
    }

#define KAPI_GEN_EXITFN(exitfn, name, scope, flags, params, logfmt, logargs, call) \
    extern "C" int name params                                                   \
    {                                                                            \
        int retval = -1;                                                         \
        PDF_API_TRY(p) {                                                         \
            if (KAPI_ENTER(name, scope, flags, logfmt, logargs)) {               \
                pdf_kapi_notes(p, #name, flags);                                     \
                retval = call;                                                   \
            }                                                                    \
        } PDF_API_CATCH;                                                         \
        return exitfn(p, retval);                                                \
    }

#define KAPI_GEN_HANDLE(name, neutral, scope, flags, params, logfmt, logargs, call) \
    KAPI_GEN_EXITFN(pdf_exit_handle_api, name, scope, flags, params, logfmt, logargs, call)

#define KAPI_GEN_BOOL(name, neutral, scope, flags, params, logfmt, logargs, call) \
    KAPI_GEN_EXITFN(pdf_exit_boolean_api, name, scope, flags, params, logfmt, logargs, call)

#define KAPI_GEN_NUMBER(type, resfmt, name, neutral, scope, flags, params, logfmt,  \
                        logargs, call)                                              \
    extern "C" type name params                                                     \
    {                                                                               \
        type retval = (neutral);                                                    \
        PDF_API_TRY(p) {                                                            \
            if (KAPI_ENTER(name, scope, flags, logfmt, logargs)) {                  \
                pdf_kapi_notes(p, #name, flags);                                        \
                retval = call;                                                      \
                KAPI_EXIT(flags, resfmt, retval);                                   \
            }                                                                       \
        } PDF_API_CATCH;                                                            \
        return retval;                                                              \
    }

#define KAPI_GEN_INT(name, neutral, scope, flags, params, logfmt, logargs, call) \
    KAPI_GEN_NUMBER(int, "[%d]\n", name, neutral, scope, flags, params, logfmt,   \
                    logargs, call)

#define KAPI_GEN_DOUBLE(name, neutral, scope, flags, params, logfmt, logargs, call) \
    KAPI_GEN_NUMBER(double, "[%f]\n", name, neutral, scope, flags, params, logfmt,   \
                    logargs, call)

#define KAPI_GEN_STRING(name, neutral, scope, flags, params, logfmt, logargs, call) \
    extern "C" const char *name params                                            \
    {                                                                             \
        const char *retval = "";                                                  \
        PDF_API_TRY(p) {                                                          \
            if (KAPI_ENTER(name, scope, flags, logfmt, logargs)) {                \
                pdf_kapi_notes(p, #name, flags);                                      \
                retval = call;                                                    \
                if (retval == nullptr)                                            \
                    retval = "";                                                  \
                pdc_logg_exit_api(p->core, KAPI_RELEASE(flags), "[\"%T\"]\n",     \
                                  retval, 0);                                     \
            }                                                                     \
        } PDF_API_CATCH;                                                          \
        return pdf_exit_string_api(p, retval);                                    \
    }

/* by state: GEN lines become wrappers, the others are written by hand or
 * not yet built */
#define KAPI_STATE_GEN(kind, name, neutral, scope, flags, params, logfmt, logargs, \
                       call)                                                      \
    KAPI_GEN_##kind(name, neutral, scope, flags, params, logfmt, logargs, call)
#define KAPI_STATE_OWN(...)
#define KAPI_STATE_LATER(...)
#define KAPI_STATE_LATER_OWN(...)

/* the table slot of a line */
#define KAPI_SLOT_GEN(name) &name
#define KAPI_SLOT_OWN(name) &name
#define KAPI_SLOT_LATER(name) nullptr
#define KAPI_SLOT_LATER_OWN(name) nullptr

#endif
