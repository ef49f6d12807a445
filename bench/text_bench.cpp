/* Text benchmark: the same pages of lines of DejaVu Sans text written with
 * Kestro (Unicode font, kerning, embedded as a subset), cairo's PDF surface
 * (which subsets too) and libharu (which embeds the whole font); prints the
 * time and file size of each and Kestro's ratios against each peer.
 *
 *     text_bench [pages] [lines per page] [output directory] [libraries] [font file]
 *
 * libraries is a comma-separated subset of "kestro,libharu,cairo" (all by
 * default).  cairo's toy text interface and libharu place the glyphs with
 * their advance widths alone; Kestro asks for kerning, applied where the
 * font's pairs are read.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <hpdf.h>

#include "bench_util.h"
#include "kestro.h"

namespace {

// All three writers share these measures. Baselines start 50 below the top edge, at 792, so the
// default 50 lines end at 792 - 49 * 14 = 106; a 58th line would fall at -6, below the page.
const double PAGE_W = 595, PAGE_H = 842;
const double FONT_SIZE = 10, LEADING = 14;

/* The same pseudo-random words for every library: ASCII letters, so that
 * every writer can take them in its simplest encoding. */
std::vector<std::string> make_page(unsigned seed, int lines)
{
    // The modulus 20 used for picking a word must match the number of entries here.
    static const char *const words[] = {
        "Avenue", "To", "Wave", "LYNX", "yacht", "offer", "AVATAR", "Type", "Vow", "jolly",
        "quartz", "fjord", "Pixel", "Kerning", "WAVY", "tray", "Yonder", "vowel", "Ahoy", "Tea"};
    std::vector<std::string> v;
    // Unsigned arithmetic wraps, so a seed yields the same page on every run and platform with
    // 32-bit unsigned. Seed 0 starts at s = 7.
    unsigned s = seed * 2654435761u + 7;
    for (int l = 0; l < lines; l++) {
        std::string line;
        // The length is tested before a word is added, so lines end up with 80 to 87 characters:
        // at most 79, a space and the seven letters of "Kerning".
        while (line.size() < 80) {
            s = s * 1664525u + 1013904223u;
            if (!line.empty())
                line += ' ';
            // The low bits of such a generator repeat quickly (the lowest merely alternates), so
            // they are shifted out. For seed 0 the first s is 1025555898; shifted it is 4006077,
            // and modulo 20 that gives 17, "vowel".
            line += words[(s >> 8) % 20];
        }
        v.push_back(line);
    }
    return v;
}

using bench::Result;
using bench::file_size;
using bench::timed;

using Pages = std::vector<std::vector<std::string>>;

// The timed span runs from PDF_new to PDF_delete, including font loading and writing the file. The
// lambda reports failure through ok, and the file size is read only after the span has ended.
Result run_kestro(const Pages &pages, const std::string &font, const std::string &path)
{
    bool ok = true;
    double t = timed([&] {
        PDF *p = PDF_new();
        if (p == nullptr) {
            ok = false;
            return;
        }
        PDF_TRY(p) {
            if (PDF_begin_document(p, path.c_str(), 0, "") != 1) {
                ok = false;
            } else {
                // Ties the name BenchSans to the font file, so it has to precede the PDF_load_font
                // call that uses that name.
                PDF_set_parameter(p, "FontOutline", ("BenchSans=" + font).c_str());
                PDF_set_parameter(p, "textformat", "utf8");
                int f = PDF_load_font(p, "BenchSans", 0, "unicode",
                                      "embedding subsetting kerning");
                for (const auto &page : pages) {
                    PDF_begin_page_ext(p, PAGE_W, PAGE_H, "");
                    PDF_set_parameter(p, "kerning", "true");
                    // Font and size are set anew on each page, as PDF text state does not carry
                    // over from one page to the next.
                    PDF_setfont(p, f, FONT_SIZE);
                    double y = PAGE_H - 50;
                    for (const std::string &line : page) {
                        PDF_show_xy(p, line.c_str(), 40, y);
                        y -= LEADING;
                    }
                    PDF_end_page_ext(p, "");
                }
                PDF_end_document(p, "");
            }
        }
        PDF_CATCH(p) {
            std::fprintf(stderr, "Kestro: [%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p),
                         PDF_get_errmsg(p));
            ok = false;
        }
        PDF_delete(p);
    });
    return {"Kestro", t, file_size(path), ok};
}

// The user_data pointer is the ok flag that run_haru gave to HPDF_New, so errors in calls whose
// results are not checked still mark the run as failed. The handler returns normally, so the
// caller carries on after an error and needs its own null checks.
void hpdf_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void *user_data)
{
    std::fprintf(stderr, "libharu: error %04X, detail %u\n", static_cast<unsigned>(error_no),
                 static_cast<unsigned>(detail_no));
    *static_cast<bool *>(user_data) = false;
}

