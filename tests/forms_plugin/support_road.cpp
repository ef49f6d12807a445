// The road of a form made elsewhere, judged by third-party readers: qpdf
// reads the form's fields and the converted Blocks (pikepdf their keys and
// names too), the library's own query reads the Blocks it fills, pdftotext
// finds the values, pdftoppm shows their ink, and the preview reports on
// every Block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "forms_test_util.h"
#include "kestro.h"
#include "kestro_host/Utf8.hpp"
#include "pdf_readers.h"

namespace formstest {
namespace {

// A file as qpdf's JSON shows it: its objects, its pages in order and the
// widgets of its form.
class QpdfFile {
public:
    explicit QpdfFile(const std::string& path)
    {
        const RunResult r =
            run("qpdf --json=2 --json-key=pages --json-key=acroform --json-key=qpdf '" + path + "' 2>/dev/null");
        // qpdf says "operation succeeded with warnings" (status 3) on a
        // repaired file and still writes the whole JSON.
        root_ = ParseJson(r.out);
    }
    const Json& Root() const { return root_; }
    const Json& Object(const std::string& ref) const
    {
        const Json& o = root_["qpdf"].items.at(1)["obj:" + ref];
        return o.Has("stream") ? o["stream"]["dict"] : o["value"];
    }
    // A value, following a reference ("7 0 R").
    const Json& Resolve(const Json& v) const
    {
        if (v.type == Json::kString && v.text.size() > 2 && v.text.compare(v.text.size() - 2, 2, " R") == 0)
            return Object(v.text);
        return v;
    }
    // A key of a page or field, from the nearest of its ancestors that has it.
    const Json& Inherited(const Json& dict, const std::string& key) const
    {
        const Json* d = &dict;
        for (int depth = 0; depth < 32 && d->type == Json::kObject; ++depth) {
            if (d->Has(key))
                return Resolve((*d)[key]);
            d = &Resolve((*d)["/Parent"]);
        }
        return null_;
    }
    std::vector<std::string> PageRefs() const
    {
        std::vector<std::string> out;
        for (const Json& p : root_["pages"].items)
            out.push_back(p["object"].Str());
        return out;
    }

private:
    Json root_;
    Json null_;
};

std::vector<double> Numbers(const Json& v)
{
    std::vector<double> out;
    for (const Json& n : v.items)
        out.push_back(n.number);
    return out;
}

std::vector<double> Normalised(const std::vector<double>& r)
{
    if (r.size() != 4)
        return {0, 0, 0, 0};
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

int Quarter(double degrees)
{
    int r = static_cast<int>(std::lround(degrees)) % 360;
    return r < 0 ? r + 360 : r;
}

// The Block option that turns text by a quarter: the direction it runs on
// the shown page, in degrees counter-clockwise.
std::string Orientation(int angle)
{
    static const char* names[] = {"north", "west", "south", "east"};
    return names[Quarter(angle) / 90 % 4];
}

int AngleOf(const std::string& orientate)
{
    return orientate == "west" ? 90 : orientate == "south" ? 180 : orientate == "east" ? 270 : 0;
}

// The page of a form in the frame it is shown in: its crop box and turn.
struct Frame {
    std::vector<double> box{0, 0, 612, 792};
    int rotate = 0;
    double Width() const { return rotate % 180 ? box[3] - box[1] : box[2] - box[0]; }
    double Height() const { return rotate % 180 ? box[2] - box[0] : box[3] - box[1]; }
    // A point of default user space on the shown page, y up.
    void Show(double x, double y, double& sx, double& sy) const
    {
        switch (rotate) {
        case 90: sx = y - box[1], sy = box[2] - x; break;
        case 180: sx = box[2] - x, sy = box[3] - y; break;
        case 270: sx = box[3] - y, sy = x - box[0]; break;
        default: sx = x - box[0], sy = y - box[1]; break;
        }
    }
    // A rectangle of default user space as pdftotext shows it: y from the top.
    text_word Shown(const std::vector<double>& r) const
    {
        double x0, y0, x1, y1;
        Show(r[0], r[1], x0, y0);
        Show(r[2], r[3], x1, y1);
        text_word b;
        b.xmin = std::min(x0, x1), b.xmax = std::max(x0, x1);
        b.ymin = Height() - std::max(y0, y1), b.ymax = Height() - std::min(y0, y1);
        return b;
    }
};

std::vector<Frame> Frames(const QpdfFile& f)
{
    std::vector<Frame> out;
    for (const std::string& ref : f.PageRefs()) {
        const Json& page = f.Object(ref);
        Frame fr;
        const Json& crop = f.Inherited(page, "/CropBox");
        const Json& media = f.Inherited(page, "/MediaBox");
        fr.box = Normalised(Numbers(crop.items.size() == 4 ? crop : media));
        fr.rotate = Quarter(f.Inherited(page, "/Rotate").number);
        out.push_back(fr);
    }
    return out;
}

// A name as qpdf's JSON shows it: "/x" decoded, "n:/x#ff" when its bytes
// are no UTF-8.
std::string NameOf(const std::string& s)
{
    if (s.rfind("n:/", 0) == 0) {
        std::string out;
        for (size_t i = 3; i < s.size(); ++i) {
            if (s[i] == '#' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }
    return s.rfind('/', 0) == 0 ? s.substr(1) : s;
}

// A Block of a converted page as qpdf reads it.
struct SavedBlock {
    std::string key, name, description, defaultText, fieldName, status, fontname, fontsize, linewidth;
    bool bordercolor = false;     // it names a border colour
    std::vector<double> rect;
};

std::vector<SavedBlock> BlocksOf(const QpdfFile& f, const std::string& pageRef)
{
    std::vector<SavedBlock> out;
    const Json& page = f.Object(pageRef);
    const Json& blocks =
        f.Resolve(f.Resolve(f.Resolve(f.Resolve(page["/PieceInfo"])["/Kestro"])["/Private"])["/Blocks"]);
    for (const auto& [key, ref] : blocks.members) {
        const Json& d = f.Resolve(ref);
        SavedBlock b;
        b.key = NameOf(key);
        b.name = NameOf(d["/Name"].Str());
        b.description = QpdfJsonText(d["/Description"]);
        b.defaultText = QpdfJsonText(d["/defaulttext"]);
        b.fieldName = QpdfJsonText(f.Resolve(d["/Custom"])["/Kestro:field:name"]);
        b.status = NameOf(d["/Status"].Str());
        b.fontname = QpdfJsonText(d["/fontname"]);
        b.fontsize = d.Has("/fontsize") ? Flat(f.Resolve(d["/fontsize"])) : "";
        b.linewidth = d.Has("/linewidth") ? Flat(f.Resolve(d["/linewidth"])) : "";
        b.bordercolor = d.Has("/bordercolor");
        b.rect = Normalised(Numbers(f.Resolve(d["/Rect"])));
        out.push_back(b);
    }
    return out;
}

std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string t;
    while (in >> t)
        out.push_back(t);
    return out;
}

size_t CodePoints(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string Box(const text_word& b)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.1f %.1f %.1f %.1f]", b.xmin, b.ymin, b.xmax, b.ymax);
    return buf;
}

std::string Box(const std::vector<double>& r)
{
    return Box(text_word{"", r[0], r[1], r[2], r[3]});
}

// A box's extent along the text's direction (from where the text starts) and
// across it, as intervals on the shown page.
struct Axes {
    double start, end, lo, hi;   // along: start -> end; across: lo..hi
};

Axes AxesOf(const text_word& b, int angle)
{
    switch (angle) {
    case 90: return {b.ymax, b.ymin, b.xmin, b.xmax};    // upwards
    case 180: return {b.xmax, b.xmin, b.ymin, b.ymax};   // leftwards
    case 270: return {b.ymin, b.ymax, b.xmin, b.xmax};   // downwards
    default: return {b.xmin, b.xmax, b.ymin, b.ymax};
    }
}

// The part of a word that a token takes, by its share of the word's
// characters along the reading direction.
text_word PartOf(const text_word& w, size_t at, const std::string& token, int angle)
{
    const double n = static_cast<double>(CodePoints(w.text));
    const double a = static_cast<double>(CodePoints(w.text.substr(0, at))) / n;
    const double e = a + static_cast<double>(CodePoints(token)) / n;
    text_word p = w;
    p.text = token;
    switch (angle) {
    case 90: p.ymax = w.ymax - a * (w.ymax - w.ymin), p.ymin = w.ymax - e * (w.ymax - w.ymin); break;
    case 180: p.xmax = w.xmax - a * (w.xmax - w.xmin), p.xmin = w.xmax - e * (w.xmax - w.xmin); break;
    case 270: p.ymin = w.ymin + a * (w.ymax - w.ymin), p.ymax = w.ymin + e * (w.ymax - w.ymin); break;
    default: p.xmin = w.xmin + a * (w.xmax - w.xmin), p.xmax = w.xmin + e * (w.xmax - w.xmin); break;
    }
    return p;
}

// The pixels of a box of a render, scale pixels to the point.
struct Pixels {
    int x0, y0, x1, y1;
    Pixels(const PageImage& img, const text_word& b, double scale, int grow = 0)
        : x0(std::max(0, static_cast<int>(std::floor(b.xmin * scale)) - grow)),
          y0(std::max(0, static_cast<int>(std::floor(b.ymin * scale)) - grow)),
          x1(std::min(img.width, static_cast<int>(std::ceil(b.xmax * scale)) + grow)),
          y1(std::min(img.height, static_cast<int>(std::ceil(b.ymax * scale)) + grow))
    {
    }
    int Count() const { return std::max(0, x1 - x0) * std::max(0, y1 - y0); }
    template <class F>
    void Each(const PageImage& img, F&& f) const
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                f(&img.rgb[(static_cast<size_t>(y) * img.width + x) * 3]);
    }
};

// Pixels of a box whose colour stands out from the box's most common colour
// (faint grey hint text on white does, text in its ground's colour doesn't).
int Ink(const PageImage& img, const Pixels& px)
{
    std::map<int, int> counts;
    px.Each(img, [&](const unsigned char* c) { ++counts[(c[0] >> 4) << 8 | (c[1] >> 4) << 4 | (c[2] >> 4)]; });
    if (counts.empty())
        return 0;
    const int mode = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                     })->first;
    const int ground[3] = {((mode >> 8) & 15) * 16 + 8, ((mode >> 4) & 15) * 16 + 8, (mode & 15) * 16 + 8};
    int ink = 0;
    px.Each(img, [&](const unsigned char* c) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(c[k] - ground[k]) >= 24) {
                ++ink;
                break;
            }
    });
    return ink;
}

