/* Option lists: syntax, every check of the parser with its message and the
 * order in which the checks fire, value conversion, fetching and handing
 * over values, and the release of temporary memory when a parse fails. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_geom.h"
#include "pc_optparse.h"

using namespace coretest;

namespace {

const pdc_keyconn colors[] = {
    {"red", 1}, {"green", 2}, {"blue", 4}, {"Cyan", 8}, PDC_KEY_TERMINATE
};

const pdc_keyconn sizes[] = {
    {"auto", -1}, {"huge", 5000}, PDC_KEY_TERMINATE
};

const pdc_keyconn uninames[] = {
    {"euro", 0x20AC}, PDC_KEY_TERMINATE
};

/* Deliberately not in name order: the parser sorts the result. */
const pdc_defopt testopts[] = {
    {"debug", PDC_OT_BOOLEAN, 0, 1, 1, 0, 0, nullptr},
    {"noclip", PDC_OT_BOOLEAN, 0, 1, 1, 0, 0, nullptr},
    {"name", PDC_OT_STRING, 0, 1, 1, 0, 16, nullptr},
    {"names", PDC_OT_STRING, 0, 1, 3, 1, 8, nullptr},
    {"tags", PDC_OT_STRING, 0, 0, 5, 0, 32, nullptr},
    {"word", PDC_OT_STRING, PDC_OF_NOBLANKS, 1, 1, 2, 64, nullptr},
    {"color", PDC_OT_KEYWORD, 0, 1, 1, 0, 0, colors},
    {"ccolor", PDC_OT_KEYWORD, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, colors},
    {"mix", PDC_OT_KEYWORD, PDC_OF_ORVALUES, 1, 4, 0, 0, colors},
    {"count", PDC_OT_INTEGER, 0, 1, 1, 0, 100, nullptr},
    {"offset", PDC_OT_INTEGER, 0, 1, 1, -5, 5, nullptr},
    {"mode", PDC_OT_INTEGER, PDC_OF_KEYWORDSONLY, 1, 1, 0, 10, sizes},
    {"fontsize", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0, 1000, sizes},
    {"opacity", PDC_OT_DOUBLE, PDC_OF_PERCENT | PDC_OF_PERCENTRANGE, 1, 1, 0, 1, nullptr},
    {"width", PDC_OT_SCALAR, PDC_OF_RELATIVE | PDC_OF_NONZERO, 1, 1, -1e6, 1e6, nullptr},
    {"levels", PDC_OT_DOUBLE, PDC_OF_PERCENT | PDC_OF_RELATIVE, 1, 300, 0, 1e6, nullptr},
    {"firstkw", PDC_OT_DOUBLE, PDC_OF_FIRSTKEYWORD, 1, 2, -10, 10000, sizes},
    {"pair", PDC_OT_DOUBLE, PDC_OF_EVENCOUNT, 1, 4, -100, 100, nullptr},
    {"triple", PDC_OT_DOUBLE, PDC_OF_ODDCOUNT, 1, 3, -100, 100, nullptr},
    {"matrix", PDC_OT_DOUBLE, 0, 6, 6, -1e6, 1e6, nullptr},
    {"ratio", PDC_OT_FLOAT, 0, 1, 1, 0, 1, nullptr},
    {"big", PDC_OT_DOUBLE, 0, 1, 1, -1e20, 1e20, nullptr},
    {"char", PDC_OT_UNICODE, 0, 1, 1, 0x20, 0xFFFF, uninames},
    {"box", PDC_OT_POLYLINE, PDC_OF_BOX, 1, 1, 0, 0, nullptr},
    {"line", PDC_OT_POLYLINE, 0, 1, 1, 0, 0, nullptr},
    {"circle", PDC_OT_POLYLINE, PDC_OF_CIRCLE, 1, 1, 0, 0, nullptr},
    {"curve", PDC_OT_POLYLINE, PDC_OF_BEZIER, 1, 1, 0, 0, nullptr},
    {"path", PDC_OT_POLYLINE, PDC_OF_CLOSED | PDC_OF_PERCENT, 1, 1, 0, 0, nullptr},
    {"bezierpath", PDC_OT_POLYLINE, PDC_OF_CLOSED | PDC_OF_BEZIER, 1, 1, 0, 0, nullptr},
    {"polylines", PDC_OT_POLYLINE, PDC_OF_PERCENT | PDC_OF_PERCENTRANGE, 1, 4, 0, 0, nullptr},
    {"font", PDC_OT_FONTHANDLE, 0, 1, 1, 0, 0, nullptr},
    {"layer", PDC_OT_LAYERHANDLE, 0, 1, 1, -1, 0, nullptr},
    {"bookmark", PDC_OT_BOOKMARKHANDLE, 0, 1, 1, 0, 0, nullptr},
    {"sref", PDC_OT_STRINGHANDLE, 0, 1, 1, 0, 0, nullptr},
    {"newopt", PDC_OT_DOUBLE, PDC_OF_PDF20, 1, 1, 0, 10, nullptr},
    {"extopt", PDC_OT_BOOLEAN, PDC_OF_PDF17EXT3, 1, 1, 0, 0, nullptr},
    {"kept", PDC_OT_STRING, PDC_OF_KEEPTEXT, 1, 4, 0, 32, nullptr},
    {"pairs", PDC_OT_STRING, PDC_OF_PAIRS | PDC_OF_EVENCOUNT, 1, 10, 0, 32, nullptr},
    {"special", PDC_OT_BOOLEAN, PDC_OF_SPECIAL, 1, 1, 0, 0, nullptr},
    {"file", PDC_OT_STRING, PDC_OF_FILENAME, 1, 1, 0, 1024, nullptr},
    PDC_OPT_TERMINATE
};

