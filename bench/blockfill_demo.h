/* The demo's Block template filled record by record, as kestro_demo fills
 * it: shared by the Block filling benchmark and the thread benchmark. */
#ifndef BLOCKFILL_DEMO_H
#define BLOCKFILL_DEMO_H

#include <cstdio>
#include <string>
#include <vector>

#include "kestro.h"

namespace bench {

inline std::string record_text(const char *field, long rec)
{
    return std::string(field) + " of record " + std::to_string(rec);
}

/* Ends the document and the object: 0, or 1 with the error printed. */
inline int finish(PDF *p)
{
    PDF_end_document(p, "");
    int err = PDF_get_errnum(p);
    if (err != 0)
        std::fprintf(stderr, "blockfill_bench: %s\n", PDF_get_errmsg(p));
    PDF_delete(p);
    return err != 0 ? 1 : 0;
}

/* The demo's template (every Block of every page filled by its kind, as
 * the demo does; a PDF Block and an image Block without a record's image
 * take their default files) for records of the demo's three kinds in turn:
 * two with a photo of their own, one without. */
inline int demo_job(const std::string &data, const std::string &out, long records)
{
    PDF *p = PDF_new();
    PDF_set_option(p, ("SearchPath={{" + data + "}}").c_str());
    if (PDF_begin_document(p, out.c_str(), 0, "") == -1)
        return 1;
    int tmpl = PDF_open_jov_document(p, "template.pdf", 0, "");
    int photos[3] = {PDF_load_image(p, "auto", "photo_anna.png", 0, ""),
                     PDF_load_image(p, "auto", "photo_ben.png", 0, ""), -1};
    if (tmpl == -1 || photos[0] == -1 || photos[1] == -1) {
        std::fprintf(stderr, "blockfill_bench: %s\n", PDF_get_errmsg(p));
        return 1;
    }
    struct filled {
        std::string name, kind;
    };
    int pages = (int) PDF_qorm_get_number(p, tmpl, "length:pages");
    std::vector<int> page(pages);
    std::vector<std::vector<filled>> blocks(pages);
    for (int n = 0; n < pages; n++) {
        page[n] = PDF_open_jov_page(p, tmpl, n + 1, "");
        if (page[n] == -1) {
            std::fprintf(stderr, "blockfill_bench: %s\n", PDF_get_errmsg(p));
            return 1;
        }
        int count = (int) PDF_qorm_get_number(p, tmpl, "length:pages[%d]/blocks", n);
        for (int b = 0; b < count; b++)
            blocks[n].push_back({PDF_qorm_get_string(p, tmpl, "pages[%d]/blocks[%d].key", n, b),
                                 PDF_qorm_get_string(p, tmpl, "pages[%d]/blocks[%d]/Subtype", n, b)});
    }
    for (long r = 0; r < records; r++) {
        int photo = photos[r % 3];
        for (int n = 0; n < pages; n++) {
            PDF_begin_page_ext(p, 0, 0, "width=a4.width height=a4.height");
            PDF_fit_jov_page(p, page[n], 0, 0, "adjustpage");
            for (const filled &b : blocks[n]) {
                int ok;
                if (b.kind == "Image") {
                    ok = PDF_fill_imageblock(p, page[n], b.name.c_str(),
                                             b.name == "photo" ? photo : -1, "");
                } else if (b.kind == "PDF") {
                    ok = PDF_fill_pdfblock(p, page[n], b.name.c_str(), -1, "");
                } else {
                    std::string text = record_text(b.name.c_str(), r);
                    ok = PDF_fill_textblock(p, page[n], b.name.c_str(), text.c_str(), 0,
                                            "textformat=utf8");
                }
                if (ok == -1) {
                    std::fprintf(stderr, "blockfill_bench: %s\n", PDF_get_errmsg(p));
                    return 1;
                }
            }
            PDF_end_page_ext(p, "");
        }
    }
    return finish(p);
}

}  // namespace bench

#endif
