/* Fonts of imported PDF documents read into font records through object
 * queries (qorm_font.h). */
#include "qorm_font.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ft_corefont.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_unicode.h"
#include "pc_unistr.h"
#include "pc_util.h"
#include "qorm.h"

namespace {

// Thin wrapper over the query calls that gives the parser one pattern: ask for the type of a path
// first, and read the value only if the type fits. A missing or mistyped entry in a damaged font
// then shows up as false or an unexpected type code. Paths are handed over as arguments of "%s" or
// "type:%s", so a percent sign in one is not taken as a format directive.
struct reader {
    jov_qorm *q;
    int type(const std::string &path) const
    {
        return (int) jov_qorm_getnum(q, "type:%s", path.c_str());
    }
    double num(const std::string &path) const { return jov_qorm_getnum(q, "%s", path.c_str()); }
    std::string str(const std::string &path) const
    {
        // The query result lives in one of the ring's ten buffers, so it is copied at once; later
        // queries would otherwise overwrite a string still in use.
        const char *s = jov_qorm_getstr(q, "%s", path.c_str());
        return s != nullptr ? std::string(s) : std::string();
    }
    /* the number at path, when there is one */
    bool number(const std::string &path, double *v) const
    {
        if (type(path) != qorm_t_number)
            return false;
        *v = num(path);
        // Infinities and NaN count as absent. *v has been written by then, so callers may use it
        // only after a true result.
        return std::isfinite(*v);
    }
    /* n numbers of the array at path */
    bool numbers(const std::string &path, double *v, int n) const
    {
        // Elements beyond n are ignored, while a shorter array or a non-numeric element fails the
        // whole read. v may be partly filled on failure.
        if (type(path) != qorm_t_array)
            return false;
        for (int i = 0; i < n; i++)
            if (!number(path + "[" + std::to_string(i) + "]", &v[i]))
                return false;
        return true;
    }
};

std::string objpath(long n)
{
    // 40 bytes hold "objects[", a 64-bit number with its sign, "]" and the terminator, 30 at most.
    char buf[40];
    std::snprintf(buf, sizeof buf, "objects[%ld]", n);
    return buf;
}

// Replaces an owned string of the font record: *field must be null or memory from the pdc
// allocator, since the old value is freed here.
void set_text(pdc_core *pdc, char **field, const std::string &v)
{
    if (*field != nullptr)
        pdc_free(pdc, *field);
    *field = fnt_strdup(pdc, v.data(), v.size());
}

// Gives a printable form of arbitrary bytes, for instance 41 FF becomes <41FF>. The loop variable
// is unsigned so that bytes from 80 up don't index the digit table with a negative value.
std::string hexform(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

bool legal_utf8(pdc_core *pdc, const std::string &s)
{
    return pdc_islegal_utf8string(pdc, reinterpret_cast<const pdc_byte *>(s.data()),
                                  (int) s.size(), 0) != 0;
}

int clamp_int(double v)
{
    // The negated comparison is also true for NaN, which therefore ends at the lower bound instead
    // of reaching the cast, where it would be undefined.
    if (!(v > -2147483647.0))
        return -2147483647;
    if (v > 2147483647.0)
        return 2147483647;
    return (int) v;
}

}  // namespace

void fnt_init_pdffont(pdc_core *pdc, fnt_pdffont *ctx)
{
    ctx->pdc = pdc;
    ctx->cmapstack = fnt_new_cmapstack(pdc);
    ctx->mode = 0;
    ctx->encoding = -3;
    for (int &r : ctx->reserved)
        r = 0;
}

void fnt_cleanup_pdffont(fnt_pdffont *ctx, int flags)
{
    // Without bit 1 only the CMap stack goes, and its pointer is cleared so that a second call
    // finds nothing to delete. With bit 1 the stack stays, and bit 2 additionally drops the glyph
    // table and encodings held by the core.
    if (!(flags & 1)) {
        if (ctx->cmapstack != nullptr)
            fnt_delete_cmapstack(ctx->cmapstack);
        ctx->cmapstack = nullptr;
    } else if (flags & 2) {
        pdc_delete_pglyphtab(ctx->pdc);
        pdc_delete_encodingstack(ctx->pdc);
    }
}

// Returns a pointer into the font record, valid until its names are replaced. Unless full is set,
// a subset tag of six capitals and a plus is skipped: "ABCDEF+Courier" gives "Courier". The
// minimum length of 8 ensures that at least one character follows the plus.
const char *fnt_get_fontname(const fnt_font *font, pdc_bool full)
{
    const char *name = font->utf8name != nullptr ? font->utf8name : font->name;
    if (name == nullptr)
        return nullptr;
    if (!full && std::strlen(name) >= 8 && name[6] == '+') {
        bool prefix = true;
        for (int i = 0; i < 6; i++)
            prefix = prefix && name[i] >= 'A' && name[i] <= 'Z';
        if (prefix)
            return name + 7;
    }
    return name;
}

// Fills the font record step by step, each step relying on the earlier ones: the type selects the
// descriptor keys, the Type 3 matrix scales the missing width, and the CMap must be loaded before
// an illegal name can be converted. The mode bits in ctx decide how far it goes; throwflag matters
// only when a CMap fails to load.
void fnt_parse_pdffont(fnt_pdffont *ctx, jov_qorm *q, int fontnum, long objnum, fnt_font *font,
                       pdc_bool throwflag)
{
    pdc_core *pdc = ctx->pdc;
    const reader rd{q};
    const bool qorm_mode = (ctx->mode & FNT_PDFFONT_QORM) != 0;
    const bool check_mode = (ctx->mode & FNT_PDFFONT_GLYPHCHECK) != 0;

    /* 1: the type, a composite font's descendant deciding */
    std::string path = objpath(objnum);
    // fontdict stays on the outer font, which holds the name and the encoding, while path moves on
    // to the descendant of a composite font, which holds the descriptor and CIDSystemInfo.
    std::string fontdict = path;
    int type = fnt_unknownType;
    if (rd.type(path + "/Subtype") == qorm_t_name)
        type = fnt_get_pdf_fonttype_code(rd.str(path + "/Subtype").c_str());
    if (type == fnt_Type0) {
        path += "/DescendantFonts[0]";
        type = rd.type(path + "/Subtype") == qorm_t_name
                   ? fnt_get_pdf_fonttype_code(rd.str(path + "/Subtype").c_str())
                   : fnt_unknownType;
    }
    if (type < 0)
        type = fnt_unknownType;
    font->type = type;

    /* 2: the font name */
    std::string name, label;
    for (const char *key : {"/BaseFont", "/Name"}) {
        int t = rd.type(fontdict + key);
        // BaseFont is accepted as a string too, but Name only as a name object; the first letter
        // of the key tells them apart.
        bool ok = t == qorm_t_name || (t == qorm_t_string && key[1] == 'B');
        if (ok) {
            name = rd.str(fontdict + key);
            if (!name.empty()) {
                label = key;
                break;
            }
        }
    }
    font->isgenerated = 0;
    if (name.empty()) {
        // A generated name is provisional: FontName of the descriptor replaces it below if there
        // is one.
        name = "font_" + std::to_string(pdc_next_fontnumber(pdc));
        label = "generated";
        font->isgenerated = 1;
    }
    bool utf8 = legal_utf8(pdc, name);
    set_text(pdc, &font->utf8name, name);

    /* 3, 4 */
    const char *purpose = qorm_mode    ? "Font properties for qorm:"
                          : check_mode ? "Font properties for glyphlist check 'allfonts':"
                                       : "Font properties for page content text:";
    pdc_logg_cond(pdc, 1, trc_font,
                  "\n\t%s\n\tFont ID: %d\n\tFont name (%s): \"%s\" %s\n\tFont type: \"%s\"\n",
                  purpose, fontnum, label.c_str(), name.c_str(), utf8 ? "" : "(illegal UTF-8)",
                  fnt_get_pdf_fonttype_name(type));
    std::string shown = utf8 ? name : hexform(name);
    if (!utf8) {
        pdc_islegal_utf8string(pdc, reinterpret_cast<const pdc_byte *>(name.data()),
                               (int) name.size(), PDC_UTF8_ERRMSG);
        pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
    }
    pdc_push_errmsg(pdc, 7001, shown.c_str(), nullptr, nullptr, nullptr);
    // Balances the push above on every return path, including the early ones for the smaller
    // modes.
    struct pop_guard {
        pdc_core *pdc;
        ~pop_guard() { pdc_pop_errmsg(pdc); }
    } popper{pdc};

    /* 5: Type 3 box and matrix */
    font->xscale = 1;
    font->isembedded = 0;
    if (type == fnt_Type3) {
        double v[6];
        // Read into v first, so that an incomplete array leaves the font's box untouched.
        if (rd.numbers(fontdict + "/FontBBox", v, 4)) {
            for (int i = 0; i < 4; i++)
                font->bbox[i] = v[i];
            pdc_logg_cond(pdc, 2, trc_font,
                          "\t\tFontBBox: %g %g %g %g, width=%g, height=%g\n", v[0], v[1], v[2],
                          v[3], std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1]));
        }
        if (rd.numbers(fontdict + "/FontMatrix", v, 6)) {
            for (int i = 0; i < 6; i++)
                font->matrix[i] = v[i];
            // Converts glyph space widths to thousandths: a matrix starting with 0.001 gives 1,
            // one starting with 0.01 gives 10.
            font->xscale = 1000 * std::fabs(v[0]);
            pdc_logg_cond(pdc, 2, trc_font,
                          "\t\tFontMatrix: %g %g %g %g %g %g, xscale=%g, yscale=%g\n", v[0], v[1],
                          v[2], v[3], v[4], v[5], font->xscale, 1000 * std::fabs(v[3]));
        }
        // Type 3 glyphs are drawn by procedures in the font dictionary itself, so no font file is
        // needed to count as embedded.
        font->isembedded = 1;
    }

    /* 6: the descriptor */
    font->hasdescriptor = 0;
    font->issymbfont = 0;
    if (rd.type(path + "/FontDescriptor") == qorm_t_dict) {
        font->hasdescriptor = 1;
        long descid = (long) jov_qorm_getnum(q, "qormid:%s/FontDescriptor", path.c_str());
        // Addresses the descriptor directly through its id, and falls back to the long path when
        // no positive id comes back.
        std::string d = descid > 0 ? objpath(descid) : path + "/FontDescriptor";
        if (rd.type(d + "/FontName") == qorm_t_name) {
            std::string ps = rd.str(d + "/FontName");
            set_text(pdc, &font->name, ps);
            if (font->isgenerated) {
                pdc_logg_cond(pdc, 1, trc_font,
                              "\tFont name \"%s\" replaced by PostScript name: \"%s\"\n",
                              name.c_str(), ps.c_str());
                name = ps;
                set_text(pdc, &font->utf8name, name);
                font->isgenerated = 0;
            }
        }
        double v[4];
        if (rd.number(d + "/Flags", v)) {
            // Limited to the unsigned 32-bit range before the cast, because converting a double
            // outside it is undefined; -4 becomes 0.
            double f = v[0] < 0 ? 0 : v[0] > 4294967295.0 ? 4294967295.0 : v[0];
            font->flags = (pdc_sint32) (pdc_uint32) f;
        } else {
            // 32 is the Nonsymbolic flag of the PDF descriptor, and 4, tested below, is Symbolic.
            font->flags |= 32;
            pdc_logg_cond(pdc, 1, trc_font, "\tFont descriptor flags not found\n");
        }
        font->issymbfont = ((pdc_uint32) font->flags & 4) != 0;
        if (rd.numbers(d + "/FontBBox", v, 4)) {
            font->llx = v[0];
            font->lly = v[1];
            font->urx = v[2];
            font->ury = v[3];
        }
        if (rd.number(d + "/ItalicAngle", v))
            font->italicAngle = v[0];
        struct { const char *key; pdc_sint32 *field; } metrics[] = {
            {"/Ascent", &font->ascender}, {"/Descent", &font->descender},
            {"/CapHeight", &font->capHeight}, {"/XHeight", &font->xHeight},
            {"/StemV", &font->StdVW}, {"/StemH", &font->StdHW}};
        // An absent or non-numeric metric leaves its field as the caller set it.
        for (auto &m : metrics)
            if (rd.number(d + m.key, v))
                *m.field = clamp_int(v[0]);
        if (rd.number(d + "/MissingWidth", v)) {
            double w = v[0] * font->xscale;
            // Widths below 1 after scaling are ignored; others are rounded, so 55.56 with xscale
            // 10 is stored as 556.
            if (w >= 1)
                font->defWidth = clamp_int(w + 0.5);
        }
        const char *file = nullptr;
        // Type 1 flavours prefer FontFile and turn to FontFile3 only when it is null. Other types,
        // such as Type 3, leave file null and skip the check.
        if (type == fnt_Type1 || type == fnt_MMType1 || type == fnt_CIDFontType0)
            file = rd.type(d + "/FontFile") != qorm_t_null ? "FontFile" : "FontFile3";
        else if (type == fnt_TrueType || type == fnt_CIDFontType2)
            file = "FontFile2";
        if (file != nullptr && rd.type(d + "/" + file) == qorm_t_stream) {
            font->isembedded = 1;
            std::string sub = d + "/" + file + "/Subtype";
            if (rd.type(sub) == qorm_t_name) {
                std::string s = rd.str(sub);
                int st = fnt_get_pdf_fonttype_code(s.c_str());
                // OpenType data under a CID font gets the CID variant of the code. Only font->type
                // changes; the local type keeps the dictionary's Subtype, and an unknown subtype
                // changes neither.
                if (st == fnt_OpenType && (type == fnt_CIDFontType2 || type == fnt_CIDFontType0))
                    st = fnt_OpenTypeC;
                if (st >= 0)
                    font->type = st;
                pdc_logg_cond(pdc, 1, trc_font, "\tEmbedded font subtype: \"%s\"\n", s.c_str());
            }
        }
    }

    /* 7 */
    if (font->name == nullptr)
        set_text(pdc, &font->name, name);
    font->isstdfont = 0;
    // Type 3 is excluded because its glyphs are its own, even if it bears the name of a standard
    // font.
    if (type != fnt_Type3 && (fnt_is_standard_font(name.c_str()) ||
                              fnt_is_alt_standard_font(name.c_str())))
        font->isstdfont = 1;
    pdc_logg_cond(pdc, 1, trc_font, "\tPostScript font name: \"%s\"\n\t%sembedded, %sstandard, %ssymbol\n",
                  font->name, font->isembedded ? "" : "not ", font->isstdfont ? "" : "not ",
                  font->issymbfont ? "" : "not ");

    /* 8 */
    int ft = font->type;
    // These queries serve only the log, hence the check that logging is enabled before any of them
    // runs.
    if ((ft == fnt_CIDFontType2 || ft == fnt_CIDFontType0 || ft == fnt_CIDFontType0C ||
         ft == fnt_OpenTypeC) &&
        pdc_logg_is_enabled(pdc, 1, trc_font)) {
        std::string reg = rd.type(path + "/CIDSystemInfo/Registry") == qorm_t_string
                              ? rd.str(path + "/CIDSystemInfo/Registry") : "";
        std::string ord = rd.type(path + "/CIDSystemInfo/Ordering") == qorm_t_string
                              ? rd.str(path + "/CIDSystemInfo/Ordering") : "";
        double sup = 0;
        rd.number(path + "/CIDSystemInfo/Supplement", &sup);
        size_t b = ord.find_first_not_of(" \t\r\n"), e = ord.find_last_not_of(" \t\r\n");
        // Trims the ordering before the lookup, so " Japan1 " is found as "Japan1". An all-blank
        // string needs its own case, as substr would throw for npos.
        ord = b == std::string::npos ? "" : ord.substr(b, e - b + 1);
        pdc_logg(pdc, "\tCIDSystemInfo:\n\t\tRegistry: \"%s\"%s\n", reg.c_str(),
                 reg == "Adobe" ? "" : " (unknown)");
        pdc_logg(pdc, "\t\tOrdering: \"%s\"%s\n", ord.c_str(),
                 fnt_get_charcoll(ord.c_str()) == cc_unknown ? " (unknown)" : "");
        pdc_logg(pdc, "\t\tSupplement: %d\n", (int) sup);
    }

    /* 9: the encoding and the CMap */
    if (!qorm_mode && !check_mode)
        return;
    std::string enc;
    if (rd.type(fontdict + "/Encoding") == qorm_t_name) {
        enc = rd.str(fontdict + "/Encoding");
        pdc_logg_cond(pdc, 1, trc_font, "\tEncoding: \"%s\"\n", enc.c_str());
    }
    // The glyph check ends here with the encoding merely logged; CMap and name conversion follow
    // only in qorm mode.
    if (!qorm_mode)
        return;
    // -1 means no CMap, and it stays so for fonts without a predefined CMap and for those not
    // loaded below.
    font->cmap = -1;
    fnt_cmap_info info;
    if (!enc.empty() && fnt_get_predefined_cmap_info(enc.c_str(), &info)) {
        font->vertical = info.vertical;
        const char *ordering = fnt_get_ordering_cid(info.charcoll);
        bool identity = ordering != nullptr && std::strcmp(ordering, "Identity") == 0;
        // Identity CMaps and names starting with "Adobe" or "Uni" are not loaded, though the
        // writing direction was already taken from them: "90ms-RKSJ-H" is loaded, "UniJIS-UTF16-H"
        // is not.
        if (!identity && enc.compare(0, 5, "Adobe") != 0 && enc.compare(0, 3, "Uni") != 0) {
            int h = fnt_load_cmap(ctx->cmapstack, enc.c_str(), cmap_code2cid);
            if (h < 0 && throwflag)
                pdc_rethrow(pdc);
            font->cmap = h;
        }
    }
    if (!utf8) {
        pdc_logg_cond(pdc, 1, trc_font, "\n\tInvalid UTF-8 font name \"%s\"\n", shown.c_str());
        int outlen = 0;
        // Uses the CMap loaded above, or -1 for none, to interpret the name's bytes. The result is
        // temporary memory, released with pdc_free_tmp, whereas the UTF-8 string made from it goes
        // through pdc_free.
        pdc_ushort *u = fnt_convert_unknown_cmapstring(
            ctx->cmapstack, font->cmap, reinterpret_cast<const pdc_byte *>(name.data()),
            (int) name.size(), &outlen);
        std::string converted;
        if (u != nullptr) {
            int size = 0;
            char *s = pdc_utf16_to_utf8(pdc, reinterpret_cast<const char *>(u), outlen, 0, &size);
            pdc_free_tmp(pdc, u);
            if (s != nullptr) {
                converted.assign(s, (size_t) size);
                pdc_free(pdc, s);
            }
        }
        if (!converted.empty()) {
            pdc_logg_cond(pdc, 1, trc_font, "\tGet UTF-8 font name: \"%s\"\n", converted.c_str());
        } else {
            // If the conversion yields nothing, the hexadecimal form serves as the name.
            converted = shown;
        }
        set_text(pdc, &font->utf8name, converted);
        // Also overwrites a PostScript name taken from the descriptor.
        set_text(pdc, &font->name, converted);
        // Swaps the context message for one with the readable name; one pop and one push leave
        // exactly one entry for the guard.
        pdc_pop_errmsg(pdc);
        pdc_push_errmsg(pdc, 7001, converted.c_str(), nullptr, nullptr, nullptr);
    }
}
