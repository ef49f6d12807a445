/* Drawing benchmark: the same pages of stroked lines and curves written
 * with Kestro, libharu and cairo's PDF surface, each compressed; prints the
 * time and file size of each and Kestro's ratios against each peer.
 *
 *     draw_bench [pages] [segments per page] [output directory] [libraries]
 *
 * libraries is a comma-separated subset of "kestro,libharu,cairo" (all by
 * default), e.g. to profile one writer alone.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <hpdf.h>

#include "kestro.h"

namespace {

const double PAGE_W = 595, PAGE_H = 842;
const int SUBPATH = 10;            /* segments per subpath */

/* One segment: a line to (x, y) or a curve through two control points. */
struct Segment {
    bool move;                     /* starts a subpath: moveto (x, y) first */
    bool curve;
    double x1, y1, x2, y2, x, y;
};

/* The same pseudo-random drawing for every library. */
std::vector<Segment> make_page(unsigned seed, int segments)
{
    std::vector<Segment> v;
    v.reserve(static_cast<size_t>(segments));
    unsigned s = seed * 2654435761u + 1;
    auto rnd = [&s](double max) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) * (max / 16777216.0);
    };
    for (int i = 0; i < segments; i++) {
        Segment g{};
        g.move = i % SUBPATH == 0;
        g.curve = i % 3 == 1;
        g.x1 = rnd(PAGE_W);
        g.y1 = rnd(PAGE_H);
        g.x2 = rnd(PAGE_W);
        g.y2 = rnd(PAGE_H);
        g.x = rnd(PAGE_W);
        g.y = rnd(PAGE_H);
        v.push_back(g);
    }
    return v;
}

struct Result {
    const char *name;
    double seconds;
    long long bytes;
    bool ok;
};

long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

template <typename F>
double timed(F &&f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* ---- the three writers ---- */

Result run_kestro(const std::vector<std::vector<Segment>> &pages, const std::string &path)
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
                for (const auto &page : pages) {
                    PDF_begin_page_ext(p, PAGE_W, PAGE_H, "");
                    PDF_setlinewidth(p, 0.5);
                    bool open = false;
                    for (const Segment &g : page) {
                        if (g.move) {
                            if (open)
                                PDF_stroke(p);
                            PDF_moveto(p, g.x1, g.y1);
                            open = true;
                        }
                        if (g.curve)
                            PDF_curveto(p, g.x1, g.y1, g.x2, g.y2, g.x, g.y);
                        else
                            PDF_lineto(p, g.x, g.y);
                    }
                    if (open)
                        PDF_stroke(p);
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

void hpdf_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void *user_data)
{
    std::fprintf(stderr, "libharu: error %04X, detail %u\n", static_cast<unsigned>(error_no),
                 static_cast<unsigned>(detail_no));
    *static_cast<bool *>(user_data) = false;
}

Result run_haru(const std::vector<std::vector<Segment>> &pages, const std::string &path)
{
    bool ok = true;
    double t = timed([&] {
        HPDF_Doc pdf = HPDF_New(hpdf_error, &ok);
        if (pdf == nullptr) {
            ok = false;
            return;
        }
        HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
        for (const auto &page : pages) {
            HPDF_Page pg = HPDF_AddPage(pdf);
            HPDF_Page_SetWidth(pg, static_cast<HPDF_REAL>(PAGE_W));
            HPDF_Page_SetHeight(pg, static_cast<HPDF_REAL>(PAGE_H));
            HPDF_Page_SetLineWidth(pg, 0.5f);
            bool open = false;
            for (const Segment &g : page) {
                if (g.move) {
                    if (open)
                        HPDF_Page_Stroke(pg);
                    HPDF_Page_MoveTo(pg, static_cast<HPDF_REAL>(g.x1),
                                     static_cast<HPDF_REAL>(g.y1));
                    open = true;
                }
                if (g.curve)
                    HPDF_Page_CurveTo(pg, static_cast<HPDF_REAL>(g.x1),
                                      static_cast<HPDF_REAL>(g.y1),
                                      static_cast<HPDF_REAL>(g.x2),
                                      static_cast<HPDF_REAL>(g.y2),
                                      static_cast<HPDF_REAL>(g.x), static_cast<HPDF_REAL>(g.y));
                else
                    HPDF_Page_LineTo(pg, static_cast<HPDF_REAL>(g.x),
                                     static_cast<HPDF_REAL>(g.y));
            }
            if (open)
                HPDF_Page_Stroke(pg);
        }
        if (HPDF_SaveToFile(pdf, path.c_str()) != HPDF_OK)
            ok = false;
        HPDF_Free(pdf);
    });
    return {"libharu", t, file_size(path), ok};
}

Result run_cairo(const std::vector<std::vector<Segment>> &pages, const std::string &path)
{
    bool ok = true;
    double t = timed([&] {
        cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), PAGE_W, PAGE_H);
        cairo_t *cr = cairo_create(surface);
        cairo_set_line_width(cr, 0.5);
        for (const auto &page : pages) {
            bool open = false;
            for (const Segment &g : page) {
                if (g.move) {
                    if (open)
                        cairo_stroke(cr);
                    cairo_move_to(cr, g.x1, g.y1);
                    open = true;
                }
                if (g.curve)
                    cairo_curve_to(cr, g.x1, g.y1, g.x2, g.y2, g.x, g.y);
                else
                    cairo_line_to(cr, g.x, g.y);
            }
            if (open)
                cairo_stroke(cr);
            cairo_show_page(cr);
        }
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            ok = false;
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            ok = false;
        cairo_surface_destroy(surface);
    });
    return {"cairo", t, file_size(path), ok};
}

}  // namespace

