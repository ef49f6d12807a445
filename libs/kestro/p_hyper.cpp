/* Text conversions of the library object: names, file names, resources,
 * PDF strings and hypertext, the public UTF conversions, and the checks of
 * the text-format settings in Unicode-capable bindings. */
#include "p_hyper.h"

#include <cstring>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_params.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "pc_unistr.h"
#include "pc_util.h"

namespace {

// Turns client text into the forms the library needs: names, file names, PDF strings, hypertext,
// XMP text and the public UTF conversions. Names and file names first pass through one preparation
// step that settles length, encoding and code page, and the pdc layer then converts them. The
// hypertext settings and scratch buffers live in p->hyper, so its state must exist before the name
// and deprecated hypertext functions run. Most conversions add the character reference and escape
// sequence settings of the core to their flags. A length of 0 generally means that the text ends
// with its own terminator.
constexpr int PDF_MAX_NAMESTRING = 32767;

bool text_logging(PDF *p)
{
    return pdc_logg_is_enabled(p->core, 3, trc_text) != 0;
}

/* An unusable object or a missing text gives no conversion. */
bool can_convert(PDF *p, const char *text)
{
    if (!pdf__check_context(p))
        return false;
    return text != nullptr;
}

}  // namespace

// Only adds bits and leaves those the caller has set. The result is both stored and returned.
int pdf_set_convertflags(PDF *p, int *convflags)
{
    if (p->core->charref)
        *convflags |= PDC_CONV_HTMLCHAR;
    if (p->core->escapesequ)
        *convflags |= PDC_CONV_BSSEQU;
    return *convflags;
}

// Works out how a name is to be read without converting it. *newname points at the caller's own
// text, or at a constant empty string for null, so it must be neither freed nor written to, and it
// lasts no longer than the input.
void pdf_prepare_name_string(PDF *p, const char *name, int len, int maxlen,
                             char **newname, int *newlen, int *encoding,
                             int *codepage)
{
    if (name == nullptr) {
        name = "";
        len = 0;
    }
    // A length equal to maxlen is still accepted. For pdf_convert_name the largest length is thus
    // 32767, while file names and resources are held to PDC_FILENAMELEN.
    if (len < 0 || len > maxlen) {
        pdf_raise<PDC_E_STRING_LENGTH_BAD>(p->core, pdc_errprintf(p->core, "%d", len),
                                           pdc_errprintf(p->core, "%d", maxlen));
        len = 0;
    }

    *newname = const_cast<char *>(name);
    *newlen = len;
    *encoding = PDC_ENC_HOST;
    *codepage = 0;

    // The hypertext encoding applies only to text passed without a length and without a UTF-8
    // mark. An explicit length keeps the host encoding, and a marked text already states its own.
    if (p->hyper->usehypertextencoding && len == 0 && !pdc_is_utf8_bom(name)) {
        int cp = 0;
        int enc = pdf_get_hypertextencoding_param(p, &cp);
        /* a CMap as hypertext encoding needs the CMap conversion of the
         * font subsystem; without it the text stays as it is */
        if (enc != -1) {
            *encoding = enc;
            *codepage = cp;
        }
    }
}

char *pdf_convert_name(PDF *p, const char *name, int len, int flags)
{
    char *prepname;
    int prelen, enc, codepage;

    pdf_prepare_name_string(p, name, len, PDF_MAX_NAMESTRING, &prepname, &prelen, &enc,
                            &codepage);
    // The larger value is 0x800 with the bit 0x1000 added, which is set only while text logging is
    // on.
    flags |= text_logging(p) ? 0x1800 : 0x800;
    pdf_set_convertflags(p, &flags);
    return pdc_convert_name_ext(p->core, prepname, prelen, enc, codepage, flags);
}

