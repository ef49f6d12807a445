/* Helpers of the image and fitting tests: raw images in virtual files, the
 * XObjects a page draws with their matrices, image files made by the
 * Debian image tools. */
#ifndef IMAGE_TESTKIT_H
#define IMAGE_TESTKIT_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gfx_testkit.h"

/* A raw image of w x h samples of the given components at 8 bits, held in
 * a virtual file; the loader's handle. */
inline int load_raw(PDF *p, const std::string &name, int w, int h, int components = 1,
                    const std::string &extra = "")
{
    std::string data(static_cast<size_t>(w) * static_cast<size_t>(h) *
                         static_cast<size_t>(components),
                     '\x80');
    PDF_create_pvf(p, name.c_str(), 0, data.data(), data.size(), "copy");
    std::string opts = "width " + std::to_string(w) + " height " + std::to_string(h) +
                       " components " + std::to_string(components) + " bpc 8 " + extra;
    return PDF_load_image(p, "raw", name.c_str(), 0, opts.c_str());
}

/* One image drawn by a content stream: its resource name and the matrix in
 * effect (a b c d e f). */
struct DrawnXObject {
    std::string name;
    std::array<double, 6> m;
};

/* Follows q, Q and cm through content text and records every Do. */
inline std::vector<DrawnXObject> drawn_xobjects(const std::string &content)
{
    std::vector<DrawnXObject> out;
    std::vector<std::array<double, 6>> stack;
    std::array<double, 6> ctm = {1, 0, 0, 1, 0, 0};
    std::vector<double> nums;
    std::string lastname;
    std::istringstream in(content);
    std::string tok;
    while (in >> tok) {
        char *end = nullptr;
        double v = std::strtod(tok.c_str(), &end);
        if (end != tok.c_str() && *end == 0) {
            nums.push_back(v);
            continue;
        }
        if (tok == "q") {
            stack.push_back(ctm);
        } else if (tok == "Q") {
            if (!stack.empty()) {
                ctm = stack.back();
                stack.pop_back();
            }
        } else if (tok == "cm" && nums.size() >= 6) {
            const double *a = &nums[nums.size() - 6];
            std::array<double, 6> r;
            r[0] = a[0] * ctm[0] + a[1] * ctm[2];
            r[1] = a[0] * ctm[1] + a[1] * ctm[3];
            r[2] = a[2] * ctm[0] + a[3] * ctm[2];
            r[3] = a[2] * ctm[1] + a[3] * ctm[3];
            r[4] = a[4] * ctm[0] + a[5] * ctm[2] + ctm[4];
            r[5] = a[4] * ctm[1] + a[5] * ctm[3] + ctm[5];
            ctm = r;
        } else if (tok[0] == '/') {
            lastname = tok.substr(1);
        } else if (tok == "Do") {
            out.push_back({lastname, ctm});
        }
        nums.clear();
    }
    return out;
}

/* The content stream of the document's only page that draws XObjects. */
inline std::string drawing_stream(const GfxDoc &g)
{
    size_t pos = 0;
    while ((pos = g.text.find("stream\n", pos)) != std::string::npos) {
        if (pos >= 3 && g.text.compare(pos - 3, 3, "end") == 0) {
            pos += 7;
            continue;
        }
        size_t b = pos + 7, e = g.text.find("endstream", b);
        if (e == std::string::npos)
            break;
        std::string body = g.text.substr(b, e - b);
        if (body.find(" Do") != std::string::npos && body.find(" cm") != std::string::npos)
            return body;
        pos = e + 9;
    }
    return "";
}

/* Runs an image tool's command line; its combined output when it fails. */
inline ::testing::AssertionResult make_image(const std::string &cmd)
{
    RunResult r = run(cmd);
    if (r.status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cmd << ": " << r.output;
}

/* The object numbers of the image XObjects of a file written without
 * object streams, in file order. */
inline std::vector<int> image_objects(const std::string &pdf)
{
    std::vector<int> out;
    size_t pos = 0;
    while ((pos = pdf.find("/Subtype/Image", pos)) != std::string::npos) {
        size_t obj = pdf.rfind(" 0 obj", pos);
        size_t start = pdf.rfind('\n', obj);
        out.push_back(std::atoi(pdf.c_str() + (start == std::string::npos ? 0 : start + 1)));
        pos += 14;
    }
    return out;
}

/* The stream data of object n as stored in the file. */
inline std::string raw_stream(const std::string &path, int n)
{
    return run("qpdf --show-object=" + std::to_string(n) + " --raw-stream-data " + path).out;
}

/* The rows of "pdfimages -list" after its two header lines, each split into
 * its columns. */
inline std::vector<std::vector<std::string>> pdfimages_list(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(run("pdfimages -list " + path).out);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (n++ < 2)
            continue;
        std::istringstream ls(line);
        std::vector<std::string> cols;
        std::string c;
        while (ls >> c)
            cols.push_back(c);
        if (!cols.empty())
            rows.push_back(cols);
    }
    return rows;
}

