/* CCITT strips made by tiffcp decode like their source bitmap; an imported
 * page written through the writer as a Form XObject passes qpdf --check,
 * renders like its source and is written once when placed twice. */
#include <cstring>

#include "jov_page.h"
#include "jov_testkit.h"
#include "pc_ccitt.h"
#include "pc_pdfout.h"

using namespace jovtest;

namespace {

/* A bilevel test pattern, MSB first, 1 = black (TIFF min-is-white). */
std::string pattern(int w, int h)
{
    // Rows are padded to whole bytes: a width of 1729 gives (1729 + 7) / 8 = 217 bytes, and the
    // padding bits stay 0.
    int rb = (w + 7) / 8;
    std::string d((size_t) (rb * h), '\0');
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Blocks of 7 x 5 pixels, a diagonal three pixels wide that makes neighbouring rows
            // differ, and row 17 black over the full width as one long run. Pixel x = 21 of row 0
            // is black (21 / 7 = 3) and sets bit 0x80 >> 5 = 0x04 of byte 2.
            bool black = ((x / 7 + y / 5) % 3 == 0) || (x > y && x < y + 4) || (y == 17);
            if (black)
                d[(size_t) (y * rb + x / 8)] |= (char) (0x80 >> (x % 8));
        }
    return d;
}

// Low byte first, as the "II" mark of the TIFF header promises; put32 writes the low half first
// for the same reason.
void put16(std::string &s, int v) { s.push_back((char) (v & 255)); s.push_back((char) (v >> 8)); }
void put32(std::string &s, long v) { put16(s, (int) (v & 0xFFFF)); put16(s, (int) (v >> 16)); }

/* An uncompressed one-strip bilevel TIFF. */
std::string tiff_of(int w, int h, const std::string &bits)
{
    std::string t = "II";
    put16(t, 42);
    put32(t, 8);
    const int n = 9;
    // The bitmap follows the header (8 bytes), the entry count (2), nine entries of 12 bytes and
    // the link to a next directory (4), so it starts at byte 122. A changed number of entries has
    // to go through n, or the strip offset is wrong.
    long data = 8 + 2 + n * 12 + 4;
    put16(t, n);
    auto tag = [&](int id, int type, long v) { put16(t, id); put16(t, type); put32(t, 1); put32(t, v); };
    tag(256, 4, w);
    tag(257, 4, h);
    tag(258, 3, 1);
    tag(259, 3, 1);
    tag(262, 3, 0);
    tag(273, 4, data);
    tag(277, 3, 1);
    tag(278, 4, h);
    tag(279, 4, (long) bits.size());
    put32(t, 0);
    return t + bits;
}

long get(const std::string &t, size_t at, int n)
{
    long v = 0;
    // Goes from the highest byte down, so the bytes 7A 00 00 00 give 122. The cast keeps bytes
    // from 0x80 up from counting as negative.
    for (int i = n - 1; i >= 0; i--)
        v = v * 256 + (unsigned char) t[at + (size_t) i];
    return v;
}

/* The strip and the T4/T6 options of a one-strip little-endian TIFF. */
bool strip_of(const std::string &t, std::string *strip, int *compression, long *t4)
{
    if (t.size() < 8 || t[0] != 'I')
        return false;
    size_t ifd = (size_t) get(t, 4, 4);
    int n = (int) get(t, ifd, 2);
    long off = -1, len = -1;
    *t4 = 0;
    for (int i = 0; i < n; i++) {
        size_t e = ifd + 2 + (size_t) i * 12;
        int id = (int) get(t, e, 2), type = (int) get(t, e + 2, 2);
        // A value of type 3 fills only the first two bytes of the four-byte field, so just those
        // are read. The field holds the strip offset itself only while there is a single strip;
        // with more it would point to a list.
        long v = type == 3 ? get(t, e + 8, 2) : get(t, e + 8, 4);
        if (id == 273) off = v;
        if (id == 279) len = v;
        if (id == 259) *compression = (int) v;
        if (id == 292) *t4 = v;
    }
    if (off < 0 || len < 0)
        return false;
    *strip = t.substr((size_t) off, (size_t) len);
    return true;
}

struct feed {
    std::string data;
    size_t pos = 0;
};