char *pdf_convert_filename(PDF *p, const char *filename, int len,
                           const char *paramname, int flags)
{
    char *prepname;
    int prelen, enc, codepage;

    pdf_prepare_name_string(p, filename, len, PDC_FILENAMELEN, &prepname, &prelen, &enc,
                            &codepage);

    // File names are logged under the file search class, not the text class used for other names.
    bool logg = pdc_logg_is_enabled(p->core, 3, trc_filesearch) != 0;
    if (logg) {
        // With an explicit length the name may contain zero bytes, so it is logged together with
        // its length; otherwise it is an ordinary C string.
        if (prelen != 0)
            pdc_logg(p->core, "\n\t\tfilename \"%T\" will be converted:\n", prepname, prelen);
        else
            pdc_logg(p->core, "\n\t\tfilename \"%s\" will be converted:\n", prepname);
    }
    flags |= logg ? 0x1800 : 0x800;
    pdf_set_convertflags(p, &flags);
    return pdc_convert_filename_ext(p->core, prepname, prelen, paramname, enc, codepage,
                                    flags);
}

void pdf_add_kestro_resource(PDF *p, const char *category, const char *resource)
{
    char *prepname;
    int prelen, enc, codepage;

    // The length 0 marks the resource as a terminated string, which lets the hypertext encoding
    // apply. The text is passed on unconverted, along with the encoding and code page found here.
    pdf_prepare_name_string(p, resource, 0, PDC_FILENAMELEN, &prepname, &prelen, &enc,
                            &codepage);
    pdc_add_resource_ext(p->core, category, prepname, nullptr, enc, codepage);
}

/* ---------------------------------------------------------------------- */
/* the state                                                               */

void pdf_init_hyper_state(PDF *p)
{
    pdf_hyper_state *s = pdf_new_state<pdf_hyper_state>(p, "pdf_init_hyper_state");
    // Attached to p before the scratch objects are made, so that pdf_cleanup_hyper_state can reach
    // the state if creating one of them throws.
    p->hyper = s;
    s->hypertextencoding = PDC_ENC_HOST;
    s->hypertextformat = pdc_auto;
    s->uscratch1 = pdc_us_new(p->core, nullptr, 0);
    s->uscratch2 = pdc_us_new(p->core, nullptr, 0);
    s->bscratch = pdc_bs_new(p->core);
}

void pdf_cleanup_hyper_state(PDF *p)
{
    pdf_hyper_state *s = p->hyper;
    if (s == nullptr)
        return;
    // Each scratch object is tested by itself, since setup may have stopped between them. They go
    // before the state that holds their pointers.
    if (s->uscratch1 != nullptr)
        pdc_us_delete(s->uscratch1);
    if (s->uscratch2 != nullptr)
        pdc_us_delete(s->uscratch2);
    if (s->bscratch != nullptr)
        pdc_bs_delete(s->bscratch);
    pdf_delete_state(p, p->hyper);
}

/* ---------------------------------------------------------------------- */
/* PDF strings and hypertext                                               */

char *pdf_convert_pdfstring(PDF *p, const char *text, int inlen, int convflags,
                            int *outlen)
{
    // The result is either the input pointer itself or a newly allocated string. A caller must
    // compare it with text before freeing it, and must not write to it when they are the same.
    pdc_core *pdc = p->core;

    if (text == nullptr) {
        *outlen = 0;
        return nullptr;
    }
    if (inlen == 0)
        inlen = static_cast<int>(pdc_strlen(text));

    if (text_logging(p)) {
        pdc_logg_hexdump(pdc, "convert pdfstring", "\t\t", text, inlen);
        convflags |= PDC_CONV_LOGGING;
    }

    *outlen = inlen;
    const pdc_byte *t = reinterpret_cast<const pdc_byte *>(text);
    // FE FF is the UTF-16BE byte order mark. Such text is already in a form that PDF strings
    // allow, so it is returned unchanged with its full length, mark included.
    if (inlen >= 2 && t[0] == 0xFE && t[1] == 0xFF)
        return const_cast<char *>(text);

    // Unmarked text is taken as bytes in PDFDocEncoding. With PDC_CONV_TRYBYTES from the caller it
    // needs no conversion at all, whereas text starting with EF BB BF is converted in either case.
    pdc_text_format infmt = pdc_bytes;
    pdc_encodingvector *inev = pdc_get_encoding_vector(p->core, PDC_ENC_PDFDOC);
    if (inlen >= 3 && pdc_is_utf8_bom(text)) {
        infmt = pdc_utf8;
        inev = nullptr;
    } else if (convflags & PDC_CONV_TRYBYTES) {
        return const_cast<char *>(text);
    }

    pdc_text_format outfmt = pdc_utf16be;
    pdc_byte *out = nullptr;
    pdf_set_convertflags(p, &convflags);
    // PDC_CONV_TRYBYTES is added here even if the caller did not ask for it, so outfmt is a
    // preference and the result need not be UTF-16. PDC_CONV_WITHBOM lets a reader tell the two
    // forms apart.
    pdc_convert_string(pdc, infmt, 0, inev, nullptr, t, inlen, &outfmt,
                       pdc_get_encoding_vector(p->core, PDC_ENC_PDFDOC), &out, outlen,
                       convflags | PDC_CONV_TRYBYTES | PDC_CONV_WITHBOM, pdc_true);
    return reinterpret_cast<char *>(out);
}

