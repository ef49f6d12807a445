/* libFuzzer target: the GIF reader (block structure, palettes, colour key, LZW decoding and de-interlacing) over arbitrary bytes.  The first byte
 * chooses the options and the document version. */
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
        opts += " ignoremask";
    if (sel & 2)
        opts += " page 2";
    if (sel & 4)
        opts += " mask";
    if (sel & 8)
        opts += " page 3";
    PDF *p = fuzzimage::begin((sel & 16) ? "compatibility 1.5" : "");
    if (p == nullptr)
        return 0;
    fuzzimage::load_and_place(p, (sel & 32) ? "auto" : "gif", data + 1, size - 1, opts,
                              (sel & 64) ? "orientate west scale -1" : "");
    fuzzimage::end(p);
    return 0;
}
