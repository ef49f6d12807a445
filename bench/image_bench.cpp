/* Image benchmark: the same JPEG photos (passed through), RGB and RGBA
 * PNGs and LZW TIFFs, one image per page, embedded with Kestro, libharu
 * and cairo's PDF surface (the TIFFs also by tiff2pdf -z); prints the time
 * and file size of each and Kestro's ratios.
 *
 *     image_bench [images per kind] [output directory] [libraries] [rounds] [kinds]
 *
 * The images are written first (not timed): JPEGs of 1024 x 768 at
 * quality 85, PNGs of 1000 x 800 (RGB, and RGBA with an alpha gradient)
 * and one LZW TIFF of 1000 x 800 RGB with a page per image, each image
 * different, and a tenth as many large RGB PNGs of 2400 x 1800 (more
 * than the writer compresses whole).  Third-party PNGs come from
 * image_input.sh: RGB renders of 1000 x 800 of the pages of the PDF
 * manuals installed ("pages") and the RGBA screenshots, plots and icons
 * installed ("shots").  libraries is a comma-separated subset of
 * "kestro,libharu,cairo,tiff2pdf", kinds of
 * "jpeg,png,rgba,tiff,large,pages,shots".
 * Every library runs once per round, the libraries in turn; the fastest
 * round of each is printed.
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
#include <tiffio.h>

#include "bench_util.h"
#include "kestro.h"

#ifndef IMAGE_BENCH_DIR
// The shell script image_input.sh is looked for in this directory. The macro has to be a string
// literal, because main joins it to the neighbouring literals at compile time.
#define IMAGE_BENCH_DIR "bench"
#endif

namespace {

const int PHOTO_W = 1024, PHOTO_H = 768;
// Shared by the small PNGs and the TIFF pages. As both are also seeded with the image number, page
// i of the TIFF holds the same pixels as rgb<i>.png, so the two kinds differ in container and
// compression but not in content.
const int IMAGE_W = 1000, IMAGE_H = 800;
const int LARGE_W = 2400, LARGE_H = 1800;   /* beyond the writer's whole-stream bound */

/* a smooth picture with some texture, different for every seed */
unsigned char sample(int x, int y, int c, unsigned seed)
{
    // Unsigned arithmetic, so that the products wrap instead of overflowing a signed int.
    unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                 (seed * 83492791u) ^ (static_cast<unsigned>(c) * 2654435761u);
    // Folds higher bits into the low five, the ones used as texture below.
    h ^= h >> 13;
    // Each channel has its own slope: red moves by 1 per column and 3 per row, blue by 3 and 1.
    // The mask makes the ramp start again at 256. With x = 10, y = 20, c = 0 and seed = 1 it is 10
    // + 60 + 37 = 107. Seeds 256 apart share the ramp and differ in the texture alone.
    const int base = (x * (c + 1) + y * (3 - c) + static_cast<int>(seed * 37)) & 255;
    // Seven parts ramp and up to 31 of hash noise, over 8: a base of 107 gives 749 to 780, hence
    // 93 to 97. The largest result is (1785 + 31) / 8 = 227, so the cast to a byte loses nothing.
    return static_cast<unsigned char>((base * 7 + static_cast<int>(h & 31)) / 8);
}

/* one row of an image: RGB, or RGBA with an alpha gradient */
void make_row(std::vector<unsigned char> &row, int w, int y, int channels, unsigned seed)
{
    // Callers pass the same vector for every row, so it is allocated once and keeps its size
    // afterwards.
    row.resize(static_cast<size_t>(w * channels));
    for (int x = 0; x < w; x++) {
        for (int c = 0; c < 3; c++)
            row[static_cast<size_t>(x * channels + c)] = sample(x, y, c, seed);
        // Alpha rises from left to right and stops short of opaque: with w = 1000, column 0 gets
        // 0, column 500 gets 127 and column 999 gets 254. Every row has the same gradient.
        if (channels == 4)
            row[static_cast<size_t>(x * 4 + 3)] = static_cast<unsigned char>(x * 255 / w);
    }
}

