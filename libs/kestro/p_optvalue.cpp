/* Option values brought into the forms that PDF output needs: names in
 * UTF-8, file names in 8 bits, hypertext and field texts, the hypertext
 * encoding of an option list, and files found for attachments. */
#include "p_hyper.h"

#include <cstring>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "pc_util.h"
#include "pc_virtfile.h"

namespace {

// Fetches option values and converts them to the form in which they are written or looked up. The
// getters share one pattern: fetch the strings, decide between UTF-8 and an input encoding,
// convert, and return a terminated copy. The list versions put each converted string back into the
// fetched list, so the caller sees converted text under the same pointers. The hypertext encoding
// that callers pass in comes from pdf_get_hypertextencoding_opt. The last function resolves a file
// name and locks the file found.
bool text_logging(PDF *p)
{
    return pdc_logg_is_enabled(p->core, 3, trc_text) != 0;
}

void logg_option_encoding(PDF *p, const char *keyword, pdc_bool isutf8, int enc)
{
    // Tested first so that the name of the encoding is not looked up when nothing will be logged.
    if (!pdc_logg_is_enabled(p->core, 1, trc_optlist))
        return;
    if (isutf8)
        pdc_logg(p->core, "\tOption \"%s\" is utf8 encoded\n", keyword);
    else
        pdc_logg(p->core, "\tOption \"%s\" is %s encoded\n", keyword,
                 pdf_get_encoding_name(p, enc, nullptr));
}

/* Code table of an option value given in bytes. */
pdc_encodingvector *input_encoding(PDF *p, int enc, int *codepage)
{
    // These two cases must be sorted out before the test for negative values, or -1 would be
    // replaced by the "auto" encoding. That replacement may also change the caller's codepage.
    if (enc == PDC_ENC_UNICODE || enc == -1)
        return nullptr;
    if (enc < 0)
        enc = pdf_get_hypertextencoding(p, "auto", codepage, pdc_true);
    return enc >= 0 ? pdc_get_encoding_vector(p->core, enc) : nullptr;
}

/* A converted value as a NUL-terminated block of the core (two more zero
 * bytes, so that UTF-16 values end as well); the converted block is freed
 * in any case. */
char *terminated_copy(PDF *p, pdc_byte *text, int len, const char *fn)
{
    // Takes over text, which the caller must not use afterwards. With len 4 the block has 6 bytes:
    // the value in 0 to 3 and zeros at 4 and 5.
    char *s;
    try {
        s = static_cast<char *>(pdc_malloc(p->core, static_cast<size_t>(len) + 2, fn));
    } catch (...) {
        pdc_free(p->core, text);
        throw;
    }
    // An empty result may come without a block, so nothing is copied and only the two zeros are
    // written.
    if (len > 0)
        std::memcpy(s, text, static_cast<size_t>(len));
    s[len] = 0;
    s[len + 1] = 0;
    pdc_free(p->core, text);
    return s;
}

}  // namespace

char *pdf_get_opt_utf8name(PDF *p, const char *keyword, pdc_resopt *resopts)
{
    char **strlist = nullptr;
    // Only the first string of the option is wanted; an option that is absent gives null, not an
    // empty name.
    if (pdc_get_opt_utf8strings(p->core, keyword, resopts, PDC_OS_FIRSTSTRING, &strlist) == 0)
        return nullptr;
    return strlist[0];
}

