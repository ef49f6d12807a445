/* Rebuilt font programs: TrueType subsets (composite closure, empty
 * outlines for unused glyphs, one cmap subtable, table list, checksums)
 * and CFF subsets and CID-keyed conversions (charset, FDSelect, String
 * INDEX, large Top DICTs), judged byte by byte and by fontTools; hostile
 * inputs end in 7071. */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ft_font.h"
#include "ft_subset.h"
#include "pc_runtime.h"
#include "testkit.h"
#include "tt_builder.h"
#include "../pdcore/uni_core_fixture.h"

namespace {

using ttb::Bytes;
using ttb::u16;
using ttb::u32;
using ttb::u8;

const char *const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char *const kNotoCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Reads a big-endian word without a bounds check, as be16 does, so p + 3 must lie inside b;
// callers assert or know the size first.
uint32_t be32(const Bytes &b, size_t p)
{
    return ((uint32_t) b[p] << 24) | ((uint32_t) b[p + 1] << 16) | ((uint32_t) b[p + 2] << 8) |
           b[p + 3];
}
unsigned be16(const Bytes &b, size_t p) { return ((unsigned) b[p] << 8) | b[p + 1]; }

/* a table of an sfnt: offset and length, or 0/0 */
std::pair<uint32_t, uint32_t> find_table(const Bytes &f, const char *tag, uint32_t base = 0)
{
    // The table count sits 4 bytes into the directory and the 16-byte records start at byte 12.
    // base is 0 for a single font and the member's directory offset in a collection.
    unsigned n = be16(f, base + 4);
    for (unsigned i = 0; i < n; i++) {
        size_t e = base + 12 + 16 * (size_t) i;
        // A record holds tag, checksum, offset and length, hence + 8 and + 12 below. The offsets
        // count from the start of the file even in a collection, so base is not added to the
        // result.
        if (std::memcmp(&f[e], tag, 4) == 0)
            return {be32(f, e + 8), be32(f, e + 12)};
    }
    return {0, 0};
}

/* glyf and loca of simple and composite glyphs: glyph 1 simple, 2 uses 3
 * (word arguments, one scale), 3 uses 4 (2x2 matrix), 4 simple, 5 simple
 * and unused, 6 uses glyph 99 */
struct glyphs {
    Bytes glyf, loca;
};

// One contour with a single point, 18 bytes in all. The length must be even because the rebuilt
// short loca stores each offset divided by two.
Bytes simple_glyph()
{
    Bytes g;
    u16(g, 1);                            /* one contour */
    for (int v : {0, 0, 100, 100})
        u16(g, v);
    u16(g, 0);                            /* endPts */
    u16(g, 0);                            /* no instructions */
    u8(g, 0x37);                          /* on curve, short x and y, positive */
    u8(g, 50);
    u8(g, 50);
    u8(g, 0);                             /* pad to even */
    return g;
}

// Each pair is a glyph id and its flag bits. The flags decide how many bytes follow, so a reader
// that gets one size wrong loses its place before the next component; the mix of flags in
// make_glyphs exercises that.
Bytes composite(const std::vector<std::pair<int, int>> &components)
{
    Bytes g;
    // A contour count of -1 marks a composite glyph.
    u16(g, 0xFFFF);
    for (int v : {0, 0, 100, 100})
        u16(g, v);
    for (size_t i = 0; i < components.size(); i++) {
        // 0x02 says the arguments are x and y offsets. 0x20 announces another component and is
        // left off the last one, which is what ends the list.
        int flags = components[i].second | 0x02 | (i + 1 < components.size() ? 0x20 : 0);
        u16(g, flags);
        u16(g, components[i].first);
        // Bit 0 selects 16-bit arguments, otherwise they are single bytes.
        if (flags & 1) {
            u16(g, 10);
            u16(g, 20);
        } else {
            u8(g, 10);
            u8(g, 20);
        }
        // At most one of the three scale forms applies: one, two or four values. 0x4000 is 1.0 in
        // 2.14 fixed point. Only the byte layout matters here, not the shape drawn.
        if (flags & 0x08)
            u16(g, 0x4000);
        else if (flags & 0x40) {
            u16(g, 0x4000);
            u16(g, 0x4000);
        } else if (flags & 0x80) {
            for (int k = 0; k < 4; k++)
                u16(g, 0x4000);
        }
    }
    return g;
}

glyphs make_glyphs()
{
    // The position in this list is the glyph id, which the component references, the cmaps and the
    // expected results rely on. A new glyph belongs at the end.
    std::vector<Bytes> gl = {
        Bytes(),                                  /* .notdef empty */
        simple_glyph(),
        composite({{3, 0x01 | 0x08}}),
        composite({{4, 0x80}, {1, 0}}),
        simple_glyph(),
        simple_glyph(),
        composite({{99, 0}}),
    };
    glyphs g;
    uint32_t off = 0;
    // Each entry is the offset where a glyph starts, so an empty glyph repeats the value of its
    // neighbour. The entries come to 0, 0, 18, 38, 68, 86, 104 and finally 120.
    for (const Bytes &b : gl) {
        u32(g.loca, off);
        ttb::append(g.glyf, b);
        off += (uint32_t) b.size();
    }
    // One entry more than there are glyphs: the length of glyph i is loca[i + 1] - loca[i], so the
    // last glyph needs an end as well.
    u32(g.loca, off);
    return g;
}

Bytes test_font(const glyphs &g)
{
    // The (3,1) subtable maps 0x41 to 0x46 onto glyphs 1 to 6. It stands first so that the closure
    // test can find it through the first encoding record.
    auto t = ttb::basic_tables(7, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x46, 1}})},
                                             {1, 0, ttb::cmap0({{0x41, 1}})}}));
    Bytes head = ttb::head();
    // Low byte of indexToLocFormat at offset 50; 1 matches the 32-bit entries that make_glyphs
    // writes.
    head[51] = 1;                                 /* long loca */
    t["head"] = head;
    t["glyf"] = g.glyf;
    t["loca"] = g.loca;
    // GSUB is there to be dropped by a subset and prep to be kept. The three bytes of prep also
    // force padding, since tables start on four-byte boundaries.
    t["GSUB"] = Bytes(8, 0);
    t["prep"] = Bytes(3, 0xB0);
    return ttb::sfnt(t);
}

