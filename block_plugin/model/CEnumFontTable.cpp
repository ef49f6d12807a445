// The font list and the enumeration of the host's system fonts into it.
#include "model/CEnumFontTable.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "kestro_host/PDSysFont.h"

// ---- CEnumFont -------------------------------------------------------------------

CEnumFont::CEnumFont(const PDEFontInfoRec& info) : fontInfo(info) {}

// The bytes FE FF at the start are the big-endian UTF-16 mark: the rest is then passed on as
// UTF-16 without the mark. Other names are taken as UTF-8.
ASText CEnumFont::GetASFontName() const
{
    const char* name = ASAtomGetString(fontInfo.name);
    if (name == nullptr)
        name = "";
    const size_t length = std::strlen(name);
    if (length >= 3 && static_cast<unsigned char>(name[0]) == 0xFE &&
        static_cast<unsigned char>(name[1]) == 0xFF)
        return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(name + 2),
                                      kUTF16BigEndian, static_cast<ASTArraySize>(length - 2));
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(name), kUTF8,
                                  static_cast<ASTArraySize>(length));
}

// ---- CEnumFontTable --------------------------------------------------------------

CEnumFontTable::~CEnumFontTable()
{
    Clear();
}

// The table owns the CEnumFont objects, so pointers from AddFont or GetFont are invalid after
// this. The group lists hold only atoms and are emptied along with the map, or GetNthFont would
// name fonts that GetFont no longer finds.
void CEnumFontTable::Clear()
{
    for (auto& entry : fonts)
        delete entry.second;
    fonts.clear();
    systemFonts.clear();
    baseFonts.clear();
    thirdGroup.clear();
    correspondences.clear();
}

// Adds a font under its name plus suffix and puts the bare name into the list of its group.
// Returns null for an empty name, for a name with "@" in front (on Windows the variants for
// vertical writing) and for a key already taken, so the first entry wins.
CEnumFont* CEnumFontTable::AddFont(const PDEFontInfoRec& info, int group, const std::string& suffix)
{
    const char* name = ASAtomGetString(info.name);
    if (name == nullptr || name[0] == '\0' || name[0] == '@')
        return nullptr;
    // The suffix lets a base font and a system font of one name live side by side, as
    // "Helvetica_base" and "Helvetica".
    const ASAtom key = suffix.empty() ? info.name : ASAtomFromString((name + suffix).c_str());
    if (fonts.count(key) != 0)
        return nullptr;
    CEnumFont* font = new CEnumFont(info);
    fonts[key] = font;
    switch (group) {
    case 0: systemFonts.push_back(info.name); break;
    case 1: baseFonts.push_back(info.name); break;
    case 2: thirdGroup.push_back(info.name); break;
    // With another group number the font is found by GetFont but not counted or listed.
    default: break;
    }
    return font;
}

// Adds the 14 standard PDF fonts to group 1. Symbol and ZapfDingbats are marked symbolic, as they
// have character sets of their own.
void CEnumFontTable::InitializeBaseFonts()
{
    static const char* const names[] = {
        "Courier",   "Courier-Bold",     "Courier-Oblique",     "Courier-BoldOblique",
        "Helvetica", "Helvetica-Bold",   "Helvetica-Oblique",   "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",        "Times-BoldItalic",
        "Symbol",    "ZapfDingbats"};
    for (const char* name : names) {
        PDEFontInfoRec info{};
        info.name = ASAtomFromString(name);
        info.type = ASAtomFromString("Type1");
        info.charSet = ASAtomFromString("");
        info.encoding = ASAtomFromString("WinAnsiEncoding");
        info.wMode = 0;
        CEnumFont* font = AddFont(info, 1, "_base");
        // AddFont returns null when the table already has the base fonts, as on a second call.
        if (font != nullptr && (std::strcmp(name, "Symbol") == 0 || std::strcmp(name, "ZapfDingbats") == 0))
            font->Symbolic(true);
    }
}

// Base fonts and the third group keep the order in which they were added.
void CEnumFontTable::SortFontList()
{
    std::sort(systemFonts.begin(), systemFonts.end(), CompareFonts);
}

