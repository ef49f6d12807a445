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

#include "jov_linear.h"
#include "jov_module.h"
#include "jov_source.h"
#include "jov_testkit.h"
#include "kestro.h"
#include "pc_core.h"
#include "pc_file.h"
#include "pdf_readers.h"
#include "testkit.h"

namespace {

// What record_error gathers for one PDF object. A count of 0 means no error was reported; after
// several errors, last and msg describe the latest one.
struct Errors {
    int count = 0;
    int last = 0;
    std::string msg;
};

// Finds its Errors through the opaque pointer, the fifth argument of PDF_new2. It records and
// returns, so a caller learns of an error by testing count afterwards. A null message is stored as
// an empty string, since a std::string cannot be built from a null pointer.
void record_error(PDF *p, int, const char *msg)
{
    Errors *e = static_cast<Errors *>(PDF_get_opaque(p));
    e->count++;
    e->last = PDF_get_errnum(p);
    e->msg = msg != nullptr ? msg : "";
}

/* What a generated document holds. */
struct DocShape {
    // The case tables fill these fields by position: {4, false, false, true} means four pages with
    // thumbnails. A new field therefore belongs at the end, or every table below has to be
    // adapted.
    int pages = 1;
    bool bookmarks = false;     /* one per page */
    bool useoutlines = false;   /* open with the bookmarks shown */
    bool thumbnails = false;
    bool images = false;        /* the same image loaded anew on every page */
    bool dests = false;         /* a named destination per page */
    std::string docopts{};      /* more document options */
    std::string endopts{};      /* options of the document end */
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
        // 256 pixels of three bytes give the 768 bytes that "width=16 height=16 components=3
        // bpc=8" asks for. The values are cut to one byte: for i = 255, i * 7 = 1785 is stored as
        // 249.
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
    Errors make(const DocShape &s, const std::string &file, const std::string &docopts,
                std::string *bytes = nullptr)
    {
        // The library holds a pointer to this local while p lives, so each way out deletes p
        // before returning the struct by value.
        Errors e;
        PDF *p = PDF_new2(record_error, nullptr, nullptr, nullptr, &e);
        std::string opts = docopts + " " + s.docopts;
        if (s.useoutlines)
            opts += " openmode=bookmarks";
        // Two kinds of failure end here: the call returns -1, or the handler has recorded an
        // error. If the handler was not called, the block sets count to 1 itself and fetches
        // number and text from p, which must happen before PDF_delete. Callers can then rely on
        // count alone.
        if (PDF_begin_document(p, file.c_str(), 0, opts.c_str()) == -1 || e.count != 0) {
            if (e.count == 0) {
                e.count = 1;
                e.last = PDF_get_errnum(p);
                e.msg = PDF_get_errmsg(p);
            }
            PDF_delete(p);
            return e;
        }
        int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        // The loop stops at the first recorded error. PDF_end_document and the fetching of the
        // buffer are then skipped as well, and the errors go back to the caller.
        for (int i = 1; i <= s.pages && e.count == 0; i++) {
            // -1 marks a page without a thumbnail. The image is loaded before the page begins and
            // closed after it has ended, so it is still open when PDF_add_thumbnail refers to it.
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
                // Loading the file anew on each page, instead of reusing one handle, is what gives
                // the optimize option duplicates to merge.
                int img = PDF_load_image(p, "raw", path(pixel_file).c_str(), 0,
                                         "width=16 height=16 components=3 bpc=8");
                PDF_fit_image(p, img, 50, 50, "scale=4");
                PDF_close_image(p, img);
            }
            if (s.bookmarks)
                PDF_create_bookmark(p, text.c_str(), 0, "");
            // The destinations are named d1, d2 and so on after their page, which keeps the names
            // distinct.
            if (s.dests)
                PDF_add_nameddest(p, ("d" + std::to_string(i)).c_str(), 0, "fitpage");
            if (thumb != -1)
                PDF_add_thumbnail(p, thumb);
            PDF_end_page_ext(p, "");
            if (thumb != -1)
                PDF_close_image(p, thumb);
        }
        if (e.count == 0)
            PDF_end_document(p, s.endopts.c_str());
        // The buffer is fetched after PDF_end_document, because a rewritten document is complete
        // at that point and not earlier. The bytes are copied into the caller's string before
        // PDF_delete, so they do not depend on memory held by p.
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
    // Password and file name go to the shell in single quotes, so neither may contain a single
    // quote. Without a password the option is left out altogether.
    std::string pw = password.empty() ? "" : " --password='" + password + "'";
    RunResult r = run("qpdf --check-linearization" + pw + " '" + file + "'");
    // The exit status alone is not trusted: the phrase that reports success has to be there too,
    // and no warning may appear. On failure the whole output of qpdf becomes the assertion
    // message.
    if (r.status != 0 || r.output.find("no linearization errors") == std::string::npos ||
        r.output.find("WARNING") != std::string::npos)
        return ::testing::AssertionFailure() << "status " << r.status << ":\n" << r.output;
    return ::testing::AssertionSuccess();
}

// Returns the value that pdfinfo prints after "field:", without the leading blanks. For the field
// "Pages", the line "Pages:   5" gives "5". A field that is missing and a field without a value
// both give an empty string. The password is passed as the user password.
std::string pdfinfo_line(const std::string &file, const std::string &field,
                         const std::string &password = "")
{
    std::string pw = password.empty() ? "" : " -upw '" + password + "'";
    RunResult r = run("pdfinfo" + pw + " '" + file + "'");
    std::istringstream in(r.out);
    std::string line;
    // The comparison takes in the colon, so a field name that is merely the beginning of a longer
    // one does not match. The first matching line wins.
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            size_t v = line.find_first_not_of(' ', field.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    return "";
}

/* The thumbnail hint table read back: "count first-image expected-image
 * gap-width", where the expected image is the first page's /Thumb (the
 * hint stream is found through /H; qpdf decrypts it for encrypted files). */
const char *thumb_script = R"PY(
import re, sys, zlib, subprocess
f, pw = sys.argv[1], sys.argv[2]
d = open(f, 'rb').read()
h = re.search(rb'/H \[ (\d+) (\d+) \]', d)
o = int(re.search(rb'/O (\d+)', d).group(1))
num = int(re.match(rb'(\d+) 0 obj', d[int(h.group(1)):]).group(1))
args = ['qpdf', '--show-object=%d' % num, '--filtered-stream-data']
if pw: args.append('--password=' + pw)
data = subprocess.run(args + [f], capture_output=True).stdout
dic = subprocess.run(['qpdf', '--show-object=%d' % num] + (['--password=' + pw] if pw else []) + [f],
                     capture_output=True).stdout
t = int(re.search(rb'/T (\d+)', dic).group(1))
page = subprocess.run(['qpdf', '--show-object=%d' % o] + (['--password=' + pw] if pw else []) + [f],
                      capture_output=True).stdout
thumb = int(re.search(rb'/Thumb (\d+) 0 R', page).group(1))
first = int.from_bytes(data[t:t + 4], 'big')
count = int.from_bytes(data[t + 8:t + 12], 'big')
gapw = int.from_bytes(data[t + 12:t + 14], 'big')
print(count, count if first == thumb else -1, gapw)
)PY";

// Runs the script above and returns its line without the newline. Four pages with a thumbnail each
// give "4 4 0"; if the table's first image is not the /Thumb of the first page, the second number
// is -1 instead.
std::string thumbnail_hints(const std::string &file, const std::string &password)
{
    // The script is written at the first call and its path kept for later calls in the same
    // process. The process id in the name keeps test programs that run at the same time from
    // sharing one file.
    static std::string script;
    if (script.empty()) {
        script = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                 "/kestro-thumbhints-" + std::to_string(getpid()) + ".py";
        write_file(script, thumb_script);
    }
    // An empty password is still passed as a quoted empty argument, since the script reads
    // sys.argv[2] in any case; it then leaves out qpdf's --password option.
    RunResult r = run("/usr/bin/python3 '" + script + "' '" + file + "' '" + password + "'");
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

/* Our own import opens the file and finds every page. */
int import_pages(const std::string &file, const std::string &password = "")
{
    // The import module runs here on a core of its own, without a PDF object. The error handler
    // does nothing, so a failure shows in the return value and not as output.
    pdc_core *pdc = pdc_new_core([](void *, int, const char *) {}, nullptr, nullptr, nullptr, nullptr, "Kestro",
                                 "8", "8.0.6");
    jov *j = jov_new(pdc);
    // -1 stands for a file that could not be opened and for a page that could not be opened.
    int pages = -1;
    pdc_file *f = pdc_fopen(pdc, file.c_str(), "PDF ", nullptr, 0, PDC_FILE_READ | PDC_FILE_BINARY);
    // With JOV_REPAIR_NONE the cross-reference data must be usable as written. A repair could
    // rebuild a broken table and hide the very damage the tests look for.
    if (f != nullptr && JOV_open(j, f, password.c_str(), pdc_true, JOV_REPAIR_NONE) != -1) {
        pages = jov_src_get_props(j)->pagecount;
        // A page that fails sets pages to -1, which also ends the loop: if page 3 of 5 fails, the
        // next test is 4 <= -1.
        for (int i = 1; i <= pages; i++)
            if (JOV_open_page(j, i, pdc_true) == -1)
                pages = -1;
    }
    // The module was created on the core, so it has to go first.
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
    // The password is the one given to the checking tools. If it is not empty it also switches
    // encryption on, because the test then adds the password options to docopts.
    struct Case {
        const char *name;
        DocShape shape;
        const char *docopts;
        const char *password;
    };
    const std::string sec = "userpassword=u masterpassword=m ";
    // In the encrypted cases the compatibility level decides the encryption scheme, which the case
    // is named after. The shapes are given by position, as in {6, true, false, true, true}: six
    // pages with bookmarks, thumbnails and images, not opened with the bookmarks shown.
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
        {"aes 128", {3, true, false, true, true}, "compatibility=1.6 autoxmp", "u"},
        {"aes 256 r5", {3, true, false, true, true}, "compatibility=1.7ext3", "u"},
        {"aes 256 r6", {3, true, false, true, true}, "compatibility=1.7ext8 optimize", "u"},
        {"plain metadata", {3}, "compatibility=1.6 autoxmp permissions={plainmetadata}", "u"},
        {"first pass in memory", {3, true}, "inmemory", ""},
        {"labels and destinations",
         {4, true, false, false, false, true, "",
          "labels={{pagenumber=1 style=r} {pagenumber=3 style=D}}"},
         "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Case names contain blanks, which are turned into underscores. The loop runs over the
        // whole path, so the temporary directory's own name must be free of blanks, or the file
        // would be looked for in another directory.
        std::string f = path(std::string(c.name) + ".pdf");
        for (char &ch : f)
            if (ch == ' ')
                ch = '_';
        std::string opts = std::string("linearize ") + c.docopts;
        if (*c.password != 0)
            opts += " " + sec;
        Errors e = make(c.shape, f, opts);
        // Without a document the checks below mean nothing, so this ends the whole test. The
        // EXPECT lines after it let the remaining cases run.
        ASSERT_EQ(e.count, 0) << e.msg;
        EXPECT_TRUE(qpdf_ok(f, c.password));
        EXPECT_TRUE(linearization_ok(f, c.password));
        EXPECT_EQ(pdfinfo_line(f, "Optimized", c.password), "yes");
        EXPECT_EQ(pdfinfo_line(f, "Pages", c.password), std::to_string(c.shape.pages));
        // The outside tools open the file with the user password "u" and the import with the
        // master password "m", so each encrypted file is tried with both.
        EXPECT_EQ(import_pages(f, *c.password != 0 ? "m" : ""), c.shape.pages);
        /* the document's metadata stays readable only when asked */
        if (std::strstr(c.docopts, "autoxmp") != nullptr) {
            // Looks for the start of an XMP packet in the raw bytes of the file. Both sides are
            // truth values that must agree: "aes 128" expects no readable packet, "plain metadata"
            // expects one.
            EXPECT_EQ(slurp(f).find("<?xpacket") != std::string::npos,
                      std::strstr(c.docopts, "plainmetadata") != nullptr);
        }
        /* Ghostscript reads no revision 5 at all */
        if (have_tool("gs") && std::strstr(c.docopts, "1.7ext3") == nullptr) {
            EXPECT_TRUE(gs_ok(f, *c.password != 0 ? "-sPDFPassword=u -sDEVICE=nullpage"
                                                  : "-sDEVICE=nullpage"));
        }
        /* optimized, the thumbnails are the page images */
        if (c.shape.thumbnails && std::strstr(c.docopts, "optimize") == nullptr) {
            // For four pages the expected text is "4 4 0": one thumbnail per page, the first being
            // that of page one, and a gap width of 0 because no page lacks a thumbnail.
            EXPECT_EQ(thumbnail_hints(f, c.password), std::to_string(c.shape.pages) + " " +
                                                          std::to_string(c.shape.pages) + " 0");
        }
    }
}

/* A thousand pages sharing their font and image, with a bookmark each. */
TEST_F(Linearize, ThousandPages)
{
    if (!have_tool("qpdf") || !have_tool("pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo missing";
    DocShape s;
    s.pages = 1000;
    s.bookmarks = true;
    s.images = true;
    std::string f = path("thousand.pdf");
    // The pages load their 768 byte image separately, so it is optimize that turns the thousand
    // copies into one shared object. The hint tables then have to describe objects used by every
    // page.
    Errors e = make(s, f, "linearize optimize");
    ASSERT_EQ(e.count, 0) << e.msg;
    EXPECT_TRUE(qpdf_ok(f));
    EXPECT_TRUE(linearization_ok(f));
    EXPECT_EQ(pdfinfo_line(f, "Optimized"), "yes");
    EXPECT_EQ(import_pages(f), 1000);
}

/* Bytes handed over by a client write procedure. */
std::string *callback_sink = nullptr;
// A write procedure gets no pointer to test data here, so its targets are globals. They have to be
// set before the document begins.
std::string callback_dir;
std::vector<std::string> callback_dir_seen;

// Appends each block to the sink and lists the temporary directory at that moment. callback_sink
// must point to a string for as long as the library may still write, which includes
// PDF_end_document and PDF_delete.
size_t collect(PDF *, void *data, size_t size)
{
    callback_sink->append(static_cast<const char *>(data), size);
    /* nothing of the first pass can be seen by name meanwhile */
    RunResult r = run("ls -A '" + callback_dir + "'");
    // The listing is stored and judged after the document is done, so no assertion runs inside a
    // call from the library. An empty directory gives an empty string; with -A, names that begin
    // with a dot are listed too.
    callback_dir_seen.push_back(r.out);
    return size;
}

/* Encrypted documents linearized in memory and through a client write
 * procedure pass the checks; the temporary directory stays empty all the
 * while, so neither pass is ever reachable by name. */
TEST_F(Linearize, MemoryAndCallbackOutput)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    DocShape s;
    s.pages = 4;
    s.bookmarks = true;
    s.images = true;
    // The directory has to exist before a document names it in tempdirname. It is used for nothing
    // else, so any entry found in it comes from the library.
    mkdir(path("tmp").c_str(), 0700);
    const std::string opts = "linearize optimize userpassword=u masterpassword=m "
                             "compatibility=1.7ext8 tempdirname={" + path("tmp") + "}";

    std::string mem;
    // An empty file name selects output in memory, and make copies the finished bytes into mem.
    Errors e = make(s, "", opts, &mem);
    ASSERT_EQ(e.count, 0) << e.msg;
    // Stops the test on an empty or stunted buffer before the tools are run on it.
    ASSERT_GT(mem.size(), 1000u);
    write_file(path("mem.pdf"), mem);
    EXPECT_TRUE(qpdf_ok(path("mem.pdf"), "u"));
    EXPECT_TRUE(linearization_ok(path("mem.pdf"), "u"));

    // The second half builds its document by hand, since make cannot use a write procedure. The
    // options are the same as for the document in memory.
    Errors ce;
    PDF *p = PDF_new2(record_error, nullptr, nullptr, nullptr, &ce);
    std::string cb;
    callback_sink = &cb;
    callback_dir = path("tmp");
    callback_dir_seen.clear();
    PDF_begin_document_callback(p, collect, opts.c_str());
    int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
    for (int i = 0; i < 3; i++) {
        PDF_begin_page_ext(p, 300, 400, "");
        PDF_setfont(p, font, 12);
        PDF_show_xy(p, "callback", 20, 20);
        PDF_end_page_ext(p, "");
    }
    // At this point all pages are finished but the document is not, so a named temporary file of
    // the first pass would show up here.
    EXPECT_EQ(run("ls -A '" + path("tmp") + "'").out, "");
    PDF_end_document(p, "");
    PDF_delete(p);
    // Reset after PDF_delete, as cb is local to this test and the global pointer must not outlive
    // it.
    callback_sink = nullptr;
    ASSERT_EQ(ce.count, 0) << ce.msg;
    write_file(path("cb.pdf"), cb);
    EXPECT_TRUE(qpdf_ok(path("cb.pdf"), "u"));
    EXPECT_TRUE(linearization_ok(path("cb.pdf"), "u"));
    EXPECT_EQ(pdfinfo_line(path("cb.pdf"), "Pages", "u"), "3");
    // Without a single call of collect, the loop below would pass without having compared
    // anything.
    ASSERT_FALSE(callback_dir_seen.empty());
    for (const std::string &seen : callback_dir_seen)
        EXPECT_EQ(seen, "");
    EXPECT_EQ(run("ls -A '" + path("tmp") + "'").out, "");
}

/* What the options refuse or ignore. */
TEST_F(Linearize, OptionChecks)
{
    DocShape s;
    // The pair of options is refused when the document begins, so make returns from its early
    // exit. The second check makes sure that no file is left behind by the refusal.
    Errors e = make(s, path("att.pdf"), "linearize attachmentpassword=secret");
    EXPECT_EQ(e.last, 2180);
    EXPECT_FALSE(file_exists(path("att.pdf")));

    /* inmemory and tempdirname alone only warn */
    e = make(s, path("warn.pdf"), "inmemory tempdirname={/nonexistent}");
    // Neither linearize nor optimize is given, so it must not matter that the directory does not
    // exist: no error is counted and the file comes out complete.
    EXPECT_EQ(e.count, 0) << e.msg;
    EXPECT_TRUE(qpdf_ok(path("warn.pdf")));

    /* the buffer of a rewritten document exists only at its end */
    Errors be;
    PDF *p = PDF_new2(record_error, nullptr, nullptr, nullptr, &be);
    PDF_begin_document(p, "", 0, "linearize");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_end_page_ext(p, "");
    long size = 0;
    // Volatile, because a local changed around a setjmp style jump is otherwise not sure to keep
    // its value. It starts at 0, so a call that raises nothing fails the comparison with 2176.
    volatile int err = 0;
    PDF_TRY(p) {
        // The page has ended but the document has not, which is the moment at which a rewritten
        // document has no buffer to give.
        PDF_get_buffer(p, &size);
    }
    PDF_CATCH(p) {
        err = PDF_get_errnum(p);
    }
    EXPECT_EQ(err, 2176);
    // The document is given up here without PDF_end_document, since the raised error has ended it.
    PDF_delete(p);

    /* handed out once */
    std::string once;
    ASSERT_EQ(make(s, "", "linearize", &once).count, 0);
    Errors te;
    p = PDF_new2(record_error, nullptr, nullptr, nullptr, &te);
    // With optimize alone, so the rule is tested for a rewritten document that is not linearized.
    PDF_begin_document(p, "", 0, "optimize");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    PDF_get_buffer(p, &size);
    EXPECT_GT(size, 100);
    // size still holds the length from the first call, more than 100, so the 0 expected below must
    // have been stored by this second call. Asking again is not an error either: te.count stays 0.
    PDF_get_buffer(p, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(te.count, 0) << te.msg;
    PDF_delete(p);
}

/* Duplicates merged: fewer objects, the same rendering. */
TEST_F(Linearize, OptimizeMergesDuplicates)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf or pdftoppm missing";
    DocShape s;
    s.pages = 5;
    s.images = true;
    // Both files of a round get the same extra options, so a difference between them comes from
    // optimize alone.
    for (const char *extra : {"", "linearize", "userpassword=u masterpassword=m"}) {
        SCOPED_TRACE(extra);
        const std::string pw = std::strstr(extra, "password") != nullptr ? "u" : "";
        ASSERT_EQ(make(s, path("plain.pdf"), extra).count, 0);
        ASSERT_EQ(make(s, path("opt.pdf"), std::string("optimize ") + extra).count, 0);
        EXPECT_TRUE(qpdf_ok(path("opt.pdf"), pw));
        // Counts the lines of qpdf's cross-reference listing, one for each object. The check below
        // asks for at least four fewer, which merging five images into one already yields: if the
        // plain file lists 30 objects, the optimized one may list 26 at most.
        auto objects = [&](const std::string &f) {
            std::string pwo = pw.empty() ? "" : " --password=" + pw;
            RunResult r = run("qpdf --show-xref" + pwo + " '" + f + "' | wc -l");
            return std::stoi(r.out);
        };
        /* five images and five equal text runs become one each */
        EXPECT_LE(objects(path("opt.pdf")) + 4, objects(path("plain.pdf")));
        for (const char *f : {"plain", "opt"}) {
            std::string pwo = pw.empty() ? "" : " -upw " + pw;
            // This has to stop the test on failure. All three rounds write the same image names,
            // so after a failed run the comparison would read the pictures of the round before.
            ASSERT_EQ(run("pdftoppm -r 30" + pwo + " '" + path(std::string(f) + ".pdf") + "' '" +
                          path(f) + "'").status, 0);
        }
        for (int i = 1; i <= 5; i++) {
            // pdftoppm pads page numbers to the width of the last one. With five pages the names
            // end in -1 to -5; from ten pages on, the first would end in -01 and this path would
            // no longer fit.
            std::string a = slurp(path("plain-" + std::to_string(i) + ".ppm"));
            std::string b = slurp(path("opt-" + std::to_string(i) + ".ppm"));
            // Two missing files would compare as equal, so one side must have content.
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << "page " << i;
        }
    }
}

/* Objects that one page shares only with the structure tree (a tagged
 * document's annotations: an Ink on pages 2 and 3) are neither that page's
 * nor shared between pages: the hint tables count them as readers do; and
 * the first page's (a note), shared with the structure tree too, keep
 * consecutive numbers in the first page's section. */
TEST_F(Linearize, PageObjectsOfTheStructureTree)
{
    if (!have_tool("qpdf") || !have_tool("gs"))
        GTEST_SKIP() << "qpdf or gs missing";
    struct Case {
        const char *name;
        const char *docopts;
    };
    const Case cases[] = {
        {"tagged", "tagged=true"},
        {"tagged, bookmarks first", "tagged=true openmode=bookmarks"},
    };
    for (const Case &c : cases) {
        // Each of the two documents is written with and without merging, since optimize changes
        // which objects the pages share.
        for (const char *extra : {"linearize", "linearize optimize"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + extra);
            const std::string f = path("struct.pdf");
            Errors e;
            PDF *p = PDF_new2(record_error, nullptr, nullptr, nullptr, &e);
            const std::string opts = std::string(c.docopts) + " " + extra;
            PDF_TRY(p) {
                PDF_begin_document(p, f.c_str(), 0, opts.c_str());
                // The item is opened before the first page and closed after the last, so the
                // content of all three pages lies under one structure element.
                int root = PDF_begin_item(p, "Document", "");
                for (int page = 1; page <= 3; page++) {
                    PDF_begin_page_ext(p, 300, 200, "");
                    // The first page gets a different kind of annotation from pages 2 and 3, whose
                    // Ink annotations are created with equal arguments.
                    if (page == 1)
                        PDF_create_annotation(p, 10, 140, 60, 180, "Text", "contents={a note} title={sweep}");
                    else
                        PDF_create_annotation(p, 100, 10, 200, 60, "Ink",
                                              "polylinelist={{100 10 150 60 200 10}} annotcolor={rgb 0 0 1}");
                    PDF_end_page_ext(p, "");
                }
                PDF_end_item(p, root);
                PDF_end_document(p, "");
            }
            PDF_CATCH(p) {
                // The handler may already have counted this error. That does no harm, as the test
                // asks whether count is 0 and not how many there were.
                e.count++;
                e.msg = PDF_get_errmsg(p);
            }
            PDF_delete(p);
            ASSERT_EQ(e.count, 0) << e.msg;
            EXPECT_TRUE(qpdf_ok(f));
            EXPECT_TRUE(linearization_ok(f));
            EXPECT_TRUE(gs_ok(f));
            EXPECT_EQ(import_pages(f), 3);
        }
    }
}

/* Direct dictionaries inside arrays, where the optimiser's digest once
 * stopped at the closing ">>": spot and Lab colours of the library's own,
 * and imported pages whose resources hold such arrays.  Each document,
 * optimised alone and linearized too, is written, passes the checkers and
 * draws every pixel as it does unoptimised. */
TEST_F(Linearize, OptimizeKeepsDictionariesInsideArrays)
{
    if (!have_tool("qpdf") || !have_tool("gs") || !have_tool("mutool") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf, gs, mutool or pdftoppm missing";
    // An empty source means that the page is drawn with the library's own colour calls. Otherwise
    // the text names the kind of PDF that nested_dict_pdf builds for import.
    struct Case {
        const char *name;
        const char *source;     /* an imported page of this kind, or none */
    };
    const Case cases[] = {{"spot", ""},         {"lab", ""},          {"devicen", "devicen"},
                          {"functions", "functions"}, {"properties", "properties"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = path(std::string(c.name) + "-source.pdf");
        if (*c.source != 0)
            write_file(src, jovtest::nested_dict_pdf(c.source));
        /* the errors met; an error raised ends the document */
        auto write = [&](const std::string &file, const std::string &opts) {
            Errors e;
            PDF *p = PDF_new2(record_error, nullptr, nullptr, nullptr, &e);
            const char *name = c.name, *srcname = src.c_str();
            // Creation, drawing and import are in one block, so an error raised at any step skips
            // the rest and reaches the caller in e.
            PDF_TRY(p) {
            PDF_begin_document(p, file.c_str(), 0, opts.c_str());
            PDF_begin_page_ext(p, 200, 100, "");
            if (std::strcmp(name, "spot") == 0) {
                // The spot colour takes its alternate colour from the current fill colour, so the
                // cmyk values must be set before PDF_makespotcolor.
                PDF_setcolor(p, "fill", "cmyk", 0.1, 0.9, 0.2, 0);
                int spot = PDF_makespotcolor(p, "Kestro Red", 0);
                PDF_setcolor(p, "fill", "spot", spot, 0.8, 0, 0);
                PDF_rect(p, 10, 10, 80, 80);
                PDF_fill(p);
            } else if (std::strcmp(name, "lab") == 0) {
                PDF_setcolor(p, "fill", "lab", 50, 20, 30, 0);
                PDF_rect(p, 10, 10, 80, 80);
                PDF_fill(p);
            } else {
                int doc = PDF_open_jov_document(p, srcname, 0, "");
                int page = PDF_open_jov_page(p, doc, 1, "");
                // The page is placed twice, at x = 0 and x = 100 on a page 200 wide, so its
                // resources are used from two places.
                PDF_fit_jov_page(p, page, 0, 0, "");
                PDF_fit_jov_page(p, page, 100, 0, "");
                PDF_close_jov_page(p, page);
                PDF_close_jov_document(p, doc);
            }
            PDF_end_page_ext(p, "");
            PDF_end_document(p, "");
            }
            PDF_CATCH(p) {
                e.count++;
                e.last = PDF_get_errnum(p);
                e.msg = PDF_get_errmsg(p);
            }
            PDF_delete(p);
            return e;
        };
        // One unoptimized file per case is the reference for both optimized versions. If it cannot
        // be written, there is nothing to compare with.
        const std::string plain = path(std::string(c.name) + ".pdf");
        Errors e = write(plain, "");
        ASSERT_EQ(e.count, 0) << e.msg;
        for (const char *extra : {"optimize", "optimize linearize"}) {
            SCOPED_TRACE(extra);
            // The options become part of the name, which for the second version contains a blank.
            const std::string opt = path(std::string(c.name) + "-" + extra + ".pdf");
            e = write(opt, extra);
            ASSERT_EQ(e.count, 0) << e.last << " " << e.msg;
            EXPECT_TRUE(qpdf_ok(opt));
            EXPECT_TRUE(gs_ok(opt));
            EXPECT_TRUE(mutool_ok(opt));
            EXPECT_TRUE(renders_alike(plain, 1, opt, 1, 72, Renderer::poppler, 0, 0));
        }
    }
}

/* Objects merged by the optimiser of the import module, at its own level:
 * a pair of fonts used by one page each merge only when they are equal. */
TEST(OptimizeDigest, MergesOnlyEqualObjects)
{
    // a and b are the bodies of objects 5 and 6, the fonts of page one and page two; merged says
    // whether the optimiser should treat them as one.
    struct Case {
        const char *name;
        const char *a;
        const char *b;
        bool merged;
    };
    // Each unequal pair differs in one detail a careless digest could lose. 4294967297 is 2^32 +
    // 1, which cut to 32 bits would equal 1; /AB and /A/B have the same letters. "indirect
    // integer" is equal because object 8 holds the 5 that the other font states directly.
    const Case cases[] = {
        {"equal", "<</Type/Font/N 1/W[7 0 R]>>", "<</Type/Font/N 1/W[7 0 R]>>", true},
        {"entries reordered", "<</Type/Font/N 1/W[7 0 R]>>", "<</W[7 0 R]/N 1/Type/Font>>", true},
        {"indirect integer", "<</Type/Font/N 8 0 R>>", "<</Type/Font/N 5>>", true},
        {"reference counted", "<</Type/Font/W[7 0 R 7 0 R]>>", "<</Type/Font/W[7 0 R]>>", false},
        {"names not joined", "<</Type/Font/W[/AB]>>", "<</Type/Font/W[/A/B]>>", false},
        {"string and name", "<</Type/Font/W(AB)>>", "<</Type/Font/W/AB>>", false},
        {"64-bit integers", "<</Type/Font/N 4294967297>>", "<</Type/Font/N 1>>", false},
        {"integer and real", "<</Type/Font/N 1>>", "<</Type/Font/N 1.0>>", false},
        {"null kept", "<</Type/Font/W[null 1]>>", "<</Type/Font/W[1]>>", false},
        {"referenced values", "<</Type/Font/D 9 0 R>>", "<</Type/Font/D 10 0 R>>", false},
        {"dictionaries in an array", "<</Type/Font/W[<</K 1>> <</K[<<>>]>> 3]>>",
         "<</Type/Font/W[<</K 1>> <</K[<<>>]>> 3]>>", true},
        {"dictionaries in an array differ", "<</Type/Font/W[<</K 1>> 3]>>",
         "<</Type/Font/W[<</K 1>> 4]>>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        /* 1 catalog, 2 pages, 3 page one, 4 page two, 5 font A, 6 font B,
         * 7 an array, 8 the integer 5, 9 and 10 differing dictionaries */
        std::vector<std::string> bodies = {
            "<</Type/Catalog/Pages 2 0 R>>",
            "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources<</Font<</F 5 0 R>>>>>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]/Resources<</Font<</F 6 0 R>>>>>>",
            c.a,
            c.b,
            "[1 2 3]",
            "5",
            "<</K 1>>",
            "<</K 2>>",
        };
        // The core reads from this string through f, so it has to stay unchanged until j has been
        // deleted.
        std::string pdf = jovtest::build_pdf(bodies);
        pdc_core *pdc = pdc_new_core([](void *, int, const char *) {}, nullptr, nullptr, nullptr,
                                     nullptr, "Kestro", "8", "8.0.6");
        jov *j = jov_new(pdc);
        pdc_file *f = pdc_fopen(pdc, nullptr, "PDF ", reinterpret_cast<const pdc_byte *>(pdf.data()),
                                pdf.size(), PDC_FILE_READ);
        ASSERT_NE(JOV_open(j, f, "", pdc_true, JOV_REPAIR_NONE), -1);
        bool ok = true;
        {
            // The frame must exist before jov_optimize can raise an error, and the block around it
            // closes it before the assertions run. The catch notes the failure in ok, and the
            // message is read from the core afterwards.
            pdc_try_frame frame(pdc);
            try {
                jov_optimize(j, JOV_OPT_ALL, pdc_false);
            } catch (const pdc_exception &) {
                frame.catch_intern();
                ok = false;
            }
        }
        ASSERT_TRUE(ok) << pdc_get_errmsg(pdc);
        // redir maps an object number to the one that replaces it, and a number mapped to itself
        // stays. Of two equal fonts the lower number survives, so entry 6 becomes 5 while entry 5
        // remains 5.
        EXPECT_EQ(j->src->redir[6] == 5, c.merged);
        /* nothing else was touched */
        for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 10})
            EXPECT_EQ(j->src->redir[(size_t) n], n);
        jov_delete(j);
        pdc_delete_core(pdc);
    }
}
