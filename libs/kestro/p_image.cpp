/* Image slots and their loader, data sources and the stream copy loops. */
#include "p_image.h"
#include "p_refxobj.h"

#include <cmath>
#include <cstring>

#include "pc_resource.h"
#include "pc_util.h"
#include "p_color.h"
#include "p_document.h"
#include "p_handle.h"
#include "p_params.h"
#include "p_xmp.h"

// Moves stream data from a pull source into the PDF output and manages the table of image slots. A
// copy runs init, then fill until it returns 0, then terminate; the file, open-stream and memory
// sources supply these callbacks and keep their progress in PDF_data_source. The slot table hangs
// off p->images and a handle is an index into it, so it must be set up by pdf_init_images before a
// slot is reserved. The table doubles when full, which can move every slot in memory. Cleaning a
// slot releases what it owns and resets it for reuse.
const pdc_keyconn pdf_image_keylist[] = {
    {"auto", pdf_img_auto},   {"bmp", pdf_img_bmp},           {"ccitt", pdf_img_ccitt},
    {"gif", pdf_img_gif},     {"jbig2", pdf_img_jbig2},       {"jpeg", pdf_img_jpeg},
    {"jpeg2000", pdf_img_jpeg2000}, {"png", pdf_img_png},     {"raw", pdf_img_raw},
    {"tiff", pdf_img_tiff},   {"template", pdf_img_template}, PDC_KEY_TERMINATE};

// Indexed by the pdf_compression codes; these are the full filter names that PDF stream
// dictionaries use.
const pdc_keyconn pdf_filter_pdfkeylist[] = {
    {"", pdf_comp_none},
    {"LZWDecode", pdf_comp_lzw},
    {"RunLengthDecode", pdf_comp_runlength},
    {"CCITTFaxDecode", pdf_comp_ccitt},
    {"DCTDecode", pdf_comp_dct},
    {"FlateDecode", pdf_comp_flate},
    {"JBIG2Decode", pdf_comp_jbig2},
    {"JPXDecode", pdf_comp_jpx},
    PDC_KEY_TERMINATE};

// The abbreviations PDF permits in inline images. JBIG2Decode and JPXDecode have no short form, so
// their codes find no entry here.
const pdc_keyconn pdf_shortfilter_pdfkeylist[] = {
    {"", pdf_comp_none}, {"LZW", pdf_comp_lzw}, {"RL", pdf_comp_runlength},
    {"CCF", pdf_comp_ccitt}, {"DCT", pdf_comp_dct}, {"Fl", pdf_comp_flate},
    PDC_KEY_TERMINATE};

/* ---------------------------------------------------------------------- */
/* data sources                                                            */

#define PDF_FILE_CHUNK 1024

/* The fill loop; when a fill or a write raises, the source's terminate
 * step still runs before the error goes on; an error of the terminate
 * step itself does not replace that one's propagation.  The pieces are
 * collected by the writer up to its bound for whole streams and then
 * compressed in one call; a longer stream goes on through the streaming
 * compressor, so memory stays bounded however much a source delivers. */
static void copy_chunks(PDF *p, PDF_data_source *src)
{
    // A normal end of data does not terminate the source here: the callers do that after they have
    // closed the stream. Only the error path runs terminate in this function, so it is called once
    // either way.
    try {
        while (src->fill(p, src))
            pdc_write(p->output, src->next_byte, src->bytes_available);
    } catch (...) {
        if (src->terminate != nullptr) {
            try {
                src->terminate(p, src);
            } catch (...) {
            }
        }
        throw;
    }
}

// With compress false the output's level is 0 for this one stream. The level belongs to the output
// and not to the stream, so it has to be restored on the normal and on the error path, or later
// streams would stay uncompressed.
void pdf_copy_stream(PDF *p, PDF_data_source *src, pdc_bool compress)
{
    pdc_output *out = p->output;
    const int level = pdc_get_compresslevel(out);
    if (!compress)
        pdc_set_compresslevel(out, 0);
    try {
        // The source is opened before the stream begins, so a source that cannot be opened raises
        // before any stream data is started.
        if (src->init != nullptr)
            src->init(p, src);
        pdc_begin_pdfstream(out);
        copy_chunks(p, src);
        pdc_end_pdfstream(out);
        if (src->terminate != nullptr)
            src->terminate(p, src);
    } catch (...) {
        if (!compress)
            pdc_set_compresslevel(out, level);
        throw;
    }
    if (!compress)
        pdc_set_compresslevel(out, level);
}

