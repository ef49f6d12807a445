/* The public PDF_ functions and the API function table.  Wrappers that
 * only forward are generated from p_api_table.def; the others follow. */
#include "p_api_table.h"

#include <cstddef>

#include "pc_unicode.h"
#include "pc_unistr.h"
#include "pc_virtfile.h"

/* ---------------------------------------------------------------------- */
/* generated wrappers                                                      */

#define KESTRO_API(slot, name, kind, neutral, scope, flags, state, params, logfmt, \
                   logargs, call)                                                  \
    KAPI_STATE_##state(kind, name, neutral, scope, flags, params, logfmt, logargs, call)
#include "p_api_table.def"
#undef KESTRO_API

/* ---------------------------------------------------------------------- */
/* creation, deletion, versions                                            */

extern "C" PDF *PDF_new(void)
{
    // C callers cannot handle a C++ exception, so none may leave an extern "C" function. Whatever
    // pdf__new throws, the caller sees a null pointer.
    try {
        return pdf__new(nullptr, nullptr, nullptr, nullptr, nullptr);
    } catch (...) {
        return nullptr;
    }
}

// Same path as PDF_new, which passes null for all five arguments. The object does not exist until
// pdf__new returns, so the PDF_API_TRY block used elsewhere, which needs p, cannot be used and a
// plain try stands in for it.
extern "C" PDF *PDF_new2(PDF_errorproc errorhandler, PDF_allocproc allocproc,
                         PDF_reallocproc reallocproc, PDF_freeproc freeproc,
                         void *opaque)
{
    try {
        return pdf__new(errorhandler, allocproc, reallocproc, freeproc, opaque);
    } catch (...) {
        return nullptr;
    }
}

extern "C" void PDF_delete(PDF *p)
{
    static const char fn[] = "PDF_delete";

    PDF_API_TRY(p) {
        // No exit line is logged after the deletion, because that would read p->core, which cannot
        // be relied on once pdf__delete has run.
        if (pdf_enter_api_simple(p, fn, "(p_%p)\n", KP))
            pdf__delete(p);
    } PDF_API_CATCH;
}

// Empty, as is PDF_shutdown: no function here waits for a boot step, so callers may use or omit
// the pair.
extern "C" void PDF_boot(void)
{
}

extern "C" void PDF_shutdown(void)
{
}

extern "C" int PDF_get_majorversion(void)
{
    // A build-time constant, the same one that goes into the Kestro table and answers the key
    // "major" in PDF_get_value. No object is needed.
    return PDF_MAJORVERSION;
}

extern "C" int PDF_get_minorversion(void)
{
    return PDF_MINORVERSION;
}

// Runs without a try block, entry call or log line. Functions below use the same check as a gate
// before they first read p->core.
extern "C" int PDF_check_context(PDF *p)
{
    return pdf__check_context(p);
}

/* ---------------------------------------------------------------------- */
/* errors and client data (simple entry)                                   */

extern "C" int PDF_get_errnum(PDF *p)
{
    static const char fn[] = "PDF_get_errnum";
    // Result handed back when the entry call refuses the object, since the assignment below is
    // then skipped.
    int retval = -1;

    PDF_API_TRY(p) {
        if (pdf_enter_api_simple(p, fn, "(p_%p)\n", KP)) {
            retval = pdc_get_errnum(p->core);
            pdc_logg_exit_api(p->core, pdc_false, "[%d]\n", retval);
        }
    } PDF_API_CATCH;
    return retval;
}

extern "C" const char *PDF_get_errmsg(PDF *p)
{
    static const char fn[] = "PDF_get_errmsg";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf_enter_api_simple(p, fn, "(p_%p)\n", KP)) {
            retval = pdc_get_errmsg(p->core);
            pdc_logg_exit_api(p->core, pdc_false, "[\"%T\"]\n", retval, 0);
        }
    } PDF_API_CATCH;
    // The return goes through pdf_exit_string_api outside the try block, so a refused call leaves
    // by the same route, carrying the empty string set at the top.
    return pdf_exit_string_api(p, retval);
}

extern "C" const char *PDF_get_apiname(PDF *p)
{
    static const char fn[] = "PDF_get_apiname";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf_enter_api_simple(p, fn, "(p_%p)\n", KP)) {
            retval = pdc_get_apiname(p->core);
            pdc_logg_exit_api(p->core, pdc_false, "[\"%T\"]\n", retval, 0);
        }
    } PDF_API_CATCH;
    return pdf_exit_string_api(p, retval);
}

