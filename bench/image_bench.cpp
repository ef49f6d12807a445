/* Image benchmark: the same JPEG photos (passed through) and RGBA PNGs,
 * one image per page, embedded with Kestro, libharu and cairo's PDF
 * surface; prints the time and file size of each and Kestro's ratios.
 *
 *     image_bench [images per kind] [output directory] [libraries]
 *
 * The images are written first (not timed): JPEGs of 1024 x 768 at
 * quality 85, PNGs of 512 x 384 with an alpha gradient, each different.
 * libraries is a comma-separated subset of "kestro,libharu,cairo".
 */
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <hpdf.h>
#include <jpeglib.h>
#include <png.h>

#include "bench_util.h"
#include "kestro.h"

namespace {

const int PHOTO_W = 1024, PHOTO_H = 768;
const int ALPHA_W = 512, ALPHA_H = 384;

/* a smooth picture with some texture, different for every seed */
unsigned char sample(int x, int y, int c, unsigned seed)
{
    unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                 (seed * 83492791u) ^ (static_cast<unsigned>(c) * 2654435761u);
    h ^= h >> 13;
    const int base = (x * (c + 1) + y * (3 - c) + static_cast<int>(seed * 37)) & 255;
    return static_cast<unsigned char>((base * 7 + static_cast<int>(h & 31)) / 8);
}

bool write_jpeg(const std::string &path, unsigned seed)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = PHOTO_W;
    cinfo.image_height = PHOTO_H;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(PHOTO_W * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < PHOTO_W; x++)
            for (int c = 0; c < 3; c++)
                row[static_cast<size_t>(x * 3 + c)] = sample(x, y, c, seed);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

bool write_png(const std::string &path, unsigned seed)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, ALPHA_W, ALPHA_H, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(ALPHA_W * 4);
    for (int y = 0; y < ALPHA_H; y++) {
        for (int x = 0; x < ALPHA_W; x++) {
            for (int c = 0; c < 3; c++)
                row[static_cast<size_t>(x * 4 + c)] = sample(x, y, c, seed);
            row[static_cast<size_t>(x * 4 + 3)] = static_cast<unsigned char>(x * 255 / ALPHA_W);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

using bench::Result;
using bench::file_size;
using bench::timed;

std::string slurp(const std::string &path)
{
    std::string s;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

/* Each library places every JPEG, then every PNG, one per page, the page
 * the size of the image. */

bool run_kestro(const std::vector<std::string> &jpegs, const std::vector<std::string> &pngs,
                const std::string &out)
{
    PDF *p = PDF_new();
    if (p == nullptr)
        return false;
    bool ok = true;
    PDF_TRY(p) {
        PDF_begin_document(p, out.c_str(), 0, "errorpolicy=exception");
        for (const auto *list : {&jpegs, &pngs}) {
            /* JPEG data as it is, as the peers embed it */
            const char *opts = list == &jpegs ? "passthrough=true" : "";
            for (const std::string &f : *list) {
                const int im = PDF_load_image(p, "auto", f.c_str(), 0, opts);
                const double w = PDF_info_image(p, im, "imagewidth", "");
                const double h = PDF_info_image(p, im, "imageheight", "");
                PDF_begin_page_ext(p, w, h, "");
                PDF_fit_image(p, im, 0, 0, "");
                PDF_end_page_ext(p, "");
                PDF_close_image(p, im);
            }
        }
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        std::fprintf(stderr, "kestro: [%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p),
                     PDF_get_errmsg(p));
        ok = false;
    }
    PDF_delete(p);
    return ok;
}

jmp_buf hpdf_env;
void hpdf_error(HPDF_STATUS error, HPDF_STATUS detail, void *)
{
    std::fprintf(stderr, "libharu: error %04X detail %u\n", static_cast<unsigned>(error),
                 static_cast<unsigned>(detail));
    longjmp(hpdf_env, 1);
}

bool run_libharu(const std::vector<std::string> &jpegs, const std::vector<std::string> &pngs,
                 const std::string &out)
{
    HPDF_Doc doc = HPDF_New(hpdf_error, nullptr);
    if (doc == nullptr)
        return false;
    if (setjmp(hpdf_env)) {
        HPDF_Free(doc);
        return false;
    }
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    for (const auto *list : {&jpegs, &pngs}) {
        const bool jpeg = list == &jpegs;
        for (const std::string &f : *list) {
            HPDF_Image im = jpeg ? HPDF_LoadJpegImageFromFile(doc, f.c_str())
                                 : HPDF_LoadPngImageFromFile(doc, f.c_str());
            const HPDF_UINT w = HPDF_Image_GetWidth(im), h = HPDF_Image_GetHeight(im);
            HPDF_Page page = HPDF_AddPage(doc);
            HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(w));
            HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(h));
            HPDF_Page_DrawImage(page, im, 0, 0, static_cast<HPDF_REAL>(w),
                                static_cast<HPDF_REAL>(h));
        }
    }
    HPDF_SaveToFile(doc, out.c_str());
    HPDF_Free(doc);
    return true;
}

/* width and height from a JPEG's frame header */
bool jpeg_size(const std::string &data, int *w, int *h)
{
    size_t pos = 2;
    while (pos + 9 < data.size()) {
        if (static_cast<unsigned char>(data[pos]) != 0xFF)
            return false;
        const unsigned code = static_cast<unsigned char>(data[pos + 1]);
        const size_t len = static_cast<size_t>(static_cast<unsigned char>(data[pos + 2]) << 8 |
                                               static_cast<unsigned char>(data[pos + 3]));
        if (code >= 0xC0 && code <= 0xC2) {
            *h = static_cast<unsigned char>(data[pos + 5]) << 8 |
                 static_cast<unsigned char>(data[pos + 6]);
            *w = static_cast<unsigned char>(data[pos + 7]) << 8 |
                 static_cast<unsigned char>(data[pos + 8]);
            return true;
        }
        pos += 2 + len;
    }
    return false;
}

void free_string(void *s)
{
    delete static_cast<std::string *>(s);
}

/* cairo embeds JPEG data attached to a surface as it is; the surface
 * itself only has to have the image's size */
bool run_cairo(const std::vector<std::string> &jpegs, const std::vector<std::string> &pngs,
               const std::string &out)
{
    cairo_surface_t *pdf = cairo_pdf_surface_create(out.c_str(), 100, 100);
    cairo_t *cr = cairo_create(pdf);
    bool ok = true;
    for (const auto *list : {&jpegs, &pngs}) {
        const bool jpeg = list == &jpegs;
        for (const std::string &f : *list) {
            cairo_surface_t *img = nullptr;
            if (jpeg) {
                auto *data = new std::string(slurp(f));
                int w = 0, h = 0;
                if (!jpeg_size(*data, &w, &h)) {
                    delete data;
                    ok = false;
                    continue;
                }
                img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
                cairo_surface_set_mime_data(img, CAIRO_MIME_TYPE_JPEG,
                                            reinterpret_cast<const unsigned char *>(data->data()),
                                            data->size(), free_string, data);
            } else {
                img = cairo_image_surface_create_from_png(f.c_str());
            }
            const int w = cairo_image_surface_get_width(img);
            const int h = cairo_image_surface_get_height(img);
            cairo_pdf_surface_set_size(pdf, w, h);
            cairo_set_source_surface(cr, img, 0, 0);
            cairo_paint(cr);
            cairo_show_page(cr);
            cairo_surface_destroy(img);
        }
    }
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS)
        ok = false;
    cairo_surface_destroy(pdf);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string dir = argc > 2 ? argv[2] : ".";
    const std::string libs = argc > 3 ? argv[3] : "kestro,libharu,cairo";

    std::vector<std::string> jpegs, pngs;
    for (int i = 0; i < count; i++) {
        const std::string j = dir + "/photo" + std::to_string(i) + ".jpg";
        const std::string n = dir + "/alpha" + std::to_string(i) + ".png";
        if ((file_size(j) <= 0 && !write_jpeg(j, static_cast<unsigned>(i))) ||
            (file_size(n) <= 0 && !write_png(n, static_cast<unsigned>(i)))) {
            std::fprintf(stderr, "cannot write the images into %s\n", dir.c_str());
            return 2;
        }
        jpegs.push_back(j);
        pngs.push_back(n);
    }
    long long input = 0;
    for (const auto &f : jpegs)
        input += file_size(f);
    std::printf("%d JPEG (%lld bytes) and %d RGBA PNG images of %dx%d and %dx%d\n", count, input,
                count, PHOTO_W, PHOTO_H, ALPHA_W, ALPHA_H);

    struct Lib {
        const char *name;
        bool (*run)(const std::vector<std::string> &, const std::vector<std::string> &,
                    const std::string &);
    };
    const Lib all[] = {{"kestro", run_kestro}, {"libharu", run_libharu}, {"cairo", run_cairo}};
    const std::vector<std::string> none;
    /* one document of the JPEGs, one of the PNGs */
    std::vector<Result> results[2];
    bool failed = false;
    for (int kind = 0; kind < 2; kind++) {
        const char *kname = kind == 0 ? "jpeg" : "png";
        for (const Lib &l : all) {
            if (("," + libs + ",").find(std::string(",") + l.name + ",") == std::string::npos)
                continue;
            const std::string out = dir + "/" + kname + "-" + l.name + ".pdf";
            bool ok = false;
            const double t = timed([&] {
                ok = kind == 0 ? l.run(jpegs, none, out) : l.run(none, pngs, out);
            });
            results[kind].push_back({l.name, t, file_size(out), ok});
            failed = failed || !ok;
            std::printf("%-4s %-8s %8.3f s %12lld bytes%s\n", kname, l.name, t, file_size(out),
                        ok ? "" : "  FAILED");
        }
    }
    for (int kind = 0; kind < 2; kind++) {
        const std::vector<Result> &r = results[kind];
        if (r.empty() || std::strcmp(r[0].name, "kestro") != 0)
            continue;
        for (size_t i = 1; i < r.size(); i++)
            std::printf("%s kestro/%s: time %.2f, size %.3f\n", kind == 0 ? "jpeg" : "png",
                        r[i].name, r[0].seconds / r[i].seconds,
                        static_cast<double>(r[0].bytes) / static_cast<double>(r[i].bytes));
    }
    return failed ? 1 : 0;
}
