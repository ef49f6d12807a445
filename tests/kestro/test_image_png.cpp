/* PNG images: rendering against ImageMagick's decode (palettes with
 * transparency, 16-bit, grey, RGBA with its soft mask), what pdfimages
 * lists, colour keying, resolution, ignoremask and the refusals. */
#include <gtest/gtest.h>

#include <zlib.h>

#include "image_testkit.h"
#include "p_image.h"

namespace {

/* A 40 x 30 RGBA PNG of the pixels, reduced by optipng to a palette with
 * a tRNS table; the file is base + ".png". */
template <typename F>
bool make_palette(const std::string &base, F pixel)
{
    std::string raw;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            raw += pixel(x, y);
    write_file(base + ".rgba", raw);
    return make_image("convert -size 40x30 -depth 8 rgba:" + base + ".rgba PNG32:" + base +
                      ".png") &&
           make_image("optipng -quiet -o1 " + base + ".png");
}

class Png : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path + "/";
        const std::string grad = "convert -size 40x30 gradient:red-blue ";
        const std::string alpha = "\\( -size 40x30 gradient:white-black \\) -alpha off "
                                  "-compose copy_opacity -composite ";
        ok = make_image(grad + alpha + "PNG32:" + d + "rgba.png") &&
             make_image(grad + alpha + "-depth 16 PNG64:" + d + "rgba16.png") &&
             make_image("convert -size 40x30 gradient: " + alpha +
                        "-type GrayscaleAlpha -depth 8 PNG:" + d + "graya.png") &&
             make_image(grad + "-depth 16 PNG48:" + d + "rgb16.png") &&
             make_image("convert -size 40x30 gradient: -depth 16 PNG:" + d + "gray16.png") &&
             make_image("convert -size 40x30 gradient: -type Grayscale -interlace PNG " +
                        d + "gray_interlaced.png") &&
             /* palettes made by optipng from RGBA pixels: several partly
              * transparent entries, and a single fully transparent one */
             make_palette(d + "pal_alpha", [](int x, int y) -> std::string {
                 if (y < 15 && x < 20) return std::string("\x00\xff\x00\x80", 4);
                 if (y >= 15 && x >= 20) return std::string("\x00\x00\xff\x40", 4);
                 if (x < 6 && y >= 20) return std::string(4, '\0');
                 return std::string("\xff\x00\x00\xff", 4);
             }) &&
             make_palette(d + "pal_key", [](int x, int y) -> std::string {
                 if (y >= 10 && y < 20 && x >= 10 && x < 30) return std::string(4, '\0');
                 if (x < 20) return std::string("\x00\xff\xff\xff", 4);
                 if (x >= 25 && x < 30) return std::string("\xff\x00\xff\xff", 4);
                 return std::string("\xff\xff\x00\xff", 4);
             }) &&
             make_image("convert -size 40x30 gradient:red-blue -density 72 -units "
                        "PixelsPerInch " + d + "rgb72.png");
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

    static TempDir *dir;
    static bool ok;
};

TempDir *Png::dir = nullptr;
bool Png::ok = false;

/* every kind of PNG on its own page of the image's size renders as
 * ImageMagick decodes it, and the checkers accept the file */
