/* libFuzzer target: the JPEG reader (marker walk, passthrough and lossless
 * transcoding) over arbitrary bytes.  The first byte chooses the options. */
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
        opts += " passthrough";
    if (sel & 2)
        opts += " jpegoptimize false";
    if (sel & 4)
        opts += " honoriccprofile false";
    if (sel & 8)
        opts += " inline";
    if (sel & 16)
        opts += " clippingpathname {Work Path}";
    PDF *p = fuzzimage::begin();
    if (p == nullptr)
        return 0;
    fuzzimage::load_and_place(p, (sel & 32) ? "auto" : "jpeg", data + 1, size - 1, opts,
                              (sel & 64) ? "orientate west scale -1" : "");
    fuzzimage::end(p);
    return 0;
}
