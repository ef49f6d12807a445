/* JPEG images: what readers see of the XObjects (type, encoding, colour,
 * bits, interpolation, resolution), passthrough of the kept segments,
 * lossless transcoding, CMYK inversion, damaged files and the loader's
 * errors. */
#include <gtest/gtest.h>

#include <cstring>

#include "image_testkit.h"
#include "p_image.h"

namespace {

// Fixture that makes the sample files once per suite in one shared temporary directory; tests find
// them through file(). Several tests write derived files into the same directory, so a new name
// must not clash with one already used there.
class Jpeg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path + "/";
        // The chain stops at the first command that fails, and its order matters: rgb.ppm is
        // decoded from rgb.jpg, prog.jpg is coded from rgb.ppm, and graycom.jpg is copied from
        // gray.jpg. The CMYK sample is five 40 x 40 squares side by side, hence the 200 x 40
        // pixels expected further down.
        ok = make_image("convert -size 300x200 gradient: -type Grayscale -density 150 "
                        "-units PixelsPerInch " + d + "gray.jpg") &&
             make_image("convert -size 120x80 gradient:red-blue -density 72 -units "
                        "PixelsPerInch " + d + "rgb.jpg") &&
             make_image("convert " + d + "rgb.jpg " + d + "rgb.ppm") &&
             make_image("cjpeg -progressive -outfile " + d + "prog.jpg " + d + "rgb.ppm") &&
             make_image("wrjpgcom -comment hello " + d + "gray.jpg > " + d + "graycom.jpg") &&
             make_image("convert -size 40x40 xc:cyan xc:magenta xc:yellow xc:black xc:white "
                        "+append -colorspace CMYK -quality 100 " + d + "cmyk.jpg");
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so no test works on samples
        // that were not made.
        if (!ok)
            GTEST_SKIP() << "image tools failed";
    }
    static std::string file(const std::string &name) { return dir->path + "/" + name; }

    static TempDir *dir;
    static bool ok;
};

TempDir *Jpeg::dir = nullptr;
bool Jpeg::ok = false;

/* the bytes of a JPEG file without the segments that are dropped by
 * default before the frame header (APP0, APP2..APP15, COM) */
std::string without_dropped_segments(const std::string &f)
{
    // The two bytes of the start marker have no length field, so they are copied before the walk
    // over the segments begins.
    std::string out = f.substr(0, 2);
    size_t pos = 2;
    // At the top of each turn pos stands on a marker; four bytes are needed to read its code and
    // its length.
    while (pos + 4 <= f.size()) {
        const unsigned code = static_cast<unsigned char>(f[pos + 1]);
        // The length is big-endian and counts its own two bytes but not the marker, hence the 2
        // added: a field of 00 10 means 18 bytes in the file.
        const size_t len = (static_cast<unsigned char>(f[pos + 2]) << 8 |
                            static_cast<unsigned char>(f[pos + 3])) + 2;
        const bool drop = code == 0xE0 || (code >= 0xE2 && code <= 0xEF) || code == 0xFE;
        // The walk has to end at the frame header, because the coded data further on has no
        // lengths to step by. Everything from there is copied unchanged, so a comment behind the
        // frame header would stay. Table segments with code 0xC4 lie outside this range and are
        // copied one by one.
        if (code >= 0xC0 && code <= 0xC2) {   /* one component: the rest as it is */
            out += f.substr(pos);
            break;
        }
        if (!drop)
            out += f.substr(pos, len);
        pos += len;
    }
    return out;
}

/* one page of the image's size in pixels, the image placed at the origin */
std::string place_one(GfxDoc &g, const std::string &path, const std::string &loadopts,
                      const std::string &fitopts = "", double w = 300, double h = 200)
{
    // A failed load is reported with EXPECT because ASSERT returns without a value, which a
    // function returning a string cannot do; the placement is then still attempted with the bad
    // handle.
    int im = PDF_load_image(g.d.p, "auto", path.c_str(), 0, loadopts.c_str());
    EXPECT_GE(im, 0) << g.d.errors.last << PDF_get_errmsg(g.d.p);
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, fitopts.c_str()); }, w, h);
    return g.finish();
}

