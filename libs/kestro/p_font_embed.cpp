/* Font programs prepared for embedding: whether a TrueType or CFF font is
 * embedded as loaded or rebuilt (glyph subset, CID-keyed conversion, one
 * cmap subtable, advance widths from the PDF's widths), the rebuilt image
 * taking the slot's place, and the subset name. */
#include <cstring>

#include "ft_subset.h"
#include "ft_truetype.h"
#include "p_document.h"
#include "p_font.h"
#include "pc_logging.h"
#include "pc_md5.h"
#include "pc_encoding.h"
#include "pc_runtime.h"

namespace {

/* base letters and accents that accented glyphs of the deprecated endchar
 * form refer to by their standard codes */
const int stdenc_unics[66] = {
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
    0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
    0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E,
    0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x0060, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x00A8, 0x02DA, 0x00B8,
    0x02DD, 0x02DB, 0x02C7, 0x0131};

// Tells whether the image and name may have holders besides this slot, or must last beyond this
// document. The functions below then replace the pointers without freeing the old blocks.
bool shares_image(const pdf_font *font)
{
    return (font->status & (FONT_KEEP | FONT_HASCOPIES | FONT_ISCOPY)) != 0;
}

/* The new program replaces the slot's image; a shared image stays with
 * its owners (the writer puts it back afterwards). */
void take_image(pdf_font *font, pdc_byte *img, size_t len)
{
    fnt_font *ft = &font->ft;
    // Freeing a shared image here would leave the other slots with a dangling pointer. The caller
    // must have finished reading the old image, as the rebuild functions take their input from it.
    if (!shares_image(font)) {
        fnt_cleanup_fontimg(ft);
    }
    ft->img = img;
    ft->imglen = (pdc_sint32) len;
    ft->imgname = nullptr;
    // The new block belongs to this slot even where the one it replaces was borrowed.
    ft->ownmask |= FNT_MASK_OWNFONTIMG;
}

/* The six letters and '+' before the font name. */
void make_subset_name(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    pdc_MD5_Update(&ctx, ft->name, std::strlen(ft->name));
    // One bit per glyph, rounded up to whole bytes: 100 glyphs give 107 / 8 = 13 bytes. Different
    // glyph selections of one font thus lead to different digests.
    pdc_MD5_Update(&ctx, font->usedgids, (size_t) (ft->numglyphs + 7) / 8);
    // Negative encodings, and those without a fixed name, add nothing to the digest.
    if (ft->outencoding >= 0) {
        const char *kw = pdc_get_fixed_encoding_name(ft->outencoding);
        if (kw != nullptr)
            pdc_MD5_Update(&ctx, kw, std::strlen(kw));
    }
    // The time sets apart subsets made in different runs. Without it, the same font name, glyphs
    // and encoding give the same prefix again.
    if (!pdc->ptfrun && !(font->status & FONT_INITSUBSET)) {
        char time[64];
        pdc_get_timestr(time);
        pdc_MD5_Update(&ctx, time, std::strlen(time));
    }
    pdc_byte digest[PDC_MD5_DIGEST_LENGTH];
    pdc_MD5_Final(digest, &ctx);
    size_t n = std::strlen(ft->name);
    // Eight extra bytes hold the six letters, the plus sign and the terminating null, which the
    // memcpy of n + 1 bytes brings along.
    char *name = (char *) pdc_malloc(pdc, n + 8, "make_subset_name");
    // Takes digest bytes 0, 2, 4, 6, 8 and 10 and maps each to a capital letter: 200 % 26 = 18
    // gives 'S'.
    for (int i = 0; i < 6; i++)
        name[i] = (char) ('A' + digest[2 * i] % 26);
    name[6] = '+';
    std::memcpy(name + 7, ft->name, n + 1);
    // The old name is released after it has been copied, and not at all if a copy or a later
    // document may still need it.
    if (!shares_image(font))
        pdc_free(pdc, ft->name);
    ft->name = name;
    pdc_logg_cond(pdc, 1, trc_font, "\tSubset font name: \"%s\"\n", name);
}

/* The cmap subtable the font uses, its post need: from the reader. */
struct tt_choice {
    // While this is false the platform, encoding, offset and length mean nothing; beyondbmp is set
    // independently of it.
    bool found = false;
    int platform = 0, encoding = 0;
    pdc_uint32 suboffset = 0, length = 0;
    bool beyondbmp = false;
};

// Parses the slot's image again to learn which cmap subtable the reader picks. False means that
// the table directory could not be read or the reader raised an error; the caller then embeds the
// font as loaded.
bool read_tt_choice(PDF *p, pdf_font *font, bool readcmap, tt_choice *c)
{
    pdc_core *pdc = p->core;
    // A scratch font borrows the image, so the reader's results don't overwrite the data in the
    // slot.
    fnt_font scratch;
    fnt_init_font(pdc, &scratch);
    scratch.img = font->ft.img;
    scratch.imglen = font->ft.imglen;
    tt_file *ttf = fnt_new_tt(pdc, &scratch);
    ttf->inmemory = pdc_true;
    ttf->fontname = font->apiname;
    ttf->verbose = 0;
    bool ok = false;
    {
        pdc_try_frame frame(pdc);
        try {
            if (fnt_read_offset_tab(ttf)) {
                ok = true;
                // A missing cmap table is no failure: the function still returns true, with found
                // left false.
                if (readcmap && fnt_tt_tag2idx(ttf, "cmap") >= 0) {
                    fnt_tt_get_tab_cmap(ttf);
                    if (ttf->cmap != nullptr && ttf->cmap->length > 0) {
                        c->found = true;
                        c->platform = ttf->cmap->platform;
                        c->encoding = ttf->cmap->encoding;
                        c->suboffset = ttf->cmap->suboffset;
                        c->length = ttf->cmap->length;
                    }
                }
                c->beyondbmp = ttf->beyondbmp;
            }
        } catch (const pdc_exception &) {
            // An error raised while parsing ends here and becomes a false result, so that the
            // cleanup below still runs.
            frame.catch_intern();
            ok = false;
        }
    }
    fnt_delete_tt(ttf);
    // The image belongs to the slot. It is detached before the cleanup, which could otherwise free
    // it, and after the reader working on it has been deleted.
    scratch.img = nullptr;
    scratch.imglen = 0;
    fnt_cleanup_font(&scratch);
    return ok;
}

}  // namespace

