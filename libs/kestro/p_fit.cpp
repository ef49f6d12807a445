/* Placing images, templates and imported pages at a point or into a box:
 * the placement options and the fitting engine. */
#include "p_fit.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "p_extgstate.h"
#include "p_handle.h"
#include "p_params.h"
#include "pc_logging.h"
#include "pc_printf.h"
#include "pc_util.h"
#include "p_gstate.h"
#include "p_hooks.h"
#include "p_jov.h"
#include "p_mbox.h"
#include "p_tagged.h"
#include "p_template.h"
#include "p_page.h"

namespace {

// Step 10 of the fitting engine tells the cases apart by sign: "none" is negative and gives one
// unit per pixel, "internal" is 0 and takes the resolution stored with the image, and a positive
// value is a real dpi number.
const pdc_keyconn dpi_keylist[] = {{"none", -999999}, {"internal", 0}, PDC_KEY_TERMINATE};

/* added rotation and row mirroring of the eight TIFF orientations */
const int addangle[8] = {0, 0, 180, 180, 90, 270, 270, 90};
// Both tables are indexed by orientation minus 1. Orientation 6, for example, reads entry 5: 270
// degrees and no mirroring.
const int rowmirror[8] = {1, -1, 1, -1, -1, 1, -1, 1};

// Tolerance below which a size, an angle or a matrix element counts as zero.
constexpr double small = 0.000001;

double sign(double v)
{
    // Zero counts as positive, so a factor of 0 gives the mirror scale 1 and not a matrix that
    // collapses.
    return v < 0 ? -1.0 : 1.0;
}

/* A acts on points before what T already holds */
void prepend(const pdc_matrix &a, pdc_matrix &t)
{
    pdc_multiply_matrix(&a, &t);
}

// The shift is measured along the axes T already defines: if T is a rotation by 90 degrees, a
// shift of (10, 0) moves the element up by 10. The fitting engine relies on this by setting the
// outermost step first and the innermost last.
void prepend_translation(double x, double y, pdc_matrix &t)
{
    pdc_matrix m;
    pdc_translation_matrix(x, y, &m);
    prepend(m, t);
}

void prepend_scale(double x, double y, pdc_matrix &t)
{
    pdc_matrix m;
    pdc_scale_matrix(x, y, &m);
    prepend(m, t);
}

void prepend_rotation(double angle, pdc_matrix &t)
{
    pdc_matrix m;
    pdc_rotation_matrix(angle, &m);
    prepend(m, t);
}

pdc_matrix current_ctm(PDF *p)
{
    pdc_matrix m;
    // Without page content state the CTM is taken as identity, so blind fitting can work out a
    // placement before there is anything to draw on.
    if (p->page->ppt == nullptr)
        pdc_identity_matrix(&m);
    else
        m = pdf_get_gstate(p)->ctm;
    return m;
}

/* concatenates T to the CTM and resets T */
void flush_matrix(PDF *p, pdc_matrix &t)
{
    pdf_concat_raw(p, &t);
    pdc_identity_matrix(&t);
}

int xobject_type(PDF *p, const pdf_image *img)
{
    // An image whose first XObject number is out of range is treated as a plain image, which also
    // keeps the array access within bounds.
    if (img->xobject < 0 || img->xobject >= p->images->xobjects_number)
        return image_xobject;
    return p->images->xobjects[img->xobject].type;
}

}  // namespace

