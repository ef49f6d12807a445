/* A core context for the Unicode, conversion, virtual-file and resource
 * tests, and a helper that runs code inside a try frame. */
#ifndef UNI_CORE_FIXTURE_H
#define UNI_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc_core.h"
#include "pc_resource.h"
#include "pc_string.h"
#include "pc_virtfile.h"

namespace unitest {

inline void fatal_handler(void *, int, const char *msg)
{
    std::fprintf(stderr, "unexpected uncaught library error: %s\n", msg);
}

class CoreTest : public ::testing::Test {
protected:
    pdc_core *pdc = nullptr;

    void SetUp() override
    {
        pdc = pdc_new_core(fatal_handler, nullptr, nullptr, nullptr, nullptr,
                           "Kestro", "8", "8.0.6p1");
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override
    {
        pdc_tmlist_cleanup(pdc);
        pdc_delete_reslist(pdc);
        pdc_delete_filesystem(pdc);
        if (pdc->bstr_ring != nullptr) {
            pdc_bsrb_delete(static_cast<pdc_bsrb *>(pdc->bstr_ring));
            pdc->bstr_ring = nullptr;
        }
        pdc_delete_core(pdc);
    }

    /* Runs f inside a try frame; the number of the error raised, or 0. */
    template <class F>
    int raised(F f)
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

    std::string errmsg() { return pdc_get_errmsg(pdc); }
};

inline std::vector<unsigned char> bytes(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return std::vector<unsigned char>(b, b + n);
}

inline std::vector<unsigned char> bytes(std::initializer_list<int> l)
{
    std::vector<unsigned char> v;
    for (int x : l)
        v.push_back(static_cast<unsigned char>(x));
    return v;
}

} // namespace unitest

#endif