TEST_F(Png, PagesRenderLikeImageMagick)
{
    const char *names[] = {"rgba.png", "rgba16.png", "graya.png", "rgb16.png", "gray16.png",
                           "gray_interlaced.png", "pal_alpha.png", "pal_key.png"};
    GfxDoc g;
    for (const char *n : names) {
        int im = PDF_load_image(g.d.p, "auto", file(n).c_str(), 0, "");
        ASSERT_GE(im, 0) << n << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    }
    g.finish();
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_EQ(render_differs(g.path, static_cast<int>(i) + 1, file(names[i]), g.dir.path), 0)
            << names[i];
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

/* what pdfimages lists: the colour image, then for alpha and partial
 * palette transparency a separate 8-bit grey soft mask */
TEST_F(Png, ImagesAndSoftMasksAsListed)
{
    GfxDoc g;
    const struct {
        const char *name;
        const char *color, *bpc;
        bool smask;
    } want[] = {{"rgba.png", "rgb", "8", true},   {"rgba16.png", "rgb", "16", true},
                {"graya.png", "gray", "8", true},  {"rgb16.png", "rgb", "16", false},
                {"pal_alpha.png", "index", "4", true},
                {"pal_key.png", "index", "4", false}};
    for (const auto &w : want) {
        int im = PDF_load_image(g.d.p, "png", file(w.name).c_str(), 0, "");
        ASSERT_GE(im, 0) << w.name << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    }
    g.finish();
    auto rows = pdfimages_list(g.path);
    size_t r = 0;
    for (const auto &w : want) {
        ASSERT_LT(r, rows.size()) << w.name;
        EXPECT_EQ(rows[r][li_type], "image") << w.name;
        EXPECT_EQ(rows[r][li_color], w.color) << w.name;
        EXPECT_EQ(rows[r][li_bpc], w.bpc) << w.name;
        EXPECT_EQ(rows[r][li_width], "40");
        EXPECT_EQ(rows[r][li_height], "30");
        EXPECT_EQ(rows[r][li_enc], "image");
        r++;
        if (w.smask) {
            ASSERT_LT(r, rows.size());
            EXPECT_EQ(rows[r][li_type], "smask") << w.name;
            EXPECT_EQ(rows[r][li_color], "gray");
            EXPECT_EQ(rows[r][li_bpc], "8");
            r++;
        }
    }
    EXPECT_EQ(r, rows.size());
    /* the single transparent palette entry is a colour key, not a mask */
    EXPECT_NE(g.text.find("/Mask["), std::string::npos);
}

/* below PDF 1.5 16-bit samples are reduced to 8 bits; the soft mask
 * refusals of PDF/A and PDF 1.3, answered by ignoremask */
TEST_F(Png, VersionsAndConformance)
{
    {
        GfxDoc g("compatibility=1.4");
        int im = PDF_load_image(g.d.p, "png", file("rgba16.png").c_str(), 0, "");
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
        g.finish();
        auto rows = pdfimages_list(g.path);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][li_bpc], "8");
        EXPECT_EQ(render_differs(g.path, 1, file("rgba16.png"), g.dir.path), 0);
    }
    {
        GfxDoc g("compatibility=1.3");
        EXPECT_EQ(PDF_load_image(g.d.p, "png", file("rgba.png").c_str(), 0, "errorpolicy=return"),
                  -1);
        EXPECT_EQ(PDF_get_errnum(g.d.p), 2408);
        int im = PDF_load_image(g.d.p, "png", file("rgba.png").c_str(), 0, "ignoremask");
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
        g.finish();
        /* composited on white: what ImageMagick shows on white */
        EXPECT_EQ(render_differs(g.path, 1, file("rgba.png"), g.dir.path), 0);
        EXPECT_EQ(pdfimages_list(g.path).size(), 1u);
    }
}

/* pHYs gives the resolution, which sizes the placed image; without pHYs
 * both resolutions are 0 */
TEST_F(Png, Resolution)
{
    GfxDoc g;
    int a = PDF_load_image(g.d.p, "png", file("rgb72.png").c_str(), 0, "");
    int b = PDF_load_image(g.d.p, "png", file("rgb16.png").c_str(), 0, "");
    ASSERT_TRUE(a >= 0 && b >= 0) << g.d.errors.last;
    /* ImageMagick stores 2834 pixels per metre */
    EXPECT_DOUBLE_EQ(PDF_info_image(g.d.p, a, "resx", ""), 2834 * 0.0254);
    EXPECT_EQ(PDF_info_image(g.d.p, b, "resx", ""), 0);
    g.page([&](PDF *p) { PDF_fit_image(p, a, 0, 0, ""); }, 40, 30);
    g.finish();
}

/* damaged and foreign files fail with the reader's messages, which name
 * the file */
