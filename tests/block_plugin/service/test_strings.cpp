// Resource strings and language choice of the block plug-in's service.
#include "service/CService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <wx/init.h>

namespace {

// Scans from each percent sign over flags, width and precision to the letter, so "%05d" gives "d".
// An escaped percent is kept as "%", and "100%% %s" gives "%" and "s". Comparing these lists shows
// whether two translations take the same arguments.
std::vector<std::string> Placeholders(const std::string& text)
{
    // The conversion letters of the printf placeholders, in order.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0123456789.", text[j]) != nullptr)
            ++j;
        // A percent sign at the very end has no letter and adds nothing.
        if (j < text.size())
            out.push_back(text.substr(j, 1));
        // Continues after the letter. Otherwise the second sign of "%%" would be read as the start
        // of another placeholder.
        i = j;
    }
    return out;
}

// Tables end at the first entry with a null text. That entry is not copied, so the sizes count
// real texts only.
std::vector<std::pair<int32_t, std::string>> Entries(const ResourceStringEntry* table)
{
    std::vector<std::pair<int32_t, std::string>> out;
    for (const ResourceStringEntry* e = table; e->text != nullptr; ++e)
        out.emplace_back(e->id, e->text);
    return out;
}

// Finds the closing entry itself, because its id is checked too and Entries leaves it out.
const ResourceStringEntry* Terminator(const ResourceStringEntry* table)
{
    while (table->text != nullptr)
        ++table;
    return table;
}

// A fresh service with the language of `code` loaded, as start-up does it
// with the host's language code.
struct LoadedService {
    CService service;
    explicit LoadedService(const char* code)
    {
        // Four zeroed bytes, because CatchLanguageCode compares and rewrites all four. Shorter
        // codes are thereby padded with zeros.
        char buf[4] = {0, 0, 0, 0};
        // At most three bytes are copied, which keeps the last one as the terminating zero.
        std::memcpy(buf, code, std::min<size_t>(std::strlen(code), 3));
        // Has to come first: it chooses the table that PreloadResourceStrings then reads.
        service.CatchLanguageCode(buf);
        service.PreloadResourceStrings();
    }
};

// Holds one wxInitializer for all tests of the suite, made before the first and deleted after the
// last, so that wxWidgets is ready whenever a test uses its strings.
class StringsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init = new wxInitializer; }
    static void TearDownTestSuite()
    {
        delete init;
        init = nullptr;
    }
    static wxInitializer* init;
};
wxInitializer* StringsTest::init = nullptr;

}  // namespace

TEST_F(StringsTest, TablesHaveTheSameIdsAndPlaceholdersInEveryLanguage)
{
    const auto kw = Entries(allResources);
    const auto en = Entries(englResources);
    const auto de = Entries(deuResources);
    const auto ja = Entries(jpnResources);
    // The sizes are fixed on purpose: adding or removing a text means changing the number here as
    // well.
    EXPECT_EQ(kw.size(), 84u);
    // With 1414, the note about a document's permissions, and 1387 and 1388,
    // the question before a file is replaced and the note of a failed save,
    // and 1317, the note of a configuration file that could not be written.
    ASSERT_EQ(en.size(), 355u);
    // ASSERT, because the loop below indexes all three tables with the positions of the English
    // one.
    ASSERT_EQ(de.size(), en.size());
    ASSERT_EQ(ja.size(), en.size());
    for (const ResourceStringEntry* t : {allResources, englResources, deuResources, jpnResources})
        EXPECT_EQ(Terminator(t)->id, 100);

    // Keywords have ids from 1 to 93 and texts from 1001 on. Both kinds are fetched through the
    // same GetStringByID, so the ranges must not overlap.
    std::set<int32_t> kwIds;
    for (const auto& [id, text] : kw) {
        EXPECT_TRUE(id >= 1 && id <= 93) << id;
        // The second part of the insert result is false when the id was there already.
        EXPECT_TRUE(kwIds.insert(id).second) << "duplicate keyword " << id;
    }
    std::set<int32_t> ids;
    for (size_t i = 0; i < en.size(); ++i) {
        const int32_t id = en[i].first;
        EXPECT_TRUE(id >= 1001 && id <= 1414) << id;
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
        EXPECT_EQ(kwIds.count(id), 0u) << id;
        // The same id must stand at the same position, so a new text goes into the same place in
        // all three tables.
        EXPECT_EQ(de[i].first, id);
        EXPECT_EQ(ja[i].first, id);
        // Translations carry the English placeholders, same kinds, same order.
        EXPECT_EQ(Placeholders(de[i].second), Placeholders(en[i].second)) << id << " " << de[i].second;
        EXPECT_EQ(Placeholders(ja[i].second), Placeholders(en[i].second)) << id << " " << ja[i].second;
        EXPECT_FALSE(de[i].second.empty()) << id;
        EXPECT_FALSE(ja[i].second.empty()) << id;
        // The conversion gives an empty string for malformed UTF-8, so a length of zero reveals a
        // wrongly encoded table.
        EXPECT_TRUE(wxString::FromUTF8(de[i].second.c_str()).length() > 0) << "not UTF-8: " << id;
        EXPECT_TRUE(wxString::FromUTF8(ja[i].second.c_str()).length() > 0) << "not UTF-8: " << id;
    }
}

