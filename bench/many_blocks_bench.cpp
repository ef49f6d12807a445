/* Many Blocks on a page: what filling and querying cost per Block with 250,
 * 1,000 and 4,000 Blocks on one page, against 4,000 Blocks on 40 pages of
 * 100 (the linear reference).  The forms are ReportLab forms with a Text
 * Block for each field (many_blocks_forms.py --blocks).
 *
 *   fill:  the document opened, each page placed, every Block filled by
 *          name (PDF_fill_textblock) with a value of its own ("v<k>");
 *          the values are checked with pdftotext.
 *   query: the paths the preview asks for each Block (the Block count,
 *          type and value of Status, Name, Subtype, Rect[0..3], textflow,
 *          defaulttext by index) and the Block's rect by name; the names
 *          and default texts read are checked.
 *
 * Each job runs in a child process in every round; the median CPU time of
 * the rounds counts.  Prints the cost per Block of each form and its ratio
 * to the cost per Block of the form of 40 pages.
 *
 *     many_blocks_bench [output-dir] [rounds] [sizes]
 *
 * sizes: the Blocks on one page, comma-separated (default 250,1000,4000).
 *
 *     many_blocks_bench --fill IN.pdf LIST OUT.pdf
 *
 * The fill job alone on a given document, for many_blocks.py: LIST holds
 * one Block a line, the 1-based page number, a tab, the Block's name, a tab
 * and the value (8-bit text).  Prints one line of JSON: the CPU and wall
 * time from opening the document to ending the output, the Blocks filled
 * and the fills that failed, with the first failure's message.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "kestro.h"

namespace {

struct form {
    int per_page;
    int pages;
    std::string path;
    int blocks() const { return per_page * pages; }
    std::string label() const
    {
        return std::to_string(per_page) + (pages == 1 ? " on a page" : " x " + std::to_string(pages) + " pages");
    }
};

/* prefix and number ("f12") */
std::string numbered(const char *prefix, int k)
{
    std::string s(prefix);
    s += std::to_string(k);
    return s;
}

int fail(PDF *p, const char *what)
{
    std::fprintf(stderr, "many_blocks_bench: %s: %s\n", what, PDF_get_errmsg(p));
    return 1;
}

/* the Blocks to fill, page by page (from 1): name and value */
using fill_list = std::map<int, std::vector<std::pair<std::string, std::string>>>;

struct fill_outcome {
    double cpu = 0, wall = 0;  /* from opening the document to ending the output */
    int filled = 0, failed = 0;
    std::string failure;       /* the first failure's message */
};

double cpu_now()
{
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return bench::cpu_seconds(ru);
}

/* the fill job: opens in, places each page of the list on a page of its
 * size and fills the page's Blocks by name, into out */
fill_outcome fill_document(const std::string &in, const fill_list &pages, const std::string &out)
{
    fill_outcome r;
    PDF *p = PDF_new();
    if (p == nullptr) {
        r.failure = "PDF_new";
        return r;
    }
    // kept across the library's jump back to PDF_CATCH
    volatile int filled = 0, failed = 0;
    const double cpu0 = cpu_now();
    const auto wall0 = std::chrono::steady_clock::now();
    PDF_TRY(p) {
        if (PDF_begin_document(p, out.c_str(), 0, "errorpolicy=return") == -1)
            r.failure = PDF_get_errmsg(p);
        const int doc = r.failure.empty() ? PDF_open_jov_document(p, in.c_str(), 0, "errorpolicy=return") : -1;
        if (r.failure.empty() && doc == -1)
            r.failure = PDF_get_errmsg(p);
        for (const auto &[number, fills] : pages) {
            if (doc == -1)
                break;
            const int page = PDF_open_jov_page(p, doc, number, "errorpolicy=return");
            if (page == -1) {
                r.failure = PDF_get_errmsg(p);
                break;
            }
            PDF_begin_page_ext(p, 10, 10, "");
            PDF_fit_jov_page(p, page, 0, 0, "adjustpage");
            for (const auto &[name, value] : fills) {
                if (PDF_fill_textblock(p, page, name.c_str(), value.c_str(), 0, "errorpolicy=return") == -1) {
                    if (failed == 0)
                        r.failure = name + ": " + PDF_get_errmsg(p);
                    failed = failed + 1;
                } else {
                    filled = filled + 1;
                }
            }
            PDF_end_page_ext(p, "");
            PDF_close_jov_page(p, page);
        }
        if (doc != -1)
            PDF_close_jov_document(p, doc);
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        if (r.failure.empty())
            r.failure = std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p) + " (" + PDF_get_apiname(p) + ")";
        failed = failed > 0 ? failed : 1;
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.cpu = cpu_now() - cpu0;
    PDF_delete(p);
    r.filled = filled;
    r.failed = failed;
    return r;
}