// Unlike pdf_copy_stream this leaves the compression level alone. A length mismatch found by
// terminate is raised only after the stream object has been ended.
void pdf_copy_stream2(PDF *p, PDF_data_source *src)
{
    if (src->init != nullptr)
        src->init(p, src);
    pdc_begin_stream_data(p->output);
    copy_chunks(p, src);
    pdc_end_stream_obj(p->output);
    if (src->terminate != nullptr)
        src->terminate(p, src);
}

/* chunk size of the file and stream sources, limited by the length */
static size_t chunk_size(const PDF_data_source *src, size_t size)
{
    // A length of 0 means no limit. With length 2500 and size 1024 the successive results are
    // 1024, 1024, 452 and then 0, which ends the fill loop.
    if (src->length != 0 && src->total + static_cast<long>(size) > src->length)
        return src->length > src->total ? static_cast<size_t>(src->length - src->total) : 0;
    return size;
}

// Reads the next piece into the start of the buffer, overwriting the previous one, so the caller
// must have consumed that first. It returns 0 both at the length limit and at the end of the file;
// a file that ends early shows up only when terminate compares total with length.
static int fill_from(PDF_data_source *src, pdc_file *fp, size_t size)
{
    const size_t want = chunk_size(src, size);
    src->next_byte = src->buffer_start;
    src->bytes_available = want > 0 ? pdc_fread(src->buffer_start, 1, want, fp) : 0;
    src->total += static_cast<long>(src->bytes_available);
    return src->bytes_available != 0;
}

// On entry private_data is the file name; on success it is replaced by the open file, which fill
// and terminate expect. The source therefore cannot be initialised twice without setting the name
// again.
void pdf_data_source_file_init(PDF *p, PDF_data_source *src)
{
    pdc_core *pdc = p->core;
    src->buffer_length = PDF_FILE_CHUNK;
    src->buffer_start = static_cast<pdc_byte *>(
        pdc_malloc(pdc, PDF_FILE_CHUNK, "pdf_data_source_file_init"));
    pdc_file *fp = pdc_fsearch_fopen(pdc, static_cast<const char *>(src->private_data),
                                     nullptr, "embedded ", PDC_FILE_BINARY);
    // The copy loops do not run terminate when init fails, so the buffer has to be released here
    // before the search error is raised again.
    if (fp == nullptr) {
        pdc_free(pdc, src->buffer_start);
        src->buffer_start = nullptr;
        pdc_rethrow(pdc);
    }
    if (src->offset != 0)
        pdc_fseek(fp, static_cast<pdc_off_t>(src->offset), SEEK_SET);
    src->private_data = fp;
    src->total = 0;
}

int pdf_data_source_file_fill(PDF *, PDF_data_source *src)
{
    return fill_from(src, static_cast<pdc_file *>(src->private_data), PDF_FILE_CHUNK);
}

// Buffer and file are released before the length check, so raising the read error leaves nothing
// of this source open. With length 0 no check is made.
void pdf_data_source_file_terminate(PDF *p, PDF_data_source *src)
{
    pdc_free(p->core, src->buffer_start);
    src->buffer_start = nullptr;
    pdc_fclose(static_cast<pdc_file *>(src->private_data));
    src->private_data = nullptr;
    if (src->length != 0 && src->total != src->length)
        pdf_raise<PDC_E_IO_READ>(p->core, "?");
}

// The caller supplies an open file in private_data as well as the buffer and its length; nothing
// is allocated here, and the matching terminate neither frees the buffer nor closes the file.
void pdf_data_source_stream_init(PDF *, PDF_data_source *src)
{
    if (src->offset != 0)
        pdc_fseek(static_cast<pdc_file *>(src->private_data),
                  static_cast<pdc_off_t>(src->offset), SEEK_SET);
    src->total = 0;
}

int pdf_data_source_stream_fill(PDF *, PDF_data_source *src)
{
    return fill_from(src, static_cast<pdc_file *>(src->private_data), src->buffer_length);
}

void pdf_data_source_stream_terminate(PDF *p, PDF_data_source *src)
{
    if (src->length != 0 && src->total != src->length)
        pdf_raise<PDC_E_IO_READ>(p->core, "?");
}

// Delivers the whole buffer in one piece. next_byte doubles as the "already delivered" mark: it
// must be null before the first fill, and must be set to null again to send the same buffer once
// more.
int pdf_data_source_buf_fill(PDF *, PDF_data_source *src)
{
    if (src->next_byte != nullptr)
        return 0;
    src->next_byte = src->buffer_start;
    src->bytes_available = src->buffer_length;
    return 1;
}

/* ---------------------------------------------------------------------- */
/* module state and slots                                                  */

static pdc_bool check_image_handle(PDF *p, int handle)
{
    return pdf_image_handle_valid(p, handle);
}