int CEnumFontTable::GetSize() const
{
    return static_cast<int>(baseFonts.size() + thirdGroup.size() + systemFonts.size());
}

// Numbers the groups one after the other: base, third, system. With 14 base fonts and 2 in the
// third group, index 14 is the first of the third group and 16 the first system font. An index out
// of range gives kNoFontAtom.
ASAtom CEnumFontTable::GetNthFont(int i) const
{
    const int b = static_cast<int>(baseFonts.size());
    const int t = static_cast<int>(thirdGroup.size());
    const int s = static_cast<int>(systemFonts.size());
    if (i < 0 || i >= b + t + s)
        return kNoFontAtom;
    if (i < b) {
        const char* name = ASAtomGetString(baseFonts[i]);
        // The list has the bare name; with the suffix back on, the atom is the key that GetFont
        // needs.
        return ASAtomFromString((std::string(name != nullptr ? name : "") + "_base").c_str());
    }
    if (i < b + t)
        return thirdGroup[i - b];
    return systemFonts[i - b - t];
}

// True for the index at which the third or the system group begins. If the third group is empty,
// both fall on the same index.
bool CEnumFontTable::IsFontSeparator(int i) const
{
    const int b = static_cast<int>(baseFonts.size());
    const int t = static_cast<int>(thirdGroup.size());
    return i == b || i == b + t;
}

// The suffix must be the one used in AddFont, unless name already contains it, as the base font
// atoms from GetNthFont do. An unknown font gives null.
CEnumFont* CEnumFontTable::GetFont(ASAtom name, const std::string& suffix) const
{
    ASAtom key = name;
    if (!suffix.empty()) {
        const char* text = ASAtomGetString(name);
        key = ASAtomFromString((std::string(text != nullptr ? text : "") + suffix).c_str());
    }
    auto it = fonts.find(key);
    return it == fonts.end() ? nullptr : it->second;
}

void CEnumFontTable::AddFontCorespondence(ASAtom a, ASAtom b)
{
    // emplace keeps the first partner of a; a later call for the same font changes nothing.
    correspondences.emplace(a, b);
}

ASAtom CEnumFontTable::GetCorrespondentFont(ASAtom a) const
{
    auto it = correspondences.find(a);
    return it == correspondences.end() ? kNoFontAtom : it->second;
}

// Compares the names byte by byte, so capitals come before small letters. The atoms themselves are
// just numbers and say nothing about the alphabet.
bool CompareFonts(ASAtom a, ASAtom b)
{
    const char* ta = ASAtomGetString(a);
    const char* tb = ASAtomGetString(b);
    return std::strcmp(ta != nullptr ? ta : "", tb != nullptr ? tb : "") < 0;
}

// ---- System fonts ----------------------------------------------------------------

void CopyPascalStringToC(const unsigned char* source, char* dest)
{
    if (dest == nullptr)
        return;
    if (source == nullptr || source[0] == 0) {
        dest[0] = '\0';
        return;
    }
    // The first byte is the length, at most 255, so dest needs room for up to 256 bytes with the
    // closing zero.
    const size_t length = source[0];
    std::memcpy(dest, source + 1, length);
    dest[length] = '\0';
}

