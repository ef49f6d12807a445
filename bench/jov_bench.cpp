/* Importing every page of a large document into a new one: Kestro's import
 * through the public interface (each page opened and placed on a page of its
 * own) beside "qpdf --empty --pages" and "mutool merge".  Each runs in a
 * child process;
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
#include "kestro.h"

namespace {

using Result = bench::ChildResult;
using bench::file_size;
using bench::measure;

/* every page opened and placed on a page of its own through the public
 * interface, as a client does it */
int kestro_import(const std::string &in, const std::string &out)
{
    PDF *p = PDF_new();
    if (p == nullptr)
        return 1;
    int rc = 1;
    PDF_TRY(p) {
        PDF_begin_document(p, out.c_str(), 0, "");
        int doc = PDF_open_jov_document(p, in.c_str(), 0, "");
        int n = doc == -1 ? 0 : (int) PDF_qorm_get_number(p, doc, "length:pages");
        for (int i = 1; i <= n; i++) {
            int pg = PDF_open_jov_page(p, doc, i, "");
            if (pg == -1)
                break;
            PDF_begin_page_ext(p, 10, 10, "");
            PDF_fit_jov_page(p, pg, 0, 0, "adjustpage");
            PDF_end_page_ext(p, "");
            PDF_close_jov_page(p, pg);
        }
        if (doc != -1) {
            PDF_close_jov_document(p, doc);
            PDF_end_document(p, "");
            rc = 0;
        }
    }
    PDF_CATCH(p) {
        std::fprintf(stderr, "kestro: %s\n", PDF_get_errmsg(p));
        rc = 1;
    }
    PDF_delete(p);
    return rc;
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