int fill(pdc_fax *fax, void *ctx)
{
    feed *f = static_cast<feed *>(ctx);
    // Hands over at most one buffer of what is left, so pos never passes the end; once the data is
    // used up, k is 0 and that is returned as the end of input.
    int k = (int) std::min<size_t>(PDC_FAX_BUFSIZE, f->data.size() - f->pos);
    pdc_fax_fillbuffer(fax, reinterpret_cast<const pdc_byte *>(f->data.data() + f->pos), k);
    f->pos += (size_t) k;
    return k;
}

class CcittImport : public JovTest {
protected:
    std::string decode(const std::string &strip, pdc_fax_parms fp, int h)
    {
        // f and row outlive the decoder that reads and fills them. raised swallows the exception,
        // so the decoder is deleted after an error too, and the rows decoded until then are
        // returned.
        feed f{strip, 0};
        pdc_fax *fax = pdc_fax_new(pdc);
        std::string out;
        int rb = (fp.Columns + 7) / 8;
        std::vector<pdc_byte> row((size_t) rb);
        EXPECT_EQ(raised([&] {
            pdc_fax_init(fax, &fp, h, fill, &f, 0);
            while (pdc_fax_decode_row(fax, row.data(), rb))
                out.append(reinterpret_cast<char *>(row.data()), row.size());
        }), 0);
        pdc_fax_delete(fax);
        return out;
    }
};

}  // namespace

TEST_F(CcittImport, TiffcpStripsDecodeLikeTheirSource)
{
    if (!have_tool("tiffcp"))
        GTEST_SKIP() << "tiffcp missing";
    // One column more than 216 full bytes, so the last byte of each row holds a single pixel and
    // seven padding bits.
    const int w = 1729, h = 40;
    std::string bits = pattern(w, h);
    std::string src = save("src.tif", tiff_of(w, h, bits));
    for (const char *c : {"g3", "g3:2d", "g3:fill", "g4"}) {
        SCOPED_TRACE(c);
        std::string out = path("out.tif");
        // 1000 rows per strip is more than the 40 of the image, which leaves one strip, as
        // strip_of needs.
        ASSERT_EQ(run(std::string("tiffcp -r 1000 -c ") + c + " '" + src + "' '" + out + "'").status, 0);
        std::string strip;
        int comp = 0;
        long t4 = 0;
        ASSERT_TRUE(strip_of(read_file(out), &strip, &comp, &t4));
        pdc_fax_parms fp;
        pdc_fax_filter_defaults(&fp);
        // Compression 4 is Group 4, a negative K. For Group 3, bit 0 of the T4 options tells
        // two-dimensional coding (K = 1) from one-dimensional (K = 0); other bits, such as the one
        // for fill bits, do not change K.
        fp.K = comp == 4 ? -1 : (t4 & 1) ? 1 : 0;
        fp.Columns = w;
        fp.BlackIs1 = pdc_true;
        // Compared inside EXPECT_TRUE, so a failure does not print 8680 bytes of bitmap.
        EXPECT_TRUE(decode(strip, fp, h) == bits);
        /* Rows 5 of a height of 40 gives 5 rows; a cut stream repeats rows */
        fp.Rows = 5;
        EXPECT_EQ(decode(strip, fp, h).size(), 5u * ((w + 7) / 8));
        // Back to 0, so that the height passed to decode counts again for the cut stream.
        fp.Rows = 0;
        std::string cut = decode(strip.substr(0, strip.size() / 2), fp, h);
        ASSERT_EQ(cut.size(), bits.size());
        size_t rb = (w + 7) / 8;
        // Rows 38 and 39 of the pattern differ at x = 42, so two equal last rows here come from
        // the repeating and not from the source.
        EXPECT_EQ(cut.substr(cut.size() - rb), cut.substr(cut.size() - 2 * rb, rb));
    }
    /* a white row: 0xFF without BlackIs1 */
    pdc_fax_parms fp;
    pdc_fax_filter_defaults(&fp);
    fp.K = -1;
    fp.Columns = 16;
    // In Group 4 a single 1 bit says that the next colour change lies where the line above has it.
    // Above the first row is an all-white line, so the 16 pixels are white: two bytes.
    EXPECT_EQ(decode(std::string(1, '\x80'), fp, 1), std::string("\xFF\xFF", 2));
}

/* A page imported into an output twice: one XObject, qpdf --check passes,
 * and the rendering equals the source's. */
