/* The library's printf engine: PDF number form, text directive, bounded
 * output into buffers and files. */
#include "pc_printf.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc_logging.h"
#include "pc_util.h"

#if __has_include("pc_file.h")
#include "pc_file.h"
#else
// Turns printf-style formats into text and passes it on piece by piece, to a bounded buffer, to a
// pdc_file or, with neither, to a mere count. The entry points at the end choose mode and bound,
// then call pdc_vxprintf, which reads the format and keeps its state in one sf_state. Literal text
// and numbers gather in the work buffer there, while string arguments go straight to the
// destination, so pending text must be flushed before an argument is handled. Errors inside the
// engine pass through raise, which ends the buffer's text first. The integer writers near the top
// work without that state, on a caller's buffer.
size_t pdc_fwrite(const void *ptr, size_t size, size_t nmemb, pdc_file *sfp);
#endif


/* ======================== integer to text ======================== */

static const char digits_hex[] = "0123456789ABCDEF";

// The pair for a value n below 100 starts at offset 2 * n, so 42 is read from offset 84.
static const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* the last count decimal digits of n, leading zeros included, ending at end */
template <typename U>
static inline void dec_fixed(char *end, U n, int count)
{
    // Works from the low end, two digits a round: 12345 with count 5 stores 45, then 23, and
    // leaves the single 1 for the step below.
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (count > 0)
        end[-1] = static_cast<char>('0' + n % 10);
}

/* decimal digits of n, most significant first; returns their count */
template <typename U>
static inline int dec_digits(char *tmp, U n)
{
    // Starts at 1 so that zero still yields the digit 0.
    int k = 1;
    for (U m = n; m >= 10; m /= 10)
        k++;
    dec_fixed(tmp + k, n, k);
    return k;
}

/* digits of n in base, most significant first; returns their count */
static int u2digits(char *tmp, uint64_t n, int base)
{
    // Values that fit 32 bits take the narrower type, whose divisions are cheaper on many
    // processors.
    if (base == 10)
        return n <= UINT32_MAX ? dec_digits(tmp, static_cast<uint32_t>(n)) : dec_digits(tmp, n);
    // Digits come out lowest first and are turned round below. A 64-bit value needs at most 20
    // decimal or 16 hex digits, so 72 bytes are ample, also for the callers' digit buffers.
    char rev[72];
    int k = 0;
    do {
        rev[k++] = digits_hex[n % static_cast<unsigned>(base)];
        n /= static_cast<unsigned>(base);
    } while (n != 0);
    for (int i = 0; i < k; i++)
        tmp[i] = rev[k - 1 - i];
    return k;
}

// Space padding goes before the sign, zero padding between sign and digits: -42 in width 6 gives
// three spaces and -42, or -00042. Left alignment pads with spaces whatever pad says. No NUL is
// written; the result points after the last character, and buf must hold the larger of width and
// the text's own length.
static char *emit_padded(char *buf, const char *sign, int signlen, const char *digits,
                         int ndigits, int width, char pad, pdc_bool left)
{
    int fill = width - signlen - ndigits;
    if (fill < 0)
        fill = 0;
    if (!left && pad != '0')
        for (int i = 0; i < fill; i++)
            *buf++ = ' ';
    for (int i = 0; i < signlen; i++)
        *buf++ = sign[i];
    if (!left && pad == '0')
        for (int i = 0; i < fill; i++)
            *buf++ = '0';
    for (int i = 0; i < ndigits; i++)
        *buf++ = digits[i];
    if (left)
        for (int i = 0; i < fill; i++)
            *buf++ = ' ';
    return buf;
}

char *pdc_off_t2a(char *buf, pdc_off_t n, int width, char pad, pdc_bool left, pdc_bool plus)
{
    char digits[72];
    // Negating in unsigned arithmetic keeps the most negative value defined; its magnitude does
    // not fit the signed type.
    uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    int nd = u2digits(digits, mag, 10);
    const char *sign = n < 0 ? "-" : (plus ? "+" : "");
    return emit_padded(buf, sign, static_cast<int>(std::strlen(sign)), digits, nd, width, pad,
                       left);
}

char *pdc_uoff_t2a(char *buf, uint64_t n, int width, char pad, int base, pdc_bool left)
{
    char digits[72];
    // A base other than 16 is taken as 10.
    int nd = u2digits(digits, n, base == 16 ? 16 : 10);
    return emit_padded(buf, "", 0, digits, nd, width, pad, left);
}