extern "C" void *PDF_get_opaque(PDF *p)
{
    static const char fn[] = "PDF_get_opaque";
    void *retval = nullptr;

    PDF_API_TRY(p) {
        // The context is checked before the entry call here because the next line already reads
        // p->core to write to the log.
        if (pdf__check_context(p)) {
            pdc_logg_cond(p->core, 1, trc_api, "/* ");
            pdf_enter_api_simple(p, fn, "(p_%p) */\n", KP);
            retval = p->client_data;
            pdc_logg_exit_api(p->core, pdc_false, "/* [%p] */\n", retval);
        }
    } PDF_API_CATCH;
    return retval;
}

/* ---------------------------------------------------------------------- */
/* parameters and values answered without the object                       */

extern "C" double PDF_get_value(PDF *p, const char *key, double modifier)
{
    static const char fn[] = "PDF_get_value";
    // Stays -1 for a null object with a key that is not one of the version keys: "foo" with p ==
    // nullptr gives -1, while "major" still gives the major version.
    double retval = -1;
    bool preset = false;

    // pdc_stricmp ignores case, so "Major" matches too. A null key skips the comparisons and
    // leaves preset false.
    if (key != nullptr) {
        if (pdc_stricmp(key, "major") == 0) {
            retval = PDF_MAJORVERSION;
            preset = true;
        } else if (pdc_stricmp(key, "minor") == 0) {
            retval = PDF_MINORVERSION;
            preset = true;
        } else if (pdc_stricmp(key, "revision") == 0) {
            retval = PDF_REVISION;
            preset = true;
        }
    }
    // Version keys return here even with an object, so they are neither scope-checked nor logged.
    // PDF_get_parameter differs: its preset keys still enter the API when p is set.
    if (preset || p == nullptr)
        return retval;

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%s\", %f)\n", KP, key, modifier)) {
            retval = pdf__get_value(p, key, modifier);
            pdc_logg_exit_api(p->core, pdc_true, "[%f]\n", retval);
        }
    } PDF_API_CATCH;
    return retval;
}

extern "C" const char *PDF_get_parameter(PDF *p, const char *key, double modifier)
{
    static const char fn[] = "PDF_get_parameter";
    const char *retval = "";
    bool preset = false;

    // Only the local pointer changes. The comparisons and the "%s" in the log format below can
    // then rely on a real string.
    if (key == nullptr)
        key = "";
    if (pdc_stricmp(key, "version") == 0) {
        retval = PDF_VERSIONSTRING;
        preset = true;
    } else if (pdc_stricmp(key, "jov") == 0) {
        retval = "true";
        preset = true;
    }
    // Without an object there is nothing to log to or to exit from, so the preset text or the
    // empty string is returned directly, past pdf_exit_string_api.
    if (p == nullptr)
        return retval;

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%s\", %f)\n", KP, key, modifier)) {
            // A preset answer must not be overwritten by the lookup, yet the call is still entered
            // and logged like others. For "version", pdf__get_parameter is not called and the log
            // shows PDF_VERSIONSTRING.
            if (!preset)
                retval = pdf__get_parameter(p, key, modifier);
            // Done before the log call and the exit, so both receive a string and callers need no
            // null test.
            if (retval == nullptr)
                retval = "";
            pdc_logg_exit_api(p->core, pdc_true, "[\"%T\"]\n", retval, 0);
        }
    } PDF_API_CATCH;
    return pdf_exit_string_api(p, retval);
}

/* The log line shows the length output as a pointer or NULL. */
extern "C" const char *PDF_get_jov_parameter(PDF *p, const char *key, int doc, int page,
                                             int reserved, int *len)
{
    static const char fn[] = "PDF_get_jov_parameter";
    const char *retval = "";

    // Set before anything can refuse the call, so a caller that passed len reads 0 rather than an
    // unset value on the early paths.
    if (len != nullptr)
        *len = 0;
    if (p == nullptr)
        return retval;
    PDF_API_TRY(p) {
        // Two calls rather than one, because the formats take different arguments: the first ends
        // with a "%p" for len, the second has the text NULL built in and takes one argument less.
        bool entered =
            len != nullptr
                ? pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%s\", %d, %d, %d, /*c*/&len_%p)", KP,
                                key, doc, page, reserved, KVP(len))
                : pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%s\", %d, %d, %d, /*c*/NULL)\n", KP,
                                key, doc, page, reserved);
        if (entered) {
            pdf_kapi_notes(p, fn, KF_DEPR(7));
            // doc and page pass through KH on the way in, reserved does not. The entry log above
            // shows the numbers as the caller gave them.
            retval = pdf__get_jov_parameter(p, key, KH(doc), KH(page), reserved, len);
            if (retval == nullptr)
                retval = "";
            // "%T" takes two arguments, the text and its length. The length is read from *len
            // after the call has filled it; without len, 0 is passed, as for plain C strings
            // elsewhere.
            pdc_logg_exit_api(p->core, pdc_true, "[\"%T\"]\n", retval, len != nullptr ? *len : 0);
        }
    } PDF_API_CATCH;
    return pdf_exit_string_api(p, retval);
}

