/* libFuzzer target: the resource (UPR) file reader over arbitrary bytes,
 * read from a virtual file, then the lookups on the list it built. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc_core.h"
#include "pc_optparse.h"
#include "pc_resource.h"
#include "pc_virtfile.h"

namespace {

void quiet(void *, int, const char *) {}

const char *const categories[] = {"FontOutline", "FontAFM", "FontPFM", "HostFont",
                                  "Encoding", "ICCProfile", "StandardOutputIntent",
                                  "SearchPath", "CMap", "GlyphList", "CodeList",
                                  "GlyphMapping"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* no default search paths under the real home directory */
    unsetenv("HOME");
    unsetenv("KESTRORESOURCEFILE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    {
        pdc_try_frame frame(pdc);
        try {
            pdc__create_pvf(pdc, "fuzz.upr", data, size, "");
            pdc_set_resourcefile(pdc, "fuzz.upr");
            for (const char *cat : categories) {
                pdc_find_resource(pdc, cat, "F1");
                for (int n = 1; n <= 4; n++)
                    pdc_find_resource_nr(pdc, cat, n);
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
