/* CCITT fax data and raw samples: images without a header of their own,
 * described entirely by the loader's options. */
#include <cstring>

#include "p_color.h"
#include "p_image.h"

namespace {

/* the bit-reversal switch lives in the source's length field, which this
 * source does not otherwise use */
bool bitreverse_on(const PDF_data_source *src)
{
    return src->length != 0;
}

// Swaps the halves of the byte, then the pairs within each half, then neighbouring bits: 0x01
// becomes 0x10, then 0x40, then 0x80.
pdc_byte reverse_bits(pdc_byte b)
{
    b = static_cast<pdc_byte>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<pdc_byte>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<pdc_byte>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

void ccitt_raw_init(PDF *, PDF_data_source *src)
{
    src->bytes_available = 0;
    src->next_byte = nullptr;
    src->buffer_start = nullptr;
    src->buffer_length = 0;
}

// Hands over the whole file in one call. next_byte, cleared by ccitt_raw_init, is null only until
// then, so a second call reports the end of the data. An empty or unreadable file yields no data
// at all.
int ccitt_raw_fill(PDF *p, PDF_data_source *src)
{
    if (src->next_byte != nullptr)
        return 0;
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    size_t len = 0;
    pdc_bool ismem = pdc_false;
    const pdc_byte *data = pdc_freadall(img->fp, &len, &ismem);
    if (data == nullptr || len == 0) {
        if (data != nullptr && !ismem)
            pdc_free(p->core, const_cast<pdc_byte *>(data));
        return 0;
    }
    pdc_byte *own = ismem ? nullptr : const_cast<pdc_byte *>(data);
    if (bitreverse_on(src)) {
        // Bytes that belong to the file layer are copied before they are reversed, as changing
        // them in place would alter the file's own contents.
        if (own == nullptr) {
            own = static_cast<pdc_byte *>(pdc_malloc(p->core, len, "ccitt_raw_fill"));
            std::memcpy(own, data, len);
        }
        for (size_t i = 0; i < len; i++)
            own[i] = reverse_bits(own[i]);
    }
    src->buffer_start = own != nullptr ? own : const_cast<pdc_byte *>(data);
    // A nonzero buffer_length marks a buffer that ccitt_raw_terminate has to free; memory of the
    // file layer gets 0 and is left alone.
    src->buffer_length = own != nullptr ? len : 0;
    src->next_byte = src->buffer_start;
    src->bytes_available = len;
    return 1;
}

void ccitt_raw_terminate(PDF *p, PDF_data_source *src)
{
    if (src->buffer_length != 0)
        pdc_free(p->core, src->buffer_start);
    src->buffer_start = nullptr;
    src->buffer_length = 0;
}

int process_ccitt_raw(PDF *p, int im, pdc_bool bitreverse)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);

    if (img->compression == pdf_comp_none && img->fp != nullptr) {
        const pdc_off_t size = pdc_file_size(img->fp);
        const double need = static_cast<double>(img->height) *
                            ((static_cast<double>(img->components) * img->width * img->bpc + 7) /
                             8);
        // Each row is padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The
        // size must match exactly, so surplus bytes are refused as well as missing ones. CCITT
        // data is not tested, since its length does not follow from the dimensions.
        const long long rowbytes =
            (static_cast<long long>(img->components) * static_cast<long long>(img->width) *
                 img->bpc + 7) / 8;
        if (static_cast<long long>(size) !=
            rowbytes * static_cast<long long>(img->height) || need < 0) {
            pdc_set_errmsg<PDF_E_SIZE_BYTES_RAW>(
                pdc, pdc_errprintf(pdc, "%lld", static_cast<long long>(size)), img->filename);
            return -1;
        }
    }
    if (img->colorspace >= 0) {
        const pdf_colorspace *cs = pdf_get_colorspace(p, img->colorspace);
        if (cs != nullptr && cs->type == Separation && img->components != 1) {
            pdc_set_errmsg<PDF_E_CANT_COLORIZE_IMG>(pdc, img->filename);
            return -1;
        }
    }
    if (!pdf_check_image_colorspace(p, img))
        return -1;
    if (img->reftype == 0) {
        img->src.init = ccitt_raw_init;
        img->src.fill = ccitt_raw_fill;
        img->src.terminate = ccitt_raw_terminate;
        img->src.private_data = img;
        // Carries the switch to ccitt_raw_fill, which reads it through bitreverse_on.
        img->src.length = bitreverse ? 1 : 0;
    }
    img->in_use = pdc_true;
    if (img->doinline)
        pdf_put_inline_image(p, im);
    else
        pdf_put_image(p, im, pdc_true, pdc_true);
    return im;
}

}  // namespace

int pdf_process_CCITT_data(PDF *p, int im)
{
    pdf_image *img = pdf_get_image(p, im);
    img->compression = pdf_comp_ccitt;
    img->use_raw = pdc_true;
    return process_ccitt_raw(p, im, img->bitreverse);
}

int pdf_process_RAW_data(PDF *p, int im)
{
    pdf_image *img = pdf_get_image(p, im);
    img->compression = pdf_comp_none;
    img->use_raw = pdc_false;
    return process_ccitt_raw(p, im, pdc_false);
}
