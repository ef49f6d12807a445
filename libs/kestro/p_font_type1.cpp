/* Type 1 fonts in font slots: the AFM, PFM and font-family metrics read
 * into a slot, the outline program checked at load time and, at the end of
 * the document, copied into a FontFile stream through a data source whose
 * fill converts the PFA, PFB or resource-file form; the lengths of its
 * three portions follow as objects of their own.  Also the steps of the
 * font search that lead to such fonts. */
#include "p_font_type1.h"

#include <climits>
#include <cstring>

#include "ft_type1.h"
#include "p_document.h"
#include "p_font_host.h"
#include "p_image.h"
#include "p_intern.h"
#include "p_params.h"
#include "p_xmp.h"
#include "pc_encoding.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_resource.h"
#include "pc_util.h"

namespace {

constexpr int kMaxFontName = 128;

bool logg(PDF *p, int level) { return pdc_logg_is_enabled(p->core, level, trc_font); }

/* Reads an opened file whole and closes it: 1 with the data (owned by the
 * caller), 0 with the message set. */
int read_opened(PDF *p, pdc_file *fp, pdc_byte **data, size_t *len)
{
    pdc_core *pdc = p->core;
    size_t n = 0;
    // Set when the bytes returned belong to a file held in memory; such bytes must not be freed
    // here.
    pdc_bool ismem = pdc_false;
    const pdc_byte *d = nullptr;
    {
        // The frame covers the read alone: a failed read closes the file and gives 0, while a
        // failed allocation further down still goes to the caller's handler.
        pdc_try_frame frame(pdc);
        try {
            d = pdc_freadall(fp, &n, &ismem);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_fclose(fp);
            return 0;
        }
    }
    // The additional byte keeps the request above zero for an empty file. It is neither set nor
    // counted in the length.
    pdc_byte *copy = (pdc_byte *) pdc_malloc(pdc, n + 1, "read_opened");
    if (n > 0)
        std::memcpy(copy, d, n);
    if (!ismem)
        pdc_free(pdc, const_cast<pdc_byte *>(d));
    // Closed only after the copy, because the bytes may lie inside the file object itself.
    pdc_fclose(fp);
    *data = copy;
    *len = n;
    return 1;
}

/* Opens a file through the search and reads it whole: 1 with the data
 * (owned by the caller), or the result of the open check. */
int read_whole(PDF *p, const char *filename, const char *qualifier, char *fullname,
               pdc_byte **data, size_t *len)
{
    *data = nullptr;
    *len = 0;
    pdc_file *fp = pdc_fsearch_fopen(p->core, filename, fullname, qualifier, PDC_FILE_BINARY);
    // The check tells a file that was not found (-1, the search may go on) from one that stopped
    // the search (0).
    if (fp == nullptr)
        return pdc_check_fopen_errmsg(p->core, pdc_false);
    return read_opened(p, fp, data, len);
}

/* The start shared by the AFM and PFM readers: the metrics file opened
 * through the search, the CID encoding refused before anything is read,
 * then the whole file.  1 with the data (the caller's), else the result
 * of the open check or 0 with the message set. */
int read_metrics_file(PDF *p, const char *filename, const char *kind, int enc, char *fullname,
                      pdc_byte **data, size_t *len)
{
    pdc_core *pdc = p->core;
    *data = nullptr;
    *len = 0;
    // Holds a kind of up to six letters, the blank and the terminator; "AFM " takes five of the
    // eight bytes.
    char qualifier[8];
    std::snprintf(qualifier, sizeof qualifier, "%s ", kind);
    pdc_file *fp = pdc_fsearch_fopen(pdc, filename, fullname, qualifier, PDC_FILE_BINARY);
    if (fp == nullptr)
        return pdc_check_fopen_errmsg(pdc, pdc_false);
    // Tested after the open, so a missing file still reports the result of the open check and the
    // search can continue; the encoding is refused only for a file that exists.
    if (enc == PDC_ENC_CID) {
        pdc_fclose(fp);
        pdc_set_errmsg<PDF_E_FONT_NO_SUPPORT_ENC>(pdc);
        return 0;
    }
    pdc_logg_cond(pdc, 1, trc_font, "\tLoading %s metric fontfile \"%s\":\n", kind, fullname);
    return read_opened(p, fp, data, len);
}

// Common end of the AFM, PFM and FOND readers: it notes the metrics file, settles the encoding and
// prepares the slot as a simple font. Returns 1 or 0, and passes no metrics file for a FOND.
int finish_simple(PDF *p, pdf_font *font, int enc, const char *metricsfile)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    if (metricsfile != nullptr) {
        // The name passed in lies in a buffer of the calling reader, so the font needs a copy of
        // its own.
        pdc_free(pdc, font->metricsfilename);
        font->metricsfilename = pdc_strdup(pdc, metricsfile);
    }
    // The readers must have filled the slot before this, since the symbol flag comes from there.
    // "auto" then means the font's own encoding, whatever was passed in.
    if (ft->issymbfont && font->encodingname != nullptr &&
        std::strcmp(font->encodingname, "auto") == 0)
        enc = PDC_ENC_BUILTIN;
    ft->encoding = enc;
    return pdf_prepare_simple_font(p, font) ? 1 : 0;
}