/* Final checks: b yields to a, c needs b, r is required. */
const pdc_defopt finalopts[] = {
    {"a", PDC_OT_INTEGER, 0, 1, 1, 0, 10, nullptr},
    {"b", PDC_OT_INTEGER, PDC_OF_YIELDS, 1, 1, 0, 10, nullptr},
    {"c", PDC_OT_INTEGER, PDC_OF_NEEDSPREV, 1, 1, 0, 10, nullptr},
    {"r", PDC_OT_INTEGER, PDC_OF_REQUIRED, 1, 1, 0, 10, nullptr},
    PDC_OPT_TERMINATE
};

/* Fonts 0..3 exist; no layer exists. */
int check_handle(void *, int handle, int type)
{
    if (type == PDC_OT_FONTHANDLE)
        return handle >= 0 && handle <= 3 ? 0 : 1;
    if (type == PDC_OT_LAYERHANDLE)
        return 1;
    return 0;
}

std::string many_values(int n, const char *last)
{
    std::string s = "levels {";
    for (int i = 0; i < n - 1; i++)
        s += "1 ";
    return s + last + "}";
}

class OptList : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdc = new_core(nullptr, &alloc);
        ASSERT_NE(pdc, nullptr);
        pdc->check_handle_hook = check_handle;
        pdc->compatibility = 170;
    }
    void TearDown() override
    {
        pdc_delete_core(pdc);
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    }

    /* Parses under a try frame; the error number raised, 0 for success. */
    int parse(const char *list, const pdc_defopt *table = testopts)
    {
        res = nullptr;
        pdc_try_frame frame(pdc);
        try {
            res = pdc_parse_optionlist(pdc, list, table, pdc_true);
            return 0;
        } catch (const pdc_exception &ex) {
            EXPECT_TRUE(frame.catch_intern());
            return ex.errnum;
        }
    }

    double dbl(const char *key)
    {
        double v[8] = {0};
        EXPECT_EQ(pdc_get_optvalues(key, res, v, nullptr), 1) << key;
        return v[0];
    }
    int integer(const char *key)
    {
        int v[8] = {0};
        EXPECT_EQ(pdc_get_optvalues(key, res, v, nullptr), 1) << key;
        return v[0];
    }
    std::string str(const char *key)
    {
        char buf[2048] = {0};
        EXPECT_EQ(pdc_get_optvalues(key, res, buf, nullptr), 1) << key;
        return buf;
    }
    std::vector<std::string> strings(const char *key)
    {
        char **s = nullptr;
        int n = pdc_get_optvalues(key, res, nullptr, &s);
        std::vector<std::string> v;
        for (int i = 0; i < n; i++)
            v.push_back(s[i]);
        return v;
    }
    const pdc_polyline *polylines(const char *key, int *n)
    {
        char **v = nullptr;
        *n = pdc_get_optvalues(key, res, nullptr, &v);
        return reinterpret_cast<const pdc_polyline *>(v);
    }

    Allocator alloc;
    pdc_core *pdc = nullptr;
    pdc_resopt *res = nullptr;
};