std::string write_temp(const TempDir &dir, const char *name, const pdc_byte *data, size_t len)
{
    std::string path = dir.file(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it.
    std::ofstream(path, std::ios::binary).write((const char *) data, (std::streamsize) len);
    return path;
}

RunResult python(const std::string &code)
{
    // The code is wrapped in double quotes on the command line, so snippets must use single quotes
    // for their own strings.
    return run("/usr/bin/python3 -c \"" + code + "\"");
}

class Subset : public unitest::CoreTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the font error table is registered on its pdc.
        CoreTest::SetUp();
        fnt_register_errtab(pdc);
    }
    Bytes rebuild_tt(const Bytes &font, fnt_tt_rebuild &rb)
    {
        size_t n = 0;
        // The result is a buffer to be released with pdc_free, its length in n. Copying it into
        // Bytes and freeing it here spares the tests that duty. rb is not const, and through its
        // pointers the call also updates the caller's count and bitmap of used glyphs.
        pdc_byte *out = fnt_rebuild_tt(pdc, font.data(), font.size(), &rb, &n);
        Bytes b(out, out + n);
        pdc_free(pdc, out);
        return b;
    }
    Bytes rebuild_cff(const Bytes &cff, const fnt_cff_rebuild &rb)
    {
        size_t n = 0;
        pdc_byte *out = fnt_rebuild_cff(pdc, cff.data(), cff.size(), &rb, &n);
        Bytes b(out, out + n);
        pdc_free(pdc, out);
        return b;
    }
};

/* The CFF table of an OpenType file or collection member. */
Bytes cff_table(const std::string &file, int member = -1)
{
    std::ifstream in(file, std::ios::binary);
    Bytes f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A collection header has 12 bytes before its array of 32-bit directory offsets, one for each
    // member. A negative member means a plain font whose directory starts at 0.
    uint32_t base = member >= 0 ? be32(f, 12 + 4 * (size_t) member) : 0;
    auto [o, l] = find_table(f, "CFF ", base);
    return Bytes(f.begin() + o, f.begin() + o + l);
}

/* a minimal name-keyed CFF: glyphs .notdef, then n more whose charstrings
 * are given (or "endchar"), one Private DICT; the Top DICT gets extra
 * operator bytes */
