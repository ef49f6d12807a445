/* Option lists: syntax, every check of the parser with its message and the
 * order in which the checks fire, value conversion, fetching and handing
 * over values, and the release of temporary memory when a parse fails. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_geom.h"
#include "pc_optparse.h"

using namespace coretest;

namespace {

// The codes are single bits, so the option mix can OR them: red and blue give 1 | 4 = 5. Cyan is
// spelled with a capital to tell case-sensitive lookups from the others.
const pdc_keyconn colors[] = {
    {"red", 1}, {"green", 2}, {"blue", 4}, {"Cyan", 8}, PDC_KEY_TERMINATE
};

// For mode (0 to 10) and fontsize (0 to 1000) both codes lie outside the numeric range. They are
// accepted all the same, since the limits apply to numbers and not to keywords.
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
    {"switches", PDC_OT_BOOLEAN, 0, 1, 4, 0, 0, nullptr},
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
    // Returns 0 for a valid handle. Since every layer is refused here, the -1 that the cases
    // accept for layer can't owe its success to this hook.
    if (type == PDC_OT_FONTHANDLE)
        return handle >= 0 && handle <= 3 ? 0 : 1;
    if (type == PDC_OT_LAYERHANDLE)
        return 1;
    return 0;
}

// Builds a list of n values in which only the final one is special: many_values(3, "7%") gives
// levels {1 1 7%}. The mark therefore sits at index n - 1, which is what the limit of 256 marks is
// tested against.
std::string many_values(int n, const char *last)
{
    std::string s = "levels {";
    for (int i = 0; i < n - 1; i++)
        s += "1 ";
    return s + last + "}";
}

// Gives each test a fresh core whose memory comes from a counting allocator. TearDown() deletes
// the core first, as its own blocks come from there too, and then expects no live block, so a test
// must free whatever it took over from an option list.
class OptList : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdc = new_core(nullptr, &alloc);
        ASSERT_NE(pdc, nullptr);
        pdc->check_handle_hook = check_handle;
        // 170 stands for PDF 1.7, as the messages print it, so the options newopt and extopt are
        // refused with error 1432.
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
        // A raised error skips the assignment below, so without this reset res would still point
        // to the result of an earlier parse.
        res = nullptr;
        pdc_try_frame frame(pdc);
        try {
            // The last argument selects raising: with pdc_true an error arrives as pdc_exception,
            // with pdc_false the call returns null and only records it.
            res = pdc_parse_optionlist(pdc, list, table, pdc_true);
            return 0;
        } catch (const pdc_exception &ex) {
            EXPECT_TRUE(frame.catch_intern());
            return ex.errnum;
        }
    }

    double dbl(const char *key)
    {
        // pdc_get_optvalues() copies the values here, so the option must be stored as double. The
        // spare slots take the extra values of a wrongly chosen option, which the count check then
        // reports.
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
        // Big enough for the longest string in testopts, the 1024 bytes of file, plus the
        // terminator.
        char buf[2048] = {0};
        EXPECT_EQ(pdc_get_optvalues(key, res, buf, nullptr), 1) << key;
        return buf;
    }
    Allocator alloc;
    pdc_core *pdc = nullptr;
    // Result of the last parse, null after a failed one. pdc_tmlist_cleanup() frees the list
    // behind it but leaves this pointer as it is.
    pdc_resopt *res = nullptr;
};

/* --------------------------- the table of cases --------------------------- */

/* The values of an option as text: numbers with %g, strings in brackets,
 * points as (x,y); "-" when the option is not given. */
