/* OpenType layout tables: feature, script and language keywords; GSUB
 * lookups and their selection by feature, script and language; kerning
 * pairs from GPOS and the kern table against fontTools on installed fonts
 * and on built tables; hostile offsets and class matrices. */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ft_otlayout.h"
#include "ft_truetype.h"
#include "testkit.h"
#include "tt_builder.h"
#include "../pdcore/uni_core_fixture.h"

namespace {

using ttb::Bytes;
using ttb::u16;
using ttb::u32;

/* ---- layout table builder ---- */

Bytes coverage1(const std::vector<int> &glyphs)
{
    // Format 1 is a plain glyph list. OpenType wants it in ascending order; the ids are written as
    // given, so callers pass them sorted.
    Bytes b;
    u16(b, 1);
    u16(b, (int) glyphs.size());
    for (int g : glyphs)
        u16(b, g);
    return b;
}

/* blocks placed after a head whose 16-bit offset slots are patched */
struct Blocks {
    Bytes b;
    // Overwrites two bytes already present, high byte first. Only the low 16 bits of the value are
    // kept, so a block has to stay below 64 KB for its offsets to hold.
    void patch(size_t at, size_t value)
    {
        b[at] = (unsigned char) (value >> 8);
        b[at + 1] = (unsigned char) value;
    }
    // Returns the offset from the start of this block, which is what OpenType offsets inside a
    // table refer to. A finished block can therefore be added to an outer one without changing the
    // offsets inside it.
    size_t add(const Bytes &x)
    {
        size_t at = b.size();
        ttb::append(b, x);
        return at;
    }
};

// The head has a fixed length of 6 bytes, so the coverage offset is written directly and not
// patched. A negative delta is stored modulo 65536: -1 becomes 0xFFFF.
Bytes single1(const std::vector<int> &cov, int delta)
{
    Blocks t;
    u16(t.b, 1);
    u16(t.b, 6);
    u16(t.b, delta & 0xFFFF);
    t.add(coverage1(cov));
    return t.b;
}

// The coverage follows the substitutes, so its offset at byte 2 is patched once the position is
// known. The two lists may differ in length, which GsubLookupTypes makes use of.
Bytes single2(const std::vector<int> &cov, const std::vector<int> &subst)
{
    Blocks t;
    u16(t.b, 2);
    u16(t.b, 0);
    u16(t.b, (int) subst.size());
    for (int g : subst)
        u16(t.b, g);
    t.patch(2, t.add(coverage1(cov)));
    return t.b;
}

// The offsets of the sets start at byte 6, two bytes each, so set i is patched at 6 + 2 * i. Sets
// belong to the covered glyphs by position.
Bytes alternate1(const std::vector<int> &cov, const std::vector<std::vector<int>> &sets)
{
    Blocks t;
    u16(t.b, 1);
    u16(t.b, 0);
    u16(t.b, (int) sets.size());
    for (size_t i = 0; i < sets.size(); i++)
        u16(t.b, 0);
    t.patch(2, t.add(coverage1(cov)));
    for (size_t i = 0; i < sets.size(); i++) {
        Bytes s;
        u16(s, (int) sets[i].size());
        for (int g : sets[i])
            u16(s, g);
        t.patch(6 + 2 * i, t.add(s));
    }
    return t.b;
}

/* ligatures per first glyph: {ligature glyph, components after the first} */
using Lig = std::pair<int, std::vector<int>>;
// Two levels of offsets: each set is a block of its own, whose ligature offsets count from the
// start of that set, and is then added to the subtable.
Bytes ligature1(const std::vector<int> &cov, const std::vector<std::vector<Lig>> &sets)
{
    Blocks t;
    u16(t.b, 1);
    u16(t.b, 0);
    u16(t.b, (int) sets.size());
    for (size_t i = 0; i < sets.size(); i++)
        u16(t.b, 0);
    t.patch(2, t.add(coverage1(cov)));
    for (size_t i = 0; i < sets.size(); i++) {
        Blocks s;
        u16(s.b, (int) sets[i].size());
        for (size_t k = 0; k < sets[i].size(); k++)
            u16(s.b, 0);
        for (size_t k = 0; k < sets[i].size(); k++) {
            Bytes l;
            u16(l, sets[i][k].first);
            // The stored count includes the first glyph, which is known from the coverage and not
            // listed: {50, {11}} writes ligature 50, count 2 and the single glyph 11.
            u16(l, (int) sets[i][k].second.size() + 1);
            for (int g : sets[i][k].second)
                u16(l, g);
            s.patch(2 + 2 * k, s.add(l));
        }
        t.patch(6 + 2 * i, t.add(s.b));
    }
    return t.b;
}

// The subtables are finished blocks that must fit the lookup type; layout() copies them without
// looking inside.
struct Lookup {
    int type;
    std::vector<Bytes> subtables;
};
// A feature refers to lookups by their position in the list given to layout(). The same tag may
// occur more than once.
struct Feature {
    std::string tag;
    std::vector<int> lookups;
};
// With hasdefault off, the offset of the default language system stays 0, which means that there
// is none. An empty deflt alone still writes one, with no features.
struct Script {
    std::string tag;
    std::vector<int> deflt;                                /* feature indices; empty: none */
    // The map yields the tags in sorted order, and in the same order in both passes of layout(),
    // so records and offsets match.
    std::map<std::string, std::vector<int>> langs;
    bool hasdefault = true;
};

Bytes langsys(const std::vector<int> &fi)
{
    Bytes b;
    u16(b, 0);
    // 0xFFFF says that no feature is required.
    u16(b, 0xFFFF);
    u16(b, (int) fi.size());
    for (int i : fi)
        u16(b, i);
    return b;
}

// Tags are four bytes: shorter strings are filled up with spaces and longer ones cut.
Bytes tag4(const std::string &s)
{
    Bytes b;
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char) (i < (int) s.size() ? s[(size_t) i] : ' '));
    return b;
}

