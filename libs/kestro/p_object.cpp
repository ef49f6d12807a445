/* The library object: creation, deletion, the API frame (context check,
 * entry, scope check, exits) and the try entry points of bindings. */
#include "ft_cid.h"
#include "ft_font.h"
#include "p_intern.h"

#include "p_color.h"
#include "p_document.h"
#include "p_extgstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "p_image.h"
#include "p_jov.h"
#include "p_page.h"
#include "p_params.h"
#include "p_textflow.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc_runtime.h"
#include "pc_string.h"
#include "pc_unistr.h"
#include "pc_util.h"

// Builds the library object around a core, frames the API calls made on it and takes it apart
// again. pdf__new wires the client's procedures into the core before it sets up the subsystem
// states; pdf__delete releases them in guarded steps, with the core and the object's own block
// last. In between, the entry functions validate the pointer, and pdf_enter_api also compares the
// top of the scope stack with the scopes that the call allows. Errors end in pdf_api_exception,
// which jumps to a binding's buffer, throws to library code or returns; jumped_level carries the
// level of such a jump over to pdf_catch and pdf_exit_try.
const pdc_keyconn pdf_scope_keylist[] = {
    {"object", pdf_state_object},
    {"document", pdf_state_document},
    {"page", pdf_state_page},
    {"pattern", pdf_state_pattern},
    {"template", pdf_state_template},
    {"path", pdf_state_path},
    {"font", pdf_state_font},
    {"glyph", pdf_state_glyph},
    {"glyphignore", pdf_state_glyphignore},
    {"error", pdf_state_error},
    PDC_KEY_TERMINATE
};

namespace {

/* The core's hooks receive the object as their client pointer and hand
 * over to the client's procedures. */
void *core_alloc(void *opaque, size_t size, const char *caller)
{
    // Installed only when the client gave an allocator, and pdf__new then insists on all three
    // memory procedures, so client_alloc, client_realloc and client_free need no null test in
    // these hooks.
    PDF *p = static_cast<PDF *>(opaque);
    return (*p->client_alloc)(p, size, caller);
}

void *core_realloc(void *opaque, void *mem, size_t size, const char *caller)
{
    PDF *p = static_cast<PDF *>(opaque);
    return (*p->client_realloc)(p, mem, size, caller);
}

void core_free(void *opaque, void *mem)
{
    PDF *p = static_cast<PDF *>(opaque);
    (*p->client_free)(p, mem);
}

void core_errorhandler(void *opaque, int type, const char *msg)
{
    PDF *p = static_cast<PDF *>(opaque);
    (*p->client_handler)(p, type, msg);
}

bool is_live(const PDF *p)
{
    // Silent counterpart of pdf__check_context, used where a dead object is simply passed over.
    // The null test must come first because the other two read through p.
    return p != nullptr && p->check_word == PDF_MAGIC && p->core != nullptr;
}

/* Runs one step of the deletion; an error raised inside it ends only that
 * step, so that everything else is still released. */
template <typename F>
void delete_step(pdc_core *pdc, F &&step)
{
    pdc_try_frame frame(pdc);
    try {
        step();
    } catch (const pdc_exception &) {
        frame.catch_intern();
    } catch (...) {
        // Takes exceptions of foreign types as well, such as std::bad_alloc, so that none of them
        // can leave pdf__delete halfway.
        frame.catch_intern();
    }
}

/* Releases the object's own block, through the client or the core's
 * default. */
void free_object(PDF *p, pdf_free_fp freeproc)
{
    // The object is both the context and the block to free. Both callers have set check_word to 0
    // by now, so a stale pointer no longer carries the magic value while the client's procedure
    // runs.
    if (freeproc != nullptr)
        (*freeproc)(p, p);
    else
        pdc_default_free(nullptr, p);
}

/* Empty string usable as UTF-8, UTF-16 and UTF-32 text. */
const char empty_text[4] = {0, 0, 0, 0};

}  // namespace

/* ---------------------------------------------------------------------- */
/* creation and deletion                                                   */

