/* GIF and BMP images: rendering against ImageMagick's decode (several
 * images per GIF with local and global palettes, interlace, colour keys;
 * BMP at every bit depth, RLE, bit fields, top-down), the LZW decoder on
 * hand-made data and the refusals of damaged files. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <libdeflate.h>
#include <zlib.h>

#include "image_testkit.h"
#include "p_image.h"

namespace {

void put16(std::string &s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &s, unsigned long v)
{
    put16(s, static_cast<unsigned>(v & 0xFFFF));
    put16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

/* A BMP with a 40-byte header; rows as stored (bottom-up unless topdown),
 * palette entries of 4 bytes, bit-field masks when given. */
std::string bmp_file(int w, int h, int bpp, unsigned compression, const std::string &palette,
                     const std::string &rows, bool topdown,
                     const unsigned long masks[3] = nullptr)
{
    const unsigned long extra = masks != nullptr ? 12 : 0;
    const unsigned long offset = 14 + 40 + extra + palette.size();
    std::string s = "BM";
    put32(s, offset + rows.size());
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, static_cast<unsigned long>(w));
    put32(s, static_cast<unsigned long>(topdown ? -h : h));
    put16(s, 1);
    put16(s, static_cast<unsigned>(bpp));
    put32(s, compression);
    put32(s, rows.size());
    put32(s, 2835);
    put32(s, 2835);
    put32(s, bpp <= 8 ? palette.size() / 4 : 0);
    put32(s, 0);
    if (masks != nullptr)
        for (int k = 0; k < 3; k++)
            put32(s, masks[k]);
    return s + palette + rows;
}

/* The RGB pixels of an image file as ImageMagick decodes them. */
std::string rgb_pixels(const std::string &file)
{
    return run("convert '" + file + "' -depth 8 rgb:-").out;
}

/* Direct-colour BMP rows of the pixels: 16 bits 5-5-5 or 5-6-5 by the
 * masks, 24 bits B G R, 32 bits by the masks; padded to 4 bytes. */
std::string direct_rows(const std::string &rgb, int w, int h, int bpp, bool topdown,
                        const unsigned long masks[3])
{
    std::string out;
    for (int r = 0; r < h; r++) {
        const int y = topdown ? r : h - 1 - r;
        std::string row;
        for (int x = 0; x < w; x++) {
            const unsigned char *px =
                reinterpret_cast<const unsigned char *>(rgb.data()) + 3 * (y * w + x);
            if (bpp == 24) {
                row += static_cast<char>(px[2]);
                row += static_cast<char>(px[1]);
                row += static_cast<char>(px[0]);
                continue;
            }
            unsigned long v = 0;
            for (int k = 0; k < 3; k++) {
                unsigned long m = masks[k];
                if (m == 0)
                    continue;
                int shift = 0;
                while (!(m & (1ul << shift)))
                    shift++;
                const unsigned long max = m >> shift;
                v |= ((px[k] * max + 127) / 255) << shift;
            }
            if (bpp == 16)
                put16(row, static_cast<unsigned>(v));
            else
                put32(row, v);
        }
        while (row.size() % 4 != 0)
            row += '\0';
        out += row;
    }
    return out;
}

/* RLE4 rows of a 16-colour image of w x h indices: runs of equal pairs,
 * absolute runs otherwise, each row ended by an end of line. */
std::string rle4_rows(const std::vector<int> &idx, int w, int h)
{
    std::string out;
    for (int r = h - 1; r >= 0; r--) {
        const int *row = &idx[static_cast<size_t>(r * w)];
        int x = 0;
        while (x < w) {
            int n = 1;
            while (x + n < w && n < 255 && row[x + n] == row[x])
                n++;
            if (n >= 3 || w - x < 3) {
                out += static_cast<char>(n);
                out += static_cast<char>(row[x] << 4 | row[x]);
                x += n;
            } else {
                const int m = w - x < 8 ? w - x : 8;
                out += '\0';
                out += static_cast<char>(m);
                std::string bytes;
                for (int i = 0; i < m; i += 2)
                    bytes += static_cast<char>(row[x + i] << 4 | (i + 1 < m ? row[x + i + 1] : 0));
                if (bytes.size() % 2)
                    bytes += '\0';
                out += bytes;
                x += m;
            }
        }
        out += std::string("\0\0", 2);
    }
    return out + std::string("\0\1", 2);
}

