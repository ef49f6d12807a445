/* Containers: chunked vector, bit vector, handle vector, Unicode-set deletion. */
#include "pc_container.h"

#include <climits>
#include <cstring>

namespace {

// Implements growable containers that keep their data in fixed-size chunks behind a table of chunk
// pointers, so growing moves the table but not the stored data. The chunked vector is used as a
// stack or a sortable, searchable array. The handle vector gives out integer indices, threads its
// free items into a list inside their own storage, and asks a bit vector which indices are free.
// Optional reclaim and release callbacks in the item descriptor run when an item comes into use
// and when it leaves it. The last functions tear down a Unicode set and the tree below it.
const pdc_vtr_parms vtr_dflt_parms = {0, 100, 10};
const pdc_bvtr_parms bvtr_dflt_parms = {0, 0, 1000, 10};
const pdc_hvtr_parms hvtr_dflt_parms = {100, 10};

void raise_index(pdc_core *pdc, long long idx, const char *fn)
{
    pdc_error<PDC_E_ILLEGAL_ARRAY_INDEX>(pdc, pdc_errprintf(pdc, "%d", (int) idx), fn);
}

void raise_assert(pdc_core *pdc, int line)
{
    pdc_error<PDC_E_INT_ASSERT>(pdc, "pc_container.cpp", pdc_errprintf(pdc, "%d", line));
}

void raise_args(pdc_core *pdc, const char *fn)
{
    pdc_error<PDC_E_INT_ARGS>(pdc, fn);
}

/* Byte size of n blocks of size bytes; raises out of memory on overflow. */
size_t mul_size(pdc_core *pdc, size_t n, size_t size, const char *fn)
{
    // Dividing instead of multiplying makes the test itself free of overflow, and a size of 0 is
    // let through first because it cannot be a divisor.
    if (size != 0 && n > SIZE_MAX / size) {
        pdc_error<PDC_E_MEM_OUT>(pdc, fn);
        return 0;
    }
    return n * size;
}

/* Address of item i of a vector, without checks. */
inline char *vtr_item(const pdc_vtr *v, int i)
{
    // With a chunk size of 100, item 250 lies in chunk 2 at position 50. The caller must make sure
    // that this chunk exists.
    return v->ctab[i / v->chunk_size] + (size_t) (i % v->chunk_size) * v->ced.size;
}

} // namespace

/* ====================================================================== */
/* bit vector                                                              */
/* ====================================================================== */

void pdc_bvtr_dflt_parms(pdc_bvtr_parms *vp)
{
    *vp = bvtr_dflt_parms;
}

// A null parms selects the defaults. The requested initial size is rounded up to whole chunks by
// pdc_bvtr_resize.
pdc_bvtr *pdc_bvtr_new(pdc_core *pdc, const pdc_bvtr_parms *parms)
{
    static const char fn[] = "pdc_bvtr_new";
    if (!parms)
        parms = &bvtr_dflt_parms;
    if (parms->chunk_size < 1 || parms->init_size < 0) {
        raise_args(pdc, fn);
        return nullptr;
    }

    pdc_bvtr *v = (pdc_bvtr *) pdc_malloc(pdc, sizeof(pdc_bvtr), fn);
    v->pdc = pdc;
    // An empty table with a count of 0 is a valid state for both pdc_bvtr_resize and
    // pdc_bvtr_delete, so it must be set before either can run.
    v->ctab = nullptr;
    v->ctab_size = 0;
    v->ctab_incr = parms->ctab_incr;
    v->chunk_size = parms->chunk_size;
    v->size = 0;
    // Each new chunk is filled with this byte, so any nonzero init_value starts all bits as 1.
    v->fill_byte = parms->init_value ? (char) 0xFF : (char) 0x00;

    if (parms->init_size != 0) {
        pdc_try_frame frame(pdc);
        try {
            pdc_bvtr_resize(v, parms->init_size);
        } catch (const pdc_exception &) {
            // The half-built vector has no other owner at this point, so it is deleted here before
            // the error travels on to the caller.
            frame.catch_intern();
            pdc_bvtr_delete(v);
            pdc_rethrow(pdc);
            return nullptr;
        }
    }
    return v;
}