// How far apart the darkest and the lightest pixels of a box stand in
// luminance.
int Contrast(const PageImage& img, const Pixels& px)
{
    int lo = 255, hi = 0;
    px.Each(img, [&](const unsigned char* c) {
        const int l = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
        lo = std::min(lo, l), hi = std::max(hi, l);
    });
    return hi - lo;
}

// What the road expects of one widget's Block and of the value filled into
// it.
struct Expected {
    FormWidget widget;            // where the Block sits and what it says
    std::string block;            // its name; its start when the field has several widgets
    std::string font, size;       // its fontname and fontsize, when given
    std::string linewidth;        // when given: "none" for no border (neither a line width nor a
                                  // border colour), "default" for a border of the default width
    bool hasValue = false;        // value is filled into the Block and looked for
    RoadValue value;
    bool exact = false;           // the Block at the very rectangle; the value one word of its own
    int contrast = 0;             // the least contrast of the value's ink in luminance
};

// What the library reads of a Block, and the error of a fill that failed.
struct LibraryBlock {
    int page = 0;
    std::string key, subtype, status, description, defaultText, fieldName, orientate, error;
    bool defaulted = false;       // the default contents of its kind are given
    std::set<std::string> undrawn;   // words of its default text with characters its font lacks
};

// A string the library's query gives, copied before the next call reuses it.
std::string Query(PDF* p, int doc, const std::string& path)
{
    const char* s = PDF_qorm_get_string(p, doc, "%s", path.c_str());
    return s == nullptr ? std::string() : std::string(s);
}

