/* Text-format conversion, character references, backslash escapes and the
 * built-in 8-bit encodings. */
#include "pc_textconv.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc_logging.h"
#include "pc_runtime.h"
#include "pc_util.h"

// Converts a text between 8-bit encodings, UTF-8, UTF-16 and UTF-32. pdc_convert_string copies the
// input into a zero-padded work buffer and hands it to convert, which settles the real input
// format, brings UTF-16 into host order, resolves escapes and character references, changes the
// UTF form and last sets the byte-order mark and byte order. The steps share that buffer and its
// length: a step that may grow the text fills a second buffer and swaps it in, others edit in
// place. Failures travel back as a number, and a result is handed out only on success.
const pdc_keyconn pdc_textformat_keylist[] = {
    {"undefined", pdc_textformat_undef},
    {"auto", pdc_auto},
    {"auto2", pdc_auto2},
    {"bytes", pdc_bytes},
    {"bytes2", pdc_bytes2},
    {"utf8", pdc_utf8},
    {"utf16", pdc_utf16},
    {"utf16be", pdc_utf16be},
    {"utf16le", pdc_utf16le},
    {"utf32", pdc_utf32},
    PDC_KEY_TERMINATE
};

// Keyed by the bare width. "16" gives pdc_utf16, for which convert takes the byte order from a
// leading mark and assumes host order without one.
const pdc_keyconn pdc_utfformat_keylist[] = {
    {"8", pdc_utf8},
    {"16", pdc_utf16},
    {"32", pdc_utf32},
    PDC_KEY_TERMINATE
};

// The walk ends at the entry whose word is null, so the list must keep its PDC_KEY_TERMINATE. A
// code that is not listed, such as 6, yields an empty string, which callers can pass straight to a
// %s.
const char *pdc_get_textformat(int textformat)
{
    for (const pdc_keyconn *k = pdc_textformat_keylist; k->word; k++)
        if (k->code == textformat)
            return k->word;
    return "";
}

/* ------------------------------------------------------------------ */
/* pdc_convert_string                                                  */

namespace {

/* A working buffer from ordinary or temporary memory, freed unless handed
 * out; every buffer keeps at least four zero bytes behind the text. */
struct convbuf {
    pdc_core *pdc;
    // Selects the allocator and the matching release call. take moves a block without this flag,
    // so both buffers must have the same setting; convert therefore builds its second buffers with
    // w.tmp.
    bool tmp;
    pdc_byte *p = nullptr;
    // Bytes of text the block can hold, not counting the four spare bytes behind them.
    size_t cap = 0;

    convbuf(pdc_core *c, bool t) : pdc(c), tmp(t) {}
    ~convbuf() { reset(); }
    // A copy would leave two owners that free the same block.
    convbuf(const convbuf &) = delete;
    convbuf &operator=(const convbuf &) = delete;

    void reset()
    {
        if (p) {
            if (tmp) pdc_release_tmp(pdc, p); else pdc_free(pdc, p);
            p = nullptr;
            cap = 0;
        }
    }
    // Returns zeroed memory that no object owns yet; adopt must follow with the same n, or the
    // block is not released by the destructor.
    pdc_byte *alloc(size_t n)
    {
        static const char fn[] = "pdc_convert_string";
        // Even n = 0 gets four bytes, so an empty text still ends in a full zero unit for UTF-8,
        // UTF-16 and UTF-32 alike.
        size_t size = n + 4;
        pdc_byte *q = (pdc_byte *) (tmp ? pdc_calloc_tmp(pdc, size, fn, nullptr, nullptr)
                                        : pdc_calloc(pdc, size, fn));
        return q;
    }
    /* takes over a buffer made by alloc(n) */
    void adopt(pdc_byte *q, size_t n)
    {
        reset();
        p = q;
        cap = n;
    }
    /* a new buffer for n bytes of text */
    void make(size_t n)
    {
        // The new block is obtained before adopt frees the one held so far.
        adopt(alloc(n), n);
    }
    // Moves the block over and empties the source, so that the source's destructor finds nothing
    // to free at the end of its scope.
    void take(convbuf &o)
    {
        reset();
        p = o.p;
        cap = o.cap;
        o.p = nullptr;
        o.cap = 0;
    }
    // Gives up ownership: with p null the destructor leaves the block alone, and whoever receives
    // it has to free it.
    pdc_byte *release()
    {
        pdc_byte *q = p;
        p = nullptr;
        return q;
    }
    // Clears everything from len to the end of the block, so a shortened text leaves no old bytes
    // behind it. len must not exceed cap; with cap 10 and len 4 the call zeroes 10 bytes.
    void terminate(int len)
    {
        std::memset(p + len, 0, cap + 4 - (size_t) len);
    }
};

// The index counts 16-bit units, not bytes. Copying through memcpy puts no alignment demand on p.
inline pdc_ushort get16(const pdc_byte *p, int i)
{
    pdc_ushort u;
    std::memcpy(&u, p + 2 * i, 2);
    return u;
}

inline void put16(pdc_byte *p, int i, pdc_ushort u)
{
    std::memcpy(p + 2 * i, &u, 2);
}

// Settings of one conversion. parm1 and parm2 hold the message parameters from the place of the
// error until pdc_convert_string sets the message.
struct convstate {
    pdc_core *pdc;
    int flags;
    bool logg;
    char parm1[128];
    char parm2[128];

