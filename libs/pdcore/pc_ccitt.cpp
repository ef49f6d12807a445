/* CCITT T.4 (Group 3) and T.6 (Group 4) decoding.  Code words are looked
 * up in tables indexed by the next 13 input bits, built once from the code
 * lists of the recommendations. */
#include "pc_ccitt.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "pc_logging.h"

// Decodes fax data into packed pixel rows, one per pdc_fax_decode_row call. Input passes from the
// caller's fill callback into a bit accumulator; table lookups turn it into runs, or into changes
// that become runs. finish_row repairs the runs, paints the row and records it as the reference
// for the next two-dimensional one. pdc_fax_init must come before the first row, as it picks the
// decoder and loads the first input. decode_one folds the row statuses into 1 for a decoded row or
// -1 when the last good row is to be repeated.
#define FAX_MODULE "pc_fax3"

namespace {

// code is right-aligned and len supplies its leading zeros: {8, 0x35, 0} stands for the bits
// 00110101.
struct fax_code {
    int len;
    int code;
    int run;
};

/* terminating and make-up codes, white */
const fax_code white_codes[] = {
    {8, 0x35, 0}, {6, 0x7, 1}, {4, 0x7, 2}, {4, 0x8, 3}, {4, 0xB, 4}, {4, 0xC, 5}, {4, 0xE, 6},
    {4, 0xF, 7}, {5, 0x13, 8}, {5, 0x14, 9}, {5, 0x7, 10}, {5, 0x8, 11}, {6, 0x8, 12},
    {6, 0x3, 13}, {6, 0x34, 14}, {6, 0x35, 15}, {6, 0x2A, 16}, {6, 0x2B, 17}, {7, 0x27, 18},
    {7, 0xC, 19}, {7, 0x8, 20}, {7, 0x17, 21}, {7, 0x3, 22}, {7, 0x4, 23}, {7, 0x28, 24},
    {7, 0x2B, 25}, {7, 0x13, 26}, {7, 0x24, 27}, {7, 0x18, 28}, {8, 0x2, 29}, {8, 0x3, 30},
    {8, 0x1A, 31}, {8, 0x1B, 32}, {8, 0x12, 33}, {8, 0x13, 34}, {8, 0x14, 35}, {8, 0x15, 36},
    {8, 0x16, 37}, {8, 0x17, 38}, {8, 0x28, 39}, {8, 0x29, 40}, {8, 0x2A, 41}, {8, 0x2B, 42},
    {8, 0x2C, 43}, {8, 0x2D, 44}, {8, 0x4, 45}, {8, 0x5, 46}, {8, 0xA, 47}, {8, 0xB, 48},
    {8, 0x52, 49}, {8, 0x53, 50}, {8, 0x54, 51}, {8, 0x55, 52}, {8, 0x24, 53}, {8, 0x25, 54},
    {8, 0x58, 55}, {8, 0x59, 56}, {8, 0x5A, 57}, {8, 0x5B, 58}, {8, 0x4A, 59}, {8, 0x4B, 60},
    {8, 0x32, 61}, {8, 0x33, 62}, {8, 0x34, 63},
    {5, 0x1B, 64}, {5, 0x12, 128}, {6, 0x17, 192}, {7, 0x37, 256}, {8, 0x36, 320},
    {8, 0x37, 384}, {8, 0x64, 448}, {8, 0x65, 512}, {8, 0x68, 576}, {8, 0x67, 640},
    {9, 0xCC, 704}, {9, 0xCD, 768}, {9, 0xD2, 832}, {9, 0xD3, 896}, {9, 0xD4, 960},
    {9, 0xD5, 1024}, {9, 0xD6, 1088}, {9, 0xD7, 1152}, {9, 0xD8, 1216}, {9, 0xD9, 1280},
    {9, 0xDA, 1344}, {9, 0xDB, 1408}, {9, 0x98, 1472}, {9, 0x99, 1536}, {9, 0x9A, 1600},
    {6, 0x18, 1664}, {9, 0x9B, 1728},
};

/* terminating and make-up codes, black */
const fax_code black_codes[] = {
    {10, 0x37, 0}, {3, 0x2, 1}, {2, 0x3, 2}, {2, 0x2, 3}, {3, 0x3, 4}, {4, 0x3, 5}, {4, 0x2, 6},
    {5, 0x3, 7}, {6, 0x5, 8}, {6, 0x4, 9}, {7, 0x4, 10}, {7, 0x5, 11}, {7, 0x7, 12},
    {8, 0x4, 13}, {8, 0x7, 14}, {9, 0x18, 15}, {10, 0x17, 16}, {10, 0x18, 17}, {10, 0x8, 18},
    {11, 0x67, 19}, {11, 0x68, 20}, {11, 0x6C, 21}, {11, 0x37, 22}, {11, 0x28, 23},
    {11, 0x17, 24}, {11, 0x18, 25}, {12, 0xCA, 26}, {12, 0xCB, 27}, {12, 0xCC, 28},
    {12, 0xCD, 29}, {12, 0x68, 30}, {12, 0x69, 31}, {12, 0x6A, 32}, {12, 0x6B, 33},
    {12, 0xD2, 34}, {12, 0xD3, 35}, {12, 0xD4, 36}, {12, 0xD5, 37}, {12, 0xD6, 38},
    {12, 0xD7, 39}, {12, 0x6C, 40}, {12, 0x6D, 41}, {12, 0xDA, 42}, {12, 0xDB, 43},
    {12, 0x54, 44}, {12, 0x55, 45}, {12, 0x56, 46}, {12, 0x57, 47}, {12, 0x64, 48},
    {12, 0x65, 49}, {12, 0x52, 50}, {12, 0x53, 51}, {12, 0x24, 52}, {12, 0x37, 53},
    {12, 0x38, 54}, {12, 0x27, 55}, {12, 0x28, 56}, {12, 0x58, 57}, {12, 0x59, 58},
    {12, 0x2B, 59}, {12, 0x2C, 60}, {12, 0x5A, 61}, {12, 0x66, 62}, {12, 0x67, 63},
    {10, 0xF, 64}, {12, 0xC8, 128}, {12, 0xC9, 192}, {12, 0x5B, 256}, {12, 0x33, 320},
    {12, 0x34, 384}, {12, 0x35, 448}, {13, 0x6C, 512}, {13, 0x6D, 576}, {13, 0x4A, 640},
    {13, 0x4B, 704}, {13, 0x4C, 768}, {13, 0x4D, 832}, {13, 0x72, 896}, {13, 0x73, 960},
    {13, 0x74, 1024}, {13, 0x75, 1088}, {13, 0x76, 1152}, {13, 0x77, 1216}, {13, 0x52, 1280},
    {13, 0x53, 1344}, {13, 0x54, 1408}, {13, 0x55, 1472}, {13, 0x5A, 1536}, {13, 0x5B, 1600},
    {13, 0x64, 1664}, {13, 0x65, 1728},
};

/* extended make-up codes of both colours */
const fax_code ext_codes[] = {
    {11, 0x8, 1792}, {11, 0xC, 1856}, {11, 0xD, 1920}, {12, 0x12, 1984}, {12, 0x13, 2048},
    {12, 0x14, 2112}, {12, 0x15, 2176}, {12, 0x16, 2240}, {12, 0x17, 2304}, {12, 0x1C, 2368},
    {12, 0x1D, 2432}, {12, 0x1E, 2496}, {12, 0x1F, 2560},
};

// The values from M_V0 to M_VL3 index the delta array in row_2d, so the order here must match it.
enum { M_PASS = 1, M_HORIZ, M_V0, M_VR1, M_VR2, M_VR3, M_VL1, M_VL2, M_VL3, M_EXT };
const fax_code mode_codes[] = {
    {4, 0x1, M_PASS}, {3, 0x1, M_HORIZ}, {1, 0x1, M_V0}, {3, 0x3, M_VR1}, {6, 0x3, M_VR2},
    {7, 0x3, M_VR3}, {3, 0x2, M_VL1}, {6, 0x2, M_VL2}, {7, 0x2, M_VL3}, {7, 0x1, M_EXT},
};

// The longest code words have 13 bits, so a single lookup settles any of them, at 8192 entries per
// table.
const int LOOKUP_BITS = 13;
struct table_entry {
    unsigned char len;   /* 0: no code */
    short run;
};

struct fax_tables {
    table_entry white[1 << LOOKUP_BITS];
    table_entry black[1 << LOOKUP_BITS];
    table_entry mode[1 << LOOKUP_BITS];
};

// Writes each code to every index that begins with it, whatever bits follow. The 8-bit code 0x35
// leaves 5 free bits, so it fills the 32 entries 1696 to 1727.
void fill(table_entry *t, const fax_code *codes, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        int shift = LOOKUP_BITS - codes[i].len;
        int base = codes[i].code << shift;
        for (int k = 0; k < (1 << shift); k++) {
            t[base + k].len = (unsigned char) codes[i].len;
            t[base + k].run = (short) codes[i].run;
        }
    }
}

