/* Decoder members of input streams: ASCIIHex, ASCII85, RunLength, LZW and
 * Flate with TIFF and PNG predictors, CCITT fax through the core's decoder
 * and DCT through libjpeg with our own source and error managers. */
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <libdeflate.h>

#include "jov_istream.h"
#include "jov_names.h"
#include "pc_ccitt.h"
#include "pc_logging.h"

// Builds and runs the decoding members of an input stream. Members form a chain through up: a read
// on the top one pulls encoded bytes from the member below and hands decoded bytes upward,
// stopping once eod is set. LZW and Flate pass their raw output through a shared predictor stage,
// while CCITT and DCT decode whole rows and hand them out in pieces. Damage found after some bytes
// of a call were decoded is generally held back until the next read, so that good data still
// arrive. Small Flate streams can also be decoded in one step with libdeflate, bypassing the
// member's own inflate state.
#define JOV_MODULE "pi_istream"

namespace {

// Yields -1 for the end of the data as well as for a failed read; callers here don't tell the two
// apart.
inline int pull_byte(jov_istr *up)
{
    pdc_byte b;
    return jov_istr_read(up, &b, 1) == 1 ? b : -1;
}

/* What a decoder may produce: no more than its filter can expand the whole
 * file to (ratio), so that nested filters cannot multiply a small file
 * into gigabytes.  Beyond the bound the stream fails with the
 * decompression error. */
struct output_bound {
    // Bytes that may still be produced. A file of 1000 bytes with ratio 4 starts at 4 * 1000 +
    // 1048576 = 1052576; the constant part gives tiny files some slack. Kept as a double because
    // large ratios times large files would strain an integer.
    double left;
    output_bound(jov *j, double ratio)
        : left(ratio * (double) j->src->props.filesize + (double) (1 << 20))
    {
    }
    // To be called once per read with only the bytes of that read, as the count is subtracted from
    // what is left. Exactly reaching zero is still accepted.
    void count(jov *j, int produced, const char *filter)
    {
        left -= produced;
        if (left < 0)
            jov_error(j, 4204, filter, "decoded data exceed the bound of the file size");
    }
};

/* -------------------------------- ASCII ------------------------------- */

struct asciihex_istr : jov_istr {
    explicit asciihex_istr(jov *j) : jov_istr(jov_is_asciihex, j) {}
    // Skips white space and returns the value of the next hex digit. At '>' or the end of the data
    // it sets *end and returns 0, which read relies on for an odd last digit.
    int digit(bool *end)
    {
        for (;;) {
            int c = pull_byte(up);
            // Data that stop without the '>' marker are ended as if it were there.
            if (c < 0 || c == '>') {
                *end = true;
                return 0;
            }
            if (c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
                continue;
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            jov_error(owner, 4378, nullptr, nullptr);
        }
    }
    int read(pdc_byte *out, int n) override
    {
        int done = 0;
        while (done < n && !eod) {
            bool end = false;
            int hi = digit(&end);
            if (end) {
                eod = true;
                break;
            }
            int lo = digit(&end);
            // With an odd number of digits the missing low one counts as 0: "7>" gives the byte
            // 0x70. The byte is still stored, and eod stops the loop afterwards.
            if (end)
                eod = true;
            out[done++] = (pdc_byte) (hi * 16 + lo);
        }
        return done;
    }
};

// Decodes groups of five digits into four bytes. A group is decoded whole, and what the caller has
// no room for waits in group, with gpos the next byte and pending the number left.
struct ascii85_istr : jov_istr {
    pdc_byte group[4];
    int pending = 0, gpos = 0;
    output_bound bound;   /* "z" gives 4 bytes */
    explicit ascii85_istr(jov *j) : jov_istr(jov_is_ascii85, j), bound(j, 4.0) {}
    int read(pdc_byte *out, int n) override
    {
        int done = 0;
        for (;;) {
            // Leftovers of the previous group go out first, before eod is looked at; a short last
            // group sets eod while its bytes are still pending.
            while (pending > 0 && done < n) {
                out[done++] = group[gpos++];
                pending--;
            }
            if (done >= n || eod) {
                bound.count(owner, done, "ASCII85Decode");
                return done;
            }
            uint64_t v = 0;
            int count = 0;
            bool z = false;
            // Collects up to five digits of base 85. It ends early at '~', at the end of the data
            // or at "z", and count then tells how much of a group there is. White space may stand
            // between digits.
            while (count < 5) {
                int c = pull_byte(up);
                if (c < 0)
                    break;
                if (c == '~') {
                    eod = true;
                    break;
                }
                if (c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
                    continue;
                if (c == 'z') {
                    z = true;
                    break;
                }
                if (c < '!' || c > 'u')
                    JOV_FORMAT_ERROR(owner, JOV_MODULE);
                v = v * 85 + (uint64_t) (c - '!');
                count++;
            }
            gpos = 0;
            if (z) {
                std::memset(group, 0, 4);
                pending = 4;
                continue;
            }
            // Nothing was gathered, so the data ended on a group boundary. The bytes already
            // delivered in this call still have to be counted against the bound.
            if (count == 0) {
                eod = true;
                bound.count(owner, done, "ASCII85Decode");
                return done;
            }
            // One digit carries less than eight bits and can't stand for a byte; a short group
            // needs at least two digits.
            if (count == 1)
                JOV_FORMAT_ERROR(owner, JOV_MODULE);
            int nbytes = count - 1;
            // A short group is filled up with the highest digit, 84, so that cutting off the low
            // bytes rounds correctly. The digits 24 and 63 make 2103, filled up 1292118999, whose
            // top byte is 77; count - 1 = 1 byte is kept.
            if (count < 5) {
                for (int k = count; k < 5; k++)
                    v = v * 85 + 84;
            }
            // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, hence the 64-bit v
            // and this check.
            if (v > 0xFFFFFFFFull && count == 5)
                JOV_FORMAT_ERROR(owner, JOV_MODULE);
            group[0] = (pdc_byte) (v >> 24);
            group[1] = (pdc_byte) (v >> 16);
            group[2] = (pdc_byte) (v >> 8);
            group[3] = (pdc_byte) v;
            pending = count == 5 ? 4 : nbytes;
            if (count < 5)
                eod = true;
        }
    }
};

// State of the run being delivered, kept between reads: literal counts bytes still to be copied
// from below, rep counts copies of repbyte still to be written. At most one of them is above zero,
// as a new length byte is read only when both are used up.
struct runlength_istr : jov_istr {
    int rep = 0, repbyte = 0, literal = 0;
    output_bound bound;   /* two bytes give at most 128 */
    explicit runlength_istr(jov *j) : jov_istr(jov_is_runlength, j), bound(j, 64.0) {}
    int read(pdc_byte *out, int n) override
    {
        int done = 0;
        while (done < n) {
            if (literal > 0) {
                // Literal bytes go straight into the caller's buffer. Coming up short here means
                // the data broke off inside a run, which is an error, unlike an end in front of a
                // length byte.
                int k = literal < n - done ? literal : n - done;
                int got = jov_istr_read(up, out + done, (size_t) k);
                if (got != k)
                    jov_error(owner, 4326, nullptr, nullptr);
                done += k;
                literal -= k;
                continue;
            }
            if (rep > 0) {
                int k = rep < n - done ? rep : n - done;
                std::memset(out + done, repbyte, (size_t) k);
                done += k;
                rep -= k;
                continue;
            }
            if (eod)
                break;
            int l = pull_byte(up);
            // 128 is the end marker; a missing one is accepted as the end too.
            if (l < 0 || l == 128) {
                eod = true;
                break;
            }
            if (l > 128) {
                repbyte = pull_byte(up);
                if (repbyte < 0)
                    jov_error(owner, 4326, nullptr, nullptr);
                // Lengths 129 to 255 stand for 128 down to 2 copies: 254 gives 257 - 254 = 3
                // copies of the next byte. Lengths 0 to 127 announce 1 to 128 literal bytes.
                rep = 257 - l;
            } else {
                literal = l + 1;
            }
        }
        bound.count(owner, done, "RunLengthDecode");
        return done;
    }
};

/* ----------------------------- predictors ---------------------------- */

struct predictor {
    // Undoes row prediction. Each row buffer starts with bpp zero bytes, the left neighbour of the
    // first pixel, so that the loops need no special case at the row start. rowsize includes these
    // bytes; rowleft and rp track what of the decoded row is still to be delivered.
    int pred = 1;
    int bpp = 1;
    size_t rowsize = 0;
    size_t rowleft = 0;
    std::vector<pdc_byte> cur, prev;
    size_t rp = 0;
    bool short_row = false;