// Cuts at the last colon, so "Name:0" gives "Name" and "a:b:c" gives "a:b". The size includes the
// terminator, and longer names are cut off.
void cut_colon(char *buf, size_t size, const char *name)
{
    std::snprintf(buf, size, "%s", name);
    if (char *c = std::strrchr(buf, ':'))
        *c = 0;
}

/* Renames the glyphs after the program's own encoding (metrics from PFM). */
void adjust_encoding(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    // Fills the names by code from the outline program, so the font image has to be in the slot.
    // If this fails the encoding stays as the metrics gave it.
    if (!fnt_get_type1_glyphnames(ft)) {
        pdc_logg_cond(pdc, 2, trc_font,
                      "\tExplicit builtin encoding not found,\n\t\tadjusting of input encoding "
                      "not possible\n");
        return;
    }
    // Starts at 1 for .notdef, which the loop does not count. Three named codes make 4, which is
    // too many for a font with 3 glyphs.
    int count = 1;
    for (int c = 1; c < 256; c++)
        if (ft->codenames[c] != nullptr && std::strcmp(ft->codenames[c], ".notdef") != 0)
            count++;
    if (count > ft->numglyphs) {
        pdc_logg_cond(pdc, 2, trc_font,
                      "\tMore font codes (%d) than in PFM defined (%d),\n\t\tadjusting of input "
                      "encoding not possible\n",
                      count, ft->numglyphs);
        // The code names are dropped again, as nothing will be renamed with them.
        fnt_cleanup_code_glyphnames(ft);
        return;
    }
    pdc_logg_cond(pdc, 2, trc_font, "\tAdjusting of input encoding with font glyph names\n");
    fnt_purge_arrays(ft, 0x1ba);
    // The names stored below are copies made for this slot, which therefore has to own them.
    ft->ownmask |= FNT_MASK_OWNGLYPHNAMES;
    int gid = 0;
    // If the first code is not 0, glyph 0 is reserved for .notdef and the codes start at glyph 1:
    // with mincode 32, code 65 becomes glyph 65 - 32 + 1 = 34. With mincode 0, code 0 takes glyph
    // 0.
    if (font->mincode != 0) {
        fnt_set__notdef(ft);
        gid = 1;
    }
    // Code and glyph advance together even when a code has no name and is passed over, which keeps
    // the fixed distance between them. The limits protect the 256 code entries and the glyph
    // arrays.
    for (int code = font->mincode; code <= font->maxcode && code < 256 && gid < ft->numglyphs;
         code++, gid++) {
        const char *name = ft->codenames[code];
        if (name == nullptr || std::strcmp(name, ".notdef") == 0)
            continue;
        pdc_free(pdc, ft->glyphnames[gid]);
        ft->glyphnames[gid] = fnt_strdup(pdc, name);
        int uv = fnt_t1_glyphname2unicode(pdc, name);
        // A name without a Unicode value gets one from the private use area, so that the glyph can
        // still be reached through Unicode.
        if (uv < 1)
            uv = fnt_get_nextpua(ft);
        fnt_map_gid(ft, gid, (pdc_uint32) uv);
        if (uv >= FNT_PUA_FIRST && uv <= FNT_PUA_LAST)
            fnt_set_puabit(ft, (pdc_uint32) uv);
        fnt_insert_unicode(ft, (pdc_uint32) uv, gid, pdc_true);
        // Both directions are entered together and must agree: code to glyph and glyph to code.
        ft->codegids[code] = (pdc_ushort) gid;
        ft->gcodes[gid] = (pdc_byte) code;
        if (logg(p, 3)) {
            pdc_logg(pdc, "\t\t\tGID%4d: code%4d  U+%04X  width%4d  \"%s\"\n", gid, code, uv,
                     ft->widths != nullptr ? ft->widths[gid] : 0, name);
        }
    }
    // The slot was already prepared once when the metrics were read. Its names and codes have
    // changed since, so the flags are cleared and the preparation is repeated.
    ft->flags = 0;
    pdf_prepare_simple_font(p, font);
}

}  // namespace