// Writes one RGB photo through libjpeg, a row at a time, so that no whole image is held in memory.
// The seed alone decides the content, which makes the file reproducible.
bool write_jpeg(const std::string &path, unsigned seed)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = PHOTO_W;
    cinfo.image_height = PHOTO_H;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also set a quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row;
    // jpeg_write_scanlines advances next_scanline itself. It serves both as the loop counter and
    // as the y of the row to make.
    while (cinfo.next_scanline < cinfo.image_height) {
        make_row(row, PHOTO_W, static_cast<int>(cinfo.next_scanline), 3, seed);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffered data may reach the disk as late as here, so a full disk can show up first in the
    // result of fclose.
    return std::fclose(f) == 0;
}

// Writes an 8-bit PNG, RGB for 3 channels and RGBA for 4. The default size is that of the small
// images; main passes the large one explicitly.
bool write_png(const std::string &path, int channels, unsigned seed, int w = IMAGE_W,
               int h = IMAGE_H)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here, so the write calls below have no result
    // to check. This branch releases the structures and the file and reports failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row;
    for (int y = 0; y < h; y++) {
        make_row(row, w, y, channels, seed);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

/* one LZW RGB page per image, in strips of libtiff's default size (some
 * 8 KB, as most writers make them) */
bool write_tiff(const std::string &path, int count)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return false;
    std::vector<unsigned char> row;
    bool ok = true;
    // Every page is a TIFF directory of its own. TIFFWriteDirectory closes the current one and
    // starts an empty one, which is why all tags are set again for each page.
    for (int i = 0; i < count && ok; i++) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, IMAGE_W);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, IMAGE_H);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // libtiff works the strip height out from the length of a row, so width, bits, samples and
        // planar layout have to be set before. A row takes 1000 * 3 = 3000 bytes, so two whole
        // rows fit into 8 KB.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, i, count);
        for (int y = 0; y < IMAGE_H && ok; y++) {
            make_row(row, IMAGE_W, y, 3, static_cast<unsigned>(i));
            // Rows go in from top to bottom, as LZW strips have to be written in sequence. The
            // first failure clears ok, which ends both loops, and the file is still closed below.
            ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

/* a page of the TIFF as RGBA pixels, top row first (libtiff's ABGR words) */
bool read_tiff_page(TIFF *t, int page, std::vector<uint32_t> &px, uint32_t *w, uint32_t *h)
{
    // libtiff counts directories from 0, so page is zero-based here, unlike the page option in
    // run_kestro.
    if (!TIFFSetDirectory(t, static_cast<tdir_t>(page)))
        return false;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, h);
    // The cast comes before the product, so that it is computed in size_t and not in 32 bits.
    px.resize(static_cast<size_t>(*w) * *h);
    // The orientation is asked for because libtiff's plain RGBA call puts the bottom row first.
    // The last 0 tells libtiff not to stop at the first read error.
    return TIFFReadRGBAImageOriented(t, *w, *h, px.data(), ORIENTATION_TOPLEFT, 0) == 1;
}

using bench::Result;
using bench::file_size;
using bench::timed;

// Reads a whole file into a string, which may hold zero bytes. A file that can't be opened gives
// an empty string, which jpeg_size then rejects as too short.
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

// The values index kind_names, jobs and results, so all of them have to keep this order. k_kinds
// is the number of kinds and stays last.
enum Kind { k_jpeg, k_png, k_rgba, k_tiff, k_large, k_pages, k_shots, k_kinds };
const char *const kind_names[] = {"jpeg", "png", "rgba", "tiff", "large", "pages", "shots"};

/* what one document embeds: image files, or the pages of one TIFF */
struct Job {
    Kind kind;
    std::vector<std::string> files;
    // Used for k_tiff, where files holds the single TIFF; for the other kinds it stays 0 and the
    // number of files counts.
    int pages = 0;
};

/* Each library places every image of the job, one per page, the page the
 * size of the image. */