TEST_F(Png, DamagedFiles)
{
    const std::string f = slurp(file("rgba.png"));
    const struct {
        const char *name;
        std::string data;
        int errnum;
    } cases[] = {
        {"truncated.png", f.substr(0, f.size() / 2), 2400},
        {"header_only.png", f.substr(0, 8), 2400},
        {"notpng.png", "GIF89a....", 1054},
        /* IHDR claiming 65535 x 65535 RGBA pixels in a small file */
        {"huge.png", [&] {
             std::string h = f;
             h.replace(16, 8, std::string("\x00\x00\xff\xff\x00\x00\xff\xff", 8));
             return h;
         }(), 2400},
    };
    for (const auto &c : cases) {
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
        PDF_create_pvf(d.p, c.name, 0, c.data.data(), c.data.size(), "copy");
        EXPECT_EQ(PDF_load_image(d.p, "png", c.name, 0, "errorpolicy=return"), -1) << c.name;
        EXPECT_EQ(PDF_get_errnum(d.p), c.errnum) << c.name << ": " << PDF_get_errmsg(d.p);
        /* the message names the file, as every image reader's does */
        EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find(std::string("'") + c.name + "'"),
                  std::string::npos)
            << PDF_get_errmsg(d.p);
    }
}

/* A PNG chunk: length, type, data, CRC */
std::string png_chunk(const char *type, const std::string &data)
{
    std::string c;
    for (int sh = 24; sh >= 0; sh -= 8)
        c += static_cast<char>((data.size() >> sh) & 0xFF);
    const std::string body = type + data;
    c += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                            static_cast<uInt>(body.size()));
    for (int sh = 24; sh >= 0; sh -= 8)
        c += static_cast<char>((crc >> sh) & 0xFF);
    return c;
}

/* An 8-bit PNG of w x h equal pixels (their samples given; colour type 0
 * grey, 4 grey and alpha), its data (of filter type None) in IDAT chunks
 * of at most 1 MB. */
std::string plain_png(unsigned w, unsigned h, const std::string &pixel, int colortype = 0,
                      bool interlaced = false)
{
    std::string ihdr;
    for (unsigned v : {w, h})
        for (int sh = 24; sh >= 0; sh -= 8)
            ihdr += static_cast<char>((v >> sh) & 0xFF);
    ihdr += '\x08';
    ihdr += static_cast<char>(colortype);
    ihdr += std::string("\x00\x00", 2);
    ihdr += interlaced ? '\x01' : '\x00';
    /* whole rows per repeated block; a block's history ends with it */
    const unsigned rows = 100;
    std::string row(1, '\0');
    for (unsigned x = 0; x < w; x++)
        row += pixel;
    std::string unit;
    for (unsigned r = 0; r < rows; r++)
        unit += row;
    const std::string z = repeated_deflate(unit, h / rows);
    std::string png = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr);
    for (size_t at = 0; at < z.size(); at += 1 << 20)
        png += png_chunk("IDAT", z.substr(at, 1 << 20));
    return png + png_chunk("IEND", "");
}

/* A legitimately vast but highly compressible image (40000 x 40000 white
 * grey pixels in 1.6 MB) is written strip by strip: the page is made in
 * bounded memory and time, and the readers accept it.  Claims that the data
 * cannot carry, and images that would have to be held whole, are refused
 * with numbered errors before memory is taken for them. */
TEST_F(Png, HugeImagesStayWithinBoundedMemory)
{
    const std::string big = plain_png(40000, 40000, "\xff");
    EXPECT_LT(big.size(), 2u << 20);
    const struct {
        const char *name;
        std::string data;
        size_t images;   /* with a soft mask: 2 */
        const char *size;
    } vast[] = {
        {"vast.png", big, 1, "40000"},
        /* grey with alpha: the mask and the colour each in a pass of its own */
        {"vast_alpha.png", plain_png(20000, 20000, "\x80\x40", 4), 2, "20000"},
    };
    for (const auto &v : vast) {
        SCOPED_TRACE(v.name);
        const std::string in = file(v.name), out = file(v.name + std::string(".pdf"));
        ASSERT_TRUE(write_file(in, v.data));
        const ChildResult r = place_image_in_child("png", in, out);
        EXPECT_EQ(r.status, 0);
        EXPECT_LT(r.maxrss_kb, 512L << 10);
        EXPECT_LT(r.seconds, 10.0 * time_scale);
        const auto list = pdfimages_list(out);
        ASSERT_EQ(list.size(), v.images);
        for (const auto &row : list) {
            EXPECT_EQ(row[3], v.size);
            EXPECT_EQ(row[4], v.size);
        }
        if (v.images == 2) {
            EXPECT_EQ(list[1][2], "smask");
        }
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
    }

    const struct {
        const char *name;
        std::string data;
        int errnum;
    } cases[] = {
        /* the same header over the first tenth of the data */
        {"cut.png", big.substr(0, big.size() / 10), 2400},
        /* an interlaced one must be held whole: refused as too large */
        {"interlaced.png", plain_png(40000, 40000, "\xff", 0, true), 2401},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = file(c.name);
        ASSERT_TRUE(write_file(f, c.data));
        const ChildResult e = run_in_child(
            [&] {
                TestDoc d;
                if (PDF_begin_document(d.p, "", 0, "") != 1)
                    return 10;
                if (PDF_load_image(d.p, "png", f.c_str(), 0, "errorpolicy=return") != -1)
                    return 11;
                return PDF_get_errnum(d.p) == c.errnum ? 0 : 12;
            },
            30 * time_scale);
        EXPECT_EQ(e.status, 0);
        EXPECT_LT(e.maxrss_kb, 512L << 10);
    }
}