void pdc_bvtr_delete(pdc_bvtr *v)
{
    if (!v)
        return;
    for (int i = 0; i < v->ctab_size && v->ctab[i]; ++i)
        pdc_free(v->pdc, v->ctab[i]);
    pdc_free(v->pdc, v->ctab);
    pdc_free(v->pdc, v);
}

// Works in whole chunks, counted in bytes. With chunks of 1000 bytes, 8001 bits need 1001 bytes,
// hence 2 chunks and a size of 2000. Shrinking does not reset bits in the chunks that remain, so
// growing again fills only newly allocated chunks with the start value.
void pdc_bvtr_resize(pdc_bvtr *v, int nbits)
{
    static const char fn[] = "pdc_bvtr_resize";
    if (nbits < 0) {
        raise_assert(v->pdc, __LINE__);
        return;
    }

    // The sums are done in 64 bits because nbits + 7 would overflow an int for values near
    // INT_MAX.
    long long cs = v->chunk_size;
    long long nbytes = ((long long) nbits + 7) / 8;
    long long nchunks = (nbytes + cs - 1) / cs;
    // Size is an int that counts bytes, so the rounded-up total has to fit, not just the requested
    // amount.
    if (nchunks * cs > INT_MAX) {
        pdc_error<PDC_E_MEM_OUT>(v->pdc, fn);
        return;
    }
    int n = (int) nchunks;

    if (n == v->ctab_size)
        return;

    if (n > v->ctab_size) {
        v->ctab = (char **) pdc_realloc(v->pdc, v->ctab,
                                        mul_size(v->pdc, (size_t) n, sizeof(char *), fn), fn);
        for (int i = v->ctab_size; i < n; ++i)
            v->ctab[i] = nullptr;
        for (int i = v->ctab_size; i < n; ++i) {
            v->ctab[i] = (char *) pdc_malloc(v->pdc, (size_t) v->chunk_size, fn);
            memset(v->ctab[i], (unsigned char) v->fill_byte, (size_t) v->chunk_size);
            /* count each chunk as soon as it exists, so that a later
             * failure leaves a consistent vector */
            v->ctab_size = i + 1;
            v->size = v->ctab_size * v->chunk_size;
        }
    } else {
        // The table itself keeps its length when shrinking; only the chunks past the new count are
        // freed, and a later growth reallocates the table.
        for (int i = n; i < v->ctab_size; ++i) {
            pdc_free(v->pdc, v->ctab[i]);
            v->ctab[i] = nullptr;
        }
    }
    v->ctab_size = n;
    v->size = n * v->chunk_size;
}

namespace {

/* Byte holding bit n, or null (after raising 1922) when n is out of range. */
char *bvtr_byte(const pdc_bvtr *v, int n, const char *fn)
{
    // The limit is the allocated size, not the bit count once requested: after a resize to 1 bit
    // with chunks of 1000 bytes, bits 0 to 7999 are all accepted.
    if (n < 0 || n / 8 >= v->size) {
        raise_index(v->pdc, n, fn);
        return nullptr;
    }
    int b = n / 8;
    return v->ctab[b / v->chunk_size] + b % v->chunk_size;
}

} // namespace

// Bits are numbered from the lowest bit of each byte, so bit 13 is bit 5 of byte 1. An index out
// of range raises an error, and 0 is the result if control comes back.
pdc_bool pdc_bvtr_getbit(const pdc_bvtr *v, int n)
{
    char *byte = bvtr_byte(v, n, "pdc_bvtr_getbit");
    if (!byte)
        return 0;
    return (((unsigned char) *byte) >> (n % 8)) & 1;
}

