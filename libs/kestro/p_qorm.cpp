/* Object queries over imported documents: the library's functions and the
 * public wrappers, which answer the library's own version without a
 * document and log the expanded path. */
#include <cstring>

#include "p_api_table.h"
#include "p_jov.h"
#include "pc_logging.h"
#include "qorm.h"

double pdf__qorm_get_number(PDF *p, int doc, const char *pathfmt, va_list ap)
{
    return jov_qorm_vgetnum(pdf_jov2qorm(p, doc), pathfmt, ap);
}

const char *pdf__qorm_get_string(PDF *p, int doc, const char *pathfmt, va_list ap)
{
    return jov_qorm_vgetstr(pdf_jov2qorm(p, doc), 1, pathfmt, ap);
}

const unsigned char *pdf__qorm_get_stream(PDF *p, int doc, int *length, const char *optlist,
                                          const char *pathfmt, va_list ap)
{
    return reinterpret_cast<const unsigned char *>(
        jov_qorm_vgetstream(pdf_jov2qorm(p, doc), length, 1, optlist, pathfmt, ap));
}

namespace {

/* the path of a call that names it by "%s" */
const char *plain_path(const char *pathfmt, va_list ap)
{
    // A null format or argument becomes an empty string, so the callers can compare the result
    // without a test.
    if (pathfmt == nullptr)
        return "";
    // Any other format is returned unexpanded, so a path put together from several arguments does
    // not match one of the version keywords.
    if (std::strcmp(pathfmt, "%s") != 0)
        return pathfmt;
    // Reads from a copy, because the caller still needs the untouched argument list for the log
    // line and the query.
    va_list aq;
    va_copy(aq, ap);
    const char *s = va_arg(aq, const char *);
    va_end(aq);
    return s != nullptr ? s : "";
}

/* the rest of the call's log line: the expanded path */
void log_path(PDF *p, const char *pathfmt, va_list ap)
{
    // Expanding the path is work done only for the log, so it is skipped when that level is off.
    if (!pdc_logg_is_enabled(p->core, 1, trc_api))
        return;
    va_list aq;
    va_copy(aq, ap);
    // Ends the copied list on every way out, including an exception thrown while the path is
    // expanded.
    struct end {
        va_list &a;
        ~end() { va_end(a); }
    } g{aq};
    std::string path = qorm_format_path(p->core, pathfmt, aq);
    // Supplies the closing parenthesis that the format passed to pdf_enter_api leaves open.
    pdc_logg(p->core, " \"%s\")\n", path.c_str());
}

}  // namespace

extern "C" double PDF_qorm_get_number(PDF *p, int doc, const char *pathfmt, ...)
{
    static const char fn[] = "PDF_qorm_get_number";
    double retval = 0;
    va_list ap;
    va_start(ap, pathfmt);
    const char *path = plain_path(pathfmt, ap);
    // Answered before p is used in any way, so these keywords work without a document or even a
    // valid object.
    if (std::strcmp(path, "major") == 0 || std::strcmp(path, "minor") == 0 ||
        std::strcmp(path, "revision") == 0) {
        va_end(ap);
        // The second letter tells the three keywords apart: a in major, i in minor, and e in
        // revision for what remains.
        return path[1] == 'a' ? PDF_MAJORVERSION : path[1] == 'i' ? PDF_MINORVERSION
                                                                   : PDF_REVISION;
    }
    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, KS_ANY, "(p_%p, %d, /*\"%s\"*/", KP, doc,
                          pathfmt != nullptr ? pathfmt : "")) {
            log_path(p, pathfmt, ap);
            retval = pdf__qorm_get_number(p, KH(doc), pathfmt, ap);
            pdc_logg_exit_api(p->core, pdc_true, "[%f]\n", retval);
        }
    } PDF_API_CATCH;
    va_end(ap);
    return retval;
}

extern "C" const char *PDF_qorm_get_string(PDF *p, int doc, const char *pathfmt, ...)
{
    static const char fn[] = "PDF_qorm_get_string";
    const char *retval = "";
    va_list ap;
    va_start(ap, pathfmt);
    // As with the version numbers, this answer does not touch p.
    if (std::strcmp(plain_path(pathfmt, ap), "version") == 0) {
        va_end(ap);
        return PDF_VERSIONSTRING;
    }
    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, KS_ANY, "(p_%p, %d, /*\"%s\"*/", KP, doc,
                          pathfmt != nullptr ? pathfmt : "")) {
            log_path(p, pathfmt, ap);
            retval = pdf__qorm_get_string(p, KH(doc), pathfmt, ap);
            if (retval == nullptr)
                retval = "";
            pdc_logg_exit_api(p->core, pdc_true, "[\"%T\"]\n", retval, 0);
        }
    } PDF_API_CATCH;
    va_end(ap);
    return pdf_exit_string_api(p, retval);
}

extern "C" const unsigned char *PDF_qorm_get_stream(PDF *p, int doc, int *length,
                                                    const char *optlist, const char *pathfmt, ...)
{
    static const char fn[] = "PDF_qorm_get_stream";
    // Returned when there is no data, so the caller gets a valid pointer together with length 0
    // instead of null.
    static const unsigned char empty[1] = {0};
    const unsigned char *retval = empty;
    int len = 0;
    va_list ap;
    va_start(ap, pathfmt);
    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, KS_ANY, "(p_%p, %d, \"%s\", /*\"%s\"*/", KP, doc,
                          optlist != nullptr ? optlist : "", pathfmt != nullptr ? pathfmt : "")) {
            log_path(p, pathfmt, ap);
            retval = pdf__qorm_get_stream(p, KH(doc), &len, optlist, pathfmt, ap);
            if (retval == nullptr) {
                retval = empty;
                len = 0;
            }
            // The data may contain zero bytes, so %T is given a byte count; len therefore appears
            // twice, once for it and once for %d.
            pdc_logg_exit_api(p->core, pdc_true, "[\"%T\", len=%d]\n",
                              reinterpret_cast<const char *>(retval), len, len);
        }
    } PDF_API_CATCH;
    va_end(ap);
    // The caller may pass null for the length. Otherwise it is set in every case, to 0 if the
    // query gave nothing.
    if (length != nullptr)
        *length = len;
    return retval;
}
