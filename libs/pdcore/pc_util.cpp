/* String and number utilities. */
#include "pc_util.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pc_optparse.h"
#include "pc_printf.h"
#include "pc_runtime.h"
#include "pc_string.h"
#include "pc_textconv.h"

/* ======================== character classes ======================== */

const pdc_ushort pdc_ctype[256] = {
    0x1000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 00 */
    0x0000, 0x1010, 0x1010, 0x0010, 0x1010, 0x1010, 0x0000, 0x0000,  /* 08 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 10 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 18 */
    0x1030, 0x0008, 0x0008, 0x0008, 0x0008, 0x0408, 0x0008, 0x0008,  /* 20 */
    0x0408, 0x0408, 0x0008, 0x0808, 0x0008, 0x0808, 0x0808, 0x0408,  /* 28 */
    0x0B04, 0x0B04, 0x0B04, 0x0B04, 0x0B04, 0x0B04, 0x0B04, 0x0B04,  /* 30 */
    0x0A04, 0x0A04, 0x0008, 0x0008, 0x0408, 0x0008, 0x0408, 0x0008,  /* 38 */
    0x0008, 0x0202, 0x0202, 0x0202, 0x0202, 0x0202, 0x0202, 0x0002,  /* 40 */
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  /* 48 */
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  /* 50 */
    0x0002, 0x0002, 0x0002, 0x0408, 0x0008, 0x0408, 0x0008, 0x0008,  /* 58 */
    0x0008, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0001,  /* 60 */
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001,  /* 68 */
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001,  /* 70 */
    0x0001, 0x0001, 0x0001, 0x0408, 0x0008, 0x0408, 0x0008, 0x0000,  /* 78 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 80 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 88 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 90 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* 98 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* A0 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* A8 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* B0 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* B8 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* C0 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* C8 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* D0 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* D8 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* E0 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* E8 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* F0 */
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  /* F8 */
};

/* ======================== comparison and length ======================== */

int pdc_stricmp(const char *s1, const char *s2)
{
    // Null equals null and sorts before a non-null string. The other comparison functions below
    // follow the same order.
    if (s1 == s2)
        return 0;
    if (s1 == nullptr)
        return -1;
    if (s2 == nullptr)
        return 1;
    for (;; s1++, s2++) {
        // The cast keeps bytes above 0x7F positive where char is signed; otherwise they would
        // reach pdc_tolower as negative numbers.
        int c1 = pdc_tolower(static_cast<pdc_byte>(*s1));
        int c2 = pdc_tolower(static_cast<pdc_byte>(*s2));
        // A shared NUL ends the loop with 0. If one string is a prefix of the other, its NUL meets
        // a character and the shorter one sorts first.
        if (c1 != c2 || c1 == 0)
            return c1 - c2;
    }
}

int pdc_stricmp_a(const char *s1, const char *s2)
{
    return pdc_stricmp(s1, s2);
}

int pdc_strincmp(const char *s1, const char *s2, int n)
{
    // A count of zero or less compares nothing and yields equality, even when one side is null.
    if (s1 == s2 || n <= 0)
        return 0;
    if (s1 == nullptr)
        return -1;
    if (s2 == nullptr)
        return 1;
    for (int i = 0; i < n; i++) {
        int c1 = pdc_tolower(static_cast<pdc_byte>(s1[i]));
        int c2 = pdc_tolower(static_cast<pdc_byte>(s2[i]));
        if (c1 != c2 || c1 == 0)
            return c1 - c2;
    }
    return 0;
}

int pdc_strcmp(const char *s1, const char *s2)
{
    if (s1 == s2)
        return 0;
    if (s1 == nullptr)
        return -1;
    if (s2 == nullptr)
        return 1;
    return std::strcmp(s1, s2);
}

int pdc_wstrcmp(const char *s1, const char *s2)
{
    if (s1 == s2)
        return 0;
    if (s1 == nullptr)
        return -1;
    if (s2 == nullptr)
        return 1;
    // The lengths are taken first because UTF-16 text contains zero bytes that would stop strcmp.
    // The common part is compared byte by byte, and on a tie the shorter text sorts first.
    size_t l1 = pdc_strlen(s1), l2 = pdc_strlen(s2);
    int r = std::memcmp(s1, s2, l1 < l2 ? l1 : l2);
    if (r != 0)
        return r;
    return l1 < l2 ? -1 : (l1 > l2 ? 1 : 0);
}

