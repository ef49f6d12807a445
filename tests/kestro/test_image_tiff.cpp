/* TIFF images: rendering against ImageMagick's decode for the eight
 * orientations, each compression, tiles, separate planes, pages, alpha and
 * 16 bits; strips passed through unchanged; what pdfimages lists; the
 * refusals. */
#include <gtest/gtest.h>

#include <set>

#include <tiffio.h>

#include "image_testkit.h"
#include "p_image.h"

namespace {

class Tiff : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path + "/";
        /* 40 x 30, not symmetric: a gradient with a block in one corner */
        const std::string base = d + "base.png";
        const std::string mono = d + "mono.png";
        ok = make_image("convert -size 40x30 gradient:red-blue -fill yellow -draw "
                        "'rectangle 0,0 9,4' -depth 8 " + base) &&
             make_image("convert -size 40x30 xc:white -fill black -draw 'rectangle 3,3 20,12' "
                        "-draw 'circle 30,20 35,25' -monochrome " + mono);
        const char *orients[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                 "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
        for (int i = 0; i < 8 && ok; i++)
            ok = make_image("convert " + base + " -compress none -orient " + orients[i] + " " +
                            d + "orient" + std::to_string(i + 1) + ".tif");
        const struct {
            const char *name, *args;
            bool monochrome;
        } kinds[] = {
            {"none.tif", "-compress none", false},
            {"lzw_pred.tif", "-compress lzw -define tiff:predictor=2 -depth 8", false},
            {"deflate.tif", "-compress zip", false},
            {"packbits.tif", "-compress rle", false},
            {"g3.tif", "-compress fax", true},
            {"g4.tif", "-compress group4", true},
            {"jpeg.tif", "-compress jpeg -quality 100 -sampling-factor 1x1", false},
            {"tiled.tif", "-compress lzw -define tiff:tile-geometry=16x16", false},
            {"planar.tif", "-compress lzw -interlace plane", false},
            {"rgb16le.tif", "-type TrueColor -depth 16 -compress none -endian LSB", false},
            {"rgb16be.tif", "-type TrueColor -depth 16 -compress none -endian MSB", false},
            {"rgb16zip.tif", "-type TrueColor -depth 16 -compress zip -endian LSB", false},
            {"strips.tif", "-type TrueColor -compress lzw -define tiff:rows-per-strip=1", false},
            {"strips3.tif", "-type TrueColor -compress lzw -define tiff:rows-per-strip=12", false},
            /* decoded from their stored 8-bit samples: grey, and RGB with an
             * orientation */
            {"strips_grey.tif",
             "-colorspace Gray -depth 8 -compress lzw -define tiff:rows-per-strip=1", false},
            {"strips_orient.tif",
             "-type TrueColor -compress lzw -define tiff:rows-per-strip=1 -orient RightTop", false},
        };
        for (const auto &k : kinds) {
            if (!ok)
                break;
            ok = make_image("convert " + (k.monochrome ? mono : base) + " " + k.args + " " + d +
                            k.name);
        }
        ok = ok &&
             make_image("convert -size 40x30 gradient:red-blue \\( -size 40x30 "
                        "gradient:white-black \\) -alpha off -compose copy_opacity -composite "
                        "-compress lzw " + d + "rgba.tif") &&
             make_image("convert " + mono + " " + base + " -compress lzw " + d + "pages.tif") &&
             make_image("convert " + base + "[0] " + d + "page2.png") &&
             /* JPEG of YCbCr samples in one strip and in two */
             make_image("convert " + base + " -type TrueColor -compress none " + d + "rgb.tif") &&
             make_image("tiffcp -c jpeg:95 -r 30 " + d + "rgb.tif " + d + "ycc.tif") &&
             make_image("tiffcp -c jpeg:95 -r 16 " + d + "rgb.tif " + d + "ycc_strips.tif") &&
             /* two strips passed through, the second of 200 rows: 2 / 21 of
              * the first */
             make_image("convert -size 8x2300 gradient:red-blue -fill yellow -draw "
                        "'rectangle 0,0 3,2299' -depth 8 -type TrueColor -compress lzw "
                        "-define tiff:rows-per-strip=2100 " + d + "tall.tif");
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

TempDir *Tiff::dir = nullptr;
bool Tiff::ok = false;

/* each file on a page of its upright size renders as ImageMagick shows it */
TEST_F(Tiff, PagesRenderLikeImageMagick)
{
    struct Case {
        std::string name, opts;
    };
    std::vector<Case> cases;
    for (int i = 1; i <= 8; i++)
        cases.push_back({"orient" + std::to_string(i) + ".tif", ""});
    for (const char *n : {"none.tif", "lzw_pred.tif", "deflate.tif", "packbits.tif", "g3.tif",
                          "g4.tif", "jpeg.tif", "ycc.tif", "ycc_strips.tif", "tiled.tif",
                          "planar.tif", "rgb16le.tif",
                          "rgb16be.tif", "rgb16zip.tif", "strips.tif", "strips_grey.tif",
                          "strips_orient.tif", "rgba.tif"})
        cases.push_back({n, ""});
    cases.push_back({"orient6.tif", "passthrough false"});
    GfxDoc g;
    for (const auto &c : cases) {
        int im = PDF_load_image(g.d.p, "auto", file(c.name).c_str(), 0, c.opts.c_str());
        ASSERT_GE(im, 0) << c.name << ": " << g.d.errors.last;
        const int o = PDF_info_image(g.d.p, im, "orientation", "");
        const bool turned = o > 4;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, turned ? 30 : 40,
               turned ? 40 : 30);
    }
    /* the second page of a two-page file */
    int im = PDF_load_image(g.d.p, "tiff", file("pages.tif").c_str(), 0, "page 2");
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    g.finish();
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(render_differs(g.path, static_cast<int>(i) + 1, file(cases[i].name), g.dir.path),
                  0)
            << cases[i].name << " " << cases[i].opts;
    EXPECT_EQ(render_differs(g.path, static_cast<int>(cases.size()) + 1, file("page2.png"),
                             g.dir.path), 0);
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

/* the strips of a passthrough file are copied byte for byte, with the
 * filter that the compression names */
TEST_F(Tiff, StripsPassThroughUnchanged)
{
    const struct {
        const char *name, *filter;
    } cases[] = {{"g4.tif", "/Filter/CCITTFaxDecode"}, {"lzw_pred.tif", "/Filter/LZWDecode"},
                 {"deflate.tif", "/Filter/FlateDecode"}, {"packbits.tif", "/Filter/RunLengthDecode"},
                 {"g3.tif", "/Filter/CCITTFaxDecode"}};
    for (const auto &c : cases) {
        GfxDoc g;
        int im = PDF_load_image(g.d.p, "tiff", file(c.name).c_str(), 0, "");
        ASSERT_GE(im, 0) << c.name << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
        g.finish();
        auto rows = pdfimages_list(g.path);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_NE(g.text.find(c.filter), std::string::npos) << c.name;
        TIFF *t = TIFFOpen(file(c.name).c_str(), "r");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(TIFFNumberOfStrips(t), 1u) << c.name;
        std::string strip(static_cast<size_t>(TIFFRawStripSize(t, 0)), '\0');
        TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFClose(t);
        auto objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        EXPECT_TRUE(raw_stream(g.path, objs[0]) == strip) << c.name;
    }
    /* a single JPEG strip of YCbCr samples becomes a JPEG file of its own:
     * the TIFF's tables before the strip's frame and scans; several strips
     * are decoded, and so are RGB samples (DCTDecode would read them as
     * YCbCr) */
    {
        GfxDoc g;
        int one = PDF_load_image(g.d.p, "tiff", file("ycc.tif").c_str(), 0, "");
        int many = PDF_load_image(g.d.p, "tiff", file("ycc_strips.tif").c_str(), 0, "");
        ASSERT_TRUE(one >= 0 && many >= 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, one, 0, 0, ""); }, 40, 30);
        g.page([&](PDF *p) { PDF_fit_image(p, many, 0, 0, ""); }, 40, 30);
        g.finish();
        auto rows = pdfimages_list(g.path);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][li_enc], "jpeg");
        EXPECT_EQ(rows[1][li_enc], "image");
        GfxDoc h;
        int rgb = PDF_load_image(h.d.p, "tiff", file("jpeg.tif").c_str(), 0, "");
        ASSERT_GE(rgb, 0) << h.d.errors.last;
        h.page([&](PDF *p) { PDF_fit_image(p, rgb, 0, 0, ""); }, 40, 30);
        h.finish();
        EXPECT_EQ(pdfimages_list(h.path).at(0)[li_enc], "image");
        TIFF *t = TIFFOpen(file("ycc.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(TIFFNumberOfStrips(t), 1u);
        std::string strip(static_cast<size_t>(TIFFRawStripSize(t, 0)), '\0');
        TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        uint32_t tlen = 0;
        void *tables = nullptr;
        std::string expected;
        if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &tlen, &tables) && tlen >= 2)
            expected = std::string(static_cast<const char *>(tables), tlen - 2) + strip.substr(2);
        else
            expected = strip;
        TIFFClose(t);
        auto objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 2u);
        EXPECT_TRUE(raw_stream(g.path, objs[0]) == expected);
        EXPECT_TRUE(qpdf_ok(g.path));
    }
    /* G4 parameters */
    GfxDoc g;
    int im = PDF_load_image(g.d.p, "tiff", file("g4.tif").c_str(), 0, "");
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    g.finish();
    EXPECT_NE(g.text.find("/K -1/EndOfBlock false"), std::string::npos);
}