// Frees the copied outline name. Clearing the pointer matters because pdf_get_metrics_t1_resources
// stores a new name only where none is set.
void pdf_cleanup_t1_search(PDF *p, pdf_t1_search *s)
{
    pdc_free(p->core, s->outlinefile);
    s->outlinefile = nullptr;
}

/* ---------------------------------------------------------------------- */
/* metrics                                                                 */

int pdf_get_metrics_afm(PDF *p, pdf_font *font, const char *fontname, int enc,
                        const char *filename, pdc_bool fromresource)
{
    (void) fontname;
    (void) fromresource;
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_byte *data = nullptr;
    size_t len = 0;
    // A result of -1 passes through to the search, which then tries its next source; 0 ends it.
    int r = read_metrics_file(p, filename, "AFM", enc, fullname, &data, &len);
    if (r != 1)
        return r;
    int ok = fnt_read_afm(&font->ft, data, len, fullname, font->opt.readkerning);
    // The file data is needed only while it is parsed, so it is freed before the result is looked
    // at and both outcomes are covered.
    pdc_free(p->core, data);
    if (!ok)
        return 0;
    return finish_simple(p, font, enc, fullname);
}

// Works like the AFM reader, but a PFM describes a range of codes. That range is kept in the font,
// because adjust_encoding later pairs codes and glyphs by it.
int pdf_get_metrics_pfm(PDF *p, pdf_font *font, const char *fontname, int enc,
                        const char *filename, pdc_bool fromresource)
{
    (void) fontname;
    (void) fromresource;
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_byte *data = nullptr;
    size_t len = 0;
    int r = read_metrics_file(p, filename, "PFM", enc, fullname, &data, &len);
    if (r != 1)
        return r;
    int first = 0, last = 0;
    int ok = fnt_read_pfm(&font->ft, data, len, fullname, font->opt.readkerning, &first, &last);
    pdc_free(p->core, data);
    if (!ok)
        return 0;
    // Stored before finish_simple, so the range is in place when the slot is prepared.
    font->mincode = first;
    font->maxcode = last;
    return finish_simple(p, font, enc, fullname);
}

// Reads metrics from a FOND resource in memory, so no metrics file is noted. The font name is used
// for both names of the slot, but only if the slot has none yet.
int pdf_get_metrics_type1(PDF *p, pdf_font *font, const char *fontname, int enc,
                          const pdc_byte *fond, size_t fondlen, int style)
{
    fnt_font *ft = &font->ft;
    if (ft->name == nullptr && fontname != nullptr) {
        ft->name = pdc_strdup(p->core, fontname);
        ft->fullname = pdc_strdup(p->core, fontname);
    }
    fnt_read_fond(ft, fond, fondlen, style, font->opt.readkerning);
    return finish_simple(p, font, enc, nullptr);
}

/* ---------------------------------------------------------------------- */
/* the outline program                                                     */