    void init(jov *j, const jov_decode_parms *dp)
    {
        pred = dp->predictor;
        if (pred == 1)
            return;
        long colors = dp->colors < 1 ? 1 : dp->colors;
        long columns = dp->columns < 1 ? 1 : dp->columns;
        // Limits the factors before they are multiplied into a row size.
        if (colors > 256 || columns > (1L << 24))
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        if (pred == 2) {
            if (dp->bpc != 8)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            // With 8 bits per component a pixel takes one byte per colour. The extra column in
            // rowsize is the zero pixel in front: 3 colours and 10 columns give 33 bytes, 30 of
            // them data.
            bpp = (int) colors;
            rowsize = (size_t) ((columns + 1) * colors);
        } else {
            if (pred < 10 || pred > 15)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            // Distance in bytes to the left neighbour, rounded up, so that it is 1 for pixels
            // smaller than a byte: one colour at 1 bit gives (1 + 7) / 8 = 1.
            bpp = (int) ((colors * dp->bpc + 7) / 8);
            rowsize = (size_t) bpp + (size_t) ((columns * colors * dp->bpc + 7) / 8);
        }
        /* room for a row is taken as its bytes come, not for what the
         * parameters claim */
        cur.assign((size_t) bpp, 0);
        prev.assign((size_t) bpp, 0);
        rp = 0;
        rowleft = 0;
    }