// The vector can be const because only the chunk contents change, not the structure. Setting a bit
// never grows the vector; the caller has to resize it first.
void pdc_bvtr_setbit(const pdc_bvtr *v, int n)
{
    char *byte = bvtr_byte(v, n, "pdc_bvtr_setbit");
    if (byte)
        *byte = (char) ((unsigned char) *byte | (1u << (n % 8)));
}

void pdc_bvtr_clrbit(const pdc_bvtr *v, int n)
{
    char *byte = bvtr_byte(v, n, "pdc_bvtr_clrbit");
    if (byte)
        *byte = (char) ((unsigned char) *byte & ~(1u << (n % 8)));
}

/* ====================================================================== */
/* chunked vector                                                          */
/* ====================================================================== */

void pdc_vtr_dflt_parms(pdc_vtr_parms *vp)
{
    *vp = vtr_dflt_parms;
}

// The descriptor is copied, so the caller's copy need not outlive the call. Items asked for
// through init_size are live at once and go through the reclaim callback.
pdc_vtr *pdc_vtr_new(pdc_core *pdc, const pdc_ced *ced, void *context,
                     const pdc_vtr_parms *parms)
{
    static const char fn[] = "pdc_vtr_new";
    if (!parms)
        parms = &vtr_dflt_parms;
    if (!ced || ced->size == 0 || parms->chunk_size < 1 || parms->ctab_incr < 1 ||
        parms->init_size < 0) {
        raise_args(pdc, fn);
        return nullptr;
    }

    pdc_vtr *v = (pdc_vtr *) pdc_malloc(pdc, sizeof(pdc_vtr), fn);
    v->pdc = pdc;
    v->ced = *ced;
    // Release callbacks receive this pointer; without a context of its own, the vector passes the
    // core.
    v->context = context ? context : pdc;
    v->ctab = nullptr;
    v->ctab_size = 0;
    v->ctab_incr = parms->ctab_incr;
    v->chunk_size = parms->chunk_size;
    v->size = 0;
    v->swap_item = nullptr;
    v->sort_compare = nullptr;

    pdc_try_frame frame(pdc);
    try {
        if (parms->init_size != 0)
            pdc_vtr_resize(v, parms->init_size);
        // Room for one item, allocated up front so that sorting needs no memory and vtr_swap
        // cannot fail for lack of it.
        v->swap_item = pdc_malloc(pdc, v->ced.size, fn);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        // Size, table and swap buffer were set to empty values above, so the delete function can
        // handle whatever stage was reached.
        pdc_vtr_delete(v);
        pdc_rethrow(pdc);
        return nullptr;
    }
    return v;
}

// Releases the live items in ascending order while their chunks still exist, then frees the
// storage.
void pdc_vtr_delete(pdc_vtr *v)
{
    if (!v)
        return;
    if (v->ced.release) {
        for (int i = 0; i < v->size; ++i)
            v->ced.release(v->context, vtr_item(v, i));
    }
    // Chunks are allocated in ascending order without gaps, so the first null entry marks the end
    // of those in use.
    for (int i = 0; i < v->ctab_size && v->ctab[i]; ++i)
        pdc_free(v->pdc, v->ctab[i]);
    pdc_free(v->pdc, v->ctab);
    pdc_free(v->pdc, v->swap_item);
    pdc_free(v->pdc, v);
}

namespace {

/* Grows the chunk table to n entries (new entries null). */
void vtr_set_ctab(pdc_vtr *v, int n, const char *fn)
{
    v->ctab = (char **) pdc_realloc(v->pdc, v->ctab,
                                    mul_size(v->pdc, (size_t) n, sizeof(char *), fn), fn);
    for (int i = v->ctab_size; i < n; ++i)
        v->ctab[i] = nullptr;
    v->ctab_size = n;
}

} // namespace

