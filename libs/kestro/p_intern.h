/* Library object PDF_s and the frame every public PDF_ function runs through.
 *
 * Wrapper pattern (no C++ exception ever leaves a public function):
 *
 *     int PDF_begin_document(PDF *p, const char *filename, int len,
 *                            const char *optlist)
 *     {
 *         static const char fn[] = "\nPDF_begin_document";
 *         int retval = -1;
 *
 *         PDF_API_TRY(p) {
 *             if (pdf_enter_api(p, fn, pdf_state_object,
 *                     "(p_%p, \"%T\", /\*c*\/%d, \"%T\")\n", (void *) p,
 *                     filename, len, len, optlist, 0))
 *                 retval = pdf__begin_document(p, filename, len, optlist);
 *         } PDF_API_CATCH;
 *         return pdf_exit_boolean_api(p, retval);
 *     }
 *
 * pdf_enter_api may itself raise (error 2100 for a wrong scope), so it
 * stands inside the try.  PDF_API_CATCH catches pdc_exception and anything
 * else; after the catch block has ended, pdf_api_exception resumes the
 * client's setjmp frame (siglongjmp) when an external frame is innermost.
 * Locals of a wrapper must be trivially destructible, since that jump
 * leaves the wrapper's stack frame without unwinding it.  With no frame
 * open at all the core has already called the error handler; a caught
 * exception then means an error raised while another one was pending, and
 * the wrapper returns its neutral value.
 *
 * Handle arguments: pdf_handle_in (minus 1 in positive-handle mode).
 * Handle results: pdf_exit_handle_api; 1/0/-1 results: pdf_exit_boolean_api;
 * strings: pdf_exit_string_api after logging; other results are logged with
 * pdc_logg_exit_api (core, release flag, "[%d]\n" or "[%f]\n", value).
 * Secret values (passwords) are logged through pdf_logg_secret_value and
 * option lists through pdc_logg_mask_optlist.
 *
 * kestro.h may define the public types PDF and pdf_jmpbuf itself: it uses
 * the guards PDF_TYPEDEF_DEFINED and PDF_JMPBUF_DEFINED below, and declares
 * pdf_jbuf, pdf_exit_try, pdf_catch, pdf_rethrow with C linkage (they are
 * defined in p_object.cpp).  The public PDF_ functions, including PDF_new,
 * PDF_new2 and PDF_delete, are wrappers over pdf__new and pdf__delete.
 *
 * Each module keeps its own state, defined in its header p_<module>.h and
 * reached through one pointer of PDF_s (the way a context holds one pointer
 * per subsystem); the states of modules still to come are only declared
 * here.  Their hook points and stand-ins are in p_hooks.h and p_hooks.cpp.
 */
#ifndef P_INTERN_H
#define P_INTERN_H

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <new>

#include "kestro.h"

#include "pc_core.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_string.h"

/* ---------------------------------------------------------------------- */
/* public types (kestro.h may define them first, with the same guards)     */

#ifndef PDF_TYPEDEF_DEFINED
#define PDF_TYPEDEF_DEFINED
typedef struct PDF_s PDF;
#endif

#ifndef PDF_JMPBUF_DEFINED
#define PDF_JMPBUF_DEFINED
/* The binding's try level: sigsetjmp/setjmp on jbuf of pdf_jbuf's result. */
typedef struct pdf_jmpbuf_s {
    jmp_buf jbuf;
} pdf_jmpbuf;
#endif

/* client procedures of PDF_new2 */
typedef void (*pdf_errhandler_fp)(PDF *p, int type, const char *msg);
typedef void *(*pdf_alloc_fp)(PDF *p, size_t size, const char *caller);
typedef void *(*pdf_realloc_fp)(PDF *p, void *mem, size_t size, const char *caller);
typedef void (*pdf_free_fp)(PDF *p, void *mem);

/* ---------------------------------------------------------------------- */
/* versions                                                                */

/* from the project's version, through the generated kestro.h */
#define PDF_STRINGIFY_(x) #x
#define PDF_STRINGIFY(x) PDF_STRINGIFY_(x)
#define PDF_PRODUCTNAME   KESTRO_PRODUCTNAME
#define PDF_SHORTVERSION  PDF_STRINGIFY(KESTRO_MAJORVERSION)
#define PDF_VERSIONSTRING KESTRO_VERSIONSTRING
#define PDF_MAJORVERSION  KESTRO_MAJORVERSION
#define PDF_MINORVERSION  KESTRO_MINORVERSION
#define PDF_REVISION      KESTRO_REVISION

#define PDF_MAGIC 0x126960A1u

/* PDF version codes (version x 100 plus extension level) */
#define PDF_1_3 130
#define PDF_1_4 140
#define PDF_1_5 150
#define PDF_1_6 160
#define PDF_1_7 170
#define PDF_1_7EXT3 173
#define PDF_1_7EXT8 178
#define PDF_2_0 200

/* ---------------------------------------------------------------------- */
/* scopes: bit values of pdf_scope_keylist                                 */