// pdf_get_xobject_options reads the options that concern the object itself (page boxes,
// resolution, scale, gstate); the same parsed list then goes to pdf_get_fit_options for the
// placement options.
const pdc_defopt pdf_fit_xobject_options[] = {
    {"adjustpage", PDC_OT_BOOLEAN, PDC_OF_PDF13, 1, 1, 0.0, 0.0, nullptr},
    {"cloneboxes", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"ignoreorientation", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"ignoreclippingpath", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"imagewarning", PDC_OT_BOOLEAN, PDC_OF_DEPRECATED7, 1, 1, 0.0, 0.0, nullptr},
    {"dpi", PDC_OT_SCALAR, 0u, 1, 2, 0.0, PDC_INT_MAX, dpi_keylist},
    {"scale", PDC_OT_SCALAR, PDC_OF_NONZERO, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"boxsize", PDC_OT_SCALAR, 0u, 2, 2, 0.0, PDC_FLOAT_MAX, nullptr},
    {"margin", PDC_OT_SCALAR, 0u, 1, 2, 0.0, PDC_FLOAT_MAX, nullptr},
    {"shrinklimit", PDC_OT_SCALAR, PDC_OF_PERCENT | PDC_OF_PERCENTRANGE, 1, 1, 0.0, 100.0,
     nullptr},
    {"position", PDC_OT_SCALAR, 0u, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, pdf_position_keylist},
    {"matchbox", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"blind", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_fitmethod_keylist},
    {"rotate", PDC_OT_SCALAR, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"orientate", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_orientate_keylist},
    {"showborder", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE};

// Resets the whole record, including the kind and given bits, so a caller must set its kind bits
// after this call and before pdf_get_xobject_options, which chooses the options to read by them.
void pdf_init_xobject_options(PDF *p, pdf_xobject_options *xo)
{
    *xo = pdf_xobject_options{};
    // The default follows the debug flag 'i'. It is therefore part of the cache key further down,
    // since the same option text can give two different results.
    xo->imagewarning = p->params != nullptr && p->params->debug_flags[static_cast<int>('i')] != 0;
    xo->image = -1;
    xo->scale[0] = xo->scale[1] = 1;
    xo->gstate = -1;
}

// Copies the given options into xo and notes most of them in the given bits. The order matters:
// cloneboxes is read first because adjustpage and scale are ignored with a warning once it is on.
void pdf_get_xobject_options(PDF *p, pdf_xobject_options *xo, pdc_resopt *r)
{
    pdc_core *pdc = p->core;
    int b;
    if (xo->kind & xo_jovpage) {
        if (pdc_get_optvalues("cloneboxes", r, &b, nullptr)) {
            // This tests that the option is present, not its value, so "cloneboxes false" outside
            // page scope raises as well.
            if (pdf_get_scope(p) != pdf_state_page)
                pdf_raise<PDF_E_CLONEBOXES_OPT_NOT>(pdc, pdf_current_scope(p));
            if (p->page->y_direction < 0)
                pdf_raise<PDF_E_OPT_NOT_TOPDOWN>(pdc, "cloneboxes");
            xo->cloneboxes = b != 0;
        }
    }
    if (!(xo->kind & xo_blockfill)) {
        if (pdc_get_optvalues("adjustpage", r, &b, nullptr)) {
            if (xo->cloneboxes) {
                pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "adjustpage");
            } else {
                if (p->page->y_direction < 0)
                    pdf_raise<PDF_E_OPT_NOT_TOPDOWN>(pdc, "adjustpage");
                xo->adjustpage = b != 0;
            }
        }
    }
    if (xo->kind & xo_image) {
        if (pdc_get_optvalues("ignoreorientation", r, &b, nullptr)) {
            xo->ignoreorientation = b != 0;
            xo->given |= xo_ignoreorientation;
        }
        if (pdc_get_optvalues("ignoreclippingpath", r, &b, nullptr)) {
            xo->ignoreclippingpath = b != 0;
            xo->given |= xo_ignoreclippingpath;
        }
        const int n = pdc_get_optvalues("dpi", r, xo->dpi, nullptr);
        if (n) {
            // A single number holds for both directions: "dpi 150" gives 150 by 150.
            if (n == 1)
                xo->dpi[1] = xo->dpi[0];
            xo->given |= xo_dpi;
        }
    }
    if (xo->kind & xo_blockfill) {
        if (pdc_get_optvalues("imagewarning", r, &b, nullptr)) {
            xo->imagewarning = b != 0;
            xo->given |= xo_imagewarning;
        }
    }
    double sc[2];
    const int n = pdc_get_optvalues("scale", r, sc, nullptr);
    if (n) {
        if (xo->cloneboxes) {
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "scale");
        } else {
            xo->scale[0] = sc[0];
            // A single value scales both directions alike. A negative value is kept as it is and
            // mirrors the element later, in steps 18 and 20 of the fitting engine.
            xo->scale[1] = n == 1 ? sc[0] : sc[1];
            xo->given |= xo_scale;
        }
    }
    if (pdc_get_optvalues("gstate", r, &xo->gstate, nullptr))
        xo->given |= xo_gstate;
}

/* What the option lists of imported pages gave, by text: a page placed
 * again and again with the same list has it parsed once.  Kept are lists
 * whose outcome depends on nothing but their text, the output's PDF
 * version and the warning flag (no handles, no owned records, nothing
 * that is checked against the scope or warns). */
struct pdf_fit_cache {
    struct key {
        std::string text;
        int compatibility;
        bool imagewarning;
        bool operator==(const key &) const = default;
    };
    // Equal keys give equal hashes, since the same three members enter here and in the comparison;
    // keys that merely collide are separated by operator==.
    struct hash {
        size_t operator()(const key &k) const
        {
            return std::hash<std::string>()(k.text) ^ (size_t) k.compatibility ^
                   (k.imagewarning ? 0x9e3779b9u : 0u);
        }
    };
    struct parsed {
        pdf_xobject_options xo;
        pdf_fit_options fit;
    };
    // Upper bound on kept lists, so a document that writes a new option text for each placement
    // doesn't grow the table without end.
    static constexpr size_t most = 64;
    std::unordered_map<key, parsed, hash> lists;
};

