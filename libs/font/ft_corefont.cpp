/* Fonts without a font file: the 14 standard fonts and the preinstalled
 * CJK CID fonts, filled into the generic font record from built-in
 * tables (the per-glyph tables are generated, ft_corefont_data.cpp). */
#include "ft_corefont.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "ft_cid.h"
#include "pc_runtime.h"
#include "pc_logging.h"
#include "pc_util.h"

// Looks a font up by its exact name and copies what the built-in tables know about it into a
// generic font record. For a standard font the position in this array is the key: the short names,
// the metric rows and the per-glyph tables are read with the same index, so these arrays must keep
// one order. A CJK font is found by the name in its metric row, and its widths are unpacked from
// four text pieces. Both fillers return 0 before touching the record when the name is unknown, and
// both expect a record whose arrays are still unset, because the allocator overwrites pointers
// without freeing them.
const char *const fnt_base14_names[FNT_NUM_BASE14] = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Symbol", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "ZapfDingbats"};

// Kept in the order of fnt_base14_names, so equal positions belong together: "Arial,Bold" and
// "Helvetica-Bold" are both at index 5.
const char *const fnt_alt_base14_names[FNT_NUM_BASE14] = {
    "CourierNew", "CourierNew,Bold", "CourierNew,Italic", "CourierNew,BoldItalic",
    "Arial", "Arial,Bold", "Arial,Italic", "Arial,BoldItalic",
    "Symbol,Italic", "TimesNewRoman", "TimesNewRoman,Bold", "TimesNewRoman,Italic",
    "TimesNewRoman,BoldItalic", "ZapfDingbats,Italic"};

// Read with the index found in fnt_base14_names: "Times-Roman" is at 9 and gives "TiRo". Inserting
// a name in one array without the other would shift the answers.
const char *const fnt_abb_base14_names[FNT_NUM_BASE14] = {
    "Cour", "CoBo", "CoOb", "CoBO", "Helv", "HeBo", "HeOb", "HeBO",
    "Symb", "TiRo", "TiBo", "TiIt", "TiBI", "ZaDb"};

namespace {
// Shared by the two slanted Times rows of the table below; the other italic angles there are whole
// degrees.
constexpr double times_italic = -16.333;
}

/* name, flags, type, collection, italic angle, fixed pitch, bbox,
 * underline position and thickness, cap and x height, ascender, descender,
 * StdVW, StdHW, default width */
const fnt_font_metric fnt_base14_metrics[FNT_NUM_BASE14] = {
    {"Courier", 35, fnt_Type1, 0, 0, 1, -56, -250, 678, 857, -198, 52, 573, 435, 627, -373, 109, 0, 600},
    {"Courier-Bold", 262179, fnt_Type1, 0, 0, 1, -88, -250, 697, 854, -198, 52, 573, 435, 627, -373, 166, 0, 600},
    {"Courier-Oblique", 99, fnt_Type1, 0, -11, 1, -48, -250, 748, 857, -198, 52, 573, 435, 627, -373, 109, 0, 600},
    {"Courier-BoldOblique", 262243, fnt_Type1, 0, -11, 1, -48, -250, 757, 854, -198, 52, 573, 435, 627, -373, 166, 0, 600},
    {"Helvetica", 32, fnt_Type1, 0, 0, 0, -665, -325, 2028, 1037, -106, 73, 718, 523, 718, -207, 88, 0, 250},
    {"Helvetica-Bold", 262176, fnt_Type1, 0, 0, 0, -628, -376, 2000, 1010, -106, 105, 718, 532, 718, -207, 166, 0, 250},
    {"Helvetica-Oblique", 96, fnt_Type1, 0, -12, 0, -517, -325, 1082, 998, -106, 73, 718, 523, 718, -207, 88, 0, 250},
    {"Helvetica-BoldOblique", 262240, fnt_Type1, 0, -12, 0, -560, -376, 1157, 1000, -106, 105, 718, 532, 718, -207, 166, 0, 250},
    {"Symbol", 4, fnt_Type1, 0, 0, 0, -180, -293, 1090, 1010, -100, 50, 700, 0, 800, -200, 85, 0, 250},
    {"Times-Roman", 32, fnt_Type1, 0, 0, 0, -568, -307, 2000, 1007, -109, 49, 662, 450, 683, -217, 88, 0, 250},
    {"Times-Bold", 262176, fnt_Type1, 0, 0, 0, -558, -307, 2000, 1026, -109, 95, 676, 461, 683, -217, 166, 0, 250},
    {"Times-Italic", 96, fnt_Type1, 0, times_italic, 0, -498, -307, 1120, 1023, -109, 49, 653, 441, 683, -217, 88, 0, 250},
    {"Times-BoldItalic", 262240, fnt_Type1, 0, times_italic, 0, -547, -307, 1206, 1032, -109, 95, 669, 462, 683, -217, 166, 0, 250},
    {"ZapfDingbats", 4, fnt_Type1, 0, 0, 0, -1, -143, 981, 820, -100, 50, 700, 0, 800, -200, 90, 0, 250},
};

