/* Helpers of the graphics tests: a one-page document written uncompressed
 * and without object streams, the page's content operators read back, and
 * pixels of the page rendered at 72 dpi (support_gfx.cpp). */
#ifndef GFX_TESTKIT_H
#define GFX_TESTKIT_H

#include <functional>
#include <string>

#include "text_search.h"
#include <vector>

#include "doc_testkit.h"

/* Writes a document with one page of the given size and page options; draw
 * runs with the page open.  The file stays in dir. */
struct GfxDoc {
    TestDoc d;
    TempDir dir;
    std::string path;
    std::string text;       /* the whole file */

    explicit GfxDoc(const std::string &docopts = "") { begin(docopts); }

    void begin(const std::string &docopts)
    {
        path = dir.file("gfx.pdf");
        std::string opts = "objectstreams={none} " + docopts;
        EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, opts.c_str()), 1)
            << d.errors.last;
        PDF_set_value(d.p, "compress", 0);
    }

    void page(const std::function<void(PDF *)> &draw, double w = 200, double h = 200,
              const char *pageopts = "")
    {
        PDF_begin_page_ext(d.p, w, h, pageopts);
        draw(d.p);
        PDF_end_page_ext(d.p, "");
    }

    std::string finish()
    {
        PDF_end_document(d.p, "");
        text = slurp(path);
        return text;
    }

    /* the bodies of all streams, one after another */
    std::string streams() const
    {
        std::string out;
        size_t pos = 0;
        while ((pos = text.find("stream\n", pos)) != std::string::npos) {
            if (pos >= 3 && text.compare(pos - 3, 3, "end") == 0) {
                pos += 7;
                continue;
            }
            size_t b = pos + 7;
            size_t e = text.find("endstream", b);
            if (e == std::string::npos)
                break;
            std::string body = text.substr(b, e - b);
            if (!body.empty() && body.back() == '\n')
                body.pop_back();       /* the line end before endstream */
            out += body;
            pos = e + 9;
        }
        return out;
    }
};

/* One page's content operators: what draw wrote, without what the page
 * writes itself (the top-down flip). */
inline std::string page_ops(const std::function<void(PDF *)> &draw,
                            const char *pageopts = "", double w = 200, double h = 200)
{
    GfxDoc g;
    g.page(draw, w, h, pageopts);
    g.finish();
    std::string s = g.streams();
    std::string flip = "1 0 0 -1 0 ";
    if (s.compare(0, flip.size(), flip) == 0)
        s = s.substr(s.find('\n') + 1);
    return s;
}


/* A page rendered at 72 dpi: one pixel per unit, origin top left. */
struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    /* renders the first page of pdf through pdftoppm into prefix.ppm */
    bool load(const std::string &pdf, const std::string &prefix);
    /* the same through Ghostscript's ppmraw device */
    bool load_gs(const std::string &pdf, const std::string &prefix);
    bool parse(const std::string &ppm);

    /* red, green and blue of a pixel */
    const unsigned char *px(int x, int y) const
    {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                     static_cast<size_t>(x)) * 3];
    }

    /* gray level of the pixel in column x, row y (0 black, 255 white) */
    int gray(int x, int y) const
    {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) +
                    static_cast<size_t>(x)) * 3;
        return (rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3;
    }
};

#endif