/* more than 25 strips are decoded into one XObject, fewer stay one
 * XObject per strip; an RGBA file has its soft mask; 16 bits need PDF 1.5;
 * a missing page */
TEST_F(Tiff, ListedImages)
{
    GfxDoc g;
    int a = PDF_load_image(g.d.p, "tiff", file("rgba.tif").c_str(), 0, "");
    int b = PDF_load_image(g.d.p, "tiff", file("strips.tif").c_str(), 0, "");
    int c = PDF_load_image(g.d.p, "tiff", file("rgb16le.tif").c_str(), 0, "");
    int e = PDF_load_image(g.d.p, "tiff", file("strips3.tif").c_str(), 0, "");
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && e >= 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        PDF_fit_image(p, a, 0, 0, "");
        PDF_fit_image(p, b, 0, 0, "");
        PDF_fit_image(p, c, 0, 0, "");
    }, 40, 30);
    g.page([&](PDF *p) { PDF_fit_image(p, e, 0, 0, ""); }, 40, 30);
    g.finish();
    EXPECT_EQ(render_differs(g.path, 2, file("strips3.tif"), g.dir.path), 0);
    auto rows = pdfimages_list(g.path);
    ASSERT_EQ(rows.size(), 7u);
    /* 12 + 12 + 6 rows */
    std::multiset<std::string> heights = {rows[4][li_height], rows[5][li_height],
                                          rows[6][li_height]};
    EXPECT_EQ(heights, (std::multiset<std::string>{"12", "12", "6"}));
    EXPECT_EQ(rows[0][li_type], "image");
    EXPECT_EQ(rows[0][li_color], "rgb");
    EXPECT_EQ(rows[1][li_type], "smask");
    EXPECT_EQ(rows[1][li_color], "gray");
    EXPECT_EQ(rows[2][li_height], "30");
    EXPECT_EQ(rows[3][li_bpc], "16");

    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, "compatibility=1.4"), 1);
    EXPECT_EQ(PDF_load_image(d.p, "tiff", file("rgb16le.tif").c_str(), 0, "errorpolicy=return"),
              -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 2443);
    EXPECT_EQ(PDF_load_image(d.p, "tiff", file("pages.tif").c_str(), 0,
                             "page 3 errorpolicy=return"), -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 2402);
}

