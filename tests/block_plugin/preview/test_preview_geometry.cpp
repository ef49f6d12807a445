// Templates whose pages are rotated, cropped or have their media box away
// from the origin: Blocks drawn with the block tool on a page of a
// documentation PDF (and the demo's certificate page), previewed through
// plughost and filled by the library after placing the page with
// cloneboxes, with adjustpage and plainly. Each output page must show the
// template's pixels and words (pdftoppm, pdftotext) where the template
// shows them, and each Block's contents upright inside the rectangle drawn
// (pdftotext, mutool).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kestro.h"
#include "pdf_readers.h"
#include "plughost_runner.h"
#include "testkit.h"
#include "text_pattern.h"
#include "tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::QpdfObjects;

const std::string kData = std::string(KESTRO_SOURCE_DIR) + "/tests/data/blockfill/";
const std::string kManual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A rectangle; on the shown page x runs right and y down from its top left.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::string Text(const Box& b)
{
    std::ostringstream s;
    s << "[" << b.x0 << " " << b.y0 << " " << b.x1 << " " << b.y1 << "]";
    return s.str();
}

bool Inside(const Box& inner, const Box& outer, double slack)
{
    return inner.x0 >= outer.x0 - slack && inner.x1 <= outer.x1 + slack && inner.y0 >= outer.y0 - slack &&
           inner.y1 <= outer.y1 + slack;
}

bool Meet(const Box& a, const Box& b, double slack)
{
    return a.x0 < b.x1 + slack && b.x0 < a.x1 + slack && a.y0 < b.y1 + slack && b.y0 < a.y1 + slack;
}

// A page's geometry: the visible box (CropBox, else MediaBox) and /Rotate.
struct Geometry {
    std::vector<double> media, crop;
    int rotate = 0;

    const std::vector<double>& Visible() const { return crop.empty() ? media : crop; }
    double Width() const { return Visible()[2] - Visible()[0]; }
    double Height() const { return Visible()[3] - Visible()[1]; }
    // The size shown: turned for 90 and 270.
    double ShownWidth() const { return rotate % 180 == 0 ? Width() : Height(); }
    double ShownHeight() const { return rotate % 180 == 0 ? Height() : Width(); }

    // A point of the page's own space on the shown page, y up from the
    // shown page's lower left corner.
    void Show(double ux, double uy, double& x, double& y) const
    {
        const double dx = ux - Visible()[0], dy = uy - Visible()[1];
        switch (rotate) {
        case 90: x = dy, y = Width() - dx; break;
        case 180: x = Width() - dx, y = Height() - dy; break;
        case 270: x = Height() - dy, y = dx; break;
        default: x = dx, y = dy; break;
        }
    }
    // The inverse of Show.
    void Unshow(double x, double y, double& ux, double& uy) const
    {
        double dx, dy;
        switch (rotate) {
        case 90: dy = x, dx = Width() - y; break;
        case 180: dx = Width() - x, dy = Height() - y; break;
        case 270: dy = Height() - x, dx = y; break;
        default: dx = x, dy = y; break;
        }
        ux = dx + Visible()[0];
        uy = dy + Visible()[1];
    }
    // A Rect of the page's own space as the shown page's box.
    Box Shown(const std::vector<double>& rect) const
    {
        double xa, ya, xb, yb;
        Show(rect[0], rect[1], xa, ya);
        Show(rect[2], rect[3], xb, yb);
        const double h = ShownHeight();
        return {std::min(xa, xb), h - std::max(ya, yb), std::max(xa, xb), h - std::min(ya, yb)};
    }
};

std::vector<double> Numbers(const Json& array)
{
    std::vector<double> out;
    for (const Json& n : array.items)
        out.push_back(n.number);
    return out;
}

// A page entry, taken from the page tree's node when the page inherits it.
const Json& Entry(const QpdfObjects& pdf, const Json& page, const std::string& key)
{
    if (page.Has(key))
        return pdf.Resolve(page[key]);
    return pdf.Resolve(pdf.Resolve(page["/Parent"])[key]);
}