/* ---------------------------------------------------------------------- */
/* virtual files                                                           */

extern "C" void PDF_create_pvf(PDF *p, const char *filename, int len, const void *data,
                               size_t size, const char *optlist)
{
    static const char fn[] = "PDF_create_pvf";

    PDF_API_TRY(p) {
        // len appears twice because "%T" uses the first as the length of filename and the
        // following "%d" prints the second. The cast of size serves the "%d" in the log alone;
        // pdc__create_pvf gets the uncast value.
        if (pdf_enter_api(p, fn, KS_ANY,
                          "(p_%p, \"%T\", /*c*/%d, data_%p, /*c*/%d, \"%T\")\n", KP,
                          filename, len, len, KVP(data), static_cast<int>(size), optlist,
                          0)) {
            // PDF_delete_pvf converts its name with the same call. Keep the two alike, or a file
            // created under a name may not be found again under it.
            const char *name = pdf_kapi_filename(p, filename, len, "filename");
            pdc__create_pvf(p->core, name, data, size, optlist);
            pdc_logg_exit_api(p->core, pdc_false, nullptr);
        }
    } PDF_API_CATCH;
}

extern "C" int PDF_delete_pvf(PDF *p, const char *filename, int len)
{
    static const char fn[] = "PDF_delete_pvf";
    int retval = -1;

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%T\", /*c*/%d)\n", KP, filename, len,
                          len)) {
            const char *name = pdf_kapi_filename(p, filename, len, "filename");
            retval = pdc__delete_pvf(p->core, name);
        }
    } PDF_API_CATCH;
    // No exit line is logged in the block, unlike in PDF_create_pvf; the result goes to
    // pdf_exit_boolean_api instead, which also receives the -1 of a refused entry.
    return pdf_exit_boolean_api(p, retval);
}

/* ---------------------------------------------------------------------- */
/* UTF conversions                                                         */

namespace {

/* Logs the result of a conversion as a comment; the result stays valid
 * (the call keeps its temporary memory). */
void logg_conversion(PDF *p, const char *result, int size)
{
    // size is given twice, first as the length for "%T" and then for "size=%d".
    pdc_logg_exit_api(p->core, pdc_false, "/* [\"%T\", size=%d] */\n", result, size,
                      size);
}

/* Opening of the comment that holds a conversion's log line. */
bool logg_comment(PDF *p)
{
    // The fixed true result lets callers write logg_comment(p) && pdf_enter_api(...), where the
    // left-to-right order of && puts the comment opening ahead of the entry line.
    pdc_logg_cond(p->core, 1, trc_api, "/* ");
    return true;
}

const char *nonnull(const char *s)
{
    return s != nullptr ? s : "";
}

}  // namespace

extern "C" const char *PDF_utf16_to_utf8(PDF *p, const char *utf16string, int len,
                                         int *size)
{
    static const char fn[] = "PDF_utf16_to_utf8";
    const char *retval = "";

    PDF_API_TRY(p) {
        // Must come before the test of unicaplang, which reads through p->core.
        if (pdf__check_context(p)) {
            // With unicaplang set, the conversion runs directly: no scope check, no log line, and
            // the caller's size pointer is passed on as it is, null included.
            if (p->core->unicaplang) {
                retval = pdf__utf16_to_utf8(p, utf16string, len, size);
            } else {
                logg_comment(p);
                bool entered = size != nullptr
                    ? pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%T\", %d, &size_%p)", KP,
                                    utf16string, len, len, KVP(size))
                    : pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%s\", %d, NULL) */\n", KP,
                                    utf16string, len);
                if (entered) {
                    // A local length lets the caller pass a null size while the log still gets the
                    // real length. The caller's variable is written after the conversion, so it
                    // stays untouched if that throws.
                    int outsize = 0;
                    retval = pdf__utf16_to_utf8(p, utf16string, len, &outsize);
                    if (size != nullptr)
                        *size = outsize;
                    logg_conversion(p, nonnull(retval), outsize);
                }
            }
        }
    } PDF_API_CATCH;
    // nonnull is needed here as well as in the log call, because the unicaplang branch stores the
    // raw result in retval.
    return nonnull(retval);
}

