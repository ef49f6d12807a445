/* libFuzzer target: XMP parsing and merging.  The first byte chooses the
 * packet's settings (validation level, PDF/A, object kind, standard mode);
 * the rest is parsed as one addition, or split at the first NUL into two
 * additions merged in turn, followed by single values and the output. */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc_core.h"
#include "pc_xmp.h"

namespace {

void quiet_handler(void *, int, const char *) {}

pdc_core *core()
{
    static pdc_core *pdc = pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr,
                                        "Kestro", "8", "8.0.6");
    return pdc;
}

template <class F>
void guarded(F f)
{
    pdc_core *pdc = core();
    pdc_try_frame frame(pdc);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    const int mode = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    const std::size_t len = size - 1;
    const void *nul = std::memchr(text, 0, len);
    const std::size_t first = nul != nullptr ? static_cast<std::size_t>(
                                                   static_cast<const char *>(nul) - text)
                                             : len;

    pdc_core *pdc = core();
    const int level = mode & 3;
    const pdc_bool pdfa = (mode & 4) != 0;
    const int kind = (mode & 8) ? 1 : 3;
    pdc_xmp *xmp = nullptr;
    guarded([&] { xmp = pdc_xmp_create_packet(pdc, kind, 1, level, pdfa, pdc_true); });
    if (xmp == nullptr)
        return 0;
    guarded([&] {
        pdc_xmp_add_xml_to_packet(xmp, text, first, "fuzz");
        if (nul != nullptr)
            pdc_xmp_add_xml_to_packet(xmp, text + first + 1, len - first - 1, "fuzz");
    });
    guarded([&] {
        if (mode & 16)
            pdc_xmp_switch_standard_mode(xmp, pdfa ? 0x30F : 0xF, pdc_true);
        pdc_xmp_start_next_round(xmp, 2);
        pdc_xmp_add_value_to_packet(xmp, "dc", "Title", "t", "xml:lang=\"x-default\"");
        pdc_xmp_add_value_to_packet(xmp, "dc", "Author", "a", nullptr);
        pdc_xmp_add_value_to_packet(xmp, nullptr, "Custom", "c", nullptr);
    });
    guarded([&] {
        pdc_xmp_get_entry_value(xmp, "part", "pdfaid");
        pdc_xmp_get_uniq_node_value(xmp, nullptr, "title", "http://purl.org/dc/elements/1.1/");
        pdc_xmp_stop_packet(xmp);
        char *copy = nullptr;
        pdc_xmp_copy_xmlpacket(xmp, &copy);
        pdc_free(pdc, copy);
    });
    pdc_xmp_delete_packet(xmp);
    return 0;
}
