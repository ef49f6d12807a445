/* CFF subsetting and CID-keyed conversion: a CFF table rebuilt with the
 * glyph programs of the used glyphs (renumbered in their old order), a
 * charset and FDSelect over exactly the kept glyphs, a Top DICT, FDArray
 * and Private DICTs written with the offsets of the new layout, and, for a
 * name-keyed font written as a CID font, the ROS entry with
 * Adobe-Identity-0.  Header, Name INDEX, String INDEX of unconverted fonts,
 * Global Subrs and local Subrs are copied. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ft_font.h"
#include "ft_subset.h"
#include "pc_logging.h"
#include "pc_runtime.h"

namespace {

using bytes = std::vector<pdc_byte>;

// The noreturn contract matters because callers use the value they have just checked without a
// return or else branch after this call.
[[noreturn]] void corrupt(pdc_core *pdc)
{
    fnt_error<FNT_E_TT_CORRUPT1>(pdc);
}

/* ---- reading ---- */

struct reader {
    // The reader borrows the table bytes and does not own them, so they must outlive every
    // structure parsed from them. Parsed INDEXes hold absolute positions into this buffer, not
    // copies of the data.
    pdc_core *pdc;
    const pdc_byte *b;
    size_t len;

    void need(size_t pos, size_t n) const
    {
        // The test subtracts instead of computing pos + n, which could wrap for a huge pos.
        // Negative DICT offsets cast to size_t become such values and are rejected here, so
        // several callers cast without checking the sign first.
        if (pos > len || n > len - pos)
            corrupt(pdc);
    }
    unsigned u8(size_t pos) const
    {
        need(pos, 1);
        return b[pos];
    }
    unsigned u16(size_t pos) const
    {
        need(pos, 2);
        return ((unsigned) b[pos] << 8) | b[pos + 1];
    }
    pdc_uint32 off(size_t pos, int size) const
    {
        need(pos, (size_t) size);
        // Values are big-endian and gathered byte by byte. The result holds 32 bits, so size must
        // stay within 1 to 4; read_index checks that before it calls.
        pdc_uint32 v = 0;
        for (int i = 0; i < size; i++)
            v = (v << 8) | b[pos + (size_t) i];
        return v;
    }
};

struct cff_index {
    size_t start = 0, end = 0;      /* the whole INDEX */
    int count = 0;
    std::vector<size_t> item;       /* count + 1 absolute positions */

    // Valid only for i below count. An empty INDEX has a single item entry, so size(0) would read
    // past the vector; callers test count first.
    size_t size(int i) const { return item[(size_t) i + 1] - item[(size_t) i]; }
};

cff_index read_index(const reader &r, size_t pos)
{
    cff_index ix;
    ix.start = pos;
    ix.count = (int) r.u16(pos);
    // An empty INDEX is just its two count bytes, with no offset size and no offset array. The one
    // item entry keeps item[0] usable as an end position.
    if (ix.count == 0) {
        ix.end = pos + 2;
        ix.item.assign(1, ix.end);
        return ix;
    }
    int offsize = (int) r.u8(pos + 2);
    if (offsize < 1 || offsize > 4)
        corrupt(r.pdc);
    size_t arr = pos + 3;
    r.need(arr, ((size_t) ix.count + 1) * (size_t) offsize);
    // Offsets in an INDEX count from 1, so the base lies one byte before the data. With an INDEX
    // at 100, count 2 and offsize 1, the offsets occupy 103 to 105, data is 105, and offset 1
    // gives position 106.
    size_t data = arr + ((size_t) ix.count + 1) * (size_t) offsize - 1;
    ix.item.resize((size_t) ix.count + 1);
    for (int i = 0; i <= ix.count; i++) {
        pdc_uint32 o = r.off(arr + (size_t) i * (size_t) offsize, offsize);
        // Positions may repeat, which means an empty item, but may not decrease. That keeps size()
        // from wrapping and lets the single range check after the loop cover all the items between
        // the first and the last.
        if (o < 1 || (i > 0 && data + o < ix.item[(size_t) i - 1]))
            corrupt(r.pdc);
        ix.item[(size_t) i] = data + o;
    }
    r.need(ix.item[0], ix.item[(size_t) ix.count] - ix.item[0]);
    ix.end = ix.item[(size_t) ix.count];
    return ix;
}

/* one DICT entry: operator (escaped ones as 1200 + second byte), its
 * integer operands and its raw bytes */
struct dict_entry {
    int op;
    std::vector<long> args;
    bytes raw;
};

