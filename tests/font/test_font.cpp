/* The generic font record: Unicode lookup and range table, kerning pairs,
 * private-use values, glyph names, the 8-bit font encoding, weights,
 * keywords and the message table. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ft_font.h"
#include "pc_encoding.h"
#include "../pdcore/uni_core_fixture.h"

namespace {

class Font : public unitest::CoreTest {
protected:
    fnt_font f;
    void SetUp() override
    {
        CoreTest::SetUp();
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
    EXPECT_EQ(f.type, fnt_unknownType);
    EXPECT_EQ(f.encoding, PDC_ENC_INVALID);
    EXPECT_EQ(f.cmap, -1);
    EXPECT_EQ(f.defWidth, 250);
    EXPECT_EQ(f.ascender, -32768);
    EXPECT_EQ(f.nextpua, 0xE000);
    EXPECT_EQ(raised([&] { fnt_error<FNT_E_CMAP_ILLSYNTAX>(pdc, "X", "12"); }), 7104);
    EXPECT_EQ(errmsg(), "CMap 'X' at offset 12: Illegal syntax");
    EXPECT_EQ(raised([&] { fnt_error<FNT_E_PDF_READFONT>(pdc); }), 7201);
    EXPECT_EQ(errmsg(), "Couldn't read embedded font data");
}

TEST_F(Font, UnicodeLookupAndRanges)
{
    f.numglyphs = 100;
    fnt_alloc_arrays(&f, FNT_MASK_UNIDIRECT | FNT_MASK_RANGES);
    fnt_insert_unicode(&f, 0x41, 5, pdc_true);
    fnt_insert_unicode(&f, 0x41, 6, pdc_true);     /* the first mapping wins */
    EXPECT_EQ(fnt_unicode2gid(&f, 0x41), 5);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x42), 0);

    /* merging, a new run, conflicts */
    for (pdc_uint32 u = 0x0541; u <= 0x0543; u++)
        fnt_insert_unicode(&f, u, 10 + (int) (u - 0x0541), pdc_true);
    fnt_insert_unicode(&f, 0x0546, 20, pdc_true);
    fnt_insert_unicode(&f, 0x0544, 13, pdc_false);
    fnt_insert_unicode(&f, 0x0545, 14, pdc_false);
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
    EXPECT_EQ(f.nranges, 4);
    EXPECT_EQ(f.maxunicode, 0x0700);
}

TEST_F(Font, KerningPairsCollapseByFlagInInsertionOrder)
{
    struct Pair {
        int l, r, v, flag;
    };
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
        for (const Pair &p : c.in)
            fnt_insert_kernval(&k, p.l, p.r, p.v, p.flag);
        fnt_prepare_kerntab(&k);
        EXPECT_EQ(fnt_gidpair2kernval(&k, 5, 7), c.want);
        EXPECT_EQ(fnt_gidpair2kernval(&k, 100, 101), 100);
        EXPECT_EQ(fnt_gidpair2kernval(&k, 7, 5), 0);
        fnt_cleanup_font(&k);
    }
}

TEST_F(Font, PrivateUseValues)
{
    for (pdc_uint32 u = 0xE000; u <= 0xE0FF; u++)
        fnt_set_puabit(&f, u);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xE100);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xE101);
    f.nextpua = 0xF5FF;
    EXPECT_EQ(fnt_get_nextpua(&f), 0xF5FF);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xF0000);
    EXPECT_EQ(fnt_get_nextpua(&f), 0xF0001);

    f.numglyphs = 10;
    fnt_alloc_arrays(&f, FNT_MASK_PUAGIDS);
    pdc_ushort a[] = {0x66, 0x69}, b[] = {0x41};
    fnt_insert_puagid(&f, 7, a, 2);
    fnt_insert_puagid(&f, 3, b, 1);
    fnt_insert_puagid(&f, 7, b, 1);                  /* keeps its values */
    pdc_ushort out[8];
    ASSERT_EQ(fnt_puagid2uvlist(&f, 7, out), 2);
    EXPECT_EQ(out[1], 0x69);
    EXPECT_EQ(fnt_puagid2uvlist(&f, 3, out), 1);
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
        f.glyphnames[g] = const_cast<char *>(names[g]);
        fnt_map_gid(&f, g, uvs[g]);
        if (uvs[g])
            fnt_insert_unicode(&f, uvs[g], g, pdc_true);
    }
    fnt_prepare_unicodetab(&f);
    EXPECT_EQ(f.nmapped, 2);
    EXPECT_EQ(fnt_glyphname2gid(&f, "Euro"), 2);
    EXPECT_EQ(fnt_glyphname2gid(&f, "nosuch"), -1);
    EXPECT_EQ(fnt_glyphname2unicode(&f, "A"), 0x41);

    f.encoding = PDC_ENC_WINANSI;
    int n = fnt_create_encoding(&f);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(f.codegids[0x80], 2);
    EXPECT_EQ(f.codegids[0x41], 1);
    EXPECT_EQ(f.codegids[0xA0], 3);         /* no-break space approximated by space */
    EXPECT_EQ(f.gcodes[3], 0x20);           /* a glyph keeps its first code */
    fnt_prepare_unicodetab(&f);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x20AC), 2);
    pdc_ushort out[8];
    ASSERT_EQ(fnt_puagid2uvlist(&f, 2, out), 1);
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(f.codegids[0x09], 0);         /* controls never mapped */
}

TEST(FontKeywords, WeightsAndTypes)
{
    EXPECT_EQ(fnt_check_weight(PDC_NO_KEYCODE), 400);
    EXPECT_EQ(fnt_check_weight(1200), 1000);
    EXPECT_EQ(fnt_check_weight(7), 700);
    EXPECT_EQ(fnt_check_weight(550), 500);
    EXPECT_EQ(fnt_weight2stemv(400), 88);
    EXPECT_EQ(fnt_weight2stemv(700), 166);
    EXPECT_EQ(fnt_stemv2weight(88), 401);
    EXPECT_EQ(fnt_stemv2weight(50), 0);
    EXPECT_EQ(fnt_macfontstyle2weight(1), 700);
    EXPECT_STREQ(fnt_weight2weightname(600), "Semibold");
    EXPECT_EQ(fnt_weightname2weight("BOLD"), 700);
    EXPECT_EQ(fnt_weightname2weight("nosuch"), PDC_NO_KEYCODE);
    EXPECT_EQ(fnt_get_pdf_fonttype_code("Foo"), 11);
    EXPECT_EQ(fnt_get_pdf_fonttype_code("CIDFontType2"), 4);
    EXPECT_STREQ(fnt_get_pdf_fonttype_name(42), "");
    EXPECT_STREQ(fnt_get_pdf_fonttype_desc(7), "Type 1 CFF (CID)");
}