    void log(const char *fmt, const char *arg = nullptr)
    {
        if (logg)
            pdc_logg(pdc, fmt, arg);
    }
};

/* Readable form of an unterminated reference for message 1523. */
void charref_text(char *out, size_t size, const pdc_byte *p, int i, int n, int charlen)
{
    std::string s;
    for (int k = i; k < n && s.size() < 16; k++) {
        unsigned u = charlen == 2 ? get16(p, k) : p[k];
        if (charlen == 2 && (u < 0x20 || u >= 0x7F)) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", u);
            s += b;
        } else {
            s += (char) u;
        }
    }
    // One escape adds six characters, so the loop can overshoot: 15 characters plus an escape make
    // 21, which are cut back to 16.
    if (s.size() > 16)
        s.resize(16);
    std::snprintf(out, size, "%s", s.c_str());
}

/* Looks for a character reference at unit i of a text.  Returns the number
 * of units it spans (its resolution in uv/nuv), 0 when the ampersand stays
 * text, -1 on failure.  runend caches the end of the current run of
 * reference characters so that a text of ampersands is scanned once. */
int scan_charref(convstate &st, const pdc_byte *p, int i, int n, int charlen,
                 pdc_text_format fmt, pdc_char_callback *cb, int &runend,
                 pdc_ushort *uv, int &nuv)
{
    auto unit = [&](int k) -> unsigned { return charlen == 2 ? get16(p, k) : p[k]; };
    int policy = cb ? cb->mode : 0;

    // Position i has passed the cached end, so a new run is measured from i + 1. An ampersand
    // inside the old run skips this, because that run's end is its own end too.
    if (runend <= i) {
        runend = i + 1;
        while (runend < n && unit(runend) < 0x80 && pdc_is_valid_charref((int) unit(runend)))
            runend++;
    }
    int k = runend;
    // Only a run closed by a semicolon is tried as a reference. For "&amp;" at i = 0 the run ends
    // at 4, so reflen is 5 and counts both delimiters.
    if (k < n && unit(k) == ';') {
        int reflen = k - i + 1;
        int res = pdc_charref2unicodelist(st.pdc, (const char *) p + (size_t) i * charlen,
                                          reflen, charlen, fmt, cb, uv, pdc_false, pdc_false);
        if (res < 0)
            return -1;
        if (res == 0)
            return 0;
        nuv = res;
        // Forgets the run, since the caller continues behind the semicolon.
        runend = 0;
        return reflen;
    }
    // A missing semicolon is an error only under this policy; otherwise the 0 below keeps the
    // ampersand as text.
    if (policy == PDC_CHARCB_ERROR) {
        charref_text(st.parm1, sizeof st.parm1, p, i, n, charlen);
        pdc_set_errmsg<PDC_E_ILLEGAL_CHAR_REFERENCE_DELIMITER>(st.pdc, st.parm1);
        return -1;
    }
    return 0;
}

