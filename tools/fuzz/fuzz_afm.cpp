/* libFuzzer target: the AFM reader over arbitrary text, with and without
 * kerning pairs. */
#include <cstddef>
#include <cstdint>

#include "ft_font.h"
#include "ft_type1.h"
#include "p_intern.h"

namespace {

void quiet(void *, int, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    pdc_register_errtab(pdc, 2000, pdf_errors, pdf_errors_count);
    // Both passes read the same bytes into a fresh font; only the core is shared.
    for (pdc_bool kern : {pdc_true, pdc_false}) {
        fnt_font font;
        fnt_init_font(pdc, &font);
        pdc_try_frame frame(pdc);
        try {
            if (fnt_read_afm(&font, data, size, "fuzz.afm", kern) == 1) {
                fnt_prepare_unicodetab(&font);
                fnt_prepare_kerntab(&font);
                // The cap of 16 lookups bounds the time spent on a font with many glyphs.
                for (int g = 0; g < font.numglyphs && g < 16; g++)
                    fnt_gidpair2kernval(&font, g, g + 1);
            }
        } catch (const pdc_exception &) {
            // A pdc_exception is an ordinary rejection of the input; another exception type would
            // leave this function and end the run.
            frame.catch_intern();
        }
        // Reached after success, rejection and exception alike, while the core still exists.
        fnt_cleanup_font(&font);
    }
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
