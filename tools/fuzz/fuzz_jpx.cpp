/* libFuzzer target: the JPEG 2000 reader (box walk, code-stream markers, resolution, XMP) over arbitrary bytes.  The first byte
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
        opts += " cascadedflate";
    if (sel & 2)
        opts += " metadata={keepxmp=true}";
    if (sel & 4)
        opts += " invert";
    PDF *p = fuzzimage::begin((sel & 16) ? "compatibility 1.5" : "");
    if (p == nullptr)
        return 0;
    fuzzimage::load_and_place(p, (sel & 32) ? "auto" : "jpeg2000", data + 1, size - 1, opts,
                              (sel & 64) ? "orientate west scale -1" : "");
    fuzzimage::end(p);
    return 0;
}