// Runs the steps on w in a fixed order. It returns 0, a positive message number whose parameters
// wait in st, or -1 when the failing callee has set the message itself. len counts bytes
// throughout, for UTF-16 and UTF-32 as well, and fmt ends as the format of the result.
int convert(convstate &st, convbuf &w, int &len, pdc_text_format inutf, int codepage,
            pdc_encodingvector *inev, pdc_char_callback *cb,
            pdc_text_format &fmt, pdc_text_format outfmt, pdc_encodingvector *outev)
{
    pdc_core *pdc = st.pdc;
    const int flags = st.flags;
    const int policy = cb ? cb->mode : 0;
    // True when single bytes can be mapped to Unicode, through an encoding vector or a callback
    // record for one-byte codes. It decides whether the auto formats may end up as bytes.
    const bool bytemap = inev != nullptr || (cb && cb->codesize == 1);

    fmt = inutf;

    /* 2. input format */
    if (fmt == pdc_auto2 && !bytemap)
        fmt = pdc_utf16;
    // Remembers that the bytes came from 16-bit units, which exempts them from the codepage check
    // below.
    bool reduced = false;
    if (fmt == pdc_auto2 || fmt == pdc_bytes2) {
        st.log("\t\ttry to pick low bytes\n");
        if (len % 2)
            return PDC_E_INVALID_UTF16_STRING;
        int n = len / 2;
        bool low = true;
        for (int i = 0; i < n && low; i++)
            low = get16(w.p, i) < 0x100;
        // Narrowing in place works because unit i is read from offset 2 * i and written to offset
        // i, so no unread unit is overwritten. 41 00 42 00 becomes 41 42. A single unit of 0x100
        // or more, a byte-order mark included, keeps the whole text as UTF-16.
        if (low) {
            for (int i = 0; i < n; i++)
                w.p[i] = (pdc_byte) get16(w.p, i);
            len = n;
            w.terminate(len);
            // pdc_auto2 goes on as pdc_auto, so the narrowed bytes are still searched for a UTF-8
            // or UTF-16 mark.
            fmt = fmt == pdc_bytes2 ? pdc_bytes : pdc_auto;
            reduced = true;
        } else {
            fmt = pdc_utf16;
        }
    }
    // With a codepage set, plain byte text is refused; only units just narrowed to bytes may pass.
    if ((fmt == pdc_auto || fmt == pdc_bytes) && !reduced && codepage > 0) {
        std::snprintf(st.parm1, sizeof st.parm1, "%d", codepage);
        return PDC_E_MULTI_BYTE_TEXT;
    }
    if (fmt == pdc_auto) {
        if (len >= 3 && pdc_is_utf8_bom(reinterpret_cast<const char *>(w.p)))
            fmt = pdc_utf8;
        else if (len >= 2 && w.p[0] == 0xFE && w.p[1] == 0xFF)
            fmt = pdc_utf16be;
        else if (len >= 2 && w.p[0] == 0xFF && w.p[1] == 0xFE)
            fmt = pdc_utf16le;
        else
            fmt = bytemap ? pdc_bytes : pdc_utf16;
    } else if (fmt == pdc_utf16) {
        // A mark overrides the assumed host order. Without one the text stays pdc_utf16.
        if (len >= 2 && w.p[0] == 0xFE && w.p[1] == 0xFF)
            fmt = pdc_utf16be;
        else if (len >= 2 && w.p[0] == 0xFF && w.p[1] == 0xFE)
            fmt = pdc_utf16le;
    }
    // The auto forms are settled by now, so what fails here is a code such as
    // pdc_textformat_undef.
    if (fmt != pdc_bytes && fmt != pdc_utf8 && fmt != pdc_utf16 &&
        fmt != pdc_utf16be && fmt != pdc_utf16le && fmt != pdc_utf32) {
        std::snprintf(st.parm1, sizeof st.parm1, "pdc_convert_string");
        return PDC_E_INT_ARGS;
    }
    st.log("\t\tdetermined textformat: %s\n", pdc_get_textformat(fmt));

    /* 3. byte order */
    bool kept = false;      /* UTF-16 stays in its (output) byte order */
    if (fmt == pdc_utf16 || fmt == pdc_utf16be || fmt == pdc_utf16le) {
        // One surplus zero byte at the end is taken as part of a terminator and dropped. With any
        // other last byte the odd length is an error.
        if (len % 2) {
            if (w.p[len - 1] != 0)
                return PDC_E_INVALID_UTF16_STRING;
            len--;
            w.terminate(len);
        }
        // Text already in the wanted byte order can skip two swaps, but only if no later step has
        // to read its units as host-order numbers. Each flag listed here starts such a step.
        kept = (fmt == pdc_utf16be || fmt == pdc_utf16le) && fmt == outfmt &&
               !(flags & (PDC_CONV_TRYBYTES | PDC_CONV_HTMLCHAR | PDC_CONV_FILTER |
                          PDC_CONV_BSSEQU | PDC_CONV_ESCSEQU));
        // Little-endian text gets no swap: the code treats that order as the host's.
        if (fmt == pdc_utf16be && !kept)
            pdc_swap_bytes2((char *) w.p, len, nullptr);
        fmt = pdc_utf16;
    } else if (fmt == pdc_utf32) {
        if (len % 4)
            return PDC_E_INVALID_UTF32_STRING;
        // The bytes 00 00 FE FF are a big-endian UTF-32 mark; text without it is taken as host
        // order.
        if (len >= 4 && w.p[0] == 0 && w.p[1] == 0 && w.p[2] == 0xFE && w.p[3] == 0xFF)
            pdc_swap_bytes4((char *) w.p, len, nullptr);
    }

    /* 4. backslash escapes */
    if ((flags & PDC_CONV_BSSEQU) && len > 0) {
        st.log("\t\tbackslash substitution...\n");
        // r is the new length in bytes. The substitution has to come before the reference step, so
        // an ampersand produced by an escape can still start a reference.
        int r = pdc_subst_backslash(pdc, w.p, len, fmt == pdc_utf16 ? pdc_utf16 : pdc_bytes,
                                    pdc_false, 0, nullptr, pdc_false);
        if (r < 0)
            return -1;
        len = r;
        w.terminate(len);
    }

    /* 5. filtering by input format */
    pdc_ushort uv[PDC_MAX_UVLIST];
    int nuv = 0;
    if (fmt == pdc_utf16 && (flags & (PDC_CONV_HTMLCHAR | PDC_CONV_ESCSEQU | PDC_CONV_FILTER))) {
        st.log((flags & PDC_CONV_HTMLCHAR) ? "\t\tUTF-16 character entity substitution\n"
                                           : "\t\tUTF-16 escape sequences skipping\n");
        pdc_ushort *us = (pdc_ushort *) w.p;
        int n = len / 2;
        int iw = 0;
        int runend = 0;
        for (int ir = 0; ir < n; ir++) {
            int u = us[ir];
            // Must be tested before the filter, which counts 0x1B among the illegal characters.
            // Without a closing ESC, j reaches n and the rest of the text is dropped.
            if ((flags & PDC_CONV_ESCSEQU) && u == 0x1B) {
                int j = ir + 1;
                while (j < n && us[j] != 0x1B)
                    j++;
                ir = j;                 /* dropped up to and including ESC */
                continue;
            }
            if (flags & PDC_CONV_FILTER) {
                // For a surrogate pair the call stores the high half at iw itself, moves ir to the
                // low half and returns that half, so the store at the loop's end completes the
                // pair.
                u = pdc_replace_illegal_utf16(pdc, us, &ir, &iw, n, cb);
                if (u < 0)
                    return -1;
            }
            if ((flags & PDC_CONV_HTMLCHAR) && u == '&') {
                int span = scan_charref(st, w.p, ir, n, 2, pdc_utf16, cb, runend, uv, nuv);
                if (span < 0)
                    return -1;
                // The text is rewritten in place, so a resolution may not be longer than its
                // reference, or it would overwrite units not read yet. A longer one leaves the
                // ampersand as text.
                if (span > 0 && nuv <= span) {
                    for (int k = 0; k < nuv; k++)
                        us[iw++] = uv[k];
                    // The loop header adds the last step: a span of 4 at ir = 10 continues at 14.
                    ir += span - 1;
                    continue;
                }
            }
            us[iw++] = (pdc_ushort) u;
        }
        len = iw * 2;
        w.terminate(len);
    } else if (fmt == pdc_bytes &&
               !(outfmt == pdc_bytes && !(flags & (PDC_CONV_HTMLCHAR | PDC_CONV_FILTER)) &&
                 inev == outev)) {
        if (flags & PDC_CONV_HTMLCHAR)
            st.log("\t\tbyte character entity substitution\n");
        // Four bytes per input byte cover the worst case, a byte that maps to a surrogate pair.
        size_t ncap = (size_t) len * 4;
        convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
        int iw = 0;
        int runend = 0;
        for (int i = 0; i < len; i++) {
            int b = w.p[i];
            int v;
            if (bytemap) {
                if (inev) v = inev->unicodes[b];
                else if (cb && cb->code2unicode) v = cb->code2unicode(cb->context, b);
                else v = b;
            } else {
                v = b;
            }
            // Byte 0 may map to 0; for other bytes a value of 0 or less means that the encoding
            // has no character there. Without the error or replace policy that value is passed on.
            if (v <= 0 && b != 0) {
                if (policy == PDC_CHARCB_ERROR) {
                                        std::snprintf(st.parm1, sizeof st.parm1, "x%02X", b);
                    std::snprintf(st.parm2, sizeof st.parm2, "%s",
                                  inev ? inev->name : "builtin");
                    return PDC_E_CODE_NO_UNICODE;
                }
                if (policy == PDC_CHARCB_REPLACE) {
                    cb->problems++;
                    v = cb->replacement > 0 ? cb->replacement : PDC_UNICODE_REPLCHAR;
                }
            }
            // Such a value needs two units: U+1F600 is stored as D83D DE00. It skips the filter
            // and the reference test, which handle single units.
            if (v > 0xFFFF) {
                pdc_ushort pair[2];
                int m = pdc_char32_to_char16(pdc, v, pair, pdc_true);
                for (int k = 0; k < m; k++)
                    put16(nb, iw++, pair[k]);
                continue;
            }
            // Each value is checked as a text of one unit, so a lone surrogate counts as broken
            // here.
            if (flags & PDC_CONV_FILTER) {
                pdc_ushort one = (pdc_ushort) v;
                int ir1 = 0, iw1 = 0;
                v = pdc_replace_illegal_utf16(pdc, &one, &ir1, &iw1, 1, cb);
                if (v < 0) {
                                        return -1;
                }
            }
            if ((flags & PDC_CONV_HTMLCHAR) && v == '&') {
                int span = scan_charref(st, w.p, i, len, 1, pdc_utf8, cb, runend, uv, nuv);
                if (span < 0) {
                                        return -1;
                }
                // A span of n bytes owns 4 * n bytes of the new buffer, which is room for 2 * n
                // units.
                if (span > 0 && nuv <= 2 * span) {
                    for (int k = 0; k < nuv; k++)
                        put16(nb, iw++, uv[k]);
                    i += span - 1;
                    continue;
                }
            }
            put16(nb, iw++, (pdc_ushort) v);
        }
        w.take(nbuf);
        len = iw * 2;
        w.terminate(len);
        fmt = pdc_utf16;
    } else if (fmt == pdc_utf8 && (flags & PDC_CONV_HTMLCHAR)) {
        st.log("\t\tUTF-8 character entity substitution\n");
        size_t ncap = (size_t) len * 4;
        convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
        int iw = 0;
        int runend = 0;
        for (int i = 0; i < len; i++) {
            // Testing bytes is enough, since in UTF-8 the value of '&' does not occur inside a
            // multi-byte sequence.
            if (w.p[i] == '&') {
                int span = scan_charref(st, w.p, i, len, 1, pdc_utf8, cb, runend, uv, nuv);
                if (span < 0) {
                                        return -1;
                }
                if (span > 0) {
                    // ASCII results are stored directly; others, including several units or a
                    // surrogate pair, go through the UTF-16 converter.
                    if (nuv == 1 && uv[0] < 0x80) {
                        nb[iw++] = (pdc_byte) uv[0];
                    } else {
                        const pdc_UTF16 *s = uv;
                        pdc_UTF8 *t = nb + iw;
                        pdc_convertUTF16toUTF8(&s, uv + nuv, &t, nb + ncap, strictConversion);
                        iw = (int) (t - nb);
                    }
                    i += span - 1;
                    continue;
                }
            }
            nb[iw++] = w.p[i];
        }
        w.take(nbuf);
        len = iw;
        w.terminate(len);
    }

    /* 6. target and UTF conversion */
    pdc_text_format target = outfmt;
    // Conversion aims at host order; the requested byte order is applied in step 8.
    if (outfmt == pdc_utf16be || outfmt == pdc_utf16le)
        target = pdc_utf16;
    // UTF-8 reaches bytes by way of UTF-16, because step 8 holds the reduction to an encoding.
    // Other input keeps its format here.
    if (fmt == pdc_utf8 && outfmt == pdc_bytes)
        target = pdc_utf16;
    else if (outfmt == pdc_bytes)
        target = fmt;

    bool converted = false;
    if (fmt != target) {
        st.log("\t\tUTF conversion\n");
        // UTF-8 to UTF-32 is the largest growth, four bytes for one. The extra 4 keep the buffer
        // usable when len is 0.
        size_t ncap = (size_t) len * 4 + 4;
        convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
        pdc_convers_result res = conversionOK;
        const void *srcpos = nullptr;
        int newlen = 0;

        if (fmt == pdc_utf8) {
            const pdc_UTF8 *s = w.p;
            if (target == pdc_utf16) {
                pdc_UTF16 *t = (pdc_UTF16 *) nb;
                res = pdc_convertUTF8toUTF16(&s, w.p + len, &t, t + ncap / 2, strictConversion);
                newlen = (int) ((pdc_byte *) t - nb);
            } else {
                pdc_UTF32 *t = (pdc_UTF32 *) nb;
                res = pdc_convertUTF8toUTF32(&s, w.p + len, &t, t + ncap / 4, strictConversion);
                newlen = (int) ((pdc_byte *) t - nb);
            }
            srcpos = s;
        } else if (fmt == pdc_utf16) {
            const pdc_UTF16 *s = (const pdc_UTF16 *) w.p;
            const pdc_UTF16 *e = s + len / 2;
            if (target == pdc_utf8) {
                pdc_UTF8 *t = nb;
                res = pdc_convertUTF16toUTF8(&s, e, &t, t + ncap, strictConversion);
                newlen = (int) (t - nb);
            } else {
                pdc_UTF32 *t = (pdc_UTF32 *) nb;
                res = pdc_convertUTF16toUTF32(&s, e, &t, t + ncap / 4, strictConversion);
                newlen = (int) ((pdc_byte *) t - nb);
            }
        } else {
            const pdc_UTF32 *s = (const pdc_UTF32 *) w.p;
            const pdc_UTF32 *e = s + len / 4;
            if (target == pdc_utf8) {
                pdc_UTF8 *t = nb;
                res = pdc_convertUTF32toUTF8(&s, e, &t, t + ncap, strictConversion);
                newlen = (int) (t - nb);
            } else {
                pdc_UTF16 *t = (pdc_UTF16 *) nb;
                res = pdc_convertUTF32toUTF16(&s, e, &t, t + ncap / 2, strictConversion);
                newlen = (int) ((pdc_byte *) t - nb);
            }
        }

        if (res != conversionOK) {
            if (st.logg)
                pdc_logg(pdc, "\t\tUTF conversion error %d\n", (int) res);
            if (res == targetExhausted) {
                                return PDC_E_OUT_MEMORY_UTF;
            }
            if (fmt != pdc_utf8) {
                                std::snprintf(st.parm1, sizeof st.parm1, "%s", fmt == pdc_utf16 ? "16" : "32");
                return PDC_E_INVALID_UTF_STRING;
            }
            pdc_set_illegal_utf8_errmsg(pdc, w.p, (const pdc_byte *) srcpos, w.p + len);
            // The converter left srcpos on the offending sequence for the message. Without
            // PDC_CONV_INFLATE the wrong text is a failure, with it only a warning.
            if (!(flags & PDC_CONV_INFLATE)) {
                                return -1;
            }
            pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
            st.log("\t\tWrong UTF-8 string will be inflated to UTF-%s\n",
                   target == pdc_utf16 ? "16" : "32");
            // Starts over from the first byte and overwrites what was converted so far. Each byte
            // becomes one unit of the same value, so C3 28 gives 00C3 0028.
            for (int i = 0; i < len; i++) {
                if (target == pdc_utf16) {
                    put16(nb, i, w.p[i]);
                } else {
                    pdc_uint32 u = w.p[i];
                    std::memcpy(nb + 4 * i, &u, 4);
                }
            }
            newlen = len * (target == pdc_utf16 ? 2 : 4);
        }
        w.take(nbuf);
        len = newlen;
        w.terminate(len);
        fmt = target;
        converted = true;
    }

    /* 7. UTF-8 result */
    if (fmt == pdc_utf8) {
        // Text that came out of a converter needs no check; UTF-8 that went straight through has
        // not been validated yet.
        if (!converted && len > 0 &&
            !pdc_islegal_utf8string(pdc, w.p, len, PDC_UTF8_ERRMSG)) {
            if (!(flags & PDC_CONV_INFLATE))
                return -1;
            pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
            st.log("\t\tWrong UTF-8 string will be represented as hexadecimal string\n");
            size_t ncap = (size_t) len * 2;
            convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
            static const char hexdig[] = "0123456789ABCDEF";
            // Two digits per byte: C3 28 becomes the four bytes "C328", returned as pdc_bytes.
            for (int i = 0; i < len; i++) {
                nb[2 * i] = (pdc_byte) hexdig[w.p[i] >> 4];
                nb[2 * i + 1] = (pdc_byte) hexdig[w.p[i] & 0x0F];
            }
            w.take(nbuf);
            len *= 2;
            w.terminate(len);
            fmt = pdc_bytes;
            return 0;
        }

        bool hasbom = len >= 3 && pdc_is_utf8_bom(reinterpret_cast<const char *>(w.p));
        if (flags & PDC_CONV_TRY7BYTES) {
            st.log("\t\ttry to reduce UTF-8 to 7-bit\n");
            int start = hasbom ? 3 : 0;
            bool ascii = true;
            for (int i = start; i < len && ascii; i++)
                ascii = w.p[i] < 0x80;
            // The mark is not ASCII itself, so it is left out of the test and removed from the
            // result.
            if (ascii) {
                if (hasbom) {
                    std::memmove(w.p, w.p + 3, (size_t) len - 3);
                    len -= 3;
                    w.terminate(len);
                }
                fmt = pdc_bytes;
                return 0;
            }
        }
        // A wanted or kept mark wins over PDC_CONV_NOBOM. With none of the three flags a mark
        // stays if it is there and none is added.
        bool withbom = (flags & PDC_CONV_WITHBOM) || ((flags & PDC_CONV_AUTOBOM) && hasbom);
        bool nobom = (flags & PDC_CONV_NOBOM) && !withbom;
        if (withbom && !hasbom) {
            size_t ncap = (size_t) len + 3;
            convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
            nb[0] = 0xEF; nb[1] = 0xBB; nb[2] = 0xBF;
            std::memcpy(nb + 3, w.p, (size_t) len);
            w.take(nbuf);
            len += 3;
            w.terminate(len);
        } else if (nobom && hasbom) {
            std::memmove(w.p, w.p + 3, (size_t) len - 3);
            len -= 3;
            w.terminate(len);
        }
        return 0;
    }

    /* 8. UTF-16 result */
    if (fmt == pdc_utf16) {
        // Both orders are tested, because text with kept set may still be big-endian.
        bool hasbom = len >= 2 && ((w.p[0] == 0xFE && w.p[1] == 0xFF) ||
                                   (w.p[0] == 0xFF && w.p[1] == 0xFE));
        if (outfmt == pdc_bytes || (flags & PDC_CONV_TRYBYTES)) {
            st.log("\t\ttry to reduce UTF-16 to bytes\n");
            int start = hasbom ? 1 : 0;
            int n = len / 2 - start;
            size_t ncap = n > 0 ? (size_t) n : 0;
            convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
            bool ok = true;
            for (int i = 0; i < n && ok; i++) {
                pdc_ushort u = get16(w.p, start + i);
                int code;
                // Without an output encoding the unit itself is the code, so values up to 0xFF
                // pass.
                if (!outev)
                    code = u;
                else
                    code = u == 0 ? 0 : pdc_get_encoding_bytecode(pdc, outev, u);
                if (code < 0) {
                    if (outfmt == pdc_bytes) {
                        if (policy == PDC_CHARCB_ERROR) {
                                                        std::snprintf(st.parm1, sizeof st.parm1, "%04X", u);
                            std::snprintf(st.parm2, sizeof st.parm2, "%s", outev->name);
                            return PDC_E_UNICODE_NOT_DEFINED;
                        }
                        // When bytes were demanded, an unmapped character becomes the replacement
                        // or 0. With PDC_CONV_TRYBYTES alone, the first unmapped character ends
                        // the attempt.
                        code = policy == PDC_CHARCB_REPLACE ? cb->replacement : 0;
                    } else {
                        ok = false;
                        break;
                    }
                }
                // A code that does not fit a byte gives up the reduction, even if bytes were
                // demanded; w is still unchanged and goes on as UTF-16.
                if (code > 0xFF || code < 0) {
                    ok = false;
                    break;
                }
                nb[i] = (pdc_byte) code;
            }
            if (ok) {
                w.take(nbuf);
                len = n;
                w.terminate(len);
                fmt = pdc_bytes;
                return 0;
            }
                    }

        bool withbom = (flags & PDC_CONV_WITHBOM) || ((flags & PDC_CONV_AUTOBOM) && hasbom);
        bool nobom = (flags & PDC_CONV_NOBOM) && !withbom;
        if (nobom && hasbom) {
            std::memmove(w.p, w.p + 2, (size_t) len - 2);
            len -= 2;
            w.terminate(len);
            hasbom = false;
        } else if (withbom && !hasbom) {
            size_t ncap = (size_t) len + 2;
            convbuf nbuf(pdc, w.tmp);
        nbuf.make(ncap);
        pdc_byte *nb = nbuf.p;
            // The two bytes in front stay zero until the mark is written after the swap.
            std::memcpy(nb + 2, w.p, (size_t) len);
            w.take(nbuf);
            len += 2;
            w.terminate(len);
            hasbom = true;
        }
        // The one place where big-endian output is made. Text with kept set is already in that
        // order, and a swap would undo it.
        if (!kept && outfmt == pdc_utf16be)
            pdc_swap_bytes2((char *) w.p, len, nullptr);
        // Written last and byte by byte, so the swap above cannot reverse the mark.
        if (hasbom) {
            if (outfmt == pdc_utf16be) { w.p[0] = 0xFE; w.p[1] = 0xFF; }
            else { w.p[0] = 0xFF; w.p[1] = 0xFE; }
        }
        // Reports UTF-16 when bytes were asked for but the reduction failed, so callers must look
        // at the returned format.
        fmt = outfmt == pdc_bytes ? pdc_utf16 : outfmt;
    }
    // UTF-32 and byte results pass steps 7 and 8 untouched, with no mark added or removed.
    return 0;
}

} // namespace

