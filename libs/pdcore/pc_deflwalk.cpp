/* The deflate block walker: a 64-bit bit buffer and table-driven decoding
 * (a primary table of LL_BITS and DIST_BITS bits, longer codes decoded
 * bit by bit from their canonical counts), symbols decoded and skipped
 * with their extra bits; literals are only counted (for the distance
 * check).  The tables are made for every dynamic block, so making them
 * costs as much as walking a small block: no literals are joined into
 * one entry (finding which fit took longer than it saved), a complete
 * code fills its table without clearing it first, and codes are reversed
 * by a byte table. */
#include <bit>
#include <cstdint>
#include <cstring>

#include "pc_deflwalk.h"

namespace {

const unsigned MAX_CODE = 15;      /* longest code */
const unsigned LL_BITS = 11;       /* primary table of literal/length codes */
const unsigned DIST_BITS = 10;     /* primary table of distance codes */
const unsigned CL_BITS = 7;        /* code length codes: all of them */
const unsigned LL_SYMS = 288;      /* with the two unused ones of fixed blocks */
const unsigned DIST_SYMS = 32;

/* A table entry:
 *   bits 0-5   bits the entry takes (code and extra bits)
 *   bits 6-8   kind
 *   bits 9-12  code length
 *   bits 13-16 extra bits
 *   bits 17-31 base value (length, distance, code length symbol) */
enum : uint32_t {
    K_LIT = 0 << 6,     /* a literal */
    K_VAL = 1 << 6,     /* a length, a distance or a code length symbol */
    K_EOB = 2 << 6,     /* the end of the block */
    K_SLOW = 3 << 6,    /* a code longer than the primary table */
    K_BAD = 4 << 6,     /* no code, or an unused symbol */
    K_MASK = 7 << 6
};

constexpr uint32_t entry(uint32_t kind, unsigned codelen, unsigned extra, unsigned base)
{
    return (codelen + extra) | kind | codelen << 9 | extra << 13 | (uint32_t) base << 17;
}

constexpr uint32_t literal(unsigned bits)
{
    return bits | K_LIT;
}

inline unsigned e_bits(uint32_t e) { return e & 63; }
inline unsigned e_codelen(uint32_t e) { return (e >> 9) & 15; }
inline unsigned e_extra(uint32_t e) { return (e >> 13) & 15; }
inline unsigned e_base(uint32_t e) { return e >> 17; }

/* the value of an entry with extra bits: its base and the extra bits after
 * the code */
inline unsigned e_value(uint32_t e, uint64_t bits)
{
    return e_base(e) + ((unsigned) (bits >> e_codelen(e)) & ((1u << e_extra(e)) - 1));
}

const uint16_t len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t dist_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

uint32_t litlen_entry(unsigned sym, unsigned len)
{
    if (sym < 256)
        return literal(len);
    if (sym == 256)
        return entry(K_EOB, len, 0, 0);
    if (sym < 286)
        return entry(K_VAL, len, len_extra[sym - 257], len_base[sym - 257]);
    return K_BAD;
}

uint32_t dist_entry(unsigned sym, unsigned len)
{
    return sym < 30 ? entry(K_VAL, len, dist_extra[sym], dist_base[sym]) : K_BAD;
}

uint32_t cl_entry(unsigned sym, unsigned len)
{
    return entry(K_VAL, len, 0, sym);
}

/* A code's canonical form, for the codes beyond the primary table. */
struct canon {
    uint16_t count[MAX_CODE + 1];
    uint16_t sym[LL_SYMS];          /* symbols by code */
    uint32_t (*entry_of)(unsigned sym, unsigned len);
};

/* The entry of the code at the start of bits, decoded one bit at a time. */
uint32_t decode_slow(const canon &c, uint64_t bits)
{
    unsigned code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= MAX_CODE; len++) {
        code |= (unsigned) bits & 1;
        bits >>= 1;
        const unsigned count = c.count[len];
        if (code - first < count)
            return c.entry_of(c.sym[index + code - first], len);
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return K_BAD;
}

/* the bits of each byte in reverse order */
constexpr struct byte_reversal {
    uint8_t v[256];
    constexpr byte_reversal() : v()
    {
        for (unsigned i = 0; i < 256; i++)
            for (unsigned b = 0; b < 8; b++)
                v[i] = (uint8_t) (v[i] | ((i >> b) & 1) << (7 - b));
    }
} reversed;

/* Builds the primary table of tbits bits for the code lengths lens[0..nsym)
 * and its canonical form, with entries made by EntryOf; false for an
 * over-subscribed code, and for an incomplete one other than a single code
 * of one bit (which inflating accepts for literal/length and distance
 * codes) or no code at all.  Entries without a code are K_BAD. */
template <uint32_t (*EntryOf)(unsigned sym, unsigned len)>
bool build(const uint8_t *lens, unsigned nsym, unsigned tbits, bool single_ok, uint32_t *table,
           canon &c)
{
    c.entry_of = EntryOf;
    std::memset(c.count, 0, sizeof c.count);
    for (unsigned s = 0; s < nsym; s++)
        c.count[lens[s]]++;
    c.count[0] = 0;
    int left = 1;
    unsigned max = 0;
    for (unsigned len = 1; len <= MAX_CODE; len++) {
        left = (left << 1) - c.count[len];
        if (left < 0)
            return false;
        if (c.count[len] != 0)
            max = len;
    }
    if (max != 0 && left > 0 && !(single_ok && max == 1))
        return false;

    unsigned offs[MAX_CODE + 2];
    unsigned next[MAX_CODE + 1];
    offs[1] = 0;
    unsigned code = 0;
    for (unsigned len = 1; len <= MAX_CODE; len++) {
        offs[len + 1] = offs[len] + c.count[len];
        code = (code + c.count[len - 1]) << 1;
        next[len] = code;
    }

    const unsigned size = 1u << tbits;
    /* every entry of a complete code's table is written below: by a code
     * of at most tbits bits or as the start of a longer one */
    if (left > 0 || max == 0)
        for (unsigned i = 0; i < size; i++)
            table[i] = K_BAD;
    for (unsigned s = 0; s < nsym; s++) {
        const unsigned len = lens[s];
        if (len == 0)
            continue;
        c.sym[offs[len]++] = (uint16_t) s;
        /* the code's bits come lowest first: reversed */
        const unsigned cd = next[len]++;
        const unsigned rev =
            (unsigned) (reversed.v[cd & 255] << 8 | reversed.v[cd >> 8]) >> (16 - len);
        if (len <= tbits) {
            const uint32_t e = EntryOf(s, len);
            for (unsigned j = rev; j < size; j += 1u << len)
                table[j] = e;
        } else {
            table[rev & (size - 1)] = K_SLOW;
        }
    }
    return true;
}

struct code_tables {
    uint32_t ll[1u << LL_BITS];
    uint32_t dist[1u << DIST_BITS];
    canon llc, distc;
};

bool build_code_tables(const uint8_t *lens, unsigned nlit, unsigned ndist, code_tables &t)
{
    return build<litlen_entry>(lens, nlit, LL_BITS, true, t.ll, t.llc) &&
           build<dist_entry>(lens + nlit, ndist, DIST_BITS, true, t.dist, t.distc);
}

const code_tables &fixed_tables()
{
    static const code_tables fixed = [] {
        code_tables t;
        uint8_t lens[LL_SYMS + DIST_SYMS];
        unsigned s = 0;
        for (; s < 144; s++)
            lens[s] = 8;
        for (; s < 256; s++)
            lens[s] = 9;
        for (; s < 280; s++)
            lens[s] = 7;
        for (; s < LL_SYMS; s++)
            lens[s] = 8;
        for (; s < LL_SYMS + DIST_SYMS; s++)
            lens[s] = 5;
        build_code_tables(lens, LL_SYMS, DIST_SYMS, t);
        return t;
    }();
    return fixed;
}

inline uint64_t le64(const pdc_byte *p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

/* Bits lowest first, 56 to 63 of them at hand after a refill.  Past the
 * end of the data zero bytes come in (counted in overrun): a stream that
 * uses them is cut off. */
struct bit_reader {
    const pdc_byte *start, *p, *end;
    uint64_t buf = 0;
    unsigned cnt = 0;
    size_t overrun = 0;

    /* bit position of the next bit */
    size_t pos() const { return (size_t) (p - start + overrun) * 8 - cnt; }

    bool past_end() const { return overrun * 8 > cnt; }

    /* false when the bits taken already reach beyond the data */
    bool refill()
    {
        if (end - p >= 8) {
            /* the bits above cnt are those of the next bytes, or 0 */
            buf |= le64(p) << cnt;
            p += (63 - cnt) >> 3;
            cnt |= 56;
            return true;
        }
        if (past_end())
            return false;
        while (cnt <= 56) {
            uint64_t b = 0;
            if (p < end)
                b = *p++;
            else
                overrun++;
            buf |= b << cnt;
            cnt += 8;
        }
        return true;
    }

    bool need(unsigned n) { return cnt >= n || refill(); }

    void skip(unsigned n)
    {
        buf >>= n;
        cnt -= n;
    }

    unsigned take(unsigned n)
    {
        const unsigned v = (unsigned) buf & ((1u << n) - 1);
        skip(n);
        return v;
    }

    /* goes on at byte k of the data */
    void seek(size_t k)
    {
        p = start + k;
        buf = 0;
        cnt = 0;
        overrun = 0;
    }
};

/* a length and a distance take at most 48 bits */
const unsigned MATCH_BITS = 48;

/* A length and a distance after it, from the bits in buf (MATCH_BITS at
 * hand); the bits they take, 0 for a bad distance code or a distance
 * before the start. */
inline unsigned skip_match(const code_tables &t, uint32_t e, uint64_t buf, size_t &done)
{
    const size_t len = e_value(e, buf);
    const unsigned lbits = e_bits(e);
    buf >>= lbits;
    e = t.dist[buf & ((1u << DIST_BITS) - 1)];
    if ((e & K_MASK) == K_SLOW)
        e = decode_slow(t.distc, buf);
    if ((e & K_MASK) != K_VAL)
        return 0;
    const size_t d = e_value(e, buf);
    if (d > done)
        return 0;
    done += len;
    return lbits + e_bits(e);
}

/* The symbols of a block up to its end; out counts the bytes they stand
 * for, for the distance check.
 *
 * While 8 bytes are left the buffer is refilled on every turn without a
 * test, and after a literal entry the next entry is looked up before the
 * refill, from the bits still at hand: the refill is not on the way from
 * one entry to the next.  The reader's state is in locals here, so that
 * it stays in registers.  The last bytes go through the careful loop. */
bool walk_codes(bit_reader &br, const code_tables &t, size_t &out)
{
    const uint32_t *const ll = t.ll;
    const uint64_t ll_mask = (1u << LL_BITS) - 1;
    size_t done = out;
    enum { going, ended, bad } state = going;
    if (br.end - br.p >= 8) {
        const pdc_byte *const last8 = br.end - 8;
        const pdc_byte *p = br.p;
        uint64_t buf = br.buf;
        uint64_t cnt = br.cnt;
        for (;;) {
            buf |= le64(p) << cnt;
            p += (63 - cnt) >> 3;
            cnt |= 56;
            uint32_t e = ll[buf & ll_mask];
            while ((e & K_MASK) == K_LIT) {
                done++;
                buf >>= e_bits(e);
                cnt -= e_bits(e);
                /* LL_BITS of the 45 bits left */
                e = ll[buf & ll_mask];
                if (p > last8)
                    goto tail;
                buf |= le64(p) << cnt;
                p += (63 - cnt) >> 3;
                cnt |= 56;
            }
            /* 56 bits at hand */
            if ((e & K_MASK) == K_SLOW)
                e = decode_slow(t.llc, buf);
            unsigned used;
            if ((e & K_MASK) == K_VAL) {
                used = skip_match(t, e, buf, done);
                if (used == 0) {
                    state = bad;
                    break;
                }
            } else if ((e & K_MASK) == K_LIT) {   /* a long literal code */
                done++;
                used = e_bits(e);
            } else {
                if ((e & K_MASK) == K_EOB) {
                    buf >>= e_bits(e);
                    cnt -= e_bits(e);
                    state = ended;
                } else {
                    state = bad;
                }
                break;
            }
            buf >>= used;
            cnt -= used;
            if (p > last8)
                break;
        }
    tail:
        br.p = p;
        br.buf = buf;
        br.cnt = (unsigned) cnt;
    }
    while (state == going) {
        if (br.cnt < MATCH_BITS && !br.refill()) {
            state = bad;
            break;
        }
        uint32_t e = ll[br.buf & ll_mask];
        if ((e & K_MASK) == K_SLOW)
            e = decode_slow(t.llc, br.buf);
        if ((e & K_MASK) == K_LIT) {
            done++;
            br.skip(e_bits(e));
        } else if ((e & K_MASK) == K_VAL) {
            const unsigned used = skip_match(t, e, br.buf, done);
            if (used == 0)
                state = bad;
            br.skip(used);
        } else if ((e & K_MASK) == K_EOB) {
            br.skip(e_bits(e));
            state = ended;
        } else {
            state = bad;
        }
    }
    out = done;
    return state == ended;
}

/* The code length header of a dynamic block and its tables. */
bool read_dynamic(bit_reader &br, code_tables &t)
{
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    if (!br.need(14))
        return false;
    const unsigned nlit = br.take(5) + 257;
    const unsigned ndist = br.take(5) + 1;
    const unsigned ncl = br.take(4) + 4;
    if (nlit > 286 || ndist > 30)
        return false;
    uint8_t cl_lens[19] = {};
    for (unsigned i = 0; i < ncl; i++) {
        if (!br.need(3))
            return false;
        cl_lens[order[i]] = (uint8_t) br.take(3);
    }
    uint32_t cl_table[1u << CL_BITS];
    canon clc;
    if (!build<cl_entry>(cl_lens, 19, CL_BITS, false, cl_table, clc))
        return false;

    uint8_t lens[286 + 30];
    const unsigned total = nlit + ndist;
    unsigned i = 0;
    while (i < total) {
        if (!br.need(CL_BITS + 7))
            return false;
        const uint32_t e = cl_table[br.buf & ((1u << CL_BITS) - 1)];
        if ((e & K_MASK) != K_VAL)
            return false;
        br.skip(e_bits(e));
        const unsigned sym = e_base(e);
        if (sym < 16) {
            lens[i++] = (uint8_t) sym;
            continue;
        }
        uint8_t v = 0;
        unsigned rep;
        if (sym == 16) {
            if (i == 0)
                return false;
            v = lens[i - 1];
            rep = 3 + br.take(2);
        } else if (sym == 17) {
            rep = 3 + br.take(3);
        } else {
            rep = 11 + br.take(7);
        }
        if (rep > total - i)
            return false;
        std::memset(lens + i, v, rep);
        i += rep;
    }
    if (lens[256] == 0)
        return false;
    return build_code_tables(lens, nlit, ndist, t);
}

}  // namespace

bool pdc_deflate_walk(const pdc_byte *buf, size_t n, size_t *last, size_t *end)
{
    bit_reader br{buf, buf, buf + n};
    code_tables dyn;
    size_t out = 0;
    for (;;) {
        const size_t head = br.pos();
        if (!br.need(3))
            return false;
        const unsigned is_final = br.take(1);
        const unsigned type = br.take(2);
        if (type == 0) {
            /* stored: from the next byte, LEN and NLEN, then LEN bytes */
            br.skip(br.cnt & 7);
            const size_t at = br.pos() / 8;
            if (at > n || n - at < 4)
                return false;
            const unsigned len = buf[at] | (unsigned) buf[at + 1] << 8;
            const unsigned nlen = buf[at + 2] | (unsigned) buf[at + 3] << 8;
            if (len != (~nlen & 0xFFFFu) || n - at - 4 < len)
                return false;
            br.seek(at + 4 + len);
            out += len;
        } else if (type == 1) {
            if (!walk_codes(br, fixed_tables(), out))
                return false;
        } else if (type == 2) {
            if (!read_dynamic(br, dyn) || !walk_codes(br, dyn, out))
                return false;
        } else {
            return false;
        }
        if (is_final) {
            if (br.past_end())
                return false;
            *last = head;
            *end = br.pos();
            return true;
        }
    }
}