// Only the state is created here and the slot table is not allocated yet. The registered check
// makes handles of free or out-of-range slots invalid.
void pdf_init_image_state(PDF *p)
{
    p->images = pdf_new_state<pdf_image_state>(p, "pdf_init_image_state");
    pdf_register_handle_check(p, PDC_OT_IMAGEHANDLE, check_image_handle);
}

void pdf_cleanup_image_state(PDF *p)
{
    if (p->images == nullptr)
        return;
    pdf_cleanup_images(p);
    pdf_cleanup_xobjects(p);
    pdf_delete_state(p, p->images);
}

// Resets a slot to its defaults but carries a few fields across the memset, so these must hold
// defined values on entry. Most handles and options use -1 for "not set", because 0 can be a real
// value: slot 0, for one, is a valid image handle. The memset also clears in_use and filename and
// fp, which makes the slot free again.
void pdf_init_image_struct(PDF *, pdf_image *img)
{
    /* width, height, transgroup, placed data, xobject and src are not reset */
    const double w = img->width, h = img->height;
    const pdc_transgroup tg = img->transgroup;
    const pdc_bool placed = img->placed;
    const pdc_matrix pm = img->placed_matrix, pi = img->placed_inverse;
    const int xobject = img->xobject;
    const PDF_data_source src = img->src;

    std::memset(static_cast<void *>(img), 0, sizeof *img);
    img->width = w;
    img->height = h;
    img->transgroup = tg;
    img->placed = placed;
    img->placed_matrix = pm;
    img->placed_inverse = pi;
    img->xobject = xobject;
    img->src = src;

    img->bbox_id = PDC_BAD_ID;
    img->matrix_id = PDC_BAD_ID;
    img->orientation = 1;
    img->colorspace = -1;
    img->errorpolicy = errpol_legacy;
    img->bpc = -1;
    img->components = -1;
    img->height_option = -1;
    img->width_option = -1;
    img->honoriccprofile = -1;
    img->honorclippingpath = pdc_true;
    img->jpegoptimize = pdc_true;
    img->passthrough = -1;
    img->mask_handle = -1;
    img->page = 1;
    img->layer = -1;
    img->predictor = 1;
    img->strips = 1;
    img->rowsperstrip = 1;
    img->jov_page = -1;
    img->jov_document = -1;
    pdc_identity_matrix(&img->matrix);
    img->clippath_handle = -1;
    img->tiff_pixel_mode = -1;
}

static void init_slots(PDF *p, int from, int to)
{
    pdf_image_state *s = p->images;
    for (int i = from; i < to; i++) {
        // Fresh memory has to be zeroed first, because pdf_init_image_struct preserves width,
        // height, src and others and would otherwise keep garbage.
        std::memset(static_cast<void *>(&s->images[i]), 0, sizeof(pdf_image));
        pdf_init_image_struct(p, &s->images[i]);
    }
}

// Any table left from before is cleaned up first, so the function can be called again for a new
// document.
void pdf_init_images(PDF *p)
{
    pdf_image_state *s = p->images;
    pdf_cleanup_images(p);
    s->images_capacity = 128;
    s->images = static_cast<pdf_image *>(
        pdc_malloc(p->core, sizeof(pdf_image) * 128, "pdf_init_images"));
    init_slots(p, 0, 128);
    pdf_init_xobjects(p);
}

// Doubles the table, for example from 128 to 256 slots. The block may move, so pdf_image pointers
// fetched earlier are invalid afterwards and have to be fetched again by handle.
void pdf_grow_images(PDF *p)
{
    pdf_image_state *s = p->images;
    const int old = s->images_capacity;
    s->images = static_cast<pdf_image *>(pdc_realloc(
        p->core, s->images, sizeof(pdf_image) * 2 * static_cast<size_t>(old), "pdf_grow_images"));
    s->images_capacity = 2 * old;
    init_slots(p, old, s->images_capacity);
    /* the sources of the slots point at their slots again */
    for (int i = 0; i < old; i++)
        s->images[i].src.private_data = &s->images[i];
}

void pdf_cleanup_images(PDF *p)
{
    pdf_image_state *s = p->images;
    if (s == nullptr || s->images == nullptr)
        return;
    // An owned mask may be cleaned together with its image; that clears its in_use, so the loop
    // does not clean it a second time.
    for (int i = 0; i < s->images_capacity; i++)
        if (s->images[i].in_use)
            pdf_cleanup_image(p, i);
    pdc_free(p->core, s->images);
    s->images = nullptr;
    s->images_capacity = 0;
}

// There is no range or in_use check: the handle must have been validated. The pointer holds only
// until the table grows.
pdf_image *pdf_get_image(PDF *p, int im)
{
    return &p->images->images[im];
}