class GifBmp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path + "/";
        const std::string grad = "convert -size 40x30 gradient:red-blue ";
        ok = make_image(grad + "-colors 200 " + d + "plain.gif") &&
             make_image(grad + "-colors 64 -interlace GIF " + d + "interlaced.gif") &&
             /* a global palette, a local one, then the global one again,
              * and a frame with a transparent index */
             make_image("convert \\( " + grad.substr(8) + "-colors 32 \\) \\( -size 40x30 "
                        "gradient:green-yellow -colors 32 \\) \\( " + grad.substr(8) +
                        "-colors 32 \\) \\( -size 40x30 xc:red -fill blue -draw 'rectangle "
                        "0,0 19,29' -transparent blue \\) " + d + "multi.gif") &&
             make_image(grad + "-depth 8 BMP3:" + d + "b24.bmp") &&
             make_image(grad + "-colors 200 -type Palette -compress None BMP3:" + d + "b8.bmp") &&
             make_image(grad + "-colors 200 -type Palette -compress RLE BMP3:" + d + "b8rle.bmp") &&
             make_image(grad + "-colors 14 -type Palette -compress None BMP3:" + d + "b4.bmp") &&
             make_image("convert -size 40x30 gradient: -monochrome BMP3:" + d + "b1.bmp") &&
             make_image("convert -size 41x30 gradient:red-blue -define bmp:subtype=RGB565 BMP3:" +
                        d + "b16_565.bmp");
        if (!ok)
            return;

        /* made here from ImageMagick's pixels: 16 bits without bit fields
         * and an odd width, 32 bits with and without them, top-down rows,
         * RLE4 */
        const std::string rgb = rgb_pixels(d + "b24.bmp");
        const std::string rgb41 = rgb_pixels(d + "b16_565.bmp");
        const unsigned long m555[3] = {0x7C00, 0x03E0, 0x001F};
        const unsigned long m32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        const unsigned long m32f[3] = {0x000003FF, 0x000FFC00, 0x3FF00000};
        write_file(d + "b16_555.bmp",
                   bmp_file(41, 30, 16, 0, "", direct_rows(rgb41, 41, 30, 16, false, m555), false));
        write_file(d + "b32.bmp",
                   bmp_file(40, 30, 32, 0, "", direct_rows(rgb, 40, 30, 32, false, m32), false));
        write_file(d + "b32_fields.bmp",
                   bmp_file(40, 30, 32, 3, "", direct_rows(rgb, 40, 30, 32, false, m32f), false,
                            m32f));
        write_file(d + "b24_topdown.bmp",
                   bmp_file(40, 30, 24, 0, "", direct_rows(rgb, 40, 30, 24, true, nullptr), true));
        std::string pal;
        for (int i = 0; i < 16; i++)
            pal += std::string{static_cast<char>(i * 16), static_cast<char>(255 - i * 16),
                               static_cast<char>(i * 8), '\0'};
        std::vector<int> idx;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 37; x++)
                idx.push_back(x < 12 ? (y / 4) % 16 : ((x + y) / 3) % 16);
        write_file(d + "b4rle.bmp", bmp_file(37, 30, 4, 2, pal, rle4_rows(idx, 37, 30), false));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        if (!ok)
            GTEST_SKIP() << "image tools failed";
    }
    static std::string file(const std::string &name) { return dir->path + "/" + name; }

    /* the error number and message of a load of the bytes as that type */
    static std::pair<int, std::string> load_error(const std::string &type,
                                                  const std::string &bytes,
                                                  const std::string &opts = "")
    {
        TestDoc d;
        EXPECT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
        PDF_create_pvf(d.p, "/t/bad", 0, bytes.data(), bytes.size(), "copy");
        int im = PDF_load_image(d.p, type.c_str(), "/t/bad", 0,
                                ("errorpolicy return " + opts).c_str());
        std::pair<int, std::string> r{0, ""};
        if (im < 0)
            r = {PDF_get_errnum(d.p), PDF_get_errmsg(d.p)};
        PDF_delete_pvf(d.p, "/t/bad", 0);
        return r;
    }

    static TempDir *dir;
    static bool ok;
};