Geometry PageGeometry(const QpdfObjects& pdf, int index)
{
    const Json& page = pdf.Page(index);
    Geometry g;
    g.media = Numbers(Entry(pdf, page, "/MediaBox"));
    g.crop = Numbers(Entry(pdf, page, "/CropBox"));
    g.rotate = ((static_cast<int>(Entry(pdf, page, "/Rotate").number) % 360) + 360) % 360;
    return g;
}

struct Word {
    std::string text;
    Box box;
};

struct ShownPage {
    double width = 0, height = 0;
    std::vector<Word> words;
};

// The size pdfinfo gives one page, turned as the page is shown, and the
// words pdftotext finds on it within the crop box.
ShownPage Words(const std::string& file, int page)
{
    const std::string n = std::to_string(page);
    ShownPage shown;
    const std::string info = run("pdfinfo -f " + n + " -l " + n + " '" + file + "'").out;
    TextMatch m;
    if (text_search(info, "size: +([0-9.]+) x ([0-9.]+)", &m)) {
        shown.width = std::stod(m[1]);
        shown.height = std::stod(m[2]);
    }
    if (text_search(info, "rot: +(90|270)\n", &m))
        std::swap(shown.width, shown.height);
    const std::string out = run("pdftotext -cropbox -bbox -f " + n + " -l " + n + " '" + file + "' -").out;
    const TextPattern re("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (const TextMatch &it : re.all(out))
        shown.words.push_back({it[5], {std::stod(it[1]), std::stod(it[2]), std::stod(it[3]),
                                          std::stod(it[4])}});
    return shown;
}

// The images drawn on one page as mutool shows them: their transforms in
// the shown page, y down.
std::vector<std::vector<double>> Images(const std::string& file, int page)
{
    const std::string out = run("mutool trace '" + file + "' " + std::to_string(page) + " 2>/dev/null").out;
    std::vector<std::vector<double>> images;
    const TextPattern re("<fill_image[^>]*transform=\"([-0-9. ]+)\"");
    for (const TextMatch &it : re.all(out)) {
        std::istringstream in(it[1]);
        std::vector<double> t(6);
        for (double& v : t)
            in >> v;
        images.push_back(t);
    }
    return images;
}

// One page rendered by pdftoppm in gray at 36 dpi (a pixel is two points)
// within its crop box, without its annotations.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    int At(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]); }
};

Gray Render(const std::string& file, int page, const std::string& prefix)
{
    const std::string n = std::to_string(page);
    Gray g;
    if (run("pdftoppm -cropbox -gray -r 36 -hide-annotations -singlefile -f " + n + " -l " + n + " '" + file + "' '" + prefix +
            "'")
            .status != 0)
        return g;
    const std::string data = slurp(prefix + ".pgm");
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    in >> magic >> g.width >> g.height >> max;
    if (magic != "P5" || max != 255)
        return Gray();
    const size_t start = static_cast<size_t>(in.tellg()) + 1;
    g.pixels = data.substr(start, static_cast<size_t>(g.width) * g.height);
    return g;
}

// A Block of the template, its rectangle on the shown page and what its
// default contents put there.
struct ShownBlock {
    std::string name, subtype, text;
    std::vector<double> rect;
    Box shown;
    double fontsize = 12;
};

