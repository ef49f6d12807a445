/* Chunked vectors, bit vectors and handle vectors. */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "core_testkit.h"
#include "pc_container.h"

namespace {

using coretest::raised;

// Exercises the chunked vector, bit vector and handle vector through their calls, and reads their
// fields to check how chunks and tables grow. The item callbacks number items from g_counter and
// note them in g_log, which turns the order of creation and release into lists that can be
// compared. A test sets both before it creates a container and clears g_log after deleting it,
// since deletion still runs the release callback. The fixture's alloc tracks live blocks and can
// make a chosen allocation fail. raised returns the error number of a call, or 0 if it succeeds.
class Containers : public coretest::CoreTest {};

/* Records what the element callbacks see. */
struct Log {
    std::vector<int> reclaimed;
    std::vector<int> released;
    void *context = nullptr;
};
// Points at a local of the running test, so it must be cleared before that test ends. While it is
// null the callbacks still work but record nothing.
Log *g_log = nullptr;

struct Item {
    int value;
    int *owned;   /* freed by the release callback */
};

// Gives the next item its value. It keeps counting when a slot is used again, so a new item in an
// old slot can be recognized.
int g_counter = 0;

// Sets both fields without reading them, since the slot may be raw memory or hold a released item.
void item_reclaim(void *p)
{
    Item *it = static_cast<Item *>(p);
    it->value = g_counter++;
    it->owned = new int(it->value);
    if (g_log)
        g_log->reclaimed.push_back(it->value);
}

// The value is logged before the owned memory goes. ctx is the context of the container, and the
// log keeps the one seen last.
void item_release(void *ctx, void *p)
{
    Item *it = static_cast<Item *>(p);
    if (g_log) {
        g_log->released.push_back(it->value);
        g_log->context = ctx;
    }
    delete it->owned;
    it->owned = nullptr;
}

int int_cmp(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // Compares instead of subtracting, because a difference of two ints can overflow.
    return x < y ? -1 : x > y;
}

// The fields are the item size, the reclaim and release callbacks, and the comparison. Items of
// this kind have no comparison, while the plain ints below have no callbacks and get their content
// from the caller.
const pdc_ced item_ced = {sizeof(Item), item_reclaim, item_release, nullptr};
const pdc_ced int_ced = {sizeof(int), nullptr, nullptr, int_cmp};

// Differs from ctab_size because the table grows ahead of the chunks and its unused entries are
// null.
int chunks_present(const pdc_vtr *v)
{
    int n = 0;
    for (int i = 0; i < v->ctab_size; ++i)
        n += v->ctab[i] != nullptr;
    return n;
}

/* ---------------------------------------------------------------- vtr */

TEST_F(Containers, VectorGrowsByChunksAndKeepsAddresses)
{
    struct Case {
        int chunk_size, ctab_incr, pushes;
        int want_ctab, want_chunks;
    };
    // With chunks of 7, 22 pushes need 4 chunks, and a table growing by 3 reaches 6 entries. With
    // chunks of 100, 1001 pushes need 11 chunks, so the table grows from 10 to 20.
    const Case cases[] = {
        {100, 10, 1, 10, 1},   {100, 10, 100, 10, 1}, {100, 10, 101, 10, 2},
        {100, 10, 1001, 20, 11}, {1, 1, 5, 5, 5},     {7, 3, 22, 6, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "chunk " << c.chunk_size << " pushes " << c.pushes);
        pdc_vtr_parms parms;
        pdc_vtr_dflt_parms(&parms);
        parms.chunk_size = c.chunk_size;
        parms.ctab_incr = c.ctab_incr;
        pdc_vtr *v = pdc_vtr_new(pdc, &int_ced, nullptr, &parms);
        std::vector<int *> addr;
        for (int i = 0; i < c.pushes; ++i) {
            // Push returns the address of the new slot. No reclaim callback is set for ints, so
            // the value is written through that pointer.
            int *p = static_cast<int *>(pdc__vtr_push(v));
            *p = i;
            addr.push_back(p);
        }
        EXPECT_EQ(pdc_vtr_size(v), c.pushes);
        EXPECT_EQ(v->ctab_size, c.want_ctab);
        EXPECT_EQ(chunks_present(v), c.want_chunks);
        for (int i = 0; i < c.pushes; ++i) {
            // The addresses were noted while the vector grew. They must still hold, so growth may
            // move the table of chunks but not the items, and callers may keep item pointers.
            ASSERT_EQ(pdc__vtr_at(v, i), addr[i]);
            ASSERT_EQ(pdc_vtr_at(v, i, int), i);
        }
        EXPECT_EQ(pdc__vtr_top(v), addr.back());
        pdc_vtr_delete(v);
    }
}

TEST_F(Containers, VectorDefaultsAndInitialSize)
{
    pdc_vtr_parms parms;
    pdc_vtr_dflt_parms(&parms);
    EXPECT_EQ(parms.init_size, 0);
    EXPECT_EQ(parms.chunk_size, 100);
    EXPECT_EQ(parms.ctab_incr, 10);

    Log log;
    g_log = &log;
    g_counter = 0;
    parms.init_size = 150;
    int ctx = 0;
    pdc_vtr *v = pdc_vtr_new(pdc, &item_ced, &ctx, &parms);
    EXPECT_EQ(pdc_vtr_size(v), 150);
    /* resizing sizes the table to exactly the chunks needed */
    EXPECT_EQ(v->ctab_size, 2);
    ASSERT_EQ(log.reclaimed.size(), 150u);
    EXPECT_EQ(log.reclaimed.front(), 0);
    EXPECT_EQ(log.reclaimed.back(), 149);
    pdc_vtr_delete(v);
    /* deletion releases in index order, with the creator's context */
    ASSERT_EQ(log.released.size(), 150u);
    // Values were given out in index order, so ascending values mean ascending indexes.
    EXPECT_TRUE(std::is_sorted(log.released.begin(), log.released.end()));
    EXPECT_EQ(log.context, &ctx);
    g_log = nullptr;
}

TEST_F(Containers, VectorCallbacksOnPushPopResize)
{
    Log log;
    g_log = &log;
    g_counter = 0;
    // Null parameters mean the defaults, so 250 items take three chunks of 100.
    pdc_vtr *v = pdc_vtr_new(pdc, &item_ced, nullptr, nullptr);

    for (int i = 0; i < 250; ++i)
        pdc__vtr_push(v);
    EXPECT_EQ(chunks_present(v), 3);

    /* shrinking releases the dropped items last first and keeps chunks */
    pdc_vtr_resize(v, 10);
    ASSERT_EQ(log.released.size(), 240u);
    EXPECT_EQ(log.released.front(), 249);
    EXPECT_EQ(log.released.back(), 10);
    EXPECT_TRUE(std::is_sorted(log.released.rbegin(), log.released.rend()));
    EXPECT_EQ(chunks_present(v), 3);
    EXPECT_EQ(log.context, pdc);    /* no context given: the core */

    /* growing again reclaims the new items in index order */
    log.reclaimed.clear();
    pdc_vtr_resize(v, 12);
    // The slots had held items before, but they are reclaimed anew: the counter continues at 250,
    // where the first 250 pushes left it.
    EXPECT_EQ(log.reclaimed, (std::vector<int>{250, 251}));
    pdc_vtr_resize(v, 12);
    // Resizing to the present size runs no callback, so the two earlier entries remain the only
    // ones.
    EXPECT_EQ(log.reclaimed.size(), 2u);

    log.released.clear();
    pdc_vtr_pop(v);
    EXPECT_EQ(log.released, (std::vector<int>{251}));
    EXPECT_EQ(pdc_vtr_size(v), 11);

    pdc_vtr_delete(v);   /* frees what the remaining items own: no leak */
    g_log = nullptr;
}

TEST_F(Containers, VectorErrors)
{
    pdc_vtr *v = pdc_vtr_new(pdc, &int_ced, nullptr, nullptr);
    // On an empty vector top answers null, whereas pop raises an error.
    EXPECT_EQ(pdc__vtr_top(v), nullptr);
    EXPECT_EQ(raised(pdc, [&] { pdc_vtr_pop(v); }), 1928);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Stack underflow in function pdc_vtr_pop");

    pdc_vtr_push(v, 7, int);
    pdc_vtr_push(v, 8, int);
    struct Case {
        int idx;
        int want;
    };
    // Indexes 0 and 1 are valid for two items, 2 is the first one past the end, and the extremes
    // of int check that the range test itself does not overflow.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1922}, {-1, 1922}, {INT_MIN, 1922}, {INT_MAX, 1922}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idx);
        EXPECT_EQ(raised(pdc, [&] { pdc__vtr_at(v, c.idx); }), c.want);
    }
    raised(pdc, [&] { pdc__vtr_at(v, 5); });
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Illegal array index 5 in function pdc__vtr_at");