std::string be16(int v)
{
    return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(long v)
{
    return be16(static_cast<int>(v >> 16 & 0xFFFF)) + be16(static_cast<int>(v & 0xFFFF));
}
/* one Photoshop image resource block */
std::string psd_block(int id, const std::string &data)
{
    std::string b = "8BIM" + be16(id) + std::string(2, '\0') +
                    be32(static_cast<long>(data.size())) + data;
    if (data.size() % 2)
        b += '\0';
    return b;
}
/* display information of one extra channel of the given kind */
std::string display_info(int kind)
{
    return std::string(12, '\0') + static_cast<char>(kind) + '\0';
}
/* a closed subpath through the corners given as (vertical, horizontal)
 * fractions */
std::string rect_path(double v0, double h0, double v1, double h1)
{
    auto point = [](double v, double h) {
        return be32(static_cast<long>(v * 16777216)) + be32(static_cast<long>(h * 16777216));
    };
    std::string recs = be16(6) + std::string(24, '\0');
    recs += be16(0) + be16(4) + std::string(22, '\0');
    const double c[4][2] = {{v0, h0}, {v0, h1}, {v1, h1}, {v1, h0}};
    for (const auto &k : c)
        recs += be16(2) + point(k[0], k[1]) + point(k[0], k[1]) + point(k[0], k[1]);
    return recs;
}

/* A red 40 x 20 RGB TIFF with two extra channels: the first opaque
 * everywhere, the second transparent on the left half; Photoshop resources
 * as given. */
void write_two_alpha_tiff(const std::string &path, const std::string &resources)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const uint32_t w = 40, h = 20;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 5);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    uint16_t extras[2] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, extras);
    if (!resources.empty())
        TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(resources.size()),
                     resources.data());
    std::vector<unsigned char> row(w * 5);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            unsigned char *px = &row[x * 5];
            px[0] = 255, px[1] = 0, px[2] = 0;
            px[3] = 255;
            px[4] = x < w / 2 ? 0 : 255;
        }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
}

