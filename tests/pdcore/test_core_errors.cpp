/* Numbered errors: message building, the core's table, table registration,
 * try frames, raising and the error handler. */
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

#include "core_testkit.h"
#include "pc_core.h"

using namespace coretest;

namespace {

// Gives each test a fresh core with its own allocator and checks after deletion that no block is
// left. The handler throws, so an error raised without a frame surfaces as an exception instead of
// ending the process.
class CoreErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record of handler calls is shared by all tests, so calls left by an earlier one are
        // cleared first.
        recorded_calls().clear();
        pdc = new_core(throwing_handler, &alloc);
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override
    {
        pdc_delete_core(pdc);
        EXPECT_TRUE(alloc.live.empty());
    }

    /* Raises inside a frame and returns the message caught there. */
    std::string raise(int errnum, const char *p1 = nullptr, const char *p2 = nullptr,
                      const char *p3 = nullptr, const char *p4 = nullptr)
    {
        pdc_try_frame frame(pdc);
        try {
            pdc_error(pdc, errnum, p1, p2, p3, p4);
            ADD_FAILURE() << "pdc_error returned";
        } catch (const pdc_exception &ex) {
            EXPECT_EQ(ex.errnum, errnum);
            // True means that an error was caught. The call also ends the pending state; without
            // it the next pdc_error on this core would be dropped.
            EXPECT_TRUE(frame.catch_intern());
        }
        // Number and text outlast the catch, so the message can still be read here.
        return pdc_get_errmsg(pdc);
    }

    Allocator alloc;
    pdc_core *pdc = nullptr;
};

// Builds a message without raising it, so no frame is needed. The text is returned as a copy,
// which later messages can't change.
std::string set_msg(pdc_core *pdc, int errnum, const char *p1 = nullptr,
                    const char *p2 = nullptr, const char *p3 = nullptr,
                    const char *p4 = nullptr)
{
    pdc_set_errmsg(pdc, errnum, p1, p2, p3, p4);
    return pdc_get_errmsg(pdc);
}

/* ------------------------------ messages -------------------------------- */

struct MessageCase {
    int errnum;
    const char *p1, *p2, *p3, *p4;
    const char *expected;
};

TEST_F(CoreErrors, MessagesAreBuiltByteForByte)
{
    // Parameters need not appear in the order they are passed: 1417 gets "fitscale" and "-5" but
    // prints the value first. A missing parameter shows as a question mark, as in 1010. The file
    // type brings its own trailing space, so "PDF " gives "PDF file".
    const MessageCase cases[] = {
        {1000, "pdc_malloc", nullptr, nullptr, nullptr, "Out of memory in function pdc_malloc"},
        {1009, "PDF ", "a.pdf", "2", "No such file or directory",
         "Couldn't open PDF file 'a.pdf' for reading (system error code 2: No such file or directory)"},
        {1010, nullptr, nullptr, nullptr, nullptr, "Couldn't open ?file '?' for reading"},
        {1058, "UPR ", "k.upr", "7", nullptr, "UPR file 'k.upr': Syntax error in line 7"},
        {1086, nullptr, nullptr, nullptr, nullptr,
         "PDF/A, PDF/X-4 and PDF/X-5 documents are limited to 8.388.607 indirect objects"},
        {1316, nullptr, nullptr, nullptr, nullptr,
         "Invalid password (contains unassigned characters prohibited bySASLprep profile)"},
        {1417, "fitscale", "-5", nullptr, nullptr,
         "Value -5% for option 'fitscale' is too small (minimum 0%)"},
        {1416, "fontsize", "0", "1", nullptr, "Value 0 for option 'fontsize' is too small (minimum 1)"},
        {1570, "gl.txt", "12", nullptr, nullptr, "Glyph list file 'gl.txt': Syntax error in line '12': "},
        {1710, "a", "b", "c", nullptr,
         "Property 'a' in predefined XMP schema 'b'  has wrong value type (must be 'c')"},
        {1926, "pc_mt.cpp", "42", nullptr, nullptr,
         "Internal error: assertion failed in file 'pc_mt.cpp', line 42"},
        {1962, "1", "2", "ICU", "22",
         "Process 1: Thread 2: Mutex 'ICU': pdc_mt_init_once(): Error while acquiring mutex: pthread error number 22"},
        {1978, "doc", nullptr, nullptr, nullptr,
         "Internal error evaluating checksum of 'doc' (no integer after 'startxref')"},
    };
    for (const MessageCase &c : cases) {
        EXPECT_EQ(set_msg(pdc, c.errnum, c.p1, c.p2, c.p3, c.p4), c.expected) << c.errnum;
        EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
    }
    // A search that may only match at position 0 is a prefix test, so what follows "contact " is
    // left unchecked.
    EXPECT_EQ(set_msg(pdc, 1940, "x").rfind(
                  "System IO error (file pointer = NULL, errno = 0); contact ", 0),
              0u);
}