// A text entry of a Block: empty unless it is a string (or, with names, a
// name).
std::string QueryText(PDF* p, int doc, const std::string& path, bool names = false)
{
    const int type = static_cast<int>(PDF_qorm_get_number(p, doc, "type:%s", path.c_str()));
    return type == 4 || (names && type == 3) ? Query(p, doc, path) : std::string();
}

// Places every page of the converted file and fills its Text Blocks with
// the values by page and Block key, each as a C caller hands text over:
// ASCII as 8-bit text, any other as UTF-16 with its byte-order mark. With
// no blocks to report into, the pages are placed only. What the library
// raised outside a fill is the result.
std::string FillAll(const std::string& converted, const std::string& out,
                    const std::map<std::pair<int, std::string>, std::string>& values,
                    std::vector<LibraryBlock>* blocks)
{
    PDF* p = PDF_new();
    if (p == nullptr)
        return "PDF_new failed";
    std::string raised;
    PDF_TRY(p) {
        if (PDF_begin_document(p, out.c_str(), 0, "errorpolicy=return") == -1)
            raised = PDF_get_errmsg(p);
        const int doc = raised.empty() ? PDF_open_jov_document(p, converted.c_str(), 0, "errorpolicy=return") : -1;
        if (raised.empty() && doc == -1)
            raised = PDF_get_errmsg(p);
        const int pages = doc == -1 ? 0 : static_cast<int>(PDF_qorm_get_number(p, doc, "length:pages"));
        for (int n = 0; n < pages; ++n) {
            const int page = PDF_open_jov_page(p, doc, n + 1, "errorpolicy=return");
            if (page == -1) {
                raised = PDF_get_errmsg(p);
                break;
            }
            PDF_begin_page_ext(p, PDF_qorm_get_number(p, doc, "pages[%d]/width", n),
                               PDF_qorm_get_number(p, doc, "pages[%d]/height", n), "");
            PDF_fit_jov_page(p, page, 0, 0, "");
            const int count =
                blocks == nullptr ? 0 : static_cast<int>(PDF_qorm_get_number(p, doc, "length:pages[%d]/blocks", n));
            for (int b = 0; b < count; ++b) {
                const std::string at = "pages[" + std::to_string(n) + "]/blocks[" + std::to_string(b) + "]";
                LibraryBlock l;
                l.page = n;
                l.key = Query(p, doc, at + ".key");
                l.subtype = Query(p, doc, at + "/Subtype");
                l.status = QueryText(p, doc, at + "/Status", true);
                l.description = QueryText(p, doc, at + "/Description");
                l.defaultText = QueryText(p, doc, at + "/defaulttext");
                const char* entry = l.subtype == "Image" ? "/defaultimage" : l.subtype == "PDF" ? "/defaultpdf" : "";
                l.defaulted = !(*entry ? QueryText(p, doc, at + entry) : l.defaultText).empty();
                l.fieldName = QueryText(p, doc, at + "/Custom/Kestro:field:name");
                l.orientate = QueryText(p, doc, at + "/orientate", true);
                if (l.subtype == "Text") {
                    // The words of the default text that the Block's font
                    // can't draw whole, as the library measures them.
                    std::string font = QueryText(p, doc, at + "/fontname"),
                                encoding = QueryText(p, doc, at + "/encoding", true);
                    const std::string measure = "fontname={" + font + "} encoding=" +
                                                (encoding.empty() ? "unicode" : encoding) +
                                                " fontsize=10 textformat=utf16be errorpolicy=return";
                    for (const std::string& t : font.empty() ? std::vector<std::string>{} : Tokens(l.defaultText)) {
                        int size = 0;
                        const char* utf16 = PDF_utf8_to_utf16(p, t.c_str(), "utf16be", &size);
                        if (PDF_info_textline(p, utf16, size, "unmappedchars", measure.c_str()) > 0)
                            l.undrawn.insert(t);
                    }
                    const auto v = values.find({n, l.key});
                    std::string text = v == values.end() ? "" : v->second;
                    int length = 0;
                    if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
                        int size = 0;
                        const char* utf16 = PDF_utf8_to_utf16(p, text.c_str(), "utf16be", &size);
                        text.assign(utf16, static_cast<size_t>(size));
                        length = size;
                    }
                    if (PDF_fill_textblock(p, page, l.key.c_str(), text.c_str(), length, "errorpolicy=return") == -1)
                        l.error = std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p);
                }
                blocks->push_back(l);
            }
            PDF_end_page_ext(p, "");
            PDF_close_jov_page(p, page);
        }
        if (doc != -1)
            PDF_close_jov_document(p, doc);
        if (raised.empty())
            PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        raised = std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p) + " (" + PDF_get_apiname(p) + ")";
    }
    PDF_delete(p);
    return raised;
}

