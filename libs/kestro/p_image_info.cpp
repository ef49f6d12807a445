/* Image information (file, type, size, resolution, profile, the results of
 * a blind fit) and page thumbnails. */
#include <cmath>
#include <cstring>

#include "p_color.h"
#include "p_refxobj.h"
#include "p_fit.h"
#include "p_handle.h"
#include "p_page.h"
#include "p_pathobj.h"

namespace {

// Answers queries about a loaded image and attaches page thumbnails. pdf__info_image checks the
// handle, turns the keyword into a code from this table and dispatches on it: low codes read the
// slot or call the getters, 20 to 35 run a blind fit through pdf_get_fitresults, and 36 to 44 go
// to the referenced target. The numbers matter, because the ranges and the corner arithmetic
// depend on them, so a new keyword needs a code in the right range.
const pdc_keyconn pdf_info_keylist[] = {
    {"filename", 1},     {"imagetype", 2},    {"imagewidth", 3},   {"imageheight", 4},
    {"resx", 5},         {"resy", 6},         {"iccprofile", 7},   {"orientation", 8},
    {"transparent", 9},  {"imagemask", 10},   {"strips", 11},      {"mirroringx", 20},
    {"mirroringy", 21},  {"fitscalex", 22},   {"fitscaley", 23},   {"width", 24},
    {"height", 25},      {"x1", 26},          {"y1", 27},          {"x2", 28},
    {"y2", 29},          {"x3", 30},          {"y3", 31},          {"x4", 32},
    {"y4", 33},          {"boundingbox", 34}, {"clippingpath", 35}, {"targetx1", 36},
    {"targety1", 37},    {"targetx2", 38},    {"targety2", 39},    {"targetx3", 40},
    {"targety3", 41},    {"targetx4", 42},    {"targety4", 43},    {"targetbox", 44},
    PDC_KEY_TERMINATE};

// Orientations 5 to 8 exchange rows and columns, so the getters swap their two values. An image
// stored as 300 x 200 with orientation 6 is reported as 200 x 300, unless ignoreorientation is
// set.
bool turned(const pdf_image *img)
{
    return img->orientation > 4 && !img->ignoreorientation;
}

// Strings go back as the number pdf_insert_utilstring gives them, since the query returns a
// double; -1 stands for a missing or empty string.
double string_result(PDF *p, const char *s)
{
    if (s == nullptr || *s == 0)
        return -1;
    return pdf_insert_utilstring(p, s, pdc_true);
}

}  // namespace

/* the results of a blind fit with the option list, for images, templates
 * and imported pages (codes 20 to 35 of their info keywords) */
double pdf_get_fitresults(PDF *p, int code, int im, const char *optlist)
{
    pdf_xobject_options xo;
    pdf_fit_options fit;
    // The guards tie the parsed options to this scope, so that they are released on each return
    // and also when the fit raises.
    pdc_optlist_guard opts(p->core, pdf_parse_fitxobject_optlist(p, im, &xo, &fit, optlist));
    pdf_fit_options_guard fitguard(p, &fit);
    fit.blind = 1;
    // The clipping path is requested only for the one code that reads it.
    xo.want_clippath = code == 35;
    pdf_fit_xobject_internal(p, &xo, &fit, nullptr);

    // The slot is read after the fit, because matrix, box, scaling and mirroring are taken from
    // there as its results.
    const pdf_image *img = pdf_get_image(p, im);
    pdc_matrix ctm;
    // Without page content there is no graphics state to ask, so the identity stands in for the
    // CTM.
    if (p->page->ppt == nullptr)
        pdc_identity_matrix(&ctm);
    else
        ctm = pdf_get_gstate(p)->ctm;
    pdc_matrix inv, m = img->matrix;
    // Undoing the CTM gives the corners in the current user coordinates. Under a CTM that scales
    // by 2, a corner at 200 in the outer system comes out as 100.
    pdc_invert_matrix(p->core, &inv, &ctm);
    pdc_multiply_matrix(&inv, &m);
    const pdc_rectangle &b = img->box;
    double x[4], y[4];
    // The corners run lower left, lower right, upper right, upper left, and answer to x1/y1 up to
    // x4/y4 in that order.
    pdc_transform_point(&m, b.llx, b.lly, &x[0], &y[0]);
    pdc_transform_point(&m, b.urx, b.lly, &x[1], &y[1]);
    pdc_transform_point(&m, b.urx, b.ury, &x[2], &y[2]);
    pdc_transform_point(&m, b.llx, b.ury, &x[3], &y[3]);

    switch (code) {
    case 20: return img->mirroring[0];
    case 21: return img->mirroring[1];
    case 22: return img->fitscale[0];
    case 23: return img->fitscale[1];
    // Width and height are side lengths, from corner 1 to 2 and from corner 1 to 4, so a rotated
    // image gives its own size and not that of an upright box around it.
    case 24: return std::hypot(x[1] - x[0], y[1] - y[0]);
    case 25: return std::hypot(x[3] - x[0], y[3] - y[0]);
    // The x codes are even and the y codes odd: 30 gives index (30 - 26) / 2 = 2, which is x3, and
    // 33 gives index 3, which is y4.
    case 26: case 28: case 30: case 32: return x[(code - 26) / 2];
    case 27: case 29: case 31: case 33: return y[(code - 27) / 2];
    // Creates a new path on each call: one move and three lines through the corners.
    case 34: {
        const int path = pdf_new_path(p);
        pdf_set_path_mirrored(p, path, pdc_true);
        pdf_new_vertex(p, path, x[0], y[0], vt_move);
        for (int i = 1; i < 4; i++)
            pdf_new_vertex(p, path, x[i], y[i], vt_line);
        return pdf_handle_out(p, path);
    }
    case 35: {
        pdf_path *path = img->clippath_handle >= 0 ? pdf_isvalid_path(p, img->clippath_handle)
                                                   : nullptr;
        if (path == nullptr)
            return pdf_handle_out(p, -1);
        // The vertices are overwritten in place, so the path behind the returned handle is already
        // in user coordinates.
        for (pdf_vertex &v : path->vertices)
            pdc_transform_point(&m, v.x, v.y, &v.x, &v.y);
        return pdf_handle_out(p, img->clippath_handle);
    }
    default:
        return 0;
    }
}