/* ------------------------------ errors -------------------------------- */

struct ErrorCase {
    std::string list;
    int errnum;
    const char *message;
};

const ErrorCase error_cases[] = {
    {"bogus 1", 1400, "Unknown option 'bogus'"},
    {"NAMES {}", 1402, "Option 'NAMES' has too few values (< 1)"},
    {"matrix {1 2 3}", 1402, "Option 'matrix' has too few values (< 6)"},
    {"names {a b c d}", 1404, "Option 'names' has too many values (> 3)"},
    {"count", 1406, "Option 'count' doesn't have a value"},
    {"mode 3", 1410, "Option 'mode' has bad integer value '3'"},
    {"count x", 1412, "Option 'count' has bad number value 'x'"},
    {"count 50%", 1412, "Option 'count' has bad number value '50%'"},
    {"count -1", 1412, "Option 'count' has bad number value '-1'"},
    {"ratio 5.", 1412, "Option 'ratio' has bad number value '5.'"},
    {"color pink", 1414, "Option 'color' has bad keyword 'pink'"},
    {"ccolor RED", 1414, "Option 'ccolor' has bad keyword 'RED'"},
    {"char U+D800", 1415, "Option 'char' has bad Unicode value or character name 'U+D800'"},
    {"offset -10", 1416, "Value -10 for option 'offset' is too small (minimum -5)"},
    {"char U+10", 1416, "Value U+10 for option 'char' is too small (minimum 32)"},
    {"opacity -5%", 1417, "Value -5% for option 'opacity' is too small (minimum 0%)"},
    {"count 101", 1418, "Value 101 for option 'count' is too large (maximum 100)"},
    {"ratio 1.5", 1418, "Value 1.5 for option 'ratio' is too large (maximum 1)"},
    {"opacity 150%", 1419, "Value 150% for option 'opacity' is too large (maximum 100%)"},
    {"width 0.0000001", 1420, "Option 'width' has bad value 0.0000001"},
    {"word x", 1422, "String value 'x' for option 'word' is too short (minimum 2)"},
    {"name {abcdefghijklmnopq}", 1424,
     "String value 'abcdefghijklmnopq' for option 'name' is too long (maximum 16)"},
    {"word {two words}", 1426,
     "Option 'word' has bad string value 'two words' (contains whitespace)"},
    {"newopt 1", 1432, "Option 'newopt' is not supported in PDF 1.7"},
    {"extopt", 1432, "Option 'extopt' is not supported in PDF 1.7"},
    {"font 7", 1434, "Option 'font' has bad font handle 7"},
    {"layer 0", 1434, "Option 'layer' has bad layer handle 0"},
    {"layer -2", 1434, "Option 'layer' has bad layer handle -2"},
    {"count {1", 1440, "Braces aren't balanced in option list 'count {1'"},
    {"} count 1", 1440, "Braces aren't balanced in option list '} count 1'"},
    {"pair {1 2 3}", 1442, "Option 'pair' has odd number of values"},
    {"line {1 2 3}", 1442, "Option 'line' has odd number of values"},
    {"triple {1 2}", 1444, "Option 'triple' has even number of values"},
    {"box {1 2 3 4 5 6}", 1452, "Option 'box' has bad box '1 2 3 4 5 6' (!= 2 points)"},
    {"box {5 5 5 9}", 1453,
     "Option 'box' has bad box 'llx=5, lly=5, urx=5, ury=9' (degenerated)"},
    {"box {0 3 10 3.0005}", 1453,
     "Option 'box' has bad box 'llx=0, lly=3, urx=10, ury=3.0005' (degenerated)"},
    {many_values(257, "1%"), 1456, "Option 'levels' contains too many percentage values (> 256)"},
    {many_values(257, "1r"), 1457, "Option 'levels' contains too many relative values (> 256)"},
    {"path {0 0 10 0}", 1458, "Option 'path' has bad closed path '0 0 10 0' (too few points < 3)"},
    {"path {0 0 10}", 1458, "Option 'path' has bad closed path '0 0 10' (too few points < 3)"},
    {"bezierpath {0 0 1 1 2 2}", 1458,
     "Option 'bezierpath' has bad closed path '0 0 1 1 2 2' (too few points < 6)"},
    {"circle {0 0 1 1 2 2}", 1460, "Option 'circle' has bad circle '0 0 1 1 2 2' (!= 2 points)"},
    {"curve {0 0 1 1}", 1462,
     "Option 'curve' has bad Bezier anchor point list '0 0 1 1' (not multiple of 3 points)"},
    {"big 2e18", 1463, "Number option 'big' has bad value '2e18' (maybe not initialized)"},
    {"debug true nodebug true", 1400, "Unknown option 'nodebug'"},

    /* the order in which the checks fire */
    {"bogus {1", 1440, "Braces aren't balanced in option list 'bogus {1'"},
    {"count 1 bogus x count y", 1400, "Unknown option 'bogus'"},
    {"newopt", 1432, "Option 'newopt' is not supported in PDF 1.7"},
    {"matrix {a b}", 1402, "Option 'matrix' has too few values (< 6)"},
    {"pair {a b c}", 1442, "Option 'pair' has odd number of values"},
    {"opacity -5%", 1417, "Value -5% for option 'opacity' is too small (minimum 0%)"},
    {"word {a b}", 1426, "Option 'word' has bad string value 'a b' (contains whitespace)"},
    {"box {1 2 3}", 1442, "Option 'box' has odd number of values"},
    {"path {0 0 1}", 1458, "Option 'path' has bad closed path '0 0 1' (too few points < 3)"},
    {"font -1", 1412, "Option 'font' has bad number value '-1'"},
    {"names {ok toolongvalue}", 1424,
     "String value 'toolongvalue' for option 'names' is too long (maximum 8)"},
    {"polylines {{0 0 1 1} {0 0 1 101%}}", 1419,
     "Value 101% for option 'polylines' is too large (maximum 100%)"},
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << "'" << c.list.substr(0, 60) << "' -> " << c.errnum;
}

