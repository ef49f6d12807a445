/* Byte strings, UTF-16 strings and the byte-string ring. */
#include "pc_string.h"

#include <cstring>

#include "pc_logging.h"
#include "pc_printf.h"
#include "pc_runtime.h"


// Implements growable byte strings, their UTF-16 counterparts and a ring that hands out reusable
// byte strings. Contents start in a small inline array and move to a heap buffer once they outgrow
// it; a null buf marks the inline state, and data is reached through helpers that check it.
// Appending goes through one routine per type, which makes room first and copes with source data
// lying inside the target string. Records come from the core's pools or the heap, and each
// remembers its origin for its release. The pools are set up by pdc_init_strings and dropped by
// pdc_cleanup_strings.
static const char empty_bstr[1] = "";
static const pdc_ushort empty_ustr[1] = {0};

/* ======================== pools ======================== */

void pdc_init_strings(pdc_core *pdc)
{
    // Each pool is created for a single record size, so the two string types need one each.
    pdc->bs_pool = pdc_mp_new(pdc, sizeof(pdc_bs));
    pdc->us_pool = pdc_mp_new(pdc, sizeof(pdc_us));
}

void pdc_cleanup_strings(pdc_core *pdc)
{
    pdc_mp_delete(static_cast<pdc_mempool *>(pdc->bs_pool));
    pdc_mp_delete(static_cast<pdc_mempool *>(pdc->us_pool));
    // With a null pool, str_record takes later records from the heap.
    pdc->bs_pool = nullptr;
    pdc->us_pool = nullptr;
}

/* ======================== capacity growth ======================== */

size_t pdc_bs_newcap(size_t cap, int step, size_t needed)
{
    // A positive step grows the capacity by whole steps: cap 16, step 100 and needed 250 give 3
    // steps, hence 316.
    if (step > 0) {
        size_t s = static_cast<size_t>(step);
        if (needed > cap)
            cap += (needed - cap + s - 1) / s * s;
        return cap;
    }
    // Beyond 32768 the size is rounded up to a multiple of 16384 instead of being doubled, which
    // limits the unused space: 40000 becomes 49152.
    if (needed > 2 * PDC_STR_BIGSTEP)
        return (needed + PDC_STR_BIGSTEP - 1) / PDC_STR_BIGSTEP * PDC_STR_BIGSTEP;
    // Doubling zero would never reach needed, so the loop must start from a nonzero capacity.
    if (cap == 0)
        cap = PDC_STR_INLINE;
    while (cap < needed)
        cap *= 2;
    return cap;
}

/* record from the pool, or from the heap when pools are off */
static void *str_record(pdc_core *pdc, void *pool, size_t size, pdc_byte *heaprec,
                        const char *fn)
{
    // The origin is reported through heaprec, so that release does not depend on disablepool still
    // having the same value.
    if (pdc->disablepool || pool == nullptr) {
        *heaprec = 1;
        return pdc_malloc(pdc, size, fn);
    }
    *heaprec = 0;
    return pdc_mp_alloc(static_cast<pdc_mempool *>(pool));
}

static void str_release(pdc_core *pdc, void *pool, void *rec, pdc_byte heaprec)
{
    if (heaprec || pool == nullptr)
        pdc_free(pdc, rec);
    else
        pdc_mp_free(static_cast<pdc_mempool *>(pool), rec);
}

// Evaluated when a string is created and kept in its logg flag, which spares a trace lookup on
// each change.
static bool string_logg_on(pdc_core *pdc)
{
    return pdc->logg != nullptr && pdc_logg_is_enabled(pdc, 1, trc_string);
}

/* ======================== byte strings ======================== */

static inline pdc_byte *bs_data(pdc_bs *s)
{
    return s->buf != nullptr ? s->buf : s->buf0;
}

static inline const pdc_byte *bs_data(const pdc_bs *s)
{
    return s->buf != nullptr ? s->buf : s->buf0;
}

// Prepares a record the caller provides, without freeing anything: on a string that already has a
// heap buffer, that buffer would be lost. Logging is off and heaprec is 0, so pdc_bs_new sets both
// afterwards.
void pdc_bs_boot(pdc_core *pdc, pdc_bs *s)
{
    s->pdc = pdc;
    s->logg = 0;
    s->heaprec = 0;
    s->buf = nullptr;
    s->len = 0;
    s->cap = PDC_STR_INLINE;
    s->step = 0;
}

