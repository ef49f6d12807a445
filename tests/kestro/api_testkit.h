/* Helpers of the library-object tests: the library's module headers,
 * objects with counting allocators, running internal calls in a library try
 * frame, reading a log file. */
#ifndef API_TESTKIT_H
#define API_TESTKIT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "p_color.h"
#include "p_document.h"
#include "p_extgstate.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_intern.h"
#include "p_page.h"
#include "p_params.h"

/* Client memory procedures that count blocks and can be told to fail. */
struct CountingClient {
    std::map<void *, size_t> live;
    int allocs = 0;
    int fail_at = -1;            /* number of the allocation that fails */
    bool keep_object = false;    /* the object's block is kept at free */
    void *kept = nullptr;
    PDF *first_object_arg = reinterpret_cast<PDF *>(1);
    std::string first_caller;

    static CountingClient *current;

    static void *alloc(PDF *p, size_t size, const char *caller)
    {
        CountingClient *c = current;
        if (c->allocs == 0) {
            c->first_object_arg = p;
            c->first_caller = caller != nullptr ? caller : "";
        }
        if (c->allocs++ == c->fail_at)
            return nullptr;
        void *m = std::malloc(size);
        c->live[m] = size;
        return m;
    }
    static void *realloc(PDF *, void *mem, size_t size, const char *)
    {
        CountingClient *c = current;
        if (c->allocs++ == c->fail_at)
            return nullptr;
        c->live.erase(mem);
        void *m = std::realloc(mem, size);
        c->live[m] = size;
        return m;
    }
    static void free(PDF *p, void *mem)
    {
        CountingClient *c = current;
        c->live.erase(mem);
        if (c->keep_object && mem == static_cast<void *>(p)) {
            c->kept = mem;
            return;
        }
        std::free(mem);
    }

    CountingClient() { current = this; }
    ~CountingClient()
    {
        std::free(kept);
        current = nullptr;
    }
};

inline CountingClient *CountingClient::current = nullptr;

/* A library object over the counting client; no block may be left once
 * it is deleted.  client_data is handed to the object as its opaque
 * pointer. */
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p = pdf__new(nullptr, CountingClient::alloc, CountingClient::realloc,
                     CountingClient::free, &client_data);
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        if (p != nullptr)
            pdf__delete(p);
        EXPECT_TRUE(client.live.empty()) << client.live.size() << " blocks left";
    }

    CountingClient client;
    int client_data = 42;
    PDF *p = nullptr;
};

/* Runs f inside a library try frame; the number of the error it raised,
 * 0 when none.  The frame is closed as an internal catch, so the object
 * stays usable. */
template <typename F>
int raised(PDF *p, F &&f)
{
    pdc_try_frame frame(p->core);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return pdc_get_errnum(p->core);
    }
    return 0;
}

inline std::string errmsg(PDF *p)
{
    return pdc_get_errmsg(p->core);
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#endif