int pdc_name2idx(const char **names, int size, const char *name)
{
    // Binary search: names must be sorted ascending in strcmp order, upper and lower case
    // distinct, or entries are missed. A size of 0 skips the loop and gives -1.
    int lo = 0, hi = size - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int r = std::strcmp(name, names[mid]);
        if (r == 0)
            return mid;
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

size_t pdc_wstrlen(const char *text)
{
    size_t i = 0;
    // Both bytes of an aligned pair must be zero. In big-endian text, the units 0x4200 and 0x0043
    // put two zero bytes side by side across a unit boundary, and the step of two passes over
    // them.
    while (text[i] != 0 || text[i + 1] != 0)
        i += 2;
    return i;
}

size_t pdc_strlen(const char *text)
{
    // Text recognized as UTF-16 ends at a zero pair; other text ends at the first zero byte.
    if (pdc_is_utf16(text))
        return pdc_wstrlen(text);
    return std::strlen(text);
}

size_t pdc_strspn(const char *text, const char *set)
{
    return std::strspn(text, set);
}

int pdc_check_text_length(pdc_core *pdc, const char **text, int len, int maxlen)
{
    // A null text is replaced in the caller's variable by an empty string, so the caller can read
    // it without a test of its own.
    if (*text == nullptr) {
        *text = "";
        return 0;
    }
    if (len < 0 || len > maxlen) {
        char n1[32], n2[32];
        *pdc_off_t2a(n1, len, 0, ' ', pdc_false, pdc_false) = 0;
        *pdc_off_t2a(n2, maxlen, 0, ' ', pdc_false, pdc_false) = 0;
        pdc_error<PDC_E_STRING_LENGTH_BAD>(pdc, n1, n2);
    }
    // Zero stands for a NUL-terminated text whose length is still to be found.
    if (len == 0)
        len = static_cast<int>(std::strlen(*text));
    return len;
}

/* ======================== copies ======================== */

char *pdc_strdup2(pdc_core *pdc, const char *text, size_t len)
{
    if (text == nullptr)
        return nullptr;
    // Two extra bytes leave the copy terminated both as a byte string and as UTF-16. The text may
    // contain zeros, since len alone decides how much is copied.
    char *buf = static_cast<char *>(pdc_malloc(pdc, len + 2, "pdc_strdup2"));
    std::memcpy(buf, text, len);
    buf[len] = 0;
    buf[len + 1] = 0;
    return buf;
}

char *pdc_strdup(pdc_core *pdc, const char *text)
{
    if (text == nullptr)
        return nullptr;
    // pdc_strlen also measures UTF-16, so such a text is copied whole and not cut at its first
    // zero byte.
    size_t len = pdc_strlen(text);
    char *buf = static_cast<char *>(pdc_malloc(pdc, len + 2, "pdc_strdup"));
    std::memcpy(buf, text, len);
    buf[len] = 0;
    buf[len + 1] = 0;
    return buf;
}

void pdc_replace_string(pdc_core *pdc, char **field, const char *value)
{
    // The copy is made before the old string is freed, so value may point into *field. If the
    // allocation raises, the field still holds its old string.
    char *copy = pdc_strdup(pdc, value);
    if (*field != nullptr)
        pdc_free(pdc, *field);
    *field = copy;
}

char *pdc_strdup_ext(pdc_core *pdc, const char *text, int flags, const char *fn)
{
    if (text == nullptr)
        return nullptr;
    if (fn == nullptr)
        fn = "pdc_strdup_ext";

    bool hasbom = pdc_is_utf8_bom(text);
    const char *src = text;
    size_t prefix = 0;

    // At most one mark ends up in front: it is added when asked for and absent, or skipped when
    // unwanted and present. With neither flag the start is copied as it is.
    if ((flags & PDC_DUP_WITHBOM) && !hasbom)
        prefix = 3;
    else if ((flags & PDC_DUP_NOBOM) && hasbom)
        src += 3;

    size_t len = std::strlen(src);
    // The limit of 255 bytes includes an added mark, so 300 bytes of text with a new mark keep 252
    // of their own.
    if ((flags & PDC_DUP_MAXSTRLEN) && prefix + len > 255)
        len = 255 - prefix;

    size_t size = prefix + len + 2;
    char *buf = (flags & PDC_DUP_TMPALLOC)
                    ? static_cast<char *>(pdc_malloc_tmp(pdc, size, fn, nullptr, nullptr))
                    : static_cast<char *>(pdc_malloc(pdc, size, fn));
    if (prefix)
        std::memcpy(buf, "\xEF\xBB\xBF", 3);
    std::memcpy(buf + prefix, src, len);
    buf[prefix + len] = 0;
    buf[prefix + len + 1] = 0;
    return buf;
}

char *pdc_strdup_withbom(pdc_core *pdc, const char *text)
{
    return pdc_strdup_ext(pdc, text, PDC_DUP_WITHBOM, "pdc_strdup_withbom");
}

char *pdc_strdup_tmp(pdc_core *pdc, const char *text)
{
    return pdc_strdup_ext(pdc, text, PDC_DUP_TMPALLOC, "pdc_strdup_tmp");
}

const char *pdc_utf8strprint(pdc_core *pdc, const char *text)
{
    return pdc_strdup_ext(pdc, text, PDC_DUP_NOBOM | PDC_DUP_TMPALLOC | PDC_DUP_MAXSTRLEN,
                          "pdc_utf8strprint");
}

char *pdc_strdup_convert(pdc_core *pdc, pdc_encodingvector *encto,
                         pdc_encodingvector *encfrom, const char *text, int flags,
                         const char *fn)
{
    // flags go to pdc_strdup_ext and so decide which kind of memory the caller gets back. A null
    // encoding, or the same one on both sides, returns the plain copy.
    char *copy = pdc_strdup_ext(pdc, text, flags, fn != nullptr ? fn : "pdc_strdup_convert");
    if (copy == nullptr || encto == nullptr || encfrom == nullptr || encto == encfrom)
        return copy;
    for (pdc_byte *s = reinterpret_cast<pdc_byte *>(copy); *s; s++) {
        // Each byte goes to Unicode through encfrom and back to a byte through encto, in place.
        // That works because one byte always yields one byte.
        pdc_ushort uv = encfrom->unicodes[*s];
        int code = uv != 0 ? pdc_get_encoding_bytecode(pdc, encto, uv) : -1;
        *s = static_cast<pdc_byte>(code > 0 ? code : 0);
        if (*s == 0)
            break;   /* the text ends where a byte has no counterpart */
    }
    return copy;
}

int pdc_convert_pascal_str(const char *pascal, char *out)
{
    // The first byte is the length, read unsigned as 0 to 255. out needs room for that many bytes
    // plus the NUL, 256 at the most, and must not overlap the input.
    int len = static_cast<pdc_byte>(pascal[0]);
    std::memcpy(out, pascal + 1, static_cast<size_t>(len));
    out[len] = 0;
    return len;
}

char *pdc_strtolower(char *text)
{
    for (char *s = text; *s; s++)
        *s = static_cast<char>(pdc_tolower(static_cast<pdc_byte>(*s)));
    return text;
}

char *pdc_strtoupper(char *text)
{
    for (char *s = text; *s; s++)
        *s = static_cast<char>(pdc_toupper(static_cast<pdc_byte>(*s)));
    return text;
}

char *pdc_strtrim(char *text)
{
    // Trims the end only, by moving the NUL forward; a text of nothing but white space becomes
    // empty.
    size_t len = std::strlen(text);
    while (len > 0 && pdc_isspace(static_cast<pdc_byte>(text[len - 1])))
        len--;
    text[len] = 0;
    return text;
}

char *pdc_str2trim(char *text)
{
    // Trimming the end first makes an all-blank text empty, so the scan from the front stops at
    // once.
    pdc_strtrim(text);
    size_t lead = 0;
    while (text[lead] != 0 && pdc_isspace(static_cast<pdc_byte>(text[lead])))
        lead++;
    // Source and target overlap, hence memmove; the extra byte carries the NUL along.
    if (lead > 0)
        std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    return text;
}

int pdc_move_utf8bom(char *text, int len, pdc_bool keepout)
{
    if (text == nullptr)
        return 0;
    size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
    // A positive len describes text without a NUL. Otherwise the NUL is copied too, so that the
    // shortened text is terminated again.
    size_t total = len > 0 ? n : n + 1;   /* keep the NUL of a terminated text */
    size_t w = 0;
    bool removed = false;

    for (size_t r = 0; r < total;) {
        // The bound on r keeps the test for a mark inside the text. Marks are skipped wherever
        // they occur, and the remaining bytes close up behind w.
        if (r + 3 <= n && pdc_is_utf8_bom(text + r)) {
            r += 3;
            removed = true;
            continue;
        }
        text[w++] = text[r++];
    }
    size_t newlen = len > 0 ? w : w - 1;
    // At least three bytes were removed, so one mark fits at the front without enlarging the
    // buffer. With len 9 and a mark in the middle, w is 6 and the result is 9 again. With keepout
    // the text stays without a mark and the result is 6.
    if (removed && !keepout) {
        std::memmove(text + 3, text, len > 0 ? newlen : newlen + 1);
        std::memcpy(text, "\xEF\xBB\xBF", 3);
        newlen += 3;
    }
    return static_cast<int>(newlen);
}

int pdc_get_string_value(const pdc_byte *text, int i, int charlen, pdc_bool swap)
{
    // i counts characters, not bytes. A charlen other than 1 is read as two bytes.
    if (charlen == 1)
        return text[i];
    pdc_ushort u;
    // memcpy reads the unit even if text is not aligned for a 16-bit access.
    std::memcpy(&u, text + 2 * i, 2);
    if (swap)
        u = static_cast<pdc_ushort>((u >> 8) | (u << 8));
    return u;
}

int pdc_inflate_ascii(const char *text, int len, char *out, int textformat)
{
    // out must hold four bytes per character for UTF-32 and two otherwise. No terminator is
    // written, and the result is the number of bytes stored.
    size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
    size_t j = 0;
    for (size_t i = 0; i < n; i++) {
        if (textformat == 8) {            /* UTF-16BE */
            out[j++] = 0;
            out[j++] = text[i];
        } else if (textformat == 10) {    /* UTF-32 */
            out[j++] = text[i];
            out[j++] = 0;
            out[j++] = 0;
            out[j++] = 0;
        } else {
            out[j++] = text[i];
            out[j++] = 0;
        }
    }
    return static_cast<int>(j);
}

char *pdc_str2hexstr(pdc_core *pdc, const char *data, int len, const char *prefix,
                     int flags, const char *fn)
{
    if (data == nullptr)
        return nullptr;
    if (prefix == nullptr)
        prefix = "";
    if (fn == nullptr)
        fn = "pdc_str2hexstr";
    size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(data);
    size_t plen = std::strlen(prefix);
    // Prefix and two digits per byte, plus the NUL: three bytes with a prefix of two characters
    // need 3 * 4 + 1 = 13.
    size_t size = n * (plen + 2) + 1;
    char *buf = (flags & PDC_DUP_TMPALLOC)
                    ? static_cast<char *>(pdc_malloc_tmp(pdc, size, fn, nullptr, nullptr))
                    : static_cast<char *>(pdc_malloc(pdc, size, fn));
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        std::memcpy(p, prefix, plen);
        p = pdc_uoff_t2a(p + plen, static_cast<pdc_byte>(data[i]), 2, '0', 16, pdc_false);
    }
    *p = 0;
    return buf;
}

