/* The import source: access to the input file through two read-ahead
 * blocks, and the tokenizer that turns PDF object syntax into tokens. */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "jov_names.h"
#include "jov_source.h"
#include "pc_crypt.h"
#include "pc_file.h"
#include "pc_util.h"

// Reads PDF syntax from a file, from client callbacks or from an object's data held in memory
// (JOV_MODE_COS), and hands it on one token at a time. Bytes come through getch and refill from
// the current block. scan builds on them and leaves its result in the source's tok and text, where
// the callers pick it up. A number read too far while looking for a reference waits in la, so code
// that works on raw bytes has to drop it or refuse to run while it is there. filepos remembers
// where the input stands, so that a refill seeks when something else has moved it.
#define JOV_MODULE "jov_source"

namespace {

/* with their lengths: a word of another length is not compared */
const struct {
    std::string_view word;
    int kind;
} keyWords[] = {
    {"endobj", jov_tok_endobj}, {"endstream", jov_tok_endstream}, {"f", jov_tok_f},
    {"false", jov_tok_false}, {"n", jov_tok_n}, {"null", jov_tok_null}, {"obj", jov_tok_obj},
    {"startxref", jov_tok_startxref}, {"stream", jov_tok_stream}, {"trailer", jov_tok_trailer},
    {"true", jov_tok_true}, {"xref", jov_tok_xref},
};

/* A literal string read quietly (while the file is scanned for its
 * objects) is given up after this many reading steps, and the scan goes on
 * there; otherwise it may be as long as the data. */
const int max_quiet_string_steps = 65535;

inline bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
// The end mark -1 is sorted out before the table lookups here and in is_delim, so callers can pass
// the result of getch without testing it first.
inline bool is_ws(int c) { return c >= 0 && pdc_ispdfspace(c); }
inline bool is_delim(int c) { return c >= 0 && pdc_isdelim(c); }
inline int hexval(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// rp points at the next unread byte and the data begin at buf + 1, so with b.start 4096 and rp at
// buf + 11 the position is 4106.
pdc_off_t block_pos(const jov_src *s)
{
    const jov_block &b = s->blocks[s->cur];
    return b.start + (s->rp - (b.buf + 1));
}

/* Refills the current block at its end; -1 at the end of data. */
int refill(jov *j)
{
    jov_src *s = j->src;
    // Data in memory have no further block, so running out of bytes there is the end of the data.
    if (s->mode != JOV_MODE_FILE)
        return -1;
    jov_block &b = s->blocks[s->cur];
    pdc_off_t at = b.end;
    if (at >= s->props.filesize)
        return -1;
    // The seek is left out while reading runs on in sequence; reads made beside the blocks change
    // filepos and so bring it back.
    if (s->filepos != at) {
        if (s->seekproc(s, at) != 0)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        s->filepos = at;
    }
    size_t want = s->chunk;
    if ((pdc_off_t) want > s->props.filesize - at)
        want = (size_t) (s->props.filesize - at);
    size_t n = want > 0 ? s->readproc(s, b.buf + 1, want) : 0;
    // A read that gives nothing leaves the file position unknown, and -1 forces a seek before the
    // next try.
    s->filepos = n > 0 ? at + (pdc_off_t) n : -1;
    b.start = at;
    b.end = at + (pdc_off_t) n;
    // The slot before the data stays free, so a pushback at the very start of a block still lands
    // inside the buffer.
    s->rp = b.buf + 1;
    s->ep = b.buf + 1 + n;
    if (n == 0)
        return -1;
    return *s->rp++;
}

inline int getch(jov *j)
{
    jov_src *s = j->src;
    if (s->rp < s->ep)
        return *s->rp++;
    return refill(j);
}

// Steps back by one byte and stores c there. The end mark is ignored, so callers can push back
// whatever getch returned.
inline void ungetch(jov *j, int c)
{
    if (c < 0)
        return;
    jov_src *s = j->src;
    --s->rp;
    *s->rp = (pdc_byte) c;
}

inline pdc_off_t curpos(const jov *j)
{
    const jov_src *s = j->src;
    // For an object held in memory the position is an offset into its own data, not into the file.
    if (s->mode == JOV_MODE_COS)
        return s->rp - s->cos->data.data();
    return block_pos(s);
}

/* Skips white space and comments; returns the first other character
 * (consumed) or -1. */
int skip_space_on(jov *j)
{
    for (;;) {
        jov_src *s = j->src;
        while (s->rp < s->ep && is_ws(*s->rp))
            s->rp++;
        int c = getch(j);
        if (c < 0)
            return -1;
        if (is_ws(c))
            continue;
        if (c == '%') {
            // The line end that closes the comment is consumed with it; a comment cut off by the
            // end of the data counts as the end of the data.
            do {
                c = getch(j);
            } while (c >= 0 && c != '\n' && c != '\r');
            if (c < 0)
                return -1;
            continue;
        }
        return c;
    }
}

/* the same, inline where the next character at hand is no comment */
inline int skip_space(jov *j)
{
    jov_src *s = j->src;
    const pdc_byte *p = s->rp;
    while (p < s->ep && is_ws(*p))
        p++;
    s->rp = const_cast<pdc_byte *>(p);
    if (p < s->ep && *p != '%') {
        s->rp++;
        return *p;
    }
    return skip_space_on(j);
}

/* What the bytes at hand after an integer make of it, without reading
 * tokens: no reference (the next token is no integer, or no R follows
 * the integer after it), a reference "g R" not followed by a letter
 * (*gen set, the bytes consumed), or not to be told here (a comment, a
 * sign or point, a long generation, the end of the block): then the
 * tokens after the integer are read to tell. */
enum class ref_peek { no, yes, unknown };

ref_peek peek_ref(jov_src *s, int *gen)
{
    const pdc_byte *p = s->rp, *const e = s->ep;
    while (p < e && is_ws(*p))
        p++;
    // Running out of bytes proves nothing, because the next block may go on with the number or the
    // R. Each test against e below gives up for the same reason.
    if (p == e)
        return ref_peek::unknown;
    if (!is_digit(*p))
        return *p == '+' || *p == '-' || *p == '.' || *p == '%' ? ref_peek::unknown
                                                                : ref_peek::no;
    const pdc_byte *const digits = p;
    int g = 0;
    while (p < e && is_digit(*p)) {
        // Nine digits at most keep g within an int; a tenth leaves the decision to the token path.
        if (p - digits == 9)
            return ref_peek::unknown;
        g = g * 10 + (*p++ - '0');
    }
    // With a point the second number may be a real, which the token reader has to settle.
    if (p == e || *p == '.')
        return ref_peek::unknown;
    while (p < e && is_ws(*p))
        p++;
    if (p == e || *p == '%')
        return ref_peek::unknown;
    if (*p != 'R')
        return ref_peek::no;
    // A letter right after R makes the reference malformed; scan's slower path turns that into an
    // error token.
    if (p + 1 == e || is_letter(p[1]))
        return ref_peek::unknown;
    *gen = g;
    // The position moves in this one case. For "12 0 R" after the 12 was read, gen becomes 0 and
    // reading goes on behind the R.
    s->rp = const_cast<pdc_byte *>(p + 1);
    return ref_peek::yes;
}

/* read_number for a number that ends inside the current block, read from
 * the block's bytes at once; false (nothing consumed) for any other */
bool read_number_at_hand(jov_src *s, int c, jov_token *t, std::string *text)
{
    // c was already taken from this block, so p - 1 is its place and the text can be copied in one
    // piece. For "-12.5 " the text is "-12.5", rval -12.5 and ival -12; for "+7 " the text is "7".
    const pdc_byte *p = s->rp, *const e = s->ep;
    const pdc_byte *from = p - 1;   /* the text starts at c, after a plus */
    bool neg = false;
    if (c == '-' || c == '+') {
        if (p == e)
            return false;
        neg = c == '-';
        c = *p++;
        if (!neg)
            from = p - 1;
    }
    uint64_t ipart = 0;
    bool real = false;
    if (c == '.') {
        if (p == e || !is_digit(*p))
            return false;
        real = true;
    } else {
        if (!is_digit(c))
            return false;
        ipart = (uint64_t) (c - '0');
        while (p < e && is_digit(*p))
            ipart = ipart * 10 + (uint64_t) (*p++ - '0');
        // A number that touches the block's end may go on in the next block, so it is left to
        // read_number, which can refill. Nothing has been consumed up to here.
        if (p == e)
            return false;
        if (*p == '.') {
            if (++p == e)
                return false;
            // A point without a digit after it still gives an integer: "5." is the integer 5, with
            // the point kept in the text.
            real = is_digit(*p);
        }
    }
    double v = (double) ipart, factor = 0.1;
    if (real) {
        // Each digit is added with a tenth of the weight of the one before: for ".25" 2 * 0.1 and
        // then 5 * 0.01.
        while (p < e && is_digit(*p)) {
            v += (*p++ - '0') * factor;
            factor /= 10;
        }
        if (p == e)
            return false;
    }
    text->assign((const char *) from, (size_t) (p - from));
    s->rp = const_cast<pdc_byte *>(p);
    int64_t iv = (int64_t) ipart;
    if (real) {
        t->kind = jov_tok_real;
        t->rval = neg ? -v : v;
        t->ival = neg ? -iv : iv;
    } else {
        t->kind = jov_tok_int;
        // The negation is done on the unsigned value, where wrapping is defined, and converted
        // afterwards.
        t->ival = neg ? (int64_t) (0 - ipart) : iv;
        t->rval = (double) t->ival;
    }
    return true;
}

/* Reads a number whose first character c was consumed into t. */
void read_number(jov *j, int c, jov_token *t, std::string *text)
{
    if (read_number_at_hand(j->src, c, t, text))
        return;
    text->clear();
    bool neg = false;
    if (c == '-') {
        text->push_back('-');
        neg = true;
        c = getch(j);
    } else if (c == '+') {
        c = getch(j);
    }
    uint64_t ipart = 0;
    bool real = false;
    if (c == '.') {
        text->push_back('.');
        // A point that starts a number needs a digit behind it; the character found instead is
        // pushed back, and the point alone becomes an error token.
        c = getch(j);
        if (!is_digit(c)) {
            ungetch(j, c);
            t->kind = jov_tok_error;
            return;
        }
        real = true;
    } else {
        if (!is_digit(c)) {
            ungetch(j, c);
            t->kind = jov_tok_error;
            return;
        }
        while (is_digit(c)) {
            text->push_back((char) c);
            ipart = ipart * 10 + (uint64_t) (c - '0');
            /* the digits at hand in the block, taken at once */
            jov_src *s = j->src;
            const pdc_byte *run = s->rp;
            while (run < s->ep && is_digit(*run))
                ipart = ipart * 10 + (uint64_t) (*run++ - '0');
            text->append((const char *) s->rp, (size_t) (run - s->rp));
            s->rp = const_cast<pdc_byte *>(run);
            c = getch(j);
        }
        if (c == '.') {
            text->push_back('.');
            int d = getch(j);
            if (is_digit(d)) {
                real = true;
                c = d;
            } else {
                c = d;
            }
        }
    }
    int64_t iv = (int64_t) ipart;
    if (real) {
        double v = (double) ipart, factor = 0.1;
        while (is_digit(c)) {
            text->push_back((char) c);
            v += (c - '0') * factor;
            factor /= 10;
            c = getch(j);
        }
        ungetch(j, c);
        t->kind = jov_tok_real;
        t->rval = neg ? -v : v;
        t->ival = neg ? -iv : iv;
        return;
    }
    // The character that ended the number belongs to the next token. At the end of the data c is
    // -1 and nothing is pushed back.
    ungetch(j, c);
    t->kind = jov_tok_int;
    t->ival = neg ? (int64_t) (0 - ipart) : iv;
    t->rval = (double) t->ival;
}

// Pairs of hex digits become bytes, with white space between them ignored. hi holds the first
// digit of a pair, or -1 when none is waiting. Without keep the digits are still checked, but text
// stays empty.
void read_hexstring(jov *j, jov_token *t, std::string *text, bool keep)
{
    int hi = -1;
    for (;;) {
        int c = getch(j);
        if (c == '>')
            break;
        if (c < 0) {
            t->kind = jov_tok_error;
            return;
        }
        if (is_ws(c))
            continue;
        int v = hexval(c);
        if (v < 0) {
            t->kind = jov_tok_error;
            return;
        }
        if (hi < 0) {
            hi = v;
        } else {
            if (keep)
                text->push_back((char) (hi * 16 + v));
            hi = -1;
        }
    }
    // A last digit without a partner counts as if a 0 followed: "<901FA>" gives the bytes 90, 1F
    // and A0.
    if (hi >= 0 && keep)
        text->push_back((char) (hi * 16));
    t->kind = jov_tok_string;
}

// Reads up to the parenthesis that matches the opening one already consumed. depth counts the
// unescaped parentheses, so "(a(b)c)" gives "a(b)c". Without keep the same walk is made and no
// text is built.
void read_litstring(jov *j, jov_token *t, std::string *text, bool keep)
{
    const bool quiet = j->src->quiet;
    /* the data end before the string closes */
    auto unbalanced = [&] {
        if (!quiet)
            jov_error(j, 4314, nullptr, nullptr);
        t->kind = jov_tok_error;
    };
    int depth = 1, steps = 0;
    for (;;) {
        // One step is one round of the loop; an escape with all its digits counts as one.
        if (quiet && ++steps > max_quiet_string_steps) {
            t->kind = jov_tok_error;
            return;
        }
        int c = getch(j);
        if (c < 0) {
            unbalanced();
            return;
        }
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                break;
        } else if (c == '\\') {
            c = getch(j);
            if (c < 0) {
                unbalanced();
                return;
            }
            // Dropping the escaped character here is enough for skipping: an escaped parenthesis
            // must not reach the depth count, and further octal digits can't change it.
            if (!keep)
                continue;
            // One to three octal digits make a byte. "\53" gives 43, which is "+"; "\0053" gives
            // the byte 5 followed by the character "3"; "\777" is 511 and is cut to 255.
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int k = 0; k < 2; k++) {
                    int d = getch(j);
                    if (d >= '0' && d <= '7') {
                        v = v * 8 + d - '0';
                    } else {
                        ungetch(j, d);
                        break;
                    }
                }
                text->push_back((char) (v & 0xFF));
                continue;
            }
            switch (c) {
            // A backslash at a line end joins the lines and adds nothing to the text; CR LF counts
            // as one line end.
            case '\n': continue;
            case '\r': {
                int d = getch(j);
                if (d != '\n')
                    ungetch(j, d);
                continue;
            }
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            // For other characters just the backslash is dropped, so "\(" gives "(" without
            // changing depth.
            default: break;
            }
            text->push_back((char) c);
            continue;
        }
        if (keep)
            text->push_back((char) c);
    }
    t->kind = jov_tok_string;
}

