/* The public functions: creation and deletion with the client's memory
 * procedures, version answers, the error protocol through pdf_jbuf and
 * setjmp, refused calls and their neutral values, the functions that only
 * raise, virtual files and the UTF conversions. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kestro.h"
#include "p_intern.h"
#include "pc_virtfile.h"

namespace {

/* ---------------------------------------------------------------------- */
/* a counting allocator that keeps freed blocks until it is destroyed, so  */
/* that a deleted object can still be looked at                            */

struct Counter {
    // Maps each block still in use to its requested size. count_realloc needs the size to know how
    // much to copy, and an entry left here after PDF_delete is a leaked block.
    std::map<void *, size_t> live;
    // Blocks the library has given back. Since they are not passed to std::free yet, malloc cannot
    // hand out the same address again while the counter lives.
    std::vector<void *> freed;
    long allocs = 0;
    long reallocs = 0;

    // A block sits in exactly one of the two containers, because count_free and count_realloc move
    // it from live to freed. Releasing both therefore frees each block once.
    ~Counter()
    {
        for (void *m : freed)
            std::free(m);
        for (auto &kv : live)
            std::free(kv.first);
    }
};

// The memory procedures ignore their PDF argument and reach their counter through this pointer. It
// must be set before PDF_new2 is called with them and stay valid until PDF_delete has returned.
Counter *g_counter = nullptr;

void *count_alloc(PDF *, size_t size, const char *)
{
    void *m = std::malloc(size);
    g_counter->live[m] = size;
    g_counter->allocs++;
    return m;
}

// A block that is not in live, such as a null pointer, is treated as a plain allocation: nothing
// is copied and nothing is moved to freed.
void *count_realloc(PDF *, void *mem, size_t size, const char *)
{
    /* move by hand, so that the old block stays readable */
    void *m = std::malloc(size);
    auto it = g_counter->live.find(mem);
    if (it != g_counter->live.end()) {
        // Copies the smaller of the old and the new size. Growing 16 bytes to 32 copies 16, and
        // shrinking 32 to 16 also copies 16, so neither block is overrun.
        std::memcpy(m, mem, it->second < size ? it->second : size);
        g_counter->live.erase(it);
        g_counter->freed.push_back(mem);
    }
    g_counter->live[m] = size;
    g_counter->reallocs++;
    return m;
}

// Must return void, because a failing ASSERT_NE leaves the function with a plain return. That
// return also keeps erase from being called with the end iterator.
void count_free(PDF *, void *mem)
{
    if (mem == nullptr)
        return;
    auto it = g_counter->live.find(mem);
    ASSERT_NE(it, g_counter->live.end()) << "free of a block not made here";
    g_counter->live.erase(it);
    g_counter->freed.push_back(mem);
}

// Aborts instead of recording a failure, so a single call by the library ends the whole test
// program at the faulty place.
void *never_realloc(PDF *, void *, size_t, const char *)
{
    std::abort();
}

void never_free(PDF *, void *)
{
    std::abort();
}

/* ---------------------------------------------------------------------- */
/* running a call inside a client try level                                */

struct Outcome {
    // The strings are copies of what the library returned, so an Outcome stays valid after further
    // calls on the object and after its deletion. The tests compare it at both of those times.
    bool raised = false;
    int errnum = 0;
    std::string errmsg;
    std::string apiname;
};

/* The call must leave nothing to destroy behind: the library's jump back
 * to setjmp does not unwind it. */
template <class F>
Outcome in_try(PDF *p, F call)
{
    // After a jump back to setjmp, a local that was changed since setjmp has an indeterminate
    // value unless it is volatile. This flag has to be readable on both paths.
    volatile bool raised = false;
    PDF_TRY(p) {
        call();
    }
    PDF_CATCH(p) {
        raised = true;
    }
    // Built only after the try level is closed, so that no std::string is alive where the jump
    // could skip its destructor. The error is read whether or not this call raised: on an object
    // that failed earlier, raised is false while errnum still shows the older error.
    Outcome o;
    o.raised = raised;
    o.errnum = PDF_get_errnum(p);
    o.errmsg = PDF_get_errmsg(p);
    o.apiname = PDF_get_apiname(p);
    return o;
}

// Gives each test a fresh object in 'object' scope with the default error handler. Calls made
// outside in_try therefore end the process if they raise.
class Api : public ::testing::Test {
protected:
    void SetUp() override
    {
        p = PDF_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        // A test may delete the object itself, but must then set p to null, as
        // LogIsATranscriptOfTheCalls does. Otherwise the object would be deleted twice.
        if (p != nullptr)
            PDF_delete(p);
    }

    PDF *p = nullptr;
};

/* ---------------------------------------------------------------------- */