enum pdf_state {
    pdf_state_object = 1,
    pdf_state_document = 2,
    pdf_state_page = 4,
    pdf_state_pattern = 8,
    pdf_state_template = 16,
    pdf_state_path = 32,
    pdf_state_font = 64,
    pdf_state_glyph = 128,
    pdf_state_glyphignore = 256,
    pdf_state_error = 512
};

/* page, pattern, template, glyph */
#define pdf_state_content \
    (pdf_state_page | pdf_state_pattern | pdf_state_template | pdf_state_glyph)
/* every scope but error */
#define pdf_state_all 511
/* every scope but object and error */
#define pdf_state_allbutobject 510

#define PDF_SCOPE_STACK_SIZE 4

extern const pdc_keyconn pdf_scope_keylist[];

/* ---------------------------------------------------------------------- */
/* module states                                                           */

struct pdc_output;

/* defined by their modules */
struct pdf_params_state;       /* p_params.h: object-wide parameter values */
struct pdf_handle_state;       /* p_handle.h: handle checks, string lists */
struct pdf_hyper_state;        /* p_hyper.h: text-conversion settings */
struct pdf_document_state;     /* p_document.h: the document record, versions */
struct pdf_page_state;         /* p_page.h: page store, drawing state */
struct pdf_extgstate_state;    /* p_extgstate.h: extended graphics states */
struct pdf_color_state;        /* p_color.h: colour spaces, ICC profiles */

/* of modules still to come */
struct pdf_font_state;
struct pdf_text_state;
struct pdf_image_state;
struct pdf_template_state;
struct pdf_pattern_state;
struct pdf_path_state;
struct pdf_hypertext_state;
struct pdf_layer_state;
struct pdf_tagged_state;
struct pdf_jov_state;
struct pdf_textflow_state;    /* p_textflow.h: the Textflows */
struct fnt_cmapstack;

/* what modules to come keep until they land (p_hooks.h) */
struct pdf_standin_state;

/* ---------------------------------------------------------------------- */
/* the library object                                                      */

struct PDF_s {
    pdc_uint32 check_word;            /* PDF_MAGIC while alive */
    pdf_free_fp client_free;
    pdc_core *core;
    pdf_alloc_fp client_alloc;        /* the client's; null: the core's default */
    pdf_realloc_fp client_realloc;
    pdf_errhandler_fp client_handler;
    void *client_data;

    int scope_stack[PDF_SCOPE_STACK_SIZE];
    int scope_top;

    /* try level that a wrapper resumed with siglongjmp; -1: none */
    int jumped_level;

    pdc_output *output;               /* the writer */

    pdf_params_state *params;
    pdf_handle_state *handles;
    pdf_hyper_state *hyper;
    pdf_document_state *document;
    pdf_page_state *page;
    pdf_extgstate_state *extgstates;
    pdf_color_state *colors;

    pdf_font_state *fonts;
    fnt_cmapstack *cmap_stack;
    pdf_text_state *text;
    pdf_image_state *images;
    pdf_template_state *templates;
    pdf_pattern_state *patterns;
    pdf_path_state *paths;
    pdf_hypertext_state *hypertext;
    pdf_layer_state *layers;
    pdf_tagged_state *tagged;
    pdf_jov_state *jov;
    pdf_textflow_state *textflows;   /* null until the first Textflow */

    pdf_standin_state *standin;
};

/* A module state allocated through the core (value-initialized) and its
 * release; the pointer is cleared first, so a second release does
 * nothing. */
template <typename T>
T *pdf_new_state(PDF *p, const char *caller)
{
    void *mem = pdc_malloc(p->core, sizeof(T), caller);
    return new (mem) T();
}

template <typename T>
void pdf_delete_state(PDF *p, T *&state)
{
    if (state == nullptr)
        return;
    T *s = state;
    state = nullptr;
    s->~T();
    pdc_free(p->core, s);
}

/* ---------------------------------------------------------------------- */
/* raising                                                                 */

/* The library's message symbols (p_errors.def). */
enum pdf_errsym : int {
#define PDC_ERRDEF PDC_ERRDEF_ENUM
#include "p_errors.def"
#undef PDC_ERRDEF
};

constexpr int pdc_errparms(pdf_errsym e)
{
    switch (e) {
#define PDC_ERRDEF PDC_ERRDEF_COUNT
#include "p_errors.def"
#undef PDC_ERRDEF
    }
    return -1;
}

/* pdc_error that never returns: an error dropped because another one is
 * pending still leaves the raising function, so no caller goes on with a
 * bad value. */
[[noreturn]] inline void pdf_raise(pdc_core *pdc, int errnum, const char *parm1 = nullptr,
                                   const char *parm2 = nullptr, const char *parm3 = nullptr,
                                   const char *parm4 = nullptr)
{
    pdc_error(pdc, errnum, parm1, parm2, parm3, parm4);
    throw pdc_exception{errnum};
}

/* by symbol, core or library (pc_errdef.h) */
template <auto E, typename... P>
[[noreturn]] void pdf_raise(pdc_core *pdc, P... parms)
{
    const auto v = pdc_errdef_parms<E>(parms...);
    pdf_raise(pdc, E, v[0], v[1], v[2], v[3]);
}