Bytes small_cff(int n, const Bytes &topextra, const std::vector<Bytes> &programs = {})
{
    // Builds an INDEX: a 16-bit count, the offset size, count + 1 offsets and the data. An empty
    // one is the count alone, two bytes, which is why it returns early.
    auto index = [](const std::vector<Bytes> &items) {
        Bytes b;
        u16(b, (int) items.size());
        if (items.empty())
            return b;
        size_t total = 1;
        for (const Bytes &i : items)
            total += i.size();
        u8(b, 4);
        // INDEX offsets count from the byte before the data, so the first is 1, not 0.
        uint32_t o = 1;
        u32(b, o);
        for (const Bytes &i : items) {
            o += (uint32_t) i.size();
            u32(b, o);
        }
        for (const Bytes &i : items)
            ttb::append(b, i);
        return b;
    };
    // Operator byte 29 takes a full 32-bit integer, always five bytes. The fixed width lets the
    // Top DICT size be computed before the offsets stored in it are known.
    auto long_int = [](Bytes &b, uint32_t v) {
        u8(b, 29);
        u32(b, v);
    };
    std::vector<Bytes> cs;
    // Glyph 0 and each glyph without a program of its own get a lone endchar (14). programs[0]
    // belongs to glyph 1.
    for (int g = 0; g <= n; g++)
        cs.push_back(g > 0 && (size_t) g <= programs.size() ? programs[(size_t) g - 1]
                                                              : Bytes{14});
    Bytes header = {1, 0, 4, 4};
    Bytes names = index({Bytes{'T', 'e', 's', 't'}});
    Bytes strings = index({Bytes{'N', 'o', 't', 'e'}});
    Bytes gsubrs = index({});
    // Charset format 0: a format byte, then one 16-bit string id for each glyph except .notdef,
    // which is implied. Glyph 3 gets id 36, the standard name "C".
    Bytes charset = {0};
    for (int g = 1; g <= n; g++)
        u16(charset, 33 + g);                     /* standard names from "A" on */
    Bytes charstrings = index(cs);
    Bytes priv = {139, 20};                       /* defaultWidthX 0 */
    /* Top DICT size with four long offsets: the extra bytes + 4 × 6 + 1 */
    Bytes notice = {248, 27, 1};                  /* Notice: SID 391 */
    // The last three terms are charset (5 + 1 operator byte), CharStrings (5 + 1) and Private with
    // size and offset (5 + 5 + 1). Without extra bytes the sum is 3 + 23 = 26. It must match what
    // is appended to top below, or the stored offsets point to the wrong place.
    size_t topsize = notice.size() + topextra.size() + 6 + 6 + 11;
    // The INDEX around the single Top DICT: count 2, offset size 1, two offsets of 4 bytes, then
    // the data.
    size_t topindex = 2 + 1 + 8 + topsize;
    // The offsets follow the order in which the parts are appended to out. For n = 4 without
    // extras, at is 4 + 15 + 37 + 15 + 2 = 73, so charset starts at 73, the charstrings at 82 and
    // Private at 114.
    size_t at = header.size() + names.size() + topindex + strings.size() + gsubrs.size();
    size_t charsetpos = at, cspos = at + charset.size(), privpos = cspos + charstrings.size();
    Bytes top = notice;
    ttb::append(top, topextra);
    long_int(top, (uint32_t) charsetpos);
    u8(top, 15);
    long_int(top, (uint32_t) cspos);
    u8(top, 17);
    // Private takes two operands, the size first and then the offset.
    long_int(top, (uint32_t) priv.size());
    long_int(top, (uint32_t) privpos);
    u8(top, 18);
    Bytes out = header;
    ttb::append(out, names);
    ttb::append(out, index({top}));
    ttb::append(out, strings);
    ttb::append(out, gsubrs);
    ttb::append(out, charset);
    ttb::append(out, charstrings);
    ttb::append(out, priv);
    return out;
}

/* fontTools' CFF view: glyph count, the first charset names, ROS and
 * FDSelect length, one line */
std::string cff_view(const std::string &path)
{
    RunResult r = python(
        "import io; from fontTools.cffLib import CFFFontSet; fs=CFFFontSet(); "
        "fs.decompile(io.BytesIO(open('" + path + "','rb').read()), None); "
        "t=fs[fs.fontNames[0]]; cs=t.CharStrings; [cs[g].decompile() for g in t.charset]; "
        "ros=getattr(t,'ROS',None); fd=getattr(t,'FDSelect',None); "
        "print(len(cs), len(t.charset), ' '.join(t.charset[:8]), ros, "
        "len(fd) if fd is not None else '-', fd.format if fd is not None else '-', "
        "[fs.strings[i] for i in range(391, 391+len(fs.strings.strings))])");
    // The "error: " prefix cannot match an expected view, so a Python failure shows up in the
    // assertion together with its output.
    return r.status == 0 ? r.out : "error: " + r.output;
}

}  // namespace

/* Used glyphs keep their ids and outlines, unused ones before the last
 * used glyph get empty outlines, the slots after it are dropped; loca is
 * short, and the cmap subtable maps the codes of the kept glyphs only. */