TEST(ApiVersion, AnsweredWithoutAnObject)
{
    struct Case {
        const char *key;
        double value;
    };
    // The mixed spellings check that keys are matched without regard to case. "compress" is not a
    // version key, so without an object it gets the neutral -1.
    const Case values[] = {{"major", 8}, {"MINOR", 0}, {"Revision", 6}, {"compress", -1}};
    for (const Case &c : values)
        EXPECT_EQ(PDF_get_value(nullptr, c.key, 0), c.value) << c.key;

    struct SCase {
        const char *key;
        const char *value;
    };
    // Unlike the numeric query, a key that cannot be answered without an object gives an empty
    // string, and so does a null key.
    const SCase params[] = {
        {"version", "8.0.6p1"}, {"VERSION", "8.0.6p1"}, {"jov", "true"}, {"compress", ""},
        {nullptr, ""}};
    for (const SCase &c : params)
        EXPECT_STREQ(PDF_get_parameter(nullptr, c.key, 0), c.value)
            << (c.key != nullptr ? c.key : "(null)");

    EXPECT_EQ(PDF_get_majorversion(), 8);
    EXPECT_EQ(PDF_get_minorversion(), 0);
    // Neither function returns a result to compare; the test only requires that both can be called
    // with no object in existence.
    PDF_boot();
    PDF_shutdown();
}

TEST(ApiVersion, AnsweredInTheErrorState)
{
    PDF *p = PDF_new();
    ASSERT_NE(p, nullptr);
    // An error is provoked first, because the queries below have to run on an object that already
    // refuses ordinary calls.
    Outcome o = in_try(p, [&] { PDF_end_font(p); });
    ASSERT_TRUE(o.raised);
    EXPECT_EQ(PDF_get_value(p, "major", 0), 8);
    EXPECT_STREQ(PDF_get_parameter(p, "version", 0), "8.0.6p1");
    // These two keys depend on the object rather than on the version, so in the error state they
    // get the neutral values "" and -1.
    EXPECT_STREQ(PDF_get_parameter(p, "textformat", 0), "");
    EXPECT_EQ(PDF_get_value(p, "compatibility", 0), -1);
    PDF_delete(p);
}

