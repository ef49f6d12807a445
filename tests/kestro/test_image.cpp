/* Image slots, the loader's options, raw and CCITT data, image XObjects
 * and inline images, and the data sources that feed stream objects. */
#include <gtest/gtest.h>

#include <cstring>

#include "image_testkit.h"
#include "p_handle.h"
#include "p_image.h"
#include "pc_pdfout.h"

namespace {

/* bytes of a virtual file */
void pvf(PDF *p, const std::string &name, const std::string &data)
{
    // The "copy" option makes the library keep its own copy of the data, so callers can pass a
    // temporary string.
    PDF_create_pvf(p, name.c_str(), 0, data.data(), data.size(), "copy");
}

// Raw data has no header, so its size must be exactly what the options imply: 10 * 10 * 3 = 300
// bytes at 8 bits, with 299 and 301 both refused. Rows are padded to whole bytes, so 9 one-bit
// pixels take 2 bytes and two rows take 4.
TEST(RawImage, FileSizeMustMatchTheOptions)
{
    struct {
        size_t size;
        const char *opts;
        int err;
    } const cases[] = {
        {300, "width 10 height 10 components 3 bpc 8", 0},
        {299, "width 10 height 10 components 3 bpc 8", 2440},
        {301, "width 10 height 10 components 3 bpc 8", 2440},
        {4, "width 9 height 2 components 1 bpc 1", 0},      /* 2 bytes a row */
        {2, "width 9 height 2 components 1 bpc 1", 2440},
        {100, "width 10 height 10 components 1", 1428},
        {100, "width 10 height 10 bpc 8", 1428},
        {100, "height 10 components 1 bpc 8", 1428},
    };
    for (const auto &c : cases) {
        GfxDoc g;
        pvf(g.d.p, "/raw", std::string(c.size, '\x40'));
        // With this option a refused image gives -1 and leaves its error number to be queried,
        // instead of raising an exception.
        std::string opts = std::string(c.opts) + " errorpolicy return";
        int im = PDF_load_image(g.d.p, "raw", "/raw", 0, opts.c_str());
        if (c.err == 0) {
            EXPECT_GE(im, 0) << c.opts << ": " << PDF_get_errmsg(g.d.p);
        } else {
            EXPECT_EQ(im, -1) << c.opts;
            EXPECT_EQ(PDF_get_errnum(g.d.p), c.err) << c.opts << ": " << PDF_get_errmsg(g.d.p);
        }
        if (c.err == 1428 && std::strstr(c.opts, "bpc") == nullptr) {
            EXPECT_NE(std::string(PDF_get_errmsg(g.d.p)).find("'bpc'"), std::string::npos);
        }
        // Each case gets a page, with or without the image, so that a refused load is also shown
        // to leave a document that can be finished.
        g.page([&](PDF *p) {
            if (im >= 0)
                PDF_fit_image(p, im, 0, 0, "");
        }, 100, 100);
        g.finish();
        EXPECT_TRUE(qpdf_ok(g.path));
    }
}

TEST(RawImage, CompressedByTheOutputAndRendered)
{
    for (int level : {6, 0}) {
        GfxDoc g;
        PDF_set_value(g.d.p, "compress", level);
        int im = load_raw(g.d.p, "/raw", 20, 10, 3);
        ASSERT_GE(im, 0) << g.d.errors.last;
        // The filter is settled when the image is loaded, so turning compression off here affects
        // only what is written later and the image keeps the effect of its level.
        PDF_set_value(g.d.p, "compress", 0);
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 20, 10);
        g.finish();
        EXPECT_EQ(g.text.find("/Subtype/Image/Width 20/Height 10/BitsPerComponent 8"
                              "/ColorSpace/DeviceRGB/Filter/FlateDecode") != std::string::npos,
                  level != 0) << g.text.substr(0, 2000);
        auto rows = pdfimages_list(g.path);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][li_enc], "image");
        EXPECT_EQ(rows[0][li_color], "rgb");
        // 20 pixels over 20 points are one pixel per point, hence 72 per inch.
        EXPECT_EQ(rows[0][li_xppi], "72");
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
    }
}

