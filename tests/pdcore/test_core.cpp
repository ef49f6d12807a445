/* Core context: creation and deletion, memory through the client's hooks,
 * temporary memory, API entry and ICU set-up. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_mt.h"
#include "pc_resource.h"
#include "pc_virtfile.h"

using namespace coretest;

namespace {

// Adds one check to the base fixture. It runs after the base teardown, so a zero-size request made
// while tearing down counts as well.
class Core : public CoreTest {
protected:
    void TearDown() override
    {
        CoreTest::TearDown();
        EXPECT_FALSE(alloc.zero_size_seen);
    }
};

/* ------------------------- creation and deletion ------------------------ */

TEST_F(Core, InitialSettings)
{
    EXPECT_EQ(pdc->opaque, &alloc);
    EXPECT_STREQ(pdc->prodname, "Kestro");
    EXPECT_STREQ(pdc->full_version, "8.0.6p1");
    EXPECT_EQ(pdc->filenamehandling, -3);
    EXPECT_EQ(pdc->compatibility, 200);
    EXPECT_EQ(pdc->floatdigits, 4);
    EXPECT_EQ(pdc->apitextformat, 0);
    EXPECT_EQ(pdc->shutdownstrategy, 0);
    EXPECT_EQ(pdc->binding, nullptr);
    EXPECT_EQ(pdc->logg, nullptr);
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 0);
    EXPECT_STREQ(pdc_get_apiname(pdc), "");
    EXPECT_FALSE(pdc_error_is_pending(pdc));
    EXPECT_TRUE(alloc.saw_caller("pdc_new_core"));
}

// Sweeps the failing allocation through n = 1, 2, 3 and so on with a fresh allocator each time. As
// long as creation fails, new_core must return null and give back the blocks it got before the
// failure. The first n that succeeds lies past the last allocation of creation, and the sweep ends
// there.
TEST(CoreCreation, EveryFailedAllocationLeavesNothingBehind)
{
    for (long n = 1;; ++n) {
        Allocator alloc;
        alloc.fail_at = n;
        pdc_core *pdc = new_core(throwing_handler, &alloc);
        if (pdc != nullptr) {
            pdc_delete_core(pdc);
            EXPECT_TRUE(alloc.live.empty());
            // Success at n means creation made fewer than n allocations, so n > 3 shows that at
            // least three different failures were tried.
            EXPECT_GT(n, 3);
            break;
        }
        EXPECT_TRUE(alloc.live.empty()) << "failing allocation " << n;
        // Stops the sweep if creation keeps failing for a reason that has nothing to do with
        // fail_at.
        ASSERT_LT(n, 1000);
    }
}

TEST(CoreCreation, ClientAllocatorNeedsAllThreeHooks)
{
    Allocator alloc;
    // With an alloc hook given, a missing realloc or free hook makes creation return null before
    // anything is allocated, which is why the allocation count stays 0.
    EXPECT_EQ(pdc_new_core(nullptr, Allocator::alloc, nullptr, Allocator::free, &alloc, "K",
                           "8", "8"),
              nullptr);
    EXPECT_EQ(pdc_new_core(nullptr, Allocator::alloc, Allocator::realloc, nullptr, &alloc,
                           "K", "8", "8"),
              nullptr);
    EXPECT_EQ(alloc.allocs, 0);

    /* without an alloc hook the C library serves all three */
    pdc_core *pdc = pdc_new_core(nullptr, nullptr, Allocator::realloc, nullptr, &alloc, "K",
                                 "8", "8");
    ASSERT_NE(pdc, nullptr);
    // Takes a block through allocate, grow and free, so that a stray use of the realloc hook
    // passed above would show up in the counters.
    void *p = pdc_realloc(pdc, nullptr, 8, "t");
    p = pdc_realloc(pdc, p, 16, "t");
    pdc_free(pdc, p);
    pdc_delete_core(pdc);
    EXPECT_EQ(alloc.allocs + alloc.reallocs + alloc.frees, 0);
}