// The tables are shared by all decoders and never freed; call_once lets several threads ask for
// them first at the same time.
const fax_tables &tables()
{
    static fax_tables *t = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        t = new fax_tables();
        std::memset(t, 0, sizeof *t);
        fill(t->white, white_codes, sizeof white_codes / sizeof white_codes[0]);
        fill(t->white, ext_codes, sizeof ext_codes / sizeof ext_codes[0]);
        fill(t->black, black_codes, sizeof black_codes / sizeof black_codes[0]);
        fill(t->black, ext_codes, sizeof ext_codes / sizeof ext_codes[0]);
        fill(t->mode, mode_codes, sizeof mode_codes / sizeof mode_codes[0]);
    });
    return *t;
}

enum { ROW_OK = 0, ROW_EOL = -1, ROW_BAD = -2, ROW_EOF = -3 };
enum { DEC_1D, DEC_2D, DEC_G4, DEC_RLE };
// Indexed by the DEC_ values, so both lists must keep the same order.
const char *decoder_names[] = {"Fax3Decode1D", "Fax3Decode2D", "Fax4Decode", "Fax3DecodeRLE"};

}  // namespace

struct pdc_fax {
    pdc_core *pdc;
    pdc_fax_parms p;
    int mode;
    int width;
    int rowsize;
    int groupopts;
    int decoder;
    // Unread bits sit at the top end, the next one in bit 63; nbits tells how many are real.
    uint64_t acc;
    int nbits;
    uint64_t consumed;           /* bits consumed, for byte alignment */
    bool eof;                    /* the callback has no more data */
    // Set when a row ran into an EOL, whose bits are then already consumed, so the next Group 3
    // row must not search for another.
    bool eolflag;
    // Run lengths that alternate white and black, starting with white; a length of 0 keeps the
    // order when a colour is absent.
    std::vector<int> runs;
    std::vector<int> ref;        /* changing elements of the reference row */
    // Absolute pixel positions of colour changes found by row_2d, in rising order, though
    // neighbours may be equal.
    std::vector<int> changes;
    pdc_byte buf[PDC_FAX_BUFSIZE];
    const pdc_byte *rp;
    int left;
    pdc_fax_fill_fp fillproc;
    void *ctx;
    long rows;
    long row;
    // Kept with black as 1, before the inversion for the caller.
    std::vector<pdc_byte> lastgood;
    int x;                       /* pixel position reached, for messages */
};

