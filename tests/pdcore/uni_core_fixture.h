/* A core context for the Unicode, conversion, virtual-file and resource
 * tests, and a helper that runs code inside a try frame. */
#ifndef UNI_CORE_FIXTURE_H
#define UNI_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_resource.h"
#include "pc_string.h"
#include "pc_virtfile.h"

namespace unitest {

/* the pdcore tests' shared core */
using CoreTest = coretest::CoreTest;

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
