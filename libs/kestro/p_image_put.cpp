/* The XObject table, image XObjects and inline images. */
#include <algorithm>
#include <charconv>
#include <cstring>

#include <zlib.h>

#include "p_color.h"
#include "p_document.h"
#include "p_gstate.h"
#include "p_image.h"
#include "p_layer.h"
#include "p_page.h"
#include "p_params.h"
#include "p_xmp.h"

/* ---------------------------------------------------------------------- */
/* the XObject table                                                       */

void pdf_init_xobjects(PDF *p)
{
    // The table is allocated once with 128 slots. A later call keeps the memory and just empties
    // the table, so indices handed out before it no longer count.
    pdf_image_state *s = p->images;
    if (s->xobjects == nullptr) {
        s->xobjects_capacity = 128;
        s->xobjects = static_cast<pdf_xobject *>(
            pdc_malloc(p->core, sizeof(pdf_xobject) * 128, "pdf_init_xobjects"));
    }
    // Clearing flags is enough to reset a slot, because pdf_new_xobject fills in obj_id and type
    // when it hands the slot out.
    for (int i = 0; i < s->xobjects_capacity; i++)
        s->xobjects[i].flags = 0;
    s->xobjects_number = 0;
    // Equal bounds mean that no slot is marked as used. The range is half-open: used_lo is
    // included, used_hi is not.
    s->used_lo = s->used_hi = 0;
}

// Works on a document whose image state was not created. Setting the pointer to null matters,
// since pdf_new_xobject tests it to decide whether the table must be allocated again.
void pdf_cleanup_xobjects(PDF *p)
{
    pdf_image_state *s = p->images;
    if (s == nullptr)
        return;
    pdc_free(p->core, s->xobjects);
    s->xobjects = nullptr;
    s->xobjects_capacity = 0;
    s->xobjects_number = 0;
    s->used_lo = s->used_hi = 0;
}

// Returns the index of the new slot, not its object id. The index stays valid when the table
// grows, while a pointer into the table may not, so callers such as pdf_put_image store the index.
int pdf_new_xobject(PDF *p, int type, pdc_id obj_id)
{
    pdf_image_state *s = p->images;
    if (s->xobjects == nullptr)
        pdf_init_xobjects(p);
    // A full table doubles, for example from 128 to 256 slots. The added half gets cleared flags,
    // as the first 128 slots did in pdf_init_xobjects.
    if (s->xobjects_number == s->xobjects_capacity) {
        const int old = s->xobjects_capacity;
        s->xobjects = static_cast<pdf_xobject *>(
            pdc_realloc(p->core, s->xobjects, sizeof(pdf_xobject) * 2 * static_cast<size_t>(old),
                        "pdf_new_xobject"));
        s->xobjects_capacity = 2 * old;
        for (int i = old; i < s->xobjects_capacity; i++)
            s->xobjects[i].flags = 0;
    }
    // With PDC_NEW_ID an object is opened in the output here, and the caller must write its body
    // and end it. With an existing id nothing is opened.
    if (obj_id == PDC_NEW_ID)
        obj_id = pdc_begin_obj(p->output, PDC_NEW_ID);
    const int n = s->xobjects_number++;
    s->xobjects[n].obj_id = obj_id;
    // A plain assignment, so a new slot starts without the used flag and stays out of the page
    // resources until pdf_mark_page_xobject is called for it.
    s->xobjects[n].flags = xobj_flag_write;
    s->xobjects[n].type = type;
    return n;
}

// Gives PDC_BAD_ID for an invalid handle and for an image without a table entry, such as an inline
// image, whose index is -1.
pdc_id pdf_get_xobject(PDF *p, int im)
{
    if (!pdf_image_handle_valid(p, im))
        return PDC_BAD_ID;
    const int x = pdf_get_image(p, im)->xobject;
    if (x < 0 || x >= p->images->xobjects_number)
        return PDC_BAD_ID;
    return p->images->xobjects[x].obj_id;
}