namespace {

void fax_assert(pdc_fax *f, int line)
{
    pdc_error(f->pdc, 1926, FAX_MODULE, pdc_errprintf(f->pdc, "%d", line), nullptr, nullptr);
}

/* Gets at least n bits into the accumulator when the data have them. */
void need(pdc_fax *f, int n)
{
    // The end of the data sets eof for good. Bits past it read as zero, so callers must check
    // nbits before they rely on a peek.
    while (f->nbits < n) {
        if (f->left == 0) {
            if (f->eof)
                return;
            f->left = 0;
            if (f->fillproc(f, f->ctx) <= 0 || f->left == 0) {
                f->eof = true;
                f->left = 0;
                return;
            }
        }
        // The new byte goes right below the bits already held: with nbits = 5 it is shifted by 51
        // and fills bits 58 to 51.
        f->acc |= (uint64_t) *f->rp++ << (56 - f->nbits);
        f->left--;
        f->nbits += 8;
    }
}

// n must be at least 1, because a shift by 64 bits is undefined.
inline int peek(pdc_fax *f, int n) { return (int) (f->acc >> (64 - n)); }

inline void consume(pdc_fax *f, int n)
{
    f->acc <<= n;
    f->nbits -= n;
    f->consumed += (uint64_t) n;
}

void align_byte(pdc_fax *f)
{
    // Counts from the start of the data: after 13 bits 3 are dropped, after 16 none.
    int drop = (int) ((8 - f->consumed % 8) % 8);
    need(f, drop);
    if (drop > f->nbits)
        drop = f->nbits;
    consume(f, drop);
}

void logmsg(pdc_fax *f, const char *what)
{
    pdc_logg_cond(f->pdc, 1, trc_warning, "%s: %s at scanline %ld (x %d)\n",
                  decoder_names[f->decoder], what, f->row, f->x);
}

void bad_code(pdc_fax *f, const char *table)
{
    pdc_logg_cond(f->pdc, 1, trc_warning, "%s: Bad code word at scanline %ld (x %d), %s\n",
                  decoder_names[f->decoder], f->row, f->x, table);
}

/* An EOL, with any fill before it, when at least 11 zero bits come. */
bool at_eol(pdc_fax *f)
{
    // No code word in the tables starts with more than 7 zeros, so 11 of them cannot be the start
    // of a run or mode.
    need(f, 11);
    if (f->nbits < 11 || peek(f, 11) != 0)
        return false;
    for (;;) {
        need(f, 1);
        // Zeros that last until the data end also count as an EOL.
        if (f->nbits < 1)
            return true;
        int b = peek(f, 1);
        consume(f, 1);
        if (b == 1)
            return true;
    }
}

/* One run of the colour: make-up codes and one terminating code. */
int decode_run(pdc_fax *f, int color, long *out)
{
    const table_entry *t = color == 0 ? tables().white : tables().black;
    long total = 0;
    for (;;) {
        if (at_eol(f))
            return ROW_EOL;
        need(f, LOOKUP_BITS);
        if (f->nbits == 0)
            return ROW_EOF;
        const table_entry &e = t[peek(f, LOOKUP_BITS)];
        // Near the end the lookup sees padding zeros. A match longer than the bits left, or no
        // match with fewer than 13 bits, therefore means missing data and not a bad code.
        if ((e.len == 0 && f->eof && f->nbits < LOOKUP_BITS) || e.len > f->nbits)
            return ROW_EOF;
        // The limit stops a long chain of make-up codes from growing the total without bound.
        if (e.len == 0 || total > (1L << 28))
            return ROW_BAD;
        consume(f, e.len);
        total += e.run;
        // Values from 64 up are make-up codes and need another code after them: white 11011 1110
        // is 64 + 6 = 70 pixels.
        if (e.run < 64) {
            *out = total;
            return ROW_OK;
        }
    }
}

/* Skips to the bit after the next EOL. */
bool sync_eol(pdc_fax *f)
{
    int zeros = 0;
    for (;;) {
        need(f, 1);
        if (f->nbits < 1)
            return false;
        int b = peek(f, 1);
        consume(f, 1);
        if (b == 0) {
            zeros++;
        } else {
            // A 1 after fewer than 11 zeros belongs to ordinary data, so the count starts again.
            if (zeros >= 11)
                return true;
            zeros = 0;
        }
    }
}

/* Runs from the changes decoded so far up to covered pixels. */
void changes_to_runs(pdc_fax *f, int finalpos)
{
    // Changes at 3 and 8 with a final position of 10 give the runs 3, 5, 2.
    f->runs.clear();
    int prev = 0;
    for (int c : f->changes) {
        f->runs.push_back(c - prev);
        prev = c;
    }
    if (finalpos > prev)
        f->runs.push_back(finalpos - prev);
}

/* Makes the runs add up to the row width; writes the row and keeps its
 * changes as the next reference row. */
void finish_row(pdc_fax *f, pdc_byte *row)
{
    std::vector<int> &r = f->runs;
    long sum = 0;
    for (int v : r)
        sum += v;
    if (sum != f->width) {
        pdc_logg_cond(f->pdc, 1, trc_warning, "%s: %s at scanline %ld (got %ld, expected %d)\n",
                      decoder_names[f->decoder], sum < f->width ? "Premature EOL" : "Line length mismatch",
                      f->row, sum, f->width);
        // Runs that are too long lose whole runs from the end, and the gap this leaves is padded
        // below.
        while (sum > f->width && !r.empty()) {
            sum -= r.back();
            r.pop_back();
        }
        if (r.empty()) {
            r.push_back(f->width);
        } else if (sum < f->width) {
            // The padding must be white, which means an even index. With width 10, runs 4, 3
            // become 4, 3, 3, while 4, 3, 2 need an empty black run first and become 4, 3, 2, 0,
            // 1.
            if (r.size() % 2 == 1)
                r.push_back(0);
            r.push_back((int) (f->width - sum));
        }
    }
    /* bits: white 0, black 1 */
    std::memset(row, 0, (size_t) f->rowsize);
    int pos = 0;
    f->ref.clear();
    for (size_t i = 0; i < r.size(); i++) {
        int n = r[i];
        // Odd runs are black. Pixel 10, for example, sets bit 0x20 of byte 1.
        if (i % 2 == 1) {
            for (int x = pos; x < pos + n; x++)
                row[x >> 3] |= (pdc_byte) (0x80 >> (x & 7));
        }
        pos += n;
        if (i + 1 < r.size())
            f->ref.push_back(pos);
    }
    if (pos != f->width)
        fax_assert(f, __LINE__);
    // Two entries at the width close the list, so that a search for either colour finds a change
    // at the row end.
    f->ref.push_back(f->width);
    f->ref.push_back(f->width);
}

/* One-dimensional row; returns ROW_OK, ROW_EOL, ROW_BAD or ROW_EOF. */
int row_1d(pdc_fax *f)
{
    f->runs.clear();
    long pos = 0;
    int color = 0;
    // A row that begins with black carries a white run of 0 first, so the colours can simply
    // alternate.
    while (pos < f->width) {
        long run;
        f->x = (int) pos;
        int rc = decode_run(f, color, &run);
        if (rc == ROW_EOL) {
            f->eolflag = true;
            return ROW_EOL;
        }
        if (rc == ROW_BAD) {
            bad_code(f, color == 0 ? "WhiteTable" : "BlackTable");
            return ROW_BAD;
        }
        if (rc == ROW_EOF)
            return ROW_EOF;
        // An oversized run is stored as width + 1, which fits an int and still makes finish_row
        // see a wrong sum.
        f->runs.push_back((int) (run > f->width ? f->width + 1 : run));
        pos += run;
        color ^= 1;
    }
    return ROW_OK;
}

/* Two-dimensional row against the reference row. */
int row_2d(pdc_fax *f)
{
    f->changes.clear();
    const std::vector<int> &ref = f->ref;
    // Starting left of the row lets a change at pixel 0 of the reference row count as lying to the
    // right of a0.
    long a0 = -1;
    int color = 0;
    size_t bi = 0;
    int result = ROW_OK;
    while (a0 < f->width) {
        f->x = (int) (a0 < 0 ? 0 : a0);
        // a0 never moves back within a row, so bi needs no reset and the reference row is scanned
        // only once.
        while (bi < ref.size() && ref[bi] <= a0)
            bi++;
        size_t i = bi;
        // Even entries of ref turn white to black and odd ones black to white. b1 must be a change
        // away from the current colour, so an entry of the wrong parity is skipped.
        if ((int) (i & 1) != color)
            i++;
        long b1 = i < ref.size() ? ref[i] : f->width;
        long b2 = i + 1 < ref.size() ? ref[i + 1] : f->width;
        if (at_eol(f)) {
            f->eolflag = true;
            result = ROW_EOL;
            break;
        }
        need(f, LOOKUP_BITS);
        const table_entry &e = tables().mode[peek(f, LOOKUP_BITS)];
        // The same end-of-data test as in decode_run; it comes before the bad-code test so that
        // padding zeros are not reported as damage.
        if (f->nbits == 0 || (e.len == 0 && f->eof && f->nbits < LOOKUP_BITS) ||
            e.len > f->nbits) {
            result = ROW_EOF;
            break;
        }
        if (e.len == 0) {
            bad_code(f, "MainTable");
            result = ROW_BAD;
            break;
        }
        consume(f, e.len);
        long start = a0 < 0 ? 0 : a0;
        switch (e.run) {
        case M_PASS:
            // Pass mode moves beyond b2 without a change: the colour stays and the run goes on
            // growing.
            a0 = b2;
            break;
        case M_HORIZ: {
            long r1, r2;
            // Both runs must decode before either change is stored, so a failure halfway leaves
            // changes as they were. From the row start, runs of 3 and 5 give changes at 3 and 8.
            int rc = decode_run(f, color, &r1);
            if (rc == ROW_OK)
                rc = decode_run(f, color ^ 1, &r2);
            if (rc == ROW_EOF) {
                result = ROW_EOF;
                goto done;
            }
            if (rc == ROW_EOL) {
                f->eolflag = true;
                result = ROW_EOL;
                goto done;
            }
            if (rc == ROW_BAD) {
                bad_code(f, color == 0 ? "WhiteTable" : "BlackTable");
                result = ROW_BAD;
                goto done;
            }
            long a1 = start + r1, a2 = a1 + r2;
            if (a1 > f->width + 1L)
                a1 = f->width + 1L;
            if (a2 > f->width + 1L)
                a2 = f->width + 1L;
            f->changes.push_back((int) a1);
            f->changes.push_back((int) a2);
            a0 = a2;
            break;
        }
        case M_EXT:
            // The row ends here like one cut by an EOL, but eolflag stays unset, so a following
            // Group 3 row searches for the next EOL.
            need(f, 3);
            consume(f, f->nbits < 3 ? f->nbits : 3);
            pdc_logg_cond(f->pdc, 1, trc_warning,
                          "%s: Uncompressed data (not supported) at scanline %ld (x %d)\n",
                          decoder_names[f->decoder], f->row, f->x);
            result = ROW_EOL;
            goto done;
        default: {
            static const int delta[] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
            // Vertical mode places the change relative to b1: with b1 = 20, M_VL2 gives 18. A
            // result left of the current position would make a negative run and is refused below.
            long a1 = b1 + delta[e.run];
            if (a1 < start || a1 < 0) {
                bad_code(f, "MainTable");
                result = ROW_BAD;
                goto done;
            }
            if (a1 > f->width + 1L)
                a1 = f->width + 1L;
            f->changes.push_back((int) a1);
            a0 = a1;
            color ^= 1;
            break;
        }
        }
    }
done:
    if (result == ROW_OK || result == ROW_EOL) {
        /* the rest of the row in the current colour */
        changes_to_runs(f, f->width);
        /* changes beyond the width make the runs too long */
        return result;
    }
    // After damage or missing data the runs stop at the last change, and finish_row fills the rest
    // with white. With no change at all the whole row becomes white.
    changes_to_runs(f, f->changes.empty() ? 0 : f->changes.back());
    return result;
}

int decode_one(pdc_fax *f, pdc_byte *row)
{
    int rc = ROW_OK;
    f->runs.clear();
    f->changes.clear();
    switch (f->decoder) {
    case DEC_1D:
        // Searching again after an EOL already consumed would skip a whole row.
        if (!f->eolflag && !sync_eol(f))
            rc = ROW_EOF;
        f->eolflag = false;
        if (rc == ROW_OK)
            rc = row_1d(f);
        break;
    case DEC_2D:
        if (!f->eolflag && !sync_eol(f)) {
            rc = ROW_EOF;
            break;
        }
        f->eolflag = false;
        need(f, 1);
        if (f->nbits < 1) {
            rc = ROW_EOF;
            break;
        }
        {
            // The bit after the EOL picks the coding: 1 for one-dimensional, 0 for
            // two-dimensional. finish_row sets ref after both kinds, so they can be mixed freely.
            int tag = peek(f, 1);
            consume(f, 1);
            rc = tag ? row_1d(f) : row_2d(f);
        }
        break;
    case DEC_G4:
        rc = row_2d(f);
        if (rc == ROW_EOL) {
            /* end of facsimile block */
            need(f, 13);
            consume(f, f->nbits < 13 ? f->nbits : 13);
            finish_row(f, row);
            return -1;
        }
        if (rc != ROW_EOF && (f->mode & 4))
            align_byte(f);
        break;
    case DEC_RLE:
        rc = row_1d(f);
        if (rc != ROW_EOF && (f->mode & 4))
            align_byte(f);
        break;
    }
    // finish_row still runs here so that the repair is logged and ref stays valid, although the
    // caller then replaces the pixels.
    if (rc == ROW_EOF) {
        logmsg(f, "Premature EOF");
        finish_row(f, row);
        return -1;
    }
    finish_row(f, row);
    return 1;
}

}  // namespace

