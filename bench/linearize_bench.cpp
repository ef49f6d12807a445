/* Linearizing a finished 1,000-page document: Kestro's linearizer (the
 * finished file opened as an import source and rewritten, as document end
 * does for the option linearize) beside "qpdf --linearize" on the same
 * file.  Each runs in a child process; reported are wall time, peak
 * resident memory and output size, with Kestro's ratios against qpdf.
 * For scale, the time of writing the document itself with and without
 * linearize through the public API is printed too.
 *
 *     linearize_bench [pages] [output-dir]
 *
 * The document: every page has a line of its own, a line shared by all,
 * the same image loaded anew (so the file holds duplicates) and a
 * bookmark. */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jov_linear.h"
#include "bench_util.h"
#include "jov_module.h"
#include "kestro.h"
#include "pc_core.h"
#include "pc_file.h"
#include "pc_pdfout.h"

namespace {

using Result = bench::ChildResult;
using bench::file_size;
using bench::measure;

// Serves twice: main calls it directly to make the input file, and later as the timed job, where
// only docopts differs between runs. An exception from the library ends at PDF_CATCH, prints its
// message and turns the result into 1; PDF_delete runs on both paths.
int write_document(const std::string &out, const std::string &pixels, int pages,
                   const char *docopts)
{
    PDF *p = PDF_new();
    int rc = 0;
    PDF_TRY(p) {
        PDF_begin_document(p, out.c_str(), 0, docopts);
        int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        for (int i = 1; i <= pages; i++) {
            PDF_begin_page_ext(p, 595, 842, "");
            PDF_setfont(p, font, 14);
            std::string text = "Page " + std::to_string(i);
            PDF_show_xy(p, text.c_str(), 50, 700);
            PDF_show_xy(p, "A line every page shows", 50, 650);
            // The size given here must agree with the raw file main writes: 32 * 32 * 3 = 3072
            // bytes. Loading inside the loop is what gives every page its own copy of the image.
            int img = PDF_load_image(p, "raw", pixels.c_str(), 0,
                                     "width=32 height=32 components=3 bpc=8");
            PDF_fit_image(p, img, 50, 300, "scale=8");
            PDF_close_image(p, img);
            PDF_create_bookmark(p, text.c_str(), 0, "");
            PDF_end_page_ext(p, "");
        }
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        std::fprintf(stderr, "%s\n", PDF_get_errmsg(p));
        rc = 1;
    }
    PDF_delete(p);
    return rc;
}

// Ignores what the core reports, since kestro_linearize prints the message itself in its catch
// block.
void quiet(void *, int, const char *) {}

// Drives the linearizer on a core of its own, without the public API. The objects are made before
// the try frame opens, so the cleanup at the end can reach them whether or not the work threw.
int kestro_linearize(const std::string &in, const std::string &out)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8.0.6");
    jov *j = jov_new(pdc);
    jov_lin *l = jov_lin_new(pdc);
    pdc_output *idsrc = pdc_boot_output(pdc);
    int rc = 0;
    {
        // The inner block ends the frame's lifetime before the core it refers to is deleted.
        pdc_try_frame frame(pdc);
        try {
            pdc_file *f = pdc_fopen(pdc, in.c_str(), "PDF ", nullptr, 0,
                                    PDC_FILE_READ | PDC_FILE_BINARY);
            // A failed open returns null rather than throwing; rethrowing sends it through the
            // same catch block as every other failure.
            if (f == nullptr)
                pdc_rethrow(pdc);
            jov_src_make(j, f, "", JOV_REPAIR_NONE);
            // The digest is taken over the input's path, not its contents, and serves as both
            // document IDs, so each round on the same path gets the same ID.
            pdc_init_digest(idsrc);
            pdc_update_digest(idsrc, in.data(), in.size());
            pdc_finish_digest(idsrc, pdc_true);
            pdc_outctl oc;
            pdc_init_outctl(&oc);
            oc.filename = out.c_str();
            oc.docid1 = oc.docid2 = pdc_get_digest(idsrc);
            jov_lin_init(l, j, JOV_get_version(j), &oc, nullptr, pdc_false, nullptr, nullptr, 0);
            pdc_off_t len = 0;
            jov_linearize(l, &len);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            std::fprintf(stderr, "%s\n", pdc_get_errmsg(pdc));
            rc = 1;
        }
    }
    // The linearizer goes before the jov it was initialized with, and the core goes last because
    // everything here was made with it, including the memory of idsrc that pdc_free returns.
    jov_lin_delete(l);
    jov_delete(j);
    pdc_shutdown_output(idsrc);
    pdc_free(pdc, idsrc);
    pdc_delete_core(pdc);
    return rc;
}

