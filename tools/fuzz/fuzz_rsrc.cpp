/* libFuzzer target: the resource-map reader over arbitrary bytes; every
 * font-family record it finds is read for two styles, and the bytes are
 * also read as a family record themselves. */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ft_font.h"
#include "ft_rsrc.h"
#include "ft_type1.h"
#include "p_intern.h"

namespace {

void quiet(void *, int, const char *) {}

void read_fond(pdc_core *pdc, const pdc_byte *data, std::size_t size, int style)
{
    fnt_font font;
    fnt_init_font(pdc, &font);
    pdc_try_frame frame(pdc);
    try {
        fnt_read_fond(&font, data, size, style, pdc_true);
        fnt_prepare_unicodetab(&font);
        fnt_prepare_kerntab(&font);
    } catch (const pdc_exception &) {
        frame.catch_intern();
    }
    fnt_cleanup_font(&font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    pdc_register_errtab(pdc, 2000, pdf_errors, pdf_errors_count);
    std::vector<fnt_rsrc> all;
    if (fnt_read_rsrc_map(data, size, all)) {
        for (const fnt_rsrc &r : all)
            if (r.data < data || r.data + r.len > data + size)
                __builtin_trap();
        for (const fnt_rsrc *r : fnt_rsrc_of_type(all, FNT_RSRC_TYPE('F', 'O', 'N', 'D'))) {
            read_fond(pdc, r->data, r->len, 0);
            read_fond(pdc, r->data, r->len, 1);
        }
    }
    read_fond(pdc, data, size, 0);
    read_fond(pdc, data, size, 3);
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