char *pdc_ltoa(char *buf, long n, int width, char pad, int base)
{
    // Negative values print as 0, since there is no sign handling here.
    if (n < 0)
        n = 0;
    char digits[72];
    int nd = u2digits(digits, static_cast<uint64_t>(n), base == 16 ? 16 : 10);
    return emit_padded(buf, "", 0, digits, nd, width, pad, pdc_false);
}

/* ======================== the engine ======================== */

namespace {

constexpr size_t WORKBUF_SIZE = 1024;
constexpr int MAX_WIDTH = 1 << 24;   /* keeps field widths and counts in range */

// State of one formatting call. For a bounded buffer with room, buf stays at or below end, so the
// byte for the NUL is still free whenever formatting stops.
struct sf_state {
    pdc_core *pdc;
    int pdfconf;
    int mode;
    char *buf;          /* current position in the buffer */
    char *end;          /* last usable byte (room for the NUL), when bounded */
    bool bounded;
    bool hasroom;       /* a bounded buffer of at least one byte */
    pdc_file *fp;
    // Counts what the format produced, including characters that mode 2 cuts off.
    long long count;
    char work[WORKBUF_SIZE];
    size_t wlen;
};

// A buffer of size 0 is left untouched, because not even the NUL fits.
void terminate(sf_state &st)
{
    if (st.fp == nullptr && st.buf != nullptr && (!st.bounded || st.hasroom))
        *st.buf = 0;
}

/* ends the formatting when pdc_error returns instead of raising */
struct sf_abort {};

// The text is terminated before pdc_error is called, as control may leave from there by an
// exception. If pdc_error returns, sf_abort unwinds to pdc_vxprintf, which then returns the count
// so far.
[[noreturn]] void raise(sf_state &st, int errnum, const char *p1, const char *p2)
{
    terminate(st);
    pdc_error(st.pdc, errnum, p1, p2, nullptr, nullptr);
    throw sf_abort{};
}

/* hands one piece to the destination */
void write_sf(sf_state &st, const char *src, size_t n)
{
    if (n == 0)
        return;
    // Counted before the room check, so a cut piece still adds its full length.
    st.count += static_cast<long long>(n);

    if (st.fp != nullptr) {
        pdc_fwrite(src, 1, n, st.fp);
        return;
    }
    if (st.buf == nullptr)
        return;
    if (st.bounded) {
        // With size 8, end is buf + 7 and seven characters fit. Ten characters in mode 2 are cut
        // to seven while the count grows by 10; in mode 1 the piece raises before a byte of it is
        // copied.
        size_t room = st.hasroom ? static_cast<size_t>(st.end - st.buf) : 0;
        if (n > room) {
            if (st.mode == 1)
                raise(st, PDC_E_BUFFER_OVERFLOW_FORMATTING, nullptr, nullptr);
            n = room;
        }
    }
    std::memcpy(st.buf, src, n);
    st.buf += n;
}

void flush_work(sf_state &st)
{
    write_sf(st, st.work, st.wlen);
    st.wlen = 0;
}

/* collects text in the work buffer, flushing it whenever it fills */
void put(sf_state &st, const char *src, size_t n)
{
    // A long piece is split over several fills: with 1000 bytes waiting, 100 more are taken as 24,
    // a flush, then 76. On return wlen is below WORKBUF_SIZE.
    while (n > 0) {
        if (st.wlen >= WORKBUF_SIZE)
            flush_work(st);
        size_t room = WORKBUF_SIZE - st.wlen;
        size_t k = n < room ? n : room;
        std::memcpy(st.work + st.wlen, src, k);
        st.wlen += k;
        src += k;
        n -= k;
        if (st.wlen == WORKBUF_SIZE)
            flush_work(st);
    }
}

void put_char(sf_state &st, char c)
{
    // The short way stops one byte before the buffer is full; the byte that fills it goes through
    // put, which flushes.
    if (st.wlen + 1 < WORKBUF_SIZE)
        st.work[st.wlen++] = c;
    else
        put(st, &c, 1);
}

// Long runs go out in blocks of 64, so 150 characters take 64, 64 and 22.
void put_run(sf_state &st, char c, long long n)
{
    char run[64];
    std::memset(run, c, sizeof run);
    while (n > 0) {
        size_t k = n < 64 ? static_cast<size_t>(n) : 64;
        put(st, run, k);
        n -= static_cast<long long>(k);
    }
}

/* a run of pad characters straight to the destination */
void write_run(sf_state &st, char c, long long n)
{
    char run[64];
    std::memset(run, c, sizeof run);
    while (n > 0) {
        size_t k = n < 64 ? static_cast<size_t>(n) : 64;
        write_sf(st, run, k);
        n -= static_cast<long long>(k);
    }
}

// Same layout rules as emit_padded, but written through the work buffer, so the width needs no
// buffer of that size.
void put_padded(sf_state &st, const char *sign, const char *digits, int ndigits, int width,
                char pad, bool left)
{
    int signlen = static_cast<int>(std::strlen(sign));
    long long fill = static_cast<long long>(width) - signlen - ndigits;
    if (fill < 0)
        fill = 0;
    if (!left && pad != '0')
        put_run(st, ' ', fill);
    put(st, sign, static_cast<size_t>(signlen));
    if (!left && pad == '0')
        put_run(st, '0', fill);
    put(st, digits, static_cast<size_t>(ndigits));
    if (left)
        put_run(st, ' ', fill);
}

void put_signed(sf_state &st, long long v, int width, char pad, bool left, bool plus)
{
    char digits[72];
    // Unsigned negation again, for the smallest long long.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int nd = u2digits(digits, mag, 10);
    put_padded(st, v < 0 ? "-" : (plus ? "+" : ""), digits, nd, width, pad, left);
}

void put_unsigned(sf_state &st, uint64_t v, int base, int width, char pad, bool left)
{
    char digits[72];
    int nd = u2digits(digits, v, base);
    put_padded(st, "", digits, nd, width, pad, left);
}

/* a string argument: straight to the destination */
void write_string(sf_state &st, const char *s, int prec, int width, char pad, bool left)
{
    if (s == nullptr)
        s = "(NULL)";
    // The length is taken before the precision applies, so s must be NUL-terminated even when a
    // precision limits the output.
    size_t len = std::strlen(s);
    if (prec >= 0 && static_cast<size_t>(prec) < len)
        len = static_cast<size_t>(prec);
    long long fill = static_cast<long long>(width) - static_cast<long long>(len);
    // The pad character holds for strings too: %05s with ab gives 000ab.
    if (!left && fill > 0)
        write_run(st, pad, fill);
    write_sf(st, s, len);
    if (left && fill > 0)
        write_run(st, pad, fill);
}

} // namespace