// Reads a name after its slash and decodes the #xx escapes, so "/A#42" gives "AB". The character
// that ends the name stays unread. An empty name is accepted.
void read_name(jov *j, jov_token *t, std::string *text, bool keep)
{
    for (;;) {
        /* the plain characters at hand in the block, taken at once */
        jov_src *s = j->src;
        const pdc_byte *run = s->rp;
        while (run < s->ep && *run != '#' && !is_ws(*run) && !is_delim(*run))
            run++;
        if (run != s->rp) {
            if (keep)
                text->append((const char *) s->rp, (size_t) (run - s->rp));
            s->rp = const_cast<pdc_byte *>(run);
            // A stop inside the block at anything but # is the end of the name. At the block's end
            // the loop goes round again, finds no run, and getch fetches the next block.
            if (run < s->ep && *run != '#')
                break;
            continue;
        }
        int c = getch(j);
        if (c < 0 || is_ws(c) || is_delim(c)) {
            ungetch(j, c);
            break;
        }
        if (c == '#') {
            int d1 = getch(j);
            int v1 = hexval(d1);
            // A # without two hex digits stands for itself: "#4G" keeps "#4", and the G is pushed
            // back and read as a plain character.
            if (v1 < 0) {
                if (keep)
                    text->push_back('#');
                ungetch(j, d1);
                continue;
            }
            int d2 = getch(j);
            int v2 = hexval(d2);
            if (v2 < 0) {
                if (keep) {
                    text->push_back('#');
                    text->push_back((char) d1);
                }
                ungetch(j, d2);
                continue;
            }
            int v = v1 * 16 + v2;
            // An escaped null byte can't be part of a name. During the quiet scan it gives an
            // error token instead of a reported error.
            if (v == 0) {
                if (j->src->quiet) {
                    t->kind = jov_tok_error;
                    return;
                }
                jov_error(j, 4376, nullptr, nullptr);
            }
            if (keep)
                text->push_back((char) v);
            continue;
        }
        if (keep)
            text->push_back((char) c);
    }
    t->kind = jov_tok_name;
}