TempDir *GifBmp::dir = nullptr;
bool GifBmp::ok = false;

/* every image on its own page of its size renders as ImageMagick decodes
 * it; the checkers accept the file */
TEST_F(GifBmp, PagesRenderLikeImageMagick)
{
    const struct {
        const char *name;
        int page;       /* image of a GIF file */
        const char *type;
    } cases[] = {
        {"plain.gif", 1, "gif"},     {"interlaced.gif", 1, "auto"},
        {"multi.gif", 1, "gif"},     {"multi.gif", 2, "gif"},   /* local palette */
        {"multi.gif", 3, "gif"},     /* the global palette after a local one */
        {"multi.gif", 4, "gif"},     /* transparent index */
        {"b1.bmp", 1, "bmp"},        {"b4.bmp", 1, "bmp"},     {"b4rle.bmp", 1, "auto"},
        {"b8.bmp", 1, "bmp"},        {"b8rle.bmp", 1, "bmp"},  {"b16_555.bmp", 1, "bmp"},
        {"b16_565.bmp", 1, "bmp"},   {"b24.bmp", 1, "bmp"},    {"b24_topdown.bmp", 1, "bmp"},
        {"b32.bmp", 1, "bmp"},       {"b32_fields.bmp", 1, "bmp"},
    };
    GfxDoc g;
    std::vector<int> widths;
    for (const auto &c : cases) {
        const std::string opts = c.page > 1 ? "page " + std::to_string(c.page) : "";
        int im = PDF_load_image(g.d.p, c.type, file(c.name).c_str(), 0, opts.c_str());
        ASSERT_GE(im, 0) << c.name << " " << c.page << ": " << g.d.errors.last;
        const double w = PDF_info_image(g.d.p, im, "imagewidth", "");
        const double h = PDF_info_image(g.d.p, im, "imageheight", "");
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, w, h);
    }
    g.finish();
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string src =
            file(cases[i].name) + "[" + std::to_string(cases[i].page - 1) + "]";
        EXPECT_EQ(render_differs(g.path, static_cast<int>(i) + 1, src, g.dir.path), 0)
            << cases[i].name << " " << cases[i].page;
    }
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

/* GIF images are 8-bit Indexed; a transparent index becomes a colour key
 * unless ignoremask; BMP palettes are Indexed at the file's depth and
 * direct colour 8-bit RGB */
TEST_F(GifBmp, ImageDictionaries)
{
    GfxDoc g;
    const struct {
        const char *name, *opts, *color, *bpc;
        bool key;
    } want[] = {
        {"multi.gif", "page 4", "index", "8", true},
        {"multi.gif", "page 4 ignoremask", "index", "8", false},
        {"plain.gif", "", "index", "8", false},
        {"b4rle.bmp", "", "index", "4", false},
        {"b16_555.bmp", "", "rgb", "8", false},
    };
    for (const auto &w : want) {
        int im = PDF_load_image(g.d.p, "auto", file(w.name).c_str(), 0, w.opts);
        ASSERT_GE(im, 0) << w.name << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 41, 30);
    }
    g.finish();
    auto rows = pdfimages_list(g.path);
    ASSERT_EQ(rows.size(), std::size(want));
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(rows[i][li_color], want[i].color) << want[i].name << " " << want[i].opts;
        EXPECT_EQ(rows[i][li_bpc], want[i].bpc) << want[i].name;
        const std::string obj = run("qpdf --show-object=" + std::to_string(objs[i]) + " " +
                                    g.path).out;
        EXPECT_EQ(obj.find("/Mask [ 1 1 ]") != std::string::npos, want[i].key)
            << want[i].name << " " << want[i].opts << ": " << obj;
    }
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* Samples are collected up to the writer's bound for whole streams and
 * compressed in one call with libdeflate, whether the data source delivers
 * them row by row (BMP) or in one piece (a decoded GIF): the stream is
 * libdeflate's output of the decoded data at the same level.  Samples
 * beyond the bound (a BMP of more than 4 MiB, row by row) go out in
 * pieces compressed alone and joined: one zlib stream, to its checksum and
 * no byte behind it. */