// Fills xo and fit with defaults, then with what the option list gives. The returned parse result
// belongs to the caller, who must keep it in a guard; it is null for a missing or empty list and
// when the cache already knew the text.
pdc_resopt *pdf_parse_fitxobject_optlist(PDF *p, int im, pdf_xobject_options *xo,
                                         pdf_fit_options *fit, const char *optlist)
{
    pdf_init_xobject_options(p, xo);
    xo->image = im;
    const pdf_image *img = pdf_get_image(p, im);
    const int type = xobject_type(p, img);
    if (type == image_xobject) {
        xo->kind |= xo_image;
        xo->dpi[0] = xo->dpi[1] = 0;
        xo->ignoreorientation = img->ignoreorientation;
        xo->ignoreclippingpath = !img->honorclippingpath;
    } else if (type == pdi_xobject) {
        xo->kind |= xo_jovpage;
    }
    pdf_init_fit_options(p, pdc_false, fit);
    fit->kind |= fit_xobject;
    if (optlist == nullptr || *optlist == 0)
        return nullptr;
    /* kept only for imported pages, drawn top up, while the lists are not
     * logged */
    pdf_fit_cache *cache = nullptr;
    pdf_fit_cache::key key;
    // The y direction is tested because adjustpage raises in a topdown system; a list stored
    // earlier must not skip that check.
    if (type == pdi_xobject && p->jov != nullptr && p->page->y_direction >= 0 &&
        !pdc_logg_is_enabled(p->core, 1, trc_optlist)) {
        std::shared_ptr<pdf_fit_cache> &c = p->jov->fit_cache;
        if (!c)
            c = std::make_shared<pdf_fit_cache>();
        cache = c.get();
        key = {optlist, p->core->compatibility, xo->imagewarning};
        auto hit = cache->lists.find(key);
        if (hit != cache->lists.end()) {
            *xo = hit->second.xo;
            // The stored record carries the handle of the page it was first parsed for, so the
            // current one has to be put back.
            xo->image = im;
            *fit = hit->second.fit;
            return nullptr;
        }
    }
    pdc_resopt *r = pdc_parse_optionlist(p->core, optlist, pdf_fit_xobject_options, pdc_true);
    pdf_get_xobject_options(p, xo, r);
    pdf_get_fit_options(p, pdc_false, xo->cloneboxes, fit, r);
    if (cache != nullptr && r != nullptr && !xo->cloneboxes && fit->matchbox == nullptr &&
        fit->leader == nullptr && fit->shadow == nullptr && fit->textpath == nullptr &&
        fit->wrap == nullptr && fit->exchangefillcolors == nullptr &&
        fit->exchangestrokecolors == nullptr) {
        bool plain = true;
        // Being given is what counts, not the value: "cloneboxes false" leaves xo->cloneboxes off,
        // yet its scope check has to run on the next placement too.
        for (const char *name : {"cloneboxes", "gstate", "matchbox", "imagewarning"})
            if (pdc_get_optvalues(name, r, nullptr, nullptr))
                plain = false;
        if (plain) {
            // A full table is emptied as a whole; lists still in use are simply parsed once more
            // and stored again.
            if (cache->lists.size() >= pdf_fit_cache::most)
                cache->lists.clear();
            cache->lists.emplace(std::move(key), pdf_fit_cache::parsed{*xo, *fit});
        }
    }
    return r;
}

void pdf__fit_image(PDF *p, int image, double x, double y, const char *optlist)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    pdc_check_number(p->core, "x", x);
    pdc_check_number(p->core, "y", y);
    pdf_place_xobject(p, image, x, y, optlist);
}

// With "dpi none" a pixel is one unit before scaling, whatever resolution the image carries: 200
// pixels at scale 0.5 become 100 units.
void pdf__place_image(PDF *p, int image, double x, double y, double scale)
{
    char optlist[128];
    pdc_sprintf(p->core, pdc_false, optlist, "dpi none  scale %f", scale);
    pdf__fit_image(p, image, x, y, optlist);
}