TEST_F(StringsTest, SampledTextsByteForByte)
{
    // Fixed samples that notice an unintended edit. Id 1115 differs by language, a comma in German
    // and a point elsewhere, while 1145 names the English manual in all three.
    struct Case {
        const char* language;
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        // Keywords are the same in every language.
        {"ENU", 1, "Block"},
        {"ENU", 13, "Compuserve GIF"},
        {"DEU", 25, "auto"},
        {"JPN", 45, " (points)"},
        {"JPN", 56, "ll2ur"},
        {"DEU", 80, "ignoredefault"},
        {"ENU", 91, "JPEG 2000"},
        {"ENU", 93, "RAW"},
        // English.
        {"ENU", 1001, "Kestro Blocks"},
        {"ENU", 1043, "Exception"},
        {"ENU", 1054, "   General Properties:"},
        {"ENU", 1115, "."},
        {"ENU", 1142, "Kestro Block Tool"},
        {"ENU", 1144, "Kestro-blocks-E.pdf"},
        {"ENU", 1145, "Kestro-blocks-E.pdf"},
        {"ENU", 1170, "[shrinklimit] Lower bound for compressing text  (for method shrink)"},
        {"ENU", 1203, "This plugin works with Acrobat %i-%i"},
        {"ENU", 1204, "Couldn't load Kestro Block plugin"},
        {"ENU", 1226, "QFS preview #%i for "},
        {"ENU", 1228, "Kestro Block Preview"},
        {"ENU", 1242, "Error %d in "},
        {"ENU", 1413, "Stamping"},
        // German.
        {"DEU", 1001, "Kestro Blöcke"},
        {"DEU", 1043, "Interner Fehler"},
        {"DEU", 1044, "Block Plugin konnte Seite nicht lesen"},
        {"DEU", 1115, ","},
        {"DEU", 1142, "Kestro Block-Werkzeug"},
        {"DEU", 1144, "Kestro-blocks-D.pdf"},
        {"DEU", 1145, "Kestro-blocks-E.pdf"},
        {"DEU", 1174, "Tab"},
        {"DEU", 1203, "Dieses Plugin arbeitet mit Acrobat %i-%i"},
        {"DEU", 1204, "Kestro Block Plugin konnte nicht geladen werden"},
        {"DEU", 1228, "Kestro Block-Vorschau"},
        // Japanese.
        {"JPN", 1001, "Kestro ブロック"},
        {"JPN", 1043, "例外"},
        {"JPN", 1115, "."},
        {"JPN", 1142, "Kestro ブロックツール"},
        {"JPN", 1144, "Kestro-blocks-J.pdf"},
        {"JPN", 1145, "Kestro-blocks-E.pdf"},
        {"JPN", 1203, "このプラグインは Acrobat %i-%i で動作します"},
        {"JPN", 1204, "Kestro ブロックプラグインを読み込めませんでした"},
        {"JPN", 1228, "Kestro ブロックプレビュー"},
        // Any other host language gives English.
        {"FRA", 1043, "Exception"},
        {"FRA", 1115, "."},
        {"XYZ", 1204, "Couldn't load Kestro Block plugin"},
        {"", 1001, "Kestro Blocks"},
    };
    for (const Case& c : cases) {
        // A new service for each case, since texts once stored in a service stay there and would
        // hide the next language.
        LoadedService s(c.language);
        EXPECT_STREQ(s.service.GetStringByID(c.id), c.text) << c.language << " " << c.id;
        // The wide form must be the same text, converted from UTF-8.
        EXPECT_EQ(s.service.GetwxStringByID(c.id), wxString::FromUTF8(c.text)) << c.language << " " << c.id;
    }
}