TEST_F(CoreErrors, ParametersAreCutAt256Bytes)
{
    // The digits replace bytes 250 to 259. A cut after 256 bytes keeps 0 to 5 and drops 6 to 9, so
    // a limit that is off by one changes the result.
    std::string longparm(300, 'x');
    longparm.replace(250, 10, "0123456789");
    std::string expected = "Option '" + longparm.substr(0, 256) + "' ignored (doesn't have any effect)";
    EXPECT_EQ(set_msg(pdc, 1430, longparm.c_str()), expected);

    // Exactly 256 bytes still pass whole.
    std::string exact(256, 'y');
    EXPECT_EQ(set_msg(pdc, 1100, exact.c_str()), "Parameter '" + exact + "' is empty");
}

TEST_F(CoreErrors, RaisedMessageMatchesTheSetOne)
{
    EXPECT_EQ(raise(1204), "Empty parameter value");
    // A null parameter turns into a question mark on the raising path as well, and the parameter
    // after it keeps its place.
    EXPECT_EQ(raise(1206, nullptr, "k"), "Bad parameter '?' for key 'k'");
}

TEST_F(CoreErrors, ErrmsgIsEmptyWhileErrnumIsZero)
{
    EXPECT_STREQ(pdc_get_errmsg(pdc), "");
    set_msg(pdc, 1200);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Empty key");
    // Setting number 0 clears the error: the text reads as empty again although "Empty key" was
    // there before.
    pdc_set_errmsg(pdc, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pdc_get_errnum(pdc), 0);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "");
}

TEST_F(CoreErrors, ReasonPrefixesTheNextRaisedMessageOnly)
{
    // Pushing a reason stores its text for later but does not count as an error, so the error
    // number stays 0.
    pdc_push_errmsg(pdc, 1309, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pdc_get_errnum(pdc), 0);

    /* set_errmsg quotes the reason but keeps it */
    EXPECT_EQ(set_msg(pdc, 1302), "Password: Empty master password not allowed");
    EXPECT_EQ(raise(1300), "Password: User and master passwords must be different");
    /* the raise dropped it */
    EXPECT_EQ(set_msg(pdc, 1302), "Empty master password not allowed");

    pdc_push_errmsg(pdc, 1309, nullptr, nullptr, nullptr, nullptr);
    // Popping discards the reason without a raise, so the next message comes out without the
    // prefix.
    pdc_pop_errmsg(pdc);
    EXPECT_EQ(set_msg(pdc, 1302), "Empty master password not allowed");
}

TEST_F(CoreErrors, AppendAddsTheRawText)
{
    set_msg(pdc, 1100, "x");
    // The text of 1402 is added as it stands in the table: no separator, and $1 and $2 are not
    // filled in. The error number changes to that of the appended message.
    pdc_append_errmsg(pdc, 1402);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Parameter 'x' is emptyOption '$1' has too few values (< $2)");
    EXPECT_EQ(pdc_get_errnum(pdc), 1402);
}