int pdf_check_t1_font(PDF *p, pdf_font *font, const char *filename, pdc_bool adjust,
                      pdc_bool fromresource)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    (void) fromresource;
    if (std::strcmp(filename, FNT_MISSING_FILENAME) == 0) {
        /* a host font whose program lives in no file of its own */
        pdc_set_errmsg<PDF_E_NOT_POSTSCRIPT_TYPE1>(pdc, ft->name != nullptr ? ft->name : "");
        return 0;
    }
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_byte *data = nullptr;
    size_t len = 0;
    int r = read_whole(p, filename, "PostScript Type1 ", fullname, &data, &len);
    // -1 means the file was not found, which lets pdf_load_t1_outline try the next extension.
    if (r != 1)
        return r;
    pdc_logg_cond(pdc, 1, trc_font, "\tLoading PostScript Type1 fontfile \"%s\":\n", fullname);
    const char *form = fnt_t1_form(data, len);
    // The slot keeps the length as a signed 32-bit number, so a larger file is refused before the
    // cast below could change its value.
    if (form == nullptr || len > (size_t) INT_MAX) {
        pdc_free(pdc, data);
        pdc_set_errmsg<PDF_E_NOT_POSTSCRIPT_TYPE1>(pdc, fullname);
        return 0;
    }
    pdc_logg_cond(pdc, 1, trc_font, "\tPostScript Type1 font of format \"%s\" detected\n", form);

    /* a damaged program is refused now rather than when the document ends */
    {
        fnt_t1_program prog{};
        pdc_try_frame frame(pdc);
        try {
            // The converted program is thrown away. The slot keeps the file as it was read, and
            // t1data_fill converts it again when the stream is written.
            fnt_t1_convert(pdc, form, data, len, fullname, &prog);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // The slot has not been touched so far, so a damaged file leaves it as it was.
            pdc_free(pdc, data);
            return 0;
        }
        fnt_t1_free_program(pdc, &prog);
    }

    // The slot takes over the data from here on, after its former image is released; it must not
    // be freed in this function any more.
    fnt_cleanup_fontimg(ft);
    ft->img = data;
    ft->imglen = (pdc_sint32) len;
    ft->ownmask |= FNT_MASK_OWNFONTIMG;
    pdc_free(pdc, ft->filename);
    ft->filename = pdc_strdup(pdc, fullname);
    // pdf_make_t1_src chooses the fill function by this string.
    std::snprintf(ft->outlineformat, sizeof ft->outlineformat, "%s", form);

    if (adjust)
        adjust_encoding(p, font);
    // Without embedding the program was needed only for its encoding, which adjust_encoding has
    // just read, so the image can go. The file name stays for the log.
    if (adjust && !font->opt.embedding)
        fnt_cleanup_fontimg(ft);
    return 1;
}

/* ---------------------------------------------------------------------- */
/* the font search                                                         */

int pdf_get_metrics_t1_resources(PDF *p, pdf_font *font, const char *fontname, int enc,
                                 pdf_t1_search *s)
{
    pdc_core *pdc = p->core;
    char base[kMaxFontName + 1];
    cut_colon(base, sizeof base, fontname);

    // Only notes the outline file, first under the full name and then under the name without its
    // colon part. Whether the font is found depends on the metrics below.
    const char *outline = pdc_find_resource(pdc, "FontOutline", fontname);
    if (outline == nullptr)
        outline = pdc_find_resource(pdc, "FontOutline", base);
    // A name that is already recorded is kept.
    if (outline != nullptr && s->outlinefile == nullptr)
        s->outlinefile = pdc_strdup(pdc, outline);

    // AFM comes before PFM and PFM before a host font. A result of -1 moves on to the next source,
    // anything else ends the search.
    if (const char *afm = pdc_find_resource(pdc, "FontAFM", fontname)) {
        char *fn = pdc_strdup(pdc, afm);
        int r = pdf_get_metrics_afm(p, font, fontname, enc, fn, pdc_true);
        pdc_free(pdc, fn);
        // The value records where the metrics came from: 1 for AFM, 2 for PFM and 3 for a FOND.
        // pdf_load_t1_outline depends on it.
        if (r == 1)
            s->metrics = 1;
        if (r != -1)
            return r;
    }
    if (const char *pfm = pdc_find_resource(pdc, "FontPFM", fontname)) {
        char *fn = pdc_strdup(pdc, pfm);
        int r = pdf_get_metrics_pfm(p, font, fontname, enc, fn, pdc_true);
        pdc_free(pdc, fn);
        if (r == 1)
            s->metrics = 2;
        if (r != -1)
            return r;
    }
    if (!p->fonts->hostfonts_disabled) {
        if (const char *host = pdc_find_resource(pdc, "HostFont", fontname)) {
            // This name replaces the print name when pdf_load_t1_outline looks for an outline file
            // by extension.
            pdc_free(pdc, font->ft.utf8name);
            font->ft.utf8name = pdc_strdup(pdc, host);
            char *hn = pdc_strdup(pdc, host);
            int r = pdf_get_metrics_host(p, font, hn, enc, pdc_true, s);
            pdc_free(pdc, hn);
            // A host font configured for this name but not present is a failure, so -1 becomes 0
            // and the caller does not search any further.
            return r == -1 ? 0 : r;
        }
    }
    return -1;
}

