/* What the core writes to the log: memory, try frames, exceptions,
 * warnings, temporary memory and the one-time initialisation. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_logging.h"
#include "pc_mt.h"

using namespace coretest;

namespace {

// Runs the core through calls that write to its log, then searches the finished text for expected
// fragments. SetUp makes a private directory and a core on a tracking allocator, enable() points
// the log at a file there and picks the logging classes, and finish() deletes the core, which
// closes the log, and returns the text. A test must therefore call enable() before the calls it
// wants traced, and must not use pdc after finish().
class CoreLogging : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/kestro-corelog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/core.log";
        pdc = new_core(throwing_handler, &alloc);
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override
    {
        // Null here means that finish() has already deleted the core or that SetUp stopped early,
        // so this avoids a second deletion.
        if (pdc != nullptr)
            pdc_delete_core(pdc);
        // Checked after the deletion, because the core's own blocks count as live until then.
        EXPECT_TRUE(alloc.live.empty());
        // rmdir() removes nothing but an empty directory, so the log file has to go first.
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }

    void enable(const std::string &classes)
    {
        // The braces keep a value with spaces together, as in classes={memory 2 api 3 warning 2}.
        std::string opts = "header=false filename={" + path + "} classes={" + classes + "}";
        pdc_try_frame frame(pdc);
        try {
            pdc_set_logg_options(pdc, opts.c_str());
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // FAIL() returns from enable() alone; the calling test is marked as failed but runs
            // on.
            FAIL() << "logging options refused: " << pdc_get_errmsg(pdc);
        }
    }

    /* Deletes the core (closing the log) and returns the log's text. */
    std::string finish()
    {
        pdc_delete_core(pdc);
        pdc = nullptr;
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    Allocator alloc;
    pdc_core *pdc = nullptr;
    std::string dir, path;
};

TEST_F(CoreLogging, MemoryFramesAndExceptions)
{
    enable("memory 2 api 3 warning 2");
    ASSERT_TRUE(pdc_enter_api(pdc, "PDF_test"));

    void *p = pdc_malloc(pdc, 10, "logtest");
    pdc_free(pdc, p);
    pdc_free(pdc, nullptr);
    void *t = pdc_malloc_tmp(pdc, 12, "logtmp", nullptr, nullptr);
    pdc_free_tmp(pdc, t);
    pdc_set_errmsg(pdc, 1200, nullptr, nullptr, nullptr, nullptr);
    pdc_set_warnmsg(pdc, 1202, "k", nullptr, nullptr, nullptr);

    {
        pdc_try_frame outer(pdc);
        try {
            // The second frame is level 1 inside level 0. Error 1204 is caught here first and
            // rethrown to the outer frame, which is why a CATCH line is expected for both levels.
            pdc_try_frame inner(pdc);
            try {
                pdc_error(pdc, 1204, nullptr, nullptr, nullptr, nullptr);
            } catch (const pdc_exception &) {
                inner.catch_intern();
                pdc_rethrow(pdc);
            }
        } catch (const pdc_exception &) {
            outer.catch_intern();
        }
    }
    {
        // A frame that is left with nothing thrown, for the EXIT_TRY trace.
        pdc_try_frame quiet(pdc);
    }

    std::string log = finish();
    // Each fragment is searched for on its own, so neither order nor number of occurrences is
    // checked, and varying parts such as addresses stay out of the comparison.
    for (const char *line : {
             "\ttry to malloc 10 bytes\n",
             "malloced, size=10, called from \"logtest\"\n",
             "\tTemporary memory ",
             " was created\n",
             " to be freed\n",
             "[Reason for error message 1200: \"Empty key\"]\n",
             "[Warning message 1202: \"Unknown key 'k'\"]\n",
             "[TRY to level 0]\n",
             "[TRY to level 1]\n",
             "[Nested exception 1204 in PDF_test][\"Empty parameter value\"]\n\n",
             "[LONGJMP internal]\n",
             "[CATCH intern at level 1]\n",
             "[CATCH intern at level 0]\n",
             "[EXIT_TRY at level 0]\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << "missing: " << line << "\nlog:\n" << log;
}

TEST_F(CoreLogging, LastExceptionAndExternalJump)
{
    enable("api 3");
    ASSERT_TRUE(pdc_enter_api(pdc, "PDF_outer"));
    pdc_try_frame client(pdc, pdc_true);
    ASSERT_TRUE(pdc_enter_api(pdc, "PDF_inner"));   /* entered with the frame open */
    try {
        pdc_error(pdc, 1202, "x", nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        // The external counterpart of catch_intern(): the expected lines read "LONGJMP external"
        // and "CATCH at level 0", without "intern".
        client.catch_extern();
    }
    std::string log = finish();
    EXPECT_NE(log.find("[Last exception 1202 in PDF_inner][\"Unknown key 'x'\"]\n\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("[LONGJMP external]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[CATCH at level 0]\n"), std::string::npos) << log;
}

TEST_F(CoreLogging, OneTimeInitialisationIsTraced)
{
    enable("mt 1");
    pdc_init_icu(pdc);
    // The shutdown line is expected from deleting the core, so the log is complete only after
    // finish(). The counts 1 and then 0 assume that nothing else in the process holds the ICU
    // initialisation.
    std::string log = finish();
    std::string prefix = "\tProcess ";
    EXPECT_NE(log.find(prefix), std::string::npos) << log;
    EXPECT_NE(log.find("Mutex 'ICU': entered pdc_mt_init_once(), shutdown strategy 0\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Mutex 'ICU': pdc_mt_init_once(): reference count 1, result 1\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Mutex 'ICU': pdc_mt_shutdown_once(): reference count 0, result 1\n"),
              std::string::npos) << log;
}

}  // namespace