class OptListErrors : public OptList, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OptListErrors, RaisesNumberedMessage)
{
    const ErrorCase &c = GetParam();
    EXPECT_EQ(parse(c.list.c_str()), c.errnum) << c.list;
    EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
    EXPECT_EQ(std::string(pdc_get_errmsg(pdc)), c.message);
    EXPECT_EQ(res, nullptr);
    pdc_tmlist_cleanup(pdc);
}

INSTANTIATE_TEST_SUITE_P(Table, OptListErrors, ::testing::ValuesIn(error_cases));

TEST_F(OptList, QuietParseRecordsErrorAndReturnsNull)
{
    pdc_try_frame frame(pdc);
    pdc_resopt *r = pdc_parse_optionlist(pdc, "names {a b} count 500", testopts, pdc_false);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(pdc_get_errnum(pdc), 1418);
    EXPECT_FALSE(frame.catch_intern());
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, FinalChecks)
{
    EXPECT_EQ(parse("", finalopts), 1428);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Required option 'r' is missing");
    EXPECT_EQ(parse(nullptr, finalopts), 1428);

    EXPECT_EQ(parse("b 2 r 1", finalopts), 1428);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Required option 'c' is missing");

    ASSERT_EQ(parse("b 2 c 3 r 1", finalopts), 0);
    EXPECT_EQ(integer("b"), 2);
    EXPECT_EQ(integer("c"), 3);

    /* b yields to a and is then not given, so c is not needed */
    ASSERT_EQ(parse("a 1 b 2 r 1", finalopts), 0);
    EXPECT_EQ(integer("a"), 1);
    EXPECT_EQ(pdc_get_optvalues("b", res, nullptr, nullptr), 0);
    EXPECT_EQ(pdc_get_optvalues("c", res, nullptr, nullptr), 0);
    pdc_tmlist_cleanup(pdc);
}

