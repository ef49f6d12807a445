/* The generic font record: Unicode lookup and range table, kerning pairs,
 * private-use values, glyph names, the 8-bit font encoding, weights,
 * keywords and the message table. */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "ft_font.h"
#include "pc_encoding.h"
#include "../pdcore/uni_core_fixture.h"

namespace {

// Fixture with one font record, f, tied to the context pdc of CoreTest. Set-up runs the base first
// and tear-down runs it last, so the record is filled and released while the base fixture is up. A
// test that needs further fonts makes its own records and pairs each fnt_init_font with
// fnt_cleanup_font.
class Font : public unitest::CoreTest {
protected:
    fnt_font f;
    void SetUp() override
    {
        CoreTest::SetUp();
        // The module's messages are registered before a test can raise one; UnsetValuesAndMessages
        // compares both the number and the full text.
        fnt_register_errtab(pdc);
        fnt_init_font(pdc, &f);
    }
    void TearDown() override
    {
        fnt_cleanup_font(&f);
        CoreTest::TearDown();
    }
};

}  // namespace

TEST_F(Font, UnsetValuesAndMessages)
{
    // State left by fnt_init_font before any font data is read: -1 and -32768 mark values not set
    // yet, while defWidth starts with a usable 250.
    EXPECT_EQ(f.type, fnt_unknownType);
    EXPECT_EQ(f.encoding, PDC_ENC_INVALID);
    EXPECT_EQ(f.cmap, -1);
    EXPECT_EQ(f.defWidth, 250);
    EXPECT_EQ(f.ascender, -32768);
    // 0xE000 is the first value of Unicode's private use area; PrivateUseValues counts on from
    // here.
    EXPECT_EQ(f.nextpua, 0xE000);
    // The error is a template argument, and the strings fill the message in order: first the name,
    // then the offset.
    EXPECT_EQ(raised([&] { fnt_error<FNT_E_CMAP_ILLSYNTAX>(pdc, "X", "12"); }), 7104);
    EXPECT_EQ(errmsg(), "CMap 'X' at offset 12: Illegal syntax");
    EXPECT_EQ(raised([&] { fnt_error<FNT_E_PDF_READFONT>(pdc); }), 7201);
    EXPECT_EQ(errmsg(), "Couldn't read embedded font data");
}

TEST_F(Font, UnicodeLookupAndRanges)
{
    // The glyph count is set before the arrays are requested, the same order as in the other tests
    // that call fnt_alloc_arrays.
    f.numglyphs = 100;
    fnt_alloc_arrays(&f, FNT_MASK_UNIDIRECT | FNT_MASK_RANGES);
    fnt_insert_unicode(&f, 0x41, 5, pdc_true);
    fnt_insert_unicode(&f, 0x41, 6, pdc_true);     /* the first mapping wins */
    // This lookup is answered before fnt_prepare_unicodetab has run; the values from 0x0541 up are
    // looked up only after it.
    EXPECT_EQ(fnt_unicode2gid(&f, 0x41), 5);
    // A value without a mapping gives 0, the .notdef glyph, not a negative code.
    EXPECT_EQ(fnt_unicode2gid(&f, 0x42), 0);

    /* merging, a new run, conflicts */
    for (pdc_uint32 u = 0x0541; u <= 0x0543; u++)
        fnt_insert_unicode(&f, u, 10 + (int) (u - 0x0541), pdc_true);
    // The loop mapped 0x0541..0x0543 to 10..12. This entry leaves a gap at 0x0544 and 0x0545, and
    // 20 does not continue the run, which would need glyph 15 here.
    fnt_insert_unicode(&f, 0x0546, 20, pdc_true);
    // Glyphs 13 and 14 close the gap and continue the first run, so 0x0541..0x0545 with glyphs
    // 10..14 can merge into one range although they were inserted after 0x0546.
    fnt_insert_unicode(&f, 0x0544, 13, pdc_false);
    fnt_insert_unicode(&f, 0x0545, 14, pdc_false);
    // The neighbour 0x0546 has glyph 20, so only glyph 21 would extend its range; 40 starts
    // another one.
    fnt_insert_unicode(&f, 0x0547, 40, pdc_false);
    fnt_insert_unicode(&f, 0x0700, 30, pdc_false);
    fnt_insert_unicode(&f, 0x0700, 20, pdc_false);   /* same range, smaller glyph wins */
    fnt_insert_unicode(&f, 0x0542, 60, pdc_false);   /* overlaps with another glyph: dropped */
    fnt_prepare_unicodetab(&f);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0541), 10);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0542), 11);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0545), 14);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0546), 20);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0547), 40);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0700), 20);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x0800), 0);
    // The four ranges are 0x0541..0x0545, 0x0546, 0x0547 and 0x0700. The value 0x41 is not among
    // them, and neither is the dropped duplicate of 0x0542.
    EXPECT_EQ(f.nranges, 4);
    EXPECT_EQ(f.maxunicode, 0x0700);
}