// Puts a core into as many memory-holding states as possible, then checks that deletion alone
// releases everything through the client's hooks.
TEST(CoreCycle, ClientAllocatorSeesEverythingFreed)
{
    Allocator alloc;
    pdc_core *pdc = new_core(throwing_handler, &alloc);
    ASSERT_NE(pdc, nullptr);

    // The binding string must come from pdc_malloc, because deleting the core frees it along with
    // the rest.
    pdc->binding = static_cast<char *>(pdc_malloc(pdc, 4, "binding"));
    std::strcpy(pdc->binding, "C++");
    ASSERT_TRUE(pdc_enter_api(pdc, "PDF_new2"));
    // This reason stays stored until the next raise, so the error 1000 raised below reads
    // "Password: Out of memory in function cycle".
    pdc_push_errmsg(pdc, 1309, nullptr, nullptr, nullptr, nullptr);
    pdc_add_resource(pdc, "SearchPath", "/nonexistent/fonts", nullptr);
    static const char data[] = "virtual contents";
    pdc__create_pvf(pdc, "cycle.txt", data, sizeof data, "copy");
    pdc_init_icu(pdc);
    pdc_tmlist_cleanup(pdc);   /* as at the end of an API call */

    {
        pdc_try_frame frame(pdc);
        try {
            for (int i = 0; i < 30; ++i)
                pdc_malloc_tmp(pdc, 100, "cycle", nullptr, nullptr);
            // Opens 25 more frames on top of the frame object and never closes them one by one.
            // The level check below shows that they are gone once the frame object has been left.
            for (int i = 0; i < 25; ++i)
                pdc_jbuf(pdc, pdc_false);
            pdc_error(pdc, 1000, "cycle", nullptr, nullptr, nullptr);
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Password: Out of memory in function cycle");
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
    // The cleanup above emptied the list, so just the 30 blocks of the loop count. Neither the
    // raise nor the catch frees temporary memory.
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 30);
    // Makes sure that blocks are still held at this point; otherwise the empty set after deletion
    // would prove nothing.
    EXPECT_FALSE(alloc.live.empty());

    pdc_delete_core(pdc);
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    EXPECT_EQ(alloc.allocs, alloc.frees);
}

/* --------------------------------- memory -------------------------------- */

TEST_F(Core, AllocationsGoThroughTheHooksWithTheCallerName)
{
    // Creating the core has already used the hooks, so the counts below are taken relative to this
    // value.
    long before = alloc.allocs;
    char *m = static_cast<char *>(pdc_malloc(pdc, 10, "my_malloc"));
    char *c = static_cast<char *>(pdc_calloc(pdc, 64, "my_calloc"));
    // There is no separate calloc hook: pdc_calloc takes its block from the alloc hook too, so two
    // calls add two. The zeros are then checked byte by byte.
    EXPECT_EQ(alloc.allocs, before + 2);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(c[i], 0);
    char *r = static_cast<char *>(pdc_realloc(pdc, nullptr, 5, "my_realloc0"));
    EXPECT_EQ(alloc.allocs, before + 3);   /* null block: the alloc hook */
    // Five bytes include the terminating null, which the string comparison after growing the block
    // relies on.
    std::memcpy(r, "abcd", 5);
    r = static_cast<char *>(pdc_realloc(pdc, r, 500, "my_realloc"));
    EXPECT_STREQ(r, "abcd");
    EXPECT_EQ(alloc.reallocs, 1);
    for (const char *name : {"my_malloc", "my_calloc", "my_realloc0", "my_realloc"})
        EXPECT_TRUE(alloc.saw_caller(name)) << name;

    long frees = alloc.frees;
    // Freeing null is allowed and never reaches the free hook, so the count does not move.
    pdc_free(pdc, nullptr);
    EXPECT_EQ(alloc.frees, frees);
    pdc_free(pdc, m);
    pdc_free(pdc, c);
    pdc_free(pdc, r);
    EXPECT_EQ(alloc.frees, frees + 3);
}

TEST_F(Core, AllocationFailuresRaise)
{
    // A size of 0 is refused with 1910 in malloc, realloc and calloc alike. The hook must not be
    // asked for zero bytes, which the fixture checks at teardown.
    EXPECT_EQ(raised([&] { pdc_malloc(pdc, 0, "zero"); }), 1910);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Tried to allocate 0 bytes in function zero");
    EXPECT_EQ(raised([&] { pdc_realloc(pdc, nullptr, 0, "rzero"); }), 1910);
    EXPECT_EQ(raised([&] { pdc_calloc(pdc, 0, "czero"); }), 1910);

    // fail_at is the running number of the allocation to fail, so the current count plus one hits
    // the very next request.
    alloc.fail_at = alloc.allocs + 1;
    EXPECT_EQ(raised([&] { pdc_malloc(pdc, 10, "starved"); }), 1000);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Out of memory in function starved");

    alloc.fail_realloc = true;
    void *p = pdc_malloc(pdc, 10, "p");
    // The old block survives a failed realloc and still belongs to the test, which frees it once
    // the hook works again.
    EXPECT_EQ(raised([&] { pdc_realloc(pdc, p, 20, "grow"); }), 1000);
    alloc.fail_realloc = false;
    pdc_free(pdc, p);
}

TEST_F(Core, DroppedOutOfMemoryStillNeverReturnsNull)
{
    pdc_try_frame frame(pdc);
    try {
        pdc_error(pdc, 1200, nullptr, nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        /* error pending: the allocation failure cannot be raised, but the
         * caller must not get null */
        alloc.fail_at = alloc.allocs + 1;
        bool threw = false;
        try {
            // An ordinary second error would be dropped and pdc_error would return, leaving
            // pdc_malloc without a block. It throws 1000 directly instead, while the core keeps
            // 1200 as its recorded error.
            pdc_malloc(pdc, 10, "late");
        } catch (const pdc_exception &ex) {
            threw = true;
            EXPECT_EQ(ex.errnum, 1000);
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(pdc_get_errnum(pdc), 1200);
        // Called last on purpose: it ends the pending state, and the allocation above has to fail
        // while 1200 is still pending.
        frame.catch_intern();
    }
}

TEST_F(Core, FreeStreamClearsTheRecord)
{
    // The record itself lives on the stack and only its buffer comes from the core. The call frees
    // the buffer and resets both pointers and both sizes, so no stale data pointer is left.
    pdc_memstream ms;
    ms.buffer = static_cast<pdc_byte *>(pdc_malloc(pdc, 32, "stream"));
    ms.data = ms.buffer;
    ms.length = 10;
    ms.capacity = 32;
    pdc_free_stream(pdc, &ms);
    EXPECT_EQ(ms.buffer, nullptr);
    EXPECT_EQ(ms.data, nullptr);
    EXPECT_EQ(ms.length, 0u);
    EXPECT_EQ(ms.capacity, 0u);
}

/* --------------------------- temporary memory ---------------------------- */

struct DestructorLog {
    // Holds the values found in the blocks, in the order their destructors ran.
    std::vector<int> order;
};

// Reads the block's content, so it relies on the destructor being run before the block is freed.
void log_destructor(void *opaque, void *mem)
{
    static_cast<DestructorLog *>(opaque)->order.push_back(*static_cast<int *>(mem));
}

// Registers the block first and fills it afterwards. A cleanup must not come in between, as
// log_destructor would read an unset value.
int *tmp_int(pdc_core *pdc, int value, DestructorLog *log)
{
    int *p = static_cast<int *>(pdc_malloc_tmp(pdc, sizeof(int), "tmp_int", log, log_destructor));
    *p = value;
    return p;
}

TEST_F(Core, CleanupRunsDestructorsInRegistrationOrder)
{
    DestructorLog log;
    for (int i = 1; i <= 25; ++i)   /* beyond one chunk of the list */
        tmp_int(pdc, i, &log);
    // An ordinary block becomes temporary when it is inserted. From then on the list owns it, and
    // the test must not free it.
    int *own = static_cast<int *>(pdc_malloc(pdc, sizeof(int), "own"));
    *own = 99;
    pdc_insert_mem_tmp(pdc, own, &log, log_destructor);
    int *zeroed = static_cast<int *>(pdc_calloc_tmp(pdc, sizeof(int), "z", &log, log_destructor));
    EXPECT_EQ(*zeroed, 0);
    // 25 integers, the inserted block and the zeroed one make 27 entries.
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 27);
    EXPECT_TRUE(alloc.saw_caller("pdc_tmlist_grow"));

    pdc_tmlist_cleanup(pdc);
    std::vector<int> expected;
    for (int i = 1; i <= 25; ++i)
        expected.push_back(i);
    expected.push_back(99);
    // The zeroed block was registered last and never written, so its destructor logs 0 at the end.
    expected.push_back(0);
    EXPECT_EQ(log.order, expected);
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 0);
}

TEST_F(Core, FreeTmpKeepsTheOrderOfTheRest)
{
    DestructorLog log;
    tmp_int(pdc, 1, &log);
    int *two = tmp_int(pdc, 2, &log);
    tmp_int(pdc, 3, &log);
    // Freeing one entry runs its destructor at once, so the log holds 2 before any cleanup. The
    // later cleanup adds 1 and 3 in their old order.
    pdc_free_tmp(pdc, two);
    EXPECT_EQ(log.order, std::vector<int>({2}));
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 2);
    pdc_tmlist_cleanup(pdc);
    EXPECT_EQ(log.order, std::vector<int>({2, 1, 3}));
}