/* Consumes the line end after "stream". */
void after_stream(jov *j)
{
    int c;
    do {
        // Blanks, tabs, null bytes and form feeds between the keyword and its line end are
        // tolerated.
        c = getch(j);
    } while (c == ' ' || c == '\t' || c == 0 || c == '\f');
    if (c == '\n' || c < 0)
        return;
    if (c == '\r') {
        // A CR without LF is accepted as the line end too. The byte read after it is already
        // stream data, so it has to go back.
        int d = getch(j);
        if (d != '\n')
            ungetch(j, d);
        return;
    }
    ungetch(j, c);
    if (j->src->quiet) {
        // The token is changed behind scan's back, which is why scan returns t.kind after this
        // call and not the kind it found in the table.
        j->src->tok.kind = jov_tok_error;
        return;
    }
    jov_error(j, 4374, nullptr, nullptr);
}

// Checks the reference in tok against the xref table and turns one that leads nowhere into a null
// token, so callers see an ordinary null value. tok.ival then holds the object number to use.
// Without an active xref table the reference stays as it was read.
void resolve_ref(jov *j)
{
    jov_src *s = j->src;
    if (!s->xref_active)
        return;
    int64_t n = s->tok.ival;
    // Object numbers run from 1 to objcount - 1. The test also has to come before redir is indexed
    // with n.
    if (n < 1 || n >= s->props.objcount) {
        jov_src_set_null(j);
        return;
    }
    int gen = s->tok.gen;
    if (s->redir_on) {
        // The number is replaced through redir, so the generation written in the reference no
        // longer belongs to it and -1 is passed instead. With redir[12] equal to 3, "12 0 R"
        // leaves 3 in tok.ival.
        n = s->redir[(size_t) n];
        gen = -1;
    } else if (s->skipping) {
        gen = -1;
    }
    int type = jov_xref_get_type(j, (int) n, gen);
    if (type == jov_xref_unset || type == jov_xref_free ||
        (type == jov_xref_infile && jov_xref_get_pos(j, (int) n) == 0)) {
        jov_src_set_null(j);
        return;
    }
    s->tok.ival = n;
}