PDF *pdf__new(pdf_errhandler_fp errorhandler, pdf_alloc_fp allocproc,
              pdf_realloc_fp reallocproc, pdf_free_fp freeproc, void *opaque)
{
    /* without a client allocator the core's defaults serve the object as
     * well; a client that gives its allocator without the other two
     * procedures would leave the core without them */
    if (allocproc == nullptr) {
        // A realloc or free procedure given without an allocator is dropped; otherwise it would be
        // handed blocks that came from the default allocator.
        reallocproc = nullptr;
        freeproc = nullptr;
    } else if (reallocproc == nullptr || freeproc == nullptr) {
        return nullptr;
    }

    // No object exists yet, so the client's allocator gets a null context for this one request.
    // Later requests arrive through core_alloc with the object as context.
    PDF *p = static_cast<PDF *>(
        allocproc != nullptr ? (*allocproc)(nullptr, sizeof(PDF_s), "PDF_new")
                             : pdc_default_malloc(nullptr, sizeof(PDF_s), "PDF_new"));
    if (p == nullptr)
        return nullptr;

    // Clears the block before any field is set. pdf__delete depends on this after a failed start:
    // cmap_stack, for example, is still null if an earlier initialiser raised an error.
    std::memset(static_cast<void *>(p), 0, sizeof(PDF_s));
    p->check_word = PDF_MAGIC;
    // The client fields must be filled before pdc_new_core is called, because the hooks passed to
    // it find the client's procedures through p.
    p->client_data = opaque;
    p->client_alloc = allocproc;
    p->client_realloc = reallocproc;
    p->client_free = freeproc;
    p->client_handler = errorhandler;

    const bool client_memory = allocproc != nullptr;
    pdc_core *pdc = pdc_new_core(errorhandler != nullptr ? core_errorhandler : nullptr,
                                 client_memory ? core_alloc : nullptr,
                                 client_memory ? core_realloc : nullptr,
                                 client_memory ? core_free : nullptr, p,
                                 PDF_PRODUCTNAME, PDF_SHORTVERSION, PDF_VERSIONSTRING);
    if (pdc == nullptr) {
        // pdf__delete returns at once for an object without a core, so the block has to be
        // released directly here.
        p->check_word = 0;
        free_object(p, freeproc);
        return nullptr;
    }
    p->core = pdc;
    pdc->check_handle_hook = pdf_check_opt_handle;
    pdc->opaque = p;

    // The error tables are registered ahead of the initialisers, so that an error raised by one of
    // them already has its message text.
    pdc_register_errtab(pdc, 2000, pdf_errors, pdf_errors_count);
    fnt_register_errtab(pdc);

    // The inner block closes the try frame before the failure is handled, since pdf__delete opens
    // frames of its own on the same core.
    bool failed = false;
    {
        pdc_try_frame frame(pdc);
        try {
            // Entry 0 is the bottom of the scope stack; pdf_pop_scope refuses to remove it. A
            // jumped_level of -1 means that no jump is waiting to be reported, as real try levels
            // start at 0.
            p->scope_top = 0;
            p->scope_stack[0] = pdf_state_object;
            p->jumped_level = -1;

            // An initialiser that raises an error skips all those after it. The cleanup functions
            // called by pdf__delete must therefore cope with a state that is only zeroed.
            pdf_init_params_state(p);
            pdf_init_handle_state(p);
            pdf_init_hyper_state(p);
            pdf_init_document_state(p);
            pdf_init_page_state(p);
            pdf_init_extgstate_state(p);
            pdf_init_color_state(p);
            pdf_init_standin_state(p);
            pdf_init_text_state(p);
            pdf_init_hypertext_state(p);
            pdf_init_image_state(p);
            pdf_init_template_state(p);
            pdf_init_pattern_state(p);

            pdf_init_font_options(p, nullptr);
            pdf_init_fonts(p);
            p->cmap_stack = fnt_new_cmapstack(pdc);
            p->output = pdc_boot_output(pdc);
            pdf_init_jov(p);

            // Logging is configured before the test below, so that the creation of the object can
            // itself appear in the log.
            const char *envopts = pdc_get_logg_options(pdc);
            if (envopts != nullptr)
                pdc_set_logg_options(pdc, envopts);

            if (pdc_logg_is_enabled(pdc, 1, trc_api)) {
                pdc_logg(pdc, "\nPDF *p_%p = PDF_new(); /*c*/\n", static_cast<void *>(p));
                pdc_logg(pdc,
                         "\n[Don't remove the parameters  unicaplang, textformat, "
                         "hypertextformat, hypertextencoding!]\n"
                         "[Insert  PDF_set_parameter(p_%p, \"errorpolicy\", "
                         "\"exception_forced\");  if necessary!]\n\n",
                         static_cast<void *>(p));
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
            failed = true;
        }
    }

    if (failed) {
        // The caller gets no object to ask for the error, so the message goes to stderr. It must
        // be read before pdf__delete destroys the core.
        std::fprintf(stderr, "%s\n", pdc_get_errmsg(pdc));
        /* the hooks of the subsystems release what they made */
        p->check_word = PDF_MAGIC;
        pdf__delete(p);
        return nullptr;
    }
    return p;
}

// Accepts null and ignores an object without a core. The core outlives all the steps because their
// try frames and their memory depend on it; only then are core and check_word cleared and the
// block released.
void pdf__delete(PDF *p)
{
    if (p == nullptr || p->core == nullptr)
        return;
    pdc_core *pdc = p->core;
    pdf_free_fp freeproc = p->client_free;

    /* a document still open is dropped (no partial file is left) before
     * the output is closed */
    delete_step(pdc, [&] { pdf_cleanup_document(p); });
    delete_step(pdc, [&] { pdc_close_output(p->output); });
    delete_step(pdc, [&] { pdf_cleanup_handle_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_font_curroptions(p); });
    delete_step(pdc, [&] { pdf_cleanup_fonts(p); });
    delete_step(pdc, [&] { pdf_cleanup_image_state(p); });
    delete_step(pdc, [&] { pdc_cleanup_output(p->output, pdc_false); });
    delete_step(pdc, [&] { pdf_delete_paths(p); });
    delete_step(pdc, [&] {
        if (p->cmap_stack != nullptr) {
            // The member is cleared before the stack is deleted, so that an error in the middle
            // leaves no pointer to a half-deleted stack. The output block below is handled in the
            // same way.
            fnt_cmapstack *cst = p->cmap_stack;
            p->cmap_stack = nullptr;
            fnt_delete_cmapstack(cst);
        }
    });
    delete_step(pdc, [&] { pdf_cleanup_jov(p); });
    delete_step(pdc, [&] { pdf_cleanup_linearization(p, pdc_true); });
    delete_step(pdc, [&] { pdc_shutdown_output(p->output); });
    // The steps above still pass p->output to the output functions, so its memory can go only
    // after the last of them.
    delete_step(pdc, [&] {
        if (p->output != nullptr) {
            void *out = p->output;
            p->output = nullptr;
            pdc_free(pdc, out);
        }
    });

    /* the module states, after everything that may still use them */
    delete_step(pdc, [&] { pdf_cleanup_textflow_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_text_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_hypertext_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_template_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_pattern_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_standin_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_hyper_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_color_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_extgstate_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_page_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_document_state(p); });
    delete_step(pdc, [&] { pdf_cleanup_params_state(p); });

    pdc_delete_core(pdc);
    p->core = nullptr;
    p->check_word = 0;
    free_object(p, freeproc);
}

/* ---------------------------------------------------------------------- */
/* the frame                                                               */

pdc_bool pdf__check_context(PDF *p)
{
    // Comes first because the next test reads fields through p. A bad pointer is reported on
    // stderr, since without a valid core no error can be raised.
    if (!pdc_check_context(p))
        return pdc_false;
    if (p->check_word != PDF_MAGIC || p->core == nullptr) {
        std::fprintf(stderr, "*** Library context pointer %p is invalid ***\n",
                     static_cast<void *>(p));
        return pdc_false;
    }
    return pdc_true;
}

pdc_bool pdf_enter_api(PDF *p, const char *funame, int scopemask, const char *fmt, ...)
{
    // The quiet entry settles the call if it succeeds. If it declines, the checks below run one by
    // one to find the reason and to do the logging. A false result tells the wrapper to skip its
    // work.
    if (pdf_enter_api_quiet(p, funame, scopemask))
        return pdc_true;
    if (!pdf__check_context(p))
        return pdc_false;
    pdc_core *pdc = p->core;

    if (!pdc_enter_api_logg(pdc, funame, pdc_true, nullptr)) {
        pdc_logg_exit_api(pdc, pdc_true, "\n");
        return pdc_false;
    }
    // The arguments are traced before the scope check, so a call rejected for its scope still
    // appears in the log with its arguments.
    if (fmt != nullptr && pdc_logg_is_enabled(pdc, 1, trc_api)) {
        va_list ap;
        va_start(ap, fmt);
        pdc_logg_output(pdc, fmt, ap);
        va_end(ap);
    }

    int scope = pdf_get_scope(p);
    // scopemask is a set of bits: a function allowed with pdf_state_page | pdf_state_template
    // passes if the current scope is either of the two.
    if ((scopemask & scope) != 0)
        return pdc_true;

    // In this scope a call that its mask does not allow is skipped without an error; only its exit
    // is logged.
    if (scope == pdf_state_glyphignore) {
        pdc_logg_exit_api(pdc, pdc_true, "\n");
        return pdc_false;
    }

    // Reached after the raise only if the error was dropped because another one is pending; the
    // false result then still keeps the wrapper from working.
    pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
    return pdc_false;
}

pdc_bool pdf_enter_api_simple(PDF *p, const char *funame, const char *fmt, ...)
{
    if (!pdf__check_context(p))
        return pdc_false;
    pdc_core *pdc = p->core;
    // With no logging object and loggenv set there is nothing to record, so the entry is skipped.
    // Unlike pdf_enter_api, this function does not look at the scope and ignores the result of the
    // entry call.
    if (pdc->logg == nullptr && pdc->loggenv)
        return pdc_true;

    pdc_enter_api_logg(pdc, funame, pdc_false, nullptr);
    if (fmt != nullptr && pdc_logg_is_enabled(pdc, 1, trc_api)) {
        va_list ap;
        va_start(ap, fmt);
        pdc_logg_output(pdc, fmt, ap);
        va_end(ap);
    }
    return pdc_true;
}

int pdf_exit_handle_api(PDF *p, int handle)
{
    if (!pdf__check_context(p))
        return handle;
    // Bindings that need positive handles get them shifted by one: handle 0 becomes 1 and the
    // error value -1 becomes 0. The log shows the shifted value.
    if (p->core->hastobepos)
        handle += 1;
    PDF_API_TRY(p) {
        pdc_logg_exit_api(p->core, pdc_true, "[%d]\n", handle);
    } PDF_API_CATCH;
    return handle;
}

int pdf_exit_boolean_api(PDF *p, int retval)
{
    if (!pdf__check_context(p))
        return retval;
    // Only -1 is mapped, to 0; results of 0 and 1 pass unchanged, unlike in pdf_exit_handle_api,
    // which shifts every value.
    if (p->core->hastobepos && retval == -1)
        retval = 0;
    PDF_API_TRY(p) {
        pdc_logg_exit_api(p->core, pdc_true, "[%d]\n", retval);
    } PDF_API_CATCH;
    return retval;
}

const char *pdf_exit_string_api(PDF *p, const char *str)
{
    if (!is_live(p))
        return str;
    if (str == nullptr)
        return str;

    // The string is held as UTF-8 and needs converting only when the client asked for UTF-16 or
    // UTF-32; for other formats the same pointer goes back.
    int fmt = p->core->apitextformat;
    if (fmt != pdc_utf16 && fmt != pdc_utf32)
        return str;

    /* runs after the wrapper's catch: a conversion error is handled here */
    const char *converted = nullptr;
    PDF_API_TRY(p) {
        int size = 0;
        converted = fmt == pdc_utf16 ? pdf__utf8_to_utf16(p, str, "inflate", &size)
                                     : pdf__utf8_to_utf32(p, str, "inflate", &size);
    } PDF_API_CATCH;
    /* a conversion error while another error is pending gives no text */
    return converted != nullptr ? converted : empty_text;
}

int pdf_get_scope(PDF *p)
{
    return p->scope_stack[p->scope_top];
}

const char *pdf_current_scope(PDF *p)
{
    int scope = pdf_get_scope(p);
    const char *name = pdc_get_keyword(scope, pdf_scope_keylist);
    // A scope value missing from the table is reported as eight hex digits. The empty string is
    // returned only if that error is dropped, so callers do not receive null.
    if (name == nullptr) {
        pdf_raise<PDF_E_BAD_SCOPE>(p->core, pdc_errprintf(p->core, " (0x%08X)", scope));
        return "";
    }
    return name;
}

void pdf_set_scope(PDF *p, int scope)
{
    // Replaces the top entry and leaves the depth alone; use pdf_push_scope when the former scope
    // has to come back.
    p->scope_stack[p->scope_top] = scope;
}

void pdf_push_scope(PDF *p, int scope)
{
    // scope_top is the index of the top entry, so the last usable value is PDF_SCOPE_STACK_SIZE -
    // 1. The return keeps a dropped error from writing past the array.
    if (p->scope_top >= PDF_SCOPE_STACK_SIZE - 1) {
        pdf_raise<PDF_E_STATE_STACK_OVERFLOW>(p->core, pdc_get_apiname(p->core));
        return;
    }
    p->scope_stack[++p->scope_top] = scope;
}

void pdf_pop_scope(PDF *p)
{
    if (p->scope_top <= 0) {
        pdf_raise<PDF_E_STATE_STACK_UNDERFLOW>(p->core, pdc_get_apiname(p->core));
        return;
    }
    --p->scope_top;
}

void pdf_logg_is_deprecated(PDF *p, const char *funame, int version)
{
    // A function name may start with a newline; it is skipped so that the quoted name stays on one
    // line of the log.
    if (funame != nullptr && *funame == '\n')
        ++funame;
    pdc_logg_cond(p->core, 2, trc_api, "[Function \"%s\" is deprecated since Kestro %d]\n",
                  funame, version);
}

void pdf_logg_is_unsupported(PDF *p, const char *funame)
{
    if (funame != nullptr && *funame == '\n')
        ++funame;
    pdc_logg_cond(p->core, 2, trc_api, "[Function \"%s\" is unsupported]\n", funame);
}

void pdf_missing_parameter(PDF *p, const char *funame, const char *argname)
{
    if (!pdf__check_context(p))
        return;
    // The API is entered first so that the error is reported under funame, the function whose
    // argument is missing.
    pdc_enter_api(p->core, funame);
    pdf_raise<PDC_E_PAR_EMPTY>(p->core, argname);
}

const char *pdf_logg_secret_value(const char *name, const char *value)
{
    // Meant for values about to be logged: the text of a secret option is replaced by a fixed
    // mask, which does not even show its length. Without a name the value passes unchanged.
    if (name != nullptr && pdc_logg_is_secret_option(name))
        return "***";
    return value;
}

void pdf_api_exception(PDF *p, int kind)
{
    if (!is_live(p))
        return;
    pdc_core *pdc = p->core;

    // For PDF_EXC_LIBRARY the core already holds the error. The exception thrown by the raise
    // below is swallowed on purpose, as only the recorded number and message are wanted.
    if (kind != PDF_EXC_LIBRARY) {
        /* no library error was raised yet: raise one, so that the client
         * sees a number and a message */
        try {
            if (kind == PDF_EXC_NOMEM)
                pdf_raise<PDC_E_MEM_OUT>(pdc, pdc_get_apiname(pdc));
            else
                pdf_raise<PDC_E_INT_ASSERT>(pdc, "api", "0");
        } catch (const pdc_exception &) {
        }
    }

    // A buffer means that a binding's try level is innermost, and control resumes there. The jump
    // does not return, so the lines after it serve only library frames and dropped errors.
    std::jmp_buf *jb = pdc_extern_jbuf(pdc);
    if (jb != nullptr) {
        /* an error dropped because another one is pending still resumes the
         * level: pdf_catch must report it */
        p->jumped_level = pdc_get_try_level(pdc);
        siglongjmp(*jb, 1);
    }

    /* A frame opened inside the library is innermost: the caller is library
     * code, which gets the exception back.  With no frame at all the error
     * was dropped because another one is pending: return the neutral value. */
    if (pdc_get_try_level(pdc) >= 0)
        throw pdc_exception{pdc_get_errnum(pdc)};
}

/* ---------------------------------------------------------------------- */
/* try entry points of bindings                                            */

extern "C" pdf_jmpbuf *pdf_jbuf(PDF *p)
{
    if (!pdf__check_context(p))
        return nullptr;
    // Stays null if fetching the buffer fails, so the binding must test the result before it sets
    // the jump.
    std::jmp_buf *jb = nullptr;
    PDF_API_TRY(p) {
        jb = pdc_jbuf(p->core, pdc_true);
    } PDF_API_CATCH;
    return reinterpret_cast<pdf_jmpbuf *>(jb);
}

extern "C" int pdf_exit_try(PDF *p)
{
    if (!pdf__check_context(p))
        return 0;
    // Must happen before the level is left. Otherwise a jump to level 0 would still be noted when
    // the next try opens level 0, and pdf_catch would report an error that did not occur there.
    if (pdc_get_try_level(p->core) == p->jumped_level)
        p->jumped_level = -1;
    pdc_exit_try(p->core);
    return 1;
}

extern "C" int pdf_catch(PDF *p)
{
    if (!pdf__check_context(p))
        return 0;
    // The level is read before pdc_catch_extern, which may change it. If the level is the one
    // jumped to, the result is forced to 1 even when the core reports nothing, and the note is
    // used up.
    int level = pdc_get_try_level(p->core);
    int raised = pdc_catch_extern(p->core);
    if (level >= 0 && level == p->jumped_level) {
        raised = 1;
        p->jumped_level = -1;
    }
    return raised;
}

extern "C" void pdf_rethrow(PDF *p)
{
    static const char fn[] = "pdf_rethrow";

    PDF_API_TRY(p) {
        // The simple entry is used because an error may be passed on from any scope; with an
        // invalid context nothing is rethrown.
        if (pdf_enter_api_simple(p, fn, "(p_%p)\n", static_cast<void *>(p)))
            pdc_rethrow(p->core);
    } PDF_API_CATCH;
}