// Asks the system for a font and passes it to the reader that suits it: TrueType for kind 3, a
// FOND if there is one, else an AFM or PFM file. The host record is released on both ways out, so
// whatever has to outlive it is copied.
int pdf_get_metrics_host(PDF *p, pdf_font *font, const char *fontname, int enc,
                         pdc_bool explicit_, pdf_t1_search *s)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    fnt_hostfont hf{};
    int r = fnt_get_hostfont(ft, fontname, explicit_, &hf);
    if (r != 1) {
        fnt_cleanup_hostfont(pdc, &hf);
        return r;
    }
    if (hf.kind == 3) {
        r = pdf_get_metrics_tt(p, font, fontname, enc, hf.file);
    } else if (hf.fond != nullptr) {
        // A style that was already set has priority over the style of the host font.
        font->opt.fontstyle = font->opt.fontstyle != 0 ? font->opt.fontstyle : hf.style;
        r = pdf_get_metrics_type1(p, font, fontname, enc, hf.fond, hf.fondlen, hf.fondstyle);
        if (r == 1)
            s->metrics = 3;
    } else {
        size_t n = std::strlen(hf.metricsfile);
        // The length test keeps the pointer inside the string. For "A.PFM" n is 5 and the
        // comparison starts at ".PFM"; case is ignored.
        bool pfm = n >= 4 && pdc_stricmp(hf.metricsfile + n - 4, ".pfm") == 0;
        r = pfm ? pdf_get_metrics_pfm(p, font, fontname, enc, hf.metricsfile, pdc_false)
                : pdf_get_metrics_afm(p, font, fontname, enc, hf.metricsfile, pdc_false);
        if (r == 1)
            s->metrics = pfm ? 2 : 1;
        else if (r == -1)
            r = 0;
    }
    // Replaces an outline file noted earlier from a resource, since metrics and outlines should
    // come from the same font. The name is copied because the host record is released next.
    if (r == 1 && hf.kind == 1) {
        ft->ishostfont = 1;
        pdc_free(pdc, s->outlinefile);
        s->outlinefile = pdc_strdup(pdc, hf.file);
    }
    fnt_cleanup_hostfont(pdc, &hf);
    return r;
}

int pdf_get_metrics_t1_files(PDF *p, pdf_font *font, const char *fontname, int enc,
                             pdf_t1_search *s)
{
    pdc_core *pdc = p->core;
    char base[kMaxFontName + 1];
    cut_colon(base, sizeof base, fontname);
    static const struct {
        const char *ext;
        int kind;
    } exts[] = {{".afm", 1}, {".pfm", 2}, {".AFM", 1}, {".PFM", 2}};
    // AFM is tried before PFM in each spelling. A file that exists but gives -1 lets the loop go
    // on; 0 and 1 end it.
    for (const auto &e : exts) {
        char fn[kMaxFontName + 8];
        std::snprintf(fn, sizeof fn, "%s%s", base, e.ext);
        if (pdc_check_file(pdc, fn, nullptr, pdc_false) <= 0)
            continue;
        int r = e.kind == 1 ? pdf_get_metrics_afm(p, font, fontname, enc, fn, pdc_false)
                            : pdf_get_metrics_pfm(p, font, fontname, enc, fn, pdc_false);
        if (r == 1)
            s->metrics = e.kind;
        if (r != -1)
            return r;
    }
    return -1;
}