    /* Reads up to rowsize - bpp bytes of a row behind the bpp bytes in
     * front, the room growing with what comes; the count read, the
     * previous row held as long, zero where it was shorter. */
    template <class Raw> size_t read_row(Raw &raw)
    {
        const size_t want = rowsize - (size_t) bpp;
        size_t got = 0;
        while (got < want) {
            // Starts with 65536 bytes and then at most doubles what has come. A row of 200000
            // bytes is read in steps of 65536, 65536 and 68928; one that breaks off early never
            // claims its full size.
            const size_t step = std::min(want - got, std::max(got, (size_t) 65536));
            if (cur.size() < (size_t) bpp + got + step)
                cur.resize((size_t) bpp + got + step);
            const int g = raw(cur.data() + bpp + got, (int) step);
            if (g <= 0)
                break;
            got += (size_t) g;
            // A step not filled means the data ended or broke off, so raw must fill every request
            // unless one of these happened. Asking again here would raise a held back fault before
            // the bytes of this row were delivered.
            if ((size_t) g < step)
                break;
        }
        // The PNG filters read prev at the same indices as cur, so it must be at least as long; a
        // first row thus sees zeros above it.
        if (prev.size() < cur.size())
            prev.resize(cur.size(), 0);
        short_row = got < want;
        return got;
    }

    // raw(out, n) delivers bytes before prediction is undone, returning how many. Whole rows are
    // decoded into cur and copied out as n allows, so a row may be spread over several reads.
    template <class Raw>
    int read(jov *j, pdc_byte *out, int n, Raw raw)
    {
        if (pred == 1)
            return raw(out, n);
        int done = 0;
        while (done < n) {
            if (rowleft == 0) {
                // For 10 to 15 the parameter's exact value doesn't matter further: the tag byte in
                // front of each row selects its filter.
                if (pred >= 10) {
                    pdc_byte tag;
                    if (raw(&tag, 1) != 1)
                        break;
                    // The row decoded last becomes prev before cur is overwritten. Both have zeros
                    // in their first bpp bytes, so these survive the swap.
                    cur.swap(prev);
                    const size_t got = read_row(raw);
                    if (got == 0)
                        break;
                    for (size_t i = (size_t) bpp; i < (size_t) bpp + got; i++) {
                        // a is the byte to the left, b the one above, c the one above left. a was
                        // already decoded by this loop, so the bytes must be processed in
                        // ascending order.
                        int a = cur[i - (size_t) bpp], b = prev[i], c = prev[i - (size_t) bpp];
                        int x = cur[i];
                        switch (tag) {
                        case 0: break;
                        case 1: x += a; break;
                        case 2: x += b; break;
                        case 3: x += (a + b) / 2; break;
                        case 4: {
                            // Paeth: picks the neighbour nearest to a + b - c, ties going to a,
                            // then b. With a = 10, b = 20, c = 15, p is 15 and the distances are
                            // 5, 5 and 0, so c is added.
                            int p = a + b - c;
                            int pa = p > a ? p - a : a - p;
                            int pb = p > b ? p - b : b - p;
                            int pc = p > c ? p - c : c - p;
                            x += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                            break;
                        }
                        default: JOV_FORMAT_ERROR(j, JOV_MODULE);
                        }
                        cur[i] = (pdc_byte) x;
                    }
                    rowleft = got;
                } else {
                    const size_t got = read_row(raw);
                    if (got == 0)
                        break;
                    // Each byte is the difference to the same colour of the pixel before, modulo
                    // 256: with one colour, 10, 5, 250 become 10, 15, 9.
                    for (size_t i = (size_t) bpp; i < (size_t) bpp + got; i++)
                        cur[i] = (pdc_byte) (cur[i] + cur[i - (size_t) bpp]);
                    rowleft = got;
                }
                rp = (size_t) bpp;
            }
            size_t k = rowleft < (size_t) (n - done) ? rowleft : (size_t) (n - done);
            std::memcpy(out + done, cur.data() + rp, k);
            rp += k;
            rowleft -= k;
            done += (int) k;
            if (short_row && rowleft == 0)
                break;   /* the data end or break off: the next read tells */
        }
        return done;
    }
};

/* -------------------------------- LZW -------------------------------- */

struct lzw_istr : jov_istr {
    predictor pr;
    // One entry per code from 258 on: the code of the string without its last byte, and that byte.
    // Strings are rebuilt by following prefix down to a code below 256.
    struct {
        uint16_t prefix;
        pdc_byte suffix;
    } table[4100];
    // next is the entry to be filled next, width the current code size in bits. prevcode 256 means
    // that no code has been seen since the last clear.
    int next = 258, width = 9, prevcode = 256, firstbyte = 0;
    uint32_t bitbuf = 0;
    int nbits = 0;
    // The string of the current code, last byte at the bottom, since following the prefixes yields
    // it backwards. Kept between reads when the caller's buffer fills up first.
    pdc_byte stack[4096];
    int sp = 0;
    int early = 1;
    output_bound bound;   /* a 9-bit code gives at most 4096 bytes */

    explicit lzw_istr(jov *j) : jov_istr(jov_is_lzw, j), bound(j, 4096.0 * 8 / 9) {}

    bool broken = false;   /* the data broke off after what was delivered */

