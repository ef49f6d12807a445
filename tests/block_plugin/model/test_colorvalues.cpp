// Colour values: parsing, checking and formatting in every colour space,
// spot colours with tint and alternate colour, and the "None" forms.
#include "model/CColorSpaceProperty.h"
#include "prop_test_util.h"

#include <memory>

namespace {

// Each TEST_P below runs once per entry of proptest::kLocales, so its expectations must hold in
// every locale of that list. Texts wrapped in proptest::Local follow the locale under test, bare
// literals stay as written.
class ColorValueTest : public ::testing::TestWithParam<proptest::LocaleCase> {
protected:
    void SetUp() override
    {
        proptest::LoadEnglish();
        scope = std::make_unique<proptest::LocaleScope>(GetParam());
        // Skipping in SetUp keeps the test body from running, so a machine without this locale
        // reports a skip and no failure. TearDown still runs afterwards.
        if (!scope->ok)
            GTEST_SKIP() << GetParam().name << " is not installed";
    }
    void TearDown() override { scope.reset(); }
    // Held by pointer because SetUp builds it from the test parameter and TearDown ends it before
    // the fixture itself goes.
    std::unique_ptr<proptest::LocaleScope> scope;
};

// Takes the value first, the reverse of the constructor, so that most tests can leave out the
// name. The two numbers at the end are the same for each property made here.
std::unique_ptr<CColorSpaceProperty> Colour(const std::string& value, const std::string& name = "fillcolor")
{
    return std::make_unique<CColorSpaceProperty>(name, value, "", 0x80020c, 0x1000228);
}

}  // namespace

// Parses each text with a fresh property and checks the result code, the space and the text left
// behind. A refused text keeps its space word and stays as it was: "DeviceRGB 1 0 0" gives -1, yet
// the space reads DeviceRGB.
TEST_P(ColorValueTest, ValueTextsParse)
{
    using proptest::Local;
    struct Case {
        std::string value;
        // 0 for a text that parses, -1 for one that is refused.
        int result;
        const char* space;
        // Left empty where there is nothing to compare, that is for "None" and for refused texts.
        std::vector<float> numbers;
        std::string rewritten;  // the value text afterwards
    } cases[] = {
        {"None", 0, "None", {}, "None"},
        {"", 0, "None", {}, "None"},
        {"DeviceGray [0.5]", 0, "DeviceGray", {0.5f}, "DeviceGray [0.5]"},
        {Local("DeviceGray [0.5]"), 0, "DeviceGray", {0.5f}, Local("DeviceGray [0.5]")},
        {"DeviceRGB [1 0 0]", 0, "DeviceRGB", {1, 0, 0}, "DeviceRGB [1 0 0]"},
        {"DeviceCMYK [0 0.5 1 0]", 0, "DeviceCMYK", {0, 0.5f, 1, 0}, "DeviceCMYK [0 0.5 1 0]"},
        {"Lab [50 -20 30]", 0, "Lab", {50, -20, 30}, "Lab [50 -20 30]"},
        {"DeviceRGB 1 0 0", -1, "DeviceRGB", {}, "DeviceRGB 1 0 0"},
        {"DeviceRGB ]1 0 0[", -1, "DeviceRGB", {}, "DeviceRGB ]1 0 0["},
        {"ICCBased [0.5]", -1, "ICCBased", {}, "ICCBased [0.5]"},
        {"Gold: tint=0.3", 0, "Separation", {0.3f}, "Gold: tint=0.3"},
    };
    for (const Case& c : cases) {
        auto p = Colour(c.value);
        EXPECT_EQ(p->ParsePropertyValue(), c.result) << c.value;
        EXPECT_EQ(p->ColorSpaceName(), c.space) << c.value;
        EXPECT_EQ(p->TagValue(), c.rewritten) << c.value;
        // Refused texts are left out because asking for the handler may itself change the space,
        // as the ICCBased case after the loop shows.
        if (c.result == 0 && !c.numbers.empty()) {
            std::vector<float> got;
            // An empty name asks for the handler of the property's current space.
            p->GetColorSpec(std::string())->GetColorValues(got);
            // The floats are compared exactly: the text 0.3 must give the very float that the
            // literal 0.3f gives, in each locale.
            EXPECT_EQ(got, c.numbers) << c.value;
        }
    }
    // An unknown space falls back to DeviceGray when its handler is asked for.
    auto unknown = Colour("ICCBased [0.5]");
    CColorSpaceSpec* spec = unknown->GetColorSpec(std::string());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->ColorSpaceName(), "DeviceGray");
    // The request for the handler changed the property itself. In the table above the same text
    // still reported ICCBased, because no handler had been asked for by then.
    EXPECT_EQ(unknown->ColorSpaceName(), "DeviceGray");
}

