/* Library object: creation defaults, client procedures, deletion, the API
 * frame (scope check, error state, refused calls, exits) and the try entry
 * points of bindings. */
#include "api_testkit.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

// Counts how often a wrapper's body ran. A test can so tell a refused call, which also returns -1,
// from one that got past its entry check.
int body_runs = 0;

/* Wrappers built the way the public functions are. */
extern "C" int test_page_call(PDF *p)
{
    static const char fn[] = "test_page_call";
    // The preset value is what a refused call hands back: if pdf_enter_api gives false, nothing
    // below changes it.
    int retval = -1;

    PDF_API_TRY(p) {
        // The mask admits page scope alone. In object scope the entry raises 2100, in glyphignore
        // scope it just gives false, and after a caught error it gives false even if the scope
        // fits.
        if (pdf_enter_api(p, fn, pdf_state_page, "(p_%p)\n", static_cast<void *>(p))) {
            body_runs++;
            retval = 1;
        }
    } PDF_API_CATCH;
    // The exit stands behind the try block, so it is reached after a body that ran and after a
    // refused entry alike.
    return pdf_exit_boolean_api(p, retval);
}

// With pdf_state_all the scope can't be the reason for a refusal. What remains is an unusable
// object or a pending error, which is what the tests using this wrapper want to isolate.
extern "C" int test_any_call(PDF *p)
{
    static const char fn[] = "test_any_call";
    int retval = -1;

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, pdf_state_all, "(p_%p)\n", static_cast<void *>(p))) {
            body_runs++;
            retval = 1;
        }
    } PDF_API_CATCH;
    return pdf_exit_boolean_api(p, retval);
}

// Becomes true only after pdc_malloc has returned and the block was written. If it is still false
// after a failed allocation, the body was left inside pdc_malloc and never saw a null pointer.
bool alloc_body_continued = false;

/* A simple entry whose body allocates and uses the block. */
extern "C" int test_alloc_call(PDF *p)
{
    static const char fn[] = "test_alloc_call";
    int retval = -1;

    PDF_API_TRY(p) {
        // The simple entry is needed here because it still admits calls while an error is pending.
        // A full entry would refuse, and the allocation under test would not be reached.
        if (pdf_enter_api_simple(p, fn, "(p_%p)\n", static_cast<void *>(p))) {
            char *m = static_cast<char *>(pdc_malloc(p->core, 16, fn));
            m[0] = 'x';
            alloc_body_continued = true;
            pdc_free(p->core, m);
            retval = 1;
        }
    } PDF_API_CATCH;
    return pdf_exit_boolean_api(p, retval);
}

// Selects what test_foreign_call throws: 1 gives std::bad_alloc, any other value
// std::runtime_error. Set it before the call.
int foreign_kind = 0;

extern "C" int test_foreign_call(PDF *p)
{
    static const char fn[] = "test_foreign_call";
    int retval = -1;

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, pdf_state_all, "(p_%p)\n", static_cast<void *>(p))) {
            if (foreign_kind == 1)
                throw std::bad_alloc();
            throw std::runtime_error("foreign");
        }
    } PDF_API_CATCH;
    return pdf_exit_boolean_api(p, retval);
}

// Sends a handle through both conversions, pdf_handle_in on the way in and pdf_exit_handle_api on
// the way out. With positive handles switched on, 5 becomes 4 inside and 5 again for the caller.
extern "C" int test_handle_call(PDF *p, int handle)
{
    static const char fn[] = "test_handle_call";
    int retval = -1;

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, pdf_state_all, "(p_%p, %d)\n", static_cast<void *>(p),
                          handle)) {
            // Writes the deprecation note that the log test expects between the call line and the
            // result line.
            pdf_logg_is_deprecated(p, fn, 6);
            retval = pdf_handle_in(p, handle);
        }
    } PDF_API_CATCH;
    return pdf_exit_handle_api(p, retval);
}

// Keeps the pointer that pdf_exit_string_api returned. A test sets it to null first, so null
// afterwards means that the exit function did not return.
const char *string_result = nullptr;

extern "C" int test_string_call(PDF *p)
{
    static const char fn[] = "test_string_call";
    const char *retval = "";

    PDF_API_TRY(p) {
        if (pdf_enter_api(p, fn, pdf_state_all, "(p_%p)\n", static_cast<void *>(p)))
            retval = "abc";
    } PDF_API_CATCH;
    // The conversion to the API text format happens here, after the wrapper's own try block has
    // ended. A failure in it therefore goes to the client's level.
    string_result = pdf_exit_string_api(p, retval);
    // The int result only fits the signature client_try expects; the string itself is passed on
    // through string_result.
    return 1;
}