// Builds the script, feature and lookup lists as separate blocks and joins them behind a common
// head. Each list first writes its records with zero offsets and patches them as the content is
// added. The result serves for GSUB and GPOS alike, as both share this frame.
Bytes layout(const std::vector<Script> &scripts, const std::vector<Feature> &features,
             const std::vector<Lookup> &lookups)
{
    Blocks sl;
    u16(sl.b, (int) scripts.size());
    for (const Script &s : scripts) {
        ttb::append(sl.b, tag4(s.tag));
        u16(sl.b, 0);
    }
    for (size_t i = 0; i < scripts.size(); i++) {
        const Script &s = scripts[i];
        Blocks sc;
        u16(sc.b, 0);
        u16(sc.b, (int) s.langs.size());
        for (const auto &[tag, fi] : s.langs) {
            ttb::append(sc.b, tag4(tag));
            u16(sc.b, 0);
        }
        if (s.hasdefault)
            sc.patch(0, sc.add(langsys(s.deflt)));
        size_t k = 0;
        // The script table starts with 4 bytes, followed by records of a 4-byte tag and an offset.
        // The offset of language k is thus at 4 + 6 * k + 4, the first one at 8.
        for (const auto &[tag, fi] : s.langs)
            sc.patch(4 + 6 * k++ + 4, sc.add(langsys(fi)));
        // Two bytes of count, then 6-byte records with the offset behind the tag: 6 for the first
        // script, 12 for the second.
        sl.patch(2 + 6 * i + 4, sl.add(sc.b));
    }
    Blocks fl;
    u16(fl.b, (int) features.size());
    for (const Feature &f : features) {
        ttb::append(fl.b, tag4(f.tag));
        u16(fl.b, 0);
    }
    for (size_t i = 0; i < features.size(); i++) {
        Bytes f;
        u16(f, 0);
        u16(f, (int) features[i].lookups.size());
        for (int l : features[i].lookups)
            u16(f, l);
        // Same record form as in the script list.
        fl.patch(2 + 6 * i + 4, fl.add(f));
    }
    Blocks ll;
    u16(ll.b, (int) lookups.size());
    for (size_t i = 0; i < lookups.size(); i++)
        u16(ll.b, 0);
    for (size_t i = 0; i < lookups.size(); i++) {
        Blocks l;
        u16(l.b, lookups[i].type);
        u16(l.b, 0);
        u16(l.b, (int) lookups[i].subtables.size());
        for (size_t k = 0; k < lookups[i].subtables.size(); k++)
            u16(l.b, 0);
        // The type, flag and count take 6 bytes, so the offset of subtable k is at 6 + 2 * k.
        for (size_t k = 0; k < lookups[i].subtables.size(); k++)
            l.patch(6 + 2 * k, l.add(lookups[i].subtables[k]));
        ll.patch(2 + 2 * i, ll.add(l.b));
    }
    Blocks t;
    u32(t.b, 0x00010000);
    u16(t.b, 0);
    u16(t.b, 0);
    u16(t.b, 0);
    // The head has 10 bytes: a version of 4 and three offsets at 4, 6 and 8. HostileTables relies
    // on this when it changes byte 6.
    t.patch(4, t.add(sl.b));
    t.patch(6, t.add(fl.b));
    t.patch(8, t.add(ll.b));
    return t.b;
}