// Sets the used flag and widens the range that the two readers below scan. Marking 5, 2 and 9 in
// turn gives the ranges 5 to 6, 2 to 6 and 2 to 10, upper bound excluded. An index outside the
// table is ignored.
void pdf_mark_page_xobject(PDF *p, int n)
{
    pdf_image_state *s = p->images;
    if (s != nullptr && n >= 0 && n < s->xobjects_number) {
        s->xobjects[n].flags |= xobj_flag_used;
        // An empty range has to be replaced rather than widened: with both bounds at 0, taking the
        // minimum with 5 would keep 0 and scan slots 0 to 4 for nothing.
        if (s->used_lo >= s->used_hi) {
            s->used_lo = n;
            s->used_hi = n + 1;
        } else {
            s->used_lo = std::min(s->used_lo, n);
            s->used_hi = std::max(s->used_hi, n + 1);
        }
    }
}

// Appends the used indices to the list in ascending order and clears the marks. A call to
// pdf_write_xobjects right afterwards therefore finds an empty range and writes nothing.
void pdf_get_page_xobjects(PDF *p, std::vector<int> &list)
{
    pdf_image_state *s = p->images;
    if (s == nullptr || s->xobjects == nullptr)
        return;
    for (int i = s->used_lo; i < s->used_hi; i++) {
        // The range may hold unmarked slots between marked ones, so the flag decides, not the
        // range.
        if (s->xobjects[i].flags & xobj_flag_used) {
            s->xobjects[i].flags &= ~xobj_flag_used;
            list.push_back(i);
        }
    }
    s->used_lo = s->used_hi = 0;
}

// Writes the used XObjects as a resource dictionary and consumes the marks in the same way as
// pdf_get_page_xobjects, so the next page starts with none.
void pdf_write_xobjects(PDF *p)
{
    pdf_image_state *s = p->images;
    if (s == nullptr || s->xobjects == nullptr)
        return;
    pdc_output *out = p->output;
    bool any = false;
    for (int i = s->used_lo; i < s->used_hi; i++) {
        pdf_xobject &x = s->xobjects[i];
        if (!(x.flags & xobj_flag_used))
            continue;
        // The dictionary is opened at the first used slot, so a page without XObjects gets no
        // /XObject entry at all.
        if (!any) {
            pdc_puts(out, "/XObject");
            pdc_begin_dict(out);
            any = true;
        }
        // The resource name is "/I" plus the table index, so slot 7 becomes /I7. The digits
        // overwrite the terminating zero and std::to_chars adds no new one, which is why the
        // length is passed along.
        char key[16] = "/I", ref[48];
        const char *ke = std::to_chars(key + 2, key + sizeof key, i).ptr;
        const char *re = pdc_objref_text(ref, key, (size_t) (ke - key), x.obj_id);
        pdc_write(out, ref, (size_t) (re - ref));
        x.flags &= ~xobj_flag_used;
    }
    s->used_lo = s->used_hi = 0;
    if (any)
        pdc_end_dict(out);
}

/* ---------------------------------------------------------------------- */
/* image XObjects                                                          */

namespace {

// Does not return, so the switch statements that call it in their default branch need no code
// behind it.
[[noreturn]] void unknown_cs(PDF *p, const char *fn, int cs, int type)
{
    pdc_core *pdc = p->core;
    pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, fn, pdc_errprintf(pdc, "%d", cs),
                                         pdc_errprintf(pdc, "%d", type));
}

// A missing colour space gives -1 instead of a null pointer access.
int cs_type(PDF *p, int cs)
{
    const pdf_colorspace *c = pdf_get_colorspace(p, cs);
    return c != nullptr ? c->type : -1;
}

