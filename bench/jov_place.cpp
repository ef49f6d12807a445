/* Places every page of a PDF document on a page of its own in a new one,
 * through the public interface, as a client does, and says what became of
 * each page:
 *
 *     jov_place input.pdf output.pdf [open options]
 *
 * prints "placed N of M" (M the pages the document says it has), a line
 * per page that failed ("page P: error E: message") or "open: error E:
 * message"; exit status 0 when every page was placed and the document
 * ended.  jov_survey.sh runs it over many documents. */
#include <cstdio>
#include <string>

#include "kestro.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: jov_place input.pdf output.pdf [open options]\n");
        return 2;
    }
    std::string opts = std::string("errorpolicy=return ") + (argc > 3 ? argv[3] : "");
    PDF *p = PDF_new();
    if (p == nullptr)
        return 2;
    volatile int placed = 0, n = 0, rc = 1;
    PDF_TRY(p) {
        PDF_begin_document(p, argv[2], 0, "");
        int doc = PDF_open_jov_document(p, argv[1], 0, opts.c_str());
        if (doc == -1) {
            std::printf("open: error %d: %s\n", PDF_get_errnum(p), PDF_get_errmsg(p));
        } else {
            n = (int) PDF_qorm_get_number(p, doc, "length:pages");
            for (int i = 1; i <= n; i++) {
                int pg = PDF_open_jov_page(p, doc, i, "errorpolicy=return");
                if (pg == -1) {
                    std::printf("page %d: error %d: %s\n", i, PDF_get_errnum(p), PDF_get_errmsg(p));
                    continue;
                }
                PDF_begin_page_ext(p, 10, 10, "");
                PDF_fit_jov_page(p, pg, 0, 0, "adjustpage");
                PDF_end_page_ext(p, "");
                PDF_close_jov_page(p, pg);
                placed = placed + 1;
            }
            PDF_close_jov_document(p, doc);
        }
        if (placed == 0) {   /* a document needs a page */
            PDF_begin_page_ext(p, 10, 10, "");
            PDF_end_page_ext(p, "");
        }
        PDF_end_document(p, "");
        rc = placed == n && n > 0 ? 0 : 1;
    }
    PDF_CATCH(p) {
        std::printf("error %d: %s\n", PDF_get_errnum(p), PDF_get_errmsg(p));
        rc = 1;
    }
    PDF_delete(p);
    std::printf("placed %d of %d\n", placed, n);
    return rc;
}
