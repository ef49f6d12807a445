/* Block filling against the same work done without Blocks: a one-page
 * template with 10 Blocks (text lines, a Textflow, an image) filled for
 * every record, beside placing the same page and fitting the same texts and
 * image at the same places with the plain functions.  Each job runs in a
 * child process for its time and peak memory; the job runs for two record
 * counts, so that growth of memory with the records shows.
 *
 * Then the demo's template is filled for a sixth of demo-records and for all
 * of them (records per second, growth of the time per record, file size).
 *
 *     blockfill_bench [records] [output-dir] [demo-records] [data-dir] [rounds]
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "blockfill_demo.h"
#include "kestro.h"

namespace {

using bench::demo_job;
using bench::finish;
using bench::record_text;

struct block {
    const char *name;
    double rect[4];
    const char *kind;           /* "Text", "Textflow", "Image" */
};

const block blocks[] = {
    {"name", {40, 760, 300, 780}, "Text"},     {"street", {40, 740, 300, 760}, "Text"},
    {"city", {40, 720, 300, 740}, "Text"},     {"country", {40, 700, 300, 720}, "Text"},
    {"date", {400, 760, 555, 780}, "Text"},    {"ref", {400, 740, 555, 760}, "Text"},
    {"greeting", {40, 640, 555, 660}, "Text"}, {"closing", {40, 200, 300, 220}, "Text"},
    {"body", {40, 300, 555, 620}, "Textflow"}, {"logo", {455, 60, 555, 160}, "Image"},
};