    int raw(pdc_byte *out, int n)
    {
        if (broken)
            JOV_FORMAT_ERROR(owner, JOV_MODULE);
        int done = 0;
        // With nothing delivered in this call the error is raised at once; otherwise broken is set
        // and the next call raises it, after the caller has received the bytes decoded so far.
        auto fault = [&]() {
            if (done == 0)
                JOV_FORMAT_ERROR(owner, JOV_MODULE);
            broken = true;
        };
        while (done < n) {
            // The stack is emptied before another code is read, so each string starts on an empty
            // stack.
            if (sp > 0) {
                out[done++] = stack[--sp];
                continue;
            }
            if (eod || broken)
                break;
            // Codes are packed with the highest bit first, and new bytes enter at the low end.
            // nbits stays at 19 or less (11 left over plus 8), so the bits still needed fit into
            // the 32 of bitbuf.
            while (nbits < width) {
                int c = pull_byte(up);
                if (c < 0) {
                    fault();
                    break;
                }
                bitbuf = (bitbuf << 8) | (uint32_t) c;
                nbits += 8;
            }
            if (broken)
                break;
            // Takes the oldest width bits; the mask removes bits already used. The bytes 0x80 0x0B
            // give (0x800B >> 7) & 511 = 256, leaving 7 bits.
            int code = (int) ((bitbuf >> (nbits - width)) & ((1u << width) - 1));
            nbits -= width;
            if (code == 257) {
                eod = true;
                break;
            }
            if (code == 256) {
                width = 9;
                next = 258;
                prevcode = 256;
                continue;
            }
            // The first code after a clear must be a plain byte, as the table is empty, and it
            // adds no entry because there is no string before it.
            if (prevcode == 256) {
                if (code > 255) {
                    fault();
                    break;
                }
                out[done++] = (pdc_byte) code;
                prevcode = code;
                firstbyte = code;
                continue;
            }
            int c = code;
            if (code > next) {
                fault();
                break;
            }
            // The code names the entry that this very step will create: the previous string plus
            // its own first byte. Codes 97, 258 thus give "a", then "aa". firstbyte is pushed
            // first and so comes out last.
            if (code == next) {
                stack[sp++] = (pdc_byte) firstbyte;
                c = prevcode;
            }
            while (c > 256) {
                // Bounds the walk: prefixes must lie below next, and the string must fit the
                // stack.
                if (sp >= 4096 || c >= next)
                    JOV_FORMAT_ERROR(owner, JOV_MODULE);
                stack[sp++] = table[c].suffix;
                c = table[c].prefix;
            }
            if (sp >= 4096)
                JOV_FORMAT_ERROR(owner, JOV_MODULE);
            stack[sp++] = (pdc_byte) c;
            firstbyte = c;
            // The new entry is the previous string extended by the first byte of the current one,
            // which is known only after the walk above.
            table[next].prefix = (uint16_t) prevcode;
            table[next].suffix = (pdc_byte) c;
            prevcode = code;
            next++;
            // With early 1 the codes widen one entry sooner: to 10 bits when next reaches 511,
            // otherwise at 512. At 12 bits the width stays until a clear code.
            if (next == (1 << width) - early && width < 12)
                width++;
            // Raised as soon as next leaves the table, so the writes above stay within its 4100
            // entries. Entries from 4096 on can't be named by a 12-bit code; they merely allow the
            // clear code to come a little late.
            if (next >= 4100)
                jov_error(owner, 4380, nullptr, nullptr);
        }
        bound.count(owner, done, "LZWDecode");
        return done;
    }

    int read(pdc_byte *out, int n) override
    {
        return pr.read(owner, out, n, [this](pdc_byte *o, int k) { return raw(o, k); });
    }
};

/* ------------------------------- Flate ------------------------------- */

struct flate_istr : jov_istr {
    predictor pr;
    // Compressed input not yet used stays here between calls, since zs->next_in points into it.
    pdc_byte in[512];
    z_stream own{};
    // The inflate state in use, obtained from jov_src_get_zs with own on offer; null once it has
    // been given back.
    z_stream *zs = nullptr;
    output_bound bound;   /* deflate expands at most 1032-fold */

    explicit flate_istr(jov *j) : jov_istr(jov_is_flate, j), bound(j, 1032.0) {}
    ~flate_istr() override { release(); }

    // Gives the inflate state back. zs is cleared first, so calling this at the end of the data
    // and again from the destructor returns it only once.
    void release()
    {
        if (zs != nullptr) {
            z_stream *z = zs;
            zs = nullptr;
            jov_src_end_zs(owner, z);
        }
    }

    // zlib's error text and detail; a non-empty fault makes the next raw call raise it.
    std::string fault, fault_msg;   /* met after the data delivered before it */

    void raise_fault()
    {
        jov_error(owner, 4204, pdc_errprintf(owner->pdc, "%s", fault.c_str()),
                  pdc_errprintf(owner->pdc, "%s", fault_msg.c_str()));
    }

