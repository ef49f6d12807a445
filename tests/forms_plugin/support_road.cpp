// The whole road of a form made elsewhere, judged by third-party readers:
// qpdf reads the form's fields and the converted Blocks, pdftotext finds the
// values and pdftoppm shows their ink.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "forms_test_util.h"
#include "kestro.h"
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

void AppendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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

// The Blocks of a converted page by name.
struct SavedBlock {
    std::string key, name, description, defaultText, fieldName, status;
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

// Pixels of a box whose colour stands out from the box's most common colour
// (faint grey hint text on white does, text in its ground's colour doesn't).
int Ink(const PageImage& img, const text_word& b, double scale, int& pixels)
{
    const int x0 = std::max(0, static_cast<int>(std::floor(b.xmin * scale)));
    const int x1 = std::min(img.width, static_cast<int>(std::ceil(b.xmax * scale)));
    const int y0 = std::max(0, static_cast<int>(std::floor(b.ymin * scale)));
    const int y1 = std::min(img.height, static_cast<int>(std::ceil(b.ymax * scale)));
    pixels = std::max(0, x1 - x0) * std::max(0, y1 - y0);
    std::map<int, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* c = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
            ++counts[(c[0] >> 4) << 8 | (c[1] >> 4) << 4 | (c[2] >> 4)];
        }
    if (counts.empty())
        return 0;
    const int mode = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                     })->first;
    const int ground[3] = {((mode >> 8) & 15) * 16 + 8, ((mode >> 4) & 15) * 16 + 8, (mode & 15) * 16 + 8};
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* c = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
            for (int k = 0; k < 3; ++k)
                if (std::abs(c[k] - ground[k]) >= 24) {
                    ++ink;
                    break;
                }
        }
    return ink;
}

// A Block of the converted file and the field it came from.
struct Placed {
    const FormField* field = nullptr;
    const SavedBlock* block = nullptr;
};

// What the library did with each Block: the key it reads, and the error of
// a fill that failed.
struct Filled {
    int page = 0;
    std::string key, subtype, error;
};

