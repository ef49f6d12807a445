// Block properties and property lists: values, classes, allowed values,
// intervals, defaults, merging, dependencies, copies and the Textflow ruler.
#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupProperties.h"
#include "prop_test_util.h"
#include "service/PropertyService.h"

#include <memory>

namespace {

// Loads the English texts before each test, as descriptions and names are compared literally
// below.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override { proptest::LoadEnglish(); }
    // Service is shared between tests and one of them switches DetectFonts on. Resetting it here
    // works even when a failed assertion ends that test early.
    void TearDown() override { Service.SetConfigurationBool("DetectFonts", false); }
};

}  // namespace

// ---- One property -----------------------------------------------------------------

TEST_F(PropertyTest, FiveArgumentConstructorStartsAtItsDefault)
{
    // The arguments are name, value, description, class and mode. The value given also becomes the
    // default.
    CMarkupProperties p("fontsize", "12", "[fontsize] Size of the text", 0x40020c, 0x11002000);
    EXPECT_EQ(p.TagValue(), "12");
    EXPECT_EQ(p.TagDefault(), "12");
    EXPECT_EQ(p.MaxNumOfValues(), 1);
    // Until ValueInterval is called, the limits are plus and minus 2 to the power of 31 and the
    // interval is not an excluding one.
    EXPECT_EQ(p.IntervalMin(), -2147483648.0f);
    EXPECT_EQ(p.IntervalMax(), 2147483648.0f);
    EXPECT_FALSE(p.IntervalExcluded());
    EXPECT_EQ(p.GetValueListSize(), 0);
    EXPECT_EQ(p.GetDependency(), nullptr);
    EXPECT_TRUE(CosObjEqual(p.TagCosObj(), CosNewNull()));
    // The type is the 0x2000 part of the mode 0x11002000.
    EXPECT_EQ(p.GetPDFType(), 0x2000u);
    EXPECT_EQ(std::string(ASTextGetUTF8(p.ASTextValue())), "12");
    EXPECT_EQ(std::string(ASTextGetUTF8(p.TagASTextName())), "fontsize");

    CMarkupProperties fresh;
    EXPECT_EQ(fresh.GetClass(), 0x2u);
    EXPECT_EQ(fresh.TagMode(), 0u);
    EXPECT_TRUE(fresh.TagName().empty());
}

// The value follows the linked object: a null object writes "0" and a dictionary "1", replacing
// whatever text was there before.
TEST_F(PropertyTest, LinkedObjectSetsOneOrZero)
{
    CMarkupProperties p("AcroForm", "x", "", 0x2, 0x80f0);
    p.TagCosObj(CosNewNull());
    EXPECT_EQ(p.TagValue(), "0");
    CosObj dict = CosNewDict(nullptr, false, 1);
    p.TagCosObj(dict);
    EXPECT_EQ(p.TagValue(), "1");
    EXPECT_TRUE(CosObjEqual(p.TagCosObj(), dict));
}

TEST_F(PropertyTest, ValueGivenAsUtf16IsKeptAsUtf8)
{
    // FE FF is the big-endian byte order mark, 0041 is A and 00E4 is the umlaut, which takes the
    // two bytes C3 A4 in UTF-8. The length 6 is passed because the literal holds zero bytes, at
    // which a plain C string would end.
    const std::string utf16("\xFE\xFF\x00\x41\x00\xE4", 6);  // "Aä"
    CMarkupProperties p("Description", utf16, "", 0x2, 0);
    EXPECT_EQ(p.TagValue(), "A\xC3\xA4");
    EXPECT_EQ(p.ASTextPDFStorageUTF8Value(), "A\xC3\xA4");
}

TEST_F(PropertyTest, BooleansAndAllowedValues)
{
    // A boolean property answers list queries without a stored list: index 0 is "true", a higher
    // index such as 5 gives "false", and a negative one gives an empty string. IsListValue looks
    // at stored entries, so it finds nothing.
    CMarkupProperties b("underline", "true", "", 0x100020c, 0x1000001);
    EXPECT_TRUE(b.TagBoolValue());
    EXPECT_EQ(b.GetValueListSize(), 2);
    EXPECT_EQ(b.GetNthListValue(0), "true");
    EXPECT_EQ(b.GetNthListValue(5), "false");
    EXPECT_EQ(b.GetNthListValue(-1), "");
    EXPECT_FALSE(b.IsListValue("true"));  // no list of its own

    // The text "true" is not enough. With mode 0 the property is not a boolean, so the answer is
    // false.
    CMarkupProperties notBool("x", "true", "", 0x2, 0);
    EXPECT_FALSE(notBool.TagBoolValue());

    CMarkupProperties list("orientate", "north", "", 0x103c, 0x1001002);
    for (const char* w : {"north", "east", "south", "west"})
        list.AddValueToList(w);
    EXPECT_EQ(list.GetListValueNth("south"), 2);
    // A word not in the list gives the list's size, here 4, and therefore 0 when there is no list
    // at all. Compare the result with the size before using it as an index.
    EXPECT_EQ(list.GetListValueNth("up"), 4);
    EXPECT_TRUE(list.IsListValue("west"));
    // The comparison is case-sensitive.
    EXPECT_FALSE(list.IsListValue("West"));
    CMarkupProperties noList("x", "", "", 0x2, 0x2000);
    EXPECT_EQ(noList.GetListValueNth("a"), 0);
}