TEST_F(Jpeg, ReadersSeeTypeEncodingColourBitsAndInterpolation)
{
    GfxDoc g;
    PDF *p = g.d.p;
    int gray = PDF_load_image(p, "auto", file("gray.jpg").c_str(), 0, "passthrough");
    int rgb = PDF_load_image(p, "jpeg", file("rgb.jpg").c_str(), 0, "interpolate");
    int cmyk = PDF_load_image(p, "auto", file("cmyk.jpg").c_str(), 0, "");
    ASSERT_TRUE(gray >= 0 && rgb >= 0 && cmyk >= 0) << g.d.errors.last;
    g.page([&](PDF *q) {
        PDF_fit_image(q, gray, 0, 0, "");
        PDF_fit_image(q, rgb, 0, 300, "");
        PDF_fit_image(q, cmyk, 0, 400, "");
    }, 595, 842);
    g.finish();

    auto rows = pdfimages_list(g.path);
    ASSERT_EQ(rows.size(), 3u);
    // The expected rows stand in the order in which the images are placed. Only the RGB image was
    // loaded with the interpolate option, so only its row says yes.
    const struct {
        const char *color, *interp, *w, *h;
    } want[] = {{"gray", "no", "300", "200"}, {"rgb", "yes", "120", "80"},
                {"cmyk", "no", "200", "40"}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(rows[i][li_type], "image");
        EXPECT_EQ(rows[i][li_enc], "jpeg");
        EXPECT_EQ(rows[i][li_bpc], "8");
        EXPECT_EQ(rows[i][li_color], want[i].color);
        EXPECT_EQ(rows[i][li_interp], want[i].interp);
        EXPECT_EQ(rows[i][li_width], want[i].w);
        EXPECT_EQ(rows[i][li_height], want[i].h);
    }
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

TEST_F(Jpeg, PlacedSizeFollowsTheResolution)
{
    GfxDoc g;
    PDF *p = g.d.p;
    int im = PDF_load_image(p, "auto", file("gray.jpg").c_str(), 0, "");
    ASSERT_GE(im, 0) << g.d.errors.last;
    EXPECT_DOUBLE_EQ(PDF_info_image(p, im, "resx", ""), 150);
    g.page([&](PDF *q) {
        PDF_fit_image(q, im, 0, 0, "");
        PDF_fit_image(q, im, 0, 200, "dpi none");
        PDF_fit_image(q, im, 0, 450, "dpi 300");
    }, 595, 842);
    g.finish();
    auto rows = pdfimages_list(g.path);
    ASSERT_EQ(rows.size(), 3u);
    // pdfimages derives the resolution from the pixel count and the placed size. The three
    // placements therefore show the file's own 150, then 72 where one pixel is one point, then the
    // 300 given in the options.
    EXPECT_EQ(rows[0][li_xppi], "150");
    EXPECT_EQ(rows[1][li_xppi], "72");
    EXPECT_EQ(rows[2][li_xppi], "300");
    auto drawn = drawn_xobjects(drawing_stream(g));
    ASSERT_EQ(drawn.size(), 3u);
    // 300 pixels at 150 per inch are 300 * 72 / 150 = 144 points wide; with "dpi none" the same
    // 300 pixels take 300 points.
    EXPECT_NEAR(drawn[0].m[0], 144, 1e-6);
    EXPECT_NEAR(drawn[1].m[0], 300, 1e-6);
}

TEST_F(Jpeg, PageListsOnlyTheImagesItPlaces)
{
    GfxDoc g;
    PDF *p = g.d.p;
    int h[10];
    for (int i = 0; i < 10; i++) {
        // Odd entries are JPEG files and even ones raw images, so the three placed below (2, 5 and
        // 7) cover both kinds. The names looked for later, such as /I5, rely on the images being
        // loaded in index order into a fresh document.
        h[i] = i % 2 ? PDF_load_image(p, "auto", file("rgb.jpg").c_str(), 0, "")
                     : load_raw(p, "/pvf/r" + std::to_string(i), 8, 8, 3);
        ASSERT_GE(h[i], 0) << g.d.errors.last;
    }
    g.page([&](PDF *q) {
        PDF_fit_image(q, h[2], 0, 0, "");
        PDF_fit_image(q, h[5], 100, 0, "");
        PDF_fit_image(q, h[7], 200, 0, "");
    }, 595, 842);
    g.finish();
    EXPECT_EQ(pdfimages_list(g.path).size(), 3u);
    size_t x = g.text.find("/XObject<<");
    ASSERT_NE(x, std::string::npos);
    // The dictionary is cut at the first closing brackets, which works as long as its entries are
    // plain references with no nested dictionary. The blank after each name in the searches keeps
    // /I2 from matching a longer number.
    std::string dict = g.text.substr(x, g.text.find(">>", x) - x);
    EXPECT_NE(dict.find("/I2 "), std::string::npos) << dict;
    EXPECT_NE(dict.find("/I5 "), std::string::npos) << dict;
    EXPECT_NE(dict.find("/I7 "), std::string::npos) << dict;
    // Image 3 was loaded but not placed, so its name must be absent from the page's resources.
    EXPECT_EQ(dict.find("/I3 "), std::string::npos) << dict;
    EXPECT_TRUE(qpdf_ok(g.path));
}

TEST_F(Jpeg, PassthroughStreamIsTheKeptSegments)
{
    const struct {
        const char *file, *opts;
        bool whole;
    } cases[] = {
        {"gray.jpg", "passthrough", false},
        {"graycom.jpg", "passthrough", false},
        {"graycom.jpg", "passthrough jpegoptimize false", true},
    };
    for (const auto &c : cases) {
        GfxDoc g;
        place_one(g, file(c.file), c.opts);
        auto objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        const std::string orig = slurp(file(c.file));
        const std::string want = c.whole ? orig : without_dropped_segments(orig);
        // Guards against an empty comparison: the whole file must have some bytes, and in the
        // other cases the filter must really have removed something, or the test would not show
        // that segments are dropped.
        EXPECT_NE(want.size(), c.whole ? 0u : orig.size());
        EXPECT_EQ(raw_stream(g.path, objs[0]), want) << c.file << " " << c.opts;
        EXPECT_NE(g.text.find("/Filter/DCTDecode"), std::string::npos);
        EXPECT_TRUE(qpdf_ok(g.path));
    }
}

// The transcoded bytes may differ from the file's, so the proof is made on pixels: djpeg decodes
// the original and the extracted stream, and both outputs must be equal.
TEST_F(Jpeg, TranscodingIsLossless)
{
    for (const char *name : {"rgb.jpg", "prog.jpg", "cmyk.jpg", "gray.jpg"}) {
        GfxDoc g;
        place_one(g, file(name), "");
        auto objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        const std::string out = g.dir.file("out.jpg");
        // The raw stream of a DCTDecode image is itself a JPEG file, so it can be handed to djpeg
        // as it is.
        write_file(out, raw_stream(g.path, objs[0]));
        RunResult a = run("djpeg -pnm " + file(name));
        RunResult b = run("djpeg -pnm " + out);
        EXPECT_EQ(b.status, 0) << name << b.err;
        // Without this, two failed decodes with empty output would compare as equal.
        EXPECT_FALSE(a.out.empty());
        EXPECT_TRUE(a.out == b.out) << name;
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
    }
}

/* a CMYK JPEG renders as ImageMagick decodes it, with and without its
 * Adobe segment (the samples of Adobe files are stored inverted) */
TEST_F(Jpeg, CmykRendersLikeImageMagick)
{
    std::string f = slurp(file("cmyk.jpg"));
    /* the same file without its APP14 segment */
    std::string noadobe = f;
    size_t a = noadobe.find("\xFF\xEE");
    ASSERT_NE(a, std::string::npos);
    // The segment's big-endian length leaves out the two marker bytes, so 2 is added to erase the
    // segment whole and leave the next marker directly behind the previous segment.
    size_t len = (static_cast<unsigned char>(noadobe[a + 2]) << 8 |
                  static_cast<unsigned char>(noadobe[a + 3])) + 2;
    noadobe.erase(a, len);
    write_file(file("cmyk_noadobe.jpg"), noadobe);

    for (const char *name : {"cmyk.jpg", "cmyk_noadobe.jpg"}) {
        GfxDoc g;
        // The page is given the image's size in pixels, so the rendering at 72 dpi below has 200 x
        // 40 pixels too and can be compared pixel by pixel.
        place_one(g, file(name), "", "", 200, 40);
        /* rendered in CMYK, compared with ImageMagick's decode of the file */
        const std::string tif = g.dir.file("page.tif");
        ASSERT_EQ(run("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiff32nc -r72 -sOutputFile=" +
                      tif + " " + g.path).status, 0);
        // Counts the pixels that differ by more than 2 percent; fewer than 200 * 40 * 0.01 = 80 of
        // the 8000 may do so.
        RunResult c = run("compare -metric AE -fuzz 2% " + tif + " " + file(name) + " null:");
        /* AE goes to standard error */
        EXPECT_LT(std::atof(c.err.c_str()), 200 * 40 * 0.01) << name << ": " << c.output;
        EXPECT_TRUE(qpdf_ok(g.path));
    }
}

/* damaged files: passthrough refuses a truncated file, the transcoder ends
 * it with an end marker of its own; a missing or empty file returns under
 * errorpolicy=return */
TEST_F(Jpeg, DamagedFiles)
{
    std::string f = slurp(file("rgb.jpg"));
    // Keeping two thirds of the bytes loses the end of the scan and the end marker, while the
    // headers remain readable.
    write_file(file("short.jpg"), f.substr(0, f.size() * 2 / 3));
    write_file(file("empty.jpg"), "");

    {
        GfxDoc g;
        place_one(g, file("short.jpg"), "", "", 120, 80);
        auto objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        std::string s = raw_stream(g.path, objs[0]);
        ASSERT_GE(s.size(), 2u);
        // FF D9 is the end marker. The cut removed the file's own, so the one found here was added
        // while transcoding.
        EXPECT_EQ(s.substr(s.size() - 2), "\xFF\xD9");
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
    }
    // The error depends on the type asked for as well as on the file: an empty file gives 1056
    // when loaded as "jpeg" but 2434 as "auto", where no type can be recognised.
    struct {
        const char *file, *type, *opts;
        int err;
    } const cases[] = {
        {"short.jpg", "jpeg", "passthrough errorpolicy return", 2400},
        {"empty.jpg", "jpeg", "errorpolicy return", 1056},
        {"empty.jpg", "auto", "errorpolicy return", 2434},
        {"missing.jpg", "jpeg", "errorpolicy return", 1016},
    };
    for (const auto &c : cases) {
        GfxDoc g;
        EXPECT_EQ(PDF_load_image(g.d.p, c.type, file(c.file).c_str(), 0, c.opts), -1);
        EXPECT_EQ(PDF_get_errnum(g.d.p), c.err) << c.file << ": " << PDF_get_errmsg(g.d.p);
        // After the refused load the same document still gets a page and is finished, which shows
        // that the error leaves it usable.
        g.page([](PDF *) {}, 100, 100);
        g.finish();
        EXPECT_TRUE(qpdf_ok(g.path));
    }
}

/* A scan with restart markers, damaged: bad codes in the second restart
 * interval, extraneous bytes before the third marker.  libjpeg's rewrite
 * of what it decodes there is no longer what decoders make of the file
 * (the lower half differed), so the data goes out as it stands, also
 * under cascaded Flate; both renderers then draw what djpeg decodes. */
TEST_F(Jpeg, CorruptScanIsPassedThrough)
{
    ASSERT_TRUE(make_image("convert -size 128x96 gradient:red-blue -fill yellow -draw "
                           "'circle 64,48 80,60' " + file("restart.ppm")));
    ASSERT_TRUE(make_image("cjpeg -quality 90 -restart 1 -outfile " + file("restart.jpg") + " " +
                           file("restart.ppm")));
    std::string f = slurp(file("restart.jpg"));
    const size_t scan = f.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    std::vector<size_t> rst;
    // Restart markers are FF D0 to FF D7, which the mask F8 reduces to D0; the end marker FF D9
    // gives D8 and is passed over. A data byte FF in the scan is followed by a zero, so it is not
    // taken for a marker.
    for (size_t i = scan + 2; i + 1 < f.size(); i++)
        if (static_cast<unsigned char>(f[i]) == 0xFF && (f[i + 1] & 0xF8) == 0xD0)
            rst.push_back(i);
    ASSERT_GE(rst.size(), 3u);
    // The remainder by 255 is at most 254, so no FF is written and no false marker arises: the
    // bytes begin 11, 48, 85. Overwriting keeps the length, so the offset in rst[2] still holds
    // for the insertion that follows.
    for (int i = 0; i < 20; i++)
        f[rst[1] + 10 + static_cast<size_t>(i)] = static_cast<char>((i * 37 + 11) % 255);
    f.insert(rst[2], "\x12\x34\x56\x78\x9a");
    const std::string damaged = file("damaged.jpg");
    ASSERT_TRUE(write_file(damaged, f));
    /* djpeg warns (status 2) and decodes */
    const RunResult dj = run("djpeg -outfile " + file("damaged.ppm") + " " + damaged);
    // Status 2 means that djpeg warned but produced an image. That makes damaged.ppm usable as the
    // reference, and proves that the damage was noticed.
    ASSERT_EQ(dj.status, 2) << dj.output;
    EXPECT_NE(dj.err.find("extraneous bytes before marker"), std::string::npos) << dj.err;

    GfxDoc g;
    for (const char *opts : {"", "cascadedflate"}) {
        const int im = PDF_load_image(g.d.p, "jpeg", damaged.c_str(), 0, opts);
        ASSERT_GE(im, 0) << opts << ": " << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 128, 96);
    }
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    const auto objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), 2u);
    // Only the first image can be compared byte by byte with the damaged file; the second has a
    // Flate layer around it and is checked by its rendering.
    EXPECT_TRUE(raw_stream(g.path, objs[0]) == without_dropped_segments(f));
    for (int page : {1, 2})
        EXPECT_EQ(renders_differ(g.path, page, file("damaged.ppm"), g.dir.path), 0) << page;
}

