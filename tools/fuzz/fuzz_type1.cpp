/* libFuzzer target: a Type 1 font program over arbitrary bytes, recognised
 * and converted in each of its forms (PFA, PFB, resource file), and its
 * Encoding array scanned. */
#include <cstddef>
#include <cstdint>

#include "ft_font.h"
#include "ft_type1.h"
#include "p_intern.h"

namespace {

void quiet(void *, int, const char *) {}

// Each call has its own try frame, so input rejected as one form still gets tried as the next.
void convert(pdc_core *pdc, const char *form, const std::uint8_t *data, std::size_t size)
{
    // Zeroed and declared outside the try, because the free below also runs after an exception,
    // when the program may be only partly filled.
    fnt_t1_program prog{};
    pdc_try_frame frame(pdc);
    try {
        // A conversion that returns must have its three section lengths add up to len; a mismatch
        // traps, which the fuzzer reports as a crash.
        fnt_t1_convert(pdc, form, data, size, "fuzz", &prog);
        if (prog.length1 + prog.length2 + prog.length3 != prog.len)
            __builtin_trap();
    } catch (const pdc_exception &) {
        frame.catch_intern();
    }
    fnt_t1_free_program(pdc, &prog);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    pdc_register_errtab(pdc, 2000, pdf_errors, pdf_errors_count);
    // The result is dropped: the loop below forces all three forms on the same bytes, whatever was
    // recognised.
    fnt_t1_form(data, size);
    for (const char *form : {"PFA", "PFB", "LWFN"})
        convert(pdc, form, data, size);

    fnt_font font;
    fnt_init_font(pdc, &font);
    // Borrowed, not copied: the buffer belongs to the fuzzer and must not be written or freed
    // through the font.
    font.img = const_cast<pdc_byte *>(data);
    font.imglen = (pdc_sint32) size;
    {
        pdc_try_frame frame(pdc);
        try {
            fnt_get_type1_glyphnames(&font);
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    // Detach the borrowed buffer on both the normal and the error path, so the cleanup never gets
    // a pointer to it.
    font.img = nullptr;
    font.imglen = 0;
    fnt_cleanup_font(&font);
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