// Operands collect in args until an operator byte closes the entry. The raw bytes run from the
// first operand through the operator, so an entry can be copied into a new DICT without being
// encoded again. Operands left over at the end without an operator are dropped.
std::vector<dict_entry> parse_dict(const reader &r, size_t pos, size_t len)
{
    r.need(pos, len);
    std::vector<dict_entry> out;
    const pdc_byte *d = r.b + pos;
    size_t i = 0, start = 0;
    std::vector<long> args;
    while (i < len) {
        unsigned b0 = d[i];
        if (b0 <= 21) {
            int op = (int) b0;
            i++;
            if (b0 == 12) {
                if (i >= len)
                    corrupt(r.pdc);
                // Two-byte operators are folded into one number: 12 followed by 30 becomes 1230.
                // tt_set_dd_oper reverses this when writing.
                op = 1200 + d[i++];
            }
            out.push_back({op, args, bytes(d + start, d + i)});
            args.clear();
            start = i;
        } else if (b0 == 28) {
            if (i + 3 > len)
                corrupt(r.pdc);
            args.push_back((pdc_short) ((d[i + 1] << 8) | d[i + 2]));
            i += 3;
        } else if (b0 == 29) {
            if (i + 5 > len)
                corrupt(r.pdc);
            args.push_back((pdc_sint32) (((pdc_uint32) d[i + 1] << 24) |
                                         ((pdc_uint32) d[i + 2] << 16) |
                                         ((pdc_uint32) d[i + 3] << 8) | d[i + 4]));
            i += 5;
        } else if (b0 == 30) {
            i++;
            // A real number is packed in nibbles and ends at the first nibble of value 15, in
            // either half of a byte. Its value is not decoded: a 0 is stored so the operand count
            // and positions stay right, while the digits survive in raw.
            while (i < len && (d[i] & 0x0F) != 0x0F && (d[i] & 0xF0) != 0xF0)
                i++;
            if (i >= len)
                corrupt(r.pdc);
            i++;
            args.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            args.push_back((long) b0 - 139);
            i++;
        } else if (b0 >= 247 && b0 <= 250) {
            if (i + 2 > len)
                corrupt(r.pdc);
            // The first byte selects a block of 256 values: bytes 250 and 124 give 3 * 256 + 124 +
            // 108 = 1000. The branch for 251 to 254 mirrors this for negative numbers.
            args.push_back(((long) b0 - 247) * 256 + d[i + 1] + 108);
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            if (i + 2 > len)
                corrupt(r.pdc);
            args.push_back(-((long) b0 - 251) * 256 - d[i + 1] - 108);
            i += 2;
        } else {
            corrupt(r.pdc);
        }
        if (args.size() > 48)
            corrupt(r.pdc);
    }
    return out;
}

// Returns the first entry with the operator, as a pointer into the vector. It stays valid only
// while that vector is not changed.
const dict_entry *find_op(const std::vector<dict_entry> &d, int op)
{
    for (const dict_entry &e : d)
        if (e.op == op)
            return &e;
    return nullptr;
}

// A missing entry and a missing operand both read as 0. Callers can therefore chain this onto
// find_op, but must test for 0 themselves where an operand is required.
long arg(const dict_entry *e, size_t k)
{
    return e != nullptr && k < e->args.size() ? e->args[k] : 0;
}

/* ---- writing ---- */

void tt_set_img_byte(bytes &b, unsigned v)
{
    b.push_back((pdc_byte) v);
}

void tt_set_img_ushort(bytes &b, unsigned v)
{
    b.push_back((pdc_byte) (v >> 8));
    b.push_back((pdc_byte) v);
}

void tt_set_img_offset(bytes &b, int size, pdc_uint32 v)
{
    // A width outside 1 to 4 writes nothing. Bytes go out from the most significant down, matching
    // reader::off.
    if (size < 1 || size > 4)
        return;
    for (int i = size - 1; i >= 0; i--)
        b.push_back((pdc_byte) (v >> (8 * i)));
}

void tt_set_dd_short(bytes &b, long v, bool compact)
{
    // The compact form picks the shortest encoding by value: 391 becomes 248 and 27, since 391 -
    // 108 = 283 = 256 + 27. Without compact the result is three bytes whatever the value, which
    // gives an operand of fixed size.
    if (compact && v >= -107 && v <= 107) {
        b.push_back((pdc_byte) (v + 139));
    } else if (compact && v >= 108 && v <= 1131) {
        b.push_back((pdc_byte) (247 + (v - 108) / 256));
        b.push_back((pdc_byte) ((v - 108) % 256));
    } else if (compact && v <= -108 && v >= -1131) {
        b.push_back((pdc_byte) (251 + (-v - 108) / 256));
        b.push_back((pdc_byte) ((-v - 108) % 256));
    } else {
        b.push_back(28);
        b.push_back((pdc_byte) ((unsigned long) v >> 8));
        b.push_back((pdc_byte) v);
    }
}

void tt_set_dd_long(bytes &b, long v)
{
    // The prefix byte and four value bytes make five bytes for every value. The layout in
    // fnt_rebuild_cff depends on this, because it counts the size of offsets before it knows them.
    b.push_back(29);
    tt_set_img_offset(b, 4, (pdc_uint32) v);
}

