/* JPEG 2000 and JBIG2 images: JP2 and code streams passed through byte
 * for byte, the box walk and its refusals; JBIG2 pages made from MMR
 * strips, with their globals shared between pages, decoded by jbig2dec
 * and rendered against the source bitmaps. */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>

#include "image_testkit.h"
#include "p_image.h"

namespace {

// Most significant byte first, as both JPEG 2000 boxes and JBIG2 headers store integers. Bits
// above the low 32 are masked away; be32(19) is 00 00 00 13. Strings built here hold NUL bytes, so
// they must be handled by size and not as C strings.
std::string be32(unsigned long v)
{
    return {static_cast<char>((v >> 24) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string be16(unsigned v)
{
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// The length field counts its own four bytes and the four of the type, hence the 8: twelve bytes
// of content give a length of 20. The type has to be exactly four characters, or the length no
// longer matches the bytes.
std::string box(const std::string &type, const std::string &content)
{
    return be32(8 + content.size()) + type + content;
}

// The explicit 12 is needed because the literal starts with NUL bytes, at which a plain conversion
// to std::string would stop. The twelve bytes are themselves a box: length 12, a four-byte type
// and four bytes of content.
const std::string jp2_sig = std::string("\0\0\0\x0cjP  \r\n\x87\n", 12);

/* the JPXDecode image objects of a file written without compression */
std::string object(const std::string &path, int n)
{
    return run("qpdf --show-object=" + std::to_string(n) + " " + path).out;
}

/* ---- JBIG2 files from MMR strips ---- */

struct Bitmap {
    std::string pbm;          /* the source as a file */
    std::string mmr;          /* its Group 4 strip */
    // Read from the TIFF tags by make_bitmap; they feed the page information and region headers
    // and also the page sizes.
    unsigned w = 0, h = 0;
};

/* a segment header with one-byte referred-to numbers and page association */
std::string seg_header(unsigned long number, int type, unsigned page, size_t length,
                       const std::string &refs = "", bool page4 = false)
{
    // With no references and a one-byte page the header is 4 + 1 + 1 + 1 + 4 = 11 bytes, a size
    // that the tests compare against. A four-byte page association makes it 14.
    std::string s = be32(number);
    // The 0x40 bit announces the four-byte page association written below; the two must change
    // together, or a reader takes the length from the wrong offset.
    s += static_cast<char>(type | (page4 ? 0x40 : 0));
    // The referred-to count sits in the top three bits of this byte. This short form holds for up
    // to four references, since larger values in those bits have other meanings; JbigTwoRefusals
    // builds the long form by hand.
    s += static_cast<char>(refs.size() << 5);
    s += refs;
    s += page4 ? be32(page) : std::string(1, static_cast<char>(page));
    return s + be32(length);
}

// Makes 4 * 4 + 1 + 2 = 19 bytes, the data length that callers pass to seg_header as a literal. If
// a field is added here, those literals have to follow. A height of 0xFFFFFFFF means unknown,
// which is why h is passed as unsigned long and striping can be set.
std::string page_info(unsigned w, unsigned long h, unsigned striping = 0)
{
    return be32(w) + be32(h) + be32(0) + be32(0) + std::string(1, '\0') + be16(striping);
}

// An 18-byte prefix goes before the strip: width, height, a zero x and y offset, a zero
// combination byte, and a flag byte whose lowest bit says that the data is MMR coded. With the
// offsets at zero and the bitmap's own size, the region covers the whole page.
std::string region(const Bitmap &b)
{
    return be32(b.w) + be32(b.h) + be32(0) + be32(0) + std::string(1, '\0') +
           std::string(1, '\x01') + b.mmr;
}

/* a comment extension: a segment a page may refer to without harm */
std::string comment()
{
    // Both literals carry embedded NULs, so their lengths are given: 4 + 11 = 15 bytes of segment
    // data.
    return std::string("\x20\0\0\0", 4) + std::string("Made\0here\0\0", 11);
}

// The file header is 13 bytes: eight of signature, the flag byte at offset 8 and the page count at
// offset 9. Tests patch these offsets directly and skip the 13 bytes to reach the first segment,
// so the layout must stay fixed.
std::string jbig2_head(bool sequential, unsigned pages)
{
    return std::string("\x97JB2\r\n\x1a\n", 8) + std::string(1, sequential ? '\x01' : '\x00') +
           be32(pages);
}

// Header and data are kept apart so that the same list can be laid out in either file
// organisation.
struct Segment {
    std::string header, data;
};

/* a sequential file: header, data, header, data ... */
std::string sequential(const std::vector<Segment> &segs, unsigned pages)
{
    std::string s = jbig2_head(true, pages);
    for (const auto &g : segs)
        s += g.header + g.data;
    return s;
}

/* a random-access file: all headers, then all data */
std::string random_access(const std::vector<Segment> &segs, unsigned pages)
{
    // In this organisation a reader finds a segment's data by adding up the lengths in the headers
    // before it. Both loops must therefore walk the list in the same order, and each header's
    // length must match its data.
    std::string s = jbig2_head(false, pages);
    for (const auto &g : segs)
        s += g.header;
    for (const auto &g : segs)
        s += g.data;
    return s;
}

// The source images are made once for the suite and shared through static members, because
// googletest constructs a new fixture object for each test. Tests treat the shared files and
// bitmaps as read-only and alter copies in memory; FourComponents adds further files under names
// of its own.
class JpxJbig2 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path + "/";
        // The order matters: each compression reads a file made by an earlier step, and xmp.jp2 is
        // copied from rgb.jp2 before exiftool changes it, so rgb.jp2 stays without the title. The
        // && chain stops at the first failure and leaves ok false. The two bitmaps differ in size,
        // 40x30 and 48x20, so that mixing up two pages shows.
        ok = make_image("convert -size 40x30 gradient:red-blue " + d + "rgb.ppm") &&
             make_image("convert -size 40x30 gradient: " + d + "gray.pgm") &&
             make_image("opj_compress -n 3 -i " + d + "rgb.ppm -o " + d + "rgb.jp2") &&
             make_image("opj_compress -n 3 -i " + d + "gray.pgm -o " + d + "gray.jp2") &&
             make_image("opj_compress -n 3 -i " + d + "rgb.ppm -o " + d + "rgb.j2k") &&
             make_image("cp " + d + "rgb.jp2 " + d + "xmp.jp2") &&
             make_image("exiftool -q -overwrite_original '-XMP-dc:Title=Photo title' " + d +
                        "xmp.jp2") &&
             make_bitmap("convert -size 40x30 gradient: -monochrome", d + "a", a) &&
             make_bitmap("convert -size 48x20 pattern:checkerboard -monochrome", d + "b", b);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A tool that is absent or fails makes the tests skip instead of fail, as the library
        // under test is not to blame.
        if (!ok)
            GTEST_SKIP() << "image tools failed";
    }
    static std::string file(const std::string &name) { return dir->path + "/" + name; }

    /* a bilevel image, its PBM and its single Group 4 strip */
    static bool make_bitmap(const std::string &cmd, const std::string &base, Bitmap &bm)
    {
        // With min-is-white a 1 bit is black, which is also the meaning of a 1 in JBIG2, so the
        // strip can be used in a region without inverting it. The 10000 rows per strip exceed the
        // image heights used here and keep the picture in a single strip, which is what a region
        // needs.
        if (!make_image(cmd + " -type bilevel -depth 1 -compress none -define "
                        "quantum:polarity=min-is-white " + base + ".tif") ||
            !make_image("tiffcp -c g4 -r 10000 " + base + ".tif " + base + "g4.tif") ||
            !make_image("convert " + base + ".tif " + base + ".pbm"))
            return false;
        bm.pbm = base + ".pbm";
        TIFF *t = TIFFOpen((base + "g4.tif").c_str(), "r");
        if (t == nullptr || TIFFNumberOfStrips(t) != 1)
            return false;
        // TIFFGetField takes untyped variable arguments and stores a uint32_t through each
        // pointer, so the values go through variables of exactly that type before they reach the
        // Bitmap.
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        bm.w = w;
        bm.h = h;
        // The array belongs to libtiff and is gone after TIFFClose, so the buffer is sized from it
        // while the file is still open.
        uint64_t *counts = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
        bm.mmr.resize(static_cast<size_t>(counts[0]));
        // The raw read returns the Group 4 bytes without decoding them. It gives -1 on error,
        // which differs from any buffer size, so the comparison at the end catches both a failure
        // and a short read.
        const tmsize_t n = TIFFReadRawStrip(t, 0, bm.mmr.data(),
                                            static_cast<tmsize_t>(bm.mmr.size()));
        TIFFClose(t);
        return n == static_cast<tmsize_t>(bm.mmr.size());
    }

    /* one page of the bitmap, no globals */
    static std::string one_page(const Bitmap &bm)
    {
        // Segment types used: 48 is the page information, 38 an immediate generic region, 49 the
        // end of the page and 51 the end of the file. The last one belongs to no page, hence its
        // page number 0. Numbers must ascend, as a case in JbigTwoRefusals checks.
        return sequential({{seg_header(0, 48, 1, 19), page_info(bm.w, bm.h)},
                           {seg_header(1, 38, 1, region(bm).size()), region(bm)},
                           {seg_header(2, 49, 1, 0), ""},
                           {seg_header(3, 51, 0, 0), ""}},
                          1);
    }

    /* two pages whose regions refer to a global segment */
    static std::string two_pages()
    {
        // Segment 0 has page association 0, which makes it global. The headers of page 2 use the
        // four-byte page association, so that PagesShareTheirGlobals can see them rewritten to the
        // one-byte form. The random-access layout puts the data of both pages behind all the
        // headers, so a page's stream cannot be a plain slice of the file.
        return random_access({{seg_header(0, 62, 0, comment().size()), comment()},
                              {seg_header(1, 48, 1, 19), page_info(a.w, a.h)},
                              {seg_header(2, 38, 1, region(a).size(), "\x00"), region(a)},
                              {seg_header(3, 49, 1, 0), ""},
                              {seg_header(4, 48, 2, 19, "", true), page_info(b.w, b.h)},
                              {seg_header(5, 38, 2, region(b).size(), "\x00", true), region(b)},
                              {seg_header(6, 49, 2, 0, "", true), ""},
                              {seg_header(7, 51, 0, 0), ""}},
                             2);
    }

    /* the error number of a load of the bytes */
    static int load_error(const std::string &type, const std::string &bytes,
                          const std::string &opts = "", const std::string &docopts = "")
    {
        // Each call has a document of its own, so one case cannot leave an image, a virtual file
        // or an error number behind for the next. Case options are appended after the error
        // policy; 0 as the result means that the load succeeded, which no table here expects.
        TestDoc d;
        EXPECT_EQ(PDF_begin_document(d.p, "", 0, docopts.c_str()), 1);
        PDF_create_pvf(d.p, "/t/bad", 0, bytes.data(), bytes.size(), "copy");
        int im = PDF_load_image(d.p, type.c_str(), "/t/bad", 0,
                                ("errorpolicy return " + opts).c_str());
        // Read before the virtual file is deleted, so that the number is the one left by the load.
        const int err = im < 0 ? PDF_get_errnum(d.p) : 0;
        PDF_delete_pvf(d.p, "/t/bad", 0);
        return err;
    }

    /* differing pixels between jbig2dec's decode of the embedded streams
     * and the bitmap; -1 when jbig2dec fails */
    static long jbig2dec_differs(const std::string &globals, const std::string &page,
                                 const Bitmap &bm, const std::string &workdir)
    {
        write_file(workdir + "/page.jb2", page);
        // Embedded streams lack the file header, and jbig2dec has to be told so. When there are
        // two inputs it takes the first as the globals, so that file must come before the page on
        // the command line. The file names are fixed, so a later call with the same workdir
        // overwrites the earlier files.
        std::string cmd = "jbig2dec --embedded -t pbm -o " + workdir + "/dec.pbm ";
        if (!globals.empty()) {
            write_file(workdir + "/globals.jb2", globals);
            cmd += workdir + "/globals.jb2 ";
        }
        if (run(cmd + workdir + "/page.jb2").status != 0)
            return -1;
        // compare prints the count of differing pixels on stderr, and its exit status is non-zero
        // for images that merely differ. The status is therefore not tested; empty output counts
        // as failure.
        RunResult c = run("compare -metric AE " + workdir + "/dec.pbm " + bm.pbm + " null:");
        if (c.err.empty())
            return -1;
        return std::atol(c.err.c_str());
    }

    static TempDir *dir;
    static bool ok;
    static Bitmap a, b;
};

// Static data members need these definitions outside the class; ok starts as false, so nothing
// runs unless the setup has finished.
TempDir *JpxJbig2::dir = nullptr;
bool JpxJbig2::ok = false;
Bitmap JpxJbig2::a, JpxJbig2::b;

/* JP2 files and a raw code stream are copied unchanged: pdfimages -jp2
 * gives back the input; no /BitsPerComponent, a JP2 without /ColorSpace,
 * the code stream with the one its components give; pages render as
 * ImageMagick decodes the files */
TEST_F(JpxJbig2, JpegTwoThousandPassedThrough)
{
    // The order fixes the rest of the test: entry i is drawn on page i + 1 and is expected as the
    // i-th image object, and index 2 is the raw code stream with its different expectations.
    const char *names[] = {"rgb.jp2", "gray.jp2", "rgb.j2k"};
    GfxDoc g;
    for (const char *n : names) {
        int im = PDF_load_image(g.d.p, "auto", file(n).c_str(), 0, "");
        ASSERT_GE(im, 0) << n << ": " << PDF_get_errmsg(g.d.p);
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    }
    g.finish();
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), std::size(names));
    ASSERT_EQ(run("pdfimages -jp2 " + g.path + " " + g.dir.path + "/x").status, 0);
    for (size_t i = 0; i < std::size(names); i++) {
        // pdfimages counts from 000 and gives the code stream the same suffix, so rgb.j2k comes
        // back as x-002.jp2.
        char out[64];
        std::snprintf(out, sizeof out, "/x-%03d.jp2", static_cast<int>(i));
        EXPECT_EQ(slurp(g.dir.path + out), slurp(file(names[i]))) << names[i];
        const std::string obj = object(g.path, objs[i]);
        EXPECT_NE(obj.find("/Filter /JPXDecode"), std::string::npos) << obj;
        EXPECT_EQ(obj.find("/BitsPerComponent"), std::string::npos) << obj;
        EXPECT_EQ(obj.find("/ColorSpace") != std::string::npos, i == 2) << obj;
        EXPECT_EQ(render_differs(g.path, static_cast<int>(i) + 1, file(names[i]), g.dir.path), 0)
            << names[i];
    }
    EXPECT_NE(object(g.path, objs[2]).find("/ColorSpace /DeviceRGB"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(g.path));
    /* Ghostscript takes JP2 files silently; of a raw code stream it says
     * that it lacks the JP2 boxes, and renders it all the same */
    RunResult gs = run("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + g.path);
    // The box length in the warning is the start of the code stream: the markers FF4F and FF51,
    // read as a 32-bit number. The text is compared as a whole, so a message about either JP2 file
    // would fail the test too.
    EXPECT_EQ(gs_diagnostics(gs.output),
              "WARNING: invalid JPX header, box_len=0xff4fff51\n"
              "openjpeg warning: unspec CS. 3 components. Assuming data RGB.\n");
}

/* cascadedflate writes no filter array for JPEG 2000, whose readers take
 * JPXDecode alone: the stream is the file, compressed or not */
TEST_F(JpxJbig2, CascadedFlateLeavesJpegTwoThousandAlone)
{
    // Level 0 switches the library's own compression off. The value is set before the image is
    // loaded, and each level gets a new document.
    for (int level : {6, 0}) {
        GfxDoc g;
        PDF_set_value(g.d.p, "compress", level);
        int im = PDF_load_image(g.d.p, "jpeg2000", file("rgb.jp2").c_str(), 0, "cascadedflate");
        ASSERT_GE(im, 0) << g.d.errors.last;
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
        g.finish();
        const std::vector<int> objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        EXPECT_NE(object(g.path, objs[0]).find("/Filter /JPXDecode"), std::string::npos);
        EXPECT_EQ(raw_stream(g.path, objs[0]), slurp(file("rgb.jp2")));
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path)) << level;
    }
}

/* the XMP box of a JP2 file becomes the image's metadata when the
 * metadata option keeps it, and only then */
TEST_F(JpxJbig2, XmpKeptOnRequest)
{
    // The empty string is the case without the option; *opts != 0 below turns the same string into
    // the expectation.
    for (const char *opts : {"metadata={keepxmp=true}", ""}) {
        GfxDoc g;
        int im = PDF_load_image(g.d.p, "jpeg2000", file("xmp.jp2").c_str(), 0, opts);
        ASSERT_GE(im, 0) << PDF_get_errmsg(g.d.p);
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
        g.finish();
        const std::vector<int> objs = image_objects(g.text);
        ASSERT_EQ(objs.size(), 1u);
        const std::string obj = object(g.path, objs[0]);
        const size_t m = obj.find("/Metadata ");
        EXPECT_EQ(m != std::string::npos, *opts != 0) << obj;
        if (m != std::string::npos) {
            // The 10 is the length of the key with its slash and trailing space, so atoi starts at
            // the object number and stops at the blank after it.
            const std::string packet =
                run("qpdf --show-object=" + std::to_string(std::atoi(obj.c_str() + m + 10)) +
                    " --filtered-stream-data " + g.path).out;
            EXPECT_NE(packet.find("Photo title"), std::string::npos) << packet;
        }
        // Holds for both option strings: keeping the metadata adds an object but does not take the
        // XMP box out of the embedded file.
        EXPECT_EQ(raw_stream(g.path, objs[0]), slurp(file("xmp.jp2")));
        EXPECT_TRUE(qpdf_ok(g.path));
    }
}

/* a capture resolution inside the header superbox gives the image's dpi */
TEST_F(JpxJbig2, ResolutionFromNestedBoxes)
{
    std::string jp2 = slurp(file("rgb.jp2"));
    // A box's length field stands four bytes ahead of its type, so h is the start of the header
    // superbox.
    const size_t h = jp2.find("jp2h") - 4;
    // Just the low two of the four length bytes are read, which is right as long as the superbox
    // is shorter than 65536 bytes.
    const unsigned long len = static_cast<unsigned char>(jp2[h + 2]) << 8 |
                              static_cast<unsigned char>(jp2[h + 3]);
    // Numerator and denominator for the vertical, then the horizontal resolution, in pixels per
    // metre, then one signed exponent of ten for each. Vertical: 2835 / 1 * 10^0 * 0.0254 = 72.009
    // dpi. Horizontal: 0xff is -1, so 28346 / 1 * 10^-1 * 0.0254 = 71.9988 dpi. The small
    // difference shows whether the two axes are swapped.
    const std::string res = box("res ", box("resc", be16(2835) + be16(1) + be16(28346) +
                                                         be16(1) + std::string("\0\xff", 2)));
    // h + len is the first byte after the superbox, so the new box becomes its last child once the
    // length is raised by the 26 bytes of res. Without the new length it would be a sibling of the
    // superbox instead.
    jp2.insert(h + len, res);
    jp2.replace(h, 4, be32(len + res.size()));
    GfxDoc g;
    PDF_create_pvf(g.d.p, "/t/res.jp2", 0, jp2.data(), jp2.size(), "copy");
    int im = PDF_load_image(g.d.p, "jpeg2000", "/t/res.jp2", 0, "");
    ASSERT_GE(im, 0) << g.d.errors.last;
    EXPECT_NEAR(PDF_info_image(g.d.p, im, "resy", ""), 72.009, 0.001);
    EXPECT_NEAR(PDF_info_image(g.d.p, im, "resx", ""), 71.9988, 0.001);
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
}

// Most cases damage one field of a good file, so that the expected error comes from that field and
// not from another defect; the rest are short files made by hand.
TEST_F(JpxJbig2, JpegTwoThousandRefusals)
{
    const std::string jp2 = slurp(file("rgb.jp2"));
    const std::string j2k = slurp(file("rgb.j2k"));
    auto brand = [&](const char *b) {
        std::string s = jp2;
        // The major brand follows the box type directly. Replacements have to be four characters
        // long, or the following boxes would shift.
        s.replace(jp2.find("ftyp") + 4, 4, b);
        return s;
    };
    std::string ecs19 = jp2;
    // After the four bytes of type come method, precedence and approximation, then the four-byte
    // enumerated colour space at 7 to 10; offset 10 is its low byte.
    ecs19[jp2.find("colr") + 10] = 19;
    std::string short_box = jp2;
    short_box.replace(jp2.find("jp2h") - 4, 4, be32(4));
    std::string beyond = jp2;
    // The box does not start at offset 0, so a length equal to the file size must end past the
    // last byte.
    beyond.replace(jp2.find("jp2h") - 4, 4, be32(jp2.size()));
    std::string two = j2k;
    // The size marker's parameters start at offset 4, after two markers of two bytes. Their
    // component count is 36 bytes in: two 2-byte fields and eight 4-byte ones come before it.
    two[4 + 36] = 0;
    two[4 + 37] = 2;
    const std::string ftyp = box("ftyp", "jp2 " + be32(0) + "jp2 ");
    // A length of 1 says that a 64-bit length follows the type. That length includes the 16 bytes
    // of the header, so 10 is impossible; in xl_huge the upper word is 1, which makes it 2^32.
    // Signature and ftyp come first so that the walk gets as far as this box.
    const std::string xl_short = jp2_sig + ftyp + be32(1) + "jp2h" + be32(0) + be32(10);
    const std::string xl_huge = jp2_sig + ftyp + be32(1) + "jp2h" + be32(1) + be32(0);
    const struct {
        const char *what;
        std::string bytes;
        const char *docopts;
        int err;
    } cases[] = {
        {"compound brand", brand("jpm "), "", 2498},
        {"motion brand", brand("mjp2"), "", 2494},
        {"enumerated colour space 19", ecs19, "", 2494},
        {"box length below 8", short_box, "", 2400},
        {"box beyond the file", beyond, "", 2400},
        {"XLBox below 16", xl_short, "", 2400},
        {"XLBox beyond 32 bits", xl_huge, "", 2494},
        {"ends before the image header", jp2_sig + ftyp, "", 2400},
        {"code stream with 2 components", two, "", 2400},
        {"not JPEG 2000", std::string(40, 'x'), "", 1054},
        {"PDF 1.4", jp2, "compatibility 1.4", 2442},
    };
    for (const auto &c : cases)
        EXPECT_EQ(load_error("jpeg2000", c.bytes, "", c.docopts), c.err) << c.what;
}

/* Four components: RGB and alpha.  A JP2 whose channel definition names
 * the alpha is passed through with /SMaskInData 1, which makes readers
 * use it (MuPDF and Ghostscript draw it as OpenJPEG decodes the file;
 * poppler draws no JPEG 2000 alpha, with or without it).  A raw code
 * stream whose multiple-component transform makes the first three RGB,
 * and a JP2 without a channel definition for its fourth component, say
 * nothing a PDF reader could use: refused.  Four components without the
 * transform stay CMYK. */
TEST_F(JpxJbig2, FourComponents)
{
    // An empty name gives the shared directory with its trailing slash, ready to be used as a
    // prefix.
    const std::string d = file("");
    ASSERT_TRUE(make_image("convert -size 40x30 gradient:red-blue \\( -size 40x30 "
                           "gradient:white-black \\) -alpha off -compose copy_opacity "
                           "-composite PNG32:" + d + "rgba.png"));
    ASSERT_TRUE(make_image("opj_compress -n 3 -i " + d + "rgba.png -o " + d + "rgba.jp2"));
    ASSERT_TRUE(make_image("opj_compress -n 3 -i " + d + "rgba.png -o " + d + "rgba.j2k"));
    // -mct 0 turns the multiple-component transform off, the one difference from the options used
    // for rgba.j2k, which is refused.
    ASSERT_TRUE(make_image("opj_compress -n 3 -mct 0 -i " + d + "rgba.png -o " + d +
                           "cmyk.j2k"));
    ASSERT_TRUE(make_image("opj_decompress -quiet -i " + d + "rgba.jp2 -o " + d + "dec.png"));
    /* the JP2 without its channel definition box */
    const std::string jp2 = slurp(d + "rgba.jp2");
    const size_t cdef_at = jp2.find("cdef"), head_at = jp2.find("jp2h");
    // The header superbox has to start before the channel definition: its length is rewritten
    // below, and erasing bytes behind it leaves its offset valid.
    ASSERT_TRUE(cdef_at != std::string::npos && head_at < cdef_at);
    const size_t cdef = cdef_at - 4, head = head_at - 4;
    // Each byte goes through unsigned char, as a plain char above 0x7F may be negative and would
    // spread its sign over the upper bits. The lambda reads jp2, not the edited copy, so it still
    // returns the old superbox length after the erase.
    auto be32_at = [&](size_t at) {
        return static_cast<unsigned long>(static_cast<unsigned char>(jp2[at])) << 24 |
               static_cast<unsigned char>(jp2[at + 1]) << 16 |
               static_cast<unsigned char>(jp2[at + 2]) << 8 | static_cast<unsigned char>(jp2[at + 3]);
    };
    const unsigned long cdef_len = be32_at(cdef);
    std::string nocdef = jp2;
    nocdef.erase(cdef, cdef_len);
    // The parent must shrink by the size of the removed child, or its length would reach into the
    // box that follows and the file would be refused for the wrong reason.
    nocdef.replace(head, 4, be32(be32_at(head) - cdef_len));

    EXPECT_EQ(load_error("jpeg2000", slurp(d + "rgba.j2k")), 2494);
    EXPECT_EQ(load_error("jpeg2000", nocdef), 2494);

    GfxDoc g;
    for (const char *n : {"rgba.jp2", "cmyk.j2k"}) {
        const int im = PDF_load_image(g.d.p, "jpeg2000", (d + n).c_str(), 0, "");
        ASSERT_GE(im, 0) << n << ": " << PDF_get_errmsg(g.d.p);
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 40, 30);
    }
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), 2u);
    const std::string alpha = object(g.path, objs[0]);
    EXPECT_NE(alpha.find("/SMaskInData 1"), std::string::npos) << alpha;
    EXPECT_EQ(alpha.find("/ColorSpace"), std::string::npos) << alpha;
    EXPECT_NE(object(g.path, objs[1]).find("/ColorSpace /DeviceCMYK"), std::string::npos);
    // Rendered with MuPDF because poppler, as said above, would ignore the alpha.
    EXPECT_EQ(render_differs(g.path, 1, d + "dec.png", g.dir.path, Renderer::mupdf), 0);
    const std::string gs_png = g.dir.file("gs.png"), ref = g.dir.file("ref.png");
    // At 72 dpi a point is one pixel, so the 40x30 page has the same size as the reference image.
    ASSERT_EQ(run("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r72 -dFirstPage=1 "
                  "-dLastPage=1 -sOutputFile=" + gs_png + " " + g.path).status, 0);
    // The page is drawn on white, so the reference is flattened onto white as well. The 2% fuzz in
    // the comparison allows for rounding in the blending.
    ASSERT_EQ(run("convert " + d + "dec.png -background white -alpha remove -alpha off "
                  "-type TrueColor " + ref).status, 0);
    RunResult c = run("compare -metric AE -fuzz 2% " + gs_png + " " + ref + " null:");
    EXPECT_EQ(c.err, "0");
}