// Counterpart of pdc_bs_boot: frees the heap buffer but not the record, which is left as an empty,
// usable string.
void pdc_bs_shutdown(pdc_bs *s)
{
    if (s->buf != nullptr)
        pdc_free(s->pdc, s->buf);
    pdc_bs_boot(s->pdc, s);
}

pdc_bs *pdc_bs_new(pdc_core *pdc)
{
    pdc_byte heaprec;
    pdc_bs *s = static_cast<pdc_bs *>(
        str_record(pdc, pdc->bs_pool, sizeof(pdc_bs), &heaprec, "pdc_bs_new"));
    pdc_bs_boot(pdc, s);
    s->heaprec = heaprec;
    s->logg = string_logg_on(pdc) ? 1 : 0;
    return s;
}

// Copies the contents alone; growth step and log flag are those of a new string.
pdc_bs *pdc_bs_dup(const pdc_bs *src)
{
    pdc_bs *s = pdc_bs_new(src->pdc);
    pdc_bs_write(s, bs_data(src), src->len);
    return s;
}

void pdc_bs_delete(pdc_bs *s)
{
    if (s == nullptr)
        return;
    // Fetched first because the record cannot be read after its release.
    pdc_core *pdc = s->pdc;
    if (s->buf != nullptr)
        pdc_free(pdc, s->buf);
    str_release(pdc, pdc->bs_pool, s, s->heaprec);
}

size_t pdc_bs_length(const pdc_bs *s)
{
    return s->len;
}

// The terminator is written on demand, not kept up to date by appends. There is room for it
// because bs_reserve counts one extra byte. The pointer holds until the string is changed or
// deleted, and contents with embedded zero bytes need pdc_bs_length as well.
const char *pdc_bs_get_cptr(pdc_bs *s)
{
    if (s->len == 0)
        return empty_bstr;
    pdc_byte *d = bs_data(s);
    d[s->len] = 0;
    return reinterpret_cast<const char *>(d);
}

int pdc_bs_get(const pdc_bs *s, int idx)
{
    if (idx < 0 || static_cast<size_t>(idx) >= s->len)
        pdc_error<PDC_E_ILLEGAL_ARRAY_INDEX>(s->pdc, pdc_errprintf(s->pdc, "%d", idx),
                                             "pdc_bs_get");
    return bs_data(s)[idx];
}

/* make room for n more bytes plus the terminating NUL */
static void bs_reserve(pdc_bs *s, size_t n)
{
    // The extra byte means that 15 bytes fit inline; the 16th makes need 17 and moves the string
    // to a 32-byte heap buffer.
    size_t need = s->len + 1 + n;
    if (need <= s->cap)
        return;
    size_t cap = pdc_bs_newcap(s->cap, s->step, need);
    if (s->buf == nullptr) {
        pdc_byte *buf = static_cast<pdc_byte *>(pdc_malloc(s->pdc, cap, "pdc_bs_write"));
        std::memcpy(buf, s->buf0, s->len);
        s->buf = buf;
    } else {
        s->buf = static_cast<pdc_byte *>(pdc_realloc(s->pdc, s->buf, cap, "pdc_bs_write"));
    }
    s->cap = cap;
}

static void bs_append(pdc_bs *s, const void *data, size_t n)
{
    if (data == nullptr || n == 0)
        return;

    /* the data may be part of this very string */
    const pdc_byte *src = static_cast<const pdc_byte *>(data);
    const pdc_byte *old = bs_data(s);
    // Growing may move or free the old buffer and leave src dangling, so the position is kept as
    // an offset and turned back into a pointer after bs_reserve.
    bool inside = src >= old && src < old + s->cap;
    size_t off = inside ? static_cast<size_t>(src - old) : 0;

    bs_reserve(s, n);
    if (inside)
        src = bs_data(s) + off;
    std::memmove(bs_data(s) + s->len, src, n);
    s->len += n;
}

static inline void bs_logg_change(pdc_bs *s)
{
    if (s->logg)
        pdc_bs_logg(s, "byte string");
}

