/* What an input document claims (a page count, object numbers, lengths)
 * never sizes memory or work: hostile documents of a few bytes are
 * answered through the public interface within 512 MB and 10 seconds,
 * with the right answer or a numbered error. */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "jov_testkit.h"
#include "kestro.h"
#include "testkit.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int time_scale = 8;   /* the sanitizer's own work */
#else
constexpr int time_scale = 1;
#endif

/* What the public interface answers about a document: the page count,
 * the first page's emptiness, the fonts of all pages and of the first, and
 * opening the first page. */
struct Answers {
    std::string pages, isempty, fonts, page_fonts, page1;
};

/* One question to a document opened afresh (an exception ends the use of
 * a library object): a query's number, "page" for a page opened, or
 * "error N". */
std::string ask(const std::string &in, const char *path)
{
    PDF *p = PDF_new();
    std::string r;
    PDF_TRY(p) {
        PDF_begin_document(p, "", 0, "");
        const int doc = PDF_open_jov_document(p, in.c_str(), 0, "errorpolicy=return");
        if (doc == -1) {
            r = "open error " + std::to_string(PDF_get_errnum(p));
        } else if (path == nullptr) {
            const int pg = PDF_open_jov_page(p, doc, 1, "errorpolicy=return");
            r = pg == -1 ? "error " + std::to_string(PDF_get_errnum(p)) : "page";
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", PDF_qorm_get_number(p, doc, "%s", path));
            r = buf;
        }
    }
    PDF_CATCH(p) {
        r = "error " + std::to_string(PDF_get_errnum(p));
    }
    PDF_delete(p);
    return r;
}

/* Asks the document, in a child process whose peak memory and processor
 * time are measured; the answers are written to result. */
ChildResult answer_in_child(const std::string &in, const std::string &result)
{
    return run_in_child(
        [&] {
            const std::string out = ask(in, "length:pages") + "|" +
                                    ask(in, "pages[0]/isempty") + "|" +
                                    ask(in, "length:fonts") + "|" +
                                    ask(in, "length:pages[0]/fonts") + "|" + ask(in, nullptr);
            return write_file(result, out) ? 0 : 1;
        },
        10 * time_scale);
}

/* One question asked in a child process whose memory and time are
 * measured; the answer is written to result. */
ChildResult one_answer_in_child(const std::string &in, const char *path,
                                const std::string &result)
{
    return run_in_child([&] { return write_file(result, ask(in, path)) ? 0 : 1; },
                        10 * time_scale);
}

Answers split(const std::string &s)
{
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
        size_t bar = s.find('|', at);
        f.push_back(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    f.resize(5);
    return {f[0], f[1], f[2], f[3], f[4]};
}

/* A file of only a catalog and the root of its page tree, read by
 * rebuilding its cross-reference data. */
std::string bare_tree(const std::string &pages)
{
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj" + pages +
           "endobj trailer<</Root 1 0 R>>";
}

/* A one-page document whose content stream has the given dictionary
 * entries and data. */
std::string page_with_content(const std::string &dict, const std::string &data)
{
    return jovtest::build_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Contents 4 0 R>>",
         "<</Length " + std::to_string(data.size()) + dict + ">>\nstream\n" + data +
             "\nendstream"});
}

std::string deflated(const std::string &s)
{
    uLongf n = compressBound((uLong) s.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &n,
             reinterpret_cast<const Bytef *>(s.data()), (uLong) s.size());
    out.resize(n);
    return out;
}

struct Case {
    const char *name;
    std::string pdf;
    Answers want;
};

/* Each document answered within the limits as the case wants. */
void run_cases(const std::vector<Case> &cases)
{
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(std::string(c.name) + ".pdf");
        const std::string result = dir.file(std::string(c.name) + ".txt");
        ASSERT_TRUE(write_file(in, c.pdf));
        const ChildResult r = answer_in_child(in, result);
        EXPECT_EQ(r.status, 0);
        EXPECT_LT(r.maxrss_kb, 512L << 10);
        EXPECT_LT(r.seconds, 10.0 * time_scale);
        const Answers a = split(slurp(result));
        EXPECT_EQ(a.pages, c.want.pages);
        EXPECT_EQ(a.isempty, c.want.isempty);
        EXPECT_EQ(a.fonts, c.want.fonts);
        EXPECT_EQ(a.page_fonts, c.want.page_fonts);
        EXPECT_EQ(a.page1, c.want.page1);
    }
}

}  // namespace

/* A /Count of millions over a tree that holds no page, or one page: the
 * document has the pages the tree holds; the page table of the resource
 * query is never sized by the claim.  (Before, 20 million claimed pages
 * took 4 GB, and more ended in an uncaught allocation failure.) */