TEST_F(Font, KerningPairsCollapseByFlagInInsertionOrder)
{
    // One call of fnt_insert_kernval: left glyph, right glyph, value and the flag that decides
    // between duplicates.
    struct Pair {
        int l, r, v, flag;
    };
    // Pairs in insertion order and the value that (5, 7) must have afterwards. The flag of the
    // later duplicate decides: with 1 it replaces the earlier value, with 0 the earlier one stays.
    // So -40 followed by -60 gives -60 in rows one and three, and -40 in rows two and four. The
    // last row has left glyph 0 and must not give (5, 7) a value.
    struct Case {
        std::vector<Pair> in;
        double want;
    } cases[] = {
        {{{5, 7, -40, 0}, {5, 7, -60, 1}}, -60},
        {{{5, 7, -40, 1}, {5, 7, -60, 0}}, -40},
        {{{5, 7, -40, 1}, {5, 7, -60, 1}}, -60},
        {{{5, 7, -40, 0}, {5, 7, -60, 0}}, -40},
        {{{0, 7, -40, 1}}, 0},
    };
    for (const Case &c : cases) {
        fnt_font k;
        fnt_init_font(pdc, &k);
        /* many other pairs around, so the sort really moves entries */
        for (int i = 300; i > 10; i--)
            fnt_insert_kernval(&k, i, i + 1, i, 1);
        // The filler pairs run from (300, 301) down to (11, 12), each with its left glyph as
        // value. They cannot collide with the pairs among glyphs 5 and 7 added here.
        for (const Pair &p : c.in)
            fnt_insert_kernval(&k, p.l, p.r, p.v, p.flag);
        fnt_prepare_kerntab(&k);
        EXPECT_EQ(fnt_gidpair2kernval(&k, 5, 7), c.want);
        // A filler pair must keep its own value through sorting and collapsing: left glyph 100 was
        // stored with 100.
        EXPECT_EQ(fnt_gidpair2kernval(&k, 100, 101), 100);
        // Left and right are not interchangeable; (7, 5) was never inserted.
        EXPECT_EQ(fnt_gidpair2kernval(&k, 7, 5), 0);
        fnt_cleanup_font(&k);
    }
}

/* Every pair of a prepared table is found, pairs not in it give 0, and
 * the lookup still answers for pairs added after the preparation and for
 * the largest glyph ids. */