/* /DecodeParms entries of passed-through data */
void put_decodeparms(PDF *p, const pdf_image *img, int filter)
{
    // Writes the entries without the enclosing brackets, because pdf_put_image and
    // pdf_put_inline_image wrap them differently.
    pdc_output *out = p->output;
    if (img->params != nullptr)
        pdc_puts(out, img->params);
    if (filter == pdf_comp_ccitt) {
        // /K 0 and /Columns 1728 are the defaults of the CCITT filter in PDF, so they are left out
        // when they apply.
        if (img->K != 0)
            pdc_printf(out, "/K %d", img->K);
        if (static_cast<int>(img->width) != 1728)
            pdc_printf(out, "/Columns %d", static_cast<int>(img->width));
        // The height can be negative, with the sign telling the row order, while /Rows needs the
        // plain count.
        pdc_printf(out, "/Rows %d", static_cast<int>(img->height < 0 ? -img->height : img->height));
    }
    if (filter == pdf_comp_jbig2 && img->type == pdf_img_jbig2 &&
        img->info_jbig2.globals_id != PDC_BAD_ID)
        pdc_objref(out, "/JBIG2Globals", img->info_jbig2.globals_id);
    // Predictor 1 means no prediction, so no entries are needed. Otherwise an 8-bit RGB image 100
    // pixels wide with predictor 15 gets /Predictor 15/Columns 100/Colors 3; the defaults of 8
    // bits and 1 colour are omitted.
    if ((filter == pdf_comp_flate || filter == pdf_comp_lzw) && img->predictor != 1) {
        pdc_printf(out, "/Predictor %d", img->predictor);
        pdc_printf(out, "/Columns %d", static_cast<int>(img->width));
        if (img->bpc != 8)
            pdc_printf(out, "/BitsPerComponent %d", img->bpc);
        if (img->components != 1)
            pdc_printf(out, "/Colors %d", img->components);
    }
}

bool page_open(PDF *p)
{
    return pdf_get_scope(p) == pdf_state_page;
}

/* Cascaded Flate of a JPEG: the whole (transcoded or kept) JPEG data
 * compressed once more; the result in memory owned by the caller. */
pdc_byte *cascade_jpeg(PDF *p, pdf_image *img, size_t *outlen)
{
    pdc_core *pdc = p->core;
    // The JPEG data is a list of segments inside one block. Their lengths are summed first so that
    // one allocation holds them all joined together.
    size_t len = 0;
    const pdf_jpeg_info *j = &img->info_jpeg;
    for (int i = 0; i < j->number; i++)
        len += j->seglist[i].length;
    pdc_byte *jpeg = static_cast<pdc_byte *>(pdc_malloc(pdc, len > 0 ? len : 1, "cascade_jpeg"));
    size_t w = 0;
    for (int i = 0; i < j->number; i++) {
        std::memcpy(jpeg + w, j->data + j->seglist[i].pos, j->seglist[i].length);
        w += j->seglist[i].length;
    }
    // compressBound gives the worst-case size, so a single compress2 call is enough. That call
    // then replaces bound with the size really used.
    uLongf bound = compressBound(static_cast<uLong>(len));
    pdc_byte *out = static_cast<pdc_byte *>(pdc_malloc(pdc, bound, "cascade_jpeg"));
    // A level of 0 would store the data without shrinking it, so the zlib default is used when the
    // output itself does not compress.
    int level = pdc_get_compresslevel(p->output);
    const int rc = compress2(out, &bound, jpeg, static_cast<uLong>(len),
                             level > 0 ? level : Z_DEFAULT_COMPRESSION);
    pdc_free(pdc, jpeg);
    // The buffer must be freed before raising, since control does not come back from pdf_raise.
    if (rc != Z_OK) {
        pdc_free(pdc, out);
        pdf_raise<PDC_E_COMPRESS_ERR>(pdc, "Z_FINISH");
    }
    *outlen = bound;
    pdc_logg_cond(pdc, 5, trc_image, "\tVirtual file created, length = 0x%lX(%ld)\n",
                  static_cast<unsigned long>(bound), static_cast<long>(bound));
    return out;
}

}  // namespace