// Checks each value list twice, directly on the handler and through the property's wxString call,
// so both ways must agree. The property stays at "None" throughout: a handler can be asked about
// values of a space that is not the current one.
TEST_P(ColorValueTest, HandlersCheckTheirValues)
{
    using proptest::Local;
    auto p = Colour("None");
    struct Case {
        const char* space;
        std::string values;
        // The rows sit on the limits. Lab takes 100 but not 101 as its first number, and -127 but
        // not -128 as its second; DeviceRGB refuses 1.5 and -0.1; a wrong count of numbers is
        // refused as well.
        bool valid;
    } cases[] = {
        {"None", "", true},
        {"None", "0", false},
        {"DeviceGray", "0", true},
        {"DeviceGray", Local("0.25"), true},
        {"DeviceGray", "0 0", false},
        {"DeviceRGB", "1 0.5 0", true},
        {"DeviceRGB", Local("1 0.5 0"), true},
        {"DeviceRGB", "1 0", false},
        {"DeviceRGB", "1.5 0 0", false},
        {"DeviceRGB", "-0.1 0 0", false},
        {"DeviceCMYK", "0 0 0 1", true},
        {"DeviceCMYK", "0 0 0", false},
        {"Lab", "50 -20 30", true},
        {"Lab", "100 -127 128", true},
        {"Lab", "50", false},
        {"Lab", "50 1 2 3", false},
        {"Lab", "101 0 0", false},
        {"Lab", "50 -128 0", false},
        {"Separation", "Gold: tint=0.3", true},
        {"Separation", Local("Gold: tint=0.3 Alternate=DeviceCMYK [0 0.5 0 0]"), true},
        {"Separation", "Gold: tint=2", false},
        {"Separation", "Gold", false},
        {"Separation", "Gold: tint=", false},
    };
    for (const Case& c : cases) {
        CColorSpaceSpec* spec = p->GetColorSpec(c.space);
        ASSERT_NE(spec, nullptr) << c.space;
        // A non-null pointer is not enough here, since an unknown name yields the DeviceGray
        // handler. The name shows that the right one came back.
        ASSERT_EQ(spec->ColorSpaceName(), c.space);
        EXPECT_EQ(spec->IsValid(c.values), c.valid) << c.space << " " << c.values;
        EXPECT_EQ(p->IswxValuesListValid(c.space, wxString::FromUTF8(c.values.c_str())), c.valid);
    }
    // A name that is no colour space is checked as DeviceGray.
    EXPECT_TRUE(p->IsValuesListValid("Bogus", "0.5"));
    // Three numbers would suit DeviceRGB, but DeviceGray takes one, so the fallback refuses them.
    EXPECT_FALSE(p->IsValuesListValid("Bogus", "0.5 0.5 0.5"));
}

// Ties the list of spaces, the default records and the handlers together: name, defaults,
// component count and id have to agree in all three places.
TEST_P(ColorValueTest, HandlerTableAndAllowedSpaces)
{
    auto p = Colour("None");
    EXPECT_EQ(p->ValueList(),
              (std::vector<std::string>{"None", "DeviceGray", "DeviceRGB", "DeviceCMYK", "Separation", "Lab"}));
    // The ids follow the order of the list above, from 0 for None to 5 for Lab. The default of
    // Separation starts with a blank, and the comparison includes it.
    struct Row {
        const char* name;
        const char* defaults;
        int components, id;
    } rows[] = {{"None", "", 0, 0},        {"DeviceGray", "0", 1, 1}, {"DeviceRGB", "0 0 0", 3, 2},
                {"DeviceCMYK", "0 0 0 0", 4, 3}, {"Separation", " 1", 1, 4}, {"Lab", "0 0 0", 3, 5}};
    for (const Row& r : rows) {
        EXPECT_EQ(p->GetColorSpaceDefault(r.name), r.defaults);
        const ColorSpaceDefault& d = p->GetColorSpaceDefaultRecord(r.name);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.defaultValues, r.defaults);
        EXPECT_EQ(d.components, r.components);
        EXPECT_EQ(d.id, r.id);
        EXPECT_EQ(p->GetColorSpec(r.name)->GetColorspaceID(), r.id);
    }
    // Without a name only the spaces that may stand for a spot colour.
    CColorSpaceProperty alternate("", "DeviceCMYK [0 1 0 0]", "", 0x2, 0);
    // None and Separation are the two entries missing against the named property, so an alternate
    // colour cannot itself be a spot colour.
    EXPECT_EQ(alternate.ValueList(), (std::vector<std::string>{"DeviceGray", "DeviceRGB", "DeviceCMYK", "Lab"}));
    EXPECT_EQ(alternate.ColorSpaceName(), "DeviceCMYK");
}