std::string render(pdc_resopt *res, const pdc_defopt *table, const char *key)
{
    // The row supplies the type by which the values are read below, so key must be spelled exactly
    // as in the table.
    const pdc_defopt *d = table;
    while (d->name != nullptr && std::strcmp(d->name, key) != 0)
        d++;
    char **mv = nullptr;
    // With a null buffer and mv given, nothing is copied: mv points to the array inside the
    // result, whatever its element type, so it mustn't be freed here and is valid only as long as
    // res.
    int n = pdc_get_optvalues(key, res, nullptr, &mv);
    if (n == 0)
        return "-";
    std::string out;
    char buf[64];
    for (int i = 0; i < n; i++) {
        if (i)
            out += " ";
        // The slot width depends on the type: 4 bytes for float, 8 for double and scalar, a whole
        // pdc_polyline for polylines. Booleans, keywords, integers, Unicode values and handles are
        // ints and take the default.
        switch (d->type) {
        case PDC_OT_STRING:
            out += std::string("[") + mv[i] + "]";
            break;
        case PDC_OT_FLOAT:
            std::snprintf(buf, sizeof buf, "%g", reinterpret_cast<float *>(mv)[i]);
            out += buf;
            break;
        case PDC_OT_DOUBLE:
        case PDC_OT_SCALAR:
            std::snprintf(buf, sizeof buf, "%g", reinterpret_cast<double *>(mv)[i]);
            out += buf;
            break;
        case PDC_OT_POLYLINE: {
            const pdc_polyline &pl = reinterpret_cast<pdc_polyline *>(mv)[i];
            // Points follow each other without a blank, so a blank in the output marks the next
            // polyline, as in (0,0)(1,1) (2,2)(0.3,3).
            for (int k = 0; k < pl.np; k++) {
                std::snprintf(buf, sizeof buf, "(%g,%g)", pl.p[k].x, pl.p[k].y);
                out += buf;
            }
            break;
        }
        default:
            out += std::to_string(reinterpret_cast<int *>(mv)[i]);
            break;
        }
    }
    return out;
}

/* One case: the list, the option table, the error number (0: success)
 * with its message, or the option to fetch with its values. */
struct Case {
    std::string list;
    const pdc_defopt *table;
    int errnum;
    const char *message;      /* errors */
    const char *key = nullptr;      /* success: the option fetched */
    const char *values = nullptr;   /* its values as render() shows them */
};

const pdc_defopt *const T = testopts;
const pdc_defopt *const F = finalopts;

#define OK(list, table, key, values) {list, table, 0, "", key, values}

