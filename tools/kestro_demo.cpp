/* kestro_demo OUTDIR DATADIR: the main job of the library.  DATADIR holds a
 * template PDF whose pages carry Blocks of every kind (text lines, a
 * Textflow, an image and a PDF page; drawn with the block plug-in), a data
 * file of records and the files the Blocks name.  The demo writes one
 * personalised document to OUTDIR with one filled copy of the template per
 * record, and prints its path.
 *
 * kestro_demo --base FILE writes the bare template (without Blocks) that
 * the block plug-in got to draw its Blocks on. */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kestro.h"

namespace {

/* the bare template: a letter on A4 with a header, a frame for the
 * address, and a second page turned by 90 degrees for a certificate */
int write_base(const char *file)
{
    PDF *p = PDF_new();
    if (p == nullptr)
        return 1;
    if (PDF_begin_document(p, file, 0, "") == -1) {
        std::fprintf(stderr, "kestro_demo: %s\n", PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }
    int bold = PDF_load_font(p, "Helvetica-Bold", 0, "winansi", "");
    int regular = PDF_load_font(p, "Helvetica", 0, "winansi", "");

    PDF_begin_page_ext(p, 595, 842, "");
    PDF_setcolor(p, "fill", "rgb", 0.12, 0.30, 0.55, 0);
    PDF_rect(p, 0, 772, 595, 70);
    PDF_fill(p);
    PDF_setcolor(p, "fill", "gray", 1, 0, 0, 0);
    PDF_setfont(p, bold, 22);
    PDF_show_xy(p, "Kestro Travel", 40, 798);
    PDF_setcolor(p, "stroke", "gray", 0.7, 0, 0, 0);
    PDF_setlinewidth(p, 0.5);
    PDF_rect(p, 40, 600, 260, 90);
    PDF_stroke(p);
    PDF_setcolor(p, "fill", "gray", 0.3, 0, 0, 0);
    PDF_setfont(p, regular, 9);
    PDF_show_xy(p, "Kestro Travel, Harbour Road 1, 20095 Hamburg", 40, 140);
    PDF_end_page_ext(p, "");

    PDF_begin_page_ext(p, 595, 842, "rotate=90");
    PDF_setcolor(p, "stroke", "rgb", 0.12, 0.30, 0.55, 0);
    PDF_setlinewidth(p, 6);
    PDF_rect(p, 20, 20, 555, 802);
    PDF_stroke(p);
    PDF_end_page_ext(p, "");

    PDF_end_document(p, "");
    int errnum = PDF_get_errnum(p);
    if (errnum != 0)
        std::fprintf(stderr, "kestro_demo: error %d: %s\n", errnum, PDF_get_errmsg(p));
    PDF_delete(p);
    return errnum != 0 ? 1 : 0;
}

/* records: a header line of field names, then one line per record, the
 * fields separated by "|" */
std::vector<std::map<std::string, std::string>> read_records(const std::string &file)
{
    std::vector<std::map<std::string, std::string>> out;
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> names;
    auto split = [](const std::string &s) {
        std::vector<std::string> f;
        std::stringstream ss(s);
        std::string item;
        while (std::getline(ss, item, '|'))
            f.push_back(item);
        return f;
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (names.empty()) {
            names = split(line);
            continue;
        }
        std::vector<std::string> f = split(line);
        std::map<std::string, std::string> rec;
        for (size_t i = 0; i < names.size() && i < f.size(); i++)
            rec[names[i]] = f[i];
        out.push_back(rec);
    }
    return out;
}

/* "\n" in a record's text is a line break */
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--base") == 0)
        return write_base(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestro_demo OUTDIR DATADIR | kestro_demo --base FILE\n");
        return 2;
    }
    const std::string outdir = argv[1], data = argv[2];
    const std::string path = outdir + "/kestro_demo.pdf";
    auto records = read_records(data + "/records.txt");
    if (records.empty()) {
        std::fprintf(stderr, "kestro_demo: no records in %s/records.txt\n", data.c_str());
        return 1;
    }

    PDF *p = PDF_new();
    if (p == nullptr) {
        std::fprintf(stderr, "kestro_demo: could not create the library object\n");
        return 1;
    }
    /* the Blocks' default files and the records' images come from DATADIR */
    PDF_set_option(p, ("SearchPath={{" + data + "}}").c_str());
    /* a Block that can't be filled is reported, the job goes on */
    PDF_set_parameter(p, "errorpolicy", "return");
    if (PDF_begin_document(p, path.c_str(), 0, "") == -1) {
        std::fprintf(stderr, "kestro_demo: %s\n", PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }
    int tmpl = PDF_open_jov_document(p, "template.pdf", 0, "");
    if (tmpl == -1) {
        std::fprintf(stderr, "kestro_demo: %s\n", PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }
    int pages = (int) PDF_qorm_get_number(p, tmpl, "length:pages");
    std::vector<int> page(pages + 1, -1);
    for (int n = 1; n <= pages; n++)
        page[n] = PDF_open_jov_page(p, tmpl, n, "");
    int failures = 0;

    for (const auto &rec : records) {
        /* each record's own image, opened once per record */
        int photo = -1;
        auto it = rec.find("photo");
        if (it != rec.end() && !it->second.empty())
            photo = PDF_load_image(p, "auto", it->second.c_str(), 0, "");
        for (int n = 1; n <= pages; n++) {
            PDF_begin_page_ext(p, 0, 0, "width=a4.width height=a4.height");
            PDF_fit_jov_page(p, page[n], 0, 0, "adjustpage");
            /* every Block of the page, filled by its kind */
            int blocks = (int) PDF_qorm_get_number(p, tmpl, "length:pages[%d]/blocks", n - 1);
            for (int b = 0; b < blocks; b++) {
                std::string name =
                    PDF_qorm_get_string(p, tmpl, "pages[%d]/blocks[%d].key", n - 1, b);
                std::string kind =
                    PDF_qorm_get_string(p, tmpl, "pages[%d]/blocks[%d]/Subtype", n - 1, b);
                int r;
                auto field = rec.find(name);
                std::string value = field != rec.end() ? unescape(field->second) : "";
                if (kind == "Image") {
                    r = PDF_fill_imageblock(p, page[n], name.c_str(),
                                            name == "photo" ? photo : -1, "");
                } else if (kind == "PDF") {
                    r = PDF_fill_pdfblock(p, page[n], name.c_str(), -1, "");
                } else {
                    r = PDF_fill_textblock(p, page[n], name.c_str(), value.c_str(), 0,
                                           "textformat=utf8");
                }
                if (r == -1) {
                    failures++;
                    std::fprintf(stderr, "kestro_demo: Block '%s': %s\n", name.c_str(),
                                 PDF_get_errmsg(p));
                }
            }
            PDF_end_page_ext(p, "");
        }
        if (photo != -1)
            PDF_close_image(p, photo);
    }
    for (int n = 1; n <= pages; n++)
        PDF_close_jov_page(p, page[n]);
    PDF_close_jov_document(p, tmpl);
    PDF_end_document(p, "");
    int errnum = PDF_get_errnum(p);
    if (errnum != 0 && failures == 0) {
        std::fprintf(stderr, "kestro_demo: error %d: %s\n", errnum, PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }
    PDF_delete(p);
    std::printf("%s\n", path.c_str());
    std::printf("%zu records, %d pages each%s\n", records.size(), pages,
                failures != 0 ? " (some Blocks could not be filled, see above)" : "");
    return 0;
}