/* one page without references: the page's segments but the end of page,
 * no globals; jbig2dec and the page render give back the bitmap */
TEST_F(JpxJbig2, OnePageWithoutGlobals)
{
    GfxDoc g;
    const std::string f = one_page(a);
    PDF_create_pvf(g.d.p, "/t/a.jb2", 0, f.data(), f.size(), "copy");
    int im = PDF_load_image(g.d.p, "auto", "/t/a.jb2", 0, "");
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, a.w, a.h);
    g.finish();
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), 1u);
    const std::string obj = object(g.path, objs[0]);
    for (const char *k : {"/Width 40", "/Height 30", "/BitsPerComponent 1",
                          "/ColorSpace /DeviceGray", "/Filter /JBIG2Decode"})
        EXPECT_NE(obj.find(k), std::string::npos) << k << ": " << obj;
    EXPECT_EQ(obj.find("/JBIG2Globals"), std::string::npos) << obj;
    const std::string data = raw_stream(g.path, objs[0]);
    // In a sequential file the page's segments lie one after another, so the stream must equal the
    // file from offset 13, just after the file header. The slice takes its length from the stream
    // itself, so the size needs the separate check below.
    EXPECT_EQ(data, f.substr(13, data.size()));
    // Two 11-byte headers, the 19 bytes of page information and the region; the end-of-page and
    // end-of-file segments are left out.
    EXPECT_EQ(data.size(), 11 + 19 + 11 + region(a).size());
    EXPECT_EQ(jbig2dec_differs("", data, a, g.dir.path), 0);
    EXPECT_EQ(render_differs(g.path, 1, a.pbm, g.dir.path), 0);
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

