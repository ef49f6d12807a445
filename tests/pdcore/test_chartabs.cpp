/* Glyph names and Unicode tables: list lookups, glyph-name resolution,
 * character references, characters in options, substitutes, CJK forms and
 * line-break classes; and the generated tables reproduced by their
 * generator. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "uni_core_fixture.h"

namespace {

// Checks name and code lookups against literal expected values, using the core object pdc that the
// fixture supplies. Table-driven tests walk rows of input and expected output, and SCOPED_TRACE
// names the row that failed. The C-style calls fill a caller's array and return a count, so the
// tests compare the count as well as the contents. Failures show up in two ways, as a return value
// with an error number kept in the core, or as a raised error caught by raised. The last test uses
// no fixture: it runs the Python generator in a temporary directory and compares its output with
// the source tree.
class CharTabs : public unitest::CoreTest {
protected:
    // Parallel lists: results[i] is the result word for values[i]. Values are widened to int so
    // that they compare directly with the expected lists.
    struct Resolved {
        std::vector<int> values;
        std::vector<int> results;
    };
    // Copies just the first n entries, because the rest of the stack arrays is never written here.
    // An error raised by the call leaves the helper before anything is copied, which the 1510
    // checks rely on.
    Resolved resolve(const char *name, int flags)
    {
        pdc_ushort v[PDC_MAX_RESOLVED_GLYPH];
        int r[PDC_MAX_RESOLVED_GLYPH];
        int n = pdc_resolve_glyphname(pdc, name, flags, v, r);
        Resolved out;
        for (int i = 0; i < n; i++) {
            out.values.push_back(v[i]);
            out.results.push_back(r[i]);
        }
        return out;
    }
};

// Reads in binary mode so that the comparison is byte for byte. A file that cannot be opened gives
// an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(CharTabs, ListLookups)
{
    EXPECT_EQ(pdc_adobe2unicode("Euro"), 0x20AC);
    EXPECT_EQ(pdc_adobe2unicode("AEsmall"), 0xF7E6);
    // A null name counts as a miss here, whereas pdc_glyphname2unicodelist below answers null with
    // one value, 0.
    EXPECT_EQ(pdc_adobe2unicode(nullptr), -1);
    EXPECT_STREQ(pdc_unicode2adobe(0x0041), "A");
    // In this direction a miss gives the string ".notdef" and not a null pointer, so a caller has
    // to compare names to notice it.
    EXPECT_STREQ(pdc_unicode2adobe(0x0005), ".notdef");
    EXPECT_STREQ(pdc_unicode2adobe(0x0085), ".notdef");
    EXPECT_EQ(pdc_zadb2unicode("a1"), 0x2701);
    EXPECT_STREQ(pdc_unicode2zadb(0x2701), "a1");
    // Omega has two code points: this lookup gives 0x03A9, while plain resolution gives 0x2126. A
    // name with no second code point, such as A, gives -1.
    EXPECT_EQ(pdc_glyphname2altunicode("Omega"), 0x03A9);
    EXPECT_EQ(pdc_glyphname2altunicode("A"), -1);
    EXPECT_TRUE(pdc_is_std_charname("zeta"));
    EXPECT_FALSE(pdc_is_std_charname("uni0041"));
    EXPECT_FALSE(pdc_is_std_charname(nullptr));
    EXPECT_EQ(pdc_name2sid(".notdef"), 0);
    // 390 is the last valid number. 391 is the first one past the end, and pdc_sid2name answers it
    // with null.
    EXPECT_EQ(pdc_name2sid("Semibold"), 390);
    EXPECT_STREQ(pdc_sid2name(1), "space");
    EXPECT_EQ(pdc_sid2name(391), nullptr);
    EXPECT_STREQ(pdc_glyphname2builtinglyphname("a1"), "a1");
    EXPECT_EQ(pdc_glyphname2builtinglyphname("nosuchname"), nullptr);

    pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
    EXPECT_EQ(pdc_glyphname2unicodelist(pdc, nullptr, v), 1);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(pdc_glyphname2unicode(pdc, "nosuchname"), -1);
    EXPECT_EQ(pdc_glyphname2utf16(pdc, "uni20AC", v), 1);
    EXPECT_EQ(v[0], 0x20AC);
    // The count is in UTF-16 units. 0x1F600 less 0x10000 is 0xF600, which splits into the pair
    // 0xD83D 0xDE00, hence 2. The UTF-32 call returns the same character as one value.
    EXPECT_EQ(pdc_glyphname2utf16(pdc, "u1F600", v), 2);
    EXPECT_EQ(pdc_glyphname2utf32(pdc, "u1F600"), 0x1F600);
    EXPECT_EQ(pdc_glyphname2utf32(pdc, "Amathbb"), 0x1D538);
    EXPECT_EQ(pdc_glyphname2utf16(pdc, "zzz", v), 0);
}

TEST_F(CharTabs, UnicodeNameForms)
{
    EXPECT_EQ(pdc_resolve_unicodename("uni20AC"), 0x20AC);
    // Two code points cannot be returned as one value, so this form is refused here.
    // pdc_resolve_glyphname accepts the same name and gives 0x41 and 0x42.
    EXPECT_EQ(pdc_resolve_unicodename("uni00410042"), -1);
    // After a u, four digits are refused, but the same value written with five digits is accepted
    // on the next line.
    EXPECT_EQ(pdc_resolve_unicodename("u20AC"), -1);
    EXPECT_EQ(pdc_resolve_unicodename("u020AC"), 0x20AC);
    EXPECT_EQ(pdc_resolve_unicodename("U0001F600"), 0x1F600);
    // Same shape as the accepted name above, but the value lies far beyond 0x10FFFF, the last
    // Unicode code point.
    EXPECT_EQ(pdc_resolve_unicodename("UFFFFFFFF"), -1);
    EXPECT_EQ(pdc_get_unicode_namescheme("UNIC0041", 8), 2);
    EXPECT_EQ(pdc_get_unicode_namescheme("uniXYZW", 7), -1);
}

TEST_F(CharTabs, GlyphNameResolution)
{
    // The same name appears with different flags to show what each flag changes. Omega gives
    // 0x03A9 under both 0x020 and 0x040, but fraction separates the two: 0x2044 under 0x020 and
    // 0x2215 under 0x040.
    struct Case {
        const char *name;
        int flags;
        // An unresolved name still yields one entry, 0, just as .notdef does. The values alone
        // cannot tell the two apart, so the bits are needed as well.
        std::vector<int> values;
        int bits;    /* expected in every result word */
    } cases[] = {
        {"uni00410042", 0x004, {0x41, 0x42}, PDC_GLR_UNINAME},
        {"f_f_i", 0x002, {0x66, 0x66, 0x69}, PDC_GLR_LIGATURE | PDC_GLR_AGL},
        {"f_f_i", 0, {0}, PDC_GLR_UNRESOLVED},
        {"a.sc", 0x001, {0x61}, PDC_GLR_SUFFIX | PDC_GLR_AGL},
        {"Aoldstyle", 0, {0x41}, PDC_GLR_AGL},
        {"Omega", 0, {0x2126}, PDC_GLR_DOUBLEMAP | PDC_GLR_AGL},
        {"Omega", 0x020, {0x03A9}, PDC_GLR_DOUBLEMAP},
        {"Omega", 0x040, {0x03A9}, PDC_GLR_DOUBLEMAP},
        {"fraction", 0x020, {0x2044}, PDC_GLR_DOUBLEMAP},
        {"fraction", 0x040, {0x2215}, PDC_GLR_DOUBLEMAP},
        {"uniFB01", 0x00C, {0x66, 0x69}, PDC_GLR_DECOMPOSED},
        {"uniFB01", 0x004, {0xFB01}, PDC_GLR_DECOMPOSED},
        {".notdef", 0, {0}, PDC_GLR_AGL},
        {".null", 0, {0}, PDC_GLR_MISNAMED},
        {nullptr, 0, {0}, PDC_GLR_AGL},
        {"a1", 0, {0x2701}, PDC_GLR_ZADB},
        {"a1", 0x080, {0}, PDC_GLR_UNRESOLVED},
        {"ACK", 0, {0x0006}, PDC_GLR_MISNAMED},
        {"uni0041", 0, {0}, PDC_GLR_UNRESOLVED | PDC_GLR_UNINAME},
    };
    for (const Case &c : cases) {
        // A null name must be replaced here, since building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + std::to_string(c.flags));
        Resolved r = resolve(c.name, c.flags);
        EXPECT_EQ(r.values, c.values);
        // The bits are tested as a mask, so a result word may carry further bits without failing.
        for (int b : r.results)
            EXPECT_EQ(b & c.bits, c.bits);
    }

    /* every component within the room; too many values raise 1510 */
    EXPECT_EQ(raised([&] { resolve("a_b_c_d_e_f_g_h_i", 0x002); }), 1510);
    // Each 0xFB03 decomposes into three letters, so four of them would need 12 values, which is
    // too many.
    EXPECT_EQ(raised([&] { resolve("uniFB03FB03FB03FB03", 0x00C); }), 1510);
    // Three components of three letters each make nine values, and these still fit. The nine
    // single-letter components above do not, so a name's component count matters as well as its
    // value count.
    EXPECT_EQ(resolve("ffi_ffi_ffi", 0x00A).values.size(), 9u);
}