TEST_F(CcittImport, ImportedPageRendersLikeItsSource)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm"))
        GTEST_SKIP();
    std::string content = "0 0 1 rg 20 20 100 50 re f 1 0 0 rg 50 40 60 30 re f";
    std::string src = save("src.pdf", one_page_pdf(
        {"<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
        "/Contents 4 0 R/Rotate 90/Resources<</ProcSet[/PDF]>>"));
    // The same document again with its objects packed into object streams, so that the import
    // reads both ways of storing them.
    std::string objstm = path("src-os.pdf");
    ASSERT_EQ(run("qpdf --object-streams=generate '" + src + "' '" + objstm + "'").status, 0);
    for (const std::string &in : {src, objstm}) {
        ASSERT_EQ(open_file(in), 0) << pdc_get_errmsg(pdc);
        pdc_output *out = pdc_boot_output(pdc);
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        std::string file = path("out.pdf");
        oc.filename = file.c_str();
        ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
        long ids[2] = {-1, -1};
        ASSERT_EQ(raised([&] {
            pdc_init_digest(out);
            pdc_finish_digest(out, pdc_false);
            pdc_init_output(nullptr, out, 170, &oc, nullptr);
            int pg = JOV_open_page(j, 1, false);
            // A failed ASSERT returns from the lambda only, so the output is still cleaned up
            // below.
            ASSERT_NE(pg, -1);
            pdc_bbox_options bo;
            pdc_init_bbox_options(&bo);
            bo.v1 = 3;   /* the crop box, the library's default */
            jov_xobj_options xo;
            jov_init_xobj_options(&xo);
            xo.bbox = &bo;
            ids[0] = JOV_make_template(j, out, pg, false, &xo);
            ids[1] = JOV_make_template(j, out, pg, false, &xo);
            double box[4];
            jov_page_box(j, pg, 0, box);
            // Both numbers are taken before either object is written, because the page names its
            // parent and the parent lists the page.
            pdc_id pages = pdc_alloc_id(out), page = pdc_alloc_id(out);
            pdc_id cid = pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS);
            pdc_begin_stream_data(out);
            pdc_printf(out, "/X%ld Do\n", ids[0]);
            pdc_end_stream_obj(out);
            pdc_begin_obj(out, page);
            // Width and height are swapped: the source is 200 x 100 with /Rotate 90 and so shows
            // as 100 x 200, while this page has no rotation of its own.
            pdc_printf(out, "<</Type/Page/Parent %ld 0 R/MediaBox[0 0 %f %f]/Contents %ld 0 R"
                            "/Resources<</XObject<</X%ld %ld 0 R>>>>>>", pages, box[3] - box[1],
                       box[2] - box[0], cid, ids[0], ids[0]);
            pdc_end_obj(out);
            pdc_begin_obj(out, pages);
            pdc_printf(out, "<</Type/Pages/Count 1/Kids[%ld 0 R]>>", page);
            pdc_end_obj(out);
            pdc_id root = pdc_begin_obj(out, PDC_NEW_ID);
            pdc_printf(out, "<</Type/Catalog/Pages %ld 0 R>>", pages);
            pdc_end_obj(out);
            pdc_cos_flushall(out);
            pdc_write_xref_and_trailer(out, PDC_BAD_ID, root);
            pdc_close_output(out);
        }), 0) << pdc_get_errmsg(pdc);
        pdc_cleanup_output(out, pdc_false);
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
        EXPECT_EQ(ids[0], ids[1]);
        RunResult chk = run("qpdf --check '" + file + "'", true);
        EXPECT_EQ(chk.status, 0) << chk.out;
        // grep -c counts matching lines; a second copy of the XObject would give 2.
        EXPECT_EQ(run("grep -c '/Subtype */Form' '" + file + "'").out, "1\n");
        // At 36 dpi a point is half a pixel, so both pages become 50 x 100 images, compared byte
        // for byte.
        ASSERT_EQ(run("pdftoppm -r 36 -png '" + in + "' '" + path("a") + "'").status, 0);
        ASSERT_EQ(run("pdftoppm -r 36 -png '" + file + "' '" + path("b") + "'").status, 0);
        EXPECT_TRUE(read_file(path("a-1.png")) == read_file(path("b-1.png")));
    }
}
