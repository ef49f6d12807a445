/* Token scanner for PostScript-like text. */
#include "pc_scan.h"

#include <cstring>

#include "pc_logging.h"

// State of one scan. cur points at the next unread byte and stays between start and end. The input
// buffer and the keyword table belong to the caller and are not copied, so both must outlive the
// scanner. The fields from tokpos on describe the latest token and are overwritten by the next
// pdc_scn_ntok.
struct pdc_scanner {
    pdc_core *pdc;
    const pdc_byte *start;
    const pdc_byte *cur;
    const pdc_byte *end;
    const pdc_keyconn *keywords;
    int n_keywords;
    // Offset just past the first byte of the token, so a token at the very start has position 1.
    int tokpos;
    int token;
    // The value of an integer, the cut-off value of a real, or the text length of a string, name
    // or word. Strings can contain NUL bytes, so their length must be taken from here.
    int ival;
    double rval;
    char *text;          /* value text, NUL-terminated (owned) */
    // Does not count the NUL; textlen + 1 never exceeds textcap.
    size_t textlen;
    size_t textcap;
};

namespace {

constexpr size_t SCN_TEXT_INIT = 64;

// The NUL byte counts as white space; the end marker -1 does not, so loops that skip white space
// stop at the end.
bool is_pdf_white(int c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_pdf_delimiter(int c)
{
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>'
        || c == '[' || c == ']' || c == '{' || c == '}';
}

bool is_letter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for everything that is not a hex digit, the end marker -1 included, so number loops
// need no separate end test.
int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* Gives back the byte that a getc returned; nothing after the end. */
void scn_ungetc(pdc_scanner *scn, int c)
{
    // Reading at the end did not move cur, so stepping back for -1 would deliver the last byte
    // twice.
    if (c != -1 && scn->cur > scn->start)
        --scn->cur;
}

void text_reset(pdc_scanner *scn)
{
    // Only the length is reset; the buffer keeps its size for the next token.
    scn->textlen = 0;
    scn->text[0] = '\0';
}

void text_putc(pdc_scanner *scn, int c)
{
    // Asks for room for the new byte and the NUL. With 64 bytes, a 63rd character still fits; the
    // 64th needs 65 and doubles the buffer to 128. The move may change the address of text.
    if (scn->textlen + 2 > scn->textcap) {
        size_t cap = scn->textcap * 2;
        scn->text = static_cast<char *>(pdc_realloc(scn->pdc, scn->text, cap, "pdc_scn_text"));
        scn->textcap = cap;
    }
    scn->text[scn->textlen++] = (char) c;
    scn->text[scn->textlen] = '\0';
}

void warn_byte(pdc_scanner *scn, int errnum, int c)
{
    pdc_core *pdc = scn->pdc;
    pdc_warning(pdc, errnum, pdc_errprintf(pdc, "x%02X", c & 0xFF), nullptr, nullptr,
                nullptr);
}

int set_token(pdc_scanner *scn, int token)
{
    scn->token = token;
    return token;
}

// Reads the rest of a string whose opening parenthesis is already consumed. Balanced inner
// parentheses belong to the text: (a(b)c) gives a(b)c with ival 5. If the input ends first, the
// token is an error.
int scan_string(pdc_scanner *scn)
{
    int depth = 1;

    for (;;) {
        int c = pdc_scn_getc(scn);
        if (c == -1)
            return PDC_TOK_ERROR;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                break;
        } else if (c == '\\') {
            c = pdc_scn_getc(scn);
            if (c == -1)
                return PDC_TOK_ERROR;
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                // An octal escape has one to three digits: \101 gives 65, and in \53x the x is put
                // back after 43. The mask below keeps one byte, so \777 becomes 255.
                for (int i = 1; i < 3; ++i) {
                    c = pdc_scn_getc(scn);
                    if (c < '0' || c > '7') {
                        scn_ungetc(scn, c);
                        break;
                    }
                    value = value * 8 + (c - '0');
                }
                c = value & 0xFF;
            } else {
                switch (c) {
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                default: break;
                }
            }
            // Escaped bytes skip the depth count, so \( and \) can stand unbalanced. For
            // characters without a special meaning only the backslash is dropped.
            text_putc(scn, c);
            continue;
        }
        text_putc(scn, c);
    }
    scn->ival = (int) scn->textlen;
    return PDC_TOK_STRING;
}

// Reads digit pairs up to the closing >. Bad digits do not end the token: each gives a warning and
// its low four bits are used, so G (0x47) counts as 7. Input that ends before a pair gives EOF,
// within a pair an error.
int scan_hexstring(pdc_scanner *scn)
{
    for (;;) {
        int c;
        do
            c = pdc_scn_getc(scn);
        while (c != -1 && c != 0 && is_pdf_white(c));
        if (c == -1)
            return PDC_TOK_EOF;
        if (c == '>')
            break;

        int high;
        if (c == 0) {
            warn_byte(scn, PDC_E_ERR_WHILE_SCANNING_BAD_HEX, c);
            high = 0;
        } else if ((high = hex_value(c)) < 0) {
            warn_byte(scn, PDC_E_ERR_WHILE_SCANNING_BAD_HEX, c);
            high = c & 0x0F;
        }

        c = pdc_scn_getc(scn);
        if (c == -1)
            return PDC_TOK_ERROR;
        // A missing last digit counts as 0: <ABC> gives the bytes AB C0.
        if (c == '>') {
            text_putc(scn, high << 4);
            break;
        }
        int low = hex_value(c);
        if (low < 0) {
            warn_byte(scn, PDC_E_ERR_WHILE_SCANNING_BAD_HEX, c);
            low = c & 0x0F;
        }
        text_putc(scn, (high << 4) | low);
    }
    scn->ival = (int) scn->textlen;
    return PDC_TOK_STRING;
}