    EXPECT_EQ(raised(pdc, [&] { pdc_vtr_resize(v, -1); }), 1926);
    // The refused resize must leave the vector unchanged.
    EXPECT_EQ(pdc_vtr_size(v), 2);

    // The second value is the chunk size. Zero has to be refused, because an index could not be
    // divided into chunk and offset.
    pdc_vtr_parms bad = {0, 0, 10};
    EXPECT_NE(raised(pdc, [&] { pdc_vtr_new(pdc, &int_ced, nullptr, &bad); }), 0);
    pdc_vtr_delete(v);
}

TEST_F(Containers, VectorCreationFailureLeavesNothing)
{
    pdc_vtr_parms parms = {500, 100, 10};
    size_t before = alloc.live.size();
    /* the vector record, its table and five chunks: fail each in turn */
    for (long n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // fail_at is an absolute allocation number, so n is added to the count so far. Each round
        // fails one allocation later, with more already built that has to be undone.
        alloc.fail_at = alloc.allocs + n;
        int err = raised(pdc, [&] { pdc_vtr_new(pdc, &int_ced, nullptr, &parms); });
        alloc.fail_at = -1;
        EXPECT_EQ(err, 1000);
        // Creation returned no vector to delete, so the failing call itself must have freed what
        // it had allocated.
        EXPECT_EQ(alloc.live.size(), before);
    }
}