TEST_F(Subset, TrueTypeClosureKeepsIdsAndEmptiesUnusedOutlines)
{
    struct used_case {
        std::vector<int> used;
        int nused;                          /* after the closure */
        const char *fonttools;              /* glyph count, contours, cmap */
    };
    // Codes follow the closure, not just the request: in the first case 0x43 and 0x44 stay mapped
    // because glyphs 3 and 4 came in as components, while 0x45 and 0x46 lose their glyphs.
    const std::vector<used_case> cases = {
        /* 2 pulls in 3, 3 pulls in 4 and 1; 5 and 6 are dropped */
        {{0, 2}, 5, "5 [0, 1, -1, -1, 1] {65: 1, 66: 2, 67: 3, 68: 4}"},
        /* 1 to 4 stay as empty slots before 5; 6 is dropped */
        {{0, 5}, 2, "6 [0, 0, 0, 0, 0, 1] {69: 5}"},
    };
    glyphs g = make_glyphs();
    Bytes font = test_font(g);
    for (const used_case &c : cases) {
        SCOPED_TRACE(c.fonttools);
        // Seven glyphs fit into one byte of bits.
        pdc_byte used[1] = {0};
        for (int gid : c.used)
            pdc_setbit(used, gid);
        int nused = (int) c.used.size();
        fnt_tt_rebuild rb{};
        rb.usedgids = used;
        rb.nused = &nused;
        rb.numglyphs = 7;
        auto [co, cl] = find_table(font, "cmap");
        (void) cl;
        /* the (3,1) subtable: first record's offset */
        rb.restrictcmap = pdc_true;
        rb.cmapplatform = 3;
        rb.cmapencoding = 1;
        // The first encoding record starts 4 bytes into cmap, and its offset field is 4 bytes
        // further. The offset is relative to the cmap table, not to the file.
        rb.cmapsuboffset = be32(font, co + 8);
        // Format 4 keeps a 16-bit length in its second field.
        rb.cmapsublength = be16(font, co + rb.cmapsuboffset + 2);
        Bytes out = rebuild_tt(font, rb);
        EXPECT_EQ(nused, c.nused);
        // stoi stops at the first space, so this picks the glyph count out of the expected line: 5
        // or 6.
        const int slots = std::stoi(c.fonttools);

        auto [lo, ll] = find_table(out, "loca");
        auto [go, gl] = find_table(out, "glyf");
        auto [ho, hl] = find_table(out, "head");
        // Two bytes for each entry and one entry more than slots. This must hold before the loop
        // below reads them.
        ASSERT_EQ(ll, 2u * (size_t) (slots + 1));
        EXPECT_EQ(be16(out, ho + 50), 0u) << "short loca";
        std::vector<uint32_t> loca;
        // Short entries hold half the offset. In the first case the stored values are 0, 0, 9, 19,
        // 34, 43.
        for (int i = 0; i <= slots; i++)
            loca.push_back(2 * be16(out, lo + 2 * (size_t) i));
        EXPECT_EQ(gl, loca[(size_t) slots]);
        /* the outlines that stay are the source's, byte for byte */
        for (int gid = 0; gid < slots; gid++) {
            // Source offsets come from the original loca by the same glyph id, since ids do not
            // move. used is read after the rebuild, so it includes the glyphs that the closure
            // added.
            uint32_t a = be32(g.loca, 4 * (size_t) gid), b = be32(g.loca, 4 * (size_t) gid + 4);
            uint32_t len = pdc_getbit(used, gid) ? b - a : 0;
            ASSERT_EQ(loca[(size_t) gid + 1] - loca[(size_t) gid], len) << gid;
            EXPECT_EQ(0, std::memcmp(&out[go + loca[(size_t) gid]], &g.glyf[a], len)) << gid;
        }
        /* one cmap subtable; GSUB, name, OS/2 and post are gone */
        auto [no, nl] = find_table(out, "cmap");
        // The cmap header (4) and one record (8) take 12 bytes, which is also where the only
        // subtable must start.
        ASSERT_GT(nl, 12u);
        EXPECT_EQ(be16(out, no + 2), 1u);
        EXPECT_EQ(be32(out, no + 8), 12u);
        for (const char *gone : {"GSUB", "name", "OS/2", "post"})
            EXPECT_EQ(find_table(out, gone).second, 0u) << gone;

        /* every table sums to its checksum, the font to 0xB1B0AFBA */
        uint32_t whole = 0;
        // The sum wraps at 32 bits by design. Stepping by whole words covers the file because
        // tables are padded to four bytes. The checksum adjustment in head is what brings the
        // total to the constant.
        for (size_t i = 0; i + 4 <= out.size(); i += 4)
            whole += be32(out, i);
        EXPECT_EQ(whole, 0xB1B0AFBAu);
        TempDir dir;
        std::string path = write_temp(dir, "sub.ttf", out.data(), out.size());
        // With checkChecksums=2 fontTools raises an error on a mismatch. The names it makes up
        // without a post table are of no interest, so glyphs are printed by index. 'GlyphOrder' is
        // its own entry, not a table in the file.
        RunResult r = python(
            "from fontTools.ttLib import TTFont; f=TTFont('" + path +
            "', checkChecksums=2); g=f['glyf']; o=f.getGlyphOrder(); "
            "print(sorted(f.keys())); print(f['maxp'].numGlyphs, "
            "[g[n].numberOfContours for n in o], "
            "{c: o.index(n) for c, n in sorted(f['cmap'].getcmap(3, 1).cmap.items())})");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.out.find("['GlyphOrder', 'cmap', 'glyf', 'head', 'hhea', 'hmtx', 'loca', "
                             "'maxp', 'prep']\n" + std::string(c.fonttools) + "\n"),
                  std::string::npos)
            << r.out;
    }
}

