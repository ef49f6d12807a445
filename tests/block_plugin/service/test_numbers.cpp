// Numbers, locale and value sequences of the block plug-in's service.
#include "service/CService.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <wx/init.h>

namespace {

// Serves both as the name to switch to and as the text expected back from GetSavedLocale and
// CurrentLocale. It must therefore be spelled the way setlocale reports it, and its decimal point
// must be a comma for the checks to mean anything.
const char* const kGerman = "de_DE.UTF-8";

// Finds out by really switching to the locale, then puts the previous one back, so a test may call
// it at any point without losing the locale it has set up.
bool HaveGerman()
{
    // Copied into a string because the next setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const bool ok = std::setlocale(LC_ALL, kGerman) != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return ok;
}

// A null locale name only queries. Returning a string rather than the pointer keeps the result
// valid across later setlocale calls.
std::string CurrentLocale()
{
    return std::setlocale(LC_ALL, nullptr);
}

// Sets the decimal separator for one test and puts '.' back afterwards.
struct Separator {
    // cDecimalSeparator lives outside the CService object, so a value left behind would reach the
    // next case. The destructor resets it at the end of each loop pass, even if the pass is left
    // early.
    explicit Separator(char c) { cDecimalSeparator = c; }
    ~Separator() { cDecimalSeparator = '.'; }
};

// googletest builds a new fixture for each test, so s starts without saved locales. The C locale
// and the separator belong to the whole process and outlive the fixture. TearDown also runs after
// a skip or a failed ASSERT, which is why tests may leave the German locale in force.
class NumbersTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        cDecimalSeparator = '.';
    }
    CService s;
};

}  // namespace

// ---- Locale ---------------------------------------------------------------------

TEST_F(NumbersTest, LocaleSetNotesWhetherTheTwoSavedNamesDiffer)
{
    // With neither slot saved there is no difference to act on, so a new service starts with
    // switching off.
    EXPECT_FALSE(s.IsLocaleSwitch());
    s.LocaleSet(0);
    EXPECT_EQ(s.GetSavedLocale(0), "C");
    EXPECT_TRUE(s.IsLocaleSwitch());  // slot 1 not saved yet
    s.LocaleSet(1);
    EXPECT_EQ(s.GetSavedLocale(1), "C");
    EXPECT_FALSE(s.IsLocaleSwitch());
    s.LocaleSet(2);  // ignored
    EXPECT_FALSE(s.IsLocaleSwitch());
    EXPECT_EQ(s.GetSavedLocale(2), "");

    // The skip comes only here, so that the checks above still run on a machine without the German
    // locale.
    if (!HaveGerman())
        GTEST_SKIP() << kGerman << " is not installed";
    // Slot 0 still holds "C" from above. Saving slot 1 again shows that LocaleSet compares the
    // names on every call and can turn switching back on.
    std::setlocale(LC_ALL, kGerman);
    s.LocaleSet(1);
    EXPECT_EQ(s.GetSavedLocale(1), kGerman);
    EXPECT_TRUE(s.IsLocaleSwitch());
}

TEST_F(NumbersTest, LocaleRestoreActsOnlyWhileSwitching)
{
    if (!HaveGerman())
        GTEST_SKIP() << kGerman << " is not installed";
    s.LocaleSet(0);  // C
    std::setlocale(LC_ALL, kGerman);
    s.LocaleSet(1);  // German: the names differ, switching is on
    // Fatal, because LocaleRestore does nothing while switching is off and the checks below would
    // then fail for the wrong reason.
    ASSERT_TRUE(s.IsLocaleSwitch());

    s.LocaleRestore(0);
    EXPECT_EQ(CurrentLocale(), "C");
    // The decimal point is checked besides the name, since it is what number formatting in the C
    // library depends on.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    s.LocaleRestore(1);
    EXPECT_EQ(CurrentLocale(), kGerman);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    s.LocaleRestore(7);  // no such slot
    EXPECT_EQ(CurrentLocale(), kGerman);

    // Switching off makes LocaleRestore do nothing but keeps the saved names: once it is on again,
    // slot 0 leads back to "C" without a new LocaleSet.
    s.LocaleSwitch(false);
    s.LocaleRestore(0);
    EXPECT_EQ(CurrentLocale(), kGerman);
    s.LocaleSwitch(true);
    s.LocaleRestore(0);
    EXPECT_EQ(CurrentLocale(), "C");
}