// The preview's report when every Block passes: Blocks it ignores (by
// their status, or for want of default contents) counted apart.
std::string PreviewReport(const std::vector<LibraryBlock>& blocks)
{
    static const char* kinds[] = {"Text", "Image", "PDF"};
    int total = 0;
    std::string lines;
    for (const char* kind : kinds) {
        int filled = 0, ignored = 0;
        for (const LibraryBlock& b : blocks) {
            if (b.subtype != kind)
                continue;
            const bool ignore = b.status == "ignore" || b.status == "ignoredefault";
            ++(ignore || !b.defaulted ? ignored : filled);
        }
        if (filled + ignored == 0)
            continue;
        total += filled + ignored;
        lines += "\r\n" + std::to_string(filled) + " " + kind + " Block(s) filled successfully";
        if (ignored > 0)
            lines += ", " + std::to_string(ignored) + " ignored";
    }
    return total == 0 ? "No Blocks were found for preview" : std::to_string(total) + " Block(s) passed:" + lines;
}

// Whether a reader's complaint about a file is one it makes of the form the
// file came from: each of its lines is said of the form too.
bool SaidOf(const std::string& complaint, const ::testing::AssertionResult& form)
{
    if (form)
        return false;
    std::set<std::string> said;
    std::istringstream of(form.message());
    for (std::string line; std::getline(of, line);)
        said.insert(line);
    std::istringstream in(complaint);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && !said.count(line))
            return false;
    return true;
}

