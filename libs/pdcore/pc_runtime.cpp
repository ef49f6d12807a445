/* Runtime utilities: bit arrays, byte order, pools, random numbers, checked
 * multiplication, quicksort, local time, language codes, environment. */
#include "pc_runtime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "pc_logging.h"
#include "pc_util.h"

/* ======================== bit arrays ======================== */

pdc_byte *pdc_bitarr_new(pdc_core *pdc, int nbits)
{
    // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2. Zero or a negative count still asks
    // for one byte, so the request is never for size 0.
    size_t n = nbits > 0 ? (static_cast<size_t>(nbits) + 7) / 8 : 1;
    return static_cast<pdc_byte *>(pdc_calloc(pdc, n, "pdc_bitarr_new"));
}

// Bits are numbered from the low end of each byte: bit 10 is byte 1, mask 1 << 2 = 0x04. No length
// is passed in, so the caller must keep bit non-negative and inside the array; pdc_delbit and
// pdc_getbit share both the numbering and that rule.
void pdc_setbit(pdc_byte *bitarr, int bit)
{
    bitarr[bit / 8] |= static_cast<pdc_byte>(1u << (bit % 8));
}

// Numbers the bits from the high end of each byte instead: bit 10 is byte 1, mask 0x80 >> 2 =
// 0x20. pdc_getbit would find that same bit under number 13, so the two numberings must not be
// mixed on one array.
void pdc_setbit_l2r(pdc_byte *bitarr, int bit)
{
    bitarr[bit / 8] |= static_cast<pdc_byte>(0x80u >> (bit % 8));
}

void pdc_delbit(pdc_byte *bitarr, int bit)
{
    // The complement is taken on an unsigned int and cut back to a byte, so for bit 10 the mask is
    // 0xFB and the seven other bits stay as they are.
    bitarr[bit / 8] &= static_cast<pdc_byte>(~(1u << (bit % 8)));
}

pdc_bool pdc_getbit(const pdc_byte *bitarr, int bit)
{
    return (bitarr[bit / 8] >> (bit % 8)) & 1;
}

// Keeps in bitarr1 only the bits that are set in both arrays. Whole bytes are combined, so with
// nbits = 9 the seven spare bits of the second byte are changed too, and both arrays must hold the
// rounded-up byte count.
void pdc_and_bitarrs(pdc_byte *bitarr1, const pdc_byte *bitarr2, int nbits)
{
    int n = (nbits + 7) / 8;
    for (int i = 0; i < n; i++)
        bitarr1[i] &= bitarr2[i];
}

void pdc_purge_bitarr(pdc_byte *bitarr, int nbits)
{
    int n = (nbits + 7) / 8;
    // A count of zero or below must not reach memset: -20 bits give n = -1, which would turn into
    // a huge size_t. As in pdc_and_bitarrs, the spare bits of the last byte are cleared along with
    // the rest.
    if (n > 0)
        std::memset(bitarr, 0, static_cast<size_t>(n));
}

/* ======================== byte order ======================== */

pdc_ushort pdc_get_le_ushort(const pdc_byte *d)
{
    // The low byte comes first: the bytes 34 12 give 0x1234. Building the value from single bytes
    // makes the result independent of the host's byte order and puts no alignment demand on d; the
    // other readers below work in the same way.
    return static_cast<pdc_ushort>(d[0] | (d[1] << 8));
}

pdc_short pdc_get_le_short(const pdc_byte *d)
{
    // Reinterprets the unsigned value as two's complement, so FF FF gives -1.
    return static_cast<pdc_short>(pdc_get_le_ushort(d));
}

pdc_uint32 pdc_get_le_ulong3(const pdc_byte *d)
{
    // Reads exactly three bytes, and the top byte of the result is zero; there is no sign
    // extension.
    return static_cast<pdc_uint32>(d[0]) | (static_cast<pdc_uint32>(d[1]) << 8) |
           (static_cast<pdc_uint32>(d[2]) << 16);
}

pdc_uint32 pdc_get_le_ulong(const pdc_byte *d)
{
    // The fourth byte is widened before the shift. Left as a promoted int, a byte of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return pdc_get_le_ulong3(d) | (static_cast<pdc_uint32>(d[3]) << 24);
}