// Same column order as the table above. The collection column is signed: its absolute value
// selects the collection, so code that compares it with the cc_ constants has to drop the sign
// first. In each row that absolute value lies between 1 and 4, which is why width_pieces finds an
// array for all of them.
const fnt_font_metric fnt_cid_metrics[FNT_NUM_PREINSTALLED_CID] = {
    {"HeiseiKakuGo-W5", 4, fnt_CIDFontType0, -1, 0, 1, -92, -250, 1010, 922, -100, 50, 737, 553, 752, -221, 114, 0, 1000},
    {"HeiseiMin-W3", 6, fnt_CIDFontType0, -1, 0, 1, -123, -257, 1001, 910, -100, 50, 709, 450, 723, -241, 69, 0, 1000},
    {"HYGoThic-Medium", 6, fnt_CIDFontType0, 4, 0, 1, -6, -145, 1003, 880, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"HYSMyeongJo-Medium", 6, fnt_CIDFontType0, 4, 0, 1, 0, -148, 1001, 880, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"MHei-Medium", 6, fnt_CIDFontType0, 3, 0, 1, -45, -250, 1015, 887, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"MSung-Light", 6, fnt_CIDFontType0, 3, 0, 1, -160, -259, 1015, 888, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"STSong-Light", 4, fnt_CIDFontType0, 2, 0, 1, -250, -143, 600, 857, -100, 50, 857, 599, 857, -143, 91, 91, 1000},
    {"HYSMyeongJoStd-Medium-Acro", 6, fnt_CIDFontType0, 4, 0, 1, -28, -148, 1001, 880, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"KozMinPro-Regular-Acro", 6, fnt_CIDFontType0, 1, 0, 1, -195, -272, 1110, 1075, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"MSungStd-Light-Acro", 6, fnt_CIDFontType0, 3, 0, 1, -160, -249, 1015, 1071, -100, 50, 737, 553, 752, -271, 58, 0, 1000},
    {"STSongStd-Light-Acro", 6, fnt_CIDFontType0, 2, 0, 1, -134, -254, 1001, 905, -100, 50, 737, 535, 752, -271, 58, 0, 1000},
    {"AdobeMingStd-Light-Acro", 6, fnt_CIDFontType0, 3, 0, 1, -38, -121, 1002, 1002, -75, 50, 731, 466, 880, -120, 71, 0, 1000},
    {"AdobeMyungjoStd-Medium-Acro", 6, fnt_CIDFontType0, 4, 0, 1, -28, -148, 1001, 1001, -75, 50, 719, 478, 880, -120, 109, 0, 1000},
    {"AdobeSongStd-Light-Acro", 6, fnt_CIDFontType0, 2, 0, 1, -134, -254, 1001, 1001, -75, 50, 626, 416, 880, -120, 71, 0, 1000},
    {"KozGoPro-Medium-Acro", 6, fnt_CIDFontType0, 1, 0, 1, -149, -374, 1254, 1008, -75, 50, 763, 549, 880, -120, 109, 0, 1000},
    {"KozGoPro-Medium", 6, fnt_CIDFontType0, 1, 0, 1, -149, -374, 1254, 1008, -75, 50, 763, 549, 880, -120, 109, 0, 1000},
    {"KozMinProVI-Regular", 6, fnt_CIDFontType0, 1, 0, 1, -437, -340, 1144, 1317, -75, 50, 742, 503, 880, -120, 87, 0, 1000},
    {"AdobeMyungjoStd-Medium", 6, fnt_CIDFontType0, 4, 0, 1, -28, -148, 1001, 880, -100, 50, 719, 478, 880, -120, 109, 0, 1000},
    {"AdobeSongStd-Light", 6, fnt_CIDFontType0, 2, 0, 1, -134, -254, 1001, 905, -100, 50, 626, 416, 880, -120, 71, 0, 1000},
    {"AdobeMingStd-Light", 6, fnt_CIDFontType0, 3, 0, 1, -38, -121, 1002, 918, -75, 50, 731, 466, 880, -120, 71, 0, 1000},
};