// Follows one spot colour from its text into the handler, then changes the handler directly. Such
// a change reaches the property's text when ConstructPropertyValue is called.
TEST_P(ColorValueTest, SpotColours)
{
    using proptest::Local;
    const std::string text = Local("Gold: tint=0.5 Alternate=DeviceCMYK [0 0.5 1 0]");
    auto p = Colour(text);
    ASSERT_EQ(p->ColorSpaceName(), "Separation");
    // GetColorSpec returns the base type, while spot name, tint and alternate colour belong to the
    // Separation handler, hence the cast.
    auto* spot = dynamic_cast<CColorSpaceSeparation*>(p->GetColorSpec("Separation"));
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->SeparationSpotName(), "Gold");
    EXPECT_FLOAT_EQ(spot->SeparationTintValue(), 0.5f);
    EXPECT_EQ(spot->AlternativeColor(), Local("DeviceCMYK [0 0.5 1 0]"));
    // The tint is given with a point in every locale, although the text it came from was written
    // in the local form.
    EXPECT_EQ(WxToUTF8(spot->wxSeparationTintValue()), "0.5");
    EXPECT_EQ(p->TagValue(), text);

    // Ending right after the tint keeps the alternate colour; a blank after
    // the tint and no further "=" clears it.
    spot->ColorValues("Silver: tint=1");
    EXPECT_EQ(spot->SeparationSpotName(), "Silver");
    EXPECT_EQ(spot->AlternativeColor(), Local("DeviceCMYK [0 0.5 1 0]"));
    spot->ColorValues("Silver: tint=1 ");
    EXPECT_EQ(spot->AlternativeColor(), "");
    // No colon: nothing but the text changes.
    spot->ColorValues("plain");
    EXPECT_EQ(spot->SeparationSpotName(), "Silver");
    p->ConstructPropertyValue();
    // The text comes back as it was set and is not put together from the parts, or it would still
    // name Silver.
    EXPECT_EQ(p->TagValue(), "plain");

    // The bracketed form with the space word in front.
    auto bracketed = Colour("Separation [Gold: tint=0.3]");
    EXPECT_EQ(bracketed->ColorSpaceName(), "Separation");
    auto* s2 = dynamic_cast<CColorSpaceSeparation*>(bracketed->GetColorSpec(std::string()));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->SeparationSpotName(), "Gold");
    EXPECT_FLOAT_EQ(s2->SeparationTintValue(), 0.3f);
}

// The property's own setters rebuild the text at once, with no call to ConstructPropertyValue.
// "None" is written without brackets.
TEST_P(ColorValueTest, SettingSpacesAndNumbersRebuildsTheText)
{
    auto p = Colour("DeviceGray [0]");
    p->ColorSpaceName("DeviceRGB");
    p->ColorValues("1 0 0");
    EXPECT_EQ(p->TagValue(), "DeviceRGB [1 0 0]");
    p->ColorSpaceName("None");
    EXPECT_EQ(p->TagValue(), "None");
    p->ColorSpaceName("Bogus");
    EXPECT_EQ(p->ColorSpaceName(), "DeviceGray");

    // Numbers are written in the C convention whatever the locale.
    CColorSpaceSpec* rgb = p->GetColorSpec("DeviceRGB");
    // The current space is DeviceGray by now, so this works on a handler that is not in use. One
    // third comes out as 0.333333, with six decimals, and 1.0f as plain 1.
    rgb->SetColorValues({0.5f, 1.0f, 1.0f / 3.0f});
    EXPECT_EQ(rgb->ColorValues(), "0.5 1 0.333333");
    EXPECT_EQ(rgb->GetNumOfColorValues(), 3);

    // Default test of the current handler.
    auto bg = std::make_unique<CColorSpaceProperty>("backgroundcolor", "", "", 0x13c, 0x1000228);
    EXPECT_EQ(bg->TagValue(), "None");
    // The empty value became "None", whose default list is empty. For DeviceGray the default is
    // "0", so below [0] counts as default and 1 does not.
    EXPECT_TRUE(bg->IsDefault());
    auto fill = Colour("DeviceGray [0]");
    EXPECT_TRUE(fill->IsDefault());
    fill->ColorValues("1");
    EXPECT_FALSE(fill->IsDefault());
}