/* ------------------------------ values -------------------------------- */

TEST_F(OptList, EmptyListsGiveNothing)
{
    for (const char *list : {static_cast<const char *>(nullptr), "", " \t=\n "}) {
        ASSERT_EQ(parse(list), 0);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(pdc_get_optvalues("count", res, nullptr, nullptr), 0);
        EXPECT_EQ(pdc_get_optvalues("debug", res, nullptr, nullptr), 0);
        pdc_cleanup_optionlist(pdc, res);
    }
}

TEST_F(OptList, Booleans)
{
    struct { const char *list; const char *key; int value; } cases[] = {
        {"debug", "debug", 1},
        {"nodebug", "debug", 0},
        {"NoDebug", "debug", 0},
        {"debug false", "debug", 0},
        {"debug TRUE", "debug", 1},
        {"debug=false", "debug", 0},
        {"noclip", "noclip", 1},
        {"nonoclip", "noclip", 0},
        {"noclip false", "noclip", 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(parse(c.list), 0) << c.list;
        EXPECT_EQ(integer(c.key), c.value) << c.list;
    }
    EXPECT_EQ(parse("nodebug true"), 1400);
    EXPECT_EQ(parse("xxdebug"), 1400);
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, SeparatorsAndBraces)
{
    for (const char *list : {"count=2", "count = 2", "count 2", "{count} {2}", "\tcount\n2 "}) {
        ASSERT_EQ(parse(list), 0) << list;
        EXPECT_EQ(integer("count"), 2) << list;
    }

    struct { const char *list; const char *key; const char *value; } cases[] = {
        {"name {a b}", "name", "a b"},
        {"name {}", "name", ""},
        {"name x{a b}y", "name", "xa by"},
        {"name {a\\{b}", "name", "a{b"},
        {"name a\\}b", "name", "a}b"},
        {"name {a\\\\\\{b}", "name", "a\\{b"},
        {"name {a {b c}}", "name", "a {b c}"},
        {"name {x {y\\} z}}", "name", "x {y\\} z}"},
        {"name {a=b}", "name", "a=b"},
        {"name c:\\dir", "name", "c:\\dir"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(parse(c.list), 0) << c.list;
        EXPECT_EQ(str(c.key), c.value) << c.list;
    }

    ASSERT_EQ(parse("names {a b}"), 0);
    EXPECT_EQ(strings("names"), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(parse("names {{a b} c}"), 0);
    EXPECT_EQ(strings("names"), (std::vector<std::string>{"a b", "c"}));
    ASSERT_EQ(parse("tags {}"), 0);
    EXPECT_EQ(pdc_get_optvalues("tags", res, nullptr, nullptr), 0);
    ASSERT_EQ(parse("pairs {x=1 y = 2}"), 0);
    EXPECT_EQ(strings("pairs"), (std::vector<std::string>{"x", "1", "y", "2"}));

    /* the second occurrence wins */
    ASSERT_EQ(parse("names {a b c} count 1 names z count 2"), 0);
    EXPECT_EQ(strings("names"), (std::vector<std::string>{"z"}));
    EXPECT_EQ(integer("count"), 2);
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, NumbersKeywordsAndMarks)
{
    ASSERT_EQ(parse("fontsize 50% width 2r offset -5 ratio 0.25 count 0x1F color GREEN"
                    " mix {red blue} char U+20AC"),
              0);
    EXPECT_DOUBLE_EQ(dbl("fontsize"), 0.5);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 0));
    EXPECT_FALSE(pdc_is_lastopt_relative(res, 0));
    EXPECT_DOUBLE_EQ(dbl("width"), 2.0);
    EXPECT_TRUE(pdc_is_lastopt_relative(res, 0));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 0));
    EXPECT_EQ(integer("offset"), -5);
    float f = 0;
    EXPECT_EQ(pdc_get_optvalues("ratio", res, &f, nullptr), 1);
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_EQ(integer("count"), 31);
    EXPECT_EQ(integer("color"), 2);
    EXPECT_EQ(integer("mix"), 5);
    EXPECT_EQ(integer("char"), 0x20AC);

    /* keywords of a number option are stored even outside the range */
    ASSERT_EQ(parse("fontsize auto mode huge char euro"), 0);
    EXPECT_DOUBLE_EQ(dbl("fontsize"), -1.0);
    EXPECT_EQ(integer("mode"), 5000);
    EXPECT_EQ(integer("char"), 0x20AC);
    ASSERT_EQ(parse("char A"), 0);
    EXPECT_EQ(integer("char"), 'A');

    /* only the first value may be a keyword */
    ASSERT_EQ(parse("firstkw {huge 3}"), 0);
    double v[2];
    EXPECT_EQ(pdc_get_optvalues("firstkw", res, v, nullptr), 2);
    EXPECT_DOUBLE_EQ(v[0], 5000);
    EXPECT_DOUBLE_EQ(v[1], 3);
    EXPECT_EQ(parse("firstkw {3 huge}"), 1412);

    /* marks beyond the first value */
    ASSERT_EQ(parse(many_values(256, "7%").c_str()), 0);
    std::vector<double> lv(300);
    EXPECT_EQ(pdc_get_optvalues("levels", res, lv.data(), nullptr), 256);
    EXPECT_DOUBLE_EQ(lv[255], 0.07);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 255));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 254));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 256));
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, Handles)
{
    ASSERT_EQ(parse("font 3 layer -1 bookmark 4 sref 9"), 0);
    EXPECT_EQ(integer("font"), 3);
    EXPECT_EQ(integer("layer"), -1);   /* special value despite the check */
    EXPECT_EQ(integer("bookmark"), 4);
    EXPECT_EQ(integer("sref"), 9);

    pdc->hastobepos = pdc_true;
    ASSERT_EQ(parse("font 1 bookmark 1 sref 1"), 0);
    EXPECT_EQ(integer("font"), 0);
    EXPECT_EQ(integer("bookmark"), 1);
    EXPECT_EQ(integer("sref"), 1);
    EXPECT_EQ(parse("font 5"), 1434);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Option 'font' has bad font handle 5");
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, Polylines)
{
    int n = 0;
    ASSERT_EQ(parse("path {0 0 10 0 10 10} box {10 10 0 20} line {1 2 3 4}"), 0);
    const pdc_polyline *pl = polylines("path", &n);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(pl[0].np, 4);
    EXPECT_DOUBLE_EQ(pl[0].p[2].x, 10);
    EXPECT_DOUBLE_EQ(pl[0].p[2].y, 10);
    EXPECT_DOUBLE_EQ(pl[0].p[3].x, 0);
    EXPECT_DOUBLE_EQ(pl[0].p[3].y, 0);

    pl = polylines("box", &n);
    ASSERT_EQ(pl[0].np, 2);
    EXPECT_DOUBLE_EQ(pl[0].p[0].x, 0);
    EXPECT_DOUBLE_EQ(pl[0].p[0].y, 10);
    EXPECT_DOUBLE_EQ(pl[0].p[1].x, 10);
    EXPECT_DOUBLE_EQ(pl[0].p[1].y, 20);

    pl = polylines("line", &n);
    ASSERT_EQ(pl[0].np, 2);
    EXPECT_DOUBLE_EQ(pl[0].p[1].y, 4);

    /* a percentage of the first point carries over to the closing point */
    ASSERT_EQ(parse("path {50% 0 10 0 10 10}"), 0);
    pl = polylines("path", &n);
    EXPECT_DOUBLE_EQ(pl[0].p[0].x, 0.5);
    EXPECT_DOUBLE_EQ(pl[0].p[3].x, 0.5);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 0));
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 6));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 7));

    /* positions run on across the polylines of one option */
    ASSERT_EQ(parse("polylines {{0 0 1 1} {2 2 30% 3}}"), 0);
    pl = polylines("polylines", &n);
    ASSERT_EQ(n, 2);
    EXPECT_DOUBLE_EQ(pl[1].p[1].x, 0.3);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 6));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 2));

    ASSERT_EQ(parse("bezierpath {0 0 1 1 2 2 3 3 4 4 5 5} curve {0 0 1 1 2 2}"), 0);
    pl = polylines("bezierpath", &n);
    EXPECT_EQ(pl[0].np, 6);
    pdc_tmlist_cleanup(pdc);
}