void tt_set_dd_oper(bytes &b, int op)
{
    if (op >= 1200) {
        b.push_back(12);
        b.push_back((pdc_byte) (op - 1200));
    } else {
        b.push_back((pdc_byte) op);
    }
}

int offsize_for(size_t maxoffset)
{
    // The argument is the largest offset to be stored, which is the data size plus 1. So 254 data
    // bytes still fit one-byte offsets, while 255 bytes need two.
    return maxoffset < 0x100 ? 1 : maxoffset < 0x10000 ? 2 : maxoffset < 0x1000000 ? 3 : 4;
}

/* an INDEX of the given items */
void put_index(bytes &out, const std::vector<bytes> &items)
{
    tt_set_img_ushort(out, (unsigned) items.size());
    if (items.empty())
        return;
    size_t total = 1;
    for (const bytes &it : items)
        total += it.size();
    int os = offsize_for(total);
    tt_set_img_byte(out, (unsigned) os);
    // The first offset is 1 and each later one adds an item's size, so n items give n + 1 offsets
    // and the last one marks the end of the data.
    size_t o = 1;
    tt_set_img_offset(out, os, (pdc_uint32) o);
    for (const bytes &it : items) {
        o += it.size();
        tt_set_img_offset(out, os, (pdc_uint32) o);
    }
    for (const bytes &it : items)
        out.insert(out.end(), it.begin(), it.end());
}

// Must agree byte for byte with what put_index writes, since positions are computed from it
// beforehand. Items of 10 and 20 bytes give total 31 and one-byte offsets: 3 + 3 + 30 = 36 bytes.
size_t index_size(const std::vector<bytes> &items)
{
    if (items.empty())
        return 2;
    size_t total = 1;
    for (const bytes &it : items)
        total += it.size();
    return 3 + (items.size() + 1) * (size_t) offsize_for(total) + total - 1;
}

/* operators whose operand is a string id */
bool sid_operator(int op)
{
    return op == 0 || op == 1 || op == 2 || op == 3 || op == 4 || op == 1200 || op == 1221 ||
           op == 1222 || op == 1238;
}

/* operators that describe the font and carry over into a converted one */
bool fontdict_operator(int op)
{
    return op == 5 || op == 13 || op == 14 || (op >= 1201 && op <= 1208);
}

/* operators whose operands are offsets into the table */
bool offset_operator(int op)
{
    // Entries listed here are left out when an unconverted Top DICT is copied, because their
    // operands refer to positions in the source table. An entry not listed is copied byte for
    // byte.
    return op == 15 || op == 16 || op == 17 || op == 18 || op == 1236 || op == 1237;
}

/* ---- the parsed source ---- */

struct cff_private {
    std::vector<dict_entry> dict;
    // Absolute positions in the source table. Zero can mean none because position 0 belongs to the
    // table header.
    size_t subrs = 0, subrsend = 0;     /* local Subr INDEX bytes, 0: none */
};

struct cff_source {
    reader r;
    size_t hdrsize = 0;
    cff_index names{}, topdicts{}, strings{}, gsubrs{}, charstrings{};
    std::vector<dict_entry> top{};
    bool cidkeyed = false;
    int nglyphs = 0;
    std::vector<unsigned> gid2id{};     /* SID or CID per glyph */
    std::vector<int> fdselect{};        /* per glyph, CID-keyed */
    // fds and privs run in parallel: index i in both belongs to the same font DICT. For a
    // name-keyed font fds stays empty and privs has at most one element.
    std::vector<std::vector<dict_entry>> fds{};
    std::vector<cff_private> privs{};   /* per font DICT, or one */
    bool hasprivate = false;
};

cff_private read_private(const reader &r, long size, long offset)
{
    cff_private pv;
    if (size < 0 || offset < 0)
        corrupt(r.pdc);
    // The signs were checked above, so the casts keep their values, and parse_dict checks the
    // range against the table.
    pv.dict = parse_dict(r, (size_t) offset, (size_t) size);
    if (const dict_entry *s = find_op(pv.dict, 19)) {
        long so = arg(s, 0);
        if (so <= 0)
            corrupt(r.pdc);
        // The Subrs offset counts from the start of the Private DICT, not from the start of the
        // table: a dict at 5000 with operand 40 has its local Subrs at 5040.
        cff_index ix = read_index(r, (size_t) offset + (size_t) so);
        pv.subrs = ix.start;
        pv.subrsend = ix.end;
    }
    return pv;
}

