/* Type 1 font programs: recognition of the PFA, PFB and LWFN forms, their
 * conversion into the clear-text, encrypted and trailer portions that a
 * FontFile stream holds, and the scan of a program's Encoding array.  The
 * encrypted portion is copied as bytes and never deciphered, except for a
 * look at its first bytes where a line end is ambiguous. */
#include "ft_type1.h"

#include <cstring>
#include <string>

#include "ft_rsrc.h"
#include "pc_chartabs.h"
#include "pc_logging.h"
#include "pc_util.h"
#include "pc_scan.h"

namespace {

// Ends the conversion of a damaged program; a null file name is reported as an empty string. The
// converters' checks have no else branch and read on after calling this, so it must not return,
// and the throw keeps the noreturn promise whatever pdc_error does.
[[noreturn]] void corrupt(pdc_core *pdc, const char *form, const char *filename)
{
    pdc_error(pdc, FNT_T1_E_CORRUPT, form, filename != nullptr ? filename : "", nullptr,
              nullptr);
    throw pdc_exception{FNT_T1_E_CORRUPT};   /* not reached */
}

bool is_hex(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Expects a character that is_hex has accepted. Digits sort below the letters, so the first test
// separates them. Clearing bit 0x20 folds lower case onto upper: 'c' (0x63) becomes 'C' (0x43) and
// gives 2 + 10 = 12.
int hexval(int c)
{
    if (c <= '9')
        return c - '0';
    return (c & ~0x20) - 'A' + 10;
}

/* Appends data[from..to) with CR and CR LF turned into LF. */
void append_normalised(std::string &buf, const pdc_byte *data, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++) {
        if (data[i] == '\r') {
            buf.push_back('\n');
            // The look ahead stays within the range, so a CR as its last byte still gives one LF
            // and nothing past `to` is read.
            if (i + 1 < to && data[i + 1] == '\n')
                i++;
        } else {
            buf.push_back((char) data[i]);
        }
    }
}

void take_buffer(pdc_core *pdc, const std::string &buf, fnt_t1_program *out)
{
    out->len = buf.size();
    // One byte more than the length is requested, so the size is never zero even for an empty
    // buffer. The extra byte is neither set nor counted in len.
    out->data = (pdc_byte *) pdc_malloc(pdc, buf.size() + 1, "fnt_t1_convert");
    std::memcpy(out->data, buf.data(), buf.size());
}

// Joins the segment bodies without their headers and adds each body's size to the length of its
// portion. The lengths are accumulated, so they must be zero on entry, which fnt_t1_convert sees
// to.
void convert_pfb(pdc_core *pdc, const pdc_byte *data, size_t len, const char *filename,
                 fnt_t1_program *out)
{
    /* Segments of one type in a row form one portion: a program split into
     * several binary segments still has one encrypted portion. */
    std::string buf;
    size_t pos = 0;
    int phase = 0;                    /* 0 clear text, 1 encrypted, 2 trailer */
    for (;;) {
        // Data that runs out before a type 3 segment is an error too: the marker is the one
        // regular way out of the loop.
        if (pos + 2 > len || data[pos] != 0x80)
            corrupt(pdc, "PFB", filename);
        int type = data[pos + 1];
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\treading segment of type x%02X", type);
        if (type == 3) {
            pdc_logg_cond(pdc, 5, trc_font, " (EOF)\n");
            break;
        }
        if (pos + 6 > len)
            corrupt(pdc, "PFB", filename);
        // The length is little-endian: the bytes 10 02 00 00 give 0x0210 = 528. Widening to size_t
        // before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
        size_t seglen = (size_t) data[pos + 2] | (size_t) data[pos + 3] << 8 |
                        (size_t) data[pos + 4] << 16 | (size_t) data[pos + 5] << 24;
        pdc_logg_cond(pdc, 5, trc_font, " and length x%04X", (unsigned) seglen);
        pos += 6;
        // The check above guarantees that pos is at most len, so this subtraction cannot wrap,
        // while pos + seglen could for a huge length.
        if (seglen > len - pos) {
            pdc_logg_cond(pdc, 5, trc_font, " unsuccessful\n");
            corrupt(pdc, "PFB", filename);
        }
        // Text stays in phase 0 until a binary segment has been seen; after that it is trailer.
        // The phase never goes back, so the portions lie in buf in the same order as the three
        // lengths.
        if (type == 1) {
            if (phase == 1)
                phase = 2;
        } else if (type == 2) {
            if (phase == 2)
                corrupt(pdc, "PFB", filename);
            phase = 1;
        } else {
            corrupt(pdc, "PFB", filename);
        }
        buf.append((const char *) data + pos, seglen);
        if (phase == 0)
            out->length1 += seglen;
        else if (phase == 1)
            out->length2 += seglen;
        else
            out->length3 += seglen;
        pos += seglen;
        pdc_logg_cond(pdc, 5, trc_font, " successful\n");
    }
    // A missing trailer is accepted, but the other two portions must have content. This also
    // catches a file that opens with a binary segment, since its clear text is empty.
    if (out->length1 == 0 || out->length2 == 0)
        corrupt(pdc, "PFB", filename);
    take_buffer(pdc, buf, out);
}

// Works in three steps: copy the lines of clear text, decode the hexadecimal lines, then copy the
// trailer. If the encrypted portion turns out to be binary, the second step starts again from its
// beginning and copies bytes instead.
void convert_pfa(pdc_core *pdc, const pdc_byte *data, size_t len, const char *filename,
                 fnt_t1_program *out)
{
    static const char eexec[] = "currentfile eexec";
    const size_t eexeclen = sizeof eexec - 1;
    std::string buf;
    size_t pos = 0;
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tread PFA data\n");

    /* clear text up to the line that ends with "currentfile eexec" */
    for (;;) {
        if (pos >= len)
            corrupt(pdc, "PFA", filename);
        size_t linestart = buf.size();
        while (pos < len && data[pos] != '\n' && data[pos] != '\r')
            buf.push_back((char) data[pos++]);
        // The clear text has to be closed by a line end, so data that stops within a line is
        // rejected even if that line ends in eexec.
        if (pos >= len)
            corrupt(pdc, "PFA", filename);
        size_t linelen = buf.size() - linestart;
        bool crlf = data[pos] == '\r' && pos + 1 < len && data[pos + 1] == '\n';
        // The three kinds of line end are written as a single LF, so length1 counts the bytes of
        // the result, not those of the file.
        pos += crlf ? 2 : 1;
        buf.push_back('\n');
        // The keyword has 17 characters and the LF just added makes 18. The comparison therefore
        // starts 18 bytes before the end of buf, and the test of linelen keeps it within the
        // current line. Text may stand before the keyword on its line, but none after it.
        if (buf.size() >= 18 && linelen >= eexeclen &&
            buf.compare(buf.size() - 1 - eexeclen, eexeclen, eexec) == 0) {
            break;
        }
    }
    out->length1 = buf.size();
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tend of ascii portion reached (length=%u)\n",
                  (unsigned) out->length1);