TEST_F(CoreErrors, WarningLeavesTheCurrentMessage)
{
    set_msg(pdc, 1200);
    pdc_set_warnmsg(pdc, 1202, "k", nullptr, nullptr, nullptr);
    // Neither a numbered warning nor -1 may touch the error set before.
    pdc_set_warnmsg(pdc, -1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Empty key");
    EXPECT_EQ(pdc_get_errnum(pdc), 1200);
}

TEST_F(CoreErrors, UnicodeBindingDropsByteOrderMarks)
{
    pdc->unicaplang = pdc_true;
    // The three bytes EF BB BF are the UTF-8 byte order mark. With unicaplang set, it is removed
    // at the start and also in the middle of a parameter.
    EXPECT_EQ(set_msg(pdc, 1202, "\xEF\xBB\xBFke\xEF\xBB\xBFy"), "Unknown key 'key'");
    pdc->unicaplang = pdc_false;
    EXPECT_EQ(set_msg(pdc, 1202, "\xEF\xBB\xBFk"), "Unknown key '\xEF\xBB\xBFk'");
}

TEST_F(CoreErrors, ErrprintfRotatesFourBuffers)
{
    const char *a = pdc_errprintf(pdc, "%d", 1);
    const char *b = pdc_errprintf(pdc, "%s-%d", "b", 2);
    const char *c = pdc_errprintf(pdc, "%d", 3);
    const char *d = pdc_errprintf(pdc, "%d", 4);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "b-2");
    EXPECT_STREQ(c, "3");
    EXPECT_STREQ(d, "4");
    // The fifth call reuses the first buffer, so a result is good for three further calls only.
    // That is enough to fill the four parameters of one message.
    EXPECT_EQ(pdc_errprintf(pdc, "%d", 5), a);
    EXPECT_EQ(set_msg(pdc, 1106, pdc_errprintf(pdc, "%s", "width"), pdc_errprintf(pdc, "%d", -3)),
              "Integer parameter 'width' has bad value -3");
}

/* --------------------------- dollar rules -------------------------------- */

const pdc_error_info dollar_table[] = {
    {1, 5001, "costs $$$1"},
    {0, 5002, "a $x b"},
    {0, 5003, "trailing $"},
    {2, 5004, "only $1"},
};

TEST(CoreDollars, DollarRulesInMessages)
{
    recorded_calls().clear();
    // This handler records the call and returns, so registration carries on after a panic and
    // further ones can be collected.
    pdc_core *pdc = new_core(recording_handler, nullptr);
    ASSERT_NE(pdc, nullptr);
    ASSERT_TRUE(recorded_calls().empty());

    pdc_register_errtab(pdc, 5000, dollar_table, 4);
    // Only 5002 and 5003 are reported, for a dollar before a letter and one at the end. A doubled
    // dollar is fine, and so is 5004, which declares two parameters and uses one.
    ASSERT_EQ(recorded_calls().size(), 2u);
    EXPECT_EQ(recorded_calls()[0].msg, "illegal '$' in error message 5002");
    EXPECT_EQ(recorded_calls()[1].msg, "illegal '$' in error message 5003");
    EXPECT_EQ(recorded_calls()[0].type, PDC_ERRTYPE);

    // In "$$$1" the first two signs give one literal dollar and $1 gives 5, hence "$5". The two
    // entries reported above stay usable: their stray dollar is simply left out.
    EXPECT_EQ(set_msg(pdc, 5001, "5"), "costs $5");
    EXPECT_EQ(set_msg(pdc, 5002), "a x b");
    EXPECT_EQ(set_msg(pdc, 5003), "trailing ");
    EXPECT_EQ(set_msg(pdc, 5004, "one", "two"), "only one");
    pdc_delete_core(pdc);
}

/* ---------------------------- registration ------------------------------- */

TEST(CoreTable, HoldsAll229MessagesAndRegistersCleanly)
{
    // Adding or removing a message in the core's table means changing this number too.
    EXPECT_EQ(pdc_core_errors_count, 229);
    EXPECT_EQ(pdc_core_errors[0].errnum, 1000);
    EXPECT_EQ(pdc_core_errors[pdc_core_errors_count - 1].errnum, 1978);

    recorded_calls().clear();
    pdc_core *pdc = new_core(recording_handler, nullptr);
    ASSERT_NE(pdc, nullptr);
    EXPECT_TRUE(recorded_calls().empty());   /* no panic while registering */

    for (int i = 0; i < pdc_core_errors_count; ++i) {
        const pdc_error_info &ei = pdc_core_errors[i];
        if (i > 0) {
            // Numbers must rise strictly, because registration panics on a duplicate or a step
            // back.
            EXPECT_GT(ei.errnum, pdc_core_errors[i - 1].errnum);
        }
        EXPECT_GE(ei.nparms, 0);
        EXPECT_LE(ei.nparms, 4);
        // Four parameters are enough for each entry, and none of them holds a dollar. One found in
        // the result can therefore only come from the table's own text.
        pdc_set_errmsg(pdc, ei.errnum, "P1", "P2", "P3", "P4");
        EXPECT_EQ(pdc_get_errnum(pdc), ei.errnum);
        EXPECT_EQ(std::string(pdc_get_errmsg(pdc)).find('$'), std::string::npos) << ei.errnum;
    }
    EXPECT_TRUE(recorded_calls().empty());

    /* numbers of the 1000s that the table lacks are a caller's error */
    pdc_set_errmsg(pdc, 1001, nullptr, nullptr, nullptr, nullptr);
    // An unknown number goes to the handler as an internal error, and the call returns here
    // because the recording handler does.
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].msg, "Internal error: unknown error number 1001");
    pdc_delete_core(pdc);
}