std::vector<ShownBlock> TemplateBlocks(const QpdfObjects& pdf, int index, const Geometry& g)
{
    std::vector<ShownBlock> out;
    for (const auto& [name, saved] : pdf.Blocks(index)) {
        ShownBlock b;
        b.name = name;
        b.subtype = saved.dict["/Subtype"].Str();
        b.rect = saved.rect;
        b.shown = g.Shown(saved.rect);
        const char* entry = b.subtype == "/Text" ? "/defaulttext" : b.subtype == "/Image" ? "/defaultimage" : "/defaultpdf";
        b.text = saved.dict[entry].Str();
        if (b.text.rfind("u:", 0) == 0)
            b.text = b.text.substr(2);
        if (saved.dict.Has("/fontsize"))
            b.fontsize = saved.dict["/fontsize"].number;
        if (!b.text.empty())
            out.push_back(b);
    }
    return out;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// One output page judged against the template page: the same shown size,
// every template word away from the Blocks at its place, each Block's
// contents upright inside its rectangle.
void ExpectShownLikeTemplate(const std::string& what, const std::string& file, int page, const ShownPage& tpl,
                             const Gray& tplPixels, const std::vector<ShownBlock>& blocks)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(file_exists(file));
    EXPECT_TRUE(qpdf_ok(file));
    EXPECT_TRUE(gs_ok(file));
    const ShownPage out = Words(file, page);
    EXPECT_NEAR(out.width, tpl.width, 0.01);
    EXPECT_NEAR(out.height, tpl.height, 0.01);

    int compared = 0;
    std::vector<std::string> missing;
    for (const Word& w : tpl.words) {
        if (std::any_of(blocks.begin(), blocks.end(), [&](const ShownBlock& b) { return Meet(w.box, b.shown, 4); }))
            continue;
        ++compared;
        const bool found = std::any_of(out.words.begin(), out.words.end(), [&](const Word& o) {
            return o.text == w.text && std::fabs(o.box.x0 - w.box.x0) < 0.6 && std::fabs(o.box.y0 - w.box.y0) < 0.6 &&
                   std::fabs(o.box.x1 - w.box.x1) < 0.6 && std::fabs(o.box.y1 - w.box.y1) < 0.6;
        });
        if (!found && missing.size() < 5)
            missing.push_back(w.text + " " + Text(w.box));
    }
    EXPECT_TRUE(missing.empty()) << compared << " template words, not at their place e.g. " << missing[0];

    // The pixels away from the Blocks, the template's ink among them.
    const Gray pixels = Render(file, page, file + "-" + std::to_string(page));
    ASSERT_EQ(pixels.width, tplPixels.width);
    ASSERT_EQ(pixels.height, tplPixels.height);
    int ink = 0, differ = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const Box at{2.0 * x, 2.0 * y, 2.0 * x + 2, 2.0 * y + 2};
            if (std::any_of(blocks.begin(), blocks.end(), [&](const ShownBlock& b) { return Meet(at, b.shown, 4); }))
                continue;
            ink += tplPixels.At(x, y) < 128;
            differ += std::abs(tplPixels.At(x, y) - pixels.At(x, y)) > 60;
        }
    EXPECT_GT(ink, 200);
    EXPECT_LE(differ, pixels.width * pixels.height / 1000) << ink << " dark pixels in the template";

    const std::vector<std::vector<double>> images = Images(file, page);
    for (const ShownBlock& b : blocks) {
        SCOPED_TRACE(b.name + " " + Text(b.shown));
        if (b.subtype == "/Image") {
            // Upright: no turn, neither mirrored nor upside down.
            const bool found = std::any_of(images.begin(), images.end(), [&](const std::vector<double>& t) {
                return std::fabs(t[1]) < 0.01 && std::fabs(t[2]) < 0.01 && t[0] > 1 && t[3] > 1 &&
                       Inside({t[4], t[5], t[4] + t[0], t[5] + t[3]}, b.shown, 1);
            });
            EXPECT_TRUE(found) << images.size() << " images";
            continue;
        }
        const std::vector<std::string> expected = b.subtype == "/Text" ? Split(b.text) : std::vector<std::string>{"APPROVED"};
        std::vector<Box> boxes;
        for (const std::string& text : expected) {
            auto it = std::find_if(out.words.begin(), out.words.end(), [&](const Word& o) {
                const double middle = (o.box.y0 + o.box.y1) / 2;
                return o.text == text && o.box.x0 >= b.shown.x0 - 1 && o.box.x1 <= b.shown.x1 + 1 &&
                       middle >= b.shown.y0 && middle <= b.shown.y1;
            });
            ASSERT_NE(it, out.words.end()) << text;
            if (text.size() >= 4) {
                EXPECT_GT(it->box.x1 - it->box.x0, it->box.y1 - it->box.y0) << text << " upright";
            }
            boxes.push_back(it->box);
        }
        if (b.subtype == "/Text") {
            // A text line starts at the left and stands on the bottom edge.
            EXPECT_NEAR(boxes.front().x0, b.shown.x0, 1.5);
            for (const Box& w : boxes) {
                EXPECT_GE(w.y1, b.shown.y1 - 0.5);
                EXPECT_LE(w.y1, b.shown.y1 + 0.35 * b.fontsize);
            }
        }
    }
}

