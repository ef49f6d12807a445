/* Importing every page of a large document into a new one: Kestro's import
 * through the public interface (each page opened and placed on a page of its
 * own) beside "qpdf --empty --pages" and "mutool merge".  Each runs in a
 * child process, the peers in turn within a round; reported are the middle
 * round's CPU time (user and system) and wall time, peak resident memory
 * and output size, with Kestro's ratios against each peer, and the fastest
 * round's CPU time (what other work on the machine disturbed least).
 *
 *     jov_bench [input.pdf] [pages] [output-dir] [peers] [rounds]
 *
 * Without an input (or with "-") the input is made of distinct pages of
 * other producers by jov_input.sh (the PDF manuals of the machine, then
 * manual pages set by groff and Ghostscript; default 1000 pages).  A given
 * input is repeated with qpdf until it has the wanted number of pages (qpdf
 * shares the objects of a file named repeatedly).  peers is a
 * comma-separated subset of "kestro,qpdf,mutool"; rounds defaults to 21
 * (a run takes a tenth of a second: fewer rounds move the middle with the
 * machine's load). */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "kestro.h"

#ifndef JOV_BENCH_DIR
#define JOV_BENCH_DIR "bench"
#endif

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
        int doc = PDF_open_jov_document(p, in.c_str(), 0, "errorpolicy=return");
        if (doc == -1)
            std::fprintf(stderr, "kestro: %s\n", PDF_get_errmsg(p));
        int n = doc == -1 ? 0 : (int) PDF_qorm_get_number(p, doc, "length:pages");
        int placed = 0;
        for (int i = 1; i <= n; i++) {
            int pg = PDF_open_jov_page(p, doc, i, "errorpolicy=return");
            if (pg == -1) {
                std::fprintf(stderr, "kestro: page %d: %s\n", i, PDF_get_errmsg(p));
                continue;
            }
            PDF_begin_page_ext(p, 10, 10, "");
            PDF_fit_jov_page(p, pg, 0, 0, "adjustpage");
            PDF_end_page_ext(p, "");
            PDF_close_jov_page(p, pg);
            placed++;
        }
        if (doc != -1 && placed > 0) {
            PDF_close_jov_document(p, doc);
            PDF_end_document(p, "");
            /* a figure counts only when every page was placed */
            rc = placed == n ? 0 : 1;
            if (rc != 0)
                std::fprintf(stderr, "kestro: %d of %d pages placed\n", placed, n);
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

/* a program run in place of the child, its output thrown away */
int run_program(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr)
        return 1;
    execvp(argv[0], argv.data());
    return 127;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string src = argc > 1 ? argv[1] : "-";
    int want = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string dir = argc > 3 ? argv[3] : "/tmp";
    const std::string only = std::string(",").append(argc > 4 ? argv[4] : "kestro,qpdf,mutool") + ",";
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 21;
    if (want < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: jov_bench [input.pdf|-] [pages] [output-dir] "
                             "[kestro,qpdf,mutool] [rounds]\n");
        return 2;
    }
    std::string big;
    if (src == "-") {
        big = dir + "/jov_bench_distinct_" + std::to_string(want) + ".pdf";
        if (std::system(("'" JOV_BENCH_DIR "/jov_input.sh' '" + big + "' " + std::to_string(want))
                            .c_str()) != 0) {
            std::fprintf(stderr, "could not build the input\n");
            return 1;
        }
    } else {
        /* the input repeated until it has the wanted number of pages */
        big = dir + "/jov_bench_in.pdf";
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
    }

    struct Peer {
        const char *name;
        std::string out;
        std::function<int()> run;
        std::vector<Result> runs;
    };
    std::vector<Peer> peers = {
        {"kestro", dir + "/jov_bench_kestro.pdf", nullptr, {}},
        {"qpdf", dir + "/jov_bench_qpdf.pdf", nullptr, {}},
        {"mutool", dir + "/jov_bench_mutool.pdf", nullptr, {}},
    };
    peers[0].run = [&] { return kestro_import(big, peers[0].out); };
    peers[1].run = [&] {
        return run_program({"qpdf", "--empty", "--pages", big, "1-z", "--", peers[1].out});
    };
    peers[2].run = [&] { return run_program({"mutool", "merge", "-o", peers[2].out, big}); };
    std::vector<Peer *> run;
    for (Peer &p : peers)
        if (only.find(std::string(",") + p.name + ",") != std::string::npos)
            run.push_back(&p);

    std::printf("input: %s, %d pages, %lld bytes; %d rounds, load average %.1f\n", big.c_str(),
                want, file_size(big), rounds, bench::load_average());
    std::fflush(stdout);   /* not again from the children */
    bool ok = true;
    for (int round = 0; round < rounds && ok; round++)
        for (Peer *p : run) {
            p->runs.push_back(measure(p->out, p->run));
            ok = ok && p->runs.back().ok;
        }
    std::printf("load average at the end %.1f\n", bench::load_average());
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    /* every output holds every page and passes qpdf's check (Kestro's
     * without a warning) */
    for (Peer *p : run) {
        std::FILE *np = popen(("qpdf --show-npages '" + p->out + "' 2>/dev/null").c_str(), "r");
        int n = 0;
        if (np == nullptr || std::fscanf(np, "%d", &n) != 1)
            n = 0;
        if (np != nullptr)
            pclose(np);
        int check = std::system(("qpdf --check '" + p->out + "' >/dev/null 2>&1").c_str());
        int status = WIFEXITED(check) ? WEXITSTATUS(check) : -1;
        bool valid = status == 0 || (status == 3 && p != &peers[0]);
        if (n != want || !valid) {
            std::fprintf(stderr, "%s: output holds %d of %d pages, qpdf --check status %d\n",
                         p->name, n, want, status);
            return 1;
        }
    }

    /* the middle of each figure over the rounds */
    struct Mid {
        double cpu, wall;
        long peak;
        long long bytes;
        double fastest;   /* CPU time of the fastest round */
    };
    std::vector<Mid> mids;
    for (Peer *p : run) {
        std::vector<double> cpu, wall, peak;
        for (const Result &r : p->runs) {
            cpu.push_back(r.cpu);
            wall.push_back(r.seconds);
            peak.push_back((double) r.peak_kb);
        }
        mids.push_back({bench::median(cpu), bench::median(wall), (long) bench::median(peak),
                        p->runs.back().bytes, *std::min_element(cpu.begin(), cpu.end())});
        std::printf("%-7s cpu %.3f s (fastest %.3f s)  wall %.3f s  peak %ld KB  output %lld bytes\n",
                    p->name, mids.back().cpu, mids.back().fastest, mids.back().wall,
                    mids.back().peak, mids.back().bytes);
    }
    if (!run.empty() && run[0] == &peers[0])
        for (size_t i = 1; i < run.size(); i++)
            std::printf("kestro/%s: cpu %.2f (fastest %.2f)  wall %.2f  memory %.2f  size %.2f\n",
                        run[i]->name, mids[0].cpu / mids[i].cpu,
                        mids[0].fastest / mids[i].fastest, mids[0].wall / mids[i].wall,
                        (double) mids[0].peak / (double) mids[i].peak,
                        (double) mids[0].bytes / (double) mids[i].bytes);
    return 0;
}