// One table to register, with the complete list of panics it must cause, in order.
struct RegistrationCase {
    const char *what;
    int base;
    std::vector<pdc_error_info> table;
    std::vector<std::string> panics;
};

TEST(CoreRegistration, PanicsOnBadTables)
{
    // A base has to be a whole thousand: 5500, 0 and 10000 are refused, whereas 9000 is accepted
    // and only the entry 10001 in its table is reported. Declaring more parameters than the text
    // uses is allowed, but using one beyond the declared count is not.
    const RegistrationCase cases[] = {
        {"duplicate", 5000, {{0, 5001, "a"}, {0, 5001, "b"}},
         {"duplicate or misplaced error number 5001"}},
        {"descending", 5000, {{0, 5005, "a"}, {0, 5003, "b"}},
         {"duplicate or misplaced error number 5003"}},
        {"parameter beyond count", 5000, {{2, 5001, "$1 and $3"}},
         {"illegal parameter '$3' in error message 5001"}},
        {"parameter zero", 5000, {{1, 5001, "$0"}}, {"illegal parameter '$0' in error message 5001"}},
        {"bare dollar", 5000, {{1, 5001, "ok $1"}, {0, 5002, "100 $ total"}},
         {"illegal '$' in error message 5002"}},
        {"base not a thousand", 5500, {{0, 5501, "a"}}, {"tried to register unknown error table 5500"}},
        {"base too small", 0, {{0, 1, "a"}}, {"tried to register unknown error table 0"}},
        {"base too large", 10000, {{0, 10001, "a"}}, {"tried to register unknown error table 10000"}},
        {"number too large", 9000, {{0, 9001, "a"}, {0, 10001, "b"}}, {"invalid error number 10001"}},
        {"fine", 5000, {{4, 5001, "$1$2$3$4 $$"}, {3, 5002, "more declared than used: $1"}}, {}},
    };
    for (const RegistrationCase &c : cases) {
        recorded_calls().clear();
        // Each case needs a new core, since most tables use base 5000 and a second registration of
        // the same base would be ignored.
        pdc_core *pdc = new_core(recording_handler, nullptr);
        ASSERT_NE(pdc, nullptr);
        pdc_register_errtab(pdc, c.base, c.table.data(), (int) c.table.size());
        std::vector<std::string> got;
        for (const HandlerCall &call : recorded_calls())
            got.push_back(call.msg);
        // Compares the whole list, so an extra panic fails the test just like a missing one.
        EXPECT_EQ(got, c.panics) << c.what;
        pdc_delete_core(pdc);
    }
}

TEST(CoreRegistration, FirstRegistrationStaysAndTablesSpanThousands)
{
    static const pdc_error_info first[] = {{0, 6001, "first"}, {1, 7001, "spans $1"}};
    static const pdc_error_info second[] = {{0, 6001, "second"}};

    recorded_calls().clear();
    pdc_core *pdc = new_core(recording_handler, nullptr);
    ASSERT_NE(pdc, nullptr);
    pdc_register_errtab(pdc, 6000, first, 2);
    // Registering 6000 again is ignored without a panic, so 6001 keeps the text "first".
    pdc_register_errtab(pdc, 6000, second, 1);
    EXPECT_TRUE(recorded_calls().empty());

    EXPECT_EQ(set_msg(pdc, 6001), "first");
    // 7001 came in with the table registered under 6000. It is found although nothing was
    // registered under 7000.
    EXPECT_EQ(set_msg(pdc, 7001, "x"), "spans x");
    pdc_delete_core(pdc);
}

/* ------------------------------- frames ---------------------------------- */

