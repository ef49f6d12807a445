/* Textflows in tagged documents: with automatic spaces a run that ends a
 * line at spaces, a forced break or the end, or that stands before a tab
 * or an inline space, is followed by a space, so the structure's text
 * keeps the words of consecutive lines and runs apart. */
#include <gtest/gtest.h>

#include <string>

#include "doc_testkit.h"

TEST(TextflowTagged, AutomaticSpacesSeparateLinesAndRuns)
{
    struct Case {
        const char *what;
        bool autospace;
        std::string text;
        const char *opts;
        const char *want;      /* the paragraph's text in the structure */
    } cases[] = {
        {"wrapped lines", true, "alpha beta gamma delta epsilon zeta eta theta", "",
         "alpha beta gamma delta epsilon zeta eta theta "},
        {"forced breaks", true, "alpha\nbeta\n\ngamma", "", "alpha beta gamma "},
        {"ruler tab", true, "alpha\tbeta", "hortabmethod=ruler ruler={60}", "alpha beta "},
        {"inline space", true, "alpha<space=20>beta", "", "alpha beta "},
        {"font change", true, "alpha <fontsize=14>beta", "", "alpha beta "},
        {"no automatic spaces", false, "alpha\nbeta", "", "alphabeta"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc d;
        TempDir dir;
        const std::string path = dir.file("tagged.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "tagged objectstreams={none}"), 1);
        PDF_set_value(d.p, "compress", 0);
        PDF_set_parameter(d.p, "autospace", c.autospace ? "true" : "false");
        const int doc = PDF_begin_item(d.p, "Document", "");
        PDF_begin_page_ext(d.p, 300, 300, "");
        const int font = PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
        const std::string o = "font " + std::to_string(font) + " fontsize 12 " + c.opts;
        const int para = PDF_begin_item(d.p, "P", "");
        const int tf = PDF_create_textflow(d.p, c.text.c_str(), 0, o.c_str());
        ASSERT_GE(tf, 0) << d.errors.last;
        EXPECT_STREQ(PDF_fit_textflow(d.p, tf, 20, 20, 110, 280, ""), "_stop");
        PDF_delete_textflow(d.p, tf);
        PDF_end_item(d.p, para);
        PDF_end_page_ext(d.p, "");
        PDF_end_item(d.p, doc);
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(qpdf_ok(path));
        EXPECT_TRUE(gs_ok(path));
        const std::string tree = run("pdfinfo -struct-text '" + path + "'").out;
        EXPECT_NE(tree.find(std::string("P (block)\n    \"") + c.want + "\"\n"),
                  std::string::npos)
            << tree;
    }
}