pdc_sint32 pdc_get_le_long(const pdc_byte *d)
{
    return static_cast<pdc_sint32>(pdc_get_le_ulong(d));
}

pdc_ushort pdc_get_be_ushort(const pdc_byte *d)
{
    return static_cast<pdc_ushort>((d[0] << 8) | d[1]);
}

pdc_short pdc_get_be_short(const pdc_byte *d)
{
    return static_cast<pdc_short>(pdc_get_be_ushort(d));
}

pdc_uint32 pdc_get_be_ulong3(const pdc_byte *d)
{
    return (static_cast<pdc_uint32>(d[0]) << 16) | (static_cast<pdc_uint32>(d[1]) << 8) |
           static_cast<pdc_uint32>(d[2]);
}

pdc_uint32 pdc_get_be_ulong(const pdc_byte *d)
{
    // The high byte comes first: 00 00 01 02 gives 0x0102 = 258. Each byte is widened to 32 bits
    // before its shift, for the same reason as in pdc_get_le_ulong.
    return (static_cast<pdc_uint32>(d[0]) << 24) | (static_cast<pdc_uint32>(d[1]) << 16) |
           (static_cast<pdc_uint32>(d[2]) << 8) | static_cast<pdc_uint32>(d[3]);
}

pdc_sint32 pdc_get_be_long(const pdc_byte *d)
{
    return static_cast<pdc_sint32>(pdc_get_be_ulong(d));
}

void pdc_swap_bytes2(char *instring, int inlen, char *outstring)
{
    if (instring == nullptr)
        return;
    // A null output means in place. This works because each pair is read in full before its second
    // byte is overwritten.
    if (outstring == nullptr)
        outstring = instring;
    // The bound i + 1 < inlen leaves out an odd last byte: with inlen = 5, bytes 0 to 3 are
    // swapped and byte 4 is not written to the output at all.
    for (int i = 0; i + 1 < inlen; i += 2) {
        char c = instring[i];
        outstring[i] = instring[i + 1];
        outstring[i + 1] = c;
    }
}

void pdc_swap_bytes4(char *instring, int inlen, char *outstring)
{
    if (instring == nullptr || inlen < 4)
        return;
    if (outstring == nullptr)
        outstring = instring;
    for (int i = 0; i + 3 < inlen; i += 4) {
        // The first two bytes are saved because, in place, they are overwritten before their turn
        // to be copied: 01 02 03 04 becomes 04 03 02 01. A tail shorter than four bytes is left
        // out, as in pdc_swap_bytes2.
        char c0 = instring[i], c1 = instring[i + 1];
        outstring[i] = instring[i + 3];
        outstring[i + 1] = instring[i + 2];
        outstring[i + 2] = c1;
        outstring[i + 3] = c0;
    }
}

/* ======================== memory pools ======================== */

struct pdc_mempool {
    // Kept so that freeing the pool needs no other argument than the pool itself.
    pdc_core *pdc;
    char **pool_tab;         /* chunk table */
    char *free_list;         /* a free item's first word links to the next */
    int pool_incr;           /* items per chunk */
    // Slots allocated in pool_tab; ptab_size of them hold a chunk, and ptab_size never exceeds
    // ptab_cap.
    int ptab_cap;
    int ptab_size;
    // Slots added each time the chunk table is full.
    int ptab_incr;
    size_t item_size;
};

// Sets up an empty pool for items of one size. No chunk is allocated here; the first pdc_mp_alloc
// finds the free list empty and does it.
pdc_mempool *pdc_mp_new(pdc_core *pdc, size_t item_size)
{
    static const char fn[] = "pdc_mp_new";
    pdc_mempool *mp = static_cast<pdc_mempool *>(pdc_malloc(pdc, sizeof(pdc_mempool), fn));

    /* every item must hold the free-list link, suitably aligned */
    const size_t align = sizeof(void *);
    if (item_size < sizeof(void *))
        item_size = sizeof(void *);
    // Rounds up to a multiple of the pointer size, so that every item in a chunk starts on a
    // pointer boundary. With 8-byte pointers a size of 13 becomes (13 + 7) / 8 * 8 = 16.
    item_size = (item_size + align - 1) / align * align;

    mp->pdc = pdc;
    mp->pool_tab = nullptr;
    mp->free_list = nullptr;
    mp->pool_incr = 1000;
    mp->ptab_cap = 0;
    mp->ptab_size = 0;
    mp->ptab_incr = 100;
    mp->item_size = item_size;
    return mp;
}