/* ------------------------------ fetching -------------------------------- */

TEST_F(OptList, LastFetchedOption)
{
    ASSERT_EQ(parse("names {a b c} kept {x  y} special"), 0);
    EXPECT_TRUE(pdc_has_special_options(res));
    EXPECT_EQ(pdc_save_lastopt(res, PDC_OS_ALL), nullptr);   /* nothing fetched */

    EXPECT_EQ(pdc_get_optvalues("names", res, nullptr, nullptr), 3);
    EXPECT_EQ(pdc_get_optvalues("nonexistent", res, nullptr, nullptr), 0);
    char *first = static_cast<char *>(pdc_save_lastopt(res, PDC_OS_FIRSTSTRING));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "a");

    EXPECT_EQ(pdc_get_optvalues("count", res, nullptr, nullptr), 0);   /* not given */
    EXPECT_EQ(pdc_save_lastopt(res, PDC_OS_ALL), nullptr);

    EXPECT_EQ(pdc_get_optvalues("kept", res, nullptr, nullptr), 2);
    char *kept = static_cast<char *>(pdc_save_lastopt(res, PDC_OS_KEPTTEXT));
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "x  y");

    pdc_cleanup_optionlist(pdc, res);   /* frees "b", "c" and the arrays */
    pdc_free(pdc, first);
    pdc_free(pdc, kept);

    ASSERT_EQ(parse("names {a b}"), 0);
    EXPECT_FALSE(pdc_has_special_options(res));
    char **all = nullptr;
    ASSERT_EQ(pdc_get_optvalues("names", res, nullptr, &all), 2);
    EXPECT_EQ(pdc_save_lastopt(res, PDC_OS_ALL), all);
    pdc_cleanup_optionlist(pdc, res);
    EXPECT_STREQ(all[1], "b");
    pdc_cleanup_optstringlist(pdc, all, 2);
}