    /* encrypted portion as hexadecimal lines */
    const size_t encstart = pos;
    bool binary = false, zeros = false;
    // Holds the first digit of a pair, or -1 when none is waiting. It lives outside the line loop
    // so that a pair may be split by a line end.
    int nibble = -1;
    while (pos < len) {
        size_t ls = pos;
        while (pos < len && data[pos] != '\n' && data[pos] != '\r')
            pos++;
        size_t le = pos;
        if (pos < len)
            pos += (data[pos] == '\r' && pos + 1 < len && data[pos + 1] == '\n') ? 2 : 1;
        size_t nz = 0;
        while (ls + nz < le && data[ls + nz] == '0')
            nz++;
        // A line made up of 16 or more zeros and nothing else starts the trailer; a shorter run,
        // or one followed by other characters, is decoded as data. The line itself is copied as
        // text and so falls into length3, and the lines after it are copied further down.
        if (nz >= 16 && ls + nz == le) {
            buf.append((const char *) data + ls, le - ls);
            buf.push_back('\n');
            zeros = true;
            break;
        }
        for (size_t i = ls; i < le; i++) {
            int c = data[i];
            if (c == ' ' || c == '\t')
                continue;
            if (!is_hex(c)) {
                // Binary is considered only while no digit has been taken, that is, at the first
                // character that is not a blank. Once a digit has been accepted, a foreign
                // character means damage.
                if (out->length2 == 0 && nibble < 0) {
                    binary = true;
                    break;
                }
                corrupt(pdc, "PFA", filename);
            }
            if (nibble < 0) {
                nibble = hexval(c);
            } else {
                // For the digits "3F" the waiting nibble is 3, and 3 << 4 | 15 gives 0x3F. length2
                // thus counts decoded bytes, not digits.
                buf.push_back((char) (nibble << 4 | hexval(c)));
                out->length2++;
                nibble = -1;
            }
        }
        if (binary)
            break;
    }
    if (binary) {
        out->binary_pfa = pdc_true;
        buf.resize(out->length1);
        out->length2 = 0;
        /* the first byte of a binary encrypted portion is never white
         * space: blanks and line ends before it end the clear text */
        size_t start = encstart;
        while (start < len && (data[start] == '\n' || data[start] == '\r' ||
                               data[start] == ' ' || data[start] == '\t'))
            start++;
        // With no line structure to go by, the trailer is found as the first 16 consecutive '0'
        // characters.
        size_t end = start, run = 0;
        while (end < len) {
            if (data[end] == '0') {
                if (++run == 16)
                    break;
            } else {
                run = 0;
            }
            end++;
        }
        // The search stops on the sixteenth zero, so going back 15 lands on the first: zeros at
        // 100 to 115 stop it at 115, and 115 - 15 = 100. The run then belongs to the trailer.
        if (run == 16)
            end -= 15;
        buf.append((const char *) data + start, end - start);
        out->length2 = end - start;
        pos = end;
        // Without a run of zeros, end has reached len, there is no trailer and length3 becomes 0.
        zeros = pos < len;
    }
    if (out->length2 == 0)
        corrupt(pdc, "PFA", filename);
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tend of encrypted portion reached (length=%u)\n",
                  (unsigned) out->length2);
    if (zeros)
        append_normalised(buf, data, pos, len);
    // Taken as the remainder because normalising line ends can make the trailer shorter than its
    // source bytes.
    out->length3 = buf.size() - out->length1 - out->length2;
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tend of zeros portion reached (length=%u)\n",
                  (unsigned) out->length3);
    take_buffer(pdc, buf, out);
}

