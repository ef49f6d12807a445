// The main road of a converted form (convert, save, fill, preview) with the
// third-party readers that judge each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "forms_test_util.h"
#include "kestro.hpp"
#include "kestro_host/Host.h"
#include "kestro_host/Utf8.hpp"
#include "pdf_readers.h"

namespace formstest {

namespace {

std::string Utf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        kestro_host::appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    ASText text = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(utf8.data()), kUTF8,
                                         static_cast<ASTArraySize>(utf8.size()));
    auto* u32 = reinterpret_cast<const char32_t*>(ASTextGetUnicodeCopy(text, kUTF32HostEndian));
    std::wstring out;
    for (const char32_t* c = u32; *c != 0; ++c)
        out += static_cast<wchar_t>(*c);
    ASfree(const_cast<char32_t*>(u32));
    ASTextDestroy(text);
    return out;
}

// A box on the page as it is shown (y down from the top), as pdftotext
// gives word boxes.
struct Box {
    double x0, y0, x1, y1;
};

// A rectangle of the page's default space, as the page shows it.
Box Shown(const std::vector<double>& r, int rotate, double width, double height)
{
    const double x0 = std::min(r[0], r[2]), x1 = std::max(r[0], r[2]);
    const double y0 = std::min(r[1], r[3]), y1 = std::max(r[1], r[3]);
    switch (rotate) {
    case 90: return {y0, x0, y1, x1};
    case 180: return {width - x1, y0, width - x0, y1};
    case 270: return {height - y1, width - x1, height - y0, width - x0};
    default: return {x0, height - y1, x1, height - y0};
    }
}

struct Word {
    std::string text;
    Box box;
};

std::vector<Word> Words(const std::string& pdf, int page)
{
    const std::string n = std::to_string(page);
    const std::string out = Sh("pdftotext -bbox -f " + n + " -l " + n + " '" + pdf + "' -");
    std::vector<Word> words;
    const std::regex re(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                                    std::stod((*it)[4])}});
    return words;
}

// pdftotext writes &, < and > as entities.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// The value's place in its Block: along the direction of its text (north
// left to right, west upwards, south right to left, east downwards) at the
// start, middle or end that the quadding gives, and across it inside the
// Block.
::testing::AssertionResult Placed(const Box& word, const Box& block, const std::string& orientate, int q)
{
    // Coordinates along the text (growing as it runs) and across it.
    auto along = [&](const Box& b, bool end) {
        if (orientate == "east")
            return end ? b.y1 : b.y0;
        if (orientate == "west")
            return end ? -b.y0 : -b.y1;
        if (orientate == "south")
            return end ? -b.x0 : -b.x1;
        return end ? b.x1 : b.x0;
    };
    const bool vertical = orientate == "east" || orientate == "west";
    const double w0 = vertical ? word.x0 : word.y0, w1 = vertical ? word.x1 : word.y1;
    const double b0 = vertical ? block.x0 : block.y0, b1 = vertical ? block.x1 : block.y1;
    std::ostringstream where;
    where << "word [" << word.x0 << " " << word.y0 << " " << word.x1 << " " << word.y1 << "] in Block ["
          << block.x0 << " " << block.y0 << " " << block.x1 << " " << block.y1 << "] " << orientate << " q " << q;
    constexpr double kSlack = 1.5;
    if (w0 < b0 - kSlack || w1 > b1 + kSlack)
        return ::testing::AssertionFailure() << "not inside across the text: " << where.str();
    const double start = along(word, false) - along(block, false);
    const double end = along(block, true) - along(word, true);
    if (start < -kSlack || end < -kSlack)
        return ::testing::AssertionFailure() << "not inside along the text: " << where.str();
    const double room = start + end;
    const bool ok = q == 1 ? std::fabs(start - end) <= 2 * kSlack : q == 2 ? end <= kSlack + 0.1 * room
                                                                          : start <= kSlack + 0.1 * room;
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not where /Q says: " << where.str();
}