// Decrypts the text of the current string token in place, with the number and generation of the
// object it stands in. curr_id must therefore name the object being read, and that object must lie
// directly in the file.
void decrypt_string(jov *j)
{
    jov_src *s = j->src;
    std::string &text = s->text[s->ti];
    if (jov_xref_get_type(j, s->curr_id, -1) != jov_xref_infile)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    if (text.empty())
        return;
    // The buffer grows to the longest string met and is kept for the next ones.
    if (s->decbuf.size() < text.size())
        s->decbuf.resize(text.size());
    size_t n = pdc_decrypt_data(s->cryptctx, s->crypt, s->curr_id,
                                jov_xref_get_gen(j, s->curr_id),
                                reinterpret_cast<const pdc_byte *>(text.data()), text.size(),
                                s->decbuf.data());
    text.assign(reinterpret_cast<const char *>(s->decbuf.data()), n);
    // The decrypted text can differ in length from the encrypted one, so the length in the token
    // is set again.
    s->tok.ival = (int64_t) n;
}

/* The tokenizer; skip: the skip scanner (no values, keywords unchecked). */
int scan(jov *j, bool skip)
{
    jov_src *s = j->src;
    // Two text buffers take turns, so the text of the previous token stays intact until the scan
    // after this one.
    s->ti ^= 1;
    std::string &text = s->text[s->ti];
    text.clear();
    s->firsttok = false;
    jov_token &t = s->tok;
    int c;

    // A number read ahead by the previous call comes first. It may itself begin a reference, so it
    // goes on to the same check as a number freshly read.
    if (s->la.kind != jov_tok_eof) {
        t = s->la;
        text = s->latext;
        s->la.kind = jov_tok_eof;
    } else {
        c = skip_space(j);
        // The offset is that of the token's first character, which skip_space has already
        // consumed.
        t.off = c < 0 ? curpos(j) : curpos(j) - 1;
        t.gen = 0;
        if (c < 0) {
            t.kind = jov_tok_eof;
            return t.kind;
        }
        if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
            read_number(j, c, &t, &text);
        } else {
            goto other;
        }
    }
    if (t.kind != jov_tok_int)
        return t.kind;

    /* an integer may start a reference */
    int gen;
    // Most of the decision is made on the bytes at hand; the code after the switch reads tokens
    // and gives the same answer across block ends and comments.
    switch (peek_ref(s, &gen)) {
    case ref_peek::no:
        return t.kind;
    case ref_peek::yes:
        t.gen = gen;
        t.kind = jov_tok_ref;
        if (!skip)
            resolve_ref(j);
        return t.kind;
    case ref_peek::unknown:
        break;
    }
    c = skip_space(j);
    if (c < 0)
        return t.kind;
    if (!(c == '+' || c == '-' || c == '.' || is_digit(c))) {
        ungetch(j, c);
        return t.kind;
    }
    // The second number goes to la and latext, so that tok and its text remain the first number if
    // no R follows.
    s->la.off = curpos(j) - 1;
    read_number(j, c, &s->la, &s->latext);
    if (s->la.kind != jov_tok_int)
        return t.kind;
    c = skip_space(j);
    // Without an R the second number stays in la for the next call. In "12 15 20" the 12 is
    // returned while 15 waits, then 15 is checked against 20 in the same way.
    if (c != 'R') {
        ungetch(j, c);
        return t.kind;
    }
    t.gen = (int) s->la.ival;
    // The waiting number has become the generation; left in la it would be returned again as a
    // token of its own.
    s->la.kind = jov_tok_eof;
    c = getch(j);
    // "12 0 Rx" is no reference and gives an error token.
    if (is_letter(c)) {
        ungetch(j, c);
        t.kind = jov_tok_error;
        return t.kind;
    }
    ungetch(j, c);
    t.kind = jov_tok_ref;
    if (!skip)
        resolve_ref(j);
    return t.kind;