// Converts in one step to PDFDocEncoding bytes or UTF-16BE, and in a second step to UTF-8 on
// request. Null text, an encoding of -1 or a failed conversion gives null. Otherwise the result is
// a separate string from the pdc allocator, not the input pointer.
char *pdf_convert_hypertext(PDF *p, const char *text, int len,
                            pdc_text_format hypertextformat, int enc, int codepage,
                            int *outlen, pdc_bool oututf8, pdc_bool verbose)
{
    pdc_core *pdc = p->core;

    *outlen = 0;
    if (text == nullptr)
        return nullptr;
    if (len == 0)
        len = static_cast<int>(pdc_strlen(text));

    /* a CMap as encoding needs the CMap conversion of the font subsystem */
    if (enc == -1)
        return nullptr;
    // Only encodings from 0 upwards have a vector. For the other negative codes the format and
    // code page alone tell the converter how to read the text.
    pdc_encodingvector *inev = enc >= 0 ? pdc_get_encoding_vector(pdc, enc) : nullptr;

    bool logg = text_logging(p);
    int flags = PDC_CONV_TRYBYTES | PDC_CONV_WITHBOM;
    if (logg)
        flags |= PDC_CONV_LOGGING;
    pdf_set_convertflags(p, &flags);

    pdc_text_format outfmt = pdc_utf16be;
    pdc_byte *out = nullptr;
    if (pdc_convert_string(pdc, hypertextformat, codepage, inev, nullptr,
                           reinterpret_cast<const pdc_byte *>(text), len, &outfmt,
                           pdc_get_encoding_vector(p->core, PDC_ENC_PDFDOC), &out, outlen, flags,
                           verbose) != 0)
        return nullptr;

    // outfmt is read back because the first conversion may have settled for bytes. Only a UTF-16BE
    // result goes through this second step.
    if (oututf8 && outfmt == pdc_utf16be && out != nullptr) {
        pdc_text_format utf8fmt = pdc_utf8;
        pdc_byte *out8 = nullptr;
        int len8 = 0;
        int rc = pdc_convert_string(pdc, pdc_utf16be, 0, nullptr, nullptr, out, *outlen,
                                    &utf8fmt, nullptr, &out8, &len8, PDC_CONV_WITHBOM,
                                    verbose);
        // Freed before rc is examined, so that the intermediate string is released on success and
        // on failure alike.
        pdc_free(pdc, out);
        if (rc != 0) {
            *outlen = 0;
            return nullptr;
        }
        out = out8;
        *outlen = len8;
    }

    if (logg && out != nullptr)
        pdc_logg_hexdump(pdc, "converted hypertext string", "\t\t",
                         reinterpret_cast<const char *>(out), *outlen);
    return reinterpret_cast<char *>(out);
}

// Looks up the current hypertext encoding and stores it with its code page in p->hyper, so a call
// also changes shared state. The length of the result is not handed back to the caller.
char *pdf_convert_hypertext_depr(PDF *p, const char *text, int len)
{
    int outlen;

    p->hyper->hypertextencoding = pdf_get_hypertextencoding_param(p, &p->hyper->hypertextcodepage);
    return pdf_convert_hypertext(p, text, len,
                                 static_cast<pdc_text_format>(p->hyper->hypertextformat),
                                 p->hyper->hypertextencoding, p->hyper->hypertextcodepage, &outlen,
                                 pdc_false, pdc_true);
}

