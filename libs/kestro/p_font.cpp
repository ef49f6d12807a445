/* Font slots and the font list: creation, insertion, release, closing by
 * the client, the end of a document, and the font handle check. */
#include "p_font.h"
#include "p_xmp.h"

#include <cstring>

#include "p_font_feature.h"
#include "p_shape.h"
#include "p_handle.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// An all-zero slot lacks FONT_INUSE, so pdf_find_font_nextslot takes it as free, and its null
// pointers and empty ownflags leave pdf_cleanup_font no memory to release.
void reclaim_font(void *item)
{
    std::memset(item, 0, sizeof(pdf_font));
}

void release_font(void *context, void *item)
{
    pdf_cleanup_font(static_cast<PDF *>(context), static_cast<pdf_font *>(item));
}

const pdc_ced pdf_font_ced = {sizeof(pdf_font), reclaim_font, release_font, nullptr};

pdc_bool check_font_handle(PDF *p, int handle)
{
    return pdf_isvalid_font(p, handle);
}

pdf_font_state *state(PDF *p)
{
    return p->fonts;
}

// Does nothing when the list exists, so it can run before each slot search. The list starts
// without slots; pdf_insert_font grows it.
void create_list(PDF *p)
{
    pdf_font_state *fs = state(p);
    if (fs->fonts != nullptr)
        return;
    pdc_vtr_parms parms;
    pdc_vtr_dflt_parms(&parms);
    parms.init_size = 0;
    parms.chunk_size = 10;
    parms.ctab_incr = 10;
    // The p given here is the context that release_font casts back to PDF *.
    fs->fonts = pdc_vtr_new(p->core, &pdf_font_ced, p, &parms);
    fs->fonts_number = 0;
}

}  // namespace

void pdf_init_fonts(PDF *p)
{
    if (p->fonts == nullptr)
        p->fonts = pdf_new_state<pdf_font_state>(p, "pdf_init_fonts");
    // Resets the list and the PDFDocEncoding fields; curroptions and hostfonts_disabled are left
    // as they are in a state that already existed.
    pdf_font_state *fs = state(p);
    fs->fonts = nullptr;
    fs->fonts_number = 0;
    fs->pdfdocencid = PDC_BAD_ID;
    fs->pdfdocencwritten = pdc_false;
    pdf_register_handle_check(p, PDC_OT_FONTHANDLE, check_font_handle);
}

void pdf_cleanup_fonts(PDF *p)
{
    pdf_font_state *fs = state(p);
    if (fs == nullptr)
        return;
    if (fs->fonts != nullptr) {
        pdc_vtr *v = fs->fonts;
        // The list is detached before it is deleted, so a lookup made while the slots are released
        // finds no list instead of one half torn down.
        fs->fonts = nullptr;
        pdc_vtr_delete(v);
    }
    fs->fonts_number = 0;
    // The state also holds the default font options. While they are set it has to stay, or the
    // pointer to them would be lost.
    if (fs->curroptions == nullptr)
        pdf_delete_state(p, p->fonts);
}

int pdf_get_font_count(PDF *p)
{
    return state(p) != nullptr ? state(p)->fonts_number : 0;
}

// Returns the lowest free slot, or fonts_number when there is none; growing the list is left to
// pdf_insert_font. With slots 0 to 2 and slot 1 closed the result is 1, with all three in use it
// is 3.
int pdf_find_font_nextslot(PDF *p)
{
    create_list(p);
    pdf_font_state *fs = state(p);
    int slot = 0;
    for (; slot < fs->fonts_number; slot++)
        if (!(pdc_vtr_at(fs->fonts, slot, pdf_font).status & FONT_INUSE))
            break;
    return slot;
}

// The struct is copied byte by byte, so the slot takes over the pointers and the caller must not
// clean up its own copy afterwards. The returned slot index is the font handle.
int pdf_insert_font(PDF *p, pdf_font *font)
{
    pdf_font_state *fs = state(p);
    int slot = pdf_find_font_nextslot(p);
    if (slot == fs->fonts_number) {
        pdc_vtr_resize(fs->fonts, slot + 1);
        fs->fonts_number = slot + 1;
    }
    pdf_font *dst = &pdc_vtr_at(fs->fonts, slot, pdf_font);
    std::memcpy(static_cast<void *>(dst), font, sizeof(pdf_font));
    // The copied context may still refer to the caller's struct, which can be gone after the call;
    // it has to name the slot that now holds the font.
    dst->charcallback.context = dst;
    pdc_logg_cond(p->core, 1, trc_font, "\tFont %d inserted\n\n", slot);
    return slot;
}