TEST_F(Font, KerningLookupAgreesWithTheTable)
{
    fnt_font k;
    fnt_init_font(pdc, &k);
    // Reference model: assigning to the map keeps the last value of a repeated pair, which is what
    // flag 1 asks of the font's table.
    std::map<std::pair<int, int>, int> want;
    unsigned seed = 7;
    for (int i = 0; i < 3000; i++) {
        // A fixed seed and unsigned wrap-around arithmetic give the same pairs on each run.
        seed = seed * 1103515245u + 12345u;
        // Both ids fall in 1..400, so glyph 0 is never drawn. The shifts clear the top bits, which
        // keeps the cast to int and the remainder from going negative.
        const int l = 1 + (int) (seed >> 16) % 400, r = 1 + (int) (seed >> 4) % 400;
        const int v = (int) (seed % 200) - 100;
        fnt_insert_kernval(&k, l, r, v, 1);
        want[{l, r}] = v;
    }
    // The largest 16-bit glyph id as left glyph, outside the random range.
    fnt_insert_kernval(&k, 65535, 65534, -12, 1);
    want[{65535, 65534}] = -12;
    fnt_prepare_kerntab(&k);
    // Preparation must have collapsed the duplicates, leaving one entry for each distinct pair of
    // the map.
    ASSERT_EQ(k.kerningpairs, (int) want.size());
    for (const auto &[pair, v] : want)
        ASSERT_EQ(fnt_gidpair2kernval(&k, pair.first, pair.second), v)
            << pair.first << " " << pair.second;
    // A grid over the same id range: 58 left ids by 134 right ids. With at most 3000 of 160000
    // possible pairs drawn, nearly all of it tests misses.
    for (int l = 1; l <= 400; l += 7)
        for (int r = 1; r <= 400; r += 3)
            if (!want.count({l, r})) {
                ASSERT_EQ(fnt_gidpair2kernval(&k, l, r), 0) << l << " " << r;
            }
    EXPECT_EQ(fnt_gidpair2kernval(&k, 65535, 65535), 0);
    // An id that does not fit in 16 bits must miss rather than match some other pair.
    EXPECT_EQ(fnt_gidpair2kernval(&k, 70000, 5), 0);
    /* a pair added later (behind all others, so that the unsorted table
     * still finds it) is found before the table is prepared again, and
     * after it, though its key is that of an empty slot */
    fnt_insert_kernval(&k, 65535, 65535, 33, 1);
    EXPECT_EQ(fnt_gidpair2kernval(&k, 65535, 65535), 33);
    // Preparing a table a second time must take in the new pair and keep the old ones, such as
    // (65535, 65534).
    fnt_prepare_kerntab(&k);
    EXPECT_EQ(fnt_gidpair2kernval(&k, 65535, 65535), 33);
    EXPECT_EQ(fnt_gidpair2kernval(&k, 65535, 65534), -12);
    // The random draw may or may not have produced (7, 5), so the expected value comes from the
    // map, with 0 for a missing pair.
    const auto seven_five = want.find({7, 5});
    EXPECT_EQ(fnt_gidpair2kernval(&k, 7, 5), seven_five != want.end() ? seven_five->second : 0);
    fnt_cleanup_font(&k);
}

TEST_F(Font, PrivateUseValues)
{
    for (pdc_uint32 u = 0xE000; u <= 0xE0FF; u++)
        fnt_set_puabit(&f, u);
    // The search starts at 0xE000, passes over the 256 values marked as used and returns 0xE100.
    // Returning a value also uses it up, hence 0xE101 on the next call.
    EXPECT_EQ(fnt_get_nextpua(&f), 0xE100);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xE101);
    // Moves the counter to the last value handed out in the 16-bit area; the call after it jumps
    // to 0xF0000, the start of plane 15.
    f.nextpua = 0xF5FF;
    EXPECT_EQ(fnt_get_nextpua(&f), 0xF5FF);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xF0000);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xF0001);

    f.numglyphs = 10;
    fnt_alloc_arrays(&f, FNT_MASK_PUAGIDS);
    pdc_ushort a[] = {0x66, 0x69}, b[] = {0x41};
    // Glyph 7 is entered before glyph 3, so the lookups below must not depend on ascending
    // insertion.
    fnt_insert_puagid(&f, 7, a, 2);
    fnt_insert_puagid(&f, 3, b, 1);
    fnt_insert_puagid(&f, 7, b, 1);                  /* keeps its values */
    pdc_ushort out[8];
    // The return value is the number of values written to out. The assertion stops the test before
    // out[1] is read from a shorter list.
    ASSERT_EQ(fnt_puagid2uvlist(&f, 7, out), 2);
    EXPECT_EQ(out[1], 0x69);
    EXPECT_EQ(fnt_puagid2uvlist(&f, 3, out), 1);
    // A glyph that was never entered has an empty list, reported as 0.
    EXPECT_EQ(fnt_puagid2uvlist(&f, 4, out), 0);
}