other:
    if (is_letter(c)) {
        text.push_back((char) c);
        for (;;) {
            /* the letters at hand in the block, taken at once */
            const pdc_byte *run = s->rp;
            while (run < s->ep && is_letter(*run))
                run++;
            text.append((const char *) s->rp, (size_t) (run - s->rp));
            s->rp = const_cast<pdc_byte *>(run);
            if (run < s->ep)
                break;
            c = getch(j);
            if (!is_letter(c)) {
                ungetch(j, c);
                break;
            }
            text.push_back((char) c);
        }
        // For words, names and strings ival holds the length of the text.
        t.ival = (int64_t) text.size();
        // The skip scanner accepts words it doesn't know and leaves the line end after "stream"
        // unread.
        if (skip) {
            t.kind = jov_tok_keyword;
            return t.kind;
        }
        t.kind = jov_tok_error;
        for (const auto &kw : keyWords)
            if (text[0] == kw.word[0] && std::string_view(text) == kw.word) {
                t.kind = kw.kind;
                break;
            }
        // The stream data begin right after this, so the line end has to be consumed before a
        // caller asks for the position.
        if (t.kind == jov_tok_stream)
            after_stream(j);
        return t.kind;
    }
    switch (c) {
    case '<': {
        int d = getch(j);
        if (d == '<') {
            t.kind = jov_tok_dict_begin;
            return t.kind;
        }
        ungetch(j, d);
        read_hexstring(j, &t, &text, !skip);
        break;
    }
    case '>': {
        int d = getch(j);
        if (d == '>') {
            t.kind = jov_tok_dict_end;
            return t.kind;
        }
        ungetch(j, d);
        text.assign(1, '>');
        t.kind = jov_tok_error;
        return t.kind;
    }
    case '[': t.kind = jov_tok_arr_begin; return t.kind;
    case ']': t.kind = jov_tok_arr_end; return t.kind;
    case '(':
        read_litstring(j, &t, &text, !skip);
        break;
    case '/':
        read_name(j, &t, &text, !skip);
        break;
    default:
        text.push_back((char) c);
        t.kind = jov_tok_error;
        return t.kind;
    }
    t.ival = (int64_t) text.size();
    // Strings are decrypted one by one in objects that stand in the file itself. Those of an
    // object stream were decrypted with the whole stream, and the strings of the encryption
    // dictionary are stored in plain form. curr_id is 0 outside an object, where there is no key
    // to derive.
    if (t.kind == jov_tok_string && !skip && s->crypt != nullptr && s->mode == JOV_MODE_FILE &&
        s->props.string_method == JOV_CRYPT_STDKEY && s->curr_id != 0 &&
        s->curr_id != s->encrypt_id)
        decrypt_string(j);
    return t.kind;
}

size_t file_read(jov_src *s, void *buf, size_t size)
{
    return pdc_fread(buf, 1, size, s->file);
}

int file_seek(jov_src *s, pdc_off_t off)
{
    return pdc_fseek(s->file, off, SEEK_SET) == 0 ? 0 : -1;
}

/* the piece of the cache that holds the byte at pos, read when needed;
 * -1 when the file has nothing there */
int cached_piece(jov_src *s, pdc_off_t pos)
{
    jov_filecache &c = *s->filecache;
    // Pieces start at multiples of the piece size. With pieces of 4096 bytes, for example,
    // position 10000 would fall into the piece starting at 8192.
    const pdc_off_t start = pos - pos % (pdc_off_t) jov_filecache::piece;
    if (c.last >= 0 && c.start[c.last] == start && c.len[c.last] > 0) {
        c.used[c.last] = ++c.clock;
        return c.last;
    }
    int victim = 0;
    for (int i = 0; i < jov_filecache::count; i++) {
        if (c.start[i] == start && c.len[i] > 0) {
            c.used[i] = ++c.clock;
            return c.last = i;
        }
        // The piece with the oldest stamp is replaced. Pieces not yet filled carry the stamp 0 and
        // therefore go first.
        if (c.used[i] < c.used[victim])
            victim = i;
    }
    // The memory is taken at the first miss and shared by all pieces, each at its index times the
    // piece size.
    if (c.data == nullptr)
        c.data = std::make_unique_for_overwrite<pdc_byte[]>(jov_filecache::piece *
                                                            jov_filecache::count);
    pdc_byte *d = c.data.get() + (size_t) victim * jov_filecache::piece;
    c.len[victim] = pdc_fread_at(s->file, start, d, jov_filecache::piece);
    c.start[victim] = start;
    c.used[victim] = ++c.clock;
    // Near the end of the file the read can come back short and stop before pos.
    if (c.len[victim] <= (size_t) (pos - start))
        return -1;
    return c.last = victim;
}

/* whether the cache holds the piece with the byte at pos */
bool cached(const jov_filecache &c, pdc_off_t pos)
{
    const pdc_off_t start = pos - pos % (pdc_off_t) jov_filecache::piece;
    for (int i = 0; i < jov_filecache::count; i++)
        if (c.start[i] == start && c.len[i] > 0)
            return true;
    return false;
}

size_t cached_read(jov_src *s, void *buf, size_t size)
{
    jov_filecache &c = *s->filecache;
    pdc_byte *out = static_cast<pdc_byte *>(buf);
    size_t done = 0;
    while (done < size) {
        /* the rest of a long read (stream data) goes straight to its
         * place, not through the cache, whose pieces stay for the objects
         * around it */
        if (size - done >= jov_filecache::piece && !cached(c, c.pos)) {
            const size_t n = pdc_fread_at(s->file, c.pos, out + done, size - done);
            done += n;
            c.pos += (pdc_off_t) n;
            break;
        }
        const int i = cached_piece(s, c.pos);
        if (i < 0)
            break;
        const size_t at = (size_t) (c.pos - c.start[i]);
        // A read can span pieces: 100 bytes wanted with 40 left in this piece copies 40 and takes
        // the other 60 from the next one.
        const size_t n = std::min(size - done, c.len[i] - at);
        std::memcpy(out + done, c.data.get() + (size_t) i * jov_filecache::piece + at, n);
        done += n;
        c.pos += (pdc_off_t) n;
    }
    return done;
}

// Just notes the position; the file is touched when cached_read needs bytes.
int cached_seek(jov_src *s, pdc_off_t off)
{
    if (off < 0)
        return -1;
    s->filecache->pos = off;
    return 0;
}