// Placement as seen by the user: parses the options, brackets the drawing with save and restore,
// and leaves the geometry to pdf_fit_xobject_internal. With the blind option nothing is written,
// but the results are still stored in the image.
void pdf_place_xobject(PDF *p, int im, double x, double y, const char *optlist)
{
    pdf_xobject_options xo;
    pdf_fit_options fit;
    // Parsing also fills xo and fit, so it must come before the guard for fit. The guards are
    // destroyed in reverse order: fit first, then the option list.
    pdc_optlist_guard opts(p->core, pdf_parse_fitxobject_optlist(p, im, &xo, &fit, optlist));
    pdf_fit_options_guard fitguard(p, &fit);

    // A cloned page keeps its own coordinates, so it has to sit at the origin whatever point was
    // passed.
    fit.refpoint[0] = xo.cloneboxes ? 0 : x;
    fit.refpoint[1] = xo.cloneboxes ? 0 : y;

    if (!fit.blind) {
        // An XObject can't be painted inside a text object, so an open one is ended before the
        // graphics state is saved.
        pdf_end_text(p);
        pdf_begin_contents_section(p);
        pdf_tagged_initiate_mc(p);
        pdf__save(p);
    }
    pdf_fit_xobject_internal(p, &xo, &fit, nullptr);
    if (!fit.blind) {
        pdf__restore(p);
        /* the page is drawn as it stands on its own page: that page's
         * boxes become the current page's */
        if (xo.cloneboxes)
            pdf__copy_page_boundaries(p, im);
    }
}