TEST_F(StringsTest, LanguageCodeChoosesTableAndOthersBecomeEnglish)
{
    // The code is matched exactly, so lower case "deu" and the short "DE" are unknown. Unknown
    // codes select English, and the caller's buffer is rewritten to "ENU".
    struct Case {
        const char* code;
        const ResourceStringEntry* table;
        const char* after;
    };
    const Case cases[] = {
        {"ENU", englResources, "ENU"},
        {"DEU", deuResources, "DEU"},
        {"JPN", jpnResources, "JPN"},
        {"FRA", englResources, "ENU"},
        {"deu", englResources, "ENU"},
        {"DE", englResources, "ENU"},
    };
    for (const Case& c : cases) {
        CService s;
        char code[4] = {0, 0, 0, 0};
        std::memcpy(code, c.code, std::min<size_t>(std::strlen(c.code), 3));
        s.CatchLanguageCode(code);
        // localResources is a global, so the latest call decides the table, whichever service made
        // it.
        EXPECT_EQ(localResources, c.table) << c.code;
        // Compares four bytes, so the terminating zero is checked as well.
        EXPECT_EQ(std::memcmp(code, c.after, 4), 0) << c.code;
    }
    // All four bytes count: a code without its terminating zero is unknown.
    CService s;
    char code[4] = {'D', 'E', 'U', 'X'};
    s.CatchLanguageCode(code);
    EXPECT_EQ(localResources, englResources);
    EXPECT_EQ(std::memcmp(code, "ENU", 4), 0);
}

TEST_F(StringsTest, UnknownIdGivesItsNumberAndIsKept)
{
    LoadedService s("DEU");
    // An id without a text gives its own number as text, which keeps the result printable and
    // never null.
    const char* first = s.service.GetStringByID(99999);
    EXPECT_STREQ(first, "99999");
    // Compares pointers: the second lookup must return the stored text and not make a new one.
    EXPECT_EQ(s.service.GetStringByID(99999), first);  // the stored text
    EXPECT_STREQ(s.service.GetStringByID(-7), "-7");
    EXPECT_STREQ(s.service.GetStringByID(0), "0");
    EXPECT_STREQ(s.service.GetStringByID(100), "100");  // the terminator's id holds no text
    EXPECT_STREQ(s.service.GetStringByID(1063), "1063");  // a gap in the tables
    // The smallest 32-bit number has no positive counterpart, so a conversion that first negates
    // the value would fail here.
    EXPECT_STREQ(s.service.GetStringByID(INT32_MIN), "-2147483648");
    // Texts stay valid while the map grows.
    const char* kestro = s.service.GetStringByID(1001);
    // Adds 500 more entries, enough to make a container that moves its contents do so. The pointer
    // taken before must still be good, because callers keep such pointers.
    for (int32_t id = 20000; id < 20500; ++id)
        s.service.GetStringByID(id);
    EXPECT_STREQ(kestro, "Kestro Blöcke");
}

TEST_F(StringsTest, LookupBeforeLoadingKeepsTheNumber)
{
    // Not a LoadedService, because the lookup has to happen before any table is loaded.
    CService s;
    EXPECT_STREQ(s.GetStringByID(1001), "1001");
    char code[4] = "ENU";
    s.CatchLanguageCode(code);
    s.PreloadResourceStrings();
    EXPECT_STREQ(s.GetStringByID(1001), "1001");  // loading keeps entries present
    // This id was not asked for earlier, so loading does fill it in.
    EXPECT_STREQ(s.GetStringByID(1002), "Kestro Block Tool");
}

TEST_F(StringsTest, RequiredVersionMessage)
{
    // Text 1203 with its two placeholders filled by 8 and 11. A language without a table, such as
    // ITA, gets the English sentence.
    EXPECT_EQ(LoadedService("ENU").service.GetRequiredAcrobatVersionMessage(), "This plugin works with Acrobat 8-11");
    EXPECT_EQ(LoadedService("DEU").service.GetRequiredAcrobatVersionMessage(), "Dieses Plugin arbeitet mit Acrobat 8-11");
    EXPECT_EQ(LoadedService("JPN").service.GetRequiredAcrobatVersionMessage(),
              "このプラグインは Acrobat 8-11 で動作します");
    EXPECT_EQ(LoadedService("ITA").service.GetRequiredAcrobatVersionMessage(), "This plugin works with Acrobat 8-11");
}

