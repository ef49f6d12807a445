/* TrueType/OpenType reader: installed fonts against fontTools, collections,
 * recognition, the table readers, cmap choice and mappings, built-in
 * encodings, CFF values and the CFF parsing primitives; hostile images. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ft_truetype.h"
#include "pc_encoding.h"
#include "testkit.h"
#include "tt_builder.h"
#include "../pdcore/uni_core_fixture.h"

namespace {

using ttb::Bytes;

// These are absolute installation paths. Each test that uses one checks that the file exists and
// skips if it doesn't, so a machine without the font reports a skip and not a failure.
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char *const kNotoCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char *const kURW = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
const char *const kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

/* fontTools' view of a font, parsed from tt_reference.py's lines. */
struct Reference {
    // A line that is not a map, advance or name line is stored twice, under "kind key" and under
    // the kind alone. For the bare kind, the last line read wins.
    std::map<std::string, std::string> values;
    std::vector<std::pair<unsigned, int>> maps;
    // Indexed by glyph only because the script's lines are expected in glyph order from 0; the
    // glyph number on each line is read but not checked.
    std::vector<int> adv;
    std::vector<std::pair<int, std::string>> gnames;
    // Stays false unless the script exits with status 0, so callers assert it before they trust an
    // empty map or list.
    bool ok = false;
};

// Runs the Python script on the font and sorts its output lines by their first word. A negative
// member means a plain font file, and no member argument is then passed.
Reference reference(const std::string &file, int member)
{
    Reference ref;
    std::string cmd = "/usr/bin/python3 '" KESTRO_SOURCE_DIR "/tests/font/tt_reference.py' '" +
                      file + "'";
    if (member >= 0)
        cmd += " " + std::to_string(member);
    RunResult r = run(cmd);
    if (r.status != 0)
        return ref;
    // The output is taken line by line and each line gets a stream of its own, so a short or odd
    // line cannot shift the fields of the next one.
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "map") {
            unsigned uv;
            int gid;
            ls >> uv >> gid;
            ref.maps.emplace_back(uv, gid);
        } else if (kind == "adv") {
            int g, a;
            ls >> g >> a;
            ref.adv.push_back(a);
        } else if (kind == "gname" || kind == "cffname") {
            int g;
            std::string n;
            ls >> g >> n;
            ref.gnames.emplace_back(g, n);
        } else {
            std::string key;
            ls >> key;
            std::string rest;
            std::getline(ls, rest);
            // Only the one separating space is removed. For "name family Deja Vu", key is "family"
            // and rest is " Deja Vu", which becomes "Deja Vu" with its inner space intact.
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            // A one-value line such as "glyphs 120" has its value in key and an empty rest. The
            // second assignment therefore makes values["glyphs"] equal "120", while "name family
            // X" gives values["name"] equal to "family X".
            ref.values[kind + " " + key] = rest;
            ref.values[kind] = rest.empty() ? key : key + " " + rest;
        }
    }
    ref.ok = true;
    return ref;
}

// Fixture with one font record and at most one reader on it. A test goes through check,
// open_reader and fnt_read_tt in that order; the helpers bundle these steps, and a test that must
// set a reader flag before reading calls them one by one.
class TrueType : public unitest::CoreTest {
protected:
    fnt_font f;
    // Null until open_reader runs. Loops set it back to null right after deleting the reader, so
    // an assertion that leaves the test early does not make TearDown delete the same reader again.
    tt_file *ttf = nullptr;
    void SetUp() override
    {
        CoreTest::SetUp();
        fnt_register_errtab(pdc);
        fnt_init_font(pdc, &f);
    }
    void TearDown() override
    {
        // The reader was created on &f, so it goes before the font record is cleaned up. Tests
        // that start over with a new font keep the same order.
        fnt_delete_tt(ttf);
        fnt_cleanup_font(&f);
        CoreTest::TearDown();
    }
    /* Keeps the image in the font and opens a reader on it. */
    int check_image(const Bytes &img, const char *fontname = nullptr)
    {
        // The image is passed from memory with a null file name. A reader is opened only for
        // result 1, so after any other result ttf keeps its earlier value.
        int rc = fnt_check_tt_image(pdc, img.data(), img.size(), nullptr, fontname, &f, pdc_true);
        if (rc == 1)
            open_reader();
        return rc;
    }
    void open_reader()
    {
        // Overwrites ttf without deleting what it pointed to; a test that opens a second reader
        // has to delete the first one itself.
        ttf = fnt_new_tt(pdc, &f);
        // Set for fonts that came from a file as well, since both kinds go through this helper.
        ttf->inmemory = pdc_true;
    }
    // Folds each check result other than 1 into 0. A caller that needs to know why the font was
    // refused looks at pdc_get_errnum afterwards.
    int read(const Bytes &img, const char *fontname = nullptr)
    {
        if (check_image(img, fontname) != 1)
            return 0;
        return fnt_read_tt(ttf);
    }
    // Same steps for a font on disk. The font name picks a member of a collection, either by index
    // as in ":2" or by name.
    int read_file(const char *file, const char *fontname = nullptr)
    {
        if (fnt_check_tt_font(pdc, file, fontname, &f, pdc_true) != 1)
            return 0;
        open_reader();
        return fnt_read_tt(ttf);
    }
    int width(int adv, int upem) const
    {
        // Converts font units to thousandths of the em, rounding halves up: 1000 units at 2048 per
        // em are 488.28 and give 488. The constant is a double so that the division keeps its
        // fraction.
        double r = adv * 1000.0 / upem;
        return (int) std::floor(r + 0.5);
    }
};

// The interpreter counts as part of the requirement because reference() runs it by this path. A
// script that starts but fails is not a skip: it leaves ok false and fails the test.
bool have_font(const char *file)
{
    return file_exists(file) && file_exists("/usr/bin/python3");
}

}  // namespace

/* Names, OS/2 values, the chosen cmap, every mapping, every width and the
 * post glyph names equal fontTools' reading of the installed fonts. */