// Places every page of the converted file and fills its Text Blocks:
// values by Block key. What the library raised outside a fill is the result.
std::string FillAll(const std::string& converted, const std::string& out,
                    const std::map<std::string, std::string>& values, std::vector<Filled>& filled)
{
    PDF* p = PDF_new();
    if (p == nullptr)
        return "PDF_new failed";
    std::string raised;
    char key[512], text[1024];
    PDF_TRY(p) {
        if (PDF_begin_document(p, out.c_str(), 0, "errorpolicy=return") == -1)
            raised = PDF_get_errmsg(p);
        const int doc = raised.empty() ? PDF_open_jov_document(p, converted.c_str(), 0, "errorpolicy=return") : -1;
        if (raised.empty() && doc == -1)
            raised = PDF_get_errmsg(p);
        const int pages = doc == -1 ? 0 : static_cast<int>(PDF_qorm_get_number(p, doc, "length:pages"));
        for (int n = 1; n <= pages; ++n) {
            const int page = PDF_open_jov_page(p, doc, n, "errorpolicy=return");
            if (page == -1) {
                raised = PDF_get_errmsg(p);
                break;
            }
            PDF_begin_page_ext(p, PDF_info_jov_page(p, page, "pagewidth", ""),
                               PDF_info_jov_page(p, page, "pageheight", ""), "");
            PDF_fit_jov_page(p, page, 0, 0, "");
            const int blocks = static_cast<int>(PDF_qorm_get_number(p, doc, "length:pages[%d]/blocks", n - 1));
            for (int b = 0; b < blocks; ++b) {
                std::snprintf(key, sizeof key, "%s", PDF_qorm_get_string(p, doc, "pages[%d]/blocks[%d].key", n - 1, b));
                Filled f;
                f.page = n - 1;
                f.key = key;
                f.subtype = PDF_qorm_get_string(p, doc, "pages[%d]/blocks[%d]/Subtype", n - 1, b);
                if (f.subtype == "Text") {
                    const auto v = values.find(f.key);
                    std::snprintf(text, sizeof text, "%s", v == values.end() ? "" : v->second.c_str());
                    if (PDF_fill_textblock(p, page, key, text, 0, "errorpolicy=return") == -1)
                        f.error = std::to_string(PDF_get_errnum(p)) + " " + PDF_get_errmsg(p);
                }
                filled.push_back(f);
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
            AppendUtf8(out, cp);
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
        AppendUtf8(out, c >= 0x18 && c < 0x20 ? low[c - 0x18] : c >= 0x80 && c <= 0xA0 ? high[c - 0x80] : c);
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

std::vector<FormField> FormFields(const std::string& form)
{
    const QpdfFile f(form);
    const std::vector<Frame> frames = Frames(f);
    std::vector<FormField> out;
    std::map<std::string, int> widgets;
    for (const Json& entry : f.Root()["acroform"]["fields"].items) {
        const int page = entry["pageposfrom1"].Int() - 1;
        if (page < 0 || page >= static_cast<int>(frames.size()))
            continue;
        const Json& widget = f.Object(entry["annotation"]["object"].Str());
        FormField ff;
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
    for (FormField& ff : out)
        ff.widgets = widgets[ff.name];
    return out;
}

std::string BlockNameOf(const std::string& fieldName)
{
    std::string name = fieldName;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '[' || c == ']' || c == '/'; }, '_');
    return name;
}

std::vector<RoadValue> SurveyValues(const std::vector<FormField>& fields)
{
    std::vector<RoadValue> out;
    std::set<std::string> seen;
    for (const FormField& f : fields) {
        if (f.type != "Tx" || !f.shown || !seen.insert(f.name).second)
            continue;
        // Two characters in a field too short for more.
        const double length = f.turn % 180 ? f.rect[3] - f.rect[1] : f.rect[2] - f.rect[0];
        const size_t n = out.size() + 1;
        const std::string v = length < 36 ? "Z" + std::to_string(n % 10) : "Zq" + std::to_string(n);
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
    RoadReport report;
    auto problem = [&](const std::string& kind, const std::string& field, const std::string& detail) {
        report.problems.push_back({kind, field, detail});
    };
    report.converted = dir + "/converted.pdf";
    report.filled = dir + "/filled.pdf";

    // The forms plug-in converts and saves; the preview runs on the saved file.
    const PlughostResult host = RunForms("open \"" + form + "\"\nmenu Ktro:MarkUp_AcroFormDocConversion\nsave \"" +
                                         report.converted + "\"\nmenu Ktro:MarkUp_DefaultPreview\n");
    if (host.exitCode != 0)
        problem("conversion", "", "plughost exit status " + std::to_string(host.exitCode));
    for (const Json& e : host.Of("error"))
        problem("conversion", "", "error event: " + e["text"].Str());
    bool reported = false;
    for (const std::string& a : host.AlertTexts()) {
        if (a.find("Block(s) passed:") != std::string::npos) {
            reported = true;
            if (a.find("error(s)") != std::string::npos)
                problem("preview", "", a);
        } else if (a.rfind("Error ", 0) == 0 || a.find("No Blocks were found") != std::string::npos) {
            problem("preview", "", a);
        }
    }
    if (!reported)
        problem("preview", "", "no report of the preview");
    if (!file_exists(report.converted)) {
        problem("conversion", "", "no converted file");
        return report;
    }
    if (const auto ok = qpdf_ok(report.converted); !ok)
        problem("qpdf", "", ok.message());

    // Each field's Block, on its page at its widget.
    const std::vector<FormField> fields = FormFields(form);
    const QpdfFile converted(report.converted);
    const std::vector<Frame> frames = Frames(converted);
    const std::vector<std::string> pageRefs = converted.PageRefs();
    std::vector<std::vector<SavedBlock>> blocks;
    for (const std::string& ref : pageRefs)
        blocks.push_back(BlocksOf(converted, ref));
    std::map<std::string, Placed> byField;   // the first widget of each field
    std::map<std::string, std::string> blockOf;   // Block name -> field name
    for (const FormField& ff : fields) {
        if (ff.page >= static_cast<int>(blocks.size()))
            continue;
        auto near = [&](const SavedBlock& b) {
            for (size_t k = 0; k < 4; ++k)
                if (std::fabs(b.rect[k] - ff.rect[k]) > 1.5)
                    return false;
            return true;
        };
        const SavedBlock* found = nullptr;
        for (const SavedBlock& b : blocks[ff.page])
            if (near(b) && (found == nullptr || b.fieldName == ff.name))
                found = &b;
        if (found == nullptr) {
            for (const SavedBlock& b : blocks[ff.page])
                if (b.fieldName == ff.name)
                    found = &b;
            if (found == nullptr) {
                problem("block", ff.name, "no Block for the widget on page " + std::to_string(ff.page + 1));
                continue;
            }
            text_word was{"", found->rect[0], found->rect[1], found->rect[2], found->rect[3]};
            text_word want{"", ff.rect[0], ff.rect[1], ff.rect[2], ff.rect[3]};
            problem("block", ff.name, "Block at " + Box(was) + ", widget at " + Box(want));
        }
        const std::string want = BlockNameOf(ff.name);
        if (ff.widgets == 1 ? found->name != want : found->name.rfind(want, 0) != 0)
            problem("name", ff.name, "Block named '" + found->name + "', want '" + want + "'");
        if (found->key != found->name)
            problem("name", ff.name, "Block key '" + found->key + "' and /Name '" + found->name + "' differ");
        if (found->fieldName != ff.name)
            problem("name", ff.name, "Kestro:field:name is '" + found->fieldName + "'");
        if (found->description != ff.description)
            problem("description", ff.name, "'" + found->description + "', want '" + ff.description + "'");
        if (ff.type == "Tx" && found->defaultText != ff.defaultText)
            problem("defaulttext", ff.name, "'" + found->defaultText + "', want '" + ff.defaultText + "'");
        if (!byField.count(ff.name))
            byField[ff.name] = {&ff, found};
        blockOf[found->name] = ff.name;
    }

    // Every value row names a field, and every shown text field has a row.
    std::map<std::string, std::string> byKey;
    std::set<std::string> rows;
    for (const RoadValue& v : values) {
        rows.insert(v.field);
        const auto it = byField.find(v.field);
        if (it != byField.end())
            byKey[it->second.block->name] = v.value;
        else if (std::none_of(fields.begin(), fields.end(), [&](const FormField& f) { return f.name == v.field; }))
            problem("table", v.field, "no such field on the form");
    }
    for (const FormField& ff : fields)
        if (ff.type == "Tx" && ff.shown && !rows.count(ff.name))
            problem("table", ff.name, "no value row for the shown text field");

    // The library fills every Text Block.
    std::vector<Filled> filled;
    const std::string raised = FillAll(report.converted, report.filled, byKey, filled);
    if (!raised.empty()) {
        problem("fill", "", "the library raised " + raised);
        return report;
    }
    for (const Filled& f : filled) {
        if (f.subtype != "Text")
            continue;
        ++report.blocks;
        const auto field = blockOf.find(f.key);
        const std::string who = field == blockOf.end() ? f.key : field->second;
        if (!f.error.empty())
            problem("fill", who, f.error);
        if (field == blockOf.end())
            problem("name", f.key, "the library reads a Block key that names no Block qpdf reads");
    }
    if (const auto ok = qpdf_ok(report.filled); !ok)
        problem("output", "", ok.message());

    // Each value inside its Block, where the field lays out its text, in ink.
    std::map<int, std::vector<text_word>> words;
    std::map<int, PageImage> images;
    constexpr int kDpi = 72;
    for (const RoadValue& v : values) {
        const auto it = byField.find(v.field);
        if (it == byField.end())
            continue;
        const FormField& ff = *it->second.field;
        const SavedBlock& b = *it->second.block;
        if (!ff.shown || b.status == "ignore")
            continue;
        ++report.values;
        const std::string text = v.value.empty() ? ff.defaultText : v.value;
        const std::vector<std::string> tokens = Tokens(text);
        if (tokens.empty())
            continue;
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
            if (best > reach) {
                problem(elsewhere ? "outside" : "missing", ff.name,
                        "'" + t + "' of '" + text + "' " + (elsewhere ? "only far from" : "not found by") +
                            " its Block " + Box(box));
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
        if (all.xmin < box.xmin - 1.5 || all.xmax > box.xmax + 1.5 || all.ymin < box.ymin - 1.5 ||
            all.ymax > box.ymax + 1.5)
            problem("outside", ff.name, "'" + text + "' at " + Box(all) + " beyond its Block " + Box(box));
        // Along the text: the gaps before and after the value.
        const Axes ax = AxesOf(all, v.angle);
        const double before = std::fabs(ax.start - bx.start), after = std::fabs(bx.end - ax.end);
        const double tol = 2 + 0.06 * length;
        const bool right = v.anchor == Anchor::start    ? before <= tol && before <= after + 1
                           : v.anchor == Anchor::end    ? after <= tol && after <= before + 1
                                                        : std::fabs(before - after) <= 2 * tol;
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
        // Ink: the middle of the text's box, away from the Block's edges.
        if (images[ff.page].width > 0) {
            text_word core = all;
            const double cut = 0.2 * (ax.hi - ax.lo), trim = std::min(2.0, 0.2 * std::fabs(ax.end - ax.start));
            if (v.angle % 180)
                core.xmin += cut, core.xmax -= cut, core.ymin += trim, core.ymax -= trim;
            else
                core.ymin += cut, core.ymax -= cut, core.xmin += trim, core.xmax -= trim;
            int pixels = 0;
            const int ink = Ink(images[ff.page], core, kDpi / 72.0, pixels);
            if (ink < std::max(2, pixels / 50))
                problem("ink", ff.name, "'" + text + "' shows " + std::to_string(ink) + " of " +
                                            std::to_string(pixels) + " pixels off its ground");
        }
    }
    return report;
}

}  // namespace formstest