enum class Placing { Clone, Adjust, Plain };

// The library's own fill of every Block of one template page.
std::string LibraryFill(const std::string& tpl, int page, const std::string& folder,
                        const std::vector<ShownBlock>& blocks, Placing placing, const std::string& out)
{
    const std::string options = "searchpath={{" + folder + "}}";
    const char* openOptions = placing == Placing::Clone ? "cloneboxes" : "";
    const char* fitOptions = placing == Placing::Clone ? "cloneboxes" : placing == Placing::Adjust ? "adjustpage" : "";
    PDF* p = PDF_new();
    std::string error;
    PDF_TRY(p)
    {
        PDF_set_option(p, options.c_str());
        const int doc = PDF_begin_document(p, out.c_str(), 0, "") == 1
                            ? PDF_open_jov_document(p, tpl.c_str(), 0, "")
                            : -1;
        const int pg = doc == -1 ? -1 : PDF_open_jov_page(p, doc, page, openOptions);
        if (pg == -1) {
            error = PDF_get_errmsg(p);
        } else {
            const double w = PDF_info_jov_page(p, pg, "pagewidth", ""), h = PDF_info_jov_page(p, pg, "pageheight", "");
            if (placing == Placing::Adjust)
                PDF_begin_page_ext(p, 10, 10, "");
            else
                PDF_begin_page_ext(p, w, h, "");
            PDF_fit_jov_page(p, pg, 0, 0, fitOptions);
            for (const ShownBlock& b : blocks) {
                int result;
                if (b.subtype == "/Text")
                    result = PDF_fill_textblock(p, pg, b.name.c_str(), "", 0, "");
                else if (b.subtype == "/Image")
                    result = PDF_fill_imageblock(p, pg, b.name.c_str(), -1, "");
                else
                    result = PDF_fill_pdfblock(p, pg, b.name.c_str(), -1, "");
                if (result == -1)
                    error += b.name + ": " + PDF_get_errmsg(p) + "\n";
            }
            PDF_close_jov_page(p, pg);
            PDF_end_page_ext(p, "");
            PDF_close_jov_document(p, doc);
            PDF_end_document(p, "");
        }
    }
    PDF_CATCH(p) { error += PDF_get_errmsg(p); }
    PDF_delete(p);
    return error;
}

// Draws a Block with the block tool at a rectangle of the shown page, in
// fractions of its size.
std::string DrawBlock(const Geometry& g, const std::vector<std::pair<std::string, std::string>>& settings,
                      double fx0, double fy0, double fx1, double fy1)
{
    std::string s = "dialog CMainPropertyDlg\n";
    for (const auto& [key, value] : settings)
        s += "set " + key + " " + Quoted(value) + "\n";
    double ux0, uy0, ux1, uy1;
    g.Unshow(std::round(fx0 * g.ShownWidth()), std::round(fy0 * g.ShownHeight()), ux0, uy0);
    g.Unshow(std::round(fx1 * g.ShownWidth()), std::round(fy1 * g.ShownHeight()), ux1, uy1);
    std::ostringstream drag;
    drag << "drag " << ux0 << " " << uy0 << " " << ux1 << " " << uy1 << "\n";
    return s + "set CloseOnApply true\npress ok\n" + drag.str();
}

