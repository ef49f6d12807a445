/* Importing every page of a large document into a new one: Kestro's import
 * (each page made a Form XObject and placed on a page of its own) beside
 * "qpdf --empty --pages" and "mutool merge".  Each runs in a child process;
 * reported are wall time, peak resident memory and output size, with
 * Kestro's ratios against each peer.
 *
 *     jov_bench [input.pdf] [pages] [output-dir]
 *
 * The input (default: the libtasn1 manual) is repeated with qpdf until it
 * has the wanted number of pages (default 1000). */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "jov_module.h"
#include "pc_core.h"
#include "pc_file.h"
#include "pc_pdfout.h"

namespace {

using Result = bench::ChildResult;
using bench::file_size;
using bench::measure;

void quiet(void *, int, const char *) {}

int kestro_import(const std::string &in, const std::string &out)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8.0.6");
    jov *j = jov_new(pdc);
    pdc_file *f = pdc_fopen(pdc, in.c_str(), "PDF ", nullptr, 0, 16);
    if (f == nullptr || JOV_open(j, f, nullptr, pdc_false, JOV_REPAIR_AUTO) != 1)
        return 1;
    pdc_output *o = pdc_boot_output(pdc);
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = out.c_str();
    if (!pdc_open_pdffile(pdc, &oc))
        return 1;
    pdc_try_frame frame(pdc);
    try {
        pdc_init_digest(o);
        pdc_finish_digest(o, pdc_false);
        pdc_init_output(nullptr, o, 170, &oc, nullptr);
        int n = jov_src_get_props(j)->pagecount;
        pdc_id pages = pdc_alloc_id(o);
        std::vector<pdc_id> kids;
        for (int i = 1; i <= n; i++) {
            int pg = JOV_open_page(j, i, pdc_false);
            pdc_bbox_options bo;
            pdc_init_bbox_options(&bo);
            jov_xobj_options xo;
            jov_init_xobj_options(&xo);
            xo.bbox = &bo;
            long id = pg == -1 ? -1 : JOV_make_template(j, o, pg, pdc_false, &xo);
            if (id == -1)
                return 1;
            double box[4];
            jov_page_box(j, pg, 0, box);
            double w = box[2] - box[0], h = box[3] - box[1];
            int rot = jov_page_rotation(j, pg);
            if (rot == 90 || rot == 270)
                std::swap(w, h);
            pdc_id cid = pdc_begin_stream_obj(o, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS);
            pdc_begin_stream_data(o);
            pdc_printf(o, "/X%ld Do\n", id);
            pdc_end_stream_obj(o);
            kids.push_back(pdc_begin_obj(o, PDC_NEW_ID));
            pdc_printf(o, "<</Type/Page/Parent %ld 0 R/MediaBox[0 0 %f %f]/Contents %ld 0 R"
                          "/Resources<</XObject<</X%ld %ld 0 R>>>>>>", pages, w, h, cid, id, id);
            pdc_end_obj(o);
        }
        pdc_begin_obj(o, pages);
        pdc_printf(o, "<</Type/Pages/Count %d/Kids[", n);
        for (pdc_id k : kids)
            pdc_printf(o, "%ld 0 R\n", k);
        pdc_puts(o, "]>>");
        pdc_end_obj(o);
        pdc_id root = pdc_begin_obj(o, PDC_NEW_ID);
        pdc_printf(o, "<</Type/Catalog/Pages %ld 0 R>>", pages);
        pdc_end_obj(o);
        pdc_cos_flushall(o);
        pdc_write_xref_and_trailer(o, PDC_BAD_ID, root);
        pdc_close_output(o);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return 1;
    }
    return 0;
}

int shell(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 ? 0 : 1; }

}  // namespace

int main(int argc, char **argv)
{
    std::string src = argc > 1 ? argv[1] : "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
    int want = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string dir = argc > 3 ? argv[3] : "/tmp";
    std::string big = dir + "/jov_bench_in.pdf";

    /* the input repeated until it has the wanted number of pages */
    std::string cmd = "qpdf --empty --pages";
    std::FILE *np = popen(("qpdf --show-npages '" + src + "'").c_str(), "r");
    int n = 0;
    if (np == nullptr || std::fscanf(np, "%d", &n) != 1 || n <= 0) {
        std::fprintf(stderr, "can't read %s\n", src.c_str());
        return 1;
    }
    pclose(np);
    for (int have = 0; have < want; have += n)
        cmd += " '" + src + "'";
    cmd += " -- '" + dir + "/jov_bench_rep.pdf' && qpdf --empty --pages '" + dir +
           "/jov_bench_rep.pdf' 1-" + std::to_string(want) + " -- '" + big + "'";
    if (shell(cmd) != 0) {
        std::fprintf(stderr, "qpdf could not build the input\n");
        return 1;
    }

    struct Peer {
        const char *name;
        std::string out;
        std::function<int()> run;
    };
    std::vector<Peer> peers = {
        {"kestro", dir + "/jov_bench_kestro.pdf", nullptr},
        {"qpdf", dir + "/jov_bench_qpdf.pdf", nullptr},
        {"mutool", dir + "/jov_bench_mutool.pdf", nullptr},
    };
    peers[0].run = [&] { return kestro_import(big, peers[0].out); };
    peers[1].run = [&] { return shell("qpdf --empty --pages '" + big + "' 1-z -- '" + peers[1].out + "'"); };
    peers[2].run = [&] { return shell("mutool merge -o '" + peers[2].out + "' '" + big + "'"); };

    std::printf("input: %s, %d pages, %lld bytes\n", big.c_str(), want, file_size(big));
    std::vector<Result> res;
    for (Peer &p : peers) {
        Result best;
        for (int round = 0; round < 3; round++) {
            Result r = p.run ? measure(p.out, p.run) : Result();
            if (!r.ok) {
                best = r;
                break;
            }
            if (round == 0 || r.seconds < best.seconds)
                best = r;
        }
        res.push_back(best);
        std::printf("%-7s %s time %.3f s  peak %ld KB  output %lld bytes\n", p.name,
                    best.ok ? "ok    " : "FAILED", best.seconds, best.peak_kb, best.bytes);
    }
    for (size_t i = 1; i < res.size(); i++)
        if (res[0].ok && res[i].ok)
            std::printf("kestro/%s: time %.2f  memory %.2f  size %.2f\n", peers[i].name,
                        res[0].seconds / res[i].seconds, (double) res[0].peak_kb / res[i].peak_kb,
                        (double) res[0].bytes / res[i].bytes);
    return 0;
}