/* With several extra channels "alphachannelname" picks the soft mask by
 * the names of the Photoshop resources; an unknown name takes channel 1; a
 * channel whose display information says "spot" makes no soft mask. */
TEST_F(Tiff, AlphaChannelByName)
{
    const std::string names = psd_block(1006, std::string("\x05" "first" "\x06" "second"));
    const std::string named = file("named.tif");
    write_two_alpha_tiff(named, names);
    const std::string spot = file("spot.tif");
    write_two_alpha_tiff(spot, names + psd_block(1007, display_info(2) + display_info(0)));
    struct Case {
        std::string path, opts;
        bool left_red, smask;
    };
    const Case cases[] = {
        {named, "alphachannelname=second", false, true},
        {named, "alphachannelname=first", true, true},
        {named, "alphachannelname=nothing", true, true},
        {named, "", true, true},
        {spot, "", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + c.opts);
        GfxDoc g;
        int im = PDF_load_image(g.d.p, "tiff", c.path.c_str(), 0, c.opts.c_str());
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, "dpi=72"); }, 40, 20);
        g.finish();
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
        Raster r;
        ASSERT_TRUE(r.load(g.path, g.dir.file("page")));
        EXPECT_EQ(r.px(5, 10)[1] < 60, c.left_red);
        EXPECT_LT(r.px(35, 10)[1], 60);
        bool has_smask = false;
        for (const auto &row : pdfimages_list(g.path))
            has_smask = has_smask || row[li_type] == "smask";
        EXPECT_EQ(has_smask, c.smask);
    }

    /* the option is for TIFF only, and refused in PDF/X-3 */
    GfxDoc x("pdfx=PDF/X-3:2003");
    int rc = 0;
    const int err = api_raises(x.d.p, [&] {
        rc = PDF_load_image(x.d.p, "tiff", named.c_str(), 0, "alphachannelname=second");
    });
    EXPECT_EQ(err == 2760 || (rc == -1 && PDF_get_errnum(x.d.p) == 2760), true)
        << err << " " << rc << " " << PDF_get_errmsg(x.d.p);
}

/* A clipping path in the TIFF's Photoshop resources cuts the image. */
TEST_F(Tiff, ClippingPathCutsTheImage)
{
    const std::string res = psd_block(2000, rect_path(0.25, 0.25, 0.75, 0.75)) +
                            psd_block(2999, std::string(1, 7) + "Outline");
    /* the path block carries its name in the block header */
    std::string named = res;
    const std::string header = "8BIM" + be16(2000) + std::string(2, '\0');
    named.replace(0, header.size(), "8BIM" + be16(2000) + std::string("\x07" "Outline", 8));
    const std::string path = file("clipped.tif");
    write_two_alpha_tiff(path, named);
    for (const char *opts : {"", "honorclippingpath=false"}) {
        SCOPED_TRACE(opts);
        GfxDoc g;
        int im = PDF_load_image(g.d.p, "tiff", path.c_str(), 0, opts);
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, "dpi=72"); }, 40, 20);
        g.finish();
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
        Raster r;
        ASSERT_TRUE(r.load(g.path, g.dir.file("page")));
        const bool clip = *opts == 0;
        EXPECT_LT(r.px(20, 10)[1], 60);                /* the middle stays */
        EXPECT_EQ(r.px(38, 1)[1] > 200, clip);         /* a corner goes */
    }

    /* the clipping path as a path object, placed like the image */
    GfxDoc g;
    PDF *p = g.d.p;
    int im = PDF_load_image(p, "tiff", path.c_str(), 0, "");
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) {
        const int cp = static_cast<int>(PDF_info_image(p, im, "clippingpath", "dpi=72 scale=2"));
        ASSERT_GE(cp, 0);
        EXPECT_NEAR(PDF_info_path(p, cp, "width", ""), 40, 1e-3);
        EXPECT_NEAR(PDF_info_path(p, cp, "height", ""), 20, 1e-3);
        EXPECT_NEAR(PDF_info_path(p, cp, "x1", ""), 20, 1e-3);
        PDF_draw_path(p, cp, 0, 0, "fill");
        const int bb = static_cast<int>(PDF_info_image(p, im, "boundingbox", "dpi=72"));
        EXPECT_NEAR(PDF_info_path(p, bb, "width", ""), 40, 1e-3);
        EXPECT_NEAR(PDF_info_path(p, bb, "height", ""), 20, 1e-3);
    }, 100, 100);
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* A 16 x 8 RGB TIFF with one alpha sample, written by libtiff at the
 * depth, in the byte order ('b' or 'l') and planar configuration given;
 * with associated alpha the colour is stored multiplied by it.  Rows of
 * four colours, columns of four alphas (0.6, 1, 0.25, 0) before a ramp. */