// Growing passes each new item to the reclaim callback. Shrinking releases the dropped items but
// keeps their chunks for later use.
void pdc_vtr_resize(pdc_vtr *v, int newsize)
{
    static const char fn[] = "pdc_vtr_resize";
    if (newsize < 0) {
        raise_assert(v->pdc, __LINE__);
        return;
    }
    if (newsize == v->size)
        return;

    if (newsize > v->size) {
        int cs = v->chunk_size;
        int nchunks = (int) (((long long) newsize + cs - 1) / cs);
        if (nchunks > v->ctab_size)
            vtr_set_ctab(v, nchunks, fn);
        // Starts at the chunk that holds the next item, which may already exist. Growing from 150
        // to 320 items with a chunk size of 100 visits chunks 1 to 3, and chunk 1 is found in
        // place.
        for (int i = v->size / cs; i < nchunks; ++i) {
            if (!v->ctab[i])
                v->ctab[i] = (char *) pdc_malloc(
                    v->pdc, mul_size(v->pdc, (size_t) cs, v->ced.size, fn), fn);
        }
        int oldsize = v->size;
        // The size changes only after all chunks are there, so a failed allocation leaves the old
        // size valid.
        v->size = newsize;
        if (v->ced.reclaim) {
            for (int i = oldsize; i < newsize; ++i)
                v->ced.reclaim(vtr_item(v, i));
        }
    } else if (v->ced.release) {
        while (v->size > newsize) {
            // Items go from last to first, and each is taken out of the count before its callback
            // runs, so pdc_vtr_delete would not release it a second time if the callback raised an
            // error.
            --v->size;
            v->ced.release(v->context, vtr_item(v, v->size));
        }
    } else {
        v->size = newsize;
    }
}

// Appends one item and returns its address for the caller to fill. The address stays valid through
// later growth, because chunks do not move; without a reclaim callback the item's bytes are not
// initialised here.
void *pdc__vtr_push(pdc_vtr *v)
{
    static const char fn[] = "pdc__vtr_push";
    if (v->size == INT_MAX) {
        pdc_error<PDC_E_MEM_OUT>(v->pdc, fn);
        return nullptr;
    }
    int c = v->size / v->chunk_size;
    if (c >= v->ctab_size) {
        long long n = (long long) v->ctab_size + v->ctab_incr;
        vtr_set_ctab(v, n > INT_MAX ? INT_MAX : (int) n, "pdc_vtr_grow_ctab");
    }
    // The chunk may be left over from an earlier pop or shrink, in which case it is used again.
    if (!v->ctab[c])
        v->ctab[c] = (char *) pdc_malloc(
            v->pdc, mul_size(v->pdc, (size_t) v->chunk_size, v->ced.size, fn), fn);

    char *item = vtr_item(v, v->size);
    ++v->size;
    if (v->ced.reclaim)
        v->ced.reclaim(item);
    return item;
}

void pdc_vtr_pop(pdc_vtr *v)
{
    if (v->size == 0) {
        pdc_error<PDC_E_STACK_UNDERFLOW_FUNC>(v->pdc, "pdc_vtr_pop");
        return;
    }
    --v->size;
    if (v->ced.release)
        v->ced.release(v->context, vtr_item(v, v->size));
}

// An empty vector gives null here without an error, unlike pdc__vtr_at, which raises one for a bad
// index.
void *pdc__vtr_top(const pdc_vtr *v)
{
    if (v->size == 0)
        return nullptr;
    return vtr_item(v, v->size - 1);
}

void *pdc__vtr_at(const pdc_vtr *v, int idx)
{
    if (idx < 0 || idx >= v->size) {
        raise_index(v->pdc, idx, "pdc__vtr_at");
        return nullptr;
    }
    return vtr_item(v, idx);
}

int pdc_vtr_bsearch(const pdc_vtr *v, const void *key)
{
    return pdc_vtr_bsearch_c(v, key, v->ced.compare);
}