/* two pages referring to a global segment: page 1 writes the globals
 * stream for all pages, page 2 reuses it; each page's stream reads as
 * page 1 with one-byte page associations and decodes to its bitmap */
TEST_F(JpxJbig2, PagesShareTheirGlobals)
{
    GfxDoc g;
    const std::string f = two_pages();
    PDF_create_pvf(g.d.p, "/t/ab.jb2", 0, f.data(), f.size(), "copy");
    // copyglobals all belongs on this first load, the one that writes the globals; the second load
    // names its handle to reuse them. JbigTwoRefusals shows what happens without the option.
    int first = PDF_load_image(g.d.p, "jbig2", "/t/ab.jb2", 0, "copyglobals all");
    ASSERT_GE(first, 0) << g.d.errors.last;
    int second = PDF_load_image(g.d.p, "jbig2", "/t/ab.jb2", 0,
                                ("page 2 imagehandle " + std::to_string(first)).c_str());
    ASSERT_GE(second, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_image(p, first, 0, 0, ""); }, a.w, a.h);
    g.page([&](PDF *p) { PDF_fit_image(p, second, 0, 0, ""); }, b.w, b.h);
    g.finish();
    const std::vector<int> objs = image_objects(g.text);
    ASSERT_EQ(objs.size(), 2u);
    std::string ref[2];
    for (int i = 0; i < 2; i++) {
        const std::string obj = object(g.path, objs[i]);
        const size_t k = obj.find("/JBIG2Globals ");
        ASSERT_NE(k, std::string::npos) << obj;
        // 14 is the length of the key with its slash and trailing space; what is kept is the
        // object and generation number, such as "7 0".
        ref[i] = obj.substr(k + 14, obj.find(" R", k) - k - 14);
    }
    EXPECT_EQ(ref[0], ref[1]);
    const int gid = std::atoi(ref[0].c_str());
    const std::string globals =
        run("qpdf --show-object=" + std::to_string(gid) + " --filtered-stream-data " + g.path).out;
    // The stream has the segment's header and data next to each other and no file header, although
    // the source file stores them apart.
    EXPECT_EQ(globals, seg_header(0, 62, 0, comment().size()) + comment());
    const std::string page2 = raw_stream(g.path, objs[1]);
    // The segment keeps its number 4, but its page becomes 1 and the header shrinks from 14 to 11
    // bytes, with the 0x40 bit cleared.
    EXPECT_EQ(page2.substr(0, 11), seg_header(4, 48, 1, 19));
    EXPECT_EQ(jbig2dec_differs(globals, raw_stream(g.path, objs[0]), a, g.dir.path), 0);
    EXPECT_EQ(jbig2dec_differs(globals, page2, b, g.dir.path), 0);
    EXPECT_EQ(render_differs(g.path, 1, a.pbm, g.dir.path), 0);
    EXPECT_EQ(render_differs(g.path, 2, b.pbm, g.dir.path), 0);
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    /* one globals stream only */
    size_t n = 0;
    // Two hits are one reference from each image; that both name the same object was checked
    // above.
    for (size_t pos = 0; (pos = g.text.find("/JBIG2Globals", pos)) != std::string::npos; pos++)
        n++;
    EXPECT_EQ(n, 2u);
}