/* A small JPEG whose frame header claims 65500 x 65500 pixels, baseline or
 * progressive, transcoded or passed through: refused as corrupt at once,
 * in little memory, before anything is reserved for the claim; the
 * document goes on to a clean page. */
TEST_F(Jpeg, ClaimsBeyondTheDataAreRefused)
{
    ASSERT_TRUE(make_image("convert -size 16x16 xc:gray50 -quality 50 " + file("small.jpg")));
    // Takes the file by value and returns a changed copy. Height and width start 5 bytes after the
    // marker: 2 for the marker, 2 for the length, 1 for the precision. FF DC is 255 * 256 + 220 =
    // 65500.
    auto claim = [](std::string f, unsigned char sof) {
        const size_t at = f.find(std::string("\xFF") + static_cast<char>(sof));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            f.replace(at + 5, 4, "\xFF\xDC\xFF\xDC");
        return f;
    };
    write_file(file("claim.jpg"), claim(slurp(file("small.jpg")), 0xC0));
    write_file(file("claimprog.jpg"), claim(slurp(file("prog.jpg")), 0xC2));
    EXPECT_LT(slurp(file("claim.jpg")).size(), 1000u);
    const struct {
        const char *file, *opts;
    } cases[] = {
        {"claim.jpg", "errorpolicy return"},
        {"claim.jpg", "passthrough errorpolicy return"},
        {"claimprog.jpg", "errorpolicy return"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.opts);
        const std::string out = file("claim.pdf");
        // Run in a child process so that its peak memory and time are measured apart from the
        // other tests. The status tells which step failed: 10 the load was accepted, 11 another
        // error number, 12 the rename.
        const ChildResult r = run_in_child(
            [&] {
                GfxDoc g;
                if (PDF_load_image(g.d.p, "jpeg", file(c.file).c_str(), 0, c.opts) != -1)
                    return 10;
                if (PDF_get_errnum(g.d.p) != 2400)
                    return 11;
                g.page([](PDF *p) { PDF_rect(p, 10, 10, 50, 50); PDF_fill(p); }, 100, 100);
                g.finish();
                // Moves the PDF from the child's own document directory to a path the parent
                // knows, where it is checked afterwards.
                return std::rename(g.path.c_str(), out.c_str()) == 0 ? 0 : 12;
            },
            30);
        EXPECT_EQ(r.status, 0);
        // 512 << 10 kilobytes are 512 MiB, while 65500 x 65500 pixels at one byte each would take
        // about 4 GB; reserving and touching memory for the claim would exceed the limit.
        EXPECT_LT(r.maxrss_kb, 512L << 10);
        EXPECT_LT(r.seconds, 10.0);
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
    }
}