TEST_F(Containers, VectorSortAndSearch)
{
    std::mt19937 rng(42);
    std::vector<std::vector<int>> inputs = {
        {}, {1}, {2, 1}, {1, 2}, {3, 1, 2}, {5, 5, 5, 5}, {1, 2, 3, 4, 5, 6, 7},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
    };
    std::vector<int> big(1000);
    for (int &x : big)
        x = (int) (rng() % 200);   /* many duplicates */
    inputs.push_back(big);
    std::vector<int> sorted_big(5000);
    for (int i = 0; i < 5000; ++i)
        sorted_big[i] = i;         /* already sorted: no quadratic blow-up */
    inputs.push_back(sorted_big);

    for (const auto &in : inputs) {
        SCOPED_TRACE(testing::Message() << "n=" << in.size());
        pdc_vtr_parms parms = {0, 3, 2};   /* small chunks: items cross chunks */
        pdc_vtr *v = pdc_vtr_new(pdc, &int_ced, nullptr, &parms);
        for (int x : in)
            pdc_vtr_push(v, x, int);
        pdc_vtr_sort(v);
        std::vector<int> want = in, got;
        std::sort(want.begin(), want.end());
        for (int i = 0; i < pdc_vtr_size(v); ++i)
            got.push_back(pdc_vtr_at(v, i, int));
        ASSERT_EQ(got, want);

        for (int x : in) {
            int i = pdc_vtr_bsearch(v, &x);
            // Stops here on a miss, since a negative index would raise an error in the next line.
            ASSERT_GE(i, 0);
            ASSERT_EQ(pdc_vtr_at(v, i, int), x);
            int j = pdc_vtr_linsearch(v, &x);
            // With duplicates the binary search may land on any equal item, so above just the
            // value is compared. The linear search must find the first one: in {5, 5, 5, 5} it has
            // to return 0.
            ASSERT_EQ(j, (int) (std::lower_bound(want.begin(), want.end(), x) - want.begin()));
        }
        // -1 lies below and 100000 above each of the inputs. For 3 the expected answer differs
        // from input to input, so it is worked out from the reference list.
        int missing[] = {-1, 100000, 3 /* absent only in some inputs */};
        for (int m : missing) {
            bool present = std::binary_search(want.begin(), want.end(), m);
            EXPECT_EQ(pdc_vtr_bsearch(v, &m) >= 0, present);
            EXPECT_EQ(pdc_vtr_linsearch(v, &m) >= 0, present);
        }
        pdc_vtr_delete(v);
    }
}