namespace {

/* The serif designs among the preinstalled CID fonts (Mincho, Myeongjo,
 * Song, Ming); the others are sans serif. */
bool serif_design(const char *name)
{
    // The comparison is case-sensitive and accepts the part anywhere in the name, so
    // "HYSMyeongJo-Medium" is serif through "Myeong". A new serif font whose name has none of
    // these parts would silently get the sans serif widths.
    for (const char *part : {"Min", "Myeong", "Myungjo", "Sung", "Song", "Ming"})
        if (std::strstr(name, part) != nullptr)
            return true;
    // "HYGoThic-Medium", "MHei-Medium" and the KozGoPro fonts end here.
    return false;
}

// Picks the array of FNT_CID_WIDTH_PIECES strings for a collection and design. The result is
// constant data that the caller must not free.
const char *const *width_pieces(const char *name, int charcoll)
{
    const bool serif = serif_design(name);
    // The sign is irrelevant for the widths: -1 and 1 both lead to the Japanese arrays.
    switch (std::abs(charcoll)) {
    case cc_japanese: return serif ? fnt_cidwidths_japan1_serif : fnt_cidwidths_japan1_sans;
    case cc_simplified_chinese: return serif ? fnt_cidwidths_gb1_serif : fnt_cidwidths_gb1_sans;
    case cc_traditional_chinese: return serif ? fnt_cidwidths_cns1_serif : fnt_cidwidths_cns1_sans;
    case cc_korean: return serif ? fnt_cidwidths_korea1_serif : fnt_cidwidths_korea1_sans;
    // Collections without width data give null, so a caller with an unchecked collection has to
    // test the result.
    default: return nullptr;
    }
}

// Linear search with an exact, case-sensitive comparison. The result is an index that callers may
// use on the parallel arrays; -1 stands for a null or unknown name, because 0 is a valid position.
int find_name(const char *const *names, int n, const char *name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < n; i++)
        if (std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}

// Returns a pointer into the constant table, valid for the whole run, or null for a null or
// unknown name.
const fnt_font_metric *find_cid_metric(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const fnt_font_metric &m : fnt_cid_metrics)
        if (std::strcmp(m.name, name) == 0)
            return &m;
    return nullptr;
}

// Copies the descriptor values but not the name, which fnt_set_fontnames duplicates. The
// collection arrives with its sign, so the CID filler corrects it afterwards.
void copy_metric(fnt_font *font, const fnt_font_metric *m)
{
    font->flags = m->flags;
    font->type = m->type;
    font->charcoll = m->charcoll;
    font->italicAngle = m->italicAngle;
    font->isFixedPitch = m->isFixedPitch;
    font->llx = m->llx;
    font->lly = m->lly;
    font->urx = m->urx;
    font->ury = m->ury;
    font->underlinePosition = m->underlinePosition;
    font->underlineThickness = m->underlineThickness;
    font->capHeight = m->capHeight;
    font->xHeight = m->xHeight;
    font->ascender = m->ascender;
    font->descender = m->descender;
    font->StdVW = m->StdVW;
    font->StdHW = m->StdHW;
    font->defWidth = m->defWidth;
}

/* One width piece into the record's widths; cid is the next CID without
 * width.  Malformed tokens end the piece. */