TEST_F(PropertyTest, TagIntValueReadsTheLeadingNumber)
{
    // The number comes out through the reference while the return value is the unchanged text.
    // Leading blanks are skipped and reading stops at the first letter, so "  -42abc" gives -42.
    int n = -1;
    CMarkupProperties p("x", "  -42abc", "", 0x2, 0);
    EXPECT_EQ(p.TagIntValue(n), "  -42abc");
    EXPECT_EQ(n, -42);
    p.TagValue("abc");
    p.TagIntValue(n);
    // Text without a number sets 0; the -42 of the previous call must not remain.
    EXPECT_EQ(n, 0);
}

TEST_F(PropertyTest, DescriptionLabel)
{
    // The label is what follows the bracketed name and one blank. Text without brackets is used
    // whole, and descriptions that end at or just after the bracket must give an empty label.
    struct Case {
        const char* description;
        const char* label;
    } cases[] = {
        {"[Name] Name of the Block", "Name of the Block"},
        {"Encoding", "Encoding"},
        {"[Name]", ""},   // nothing after the bracket
        {"[Name] ", ""},  // only the blank
        {"", ""},
    };
    for (const Case& c : cases) {
        CMarkupProperties p("x", "", c.description, 0x2, 0);
        EXPECT_EQ(WxToUTF8(p.wxTagDescription()), c.label) << c.description;
    }
}

TEST_F(PropertyTest, ClassMatch)
{
    // Classes match when they share a bit: 0x13C and 0xC share 0xC, while 0x1004 and 0x8 share
    // none. Two cases match without a common bit: a property of class 0x2 asked for 0x10, and a
    // request for class 0.
    struct Case {
        PropertyClass property, asked;
        bool match;
    } cases[] = {
        {0x2, 0x10, true}, {0x403C, 0x4, true}, {0x1004, 0x8, false},
        {0x13C, 0xC, true}, {0x1004, 0x4, true}, {0x2010, 0x20, false},
        {0x1010, 0x0, true},
    };
    for (const Case& c : cases) {
        CMarkupProperties p("x", "", "", c.property, 0);
        EXPECT_EQ(p.IsMatchClass(c.asked), c.match) << std::hex << c.property << " " << c.asked;
    }
}

TEST_F(PropertyTest, IntervalTest)
{
    CMarkupProperties size("fontsize", "12", "", 0x40020c, 0x11002000);
    // With true as the last argument the interval is the forbidden range. Here it cuts out zero
    // and its close surroundings, so -3 is still accepted.
    size.ValueInterval(-0.001f, 0.001f, true);
    EXPECT_FALSE(size.IsValueInInterval("0"));
    EXPECT_TRUE(size.IsValueInInterval("12"));
    EXPECT_TRUE(size.IsValueInInterval("-3"));

    CMarkupProperties text("x", "", "", 0x2, 0);
    // The interval has no effect on a property whose mode is not numeric, so 500 passes a range of
    // 0 to 1.
    text.ValueInterval(0, 1, false);
    EXPECT_TRUE(text.IsValueInInterval("500"));

    CMarkupProperties dpi("dpi", "0", "", 0x1010, 0x1306000);
    // This property can hold two numbers and both are tested: "72 -1" fails because of the second.
    dpi.ValueInterval(0, 3.0e38f, false);
    EXPECT_TRUE(dpi.IsValueInInterval("72 96"));
    EXPECT_FALSE(dpi.IsValueInInterval("72 -1"));
    EXPECT_FALSE(dpi.IsValueInInterval("abc"));  // no number at all

    CMarkupProperties opacity("opacityfill", "1", "", 0x800023c, 0x1002000);
    // An including interval contains both of its ends.
    opacity.ValueInterval(0, 1, false);
    EXPECT_TRUE(opacity.IsValueInInterval("0"));
    EXPECT_TRUE(opacity.IsValueInInterval("1"));
    EXPECT_FALSE(opacity.IsValueInInterval("1.5"));
}