TEST_F(TrueType, InstalledFontsEqualFontTools)
{
    // Member -1 marks a single-font file. For the collection, 2 is an index counted from 0, given
    // to the script as a number and to the reader as ":2".
    struct Case {
        const char *file;
        int member;
    } cases[] = {{kDejaVu, -1}, {kLiberation, -1}, {kNotoCJK, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The skip returns from the whole test, so a missing font also leaves out the cases after
        // it.
        if (!have_font(c.file))
            GTEST_SKIP() << "font missing: " << c.file;
        Reference ref = reference(c.file, c.member);
        ASSERT_TRUE(ref.ok);
        // Everything from the previous font is dropped and the record initialised again, so no
        // width, name or mapping can leak into the next comparison.
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // For single fonts this string would be ":-1", but it is not passed on; the call below
        // hands over a null name instead.
        std::string sel = ":" + std::to_string(c.member);
        ASSERT_EQ(read_file(c.file, c.member >= 0 ? sel.c_str() : nullptr), 1) << errmsg();

        EXPECT_EQ(ttf->familyname, ref.values["name family"]);
        EXPECT_EQ(ttf->fullname, ref.values["name full"]);
        EXPECT_EQ(ttf->psname, ref.values["name ps"]);
        EXPECT_EQ(std::to_string(ttf->glyphcount), ref.values["glyphs"]);
        EXPECT_EQ(std::to_string(ttf->unitsperem), ref.values["upem"]);
        const tt_os2rec *o = ttf->os2;
        ASSERT_NE(o, nullptr);
        std::map<std::string, long> mine = {
            {"version", o->version}, {"xAvgCharWidth", o->xAvgCharWidth},
            {"usWeightClass", o->usWeightClass}, {"usWidthClass", o->usWidthClass},
            {"fsType", o->fsType}, {"sTypoAscender", o->sTypoAscender},
            {"sTypoDescender", o->sTypoDescender}, {"sTypoLineGap", o->sTypoLineGap},
            {"usWinAscent", o->usWinAscent}, {"usWinDescent", o->usWinDescent},
            {"fsSelection", o->fsSelection}, {"usLastCharIndex", o->usLastCharIndex},
            {"ulCodePageRange1", (long) o->ulCodePageRange1},
            {"ulCodePageRange2", (long) o->ulCodePageRange2},
            {"sxHeight", o->sxHeight}, {"sCapHeight", o->sCapHeight}};
        // Looking up a key the script did not print inserts an empty string, which differs from
        // any number. A value absent from the reference therefore fails instead of passing
        // unnoticed.
        for (const auto &[k, v] : mine)
            EXPECT_EQ(std::to_string(v), ref.values["os2 " + k]) << k;
        EXPECT_EQ(std::string(o->achVendID), ref.values["os2 achVendID"]);

        std::ostringstream chosen;
        // Builds a string such as "3 10 12" from platform, encoding and format, to match the
        // reference line as it was stored under the bare kind.
        chosen << ttf->cmap->platform << " " << ttf->cmap->encoding << " " << ttf->cmap->format;
        EXPECT_EQ(chosen.str(), ref.values["cmap"]);

        int upem = ttf->unitsperem;
        // A fatal assertion, because the width loop below indexes ref.adv by glyph number and a
        // shorter list would be read past its end.
        ASSERT_EQ((int) ref.adv.size(), ttf->glyphcount);
        int bad = 0;
        // The counter is raised only on a mismatch, since && stops earlier otherwise. The first
        // four mismatches are printed, and the check after the loop still reports the full number.
        // The width and name loops work the same way.
        for (const auto &[uv, gid] : ref.maps)
            if (gid < ttf->glyphcount && fnt_unicode2gid(&f, uv) != gid && ++bad < 5)
                ADD_FAILURE() << std::hex << "U+" << uv << std::dec << " -> " << gid
                              << ", read " << fnt_unicode2gid(&f, uv);
        EXPECT_EQ(bad, 0);
        bad = 0;
        for (int g = 0; g < ttf->glyphcount; g++)
            if (fnt_tt_gid2width(ttf, g) != width(ref.adv[g], upem) && ++bad < 5)
                ADD_FAILURE() << "width of glyph " << g;
        EXPECT_EQ(bad, 0);
        bad = 0;
        // The array and the entry are tested for null before the comparison, so a font read
        // without names counts as a mismatch and does not crash.
        for (const auto &[g, n] : ref.gnames)
            if ((f.glyphnames == nullptr || f.glyphnames[g] == nullptr ||
                 n != f.glyphnames[g]) && ++bad < 5)
                ADD_FAILURE() << "glyph name of " << g << ": " << n;
        EXPECT_EQ(bad, 0);
        // Empty when the script printed no CFF font name, as for a font with TrueType outlines;
        // the CFF comparisons are then left out.
        if (!ref.values["cff fontname"].empty()) {
            ASSERT_NE(ttf->cff, nullptr);
            std::ostringstream bbox;
            bbox << ttf->cff->fontbbox[0] << " " << ttf->cff->fontbbox[1] << " "
                 << ttf->cff->fontbbox[2] << " " << ttf->cff->fontbbox[3];
            EXPECT_EQ(bbox.str(), ref.values["cff bbox"]);
            EXPECT_EQ(std::to_string(ttf->cff->underlinepos) + " " +
                          std::to_string(ttf->cff->underlinethick),
                      ref.values["cff underline"]);
            EXPECT_EQ(std::to_string(ttf->cff->globalsubrcount), ref.values["cff gsubrs"]);
            // The CFF glyph count is compared with the same glyphcount that was checked against
            // the general "glyphs" line, so the two sources must agree.
            EXPECT_EQ(std::to_string(ttf->glyphcount), ref.values["cff glyphs"]);
            // Only a CID-keyed CFF has a registry, ordering and supplement entry, so its presence
            // in the reference decides whether the CID flags are expected.
            if (!ref.values["cff ros"].empty()) {
                EXPECT_TRUE(ttf->cidkeyed);
                EXPECT_TRUE(ttf->adoberegistry);
                EXPECT_EQ(ttf->charcoll, cc_identity);
            }
        }
    }
}

/* CFF values with subset data kept: Private DICT widths, FDArray and
 * FDSelect of a CID-keyed font, names and charset of a name-keyed one. */
TEST_F(TrueType, CffDetailsEqualFontTools)
{
    // The selector and the member number must name the same font, one for the reader and one for
    // the script. The second case is a plain file and has neither.
    struct Case {
        const char *file;
        const char *sel;
        int member;
    } cases[] = {{kNotoCJK, ":0", 0}, {kURW, nullptr, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        if (!have_font(c.file))
            GTEST_SKIP() << "font missing: " << c.file;
        Reference ref = reference(c.file, c.member);
        ASSERT_TRUE(ref.ok);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // read_file can't be used here: it calls fnt_read_tt at once, and keepcff has to be set
        // between opening the reader and reading.
        ASSERT_EQ(fnt_check_tt_font(pdc, c.file, c.sel, &f, pdc_true), 1);
        open_reader();
        ttf->keepcff = pdc_true;
        ASSERT_EQ(fnt_read_tt(ttf), 1) << errmsg();
        tt_cffrec *cff = ttf->cff;
        ASSERT_NE(cff, nullptr);
        ASSERT_NE(cff->cffsubset, nullptr);
        EXPECT_EQ(std::string(cff->cffsubset->cffname), ref.values["cff fontname"]);
        // Both widths are joined with a space because the reference keeps them on one line, the
        // default width first.
        EXPECT_EQ(std::to_string(cff->defaultwidth) + " " + std::to_string(cff->nominalwidth),
                  ref.values["cff widths"]);
        EXPECT_EQ(std::to_string(cff->globalsubrcount), ref.values["cff gsubrs"]);
        EXPECT_GT(cff->cffsubset->topdictlength, 0);
        EXPECT_GT(cff->cffsubset->charstringslength, 0u);
        if (!ref.values["cff fdcount"].empty()) {
            EXPECT_EQ(std::to_string(cff->cffsubset->fdcount), ref.values["cff fdcount"]);
            // At least one range and the closing entry are needed. The assertion also protects the
            // index in the next check.
            ASSERT_GT(cff->cffsubset->fdselectcount, 1);
            // The last entry is a sentinel whose gid is one past the last glyph. With ranges
            // starting at glyphs 0 and 4 in a font of 10 glyphs, the entries would hold 0, 4 and
            // 10.
            EXPECT_EQ(cff->cffsubset->fdselect[cff->cffsubset->fdselectcount - 1].gid,
                      ttf->glyphcount);
        } else {
            /* name-keyed: the charset names the glyphs, post or not */
            int bad = 0;
            for (const auto &[g, n] : ref.gnames)
                if ((f.glyphnames[g] == nullptr || n != f.glyphnames[g]) && ++bad < 5)
                    ADD_FAILURE() << "glyph name of " << g << ": " << n;
            EXPECT_EQ(bad, 0);
            // A result of 0 is accepted as well; only a negative one fails.
            EXPECT_EQ(fnt_create_builtin_encoding(ttf) >= 0, true);
        }
    }
}

/* Collection members by index, by name and the ones that don't exist. */
TEST_F(TrueType, CollectionMembers)
{
    if (!file_exists(kNotoCJK))
        GTEST_SKIP() << "font missing";
    // With a colon, the number after it is an index counted from 0, and the text before it matches
    // no font here. Without a colon the whole string is compared with the members' names; both a
    // full name and a PostScript name are found.
    struct Case {
        const char *name;
        int result;
        const char *psname;
    } cases[] = {
        {"x:", 1, "NotoSansCJKjp-Regular"},
        {"x:2", 1, "NotoSansCJKsc-Regular"},
        {"Noto Sans CJK KR", 1, "NotoSansCJKkr-Regular"},
        {"NotoSansCJKtc-Regular", 1, "NotoSansCJKtc-Regular"},
        {"x:12", 0, nullptr},
        {"No Such Font", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        int rc = fnt_check_tt_font(pdc, kNotoCJK, c.name, &f, pdc_true);
        ASSERT_EQ(rc, c.result);
        if (rc == 0) {
            // An index past the end and an unknown name give the same error number, and no reader
            // is opened for them.
            EXPECT_EQ(pdc_get_errnum(pdc), 7074);
            continue;
        }
        open_reader();
        // Reads only the table directory, which is enough to check the layout of the extracted
        // member without reading the whole font.
        ASSERT_EQ(fnt_read_offset_tab(ttf), 1);
        /* the tables follow the directory without gaps, in directory order */
        pdc_uint32 pos = 12 + 16 * (pdc_uint32) ttf->numtables;
        // The first table is expected right behind the header and directory: with 10 tables that
        // is 12 + 160 = 172.
        for (int i = 0; i < ttf->numtables; i++) {
            EXPECT_EQ(ttf->dir[i].offset, pos);
            // Rounds the length up to a multiple of four. A table of 54 bytes takes 56, so one at
            // offset 172 is followed by one at 228.
            pos += (ttf->dir[i].length + 3) & ~3u;
        }
        ASSERT_EQ(fnt_tt_get_tab_name(ttf), 1);
        EXPECT_STREQ(ttf->psname, c.psname);
    }
}

TEST_F(TrueType, SingleMemberCollectionIsExtracted)
{
    // Each cmap4 entry is first code, last code and first glyph, so {0x41, 0x42, 1} maps 0x41 to
    // glyph 1 and 0x42 to glyph 2. The other tests build their fonts with the same triples.
    Bytes font = ttb::sfnt(ttb::basic_tables(3, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}})));
    Bytes coll = ttb::ttc({font});
    ASSERT_EQ(read(coll, "Test:"), 1) << errmsg();
    EXPECT_STREQ(ttf->psname, "Test-Regular");
    EXPECT_EQ(fnt_unicode2gid(&f, 0x42), 2);
    fnt_delete_tt(ttf);
    ttf = nullptr;
    fnt_cleanup_font(&f);
    fnt_init_font(pdc, &f);
    // The same collection is opened again, this time by full name instead of by the colon form,
    // and must be found with one member too.
    ASSERT_EQ(read(coll, "Test Regular"), 1) << errmsg();
}