// Some results need a second look. A closed path gets its first point appended, so three points
// come back as four, but a closed Bezier path of six points stays at six. A box with descending x
// values has them swapped, {10 10 0 20} giving (0,10)(10,20), while descending y values are kept.
// Of a repeated option the last values count. Several cases on the firing order put two faults
// into one list and expect the error of the earlier check: matrix {a b} fails on its count before
// its letters matter.
const Case cases[] = {
    /* syntax */
    OK("count=2", T, "count", "2"),
    OK("count = 2", T, "count", "2"),
    OK("\tcount\n2 ", T, "count", "2"),
    OK("{count} {2}", T, "count", "2"),
    OK("name {a b}", T, "name", "[a b]"),
    OK("name {}", T, "name", "[]"),
    OK("name x{a b}y", T, "name", "[xa by]"),
    OK("name {a=b}", T, "name", "[a=b]"),
    OK("name c:\\dir", T, "name", "[c:\\dir]"),
    OK("name {a {b c}}", T, "name", "[a {b c}]"),
    OK("names {a b}", T, "names", "[a] [b]"),
    OK("names {{a b} c}", T, "names", "[a b] [c]"),
    OK("tags {}", T, "tags", "-"),
    OK("pairs {x=1 y = 2}", T, "pairs", "[x] [1] [y] [2]"),
    OK("names {a b c} count 1 names z count 2", T, "names", "[z]"),
    OK("names {a b c} count 1 names z count 2", T, "count", "2"),
    /* escapes */
    OK("name {a\\{b}", T, "name", "[a{b]"),
    OK("name a\\}b", T, "name", "[a}b]"),
    OK("name {a\\\\\\{b}", T, "name", "[a\\{b]"),
    OK("name {x {y\\} z}}", T, "name", "[x {y\\} z}]"),
    /* booleans */
    OK("debug", T, "debug", "1"),
    OK("nodebug", T, "debug", "0"),
    OK("NoDebug", T, "debug", "0"),
    OK("debug false", T, "debug", "0"),
    OK("debug TRUE", T, "debug", "1"),
    OK("debug=false", T, "debug", "0"),
    OK("noclip", T, "noclip", "1"),
    OK("nonoclip", T, "noclip", "0"),
    OK("noclip false", T, "noclip", "0"),
    {"nodebug true", T, 1400, "Unknown option 'nodebug'", nullptr, nullptr},
    {"xxdebug", T, 1400, "Unknown option 'xxdebug'", nullptr, nullptr},
    /* string values that begin like a UTF-16 mark are still byte strings */
    OK("name \xFF\xFE" "A", T, "name", "[\xFF\xFE" "A]"),
    OK("kept {\xFF\xFE" "A \xFF\xFE}", T, "kept", "[\xFF\xFE" "A] [\xFF\xFE]"),
    /* a boolean that takes several values, given by its name alone */
    OK("switches", T, "switches", "1"),
    OK("noswitches count 1", T, "switches", "0"),
    OK("switches true", T, "switches", "1"),
    {"switches {true false}", T, 1400, "Unknown option 'true false'", nullptr, nullptr},
    /* numbers, keywords, Unicode values */
    OK("offset -5", T, "offset", "-5"),
    OK("count 0x1F", T, "count", "31"),
    OK("ratio 0.25", T, "ratio", "0.25"),
    OK("fontsize 50%", T, "fontsize", "0.5"),
    OK("fontsize auto", T, "fontsize", "-1"),
    OK("mode huge", T, "mode", "5000"),
    OK("width 2r", T, "width", "2"),
    OK("color GREEN", T, "color", "2"),
    OK("mix {red blue}", T, "mix", "5"),
    OK("firstkw {huge 3}", T, "firstkw", "5000 3"),
    OK("char A", T, "char", "65"),
    OK("char U+20AC", T, "char", "8364"),
    OK("char euro", T, "char", "8364"),
    OK("char #x41", T, "char", "65"),
    OK("char Auml", T, "char", "196"),
    OK("char 0x263A", T, "char", "9786"),
    {"char nosuchcharacter", T, 1415,
     "Option 'char' has bad Unicode value or character name 'nosuchcharacter'"},
    /* handles */
    OK("font 3", T, "font", "3"),
    OK("layer -1", T, "layer", "-1"),
    OK("bookmark 4", T, "bookmark", "4"),
    OK("sref 9", T, "sref", "9"),
    /* polylines */
    OK("path {0 0 10 0 10 10}", T, "path", "(0,0)(10,0)(10,10)(0,0)"),
    OK("path {50% 0 10 0 10 10}", T, "path", "(0.5,0)(10,0)(10,10)(0.5,0)"),
    OK("box {10 10 0 20}", T, "box", "(0,10)(10,20)"),
    OK("box {0 20 10 10}", T, "box", "(0,20)(10,10)"),
    OK("line {1 2 3 4}", T, "line", "(1,2)(3,4)"),
    OK("polylines {{0 0 1 1} {2 2 30% 3}}", T, "polylines", "(0,0)(1,1) (2,2)(0.3,3)"),
    OK("curve {0 0 1 1 2 2}", T, "curve", "(0,0)(1,1)(2,2)"),
    OK("bezierpath {0 0 1 1 2 2 3 3 4 4 5 5}", T, "bezierpath",
       "(0,0)(1,1)(2,2)(3,3)(4,4)(5,5)"),
    OK("circle {1 1 2 2}", T, "circle", "(1,1)(2,2)"),
    /* final checks: b yields to a, c needs b, r is required */
    {"", F, 1428, "Required option 'r' is missing", nullptr, nullptr},
    {"a 1", F, 1428, "Required option 'r' is missing", nullptr, nullptr},
    {"b 2 r 1", F, 1428, "Required option 'c' is missing", nullptr, nullptr},
    OK("b 2 c 3 r 1", F, "c", "3"),
    OK("a 1 b 2 r 1", F, "b", "-"),
    OK("a 1 b 2 r 1", F, "a", "1"),

    /* errors */

    {"bogus 1", T, 1400, "Unknown option 'bogus'"},
    {"NAMES {}", T, 1402, "Option 'NAMES' has too few values (< 1)"},
    {"matrix {1 2 3}", T, 1402, "Option 'matrix' has too few values (< 6)"},
    {"names {a b c d}", T, 1404, "Option 'names' has too many values (> 3)"},
    {"count", T, 1406, "Option 'count' doesn't have a value"},
    {"mode 3", T, 1410, "Option 'mode' has bad integer value '3'"},
    {"count x", T, 1412, "Option 'count' has bad number value 'x'"},
    {"count 50%", T, 1412, "Option 'count' has bad number value '50%'"},
    {"count -1", T, 1412, "Option 'count' has bad number value '-1'"},
    {"ratio 5.", T, 1412, "Option 'ratio' has bad number value '5.'"},
    {"color pink", T, 1414, "Option 'color' has bad keyword 'pink'"},
    {"ccolor RED", T, 1414, "Option 'ccolor' has bad keyword 'RED'"},
    {"char U+D800", T, 1415, "Option 'char' has bad Unicode value or character name 'U+D800'"},
    {"offset -10", T, 1416, "Value -10 for option 'offset' is too small (minimum -5)"},
    {"char U+10", T, 1416, "Value U+10 for option 'char' is too small (minimum 32)"},
    {"opacity -5%", T, 1417, "Value -5% for option 'opacity' is too small (minimum 0%)"},
    {"count 101", T, 1418, "Value 101 for option 'count' is too large (maximum 100)"},
    {"ratio 1.5", T, 1418, "Value 1.5 for option 'ratio' is too large (maximum 1)"},
    {"opacity 150%", T, 1419, "Value 150% for option 'opacity' is too large (maximum 100%)"},
    {"width 0.0000001", T, 1420, "Option 'width' has bad value 0.0000001"},
    {"word x", T, 1422, "String value 'x' for option 'word' is too short (minimum 2)"},
    {"name {abcdefghijklmnopq}", T, 1424,
     "String value 'abcdefghijklmnopq' for option 'name' is too long (maximum 16)"},
    {"word {two words}", T, 1426,
     "Option 'word' has bad string value 'two words' (contains whitespace)"},
    {"newopt 1", T, 1432, "Option 'newopt' is not supported in PDF 1.7"},
    {"extopt", T, 1432, "Option 'extopt' is not supported in PDF 1.7"},
    {"font 7", T, 1434, "Option 'font' has bad font handle 7"},
    {"layer 0", T, 1434, "Option 'layer' has bad layer handle 0"},
    {"layer -2", T, 1434, "Option 'layer' has bad layer handle -2"},
    {"count {1", T, 1440, "Braces aren't balanced in option list 'count {1'"},
    {"} count 1", T, 1440, "Braces aren't balanced in option list '} count 1'"},
    /* the message quotes the list with its secrets masked, as the log does */
    {"count 1 password={secret", T, 1440, "Braces aren't balanced in option list 'count 1 password=***'"},
    {"masterpassword={sec{ret} count 1", T, 1440, "Braces aren't balanced in option list 'masterpassword=***'"},
    {"pair {1 2 3}", T, 1442, "Option 'pair' has odd number of values"},
    {"line {1 2 3}", T, 1442, "Option 'line' has odd number of values"},
    {"triple {1 2}", T, 1444, "Option 'triple' has even number of values"},
    {"box {1 2 3 4 5 6}", T, 1452, "Option 'box' has bad box '1 2 3 4 5 6' (!= 2 points)"},
    {"box {5 5 5 9}", T, 1453,
     "Option 'box' has bad box 'llx=5, lly=5, urx=5, ury=9' (degenerated)"},
    {"box {0 3 10 3.0005}", T, 1453,
     "Option 'box' has bad box 'llx=0, lly=3, urx=10, ury=3.0005' (degenerated)"},
    {many_values(257, "1%"), T, 1456, "Option 'levels' contains too many percentage values (> 256)"},
    {many_values(257, "1r"), T, 1457, "Option 'levels' contains too many relative values (> 256)"},
    {"path {0 0 10 0}", T, 1458, "Option 'path' has bad closed path '0 0 10 0' (too few points < 3)"},
    {"path {0 0 10}", T, 1458, "Option 'path' has bad closed path '0 0 10' (too few points < 3)"},
    {"bezierpath {0 0 1 1 2 2}", T, 1458,
     "Option 'bezierpath' has bad closed path '0 0 1 1 2 2' (too few points < 6)"},
    {"circle {0 0 1 1 2 2}", T, 1460, "Option 'circle' has bad circle '0 0 1 1 2 2' (!= 2 points)"},
    {"curve {0 0 1 1}", T, 1462,
     "Option 'curve' has bad Bezier anchor point list '0 0 1 1' (not multiple of 3 points)"},
    {"big 2e18", T, 1463, "Number option 'big' has bad value '2e18' (maybe not initialized)"},
    {"debug true nodebug true", T, 1400, "Unknown option 'nodebug'"},

    /* the order in which the checks fire */
    {"bogus {1", T, 1440, "Braces aren't balanced in option list 'bogus {1'"},
    {"count 1 bogus x count y", T, 1400, "Unknown option 'bogus'"},
    {"newopt", T, 1432, "Option 'newopt' is not supported in PDF 1.7"},
    {"matrix {a b}", T, 1402, "Option 'matrix' has too few values (< 6)"},
    {"pair {a b c}", T, 1442, "Option 'pair' has odd number of values"},
    {"opacity -5%", T, 1417, "Value -5% for option 'opacity' is too small (minimum 0%)"},
    {"word {a b}", T, 1426, "Option 'word' has bad string value 'a b' (contains whitespace)"},
    {"box {1 2 3}", T, 1442, "Option 'box' has odd number of values"},
    {"path {0 0 1}", T, 1458, "Option 'path' has bad closed path '0 0 1' (too few points < 3)"},
    {"font -1", T, 1412, "Option 'font' has bad number value '-1'"},
    {"names {ok toolongvalue}", T, 1424,
     "String value 'toolongvalue' for option 'names' is too long (maximum 8)"},
    {"polylines {{0 0 1 1} {0 0 1 101%}}", T, 1419,
     "Value 101% for option 'polylines' is too large (maximum 100%)"},
};

