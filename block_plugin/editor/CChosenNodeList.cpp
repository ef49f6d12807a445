/*
 * Fills the node lists a choice dialog shows, from static tables, from a property's value list or
 * from the spot colour books, and checks typed spot names against those books. The table lists
 * pass a null-terminated array through AppendPairs to Append, which makes heap nodes that the list
 * owns until Release. The spot list walks its families with a cursor instead: Reset, then
 * GetNextFamilyName, then GetNextColorName until null. Filling that list and checking a name share
 * the cursor, so both reset it before and after use. The derived constructors call their own
 * Initialize, so a list is full once constructed.
 */
#include "editor/CChosenNodeList.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "model/CMarkupProperties.h"
#include "service/CService.h"

namespace {
// Marks a node as a heading. AppendPairs does not test for it; there the string id tells a heading
// from a choice.
constexpr const char* kGroup = "Group";

}  // namespace

void CChosenNodeList::Release()
{
    // The vector holds raw pointers, so clear alone would leak the nodes. Pointers got from
    // GetNthNode dangle after this. A second call, such as the destructor's after a failed Append,
    // finds nothing to delete.
    for (CChosenNode* n : nodes)
        delete n;
    nodes.clear();
}

void CChosenNodeList::Append(const std::string& name, const std::string& description)
{
    try {
        nodes.push_back(new CChosenNode(name, description));
    } catch (...) {
        Release();
        // Passing the exception on also stops the fill loops, which would otherwise keep appending
        // to the emptied list and end with just its tail.
        throw;
    }
}

void CChosenNodeList::AppendPairs(const Pair* pairs)
{
    // The id decides where the text comes from, not the name: the entry with id 1306 takes string
    // 1306, while liga with id 0 takes its own text. An entry with id 0 therefore needs a
    // description, because building a std::string from null is undefined. Without the closing null
    // name the loop would run past the table.
    for (const Pair* p = pairs; p->name != nullptr; ++p)
        Append(p->name, p->groupId != 0 ? std::string(Service.GetStringByID(p->groupId)) : std::string(p->description));
}

// ---- OpenType features ------------------------------------------------------------------