/* files the reader refuses, made from a good one */
TEST_F(Jpeg, RefusedFiles)
{
    const std::string f = slurp(file("rgb.jpg"));
    const size_t sof = f.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Changes only the code of the frame marker, so the rest of the file stays valid and the
    // coding scheme alone causes the refusal; 0xC3 is reported as scheme 195, 0xC9 as 201.
    auto with_code = [&](unsigned char code) {
        std::string s = f;
        s[sof + 1] = static_cast<char>(code);
        return s;
    };
    std::string dup = f;
    // The first component's id is 10 bytes after the marker (marker 2, length 2, precision 1,
    // height 2, width 2, component count 1), and each component takes 3 bytes, so the second id is
    // at 13.
    dup[sof + 10 + 3] = dup[sof + 10];     /* second component gets the first's id */

    // With 500 foreign bytes in front "auto" still finds the JPEG, with 800 it does not; naming
    // the type turns that failure from 2434 into 2400. The ICC segment's length of 16 covers
    // itself, the 12-byte identifier and two counter bytes, with nothing left for a profile. An
    // error of 0 marks the file that must load.
    struct {
        std::string data;
        const char *type;
        int err;
        const char *text;
    } const cases[] = {
        {with_code(0xC3), "jpeg", 2450, "scheme 195 "},
        {with_code(0xC9), "jpeg", 2450, "scheme 201 "},
        {dup, "jpeg", 2400, "Corrupt JPEG image file"},
        {std::string(800, 'x') + f, "jpeg", 2400, "Corrupt JPEG"},
        {std::string(800, 'x') + f, "auto", 2434, "Unknown image type"},
        {std::string(500, 'x') + f, "auto", 0, ""},
        /* an ICC segment without data */
        {f.substr(0, 2) + std::string("\xFF\xE2\x00\x10ICC_PROFILE\0\x01\x01", 18) + f.substr(2),
         "jpeg", 2400, "Corrupt JPEG"},
    };
    for (const auto &c : cases) {
        GfxDoc g;
        const std::string path = g.dir.file("bad.jpg");
        write_file(path, c.data);
        int im = PDF_load_image(g.d.p, c.type, path.c_str(), 0, "errorpolicy return");
        if (c.err == 0) {
            EXPECT_GE(im, 0) << PDF_get_errmsg(g.d.p);
            EXPECT_EQ(PDF_info_image(g.d.p, im, "width", ""), 120);
        } else {
            EXPECT_EQ(im, -1);
            EXPECT_EQ(PDF_get_errnum(g.d.p), c.err);
            EXPECT_NE(std::string(PDF_get_errmsg(g.d.p)).find(c.text), std::string::npos)
                << PDF_get_errmsg(g.d.p);
        }
    }
}

