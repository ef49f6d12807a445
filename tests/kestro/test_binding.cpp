/* The C++ binding: the version check of the table, the seven binding
 * parameters, text conversions, library errors as Exception, and slots
 * that the library does not fill. */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "kestro.hpp"

namespace {

using kestro::Kestro;

TEST(Binding, ReadsTheLibraryVersion)
{
    Kestro pdf;
    EXPECT_EQ(pdf.get_parameter(L"version", 0), L"8.0.6p1");
    EXPECT_EQ(pdf.get_errnum(), 0);
    EXPECT_EQ(pdf.get_errmsg(), L"");
}

TEST(Binding, RefusesATableOfAnotherVersion)
{
    struct Case {
        long size, major, minor, revision;
        bool accepted;
    };
    const Case cases[] = {
        {820, 8, 0, 6, true},  {820, 8, 0, 9, true},  {821, 8, 0, 6, false},
        {1640, 8, 0, 6, false}, {820, 7, 0, 6, false}, {820, 8, 1, 6, false},
    };
    for (const Case &c : cases) {
        api_function_table table = *PDF_get_api();
        table.sizeof_table = c.size;
        table.major = c.major;
        table.minor = c.minor;
        table.revision = c.revision;
        if (c.accepted) {
            Kestro pdf(&table);
            EXPECT_EQ(pdf.get_parameter(L"version", 0), L"8.0.6p1");
            continue;
        }
        try {
            Kestro pdf(&table);
            ADD_FAILURE() << "accepted " << c.size << " " << c.major << " " << c.minor;
        } catch (const Kestro::Exception &e) {
            EXPECT_EQ(e.get_errmsg(), L"loaded wrong version of Kestro library");
            EXPECT_EQ(e.get_errnum(), -1);
            EXPECT_EQ(e.get_apiname(), L"");
            EXPECT_EQ(e.get_opaque(), nullptr);
        }
    }
}

/* The binding parameters are in force: strings come back as UTF-32, the
 * text formats are fixed, and API names lose their prefix. */
TEST(Binding, SetsTheBindingParameters)
{
    Kestro pdf;
    EXPECT_EQ(pdf.get_parameter(L"textformat", 0), L"auto2");
    EXPECT_EQ(pdf.get_parameter(L"hypertextformat", 0), L"auto2");
    try {
        pdf.get_parameter(L"nosuchparameter", 0);
        FAIL() << "an unknown parameter is an error";
    } catch (const Kestro::Exception &e) {
        EXPECT_GT(e.get_errnum(), 0);
        EXPECT_NE(e.get_errmsg().find(L"nosuchparameter"), std::wstring::npos);
        EXPECT_EQ(e.get_apiname(), L"get_parameter");
        EXPECT_EQ(e.get_opaque(), nullptr);
        /* after the exception the error getters still answer */
        EXPECT_EQ(pdf.get_errnum(), e.get_errnum());
        EXPECT_EQ(pdf.get_errmsg(), e.get_errmsg());
        EXPECT_EQ(pdf.get_apiname(), L"get_parameter");
    }
}

TEST(Binding, LibraryErrorBecomesException)
{
    Kestro pdf;
    try {
        pdf.set_option(L"nosuchoption=1");
        FAIL() << "a bad option list is an error";
    } catch (const Kestro::Exception &e) {
        EXPECT_EQ(e.get_errnum(), 1400);
        EXPECT_EQ(e.get_errmsg(), L"Unknown option 'nosuchoption'");
        EXPECT_EQ(e.get_apiname(), L"set_option");
    }
}

TEST(Binding, ConvertsTexts)
{
    Kestro pdf;
    /* marked as UTF-8 unless it is ASCII */
    EXPECT_STREQ(pdf.param_to_utf8(L"A\u00E9\u20AC\U0001F600"),
                 "\xEF\xBB\xBF" "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_STREQ(pdf.param_to_utf8(L"name=value"), "name=value");
    EXPECT_STREQ(pdf.param_to_utf8(L""), "");

    int len = -1;
    const char *u16 = pdf.param_to_utf16(L"A\U0001F600", len);
    ASSERT_EQ(len, 6);
    const char16_t expected[] = {u'A', 0xD83D, 0xDE00};
    EXPECT_EQ(std::memcmp(u16, expected, 6), 0);

    pdf.param_to_utf16(L"", len);
    EXPECT_EQ(len, 0);
}

TEST(Binding, KeywordWithAHighCharacterIsRefusedBeforeTheCall)
{
    Kestro pdf;
    try {
        pdf.get_parameter(L"ver\u20ACsion", 0);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "basic_Kestro::param_to_bytes: high Unicode character '0x20ac' is "
                               "not supported in this character string");
    }
    EXPECT_EQ(pdf.get_errnum(), 0) << "the library saw nothing";
    EXPECT_EQ(pdf.get_parameter(L"version", 0), L"8.0.6p1");
}

/* A text that is not UTF-32 fails in the library's converter; the binding
 * turns that into Exception instead of leaving it to the error handler,
 * which would end the process. */
TEST(Binding, ConversionErrorBecomesException)
{
    Kestro pdf;
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    try {
        pdf.param_to_utf8(bad);
        FAIL() << "a lone surrogate converted";
    } catch (const Kestro::Exception &e) {
        EXPECT_GT(e.get_errnum(), 0);
        EXPECT_FALSE(e.get_errmsg().empty());
    }
}

/* A function that the table does not provide is refused by name, before
 * the library is asked anything; the object stays usable. */
TEST(Binding, RefusesAnEmptySlot)
{
    api_function_table table = *PDF_get_api();
    table.PDF_fill_textblock = nullptr;
    table.PDF_get_parameter = nullptr;
    Kestro pdf(&table);

    struct Case {
        const wchar_t *api;
        void (*call)(Kestro &);
    };
    const Case cases[] = {
        {L"PDF_fill_textblock",
         [](Kestro &k) { k.fill_textblock(0, L"name", L"text", L""); }},
        {L"PDF_get_parameter", [](Kestro &k) { k.get_parameter(L"version", 0); }},
    };
    for (const Case &c : cases) {
        try {
            c.call(pdf);
            ADD_FAILURE() << "no exception";
        } catch (const Kestro::Exception &e) {
            EXPECT_EQ(e.get_errnum(), -1);
            EXPECT_EQ(e.get_apiname(), c.api);
            EXPECT_EQ(e.get_errmsg(), std::wstring(L"Function '") + c.api
                                          + L"' is not available in this Kestro library");
        }
    }
    EXPECT_EQ(pdf.get_errnum(), 0);
    pdf.set_option(L"searchpath={/nowhere}");
    EXPECT_EQ(pdf.get_errnum(), 0);
}

}  // namespace