/* PairPos format 1: pairs {first, second, xadvance} */
Bytes pairpos1(const std::map<int, std::vector<std::pair<int, int>>> &sets, int vf1 = 4)
{
    // The coverage is made from the map's keys, so it is sorted and in step with the pair sets,
    // which are written in the same key order.
    Blocks t;
    std::vector<int> cov;
    for (const auto &[g, s] : sets)
        cov.push_back(g);
    u16(t.b, 1);
    u16(t.b, 0);
    // Value format 4 is a lone XAdvance. 0x44 adds a device table offset for it, a second word in
    // each pair that is written as 0 below. The next field, the format of the second glyph, stays
    // 0.
    u16(t.b, vf1);
    u16(t.b, 0);
    u16(t.b, (int) sets.size());
    for (size_t i = 0; i < sets.size(); i++)
        u16(t.b, 0);
    t.patch(2, t.add(coverage1(cov)));
    size_t i = 0;
    for (const auto &[g, s] : sets) {
        Bytes ps;
        u16(ps, (int) s.size());
        for (auto [second, v] : s) {
            u16(ps, second);
            u16(ps, v & 0xFFFF);
            if (vf1 == 0x44)
                u16(ps, 0);
        }
        // Five 16-bit fields precede the set offsets, hence the 10.
        t.patch(10 + 2 * i++, t.add(ps));
    }
    return t.b;
}

/* ClassDef format 2 of ranges {first, last, class} */
Bytes classdef2(const std::vector<std::array<int, 3>> &ranges)
{
    // Both ends of a range belong to it. A glyph outside all ranges has class 0.
    Bytes b;
    u16(b, 2);
    u16(b, (int) ranges.size());
    for (const auto &r : ranges) {
        u16(b, r[0]);
        u16(b, r[1]);
        u16(b, r[2]);
    }
    return b;
}

/* PairPos format 2 with an xadvance matrix [c1][c2] */
Bytes pairpos2(const std::vector<int> &cov, const Bytes &cd1, const Bytes &cd2,
               const std::vector<std::vector<int>> &m, int vf1 = 4)
{
    // The class counts are taken from the matrix, so it needs at least one row, and all rows must
    // be as long as the first.
    Blocks t;
    u16(t.b, 2);
    u16(t.b, 0);
    u16(t.b, vf1);
    u16(t.b, 0);
    u16(t.b, 0);
    u16(t.b, 0);
    u16(t.b, (int) m.size());
    u16(t.b, (int) m[0].size());
    for (const auto &row : m)
        for (int v : row) {
            // Value format 5 is XPlacement followed by XAdvance, so a zero placement goes before
            // each advance.
            if (vf1 == 5)
                u16(t.b, 0);
            u16(t.b, v & 0xFFFF);
        }
    // Coverage and class definitions come after the matrix, whose size varies, so their offsets
    // are patched last.
    t.patch(2, t.add(coverage1(cov)));
    t.patch(8, t.add(cd1));
    t.patch(10, t.add(cd2));
    return t.b;
}