/* Photoshop resources in an APP13 segment: a saved path and the block
 * that names it as clipping path */
std::string be16(int v)
{
    // High byte first, as JPEG and Photoshop data need it: 2000 becomes 07 D0.
    return std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(long v)
{
    return be16(static_cast<int>(v >> 16 & 0xFFFF)) + be16(static_cast<int>(v & 0xFFFF));
}
// Builds one resource block. The name is stored behind a length byte and padded to an even total:
// "Outline" takes 1 + 7 = 8 bytes, an empty name 1 + 1. The size field gives the data without its
// padding byte, so a reader has to round it up to reach the next block.
std::string block(int id, const std::string &name, const std::string &data)
{
    std::string n = std::string(1, static_cast<char>(name.size())) + name;
    if (n.size() % 2)
        n += '\0';
    std::string b = "8BIM" + be16(id) + n + be32(static_cast<long>(data.size())) + data;
    if (data.size() % 2)
        b += '\0';
    return b;
}
/* a closed subpath through the corners given as (vertical, horizontal)
 * fractions, straight edges */
std::string rect_path(double v0, double h0, double v1, double h1)
{
    // Coordinates are fixed-point numbers with 24 fraction bits, and 16777216 is 2 to the 24th:
    // 0.25 becomes 00 40 00 00.
    auto point = [](double v, double h) {
        return be32(static_cast<long>(v * 16777216)) + be32(static_cast<long>(h * 16777216));
    };
    // Every record is 26 bytes, a 2-byte selector and 24 bytes of content. The fill rule comes
    // first, then the head of a closed subpath with its count of 4 knots, then the knots: 6
    // records or 156 bytes in all.
    std::string recs = be16(6) + std::string(24, '\0');
    recs += be16(0) + be16(4) + std::string(22, '\0');
    const double c[4][2] = {{v0, h0}, {v0, h1}, {v1, h1}, {v1, h0}};
    // A knot holds the incoming control point, the anchor and the outgoing control point; giving
    // all three the same position makes the edges straight.
    for (const auto &k : c)
        recs += be16(2) + point(k[0], k[1]) + point(k[0], k[1]) + point(k[0], k[1]);
    return recs;
}
// Puts the segment directly behind the start marker. The signature's closing zero is added
// separately because a literal ends at it. The length field has 16 bits and counts itself, so the
// resources may have at most 65535 - 2 - 14 = 65519 bytes.
std::string with_app13(const std::string &jpeg, const std::string &resources)
{
    std::string data = std::string("Photoshop 3.0") + '\0' + resources;
    return jpeg.substr(0, 2) + "\xFF\xED" + be16(static_cast<int>(data.size()) + 2) + data +
           jpeg.substr(2);
}

TEST_F(Jpeg, ClippingPathCutsTheImage)
{
    const std::string black = file("black.jpg");
    ASSERT_TRUE(make_image("convert -size 100x100 xc:black -density 72 -units PixelsPerInch " +
                           black));
    // Block 2999 names the path saved in block 2000, as a length byte of 7 and the text. Block
    // 1045 holds two names in 16-bit characters, each behind its character count: "Ab" and "C".
    const std::string res = block(2000, "Outline", rect_path(0.25, 0.25, 0.75, 0.75)) +
                            block(2999, "", std::string(1, 7) + "Outline") +
                            /* alpha channel names, released with the image */
                            block(1045, "", be32(2) + std::string("\0A\0b", 4) + be32(1) +
                                                std::string("\0C", 2));
    const std::string clipped = file("clipped.jpg");
    write_file(clipped, with_app13(slurp(black), res));

    struct {
        const char *opts;
        bool clip;
    } const cases[] = {{"", true}, {"honorclippingpath false", false}};
    for (const auto &c : cases) {
        GfxDoc g;
        place_one(g, clipped, c.opts, "", 100, 100);
        EXPECT_EQ(drawing_stream(g).find("W* n") != std::string::npos, c.clip);
        Raster r;
        ASSERT_TRUE(r.load(g.path, g.dir.file("page")));
        // At 72 dpi the 100 pixels fill the 100-point page, and the path spans 25 to 75 both ways.
        // The centre is black in either case; the points at 10 and 90 lie outside the path and
        // show white paper only when the clip is applied.
        EXPECT_LT(r.gray(50, 50), 40) << c.opts;
        EXPECT_EQ(r.gray(10, 10) > 200, c.clip) << c.opts;
        EXPECT_EQ(r.gray(90, 90) > 200, c.clip) << c.opts;
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
    }

    GfxDoc g;
    int im = PDF_load_image(g.d.p, "auto", clipped.c_str(), 0, "");
    ASSERT_GE(im, 0);
    // The channel names are read from the library's internal image record, which has to happen
    // before the image is closed.
    EXPECT_EQ(pdf_get_image(g.d.p, im)->channel_name_count, 2);
    EXPECT_STREQ(pdf_get_image(g.d.p, im)->channel_names[1], "C");
    PDF_close_image(g.d.p, im);
    // Asking for a path that the file does not contain is an error, rather than a load without
    // clipping.
    EXPECT_EQ(PDF_load_image(g.d.p, "auto", clipped.c_str(), 0,
                             "clippingpathname Nothing errorpolicy return"), -1);
    EXPECT_EQ(PDF_get_errnum(g.d.p), 2489);
    EXPECT_NE(std::string(PDF_get_errmsg(g.d.p)).find("'Nothing' in image"), std::string::npos);
    g.page([](PDF *) {}, 10, 10);
    g.finish();
}

/* cascaded Flate: the whole JPEG compressed once more */
TEST_F(Jpeg, CascadedFlate)
{
    for (const char *opts : {"cascadedflate", "cascadedflate passthrough"}) {
        GfxDoc g;
        place_one(g, file("gray.jpg"), opts);
        // Filters are listed in decoding order: Flate is undone first and yields the JPEG data.
        EXPECT_NE(g.text.find("/Filter[/FlateDecode/DCTDecode]"), std::string::npos) << opts;
        auto objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        const std::string z = g.dir.file("z.bin");
        write_file(z, raw_stream(g.path, objs[0]));
        /* the Flate layer holds a complete JPEG file */
        RunResult r = run("python3 -c \"import sys,zlib; sys.stdout.buffer.write("
                          "zlib.decompress(open(sys.argv[1],'rb').read()))\" " + z +
                          " | djpeg -pnm | wc -c");
        // The grey image decodes to one byte per pixel behind the header "P5", "300 200", "255",
        // which with its line ends takes 3 + 8 + 4 = 15 bytes: 60015 in all.
        EXPECT_EQ(std::atoi(r.out.c_str()), 300 * 200 + 15) << r.output;
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
    }
}

TEST_F(Jpeg, ReferenceIsWrittenFromTheOptions)
{
    GfxDoc g;
    // Width, height, depth and component count are given as options here, with the values the real
    // file has.
    int im = PDF_load_image(g.d.p, "jpeg", file("rgb.jpg").c_str(), 0,
                            "reftype fileref width 120 height 80 bpc 8 components 3");
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 120, 80);
    g.finish();
    // FFilter and F describe data kept in an external file: its filter and its name. The stream in
    // the PDF itself is therefore empty, which the length of 0 confirms.
    EXPECT_NE(g.text.find("/FFilter[/DCTDecode]/F("), std::string::npos);
    EXPECT_NE(g.text.find("/Length 0>>"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(g.path));
}

}  // namespace