// Null data or a zero length changes nothing and logs nothing.
void pdc_bs_write(pdc_bs *dst, const void *data, size_t n)
{
    if (data == nullptr || n == 0)
        return;
    bs_append(dst, data, n);
    bs_logg_change(dst);
}

void pdc_bs_putc(pdc_bs *s, int c)
{
    pdc_byte b = static_cast<pdc_byte>(c);
    bs_append(s, &b, 1);
    bs_logg_change(s);
}

void pdc_bs_puts(pdc_bs *dst, const char *src)
{
    if (src == nullptr)
        return;
    pdc_bs_write(dst, src, std::strlen(src));
}

void pdc_bs_concat(pdc_bs *dst, const pdc_bs *src)
{
    pdc_bs_write(dst, bs_data(src), src->len);
}

void pdc_bs_copy(pdc_bs *dst, const pdc_bs *src)
{
    // Without this check, setting the length to 0 would wipe the source as well.
    if (dst == src)
        return;
    dst->len = 0;
    bs_append(dst, bs_data(src), src->len);
    bs_logg_change(dst);
}

void pdc_bs_substr(pdc_bs *dst, const pdc_bs *src, size_t pos, size_t n)
{
    // Comparing n with the remaining length avoids the overflow that pos + n could have. A pos
    // equal to the length is accepted with n 0 and gives an empty string.
    if (pos > src->len || n > src->len - pos)
        pdc_error<PDC_E_INT_ARGS>(dst->pdc, "pdc_bs_substr");
    if (dst == src) {
        // Source and target overlap here, hence memmove; the result is never longer, so no room is
        // needed. "abcdef" with pos 2 and n 3 becomes "cde".
        std::memmove(bs_data(dst), bs_data(dst) + pos, n);
        dst->len = n;
    } else {
        dst->len = 0;
        bs_append(dst, bs_data(src) + pos, n);
    }
    bs_logg_change(dst);
}

// Can only cut: a larger n leaves the string as it is. Capacity is kept and nothing is logged.
void pdc_bs_shorten(pdc_bs *s, size_t n)
{
    if (s->len > n)
        s->len = n;
}

void pdc_bs_tolower(pdc_bs *s)
{
    pdc_byte *d = bs_data(s);
    // Changes A to Z alone, independent of the locale; bytes of accented or multi-byte characters
    // stay as they are.
    for (size_t i = 0; i < s->len; i++)
        if (d[i] >= 'A' && d[i] <= 'Z')
            d[i] = static_cast<pdc_byte>(d[i] - 'A' + 'a');
}

void pdc_bs_rewrite(pdc_bs *s)
{
    // A string with default growth keeps its heap buffer for reuse; one with its own step gives
    // the buffer back and returns to default growth.
    if (s->step != 0) {
        if (s->buf != nullptr)
            pdc_free(s->pdc, s->buf);
        s->buf = nullptr;
        s->cap = PDC_STR_INLINE;
        s->step = 0;
    }
    s->len = 0;
}

// Empties the string and prepares room for n bytes, so that filling it needs few reallocations; n
// is not the new length.
void pdc_bs_rewrite2(pdc_bs *s, size_t n, int hint)
{
    // Hints below 16384 are not used as a step; the default growth applies.
    s->step = hint >= PDC_STR_BIGSTEP ? hint : 0;

    if (n > PDC_STR_INLINE - 1) {
        // With a small hint, 20 bytes get a 16384-byte buffer. With hint 20000 and n 40000 the
        // buffer is exactly 40001 bytes, and later growth comes in steps of 20000.
        size_t size = n + 1;
        if (hint < PDC_STR_BIGSTEP)
            size = pdc_bs_newcap(PDC_STR_BIGSTEP, 0, size);
        if (s->buf == nullptr) {
            s->buf = static_cast<pdc_byte *>(pdc_malloc(s->pdc, size, "pdc_bs_rewrite2"));
            s->cap = size;
        } else if (s->cap < size) {
            s->buf = static_cast<pdc_byte *>(
                pdc_realloc(s->pdc, s->buf, size, "pdc_bs_rewrite2"));
            s->cap = size;
        }
    } else {
        if (s->buf != nullptr)
            pdc_free(s->pdc, s->buf);
        s->buf = nullptr;
        s->cap = PDC_STR_INLINE;
    }
    s->len = 0;
}