/* kern table of subtables {coverage, pairs} */
Bytes kerntab(const std::vector<std::pair<int, std::vector<std::array<int, 3>>>> &subs)
{
    Bytes b;
    u16(b, 0);
    u16(b, (int) subs.size());
    for (const auto &[cov, pairs] : subs) {
        u16(b, 0);
        // The subtable length counts its own 14-byte head and 6 bytes for each pair: two pairs
        // give 26.
        u16(b, 14 + 6 * (int) pairs.size());
        u16(b, cov);
        u16(b, (int) pairs.size());
        // The three search fields are left at 0.
        u16(b, 0);
        u16(b, 0);
        u16(b, 0);
        for (const auto &p : pairs) {
            u16(b, p[0]);
            u16(b, p[1]);
            u16(b, p[2] & 0xFFFF);
        }
    }
    return b;
}

// Turns the pair table into a map so that it can be compared whole, whatever its order. A pair
// occurring twice would show up once, with its last value.
std::map<std::pair<int, int>, int> pairs_of(const fnt_font &f)
{
    std::map<std::pair<int, int>, int> m;
    for (int i = 0; i < f.kerningpairs; i++)
        m[{f.kernpairs[i].left, f.kernpairs[i].right}] = f.kernpairs[i].value;
    return m;
}

// Fixture for a font record and one reader on it. The reader gets the address of f, so it is
// deleted before the record is cleaned up. The read helpers overwrite ttf; a test that reads
// several fonts must delete the old reader and renew f before each further read.
class OtLayout : public unitest::CoreTest {
protected:
    fnt_font f;
    // Null until a helper makes a reader; tests without one, and the first round of each loop,
    // pass this null to fnt_delete_tt.
    tt_file *ttf = nullptr;
    void SetUp() override
    {
        CoreTest::SetUp();
        fnt_register_errtab(pdc);
        fnt_init_font(pdc, &f);
    }
    void TearDown() override
    {
        fnt_delete_tt(ttf);
        fnt_cleanup_font(&f);
        CoreTest::TearDown();
    }
    /* reads a font with kerning; 0 with the message pending */
    int read_kern(const Bytes &img)
    {
        if (fnt_check_tt_image(pdc, img.data(), img.size(), nullptr, nullptr, &f, pdc_true) != 1)
            return 0;
        // Stored in the member before reading starts, so the reader is also released when
        // fnt_read_tt fails.
        ttf = fnt_new_tt(pdc, &f);
        ttf->inmemory = pdc_true;
        // Must be set before fnt_read_tt, which is the call that loads the pairs.
        ttf->readkern = pdc_true;
        return fnt_read_tt(ttf);
    }
    // Same steps as read_kern, with the data taken from a named file.
    int read_kern_file(const char *file)
    {
        if (fnt_check_tt_font(pdc, file, nullptr, &f, pdc_true) != 1)
            return 0;
        ttf = fnt_new_tt(pdc, &f);
        ttf->inmemory = pdc_true;
        ttf->readkern = pdc_true;
        return fnt_read_tt(ttf);
    }
    /* a GSUB reader over the table for a font of n glyphs */
    tt_file *gsub_reader(const Bytes &gsub, int n = 100)
    {
        f.numglyphs = n;
        // The reader gets a pointer into this buffer, so the table is kept in the fixture and not
        // left in the caller's argument.
        gsubdata = gsub;
        ttf = fnt_new_ttf_for_GSUB(pdc, &f, gsubdata.data(), gsubdata.size());
        return ttf;
    }
    // Must stay unchanged as long as ttf reads from it.
    Bytes gsubdata;
    Bytes font_with(std::map<std::string, Bytes> extra, int n = 20)
    {
        // One cmap segment maps consecutive characters from 0x41 to the glyphs from 1 to n - 1;
        // for n = 20 that is 0x41..0x53.
        auto t = ttb::basic_tables(n, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x41 + n - 2, 1}})}}));
        // An extra table replaces a basic one with the same tag.
        for (auto &[k, v] : extra)
            t[k] = v;
        return ttb::sfnt(t);
    }
};

}  // namespace

