/* Unicode string helpers: fixed recipes over pdc_convert_string. */
#include "pc_unistr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_util.h"

namespace {

/* Hands a result to the ring of short-lived strings when asked for. */
char *finish(pdc_core *pdc, pdc_byte *result, int len, int termbytes, int flags)
{
    // Without PDC_CONV_TMPRING the result passes through unchanged and the caller owns it.
    if (result == nullptr || !(flags & PDC_CONV_TMPRING))
        return (char *) result;
    // The terminating zeros are part of the copy: len 6 with termbytes 2 hands over 8 bytes, so
    // UTF-16 text stays terminated in the ring. The call also frees result, which must not be
    // touched afterwards.
    return (char *) pdc_insert_ringstring(pdc, (char *) result, (size_t) (len + termbytes));
}

/* flags for pdc_convert_string: the ring takes ordinary memory */
int convflags(int flags)
{
    // pdc_insert_ringstring releases its input with pdc_free, so a result bound for the ring must
    // not come from the temporary allocator. The ring request wins when both flags are set.
    return (flags & PDC_CONV_TMPRING) ? (flags & ~PDC_CONV_TMPALLOC) : flags;
}

/* One UTF-16 format keyword: utf16, utf16be or utf16le. */
bool utf16_format(const char *word, pdc_text_format &fmt)
{
    int code = pdc_get_keycode_ci(word, pdc_textformat_keylist);
    if (code == pdc_utf16 || code == pdc_utf16be || code == pdc_utf16le) {
        // fmt is written on a match alone, so a default preset by the caller survives an unknown
        // word.
        fmt = (pdc_text_format) code;
        return true;
    }
    return false;
}

void bad_format(pdc_core *pdc, const char *format)
{
    pdc_error<PDC_E_STRING_PAR_BAD>(pdc, "format", format);
}

/* Words of a format text: "inflate" adds lenient UTF-8; the last other
 * word is the format keyword.  Returns the keyword or null. */
const char *parse_format_words(pdc_core *pdc, const char *format, int &flags,
                               char ***list, int &nwords)
{
    // Null separators split at white space, and flags 0 gives braces and quotes no special role.
    // The returned keyword points into *list, so use it before freeing the list. "utf16le inflate"
    // adds PDC_CONV_INFLATE to flags and returns "utf16le".
    nwords = pdc_split_stringlist(pdc, format, nullptr, 0, list);
    const char *keyword = nullptr;
    for (int i = 0; i < nwords; i++) {
        if (pdc_stricmp((*list)[i], "inflate") == 0)
            flags |= PDC_CONV_INFLATE;
        else
            keyword = (*list)[i];
    }
    return keyword;
}

int text_length(const char *s, const char *parmname, pdc_core *pdc)
{
    if (s == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, parmname);
    // strlen needs a non-null s, so this depends on pdc_error leaving the function by raising.
    return (int) std::strlen(s);
}

void need_size(pdc_core *pdc, int *size)
{
    if (size == nullptr)
        pdc_error<PDC_E_INT_ARGS>(pdc, "size");
}

char *unicode_conv(pdc_core *pdc, pdc_text_format infmt, const char *text, int len,
                   pdc_text_format outfmt, int flags, int *size, int termbytes)
{
    pdc_byte *result = nullptr;
    int outlen = 0;
    // outfmt is a local copy here, so a format the converter writes back through its address
    // doesn't reach the caller.
    pdc_convert_string(pdc, infmt, 0, nullptr, nullptr, (const pdc_byte *) text, len,
                       &outfmt, nullptr, &result, &outlen, convflags(flags), pdc_true);
    if (size)
        *size = outlen;
    return finish(pdc, result, outlen, termbytes, flags);
}

/* The host's 8-bit encoding; with honorlang the code set of LANG.  Null
 * means the host text is UTF-8 already. */
pdc_encodingvector *host_encoding(pdc_core *pdc, pdc_bool honorlang)
{
    if (!honorlang)
        return pdc_get_encoding_vector_host(pdc, PDC_ENC_HOST);
    int enc = pdc_find_lang_encoding(pdc);
    // A LANG code set of Unicode becomes null, which both callers take as "copy the text, don't
    // convert it".
    return enc == PDC_ENC_UNICODE ? nullptr : pdc_get_encoding_vector(pdc, enc);
}

pdc_encodingvector *encoding_by_index(pdc_core *pdc, int enc)
{
    pdc_encodingvector *ev = pdc_get_encoding_vector_host(pdc, enc < 0 ? PDC_ENC_HOST : enc);
    if (ev == nullptr)
        pdc_error<PDC_E_CANT_FIND_ENC>(pdc, pdc_errprintf(pdc, "%d", enc));
    return ev;
}

} // namespace