void file_close(jov_src *s)
{
    if (s->file != nullptr)
        pdc_fclose(s->file);
    // Both pointers are cleared because jov_src_delete deletes filecache again after calling this.
    s->file = nullptr;
    delete s->filecache;
    s->filecache = nullptr;
}

size_t client_read(jov_src *s, void *buf, size_t size)
{
    return s->client_read(s->opaque, buf, size);
}

int client_seek(jov_src *s, pdc_off_t off)
{
    // Just -1 counts as failure, so a client function may return the new position or 0.
    return s->client_seek(s->opaque, off) == -1 ? -1 : 0;
}

}  // namespace

/* ---------------------------- life cycle ----------------------------- */

jov_src *jov_new_source(jov *j, const char *name)
{
    jov_src *s = new jov_src;
    s->owner = j;
    s->fname = name != nullptr ? name : "";
    // The pointer refers to the string inside the source, so fname must not change while props is
    // in use.
    s->props.filename = s->fname.c_str();
    // An empty block at offset 0 makes the first getch read the start of the file.
    s->blocks[0].start = s->blocks[0].end = 0;
    s->rp = s->ep = s->blocks[0].buf + 1;
    j->src = s;
    return s;
}

void jov_src_make(jov *j, pdc_file *file, const char *password, int repair)
{
    jov_src *s = jov_new_source(j, pdc_file_name(file));
    // The source takes the file over; file_close closes it when the source is deleted.
    s->file = file;
    s->props.filesize = pdc_file_size(file);
    s->readproc = file_read;
    s->seekproc = file_seek;
    s->closeproc = file_close;
    if (pdc_get_fileptr(file) != nullptr) {
        s->filecache = new jov_filecache;
        for (int i = 0; i < jov_filecache::count; i++) {
            // No piece starts at -1, so an unfilled piece can't be mistaken for a hit.
            s->filecache->start[i] = -1;
            s->filecache->len[i] = 0;
            s->filecache->used[i] = 0;
        }
        s->readproc = cached_read;
        s->seekproc = cached_seek;
    }
    jov_init_source(j, password, repair);
}

void jov_src_make_callback(jov *j, void *opaque, pdc_off_t size, jov_client_read_fp rd,
                           jov_client_seek_fp sk, const char *password, int repair)
{
    // The callbacks get opaque back on each call, so it has to stay valid as long as the source is
    // read.
    jov_src *s = jov_new_source(j, "-- callback --");
    s->opaque = opaque;
    s->client_read = rd;
    s->client_seek = sk;
    s->props.filesize = (pdc_off_t) (uint32_t) size;
    s->readproc = client_read;
    s->seekproc = client_seek;
    jov_init_source(j, password, repair);
}

void jov_src_delete(jov *j)
{
    jov_src *s = j->src;
    if (s == nullptr)
        return;
    // The close procedure works on the source's own fields, so it runs before anything in the
    // source is released.
    if (s->closeproc != nullptr)
        s->closeproc(s);
    if (s->cryptctx != nullptr)
        pdc_cryptctx_delete(s->cryptctx);
    if (s->crypt != nullptr)
        pdc_delete_crypt(j->pdc, s->crypt);
    if (s->zs_init)
        inflateEnd(&s->zs);
    delete s->pdp_ctx;
    jov_xref_delete(j);
    // These tables belong to j and not to the source; left filled, they would carry over to the
    // next file opened with the same j.
    j->stm_lengths.clear();
    j->measured_lengths.clear();
    j->stream_places.clear();
    delete s->filecache;
    delete s;
    j->src = nullptr;
}

const jov_props *jov_src_get_props(const jov *j)
{
    return j->src != nullptr ? &j->src->props : nullptr;
}

const char *jov_src_fname(const jov *j)
{
    return j->src != nullptr ? j->src->fname.c_str() : "???";
}

/* ---------------------------- byte level ----------------------------- */

void jov_src_seek_raw(jov *j, pdc_off_t off)
{
    jov_src *s = j->src;
    // A number waiting in la was read at the old position and must not turn up after the jump.
    s->la.kind = jov_tok_eof;
    if (s->mode == JOV_MODE_FILE) {
        jov_block &b = s->blocks[s->cur];
        b.rp = s->rp;
        // A target inside the current block costs no reading, just a new rp.
        if (off >= b.start && off < b.end) {
            s->rp = b.buf + 1 + (off - b.start);
            return;
        }
    }
    s->mode = JOV_MODE_FILE;
    s->cos = nullptr;
    // Another block may still hold the target, for instance when reading returns to an object
    // after a jump elsewhere. rp and ep are then rebuilt from the block's range.
    for (int i = 0; i < s->nblocks; i++) {
        jov_block &b = s->blocks[i];
        if (off >= b.start && off < b.end) {
            s->cur = i;
            s->rp = b.buf + 1 + (off - b.start);
            s->ep = b.buf + 1 + (b.end - b.start);
            return;
        }
    }
    if (s->nblocks < 2)
        s->nblocks = 2;
    // The next block in turn is given up, so the one just left keeps its bytes for the way back.
    s->cur = (s->cur + 1) % s->nblocks;
    jov_block &b = s->blocks[s->cur];
    if (off < 0 || s->seekproc(s, off) != 0) {
        // The block is left empty and the position unknown before the error is raised, so no stale
        // bytes can be taken for data at off.
        s->filepos = -1;
        b.start = b.end = 0;
        s->rp = s->ep = b.buf + 1;
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    }
    s->filepos = off;
    // An empty block that ends at off is enough: refill reads on from b.end, so the bytes are
    // fetched on the first getch.
    b.start = b.end = off;
    s->rp = s->ep = b.buf + 1;
}

pdc_off_t jov_src_tell_raw(jov *j)
{
    return curpos(j);
}