/* The PDF number form of v, or 0 with *err set to the error it raises. */
static inline char *pdfnum_text(const pdc_core *pdc, char *w, double v, int prec, int *err)
{
    char *e = pdc_pdfnum::text(pdc, w, v, prec);
    // A null result has two causes, told apart here: a finite value beyond 2147483647 in
    // magnitude, or NaN and infinity.
    if (e == nullptr)
        *err = std::isfinite(v) ? PDC_E_FLOAT_NUM_TOO : PDC_E_BAD_FLOAT_NUM;
    return e;
}

// Writes no NUL; the caller continues at the returned position.
char *pdc_pdfnum2a(pdc_core *pdc, char *buf, double v, int prec)
{
    int err = 0;
    char *w = pdfnum_text(pdc, buf, v, prec, &err);
    if (w != nullptr)
        return w;
    if (err == PDC_E_FLOAT_NUM_TOO)
        pdc_error(pdc, err, pdc_errprintf(pdc, "%f", std::fabs(v)), nullptr, nullptr, nullptr);
    else
        pdc_error(pdc, err, nullptr, nullptr, nullptr, nullptr);
    throw pdc_exception{err};   /* not reached: pdc_error raises */
}

namespace {

/* PDF number: no exponent, no locale, at most prec decimals */
void put_pdfnum(sf_state &st, double v, int prec)
{
    /* at most a sign, 10 integer digits, the point and 9 decimals */
    char num[PDC_PDFNUM_MAXLEN];
    int err = 0;
    // With precision -1 and four floatdigits, 12.5 becomes 12 and the decimals 5000, whose
    // trailing zeros are dropped, giving 12.5. Failures go through raise rather than pdc_pdfnum2a,
    // so that the output buffer gets its NUL.
    char *w = pdfnum_text(st.pdc, num, v, prec, &err);
    if (w == nullptr) {
        if (err == PDC_E_FLOAT_NUM_TOO)
            raise(st, err, pdc_errprintf(st.pdc, "%f", std::fabs(v)), nullptr);
        raise(st, err, nullptr, nullptr);
    }
    put(st, num, static_cast<size_t>(w - num));
}

/* %f and %g outside PDF mode: the C library's rendering, locale-proofed */
void put_cnum(sf_state &st, double v, std::string directive)
{
    // Infinities print as nan too, and width and flags are ignored.
    if (!std::isfinite(v)) {
        put(st, "nan", 3);
        return;
    }
    if (st.pdc != nullptr && st.pdc->ptfrun) {
        // With ptfrun set, a bare %f prints up to 12 significant digits without trailing zeros:
        // 0.1 stays 0.1 instead of 0.100000.
        if (directive == "%f") {
            directive = "%.12g";
        } else if (directive.size() == 4 && directive[3] == 'f' && directive[2] >= '0' &&
                   directive[2] <= '9') {
            int n = directive[2] - '0';
            if (n == 0)
                v = std::round(v);
            else
                v = std::round(v * 10.0 * n) / (10.0 * n);
        }
    }

    char small[128];
    // snprintf returns the full length even when the text does not fit, so a long result, such as
    // 1e300 with %f, is sized exactly and rendered a second time. The extra byte is for the NUL
    // and is trimmed afterwards.
    int n = std::snprintf(small, sizeof small, directive.c_str(), v);
    std::string text;
    if (n < 0) {
        return;
    } else if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::snprintf(text.data(), text.size(), directive.c_str(), v);
        text.resize(static_cast<size_t>(n));
    }
    // Matches only the bare form, as from -0.3 with %.0f; a text such as -0.00 keeps its sign.
    if (text == "-0")
        text = "0";
    // The C library uses the locale's decimal separator. One replacement is enough, since the
    // grouping flag is not among the flags accepted.
    size_t comma = text.find(',');
    if (comma != std::string::npos)
        text[comma] = '.';
    put(st, text.data(), text.size());
}