TEST_F(Font, EncodingAppliedToGlyphs)
{
    /* glyphs: 0 .notdef, 1 A, 2 "Euro" at a private value, 3 space */
    f.numglyphs = 4;
    fnt_alloc_arrays(&f, FNT_MASK_UNICODES | FNT_MASK_GLYPHNAMES | FNT_MASK_UNIDIRECT |
                             FNT_MASK_RANGES | FNT_MASK_GCODES | FNT_MASK_CODEGIDS |
                             FNT_MASK_PUAGIDS);
    const char *names[] = {".notdef", "A", "Euro", "space"};
    pdc_uint32 uvs[] = {0, 0x41, 0xE001, 0x20};
    for (int g = 0; g < 4; g++) {
        // The slots point straight at the string literals; the cast only drops const.
        f.glyphnames[g] = const_cast<char *>(names[g]);
        fnt_map_gid(&f, g, uvs[g]);
        // Value 0 means that the glyph has no Unicode value, so .notdef stays out of the lookup
        // table.
        if (uvs[g])
            fnt_insert_unicode(&f, uvs[g], g, pdc_true);
    }
    fnt_prepare_unicodetab(&f);
    // A and space count as mapped; .notdef has no value and Euro only a private one.
    EXPECT_EQ(f.nmapped, 2);
    EXPECT_EQ(fnt_glyphname2gid(&f, "Euro"), 2);
    // A missing name gives -1, which keeps it apart from glyph 0.
    EXPECT_EQ(fnt_glyphname2gid(&f, "nosuch"), -1);
    EXPECT_EQ(fnt_glyphname2unicode(&f, "A"), 0x41);

    f.encoding = PDC_ENC_WINANSI;
    int n = fnt_create_encoding(&f);
    // The result is not the number of codes with a glyph: 0x20, 0x41, 0x80 and 0xA0 all find one,
    // but the last shares glyph 3 with 0x20.
    EXPECT_EQ(n, 3);
    // WinAnsi has U+20AC at 0x80. Glyph 2 carries only 0xE001, so it is its name that links it to
    // this code.
    EXPECT_EQ(f.codegids[0x80], 2);
    EXPECT_EQ(f.codegids[0x41], 1);
    EXPECT_EQ(f.codegids[0xA0], 3);         /* no-break space approximated by space */
    EXPECT_EQ(f.gcodes[3], 0x20);           /* a glyph keeps its first code */
    // The encoding step adds Unicode values to the font, here U+20AC, so the range table is
    // prepared again before the lookup.
    fnt_prepare_unicodetab(&f);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x20AC), 2);
    pdc_ushort out[8];
    ASSERT_EQ(fnt_puagid2uvlist(&f, 2, out), 1);
    // The glyph keeps its private value, and its real character is recorded in the list behind it.
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(f.codegids[0x09], 0);         /* controls never mapped */
}

TEST(FontKeywords, WeightsAndTypes)
{
    EXPECT_EQ(fnt_check_weight(PDC_NO_KEYCODE), 400);
    // Weights are brought to whole hundreds from 100 to 1000: a single digit is multiplied by 100,
    // 550 goes down to 500 and 1200 is cut to 1000. No weight given means 400.
    EXPECT_EQ(fnt_check_weight(1200), 1000);
    EXPECT_EQ(fnt_check_weight(7), 700);
    EXPECT_EQ(fnt_check_weight(550), 500);
    EXPECT_EQ(fnt_weight2stemv(400), 88);
    EXPECT_EQ(fnt_weight2stemv(700), 166);
    // The two conversions are not exact inverses: 400 becomes stem width 88, and 88 comes back as
    // 401.
    EXPECT_EQ(fnt_stemv2weight(88), 401);
    EXPECT_EQ(fnt_stemv2weight(50), 0);
    EXPECT_EQ(fnt_macfontstyle2weight(1), 700);
    EXPECT_STREQ(fnt_weight2weightname(600), "Semibold");
    EXPECT_EQ(fnt_weightname2weight("BOLD"), 700);
    EXPECT_EQ(fnt_weightname2weight("nosuch"), PDC_NO_KEYCODE);
    // An unknown type name has a code of its own, 11, and an unknown code yields an empty string
    // rather than a null pointer.
    EXPECT_EQ(fnt_get_pdf_fonttype_code("Foo"), 11);
    EXPECT_EQ(fnt_get_pdf_fonttype_code("CIDFontType2"), 4);
    EXPECT_STREQ(fnt_get_pdf_fonttype_name(42), "");
    EXPECT_STREQ(fnt_get_pdf_fonttype_desc(7), "Type 1 CFF (CID)");
}