TEST_F(CoreErrors, CatchWithoutRaiseKeepsTheOuterFrame)
{
    pdc_try_frame outer(pdc);
    try {
        {
            pdc_try_frame inner(pdc);
            EXPECT_EQ(pdc_get_try_level(pdc), 1);
            // Nothing was raised, so the answer is false. The inner frame must still be closed
            // exactly once: the level is 0 after the block, and the error below reaches the outer
            // frame.
            EXPECT_FALSE(inner.catch_intern());
        }
        EXPECT_EQ(pdc_get_try_level(pdc), 0);
        pdc_error(pdc, 1200, nullptr, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "not raised";
    } catch (const pdc_exception &ex) {
        EXPECT_EQ(ex.errnum, 1200);
        EXPECT_TRUE(outer.catch_intern());
    }
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
    EXPECT_FALSE(pdc_error_is_pending(pdc));
}

TEST_F(CoreErrors, NestedFramesRethrowToTheOuterOne)
{
    int inner_seen = 0;
    pdc_try_frame outer(pdc);
    try {
        pdc_try_frame inner(pdc);
        try {
            pdc_error(pdc, 1202, "k", nullptr, nullptr, nullptr);
        } catch (const pdc_exception &) {
            // Catching closes the inner frame and ends the pending state. Both have to happen
            // before the rethrow, which needs the outer frame on top and would otherwise meet an
            // error still pending.
            EXPECT_TRUE(inner.catch_intern());
            EXPECT_FALSE(pdc_error_is_pending(pdc));
            EXPECT_EQ(pdc_get_try_level(pdc), 0);
            ++inner_seen;
            pdc_rethrow(pdc);
        }
        ADD_FAILURE() << "rethrow returned";
    } catch (const pdc_exception &ex) {
        EXPECT_EQ(ex.errnum, 1202);
        // The rethrow makes the error pending again with its old number and text, so the outer
        // frame has to catch it in turn.
        EXPECT_TRUE(pdc_error_is_pending(pdc));
        EXPECT_TRUE(outer.catch_intern());
    }
    EXPECT_EQ(inner_seen, 1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1202);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Unknown key 'k'");
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
}

TEST_F(CoreErrors, FrameLeftEarlyIsClosed)
{
    // With early set, the return leaves the try block without reaching catch_intern, and on the
    // normal path nothing calls it either. In both cases the destructor of the frame object has to
    // close the frame.
    auto guarded = [this](bool early) {
        pdc_try_frame frame(pdc);
        try {
            if (early)
                return 1;
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
        return 2;
    };
    EXPECT_EQ(guarded(true), 1);
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
    EXPECT_EQ(guarded(false), 2);
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
}

TEST_F(CoreErrors, StackGrowsByDoubling)
{
    EXPECT_EQ(pdc_get_try_capacity(pdc), 10);
    // Levels count from 0, so eleven frames end at level 10. The eleventh no longer fits into 10
    // slots and doubles the stack to 20; the twenty-first doubles it to 40.
    for (int i = 0; i < 11; ++i)
        pdc_jbuf(pdc, pdc_false);
    EXPECT_EQ(pdc_get_try_level(pdc), 10);
    EXPECT_EQ(pdc_get_try_capacity(pdc), 20);
    for (int i = 11; i < 21; ++i)
        pdc_jbuf(pdc, pdc_false);
    EXPECT_EQ(pdc_get_try_capacity(pdc), 40);

    /* an error still reaches the innermost frame */
    try {
        pdc_error(pdc, 1200, nullptr, nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        EXPECT_TRUE(pdc_catch_intern(pdc));
    }
    // Frames opened with a bare pdc_jbuf have no object that closes them, so the test has to do
    // it.
    while (pdc_get_try_level(pdc) >= 0)
        pdc_exit_try(pdc);
    // The stack keeps its size when frames are closed.
    EXPECT_EQ(pdc_get_try_capacity(pdc), 40);
    EXPECT_TRUE(alloc.saw_caller("pdc_jbuf"));
}

TEST_F(CoreErrors, FailedStackGrowthRaises1000IntoTheOuterFrame)
{
    // Ten frames fill the first stack exactly, up to level 9, so that the next one needs a
    // realloc.
    for (int i = 0; i < 10; ++i)
        pdc_jbuf(pdc, pdc_false);
    alloc.fail_realloc = true;
    try {
        pdc_jbuf(pdc, pdc_false);
        ADD_FAILURE() << "no exception";
    } catch (const pdc_exception &ex) {
        EXPECT_EQ(ex.errnum, 1000);
        // The frame that could not be opened must not count. The error belongs to the frame at
        // level 9, although the message names the level 10 that was asked for.
        EXPECT_EQ(pdc_get_try_level(pdc), 9);
        EXPECT_TRUE(pdc_catch_intern(pdc));
    }
    alloc.fail_realloc = false;
    EXPECT_EQ(pdc_get_errnum(pdc), 1000);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Out of memory in TRY function (nesting level: 10)");
    while (pdc_get_try_level(pdc) >= 0)
        pdc_exit_try(pdc);
}

TEST_F(CoreErrors, SecondErrorWhilePendingIsDropped)
{
    pdc_try_frame frame(pdc);
    try {
        pdc_error(pdc, 1200, nullptr, nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        /* still pending: a new error returns at once */
        pdc_error(pdc, 1202, "other", nullptr, nullptr, nullptr);
        EXPECT_EQ(pdc_get_errnum(pdc), 1200);
        EXPECT_STREQ(pdc_get_errmsg(pdc), "Empty key");
        // Ends the pending state. Up to here the first error keeps its number and text, whatever
        // else goes wrong while it is being handled.
        EXPECT_TRUE(frame.catch_intern());
    }
    /* ready again */
    EXPECT_EQ(raise(1204), "Empty parameter value");
}

TEST_F(CoreErrors, CheckRethrowOnlyForOutOfMemory)
{
    pdc_try_frame frame(pdc);
    try {
        set_msg(pdc, 1200);
        // Returns for 1200, so the test goes on to the second check. Number 1000 is raised again
        // there, which makes the line after it unreachable.
        pdc_check_rethrow(pdc);
        set_msg(pdc, 1000, "f");
        pdc_check_rethrow(pdc);
        ADD_FAILURE() << "1000 not rethrown";
    } catch (const pdc_exception &ex) {
        EXPECT_EQ(ex.errnum, 1000);
        frame.catch_intern();
    }
}

TEST_F(CoreErrors, ExternalFrameLeavesTheCoreRefusingCalls)
{
    ASSERT_TRUE(pdc_enter_api(pdc, "PDF_load_font"));
    // Passing pdc_true marks the frame as the client's. Only while such a frame is innermost does
    // pdc_extern_jbuf return a buffer to jump to.
    pdc_try_frame client(pdc, pdc_true);
    EXPECT_TRUE(pdc_innermost_frame_is_external(pdc));
    EXPECT_NE(pdc_extern_jbuf(pdc), nullptr);
    try {
        // Sits on top of the client's frame and hides it. The exception destroys this object
        // before the catch block runs, so the client's frame is innermost again when catch_extern
        // is called.
        pdc_try_frame intern(pdc);
        EXPECT_FALSE(pdc_innermost_frame_is_external(pdc));
        EXPECT_EQ(pdc_extern_jbuf(pdc), nullptr);
        pdc_error(pdc, 1202, "x", nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        EXPECT_TRUE(client.catch_extern());
    }
    // Unlike catch_intern, catch_extern leaves the error pending. From then on each API entry is
    // refused, and number, message and API name stay those of the failed call.
    EXPECT_TRUE(pdc_error_is_pending(pdc));
    EXPECT_FALSE(pdc_enter_api(pdc, "PDF_begin_page"));
    EXPECT_FALSE(pdc_enter_api(pdc, "PDF_end_page"));
    EXPECT_EQ(pdc_get_errnum(pdc), 1202);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Unknown key 'x'");
    EXPECT_STREQ(pdc_get_apiname(pdc), "PDF_load_font");
}

/* The protocol of a public wrapper: catch the exception, then jump to the
 * client's frame after the catch block. */
int wrapper_call(pdc_core *pdc)
{
    // Carries the fact out of the catch block. A jump from inside it would skip the end of the
    // block, where the exception object is released.
    bool caught = false;
    try {
        pdc_error(pdc, 1100, "text", nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        caught = true;
    }
    if (caught) {
        std::jmp_buf *jb = pdc_extern_jbuf(pdc);
        // The buffer is null if the innermost frame is not the client's; the function then returns
        // -1 in the normal way.
        if (jb != nullptr)
            siglongjmp(*jb, 1);
    }
    return -1;
}

TEST_F(CoreErrors, ClientFrameIsResumedByLongJump)
{
    volatile int resumed = 0;
    // sigsetjmp has to be called in this function itself, because its stack frame must still exist
    // when wrapper_call jumps back. The first return gives 0 and starts the call; the jump returns
    // a second time with 1 and takes the else branch.
    if (sigsetjmp(*pdc_jbuf(pdc, pdc_true), 1) == 0) {
        wrapper_call(pdc);
        ADD_FAILURE() << "no jump";
    } else {
        resumed = 1;
    }
    EXPECT_EQ(resumed, 1);
    // Reports the caught error and closes the client's frame, which brings the level back to -1.
    EXPECT_TRUE(pdc_catch_extern(pdc));
    EXPECT_EQ(pdc_get_try_level(pdc), -1);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Parameter 'text' is empty");
}

/* ----------------------- no frame: the error handler ---------------------- */

TEST_F(CoreErrors, OutsideAnApiCallTheHandlerGetsTheBareMessage)
{
    try {
        // Without a frame the error goes to the handler. Control comes back here only because this
        // handler throws; before any API entry the message has neither number nor name in front.
        pdc_error(pdc, 1202, "k", nullptr, nullptr, nullptr);
        ADD_FAILURE() << "handler not called";
    } catch (const HandlerThrown &h) {
        EXPECT_EQ(h.call.type, PDC_ERRTYPE);
        EXPECT_EQ(h.call.msg, "Unknown key 'k'");
    }
}

TEST(CoreHandler, InsideAnApiCallTheNameIsQuoted)
{
    pdc_core *pdc = new_core(throwing_handler, nullptr);
    ASSERT_NE(pdc, nullptr);
    ASSERT_TRUE(pdc_enter_api(pdc, "PDF_set_option"));
    try {
        pdc_error(pdc, 1400, "bogus", nullptr, nullptr, nullptr);
        ADD_FAILURE() << "handler not called";
    } catch (const HandlerThrown &h) {
        // After pdc_enter_api the handler's text starts with the error number in brackets and the
        // API name.
        EXPECT_EQ(h.call.msg, "[1400] PDF_set_option: Unknown option 'bogus'");
    }
    pdc_delete_core(pdc);
}

TEST(CoreHandler, FrameUnderflowIsReportedWithoutJump)
{
    recorded_calls().clear();
    pdc_core *pdc = new_core(recording_handler, nullptr);
    ASSERT_NE(pdc, nullptr);
    // No frame is open, so both this call and the catch below underflow. Each is reported to the
    // handler and then returns, which is why two calls are recorded and the process goes on.
    pdc_exit_try(pdc);
    EXPECT_FALSE(pdc_catch_intern(pdc));
    ASSERT_EQ(recorded_calls().size(), 2u);
    EXPECT_EQ(recorded_calls()[0].type, PDC_ERRTYPE);
    EXPECT_EQ(recorded_calls()[0].msg, "Exception stack underflow");
    EXPECT_EQ(pdc_get_errnum(pdc), 1902);
    pdc_delete_core(pdc);
}

pdc_core *dying_core;   /* reachable while the process ends */

TEST(CoreHandlerDeathTest, ReturningHandlerEndsTheProcessWith99)
{
    // The statement runs in a child process, so ending it does not end the test run. Were
    // pdc_error to return after its handler, std::exit(0) would give status 0 instead of 99.
    EXPECT_EXIT(
        {
            dying_core = new_core(recording_handler, nullptr);
            pdc_error(dying_core, 1200, nullptr, nullptr, nullptr, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(99), "");
}

TEST(CoreHandlerDeathTest, DefaultHandlerPrintsAndEndsWith99)
{
    // Null as handler selects the built-in one, which writes to the error output before ending the
    // process. The expected text is a regular expression, hence the escaped brackets around 1012.
    EXPECT_EXIT(
        {
            dying_core = new_core(nullptr, nullptr);
            pdc_enter_api(dying_core, "PDF_begin_document");
            pdc_error(dying_core, 1012, "PDF ", "out.pdf", nullptr, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(99),
        "fatal exception: \\[1012\\] PDF_begin_document: Couldn't open PDF file 'out.pdf' for writing");
}

}  // namespace
