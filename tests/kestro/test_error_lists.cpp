/* The numbered messages of every module come from one list each: every row
 * is registered with the core of a library object, no number and no symbol
 * is defined twice, and raising by symbol checks the parameter count when
 * it is compiled. */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "api_testkit.h"
#include "testkit.h"

namespace {

// One row of a message list as plain data. The symbol is kept as text, so its spelling can be
// checked as well as its number.
struct Row {
    const char *symbol;
    int number;
    int nparms;
    const char *text;
};

#define PDC_SUPPORT_ADDRESS "support@kestro.example"
// Turns each row of an included list into one initializer with its own trailing comma, so the
// include alone fills the array. #sym takes the symbol's name as written, not its value.
#define PDC_ERRDEF(sym, num, nparms, text) {#sym, num, nparms, text},
const Row core_rows[] = {
#include "pc_errors.def"
};
const Row library_rows[] = {
#include "p_errors.def"
};
#undef PDC_ERRDEF

// Puts a list beside the table the library registers. n is counted from the rows here and table_n
// comes from the library, so a row missing on either side shows up as a difference.
struct List {
    const char *name;
    const Row *rows;
    size_t n;
    const char *prefix;
    int first, last;              /* the module's number range */
    const pdc_error_info *table;  /* what the module registers */
    int table_n;
};

std::vector<List> lists()
{
    return {
        {"core", core_rows, std::size(core_rows), "PDC_E_", 1000, 1999, pdc_core_errors,
         pdc_core_errors_count},
        {"library", library_rows, std::size(library_rows), "PDF_E_", 2000, 3999, pdf_errors,
         pdf_errors_count},
    };
}

std::vector<std::string> handler_calls;

void record_handler(PDF *, int, const char *msg)
{
    handler_calls.push_back(msg != nullptr ? msg : "");
}

TEST(ErrorLists, NoNumberAndNoSymbolIsDefinedTwice)
{
    // Both sets are declared outside the loop over the lists, so a number or symbol used by two
    // modules is caught as well as one repeated within a module.
    std::set<std::string> symbols;
    std::set<int> numbers;
    for (const List &l : lists()) {
        for (size_t i = 0; i < l.n; i++) {
            const Row &r = l.rows[i];
            EXPECT_TRUE(symbols.insert(r.symbol).second) << r.symbol << " twice";
            EXPECT_TRUE(numbers.insert(r.number).second) << r.number << " twice";
            // rfind with position 0 can only match at the start, which makes this a test for the
            // prefix.
            EXPECT_EQ(std::string(r.symbol).rfind(l.prefix, 0), 0u) << r.symbol;
            EXPECT_GE(r.number, l.first) << l.name;
            EXPECT_LE(r.number, l.last) << l.name;
            if (i > 0) {
                EXPECT_GT(r.number, l.rows[i - 1].number) << "out of order: " << r.symbol;
            }
        }
    }
}

TEST(ErrorLists, TheTablesAreTheLists)
{
    for (const List &l : lists()) {
        // Has to be an ASSERT: the loop below indexes the table up to l.n and would read past the
        // end of a shorter one.
        ASSERT_EQ(static_cast<size_t>(l.table_n), l.n) << l.name;
        for (size_t i = 0; i < l.n; i++) {
            EXPECT_EQ(l.table[i].errnum, l.rows[i].number);
            EXPECT_EQ(l.table[i].nparms, l.rows[i].nparms);
            EXPECT_STREQ(l.table[i].errmsg, l.rows[i].text);
        }
    }
    static_assert(pdc_errparms(PDC_E_MEM_OUT) == 1);
    static_assert(pdc_errparms(PDF_E_API_SCOPE) == 1);
    static_assert(PDC_E_MEM_OUT == 1000 && PDF_E_API_SCOPE == 2100);
}

TEST(ErrorLists, EveryMessageIsRegisteredWithTheCore)
{
    // The vector is shared by the whole file, and the check at the end may only see calls made by
    // this test.
    handler_calls.clear();
    PDF *p = PDF_new2(record_handler, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    for (const List &l : lists()) {
        for (size_t i = 0; i < l.n; i++) {
            const Row &r = l.rows[i];
            // Four distinct parameters are passed whatever the row declares. For a row with nparms
            // 2 the loop below then requires that neither P3 nor P4 appears in the text.
            pdc_set_errmsg(p->core, r.number, "P1", "P2", "P3", "P4");
            EXPECT_EQ(pdc_get_errnum(p->core), r.number) << r.symbol;
            /* every $n of the text is one of the row's parameters */
            const std::string msg = pdc_get_errmsg(p->core);
            EXPECT_EQ(msg.find('$'), std::string::npos) << r.symbol << ": " << msg;
            for (int k = r.nparms + 1; k <= 4; k++)
                EXPECT_EQ(msg.find("P" + std::to_string(k)), std::string::npos) << r.symbol;
        }
    }
    EXPECT_TRUE(handler_calls.empty()) << handler_calls.front();   /* no unknown number */
    PDF_delete(p);
}

/* A raise by symbol with the wrong number of parameters does not compile. */
TEST(ErrorLists, RaisingBySymbolChecksTheParameterCount)
{
    TempDir dir;
    const std::string src = dir.file("raise.cpp");
    auto compiles = [&](const std::string &call) {
        write_file(src, "#include \"pc_core.h\"\nvoid f(pdc_core *pdc) { " + call + "; }\n");
        return run(std::string("'" KESTRO_CXX_COMPILER "' -std=c++20 -fsyntax-only -I'")
                   + KESTRO_SOURCE_DIR + "/libs/pdcore' '" + src + "'");
    };
    // The two accepted calls are the control: without them a wrong include path would make every
    // compile fail, and the refusals below would pass for the wrong reason.
    EXPECT_EQ(compiles("pdc_error<PDC_E_MEM_OUT>(pdc, \"f\")").status, 0);
    EXPECT_EQ(compiles("pdc_error<PDC_E_IO_RDOPEN_CODE>(pdc, \"\", \"a\", \"2\")").status, 0);
    RunResult few = compiles("pdc_error<PDC_E_MEM_OUT>(pdc)");
    EXPECT_NE(few.status, 0);
    // Matching the message text ties the failure to the parameter count and not to some other
    // compile error.
    EXPECT_NE(few.err.find("number of parameters does not match the message"),
              std::string::npos)
        << few.err;
    EXPECT_NE(compiles("pdc_set_errmsg<PDC_E_MEM_OUT>(pdc, \"a\", \"b\")").status, 0);
}

}  // namespace