const char *pdc_insert_ringstring(pdc_core *pdc, char *buf, size_t len)
{
    if (buf == nullptr)
        return nullptr;
    // The ring is created on first use and kept in the core.
    if (pdc->bstr_ring == nullptr)
        pdc->bstr_ring = pdc_bsrb_new(pdc, 10);
    pdc_bs *s = pdc_bsrb_next(static_cast<pdc_bsrb *>(pdc->bstr_ring));
    // The content is copied into the next ring entry, then buf is freed. The pointer returned
    // belongs to the ring and must not be freed by the caller.
    pdc_bs_write(s, buf, len);
    pdc_free(pdc, buf);
    return pdc_bs_get_cptr(s);
}

/* ======================== lists ======================== */

int pdc_split_stringlist(pdc_core *pdc, const char *text, const char *separators,
                         int flags, char ***stringlist)
{
    static const char fn[] = "pdc_split_stringlist";
    const char *sep = separators != nullptr ? separators : " \f\n\r\t\v";
    // strchr also finds the terminating NUL of the set, so without the test for 0 the end of the
    // text would count as a separator.
    auto issep = [sep](char c) { return c != 0 && std::strchr(sep, c) != nullptr; };

    if (stringlist != nullptr)
        *stringlist = nullptr;
    if (text == nullptr)
        return 0;

    const char *s = text;
    while (issep(*s))
        s++;
    // Empty or blank text returns 0 and leaves *stringlist null, which pdc_cleanup_stringlist
    // accepts. From here on a non-separator follows, so there is at least one item.
    if (*s == 0)
        return 0;
    if (pdc_is_utf8_bom(s)) {
        s += 3;
        while (issep(*s))
            s++;
        if (*s == 0)
            return 0;
    }

    // Brace grouping and quote grouping exclude each other; braces win when both flags are set.
    const bool braces = (flags & PDC_SPLIT_ISOPTLIST) != 0;
    const bool quotes = !braces && (flags & PDC_SPLIT_ISARGLIST) != 0;

    std::string out;                 /* all items, each NUL-terminated */
    std::vector<size_t> starts;
    int depth = 0;
    bool quoted = false;
    bool initem = false;
    size_t nbs = 0;                  /* backslashes right before the current char */

    /* remove the escaping backslash and half of the ones before it */
    auto unescape = [&out](size_t count) {
        // For an odd run of backslashes before a brace or quote, the last one is the escape and
        // the pairs before it are halved. Three backslashes give keep = 1, so two are removed and
        // one stays.
        size_t keep = (count - 1) / 2;
        out.resize(out.size() - (count - keep));
    };

    for (; *s; s++) {
        char c = *s;
        bool grouped = depth > 0 || quoted;

        // Separators split only outside braces and quotes, so "{a b} c" gives the items "a b" and
        // "c".
        if (!grouped && issep(c)) {
            if (initem) {
                out.push_back(0);
                initem = false;
            }
            nbs = 0;
            continue;
        }
        // The item starts at its first character even if that is a brace or quote which is then
        // dropped, so "{}" gives an empty item.
        if (!initem) {
            starts.push_back(out.size());
            initem = true;
        }

        if (braces && (c == '{' || c == '}')) {
            if (nbs % 2 == 0) {
                if (c == '{') {
                    // The outermost braces are dropped and inner ones kept: "{a {b c}}" gives "a
                    // {b c}", which can be split again as a list.
                    depth++;
                    if (depth != 1)
                        out.push_back(c);
                } else {
                    depth--;
                    if (depth != 0)
                        out.push_back(c);
                }
            } else {
                // Deeper than one level the backslashes stay, because the inner list is still text
                // and needs its escapes when it is split later.
                if (depth <= 1)
                    unescape(nbs);
                out.push_back(c);
            }
        } else if (quotes && c == '"') {
            if (nbs % 2 == 0) {
                // An unescaped quote is not stored; it just switches grouping on or off, even in
                // the middle of an item.
                quoted = !quoted;
            } else {
                unescape(nbs);
                out.push_back(c);
            }
        } else {
            out.push_back(c);
        }
        // An even run before a brace or quote leaves it active and an odd run escapes it, so the
        // run length must start over at any other character.
        nbs = c == '\\' ? nbs + 1 : 0;
    }
    if (initem)
        out.push_back(0);

    int count = static_cast<int>(starts.size());
    // Without a stringlist the caller gets just the count and nothing is allocated.
    if (stringlist != nullptr) {
        size_t bufsize = out.size() + 1;
        char *buf = static_cast<char *>(pdc_malloc(pdc, bufsize, fn));
        std::memcpy(buf, out.data(), out.size());
        buf[out.size()] = 0;
        // Rounds the number of pointers up to a multiple of 16: 17 items reserve 32. Entries
        // beyond count are not initialized.
        size_t cap = (starts.size() + 15) / 16 * 16;
        char **list;
        try {
            list = static_cast<char **>(pdc_malloc(pdc, cap * sizeof(char *), fn));
        } catch (...) {
            // If the pointer array can't be allocated, buf has no owner yet and has to be freed
            // here.
            pdc_free(pdc, buf);
            throw;
        }
        for (size_t i = 0; i < starts.size(); i++)
            list[i] = buf + starts[i];
        *stringlist = list;
    }
    // A negative count reports unbalanced braces or an open quote. The list has been delivered all
    // the same, so the caller must still free it.
    return (depth != 0 || quoted) ? -count : count;
}