TEST(OtLayoutKeywords, CodesAndNames)
{
    // The list pointer only tells which of the three lookup functions the word goes to.
    struct Row {
        const pdc_keyconn *list;
        const char *word;
        int code;
    };
    // Case does not matter, as LIGA shows. Codes are not unique to one word: "zyyy" gives 0, but 0
    // is named "_none" when turned back.
    const Row rows[] = {
        {fnt_feature_keylist, "liga", 21}, {fnt_feature_keylist, "LIGA", 21},
        {fnt_feature_keylist, "vert", 70}, {fnt_feature_keylist, "zero", 73},
        {fnt_feature_keylist, "ss01", 41}, {fnt_feature_keylist, "ss20", 60},
        {fnt_script_keylist, "latn", 25}, {fnt_script_keylist, "zsym", 129},
        {fnt_script_keylist, "zyyy", 0}, {fnt_script_keylist, "_auto", -1},
        {fnt_language_keylist, "TRK", 70}, {fnt_language_keylist, "WEL", 71},
        {fnt_language_keylist, "ARA", 1},
    };
    for (const Row &r : rows) {
        int got = r.list == fnt_feature_keylist  ? fnt_get_feature_keycode(r.word)
                  : r.list == fnt_script_keylist ? fnt_get_script_keycode(r.word)
                                                 : fnt_get_language_keycode(r.word);
        EXPECT_EQ(got, r.code) << r.word;
    }
    // An empty or null word means no feature, 0, whereas a word missing from the list gives
    // PDC_NO_KEYCODE.
    EXPECT_EQ(fnt_get_feature_keycode(""), 0);
    EXPECT_EQ(fnt_get_feature_keycode(nullptr), 0);
    EXPECT_EQ(fnt_get_feature_keycode("kern"), PDC_NO_KEYCODE);
    EXPECT_STREQ(fnt_get_script_keyword(0), "_none");
    EXPECT_STREQ(fnt_get_script_keyword(10), "deva");
    EXPECT_STREQ(fnt_get_feature_keyword(21), "liga");
    EXPECT_STREQ(fnt_get_language_keyword(70), "TRK");
    // 73 is the code of "zero", so 74 lies just behind it and has no name.
    EXPECT_EQ(fnt_get_feature_keyword(74), nullptr);
}

/* Single (both formats), alternate and ligature lookups; other types are
 * skipped; a delta wraps modulo 65536. */
TEST_F(OtLayout, GsubLookupTypes)
{
    Bytes g = layout({{"latn", {0, 1, 2}, {}}},
                     {{"smcp", {0, 1}}, {"salt", {2}}, {"liga", {3}}},
                     {{1, {single1({0, 1, 5}, -1)}},
                      {1, {single2({7, 8}, {17, 18, 19})}},
                      {3, {alternate1({9}, {{30, 31}})}},
                      {4, {ligature1({10}, {{{50, {11}}, {51, {11, 12}}}})}},
                      {6, {Bytes{0, 1, 0, 0}}}});
    ASSERT_NE(gsub_reader(g), nullptr) << pdc_get_errmsg(pdc);
    // Four lookups gave something, but numlookups stays 5, so the font's own lookup indices remain
    // valid.
    EXPECT_EQ(fnt_tt_get_lookups_GSUB(ttf), 4);
    ASSERT_EQ(ttf->numlookups, 5);
    // Pairs lie flat in the array, glyph at 2 * i and substitute at 2 * i + 1. Glyphs 0, 1 and 5
    // with delta -1 give 0xFFFF, 0 and 4.
    const tt_lookuprec &l0 = ttf->lookups[0];
    ASSERT_EQ(l0.paircount, 3);
    EXPECT_EQ(l0.pairs[1], 0xFFFF);               /* glyph 0 -> 0xFFFF */
    EXPECT_EQ(l0.pairs[2], 1);
    EXPECT_EQ(l0.pairs[3], 0);                    /* glyph 1 -> 0 */
    EXPECT_EQ(l0.pairs[5], 4);
    ASSERT_EQ(ttf->lookups[1].paircount, 2);      /* the shorter of the two counts */
    EXPECT_EQ(ttf->lookups[1].pairs[3], 18);
    // An alternate set becomes one pair for each choice: (9, 30) and (9, 31).
    ASSERT_EQ(ttf->lookups[2].paircount, 2);
    EXPECT_EQ(ttf->lookups[2].pairs[3], 31);
    ASSERT_EQ(ttf->lookups[3].ligsetcount, 1);
    const tt_ligset &ls = ttf->lookups[3].ligsets[0];
    EXPECT_EQ(ls.firstglyph, 10);
    ASSERT_EQ(ls.nligatures, 2);
    EXPECT_EQ(ls.ligatures[1].ligglyph, 51);
    // Two, although the file says 3: the first glyph is kept in the set and not counted here.
    ASSERT_EQ(ls.ligatures[1].ncomponents, 2);
    EXPECT_EQ(ls.ligatures[1].components[1], 12);
    EXPECT_FALSE((ttf->lookupbits[0] >> 4) & 1);  /* the type 6 lookup gave nothing */

    pdc_byte feats[FNT_FEATURE_BYTES] = {0};
    // Three features are found, and the array receives one bit for each. The bit of code c is bit
    // c % 8 of byte c / 8; with "liga" at 21 that is bit 5 of byte 2.
    EXPECT_EQ(fnt_tt_get_features_GSUB(ttf, feats), 3);
    EXPECT_TRUE((feats[FNT_FEATURE_LIGA / 8] >> (FNT_FEATURE_LIGA % 8)) & 1);
}