// Joins the POST resources in the order of the list, with the same phases as convert_pfb. The
// first byte of a resource is its type, the second is skipped, and the rest is the body.
void convert_lwfn(pdc_core *pdc, const pdc_byte *data, size_t len, const char *filename,
                  fnt_t1_program *out)
{
    std::vector<fnt_rsrc> all;
    if (!fnt_read_rsrc_map(data, len, all))
        corrupt(pdc, "LWFN", filename);
    std::vector<const fnt_rsrc *> posts = fnt_rsrc_of_type(all, FNT_RSRC_TYPE('P', 'O', 'S', 'T'));
    if (posts.empty())
        corrupt(pdc, "LWFN", filename);
    std::string buf;
    int phase = 0;
    bool ended = false;
    for (const fnt_rsrc *r : posts) {
        if (r->len < 2)
            corrupt(pdc, "LWFN", filename);
        int type = r->data[0];
        size_t n = r->len - 2;
        if (type == 0)                /* comment */
            continue;
        // Resources after the end marker are ignored, and a list without the marker is rejected
        // below, since the program may have been cut short.
        if (type == 5) {
            ended = true;
            break;
        }
        if (type == 1) {
            if (phase == 1)
                phase = 2;
        } else if (type == 2) {
            if (phase == 2)
                corrupt(pdc, "LWFN", filename);
            phase = 1;
        } else {
            corrupt(pdc, "LWFN", filename);
        }
        if (type == 1) {
            /* text resources keep the Macintosh CR line ends: normalise */
            size_t before = buf.size();
            append_normalised(buf, r->data + 2, 0, n);
            // Measured again after the copy, because a CR LF pair shrinks to one byte and the
            // lengths must match what is in buf.
            n = buf.size() - before;
        } else {
            buf.append((const char *) r->data + 2, n);
        }
        if (phase == 0)
            out->length1 += n;
        else if (phase == 1)
            out->length2 += n;
        else
            out->length3 += n;
    }
    if (!ended || out->length1 == 0 || out->length2 == 0)
        corrupt(pdc, "LWFN", filename);
    take_buffer(pdc, buf, out);
}

}  // namespace

