/* Small TrueType images built in memory for the reader tests. */
#ifndef TT_BUILDER_H
#define TT_BUILDER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ttb {

using Bytes = std::vector<unsigned char>;

inline void u8(Bytes &b, int v) { b.push_back((unsigned char) v); }
// High byte goes first, as sfnt data is big-endian. Only the low 16 bits of v are kept, so a
// larger value wraps silently: 0x12345 is written as 23 45.
inline void u16(Bytes &b, int v)
{
    b.push_back((unsigned char) (v >> 8));
    b.push_back((unsigned char) v);
}
inline void u32(Bytes &b, uint32_t v)
{
    u16(b, (int) (v >> 16));
    u16(b, (int) (v & 0xFFFF));
}
inline void append(Bytes &b, const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }
// Copies UTF-16 code units one by one, so a surrogate pair stays two units and takes four bytes.
// No terminator is added.
inline Bytes be16s(const std::u16string &s)
{
    Bytes b;
    for (char16_t c : s)
        u16(b, c);
    return b;
}

/* An sfnt of the given tables in tag order (the map orders them). */
inline Bytes sfnt(const std::map<std::string, Bytes> &tables, uint32_t version = 0x00010000)
{
    Bytes out;
    int n = (int) tables.size();
    u32(out, version);
    u16(out, n);
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    // Table data starts right after the 12-byte header and one 16-byte directory entry per table;
    // with 10 tables the first offset is 172.
    uint32_t off = 12 + 16 * (uint32_t) n;
    for (const auto &[tag, data] : tables) {
        // A tag shorter than four characters is padded with spaces, and a longer one is cut to
        // four.
        for (int i = 0; i < 4; i++)
            u8(out, i < (int) tag.size() ? tag[i] : ' ');
        u32(out, 0x12345678);
        u32(out, off);
        u32(out, (uint32_t) data.size());
        // The directory holds the unpadded length, but the next offset is rounded up to a multiple
        // of 4: a 54-byte table advances it by 56. This must agree with the zero padding written
        // after each table below, or later offsets would point to the wrong place.
        off += (uint32_t) ((data.size() + 3) & ~(size_t) 3);
    }
    for (const auto &[tag, data] : tables) {
        append(out, data);
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

/* A collection of the given fonts. */
inline Bytes ttc(const std::vector<Bytes> &fonts)
{
    Bytes out = {'t', 't', 'c', 'f'};
    u32(out, 0x00010000);
    u32(out, (uint32_t) fonts.size());
    uint32_t off = 12 + 4 * (uint32_t) fonts.size();
    for (const Bytes &f : fonts) {
        u32(out, off);
        off += (uint32_t) f.size();
    }
    /* each member's table offsets count from the start of the collection */
    uint32_t base = 12 + 4 * (uint32_t) fonts.size();
    // Each font is taken by copy because its directory is patched in place. Fonts must be complete
    // images as sfnt() returns them, with offsets counted from their own start. With two fonts the
    // collection header is 20 bytes, so an offset of 172 in the first becomes 192.
    for (Bytes f : fonts) {
        int n = (f[4] << 8) | f[5];
        for (int i = 0; i < n; i++) {
            // Skips the sfnt header and i directory entries, then the tag and checksum, to reach
            // the offset field.
            size_t p = 12 + 16 * (size_t) i + 8;
            uint32_t o = ((uint32_t) f[p] << 24) | ((uint32_t) f[p + 1] << 16) |
                         ((uint32_t) f[p + 2] << 8) | f[p + 3];
            o += base;
            f[p] = (unsigned char) (o >> 24);
            f[p + 1] = (unsigned char) (o >> 16);
            f[p + 2] = (unsigned char) (o >> 8);
            f[p + 3] = (unsigned char) o;
        }
        append(out, f);
        base += (uint32_t) f.size();
    }
    return out;
}

inline Bytes head(int upem = 1000)
{
    Bytes b;
    u32(b, 0x00010000);
    u32(b, 0x00010000);
    u32(b, 0);
    u32(b, 0x5F0F3CF5);
    u16(b, 0);
    u16(b, upem);
    for (int i = 0; i < 4; i++)
        u32(b, 0);
    u16(b, (uint16_t) -100);
    u16(b, (uint16_t) -200);
    u16(b, 900);
    u16(b, 800);
    u16(b, 0);
    u16(b, 8);
    u16(b, 2);
    // Selects the short loca format, which matches the two bytes per entry that basic_tables()
    // allots.
    u16(b, 0);
    u16(b, 0);
    return b;
}

// nmetrics must equal the number of advance and bearing pairs in hmtx, since readers size that
// table from it.
inline Bytes hhea(int nmetrics)
{
    Bytes b;
    u32(b, 0x00010000);
    u16(b, 800);
    u16(b, (uint16_t) -200);
    u16(b, 90);
    for (int i = 0; i < 12; i++)
        u16(b, 0);
    u16(b, nmetrics);
    return b;
}

inline Bytes maxp05(int nglyphs)
{
    Bytes b;
    u32(b, 0x00005000);
    u16(b, nglyphs);
    return b;
}

inline Bytes hmtx(const std::vector<int> &adv)
{
    Bytes b;
    for (int a : adv) {
        u16(b, a);
        u16(b, 0);
    }
    return b;
}

struct NameRec {
    int platform, encoding, language, nameid;
    Bytes data;
};

inline Bytes name(const std::vector<NameRec> &recs, int format = 0)
{
    Bytes b, strings;
    u16(b, format);
    u16(b, (int) recs.size());
    // Strings follow the 6-byte header, the 12-byte records and, in format 1, a 2-byte language
    // tag count. Three records in format 0 give 42.
    int stroff = 6 + 12 * (int) recs.size() + (format == 1 ? 2 : 0);
    u16(b, stroff);
    for (const NameRec &r : recs) {
        u16(b, r.platform);
        u16(b, r.encoding);
        u16(b, r.language);
        u16(b, r.nameid);
        u16(b, (int) r.data.size());
        // String offsets count from the start of the string area, so the size is read before this
        // record's data is appended.
        u16(b, (int) strings.size());
        append(strings, r.data);
    }
    if (format == 1)
        u16(b, 0);                    /* no language tags */
    append(b, strings);
    return b;
}

inline NameRec win(int nameid, const std::u16string &s, int lang = 0x409)
{
    return {3, 1, lang, nameid, be16s(s)};
}

inline Bytes post3()
{
    Bytes b;
    u32(b, 0x00030000);
    u32(b, 0);
    u16(b, (uint16_t) -100);
    u16(b, 50);
    for (int i = 0; i < 5; i++)
        u32(b, 0);
    return b;
}

/* post 2.0 with the given glyph name indexes and custom names */
inline Bytes post2(const std::vector<int> &index, const std::vector<std::string> &names)
{
    Bytes b;
    u32(b, 0x00020000);
    u32(b, 0);
    u16(b, (uint16_t) -100);
    u16(b, 50);
    for (int i = 0; i < 5; i++)
        u32(b, 0);
    u16(b, (int) index.size());
    for (int i : index)
        u16(b, i);
    // Names are stored as a length byte and then the characters, so 255 is the longest that fits.
    // An index of 258 + k selects names[k]; lower values mean the standard Macintosh names.
    for (const std::string &s : names) {
        u8(b, (int) s.size());
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

inline Bytes os2(int version, int first = 0x20)
{
    Bytes b;
    u16(b, version);
    u16(b, 500);
    u16(b, 700);
    u16(b, 5);
    u16(b, 0);
    for (int i = 0; i < 11; i++)
        u16(b, 0);
    for (int i = 0; i < 10; i++)
        u8(b, 0);
    for (int i = 0; i < 4; i++)
        u32(b, 0);
    b.insert(b.end(), {'T', 'E', 'S', 'T'});
    u16(b, 0);
    u16(b, first);
    u16(b, 0xFFFF);
    u16(b, 750);
    u16(b, (uint16_t) -250);
    u16(b, 100);
    u16(b, 900);
    u16(b, 300);
    if (version > 0) {
        u32(b, 1);
        u32(b, 0x80000000u);
    }
    // Versions 2 to 4 share this layout, giving 96 bytes against 86 for version 1 and 78 for
    // version 0.
    if (version > 1) {
        u16(b, 480);
        u16(b, 700);
        u16(b, 0);
        u16(b, 32);
        u16(b, 2);
    }
    return b;
}

/* A format 4 subtable mapping segments {start, end, first glyph}. */
struct Seg {
    int start, end, gid;
};
// Segments must come sorted by end code, without overlap and below 0xFFFF. The list is taken by
// value because the closing segment is added to it.
inline Bytes cmap4(std::vector<Seg> segs)
{
    segs.push_back({0xFFFF, 0xFFFF, 0});
    int n = (int) segs.size();
    Bytes b;
    u16(b, 4);
    u16(b, 16 + 8 * n);
    u16(b, 0);
    u16(b, 2 * n);
    u16(b, 0);
    u16(b, 0);
    u16(b, 0);
    for (const Seg &s : segs)
        u16(b, s.end);
    u16(b, 0);
    for (const Seg &s : segs)
        u16(b, s.start);
    // The glyph is code plus delta, modulo 65536. For {0x41, 0x5A, 1} the delta is 0xFFC0, and
    // 0x41 + 0xFFC0 wraps to 1. The closing segment uses 1 so that 0xFFFF wraps to glyph 0.
    for (const Seg &s : segs)
        u16(b, s.start == 0xFFFF ? 1 : (s.gid - s.start) & 0xFFFF);
    // A zero range offset tells the reader to use the delta alone, so no glyph array follows.
    for (int i = 0; i < n; i++)
        u16(b, 0);
    return b;
}

// Codes and glyphs are 32 bits wide here, so groups can lie above 0xFFFF, which cmap4() cannot
// express.
inline Bytes cmap12(const std::vector<Seg> &groups)
{
    Bytes b;
    u16(b, 12);
    u16(b, 0);
    u32(b, 16 + 12 * (uint32_t) groups.size());
    u32(b, 0);
    u32(b, (uint32_t) groups.size());
    for (const Seg &g : groups) {
        u32(b, (uint32_t) g.start);
        u32(b, (uint32_t) g.end);
        u32(b, (uint32_t) g.gid);
    }
    return b;
}

inline Bytes cmap0(const std::map<int, int> &codes)
{
    Bytes b;
    u16(b, 0);
    u16(b, 262);
    u16(b, 0);
    // Codes absent from the map go to glyph 0, and keys outside 0 to 255 are ignored. Glyph
    // numbers must fit in one byte.
    for (int c = 0; c < 256; c++) {
        auto it = codes.find(c);
        u8(b, it == codes.end() ? 0 : it->second);
    }
    return b;
}

struct Sub {
    int platform, encoding;
    Bytes data;
};
inline Bytes cmap(const std::vector<Sub> &subs)
{
    Bytes b, data;
    u16(b, 0);
    u16(b, (int) subs.size());
    uint32_t off = 4 + 8 * (uint32_t) subs.size();
    for (const Sub &s : subs) {
        u16(b, s.platform);
        u16(b, s.encoding);
        // Offsets count from the start of the cmap table; a single subtable lands at 12.
        u32(b, off + (uint32_t) data.size());
        append(data, s.data);
    }
    append(b, data);
    return b;
}

/* A complete font of n glyphs with the given cmap; other tables can be
 * replaced or removed through the map before sfnt(). */
inline std::map<std::string, Bytes> basic_tables(int n, const Bytes &cmaptab)
{
    // n sets the counts in hhea, hmtx, loca and maxp together, so a test that replaces one of them
    // may need to change the others. The n + 1 loca entries are all zero, which makes every glyph
    // empty.
    std::vector<int> adv(n, 600);
    return {
        {"OS/2", os2(3)},
        {"cmap", cmaptab},
        {"glyf", Bytes(4, 0)},
        {"head", head()},
        {"hhea", hhea(n)},
        {"hmtx", hmtx(adv)},
        {"loca", Bytes(2 * (n + 1), 0)},
        {"maxp", maxp05(n)},
        {"name", name({win(1, u"Test"), win(4, u"Test Regular"), win(6, u"Test-Regular")})},
        {"post", post3()},
    };
}

}  // namespace ttb

#endif