TEST_F(CharTabs, LigaturesSubstitutesAndForms)
{
    pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
    int r[PDC_MAX_UVLIST_GLYPH];
    EXPECT_EQ(pdc_resolve_ligatures(pdc, 0xFB01, 0x008, v, r), 2);
    EXPECT_EQ(r[0], PDC_GLR_DECOMPOSED);
    EXPECT_EQ(pdc_resolve_ligatures(pdc, 0xFB01, 0, v, r), 1);
    EXPECT_EQ(v[0], 0xFB01);
    // The private-use code 0xF761 becomes a capital A, 0x41, here, while
    // pdc_resolve_glyphname_spec below turns the same code with the name Asmall into a small a,
    // 0x61.
    EXPECT_EQ(pdc_resolve_ligatures(pdc, 0xF761, 0x010, v, r), 1);
    EXPECT_EQ(v[0], 0x41);
    EXPECT_EQ(r[0], PDC_GLR_CUS);

    EXPECT_EQ(pdc_resolve_glyphname_spec(pdc, 0xF761, "Asmall"), 0x61);
    // A name that resolves wins over the code passed in. With an unknown name the code comes back
    // unchanged.
    EXPECT_EQ(pdc_resolve_glyphname_spec(pdc, 0x1234, "Euro"), 0x20AC);
    EXPECT_EQ(pdc_resolve_glyphname_spec(pdc, 0x1234, "nosuch"), 0x1234);

    EXPECT_EQ(pdc_get_approximate_uvlist(pdc, 0xFF21, v), 1);
    EXPECT_EQ(v[0], 0x41);
    EXPECT_EQ(pdc_get_approximate_uvlist(pdc, 0x2019, v), 1);
    EXPECT_EQ(v[0], 0x27);
    EXPECT_EQ(pdc_get_approximate_uvlist(pdc, 0x00DF, v), 2);
    EXPECT_EQ(pdc_get_approximate_uvlist(pdc, 0xFFE5, v), 1);
    EXPECT_EQ(v[0], 0xA5);
    // A character without an approximation gives a count of 0. The vertical-variant lookup below
    // signals the same case by returning its input.
    EXPECT_EQ(pdc_get_approximate_uvlist(pdc, 0x0041, v), 0);
    EXPECT_EQ(pdc_get_vertical_variant(pdc, 0x3008), 0xFE3F);
    EXPECT_EQ(pdc_get_vertical_variant(pdc, 0x005F), 0xFE33);
    EXPECT_EQ(pdc_get_vertical_variant(pdc, 0x0041), 0x0041);

    /* pdc_code2codelist: silent truncation or 1510 */
    EXPECT_EQ(pdc_code2codelist(pdc, 0x00DF, pdc_tab_cus_and_ligature,
                                pdc_tab_cus_and_ligature_size, v, -1), 1);
    // Room for one value is too little for what 0x00DF maps to, so this raises. The call above
    // passes -1 instead and gets one value without an error.
    EXPECT_EQ(raised([&] { pdc_code2codelist(pdc, 0x00DF, pdc_tab_cus_and_ligature,
                                             pdc_tab_cus_and_ligature_size, v, 1); }), 1510);
}