TEST_F(TrueType, Recognition)
{
    // Builds a 12-byte file header: the four bytes of the signature, the table count as a 16-bit
    // number, and zeros for the rest.
    auto head = [](std::initializer_list<int> first, int n) {
        Bytes b(first.begin(), first.end());
        ttb::u16(b, n);
        b.resize(12, 0);
        return b;
    };
    // The table counts sit on both sides of the accepted range, 4 to 64. For collections, versions
    // 1 and 2 are accepted and 3 is not.
    struct Case {
        Bytes bytes;
        // Decides whether a pointer for the member count is passed. Without one the caller can't
        // handle a collection, and the same bytes that were accepted as TTC are refused.
        bool collection;
        int result;
        const char *kind;
    } cases[] = {
        {head({0, 1, 0, 0}, 3), false, -1, nullptr},
        {head({0, 1, 0, 0}, 4), false, 1, "TTF"},
        {head({0, 1, 0, 0}, 64), false, 1, "TTF"},
        {head({0, 1, 0, 0}, 65), false, -1, nullptr},
        {head({'O', 'T', 'T', 'O'}, 10), false, 1, "OTF"},
        {head({'t', 'r', 'u', 'e'}, 10), false, 1, "TTF"},
        {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3}, true, 1, "TTC"},
        {{'t', 't', 'c', 'f', 0, 2, 0, 0, 0, 0, 0, 3}, true, 1, "TTC"},
        {{'t', 't', 'c', 'f', 0, 3, 0, 0, 0, 0, 0, 3}, true, -1, nullptr},
        {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3}, false, -1, nullptr},
    };
    for (const Case &c : cases) {
        int count = 0;
        const char *kind = nullptr;
        int rc = fnt_test_tt_font(pdc, c.bytes.data(), c.collection ? &count : nullptr, &kind,
                                  pdc_false);
        EXPECT_EQ(rc, c.result);
        if (rc == 1) {
            // The kind is compared only on success, as the refused cases expect no string.
            EXPECT_STREQ(kind, c.kind);
        }
        if (rc == 1 && c.collection) {
            EXPECT_EQ(count, 3);
        }
    }
    // The same header with three tables that gave -1 above gives 0 when the last argument is true,
    // and both output pointers may be null.
    EXPECT_EQ(fnt_test_tt_font(pdc, cases[0].bytes.data(), nullptr, nullptr, pdc_true), 0);
}