// Rows = 0 makes pdc_fax_init fall back on the height it is given.
void pdc_fax_filter_defaults(pdc_fax_parms *fp)
{
    fp->K = 0;
    fp->EndOfLine = pdc_false;
    fp->EncodedByteAlign = pdc_false;
    fp->Columns = 1728;
    fp->Rows = 0;
    fp->EndOfBlock = pdc_true;
    fp->BlackIs1 = pdc_false;
    fp->DamagedRowsBeforeError = 0;
}

// The object starts zeroed and without a fill callback, so pdc_fax_init must run before any row is
// decoded.
pdc_fax *pdc_fax_new(pdc_core *pdc)
{
    pdc_fax *f = new pdc_fax();
    f->pdc = pdc;
    return f;
}

void pdc_fax_fillbuffer(pdc_fax *fax, const pdc_byte *data, int n)
{
    if (n < 0)
        n = 0;
    if (n > PDC_FAX_BUFSIZE)
        n = PDC_FAX_BUFSIZE;
    // data may point into the decoder's own buffer, as obtained from pdc_fax_buffer; memmove copes
    // with the overlap.
    if (data != fax->buf && n > 0)
        std::memmove(fax->buf, data, (size_t) n);
    // Whatever was still unread is dropped, which is why this belongs in the fill callback, called
    // once left is 0.
    fax->rp = fax->buf;
    fax->left = n;
}

