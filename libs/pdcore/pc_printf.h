/* The library's own printf engine (PDF number form, text directive). */
#ifndef PC_PRINTF_H
#define PC_PRINTF_H

#include <type_traits>

#include "pc_core.h"

struct pdc_file;

#define PDC_PDF_NUMBERS 0x20000   /* PDF-mode flag: %f and %g print PDF numbers */
#define PDC_GEN_BUFSIZE 4096      /* bound of pdc_sprintf/pdc_vsprintf into a pointer */

/* Overflow modes: 1 raise 1909, 2 cut silently; 0 (unchecked) is taken
 * as 1 with the given size, or PDC_GEN_BUFSIZE without one. A buffer is
 * always NUL-terminated. */
int pdc_vxprintf(pdc_core *pdc, int pdfconf, int overflow_mode, char *buf,
                 size_t size, pdc_file *fp, const char *fmt, va_list args);

/* pdc_sprintf and pdc_vsprintf are bounded: by the size of an array
 * argument (at most PDC_GEN_BUFSIZE for pdc_vsprintf), else by
 * PDC_GEN_BUFSIZE; output that does not fit raises 1909. */
int pdc_sprintf_n(pdc_core *pdc, int pdfconf, char *buf, size_t size, const char *fmt, ...);
int pdc_vsprintf_n(pdc_core *pdc, int pdfconf, char *buf, size_t size, const char *fmt,
                   va_list args);

#define PDC_BUFBOUND(buf)                                                        \
    (std::is_array_v<std::remove_reference_t<decltype(buf)>> ? sizeof(buf)      \
                                                             : (size_t) PDC_GEN_BUFSIZE)
#define pdc_sprintf(pdc, pdfconf, buf, ...) \
    pdc_sprintf_n(pdc, pdfconf, buf, PDC_BUFBOUND(buf), __VA_ARGS__)
#define pdc_vsprintf(pdc, pdfconf, buf, fmt, args) \
    pdc_vsprintf_n(pdc, pdfconf, buf, PDC_BUFBOUND(buf), fmt, args)

int pdc_snprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, ...);
int pdc_vsnprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, va_list args);
int pdc_fprintf(pdc_core *pdc, pdc_file *fp, const char *fmt, ...);
int pdc_vfprintf(pdc_core *pdc, pdc_file *fp, const char *fmt, va_list args);
void pdc_ascii_error(pdc_core *pdc, int errnum, int mask, const char *parm1,
                     const char *parm2, const char *parm3, const char *parm4);

char *pdc_off_t2a(char *buf, pdc_off_t n, int width, char pad, pdc_bool left, pdc_bool plus);
char *pdc_uoff_t2a(char *buf, uint64_t n, int width, char pad, int base, pdc_bool left);
char *pdc_ltoa(char *buf, long n, int width, char pad, int base);

/* The longest PDF number form: a sign, 10 integer digits, the point and
 * 9 decimals. */
#define PDC_PDFNUM_MAXLEN 21
/* Writes v in the PDF number form of %f in PDF mode (precision -1: the
 * core's floatdigits) at buf, which has room for PDC_PDFNUM_MAXLEN bytes;
 * returns the position after the last character.  Raises 1906 and 1907. */
char *pdc_pdfnum2a(pdc_core *pdc, char *buf, double v, int prec);

#endif
