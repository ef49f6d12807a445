/* Drawing benchmark: the same pages of stroked lines and curves written
 * with Kestro, libharu and cairo's PDF surface, each compressed; prints the
 * time and file size of each and Kestro's ratios against each peer, and
 * against the floors: Kestro's own content streams deflated alone, with
 * zlib and with libdeflate at level 6, measured in the same run.
 *
 *     draw_bench [pages] [segments per page] [output directory] [libraries]
 *                [rounds]
 *
 * libraries is a comma-separated subset of "kestro,libharu,cairo" (all by
 * default), e.g. to profile one writer alone.  Every measurement is taken
 * in each of rounds (3 by default) rounds, the libraries and floors in turn
 * within a round, and the fastest of each is given.
 *
 * Two jobs: "random" takes coordinates of full double precision, which each
 * library prints at its own default precision; "whole" takes whole-point
 * coordinates, as the peers' own example programs draw, so that every
 * library prints the same digits.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <hpdf.h>
#include <libdeflate.h>
#include <zlib.h>

#include "bench_util.h"
#include "kestro.h"

namespace {

// A4 in points. These are also the upper limits of the random coordinates in make_page, so the
// points and control points of the paths lie on the page.
const double PAGE_W = 595, PAGE_H = 842;
// Each subpath is stroked by itself, so this sets how many stroke operators a page holds: 1000
// segments give 100 strokes, 25 segments give 3, the last one for a subpath of 5.
const int SUBPATH = 10;            /* segments per subpath */

/* One segment: a line to (x, y) or a curve through two control points. */
struct Segment {
    // The writers move to (x1, y1), the first control point, and then draw to (x, y). For a curve
    // that opens a subpath, the start and the first control point therefore coincide.
    bool move;                     /* starts a subpath: moveto (x, y) first */
    bool curve;
    // A line uses x1 and y1 only when it opens a subpath, and leaves x2 and y2 unread.
    double x1, y1, x2, y2, x, y;
};

/* The same pseudo-random drawing for every library; whole: coordinates
 * in whole points. */