/* every Block of the form filled with "v<k>" */
int fill_job(const form &f, const std::string &out)
{
    fill_list pages;
    for (int k = 1; k <= f.blocks(); k++)
        pages[(k - 1) / f.per_page + 1].emplace_back(numbered("f", k), numbered("v", k));
    const fill_outcome r = fill_document(f.path, pages, out);
    if (r.failed != 0 || !r.failure.empty()) {
        std::fprintf(stderr, "many_blocks_bench: fill: %s\n", r.failure.c_str());
        return 1;
    }
    return 0;
}

/* a JSON string of 8-bit text without control characters */
std::string quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return q + "\"";
}

/* --fill IN.pdf LIST OUT.pdf */
int fill_given(const char *in, const char *listing, const char *out)
{
    fill_list pages;
    std::ifstream list(listing);
    for (std::string line; std::getline(list, line);) {
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos)
            continue;
        pages[std::atoi(line.c_str())].emplace_back(line.substr(a + 1, b - a - 1), line.substr(b + 1));
    }
    const fill_outcome r = fill_document(in, pages, out);
    std::printf("{\"cpu\": %.4f, \"wall\": %.4f, \"filled\": %d, \"failed\": %d, \"failure\": %s}\n", r.cpu,
                r.wall, r.filled, r.failed, quoted(r.failure).c_str());
    return r.failed == 0 && r.failure.empty() ? 0 : 1;
}

/* the preview's questions for each Block; writes name and default text */
int query_job(const form &f, const std::string &out)
{
    PDF *p = PDF_new();
    int doc = PDF_open_jov_document(p, f.path.c_str(), 0, "");
    if (doc == -1)
        return fail(p, "open_jov_document");
    std::string report;
    double sum = 0;
    for (int n = 0; n < f.pages; n++) {
        const std::string blocks = "pages[" + std::to_string(n) + "]/PieceInfo/Kestro/Private/Blocks";
        int count = (int) PDF_qorm_get_number(p, doc, ("length:" + blocks).c_str());
        for (int i = 0; i < count; i++) {
            const std::string b = blocks + "[" + std::to_string(i) + "]/";
            if ((int) PDF_qorm_get_number(p, doc, ("type:" + b + "Status").c_str()) == 3)
                PDF_qorm_get_string(p, doc, (b + "Status").c_str());
            std::string name = PDF_qorm_get_string(p, doc, (b + "Name").c_str());
            std::string subtype = PDF_qorm_get_string(p, doc, (b + "Subtype").c_str());
            for (int r = 0; r < 4; r++)
                sum += PDF_qorm_get_number(p, doc, (b + "Rect[" + std::to_string(r) + "]").c_str());
            if ((int) PDF_qorm_get_number(p, doc, ("type:" + b + "textflow").c_str()) == 1)
                PDF_qorm_get_number(p, doc, (b + "textflow").c_str());
            std::string text;
            if ((int) PDF_qorm_get_number(p, doc, ("type:" + b + "defaulttext").c_str()) == 4)
                text = PDF_qorm_get_string(p, doc, (b + "defaulttext").c_str());
            sum += PDF_qorm_get_number(
                p, doc, ("pages[" + std::to_string(n) + "]/blocks/" + name + "/rect[0]").c_str());
            report += name + " " + subtype + " " + text + "\n";
        }
    }
    PDF_close_jov_document(p, doc);
    PDF_delete(p);
    report += "sum " + std::to_string((long long) sum) + "\n";
    std::ofstream(out) << report;
    return 0;
}

std::string run(const std::string &cmd)
{
    std::string s;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr)
        return s;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, got);
    pclose(f);
    return s;
}

