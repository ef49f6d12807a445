/* Handle checks, the error policy and the string lists that keep strings
 * alive for the client. */
#include "p_handle.h"

#include <cstring>

#include "p_color.h"
#include "p_document.h"
#include "p_page.h"
#include "p_params.h"
#include "pc_util.h"

// Decides whether handles are valid, which error policy applies, how long client strings live and
// whether a transparency group may be used. The state hung on p->handles must be set up first,
// because the handle tests and string lists are reached through it. Handle tests come from a table
// that other modules fill, except for a few types settled in the check itself. Utility strings sit
// in one list inside the general array of string lists, and their slot number serves as the string
// handle. The transparency tests read only the document's conformance codes, its output intent and
// the default colour spaces.
const pdc_keyconn pdf_errpol_keylist[] = {
    {"legacy", errpol_legacy},
    {"return", errpol_return},
    {"exception", errpol_exception},
    {"exception_forced", errpol_forced},
    PDC_KEY_TERMINATE
};

namespace {

constexpr int PDF_STRINGLISTS_CHUNK = 128;
// Number of slots in the single utility string list, not a number of lists. The slots are used in
// rotation.
constexpr int PDF_MAX_UTILSTRLISTS = 10;

}  // namespace

/* ---------------------------------------------------------------------- */
/* the state                                                               */

void pdf_init_handle_state(PDF *p)
{
    p->handles = pdf_new_state<pdf_handle_state>(p, "pdf_init_handle_state");
    pdf_init_stringlists(p);
}

// Releases the lists before the state that holds their pointers. A state that was never created is
// accepted, so this can follow a failed start.
void pdf_cleanup_handle_state(PDF *p)
{
    if (p->handles == nullptr)
        return;
    pdf_cleanup_stringlists(p);
    pdf_delete_state(p, p->handles);
}

/* ---------------------------------------------------------------------- */
/* handles                                                                 */

void pdf_register_handle_check(PDF *p, int type, pdf_handle_check_fp check)
{
    // A type outside the table is ignored without an error. A test registered for a type that has
    // its own case in pdf_check_opt_handle is stored but not consulted.
    if (type >= PDC_OT_FIRSTHANDLE && type <= PDC_OT_LASTHANDLE)
        p->handles->handle_checks[type] = check;
}

// Returns 0 for a valid handle and an error code otherwise. It raises nothing itself, which leaves
// the reporting to the caller; pdf_check_handle is the variant that raises.
int pdf_check_opt_handle(void *opaque, int handle, int type)
{
    PDF *p = static_cast<PDF *>(opaque);
    bool valid = false;

    switch (type) {
    case PDC_OT_3DDATAHANDLE:
    case PDC_OT_3DVIEWHANDLE:
    case PDC_OT_FOLDERHANDLE:
    case PDC_OT_TABLEHANDLE:
        valid = handle == 0;
        break;

    case PDC_OT_STRINGHANDLE:
        // String handles are slot numbers of the utility list. After three inserts into a new
        // state, 0, 1 and 2 are valid and 3 is refused; before the first insert the index is -1
        // and no handle passes.
        valid = p->handles->utilstrlist_index != -1 && handle >= 0 &&
                handle < p->handles->utilstring_number;
        break;

    default:
        if (type >= PDC_OT_FIRSTHANDLE && type <= PDC_OT_LASTHANDLE) {
            pdf_handle_check_fp check = p->handles->handle_checks[type];
            // The order matters: a missing test refuses the handle before the call, and the
            // registered test is not called with a negative handle.
            valid = check != nullptr && handle >= 0 && (*check)(p, handle);
        } else {
            valid = handle == 0;
        }
        break;
    }
    return valid ? 0 : PDC_E_HANDLE_PAR_OPT;
}

void pdf_check_handle(PDF *p, int handle, int type)
{
    if (pdf_check_opt_handle(p, handle, type) == 0)
        return;

    // Only the number shown in the message is shifted, after the test has failed. With hastobepos
    // set, a bad handle 4 is reported as 5, while string handles are reported as they are.
    if (p->core->hastobepos && type != PDC_OT_STRINGHANDLE)
        handle += 1;
    const char *name = pdc_get_handletype(type);
    if (name == nullptr)
        name = "";
    pdf_raise<PDC_E_HANDLE_PAR_OPT>(p->core, pdc_errprintf(p->core, "%.*s", 256, name),
                                    pdc_errprintf(p->core, "%d", handle));
}

/* ---------------------------------------------------------------------- */
/* error policy                                                            */

int pdf_get_errorpolicy(PDF *p, pdc_resopt *resopts, int verrpol)
{
    // Three sources are combined: the parameter, the errorpolicy option and the caller's verrpol.
    // The option overrides the parameter unless the parameter is forced, and verrpol counts only
    // if the outcome is legacy. With the parameter at exception (1) and the option at return (0)
    // the result is 0; with legacy and no option it is verrpol.
    int errpol = p->params->errorpolicy;

    // Tested before the options are read, so that a forced policy cannot be weakened by a single
    // call.
    if (errpol == errpol_forced)
        return errpol_exception;

    if (resopts != nullptr) {
        int value = 0;
        if (pdc_get_optvalues("errorpolicy", resopts, &value, nullptr) != 0)
            errpol = value;
    }
    // The option can also carry the forced value, which is reduced to exception here so that
    // callers need not know it.
    if (errpol == errpol_forced)
        errpol = errpol_exception;
    if (errpol == errpol_legacy)
        errpol = verrpol;
    return errpol;
}