    int raw(pdc_byte *out, int n)
    {
        if (!fault.empty())
            raise_fault();
        if (eod || zs == nullptr)
            return 0;
        zs->next_out = out;
        zs->avail_out = (uInt) n;
        bool ended = false;
        while (zs->avail_out > 0) {
            if (zs->avail_in == 0) {
                int got = jov_istr_read(up, in, sizeof in);
                // Input that stops before the end of the deflate data raises no error: what was
                // decoded is delivered, and cut records that the stream was incomplete.
                if (got <= 0) {   /* the data end before the compressed stream */
                    ended = true;
                    cut = true;
                    break;
                }
                zs->next_in = in;
                zs->avail_in = (uInt) got;
            }
            int rc = inflate(zs, Z_SYNC_FLUSH);
            if (rc == Z_OK)
                continue;
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            // All data have been decoded when zlib compares the checksum, so a wrong one counts as
            // a normal end. zlib returns the same code for damaged data, hence the look at the
            // message.
            if (rc == Z_DATA_ERROR && zs->msg != nullptr &&
                std::strcmp(zs->msg, "incorrect data check") == 0) {
                ended = true;
                break;
            }
            // No progress was possible for want of input, which is no fault; the loop goes round
            // to fetch more.
            if (rc == Z_BUF_ERROR && zs->avail_in == 0)
                continue;
            fault = zError(rc);
            fault_msg = zs->msg != nullptr ? zs->msg : "";
            // Without any output in this call there is nothing to deliver first, so the error is
            // raised now.
            if (n - (int) zs->avail_out == 0)
                raise_fault();
            break;
        }
        int produced = n - (int) zs->avail_out;
        bound.count(owner, produced, "FlateDecode");
        if (ended) {
            eod = true;
            // The state is returned at the end of the data already, not when the member is
            // deleted; later calls stop at the eod check.
            release();
        }
        return produced;
    }

    int read(pdc_byte *out, int n) override
    {
        return pr.read(owner, out, n, [this](pdc_byte *o, int k) { return raw(o, k); });
    }
};

/* ------------------------------- CCITT ------------------------------- */

struct ccitt_istr : jov_istr {
    // Decodes one row at a time into row; rp is the next byte to deliver, and rp equal to the
    // row's size means that a new row is due.
    pdc_fax *fax = nullptr;
    std::vector<pdc_byte> row;
    size_t rp = 0;

    explicit ccitt_istr(jov *j) : jov_istr(jov_is_ccitt, j) {}
    ~ccitt_istr() override
    {
        if (fax != nullptr)
            pdc_fax_delete(fax);
    }

    int read(pdc_byte *out, int n) override
    {
        JOV_ASSERT(owner, n >= 0, JOV_MODULE);
        int done = 0;
        while (done < n) {
            if (rp >= row.size()) {
                // A decoder that gives no further row, for whatever reason, ends the data without
                // an error.
                if (eod || pdc_fax_decode_row(fax, row.data(), (int) row.size()) <= 0) {
                    eod = true;
                    break;
                }
                rp = 0;
            }
            size_t k = row.size() - rp;
            if (k > (size_t) (n - done))
                k = (size_t) (n - done);
            std::memcpy(out + done, row.data() + rp, k);
            rp += k;
            done += (int) k;
        }
        return done;
    }
};

// Called by the fax decoder when it needs input; ctx is the ccitt_istr. A failed read is passed on
// as 0 bytes, the same as the end of the data.
int jov_fill_ccitt_buf(pdc_fax *fax, void *ctx)
{
    ccitt_istr *c = static_cast<ccitt_istr *>(ctx);
    int got = jov_istr_read(c->up, pdc_fax_buffer(fax), PDC_FAX_BUFSIZE);
    if (got < 0)
        got = 0;
    pdc_fax_fillbuffer(fax, pdc_fax_buffer(fax), got);
    return got;
}

/* -------------------------------- DCT -------------------------------- */

struct dct_istr;

// pub must stay the first member: libjpeg hands back a pointer to it, which the callbacks cast to
// this struct to reach jb, owner and msg.
struct jov_jpeg_err {
    jpeg_error_mgr pub;
    std::jmp_buf jb;
    dct_istr *owner;
    char msg[JMSG_LENGTH_MAX];
};

// Here too pub must come first, as cinfo->src is cast back to this struct.
struct jov_jpeg_src {
    jpeg_source_mgr pub;
    dct_istr *owner;
    JOCTET buf[512];
};

// Decodes a JPEG image row by row. libjpeg reports errors by calling back, and the callback jumps
// to the setjmp of read or start_dct, where the error is turned into the library's own. created
// tells whether cinfo still has to be destroyed.
struct dct_istr : jov_istr {
    jpeg_decompress_struct cinfo;
    jov_jpeg_err err;
    jov_jpeg_src src;
    bool created = false;
    bool started = false;
    bool finishing = false;   /* reading what follows the last row */
    std::vector<pdc_byte> line;
    JDIMENSION rowsleft = 0;
    size_t rp = 0, rowlen = 0;
    /* an error of the members below, met inside libjpeg's calls */
    pdc_kept_error upstream;

    explicit dct_istr(jov *j) : jov_istr(jov_is_dct, j) {}
    /* nothing is read here: the end of the data is read by read() */
    ~dct_istr() override
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }

    // Ends the decompressor and raises the error. An error kept from the members below takes
    // precedence over libjpeg's message, which would only say that reading failed. created is
    // cleared so that the destructor doesn't destroy cinfo again.
    [[noreturn]] void fail()
    {
        std::string m = err.msg;
        jpeg_destroy_decompress(&cinfo);
        created = false;
        upstream.rethrow();
        jov_error(owner, 4392, pdc_errprintf(owner->pdc, "%s", m.c_str()), nullptr);
    }

