/* libFuzzer target: the text-format conversion.  The first four bytes pick
 * the input and output formats, the flags (character references, backslash
 * escapes, escape sequences, filtering, lenient UTF-8, marks), the policy for
 * unmappable characters and the encoding vectors; the rest is the text. */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc_core.h"
#include "pc_encoding.h"
#include "pc_textconv.h"
#include "pc_unicode.h"

namespace {

// Turns four selector bytes into the arguments of a single pdc_convert_string call and checks the
// buffer that comes back. Each input gets a new core, so no state passes from one run to the next
// through it. A pdc_exception is an accepted outcome and is caught in the inner frame, while a
// result without its closing zero bytes traps.
void quiet(void *, int, const char *) {}

const pdc_text_format informats[] = {pdc_auto, pdc_auto2, pdc_bytes, pdc_bytes2, pdc_utf8,
                                     pdc_utf16, pdc_utf16be, pdc_utf16le, pdc_utf32};
const pdc_text_format outformats[] = {pdc_bytes, pdc_utf8, pdc_utf16, pdc_utf16be,
                                      pdc_utf16le, pdc_utf32};
// The position in this table is the bit number in the second and third input bytes, so reordering
// it changes what existing inputs mean.
const int flagbits[] = {PDC_CONV_TRY7BYTES, PDC_CONV_TRYBYTES, PDC_CONV_WITHBOM,
                        PDC_CONV_NOBOM, PDC_CONV_AUTOBOM, PDC_CONV_TMPALLOC,
                        PDC_CONV_HTMLCHAR, PDC_CONV_NEWALLOC, PDC_CONV_INFLATE,
                        PDC_CONV_ESCSEQU, PDC_CONV_BSSEQU, PDC_CONV_FILTER};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    // fl is little-endian: data[1] holds bits 0 to 7 and data[2] bits 8 to 15. Bits 0 to 11 select
    // from flagbits and bit 15 turns logging on.
    const int sel = data[0], fl = data[1] | (data[2] << 8), pol = data[3];
    const std::uint8_t *text = data + 4;
    const int len = static_cast<int>(size - 4);

    int flags = 0;
    for (std::size_t i = 0; i < sizeof flagbits / sizeof flagbits[0]; i++)
        if (fl & (1 << i))
            flags |= flagbits[i];
    if (fl & 0x8000)
        flags |= PDC_CONV_LOGGING;

    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    {
        pdc_try_frame frame(pdc);
        try {
            pdc_encodingvector *inev = nullptr, *outev = nullptr;
            // Without bit 0x10 or 0x20 the vector on that side stays null, so conversion without
            // an encoding is tried too. For example, 0x30 reads with WinAnsi and writes with
            // PDFDoc.
            if (pol & 0x10)
                inev = pdc_get_encoding_vector(pdc, (pol & 0x40) ? PDC_ENC_PDFDOC
                                                                 : PDC_ENC_WINANSI);
            if (pol & 0x20)
                outev = pdc_get_encoding_vector(pdc, (pol & 0x80) ? PDC_ENC_WINANSI
                                                                  : PDC_ENC_PDFDOC);
            pdc_char_callback cb;
            pdc_init_char_callback(&cb);
            // The low two bits give mode -1 for 0, -2 for 1, and 0 for 2 and 3. The callback is
            // filled in each time but passed only when bit 8 of pol's value is set.
            cb.mode = (pol & 3) == 0 ? -1 : (pol & 3) == 1 ? -2 : 0;
            cb.replacement = 0x3F;
            cb.codesize = (pol & 4) ? 1 : 0;

            pdc_text_format out = outformats[(sel >> 4) % 6];
            pdc_byte *res = nullptr;
            int outlen = 0;
            // The low half of sel picks the input format and the high half the output format, each
            // reduced to its table's size: 0x72 gives 2, pdc_bytes, and 7 % 6 = 1, pdc_utf8.
            int rc = pdc_convert_string(pdc, informats[(sel & 0xF) % 9], 0, inev,
                                        (pol & 8) ? &cb : nullptr, text, len, &out, outev,
                                        &res, &outlen, flags, (pol & 0x80) != 0);
            /* UTF-32 kept as UTF-32 may come back as the input itself */
            if (rc == 0 && res != nullptr && res != text) {
                /* the result is terminated; reading it whole must stay inside */
                unsigned sum = 0;
                // Two bytes past outlen are read because the terminator is two zero bytes, enough
                // to end 16-bit text as well. Using the sum in the test below keeps these reads
                // from being dropped as unused.
                for (int i = 0; i < outlen + 2; i++)
                    sum += res[i];
                if (res[outlen] != 0 || res[outlen + 1] != 0 || sum == 0x7FFFFFFF)
                    __builtin_trap();
                // The release call must match the allocation that the flags asked for: temporary
                // memory goes back through pdc_free_tmp, the rest through pdc_free.
                if (flags & PDC_CONV_TMPALLOC)
                    pdc_free_tmp(pdc, res);
                else
                    pdc_free(pdc, res);
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    // The list belongs to the core, so it is cleaned up while the core still exists.
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