void read_width_piece(fnt_font *font, const char *piece, int &cid)
{
    // The text mixes two forms. "231[500 600]" gives consecutive widths from a start CID: 231 gets
    // 500 and 232 gets 600. "327 389 500" gives one width to a whole interval, here 327 to 389.
    // The state lives only for one piece, so a run or a triple can't continue in the next one;
    // only cid is carried over.
    const int n = font->numglyphs;
    // Closes the gap between the last CID with a width and the next start. With cid at 233 and a
    // triple starting at 327, the CIDs 233 to 326 get 1000. The test against n keeps the writes
    // inside the array.
    auto fill = [&](int upto) {               /* CIDs before upto get 1000 */
        for (; cid < upto && cid < n; cid++)
            font->widths[cid] = 1000;
    };
    const char *s = piece;
    bool inrun = false;
    long nums[3];
    int nnums = 0;
    while (*s != 0) {
        while (*s == ' ' || *s == '\n' || *s == '\r' || *s == '\t')
            s++;
        if (*s == 0)
            break;
        const char *tok = s;
        while (*s != 0 && *s != ' ' && *s != '\n' && *s != '\r' && *s != '\t')
            s++;
        // A view on the token without copying. The number parsing below still works on the
        // underlying text, where strtol stops at a bracket or at white space.
        std::string_view t(tok, (size_t) (s - tok));
        if (!inrun && t.find('[') != std::string_view::npos) {
            // The start CID is read from the same token, so it has to stand directly before the
            // bracket.
            long first = std::strtol(tok, nullptr, 10);
            fill((int) first);
            cid = (int) first;
            inrun = true;
            nnums = 0;
            // The first width may follow the bracket directly, and the run may even end in this
            // token: "7[500]" sets CID 7 and leaves cid at 8.
            std::string_view rest = t.substr(t.find('[') + 1);
            if (!rest.empty()) {
                bool last = rest.back() == ']';
                // CIDs beyond the collection are counted but not stored, so the following widths
                // keep their right positions.
                if (cid >= 0 && cid < n)
                    font->widths[cid] = (pdc_ushort) std::strtol(rest.data(), nullptr, 10);
                cid++;
                if (last)
                    inrun = false;
            }
            continue;
        }
        if (inrun) {
            bool last = t.back() == ']';
            // A closing bracket standing alone ends the run without using up a CID.
            if (t != "]") {
                if (cid >= 0 && cid < n)
                    font->widths[cid] = (pdc_ushort) std::strtol(tok, nullptr, 10);
                cid++;
            }
            if (last)
                inrun = false;
            continue;
        }
        // Outside a run, numbers are gathered in threes: first CID, last CID, width.
        nums[nnums++] = std::strtol(tok, nullptr, 10);
        if (nnums == 3) {
            nnums = 0;
            // Skips a triple that starts before the CIDs already covered or whose end lies before
            // its start, so finished widths aren't overwritten by this form.
            if (nums[0] < cid || nums[1] < nums[0])
                continue;
            fill((int) nums[0]);
            for (long c = nums[0]; c <= nums[1] && c < n; c++)
                font->widths[c] = (pdc_ushort) nums[2];
            // Limited to n, so that cid stays a usable position even when the interval reaches
            // past the last glyph.
            cid = (int) std::min<long>(nums[1] + 1, n);
        }
    }
}

}  // namespace

pdc_bool fnt_is_standard_font(const char *name)
{
    return find_name(fnt_base14_names, FNT_NUM_BASE14, name) >= 0;
}

pdc_bool fnt_is_alt_standard_font(const char *name)
{
    return find_name(fnt_alt_base14_names, FNT_NUM_BASE14, name) >= 0;
}

const char *fnt_get_abb_std_fontname(const char *name)
{
    // One search serves both arrays; the answer is a constant string, or null for a font that
    // isn't one of the fourteen.
    int i = find_name(fnt_base14_names, FNT_NUM_BASE14, name);
    return i < 0 ? nullptr : fnt_abb_base14_names[i];
}

void fnt_set_fontnames(pdc_core *pdc, fnt_font *font, const char *name)
{
    // The old names are freed before the new one is copied, so name must not point to a string of
    // this record. The callers here pass names from the constant tables.
    pdc_free(pdc, font->name);
    pdc_free(pdc, font->fullname);
    pdc_free(pdc, font->familyname);
    font->name = pdc_strdup(pdc, name);
    font->fullname = pdc_strdup(pdc, name);
    // The family is the part before the first dash: "KozMinPro-Regular-Acro" gives "KozMinPro",
    // while "Symbol" has no dash and is taken whole.
    const char *dash = std::strchr(name, '-');
    size_t len = dash != nullptr ? (size_t) (dash - name) : std::strlen(name);
    font->familyname = (char *) pdc_malloc(pdc, len + 1, "fnt_set_fontnames");
    std::memcpy(font->familyname, name, len);
    font->familyname[len] = 0;
}

