/* Templates: Form XObjects filled by the client between begin and end,
 * PostScript XObjects from a file, and images wrapped into a template.
 * A template occupies an image slot and an XObject entry, so it is
 * placed by the fitting engine like an image. */
#include "p_template.h"

#include <cmath>
#include <memory>
#include <vector>

#include "p_color.h"
#include "p_document.h"
#include "p_fit.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_image.h"
#include "p_layer.h"
#include "p_page.h"
#include "p_params.h"
#include "p_refxobj.h"
#include "p_xmp.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "pc_util.h"

namespace {

// Suboptions of the postscript option, whose string value is itself an option list and is parsed a
// second time in pdf__begin_template.
const pdc_defopt postscript_options[] = {
    {"filename", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1.0, 1024, nullptr},
    PDC_OPT_TERMINATE};

const pdc_defopt begin_template_options[] = {
    {"topdown", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"transparencygroup", PDC_OT_STRING, PDC_OF_PDF14, 1, 1, 1.0, 127, nullptr},
    {"iconname", PDC_OT_STRING, 0u, 1, 1, 1.0, 127, nullptr},
    {"layer", PDC_OT_LAYERHANDLE, PDC_OF_PDF15, 1, 1, 0.0, 0.0, nullptr},
    PDF_METADATA_OPTION,
    {"postscript", PDC_OT_STRING, 0u, 1, 1, 1.0, PDC_INT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    {"reference", PDC_OT_STRING, PDC_OF_PDF14, 1, 1, 1.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

/* a reference record until the slot takes it */
struct refxobj_deleter {
    // The cleanup function needs the PDF object, so the deleter carries it. unique_ptr calls the
    // deleter just for a non-null pointer, so an early return in pdf__begin_template frees a
    // parsed record and costs nothing when there is none.
    PDF *p;
    void operator()(pdf_refxobj *ref) const { pdf_cleanup_refxobj(p, ref); }
};
using refxobj_ptr = std::unique_ptr<pdf_refxobj, refxobj_deleter>;

/* the size of the target page as it is shown: its box turned by its
 * matrix */
void target_size(const pdf_refxobj *ref, double *w, double *h)
{
    // A box of 0 0 200 100 under a quarter turn comes out 100 wide and 200 high. The absolute
    // values below keep the size positive when the turn swaps the order of the corners.
    pdc_box b{{ref->targetbox[0], ref->targetbox[1]}, {ref->targetbox[2], ref->targetbox[3]}};
    pdc_box t;
    pdc_transform_box(&ref->matrix, &b, &t);
    *w = std::fabs(t.ur.x - t.ll.x);
    *h = std::fabs(t.ur.y - t.ll.y);
}

pdf_template_state *tstate(PDF *p)
{
    return p->templates;
}

/* the error policy of one call: the option, else the document's; legacy
 * raises */
int template_errorpolicy(PDF *p, pdc_resopt *r)
{
    // The result is either errpol_return or errpol_exception. A forced document policy wins over
    // the option. Otherwise an option other than legacy replaces the document's policy, and a
    // legacy value left at the end counts as an exception. r may be null, which leaves the
    // document's policy in charge.
    int pol = p->params->errorpolicy;
    if (pol == errpol_forced)
        return errpol_exception;
    int optpol = errpol_legacy;
    if (r != nullptr)
        pdc_get_optvalues("errorpolicy", r, &optpol, nullptr);
    if (optpol != errpol_legacy)
        pol = optpol;
    return pol == errpol_return ? errpol_return : errpol_exception;
}

bool xobject_is(PDF *p, const pdf_image *img, int type)
{
    const pdf_image_state *s = p->images;
    // The index is checked against the table first, since an image slot need not have an XObject
    // entry. Such a slot gives false for every type.
    return img->xobject >= 0 && img->xobject < s->xobjects_number &&
           s->xobjects[img->xobject].type == type;
}

void write_size(pdc_output *out, double w, double h)
{
    pdc_printf(out, "[0 0 %f %f]\n", w, h);
}

// Templates share their slots with images, so a valid image handle is not enough: the slot's
// XObject must also be of the Form or PostScript type. pdf_init_template_state registers this
// check for template handle options.
pdc_bool check_template_handle(PDF *p, int h)
{
    if (!pdf_image_handle_valid(p, h))
        return pdc_false;
    const pdf_image *img = pdf_get_image(p, h);
    return xobject_is(p, img, form_xobject) || xobject_is(p, img, ps_xobject);
}

}  // namespace

void pdf_init_template_state(PDF *p)
{
    pdf_template_state *s = pdf_new_state<pdf_template_state>(p, "pdf_init_template_state");
    // A current of -1 means that no template is being defined; pdf__end_template returns to that
    // value.
    s->current = -1;
    s->res_id = PDC_BAD_ID;
    s->old_ydir = 1;
    p->templates = s;
    pdf_register_handle_check(p, PDC_OT_TEMPLATEHANDLE, check_template_handle);
}

void pdf_cleanup_template_state(PDF *p)
{
    if (p->templates != nullptr)
        pdf_delete_state(p, p->templates);
}

// Works in two phases. First come the options, the metadata packet, the reference target and the
// PostScript file, each of which can still end the call through fail(). Then the slot is reserved,
// the page suspended and the stream object opened. The stream stays open for the client's content
// until pdf__end_template closes it. Returns the image slot, which serves as the template handle,
// or -1 under the return policy.
int pdf__begin_template(PDF *p, double width, double height, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_template_state *ts = tstate(p);

    // Zero means that the size is not known yet and may be given to pdf__end_template, so it skips
    // the range check here.
    if (width != 0)
        pdc_check_number_limits(pdc, "width", width, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
    if (height != 0)
        pdc_check_number_limits(pdc, "height", height, PDC_FLOAT_PREC, PDC_FLOAT_MAX);

    pdc_optlist_guard opts(pdc, optlist, begin_template_options);
    pdc_resopt *r = opts.get();
    const int errpol = template_errorpolicy(p, r);

    // Read before anything changes it: it supplies the default for topdown and is the value that
    // pdf__end_template puts back.
    const double ydir_before = p->page->y_direction;
    pdc_bool topdown = ydir_before < 0;
    pdc_transgroup tgroup;
    pdc_init_transgroup(&tgroup);
    const char *iconname = nullptr;
    int layer = -1;
    std::string psfile;
    char **sv = nullptr;

    /* checks that fail before anything is written */
    auto fail = [&]() -> int {
        // The message has been set by the failed check or the called function before this runs, so
        // the policy only decides whether it is raised or reported as -1.
        if (errpol == errpol_return)
            return -1;
        pdc_rethrow(pdc);
        return -1;
    };
    if (r != nullptr) {
        if (pdc_get_optvalues("postscript", r, nullptr, &sv)) {
            if (p->document->pdfa != 0) {
                pdc_set_errmsg<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "postscript");
                return fail();
            }
            if (p->document->pdfx != 0) {
                pdc_set_errmsg<PDF_E_OPT_NOT_ALLOWED_PDFX>(pdc, "postscript");
                return fail();
            }
            // These options have an effect only on a Form XObject. The PostScript branch below
            // writes just the subtype and the file data, so they are refused instead of being
            // dropped silently.
            for (const char *o :
                 {"topdown", "transparencygroup", "iconname", "metadata", "layer", "reference"}) {
                if (pdc_get_optvalues(o, r, nullptr, nullptr)) {
                    pdc_set_errmsg<PDC_E_OPT_NOT_COMBINED>(pdc, o, "postscript");
                    return fail();
                }
            }
            // The nested list is parsed by its own guard, which ends with this block; psfile takes
            // a copy of the name that outlives it.
            pdc_optlist_guard ps(pdc, sv[0], postscript_options);
            char **fv = nullptr;
            if (pdc_get_optvalues("filename", ps.get(), nullptr, &fv))
                psfile = fv[0];
        }
        pdc_get_optvalues("topdown", r, &topdown, nullptr);
        if (pdc_get_optvalues("transparencygroup", r, nullptr, &sv)) {
            pdf_set_transgroup(p, sv[0], &tgroup);
            if (!pdf_transparencygroup_allowed(p, tgroup.colorspace, pdc_false))
                return fail();
        }
        if (pdc_get_optvalues("iconname", r, nullptr, &sv))
            iconname = sv[0];
        pdc_get_optvalues("layer", r, &layer, nullptr);
    }
    const bool has_reference =
        r != nullptr && pdc_get_optvalues("reference", r, nullptr, nullptr) != 0;
    // The top-down system is set up at the start of the content and needs the height at that
    // moment, so a height passed to pdf__end_template would come too late. A PostScript template
    // has no such setup, and a reference takes its height from the target page.
    if (topdown && height == 0 && psfile.empty() && !has_reference) {
        pdc_set_errmsg<PDF_E_SPECIFY_TEMPLATE_HEIGHT>(pdc);
        return fail();
    }

    /* the packet is owned here until it is written below */
    pdf_xmp_owner packet;
    if (!pdf_read_metadata_into(p, r, pdc_xmp_template, packet))
        return fail();

    /* the target of a reference is read before anything is written */
    refxobj_ptr ref(nullptr, refxobj_deleter{p});
    if (has_reference) {
        if (!pdf_refxobj_allowed_mode(p))
            return fail();
        pdc_get_optvalues("reference", r, nullptr, &sv);
        ref.reset(pdf_parse_refxobj(p, &packet.xmp, pdc_xmp_template, sv[0]));
        if (!ref)
            return fail();
    }

    /* the PostScript file is read before the page is suspended, so that a
     * missing file leaves everything as it was */
    std::vector<pdc_byte> psdata;
    if (!psfile.empty()) {
        char fullname[PDC_FSEARCH_FULLNAME_SIZE];
        pdc_file *fp = pdc_fsearch_fopen(pdc, psfile.c_str(), fullname, "PostScript ",
                                         PDC_FILE_BINARY);
        if (fp == nullptr)
            return fail();
        pdc_byte buf[1024];
        size_t n;
        while ((n = pdc_fread(buf, 1, sizeof buf, fp)) > 0)
            psdata.insert(psdata.end(), buf, buf + n);
        pdc_fclose(fp);
    }

    // From here on no check returns through fail(), so a reserved slot is not left behind by a
    // refused option.
    const int im = pdf_reserve_image_slot(p);
    pdf_image *img = pdf_get_image(p, im);
    img->errorpolicy = errpol;
    img->topdown = topdown;
    img->transgroup = tgroup;
    img->type = pdf_img_template;
    img->in_use = pdc_true;
    if (iconname != nullptr)
        img->iconname = pdc_strdup(pdc, iconname);

    pdf_pg_suspend(p);
    // The saved direction comes from before the suspend. The page's direction is then set to -1 or
    // 1 for the template's content and restored by pdf__end_template.
    ts->old_ydir = ydir_before;
    p->page->y_direction = topdown ? -1 : 1;

    // Both are objects of their own and must be complete before the stream object begins, because
    // PDF objects cannot be nested. The stream dictionary then only refers to their ids.
    const pdc_id metadata_id = pdf_write_metadata(p, packet.xmp, nullptr, 0, pdc_false);
    const pdc_id reference_id = pdf_write_reference_dict(p, ref.get());

    const pdc_id id =
        pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_puts(out, "/Type/XObject");
    if (psfile.empty()) {
        img->xobject = pdf_new_xobject(p, form_xobject, id);
        ts->current = im;
        pdf_set_scope(p, pdf_state_template);
        pdc_puts(out, "/Subtype/Form/FormType 1");
        // Matrix, resources and box become indirect objects with ids allocated now. Their values
        // are settled only when the content is finished, but the stream dictionary has to be
        // written ahead of the content.
        img->matrix_id = pdc_alloc_id(out);
        pdc_objref(out, "/Matrix", img->matrix_id);
        ts->res_id = pdc_alloc_id(out);
        pdc_objref(out, "/Resources", ts->res_id);
        img->bbox_id = pdc_alloc_id(out);
        pdc_objref(out, "/BBox", img->bbox_id);
        // A colorspace of 0 means that no transparency group was requested.
        if (tgroup.colorspace != 0)
            pdc_write_transgroup(out, &tgroup);
        pdf_write_metadata_entry(p, metadata_id);
        if (layer != -1)
            pdc_objref(out, "/OC", pdf_get_layer_id(p, layer));
        if (reference_id != PDC_BAD_ID)
            pdc_objref(out, "/Ref", reference_id);
        pdc_begin_stream_data(out);
        if (ref) {
            /* the client draws the proxy in the target page's system */
            double box[4], pos[2];
            pdc_matrix m;
            int method;
            pdf_get_refxobj_geometry(p, ref.get(), box, &m, &method, pos);
            double tw, th;
            target_size(ref.get(), &tw, &th);
            pdc_logg_cond(pdc, 2, trc_image,
                          "\tReference XObject: box %f %f %f %f matrix %f %f %f %f %f %f\n",
                          box[0], box[1], box[2], box[3], m.a, m.b, m.c, m.d, m.e, m.f);
            // pdf__end_template writes m as the /Matrix of the Form. Starting the content with the
            // inverse cancels it for whatever the client draws.
            pdc_matrix inv;
            pdc_invert_matrix(pdc, &inv, &m);
            pdf_concat_raw(p, &inv);
            if (topdown)
                pdf_set_topdownsystem(p, th);
            // A size that was not given, or that matches the target within the precision, needs no
            // fitting.
            if (width > PDC_FLOAT_PREC && height > PDC_FLOAT_PREC &&
                (std::fabs(width - tw) > PDC_FLOAT_PREC || std::fabs(height - th) > PDC_FLOAT_PREC)) {
                pdc_box fitbox{{0, 0}, {width, height}};
                // The position is in percent and becomes a fraction. In a top-down system the
                // vertical part is mirrored, so 25 turns into 0.75.
                pdc_vector relpos{pos[0] / 100, topdown ? 1 - pos[1] / 100 : pos[1] / 100};
                pdc_vector elemsize{tw, th};
                pdc_box elembox;
                pdc_vector scale;
                pdc_place_element(static_cast<pdc_fitmethod>(method == pdc_tauto ? pdc_meet : method),
                                  1.0, &fitbox, &relpos, &elemsize, &relpos, 1.0, &elembox, &scale);
                pdc_matrix fm{scale.x, 0, 0, scale.y, elembox.ll.x, elembox.ll.y};
                pdf_concat_raw(p, &fm);
            }
            // The slot records the size of the target page, whatever size the client passed in.
            width = tw;
            height = th;
        } else {
            pdf_set_topdownsystem(p, height);
        }
        pdf_set_default_color(p, nullptr, pdc_false);
        // Enters the XObject in the names_ap names under the icon name.
        if (iconname != nullptr)
            pdf_insert_name(p, iconname, names_ap, id);
    } else {
        img->xobject = pdf_new_xobject(p, ps_xobject, id);
        ts->current = im;
        pdf_set_scope(p, pdf_state_template);
        pdc_puts(out, "/Subtype/PS");
        pdc_begin_stream_data(out);
        // An empty file gives an empty stream.
        if (!psdata.empty())
            pdc_write(out, psdata.data(), psdata.size());
    }

    img->width = width;
    img->height = height;
    // Ownership passes to the image slot here; the deleter has nothing left to free.
    img->reference = ref.release();
    pdc_logg_cond(pdc, 3, trc_image, "\t\t\ttemplate size: width=%g, height=%g\n", width, height);
    pdc_logg_cond(pdc, 1, trc_api, "[Begin template %d]\n", im);
    return im;
}

// Closes what pdf__begin_template left open and fills in the objects it promised, so it needs a
// current template. A non-zero width or height replaces the one given at the beginning, except for
// a reference, where the target page decides and both arguments are ignored.
void pdf__end_template(PDF *p, double width, double height)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_template_state *ts = tstate(p);
    const int im = ts->current;
    pdf_image *img = pdf_get_image(p, im);

    if (xobject_is(p, img, form_xobject)) {
        // A save without its restore would leave the graphics state unbalanced at the end of the
        // stream.
        if (p->page->ppt->sl > 0)
            pdf_raise<PDF_E_UNMATCHED_SAVE_LEVEL>(pdc);
        const pdf_refxobj *ref = static_cast<const pdf_refxobj *>(img->reference);
        if (ref == nullptr) {
            if (width != 0)
                img->width = width;
            if (height != 0)
                img->height = height;
            // The last point at which a size of zero can be caught: one left out both at the
            // beginning and here fails the lower limit.
            pdc_check_number_limits(pdc, "width", img->width, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
            pdc_check_number_limits(pdc, "height", img->height, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
        }
        // An open text object has to be ended while the stream still accepts content.
        pdf_end_text(p);
        pdc_end_stream_obj(out);
        pdc_begin_obj(out, img->bbox_id);
        if (ref != nullptr) {
            double box[4];
            pdc_matrix m;
            pdf_get_refxobj_geometry(p, ref, box, &m, nullptr, nullptr);
            pdc_printf(out, "[%f %f %f %f]\n", box[0], box[1], box[2], box[3]);
            pdc_end_obj(out);
            pdc_begin_obj(out, img->matrix_id);
            pdc_printf(out, "[%f %f %f %f %f %f]\n", m.a, m.b, m.c, m.d, m.e, m.f);
        } else {
            // Without a reference the box starts at the origin and the matrix is the identity, so
            // a 200 by 100 template gets the box 0 0 200 100.
            write_size(out, img->width, img->height);
            pdc_end_obj(out);
            pdc_begin_obj(out, img->matrix_id);
            pdc_puts(out, "[1 0 0 1 0 0]\n");
        }
        pdc_end_obj(out);
        // Written last, when the content can no longer add to the resources it uses.
        pdf_write_content_stream_resources(p, ts->res_id, pdc_false);
    } else if (xobject_is(p, img, ps_xobject)) {
        // A PostScript XObject has no box or matrix to write; the size is just kept in the slot.
        if (width != 0)
            img->width = width;
        if (height != 0)
            img->height = height;
        pdc_end_stream_obj(out);
    } else {
        pdf_raise<PDC_E_INT_ASSERT>(pdc, __FILE_NAME__, pdc_errprintf(pdc, "%d", __LINE__));
    }

    pdc_logg_cond(pdc, 3, trc_image, "\t\t\ttemplate size: width=%g, height=%g\n", img->width,
                  img->height);
    // The template is marked finished and the old y direction is back in place before the page
    // resumes.
    ts->current = -1;
    p->page->y_direction = ts->old_ydir;
    pdf_pg_resume(p, -1);
    pdc_flush_point(out, pdc_flush_content);
    pdc_logg_cond(pdc, 1, trc_api, "[End template %d]\n", im);
}

int pdf_embed_image(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    const pdf_image *img = pdf_get_image(p, im);
    std::string opts;
    // The braces keep a name with spaces together as one option value.
    if (img->iconname != nullptr)
        opts = std::string("iconname {") + img->iconname + "} ";
    // The template begins without a size. The image is placed at the origin first, and its
    // measured width and height are handed over at the end.
    const int templ = pdf__begin_template(p, 0, 0, opts.c_str());
    pdf__fit_image(p, im, 0, 0, "");
    const double w = pdf__info_image(p, im, "imagewidth", "");
    const double h = pdf__info_image(p, im, "imageheight", "");
    pdf__end_template(p, w, h);
    (void) pdc;
    return templ;
}

pdc_id pdf_get_template_xobject_id(PDF *p, int templ)
{
    return pdf_get_xobject(p, templ);
}

// Maps the group's colorspace codes 1, 2 and 3 to 1, 3 and 4 color components. Zero stands for a
// template without a group, any other code and an invalid handle.
int pdf_get_template_group_components(PDF *p, int templ)
{
    if (!pdf_image_handle_valid(p, templ))
        return 0;
    switch (pdf_get_image(p, templ)->transgroup.colorspace) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}