extern "C" const char *PDF_utf32_to_utf8(PDF *p, const char *utf32string, int len,
                                         int *size)
{
    static const char fn[] = "PDF_utf32_to_utf8";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf__check_context(p)) {
            if (p->core->unicaplang) {
                retval = pdf__utf32_to_utf8(p, utf32string, len, size);
            } else {
                logg_comment(p);
                bool entered = size != nullptr
                    ? pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%T\", %d, &size_%p)", KP,
                                    utf32string, len, len, KVP(size))
                    : pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%s\", %d, NULL) */\n", KP,
                                    utf32string, len);
                // Same steps as PDF_utf16_to_utf8, with only the conversion differing; change the
                // two together.
                if (entered) {
                    int outsize = 0;
                    retval = pdf__utf32_to_utf8(p, utf32string, len, &outsize);
                    if (size != nullptr)
                        *size = outsize;
                    logg_conversion(p, nonnull(retval), outsize);
                }
            }
        }
    } PDF_API_CATCH;
    return nonnull(retval);
}

extern "C" const char *PDF_utf8_to_utf16(PDF *p, const char *utf8string,
                                         const char *ordering, int *size)
{
    static const char fn[] = "PDF_utf8_to_utf16";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf__check_context(p)) {
            if (p->core->unicaplang) {
                retval = pdf__utf8_to_utf16(p, utf8string, ordering, size);
            } else {
                // Here size is required. UTF-16 text holds zero bytes, "A" being 00 41 in
                // big-endian order, so a caller cannot find the end as in a C string. The
                // unicaplang branch does not make this check.
                if (size == nullptr) {
                    pdf_missing_parameter(p, fn, "size");
                } else if (logg_comment(p) && pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%T\", \"%s\", &size_%p) */\n",
                                  KP, utf8string, 0, ordering, KVP(size))) {
                    retval = pdf__utf8_to_utf16(p, utf8string, ordering, size);
                    // Reading *size is allowed because the null case was turned away above, and it
                    // must follow the conversion, which fills it in.
                    logg_conversion(p, nonnull(retval), *size);
                }
            }
        }
    } PDF_API_CATCH;
    return nonnull(retval);
}

extern "C" const char *PDF_utf8_to_utf32(PDF *p, const char *utf8string,
                                         const char *ordering, int *size)
{
    static const char fn[] = "PDF_utf8_to_utf32";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf__check_context(p)) {
            if (p->core->unicaplang) {
                retval = pdf__utf8_to_utf32(p, utf8string, ordering, size);
            } else {
                // UTF-32 has the same need for an explicit length: "A" takes four bytes, three of
                // them zero.
                if (size == nullptr) {
                    pdf_missing_parameter(p, fn, "size");
                } else if (logg_comment(p) && pdf_enter_api(p, fn, KS_ANY, "(p_%p, \"%T\", \"%s\", &size_%p) */\n",
                                  KP, utf8string, 0, ordering, KVP(size))) {
                    retval = pdf__utf8_to_utf32(p, utf8string, ordering, size);
                    logg_conversion(p, nonnull(retval), *size);
                }
            }
        }
    } PDF_API_CATCH;
    return nonnull(retval);
}

extern "C" const char *PDF_utf16_to_utf32(PDF *p, const char *utf16string, int len,
                                          const char *ordering, int *size)
{
    static const char fn[] = "PDF_utf16_to_utf32";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf__check_context(p)) {
            if (p->core->unicaplang) {
                retval = pdf__utf16_to_utf32(p, utf16string, len, ordering, size);
            } else {
                // Input and output may both hold zero bytes, so len describes the one and size the
                // other. In the entry call len is passed twice, for "%T" and for "%d".
                if (size == nullptr) {
                    pdf_missing_parameter(p, fn, "size");
                } else if (logg_comment(p) && pdf_enter_api(p, fn, KS_ANY,
                                  "(p_%p, \"%T\", %d, \"%s\", &size_%p) */\n", KP,
                                  utf16string, len, len, ordering, KVP(size))) {
                    retval = pdf__utf16_to_utf32(p, utf16string, len, ordering, size);
                    logg_conversion(p, nonnull(retval), *size);
                }
            }
        }
    } PDF_API_CATCH;
    return nonnull(retval);
}

extern "C" const char *PDF_utf32_to_utf16(PDF *p, const char *utf32string, int len,
                                          const char *ordering, int *size)
{
    static const char fn[] = "PDF_utf32_to_utf16";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf__check_context(p)) {
            if (p->core->unicaplang) {
                retval = pdf__utf32_to_utf16(p, utf32string, len, ordering, size);
            } else {
                if (size == nullptr) {
                    pdf_missing_parameter(p, fn, "size");
                } else if (logg_comment(p) && pdf_enter_api(p, fn, KS_ANY,
                                  "(p_%p, \"%T\", %d, \"%s\", &size_%p) */\n", KP,
                                  utf32string, len, len, ordering, KVP(size))) {
                    retval = pdf__utf32_to_utf16(p, utf32string, len, ordering, size);
                    logg_conversion(p, nonnull(retval), *size);
                }
            }
        }
    } PDF_API_CATCH;
    return nonnull(retval);
}

