/* Fixed conversion recipes over pdc_convert_string: the Unicode forms into
 * one another, host bytes and UTF-8, PDF text strings, and names brought
 * into UTF-8.  All of them raise conversion errors.  Sizes are in bytes
 * without the terminating zeros; with PDC_CONV_TMPRING the result belongs
 * to the core's ring of short-lived strings, else the caller frees it. */
#ifndef PC_UNISTR_H
#define PC_UNISTR_H

#include "pc_core.h"
#include "pc_textconv.h"

char *pdc_utf8_to_utf16(pdc_core *pdc, const char *utf8string, const char *format,
                        int flags, int *size);
char *pdc_utf16_to_utf8(pdc_core *pdc, const char *utf16string, int len, int flags,
                        int *size);
char *pdc_utf32_to_utf16(pdc_core *pdc, const char *utf32string, int len,
                         const char *format, int flags, int *size);
char *pdc_utf16_to_utf32(pdc_core *pdc, const char *utf16string, int len,
                         const char *format, int flags, int *size);
char *pdc_utf8_to_utf32(pdc_core *pdc, const char *utf8string, const char *format,
                        int flags, int *size);
char *pdc_utf32_to_utf8(pdc_core *pdc, const char *utf32string, int len, int flags,
                        int *size);

/* Host-encoded bytes and UTF-8, in temporary memory; with honorlang the
 * code set of LANG names the host encoding.  pdc_utf8_to_hostbytes gives
 * null for a text that the host encoding can't represent. */
char *pdc_hostbytes_to_utf8(pdc_core *pdc, pdc_bool honorlang, const char *str);
char *pdc_utf8_to_hostbytes(pdc_core *pdc, pdc_bool honorlang, const char *str);

/* A PDF text string (PDFDocEncoding, UTF-16 or UTF-8 by its mark) in the
 * given output format, without mark; unmappable characters become U+FFFD. */
char *pdc_get_pdfstring(pdc_core *pdc, const char *pdfstring, int len,
                        pdc_text_format outfmt, int flags, int *size);

/* A name as UTF-8, or as ASCII bytes when it is pure ASCII.  len 0: a
 * NUL-terminated name (UTF-8 with mark or PDC_CONV_ISUTF8; UTF-16 for
 * enc PDC_ENC_UNICODE; else bytes in encoding enc, negative: host); len > 0:
 * UTF-16 in host order of len bytes.  Null for a null name. */
char *pdc_convert_name_ext(pdc_core *pdc, const char *name, int len, int enc,
                           int codepage, int flags);
char *pdc_convert_name(pdc_core *pdc, const char *name, int len, int flags);

#endif