// Takes a finished PDF string, either UTF-16BE with its mark or PDFDocEncoding bytes, and gives
// UTF-8 without a mark, as the text is to be embedded in an XML packet.
char *pdf_convert_hypertext_forxmp(PDF *p, const char *pdfstring, int len)
{
    if (pdfstring == nullptr)
        return nullptr;
    if (len == 0)
        len = static_cast<int>(pdc_strlen(pdfstring));

    const pdc_byte *t = reinterpret_cast<const pdc_byte *>(pdfstring);
    bool utf16 = len >= 2 && t[0] == 0xFE && t[1] == 0xFF;
    pdc_text_format outfmt = pdc_utf8;
    pdc_byte *out = nullptr;
    int outlen = 0;
    // The encoding vector is supplied only for unmarked text. Text starting with FE FF describes
    // itself, and pdc_auto leaves the detection to the converter.
    pdc_convert_string(p->core, pdc_auto, 0,
                       utf16 ? nullptr : pdc_get_encoding_vector(p->core, PDC_ENC_PDFDOC), nullptr,
                       t, len, &outfmt, nullptr, &out, &outlen, PDC_CONV_NOBOM, pdc_true);
    return reinterpret_cast<char *>(out);
}

/* ---------------------------------------------------------------------- */
/* format checks                                                           */

namespace {

// True if the language binding passes Unicode strings itself, except during a smoke run. The
// checks below then accept a single setting each, because the binding fixes how text arrives.
bool unicode_binding(PDF *p)
{
    return p->core->unicaplang && !p->core->unismokerun;
}

}  // namespace

// In a Unicode binding anything but pdc_auto2 raises an error; elsewhere the format is merely
// logged.
void pdf_check_textformat(PDF *p, pdc_text_format textformat)
{
    if (unicode_binding(p) && textformat != pdc_auto2)
        pdf_raise<PDF_E_PAR_OPT_NOT>(p->core, "textformat");
    pdc_logg_cond(p->core, 1, trc_encoding, "\tTextformat: \"%s\"\n",
                  pdc_get_keyword(textformat, pdf_textformat_keylist));
}

void pdf_check_hypertextformat(PDF *p, pdc_text_format hypertextformat)
{
    if (unicode_binding(p) && hypertextformat != pdc_auto2)
        pdf_raise<PDF_E_PAR_OPT_NOT>(p->core, "hypertextformat");
    pdc_logg_cond(p->core, 1, trc_encoding, "\tHypertextformat: \"%s\"\n",
                  pdc_get_keyword(hypertextformat, pdf_textformat_keylist));
}

// Has no restriction for Unicode bindings, unlike the two format checks above.
void pdf_check_outtextformat(PDF *p, pdc_text_format outtextformat)
{
    pdc_logg_cond(p->core, 1, trc_encoding, "\tOuttextformat: \"%s\"\n",
                  pdc_get_textformat(outtextformat));
}

void pdf_check_hypertextencoding(PDF *p, int hypertextencoding)
{
    // The one accepted value is PDC_ENC_UNICODE, the counterpart of pdc_auto2 in the format
    // checks.
    if (unicode_binding(p) && hypertextencoding != PDC_ENC_UNICODE)
        pdf_raise<PDF_E_PAR_OPT_NOT>(p->core, "hypertextencoding");
    pdc_logg_cond(p->core, 1, trc_encoding, "\tHypertextencoding: \"%s\"\n",
                  pdf_get_encoding_name(p, hypertextencoding, nullptr));
}

/* ---------------------------------------------------------------------- */
/* public UTF conversions                                                  */

const char *pdf__utf16_to_utf8(PDF *p, const char *utf16string, int len, int *size)
{
    if (!can_convert(p, utf16string))
        return nullptr;
    int flags = 0x10805;
    pdf_set_convertflags(p, &flags);
    // Passes len and size straight on. Null is returned before this point if the context check
    // fails or the text is missing, and size is then left untouched.
    return pdc_utf16_to_utf8(p->core, utf16string, len, flags, size);
}

const char *pdf__utf32_to_utf8(PDF *p, const char *utf32string, int len, int *size)
{
    if (!can_convert(p, utf32string))
        return nullptr;
    int flags = 0x10805;
    pdf_set_convertflags(p, &flags);
    return pdc_utf32_to_utf8(p->core, utf32string, len, flags, size);
}