TEST_F(NumbersTest, LocaleRestoreOfAnUnsavedSlotKeepsTheLocale)
{
    if (!HaveGerman())
        GTEST_SKIP() << kGerman << " is not installed";
    std::setlocale(LC_ALL, kGerman);
    // Saving just one slot turns switching on, so the restore of slot 1 below is held back by its
    // missing name and not by the switch.
    s.LocaleSet(0);
    ASSERT_TRUE(s.IsLocaleSwitch());
    std::setlocale(LC_ALL, "C");
    s.LocaleRestore(1);  // never saved: would otherwise take the environment's locale
    EXPECT_EQ(CurrentLocale(), "C");
}

TEST_F(NumbersTest, StartUpSequenceUnderCAndGerman)
{
    // Start-up: save slot 0, the toolkit may change the locale, save slot 1,
    // then switch off when the point is "." or go back to slot 0.
    struct Case {
        const char* toolkitLocale;
        bool switching;
        char separator;
    };
    // In the "C" row both slots hold the same name and switching ends up off. In the German row
    // slot 1 differs, so slot 0 is restored and switching stays on for later calls.
    const Case cases[] = {{"C", false, '.'}, {kGerman, true, ','}};
    for (const Case& c : cases) {
        if (std::strcmp(c.toolkitLocale, "C") != 0 && !HaveGerman())
            continue;
        std::setlocale(LC_ALL, "C");
        // A service of its own for each row, because the names saved in the previous row would
        // otherwise influence the comparison.
        CService sv;
        sv.LocaleSet(0);
        std::setlocale(LC_ALL, c.toolkitLocale);
        // Must be read before LocaleRestore(0), which changes the locale and with it the point.
        const bool point = std::strcmp(std::localeconv()->decimal_point, ".") == 0;
        // The separator of the user's locale, found while it is in force.
        EXPECT_EQ(FindDecimalSeparator(), c.separator) << c.toolkitLocale;
        sv.LocaleSet(1);
        if (point)
            sv.LocaleSwitch(false);
        else
            sv.LocaleRestore(0);
        EXPECT_EQ(sv.IsLocaleSwitch(), c.switching) << c.toolkitLocale;
        // Either way the C library formats with a point afterwards.
        EXPECT_STREQ(std::localeconv()->decimal_point, ".") << c.toolkitLocale;
        EXPECT_EQ(CurrentLocale(), c.switching ? "C" : c.toolkitLocale);
    }
}

// ---- Strict conversions -------------------------------------------------------------

TEST_F(NumbersTest, ConvertStringToInt)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // The prefix chooses the base: "0x10" is 16, "010" is 8, and "08" fails because 8 is no octal
    // digit. Blanks may lead but not trail. Values outside the 32-bit range are refused, not
    // clamped to the limit.
    const Case cases[] = {
        {"12", true, 12},     {"-12", true, -12},   {"+7", true, 7},      {"  3", true, 3},
        {"0x10", true, 16},   {"010", true, 8},     {"0", true, 0},       {"2147483647", true, 2147483647},
        {"12 ", false, 0},    {"", false, 0},       {" ", false, 0},      {"12a", false, 0},
        {"50%", false, 0},    {"1.5", false, 0},    {"08", false, 0},     {"abc", false, 0},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A start value that no case expects shows that a failed conversion leaves the output
        // untouched.
        int v = -4711;
        EXPECT_EQ(s.ConvertStringToInt(c.text, v), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(v, c.ok ? c.value : -4711) << "'" << c.text << "'";
    }
}

TEST_F(NumbersTest, ConvertStringToFloatIsCConventionWhateverTheLocale)
{
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // "1,5" must fail under the German locale too, and "1.5" must succeed there. "1e300" is a
    // valid double but exceeds the range of float. The accepted values are exact in binary, so
    // they can be compared with plain equality.
    const Case cases[] = {
        {"1.5", true, 1.5f}, {"-0.25", true, -0.25f}, {" 2", true, 2.0f}, {"1e3", true, 1000.0f},
        {".5", true, 0.5f},  {"1,5", false, 0},       {"1.5 ", false, 0}, {"", false, 0},
        {"x", false, 0},     {"inf", false, 0},       {"nan", false, 0},  {"1e300", false, 0},
    };
    for (const char* loc : {"C", kGerman}) {
        if (std::setlocale(LC_ALL, loc) == nullptr)
            continue;
        for (const Case& c : cases) {
            float v = -1;
            EXPECT_EQ(s.ConvertStringToFloat(c.text, v), c.ok) << loc << " '" << c.text << "'";
            EXPECT_EQ(v, c.ok ? c.value : -1.0f) << loc << " '" << c.text << "'";
        }
    }
}

