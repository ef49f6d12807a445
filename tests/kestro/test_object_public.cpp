/* The frame as clients meet it through the public interface. */
#include <gtest/gtest.h>

#include <string>

#include "doc_testkit.h"
#include "kestro.h"

namespace {

/* A page function in object scope, caught by the client's try level. */
int begin_page_in_object_scope(PDF *p, std::string *apiname, std::string *msg)
{
    volatile int errnum = 0;
    PDF_TRY(p) {
        PDF_begin_page_ext(p, 595, 842, "");
    }
    PDF_CATCH(p) {
        errnum = PDF_get_errnum(p);
        *apiname = PDF_get_apiname(p);
        *msg = PDF_get_errmsg(p);
    }
    return errnum;
}

}  // namespace

TEST(PublicFrame, PageFunctionInObjectScopeNamesTheScope)
{
    PDF *p = PDF_new();
    ASSERT_NE(p, nullptr);
    std::string apiname, msg;
    EXPECT_EQ(begin_page_in_object_scope(p, &apiname, &msg), 2100);
    EXPECT_EQ(apiname, "PDF_begin_page_ext");
    EXPECT_EQ(msg, "Function must not be called in 'object' scope");

    /* the error state holds: the same call is refused quietly now */
    EXPECT_EQ(begin_page_in_object_scope(p, &apiname, &msg), 0);
    EXPECT_EQ(PDF_get_errnum(p), 2100);
    PDF_delete(p);
}

TEST(PublicFrame, ParametersThroughThePublicFunctions)
{
    EXPECT_EQ(PDF_get_value(nullptr, "major", 0), 8);

    PDF *p = PDF_new();
    ASSERT_NE(p, nullptr);
    /* only library calls inside the try level: the jump skips no destructor */
    volatile int errnum = 0;
    const char *volatile textformat = nullptr;
    const char *volatile scope = nullptr;
    volatile double digits = 0;
    PDF_TRY(p) {
        PDF_set_parameter(p, "textformat", "utf8");
        PDF_set_value(p, "floatdigits", 5);
        textformat = PDF_get_parameter(p, "TEXTFORMAT", 0);
        digits = PDF_get_value(p, "floatdigits", 0);
        scope = PDF_get_parameter(p, "scope", 0);
        PDF_set_value(p, "compress", 5);
    }
    PDF_CATCH(p) {
        errnum = PDF_get_errnum(p);
    }
    EXPECT_STREQ(textformat, "utf8");
    EXPECT_EQ(digits, 5);
    EXPECT_STREQ(scope, "object");
    EXPECT_EQ(errnum, 2124);
    EXPECT_STREQ(PDF_get_errmsg(p), "Can't set parameter 'compress' in 'object' scope");
    PDF_delete(p);
}

/* Deleting the object with its document unfinished leaves no file; a
 * document that was ended stays whole. */
TEST(PublicFrame, DeleteDropsAnUnfinishedDocument)
{
    struct Case {
        const char *name;
        void (*steps)(PDF *p);
        bool kept;
    };
    const Case cases[] = {
        {"page open", [](PDF *p) { PDF_begin_page_ext(p, 200, 200, ""); }, false},
        {"page open with content",
         [](PDF *p) {
             PDF_begin_page_ext(p, 200, 200, "topdown");
             PDF_set_gstate(p, PDF_create_gstate(p, "linewidth=3"));
             PDF_rect(p, 10, 10, 50, 50);
             PDF_stroke(p);
         },
         false},
        {"between pages",
         [](PDF *p) {
             PDF_begin_page_ext(p, 200, 200, "");
             PDF_end_page_ext(p, "");
         },
         false},
        {"page suspended",
         [](PDF *p) {
             PDF_begin_page_ext(p, 200, 200, "");
             PDF_suspend_page(p, "");
         },
         false},
        {"document ended",
         [](PDF *p) {
             PDF_begin_page_ext(p, 200, 200, "");
             PDF_end_page_ext(p, "");
             PDF_end_document(p, "");
         },
         true},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir.file("open.pdf");
        DocErrors errors;
        PDF *p = PDF_new2(doc_record_error, nullptr, nullptr, nullptr, &errors);
        ASSERT_NE(p, nullptr);
        /* flushed after each page, so that a partial file exists on disk */
        ASSERT_EQ(PDF_begin_document(p, path.c_str(), 0, "flush=heavy"), 1) << errors.last;
        c.steps(p);
        EXPECT_EQ(errors.count, 0) << c.name << ": " << errors.last;
        PDF_delete(p);
        EXPECT_EQ(file_exists(path), c.kept) << c.name;
        if (c.kept) {
            EXPECT_TRUE(qpdf_ok(path)) << c.name;
        }
    }
}