namespace {

struct SysFontFace {
    int style;       // 0 plain, 1 bold, 2 italic, 3 bold italic, 4 and up other faces
    ASAtom type;     // atom of the font format, 0 when unknown
};

// The faces of one family in the order the host reports them.
struct SysFamily {
    std::string name;
    std::vector<SysFontFace> faces;
};

// The face part of a PostScript name: what follows the last "-", or nothing.
std::string FaceOf(const std::string& postScriptName)
{
    const size_t dash = postScriptName.rfind('-');
    return dash == std::string::npos ? std::string() : postScriptName.substr(dash + 1);
}

// Unknown faces are numbered from 4 as they appear: "Light" gets 4, "Condensed" 5, and "Light"
// again 4, because emplace leaves an existing entry alone. The map is shared by all families of a
// run, so a face has one number throughout.
int StyleOf(const std::string& face, std::map<std::string, int>& otherFaces)
{
    static const std::map<std::string, int> known = {
        {"", 0}, {"Regular", 0}, {"Roman", 0}, {"Book", 0}, {"Normal", 0},
        {"Bold", 1}, {"Italic", 2}, {"Oblique", 2}, {"BoldItalic", 3}, {"BoldOblique", 3}};
    auto it = known.find(face);
    if (it != known.end())
        return it->second;
    // Each other face is a style of its own, seen once.
    auto other = otherFaces.emplace(face, 4 + static_cast<int>(otherFaces.size()));
    return other.first->second;
}

// Lets only three known formats through; others give 0, the mark for an unknown type.
ASAtom FormatAtom(ASAtom hostType)
{
    const char* type = ASAtomGetString(hostType);
    if (type == nullptr)
        return 0;
    if (std::strcmp(type, "TrueType") == 0)
        return ASAtomFromString("TrueType");
    if (std::strcmp(type, "Type1") == 0)
        return ASAtomFromString("Type1");
    if (std::strcmp(type, "OpenType") == 0)
        return ASAtomFromString("OpenType");
    return 0;
}

// Gathers fonts by family during the enumeration. index maps a family name to its position in
// families; a position stays right when the vector grows, a pointer would not.
struct Collector {
    std::vector<SysFamily> families;
    std::map<std::string, size_t> index;
    std::map<std::string, int> otherFaces;
};

// Returns true for fonts without a family or PostScript name as well, so that one of them does not
// end the enumeration.
ASBool CollectSysFont(PDSysFont font, void* clientData)
{
    Collector& c = *static_cast<Collector*>(clientData);
    PDEFontAttrsRec attrs{};
    PDSysFontGetAttrs(font, &attrs, sizeof attrs);
    const char* family = ASAtomGetString(attrs.familyName);
    const char* psName = ASAtomGetString(attrs.name);
    if (family == nullptr || psName == nullptr)
        return true;
    auto it = c.index.find(family);
    if (it == c.index.end()) {
        // The size before push_back is the position the new family will get, so this line must
        // come first.
        it = c.index.emplace(family, c.families.size()).first;
        c.families.push_back(SysFamily{family, {}});
    }
    c.families[it->second].faces.push_back(
        SysFontFace{StyleOf(FaceOf(psName), c.otherFaces), FormatAtom(attrs.type)});
    return true;
}

// Leaves out families with bytes beyond ASCII, with "Bitmap" in the name or with a leading dot.
// The loop variable is unsigned because a plain char may be negative and would never reach 128.
bool SkipFamily(const std::string& name)
{
    for (unsigned char ch : name)
        if (ch >= 128)
            return true;
    return name.find("Bitmap") != std::string::npos || (!name.empty() && name[0] == '.');
}

}  // namespace

// Collects the host's fonts first and then adds one entry per family and style to group 0. The
// entries are not sorted here; that is left to SortFontList.
void EnumMacSysFonts()
{
    Collector collector;
    PDEnumSysFonts(CollectSysFont, &collector);
    for (const SysFamily& family : collector.families) {
        if (family.name.empty() || SkipFamily(family.name))
            continue;
        std::set<int> seen;
        for (const SysFontFace& face : family.faces) {
            // The first face of a style wins: "Book" after "Regular" is style 0 again and is
            // passed over.
            if (!seen.insert(face.style).second)
                continue;
            static const char* const suffixes[] = {"", "-Bold", "-Italic", "-BoldItalic"};
            // Styles from 4 on have no suffix and fall back to the family name. Faces Regular,
            // Oblique and Light of a family "Foo" thus give "Foo", "Foo-Italic" and once more
            // "Foo".
            const std::string fullName =
                family.name + (face.style >= 0 && face.style < 4 ? suffixes[face.style] : "");
            PDEFontInfoRec info{};
            info.name = ASAtomFromString(fullName.c_str());
            info.type = face.type;
            // Stops such a repeated name, so the type of the first face stays in the table.
            if (!EnumFontsTable.HasCorrespondentFont(info.name)) {
                EnumFontsTable.AddFont(info, 0, "");
                EnumFontsTable.AddFontCorespondence(info.name, info.name);
            }
        }
    }
}
