/* libFuzzer target: the JBIG2 reader (file header, segment headers, page
 * information and stripes, the globals stream and the rewritten page
 * stream) over arbitrary bytes.  The first byte chooses the options and
 * whether a second page reuses the first image's globals. */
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
        opts += " copyglobals all";
    if (sel & 2)
        opts += " page 2";
    if (sel & 4)
        opts += " cascadedflate";
    if (sel & 8)
        opts += " copyglobals {1 3}";
    PDF *p = fuzzimage::begin("");
    if (p == nullptr)
        return 0;
    const char *type = (sel & 32) ? "auto" : "jbig2";
    if (sel & 128) {
        /* two pages of the file, the second reusing the first's globals */
        PDF_TRY(p) {
            PDF_create_pvf(p, "/fuzz/image", 0, data + 1, size - 1, "");
            int first = PDF_load_image(p, type, "/fuzz/image", 0, opts.c_str());
            if (first >= 0) {
                const std::string again =
                    "errorpolicy return page 2 imagehandle " + std::to_string(first);
                int second = PDF_load_image(p, type, "/fuzz/image", 0, again.c_str());
                PDF_fit_image(p, first, 10, 10, "");
                if (second >= 0) {
                    PDF_fit_image(p, second, 0, 0, (sel & 64) ? "orientate west" : "");
                    PDF_close_image(p, second);
                }
                PDF_close_image(p, first);
            }
        }
        PDF_CATCH(p) {
        }
        PDF_TRY(p) {
            PDF_delete_pvf(p, "/fuzz/image", 0);
        }
        PDF_CATCH(p) {
        }
    } else {
        fuzzimage::load_and_place(p, type, data + 1, size - 1, opts,
                                  (sel & 64) ? "orientate west scale -1" : "");
    }
    fuzzimage::end(p);
    return 0;
}