// Tells two registrations of the same block apart. The content of the block can't do that, so the
// identity travels in the opaque pointer.
struct Tagged {
    std::vector<std::string> *seen;
    const char *tag;
};

void tag_destructor(void *opaque, void *)
{
    Tagged *t = static_cast<Tagged *>(opaque);
    t->seen->push_back(t->tag);
}

TEST_F(Core, FreeTmpOfATwiceRegisteredBlockRemovesTheNewerEntry)
{
    std::vector<std::string> seen;
    Tagged older{&seen, "older"}, newer{&seen, "newer"};
    void *block = pdc_malloc_tmp(pdc, 8, "twice", &older, tag_destructor);
    // A second registration of the same address adds an entry of its own instead of replacing the
    // first, so the count becomes 2.
    pdc_insert_mem_tmp(pdc, block, &newer, tag_destructor);
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 2);

    long frees = alloc.frees;
    // Only the newer entry goes and only its destructor runs. Freeing the block now would leave
    // the older entry with a dangling pointer.
    pdc_free_tmp(pdc, block);
    EXPECT_EQ(seen, std::vector<std::string>({"newer"}));
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 1);
    /* the older entry still holds the block: it is freed once, with that entry */
    EXPECT_EQ(alloc.frees, frees);
    pdc_tmlist_cleanup(pdc);
    EXPECT_EQ(seen, std::vector<std::string>({"newer", "older"}));
    EXPECT_EQ(alloc.frees, frees + 1);
}

