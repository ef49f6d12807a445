/* One-time initialisation: counting, threads, failures and the error state.
 * Scenarios that leave the once slot unusable run in a child process. */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_mt.h"

using namespace coretest;

namespace {

// pdc_mt_init_once() and pdc_mt_shutdown_once() take plain function pointers that get nothing but
// the core, so the callbacks report through these globals. They are atomic because two worker
// threads may reach them at once.
std::atomic<int> inits{0};
std::atomic<int> shutdowns{0};
std::atomic<int> busy{0};           /* callbacks running at the same time */
// High-water mark of busy. A value of 1 after a round means that no two callbacks overlapped.
std::atomic<int> max_busy{0};
std::atomic<bool> init_raises{false};
std::atomic<int> init_result{1};

void enter_callback()
{
    int now = ++busy;
    int seen = max_busy.load();
    // A failed exchange loads the current maximum into seen, so the loop ends once now is stored
    // or another thread has stored at least as much. With now = 2 and seen = 1 it stores 2.
    while (now > seen && !max_busy.compare_exchange_weak(seen, now)) {
    }
    // Keeps the callback open long enough for a second thread to run into it. Without the pause an
    // overlap could pass unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --busy;
}

int count_init(pdc_core *pdc)
{
    // Raises before enter_callback() and the count, so a failing init leaves busy and inits as
    // they were.
    if (init_raises)
        pdc_error(pdc, 1968, "-1", nullptr, nullptr, nullptr);
    enter_callback();
    ++inits;
    return init_result;
}

int count_shutdown(pdc_core *)
{
    enter_callback();
    ++shutdowns;
    return 1;
}

// Succeeds and counts nothing. It matters only by its address, which differs from that of
// count_init.
int other_init(pdc_core *)
{
    return 1;
}

int other_shutdown(pdc_core *)
{
    return 1;
}

void reset_counters()
{
    inits = 0;
    shutdowns = 0;
    max_busy = 0;
    init_raises = false;
    init_result = 1;
}

pdc_core *core()
{
    return new_core(throwing_handler, nullptr);
}

TEST(MtOnce, TwoThreadsInitialiseAndShutDownExactlyOnce)
{
    for (int round = 1; round <= 3; ++round) {
        reset_counters();
        // Two workers and the main thread make three parties. Main looks at the counters between
        // its second and third arrival, while both workers hold the slot and wait, so the
        // reference count must read 2 there.
        std::barrier sync(3);
        auto worker = [&sync] {
            pdc_core *pdc = core();
            sync.arrive_and_wait();            /* start together */
            EXPECT_EQ(pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init), 1);
            sync.arrive_and_wait();            /* both initialised */
            sync.arrive_and_wait();            /* main has looked */
            EXPECT_EQ(pdc_mt_shutdown_once(pdc, PDC_MT_MUTEX_ICU, count_shutdown), 1);
            pdc_delete_core(pdc);
        };
        std::thread a(worker), b(worker);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        EXPECT_EQ(inits, 1) << "round " << round;
        EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), 2);
        sync.arrive_and_wait();
        a.join();
        b.join();
        EXPECT_EQ(shutdowns, 1) << "round " << round;
        EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), 0);
        EXPECT_EQ(max_busy, 1);
    }
    EXPECT_FALSE(pdc_mt_in_error(PDC_MT_MUTEX_ICU));
}

TEST(MtOnce, FailedInitLeavesTheCountAlone)
{
    reset_counters();
    pdc_core *pdc = core();

    init_raises = true;
    EXPECT_EQ(thrown(pdc, [&] { pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init); }), 1968);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Initialization of shaping engine failed (status: -1)");
    EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), 0);
    init_raises = false;

    init_result = 0;
    EXPECT_EQ(pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init), 0);
    EXPECT_EQ(pdc_mt_get_refcount(PDC_MT_MUTEX_ICU), 0);
    init_result = 1;

    /* the mutex was released each time: a normal round still works */
    EXPECT_EQ(pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init), 1);
    EXPECT_EQ(pdc_mt_shutdown_once(pdc, PDC_MT_MUTEX_ICU, count_shutdown), 1);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(pdc_mt_in_error(PDC_MT_MUTEX_ICU));
    pdc_delete_core(pdc);
}

TEST(MtOnce, UnknownSlotIsAnInternalError)
{
    pdc_core *pdc = core();
    EXPECT_EQ(thrown(pdc, [&] { pdc_mt_init_once(pdc, 1, count_init); }), 1926);
    EXPECT_EQ(std::string(pdc_get_errmsg(pdc)).rfind(
                  "Internal error: assertion failed in file 'pc_mt.cpp', line ", 0),
              0u);
    EXPECT_EQ(pdc_mt_shutdown_once(pdc, 1, count_shutdown), 0);
    EXPECT_FALSE(pdc_mt_in_error(PDC_MT_MUTEX_ICU));
    EXPECT_EQ(pdc_mt_mutex_size(), 0u);
    pdc_delete_core(pdc);
}