void write_alpha_tiff(const std::string &path, int bits, char order, int planar,
                      uint16_t extra)
{
    const char mode[3] = {'w', order, 0};
    TIFF *t = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(t, nullptr);
    const uint32_t w = 16, h = 8;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    const double colours[4][3] = {{201, 99, 47}, {255, 255, 255}, {0, 128, 255}, {30, 200, 90}};
    const double alphas[4] = {0.6, 1.0, 0.25, 0.0};
    const double max = bits == 16 ? 65535 : 255;
    const int planes = planar == PLANARCONFIG_SEPARATE ? 4 : 1;
    for (int plane = 0; plane < planes; plane++)
        for (uint32_t y = 0; y < h; y++) {
            std::vector<unsigned char> row;
            for (uint32_t x = 0; x < w; x++) {
                const double a = x < 12 ? alphas[x / 4] : (y * 16 + x) / 128.0;
                double v[4];
                for (int k = 0; k < 3; k++)
                    v[k] = colours[y / 2][k] / 255 * (extra == EXTRASAMPLE_ASSOCALPHA ? a : 1);
                v[3] = a;
                for (int k = 0; k < 4; k++) {
                    if (planes == 4 && k != plane)
                        continue;
                    const unsigned s = static_cast<unsigned>(v[k] * max + 0.5);
                    if (bits == 16) {
                        const uint16_t u = static_cast<uint16_t>(s);   /* libtiff swaps */
                        row.insert(row.end(), reinterpret_cast<const unsigned char *>(&u),
                                   reinterpret_cast<const unsigned char *>(&u) + 2);
                    } else {
                        row.push_back(static_cast<unsigned char>(s));
                    }
                }
            }
            TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(plane));
        }
    TIFFClose(t);
}

/* Alpha at every depth, in both byte orders and both planar
 * configurations: associated alpha (colour stored multiplied by it)
 * becomes straight colour under its soft mask, unassociated alpha stays
 * as it is; 16-bit samples keep their values whatever the file's byte
 * order.  rgba(201, 99, 47) at alpha 0.6 shows as (222, 161, 130) over
 * white. */
TEST_F(Tiff, AlphaOfEveryDepthByteOrderAndLayout)
{
    std::vector<std::string> names;
    GfxDoc g;
    for (int bits : {8, 16})
        for (char order : {'b', 'l'})
            for (int planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE})
                for (uint16_t extra : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA}) {
                    const std::string name = "alpha" + std::to_string(bits) + order +
                                             std::to_string(planar) + "e" +
                                             std::to_string(extra) + ".tif";
                    write_alpha_tiff(file(name), bits, order, planar, extra);
                    const int im = PDF_load_image(g.d.p, "tiff", file(name).c_str(), 0, "");
                    ASSERT_GE(im, 0) << name << ": " << g.d.errors.last;
                    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 16, 8);
                    names.push_back(name);
                }
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        const int page = static_cast<int>(i) + 1;
        EXPECT_EQ(renders_differ(g.path, page, file(names[i]), g.dir.path), 0);
        for (Renderer r : {Renderer::poppler, Renderer::mupdf}) {
            PageImage img;
            ASSERT_TRUE(drawn_pixels(g.path, page, r, &img));
            EXPECT_NEAR(img.rgb[0], 222, 3);
            EXPECT_NEAR(img.rgb[1], 161, 3);
            EXPECT_NEAR(img.rgb[2], 130, 3);
        }
    }
}

/* The strips of a passed-through TIFF each get a matrix of their own,
 * exact to a fraction of a device pixel: the seams lie where the rows
 * do, also when the last strip is short (200 rows under 2100) and the
 * image is scaled and moved. */