TEST_F(CharTabs, LineBreakClasses)
{
    EXPECT_EQ(pdc_get_charclasstype(0x0020), 12);
    EXPECT_EQ(pdc_get_charclasstype(0x000A), -1);
    EXPECT_EQ(pdc_get_charclasstype(0x4E00), 10);
    EXPECT_EQ(pdc_get_charclasstype(0x9FFF), 10);
    // Neighbouring codes with different classes pin down the exact end of a range.
    EXPECT_EQ(pdc_get_charclasstype(0x27EB), 1);
    EXPECT_EQ(pdc_get_charclasstype(0x27EC), 0);
    // The lookup has two negative answers, -1 for the line feed above and -2 here, so callers
    // cannot treat -1 as the sole special case.
    EXPECT_EQ(pdc_get_charclasstype(0xFFFF), -2);
    EXPECT_TRUE(pdc_is_linebreaking_relchar(0x00A0, pdc_false));
    EXPECT_TRUE(pdc_is_linebreaking_relchar(0x2028, pdc_true));
    EXPECT_FALSE(pdc_is_linebreaking_relchar(0x2028, pdc_false));
    EXPECT_FALSE(pdc_is_linebreaking_relchar('A', pdc_true));
}

TEST_F(CharTabs, CharacterReferencesAndOptionCharacters)
{
    pdc_ushort v[PDC_MAX_UVLIST];
    // References come without the ampersand and semicolon. A leading # marks a number, a leading
    // dot a glyph name. 0x1F600 fills two entries because the list holds UTF-16 units.
    struct {
        const char *ref;
        std::vector<int> values;
    } ok[] = {
        {"euro", {0x20AC}}, {"#x41", {0x41}}, {"#65", {0x41}}, {"#0x41", {0x41}},
        {"NBSP", {0xA0}}, {"shy", {0xAD}}, {".Euro", {0x20AC}}, {".uni20AC", {0x20AC}},
        {"#x1F600", {0xD83D, 0xDE00}},
    };
    for (const auto &c : ok) {
        SCOPED_TRACE(c.ref);
        int n = pdc_charref2unicodelist(pdc, c.ref, 0, 1, 0, nullptr, v, pdc_false, pdc_false);
        // A failed call returns -1. Clamping it to 0 gives an empty vector instead of an invalid
        // pointer range.
        EXPECT_EQ(std::vector<int>(v, v + std::max(n, 0)), c.values);
    }

    pdc_char_callback cb;
    pdc_init_char_callback(&cb);
    cb.mode = PDC_CHARCB_ERROR;
    // The kinds of failure have separate numbers. A surrogate such as 0xD800 fails like malformed
    // digits, with 1521, and the long run of one letter gives 1520, not the 1522 of an unknown
    // name.
    struct {
        const char *ref;
        int errnum;
    } bad[] = {
        {"nosuch", 1522}, {"#xZZ", 1521}, {"#xD800", 1521}, {".nosuchglyph", 1524},
        {".#41", 1526},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1520},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(pdc_charref2unicodelist(pdc, c.ref, 0, 1, 0, &cb, v, pdc_false, pdc_false), -1);
        EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
    }
    // The last argument turns the -1 return into a raised error with the same number.
    EXPECT_EQ(raised([&] {
        pdc_charref2unicodelist(pdc, "nosuch", 0, 1, 0, &cb, v, pdc_false, pdc_true);
    }), 1522);
    /* more than one value with the single-value flag */
    EXPECT_EQ(pdc_charref2unicodelist(pdc, ".dalethatafpatah", 0, 1, 0, &cb, v, pdc_true,
                                      pdc_false), -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1525);
    // Without the single-value flag the same reference succeeds with two values, so the failure
    // above comes from the flag and not from the name.
    EXPECT_EQ(pdc_charref2unicodelist(pdc, ".dalethatafpatah", 0, 1, 0, &cb, v, pdc_false,
                                      pdc_false), 2);

    cb.mode = PDC_CHARCB_REPLACE;
    cb.replacement = 0xFFFD;
    EXPECT_EQ(pdc_charref2unicodelist(pdc, "nosuch", 0, 1, 0, &cb, v, pdc_false, pdc_false), 1);
    EXPECT_EQ(v[0], 0xFFFD);
    // The same cb went through the failing calls above, yet the count is 1: those failures are not
    // included in it.
    EXPECT_EQ(cb.problems, 1);

    // A single character stands for itself, while "65" is read as a number and not as two digits.
    // U+110000 is the first value past the Unicode range.
    struct {
        const char *text;
        int uv;
    } opts[] = {
        {"A", 65}, {"U+20ac", 0x20AC}, {"65", 65}, {"0x41", 65}, {"euro", 0x20AC},
        {"U+D800", -1}, {"U+110000", -1}, {"U+XYZ", -1}, {"nosuchthing", -1},
    };
    for (const auto &c : opts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pdc_string2unicode(pdc, c.text, 0, nullptr, nullptr, pdc_false), c.uv);
    }
    EXPECT_EQ(raised([&] { pdc_string2unicode(pdc, "U+D800", 0, nullptr, nullptr, pdc_true); }),
              1511);
    // Keywords match without regard to case by default, so "tab" finds "Tab". With the
    // case-sensitive flag it is not found, and the result is -1.
    static const pdc_keyconn keys[] = {{"Tab", 9}, PDC_KEY_TERMINATE};
    EXPECT_EQ(pdc_string2unicode(pdc, "tab", 0, nullptr, keys, pdc_false), 9);
    EXPECT_EQ(pdc_string2unicode(pdc, "tab", PDC_S2U_CASESENSITIVE, nullptr, keys, pdc_false), -1);
}

TEST(CharTabsData, GeneratorReproducesTheCommittedTables)
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/kestro_gen_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string cmd = std::string("/usr/bin/python3 ") + KESTRO_SOURCE_DIR +
                      "/tools/gen_chartabs.py " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char *f : {"pc_codepages_data.cpp", "pc_glyphtabs_data.cpp"}) {
        SCOPED_TRACE(f);
        // Comparing inside EXPECT_TRUE keeps the full text of both files out of the failure
        // message.
        EXPECT_TRUE(slurp(std::string(dir) + "/" + f) ==
                    slurp(std::string(KESTRO_SOURCE_DIR) + "/libs/pdcore/" + f));
        // rmdir removes nothing but an empty directory, so the generated files have to go first.
        std::remove((std::string(dir) + "/" + f).c_str());
    }
    rmdir(dir);
}
