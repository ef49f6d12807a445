/* The library's own printf engine (PDF number form, text directive). */
#ifndef PC_OUTPUT_H
#define PC_OUTPUT_H

#include "pc_core.h"

/* Formats text into a caller's buffer or to a pdc_file, and turns integers into text directly,
   which the PDF writer uses for large object numbers and lengths. */
struct pdc_file;

#define PDC_PDF_NUMBERS 0x20000   /* PDF-mode flag: %f and %g print PDF numbers */

/* The result can reach size or more; pdc_vprintf then takes only size - 1 bytes from buf. */
int pdc_vxprintf(pdc_core *pdc, int pdfconf, int overflow_mode, char *buf,
                 size_t size, pdc_file *fp, const char *fmt, va_list args);
/* No size is passed, so buf must have room for the longest result. */
int pdc_sprintf(pdc_core *pdc, int pdfconf, char *buf, const char *fmt, ...);
int pdc_vsprintf(pdc_core *pdc, int pdfconf, char *buf, const char *fmt, va_list args);
int pdc_snprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, ...);
int pdc_vsnprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, va_list args);
int pdc_fprintf(pdc_core *pdc, pdc_file *fp, const char *fmt, ...);
int pdc_vfprintf(pdc_core *pdc, pdc_file *fp, const char *fmt, va_list args);
void pdc_ascii_error(pdc_core *pdc, int errnum, int mask, const char *parm1,
                     const char *parm2, const char *parm3, const char *parm4);

/* Returns the position behind the last digit, where callers go on appending. */
char *pdc_off_t2a(char *buf, pdc_off_t n, int width, char pad, pdc_bool left, pdc_bool plus);
char *pdc_uoff_t2a(char *buf, uint64_t n, int width, char pad, int base, pdc_bool left);
char *pdc_ltoa(char *buf, long n, int width, char pad, int base);

#endif