// Tests the cheap signatures first and parses a resource map only when neither fits. The strings
// returned are the ones fnt_t1_convert compares against.
const char *fnt_t1_form(const pdc_byte *data, size_t len)
{
    if (len >= 1 && data[0] == 0x80)
        return "PFB";
    if (len >= 4 && (std::memcmp(data, "%!PS", 4) == 0 || std::memcmp(data, "%!Fo", 4) == 0))
        return "PFA";
    std::vector<fnt_rsrc> all;
    if (len >= 16 && fnt_read_rsrc_map(data, len, all) &&
        !fnt_rsrc_of_type(all, FNT_RSRC_TYPE('P', 'O', 'S', 'T')).empty())
        return "LWFN";
    return nullptr;
}

// A form other than "PFB" or "PFA" is taken as LWFN, so a null from fnt_t1_form must be handled
// before the call. The converters store the buffer as their last step; when they reject the data,
// out->data is still null from the memset.
void fnt_t1_convert(pdc_core *pdc, const char *form, const pdc_byte *data, size_t len,
                    const char *filename, fnt_t1_program *out)
{
    std::memset(out, 0, sizeof *out);
    if (std::strcmp(form, "PFB") == 0)
        convert_pfb(pdc, data, len, filename, out);
    else if (std::strcmp(form, "PFA") == 0)
        convert_pfa(pdc, data, len, filename, out);
    else
        convert_lwfn(pdc, data, len, filename, out);
}

void fnt_t1_free_program(pdc_core *pdc, fnt_t1_program *prog)
{
    pdc_free(pdc, prog->data);
    prog->data = nullptr;
    prog->len = 0;
}

// Copies nothing: the result points into data and is valid as long as data is. For a PFB this is
// the body of the first segment, cut to what is present: a stated length of 500 in 100 bytes of
// data gives 94.
void fnt_t1_cleartext(const pdc_byte *data, size_t len, const pdc_byte **text, size_t *textlen)
{
    *text = data;
    *textlen = len;
    if (len >= 6 && data[0] == 0x80 && data[1] == 1) {
        size_t seglen = (size_t) data[2] | (size_t) data[3] << 8 | (size_t) data[4] << 16 |
                        (size_t) data[5] << 24;
        *text = data + 6;
        *textlen = seglen < len - 6 ? seglen : len - 6;
    }
}

/* ---------------------------------------------------------------------- */
/* the built-in Encoding array                                             */

namespace {

// Numbering starts at PDC_TOK_FIRSTKEY so that the keywords do not collide with the scanner's own
// token values.
enum { kw_array = PDC_TOK_FIRSTKEY, kw_dup, kw_def, kw_readonly, kw_eexec };

const pdc_keyconn ps_keyword_list[] = {
    {"array", kw_array}, {"dup", kw_dup}, {"def", kw_def},
    {"readonly", kw_readonly}, {"eexec", kw_eexec}, {nullptr, 0}};

}  // namespace

