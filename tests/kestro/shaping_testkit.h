/* Helpers of the shaping tests: the fonts, HarfBuzz's glyphs and
 * positions for a text (hb-shape), the glyphs mutool traces on a page, and
 * the compatibility form of extracted text. */
#ifndef SHAPING_TESTKIT_H
#define SHAPING_TESTKIT_H

#include <sstream>
#include <string>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "testkit.h"
#include "text_pattern.h"

const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char *const kDeva = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
const char *const kArab = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
const char *const kHebr = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

/* A text normalised by `n`, without the directional marks that pdftotext
 * adds and without trailing line ends, blanks and page breaks. */
inline std::string normalized(const std::string &utf8, const icu::Normalizer2 *n,
                              UErrorCode &err)
{
    icu::UnicodeString s = n->normalize(icu::UnicodeString::fromUTF8(utf8), err);
    icu::UnicodeString clean;
    for (int i = 0; i < s.length(); i++)
        if (s[i] < 0x202A || s[i] > 0x202E)
            clean += s[i];
    std::string out;
    clean.toUTF8String(out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\f'))
        out.pop_back();
    return out;
}

/* The compatibility form of a text: presentation forms become their base
 * letters. */
inline std::string nfkc(const std::string &utf8)
{
    UErrorCode err = U_ZERO_ERROR;
    return normalized(utf8, icu::Normalizer2::getNFKCInstance(err), err);
}

/* The canonical composition of a text. */
inline std::string nfc(const std::string &utf8)
{
    UErrorCode err = U_ZERO_ERROR;
    return normalized(utf8, icu::Normalizer2::getNFCInstance(err), err);
}

/* A text with its code points in reverse order: right-to-left text as a
 * reader that takes the glyphs from the left gives it. */
inline std::string reversed_text(const std::string &utf8)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    std::vector<UChar32> cps;
    for (int i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        cps.push_back(s.char32At(i));
    icu::UnicodeString r;
    for (auto it = cps.rbegin(); it != cps.rend(); ++it)
        r.append(*it);
    std::string out;
    r.toUTF8String(out);
    return out;
}

/* HarfBuzz's glyph ids for a text */
inline std::vector<int> hb_glyphs(const char *font, const std::string &text, const char *features)
{
    RunResult r = run(std::string("hb-shape --no-glyph-names --no-positions --no-clusters "
                                  "--features=") +
                      features + " '" + font + "' '" + text + "'");
    std::vector<int> g;
    if (r.status != 0)
        return g;
    std::string s = r.out;
    for (char &c : s)
        if (c == '[' || c == ']' || c == '|')
            c = ' ';
    std::istringstream in(s);
    int v;
    while (in >> v)
        g.push_back(v);
    return g;
}

/* HarfBuzz's glyph names for a text */
inline std::vector<std::string> hb_glyph_names(const char *font, const std::string &text,
                                               const char *features)
{
    RunResult r = run(std::string("hb-shape --no-positions --no-clusters --features=") +
                      features + " '" + font + "' '" + text + "'");
    std::vector<std::string> names;
    std::string s = r.out;
    for (char &c : s)
        if (c == '[' || c == ']' || c == '|')
            c = ' ';
    std::istringstream in(s);
    std::string n;
    while (in >> n)
        names.push_back(n);
    return names;
}

/* HarfBuzz's glyph origins (pen plus offset) in thousandths of the em and
 * its total advance; kerned with features "-liga" */
struct HbGlyph {
    int gid;
    double x, y;
    std::string name;       /* traced glyphs of fonts that name them */
};

inline std::vector<HbGlyph> hb_positions(const char *font, const std::string &text,
                                         double *total = nullptr,
                                         const char *features = "-kern,-liga")
{
    RunResult r = run(std::string("hb-shape --font-size=1000 --no-glyph-names --no-clusters "
                                  "--features=") +
                      features + " '" + font + "' '" + text + "'");
    std::vector<HbGlyph> out;
    static const TextPattern re("([0-9]+)(?:@(-?[0-9]+),(-?[0-9]+))?\\+(-?[0-9]+)");
    double pen = 0;
    for (const TextMatch &it : re.all(r.out)) {
        const double dx = it.matched(2) ? std::stod(it[2]) : 0;
        const double dy = it.matched(3) ? std::stod(it[3]) : 0;
        out.push_back({std::stoi(it[1]), pen + dx, dy, ""});
        pen += std::stod(it[4]);
    }
    if (total != nullptr)
        *total = pen;
    return out;
}

/* the glyphs of a page as mutool traces them: id and position in the
 * text space of the span (the font size applied) */
inline std::vector<HbGlyph> traced_glyphs(const std::string &trace, int page)
{
    const std::string mark = "<page number=\"" + std::to_string(page) + "\"";
    size_t b = trace.find(mark);
    size_t e = trace.find("</page>", b);
    const std::string part = b == std::string::npos ? "" : trace.substr(b, e - b);
    std::vector<HbGlyph> out;
    static const TextPattern re("glyph=\"([^\"]+)\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"");
    for (const TextMatch &it : re.all(part)) {
        const std::string g = it[1];
        const bool num = !g.empty() && g.find_first_not_of("0123456789") == std::string::npos;
        out.push_back({num ? std::stoi(g) : -1, std::stod(it[2]), std::stod(it[3]),
                       num ? "" : g});
    }
    return out;
}


#endif