struct Case {
    const char* name;
    std::vector<double> media, crop;   // empty: as the page has it
    int rotate;                        // added with qpdf
};

}  // namespace

TEST(PreviewGeometry, EveryPageGeometryShowsAsTheTemplateWithBlocksUpright)
{
    if (!file_exists(kManual))
        GTEST_SKIP() << kManual;
    const std::vector<Case> cases = {
        {"plain", {}, {}, 0},
        {"rotate90", {}, {}, 90},
        {"rotate180", {}, {}, 180},
        {"rotate270", {}, {}, 270},
        {"crop", {}, {80, 250, 530, 720}, 0},
        {"media", {30, 40, 582, 772}, {}, 0},
        {"crop90", {}, {80, 250, 530, 720}, 90},
        {"mediacrop270", {-20, -30, 592, 762}, {60, 100, 520, 700}, 270},
        {"demo", {}, {}, 0},   // the demo's certificate page, /Rotate 90
    };
    TempDir dir;
    const std::string base = dir.file("manual.pdf");
    ASSERT_EQ(run("qpdf --empty --pages '" + kManual + "' 5 -- '" + base + "'").status, 0);
    // The sources, and one host session that draws the Blocks on each,
    // saves it as a template and previews it: the n-th preview is "#n".
    std::string script;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file(c.name);
        fs::create_directories(folder);
        fs::copy_file(kData + "logo.png", folder + "/logo.png");
        fs::copy_file(kData + "stamp.pdf", folder + "/stamp.pdf");
        const std::string tpl = folder + "/template.pdf";
        if (std::string(c.name) == "demo") {
            fs::copy_file(kData + "template.pdf", tpl);
            script += "open " + Quoted(tpl) + "\nmenu Ktro:MarkUp_DefaultPreview\n";
            continue;
        }
        std::string boxes;
        if (!c.media.empty())
            boxes += " /MediaBox " + std::to_string(c.media[0]) + " " + std::to_string(c.media[1]) + " " +
                     std::to_string(c.media[2]) + " " + std::to_string(c.media[3]);
        if (!c.crop.empty())
            boxes += " /CropBox " + std::to_string(c.crop[0]) + " " + std::to_string(c.crop[1]) + " " +
                     std::to_string(c.crop[2]) + " " + std::to_string(c.crop[3]);
        const std::string boxed = folder + "/boxed.pdf", source = folder + "/source.pdf";
        if (boxes.empty())
            fs::copy_file(base, boxed);
        else
            ASSERT_EQ(run("/usr/bin/python3 " KESTRO_SOURCE_DIR "/tests/block_plugin/preview/page_boxes.py '" + base +
                          "' '" + boxed + "'" + boxes)
                          .status,
                      0);
        ASSERT_EQ(run("qpdf --rotate=+" + std::to_string(c.rotate) + ":1 '" + boxed + "' '" + source + "'").status, 0);
        const Geometry g = PageGeometry(QpdfObjects(source), 0);
        script += "open " + Quoted(source) + "\ntool Calvetta\n" +
                  DrawBlock(g, {{"Name", "line"}, {"defaulttext", "Northwind Harbour"}, {"fontsize", "14"}}, 0.12, 0.80,
                            0.70, 0.86) +
                  DrawBlock(g, {{"Name", "logo"}, {"Subtype", "Image"}, {"defaultimage", "logo.png"}}, 0.72, 0.55, 0.92,
                            0.75) +
                  DrawBlock(g, {{"Name", "stamp"}, {"Subtype", "PDF"}, {"defaultpdf", "stamp.pdf"}}, 0.10, 0.08, 0.45,
                            0.28) +
                  "save " + Quoted(tpl) + "\nclose\nopen " + Quoted(tpl) + "\nmenu Ktro:MarkUp_DefaultPreview\n";
    }
    const PlughostResult r = RunScript(script);
    const std::vector<std::string> alerts = r.AlertTexts();
    ASSERT_EQ(alerts.size(), cases.size());

    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alerts[n].find("error"), std::string::npos) << alerts[n];
        const std::string folder = dir.file(c.name);
        const std::string tpl = folder + "/template.pdf";
        const bool demo = std::string(c.name) == "demo";
        const int page = demo ? 2 : 1;
        const QpdfObjects saved(tpl);
        const Geometry g = PageGeometry(saved, page - 1);
        const std::vector<ShownBlock> blocks = TemplateBlocks(saved, page - 1, g);
        ASSERT_EQ(blocks.size(), demo ? 1u : 3u);
        const ShownPage shown = Words(tpl, page);
        ASSERT_NEAR(shown.width, g.ShownWidth(), 0.01);
        const Gray pixels = Render(tpl, page, tpl);
        ASSERT_GT(pixels.width, 0);

        // The preview page: the template page's boxes and turn, the page
        // placed at its own place, the outlines on the Blocks.
        const std::string preview = folder + "/QFS preview #" + std::to_string(n + 1) + " for template.pdf";
        ExpectShownLikeTemplate("preview", preview, page, shown, pixels, blocks);
        const QpdfObjects out(preview);
        const Geometry pg = PageGeometry(out, page - 1);
        EXPECT_EQ(pg.media, g.media);
        EXPECT_EQ(pg.Visible(), g.Visible());
        EXPECT_EQ(pg.rotate, g.rotate);
        for (const ShownBlock& b : blocks) {
            bool found = false;
            for (const Json& a : out.Resolve(out.Page(page - 1)["/Annots"]).items) {
                const Json& annot = out.Resolve(a);
                if (annot["/T"].Str() == "u:" + b.name) {
                    found = true;
                    EXPECT_EQ(Numbers(annot["/Rect"]), b.rect) << b.name;
                }
            }
            EXPECT_TRUE(found) << b.name;
        }

        const struct {
            Placing placing;
            const char* name;
        } fills[] = {{Placing::Clone, "cloneboxes"}, {Placing::Adjust, "adjustpage"}, {Placing::Plain, "plain"}};
        for (const auto& f : fills) {
            const std::string file = folder + "/fill-" + f.name + ".pdf";
            EXPECT_EQ(LibraryFill(tpl, page, folder, blocks, f.placing, file), "") << f.name;
            ExpectShownLikeTemplate(f.name, file, 1, shown, pixels, blocks);
        }
    }
}