void pdc_bs_logg(pdc_bs *s, const char *label)
{
    pdc_core *pdc = s->pdc;
    // The hex dump covers the full length, while the plain form prints a C string and so stops at
    // the first zero byte.
    if (pdc_logg_is_enabled(pdc, 3, trc_string))
        pdc_logg_hexdump(pdc, label, "\t\t", reinterpret_cast<const char *>(bs_data(s)),
                         static_cast<int>(s->len));
    else
        pdc_logg(pdc, "\t%s: \"%s\"\n", label, pdc_bs_get_cptr(s));
}

/* ======================== UTF-16 strings ======================== */

static inline pdc_ushort *us_data(pdc_us *s)
{
    return s->buf != nullptr ? s->buf : s->buf0;
}

static inline const pdc_ushort *us_data(const pdc_us *s)
{
    return s->buf != nullptr ? s->buf : s->buf0;
}

void pdc_us_boot(pdc_core *pdc, pdc_us *s)
{
    s->pdc = pdc;
    s->logg = 0;
    s->heaprec = 0;
    s->buf = nullptr;
    s->len = 0;
    s->cap = PDC_STR_INLINE;
    s->step = 0;
}

void pdc_us_shutdown(pdc_us *s)
{
    if (s->buf != nullptr)
        pdc_free(s->pdc, s->buf);
    pdc_us_boot(s->pdc, s);
}

static void us_append(pdc_us *s, const pdc_ushort *src, size_t n)
{
    if (src == nullptr || n == 0)
        return;

    const pdc_ushort *old = us_data(s);
    bool inside = src >= old && src < old + s->cap;
    size_t off = inside ? static_cast<size_t>(src - old) : 0;

    // No terminator is counted, so all 16 inline units can be used. Capacities are in units here
    // and are multiplied by the unit size when memory is requested.
    size_t need = s->len + n;
    if (need > s->cap) {
        size_t cap = pdc_bs_newcap(s->cap, s->step, need);
        if (s->buf == nullptr) {
            pdc_ushort *buf = static_cast<pdc_ushort *>(
                pdc_malloc(s->pdc, cap * sizeof(pdc_ushort), "pdc_us_write"));
            std::memcpy(buf, s->buf0, s->len * sizeof(pdc_ushort));
            s->buf = buf;
        } else {
            s->buf = static_cast<pdc_ushort *>(
                pdc_realloc(s->pdc, s->buf, cap * sizeof(pdc_ushort), "pdc_us_write"));
        }
        s->cap = cap;
    }
    if (inside)
        src = us_data(s) + off;
    std::memmove(us_data(s) + s->len, src, n * sizeof(pdc_ushort));
    s->len += n;
}

static inline void us_logg_change(pdc_us *s)
{
    if (s->logg)
        pdc_us_logg(s, "Unic string");
}

pdc_us *pdc_us_new(pdc_core *pdc, const pdc_ushort *src, size_t n)
{
    pdc_byte heaprec;
    pdc_us *s = static_cast<pdc_us *>(
        str_record(pdc, pdc->us_pool, sizeof(pdc_us), &heaprec, "pdc_us_new"));
    pdc_us_boot(pdc, s);
    s->heaprec = heaprec;
    s->logg = string_logg_on(pdc) ? 1 : 0;
    if (src != nullptr && n > 0) {
        // Growing the buffer can fail with an exception; the caller has no pointer to the new
        // record yet, so it is deleted here before the exception goes on.
        try {
            us_append(s, src, n);
        } catch (...) {
            pdc_us_delete(s);
            throw;
        }
        us_logg_change(s);
    }
    return s;
}

pdc_us *pdc_us_dup(const pdc_us *src)
{
    return pdc_us_new(src->pdc, us_data(src), src->len);
}

void pdc_us_delete(pdc_us *s)
{
    if (s == nullptr)
        return;
    pdc_core *pdc = s->pdc;
    if (s->buf != nullptr)
        pdc_free(pdc, s->buf);
    str_release(pdc, pdc->us_pool, s, s->heaprec);
}

size_t pdc_us_length(const pdc_us *s)
{
    return s->len;
}

// With no terminator behind the units, the caller needs pdc_us_length to know where they end.
const pdc_ushort *pdc_us_get_cptr(const pdc_us *s)
{
    if (s->len == 0)
        return empty_ustr;
    return us_data(s);
}