char *pdf_get_opt_filename(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                           int codepage)
{
    static const char fn[] = "pdf_get_opt_filename";
    pdc_core *pdc = p->core;

    char **strlist = nullptr;
    if (pdc_get_optvalues(keyword, resopts, nullptr, &strlist) == 0)
        return nullptr;
    // Refers to the option fetched last, so it has to be asked before another option is read from
    // resopts.
    pdc_bool isutf8 = pdc_is_lastopt_utf8(resopts);
    logg_option_encoding(p, keyword, isutf8, enc);

    const char *text = strlist[0];
    pdc_text_format infmt = pdc_bytes;
    pdc_encodingvector *inev = nullptr;
    // A UTF-8 byte order mark at the start of the value overrides enc; only values without either
    // sign of UTF-8 need a code table.
    if (isutf8 || pdc_is_utf8_bom(text))
        infmt = pdc_utf8;
    else
        inev = input_encoding(p, enc, &codepage);

    bool logg = text_logging(p);
    int flags = PDC_CONV_NEWALLOC | PDC_CONV_NOBOM | PDC_CONV_TRYBYTES;
    if (logg)
        flags |= PDC_CONV_LOGGING;
    pdf_set_convertflags(p, &flags);

    pdc_encodingvector *winansi = pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    // outfmt is passed by address: UTF-16 is the request, but with PDC_CONV_TRYBYTES the converter
    // may answer in bytes, and the branch below depends on what it reports.
    pdc_text_format outfmt = pdc_utf16;
    pdc_byte *out = nullptr;
    int outlen = 0;
    pdc_convert_string(pdc, infmt, codepage, inev, nullptr,
                       reinterpret_cast<const pdc_byte *>(text),
                       static_cast<int>(std::strlen(text)), &outfmt, winansi, &out, &outlen,
                       flags, pdc_true);

    char *filename;
    if (outfmt == pdc_utf16) {
        /* characters that winansi lacks */
        if (p->document->compatibility < PDF_1_7) {
            // The block is freed before the raise, because a raise normally does not come back.
            // The return covers an error that was dropped.
            pdc_free(pdc, out);
            pdf_raise<PDC_E_UNICODE_FILE_NAMES_REQ>(pdc);
            return nullptr;
        }
        // outlen counts bytes and each UTF-16 unit takes two: 10 bytes give n = 5 and a block of 6
        // with the final zero.
        int n = outlen / 2;
        try {
            filename = static_cast<char *>(pdc_malloc(pdc, static_cast<size_t>(n) + 1, fn));
        } catch (...) {
            pdc_free(pdc, out);
            throw;
        }
        for (int i = 0; i < n; i++) {
            pdc_ushort uv;
            // Copied bytewise because out is a plain byte block with no promise of alignment for
            // 16-bit access.
            std::memcpy(&uv, out + 2 * i, 2);
            int code = winansi != nullptr ? pdc_get_encoding_bytecode(pdc, winansi, uv) : -1;
            filename[i] = code > 0 ? static_cast<char>(uv & 0xFF) : '.';
        }
        filename[n] = 0;
        pdc_free(pdc, out);
        // From here on outlen counts the bytes of filename, as in the other branch, so that the
        // dump below has the right length.
        outlen = n;
    } else {
        filename = terminated_copy(p, out, outlen, fn);
    }

    if (logg)
        pdc_logg_hexdump(pdc, "output filename", "\t\t", filename, outlen);
    return filename;
}

