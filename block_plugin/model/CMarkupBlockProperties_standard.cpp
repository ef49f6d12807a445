// The standard property table: every Block property with its default,
// description, class and tag mode, and the keyword lists, value intervals and
// dependencies that go with them.
#include <cfloat>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "model/CMarkupBlockProperties.h"
#include "model/CColorSpaceProperty.h"
#include "service/CService.h"
#include "service/PropertyService.h"
#include "service/plugin_globals.h"

namespace {

// A text given literally or as a number of the string tables (id > 0).
struct TableText {
    // An id above 0 means the text comes from the string tables. Otherwise text is used, so text
    // may be null only where id is above 0, as S() makes it.
    int id;
    const char* text;
};

// One row describes one property. A defaultValue of the form "count/value" holds the greatest
// number of values in front of the slash, but it is split only when flags has TAG_VARIABLE_COUNT.
struct PropertyRow {
    const char* name;
    TableText defaultValue;
    TableText description;
    PropertyClass propClass;
    std::uint32_t flags;
};

constexpr TableText T(const char* s) { return TableText{0, s}; }
constexpr TableText S(int id) { return TableText{id, nullptr}; }
// For rows without a default or a description. It holds an empty literal and not a null pointer,
// because Text() builds a std::string from it.
constexpr TableText kEmpty{0, ""};

// The order of the rows matters twice: properties enter a Block's list in this order, and
// SharedRows() returns its entries at the same positions. The "Last_Tag" row ends the table and
// becomes no property, so new rows go above it. The defaults of "ID" and "Name" are placeholders
// that InitializeProperties replaces for each Block.
const PropertyRow kRows[] = {
    {"ID", T("-1"), T("Block's ID"), 0x2, 0x100020f0},
    {"ParentID", T("-1"), T("Parent ID"), 0x2, 0x20f0},
    {"SubID", T("0"), T("Block's SubID"), 0x2, 0x20f0},
    {"Kids", T("0"), T("Number of Kids"), 0x2, 0x20f0},
    {"AcroForm", T("0"), T("Converted AcroForm"), 0x2, 0x80f0},
    {"AcroForm_Flags", T("0"), T("Converted AcroForm flags"), 0x2, 0x20f0},
    {"Name", T("Block"), S(1067), 0x2, 0x30001080},
    {"Type", T("Block"), S(1068), 0x2, 0x50001080},
    {"Subtype", T("Text"), S(1114), 0x2, 0x30001082},
    {"Description", kEmpty, S(1105), 0x2, 0x20000080},
    {"Locked", T("false"), S(1121), 0x2, 0x41000081},
    {"textflow", T("false"), S(1155), 0x2, 0x3000071},
    {"Rect", T("0, 0, 0, 0"), S(1143), 0x13c, 0x10106080},
    {"Status", T("active"), S(1122), 0x13c, 0x1002},
    {"backgroundcolor", kEmpty, S(1069), 0x13c, 0x1000228},
    {"bordercolor", kEmpty, S(1070), 0x13c, 0x1000228},
    {"linewidth", T("1.0"), S(1123), 0x13c, 0x1002000},
    {"encoding", kEmpty, S(1089), 0x200c, 0x40000000},
    {"defaulttext", kEmpty, S(1082), 0x200c, 0x1000008},
    {"defaultimage", kEmpty, S(1101), 0x2010, 0x1000408},
    {"defaultpdf", kEmpty, S(1103), 0x2020, 0x1000408},
    {"defaultpdfpage", T("1"), S(1104), 0x2020, 0x1002000},
    {"blendmode", T("None"), S(1282), 0x800023c, 0x1001002},
    {"charspacing", T("0"), S(1096), 0x200020c, 0x1402000},
    {"decorationabove", T("false"), S(1280), 0x100020c, 0x1000001},
    {"fillcolor", T("DeviceGray [0]"), S(1095), 0x80020c, 0x1000228},
    {"fontname", S(1086), S(1087), 0x40020c, 0x11000028},
    {"fontsize", T("12.0"), S(1090), 0x40020c, 0x11002000},
    {"fontstyle", T("normal"), S(1146), 0x40020c, 0x1001002},
    {"horizscaling", T("100%"), S(1097), 0x200020c, 0x1402000},
    {"italicangle", T("0"), S(1178), 0x40020c, 0x5002000},
    {"kerning", T("true"), S(1131), 0x40020c, 0x1000001},
    {"monospace", T("0"), S(1153), 0x40020c, 0x5002000},
    {"opacityfill", T("1.0"), S(1283), 0x800023c, 0x1002000},
    {"opacitystroke", T("1.0"), S(1284), 0x800023c, 0x1002000},
    {"overline", T("false"), S(1134), 0x100020c, 0x1000001},
    {"textrendering", T("0"), S(1100), 0x100020c, 0x1002002},
    {"textrise", T("0"), S(1130), 0x200020c, 0x1402000},
    {"strikeout", T("false"), S(1135), 0x100020c, 0x1000001},
    {"strokecolor", T("DeviceGray [0]"), S(1127), 0x80020c, 0x1000228},
    {"strokewidth", T("auto"), S(1281), 0x100020c, 0x1403004},
    {"textformat", T("auto"), S(1133), 0x20c, 0x41001000},
    {"underline", T("false"), S(1136), 0x100020c, 0x1000001},
    {"underlineposition", T("auto"), S(1193), 0x100020c, 0x1403004},
    {"underlinewidth", T("auto"), S(1192), 0x100020c, 0x1403004},
    {"wordspacing", T("0"), S(1098), 0x200020c, 0x1402000},
    {"alignchar", T("none"), S(1198), 0x1004, 0x1000004},
    {"dpi", T("2/0.0"), S(1129), 0x1010, 0x1306000},
    {"firstlinedist", T("leading"), S(1188), 0x1008, 0x1403004},
    {"fitmethod", T("nofit"), S(1124), 0x103c, 0x11001002},
    {"lastlinedist", T("0"), S(1189), 0x1008, 0x1403004},
    {"linespreadlimit", T("200%"), S(1191), 0x1008, 0x1402000},
    {"maxlines", T("auto"), S(1190), 0x1008, 0x1403004},
    {"margin", T("2/0"), S(1132), 0x1004, 0x1306000},
    {"minfontsize", T("0.1%"), S(1294), 0x1008, 0x1402000},
    {"orientate", T("north"), S(1125), 0x103c, 0x1001002},
    {"position", T("2/0"), S(1126), 0x1034, 0x1306008},
    {"rotate", T("0"), S(1071), 0x103c, 0x1002000},
    {"scale", T("2/1.0 2.0"), S(1128), 0x1034, 0x1306000},
    {"shrinklimit_tl", T("0.75"), S(1295), 0x1004, 0x1402000},
    {"shrinklimit", T("0"), kEmpty, 0xc, 0x40402000},
    {"verticalalign", T("top"), S(1187), 0x1008, 0x1001002},
    {"charref", T("false"), S(1285), 0x40c, 0x1000001},
    {"escapesequence", T("false"), S(1197), 0x40c, 0x1000001},
    {"features", kEmpty, S(1286), 0x40c, 0x1005028},
    {"language", kEmpty, S(1287), 0x40c, 0x1001008},
    {"script", T("_auto"), S(1288), 0x40c, 0x1001008},
    {"shaping", T("false"), S(1289), 0x40c, 0x1000001},
    {"adjustmethod", T("auto"), S(1165), 0x10808, 0x1001002},
    {"alignment", T("left"), S(1156), 0x10808, 0x1001002},
    {"advancedlinebreak", T("false"), S(1292), 0x10808, 0x1000001},
    {"avoidemptybegin", T("false"), S(1290), 0x200808, 0x1000001},
    {"fixedleading", T("false"), S(1157), 0x80808, 0x1000001},
    {"hortabmethod", T("relative"), S(1159), 0x40808, 0x3001002},
    {"hortabsize", T("7.5%"), S(1158), 0x40808, 0x1402000},
    {"lastalignment", T("auto"), S(1160), 0x10808, 0x1001002},
    {"leading", T("100%"), S(1161), 0x80808, 0x1402000},
    {"leftindent", T("0"), S(1164), 0x20808, 0x1402000},
    {"locale", T("_none"), S(1293), 0x10808, 0x1000000},
    {"maxspacing", T("500%"), S(1166), 0x100808, 0x1402000},
    {"minlinecount", T("0"), S(1291), 0x200808, 0x1002000},
    {"minspacing", T("50%"), S(1167), 0x100808, 0x1402000},
    {"nofitlimit", T("75%"), S(1169), 0x10808, 0x1402000},
    {"parindent", T("0"), S(1162), 0x20808, 0x1402000},
    {"rightindent", T("0"), S(1163), 0x20808, 0x1402000},
    {"ruler", T("32/0"), T("Ruler_1"), 0x40808, 0x43606000},
    {"shrinklimit_tf", T("85%"), S(1170), 0x100808, 0x1402000},
    {"spreadlimit", T("0"), S(1168), 0x100808, 0x1402000},
    {"stamp", T("none"), S(1199), 0x100c, 0x1000002},
    {"tabalignment", T("32/left"), S(1171), 0x40808, 0x41205000},
    {"tabalignchar", T("."), S(1179), 0x40808, 0x1000000},
    {"Last_Tag", kEmpty, kEmpty, 0x1, 0xFFFFFFFF},
};

// Keyword lists: a property name, its keywords, "end_of_list"; the lists end
// at "Last_Tag". Numbers stand for texts of the language tables.
const TableText kKeywords[] = {
    T("Subtype"), T("Textline"), T("Textflow"), T("Image"), T("PDF"), T("end_of_list"),
    T("Status"), T("active"), T("ignore"), T("static"), T("ignoredefault"), T("end_of_list"),
    T("fitmethod"), T("nofit"), T("auto"), T("clip"), T("meet"), T("slice"), T("entire"), T("end_of_list"),
    T("orientate"), T("north"), T("east"), T("south"), T("west"), T("end_of_list"),
    T("fontstyle"), T("normal"), T("bold"), T("italic"), T("bolditalic"), T("end_of_list"),
    T("underlineposition"), T("auto"), T("end_of_list"),
    T("underlinewidth"), T("auto"), T("end_of_list"),
    T("strokewidth"), T("auto"), T("end_of_list"),
    T("alignment"), T("left"), T("center"), T("right"), T("justify"), T("end_of_list"),
    T("verticalalign"), T("top"), T("center"), T("bottom"), T("justify"), T("end_of_list"),
    T("hortabmethod"), T("relative"), T("typewriter"), T("ruler"), T("end_of_list"),
    T("lastalignment"), T("auto"), T("left"), T("center"), T("right"), T("justify"), T("end_of_list"),
    T("adjustmethod"), T("auto"), T("nofit"), T("clip"), T("split"), T("shrink"), T("spread"), T("end_of_list"),
    T("maxlines"), T("auto"), T("end_of_list"),
    T("firstlinedist"), T("leading"), T("capheight"), T("ascender"), T("xheight"), T("end_of_list"),
    T("lastlinedist"), T("descender"), T("end_of_list"),
    T("alignchar"), T("none"), T("end_of_list"),
    T("stamp"), T("none"), T("ll2ur"), T("ul2lr"), T("end_of_list"),
    T("blendmode"), T("None"), T("Color"), T("ColorDodge"), T("ColorBurn"), T("Darken"), T("Difference"),
    T("Exclusion"), T("HardLight"), T("Hue"), T("Lighten"), T("Luminosity"), T("Multiply"), T("Normal"),
    T("Overlay"), T("Saturation"), T("Screen"), T("SoftLight"), T("end_of_list"),
    T("textrendering"), S(1390), S(1391), S(1392), S(1393), S(1394), S(1395), S(1396), T("end_of_list"),
    T("Last_Tag"),
};

// With exclude set, the bounds enclose the values that are ruled out and not the ones allowed. For
// "fontsize" they are -0.001 and 0.001, which bars sizes around zero, while the default 12.0 and
// negative sizes lie outside the barred range.
struct IntervalRow {
    const char* name;
    float minimum;
    float maximum;
    bool exclude;
};

// FLT_MAX as maximum leaves the range open upwards. SharedRow keeps pointers to these rows, so the
// table has to live as long as the program. Only the first row of a name is used.
const IntervalRow kIntervals[] = {
    {"monospace", 0, 2048, false},
    {"italicangle", -90, 90, false},
    {"fontsize", -0.001f, 0.001f, true},
    {"linewidth", 0.001f, FLT_MAX, false},
    {"defaultpdfpage", 1, FLT_MAX, false},
    {"dpi", 0, FLT_MAX, false},
    {"maxlines", 1, FLT_MAX, false},
    {"firstlinedist", 0, FLT_MAX, false},
    {"lastlinedist", 0, FLT_MAX, false},
    {"horizscaling", -0.001f, 0.001f, true},
    {"opacityfill", 0, 1, false},
    {"opacitystroke", 0, 1, false},
    {"Last_Tag", 0, 0, false},
};

// The dependents take effect according to mode when the property master has the text value. The
// vector member means that the table is built at run time during start-up, so SharedRows() must
// not be called before the static objects of this file exist.
struct DependencyRow {
    const char* master;
    const char* value;
    Property_Depend_Mode mode;
    std::vector<const char*> dependents;
};

// Dependencies can form a chain: "hortabmethod" depends on "textflow" being "true", and "ruler"
// and "tabalignment" in turn depend on "hortabmethod" being "ruler". A property can hold one
// dependency only; no dependent is named twice here.
const DependencyRow kDependencies[] = {
    {"textflow", "true", DEPEND_UNLESS_SET, {"position"}},
    {"textflow", "true", DEPEND_ACTIVE_WHEN_SET,
     {"alignment", "verticalalign", "fixedleading", "hortabsize", "hortabmethod", "lastalignment", "leading",
      "parindent", "rightindent", "leftindent", "adjustmethod", "maxspacing", "minspacing", "spreadlimit",
      "nofitlimit", "shrinklimit_tf", "linespreadlimit", "maxlines", "firstlinedist", "lastlinedist",
      "tabalignchar"}},
    {"hortabmethod", "ruler", DEPEND_ACTIVE_WHEN_SET, {"ruler", "tabalignment"}},
};

// Resolves a table entry to its text. The id is tested first because entries made by S() have a
// null text, which must not reach the std::string constructor.
std::string Text(const TableText& t)
{
    return t.id > 0 ? std::string(Service.GetStringByID(t.id)) : std::string(t.text);
}

// What every Block's property of a row shares: its description, keywords,
// interval and dependency. Made once: a text of the string tables stays the
// same once it has been asked for.
struct SharedRow {
    // The pointers stay null where the tables have nothing for the property, and
    // InitializeProperties tests keywords, interval and dependency before it uses them. The
    // interval points into kIntervals and is not owned.
    SharedText description;
    SharedWords keywords;
    const IntervalRow* interval = nullptr;
    SharedDependency dependency;
};

// Joins the four tables by property name into one entry per row of kRows. The work is done on the
// first call and the result is kept until the program ends, so the string tables behind Service
// must be available by then. Later Blocks reuse the same descriptions, keyword lists and
// dependencies instead of building their own.
const std::vector<SharedRow>& SharedRows()
{
    static const std::vector<SharedRow> rows = [] {
        std::vector<SharedRow> out;
        for (const PropertyRow& row : kRows) {
            // The end row is recognised by class and flags together, not by its name. It adds no
            // entry, so the result is one shorter than kRows and a loop over its size never
            // reaches the end row.
            if (row.propClass == PROPCLASS_END && row.flags == TAG_END)
                break;
            const std::string name = row.name;
            SharedRow shared;
            const std::string description = Text(row.description);
            // An empty description, as "shrinklimit" has, is left as a null pointer.
            if (!description.empty())
                shared.description = std::make_shared<const std::string>(description);
            // Every list of the property's name, in the order of the table.
            auto words = std::make_shared<std::vector<std::string>>();
            for (size_t i = 0; i < std::size(kKeywords); ++i) {
                const std::string entry = Text(kKeywords[i]);
                if (entry == "Last_Tag")
                    break;
                if (entry != name)
                    continue;
                // Collects the words behind the name up to the end mark. For "Subtype", found at i
                // = 0, j runs from 1 to 4 and gathers Textline, Textflow, Image and PDF, then
                // stops at "end_of_list". Words given by number, as for "textrendering", are
                // stored as their resolved text.
                for (size_t j = i + 1; j < std::size(kKeywords); ++j) {
                    const std::string word = Text(kKeywords[j]);
                    if (word == "end_of_list" || word == "Last_Tag")
                        break;
                    words->push_back(word);
                }
            }
            if (!words->empty())
                shared.keywords = std::move(words);
            // The search stops at the first row of that name. The address of the table row is
            // stored, which is valid because iv refers to the static array and not to a copy.
            for (const IntervalRow& iv : kIntervals) {
                if (std::string(iv.name) == "Last_Tag")
                    break;
                if (name == iv.name) {
                    shared.interval = &iv;
                    break;
                }
            }
            // The last dependency that names the property holds.
            for (const DependencyRow& dep : kDependencies)
                for (const char* dependent : dep.dependents)
                    if (name == dependent)
                        shared.dependency = std::make_shared<const CPropertyDependency>(dep.master, dep.value, dep.mode);
            // An entry is added even when it has no keywords, interval or dependency. Leaving one
            // out would shift all later entries against kRows, and properties would get the data
            // of their neighbours.
            out.push_back(std::move(shared));
        }
        return out;
    }();
    return rows;
}

}  // namespace