int shell(const std::string &cmd)
{
    // Only exit status 0 counts as success, so a qpdf run that ends with warnings (status 3) is
    // reported as failed.
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 ? 0 : 1;
}

void report(const char *name, const Result &r)
{
    std::printf("%-22s %s time %.3f s  peak %ld KB  output %lld bytes\n", name,
                r.ok ? "ok    " : "FAILED", r.seconds, r.peak_kb, r.bytes);
}

// Picks the round with the shortest wall time and returns it whole: with 2.1, 1.9 and 2.0 s, the
// peak memory and size are those of the second round, not minima of their own. The first failing
// round is returned at once.
Result best_of_three(const std::string &out, const std::function<int()> &f)
{
    Result best;
    for (int round = 0; round < 3; round++) {
        Result r = measure(out, f);
        if (!r.ok)
            return r;
        if (round == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    std::string pixels = dir + "/linearize_bench.raw";
    std::string plain = dir + "/linearize_bench_in.pdf";
    {
        std::string px;
        // The cast keeps the low byte, so the pattern wraps: i = 19 gives 247 and i = 20 gives
        // 260, stored as 4.
        for (int i = 0; i < 32 * 32 * 3; i++)
            px += (char) (i * 13);
        std::FILE *fp = std::fopen(pixels.c_str(), "wb");
        if (fp == nullptr || std::fwrite(px.data(), 1, px.size(), fp) != px.size())
            return 1;
        std::fclose(fp);
    }
    // Written in this process before any measuring, so making the input is in neither linearizer's
    // figures.
    if (write_document(plain, pixels, pages, "") != 0)
        return 1;
    std::printf("input: %s, %d pages, %lld bytes\n", plain.c_str(), pages, file_size(plain));

    const std::string kout = dir + "/linearize_bench_kestro.pdf";
    const std::string qout = dir + "/linearize_bench_qpdf.pdf";
    Result k = best_of_three(kout, [&] { return kestro_linearize(plain, kout); });
    Result q = best_of_three(qout, [&] { return shell("qpdf --linearize '" + plain + "' '" + qout + "'"); });
    report("kestro linearize", k);
    report("qpdf --linearize", q);
    // Ratios need both results; a value below 1.00 means Kestro used less than qpdf.
    if (k.ok && q.ok)
        std::printf("kestro/qpdf: time %.2f  memory %.2f  size %.2f\n", k.seconds / q.seconds,
                    (double) k.peak_kb / q.peak_kb, (double) k.bytes / q.bytes);

    const std::string dout = dir + "/linearize_bench_doc.pdf";
    // The three variants overwrite the same file and differ only in their option string, so the
    // gaps between their times are the cost of the options.
    Result w = best_of_three(dout, [&] { return write_document(dout, pixels, pages, ""); });
    Result wl = best_of_three(dout, [&] { return write_document(dout, pixels, pages, "linearize"); });
    Result wo = best_of_three(dout, [&] {
        return write_document(dout, pixels, pages, "linearize optimize");
    });
    report("document", w);
    report("document, linearized", wl);
    report("  and optimized", wo);
    // The document timings are informative only; a failure there shows in the table but leaves the
    // exit status alone.
    return k.ok && q.ok ? 0 : 1;
}