// Needs the items sorted in the order of the same compare function, which gets the key as its
// first argument. Returns -1 if nothing matches, the vector is empty or there is no compare
// function; among equal items, any of them may be found.
int pdc_vtr_bsearch_c(const pdc_vtr *v, const void *key, pdc_ced_compare compare)
{
    if (!compare || v->size == 0)
        return -1;

    // The candidates are lo up to but not including hi. With 5 items and a key above them all, mid
    // is 2, then 4, after which lo reaches hi at 5 and the search ends.
    int lo = 0, hi = v->size;
    for (;;) {
        int mid = lo + (hi - lo) / 2;
        int r = compare(key, vtr_item(v, mid));
        if (r == 0)
            return mid;
        if (r > 0) {
            lo = mid + 1;
            if (lo == hi)
                return -1;
        } else {
            hi = mid;
            if (mid == lo)
                return -1;
        }
    }
}

int pdc_vtr_linsearch(const pdc_vtr *v, const void *key)
{
    return pdc_vtr_linsearch_c(v, key, v->ced.compare);
}

// Needs no sorted order and returns the first match. It steps a pointer through each chunk, which
// saves the division that vtr_item would do per item.
int pdc_vtr_linsearch_c(const pdc_vtr *v, const void *key, pdc_ced_compare compare)
{
    if (!compare)
        return -1;
    int idx = 0;
    for (int c = 0; c < v->ctab_size && idx < v->size; ++c) {
        const char *item = v->ctab[c];
        for (int k = 0; k < v->chunk_size && idx < v->size; ++k, ++idx) {
            if (compare(key, item) == 0)
                return idx;
            item += v->ced.size;
        }
    }
    return -1;
}

namespace {

// The indices must differ, since memcpy does not allow overlapping areas; the callers in vtr_qsort
// keep to this.
void vtr_swap(pdc_vtr *v, int i, int j)
{
    size_t sz = v->ced.size;
    char *a = vtr_item(v, i), *b = vtr_item(v, j);
    memcpy(v->swap_item, a, sz);
    memcpy(a, b, sz);
    memcpy(b, v->swap_item, sz);
}

inline int vtr_cmp(pdc_vtr *v, int i, int j)
{
    return v->sort_compare(vtr_item(v, i), vtr_item(v, j));
}

// Sorts the items lo to hi, both included, in place. Equal items may change their relative order.
void vtr_qsort(pdc_vtr *v, int lo, int hi)
{
    while (hi - lo >= 1) {
        if (hi - lo == 1) {
            if (vtr_cmp(v, lo, hi) > 0)
                vtr_swap(v, lo, hi);
            return;
        }

        /* median of three: smallest to lo, median to hi (the pivot) */
        int mid = lo + (hi - lo) / 2;
        if (vtr_cmp(v, lo, mid) > 0)
            vtr_swap(v, lo, mid);
        if (vtr_cmp(v, lo, hi) > 0)
            vtr_swap(v, lo, hi);
        // For the values 9, 4, 7 at lo, mid and hi, the first test gives 4, 9, 7 and the other two
        // change nothing, so the pivot is 7 and the largest value sits at mid.
        if (vtr_cmp(v, mid, hi) < 0)
            vtr_swap(v, mid, hi);

        // This pointer stays good during the partition because the swaps in the loop touch only
        // positions below hi.
        const char *pivot = vtr_item(v, hi);
        int i = lo - 1, j = hi;
        for (;;) {
            // Both scans also stop at items equal to the pivot, which keeps the two sides balanced
            // when there are many duplicates.
            do ++i; while (i < hi && v->sort_compare(vtr_item(v, i), pivot) < 0);
            do --j; while (j > lo && v->sort_compare(pivot, vtr_item(v, j)) < 0);
            if (j <= i)
                break;
            vtr_swap(v, i, j);
        }
        // Position i now holds the first item not smaller than the pivot, so this swap puts the
        // pivot in its final place and neither side needs to include it again.
        if (i != hi)
            vtr_swap(v, i, hi);

        /* recurse into the smaller side, loop on the larger one */
        if (i - lo < hi - i) {
            // The side handled by recursion has less than half of the items, so the depth grows
            // only with the logarithm of the size.
            if (i - 1 - lo >= 1)
                vtr_qsort(v, lo, i - 1);
            lo = i + 1;
        } else {
            if (hi - (i + 1) >= 1)
                vtr_qsort(v, i + 1, hi);
            hi = i - 1;
        }
    }
}

} // namespace