TEST_F(Containers, VectorSortTwoItemsAndNoCompare)
{
    const pdc_ced plain = {sizeof(int), nullptr, nullptr, nullptr};
    pdc_vtr *v = pdc_vtr_new(pdc, &plain, nullptr, nullptr);
    pdc_vtr_push(v, 2, int);
    pdc_vtr_push(v, 1, int);
    int key = 1;
    // 1 is in the vector, but without a comparison the searches report a miss and do not raise.
    EXPECT_EQ(pdc_vtr_bsearch(v, &key), -1);
    EXPECT_EQ(pdc_vtr_linsearch(v, &key), -1);
    pdc_vtr_sort(v);   /* nothing to sort with */
    EXPECT_EQ(pdc_vtr_at(v, 0, int), 2);
    // The variants ending in _c take the comparison as an argument, so they work on a vector
    // created without one. The sort has to come before the binary search.
    pdc_vtr_sort_c(v, int_cmp);
    EXPECT_EQ(pdc_vtr_at(v, 0, int), 1);
    EXPECT_EQ(pdc_vtr_bsearch_c(v, &key, int_cmp), 0);
    EXPECT_EQ(pdc_vtr_linsearch_c(v, &key, int_cmp), 0);
    pdc_vtr_delete(v);
}

/* A comparison that is not a consistent order must not run the sort out of
 * the vector. */
int chaotic_cmp(const void *, const void *)
{
    static unsigned s = 1;
    // The result depends on the state and not on the arguments, so the same pair can compare
    // differently each time. Unsigned arithmetic wraps, which keeps the overflow defined.
    s = s * 1103515245u + 12345u;
    // The remainder is 0, 1 or 2. It is converted to int before 1 is taken off, since in unsigned
    // arithmetic 0 minus 1 would wrap.
    return (int) ((s >> 16) % 3) - 1;
}

TEST_F(Containers, VectorSortSurvivesInconsistentCompare)
{
    pdc_vtr *v = pdc_vtr_new(pdc, &int_ced, nullptr, nullptr);
    for (int i = 0; i < 500; ++i)
        pdc_vtr_push(v, i, int);
    pdc_vtr_sort_c(v, chaotic_cmp);
    // The resulting order is left open. What counts is that the items can still be read and that
    // the smallest and largest are still there.
    std::multiset<int> seen;
    for (int i = 0; i < 500; ++i)
        seen.insert(pdc_vtr_at(v, i, int));
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 499);
    pdc_vtr_delete(v);
}

/* ---------------------------------------------------------------- bvtr */