TEST_F(TrueType, MemoryAccessIsBounded)
{
    Bytes img = ttb::sfnt(ttb::basic_tables(3, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}})));
    // Only the check runs here and no table is read, so the seeks and reads below are the first to
    // move the position for this test.
    ASSERT_EQ(check_image(img), 1);
    // Seeking exactly to the end is allowed, because nothing is read yet. The read that follows
    // fails, and so does a seek one byte further.
    EXPECT_EQ(raised([&] { fnt_tt_seek(ttf, (long) img.size()); }), 0);
    EXPECT_EQ(raised([&] { fnt_tt_get_byte(ttf); }), 7071);
    EXPECT_EQ(raised([&] { fnt_tt_seek(ttf, (long) img.size() + 1); }), 7071);
    ttf->filename = "x.ttf";
    // One byte is left from here, so a two-byte read has to fail although it starts inside the
    // image.
    fnt_tt_seek(ttf, (long) img.size() - 1);
    EXPECT_EQ(raised([&] { fnt_tt_get_ushort(ttf); }), 7073);
    EXPECT_EQ(errmsg(), "Corrupt TrueType font file 'x.ttf'");
    // The name was a string literal and not allocated for the reader, so it is taken out before
    // TearDown deletes the reader.
    ttf->filename = nullptr;
    // Five bytes is more than a CFF offset can have; the call gives 0 without raising an error.
    EXPECT_EQ(fnt_tt_get_offset(ttf, 5), 0u);
}

/* Missing tables, broken tables and hostile sizes give numbered errors. */
TEST_F(TrueType, DamagedFontsGiveNumberedErrors)
{
    // A sound font of three glyphs, built anew for each case so that one case's damage does not
    // carry over to the next.
    auto base = [] {
        return ttb::basic_tables(3, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}}));
    };
    struct Case {
        const char *what;
        // Works on the map of tables before the font file is put together, so directory offsets
        // and lengths still fit the changed tables and only the intended fault remains.
        std::function<void(std::map<std::string, Bytes> &)> change;
        int err;
    } cases[] = {
        {"no cmap", [](auto &t) { t.erase("cmap"); }, 7069},
        {"no post", [](auto &t) { t.erase("post"); }, 7069},
        {"bitmap", [](auto &t) { t["bhed"] = ttb::head(); }, 7060},
        {"no outlines", [](auto &t) { t.erase("glyf"); }, 7076},
        {"hmtx of 0 metrics", [](auto &t) { t["hhea"] = ttb::hhea(0); }, 7071},
        {"more metrics than glyphs", [](auto &t) { t["hhea"] = ttb::hhea(4); }, 7071},
        {"hmtx cut short", [](auto &t) { t["hmtx"].resize(6); }, 7071},
        {"name format 2", [](auto &t) { t["name"][1] = 2; }, 7071},
        {"name without records", [](auto &t) { t["name"] = ttb::name({}); }, 7071},
        {"only Unicode-platform names",
         [](auto &t) { t["name"] = ttb::name({{0, 3, 0, 4, ttb::be16s(u"X")}}); }, 7078},
        {"cmap 4 without the last segment",
         [](auto &t) {
             Bytes c = ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}});
             // Index 28 is the cmap header (4), one encoding record (8), the format 4 header (14)
             // and the first endCount (2). Writing 0xFE there turns the closing 0xFFFF into
             // 0xFEFF.
             c[4 + 8 + 14 + 2] = 0xFE;   /* last endCount */
             t["cmap"] = c;
         }, 7071},
        {"name string outside the font",
         [](auto &t) {
             t["name"] = ttb::name({ttb::win(4, u"Test")});
             // The record starts after the 6-byte table header and its string offset stands 10
             // bytes in. With 0x7F as high byte the offset is at least 32512, far outside this
             // small font.
             t["name"][6 + 10] = 0x7F;   /* record offset */
         }, 7071},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto t = base();
        c.change(t);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // The reader must return 0 and not throw; the cause is then read from the stored error
        // number.
        EXPECT_EQ(read(ttb::sfnt(t)), 0);
        EXPECT_EQ(pdc_get_errnum(pdc), c.err) << errmsg();
    }
    /* a directory that claims more entries than the font holds is refused
     * before room is taken for them */
    Bytes image = ttb::sfnt(base());
    // Bytes 4 and 5 are the table count, now 65535. At 16 bytes an entry, such a directory would
    // take over a million bytes.
    image[4] = image[5] = 0xFF;
    fnt_delete_tt(ttf);
    ttf = nullptr;
    fnt_cleanup_font(&f);
    fnt_init_font(pdc, &f);
    EXPECT_EQ(read(image), 0);
    EXPECT_EQ(pdc_get_errnum(pdc), 7073) << errmsg();
}