void pdc_vtr_sort(pdc_vtr *v)
{
    pdc_vtr_sort_c(v, v->ced.compare);
}

void pdc_vtr_sort_c(pdc_vtr *v, pdc_ced_compare compare)
{
    if (!compare || v->size < 2)
        return;
    // The helpers read the compare function from the vector, so a compare function must not start
    // another sort of the same vector.
    v->sort_compare = compare;
    vtr_qsort(v, 0, v->size - 1);
    v->sort_compare = nullptr;
}

/* ====================================================================== */
/* handle vector                                                           */
/* ====================================================================== */

namespace {

inline char *hvtr_item(const pdc_hvtr *v, int idx)
{
    return v->ctab[idx / v->chunk_size].data + (size_t) (idx % v->chunk_size) * v->ced.size;
}

// The range test comes first because the free mask raises an error for an index it does not cover.
// A set bit means free, so a chunk without storage has all its bits set and is never addressed.
inline pdc_bool hvtr_is_live(const pdc_hvtr *v, int idx)
{
    return idx >= 0 && idx < v->capacity && !pdc_bvtr_getbit(v->free_mask, idx);
}

// The list is a ring through end_items, so neighbours always exist and no null tests are needed.
// When the last node leaves, free_items points to end_items again, which means empty.
inline void hvtr_unlink(pdc_hvtr *v, pdc_hvtr_link *node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    v->free_items = v->end_items.next;
}

/* Puts node at the head of the free-item list. */
inline void hvtr_link_head(pdc_hvtr *v, pdc_hvtr_link *node, int idx)
{
    // The node carries its own index, so taking it from the list yields the handle without
    // searching for its chunk.
    node->idx = idx;
    node->prev = &v->end_items;
    node->next = v->end_items.next;
    v->end_items.next->prev = node;
    v->end_items.next = node;
    v->free_items = node;
}

} // namespace

void pdc_hvtr_dflt_parms(pdc_hvtr_parms *vp)
{
    *vp = hvtr_dflt_parms;
}

// The new vector has no storage until the first item is reclaimed. It must not be copied bytewise,
// since its two empty lists are marked by pointers to members of the structure itself.
pdc_hvtr *pdc_hvtr_new(pdc_core *pdc, const pdc_ced *ced, void *context,
                       const pdc_hvtr_parms *parms)
{
    static const char fn[] = "pdc_hvtr_new";
    if (!parms)
        parms = &hvtr_dflt_parms;
    if (!ced || parms->chunk_size < 1 || parms->ctab_incr < 1) {
        raise_args(pdc, fn);
        return nullptr;
    }

    pdc_hvtr *v = (pdc_hvtr *) pdc_malloc(pdc, sizeof(pdc_hvtr), fn);
    v->pdc = pdc;
    v->ced = *ced;
    /* a free item holds a list node: at least its size, and every item
     * aligned for it */
    const size_t align = alignof(pdc_hvtr_link);
    if (v->ced.size < sizeof(pdc_hvtr_link))
        v->ced.size = sizeof(pdc_hvtr_link);
    // Rounds up to a multiple of the alignment: with an alignment of 8, a size of 30 becomes 32.
    v->ced.size = (v->ced.size + align - 1) / align * align;
    v->context = context ? context : pdc;
    v->ctab = nullptr;
    v->ctab_size = 0;
    v->ctab_incr = parms->ctab_incr;
    v->chunk_size = parms->chunk_size;
    v->capacity = 0;
    v->end_items.idx = -1;
    v->end_items.prev = v->end_items.next = &v->end_items;
    v->free_items = &v->end_items;
    v->end_entries.data = nullptr;
    v->end_entries.n_items = 0;
    v->end_entries.free_link = nullptr;
    v->free_entries = &v->end_entries;
    v->free_mask = nullptr;

    pdc_try_frame frame(pdc);
    try {
        pdc_bvtr_parms bp;
        pdc_bvtr_dflt_parms(&bp);
        // Mask bits start as 1, so all items of newly added chunks count as free.
        bp.init_value = 1;
        v->free_mask = pdc_bvtr_new(pdc, &bp);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_hvtr_delete(v);
        pdc_rethrow(pdc);
        return nullptr;
    }
    return v;
}