    int read(pdc_byte *out, int n) override
    {
        if (!created)
            return 0;
        // Set anew on each call, because a jump target is valid only while the function that
        // called setjmp is still running.
        if (setjmp(err.jb)) {
            /* libjpeg's complaint about what follows the image, whose
             * rows have all been delivered, ends the data */
            if (finishing && !upstream.kept()) {
                jpeg_destroy_decompress(&cinfo);
                created = false;
                return 0;
            }
            fail();
        }
        return read_rows(out, n);
    }

    /* out of read's frame: its locals change between setjmp and a longjmp */
    [[gnu::noinline]] int read_rows(pdc_byte *out, int n)
    {
        int done = 0;
        while (done < n) {
            if (rp >= rowlen) {
                if (rowsleft == 0) {
                    /* the rest up to the end marker, where errors of the
                     * data below can still be raised */
                    if (done == 0 && started) {
                        finishing = true;
                        jpeg_finish_decompress(&cinfo);
                        jpeg_destroy_decompress(&cinfo);
                        created = false;
                    }
                    break;
                }
                JSAMPROW r = line.data();
                if (jpeg_read_scanlines(&cinfo, &r, 1) != 1) {
                    rowsleft = 0;
                    break;
                }
                rowsleft--;
                rp = 0;
            }
            size_t k = rowlen - rp;
            if (k > (size_t) (n - done))
                k = (size_t) (n - done);
            std::memcpy(out + done, line.data() + rp, k);
            rp += k;
            done += (int) k;
        }
        return done;
    }
};

// Formats the message into e->msg, where fail finds it later, and logs it if that is enabled.
void jov_output_message(j_common_ptr cinfo)
{
    jov_jpeg_err *e = reinterpret_cast<jov_jpeg_err *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->msg);
    pdc_core *pdc = e->owner->owner->pdc;
    if (pdc_logg_is_enabled(pdc, 2, trc_qorm))
        pdc_logg(pdc, "\tlibjpeg: %s\n", e->msg);
}

// libjpeg requires that this never returns. The message must be formatted before the jump, since
// fail reports it.
void jov_error_exit(j_common_ptr cinfo)
{
    jov_jpeg_err *e = reinterpret_cast<jov_jpeg_err *>(cinfo->err);
    jov_output_message(cinfo);
    pdc_logg_cond(e->owner->owner->pdc, 1, trc_qorm, "\tlibjpeg called error_exit routine\n");
    std::longjmp(e->jb, 1);
}

// Negative levels are libjpeg's warnings; trace messages are dropped here.
void jov_emit_message(j_common_ptr cinfo, int level)
{
    if (level < 0)
        jov_output_message(cinfo);
}

void jov_jinit_source(j_decompress_ptr) {}
void jov_jterm_source(j_decompress_ptr) {}

/* The source managers read the members below; an error they raise is kept
 * and libjpeg left through error_exit (fail raises the kept error). */
int jov_jread_up(j_decompress_ptr cinfo, jov_jpeg_src *s)
{
    int got = 0;
    // An exception must not pass through libjpeg's C frames, so it is kept in upstream, and
    // ERREXIT leaves by longjmp instead.
    if (!s->owner->upstream.keep([&] { got = jov_istr_read(s->owner->up, s->buf, sizeof s->buf); }))
        ERREXIT(cinfo, JERR_FILE_READ);
    return got;
}

boolean jov_jfill_inbuf(j_decompress_ptr cinfo)
{
    jov_jpeg_src *s = reinterpret_cast<jov_jpeg_src *>(cinfo->src);
    int got = jov_jread_up(cinfo, s);
    // At the end of the data an end marker is made up, so that libjpeg completes a truncated image
    // instead of asking for input forever.
    if (got <= 0) {
        s->buf[0] = 0xFF;
        s->buf[1] = JPEG_EOI;
        got = 2;
    }
    s->pub.next_input_byte = s->buf;
    s->pub.bytes_in_buffer = (size_t) got;
    return TRUE;
}

// Skipping may go past the buffer: with 100 bytes in it, skipping 600 drops these, refills and
// moves 500 further. If the data end meanwhile, the buffer is left empty and the next fill
// supplies the end marker.
void jov_jskip_indata(j_decompress_ptr cinfo, long num)
{
    jov_jpeg_src *s = reinterpret_cast<jov_jpeg_src *>(cinfo->src);
    while (num > 0) {
        if ((size_t) num <= s->pub.bytes_in_buffer) {
            s->pub.next_input_byte += num;
            s->pub.bytes_in_buffer -= (size_t) num;
            return;
        }
        num -= (long) s->pub.bytes_in_buffer;
        int got = jov_jread_up(cinfo, s);
        if (got <= 0) {
            s->pub.bytes_in_buffer = 0;
            return;
        }
        s->pub.next_input_byte = s->buf;
        s->pub.bytes_in_buffer = (size_t) got;
    }
}

// Creates the member and its error manager. The callbacks replace the defaults only after
// jpeg_std_error has filled in the whole table.
jov_istr *make_dct(jov *j)
{
    dct_istr *d = new dct_istr(j);
    d->err.owner = d;
    d->err.msg[0] = 0;
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = jov_error_exit;
    d->err.pub.output_message = jov_output_message;
    d->err.pub.emit_message = jov_emit_message;
    if (pdc_logg_is_enabled(j->pdc, 2, trc_qorm))
        d->err.pub.trace_level = 5;
    return d;
}

// Reads the header and prepares for the first row. d->up must be linked before, as the header is
// read through it. On failure it throws, leaving d for the caller to delete.
void start_dct(jov *j, dct_istr *d)
{
    if (setjmp(d->err.jb))
        d->fail();
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->src.owner = d;
    d->src.pub.init_source = jov_jinit_source;
    d->src.pub.fill_input_buffer = jov_jfill_inbuf;
    d->src.pub.skip_input_data = jov_jskip_indata;
    d->src.pub.resync_to_restart = jpeg_resync_to_restart;
    d->src.pub.term_source = jov_jterm_source;
    d->src.pub.bytes_in_buffer = 0;
    d->src.pub.next_input_byte = nullptr;
    // Only after jpeg_create_decompress, which clears the structure except for its error manager.
    d->cinfo.src = &d->src.pub;
    jpeg_read_header(&d->cinfo, TRUE);
    /* decoded size bounded by the file's size */
    double pixels = (double) d->cinfo.image_width * d->cinfo.image_height *
                    (d->cinfo.num_components > 0 ? d->cinfo.num_components : 1);
    double bound = 4096.0 * (double) j->src->props.filesize + (double) (1 << 24);
    // Checked before jpeg_start_decompress allocates its buffers. A file of 10000 bytes allows
    // 40960000 + 16777216 = 57737216 samples, so 5000 x 4000 pixels with 3 components, 60000000,
    // are refused. Doubles keep the product from overflowing.
    if (pixels > bound) {
        std::snprintf(d->err.msg, sizeof d->err.msg, "Image of %ux%u exceeds the size bound",
                      d->cinfo.image_width, d->cinfo.image_height);
        d->fail();
    }
    jpeg_start_decompress(&d->cinfo);
    d->started = true;
    d->rowlen = (size_t) d->cinfo.output_width * (size_t) d->cinfo.output_components;
    d->rowsleft = d->cinfo.output_height;
    d->line.assign(d->rowlen > 0 ? d->rowlen : 1, 0);
    // Marks the row buffer as used up, so that the first read decodes a row.
    d->rp = d->rowlen;
}

}  // namespace