/* Differing pixels (ImageMagick's AE at 2% fuzz) between page n of the
 * PDF (one point per image pixel) and ImageMagick's decode of the source,
 * upright by its orientation and flattened on white; -1 when a tool
 * fails.  pdftoppm renders the page at 288 dpi, sampled down to one pixel
 * per image pixel: at 72 dpi it resamples images by a fraction of a pixel.
 * MuPDF renders it at 72 dpi. */
inline long render_differs(const std::string &pdf, int page, const std::string &source,
                           const std::string &workdir, Renderer renderer = Renderer::poppler)
{
    const std::string n = std::to_string(page);
    const bool mu = renderer == Renderer::mupdf;
    const std::string out = workdir + (mu ? "/mupdf" : "/render") + n;
    if (mu) {
        if (run("mutool draw -q -r 72 -c rgb -o " + out + "s.png " + pdf + " " + n).status != 0)
            return -1;
    } else {
        if (run("pdftoppm -r 288 -png -singlefile -f " + n + " -l " + n + " " + pdf + " " + out)
                .status != 0)
            return -1;
        if (run("convert " + out + ".png -sample 25% " + out + "s.png").status != 0)
            return -1;
    }
    const std::string ref = workdir + "/ref" + n + ".png";
    if (run("convert '" + source + "' -auto-orient -background white -alpha remove -alpha off "
            "-depth 8 -type TrueColor " + ref).status != 0)
        return -1;
    RunResult c = run("compare -metric AE -fuzz 2% " + out + "s.png " + ref + " null:");
    if (std::getenv("KESTRO_KEEP_RENDER") != nullptr)
        run("cp " + out + "s.png " + ref + " /tmp/");
    if (c.err.empty() || (c.status != 0 && c.status != 1))
        return -1;
    return std::atol(c.err.c_str());
}

/* The same for both renderers: the larger count, -1 when a tool fails. */
inline long renders_differ(const std::string &pdf, int page, const std::string &source,
                           const std::string &workdir)
{
    const long a = render_differs(pdf, page, source, workdir, Renderer::poppler);
    const long b = render_differs(pdf, page, source, workdir, Renderer::mupdf);
    return a < 0 || b < 0 ? -1 : std::max(a, b);
}

/* Page n as drawn at one point per image pixel, one pixel per image
 * pixel: MuPDF at 72 dpi, poppler at 288 dpi taking the middle of each
 * 4 x 4 (at 72 dpi it resamples by a fraction of a pixel). */
inline bool drawn_pixels(const std::string &pdf, int n, Renderer r, PageImage *out)
{
    const int s = r == Renderer::poppler ? 4 : 1;
    PageImage img;
    if (!render_page(pdf, n, &img, 72 * s, r))
        return false;
    out->width = img.width / s;
    out->height = img.height / s;
    out->rgb.clear();
    for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++) {
            const size_t at = 3 * (static_cast<size_t>(y * s + s / 2) * img.width + x * s + s / 2);
            out->rgb.insert(out->rgb.end(), &img.rgb[at], &img.rgb[at] + 3);
        }
    return true;
}

/* columns of pdfimages -list */
enum { li_page, li_num, li_type, li_width, li_height, li_color, li_comp, li_bpc, li_enc,
       li_interp, li_object, li_id, li_xppi, li_yppi };

#if defined(__SANITIZE_ADDRESS__)
constexpr int time_scale = 8;   /* the sanitizer's own work */
#else
constexpr int time_scale = 1;
#endif

/* Loads an image of the given type from `in` and places it on a page of
 * `out`, in a child process whose time and memory are measured: status 0
 * when everything went without error, 10-12 for the step that failed. */
inline ChildResult place_image_in_child(const char *type, const std::string &in,
                                        const std::string &out)
{
    return run_in_child(
        [&] {
            TestDoc d;
            if (PDF_begin_document(d.p, out.c_str(), 0, "") != 1)
                return 10;
            const int im = PDF_load_image(d.p, type, in.c_str(), 0, "errorpolicy=return");
            if (im < 0)
                return 11;
            PDF_begin_page_ext(d.p, 400, 400, "");
            PDF_fit_image(d.p, im, 0, 0, "boxsize={400 400} fitmethod=meet");
            PDF_end_page_ext(d.p, "");
            PDF_end_document(d.p, "");
            return d.errors.count == 0 ? 0 : 12;
        },
        60 * time_scale);
}

#endif