// The road for one form, what it expects of each widget's Block given.
RoadReport Road(const std::string& form, const std::vector<Expected>& expected, const std::string& dir)
{
    RoadReport report;
    auto problem = [&](const std::string& kind, const std::string& field, const std::string& detail) {
        report.problems.push_back({kind, field, detail});
    };
    report.converted = dir + "/converted.pdf";
    report.filled = dir + "/filled.pdf";

    // The forms plug-in converts and saves; the preview runs on the saved
    // file, opened anew (the script's sixth line).
    constexpr int kPreviewLine = 6;
    const PlughostResult host =
        RunForms("open \"" + form + "\"\nmenu Ktro:MarkUp_AcroFormDocConversion\nsave \"" + report.converted +
                 "\"\nclose\nopen \"" + report.converted + "\"\nmenu Ktro:MarkUp_DefaultPreview\n");
    if (host.exitCode != 0)
        problem("conversion", "", "plughost exit status " + std::to_string(host.exitCode) + ": " + host.stderrText);
    for (const Json& e : host.Of("error"))
        problem("conversion", "", "error event: " + e["text"].Str());
    if (!file_exists(report.converted)) {
        problem("conversion", "", "no converted file");
        return report;
    }
    // The saved file is written anew, and keeps the form's widgets and
    // resources as the form has them: what a renderer says of the form
    // itself is the form's, not the road's.
    if (const auto ok = qpdf_ok(report.converted); !ok)
        problem("saved", "", ok.message());
    if (const auto ok = mutool_ok(report.converted); !ok && !SaidOf(ok.message(), mutool_ok(form)))
        problem("saved", "", ok.message());
    if (const auto ok = gs_ok(report.converted); !ok && !SaidOf(ok.message(), gs_ok(form)))
        problem("saved", "", ok.message());

    // Each widget's Block, on its page at its widget.
    const QpdfFile converted(report.converted);
    const std::vector<Frame> frames = Frames(converted);
    std::vector<std::vector<SavedBlock>> blocks;
    for (const std::string& ref : converted.PageRefs())
        blocks.push_back(BlocksOf(converted, ref));
    // pikepdf reads the same Block keys and names.
    {
        std::set<std::tuple<int, std::string, std::string>> byQpdf, byPikepdf;
        for (size_t page = 0; page < blocks.size(); ++page)
            for (const SavedBlock& b : blocks[page])
                byQpdf.insert({static_cast<int>(page), b.key, b.name});
        std::istringstream lines(Sh("/usr/bin/python3 '" KESTRO_SOURCE_DIR "/tests/forms_plugin/block_names.py' '" +
                                    report.converted + "' 2>&1"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("{\"page\"", 0) != 0) {
                problem("name", "", "pikepdf: " + line);
                continue;
            }
            const Json j = ParseJson(line);
            byPikepdf.insert({j["page"].Int(), j["key"].Str(), j["name"].Str()});
        }
        for (const auto& [page, key, name] : byPikepdf)
            if (byQpdf.count({page, key, name}) == 0)
                problem("name", key, "pikepdf reads Block key '" + key + "' named '" + name + "' on page " +
                                         std::to_string(page + 1) + ", qpdf does not");
        for (const auto& [page, key, name] : byQpdf)
            if (byPikepdf.count({page, key, name}) == 0)
                problem("name", key, "qpdf reads Block key '" + key + "' named '" + name + "' on page " +
                                         std::to_string(page + 1) + ", pikepdf does not");
    }
    std::map<std::pair<int, std::string>, const Expected*> byBlock;   // (page, Block name)
    std::map<std::pair<int, std::string>, const SavedBlock*> saved;
    for (const Expected& e : expected) {
        const FormWidget& ff = e.widget;
        if (ff.page >= static_cast<int>(blocks.size()))
            continue;
        auto near = [&](const SavedBlock& b, double by) {
            for (size_t k = 0; k < 4; ++k)
                if (std::fabs(b.rect[k] - ff.rect[k]) > by)
                    return false;
            return true;
        };
        const SavedBlock* found = nullptr;
        for (const SavedBlock& b : blocks[ff.page])
            if (near(b, 1.5) && (found == nullptr || b.fieldName == ff.name))
                found = &b;
        if (found == nullptr) {
            for (const SavedBlock& b : blocks[ff.page])
                if (b.fieldName == ff.name)
                    found = &b;
            if (found == nullptr) {
                problem("block", ff.name, "no Block for the widget on page " + std::to_string(ff.page + 1));
                continue;
            }
            problem("block", ff.name, "Block at " + Box(found->rect) + ", widget at " + Box(ff.rect));
        } else if (e.exact && !near(*found, 0.01)) {
            problem("block", ff.name, "Block at " + Box(found->rect) + ", widget at " + Box(ff.rect));
        }
        if (ff.widgets == 1 ? found->name != e.block : found->name.rfind(e.block, 0) != 0)
            problem("name", ff.name, "Block named '" + found->name + "', want '" + e.block + "'");
        if (found->key != found->name)
            problem("name", ff.name, "Block key '" + found->key + "' and /Name '" + found->name + "' differ");
        if (found->fieldName != ff.name)
            problem("name", ff.name, "Kestro:field:name is '" + found->fieldName + "'");
        if (found->description != ff.description)
            problem("description", ff.name, "'" + found->description + "', want '" + ff.description + "'");
        if (ff.type == "Tx" && found->defaultText != ff.defaultText)
            problem("defaulttext", ff.name, "'" + found->defaultText + "', want '" + ff.defaultText + "'");
        if (!e.font.empty() && found->fontname != e.font)
            problem("font", ff.name, "fontname '" + found->fontname + "', want '" + e.font + "'");
        if (!e.size.empty() && found->fontsize != e.size)
            problem("font", ff.name, "fontsize " + found->fontsize + ", want " + e.size);
        if (!e.linewidth.empty()) {
            const bool none = e.linewidth == "none", unsaid = none || e.linewidth == "default";
            if (found->linewidth != (unsaid ? "" : e.linewidth))
                problem("border", ff.name, "linewidth '" + found->linewidth + "', want " + e.linewidth);
            if (found->bordercolor == none)
                problem("border", ff.name, none ? "a bordercolor for no border" : "no bordercolor");
        }
        byBlock[{ff.page, found->name}] = &e;
        saved[{ff.page, found->name}] = found;
    }

    // The library reads each Block as qpdf does and fills every Text Block.
    std::map<std::pair<int, std::string>, std::string> values;
    for (const auto& [at, e] : byBlock)
        if (e->hasValue)
            values[at] = e->value.value;
    std::vector<LibraryBlock> filled;
    const std::string raised = FillAll(report.converted, report.filled, values, &filled);
    if (!raised.empty()) {
        problem("fill", "", "the library raised " + raised);
        return report;
    }
    for (const LibraryBlock& l : filled) {
        const auto it = byBlock.find({l.page, l.key});
        if (it == byBlock.end()) {
            problem("name", l.key, "the library reads a Block that no widget asked for");
            continue;
        }
        // The library's query reads the texts as qpdf does (which match the
        // field's, see above).
        const Expected& e = *it->second;
        const SavedBlock& b = *saved.at(it->first);
        const std::string& who = e.widget.name;
        if (e.widget.type == "Tx" && l.subtype != "Text")
            problem("block", who, "a " + l.subtype + " Block for a text field");
        auto same = [&](const std::string& key, const std::string& library, const std::string& qpdf) {
            if (library != qpdf)
                problem("query", who, "the library reads " + key + " '" + library + "', qpdf '" + qpdf + "'");
        };
        same("Kestro:field:name", l.fieldName, b.fieldName);
        same("Description", l.description, b.description);
        same("defaulttext", l.defaultText, b.defaultText);
        if (e.hasValue && (l.orientate.empty() ? "north" : l.orientate) != Orientation(e.value.angle))
            problem("query", who, "orientate '" + l.orientate + "', want " + Orientation(e.value.angle));
        if (l.subtype != "Text")
            continue;
        ++report.blocks;
        if (!l.error.empty())
            problem("fill", who, l.error);
    }
    for (const auto& ok : {qpdf_ok(report.filled), gs_ok(report.filled), mutool_ok(report.filled)})
        if (!ok)
            problem("output", "", ok.message());

    // The preview, on the file opened anew, fills every Block it does not
    // ignore, and none fails; the conversion's notices come before it.
    const std::string want = PreviewReport(filled);
    std::vector<std::string> alerts;
    for (const Json& ev : host.Alerts()) {
        if (ev["line"].Int() == kPreviewLine)
            alerts.push_back(ev["text"].Str());
        else if (ev["text"].Str().rfind("Error ", 0) == 0)
            problem("conversion", "", ev["text"].Str());
    }
    if (alerts != std::vector<std::string>{want}) {
        std::string said;
        for (const std::string& a : alerts)
            said += "\n  '" + a + "'";
        problem("preview", "", "alerts" + (said.empty() ? std::string(" none") : said) + "\n  want '" + want + "'");
    }

    // Each value inside its Block, where the field lays out its text, in ink.
    std::map<int, std::vector<text_word>> words;
    std::map<int, PageImage> images;
    std::map<int, std::map<std::string, int>> tokensOfPage;   // how often each token is written on a page
    constexpr int kDpi = 72;
    for (const auto& [at, e] : byBlock) {
        const FormWidget& ff = e->widget;
        const SavedBlock& b = *saved.at(at);
        if (!e->hasValue || !ff.shown || b.status == "ignore")
            continue;
        ++report.values;
        const RoadValue& v = e->value;
        const std::string text = v.value.empty() ? ff.defaultText : v.value;
        const std::vector<std::string> tokens = Tokens(text);
        if (tokens.empty())
            continue;
        for (const std::string& t : tokens)
            ++tokensOfPage[ff.page][t];
        if (!words.count(ff.page)) {
            words[ff.page] = pdftotext_words(report.filled, ff.page + 1);
            if (!render_page(report.filled, ff.page + 1, &images[ff.page], kDpi))
                problem("ink", "", "pdftoppm can't render page " + std::to_string(ff.page + 1));
        }
        const Frame& frame = frames.at(ff.page);
        const text_word box = frame.Shown(b.rect);
        const Axes bx = AxesOf(box, v.angle);
        const double length = std::fabs(bx.end - bx.start), depth = bx.hi - bx.lo;
        const double reach = depth / 2 + 6;
        // Each token in a word near the Block: the nearest word that is the
        // token, else the nearest that holds it (pdftotext joins text that
        // touches).
        std::vector<text_word> parts;
        std::set<size_t> used;
        for (const std::string& t : tokens) {
            double best = 1e9;
            size_t which = 0, at = 0;
            bool elsewhere = false, exact = false;
            for (size_t i = 0; i < words[ff.page].size(); ++i) {
                const text_word& w = words[ff.page][i];
                const size_t pos = w.text.find(t);
                if (pos == std::string::npos || used.count(i))
                    continue;
                const double cx = (w.xmin + w.xmax) / 2, cy = (w.ymin + w.ymax) / 2;
                const double dx = std::max({0.0, box.xmin - cx, cx - box.xmax});
                const double dy = std::max({0.0, box.ymin - cy, cy - box.ymax});
                const double d = std::hypot(dx, dy);
                if (d > reach) {
                    elsewhere = true;
                    continue;
                }
                const bool same = w.text == t;
                if ((same && !exact) || (same == exact && d < best))
                    best = d, which = i, at = pos, exact = same;
            }
            if (best > reach || (e->exact && !exact)) {
                problem(elsewhere ? "outside" : "missing", ff.name,
                        "'" + t + "' of '" + text + "' " + (elsewhere ? "only far from" : "not found by") +
                            " its Block " + Box(box) + (best <= reach ? " but in a longer word" : ""));
                continue;
            }
            if (tokens.size() > 1 || words[ff.page][which].text.size() == t.size())
                used.insert(which);
            parts.push_back(PartOf(words[ff.page][which], at, t, v.angle));
        }
        if (parts.size() != tokens.size())
            continue;
        text_word all = parts[0];
        for (const text_word& p : parts)
            all.xmin = std::min(all.xmin, p.xmin), all.xmax = std::max(all.xmax, p.xmax),
            all.ymin = std::min(all.ymin, p.ymin), all.ymax = std::max(all.ymax, p.ymax);
        constexpr double kSlack = 1.5;
        if (all.xmin < box.xmin - kSlack || all.xmax > box.xmax + kSlack || all.ymin < box.ymin - kSlack ||
            all.ymax > box.ymax + kSlack)
            problem("outside", ff.name, "'" + text + "' at " + Box(all) + " beyond its Block " + Box(box));
        // Along the text: the gaps before and after the value, the room
        // they share.
        const Axes ax = AxesOf(all, v.angle);
        const double before = std::fabs(ax.start - bx.start), after = std::fabs(bx.end - ax.end);
        const double tol = std::min(kSlack + 0.1 * (before + after), 2 + 0.06 * length);
        const bool right = v.anchor == Anchor::start ? before <= tol && before <= after + 1
                           : v.anchor == Anchor::end ? after <= tol && after <= before + 1
                                                     : std::fabs(before - after) <= 2 * kSlack;
        if (!right) {
            static const char* names[] = {"start", "middle", "end"};
            char buf[160];
            std::snprintf(buf, sizeof buf, "at its %s wanted: %.1f pt before, %.1f after along %d degrees",
                          names[static_cast<int>(v.anchor)], before, after, v.angle);
            problem("place", ff.name, "'" + text + "' " + buf + ", Block " + Box(box) + ", text " + Box(all));
        }
        // Across: a single line is centred, turned text runs along the field.
        if (!ff.multiline) {
            const double mid = (ax.lo + ax.hi) / 2 - (bx.lo + bx.hi) / 2;
            if (std::fabs(mid) > 0.3 * depth)
                problem("across", ff.name, "'" + text + "' off the middle by " + std::to_string(mid) + " pt, Block " +
                                               Box(box) + ", text " + Box(all));
            if (CodePoints(text) >= 3 && std::fabs(ax.end - ax.start) < ax.hi - ax.lo)
                problem("across", ff.name, "'" + text + "' does not run along " + std::to_string(v.angle) +
                                               " degrees: text " + Box(all));
        }
        // Ink: the middle of the text's box, away from the Block's edges,
        // and the contrast over the whole of it.
        if (images[ff.page].width > 0) {
            text_word core = all;
            const double cut = 0.2 * (ax.hi - ax.lo), trim = std::min(2.0, 0.2 * std::fabs(ax.end - ax.start));
            if (v.angle % 180)
                core.xmin += cut, core.xmax -= cut, core.ymin += trim, core.ymax -= trim;
            else
                core.ymin += cut, core.ymax -= cut, core.xmin += trim, core.xmax -= trim;
            const Pixels px(images[ff.page], core, kDpi / 72.0);
            const int ink = Ink(images[ff.page], px);
            if (ink < std::max(2, px.Count() / 50))
                problem("ink", ff.name, "'" + text + "' shows " + std::to_string(ink) + " of " +
                                            std::to_string(px.Count()) + " pixels off its ground");
            const int contrast = Contrast(images[ff.page], Pixels(images[ff.page], all, kDpi / 72.0, 1));
            if (contrast < e->contrast)
                problem("ink", ff.name, "'" + text + "' stands " + std::to_string(contrast) +
                                            " apart from its ground in luminance, want " +
                                            std::to_string(e->contrast));
        }
    }
    // The words of a page placed unfilled, which the filled and previewed
    // pages hold besides their values.
    const std::string placed = dir + "/placed.pdf";
    const bool unfilled = FillAll(report.converted, placed, {}, nullptr).empty();
    std::map<int, std::vector<text_word>> own;
    auto ownWords = [&](int page) -> const std::vector<text_word>& {
        if (!own.count(page))
            own[page] = pdftotext_words(placed, page + 1);
        return own[page];
    };
    auto count = [](const std::vector<text_word>& in, const std::string& token) {
        return std::count_if(in.begin(), in.end(), [&](const text_word& w) { return w.text == token; });
    };
    if (!unfilled) {
        problem("output", "", "the library can't place the pages unfilled");
        return report;
    }
    // No value is written more often than the values say.
    for (const auto& [page, tokens] : tokensOfPage)
        for (const auto& [token, times] : tokens) {
            const auto n = count(words[page], token) - count(ownWords(page), token);
            if (n > times)
                problem("twice", "", "'" + token + "' written " + std::to_string(n) + " times on page " +
                                         std::to_string(page + 1) + ", wanted " + std::to_string(times));
        }

    // The preview's file passes the readers, and its pages show each word
    // of the default texts that the preview fills as often as its Blocks
    // hold it, where the Block's font can draw the word.
    const std::string shown = dir + "/QFS preview #1 for converted.pdf";
    if (!file_exists(shown)) {
        problem("preview-output", "", "no preview file");
        return report;
    }
    for (const auto& ok : {qpdf_ok(shown), gs_ok(shown), mutool_ok(shown)})
        if (!ok)
            problem("preview-output", "", ok.message());
    std::map<int, std::map<std::string, int>> defaults;   // how often the preview writes each token on a page
    for (const LibraryBlock& l : filled)
        if (l.subtype == "Text" && l.status != "ignore" && l.status != "ignoredefault")
            for (const std::string& t : Tokens(l.defaultText))
                if (!l.undrawn.count(t))
                    ++defaults[l.page][t];
    for (const auto& [page, tokens] : defaults) {
        const std::vector<text_word> previewed = pdftotext_words(shown, page + 1);
        for (const auto& [token, times] : tokens) {
            const auto n = count(previewed, token) - count(ownWords(page), token);
            if (n != times)
                problem("preview-text", "", "'" + token + "' written " + std::to_string(n) + " times on page " +
                                                std::to_string(page + 1) + " of the preview, wanted " +
                                                std::to_string(times));
        }
    }
    return report;
}

}  // namespace