// Writes one image XObject: the dictionary first, then either the data (reftype 0) or a reference
// to an external file with an empty stream. The flag firststrip limits metadata, colour inversion
// and the colour map to the first strip of an image written in several strips.
void pdf_put_image(PDF *p, int im, pdc_bool firststrip, pdc_bool checkcontentstream)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_image *img = pdf_get_image(p, im);

    pdc_logg_cond(pdc, 2, trc_image, "\tPut image %d to PDF file ...\n\t\tcolorspace = %d\n",
                  im, img->colorspace);

    // An image is an indirect object and cannot lie inside a page's content stream. An open
    // contents section is therefore ended here and begun again at the end of the function.
    const bool contents = checkcontentstream && page_open(p);
    if (contents)
        pdf_end_contents_section(p);

    const pdc_id metadata_id =
        firststrip && img->reftype == 0 ? pdf_write_metadata(p, img->xmp, nullptr, 0, pdc_false)
                                        : PDC_BAD_ID;

    // The previous state is remembered, and both branches below turn it on again only if it was on
    // before.
    const pdc_bool cos = pdc_cos_is_enabled(out);
    pdc_disable_cos(out);
    // This opens the image object, so the dictionary must follow directly.
    img->xobject = pdf_new_xobject(p, image_xobject, PDC_NEW_ID);

    pdc_begin_dict(out);
    pdc_puts(out, "/Subtype/Image");
    pdc_printf(out, "/Width %d", static_cast<int>(img->width));
    pdc_printf(out, "/Height %d", static_cast<int>(img->height < 0 ? -img->height : img->height));

    // A transparent colour becomes a colour key mask with a lowest and highest value per
    // component. Both are the same here, so exactly one colour drops out: RGB 255, 0, 0 gives
    // /Mask[255 255 0 0 0 0].
    if (img->transparent && img->colorspace >= 0) {
        const pdc_ushort *v = img->transval;
        switch (cs_type(p, img->colorspace)) {
        case DeviceGray:
        case Indexed:
            pdc_printf(out, "/Mask[%d %d]", v[0], v[0]);
            break;
        case DeviceRGB:
            pdc_printf(out, "/Mask[%d %d %d %d %d %d]", v[0], v[0], v[1], v[1], v[2], v[2]);
            break;
        case DeviceCMYK:
            pdc_printf(out, "/Mask[%d %d %d %d %d %d %d %d]", v[0], v[0], v[1], v[1], v[2],
                       v[2], v[3], v[3]);
            break;
        case Separation:
            pdc_printf(out, "/Mask[%d %d]", 255 - v[0], 255 - v[0]);
            break;
        default:
            unknown_cs(p, "pdf_put_image", img->colorspace, cs_type(p, img->colorspace));
        }
    } else if (img->mask_handle != -1) {
        // The mask's table index is used unchecked, so the mask image must have been put before
        // the image that refers to it. One bit per component makes a hard mask, more bits a soft
        // mask.
        const pdf_image *mk = pdf_get_image(p, img->mask_handle);
        pdc_objref(out, mk->bpc <= 1 ? "/Mask" : "/SMask",
                   p->images->xobjects[mk->xobject].obj_id);
    }

    // JPEG 2000 data carry their own bit depth, so that entry is left out for them.
    if (img->type != pdf_img_jpeg2000)
        pdc_printf(out, "/BitsPerComponent %d", img->bpc);
    else if (img->smask_in_data != 0)
        pdc_printf(out, "/SMaskInData %d", img->smask_in_data);

    // PDF does not allow a /ColorSpace entry in an image mask, hence the either-or.
    if (img->imagemask) {
        pdc_puts(out, "/ImageMask true");
    } else if (img->colorspace >= 0) {
        const int t = cs_type(p, img->colorspace);
        if (t != DeviceGray && t != DeviceRGB && t != DeviceCMYK && t != Lab && t != ICCBased &&
            t != Indexed && t != Separation)
            unknown_cs(p, "pdf_put_image", img->colorspace, t);
        pdc_puts(out, "/ColorSpace");
        pdf_write_colorspace(p, img->colorspace, pdc_false);
        // The flag is toggled in the image itself and lasts from strip to strip. Toggling it again
        // for a second strip would cancel the inversion.
        if (t == Separation && firststrip)
            img->invert = !img->invert;
    }
    // Must come after the toggle above. One reversed pair is written per component, so CMYK gets
    // four pairs, and an image without a colour space gets one.
    if (img->invert) {
        pdc_puts(out, "/Decode[1 0");
        const int n = img->colorspace >= 0 ? pdf_color_components(p, img->colorspace) : 1;
        for (int i = 1; i < n; i++)
            pdc_puts(out, " 1 0");
        pdc_puts(out, "]");
    }
    if (img->renderingintent != 0)
        pdc_printf(out, "/Intent/%s",
                   pdc_get_keyword(img->renderingintent, pdf_renderingintent_pdfkeylist));
    if (img->interpolate)
        pdc_puts(out, "/Interpolate true");

    const bool compressing = pdc_get_compresslevel(out) > 0;
    if (img->reftype == 0) {
        int filter;
        if (!img->use_raw)
            filter = compressing ? pdf_comp_flate : pdf_comp_none;
        else
            filter = img->compression != 0 ? img->compression
                     : compressing          ? pdf_comp_flate
                                            : pdf_comp_none;
        /* cascaded Flate on JPEG data only: readers refuse Flate in front
         * of JPXDecode, so JPEG 2000 keeps its filter alone */
        const bool cascade = img->cascadedflate && img->type == pdf_img_jpeg;
        // Filters are listed in decoding order: a reader first undoes Flate and then gets the JPEG
        // data.
        if (filter != pdf_comp_none) {
            const char *name = pdc_get_keyword(filter, pdf_filter_pdfkeylist);
            if (cascade)
                pdc_printf(out, "/Filter[/%s/%s]", "FlateDecode", name);
            else
                pdc_printf(out, "/Filter/%s", name);
        }
        const bool globals = filter == pdf_comp_jbig2 && img->type == pdf_img_jbig2 &&
                             img->info_jbig2.globals_id != PDC_BAD_ID;
        // Samples compressed by the output itself need no parameters; these belong to
        // passed-through data. In the cascaded form the null fills the place of the Flate filter,
        // so that the parameters line up with the second filter.
        if (img->use_raw && (img->params != nullptr || img->predictor != 1 ||
                             filter == pdf_comp_ccitt || globals)) {
            pdc_puts(out, cascade ? "/DecodeParms[null<<" : "/DecodeParms<<");
            put_decodeparms(p, img, filter);
            pdc_puts(out, cascade ? ">>]" : ">>");
        }
        pdf_write_metadata_entry(p, metadata_id);
        if (img->layer != -1)
            pdc_objref(out, "/OC", pdf_ensure_layer_id(p, img->layer));
        // The length is known only after the data have been copied, so the dictionary refers to a
        // separate object that is written once this one has ended.
        const pdc_id length_id = pdc_alloc_id(out);
        pdc_objref(out, "/Length", length_id);
        pdc_end_dict(out);

        /* raw samples are compressed by the output; passed-through data
         * only when it carries no filter of its own */
        const pdc_bool compress = !img->use_raw || img->compression == 0 || cascade;
        if (cascade && img->type == pdf_img_jpeg) {
            size_t n = 0;
            pdc_byte *data = cascade_jpeg(p, img, &n);
            PDF_data_source buf{};
            buf.fill = pdf_data_source_buf_fill;
            buf.buffer_start = data;
            buf.buffer_length = data != nullptr ? n : 0;
            try {
                // The data are already compressed by cascade_jpeg, so the stream is copied without
                // compressing again. The buffer belongs to this function and is freed on the
                // normal path and on an exception.
                pdf_copy_stream(p, &buf, pdc_false);
            } catch (...) {
                pdc_free(pdc, data);
                throw;
            }
            pdc_free(pdc, data);
        } else {
            pdf_copy_stream(p, &img->src, compress);
        }
        pdc_end_obj(out);
        pdc_put_pdfstreamlength(out, length_id);
        if (cos)
            pdc_enable_cos(out);
        if (firststrip && img->colorspace >= 0 && cs_type(p, img->colorspace) == Indexed)
            pdf_write_colormap(p, img->colorspace);
    } else {
        // /FFilter and /FDecodeParms describe the data in the external file, in contrast to
        // /Filter, which would describe the empty stream here.
        if (img->compression != 0) {
            pdc_printf(out, "/FFilter[/%s]", pdc_get_keyword(img->compression, pdf_filter_pdfkeylist));
            if (img->compression == pdf_comp_ccitt) {
                pdc_puts(out, "/FDecodeParms[<<");
                if (static_cast<int>(img->width) != 1728)
                    pdc_printf(out, "/Columns %d", static_cast<int>(img->width));
                pdc_printf(out, "/Rows %d", static_cast<int>(img->height));
                if (img->K != 0)
                    pdc_printf(out, "/K %d", img->K);
                pdc_puts(out, ">>]");
            }
        }
        const size_t n = std::strlen(img->filename);
        // For type 1 the file name itself is the file specification; other types are written as a
        // URL specification. The stream has length 0 in both cases.
        if (img->reftype == 1) {
            pdc_puts(out, "/F");
            pdc_put_pdfstring(out, img->filename, n);
            pdc_puts(out, "/Length 0");
        } else {
            pdc_puts(out, "/F<</FS/URL/F");
            pdc_put_pdfstring(out, img->filename, n);
            pdc_puts(out, ">>/Length 0");
        }
        pdc_end_dict(out);
        pdc_puts(out, "stream\n");
        pdc_puts(out, "endstream\n");
        pdc_end_obj(out);
        if (cos)
            pdc_enable_cos(out);
    }

    if (contents)
        pdf_begin_contents_section(p);
}

