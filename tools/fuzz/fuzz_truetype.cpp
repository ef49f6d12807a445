/* libFuzzer target: the TrueType/OpenType reader over arbitrary bytes, as a
 * font image and as a collection whose member is chosen by name and by
 * number; a font that reads is measured and given its built-in encoding. */
#include <cstddef>
#include <cstdint>

#include "ft_font.h"
#include "ft_truetype.h"

namespace {

void quiet(void *, int, const char *) {}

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
                        tt_gid2width(ttf, g);
                    fnt_create_builtin_encoding(ttf);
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
