/* The stand-ins of modules to come are weak definitions; once a module
 * defines the same function the stand-in must go.  The library's archive
 * is read with nm: no symbol may be defined both weak and strong. */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "testkit.h"

namespace {

/* Symbols defined weak (W) in one object and as code (T) in another, one
 * per line, from nm's listing of an archive. */
std::string weak_with_strong_twin(const std::string &listing)
{
    std::set<std::string> weak, strong;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string a, b, c;
        if (!(fields >> a >> b))
            continue;
        std::string type, name;
        if (fields >> c) {
            type = b;
            name = c;
        } else {
            type = a;      /* undefined symbols have no address */
            name = b;
        }
        if (type == "W")
            weak.insert(name);
        else if (type == "T")
            strong.insert(name);
    }
    std::string out;
    for (const std::string &name : weak)
        if (strong.count(name) != 0)
            out += name + "\n";
    return out;
}

TEST(StandIns, NoWeakStandInHasAStrongTwin)
{
    RunResult r = run("nm '" KESTRO_STATIC_LIB "'");
    ASSERT_EQ(r.status, 0) << r.err;
    /* the stand-ins are there to be checked (C++ names, mangled) */
    ASSERT_NE(r.out.find(" W _Z25pdf_get_hypertextencoding"), std::string::npos);
    EXPECT_EQ(weak_with_strong_twin(r.out), "");
}

TEST(StandIns, TwinsAreFoundAcrossObjects)
{
    const std::string listing = "\np_hooks.cpp.o:\n"
                                "0000000000000010 W pdf_set_fillrule\n"
                                "0000000000000020 W pdf_init_fonts\n"
                                "                 U pdf_get_fillrule\n"
                                "\np_gstate.cpp.o:\n"
                                "0000000000000100 T pdf_set_fillrule\n"
                                "0000000000000200 T pdf_get_fillrule\n"
                                "0000000000000300 t pdf_init_fonts\n";
    EXPECT_EQ(weak_with_strong_twin(listing), "pdf_set_fillrule\n");
}

}  // namespace