// googletest finds this function through the namespace of Case and uses it to describe a
// parameter. The text is cut at 60 characters since the list of many_values(257, "1%") is 523
// long.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << "'" << c.list.substr(0, 60) << "' -> " << c.errnum;
}

class OptListCases : public OptList, public ::testing::WithParamInterface<Case> {};

TEST_P(OptListCases, ErrorOrValues)
{
    const Case &c = GetParam();
    int err = parse(c.list.c_str(), c.table);
    EXPECT_EQ(err, c.errnum) << c.list << ": " << pdc_get_errmsg(pdc);
    // The else branch asks for err == 0 again: if a case that should succeed has failed, the
    // mismatch is reported above and there is no result to render.
    if (c.errnum != 0) {
        EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
        EXPECT_EQ(std::string(pdc_get_errmsg(pdc)), c.message);
        EXPECT_EQ(res, nullptr);
    } else if (err == 0) {
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(render(res, c.table, c.key), c.values) << c.list;
    }
    // Ends the result of a successful parse too, because the core holds it in its temporary
    // memory.
    pdc_tmlist_cleanup(pdc);
}

// Test names carry the index of the row in cases, so a row inserted in the middle renames the
// tests after it.
INSTANTIATE_TEST_SUITE_P(Table, OptListCases, ::testing::ValuesIn(cases));