/* name: format 1 is read, the English Windows record wins wherever it
 * stands, else the last one; "00" and missing names fall back. */
TEST_F(TrueType, NameChoice)
{
    using ttb::win;
    // Most cases give only name ID 4 or 6, so the expected family and PostScript names also show
    // which name fills in for a missing one.
    struct Case {
        // The Macintosh case has language 0, English, first and another language last. "Mac" is
        // expected, so the later record does not replace the English one there either.
        std::vector<ttb::NameRec> recs;
        int format;
        const char *family, *full, *ps;
    } cases[] = {
        {{win(4, u"Fr", 0x40C), win(4, u"En", 0x409), win(4, u"De", 0x407)}, 1, "En", "En", "En"},
        {{win(4, u"Fr", 0x40C), win(4, u"De", 0x407)}, 0, "De", "De", "De"},
        {{win(1, u"00"), win(4, u"Full"), win(6, u"PS")}, 0, "Full", "Full", "PS"},
        {{win(6, u"OnlyPS")}, 0, "OnlyPS", "OnlyPS", "OnlyPS"},
        {{{1, 0, 0, 4, {'M', 'a', 'c'}}, {1, 0, 5, 4, {'X'}}}, 0, "Mac", "Mac", "Mac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.full);
        auto t = ttb::basic_tables(3, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}}));
        t["name"] = ttb::name(c.recs, c.format);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
        EXPECT_STREQ(ttf->familyname, c.family);
        EXPECT_STREQ(ttf->fullname, c.full);
        EXPECT_STREQ(ttf->psname, c.ps);
    }
}

TEST_F(TrueType, PostGlyphNames)
{
    auto t = ttb::basic_tables(4, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x43, 1}})}}));
    // Indexes below 258 mean the standard Macintosh glyph names, where 36 is "A". From 258 on they
    // count into the font's own strings: 258 is "alpha.alt" and 259 is "my_glyph".
    t["post"] = ttb::post2({0, 36, 258, 259}, {"alpha.alt", "my_glyph"});
    ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
    ASSERT_NE(f.glyphnames, nullptr);
    EXPECT_STREQ(f.glyphnames[1], "A");
    EXPECT_STREQ(f.glyphnames[2], "alpha.alt");
    EXPECT_STREQ(f.glyphnames[3], "my_glyph");

    /* all indexes standard: no names; an index of 40000: a warning, no names */
    for (std::vector<int> idx : {std::vector<int>{0, 36, 37, 38}, std::vector<int>{0, 40000, 1, 2}}) {
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        t["post"] = ttb::post2(idx, {});
        // An index out of range costs the font its names only; the read itself still succeeds.
        ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
        // Accepts each way of having no real name for glyph 1: no array, an empty entry or
        // ".notdef".
        EXPECT_EQ(f.glyphnames == nullptr || f.glyphnames[1] == nullptr ||
                      std::string(f.glyphnames[1]) == ".notdef",
                  true);
    }
}

/* Text of the font whose bytes begin with FE FF, of odd length, is taken
 * byte for byte, never measured as UTF-16: a Macintosh name standing in
 * for the missing ones, a post glyph name, and the CFF strings kept for
 * subsetting (Notice, Copyright, Weight) and glyph names of a font made by
 * cff_variants.py. */
TEST_F(TrueType, TextBeginningWithFeFfIsCopiedByteForByte)
{
    // Five bytes: the two that would mark big-endian UTF-16, then three letters. An odd length
    // can't be whole 16-bit units, so code that measured it as UTF-16 would run past the end.
    const std::string mac = "\xFE\xFFMac";
    auto t = ttb::basic_tables(3, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}}));
    t["name"] = ttb::name({{1, 0, 0, 4, Bytes(mac.begin(), mac.end())}});
    t["post"] = ttb::post2({0, 36, 258}, {"\xFE\xFF" "alt"});
    ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
    // The only name record has ID 4, so the PostScript and family names below are copies made by
    // the fallback and must keep the bytes too.
    EXPECT_EQ(std::string(ttf->fullname), mac);
    EXPECT_EQ(std::string(ttf->psname), mac);
    EXPECT_EQ(std::string(ttf->familyname), mac);
    ASSERT_NE(f.glyphnames, nullptr);
    EXPECT_EQ(std::string(f.glyphnames[2]), "\xFE\xFF" "alt");

    // Stands after the first half on purpose of order: the built font is checked even where the
    // installed one is missing.
    if (!have_font(kNimbusSans))
        GTEST_SKIP() << "font missing: " << kNimbusSans;
    TempDir dir;
    std::string font = dir.file("strings.otf");
    ASSERT_EQ(run("/usr/bin/python3 '" KESTRO_SOURCE_DIR "/tests/font/cff_variants.py' strings '" +
                  std::string(kNimbusSans) + "' '" + font + "'")
                  .status,
              0);
    fnt_delete_tt(ttf);
    ttf = nullptr;
    fnt_cleanup_font(&f);
    fnt_init_font(pdc, &f);
    ASSERT_EQ(fnt_check_tt_font(pdc, font.c_str(), nullptr, &f, pdc_true), 1);
    open_reader();
    // Must be set before fnt_read_tt, because the strings compared below sit in the subset data
    // kept for this flag.
    ttf->keepcff = pdc_true;
    ASSERT_EQ(fnt_read_tt(ttf), 1) << errmsg();
    const tt_cffsubset *sub = ttf->cff->cffsubset;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(std::string(sub->notice), "\xFE\xFFNotice.");
    EXPECT_EQ(std::string(sub->copyright), "\xFE\xFF" "Copyright");
    EXPECT_EQ(std::string(sub->weight), "\xFE\xFF" "Books");
    // A fatal assertion, since glyph 4 is looked up next and has to exist.
    ASSERT_EQ(f.numglyphs, 5);
    EXPECT_EQ(std::string(f.glyphnames[4]), "\xFE\xFFgonek");
}