/* The client's side of a try level, as the C macros of the public header
 * write it.  Returns whether an exception reached the level. */
bool client_try(PDF *p, int (*fn)(PDF *), int *result)
{
    // None of the wrappers returns -7, so a caller that finds it knows that fn was left by a jump.
    // The volatile keeps the variable readable after a longjmp, even if it was changed since
    // setjmp.
    volatile int ret = -7;
    // Opens the try level. For an unusable object there is no buffer, and the function leaves
    // without touching *result.
    pdf_jmpbuf *jb = pdf_jbuf(p);
    if (jb == nullptr)
        return false;
    // setjmp has to be called in this very function: a longjmp into a frame that has already
    // returned is undefined.
    if (setjmp(jb->jbuf) == 0)
        ret = fn(p);
    // Runs on both ways, after a normal return and after a jump. It closes the level opened by
    // pdf_jbuf, so leaving it out would unbalance the try levels.
    bool caught = pdf_catch(p) != 0;
    if (result != nullptr)
        *result = ret;
    return caught;
}

// The 5 is returned only if pdf_rethrow comes back, so a caller that still sees -7 has proof that
// the jump took place.
extern "C" int test_rethrow_call(PDF *p)
{
    pdf_rethrow(p);
    return 5;
}

class ObjectTest : public LibraryTest {
protected:
    // The counter is a global that outlives a single test, so it is cleared for each one.
    void SetUp() override
    {
        body_runs = 0;
        LibraryTest::SetUp();
    }
};

}  // namespace

TEST_F(ObjectTest, CreationDefaults)
{
    EXPECT_EQ(p->check_word, PDF_MAGIC);
    EXPECT_EQ(p->client_data, &client_data);
    EXPECT_EQ(p->document->compatibility, 170);
    EXPECT_EQ(p->params->errorpolicy, -1);
    EXPECT_EQ(p->document->pdfx_year, 2001);
    // scope_top is the index of the current entry and not a count: a new object has 0 here and its
    // scope in entry 0.
    EXPECT_EQ(p->scope_top, 0);
    EXPECT_EQ(p->scope_stack[0], pdf_state_object);
    EXPECT_EQ(p->hyper->hypertextencoding, -9);
    EXPECT_EQ(p->hyper->hypertextformat, 1);
    EXPECT_EQ(p->hyper->hypertextcodepage, 0);
    EXPECT_EQ(p->params->glyphcheck, -2);
    EXPECT_EQ(p->params->textformat, 1);
    EXPECT_EQ(p->params->kerning, 1);
    EXPECT_EQ(p->page->y_direction, 1.0);
    EXPECT_EQ(p->colors->spotcolorlookup, 1);
    EXPECT_EQ(p->handles->utilstrlist_index, -1);
    // All 256 flags are compared, not just the three that are on, so a flag switched on by mistake
    // fails as well.
    for (int c = 0; c < 256; c++) {
        bool on = c == 'F' || c == 'I' || c == 'e';
        EXPECT_EQ(p->params->debug_flags[c], on ? 1 : 0) << "flag " << c;
    }
    EXPECT_STREQ(pdf_current_scope(p), "object");
    EXPECT_EQ(p->core->check_handle_hook, pdf_check_opt_handle);
    EXPECT_EQ(p->core->opaque, p);

    /* the object itself is the first block, asked for without an object */
    EXPECT_EQ(client.first_object_arg, nullptr);
    EXPECT_EQ(client.first_caller, "PDF_new");
}

TEST_F(ObjectTest, LibraryErrorTableIsRegistered)
{
    int e = raised(p, [&] { pdc_error(p->core, 2100, "page", nullptr, nullptr, nullptr); });
    EXPECT_EQ(e, 2100);
    EXPECT_EQ(errmsg(p), "Function must not be called in 'page' scope");
    e = raised(p, [&] {
        pdc_error(p->core, 2124, "compress", "object", nullptr, nullptr);
    });
    EXPECT_EQ(errmsg(p), "Can't set parameter 'compress' in 'object' scope");
}