// Fills gid2id for all glyphs. It needs nglyphs and cidkeyed set beforehand, so read_source calls
// it only after the CharStrings INDEX and the Top DICT are read.
void read_charset(cff_source &s, long charset)
{
    const reader &r = s.r;
    const int ng = s.nglyphs;
    s.gid2id.assign((size_t) ng, 0);
    if (charset >= 0 && charset <= 2) {
        /* predefined charsets: only ISOAdobe maps glyph to SID by identity */
        if (charset != 0 || s.cidkeyed)
            corrupt(r.pdc);
        for (int g = 0; g < ng; g++)
            s.gid2id[(size_t) g] = (unsigned) g;
        return;
    }
    size_t pos = (size_t) charset;
    unsigned fmt = r.u8(pos++);
    // A charset table does not list glyph 0, so its entry keeps the 0 from the assign and filling
    // starts at glyph 1.
    int g = 1;
    if (fmt == 0) {
        for (; g < ng; g++, pos += 2)
            s.gid2id[(size_t) g] = r.u16(pos);
    } else if (fmt == 1 || fmt == 2) {
        while (g < ng) {
            unsigned first = r.u16(pos);
            unsigned nleft = fmt == 1 ? r.u8(pos + 2) : r.u16(pos + 2);
            pos += fmt == 1 ? 3 : 4;
            // nleft counts the ids after the first, so first 34 with nleft 2 covers 34, 35 and 36.
            // A range may claim more glyphs than the font has; the test on g cuts it off there.
            for (unsigned k = 0; k <= nleft && g < ng; k++, g++)
                s.gid2id[(size_t) g] = (first + k) & 0xFFFF;
        }
    } else {
        corrupt(r.pdc);
    }
}

void read_source(cff_source &s)
{
    const reader &r = s.r;
    if (r.len < 4)
        corrupt(r.pdc);
    s.hdrsize = r.u8(2);
    if (s.hdrsize < 4)
        corrupt(r.pdc);
    // The four INDEXes follow each other without gaps, and the start of each is known only from
    // the end of the one before, so they must be read in this order.
    s.names = read_index(r, s.hdrsize);
    s.topdicts = read_index(r, s.names.end);
    if (s.topdicts.count < 1 || s.names.count < 1)
        corrupt(r.pdc);
    s.strings = read_index(r, s.topdicts.end);
    s.gsubrs = read_index(r, s.strings.end);
    s.top = parse_dict(r, s.topdicts.item[0], s.topdicts.size(0));
    s.cidkeyed = find_op(s.top, 1230) != nullptr;

    const dict_entry *cs = find_op(s.top, 17);
    // arg gives 0 for a missing operand, so this one test covers an absent entry, an empty one and
    // a bad offset.
    if (cs == nullptr || arg(cs, 0) <= 0)
        fnt_error<FNT_E_OT_CHARSTRINGS>(r.pdc);
    s.charstrings = read_index(r, (size_t) arg(cs, 0));
    s.nglyphs = s.charstrings.count;
    if (s.nglyphs < 1)
        corrupt(r.pdc);
    const dict_entry *charset = find_op(s.top, 15);
    read_charset(s, charset != nullptr ? arg(charset, 0) : 0);

    if (s.cidkeyed) {
        const dict_entry *fda = find_op(s.top, 1236), *fdsel = find_op(s.top, 1237);
        if (fda == nullptr || fdsel == nullptr)
            corrupt(r.pdc);
        cff_index fdix = read_index(r, (size_t) arg(fda, 0));
        // FDSelect stores the font DICT number of a glyph in one byte, so no more than 256 can be
        // addressed.
        if (fdix.count < 1 || fdix.count > 256)
            corrupt(r.pdc);
        for (int i = 0; i < fdix.count; i++) {
            s.fds.push_back(parse_dict(r, fdix.item[(size_t) i], fdix.size(i)));
            const dict_entry *pe = find_op(s.fds.back(), 18);
            // A font DICT without a Private entry still gets an empty element, which keeps the
            // indexes of privs and fds aligned.
            s.privs.push_back(pe != nullptr ? read_private(r, arg(pe, 0), arg(pe, 1))
                                            : cff_private{});
        }
        size_t pos = (size_t) arg(fdsel, 0);
        unsigned fmt = r.u8(pos);
        s.fdselect.assign((size_t) s.nglyphs, 0);
        if (fmt == 0) {
            for (int g = 0; g < s.nglyphs; g++)
                s.fdselect[(size_t) g] = (int) r.u8(pos + 1 + (size_t) g);
        } else if (fmt == 3) {
            unsigned nr = r.u16(pos + 1);
            if (nr == 0)
                corrupt(r.pdc);
            for (unsigned k = 0; k < nr; k++) {
                size_t e = pos + 3 + 3 * (size_t) k;
                unsigned first = r.u16(e), fd = r.u8(e + 2);
                // Entries are three bytes long, so e + 3 is the first glyph of the next range or,
                // after the last range, the sentinel. Ranges starting at 0 and 5 with sentinel 9
                // cover glyphs 0 to 4 and 5 to 8.
                unsigned next = r.u16(e + 3);  /* the next first, or the sentinel */
                if (k == 0 && first != 0)
                    corrupt(r.pdc);
                for (unsigned g = first; g < next && g < (unsigned) s.nglyphs; g++)
                    s.fdselect[g] = (int) fd;
            }
        } else {
            corrupt(r.pdc);
        }
        // Every number is checked once here, after either format, so fdselect values can later
        // index or name a font DICT without another test.
        for (int fd : s.fdselect)
            if (fd >= fdix.count)
                corrupt(r.pdc);
    } else if (const dict_entry *pe = find_op(s.top, 18)) {
        s.privs.push_back(read_private(r, arg(pe, 0), arg(pe, 1)));
        s.hasprivate = true;
    }
}

