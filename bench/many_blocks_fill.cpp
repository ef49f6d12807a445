/* The library's part of the benchmark of many Blocks on a page
 * (many_blocks.py): opens a document whose pages carry Blocks, places every
 * page and fills each Block named in the list by name with its value.
 *
 *     many_blocks_fill IN.pdf LIST OUT.pdf
 *
 * LIST holds one Block a line: the 1-based page number, a tab, the Block's
 * name, a tab and the value (8-bit text).  Prints one line of JSON: the
 * process's CPU time and the wall time from opening the document to ending
 * the output, the Blocks filled and the fills that failed, with the first
 * failure's message. */
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kestro.h"

namespace {

struct Fill {
    std::string name, value;
};

double cpu_now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: many_blocks_fill IN.pdf LIST OUT.pdf\n");
        return 2;
    }
    std::map<int, std::vector<Fill>> pages;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos)
            continue;
        pages[std::stoi(line.substr(0, a))].push_back({line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }

    PDF *p = PDF_new();
    if (p == nullptr)
        return 1;
    // kept across the library's jump back to PDF_CATCH
    volatile int filled = 0, failed = 0;
    std::string failure;
    const double cpu0 = cpu_now();
    const auto wall0 = std::chrono::steady_clock::now();
    PDF_TRY(p) {
        if (PDF_begin_document(p, argv[3], 0, "errorpolicy=return") == -1)
            failure = PDF_get_errmsg(p);
        const int doc = failure.empty() ? PDF_open_jov_document(p, argv[1], 0, "errorpolicy=return") : -1;
        if (failure.empty() && doc == -1)
            failure = PDF_get_errmsg(p);
        for (const auto &[number, fills] : pages) {
            if (doc == -1)
                break;
            const int page = PDF_open_jov_page(p, doc, number, "errorpolicy=return");
            if (page == -1) {
                failure = PDF_get_errmsg(p);
                break;
            }
            PDF_begin_page_ext(p, PDF_qorm_get_number(p, doc, "pages[%d]/width", number - 1),
                               PDF_qorm_get_number(p, doc, "pages[%d]/height", number - 1), "");
            PDF_fit_jov_page(p, page, 0, 0, "");
            for (const Fill &f : fills) {
                if (PDF_fill_textblock(p, page, f.name.c_str(), f.value.c_str(), 0, "errorpolicy=return") == -1) {
                    if (failed == 0)
                        failure = f.name + ": " + PDF_get_errmsg(p);
                    failed = failed + 1;
                } else {
                    filled = filled + 1;
                }
            }
            PDF_close_jov_page(p, page);
            PDF_end_page_ext(p, "");
        }
        if (doc != -1)
            PDF_close_jov_document(p, doc);
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        failure = std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p) + " (" + PDF_get_apiname(p) + ")";
        failed = failed > 0 ? failed : 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_now() - cpu0;
    PDF_delete(p);
    std::printf("{\"cpu\": %.4f, \"wall\": %.4f, \"filled\": %d, \"failed\": %d, \"failure\": %s}\n", cpu, wall,
                filled, failed, quoted(failure).c_str());
    return failed == 0 && failure.empty() ? 0 : 1;
}