TEST(ObjectCreation, NullAllocatorSelectsAllDefaults)
{
    CountingClient client;
    /* realloc and free are given but must not be used */
    PDF *p = pdf__new(nullptr, nullptr, CountingClient::realloc, CountingClient::free,
                      nullptr);
    ASSERT_NE(p, nullptr);
    // The block goes through allocation, growth and release. If just one of the three went to the
    // client's procedures, a block of one allocator would end up in another.
    void *m = pdc_malloc(p->core, 100, "test");
    m = pdc_realloc(p->core, m, 1000, "test");
    pdc_free(p->core, m);
    pdf__delete(p);
    EXPECT_EQ(client.allocs, 0);
}

TEST(ObjectCreation, FailedAllocationsGiveNullAndLeaveNothing)
{
    /* every allocation of the creation in turn fails */
    for (int fail = 0; fail < 40; fail++) {
        CountingClient client;
        // fail_at is the zero-based index of the allocation to fail, so the rounds hit the first,
        // the second and so on, each with a fresh client.
        client.fail_at = fail;
        ::testing::internal::CaptureStderr();
        PDF *p = pdf__new(nullptr, CountingClient::alloc, CountingClient::realloc,
                          CountingClient::free, nullptr);
        ::testing::internal::GetCapturedStderr();
        if (p != nullptr) {
            pdf__delete(p);
            EXPECT_TRUE(client.live.empty());
            // Creation succeeds once the index lies behind its last allocation, and that ends the
            // loop. Success at index 3 or lower would mean that a failure was swallowed or that
            // creation allocates less than expected.
            EXPECT_GT(fail, 3) << "creation survived failing allocation " << fail;
            break;
        }
        EXPECT_TRUE(client.live.empty()) << "after failing allocation " << fail;
    }
}

TEST(ObjectContext, UnusableObjectsAreRefused)
{
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(pdf__check_context(nullptr));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** Library context pointer"), std::string::npos);
    EXPECT_NE(err.find("is invalid ***"), std::string::npos);

    /* a deleted object whose memory the client still holds */
    CountingClient client;
    // The client holds on to the object's memory, so the calls below can look at the deleted
    // object without reading released storage.
    client.keep_object = true;
    PDF *p = pdf__new(nullptr, CountingClient::alloc, CountingClient::realloc,
                      CountingClient::free, nullptr);
    ASSERT_NE(p, nullptr);
    pdf__delete(p);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(pdf__check_context(p));
    // Each entry point has to notice the dead object by itself and answer with its neutral value:
    // -1, null or 0, depending on its result type.
    EXPECT_EQ(test_any_call(p), -1);
    EXPECT_EQ(pdf_jbuf(p), nullptr);
    EXPECT_EQ(pdf_catch(p), 0);
    EXPECT_EQ(pdf_exit_try(p), 0);
    EXPECT_EQ(pdf__utf8_to_utf16(p, "abc", "", nullptr), nullptr);
    int high = 7;
    EXPECT_EQ(pdf_deflate_unicode(p, "a\0", 2, 2, &high), nullptr);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is invalid ***"), std::string::npos);
}

TEST_F(ObjectTest, WrongScopeRaises2100NamingTheScope)
{
    int result = 0;
    EXPECT_TRUE(client_try(p, test_page_call, &result));
    EXPECT_EQ(result, -7);   /* the call never returned */
    EXPECT_EQ(body_runs, 0);
    EXPECT_EQ(pdc_get_errnum(p->core), 2100);
    EXPECT_EQ(errmsg(p), "Function must not be called in 'object' scope");
    EXPECT_STREQ(pdc_get_apiname(p->core), "test_page_call");
}