const char *pdf__utf8_to_utf16(PDF *p, const char *utf8string, const char *format, int *size)
{
    if (!can_convert(p, utf8string))
        return nullptr;
    int flags = 0x10800;
    pdf_set_convertflags(p, &flags);
    return pdc_utf8_to_utf16(p->core, utf8string, format, flags, size);
}

const char *pdf__utf8_to_utf32(PDF *p, const char *utf8string, const char *format, int *size)
{
    if (!can_convert(p, utf8string))
        return nullptr;
    // UTF-32 is produced in a fixed byte order, so a format naming an order is refused. Null, an
    // empty string and "inflate" pass.
    if (format != nullptr && *format != 0 && std::strcmp(format, "inflate") != 0) {
        pdf_raise<PDF_E_PAR_ORDERING_UTF32>(p->core);
        return nullptr;
    }
    int flags = 0x10800;
    pdf_set_convertflags(p, &flags);
    return pdc_utf8_to_utf32(p->core, utf8string, format, flags, size);
}

const char *pdf__utf16_to_utf32(PDF *p, const char *utf16string, int len,
                                const char *format, int *size)
{
    if (!can_convert(p, utf16string))
        return nullptr;
    // Stricter than the conversion from UTF-8: here "inflate" is refused too, and only null or an
    // empty format passes.
    if (format != nullptr && *format != 0) {
        pdf_raise<PDF_E_PAR_ORDERING_UTF32>(p->core);
        return nullptr;
    }
    int flags = 0x10000;
    pdf_set_convertflags(p, &flags);
    return pdc_utf16_to_utf32(p->core, utf16string, len, format, flags, size);
}

const char *pdf__utf32_to_utf16(PDF *p, const char *utf32string, int len,
                                const char *format, int *size)
{
    if (!can_convert(p, utf32string))
        return nullptr;
    // The flags are fixed here, so the charref and escapesequ settings have no effect on this
    // conversion.
    return pdc_utf32_to_utf16(p->core, utf32string, len, format, 0x10000, size);
}

// Narrows 2-byte or 4-byte units to single bytes, provided that each is at most 0xFF. Null with
// *highchar at 0 means unusable arguments, while a nonzero *highchar is the first unit that did
// not fit. With size 2 and the units 0x41, 0xE9, 0x20AC the result is null and *highchar is
// 0x20AC.
const char *pdf_deflate_unicode(PDF *p, const char *text, int len, int size,
                                int *highchar)
{
    if (highchar != nullptr)
        *highchar = 0;
    if (!pdf__check_context(p) || text == nullptr || len < 0 ||
        (size != 2 && size != 4))
        return nullptr;

    pdc_core *pdc = p->core;
    // Counts whole units only: a len of 7 with size 2 gives 3 units, and the last byte is ignored.
    // A len of 0 yields an empty string, not null.
    int n = len / size;
    const pdc_byte *t = reinterpret_cast<const pdc_byte *>(text);

    // The whole text is tested before anything is allocated, so a refusal has no buffer to
    // release.
    for (int i = 0; i < n; i++) {
        pdc_uint32 unit;
        if (size == 2) {
            pdc_ushort u;
            // Copied with memcpy because the text may not be aligned for the wider type. The units
            // are read in the byte order of the host.
            std::memcpy(&u, t + 2 * i, 2);
            unit = u;
        } else {
            pdc_uint32 u;
            std::memcpy(&u, t + 4 * i, 4);
            unit = u;
        }
        if (unit > 0xFF) {
            if (highchar != nullptr)
                *highchar = static_cast<int>(unit);
            return nullptr;
        }
    }

    char *buf = static_cast<char *>(pdc_malloc(pdc, static_cast<size_t>(n) + 1,
                                               "pdf_deflate_unicode"));
    for (int i = 0; i < n; i++) {
        if (size == 2) {
            pdc_ushort u;
            std::memcpy(&u, t + 2 * i, 2);
            buf[i] = static_cast<char>(u);
        } else {
            pdc_uint32 u;
            std::memcpy(&u, t + 4 * i, 4);
            buf[i] = static_cast<char>(u);
        }
    }
    // The terminator takes the extra byte allocated above and is not part of the length n given to
    // pdc_insert_ringstring.
    buf[n] = 0;
    return pdc_insert_ringstring(pdc, buf, static_cast<size_t>(n));
}