std::string PdfTextToUtf8(const std::string& bytes)
{
    std::string out;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned cp = byte(i) << 8 | byte(i + 1);
            if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
                const unsigned low = byte(i + 2) << 8 | byte(i + 3);
                if (low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            kestro_host::appendUtf8(out, cp);
        }
        return out;
    }
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return bytes.substr(3);
    // PDFDocEncoding: Latin-1 but for these.
    static const unsigned low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static const unsigned high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                      0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                      0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                      0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned c = byte(i);
        kestro_host::appendUtf8(out, c >= 0x18 && c < 0x20   ? low[c - 0x18]
                                     : c >= 0x80 && c <= 0xA0 ? high[c - 0x80]
                                                              : c);
    }
    return out;
}

std::string QpdfJsonText(const Json& v)
{
    const std::string s = v.Str();
    if (s.rfind("u:", 0) == 0)
        return s.substr(2);
    if (s.rfind("b:", 0) == 0) {
        std::string bytes;
        for (size_t i = 2; i + 1 < s.size(); i += 2)
            bytes += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
        return PdfTextToUtf8(bytes);
    }
    return "";
}

std::vector<FormWidget> FormWidgets(const std::string& form)
{
    const QpdfFile f(form);
    const std::vector<Frame> frames = Frames(f);
    std::vector<FormWidget> out;
    std::map<std::string, int> widgets;
    for (const Json& entry : f.Root()["acroform"]["fields"].items) {
        const int page = entry["pageposfrom1"].Int() - 1;
        if (page < 0 || page >= static_cast<int>(frames.size()))
            continue;
        const Json& widget = f.Object(entry["annotation"]["object"].Str());
        FormWidget ff;
        ff.page = page;
        ff.name = entry["fullname"].Str();
        ff.type = entry["fieldtype"].Str().substr(entry["fieldtype"].Str().empty() ? 0 : 1);
        ff.description = QpdfJsonText(f.Inherited(widget, "/TU"));
        ff.defaultText = QpdfJsonText(entry["defaultvalue"]);
        ff.rect = Normalised(Numbers(f.Resolve(widget["/Rect"])));
        ff.quadding = entry["quadding"].Int();
        ff.turn = Quarter(f.Resolve(f.Resolve(widget["/MK"])["/R"]).number);
        ff.pageRotate = frames[page].rotate;
        ff.multiline = ff.type == "Tx" && (entry["fieldflags"].Int() & 0x1000) != 0;
        if (widget.Has("/F")) {
            const int flags = f.Resolve(widget["/F"]).Int();
            ff.shown = (flags & 4) != 0 && (flags & 2) == 0;
        }
        ++widgets[ff.name];
        out.push_back(ff);
    }
    for (FormWidget& ff : out)
        ff.widgets = widgets[ff.name];
    return out;
}