/* ---- accented-glyph detection ---- */

int subr_bias(int count)
{
    // Type 2 subroutine numbers are stored with a bias so that small operands reach more of them.
    // With 300 subroutines the bias is 107, and operand -107 calls number 0.
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

// One instance serves a single glyph and is shared by all nested subroutine calls, because
// operands and stem counts carry across calls. Setting ended stops the scan at every nesting
// level.
struct seac_scan {
    const reader *r;
    const cff_index *gsubrs;
    const cff_index *lsubrs;
    int stems = 0;
    std::vector<long> stack{};
    long budget = 0;
    bool found = false;
    bool ended = false;
};

/* Follows one Type 2 charstring far enough to see its endchar: operands,
 * stem hints (for the hintmask length) and subroutine calls. */
void scan_charstring(seac_scan &sc, size_t pos, size_t end, int depth)
{
    if (depth > 10)
        return;
    const pdc_byte *b = sc.r->b;
    while (pos < end && !sc.ended) {
        // The budget counts each number and operator, including those in nested calls, so
        // subroutines that call each other repeatedly cannot run without limit. Giving up leaves
        // found false.
        if (--sc.budget < 0 || sc.stack.size() > 48) {
            sc.ended = true;
            return;
        }
        unsigned v = b[pos];
        if (v == 28) {
            if (pos + 3 > end)
                return;
            sc.stack.push_back((pdc_short) ((b[pos + 1] << 8) | b[pos + 2]));
            pos += 3;
        } else if (v == 255) {
            // A five-byte fixed-point number. Its value is not decoded; a 0 takes its place so the
            // operand count stays right for stem counting and for the test at endchar.
            sc.stack.push_back(0);
            pos += 5;
        } else if (v >= 32 && v <= 246) {
            sc.stack.push_back((long) v - 139);
            pos++;
        } else if (v >= 247) {
            if (pos + 2 > end)
                return;
            long w = v <= 250 ? ((long) v - 247) * 256 + b[pos + 1] + 108
                              : -((long) v - 251) * 256 - b[pos + 1] - 108;
            sc.stack.push_back(w);
            pos += 2;
        } else {
            pos++;
            switch (v) {
            case 1: case 3: case 18: case 23:
                // Each stem takes two operands. The first stem operator may carry an extra width
                // operand, which the integer division drops: five operands count as two stems.
                sc.stems += (int) sc.stack.size() / 2;
                sc.stack.clear();
                break;
            case 19: case 20:
                // Operands still on the stack before a mask operator are stems without an operator
                // of their own. They must be counted first, because the mask holds one bit per
                // stem: 10 stems take 2 bytes. A wrong count would make mask bytes be read as
                // operators.
                sc.stems += (int) sc.stack.size() / 2;
                sc.stack.clear();
                pos += (size_t) (sc.stems + 7) / 8;
                break;
            case 10: case 29: {
                const cff_index *ix = v == 10 ? sc.lsubrs : sc.gsubrs;
                if (sc.stack.empty() || ix == nullptr || ix->count == 0) {
                    sc.ended = true;
                    return;
                }
                // The operand is removed from the stack before the call, so the subroutine sees
                // only the operands meant for it.
                long n = sc.stack.back() + subr_bias(ix->count);
                sc.stack.pop_back();
                if (n < 0 || n >= ix->count) {
                    sc.ended = true;
                    return;
                }
                scan_charstring(sc, ix->item[(size_t) n], ix->item[(size_t) n + 1], depth + 1);
                break;
            }
            case 11:
                return;
            case 14:
                // An endchar with four or more operands builds an accented glyph from two others.
                // A plain endchar has at most a width in front of it, so fewer than four operands
                // means an ordinary glyph.
                if (sc.stack.size() >= 4)
                    sc.found = true;
                sc.ended = true;
                return;
            case 12:
                pos++;
                sc.stack.clear();
                break;
            default:
                sc.stack.clear();
                break;
            }
        }
    }
}

}  // namespace

void fnt_cff_get_facts(pdc_core *pdc, const pdc_byte *cff, size_t len, fnt_cff_facts *facts)
{
    cff_source s{{pdc, cff, len}};
    read_source(s);
    facts->cidkeyed = s.cidkeyed;
    facts->numglyphs = s.nglyphs;
    facts->hasseac = pdc_false;
    // CID-keyed fonts are not scanned and report no accented glyphs.
    if (s.cidkeyed)
        return;
    cff_index lsubrs;
    bool haslocal = !s.privs.empty() && s.privs[0].subrs != 0;
    if (haslocal)
        lsubrs = read_index(s.r, s.privs[0].subrs);
    for (int g = 0; g < s.nglyphs && !facts->hasseac; g++) {
        // Each glyph gets a fresh scan state, so stems, operands and budget do not carry over. The
        // outer loop stops at the first glyph that qualifies.
        seac_scan sc{&s.r, &s.gsubrs, haslocal ? &lsubrs : nullptr};
        sc.budget = 100000;
        scan_charstring(sc, s.charstrings.item[(size_t) g], s.charstrings.item[(size_t) g + 1], 0);
        facts->hasseac = sc.found;
    }
}