// The slash is already consumed and does not become part of the text.
int scan_name(pdc_scanner *scn)
{
    int c = pdc_scn_getc(scn);
    if (c == -1)
        return PDC_TOK_EOF;
    text_putc(scn, c);
    for (;;) {
        c = pdc_scn_getc(scn);
        if (c == -1)
            return PDC_TOK_EOF;
        if (is_pdf_delimiter(c) || is_pdf_white(c))
            break;
        text_putc(scn, c);
    }
    // The byte that ended the name is given back, since it may start the next token, as the
    // bracket in /A[ does.
    scn_ungetc(scn, c);
    scn->ival = (int) scn->textlen;
    return PDC_TOK_NAME;
}

// Collects letters and asterisks after the first byte, then looks the word up. The comparison is
// exact and respects case; a match returns the code from the caller's table in place of
// PDC_TOK_WORD.
int scan_word(pdc_scanner *scn, int c)
{
    text_putc(scn, c);
    for (;;) {
        c = pdc_scn_getc(scn);
        if (c == -1 || !(is_letter(c) || c == '*'))
            break;
        text_putc(scn, c);
    }
    scn_ungetc(scn, c);
    scn->ival = (int) scn->textlen;

    // The table ends at n_keywords or at the first null word, whichever comes first. The lookup
    // runs before the end test below, so a keyword that ends the buffer is still recognized.
    for (int i = 0; i < scn->n_keywords && scn->keywords[i].word != nullptr; ++i)
        if (std::strcmp(scn->keywords[i].word, scn->text) == 0)
            return scn->keywords[i].code;
    return c == -1 ? PDC_TOK_EOF : PDC_TOK_WORD;
}

int scan_number(pdc_scanner *scn, int c)
{
    bool negative = false;
    unsigned int value = 0;   /* wraps instead of overflowing */

    if (c == '+' || c == '-') {
        negative = c == '-';
        c = pdc_scn_getc(scn);
        if (c == -1)
            return PDC_TOK_EOF;
    }
    if (!is_digit(c) && c != '.')
        warn_byte(scn, PDC_E_ERR_WHILE_SCANNING_BAD_DIGIT, c);

    while (is_digit(c)) {
        value = value * 10u + (unsigned) (c - '0');
        c = pdc_scn_getc(scn);
    }

    // The digits so far were a base: 16#FF gives 255. In 8#19 the 9 is no octal digit, so the
    // value is 1 and the 9 is put back for the next token.
    if (c == '#') {
        unsigned int base = value;
        value = 0;
        c = pdc_scn_getc(scn);
        if (base == 10 || base == 16 || base == 8) {
            for (;; c = pdc_scn_getc(scn)) {
                int d = hex_value(c);
                if (d < 0 || (unsigned) d >= base)
                    break;
                value = value * base + (unsigned) d;
            }
        } else {
            // After the warning the digits and letters are skipped, and the value remains 0.
            pdc_warning<PDC_E_ERR_WHILE_SCANNING_BAD_BASE>(
                scn->pdc, pdc_errprintf(scn->pdc, "%d", (int) base));
            while (is_digit(c) || is_letter(c))
                c = pdc_scn_getc(scn);
        }
    }

    int ival = (int) value;
    if (c == '.') {
        c = pdc_scn_getc(scn);
        if (c == -1)
            return PDC_TOK_EOF;
        if (is_digit(c)) {
            // Adds the fraction digit by digit: 12.5 is 12 + 5 * 0.1. The sign is applied at the
            // end, so -12.5 gives rval -12.5 and, cut toward zero, ival -12.
            double real = (double) ival;
            double factor = 0.1;
            while (is_digit(c)) {
                real += (c - '0') * factor;
                factor /= 10.0;
                c = pdc_scn_getc(scn);
            }
            scn_ungetc(scn, c);
            scn->rval = negative ? -real : real;
            scn->ival = (int) scn->rval;
            return PDC_TOK_REAL;
        }
        // A point without a digit after it gives a warning, and the part before it is returned as
        // an integer.
        warn_byte(scn, PDC_E_ERR_WHILE_SCANNING_BAD_DIGIT, c);
    }
    scn_ungetc(scn, c);
    // Negating as unsigned avoids overflow for the smallest int: the digits of -2147483648 wrap to
    // that value, and 0u minus it yields it again.
    scn->ival = negative ? (int) (0u - (unsigned) ival) : ival;
    // Filled in for integers too, so a caller that accepts any number can read rval alone.
    scn->rval = (double) scn->ival;
    return PDC_TOK_INTEGER;
}

}  // namespace

