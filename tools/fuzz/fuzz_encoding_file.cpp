/* libFuzzer target: the encoding-file reader over arbitrary bytes, and the
 * lookups on the vector it builds. */
#include <cstddef>
#include <cstdint>

#include "pc_encoding.h"
#include "pc_resource.h"
#include "pc_virtfile.h"

namespace {
void quiet(void *, int, const char *) {}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    {
        pdc_try_frame frame(pdc);
        try {
            // The file and the resource entry that ties the encoding name to it must exist before
            // the lookup by name, which leads to the input through them.
            pdc__create_pvf(pdc, "fuzz.enc", data, size, "");
            pdc_add_resource(pdc, "Encoding", "fuzzenc", "fuzz.enc");
            int cp = 0;
            int enc = pdc_get_encoding(pdc, "fuzzenc", &cp, pdc_true);
            pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
            if (ev != nullptr) {
                pdc_get_encoding_isstdflag(pdc, enc);
                // Sends the Unicode value stored for each of the 256 codes through the reverse
                // lookup, whatever the file put there.
                for (int c = 0; c < 256; c++)
                    pdc_get_encoding_bytecode(pdc, ev, ev->unicodes[c]);
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    // Runs after a caught exception as well, while the core still exists.
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