TEST_F(OptList, Utf8Marks)
{
    ASSERT_EQ(parse("names {a b} name \xEF\xBB\xBFx"), 0);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 0);      /* nothing fetched yet */
    pdc_get_optvalues("names", res, nullptr, nullptr);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 0);
    pdc_get_optvalues("name", res, nullptr, nullptr);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 1);

    ASSERT_EQ(parse("\xEF\xBB\xBFnames {a b}"), 0);
    pdc_get_optvalues("names", res, nullptr, nullptr);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 1);

    char **s = nullptr;
    ASSERT_EQ(pdc_get_opt_utf8strings(pdc, "names", res, PDC_OS_ALL, &s), 2);
    EXPECT_STREQ(s[0], "\xEF\xBB\xBF" "a");
    EXPECT_STREQ(s[1], "\xEF\xBB\xBF" "b");
    pdc_cleanup_optionlist(pdc, res);
    pdc_cleanup_optstringlist(pdc, s, 2);
}

TEST_F(OptList, FileNameOption)
{
    ASSERT_EQ(parse("file {/tmp/a b.pdf}"), 0);
    EXPECT_EQ(str("file"), "/tmp/a b.pdf");
    char *fn = pdc_get_opt_filename(pdc, "file", res);
    ASSERT_NE(fn, nullptr);
    EXPECT_STREQ(fn, "/tmp/a b.pdf");
    pdc_free(pdc, fn);
    EXPECT_EQ(pdc_get_opt_filename(pdc, "name", res), nullptr);
    pdc_tmlist_cleanup(pdc);
}

/* ---------------------------- temporary memory ---------------------------- */