TEST(RawImage, InlineImageGoesIntoTheContentStream)
{
    /* inline images need a content stream: loaded in page scope */
    GfxDoc h;
    h.page([&](PDF *p) {
        // 4 * 2 pixels of one byte need 8 bytes; the value 0x20 makes them appear as eight spaces
        // between ID and EI. Loading alone writes the image, with no fit call.
        std::string data(8, '\x20');
        PDF_create_pvf(p, "/raw", 0, data.data(), data.size(), "copy");
        EXPECT_GE(PDF_load_image(p, "raw", "/raw", 0,
                                 "width 4 height 2 components 1 bpc 8 inline"), 0);
    }, 100, 100);
    h.finish();
    EXPECT_NE(h.text.find("BI/W 4/H 2/BPC 8/CS/G ID\n        \nEI\n"), std::string::npos)
        << h.text;
    EXPECT_TRUE(qpdf_ok(h.path));
    EXPECT_TRUE(gs_ok(h.path));
}

TEST(CcittImage, DecodeParametersAndBitReversal)
{
    // Parameters equal to the filter's defaults are left out: K is 0 and Columns is 1728 by
    // default, so the first case writes Rows alone.
    struct {
        const char *opts;
        const char *params;
    } const cases[] = {
        {"width 1728 height 5", "/DecodeParms<</Rows 5>>"},
        {"width 2048 height 5 K -1", "/DecodeParms<</K -1/Columns 2048/Rows 5>>"},
        {"width 8 height 1 K 1 invert", "/Decode[1 0]"},
    };
    for (const auto &c : cases) {
        GfxDoc g;
        pvf(g.d.p, "/fax", std::string("\x01\x02\x80", 3));
        int im = PDF_load_image(g.d.p, "ccitt", "/fax", 0, c.opts);
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 100, 100);
        g.finish();
        EXPECT_NE(g.text.find(c.params), std::string::npos) << c.opts;
        EXPECT_NE(g.text.find("/Filter/CCITTFaxDecode"), std::string::npos);
        EXPECT_TRUE(qpdf_ok(g.path));
    }

    /* bitreverse turns every byte; the virtual file stays as it was */
    GfxDoc g;
    pvf(g.d.p, "/fax", std::string("\x01\x02\x80", 3));
    // The argument after the height asks for bit reversal: 0x01 becomes 0x80 and 0x02 becomes
    // 0x40. Loading the same file plainly afterwards shows whether the reversal left the stored
    // bytes alone.
    int a = PDF_open_CCITT(g.d.p, "/fax", 8, 3, 1, 0, 0);
    int b = PDF_load_image(g.d.p, "ccitt", "/fax", 0, "width 8 height 3");
    ASSERT_TRUE(a >= 0 && b >= 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_fit_image(p, a, 0, 0, "");
        PDF_fit_image(p, b, 0, 0, "");
    }, 100, 100);
    g.finish();
    auto objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(raw_stream(g.path, objs[0]), std::string("\x80\x40\x01", 3));
    EXPECT_EQ(raw_stream(g.path, objs[1]), std::string("\x01\x02\x80", 3));
}

/* The deprecated loaders build the loader's option list from their
 * arguments: raw data from memory with its geometry and parameters, a file
 * with the option its string parameter names. */