/* ---------------------------------------------------------------------- */
/* string lists                                                            */

void pdf_init_stringlists(PDF *p)
{
    p->handles->stringlists = nullptr;
    p->handles->stringlists_capacity = 0;
    p->handles->stringlists_number = 0;
    p->handles->stringlistsizes = nullptr;
    // Must be -1 rather than 0, since 0 is the index of the first real list.
    p->handles->utilstrlist_index = -1;
    p->handles->utilstring_number = 0;
}

void pdf_cleanup_stringlists(PDF *p)
{
    if (p->handles->stringlists != nullptr) {
        for (int i = 0; i < p->handles->stringlists_number; i++) {
            if (p->handles->stringlists[i] != nullptr)
                pdc_cleanup_optstringlist(p->core, p->handles->stringlists[i],
                                          p->handles->stringlistsizes[i]);
        }
        pdc_free(p->core, p->handles->stringlists);
        pdc_free(p->core, p->handles->stringlistsizes);
    }
    // Sets the pointers to null and the index to -1, so that a second cleanup finds nothing to
    // free and a later insert builds a new list.
    pdf_init_stringlists(p);
}

// Stores the list and its size and returns its index. On success the list belongs to the state,
// and pdf_cleanup_stringlists disposes of it; if growing throws, it stays with the caller. Entries
// are not removed one by one, so an index holds until cleanup.
int pdf_insert_stringlist(PDF *p, char **stringlist, int ns)
{
    static const char fn[] = "pdf_insert_stringlist";

    if (p->handles->stringlists_number == p->handles->stringlists_capacity) {
        // Capacity goes 128, 256, 512 and so on. Only the pointers to the lists are copied, so a
        // list keeps its address when the arrays grow.
        int capacity = p->handles->stringlists_capacity == 0 ? PDF_STRINGLISTS_CHUNK
                                                    : 2 * p->handles->stringlists_capacity;
        /* grow both arrays before either is replaced, so that a failure
         * leaves the lists as they were */
        char ***lists = static_cast<char ***>(
            pdc_malloc(p->core, sizeof(char **) * static_cast<size_t>(capacity), fn));
        int *sizes = nullptr;
        try {
            sizes = static_cast<int *>(
                pdc_malloc(p->core, sizeof(int) * static_cast<size_t>(capacity), fn));
        } catch (...) {
            pdc_free(p->core, lists);
            throw;
        }
        for (int i = 0; i < capacity; i++) {
            lists[i] = i < p->handles->stringlists_number ? p->handles->stringlists[i] : nullptr;
            sizes[i] = i < p->handles->stringlists_number ? p->handles->stringlistsizes[i] : 0;
        }
        pdc_free(p->core, p->handles->stringlists);
        pdc_free(p->core, p->handles->stringlistsizes);
        p->handles->stringlists = lists;
        p->handles->stringlistsizes = sizes;
        p->handles->stringlists_capacity = capacity;
    }

    int i = p->handles->stringlists_number++;
    p->handles->stringlists[i] = stringlist;
    p->handles->stringlistsizes[i] = ns;
    return i;
}

// Puts a string into the next slot and returns the slot number. With kdup a copy is stored;
// without it the list takes over the caller's pointer, which must therefore come from the pdc
// allocator, because the slot is later released with pdc_free.
int pdf_insert_utilstring(PDF *p, const char *utilstring, pdc_bool kdup)
{
    static const char fn[] = "pdf_insert_utilstring";

    if (p->handles->utilstrlist_index == -1) {
        char **list = static_cast<char **>(pdc_calloc(
            p->core, sizeof(char *) * PDF_MAX_UTILSTRLISTS, fn));
        try {
            p->handles->utilstrlist_index = pdf_insert_stringlist(p, list, PDF_MAX_UTILSTRLISTS);
        } catch (...) {
            // The insert failed, so the list still belongs to this function and utilstrlist_index
            // is still -1.
            pdc_free(p->core, list);
            throw;
        }
    }
    char **list = p->handles->stringlists[p->handles->utilstrlist_index];

    // The eleventh insert finds the number at 10, starts again at slot 0 and replaces the oldest
    // string. A client may rely on a string only until its slot comes round again.
    if (p->handles->utilstring_number >= PDF_MAX_UTILSTRLISTS)
        p->handles->utilstring_number = 0;
    int i = p->handles->utilstring_number;

    // The copy is made before the old string is freed, since utilstring may be the very string in
    // that slot, and a failed allocation then leaves the slot intact.
    char *copy = kdup ? pdc_strdup_ext(p->core, utilstring, 0, fn)
                      : const_cast<char *>(utilstring);
    // Handing in the pointer already stored in the slot without kdup must not free it.
    if (list[i] != nullptr && list[i] != copy)
        pdc_free(p->core, list[i]);
    list[i] = copy;
    p->handles->utilstring_number++;
    return i;
}

