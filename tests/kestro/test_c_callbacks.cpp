/* Errors met inside the callbacks that the C libraries call (libjpeg's
 * source, destination and error managers, libpng's allocator and reader,
 * libtiff's reader, zlib's allocator, expat's handlers, HarfBuzz's font
 * functions): none crosses the library or leaves a destructor, each
 * becomes the numbered error of the call that ran the library. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <zlib.h>

#include "image_testkit.h"
#include "ft_truetype.h"
#include "p_font.h"
#include "p_layout.h"

namespace {

/* ---- a client allocator that refuses the requests of one caller ---- */

struct Refusal {
    const char *caller = nullptr;
    int skip = 0;                 /* requests granted before the refusals */
};
Refusal g_refusal;

bool refused(const char *caller)
{
    if (g_refusal.caller == nullptr || caller == nullptr ||
        std::strcmp(caller, g_refusal.caller) != 0)
        return false;
    return g_refusal.skip-- <= 0;
}

void *refusing_alloc(PDF *, size_t size, const char *caller)
{
    return refused(caller) ? nullptr : std::malloc(size);
}
void *refusing_realloc(PDF *, void *mem, size_t size, const char *caller)
{
    return refused(caller) ? nullptr : std::realloc(mem, size);
}
void refusing_free(PDF *, void *mem) { std::free(mem); }

/* the error of a call: raised into the try level, or returned as -1 */
int error_of(PDF *p, const std::function<int(PDF *)> &call)
{
    volatile int result = 0;
    volatile int raised = 0;
    PDF_TRY(p) {
        result = call(p);
    }
    PDF_CATCH(p) {
        raised = PDF_get_errnum(p);
    }
    if (raised != 0)
        return raised;
    return result == -1 ? PDF_get_errnum(p) : 0;
}

/* ---- a PDF whose one page shows an image stream ---- */

std::string build_pdf(const std::string &imagedict, const std::string &data)
{
    const std::string objs[] = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 8 8]/Resources<</XObject<</Im0 5 0 R>>>>"
        "/Contents 4 0 R>>",
        "<</Length 26>>\nstream\nq 8 0 0 8 0 0 cm /Im0 Do Q\nendstream",
        "<<" + imagedict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
            "\nendstream",
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offs;
    for (size_t i = 0; i < 5; i++) {
        offs.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    char line[32];
    for (size_t o : offs) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    return pdf + "trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
}

/* Deflate data of `data` in blocks that are not the last, then `tail`
 * (for a damaged block: 0x07, a last block of the reserved type). */
std::string deflated(const std::string &data, const std::string &tail)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::string out(data.size() + 256, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, tail.empty() ? Z_FINISH : Z_SYNC_FLUSH), tail.empty() ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out + tail;
}

const char *const kImage = "/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                           "/BitsPerComponent 8/Filter[/FlateDecode/DCTDecode]";
const char *const kImagePath = "/Root/Pages/Kids[0]/Resources/XObject/Im0";

class CCallbacks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        std::string pgm = "P5\n8 8\n255\n";
        for (int i = 0; i < 64; i++)
            pgm += static_cast<char>(i * 4);
        write_file(file("g.pgm"), pgm);
        ok = make_image("cjpeg -grayscale -outfile " + file("g.jpg") + " " + file("g.pgm")) &&
             make_image("djpeg -pnm -outfile " + file("g_out.pgm") + " " + file("g.jpg")) &&
             make_image("convert -size 40x40 xc:cyan xc:magenta +append -colorspace CMYK " +
                        file("cmyk.jpg")) &&
             make_image("convert -size 60x40 gradient:red-blue " + file("rgb.png")) &&
             make_image("convert -size 60x40 gradient:red-blue -compress lzw " +
                        file("rgb.tif"));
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
        g_refusal = Refusal{};
    }
    void TearDown() override { g_refusal = Refusal{}; }

    static std::string file(const std::string &name) { return dir->file(name); }
    /* a JPEG file whose first Huffman table claims more codes than there
     * can be: libjpeg's error manager is called (error_exit) */
    static std::string bogus_huffman(const std::string &jpeg)
    {
        std::string j = jpeg;
        const size_t dht = j.find("\xFF\xC4");
        EXPECT_NE(dht, std::string::npos);
        if (dht != std::string::npos)
            j.replace(dht + 5, 16, 16, '\xFF');
        return j;
    }
    /* the JPEG file without its end marker */
    static std::string jpeg_body()
    {
        std::string j = slurp(file("g.jpg"));
        EXPECT_EQ(j.substr(j.size() - 2), "\xFF\xD9");
        return j.substr(0, j.size() - 2);
    }
    /* a document with the image stream; its file name */
    static std::string document(const std::string &name, const std::string &data)
    {
        write_file(file(name), build_pdf(kImage, data));
        return file(name);
    }
    /* the decoded image through the object query, or the error number */
    static int query_image(PDF *p, const std::string &path, std::string *decoded)
    {
        return error_of(p, [&](PDF *q) {
            const int doc = PDF_open_jov_document(q, path.c_str(), 0, "");
            if (doc < 0)
                return -1;
            int len = 0;
            const unsigned char *b = PDF_qorm_get_stream(q, doc, &len, "", kImagePath);
            decoded->assign(reinterpret_cast<const char *>(b), static_cast<size_t>(len));
            PDF_close_jov_document(q, doc);
            return 0;
        });
    }

    static TempDir *dir;
    static bool ok;
};