std::string BlockNameOf(const std::string& fieldName)
{
    std::string name = fieldName;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '[' || c == ']' || c == '/'; }, '_');
    return name;
}

std::vector<RoadValue> SurveyValues(const std::vector<FormWidget>& widgets)
{
    std::vector<RoadValue> out;
    std::set<std::string> seen;
    for (const FormWidget& f : widgets) {
        if (f.type != "Tx" || !f.shown || !seen.insert(f.name).second)
            continue;
        // Every other value holds a letter beyond ASCII, so that a letter
        // lost on the way shows; two characters in a field too short for
        // more.
        static const char* const kLetters[] = {"é", "ö", "ß", "’", "Å", "ñ", "ł", "ç"};
        const double length = f.turn % 180 ? f.rect[3] - f.rect[1] : f.rect[2] - f.rect[0];
        const size_t n = out.size() + 1;
        const std::string letter = n % 2 ? "q" : kLetters[n / 2 % std::size(kLetters)];
        const std::string v = length < 36 ? (n % 2 ? "Z" : letter) + std::to_string(n % 10)
                                          : "Z" + letter + std::to_string(n);
        out.push_back({f.name, f.multiline ? v + " " + v + "b" : v,
                       f.quadding == 1 ? Anchor::middle : f.quadding == 2 ? Anchor::end : Anchor::start,
                       Quarter(f.turn - f.pageRotate)});
    }
    return out;
}