std::string number(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

/* the template: one A4 page with its Blocks, written by hand as the block
 * plug-in writes them (each Block dictionary an object of its own) */
std::string template_pdf()
{
    std::vector<std::string> objs = {"<</Type/Catalog/Pages 2 0 R>>",
                                     "<</Type/Pages/Kids[3 0 R]/Count 1>>", "", ""};
    std::string entries;
    for (const block &b : blocks) {
        std::string rect = std::string("[").append(number(b.rect[0])) + " " + number(b.rect[1]) +
                           " " + number(b.rect[2]) + " " + number(b.rect[3]) + "]";
        std::string kind = b.kind;
        std::string d = "<</Type/Block/Name(" + std::string(b.name) + ")/Rect" + rect;
        if (kind == "Image")
            d += "/Subtype/Image/fitmethod/meet";
        else
            d += "/Subtype/Text/fontname(Helvetica)/fontsize 11/fitmethod/auto" +
                 std::string(kind == "Textflow" ? "/textflow true" : "");
        objs.push_back(d + ">>");
        entries += std::string("/") + b.name + " " + std::to_string(objs.size()) + " 0 R\n";
    }
    std::string content = "0.9 g 0 800 595 42 re f 0 g\n";
    objs[2] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/PieceInfo<</Kestro"
              "<</LastModified(D:20270101)/Private<</Version 9/Blocks<<" +
              entries + ">>>>>>>>>>";
    objs[3] = "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content +
              "\nendstream";
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offs;
    for (size_t i = 0; i < objs.size(); i++) {
        offs.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t x = pdf.size();
    pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offs) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objs.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(x) + "\n%%EOF\n";
    return pdf;
}

/* a grey ramp as raw samples (the raw image type needs no reader) */
std::string raw_image(int w, int h)
{
    std::string d((size_t) w * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            d[(size_t) y * w + x] = (char) ((x * 255) / w);
    return d;
}

const char *body_text =
    "Thank you for travelling with us. This letter confirms the details of your journey; "
    "please keep it with your papers and show it at the check-in desk.";

bool have_textflow()
{
    const api_function_table *api = PDF_get_api();
    return api != nullptr && api->PDF_create_textflow != nullptr;
}

/* fill: the Blocks; otherwise the same texts and image placed directly */
int job(const std::string &dir, const std::string &out, long records, bool fill)
{
    PDF *p = PDF_new();
    PDF_set_option(p, ("SearchPath={{" + dir + "}}").c_str());
    if (PDF_begin_document(p, out.c_str(), 0, "") == -1)
        return 1;
    int doc = PDF_open_jov_document(p, "bench_template.pdf", 0, "");
    int page = PDF_open_jov_page(p, doc, 1, "");
    int image = PDF_load_image(p, "raw", "bench_logo.raw", 0, "width=64 height=64 components=1 bpc=8");
    if (doc == -1 || page == -1 || image == -1) {
        std::fprintf(stderr, "blockfill_bench: %s\n", PDF_get_errmsg(p));
        return 1;
    }
    const bool textflow = have_textflow();
    for (long r = 0; r < records; r++) {
        PDF_begin_page_ext(p, 595, 842, "");
        PDF_fit_jov_page(p, page, 0, 0, "");
        for (const block &b : blocks) {
            std::string kind = b.kind;
            if (kind == "Textflow" && !textflow)
                continue;
            std::string text = kind == "Textflow" ? body_text : record_text(b.name, r);
            double w = b.rect[2] - b.rect[0], h = b.rect[3] - b.rect[1];
            if (fill) {
                int ok;
                if (kind == "Image")
                    ok = PDF_fill_imageblock(p, page, b.name, image, "");
                else
                    ok = PDF_fill_textblock(p, page, b.name, text.c_str(), 0, "");
                if (ok == -1) {
                    std::fprintf(stderr, "blockfill_bench: %s\n", PDF_get_errmsg(p));
                    return 1;
                }
            } else if (kind == "Image") {
                PDF_fit_image(p, image, b.rect[0], b.rect[1],
                              ("boxsize={" + number(w) + " " + number(h) + "} fitmethod=meet")
                                  .c_str());
            } else if (kind == "Textflow") {
                /* through the function table: a build without Textflow has
                 * empty slots there */
                const api_function_table *api = PDF_get_api();
                int tf = api->PDF_create_textflow(p, text.c_str(), 0,
                                                  "fontname=Helvetica encoding=builtin fontsize=11");
                api->PDF_fit_textflow(p, tf, b.rect[0], b.rect[1], b.rect[2], b.rect[3], "");
                api->PDF_delete_textflow(p, tf);
            } else {
                PDF_fit_textline(p, text.c_str(), 0, b.rect[0], b.rect[1],
                                 ("fontname=Helvetica encoding=builtin fontsize=11 boxsize={" +
                                  number(w) + " " + number(h) + "} fitmethod=auto")
                                     .c_str());
            }
        }
        PDF_end_page_ext(p, "");
    }
    return finish(p);
}

/* records per second of the demo's template at two record counts, the
 * growth of the time per record from the smaller to the larger and the
 * file sizes; the counts alternate in rounds and the fastest run counts */
void demo(const std::string &data, const std::string &dir, long small, long large, int rounds)
{
    std::string out = dir + "/bench_demo.pdf";
    bench::ChildResult best[2];
    for (int round = 0; round < rounds; round++) {
        long counts[2] = {small, large};
        for (int i = 0; i < 2; i++) {
            bench::ChildResult r = bench::measure(out, [&] { return demo_job(data, out, counts[i]); });
            if (!r.ok) {
                std::printf("demo template, %ld records: FAILED\n", counts[i]);
                return;
            }
            if (round == 0 || r.seconds < best[i].seconds)
                best[i] = r;
        }
    }
    long counts[2] = {small, large};
    for (int i = 0; i < 2; i++)
        std::printf("demo template %6ld records: %7.3f s  %7.0f records/s  %6.1f us/record  "
                    "%lld bytes (%.0f per record)  peak %ld KB\n",
                    counts[i], best[i].seconds, counts[i] / best[i].seconds,
                    1e6 * best[i].seconds / counts[i], best[i].bytes,
                    (double) best[i].bytes / counts[i], best[i].peak_kb);
    std::printf("demo template growth: time per record at %ld records / at %ld records = %.3f\n",
                large, small, (best[1].seconds / large) / (best[0].seconds / small));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    long records = argc > 1 ? std::atol(argv[1]) : 10000;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    long demo_records = argc > 3 ? std::atol(argv[3]) : 30000;
    std::string data = argc > 4 && *argv[4] != 0 ? argv[4] : BLOCKFILL_DATA;
    int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    {
        FILE *f = std::fopen((dir + "/bench_template.pdf").c_str(), "wb");
        std::string t = template_pdf();
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
        f = std::fopen((dir + "/bench_logo.raw").c_str(), "wb");
        std::string img = raw_image(64, 64);
        std::fwrite(img.data(), 1, img.size(), f);
        std::fclose(f);
    }
    std::printf("Blocks per record: %d (the Textflow Block %s)\n",
                have_textflow() ? 10 : 9, have_textflow() ? "filled" : "left out: no Textflow");
    std::fflush(stdout);
    for (long n : {records / 10, records}) {
        if (n <= 0)
            continue;
        std::string fill_out = dir + "/bench_blocks.pdf", plain_out = dir + "/bench_plain.pdf";
        bench::ChildResult f = bench::measure(fill_out, [&] { return job(dir, fill_out, n, true); });
        bench::ChildResult d = bench::measure(plain_out, [&] { return job(dir, plain_out, n, false); });
        std::printf("%6ld records  Blocks: %7.3f s (%6.1f us/record, peak %6ld KB, %lld bytes)  "
                    "without Blocks: %7.3f s (%6.1f us/record, peak %6ld KB)  ratio %.2f  %s\n",
                    n, f.seconds, 1e6 * f.seconds / n, f.peak_kb, f.bytes, d.seconds,
                    1e6 * d.seconds / n, d.peak_kb, d.seconds > 0 ? f.seconds / d.seconds : 0,
                    f.ok && d.ok ? "ok" : "FAILED");
        std::fflush(stdout);
    }
    if (demo_records > 0)
        demo(data, dir, demo_records / 6, demo_records, rounds);
    return 0;
}
