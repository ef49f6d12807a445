/* Low-level Unicode converters. */
#include "pc_unicode.h"

#include <cstdio>
#include <cstring>

#include "pc_util.h"

/* Number of trailing bytes by lead byte. */
static const char trailingBytesForUTF8[256] = {
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
    2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2, 3,3,3,3,3,3,3,3,4,4,4,4,5,5,5,5
};

/* Removes the lead-byte marks and continuation bits after accumulation. */
static const pdc_UTF32 offsetsFromUTF8[6] = {
    0x00000000UL, 0x00003080UL, 0x000E2080UL,
    0x03C82080UL, 0xFA082080UL, 0x82082080UL
};

/* Lead-byte marks by sequence length. */
static const pdc_UTF8 firstByteMark[7] = {
    0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC
};

// Constants of the surrogate split: 0x10000 is subtracted, the upper ten bits go to the high half
// and the lower ten to the low half. U+10000 gives D800 DC00, and U+10FFFF gives DBFF DFFF.
static const int halfShift = 10;
static const pdc_UTF32 halfBase = 0x0010000UL;
static const pdc_UTF32 halfMask = 0x3FFUL;

#define UNI_SUR_HIGH_START 0xD800u
#define UNI_SUR_HIGH_END 0xDBFFu
#define UNI_SUR_LOW_START 0xDC00u
#define UNI_SUR_LOW_END 0xDFFFu

// Covers high and low halves together, as D800 to DFFF is one unbroken range.
static inline bool is_surrogate(pdc_UTF32 ch)
{
    return ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END;
}

// In a cleared record the mode is 0, so neither the error nor the replace policy is set, and
// pdc_replace_illegal_utf16 reads the zero replacement as PDC_UNICODE_REPLCHAR.
void pdc_init_char_callback(pdc_char_callback *cb)
{
    std::memset(cb, 0, sizeof *cb);
}

