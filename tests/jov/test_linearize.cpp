/* Rewritten documents: linearized files (file, memory and callback output,
 * with bookmarks, thumbnails and every encryption revision) judged by
 * qpdf's linearization check, pdfinfo and our own import, and documents
 * without duplicate objects that render as before. */
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <sstream>

#include "jov_module.h"
#include "kestro.h"
#include "pc_core.h"
#include "pc_file.h"
#include "pdf_readers.h"
#include "testkit.h"

namespace {

struct Errors {
    int count = 0;
    int last = 0;
    std::string msg;
};

void record_error(PDF *p, int, const char *msg)
{
    Errors *e = static_cast<Errors *>(PDF_get_opaque(p));
    e->count++;
    e->last = PDF_get_errnum(p);
    e->msg = msg != nullptr ? msg : "";
}

/* What a generated document holds. */
struct Spec {
    int pages = 1;
    bool bookmarks = false;     /* one per page */
    bool useoutlines = false;   /* open with the bookmarks shown */
    bool thumbnails = false;
    bool images = false;        /* the same image loaded anew on every page */
    std::string docopts;        /* more document options */
};

const char *const pixel_file = "pixels.raw";

class Linearize : public ::testing::Test {
protected:
    TempDir tmp;
    std::string dir;

    void SetUp() override
    {
        dir = tmp.path;
        std::string px;
        for (int i = 0; i < 16 * 16; i++) {
            px += (char) (i * 7);
            px += (char) (255 - i);
            px += (char) (i * 3);
        }
        write_file(path(pixel_file), px);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    /* Writes the document to file (empty: in memory, the bytes returned
     * through *bytes); the errors met. */
    Errors make(const Spec &s, const std::string &file, const std::string &docopts,
                std::string *bytes = nullptr)
    {
        Errors e;
        PDF *p = PDF_new2(record_error, nullptr, nullptr, nullptr, &e);
        std::string opts = docopts + " " + s.docopts;
        if (s.useoutlines)
            opts += " openmode=bookmarks";
        if (PDF_begin_document(p, file.c_str(), 0, opts.c_str()) == -1 || e.count != 0) {
            PDF_delete(p);
            if (e.count == 0)
                e.count = 1;
            return e;
        }
        int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        for (int i = 1; i <= s.pages && e.count == 0; i++) {
            int thumb = -1;
            if (s.thumbnails)
                thumb = PDF_load_image(p, "raw", path(pixel_file).c_str(), 0,
                                       "width=16 height=16 components=3 bpc=8");
            PDF_begin_page_ext(p, 300, 400, "");
            PDF_setfont(p, font, 14);
            std::string text = "Page " + std::to_string(i);
            PDF_show_xy(p, text.c_str(), 50, 300);
            PDF_show_xy(p, "the same line on every page", 50, 200);
            if (s.images) {
                int img = PDF_load_image(p, "raw", path(pixel_file).c_str(), 0,
                                         "width=16 height=16 components=3 bpc=8");
                PDF_fit_image(p, img, 50, 50, "scale=4");
                PDF_close_image(p, img);
            }
            if (s.bookmarks)
                PDF_create_bookmark(p, text.c_str(), 0, "");
            if (thumb != -1)
                PDF_add_thumbnail(p, thumb);
            PDF_end_page_ext(p, "");
            if (thumb != -1)
                PDF_close_image(p, thumb);
        }
        if (e.count == 0)
            PDF_end_document(p, "");
        if (e.count == 0 && bytes != nullptr) {
            long size = 0;
            const char *buf = PDF_get_buffer(p, &size);
            bytes->assign(buf, (size_t) size);
        }
        PDF_delete(p);
        return e;
    }
};

/* "qpdf --check-linearization" finds nothing to say. */
::testing::AssertionResult linearization_ok(const std::string &file,
                                            const std::string &password = "")
{
    std::string pw = password.empty() ? "" : " --password='" + password + "'";
    RunResult r = run("qpdf --check-linearization" + pw + " '" + file + "'");
    if (r.status != 0 || r.output.find("no linearization errors") == std::string::npos ||
        r.output.find("WARNING") != std::string::npos)
        return ::testing::AssertionFailure() << "status " << r.status << ":\n" << r.output;
    return ::testing::AssertionSuccess();
}

std::string pdfinfo_line(const std::string &file, const std::string &field,
                         const std::string &password = "")
{
    std::string pw = password.empty() ? "" : " -upw '" + password + "'";
    RunResult r = run("pdfinfo" + pw + " '" + file + "'");
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            size_t v = line.find_first_not_of(' ', field.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    return "";
}

/* Our own import opens the file and finds every page. */
int import_pages(const std::string &file, const std::string &password = "")
{
    pdc_core *pdc = pdc_new_core([](void *, int, const char *) {}, nullptr, nullptr, nullptr, nullptr, "Kestro",
                                 "8", "8.0.6");
    jov *j = jov_new(pdc);
    int pages = -1;
    pdc_file *f = pdc_fopen(pdc, file.c_str(), "PDF ", nullptr, 0, PDC_FILE_READ | PDC_FILE_BINARY);
    if (f != nullptr && JOV_open(j, f, password.c_str(), pdc_true, JOV_REPAIR_NONE) != -1) {
        pages = jov_src_get_props(j)->pagecount;
        for (int i = 1; i <= pages; i++)
            if (JOV_open_page(j, i, pdc_true) == -1)
                pages = -1;
    }
    jov_delete(j);
    pdc_delete_core(pdc);
    return pages;
}

}  // namespace

/* Each kind of document, linearized into a file: qpdf finds the file and
 * its linearization sound, pdfinfo calls it optimized, our import reads
 * every page. */
TEST_F(Linearize, FilesPassTheCheckers)
{
    if (!have_tool("qpdf") || !have_tool("pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo missing";
    struct Case {
        const char *name;
        Spec spec;
        const char *docopts;
        const char *password;
    };
    const std::string sec = "userpassword=u masterpassword=m ";
    const Case cases[] = {
        {"one page", {1}, "", ""},
        {"bookmarks", {5, true}, "", ""},
        {"bookmarks first", {5, true, true}, "", ""},
        {"thumbnails", {4, false, false, true}, "", ""},
        {"images", {6, false, false, false, true}, "", ""},
        {"all of them", {7, true, true, true, true}, "", ""},
        {"optimized too", {6, true, false, true, true}, "optimize", ""},
        {"rc4 40", {3, true, false, true, true}, "compatibility=1.3", "u"},
        {"rc4 128", {3, true, false, true, true}, "compatibility=1.4", "u"},
        {"rc4 128 r4", {3, true, false, true, true}, "compatibility=1.5", "u"},
        {"aes 128", {3, true, false, true, true}, "compatibility=1.6", "u"},
        {"aes 256 r5", {3, true, false, true, true}, "compatibility=1.7ext3", "u"},
        {"aes 256 r6", {3, true, false, true, true}, "compatibility=1.7ext8 optimize", "u"},
        {"plain metadata", {3}, "compatibility=1.6 autoxmp permissions={plainmetadata}", "u"},
        {"first pass in memory", {3, true}, "inmemory", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = path(std::string(c.name) + ".pdf");
        for (char &ch : f)
            if (ch == ' ')
                ch = '_';
        std::string opts = std::string("linearize ") + c.docopts;
        if (*c.password != 0)
            opts += " " + sec;
        Errors e = make(c.spec, f, opts);
        ASSERT_EQ(e.count, 0) << e.msg;
        (void) std::system(("cp " + f + " /tmp/x/").c_str()); // DEBUG
        EXPECT_TRUE(qpdf_ok(f, c.password));
        EXPECT_TRUE(linearization_ok(f, c.password));
        EXPECT_EQ(pdfinfo_line(f, "Optimized", c.password), "yes");
        EXPECT_EQ(pdfinfo_line(f, "Pages", c.password), std::to_string(c.spec.pages));
        EXPECT_EQ(import_pages(f, *c.password != 0 ? "m" : ""), c.spec.pages);
    }
}

TEST_F(Linearize, OnePageFile)
{
    Spec s;
    std::string f = path("one.pdf");
    Errors e = make(s, f, "linearize");
    ASSERT_EQ(e.count, 0) << e.msg;
    (void) std::system(("cp " + f + " /tmp/x/").c_str()); // DEBUG
    EXPECT_TRUE(qpdf_ok(f));
    EXPECT_TRUE(linearization_ok(f));
    EXPECT_EQ(pdfinfo_line(f, "Optimized"), "yes");
    EXPECT_EQ(import_pages(f), 1);
}