void pdc_hvtr_delete(pdc_hvtr *v)
{
    if (!v)
        return;
    // The mask is missing only if its creation failed in pdc_hvtr_new, and then there are no items
    // to release.
    if (v->ced.release && v->free_mask) {
        for (int i = 0; i < v->capacity; ++i) {
            if (!pdc_bvtr_getbit(v->free_mask, i))
                v->ced.release(v->context, hvtr_item(v, i));
        }
    }
    for (int i = 0; i < v->ctab_size; ++i)
        pdc_free(v->pdc, v->ctab[i].data);
    pdc_free(v->pdc, v->ctab);
    pdc_bvtr_delete(v->free_mask);
    pdc_free(v->pdc, v);
}

// Returns the index of an item now in use. It tries the free-item list first, then gives storage
// to an unused chunk entry, and enlarges the table only when neither is left. Released indices are
// given out again, so an old index may later name a different item.
int pdc_hvtr_reclaim_item(pdc_hvtr *v)
{
    static const char fn[] = "pdc_hvtr_reclaim_item";
    int idx;

    if (v->free_items != &v->end_items) {
        pdc_hvtr_link *node = v->free_items;
        idx = node->idx;
        hvtr_unlink(v, node);
    } else {
        pdc_hvtr_ce *entry;
        if (v->free_entries == &v->end_entries) {
            long long newsize = (long long) v->ctab_size + v->ctab_incr;
            // This bound keeps all indices, and the product passed to the mask below, within an
            // int.
            if (newsize * v->chunk_size > INT_MAX) {
                pdc_error<PDC_E_MEM_OUT>(v->pdc, fn);
                return -1;
            }
            /* no list points into the table now, so it may move */
            v->ctab = (pdc_hvtr_ce *) pdc_realloc(
                v->pdc, v->ctab,
                mul_size(v->pdc, (size_t) newsize, sizeof(pdc_hvtr_ce), fn), fn);
            /* the new entries count only once the mask covers them */
            pdc_bvtr_resize(v->free_mask, (int) newsize * v->chunk_size);
            int first = v->ctab_size;
            // Chains the new entries in ascending order and ends the chain at end_entries; the
            // first of them is used at once.
            for (int i = first; i < (int) newsize; ++i) {
                v->ctab[i].data = nullptr;
                v->ctab[i].n_items = 0;
                v->ctab[i].free_link =
                    (i + 1 < (int) newsize) ? &v->ctab[i + 1] : &v->end_entries;
            }
            v->ctab_size = (int) newsize;
            v->capacity = v->ctab_size * v->chunk_size;
            entry = &v->ctab[first];
            v->free_entries = entry->free_link;
        } else {
            entry = v->free_entries;
            v->free_entries = entry->free_link;
        }
        entry->free_link = nullptr;

        entry->data = (char *) pdc_malloc(
            v->pdc, mul_size(v->pdc, (size_t) v->chunk_size, v->ced.size, fn), fn);
        // With a chunk size of 100, entry 2 covers the indices 200 to 299. Index 200 is returned
        // now, 201 to 299 go on the free list, and the next call yields 201.
        int base = (int) (entry - v->ctab) * v->chunk_size;

        /* items 1.. become the free list in ascending order */
        for (int k = v->chunk_size - 1; k >= 1; --k) {
            pdc_hvtr_link *node =
                (pdc_hvtr_link *) (entry->data + (size_t) k * v->ced.size);
            hvtr_link_head(v, node, base + k);
        }
        idx = base;
    }

    pdc_bvtr_clrbit(v->free_mask, idx);
    v->ctab[idx / v->chunk_size].n_items++;
    // The item may still contain the links of its time on the free list; only the callback or the
    // caller replaces them.
    if (v->ced.reclaim)
        v->ced.reclaim(hvtr_item(v, idx));
    return idx;
}