// Takes the bytes left in the block first and reads the rest straight into buf. With 300 bytes at
// hand and n 1000, 700 come from the input starting at the block's end. The result is smaller than
// n when the data end early.
size_t jov_src_read_raw(jov *j, void *buf, size_t n)
{
    jov_src *s = j->src;
    pdc_byte *out = static_cast<pdc_byte *>(buf);
    size_t have = (size_t) (s->ep - s->rp);
    size_t k = have < n ? have : n;
    std::memcpy(out, s->rp, k);
    s->rp += k;
    if (k == n)
        return n;
    jov_block &b = s->blocks[s->cur];
    pdc_off_t at = b.end;
    size_t got = 0;
    if (at < s->props.filesize) {
        if (s->filepos != at) {
            if (s->seekproc(s, at) != 0)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
        }
        size_t want = n - k;
        if ((pdc_off_t) want > s->props.filesize - at)
            want = (size_t) (s->props.filesize - at);
        got = s->readproc(s, out + k, want);
    }
    s->filepos = at + (pdc_off_t) got;
    // The bytes read past the block were never stored in it, so it is emptied and placed behind
    // them; the next getch continues there.
    b.start = b.end = at + (pdc_off_t) got;
    s->rp = s->ep = b.buf + 1;
    return k + got;
}

/* ------------------------------ tokens ------------------------------- */

namespace {

/* plain tokens read straight from the bytes of the block at hand */
struct plain_cursor {
    // p is the next byte and e the end of the bytes at hand. Both methods fail when they reach e,
    // since the token might go on beyond it.
    const pdc_byte *p, *e;

    /* up to most digits, followed by something else inside the block */
    bool digits(int64_t *v, const pdc_byte **from, int most)
    {
        *from = p;
        *v = 0;
        while (p < e && is_digit(*p) && p - *from < most)
            *v = *v * 10 + (*p++ - '0');
        // A number longer than most fails here, because the byte where reading stopped is still a
        // digit.
        return p > *from && p < e && !is_digit(*p);
    }
    /* white space, followed by something else inside the block */
    bool blanks()
    {
        const pdc_byte *b = p;
        while (p < e && is_ws(*p))
            p++;
        return p > b && p < e;
    }
};

}  // namespace

// Recognizes "n g obj" at the current position without running the tokenizer. On 1 the source is
// left as three scans would leave it, with the obj token current; on 0 the position is unchanged
// and the caller can read the same bytes as tokens.
int jov_src_plain_header(jov *j, int n)
{
    jov_src *s = j->src;
    // With a number waiting in la the bytes at rp are not the next token, so the shortcut doesn't
    // apply.
    if (s->mode != JOV_MODE_FILE || s->la.kind != jov_tok_eof)
        return 0;
    int c = getch(j);   /* fills the block at a new position */
    if (c < 0)
        return 0;
    ungetch(j, c);
    plain_cursor cur{s->rp, s->ep};
    int64_t num, gen;
    const pdc_byte *num_at, *gen_at;
    if (!cur.digits(&num, &num_at, 10) || num != n || !cur.blanks() ||
        !cur.digits(&gen, &gen_at, 10) || !cur.blanks())
        return 0;
    const pdc_byte *const p = cur.p, *const e = cur.e;
    const pdc_byte *gen_end = gen_at;
    while (is_digit(*gen_end))
        gen_end++;
    // Four bytes are needed, because the one after "obj" must be seen to rule out a longer word.
    if (e - p < 4 || p[0] != 'o' || p[1] != 'b' || p[2] != 'j' || is_letter(p[3]))
        return 0;
    /* as the tokenizer leaves it after "obj" */
    s->latext.assign((const char *) gen_at, (size_t) (gen_end - gen_at));
    // The generation goes into the buffer of the previous token and "obj" into the other one, as
    // the alternation in scan would have it.
    s->text[s->ti].assign(s->latext);
    s->ti ^= 1;
    s->text[s->ti].assign("obj");
    s->firsttok = false;
    jov_token &t = s->tok;
    t.kind = jov_tok_obj;
    t.off = block_pos(s) + (p - s->rp);
    t.ival = 3;
    // scan doesn't touch rval for a word, so the value of the number before it stays there; the
    // same is done here.
    t.rval = (double) gen;
    t.gen = 0;
    s->rp = const_cast<pdc_byte *>(p + 3);
    return 1;
}

// Reads one entry of an xref table from the block: "0000000017 00000 n" gives position 17,
// generation 0 and jov_tok_n. A result of 0 leaves the reading position alone, but *pos and *gen
// may already be overwritten, so they count just after a 1.
int jov_src_plain_xref_entry(jov *j, int64_t *pos, int64_t *gen, int *kind)
{
    jov_src *s = j->src;
    if (s->mode != JOV_MODE_FILE || s->la.kind != jov_tok_eof)
        return 0;
    int c = getch(j);   /* fills the block at its end */
    if (c < 0)
        return 0;
    ungetch(j, c);
    plain_cursor cur{s->rp, s->ep};
    // White space before the entry is optional, so the result is not looked at.
    cur.blanks();
    const pdc_byte *pos_at, *gen_at;
    if (!cur.digits(pos, &pos_at, 10) || !cur.blanks() || !cur.digits(gen, &gen_at, 5))
        return 0;
    const pdc_byte *gen_end = cur.p;
    if (!cur.blanks())
        return 0;
    const pdc_byte *const p = cur.p, *const e = cur.e;
    if (e - p < 2 || (p[0] != 'n' && p[0] != 'f') || is_letter(p[1]))
        return 0;
    /* as the tokenizer leaves it after the keyword */
    s->latext.assign((const char *) gen_at, (size_t) (gen_end - gen_at));
    s->text[s->ti].assign(s->latext);
    s->ti ^= 1;
    s->text[s->ti].assign(1, (char) p[0]);
    s->firsttok = false;
    jov_token &t = s->tok;
    t.kind = *kind = p[0] == 'n' ? jov_tok_n : jov_tok_f;
    t.off = block_pos(s) + (p - s->rp);
    t.ival = 1;
    t.rval = (double) *gen;
    t.gen = 0;
    s->rp = const_cast<pdc_byte *>(p + 1);
    return 1;
}

