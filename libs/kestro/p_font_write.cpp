/* The fonts of the PDF: the font part of page resources, the font
 * objects at the end of a document (font dictionary, widths, encoding
 * dictionary with Differences, ToUnicode CMap, descriptor, descendant CID
 * font), and CID fonts addressed through predefined CMaps, whose output
 * form is decided when they are loaded. */
#include "p_font.h"
#include "p_xmp.h"
#include "p_font_type1.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ft_cid.h"
#include "ft_corefont.h"
#include "p_document.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

/* font-dictionary subtypes by font type */
const pdc_keyconn fonttype_subtype_keylist[] = {
    {"Type1", fnt_Type1}, {"MMType1", fnt_MMType1}, {"TrueType", fnt_TrueType},
    {"Type0", fnt_CIDFontType2}, {"Type1", fnt_Type1C}, {"Type0", fnt_CIDFontType0},
    {"Type3", fnt_Type3},
    PDC_KEY_TERMINATE
};

// The range test depends on the numeric order of the fnt_ constants from fnt_Type1 to
// fnt_CIDFontType0; a type added between them becomes writable without further notice.
// pdf_write_doc_fonts skips the slots of types refused here.
bool writable_type(int type)
{
    return (type >= fnt_Type1 && type <= fnt_CIDFontType0) || type == fnt_Type3;
}

// For these types write_font writes a Type0 dictionary plus a descendant font object, and the
// descriptor hangs on the descendant.
bool is_cid_type(int type)
{
    return type == fnt_CIDFontType2 || type == fnt_CIDFontType0;
}

// Types addressed by one-byte codes. For them write_font builds outcodegids, the code range and
// the Widths array, and puts the descriptor reference into the font dictionary itself.
bool is_simple_type(int type)
{
    return type == fnt_Type1 || type == fnt_MMType1 || type == fnt_TrueType || type == fnt_Type1C;
}

void put_name(pdc_output *out, const char *name)
{
    pdc_put_pdfname(out, name, std::strlen(name));
}

// Callers may pass an unchecked glyph id: one outside 0 to numglyphs - 1 counts as unused. So does
// every glyph when the slot has no usedgids bitmap.
bool glyph_used(pdf_font *font, int gid)
{
    return font->usedgids != nullptr && gid >= 0 && gid < font->ft.numglyphs &&
           pdc_getbit(font->usedgids, gid);
}


// Each unit takes exactly four hex digits, so a ligature with the units 0x0066 and 0x0069 gives
// 00660069. With n of 0 nothing is written and the caller's angle brackets stay empty.
void put_units(pdc_output *out, const pdc_ushort *units, int n)
{
    for (int i = 0; i < n; i++)
        pdc_printf(out, "%04X", units[i]);
}

/* The glyph name that readers take for a code of a base encoding:
 * MacRomanEncoding names the space again at 0xCA. */
const char *base_glyphname(pdc_encodingvector *base, int enc, int c)
{
    if (enc == PDC_ENC_MACROMAN && c == 0xCA)
        return "space";
    // May be null for a code without a name, so callers test the result before comparing it.
    return base->glyphnames[c];
}

/* The glyph name of an output code, null for none. */
const char *output_glyphname(pdf_font *font, int c)
{
    // Without a code table each code maps to glyph 0. A glyph named .notdef, a font without glyph
    // names and a glyph id beyond the table all end in the same null, which spares callers three
    // separate tests.
    int gid = font->outcodegids != nullptr ? font->outcodegids[c] : 0;
    const char *name = font->ft.glyphnames != nullptr && gid < font->ft.numglyphs
                           ? font->ft.glyphnames[gid]
                           : nullptr;
    return name != nullptr && std::strcmp(name, ".notdef") != 0 ? name : nullptr;
}

/* A MacRoman font needs differences where a code in use shows a glyph of
 * another name than the encoding's (the no-break space at 0xCA, which
 * MacRomanEncoding names "space", for one). */
bool macroman_needs_differences(PDF *p, pdf_font *font)
{
    // Relies on outcodegids, mincode and maxcode, so write_font has to finish its code tables
    // before it asks this question.
    pdc_encodingvector *base = pdc_get_encoding_vector(p->core, PDC_ENC_MACROMAN);
    if (base == nullptr || font->ft.glyphnames == nullptr)
        return false;
    // Comes before the loop because base_glyphname reads the name table of this encoding vector.
    pdc_set_encoding_glyphnames(p->core, PDC_ENC_MACROMAN);
    // Code 0 is left out, as it is in write_encoding_dict when that has a base encoding.
    for (int c = std::max(font->mincode, 1); c <= font->maxcode; c++) {
        int gid = font->outcodegids != nullptr ? font->outcodegids[c] : 0;
        // A code whose glyph is absent or not used in the text cannot force a Differences array.
        if (gid == 0 || !glyph_used(font, gid))
            continue;
        const char *name = output_glyphname(font, c);
        const char *bn = base_glyphname(base, PDC_ENC_MACROMAN, c);
        // A code that has a glyph name but none in the base encoding counts as a difference too.
        // One such code is enough to decide.
        if (name != nullptr && (bn == nullptr || std::strcmp(bn, name) != 0))
            return true;
    }
    return false;
}

/* /Differences of codes from start to maxcode against the base encoding
 * (WinAnsi or MacRoman; none for PDFDocEncoding) */
void write_encoding_dict(PDF *p, pdf_font *font, pdc_id id, int baseenc)
{
    pdc_output *out = p->output;
    // A negative baseenc stands for PDFDocEncoding: no BaseEncoding entry is written, code 0 is
    // included, and no code is left to a base, so the names are all spelled out.
    const bool pdfdoc = baseenc < 0;
    pdc_logg_cond(p->core, 2, trc_font, "\t\tEncoding dictionary\n");
    pdc_encodingvector *base = pdfdoc ? nullptr : pdc_get_encoding_vector(p->core, baseenc);
    if (base != nullptr)
        pdc_set_encoding_glyphnames(p->core, baseenc);
    pdc_begin_obj(out, id);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Encoding");
    if (base != nullptr)
        pdc_printf(out, "/BaseEncoding/%s", pdc_get_pdf_encoding_name(baseenc));
    pdc_puts(out, "/Differences");
    pdc_begin_array(out);
    // The start value -2 keeps code 0 from looking like the successor of an earlier code. With -1,
    // code 0 would equal last + 1 and the array would begin with a name instead of its code
    // number.
    int last = -2, inrun = 0;
    for (int c = pdfdoc ? 0 : 1; c <= font->maxcode; c++) {
        const char *name = output_glyphname(font, c);
        if (name == nullptr)
            name = ".notdef";
        // With a base encoding, codes without a glyph and codes whose name agrees with the base
        // are dropped. The reader then takes them from BaseEncoding.
        if (base != nullptr) {
            const char *bn = base_glyphname(base, baseenc, c);
            if (std::strcmp(name, ".notdef") == 0 || (bn != nullptr && std::strcmp(bn, name) == 0))
                continue;
        }
        // A number is needed only where a run of consecutive codes begins. Differences at 65, 66
        // and 70 give "65" with two names, then "70" with one, since 70 is not 66 + 1.
        if (c != last + 1) {
            pdc_printf(out, "\n%d ", c);
            inrun = 0;
        } else if (inrun % 8 == 0) {
            // Breaks the line after eight names of one run; this affects the layout and not the
            // meaning.
            pdc_puts(out, "\n");
        }
        put_name(out, name);
        inrun++;
        last = c;
    }
    pdc_end_array(out);
    pdc_end_dict(out);
    pdc_end_obj(out);
}