TEST_F(Core, ReallocTmpMovesEveryRegistrationOfTheBlock)
{
    void *block = pdc_malloc_tmp(pdc, 8, "twice", nullptr, nullptr);
    pdc_insert_mem_tmp(pdc, block, nullptr, nullptr);
    void *moved = pdc_realloc_tmp(pdc, block, 1 << 16, "grow");
    // Each call removes one registration. Had the move updated only one entry, the second call
    // would not find the new address and would raise 1918.
    pdc_free_tmp(pdc, moved);
    pdc_free_tmp(pdc, moved);
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 0);
}

TEST_F(Core, UnregisteredBlocksRaise)
{
    // The address of a stack variable can't be in the list, so both calls must raise before they
    // treat it as heap memory.
    int local = 0;
    EXPECT_EQ(raised([&] { pdc_free_tmp(pdc, &local); }), 1918);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Illegal call to free_tmp()");
    EXPECT_EQ(raised([&] { pdc_realloc_tmp(pdc, &local, 10, "grower"); }), 1916);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Illegal call to realloc_tmp() in function grower");
}

TEST_F(Core, ReallocTmpKeepsTheBlockRegistered)
{
    char *p = static_cast<char *>(pdc_malloc_tmp(pdc, 4, "small", nullptr, nullptr));
    std::memcpy(p, "abc", 4);
    p = static_cast<char *>(pdc_realloc_tmp(pdc, p, 4096, "big"));
    EXPECT_STREQ(p, "abc");
    // The entry follows the block to its new address. A count of 2 would mean that the old address
    // was still registered and would be freed again.
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 1);
    pdc_free_tmp(pdc, p);
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 0);
}

// State of a destructor that registers further blocks: remaining is how many more it may add,
// destroyed counts its calls.
struct Chain {
    pdc_core *pdc;
    int remaining;
    int destroyed;
};

// With remaining = 3 the calls see 3, 2, 1 and 0. The first three register another block and the
// fourth stops, which gives 4 calls in all. Cleanup must therefore cope with a list that grows
// while it is being emptied.
void chain_destructor(void *opaque, void *)
{
    Chain *c = static_cast<Chain *>(opaque);
    ++c->destroyed;
    if (c->remaining-- > 0)
        pdc_malloc_tmp(c->pdc, 16, "chain", c, chain_destructor);
}