// Like the other converters, it moves both caller pointers to where it stopped, so the caller can
// compute the length written and find the offending character. The end pointers lie one past the
// last element.
pdc_convers_result pdc_convertUTF32toUTF16(const pdc_UTF32 **sourceStart,
        const pdc_UTF32 *sourceEnd, pdc_UTF16 **targetStart,
        pdc_UTF16 *targetEnd, pdc_convers_flags flags)
{
    pdc_convers_result result = conversionOK;
    const pdc_UTF32 *source = *sourceStart;
    pdc_UTF16 *target = *targetStart;

    while (source < sourceEnd) {
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        pdc_UTF32 ch = *source++;
        if (ch <= PDC_UNICODE_MAXUTF16) {
            // Surrogates are no characters in UTF-32. Strict mode stops with the source on the
            // value, lenient mode copies it.
            if (is_surrogate(ch) && flags == strictConversion) {
                --source;
                result = sourceIllegal;
                break;
            }
            *target++ = (pdc_UTF16) ch;
        } else if (ch > PDC_UNICODE_MAXUTF32) {
            // result is not reset by later characters that convert well, so the caller still
            // learns of the error at the end. pdc_char32_to_char16 relies on this to detect a
            // value that is too large.
            if (flags == strictConversion)
                result = sourceIllegal;     /* nothing written, go on */
            else
                *target++ = PDC_UNICODE_REPLCHAR;
        } else {
            // A pair is written whole or not at all; with one free unit the source steps back and
            // the target counts as full.
            if (target + 1 >= targetEnd) {
                --source;
                result = targetExhausted;
                break;
            }
            ch -= halfBase;
            *target++ = (pdc_UTF16) ((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = (pdc_UTF16) ((ch & halfMask) + UNI_SUR_LOW_START);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

/* Reads one UTF-16 character; returns false (source left on the offending
 * unit) for a broken surrogate in strict mode. */
static inline bool read_utf16(const pdc_UTF16 *&source, const pdc_UTF16 *sourceEnd,
                              pdc_convers_flags flags, pdc_UTF32 &ch)
{
    ch = *source++;
    if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_HIGH_END) {
        if (source < sourceEnd) {
            pdc_UTF32 ch2 = *source;
            if (ch2 >= UNI_SUR_LOW_START && ch2 <= UNI_SUR_LOW_END) {
                // For D83D DE00 this is (0x3D << 10) + 0x200 + 0x10000, which is 0x1F600.
                ch = ((ch - UNI_SUR_HIGH_START) << halfShift)
                     + (ch2 - UNI_SUR_LOW_START) + halfBase;
                ++source;
            } else if (flags == strictConversion) {
                --source;
                return false;
            }
        }
        /* a high surrogate as the last unit passes as an ordinary value */
    } else if (flags == strictConversion &&
               ch >= UNI_SUR_LOW_START && ch <= UNI_SUR_LOW_END) {
        --source;
        return false;
    }
    return true;
}

pdc_convers_result pdc_convertUTF16toUTF32(const pdc_UTF16 **sourceStart,
        const pdc_UTF16 *sourceEnd, pdc_UTF32 **targetStart,
        pdc_UTF32 *targetEnd, pdc_convers_flags flags)
{
    pdc_convers_result result = conversionOK;
    const pdc_UTF16 *source = *sourceStart;
    pdc_UTF32 *target = *targetStart;

    while (source < sourceEnd) {
        // Kept because read_utf16 may consume one or two units; a full target must put all of them
        // back.
        const pdc_UTF16 *oldSource = source;
        pdc_UTF32 ch;
        if (!read_utf16(source, sourceEnd, flags, ch)) {
            result = sourceIllegal;
            break;
        }
        if (target >= targetEnd) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

pdc_convers_result pdc_convertUTF16toUTF8(const pdc_UTF16 **sourceStart,
        const pdc_UTF16 *sourceEnd, pdc_UTF8 **targetStart,
        pdc_UTF8 *targetEnd, pdc_convers_flags flags)
{
    const pdc_UTF32 byteMask = 0xBF;
    const pdc_UTF32 byteMark = 0x80;
    pdc_convers_result result = conversionOK;
    const pdc_UTF16 *source = *sourceStart;
    pdc_UTF8 *target = *targetStart;

    while (source < sourceEnd) {
        const pdc_UTF16 *oldSource = source;
        pdc_UTF32 ch;
        if (!read_utf16(source, sourceEnd, flags, ch)) {
            result = sourceIllegal;
            break;
        }
        // Lengths follow the UTF-8 ranges. A surrogate that read_utf16 let through falls into the
        // three-byte range.
        int bytesToWrite = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        // Compared before any byte is stored, so the target is not left with half a sequence.
        if (targetEnd - target < bytesToWrite) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        // The sequence is filled from its last byte to its first, taking six bits each time.
        // U+20AC needs three bytes: AC, then 82, then 2 with the mark E0, which gives E2 82 AC.
        target += bytesToWrite;
        switch (bytesToWrite) {
        case 4: *--target = (pdc_UTF8) ((ch | byteMark) & byteMask); ch >>= 6;
            [[fallthrough]];
        case 3: *--target = (pdc_UTF8) ((ch | byteMark) & byteMask); ch >>= 6;
            [[fallthrough]];
        case 2: *--target = (pdc_UTF8) ((ch | byteMark) & byteMask); ch >>= 6;
            [[fallthrough]];
        case 1: *--target = (pdc_UTF8) (ch | firstByteMark[bytesToWrite]);
        }
        // The switch has walked back to the first byte, so the pointer moves forward over the
        // sequence again.
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// length is the sequence length implied by the lead byte, and that many bytes must be readable.
// The cases fall through from the last byte to the first, so each length runs all checks of the
// shorter ones.
pdc_bool pdc_islegalUTF8(const pdc_UTF8 *source, int length)
{
    pdc_UTF8 a;
    const pdc_UTF8 *srcptr = source + length;

    switch (length) {
    // Lengths 5 and 6, which the trailing-byte table gives for leads from F8 on, are rejected
    // here.
    default:
        return pdc_false;
    case 4:
        if ((a = (*--srcptr)) < 0x80 || a > 0xBF) return pdc_false;
        [[fallthrough]];
    case 3:
        if ((a = (*--srcptr)) < 0x80 || a > 0xBF) return pdc_false;
        [[fallthrough]];
    case 2:
        if ((a = (*--srcptr)) > 0xBF) return pdc_false;
        // The lead byte narrows the range of the second byte. After E0 and F0 low values would be
        // overlong forms, as in E0 80 80, and after F4 a value above 8F would pass U+10FFFF.
        switch (*source) {
        case 0xE0: if (a < 0xA0) return pdc_false; break;
        case 0xF0: if (a < 0x90) return pdc_false; break;
        case 0xF4: if (a > 0x8F) return pdc_false; break;
        default:   if (a < 0x80) return pdc_false;
        }
        [[fallthrough]];
    case 1:
        // 80 to BF are continuation bytes and cannot lead; C0 and C1 could only start overlong
        // forms of ASCII.
        if (*source >= 0x80 && *source < 0xC2) return pdc_false;
    }
    if (*source > 0xF4)
        return pdc_false;
    return pdc_true;
}

/* Decodes one strict UTF-8 sequence; result code as the converters. */
static inline pdc_convers_result read_utf8(const pdc_UTF8 *&source,
        const pdc_UTF8 *sourceEnd, pdc_UTF32 &ch, int &extra)
{
    extra = trailingBytesForUTF8[*source];
    // The length is checked before the bytes are looked at, so nothing behind sourceEnd is read.
    // On both failures source stays on the lead byte.
    if (extra >= sourceEnd - source)
        return sourceExhausted;
    if (!pdc_islegalUTF8(source, extra + 1))
        return sourceIllegal;
    ch = 0;
    // Adds up the raw bytes with their marker bits still in place; the offset subtracted
    // afterwards removes them all at once. E2 82 AC adds up to E412C, and minus E2080 that is
    // 20AC.
    switch (extra) {
    case 5: ch += *source++; ch <<= 6; [[fallthrough]];
    case 4: ch += *source++; ch <<= 6; [[fallthrough]];
    case 3: ch += *source++; ch <<= 6; [[fallthrough]];
    case 2: ch += *source++; ch <<= 6; [[fallthrough]];
    case 1: ch += *source++; ch <<= 6; [[fallthrough]];
    case 0: ch += *source++;
    }
    ch -= offsetsFromUTF8[extra];
    return conversionOK;
}

pdc_convers_result pdc_convertUTF8toUTF16(const pdc_UTF8 **sourceStart,
        const pdc_UTF8 *sourceEnd, pdc_UTF16 **targetStart,
        pdc_UTF16 *targetEnd, pdc_convers_flags flags)
{
    pdc_convers_result result = conversionOK;
    const pdc_UTF8 *source = *sourceStart;
    pdc_UTF16 *target = *targetStart;

    while (source < sourceEnd) {
        pdc_UTF32 ch = 0;
        int extra = 0;
        result = read_utf8(source, sourceEnd, ch, extra);
        // source still points at the faulty sequence, which pdc_convert_string uses to report its
        // position.
        if (result != conversionOK)
            break;
        if (target >= targetEnd) {
            // read_utf8 has consumed extra + 1 bytes, which are given back so that the character
            // can be read again.
            source -= extra + 1;
            result = targetExhausted;
            break;
        }
        if (ch <= PDC_UNICODE_MAXUTF16) {
            // The validity check accepts ED A0 80, which decodes to D800, so surrogates have to be
            // caught here.
            if (is_surrogate(ch)) {
                if (flags == strictConversion) {
                    source -= extra + 1;
                    result = sourceIllegal;
                    break;
                }
                *target++ = PDC_UNICODE_REPLCHAR;
            } else {
                *target++ = (pdc_UTF16) ch;
            }
        } else if (ch > PDC_UNICODE_MAXUTF32) {
            if (flags == strictConversion) {
                source -= extra + 1;
                result = sourceIllegal;
                break;
            }
            *target++ = PDC_UNICODE_REPLCHAR;
        } else {
            // The supplementary character needs two units; if only one is left, its four source
            // bytes are given back.
            if (target + 1 >= targetEnd) {
                source -= extra + 1;
                result = targetExhausted;
                break;
            }
            ch -= halfBase;
            *target++ = (pdc_UTF16) ((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = (pdc_UTF16) ((ch & halfMask) + UNI_SUR_LOW_START);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

pdc_convers_result pdc_convertUTF8toUTF32(const pdc_UTF8 **sourceStart,
        const pdc_UTF8 *sourceEnd, pdc_UTF32 **targetStart,
        pdc_UTF32 *targetEnd, pdc_convers_flags flags)
{
    (void) flags;
    pdc_convers_result result = conversionOK;
    const pdc_UTF8 *source = *sourceStart;
    pdc_UTF32 *target = *targetStart;

    // No strict or lenient choice is made in this loop: read_utf8 rejects malformed sequences
    // whatever flags says.
    while (source < sourceEnd) {
        pdc_UTF32 ch = 0;
        int extra = 0;
        result = read_utf8(source, sourceEnd, ch, extra);
        if (result != conversionOK)
            break;
        if (target >= targetEnd) {
            source -= extra + 1;
            result = targetExhausted;
            break;
        }
        *target++ = ch;      /* encoded surrogates are stored as they are */
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

pdc_convers_result pdc_convertUTF32toUTF8(const pdc_UTF32 **sourceStart,
        const pdc_UTF32 *sourceEnd, pdc_UTF8 **targetStart,
        pdc_UTF8 *targetEnd, pdc_convers_flags flags)
{
    const pdc_UTF32 byteMask = 0xBF;
    const pdc_UTF32 byteMark = 0x80;
    pdc_convers_result result = conversionOK;
    const pdc_UTF32 *source = *sourceStart;
    pdc_UTF8 *target = *targetStart;

    while (source < sourceEnd) {
        pdc_UTF32 ch = *source++;
        // Only surrogates stop this converter as illegal. A value beyond U+10FFFF is replaced in
        // either mode and reported as success, unlike in pdc_convertUTF32toUTF16.
        if (flags == strictConversion && is_surrogate(ch)) {
            --source;
            result = sourceIllegal;
            break;
        }
        int bytesToWrite;
        if (ch < 0x80) bytesToWrite = 1;
        else if (ch < 0x800) bytesToWrite = 2;
        else if (ch < 0x10000) bytesToWrite = 3;
        else if (ch <= PDC_UNICODE_MAXUTF32) bytesToWrite = 4;
        else {
            /* never emit a sequence beyond U+10FFFF */
            bytesToWrite = 3;
            // The value changes together with the length of 3, since the replacement character
            // lies below 0x10000.
            ch = PDC_UNICODE_REPLCHAR;
        }
        if (targetEnd - target < bytesToWrite) {
            --source;
            result = targetExhausted;
            break;
        }
        // Filled backwards as in pdc_convertUTF16toUTF8; each step stores the low six bits and
        // shifts them out.
        target += bytesToWrite;
        switch (bytesToWrite) {
        case 4: *--target = (pdc_UTF8) ((ch | byteMark) & byteMask); ch >>= 6;
            [[fallthrough]];
        case 3: *--target = (pdc_UTF8) ((ch | byteMark) & byteMask); ch >>= 6;
            [[fallthrough]];
        case 2: *--target = (pdc_UTF8) ((ch | byteMark) & byteMask); ch >>= 6;
            [[fallthrough]];
        case 1: *--target = (pdc_UTF8) (ch | firstByteMark[bytesToWrite]);
        }
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Walks the text sequence by sequence and stops at the first bad one. With PDC_UTF8_ERRMSG it also
// sets the message but raises nothing; the caller decides what follows.
pdc_bool pdc_islegal_utf8string(pdc_core *pdc, const pdc_byte *str, int len,
                                int flags)
{
    if (str == nullptr)
        return pdc_true;
    // A length of zero or less means that the string is zero-terminated, so a caller with an empty
    // counted text must not rely on len = 0.
    if (len <= 0)
        len = (int) std::strlen((const char *) str);

    const pdc_byte *p = str;
    const pdc_byte *end = str + len;
    while (p < end) {
        int n = trailingBytesForUTF8[*p] + 1;
        // The length test comes first, because pdc_islegalUTF8 reads all n bytes.
        if (n > end - p || !pdc_islegalUTF8(p, n)) {
            if (flags & PDC_UTF8_ERRMSG)
                pdc_set_illegal_utf8_errmsg(pdc, str, p, end);
            return pdc_false;
        }
        p += n;
    }
    return pdc_true;
}

// Builds the message parameters from up to four bytes at pos, as hexadecimal and as raw text, and
// from the zero-based byte offset of pos in str.
void pdc_set_illegal_utf8_errmsg(pdc_core *pdc, const pdc_byte *str,
                                 const pdc_byte *pos, const pdc_byte *end)
{
    char parm1[64];
    char parm2[32];
    long avail = end - pos;
    // With 6 bytes left, four are shown and "..." follows; with none left, n is 0 and the lists
    // stay empty.
    int n = avail < 4 ? (int) (avail > 0 ? avail : 0) : 4;
    bool more = avail > 4;
    int k = 0;

    // k is the running end of the text. Four bytes take 16 characters here, and with dots,
    // brackets and raw bytes the total stays below 30 of the 64.
    for (int i = 0; i < n; i++)
        k += std::snprintf(parm1 + k, sizeof parm1 - k, "\\x%02X", pos[i]);
    if (more)
        k += std::snprintf(parm1 + k, sizeof parm1 - k, "...");
    k += std::snprintf(parm1 + k, sizeof parm1 - k, " (");
    for (int i = 0; i < n; i++)
        parm1[k++] = (char) pos[i];
    parm1[k] = 0;
    if (more)
        k += std::snprintf(parm1 + k, sizeof parm1 - k, "...");
    std::snprintf(parm1 + k, sizeof parm1 - k, ")");
    std::snprintf(parm2, sizeof parm2, "%ld", (long) (pos - str));

    pdc_set_errmsg<PDC_E_INVALID_UTF8_SEQUENCE>(pdc, parm1, parm2);
}

// Returns the number of units written, 1 or 2, or 0 for a value beyond U+10FFFF. uvlist needs room
// for two units.
int pdc_char32_to_char16(pdc_core *pdc, int usv, pdc_ushort *uvlist,
                         pdc_bool verbose)
{
    // Values up to U+FFFF are stored unchecked, surrogates included; filtering them is left to the
    // caller.
    if (usv <= (int) PDC_UNICODE_MAXUTF16) {
        uvlist[0] = (pdc_ushort) usv;
        return 1;
    }

    pdc_UTF32 src = (pdc_UTF32) usv;
    const pdc_UTF32 *isa = &src;
    pdc_UTF16 *isa16 = uvlist;
    if (pdc_convertUTF32toUTF16(&isa, isa + 1, &isa16, isa16 + 2,
                                strictConversion) == conversionOK)
        return 2;

    char buf[16];
    std::snprintf(buf, sizeof buf, "%05X", (unsigned) usv);
    pdc_set_errmsg<PDC_E_INVALID_UTF32_CHAR>(pdc, buf);
    if (verbose)
        pdc_rethrow(pdc);
    return 0;
}

// Reads the character at *ic. For a valid pair *ic moves to the low half, so a loop that adds one
// afterwards lands on the next character; otherwise it stays. A broken surrogate sets a message
// and gives -1.
int pdc_char16_to_char32(pdc_core *pdc, const pdc_ushort *ustext, int *ic,
                         int len, pdc_bool verbose)
{
    int i = *ic;
    pdc_ushort uvc = ustext[i];

    if (uvc < UNI_SUR_HIGH_START || uvc > UNI_SUR_LOW_END)
        return uvc;

    // Only a high half with another unit behind it can open a pair; a low half in first place goes
    // straight to the error.
    if (uvc <= UNI_SUR_HIGH_END && i + 1 < len) {
        pdc_ushort uvn = ustext[i + 1];
        if (uvn >= UNI_SUR_LOW_START && uvn <= UNI_SUR_LOW_END) {
            (*ic)++;
            return (int) (((pdc_UTF32) (uvc - UNI_SUR_HIGH_START) << halfShift)
                          + (uvn - UNI_SUR_LOW_START) + halfBase);
        }
    }

    char buf1[16], buf2[16];
    std::snprintf(buf1, sizeof buf1, "%04X", uvc);
    // At the end of the text there is no following unit, so 0000 is reported for it.
    std::snprintf(buf2, sizeof buf2, "%04X", i + 1 < len ? ustext[i + 1] : 0);
    pdc_set_errmsg<PDC_E_INVALID_UTF16_SURROGATE>(pdc, buf1, buf2);
    if (verbose)
        pdc_rethrow(pdc);
    return -1;
}

/* BMP values that may not stand in text. */
static bool is_illegal_bmp(int uv)
{
    // Tab, line feed, carriage return and U+0085 are left out of the ranges and stay legal among
    // the control characters.
    return (uv >= 0x00 && uv <= 0x08) || uv == 0x0B || uv == 0x0C ||
           (uv >= 0x0E && uv <= 0x1F) || (uv >= 0x7F && uv <= 0x84) ||
           (uv >= 0x86 && uv <= 0x9F) || (uv >= 0xFDD0 && uv <= 0xFDEF);
}

// Checks the character at *ir and returns the unit that the caller stores at *iw, or -1 under the
// error policy with the message set. When rewriting in place, *iw must not be ahead of *ir.
int pdc_replace_illegal_utf16(pdc_core *pdc, pdc_ushort *ustext, int *ir,
                              int *iw, int len, pdc_char_callback *cb)
{
    int policy = cb ? cb->mode : 0;
    /* a cleared record has no replacement: never store a NUL for it */
    int repl = (cb && cb->replacement > 0) ? cb->replacement : PDC_UNICODE_REPLCHAR;
    int ic = *ir;
    int usv = pdc_char16_to_char32(pdc, ustext, &ic, len, pdc_false);

    // The message is already set by pdc_char16_to_char32. Just the one broken unit is replaced,
    // because *ir has not moved.
    if (usv < 0)
        return policy == PDC_CHARCB_ERROR ? -1 : repl;

    char buf[16];
    if (usv <= (int) PDC_UNICODE_MAXUTF16) {
        if (is_illegal_bmp(usv)) {
            if (policy == PDC_CHARCB_ERROR) {
                std::snprintf(buf, sizeof buf, "%04X", (unsigned) usv);
                pdc_set_errmsg<PDC_E_ILLEGAL_UTF16_CHAR>(pdc, buf);
                return -1;
            }
            return repl;
        }
        return usv;
    }

    /* supplementary character: the pair spans *ir .. ic */
    if ((usv & 0xFFFE) == 0xFFFE) {
        *ir = ic;
        // The last two code points of each plane, such as U+1FFFE and U+1FFFF, are no characters.
        // *ir already stands on the low half, so one replacement takes the place of both units.
        if (policy == PDC_CHARCB_ERROR) {
            std::snprintf(buf, sizeof buf, "%05X", (unsigned) usv);
            pdc_set_errmsg<PDC_E_INVALID_UTF32_CHAR>(pdc, buf);
            return -1;
        }
        return repl;
    }
    // The high half is stored here and the low half returned. Since *iw is at most *ir, this store
    // does not touch the low half at ic.
    ustext[(*iw)++] = ustext[*ir];
    *ir = ic;
    return ustext[ic];
}

// Narrows UTF-16 or UTF-32 in host order to one byte per character. A null result with *highcp set
// names the first character above 0xFF; null with *highcp at 0 means that charlen was neither 2
// nor 4.
char *pdc_deflate_unicode(pdc_core *pdc, const void *text, int len,
                          int charlen, int *highcp)
{
    static const char fn[] = "pdc_deflate_unicode";
    *highcp = 0;
    if (charlen != 2 && charlen != 4)
        return nullptr;
    // Bytes that do not fill a last unit are ignored: 7 bytes with charlen 2 give 3 characters.
    int n = len > 0 ? len / charlen : 0;
    const pdc_byte *src = (const pdc_byte *) text;
    char *buf = (char *) pdc_malloc(pdc, (size_t) n + 1, fn);

    for (int i = 0; i < n; i++) {
        pdc_uint32 u;
        if (charlen == 2) {
            pdc_ushort u16;
            std::memcpy(&u16, src + 2 * i, 2);
            u = u16;
        } else {
            std::memcpy(&u, src + 4 * i, 4);
        }
        // One wide character fails the whole text: 0041 00E9 becomes 41 E9, while 0041 0100
        // returns null with *highcp at 0x100.
        if (u > 0xFF) {
            pdc_free(pdc, buf);
            *highcp = (int) u;
            return nullptr;
        }
        buf[i] = (char) u;
    }
    buf[n] = 0;
    return (char *) pdc_insert_ringstring(pdc, buf, (size_t) n);
}