// Copies once from another colour property and once from a plain property, whose text has to be
// parsed to find the space.
TEST_P(ColorValueTest, CopiesKeepTheirSpace)
{
    auto p = Colour(proptest::Local("Gold: tint=0.5 Alternate=DeviceRGB [1 0 0]"));
    p->IgnoreMatch(1);
    CColorSpaceProperty copy(p.get());
    EXPECT_EQ(copy.ColorSpaceName(), "Separation");
    EXPECT_EQ(copy.TagValue(), p->TagValue());
    EXPECT_EQ(copy.IgnoreMatch(), 1);
    auto* spot = dynamic_cast<CColorSpaceSeparation*>(copy.GetColorSpec(std::string()));
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->SeparationSpotName(), "Gold");
    // Six spaces show that the copy still counts as a named property; one without a name lists
    // four.
    EXPECT_EQ(copy.ValueList().size(), 6u);

    CMarkupProperties plain("strokecolor", "Lab [50 0 0]", "", 0x80020c, 0x1000228);
    CColorSpaceProperty fromPlain(&plain);
    EXPECT_EQ(fromPlain.ColorSpaceName(), "Lab");
    EXPECT_EQ(fromPlain.ColorValues(), "50 0 0");
}

// Covers the overload that takes a colour space object and fixed-point numbers. It writes three
// decimals in the local form, with zero as a bare 0, unlike the float overload above, which gives
// 0.5 for one half.
TEST_P(ColorValueTest, ColoursTakenFromPageContent)
{
    using proptest::Local;
    auto p = Colour("DeviceGray [0]");
    p->ColorSpaceName("DeviceCMYK");
    std::vector<ASFixed> cmyk = {0, ASFloatToFixed(0.5), ASFloatToFixed(0.8), ASFloatToFixed(0.5), fixedOne};
    p->GetColorSpec(std::string())->SetColorValues(CosNewNull(), cmyk);  // the fifth is not CMYK's
    p->ConstructPropertyValue();
    EXPECT_EQ(p->TagValue(), Local("DeviceCMYK [0 0.500 0.800 0.500]"));

    // A two-element array, the family name and then the spot name. The handler takes "Gold" from
    // index 1 and the tint from the first number, 0.25, written as 0.250.
    CosObj space = CosNewArray(nullptr, false, 2);
    CosArrayPut(space, 0, CosNewName(nullptr, false, ASAtomFromString("Separation")));
    CosArrayPut(space, 1, CosNewName(nullptr, false, ASAtomFromString("Gold")));
    p->ColorSpaceName("Separation");
    p->GetColorSpec(std::string())->SetColorValues(space, {ASFloatToFixed(0.25)});
    p->ConstructPropertyValue();
    EXPECT_EQ(p->TagValue(), Local("Gold: tint=0.250"));
    // A colour space that is no array changes nothing.
    p->GetColorSpec(std::string())->SetColorValues(CosNewName(nullptr, false, ASAtomFromString("DeviceN")),
                                                   {fixedOne});
    // Rebuilt from the handler so that a change there would show. Had the call above been applied,
    // the tint would now be 1.
    p->ConstructPropertyValue();
    EXPECT_EQ(p->TagValue(), Local("Gold: tint=0.250"));
}

INSTANTIATE_TEST_SUITE_P(Locales, ColorValueTest, ::testing::ValuesIn(proptest::kLocales), proptest::LocaleName);