TEST_F(OptList, QuietParseRecordsErrorAndReturnsNull)
{
    pdc_try_frame frame(pdc);
    pdc_resopt *r = pdc_parse_optionlist(pdc, "names {a b} count 500", testopts, pdc_false);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(pdc_get_errnum(pdc), 1418);
    EXPECT_FALSE(frame.catch_intern());
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, EmptyListsGiveNothing)
{
    // Blanks, tabs, line ends and equals signs only separate, so the third list is as empty as the
    // second. The cast gives the elements one type, without which the braced list wouldn't
    // compile.
    for (const char *list : {static_cast<const char *>(nullptr), "", " \t=\n "}) {
        ASSERT_EQ(parse(list), 0);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(pdc_get_optvalues("count", res, nullptr, nullptr), 0);
        EXPECT_EQ(pdc_get_optvalues("debug", res, nullptr, nullptr), 0);
        pdc_cleanup_optionlist(pdc, res);
    }
}

TEST_F(OptList, PercentageAndRelativeMarks)
{
    // The mark queries refer to the option fetched last, so they must follow the fetch they belong
    // to before another option is fetched. 50% is stored as 0.5 with the percent mark and 2r as 2
    // with the relative mark.
    ASSERT_EQ(parse("fontsize 50% width 2r ratio 0.25"), 0);
    EXPECT_DOUBLE_EQ(dbl("fontsize"), 0.5);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 0));
    EXPECT_FALSE(pdc_is_lastopt_relative(res, 0));
    EXPECT_DOUBLE_EQ(dbl("width"), 2.0);
    EXPECT_TRUE(pdc_is_lastopt_relative(res, 0));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 0));
    float f = 0;   /* float options fill 4-byte slots */
    EXPECT_EQ(pdc_get_optvalues("ratio", res, &f, nullptr), 1);
    EXPECT_FLOAT_EQ(f, 0.25f);

    /* the last position that can carry a mark */
    ASSERT_EQ(parse(many_values(256, "7%").c_str()), 0);
    std::vector<double> lv(300);
    EXPECT_EQ(pdc_get_optvalues("levels", res, lv.data(), nullptr), 256);
    EXPECT_DOUBLE_EQ(lv[255], 0.07);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 255));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 254));
    // Index 256 lies past the last position that can carry a mark; the query has to answer false
    // there.
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 256));

    /* a percentage of the first point carries over to the closing point */
    ASSERT_EQ(parse("path {50% 0 10 0 10 10}"), 0);
    // Null buffers make this a mere selection of the option for the queries below. Positions count
    // coordinates, not points: the fourth point, added to close the path, has index 3 and so
    // occupies 6 and 7, of which 6 repeats the mark of position 0.
    pdc_get_optvalues("path", res, nullptr, nullptr);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 0));
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 6));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 7));

    /* positions run on across the polylines of one option */
    ASSERT_EQ(parse("polylines {{0 0 1 1} {2 2 30% 3}}"), 0);
    // The first polyline takes positions 0 to 3 and the second 4 to 7; 30% is the third number of
    // the second, hence 4 + 2 = 6.
    pdc_get_optvalues("polylines", res, nullptr, nullptr);
    EXPECT_TRUE(pdc_is_lastopt_percent(res, 6));
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 2));

    /* a repeated option starts with fresh marks */
    ASSERT_EQ(parse("fontsize 50% fontsize 3"), 0);
    pdc_get_optvalues("fontsize", res, nullptr, nullptr);
    EXPECT_FALSE(pdc_is_lastopt_percent(res, 0));
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, PositiveHandles)
{
    pdc->hastobepos = pdc_true;
    // With hastobepos set, font handles are given from 1 upwards and stored one lower, so 1
    // becomes 0. Bookmark and string handles are stored unchanged.
    ASSERT_EQ(parse("font 1 bookmark 1 sref 1"), 0);
    EXPECT_EQ(integer("font"), 0);
    EXPECT_EQ(integer("bookmark"), 1);
    EXPECT_EQ(integer("sref"), 1);
    // 5 becomes 4, one past the last font check_handle() accepts, yet the message quotes the
    // number as it was written.
    EXPECT_EQ(parse("font 5"), 1434);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Option 'font' has bad font handle 5");
    pdc_tmlist_cleanup(pdc);
}

