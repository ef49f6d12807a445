/* libFuzzer target: CCITT and raw image data.  The first four bytes give
 * width, height, components/bits and K; the rest is the image data. */
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_image_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    static const int comps[] = {1, 3, 4};
    static const int bpcs[] = {1, 2, 4, 8, 16};
    const int comp = comps[data[2] % 3], bpc = bpcs[(data[2] >> 2) % 5];
    const int k = static_cast<int>(data[3] % 3) - 1;
    const bool ccitt = data[3] & 8;
    std::string opts = "errorpolicy return width " + std::to_string(w) + " height " +
                       std::to_string(h);
    if (ccitt)
        opts += " K " + std::to_string(k) + ((data[3] & 16) ? " bitreverse" : "") +
                ((data[3] & 32) ? " invert" : "");
    else
        opts += " components " + std::to_string(comp) + " bpc " + std::to_string(bpc);
    if (data[3] & 64)
        opts += " inline";
    PDF *p = fuzzimage::begin();
    if (p == nullptr)
        return 0;
    fuzzimage::load_and_place(p, ccitt ? "ccitt" : "raw", data + 4, size - 4, opts);
    fuzzimage::end(p);
    return 0;
}
