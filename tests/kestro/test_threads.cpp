/* Library objects in parallel threads: each thread imports the Block
 * template and fills its Blocks with its own object and output file.  The
 * objects share no mutable state, so the ThreadSanitizer build of this
 * test reports nothing and every file is whole. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "doc_testkit.h"

namespace {

const char *const names[] = {"Anna", "Ben", "Chloé", "Dmitri", "Eva", "Farid", "Greta", "Hiro"};

/* One job: the template's pages with every Block filled, twice; the first
 * error's text, empty when all went well. */
std::string fill_template(const std::string &out, const std::string &who)
{
    TestDoc d;
    PDF *p = d.p;
    PDF_set_option(p, "SearchPath={{" KESTRO_TEST_DATA "/blockfill}}");
    PDF_set_parameter(p, "errorpolicy", "return");
    if (PDF_begin_document(p, out.c_str(), 0, "") == -1)
        return PDF_get_errmsg(p);
    int tmpl = PDF_open_jov_document(p, "template.pdf", 0, "");
    if (tmpl == -1)
        return PDF_get_errmsg(p);
    const int pages = (int) PDF_qorm_get_number(p, tmpl, "length:pages");
    for (int round = 0; round < 2; round++) {
        for (int n = 1; n <= pages; n++) {
            int page = PDF_open_jov_page(p, tmpl, n, "");
            if (page == -1)
                return PDF_get_errmsg(p);
            PDF_begin_page_ext(p, 0, 0, "width=a4.width height=a4.height");
            PDF_fit_jov_page(p, page, 0, 0, "adjustpage");
            int blocks = (int) PDF_qorm_get_number(p, tmpl, "length:pages[%d]/blocks", n - 1);
            for (int b = 0; b < blocks; b++) {
                std::string name =
                    PDF_qorm_get_string(p, tmpl, "pages[%d]/blocks[%d].key", n - 1, b);
                std::string kind =
                    PDF_qorm_get_string(p, tmpl, "pages[%d]/blocks[%d]/Subtype", n - 1, b);
                int r;
                if (kind == "Image")
                    r = PDF_fill_imageblock(p, page, name.c_str(), -1, "");
                else if (kind == "PDF")
                    r = PDF_fill_pdfblock(p, page, name.c_str(), -1, "");
                else
                    r = PDF_fill_textblock(p, page, name.c_str(), who.c_str(), 0,
                                           "textformat=utf8");
                if (r == -1)
                    return "Block " + name + ": " + PDF_get_errmsg(p);
            }
            PDF_end_page_ext(p, "");
            PDF_close_jov_page(p, page);
        }
    }
    PDF_close_jov_document(p, tmpl);
    PDF_end_document(p, "");
    return d.errors.last;
}

}  // namespace

TEST(Threads, EightObjectsFillBlocksAtOnce)
{
    const int n = 8;
    TempDir dir;
    std::vector<std::string> errors(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++)
        threads.emplace_back([&, i] {
            errors[i] = fill_template(dir.file("out" + std::to_string(i) + ".pdf"), names[i]);
        });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(names[i]);
        const std::string path = dir.file("out" + std::to_string(i) + ".pdf");
        EXPECT_EQ(errors[i], "");
        EXPECT_TRUE(qpdf_ok(path));
        EXPECT_NE(pdftotext_utf8(path).find(names[i]), std::string::npos);
    }
}