/* ------------------------------ fetching -------------------------------- */

TEST_F(OptList, LastFetchedOption)
{
    ASSERT_EQ(parse("names {a b c} kept {x  y} special"), 0);
    EXPECT_TRUE(pdc_has_special_options(res));
    EXPECT_EQ(pdc_save_lastopt(res, PDC_OS_ALL), nullptr);   /* nothing fetched */

    EXPECT_EQ(pdc_get_optvalues("names", res, nullptr, nullptr), 3);
    // A name that isn't in the table gives 0 and leaves the last fetched option alone, so the save
    // below still refers to names.
    EXPECT_EQ(pdc_get_optvalues("nonexistent", res, nullptr, nullptr), 0);
    char *first = static_cast<char *>(pdc_save_lastopt(res, PDC_OS_FIRSTSTRING));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "a");

    // A known option that isn't given clears the last fetched option, unlike the unknown name
    // above.
    EXPECT_EQ(pdc_get_optvalues("count", res, nullptr, nullptr), 0);   /* not given */
    EXPECT_EQ(pdc_save_lastopt(res, PDC_OS_ALL), nullptr);

    EXPECT_EQ(pdc_get_optvalues("kept", res, nullptr, nullptr), 2);
    // The kept text is what stood between the braces, so both blanks survive although the values
    // are x and y.
    char *kept = static_cast<char *>(pdc_save_lastopt(res, PDC_OS_KEPTTEXT));
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "x  y");

    pdc_cleanup_optionlist(pdc, res);   /* frees "b", "c" and the arrays */
    // Saved strings belong to the caller and outlive the list. Ending the list first proves that
    // it has let go of them.
    pdc_free(pdc, first);
    pdc_free(pdc, kept);

    ASSERT_EQ(parse("names {a b}"), 0);
    EXPECT_FALSE(pdc_has_special_options(res));
    char **all = nullptr;
    ASSERT_EQ(pdc_get_optvalues("names", res, nullptr, &all), 2);
    // PDC_OS_ALL hands over the very array that the fetch pointed to, without a copy. The caller
    // then frees array and strings together and has to pass the count itself.
    EXPECT_EQ(pdc_save_lastopt(res, PDC_OS_ALL), all);
    pdc_cleanup_optionlist(pdc, res);
    EXPECT_STREQ(all[1], "b");
    pdc_cleanup_optstringlist(pdc, all, 2);
}