TEST_F(Containers, BitVectorBitsAndRange)
{
    pdc_bvtr *b = pdc_bvtr_new(pdc, nullptr);
    EXPECT_EQ(b->size, 0);
    EXPECT_EQ(raised(pdc, [&] { pdc_bvtr_getbit(b, 0); }), 1922);

    pdc_bvtr_resize(b, 1);
    // One requested bit is rounded up to a whole chunk of 1000 bytes, so bits 0 to 7999 are valid.
    EXPECT_EQ(b->size, 1000);

    struct Case {
        int bit;
        int want;
    };
    // -1 matters apart from -8: integer division gives -1 / 8 = 0, so a check on the byte index
    // alone would let it through.
    const Case cases[] = {{0, 0}, {7, 0}, {8, 0}, {7999, 0}, {8000, 1922},
                          {-1, 1922}, {-8, 1922}, {INT_MIN, 1922}, {INT_MAX, 1922}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bit);
        EXPECT_EQ(raised(pdc, [&] { pdc_bvtr_setbit(b, c.bit); }), c.want);
        EXPECT_EQ(raised(pdc, [&] { pdc_bvtr_getbit(b, c.bit); }), c.want);
        // Clearing comes last, so the valid bits are 0 again before the checks on single bits
        // below.
        EXPECT_EQ(raised(pdc, [&] { pdc_bvtr_clrbit(b, c.bit); }), c.want);
    }
    raised(pdc, [&] { pdc_bvtr_clrbit(b, 8000); });
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Illegal array index 8000 in function pdc_bvtr_clrbit");

    /* bit n is bit n % 8 of byte n / 8, from the least significant bit */
    pdc_bvtr_setbit(b, 9);
    pdc_bvtr_setbit(b, 7999);
    // Bit 9 falls in byte 1 as bit 1, value 0x02, and bit 7999 in byte 999 as bit 7, value 0x80.
    // The cast keeps 0x80 from being compared as a negative char.
    EXPECT_EQ((unsigned char) b->ctab[0][1], 0x02);
    EXPECT_EQ((unsigned char) b->ctab[0][999], 0x80);
    EXPECT_EQ(pdc_bvtr_getbit(b, 9), 1);
    EXPECT_EQ(pdc_bvtr_getbit(b, 10), 0);
    pdc_bvtr_clrbit(b, 9);
    EXPECT_EQ(pdc_bvtr_getbit(b, 9), 0);
    pdc_bvtr_delete(b);
}

TEST_F(Containers, BitVectorResizeAndFill)
{
    pdc_bvtr_parms parms;
    pdc_bvtr_dflt_parms(&parms);
    parms.init_value = 1;
    parms.chunk_size = 10;
    parms.init_size = 100;   /* 13 bytes: two chunks */
    pdc_bvtr *b = pdc_bvtr_new(pdc, &parms);
    EXPECT_EQ(b->ctab_size, 2);
    EXPECT_EQ(b->size, 20);
    // The last bit of the 20 bytes, beyond the 100 bits asked for: whole chunks are filled, not
    // just the requested part.
    EXPECT_EQ(pdc_bvtr_getbit(b, 159), 1);
    // A marker. It disappears when the steps below shrink the vector to nothing and build the
    // first chunk again, after which bit 3 reads 1.
    pdc_bvtr_clrbit(b, 3);

    struct Step {
        int bits;
        int want_chunks;
    };
    // 81 bits need 11 bytes and so two chunks of 10, 161 bits need 21 bytes and three chunks, and
    // 80 bits fit in exactly one. Unlike pdc_vtr, this vector gives up chunks when it shrinks.
    const Step steps[] = {{81, 2}, {161, 3}, {80, 1}, {0, 0}, {1, 1}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.bits);
        pdc_bvtr_resize(b, s.bits);
        EXPECT_EQ(b->ctab_size, s.want_chunks);
        EXPECT_EQ(b->size, s.want_chunks * 10);
    }
    /* chunks made anew are filled with the initial value */
    EXPECT_EQ(pdc_bvtr_getbit(b, 3), 1);
    EXPECT_EQ(raised(pdc, [&] { pdc_bvtr_resize(b, -5); }), 1926);
    pdc_bvtr_delete(b);
}

/* ---------------------------------------------------------------- hvtr */