pdc_byte *pdc_fax_buffer(pdc_fax *fax) { return fax->buf; }

void pdc_fax_init(pdc_fax *f, const pdc_fax_parms *fp, int height, pdc_fax_fill_fp fill,
                  void *ctx, long maxrows)
{
    // The parameters are copied, but ctx is kept as a pointer and must stay valid while rows are
    // decoded.
    f->p = *fp;
    if (fp->Columns < 1)
        fax_assert(f, __LINE__);
    f->width = fp->Columns;
    f->rowsize = (int) ((fp->Columns + 7L) / 8);
    f->rows = fp->Rows > 0 ? fp->Rows : height;
    if (maxrows > 0 && f->rows > maxrows)
        f->rows = maxrows;
    // Of these bits, decode_one tests only 4, which starts each Group 4 or RLE row on a byte
    // boundary.
    f->mode = 0;
    if (!fp->EndOfBlock || fp->K < 0)
        f->mode |= 1;
    if (!fp->EndOfLine)
        f->mode |= 2;
    if (fp->EncodedByteAlign)
        f->mode |= 4;
    f->groupopts = (fp->K > 0 ? 1 : 0) | (fp->EncodedByteAlign ? 4 : 0);
    f->fillproc = fill;
    f->ctx = ctx;
    f->acc = 0;
    f->nbits = 0;
    f->consumed = 0;
    f->eof = false;
    f->eolflag = false;
    f->left = 0;
    f->rp = f->buf;
    f->row = 0;
    // The first fill happens here because the choice of decoder for K = 0 looks at the data. The
    // buffer fields must be reset before it, as the callback sets them.
    if (fill(f, ctx) <= 0 || f->left <= 0) {
        f->left = 0;
        f->eof = true;
    }
    if (fp->K < 0) {
        f->decoder = DEC_G4;
    } else if (fp->K > 0) {
        f->decoder = DEC_2D;
    } else {
        // K = 0 covers data with and without EOLs. A first byte of 0 and a second below 0x20 mean
        // at least 11 leading zeros, so the data open with an EOL and need DEC_1D.
        f->decoder = DEC_RLE;
        if (f->left < 2) {
            pdc_logg_cond(f->pdc, 1, trc_warning, "%s: Premature EOF at scanline %d (x %d)\n",
                          "pdc_fax_init", 0, 0);
        } else if (f->rp[0] == 0 && f->rp[1] < 0x20) {
            f->decoder = DEC_1D;
        }
    }
    // The first two-dimensional row refers to an imaginary white row, whose only changes lie at
    // the width.
    f->ref.assign({f->width, f->width});
    f->lastgood.assign((size_t) f->rowsize, 0);
}

int pdc_fax_decode_row(pdc_fax *f, pdc_byte *row, int rowsize)
{
    if (rowsize <= 0 || rowsize != f->rowsize || f->rows < 1)
        fax_assert(f, __LINE__);
    // Rows count up even when the data have ended, so the caller gets the full number of rows
    // before the 0.
    if (f->row >= f->rows)
        return 0;
    row[rowsize - 1] = 0;
    int rc = decode_one(f, row);
    f->row++;
    // If the data end before any good row, lastgood still holds its initial zeros and the row
    // comes out white.
    if (rc == -1)
        std::memcpy(row, f->lastgood.data(), (size_t) rowsize);
    else
        std::memcpy(f->lastgood.data(), row, (size_t) rowsize);
    // Whole bytes are flipped, so unused bits after the last pixel become 1. lastgood was saved
    // first and must stay unflipped, or repeated rows would be inverted twice.
    if (!f->p.BlackIs1)
        for (int i = 0; i < rowsize; i++)
            row[i] = (pdc_byte) ~row[i];
    return 1;
}

void pdc_fax_delete(pdc_fax *fax)
{
    delete fax;
}