TEST(DeprecatedLoaders, OptionListsFromArguments)
{
    GfxDoc g;
    const std::string gray("\x00\x40\x80\xff", 4);
    // 2 * 2 pixels with one 8-bit component are the 4 bytes of gray. The last argument holds
    // parameters; invert shows up as the Decode array checked below.
    int raw = PDF_open_image(g.d.p, "raw", "memory", gray.data(), (long) gray.size(), 2, 2, 1,
                             8, "invert");
    ASSERT_GE(raw, 0) << g.d.errors.last;
    EXPECT_EQ(PDF_info_image(g.d.p, raw, "imagewidth", ""), 2);
    pvf(g.d.p, "/gray", gray);
    int file = PDF_open_image_file(g.d.p, "raw", "/gray", "", 0);
    EXPECT_EQ(file, -1);            /* raw data needs its geometry */
    int fax = PDF_open_image(g.d.p, "ccitt", "file", "/fax-missing", 3, 8, 3, 1, 1, "/K -1");
    EXPECT_EQ(fax, -1);
    g.page([&](PDF *p) { PDF_fit_image(p, raw, 0, 0, ""); }, 100, 100);
    g.finish();
    EXPECT_NE(g.text.find("/Decode[1 0]"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(g.path));
}

TEST(ImageSlots, TableGrowsAndKeepsHandles)
{
    GfxDoc g;
    std::vector<int> handles;
    // Heights cycle through 1, 2 and 3, so neighbouring entries mixed up while the table grows
    // would show a wrong height. Handles count up from 0, which is why the image loaded at i = 128
    // has handle 128.
    for (int i = 0; i < 130; i++) {
        int im = load_raw(g.d.p, "/r" + std::to_string(i), 2, 1 + i % 3);
        ASSERT_GE(im, 0) << g.d.errors.last;
        handles.push_back(im);
    }
    EXPECT_EQ(handles[128], 128);
    for (int i = 0; i < 130; i++)
        EXPECT_EQ(PDF_info_image(g.d.p, handles[i], "imageheight", ""), 1 + i % 3);
    PDF_close_image(g.d.p, handles[5]);
    EXPECT_EQ(load_raw(g.d.p, "/again", 2, 2), 5);   /* the freed slot again */
    g.page([&](PDF *p) { PDF_fit_image(p, handles[129], 0, 0, ""); }, 100, 100);
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
}

TEST(ImageLoader, OptionsThatDoNotFitTheType)
{
    GfxDoc g;
    TempDir &dir = g.dir;
    ASSERT_TRUE(make_image("convert -size 10x10 xc:gray " + dir.file("pic.JPG")));
    PDF *p = g.d.p;
    /* "auto" finds the upper-case extension */
    const std::string base = dir.file("pic");
    int im = PDF_load_image(p, "auto", base.c_str(), 0, "");
    EXPECT_GE(im, 0) << g.d.errors.last;
    // PDF_info_image returns numbers only; for imagetype the number is an index that
    // pdf_get_utilstring turns into the string.
    EXPECT_STREQ(pdf_get_utilstring(p, static_cast<int>(PDF_info_image(p, im, "imagetype", ""))),
                 "jpeg");
    /* page 2 of a JPEG does not exist */
    EXPECT_EQ(PDF_load_image(p, "jpeg", dir.file("pic.JPG").c_str(), 0, "page 2 errorpolicy return"),
              -1);
    EXPECT_EQ(PDF_get_errnum(p), 2402);
    /* unknown type keyword and empty type are raised */
    EXPECT_EQ(api_raises(p, [&] { PDF_load_image(p, "pict", base.c_str(), 0, ""); }), 1110);
    g.page([&](PDF *q) { PDF_fit_image(q, im, 0, 0, ""); }, 100, 100);
    g.finish();
}

/* the data sources of stream objects */
struct SourceRun {
    std::vector<size_t> chunks;
    int err = 0;
};

// Drives a source by hand: init, then fill until it returns 0, then terminate, skipping init or
// terminate when null. The size of each chunk is noted. An error ends the run with its number in
// err and the earlier chunks kept; terminate is not called then.
SourceRun drain(PDF *p, PDF_data_source *src)
{
    SourceRun r;
    pdc_try_frame frame(p->core);
    try {
        if (src->init != nullptr)
            src->init(p, src);
        while (src->fill(p, src))
            r.chunks.push_back(src->bytes_available);
        if (src->terminate != nullptr)
            src->terminate(p, src);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        r.err = PDF_get_errnum(p);
    }
    return r;
}

TEST(DataSources, FileStreamAndBufferSources)
{
    TestDoc d;
    PDF *p = d.p;
    std::string data(3000, 'x');
    PDF_create_pvf(p, "/ds", 0, data.data(), data.size(), "copy");

    // The file has 3000 bytes and arrives in chunks of at most 1024. 2500 splits into 1024, 1024
    // and 452; length 0 means up to the end, so offset 1000 gives 1024 and 976. In the last case
    // only 1000 of the 1500 bytes exist: they are delivered first, then the next fill raises 1056.
    struct {
        long offset, length;
        std::vector<size_t> chunks;
        int err;
    } const cases[] = {
        {0, 2500, {1024, 1024, 452}, 0},
        {0, 0, {1024, 1024, 952}, 0},
        {1000, 0, {1024, 976}, 0},
        {2000, 1500, {1000}, 1056},
    };
    for (const auto &c : cases) {
        PDF_data_source src{};
        src.init = pdf_data_source_file_init;
        src.fill = pdf_data_source_file_fill;
        src.terminate = pdf_data_source_file_terminate;
        src.private_data = const_cast<char *>("/ds");
        src.offset = c.offset;
        src.length = c.length;
        SourceRun r = drain(p, &src);
        EXPECT_EQ(r.chunks, c.chunks) << c.offset << " " << c.length;
        EXPECT_EQ(r.err, c.err);
        if (c.err == 1056) {
            EXPECT_STREQ(PDF_get_errmsg(p), "Error reading data from file '?'");
        }
    }

    /* a buffer of 0 bytes: one empty chunk */
    PDF_data_source buf{};
    buf.fill = pdf_data_source_buf_fill;
    buf.buffer_start = reinterpret_cast<pdc_byte *>(data.data());
    buf.buffer_length = 0;
    // The return value of fill, not the byte count, ends the loop: the first call succeeds with 0
    // bytes and the second reports the end. init and terminate stay null and are skipped.
    EXPECT_EQ(drain(p, &buf).chunks, std::vector<size_t>{0});
}

/* a source whose fill fails still runs its terminate step */
int terminated = 0;
void count_terminate(PDF *, PDF_data_source *) { terminated++; }
int failing_fill(PDF *p, PDF_data_source *) { pdf_raise<PDC_E_IO_READ>(p->core, "x"); }

TEST(DataSources, FailingSourceIsTerminated)
{
    GfxDoc g;
    PDF *p = g.d.p;
    // The counter is global, so it is reset to keep an earlier run from being counted.
    terminated = 0;
    pdc_try_frame frame(p->core);
    try {
        PDF_data_source src{};
        src.fill = failing_fill;
        src.terminate = count_terminate;
        // The object and its dictionary have to be written first, as the stream data follows the
        // dictionary in a stream object.
        pdc_begin_obj(p->output, PDC_NEW_ID);
        pdc_puts(p->output, "<<>>");
        pdf_copy_stream(p, &src, pdc_false);
        ADD_FAILURE() << "the copy went on";
    } catch (const pdc_exception &) {
        frame.catch_intern();
    }
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(PDF_get_errnum(p), 1056);
}

/* A suspended page keeps the images it drew: they are listed in its own
 * resources after its resumption, not in those of the page drawn in
 * between, also when an image is loaded while the page waits. */
TEST(ImageXObjects, SuspendedPageKeepsItsImages)
{
    GfxDoc g;
    PDF *p = g.d.p;
    const int a = load_raw(p, "/a", 4, 4), b = load_raw(p, "/b", 4, 4);
    ASSERT_GE(b, 0) << g.d.errors.last;
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_fit_image(p, a, 0, 0, "");
    PDF_suspend_page(p, "");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_fit_image(p, b, 0, 0, "");
    // Loaded while the second page is open but drawn only on the first, so it must be listed with
    // the page that draws it and not with the one open at loading.
    const int c = load_raw(p, "/c", 4, 4);
    PDF_end_page_ext(p, "");
    PDF_resume_page(p, "pagenumber=1");
    PDF_fit_image(p, c, 10, 10, "");
    PDF_end_page_ext(p, "");
    g.finish();
    ASSERT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    // Prints the sorted XObject names of each page, joined by commas, with a space between pages.
    // Resources may be direct or given as a reference ending in " R", so deref looks such strings
    // up in the object table and takes the dictionary of a stream object.
    static const char script[] = R"(
import json, sys
d = json.load(sys.stdin)
objs = d["qpdf"][1]
def deref(v):
    if isinstance(v, str) and v.endswith(" R"):
        o = objs["obj:" + v]
        return o["value"] if "value" in o else o["stream"]["dict"]
    return v
out = []
for pg in d["pages"]:
    res = deref(deref(pg["object"])["/Resources"])
    out.append(",".join(sorted(deref(res.get("/XObject", {})).keys())))
print(" ".join(out))
)";
    // In load order a is I0, b is I1 and c is I2; the first page drew a and c, the second only b.
    EXPECT_EQ(qpdf_json_through(g.path, "", script), "/I0,/I2 /I1");
}

}  // namespace