TEST_F(PropertyTest, DefaultTest)
{
    // Numeric properties are compared by value, so "12" equals the default "12.0" although the
    // texts differ.
    CMarkupProperties n("fontsize", "12.0", "", 0x40020c, 0x11002000);
    n.TagValue("12");
    EXPECT_TRUE(n.IsDefault());
    n.TagValue("13");
    EXPECT_FALSE(n.IsDefault());

    // An empty value is not read as a number or as "use the default". It counts as default when
    // the default is empty too.
    CMarkupProperties emptyValue("linewidth", "1.0", "", 0x13c, 0x1002000);
    emptyValue.TagValue("");
    EXPECT_FALSE(emptyValue.IsDefault());
    CMarkupProperties bothEmpty("x", "", "", 0x2, 0x2000);
    EXPECT_TRUE(bothEmpty.IsDefault());

    // Percentages are compared by value as well, with the sign left aside.
    CMarkupProperties percent("horizscaling", "100%", "", 0x200020c, 0x1402000);
    percent.TagValue("100.0%");
    EXPECT_TRUE(percent.IsDefault());

    // Keyword or number: a keyword compares as text, a number as a number.
    CMarkupProperties open("strokewidth", "auto", "", 0x100020c, 0x1403004);
    open.AddValueToList("auto");
    EXPECT_TRUE(open.IsDefault());
    open.TagValue("2");
    EXPECT_FALSE(open.IsDefault());

    // Plain text has to match exactly; a trailing blank makes it differ.
    CMarkupProperties text("Description", "a", "", 0x2, 0);
    text.TagValue("a ");
    EXPECT_FALSE(text.IsDefault());
}