// Either pointer may be null when only one value is wanted. The stored height can be negative, so
// its absolute value is reported.
void pdf_get_image_size(PDF *p, int image, double *width, double *height)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    const pdf_image *img = pdf_get_image(p, image);
    const double w = img->width, h = std::fabs(img->height);
    if (width != nullptr)
        *width = turned(img) ? h : w;
    if (height != nullptr)
        *height = turned(img) ? w : h;
}

// Returns the stored values, apart from the swap for turned images; implausible ones are not
// filtered out here.
void pdf_get_image_resolution(PDF *p, int image, double *resx, double *resy)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    const pdf_image *img = pdf_get_image(p, image);
    if (resx != nullptr)
        *resx = turned(img) ? img->dpi_y : img->dpi_x;
    if (resy != nullptr)
        *resy = turned(img) ? img->dpi_x : img->dpi_y;
}

int pdf_get_image_iccprofile(PDF *p, int image)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    const pdf_image *img = pdf_get_image(p, image);
    // A negative colour space means that none is set, so there is no profile and the result is -1.
    if (img->colorspace < 0)
        return pdf_handle_out(p, -1);
    const pdf_colorspace *cs = pdf_get_colorspace(p, img->colorspace);
    // For an indexed space, word refers to the base space, and a profile can only be found there;
    // for an ICC-based one it is the profile itself.
    if (cs != nullptr && cs->type == Indexed && cs->word >= 0)
        cs = pdf_get_colorspace(p, cs->word);
    if (cs != nullptr && cs->type == ICCBased)
        return pdf_handle_out(p, cs->word);
    return pdf_handle_out(p, -1);
}

// Gives the stored orientation even when ignoreorientation is set.
int pdf_get_image_orientation(PDF *p, int image)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    return pdf_get_image(p, image)->orientation;
}

double pdf__info_image(PDF *p, int image, const char *keyword, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    if (keyword == nullptr || *keyword == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "keyword");
    const int code = pdc_get_keycode_ci(keyword, pdf_info_keylist);
    if (code == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword);

    const pdf_image *img = pdf_get_image(p, image);
    double v;
    switch (code) {
    case 1:
        // The name is cut to at most 256 bytes before it is stored.
        return string_result(p, img->filename == nullptr
                                    ? nullptr
                                    : pdc_errprintf(pdc, "%.256s", img->filename));
    case 2:
        return string_result(p, pdc_get_keyword(img->type, pdf_image_keylist));
    case 3: pdf_get_image_size(p, image, &v, nullptr); return v;
    case 4: pdf_get_image_size(p, image, nullptr, &v); return v;
    case 5: pdf_get_image_resolution(p, image, &v, nullptr); return v;
    case 6: pdf_get_image_resolution(p, image, nullptr, &v); return v;
    case 7: return pdf_get_image_iccprofile(p, image);
    case 8: return img->orientation;
    case 9: return pdf_handle_out(p, img->transparent);
    case 10: return img->mask_handle;
    case 11: return img->strips;
    default:
        break;
    }
    if (code >= 20 && code <= 35)
        return pdf_get_fitresults(p, code, image, optlist);
    if (code >= 36 && code <= 44)
        return pdf_refxobj_targetinfo(p, code, static_cast<const pdf_refxobj *>(img->reference));
    return 0;
}

// Returns the XObject id only if the image passes all tests: a single strip, at most 106 pixels
// each way (106 passes, 107 does not) and a gray, RGB or indexed colour space.
pdc_id pdf_check_thumbnail(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_check_handle(p, im, PDC_OT_IMAGEHANDLE);
    const pdf_image *img = pdf_get_image(p, im);
    // The messages quote the handle in the form the caller knows, not the internal slot index.
    const char *h = pdc_errprintf(pdc, "%d", pdf_handle_out(p, im));
    if (img->strips > 1)
        pdf_raise<PDF_E_CANT_MULTISTRIP_IMG>(pdc, h);
    if (img->width > 106 || std::fabs(img->height) > 106)
        pdf_raise<PDF_E_THUMBNAIL_IMG_LARGER>(pdc, h, "106");
    const pdf_colorspace *cs =
        img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
    // An image without a colour space is refused too, because cs is then null.
    if (cs == nullptr || (cs->type != DeviceGray && cs->type != DeviceRGB && cs->type != Indexed))
        pdf_raise<PDF_E_UNSUPP_COLOR_SPACE>(pdc, h);
    return pdf_get_xobject(p, im);
}

void pdf__add_thumbnail(PDF *p, int image)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    // A thumbnail can be set only once. The id is stored after the checks have passed, so a
    // refused image leaves it unset and another can be tried.
    if (pdf_get_thumb_id(p) != PDC_BAD_ID)
        pdf_raise<PDF_E_MORE_ONE_THUMBNAIL>(p->core);
    pdf_set_thumb_id(p, pdf_check_thumbnail(p, image));
}