int pdf_get_opt_hypertext_ext(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                              int codepage, char **hypertext, char ***hypertextlist,
                              int flags)
{
    static const char fn[] = "pdf_get_opt_hypertext";
    pdc_core *pdc = p->core;

    // Both results are cleared before anything can fail, so a missing option or an error leaves
    // null rather than an old pointer.
    if (hypertext != nullptr)
        *hypertext = nullptr;
    if (hypertextlist != nullptr)
        *hypertextlist = nullptr;

    char **strlist = nullptr;
    int ns = pdc_get_optvalues(keyword, resopts, nullptr, &strlist);
    if (ns == 0)
        return 0;
    pdc_bool isutf8 = pdc_is_lastopt_utf8(resopts);
    logg_option_encoding(p, keyword, isutf8, enc);

    bool logg = text_logging(p);
    // Either UTF-8 flag selects UTF-8 output, and PDF_HYPERTEXT_UTF8 wins if both are set. With
    // neither flag the output is requested as UTF-16BE.
    bool utf8out = (flags & (PDF_HYPERTEXT_UTF8 | PDF_HYPERTEXT_UTF8_NOBOM)) != 0;
    int convflags = !utf8out ? 0x86 : (flags & PDF_HYPERTEXT_UTF8) ? 0x85 : 0x88;
    if (logg)
        convflags |= PDC_CONV_LOGGING;
    pdf_set_convertflags(p, &convflags);

    // A copy, because input_encoding may overwrite the code page, while pdf_convert_hypertext in
    // the loop needs the caller's original value.
    int bytecp = codepage;
    pdc_encodingvector *inev = isutf8 ? nullptr : input_encoding(p, enc, &bytecp);

    for (int i = 0; i < ns; i++) {
        const char *value = strlist[i];
        // Decided for each string, since one item of a list can start with a byte order mark while
        // its neighbours are in plain bytes.
        bool valueutf8 = isutf8 || pdc_is_utf8_bom(value);
        pdc_byte *out = nullptr;
        int outlen = 0;

        // For enc -1 input_encoding gives no table, so plain bytes are left to
        // pdf_convert_hypertext instead of being converted here.
        if (enc == -1 && !valueutf8) {
            out = reinterpret_cast<pdc_byte *>(
                pdf_convert_hypertext(p, value, 0, pdc_bytes, enc, codepage, &outlen,
                                      utf8out, pdc_true));
        } else {
            // Set again for each string, because the converter receives its address and may change
            // it.
            pdc_text_format outfmt = utf8out ? pdc_utf8 : pdc_utf16be;
            pdc_convert_string(pdc, valueutf8 ? pdc_utf8 : pdc_bytes, bytecp,
                               valueutf8 ? nullptr : inev, nullptr,
                               reinterpret_cast<const pdc_byte *>(value),
                               static_cast<int>(std::strlen(value)), &outfmt,
                               utf8out ? nullptr : pdc_get_encoding_vector(pdc, PDC_ENC_PDFDOC),
                               &out, &outlen, convflags, pdc_true);
        }

        // The new string is complete before the old one is freed and its slot refilled. If a later
        // item raises an error, every slot still holds a valid string.
        char *converted = terminated_copy(p, out, outlen, fn);
        pdc_free(pdc, strlist[i]);
        strlist[i] = converted;

        if (logg)
            pdc_logg_hexdump(pdc, "converted hypertext string", "\t\t", converted, outlen);
    }

    // Saving the list from resopts comes before handing it to p. Without the flag the strings stay
    // with resopts, and callers should not rely on them after it is gone.
    if (flags & PDF_HYPERTEXT_KEEPLIST) {
        pdc_save_lastopt(resopts, PDC_OS_ALL);
        pdf_insert_stringlist(p, strlist, ns);
    }
    // Not a copy: *hypertext is the first entry of the same list, so the two results must not be
    // freed separately.
    if (hypertext != nullptr)
        *hypertext = strlist[0];
    if (hypertextlist != nullptr)
        *hypertextlist = strlist;
    return ns;
}

int pdf_get_opt_hypertext(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                          int codepage, char **hypertext, char ***hypertextlist)
{
    // Flags of 0 mean UTF-16 output without keeping the list.
    return pdf_get_opt_hypertext_ext(p, keyword, resopts, enc, codepage, hypertext,
                                     hypertextlist, 0);
}