TEST_F(Containers, HandleVectorHandsOutHandlesInOrderAndReusesLastReleased)
{
    pdc_hvtr *h = pdc_hvtr_new(pdc, &int_ced, nullptr, nullptr);
    EXPECT_EQ(h->capacity, 0);
    EXPECT_EQ(pdc_hvtr_reclaim_item(h), 0);
    EXPECT_EQ(h->ctab_size, 10);
    // Capacity covers the whole table, 10 entries of 100 items, after a single item has been
    // handed out.
    EXPECT_EQ(h->capacity, 1000);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(pdc_hvtr_reclaim_item(h), i);

    struct Step {
        std::vector<int> release;
        std::vector<int> want;   /* handles of the following reclaims */
    };
    // After 2, 7 and 4 are released they come back as 4, 7 and 2. The last step releases nothing,
    // and once the free handles are used up, numbering goes on at 10.
    const Step steps[] = {
        {{5}, {5}},
        {{2, 7, 4}, {4, 7, 2}},   /* last released, first reused */
        {{}, {10, 11}},
    };
    for (const Step &s : steps) {
        for (int r : s.release)
            pdc_hvtr_release_item(h, r);
        for (int w : s.want)
            EXPECT_EQ(pdc_hvtr_reclaim_item(h), w);
    }
    pdc_hvtr_delete(h);
}

TEST_F(Containers, HandleVectorRejectsBadHandles)
{
    pdc_hvtr *h = pdc_hvtr_new(pdc, &int_ced, nullptr, nullptr);
    for (int i = 0; i < 4; ++i)
        pdc_hvtr_reclaim_item(h);
    pdc_hvtr_release_item(h, 2);

    struct Case {
        int handle;
        bool live;
    };
    // Handles 0 and 3 are live. 2 was released, 4 and 999 lie within the capacity but were never
    // handed out, and 1000 is the first past it.
    const Case cases[] = {{0, true}, {3, true}, {2, false}, {4, false}, {999, false},
                          {1000, false}, {-1, false}, {INT_MIN, false}, {INT_MAX, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handle);
        EXPECT_EQ(pdc_hvtr_check_idx(h, c.handle), c.live ? 1 : 0);
        EXPECT_EQ(raised(pdc, [&] { pdc__hvtr_at(h, c.handle); }), c.live ? 0 : 1922);
        // A live handle is not released here, because that would change the state the remaining
        // rows expect.
        if (!c.live) {
            EXPECT_EQ(raised(pdc, [&] { pdc_hvtr_release_item(h, c.handle); }), 1922);
        }
    }
    raised(pdc, [&] { pdc_hvtr_release_item(h, 2); });
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Illegal array index 2 in function pdc_hvtr_release_item");
    pdc_hvtr_delete(h);
}

TEST_F(Containers, HandleVectorFreesEmptyChunkAndReusesItsEntry)
{
    // Four items per chunk and a table growing by two: 12 items fill three chunks, so the table
    // has four entries and the capacity is 16.
    pdc_hvtr_parms parms = {4, 2};
    pdc_hvtr *h = pdc_hvtr_new(pdc, &int_ced, nullptr, &parms);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(pdc_hvtr_reclaim_item(h), i);
    EXPECT_EQ(h->ctab_size, 4);
    EXPECT_EQ(h->capacity, 16);

    for (int i = 4; i < 8; ++i)
        pdc_hvtr_release_item(h, i);
    EXPECT_EQ(h->ctab[1].data, nullptr);   /* the chunk went with its last item */
    EXPECT_FALSE(pdc_hvtr_check_idx(h, 5));

    /* no free items left in live chunks: the next chunk comes from the
     * freed entry, with its handles */
    EXPECT_EQ(pdc_hvtr_reclaim_item(h), 4);
    EXPECT_NE(h->ctab[1].data, nullptr);
    EXPECT_EQ(pdc_hvtr_reclaim_item(h), 5);
    // The table still has a fourth entry that was never used, yet the freed one was taken first.
    // So 4 and 5 came back, and not 12 and 13.
    EXPECT_EQ(h->ctab_size, 4);
    pdc_hvtr_delete(h);
}