// Writes the image straight into the content stream. It gets no table entry, and the image is
// cleaned up at the end, so the caller cannot place it a second time.
void pdf_put_inline_image(PDF *p, int im)
{
    pdc_output *out = p->output;
    pdf_image *img = pdf_get_image(p, im);
    img->xobject = -1;

    // PDF draws an image into the unit square, so the matrix scales it to one unit per pixel. The
    // save and restore pair keeps this scaling away from later content.
    pdf__save(p);
    pdc_matrix m;
    pdc_scale_matrix(img->width, img->height < 0 ? -img->height : img->height, &m);
    pdf_concat_raw(p, &m);

    pdc_puts(out, "BI");
    pdc_printf(out, "/W %d", static_cast<int>(img->width));
    pdc_printf(out, "/H %d", static_cast<int>(img->height < 0 ? -img->height : img->height));
    pdc_printf(out, "/BPC %d", img->bpc);
    if (!img->imagemask) {
        if (img->colorspace >= 0) {
            // Only the three device colour spaces are accepted here, under their short inline
            // names; another type raises an exception.
            switch (cs_type(p, img->colorspace)) {
            case DeviceRGB: pdc_puts(out, "/CS/RGB"); break;
            case DeviceCMYK: pdc_puts(out, "/CS/CMYK"); break;
            case DeviceGray: pdc_puts(out, "/CS/G"); break;
            default:
                unknown_cs(p, "pdf_put_inline_image", img->colorspace,
                           cs_type(p, img->colorspace));
            }
        }
    } else {
        pdc_puts(out, "/IM true");
    }
    // Inline images take filter names from the list of short forms, unlike the list used in
    // pdf_put_image.
    if (img->compression != 0)
        pdc_printf(out, "/F/%s", pdc_get_keyword(img->compression, pdf_shortfilter_pdfkeylist));
    if (img->use_raw &&
        (img->params != nullptr || img->predictor != 1 || img->compression == pdf_comp_ccitt)) {
        pdc_puts(out, "/DP[<<");
        put_decodeparms(p, img, img->compression);
        pdc_puts(out, ">>]");
    }
    if (img->renderingintent != 0)
        pdc_printf(out, "/Intent/%s",
                   pdc_get_keyword(img->renderingintent, pdf_renderingintent_pdfkeylist));
    if (img->interpolate)
        pdc_puts(out, "/I true");
    if (img->invert) {
        pdc_puts(out, "/D[1 0");
        const int n = img->colorspace >= 0 ? pdf_color_components(p, img->colorspace) : 1;
        for (int i = 1; i < n; i++)
            pdc_puts(out, " 1 0");
        pdc_puts(out, "]");
    }
    pdc_puts(out, " ID\n");
    PDF_data_source *src = &img->src;
    // A source may do without init and terminate, but it must have fill. Each successful fill
    // leaves its bytes in next_byte and bytes_available, and they are written as they are, without
    // compression.
    if (src->init != nullptr)
        src->init(p, src);
    while (src->fill(p, src))
        pdc_write(out, src->next_byte, src->bytes_available);
    if (src->terminate != nullptr)
        src->terminate(p, src);
    // The line feed separates the end marker from the last data byte.
    pdc_puts(out, "\nEI\n");
    pdf__restore(p);
    pdf_cleanup_image(p, im);
}