// Releases the chunks, then the table that lists them, then the pool, since each is reached
// through the next. Items still in use lie inside the chunks, so every pointer handed out by
// pdc_mp_alloc is dead afterwards.
void pdc_mp_delete(pdc_mempool *mp)
{
    if (mp == nullptr)
        return;
    pdc_core *pdc = mp->pdc;
    for (int i = 0; i < mp->ptab_size; i++)
        pdc_free(pdc, mp->pool_tab[i]);
    pdc_free(pdc, mp->pool_tab);
    pdc_free(pdc, mp);
}

static inline char *mp_next(char *item)
{
    char *next;
    // Copying the link with memcpy avoids reading item storage through a char ** when the item
    // last held some other type.
    std::memcpy(&next, item, sizeof next);
    return next;
}

static inline void mp_link(char *item, char *next)
{
    std::memcpy(item, &next, sizeof next);
}

// Pops the head of the free list and adds a chunk of pool_incr items when the list is empty. The
// item's contents are not cleared: its first word still holds the old link, so the caller must
// initialize it.
void *pdc_mp_alloc(pdc_mempool *mp)
{
    static const char fn[] = "pdc_mp_alloc";
    pdc_core *pdc = mp->pdc;

    if (mp->free_list == nullptr) {
        // The table is grown before the chunk is allocated, so a slot is ready to record the new
        // chunk. The first call goes from 0 to 100 slots, enough for 100 chunks of 1000 items.
        if (mp->ptab_size == mp->ptab_cap) {
            int newcap = mp->ptab_cap + mp->ptab_incr;
            mp->pool_tab = static_cast<char **>(
                pdc_realloc(pdc, mp->pool_tab, sizeof(char *) * static_cast<size_t>(newcap), fn));
            mp->ptab_cap = newcap;
        }

        char *chunk = static_cast<char *>(
            pdc_malloc(pdc, mp->item_size * static_cast<size_t>(mp->pool_incr), fn));
        // The chunk is entered in the table at once, because pdc_mp_delete finds the chunks only
        // there; the free list alone would not lead to it.
        mp->pool_tab[mp->ptab_size++] = chunk;

        /* link so that the item at the highest address comes first */
        char *head = nullptr;
        // Each item is linked to the one before it and the first gets a null link, which ends the
        // list. In a new chunk of 1000 items, item 999 is therefore handed out first and item 0
        // last.
        for (int i = 0; i < mp->pool_incr; i++) {
            char *item = chunk + mp->item_size * static_cast<size_t>(i);
            mp_link(item, head);
            head = item;
        }
        mp->free_list = head;
    }

    char *item = mp->free_list;
    mp->free_list = mp_next(item);
    return item;
}

// Pushes the item on the free list, so the next pdc_mp_alloc returns it first. The first word is
// overwritten with the link at once. The item must come from this same pool and be freed only
// once, since a second push would make the list loop back on itself. Memory goes back to the core
// only in pdc_mp_delete.
void pdc_mp_free(pdc_mempool *mp, void *item)
{
    if (item == nullptr)
        return;
    char *p = static_cast<char *>(item);
    mp_link(p, mp->free_list);
    mp->free_list = p;
}

/* ======================== random numbers ======================== */

static inline pdc_uint rand_step(pdc_uint *state)
{
    *state = *state * 1103515245u + 12345u;
    // Uses bits 16 to 30 of the state, because the low bits of a generator modulo a power of two
    // repeat after short periods. A state of 1 steps to 1103527590 and gives 16838.
    return (*state >> 16) & 0x7FFFu;
}

void pdc_srand(pdc_core *pdc, pdc_uint seed)
{
    pdc->last_rand = seed;
}