// Looks for "/Encoding n array", then collects "dup code /name" entries until def or readonly
// closes the array. The names are gathered in a local table and the font is changed only after a
// complete scan.
int fnt_get_type1_glyphnames(fnt_font *font)
{
    pdc_core *pdc = font->pdc;
    if (font->img == nullptr || font->imglen <= 0)
        return 0;
    const pdc_byte *text = nullptr;
    size_t textlen = 0;
    fnt_t1_cleartext(font->img, (size_t) font->imglen, &text, &textlen);
    pdc_logg_cond(pdc, 2, trc_font, "\tParsing Type1 font \"%s\" for builtin encoding\n",
                  font->name != nullptr ? font->name : "");

    pdc_scanner *scn = pdc_scn_new(pdc, text, textlen, ps_keyword_list, 5);
    int result = 0;
    bool have = false;
    char **names = nullptr;
    try {
        for (;;) {
            int tok = pdc_scn_ntok(scn);
            // What follows eexec is encrypted and cannot be scanned as tokens. Stopping here
            // leaves result at 0, so an array that was not closed is dropped.
            if (tok == PDC_TOK_EOF || tok == kw_eexec || tok == PDC_TOK_ERROR)
                break;
            if (!have && tok == PDC_TOK_NAME && std::strcmp(pdc_scn_sval(scn), "Encoding") == 0) {
                int t2 = pdc_scn_ntok(scn);
                if (t2 == PDC_TOK_WORD)
                    break;            /* StandardEncoding and the like */
                if (t2 != PDC_TOK_INTEGER)
                    continue;
                int n = pdc_scn_ival(scn);
                if (pdc_scn_ntok(scn) != kw_array)
                    continue;
                pdc_logg_cond(pdc, 2, trc_font, "\tEncoding array of size %d found\n", n);
                // The table has 256 slots whatever size the program declares; n is only logged,
                // and codes outside 0 to 255 are skipped below.
                names = (char **) pdc_calloc(pdc, 256 * sizeof(char *), "fnt_get_type1_glyphnames");
                have = true;
                continue;
            }
            if (!have)
                continue;
            // In "dup 65 /A put" the integer and the name are consumed here, giving names[65] =
            // "A"; the "put" then matches no branch and is passed over.
            if (tok == kw_dup) {
                if (pdc_scn_ntok(scn) != PDC_TOK_INTEGER)
                    continue;
                int code = pdc_scn_ival(scn);
                if (pdc_scn_ntok(scn) == PDC_TOK_NAME) {
                    pdc_logg_cond(pdc, 5, trc_font, "\t\t\t%3d /%s\n", code, pdc_scn_sval(scn));
                    if (code >= 0 && code < 256) {
                        // If a code is given twice, the later name wins and the earlier copy is
                        // released.
                        pdc_free(pdc, names[code]);
                        names[code] = fnt_strdup(pdc, pdc_scn_sval(scn));
                    }
                } else {
                    pdc_logg_cond(pdc, 5, trc_font, "\t\t\t%3d (/name not found)\n", code);
                }
            } else if (tok == kw_def || tok == kw_readonly) {
                result = 1;
                break;
            }
        }
    } catch (...) {
        // The font does not own the table yet, so the scanner and the names gathered so far must
        // be released here before the exception goes on.
        pdc_scn_delete(scn);
        if (names != nullptr) {
            for (int i = 0; i < 256; i++)
                pdc_free(pdc, names[i]);
            pdc_free(pdc, names);
        }
        throw;
    }
    pdc_scn_delete(scn);
    if (result == 1) {
        // The font's previous names are released before their pointer is overwritten. The mask
        // bits then record that the new table belongs to the font, so it must not be freed here.
        fnt_cleanup_code_glyphnames(font);
        font->codenames = names;
        font->ownmask |= FNT_MASK_CODENAMES | FNT_MASK_OWNCODENAMES;
    } else if (names != nullptr) {
        for (int i = 0; i < 256; i++)
            pdc_free(pdc, names[i]);
        pdc_free(pdc, names);
    }
    return result;
}

/* ---------------------------------------------------------------------- */
/* glyph names to Unicode values                                           */

int fnt_t1_glyphname2unicode(pdc_core *pdc, const char *name)
{
    if (name == nullptr)
        return -1;
    int uv = pdc_glyphname2unicode(pdc, name);
    // Zero is passed on as a result: it stops the second lookup, and fnt_t1_map_glyphname treats
    // it like a missing value.
    if (uv >= 0)
        return uv;
    /* a glyph named for its character: uni021B, u1D400 */
    uv = pdc_resolve_unicodename(name);
    // Surrogates and values beyond U+10FFFF are no characters, so a name that spells one counts as
    // unknown.
    if (uv > 0 && uv <= 0x10FFFF && (uv < 0xD800 || uv > 0xDFFF))
        return uv;
    return -1;
}

void fnt_t1_map_glyphname(fnt_font *font, int gid, const char *name, pdc_bool always)
{
    int uv = fnt_t1_glyphname2unicode(font->pdc, name);
    // Names with no value and names with several both get a private-use value, so the glyph can
    // still be reached.
    if (uv < 1)
        uv = fnt_get_nextpua(font);
    fnt_map_gid(font, gid, (pdc_uint32) uv);
    bool pua = uv >= FNT_PUA_FIRST && uv <= FNT_PUA_LAST;
    if (pua)
        fnt_set_puabit(font, (pdc_uint32) uv);
    // The order of the tests matters: unidirect is indexed only for values up to 0x04FF and only
    // when it exists. Without `always`, a second glyph for U+0041 leaves the first in place,
    // because unidirect[0x41] is already set.
    if (always || uv > 0x04FF || font->unidirect == nullptr || font->unidirect[uv] == 0)
        fnt_insert_unicode(font, (pdc_uint32) uv, gid, pdc_true);
}