// Creates one property per table row, with the data that differs between Blocks made here and the
// rest taken from SharedRows(). Each property is fully set up before it enters the list. Of the
// list's own state only the name order is emptied at the start, not the map that holds the
// properties.
void CMarkupBlockProperties::InitializeProperties(int blockNumber)
{
    names.clear();
    const std::string number = PropertyService::FormatCInt(blockNumber);
    // String 1 of the tables, an underscore and the number form the default name, so Blocks with
    // different numbers start with different names.
    const std::string blockName = std::string(Service.GetStringByID(1)) + "_" + number;
    const std::vector<SharedRow>& shared = SharedRows();

    for (size_t k = 0; k < shared.size(); ++k) {
        // The same index reads both tables; this holds only because SharedRows() keeps the order
        // of kRows and skips no row before the end row.
        const PropertyRow& row = kRows[k];
        const SharedRow& common = shared[k];
        const std::string name = row.name;
        int maxValues = 0;
        std::string value;
        // A working copy, since the flags of "fontname" may be changed below while the table stays
        // constant.
        std::uint32_t flags = row.flags;
        if (name == "ID") {
            value = number;
        } else if (name == "Name") {
            value = blockName;
        } else {
            // The count in front of the slash is cut off before the value is stored. For "scale"
            // the default "2/1.0 2.0" gives maxValues 2 and the value "1.0 2.0"; for "ruler" the
            // default "32/0" gives 32 and "0". Without TAG_VARIABLE_COUNT a slash stays part of
            // the text, and maxValues stays 0.
            value = Text(row.defaultValue);
            const size_t slash = value.find('/');
            if ((row.flags & TAG_VARIABLE_COUNT) != 0 && slash != std::string::npos) {
                maxValues = std::atoi(value.substr(0, slash).c_str());
                value = value.substr(slash + 1);
            }
            // With a host version above 7 the font name loses its open-list flag and gets the bits
            // 0x200008 instead. This must come before the property is created, as the constructor
            // receives the flags.
            if (nAdobeMajorVersion > 7 && name == "fontname")
                flags = (flags & ~static_cast<std::uint32_t>(TAG_OPEN_LIST)) | 0x200008;
        }
        CMarkupProperties* p = nullptr;
        // The colour test comes first because it decides the class of the object.
        // CMarkupBlockPropertyDependence finds its colours by a dynamic_cast to
        // CColorSpaceProperty, so a colour row without TAG_COLOR would be passed over there.
        // Colour defaults such as "DeviceGray [0]" are handed over unchanged, without the number
        // conversion of the other branch.
        if ((flags & TAG_COLOR) != 0) {
            p = new CColorSpaceProperty(name, value, common.description, row.propClass, flags);
        } else {
            // The table writes numbers with a decimal point, and this turns them into the local
            // form. It has to follow the removal of the count, so that a prefix such as "2/" is
            // not taken for part of the number.
            if ((flags & (TAG_NUMBER | TAG_VARIABLE_COUNT)) != 0)
                value = Service.GetFloatAsLocal(value);
            p = new CMarkupProperties(name, value, common.description, row.propClass, flags);
        }
        p->MaxNumOfValues(maxValues);
        // The "nofit" of the table is replaced by string 25, so changing the default in kRows
        // alone has no effect on a new Block.
        if (name == "fitmethod")
            p->TagValue(std::string(Service.GetStringByID(25)));
        // Keywords are attached only if the property is flagged as a list, whatever SharedRows()
        // collected for its name. An empty value list receives the shared list as a whole; if the
        // object already has values, the words are added one by one so that those values stay.
        if ((p->TagMode() & (TAG_CLOSED_LIST | TAG_OPEN_LIST)) != 0 && common.keywords != nullptr) {
            if (p->ValueList().empty())
                p->ValueList(common.keywords);
            else
                for (const std::string& word : *common.keywords)
                    p->AddValueToList(word);
        }
        if (common.interval != nullptr)
            p->ValueInterval(common.interval->minimum, common.interval->maximum, common.interval->exclude);
        if (common.dependency != nullptr)
            p->SetDependency(common.dependency);
        // From here on the list owns p and deletes it, so nothing in this function may free it.
        EnterNewProperty(p);
    }
}