TEST_F(PropertyTest, MergeKeepsWhatTheOtherLeavesEmpty)
{
    // An empty incoming value is taken over by this text property, whereas the numeric one below
    // keeps its 12. An empty description does not replace an existing one in either case. With
    // true as the second argument the modes are combined: 0x8 and 0x1000000 give 0x1000008.
    CMarkupProperties text("defaulttext", "Hello", "desc", 0x200c, 0x8);
    CMarkupProperties emptyText("defaulttext", "", "", 0x200c, 0x1000000);
    EXPECT_EQ(text.MergeProperties(&emptyText, true), 0);
    EXPECT_EQ(text.TagValue(), "");
    EXPECT_EQ(text.TagMode(), 0x1000008u);
    EXPECT_EQ(text.TagDescription(), "desc");

    CMarkupProperties size("fontsize", "12", "", 0x40020c, 0x11002000);
    CMarkupProperties emptySize("fontsize", "", "new", 0x2, 0x2000);
    size.AddValueToList("a");
    emptySize.AddValueToList("a");
    emptySize.AddValueToList("b");
    // With false the mode is replaced, not combined, so just 0x2000 is left. List entries are
    // still merged: "a" is present in both and stays single, "b" is appended.
    size.MergeProperties(&emptySize, false);
    EXPECT_EQ(size.TagValue(), "12");
    EXPECT_EQ(size.TagMode(), 0x2000u);
    EXPECT_EQ(size.TagDescription(), "new");
    EXPECT_EQ(size.GetClass(), 0x40020cu);  // class stays
    EXPECT_EQ(size.ValueList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(size.MergeProperties(nullptr, true), -1);
}

TEST_F(PropertyTest, DependencyModesAndCopies)
{
    // Each mode is paired with its opposite. A number outside the enumeration, such as 7, must
    // come back unchanged.
    struct Case {
        Property_Depend_Mode in, out;
    } cases[] = {{DEPEND_WHEN_SET, DEPEND_UNLESS_SET},
                 {DEPEND_UNLESS_SET, DEPEND_WHEN_SET},
                 {DEPEND_ACTIVE_WHEN_SET, DEPEND_INACTIVE_WHEN_SET},
                 {DEPEND_INACTIVE_WHEN_SET, DEPEND_ACTIVE_WHEN_SET},
                 {static_cast<Property_Depend_Mode>(7), static_cast<Property_Depend_Mode>(7)}};
    for (const Case& c : cases) {
        Property_Depend_Mode m = c.in;
        CPropertyDependency::InvertDependMode(m);
        EXPECT_EQ(m, c.out);
    }

    CMarkupProperties master("textflow", "true", "", 0x2, 0x1);
    auto position = std::make_unique<CMarkupProperties>("position", "0", "", 0x1034, 0x1306008);
    // The dependency holds while textflow is not "true". A missing master counts as not set, so a
    // null pointer also gives true.
    position->SetDependency("textflow", "true", DEPEND_UNLESS_SET);
    EXPECT_FALSE(position->DependencyApplies(&master));
    master.TagValue("false");
    EXPECT_TRUE(position->DependencyApplies(&master));
    EXPECT_TRUE(position->DependencyApplies(nullptr));

    CMarkupProperties copy(position.get());
    // The original is destroyed before the copy is read, so a copy that merely pointed into it
    // would fail here.
    position.reset();
    ASSERT_NE(copy.GetDependency(), nullptr);
    EXPECT_EQ(copy.GetDependency()->DependProperty(), "textflow");
    EXPECT_EQ(copy.GetDependency()->DependPropertyValue(), "true");
    EXPECT_EQ(copy.GetDependency()->DependMode(), DEPEND_UNLESS_SET);
}

// ---- Property lists ------------------------------------------------------------------

TEST_F(PropertyTest, UpdatePropertyWritesNumbersWithFixedDecimals)
{
    // The decimal sign depends on the locale, so the whole test runs once for each entry of the
    // table and the expected texts are converted with Local. A locale that cannot be set is
    // skipped.
    for (const proptest::LocaleCase& lc : proptest::kLocales) {
        proptest::LocaleScope scope(lc);
        if (!scope.ok)
            continue;
        CMarkupBlockProperties list(1);
        // Whole numbers get no decimals, values between -1 and 1 get three and the larger ones
        // one. So 0.5 gives 0.500 and 1.5 stays 1.5. 100.25 lies exactly between two results and
        // is rounded to the even digit, 100.2.
        struct Case {
            float value;
            const char* text;
        } cases[] = {{0.5f, "0.500"}, {1.5f, "1.5"}, {-0.25f, "-0.250"}, {0.0f, "0"}, {12.0f, "12"},
                     {-3.0f, "-3"}, {100.25f, "100.2"}};
        for (const Case& c : cases) {
            list.UpdateProperty("charspacing", c.value);
            EXPECT_EQ(list.GetProperty("charspacing")->TagValue(), proptest::Local(c.text))
                << lc.name << " " << c.value;
        }
        // Writing a value also marks the property as invalidated.
        EXPECT_TRUE(list.GetProperty("charspacing")->Invalidated());
        list.UpdateProperty("textrendering", 3);
        EXPECT_EQ(list.GetProperty("textrendering")->TagValue(), "3");
        list.UpdateBoolProperty("underline", true);
        EXPECT_EQ(list.GetProperty("underline")->TagValue(), "true");
    }
}

// Updating a name the list does not hold creates a property of class 0x2 instead of failing, so a
// misspelt name silently adds one.
TEST_F(PropertyTest, UpdatePropertyAddsAnUnknownName)
{
    CMarkupBlockProperties list(1);
    const int size = list.GetSize();
    list.UpdateProperty("Extra", std::string("v"));
    ASSERT_NE(list.GetProperty("Extra"), nullptr);
    EXPECT_EQ(list.GetSize(), size + 1);
    // New names go to the end of the name order, while GetNthProperty counts in ascending order of
    // names. An index from one must not be used with the other.
    EXPECT_EQ(list.GetNthName(list.GetNumOfNames() - 1), "Extra");
    EXPECT_EQ(list.GetProperty("Extra")->GetClass(), 0x2u);
    EXPECT_EQ(list.GetNthName(-1), "");
    EXPECT_EQ(list.GetNthName(list.GetNumOfNames()), "");
    EXPECT_EQ(list.GetNthProperty(list.GetSize()), nullptr);
    EXPECT_EQ(list.GetNthProperty(0)->TagName(), "AcroForm");  // ascending name order
}

TEST_F(PropertyTest, AddRemoveAndRename)
{
    CMarkupBlockProperties list(1);
    EXPECT_EQ(list.AddNewProperty(nullptr, true), -1);
    // The list takes over the new object. As the name exists already, the two are merged: the
    // value becomes 20 and the mode 0x11002000 gains the bit 0x4.
    list.AddNewProperty(new CMarkupProperties("fontsize", "20", "", 0x2, 0x4), true);
    EXPECT_EQ(list.GetProperty("fontsize")->TagValue(), "20");
    EXPECT_EQ(list.GetProperty("fontsize")->TagMode(), 0x11002004u);  // modes added

    // Taking a property out passes its ownership to the caller, hence the delete below.
    // RemoveProperty asks for no such cleanup.
    CMarkupProperties* taken = list.TakeProperty("Description");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(list.GetProperty("Description"), nullptr);
    // The name order is held beside the properties, so each removal has to shorten both.
    EXPECT_EQ(list.GetNumOfNames(), list.GetSize());
    delete taken;
    list.RemoveProperty("Locked");
    EXPECT_EQ(list.GetProperty("Locked"), nullptr);
    EXPECT_EQ(list.GetNumOfNames(), list.GetSize());
    // Removing or taking a name that is not there does nothing.
    list.RemoveProperty("NoSuch");
    EXPECT_EQ(list.TakeProperty("NoSuch"), nullptr);

    list.AddNewProperty("width", "5", "", 0x403C, 0x2000);
    const std::vector<std::string> before = list.Names();
    ASText t = ASTextFromPDText("height");
    // The renamed property keeps its place in the name order: width was added last, so height must
    // be last too. The text object still belongs to the caller afterwards.
    list.UpdatePropertyName("width", "height", t);
    ASTextDestroy(t);
    ASSERT_NE(list.GetProperty("height"), nullptr);
    EXPECT_EQ(list.GetProperty("width"), nullptr);
    EXPECT_EQ(list.Names().back(), "height");
    EXPECT_EQ(list.Names().size(), before.size());

    // A rename onto a name in use would lose that property: refused.
    list.UpdatePropertyName("height", "fontsize", nullptr);
    EXPECT_NE(list.GetProperty("height"), nullptr);
    EXPECT_EQ(list.GetProperty("fontsize")->TagValue(), "20");
}

// The standard table's descriptions, keyword lists and dependencies are
// shared by every Block: a change to one Block's property is its own.
TEST_F(PropertyTest, SharedTablePartsChangeForOneBlockAlone)
{
    CMarkupBlockProperties a(1), b(2);
    CMarkupProperties* fa = a.GetProperty("fitmethod");
    CMarkupProperties* fb = b.GetProperty("fitmethod");
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    const std::vector<std::string> keywords = fb->ValueList();
    ASSERT_FALSE(keywords.empty());
    // The addresses are compared, not the contents: until one of them is changed, both Blocks
    // refer to the same list.
    EXPECT_EQ(&fa->ValueList(), &fb->ValueList());

    // The first change has to give this property a list of its own. Writing into the shared one
    // would add the word to each Block.
    fa->AddValueToList("mine");
    EXPECT_EQ(fa->ValueList().back(), "mine");
    EXPECT_EQ(fb->ValueList(), keywords);
    // Merging into a shared list needs the same separation. The two new words are appended after
    // the four standard ones for Block b, while a still equals a freshly made list.
    CMarkupProperties other("alignment", "", "", 0x10808, 0x1001002);
    other.AddValueToList("theirs");
    other.AddValueToList("auto");
    b.GetProperty("alignment")->MergeProperties(&other, true);
    EXPECT_EQ(b.GetProperty("alignment")->ValueList(),
              (std::vector<std::string>{"left", "center", "right", "justify", "theirs", "auto"}));
    EXPECT_EQ(a.GetProperty("alignment")->ValueList(), CMarkupBlockProperties(3).GetProperty("alignment")->ValueList());
    // Clearing must detach from the shared list, not empty it; a new Block still finds the
    // keywords.
    fb->ClearValueList();
    EXPECT_TRUE(fb->ValueList().empty());
    EXPECT_EQ(CMarkupBlockProperties(3).GetProperty("fitmethod")->ValueList(), keywords);

    const std::string description = fb->TagDescription();
    ASSERT_FALSE(description.empty());
    fa->TagDescription("changed");
    EXPECT_EQ(fb->TagDescription(), description);
    // Dependencies are shared in the same way, so setting one for a must leave b with the standard
    // value and mode.
    a.GetProperty("position")->SetDependency("textflow", "false", DEPEND_WHEN_SET);
    EXPECT_EQ(b.GetProperty("position")->GetDependency()->DependPropertyValue(), "true");
    EXPECT_EQ(b.GetProperty("position")->GetDependency()->DependMode(), DEPEND_UNLESS_SET);
}

// A name or value's text object follows its bytes; a name given as a text
// keeps that text.
TEST_F(PropertyTest, TextObjectsFollowTheirBytes)
{
    CMarkupProperties p("Name", "first", "", 0x2, 0x1000);
    // Asking for the text object before the value changes matters: one kept from this call would
    // be out of date after the next line.
    EXPECT_EQ(Service.UTF8FromASText(p.ASTextValue()), "first");
    p.TagValue("second");
    EXPECT_EQ(Service.UTF8FromASText(p.ASTextValue()), "second");
    // The literal is split before the e because a hex escape takes in as many hex digits as
    // follow, and e is one of them.
    ASText given = PropertyService::ASTextFromUTF8("Gr\xC3\xBC\xC3\x9F" "e");
    p.ASTextValue(given);
    EXPECT_EQ(p.TagValue(), "Gr\xC3\xBC\xC3\x9F" "e");
    p.TagASTextName(given);
    EXPECT_EQ(Service.UTF8FromASText(p.TagASTextName()), "Gr\xC3\xBC\xC3\x9F" "e");
    // The caller's text is destroyed before p is copied and read, so p must have kept a text of
    // its own.
    ASTextDestroy(given);
    CMarkupProperties copy(&p);
    EXPECT_EQ(Service.UTF8FromASText(copy.TagASTextName()), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(Service.UTF8FromASText(copy.ASTextValue()), "Gr\xC3\xBC\xC3\x9F" "e");
    // A name set as plain bytes replaces the text object given earlier.
    p.TagName("plain");
    EXPECT_EQ(Service.UTF8FromASText(p.TagASTextName()), "plain");
}

// Colour properties are objects of a class of their own that splits the text into a colour space
// and its values. An update through the list has to reach that parsing and not just store the
// string.
TEST_F(PropertyTest, ColourUpdatesReachTheHandlers)
{
    CMarkupBlockProperties list(1);
    list.UpdateProperty("fillcolor", std::string("DeviceRGB [1 0 0]"));
    auto* fill = dynamic_cast<CColorSpaceProperty*>(list.GetProperty("fillcolor"));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->ColorSpaceName(), "DeviceRGB");
    EXPECT_EQ(fill->ColorValues(), "1 0 0");
    EXPECT_TRUE(fill->Invalidated());

    // A plain property of the same name is merged into the colour object, so the pointer fill
    // stays valid. The spot colour text then yields a Separation space and sets mode 0x200.
    list.AddNewProperty(new CMarkupProperties("fillcolor", "Gold: tint=0.5", "", 0x2, 0), true);
    EXPECT_EQ(fill->ColorSpaceName(), "Separation");
    EXPECT_TRUE(fill->TagHasMode(0x200));
}

TEST_F(PropertyTest, ClearingKeepsInternalProperties)
{
    CMarkupBlockProperties list(3);
    // Sharing one bit with the class to clear is not enough: b has 0x4000 in common with 0x403C
    // and still survives, while a, which carries the whole class, is removed.
    list.AddNewProperty("a", "1", "", 0x403C, 0);
    list.AddNewProperty("b", "1", "", 0x4000, 0);
    list.ClearCustomProperties(0x403C);
    EXPECT_EQ(list.GetProperty("a"), nullptr);
    EXPECT_NE(list.GetProperty("b"), nullptr);

    // Clearing the whole list removes b as well but leaves these seven properties, among them the
    // id and the links between Blocks.
    list.ClearAllProperties(false);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"AcroForm", "AcroForm_Flags", "ID", "Kids", "ParentID",
                                                      "SubID", "textflow"}));
    EXPECT_EQ(list.GetSize(), 7);
}