// Works in two phases: first all parts are built and their sizes added up, then the offsets are
// filled in and the parts written in the same order. A change to the size or order of a part must
// be made in both phases. The result is a new pdc_malloc block handed to the caller, with its
// length in newlen.
pdc_byte *fnt_rebuild_cff(pdc_core *pdc, const pdc_byte *cff, size_t len,
                          const fnt_cff_rebuild *rb, size_t *newlen)
{
    cff_source s{{pdc, cff, len}};
    read_source(s);
    const reader &r = s.r;
    const bool convert = rb->tocid && !s.cidkeyed;
    const bool cidout = convert || s.cidkeyed;

    /* the kept glyphs, in their old order */
    std::vector<int> keep;
    // Glyph 0 is kept whatever the usage bits say, and without a bit array all glyphs are kept.
    // Glyphs at or beyond rb->numglyphs are dropped before their bit is read.
    for (int g = 0; g < s.nglyphs; g++)
        if (g == 0 || rb->usedgids == nullptr ||
            (g < rb->numglyphs && pdc_getbit(rb->usedgids, g)))
            keep.push_back(g);
    const int count = (int) keep.size();
    pdc_logg_cond(pdc, 5, trc_font, "\t\tsidcount=%d, cidcount=%d, gidcount=%d, oldgidcount=%d\n",
                  (int) s.gid2id.size(), rb->cidcount, count, s.nglyphs);
    pdc_logg_cond(pdc, 5, trc_font, "\t\tcreating new CFF table\n");

    /* strings of a converted font: SIDs from 391 */
    std::vector<bytes> strings;
    auto add_string = [&](const std::string &str) {
        strings.emplace_back(str.begin(), str.end());
        // The ids below 391 are the standard strings, so the first string added gets 391. The
        // String INDEX is later written from this vector, so its order must not change.
        return 390 + (long) strings.size();
    };
    auto source_string = [&](long sid) -> std::string {
        if (sid < 391 || sid - 391 >= s.strings.count)
            return std::string();
        int i = (int) (sid - 391);
        return std::string((const char *) r.b + s.strings.item[(size_t) i], s.strings.size(i));
    };

    /* the Top DICT without its offsets; the offsets follow as five-byte
     * integers so that its length is known before the layout */
    bytes topdict;
    long fontnamesid = 0;
    if (convert) {
        tt_set_dd_short(topdict, add_string("Adobe"), true);
        tt_set_dd_short(topdict, add_string("Identity"), true);
        tt_set_dd_short(topdict, 0, true);
        tt_set_dd_oper(topdict, 1230);
        for (int op : {1, 1200, 4}) {
            const dict_entry *e = find_op(s.top, op);
            if (e == nullptr)
                continue;
            long sid = arg(e, 0);
            // Standard string ids mean the same in every font, so the entry can be copied as it
            // is. Higher ids point into the source String INDEX, which a converted font does not
            // keep; their text is added again and gets a new id.
            if (sid < 391) {
                topdict.insert(topdict.end(), e->raw.begin(), e->raw.end());
                continue;
            }
            tt_set_dd_short(topdict, add_string(source_string(sid)), true);
            tt_set_dd_oper(topdict, op);
        }
        for (const dict_entry &e : s.top)
            if (fontdict_operator(e.op))
                topdict.insert(topdict.end(), e.raw.begin(), e.raw.end());
        tt_set_dd_short(topdict, add_string("/FSType 8 def"), true);
        tt_set_dd_oper(topdict, 1221);
        // The fallback fits the numbering used below, where the CID is the old glyph number: the
        // highest CID is nglyphs - 1.
        tt_set_dd_short(topdict, rb->cidcount > 0 ? rb->cidcount : s.nglyphs, true);
        tt_set_dd_oper(topdict, 1234);
        const size_t n0 = s.names.item[0];
        fontnamesid = add_string(std::string((const char *) r.b + n0, s.names.size(0)));
    } else {
        // String ids inside these entries stay valid because the String INDEX of an unconverted
        // font is copied whole.
        for (const dict_entry &e : s.top)
            if (!offset_operator(e.op))
                topdict.insert(topdict.end(), e.raw.begin(), e.raw.end());
    }
    (void) sid_operator;
    const size_t fixedlen = topdict.size();
    /* charset, CharStrings, then FDSelect and FDArray, or Private */
    size_t toplen = fixedlen + 6 + 6;
    if (cidout)
        toplen += 7 + 7;
    else if (s.hasprivate)
        toplen += 5 + 5 + 1;

    /* charset, format 2 */
    bytes charset;
    tt_set_img_byte(charset, 2);
    {
        std::vector<unsigned> ids;
        // Starts at 1 because a charset omits glyph 0. With the old glyph number as id, text that
        // addresses glyphs by their old numbers still finds them after renumbering: if old glyph
        // 57 becomes new glyph 3, its CID is 57.
        for (int k = 1; k < count; k++)
            ids.push_back(convert || (s.cidkeyed && rb->gidcids)
                              ? (unsigned) keep[(size_t) k]
                              : s.gid2id[(size_t) keep[(size_t) k]]);
        size_t i = 0;
        while (i < ids.size()) {
            size_t j = i;
            // Joins consecutive ids into one range: 3, 4, 5, 9 become (3, 2) and (9, 0). The limit
            // on j - i keeps the count within its 16-bit field.
            while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1 && j - i < 0xFFFE)
                j++;
            tt_set_img_ushort(charset, ids[i]);
            tt_set_img_ushort(charset, (unsigned) (j - i));
            pdc_logg_cond(pdc, 5, trc_font, "\t\t\tCID: x%04X - x%04X, nLeft:%3d, GID:%5d -> %d\n",
                          ids[i], ids[j], (int) (j - i), keep[i + 1], (int) i + 1);
            i = j + 1;
        }
    }

    /* FDSelect */
    bytes fdselect;
    if (cidout) {
        // A converted font has a single font DICT, so its glyphs all keep the initial 0.
        std::vector<int> fdof((size_t) count, 0);
        if (!convert)
            for (int k = 0; k < count; k++)
                fdof[(size_t) k] = s.fdselect[(size_t) keep[(size_t) k]];
        // Format 3 stores only the places where the font DICT changes, so a converted font needs
        // one range and 8 bytes in total. Format 0 spends a byte per glyph.
        if (count > 1000 || convert) {
            tt_set_img_byte(fdselect, 3);
            std::vector<std::pair<int, int>> ranges;
            for (int k = 0; k < count; k++)
                if (k == 0 || fdof[(size_t) k] != fdof[(size_t) k - 1])
                    ranges.emplace_back(k, fdof[(size_t) k]);
            tt_set_img_ushort(fdselect, (unsigned) ranges.size());
            for (auto &rg : ranges) {
                tt_set_img_ushort(fdselect, (unsigned) rg.first);
                tt_set_img_byte(fdselect, (unsigned) rg.second);
            }
            // The closing sentinel is the glyph count; it marks the end of the last range.
            tt_set_img_ushort(fdselect, (unsigned) count);
        } else {
            tt_set_img_byte(fdselect, 0);
            for (int k = 0; k < count; k++)
                tt_set_img_byte(fdselect, (unsigned) fdof[(size_t) k]);
        }
    }

    /* CharStrings: each kept program once */
    std::vector<bytes> programs;
    programs.reserve((size_t) count);
    pdc_logg_cond(pdc, 5, trc_font, "\t\trebuilding CharStrings INDEX\n");
    for (int g : keep) {
        // Programs are copied unchanged. Their subroutine calls still resolve because global and
        // local Subrs are copied whole, which keeps both the numbers and the count-dependent bias.
        const size_t a = s.charstrings.item[(size_t) g], l = s.charstrings.size(g);
        programs.emplace_back(r.b + a, r.b + a + l);
    }

    /* Private DICTs with their local Subrs: the Subrs offset becomes a
     * five-byte integer pointing right behind the dict */
    std::vector<cff_private> privs = s.privs;
    // The font DICT of a converted font refers to a Private DICT, so a source without one gets an
    // empty dict. Without it the FDArray would have no entry for FDSelect to name.
    if (convert && privs.empty())
        privs.emplace_back();
    std::vector<bytes> privdicts, privsubrs;
    for (const cff_private &pv : privs) {
        bytes d;
        for (const dict_entry &e : pv.dict)
            if (e.op != 19)
                d.insert(d.end(), e.raw.begin(), e.raw.end());
        bytes subrs;
        if (pv.subrs != 0) {
            // The 6 bytes are the Subrs entry itself, five for the operand and one for the
            // operator. A dict of 30 bytes grows to 36 and gets offset 36, directly behind it. As
            // the offset is relative to the dict, it holds wherever the pair is placed.
            size_t dl = d.size() + 6;
            tt_set_dd_long(d, (long) dl);
            tt_set_dd_oper(d, 19);
            subrs.assign(r.b + pv.subrs, r.b + pv.subrsend);
        }
        privdicts.push_back(std::move(d));
        privsubrs.push_back(std::move(subrs));
    }

    /* the layout */
    const size_t namebytes = s.names.end - s.hdrsize;
    // Two count bytes, one offset size byte, two offsets, then the dict. With toplen 300 the
    // largest offset is 301, so offsets take two bytes: 3 + 4 + 300 = 307.
    const size_t topindex = 3 + 2 * (size_t) offsize_for(toplen + 1) + toplen;
    const size_t stringbytes = convert ? index_size(strings) : s.strings.end - s.strings.start;
    size_t pos = s.hdrsize + namebytes + topindex + stringbytes + (s.gsubrs.end - s.gsubrs.start);
    const size_t charsetpos = pos;
    pos += charset.size();
    const size_t fdselectpos = pos;
    pos += fdselect.size();
    const size_t charstringspos = pos;
    pos += index_size(programs);
    const size_t fdarraypos = pos;
    std::vector<size_t> privpos(privdicts.size());
    std::vector<bytes> fdicts;
    if (cidout) {
        /* font DICTs have fixed-size Private operands: their sizes first */
        for (size_t i = 0; i < privdicts.size(); i++) {
            bytes fd;
            if (convert) {
                tt_set_dd_short(fd, fontnamesid, false);
                tt_set_dd_oper(fd, 1238);
            } else {
                for (const dict_entry &e : s.fds[i])
                    if (e.op != 18)
                        fd.insert(fd.end(), e.raw.begin(), e.raw.end());
            }
            fdicts.push_back(std::move(fd));
        }
        // Placeholders with the final lengths stand in for the font DICTs, because the INDEX size
        // must be known before privpos can be computed, and privpos is itself written into those
        // dicts. Fixed five-byte operands break that circle.
        std::vector<bytes> sized(fdicts.size());
        for (size_t i = 0; i < fdicts.size(); i++)
            sized[i].resize(fdicts[i].size() + 5 + 5 + 1);
        pos += index_size(sized);
    }
    for (size_t i = 0; i < privdicts.size(); i++) {
        privpos[i] = pos;
        pos += privdicts[i].size() + privsubrs[i].size();
    }
    const size_t total = pos;
    // The positions go into four-byte DICT operands, so a larger table could not be addressed.
    if (total > ((size_t) 1 << 31))
        corrupt(pdc);

    /* the Top DICT's offsets */
    tt_set_dd_long(topdict, (long) charsetpos);
    tt_set_dd_oper(topdict, 15);
    tt_set_dd_long(topdict, (long) charstringspos);
    tt_set_dd_oper(topdict, 17);
    if (cidout) {
        tt_set_dd_long(topdict, (long) fdselectpos);
        tt_set_dd_oper(topdict, 1237);
        tt_set_dd_long(topdict, (long) fdarraypos);
        tt_set_dd_oper(topdict, 1236);
    } else if (s.hasprivate) {
        // The size operand covers the dict alone; the local Subrs behind it are found through the
        // Subrs offset inside the dict.
        tt_set_dd_long(topdict, (long) privdicts[0].size());
        tt_set_dd_long(topdict, (long) privpos[0]);
        tt_set_dd_oper(topdict, 18);
    }

    bytes out;
    out.reserve(total);
    out.insert(out.end(), r.b, r.b + s.hdrsize);
    out.insert(out.end(), r.b + s.hdrsize, r.b + s.names.end);
    // From here the parts must follow the order in which pos was advanced above, or the offsets
    // already stored would point to the wrong data.
    put_index(out, {topdict});
    if (convert)
        put_index(out, strings);
    else
        out.insert(out.end(), r.b + s.strings.start, r.b + s.strings.end);
    out.insert(out.end(), r.b + s.gsubrs.start, r.b + s.gsubrs.end);
    out.insert(out.end(), charset.begin(), charset.end());
    out.insert(out.end(), fdselect.begin(), fdselect.end());
    put_index(out, programs);
    if (cidout) {
        std::vector<bytes> fds;
        for (size_t i = 0; i < fdicts.size(); i++) {
            bytes fd = fdicts[i];
            // Size comes before offset, the order in which read_source takes the two operands.
            // These 11 bytes are the ones the placeholders allowed for.
            tt_set_dd_long(fd, (long) privdicts[i].size());
            tt_set_dd_long(fd, (long) privpos[i]);
            tt_set_dd_oper(fd, 18);
            fds.push_back(std::move(fd));
        }
        put_index(out, fds);
    }
    for (size_t i = 0; i < privdicts.size(); i++) {
        out.insert(out.end(), privdicts[i].begin(), privdicts[i].end());
        out.insert(out.end(), privsubrs[i].begin(), privsubrs[i].end());
    }
    // Confirms that the computed layout matches what was written. If a size were off by one byte,
    // offsets behind it would be wrong, so the table is refused before memory for the result is
    // allocated.
    if (out.size() != total || topdict.size() != toplen)
        corrupt(pdc);
    pdc_byte *res = (pdc_byte *) pdc_malloc(pdc, total, "fnt_rebuild_cff");
    std::memcpy(res, out.data(), total);
    *newlen = total;
    return res;
}