/* a page of unknown height takes it from its end-of-stripe segments */
TEST_F(JpxJbig2, HeightFromStripes)
{
    // The 0x8000 bit marks the page as striped and the low bits give a maximum stripe height of
    // 30. An end-of-stripe segment holds the row number of the stripe's last line, counted from 0:
    // the stripes end at rows 19 and 29, so the height is 29 + 1 = 30, not 29 and not the sum.
    const std::string f =
        sequential({{seg_header(0, 48, 1, 19), page_info(a.w, 0xFFFFFFFFul, 0x8000 | 30)},
                    {seg_header(1, 38, 1, region(a).size()), region(a)},
                    {seg_header(2, 50, 1, 4), be32(19)},
                    {seg_header(3, 50, 1, 4), be32(29)},
                    {seg_header(4, 49, 1, 0), ""}},
                   1);
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
    PDF_create_pvf(d.p, "/t/s.jb2", 0, f.data(), f.size(), "copy");
    int im = PDF_load_image(d.p, "jbig2", "/t/s.jb2", 0, "");
    ASSERT_GE(im, 0) << d.errors.last;
    EXPECT_EQ(PDF_info_image(d.p, im, "imageheight", ""), 30);
    PDF_delete_pvf(d.p, "/t/s.jb2", 0);
}

