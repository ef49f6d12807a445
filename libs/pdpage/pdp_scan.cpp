/* Content-stream tokenizer and operator parser: tokens of page content,
 * operands checked against the operator table, graphics-object state,
 * compatibility sections and inline images skipped. */
#include <cinttypes>
#include <cstring>

#include "jov_source.h"
#include "pc_logging.h"
#include "pdp_scan.h"

namespace {

// Reads page content byte by byte into tokens and gathers these into instructions, an operator
// with its operands. pdp_prs_get_instr drives the work: it asks pdp_scn_ntok for tokens, stores
// operands until an operator code turns up, then applies that operator's table row to the graphics
// state, the colour flags and the operand check. pdp_scn_getc feeds the tokenizer from a buffer
// that runs across joined streams, with one byte and one token of pushback. The parser owns the
// scanner, and the scanner owns its stream. An operator's token code is its row number in
// op_table, which ties the two layers together.
const pdc_error_info pdp_errors[] = {
#define PDC_ERRDEF PDC_ERRDEF_INFO
#include "pdp_errors.def"
#undef PDC_ERRDEF
};

/* operand signatures */
enum {
    sig_none = 0, sig_n1, sig_n2, sig_n3, sig_n4, sig_n6, sig_str, sig_name_cs, sig_name_ri,
    sig_name_gs, sig_name_sh, sig_name_do, sig_tag, sig_tag_props, sig_dash, sig_quot2,
    sig_font, sig_arr, sig_sc, sig_scn
};

// Combined with | into the legal masks of the table and tested with & in pdp_prs_get_instr, so a
// row can allow several states at once.
constexpr int B = PDP_STATE_B, T = PDP_STATE_T, P = PDP_STATE_P, C = PDP_STATE_C;
constexpr int BT_ = B | T, ALL = B | T | P | C;

// One operator. legal is the set of states it may appear in and serves the trace alone; after is
// the state it leads to, 0 for no change. logname spells out special characters, so T* is logged
// as T_star.
struct op_row {
    const char *keyword;
    const char *logname;
    int sig;
    int legal;
    int after;
    int colclass;   /* 1 text output, 2 path painting, 3 colour setting */
};

// The row index is the token code: pdp_scn_ntok returns the index of the matching keyword, and the
// parser indexes the table with it again. Rows must therefore keep the order of the pdp_tok_
// constants; one inserted in the middle would shift Do, BX or BI onto other operators. ID, EI,
// true and false have rows so that the inline-image code can recognise them.
const op_row op_table[PDP_N_OPERATORS] = {
    {"cm", "cm", sig_n6, B, 0, 0},
    {"q", "q", sig_none, B, 0, 0},
    {"Q", "Q", sig_none, B, 0, 0},
    {"d", "d", sig_dash, BT_, 0, 0},
    {"gs", "gs", sig_name_gs, BT_, 0, 0},
    {"i", "i", sig_n1, BT_, 0, 0},
    {"j", "j", sig_n1, BT_, 0, 0},
    {"J", "J", sig_n1, BT_, 0, 0},
    {"M", "M", sig_n1, BT_, 0, 0},
    {"ri", "ri", sig_name_ri, BT_, 0, 0},
    {"w", "w", sig_n1, ALL, 0, 0},
    {"Tc", "Tc", sig_n1, BT_, 0, 0},
    {"Tf", "Tf", sig_font, BT_, 0, 0},
    {"TL", "TL", sig_n1, BT_, 0, 0},
    {"Tr", "Tr", sig_n1, BT_, 0, 0},
    {"Ts", "Ts", sig_n1, BT_, 0, 0},
    {"Tw", "Tw", sig_n1, BT_, 0, 0},
    {"Tz", "Tz", sig_n1, BT_, 0, 0},
    {"cs", "cs", sig_name_cs, BT_, 0, 3},
    {"CS", "CS", sig_name_cs, BT_, 0, 3},
    {"g", "g", sig_n1, BT_, 0, 3},
    {"G", "G", sig_n1, BT_, 0, 3},
    {"k", "k", sig_n4, BT_, 0, 3},
    {"K", "K", sig_n4, BT_, 0, 3},
    {"rg", "rg", sig_n3, BT_, 0, 3},
    {"RG", "RG", sig_n3, BT_, 0, 3},
    {"sc", "sc", sig_sc, BT_, 0, 3},
    {"SC", "SC", sig_sc, BT_, 0, 3},
    {"scn", "scn", sig_scn, BT_, 0, 3},
    {"SCN", "SCN", sig_scn, BT_, 0, 3},
    {"m", "m", sig_n2, B | P, P, 0},
    {"re", "re", sig_n4, B | P, P, 0},
    {"c", "c", sig_n6, P, 0, 0},
    {"h", "h", sig_none, P, 0, 0},
    {"l", "l", sig_n2, P, 0, 0},
    {"v", "v", sig_n4, P, 0, 0},
    {"y", "y", sig_n4, P, 0, 0},
    {"W", "W", sig_none, P, C, 0},
    {"W*", "W_star", sig_none, P, C, 0},
    {"b", "b", sig_none, P | C, B, 2},
    {"b*", "b_star", sig_none, P | C, B, 2},
    {"B", "B", sig_none, P | C, B, 2},
    {"B*", "B_star", sig_none, P | C, B, 2},
    {"f", "f", sig_none, P | C, B, 2},
    {"F", "F", sig_none, P | C, B, 2},
    {"f*", "f_star", sig_none, P | C, B, 2},
    {"n", "n", sig_none, B | P | C, B, 0},
    {"s", "s", sig_none, P | C, B, 2},
    {"S", "S", sig_none, P | C, B, 2},
    {"BT", "BT", sig_none, B, T, 0},
    {"ET", "ET", sig_none, T, B, 0},
    {"T*", "T_star", sig_none, T, 0, 0},
    {"Td", "Td", sig_n2, T, 0, 0},
    {"TD", "TD", sig_n2, T, 0, 0},
    {"Tm", "Tm", sig_n6, T, 0, 0},
    {"Tj", "Tj", sig_str, T, 0, 1},
    {"TJ", "TJ", sig_arr, T, 0, 1},
    {"'", "_quot1", sig_str, T, 0, 1},
    {"\"", "_quot2", sig_quot2, T, 0, 1},
    {"MP", "MP", sig_tag, BT_, 0, 0},
    {"DP", "DP", sig_tag_props, BT_, 0, 0},
    {"BMC", "BMC", sig_tag, BT_, 0, 0},
    {"BDC", "BDC", sig_tag_props, BT_, 0, 0},
    {"EMC", "EMC", sig_none, BT_, 0, 0},
    {"BI", "BI", sig_none, B, 0, 0},
    {"ID", "ID", sig_none, 0, 0, 0},
    {"EI", "EI", sig_none, 0, 0, 0},
    {"BX", "BX", sig_none, ALL, 0, 0},
    {"EX", "EX", sig_none, ALL, 0, 0},
    {"Do", "Do", sig_name_do, B, 0, 0},
    {"sh", "sh", sig_name_sh, B, 0, 0},
    {"null", "null", sig_none, 0, 0, 0},
    {"false", "false", sig_none, 0, 0, 0},
    {"true", "true", sig_none, 0, 0, 0},
};

/* inline-image keys */
enum {
    // These codes are stored in the rows of iid_nametab, not taken from a row's position, so the
    // gap before iid_LZW has no effect on the lookup.
    iid_A85 = 0, iid_AHx, iid_BPC, iid_CCF, iid_CS, iid_DCT, iid_D, iid_DP, iid_CMYK, iid_G,
    iid_RGB, iid_F, iid_Fl, iid_H, iid_IM, iid_I, iid_Intent, iid_LZW = 18, iid_RL, iid_W,
    iid_other
};

struct iid_row {
    const char *full;
    const char *abbr;
    int code;
};

const iid_row iid_nametab[] = {
    {"ASCII85Decode", "A85", iid_A85}, {"ASCIIHexDecode", "AHx", iid_AHx},
    {"BitsPerComponent", "BPC", iid_BPC}, {"CCITTFaxDecode", "CCF", iid_CCF},
    {"ColorSpace", "CS", iid_CS}, {"DCTDecode", "DCT", iid_DCT}, {"Decode", "D", iid_D},
    {"DecodeParms", "DP", iid_DP}, {"DeviceCMYK", "CMYK", iid_CMYK},
    {"DeviceGray", "G", iid_G}, {"DeviceRGB", "RGB", iid_RGB}, {"Filter", "F", iid_F},
    {"FlateDecode", "Fl", iid_Fl}, {"Height", "H", iid_H}, {"ImageMask", "IM", iid_IM},
    {"Indexed", "I", iid_I}, {"Intent", "Intent", iid_Intent}, {"LZWDecode", "LZW", iid_LZW},
    {"RunLengthDecode", "RL", iid_RL}, {"Width", "W", iid_W},
};

// Accepts full and short names alike, for keys and for values: /W and /Width both give iid_W, and
// /G as a colour space gives iid_G. An unknown name gives iid_other.
int iid_lookup(const std::string &name)
{
    for (const iid_row &r : iid_nametab)
        if (name == r.full || name == r.abbr)
            return r.code;
    return iid_other;
}

// The six white-space bytes of PDF, null included. A negative c, the end of input, matches none of
// these tests, so callers may pass in what pdp_scn_getc returned without checking first.
bool is_white(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(int c)
{
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_numstart(int c) { return c == '+' || c == '-' || c == '.' || is_digit(c); }
int hexval(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

#define SCAN_MODULE "pp_scan"
#define PARSE_MODULE "pp_parse"

// There is room for one byte: a second push with no read between them is an error. The end of
// input is ignored, so callers can give back whatever they read last.
void ungetc_(pdp_scn *s, int c)
{
    if (c < 0)
        return;
    if (s->pushed >= 0)
        JOV_FORMAT_ERROR(s->owner, SCAN_MODULE);
    s->pushed = c;
    s->pos--;
}

/* the operand text of a name, string or keyword for messages and logs */
const char *msgtext(pdp_scn *s, const std::string &t)
{
    // Content bytes go into messages, so they are cut to 64, with '?' for those outside printable
    // ASCII.
    std::string c = t.substr(0, 64);
    for (char &ch : c)
        if ((unsigned char) ch < 32 || (unsigned char) ch > 126)
            ch = '?';
    return pdc_errprintf(jov_get_core(s->owner), "%s", c.c_str());
}

// c is the first byte, already read. "-12.75" gives iv 12, then rv 12 + 0.7 + 0.05, so rval is
// -12.75 and ival is -12, cut toward zero. ".5" is a real with integer part 0, and "4." is the
// integer 4. A sign or dot without any digit gives pdp_tok_unknown and leaves the reaction to the
// caller.
void read_number(pdp_scn *s, int c)
{
    bool neg = false;
    if (c == '-' || c == '+') {
        neg = c == '-';
        c = pdp_scn_getc(s);
    }
    bool digits = false;
    int64_t iv = 0;
    while (is_digit(c)) {
        digits = true;
        // Digits past this bound are read but not added, so iv stays below 10 * 2^56, well inside
        // int64_t.
        if (iv < (INT64_C(1) << 56))
            iv = iv * 10 + (c - '0');
        c = pdp_scn_getc(s);
    }
    if (c == '.') {
        int d = pdp_scn_getc(s);
        if (is_digit(d)) {
            double rv = (double) iv, scale = 0.1;
            while (is_digit(d)) {
                rv += (d - '0') * scale;
                scale *= 0.1;
                d = pdp_scn_getc(s);
            }
            ungetc_(s, d);
            s->rval = neg ? -rv : rv;
            s->ival = (int64_t) s->rval;
            s->tok = pdp_tok_real;
            return;
        }
        c = d;   /* the "." is dropped */
    }
    ungetc_(s, c);
    if (!digits) {
        s->tok = pdp_tok_unknown;
        return;
    }
    s->ival = neg ? -iv : iv;
    s->rval = (double) s->ival;
    s->tok = pdp_tok_int;
}

// The opening parenthesis has been read. Balanced ones belong to the text: "(a(b)c)" gives a(b)c,
// as depth goes 1, 2, 1, 0 and the last one returns before it is stored. Escaped ones reach the
// default case below and are stored without touching depth.
void read_literal(pdp_scn *s)
{
    int depth = 1;
    for (;;) {
        int c = pdp_scn_getc(s);
        if (c < 0)
            pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                return;
        } else if (c == '\\') {
            c = pdp_scn_getc(s);
            switch (c) {
            // pdp_scn_error raises, so control does not fall into the next case.
            case -1: pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case '\r':
            case '\n': continue;
            default:
                if (c >= '0' && c <= '7') {
                    // Takes one to three octal digits: in "\53x" v is 5 * 8 + 3 = 43, a plus sign,
                    // and x is given back. The mask below cuts a value such as \400, which is 256,
                    // to 0.
                    int v = c - '0';
                    for (int k = 0; k < 2; k++) {
                        int d = pdp_scn_getc(s);
                        if (d >= '0' && d <= '7') {
                            v = v * 8 + (d - '0');
                        } else {
                            ungetc_(s, d);
                            break;
                        }
                    }
                    c = v & 0xFF;
                }
                break;
            }
        }
        s->text += (char) c;
    }
}

// Starts after the slash: "/A#20B" gives A, a space and B, and a lone "/" gives an empty name. The
// byte that ends the name is given back because it may open the next token, as in "/F1[".
void read_name(pdp_scn *s)
{
    for (;;) {
        int c = pdp_scn_getc(s);
        if (c < 0)
            return;
        if (is_white(c) || is_delim(c)) {
            ungetc_(s, c);
            return;
        }
        if (c == '#') {
            int h1 = hexval(pdp_scn_getc(s));
            // The second digit is read only when the first is valid. #00 is refused like a bad
            // digit, and a raw null byte ends the name as white space, so no name contains one.
            int h2 = h1 < 0 ? -1 : hexval(pdp_scn_getc(s));
            if (h1 < 0 || h2 < 0 || (h1 == 0 && h2 == 0))
                JOV_FORMAT_ERROR(s->owner, SCAN_MODULE);
            c = h1 * 16 + h2;
        }
        s->text += (char) c;
    }
}

// c is the byte after '<', already read to tell "<<" from a string. Digits pair up across white
// space, and a last odd one counts as the high half: "41 4>" gives the bytes 0x41 and 0x40.
void read_hex(pdp_scn *s, int c)
{
    int hi = -1;
    for (;; c = pdp_scn_getc(s)) {
        if (c < 0)
            pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
        if (c == '>')
            break;
        if (is_white(c))
            continue;
        int v = hexval(c);
        if (v < 0) {
            pdc_core *pdc = jov_get_core(s->owner);
            // Moves the reported position from the start of the string to where reading stopped.
            s->tokstart = s->pos;
            pdp_scn_error(s, PDP_E_ILLHEXCHAR, pdc_errprintf(pdc, "0x%X", (unsigned) c), nullptr);
        }
        if (hi < 0) {
            hi = v;
        } else {
            s->text += (char) (hi * 16 + v);
            hi = -1;
        }
    }
    if (hi >= 0)
        s->text += (char) (hi * 16);
}

/* skips one value of an inline-image dictionary whose first token is
 * current: arrays and dictionaries with the nested ones of their kind */
void skip_value(pdp_scn *s)
{
    // A plain value is complete with its first token, so nothing more is read. For "[1 [2] 3]"
    // depth goes 1, 2, 1, 0; brackets of the other kind pass as ordinary tokens. The closing token
    // is then current, and the caller fetches the next one.
    int open = s->tok, close;
    if (open == pdp_tok_arr_begin)
        close = pdp_tok_arr_end;
    else if (open == pdp_tok_dict_begin)
        close = pdp_tok_dict_end;
    else
        return;
    int depth = 1;
    while (depth > 0) {
        int t = pdp_scn_ntok(s);
        if (t == pdp_tok_eof)
            pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
        if (t == open)
            depth++;
        else if (t == close)
            depth--;
    }
}

void logg(pdp_scn *s, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void logg(pdp_scn *s, int level, const char *fmt, ...)
{
    pdc_core *pdc = jov_get_core(s->owner);
    if (!pdc_logg_is_enabled(pdc, level, trc_pdpage))
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    pdc_logg(pdc, "%s", buf);
}

// Runs with BI just read and leaves the scanner behind the EI that ends the image. The dictionary
// is read for the values that give the data size. When the data are unfiltered and the size is
// known, that many bytes are skipped first, so an "EI" among them is not taken for the end. For
// filtered data the search starts at once.
void skip_inline_image(pdp_prs *p)
{
    pdp_scn *s = p->scn;
    logg(s, 4, "\tskipping inline image: ");
    int64_t comps = 0, bpc = 0, width = 0, height = 0;
    bool filtered = false;
    int t = pdp_scn_ntok(s);
    while (t != pdp_tok_ID) {
        // The end of input is no name either, so a dictionary without ID ends here instead of
        // looping.
        if (t != pdp_tok_name)
            JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
        int key = iid_lookup(pdp_scn_sval(s));
        int v = pdp_scn_ntok(s);
        bool isnum = v == pdp_tok_int || v == pdp_tok_real;
        switch (key) {
        case iid_BPC:
        case iid_H:
        case iid_W:
            if (!isnum)
                JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
            if (key == iid_BPC) {
                bpc = pdp_scn_ival(s);
                logg(s, 4, "BPC=%" PRId64 ", ", bpc);
            } else if (key == iid_H) {
                height = pdp_scn_ival(s);
                logg(s, 4, "H=%" PRId64 ", ", height);
            } else {
                width = pdp_scn_ival(s);
                logg(s, 4, "W=%" PRId64 ", ", width);
            }
            break;
        case iid_CS:
            if (v == pdp_tok_name) {
                // A name other than the three device spaces, such as one defined in the page's
                // resources, leaves comps as it was; while that is 0, the data size counts as
                // unknown.
                int cs = iid_lookup(pdp_scn_sval(s));
                if (cs == iid_G)
                    comps = 1;
                else if (cs == iid_RGB)
                    comps = 3;
                else if (cs == iid_CMYK)
                    comps = 4;
                logg(s, 4, "CS=%s, ", msgtext(s, pdp_scn_sval(s)));
            } else if (v == pdp_tok_arr_begin) {
                if (pdp_scn_ntok(s) != pdp_tok_name)
                    JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
                // Indexed data hold one value per pixel whatever the base space, hence 1.
                if (iid_lookup(pdp_scn_sval(s)) == iid_I) {
                    comps = 1;
                    logg(s, 4, "Indexed, ");
                }
                // The opening bracket and the first name have been read, so depth starts at 1; a
                // base space given as an array raises it to 2 for a while.
                for (int depth = 1; depth > 0;) {
                    int k = pdp_scn_ntok(s);
                    if (k == pdp_tok_eof)
                        JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
                    if (k == pdp_tok_arr_begin)
                        depth++;
                    else if (k == pdp_tok_arr_end)
                        depth--;
                }
            } else {
                skip_value(s);
            }
            break;
        case iid_IM:
            if (v != pdp_tok_true && v != pdp_tok_false)
                JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
            // A mask has one component per pixel. Without a BPC key bpc stays 0, and the search
            // alone finds the end.
            if (v == pdp_tok_true)
                comps = 1;
            logg(s, 4, "IM=%s, ", v == pdp_tok_true ? "true" : "false");
            break;
        case iid_F:
            // The presence of the key is what counts; the filter's name is not looked at.
            filtered = true;
            skip_value(s);
            break;
        default:
            if (v == pdp_tok_eof)
                pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
            skip_value(s);
            break;
        }
        t = pdp_scn_ntok(s);
    }
    logg(s, 4, "F: %s\n", filtered ? "yes" : "no");
    /* the one white-space byte that ends the keyword ID */
    int c = pdp_scn_getc(s);
    // Just one byte is dropped, since a second white-space byte may already be image data.
    if (c >= 0 && !is_white(c))
        ungetc_(s, c);
    if (!filtered && comps > 0 && bpc > 0 && width > 0 && height > 0) {
        /* bounded by the content: a count past its end only means the
         * search below meets the end */
        double dn = (double) comps * (double) bpc * (double) width * (double) height / 8.0;
        // dn is a double because the product of four numbers from the content can overflow
        // int64_t, and the cap keeps the conversion back in range. An RGB image of 10 by 4 pixels
        // at 8 bits gives 3 * 8 * 10 * 4 / 8 = 120 bytes.
        int64_t n = dn > 9.0e15 ? INT64_C(9000000000000000) : (int64_t) dn;
        logg(s, 4, "\t\t(%" PRId64 " bytes of unfiltered inline image data)\n", n);
        while (n > 0) {
            // A pushed byte or an empty buffer goes through pdp_scn_getc, which also refills;
            // other bytes are skipped in runs as long as the buffer allows. A run has to update
            // capture, rp and pos just as pdp_scn_getc does, or later error positions would be
            // wrong.
            if (s->pushed >= 0 || s->rp >= s->ep) {
                if (pdp_scn_getc(s) < 0)
                    break;
                n--;
                continue;
            }
            int64_t k = s->ep - s->rp;
            if (k > n)
                k = n;
            if (s->capture != nullptr)
                s->capture->append(reinterpret_cast<const char *>(s->rp), (size_t) k);
            s->rp += k;
            s->pos += k;
            n -= k;
        }
    }
    // Needed after a counted skip as well: it consumes the EI itself, and raises when the content
    // has already ended.
    pdp_scn_skip_imgdata(s);
}

// The signature becomes a string with one letter per operand, so its length is the required count.
// For Tf it is "Nn": two operands, a name and then a number. A wrong count or a missing number
// raises an error naming the operator; other mismatches raise the general format error. sc and scn
// pass unchecked, as their operand count depends on the current colour space.
void check_operands(pdp_prs *p, const op_row &r)
{
    pdp_scn *s = p->scn;
    /* required kinds: 'n' number, 's' string, 'N' name, 't' name or string,
     * 'p' name or dictionary, 'a' array */
    const char *want;
    switch (r.sig) {
    case sig_none: want = ""; break;
    case sig_n1: want = "n"; break;
    case sig_n2: want = "nn"; break;
    case sig_n3: want = "nnn"; break;
    case sig_n4: want = "nnnn"; break;
    case sig_n6: want = "nnnnnn"; break;
    case sig_str: want = "s"; break;
    case sig_name_cs:
    case sig_name_ri:
    case sig_name_gs:
    case sig_name_sh:
    case sig_name_do: want = "N"; break;
    case sig_tag: want = "t"; break;
    case sig_tag_props: want = "tp"; break;
    case sig_dash: want = "an"; break;
    case sig_quot2: want = "nns"; break;
    case sig_font: want = "Nn"; break;
    case sig_arr: want = "a"; break;
    default: return;   /* sc, scn: not checked */
    }
    if ((int) std::strlen(want) != p->argc)
        pdp_scn_error(s, PDP_E_ARGCOUNT, r.logname, nullptr);
    for (int i = 0; i < p->argc; i++) {
        int k = p->args[i].tok;
        bool ok;
        switch (want[i]) {
        case 'n':
            if (k != pdp_tok_int && k != pdp_tok_real)
                pdp_scn_error(s, PDP_E_ARGTYPE, r.logname, nullptr);
            continue;
        case 's': ok = k == pdp_tok_string; break;
        case 'N': ok = k == pdp_tok_name; break;
        case 't': ok = k == pdp_tok_name || k == pdp_tok_string; break;
        case 'p': ok = k == pdp_tok_name || k == pdp_tok_dict_begin; break;
        default: ok = k == pdp_tok_arr_begin; break;
        }
        if (!ok)
            JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
    }
}

void state_letters(char *out, int st)
{
    out[0] = (st & B) ? 'B' : '_';
    out[1] = (st & T) ? 'T' : '_';
    out[2] = (st & P) ? 'P' : '_';
    out[3] = (st & C) ? 'C' : '_';
    out[4] = 0;
}

void log_instr(pdp_prs *p, const op_row &r)
{
    pdc_core *pdc = jov_get_core(p->owner);
    // Tested first, so no line is built when the trace is off.
    if (!pdc_logg_is_enabled(pdc, 4, trc_pdpage))
        return;
    std::string line = "\top=";
    char num[64];
    for (int i = 0; i < p->argc; i++) {
        const pdp_operand &a = p->args[i];
        switch (a.tok) {
        case pdp_tok_int:
            std::snprintf(num, sizeof num, " %" PRId64, a.ival);
            line += num;
            break;
        case pdp_tok_real:
            std::snprintf(num, sizeof num, " %f", a.rval);
            line += num;
            break;
        // Arrays and dictionaries appear as placeholders, although a.text holds their raw bytes.
        case pdp_tok_arr_begin: line += " [...]"; break;
        case pdp_tok_dict_begin: line += " <...>"; break;
        default:
            line += " \"";
            line += pdc_print_loggstring(pdc, a.text.data(), (int) a.text.size());
            line += "\"";
            break;
        }
    }
    line += " ";
    line += r.logname;
    line += "\n";
    pdc_logg(pdc, "%s", line.c_str());
}

}  // namespace

void pdp_register_errtab(pdc_core *pdc)
{
    // The count comes from the table, so an entry added to pdp_errors.def is registered without a
    // change here.
    pdc_register_errtab(pdc, 6000, pdp_errors, (int) (sizeof pdp_errors / sizeof pdp_errors[0]));
}

// A code outside the table, such as eof, gives "?", so a caller can log whatever pdp_prs_get_instr
// returned.
const char *pdp_op_name(int code)
{
    return code >= 0 && code < PDP_N_OPERATORS ? op_table[code].logname : "?";
}

const char *pdp_op_keyword(int code)
{
    return code >= 0 && code < PDP_N_OPERATORS ? op_table[code].keyword : "?";
}

/* ---- tokenizer ---- */

pdp_scn *pdp_scn_new(jov *j, jov_istr *is) { return new pdp_scn(j, is); }

// Also closes the input stream, which must not be closed again by whoever opened it.
void pdp_scn_delete(pdp_scn *s)
{
    if (s == nullptr)
        return;
    jov_istr_close(s->input);
    delete s;
}

// Raises and does not return. The first two message parameters are the id of the current content
// stream and the start of the current token, so tokstart must be up to date before the call.
void pdp_scn_error(pdp_scn *s, int errnum, const char *p3, const char *p4)
{
    pdc_core *pdc = jov_get_core(s->owner);
    jov_src_recover(s->owner);
    pdc_error(pdc, errnum, pdc_errprintf(pdc, "%ld", s->objid),
              pdc_errprintf(pdc, "%lld", (long long) s->tokstart), p3, p4);
    throw pdc_exception{errnum};   /* not reached */
}

int pdp_scn_getc(pdp_scn *s)
{
    if (s->pushed >= 0) {
        int c = s->pushed;
        s->pushed = -1;
        s->pos++;
        return c;
    }
    if (s->rp >= s->ep) {
        // Makes the end final: further calls return -1 without reading the stream again.
        if (s->at_end)
            return -1;
        for (;;) {
            int got = jov_istr_read(s->input, s->buf, sizeof s->buf);
            if (got == 0) {
                s->at_end = true;
                return -1;
            }
            if (got > 0) {
                s->rp = s->buf;
                s->ep = s->buf + got;
                break;
            }
            /* the next content stream begins; the line end put between
             * two streams precedes its first byte */
            s->objid = jov_istr_curr_id(s->input);
            // The separating line end takes pos from -1 to 0, so the first real byte makes it 1
            // and, with tokstart = pos - 1, is reported at offset 0 of its own stream.
            s->pos = -1;
        }
    }
    int c = *s->rp++;
    // Bytes are captured as they leave the buffer. The pushed-byte path above skips this, so a
    // byte that was given back is not recorded twice.
    if (s->capture != nullptr)
        *s->capture += (char) c;
    s->pos++;
    return c;
}

// Starts recording raw bytes into buf, or stops when buf is null. Captures do not nest: starting
// one while another runs is an error.
void pdp_scn_setbuf(pdp_scn *s, std::string *buf)
{
    if (buf != nullptr && s->capture != nullptr)
        JOV_FORMAT_ERROR(s->owner, SCAN_MODULE);
    s->capture = buf;
}

// Reads the next token and leaves its values in tok, text, ival and rval, which hold until the
// next call. A code below PDP_N_OPERATORS is a row of op_table.
int pdp_scn_ntok(pdp_scn *s)
{
    // A token given back returns with its values still in place, so this must come before they are
    // cleared.
    if (s->tokback) {
        s->tokback = false;
        return s->tok;
    }
    s->text.clear();
    s->ival = 0;
    s->rval = 0;
    int c;
    for (;;) {
        c = pdp_scn_getc(s);
        if (c < 0) {
            s->tokstart = s->pos;
            return s->tok = pdp_tok_eof;
        }
        if (is_white(c))
            continue;
        // A comment runs to the end of its line and counts as white space.
        if (c == '%') {
            do
                c = pdp_scn_getc(s);
            while (c >= 0 && c != '\r' && c != '\n');
            continue;
        }
        break;
    }
    // c has already been read, so pos is one past it.
    s->tokstart = s->pos - 1;
    if (is_numstart(c)) {
        read_number(s, c);
        return s->tok;
    }
    // A keyword takes letters and '*' for as long as they come, so "T*" is one token, and "BTQ" is
    // one unknown token rather than BT and Q.
    if (is_letter(c) || c == '\'' || c == '"') {
        s->text += (char) c;
        for (;;) {
            int d = pdp_scn_getc(s);
            if (is_letter(d) || d == '*') {
                s->text += (char) d;
                continue;
            }
            ungetc_(s, d);
            break;
        }
        for (int i = 0; i < PDP_N_OPERATORS; i++)
            if (s->text == op_table[i].keyword)
                return s->tok = i;
        return s->tok = pdp_tok_unknown;
    }
    switch (c) {
    case '(': read_literal(s); return s->tok = pdp_tok_string;
    case '/': read_name(s); return s->tok = pdp_tok_name;
    case '<': {
        int d = pdp_scn_getc(s);
        if (d == '<')
            return s->tok = pdp_tok_dict_begin;
        // "<>" is the empty string; its '>' is consumed here, and text is still empty from the
        // start of the call.
        if (d == '>')
            return s->tok = pdp_tok_string;
        read_hex(s, d);
        return s->tok = pdp_tok_string;
    }
    case '>':
        if (pdp_scn_getc(s) == '>')
            return s->tok = pdp_tok_dict_end;
        JOV_FORMAT_ERROR(s->owner, SCAN_MODULE);
    case '[': return s->tok = pdp_tok_arr_begin;
    case ']': return s->tok = pdp_tok_arr_end;
    default: break;
    }
    pdp_scn_error(s, PDP_E_ILLCHAR,
                  pdc_errprintf(jov_get_core(s->owner), "0x%02X", (unsigned) c), nullptr);
}

// Finds the EI that ends the image. The two letters can also occur in binary data, so a match
// counts only when the input ends or when white space follows and then something that reads as
// content: a known operator, a number or the start of an operand. Otherwise the search goes on.
void pdp_scn_skip_imgdata(pdp_scn *s)
{
    for (;;) {
        /* 1: the next "EI" */
        int c = pdp_scn_getc(s);
        if (c < 0)
            pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
        if (c != 'E')
            continue;
        c = pdp_scn_getc(s);
        if (c < 0)
            pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
        if (c != 'I') {
            // Given back because it may be the E that counts: in "EEI" the second E starts the
            // match.
            ungetc_(s, c);
            continue;
        }
        /* 2..7: is this "EI" the end of the data? */
        for (;;) {
            c = pdp_scn_getc(s);
            if (c < 0)
                return;
            // Narrower than is_white: a null byte, tab or form feed right after EI marks the
            // letters as data.
            if (c != '\n' && c != '\r' && c != ' ') {
                ungetc_(s, c);
                break;
            }
            do
                c = pdp_scn_getc(s);
            while (c >= 0 && is_white(c));
            if (c < 0)
                return;
            if (c == '%')
                break;
            if (is_letter(c) || is_numstart(c) || c == '\'' || c == '"') {
                ungetc_(s, c);
                int t = pdp_scn_ntok(s);
                // Another EI becomes the new candidate, and the inner loop tests what follows it:
                // in "EI EI Q" the second one ends the data.
                if (t == pdp_tok_EI)
                    continue;
                if (t == pdp_tok_unknown) {
                    const std::string &kw = s->text;
                    // Data bytes can run into the keyword, as in "xyEI", which the tokenizer reads
                    // as one unknown word; its last two letters are then the new candidate.
                    if (kw.size() > 2 && kw.compare(kw.size() - 2, 2, "EI") == 0)
                        continue;
                    break;
                }
                // The token already belongs to the content after the image, so the next
                // pdp_scn_ntok has to return it.
                pdp_scn_pushback(s);
                return;
            }
            if (c == '/' || c == '(' || c == '<' || c == '[') {
                ungetc_(s, c);
                return;
            }
            break;
        }
    }
}

/* ---- parser ---- */

pdp_prs *pdp_prs_new(jov *j, jov_istr *is, bool explicit_cs)
{
    pdp_prs *p = new pdp_prs(j);
    p->scn = pdp_scn_new(j, is);
    p->explicit_cs = explicit_cs;
    return p;
}

void pdp_prs_delete(pdp_prs *p)
{
    if (p == nullptr)
        return;
    pdp_scn_delete(p->scn);
    delete p;
}

// Returns one operator code or eof, with the operator's operands in args. The slots are reused, so
// operands hold until the next call. Operands left without an operator at the end of the content
// are dropped.
int pdp_prs_get_instr(pdp_prs *p)
{
    pdp_scn *s = p->scn;
    p->argc = 0;
    int t;
    for (;;) {
        t = pdp_scn_ntok(s);
        // Operators have the lowest codes, so one comparison tells them from operands and the
        // other tokens.
        if (t < PDP_N_OPERATORS)
            break;
        switch (t) {
        case pdp_tok_unknown:
            // Between BX and EX an unknown operator is skipped together with the operands gathered
            // for it; elsewhere it is an error, which ends the level.
            if (p->compat < 1)
                pdp_scn_error(s, PDP_E_ILLTOKEN, msgtext(s, s->text), nullptr);
            logg(s, 4, "\tskipping unknown operator '%s' in BX..EX sequence (level %d)\n",
                 msgtext(s, s->text), p->compat);
            p->argc = 0;
            continue;
        case pdp_tok_eof: return pdp_tok_eof;
        case pdp_tok_arr_end:
        case pdp_tok_dict_end: JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
        default: break;
        }
        if (p->argc >= PDP_MAX_OPERANDS)
            JOV_FORMAT_ERROR(p->owner, PARSE_MODULE);
        pdp_operand &a = p->args[p->argc++];
        a.tok = t;
        a.ival = s->ival;
        a.rval = s->rval;
        a.text.clear();
        if (t == pdp_tok_string || t == pdp_tok_name) {
            a.text = s->text;
        } else if (t == pdp_tok_arr_begin || t == pdp_tok_dict_begin) {
            int close = t == pdp_tok_arr_begin ? pdp_tok_arr_end : pdp_tok_dict_end;
            // Keeps the raw bytes after the opening bracket, up to and including the closing one:
            // "[1 2]" leaves "1 2]" in a.text. Reading tokens rather than bytes finds the right
            // end, as a bracket inside a string does not count.
            pdp_scn_setbuf(s, &a.text);
            try {
                for (int depth = 1; depth > 0;) {
                    int k = pdp_scn_ntok(s);
                    if (k == pdp_tok_eof)
                        pdp_scn_error(s, PDP_E_UNEXPEOF, nullptr, nullptr);
                    if (k == t)
                        depth++;
                    else if (k == close)
                        depth--;
                }
            } catch (...) {
                // Otherwise the scanner would go on writing to a.text, and the next capture would
                // be refused.
                pdp_scn_setbuf(s, nullptr);
                throw;
            }
            pdp_scn_setbuf(s, nullptr);
        }
    }

    const op_row &r = op_table[t];
    p->op = t;
    pdc_core *pdc = jov_get_core(p->owner);
    if (pdc_logg_is_enabled(pdc, 5, trc_pdpage)) {
        char st[5], lg[5];
        state_letters(st, p->state);
        // An operator in a state where it is not legal is noted in the trace and otherwise handled
        // as usual.
        if ((p->state & r.legal) == 0) {
            state_letters(lg, r.legal);
            pdc_logg(pdc, "\t\tstate= %s (illegal, legal states: %s)\n", st, lg);
        } else {
            pdc_logg(pdc, "\t\tstate= %s\n", st);
        }
    }
    // The state and the colour flags change before the operand check, so they hold even when that
    // raises; pop_level can then still pass on the output flag.
    if (r.after != 0)
        p->state = r.after;
    if (r.colclass == 3) {
        // Not reset by Q, so one colour operator counts for the rest of this level.
        p->explicit_cs = true;
        logg(s, 5, "\t\texplicit setting of color space\n");
    } else if ((r.colclass == 1 || r.colclass == 2) && !p->explicit_cs) {
        p->output_wo_cs = true;
        logg(s, 5, "\t\ttext or vector output without previous explicit setting of color space\n");
    }
    check_operands(p, r);
    if (t == pdp_tok_BX) {
        // A counter, because BX sections may nest; an EX without a BX is ignored.
        p->compat++;
    } else if (t == pdp_tok_EX) {
        if (p->compat > 0)
            p->compat--;
    } else if (t == pdp_tok_BI) {
        // The caller sees the whole image as the single operator BI, since its dictionary, data
        // and EI are consumed here.
        skip_inline_image(p);
    }
    log_instr(p, r);
    return t;
}