char **pdc_cleanup_stringlist(pdc_core *pdc, char **stringlist)
{
    if (stringlist != nullptr) {
        // The items share one buffer and the first starts at offset 0, so freeing stringlist[0]
        // releases the text of them all. Callers must not change that first pointer. The null
        // returned can be assigned to the list variable.
        pdc_free(pdc, stringlist[0]);
        pdc_free(pdc, stringlist);
    }
    return nullptr;
}

/* ======================== numbers ======================== */

static int hexval(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static void store_int(void *result, int flags, long long v)
{
    // The flags fix how many bytes are written: 1, 2 or, with neither flag, 4. The variable behind
    // result must match, and memcpy makes its alignment irrelevant.
    if (flags & PDC_INT_CHAR) {
        pdc_byte b = static_cast<pdc_byte>(v);
        std::memcpy(result, &b, 1);
    } else if (flags & PDC_INT_SHORT) {
        pdc_ushort s = static_cast<pdc_ushort>(v);
        std::memcpy(result, &s, 2);
    } else {
        pdc_uint32 i = static_cast<pdc_uint32>(v);
        std::memcpy(result, &i, 4);
    }
}

pdc_bool pdc_str2integer(const char *text, int flags, void *result)
{
    // Storing 0 first means that a failed parse leaves 0 rather than an old value.
    store_int(result, flags, 0);
    if (text == nullptr)
        return pdc_false;

    const char *s = text;
    bool neg = false;
    if (*s == '-') {
        if (flags & PDC_INT_UNSIGNED)
            return pdc_false;
        neg = true;
        s++;
    } else if (*s == '+') {
        s++;
    }
    // A sign alone is no number.
    if (s != text && *s == 0)
        return pdc_false;

    bool hex = (flags & PDC_INT_HEXADEC) != 0;
    bool angle = false;
    if (!(flags & PDC_INT_DEC)) {
        // Accepts "<1F>", "x1F" and "0x1F", all 31, even without PDC_INT_HEXADEC. The angle form
        // can't follow a sign, since s must still be at the start. PDC_INT_DEC turns the prefixes
        // off.
        if (*s == '<' && s == text) {
            angle = hex = true;
            s++;
        } else if (*s == 'x' || *s == 'X') {
            hex = true;
            s++;
        } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            hex = true;
            s += 2;
        }
        if (hex && *s == 0)
            return pdc_false;
    }

    // v is tested after each digit, so before the next step it is at most 2^33. Even times 16 that
    // is 2^37, far from overflowing 64 bits.
    const unsigned long long limit = 1ULL << 33;   /* beyond any 32-bit range */
    unsigned long long v = 0;
    int ndigits = 0;
    if (hex) {
        for (int d; (d = hexval(static_cast<pdc_byte>(*s))) >= 0; s++, ndigits++)
            if ((v = v * 16 + static_cast<unsigned>(d)) > limit)
                return pdc_false;
    } else if (flags & PDC_INT_OCTAL) {
        for (; *s >= '0' && *s <= '9'; s++, ndigits++) {
            if (*s > '7')
                return pdc_false;
            if ((v = v * 8 + static_cast<unsigned>(*s - '0')) > limit)
                return pdc_false;
        }
    } else {
        for (; *s >= '0' && *s <= '9'; s++, ndigits++)
            if ((v = v * 10 + static_cast<unsigned>(*s - '0')) > limit)
                return pdc_false;
    }
    if (ndigits == 0)
        return pdc_false;
    if (angle) {
        if (*s != '>')
            return pdc_false;
        s++;
    }
    // The digits must reach the end of the text: "12pt" fails.
    if (*s != 0)
        return pdc_false;

    long long sv = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    long long lo, hi;
    bool uns = (flags & PDC_INT_UNSIGNED) != 0;
    if (flags & PDC_INT_CHAR) {
        lo = uns ? 0 : -128;
        hi = uns ? 255 : 127;
    } else if (flags & PDC_INT_SHORT) {
        lo = uns ? 0 : -32768;
        hi = uns ? 65535 : 32767;
    } else {
        lo = uns ? 0 : -2147483648LL;
        hi = uns ? 4294967295LL : 2147483647LL;
    }
    // The range follows width and sign: "200" fits PDC_INT_CHAR with PDC_INT_UNSIGNED but fails
    // without it, where the upper bound is 127.
    if (sv < lo || sv > hi)
        return pdc_false;
    store_int(result, flags, sv);
    return pdc_true;
}