TEST_F(ObjectTest, RightScopeRunsTheBody)
{
    pdf_set_scope(p, pdf_state_page);
    int result = 0;
    EXPECT_FALSE(client_try(p, test_page_call, &result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(body_runs, 1);
    // A level of -1 means that no try level is open: pdf_catch has closed the one opened by
    // pdf_jbuf.
    EXPECT_EQ(pdc_get_try_level(p->core), -1);
}

TEST_F(ObjectTest, GlyphignoreIgnoresCallsWithoutError)
{
    pdf_set_scope(p, pdf_state_glyphignore);
    int result = 0;
    EXPECT_FALSE(client_try(p, test_page_call, &result));
    // This -1 is the wrapper's preset value after a normal return, unlike the -7 that client_try
    // reports when a call was left by a jump.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(body_runs, 0);
    EXPECT_EQ(pdc_get_errnum(p->core), 0);
    /* calls that admit the scope still run */
    EXPECT_EQ(test_any_call(p), 1);
    EXPECT_EQ(body_runs, 1);
}

TEST_F(ObjectTest, ErrorStateIsStickyAfterCatch)
{
    ASSERT_TRUE(client_try(p, test_page_call, nullptr));
    // Page scope would admit test_page_call, so the refusals below can only come from the pending
    // error.
    pdf_set_scope(p, pdf_state_page);

    /* full entries are refused without a new error */
    int result = 0;
    EXPECT_FALSE(client_try(p, test_any_call, &result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(test_page_call(p), -1);
    EXPECT_EQ(body_runs, 0);
    EXPECT_EQ(pdc_get_errnum(p->core), 2100);

    /* the simple entry still works */
    EXPECT_TRUE(pdf_enter_api_simple(p, "test_simple", nullptr));

    /* rethrow reaches the client's level with the same error */
    EXPECT_TRUE(client_try(p, test_rethrow_call, &result));
    // Neither 5 nor the old result: the call was left by the jump.
    EXPECT_EQ(result, -7);
    EXPECT_EQ(pdc_get_errnum(p->core), 2100);
}

TEST_F(ObjectTest, AllocationFailureWhileAnErrorIsPendingNeverReturnsNull)
{
    ASSERT_TRUE(client_try(p, test_page_call, nullptr));
    ASSERT_TRUE(pdc_error_is_pending(p->core));

    /* no try level open: the call ends with its neutral value */
    alloc_body_continued = false;
    // allocs is the number of allocations so far and thus the index of the next one, which is made
    // to fail.
    client.fail_at = client.allocs;
    // The failure ends the wrapper's body, but the call itself returns to its caller, as there is
    // no client level to resume.
    EXPECT_EQ(test_alloc_call(p), -1);
    EXPECT_FALSE(alloc_body_continued);

    /* inside a try level: the level is resumed */
    client.fail_at = client.allocs;
    int result = 0;
    EXPECT_TRUE(client_try(p, test_alloc_call, &result));
    EXPECT_EQ(result, -7);
    EXPECT_FALSE(alloc_body_continued);

    // No allocation has the index -1, so nothing fails any more. The earlier error is still
    // pending, and the simple entry runs its body all the same.
    client.fail_at = -1;
    EXPECT_EQ(test_alloc_call(p), 1);
    EXPECT_TRUE(alloc_body_continued);
}

TEST_F(ObjectTest, ForeignExceptionsBecomeLibraryErrors)
{
    foreign_kind = 1;
    EXPECT_TRUE(client_try(p, test_foreign_call, nullptr));
    EXPECT_EQ(pdc_get_errnum(p->core), 1000);
    EXPECT_EQ(errmsg(p), "Out of memory in function test_foreign_call");
}

TEST_F(ObjectTest, ForeignExceptionOfOtherKindIsAnInternalError)
{
    // Any value but 1 selects the std::runtime_error, which must not be reported as lack of
    // memory.
    foreign_kind = 2;
    EXPECT_TRUE(client_try(p, test_foreign_call, nullptr));
    EXPECT_EQ(pdc_get_errnum(p->core), 1926);
}

namespace {

void printing_handler(PDF *p, int type, const char *msg)
{
    // Written to stderr because the exit test matches its pattern against the stderr of the child
    // process.
    std::fprintf(stderr, "handler(%d, %s) %s\n", type, p != nullptr ? "p" : "null", msg);
}

}  // namespace

TEST(ObjectErrorHandler, ErrorWithoutTryLevelGoesToTheHandlerThenEnds)
{
    // The statement runs in a child process, so the exit with status 99 doesn't end the test
    // program. The object is in object scope and no level is open, hence the 2100 of
    // test_page_call has only the handler to go to.
    EXPECT_EXIT(
        {
            PDF *p = pdf__new(printing_handler, nullptr, nullptr, nullptr, nullptr);
            test_page_call(p);
        },
        ::testing::ExitedWithCode(99),
        "handler\\(12, p\\) \\[2100\\] test_page_call: Function must not be called in "
        "'object' scope");
}

TEST_F(ObjectTest, PositiveHandleModeShiftsResults)
{
    // With pos set, a handle is shifted by one, so that -1 becomes 0 and 4 becomes 5. A boolean
    // result only has -1 turned into 0, while 4 and 1 stay as they are.
    struct Case {
        bool pos;
        int in;
        int handle_out;
        int boolean_out;
    } cases[] = {
        {false, -1, -1, -1},
        {false, 4, 4, 4},
        {true, -1, 0, 0},
        {true, 4, 5, 4},
        {true, 1, 2, 1},
    };
    for (const Case &c : cases) {
        p->core->hastobepos = c.pos;
        EXPECT_EQ(pdf_exit_handle_api(p, c.in), c.handle_out) << c.pos << " " << c.in;
        EXPECT_EQ(pdf_exit_boolean_api(p, c.in), c.boolean_out) << c.pos << " " << c.in;
    }
    /* handle arguments lose the 1 again */
    p->core->hastobepos = 1;
    // The 5 returns unchanged because both shifts cancel out; the next line shows the inner value
    // 4 by calling pdf_handle_in alone.
    EXPECT_EQ(test_handle_call(p, 5), 5);
    EXPECT_EQ(pdf_handle_in(p, 5), 4);
}

TEST_F(ObjectTest, StringResultsFollowTheApiTextFormat)
{
    EXPECT_STREQ(pdf_exit_string_api(p, "ab"), "ab");

    p->core->apitextformat = 7;
    const char *u16 = pdf_exit_string_api(p, "ab");
    ASSERT_NE(u16, nullptr);
    pdc_ushort units[3];
    // Copied instead of cast, since a char pointer need not be aligned for 16-bit units. Three
    // units cover both letters and the terminating zero.
    std::memcpy(units, u16, sizeof units);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 'b');
    EXPECT_EQ(units[2], 0);

    p->core->apitextformat = 10;
    // The two bytes are one character in UTF-8: the low bits 3 and 0x24 combine to 3 * 64 + 36 =
    // 0xE4. The result is one 32-bit value and a zero.
    const char *u32 = pdf_exit_string_api(p, "\xC3\xA4");
    ASSERT_NE(u32, nullptr);
    pdc_uint32 cp[2];
    std::memcpy(cp, u32, sizeof cp);
    EXPECT_EQ(cp[0], 0xE4u);
    EXPECT_EQ(cp[1], 0u);
}

TEST_F(ObjectTest, StringConversionFailureResumesTheClientLevel)
{
    p->core->apitextformat = 7;
    string_result = nullptr;
    // The wrapper's body only assigns a literal, so the failing allocation belongs to the
    // conversion in pdf_exit_string_api.
    client.fail_at = client.allocs;
    int result = 0;
    EXPECT_TRUE(client_try(p, test_string_call, &result));
    EXPECT_EQ(result, -7);
    // Still null, because the jump left pdf_exit_string_api before its result could be assigned.
    EXPECT_EQ(string_result, nullptr);
    EXPECT_EQ(pdc_get_errnum(p->core), 1000);
    client.fail_at = -1;
}

TEST_F(ObjectTest, ScopeStackAndBadScope)
{
    // Replaces the current entry and pushes nothing. The three pushes that follow therefore use
    // the indexes 1 to 3, and the fourth raises 2910.
    pdf_set_scope(p, pdf_state_page);
    EXPECT_EQ(raised(p, [&] { pdf_push_scope(p, pdf_state_path); }), 0);
    EXPECT_STREQ(pdf_current_scope(p), "path");
    EXPECT_EQ(raised(p, [&] { pdf_push_scope(p, pdf_state_path); }), 0);
    EXPECT_EQ(raised(p, [&] { pdf_push_scope(p, pdf_state_path); }), 0);
    EXPECT_EQ(raised(p, [&] { pdf_push_scope(p, pdf_state_path); }), 2910);
    // The refused push has left the index alone, so exactly three pops lead back to the page
    // entry, and one more raises 2912.
    EXPECT_EQ(p->scope_top, 3);
    for (int i = 0; i < 3; i++)
        pdf_pop_scope(p);
    EXPECT_STREQ(pdf_current_scope(p), "page");
    EXPECT_EQ(raised(p, [&] { pdf_pop_scope(p); }), 2912);

    pdf_set_scope(p, 3);
    EXPECT_EQ(raised(p, [&] { pdf_current_scope(p); }), 2900);
    EXPECT_EQ(errmsg(p), "Bad scope ' (0x00000003)'");
    // Puts a valid scope back before the fixture takes the object down.
    pdf_set_scope(p, pdf_state_object);
}

TEST_F(ObjectTest, MissingParameterRaises1100UnderTheFunctionName)
{
    EXPECT_EQ(raised(p, [&] { pdf_missing_parameter(p, "PDF_utf8_to_utf16", "size"); }),
              1100);
    EXPECT_EQ(errmsg(p), "Parameter 'size' is empty");
    // No wrapper was entered here, so the name can only have been set by pdf_missing_parameter
    // itself.
    EXPECT_STREQ(pdc_get_apiname(p->core), "PDF_utf8_to_utf16");
}

TEST(ObjectSecrets, PasswordsAreMasked)
{
    // The key decides about masking, not the value: the same word is hidden under both keys,
    // whatever their upper and lower case.
    EXPECT_STREQ(pdf_logg_secret_value("userpassword", "geheim"), "***");
    EXPECT_STREQ(pdf_logg_secret_value("MasterPassword", "geheim"), "***");
    EXPECT_STREQ(pdf_logg_secret_value("permissions", "noprint"), "noprint");
}

TEST(ObjectLog, CallsResultsAndNotes)
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kestro-apilog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/api.log";

    CountingClient client;
    PDF *p = pdf__new(nullptr, CountingClient::alloc, CountingClient::realloc,
                      CountingClient::free, nullptr);
    ASSERT_NE(p, nullptr);
    std::string opts = "header=false filename={" + path + "} classes={api 2}";
    ASSERT_EQ(raised(p, [&] { pdc_set_logg_options(p->core, opts.c_str()); }), 0)
        << errmsg(p);

    EXPECT_EQ(test_handle_call(p, 3), 3);
    // In this scope the next call is ignored without an error, which gives the log a call line
    // that has no result behind it.
    pdf_set_scope(p, pdf_state_glyphignore);
    EXPECT_EQ(test_page_call(p), -1);
    pdf__delete(p);

    std::string log = read_file(path);
    char pname[64];
    // Only the address is formatted, as the log lines contain it; the deleted object is not read.
    std::snprintf(pname, sizeof pname, "p_%p", static_cast<void *>(p));
    EXPECT_NE(log.find(std::string("test_handle_call(") + pname + ", 3)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Function \"test_handle_call\" is deprecated since Kestro 6]\n[3]\n"),
              std::string::npos)
        << log;
    /* the ignored call ends its line at once */
    EXPECT_NE(log.find(std::string("test_page_call(") + pname + ")\n\n"), std::string::npos)
        << log;
    // The file goes first, since rmdir removes only empty directories.
    std::remove(path.c_str());
    rmdir(tmpl);
    EXPECT_TRUE(client.live.empty());
}

TEST(ObjectLog, CreationLinesWhenTheEnvironmentSwitchesLoggingOn)
{
    char tmpl[] = "/tmp/kestro-envlog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/env.log";
    std::string opts = "header=false filename={" + path + "} classes={api 1}";
    // Has to be set before pdf__new, because the lines under test are written during creation,
    // when no option could have been passed yet.
    setenv("KESTROLOGGING", opts.c_str(), 1);

    CountingClient client;
    PDF *p = pdf__new(nullptr, CountingClient::alloc, CountingClient::realloc,
                      CountingClient::free, nullptr);
    // Cleared before the assertion, which would leave the test on failure and let the setting
    // reach objects of later tests.
    unsetenv("KESTROLOGGING");
    ASSERT_NE(p, nullptr);
    pdf__delete(p);

    char pname[64];
    std::snprintf(pname, sizeof pname, "p_%p", static_cast<void *>(p));
    std::string log = read_file(path);
    std::string expected = std::string("\nPDF *") + pname + " = PDF_new(); /*c*/\n" +
        "\n[Don't remove the parameters  unicaplang, textformat, hypertextformat, "
        "hypertextencoding!]\n[Insert  PDF_set_parameter(" + pname +
        ", \"errorpolicy\", \"exception_forced\");  if necessary!]\n\n";
    // With start position 0, rfind can match only at the very beginning. The log must start with
    // the expected text, and whatever deletion adds behind it doesn't matter.
    EXPECT_EQ(log.rfind(expected, 0), 0u) << log;
    std::remove(path.c_str());
    rmdir(tmpl);
}
