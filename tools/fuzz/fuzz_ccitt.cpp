/* libFuzzer target: the CCITT decoder.  The first four bytes give K,
 * Columns, Rows and the flags; the rest is the coded data. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc_ccitt.h"

namespace {

// Takes the place of an error handler and does nothing, so messages raised while decoding leave no
// output.
void quiet(void *, int, const char *) {}

struct input {
    const std::uint8_t *data;
    size_t size, pos;
};

int fill(pdc_fax *fax, void *ctx)
{
    input *in = static_cast<input *>(ctx);
    // pos grows only by k, which is capped at what is left, so the subtraction cannot wrap. Once
    // the data is used up, k is 0 and the call returns 0.
    size_t k = in->size - in->pos < PDC_FAX_BUFSIZE ? in->size - in->pos : PDC_FAX_BUFSIZE;
    pdc_fax_fillbuffer(fax, in->data + in->pos, (int) k);
    in->pos += k;
    return (int) k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    // Created by the first input that is long enough and shared by all later ones, so it is not
    // deleted below.
    static pdc_core *pdc =
        pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8.0.6");
    pdc_fax_parms fp;
    pdc_fax_filter_defaults(&fp);
    fp.K = (int) (data[0] % 3) - 1;
    // Ranges from 1 to 1 + 255 * 8 + 7 = 2048.
    fp.Columns = 1 + data[1] * 8 + (data[3] & 7);
    fp.Rows = 1 + data[2];
    fp.EncodedByteAlign = (data[3] & 8) != 0;
    fp.BlackIs1 = (data[3] & 16) != 0;
    input in{data + 4, size - 4, 0};
    pdc_fax *fax = pdc_fax_new(pdc);
    pdc_fax_init(fax, &fp, 0, fill, &in, 0);
    // Rounded up to whole bytes: 9 columns take 2.
    std::vector<pdc_byte> row((size_t) (fp.Columns + 7) / 8);
    while (pdc_fax_decode_row(fax, row.data(), (int) row.size()) == 1)
        ;
    pdc_fax_delete(fax);
    return 0;
}
