/* The library's own printf engine (PDF number form, text directive). */
#ifndef PC_PRINTF_H
#define PC_PRINTF_H

#include <array>
#include <bit>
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
        __builtin_memcpy(end, &pairs[2 * (n % 100)], 2);
        n /= 100;
    }
    if (count > 0)
        end[-1] = static_cast<char>('0' + n % 10);
}

/* the same with the count known at compile time (unrolled) */
template <int C>
inline void fixed_n(char *end, uint32_t n)
{
    if constexpr (C >= 2) {
        __builtin_memcpy(end - 2, &pairs[2 * (n % 100)], 2);
        fixed_n<C - 2>(end - 2, n / 100);
    } else if constexpr (C == 1) {
        end[-1] = static_cast<char>('0' + n % 10);
    }
}

/* p decimals (0 to 9) of f < 10^p, leading zeros included, from w on */
inline void decimals(char *w, uint32_t f, int p)
{
    switch (p) {
    case 1: fixed_n<1>(w + 1, f); break;
    case 2: fixed_n<2>(w + 2, f); break;
    case 3: fixed_n<3>(w + 3, f); break;
    case 4: fixed_n<4>(w + 4, f); break;
    case 5: fixed_n<5>(w + 5, f); break;
    case 6: fixed_n<6>(w + 6, f); break;
    case 7: fixed_n<7>(w + 7, f); break;
    case 8: fixed_n<8>(w + 8, f); break;
    case 9: fixed_n<9>(w + 9, f); break;
    default: break;
    }
}

/* the decimal digits of n */
inline char *digits(char *w, uint32_t n)
{
    if (n < 10) {
        *w = static_cast<char>('0' + n);
        return w + 1;
    }
    if (n < 100) {
        __builtin_memcpy(w, &pairs[2 * n], 2);
        return w + 2;
    }
    if (n < 1000) {
        w[0] = static_cast<char>('0' + n / 100);
        __builtin_memcpy(w + 1, &pairs[2 * (n % 100)], 2);
        return w + 3;
    }
    if (n < 10000) {
        __builtin_memcpy(w, &pairs[2 * (n / 100)], 2);
        __builtin_memcpy(w + 2, &pairs[2 * (n % 100)], 2);
        return w + 4;
    }
    const int k = ndigits(n);
    fixed(w + k, n, k);
    return w + k;
}

/* 0 to 999 as words: the digits from the low byte on, their count in the
 * high byte (a coordinate's whole part is mostly below 1000) */
inline constexpr auto small3 = [] {
    std::array<uint32_t, 1000> t{};
    for (uint32_t n = 0; n < 1000; n++) {
        const uint32_t k = n < 10 ? 1 : n < 100 ? 2 : 3;
        uint32_t word = k << 24, m = n;
        for (uint32_t i = k; i-- > 0; m /= 10)
            word |= (uint32_t) ('0' + m % 10) << (8 * i);
        t[n] = word;
    }
    return t;
}();

/* digits(w, n) that writes four bytes from w on whatever the count: a
 * number's room has them */
inline char *digits_room(char *w, uint32_t n)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (n < 1000) {
            const uint32_t word = small3[n];
            __builtin_memcpy(w, &word, 4);
            return w + (word >> 24);
        }
    }
    return digits(w, n);
}

/* The settings of a run of numbers, taken once: the precision, the zero
 * band and the compatibility rule for large values. */
struct form {
    int p;                 /* decimals */
    uint32_t scale;        /* 10^p */
    double dscale;
    double band;           /* values inside (-band, band) print 0 */
    double smallest;       /* magnitudes up to this print the smallest step */
    bool whole_large;      /* below PDF 1.5: from 32767 on, the nearest integer */
};

inline form make_form(const pdc_core *pdc, int prec)
{
    int floatdigits = pdc != nullptr ? pdc->floatdigits : 4;
    const int compat = pdc != nullptr ? pdc->compatibility : 200;
    if (floatdigits < 3 || floatdigits > 9)
        floatdigits = 4;
    int p = prec >= 0 ? prec : floatdigits;
    if (p > 9)
        p = 9;
    form f;
    f.p = p;
    f.scale = static_cast<uint32_t>(pow10[p]);
    f.dscale = pow10[p];
    f.band = floatdigits <= 6 ? 1.5e-5 : 7.5e-6;
    f.smallest = p > 0 ? step[p] : -1.0;   /* -1: no magnitude is that small */
    f.whole_large = compat < 150;
    return f;
}

/* a magnitude v >= 0 that is none of the special cases below; P >= 0:
 * fm.p known at compile time */
template <int P = -1>
inline char *plain(const form &fm, char *w, double v)
{
    const int p = P >= 0 ? P : fm.p;
    const uint32_t scale = P >= 0 ? static_cast<uint32_t>(pow10[P]) : fm.scale;
    const double dscale = P >= 0 ? pow10[P] : fm.dscale;
    uint32_t ip = static_cast<uint32_t>(v);
    const double frac = v - static_cast<double>(ip);
    uint32_t f = static_cast<uint32_t>(frac * dscale + 0.5);
    if (f >= scale) {
        ip++;
        f = 0;
    }
    w = digits_room(w, ip);
    if (f != 0) {
        /* p digits with leading zeros; the trailing zeros go (f has a
         * digit other than zero, so the point stays) */
        *w++ = '.';
        if constexpr (P >= 0)
            fixed_n<P>(w + P, f);
        else
            decimals(w, f, p);
        w += p;
        while (w[-1] == '0')
            w--;
    }
    return w;
}

/* fm is best a local copy: the characters written could alias it.  P as
 * for plain. */
template <int P = -1>
inline char *text(const form &fm, char *w, double v)
{
    /* most coordinates: positive, outside the zero band, above the
     * smallest step and below the compatibility bound */
    if (v >= 1.0 && v < 32767.0)
        return plain<P>(fm, w, v);

    /* NaN and infinities fail both tests */
    if (!(v >= -2147483647.0 && v <= 2147483647.0))
        return nullptr;

    if (v > -fm.band && v < fm.band) {
        *w++ = '0';
        return w;
    }
    if (v < 0) {
        *w++ = '-';
        v = -v;
    }

    if (fm.whole_large && v >= 32767.0)
        return digits(w, static_cast<uint32_t>(v + 0.5));
    if (v <= fm.smallest) {
        const int p = fm.p;
        *w++ = '0';
        *w++ = '.';
        for (int i = 1; i < p; i++)
            *w++ = '0';
        *w++ = '1';
        return w;
    }
    return plain<P>(fm, w, v);
}

inline char *text(const pdc_core *pdc, char *w, double v, int prec)
{
    return text(make_form(pdc, prec), w, v);
}

}  // namespace pdc_pdfnum

#endif