TEST(MtOnce, ThreadAndProcessIdsAreHex)
{
    pdc_core *pdc = core();
    std::string tid = pdc_mt_pt_get_thread_id(pdc);
    std::string pid = pdc_mt_pt_getpid(pdc);
    EXPECT_GE(tid.size(), 8u);
    EXPECT_GE(pid.size(), 8u);
    EXPECT_EQ(pid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(tid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    pdc_delete_core(pdc);
}

/* ---------------- scenarios that end in the error state ------------------ */

int second_init_scenario()
{
    // Each scenario returns 0 when everything holds, otherwise the number of the step that failed,
    // which becomes the exit status of the child.
    pdc_core *pdc = core();
    if (pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init) != 1)
        return 1;
    if (thrown(pdc, [&] { pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, other_init); }) != 1926)
        return 2;
    if (!pdc_mt_in_error(PDC_MT_MUTEX_ICU))
        return 3;
    // The error state lasts: even the original init function is now turned away with 0 and isn't
    // called.
    int before = inits;
    if (pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init) != 0 || inits != before)
        return 4;
    if (pdc_mt_shutdown_once(pdc, PDC_MT_MUTEX_ICU, count_shutdown) != 0 || shutdowns != 0)
        return 5;
    pdc_delete_core(pdc);
    return 0;
}

int second_shutdown_scenario()
{
    pdc_core *a = core();
    pdc_core *b = core();
    if (pdc_mt_init_once(a, PDC_MT_MUTEX_ICU, count_init) != 1
        || pdc_mt_init_once(b, PDC_MT_MUTEX_ICU, count_init) != 1)
        return 1;
    if (pdc_mt_shutdown_once(a, PDC_MT_MUTEX_ICU, count_shutdown) != 1)
        return 2;
    // The first shutdown only lowered the count from 2 to 1. The last one is where a callback
    // would run, and a different function there ends in the error state.
    if (pdc_mt_shutdown_once(b, PDC_MT_MUTEX_ICU, other_shutdown) != 0)
        return 3;
    if (!pdc_mt_in_error(PDC_MT_MUTEX_ICU) || shutdowns != 0)
        return 4;
    pdc_delete_core(a);
    pdc_delete_core(b);
    return 0;
}

int shutdown_at_zero_scenario()
{
    pdc_core *pdc = core();
    if (pdc_mt_shutdown_once(pdc, PDC_MT_MUTEX_ICU, count_shutdown) != 0)
        return 1;
    if (!pdc_mt_in_error(PDC_MT_MUTEX_ICU) || shutdowns != 0)
        return 2;
    if (pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, count_init) != 0 || inits != 0)
        return 3;
    pdc_delete_core(pdc);
    return 0;
}

int strategy_one_scenario()
{
    pdc_core *a = core();
    pdc_core *b = core();
    a->shutdownstrategy = 1;
    b->shutdownstrategy = 1;
    if (pdc_mt_init_once(a, PDC_MT_MUTEX_ICU, count_init) != 1
        || pdc_mt_init_once(b, PDC_MT_MUTEX_ICU, count_init) != 1)
        return 1;
    // With strategy 1 the second init doesn't raise the count to 2, and the shutdowns below report
    // success without running the callback or lowering the count.
    if (inits != 1 || pdc_mt_get_refcount(PDC_MT_MUTEX_ICU) != 1)
        return 2;
    if (pdc_mt_shutdown_once(a, PDC_MT_MUTEX_ICU, count_shutdown) != 1
        || pdc_mt_shutdown_once(b, PDC_MT_MUTEX_ICU, count_shutdown) != 1)
        return 3;
    if (shutdowns != 0 || pdc_mt_get_refcount(PDC_MT_MUTEX_ICU) != 1)
        return 4;
    pdc_delete_core(a);
    pdc_delete_core(b);
    return 0;
}

// googletest runs suites whose names end in DeathTest before the others, so the children are
// started before MtOnce creates its threads.
TEST(MtOnceDeathTest, ErrorStatesAndStrategyOne)
{
    struct Scenario {
        const char *what;
        int (*run)();
    };
    const Scenario scenarios[] = {
        {"a different init function", second_init_scenario},
        {"a different shutdown function", second_shutdown_scenario},
        {"shutdown at count zero", shutdown_at_zero_scenario},
        {"shutdown strategy 1", strategy_one_scenario},
    };
    for (const Scenario &s : scenarios) {
        // The scenarios compare the counters with 0, so they can't start from values another test
        // left behind.
        reset_counters();
        // std::exit() ends the child only. The slot of this process keeps its state, so the error
        // state of one scenario doesn't reach the next.
        EXPECT_EXIT(std::exit(s.run()), ::testing::ExitedWithCode(0), "") << s.what;
    }
}

}  // namespace