pdc_scanner *pdc_scn_new(pdc_core *pdc, const pdc_byte *buf, size_t len,
                         const pdc_keyconn *keywords, int n_keywords)
{
    pdc_scanner *scn = static_cast<pdc_scanner *>(
        pdc_malloc(pdc, sizeof(pdc_scanner), "pdc_scn_new"));
    scn->pdc = pdc;
    scn->start = buf;
    scn->cur = buf;
    // A null buffer makes an empty input whatever len says, and the first token is then EOF.
    scn->end = buf != nullptr ? buf + len : buf;
    scn->keywords = keywords;
    scn->n_keywords = keywords != nullptr ? n_keywords : 0;
    scn->tokpos = 0;
    scn->token = 0;
    scn->ival = 0;
    scn->rval = 0.0;
    scn->text = nullptr;
    scn->textlen = 0;
    scn->textcap = 0;
    // The caller has no pointer to the scanner yet, so a failed second allocation has to free it
    // here before the exception goes on.
    try {
        scn->text = static_cast<char *>(pdc_malloc(pdc, SCN_TEXT_INIT, "pdc_scn_new"));
    } catch (...) {
        pdc_free(pdc, scn);
        throw;
    }
    scn->textcap = SCN_TEXT_INIT;
    scn->text[0] = '\0';
    return scn;
}

// Frees the scanner and its text, but not the input or the keyword table. Null is accepted.
void pdc_scn_delete(pdc_scanner *scn)
{
    if (scn == nullptr)
        return;
    pdc_core *pdc = scn->pdc;
    pdc_free(pdc, scn->text);
    pdc_free(pdc, scn);
}

// Returns the next byte as 0 to 255, or -1 at the end, and keeps returning -1 from then on. It
// reads raw bytes, so a call between two tokens moves the position for pdc_scn_ntok.
int pdc_scn_getc(pdc_scanner *scn)
{
    if (scn->cur >= scn->end)
        return -1;
    return *scn->cur++;
}

// Skips white space and comments, then picks the token type from the first byte and leaves the
// details to the scan functions. The code is returned and also stored for pdc_scn_ctok. Earlier
// values are cleared first, so brackets leave an empty text and zero numbers.
int pdc_scn_ntok(pdc_scanner *scn)
{
    int c;

    text_reset(scn);
    scn->ival = 0;
    scn->rval = 0.0;

    for (;;) {
        c = pdc_scn_getc(scn);
        if (c == -1)
            return set_token(scn, PDC_TOK_EOF);
        if (is_pdf_white(c))
            continue;
        // A comment runs to a line feed, a carriage return or the byte 0x85.
        if (c == '%') {
            do
                c = pdc_scn_getc(scn);
            while (c != -1 && c != '\n' && c != '\r' && c != 0x85);
            if (c == -1)
                return set_token(scn, PDC_TOK_EOF);
            continue;
        }
        break;
    }
    scn->tokpos = (int) (scn->cur - scn->start);

    if (is_letter(c) || c == '"' || c == '\'')
        return set_token(scn, scan_word(scn, c));
    if (c == '+' || c == '-' || c == '.' || is_digit(c))
        return set_token(scn, scan_number(scn, c));

    switch (c) {
    case '(':
        return set_token(scn, scan_string(scn));
    case '<':
        // One byte of lookahead tells << from a hex string; any other byte is given back as the
        // first of the hex digits.
        c = pdc_scn_getc(scn);
        if (c == '<')
            return set_token(scn, PDC_TOK_DICTBEGIN);
        scn_ungetc(scn, c);
        return set_token(scn, scan_hexstring(scn));
    case '>':
        c = pdc_scn_getc(scn);
        if (c == '>')
            return set_token(scn, PDC_TOK_DICTEND);
        scn_ungetc(scn, c);
        return set_token(scn, PDC_TOK_ERROR);
    case '/':
        return set_token(scn, scan_name(scn));
    case '[':
        return set_token(scn, PDC_TOK_ARRAYBEGIN);
    case ']':
        return set_token(scn, PDC_TOK_ARRAYEND);
    case '{':
        return set_token(scn, PDC_TOK_PROCBEGIN);
    case '}':
        return set_token(scn, PDC_TOK_PROCEND);
    default:
        // The offending byte stays consumed, so a caller that goes on after the error moves
        // forward.
        return set_token(scn, PDC_TOK_ERROR);
    }
}

int pdc_scn_ctok(const pdc_scanner *scn)
{
    return scn->token;
}

int pdc_scn_cpos(const pdc_scanner *scn)
{
    return scn->tokpos;
}

int pdc_scn_ival(const pdc_scanner *scn)
{
    return scn->ival;
}

double pdc_scn_rval(const pdc_scanner *scn)
{
    return scn->rval;
}

// Points into the scanner's own buffer, so the text must be copied if it is needed after the next
// pdc_scn_ntok or pdc_scn_delete.
const char *pdc_scn_sval(const pdc_scanner *scn)
{
    return scn->text;
}