std::vector<Segment> make_page(unsigned seed, int segments, bool whole)
{
    std::vector<Segment> v;
    v.reserve(static_cast<size_t>(segments));
    // Unsigned arithmetic wraps by definition, so a seed gives the same drawing on each run. Seed
    // 0 starts from s = 1.
    unsigned s = seed * 2654435761u + 1;
    auto rnd = [&s, whole](double max) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits of s, 0 to 16777215, are scaled by max / 2^24, so r stays below max.
        // Rounding down then gives whole points from 0 to 594 across and 0 to 841 up.
        double r = (s >> 8) * (max / 16777216.0);
        return whole ? std::floor(r) : r;
    };
    for (int i = 0; i < segments; i++) {
        Segment g{};
        // Segment 0 has move set, so a page's path begins with a moveto, which the writers rely
        // on.
        g.move = i % SUBPATH == 0;
        // Segments 1, 4, 7, 10 and so on are curves. As 3 and SUBPATH share no factor, some
        // subpaths open with a line (segment 0) and others with a curve (segment 10).
        g.curve = i % 3 == 1;
        // Six numbers are drawn for lines and curves alike, in this fixed order. Skipping the
        // unused ones for lines would shift all later coordinates.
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

using bench::Result;
using bench::file_size;
using bench::timed;

/* The last round's file goes before the clock starts: truncating it is the
 * file system's work, not the writer's. */
void remove_old(const std::string &path)
{
    // An empty path stands for a document kept in memory, which has no old file.
    if (!path.empty())
        std::remove(path.c_str());
}

/* ---- the three writers ---- */

/* path empty: the document stays in memory and its bytes go to *memory */
Result run_kestro(const std::vector<std::vector<Segment>> &pages, const std::string &path,
                  int compress = 6, std::string *memory = nullptr)
{
    bool ok = true;
    remove_old(path);
    // The clock covers creating the object, drawing, writing and deleting it. Removing the old
    // file and asking for the new size stay outside, as in the other two writers.
    double t = timed([&] {
        PDF *p = PDF_new();
        if (p == nullptr) {
            ok = false;
            return;
        }
        PDF_TRY(p) {
            // Anything but 1 counts as a failure. It is recorded in ok and control runs on to the
            // end of the block, so that PDF_delete below is still reached.
            if (PDF_begin_document(p, path.c_str(), 0, "") != 1) {
                ok = false;
            } else {
                // Level 6 is taken as the library's default and not set. Another level, such as 0
                // for the floors' input, is set before the first page so that it holds for all of
                // them.
                if (compress != 6)
                    PDF_set_value(p, "compress", compress);
                for (const auto &page : pages) {
                    PDF_begin_page_ext(p, PAGE_W, PAGE_H, "");
                    PDF_setlinewidth(p, 0.5);
                    bool open = false;
                    for (const Segment &g : page) {
                        if (g.move) {
                            // A new subpath first strokes the one before it; open is false only
                            // until the page's first moveto. The last subpath has no successor and
                            // is stroked after the loop.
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
                // The buffer is fetched once the document has ended, and copied while p still
                // exists. The copy falls within the timed part.
                if (memory != nullptr) {
                    long size = 0;
                    const char *data = PDF_get_buffer(p, &size);
                    memory->assign(data, static_cast<size_t>(size));
                }
            }
        }
        PDF_CATCH(p) {
            std::fprintf(stderr, "Kestro: [%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p),
                         PDF_get_errmsg(p));
            ok = false;
        }
        PDF_delete(p);
    });
    // For a document in memory file_size finds no file and gives -1, so only the time and ok of
    // such a run mean anything.
    return {"Kestro", t, file_size(path), ok};
}

// user_data is the address of run_haru's ok, handed over in HPDF_New. The handler returns, so
// drawing goes on after an error and the failure shows only in the Result.
void hpdf_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void *user_data)
{
    std::fprintf(stderr, "libharu: error %04X, detail %u\n", static_cast<unsigned>(error_no),
                 static_cast<unsigned>(detail_no));
    *static_cast<bool *>(user_data) = false;
}

Result run_haru(const std::vector<std::vector<Segment>> &pages, const std::string &path)
{
    bool ok = true;
    remove_old(path);
    double t = timed([&] {
        HPDF_Doc pdf = HPDF_New(hpdf_error, &ok);
        if (pdf == nullptr) {
            ok = false;
            return;
        }
        HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
        for (const auto &page : pages) {
            HPDF_Page pg = HPDF_AddPage(pdf);
            // HPDF_REAL is a float, so the coordinates below are narrowed to single precision
            // before libharu prints them. Whole points pass through exactly.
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
        // The pages are built in memory and reach the disk here, so this call has to stay inside
        // the timed part.
        if (HPDF_SaveToFile(pdf, path.c_str()) != HPDF_OK)
            ok = false;
        HPDF_Free(pdf);
    });
    return {"libharu", t, file_size(path), ok};
}

// cairo's y axis points down, so its page is the mirror image of the others, with the same
// segments and the same number of strokes.
Result run_cairo(const std::vector<std::vector<Segment>> &pages, const std::string &path)
{
    bool ok = true;
    remove_old(path);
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
        // A cairo context keeps its first error and ignores later drawing, so one check after the
        // last page covers all the calls. It must come before cairo_destroy.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            ok = false;
        cairo_destroy(cr);
        // Finishing completes the file, so the surface's status is read after it, to catch errors
        // in writing, and before the surface is destroyed.
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            ok = false;
        cairo_surface_destroy(surface);
    });
    return {"cairo", t, file_size(path), ok};
}

/* ---- the floors: Kestro's content streams deflated alone ---- */

/* The stream data of an uncompressed document (its content streams). */
std::vector<std::string> streams_of(const std::string &pdf)
{
    std::vector<std::string> v;
    for (size_t p = pdf.find("stream\n"); p != std::string::npos;
         p = pdf.find("stream\n", p)) {
        // The 7 skips "stream\n". With the keyword found at 100 and the end mark at 150, the data
        // is the 43 bytes from 107, and the search resumes at 160.
        size_t s = p + 7, e = pdf.find("\nendstream", s);
        if (e == std::string::npos)
            break;
        v.push_back(pdf.substr(s, e - s));
        // The 10 skips "\nendstream". Resuming any earlier would take the tail of "endstream\n"
        // for the start of another stream.
        p = e + 10;
    }
    return v;
}

// Compressing all of a document's streams once: the time and the total compressed size.
struct Floor {
    double seconds = 0;
    long long bytes = 0;
};

Floor zlib_floor(const std::vector<std::string> &streams)
{
    Floor f;
    std::string out;
    f.seconds = timed([&] {
        for (const std::string &in : streams) {
            // n goes in as the room in out and comes back as the compressed size, which is what
            // gets added up. compressBound covers the worst case, so the room suffices.
            uLongf n = compressBound(static_cast<uLong>(in.size()));
            out.resize(n);
            compress2(reinterpret_cast<Bytef *>(out.data()), &n,
                      reinterpret_cast<const Bytef *>(in.data()), static_cast<uLong>(in.size()),
                      6);
            f.bytes += static_cast<long long>(n);
        }
    });
    return f;
}

Floor libdeflate_floor(const std::vector<std::string> &streams)
{
    Floor f;
    std::string out;
    f.seconds = timed([&] {
        // One compressor serves all the streams; allocating and freeing it are part of the
        // measured time.
        libdeflate_compressor *c = libdeflate_alloc_compressor(6);
        for (const std::string &in : streams) {
            size_t bound = libdeflate_zlib_compress_bound(c, in.size());
            out.resize(bound);
            f.bytes += static_cast<long long>(
                libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), bound));
        }
        libdeflate_free_compressor(c);
    });
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    const int n_pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int n_segments = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string dir = argc > 3 ? argv[3] : "/tmp";
    // Commas at both ends let wanted() match whole names: "cairo" becomes ",cairo,", which "air"
    // does not match. Spaces are not removed, so "kestro, cairo" selects only kestro.
    const std::string only =
        std::string(",").append(argc > 4 ? argv[4] : "kestro,libharu,cairo") + ",";
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    auto wanted = [&only](const char *name) {
        return only.find(std::string(",") + name + ",") != std::string::npos;
    };
    // atoi gives 0 for text that is no number, so such an argument ends here too.
    if (n_pages < 1 || n_segments < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: draw_bench [pages] [segments per page] [output-dir] "
                             "[kestro,libharu,cairo] [rounds]\n");
        return 2;
    }

    bool all_ok = true;
    for (bool whole : {false, true}) {
        std::vector<std::vector<Segment>> pages;
        pages.reserve(static_cast<size_t>(n_pages));
        // The page number is the seed in both jobs, so "whole" draws the pages of "random" with
        // each coordinate rounded down.
        for (int i = 0; i < n_pages; i++)
            pages.push_back(make_page(static_cast<unsigned>(i), n_segments, whole));
        const std::string job = whole ? "whole" : "random";

        std::printf("\n%s job: %d pages x %d path segments, compressed; fastest of %d "
                    "round%s\n",
                    job.c_str(), n_pages, n_segments, rounds, rounds == 1 ? "" : "s");
        // The null name marks a library that has not run: faster() then takes the other result,
        // and the tables skip it. ok is true so that a library left out doesn't count as failed.
        const Result none{nullptr, 0, 0, true};
        const std::string base = dir + "/draw_bench_" + job + "_";

        /* the floors' input: Kestro's content streams, written uncompressed */
        std::vector<std::string> streams;
        Result u = none;
        if (wanted("kestro")) {
            std::string plain;
            // Runs once per job, outside the rounds, as it only supplies the streams and a time
            // for comparison. A failure here still makes the exit status 1.
            u = run_kestro(pages, "", 0, &plain);
            streams = streams_of(plain);
            all_ok = all_ok && u.ok;
        }

        Result k = none, h = none, c = none;
        Floor zf, lf;
        for (int r = 0; r < rounds; r++) {
            if (wanted("kestro")) {
                k = bench::faster(k, run_kestro(pages, base + "kestro.pdf"));
                Floor z = zlib_floor(streams), l = libdeflate_floor(streams);
                // A fresh Floor holds 0 seconds, which no measurement could beat, so the first
                // round is taken as it is.
                if (r == 0 || z.seconds < zf.seconds)
                    zf = z;
                if (r == 0 || l.seconds < lf.seconds)
                    lf = l;
            }
            if (wanted("libharu"))
                h = bench::faster(h, run_haru(pages, base + "libharu.pdf"));
            if (wanted("cairo"))
                c = bench::faster(c, run_cairo(pages, base + "cairo.pdf"));
        }

        std::printf("%-8s %10s %14s\n", "library", "seconds", "bytes");
        for (const Result &r : {k, h, c})
            if (r.name != nullptr)
                std::printf("%-8s %10.3f %14lld%s\n", r.name, r.seconds, r.bytes,
                            r.ok ? "" : "  (failed)");
        // A ratio needs two good runs and a divisor above zero. Below 1 Kestro is ahead: 2 s
        // against 4 s prints as time 0.50.
        for (const Result &peer : {h, c}) {
            if (k.name == nullptr || peer.name == nullptr || !k.ok || !peer.ok ||
                peer.seconds <= 0 || peer.bytes <= 0)
                continue;
            std::printf("Kestro / %-8s time %.2f, size %.2f\n", peer.name,
                        k.seconds / peer.seconds,
                        static_cast<double>(k.bytes) / static_cast<double>(peer.bytes));
        }
        if (k.name != nullptr && k.ok) {
            long long content = 0;
            for (const std::string &st : streams)
                content += static_cast<long long>(st.size());
            std::printf("content streams: %zu, %lld bytes (uncompressed document %.3f s)\n",
                        streams.size(), content, u.seconds);
            // The ratio sets Kestro's whole run against deflating its streams alone: 1.25 means a
            // quarter more time than zlib needs for them.
            std::printf("%-16s %10.3f %14lld   Kestro / floor time %.2f\n", "zlib floor",
                        zf.seconds, zf.bytes, zf.seconds > 0 ? k.seconds / zf.seconds : 0.0);
            std::printf("%-16s %10.3f %14lld   Kestro / floor time %.2f\n", "libdeflate floor",
                        lf.seconds, lf.bytes, lf.seconds > 0 ? k.seconds / lf.seconds : 0.0);
        }
        // One failed run in either job is enough for exit status 1, since faster() keeps a failure
        // through the later rounds.
        all_ok = all_ok && k.ok && h.ok && c.ok;
    }
    return all_ok ? 0 : 1;
}