/* ---- the built-in standard fonts against the AFM data they come from ---- */

#include <map>
#include <sstream>
#include <string>

#include "ft_cid.h"
#include "ft_corefont.h"
#include "testkit.h"
#include "text_pattern.h"

namespace {

// Reference data for one font. The vector keeps the file order, because the test matches entry g
// with glyph g + 1; kerning is keyed by names since AFM files have no glyph ids.
struct AfmData {
    std::vector<std::pair<std::string, int>> glyphs;        /* name, WX in file order */
    std::map<std::pair<std::string, std::string>, int> kerning;
};

// Unpacks one AFM file from the PDFBox jar and picks the metrics and kerning lines by pattern,
// skipping all others. If nothing matches, both containers stay empty, and the caller asserts that
// there are glyphs.
AfmData read_afm(const std::string &font)
{
    AfmData d;
    RunResult r = run("unzip -p /usr/share/java/pdfbox2.jar org/apache/pdfbox/resources/afm/" +
                      font + ".afm");
    std::istringstream in(r.out);
    std::string line;
    // The width is group 1 and the name group 2: "C 32 ; WX 278 ; N space ; ..." gives 278 and
    // "space". Glyphs without a code have C -1, hence the optional sign.
    static const TextPattern glyph("C -?[0-9]+ ; WX ([0-9]+) ; N ([^ ;]+) ;.*");
    static const TextPattern kern("KPX ([^ ]+) ([^ ]+) (-?[0-9]+)\\s*");
    TextMatch m;
    while (std::getline(in, line)) {
        // getline splits at the line feed only, so the carriage return of a CRLF file would
        // otherwise stay on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (glyph.match(line, &m))
            d.glyphs.emplace_back(m[2], std::stoi(m[1]));
        else if (kern.match(line, &m))
            d.kerning[{m[1], m[2]}] = std::stoi(m[3]);
    }
    return d;
}

/* fontTools' glyph-list value of each glyph of the AFM file, by name
 * (0 for a name the list does not know or maps to several characters). */
std::map<std::string, unsigned> agl_values(const std::string &font)
{
    std::map<std::string, unsigned> v;
    RunResult r = run("/usr/bin/python3 '" KESTRO_SOURCE_DIR "/tests/font/agl_reference.py' '" +
                      font + "'");
    std::istringstream in(r.out);
    std::string name, hex;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // A name without a value ends the stream, and the failed read then leaves hex untouched.
        // Without clearing, such a name would take over the value of the line before.
        hex.clear();
        fields >> name >> hex;
        // A plus sign joins the values of a name that stands for several characters; like a
        // missing value, that becomes 0.
        v[name] = hex.empty() || hex.find('+') != std::string::npos
                      ? 0u
                      : (unsigned) std::stoul(hex, nullptr, 16);
    }
    return v;
}

// Same set-up under a suite name of its own.
class CoreFont : public Font {};

}  // namespace

/* Every standard font: glyph 0 .notdef, then the AFM's glyphs with their
 * widths and the glyph list's Unicode value of their names (none lost);
 * the kerning pairs are the AFM's, sorted by glyph pair. */