TEST_F(Tiff, StripSeamsLieWhereTheRowsDo)
{
    const struct {
        const char *fit;
        double sx, sy, x, y;   /* the whole image: width, height, origin */
    } cases[] = {
        {"", 8, 2300, 0, 0},
        {"scale 0.37", 8 * 0.37, 2300 * 0.37, 13, 17},
        {"boxsize {600 700} fitmethod meet", 700.0 / 2300 * 8, 700, 13, 17},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fit);
        GfxDoc g;
        const int im = PDF_load_image(g.d.p, "tiff", file("tall.tif").c_str(), 0, "");
        ASSERT_GE(im, 0) << g.d.errors.last;
        ASSERT_EQ(PDF_info_image(g.d.p, im, "strips", ""), 2);
        g.page([&](PDF *p) { PDF_fit_image(p, im, c.x, c.y, c.fit); }, 8 + 2 * c.x,
               2300 + 2 * c.y);
        g.finish();
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
        const auto drawn = drawn_xobjects(drawing_stream(g));
        ASSERT_EQ(drawn.size(), 2u);
        /* the bottom strip is drawn first; a 1,200 dpi pixel is 0.06 pt */
        const double seam = c.y + c.sy * 200 / 2300;
        const auto &bottom = drawn[0].m, &top = drawn[1].m;
        EXPECT_NEAR(bottom[5], c.y, 0.005);
        EXPECT_NEAR(bottom[5] + bottom[3], seam, 0.005);
        EXPECT_NEAR(top[5], seam, 0.005);
        EXPECT_NEAR(top[5] + top[3], c.y + c.sy, 0.005);
        for (const auto *m : {&bottom, &top}) {
            EXPECT_NEAR((*m)[0], c.sx, 0.001);
            EXPECT_NEAR((*m)[4], c.x, 0.001);
        }
        if (*c.fit == 0) {
            EXPECT_EQ(renders_differ(g.path, 1, file("tall.tif"), g.dir.path), 0);
        }
    }
}

/* A 16 x 4 TIFF of signed 16-bit samples from -32768 up to 32767, grey or
 * RGB, in the given byte order, or of IEEE floating-point samples. */
void write_signed_tiff(const std::string &path, char order, int spp,
                       uint16_t format = SAMPLEFORMAT_INT)
{
    const char mode[3] = {'w', order, 0};
    TIFF *t = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(t, nullptr);
    const uint32_t w = 16, h = 4;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    for (uint32_t y = 0; y < h; y++) {
        std::vector<int16_t> row;
        for (uint32_t x = 0; x < w; x++)
            for (int k = 0; k < spp; k++)
                row.push_back(static_cast<int16_t>(-32768 + ((x + k * 5) % 16) * 65535 / 15));
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
}

/* Signed 16-bit samples are mapped onto the unsigned range in their
 * order (-32768 black, 32767 white), in both byte orders; floating-point
 * samples are refused. */
TEST_F(Tiff, SignedSamplesKeepTheirOrder)
{
    GfxDoc g;
    const char *names[] = {"signed_be.tif", "signed_le.tif", "signed_rgb.tif"};
    write_signed_tiff(file(names[0]), 'b', 1);
    write_signed_tiff(file(names[1]), 'l', 1);
    write_signed_tiff(file(names[2]), 'l', 3);
    for (const char *n : names) {
        const int im = PDF_load_image(g.d.p, "tiff", file(n).c_str(), 0, "");
        ASSERT_GE(im, 0) << n << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 16, 4);
    }
    write_signed_tiff(file("float.tif"), 'l', 1, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(PDF_load_image(g.d.p, "tiff", file("float.tif").c_str(), 0, "errorpolicy=return"),
              -1);
    EXPECT_EQ(PDF_get_errnum(g.d.p), 2499);
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    /* ImageMagick maps signed grey the same way */
    for (int page : {1, 2})
        EXPECT_EQ(renders_differ(g.path, page, file(names[page - 1]), g.dir.path), 0);
    /* RGB: each sample k of pixel x is ((x + 5k) mod 16) steps of 17 */
    for (Renderer r : {Renderer::poppler, Renderer::mupdf}) {
        PageImage img;
        ASSERT_TRUE(drawn_pixels(g.path, 3, r, &img));
        ASSERT_EQ(img.width, 16);
        for (int x = 0; x < 16; x++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(img.rgb[3 * (16 + x) + k], (x + 5 * k) % 16 * 17, 2) << x << " " << k;
    }
}

}  // namespace