bool run_kestro(const Job &job, const std::string &out)
{
    PDF *p = PDF_new();
    if (p == nullptr)
        return false;
    bool ok = true;
    PDF_TRY(p) {
        // Errors are asked for as exceptions, so the handles below are used without a check;
        // PDF_CATCH prints the error and makes the run count as failed.
        PDF_begin_document(p, out.c_str(), 0, "errorpolicy=exception");
        const int n = job.kind == k_tiff ? job.pages : static_cast<int>(job.files.size());
        for (int i = 0; i < n; i++) {
            int im;
            if (job.kind == k_tiff) {
                // The option counts pages from 1, the loop from 0: i = 0 asks for "page=1".
                const std::string opts = "page=" + std::to_string(i + 1);
                im = PDF_load_image(p, "tiff", job.files[0].c_str(), 0, opts.c_str());
            } else {
                /* JPEG data as it is, as the peers embed it */
                im = PDF_load_image(p, "auto", job.files[static_cast<size_t>(i)].c_str(), 0,
                                    job.kind == k_jpeg ? "passthrough=true" : "");
            }
            // The size is asked for before the page begins, since the page is created with it.
            const double w = PDF_info_image(p, im, "imagewidth", "");
            const double h = PDF_info_image(p, im, "imageheight", "");
            PDF_begin_page_ext(p, w, h, "");
            PDF_fit_image(p, im, 0, 0, "");
            PDF_end_page_ext(p, "");
            PDF_close_image(p, im);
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

// The way back from hpdf_error into run_libharu. It is global because the callback is given no
// other path to it, so two runs can't overlap.
jmp_buf hpdf_env;
// Called by libharu on an error. It prints the codes and jumps instead of returning, so the code
// that builds the document doesn't check each call.
void hpdf_error(HPDF_STATUS error, HPDF_STATUS detail, void *)
{
    std::fprintf(stderr, "libharu: error %04X detail %u\n", static_cast<unsigned>(error),
                 static_cast<unsigned>(detail));
    longjmp(hpdf_env, 1);
}

// Adds a page of one unit per pixel and fills it with the image, drawn from the lower left corner,
// which is the origin in PDF.
void hpdf_page(HPDF_Doc doc, HPDF_Image im)
{
    const HPDF_UINT w = HPDF_Image_GetWidth(im), h = HPDF_Image_GetHeight(im);
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(w));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(h));
    HPDF_Page_DrawImage(page, im, 0, 0, static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
}

/* libharu reads no TIFF: its pages are decoded with libtiff and given to
 * libharu as raw RGB samples */
bool run_libharu(const Job &job, const std::string &out)
{
    HPDF_Doc doc = HPDF_New(hpdf_error, nullptr);
    if (doc == nullptr)
        return false;
    TIFF *t = nullptr;
    if (setjmp(hpdf_env)) {
        HPDF_Free(doc);
        if (t != nullptr)
            TIFFClose(t);
        return false;
    }
    // Set before any image is loaded, as libharu chooses the compression of an image when it
    // creates it.
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    if (job.kind == k_tiff) {
        t = TIFFOpen(job.files[0].c_str(), "r");
        if (t == nullptr)
            return false;
        std::vector<uint32_t> px;
        std::vector<unsigned char> rgb;
        for (int i = 0; i < job.pages; i++) {
            uint32_t w = 0, h = 0;
            if (!read_tiff_page(t, i, px, &w, &h)) {
                TIFFClose(t);
                HPDF_Free(doc);
                return false;
            }
            // Three bytes per pixel, without the alpha that libtiff adds: pixel 2 goes to bytes 6,
            // 7 and 8.
            rgb.resize(px.size() * 3);
            for (size_t k = 0; k < px.size(); k++) {
                rgb[3 * k] = static_cast<unsigned char>(TIFFGetR(px[k]));
                rgb[3 * k + 1] = static_cast<unsigned char>(TIFFGetG(px[k]));
                rgb[3 * k + 2] = static_cast<unsigned char>(TIFFGetB(px[k]));
            }
            hpdf_page(doc, HPDF_LoadRawImageFromMem(doc, rgb.data(), w, h, HPDF_CS_DEVICE_RGB, 8));
        }
        TIFFClose(t);
        t = nullptr;
    } else {
        for (const std::string &f : job.files)
            hpdf_page(doc, job.kind == k_jpeg ? HPDF_LoadJpegImageFromFile(doc, f.c_str())
                                              : HPDF_LoadPngImageFromFile(doc, f.c_str()));
    }
    HPDF_SaveToFile(doc, out.c_str());
    HPDF_Free(doc);
    return true;
}

/* width and height from a JPEG's frame header */
bool jpeg_size(const std::string &data, int *w, int *h)
{
    // Skips the two bytes of the start-of-image marker, which has no length field.
    size_t pos = 2;
    // The furthest byte read is pos + 8, so this bound keeps all reads inside the data.
    while (pos + 9 < data.size()) {
        if (static_cast<unsigned char>(data[pos]) != 0xFF)
            return false;
        const unsigned code = static_cast<unsigned char>(data[pos + 1]);
        const size_t len = static_cast<size_t>(static_cast<unsigned char>(data[pos + 2]) << 8 |
                                               static_cast<unsigned char>(data[pos + 3]));
        // After marker and length comes one byte of precision, then height and width, high byte
        // first: 03 00 is 3 * 256 = 768 and 04 00 is 1024.
        if (code >= 0xC0 && code <= 0xC2) {
            *h = static_cast<unsigned char>(data[pos + 5]) << 8 |
                 static_cast<unsigned char>(data[pos + 6]);
            *w = static_cast<unsigned char>(data[pos + 7]) << 8 |
                 static_cast<unsigned char>(data[pos + 8]);
            return true;
        }
        // The length counts its own two bytes but not the marker's two. A segment at 2 with length
        // 16 is followed by one at 20.
        pos += 2 + len;
    }
    return false;
}

// The destroy callback for the JPEG data that run_cairo attaches to a surface; cairo calls it once
// the data is no longer needed.
void free_string(void *s)
{
    delete static_cast<std::string *>(s);
}

void cairo_page(cairo_surface_t *pdf, cairo_t *cr, cairo_surface_t *img)
{
    // The size has to be set before anything is drawn on the current page. cairo_show_page then
    // ends the page, and the next call sets the size of the following one.
    cairo_pdf_surface_set_size(pdf, cairo_image_surface_get_width(img),
                               cairo_image_surface_get_height(img));
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
}

/* cairo embeds JPEG data attached to a surface as it is (the surface only
 * has to have the image's size); TIFF pages are decoded with libtiff into
 * an RGB surface */
bool run_cairo(const Job &job, const std::string &out)
{
    // The size given here has no effect on the result, since cairo_page sets one before drawing
    // each page.
    cairo_surface_t *pdf = cairo_pdf_surface_create(out.c_str(), 100, 100);
    cairo_t *cr = cairo_create(pdf);
    bool ok = true;
    if (job.kind == k_tiff) {
        TIFF *t = TIFFOpen(job.files[0].c_str(), "r");
        ok = t != nullptr;
        std::vector<uint32_t> px;
        for (int i = 0; ok && i < job.pages; i++) {
            uint32_t w = 0, h = 0;
            if (!read_tiff_page(t, i, px, &w, &h)) {
                ok = false;
                break;
            }
            cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                              static_cast<int>(w),
                                                              static_cast<int>(h));
            // cairo wants a flush before its pixels are accessed directly and mark_dirty
            // afterwards, so that it doesn't work with stale contents.
            cairo_surface_flush(img);
            unsigned char *d = cairo_image_surface_get_data(img);
            const int stride = cairo_image_surface_get_stride(img);
            for (uint32_t y = 0; y < h; y++) {
                // The stride is in bytes and may exceed 4 * w, so each row's address is computed
                // from it and not from the width.
                uint32_t *r = reinterpret_cast<uint32_t *>(d + static_cast<size_t>(y) * stride);
                for (uint32_t x = 0; x < w; x++) {
                    const uint32_t v = px[static_cast<size_t>(y) * w + x];
                    // libtiff keeps red in the lowest byte, cairo's RGB24 keeps blue there. An
                    // opaque red pixel comes as 0xFF0000FF and is stored as 0x00FF0000; the top
                    // byte is unused.
                    r[x] = TIFFGetR(v) << 16 | TIFFGetG(v) << 8 | TIFFGetB(v);
                }
            }
            cairo_surface_mark_dirty(img);
            cairo_page(pdf, cr, img);
            cairo_surface_destroy(img);
        }
        if (t != nullptr)
            TIFFClose(t);
    }
    // The kind is tested in the condition because for k_tiff files holds the TIFF itself, which
    // the branch above has dealt with.
    for (size_t i = 0; job.kind != k_tiff && i < job.files.size(); i++) {
        const std::string &f = job.files[i];
        cairo_surface_t *img = nullptr;
        if (job.kind == k_jpeg) {
            // On the heap because cairo keeps the pointer beyond this iteration. Once attached,
            // the string belongs to the surface and goes through free_string; if the size can't be
            // read it is deleted here, and the remaining files are still embedded.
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
        cairo_page(pdf, cr, img);
        cairo_surface_destroy(img);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the document, so the status is read after it to include
    // errors of that last step. The surface must still exist then, hence the destroy at the end.
    cairo_surface_finish(pdf);
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS)
        ok = false;
    cairo_surface_destroy(pdf);
    return ok;
}

/* the TIFF converted by the tool, Flate-compressed at zlib's default level */
bool run_tiff2pdf(const Job &job, const std::string &out)
{
    if (job.kind != k_tiff)
        return false;
    const std::string cmd = "tiff2pdf -z -o '" + out + "' '" + job.files[0] + "'";
    return std::system(cmd.c_str()) == 0;
}

bool listed(const std::string &list, const char *name)
{
    // Commas around both the list and the name make whole entries match: "tiff" is not found in
    // "kestro,tiff2pdf", since ",tiff," doesn't occur in ",kestro,tiff2pdf,".
    return ("," + list + ",").find(std::string(",") + name + ",") != std::string::npos;
}

}  // namespace

// Prepares the inputs, times each library on each kind, then prints the ratios. The exit status is
// 2 when an input can't be made, 1 when a run failed and 0 otherwise.
int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string dir = argc > 2 ? argv[2] : ".";
    const std::string libs = argc > 3 ? argv[3] : "kestro,libharu,cairo,tiff2pdf";
    // At least one round, even for 0 or text that is no number, because the results are filled in
    // by the rounds.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const std::string kinds = argc > 5 ? argv[5] : "jpeg,png,rgba,tiff,large,pages,shots";

    // In the order of Kind, since the entries are reached below as jobs[k_...]. The TIFF's page
    // count is known already; the file names are added later.
    Job jobs[k_kinds] = {{k_jpeg, {}, 0},  {k_png, {}, 0},   {k_rgba, {}, 0}, {k_tiff, {}, count},
                         {k_large, {}, 0}, {k_pages, {}, 0}, {k_shots, {}, 0}};
    // The script is run only if one of its two kinds is wanted.
    if ((listed(kinds, "pages") || listed(kinds, "shots")) &&
        std::system(("'" IMAGE_BENCH_DIR "/image_input.sh' '" + dir + "' " + std::to_string(count))
                        .c_str()) != 0) {
        std::fprintf(stderr, "cannot make the third-party images in %s\n", dir.c_str());
        return 2;
    }
    for (int i = 0; i < count; i++) {
        const std::string n = std::to_string(i);
        const std::string j = dir + "/photo" + n + ".jpg";
        const std::string r = dir + "/rgb" + n + ".png";
        const std::string a = dir + "/rgba" + n + ".png";
        // Each test stops at the first part that settles it: a kind not asked for is not written,
        // and a file that is already there with some content is reused. After a change to sample
        // or make_row the directory has to be emptied, or the old images are measured.
        if ((listed(kinds, "jpeg") && file_size(j) <= 0 && !write_jpeg(j, static_cast<unsigned>(i))) ||
            (listed(kinds, "png") && file_size(r) <= 0 && !write_png(r, 3, static_cast<unsigned>(i))) ||
            (listed(kinds, "rgba") && file_size(a) <= 0 && !write_png(a, 4, static_cast<unsigned>(i)))) {
            std::fprintf(stderr, "cannot write the images into %s\n", dir.c_str());
            return 2;
        }
        /* a tenth as many large ones */
        const std::string l = dir + "/large" + n + ".png";
        // Takes images 0, 10, 20 and so on: 200 images give 20 large ones, and 15 give 2.
        if (i % 10 == 0) {
            if (listed(kinds, "large") && file_size(l) <= 0 &&
                !write_png(l, 3, static_cast<unsigned>(i), LARGE_W, LARGE_H)) {
                std::fprintf(stderr, "cannot write the images into %s\n", dir.c_str());
                return 2;
            }
            jobs[k_large].files.push_back(l);
        }
        // The names must agree with those image_input.sh writes. Paths are added for kinds not
        // asked for too; the measuring loop skips those jobs.
        jobs[k_pages].files.push_back(dir + "/page" + n + ".png");
        jobs[k_shots].files.push_back(dir + "/shot" + n + ".png");
        jobs[k_jpeg].files.push_back(j);
        jobs[k_png].files.push_back(r);
        jobs[k_rgba].files.push_back(a);
    }
    /* the TIFF is made anew when the count differs */
    const std::string tif = dir + "/lzw" + std::to_string(count) + ".tif";
    if (listed(kinds, "tiff") && file_size(tif) <= 0 && !write_tiff(tif, count)) {
        std::fprintf(stderr, "cannot write %s\n", tif.c_str());
        return 2;
    }
    jobs[k_tiff].files.push_back(tif);
    std::printf("%d images per kind: JPEG %dx%d, RGB and RGBA PNG %dx%d, LZW TIFF pages %dx%d; "
                "%zu large RGB PNGs %dx%d; third-party PNGs in %s; fastest of %d rounds\n",
                count, PHOTO_W, PHOTO_H, IMAGE_W, IMAGE_H, IMAGE_W, IMAGE_H,
                jobs[k_large].files.size(), LARGE_W, LARGE_H, dir.c_str(), rounds);

    struct Lib {
        const char *name;
        bool (*run)(const Job &, const std::string &);
    };
    // The order fixes both the order of the runs and the slots in results. Kestro has to stay
    // first, as the ratios at the end look for it in slot 0.
    const Lib all[] = {{"kestro", run_kestro},
                       {"libharu", run_libharu},
                       {"cairo", run_cairo},
                       {"tiff2pdf", run_tiff2pdf}};
    std::vector<Result> results[k_kinds];
    bool failed = false;
    for (const Job &job : jobs) {
        const char *kname = kind_names[job.kind];
        if (!listed(kinds, kname))
            continue;
        std::vector<Result> &best = results[job.kind];
        // Makes one slot per library that will run. The condition has to stay the opposite of the
        // one that skips libraries in the round loop, or slot would point at another library's
        // result.
        for (const Lib &l : all)
            if (listed(libs, l.name) && (job.kind == k_tiff || std::strcmp(l.name, "tiff2pdf") != 0))
                best.push_back({nullptr, 0, 0, true});
        for (int round = 0; round < rounds; round++) {
            size_t slot = 0;
            for (const Lib &l : all) {
                if (!listed(libs, l.name) ||
                    (job.kind != k_tiff && std::strcmp(l.name, "tiff2pdf") == 0))
                    continue;
                const std::string out = dir + "/" + kname + "-" + l.name + ".pdf";
                // Removes the output of an earlier round or run, so that its size can't be
                // reported for a run that wrote nothing.
                std::remove(out.c_str());
                bool ok = false;
                // timed returns the seconds, so the success of the run comes out through the
                // captured ok.
                const double t = timed([&] { ok = l.run(job, out); });
                best[slot] = bench::faster(best[slot], {l.name, t, file_size(out), ok});
                slot++;
            }
        }
        for (const Result &r : best) {
            failed = failed || !r.ok;
            std::printf("%-4s %-8s %8.3f s %12lld bytes%s\n", kname, r.name, r.seconds, r.bytes,
                        r.ok ? "" : "  FAILED");
        }
    }
    for (int kind = 0; kind < k_kinds; kind++) {
        const std::vector<Result> &r = results[kind];
        // Without Kestro in slot 0 there is nothing to compare; a kind that wasn't run has no
        // results at all.
        if (r.empty() || std::strcmp(r[0].name, "kestro") != 0)
            continue;
        // Kestro's figure is divided by the peer's, so below 1 means faster or smaller: 0.5 s
        // against 2.0 s prints 0.25. The sizes are cast because an integer division would drop the
        // fraction.
        for (size_t i = 1; i < r.size(); i++)
            std::printf("%s kestro/%s: time %.2f, size %.3f\n", kind_names[kind], r[i].name,
                        r[0].seconds / r[i].seconds,
                        static_cast<double>(r[0].bytes) / static_cast<double>(r[i].bytes));
    }
    return failed ? 1 : 0;
}