Result run_haru(const Pages &pages, const std::string &font, const std::string &path)
{
    bool ok = true;
    double t = timed([&] {
        HPDF_Doc pdf = HPDF_New(hpdf_error, &ok);
        if (pdf == nullptr) {
            ok = false;
            return;
        }
        // Set before any page is added, because libharu chooses a page's stream filter when it
        // creates the page.
        HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
        const char *name = HPDF_LoadTTFontFromFile(pdf, font.c_str(), HPDF_TRUE);
        // A font that failed to load has a null name and ends in the same null check as a failed
        // HPDF_GetFont. The words are ASCII, so their bytes mean the same in WinAnsiEncoding as in
        // the UTF-8 given to Kestro.
        HPDF_Font f = name != nullptr ? HPDF_GetFont(pdf, name, "WinAnsiEncoding") : nullptr;
        if (f == nullptr) {
            ok = false;
            HPDF_Free(pdf);
            return;
        }
        for (const auto &page : pages) {
            HPDF_Page pg = HPDF_AddPage(pdf);
            HPDF_Page_SetWidth(pg, static_cast<HPDF_REAL>(PAGE_W));
            HPDF_Page_SetHeight(pg, static_cast<HPDF_REAL>(PAGE_H));
            HPDF_Page_BeginText(pg);
            HPDF_Page_SetFontAndSize(pg, f, static_cast<HPDF_REAL>(FONT_SIZE));
            double y = PAGE_H - 50;
            for (const std::string &line : page) {
                HPDF_Page_TextOut(pg, 40, static_cast<HPDF_REAL>(y), line.c_str());
                y -= LEADING;
            }
            HPDF_Page_EndText(pg);
        }
        if (HPDF_SaveToFile(pdf, path.c_str()) != HPDF_OK)
            ok = false;
        HPDF_Free(pdf);
    });
    return {"libharu", t, file_size(path), ok};
}

Result run_cairo(const Pages &pages, const std::string &font, const std::string &path)
{
    bool ok = true;
    double t = timed([&] {
        FT_Library ftlib = nullptr;
        FT_Face face = nullptr;
        if (FT_Init_FreeType(&ftlib) != 0 || FT_New_Face(ftlib, font.c_str(), 0, &face) != 0) {
            ok = false;
            return;
        }
        // The cairo font face uses the FreeType face without owning it, hence the order at the
        // end: cairo's objects are released first, then the face, then the library.
        cairo_font_face_t *cface = cairo_ft_font_face_create_for_ft_face(face, 0);
        cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), PAGE_W, PAGE_H);
        cairo_t *cr = cairo_create(surface);
        cairo_set_font_face(cr, cface);
        cairo_set_font_size(cr, FONT_SIZE);
        for (const auto &page : pages) {
            // Cairo's y axis runs down from the top edge, so starting at 50 and adding the leading
            // puts lines where the other writers have them with 842 - 50 and subtraction.
            double y = 50;
            for (const std::string &line : page) {
                cairo_move_to(cr, 40, y);
                cairo_show_text(cr, line.c_str());
                y += LEADING;
            }
            cairo_show_page(cr);
        }
        // Errors stick to a cairo context and turn later calls into no-ops, so one check after the
        // loop covers all the drawing.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            ok = false;
        cairo_destroy(cr);
        // Finishing writes out the rest of the PDF, so write errors may appear only now; the
        // status must be read after this and before the surface is destroyed.
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            ok = false;
        cairo_surface_destroy(surface);
        cairo_font_face_destroy(cface);
        FT_Done_Face(face);
        FT_Done_FreeType(ftlib);
    });
    return {"cairo", t, file_size(path), ok};
}

}  // namespace

int main(int argc, char **argv)
{
    const int n_pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int n_lines = argc > 2 ? std::atoi(argv[2]) : 50;
    const std::string dir = argc > 3 ? argv[3] : "/tmp";
    // The commas added at both ends let wanted() match whole names only: ",kestro,cairo," contains
    // ",cairo," but not ",cair,".
    const std::string only = "," + std::string(argc > 4 ? argv[4] : "kestro,libharu,cairo") + ",";
    const std::string font =
        argc > 5 ? argv[5] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    auto wanted = [&only](const char *name) {
        return only.find("," + std::string(name) + ",") != std::string::npos;
    };
    if (n_pages < 1 || n_lines < 1) {
        std::fprintf(stderr, "usage: text_bench [pages] [lines per page] [output-dir] "
                             "[kestro,libharu,cairo] [font file]\n");
        return 2;
    }

    // The text is generated once, outside the timed runs, and handed to each writer by reference,
    // so all of them set identical lines.
    Pages pages;
    pages.reserve(static_cast<size_t>(n_pages));
    for (int i = 0; i < n_pages; i++)
        pages.push_back(make_page(static_cast<unsigned>(i), n_lines));

    std::printf("%d pages x %d lines of text, %s, compressed\n", n_pages, n_lines, font.c_str());
    // Stands for a library that was not asked for: the null name keeps it out of both tables, and
    // ok = true keeps it from failing the exit status.
    const Result none{nullptr, 0, 0, true};
    Result k = wanted("kestro") ? run_kestro(pages, font, dir + "/text_bench_kestro.pdf") : none;
    Result h = wanted("libharu") ? run_haru(pages, font, dir + "/text_bench_libharu.pdf") : none;
    Result c = wanted("cairo") ? run_cairo(pages, font, dir + "/text_bench_cairo.pdf") : none;

    std::printf("%-8s %10s %14s\n", "library", "seconds", "bytes");
    for (const Result &r : {k, h, c})
        if (r.name != nullptr)
            std::printf("%-8s %10.3f %14lld%s\n", r.name, r.seconds, r.bytes,
                        r.ok ? "" : "  (failed)");
    for (const Result &peer : {h, c}) {
        // Ratios need two requested, successful runs, and a peer time and size above zero because
        // both are divisors.
        if (k.name == nullptr || peer.name == nullptr || !k.ok || !peer.ok || peer.seconds <= 0 ||
            peer.bytes <= 0)
            continue;
        std::printf("Kestro / %-8s time %.2f, size %.2f\n", peer.name, k.seconds / peer.seconds,
                    static_cast<double>(k.bytes) / static_cast<double>(peer.bytes));
    }
    return k.ok && h.ok && c.ok ? 0 : 1;
}