TEST_F(PropertyTest, CopyRenamesDefaultBlockNames)
{
    // The bare name "Block" counts as a default, so a copy gets its own id appended: Block_12. A
    // chosen name such as Address is taken over unchanged.
    CMarkupBlockProperties source(1);
    source.UpdateProperty("Name", std::string("Block"));
    source.UpdateProperty("fillcolor", std::string("DeviceRGB [1 0 0]"));
    source.AddNewProperty("width", "5", "", 0x403C, 0x2000);
    CMarkupBlockProperties copy(12, &source);
    EXPECT_EQ(copy.GetProperty("Name")->TagValue(), "Block_12");
    EXPECT_EQ(copy.GetProperty("ID")->TagValue(), "12");
    EXPECT_EQ(copy.Names(), source.Names());
    // The copy has to be made as the colour class again; a plain property would carry the text but
    // lose the parsed colour space.
    auto* colour = dynamic_cast<CColorSpaceProperty*>(copy.GetProperty("fillcolor"));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->ColorSpaceName(), "DeviceRGB");
    EXPECT_EQ(colour->TagValue(), "DeviceRGB [1 0 0]");

    source.UpdateProperty("Name", std::string("Address"));
    CMarkupBlockProperties named(4, &source);
    EXPECT_EQ(named.GetProperty("Name")->TagValue(), "Address");
}