// Replaces an existing unit; an index equal to the length is an error, so this cannot extend the
// string.
void pdc_us_set(pdc_us *s, int idx, pdc_ushort uv)
{
    if (idx < 0 || static_cast<size_t>(idx) >= s->len)
        pdc_error<PDC_E_ILLEGAL_ARRAY_INDEX>(s->pdc, pdc_errprintf(s->pdc, "%d", idx),
                                             "pdc_us_set");
    us_data(s)[idx] = uv;
    us_logg_change(s);
}

void pdc_us_write(pdc_us *dst, const pdc_ushort *src, size_t n)
{
    if (src == nullptr || n == 0)
        return;
    us_append(dst, src, n);
    us_logg_change(dst);
}

void pdc_us_putc(pdc_us *s, pdc_ushort uv)
{
    us_append(s, &uv, 1);
    us_logg_change(s);
}

void pdc_us_copy(pdc_us *dst, const pdc_us *src)
{
    if (dst == src)
        return;
    dst->len = 0;
    us_append(dst, us_data(src), src->len);
    us_logg_change(dst);
}

void pdc_us_shorten(pdc_us *s, size_t n)
{
    if (s->len > n)
        s->len = n;
}

// Follows the same rule as pdc_bs_rewrite: the heap buffer survives only with default growth.
void pdc_us_rewrite(pdc_us *s)
{
    if (s->step != 0) {
        if (s->buf != nullptr)
            pdc_free(s->pdc, s->buf);
        s->buf = nullptr;
        s->cap = PDC_STR_INLINE;
        s->step = 0;
    }
    s->len = 0;
}

void pdc_us_logg(pdc_us *s, const char *label)
{
    pdc_core *pdc = s->pdc;
    const char *data = reinterpret_cast<const char *>(us_data(s));
    // Both log calls get the length in bytes, not units.
    int blen = static_cast<int>(s->len * sizeof(pdc_ushort));
    if (pdc_logg_is_enabled(pdc, 3, trc_string))
        pdc_logg_hexdump(pdc, label, "\t\t", data, blen);
    else if (blen > 0)
        pdc_logg(pdc, "\t%s: \"%T\"\n", label, data, blen);
    else
        pdc_logg(pdc, "\t%s: \"\"\n", label);
}

/* ======================== ring of byte strings ======================== */

pdc_bsrb *pdc_bsrb_new(pdc_core *pdc, int n)
{
    pdc_bsrb *rb = static_cast<pdc_bsrb *>(pdc_malloc(pdc, sizeof(pdc_bsrb), "pdc_bsrb_new"));
    rb->pdc = pdc;
    // At least one string is needed, since pdc_bsrb_next takes the index modulo n.
    rb->n = n > 0 ? n : 1;
    rb->next = 0;
    rb->strings = nullptr;
    return rb;
}

// Hands out the strings in turn. With n 3 the fourth call returns the first string again, emptied,
// so a result is good for the next n - 1 calls. The strings are elements of one array owned by the
// ring and must not be passed to pdc_bs_delete.
pdc_bs *pdc_bsrb_next(pdc_bsrb *rb)
{
    if (rb->strings == nullptr) {
        rb->strings = static_cast<pdc_bs *>(
            pdc_malloc(rb->pdc, sizeof(pdc_bs) * static_cast<size_t>(rb->n), "pdc_bsrb_next"));
        for (int i = 0; i < rb->n; i++)
            pdc_bs_boot(rb->pdc, &rb->strings[i]);
    }
    pdc_bs *s = &rb->strings[rb->next];
    rb->next = (rb->next + 1) % rb->n;
    pdc_bs_rewrite(s);
    return s;
}

void pdc_bsrb_delete(pdc_bsrb *rb)
{
    if (rb == nullptr)
        return;
    // The array is null if no string was ever requested. Otherwise the heap buffers must go before
    // the array, which holds the pointers to them.
    if (rb->strings != nullptr) {
        for (int i = 0; i < rb->n; i++)
            pdc_bs_shutdown(&rb->strings[i]);
        pdc_free(rb->pdc, rb->strings);
    }
    pdc_free(rb->pdc, rb);
}