TEST_F(OptList, Utf8Marks)
{
    // A byte order mark in front of a single value marks only that option, so names stays
    // unmarked.
    ASSERT_EQ(parse("names {a b} name \xEF\xBB\xBFx"), 0);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 0);      /* nothing fetched yet */
    pdc_get_optvalues("names", res, nullptr, nullptr);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 0);
    pdc_get_optvalues("name", res, nullptr, nullptr);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 1);

    // At the start of the list the same mark extends to the options in it, though the values of
    // names carry none of their own.
    ASSERT_EQ(parse("\xEF\xBB\xBFnames {a b}"), 0);
    pdc_get_optvalues("names", res, nullptr, nullptr);
    EXPECT_EQ(pdc_is_lastopt_utf8(res), 1);

    char **s = nullptr;
    // Each string comes back with its own mark in front, as the one at the list start no longer
    // accompanies it. The strings belong to the caller and survive the end of the list.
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
    // Returns a string of the caller's own, separate from the list, which is still freed as a
    // whole by the cleanup below.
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
    // The callers count live blocks before and after a parse. What the core allocates once and
    // keeps would look like a leak there, so it has to exist before the first count.
    pdc_parse_optionlist(pdc, "count 1", testopts, pdc_true);
    /* file names build the core's encoding stack once, on first use */
    pdc_parse_optionlist(pdc, "file x", testopts, pdc_true);
    pdc_tmlist_cleanup(pdc);
}

TEST_F(OptList, FailedParseLeavesNothingBehind)
{
    warm_up(pdc);
    // Each list fails behind values that are fine by themselves: at a degenerated box, at a bad
    // number in the second polyline, at a bad count, and at six tags where five are allowed. The
    // last list also repeats names, so the strings of a replaced option must be released as well.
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

        // Second pass with the quiet form: returning null must give back as much memory as raising
        // does.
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
        // fail_at is an absolute allocation number, so n counts from here: n = 1 hits the first
        // allocation of the parse.
        alloc.fail_at = alloc.allocs + n;
        int err = parse(list);
        alloc.fail_at = -1;
        // Success means the parse needed fewer than n allocations: each of them has failed once by
        // now, and the loop is done.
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
    // Guards against a loop that ends at once because the failure was never triggered.
    EXPECT_GT(failures, 10);
}

/* The guards of option lists end them in their destructors, which raise
 * nothing: a list that the cleanup of the temporary memory freed already
 * is gone, and ending it frees nothing more. */
TEST_F(OptList, EndingAListFreedByTheCleanupRaisesNothing)
{
    warm_up(pdc);
    const size_t before = alloc.live.size();
    ASSERT_EQ(parse("names {a b c} count 3"), 0);
    pdc_tmlist_cleanup(pdc);
    EXPECT_EQ(alloc.live.size(), before);
    pdc_try_frame frame(pdc);
    // The call gets the address of a list that no longer exists, so neither an error nor a second
    // release of its blocks may follow.
    pdc_cleanup_optionlist(pdc, res);
    EXPECT_FALSE(frame.catch_intern());
    EXPECT_EQ(alloc.live.size(), before);
}

/* A table built where another one stood before (the same address, other
 * rows) is read by its own rows: names, types and order of the result. */