// Takes one of three forms. Glyph id output gets two-byte codes in bfchar blocks; one-byte output
// gets a bfchar block of the used codes for a subset, or otherwise a single bfrange over mincode
// to maxcode. The one-byte forms read outcodegids, which write_font fills beforehand.
void write_tounicode(PDF *p, pdf_font *font, pdc_id id, bool subset)
{
    pdc_output *out = p->output;
    fnt_font *ft = &font->ft;
    pdc_logg_cond(p->core, 2, trc_font, "\t\tToUnicode CMap\n");
    bool lg = pdc_logg_is_enabled(p->core, 4, trc_font) != 0;
    pdc_begin_stream_obj(out, id, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(out);
    pdc_puts(out, "/CIDInit/ProcSet findresource begin\n");
    pdc_puts(out, "12 dict begin begincmap\n");
    pdc_puts(out, "/CMapName/Adobe-Identity-UCS def\n");
    pdc_puts(out, "/CIDSystemInfo<</Registry");
    pdf_put_hypertext(p, "Adobe");
    pdc_puts(out, "/Ordering");
    pdf_put_hypertext(p, "UCS");
    pdc_puts(out, "/Supplement 0>>def\n");
    pdc_puts(out, "/CMapType 2 def\n");
    pdc_puts(out, "1 begincodespacerange\n");
    pdc_ushort units[32];
    if (ft->outencoding == PDC_ENC_GLYPHID) {
        int top = ft->numcids - 1 > 0xFFFF ? ft->numcids - 1 : 0xFFFF;
        pdc_printf(out, "<0000><%04X>\n", top);
        pdc_puts(out, "endcodespacerange\n");
        pdc_logg_cond(p->core, 3, trc_font, "\t\tnumgids=%d\n", font->nused - 1);
        // The operator beginbfchar needs its entry count first, and a CMap block may hold at most
        // 100 entries. CIDs are therefore collected here and written in batches: 250 used CIDs
        // give blocks of 100, 100 and 50.
        int cids[100];
        int n = 0;
        auto flush = [&]() {
            if (n == 0)
                return;
            pdc_printf(out, "%d beginbfchar\n", n);
            for (int i = 0; i < n; i++) {
                // The code in the file is the CID, while the Unicode values belong to the glyph,
                // so the CID is turned into a glyph id for the lookup but is itself printed as the
                // source code.
                int nu = pdf_code2uvlist(p, font, pdf_cid2gid(font, cids[i]), units, lg);
                pdc_printf(out, "<%04X><", cids[i]);
                put_units(out, units, nu);
                pdc_puts(out, ">\n");
            }
            pdc_puts(out, "endbfchar\n");
            n = 0;
        };
        // CID 0 is passed over, and so are CIDs that lead to glyph 0 or to a glyph the text did
        // not use.
        for (int cid = 1; cid < ft->numcids; cid++) {
            int gid = pdf_cid2gid(font, cid);
            if (gid == 0 || !glyph_used(font, gid))
                continue;
            cids[n++] = cid;
            if (n == 100)
                flush();
        }
        // Writes the last, partly filled batch. If the loop ended exactly on a full batch, n is 0
        // and no empty block appears.
        flush();
    } else {
        pdc_puts(out, "<00><FF>");
        pdc_puts(out, "endcodespacerange\n");
        if (subset) {
            int n = 0;
            // This first pass exists just for the count that precedes the entries. Its test must
            // stay the same as the one in the loop below, or the count would disagree with the
            // entries.
            for (int c = 1; c < 256; c++)
                if (glyph_used(font, font->outcodegids[c]))
                    n++;
            pdc_printf(out, "%d beginbfchar\n", n);
            for (int c = 1; c < 256; c++) {
                int gid = font->outcodegids[c];
                if (!glyph_used(font, gid))
                    continue;
                int nu = pdf_code2uvlist(p, font, gid, units, lg);
                pdc_printf(out, "<%02X><", c);
                put_units(out, units, nu);
                pdc_puts(out, ">\n");
            }
            pdc_puts(out, "endbfchar\n");
        } else {
            pdc_printf(out, "1 beginbfrange\n<%02X><%02X>", font->mincode, font->maxcode);
            pdc_puts(out, "[");
            // The array form needs one string for each code of the range printed above, so the
            // loop has no skips: a code without Unicode values still gets an empty pair of
            // brackets.
            for (int c = font->mincode; c <= font->maxcode; c++) {
                if (c % 8 == 0)
                    pdc_puts(out, "\n");
                int nu = pdf_code2uvlist(p, font, font->outcodegids[c], units, lg);
                pdc_puts(out, "<");
                put_units(out, units, nu);
                pdc_puts(out, ">");
            }
            pdc_puts(out, "]");
            pdc_puts(out, "endbfrange\n");
        }
    }
    pdc_puts(out, "endcmap\n");
    pdc_puts(out, "CMapName currentdict /CMap defineresource pop end end\n");
    pdc_end_stream_obj(out);
}

/* The program of a slot kept beyond this document (or sharing its image
 * with copies): what the subsetter replaces is put back afterwards. */
struct saved_program {
    pdf_font *font;
    // Set for slots that are kept, have copies or are copies. For other slots the destructor does
    // nothing and the replaced program stays in the slot.
    bool active;
    int cffoffset, cfflength, imglen;
    pdc_byte *img;
    char *name, *imgname;
    pdc_uint32 ownmask;

    // Has to be constructed before pdf_prepare_ttfont runs, because it records the pointers and
    // lengths that the subsetter may exchange.
    explicit saved_program(pdf_font *f)
        : font(f), active((f->status & (FONT_KEEP | FONT_HASCOPIES | FONT_ISCOPY)) != 0),
          cffoffset(f->cffoffset), cfflength(f->cfflength), imglen(f->ft.imglen), img(f->ft.img),
          name(f->ft.name), imgname(f->ft.imgname), ownmask(f->ft.ownmask)
    {
    }
    // Two snapshots of one font would both free the replacement buffers, so copying is ruled out.
    saved_program(const saved_program &) = delete;
    saved_program &operator=(const saved_program &) = delete;
    ~saved_program()
    {
        // Runs on every way out of write_font, an exception included, so a shared or kept slot is
        // not left with the subset of one document.
        if (!active)
            return;
        fnt_font *ft = &font->ft;
        pdc_core *pdc = ft->pdc;
        // A pointer that differs from the recorded one belongs to the subset and is freed here; an
        // equal pointer is the loaded program and must survive.
        if (ft->img != img)
            pdc_free(pdc, ft->img);
        if (ft->name != name)
            pdc_free(pdc, ft->name);
        font->cffoffset = cffoffset;
        font->cfflength = cfflength;
        ft->imglen = imglen;
        ft->img = img;
        ft->name = name;
        ft->imgname = imgname;
        // The ownership bits go back together with the pointers they describe. Otherwise a later
        // cleanup could free memory the slot does not own, or leak what it does.
        ft->ownmask = ownmask;
    }
};

/* FontFile2 (TrueType) or FontFile3 (CFF, OpenType) */
void write_fontfile(PDF *p, pdf_font *font, pdc_id id)
{
    pdc_output *out = p->output;
    fnt_font *ft = &font->ft;
    const int type = ft->type;
    const bool truetype = type == fnt_TrueType || type == fnt_CIDFontType2;
    const pdc_byte *data = ft->img;
    size_t len = (size_t) ft->imglen;
    const char *subtype = nullptr;
    // Embedding as OpenType takes precedence over the font type: the whole image is written then,
    // not just its CFF part.
    if (font->opt.embedopentype)
        subtype = "OpenType";
    else if (type == fnt_Type1C)
        subtype = "Type1C";
    else if (type == fnt_CIDFontType0)
        subtype = "CIDFontType0C";
    if (!truetype && !font->opt.embedopentype) {
        // Bare CFF data is a slice of the loaded image. The length is compared with the remaining
        // bytes instead of adding offset and length, which could overflow: with imglen 1000 and
        // cffoffset 900, a cfflength of 200 exceeds the 100 bytes left and raises the error.
        if (font->cffoffset < 0 || font->cfflength <= 0 || font->cffoffset > ft->imglen ||
            font->cfflength > ft->imglen - font->cffoffset)
            fnt_error<FNT_E_TT_CORRUPT1>(p->core);
        data = ft->img + font->cffoffset;
        len = (size_t) font->cfflength;
    }
    pdc_id length1 = PDC_BAD_ID;
    // Must precede the stream, whose dictionary is open from the next call on; the metadata needs
    // its id by then.
    const pdc_id metadata_id = pdf_write_font_metadata(p, font);
    pdc_begin_stream_obj(out, id, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    if (truetype && !font->opt.embedopentype) {
        // Length1 is the size of the program before compression. The dictionary refers to an
        // object of its own, written once the stream is closed.
        length1 = pdc_alloc_id(out);
        pdc_objref(out, "/Length1", length1);
    }
    if (subtype != nullptr)
        pdc_printf(out, "/Subtype/%s", subtype);
    pdf_write_metadata_entry(p, metadata_id);
    pdc_begin_stream_data(out);
    pdc_write(out, data, len);
    pdc_end_stream_obj(out);
    if (length1 != PDC_BAD_ID) {
        pdc_begin_obj(out, length1);
        pdc_printf(out, "%ld\n", (long) len);
        pdc_end_obj(out);
    }
}

/* one 16-bit glyph id per CID */
void write_cidtogidmap(PDF *p, pdf_font *font, pdc_id id)
{
    pdc_output *out = p->output;
    fnt_font *ft = &font->ft;
    pdc_logg_cond(p->core, 2, trc_font, "\t\tCIDToGIDMap stream\n");
    pdc_begin_stream_obj(out, id, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(out);
    for (int cid = 0; cid < ft->numcids; cid++) {
        int gid = ft->cidgids[cid];
        // High byte first, as the map requires: CID n is found at byte 2 * n, and glyph 0x0123 is
        // stored as 01 23.
        pdc_byte b[2] = {(pdc_byte) (gid >> 8), (pdc_byte) gid};
        pdc_write(out, b, 2);
    }
    pdc_end_stream_obj(out);
}

/* The bytes of a CMap file as a stream object; with a dictionary for the
 * font's CMap (using parent_id when that is written), none for the CMap it
 * uses. */
void write_cmap_stream(PDF *p, pdf_font *font, pdc_id id, const char *name, bool dict,
                       pdc_id parent_id)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    size_t len = 0;
    pdc_bool isvirtual = pdc_false;
    // Sets isvirtual when the data is not the caller's to free. Both ways out of this function,
    // normal and by exception, test it before they release the buffer.
    pdc_byte *data = fnt_read_cmapfile(pdc, name, &len, &isvirtual);
    try {
        pdc_begin_stream_obj(out, id, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
        if (dict) {
            const char *ordering = fnt_get_ordering_cid(font->ft.charcoll);
            pdc_puts(out, "/Type/CMap");
            pdc_printf(out, "/CMapName/%s", name);
            pdc_puts(out, "/CIDSystemInfo<</Registry");
            pdf_put_hypertext(p, "Adobe");
            pdc_puts(out, "/Ordering");
            pdf_put_hypertext(p, ordering != nullptr ? ordering : "Identity");
            // An unset supplement of -1 is written as 0, since the entry has to be a non-negative
            // number.
            pdc_printf(out, "/Supplement %d>>", std::max(font->supplement, 0));
            pdc_printf(out, "/WMode %d", font->ft.vertical ? 1 : 0);
            // Names the object of the CMap that this one builds on; without a parent the entry is
            // left out.
            if (parent_id != PDC_BAD_ID)
                pdc_objref(out, "/UseCMap", parent_id);
        }
        pdc_begin_stream_data(out);
        pdc_write(out, data, len);
        pdc_end_stream_obj(out);
    } catch (...) {
        // Output may throw while the buffer is held, so it is released here and the exception
        // passed on.
        if (!isvirtual)
            pdc_free(pdc, data);
        throw;
    }
    if (!isvirtual)
        pdc_free(pdc, data);
}

/* A predefined CMap embedded: the CMap it uses first, then its own. */
void write_embedded_cmap(PDF *p, pdf_font *font, pdc_id id)
{
    pdc_logg_cond(p->core, 2, trc_font, "\t\tEmbedded CMap\n");
    pdc_id parent_id = PDC_BAD_ID;
    // A negative handle means no CMap was loaded, which is treated like one without a parent.
    const char *parent = font->ft.cmap >= 0 ? fnt_get_usecmapname(p->cmap_stack, font->ft.cmap)
                                            : nullptr;
    if (parent != nullptr && *parent != 0) {
        // The parent becomes a complete object before the font's own CMap is begun, because
        // objects cannot be nested. Its id then goes into the UseCMap entry.
        parent_id = pdc_alloc_id(p->output);
        write_cmap_stream(p, font, parent_id, parent, false, PDC_BAD_ID);
    }
    write_cmap_stream(p, font, id, font->outcmapname, true, parent_id);
}

/* the CIDs whose glyphs are used, bit 0 the most significant of byte 0 */
pdc_id write_cidset(PDF *p, pdf_font *font)
{
    pdc_output *out = p->output;
    fnt_font *ft = &font->ft;
    pdc_logg_cond(p->core, 2, trc_font, "\t\tCIDSet stream\n");
    const int n = std::max(ft->numcids, 1);
    // Rounds up with room to spare: 8 CIDs and 9 CIDs both give 2 bytes, and the highest CID n - 1
    // falls inside the vector.
    std::vector<pdc_byte> bits((size_t) (n + 8) / 8, 0);
    // CID 0, the .notdef glyph, is a member whether or not the text used it; the loop therefore
    // starts at 1.
    bits[0] = 0x80;
    for (int cid = 1; cid < n; cid++) {
        int gid = pdf_cid2gid(font, cid);
        // CID 10, for example, sets 0x80 >> 2 = 0x20 in byte 1.
        if (gid != 0 && glyph_used(font, gid))
            bits[(size_t) cid / 8] |= (pdc_byte) (0x80 >> (cid % 8));
    }
    pdc_id id = pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID,
                                     PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(out);
    pdc_write(out, bits.data(), bits.size());
    pdc_end_stream_obj(out);
    return id;
}

// Writes the objects of one slot in a fixed sequence: subsetting first, then the font dictionary,
// the encoding, CMap and ToUnicode objects, the descendant font, the descriptor and last the
// program. Ids are allocated when a dictionary needs to refer to an object, and the object itself
// follows after that dictionary is closed.
void write_font(PDF *p, pdf_font *font, int slot)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    fnt_font *ft = &font->ft;
    const int type = ft->type;
    const int pdfa = p->document->pdfa;
    const bool cid = is_cid_type(type);
    const bool simple = is_simple_type(type);
    const int oenc = ft->outencoding;

    // Gives errors raised while writing the font and encoding names as context; the matching pop
    // stands at the end of the function.
    pdc_push_errmsg<PDF_E_FONT_ENC>(pdc, font->apiname ? font->apiname : "",
                                    font->encodingname ? font->encodingname : "");

    /* a slot that outlives this document gets its loaded program back */
    saved_program saved(font);

    bool subset = false;
    // Subsetting comes before everything else because it may exchange the program and the name,
    // and because the code range, the ToUnicode CMap and the CIDSet depend on whether a subset was
    // made.
    if (type == fnt_TrueType || type == fnt_CIDFontType2 || type == fnt_Type1C ||
        type == fnt_CIDFontType0)
        subset = pdf_prepare_ttfont(p, font) == 1;

    /* font program: TrueType and CFF programs (Type 1 programs come with
     * their own writer) */
    pdc_id fontfile_id = PDC_BAD_ID;
    // With optimizeinvisible, a font whose text was never marked visible by pdf_mark_font_used is
    // not embedded. The same condition is applied to the TrueType and CFF programs below.
    const bool type1prog = (type == fnt_Type1 || type == fnt_MMType1) && font->opt.embedding &&
                           ft->img != nullptr &&
                           (!font->opt.optimizeinvisible || (font->status & FONT_VISIBLE));
    if (type1prog ||
        (font->opt.embedding && ft->img != nullptr && ft->imglen > 0 &&
         (type == fnt_TrueType || type == fnt_CIDFontType2 || type == fnt_Type1C ||
          type == fnt_CIDFontType0) &&
         (!font->opt.optimizeinvisible || (font->status & FONT_VISIBLE))))
        fontfile_id = pdc_alloc_id(out);

    /* font dictionary */
    pdc_begin_obj(out, font->obj_id);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Font");
    pdc_printf(out, "/Subtype/%s", pdc_get_keyword(type, fonttype_subtype_keylist));
    // The style is added to the name for the reader to act on. Where bold or italic is faked by
    // other means the name stays plain, so that the effect is not applied twice.
    bool styleinname = font->opt.fontstyle != 0 &&
                       !(font->faked & (FONT_FAKED_BOLD | FONT_FAKED_ITALIC));
    const char *stylekw = pdc_get_keyword(font->opt.fontstyle, pdf_fontstyle_pdfkeylist);
    pdc_puts(out, "/BaseFont");
    {
        // A CMap name takes precedence over a style. Base name "Abc" becomes "Abc-Identity-H" with
        // that CMap, "Abc,Bold" for a simple font with the style keyword Bold, and plain "Abc"
        // otherwise. Results longer than 511 characters are cut off.
        const char *base = ft->name != nullptr ? ft->name : "";
        char buf[512];
        if (font->outcmapname != nullptr)
            std::snprintf(buf, sizeof buf, "%s-%s", base, font->outcmapname);
        else if (simple && styleinname)
            std::snprintf(buf, sizeof buf, "%s,%s", base, stylekw);
        else
            std::snprintf(buf, sizeof buf, "%s", base);
        put_name(out, buf);
    }

    pdc_id descriptor_id = PDC_BAD_ID;
    int missingwidth = 0;
    if (simple) {
        descriptor_id = pdc_alloc_id(out);
        pdc_objref(out, "/FontDescriptor", descriptor_id);
        pdc_logg_cond(pdc, 2, trc_font, "\t\tWidths array\n");
        // A slot that has been written before still has its table, so that is cleared and reused.
        // A new one is flagged as owned by the slot.
        if (font->outcodegids == nullptr) {
            font->outcodegids = static_cast<pdc_ushort *>(
                pdc_calloc(pdc, 256 * sizeof(pdc_ushort), "write_font"));
            font->ownflags |= FONT_OWN_OUTCODEGIDS;
        } else {
            std::memset(font->outcodegids, 0, 256 * sizeof(pdc_ushort));
        }
        // Starting with an inverted range lets the first code found set both ends, and leaves
        // mincode above maxcode if there is none.
        font->mincode = 255;
        font->maxcode = 0;
        for (int c = 0; c < 256; c++) {
            // With a winansimap the glyph of input code c moves to output code winansimap[c]. From
            // here on widths, encoding and ToUnicode all work with output codes.
            int oc = font->winansimap != nullptr ? font->winansimap[c] : c;
            int gid = ft->codegids != nullptr ? ft->codegids[c] : 0;
            // A map entry of 0 means that the code has no output code. Code 0 itself is exempt;
            // without the test, unmapped codes would overwrite the glyph of code 0.
            if (font->winansimap != nullptr && c != 0 && oc == 0)
                continue;
            font->outcodegids[oc] = (pdc_ushort) gid;
        }
        for (int c = 0; c < 256; c++) {
            int gid = font->outcodegids[c];
            // In a subset the range covers the codes of used glyphs; otherwise it covers the codes
            // that have a glyph at all.
            if (gid == 0 || (subset && !glyph_used(font, gid)))
                continue;
            font->mincode = std::min(font->mincode, c);
            font->maxcode = std::max(font->maxcode, c);
        }
        // A font with no usable code gets the range 0 to 0, which keeps later loops and the Widths
        // array valid with one entry.
        if (font->mincode > font->maxcode)
            font->mincode = font->maxcode = 0;
        pdc_logg_cond(pdc, 3, trc_font, "\t\t\tmincode=%d, maxcode=%d\n", font->mincode,
                      font->maxcode);
        bool writewidths = !(ft->isstdfont && font->opt.dropcorewidths);
        if (writewidths) {
            int firstchar = 0, lastchar = 255;
            // A monospace value overrides the width of every code; otherwise the glyph's own width
            // counts, or 0 if there is none.
            auto width = [&](int c) {
                if (font->opt.monospace)
                    return font->opt.monospace;
                int gid = font->outcodegids[c];
                return ft->widths != nullptr && gid < ft->numglyphs ? (int) ft->widths[gid] : 0;
            };
            // Standard fonts and fonts that are not embedded list all 256 widths, and no
            // MissingWidth is written.
            if (ft->isstdfont || !font->opt.embedding) {
                missingwidth = 0;
            } else {
                // The width of glyph 0 serves as the default for codes outside the array, so such
                // codes can be trimmed from its ends.
                missingwidth = font->opt.monospace ? font->opt.monospace
                                                   : (ft->widths != nullptr ? ft->widths[0] : 0);
                firstchar = font->mincode;
                lastchar = font->maxcode;
                // With mincode 32, a default of 500 and widths of 500 and 300 for codes 32 and 33,
                // the array starts at 33. The strict comparison stops both loops while one entry
                // remains.
                while (firstchar < lastchar && width(firstchar) == missingwidth)
                    firstchar++;
                while (lastchar > firstchar && width(lastchar) == missingwidth)
                    lastchar--;
                if (lastchar < firstchar)
                    firstchar = lastchar = 0;
            }
            pdc_logg_cond(pdc, 3, trc_font, "\t\t\tFirstChar=%d, LastChar=%d, MissingWidth=%d\n",
                          firstchar, lastchar, missingwidth);
            pdc_printf(out, "/FirstChar %d", firstchar);
            pdc_printf(out, "/LastChar %d", lastchar);
            pdc_puts(out, "/Widths");
            pdc_begin_array(out);
            pdc_puts(out, "\n");
            for (int c = firstchar; c <= lastchar; c++) {
                if (c != firstchar)
                    pdc_puts(out, c % 16 == 0 ? "\n" : " ");
                pdc_printf(out, "%d", width(c));
            }
            pdc_puts(out, "]\n");
        }
    }

    /* encoding */
    pdc_id encoding_id = PDC_BAD_ID;
    // These variables carry the decision past the end of the font dictionary: the Encoding entry
    // is written now, the object behind it afterwards.
    bool write_encoding = false;
    int baseenc = PDC_ENC_WINANSI;
    pdc_id cmap_id = PDC_BAD_ID;
    if (cid && font->outcmapname != nullptr) {
        fnt_cmap_info info;
        int cc = fnt_get_predefined_cmap_info(font->outcmapname, &info);
        // PDF/A requires CMaps other than the identity ones to be embedded, so the entry becomes a
        // reference. In other cases the name of the predefined CMap is sufficient.
        if (pdfa && cc != 0 && cc != cc_identity) {
            /* PDF/A: the CMap goes into the file */
            cmap_id = pdc_alloc_id(out);
            pdc_objref(out, "/Encoding", cmap_id);
        } else {
            pdc_printf(out, "/Encoding/%s", font->outcmapname);
        }
    } else if (simple) {
        // Plain MacRomanEncoding is named only if it describes the used codes correctly; otherwise
        // the branch below is bypassed in favour of a dictionary.
        if (oenc == PDC_ENC_MACROMAN && macroman_needs_differences(p, font)) {
            encoding_id = pdc_alloc_id(out);
            write_encoding = true;
            baseenc = PDC_ENC_MACROMAN;
            pdc_objref(out, "/Encoding", encoding_id);
        } else if (oenc >= 0 && oenc != PDC_ENC_PDFDOC) {
            pdc_printf(out, "/Encoding/%s", pdc_get_pdf_encoding_name(oenc));
        } else if (oenc == PDC_ENC_PDFDOC) {
            pdf_font_state *fs = p->fonts;
            if (fs->pdfdocencid == PDC_BAD_ID)
                fs->pdfdocencid = pdc_alloc_id(out);
            encoding_id = fs->pdfdocencid;
            write_encoding = !fs->pdfdocencwritten;
            fs->pdfdocencwritten = pdc_true;
            baseenc = -1;
            pdc_objref(out, "/Encoding", encoding_id);
        } else if (oenc != PDC_ENC_BUILTIN) {
            // What remains are encodings without a PDF name, described by their differences from
            // WinAnsi. For a builtin encoding no entry is written, which leaves the reader with
            // the encoding inside the font.
            encoding_id = pdc_alloc_id(out);
            write_encoding = true;
            pdc_objref(out, "/Encoding", encoding_id);
        }
    }

    /* ToUnicode */
    pdc_id tounicode_id = PDC_BAD_ID;
    // A pdfa value of 1 asks for the CMap even if the unicodemap option is off. The count nused
    // includes glyph 0, so a subset with fewer than 2 has no character to map.
    if ((pdfa == 1 || font->opt.unicodemap) && !(subset && font->nused < 2)) {
        bool want = false;
        // The output encoding decides whether text can be extracted without help. Glyph ids,
        // builtin and custom codes need a map apart from the exceptions here; the named encodings
        // and native CMap codes leave want false.
        if (oenc == PDC_ENC_GLYPHID)
            want = !font->isidentitycmap;
        else if (oenc == PDC_ENC_BUILTIN)
            want = !(ft->name != nullptr && std::strcmp(ft->name, "Symbol") == 0);
        else if (oenc == PDC_ENC_CUSTOM)
            want = !font->isstdlatin;
        if (want) {
            tounicode_id = pdc_alloc_id(out);
            pdc_objref(out, "/ToUnicode", tounicode_id);
        }
    }

    pdc_id descendant_id = PDC_BAD_ID, cidtogid_id = PDC_BAD_ID, cidset_id = PDC_BAD_ID;
    if (cid) {
        descendant_id = pdc_alloc_id(out);
        pdc_puts(out, "/DescendantFonts");
        pdc_begin_array(out);
        pdc_objref_c(out, descendant_id);
        pdc_end_array_c(out);
    }
    // The dictionary is closed before any of the objects it refers to is begun, since these are
    // objects of their own.
    pdc_end_dict(out);
    pdc_end_obj(out);

    if (write_encoding)
        write_encoding_dict(p, font, encoding_id, baseenc);
    if (cmap_id != PDC_BAD_ID)
        write_embedded_cmap(p, font, cmap_id);
    if (tounicode_id != PDC_BAD_ID)
        write_tounicode(p, font, tounicode_id, subset);

    if (cid) {
        const char *ordering = fnt_get_ordering_cid(ft->charcoll);
        pdc_begin_obj(out, descendant_id);
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Font");
        pdc_printf(out, "/Subtype/%s", type == fnt_CIDFontType0 ? "CIDFontType0" : "CIDFontType2");
        pdc_puts(out, "/BaseFont");
        {
            char buf[512];
            // The style keyword is passed in either case; with the shorter format it is an unused
            // extra argument, which snprintf ignores.
            std::snprintf(buf, sizeof buf, styleinname ? "%s,%s" : "%s",
                          ft->name != nullptr ? ft->name : "", stylekw);
            put_name(out, buf);
        }
        pdc_puts(out, "/CIDSystemInfo<</Registry");
        pdf_put_hypertext(p, "Adobe");
        pdc_puts(out, "/Ordering");
        pdf_put_hypertext(p, ordering != nullptr ? ordering : "Identity");
        pdc_printf(out, "/Supplement %d>>", std::max(font->supplement, 0));
        // In a CID font the descriptor belongs to the descendant and not to the Type0 dictionary,
        // hence the allocation here instead of in the branch for simple fonts.
        descriptor_id = pdc_alloc_id(out);
        pdc_objref(out, "/FontDescriptor", descriptor_id);
        // CIDToGIDMap applies to TrueType-based CID fonts. Where CIDs equal glyph ids no stream is
        // needed, but for PDF/A the identity is stated explicitly.
        if (type == fnt_CIDFontType2 && ft->hascidmap && ft->cidgids != nullptr) {
            cidtogid_id = pdc_alloc_id(out);
            pdc_objref(out, "/CIDToGIDMap", cidtogid_id);
        } else if (type == fnt_CIDFontType2 && pdfa) {
            pdc_puts(out, "/CIDToGIDMap/Identity");
        }
        // A standard CJK font without embedding has no loaded glyph widths to go by, so its widths
        // come from the tables for its character collection.
        if (ft->isstdfont && !font->opt.embedding)
            pdf_put_cidglyph_widths(p, font);
        else
            pdf_put_ttglyph_widths(p, font);
        pdc_end_dict(out);
        pdc_end_obj(out);

        // The set is written where PDF/A has a subset to describe: one made here, or a font whose
        // name already has a subset tag. Without an embedded program there is nothing to describe.
        if (pdfa && (subset || font->hassubsettag) && fontfile_id != PDC_BAD_ID)
            cidset_id = write_cidset(p, font);
        if (cidtogid_id != PDC_BAD_ID)
            write_cidtogidmap(p, font, cidtogid_id);
    }

    // Both branches above leave the id here, so simple and CID fonts share this part.
    if (descriptor_id != PDC_BAD_ID) {
        pdc_logg_cond(pdc, 2, trc_font, "\t\tFontDescriptor dictionary\n");
        pdc_begin_obj(out, descriptor_id);
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/FontDescriptor");
        pdc_printf(out, "/Flags %ld", (long) ft->flags);
        pdc_printf(out, "/Ascent %d", ft->ascender);
        pdc_printf(out, "/CapHeight %d", ft->capHeight);
        pdc_printf(out, "/Descent %d", ft->descender);
        pdc_printf(out, "/FontBBox[%d %d %d %d]", (int) ft->llx, (int) ft->lly, (int) ft->urx,
                   (int) ft->ury);
        pdc_puts(out, "/FontName");
        put_name(out, ft->fullname != nullptr ? ft->fullname : (ft->name ? ft->name : ""));
        pdc_printf(out, "/ItalicAngle %d", (int) ft->italicAngle);
        pdc_printf(out, "/StemV %d", ft->StdVW);
        // Optional entries are left out when the value is unknown, that is zero or less.
        if (ft->StdHW > 0)
            pdc_printf(out, "/StemH %d", ft->StdHW);
        if (ft->xHeight > 0)
            pdc_printf(out, "/XHeight %d", ft->xHeight);
        // Non-zero only for embedded simple fonts. It must be the value used for trimming the
        // Widths array, or the trimmed codes would get a wrong width.
        if (missingwidth != 0)
            pdc_printf(out, "/MissingWidth %d", missingwidth);
        if (fontfile_id != PDC_BAD_ID)
            pdc_objref(out, type1prog                                           ? "/FontFile"
                            : type == fnt_TrueType || type == fnt_CIDFontType2 ? "/FontFile2"
                                                                               : "/FontFile3",
                       fontfile_id);
        if (pdfa && subset && type == fnt_Type1C && ft->glyphnames != nullptr) {
            /* the names of the glyphs the subset keeps */
            std::string charset;
            // Glyph 0 is omitted. Used glyphs named A and B give the string /A/B.
            for (int gid = 1; gid < ft->numglyphs; gid++)
                if (glyph_used(font, gid) && ft->glyphnames[gid] != nullptr)
                    charset.append("/").append(ft->glyphnames[gid]);
            if (!charset.empty()) {
                pdc_puts(out, "/CharSet");
                pdc_put_pdfstring(out, charset.data(), charset.size());
            }
        }
        if (cidset_id != PDC_BAD_ID)
            pdc_objref(out, "/CIDSet", cidset_id);
        pdc_end_dict(out);
        pdc_end_obj(out);
    }
    // The program comes last, under the id the descriptor already refers to. While the stream is
    // written, saved still holds the loaded program, which returns to the slot when the function
    // ends.
    if (type1prog)
        pdf_put_t1_fontfile(p, font, fontfile_id);
    else if (fontfile_id != PDC_BAD_ID)
        write_fontfile(p, font, fontfile_id);
    if (pdc_get_flush(out) >= 2)
        pdc_flush_stream(out);
    pdc_pop_errmsg(pdc);
    (void) slot;
}

}  // namespace

// Yields 0 for a CID outside the map. Without a map the CID is returned as it is, with no range
// check, so callers pass the result through glyph_used before relying on it.
int pdf_cid2gid(const pdf_font *font, int cid)
{
    const fnt_font &ft = font->ft;
    if (ft.hascidmap && ft.cidgids != nullptr)
        return cid >= 0 && cid < ft.numcids ? ft.cidgids[cid] : 0;
    return cid;
}

/* ---------------------------------------------------------------------- */
/* pages                                                                   */

void pdf_mark_page_font(PDF *p, int font)
{
    // Sets the page mark alone. The document mark that pdf_write_doc_fonts demands comes from
    // pdf_mark_font_used.
    pdf_get_font(p, font)->status |= FONT_USED_PAGE;
}

// The marks accumulate: a later call with visible false does not take FONT_VISIBLE away, so one
// visible use is enough to have the font embedded under optimizeinvisible.
void pdf_mark_font_used(PDF *p, int font, pdc_bool visible)
{
    pdf_font *f = pdf_get_font(p, font);
    f->status |= FONT_USED_DOC | FONT_USED_PAGE;
    if (visible)
        f->status |= FONT_VISIBLE;
}

// Returns the number of fonts on the page, which can exceed capacity; the list then holds the
// first ones. The page marks are cleared for all of them, stored or not, so a second call for the
// same page finds none.
int pdf_get_page_fonts(PDF *p, int *list, int capacity)
{
    int n = 0;
    for (int i = 0; i < pdf_get_font_count(p); i++) {
        pdf_font *f = pdf_get_font(p, i);
        if ((f->status & FONT_INUSE) && (f->status & FONT_USED_PAGE)) {
            f->status &= ~(pdc_uint32) FONT_USED_PAGE;
            if (n < capacity)
                list[n] = i;
            n++;
        }
    }
    return n;
}

void pdf_write_page_fonts(PDF *p)
{
    pdc_output *out = p->output;
    pdc_id procset = pdf_get_procset_id(p);
    if (procset != PDC_BAD_ID)
        pdc_objref(out, "/ProcSet", procset);
    int n = pdf_get_font_count(p);
    bool any = false;
    // Looks for a single font first, so that a page without fonts gets no empty Font dictionary.
    for (int i = 0; i < n && !any; i++) {
        pdf_font *f = pdf_get_font(p, i);
        any = (f->status & FONT_INUSE) && (f->status & FONT_USED_PAGE);
    }
    if (!any)
        return;
    pdc_puts(out, "/Font");
    pdc_begin_dict(out);
    for (int i = 0; i < n; i++) {
        pdf_font *f = pdf_get_font(p, i);
        if (!(f->status & FONT_INUSE) || !(f->status & FONT_USED_PAGE))
            continue;
        // A kept slot can enter a document without an object id. It receives one at its first use
        // on a page, and pdf_write_doc_fonts later writes the object under it.
        if ((f->status & FONT_KEEP) && f->obj_id == PDC_BAD_ID) {
            f->obj_id = pdc_alloc_id(out);
            pdc_logg_cond(p->core, 1, trc_font, "\tFont %d: ID=%ld\n", i, (long) f->obj_id);
        }
        // The next page starts without marks. This also means that the resources of one page can
        // be written only once.
        f->status &= ~(pdc_uint32) FONT_USED_PAGE;
        // The slot number is the resource name, so slot 3 with object 12 gives "/F3 12 0 R".
        pdc_printf(out, "/F%d", i);
        pdc_printf(out, " %ld 0 R", (long) f->obj_id);
    }
    pdc_end_dict_c(out);
}

void pdf_write_doc_fonts(PDF *p)
{
    int n = pdf_get_font_count(p);
    for (int i = 0; i < n; i++) {
        pdf_font *f = pdf_get_font(p, i);
        if (!(f->status & FONT_INUSE))
            continue;
        pdc_logg_cond(p->core, 1, trc_font,
                      "\tProcessing font %d: \"%s\": input encoding \"%s\", output encoding "
                      "\"%s\", PDF object id %ld",
                      i, f->apiname ? f->apiname : "", pdf_get_encoding_name(p, f->ft.encoding, f),
                      pdf_get_encoding_name(p, f->ft.outencoding, f), (long) f->obj_id);
        // Nothing to write for a type without a PDF form or for a slot that has no object in this
        // document.
        if (!writable_type(f->ft.type) || f->obj_id == PDC_BAD_ID) {
            pdc_logg_cond(p->core, 1, trc_font, "\n");
            continue;
        }
        // An id was reserved but no text used the font. The id is released as a free object, and
        // the slot forgets it so that it cannot be referred to again.
        if (!(f->status & FONT_USED_DOC)) {
            pdc_logg_cond(p->core, 1, trc_font, " (not applied in current document)\n");
            pdc_mark_free(p->output, f->obj_id);
            f->obj_id = PDC_BAD_ID;
            continue;
        }
        pdc_logg_cond(p->core, 1, trc_font, "\n");
        write_font(p, f, i);
    }
}

/* ---------------------------------------------------------------------- */
/* CID fonts with predefined CMaps                                         */

void pdf_set_nokeepnative(PDF *, pdf_font *font)
{
    // The optmask bit tells a value given by the user from a default. A default is switched off
    // here, an explicit true leaves the font unchanged, and an explicit false goes on to the
    // conversion.
    if (!(font->opt.optmask & FO_KEEPNATIVE))
        font->opt.keepnative = pdc_false;
    else if (font->opt.keepnative)
        return;
    // Glyph ids say nothing about characters, so the Unicode map is turned on unless the user has
    // decided about it.
    if (!(font->opt.optmask & FO_UNICODEMAP))
        font->opt.unicodemap = pdc_true;
    // Text is now output as glyph ids under an Identity CMap in place of the predefined one. The
    // writing direction is taken from ft.vertical, which must be set before the call.
    font->ft.outencoding = PDC_ENC_GLYPHID;
    pdc_free(font->ft.pdc, font->outcmapname);
    font->outcmapname = pdc_strdup(font->ft.pdc, font->ft.vertical ? "Identity-V" : "Identity-H");
}

void pdf_put_cidglyph_widths(PDF *p, pdf_font *font)
{
    pdc_output *out = p->output;
    if (font->opt.monospace) {
        // 1000 is the default of DW in PDF, so the entry is omitted for that value.
        if (font->opt.monospace != 1000)
            pdc_printf(out, "/DW %d\n", font->opt.monospace);
        return;
    }
    const char *const *pieces = fnt_get_cid_widths_array(&font->ft);
    if (pieces == nullptr) {
        pdf_put_ttglyph_widths(p, font);     /* a font read from a font file */
        return;
    }
    pdc_puts(out, "/W");
    pdc_begin_array(out);
    // The pieces are ready-made text for the W array and are copied as they stand; empty ones add
    // no line.
    for (int i = 0; i < FNT_CID_WIDTH_PIECES; i++) {
        pdc_puts(out, pieces[i]);
        if (*pieces[i] != 0)
            pdc_puts(out, "\n");
    }
    pdc_end_array(out);
}

// On success the outputs tell the caller how to go on: o_enc invalid means that no predefined CMap
// applies, Unicode that the font is to be loaded with that encoding, and CID that a CMap was
// accepted. With CID, o_slot is an already loaded font or -1 for the one prepared here. A false
// result means failure.
pdc_bool pdf_handle_cidfont(PDF *p, const char *fontname, const char *encoding, int enc,
                            pdf_font *font, int *o_slot, int *o_enc)
{
    pdc_core *pdc = p->core;
    *o_slot = -1;
    *o_enc = PDC_ENC_INVALID;
    const int compat = p->document->compatibility;
    // Zero for a font that is not a standard CJK font; otherwise the absolute value is its
    // character collection, which is compared with that of the CMap below.
    int preinst = fnt_get_preinstalled_cidfont(fontname);
    const char *cmapname = nullptr;
    char cmapbuf[128];

    if (enc == PDC_ENC_UNICODE) {
        // A Unicode encoding needs a predefined CMap only for a standard CJK font that is not
        // embedded.
        if (preinst == 0 || font->opt.embedding) {
            *o_enc = PDC_ENC_UNICODE;
            return pdc_true;
        }
        cmapname = fnt_get_unicmap_name(std::abs(preinst), font->opt.vertical, compat);
    } else {
        // A code page name is translated to its CMap; any other name is tried as a CMap name
        // itself.
        cmapname = fnt_codepage_to_cmapname(encoding, font->opt.vertical);
        if (cmapname == nullptr)
            cmapname = encoding;
    }
    if (cmapname == nullptr)
        return pdc_true;
    // The copy no longer depends on the caller's string, so freeing font->encodingname below
    // cannot invalidate the name even if encoding points to it.
    std::snprintf(cmapbuf, sizeof cmapbuf, "%s", cmapname);
    cmapname = cmapbuf;

    fnt_cmap_info info;
    int charcoll = fnt_get_predefined_cmap_info(cmapname, &info);
    if (charcoll == 0)
        return pdc_true;              /* no predefined CMap: an 8-bit encoding */

    /* a font loaded with this CMap already */
    pdc_free(pdc, font->encodingname);
    font->encodingname = pdc_strdup(pdc, cmapname);
    int cached = pdf_get_font_fromcache(p, font);
    // Three results are told apart: negative is an error, a number below fonts_number is an
    // existing slot, and anything else means not loaded yet.
    if (cached < 0)
        return pdc_false;
    if (cached < p->fonts->fonts_number) {
        *o_slot = cached;
        *o_enc = PDC_ENC_CID;
        return pdc_true;
    }
    pdc_logg_cond(pdc, 1, trc_font, "\tPredefined CMap \"%s\" detected\n", cmapname);

    // Versions are held as hundreds, so 150 is shown as 1.5 in the message.
    if (info.compatibility > compat) {
        pdc_set_errmsg<PDF_E_NOT_SUPP_PDF>(pdc, cmapname,
                                           pdc_errprintf(pdc, "%d.%d", info.compatibility / 100,
                                                         (info.compatibility % 100) / 10));
        return pdc_false;
    }
    // A codesize of 0 marks a CMap over native codes rather than Unicode, which cannot serve an
    // interface that delivers Unicode text.
    if (info.codesize == 0 && pdc->unicaplang) {
        pdc_set_errmsg<PDF_E_ENC_NOT_SUPP>(pdc);
        return pdc_false;
    }
    // Identity CMaps belong to no particular collection, so a standard font contributes its own.
    // This also lets it pass the comparison below.
    font->isidentitycmap = charcoll == cc_identity;
    if (font->isidentitycmap && preinst != 0)
        charcoll = std::abs(preinst);

    bool stdcjk = preinst != 0 && !font->opt.embedding;
    if (preinst != 0) {
        pdc_logg_cond(pdc, 1, trc_font, "\tStandard CJK font \"%s\" found\n", fontname);
        if (std::abs(preinst) != charcoll ||
            (info.codesize == -2 && preinst > 0 && charcoll == cc_japanese)) {
            pdc_set_errmsg<PDF_E_CJK_FONT_NO>(pdc);
            return pdc_false;
        }
        font->ft.isstdfont = 1;
    }

    // Other CMaps are loaded to turn codes into CIDs. For the identity there is nothing to load,
    // and the supplement of -1 is later written as 0.
    if (!font->isidentitycmap) {
        font->supplement = fnt_get_supplement(&info, compat);
        int h = fnt_load_cmap(p->cmap_stack, cmapname, cmap_code2cid);
        if (h < 0)
            return pdc_false;
        font->ft.cmap = h;
        font->isunicmap = info.codesize != 0;
        font->iscodecmap = info.codesize == 0;
    } else {
        font->supplement = -1;
    }
    font->ft.charcoll = charcoll;
    // The CMap decides the direction, not the vertical option, which is why an explicit option
    // draws a warning below.
    font->ft.vertical = info.vertical;
    pdc_free(pdc, font->ft.cmapname);
    font->ft.cmapname = pdc_strdup(pdc, cmapname);
    if (font->opt.optmask & FO_VERTICAL)
        pdc_warning<PDF_E_OPT_VERTICAL_IGNORED>(pdc);

    // A standard CJK font is completed here without a font file: metrics come from built-in data,
    // and with no program to embed subsetting is turned off.
    if (stdcjk) {
        if (!pdf_check_font_embedding(p, font, font->apiname ? font->apiname : fontname))
            return pdc_false;
        font->ft.encoding = PDC_ENC_CID;
        font->cidfont = 1;
        font->opt.subsetting = pdc_false;
        font->opt.autosubsetting = pdc_false;
        fnt_fill_preinstalled_cidfont(&font->ft, fontname);
        font->ft.cmap = font->isidentitycmap ? -1 : font->ft.cmap;
        // CIDs count from 0, so a highest CID of 999 gives 1000 glyphs. The count is set before
        // pdf_create_usedgids because glyph_used checks ids against it.
        font->ft.numcids = font->ft.numglyphs = font->nusable =
            fnt_get_maxcid(charcoll, std::max(font->supplement, 0)) + 1;
        font->ft.type = fnt_CIDFontType0;
        pdf_create_usedgids(p, font);
    } else {
        // Revokes the mark set above for a standard font name that is to be embedded: such a font
        // is loaded like any custom one.
        font->ft.isstdfont = 0;
    }
    font->opt.readkerning = pdc_false;
    font->opt.autocidfont = pdc_false;
    pdc_free(pdc, font->outcmapname);
    font->outcmapname = pdc_strdup(pdc, cmapname);
    pdc_logg_cond(pdc, 1, trc_font,
                  "\n\t%s CJK font: \"%s\"\n\tPredefined CMap: \"%s\"\n\tOrdering: \"%s\"\n"
                  "\tSupplement: %d\n",
                  stdcjk ? "Adobe Standard" : "Custom", fontname, cmapname,
                  fnt_get_ordering_cid(charcoll) ? fnt_get_ordering_cid(charcoll) : "",
                  font->supplement);
    // Decides the codes in the page content: glyph ids for an identity CMap, the original codes if
    // keepnative is on, and otherwise glyph ids through pdf_set_nokeepnative, which also replaces
    // outcmapname.
    if (font->isidentitycmap) {
        font->ft.outencoding = PDC_ENC_GLYPHID;
    } else if (font->opt.keepnative) {
        // Native codes are already tied to characters by the predefined CMap, so no ToUnicode CMap
        // is made.
        font->opt.unicodemap = pdc_false;
        font->ft.outencoding = font->isunicmap ? PDC_ENC_UNICODE : PDC_ENC_CJKCODE;
    } else {
        pdf_set_nokeepnative(p, font);
    }
    *o_enc = PDC_ENC_CID;
    return pdc_true;
}

pdc_id pdf_write_font_metadata(PDF *p, pdf_font *font)
{
    return pdf_write_metadata(p, static_cast<pdc_xmp *>(font->metadata), nullptr, 0, pdc_false);
}