// Tells whether "n g obj" stands at pos and returns its generation, or -1. It reads into a small
// buffer of its own, so the current token, the blocks and the reading position stay as they are.
int jov_src_peek_header(jov *j, pdc_off_t pos, int n)
{
    jov_src *s = j->src;
    if (pos < 0 || pos >= s->props.filesize)
        return -1;
    pdc_byte buf[48];
    size_t want = (size_t) std::min<pdc_off_t>((pdc_off_t) sizeof buf, s->props.filesize - pos);
    /* read beside the blocks; the next refill seeks again */
    s->filepos = -1;
    if (s->seekproc(s, pos) != 0)
        return -1;
    size_t got = s->readproc(s, buf, want);
    // The input now stands behind the bytes just read; refill compares this with the end of its
    // block and seeks back.
    s->filepos = pos + (pdc_off_t) got;
    plain_cursor cur{buf, buf + got};
    cur.blanks();
    int64_t num, gen;
    const pdc_byte *at;
    if (!cur.digits(&num, &at, 10) || num != n || !cur.blanks() || !cur.digits(&gen, &at, 5) ||
        !cur.blanks())
        return -1;
    const pdc_byte *p = cur.p;
    // Unlike in jov_src_plain_header, "obj" may be the last thing in the buffer; a following
    // letter is ruled out when there is one.
    if (cur.e - p < 3 || p[0] != 'o' || p[1] != 'b' || p[2] != 'j' ||
        (cur.e - p > 3 && is_letter(p[3])))
        return -1;
    return (int) gen;
}

int jov_src_ntok(jov *j) { return scan(j, false); }
// In this form names and strings come without text, references are not checked against the xref
// table, and words come as jov_tok_keyword.
int jov_src_ntok2(jov *j) { return scan(j, true); }

void jov_src_set_null(jov *j)
{
    jov_src *s = j->src;
    // Kind, text and length are set as scan would set them for the word "null".
    s->tok.kind = jov_tok_null;
    s->text[s->ti] = "null";
    s->tok.ival = 4;
}

int jov_src_ival1(jov *j)
{
    if (j->src->tok.kind != jov_tok_ref)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    // This is the generation as written in the file; the object number in tok.ival may have been
    // replaced by resolve_ref.
    return j->src->tok.gen;
}

int jov_src_nameid(const jov *j)
{
    return jov_str2nameid(jov_src_sval(j));
}

// Ends a loop over array elements: 1 at the closing bracket, 0 for a token that can be or begin an
// element. Anything else, the end of the data included, goes to jov_unxtok.
int jov_src_end_arr(jov *j)
{
    switch (j->src->tok.kind) {
    case jov_tok_arr_end:
        return 1;
    case jov_tok_int: case jov_tok_real: case jov_tok_string: case jov_tok_name:
    case jov_tok_arr_begin: case jov_tok_dict_begin: case jov_tok_false: case jov_tok_null:
    case jov_tok_ref: case jov_tok_true: case jov_tok_keyword:
        return 0;
    default:
        jov_unxtok(j);
    }
}

/* Skips the array or dictionary whose opening token is current; the
 * closing token is then current. */
void jov_src_skip_compound(jov *j)
{
    jov_src *s = j->src;
    int open = s->tok.kind;
    int close = open == jov_tok_arr_begin ? jov_tok_arr_end : jov_tok_dict_end;
    bool was = s->skipping;
    s->skipping = true;
    // Just brackets of the opening kind are counted, the other kind being passed over as plain
    // tokens. For "[1 [2] 3]" the depth goes 1, 2, 1, 0.
    int depth = 1;
    while (depth > 0) {
        int k = scan(j, true);
        if (k == open)
            depth++;
        else if (k == close)
            depth--;
        else if (k == jov_tok_eof)
            jov_error(j, 4362, nullptr, nullptr);
    }
    // The former value is put back, not false, in case the caller was skipping already.
    s->skipping = was;
}

// Steps over the current value, whether simple or compound, and returns the kind of the token
// after it, read by the skip scanner.
int jov_src_skip_obj2(jov *j)
{
    int k = j->src->tok.kind;
    if (k == jov_tok_arr_begin || k == jov_tok_dict_begin)
        jov_src_skip_compound(j);
    return jov_src_ntok2(j);
}

/* --------------------------- inflate state --------------------------- */

z_stream *jov_src_get_zs(jov *j, z_stream *own)
{
    jov_src *s = j->src;
    z_stream *zs;
    // One inflate state is kept in the source and reused from stream to stream. If it is taken, as
    // when one stream is decoded while another is open, the caller's own is set up instead. The
    // pointer returned has to go to jov_src_end_zs.
    if (!s->zs_inuse) {
        zs = &s->zs;
        if (!s->zs_init) {
            std::memset(zs, 0, sizeof *zs);
            if (inflateInit(zs) != Z_OK)
                jov_error(j, 4204, "inflateInit", zs->msg != nullptr ? zs->msg : "");
            s->zs_init = true;
        }
        s->zs_inuse = true;
        return zs;
    }
    std::memset(own, 0, sizeof *own);
    if (inflateInit(own) != Z_OK)
        jov_error(j, 4204, "inflateInit", own->msg != nullptr ? own->msg : "");
    return own;
}

void jov_src_end_zs(jov *j, z_stream *zs)
{
    jov_src *s = j->src;
    if (zs == &s->zs) {
        /* never raises (a decoder's destructor ends its state here): a
         * state that can't be reset is made afresh by the next user */
        if (inflateReset(zs) != Z_OK) {
            inflateEnd(zs);
            s->zs_init = false;
        }
        // The input pointer refers to the last user's buffer, which may be gone by the time the
        // state is used again.
        zs->next_in = nullptr;
        zs->avail_in = 0;
        s->zs_inuse = false;
        return;
    }
    inflateEnd(zs);
}