namespace {
// Headings take an index like the choices do, so the first feature, afrc, is node 1 and not 0. The
// tag locl stands under two headings, so a name does not identify a single node.
const CChosenNodeList::Pair kFeatures[] = {
    {kGroup, nullptr, 1306},
    {"afrc", "alternative fractions", 0},
    {"c2pc", "petite capitals from capitals", 0},
    {"c2sc", "small capitals from capitals", 0},
    {"case", "case-sensitive forms", 0},
    {"dlig", "discretionary ligatures", 0},
    {"dnom", "denominators", 0},
    {"frac", "fractions", 0},
    {"hist", "historical forms", 0},
    {"hlig", "historical ligatures", 0},
    {"liga", "standard ligatures", 0},
    {"lnum", "lining figures", 0},
    {"locl", "localized forms", 0},
    {"mgrk", "mathematical greek", 0},
    {"numr", "numerators", 0},
    {"onum", "oldstyle figures", 0},
    {"ordn", "ordinals", 0},
    {"ornm", "ornaments", 0},
    {"pcap", "petite capitals", 0},
    {"pnum", "proportional figures", 0},
    {"salt", "stylistic alternates", 0},
    {"sinf", "scientific inferiors", 0},
    {"smcp", "small capitals", 0},
    {"subs", "subscript", 0},
    {"sups", "superscript", 0},
    {"swsh", "swash", 0},
    {"titl", "titling", 0},
    {"tnum", "tabular figures", 0},
    {"unic", "unicase", 0},
    {"zero", "slashed zero", 0},
    {kGroup, nullptr, 1307},
    {"ss01", "stylistic set 1", 0},  {"ss02", "stylistic set 2", 0},  {"ss03", "stylistic set 3", 0},
    {"ss04", "stylistic set 4", 0},  {"ss05", "stylistic set 5", 0},  {"ss06", "stylistic set 6", 0},
    {"ss07", "stylistic set 7", 0},  {"ss08", "stylistic set 8", 0},  {"ss09", "stylistic set 9", 0},
    {"ss10", "stylistic set 10", 0}, {"ss11", "stylistic set 11", 0}, {"ss12", "stylistic set 12", 0},
    {"ss13", "stylistic set 13", 0}, {"ss14", "stylistic set 14", 0}, {"ss15", "stylistic set 15", 0},
    {"ss16", "stylistic set 16", 0}, {"ss17", "stylistic set 17", 0}, {"ss18", "stylistic set 18", 0},
    {"ss19", "stylistic set 19", 0}, {"ss20", "stylistic set 20", 0},
    {kGroup, nullptr, 1308},
    {"expt", "expert forms", 0},
    {"fwid", "full widths", 0},
    {"hkna", "horizontal Kana alternates", 0},
    {"hngl", "Hangul", 0},
    {"hojo", "Hojo Kanji forms (JIS X 0212-1990 Kanji forms)", 0},
    {"hwid", "half widths", 0},
    {"ital", "italics", 0},
    {"jp04", "JIS2004 forms", 0},
    {"jp78", "JIS78 forms", 0},
    {"jp83", "JIS83 forms", 0},
    {"jp90", "JIS90 forms", 0},
    {"locl", "localized forms", 0},
    {"nalt", "alternate annotation forms", 0},
    {"nlck", "NLC Kanji forms", 0},
    {"pkna", "proportional Kana", 0},
    {"pwid", "proportional widths", 0},
    {"qwid", "quarter widths", 0},
    {"ruby", "Ruby notation forms", 0},
    {"smpl", "simplified forms", 0},
    {"tnam", "traditional name forms", 0},
    {"trad", "traditional forms", 0},
    {"twid", "third widths", 0},
    {"vkna", "vertical Kana alternates", 0},
    {"vrt2", "vertical alternates and rotation", 0},
    {nullptr, nullptr, 0},
};

// _auto comes before the first heading and so belongs to no group. OpenType script tags are four
// characters long, which is why Lao is written with a trailing blank; trimming it would give a
// different tag.
const CChosenNodeList::Pair kScripts[] = {
    {"_auto", "_auto", 0},
    {kGroup, nullptr, 1301},
    {"latn", "Latin", 0},
    {"grek", "Greek", 0},
    {"cyrl", "Cyrillic", 0},
    {kGroup, nullptr, 1302},
    {"arab", "Arabic", 0},
    {"hebr", "Hebrew", 0},
    {"syrc", "Syriac", 0},
    {"thaa", "Thaana", 0},
    {kGroup, nullptr, 1303},
    {"deva", "Devanagari", 0},
    {"beng", "Bengali", 0},
    {"guru", "Gurmukhi", 0},
    {"gujr", "Gujarati", 0},
    {"orya", "Oriya", 0},
    {"taml", "Tamil", 0},
    {"telu", "Telugu", 0},
    {"knda", "Kannada", 0},
    {"mlym", "Malayalam", 0},
    {kGroup, nullptr, 1304},
    {"thai", "Thai", 0},
    {"khmr", "Khmer", 0},
    {"lao ", "Lao", 0},
    {kGroup, nullptr, 1305},
    {"hani", "Han", 0},
    {"hira", "Hiragana", 0},
    {"kana", "Katakana", 0},
    {"hang", "Hangul", 0},
    {nullptr, nullptr, 0},
};

// A flat table without headings, in step with CLanguageList leaving depth at 1. The nodes come out
// in the order written here.
const CChosenNodeList::Pair kLanguages[] = {
    {"AFK", "Afrikaans", 0}, {"SQI", "Albanian", 0}, {"ARA", "Arabic", 0}, {"HYE", "Armenian", 0},
    {"ASM", "Assamese", 0}, {"EUQ", "Basque", 0}, {"BEL", "Belarussian", 0}, {"BEN", "Bengali", 0},
    {"BGR", "Bulgarian", 0}, {"CAT", "Catalan", 0}, {"CHE", "Chechen", 0}, {"ZHP", "Chinese phonetic", 0},
    {"ZHS", "Chinese simplified", 0}, {"ZHT", "Chinese traditional", 0}, {"COP", "Coptic", 0},
    {"HRV", "Croatian", 0}, {"CSY", "Czech", 0}, {"DAN", "Danish", 0}, {"NLD", "Dutch", 0},
    {"DZN", "Dzongkha", 0}, {"ENG", "English", 0}, {"ETI", "Estonian", 0}, {"FAR", "Farsi", 0},
    {"FIN", "Finnish", 0}, {"FRA", "French", 0}, {"GAE", "Gaelic", 0}, {"DEU", "German", 0},
    {"ELL", "Greek", 0}, {"GUJ", "Gujarati", 0}, {"HAU", "Hausav", 0}, {"IWR", "Hebrew", 0},
    {"HIN", "Hindi", 0}, {"HUN", "Hungarian", 0}, {"IND", "Indonesian", 0}, {"ITA", "Italian", 0},
    {"JAN", "Japanese", 0}, {"KAN", "Kannada", 0}, {"KSH", "Kashmiri", 0}, {"KHM", "Khmer", 0},
    {"KOK", "Konkani", 0}, {"KOR", "Korean", 0}, {"MLR", "Malayalam reformed", 0},
    {"MAL", "Malayalam traditional", 0}, {"MTS", "Maltese", 0}, {"MNI", "Manipuri", 0}, {"MAR", "Marathi", 0},
    {"MNG", "Mongolian", 0}, {"NEP", "Nepali", 0}, {"ORI", "Oriya", 0}, {"PAS", "Pashto", 0},
    {"PLK", "Polish", 0}, {"PTG", "Portuguese", 0}, {"ROM", "Romanian", 0}, {"RUS", "Russian", 0},
    {"SAN", "Sanskrit", 0}, {"SRB", "Serbian", 0}, {"SND", "Sindhi", 0}, {"SNH", "Sinhalese", 0},
    {"SKY", "Slovak", 0}, {"SLV", "Slovenian", 0}, {"ESP", "Spanish", 0}, {"SVE", "Swedish", 0},
    {"SYR", "Syriac", 0}, {"TAM", "Tamil", 0}, {"TEL", "Telugu", 0}, {"THA", "Thai", 0},
    {"TIB", "Tibetan", 0}, {"TRK", "Turkish", 0}, {"URD", "Urdu", 0}, {"WEL", "Welsh", 0},
    {"JII", "Yiddish", 0}, {nullptr, nullptr, 0},
};

// Colour-book families: the colour names the library's PANTONE and HKS
// books hold, each under the family of its series.
const char* szPANTONE_color_bridge_CMYK_Euro[] = {nullptr};
// The pointer arrays are not const because CSpotColorNames::Initialize sorts them in place.
// Entries leave out the series word, which is taken from the family name: 200 PC becomes PANTONE
// 200 PC. An array with just the null is an empty family and still gets its heading.
const char* szPANTONE_color_bridge_CMYK_PC[] = {"200 PC", nullptr};
const char* szPANTONE_color_bridge_uncoated[] = {nullptr};
const char* szPANTONE_hexachrome_coated[] = {nullptr};
const char* szPANTONE_hexachrome_uncoated[] = {nullptr};
const char* szPANTONE_metallic_coated[] = {nullptr};
const char* szPANTONE_pastel_coated[] = {nullptr};
const char* szPANTONE_pastel_uncoated[] = {nullptr};
const char* szPANTONE_process_coated[] = {nullptr};
const char* szPANTONE_process_coated_EURO[] = {nullptr};
const char* szPANTONE_process_uncoated[] = {nullptr};
const char* szPANTONE_process_uncoated_EURO[] = {nullptr};
// The sort turns this into 100 C, 200 C, Yellow C, since digits come before letters in ASCII.
const char* szPANTONE_solid_coated[] = {"Yellow C", "100 C", "200 C", nullptr};
const char* szPANTONE_solid_in_hexachrome_coated[] = {nullptr};
const char* szPANTONE_solid_matte[] = {nullptr};
const char* szPANTONE_solid_to_process_coated[] = {"200 PC", nullptr};
const char* szPANTONE_solid_to_process_coated_EURO[] = {nullptr};
const char* szPANTONE_solid_uncoated[] = {"Yellow U", "100 U", nullptr};
const char* szPANTONE_Goe_coated[] = {"1-1-1 C", nullptr};
const char* szPANTONE_Goe_uncoated[] = {"99-3-7 U", nullptr};
const char* szHKS_E[] = {nullptr};
// Sorted as text this becomes 1 K, 12 K, 43 K, 99 K: 1 K precedes 12 K because a blank is lower
// than a digit.
const char* szHKS_K[] = {"99 K", "43 K", "12 K", "1 K", nullptr};
const char* szHKS_N[] = {nullptr};
const char* szHKS_Z[] = {"97 Z", nullptr};

// Ties a heading to its colours. The name up to its first blank is the series word put before each
// colour, so a new family's name has to begin with the word its colours are known by.
struct Family {
    const char* name;
    const char** colors;
};
// Both the node list and the name check reach the colour arrays through this table, so an array
// not entered here has no effect. The null name ends the walk.
const Family spotColorFamilyList[] = {
    {"PANTONE color bridge CMYK_Euro", szPANTONE_color_bridge_CMYK_Euro},
    {"PANTONE color bridge CMYK PC", szPANTONE_color_bridge_CMYK_PC},
    {"PANTONE color bridge uncoated", szPANTONE_color_bridge_uncoated},
    {"PANTONE hexachrome coated", szPANTONE_hexachrome_coated},
    {"PANTONE hexachrome uncoated", szPANTONE_hexachrome_uncoated},
    {"PANTONE metallic coated", szPANTONE_metallic_coated},
    {"PANTONE pastel coated", szPANTONE_pastel_coated},
    {"PANTONE pastel uncoated", szPANTONE_pastel_uncoated},
    {"PANTONE process coated", szPANTONE_process_coated},
    {"PANTONE process coated EURO", szPANTONE_process_coated_EURO},
    {"PANTONE process uncoated", szPANTONE_process_uncoated},
    {"PANTONE process uncoated EURO", szPANTONE_process_uncoated_EURO},
    {"PANTONE solid coated", szPANTONE_solid_coated},
    {"PANTONE solid in hexachrome coated", szPANTONE_solid_in_hexachrome_coated},
    {"PANTONE solid matte", szPANTONE_solid_matte},
    {"PANTONE solid to process coated", szPANTONE_solid_to_process_coated},
    {"PANTONE solid to process coated EURO", szPANTONE_solid_to_process_coated_EURO},
    {"PANTONE solid uncoated", szPANTONE_solid_uncoated},
    {"PANTONE Goe coated", szPANTONE_Goe_coated},
    {"PANTONE Goe uncoated", szPANTONE_Goe_uncoated},
    {"HKS E", szHKS_E},
    {"HKS K", szHKS_K},
    {"HKS N", szHKS_N},
    {"HKS Z", szHKS_Z},
    {nullptr, nullptr},
};
}  // namespace