// May be called repeatedly; jov_flate_whole_kept allocates a new decompressor when it needs one.
void jov_free_inflater(jov *j)
{
    if (j->inflater != nullptr)
        libdeflate_free_decompressor(j->inflater);
    j->inflater = nullptr;
}

// Decodes a Flate member in one go into j->inflate_out: 1 on success, with the lengths set. 0
// means that it doesn't qualify and nothing was read; -1 that the attempt failed after reading had
// begun, so the input below has moved on. The result lasts only until that buffer is used again.
int jov_flate_whole_kept(jov *j, jov_istr *is, size_t *deflate_len, size_t *data_len)
{
    /* larger streams are decoded piece by piece, so that memory stays flat */
    constexpr pdc_off_t max_in = 1 << 22;
    constexpr double max_out = 1 << 25;
    if (is == nullptr || is->kind != jov_is_flate)
        return 0;
    flate_istr *f = static_cast<flate_istr *>(is);
    jov_istr *raw = f->up;
    // Only a fresh member without a predictor qualifies, directly above an undecoded source of
    // known length, because this way undoes no prediction and needs all input at once.
    if (f->pr.pred != 1 || !f->fault.empty() || f->eod || !jov_istr_raw_at_hand(raw) ||
        raw->up != nullptr || raw->length <= 0 || raw->length > max_in)
        return 0;
    if (j->inflater == nullptr) {
        j->inflater = libdeflate_alloc_decompressor();
        if (j->inflater == nullptr)
            return 0;
    }
    const size_t len = (size_t) raw->length;
    pdc_byte *in = j->inflate_in.room(len);
    size_t got = 0;
    int k;
    while (got < len && (k = jov_istr_read(raw, in + got, len - got)) > 0)
        got += (size_t) k;
    if (got != len)
        return -1;
    /* the room is the most the stream may give, taken at once: a try that
     * ran out of room would have to start again from the beginning.  The
     * buffer is only reserved; its pages are touched as the data fill it. */
    const size_t room = (size_t) std::min(max_out, std::max(f->bound.left, 0.0));
    pdc_byte *out = j->inflate_out.room(room);
    /* zlib's header as the piecewise decoder checks it: method 8, a window
     * of at most 32 KB, the check bits, no preset dictionary */
    if (len < 2 || (in[0] & 15) != 8 || (in[0] >> 4) > 7 || (in[0] * 256 + in[1]) % 31 != 0 ||
        (in[1] & 0x20) != 0)
        return -1;
    /* The Adler-32 behind the data is not compared: the piecewise decoder
     * takes data whose sum is wrong as whole, so only whether its four
     * bytes are there tells (without them the data count as cut off). */
    size_t used = 0, produced = 0;
    // The two header bytes are skipped, as libdeflate is given bare deflate data. Output that
    // exceeds room fails here like damaged data.
    if (libdeflate_deflate_decompress_ex(j->inflater, in + 2, len - 2, out, room, &used,
                                         &produced) != LIBDEFLATE_SUCCESS ||
        len - 2 - used < 4)
        return -1;
    *deflate_len = used;
    *data_len = produced;
    return 1;
}