int fnt_fill_core_font(fnt_font *font, const char *name, pdc_bool kerning)
{
    int i = find_name(fnt_base14_names, FNT_NUM_BASE14, name);
    if (i < 0)
        return 0;
    const fnt_font_metric *m = &fnt_base14_metrics[i];
    const fnt_core_tables &t = fnt_core_font_tables[i];
    copy_metric(font, m);

    /* the widths are shared constant data (never written, never freed);
     * the other arrays are the record's own, since preparing a font edits
     * them in place */
    font->ownmask &= ~(pdc_uint32) FNT_MASK_WIDTHS;
    // Has to be set before fnt_alloc_arrays, which sizes the per-glyph arrays by it.
    font->numglyphs = t.numglyphs;
    font->widths = const_cast<pdc_ushort *>(t.widths);
    fnt_alloc_arrays(font, FNT_MASK_UNICODES | FNT_MASK_GLYPHNAMES);
    std::memcpy(font->unicodes, t.unicodes, (size_t) t.numglyphs * sizeof(pdc_uint32));
    // Only the array belongs to the record; the strings are constant. FNT_MASK_OWNGLYPHNAMES isn't
    // requested, so the cleanup won't free them.
    for (int g = 0; g < t.numglyphs; g++)
        font->glyphnames[g] = const_cast<char *>(t.glyphnames[g]);
    if (t.codes != nullptr) {
        fnt_alloc_arrays(font, FNT_MASK_GCODES | FNT_MASK_CODEGIDS);
        // Glyph 0 is left out because a 0 in codegids means that the code has no glyph. When two
        // glyphs carry the same code, the one with the lower index keeps it.
        for (int g = 1; g < t.numglyphs; g++) {
            font->gcodes[g] = t.codes[g];
            if (t.codes[g] != 0 && font->codegids[t.codes[g]] == 0)
                font->codegids[t.codes[g]] = (pdc_ushort) g;
        }
    }
    if (kerning && t.kernpairs != nullptr) {
        // Set before the allocation, which keeps a capacity that isn't 0 and so makes the array
        // fit exactly.
        font->kerncapacity = t.nkernpairs;
        fnt_alloc_arrays(font, FNT_MASK_KERNPAIRS);
        for (int k = 0; k < t.nkernpairs; k++)
            font->kernpairs[k] = {t.kernpairs[k].left, t.kernpairs[k].right,
                                  t.kernpairs[k].value, 0};
        // No hash is built here. Until fnt_prepare_kerntab has run, fnt_gidpair2kernval uses its
        // binary search, which needs the pairs ordered by left and then right glyph.
        font->kerningpairs = t.nkernpairs;
    }
    fnt_set_fontnames(font->pdc, font, m->name);
    // Derived from the stem width: 88 for Helvetica gives 401, 166 for Helvetica-Bold gives 700.
    font->weight = fnt_stemv2weight(font->StdVW);
    font->isstdfont = 1;
    // Among the fourteen rows only Symbol and ZapfDingbats have this bit set.
    if (font->flags & 4)
        font->issymbfont = 1;
    return 1;
}

int fnt_get_preinstalled_cidfont(const char *name)
{
    const fnt_font_metric *m = find_cid_metric(name);
    return m == nullptr ? 0 : m->charcoll;
}

const char *const *fnt_get_cid_widths_array(fnt_font *font)
{
    // Searches by the name stored in the record, so it works only after the names have been set; a
    // record without a name gives null.
    const fnt_font_metric *m = find_cid_metric(font->name);
    return m == nullptr ? nullptr : width_pieces(m->name, m->charcoll);
}

int fnt_fill_preinstalled_cidfont(fnt_font *font, const char *name)
{
    const fnt_font_metric *m = find_cid_metric(name);
    if (m == nullptr)
        return 0;
    copy_metric(font, m);
    // Removes the sign copied from the table; fnt_get_maxcid below needs the plain collection.
    font->charcoll = std::abs(m->charcoll);
    fnt_set_fontnames(font->pdc, font, m->name);
    font->weight = fnt_stemv2weight(font->StdVW);
    font->isstdfont = 1;

    // CIDs start at 0, so the count is the highest CID plus one. Glyph and CID counts are equal,
    // and the widths are indexed by CID.
    font->numglyphs = fnt_get_maxcid(font->charcoll, 99) + 1;
    font->numcids = font->numglyphs;
    fnt_alloc_arrays(font, FNT_MASK_WIDTHS);
    int cid = 0;
    const char *const *pieces = width_pieces(m->name, m->charcoll);
    // The pieces must be read in order, since each one continues at the CID where the previous one
    // stopped.
    for (int i = 0; i < FNT_CID_WIDTH_PIECES; i++)
        read_width_piece(font, pieces[i], cid);
    // Whatever follows the last described CID gets 1000, the same width that fills the gaps;
    // without this the tail would keep the zeros of the allocation.
    for (; cid < font->numglyphs; cid++)
        font->widths[cid] = 1000;
    if (pdc_logg_is_enabled(font->pdc, 5, trc_font))
        for (int c = 0; c < font->numglyphs; c++)
            pdc_logg(font->pdc, "\t\t\tCID width[%d]: %d\n", c, font->widths[c]);
    return 1;
}