/* Selecting lookups by feature, script and language. */
TEST_F(OtLayout, LookupSelection)
{
    // Latin has feature 0 by default, feature 1 for TUR and none for DEU, while Arabic has feature
    // 2. Each feature refers to the lookup of the same number, so the selected bits show which
    // feature was taken, even though 0 and 2 are both "liga".
    Script latn{"latn", {0}, {{"TUR", {1}}, {"DEU", {}}}};
    Script arab{"arab", {2}, {}};
    Bytes g = layout({latn, arab}, {{"liga", {0}}, {"locl", {1}}, {"liga", {2}}},
                     {{1, {single1({1}, 1)}}, {1, {single1({2}, 1)}}, {1, {single1({3}, 1)}}});
    ASSERT_NE(gsub_reader(g), nullptr);
    ASSERT_EQ(fnt_tt_get_lookups_GSUB(ttf), 3);
    // Both tags of the font are wanted, so the differences between the rows come only from script,
    // language and strictness.
    pdc_byte want[FNT_FEATURE_BYTES] = {0};
    want[FNT_FEATURE_LIGA / 8] |= 1 << (FNT_FEATURE_LIGA % 8);
    int locl = fnt_get_feature_keycode("locl");
    want[locl / 8] |= (pdc_byte) (1 << (locl % 8));
    const int latnc = fnt_get_script_keycode("latn"), arabc = fnt_get_script_keycode("arab");
    const int trk = fnt_get_language_keycode("TRK"), deu = fnt_get_language_keycode("DEU");
    const int heb = fnt_get_script_keycode("hebr"), fra = fnt_get_language_keycode("FRA");
    // The expected result is the highest lookup index selected, or -1 for none; bits holds one bit
    // for each lookup. Bits 7 (lookups 0, 1 and 2) and bits 4 (lookup 2 alone) both go with result
    // 2.
    struct Row {
        int script, language;
        bool strict;
        int result;
        int bits;
    };
    const Row rows[] = {
        {0, 0, false, 2, 7},           /* no script: every feature */
        {-1, 0, false, 2, 7},          /* _auto likewise */
        {latnc, 0, false, 0, 1},       /* default LangSys */
        {latnc, trk, false, 1, 2},     /* the font's 'TUR ' serves TRK */
        {latnc, deu, false, -1, 0},    /* DEU lists no feature */
        {latnc, fra, false, 0, 1},     /* missing language: default LangSys */
        {latnc, fra, true, -1, 0},     /* ... but not when strict */
        {arabc, 0, false, 2, 4},
        {heb, 0, false, 2, 7},         /* missing script: every feature */
        {heb, 0, true, -1, 0},
    };
    for (const Row &r : rows) {
        pdc_byte bits[1] = {0};
        EXPECT_EQ(fnt_tt_select_lookups_GSUB(ttf, want, r.script, r.language, bits, r.strict),
                  r.result)
            << r.script << "/" << r.language;
        EXPECT_EQ(bits[0], r.bits) << r.script << "/" << r.language;
    }
}