TEST_F(NumbersTest, GetFloatFromLocal)
{
    struct Case {
        char sep;
        const char* text;
        bool percent;
        float value;
    };
    // With ',' as separator both "1,5" and "1.5" give 1.5, while with '.' a comma makes the text
    // invalid. If percent is set, reading ends at the "%", so "7,5%x" gives 7.5. Invalid text
    // yields 0, which a caller can't tell from a real zero.
    const Case cases[] = {
        {',', "1,5", false, 1.5f},  {',', "1.5", false, 1.5f},  {',', "1,,5", false, 0},
        {',', "", false, 0},        {',', "50%", true, 50},     {',', "50%", false, 0},
        {',', "7,5%x", true, 7.5f}, {'.', "1.5", false, 1.5f},  {'.', "1,5", false, 0},
        {'.', "-3", false, -3},     {'.', "abc", true, 0},
    };
    for (const Case& c : cases) {
        // Has to be a named object: an unnamed temporary would reset the separator before the call
        // below.
        Separator sep(c.sep);
        EXPECT_EQ(s.GetFloatFromLocal(c.text, c.percent), c.value) << c.sep << " '" << c.text << "'";
    }
}

TEST_F(NumbersTest, GetFloatAsLocal)
{
    struct Case {
        char sep;
        const char* text;
        const char* local;
    };
    // A fraction of zeros is dropped whichever separator is set, so "12.00" becomes "12", but
    // "12.50" keeps its last zero.
    const Case cases[] = {
        {',', "3.00", "3"},
        {',', "-0.25", "-0,25"},
        {',', "12.50", "12,50"},
        {',', "12", "12"},
        {',', "auto", "auto"},
        {',', "", ""},
        {'.', "12.50", "12.50"},
        {'.', "12.00", "12"},
        {',', "1.5e3", "1,5e3"},  // exponent form keeps its value
        // Texts with a point that are not one number keep their meaning.
        {',', "7.5%", "7,5%"},
        {',', "0.1%", "0,1%"},
        {',', "1.0 2.0", "1 2"},
        {',', "1.5 2.25", "1,5 2,25"},
        {',', "a.b", "a.b"},
    };
    for (const Case& c : cases) {
        Separator sep(c.sep);
        EXPECT_EQ(s.GetFloatAsLocal(c.text), c.local) << c.sep << " '" << c.text << "'";
    }
}

TEST_F(NumbersTest, AutoKeyword)
{
    struct Case {
        const char* value;
        const char* number;
        const char* toInt;   // Convert_auto2int
        const char* toAuto;  // Convert_int2auto
    };
    // Only the leading part is replaced, and the rest is carried over: "automatic" becomes
    // "-1000matic" and "-1000 20" becomes "auto 20". The match is case-sensitive.
    const Case cases[] = {
        {"auto", "-1000", "-1000", "auto"},
        {"automatic", "-1000", "-1000matic", "automatic"},
        {"-1000", "-1000", "-1000", "auto"},
        {"-1000 20", "-1000", "-1000 20", "auto 20"},
        {"Auto", "-1000", "Auto", "Auto"},
        {"aut", "-1000", "aut", "aut"},
        {"", "-1000", "", ""},
        {"12", "", "12", "12"},  // an empty number text never matches
    };
    for (const Case& c : cases) {
        std::string v = c.value;
        s.Convert_auto2int(v, c.number);
        EXPECT_EQ(v, c.toInt) << c.value;
        // The conversions edit their argument in place, so each one must start again from the
        // original text.
        v = c.value;
        s.Convert_int2auto(v, c.number);
        EXPECT_EQ(v, c.toAuto) << c.value;
        wxString w = wxString::FromUTF8(c.value);
        s.Convert_wxauto2int(w, c.number);
        EXPECT_EQ(w.utf8_string(), c.toInt) << c.value;
    }
}

// ---- Sequences -----------------------------------------------------------------------