extern "C" const char *PDF_deflate_unicode(PDF *p, const char *utext, int len,
                                           int charsize, int *highchar)
{
    const char *retval = "";

    // The reverse of the conversions above: this works with unicaplang set and otherwise returns
    // the empty string, leaving *highchar unwritten. The || stops at a failed context check, so
    // p->core is not read for a bad object.
    if (!pdf__check_context(p) || !p->core->unicaplang)
        return retval;
    PDF_API_TRY(p) {
        retval = pdf_deflate_unicode(p, utext, len, charsize, highchar);
    } PDF_API_CATCH;
    return retval;
}

/* ---------------------------------------------------------------------- */
/* the function table                                                      */

namespace {

// Filled by position: five leading entries by hand, then one per line of p_api_table.def in the
// order of that list. Moving a line there moves a function pointer, which the assertions below
// turn into a build error.
const api_function_table Kestro = {
    PDF_API_TABLE_SIZE, PDF_MAJORVERSION, PDF_MINORVERSION, PDF_REVISION, 0,
#define KESTRO_API(slot, name, kind, neutral, scope, flags, state, ...) \
    KAPI_SLOT_##state(name),
#include "p_api_table.def"
#undef KESTRO_API
};

/* every line of the list sits at its slot, and the slots run without gap
 * from 5 to the end of the table */
#define KESTRO_API(slot, name, ...)                                                    \
    static_assert(offsetof(api_function_table, name) == PDF_API_SLOT_OFFSET(slot),     \
                  "slot of " #name);
#include "p_api_table.def"
#undef KESTRO_API

// The slot numbers alone, taken from the same list, so that slots_in_order can test them during
// compilation.
constexpr int slots[] = {
#define KESTRO_API(slot, ...) slot,
#include "p_api_table.def"
#undef KESTRO_API
};

// Compares each slot with a running count. For 5, 6, 8 the third step expects 7 and fails; a
// repeated number fails in the same way.
constexpr bool slots_in_order()
{
    // Slots 0 to 4 are the size, the three version numbers and the 0 at the head of the table, so
    // the list starts at 5.
    int expected = 5;
    for (int s : slots)
        if (s != expected++)
            return false;
    // Catches a list that is in order but too short or too long. With slots 5 to 204 the count has
    // moved on to 205 after the last one.
    return expected == PDF_API_SLOT_COUNT;
}

static_assert(slots_in_order(), "the list must name slots 5 to 204 in order");
// Guards against padding or an extra member at the end, which the offset checks would not notice.
// For 205 slots and 8-byte pointers the table must be 1640 bytes.
static_assert(sizeof(api_function_table) == PDF_API_SLOT_COUNT * sizeof(void *),
              "one pointer-sized slot per entry");

}  // namespace

// The table has static storage, so the pointer stays valid while the program runs, is the same on
// each call and must not be freed by the caller.
extern "C" const api_function_table *PDF_get_api(void)
{
    return &Kestro;
}

/* ---------------------------------------------------------------------- */
/* shadings                                                                */

/* an uncoloured pattern may not paint a shading */
extern "C" void PDF_shfill(PDF *p, int shading)
{
    static const char fn[] = "PDF_shfill";

    PDF_API_TRY(p) {
        // The scope mask is worked out before the entry call because pdf_enter_api takes it as an
        // argument. Page and template are allowed whatever the pattern state.
        int scope = pdf_state_page | pdf_state_template;
        // The test for >= 0 comes first so that the paint type is looked up for an actual pattern.
        // Paint type 1 is a coloured pattern in PDF and adds the pattern scope; with type 2,
        // uncoloured, the mask stays at page and template.
        if (pdf_get_current_pattern(p) >= 0 &&
            pdf_get_pattern_painttype(p, pdf_get_current_pattern(p)) == 1)
            scope |= pdf_state_pattern;
        if (pdf_enter_api(p, fn, scope, "(p_%p, %d)\n", KP, shading)) {
            // The log line above shows the caller's own number, while pdf__shfill receives it
            // after KH.
            pdf__shfill(p, KH(shading));
            pdc_logg_exit_api(p->core, pdc_true, nullptr);
        }
    } PDF_API_CATCH;
}