int pdf_load_t1_outline(PDF *p, pdf_font *font, pdf_t1_search *s, const char *printname)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    const bool embed = font->opt.embedding != 0;
    const bool type1 = ft->type == fnt_Type1 || ft->type == fnt_MMType1;
    // An outline file is needed in two cases: to embed the program, or to get the glyph names that
    // PFM metrics lack. Other font types and fonts with an image in the slot have nothing to load.
    if (!type1 || ft->img != nullptr || !(embed || s->metrics == 2)) {
        if (!embed)
            fnt_cleanup_fontimg(ft);
        return 1;
    }
    const bool adjust = s->metrics == 2;
    int r = -1;
    if (s->outlinefile != nullptr) {
        // A recorded file is the only candidate: if it is missing, the extensions are not tried.
        r = pdf_check_t1_font(p, font, s->outlinefile, adjust, pdc_true);
    } else {
        pdc_logg_cond(pdc, 1, trc_font, "\tSearching for font outline data file:\n");
        char base[kMaxFontName + 1];
        cut_colon(base, sizeof base, ft->utf8name != nullptr ? ft->utf8name : printname);
        for (const char *ext : {".pfa", ".pfb", ".PFA", ".PFB"}) {
            char fn[kMaxFontName + 8];
            std::snprintf(fn, sizeof fn, "%s%s", base, ext);
            r = pdf_check_t1_font(p, font, fn, adjust, pdc_false);
            // Only a file that was not found leads to the next extension; a damaged one ends the
            // loop with 0.
            if (r != -1)
                break;
        }
    }
    if (r == -1) {
        if (embed) {
            pdc_set_errmsg<PDF_E_FONT_CANT_EMBEDDED>(pdc);
            pdc_logg_cond(pdc, 1, trc_font, "\tOutline data file for font \"%s\" not found\n",
                          printname);
            return 0;
        }
        // Without embedding a missing outline is tolerated, but the metrics no longer count as PFM
        // ones, which the PDF/A and PDF/X test below takes into account.
        if (s->metrics == 2)
            s->metrics = 0;
    } else if (r == 0) {
        pdc_logg_cond(pdc, 1, trc_font, "\tOutline data file for font \"%s\" not found\n",
                      printname);
        return 0;
    }
    pdc_logg_cond(pdc, 1, trc_font, "\tFont outline data file \"%s\" available\n",
                  ft->filename != nullptr ? ft->filename : "");
    const bool pdfax = p->document != nullptr && (p->document->pdfa || p->document->pdfx);
    // Under PDF/A or PDF/X a font that gets this far needs AFM or PFM metrics. The 0 set above for
    // a missing outline and the 3 of a FOND both raise an exception here instead of returning 0.
    if (s->metrics != 1 && s->metrics != 2 && pdfax)
        pdf_raise<PDF_E_FONT_OUTLINE_FILE>(pdc);
    return 1;
}

/* ---------------------------------------------------------------------- */
/* embedding                                                               */

namespace {

/* The reading state of the data source: the three lengths and the
 * converted program. */
struct t1_source {
    // Borrowed: the font and its image must stay in place until the stream has been written.
    pdf_font *font;
    // The data is released by t1data_terminate, while the three lengths remain until
    // pdf_put_length_objs has written them.
    fnt_t1_program prog;
    pdc_bool delivered;
};

void t1data_init(PDF *, PDF_data_source *src)
{
    t1_source *t = static_cast<t1_source *>(src->private_data);
    t->delivered = pdc_false;
    t->prog = fnt_t1_program{};
    src->buffer_start = nullptr;
    src->bytes_available = 0;
}

/* The whole converted program in one call; 0 afterwards. */
int t1data_fill(PDF *p, PDF_data_source *src, const char *form)
{
    pdc_core *pdc = p->core;
    t1_source *t = static_cast<t1_source *>(src->private_data);
    // The second call reports the end of the data; without the flag the program would be converted
    // and written again.
    if (t->delivered)
        return 0;
    fnt_font *ft = &t->font->ft;
    fnt_t1_convert(pdc, form, ft->img, (size_t) ft->imglen, ft->filename, &t->prog);
    // A PFA with a binary portion is still embedded and causes no more than a warning.
    if (t->prog.binary_pfa)
        pdc_warning<PDF_E_CORRUPT_PFA_FONT>(pdc);
    // Set after the conversion, so an exception in it leaves the source marked as not delivered.
    t->delivered = pdc_true;
    // Points into the converted program without copying it, so that block has to live until
    // t1data_terminate.
    src->next_byte = t->prog.data;
    src->bytes_available = t->prog.len;
    return t->prog.len > 0;
}

// A fill function has no parameter for the format, so each format has a small function of its own.
int PFB_data_fill(PDF *p, PDF_data_source *src) { return t1data_fill(p, src, "PFB"); }
int PFA_data_fill(PDF *p, PDF_data_source *src) { return t1data_fill(p, src, "PFA"); }
int LWFN_data_fill(PDF *p, PDF_data_source *src) { return t1data_fill(p, src, "LWFN"); }

// Frees the program but keeps the state and its lengths. The pointer is cleared because the error
// path of pdf_put_t1_fontfile may call this a second time.
void t1data_terminate(PDF *p, PDF_data_source *src)
{
    t1_source *t = static_cast<t1_source *>(src->private_data);
    pdc_free(p->core, t->prog.data);
    t->prog.data = nullptr;
}

}  // namespace

