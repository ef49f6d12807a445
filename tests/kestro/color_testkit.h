/* Helpers of the colour tests: a library object with a document written to
 * memory, internal calls run in a library try frame, and the page content
 * read back uncompressed. */
#ifndef COLOR_TESTKIT_H
#define COLOR_TESTKIT_H

#include <gtest/gtest.h>

#include <string>

#include "text_search.h"

#include "api_testkit.h"
#include "p_color.h"
#include "p_page.h"
#include "p_xmp.h"

class ColorDoc {
public:
    explicit ColorDoc(const char *optlist = "")
    {
        p = PDF_new();
        begin_rc = raised(p, [&] {
            pdf__begin_document(p, "", 0, optlist);
            pdc_set_compresslevel(p->output, 0);
            /* PDF/X documents need both entries */
            pdf__set_info(p, "Creator", "color tests", 11);
            pdf__set_info(p, "Title", "colors", 6);
        });
    }
    ~ColorDoc()
    {
        pdf_cleanup_colorspaces(p);
        PDF_delete(p);
    }
    ColorDoc(const ColorDoc &) = delete;
    ColorDoc &operator=(const ColorDoc &) = delete;

    int begin_page(double w = 100, double h = 100)
    {
        return raised(p, [&] { pdf__begin_page_ext(p, w, h, ""); });
    }
    int end_page()
    {
        return raised(p, [&] { pdf__end_page_ext(p, ""); });
    }
    /* raw content operators, as a painting operator would write them */
    void content(const char *text) { pdc_puts(p->output, text); }

    int setcolor(const char *fstype, const char *cs, double c1 = 0, double c2 = 0,
                 double c3 = 0, double c4 = 0)
    {
        return raised(p, [&] { pdf__setcolor(p, fstype, cs, c1, c2, c3, c4); });
    }

    /* ends the document; the whole file */
    std::string finish()
    {
        std::string pdf;
        int rc = raised(p, [&] {
            pdf__end_document(p, "");
            long size = 0;
            const char *buf = pdf__get_buffer(p, &size, pdc_true);
            pdf.assign(buf, static_cast<size_t>(size));
        });
        EXPECT_EQ(rc, 0) << errmsg(p);
        return pdf;
    }

    PDF *p;
    int begin_rc;
};


#endif
