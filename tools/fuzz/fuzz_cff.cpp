/* libFuzzer target: the CFF reader over arbitrary bytes wrapped as the CFF
 * table of an OpenType image, with and without the data kept for subsetting;
 * the same bytes as a DICT and as a charstring; the subsetter's facts, a
 * subset of a few glyphs, kept name-keyed and converted to CID-keyed. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ft_font.h"
#include "ft_subset.h"
#include "ft_truetype.h"
#include "pc_runtime.h"

namespace {

void quiet(void *, int, const char *) {}

void put32(std::vector<std::uint8_t> &b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((std::uint8_t) (v >> s));
}

/* "OTTO" with four directory entries whose only real table is "CFF ". */
std::vector<std::uint8_t> wrap(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> b = {'O', 'T', 'T', 'O', 0, 4, 0, 0, 0, 0, 0, 0};
    const char *tags[4] = {"CFF ", "a   ", "b   ", "c   "};
    std::uint32_t off = 12 + 16 * 4;
    for (int i = 0; i < 4; i++) {
        b.insert(b.end(), tags[i], tags[i] + 4);
        put32(b, 0);
        put32(b, off);
        put32(b, i == 0 ? (std::uint32_t) size : 0);
    }
    b.insert(b.end(), data, data + size);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    std::vector<std::uint8_t> img = wrap(data, size);
    for (int keep = 0; keep < 2; keep++) {
        fnt_font font;
        fnt_init_font(pdc, &font);
        font.img = img.data();
        font.imglen = (int) img.size();
        tt_file *ttf = fnt_new_tt(pdc, &font);
        ttf->inmemory = pdc_true;
        ttf->keepcff = keep != 0;
        ttf->glyphlet = keep != 0;       /* glyphlets scan every charstring */
        {
            pdc_try_frame frame(pdc);
            try {
                if (fnt_read_offset_tab(ttf) == 1 && fnt_tt_get_tab_CFF_(ttf) == 1) {
                    if (ttf->font->numglyphs == 0)
                        ttf->font->numglyphs = ttf->glyphcount;
                    fnt_create_builtin_encoding(ttf);
                }
            } catch (const pdc_exception &) {
                frame.catch_intern();
            }
        }
        fnt_delete_tt(ttf);
        font.img = nullptr;
        font.imglen = 0;
        fnt_cleanup_font(&font);
    }
    {
        pdc_try_frame frame(pdc);
        try {
            fnt_cff_facts facts{};
            fnt_cff_get_facts(pdc, data, size, &facts);
            int ng = facts.numglyphs;
            std::vector<pdc_byte> used((size_t) (ng + 7) / 8 + 1, 0);
            for (int g : {0, 2, 5, ng - 1})
                if (g >= 0 && g < ng)
                    pdc_setbit(used.data(), g);
            for (int tocid = 0; tocid < 2; tocid++) {
                fnt_cff_rebuild rb{};
                rb.usedgids = used.data();
                rb.numglyphs = ng;
                rb.tocid = tocid != 0;
                rb.cidcount = ng;
                std::size_t n = 0;
                pdc_free(pdc, fnt_rebuild_cff(pdc, data, size, &rb, &n));
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    tt_cffdict d{};
    tt_cffsubset s{};
    fnt_tt_parse_dictdata(pdc, data, (int) size, pdc_false, &d, &s);
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