CLigatureList::CLigatureList()
{
    // Of the lists in this file, just this one turns multiple choice on. Depth 2 goes with the
    // group headings in its table.
    bMultiSelect = true;
    depth = 2;
    // The qualified call spells out what a constructor does anyway: a virtual call here does not
    // reach a class derived further, so such a class has to fill itself.
    CLigatureList::Initialize();
}

void CLigatureList::Initialize()
{
    // Appends without a Release, so another call on a filled list would double its nodes. The
    // constructor has already made the one call that is needed.
    AppendPairs(kFeatures);
}

CScriptList::CScriptList()
{
    depth = 2;
    CScriptList::Initialize();
}

void CScriptList::Initialize()
{
    AppendPairs(kScripts);
}

CLanguageList::CLanguageList()
{
    CLanguageList::Initialize();
}

void CLanguageList::Initialize()
{
    AppendPairs(kLanguages);
}

// Filling happens at once, so the property must be valid here and its value list ready. The nodes
// hold copies of the texts and do not follow later changes. The property pointer is kept but not
// owned.
CComboList::CComboList(CMarkupProperties* property) : pProperty(property)
{
    CComboList::Initialize();
}

void CComboList::Initialize()
{
    // A keyword goes in as the description and the name stays empty, so GetName tells nothing
    // about these nodes.
    for (int i = 0; i < pProperty->GetValueListSize(); ++i)
        Append(std::string(), pProperty->wxGetNthListValue(i).ToStdString(wxConvUTF8));
}

