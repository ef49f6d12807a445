/* libFuzzer target: the CMap parser over arbitrary bytes, as an embedded
 * CMap and as a CID-to-Unicode CMap file, then a conversion through it. */
#include <cstddef>
#include <cstdint>

#include "ft_cid.h"
#include "ft_font.h"
#include "pc_resource.h"
#include "pc_virtfile.h"

namespace {
void quiet(void *, int, const char *) {}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    fnt_cmapstack *cst = fnt_new_cmapstack(pdc);
    {
        pdc_try_frame frame(pdc);
        try {
            int h = fnt_load_embedded_cmap(cst, "Fuzz", data, (int) size, nullptr, nullptr, 0);
            if (h >= 0) {
                int len = 0;
                // The string to convert is the start of the CMap's own bytes, at most 64 of them.
                pdc_ushort *u = fnt_convert_cmapstring(cst, h, data, (int) (size < 64 ? size : 64),
                                                       &len);
                if (u != nullptr)
                    pdc_free_tmp(pdc, u);
            }
            // The same bytes become a virtual file, and the resource entry ties the CMap name to
            // that file name. Both have to be in place before the load by name below.
            pdc__create_pvf(pdc, "Fuzz-UCS2", data, size, "");
            pdc_add_resource(pdc, "CMap", "Fuzz-UCS2", "Fuzz-UCS2");
            int u = fnt_load_cmap(cst, "Fuzz-UCS2", cmap_cid2unicode);
            pdc_ushort v[FNT_MAX_CMAP_UNICODES];
            // A negative handle from the load ends the loop before its first pass, so no lookup
            // uses it.
            for (int cid = 0; u >= 0 && cid < 64; cid++)
                fnt_get_cmap_unicodelist(pdc, fnt_get_cmap(cst, u), cid, v);
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    // Reached after a caught exception too, and has to come before the core is deleted.
    fnt_delete_cmapstack(cst);
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
