// The standard property table: every property of a new Block with its
// default, description, class, tag mode, keyword list, interval, maximum
// number of values and dependency, in both locales.
#include <cfloat>
#include <map>
#include <memory>

#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlockProperties.h"
#include "prop_test_util.h"

namespace {

// Checks a freshly built CMarkupBlockProperties list against tables written out by hand. kRows
// gives the expected properties in order, while kKeywords, kIntervals and Dependencies() hold
// facts that just some properties have, keyed by property name. A name absent from those three
// stands for an empty keyword list, the default interval or no dependency. The row test walks
// kRows and looks each name up in the others. The fixture loads the English strings and sets one
// locale before a test body runs, and the suite is repeated for each locale.
struct Row {
    const char* name;
    const char* value;  // value of Block 7 in the C convention
    bool localised;     // the value carries the user's decimal separator
    // An id above 0 is looked up through Service. With id 0 the literal text is expected as it
    // stands, so text may be null just where the id is positive. The shrinklimit row has id 0 and
    // an empty text, which expects an empty description.
    struct {
        int id;
        const char* text;
    } description;
    PropertyClass propClass;
    // Compared whole with TagMode(). The row test also uses bit 0x200 by itself: a row with it
    // must be a CColorSpaceProperty and a row without it must not be. 0x1000228 of fillcolor has
    // the bit, 0x1000008 of defaulttext does not.
    std::uint32_t flags;
    // Zero except in six rows: 2 for dpi, margin, position and scale, 32 for ruler and
    // tabalignment.
    int maxValues;
};

// Order matters: the row at index i must be the name that GetNthName(i) returns, so a new property
// goes in at its place in the list. The row test loops over this array but compares the list size
// with the literal 91, so both change together when a property is added or removed.
const Row kRows[] = {
    {"ID", "7", false, {0, "Block's ID"}, 0x2, 0x100020f0, 0},
    {"ParentID", "-1", false, {0, "Parent ID"}, 0x2, 0x20f0, 0},
    {"SubID", "0", false, {0, "Block's SubID"}, 0x2, 0x20f0, 0},
    {"Kids", "0", false, {0, "Number of Kids"}, 0x2, 0x20f0, 0},
    {"AcroForm", "0", false, {0, "Converted AcroForm"}, 0x2, 0x80f0, 0},
    {"AcroForm_Flags", "0", false, {0, "Converted AcroForm flags"}, 0x2, 0x20f0, 0},
    {"Name", "Block_7", false, {1067, nullptr}, 0x2, 0x30001080, 0},
    {"Type", "Block", false, {1068, nullptr}, 0x2, 0x50001080, 0},
    {"Subtype", "Text", false, {1114, nullptr}, 0x2, 0x30001082, 0},
    {"Description", "", false, {1105, nullptr}, 0x2, 0x20000080, 0},
    {"Locked", "false", false, {1121, nullptr}, 0x2, 0x41000081, 0},
    {"textflow", "false", false, {1155, nullptr}, 0x2, 0x3000071, 0},
    {"Rect", "0, 0, 0, 0", false, {1143, nullptr}, 0x13c, 0x10106080, 0},
    {"Status", "active", false, {1122, nullptr}, 0x13c, 0x1002, 0},
    {"backgroundcolor", "", false, {1069, nullptr}, 0x13c, 0x1000228, 0},
    {"bordercolor", "", false, {1070, nullptr}, 0x13c, 0x1000228, 0},
    {"linewidth", "1", false, {1123, nullptr}, 0x13c, 0x1002000, 0},
    {"encoding", "", false, {1089, nullptr}, 0x200c, 0x40000000, 0},
    {"defaulttext", "", false, {1082, nullptr}, 0x200c, 0x1000008, 0},
    {"defaultimage", "", false, {1101, nullptr}, 0x2010, 0x1000408, 0},
    {"defaultpdf", "", false, {1103, nullptr}, 0x2020, 0x1000408, 0},
    {"defaultpdfpage", "1", false, {1104, nullptr}, 0x2020, 0x1002000, 0},
    {"blendmode", "None", false, {1282, nullptr}, 0x800023c, 0x1001002, 0},
    {"charspacing", "0", false, {1096, nullptr}, 0x200020c, 0x1402000, 0},
    {"decorationabove", "false", false, {1280, nullptr}, 0x100020c, 0x1000001, 0},
    {"fillcolor", "DeviceGray [0]", false, {1095, nullptr}, 0x80020c, 0x1000228, 0},
    {"fontname", "Helvetica", false, {1087, nullptr}, 0x40020c, 0x11200028, 0},
    {"fontsize", "12", false, {1090, nullptr}, 0x40020c, 0x11002000, 0},
    {"fontstyle", "normal", false, {1146, nullptr}, 0x40020c, 0x1001002, 0},
    {"horizscaling", "100%", false, {1097, nullptr}, 0x200020c, 0x1402000, 0},
    {"italicangle", "0", false, {1178, nullptr}, 0x40020c, 0x5002000, 0},
    {"kerning", "true", false, {1131, nullptr}, 0x40020c, 0x1000001, 0},
    {"monospace", "0", false, {1153, nullptr}, 0x40020c, 0x5002000, 0},
    {"opacityfill", "1", false, {1283, nullptr}, 0x800023c, 0x1002000, 0},
    {"opacitystroke", "1", false, {1284, nullptr}, 0x800023c, 0x1002000, 0},
    {"overline", "false", false, {1134, nullptr}, 0x100020c, 0x1000001, 0},
    {"textrendering", "0", false, {1100, nullptr}, 0x100020c, 0x1002002, 0},
    {"textrise", "0", false, {1130, nullptr}, 0x200020c, 0x1402000, 0},
    {"strikeout", "false", false, {1135, nullptr}, 0x100020c, 0x1000001, 0},
    {"strokecolor", "DeviceGray [0]", false, {1127, nullptr}, 0x80020c, 0x1000228, 0},
    {"strokewidth", "auto", false, {1281, nullptr}, 0x100020c, 0x1403004, 0},
    {"textformat", "auto", false, {1133, nullptr}, 0x20c, 0x41001000, 0},
    {"underline", "false", false, {1136, nullptr}, 0x100020c, 0x1000001, 0},
    {"underlineposition", "auto", false, {1193, nullptr}, 0x100020c, 0x1403004, 0},
    {"underlinewidth", "auto", false, {1192, nullptr}, 0x100020c, 0x1403004, 0},
    {"wordspacing", "0", false, {1098, nullptr}, 0x200020c, 0x1402000, 0},
    {"alignchar", "none", false, {1198, nullptr}, 0x1004, 0x1000004, 0},
    {"dpi", "0", false, {1129, nullptr}, 0x1010, 0x1306000, 2},
    {"firstlinedist", "leading", false, {1188, nullptr}, 0x1008, 0x1403004, 0},
    {"fitmethod", "nofit", false, {1124, nullptr}, 0x103c, 0x11001002, 0},
    {"lastlinedist", "0", false, {1189, nullptr}, 0x1008, 0x1403004, 0},
    {"linespreadlimit", "200%", false, {1191, nullptr}, 0x1008, 0x1402000, 0},
    {"maxlines", "auto", false, {1190, nullptr}, 0x1008, 0x1403004, 0},
    {"margin", "0", false, {1132, nullptr}, 0x1004, 0x1306000, 2},
    {"minfontsize", "0.1%", true, {1294, nullptr}, 0x1008, 0x1402000, 0},
    {"orientate", "north", false, {1125, nullptr}, 0x103c, 0x1001002, 0},
    {"position", "0", false, {1126, nullptr}, 0x1034, 0x1306008, 2},
    {"rotate", "0", false, {1071, nullptr}, 0x103c, 0x1002000, 0},
    {"scale", "1 2", false, {1128, nullptr}, 0x1034, 0x1306000, 2},
    {"shrinklimit_tl", "0.75", true, {1295, nullptr}, 0x1004, 0x1402000, 0},
    {"shrinklimit", "0", false, {0, ""}, 0xc, 0x40402000, 0},
    {"verticalalign", "top", false, {1187, nullptr}, 0x1008, 0x1001002, 0},
    {"charref", "false", false, {1285, nullptr}, 0x40c, 0x1000001, 0},
    {"escapesequence", "false", false, {1197, nullptr}, 0x40c, 0x1000001, 0},
    {"features", "", false, {1286, nullptr}, 0x40c, 0x1005028, 0},
    {"language", "", false, {1287, nullptr}, 0x40c, 0x1001008, 0},
    {"script", "_auto", false, {1288, nullptr}, 0x40c, 0x1001008, 0},
    {"shaping", "false", false, {1289, nullptr}, 0x40c, 0x1000001, 0},
    {"adjustmethod", "auto", false, {1165, nullptr}, 0x10808, 0x1001002, 0},
    {"alignment", "left", false, {1156, nullptr}, 0x10808, 0x1001002, 0},
    {"advancedlinebreak", "false", false, {1292, nullptr}, 0x10808, 0x1000001, 0},
    {"avoidemptybegin", "false", false, {1290, nullptr}, 0x200808, 0x1000001, 0},
    {"fixedleading", "false", false, {1157, nullptr}, 0x80808, 0x1000001, 0},
    {"hortabmethod", "relative", false, {1159, nullptr}, 0x40808, 0x3001002, 0},
    {"hortabsize", "7.5%", true, {1158, nullptr}, 0x40808, 0x1402000, 0},
    {"lastalignment", "auto", false, {1160, nullptr}, 0x10808, 0x1001002, 0},
    {"leading", "100%", false, {1161, nullptr}, 0x80808, 0x1402000, 0},
    {"leftindent", "0", false, {1164, nullptr}, 0x20808, 0x1402000, 0},
    {"locale", "_none", false, {1293, nullptr}, 0x10808, 0x1000000, 0},
    {"maxspacing", "500%", false, {1166, nullptr}, 0x100808, 0x1402000, 0},
    {"minlinecount", "0", false, {1291, nullptr}, 0x200808, 0x1002000, 0},
    {"minspacing", "50%", false, {1167, nullptr}, 0x100808, 0x1402000, 0},
    {"nofitlimit", "75%", false, {1169, nullptr}, 0x10808, 0x1402000, 0},
    {"parindent", "0", false, {1162, nullptr}, 0x20808, 0x1402000, 0},
    {"rightindent", "0", false, {1163, nullptr}, 0x20808, 0x1402000, 0},
    {"ruler", "0", false, {0, "Ruler_1"}, 0x40808, 0x43606000, 32},
    {"shrinklimit_tf", "85%", false, {1170, nullptr}, 0x100808, 0x1402000, 0},
    {"spreadlimit", "0", false, {1168, nullptr}, 0x100808, 0x1402000, 0},
    {"stamp", "none", false, {1199, nullptr}, 0x100c, 0x1000002, 0},
    {"tabalignment", "left", false, {1171, nullptr}, 0x40808, 0x41205000, 32},
    {"tabalignchar", ".", false, {1179, nullptr}, 0x40808, 0x1000000, 0},
};

// Compared as whole vectors, so the order of the keywords counts as well as their spelling. The
// default need not be among them: lastlinedist offers just "descender" while its default is "0",
// and textrendering offers descriptive texts while its value is a plain "0".
const std::map<std::string, std::vector<std::string>> kKeywords = {
    {"Subtype", {"Textline", "Textflow", "Image", "PDF"}},
    {"Status", {"active", "ignore", "static", "ignoredefault"}},
    {"fitmethod", {"nofit", "auto", "clip", "meet", "slice", "entire"}},
    {"orientate", {"north", "east", "south", "west"}},
    {"fontstyle", {"normal", "bold", "italic", "bolditalic"}},
    {"underlineposition", {"auto"}},
    {"underlinewidth", {"auto"}},
    {"strokewidth", {"auto"}},
    {"alignment", {"left", "center", "right", "justify"}},
    {"verticalalign", {"top", "center", "bottom", "justify"}},
    {"hortabmethod", {"relative", "typewriter", "ruler"}},
    {"lastalignment", {"auto", "left", "center", "right", "justify"}},
    {"adjustmethod", {"auto", "nofit", "clip", "split", "shrink", "spread"}},
    {"maxlines", {"auto"}},
    {"firstlinedist", {"leading", "capheight", "ascender", "xheight"}},
    {"lastlinedist", {"descender"}},
    {"alignchar", {"none"}},
    {"stamp", {"none", "ll2ur", "ul2lr"}},
    {"blendmode", {"None", "Color", "ColorDodge", "ColorBurn", "Darken", "Difference", "Exclusion", "HardLight",
                   "Hue", "Lighten", "Luminosity", "Multiply", "Normal", "Overlay", "Saturation", "Screen",
                   "SoftLight"}},
    {"textrendering",
     {"fill text (normal text) (0)", "stroke text (1)", "fill and stroke text (2)", "invisible text (3)",
      "fill text and add it to the clipping path (4)", "stroke text and add it to the clipping path (5)",
      "fill and stroke text and add it to the clipping path (6)"}},
    // Colour properties offer their colour spaces.
    {"backgroundcolor", {"None", "DeviceGray", "DeviceRGB", "DeviceCMYK", "Separation", "Lab"}},
    {"bordercolor", {"None", "DeviceGray", "DeviceRGB", "DeviceCMYK", "Separation", "Lab"}},
    {"fillcolor", {"None", "DeviceGray", "DeviceRGB", "DeviceCMYK", "Separation", "Lab"}},
    {"strokecolor", {"None", "DeviceGray", "DeviceRGB", "DeviceCMYK", "Separation", "Lab"}},
};

// Expected bounds of a numeric property. With exclude false the value must lie between them,
// bounds included: opacityfill accepts both 0 and 1. With exclude true the range is what gets
// refused: fontsize with -0.001 to 0.001 refuses 0 but accepts 0.5.
struct Interval {
    float minimum, maximum;
    bool exclude;
};

// FLT_MAX leaves the upper side open in practice, so just the minimum matters there. The row test
// compares the bounds with exact float equality, so a bound that is merely close fails.
const std::map<std::string, Interval> kIntervals = {
    {"monospace", {0, 2048, false}},          {"italicangle", {-90, 90, false}},
    {"fontsize", {-0.001f, 0.001f, true}},    {"linewidth", {0.001f, FLT_MAX, false}},
    {"defaultpdfpage", {1, FLT_MAX, false}},  {"dpi", {0, FLT_MAX, false}},
    {"maxlines", {1, FLT_MAX, false}},        {"firstlinedist", {0, FLT_MAX, false}},
    {"lastlinedist", {0, FLT_MAX, false}},    {"horizscaling", {-0.001f, 0.001f, true}},
    {"opacityfill", {0, 1, false}},           {"opacitystroke", {0, 1, false}},
};

// Ties a property to one particular value of another property, the master; mode tells how that
// match is applied. The row test compares the three parts separately.
struct Dependency {
    const char* master;
    const char* value;
    Property_Depend_Mode mode;
};

// Builds the expected links by property name. A name not entered must have a null GetDependency().
// That includes advancedlinebreak, avoidemptybegin, locale and minlinecount, although their class
// has the same 0x808 bits as alignment, which does depend on textflow.
std::map<std::string, Dependency> Dependencies()
{
    std::map<std::string, Dependency> d;
    // Tied to the same master and value as the names in the loop below, but with the other mode.
    d["position"] = {"textflow", "true", DEPEND_UNLESS_SET};
    for (const char* n : {"alignment", "verticalalign", "fixedleading", "hortabsize", "hortabmethod",
                          "lastalignment", "leading", "parindent", "rightindent", "leftindent", "adjustmethod",
                          "maxspacing", "minspacing", "spreadlimit", "nofitlimit", "shrinklimit_tf",
                          "linespreadlimit", "maxlines", "firstlinedist", "lastlinedist", "tabalignchar"})
        d[n] = {"textflow", "true", DEPEND_ACTIVE_WHEN_SET};
    // These two hang on hortabmethod, which itself hangs on textflow. The map records the direct
    // link alone: ruler is expected to name hortabmethod as its master, not textflow.
    d["ruler"] = {"hortabmethod", "ruler", DEPEND_ACTIVE_WHEN_SET};
    d["tabalignment"] = {"hortabmethod", "ruler", DEPEND_ACTIVE_WHEN_SET};
    return d;
}

class StandardTableTest : public ::testing::TestWithParam<proptest::LocaleCase> {
protected:
    // Skipping here keeps the test body from running, but TearDown() still runs, so the scope is
    // also released for a locale that is not installed.
    void SetUp() override
    {
        proptest::LoadEnglish();
        scope = std::make_unique<proptest::LocaleScope>(GetParam());
        if (!scope->ok)
            GTEST_SKIP() << GetParam().name << " is not installed";
    }
    void TearDown() override { scope.reset(); }
    // Held by pointer because the scope needs GetParam() and has to begin in SetUp() and end in
    // TearDown(), not last as long as the fixture object.
    std::unique_ptr<proptest::LocaleScope> scope;
};

}  // namespace