/* Kerning pairs of installed fonts equal fontTools' reading. */
TEST_F(OtLayout, InstalledFontsKerningEqualsFontTools)
{
    const char *const fonts[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    };
    for (const char *file : fonts) {
        if (!file_exists(file))
            continue;
        SCOPED_TRACE(file);
        // The script prints a kind and three numbers for each pair: left glyph, right glyph and
        // value. The kind is read only to step over it.
        RunResult r = run(std::string("/usr/bin/python3 '" KESTRO_SOURCE_DIR
                                      "/tests/font/otl_reference.py' '") +
                          file + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::pair<int, int>, int> ref;
        std::istringstream in(r.out);
        std::string kind;
        int a, b, v;
        while (in >> kind >> a >> b >> v)
            ref[{a, b}] = v;
        // Guards against a reference that is empty or nearly so, which would make the comparison
        // below worthless.
        ASSERT_GT(ref.size(), 100u);
        // Reader first, then the record it works on; read_kern_file makes a new reader.
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        ASSERT_EQ(read_kern_file(file), 1) << pdc_get_errmsg(pdc);
        EXPECT_EQ(pairs_of(f), ref);
    }
}

/* GPOS kern feature and kern table on built fonts. */
TEST_F(OtLayout, BuiltKerning)
{
    // The tables to add to a basic font, by tag, and the exact pairs that must result.
    struct Case {
        const char *what;
        std::map<std::string, Bytes> tables;
        std::map<std::pair<int, int>, int> pairs;
    };
    /* classes: def1 {1,2}=1, {3}=2; def2 {4}=1 ; coverage 1..3 and 5 */
    Bytes cd1 = classdef2({{{1, 2, 1}}, {{3, 3, 2}}});
    Bytes cd2 = classdef2({{{4, 4, 1}}});
    // Points to note in the rows: bit 0 of a kern subtable's coverage marks it as horizontal, so
    // the first subtable is passed over. A pair with value 0, such as (1, 3), is left out. In the
    // class matrix only covered glyphs can stand on the left, so row 0 means glyph 5 alone, and
    // 999 at (0, 0) must not appear.
    std::vector<Case> cases = {
        {"a vertical kern subtable before a horizontal one",
         {{"kern", kerntab({{0x0000, {{1, 2, -50}}}, {0x0001, {{3, 4, -80}, {5, 6, 20}}}})}},
         {{{3, 4}, -80}, {{5, 6}, 20}}},
        {"pair lists with both value formats",
         {{"GPOS", layout({}, {{"kern", {0}}},
                          {{2, {pairpos1({{1, {{2, -100}, {3, 0}}}}), 
                                pairpos1({{4, {{5, 250}}}}, 0x44)}}})}},
         {{{1, 2}, -100}, {{4, 5}, 250}}},
        {"class matrix: class 0 rows, columns and the skipped (0,0)",
         {{"GPOS", layout({}, {{"kern", {0}}},
                          {{2, {pairpos2({1, 2, 3, 5}, cd1, cd2,
                                         {{999, 10}, {0, -20}, {30, 0}})}}})}},
         {/* c1=0 (glyph 5, covered, class 0) x c2=1 (glyph 4) */ {{5, 4}, 10},
          {{1, 4}, -20}, {{2, 4}, -20},
          /* c1=2 x c2=0: every glyph but 0 and 4 */
          {{3, 1}, 30}, {{3, 2}, 30}, {{3, 3}, 30}, {{3, 5}, 30}, {{3, 6}, 30}, {{3, 7}, 30},
          {{3, 8}, 30}, {{3, 9}, 30}}},
        {"XPlacement with XAdvance is not kerning",
         {{"GPOS", layout({}, {{"kern", {0}}},
                          {{2, {pairpos2({1}, cd1, cd2, {{0, 0}, {0, -20}, {0, 0}}, 5)}}})}},
         {}},
        {"only the first kern feature",
         {{"GPOS", layout({}, {{"kern", {0}}, {"kern", {1}}},
                          {{2, {pairpos1({{1, {{2, -10}}}})}},
                           {2, {pairpos1({{3, {{4, -30}}}})}}})}},
         {{{1, 2}, -10}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // The font has 10 glyphs, which limits class 0 on the right: for glyph 3 it covers 1, 2, 3
        // and 5 to 9, since 4 has class 1.
        ASSERT_EQ(read_kern(font_with(c.tables, 10)), 1) << pdc_get_errmsg(pdc);
        EXPECT_EQ(pairs_of(f), c.pairs);
    }
}

/* Damaged layout tables give the numbered corrupt-font error; a class
 * matrix that would name billions of pairs stops at the cap. */
TEST_F(OtLayout, HostileTables)
{
    // A valid table with one pair, from which the first two cases are made by small changes.
    Bytes good = layout({{"latn", {0}, {}}}, {{"kern", {0}}},
                        {{2, {pairpos1({{1, {{2, -100}}}})}}});
    struct Case {
        const char *what;
        Bytes gpos;
    };
    std::vector<Case> cases;
    Bytes b = good;
    // Byte 6 is the high byte of the feature list offset, which becomes at least 65280, far past
    // the end of this small table.
    b[6] = 0xFF;                                       /* FeatureList beyond the table */
    cases.push_back({"feature list offset", b});
    b = good;
    // The pair set is the last block of the table, and its only record, second glyph and value,
    // takes 4 bytes. The count before it still says 1.
    b.resize(b.size() - 4);                            /* pair set cut short */
    cases.push_back({"truncated pair set", b});
    Bytes badcov = layout({}, {{"kern", {0}}}, {{2, {pairpos1({{1, {{2, -100}}}})}}});
    /* coverage format 3 */
    for (size_t i = 0; i + 5 < badcov.size(); i++)
        if (badcov[i] == 0 && badcov[i + 1] == 1 && badcov[i + 2] == 0 && badcov[i + 3] == 1 &&
            badcov[i + 4] == 0 && badcov[i + 5] == 1) {
            // The pattern matched is a coverage of format 1 with one glyph, 1: three 16-bit words
            // of value 1. No earlier bytes of this table match, so only the format word changes.
            badcov[i + 1] = 3;
            break;
        }
    cases.push_back({"coverage format", badcov});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // Reading as a whole must fail and leave a message pending, not go on without kerning.
        EXPECT_EQ(read_kern(font_with({{"GPOS", c.gpos}})), 0);
        // Either number is accepted, as the kinds of damage need not be reported alike.
        EXPECT_TRUE(pdc_get_errnum(pdc) == 7071 || pdc_get_errnum(pdc) == 7073)
            << pdc_get_errnum(pdc) << " " << pdc_get_errmsg(pdc);
    }

    /* 2000 x 2000 glyphs of one class pair each way */
    fnt_delete_tt(ttf);
    ttf = nullptr;
    fnt_cleanup_font(&f);
    fnt_init_font(pdc, &f);
    // Glyphs 1 to 1999 are covered and are all in class 1 on both sides, so the single value -5
    // stands for 1999 * 1999 = 3996001 pairs in a table of few bytes.
    std::vector<int> cov;
    for (int g = 1; g < 2000; g++)
        cov.push_back(g);
    Bytes big = layout({}, {{"kern", {0}}},
                       {{2, {pairpos2(cov, classdef2({{{1, 1999, 1}}}), classdef2({{{1, 1999, 1}}}),
                                      {{0, 0}, {0, -5}})}}});
    // Reaching the cap is not an error: the font is read and keeps the pairs stored so far.
    ASSERT_EQ(read_kern(font_with({{"GPOS", big}}, 2000)), 1) << pdc_get_errmsg(pdc);
    EXPECT_EQ(f.kerningpairs, FNT_MAX_KERNPAIRS);
    // The allocated space must respect the cap too, so growing the array may not overshoot it.
    EXPECT_LE(f.kerncapacity, FNT_MAX_KERNPAIRS);
}