TEST_F(StringsTest, WideFormatFamily)
{
    // Japanese texts show that formatting keeps characters outside ASCII, both in the format and
    // in the inserted string.
    LoadedService s("JPN");
    CService& sv = s.service;
    EXPECT_EQ(sv.WideFormat_i(sv.GetwxStringByID(1185), 3), "3 個のブロックを書き出しました");
    EXPECT_EQ(sv.WideFormat_i(sv.GetwxStringByID(1226), 12), "QFS プレビュー #12: ");
    // The largest 32-bit value must come through without loss, next to a negative one.
    EXPECT_EQ(sv.WideFormat_i_i("%i-%i", -1, 2147483647), "-1-2147483647");
    EXPECT_EQ(sv.WideFormat_i_s(sv.GetwxStringByID(1183), 2, "ä/ブ.pdf"), "2 個のブロックを ä/ブ.pdf から読み込みました");
    EXPECT_EQ(sv.WideFormat_s(sv.GetwxStringByID(1196), "Pantone 123"), "'Pantone 123' は有効な特色名ではありません");
    // An escaped percent uses up no argument, so this format still matches a single string, here
    // an empty one.
    EXPECT_EQ(sv.WideFormat_s("100%% %s", ""), "100% ");
    EXPECT_EQ(sv.WideFormat_i("%05d|%%|", 42), "00042|%|");
    // Width, alignment and hexadecimal output are accepted for integers: 7 is padded to three
    // places and 255 becomes ff.
    EXPECT_EQ(sv.WideFormat_i_i("%-3i|%x", 7, 255), "7  |ff");
}

TEST_F(StringsTest, WideFormatRefusesMismatchedFormats)
{
    // No language is loaded, because these calls receive their format directly.
    CService s;
    // A format whose conversions do not fit the arguments comes back as it is.
    EXPECT_EQ(s.WideFormat_i("%s", 5), "%s");
    // Two conversions but one argument: formatting would read a value that was never passed, so
    // the format is returned instead.
    EXPECT_EQ(s.WideFormat_i("%i %i", 5), "%i %i");
    EXPECT_EQ(s.WideFormat_i_i("%i %s", 1, 2), "%i %s");
    EXPECT_EQ(s.WideFormat_s("%i", "x"), "%i");
    // %n would write through its argument instead of printing it, so it is refused like any other
    // unsuitable conversion.
    EXPECT_EQ(s.WideFormat_s("%n", "x"), "%n");
    // The order counts too: the integer comes first in the call, so it cannot serve the leading
    // %s.
    EXPECT_EQ(s.WideFormat_i_s("%s %i", 1, "x"), "%s %i");
    EXPECT_EQ(s.WideFormat_i("50%", 1), "50%");
    // Each conversion would be valid alone, but three of them need three integers.
    EXPECT_EQ(s.WideFormat_i("%05d|%-3i|%x", 42), "%05d|%-3i|%x");
    // Fewer conversions than arguments are fine.
    EXPECT_EQ(s.WideFormat_i_s("n=%i", 7, "unused"), "n=7");
}

TEST_F(StringsTest, StringFormattingSwitchesToSlotOneAndBack)
{
    // A known starting point, since the locale belongs to the whole process.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    CService s;
    // Stores the locale now in force, "C", in slot 0. Slot 1 gets the German one below.
    s.LocaleSet(0);
    // A failed setlocale returns null and changes nothing, so after the skip the locale is still
    // "C".
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    s.LocaleSet(1);
    // ASSERT, because the checks below mean something only if the two slots count as different.
    ASSERT_TRUE(s.IsLocaleSwitch());
    std::setlocale(LC_ALL, "C");
    // Formatting a string leaves the locale of slot 0 in force.
    std::setlocale(LC_ALL, s.GetSavedLocale(1).c_str());
    // Starts under the locale of slot 1, so the check after it can tell that the call went back to
    // slot 0.
    EXPECT_EQ(s.WideFormat_s("<%s>", "x"), "<x>");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    // Set again, because the call above left "C" in force.
    std::setlocale(LC_ALL, s.GetSavedLocale(1).c_str());
    EXPECT_EQ(s.WideFormat_i_s("%i<%s>", 1, "x"), "1<x>");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    // Integer formats do not touch the locale.
    std::setlocale(LC_ALL, s.GetSavedLocale(1).c_str());
    EXPECT_EQ(s.WideFormat_i("%i", 1), "1");
    // Still the locale of slot 1, set just before the call, so the integer form neither switched
    // nor reset it.
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), s.GetSavedLocale(1));
    // Puts the process-wide locale back, so that later tests do not run under the German one.
    std::setlocale(LC_ALL, "C");
}
