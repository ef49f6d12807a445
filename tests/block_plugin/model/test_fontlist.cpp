// The font list: adding, the base fonts, the combined numbering, sorting,
// correspondences, and the enumeration of the machine's fonts into it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "model/CEnumFontTable.h"
#include "service_test_util.h"

namespace {

// EnumFontsTable is one table shared by the whole program, so it is emptied before and after each
// test. Otherwise fonts added by one test would change the counts and numbers in the next.
class FontListTest : public svctest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        EnumFontsTable.Clear();
    }
    void TearDown() override
    {
        EnumFontsTable.Clear();
        HostTest::TearDown();
    }
    // Fields other than name and type stay zero.
    static PDEFontInfoRec Info(const char* name, const char* type = "TrueType")
    {
        PDEFontInfoRec info{};
        info.name = ASAtomFromString(name);
        info.type = ASAtomFromString(type);
        return info;
    }
    // Gives an empty text where the host has no string for the atom, so a failed lookup shows as a
    // mismatch and not as a crash.
    static std::string Text(ASAtom a)
    {
        const char* t = ASAtomGetString(a);
        return t != nullptr ? t : "";
    }
};

TEST_F(FontListTest, BaseFontsAlone)
{
    CEnumFontTable& t = EnumFontsTable;
    t.InitializeBaseFonts();
    EXPECT_EQ(t.GetSize(), 14);
    EXPECT_EQ(Text(t.GetNthFont(0)), "Courier_base");
    EXPECT_EQ(Text(t.GetNthFont(13)), "ZapfDingbats_base");
    // With nothing behind the base fonts, a separator still stands at 14, one past the last of
    // them.
    EXPECT_TRUE(t.IsFontSeparator(14));
    EXPECT_FALSE(t.IsFontSeparator(13));
    EXPECT_EQ(t.GetNthFont(14), kNoFontAtom);

    // The suffix is passed apart from the name: "Helvetica" with "_base" finds the entry listed as
    // Helvetica_base, and with an empty suffix it finds nothing.
    CEnumFont* helvetica = t.GetFont(ASAtomFromString("Helvetica"), "_base");
    ASSERT_NE(helvetica, nullptr);
    EXPECT_FALSE(helvetica->Symbolic());
    EXPECT_TRUE(helvetica->IsFontType(ASAtomFromString("Type1")));
    EXPECT_EQ(Text(helvetica->FontInfo().encoding), "WinAnsiEncoding");
    EXPECT_EQ(t.GetFont(ASAtomFromString("Helvetica"), ""), nullptr);
    for (const char* name : {"Symbol", "ZapfDingbats"}) {
        CEnumFont* f = t.GetFont(ASAtomFromString(name), "_base");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_TRUE(f->Symbolic()) << name;
    }
}

// Name and suffix together make a font unique. A repeated pair, an empty name and a name starting
// with "@" return null and leave the size alone.
TEST_F(FontListTest, AddingRefusesDuplicatesAndBadNames)
{
    CEnumFontTable& t = EnumFontsTable;
    t.InitializeBaseFonts();
    // A system font of the same name as a base font lives beside it.
    CEnumFont* system = t.AddFont(Info("Helvetica"), 0, "");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(t.GetFont(ASAtomFromString("Helvetica"), ""), system);
    EXPECT_NE(t.GetFont(ASAtomFromString("Helvetica"), "_base"), system);
    EXPECT_EQ(t.GetSize(), 15);

    EXPECT_EQ(t.AddFont(Info("Helvetica"), 0, ""), nullptr);
    EXPECT_EQ(t.AddFont(Info(""), 0, ""), nullptr);
    EXPECT_EQ(t.AddFont(Info("@MS Mincho"), 0, ""), nullptr);
    EXPECT_EQ(t.GetSize(), 15);
    // A group outside 0 to 2 keeps the font but lists it nowhere.
    EXPECT_NE(t.AddFont(Info("Unlisted"), 7, ""), nullptr);
    EXPECT_EQ(t.GetSize(), 15);
    EXPECT_NE(t.GetFont(ASAtomFromString("Unlisted"), ""), nullptr);
}

// The numbering runs through the base fonts first, then group 2, then group 0, whatever the order
// of adding. "Sys" is added first and still comes last, at 15.
TEST_F(FontListTest, CombinedNumberingAndSeparators)
{
    CEnumFontTable& t = EnumFontsTable;
    t.AddFont(Info("Sys"), 0, "");
    t.AddFont(Info("Third"), 2, "");
    t.InitializeBaseFonts();
    ASSERT_EQ(t.GetSize(), 16);
    EXPECT_EQ(Text(t.GetNthFont(14)), "Third");
    EXPECT_EQ(Text(t.GetNthFont(15)), "Sys");
    // Separators stand where a group gives way to the next: at 14 after the base fonts and at 15
    // after the one font of group 2. None follows the last group.
    EXPECT_TRUE(t.IsFontSeparator(14));
    EXPECT_TRUE(t.IsFontSeparator(15));
    EXPECT_FALSE(t.IsFontSeparator(16));
}

