/* Low-level Unicode converters: UTF-8, UTF-16 and UTF-32 in host byte
 * order, legality tests, single-character conversions, the filter for
 * illegal UTF-16 characters and the reduction of Unicode text to bytes. */
#ifndef PC_UNICODE_H
#define PC_UNICODE_H

#include "pc_core.h"

typedef pdc_uint32 pdc_UTF32;
typedef unsigned short pdc_UTF16;
typedef unsigned char pdc_UTF8;

/* Result of a sequence converter. */
typedef enum {
    conversionOK = 0,     /* all input converted */
    sourceExhausted = 1,  /* input ends inside a multi-unit sequence */
    targetExhausted = 2,  /* output area is full */
    sourceIllegal = 3     /* illegal input */
} pdc_convers_result;

/* Conversion mode of a sequence converter. */
typedef enum {
    strictConversion = 0,
    lenientConversion = 1
} pdc_convers_flags;

#define PDC_UNICODE_REPLCHAR 0xFFFD
#define PDC_UNICODE_MAXUTF16 0xFFFF
#define PDC_UNICODE_MAXUTF32 0x10FFFF
#define PDC_UNICODE_BOM 0xFEFF

/* Flag of pdc_islegal_utf8string: record message 1507 on failure. */
#define PDC_UTF8_ERRMSG 0x1000

/* Policies of the character callback record. */
#define PDC_CHARCB_ERROR (-1)
#define PDC_CHARCB_REPLACE (-2)

typedef int (*pdc_glyphname2uni_fp)(void *context, const char *glyphname);
typedef int (*pdc_code2uni_fp)(void *context, int code);

/* How unmappable or illegal characters are handled during a conversion.
 * Clear it with pdc_init_char_callback before use. */
struct pdc_char_callback {
    int mode;                               /* -1 error, -2 replace, else warning */
    int replacement;                        /* replacement character */
    pdc_glyphname2uni_fp glyphname2unicode; /* glyph name -> Unicode, or null */
    pdc_code2uni_fp code2unicode;           /* byte code -> Unicode, or null */
    void *context;                          /* passed to both callbacks */
    int problems;                           /* counts replaced and warned references */
    int codesize;                           /* the font's code size; 1: bytes map
                                               through code2unicode */
};

void pdc_init_char_callback(pdc_char_callback *cb);

/* Sequence converters: advance both cursors, return a pdc_convers_result.
 * They never allocate, log or raise. */
pdc_convers_result pdc_convertUTF32toUTF16(const pdc_UTF32 **sourceStart,
        const pdc_UTF32 *sourceEnd, pdc_UTF16 **targetStart,
        pdc_UTF16 *targetEnd, pdc_convers_flags flags);
pdc_convers_result pdc_convertUTF16toUTF32(const pdc_UTF16 **sourceStart,
        const pdc_UTF16 *sourceEnd, pdc_UTF32 **targetStart,
        pdc_UTF32 *targetEnd, pdc_convers_flags flags);
pdc_convers_result pdc_convertUTF16toUTF8(const pdc_UTF16 **sourceStart,
        const pdc_UTF16 *sourceEnd, pdc_UTF8 **targetStart,
        pdc_UTF8 *targetEnd, pdc_convers_flags flags);
pdc_convers_result pdc_convertUTF8toUTF16(const pdc_UTF8 **sourceStart,
        const pdc_UTF8 *sourceEnd, pdc_UTF16 **targetStart,
        pdc_UTF16 *targetEnd, pdc_convers_flags flags);
pdc_convers_result pdc_convertUTF8toUTF32(const pdc_UTF8 **sourceStart,
        const pdc_UTF8 *sourceEnd, pdc_UTF32 **targetStart,
        pdc_UTF32 *targetEnd, pdc_convers_flags flags);
pdc_convers_result pdc_convertUTF32toUTF8(const pdc_UTF32 **sourceStart,
        const pdc_UTF32 *sourceEnd, pdc_UTF8 **targetStart,
        pdc_UTF8 *targetEnd, pdc_convers_flags flags);

/* One legal UTF-8 sequence of the given length (1..4). */
pdc_bool pdc_islegalUTF8(const pdc_UTF8 *source, int length);

/* Whole string legal UTF-8; len 0: up to the NUL. */
pdc_bool pdc_islegal_utf8string(pdc_core *pdc, const pdc_byte *str, int len,
                                int flags);

/* Records message 1507 for the illegal sequence at pos. */
void pdc_set_illegal_utf8_errmsg(pdc_core *pdc, const pdc_byte *str,
                                 const pdc_byte *pos, const pdc_byte *end);

/* UTF-32 value -> 1 or 2 UTF-16 units; 0 on error (1505). */
int pdc_char32_to_char16(pdc_core *pdc, int usv, pdc_ushort *uvlist,
                         pdc_bool verbose);

/* Character at *ic (a pair advances *ic to its second unit); -1 on a
 * broken surrogate (1501). */
int pdc_char16_to_char32(pdc_core *pdc, const pdc_ushort *ustext, int *ic,
                         int len, pdc_bool verbose);

/* Checks the character at *ir of a UTF-16 text being filtered in place and
 * returns the unit the caller stores at *iw (then advances both), the
 * replacement character, or -1.  For a supplementary character this
 * function stores the first unit itself and advances *iw and *ir. */
int pdc_replace_illegal_utf16(pdc_core *pdc, pdc_ushort *ustext, int *ir,
                              int *iw, int len, pdc_char_callback *cb);

/* UTF-16 or UTF-32 text (len in bytes, charlen 2 or 4) reduced to bytes;
 * null with *highcp set to the first unit above 0xFF.  The result is a
 * short-lived string of the core; the caller does not free it. */
char *pdc_deflate_unicode(pdc_core *pdc, const void *text, int len,
                          int charlen, int *highcp);

#endif
