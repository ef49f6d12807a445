/* The generic font record that every font reader fills: names, font type,
 * descriptor metrics, per-glyph arrays with an ownership mask, the
 * Unicode-to-glyph lookup, kerning pairs, private-use values, the applied
 * 8-bit encoding; weights, font type keywords and the font messages. */
#ifndef FT_FONT_H
#define FT_FONT_H

#include <cstring>

#include "pc_core.h"
#include "pc_optparse.h"

/* ---- messages 7000..7207, raised by symbol ---- */
enum fnt_errnum {
#define PDC_ERRDEF(sym, num, nparms, text) sym = num,
#include "fnt_errors.def"
#undef PDC_ERRDEF
};

constexpr int fnt_errnum_nparms(int num)
{
    switch (num) {
#define PDC_ERRDEF(sym, num, nparms, text) case num: return nparms;
#include "fnt_errors.def"
#undef PDC_ERRDEF
    default:
        return -1;
    }
}

void fnt_register_errtab(pdc_core *pdc);

/* fnt_error<FNT_E_...>(pdc, parameters...): the parameter count is checked
 * when compiling; likewise fnt_set_errmsg and fnt_warning. */
template <int Num, class... P>
[[noreturn]] void fnt_error(pdc_core *pdc, P... parms)
{
    static_assert(sizeof...(P) == fnt_errnum_nparms(Num), "parameter count of the message");
    const char *v[5] = {parms..., nullptr};
    pdc_error(pdc, Num, v[0], v[1], v[2], v[3]);
    throw pdc_exception{Num};                 /* not reached */
}

template <int Num, class... P>
void fnt_set_errmsg(pdc_core *pdc, P... parms)
{
    static_assert(sizeof...(P) == fnt_errnum_nparms(Num), "parameter count of the message");
    const char *v[5] = {parms..., nullptr};
    pdc_set_errmsg(pdc, Num, v[0], v[1], v[2], v[3]);
}

void fnt_warning_n(pdc_core *pdc, int num, const char *p1, const char *p2, const char *p3,
                   const char *p4);

template <int Num, class... P>
void fnt_warning(pdc_core *pdc, P... parms)
{
    static_assert(sizeof...(P) == fnt_errnum_nparms(Num), "parameter count of the message");
    const char *v[5] = {parms..., nullptr};
    fnt_warning_n(pdc, Num, v[0], v[1], v[2], v[3]);
}

/* ---- the record ---- */

/* PDF font type codes. */
enum fnt_fonttype {
    fnt_Type0 = 0, fnt_Type1 = 1, fnt_MMType1 = 2, fnt_TrueType = 3, fnt_CIDFontType2 = 4,
    fnt_Type1C = 5, fnt_CIDFontType0 = 6, fnt_CIDFontType0C = 7, fnt_OpenType = 8,
    fnt_OpenTypeC = 9, fnt_Type3 = 10, fnt_unknownType = 11
};

/* ownmask bits */
#define FNT_MASK_WIDTHS       0x00001
#define FNT_MASK_UNICODES     0x00002
#define FNT_MASK_PUAGIDS      0x00004
#define FNT_MASK_UNIDIRECT    0x00008
#define FNT_MASK_RANGES       0x00010
#define FNT_MASK_GLYPHNAMES   0x00020
#define FNT_MASK_NAMESORTED   0x00040
#define FNT_MASK_GCODES       0x00080
#define FNT_MASK_CODEGIDS     0x00100
#define FNT_MASK_CODEUNICODES 0x00200
#define FNT_MASK_CODENAMES    0x00400
#define FNT_MASK_GCIDS        0x00800
#define FNT_MASK_CIDGIDS      0x01000
#define FNT_MASK_CIDVALUES    0x02000
#define FNT_MASK_CIDWIDTHS    0x04000
#define FNT_MASK_KERNPAIRS    0x08000
#define FNT_MASK_OWNGLYPHNAMES 0x10000
#define FNT_MASK_OWNCODENAMES 0x20000
#define FNT_MASK_OWNFONTIMG   0x40000
#define FNT_MASK_KERNHASH     0x80000