TEST_F(Containers, HandleVectorItemsHoldAFreeListNode)
{
    /* items smaller than a list node, or of odd size, are raised to an
     * aligned size that can hold one */
    const size_t sizes[] = {1, 4, 12, 13, 24, 100};
    for (size_t sz : sizes) {
        SCOPED_TRACE(sz);
        const pdc_ced ced = {sz, nullptr, nullptr, nullptr};
        pdc_hvtr *h = pdc_hvtr_new(pdc, &ced, nullptr, nullptr);
        EXPECT_GE(h->ced.size, sizeof(pdc_hvtr_link));
        EXPECT_GE(h->ced.size, sz);
        // Items lie next to each other in a chunk, so the size must be a multiple of the link's
        // alignment for each item to be able to hold a link.
        EXPECT_EQ(h->ced.size % alignof(pdc_hvtr_link), 0u);
        for (int i = 0; i < 300; ++i)
            pdc_hvtr_reclaim_item(h);
        // Releasing every second item puts list nodes between items that are still live.
        for (int i = 0; i < 300; i += 2)
            pdc_hvtr_release_item(h, i);
        // Overwrites the bytes where the list node was. This is harmless only if the item has
        // fully left the free list before its handle is returned.
        for (int i = 0; i < 300; i += 2)
            memset(pdc__hvtr_at(h, pdc_hvtr_reclaim_item(h)), 0xAB, sz);
        pdc_hvtr_delete(h);
    }
}

TEST_F(Containers, HandleVectorMatchesModelUnderRandomUse)
{
    Log log;
    g_log = &log;
    g_counter = 0;
    // Small chunks, so that random releases can empty some of them and their table entries get
    // used again.
    pdc_hvtr_parms parms = {8, 3};
    pdc_hvtr *h = pdc_hvtr_new(pdc, &item_ced, nullptr, &parms);
    std::set<int> live;
    std::vector<int> freed;    /* stack of released handles */
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        // An empty set forces a reclaim, which also keeps the modulo below from dividing by zero.
        // At 55 against 45 percent the set gains about one item in ten steps, or some 2000 by the
        // end.
        if (live.empty() || rng() % 100 < 55) {
            int idx = pdc_hvtr_reclaim_item(h);
            ASSERT_FALSE(live.count(idx)) << idx;
            // The order of reuse is not asserted here, since a chunk that is freed takes its free
            // items with it. What must hold is that no live handle is handed out twice.
            if (!freed.empty() && freed.back() == idx)
                freed.pop_back();
            live.insert(idx);
            Item *it = static_cast<Item *>(pdc__hvtr_at(h, idx));
            // Holds only if the reclaim callback ran for this item and nothing has overwritten it
            // since.
            ASSERT_EQ(*it->owned, it->value);
        } else {
            auto pos = live.begin();
            std::advance(pos, rng() % live.size());
            // The release and the copy into freed both read through pos, which erase then
            // invalidates.
            pdc_hvtr_release_item(h, *pos);
            freed.push_back(*pos);
            live.erase(pos);
        }
    }
    // Runs two steps past either end, so handles outside the capacity are checked as dead as well.
    for (int i = -2; i < h->capacity + 2; ++i)
        ASSERT_EQ(pdc_hvtr_check_idx(h, i) != 0, live.count(i) != 0) << i;

    // Drops the releases made during the loop, so that the count below covers the deletion alone.
    log.released.clear();
    pdc_hvtr_delete(h);
    EXPECT_EQ(log.released.size(), live.size());
    g_log = nullptr;
}

TEST_F(Containers, HandleVectorDeleteReleasesLiveItemsAscending)
{
    Log log;
    g_log = &log;
    // Starting at 100 makes each value the handle plus 100. With 1 and 4 released, handles 0, 2, 3
    // and 5 remain, giving 100, 102, 103 and 105.
    g_counter = 100;
    pdc_hvtr *h = pdc_hvtr_new(pdc, &item_ced, nullptr, nullptr);
    for (int i = 0; i < 6; ++i)
        pdc_hvtr_reclaim_item(h);
    pdc_hvtr_release_item(h, 1);
    pdc_hvtr_release_item(h, 4);
    log.released.clear();
    pdc_hvtr_delete(h);
    EXPECT_EQ(log.released, (std::vector<int>{100, 102, 103, 105}));
    g_log = nullptr;
}

/* ---------------------------------------------------------------- memory */