// Uses Block number 7 because the ID and Name rows expect "7" and "Block_7". The facts of a row
// are checked with EXPECT, so one run reports every difference; ASSERT is kept for the two counts
// and for pointers that later lines dereference, and ends the test there.
TEST_P(StandardTableTest, EveryRowAsTheTableGivesIt)
{
    CMarkupBlockProperties list(7);
    ASSERT_EQ(list.GetNumOfNames(), 91);
    ASSERT_EQ(list.GetSize(), 91);
    // This name is not a property of the list, and looking it up gives null, not an empty
    // property.
    EXPECT_EQ(list.GetProperty("Last_Tag"), nullptr);
    const auto dependencies = Dependencies();

    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        const Row& r = kRows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(list.GetNthName(static_cast<int>(i)), r.name);
        CMarkupProperties* p = list.GetProperty(r.name);
        ASSERT_NE(p, nullptr);
        const std::string name = r.name;

        // Where the locale has a decimal comma, "0.75" is expected as "0,75". Rows without the
        // flag must read the same in each locale, even when they hold digits, as "100%" does.
        std::string value = r.localised ? proptest::Local(r.value) : std::string(r.value);
        // A new Block does not start at the default here: the value is "auto" while the default is
        // "nofit". The row's own value is not read in this branch.
        if (name == "fitmethod") {
            EXPECT_EQ(p->TagValue(), "auto");
            EXPECT_EQ(p->TagDefault(), "nofit");
        } else if (name == "backgroundcolor" || name == "bordercolor") {
            // An empty colour reads as "None" and is at its default.
            EXPECT_EQ(p->TagValue(), "None");
            EXPECT_EQ(p->TagDefault(), "");
            // The value reads "None" while the default is the empty string, so IsDefault() cannot
            // be a plain comparison of those two texts.
            EXPECT_TRUE(p->IsDefault());
        } else {
            EXPECT_EQ(p->TagValue(), value);
            // The value of these two is made from the Block number, so it says nothing about their
            // default, which is left unchecked.
            if (name != "ID" && name != "Name") {
                EXPECT_EQ(p->TagDefault(), value);
            }
        }
        const std::string description =
            r.description.id > 0 ? Service.GetStringByID(r.description.id) : r.description.text;
        EXPECT_EQ(p->TagDescription(), description);
        EXPECT_EQ(p->GetClass(), r.propClass);
        EXPECT_EQ(p->TagMode(), r.flags);
        EXPECT_EQ(p->MaxNumOfValues(), r.maxValues);
        EXPECT_EQ(dynamic_cast<CColorSpaceProperty*>(p) != nullptr, (r.flags & 0x200) != 0);

        auto kw = kKeywords.find(name);
        EXPECT_EQ(p->ValueList(), kw != kKeywords.end() ? kw->second : std::vector<std::string>());

        auto iv = kIntervals.find(name);
        // Properties without an entry share a range of 2 to the power 31 on either side of zero.
        // Being a power of two, the number is held exactly by a float, so the equality checks
        // below can be strict.
        const Interval expected = iv != kIntervals.end() ? iv->second : Interval{-2147483648.0f, 2147483648.0f, false};
        EXPECT_EQ(p->IntervalMin(), expected.minimum);
        EXPECT_EQ(p->IntervalMax(), expected.maximum);
        EXPECT_EQ(p->IntervalExcluded(), expected.exclude);

        auto dep = dependencies.find(name);
        // Both outcomes are checked, so a dependency that appears where none is expected fails
        // just as a lost one does.
        if (dep == dependencies.end()) {
            EXPECT_EQ(p->GetDependency(), nullptr);
        } else {
            ASSERT_NE(p->GetDependency(), nullptr);
            EXPECT_EQ(p->GetDependency()->DependProperty(), dep->second.master);
            EXPECT_EQ(p->GetDependency()->DependPropertyValue(), dep->second.value);
            EXPECT_EQ(p->GetDependency()->DependMode(), dep->second.mode);
        }
    }
}