/* Widths, metrics and OS/2 versions. */
TEST_F(TrueType, MetricsAndOs2Versions)
{
    auto t = ttb::basic_tables(3, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}}));
    // One advance for each of the three glyphs. The second is the largest 16-bit value, to see how
    // an extreme width is treated.
    t["hmtx"] = ttb::hmtx({500, 0xFFFF, 1000});
    t["head"] = ttb::head(2048);
    t["OS/2"] = ttb::os2(0);
    Bytes img = ttb::sfnt(t);
    ASSERT_EQ(read(img), 1) << errmsg();
    EXPECT_EQ(fnt_tt_gid2width(ttf, 0), 244);      /* 500 × 1000 / 2048 */
    // An advance of 0xFFFF counts as no width. Scaled like the others it would come out near 32000
    // thousandths.
    EXPECT_EQ(fnt_tt_gid2width(ttf, 1), 0);
    EXPECT_EQ(fnt_tt_gid2width(ttf, 7), 488);      /* beyond the metrics: the last one */
    // Version 0 of the OS/2 table has no code page fields, so they must read as 0 and not as bytes
    // of whatever follows.
    EXPECT_EQ(ttf->os2->ulCodePageRange1, 0u);
    // Fills the font record from the tables already read, scaled to thousandths, so it comes after
    // a successful read.
    fnt_set_tt_fontvalues(ttf);
    EXPECT_EQ(f.capHeight, -32768);            /* not given */
    EXPECT_EQ(f.ascender, 366);                /* 750 × 1000 / 2048 */
    EXPECT_EQ(f.weight, 700);

    char buf[64];
    // The lowest bit of the first word stands for cp1252 and the highest bit of the second for
    // cp437. The result is the number of names, each written with a space after it.
    EXPECT_EQ(fnt_get_font_codepages(&f, 1u, 0x80000000u, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "cp1252 cp437 ");
}

/* The subtable chosen and what it maps. */
TEST_F(TrueType, CmapChoiceAndMappings)
{
    using ttb::cmap;
    using ttb::cmap4;
    struct Case {
        const char *what;
        Bytes table;
        // What the reader reports, which can differ from the file: a lone (0,3) subtable is
        // expected back as (3,1).
        int platform, encoding, format;
        // In the overlap case the whole group from 0x42 to 0x43 is dropped, so 0x43 gives 0
        // although only 0x42 was taken, while the later group at 0x50 still counts. In the
        // Macintosh case code 0x8E is é, hence U+00E9.
        std::vector<std::pair<unsigned, int>> expect;
    } cases[] = {
        {"format 12 before (3,1)",
         cmap({{3, 1, cmap4({{0x41, 0x42, 1}})}, {3, 10, ttb::cmap12({{0x41, 0x41, 2}, {0x1F600, 0x1F600, 3}})}}),
         3, 10, 12, {{0x41, 2}, {0x1F600, 3}}},
        {"(3,1) before (0,3)",
         cmap({{0, 3, cmap4({{0x41, 0x41, 3}})}, {3, 1, cmap4({{0x41, 0x41, 1}})}}),
         3, 1, 4, {{0x41, 1}}},
        {"(0,3) simulated as (3,1)", cmap({{0, 3, cmap4({{0x41, 0x41, 3}})}}), 3, 1, 4, {{0x41, 3}}},
        {"format 12 group overlapping the one before is skipped",
         cmap({{3, 10, ttb::cmap12({{0x41, 0x42, 1}, {0x42, 0x43, 2}, {0x50, 0x50, 3}})}}),
         3, 10, 12, {{0x41, 1}, {0x42, 2}, {0x43, 0}, {0x50, 3}}},
        {"Macintosh format 0", cmap({{1, 0, ttb::cmap0({{0x8E, 2}, {0x41, 1}})}}), 1, 0, 0,
         {{0xE9, 2}, {0x41, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fnt_delete_tt(ttf);
        ttf = nullptr;
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // Four glyphs, so that the highest glyph number used in the cases, 3, exists.
        ASSERT_EQ(read(ttb::sfnt(ttb::basic_tables(4, c.table))), 1) << errmsg();
        EXPECT_EQ(ttf->cmap->platform, c.platform);
        EXPECT_EQ(ttf->cmap->encoding, c.encoding);
        EXPECT_EQ(ttf->cmap->format, c.format);
        for (auto [uv, gid] : c.expect)
            EXPECT_EQ(fnt_unicode2gid(&f, uv), gid) << std::hex << uv;
    }
}

TEST_F(TrueType, SymbolFontAndBuiltinEncoding)
{
    // Platform 3 with encoding 0 is the symbol cmap; its codes lie in the private-use range,
    // 0xF041 to 0xF043 for glyphs 1 to 3.
    auto t = ttb::basic_tables(4, ttb::cmap({{3, 0, ttb::cmap4({{0xF041, 0xF043, 1}})}}));
    t["OS/2"] = ttb::os2(3, 0xF020);
    ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
    EXPECT_TRUE(ttf->symbolic);
    EXPECT_TRUE(ttf->forcedsubset);
    EXPECT_EQ(ttf->encoding, PDC_ENC_BUILTIN);
    EXPECT_EQ(fnt_unicode2gid(&f, 0xF042), 2);
    EXPECT_EQ(fnt_unicode2gid(&f, 0x42), 2);           /* code reaches the symbol glyph */
    // Three codes are mapped in this font, and the call returns 3. It fills the arrays for both
    // directions, which the next two checks read.
    EXPECT_EQ(fnt_create_builtin_encoding(ttf), 3);
    EXPECT_EQ(f.codegids[0x41], 1);
    EXPECT_EQ(f.gcodes[3], 0x43);

    /* a symbol font needs OS/2 */
    fnt_delete_tt(ttf);
    ttf = nullptr;
    fnt_cleanup_font(&f);
    fnt_init_font(pdc, &f);
    // The table map is reused with just this one removed, so the refusal can only come from the
    // missing OS/2 table.
    t.erase("OS/2");
    EXPECT_EQ(read(ttb::sfnt(t)), 0);
    EXPECT_EQ(pdc_get_errnum(pdc), 7066);
}

TEST_F(TrueType, UnmappedGlyphsGetPrivateUseValues)
{
    // Five glyphs, but the cmap reaches only 1 and 2; glyphs 3 and 4 are left without a code.
    auto t = ttb::basic_tables(5, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x42, 1}})}}));
    ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
    EXPECT_EQ(f.unicodes[1], 0x41u);
    // Values are handed out from U+E000 in glyph order. Glyph 3 gets the first one, so glyph 0
    // does not use any up.
    EXPECT_EQ(f.unicodes[3], 0xE000u);
    EXPECT_EQ(f.unicodes[4], 0xE001u);
    EXPECT_EQ(fnt_unicode2gid(&f, 0xE001), 4);
}