TempDir *CCallbacks::dir = nullptr;
bool CCallbacks::ok = false;

/* One error per kind of callback, met where a real input gets it, or
 * where none can (out of memory) by the client's allocator. */
TEST_F(CCallbacks, ErrorInsideTheCallbackIsTheCallsError)
{
    const std::string png = slurp(file("rgb.png"));
    const std::string tif = slurp(file("rgb.tif"));
    write_file(file("trunc.png"), png.substr(0, png.size() / 2));
    write_file(file("trunc.tif"), tif.substr(0, tif.size() / 2));
    write_file(file("doctype.xmp"), "<!DOCTYPE x [<!ENTITY a \"b\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    /* a whole JPEG whose Flate data break after it, while libjpeg skips
     * a segment that follows the image (the decoder's end) */
    const std::string broken =
        document("trailer.pdf", deflated(jpeg_body() + "\xFF\xFE\x00\x40trailing", "\x07"));
    write_file(file("huffman.jpg"), bogus_huffman(slurp(file("cmyk.jpg"))));
    const std::string huffman = file("huffman.pdf");
    write_file(huffman, build_pdf("/Type/XObject/Subtype/Image/Width 8/Height 8"
                                  "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/DCTDecode",
                                  bogus_huffman(slurp(file("g.jpg")))));

    const struct {
        const char *callback;
        Refusal refusal;
        std::function<int(PDF *)> call;
        int errnum;
        bool in_document = true;   /* the call runs inside a document */
    } cases[] = {
        {"libjpeg source: the filter below raises", {},
         [&](PDF *p) {
             std::string data;
             return query_image(p, broken, &data) != 0 ? -1 : 0;
         },
         4204},
        {"libjpeg error manager: a damaged table in the imported image", {},
         [&](PDF *p) {
             std::string data;
             return query_image(p, huffman, &data) != 0 ? -1 : 0;
         },
         4392},
        {"libjpeg error manager: a damaged table in the transcoded image", {},
         [&](PDF *p) {
             return PDF_load_image(p, "jpeg", file("huffman.jpg").c_str(), 0,
                                   "errorpolicy=return");
         },
         2454},
        {"libjpeg destination: memory of the transcoded image", {"pdf_empty_JPEG_output_buffer"},
         [&](PDF *p) {
             return PDF_load_image(p, "jpeg", file("cmyk.jpg").c_str(), 0, "errorpolicy=return");
         },
         1000},
        {"libpng allocator", {"libpng", 2},
         [&](PDF *p) {
             return PDF_load_image(p, "png", file("rgb.png").c_str(), 0, "errorpolicy=return");
         },
         1000},
        {"libpng reader: the file ends", {},
         [&](PDF *p) {
             return PDF_load_image(p, "png", file("trunc.png").c_str(), 0, "errorpolicy=return");
         },
         2400},
        {"libtiff reader: the file ends", {},
         [&](PDF *p) {
             return PDF_load_image(p, "tiff", file("trunc.tif").c_str(), 0, "errorpolicy=return");
         },
         2400},
        {"zlib allocator", {"pdc_zlib_alloc"},
         [&](PDF *p) { return PDF_begin_document(p, file("z.pdf").c_str(), 0, "") == 1 ? 0 : -1; },
         1000, false},
        {"expat handler: a document type in a packet", {},
         [&](PDF *p) {
             const std::string opts =
                 "metadata={filename={" + file("doctype.xmp") + "}} errorpolicy=return";
             return PDF_begin_template_ext(p, 20, 20, opts.c_str());
         },
         1700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.callback);
        PDF *p = PDF_new2(nullptr, refusing_alloc, refusing_realloc, refusing_free, nullptr);
        ASSERT_NE(p, nullptr);
        if (c.in_document) {
            ASSERT_EQ(PDF_begin_document(p, "", 0, ""), 1);
        }
        g_refusal = c.refusal;
        EXPECT_EQ(error_of(p, c.call), c.errnum) << PDF_get_errmsg(p);
        g_refusal = Refusal{};
        PDF_delete(p);
    }
}

/* The decoder's end is read when the rows have been read, where the errors
 * of the filters below are raised; libjpeg's own complaint about what
 * follows the image ends the data; intact and cut data as before. */
TEST_F(CCallbacks, DctOverFlateReadsItsEndBeforeItCloses)
{
    const std::string rows = slurp(file("g_out.pgm")).substr(std::strlen("P5\n8 8\n255\n"));
    ASSERT_EQ(rows.size(), 64u);
    const std::string body = jpeg_body();
    const struct {
        const char *name;
        std::string data;
        int errnum;
    } cases[] = {
        {"intact", deflated(body + "\xFF\xD9", ""), 0},
        {"a comment after the image, then damage",
         deflated(body + "\xFF\xFE\x00\x40trailing", "\x07"), 4204},
        {"damage within the scan", deflated(body.substr(0, body.size() - 20), "\x07"), 4204},
        {"damage within the header", deflated(body.substr(0, 30), "\x07"), 4204},
        {"a second start of image after the image",
         deflated(body + "\xFF\xD8\xFF\xD9", ""), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PDF *p = PDF_new();
        std::string decoded;
        EXPECT_EQ(query_image(p, document("case.pdf", c.data), &decoded), c.errnum)
            << PDF_get_errmsg(p);
        if (c.errnum == 0) {
            EXPECT_EQ(decoded, rows);
        }
        PDF_delete(p);
    }
}

/* HarfBuzz's font functions over a font instance whose mapping raises: the
 * layout call raises that error once HarfBuzz has returned.  (No real font
 * makes the mapping raise.) */
TEST_F(CCallbacks, ShapingRaisesWhatTheFontInstanceRaised)
{
    struct RaisingFont : pdf_le_font {
        RaisingFont(PDF *p, int slot, tt_file_s *ttf) : pdf_le_font(p, slot, ttf, nullptr, 0), pdf(p) {}
        uint32_t mapCharToGlyph(uint32_t) const override
        {
            pdc_error<PDC_E_ILLEGAL_ARRAY_INDEX>(pdf->core, "7", "mapCharToGlyph");
            return 0;
        }
        PDF *pdf;
    };
    PDF *p = PDF_new();
    ASSERT_EQ(PDF_begin_document(p, "", 0, ""), 1);
    PDF_set_parameter(p, "FontOutline", "S=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const int font = PDF_load_font(p, "S", 0, "unicode", "");
    ASSERT_GE(font, 0) << PDF_get_errmsg(p);
    tt_file_s ttf{};
    RaisingFont instance(p, font, &ttf);
    int status = 0;
    pdf_le_engine *e = pdf_le_create(&instance, 0, 0, 0, &status);
    ASSERT_NE(e, nullptr);
    const pdc_ushort text[] = {'a', 'b', 'c'};
    int raised = 0;
    {
        pdc_try_frame frame(p->core);
        try {
            pdf_le_layoutChars(e, text, 0, 3, 3, false, 0, 0, &status);
        } catch (const pdc_exception &x) {
            frame.catch_intern();
            raised = x.errnum;
        }
    }
    EXPECT_EQ(raised, pdc_get_errnum(p->core));
    EXPECT_EQ(raised, 1922) << pdc_get_errmsg(p->core);
    pdf_le_close(e);
    PDF_delete(p);
}

}  // namespace