TEST_F(CoreFont, TablesFollowTheMetricsFiles)
{
    ASSERT_TRUE(file_exists("/usr/share/java/pdfbox2.jar"));
    for (int i = 0; i < FNT_NUM_BASE14; i++) {
        const char *name = fnt_base14_names[i];
        SCOPED_TRACE(name);
        fnt_font font;
        fnt_init_font(pdc, &font);
        ASSERT_EQ(fnt_fill_core_font(&font, name, pdc_true), 1);
        AfmData afm = read_afm(name);
        std::map<std::string, unsigned> agl = agl_values(name);
        ASSERT_FALSE(afm.glyphs.empty());
        // The map is keyed by name, so equal sizes also show that no glyph name occurs twice.
        ASSERT_EQ(agl.size(), afm.glyphs.size());
        ASSERT_EQ(font.numglyphs, (int) afm.glyphs.size() + 1);
        EXPECT_STREQ(font.glyphnames[1], "space");
        EXPECT_EQ(font.unicodes[0], 0u);
        for (size_t g = 0; g < afm.glyphs.size(); g++) {
            // Entry g of the AFM file is glyph g + 1, because .notdef takes glyph 0.
            const std::string &gname = afm.glyphs[g].first;
            EXPECT_EQ(font.glyphnames[g + 1], gname);
            EXPECT_EQ(font.widths[g + 1], afm.glyphs[g].second) << gname;
            // Needed beside the next check: a name missing from the map would be inserted as 0 and
            // could match a lost value in the font.
            EXPECT_NE(agl[gname], 0u) << gname;
            EXPECT_EQ(font.unicodes[g + 1], agl[gname]) << gname;
        }
        // rfind with start 0 is a prefix test. Only the Helvetica and Times families are expected
        // to have kerning pairs.
        bool haskern = std::string(name).rfind("Helvetica", 0) == 0 ||
                       std::string(name).rfind("Times", 0) == 0;
        ASSERT_EQ(font.kerningpairs, haskern ? (int) afm.kerning.size() : 0);
        for (int k = 0; k < font.kerningpairs; k++) {
            const fnt_kernpair &kp = font.kernpairs[k];
            auto it = afm.kerning.find({font.glyphnames[kp.left], font.glyphnames[kp.right]});
            ASSERT_NE(it, afm.kerning.end());
            EXPECT_EQ(kp.value, it->second);
            if (k > 0) {
                const fnt_kernpair &prev = font.kernpairs[k - 1];
                // Left glyph in the high half, right glyph in the low half: (1, 2) gives 65538. A
                // strictly rising key rules out duplicates, so with equal counts and every pair
                // found, the two sets are the same.
                EXPECT_LT((prev.left << 16) | prev.right, (kp.left << 16) | kp.right);
            }
        }
        EXPECT_EQ(font.isstdfont, 1);
        EXPECT_EQ(font.issymbfont, (font.flags & 4) ? 1 : 0);
        fnt_cleanup_font(&font);
    }
}

TEST_F(CoreFont, NamesMetricsAndSharedTables)
{
    // Names must match exactly, including case. Arial is known as an alternative name, but the
    // fill function does not resolve it.
    EXPECT_EQ(fnt_fill_core_font(&f, "helvetica", pdc_true), 0);
    EXPECT_EQ(fnt_fill_core_font(&f, "Arial", pdc_true), 0);
    EXPECT_TRUE(fnt_is_alt_standard_font("Arial"));
    EXPECT_FALSE(fnt_is_standard_font("Arial"));
    EXPECT_STREQ(fnt_get_abb_std_fontname("Times-BoldItalic"), "TiBI");
    EXPECT_EQ(fnt_get_abb_std_fontname("Times"), nullptr);

    ASSERT_EQ(fnt_fill_core_font(&f, "Courier-Bold", pdc_true), 1);
    EXPECT_EQ(f.kerningpairs, 0);
    // This compares pointers: the record uses the static table itself, not a copy. The ownmask
    // check below confirms that the record does not claim to own it.
    EXPECT_EQ(f.widths, fnt_core_font_tables[0].widths);
    EXPECT_EQ(f.ownmask & FNT_MASK_WIDTHS, 0u);
    // 262179 is 262144 + 32 + 2 + 1, so the bit of value 4 that goes with issymbfont is clear.
    EXPECT_EQ(f.flags, 262179);
    EXPECT_STREQ(f.familyname, "Courier");

    fnt_font t;
    fnt_init_font(pdc, &t);
    // With pdc_false the kerning pairs are left out, though the Times fonts have them.
    ASSERT_EQ(fnt_fill_core_font(&t, "Times-BoldItalic", pdc_false), 1);
    EXPECT_STREQ(t.familyname, "Times");
    EXPECT_DOUBLE_EQ(t.italicAngle, -16.333);
    EXPECT_EQ(t.kerningpairs, 0);
    fnt_cleanup_font(&t);
    fnt_init_font(pdc, &t);
    ASSERT_EQ(fnt_fill_core_font(&t, "Symbol", pdc_true), 1);
    EXPECT_STREQ(t.familyname, "Symbol");
    EXPECT_EQ(t.issymbfont, 1);
    EXPECT_EQ(t.numglyphs, 191);
    /* codes of the built-in encoding */
    int alpha = fnt_glyphname2gid(&t, "alpha");
    // A missing name would give -1, which must not be used as an index below.
    ASSERT_GT(alpha, 0);
    EXPECT_EQ(t.gcodes[alpha], 97);
    EXPECT_EQ(t.codegids[97], alpha);
    fnt_cleanup_font(&t);
}