/* The rest of a subset follows its glyph slots: the cmap subtable keeps its
 * format where it can (0, 12) or becomes format 4, one it cannot read keeps
 * every slot; hmtx keeps the last long metric whose advance later slots
 * take; post keeps the header, or the names of the slots kept. */
TEST_F(Subset, TrueTypeSubsetCmapMetricsAndPost)
{
    using ttb::u16;
    /* format 4 reaching glyphs 3 and 5 through its glyph id array */
    Bytes indexed;
    // Two segments. The first covers 0x41 to 0x43 with idRangeOffset 4, counted from that field
    // itself, which skips the second offset and lands on the array 3, 0, 5. So 0x41 maps to 3,
    // 0x42 to nothing and 0x43 to 5. The second is the closing 0xFFFF segment.
    for (int v : {4, 16 + 8 * 2 + 6, 0, 4, 0, 0, 0, 0x43, 0xFFFF, 0, 0x41, 0xFFFF, 0, 1, 4, 0,
                  3, 0, 5})
        u16(indexed, v);
    /* format 2 with one-byte codes only: 0x41 reaches glyph 1 */
    Bytes format2;
    for (int v : {2, 6 + 512 + 8 + 512, 0})
        u16(format2, v);
    // All 256 keys are zero, which sends every byte to subheader 0, the one for single-byte codes.
    for (int i = 0; i < 256; i++)
        u16(format2, 0);
    // Subheader 0: first code 0, 256 entries, delta 0, and a range offset of 2 that points just
    // past itself to the glyph array.
    for (int v : {0, 256, 0, 2})
        u16(format2, v);
    for (int c = 0; c < 256; c++)
        u16(format2, c == 0x41 ? 1 : 0);
    struct cmap_case {
        const char *what;
        int platform, encoding;
        Bytes sub;
        std::vector<int> used;
        bool keeppost, postnames;
        const char *fonttools;          /* slots, cmap, post format, advance of the last */
    };
    // An advance of 700 in a font of 6 slots shows that slot 5 still takes the last long metric.
    // In the format 0 case 0x8E disappears with glyph 2.
    const std::vector<cmap_case> cases = {
        {"format 12, a later slot takes the last long metric", 3, 10,
         ttb::cmap12({{0x41, 0x46, 1}, {0x1F600, 0x1F600, 5}}), {0, 5}, false, false,
         "6 {69: 5, 128512: 5} - 700"},
        {"format 0 stays format 0", 1, 0, ttb::cmap0({{0x41, 1}, {0x8E, 2}}), {0, 1}, true, false,
         "2 {65: 1} 3.0 700"},
        {"glyph id array becomes deltas", 3, 1, indexed, {0, 5}, true, true,
         "6 {67: 5} 2.0 700 ['.notdef', 'a', 'b', 'c', 'd', 'e']"},
        {"format 2 keeps every slot", 1, 1, format2, {0, 1}, false, false,
         "7 {65: 1} - 700"},
    };
    glyphs g = make_glyphs();
    for (const cmap_case &c : cases) {
        SCOPED_TRACE(c.what);
        auto t = ttb::basic_tables(7, ttb::cmap({{c.platform, c.encoding, c.sub}}));
        Bytes head = ttb::head();
        head[51] = 1;
        t["head"] = head;
        t["glyf"] = g.glyf;
        t["loca"] = g.loca;
        // Two long metrics for seven glyphs: glyphs 2 to 6 have no advance of their own and share
        // 700.
        t["hhea"] = ttb::hhea(2);
        t["hmtx"] = ttb::hmtx({600, 700, 0, 0, 0, 0});
        // Cuts the table to 18 bytes: two long metrics of 4 bytes and five bare side bearings of
        // 2.
        t["hmtx"].resize(2 * 4 + 5 * 2);
        // Name indexes from 258 on refer to the strings in the second list, below that to the
        // standard Macintosh names. So glyph 1 is "a" and glyph 6, dropped in the postnames case,
        // is "f".
        t["post"] = ttb::post2({0, 258, 259, 260, 261, 262, 263}, {"a", "b", "c", "d", "e", "f"});
        Bytes font = ttb::sfnt(t);
        pdc_byte used[1] = {0};
        for (int gid : c.used)
            pdc_setbit(used, gid);
        int nused = (int) c.used.size();
        fnt_tt_rebuild rb{};
        rb.usedgids = used;
        rb.nused = &nused;
        rb.numglyphs = 7;
        auto [co, cl] = find_table(font, "cmap");
        (void) cl;
        rb.restrictcmap = pdc_true;
        rb.cmapplatform = c.platform;
        rb.cmapencoding = c.encoding;
        rb.cmapsuboffset = be32(font, co + 8);
        // Taken from the subtable bytes, since the length field differs between formats: 32 bits
        // in format 12, 16 in the others used here.
        rb.cmapsublength = (pdc_uint32) c.sub.size();
        rb.keeppost = c.keeppost;
        rb.postnames = c.postnames;
        Bytes out = rebuild_tt(font, rb);
        TempDir dir;
        std::string path = write_temp(dir, "sub.ttf", out.data(), out.size());
        RunResult r = python(
            "from fontTools.ttLib import TTFont; f=TTFont('" + path +
            "', checkChecksums=2); o=f.getGlyphOrder(); p=f.get('post'); "
            "print(f['maxp'].numGlyphs, {k: f.getGlyphID(v) for k, v in "
            "sorted(f['cmap'].tables[0].cmap.items())}, p.formatType if p else '-', "
            "f['hmtx'][o[-1]][0], o if p and p.formatType == 2 else '')");
        EXPECT_EQ(r.status, 0) << r.output;
        // The last print argument may be empty and then leaves a space before the newline, so
        // trailing blanks are cut before the exact comparison.
        EXPECT_EQ(r.out.substr(0, r.out.find_last_not_of(" \n") + 1), c.fonttools) << r.output;
    }
}