// The darkest and lightest pixels (by luminance) in a box of a render at
// dpi stand apart.
int Contrast(const PageImage& img, const Box& box, int dpi)
{
    const double scale = dpi / 72.0;
    int lo = 255, hi = 0;
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x0 * scale)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y0 * scale)) - 1);
    const int x1 = std::min(img.width - 1, static_cast<int>(std::ceil(box.x1 * scale)) + 1);
    const int y1 = std::min(img.height - 1, static_cast<int>(std::ceil(box.y1 * scale)) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const unsigned char* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
            const int l = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    return hi - lo;
}

std::string Path(int page, int block, const std::string& key)
{
    return "pages[" + std::to_string(page) + "]/PieceInfo/Kestro/Private/Blocks[" + std::to_string(block) + "]/" +
           key;
}

}  // namespace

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
    // Convert and save.
    const std::string converted = dir + "/converted.pdf";
    const PlughostResult conversion =
        RunForms("open " + form + "\nmenu Ktro:MarkUp_AcroFormDocConversion\nsave " + converted + "\n");
    EXPECT_EQ(conversion.exitCode, 0) << conversion.stderrText;
    for (const Json& e : conversion.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    EXPECT_TRUE(qpdf_ok(converted));
    EXPECT_TRUE(mutool_ok(converted));
    EXPECT_TRUE(gs_ok(converted));

    // The Blocks as qpdf reads them: keyed by their names, at their widgets.
    tooltest::QpdfObjects objects(converted);
    std::map<int, std::map<std::string, tooltest::SavedBlock>> saved;
    for (const FormField& f : fields) {
        if (!saved.count(f.page))
            saved[f.page] = objects.Blocks(f.page);
        const auto& blocks = saved[f.page];
        const auto it = blocks.find(f.block);
        if (it == blocks.end()) {
            ADD_FAILURE() << "no Block " << f.block << " on page " << f.page;
            continue;
        }
        const Json& d = it->second.dict;
        EXPECT_EQ(d["/Name"].Str(), "/" + f.block);
        EXPECT_EQ(it->second.rect, f.rect) << f.block;
        if (!f.font.empty()) {
            EXPECT_EQ(d["/fontname"].Str(), "u:" + f.font) << f.block;
        }
        if (!f.size.empty()) {
            EXPECT_EQ(Flat(d["/fontsize"]), f.size) << f.block;
        }
        if (!f.linewidth.empty()) {
            const bool none = f.linewidth == "none", unsaid = none || f.linewidth == "default";
            EXPECT_EQ(d.Has("/linewidth"), !unsaid) << f.block;
            if (!unsaid) {
                EXPECT_EQ(Flat(d["/linewidth"]), f.linewidth) << f.block;
            }
            EXPECT_EQ(d.Has("/bordercolor"), !none) << f.block;
        }
    }

    // The library: its own query reads each Block's texts, and it fills
    // every Text Block with its field's value.
    const std::string filled = dir + "/filled.pdf";
    kestro::Kestro pdf;
    try {
        pdf.begin_document(Wide(filled), L"");
        const int doc = pdf.open_jov_document(Wide(converted), L"");
        const int pages = static_cast<int>(pdf.qorm_get_number(doc, L"length:pages"));
        for (int p = 0; p < pages; ++p) {
            const int page = pdf.open_jov_page(doc, p + 1, L"");
            pdf.begin_page_ext(pdf.qorm_get_number(doc, Wide("pages[" + std::to_string(p) + "]/width")),
                               pdf.qorm_get_number(doc, Wide("pages[" + std::to_string(p) + "]/height")), L"");
            pdf.fit_jov_page(page, 0, 0, L"");
            const int count = static_cast<int>(
                pdf.qorm_get_number(doc, Wide("length:pages[" + std::to_string(p) + "]/PieceInfo/Kestro/Private/Blocks")));
            for (int b = 0; b < count; ++b) {
                const std::string name = Utf8(pdf.qorm_get_string(doc, Wide(Path(p, b, "Name"))));
                const auto field = std::find_if(fields.begin(), fields.end(),
                                                [&](const FormField& f) { return f.page == p && f.block == name; });
                if (field == fields.end()) {
                    ADD_FAILURE() << "a Block no field asked for: " << name;
                    continue;
                }
                auto text = [&](const std::string& key) {
                    const std::wstring path = Wide(Path(p, b, key));
                    return pdf.qorm_get_number(doc, L"type:" + path) == 4 ? Utf8(pdf.qorm_get_string(doc, path))
                                                                          : std::string();
                };
                EXPECT_EQ(text("Description"), field->description) << name;
                EXPECT_EQ(text("defaulttext"), field->value) << name;
                EXPECT_EQ(text("Custom/Kestro:field:name"), field->name) << name;
                const std::wstring turn = Wide(Path(p, b, "orientate"));
                EXPECT_EQ(pdf.qorm_get_number(doc, L"type:" + turn) == 3 ? Utf8(pdf.qorm_get_string(doc, turn))
                                                                         : "north",
                          field->turn)
                    << name;
                if (pdf.fill_textblock(page, Wide(name), Wide(field->value), L"") != 1)
                    ADD_FAILURE() << name << ": " << Utf8(pdf.get_errmsg());
            }
            pdf.end_page_ext(L"");
            pdf.close_jov_page(page);
        }
        pdf.close_jov_document(doc);
        pdf.end_document(L"");
    } catch (const kestro::Kestro::Exception& e) {
        ADD_FAILURE() << e.get_errnum() << ": " << Utf8(e.get_errmsg());
        return converted;
    }
    EXPECT_TRUE(qpdf_ok(filled));
    EXPECT_TRUE(gs_ok(filled));
    EXPECT_TRUE(mutool_ok(filled));

    // Each value where the form lays out its text, and visible.
    constexpr int kDpi = 72;
    std::map<int, PageImage> renders;
    std::map<int, std::vector<Word>> words;
    for (const FormField& f : fields) {
        if (!words.count(f.page)) {
            words[f.page] = Words(filled, f.page + 1);
            EXPECT_TRUE(render_page(filled, f.page + 1, &renders[f.page], kDpi)) << "page " << f.page;
        }
        const Box block = Shown(f.rect, f.rotate, 612, 792);
        std::vector<Box> found;
        for (const Word& w : words[f.page])
            if (w.text == Escaped(f.value))
                found.push_back(w.box);
        if (found.size() != 1) {
            ADD_FAILURE() << found.size() << " words " << f.value << " on page " << f.page << " for " << f.block;
            continue;
        }
        EXPECT_TRUE(Placed(found[0], block, f.turn, f.q)) << f.block;
        EXPECT_GE(Contrast(renders[f.page], found[0], kDpi), 96) << f.block << ": no ink standing out";
    }

    // Generate Preview fills every Block with its default text.
    const PlughostResult preview = RunForms("open " + converted + "\nmenu Ktro:MarkUp_DefaultPreview\n");
    EXPECT_EQ(preview.exitCode, 0) << preview.stderrText;
    const std::string n = std::to_string(fields.size());
    EXPECT_EQ(Alerts(preview),
              (std::vector<std::string>{n + " Block(s) passed:\r\n" + n + " Text Block(s) filled successfully"}));
    const std::string shown = dir + "/QFS preview #1 for converted.pdf";
    EXPECT_TRUE(qpdf_ok(shown));
    EXPECT_TRUE(gs_ok(shown));
    EXPECT_TRUE(mutool_ok(shown));
    std::map<int, std::vector<Word>> previewed;
    for (const FormField& f : fields) {
        if (!previewed.count(f.page))
            previewed[f.page] = Words(shown, f.page + 1);
        EXPECT_EQ(std::count_if(previewed[f.page].begin(), previewed[f.page].end(),
                                [&](const Word& w) { return w.text == Escaped(f.value); }),
                  1)
            << f.value << " in the preview of page " << f.page << " for " << f.block;
    }
    return converted;
}

}  // namespace formstest
