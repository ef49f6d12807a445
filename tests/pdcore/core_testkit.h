/* Test helpers for the core context: a counting client allocator, error
 * handlers that record or throw, the error number of a call, and the
 * fixture of a core that the pdcore tests share. */
#ifndef CORE_TESTKIT_H
#define CORE_TESTKIT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pc_core.h"

namespace coretest {

/* Client allocator: counts calls, keeps the live blocks, can be told to
 * fail the n-th allocation or every reallocation. */
struct Allocator {
    std::set<void *> live;
    std::vector<std::string> callers;
    long allocs = 0;
    long reallocs = 0;
    long frees = 0;
    long fail_at = -1;          /* fail the allocation with this number (1-based) */
    bool fail_realloc = false;
    bool zero_size_seen = false;

    static void *alloc(void *opaque, size_t size, const char *caller)
    {
        Allocator *a = static_cast<Allocator *>(opaque);
        a->callers.push_back(caller != nullptr ? caller : "");
        if (size == 0)
            a->zero_size_seen = true;
        if (++a->allocs == a->fail_at)
            return nullptr;
        void *p = std::malloc(size);
        a->live.insert(p);
        return p;
    }

    static void *realloc(void *opaque, void *mem, size_t size, const char *caller)
    {
        Allocator *a = static_cast<Allocator *>(opaque);
        a->callers.push_back(caller != nullptr ? caller : "");
        ++a->reallocs;
        if (size == 0)
            a->zero_size_seen = true;
        if (a->fail_realloc)
            return nullptr;
        void *p = std::realloc(mem, size);
        a->live.erase(mem);
        a->live.insert(p);
        return p;
    }

    static void free(void *opaque, void *mem)
    {
        Allocator *a = static_cast<Allocator *>(opaque);
        ++a->frees;
        a->live.erase(mem);
        std::free(mem);
    }

    bool saw_caller(const std::string &name) const
    {
        for (const std::string &c : callers)
            if (c == name)
                return true;
        return false;
    }
};

/* What an error handler was given. */
struct HandlerCall {
    int type;
    std::string msg;
};

/* Thrown by ThrowingHandler so that a test regains control. */
struct HandlerThrown {
    HandlerCall call;
};

inline void throwing_handler(void *, int type, const char *msg)
{
    throw HandlerThrown{{type, msg != nullptr ? msg : ""}};
}

/* Records every call and returns (the core goes on). */
inline std::vector<HandlerCall> &recorded_calls()
{
    static std::vector<HandlerCall> calls;
    return calls;
}

inline void recording_handler(void *, int type, const char *msg)
{
    recorded_calls().push_back({type, msg != nullptr ? msg : ""});
}

inline pdc_core *new_core(pdc_error_fp handler, Allocator *a)
{
    if (a == nullptr)
        return pdc_new_core(handler, nullptr, nullptr, nullptr, nullptr, "Kestro", "8",
                            "8.0.6p1");
    return pdc_new_core(handler, Allocator::alloc, Allocator::realloc, Allocator::free, a,
                        "Kestro", "8", "8.0.6p1");
}

/* Runs f inside a try frame; the number of the error it raised, or 0. */
template <class F>
int raised(pdc_core *pdc, F f)
{
    pdc_try_frame frame(pdc);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return pdc_get_errnum(pdc);
    }
    return 0;
}

/* Runs f inside a try frame; the number the thrown exception carries, or 0. */
template <class F>
int thrown(pdc_core *pdc, F f)
{
    pdc_try_frame frame(pdc);
    try {
        f();
    } catch (const pdc_exception &e) {
        frame.catch_intern();
        return e.errnum;
    }
    return 0;
}

/* A core over the counting allocator whose errors outside a try frame
 * throw HandlerThrown; no block may be left once it is deleted. */
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdc = new_core(throwing_handler, &alloc);
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override
    {
        pdc_delete_core(pdc);
        pdc = nullptr;
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks leaked";
    }

    /* Runs f inside a try frame; the number of the error raised, or 0. */
    template <class F>
    int raised(F f)
    {
        return thrown(pdc, f);
    }
    template <class F>
    int raised(pdc_core *core, F f)
    {
        return coretest::raised(core, f);
    }

    std::string errmsg() const { return pdc_get_errmsg(pdc); }

    Allocator alloc;
    pdc_core *pdc = nullptr;
};

}  // namespace coretest

#endif