TEST_F(Subset, TrueTypeWidthsWithoutSubsetting)
{
    glyphs g = make_glyphs();
    Bytes font = test_font(g);
    // Each glyph has a width of its own, so a value shifted by one slot would be noticed.
    const pdc_ushort widths[7] = {500, 510, 520, 530, 540, 550, 560};
    // usedgids stays null, which asks for the whole font: no closure and no dropped tables, only
    // new metrics.
    fnt_tt_rebuild rb{};
    rb.numglyphs = 7;
    rb.widths = widths;
    rb.defwidth = 500;
    Bytes out = rebuild_tt(font, rb);
    /* every table stays, hmtx carries the new widths and a fresh checksum */
    EXPECT_EQ(be16(out, 4), be16(font, 4));
    auto [ho, hl] = find_table(out, "hmtx");
    // One long metric of 4 bytes for each glyph, with the advance in its first two bytes.
    ASSERT_EQ(hl, 7u * 4);
    for (int gid = 0; gid < 7; gid++)
        EXPECT_EQ(be16(out, ho + 4 * (size_t) gid), widths[gid]);
    TempDir dir;
    std::string path = write_temp(dir, "w.ttf", out.data(), out.size());
    RunResult r = python("from fontTools.ttLib import TTFont; f=TTFont('" + path +
                         "', checkChecksums=2); print(f['hmtx'][f.getGlyphOrder()[3]][0])");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.out, "530\n");
}

TEST_F(Subset, HostileTrueTypeInputsRaise7071)
{
    glyphs g = make_glyphs();
    Bytes good = test_font(g);
    struct hostile {
        const char *what;
        // A case may damage the font bytes, the request or the used bits; it runs on fresh copies,
        // so cases do not affect each other.
        std::function<void(Bytes &, fnt_tt_rebuild &, pdc_byte *)> spoil;
    };
    const std::vector<hostile> cases = {
        {"component beyond the glyph count", [](Bytes &, fnt_tt_rebuild &, pdc_byte *u) {
             // Glyph 6 refers to glyph 99 in a font of 7, which comes to light only when the
             // closure follows its components.
             pdc_setbit(u, 6);
         }},
        {"loca beyond glyf", [](Bytes &f, fnt_tt_rebuild &, pdc_byte *) {
             auto [lo, ll] = find_table(f, "loca");
             (void) ll;
             // Entry 3 becomes 0x7F000026, far past the 120 bytes of glyf. It bounds glyphs 2 and
             // 3, neither of them used, and the error is expected all the same.
             f[lo + 4 * 3] = 0x7F;
         }},
        {"table beyond the file", [](Bytes &f, fnt_tt_rebuild &, pdc_byte *) {
             // Bytes 12 to 15 of the first record are its length; the two low ones become 0xFFFF.
             f[12 + 15] = 0xFF;
             f[12 + 14] = 0xFF;
         }},
        {"directory beyond the file", [](Bytes &f, fnt_tt_rebuild &, pdc_byte *) {
             // The high byte of the table count: at least 32512 records of 16 bytes, more than 500
             // KB of directory.
             f[4] = 0x7F;
         }},
        {"more glyphs than loca holds", [](Bytes &, fnt_tt_rebuild &rb, pdc_byte *) {
             rb.numglyphs = 7000;
         }},
        {"truncated", [](Bytes &f, fnt_tt_rebuild &, pdc_byte *) { f.resize(40); }},
    };
    for (const hostile &c : cases) {
        Bytes font = good;
        // 1000 bytes hold 8000 bits, so the bitmap still covers the case that claims 7000 glyphs
        // and the error comes from loca.
        pdc_byte used[1000] = {0};
        pdc_setbit(used, 0);
        pdc_setbit(used, 1);
        int nused = 2;
        fnt_tt_rebuild rb{};
        rb.usedgids = used;
        rb.nused = &nused;
        rb.numglyphs = 7;
        c.spoil(font, rb, used);
        EXPECT_EQ(raised([&] {
                      size_t n = 0;
                      pdc_free(pdc, fnt_rebuild_tt(pdc, font.data(), font.size(), &rb, &n));
                  }),
                  7071)
            << c.what;
    }
}