// Builds the matrix T from the element to the page, one step at a time, and draws with it. A
// non-null immatrix makes the call blind: it brings in the matrix to start from and takes back the
// final one. When drawing, changes to the CTM, the clipping and the gstate are still in force on
// return, so the caller must save before and restore after, as pdf_place_xobject does.
void pdf_fit_xobject_internal(PDF *p, pdf_xobject_options *xo, pdf_fit_options *fit,
                              pdc_matrix *immatrix)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_image *image = pdf_get_image(p, xo->image);
    const int xtype = xobject_type(p, image);
    const bool is_image = xtype == image_xobject;
    const bool is_form = !is_image;
    const bool blind = fit->blind != 0 || immatrix != nullptr;
    const double ydir = p->page->y_direction < 0 ? -1.0 : 1.0;

    /* 1: scope */
    if (!blind) {
        const int scope = pdf_get_scope(p);
        if (!(scope & pdf_state_content))
            pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
        // Inside a glyph description, and below in a pattern of paint type 2, the colour comes
        // from outside, so an image is accepted there only as a mask.
        if (is_image && scope == pdf_state_glyph && !image->imagemask)
            pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
        if (is_image && scope == pdf_state_pattern && !image->imagemask &&
            pdf_get_pattern_painttype(p, pdf_get_current_pattern(p)) == 2)
            pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
        // A template that places itself would recurse without end when shown.
        if (scope == pdf_state_template && xo->image == p->templates->current)
            pdf_raise<PDF_E_CANT_PLACE_TEMPLATE>(
                pdc, pdc_errprintf(pdc, "%d", pdf_handle_out(p, xo->image)));
        /* the form of a page opened with cloneboxes has no page matrix:
         * placed without them it would come out sideways or shifted */
        if (xtype == pdi_xobject && xo->cloneboxes != (image->bbox_options.v2 != 0)) {
            pdf_raise<PDF_E_OPT_CLONEBOXES_PDF>(
                pdc, image->bbox_options.v2 ? "true" : "false", xo->cloneboxes ? "true" : "false",
                pdc_errprintf(pdc, "%d", pdf_handle_out(p, xo->image)));
        }
    } else if (xtype == pdi_xobject) {
        // A blind call has no conflict to report and simply takes over the way the page was
        // opened.
        xo->cloneboxes = image->bbox_options.v2 != 0;
    }

    /* 2 */
    double mx = 1, my = 1;
    // Taken before any step changes the CTM, because the mask of the image is fitted again from
    // this same starting point near the end.
    const pdc_matrix ctm0 = current_ctm(p);
    const pdf_xobject_options xo_kept = *xo;
    const int mask = image->mask_handle;

    /* 3, 4: sizes */
    double bw = fit->boxsize[0], bh = fit->boxsize[1];
    double ew = std::fabs(image->width), eh = std::fabs(image->height);
    // No finite factor could fit an element without extent into a real box.
    if (fit->fitmethod != pdc_nofit && bw > small && bh > small && (ew < small || eh < small))
        pdf_raise<PDC_E_OBJECT_SIZE_TOO>(pdc, pdc_errprintf(pdc, "%f", ew),
                                         pdc_errprintf(pdc, "%f", eh));

    /* 5: clipping path */
    const bool use_clippath = image->has_clippath && !xo->ignoreclippingpath;

    /* 6: orientation */
    int orientate = fit->orientate;
    int q = 0;
    if (image->orientation != 1 && image->orientation >= 1 && image->orientation <= 8 &&
        !xo->ignoreorientation) {
        const int add = addangle[image->orientation - 1];
        // The image's own turn is added to the user's and kept below 360: orientation 6 with
        // orientate 180 gives 270 + 180 - 360 = 90. The image's share also stays in q, which the
        // clip box needs by itself.
        orientate += add;
        if (orientate >= 360)
            orientate -= 360;
        mx = rowmirror[image->orientation - 1];
        q = add / 90;
        // After an odd quarter turn the visible width is the stored height: 300 by 200 pixels with
        // orientation 6 are seen as 200 by 300, and the matchbox clipping is measured on that
        // upright size.
        if (q % 2 == 1) {
            const double t = ew;
            ew = eh;
            eh = t;
        }
    }

    /* 5, 7: clip box, in element pixels or units: the clipping path's
     * bounding box for an "innerbox" matchbox, else the matchbox's
     * "clipping" */
    bool has_clipbox = false;
    pdc_rectangle clip = {0, 0, ew, eh};
    if (use_clippath && pdf_get_mbox_info(p, fit->matchbox, "innerbox")) {
        pdc_rectangle b;
        pdf_create_photoshop_clip_path(p, image, 1, 1, 0, 0, &b, pdc_false);
        // An empty bounding box is not used; clip then stays the whole element.
        if (b.urx > b.llx && b.ury > b.lly) {
            clip = b;
            has_clipbox = true;
        }
    } else if (fit->matchbox != nullptr) {
        pdc_box cb;
        has_clipbox = pdf_get_mbox_clipping(p, fit->matchbox, ew, eh, &cb) != 0;
        clip = {cb.ll.x, cb.ll.y, cb.ur.x, cb.ur.y};
    }
    {
        // Turns the clip box back from the upright view to the stored pixel rows. For the 300 by
        // 200 image with orientation 6 (q = 3), the full box 0 0 200 300 becomes 0 0 300 200.
        pdc_rectangle c = clip;
        switch (q) {
        case 1: clip = {c.lly, ew - c.urx, c.ury, ew - c.llx}; break;
        case 2: clip = {ew - c.urx, eh - c.ury, ew - c.llx, eh - c.lly}; break;
        case 3: clip = {eh - c.ury, c.llx, eh - c.lly, c.urx}; break;
        default: break;
        }
        if (mx < 0) {
            const double l = clip.llx;
            clip.llx = ew - clip.urx;
            clip.urx = ew - l;
        }
        if (image->mirror_y) {
            my = -1;
            const double l = clip.lly;
            clip.lly = eh - clip.ury;
            clip.ury = eh - l;
        }
    }

    /* 8: user scale */
    double sx = mx * xo->scale[0];
    double sy = my * xo->scale[1];
    // From here on ew and eh are the size of the clipped part, so the fit is done for what remains
    // visible and not for the full element.
    ew = std::fabs(clip.urx - clip.llx);
    eh = std::fabs(clip.ury - clip.lly);

    double X, Y, striph = 1, lastfrac = 1;
    if (is_form) {
        /* 9 */
        ew *= std::fabs(sx);
        eh *= std::fabs(sy);
        // Forms are already measured in units, so no resolution enters and X and Y just carry the
        // scale and its sign.
        X = sx;
        Y = sy;
    } else {
        /* 10: resolution */
        double fx = 1, fy = 1;
        // Pixels become units at 72 per inch: at 144 dpi the factor is 0.5 and 200 pixels take 100
        // units.
        if (xo->dpi[0] > 0) {
            fx = 72.0 / xo->dpi[0];
            fy = 72.0 / xo->dpi[1];
        } else if (xo->dpi[0] < 0) {
            fx = fy = 1;
        } else if (image->dpi_x > 0 && image->dpi_y > 0) {
            fx = 72.0 / image->dpi_x;
            fy = 72.0 / image->dpi_y;
        } else if (image->dpi_x < 0 && image->dpi_y < 0) {
            // Two negative values give only a pixel aspect ratio: -2 and -1 lead to fy = 0.5, a
            // pixel half as high as it is wide.
            fx = 1;
            fy = image->dpi_y / image->dpi_x;
        }
        sx *= fx;
        sy *= fy;
        striph = image->rowsperstrip * sy;
        ew *= std::fabs(sx);
        eh *= std::fabs(sy);
        const double h = std::fabs(image->height);
        // X and Y use the full image size, not the clipped one, since the image is painted whole
        // and the clipping cuts it.
        X = sx * image->width;
        Y = sy * h;
        // Height of the last strip as a part of a full one: 250 rows in 3 strips of 100 rows give
        // 2.5 - 2 = 0.5.
        lastfrac = h * sy / striph - (image->strips - 1);
    }

    /* 11 */
    if ((orientate / 90) % 2 == 1) {
        // The fit compares the element with the box as it will stand on the page, so odd quarter
        // turns swap its sides first.
        const double t = ew;
        ew = eh;
        eh = t;
    }

    /* 12: fit */
    int method = fit->fitmethod == pdc_tauto ? pdc_meet : fit->fitmethod;
    pdc_box fitbox = {{0, 0}, {bw, bh}};
    pdc_vector relpos = {fit->position[0] / 100.0, fit->position[1] / 100.0};
    pdc_vector elemsize = {ew, eh};
    pdc_box elembox;
    pdc_vector fs;
    pdc_place_element(static_cast<pdc_fitmethod>(method), 1.0, &fitbox, &relpos, &elemsize,
                      &relpos, 1.0, &elembox, &fs);
    // These results live in the image record, so the next placement of the same handle, blind or
    // not, overwrites them.
    image->fitscale[0] = fs.x;
    image->fitscale[1] = fs.y;

    /* 14: the page takes the element's size */
    if (xo->adjustpage && !blind && ydir > 0 && pdf_get_scope(p) == pdf_state_page) {
        const pdc_matrix ctm = current_ctm(p);
        double w, h;
        // The distance to the reference point is repeated on the far side: an element of 200 by
        // 100 that starts at (20, 30) gives a page of 240 by 160 under an identity CTM. The
        // absolute values below allow for a CTM that mirrors.
        pdc_transform_point(&ctm, elembox.ur.x + 2 * fit->refpoint[0],
                            elembox.ur.y + 2 * fit->refpoint[1], &w, &h);
        w = std::fabs(w);
        h = std::fabs(h);
        // This only warns; the page boxes are set to the size all the same.
        if (w < 3 || w > 14400 || h < 3 || h > 14400)
            pdc_warning<PDF_E_PAGE_SIZE_INCOMPATIBLE>(pdc);
        pdf_set_pagebox(p, pdf_mediabox, 0, 0, w, h);
        pdf_set_pagebox(p, pdf_artbox, 0, 0, 0, 0);
        pdf_set_pagebox(p, pdf_bleedbox, 0, 0, 0, 0);
        pdf_set_pagebox(p, pdf_cropbox, 0, 0, 0, 0);
        pdf_set_pagebox(p, pdf_trimbox, 0, 0, 0, 0);
    }

    /* 15 */
    pdc_matrix T;
    pdc_translation_matrix(fit->refpoint[0], fit->refpoint[1], &T);
    // Prepending the rotation to the translation turns the box about the reference point and not
    // about the page origin. The sign of ydir keeps the turn the same way round in a topdown
    // system.
    if (std::fabs(fit->rotate) > small)
        prepend_rotation(fit->rotate * ydir, T);

    /* 16: border and box clipping */
    pdc_matrix base = immatrix != nullptr ? *immatrix : current_ctm(p);
    const bool boxclip = method == pdc_clip || method == pdc_slice;
    // Border and clip rectangle are given in the frame of the fit box, so T has to go into the CTM
    // (or into base when blind) first. Afterwards T starts again from identity and holds just the
    // element's position inside the box.
    if (fit->showborder || boxclip) {
        if (!blind)
            flush_matrix(p, T);
        else {
            prepend(T, base);
            pdc_identity_matrix(&T);
        }
        if (fit->showborder && !blind)
            pdc_printf(out, "%f %f %f %f re\nS\n", 0.0, 0.0, bw, bh);
        if (boxclip) {
            // A side without extent is opened to 14400 units, so the element isn't clipped away to
            // nothing. The border above is still drawn with the real size.
            if (bw < small)
                bw = 14400;
            if (bh < small)
                bh = 14400;
            if (!blind)
                pdc_printf(out, "%f %f %f %f re\nW\nn\n", 0.0, 0.0, bw, bh);
        }
    }

    /* 17 */
    elembox.ll.y *= ydir;
    elembox.ur.y *= ydir;

    /* 18: the corner the element starts from */
    int corner = X >= 0 ? (Y >= 0 ? 0 : 3) : (Y >= 0 ? 1 : 2);
    // Corners count counterclockwise from the lower left, and each quarter turn moves on by one.
    // An unmirrored element turned by 90 starts at the lower right: its x axis then runs up and
    // its y axis to the left, which fills the box.
    corner = (corner + orientate / 90) % 4;
    switch (corner) {
    case 0: prepend_translation(elembox.ll.x, elembox.ll.y, T); break;
    case 1: prepend_translation(elembox.ur.x, elembox.ll.y, T); break;
    case 2: prepend_translation(elembox.ur.x, elembox.ur.y, T); break;
    default: prepend_translation(elembox.ll.x, elembox.ur.y, T); break;
    }

    /* 19 */
    double width = elembox.ur.x - elembox.ll.x;
    double height = elembox.ur.y - elembox.ll.y;
    if (orientate != 0) {
        prepend_rotation(orientate * ydir, T);
        // The frame now lies along the element's own axes, so factors and sides change places. The
        // two ydir factors keep the sign on the height: 200 by -100 in a topdown system becomes
        // 100 by -200.
        if (orientate == 90 || orientate == 270) {
            const double t = fs.x;
            fs.x = fs.y;
            fs.y = t;
            const double w = width;
            width = height * ydir;
            height = w * ydir;
        }
    }

    /* 20: mirroring */
    const double Yp = image->strips > 1 ? striph : Y;
    // Yp is the height of what one painting operator draws: a full strip for images in several
    // strips, else the whole element. Putting the signs into a scale of their own leaves a frame
    // whose box runs from the origin in positive directions.
    mx = sign(X * fs.x);
    my = sign(Yp * ydir * fs.y);
    prepend_scale(mx, my, T);
    image->mirroring[0] = mx;
    image->mirroring[1] = my;

    /* 21, 22: element frame and box */
    const pdc_matrix T_box = T;   /* element frame onto the fit-box frame */
    // Stays true where the element frame is needed for a matchbox, for clipping or by a blind
    // call. Otherwise T is kept back, so a plain placement writes its matrix in one piece at step
    // 26.
    bool frame = true;
    if (blind) {
        pdc_matrix m = T;
        pdc_multiply_matrix(&base, &m);
        image->matrix = m;
    } else if (fit->matchbox == nullptr && !has_clipbox && !use_clippath) {
        frame = false;
    } else {
        // Matchbox and clipping below are drawn in element coordinates, so the frame must be in
        // the CTM before them.
        flush_matrix(p, T);
        image->matrix = current_ctm(p);
    }
    if (frame) {
        image->box = {0, 0, width, height * ydir};
        if (xtype == pdi_xobject && xo->cloneboxes) {
            /* the form is the page itself: its visible box */
            double b[4];
            if (!pdf__get_jov_pagebox(p, xo->image, 2, b))
                pdf__get_jov_pagebox(p, xo->image, 3, b);
            image->box = {b[0], b[1], b[2], b[3]};
        }
        if (boxclip) {
            // Brings the fit box into the element frame and keeps the common part. Step 16 has
            // reset T in this case, so T_box holds just shifts, quarter turns and mirroring, and
            // the box stays parallel to the axes; a turn may swap its corners, hence the minimum
            // and maximum.
            pdc_matrix inv;
            pdc_invert_matrix(pdc, &inv, &T_box);
            pdc_box fb = {{0, 0}, {bw, bh}}, tb;
            pdc_transform_box(&inv, &fb, &tb);
            pdc_rectangle &b = image->box;
            const double lx = std::fmin(b.llx, b.urx), ux = std::fmax(b.llx, b.urx);
            const double ly = std::fmin(b.lly, b.ury), uy = std::fmax(b.lly, b.ury);
            b.llx = std::fmax(lx, std::fmin(tb.ll.x, tb.ur.x));
            b.urx = std::fmin(ux, std::fmax(tb.ll.x, tb.ur.x));
            b.lly = std::fmax(ly, std::fmin(tb.ll.y, tb.ur.y));
            b.ury = std::fmin(uy, std::fmax(tb.ll.y, tb.ur.y));
        }
    }

    /* 23: the matchbox lies on the element box */
    if (fit->matchbox != nullptr) {
        pdf_set_mbox_rectangle(p, fit->matchbox, &image->box, 0);
        // A blind call draws nothing but still records the matchbox with its rectangle and matrix.
        if (!blind)
            pdf_draw_mbox_rectangle(p, fit->matchbox, mbox_draw);
        pdf_add_page_mbox(p, fit->matchbox, &image->matrix);
    }

    /* 24: clipping */
    if (!blind || xo->want_clippath) {
        double ox = 0, oy = 0;
        if (has_clipbox) {
            // Shift that brings the lower left of the clip box to the origin of the frame: with a
            // total factor of 0.5, a clip box that starts at pixel 100 gives -50.
            ox = -std::fabs(sx) * fs.x * clip.llx;
            oy = -std::fabs(sy) * fs.y * clip.lly;
        }
        if (use_clippath) {
            pdf_draw_clippath(p, image, std::fabs(sx) * fs.x * mx, std::fabs(sy) * fs.y * my, ox,
                              oy, blind);
        } else if (has_clipbox && !blind) {
            pdc_printf(out, "%f %f %f %f re\nW\nn\n", 0.0, 0.0, width, height);
        }
        // Done after the clipping is written: the rectangle stays at the frame's origin while the
        // element slides beneath it.
        if (has_clipbox)
            prepend_translation(ox, oy, T);
    }

    /* 25: the unit square onto the placed size */
    prepend_scale(std::fabs(X * fs.x), std::fabs(Yp * ydir * fs.y), T);

    /* 26: final matrix; the strips of a multi-strip image each get
     * their own (step 28) */
    const bool stripwise = is_image && image->strips > 1;
    pdc_matrix final_m;
    if (!blind && !stripwise) {
        pdf_concat_raw(p, &T);
        final_m = current_ctm(p);
    } else if (!blind) {
        final_m = T;
        const pdc_matrix ctm = current_ctm(p);
        pdc_multiply_matrix(&ctm, &final_m);
    } else {
        final_m = T;
        pdc_multiply_matrix(&base, &final_m);
    }
    if (is_image && mask != -1 && !image->mask_implicit) {
        pdf_check_handle(p, mask, PDC_OT_IMAGEHANDLE);
        pdf_xobject_options mxo = xo_kept;
        // The mask is fitted with the same options in a blind call that hands back its matrix in
        // mm. Its matchbox is removed so that the box isn't recorded twice.
        mxo.image = mask;
        pdf_fit_options mfit = *fit;
        mfit.matchbox = nullptr;
        mfit.blind = 1;
        pdc_matrix mm = ctm0;
        pdf_fit_xobject_internal(p, &mxo, &mfit, &mm);
        image = pdf_get_image(p, xo->image);
        auto differs = [](double a, double b) {
            // Only clearly nonzero values of opposite sign count, so rounding noise such as
            // 0.0000001 against -0.0000001 doesn't reject a matching mask.
            return (a < 0) != (b < 0) && std::fabs(a) > small && std::fabs(b) > small;
        };
        if (differs(mm.a, final_m.a) || differs(mm.b, final_m.b) || differs(mm.c, final_m.c) ||
            differs(mm.d, final_m.d))
            pdf_raise<PDF_E_IMG_NOT_SUITABLE_MASK_IMG>(pdc, pdf_get_image(p, mask)->filename,
                                                       image->filename);
    }

    /* 27: imported pages */
    if (xtype == pdi_xobject) {
        // Kept for blind calls as well, with the inverse, so that points can be converted between
        // the imported page and the current one after the placement.
        image->placed = pdc_true;
        image->placed_matrix = final_m;
        pdc_invert_matrix(pdc, &image->placed_inverse, &final_m);
    }

    if (immatrix != nullptr) {
        *immatrix = final_m;
        return;
    }

    /* 28: drawing */
    if (!blind) {
        // Set after the border and the matchbox are drawn, so it affects just the element itself.
        if (xo->gstate != -1)
            pdf__set_gstate(p, xo->gstate);
        const int strips = stripwise ? image->strips : 1;
        for (int s = strips - 1; s >= 0; s--) {
            if (stripwise) {
                /* T maps the unit square onto a whole strip; strip s
                 * (0 the top one) is made from T alone, never from its
                 * neighbour's matrix, so no rounding adds up along the
                 * seams.  The last strip may be partial. */
                const double frac = s == strips - 1 ? lastfrac : 1;
                // Offsets count in full strips from the bottom of the image. With 3 strips and
                // lastfrac 0.5, strip 2 starts at 0, strip 1 at 0.5 and strip 0 at 1.5, so the top
                // lies at 2.5.
                const double y0 = s == strips - 1 ? 0 : lastfrac + (strips - 2 - s);
                const pdc_matrix S = {1, 0, 0, frac, 0, y0};
                pdc_matrix m = T;
                pdc_multiply_matrix(&S, &m);
                pdf__save(p);
                pdf_concat_raw(p, &m);
            }
            // The strips of an image have consecutive XObject numbers. The buffer is ample: 2
            // characters, at most 11 for the number and 4 for the operator.
            char op[32] = "/I";
            char *e = std::to_chars(op + 2, op + sizeof op, image->xobject + s).ptr;
            std::memcpy(e, " Do\n", 4);
            pdc_write(out, op, (size_t) (e + 4 - op));
            if (stripwise)
                pdf__restore(p);
            pdf_mark_page_xobject(p, image->xobject + s);
        }
        if (is_image && mask != -1) {
            const pdf_image *mk = pdf_get_image(p, mask);
            // The mask isn't painted by an operator of its own, so it has to be marked here in
            // addition to the image that refers to it.
            pdf_mark_page_xobject(p, mk->xobject);
            // A mask of more than one bit per component is a soft mask and thus transparency, so a
            // page that shows one is flagged for an automatic transparency group.
            if (mk->bpc > 1 && pdf_get_scope(p) == pdf_state_page)
                pdf_set_autotgroup(p, pdc_true);
        }
    }
}