std::string Describe(const RoadProblem& p)
{
    return p.kind + (p.field.empty() ? "" : " '" + p.field + "'") + ": " + p.detail;
}

RoadReport WholeRoad(const std::string& form, const std::vector<RoadValue>& values, const std::string& dir)
{
    // Every widget as qpdf reads the form; the value of a field goes into
    // the Block of its first widget.
    std::vector<Expected> expected;
    std::set<std::string> rows, valued;
    std::vector<RoadProblem> table;
    const std::vector<FormWidget> widgets = FormWidgets(form);
    for (const RoadValue& v : values) {
        rows.insert(v.field);
        if (std::none_of(widgets.begin(), widgets.end(), [&](const FormWidget& w) { return w.name == v.field; }))
            table.push_back({"table", v.field, "no such field on the form"});
    }
    for (const FormWidget& w : widgets) {
        Expected e;
        e.widget = w;
        e.block = BlockNameOf(w.name);
        const auto v =
            std::find_if(values.begin(), values.end(), [&](const RoadValue& r) { return r.field == w.name; });
        if (v != values.end() && valued.insert(w.name).second)
            e.hasValue = true, e.value = *v;
        if (w.type == "Tx" && w.shown && !rows.count(w.name) && rows.insert(w.name).second)
            table.push_back({"table", w.name, "no value row for the shown text field"});
        expected.push_back(e);
    }
    RoadReport report = Road(form, expected, dir);
    report.problems.insert(report.problems.end(), table.begin(), table.end());
    return report;
}

std::vector<FormField> MinimalForm(const std::string& kind, const std::string& path)
{
    const std::string out = Sh("/usr/bin/python3 '" KESTRO_SOURCE_DIR "/tests/forms_plugin/minimal_forms.py' " + kind +
                               " '" + path + "'");
    std::vector<FormField> fields;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const Json j = ParseJson(line);
        FormField f;
        f.page = j["page"].Int();
        f.name = j["name"].Str();
        f.block = j["block"].Str();
        f.description = j["tu"].Str();
        f.value = j["value"].Str();
        for (const Json& n : j["rect"].items)
            f.rect.push_back(n.number);
        f.q = j["q"].Int();
        f.rotate = j["rotate"].Int();
        f.turn = j["turn"].Str();
        f.multiline = j["multiline"].boolean;
        f.font = j["font"].Str();
        f.size = j["size"].Str();
        f.linewidth = j["linewidth"].Str();
        fields.push_back(f);
    }
    return fields;
}

std::string CheckMainRoad(const std::string& form, const std::vector<FormField>& fields, const std::string& dir)
{
    std::vector<Expected> expected;
    for (const FormField& f : fields) {
        Expected e;
        e.widget.page = f.page;
        e.widget.name = f.name;
        e.widget.description = f.description;
        e.widget.defaultText = f.value;
        e.widget.type = "Tx";
        e.widget.rect = f.rect;
        e.widget.quadding = f.q;
        e.widget.pageRotate = f.rotate;
        e.widget.multiline = f.multiline;
        e.block = f.block;
        e.font = f.font;
        e.size = f.size;
        e.linewidth = f.linewidth;
        e.hasValue = true;
        e.value = {f.name, f.value, f.q == 1 ? Anchor::middle : f.q == 2 ? Anchor::end : Anchor::start,
                   AngleOf(f.turn)};
        e.exact = true;
        // Black text on white.
        e.contrast = 96;
        expected.push_back(e);
    }
    const RoadReport r = Road(form, expected, dir);
    for (const RoadProblem& p : r.problems)
        ADD_FAILURE() << Describe(p);
    EXPECT_EQ(r.values, static_cast<int>(fields.size()));
    return r.converted;
}

}  // namespace formstest