TEST_F(Subset, NameKeyedCffSubsetAndConversion)
{
    if (!file_exists(kNimbus))
        GTEST_SKIP() << "font missing";
    Bytes cff = cff_table(kNimbus);
    fnt_cff_facts facts{};
    fnt_cff_get_facts(pdc, cff.data(), cff.size(), &facts);
    ASSERT_FALSE(facts.cidkeyed);
    ASSERT_GT(facts.numglyphs, 100);
    // One bit for each glyph, rounded up to whole bytes.
    std::vector<pdc_byte> used((size_t) (facts.numglyphs + 7) / 8, 0);
    for (int gid : {0, 5, 6, 7, 40, 41})
        pdc_setbit(used.data(), gid);

    TempDir dir;
    // The expected names are read from the source font by glyph id, so the test does not depend on
    // its glyph order.
    RunResult src = python("from fontTools.ttLib import TTFont; o=TTFont('" + std::string(kNimbus) +
                           "').getGlyphOrder(); print(' '.join(o[g] for g in (0,5,6,7,40,41)))");
    ASSERT_EQ(src.status, 0) << src.output;
    std::string names = src.out.substr(0, src.out.find('\n'));

    struct cff_case {
        const char *what;
        bool subset, tocid;
        std::string expect;
    };
    // The fields follow cff_view: two counts, up to eight names, ROS, then FDSelect length and
    // format. A converted font uses the glyph id as its CID, so glyph 40 becomes cid00040 even
    // though it is the fifth glyph of the subset.
    const std::vector<cff_case> cases = {
        {"subset", true, false, "6 6 " + names + " None - -"},
        {"converted subset", true, true,
         "6 6 .notdef cid00005 cid00006 cid00007 cid00040 cid00041 ('Adobe', 'Identity', 0) 6 3"},
        {"converted whole", false, true,
         std::to_string(facts.numglyphs) + " " + std::to_string(facts.numglyphs) +
             " .notdef cid00001 cid00002 cid00003 cid00004 cid00005 cid00006 cid00007 "
             "('Adobe', 'Identity', 0) " + std::to_string(facts.numglyphs) + " 3"},
    };
    for (const cff_case &c : cases) {
        fnt_cff_rebuild rb{};
        rb.usedgids = c.subset ? used.data() : nullptr;
        rb.numglyphs = facts.numglyphs;
        rb.tocid = c.tocid;
        rb.cidcount = facts.numglyphs;
        Bytes out = rebuild_cff(cff, rb);
        std::string path = write_temp(dir, "n.cff", out.data(), out.size());
        std::string view = cff_view(path);
        // rfind from position 0 is a prefix test; the string list at the end of the view is left
        // to the checks below.
        EXPECT_EQ(view.rfind(c.expect, 0), 0u) << c.what << "\n" << view;
        if (c.tocid) {
            /* the new strings in their order, with the font name last */
            EXPECT_NE(view.find("['Adobe', 'Identity', "), std::string::npos) << view;
            EXPECT_NE(view.find("'/FSType 8 def', 'NimbusSans-Regular']"), std::string::npos)
                << view;
        }
    }
}

TEST_F(Subset, CidKeyedCffCharsetRangesAndFdSelectFormats)
{
    if (!file_exists(kNotoCJK))
        GTEST_SKIP() << "font missing";
    Bytes cff = cff_table(kNotoCJK, 0);
    fnt_cff_facts facts{};
    fnt_cff_get_facts(pdc, cff.data(), cff.size(), &facts);
    ASSERT_TRUE(facts.cidkeyed);
    std::vector<pdc_byte> used((size_t) (facts.numglyphs + 7) / 8, 0);
    // The gap between 5 and 9 splits the charset into two ranges.
    for (int gid : {0, 1, 2, 3, 4, 5, 9})
        pdc_setbit(used.data(), gid);
    fnt_cff_rebuild rb{};
    rb.usedgids = used.data();
    rb.numglyphs = facts.numglyphs;
    Bytes out = rebuild_cff(cff, rb);

    /* charset ranges (1, 4) and (9, 0): read where the Top DICT says */
    TempDir dir;
    std::string path = write_temp(dir, "c.cff", out.data(), out.size());
    // The nine raw bytes are format 2, then first CID and count of further CIDs for each range:
    // (1, 4) covers 1 to 5 and (9, 0) covers 9 alone. .notdef is not listed. With seven glyphs
    // FDSelect is expected in format 0.
    RunResult r = python(
        "import io; from fontTools.cffLib import CFFFontSet; d=open('" + path +
        "','rb').read(); fs=CFFFontSet(); fs.decompile(io.BytesIO(d), None); "
        "t=fs[fs.fontNames[0]]; o=t.rawDict['charset']; print(list(d[o:o+9]), t.FDSelect.format, "
        "len(t.FDSelect), t.charset)");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.out.rfind("[2, 0, 1, 0, 4, 0, 9, 0, 0] 0 7 ['.notdef', 'cid00001', 'cid00002', "
                          "'cid00003', 'cid00004', 'cid00005', 'cid00009']",
                          0),
              0u)
        << r.out;

    /* more than 1000 kept glyphs: FDSelect format 3 */
    for (int gid = 0; gid < 1500; gid++)
        pdc_setbit(used.data(), gid);
    out = rebuild_cff(cff, rb);
    path = write_temp(dir, "c3.cff", out.data(), out.size());
    // The surrounding spaces tie the match to FDSelect length and format; the glyph counts at the
    // start of the view are not followed by 3.
    EXPECT_NE(cff_view(path).find(" 1500 3 "), std::string::npos) << cff_view(path);
}