TEST_F(PropertyTest, BlockKindFromSubtype)
{
    CMarkupBlockProperties list(1);
    // The kind is derived from Subtype and textflow together. "Text" stands for both text kinds:
    // with textflow false it becomes Textline and 0x4, with true Textflow and 0x8, and the Subtype
    // is rewritten to match.
    EXPECT_EQ(list.PropertyListClass(), 0x4u);  // "Text" with textflow false
    EXPECT_EQ(list.GetProperty("Subtype")->TagValue(), "Textline");
    list.GetProperty("Subtype")->TagValue("Text");
    list.UpdateProperty("textflow", std::string("true"));
    EXPECT_EQ(list.PropertyListClass(), 0x8u);
    EXPECT_EQ(list.GetProperty("Subtype")->TagValue(), "Textflow");
    struct Case {
        PropertyClass set;
        const char* subtype;
        PropertyClass got;
    } cases[] = {{0x10, "Image", 0x10}, {0x20, "PDF", 0x20}, {0x4, "Textline", 0x4}, {0x8, "Textflow", 0x8}};
    // Setting a kind writes the Subtype, and reading it back must give the same class. The two
    // text cases come last, after Image and PDF, so they must also find their way back from a
    // Block that is not text.
    for (const Case& c : cases) {
        list.PropertyListClass(c.set);
        EXPECT_EQ(list.GetProperty("Subtype")->TagValue(), c.subtype);
        EXPECT_EQ(list.PropertyListClass(), c.got);
    }
    // An unknown Subtype is answered with both text classes at once, 0x4 and 0x8 together.
    list.GetProperty("Subtype")->TagValue("Odd");
    EXPECT_EQ(list.PropertyListClass(), 0xCu);
}