#define FNT_UNIDIRECT_SIZE 1280           /* U+0000..U+04FF */
#define FNT_PUA_FIRST 0xE000
#define FNT_PUA_ASSIGN_LAST 0xF5FF        /* last value handed out */
#define FNT_PUA_LAST 0xF8FF
#define FNT_PUABITS_COUNT 6408            /* U+E000..U+F907 */
#define FNT_MISSING_FILENAME "__missing__filename__"
#define FNT_DEFAULT_UNSET (-32768)

struct fnt_puagid {
    pdc_ushort gid;
    pdc_ushort uv;
};

struct fnt_unirange {
    pdc_uint32 first;
    pdc_uint32 last;
    pdc_ushort gid;
};

struct fnt_kernpair {
    pdc_ushort left;
    pdc_ushort right;
    pdc_short value;
    pdc_ushort flag;
};

/* a slot of the hashed kerning pairs: left << 16 | right, or all ones */
struct fnt_kernslot {
    pdc_uint32 key;
    pdc_sint32 value;
};

struct fnt_font {
    pdc_core *pdc;
    char *name;
    char *utf8name;
    char *filename;
    char *familyname;
    char *fullname;
    pdc_sint32 flags;
    pdc_sint32 type;
    pdc_sint32 charcoll;
    double italicAngle;
    pdc_sint32 isFixedPitch;
    double llx, lly, urx, ury;
    pdc_sint32 underlinePosition;
    pdc_sint32 underlineThickness;
    pdc_sint32 capHeight, xHeight, ascender, descender;
    pdc_sint32 StdVW, StdHW;
    pdc_sint32 defWidth;
    pdc_sint32 linegap;
    pdc_sint32 weight;
    pdc_sint32 isstdfont;
    pdc_sint32 ishostfont;
    pdc_sint32 issingfont;
    pdc_sint32 issymbfont;
    pdc_sint32 vertical;
    char outlineformat[8];
    double matrix[6];
    double bbox[4];
    double xscale;
    pdc_sint32 encoding;
    pdc_sint32 outencoding;
    pdc_sint32 cmap;
    char *cmapname;
    pdc_ushort maingid;
    pdc_uint32 ownmask;
    pdc_sint32 numglyphs;
    pdc_ushort *widths;
    pdc_uint32 *unicodes;
    pdc_sint32 npuagids, puacapacity;
    fnt_puagid *puagids;
    pdc_sint32 maxunicode;
    pdc_ushort *unidirect;
    pdc_sint32 rangesunsorted, nsearch, nranges, rangecapacity;
    fnt_unirange *ranges;
    pdc_sint32 nmapped;
    char **glyphnames;
    pdc_ushort *namesorted;
    pdc_byte *gcodes;
    pdc_ushort *codegids;
    pdc_uint32 *codeunicodes;
    char **codenames;
    pdc_ushort *gcids;
    pdc_sint32 hascidmap;
    pdc_sint32 numcids;
    pdc_ushort *cidgids;
    pdc_uint32 *cidvalues;
    pdc_sint32 ncidwidths, cidwidthcapacity;
    pdc_uint32 *cidwidths;
    pdc_sint32 kerningpairs, kerncapacity;
    fnt_kernpair *kernpairs;
    /* the pairs again, hashed for lookups: built by fnt_prepare_kerntab
     * for the table as it stands then, used while that table stands */
    fnt_kernslot *kernhash;
    const fnt_kernpair *kernhashof;
    pdc_sint32 kernhashcount, kernhashmask;
    pdc_sint32 nextpua;
    pdc_byte puabits[(FNT_PUABITS_COUNT + 7) / 8];
    pdc_byte *img;
    pdc_sint32 imglen;
    char *imgname;
    pdc_uint32 hostref;
    void *alien;
    /* fonts of imported documents */
    pdc_sint32 isembedded;        /* a font program is embedded (Type 3 always) */
    pdc_sint32 hasdescriptor;     /* the dictionary has a font descriptor */
    pdc_sint32 isgenerated;       /* the font name was made up ("font_%d") */
};