pdc_bool pdc_str2integer_ext(pdc_core *pdc, const char *text, int nchars, int dupflags,
                             int flags, void *result)
{
    if (text == nullptr) {
        store_int(result, flags, 0);
        return pdc_false;
    }
    // A negative nchars, or one beyond the end, takes the whole text.
    size_t len = std::strlen(text);
    if (nchars >= 0 && static_cast<size_t>(nchars) < len)
        len = static_cast<size_t>(nchars);
    char *copy = (dupflags & PDC_DUP_TMPALLOC)
                     ? static_cast<char *>(pdc_malloc_tmp(pdc, len + 1, "pdc_str2integer_ext",
                                                          nullptr, nullptr))
                     : static_cast<char *>(pdc_malloc(pdc, len + 1, "pdc_str2integer_ext"));
    // pdc_str2integer insists on a NUL right after the number, so the part is copied out first.
    // "12pt" with nchars 2 is parsed as "12".
    std::memcpy(copy, text, len);
    copy[len] = 0;
    pdc_bool ok = pdc_str2integer(copy, flags, result);
    if (dupflags & PDC_DUP_TMPALLOC)
        pdc_free_tmp(pdc, copy);
    else
        pdc_free(pdc, copy);
    return ok;
}

pdc_bool pdc_str2double(const char *text, double *result)
{
    *result = 0;
    if (text == nullptr)
        return pdc_false;

    const char *s = text;
    bool neg = false;
    if (*s == '-' || *s == '+') {
        neg = *s == '-';
        s++;
        if (*s == 0)
            return pdc_false;
    }

    std::string intpart, fracpart;
    while (*s >= '0' && *s <= '9')
        intpart.push_back(*s++);
    // Point and comma both serve as decimal sign, and at least one digit must follow: ".5" and
    // "1,5" are accepted, "5." is not.
    if (*s == '.' || *s == ',') {
        s++;
        while (*s >= '0' && *s <= '9')
            fracpart.push_back(*s++);
        if (fracpart.empty())
            return pdc_false;
    }
    if (intpart.empty() && fracpart.empty())
        return pdc_false;

    // The number is rebuilt with a point and digits on both sides, so ",5" becomes "0.5".
    // from_chars does not depend on the locale.
    std::string num = (intpart.empty() ? std::string("0") : intpart) + "." +
                      (fracpart.empty() ? std::string("0") : fracpart);
    double mantissa = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), mantissa);
    if (r.ec != std::errc())
        return pdc_false;

    if (*s == 'e' || *s == 'E') {
        s++;
        // An exponent letter with nothing behind it counts as one power of ten, so "1.5e" gives
        // 15.
        if (*s == 0) {
            mantissa *= 10;
        } else {
            bool eneg = false;
            if (*s == '-' || *s == '+') {
                eneg = *s == '-';
                s++;
            }
            if (!(*s >= '0' && *s <= '9'))
                return pdc_false;
            long exp = 0;
            while (*s >= '0' && *s <= '9') {
                // Further digits are consumed but no longer added, so exp stays below 1000000 and
                // can't overflow. Such values fail the magnitude test that follows.
                if (exp < 100000)
                    exp = exp * 10 + (*s - '0');
                s++;
            }
            if (*s != 0)
                return pdc_false;
            if (std::fabs(std::log10(mantissa) + static_cast<double>(exp)) > 300)
                return pdc_false;
            // Digits and exponent are parsed together, which gives a correctly rounded result;
            // scaling the mantissa by a power of ten could round twice.
            std::string full = num + "e" + (eneg ? "-" : "") + std::to_string(exp);
            r = std::from_chars(full.data(), full.data() + full.size(), mantissa);
            if (r.ec != std::errc())
                return pdc_false;
        }
    }
    if (*s != 0)
        return pdc_false;

    *result = neg ? -mantissa : mantissa;
    return pdc_true;
}