// Reports the directive and its code: %ly gives ly and 0x79. Characters that do not print appear
// as a question mark, and the end of the format as 0x00.
[[noreturn]] void bad_format(sf_state &st, const char *prefix, int c)
{
    char p1[4], p2[8];
    size_t k = 0;
    if (prefix != nullptr)
        p1[k++] = *prefix;
    p1[k++] = (c > 32 && c < 127) ? static_cast<char>(c) : '?';
    p1[k] = 0;
    std::memcpy(p2, "0x", 2);
    *pdc_uoff_t2a(p2 + 2, static_cast<pdc_byte>(c), 2, '0', 16, pdc_false) = 0;
    raise(st, PDC_E_UNKNOWN_VSPRINTF_FORMAT, p1, p2);
}

int parse_int(const char *&f)
{
    int v = 0;
    while (*f >= '0' && *f <= '9') {
        // Once the limit is reached further digits are read but not added, so v cannot overflow
        // and f still ends after the number.
        if (v < MAX_WIDTH)
            v = v * 10 + (*f - '0');
        f++;
    }
    return v < MAX_WIDTH ? v : MAX_WIDTH;
}

} // namespace

int pdc_vxprintf(pdc_core *pdc, int pdfconf, int overflow_mode, char *buf, size_t size,
                 pdc_file *fp, const char *fmt, va_list args)
{
    sf_state st;
    st.pdc = pdc;
    st.pdfconf = pdfconf;
    st.mode = overflow_mode;
    // A file takes precedence over a buffer given with it.
    st.buf = fp != nullptr ? nullptr : buf;
    st.fp = fp;
    st.count = 0;
    st.wlen = 0;
    /* a buffer is always bounded: mode 0 behaves as mode 1, by the given size
     * or, without one, by the general buffer size */
    st.bounded = st.buf != nullptr;
    if (st.bounded && st.mode == 0) {
        st.mode = 1;
        if (size == 0)
            size = PDC_GEN_BUFSIZE;
    }
    st.hasroom = st.bounded && size > 0;
    st.end = st.hasroom ? buf + size - 1 : buf;   /* size 0: not even the NUL fits */

    const bool pdfnums = (pdfconf & PDC_PDF_NUMBERS) != 0;

    va_list ap;
    // Reading from a copy leaves the caller's list unconsumed; the copy must be ended on the
    // exception path as well.
    va_copy(ap, args);
    try {
        const char *f = fmt != nullptr ? fmt : "";
        while (*f) {
            if (*f != '%') {
                const char *lit = f;
                while (*f && *f != '%')
                    f++;
                put(st, lit, static_cast<size_t>(f - lit));
                continue;
            }
            // String arguments bypass the work buffer, so text still waiting there would otherwise
            // come out after them.
            flush_work(st);
            f++;

            /* the plain number of content streams */
            if (pdfnums && (*f == 'f' || *f == 'g')) {
                // Nothing stands between the percent sign and the letter, so flag and width
                // parsing is skipped; the result equals the general path with precision -1.
                f++;
                put_pdfnum(st, va_arg(ap, double), -1);
                continue;
            }

            // Flags are kept as text besides being decoded, because %f and %g outside PDF mode
            // hand them on to the C library. Space and # have an effect only there.
            std::string flags;
            char pad = ' ';
            bool left = false, plus = false;
            while (*f == '+' || *f == '-' || *f == ' ' || *f == '#' || *f == '0') {
                if (*f == '-')
                    left = true;
                else if (*f == '0')
                    pad = '0';
                else if (*f == '+')
                    plus = true;
                flags.push_back(*f++);
            }

            int width = 0;
            bool haswidth = false;
            if (*f == '*') {
                int w = va_arg(ap, int);
                // A negative star width means left alignment, as in C. INT_MIN has no positive
                // counterpart and is replaced before the cap.
                if (w < 0) {
                    left = true;
                    flags.push_back('-');
                    w = w == INT_MIN ? INT_MAX : -w;
                }
                width = w < MAX_WIDTH ? w : MAX_WIDTH;
                haswidth = true;
                f++;
            } else if (*f >= '0' && *f <= '9') {
                width = parse_int(f);
                haswidth = true;
            }
            // Zeros after the digits would change the value, 42 into 42000, so left alignment
            // drops the zero flag.
            if (left)
                pad = ' ';

            // -1 stands for no precision. A point without digits also leaves it so, unlike in C,
            // where it means 0.
            int prec = -1;
            if (*f == '.') {
                f++;
                if (*f == '*') {
                    int pr = va_arg(ap, int);
                    prec = pr < 0 ? -1 : (pr < MAX_WIDTH ? pr : MAX_WIDTH);
                    f++;
                } else if (*f >= '0' && *f <= '9') {
                    prec = parse_int(f);
                }
            }

            int lcount = 0;
            while (*f == 'l' && lcount < 2) {
                lcount++;
                f++;
            }
            char conv = *f;
            // The l prefix goes with integer conversions only, so %lf is refused; a third l ends
            // up here as well.
            if (lcount > 0 && conv != 'd' && conv != 'u' && conv != 'x' && conv != 'X')
                bad_format(st, "l", static_cast<pdc_byte>(conv));
            // Must come before f moves on, or the loop would read past the end of the format.
            if (conv == 0)
                bad_format(st, nullptr, 0);
            f++;

            switch (conv) {
            case '%':
                put_char(st, '%');
                break;

            case 'c':
                put_char(st, static_cast<char>(va_arg(ap, int)));
                break;

            case 'd': {
                // The type fetched must match the one passed, so callers have to give the right
                // number of l's.
                long long v = lcount == 2   ? va_arg(ap, long long)
                              : lcount == 1 ? va_arg(ap, long)
                                            : va_arg(ap, int);
                put_signed(st, v, width, pad, left, plus);
                break;
            }

            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = lcount == 2   ? va_arg(ap, unsigned long long)
                                       : lcount == 1 ? va_arg(ap, unsigned long)
                                                     : va_arg(ap, unsigned int);
                // Both x and X print capital digits, as u2digits has a single digit table.
                put_unsigned(st, v, conv == 'u' ? 10 : 16, width, pad, left);
                break;
            }

            case 'p': {
                void *ptr = va_arg(ap, void *);
                char tmp[64];
                int n = std::snprintf(tmp, sizeof tmp, "%p", ptr);
                if (n < 0)
                    n = 0;
                if (static_cast<size_t>(n) >= sizeof tmp)
                    n = sizeof tmp - 1;
                // C libraries differ on whether %p writes the prefix, so it is added when absent.
                if (!(n >= 2 && tmp[0] == '0' && tmp[1] == 'x'))
                    put(st, "0x", 2);
                put(st, tmp, static_cast<size_t>(n));
                break;
            }

            case 'f':
            case 'g': {
                double v = va_arg(ap, double);
                if (pdfnums) {
                    // Flags and width are parsed but have no effect on PDF numbers.
                    put_pdfnum(st, v, prec);
                } else {
                    // Rebuilds the directive with star values filled in: %*.2f with width -8
                    // becomes %-8.2f.
                    std::string d(1, '%');
                    d += flags;
                    if (haswidth)
                        d += std::to_string(width);
                    if (prec >= 0) {
                        d += '.';
                        d += std::to_string(prec);
                    }
                    d.push_back(conv);
                    put_cnum(st, v, d);
                }
                break;
            }

            // Here %a takes a string, not a hexadecimal floating-point value as in C.
            case 's':
            case 'a':
                write_string(st, va_arg(ap, const char *), prec, width, pad, left);
                break;

            case 'T': {
                const char *s = va_arg(ap, const char *);
                // The length is fetched even for a null string, so that later arguments are still
                // read from their places.
                int len = va_arg(ap, int);
                const char *shown = nullptr;
                if (s != nullptr)
                    shown = pdc_print_loggstring(pdc, s, len);
                write_string(st, shown, prec, width, pad, left);
                break;
            }

            default:
                bad_format(st, nullptr, static_cast<pdc_byte>(conv));
            }
        }
        // Stays inside the try block, because this last piece can also overflow and raise.
        flush_work(st);
    } catch (const sf_abort &) {
        /* an error was already being raised: stop quietly */
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    // Also reached after a quiet abort, so the text written so far is a valid string.
    terminate(st);

    return st.count > INT_MAX ? INT_MAX : static_cast<int>(st.count);
}