extern const pdc_keyconn pdf_fonttype_pdfkeylist[];
extern const pdc_keyconn pdf_fonttype_descrkeylist[];
extern const pdc_keyconn fnt_fontweight_keylist[];

/* lifecycle */
void fnt_init_font(pdc_core *pdc, fnt_font *font);
void fnt_cleanup_font(fnt_font *font);
void fnt_cleanup_fontimg(fnt_font *font);
void fnt_cleanup_font_alien(fnt_font *font);
void fnt_cleanup_font_glyphnames(fnt_font *font);
void fnt_cleanup_code_glyphnames(fnt_font *font);

/* arrays */
void fnt_alloc_arrays(fnt_font *font, pdc_uint32 mask);
void fnt_realloc_arrays(fnt_font *font, pdc_uint32 mask);
void fnt_purge_arrays(fnt_font *font, pdc_uint32 mask);

/* Ligature sets of the glyph-substitution reader. */
struct fnt_ligature {
    pdc_ushort ligglyph;
    pdc_ushort *components;
    int ncomponents;
};
struct fnt_ligatureset {
    pdc_ushort firstglyph;
    fnt_ligature *ligatures;
    int nligatures;
};
void fnt_cleanup_ligatlist(pdc_core *pdc, fnt_ligatureset *list, int count);

/* glyphs and Unicode */
void fnt_map_gid(fnt_font *font, int gid, pdc_uint32 uv);
int fnt_unicode2gid(fnt_font *font, pdc_uint32 uv);
void fnt_insert_unicode(fnt_font *font, pdc_uint32 uv, int gid, pdc_bool merge);
void fnt_prepare_unicodetab(fnt_font *font);
void fnt_insert_puagid(fnt_font *font, int gid, const pdc_ushort *uvlist, int count);
/* uvlist: 8 values */
int fnt_puagid2uvlist(fnt_font *font, int gid, pdc_ushort *uvlist);
void fnt_prepare_puagidtab(fnt_font *font);
int fnt_get_nextpua(fnt_font *font);
void fnt_set_puabit(fnt_font *font, pdc_uint32 uv);
int fnt_glyphname2gid(fnt_font *font, const char *name);
int fnt_glyphname2unicode(fnt_font *font, const char *name);
void fnt_set__notdef(fnt_font *font);

/* A copy of text taken from a font file, byte for byte: `len` bytes and
 * four zero bytes, so that no later reading of it (as UTF-16 when it begins
 * with FE FF) runs past its end. */
char *fnt_strdup(pdc_core *pdc, const char *text, size_t len);
inline char *fnt_strdup(pdc_core *pdc, const char *text)
{
    return text != nullptr ? fnt_strdup(pdc, text, std::strlen(text)) : nullptr;
}
int fnt_create_encoding(fnt_font *font);

/* kerning */
void fnt_insert_kernval(fnt_font *font, int left, int right, int value, int flag);
void fnt_prepare_kerntab(fnt_font *font);
double fnt_gidpair2kernval(fnt_font *font, int left, int right);

/* weights and keywords */
int fnt_check_weight(int weight);
int fnt_macfontstyle2weight(int style);
int fnt_weight2stemv(int weight);
int fnt_stemv2weight(int stemv);
const char *fnt_weight2weightname(int weight);
int fnt_weightname2weight(const char *name);
const char *fnt_get_pdf_fonttype_name(int code);
int fnt_get_pdf_fonttype_code(const char *keyword);
const char *fnt_get_pdf_fonttype_desc(int code);

/* logging */
void fnt_logg_font(fnt_font *font);
void fnt_logg_font_mappings(fnt_font *font);
pdc_bool fnt_logg_font_unicodelist(fnt_font *font, pdc_uint32 uv);

#endif
