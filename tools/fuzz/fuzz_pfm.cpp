/* libFuzzer target: the PFM reader over arbitrary bytes, alone and with a
 * small Type 1 program whose Encoding array names the glyphs. */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ft_font.h"
#include "ft_type1.h"
#include "p_intern.h"

namespace {

// Runs the same bytes through the reader twice, first into a freshly initialised font and then
// into one with kProgram attached, and builds the Unicode and kerning tables when the reader
// returns 1. Both passes share one core with its two error tables, while each sets up and cleans
// up its own font.
void quiet(void *, int, const char *) {}

const char kProgram[] =
    "%!PS-AdobeFont-1.0: Fuzz\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
    "dup 32 /space put\ndup 65 /A put\ndup 66 /B put\ndup 200 /uni0416 put\nreadonly def\n"
    "currentfile eexec\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    pdc_register_errtab(pdc, 2000, pdf_errors, pdf_errors_count);
    for (int withprog = 0; withprog < 2; withprog++) {
        fnt_font font;
        fnt_init_font(pdc, &font);
        if (withprog) {
            font.img = (pdc_byte *) kProgram;
            font.imglen = (pdc_sint32) std::strlen(kProgram);
        }
        // Each pass has its own frame, so an error caught in the first one does not keep the
        // second from running.
        pdc_try_frame frame(pdc);
        try {
            int first = 0, last = 0;
            if (fnt_read_pfm(&font, data, size, "fuzz.pfm", pdc_true, &first, &last) == 1) {
                fnt_prepare_unicodetab(&font);
                fnt_prepare_kerntab(&font);
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
        // img may point at the constant kProgram, which was never allocated, so it is detached
        // before the font is cleaned up.
        font.img = nullptr;
        font.imglen = 0;
        fnt_cleanup_font(&font);
    }
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