TEST_F(FontListTest, SortingIsByBytes)
{
    CEnumFontTable& t = EnumFontsTable;
    for (const char* name : {"Zapfino", "arial", "Arial"})
        t.AddFont(Info(name), 0, "");
    t.SortFontList();
    // By byte value "A" (0x41) comes before "Z" (0x5A) and "Z" before "a" (0x61), so the lower
    // case name goes last.
    EXPECT_EQ(Text(t.GetNthFont(0)), "Arial");
    EXPECT_EQ(Text(t.GetNthFont(1)), "Zapfino");
    EXPECT_EQ(Text(t.GetNthFont(2)), "arial");
}

// A second entry for the same font is ignored, so A still leads to B after C is offered.
TEST_F(FontListTest, FirstCorrespondenceWins)
{
    CEnumFontTable& t = EnumFontsTable;
    const ASAtom a = ASAtomFromString("A"), b = ASAtomFromString("B"), c = ASAtomFromString("C");
    EXPECT_FALSE(t.HasCorrespondentFont(a));
    EXPECT_EQ(t.GetCorrespondentFont(a), kNoFontAtom);
    t.AddFontCorespondence(a, b);
    t.AddFontCorespondence(a, c);
    EXPECT_EQ(t.GetCorrespondentFont(a), b);
    EXPECT_TRUE(t.HasCorrespondentFont(a));
}

TEST_F(FontListTest, FontNameAsText)
{
    CEnumFont utf8(Info("Caf\xC3\xA9"));
    ASText t1 = utf8.GetASFontName();
    EXPECT_EQ(Service.UTF8FromASText(t1), "Caf\xC3\xA9");
    // The text belongs to the caller, who has to destroy it.
    ASTextDestroy(t1);
    // The leading FE FF marks big-endian UTF-16. The bytes 4E 2D are then U+4E2D, which is E4 B8
    // AD in UTF-8.
    CEnumFont utf16b(Info("\xFE\xFF\x4E\x2D"));
    ASText t3 = utf16b.GetASFontName();
    EXPECT_EQ(Service.UTF8FromASText(t3), "\xE4\xB8\xAD");
    ASTextDestroy(t3);
}

TEST_F(FontListTest, PascalStrings)
{
    // A length byte can count up to 255 characters, and the terminating zero makes 256.
    char out[256];
    // The length byte says 5, so the "X" after the word must not be copied.
    const unsigned char hello[] = {5, 'H', 'e', 'l', 'l', 'o', 'X'};
    CopyPascalStringToC(hello, out);
    EXPECT_STREQ(out, "Hello");
    const unsigned char empty[] = {0, 'X'};
    CopyPascalStringToC(empty, out);
    EXPECT_STREQ(out, "");
    // Filled first, so that the empty result has to come from the call with null and not from the
    // copy before.
    std::strcpy(out, "junk");
    CopyPascalStringToC(nullptr, out);
    EXPECT_STREQ(out, "");
}

// Depends on the fonts installed, so apart from DejaVu Sans it checks rules that hold for every
// listed name: no duplicates, no "Bitmap", no leading dot and ASCII alone.
TEST_F(FontListTest, MachineFontsByFamilyAndStyle)
{
    EnumMacSysFonts();
    CEnumFontTable& t = EnumFontsTable;
    ASSERT_GT(t.GetSize(), 0);
    std::set<std::string> names;
    for (int i = 0; i < t.GetSize(); ++i) {
        const std::string name = Text(t.GetNthFont(i));
        EXPECT_TRUE(names.insert(name).second) << "listed twice: " << name;
        EXPECT_EQ(name.find("Bitmap"), std::string::npos);
        EXPECT_NE(name[0], '.');
        for (unsigned char ch : name)
            EXPECT_LT(ch, 128) << name;
        const ASAtom atom = ASAtomFromString(name.c_str());
        // Each listed font is entered as its own counterpart, so a lookup by a listed name leads
        // back to that name.
        EXPECT_EQ(t.GetCorrespondentFont(atom), atom) << name;
        EXPECT_NE(t.GetFont(atom, ""), nullptr) << name;
    }
    // DejaVu Sans ships with this system in four styles.
    for (const char* name : {"DejaVu Sans", "DejaVu Sans-Bold", "DejaVu Sans-Italic",
                             "DejaVu Sans-BoldItalic"})
        EXPECT_EQ(names.count(name), 1u) << name;
    CEnumFont* plain = t.GetFont(ASAtomFromString("DejaVu Sans"), "");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->IsFontType(ASAtomFromString("TrueType")));

    // A second run adds nothing: every name is already known.
    const int size = t.GetSize();
    EnumMacSysFonts();
    EXPECT_EQ(t.GetSize(), size);

    t.SortFontList();
    // Compares neighbours: no font may sort before the one ahead of it. Equal names would pass
    // here, but the set above has already ruled them out.
    for (int i = 1; i < t.GetSize(); ++i)
        EXPECT_FALSE(CompareFonts(t.GetNthFont(i), t.GetNthFont(i - 1)));
}

}  // namespace