TEST_F(CoreFont, PreinstalledCidFonts)
{
    // Only 0 means that the name is unknown; a known font can give a negative result, so a test
    // for greater than 0 would miss HeiseiMin-W3.
    EXPECT_EQ(fnt_get_preinstalled_cidfont("HeiseiMin-W3"), -1);
    EXPECT_EQ(fnt_get_preinstalled_cidfont("KozMinPro-Regular-Acro"), 1);
    EXPECT_EQ(fnt_get_preinstalled_cidfont("STSong-Light"), 2);
    EXPECT_EQ(fnt_get_preinstalled_cidfont("Helvetica"), 0);

    ASSERT_EQ(fnt_fill_preinstalled_cidfont(&f, "HeiseiMin-W3"), 1);
    EXPECT_EQ(f.charcoll, 1);
    EXPECT_EQ(f.numglyphs, 23058);
    EXPECT_EQ(f.type, fnt_CIDFontType0);
    EXPECT_LT(f.widths[1], 500);              /* the proportional space */
    EXPECT_EQ(f.widths[231], 500);            /* half-width range */
    EXPECT_EQ(f.widths[632], 500);
    EXPECT_EQ(f.widths[633], 1000);
    // The last CID, as 23058 glyphs are numbered from 0.
    EXPECT_EQ(f.widths[23057], 1000);
    EXPECT_NE(fnt_get_cid_widths_array(&f), nullptr);
    EXPECT_EQ(fnt_fill_preinstalled_cidfont(&f, "Helvetica"), 0);
}

/* The proportional Latin CIDs of the preinstalled fonts have the widths of
 * the Noto CJK design (serif or sans) of their collection's region: "A"
 * is CID 34 in Japan1 and GB1. */
TEST_F(CoreFont, PreinstalledCidFontsHaveProportionalLatinWidths)
{
    // Prints one line for each font face: its family name, then the advance width of "A"
    // (character 65). The order of the tuples must agree with that of the cases below.
    RunResult r = run("/usr/bin/python3 -c \"from fontTools.ttLib import TTCollection\n"
                      "for d, m in (('Serif', 0), ('Sans', 0), ('Serif', 2)):\n"
                      "  f = TTCollection('/usr/share/fonts/opentype/noto/Noto%sCJK-Regular.ttc'"
                      " % d).fonts[m]\n"
                      "  print(f['name'].getDebugName(1), f['hmtx'][f.getBestCmap()[65]][0])\"");
    if (r.status != 0)
        GTEST_SKIP() << "Noto CJK fonts or fontTools missing";
    std::istringstream in(r.out);
    struct Case {
        const char *font;
        const char *design;
    } cases[] = {{"HeiseiMin-W3", "Noto Serif CJK JP"},
                 {"KozGoPro-Medium", "Noto Sans CJK JP"},
                 {"STSong-Light", "Noto Serif CJK SC"}};
    std::string line;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.font);
        ASSERT_TRUE(std::getline(in, line));
        // Makes sure that the face index picked the expected design and region before its width is
        // used as reference.
        ASSERT_EQ(line.rfind(c.design, 0), 0u) << line;
        // Family names contain spaces, so the width is taken from behind the last one.
        int want = std::stoi(line.substr(line.rfind(' ') + 1));
        // f is already initialised by SetUp or the previous round, so it is released first;
        // TearDown releases the last one.
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        ASSERT_EQ(fnt_fill_preinstalled_cidfont(&f, c.font), 1);
        EXPECT_EQ(f.widths[34], want);
        // A full-width "A" would be 1000, so this shows that the reference itself is proportional.
        EXPECT_LT(want, 1000);
    }
}