TEST_F(JpxJbig2, JbigTwoRefusals)
{
    const std::string two = two_pages();
    const std::string one = one_page(a);
    std::string one_counted = two;   /* holds page 2, says it holds 1 page */
    // Offset 9 is the page count, after the signature and the flag byte.
    one_counted.replace(9, 4, be32(1));
    std::string amendment = one;
    // Offset 8 is the flag byte; 0x05 keeps the sequential bit and adds bit 2.
    amendment[8] = 0x05;
    /* segment numbers 5, 5 */
    const std::string again = sequential({{seg_header(5, 48, 1, 19), page_info(a.w, a.h)},
                                          {seg_header(5, 49, 1, 0), ""}},
                                         1);
    const std::string unknown_type =
        sequential({{seg_header(0, 1, 1, 0), ""}}, 1);
    /* a long-form referred-to count of 2^28 in a small file */
    std::string huge_count = jbig2_head(true, 1) + be32(0) + std::string("\x26\xf0\0\0\0", 5);
    huge_count += std::string(40, '\0');
    const std::string unknown_length =
        sequential({{seg_header(0, 48, 1, 19), page_info(a.w, a.h)},
                    {seg_header(1, 38, 1, 0xFFFFFFFFul), region(a)}},
                   1);
    const std::string no_stripes =
        sequential({{seg_header(0, 48, 1, 19), page_info(a.w, 0xFFFFFFFFul, 0x8000 | 30)},
                    {seg_header(1, 49, 1, 0), ""}},
                   1);
    // opts goes to the image load and docopts to the start of the document. A page missing from
    // the file and a page that is present but above the stated count have different error numbers,
    // so the two cases must stay apart.
    const struct {
        const char *what;
        std::string bytes;
        const char *opts, *docopts;
        int err;
    } cases[] = {
        {"Amendment 2 flag", amendment, "", "", 2400},
        {"segment numbers not ascending", again, "", "", 2400},
        {"unknown segment type", unknown_type, "", "", 2400},
        {"referred-to count beyond the file", huge_count, "", "", 2400},
        {"data length beyond the file", unknown_length, "", "", 2400},
        {"unknown height without stripes", no_stripes, "", "", 2400},
        {"a page the file does not hold", two, "page 3", "", 2400},
        {"page beyond the page count", one_counted, "page 2", "", 2402},
        {"keyword and pages for copyglobals", one, "page 1 copyglobals {all 2}", "", 2449},
        {"PDF 1.3", one, "", "compatibility 1.3", 2442},
        {"not JBIG2", std::string(40, 'x'), "", "", 1054},
    };
    for (const auto &c : cases)
        EXPECT_EQ(load_error("jbig2", c.bytes, c.opts, c.docopts), c.err) << c.what;

    /* page 2 naming an image whose globals serve page 1 only */
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
    PDF_create_pvf(d.p, "/t/ab.jb2", 0, two.data(), two.size(), "copy");
    // Loaded without copyglobals, in contrast to PagesShareTheirGlobals. Both attempts below use
    // this handle and the return policy, so the first refusal does not end the test.
    int first = PDF_load_image(d.p, "jbig2", "/t/ab.jb2", 0, "");
    ASSERT_GE(first, 0) << d.errors.last;
    EXPECT_EQ(PDF_load_image(d.p, "jbig2", "/t/ab.jb2", 0,
                             ("errorpolicy return page 2 imagehandle " +
                              std::to_string(first)).c_str()),
              -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 2448) << PDF_get_errmsg(d.p);
    // Asking for all globals on the second load does not help: copyglobals together with
    // imagehandle is refused with an error number of its own.
    EXPECT_EQ(PDF_load_image(d.p, "jbig2", "/t/ab.jb2", 0,
                             ("errorpolicy return page 2 copyglobals all imagehandle " +
                              std::to_string(first)).c_str()),
              -1);
    EXPECT_EQ(PDF_get_errnum(d.p), 1450) << PDF_get_errmsg(d.p);
    PDF_delete_pvf(d.p, "/t/ab.jb2", 0);
}

}  // namespace