// Appends the decoded data to sink, if there is one, and passes the result of jov_flate_whole_kept
// on. sink is unchanged unless that is 1.
int jov_flate_whole(jov *j, jov_istr *is, std::string *sink)
{
    size_t used = 0, produced = 0;
    const int r = jov_flate_whole_kept(j, is, &used, &produced);
    if (r > 0 && sink != nullptr)
        sink->append((const char *) j->inflate_out.data.get(), produced);
    return r;
}

// Puts a decoder for filter, in its long or short name, on top of up. On success the new member is
// linked to up; if setting it up throws, the chain below remains the caller's. LZW, Flate and
// CCITT need dp, and CCITT also needs dict.
jov_istr *jov_istr_new(jov *j, jov_istr *up, int filter, const jov_fileloc *dict,
                       const jov_decode_parms *dp)
{
    jov_istr *m = nullptr;
    switch (filter) {
    case jov_n_ASCIIHexDecode: case jov_n_AHx:
        m = new asciihex_istr(j);
        break;
    case jov_n_ASCII85Decode: case jov_n_A85:
        m = new ascii85_istr(j);
        break;
    case jov_n_RunLengthDecode: case jov_n_RL:
        m = new runlength_istr(j);
        break;
    case jov_n_LZWDecode: case jov_n_LZW: {
        lzw_istr *l = new lzw_istr(j);
        l->early = dp->earlychange != 0 ? 1 : 0;
        l->chunk = 1;
        try {
            l->pr.init(j, dp);
        } catch (...) {
            delete l;
            throw;
        }
        // Linked only after init has succeeded, so deleting the member on a failure leaves the
        // chain below alone.
        l->up = up;
        return l;
    }
    case jov_n_FlateDecode: case jov_n_Fl: {
        flate_istr *f = new flate_istr(j);
        f->chunk = 512;
        try {
            f->pr.init(j, dp);
            // Last of the steps that can fail: were the state fetched earlier, a fault in the
            // predictor's parameters would have to return it.
            f->zs = jov_src_get_zs(j, &f->own);
        } catch (...) {
            delete f;
            throw;
        }
        f->up = up;
        return f;
    }
    case jov_n_CCITTFaxDecode: case jov_n_CCF: {
        ccitt_istr *c = new ccitt_istr(j);
        c->up = up;
        c->chunk = 512;
        try {
            // Looks up /Height in the stream's dictionary, which moves the source's current
            // position. A missing or non-integer height is an error even where Rows is given.
            jov_src_set_loc(j, dict);
            if (!jov_src_search_dict(j, "Height") || jov_src_ctok(j) != jov_tok_int)
                jov_error(j, 4386, nullptr, nullptr);
            int64_t height = jov_src_off_t_val(j);
            pdc_off_t fs = j->src->props.filesize;
            // The width is limited by the file size, but never below 65536 columns, and in no case
            // above 1 << 24. This comes before the row buffer is allocated.
            int64_t maxcols = 8 * (fs > 8192 ? fs : 8192);
            if (dp->fax.Columns < 1 || dp->fax.Columns > maxcols || dp->fax.Columns > (1 << 24))
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            if (height < 0 || height > 0x7FFFFFFF)
                jov_error(j, 4386, nullptr, nullptr);
            // One bit per pixel, rounded up to bytes: 1728 columns take 216. Setting rp to the end
            // makes the first read decode a row.
            c->row.assign((size_t) ((dp->fax.Columns + 7) / 8), 0);
            c->rp = c->row.size();
            c->fax = pdc_fax_new(j->pdc);
            // With neither Rows nor a height above zero the member is simply empty: eod keeps read
            // from using the decoder, which is not initialised then.
            if (dp->fax.Rows < 1 && height < 1)
                c->eod = true;
            else
                pdc_fax_init(c->fax, &dp->fax, (int) height, jov_fill_ccitt_buf, c,
                             (long) (8 * fs + 8));
        } catch (...) {
            c->up = nullptr;   /* the caller still owns the chain below */
            delete c;
            throw;
        }
        return c;
    }
    case jov_n_DCTDecode: case jov_n_DCT: {
        dct_istr *d = static_cast<dct_istr *>(make_dct(j));
        // Unlike for LZW and Flate, up is linked first, because start_dct already reads from it.
        // It therefore has to be taken off again before the member is deleted on a failure.
        d->up = up;
        d->chunk = 512;
        try {
            start_dct(j, d);
        } catch (...) {
            d->up = nullptr;
            delete d;
            throw;
        }
        return d;
    }
    default:
        jov_assert_fail(j, JOV_MODULE, __LINE__);
    }
    // Shared end of the three ASCII and run length cases, whose members need no further setup.
    m->up = up;
    m->chunk = 1;
    return m;
}