// A page opened with cloneboxes has a form without its page matrix: placing
// it without them is refused, and so is the opposite.
TEST(PreviewGeometry, CloneboxesMustMatchBetweenOpeningAndPlacing)
{
    TempDir dir;
    const struct {
        const char* open;
        const char* fit;
        const char* message;
    } cases[] = {
        {"cloneboxes", "", "Option 'cloneboxes' in PDF_open_jov_page() ('true') does not match 'cloneboxes' in "
                           "PDF_fit_jov_page() ('false') for page handle "},
        {"", "cloneboxes", "Option 'cloneboxes' in PDF_open_jov_page() ('false') does not match 'cloneboxes' in "
                           "PDF_fit_jov_page() ('true') for page handle "},
    };
    for (const auto& c : cases) {
        PDF* p = PDF_new();
        std::string error;
        volatile int page = -1;
        PDF_TRY(p)
        {
            PDF_begin_document(p, dir.file("out.pdf").c_str(), 0, "");
            const int doc = PDF_open_jov_document(p, (kData + "template.pdf").c_str(), 0, "");
            page = PDF_open_jov_page(p, doc, 2, c.open);
            PDF_begin_page_ext(p, 595, 842, "");
            PDF_fit_jov_page(p, page, 0, 0, c.fit);
        }
        PDF_CATCH(p) { error = std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p); }
        PDF_delete(p);
        EXPECT_EQ(error, "2226 " + std::string(c.message) + std::to_string(page)) << c.open;
    }
}