char *pdc_utf8_to_utf16(pdc_core *pdc, const char *utf8string, const char *format,
                        int flags, int *size)
{
    int len = text_length(utf8string, "utf8string", pdc);
    need_size(pdc, size);

    pdc_text_format outfmt = pdc_utf16;
    // A null or empty format keeps pdc_utf16, and a lone keyword is settled here without
    // splitting. Anything else is taken apart into words.
    if (format != nullptr && *format != 0 && !utf16_format(format, outfmt)) {
        char **list = nullptr;
        int nwords = 0;
        int addflags = 0;
        const char *keyword = parse_format_words(pdc, format, addflags, &list, nwords);
        // The keyword points into list, so it is looked up before the cleanup; the cleanup in turn
        // precedes the error, which would otherwise leak the list. A format of just "inflate" has
        // no keyword and keeps pdc_utf16.
        bool ok = keyword == nullptr || utf16_format(keyword, outfmt);
        pdc_cleanup_stringlist(pdc, list);
        if (!ok)
            bad_format(pdc, format);
        flags |= addflags;
    }
    // Naming a byte order asks for a mark in the output; plain utf16 leaves that choice to the
    // caller's flags.
    if (outfmt != pdc_utf16)
        flags |= PDC_CONV_WITHBOM;
    return unicode_conv(pdc, pdc_utf8, utf8string, len, outfmt, flags, size, 2);
}

char *pdc_utf16_to_utf8(pdc_core *pdc, const char *utf16string, int len, int flags,
                        int *size)
{
    if (utf16string == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "utf16string");
    // size may be null here, unlike in the functions that produce UTF-16 or UTF-32.
    return unicode_conv(pdc, pdc_utf16, utf16string, len, pdc_utf8, flags, size, 0);
}

char *pdc_utf32_to_utf16(pdc_core *pdc, const char *utf32string, int len,
                         const char *format, int flags, int *size)
{
    if (utf32string == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "utf32string");
    need_size(pdc, size);

    pdc_text_format outfmt = pdc_utf16;
    // The format must be one keyword; it is not split, so "inflate" is an error here.
    if (format != nullptr && *format != 0 && !utf16_format(format, outfmt))
        bad_format(pdc, format);
    if (outfmt != pdc_utf16)
        flags |= PDC_CONV_WITHBOM;
    return unicode_conv(pdc, pdc_utf32, utf32string, len, outfmt, flags, size, 2);
}

char *pdc_utf16_to_utf32(pdc_core *pdc, const char *utf16string, int len,
                         const char *format, int flags, int *size)
{
    (void) format;
    if (utf16string == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "utf16string");
    need_size(pdc, size);
    // Of the caller's flags just the ring request gets through; a mark requested with
    // PDC_CONV_WITHBOM, for instance, has no effect.
    return unicode_conv(pdc, pdc_utf16, utf16string, len, pdc_utf32,
                        flags & PDC_CONV_TMPRING, size, 4);
}