/* ======================== entry points ======================== */

int pdc_sprintf_n(pdc_core *pdc, int pdfconf, char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n;
    // The wrapper ends its own argument list before an exception passes on.
    try {
        n = pdc_vxprintf(pdc, pdfconf, 1, buf, size, nullptr, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return n;
}

int pdc_vsprintf_n(pdc_core *pdc, int pdfconf, char *buf, size_t size, const char *fmt,
                   va_list args)
{
    // Even a larger array is filled only to PDC_GEN_BUFSIZE, which leaves 4095 characters and the
    // NUL.
    if (size > PDC_GEN_BUFSIZE)
        size = PDC_GEN_BUFSIZE;
    return pdc_vxprintf(pdc, pdfconf, 1, buf, size, nullptr, fmt, args);
}

int pdc_snprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n;
    try {
        // Mode 1: unlike the C function of similar name, output that does not fit raises an error
        // instead of being cut.
        n = pdc_vxprintf(pdc, 0, 1, buf, size, nullptr, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return n;
}

int pdc_vsnprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, va_list args)
{
    // Mode 2 cuts silently and returns the uncut length, so a result of size or more tells the
    // caller that text was lost.
    return pdc_vxprintf(pdc, 0, 2, buf, size, nullptr, fmt, args);
}

int pdc_fprintf(pdc_core *pdc, pdc_file *fp, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n;
    try {
        // Without a buffer, mode and size play no part.
        n = pdc_vxprintf(pdc, 0, 0, nullptr, 0, fp, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return n;
}

int pdc_vfprintf(pdc_core *pdc, pdc_file *fp, const char *fmt, va_list args)
{
    return pdc_vxprintf(pdc, 0, 0, nullptr, 0, fp, fmt, args);
}

void pdc_ascii_error(pdc_core *pdc, int errnum, int mask, const char *parm1,
                     const char *parm2, const char *parm3, const char *parm4)
{
    const char *p[4] = {parm1, parm2, parm3, parm4};
    // Bit i of mask selects the parameter at index i, so mask 5 converts the first and third. Null
    // parameters stay null.
    for (int i = 0; i < 4; i++)
        if ((mask & (1 << i)) && p[i] != nullptr)
            p[i] = pdc_errprintf(pdc, "%a", p[i]);
    pdc_error(pdc, errnum, p[0], p[1], p[2], p[3]);
}
