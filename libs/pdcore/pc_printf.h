/* The library's own printf engine (PDF number form, text directive). */
#ifndef PC_PRINTF_H
#define PC_PRINTF_H

#include <cstdint>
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

/* The same inline, for the writers of many numbers: null (nothing raised)
 * for a value that pdc_pdfnum2a refuses. */
namespace pdc_pdfnum {

inline constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
inline constexpr double pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
/* 1 / 10^p, the same doubles as the quotients */
inline constexpr double step[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};

inline int ndigits(uint32_t n)
{
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5
         : n < 1000000 ? 6 : n < 10000000 ? 7 : n < 100000000 ? 8 : n < 1000000000 ? 9 : 10;
}

/* the last count digits of n, leading zeros included, ending at end */
inline void fixed(char *end, uint32_t n, int count)
{
    for (; count >= 2; count -= 2) {
        end -= 2;
        end[0] = pairs[2 * (n % 100)];
        end[1] = pairs[2 * (n % 100) + 1];
        n /= 100;
    }
    if (count > 0)
        end[-1] = static_cast<char>('0' + n % 10);
}

inline char *text(const pdc_core *pdc, char *w, double v, int prec)
{
    int floatdigits = pdc != nullptr ? pdc->floatdigits : 4;
    const int compat = pdc != nullptr ? pdc->compatibility : 200;
    if (floatdigits < 3 || floatdigits > 9)
        floatdigits = 4;
    int p = prec >= 0 ? prec : floatdigits;
    if (p > 9)
        p = 9;

    /* NaN and infinities fail both tests */
    if (!(v >= -2147483647.0 && v <= 2147483647.0))
        return nullptr;

    const double band = floatdigits <= 6 ? 1.5e-5 : 7.5e-6;
    if (v > -band && v < band) {
        *w++ = '0';
        return w;
    }
    if (v < 0) {
        *w++ = '-';
        v = -v;
    }

    if (compat < 150 && v >= 32767.0) {
        uint32_t n = static_cast<uint32_t>(v + 0.5);
        int k = ndigits(n);
        fixed(w + k, n, k);
        return w + k;
    }
    if (p > 0 && v <= step[p]) {
        *w++ = '0';
        *w++ = '.';
        for (int i = 1; i < p; i++)
            *w++ = '0';
        *w++ = '1';
        return w;
    }
    uint32_t ip = static_cast<uint32_t>(v);
    const double frac = v - static_cast<double>(ip);
    const uint32_t scale = static_cast<uint32_t>(pow10[p]);
    uint32_t f = static_cast<uint32_t>(frac * pow10[p] + 0.5);
    if (f >= scale) {
        ip++;
        f = 0;
    }
    const int k = ndigits(ip);
    fixed(w + k, ip, k);
    w += k;
    if (f != 0) {
        int n = p;
        while (f % 10 == 0) {      /* trailing zeros go */
            f /= 10;
            n--;
        }
        *w++ = '.';
        fixed(w + n, f, n);
        w += n;
    }
    return w;
}

}  // namespace pdc_pdfnum

#endif