char *pdc_utf8_to_utf32(pdc_core *pdc, const char *utf8string, const char *format,
                        int flags, int *size)
{
    int len = text_length(utf8string, "utf8string", pdc);
    need_size(pdc, size);
    // "inflate" is the one word with a meaning here; other format texts are ignored without an
    // error.
    if (format != nullptr && pdc_stricmp(format, "inflate") == 0)
        flags |= PDC_CONV_INFLATE;
    return unicode_conv(pdc, pdc_utf8, utf8string, len, pdc_utf32, flags, size, 4);
}

char *pdc_utf32_to_utf8(pdc_core *pdc, const char *utf32string, int len, int flags,
                        int *size)
{
    if (utf32string == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "utf32string");
    return unicode_conv(pdc, pdc_utf32, utf32string, len, pdc_utf8, flags, size, 0);
}

char *pdc_hostbytes_to_utf8(pdc_core *pdc, pdc_bool honorlang, const char *str)
{
    if (str == nullptr)
        return nullptr;
    pdc_encodingvector *ev = host_encoding(pdc, honorlang);
    // The copy is temporary memory like the converted result below, so the caller treats both
    // alike.
    if (ev == nullptr)
        return pdc_strdup_tmp(pdc, str);

    pdc_text_format outfmt = pdc_utf8;
    pdc_byte *result = nullptr;
    pdc_convert_string(pdc, pdc_bytes, 0, ev, nullptr, (const pdc_byte *) str,
                       (int) std::strlen(str), &outfmt, nullptr, &result, nullptr,
                       PDC_CONV_TMPALLOC | PDC_CONV_NOBOM, pdc_true);
    return (char *) result;
}

char *pdc_utf8_to_hostbytes(pdc_core *pdc, pdc_bool honorlang, const char *str)
{
    if (str == nullptr)
        return nullptr;
    pdc_encodingvector *ev = host_encoding(pdc, honorlang);
    if (ev == nullptr)
        return pdc_strdup_tmp(pdc, str);

    pdc_text_format outfmt = pdc_utf16;
    pdc_byte *result = nullptr;
    // With PDC_CONV_TRYBYTES the converter reports through outfmt what it produced: pdc_bytes if
    // the text fits the host encoding, otherwise UTF-16.
    pdc_convert_string(pdc, pdc_utf8, 0, nullptr, nullptr, (const pdc_byte *) str,
                       (int) std::strlen(str), &outfmt, ev, &result, nullptr,
                       PDC_CONV_TMPALLOC | PDC_CONV_NOBOM | PDC_CONV_TRYBYTES, pdc_true);
    // Still UTF-16 means that some character has no host byte. The temporary result is dropped and
    // null tells the caller.
    if (outfmt != pdc_bytes) {
        pdc_free_tmp(pdc, result);
        return nullptr;
    }
    return (char *) result;
}