TEST_F(GifBmp, SamplesCompressedWholeUpToTheBoundThenInJoinedPieces)
{
    const std::string big = file("big.bmp");
    ASSERT_TRUE(make_image("convert -size 1100x1300 gradient:red-blue -type TrueColor -depth 8 "
                           "BMP3:" + big));
    GfxDoc g;
    PDF_set_value(g.d.p, "compress", 6);   /* the helper's documents are uncompressed */
    const struct {
        const char *name;
        bool beyond;
    } want[] = {{"b24.bmp", false}, {"b8.bmp", false}, {"plain.gif", false}, {"big.bmp", true}};
    for (const auto &w : want) {
        int im = PDF_load_image(g.d.p, "auto", file(w.name).c_str(), 0, "");
        ASSERT_GE(im, 0) << w.name << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 41, 30);
    }
    g.finish();
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(want[i].name);
        const std::string obj = std::to_string(objs[i]) + " " + g.path;
        const std::string raw = run("qpdf --show-object=" + obj + " --raw-stream-data").out;
        const std::string data = run("qpdf --show-object=" + obj + " --filtered-stream-data").out;
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data.size() > (4u << 20), want[i].beyond) << data.size();
        std::string expect;
        if (want[i].beyond) {
            std::string back(data.size() + 1, '\0');
            uLongf got = back.size();
            uLong used = static_cast<uLong>(raw.size());
            ASSERT_EQ(uncompress2(reinterpret_cast<Bytef *>(back.data()), &got,
                                  reinterpret_cast<const Bytef *>(raw.data()), &used),
                      Z_OK);
            EXPECT_EQ(used, raw.size());
            back.resize(got);
            EXPECT_TRUE(back == data);
            continue;
        } else {
            libdeflate_compressor *c = libdeflate_alloc_compressor(6);
            ASSERT_NE(c, nullptr);
            expect.resize(libdeflate_zlib_compress_bound(c, data.size()));
            expect.resize(libdeflate_zlib_compress(c, data.data(), data.size(), expect.data(),
                                                   expect.size()));
            libdeflate_free_compressor(c);
        }
        EXPECT_TRUE(raw == expect) << raw.size() << " bytes, expected " << expect.size();
    }
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* hand-made LZW data: a clear code, index 1 and the end code give one
 * pixel, the pixels never reached are 0; an image without any colour
 * table, a minimum code size of 12 and data cut short are refused */