/* A null object: the invalid-context message and the neutral values. */
TEST(ApiContext, NullObjectGivesNeutralValues)
{
    // The capture must start before the first call, as the complaint goes to stderr. It stays on
    // until GetCapturedStderr, so one check covers the output of the whole group.
    testing::internal::CaptureStderr();
    EXPECT_EQ(PDF_get_errnum(nullptr), -1);
    EXPECT_STREQ(PDF_get_errmsg(nullptr), "");
    EXPECT_STREQ(PDF_get_apiname(nullptr), "");
    EXPECT_EQ(PDF_get_opaque(nullptr), nullptr);
    EXPECT_EQ(PDF_check_context(nullptr), 0);
    EXPECT_EQ(PDF_add_table_cell(nullptr, 0, 1, 1, "x", 0, ""), -1);
    EXPECT_STREQ(PDF_fit_table(nullptr, 0, 0, 0, 1, 1, ""), "");
    EXPECT_EQ(PDF_info_table(nullptr, 0, "width"), -1);
    EXPECT_EQ(PDF_delete_pvf(nullptr, "x", 0), -1);
    EXPECT_EQ(pdf_jbuf(nullptr), nullptr);
    EXPECT_EQ(pdf_catch(nullptr), 0);
    EXPECT_STREQ(PDF_utf8_to_utf16(nullptr, "a", "", nullptr), "");
    EXPECT_STREQ(PDF_deflate_unicode(nullptr, "a\0\0\0", 4, 4, nullptr), "");
    PDF_begin_font(nullptr, "F", 0, 1, 0, 0, 1, 0, 0, "");
    PDF_delete(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // The message is searched in two pieces because the text of the pointer between them is not
    // fixed.
    EXPECT_NE(err.find("*** Library context pointer"), std::string::npos) << err;
    EXPECT_NE(err.find("is invalid ***\n"), std::string::npos) << err;
}

TEST(ApiCreation, ClientMemoryProceduresBalance)
{
    Counter counter;
    g_counter = &counter;
    // Only the address matters: PDF_get_opaque must hand back this same pointer.
    int cookie = 0;

    PDF *p = PDF_new2(nullptr, count_alloc, count_realloc, count_free, &cookie);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(counter.allocs, 0);
    EXPECT_EQ(PDF_check_context(p), 1);
    EXPECT_EQ(PDF_get_opaque(p), &cookie);

    // An error is raised before the deletion so that memory taken on the error path is part of the
    // balance too.
    Outcome o = in_try(p, [&] { PDF_begin_font(p, "F", 0, 1, 0, 0, 1, 0, 0, ""); });
    EXPECT_TRUE(o.raised);

    PDF_delete(p);
    EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks left";

    /* the block is still there (the counter keeps it), its check word is
     * not: the object is refused */
    testing::internal::CaptureStderr();
    // This reads an object that has been deleted, which is defined only because count_free keeps
    // the memory. With an ordinary free procedure these two calls would touch released memory.
    EXPECT_EQ(PDF_check_context(p), 0);
    EXPECT_EQ(PDF_get_errnum(p), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is invalid ***"), std::string::npos);
    // The counter is a local and dies at the end of this test, so the global must not keep
    // pointing to it.
    g_counter = nullptr;
}

TEST(ApiCreation, NullAllocationProcedureSelectsAllDefaults)
{
    // With a null allocation procedure the two others must be dropped as well. If the library kept
    // either of them, growing or freeing a block would reach std::abort.
    PDF *p = PDF_new2(nullptr, nullptr, never_realloc, never_free, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PDF_get_opaque(p), nullptr);
    /* growing the try stack goes through the reallocation procedure */
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(pdf_jbuf(p), nullptr);
    // Each pdf_jbuf opened one try level and is matched by one pdf_exit_try, so the object is back
    // at no open level before it is deleted.
    for (int i = 0; i < 12; ++i)
        pdf_exit_try(p);
    PDF_delete(p);
}

/* ---------------------------------------------------------------------- */
/* the functions of this edition that only raise                           */

TEST_F(Api, UnsupportedFunctionsRaiseTheirErrors)
{
    struct Case {
        const char *api;
        // A scope in which the function is admitted. With a wrong one the call would stop at the
        // scope check with 2100 and never reach the error expected here. PDF_end_glyph has two
        // rows because it raises 2009 in both glyph scopes.
        int scope;
        int errnum;
        const char *errmsg;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer. Their parameter p hides the fixture's p.
        void (*call)(PDF *p);
    };
    const Case cases[] = {
        {"PDF_begin_font", pdf_state_document, 2009,
         "Type 3 fonts not supported in this configuration",
         [](PDF *p) { PDF_begin_font(p, "F", 0, 1, 0, 0, 1, 0, 0, ""); }},
        {"PDF_begin_glyph", pdf_state_font, 2009,
         "Type 3 fonts not supported in this configuration",
         [](PDF *p) { PDF_begin_glyph(p, "a", 500, 0, 0, 500, 700); }},
        {"PDF_end_font", pdf_state_font, 2009,
         "Type 3 fonts not supported in this configuration", [](PDF *p) { PDF_end_font(p); }},
        {"PDF_end_glyph", pdf_state_glyph, 2009,
         "Type 3 fonts not supported in this configuration", [](PDF *p) { PDF_end_glyph(p); }},
        {"PDF_end_glyph", pdf_state_glyphignore, 2009,
         "Type 3 fonts not supported in this configuration", [](PDF *p) { PDF_end_glyph(p); }},
        {"PDF_add_table_cell", pdf_state_document, 2033,
         "Tables not supported in this configuration",
         [](PDF *p) { PDF_add_table_cell(p, -1, 1, 1, "cell", 0, ""); }},
        {"PDF_delete_table", pdf_state_page, 2033, "Tables not supported in this configuration",
         [](PDF *p) { PDF_delete_table(p, 0, ""); }},
        {"PDF_fit_table", pdf_state_template, 2033, "Tables not supported in this configuration",
         [](PDF *p) { PDF_fit_table(p, 0, 0, 0, 100, 100, ""); }},
        {"PDF_info_table", pdf_state_document, 2033, "Tables not supported in this configuration",
         [](PDF *p) { PDF_info_table(p, 0, "height"); }},
        {"PDF_add_portfolio_file", pdf_state_document, 2037,
         "Portfolio not supported in this configuration",
         [](PDF *p) { PDF_add_portfolio_file(p, -1, "a.pdf", 0, ""); }},
        {"PDF_add_portfolio_folder", pdf_state_document, 2037,
         "Portfolio not supported in this configuration",
         [](PDF *p) { PDF_add_portfolio_folder(p, -1, "f", 0, ""); }},
        {"PDF_create_field", pdf_state_page, 2020, "Form fields not supported in this configuration",
         [](PDF *p) { PDF_create_field(p, 0, 0, 10, 10, "f", 0, "textfield", ""); }},
        {"PDF_create_fieldgroup", pdf_state_document, 2020,
         "Form fields not supported in this configuration",
         [](PDF *p) { PDF_create_fieldgroup(p, "g", 0, ""); }},
        {"PDF_load_3ddata", pdf_state_page, 2034,
         "3D annotations not supported in this configuration",
         [](PDF *p) { PDF_load_3ddata(p, "a.u3d", 0, ""); }},
        {"PDF_create_3dview", pdf_state_document, 2034,
         "3D annotations not supported in this configuration",
         [](PDF *p) { PDF_create_3dview(p, "v", 0, ""); }},
    };
    for (const Case &c : cases) {
        // Each row needs its own object: after the first error an object refuses further calls, so
        // a shared one would raise nothing for the second row.
        PDF *q = PDF_new();
        ASSERT_NE(q, nullptr);
        // Sets the scope directly, without going through the calls that would normally lead to it.
        pdf_set_scope(q, c.scope);
        Outcome o = in_try(q, [&] { c.call(q); });
        EXPECT_TRUE(o.raised) << c.api;
        EXPECT_EQ(o.errnum, c.errnum) << c.api;
        EXPECT_EQ(o.errmsg, c.errmsg) << c.api;
        EXPECT_EQ(o.apiname, c.api);
        PDF_delete(q);
    }
}

/* The entry checks the scope before anything else happens. */
TEST_F(Api, WrongScopeRaises2100WithTheScopeName)
{
    struct Case {
        int scope;
        const char *name;
    };
    const Case cases[] = {
        {pdf_state_object, "object"}, {pdf_state_page, "page"}, {pdf_state_path, "path"}};
    for (const Case &c : cases) {
        PDF *q = PDF_new();
        ASSERT_NE(q, nullptr);
        pdf_set_scope(q, c.scope);
        Outcome o = in_try(q, [&] { PDF_begin_font(q, "F", 0, 1, 0, 0, 1, 0, 0, ""); });
        EXPECT_TRUE(o.raised);
        EXPECT_EQ(o.errnum, 2100);
        // For the second row this gives "Function must not be called in 'page' scope". The same
        // call in document scope gives 2009 instead, which shows that the scope check comes first.
        EXPECT_EQ(o.errmsg, std::string("Function must not be called in '") + c.name + "' scope");
        EXPECT_EQ(o.apiname, "PDF_begin_font");
        PDF_delete(q);
    }
}

TEST_F(Api, GlyphignoreScopeIgnoresCallsQuietly)
{
    pdf_set_scope(p, pdf_state_glyphignore);
    // Starts at a value the library does not return here, so that the -1 below proves the ignored
    // call still delivered its neutral handle.
    int handle = 7;
    Outcome o = in_try(p, [&] {
        PDF_begin_font(p, "F", 0, 1, 0, 0, 1, 0, 0, "");
        handle = PDF_load_3ddata(p, "a.u3d", 0, "");
    });
    EXPECT_FALSE(o.raised);
    // An ignored call leaves no error behind, so the object stays usable. That is the difference
    // from a refused call after an error.
    EXPECT_EQ(o.errnum, 0);
    EXPECT_EQ(handle, -1);
}

/* ---------------------------------------------------------------------- */
/* after an error: refusals with neutral values, queries still answered     */

TEST_F(Api, CallsAfterAnErrorAreRefusedWithNeutralValues)
{
    // In 'object' scope this fails the scope check, hence 2100 and not the 2020 that the function
    // raises in document scope.
    Outcome o = in_try(p, [&] { PDF_create_fieldgroup(p, "g", 0, ""); });
    ASSERT_TRUE(o.raised);
    ASSERT_EQ(o.errnum, 2100);

    int handle = 0, boolean = 0;
    double number = 0;
    const char *text = nullptr;
    Outcome again = in_try(p, [&] {
        // Document scope admits PDF_create_3dview, as the table of unsupported functions shows.
        // The refusals below must therefore come from the error state and not from the scope.
        pdf_set_scope(p, pdf_state_document);
        handle = PDF_create_3dview(p, "v", 0, "");
        boolean = PDF_delete_pvf(p, "x", 0);
        number = PDF_info_table(p, 0, "width");
        text = PDF_fit_table(p, 0, 0, 0, 1, 1, "");
        PDF_set_parameter(p, "hastobepos", "true");
        PDF_create_pvf(p, "x", 0, "data", 4, "");
    });
    EXPECT_FALSE(again.raised) << "refused calls raise nothing new";
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(boolean, -1);
    EXPECT_EQ(number, -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(again.errnum, 2100) << "the first error stays readable";
    EXPECT_EQ(again.apiname, "PDF_create_fieldgroup");
    // PositiveHandleModeTurnsRefusedHandlesIntoZero sets the same parameter on a healthy object,
    // where it does take effect.
    EXPECT_EQ(p->core->hastobepos, 0) << "the refused setter did nothing";
}

TEST_F(Api, PositiveHandleModeTurnsRefusedHandlesIntoZero)
{
    // Has to come before the error, because setters are themselves refused once an error has been
    // raised.
    PDF_set_parameter(p, "hastobepos", "true");
    ASSERT_EQ(PDF_get_errnum(p), 0);
    Outcome o = in_try(p, [&] { PDF_end_font(p); });
    ASSERT_TRUE(o.raised);

    // Both start at 5, so a 0 afterwards can only have been written by the refused calls. In the
    // default mode the same two calls give -1.
    int handle = 5, boolean = 5;
    in_try(p, [&] {
        handle = PDF_load_3ddata(p, "a.u3d", 0, "");
        boolean = PDF_delete_pvf(p, "x", 0);
    });
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(boolean, 0);
}

TEST_F(Api, RethrowJumpsToTheNextLevelWithTheSameError)
{
    Outcome first = in_try(p, [&] { PDF_end_glyph(p); });
    ASSERT_TRUE(first.raised);
    // The level that caught the first error is already closed. in_try opens a new one, and
    // pdf_rethrow must land there with the stored number and message unchanged.
    Outcome second = in_try(p, [&] { pdf_rethrow(p); });
    EXPECT_TRUE(second.raised);
    EXPECT_EQ(second.errnum, first.errnum);
    EXPECT_EQ(second.errmsg, first.errmsg);
}

/* With no try level open, the error goes to the client's handler with the
 * number and the API name; when the handler returns, the process ends. */
void print_and_return(PDF *, int type, const char *msg)
{
    // The layout has to match the pattern "handler 12: ..." in the test below, since the death
    // test sees the handler's work only through stderr.
    std::fprintf(stderr, "handler %d: %s\n", type, msg);
}

TEST(ApiErrorHandler, CalledWhenNoTryLevelIsOpen)
{
    // EXPECT_EXIT runs the block in a child process, so the exit with 99 does not end the test
    // run. The lines after PDF_info_table are reached only if the library returns from the error,
    // and their exit code 0 then fails the test. The brackets in the pattern are escaped because
    // it is a regular expression.
    EXPECT_EXIT(
        {
            PDF *p = PDF_new2(print_and_return, nullptr, nullptr, nullptr, nullptr);
            PDF_info_table(p, 0, "width");
            std::fprintf(stderr, "still running\n");
            std::exit(0);
        },
        testing::ExitedWithCode(99),
        "handler 12: \\[2100\\] PDF_info_table: Function must not be called in 'object' scope");
}

TEST(ApiErrorHandler, DefaultHandlerEndsTheProcess)
{
    // Same scheme with no handler given: the default one must print the message itself and end the
    // process with the same code 99.
    EXPECT_EXIT(
        {
            PDF *p = PDF_new();
            PDF_end_glyph(p);
            std::exit(0);
        },
        testing::ExitedWithCode(99),
        "fatal exception: \\[2100\\] PDF_end_glyph: Function must not be called in 'object' "
        "scope");
}

/* ---------------------------------------------------------------------- */
/* virtual files                                                           */

TEST_F(Api, VirtualFilesAreCreatedAndDeleted)
{
    // The array is static, so it outlives both virtual files whichever way their data is held.
    // sizeof counts the terminating zero as part of the contents.
    static const char data[] = "%PDF-1.4 not really";
    Outcome o = in_try(p, [&] {
        PDF_create_pvf(p, "/pvf/doc.pdf", 0, data, sizeof data, "");
        PDF_create_pvf(p, "/pvf/other.pdf", 0, data, sizeof data, "copy");
    });
    ASSERT_FALSE(o.raised) << o.errmsg;
    // Looks the name up in the core directly, so the check does not depend on the public functions
    // under test.
    EXPECT_NE(pdc_find_pvf(p->core, "/pvf/doc.pdf", nullptr), nullptr);

    EXPECT_EQ(PDF_delete_pvf(p, "/pvf/doc.pdf", 0), 1);
    EXPECT_EQ(pdc_find_pvf(p->core, "/pvf/doc.pdf", nullptr), nullptr);
    EXPECT_EQ(PDF_delete_pvf(p, "/pvf/none.pdf", 0), 1) << "a missing file counts as deleted";

    // Deleting a locked file reports -1 without raising, so no try level is needed here. The file
    // survives the unlocking too, and the last part of this test relies on that.
    pdc_lock_pvf(p->core, "/pvf/other.pdf");
    EXPECT_EQ(PDF_delete_pvf(p, "/pvf/other.pdf", 0), -1) << "a locked file stays";
    pdc_unlock_pvf(p->core, "/pvf/other.pdf");

    /* a name given as UTF-16 with its length */
    static const char utf16name[] = "\xFE\xFF\0/\0u\0.\0p\0d\0f";
    // The length is 2 bytes of byte-order mark plus 6 characters of 2 bytes, 14 in all. It must be
    // given, because the zero bytes inside the name would end it early as a C string.
    in_try(p, [&] { PDF_create_pvf(p, utf16name, 14, data, sizeof data, ""); });
    EXPECT_NE(pdc_find_pvf(p->core, "/u.pdf", nullptr), nullptr);
    EXPECT_EQ(PDF_delete_pvf(p, utf16name, 14), 1);
    EXPECT_EQ(pdc_find_pvf(p->core, "/u.pdf", nullptr), nullptr);

    // "/pvf/other.pdf" is still there because its deletion was refused while it was locked, so
    // creating it again raises 1060.
    Outcome twice = in_try(p, [&] {
        PDF_create_pvf(p, "/pvf/other.pdf", 0, data, sizeof data, "");
    });
    EXPECT_TRUE(twice.raised);
    EXPECT_EQ(twice.errnum, 1060);
    EXPECT_EQ(twice.apiname, "PDF_create_pvf");
}

/* ---------------------------------------------------------------------- */
/* UTF conversions                                                         */

std::string bytes(const char *s, int n)
{
    // Takes the length explicitly, since UTF-16 and UTF-32 results contain zero bytes that would
    // cut off a string built from the pointer alone.
    return std::string(s, static_cast<size_t>(n));
}

TEST_F(Api, UtfConversions)
{
    /* "Aé€" and U+1F600 */
    static const char utf8[] = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // U+1F600 needs two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and whose lower ten bits 0x200 give 0xDE00. That makes 5 units or 10 bytes here,
    // against 4 units or 16 bytes in UTF-32.
    const char16_t u16[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
    const char32_t u32[] = {U'A', 0x00E9, 0x20AC, 0x1F600};
    // The arrays have no terminator, so sizeof is exactly the text. Their bytes are in the order
    // of the machine, which is the order expected from the conversions below.
    const std::string utf16(reinterpret_cast<const char *>(u16), sizeof u16);
    const std::string utf32(reinterpret_cast<const char *>(u32), sizeof u32);

    int size = -1;
    const char *r = PDF_utf8_to_utf16(p, utf8, "", &size);
    ASSERT_EQ(size, 10);
    EXPECT_EQ(bytes(r, size), utf16);

    r = PDF_utf8_to_utf32(p, utf8, "", &size);
    ASSERT_EQ(size, 16);
    EXPECT_EQ(bytes(r, size), utf32);

    /* UTF-8 results carry their byte-order mark, unless the text is ASCII */
    const std::string marked = std::string("\xEF\xBB\xBF") + utf8;
    r = PDF_utf16_to_utf8(p, utf16.data(), static_cast<int>(utf16.size()), &size);
    EXPECT_EQ(bytes(r, size), marked);
    EXPECT_EQ(PDF_utf16_to_utf8(p, utf16.data(), static_cast<int>(utf16.size()), nullptr),
              marked)
        << "the size may be null";
    // Both characters are ASCII, so the result is the bare "ab" without the three mark bytes.
    EXPECT_STREQ(PDF_utf16_to_utf8(p, "a\0b\0", 4, nullptr), "ab");

    r = PDF_utf32_to_utf8(p, utf32.data(), static_cast<int>(utf32.size()), nullptr);
    EXPECT_EQ(r, marked);

    r = PDF_utf32_to_utf16(p, utf32.data(), static_cast<int>(utf32.size()), "", &size);
    EXPECT_EQ(bytes(r, size), utf16);

    r = PDF_utf16_to_utf32(p, utf16.data(), static_cast<int>(utf16.size()), "", &size);
    EXPECT_EQ(bytes(r, size), utf32);
    // The conversions above run with no try level open, so an error that raises would already have
    // ended the process. This check covers one that is merely recorded.
    EXPECT_EQ(PDF_get_errnum(p), 0);
}

TEST_F(Api, UtfConversionToUtf16NeedsTheSizePointer)
{
    // The size is required here, though not for UTF-8 results: UTF-16 text contains zero bytes, so
    // the caller could not find its end otherwise.
    Outcome o = in_try(p, [&] { PDF_utf8_to_utf16(p, "abc", "", nullptr); });
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.errnum, 1100);
    EXPECT_EQ(o.errmsg, "Parameter 'size' is empty");
    EXPECT_EQ(o.apiname, "PDF_utf8_to_utf16");
}

TEST_F(Api, VersionValuesComeFromTheProjectVersion)
{
    // The header and the build system each state the version; this fails when only one of them is
    // changed.
    EXPECT_STREQ(KESTRO_VERSIONSTRING, KESTRO_VERSION_STRING_CMAKE);
    EXPECT_STREQ(PDF_get_parameter(p, "version", 0), KESTRO_VERSION_STRING_CMAKE);
    const std::string v = std::to_string(PDF_get_majorversion()) + "." +
                          std::to_string(PDF_get_minorversion()) + "." +
                          std::to_string(static_cast<int>(PDF_get_value(p, "revision", 0)));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test:
    // "8.0.6" is accepted for "8.0.6p1". A mismatch gives npos instead of 0.
    EXPECT_EQ(std::string(KESTRO_VERSION_STRING_CMAKE).rfind(v, 0), 0u) << v;
    EXPECT_STREQ(p->core->full_version, KESTRO_VERSION_STRING_CMAKE);
    // The short form in the core holds the major number alone, "8".
    EXPECT_STREQ(p->core->version, std::to_string(KESTRO_MAJORVERSION).c_str());
}

TEST_F(Api, GetBufferNeedsTheSizePointerAndNamesItself)
{
    // A whole document is written first, so that PDF_end_document is the last function recorded
    // before the failing call. A missing entry in PDF_get_buffer would then show up as the wrong
    // name.
    ASSERT_EQ(PDF_begin_document(p, "", 0, ""), 1);
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    /* the error must not carry the name of the call before */
    Outcome o = in_try(p, [&] { PDF_get_buffer(p, nullptr); });
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.errnum, 1100);
    EXPECT_EQ(o.errmsg, "Parameter 'size' is empty");
    EXPECT_EQ(o.apiname, "PDF_get_buffer");
}

TEST_F(Api, UtfConversionErrorsReachTheTryLevel)
{
    int size = 0;
    // A valid size pointer is passed, so the only thing left to refuse is the format word
    // "little", which gives 2038 and not the 1100 of a missing size.
    Outcome o = in_try(p, [&] { PDF_utf16_to_utf32(p, "a\0b\0", 4, "little", &size); });
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.errnum, 2038);
    EXPECT_EQ(o.apiname, "PDF_utf16_to_utf32");
}

TEST_F(Api, UnicodeCapableBindingSkipsTheChecks)
{
    PDF_set_parameter(p, "unicaplang", "true");
    ASSERT_EQ(PDF_get_errnum(p), 0) << PDF_get_errmsg(p);

    /* no scope check: even a scope that admits nothing */
    pdf_set_scope(p, pdf_state_error);
    static const char32_t u32[] = {U'x', U'y', 0};
    // 8 bytes are the two characters only; the terminating zero of the array is not counted.
    const char *r = PDF_utf32_to_utf8(p, reinterpret_cast<const char *>(u32), 8, nullptr);
    EXPECT_STREQ(r, "xy");
    int size = 0;
    r = PDF_utf32_to_utf16(p, reinterpret_cast<const char *>(u32), 8, "", &size);
    // Two characters of 2 bytes each.
    EXPECT_EQ(size, 4);
}

TEST_F(Api, DeflateUnicodeOnlyForUnicodeCapableBindings)
{
    static const char32_t latin[] = {U'a', 0xE9, U'z', 0};
    static const char32_t wide[] = {U'a', 0x20AC, 0x100, 0};
    static const char16_t latin16[] = {u'O', u'K', 0};
    int high = 0;

    // The binding is not declared Unicode-capable yet, so the same arguments that succeed below
    // give an empty string.
    EXPECT_STREQ(PDF_deflate_unicode(p, reinterpret_cast<const char *>(latin), 12, 4, &high), "");

    PDF_set_parameter(p, "unicaplang", "true");
    // The length is in bytes: 3 characters of 4 bytes make 12. Each value is at most 0xFF and
    // becomes one byte. In the expected literal the escape ends after E9, because z is not a
    // hexadecimal digit.
    EXPECT_STREQ(PDF_deflate_unicode(p, reinterpret_cast<const char *>(latin), 12, 4, &high),
                 "a\xE9z");
    EXPECT_STREQ(PDF_deflate_unicode(p, reinterpret_cast<const char *>(latin16), 4, 2, &high),
                 "OK");
    // A character above 0xFF cannot be stored in one byte, so the result is null, not the empty
    // string of a refused call. 0x20AC, reported through high, is both the first such character
    // and the highest.
    EXPECT_EQ(PDF_deflate_unicode(p, reinterpret_cast<const char *>(wide), 12, 4, &high), nullptr);
    EXPECT_EQ(high, 0x20AC);
}

TEST_F(Api, StringResultsInTheApiTextFormat)
{
    Outcome o = in_try(p, [&] {
        PDF_set_parameter(p, "apitextformat", "utf16");
        PDF_end_font(p);
    });
    ASSERT_TRUE(o.raised);
    // The functions keep their const char * type, but the bytes are now UTF-16 in machine order.
    // Building the u16string relies on a 16-bit zero at the end.
    const char16_t *msg = reinterpret_cast<const char16_t *>(PDF_get_errmsg(p));
    std::u16string expected = u"Function must not be called in 'object' scope";
    EXPECT_EQ(std::u16string(msg), expected);
    const char16_t *api = reinterpret_cast<const char16_t *>(PDF_get_apiname(p));
    EXPECT_EQ(std::u16string(api), u"PDF_end_font");
}

/* ---------------------------------------------------------------------- */
/* the API log                                                             */

/* Logs the API calls of p at level 2 into a fresh file; log_text reads
 * it back after the object is gone. */
struct ApiLog {
    // Both stay empty when the directory cannot be made; the object then simply runs without a
    // log.
    std::string dir, path;

    explicit ApiLog(PDF *p)
    {
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kestro-apilog-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        dir = tmpl;
        path = dir + "/api.log";
        // pdc_set_logg_options is a core function whose errors arrive as a C++ pdc_exception and
        // not as a jump to in_try, so it needs this frame and the catch below.
        pdc_try_frame frame(p->core);
        try {
            // The braces keep the path together as one option value. header=false leaves out the
            // opening text, so that the file holds little besides the calls.
            std::string opts = "header=false filename={" + path + "} classes={api=2}";
            pdc_set_logg_options(p->core, opts.c_str());
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // ADD_FAILURE is used because the fatal ASSERT macros return from the function, which
            // a constructor does not allow.
            ADD_FAILURE() << pdc_get_errmsg(p->core);
        }
    }
    ~ApiLog()
    {
        // The file has to go first, as rmdir removes only an empty directory.
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    std::string text() const
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST(ApiLogging, SecretsAreMasked)
{
    PDF *a = PDF_new();
    PDF *b = PDF_new();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // One object for each way of passing the password: as a parameter of its own and inside an
    // option list.
    ApiLog loga(a), logb(b);
    in_try(a, [&] { PDF_set_parameter(a, "masterpassword", "s3cret"); });
    in_try(b, [&] { PDF_set_option(b, "searchpath={/x} masterpassword={s3cret}"); });
    PDF_delete(a);
    PDF_delete(b);

    std::string ta = loga.text(), tb = logb.text();
    EXPECT_NE(ta.find(", \"masterpassword\", \"***\")\n"), std::string::npos) << ta;
    // In this line the object is written as p[0x, while the ordinary call lines checked in the
    // other tests have p_0x.
    EXPECT_NE(tb.find("PDF_set_option(p[0x"), std::string::npos) << tb;
    EXPECT_NE(tb.find("***"), std::string::npos) << tb;
    // Searches the entire log, so the secret must not turn up in a second line either, such as one
    // for an error or a result.
    EXPECT_EQ(ta.find("s3cret"), std::string::npos) << ta;
    EXPECT_EQ(tb.find("s3cret"), std::string::npos) << tb;
}

/* Without a log the entry only records the function; errors raised inside
 * the call still name it, and a log switched on later sees every call. */
TEST_F(Api, CallsWithoutALogStillNameThemselvesAndALogSwitchedOnSeesThem)
{
    ASSERT_EQ(p->core->logg, nullptr);
    ASSERT_EQ(PDF_begin_document(p, "", 0, ""), 1);
    PDF_begin_page_ext(p, 595, 842, "");
    // Opens a path, which changes the scope to 'path' and so lets PDF_lineto pass its scope check
    // and fail on its argument instead.
    PDF_moveto(p, 1, 2);
    EXPECT_EQ(pdf_get_scope(p), pdf_state_path);
    // Only the second coordinate is not a number, so the message must name 'y'.
    Outcome o = in_try(p, [&] { PDF_lineto(p, 3, std::nan("")); });
    EXPECT_TRUE(o.raised);
    EXPECT_NE(o.errnum, 0);
    EXPECT_EQ(o.apiname, "PDF_lineto");
    EXPECT_NE(o.errmsg.find("'y'"), std::string::npos) << o.errmsg;

    // p is in the error state and would refuse the calls to be logged, so a second object is
    // needed.
    PDF *q = PDF_new();
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(PDF_begin_document(q, "", 0, ""), 1);
    PDF_begin_page_ext(q, 595, 842, "");
    PDF_moveto(q, 1, 2);
    {
        // Attached after PDF_moveto on purpose: the log must hold the two calls that follow and
        // nothing of the one before. Here it is read while the object is still alive.
        ApiLog apilog(q);
        PDF_lineto(q, 3, 4);
        PDF_stroke(q);
        std::string log = apilog.text();
        EXPECT_NE(log.find("PDF_lineto(p_0x"), std::string::npos) << log;
        EXPECT_NE(log.find(", 3.000000, 4.000000)\n"), std::string::npos) << log;
        EXPECT_NE(log.find("PDF_stroke(p_0x"), std::string::npos) << log;
        EXPECT_EQ(log.find("PDF_moveto"), std::string::npos) << log;
    }
    PDF_delete(q);
}

TEST_F(Api, LogIsATranscriptOfTheCalls)
{
    ApiLog apilog(p);
    int cookie_size = 0;
    PDF_get_value(p, "floatdigits", 0);
    PDF_set_parameter(p, "SearchPath", "/nowhere");
    // Two characters become four bytes, which the log shows as the result "a\000b\000" with
    // size=4.
    PDF_utf8_to_utf16(p, "ab", "", &cookie_size);
    PDF_get_opaque(p);
    // Lets PDF_begin_font pass the scope check, so that the logged exception is 2009 and not 2100.
    pdf_set_scope(p, pdf_state_document);
    in_try(p, [&] { PDF_begin_font(p, "Fnt", 0, 1, 0, 0, 1, 0, 0, "opt"); });
    PDF_get_errnum(p);
    PDF_delete(p);
    // Keeps TearDown from deleting the object again.
    p = nullptr;

    std::string log = apilog.text();

    /* at level 2 every call line starts with a time stamp in brackets */
    const char *expected[] = {
        "PDF_get_value(p_0x",
        ", \"floatdigits\", 0.000000)\n",
        "[4.000000]\n",
        "PDF_set_parameter(p_0x",
        ", \"SearchPath\", \"/nowhere\")\n",
        "/* [",
        "PDF_utf8_to_utf16(p_0x",
        ", \"ab\", \"\", &size_0x",
        ") */\n/* [\"a\\000b\\000\", size=4] */\n",
        "/* [",
        "PDF_get_opaque(p_0x",
        ") */\n/* [",
        "] */\n\n[",
        "PDF_begin_font(p_0x",
        ", \"Fnt\", /*c*/0, 1.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000, "
        "\"opt\")\n",
        "[Last exception 2009 in PDF_begin_font]",
        "PDF_get_errnum(p_0x",
        ")\n[2009]\n",
        "PDF_delete(p_0x",
    };
    // Each piece is searched from the end of the one before, so the order counts while varying
    // text such as time stamps and pointers may lie between them. If "PDF_get_value(p_0x", 18
    // characters long, is found at 10, the next search starts at 28.
    size_t pos = 0;
    for (const char *e : expected) {
        size_t at = log.find(e, pos);
        EXPECT_NE(at, std::string::npos) << "missing \"" << e << "\" after " << pos << " in\n"
                                         << log;
        // A missing piece leaves pos where it was, so the pieces after it are still looked for and
        // one gap does not make them all fail.
        if (at != std::string::npos)
            pos = at + std::strlen(e);
    }
}

}  // namespace
