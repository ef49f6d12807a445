// Custom property validation: accepted and refused names and values with the
// alert each refusal shows; trimmed names never take over a property the
// Block has; the value alert.
#include <memory>

#include "model/CMarkupBlockProperties.h"
#include "prop_test_util.h"
#include "service/PropertyService.h"

namespace {

// These texts select the kind of property, so they must match what ValidateNewCustomProperty
// compares with. A text that matches none is taken as a String, as the "any other text" row shows.
const char kNameType[] = "Custom properties with type Name";
const char kStringType[] = "Custom properties with type String";
const char kNumberType[] = "Custom properties with type Number";
const char kListType[] = "Custom properties with type List of numbers";

// Both sentences end in a line break because an alert can join several of them, in the order
// kChars, kLong, Closing.
const std::string kChars = "The characters [, ], and / are not allowed in Block names and property names.\r\n";
const std::string kLong = "Name properties are limited to 125 characters\r\n";

// Last part of an alert about an entry that has a name. The name is shown with refused characters
// replaced, so "a/b" appears as "a_b".
std::string Closing(const std::string& name)
{
    return "Please input correct value for property '" + name + "'\r\n";
}

class CustomPropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected alerts are English sentences, so this has to come before anything can raise
        // one.
        proptest::LoadEnglish();
        alerts = std::make_unique<proptest::AlertRecorder>();
    }
    void TearDown() override
    {
        alerts.reset();
        kestro_host::resetHost();
    }
    std::unique_ptr<proptest::AlertRecorder> alerts;
};

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}

}  // namespace

// Each row validates one entry on a fresh property. An accepted entry is stored trimmed and raises
// no alert; a refused one raises a single alert and leaves the property as it was constructed.
TEST_F(CustomPropertyTest, AcceptedAndRefusedEntries)
{
    struct Case {
        const char* type;
        std::string name;
        std::string value;
        bool accepted;
        std::string storedName, storedValue;
        // Follows from the type: 0x2000 for a number, 0x106000 for a list, 0x1000 for a name and 0
        // for a string.
        std::uint32_t mode;
        // A missing name is reported alone. Otherwise all faults share one text: "k]" with 126
        // characters names the bad character, then the length, then the closing sentence.
        std::string alert;  // refusals only
    } cases[] = {
        {kNumberType, "  width ", " 12 ", true, "width", "12", 0x2000, ""},
        {kNumberType, "w", "-3.5", true, "w", "-3.5", 0x2000, ""},
        {kNumberType, "w", "1 2", false, "", "", 0, Closing("w")},
        {kNumberType, "w", "abc", false, "", "", 0, Closing("w")},
        {kNumberType, "a/b", "5", false, "", "", 0, kChars + Closing("a_b")},
        {kNumberType, "", "5", false, "", "", 0, "Please input correct property key name"},
        {kNumberType, "   ", "", false, "", "", 0, "Please input correct property key name"},
        {kListType, "sizes", "1 2 3", true, "sizes", "1 2 3", 0x106000, ""},
        {kListType, "sizes", "x", false, "", "", 0, Closing("sizes")},
        {kNameType, "kind", "Invoice", true, "kind", "Invoice", 0x1000, ""},
        {kNameType, "kind", "a[b", false, "", "", 0, kChars + Closing("kind")},
        {kNameType, "kind", std::string(125, 'x'), true, "kind", std::string(125, 'x'), 0x1000, ""},
        {kNameType, "kind", std::string(126, 'x'), false, "", "", 0, kLong + Closing("kind")},
        {kNameType, "k]", std::string(126, 'x'), false, "", "", 0, kChars + kLong + Closing("k_")},
        {kNameType, "kind", "", false, "", "", 0, Closing("kind")},
        {kStringType, "note", " Hello world ", true, "note", "Hello world", 0, ""},
        {kStringType, "note", "", false, "", "", 0, Closing("note")},
        {"any other text", "note", "a/b", true, "note", "a/b", 0, ""},
        {kStringType, "n\xC3\xBC", "\xE2\x82\xAC", true, "n\xC3\xBC", "\xE2\x82\xAC", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " [" + c.name + "] [" + c.value + "]");
        // The recorder lives through the whole loop, so without this texts[0] could belong to an
        // earlier row.
        alerts->texts.clear();
        CMarkupProperties p;
        EXPECT_EQ(p.ValidateNewCustomProperty(W(c.type), W(c.name), W(c.value)), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(alerts->texts.empty());
            EXPECT_EQ(p.TagName(), c.storedName);
            EXPECT_EQ(p.TagValue(), c.storedValue);
            EXPECT_EQ(p.TagMode(), c.mode);
            // Accepted entries get the custom class 0x403C, while refused ones keep the 0x2 of a
            // new property, checked below.
            EXPECT_EQ(p.GetClass(), 0x403Cu);
            EXPECT_EQ(p.TagDescription(), "User-defined custom property");
        } else {
            ASSERT_EQ(alerts->texts.size(), 1u);
            EXPECT_EQ(alerts->texts[0], c.alert);
            EXPECT_EQ(p.TagName(), "");
            EXPECT_EQ(p.TagValue(), "");
            EXPECT_EQ(p.TagMode(), 0u);
            EXPECT_EQ(p.GetClass(), 0x2u);
        }
    }
}