char *pdc_get_pdfstring(pdc_core *pdc, const char *pdfstring, int len,
                        pdc_text_format outfmt, int flags, int *size)
{
    const pdc_byte *s = (const pdc_byte *) pdfstring;
    if (s == nullptr) {
        if (size)
            *size = 0;
        return nullptr;
    }
    pdc_text_format infmt;
    pdc_encodingvector *inev = nullptr;
    bool be = len >= 2 && s[0] == 0xFE && s[1] == 0xFF;
    bool le = len >= 2 && s[0] == 0xFF && s[1] == 0xFE;

    // With this flag unmarked text is read as UTF-8, and PDFDocEncoding is not considered. A
    // UTF-16 mark still decides in both branches.
    if (flags & PDC_CONV_UTF8DEFAULT) {
        infmt = be ? pdc_utf16be : le ? pdc_utf16le : pdc_utf8;
    } else if (len >= 3 && pdc_is_utf8_bom(reinterpret_cast<const char *>(s))) {
        infmt = pdc_utf8;
    } else if (be || le) {
        infmt = be ? pdc_utf16be : pdc_utf16le;
    } else {
        infmt = pdc_bytes;
        inev = pdc_get_encoding_vector(pdc, PDC_ENC_PDFDOC);
    }

    pdc_char_callback cb;
    pdc_init_char_callback(&cb);
    // Replacement keeps an unmappable character from ending the conversion with an error; it
    // becomes U+FFFD instead.
    cb.mode = PDC_CHARCB_REPLACE;
    cb.replacement = PDC_UNICODE_REPLCHAR;

    // PDC_CONV_WITHBOM is cleared along with setting PDC_CONV_NOBOM, so the two can't contradict
    // each other.
    flags |= PDC_CONV_ESCSEQU | PDC_CONV_NOBOM;
    flags &= ~PDC_CONV_WITHBOM;
    if (pdc_logg_is_enabled(pdc, 3, trc_text))
        flags |= PDC_CONV_LOGGING;

    pdc_byte *result = nullptr;
    int outlen = 0;
    pdc_convert_string(pdc, infmt, 0, inev, &cb, s, len, &outfmt, nullptr, &result,
                       &outlen, convflags(flags), pdc_true);
    if (size)
        *size = outlen;
    // outfmt is read after the conversion because the converter receives its address and may have
    // changed it. The number of zeros to keep in the ring copy depends on the final format: 4 for
    // UTF-32, 0 for UTF-8 and bytes, else 2.
    int term = outfmt == pdc_utf32 ? 4 : (outfmt == pdc_utf8 || outfmt == pdc_bytes) ? 0 : 2;
    return finish(pdc, result, outlen, term, flags);
}

char *pdc_convert_name_ext(pdc_core *pdc, const char *name, int len, int enc,
                           int codepage, int flags)
{
    if (name == nullptr)
        return nullptr;

    flags |= PDC_CONV_TRY7BYTES;
    if (pdc->charref)
        flags |= PDC_CONV_HTMLCHAR;
    if (pdc->escapesequ)
        flags |= PDC_CONV_BSSEQU;

    pdc_text_format infmt;
    pdc_encodingvector *inev = nullptr;
    if (len == 0) {
        if ((flags & PDC_CONV_ISUTF8) || pdc_is_utf8_bom(name)) {
            // Text that is already UTF-8 is just copied, so character references and backslash
            // sequences stay as they are on this path.
            int dupflags = (flags & PDC_CONV_WITHBOM) ? PDC_DUP_WITHBOM : PDC_DUP_NOBOM;
            // The bit is handed on unchanged as a pdc_strdup_ext flag, so PDC_CONV_TMPALLOC and
            // PDC_DUP_TMPALLOC must keep the same value.
            dupflags |= flags & PDC_CONV_TMPALLOC;
            return pdc_strdup_ext(pdc, name, dupflags, "pdc_convert_name_ext");
        }
        if (enc == PDC_ENC_UNICODE) {
            infmt = pdc_utf16;
            const pdc_byte *b = (const pdc_byte *) name;
            // Steps of two find the zero pair at an even offset only; the bytes 00 41 42 00 00 43
            // hold two zeros in a row but no terminator. The name must end in two zero bytes.
            while (b[len] != 0 || b[len + 1] != 0)
                len += 2;
        } else {
            infmt = pdc_bytes;
            inev = encoding_by_index(pdc, enc);
            len = (int) std::strlen(name);
        }
    } else {
        // A positive len settles the format, and enc is not looked at.
        infmt = pdc_utf16;
    }

    pdc_text_format outfmt = pdc_utf8;
    pdc_byte *result = nullptr;
    pdc_convert_string(pdc, infmt, codepage, inev, nullptr, (const pdc_byte *) name, len,
                       &outfmt, nullptr, &result, nullptr, flags, pdc_true);
    return (char *) result;
}

char *pdc_convert_name(pdc_core *pdc, const char *name, int len, int flags)
{
    return pdc_convert_name_ext(pdc, name, len, PDC_ENC_HOST, 0, flags);
}