TEST_F(Core, MemoryRegisteredByADestructorIsCleanedToo)
{
    Chain chain{pdc, 3, 0};
    pdc_malloc_tmp(pdc, 16, "chain", &chain, chain_destructor);
    pdc_tmlist_cleanup(pdc);
    EXPECT_EQ(chain.destroyed, 4);
    EXPECT_EQ(pdc_get_tmlist_count(pdc), 0);
}

TEST_F(Core, DeletionFreesTemporaryMemoryLeftOver)
{
    DestructorLog log;
    tmp_int(pdc, 7, &log);
    // Deletes the fixture's core early, with one temporary block still registered. Its destructor
    // must run, so 7 appears in the log.
    pdc_delete_core(pdc);
    EXPECT_EQ(log.order, std::vector<int>({7}));
    // Replaces the deleted core, as pdc would otherwise still point to freed memory when the
    // fixture is torn down.
    pdc = new_core(throwing_handler, &alloc);
    ASSERT_NE(pdc, nullptr);
}

/* ------------------------------- API entry ------------------------------- */

struct ApiNameCase {
    bool objorient;
    const char *binding;
    const char *name;
    const char *expected;
};

TEST_F(Core, ApiNameRules)
{
    // A leading newline is dropped. With objorient set, the part up to the underscore goes too. A
    // trailing 2 is cut only for the C++ binding, and not when it is the whole name. Both cuts can
    // combine: PDF_load_font2 becomes load_font. The last name is cut to 31 characters.
    const ApiNameCase cases[] = {
        {false, nullptr, "PDF_begin_page", "PDF_begin_page"},
        {true, nullptr, "PDF_begin_page", "begin_page"},
        {true, nullptr, "nounderscore", "nounderscore"},
        {true, nullptr, "\nPDF_end_page", "end_page"},
        {false, nullptr, "\nPDF_end_page", "PDF_end_page"},
        {false, "C++", "PDF_new2", "PDF_new"},
        {false, nullptr, "PDF_new2", "PDF_new2"},
        {false, "C++", "2", "2"},
        {true, "C++", "PDF_load_font2", "load_font"},
        {false, nullptr, "PDF_a_very_long_function_name_beyond_limits",
         "PDF_a_very_long_function_name_b"},
    };
    for (const ApiNameCase &c : cases) {
        pdc->objorient = c.objorient;
        // The core owns the binding string, so the old one is freed before the pointer is
        // replaced. In the first round it is null, which pdc_free accepts.
        pdc_free(pdc, pdc->binding);
        pdc->binding = nullptr;
        if (c.binding != nullptr) {
            pdc->binding = static_cast<char *>(pdc_malloc(pdc, std::strlen(c.binding) + 1, "b"));
            std::strcpy(pdc->binding, c.binding);
        }
        // Leaves an old error number behind, so that the check for 0 shows that entering the API
        // resets it.
        pdc_set_errmsg(pdc, 1200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(pdc_enter_api(pdc, c.name));
        EXPECT_STREQ(pdc_get_apiname(pdc), c.expected) << c.name;
        EXPECT_EQ(pdc_get_errnum(pdc), 0);
    }
}

/* ---------------------------------- ICU ---------------------------------- */

TEST(CoreIcu, InitialisedOnceAndShutDownByTheLastCore)
{
    pdc_core *a = new_core(throwing_handler, nullptr);
    pdc_core *b = new_core(throwing_handler, nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // The reference count is shared by all cores of the process, so the test compares with the
    // value found here rather than with 0.
    int base = pdc_mt_get_refcount(PDC_MT_MUTEX_ICU);

    pdc_init_icu(a);
    pdc_init_icu(a);   /* once per core */
    EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), base + 1);
    pdc_init_icu(b);
    EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), base + 2);

    // Core a asked for ICU twice but holds one reference, so deleting it lowers the count by one
    // and leaves the reference of b in place.
    pdc_delete_core(a);
    EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), base + 1);
    pdc_delete_core(b);
    EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), base);
    EXPECT_FALSE(pdc_mt_in_error(PDC_MT_MUTEX_ICU));
}

}  // namespace