TEST_F(GifBmp, LzwDataEdges)
{
    auto gif = [](int mincode, const std::string &lzw, bool palette = true) {
        std::string s = "GIF89a";
        put16(s, 4);
        put16(s, 4);
        s += static_cast<char>(palette ? 0x81 : 0x00);
        s += std::string("\0\0", 2);
        if (palette)
            s += std::string("\0\0\0\xff\xff\xff\xff\0\0\0\xff\0", 12);
        s += ',';
        put16(s, 0);
        put16(s, 0);
        put16(s, 4);
        put16(s, 4);
        s += '\0';
        s += static_cast<char>(mincode);
        return s + lzw + std::string("\0;", 2);
    };
    /* 3-bit codes, least significant bit first: 4 (clear), 1, 5 (end) */
    const std::string one_pixel = std::string("\x02\x4C\x01", 3);
    {
        GfxDoc g;
        PDF_create_pvf(g.d.p, "/t/one.gif", 0, gif(2, one_pixel).data(),
                       gif(2, one_pixel).size(), "copy");
        int im = PDF_load_image(g.d.p, "gif", "/t/one.gif", 0, "");
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 4, 4);
        g.finish();
        const std::vector<int> objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        EXPECT_EQ(raw_stream(g.path, objs[0]), std::string("\x01", 1) + std::string(15, '\0'));
        EXPECT_TRUE(qpdf_ok(g.path));
    }
    EXPECT_EQ(load_error("gif", gif(2, one_pixel, false)).first, 2410);
    EXPECT_EQ(load_error("gif", gif(12, one_pixel)).first, 2400);
    const std::string cut = gif(2, one_pixel).substr(0, 38);   /* inside the sub-block */
    EXPECT_EQ(load_error("gif", cut).first, 2400);
}

TEST_F(GifBmp, DamagedAndUnsupportedFiles)
{
    const std::string gif = slurp(file("multi.gif"));
    const std::string b8 = slurp(file("b8.bmp"));
    const std::string b8rle = slurp(file("b8rle.bmp"));
    std::string v88 = gif;
    v88[4] = '8';
    const size_t global = 3u << ((gif[10] & 7) + 1);
    std::string no_image = gif.substr(0, 13 + global) + ";";
    std::string v4 = b8;
    v4[14] = 108;
    std::string overlap = b8;   /* pixel data offset inside the palette */
    overlap[10] = 60;
    overlap[11] = 0;
    std::string bad_bpp = b8;
    bad_bpp[28] = 7;
    /* 100,000 stored rows of 40 bytes claimed by a file of a few kilobytes */
    std::string tall = b8;
    tall.replace(22, 4, std::string("\xa0\x86\x01\x00", 4));
    /* an RLE8 run of 200 pixels in a row of 40 */
    std::string long_run = b8rle;
    const size_t off = static_cast<unsigned char>(b8rle[10]) |
                       static_cast<unsigned char>(b8rle[11]) << 8;
    long_run[off] = static_cast<char>(200);
    const struct {
        const char *what, *type;
        std::string bytes;
        const char *opts;
        int err;
    } cases[] = {
        {"GIF version", "gif", v88, "", 1054},
        {"GIF without image", "gif", no_image, "", 2400},
        {"GIF page beyond the images", "gif", gif, "page 5", 2402},
        {"BMP version 4 header", "bmp", v4, "", 2444},
        {"BMP palette beyond the data offset", "bmp", overlap, "", 2400},
        {"BMP 7 bits per pixel", "bmp", bad_bpp, "", 2404},
        {"BMP rows far beyond the data", "bmp", tall, "", 2400},
        {"BMP RLE8 run past the row", "bmp", long_run, "", 2400},
        {"BMP truncated header", "bmp", b8.substr(0, 30), "", 2400},
        {"not a BMP", "bmp", gif, "", 1054},
    };
    for (const auto &c : cases)
        EXPECT_EQ(load_error(c.type, c.bytes, c.opts).first, c.err) << c.what;
}

/* bit-field masks of 0 and 16-bit data that end inside a row load without
 * reading or dividing where they must not */