// Joins three 15-bit draws into 32 bits; of the first draw only the two lowest bits survive the
// shift by 30. Seed 1 draws 16838, 5758 and 10113, giving 2147483648 + 188678144 + 10113 =
// 2336171905, which as an int is -1958795391. Callers must expect negative results.
int pdc_rand(pdc_core *pdc)
{
    pdc_uint state = pdc->last_rand;
    pdc_uint r1 = rand_step(&state);
    pdc_uint r2 = rand_step(&state);
    pdc_uint r3 = rand_step(&state);
    // The state after the third step is stored, so the next call continues the sequence and a
    // given seed repeats the same numbers.
    pdc->last_rand = state;
    pdc_uint32 v = (r1 << 30) + (r2 << 15) + r3;
    return static_cast<int>(v);
}

pdc_bool pdc_rand_initialized(pdc_core *pdc)
{
    // There is no separate flag; the state is compared with the marker. A draw moves the state on,
    // so this also turns true after a pdc_rand without a pdc_srand.
    return pdc->last_rand != PDC_RAND_UNINIT;
}

/* ======================== checked multiplication ======================== */

pdc_bool pdc_mult_ok_size_t(pdc_uint32 a, pdc_uint32 b)
{
    // Tests by division so that the check itself cannot wrap: for b = 65536 the limit is 65535,
    // and a = 65536 is refused. The zero test comes first because it guards the division.
    return b == 0 || a <= 0xFFFFFFFFu / b;
}

pdc_bool pdc_mult_ok_uint(pdc_uint32 a, pdc_uint32 b)
{
    return pdc_mult_ok_size_t(a, b);
}

