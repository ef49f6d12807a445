/* Sets a plain text into successive boxes with a Textflow: Times-Roman
 * 10 pt on 12 pt leading, one box of the given width per page, until the
 * text is placed.  Prints the process's CPU time (user and system), the
 * wall time and the page count as one line:
 *
 *     kestro <width> <cpu seconds> <wall seconds> <pages>
 *
 * textflow_bench.sh runs it beside the peers on the same text. */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_util.h"
#include "kestro.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: textflow_bench text-file width output.pdf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const double width = std::atof(argv[2]);
    const double margin = 36, height = 792;
    int pages = 0;
    bool ok = true;
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + ts.tv_nsec / 1e9;
    };
    const double cpu0 = cpu();
    const double seconds = bench::timed([&] {
        PDF *p = PDF_new();
        if (PDF_begin_document(p, argv[3], 0, "") != 1) {
            ok = false;
            return;
        }
        const int font = PDF_load_font(p, "Times-Roman", 0, "winansi", "");
        const std::string opts = "font " + std::to_string(font) +
                                 " fontsize 10 leading 12 begoptlistchar=none";
        const int tf = PDF_create_textflow(p, text.data(), (int) text.size(), opts.c_str());
        std::string r;
        do {
            PDF_begin_page_ext(p, width + 2 * margin, height, "");
            r = PDF_fit_textflow(p, tf, margin, margin, margin + width, height - margin, "");
            PDF_end_page_ext(p, "");
            pages++;
        } while (r == "_boxfull" || r == "_nextpage");
        ok = r == "_stop";
        PDF_delete_textflow(p, tf);
        PDF_end_document(p, "");
        PDF_delete(p);
    });
    std::printf("kestro %g %.3f %.3f %d\n", width, cpu() - cpu0, seconds, pages);
    return ok ? 0 : 1;
}