int pdc_convert_string(pdc_core *pdc, pdc_text_format inutf, int codepage,
                       pdc_encodingvector *inev, pdc_char_callback *cb,
                       const pdc_byte *instring, int inlen,
                       pdc_text_format *oututf_p, pdc_encodingvector *outev,
                       pdc_byte **outstring, int *outlen, int flags,
                       pdc_bool verbose)
{
    convstate st;
    st.pdc = pdc;
    st.flags = flags;
    // Logging is on by flag or by trace level; the level alone also writes the line with the
    // length below.
    st.logg = (flags & PDC_CONV_LOGGING) || pdc_logg_is_enabled(pdc, 5, trc_encoding);
    st.parm1[0] = st.parm2[0] = 0;

    *outstring = nullptr;
    if (outlen)
        *outlen = 0;

    pdc_text_format outfmt = *oututf_p;
    // A null input or a negative length counts as empty text and still gets a buffer.
    int len = (instring == nullptr || inlen < 0) ? 0 : inlen;
    int errnum = 0;

    if (!(flags & PDC_CONV_LOGGING) && st.logg)
        pdc_logg(pdc, "\t\ttext string of length %d will be converted...\n", len);
    st.log("\t\tinput textformat for string conversion: %s\n", pdc_get_textformat(inutf));
    st.log("\t\toutput textformat for string conversion: %s\n", pdc_get_textformat(outfmt));
    if (inev)
        st.log("\t\tinput encoding: %s\n", inev->name);
    if (outev)
        st.log("\t\toutput encoding: %s\n", outev->name);

    convbuf w(pdc, (flags & PDC_CONV_TMPALLOC) != 0);
    pdc_text_format fmt = inutf;

    // The output must be a concrete format; the auto forms are accepted for input only.
    if (outfmt != pdc_bytes && outfmt != pdc_utf8 && outfmt != pdc_utf16 &&
        outfmt != pdc_utf16be && outfmt != pdc_utf16le && outfmt != pdc_utf32) {
        std::snprintf(st.parm1, sizeof st.parm1, "pdc_convert_string");
        errnum = PDC_E_INT_ARGS;
    } else if (len > INT_MAX / 4 - 16) {
        errnum = PDC_E_OUT_MEMORY_UTF;
    } else {
        /* private copy of the input; an empty input is four zero bytes */
        pdc_byte *nb = w.alloc((size_t) len);
        if (len > 0)
            std::memcpy(nb, instring, (size_t) len);
        w.adopt(nb, (size_t) len);
        errnum = convert(st, w, len, inutf, codepage, inev, cb, fmt, outfmt, outev);
    }

    // A positive number still needs its message set here; -1 means that the failing function has
    // done so. The caller's format variable keeps its input value.
    if (errnum != 0) {
        if (errnum > 0)
            pdc_set_errmsg(pdc, errnum, st.parm1, st.parm2, nullptr, nullptr);
        // Freed before pdc_rethrow, so the work buffer is gone whichever way that call leaves.
        w.reset();
        if (verbose)
            pdc_rethrow(pdc);
        return errnum;
    }

    st.log("\t\ttextformat of converted string: %s\n", pdc_get_textformat(fmt));
    if (st.logg)
        pdc_logg(pdc, "\n");
    *oututf_p = fmt;
    if (outlen)
        *outlen = len;
    *outstring = w.release();
    return 0;
}