TEST_F(PropertyTest, CopyPropertiesListCopiesDefaultsOnly)
{
    CMarkupBlockProperties defaults(0);
    defaults.UpdateProperty("fontsize", std::string("20"));
    defaults.UpdateProperty("fillcolor", std::string("DeviceCMYK [0 1 0 0]"));
    defaults.UpdateProperty("dpi", std::string("300"));
    defaults.AddNewProperty("width", "5", "", 0x403C, 0x2000);

    CMarkupBlockProperties target(1);
    // Values are copied into properties still at their default. This one was changed beforehand,
    // so the 9 set in the source must not replace it.
    target.UpdateProperty("linewidth", std::string("3"));  // changed: kept
    defaults.UpdateProperty("linewidth", std::string("9"));
    target.CopyPropertiesList(0x4, &defaults, false);
    EXPECT_EQ(target.GetProperty("fontsize")->TagValue(), "20");
    EXPECT_EQ(target.GetProperty("fillcolor")->TagValue(), "DeviceCMYK [0 1 0 0]");
    EXPECT_EQ(target.GetProperty("linewidth")->TagValue(), "3");
    // The asked class 0x4 does not fit dpi, so the source's 300 is not taken over.
    EXPECT_EQ(target.GetProperty("dpi")->TagValue(), "0");  // Image only
    EXPECT_EQ(target.GetProperty("ID")->TagValue(), "1");   // not copied between Blocks
    // The class of width, 0x403C, includes the bit 0x4, yet a custom property is added by asking
    // for the full custom class, as the next call does.
    EXPECT_EQ(target.GetProperty("width"), nullptr);

    target.CopyPropertiesList(0x403C, &defaults, false);
    ASSERT_NE(target.GetProperty("width"), nullptr);
    EXPECT_EQ(target.GetProperty("width")->TagValue(), "5");

    // With detection on and true as the last argument, the font size and fill colour are left at
    // their standard values instead of being copied. Other properties such as linewidth still are.
    Service.SetConfigurationBool("DetectFonts", true);
    CMarkupBlockProperties detected(2);
    detected.CopyPropertiesList(0x4, &defaults, true);
    EXPECT_EQ(detected.GetProperty("fontsize")->TagValue(), "12");
    EXPECT_EQ(detected.GetProperty("fillcolor")->TagValue(), "DeviceGray [0]");
    EXPECT_EQ(detected.GetProperty("linewidth")->TagValue(), "9");
}

TEST_F(PropertyTest, CheckKeyNameCleansNamesWithoutOverwriting)
{
    CMarkupBlockProperties list(1);
    // Slashes and brackets become underscores, in property names and here also in the value of
    // fitmethod. "p[q]" would turn into "p_q_", which the list already holds.
    list.UpdateProperty("fitmethod", std::string("a/b"));
    list.AddNewProperty("x/y", "1", "", 0x403C, 0);
    list.AddNewProperty("p[q]", "1", "", 0x403C, 0);
    list.AddNewProperty("p_q_", "2", "", 0x403C, 0);
    EXPECT_TRUE(list.CheckKeyName());
    EXPECT_EQ(list.GetProperty("fitmethod")->TagValue(), "a_b");
    EXPECT_NE(list.GetProperty("x_y"), nullptr);
    EXPECT_EQ(list.GetProperty("x/y"), nullptr);
    // The cleaned name is taken: both properties stay.
    EXPECT_EQ(list.GetProperty("p_q_")->TagValue(), "2");
    EXPECT_NE(list.GetProperty("p[q]"), nullptr);
    // Replacing a name has to keep the name order and the properties in step.
    EXPECT_EQ(list.GetNumOfNames(), list.GetSize());
    // The result tells whether something was changed. The second run finds just the refused "p[q]"
    // and gives false.
    EXPECT_FALSE(list.CheckKeyName());
}