// Number 0 is an ordinary Block number: it shows up as "0" and "Block_0" and is not taken for
// unset. TagDescription() keeps the bracketed name in front, wxTagDescription() returns the text
// without it. For shrinklimit_tf the bracket says "shrinklimit", so the bracketed part is not
// always the property's name in the list.
TEST_P(StandardTableTest, DescriptionsAndBlockNumbers)
{
    CMarkupBlockProperties zero(0);
    EXPECT_EQ(zero.GetProperty("ID")->TagValue(), "0");
    EXPECT_EQ(zero.GetProperty("Name")->TagValue(), "Block_0");
    EXPECT_EQ(zero.GetProperty("Name")->TagDescription(), "[Name] Name of the Block");
    EXPECT_EQ(WxToUTF8(zero.GetProperty("Name")->wxTagDescription()), "Name of the Block");
    EXPECT_EQ(zero.GetProperty("fontname")->TagValue(), "Helvetica");
    EXPECT_EQ(zero.GetProperty("shrinklimit_tf")->TagDescription(),
              "[shrinklimit] Lower bound for compressing text  (for method shrink)");
}

// Passes values as text to IsValueInInterval(). A percent sign and a pair of values are
// understood: "80%" passes for horizscaling and "72 72" for dpi. Fractions go through
// proptest::Local() so that they carry the separator of the locale under test. Refusals follow
// from kIntervals: linewidth 0 is below 0.001, maxlines 0.5 is below 1 and italicangle -91 is
// below -90.
TEST_P(StandardTableTest, IntervalsRefuseWhatTheyShould)
{
    CMarkupBlockProperties list(1);
    struct Case {
        const char* name;
        std::string value;
        bool accepted;
    } cases[] = {
        {"fontsize", "0", false},       {"fontsize", proptest::Local("0.5"), true},
        {"horizscaling", "0%", false},  {"horizscaling", "80%", true},
        {"maxlines", proptest::Local("0.5"), false}, {"maxlines", "1", true},
        {"opacityfill", "0", true},     {"opacityfill", "1", true},
        {"opacityfill", proptest::Local("1.5"), false}, {"italicangle", "-91", false},
        {"dpi", "72 72", true},         {"dpi", "-1", false},
        {"linewidth", "0", false},      {"defaultpdfpage", "0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.GetProperty(c.name)->IsValueInInterval(c.value), c.accepted) << c.name << " " << c.value;
}

TEST_P(StandardTableTest, OlderHostKeepsTheFontNameList)
{
    // The version is a global, set to 7 just while the list is built and back at 9 before the
    // check. The expected mode is the row's 0x11200028 without bit 0x200000, so the mode must be
    // settled at construction and must not follow the later change.
    nAdobeMajorVersion = 7;
    CMarkupBlockProperties list(1);
    nAdobeMajorVersion = 9;
    EXPECT_EQ(list.GetProperty("fontname")->TagMode(), 0x11000028u);
}

// Runs each test of the suite once per entry of kLocales, with LocaleName supplying the name of
// each instance.
INSTANTIATE_TEST_SUITE_P(Locales, StandardTableTest, ::testing::ValuesIn(proptest::kLocales), proptest::LocaleName);