TEST_F(Containers, AllocationsNameTheirCallers)
{
    struct Case {
        const char *caller;
        std::function<void()> op;
    };
    pdc_vtr *v = nullptr;
    pdc_hvtr *h = nullptr;
    pdc_bvtr *b = nullptr;
    // The rows build on each other and must stay in this order, because each operation runs once
    // failing and once for real. In the third row the vector already holds one item, so the
    // failing run stores 99 more and fails on the 100th push, where a second chunk is needed.
    const std::vector<Case> cases = {
        {"pdc_vtr_new", [&] { v = pdc_vtr_new(pdc, &int_ced, nullptr, nullptr); }},
        {"pdc_vtr_grow_ctab", [&] { pdc__vtr_push(v); }},
        {"pdc__vtr_push", [&] { for (int i = 0; i < 100; ++i) pdc__vtr_push(v); }},
        {"pdc_vtr_resize", [&] { pdc_vtr_resize(v, 5000); }},
        {"pdc_bvtr_new", [&] { b = pdc_bvtr_new(pdc, nullptr); }},
        {"pdc_bvtr_resize", [&] { pdc_bvtr_resize(b, 9000); }},
        {"pdc_hvtr_new", [&] { h = pdc_hvtr_new(pdc, &int_ced, nullptr, nullptr); }},
        {"pdc_hvtr_reclaim_item", [&] { pdc_hvtr_reclaim_item(h); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caller);
        /* the call fails when its first allocation fails, and names itself */
        alloc.fail_at = alloc.allocs + 1;
        alloc.fail_realloc = true;
        EXPECT_EQ(raised(pdc, c.op), 1000);
        EXPECT_EQ(std::string(pdc_get_errmsg(pdc)),
                  std::string("Out of memory in function ") + c.caller);
        // Failures are switched off before the operation is repeated, so that the next row finds
        // the container it expects.
        alloc.fail_at = -1;
        alloc.fail_realloc = false;
        c.op();
    }
    /* the failed calls left the containers as they were */
    EXPECT_EQ(pdc_vtr_size(v), 5000);
    // 9000 bits need 1125 bytes, which rounds up to two chunks of 1000.
    EXPECT_EQ(b->size, 2000);
    EXPECT_TRUE(pdc_hvtr_check_idx(h, 0));
    // The failed reclaim used up no handle: the successful one got 0, and 1 was never handed out.
    EXPECT_FALSE(pdc_hvtr_check_idx(h, 1));
    pdc_vtr_delete(v);
    pdc_bvtr_delete(b);
    pdc_hvtr_delete(h);
}

/* ---------------------------------------------------------------- sets */

TEST_F(Containers, UnicodeSetDeletionFreesEveryNode)
{
    // Nodes come from pdc_malloc, so the set can free them and the fixture can count them. The
    // last two fields are the children.
    auto node = [&](pdc_avl_node *l, pdc_avl_node *r) {
        pdc_avl_node *n = static_cast<pdc_avl_node *>(pdc_malloc(pdc, sizeof(pdc_avl_node), "t"));
        *n = {nullptr, nullptr, l, r};
        return n;
    };
    /* a degenerate chain as deep as a damaged tree could be */
    pdc_avl_node *root = nullptr;
    // The new node takes the old root as its left or right child in turn, which gives a zigzag
    // 100000 levels deep. A deletion that recursed once per level would need as many stack frames.
    for (int i = 0; i < 100000; ++i)
        root = (i % 2) ? node(root, nullptr) : node(nullptr, root);
    // The nodes of the chain have at most one child. This root adds the case of two, with a small
    // subtree on the left and the chain on the right.
    root = node(node(node(nullptr, nullptr), nullptr), root);

    // The set is put together by hand, as regular AVL insertion would keep the tree balanced and
    // never produce such a depth.
    pdc_uset *set = static_cast<pdc_uset *>(pdc_malloc(pdc, sizeof(pdc_uset), "t"));
    set->pdc = pdc;
    set->tree = static_cast<pdc_avl_tree *>(pdc_malloc(pdc, sizeof(pdc_avl_tree), "t"));
    *set->tree = {pdc, nullptr, nullptr, root};
    pdc_uset_delete(set);
    pdc_uset_delete(nullptr);
    /* TearDown checks that nothing is left */
}

} // namespace
