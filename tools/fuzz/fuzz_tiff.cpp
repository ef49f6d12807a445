/* libFuzzer target: the TIFF reader (libtiff over the library's file
 * layer: strips passed through or decoded, orientations, extra samples,
 * pages, JPEG data) over arbitrary bytes.  The first byte chooses the
 * options. */
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_image_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned sel = data[0];
    std::string opts = "errorpolicy return";
    if (sel & 1)
        opts += " passthrough false";
    if (sel & 2)
        opts += " ignoremask";
    if (sel & 4)
        opts += " ignoreorientation";
    if (sel & 8)
        opts += " page 2";
    if (sel & 16)
        opts += " honoriccprofile false";
    PDF *p = fuzzimage::begin((sel & 32) ? "compatibility 1.4" : "");
    if (p == nullptr)
        return 0;
    fuzzimage::load_and_place(p, (sel & 64) ? "auto" : "tiff", data + 1, size - 1, opts,
                              (sel & 128) ? "orientate west scale -1" : "");
    fuzzimage::end(p);
    return 0;
}