void pdc_check_number_limits(pdc_core *pdc, const char *paramname, double value,
                             double min, double max)
{
    // This test comes first because a NaN compares false with both limits and would pass the
    // checks below.
    if (!std::isfinite(value))
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_NOT>(pdc, paramname);
    if (std::fabs(value) > 1e18)
        pdc_error<PDC_E_NUM_PAR_BAD>(pdc, paramname, pdc_errprintf(pdc, "%15.15f", value));
    if (value < min)
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_MIN>(pdc, paramname,
                                                 pdc_errprintf(pdc, "%15.15f", value),
                                                 pdc_errprintf(pdc, "%f", min));
    if (value > max)
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_MAX>(pdc, paramname,
                                                 pdc_errprintf(pdc, "%15.15f", value),
                                                 pdc_errprintf(pdc, "%f", max));
}

void pdc_check_number_zero(pdc_core *pdc, const char *paramname, double value)
{
    pdc_check_number_limits(pdc, paramname, value, -1e18, 1e18);
    // Values close to zero count as zero too: 0.0000005 is rejected, while 0.001 passes.
    if (std::fabs(value) < 1e-6)
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_TOO>(pdc, paramname,
                                                 pdc_errprintf(pdc, "%15.15f", value));
}

/* ======================== backslash escapes ======================== */

const pdc_keyconn pdc_ascii_escape_keylist[] = {
    {"\\", 0x5C},
    {"a", 0x07},
    {"b", 0x08},
    {"e", 0x1B},
    {"f", 0x0C},
    {"n", 0x0A},
    {"r", 0x0D},
    {"t", 0x09},
    {"v", 0x0B},
    PDC_KEY_TERMINATE
};

static int escape_code(int c)
{
    // Just the first character of a keyword is compared, and case matters, so entries need words
    // of one character.
    for (const pdc_keyconn *k = pdc_ascii_escape_keylist; k->word != nullptr; k++)
        if (static_cast<pdc_byte>(k->word[0]) == c)
            return k->code;
    return -1;
}