TEST_F(TrueType, SetMappingReplacesOnlyControlValues)
{
    // No font is read here. The record is given a glyph count and an array by hand, so that the
    // mapping function can be called alone.
    f.numglyphs = 4;
    fnt_alloc_arrays(&f, FNT_MASK_UNICODES);
    f.ownmask |= FNT_MASK_UNICODES;
    int count = 0;
    // Glyph 1 gets a tab and then 0x41, which replaces it. Glyph 2 keeps 0x41 against 0x42. Glyph
    // 3 keeps its line feed, because a private-use value does not replace even a control value.
    fnt_tt_set_mapping(&f, 1, 0x09, &count, pdc_false);
    fnt_tt_set_mapping(&f, 1, 0x41, &count, pdc_false);
    fnt_tt_set_mapping(&f, 2, 0x41, &count, pdc_false);
    fnt_tt_set_mapping(&f, 2, 0x42, &count, pdc_false);
    fnt_tt_set_mapping(&f, 3, 0x0A, &count, pdc_false);
    fnt_tt_set_mapping(&f, 3, 0xE123, &count, pdc_false);
    EXPECT_EQ(f.unicodes[1], 0x41u);
    EXPECT_EQ(f.unicodes[2], 0x41u);
    EXPECT_EQ(f.unicodes[3], 0x0Au);
    // Six calls leave a count of 3, one for each glyph that has a value; replacing or ignoring a
    // value does not add to it.
    EXPECT_EQ(count, 3);
}

/* A format 12 glyph reached by several codes takes the later one, except
 * a private-use value; every code still reaches the glyph. */
TEST_F(TrueType, Format12SharedGlyphTakesTheLaterCode)
{
    auto t = ttb::basic_tables(
        4, ttb::cmap({{3, 10, ttb::cmap12({{0x20, 0x20, 1}, {0xA0, 0xA0, 1}, {0x2F42, 0x2F42, 2},
                                           {0x6587, 0x6587, 2}, {0xE000, 0xE000, 2}})}}));
    ASSERT_EQ(read(ttb::sfnt(t)), 1) << errmsg();
    // Glyph 1 is reached by 0x20 and then 0xA0 and takes the latter. Glyph 2 goes from 0x2F42 to
    // 0x6587 and stays there when 0xE000 follows.
    EXPECT_EQ(f.unicodes[1], 0xA0u);
    EXPECT_EQ(f.unicodes[2], 0x6587u);
    // The array holds a single value for a glyph, so codes that lost their place there must still
    // be found by the lookup.
    for (unsigned uv : {0x20u, 0xA0u})
        EXPECT_EQ(fnt_unicode2gid(&f, uv), 1) << std::hex << uv;
    for (unsigned uv : {0x2F42u, 0x6587u, 0xE000u})
        EXPECT_EQ(fnt_unicode2gid(&f, uv), 2) << std::hex << uv;
}

/* ---- CFF primitives ---- */

TEST_F(TrueType, CffDictParsing)
{
    // In this encoding 0x8B is the number 0, 0x8C is 1 and so on; 17 is an operator, 12 starts a
    // two-byte operator, 28 a 16-bit number and 30 a real number that ends with the nibble F.
    struct Case {
        const char *what;
        Bytes data;
        int result;
    } cases[] = {
        {"empty", {}, 1},
        {"operands without operator", {0x8B, 0x8C}, 0},
        {"operator", {0x8B, 17}, 1},
        {"escape at the end", {0x8B, 12}, 0},
        {"cut 16-bit operand", {28, 1}, 0},
        {"real without end", {30, 0x12}, 0},
    };
    for (const Case &c : cases) {
        // A new zeroed record for each case; the null last argument means that no copies for a
        // subset are made.
        tt_cffdict d{};
        EXPECT_EQ(fnt_tt_parse_dictdata(pdc, c.data.data(), (int) c.data.size(), pdc_false, &d,
                                        nullptr),
                  c.result)
            << c.what;
    }
    /* a real ItalicAngle is stored as 0; 49 operands: the 49th starts anew */
    Bytes d1 = {30, 0xE1, 0x2A, 0x5F, 12, 2, 0x8C, 0x8D, 0x8E, 0x8F, 5};
    // The bytes above hold the real number -12.5 for operator 12 2, then 1, 2, 3, 4 for operator
    // 5, the bounding box. The box must come out right although the real before it was dropped.
    tt_cffdict v{};
    ASSERT_EQ(fnt_tt_parse_dictdata(pdc, d1.data(), (int) d1.size(), pdc_false, &v, nullptr), 1);
    EXPECT_EQ(v.italicangle, 0.0);
    EXPECT_EQ(v.fontbbox[0], 1);
    EXPECT_EQ(v.fontbbox[3], 4);
    // 48 zeros fill the operand stack, and the next two numbers, 1 and 2, land at its start.
    // Operator 18 then takes them as size and offset of the Private DICT.
    Bytes d2(48, 0x8B);
    d2.insert(d2.end(), {0x8C, 0x8D, 18});
    ASSERT_EQ(fnt_tt_parse_dictdata(pdc, d2.data(), (int) d2.size(), pdc_false, &v, nullptr), 1);
    EXPECT_EQ(v.privatesize, 1);
    EXPECT_EQ(v.privateoffset, 2);
    // The record was not cleared between the two parses, so the box from the first one must still
    // be there: a parse touches only the entries it meets.
    EXPECT_EQ(v.fontbbox[0], 1);
}