TEST(ClaimedSizes, PageCountOfThePagesThatExist)
{
    const std::string one_page =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj "
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 213804087>>endobj "
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj trailer<</Root 1 0 R>>";
    /* a tree that holds a /Pages node thrice: its page counts once */
    const std::string thrice =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj "
        "2 0 obj<</Type/Pages/Kids[4 0 R 4 0 R 4 0 R]/Count 3000>>endobj "
        "3 0 obj<</Type/Page/Parent 4 0 R/MediaBox[0 0 10 10]>>endobj "
        "4 0 obj<</Type/Pages/Parent 2 0 R/Kids[3 0 R]/Count 1000>>endobj "
        "trailer<</Root 1 0 R>>";
    /* a kid that is no dictionary, and one that leads back to the root,
     * hold no pages; the page after them is found */
    const std::string broken =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj "
        "2 0 obj<</Type/Pages/Kids[4 0 R 2 0 R 3 0 R]/Count 3>>endobj "
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj 4 0 obj 42 endobj "
        "trailer<</Root 1 0 R>>";
    run_cases({
        {"brokenkids", broken, {"1", "1", "0", "0", "page"}},
        {"count21380408", bare_tree("<</Type/Pages/Count 21380408/Kids[]>>"),
         {"0", "error 4506", "0", "0", "error 4100"}},
        {"count213804087", bare_tree("<</Type/Pages/Count 213804087/Kids[]>>"),
         {"0", "error 4506", "0", "0", "error 4100"}},
        {"count9999999999", bare_tree("<</Type/Pages/Count 9999999999/Kids[]>>"),
         {"0", "error 4506", "0", "0", "error 4100"}},
        /* a /Pages node without /Kids is damaged */
        {"nokids", bare_tree("<</Type/Pages/Count 21380408>>"),
         {"error 4302", "error 4302", "error 4302", "error 4302", "error 4302"}},
        {"onepage", one_page, {"1", "1", "0", "0", "page"}},
        {"thrice", thrice, {"1", "1", "0", "0", "page"}},
    });
}

/* Decoding parameters that claim rows of gigabytes: the room for a row
 * follows the bytes that come.  (Before, the PNG predictor took two rows
 * of 8 GiB up front.) */
TEST(ClaimedSizes, StreamParameters)
{
    run_cases({
        {"predictor",
         page_with_content("/Filter/FlateDecode/DecodeParms<</Predictor 12/Colors 256"
                           "/Columns 16777216/BitsPerComponent 16>>",
                           deflated(std::string("\x02") + std::string(100, ' '))),
         {"1", "1", "0", "0", "page"}},
        {"tiffpredictor",
         page_with_content("/Filter/FlateDecode/DecodeParms<</Predictor 2/Colors 256"
                           "/Columns 16777216/BitsPerComponent 8>>",
                           deflated(std::string(100, ' '))),
         {"1", "1", "0", "0", "page"}},
    });
}

/* Many objects that each take a few bytes, read in time that grows with
 * their number, not with its square: pages written into /Kids, and fonts
 * that one page names.  (Before, each page written in place was compared
 * with all before it, and each resource name searched for among all the
 * page's names: minutes for these files.) */
TEST(ClaimedSizes, ManyObjectsTakeLinearTime)
{
    const int pages = 150000, fonts = 60000;
    std::string kids;
    for (int i = 0; i < pages; i++)
        kids += "<</Type/Page>>";
    std::string dict, content = "BT";
    for (int i = 0; i < fonts; i++) {
        dict += "/F" + std::to_string(i) + "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
        content += " /F" + std::to_string(i) + " 1 Tf";
    }
    content += " ET";
    const struct {
        const char *name;
        std::string pdf;
        const char *path;
        std::string want;
    } cases[] = {
        {"directpages",
         bare_tree("<</Type/Pages/Count " + std::to_string(pages) + "/Kids[" + kids + "]>>"),
         "length:pages", std::to_string(pages)},
        {"fonts",
         jovtest::build_pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                             "<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<<" + dict +
                                 ">>>>>>",
                             "<</Length " + std::to_string(content.size()) + ">>\nstream\n" +
                                 content + "\nendstream"}),
         "length:pages[0]/fonts", std::to_string(fonts)},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(std::string(c.name) + ".pdf");
        const std::string result = dir.file(std::string(c.name) + ".txt");
        ASSERT_TRUE(write_file(in, c.pdf));
        const ChildResult r = one_answer_in_child(in, c.path, result);
        EXPECT_EQ(r.status, 0);
        EXPECT_LT(r.maxrss_kb, 512L << 10);
        EXPECT_LT(r.seconds, 10.0 * time_scale);
        EXPECT_EQ(slurp(result), c.want);
    }
}