pdc_bool pdf_image_handle_valid(PDF *p, int im)
{
    const pdf_image_state *s = p->images;
    return s != nullptr && s->images != nullptr && im >= 0 && im < s->images_capacity &&
           s->images[im].in_use;
}

// The slot is not marked here, so a second call returns the same one until the caller sets in_use,
// filename or fp. If all 128 slots are taken, the table grows to 256 and slot 128, the first new
// one, is returned.
int pdf_reserve_image_slot(PDF *p)
{
    pdf_image_state *s = p->images;
    // The slot table exists only between pdf_init_images and pdf_cleanup_images; outside that span
    // the call is a scope error.
    if (s->images == nullptr)
        pdf_raise<PDF_E_API_SCOPE>(p->core, pdf_current_scope(p));
    for (int i = 0; i < s->images_capacity; i++)
        if (!s->images[i].in_use && s->images[i].filename == nullptr &&
            s->images[i].fp == nullptr)
            return i;
    const int n = s->images_capacity;
    pdf_grow_images(p);
    return n;
}

// Releases everything the slot owns and resets it. Masks that are not marked as owned stay loaded,
// since their handle may be used elsewhere.
void pdf_cleanup_image(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    if (img->mask_handle != -1 && img->mask_owned) {
        const int mask = img->mask_handle;
        // The link is cut before the recursion, so a mask that refers back to this image cannot
        // make it endless.
        img->mask_handle = -1;
        pdf_cleanup_image(p, mask);
        img = pdf_get_image(p, im);
    }
    pdc_free(pdc, img->params);
    pdc_free(pdc, img->filename);
    pdc_free(pdc, img->iconname);
    pdc_free(pdc, img->clippingpathname);
    pdc_free(pdc, img->alphachannelname);
    /* the names share one buffer, which the first entry starts */
    if (img->channel_names != nullptr) {
        if (img->channel_name_count > 0)
            pdc_free(pdc, img->channel_names[0]);
        pdc_free(pdc, img->channel_names);
    }
    pdc_free(pdc, img->clippath);
    pdf_cleanup_refxobj(p, static_cast<pdf_refxobj *>(img->reference));
    img->reference = nullptr;
    pdc_free(pdc, img->opi13);
    pdc_free(pdc, img->opi20);
    if (img->xmp != nullptr)
        pdc_xmp_delete_packet(img->xmp);
    if (img->fp != nullptr)
        pdc_fclose(img->fp);
    if (img->metadata_options != nullptr)
        pdc_cleanup_optionlist(pdc, img->metadata_options);
    // JPEG data can also sit in a slot of type TIFF whose strip was turned into a JPEG file, hence
    // the second condition.
    if (img->type == pdf_img_jpeg || img->jpeg_from_tiff)
        pdf_cleanup_jpeg(p, img);
    pdf_cleanup_png(p, img);
    pdf_cleanup_tiff(p, img);
    pdf_cleanup_gif(p, img);
    pdf_cleanup_bmp(p, img);
    pdf_cleanup_jbig2(p, img);
    // Must come last: it nulls the pointers released above, so that a later cleanup does not free
    // them again.
    pdf_init_image_struct(p, img);
}

// The slot's packet pointer is replaced only on success; on failure it stays as it was.
pdc_bool pdf_image_take_xmp(PDF *p, pdf_image *img, const char *xml, size_t len)
{
    pdc_xmp *xmp = pdf_update_metadata_option(p, img->xmp, xml, len, img->metadata_options,
                                              pdc_true, pdc_xmp_image);
    if (xmp == nullptr)
        return pdc_false;
    img->xmp = xmp;
    return pdc_true;
}

// Reports implausible values but does not change them. 1 by 72 dpi counts as garbage, whereas 0 by
// 72 returns 0, because a resolution that is not positive is not judged here.
int pdf_rectify_image_resolution(PDF *p, int im)
{
    const pdf_image *img = pdf_get_image(p, im);
    if (img->dpi_x > 0 && img->dpi_y > 0 &&
        (img->dpi_x <= 1 || img->dpi_x > 10000 || img->dpi_y <= 1 || img->dpi_y > 10000)) {
        pdc_logg_cond(p->core, 3, trc_image, "\t\t\timage resolution %g. %g assumed as garbage\n",
                      img->dpi_x, img->dpi_y);
        return 1;
    }
    return 0;
}

pdc_bool pdf_check_image_colorspace(PDF *p, const pdf_image *img)
{
    /* a stencil mask paints in the fill colour: its colour space is none */
    if (img->imagemask)
        return pdc_true;
    // The PDF/A check runs only if the PDF/X check has passed, so a refusal by the first is the
    // one reported.
    return pdf_check_pdfx_colorspaces(p, img->colorspace) &&
           pdf_check_pdfa_colorspaces(p, img->colorspace);
}
