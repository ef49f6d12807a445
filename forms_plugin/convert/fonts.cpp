// The font that a converted Block names. Whether a font loads is the
// library's answer (a library object of its own loads the font); which
// installed family stands in for a missing one is the font configuration's.
#include "convert/fonts.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <vector>

#include "convert/cos_values.h"
#include "kestro.hpp"

namespace {

constexpr ASUns32 kFlagFixedPitch = 0x1;
constexpr ASUns32 kFlagSerif = 0x2;
constexpr ASUns32 kFlagItalic = 0x40;
constexpr ASUns32 kFlagForceBold = 0x40000;

// A font's name without the tag of an embedded subset ("ABCDEF+").
std::string WithoutSubsetTag(const std::string& name)
{
    if (name.size() > 7 && name[6] == '+') {
        bool tag = true;
        for (size_t i = 0; i < 6; ++i)
            tag = tag && name[i] >= 'A' && name[i] <= 'Z';
        if (tag)
            return name.substr(7);
    }
    return name;
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// What the form says of a font.
struct FontFacts {
    std::string name;      // /BaseFont, without subset tag and CMap name
    ASUns32 flags = 0;     // of the font descriptor
    std::string encoding;  // /Encoding, when a name
    bool composite = false;
    std::string ordering;  // character collection of a CID font
};

FontFacts ReadFont(CosObj font)
{
    FontFacts f;
    f.name = WithoutSubsetTag(NameString(Own(font, "BaseFont")));
    f.encoding = NameString(Own(font, "Encoding"));
    CosObj described = font;
    if (NameString(Own(font, "Subtype")) == "Type0") {
        f.composite = true;
        CosObj descendants = Own(font, "DescendantFonts");
        if (CosObjGetType(descendants) == CosArray && CosArrayLength(descendants) > 0)
            described = CosArrayGet(descendants, 0);
        f.ordering = StringBytes(Own(Own(described, "CIDSystemInfo"), "Ordering"));
        // A composite font's name carries its CMap's: "HeiseiMin-W3-UniJIS-UCS2-H".
        if (!f.encoding.empty() && EndsWith(f.name, "-" + f.encoding))
            f.name.erase(f.name.size() - f.encoding.size() - 1);
    }
    CosObj flags = Own(Own(described, "FontDescriptor"), "Flags");
    if (CosObjGetType(flags) == CosInteger)
        f.flags = static_cast<ASUns32>(CosIntegerValue(flags));
    return f;
}

// The words of a font name: runs of letters, a capital after a small
// letter starting a new one ("Arial-BoldItalicMT": Arial, Bold, Italic, MT).
std::vector<std::string> Words(const std::string& name)
{
    std::vector<std::string> words;
    std::string word;
    auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    for (char c : name) {
        if (!isLower(c) && !isUpper(c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            continue;
        }
        if (isUpper(c) && !word.empty() && isLower(word.back())) {
            words.push_back(word);
            word.clear();
        }
        word += c;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

struct Style {
    bool bold = false;
    bool italic = false;
};

Style StyleOf(const FontFacts& f)
{
    static const char* const kBold[] = {"Bold", "Bd", "Black", "Blk", "Heavy", "Semibold", "Demi",
                                        "Demibold", "Extrabold", "Ultrabold"};
    static const char* const kItalic[] = {"Italic", "It", "Ital", "Oblique", "Obl", "Slanted"};
    Style s{(f.flags & kFlagForceBold) != 0, (f.flags & kFlagItalic) != 0};
    for (const std::string& w : Words(f.name)) {
        for (const char* b : kBold)
            s.bold = s.bold || w == b;
        for (const char* i : kItalic)
            s.italic = s.italic || w == i;
    }
    return s;
}

// The family names under which the configuration may know a PostScript
// name: the name itself, and its part before the style with the vendor's
// suffix taken off ("TimesNewRomanPS-BoldMT": TimesNewRoman).
std::vector<std::string> FamiliesOf(const std::string& name)
{
    std::vector<std::string> out{name};
    std::string family = name.substr(0, name.find_first_of(",-"));
    for (const char* suffix : {"PSMT", "MT", "PS"})
        if (EndsWith(family, suffix)) {
            family.erase(family.size() - std::string(suffix).size());
            break;
        }
    if (!family.empty() && family != name)
        out.push_back(family);
    return out;
}

// Family names compare as the font configuration compares them: case and
// blanks aside.
bool SameFamily(const FcChar8* a, const FcChar8* b)
{
    auto folded = [](const FcChar8* s) {
        std::string out;
        for (; *s != 0; ++s)
            if (*s != ' ')
                out += static_cast<char>(*s >= 'A' && *s <= 'Z' ? *s + ('a' - 'A') : *s);
        return out;
    };
    return folded(a) == folded(b);
}

// The PostScript name of the installed font of a family that the font
// configuration holds metric-compatible with family (an alias bound as
// strongly as the family), in the style asked; "" when it holds none.
std::string MetricCompatible(const std::string& family, Style style)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return std::string();
    const auto* asked = reinterpret_cast<const FcChar8*>(family.c_str());
    FcPatternAddString(pattern, FC_FAMILY, asked);
    FcPatternAddInteger(pattern, FC_WEIGHT, style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    std::string result;
    if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
        // The aliases bound as the family itself follow it, before the
        // weaker ones (the generic families).
        std::vector<std::string> same;
        FcValue value;
        FcValueBinding own = FcValueBindingWeak, binding = FcValueBindingWeak;
        if (FcPatternGetWithBinding(pattern, FC_FAMILY, 0, &value, &own) == FcResultMatch)
            for (int i = 1; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch &&
                            binding == own;
                 ++i)
                if (value.type == FcTypeString && !SameFamily(value.u.s, asked))
                    same.emplace_back(reinterpret_cast<const char*>(value.u.s));
        if (!same.empty()) {
            FcDefaultSubstitute(pattern);
            FcResult found = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, pattern, &found);
            FcChar8* matched = nullptr;
            FcChar8* postscript = nullptr;
            if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch &&
                FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &postscript) == FcResultMatch) {
                for (const std::string& s : same)
                    if (SameFamily(matched, reinterpret_cast<const FcChar8*>(s.c_str())))
                        result = reinterpret_cast<const char*>(postscript);
            }
            if (match != nullptr)
                FcPatternDestroy(match);
        }
    }
    FcPatternDestroy(pattern);
    return result;
}

// The library's standard CJK fonts, one for each character collection.
const std::pair<const char*, const char*> kStandardCJK[] = {{"Japan1", "KozMinProVI-Regular"},
                                                            {"GB1", "AdobeSongStd-Light"},
                                                            {"CNS1", "AdobeMingStd-Light"},
                                                            {"Korea1", "AdobeMyungjoStd-Medium"}};

// The standard CJK font of the font's character collection: the one of its
// ordering, or the one that the library loads with the font's CMap (a CMap
// serves the fonts of its own collection only). "" for no CJK font.
std::string StandardCJK(const FontFacts& f)
{
    for (const auto& [ordering, font] : kStandardCJK)
        if (f.ordering == ordering)
            return font;
    if (!f.composite || !f.ordering.empty() || f.encoding.empty() || f.encoding.rfind("Identity", 0) == 0)
        return std::string();
    for (const auto& [ordering, font] : kStandardCJK)
        if (FontLoadsHere(font, f.encoding))
            return font;
    return std::string();
}

std::string CoreFont(const FontFacts& f, Style s)
{
    static const char* const kCourier[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"};
    static const char* const kTimes[] = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    static const char* const kHelvetica[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                             "Helvetica-BoldOblique"};
    const int i = (s.bold ? 1 : 0) + (s.italic ? 2 : 0);
    if ((f.flags & kFlagFixedPitch) != 0)
        return kCourier[i];
    if ((f.flags & kFlagSerif) != 0)
        return kTimes[i];
    return kHelvetica[i];
}

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

bool FontLoadsHere(const std::string& name, const std::string& encoding)
{
    // Font names are printable ASCII; any other name, and one that could
    // be taken for a path, is no font of this machine.
    if (name.empty() || encoding.empty() || name[0] == '.')
        return false;
    for (unsigned char c : name + encoding)
        if (c < 0x21 || c > 0x7E || c == '/' || c == '\\' || c == ':')
            return false;
    static std::map<std::string, bool> known;
    const std::string key = name + '\n' + encoding;
    auto it = known.find(key);
    if (it != known.end())
        return it->second;
    bool loads = false;
    try {
        kestro::Kestro pdf;
        loads = pdf.load_font(Wide(name), Wide(encoding), L"errorpolicy=return") >= 0;
    } catch (...) {
        loads = false;
    }
    known.emplace(key, loads);
    return loads;
}

std::string ConvertedFontName(CosObj font)
{
    if (!IsDict(font))
        return std::string();
    const FontFacts f = ReadFont(font);
    if (f.name.empty())
        return std::string();
    if (FontLoadsHere(f.name))
        return f.name;
    const Style style = StyleOf(f);
    for (const std::string& family : FamiliesOf(f.name)) {
        const std::string same = MetricCompatible(family, style);
        if (!same.empty() && FontLoadsHere(same))
            return same;
    }
    const std::string cjk = StandardCJK(f);
    if (!cjk.empty() && FontLoadsHere(cjk))
        return cjk;
    return CoreFont(f, style);
}