/* The core keeps its temporary-memory list once it has one. */
void warm_up(pdc_core *pdc)
{
    pdc_parse_optionlist(pdc, "count 1", testopts, pdc_true);
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, FailedParseLeavesNothingBehind)
{
    warm_up(pdc);
    const char *lists[] = {
        "names {a b c} kept {k l} polylines {{0 0 1 1} {2 2 3 3}} box {1 1 1 1}",
        "kept {a b} polylines {{0 0 1 1} {0 0 x 1}}",
        "names {a b c} name abc count x",
        "names {a b c} names {d e} tags {t u v w x y}",
    };
    for (const char *list : lists) {
        size_t before = alloc.live.size();
        EXPECT_NE(parse(list), 0) << list;
        pdc_tmlist_cleanup(pdc);
        EXPECT_EQ(alloc.live.size(), before) << list;

        pdc_try_frame frame(pdc);
        EXPECT_EQ(pdc_parse_optionlist(pdc, list, testopts, pdc_false), nullptr);
        EXPECT_FALSE(frame.catch_intern());
        pdc_tmlist_cleanup(pdc);
        EXPECT_EQ(alloc.live.size(), before) << list;
    }
}

TEST_F(OptList, OutOfMemoryMidParse)
{
    /* Fail each allocation in turn: whatever was built is released. */
    const char *list = "names {a b c} kept {k l} polylines {{0 0 1 1} {2 2 3 3}} file x";
    warm_up(pdc);
    int failures = 0;
    for (long n = 1; n < 40; n++) {
        size_t before = alloc.live.size();
        alloc.fail_at = alloc.allocs + n;
        int err = parse(list);
        alloc.fail_at = -1;
        if (err == 0) {
            pdc_cleanup_optionlist(pdc, res);
            EXPECT_EQ(alloc.live.size(), before);
            break;
        }
        EXPECT_EQ(err, 1000);
        failures++;
        pdc_tmlist_cleanup(pdc);
        EXPECT_EQ(alloc.live.size(), before) << "allocation " << n;
    }
    EXPECT_GT(failures, 10);
}

/* ------------------------------ keywords -------------------------------- */

TEST(Keywords, Lookups)
{
    EXPECT_EQ(pdc_get_keycode("red", colors), 1);
    EXPECT_EQ(pdc_get_keycode("Red", colors), PDC_NO_KEYCODE);
    EXPECT_EQ(pdc_get_keycode_ci("RED", colors), 1);
    EXPECT_EQ(pdc_get_keycode_ci("cyan", colors), 8);
    EXPECT_EQ(pdc_get_keycode_ci("pink", colors), PDC_NO_KEYCODE);
    EXPECT_EQ(PDC_NO_KEYCODE, -1234567890);
    EXPECT_STREQ(pdc_get_keyword(4, colors), "blue");
    EXPECT_EQ(pdc_get_keyword(3, colors), nullptr);
    EXPECT_STREQ(pdc_get_int_keyword("CYAN", colors), "Cyan");
    EXPECT_EQ(pdc_get_int_keyword("none", colors), nullptr);
    EXPECT_STREQ(pdc_get_handletype(PDC_OT_FONTHANDLE), "font");
    EXPECT_STREQ(pdc_get_handletype(PDC_OT_3DDATAHANDLE), "3ddata");
    EXPECT_STREQ(pdc_get_handletype(PDC_OT_STRINGHANDLE), "string");

    const pdc_keyconn dup[] = {{"first", 7}, {"second", 7}, PDC_KEY_TERMINATE};
    EXPECT_STREQ(pdc_get_keyword(7, dup), "first");
}

TEST_F(OptList, KeyMask)
{
    EXPECT_EQ(pdc_get_keymask_ci(pdc, "mix", "red BLUE", colors), 5);
    EXPECT_EQ(pdc_get_keymask_ci(pdc, "mix", "", colors), 0);
    EXPECT_EQ(pdc_get_keymask_ci(pdc, "mix", "red pink", colors), PDC_NO_KEYCODE);
    EXPECT_EQ(pdc_get_errnum(pdc), 1414);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Option 'mix' has bad keyword 'pink'");
}

}  // namespace
