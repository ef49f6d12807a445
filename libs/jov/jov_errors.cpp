/* The import object and its error reporting: every message names the file
 * and the offset of the offending token. */
#include <cinttypes>
#include <cstring>

#include "jov_source.h"
#include "pc_crypt.h"
#include "pc_logging.h"

namespace {

// Each PDC_ERRDEF row of the included list becomes one entry; the macro puts the parameter count
// before the number, as pdc_error_info has it.
const pdc_error_info jov_errors[] = {
#define PDC_ERRDEF(sym, num, nparms, text) {nparms, num, text},
#include "jov_errors.def"
#undef PDC_ERRDEF
};

// Indexed by token kind in jov_src_token_text, so the order must follow the jov_tok_* values.
const char *tok_names[] = {
    "integer", "real", "string", "name", "[", "]", "<<", ">>", "endobj", "endstream", "false",
    "null", "obj", "R", "startxref", "stream", "trailer", "true", "xref", "f", "n", "EOF",
    "error", "keyword",
};

}  // namespace

void jov_register_errors(pdc_core *pdc)
{
    pdc_register_errtab(pdc, 4000, jov_errors, (int) (sizeof jov_errors / sizeof jov_errors[0]));
}

// The messages are registered first, so that whatever is done with the new object can already
// report errors.
jov *jov_new(pdc_core *pdc)
{
    jov_register_errors(pdc);
    jov *j = new jov;
    j->pdc = pdc;
    return j;
}

// The source and the inflater are released through j and therefore go before it. Null is accepted.
void jov_delete(jov *j)
{
    if (j == nullptr)
        return;
    jov_src_delete(j);
    jov_free_inflater(j);
    delete j;
}

pdc_core *jov_get_core(const jov *j) { return j->pdc; }

// Ends skipping mode; jov_error calls this because an error may break off in the middle of a
// skipped object.
void jov_src_recover(jov *j)
{
    if (j->src != nullptr)
        j->src->skipping = false;
}

static const char *err_file(jov *j)
{
    return j->src != nullptr ? j->src->fname.c_str() : "???";
}

static const char *err_offset(jov *j)
{
    if (j->src == nullptr)
        return "0";
    // Padded to eight digits: offset 1234 is shown as 0x000004D2.
    return pdc_errprintf(j->pdc, "0x%08llX", (unsigned long long) j->src->tok.off);
}

// File name and offset fill the first two message parameters, so callers supply the third and
// fourth.
void jov_error(jov *j, int errnum, const char *p3, const char *p4)
{
    jov_src_recover(j);
    pdc_error(j->pdc, errnum, err_file(j), err_offset(j), p3, p4);
    throw pdc_exception{errnum};   /* not reached */
}

void jov_format_error(jov *j, const char *module, int check)
{
    jov_error(j, 4302, module, pdc_errprintf(j->pdc, "%d", check));
}

// Names the module and line instead of file and offset, as the fault lies in the program's use and
// not in the document.
void jov_assert_fail(jov *j, const char *module, int line)
{
    pdc_error(j->pdc, 1926, module, pdc_errprintf(j->pdc, "%d", line), nullptr, nullptr);
    throw pdc_exception{1926};
}

int jov_warning(jov *j, int errnum, const char *p3, const char *p4)
{
    pdc_warning(j->pdc, errnum, err_file(j), err_offset(j), p3, p4);
    return 0;
}

// Records the message without raising; check_filter uses it to explain a plain "no".
void jov_set_errmsg(jov *j, int errnum, const char *p3, const char *p4)
{
    pdc_set_errmsg(j->pdc, errnum, err_file(j), err_offset(j), p3, p4);
}

std::string jov_src_token_text(const jov *j)
{
    const jov_src *s = j->src;
    int k = s->tok.kind;
    if (k == jov_tok_int || k == jov_tok_real || k == jov_tok_string || k == jov_tok_name ||
        k == jov_tok_error || k == jov_tok_keyword) {
        // Cut to 64 bytes with unprintable ones replaced, so binary data can't spoil a message.
        std::string t = s->text[s->ti].substr(0, 64);
        for (char &c : t)
            if ((unsigned char) c < 32 || (unsigned char) c > 126)
                c = '?';
        return t;
    }
    // A reference is put together from its numbers, as in "12 0 R".
    if (k == jov_tok_ref)
        return std::to_string(s->tok.ival) + " " + std::to_string(s->tok.gen) + " R";
    return k >= 0 && k <= jov_tok_keyword ? tok_names[k] : "?";
}

void jov_tokexp(jov *j, int expected)
{
    // An unreadable token is reported as such, whatever was expected.
    if (j->src != nullptr && j->src->tok.kind == jov_tok_error) {
        std::string t = jov_src_token_text(j);
        jov_error(j, 4304, pdc_errprintf(j->pdc, "%s", t.c_str()), nullptr);
    }
    int num;
    switch (expected) {
    case jov_tok_int: num = 4338; break;
    case jov_tok_string: num = 4344; break;
    case jov_tok_name: num = 4342; break;
    case jov_tok_arr_begin: num = 4350; break;
    case jov_tok_arr_end: num = 4352; break;
    case jov_tok_dict_begin: num = 4354; break;
    case jov_tok_dict_end: num = 4356; break;
    case jov_tok_obj: num = 4358; break;
    case jov_tok_ref: num = 4348; break;
    case jov_tok_stream: num = 4346; break;
    // A kind without a message of its own is a mistake of the caller.
    default: jov_assert_fail(j, "jov_errors", __LINE__);
    }
    jov_error(j, num, nullptr, nullptr);
}

void jov_unxtok(jov *j)
{
    // The end of the file has no text to show and gets its own message.
    if (j->src == nullptr || j->src->tok.kind == jov_tok_eof)
        jov_error(j, 4362, nullptr, nullptr);
    std::string t = jov_src_token_text(j);
    jov_error(j, 4364, pdc_errprintf(j->pdc, "%s", t.c_str()), nullptr);
}

void jov_logg_loc(jov *j, const jov_fileloc *loc, const char *prefix, const char *suffix)
{
    pdc_logg(j->pdc, "%sfl_type %d fl_id %d fl_offs 0x%llX%s", prefix ? prefix : "", loc->mode,
             loc->id, (unsigned long long) loc->offset, suffix ? suffix : "");
}
