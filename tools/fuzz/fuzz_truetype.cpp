/* libFuzzer target: the TrueType/OpenType reader over arbitrary bytes, as a
 * font image and as a collection whose member is chosen by name and by
 * number; a font that reads is measured, given its built-in encoding and
 * rebuilt as a subset of a few glyphs (TrueType) or as a converted CFF
 * subset. */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ft_font.h"
#include "ft_subset.h"
#include "ft_truetype.h"
#include "pc_runtime.h"

namespace {

void quiet(void *, int, const char *) {}

/* glyphs 0, 1, 3 and the last or the middle one (the slots after it are
 * dropped), with one cmap subtable and new widths */
void subset_one(pdc_core *pdc, tt_file *ttf, fnt_font *font)
{
    const int ng = font->numglyphs;
    if (ng < 1 || ng > 70000 || font->img == nullptr)
        return;
    std::vector<pdc_byte> used((size_t) (ng + 7) / 8, 0);
    int nused = 0;
    for (int g : {0, 1, 3, (font->imglen & 1) ? ng - 1 : ng / 2})
        if (g >= 0 && g < ng && !pdc_getbit(used.data(), g)) {
            pdc_setbit(used.data(), g);
            nused++;
        }
    size_t n = 0;
    if (ttf->cff != nullptr) {
        if (ttf->cff->offset > (pdc_uint32) font->imglen ||
            ttf->cff->length > (pdc_uint32) font->imglen - ttf->cff->offset)
            return;
        fnt_cff_rebuild rb{};
        rb.usedgids = used.data();
        rb.numglyphs = ng;
        rb.tocid = pdc_true;
        rb.cidcount = ng;
        pdc_byte *out = fnt_rebuild_cff(pdc, font->img + ttf->cff->offset, ttf->cff->length,
                                        &rb, &n);
        pdc_free(pdc, out);
        return;
    }
    std::vector<pdc_ushort> widths((size_t) ng, 500);
    fnt_tt_rebuild rb{};
    rb.usedgids = used.data();
    rb.nused = &nused;
    rb.numglyphs = ng;
    if (ttf->cmap != nullptr) {
        rb.restrictcmap = pdc_true;
        rb.cmapplatform = ttf->cmap->platform;
        rb.cmapencoding = ttf->cmap->encoding;
        rb.cmapsuboffset = ttf->cmap->suboffset;
        rb.cmapsublength = ttf->cmap->length;
    }
    rb.widths = widths.data();
    rb.defwidth = 500;
    pdc_byte *out = fnt_rebuild_tt(pdc, font->img, (size_t) font->imglen, &rb, &n);
    pdc_free(pdc, out);
}

void read_one(pdc_core *pdc, fnt_cmapstack *cst, const std::uint8_t *data, std::size_t size,
              const char *fontname, bool keepcff)
{
    fnt_font font;
    fnt_init_font(pdc, &font);
    tt_file *ttf = nullptr;
    {
        pdc_try_frame frame(pdc);
        try {
            if (fnt_check_tt_image(pdc, data, size, nullptr, fontname, &font, pdc_true) == 1) {
                ttf = fnt_new_tt(pdc, &font);
                ttf->inmemory = pdc_true;
                ttf->keepcff = keepcff;
                ttf->cmapstack = cst;
                if (fnt_read_tt(ttf) == 1) {
                    fnt_set_tt_fontvalues(ttf);
                    for (int g = 0; g < ttf->glyphcount && g < 64; g++)
                        fnt_tt_gid2width(ttf, g);
                    fnt_create_builtin_encoding(ttf);
                    subset_one(pdc, ttf, &font);
                }
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    fnt_delete_tt(ttf);
    fnt_cleanup_font(&font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    fnt_cmapstack *cst = fnt_new_cmapstack(pdc);
    read_one(pdc, cst, data, size, nullptr, false);
    read_one(pdc, cst, data, size, "Fuzz Font", true);
    read_one(pdc, cst, data, size, "x:1", false);
    fnt_delete_cmapstack(cst);
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