// ---- Textflow ruler ---------------------------------------------------------------------

TEST_F(PropertyTest, RulerUnfoldsAndFolds)
{
    CMarkupBlockProperties list(1);
    list.UpdateProperty("textflow", std::string("true"));
    list.UpdateProperty("hortabmethod", std::string("ruler"));
    list.UpdateProperty("ruler", std::string("36 72 108"));
    // Two alignments are given for three positions; the missing third one is filled in as left.
    list.UpdateProperty("tabalignment", std::string("left right"));
    // Turns each ruler position into a property of its own, "Tab 1" onwards, whose value joins the
    // position with its alignment. The number in the name starts at 1, hence the k - 1 below.
    list.ParseTexFlowRuler();
    ASSERT_EQ(list.GetTextflowRulerSize(), 3);
    const char* expected[] = {"36 left", "72 right", "108 left"};
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "Tab " + std::to_string(k);
        CMarkupProperties* tab = list.GetProperty(name);
        ASSERT_NE(tab, nullptr) << name;
        EXPECT_EQ(tab->TagValue(), expected[k - 1]);
        EXPECT_EQ(tab->GetClass(), 0x8008u);
        EXPECT_EQ(tab->TagMode(), 0x1000028u);
        EXPECT_EQ(tab->TagDescription(),
                  "[Tab " + std::to_string(k) + "] Position and alignment for horizontal tab");
        ASSERT_NE(tab->GetDependency(), nullptr);
        // Tabs are tied to hortabmethod, so they are active or not depending on the tab method
        // chosen.
        EXPECT_EQ(tab->GetDependency()->DependProperty(), "hortabmethod");
        EXPECT_EQ(tab->GetDependency()->DependMode(), DEPEND_ACTIVE_WHEN_SET);
    }

    // A new tab is sorted in by its position as a number, not by its name. 50 goes between 36 and
    // 72, and a second 72 is placed after the first. Sorted as text, 108 would come before 36.
    list.AddNewProperty("Tab 9", "50 center", "", 0x8008, 0x1000028);
    list.AddNewProperty("Tab 10", "72 left", "", 0x8008, 0x1000028);
    std::vector<std::string> tabs;
    // The class bit 0x8000 picks out the tabs, which leaves their relative order in the name list
    // to be compared.
    for (const std::string& n : list.Names())
        if (list.GetProperty(n)->GetClass() & 0x8000)
            tabs.push_back(n);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Tab 1", "Tab 9", "Tab 2", "Tab 10", "Tab 3"}));

    // Folding writes the tabs back into the two list properties in name order and removes them.
    // Position and alignment must stay at the same index in both, as "50 center" shows at the
    // second place.
    list.ConstructTextFlowRuller();
    EXPECT_EQ(list.GetTextflowRulerSize(), 0);
    EXPECT_EQ(list.GetProperty("ruler")->TagValue(), "36 50 72 72 108");
    EXPECT_EQ(list.GetProperty("tabalignment")->TagValue(), "left center right left left");
}

TEST_F(PropertyTest, RulerOutsideRulerMethodFoldsToEmpty)
{
    CMarkupBlockProperties list(1);
    list.UpdateProperty("textflow", std::string("true"));
    list.UpdateProperty("ruler", std::string("36"));
    list.UpdateProperty("tabalignment", std::string("left"));
    list.ParseTexFlowRuler();
    EXPECT_EQ(list.GetTextflowRulerSize(), 1);
    // Under a tab method other than ruler both list properties are emptied and the tab property is
    // left in the list, so the size stays 1 instead of dropping to 0.
    list.ConstructTextFlowRuller();  // hortabmethod "relative"
    EXPECT_EQ(list.GetProperty("ruler")->TagValue(), "");
    EXPECT_EQ(list.GetProperty("tabalignment")->TagValue(), "");
    EXPECT_EQ(list.GetTextflowRulerSize(), 1);

    CMarkupBlockProperties none(2);
    // An empty ruler has no position to unfold and must not create a tab with an empty value.
    none.UpdateProperty("ruler", std::string(""));
    none.ParseTexFlowRuler();
    EXPECT_EQ(none.GetTextflowRulerSize(), 0);
}