int pdc_subst_backslash(pdc_core *pdc, pdc_byte *text, int len, int textformat,
                        pdc_bool swap, int stopchar, int *stoppos, pdc_bool verbose)
{
    const bool wide = textformat == PDC_TEXTFORMAT_UTF16;
    const int usize = wide ? 2 : 1;
    // Lengths come in as bytes and are handled as units; an odd last byte of UTF-16 text is
    // ignored.
    const int n = len / usize;

    // When the text is rewritten anyway, it is brought into host order once at the start. A search
    // for stopchar must leave the text unchanged, so there get() swaps each unit as it reads it.
    if (wide && swap && stopchar == 0)
        pdc_swap_bytes2(reinterpret_cast<char *>(text), n * 2, nullptr);

    auto get = [&](int i) -> int {
        if (!wide)
            return text[i];
        pdc_ushort u;
        std::memcpy(&u, text + 2 * i, 2);
        if (swap && stopchar != 0)
            u = static_cast<pdc_ushort>((u >> 8) | (u << 8));
        return u;
    };
    auto put = [&](int i, int v) {
        if (!wide) {
            text[i] = static_cast<pdc_byte>(v);
        } else {
            pdc_ushort u = static_cast<pdc_ushort>(v);
            std::memcpy(text + 2 * i, &u, 2);
        }
    };

    int w = 0;
    // Rewriting in place works because an escape shrinks several units to one, so w never passes
    // i.
    for (int i = 0; i < n;) {
        int start = i;
        int c = get(i++);
        if (c == '\\') {
            std::string seq = "\\";
            int errnum = 0;
            int bad = 0;

            // Fetches the next unit of an escape and collects it in seq for the message. It fails
            // at the end of the text or on a unit above 0xFF and records the reason in errnum.
            auto take = [&](int &out) -> bool {
                if (i >= n) {
                    errnum = PDC_E_ILLEGAL_ESCAPE_SEQUENCE;
                    return false;
                }
                out = get(i++);
                if (out > 0xFF) {
                    errnum = PDC_E_ILLEGAL_UTF16_ESCAPE;
                    bad = out;
                    return false;
                }
                seq.push_back(static_cast<char>(out));
                return true;
            };

            int e;
            if (take(e)) {
                // The letters of the keyword list come first; then "x" with two hex digits, or
                // three octal digits. "\x41" gives 0x41 and "\101" gives 64 + 0 + 1 = 65, the same
                // value.
                int code = escape_code(e);
                if (code >= 0) {
                    c = code;
                } else if (e == 'x') {
                    int h1, h2;
                    if (take(h1) && take(h2)) {
                        if (hexval(h1) < 0 || hexval(h2) < 0)
                            errnum = PDC_E_ILLEGAL_ESCAPE_SEQUENCE;
                        else
                            c = hexval(h1) * 16 + hexval(h2);
                    }
                } else {
                    int o2, o3;
                    if (e < '0' || e > '7') {
                        errnum = PDC_E_ILLEGAL_ESCAPE_SEQUENCE;
                    } else if (take(o2) && take(o3)) {
                        if (o2 < '0' || o2 > '7' || o3 < '0' || o3 > '7')
                            errnum = PDC_E_ILLEGAL_ESCAPE_SEQUENCE;
                        else
                            c = (e - '0') * 64 + (o2 - '0') * 8 + (o3 - '0');
                        // Three octal digits reach 511, which fits a UTF-16 unit but not a byte:
                        // "\400" is 256 and fails in 8-bit text.
                        if (!errnum && !wide && c > 0xFF)
                            errnum = PDC_E_ILLEGAL_ESCAPE_SEQUENCE;
                    }
                }
            }

            if (errnum != 0) {
                const char *parm;
                if (errnum == PDC_E_ILLEGAL_UTF16_ESCAPE) {
                    char hex[16];
                    *pdc_uoff_t2a(hex, static_cast<uint64_t>(bad), 4, '0', 16, pdc_false) = 0;
                    // hex goes out of scope with this branch, so parm must not point into it.
                    parm = pdc_errprintf(pdc, "%s", hex);
                } else {
                    parm = pdc_errprintf(pdc, "%s", seq.c_str());
                }
                if (verbose)
                    pdc_error(pdc, errnum, parm, nullptr, nullptr, nullptr);
                // The quiet mode records the message and returns -1. With stopchar 0, the text
                // before the bad escape may already have been rewritten by then.
                pdc_set_errmsg(pdc, errnum, parm, nullptr, nullptr, nullptr);
                return -1;
            }
        }

        if (stopchar != 0) {
            if (c == stopchar) {
                if (stoppos != nullptr)
                    *stoppos = (i - 1) * usize;
                return start * usize;
            }
        } else {
            put(w++, c);
        }
    }

    // Without a hit the result is the full length, and *stoppos stays untouched.
    if (stopchar != 0)
        return n * usize;

    // If nothing shrank, this zero lands directly behind the text, so the buffer needs one spare
    // unit after len.
    put(w, 0);
    return w * usize;
}

/* ======================== variable substitution ======================== */

char *pdc_substitute_variables(pdc_core *pdc, const char *text, char marker,
                               const char *delimiters, const char **names,
                               const char **values, int nvars, pdc_substerr *err)
{
    // A pos of -1 on return means that the substitution went through to the end.
    err->pos = -1;
    err->len = 0;
    if (text == nullptr)
        return nullptr;

    std::string s(text);
    // The marker itself also ends a name, so "$a$b" holds two references without a delimiter
    // between them.
    std::string delims(1, marker);
    if (delimiters != nullptr)
        delims += delimiters;

    /* ends of the inserted values that enclose the scan position */
    std::vector<size_t> nest;
    int count = 0;
    size_t i = 0;

    while (i < s.size()) {
        // Enclosing values end at or behind those nested in them, so the innermost end is at the
        // back. Once the scan reaches an end it has left that value, and nest.size() remains the
        // current depth.
        while (!nest.empty() && nest.back() <= i)
            nest.pop_back();
        if (s[i] != marker) {
            i++;
            continue;
        }
        // A doubled marker stands for one literal marker. One is erased, the ends behind it move
        // back by one, and i steps over the other so that it isn't taken for a reference.
        if (i + 1 < s.size() && s[i + 1] == marker) {
            s.erase(i, 1);
            for (size_t &e : nest)
                if (e > i)
                    e--;
            i++;
            continue;
        }

        size_t j = i + 1;
        // The delimiter that ends the name is not part of the reference and stays in the text.
        while (j < s.size() && delims.find(s[j]) == std::string::npos)
            j++;
        size_t namelen = j - i - 1;

        int k = 0;
        for (; k < nvars; k++)
            if (std::strlen(names[k]) == namelen && s.compare(i + 1, namelen, names[k]) == 0)
                break;

        // Stops at an unknown name or at one of the two limits. The depth limit catches a value
        // that refers to itself; the count also bounds values with several references, whose
        // number could double at each level. err->pos refers to the partly substituted text that
        // is returned, not to the input.
        if (k == nvars || nest.size() >= PDC_SUBST_MAXDEPTH || count >= PDC_SUBST_MAXCOUNT) {
            err->pos = static_cast<int>(i);
            err->len = static_cast<int>(namelen + 1);
            break;
        }

        size_t vlen = std::strlen(values[k]);
        size_t rlen = namelen + 1;
        // i is not advanced, so the inserted value is scanned for references too. With a = "x$b"
        // and b = "yyy", "$a" becomes "x$b" and then "xyyy".
        s.replace(i, rlen, values[k]);
        // Ends behind the reference move by the change in length. In the example above the value
        // of a ends at 3; replacing "$b" at 1 moves that to 3 - 2 + 3 = 4.
        for (size_t &e : nest) {
            if (e >= i + rlen)
                e = e - rlen + vlen;
            else if (e > i)
                e = i + vlen;
        }
        if (vlen > 0)
            nest.push_back(i + vlen);
        count++;
    }

    // The text is returned after a failure as well, so the caller must free it in both cases.
    return pdc_strdup2(pdc, s.data(), s.size());
}