/* ---------------------------------------------------------------------- */
/* creation and deletion (p_object.cpp)                                    */

/* the library's messages 2000..3999 (p_errors.def) */
extern const pdc_error_info pdf_errors[];
extern const int pdf_errors_count;

/* Creation runs the init hooks of the modules; deletion their cleanup
 * hooks, each step to its end even when another one fails. */
PDF *pdf__new(pdf_errhandler_fp errorhandler, pdf_alloc_fp allocproc,
              pdf_realloc_fp reallocproc, pdf_free_fp freeproc, void *opaque);
void pdf__delete(PDF *p);

/* ---------------------------------------------------------------------- */
/* the API frame (p_object.cpp)                                            */

/* 1 when p is a live library object; else the invalid-context message on
 * standard error and 0. */
pdc_bool pdf__check_context(PDF *p);

/* Full entry: context check, error state, API log line, scope check.
 * 1: go on; 0: return the neutral value (refused, or ignored in the
 * glyphignore scope).  Raises 2100 for a wrong scope. */
pdc_bool pdf_enter_api(PDF *p, const char *funame, int scopemask, const char *fmt, ...);
/* The entry while nothing is logged (the object has no log): a live
 * object, the error state, the scope, and the function's name recorded as
 * a pointer.  1: the call goes on; 0: pdf_enter_api decides (and reports
 * a refusal). */
inline pdc_bool pdf_enter_api_quiet(PDF *p, const char *funame, int scopemask)
{
    return p != nullptr && p->check_word == PDF_MAGIC && p->core != nullptr &&
           p->core->logg == nullptr && (scopemask & p->scope_stack[p->scope_top]) != 0 &&
           pdc_enter_api(p->core, funame);
}

/* Entry without scope check and error-state test (delete, error queries). */
pdc_bool pdf_enter_api_simple(PDF *p, const char *funame, const char *fmt, ...);

int pdf_exit_handle_api(PDF *p, int handle);
int pdf_exit_boolean_api(PDF *p, int retval);
const char *pdf_exit_string_api(PDF *p, const char *str);

/* Handle argument as the library sees it (minus 1 in positive-handle mode). */
inline int pdf_handle_in(PDF *p, int handle)
{
    return (p != nullptr && p->core != nullptr && p->core->hastobepos) ? handle - 1 : handle;
}
/* Handle result as the client sees it (plus 1 in positive-handle mode). */
inline int pdf_handle_out(PDF *p, int handle)
{
    return (p != nullptr && p->core != nullptr && p->core->hastobepos) ? handle + 1 : handle;
}

const char *pdf_current_scope(PDF *p);
int pdf_get_scope(PDF *p);                  /* bit value of the current scope */
void pdf_set_scope(PDF *p, int scope);      /* replaces the top entry */
void pdf_push_scope(PDF *p, int scope);     /* 2910 when full */
void pdf_pop_scope(PDF *p);                 /* 2912 at the bottom entry */
#define PDF_GET_STATE(p) pdf_get_scope(p)
#define PDF_SET_STATE(p, s) pdf_set_scope((p), (s))

void pdf_logg_is_deprecated(PDF *p, const char *funame, int version);
void pdf_logg_is_unsupported(PDF *p, const char *funame);
void pdf_missing_parameter(PDF *p, const char *funame, const char *argname);

/* "***" for a secret parameter or option name (passwords), else value. */
const char *pdf_logg_secret_value(const char *name, const char *value);

/* After a wrapper's catch block: resumes the client's external try level
 * (siglongjmp) when it is innermost.  kind: 1 library exception, 2 out of
 * memory (std::bad_alloc, raised as 1000 first), 3 any other exception
 * (raised as 1926 first). */
#define PDF_EXC_LIBRARY 1
#define PDF_EXC_NOMEM 2
#define PDF_EXC_OTHER 3
void pdf_api_exception(PDF *p, int kind);

#define PDF_API_TRY(p)                                                     \
    {                                                                      \
        PDF *pdf_api_p_ = (p);                                             \
        int pdf_api_caught_ = 0;                                           \
        try

#define PDF_API_CATCH                                                      \
        catch (const pdc_exception &) { pdf_api_caught_ = PDF_EXC_LIBRARY; } \
        catch (const std::bad_alloc &) { pdf_api_caught_ = PDF_EXC_NOMEM; }  \
        catch (...) { pdf_api_caught_ = PDF_EXC_OTHER; }                   \
        if (pdf_api_caught_ != 0)                                          \
            pdf_api_exception(pdf_api_p_, pdf_api_caught_);                \
    }

/* ---------------------------------------------------------------------- */
/* try entry points of bindings (p_object.cpp; public, C linkage)          */

extern "C" {
pdf_jmpbuf *pdf_jbuf(PDF *p);
int pdf_exit_try(PDF *p);
int pdf_catch(PDF *p);
void pdf_rethrow(PDF *p);
}

#endif