/* every value "v<k>" once in the text of the filled file */
bool fill_checked(const form &f, const std::string &out)
{
    std::istringstream words(run("pdftotext -q '" + out + "' -"));
    std::multiset<std::string> seen;
    for (std::string w; words >> w;)
        if (w[0] == 'v')
            seen.insert(w);
    for (int k = 1; k <= f.blocks(); k++)
        if (seen.count(numbered("v", k)) != 1) {
            std::fprintf(stderr, "many_blocks_bench: %s: value v%d found %zu times\n",
                         f.label().c_str(), k, seen.count(numbered("v", k)));
            return false;
        }
    return true;
}

/* every Block once, its name with its kind and its own default text */
bool query_checked(const form &f, const std::string &out)
{
    std::ifstream in(out);
    std::vector<bool> seen((size_t) f.blocks() + 1, false);
    std::string line;
    for (int i = 0; i < f.blocks(); i++) {
        int k = 0;
        if (!std::getline(in, line) || line.size() < 2 || (k = std::atoi(line.c_str() + 1)) < 1 ||
            k > f.blocks() || seen[(size_t) k] || line != numbered("f", k) + numbered(" Text d", k)) {
            std::fprintf(stderr, "many_blocks_bench: %s: read \"%s\"\n", f.label().c_str(), line.c_str());
            return false;
        }
        seen[(size_t) k] = true;
    }
    return std::getline(in, line) && line.rfind("sum ", 0) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--fill") {
        if (argc != 5) {
            std::fprintf(stderr, "usage: many_blocks_bench --fill IN.pdf LIST OUT.pdf\n");
            return 2;
        }
        return fill_given(argv[2], argv[3], argv[4]);
    }
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    std::string sizes = argc > 3 ? argv[3] : "250,1000,4000";
    std::vector<form> forms;
    {
        std::istringstream s(sizes);
        for (std::string n; std::getline(s, n, ',');)
            forms.push_back({std::atoi(n.c_str()), 1, ""});
    }
    forms.push_back({100, 40, ""});
    for (form &f : forms) {
        f.path = dir + "/many_blocks_" + std::to_string(f.per_page) + "x" + std::to_string(f.pages) + ".pdf";
        std::string cmd = "/usr/bin/python3 '" MANY_BLOCKS_DIR "/many_blocks_forms.py' '" + f.path + "' " +
                          std::to_string(f.per_page) + " " + std::to_string(f.pages) + " --blocks";
        if (std::atoi(run(cmd).c_str()) != f.blocks()) {
            std::fprintf(stderr, "many_blocks_bench: the form %s was not made\n", f.label().c_str());
            return 1;
        }
    }
    std::printf("load average %.1f, %d rounds, CPU time (median of the rounds)\n", bench::load_average(),
                rounds);
    std::fflush(stdout);
    const char *jobs[] = {"fill", "query"};
    std::vector<std::vector<double>> cpu(2 * forms.size());
    std::vector<long> peak(2 * forms.size(), 0);
    bool ok = true;
    for (int round = 0; round < rounds && ok; round++)
        for (size_t i = 0; i < forms.size() && ok; i++)
            for (int job = 0; job < 2 && ok; job++) {
                const form &f = forms[i];
                std::string out = dir + "/many_blocks_out." + (job == 0 ? "pdf" : "txt");
                bench::ChildResult r =
                    bench::measure(out, [&] { return job == 0 ? fill_job(f, out) : query_job(f, out); });
                ok = r.ok && (job == 0 ? fill_checked(f, out) : query_checked(f, out));
                if (!ok)
                    std::printf("%s %s: FAILED\n", jobs[job], f.label().c_str());
                cpu[2 * i + (size_t) job].push_back(r.cpu);
                peak[2 * i + (size_t) job] = std::max(peak[2 * i + (size_t) job], r.peak_kb);
            }
    if (!ok)
        return 1;
    const size_t ref = forms.size() - 1;
    for (int job = 0; job < 2; job++) {
        double ref_per = bench::median(cpu[2 * ref + (size_t) job]) / forms[ref].blocks();
        for (size_t i = 0; i < forms.size(); i++) {
            double t = bench::median(cpu[2 * i + (size_t) job]);
            double per = t / forms[i].blocks();
            std::printf("%-5s %-16s %8.3f s  %8.1f us per Block  %5.2f of the 40-page form's  peak %ld KB\n",
                        jobs[job], forms[i].label().c_str(), t, 1e6 * per, per / ref_per,
                        peak[2 * i + (size_t) job]);
        }
    }
    std::printf("checked: every value filled (pdftotext), every Block's name and default text read\n");
    return 0;
}