TEST_F(OptList, TableReplacedAtTheSameAddress)
{
    const pdc_defopt first[] = {
        {"zeta", PDC_OT_BOOLEAN, 0, 1, 1, 0, 0, nullptr},
        {"alpha", PDC_OT_INTEGER, 0, 1, 1, 0, 10, nullptr},
        PDC_OPT_TERMINATE};
    const pdc_defopt second[] = {
        {"beta", PDC_OT_DOUBLE, 0, 1, 1, 0, 10, nullptr},
        {"zeta", PDC_OT_STRING, 0, 1, 1, 0, 16, nullptr},
        {"alpha", PDC_OT_INTEGER, PDC_OF_REQUIRED, 1, 1, 0, 10, nullptr},
        PDC_OPT_TERMINATE};
    // Room for the longer table, three rows and the terminator. Both tables are copied to this one
    // address, so anything remembered by address alone would show up as a list read by the old
    // rows.
    pdc_defopt rows[4];
    std::copy(std::begin(first), std::end(first), rows);
    ASSERT_EQ(parse("alpha 3 nozeta", rows), 0);
    int v = -1;
    EXPECT_EQ(pdc_get_optvalues("alpha", res, &v, nullptr), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(pdc_get_optvalues("zeta", res, &v, nullptr), 1);
    EXPECT_EQ(v, 0);
    pdc_cleanup_optionlist(pdc, res);

    std::copy(std::begin(second), std::end(second), rows);
    // The prefix no works for booleans only. zeta is a string now, so nozeta is no longer known.
    EXPECT_EQ(parse("alpha 3 nozeta", rows), 1400);
    EXPECT_EQ(parse("zeta on", rows), 1428) << "alpha is required now";
    ASSERT_EQ(parse("zeta on beta 2.5 alpha 4", rows), 0);
    char text[17] = {0};
    EXPECT_EQ(pdc_get_optvalues("zeta", res, text, nullptr), 1);
    EXPECT_STREQ(text, "on");
    EXPECT_DOUBLE_EQ(dbl("beta"), 2.5);
    EXPECT_EQ(pdc_get_optvalues("alpha", res, &v, nullptr), 1);
    EXPECT_EQ(v, 4);
    pdc_cleanup_optionlist(pdc, res);
    pdc_tmlist_cleanup(pdc);
}

/* ------------------------------ keywords -------------------------------- */

TEST(Keywords, Lookups)
{
    // The plain lookup compares case, the _ci form doesn't. A miss gives PDC_NO_KEYCODE, a number
    // far from real codes such as the -1 of auto.
    EXPECT_EQ(pdc_get_keycode("red", colors), 1);
    EXPECT_EQ(pdc_get_keycode("Red", colors), PDC_NO_KEYCODE);
    EXPECT_EQ(pdc_get_keycode_ci("RED", colors), 1);
    EXPECT_EQ(pdc_get_keycode_ci("cyan", colors), 8);
    EXPECT_EQ(pdc_get_keycode_ci("pink", colors), PDC_NO_KEYCODE);
    EXPECT_EQ(PDC_NO_KEYCODE, -1234567890);
    EXPECT_STREQ(pdc_get_keyword(4, colors), "blue");
    // Codes are matched whole: 3 isn't taken apart into red and green.
    EXPECT_EQ(pdc_get_keyword(3, colors), nullptr);
    EXPECT_STREQ(pdc_get_int_keyword("CYAN", colors), "Cyan");
    EXPECT_EQ(pdc_get_int_keyword("none", colors), nullptr);
    EXPECT_STREQ(pdc_get_handletype(PDC_OT_FONTHANDLE), "font");
    EXPECT_STREQ(pdc_get_handletype(PDC_OT_3DDATAHANDLE), "3ddata");
    EXPECT_STREQ(pdc_get_handletype(PDC_OT_STRINGHANDLE), "string");

    const pdc_keyconn dup[] = {{"first", 7}, {"second", 7}, PDC_KEY_TERMINATE};
    // When two names share a code, the earlier row wins.
    EXPECT_STREQ(pdc_get_keyword(7, dup), "first");
}

TEST_F(OptList, KeyMask)
{
    // The names in the text are combined by OR, 1 | 4 = 5. An empty text gives 0, which stays
    // distinct from the PDC_NO_KEYCODE of a bad name.
    EXPECT_EQ(pdc_get_keymask_ci(pdc, "mix", "red BLUE", colors), 5);
    EXPECT_EQ(pdc_get_keymask_ci(pdc, "mix", "", colors), 0);
    // No try frame is open in this test: the error is recorded, and the return value alone reports
    // the miss.
    EXPECT_EQ(pdc_get_keymask_ci(pdc, "mix", "red pink", colors), PDC_NO_KEYCODE);
    EXPECT_EQ(pdc_get_errnum(pdc), 1414);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Option 'mix' has bad keyword 'pink'");
}

}  // namespace