const char *pdf_get_utilstring(PDF *p, int i)
{
    // Uses the same bounds as the string case of pdf_check_opt_handle. The string remains owned by
    // the list, so the caller must not free it.
    if (p->handles->utilstrlist_index > -1 && i > -1 && i < p->handles->utilstring_number)
        return p->handles->stringlists[p->handles->utilstrlist_index][i];
    return nullptr;
}

/* ---------------------------------------------------------------------- */
/* PDF/X and PDF/A rules for transparency groups                           */

namespace {

/* PDF/X conformance codes: 1..5 PDF/X-1a, -2, -3; 6..9 PDF/X-4 and -5 */
bool pdfx_123(PDF *p)
{
    return p->document->pdfx >= 1 && p->document->pdfx <= 5;
}

bool pdfx_45(PDF *p)
{
    return p->document->pdfx >= 6 && p->document->pdfx <= 9;
}

}  // namespace

pdc_bool pdf_oi_grayscale_compatible(PDF *p)
{
    int n = pdf_get_outputintent_components(p);
    // Gray also fits a four-component CMYK intent, where it can be printed with black alone. An
    // RGB intent with three components does not qualify.
    return n == 1 || n == 4;
}

pdc_bool pdf_oi_rgb_compatible(PDF *p)
{
    return pdf_get_outputintent_components(p) == 3;
}

pdc_bool pdf_oi_cmyk_compatible(PDF *p)
{
    return pdf_get_outputintent_components(p) == 4;
}

pdc_bool pdf_page_has_default_cs_gray(PDF *p)
{
    // The second argument selects the colour space: 0 gray, 1 RGB, 2 CMYK. A negative result means
    // that no default is set.
    return pdf_get_default_colorspace(p, 0) >= 0;
}

pdc_bool pdf_page_has_default_cs_rgb(PDF *p)
{
    return pdf_get_default_colorspace(p, 1) >= 0;
}

pdc_bool pdf_page_has_default_cs_cmyk(PDF *p)
{
    return pdf_get_default_colorspace(p, 2) >= 0;
}

// A group passes if the output intent fits its colour space or, for a page group only, if the page
// has a matching default colour space. For an RGB page group with a CMYK intent and no default
// RGB, the result is false and the message is PDF_E_PDFX_TGROUP_RGB_DEFAULTCS; the same group off
// the page gets PDF_E_PDFX_TGROUP_RGB_OI.
pdc_bool pdf_x45_transparencygroup_allowed_generic(PDF *p, int colorspace, pdc_bool page)
{
    pdc_bool ok;
    int errnum;

    switch (colorspace) {
    case 1:
        ok = pdf_oi_grayscale_compatible(p) || (page && pdf_page_has_default_cs_gray(p));
        errnum = page ? PDF_E_PDFX_TGROUP_GRAY_DEFAULTCS : PDF_E_PDFX_TGROUP_GRAY_OI;
        break;
    case 2:
        ok = pdf_oi_rgb_compatible(p) || (page && pdf_page_has_default_cs_rgb(p));
        errnum = page ? PDF_E_PDFX_TGROUP_RGB_DEFAULTCS : PDF_E_PDFX_TGROUP_RGB_OI;
        break;
    case 3:
        ok = pdf_oi_cmyk_compatible(p) || (page && pdf_page_has_default_cs_cmyk(p));
        errnum = page ? PDF_E_PDFX_TGROUP_CMYK_DEFAULTCS : PDF_E_PDFX_TGROUP_CMYK_OI;
        break;
    default:
        pdf_raise<PDC_E_INT_ASSERT>(p->core, "p_handle.cpp",
                                    pdc_errprintf(p->core, "%d", __LINE__));
        return pdc_false;
    }
    if (!ok)
        pdc_set_errmsg(p->core, errnum, nullptr, nullptr, nullptr, nullptr);
    return ok;
}

// The first matching rule decides: codes 1 to 5 refuse outright, 6 to 9 leave the answer to the
// colour space test, and PDF/A is looked at only when neither applies. With both codes 0 the
// colour space is not examined.
pdc_bool pdf_transparencygroup_allowed(PDF *p, int colorspace, pdc_bool page)
{
    if (pdfx_123(p)) {
        pdc_set_errmsg<PDF_E_OPT_TGROUP_NOT_ALLOWED_PDFX1>(p->core);
        return pdc_false;
    }
    if (pdfx_45(p))
        return pdf_x45_transparencygroup_allowed_generic(p, colorspace, page);
    if (p->document->pdfa != 0) {
        pdc_set_errmsg<PDF_E_OPT_TGROUP_NOT_ALLOWED_PDFA>(p->core);
        return pdc_false;
    }
    return pdc_true;
}