// With the German locale a comma separates the decimals, and the text is stored as typed, without
// a change to a point.
TEST_F(CustomPropertyTest, NumbersFollowTheUsersSeparator)
{
    proptest::LocaleScope german(proptest::kLocales[1]);
    if (!german.ok)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    CMarkupProperties p;
    EXPECT_TRUE(p.ValidateNewCustomProperty(W(kNumberType), W("w"), W("3,5")));
    EXPECT_EQ(p.TagValue(), "3,5");
    CMarkupProperties list;
    // Two numbers, 1.5 and 2: the blank divides the list and the comma belongs to the number.
    EXPECT_TRUE(list.ValidateNewCustomProperty(W(kListType), W("l"), W("1,5 2")));
}

// Passes the Block's names along, so that the check for an existing key is made on the trimmed
// name. " fontsize " differs from "fontsize" as typed but would land on it once stored.
TEST_F(CustomPropertyTest, TrimmedNameCannotTakeOverAnExistingProperty)
{
    CMarkupBlockProperties block(1);
    const std::string before = block.GetProperty("fontsize")->TagValue();

    CMarkupProperties* p = new CMarkupProperties;
    EXPECT_FALSE(p->ValidateNewCustomProperty(W(kNumberType), W(" fontsize "), W("99"), block.Names()));
    ASSERT_EQ(alerts->texts.size(), 1u);
    EXPECT_EQ(alerts->texts[0], "Key already exists in properties list");
    // A refused property never joined the Block, so the test still has to free it.
    delete p;
    EXPECT_EQ(block.GetProperty("fontsize")->TagValue(), before);
    EXPECT_EQ(block.GetProperty("fontsize")->GetClass(), 0x40020cu);

    // A new name passes and joins the list as a custom property.
    p = new CMarkupProperties;
    ASSERT_TRUE(p->ValidateNewCustomProperty(W(kNumberType), W(" width\t"), W("7"), block.Names()));
    // After this the Block's list holds the property, and the test must not delete it as it did
    // the refused one.
    block.AddNewProperty(p, true);
    ASSERT_NE(block.GetProperty("width"), nullptr);
    EXPECT_EQ(block.GetProperty("width")->GetClass(), 0x403Cu);
    CMarkupProperties again;
    // Names() is read again and now includes "width", so the name with a trailing blank is
    // refused, even for another type.
    EXPECT_FALSE(again.ValidateNewCustomProperty(W(kStringType), W("width "), W("x"), block.Names()));
}

// The endings _tf and _tl are dropped from the name shown, so both shrinklimit keys give the same
// alert. A key without such an ending is shown whole.
TEST_F(CustomPropertyTest, ValueAlertNamesTheStoredKey)
{
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {{"shrinklimit_tf", "shrinklimit"}, {"shrinklimit_tl", "shrinklimit"}, {"fontsize", "fontsize"}};
    for (const Case& c : cases) {
        alerts->texts.clear();
        CMarkupProperties p(c.name, "0", "", 0x2, 0x2000);
        p.Alert(1051);
        ASSERT_EQ(alerts->texts.size(), 1u);
        EXPECT_EQ(alerts->texts[0], std::string("Please input correct value for property '") + c.shown + "'");
    }
}