// An index that is already free raises an error, so a second release cannot put an item on the
// list twice.
void pdc_hvtr_release_item(pdc_hvtr *v, int idx)
{
    if (!hvtr_is_live(v, idx)) {
        raise_index(v->pdc, idx, "pdc_hvtr_release_item");
        return;
    }

    char *item = hvtr_item(v, idx);
    // The callback must see the item before the list node is written over its first bytes.
    if (v->ced.release)
        v->ced.release(v->context, item);
    pdc_bvtr_setbit(v->free_mask, idx);
    hvtr_link_head(v, (pdc_hvtr_link *) item, idx);

    pdc_hvtr_ce *entry = &v->ctab[idx / v->chunk_size];
    if (--entry->n_items == 0) {
        // With no live item left, every item of the chunk is on the free list, including the one
        // just added. All must be unlinked before the storage goes, or the list would point into
        // freed memory.
        for (int k = 0; k < v->chunk_size; ++k)
            hvtr_unlink(v, (pdc_hvtr_link *) (entry->data + (size_t) k * v->ced.size));
        pdc_free(v->pdc, entry->data);
        entry->data = nullptr;
        // The entry keeps its place in the table, so the same range of indices returns when it
        // gets storage again.
        entry->free_link = v->free_entries;
        v->free_entries = entry;
    }
}

// The address holds until the item is released, because enlarging the table does not move the
// chunks.
void *pdc__hvtr_at(const pdc_hvtr *v, int idx)
{
    if (!hvtr_is_live(v, idx)) {
        raise_index(v->pdc, idx, "pdc__hvtr_at");
        return nullptr;
    }
    return hvtr_item(v, idx);
}

pdc_bool pdc_hvtr_check_idx(const pdc_hvtr *v, int idx)
{
    return hvtr_is_live(v, idx) ? pdc_true : pdc_false;
}

/* ====================================================================== */
/* Unicode sets                                                            */
/* ====================================================================== */

void pdc_avl_delete(pdc_avl_tree *tree)
{
    if (!tree)
        return;
    pdc_core *pdc = tree->pdc;

    /* Frees every node without recursion: a left child is rotated up until
     * the top node has none, which is then freed and its right subtree
     * taken next. Depth never matters, so a damaged tree cannot overflow
     * the stack. */
    pdc_avl_node *node = tree->root;
    while (node) {
        if (node->left) {
            // If the top node is 5 with left child 3, and 3 has right child 4, then 3 becomes the
            // top, 5 its right child and 4 the left child of 5. No node is lost, and the left side
            // gets shorter with each turn.
            pdc_avl_node *l = node->left;
            node->left = l->right;
            l->right = node;
            node = l;
        } else {
            // The right child has to be read before the node that holds it is freed.
            pdc_avl_node *next = node->right;
            pdc_free(pdc, node);
            node = next;
        }
    }
    pdc_free(pdc, tree);
}

// Accepts null. The tree goes first because the set holds the pointer to it.
void pdc_uset_delete(pdc_uset *set)
{
    if (!set)
        return;
    pdc_avl_delete(set->tree);
    pdc_free(set->pdc, set);
}