TEST_F(TrueType, CffTopDictCopies)
{
    /* Weight at a standard SID goes to both copies, at a custom one to the
     * Top DICT copy only; CharStrings and Private are recorded, not copied */
    Bytes top = {0x8B + 10, 4, 248, 36, 4, 0x8B + 50, 17, 0x8B + 20, 0x8B + 60, 18};
    // The bytes above hold Weight 10, then Weight 400 as (248 - 247) × 256 + 36 + 108, then
    // CharStrings at 50 and Private with size 20 and offset 60.
    tt_cffsubset s{};
    tt_cffdict v{};
    ASSERT_EQ(fnt_tt_parse_dictdata(pdc, top.data(), (int) top.size(), pdc_false, &v, &s), 1);
    EXPECT_EQ(s.fontdictlength, 2);
    // Two bytes for the first Weight entry and three for the second. The font DICT copy has only
    // the first, because SID 400 lies above the 391 standard strings.
    EXPECT_EQ(s.topdictlength, 5);
    EXPECT_EQ(s.weightsid, 400);
    EXPECT_EQ(s.charstringsoffset, 50u);
    EXPECT_EQ(s.privatesize, 20u);
    EXPECT_EQ(s.privateoffset, 60u);

    /* copies beyond their room: the parse fails, nothing is overrun */
    Bytes big;
    // One hundred bounding-box entries of five bytes each, 500 bytes that would all have to be
    // copied.
    for (int i = 0; i < 100; i++)
        big.insert(big.end(), {0x8B, 0x8B, 0x8B, 0x8B, 5});
    tt_cffsubset s2{};
    EXPECT_EQ(fnt_tt_parse_dictdata(pdc, big.data(), (int) big.size(), pdc_false, &v, &s2), 0);
    EXPECT_LE(s2.topdictlength, TT_CFF_COPYSIZE);
}

TEST_F(TrueType, CffSubrBiasAndCharstrings)
{
    // The pairs sit on both sides of the two limits at which the bias changes, 1240 and 33900.
    for (auto [count, bias] : std::vector<std::pair<int, int>>{
             {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}})
        EXPECT_EQ(fnt_tt_subr_bias(count), bias) << count;

    // A reader of its own, apart from the fixture's ttf. It is filled by hand and deleted below in
    // this test.
    tt_file *t = fnt_new_tt(pdc, &f);
    t->cff = (tt_cffrec *) pdc_calloc(pdc, sizeof(tt_cffrec), "test");
    struct Case {
        const char *what;
        // Written out, 0x8B + 65 - 139 + 139 is just the operand 65. The first case is therefore 0
        // 0 65 3 endchar, the four-operand form that builds an accented character from two others.
        Bytes cs;
        int result;
        bool seac;
    } cases[] = {
        {"seac with four operands", {0x8B, 0x8B, 0x8B + 65 - 139 + 139, 0x8B + 3, 14}, 1, true},
        {"endchar with two operands", {0x8B, 0x8B, 14}, 0, true},
        {"endchar with a width", {0x8B + 10, 14}, 0, false},
        {"endchar before the end", {0x8B, 0x8B, 0x8B, 0x8B, 14, 0x8B}, 0, false},
        {"cut operand", {28, 1}, 0, false},
    };
    for (const Case &c : cases) {
        // The reader is shared by all cases, so the flag left by the one before has to be cleared.
        t->hasseac = pdc_false;
        EXPECT_EQ(fnt_tt_parse_charstrings_data(t, c.cs.data(), (int) c.cs.size(), pdc_false,
                                                nullptr, nullptr),
                  c.result)
            << c.what;
        EXPECT_EQ((bool) t->hasseac, c.seac) << c.what;
    }
    /* a global subroutine that returns four operands, then callgsubr endchar */
    tt_gsstack gs{};
    Bytes sub = {0x8B, 0x8B, 0x8B + 65 - 139 + 139, 0x8B + 3, 11};
    // The subroutine ends with return (11) and not endchar. Its four leftover operands are put
    // into gs, to be used when a charstring calls it.
    fnt_tt_parse_charstrings_data(t, sub.data(), (int) sub.size(), pdc_false, nullptr, &gs);
    ASSERT_EQ(gs.count, 4);
    gs.subrnum = 0;
    // Comes from the pdc allocator, like cff above; the test doesn't release either one itself but
    // leaves them to fnt_delete_tt.
    t->cff->gsstack = (tt_gsstack *) pdc_malloc(pdc, sizeof(tt_gsstack), "test");
    t->cff->gsstack[0] = gs;
    t->cff->ngsstack = 1;
    t->cff->globalsubrcount = 1;
    t->cff->globalbias = 107;
    // The first byte is 32, the operand -107. With the bias of 107 it selects subroutine 0, whose
    // four stored operands the final endchar then finds on the stack.
    Bytes call = {0x8B - 107, 29, 14};
    t->hasseac = pdc_false;
    EXPECT_EQ(fnt_tt_parse_charstrings_data(t, call.data(), (int) call.size(), pdc_false, nullptr,
                                            nullptr),
              1);
    EXPECT_TRUE(t->hasseac);
    fnt_delete_tt(t);

    pdc_sint32 stack[1];
    // 255 announces four more bytes and only two follow, so the operand is refused.
    Bytes cut = {255, 0, 0};
    EXPECT_EQ(fnt_tt_get_charstrings_operand(cut.data(), 0, (int) cut.size(), stack, 0), -1);
    // 14 is an operator, not a number, and gives the same -1.
    Bytes op = {14};
    EXPECT_EQ(fnt_tt_get_charstrings_operand(op.data(), 0, 1, stack, 0), -1);
}
