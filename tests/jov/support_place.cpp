/* Every page of a document placed through the public interface. */
#include "place_testkit.h"

#include "kestro.h"

// Places a whole document through the client interface and compares the result with its source.
// place_every_page notes in PlaceResult what failed; a page that does not open is skipped and the
// next one tried. placed_like_source goes on only after a complete run, then has qpdf and two
// renderers judge the written file.
PlaceResult place_every_page(const std::string &in, const std::string &out,
                             const std::string &open_options, const std::string &page_options)
{
    PlaceResult r;
    PDF *p = PDF_new();
    if (p == nullptr) {
        r.message = "no library object";
        return r;
    }
    auto fail = [&](int *err) {
        if (err != nullptr)
            *err = PDF_get_errnum(p);
        // Only the first message is kept, so a later failure does not hide the earlier cause.
        if (r.message.empty())
            r.message = PDF_get_errmsg(p);
    };
    PDF_TRY(p) {
        PDF_begin_document(p, out.c_str(), 0, "");
        std::string oo = "errorpolicy=return " + open_options;
        int doc = PDF_open_jov_document(p, in.c_str(), 0, oo.c_str());
        if (doc == -1) {
            fail(&r.open_error);
        } else {
            r.pages = (int) PDF_qorm_get_number(p, doc, "length:pages");
            std::string po = "errorpolicy=return " + page_options;
            for (int i = 1; i <= r.pages; i++) {
                int pg = PDF_open_jov_page(p, doc, i, po.c_str());
                if (pg == -1) {
                    fail(&r.failed[i]);
                    continue;
                }
                // The 10 x 10 size is provisional: adjustpage in the fit below gives the page the
                // size of the one placed.
                PDF_begin_page_ext(p, 10, 10, "");
                PDF_fit_jov_page(p, pg, 0, 0, "adjustpage");
                PDF_end_page_ext(p, "");
                PDF_close_jov_page(p, pg);
                r.placed.push_back(i);
            }
            PDF_close_jov_document(p, doc);
        }
        if (r.placed.empty()) {   /* a document needs a page */
            PDF_begin_page_ext(p, 10, 10, "");
            PDF_end_page_ext(p, "");
        }
        PDF_end_document(p, "");
        r.written = true;
    }
    PDF_CATCH(p) {
        // There is no number to fill here: an exception shows as written still false, plus the
        // message.
        fail(nullptr);
    }
    PDF_delete(p);
    return r;
}

::testing::AssertionResult placed_like_source(const std::string &in, const std::string &out,
                                              const std::string &open_options)
{
    PlaceResult r = place_every_page(in, out, open_options);
    // A page count of 0 is refused too, because the loop below would then compare nothing and
    // succeed.
    if (r.open_error != 0 || !r.written || !r.failed.empty() || r.pages == 0)
        return ::testing::AssertionFailure()
               << in << ": opened " << (r.open_error == 0) << ", " << r.placed.size() << " of "
               << r.pages << " pages placed, written " << r.written << ": " << r.message;
    ::testing::AssertionResult q = qpdf_ok(out);
    if (!q)
        return q;
    for (size_t k = 0; k < r.placed.size(); k++)
        for (Renderer who : {Renderer::poppler, Renderer::mupdf}) {
            ::testing::AssertionResult a = renders_alike(in, r.placed[k], out, (int) k + 1, 36, who);
            if (!a)
                return a;
        }
    return ::testing::AssertionSuccess();
}