/* ======================== readable renderings ======================== */

const pdc_keyconn pdc_strform_keylist[] = {
    {"readable", strform_readable},
    {"readable0", strform_readable0},
    {"octal", strform_octal},
    {"hex", strform_hex},
    {"java", strform_java},
    PDC_KEY_TERMINATE
};

pdc_bool pdc_logg_isprint(int c)
{
    // Printable ASCII and the upper half of Latin-1. DEL and the control codes 128 to 159 are left
    // out.
    return (c >= 32 && c <= 126) || (c >= 160 && c <= 255);
}

char *pdc_strprint(pdc_core *pdc, const char *text, int len, int maxchar, int sf)
{
    static const char fn[] = "pdc_strprint";
    static const char digits[] = "0123456789ABCDEF";

    // Null and empty input still give a fresh temporary string, so the caller can treat results
    // alike.
    if (text == nullptr || (len == 0 && *text == 0)) {
        char *e = static_cast<char *>(pdc_malloc_tmp(pdc, 1, fn, nullptr, nullptr));
        *e = 0;
        return e;
    }

    bool units = false;
    if (sf == strform_java) {
        // The Java form works on 16-bit units and needs an explicit, even length. Otherwise sf
        // changes to the readable form, which the switch and the dots at the end then follow.
        if (len > 0 && len % 2 == 0)
            units = true;
        else
            sf = strform_readable;
    }
    size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
    bool cut = false;
    // maxchar limits the input bytes, not the characters written, and the three dots come on top.
    if (maxchar > 0 && n > static_cast<size_t>(maxchar)) {
        n = static_cast<size_t>(maxchar);
        cut = true;
    }

    std::string out;
    // A byte takes up to 4 characters, as in "\377", and a Java unit 6 for two bytes. The 20 spare
    // ones cover three dots, at most 18 characters in the Java form.
    out.reserve(n * 4 + 20);
    auto oct = [&](unsigned v) {
        out.push_back('\\');
        out.push_back(static_cast<char>('0' + ((v >> 6) & 7)));
        out.push_back(static_cast<char>('0' + ((v >> 3) & 7)));
        out.push_back(static_cast<char>('0' + (v & 7)));
    };
    auto hex = [&](unsigned v) {
        out += "\\x";
        out.push_back(digits[(v >> 4) & 15]);
        out.push_back(digits[v & 15]);
    };
    auto uni = [&](unsigned v) {
        out += "\\u";
        for (int sh = 12; sh >= 0; sh -= 4)
            out.push_back(digits[(v >> sh) & 15]);
    };

    if (units) {
        // The bound drops half a unit left by an odd cut: with n = 5, units 0 and 1 are written
        // and the fifth byte is ignored. Units are read in host byte order.
        for (size_t i = 0; 2 * i + 1 < n; i++) {
            pdc_ushort u;
            std::memcpy(&u, text + 2 * i, 2);
            uni(u);
        }
    } else {
        for (size_t i = 0; i < n; i++) {
            unsigned b = static_cast<pdc_byte>(text[i]);
            switch (sf) {
            case strform_hex:
                hex(b);
                break;
            case strform_octal:
                oct(b);
                break;
            default:
                if (b == 0 && sf == strform_readable0) {
                    out.push_back(' ');
                } else if (pdc_logg_isprint(static_cast<int>(b))) {
                    // Escaping the backslash keeps a literal one distinct from the start of an
                    // octal sequence.
                    if (b == '"' || b == '\\')
                        out.push_back('\\');
                    out.push_back(static_cast<char>(b));
                } else {
                    oct(b);
                }
                break;
            }
        }
    }

    if (cut) {
        for (int k = 0; k < 3; k++) {
            if (sf == strform_hex)
                hex('.');
            else if (sf == strform_octal)
                oct('.');
            else if (units)
                uni('.');
            else
                out.push_back('.');
        }
    }

    // The text moves from the local string into temporary memory of the core, because out is
    // destroyed on return.
    char *res = static_cast<char *>(pdc_malloc_tmp(pdc, out.size() + 1, fn, nullptr, nullptr));
    std::memcpy(res, out.data(), out.size());
    res[out.size()] = 0;
    return res;
}