// Gathers the reasons for a rebuild, drops those that don't apply, builds a new program from the
// loaded image and swaps it in. A result of 0 doesn't mean the image is unchanged: a CID
// conversion, cmap reduction or width update without subsetting returns 0 as well.
int pdf_prepare_ttfont(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    const int pdfa = p->document != nullptr ? p->document->pdfa : 0;
    const int pdfx = p->document != nullptr ? p->document->pdfx : 0;
    const bool cff = ft->type == fnt_Type1C || ft->type == fnt_CIDFontType0;
    const bool embedding = font->opt.embedding != 0;

    bool tocid = ft->type == fnt_CIDFontType0 && font->cffcidconvert;
    bool tosubset = font->opt.subsetting != 0;
    // PDF/A and the pdfx levels 4 and 5 make a symbolic TrueType font worth rebuilding for its
    // cmap alone, even if no subset is wanted.
    const bool tocmrestr = (pdfa != 0 || pdfx == 4 || pdfx == 5) && ft->type == fnt_TrueType &&
                           ft->issymbfont && embedding;
    // PDF/A expects the advance widths in the font program to agree with those in the PDF, so they
    // are rewritten from ft->widths.
    const bool tohmtxupd = pdfa != 0 &&
                           (ft->type == fnt_TrueType || ft->type == fnt_CIDFontType2) &&
                           font->cidfont && embedding;
    // embedopentype overrides every reason above, as the font is then to be embedded in its loaded
    // form.
    if (!(tocid || tosubset || tocmrestr || tohmtxupd) || font->opt.embedopentype)
        return 0;
    if (ft->img == nullptr || ft->imglen <= 0)
        return 0;

    pdc_logg_cond(pdc, 1, trc_font, "\tSubsetting check for font \"%s\"\n",
                  ft->name != nullptr ? ft->name : "");
    // With the subsetting option given, one unused glyph is enough. Otherwise subsetlimit decides
    // as a share of the glyphs: at 0.5 and 1000 glyphs, 500 used glyphs still give a subset and
    // 501 don't.
    if (tosubset) {
        if (font->opt.optmask & FO_SUBSETTING)
            tosubset = font->nused < ft->numglyphs;
        else
            tosubset = font->nused <= (int) (ft->numglyphs * font->opt.subsetlimit);
        pdc_logg_cond(pdc, 5, trc_font, "\t\tnumusedgids: %d, numgids: %d tosubset: %d\n",
                      font->nused, ft->numglyphs, tosubset);
    }
    // Without the usage bits there is nothing to select glyphs by, and make_subset_name reads them
    // too.
    if (tosubset && font->usedgids == nullptr)
        tosubset = false;
    if (!embedding)
        return 0;
    pdc_logg_cond(pdc, 5, trc_font,
                  "\t\treasons: tocidfont=%d, tosubset=%d, tocmrestr=%d, tohmtxupd=%d\n", tocid,
                  tosubset, tocmrestr, tohmtxupd);

    if (cff) {
        // The length is compared with what remains after the offset, because adding the two could
        // overflow. In an image of 1000 bytes with offset 400, a length of 600 passes and 601
        // raises the error.
        if (font->cffoffset < 0 || font->cfflength <= 0 ||
            font->cffoffset > ft->imglen || font->cfflength > ft->imglen - font->cffoffset)
            fnt_error<FNT_E_TT_CORRUPT1>(pdc);
        const pdc_byte *table = ft->img + font->cffoffset;
        const size_t tablelen = (size_t) font->cfflength;
        fnt_cff_facts facts{};
        fnt_cff_get_facts(pdc, table, tablelen, &facts);
        // A font that is already CID-keyed needs no conversion; unless it is subset, it stays as
        // loaded.
        if (facts.cidkeyed)
            tocid = false;
        if (!(tosubset || tocid))
            return 0;
        pdc_logg_cond(pdc, 1, trc_font, "\tPreparing font for embedding\n");
        // Accented glyphs of this form refer to a base letter and an accent that the text may
        // never have used. Both must be marked before the rebuild, or the subset would lack parts
        // of its glyphs.
        if (tosubset && facts.hasseac) {
            pdc_logg_cond(pdc, 1, trc_font, "\tFont contains deprecated endchar command\n");
            if (tocid)
                pdf_raise<PDF_E_ACCENTED_CHARS_NOT>(pdc);
            pdc_logg_cond(pdc, 5, trc_font, "\t\trequired glyphs for subsetting\n");
            for (int uv : stdenc_unics)
                pdf_set_gidbit(p, font, uv, pdc_true);
        }
        if (tosubset)
            pdc_logg_cond(pdc, 1, trc_font, "\tCreating font subset with %d glyphs\n",
                          font->nused);
        fnt_cff_rebuild rb{};
        rb.usedgids = tosubset ? font->usedgids : nullptr;
        rb.numglyphs = ft->numglyphs;
        rb.tocid = tocid;
        // Falls back to the glyph count when the font gives no CID count.
        rb.cidcount = ft->numcids > 0 ? ft->numcids : ft->numglyphs;
        rb.gidcids = ft->outencoding == PDC_ENC_GLYPHID;
        size_t newlen = 0;
        pdc_byte *img = fnt_rebuild_cff(pdc, table, tablelen, &rb, &newlen);
        take_image(font, img, newlen);
        // The new image is the bare CFF table, whereas the old one could hold it at an offset
        // inside a larger file. Offset and length must follow, or later reads would miss the
        // table.
        font->cffoffset = 0;
        font->cfflength = (int) newlen;
    } else {
        // For a CIDFontType2 font with unicodemap set the cmap isn't read, so found stays false
        // and no subtable restriction takes place.
        const bool readcmap = !(font->opt.unicodemap && ft->type == fnt_CIDFontType2);
        tt_choice choice;
        pdc_logg_cond(pdc, 1, trc_font, "\tLoading font \"%s\" again\n",
                      font->apiname != nullptr ? font->apiname : "");
        if (!read_tt_choice(p, font, readcmap, &choice))
            return 0;
        pdc_logg_cond(pdc, 1, trc_font, "\tFont loaded successfully\n");
        pdc_logg_cond(pdc, 1, trc_font, "\tPreparing font for embedding\n");
        if (tosubset)
            pdc_logg_cond(pdc, 1, trc_font, "\tCreating font subset with %d glyphs\n",
                          font->nused);
        else
            pdc_logg_cond(pdc, 1, trc_font, "\tCreating TrueType font with 1 cmap sub table\n");
        fnt_tt_rebuild rb{};
        rb.usedgids = tosubset ? font->usedgids : nullptr;
        rb.nused = &font->nused;
        rb.numglyphs = ft->numglyphs;
        /* a CID font reaches its glyphs through CIDs: its subset needs no cmap */
        rb.restrictcmap = choice.found && !(tosubset && ft->type == fnt_CIDFontType2);
        rb.cmapplatform = choice.platform;
        rb.cmapencoding = choice.encoding;
        rb.cmapsuboffset = choice.suboffset;
        rb.cmapsublength = choice.length;
        // The post table is kept for a builtin encoding, together with its glyph names, or when
        // the reader reports characters beyond the BMP.
        rb.keeppost = choice.beyondbmp || ft->outencoding == PDC_ENC_BUILTIN;
        rb.postnames = ft->outencoding == PDC_ENC_BUILTIN;
        // Null leaves the advance widths alone; they are replaced just for the PDF/A case above.
        rb.widths = tohmtxupd ? ft->widths : nullptr;
        rb.defwidth = ft->defWidth;
        // Reached, for example, when the cmap was the sole reason but no usable subtable was
        // found. The loaded image then stays in place.
        if (rb.widths == nullptr && !tosubset && !rb.restrictcmap)
            return 0;
        size_t newlen = 0;
        pdc_byte *img = fnt_rebuild_tt(pdc, ft->img, (size_t) ft->imglen, &rb, &newlen);
        take_image(font, img, newlen);
    }

    // The prefix marks a subset, so a program that was rebuilt with all its glyphs keeps its plain
    // name.
    if (!tosubset || ft->name == nullptr)
        return 0;
    make_subset_name(p, font);
    return 1;
}