// Returns the product, or 0 when it would not fit in 32 bits. A plain zero factor gives 0 as well,
// so a caller that has to tell the two apart needs errfunc, which is called only on wraparound.
pdc_uint32 pdc_check_mult_ok_size_t(pdc_core *pdc, pdc_uint32 a, pdc_uint32 b,
                                    const char *what, pdc_error_fp_mult errfunc,
                                    void *errdata)
{
    if (pdc_mult_ok_size_t(a, b))
        return a * b;
    pdc_logg_cond(pdc, 3, trc_other, "\tMultiplication wraparound: %s (%lu * %lu)\n",
                  what, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
    if (errfunc != nullptr)
        errfunc(pdc, what, errdata);
    return 0;
}

pdc_bool pdc_product_mod_char_bit_zero(pdc_uint32 a, pdc_uint32 b)
{
    // The product is taken in 64 bits, so it is exact for any two 32-bit factors.
    return (static_cast<uint64_t>(a) * b) % 8 == 0;
}

/* Bit count a x b to bytes, dividing first where that is exact. */
static pdc_bool mult_div8(pdc_core *pdc, pdc_uint32 a, pdc_uint32 b, const char *what,
                          pdc_error_fp_mult errfunc, void *errdata, pdc_uint32 *result)
{
    pdc_uint32 x = a, y = b;
    pdc_bool divided = pdc_true;

    // Dividing a factor that is a multiple of 8 is exact and widens the range: 0x20000000 x 8 bits
    // would wrap, but 0x04000000 x 8 = 0x20000000 bytes fits. For 3 x 16 the second factor is
    // divided, giving 3 x 2 = 6. If neither factor qualifies, the whole bit count has to fit in 32
    // bits.
    if (a % 8 == 0)
        x = a / 8;
    else if (b % 8 == 0)
        y = b / 8;
    else
        divided = pdc_false;

    // The check runs on the reduced factors, and these are also the numbers that appear in the log
    // line.
    if (!pdc_mult_ok_size_t(x, y)) {
        pdc_logg_cond(pdc, 3, trc_other,
                      "\tMultiplication wraparound: %s / CHAR_BIT (%lu * %lu)\n", what,
                      static_cast<unsigned long>(x), static_cast<unsigned long>(y));
        if (errfunc != nullptr)
            errfunc(pdc, what, errdata);
        *result = 0;
        return pdc_false;
    }
    *result = divided ? x * y : x * y / 8;
    return pdc_true;
}

// Rounds down: 3 x 5 = 15 bits give 1 byte. The status of mult_div8 can be ignored because it sets
// the result to 0 on failure.
pdc_uint32 pdc_mult_and_div_by_char_bit(pdc_core *pdc, pdc_uint32 a, pdc_uint32 b,
                                        const char *what, pdc_error_fp_mult errfunc,
                                        void *errdata)
{
    pdc_uint32 r;
    mult_div8(pdc, a, b, what, errfunc, errdata, &r);
    return r;
}

pdc_uint32 pdc_mult_and_div_by_char_bit_round_up(pdc_core *pdc, pdc_uint32 a,
                                                 pdc_uint32 b, const char *what,
                                                 pdc_error_fp_mult errfunc,
                                                 void *errdata)
{
    pdc_uint32 r;
    if (!mult_div8(pdc, a, b, what, errfunc, errdata, &r))
        return 0;
    // Looks at the original factors for leftover bits: 3 x 5 = 15 bits gave 1 byte so far and
    // become 2. When mult_div8 divided a factor the product is a multiple of 8, so nothing is
    // added.
    if (!pdc_product_mod_char_bit_zero(a, b)) {
        if (r == 0xFFFFFFFFu) {
            pdc_logg_cond(pdc, 3, trc_other,
                          "\tMultiplication wraparound when rounding up: "
                          "(%s + (CHAR_BIT - 1)) / CHAR_BIT (%lu * %lu)\n",
                          what, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
            if (errfunc != nullptr)
                errfunc(pdc, what, errdata);
            return 0;
        }
        r++;
    }
    return r;
}

/* ======================== quicksort ======================== */

#define PDC_QS_BUFSIZE 2000

namespace {

// State of one sort, shared by all recursion levels, so that the 2000-byte exchange buffer exists
// once on the stack and not once per level.
struct qs_ctx {
    char *base;
    size_t size;
    pdc_qsort_cmp cmp;
    char buf[PDC_QS_BUFSIZE];

    char *at(size_t i) { return base + i * size; }
    int compare(size_t i, size_t j) { return cmp(at(i), at(j)); }

    /* exchange two items in pieces of at most the buffer size */
    void xchg(size_t i, size_t j)
    {
        char *a = at(i), *b = at(j);
        // An item of 4500 bytes is exchanged in pieces of 2000, 2000 and 500. Calling this with i
        // == j changes nothing but does the copying.
        for (size_t off = 0; off < size; off += PDC_QS_BUFSIZE) {
            size_t n = size - off < PDC_QS_BUFSIZE ? size - off : PDC_QS_BUFSIZE;
            std::memcpy(buf, a + off, n);
            std::memmove(a + off, b + off, n);
            std::memcpy(b + off, buf, n);
        }
    }

    // Sorts the items lo to hi, both included, by median-of-three quicksort. Equal items may
    // change their order. For the keys 5 1 3 the three comparisons give 1 5 3; the scans stop at i
    // = 1, and exchanging that item with the pivot at hi gives 1 3 5.
    void sort(size_t lo, size_t hi)
    {
        // Ranges of three or more items are partitioned here; a remaining pair is handled after
        // the loop. The first test keeps the unsigned difference from wrapping.
        while (hi > lo && hi - lo >= 2) {
            size_t mid = lo + (hi - lo) / 2;

            /* smallest to lo, largest to mid, median (the pivot) to hi */
            if (compare(lo, mid) > 0)
                xchg(lo, mid);
            if (compare(lo, hi) > 0)
                xchg(lo, hi);
            if (compare(mid, hi) < 0)
                xchg(mid, hi);

            size_t i = lo, j = hi - 1;
            for (;;) {
                // Both scans stop at items equal to the pivot, which keeps the two sides balanced
                // when there are many equal keys. The index bounds hold them inside the range even
                // if cmp is inconsistent.
                while (i < hi && compare(i, hi) < 0)
                    i++;
                while (j > lo && compare(j, hi) > 0)
                    j--;
                if (i >= j)
                    break;
                xchg(i, j);
                i++;
                j--;
            }
            // Position i now holds an item not smaller than the pivot, so exchanging it with hi
            // puts the pivot in its final place; neither side includes it again.
            if (i != hi)
                xchg(i, hi);

            /* recurse into the smaller side, loop on the larger one */
            size_t nleft = i - lo;
            size_t nright = hi - i;
            // The side that recurses has at most half of the range, so the depth stays near log2
            // of the item count even for bad splits: about 20 levels for a million items.
            if (nleft < nright) {
                if (nleft > 1)
                    sort(lo, i - 1);
                lo = i + 1;
            } else {
                if (nright > 1)
                    sort(i + 1, hi);
                // An empty left side has to end here, since i - 1 would wrap around for i = 0.
                if (i == lo)
                    return;
                hi = i - 1;
            }
        }
        if (hi > lo && hi - lo == 1 && compare(lo, hi) > 0)
            xchg(lo, hi);
    }
};

} // namespace

static void qsort_range(char *base, size_t nitems, size_t size, pdc_qsort_cmp cmp)
{
    // Must come before the sort: nitems - 1 would wrap for an empty array, and items of size 0
    // have nothing to exchange.
    if (nitems <= 1 || size == 0)
        return;
    qs_ctx ctx;
    ctx.base = base;
    ctx.size = size;
    ctx.cmp = cmp;
    ctx.sort(0, nitems - 1);
}

void pdc__qsort(char *base, size_t nitems, size_t size, pdc_qsort_cmp cmp)
{
    qsort_range(base, nitems, size, cmp);
}

void pdc__qsort_xl(char *base, size_t nitems, size_t size, pdc_qsort_cmp cmp)
{
    qsort_range(base, nitems, size, cmp);
}

void pdc_qsort(void *base, size_t nitems, size_t size, pdc_qsort_cmp cmp)
{
    if (nitems <= 1)
        return;
    // Both branches end in qsort_range, which copes with any item size because xchg works in
    // pieces.
    if (size > PDC_QS_BUFSIZE)
        pdc__qsort_xl(static_cast<char *>(base), nitems, size, cmp);
    else
        pdc__qsort(static_cast<char *>(base), nitems, size, cmp);
}

/* ======================== time ======================== */

time_t pdc_get_time(time_t *timer)
{
    return std::time(timer);
}

struct tm *pdc_localtime_r(const time_t *timer, struct tm *res)
{
    return localtime_r(timer, res);
}

void pdc_localtime_from_time_t(time_t timer, pdc_time *t)
{
    /* the zone is read at the first call (a host that changes TZ later
     * calls tzset); the offset comes with the local time: mktime would
     * read the zone again on every call, replacing the C library's zone
     * data while other threads' calls read it */
    static std::once_flag zone_read;
    std::call_once(zone_read, [] { tzset(); });
    // Lives on the stack, so concurrent calls do not share a result as they would with localtime.
    struct tm loc {};
    localtime_r(&timer, &loc);
    const long off = loc.tm_gmtoff;
    // Rounds the offset in seconds to the nearest minute, away from zero on a half; the sign
    // decides which way the 30 is added because integer division cuts toward zero. 19800 s gives
    // 19830 / 60 = 330, and -12600 s gives -12630 / 60 = -210.
    t->utcoffset = static_cast<int>(off < 0 ? (off - 30) / 60 : (off + 30) / 60);

    t->second = loc.tm_sec;
    t->minute = loc.tm_min;
    t->hour = loc.tm_hour;
    t->mday = loc.tm_mday;
    t->wday = loc.tm_wday;
    t->month = loc.tm_mon;
    t->year = loc.tm_year;
}

void pdc_localtime(pdc_time *t)
{
    pdc_localtime_from_time_t(pdc_get_time(nullptr), t);
}

// Writes a PDF date string and returns its length without the NUL. The buffer must hold
// PDC_TIME_SBUF_SIZE bytes. An offset of 330 is written as +05'30' and -210 as -03'30'; zero
// becomes Z.
int pdc_get_pdf_date(const pdc_time *t, char *buf)
{
    // pdc_time keeps the tm conventions, so year 124 and month 0 are written as 2024 and 01.
    int year = t->year + 1900, mon = t->month + 1;
    int off = t->utcoffset;
    int n;

    if (off == 0)
        n = std::snprintf(buf, PDC_TIME_SBUF_SIZE, "D:%04d%02d%02d%02d%02d%02dZ", year, mon,
                          t->mday, t->hour, t->minute, t->second);
    else
        n = std::snprintf(buf, PDC_TIME_SBUF_SIZE, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'",
                          year, mon, t->mday, t->hour, t->minute, t->second,
                          off > 0 ? '+' : '-', std::abs(off) / 60, std::abs(off) % 60);
    // snprintf returns the length the full text would have had, so a cut-off text is reported as
    // the 49 characters that are really in the buffer.
    if (n >= PDC_TIME_SBUF_SIZE)
        n = PDC_TIME_SBUF_SIZE - 1;
    return n;
}

// Writes the current local time as a PDF date. The size is not passed in, so buf must hold
// PDC_TIME_SBUF_SIZE bytes.
void pdc_get_timestr(char *buf)
{
    pdc_time t;
    pdc_localtime(&t);
    pdc_get_pdf_date(&t, buf);
}

/* ======================== language codes ======================== */

static const char lang_codes[] =
    "ab aa af sq am ar hy as ay az ba eu bn dz bh bi br bg my be km ca zh co"
    "hr cs da nl en eo et fo fa fj fi fr fy gl gd gv ka de el kl gn gu ha he"
    "hi hu is id ia ie iu ik ga it ja jv kn ks kk rw ky rn ko ku lo la lv li"
    "ln lt mk mg ms ml mt mi mr mo mn na ne no oc or om ps pl pt pa qu rm ro"
    "ru sm sg sa sr sh st tn sn sd si ss sk sl so es su sw sv tl tg ta tt te"
    "th bo ti to ts tr tk tw ug uk ur uz vi vo cy wo xh yi yo zu"
    "pt-br en-gb en-us de-de de-ch";

static pdc_bool lang_known(const std::string &code)
{
    return std::strstr(lang_codes, code.c_str()) != nullptr;
}

pdc_bool pdc_check_lang_code(pdc_core *pdc, const char *lang_code)
{
    if (lang_code == nullptr || *lang_code == 0)
        return pdc_false;
    // Codes starting with a lowercase x or i are accepted without a look at the table.
    if (lang_code[0] == 'x' || lang_code[0] == 'i')
        return pdc_true;

    // The table is in lowercase, so the code is folded first. Only A to Z are touched, which keeps
    // the result independent of the C locale.
    std::string lower(lang_code);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lang_known(lower))
        return pdc_true;

    // A code with a region that is not listed passes on its language part: de-AT is folded to
    // de-at, which is not in the table, but de is. If that part is unknown too, a warning shows
    // the code as the caller spelled it; a code without a dash is refused without a warning.
    size_t dash = lower.find('-');
    if (lower.size() > 2 && dash != std::string::npos) {
        if (lang_known(lower.substr(0, dash)))
            return pdc_true;
        pdc_warning<PDC_E_UNSUPP_LANGUAGE_CODE>(pdc, lang_code);
    }
    return pdc_false;
}

/* ======================== environment ======================== */

const char *pdc_getenv(pdc_core *pdc, const char *name)
{
    const char *value = std::getenv(name);
    // A variable that is set but empty counts as not set, so callers need only one null test.
    if (value == nullptr || *value == 0)
        return nullptr;
    pdc_logg_cond(pdc, 1, trc_filesearch, "\tEnvironment variable \"%s=%s\"\n", name, value);
    return pdc_strdup_tmp(pdc, value);
}

const char *pdc_getenv_filename(pdc_core *pdc, const char *name)
{
    const char *value = pdc_getenv(pdc, name);
    if (value == nullptr)
        return nullptr;
    return pdc_strdup_tmp(pdc, value);
}

// Returns false for null after a message on stderr. The logging calls need a core, and a null
// context cannot supply one.
pdc_bool pdc_check_context(const void *context)
{
    if (context == nullptr) {
        std::fprintf(stderr, "*** Library context pointer %p is invalid ***\n", context);
        return pdc_false;
    }
    return pdc_true;
}