// ---- Spot colours -------------------------------------------------------------------------

int compare_colors(const void* a, const void* b)
{
    // qsort passes the addresses of array elements that are themselves pointers, hence the extra
    // dereference. strcmp compares bytes, so case counts and the locale does not.
    return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

CSpotColorNames::CSpotColorNames()
{
    depth = 2;
    CSpotColorNames::Initialize();
}

void CSpotColorNames::Initialize()
{
    // The old nodes go first, so this list, unlike the table lists, can be filled again without
    // doubling.
    Release();
    for (const Family* f = spotColorFamilyList; f->name != nullptr; ++f) {
        size_t n = 0;
        while (f->colors[n] != nullptr)
            ++n;
        // The arrays are shared by all instances, and sorting them again leaves the same order.
        // The count n excludes the null, which must stay last for the walks to end.
        std::qsort(f->colors, n, sizeof(const char*), compare_colors);
    }
    Reset();
    char prefix[512];
    for (;;) {
        std::memset(prefix, 0, sizeof prefix);
        const char* family = GetNextFamilyName(prefix);
        if (family == nullptr)
            break;
        Append(kGroup, family);
        // Colour nodes carry the full name in the description: the family HKS K gives the prefix
        // HKS, so its entry 1 K is added as HKS 1 K.
        while (const char* color = GetNextColorName())
            Append(std::string(), std::string(prefix) + " " + color);
    }
    Reset();
}

void CSpotColorNames::Reset()
{
    // With currentColors null, GetNextColorName returns null until a family has been fetched.
    familyIndex = 0;
    colorIndex = 0;
    currentColors = nullptr;
}

const char* CSpotColorNames::GetNextFamilyName(char* prefix)
{
    // After the end of the table, further calls keep returning null until Reset instead of reading
    // beyond it.
    if (familyIndex < 0) {
        currentColors = nullptr;
        return nullptr;
    }
    const Family& f = spotColorFamilyList[familyIndex];
    if (f.name == nullptr) {
        familyIndex = -1;
        return nullptr;
    }
    // The buffer's size is not passed, so it must hold the first word and its terminator: PANTONE
    // solid coated needs eight bytes. A caller that has no use for the word passes null.
    if (prefix != nullptr) {
        const char* blank = std::strchr(f.name, ' ');
        const size_t n = blank != nullptr ? static_cast<size_t>(blank - f.name) : std::strlen(f.name);
        std::memcpy(prefix, f.name, n);
        prefix[n] = '\0';
    }
    // From here on GetNextColorName reads this family; colours of the previous one that were not
    // fetched are dropped.
    currentColors = f.colors;
    colorIndex = 0;
    ++familyIndex;
    return f.name;
}

const char* CSpotColorNames::GetNextColorName()
{
    if (currentColors == nullptr || colorIndex < 0)
        return nullptr;
    const char* entry = currentColors[colorIndex++];
    // The increment has already moved past the null, so the index is parked at -1 to keep the next
    // call from reading outside the array.
    if (entry == nullptr)
        colorIndex = -1;
    return entry;
}

// Splits the name at its first blank, compares the first word with the series words and then the
// rest with the colour entries. A name without a known series is judged by bNeedPrefix alone: Gold
// gives true when no prefix is needed and false otherwise. The check moves the shared cursor and
// resets it, so a call from inside a walk over families or colours would restart that walk.
bool CSpotColorNames::IsColorNameInList(const char* name, bool bPrefixOnly, bool bNeedPrefix)
{
    if (name == nullptr || *name == '\0')
        return !bNeedPrefix;
    // A leading blank fails whatever the flags say, so a caller that tolerates one has to trim
    // first.
    if (*name == ' ')
        return false;
    const char* blank = std::strchr(name, ' ');
    if (blank == nullptr)
        return !bNeedPrefix;
    const std::string word(name, blank);
    const std::string rest(blank + 1);
    std::string capital = word;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which bytes of UTF-8 text yield where char is signed.
    for (char& c : capital)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Reset();
    bool matched = false;
    char prefix[512];
    while (GetNextFamilyName(prefix) != nullptr)
        if (capital == prefix) {
            matched = true;
            break;
        }
    Reset();
    if (!matched)
        return !bNeedPrefix;
    if (bPrefixOnly)
        return true;
    // The series word is matched without regard to case, but the full check wants capitals:
    // pantone 100 C passes with bPrefixOnly and fails here.
    if (word != capital)
        return false;
    // The walk starts again at the first family. For PANTONE 100 C the rest is 100 C, found under
    // PANTONE solid coated; the comparison is exact, so an extra blank or another case does not
    // match.
    while (GetNextFamilyName(nullptr) != nullptr)
        while (const char* color = GetNextColorName())
            if (rest == color) {
                // The early return has to reset as well, or the next walk would begin in the
                // middle of the table.
                Reset();
                return true;
            }
    Reset();
    return false;
}