TEST_F(GifBmp, BitFieldsWithoutChannelsAndShortRows)
{
    const unsigned long masks[3] = {0x7C00, 0, 0x001F};
    const std::string rgb = rgb_pixels(file("b16_565.bmp"));
    std::string rows = direct_rows(rgb, 41, 30, 16, false, masks);
    GfxDoc g;
    const std::string zero = bmp_file(41, 30, 16, 3, "", rows, false, masks);
    const std::string cut = bmp_file(41, 30, 16, 3, "", rows.substr(0, 84 * 10 + 50), false, masks);
    PDF_create_pvf(g.d.p, "/t/zero.bmp", 0, zero.data(), zero.size(), "copy");
    PDF_create_pvf(g.d.p, "/t/cut.bmp", 0, cut.data(), cut.size(), "copy");
    for (const char *name : {"/t/zero.bmp", "/t/cut.bmp"}) {
        int im = PDF_load_image(g.d.p, "bmp", name, 0, "");
        ASSERT_GE(im, 0) << name << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 41, 30);
    }
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* A GIF of w x h pixels of palette index 1 in little data: 8-bit LZW
 * codes, each the one being defined (a run one longer than the last)
 * until the table is full, then its longest run repeated; the codes are
 * packed from the least significant bit in sub-blocks of 255 bytes. */
std::string plain_gif(unsigned w, unsigned h)
{
    std::string bits;
    unsigned long acc = 0;
    int nacc = 0;
    auto emit = [&](unsigned code, int size) {
        acc |= static_cast<unsigned long>(code) << nacc;
        nacc += size;
        while (nacc >= 8) {
            bits += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            nacc -= 8;
        }
    };
    int size = 9;
    unsigned next = 258, limit = 512;
    auto add = [&] {
        if (next < 4096 && ++next >= limit && limit < 4096) {
            limit *= 2;
            size++;
        }
    };
    unsigned long long left = static_cast<unsigned long long>(w) * h;
    emit(256, size);
    emit(1, size);   /* the first pixel, adding no entry */
    left--;
    for (unsigned long long run = 2; left > 0;) {
        /* a code of length run: 1 for a single pixel, else 256 + run */
        const unsigned long long take = std::min(left, run);
        const unsigned code = take == 1 ? 1u : static_cast<unsigned>(256 + take);
        emit(code, size);
        add();
        left -= take;
        if (run < 3839)
            run++;
    }
    emit(257, size);
    if (nacc > 0)
        bits += static_cast<char>(acc & 0xFF);
    std::string s = "GIF89a";
    put16(s, static_cast<int>(w));
    put16(s, static_cast<int>(h));
    s += '\x80';   /* a colour table of 2 entries */
    s += std::string("\0\0", 2);
    s += std::string("\0\0\0\xff\xff\xff", 6);
    s += ',';
    put16(s, 0);
    put16(s, 0);
    put16(s, static_cast<int>(w));
    put16(s, static_cast<int>(h));
    s += '\0';
    s += '\x08';
    for (size_t at = 0; at < bits.size(); at += 255) {
        const std::string b = bits.substr(at, 255);
        s += static_cast<char>(b.size());
        s += b;
    }
    return s + std::string("\0;", 2);
}

/* A vast GIF (25000 x 25000 pixels, 625 MB of samples held whole, in
 * 0.6 MB) is decoded a strip of rows at a time while written: bounded
 * memory, and the readers accept it. */
TEST_F(GifBmp, VastGifStaysWithinBoundedMemory)
{
    const std::string in = file("vast.gif"), out = file("vast_gif.pdf");
    ASSERT_TRUE(write_file(in, plain_gif(25000, 25000)));
    EXPECT_LT(slurp(in).size(), 1u << 20);
    const ChildResult r = place_image_in_child("gif", in, out);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.maxrss_kb, 512L << 10);
    EXPECT_LT(r.seconds, 10.0 * time_scale);
    const auto list = pdfimages_list(out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0][3], "25000");
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    /* a small one decodes to its pixels, the end code read */
    GfxDoc g;
    PDF_create_pvf(g.d.p, "/t/plain.gif", 0, plain_gif(100, 60).data(), plain_gif(100, 60).size(),
                   "copy");
    const int im = PDF_load_image(g.d.p, "gif", "/t/plain.gif", 0, "");
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 100, 60);
    g.finish();
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(raw_stream(g.path, objs[0]), std::string(6000, '\x01'));
}

}  // namespace