int pdf_get_opt_textlist(PDF *p, const char *keyword, pdc_resopt *resopts, pdf_font *font,
                         const char *fieldname, char **text, char ***textlist)
{
    static const char fn[] = "pdf_get_opt_textlist";
    pdc_core *pdc = p->core;

    if (text != nullptr)
        *text = nullptr;
    if (textlist != nullptr)
        *textlist = nullptr;

    char **strlist = nullptr;
    int ns = pdc_get_optvalues(keyword, resopts, nullptr, &strlist);
    if (ns == 0)
        return 0;

    // Checked only after the option proved to be present, so a missing font is no error for a
    // field or annotation without this text.
    if (font == nullptr) {
        if (fieldname != nullptr)
            pdf_raise<PDF_E_FONT_NOT_SPEC_FIELD>(pdc, fieldname);
        else
            pdf_raise<PDF_E_FONT_NOT_SPEC_ANNOT>(pdc);
        return 0;
    }

    pdc_bool isutf8 = pdc_is_lastopt_utf8(resopts);
    int codepage = 0;
    // The text is read in the font's encoding, not in the hypertext encoding, and the code page
    // comes from the font too.
    int enc = pdf_font_get_encoding(p, font, &codepage);
    logg_option_encoding(p, keyword, isutf8, enc);
    pdc_encodingvector *inev = isutf8 ? nullptr : input_encoding(p, enc, &codepage);

    int convflags = PDC_CONV_WITHBOM | PDC_CONV_NEWALLOC;
    if (text_logging(p))
        convflags |= PDC_CONV_LOGGING;
    pdf_set_convertflags(p, &convflags);

    for (int i = 0; i < ns; i++) {
        const char *value = strlist[i];
        bool valueutf8 = isutf8 || pdc_is_utf8_bom(value);
        pdc_text_format outfmt = pdc_utf16be;
        pdc_byte *out = nullptr;
        int outlen = 0;
        pdc_convert_string(pdc, valueutf8 ? pdc_utf8 : pdc_bytes, codepage,
                           valueutf8 ? nullptr : inev, nullptr,
                           reinterpret_cast<const pdc_byte *>(value),
                           static_cast<int>(std::strlen(value)), &outfmt, nullptr, &out,
                           &outlen, convflags, pdc_true);
        char *converted = terminated_copy(p, out, outlen, fn);
        pdc_free(pdc, strlist[i]);
        strlist[i] = converted;
    }

    // Only form fields keep the list beyond the option parsing; for annotations, which pass no
    // field name, it stays with resopts.
    if (fieldname != nullptr) {
        pdc_save_lastopt(resopts, PDC_OS_ALL);
        pdf_insert_stringlist(p, strlist, ns);
    }
    if (text != nullptr)
        *text = strlist[0];
    if (textlist != nullptr)
        *textlist = strlist;
    return ns;
}

int pdf_get_hypertextencoding_opt(PDF *p, pdc_resopt *resopts, int *codepage,
                                  pdc_bool verbose)
{
    char **strlist = nullptr;
    int cp = 0;
    int enc;

    // An explicit option takes precedence over the parameter, and only its value goes through the
    // extra check. resopts may be null, which selects the parameter; codepage may be null if the
    // caller does not need it.
    if (resopts != nullptr &&
        pdc_get_optvalues("hypertextencoding", resopts, nullptr, &strlist) != 0) {
        enc = pdf_get_hypertextencoding(p, strlist[0], &cp, verbose);
        pdf_check_hypertextencoding(p, enc);
    } else {
        enc = pdf_get_hypertextencoding_param(p, &cp);
    }
    if (codepage != nullptr)
        *codepage = cp;
    return enc;
}

char *pdf_get_open_filename(PDF *p, const char *filename, pdc_off_t *size)
{
    static const char fn[] = "pdf_get_open_filename";
    pdc_core *pdc = p->core;
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];

    if (size != nullptr)
        *size = 0;
    // The check may hand back another pointer, so it works on a temporary copy and the caller's
    // string stays untouched.
    char *name = pdc_strdup_tmp(pdc, filename);
    name = pdc_check_filename(pdc, name);

    fullname[0] = 0;
    pdc_off_t filesize = pdc_check_file(pdc, name, fullname, pdc_true);
    if (size != nullptr)
        *size = filesize;
    // A size of 0 counts as no usable file; the caller then gets null and a *size of 0.
    if (filesize == 0)
        return nullptr;

    // An empty fullname means that the search filled in no path, so the checked name serves. The
    // copy is needed because name is only temporary.
    char *found = pdc_strdup_ext(pdc, fullname[0] != 0 ? fullname : name, 0, fn);
    // The lock is not released here: it lasts beyond this call, and whoever takes the returned
    // name has to see to its release.
    pdc_lock_pvf(pdc, found);
    return found;
}
