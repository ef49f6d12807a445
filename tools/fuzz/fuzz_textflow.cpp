/* libFuzzer target: Textflow analysis and fitting over arbitrary text with
 * inline option lists (as Block dictionaries hand it over).  The input is
 * split at its first NUL byte into a main option list and the text; the
 * text is fitted into a few boxes of widths chosen by the first byte.  Its
 * top bit shapes the text in a font with Latin, Arabic and Hebrew (UTF-8,
 * the script detected or Arabic, right-to-left text laid out in the test
 * run when bit 6 is set).  A second NUL byte ends the text: what follows is
 * added to every fit option list (wrap shapes, say, around path 0 or the
 * placed matchbox "m"). */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_image_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned sel = data[0];
    const char *body = reinterpret_cast<const char *>(data + 1);
    const std::size_t n = size - 1;
    const void *nul = std::memchr(body, 0, n);
    const std::size_t optlen = nul != nullptr ? static_cast<const char *>(nul) - body : 0;
    const std::string opts(body, optlen);
    std::string text = nul != nullptr ? std::string(body + optlen + 1, n - optlen - 1)
                                      : std::string(body, n);
    std::string more;
    if (nul != nullptr) {
        const std::size_t end = text.find('\0');
        if (end != std::string::npos) {
            more = " " + text.substr(end + 1);
            text.resize(end);
        }
    }
    PDF *p = fuzzimage::begin("");
    if (p == nullptr)
        return 0;
    /* no object with a destructor lives inside a try level: an error
     * leaves it by a jump */
    volatile int font = -1;
    char mo[96];
    const std::string fitopts[4] = {more, "fitmethod=auto" + more,
                                    "verticalalign=justify" + more, "rewind=1 blind" + more};
    const bool shaping = (sel & 0x80) != 0;
    PDF_TRY(p) {
        if (shaping) {
            if (sel & 0x40)
                PDF_set_parameter(p, "ptfrun", "true");
            PDF_set_parameter(p, "FontOutline",
                              "Shaped=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            font = PDF_load_font(p, "Shaped", 0, "unicode", "");
        } else {
            font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        }
        const int path = PDF_add_path_point(p, -1, 0, 0, "move", "");
        PDF_add_path_point(p, path, 60, 0, "line", "");
        PDF_add_path_point(p, path, 30, 40, "control", "");
        PDF_add_path_point(p, path, 0, 60, "curve", "");
        std::snprintf(mo, sizeof mo, "font %d fontsize 20 matchbox={name=m}", font);
        PDF_fit_textline(p, "M", 0, 50, 100, mo);
    }
    PDF_CATCH(p) {
    }
    std::string main = "font " + std::to_string(font) + " fontsize 10 ";
    if (shaping)
        main += (sel & 0x20) ? "textformat=utf8 shaping script=arab "
                             : "textformat=utf8 shaping script=_auto ";
    main += opts;
    PDF_TRY(p) {
        const int tf = PDF_create_textflow(p, text.data(), static_cast<int>(text.size()),
                                           main.c_str());
        if (tf >= 0) {
            const double widths[4] = {150, 40, 0.5, 0};
            for (int i = 0; i < 6; i++) {
                const double w = widths[(sel >> (i % 4)) & 3];
                const char *r = PDF_fit_textflow(p, tf, 10, 10, 10 + w, 190,
                                                 fitopts[(sel + i) & 3].c_str());
                if (r == nullptr || std::strcmp(r, "_stop") == 0)
                    break;
            }
            PDF_info_textflow(p, tf, "remainchars");
            PDF_delete_textflow(p, tf);
        }
    }
    PDF_CATCH(p) {
    }
    fuzzimage::end(p);
    return 0;
}