/* A 16-bit grey (colour type 0) or RGB (colour type 2) PNG of 16 x 8
 * pixels with the colour key in its tRNS chunk: pixels of the key in a
 * checker pattern, pixels that share only the key's high bytes, and a
 * ramp. */
std::string key_png(int colortype, const std::vector<unsigned> &key)
{
    const unsigned w = 16, h = 8;
    auto be16 = [](unsigned v) {
        return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
    };
    std::string ihdr;
    for (unsigned v : {w, h})
        for (int sh = 24; sh >= 0; sh -= 8)
            ihdr += static_cast<char>((v >> sh) & 0xFF);
    ihdr += '\x10';
    ihdr += static_cast<char>(colortype);
    ihdr += std::string(3, '\0');
    std::string raw, trns;
    for (unsigned k : key)
        trns += be16(k);
    for (unsigned y = 0; y < h; y++) {
        raw += '\0';
        for (unsigned x = 0; x < w; x++)
            for (size_t c = 0; c < key.size(); c++) {
                const unsigned near = key[c] & 0xFF00;
                const unsigned ramp = (x * 4096 + y * 512 + static_cast<unsigned>(c) * 20000) & 0xFFFF;
                raw += be16((x + y) % 3 == 0 ? key[c] : (x + y) % 3 == 1 ? near : ramp);
            }
    }
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::string z(zlen, '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &zlen,
             reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()));
    z.resize(zlen);
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("tRNS", trns) +
           png_chunk("IDAT", z) + png_chunk("IEND", "");
}

/* A 16-bit colour key whose value is not 0xFFFF: viewers ignore a /Mask
 * array at 16 bits or match its high bytes only, so the key becomes a
 * stencil mask made from the samples; so it does when the image is
 * interlaced (held whole) and read strip by strip. */
TEST_F(Png, SixteenBitColourKeyIsAStencilMask)
{
    const std::string grey = file("key16.png"), rgb = file("key48.png");
    ASSERT_TRUE(write_file(grey, key_png(0, {0x00FF})));
    ASSERT_TRUE(write_file(rgb, key_png(2, {0x1234, 0x00FF, 0xFFFE})));
    ASSERT_TRUE(make_image("optipng -quiet -i1 -nx -out " + file("key16i.png") + " " + grey));
    ASSERT_TRUE(make_image("optipng -quiet -i1 -nx -out " + file("key48i.png") + " " + rgb));
    const char *names[] = {"key16.png", "key48.png", "key16i.png", "key48i.png"};
    GfxDoc g;
    for (const char *n : names) {
        const int im = PDF_load_image(g.d.p, "png", file(n).c_str(), 0, "");
        ASSERT_GE(im, 0) << n << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 16, 8);
    }
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    EXPECT_EQ(g.text.find("/Mask["), std::string::npos);
    const auto rows = pdfimages_list(g.path);
    ASSERT_EQ(rows.size(), 2 * std::size(names));
    for (size_t i = 0; i < std::size(names); i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rows[2 * i][li_bpc], "16");
        EXPECT_EQ(rows[2 * i + 1][li_type], "mask");
        EXPECT_EQ(rows[2 * i + 1][li_bpc], "1");
        EXPECT_EQ(renders_differ(g.path, static_cast<int>(i) + 1, file(names[i]), g.dir.path), 0);
    }
}

}  // namespace