TEST_F(NumbersTest, ParseStringArrayAndSequence)
{
    struct Case {
        const char* text;
        std::vector<std::string> array;     // ParseStringArray
        std::vector<std::string> sequence;  // ParseStringSequence
    };
    // ParseStringArray takes a piece only when a blank follows it, so "a b c" loses "c"; a text
    // without any blank is taken whole. ParseStringSequence also keeps the last piece. Both drop a
    // "[" standing alone at the start, but leave one attached to a piece, as in "[1".
    const Case cases[] = {
        {"", {}, {}},
        {"one", {"one"}, {"one"}},
        {"a b c", {"a", "b"}, {"a", "b", "c"}},
        {"[ a  b ]", {"a", "b"}, {"a", "b", "]"}},
        {"a   b ", {"a", "b"}, {"a", "b"}},
        {"[1 2]", {"[1"}, {"[1", "2]"}},
        {" x", {}, {"x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a;
        s.ParseStringArray(c.text, a);
        EXPECT_EQ(a, c.array) << "'" << c.text << "'";
        std::vector<std::string> q;
        EXPECT_EQ(s.ParseStringSequence(c.text, q), static_cast<int>(c.sequence.size())) << "'" << c.text << "'";
        EXPECT_EQ(q, c.sequence) << "'" << c.text << "'";
    }
}

TEST_F(NumbersTest, ParseFloatSequence)
{
    struct Case {
        char sep;
        const char* text;
        bool keep;
        std::vector<float> values;
    };
    // A bad piece ends the parsing. Without keep the result is emptied; with keep the values
    // before it stay, so "1 x 3" gives just 1 and the 3 is not reached.
    const Case cases[] = {
        {'.', "1 2.5 3", false, {1, 2.5f, 3}},
        {'.', "1 x 3", false, {}},
        {'.', "1 x 3", true, {1}},
        {'.', "", false, {}},
        {'.', "50% 20", false, {50, 20}},
        {'.', "50%5", false, {50}},        // the number before the "%"
        {'.', "1 5%%", false, {}},         // two "%" as the last piece clear the result
        {'.', "1 5%% 2", false, {1, 2}},   // ... and are passed over otherwise
        {',', "1,5 2,25", false, {1.5f, 2.25f}},
        {',', "1.5", false, {1.5f}},       // a point stays a point
        {'.', "[1 2", false, {}},          // brackets in the text are not removed
        {'.', "  4   5  ", false, {4, 5}},
    };
    for (const Case& c : cases) {
        Separator sep(c.sep);
        std::vector<float> v;
        EXPECT_EQ(s.ParseFloatSequence(c.text, v, c.keep), static_cast<int>(c.values.size())) << "'" << c.text << "'";
        EXPECT_EQ(v, c.values) << "'" << c.text << "'";
        std::vector<float> w;
        EXPECT_EQ(s.wxParseFloatSequence(wxString::FromUTF8(c.text), w, c.keep), static_cast<int>(c.values.size()));
    }
}

TEST_F(NumbersTest, ParseIntSequence)
{
    struct Case {
        const char* text;
        bool keep;
        std::vector<int> values;
    };
    // Each piece follows the base prefixes, so "0x10" gives 16 and "010" gives 8. One "%" after a
    // number is accepted, while a fraction counts as a bad piece.
    const Case cases[] = {
        {"1 2 3", false, {1, 2, 3}},
        {"1 0x10 010", false, {1, 16, 8}},
        {"1 2.5 3", false, {}},
        {"1 2.5 3", true, {1}},
        {"10% 20", false, {10, 20}},
        {"1 5%% 2", false, {}},  // two "%" are a bad number here
        {"1 5%% 2", true, {1}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> v;
        EXPECT_EQ(s.ParseIntSequence(c.text, v, c.keep), static_cast<int>(c.values.size())) << "'" << c.text << "'";
        EXPECT_EQ(v, c.values) << "'" << c.text << "'";
    }
}

TEST_F(NumbersTest, SequenceElementsAndPercentCheck)
{
    // A bad piece gives 0, not the number of good pieces before it, so the result doesn't
    // distinguish bad text from empty text.
    EXPECT_EQ(s.GetSequenceElementsNum("1 2 3"), 3);
    EXPECT_EQ(s.GetSequenceElementsNum("1 b 3"), 0);
    EXPECT_EQ(s.GetSequenceElementsNum(""), 0);
    struct Case {
        const char* text;
        bool allowed;
        bool ok;
    };
    // If percent is allowed, the text must hold numbers and a "%" may stand only at the very end:
    // "10 20%" passes, "10% 20" doesn't. If it isn't allowed, just the "%" is refused, so "abc"
    // passes and the result doesn't prove that the text is a number.
    const Case cases[] = {
        {"50%", true, true},  {"50%5", true, false}, {"50", true, true},   {"abc", true, false},
        {"", true, false},    {"50%", false, false}, {"50", false, true},  {"abc", false, true},
        {"10 20%", true, true}, {"10% 20", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.CheckPercentageValue(c.text, c.allowed), c.ok) << "'" << c.text << "' " << c.allowed;
}