// Sets up the data source for the format noted by pdf_check_t1_font; anything other than PFB or
// PFA is treated as LWFN. The state allocated here belongs to the source until pdf_put_length_objs
// frees it, or the caller does so after an error.
void pdf_make_t1_src(PDF *p, pdf_font *font, PDF_data_source *src)
{
    const char *form = font->ft.outlineformat;
    src->init = t1data_init;
    src->fill = std::strcmp(form, "PFB") == 0   ? PFB_data_fill
                : std::strcmp(form, "PFA") == 0 ? PFA_data_fill
                                                : LWFN_data_fill;
    src->terminate = t1data_terminate;
    // Zeroed memory leaves the program pointer null, so t1data_terminate can run even if the
    // source was never initialised.
    t1_source *t = static_cast<t1_source *>(pdc_calloc(p->core, sizeof(t1_source), "pdf_make_t1_src"));
    t->font = font;
    src->private_data = t;
}

// May run only after the stream has been copied, because the conversion in the fill function sets
// the lengths. It also frees the state of the source, which makes it the last call for that
// source.
void pdf_put_length_objs(PDF *p, PDF_data_source *src, pdc_id length1_id, pdc_id length2_id,
                         pdc_id length3_id)
{
    pdc_output *out = p->output;
    t1_source *t = static_cast<t1_source *>(src->private_data);
    const size_t lens[3] = {t->prog.length1, t->prog.length2, t->prog.length3};
    const pdc_id ids[3] = {length1_id, length2_id, length3_id};
    for (int i = 0; i < 3; i++) {
        pdc_begin_obj(out, ids[i]);
        pdc_printf(out, "%ld\n", (long) lens[i]);
        pdc_end_obj(out);
    }
    pdc_free(p->core, t);
    src->private_data = nullptr;
}

void pdf_put_t1_fontfile(PDF *p, pdf_font *font, pdc_id fontfile_id)
{
    pdc_output *out = p->output;
    // The lengths are known only after the conversion, so the dictionary refers to objects whose
    // numbers are reserved here and whose values follow after the stream.
    pdc_id l1 = pdc_alloc_id(out), l2 = pdc_alloc_id(out), l3 = pdc_alloc_id(out);
    pdc_id length_id = pdc_alloc_id(out);
    PDF_data_source src{};
    pdf_make_t1_src(p, font, &src);

    // Written before the font file object is opened, since one object cannot be written inside
    // another.
    const pdc_id metadata_id = pdf_write_font_metadata(p, font);
    /* a stream object never goes into an object stream */
    const pdc_bool cos = pdc_cos_is_enabled(out);
    pdc_disable_cos(out);
    pdc_begin_obj(out, fontfile_id);
    pdc_begin_dict(out);
    pdc_objref(out, "/Length", length_id);
    pdc_objref(out, "/Length1", l1);
    pdc_objref(out, "/Length2", l2);
    pdc_objref(out, "/Length3", l3);
    pdf_write_metadata_entry(p, metadata_id);
    pdc_end_dict(out);
    try {
        pdf_copy_stream(p, &src, pdc_false);
    } catch (...) {
        // Comes before the state is freed, because it finds the program through that state.
        t1data_terminate(p, &src);
        pdc_free(p->core, src.private_data);
        // Object streams are restored before the exception goes on, so the output keeps the
        // setting it had on entry.
        if (cos)
            pdc_enable_cos(out);
        throw;
    }
    pdc_end_obj(out);
    pdc_put_pdfstreamlength(out, length_id);
    if (cos)
        pdc_enable_cos(out);
    // Comes after object streams are switched back on: these are plain numbers, not streams, and
    // need no exemption.
    pdf_put_length_objs(p, &src, l1, l2, l3);
}