// Checks the range but not FONT_INUSE, so the index of a closed slot gets through. Where that
// matters, ask pdf_isvalid_font first.
pdf_font *pdf_get_font(PDF *p, int font)
{
    pdf_font_state *fs = state(p);
    if (fs == nullptr || fs->fonts == nullptr || font < 0 || font >= fs->fonts_number)
        pdc_error<PDC_E_ILLEGAL_ARRAY_INDEX>(p->core, pdc_errprintf(p->core, "%d", font),
                                             "pdf_get_font");
    return &pdc_vtr_at(fs->fonts, font, pdf_font);
}

pdc_bool pdf_isvalid_font(PDF *p, int font)
{
    pdf_font_state *fs = state(p);
    if (fs == nullptr || fs->fonts == nullptr || font < 0 || font >= fs->fonts_number)
        return pdc_false;
    return (pdc_vtr_at(fs->fonts, font, pdf_font).status & FONT_INUSE) ? pdc_true : pdc_false;
}

// Nonzero while the document or page uses the font or copies of it exist. FONT_KEEP and
// FONT_VISIBLE don't count.
int pdf_isused_font(PDF *, pdf_font *font)
{
    return (int) (font->status & (FONT_USED_DOC | FONT_USED_PAGE | FONT_HASCOPIES));
}

pdc_bool pdf_isusable_builtin_font(PDF *, pdf_font *font)
{
    return font->codesize == 1 && font->nusable > 1 ? pdc_true : pdc_false;
}

void pdf_init_font(PDF *p, pdf_font *font, pdf_font_options *fo)
{
    // Whatever the struct held before is overwritten, not released, so it must be fresh or already
    // cleaned up.
    std::memset(static_cast<void *>(font), 0, sizeof(pdf_font));
    fnt_init_font(p->core, &font->ft);
    font->ft.vertical = fo->vertical;
    // Copies the pointers in the options, not the strings. pdf_cleanup_font frees none of the
    // strings in opt.
    font->opt = *fo;
    font->errorpolicy = fo->errorpolicy;
    font->status = FONT_INUSE;
    if (fo->keepfont)
        font->status |= FONT_KEEP;
    if (fo->auxiliary)
        font->status |= FONT_AUXILIARY;
    font->obj_id = PDC_BAD_ID;
    // A negative lastcode tells pdf_reset_fonts that there are no code tables to clear for this
    // font.
    font->lastcode = -1;
    font->nextcopy = -1;
    font->mincode = 0;
    font->maxcode = 255;
    font->supplement = 0;
    pdc_init_char_callback(&font->charcallback);
}