int main(int argc, char **argv)
{
    const int n_pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int n_segments = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string dir = argc > 3 ? argv[3] : "/tmp";
    const std::string only = "," + std::string(argc > 4 ? argv[4] : "kestro,libharu,cairo") + ",";
    auto wanted = [&only](const char *name) {
        return only.find("," + std::string(name) + ",") != std::string::npos;
    };
    if (n_pages < 1 || n_segments < 1) {
        std::fprintf(stderr, "usage: draw_bench [pages] [segments per page] [output-dir] "
                             "[kestro,libharu,cairo]\n");
        return 2;
    }

    std::vector<std::vector<Segment>> pages;
    pages.reserve(static_cast<size_t>(n_pages));
    for (int i = 0; i < n_pages; i++)
        pages.push_back(make_page(static_cast<unsigned>(i), n_segments));

    std::printf("%d pages x %d path segments, compressed\n", n_pages, n_segments);
    const Result none{nullptr, 0, 0, true};
    Result k = wanted("kestro") ? run_kestro(pages, dir + "/draw_bench_kestro.pdf") : none;
    Result h = wanted("libharu") ? run_haru(pages, dir + "/draw_bench_libharu.pdf") : none;
    Result c = wanted("cairo") ? run_cairo(pages, dir + "/draw_bench_cairo.pdf") : none;

    std::printf("%-8s %10s %14s\n", "library", "seconds", "bytes");
    for (const Result &r : {k, h, c})
        if (r.name != nullptr)
            std::printf("%-8s %10.3f %14lld%s\n", r.name, r.seconds, r.bytes,
                        r.ok ? "" : "  (failed)");
    for (const Result &peer : {h, c}) {
        if (k.name == nullptr || peer.name == nullptr || !k.ok || !peer.ok || peer.seconds <= 0 ||
            peer.bytes <= 0)
            continue;
        std::printf("Kestro / %-8s time %.2f, size %.2f\n", peer.name, k.seconds / peer.seconds,
                    static_cast<double>(k.bytes) / static_cast<double>(peer.bytes));
    }
    return k.ok && h.ok && c.ok ? 0 : 1;
}
