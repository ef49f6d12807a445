/* libFuzzer target: the walk over the blocks of a raw deflate stream,
 * against zlib's raw inflating of the same bytes.  The walk succeeds where
 * inflating reaches the end of the final block, and ends in the byte where
 * inflating stopped. */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "pc_deflwalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::size_t last = 0, end = 0;
    const bool walked = pdc_deflate_walk(data, size, &last, &end);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return 0;
    std::vector<unsigned char> out(1 << 16);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        produced += out.size() - z.avail_out;
        // a stream that gives more than this is not worth the time
        if (rc == Z_OK && produced > (std::size_t{16} << 20)) {
            inflateEnd(&z);
            return 0;
        }
    }
    const std::size_t consumed = size - z.avail_in;
    inflateEnd(&z);

    const bool inflated = rc == Z_STREAM_END;
    if (walked != inflated)
        std::abort();
    if (walked && (last >= end || end > size * 8 || (end + 7) / 8 != consumed))
        std::abort();
    return 0;
}
