/* libFuzzer target: Photoshop image resources and clipping paths.  The
 * bytes become the resource data of an APP13 segment in a small valid
 * JPEG, or of the Photoshop tag of a small TIFF with two extra channels;
 * the image is loaded with its clipping path honoured, placed, and its
 * clipping path asked for as a path object. */
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_image_common.h"

namespace {

/* an 8 x 8 grey baseline JPEG */
const std::uint8_t tiny_jpeg[] = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08,
    0x07, 0x07, 0x07, 0x09, 0x09, 0x08, 0x0A, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C,
    0x19, 0x12, 0x13, 0x0F, 0x14, 0x1D, 0x1A, 0x1F, 0x1E, 0x1D, 0x1A, 0x1C, 0x1C, 0x20,
    0x24, 0x2E, 0x27, 0x20, 0x22, 0x2C, 0x23, 0x1C, 0x1C, 0x28, 0x37, 0x29, 0x2C, 0x30,
    0x31, 0x34, 0x34, 0x34, 0x1F, 0x27, 0x39, 0x3D, 0x38, 0x32, 0x3C, 0x2E, 0x33, 0x34,
    0x32, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
    0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xFF, 0xC4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00,
    0x3F, 0x00, 0x2A, 0x9F, 0xFF, 0xD9};

void le16(std::string &s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

void le32(std::string &s, unsigned long v)
{
    le16(s, static_cast<unsigned>(v & 0xFFFF));
    le16(s, static_cast<unsigned>(v >> 16 & 0xFFFF));
}

/* a 4 x 2 RGB TIFF with two extra channels (alpha, unspecified) whose
 * Photoshop tag holds the resources */
std::string tiff_with_resources(const std::uint8_t *res, size_t n)
{
    const unsigned entries = 12;
    const unsigned long bps_at = 8 + 2 + 12 * entries + 4;
    const unsigned long data_at = bps_at + 10;
    const unsigned long res_at = data_at + 40;
    std::string t = "II*";
    t += '\0';
    le32(t, 8);
    le16(t, entries);
    auto entry = [&](unsigned tag, unsigned type, unsigned long count, unsigned long value) {
        le16(t, tag);
        le16(t, type);
        le32(t, count);
        le32(t, value);
    };
    entry(256, 3, 1, 4);
    entry(257, 3, 1, 2);
    entry(258, 3, 5, bps_at);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, data_at);
    entry(277, 3, 1, 5);
    entry(278, 3, 1, 2);
    entry(279, 4, 1, 40);
    entry(284, 3, 1, 1);
    entry(338, 3, 2, 2);             /* extra samples 2 (alpha) and 0 */
    entry(34377, 7, n, res_at);
    le32(t, 0);
    for (int i = 0; i < 5; i++)
        le16(t, 8);
    for (int i = 0; i < 8; i++)
        t += std::string("\xFF\x00\x00\x80\x40", 5);
    t.append(reinterpret_cast<const char *>(res), n);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 65000)
        return 0;
    const unsigned sel = data[0];
    std::string seg = "Photoshop 3.0";
    seg += '\0';
    seg.append(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t len = seg.size() + 2;
    std::string file(reinterpret_cast<const char *>(tiny_jpeg), 2);
    file += '\xFF';
    file += '\xED';
    file += static_cast<char>(len >> 8);
    file += static_cast<char>(len & 0xFF);
    file += seg;
    file.append(reinterpret_cast<const char *>(tiny_jpeg) + 2, sizeof tiny_jpeg - 2);

    const bool tiff = (sel & 4) != 0;
    if (tiff)
        file = tiff_with_resources(data + 1, size - 1);

    std::string opts = "errorpolicy return";
    if (!tiff)
        opts += " passthrough";
    if (sel & 1)
        opts += " clippingpathname {Work Path}";
    if (tiff && (sel & 8))
        opts += " alphachannelname {Alpha 2}";
    PDF *p = fuzzimage::begin();
    if (p == nullptr)
        return 0;
    fuzzimage::load_and_place(p, tiff ? "tiff" : "jpeg",
                              reinterpret_cast<const std::uint8_t *>(file.data()), file.size(),
                              opts,
                              (sel & 2) ? "scale {-2 3} orientate south matchbox {innerbox}" : "",
                              (sel & 16) != 0);
    fuzzimage::end(p);
    return 0;
}