// Frees what the slot owns, sets the pointers to null and ends with status 0, which makes the slot
// available to the next pdf_insert_font.
void pdf_cleanup_font(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    // In a slot zeroed by reclaim_font the core pointer is null, and there is no font data to
    // clean up.
    if (font->ft.pdc != nullptr)
        fnt_cleanup_font(&font->ft);
    // These four strings are freed without asking ownflags, so a slot must hold its own allocation
    // of each and never share one with a copy.
    for (char **s : {&font->apiname, &font->metricsfilename, &font->encodingname,
                     &font->outcmapname}) {
        pdc_free(pdc, *s);
        *s = nullptr;
    }
    // Frees the member if its ownership bit is set, but clears the pointer either way: a borrowed
    // block is merely forgotten and stays with its owner.
    auto drop = [&](auto *&member, pdc_uint32 bit) {
        if ((font->ownflags & bit) && member != nullptr)
            pdc_free(pdc, member);
        member = nullptr;
    };
    drop(font->winansimap, FONT_OWN_WINANSIMAP);
    drop(font->charclasses, FONT_OWN_CHARCLASSES);
    drop(font->fallbacks, FONT_OWN_FALLBACKS);
    drop(font->forcedchars, FONT_OWN_FORCEDCHARS);
    if ((font->ownflags & FONT_OWN_GSUB) && font->gsub != nullptr)
        pdf_cleanup_gidsubst(p, (pdf_gsub_state *) font->gsub);
    font->gsub = nullptr;
    if ((font->ownflags & FONT_OWN_ICUFONT) && font->icufont != nullptr)
        pdf_cleanup_icufont(p, (pdf_icufont *) font->icufont);
    font->icufont = nullptr;
    if ((font->ownflags & FONT_OWN_METADATA) && font->metadata != nullptr)
        pdc_xmp_delete_packet(static_cast<pdc_xmp *>(font->metadata));
    font->metadata = nullptr;
    drop(font->gsubdata, FONT_OWN_GSUBDATA);
    drop(font->usedgids, FONT_OWN_USEDGIDS);
    drop(font->textuvs, FONT_OWN_TEXTUVS);
    pdf_cleanup_shaped_texts(p, font);
    drop(font->outcodegids, FONT_OWN_OUTCODEGIDS);
    font->nfallbacks = font->nforcedchars = 0;
    // The id is given back while there is an output to hold it. pdf_reset_fonts sets it to
    // PDC_BAD_ID beforehand to skip this step.
    if (font->obj_id != PDC_BAD_ID && p->output != nullptr)
        pdc_mark_free(p->output, font->obj_id);
    font->obj_id = PDC_BAD_ID;
    font->status = 0;
    font->ownflags = 0;
}

void pdf__close_font(PDF *p, int font)
{
    pdf_check_handle(p, font, PDC_OT_FONTHANDLE);
    pdf_font *f = pdf_get_font(p, font);
    // A used font must outlive the close call, since the document still refers to it; such slots
    // are dealt with by pdf_reset_fonts.
    if (pdf_isused_font(p, f))
        pdf_raise<PDF_E_FONT_CANT_CLOSED>(p->core, pdc_errprintf(p->core, "%d", font));
    pdf_cleanup_font(p, f);
}

void pdf_reset_fonts(PDF *p)
{
    pdf_font_state *fs = state(p);
    if (fs == nullptr || fs->fonts == nullptr)
        return;
    bool kept = false;
    for (int i = 0; i < fs->fonts_number; i++) {
        pdf_font *f = &pdc_vtr_at(fs->fonts, i, pdf_font);
        if (!(f->status & FONT_INUSE))
            continue;
        // Copies go even when marked FONT_KEEP, because the font they were made from loses
        // FONT_HASCOPIES and its nextcopy link below.
        if (!(f->status & FONT_KEEP) || (f->status & FONT_ISCOPY)) {
            /* the id belongs to the document that ended */
            f->obj_id = PDC_BAD_ID;
            pdf_cleanup_font(p, f);
            continue;
        }
        kept = true;
        // For example, status 7 (in use, keep, used in the document) becomes 3, so the font can be
        // closed again.
        f->status &= ~(pdc_uint32) (FONT_USED_DOC | FONT_USED_PAGE | FONT_VISIBLE |
                                    FONT_HASCOPIES);
        f->obj_id = PDC_BAD_ID;
        // The code assignments belong to the ended document. lastcode returns to 0, not -1, so the
        // font still counts as one with code tables at the next reset.
        if (f->lastcode >= 0) {
            f->nextcopy = -1;
            f->lastcode = 0;
            if (f->ft.gcodes != nullptr)
                std::memset(f->ft.gcodes, 0, (size_t) f->ft.numglyphs);
            if (f->ft.codegids != nullptr)
                std::memset(f->ft.codegids, 0, 256 * sizeof(pdc_ushort));
        }
        pdf_create_usedgids(p, f);
    }
    // With a kept font the list and fonts_number stay, so its handle remains valid, and the
    // emptied slots are gaps for later insertions.
    if (kept) {
        fs->pdfdocencid = PDC_BAD_ID;
        fs->pdfdocencwritten = pdc_false;
    } else {
        pdc_vtr *v = fs->fonts;
        fs->fonts = nullptr;
        pdc_vtr_delete(v);
        fs->fonts_number = 0;
        fs->pdfdocencid = PDC_BAD_ID;
        fs->pdfdocencwritten = pdc_false;
    }
}