TEST_F(Subset, LargeTopDictAndAccentedGlyphs)
{
    /* an XUID of 48 five-byte numbers: the Top DICT outgrows one-byte
     * offsets */
    Bytes xuid;
    // The operands take 48 × 5 = 240 bytes and the operator one more. With the other 26 bytes the
    // source Top DICT has 267, past the 255 that a one-byte offset can reach.
    for (int i = 0; i < 48; i++) {
        u8(xuid, 29);
        u32(xuid, 100000u + (uint32_t) i);
    }
    u8(xuid, 14);
    Bytes cff = small_cff(6, xuid);
    fnt_cff_facts facts{};
    fnt_cff_get_facts(pdc, cff.data(), cff.size(), &facts);
    EXPECT_EQ(facts.numglyphs, 7);
    EXPECT_FALSE(facts.hasseac);
    pdc_byte used[1] = {0};
    pdc_setbit(used, 0);
    // Glyph 3 is "C" by its string id in the name-keyed result and cid00003 after conversion.
    pdc_setbit(used, 3);
    TempDir dir;
    for (bool tocid : {false, true}) {
        fnt_cff_rebuild rb{};
        rb.usedgids = used;
        rb.numglyphs = 7;
        rb.tocid = tocid;
        rb.cidcount = 7;
        Bytes out = rebuild_cff(cff, rb);
        std::string path = write_temp(dir, "x.cff", out.data(), out.size());
        RunResult r = python("import io; from fontTools.cffLib import CFFFontSet; fs=CFFFontSet(); "
                             "fs.decompile(io.BytesIO(open('" + path + "','rb').read()), None); "
                             "t=fs[fs.fontNames[0]]; print(len(t.XUID), t.XUID[47], t.charset)");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.out.rfind(tocid ? "48 100047 ['.notdef', 'cid00003']"
                                    : "48 100047 ['.notdef', 'C']",
                              0),
                  0u)
            << r.out;
    }

    /* a glyph that ends with the four-operand endchar */
    Bytes seac = {139, 139, 139 + 65, 139 + 97, 14};
    Bytes cff2 = small_cff(3, {}, {Bytes{14}, seac});
    // facts was false for hasseac after the first font, so a true value must come from this call.
    fnt_cff_get_facts(pdc, cff2.data(), cff2.size(), &facts);
    EXPECT_TRUE(facts.hasseac);
}

TEST_F(Subset, HostileCffInputsRaise7071)
{
    Bytes good = small_cff(4, {});
    struct hostile {
        const char *what;
        std::function<void(Bytes &)> spoil;
    };
    // The good font has 116 bytes. 20 bytes end inside the Top DICT INDEX, byte 2 is the header
    // size, byte 6 the offset size of the Name INDEX (1 to 4 are valid), and losing 12 bytes cuts
    // into the charstring offsets.
    const std::vector<hostile> cases = {
        {"truncated", [](Bytes &c) { c.resize(20); }},
        {"header size beyond the table", [](Bytes &c) { c[2] = 0xF0; }},
        {"offset size 7", [](Bytes &c) { c[4 + 2] = 7; }},
        {"charstrings beyond the table", [](Bytes &c) { c.resize(c.size() - 12); }},
    };
    for (const hostile &c : cases) {
        Bytes cff = good;
        c.spoil(cff);
        fnt_cff_rebuild rb{};
        // Four glyphs plus .notdef. usedgids stays null, so the whole font is converted.
        rb.numglyphs = 5;
        rb.tocid = pdc_true;
        int err = raised([&] {
            size_t n = 0;
            pdc_free(pdc, fnt_rebuild_cff(pdc, cff.data(), cff.size(), &rb, &n));
        });
        // Either error number is accepted, as the cases need not fail at the same check.
        EXPECT_TRUE(err == 7071 || err == 7082) << c.what << ": " << err;
    }
}
