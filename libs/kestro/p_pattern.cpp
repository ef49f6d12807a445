/* Tiling patterns drawn by the client, axial and radial shadings with a
 * type-2 interpolation function, and shading patterns.  All are document
 * objects written once; resource dictionaries list those marked used. */
#include "p_pattern.h"

#include <cmath>

#include "p_color.h"
#include "p_document.h"
#include "p_extgstate.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_page.h"
#include "pc_util.h"

namespace {

// The key codes are the PDF ShadingType numbers themselves, so pdf__shading can print the
// looked-up code into the dictionary and test it as 2 or 3.
const pdc_keyconn shading_keylist[] = {{"axial", 2}, {"radial", 3}, PDC_KEY_TERMINATE};

// The counts after the flags bound what pdf__shading reads: domain and boundingbox take exactly
// two and four values, matching its fixed arrays, and startcolor takes one to five strings.
const pdc_defopt shading_options[] = {
    {"startcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 127, nullptr},
    {"N", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"r0", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"r1", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"extend0", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"extend1", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"antialias", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"domain", PDC_OT_DOUBLE, 0u, 2, 2, 0.0, 1.0, nullptr},
    {"boundingbox", PDC_OT_DOUBLE, 0u, 4, 4, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    PDC_OPT_TERMINATE};

const pdc_defopt shading_pattern_options[] = {
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE};

pdf_pattern_state *pstate(PDF *p)
{
    return p->patterns;
}

// A shading handle is an index into shadings. Records are appended only after their object has
// been written, so the range check is sufficient.
pdc_bool check_shading_handle(PDF *p, int h)
{
    const pdf_pattern_state *s = pstate(p);
    return h >= 0 && h < static_cast<int>(s->shadings.size());
}

// Tiling and shading patterns share one table, so this check accepts both kinds; a record without
// an object id does not count as a pattern.
pdc_bool check_pattern_handle(PDF *p, int h)
{
    const pdf_pattern_state *s = pstate(p);
    return h >= 0 && h < static_cast<int>(s->patterns.size()) &&
           s->patterns[static_cast<size_t>(h)].obj_id != PDC_BAD_ID;
}

// Raises if the document's compatibility is below 140. Without a document record there is nothing
// to compare, and the call passes.
void check_smooth_shadings(PDF *p)
{
    const pdf_document *doc = p->document->record;
    if (doc != nullptr && doc->compatibility < 140)
        pdf_raise<PDF_E_SMOOTH_SHADINGS_NOT>(p->core);
}

}  // namespace

// Registers the two checks by option type, so that pdf_check_handle in this module ends up in the
// range tests above. It has to run before the first handle is checked.
void pdf_init_pattern_state(PDF *p)
{
    p->patterns = pdf_new_state<pdf_pattern_state>(p, "pdf_init_pattern_state");
    pdf_register_handle_check(p, PDC_OT_SHADINGHANDLE, check_shading_handle);
    pdf_register_handle_check(p, PDC_OT_PATTERNHANDLE, check_pattern_handle);
}

void pdf_cleanup_pattern_state(PDF *p)
{
    if (p->patterns != nullptr)
        pdf_delete_state(p, p->patterns);
}

// Empties both tables, so handles of the next document start at 0 again and old ones fail the
// range check. res_id needs no reset, as pdf__begin_pattern assigns it before use.
void pdf_init_pattern(PDF *p)
{
    pdf_pattern_state *s = pstate(p);
    s->patterns.clear();
    s->shadings.clear();
    s->patterns.reserve(4);
    s->shadings.reserve(4);
    s->current = -1;
}

void pdf_cleanup_pattern(PDF *p)
{
    if (p->patterns != nullptr)
        pdf_init_pattern(p);
}

/* ---------------------------------------------------------------------- */
/* tiling patterns                                                         */

int pdf__begin_pattern(PDF *p, double width, double height, double xstep, double ystep,
                       int painttype)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_pattern_state *s = pstate(p);

    // The cell must have a positive size, while the steps are only tested for zero: a PDF tiling
    // step may be negative, but a zero step would never advance.
    pdc_check_number_limits(pdc, "width", width, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
    pdc_check_number_limits(pdc, "height", height, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
    pdc_check_number_zero(pdc, "xstep", xstep);
    pdc_check_number_zero(pdc, "ystep", ystep);
    if (painttype != 1 && painttype != 2)
        pdf_raise<PDC_E_INTEGER_PAR_BAD>(pdc, "painttype", pdc_errprintf(pdc, "%d", painttype));

    // The arguments are checked before this point because from here on the page is suspended and
    // the scope changed, which pdf__end_pattern undoes.
    pdf_pg_suspend(p);
    pdf_set_scope(p, pdf_state_pattern);

    // The stream object stays open when this function returns. What the client draws next becomes
    // its data, until pdf__end_pattern closes it.
    const pdc_id id =
        pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    s->patterns.push_back({id, painttype, pdc_false});
    // The stream dictionary must name its resources before the content exists, so only an id is
    // reserved here. pdf__end_pattern writes the object under that id.
    s->res_id = pdc_alloc_id(out);
    pdc_puts(out, "/PatternType 1");
    pdc_printf(out, "/PaintType %d", painttype);
    pdc_puts(out, "/TilingType 1");
    pdc_printf(out, "/BBox[0 0 %f %f]", width, height);
    pdc_printf(out, "/XStep %f", xstep);
    pdc_printf(out, "/YStep %f", ystep);
    pdc_objref(out, "/Resources", s->res_id);
    pdc_begin_stream_data(out);

    const int h = static_cast<int>(s->patterns.size()) - 1;
    s->current = h;
    // The height of the cell, not that of the page, is the reference for top-down coordinates
    // inside the pattern.
    pdf_set_topdownsystem(p, height);
    // An uncoloured pattern gets its colour when it is used, and PDF allows no colour operators in
    // its content, so the default colour is set for paint type 1 only.
    if (painttype == 1)
        pdf_set_default_color(p, nullptr, pdc_false);
    pdc_logg_cond(pdc, 1, trc_api, "[Begin pattern %d]\n", h);
    return h;
}

void pdf__end_pattern(PDF *p)
{
    pdc_core *pdc = p->core;
    pdf_pattern_state *s = pstate(p);
    // Tested before anything is closed: a save without its restore must not end up in the finished
    // stream.
    if (p->page->ppt->sl > 0)
        pdf_raise<PDF_E_UNMATCHED_SAVE_LEVEL>(pdc);
    // The order matters: an open text object is ended inside the stream, then the stream is
    // closed, and only then can the resources be written, since indirect objects do not nest.
    pdf_end_text(p);
    pdc_end_stream_obj(p->output);
    pdf_write_content_stream_resources(p, s->res_id, pdc_false);
    // Kept for the log line, because current has to be -1 again once the definition is over.
    const int h = s->current;
    s->current = -1;
    pdf_pg_resume(p, -1);
    pdc_flush_point(p->output, pdc_flush_content);
    pdc_logg_cond(pdc, 1, trc_api, "[End pattern %d]\n", h);
}

/* ---------------------------------------------------------------------- */
/* shadings                                                                */

int pdf__shading(PDF *p, const char *type, double x_0, double y_0, double x_1, double y_1,
                 double c_1, double c_2, double c_3, double c_4, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_pattern_state *s = pstate(p);

    check_smooth_shadings(p);
    // A null type is reported by the same error as an unknown one, with an empty string as the
    // value.
    const int shtype = type == nullptr ? PDC_NO_KEYCODE : pdc_get_keycode_ci(type, shading_keylist);
    if (shtype == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "type", type == nullptr ? "" : type);
    pdc_check_number(pdc, "x_0", x_0);
    pdc_check_number(pdc, "y_0", y_0);
    pdc_check_number(pdc, "x_1", x_1);
    pdc_check_number(pdc, "y_1", y_1);
    // All four values are checked whatever the colour space, even though a grey shading, for
    // instance, goes on to use c_1 alone.
    pdc_check_number(pdc, "c_1", c_1);
    pdc_check_number(pdc, "c_2", c_2);
    pdc_check_number(pdc, "c_3", c_3);
    pdc_check_number(pdc, "c_4", c_4);

    pdc_optlist_guard opts(pdc, optlist, shading_options);
    pdc_resopt *r = opts.get();
    double N = 1, r0 = 0, r1 = 0;
    pdc_bool extend0 = pdc_false, extend1 = pdc_false, antialias = pdc_false;
    double domain[2];
    double bbox[4];
    bool has_domain = false, has_bbox = false;
    // Works on a copy of the current fill colour, so that a startcolor option changes this shading
    // and not the graphics state.
    pdf_color start = *pdf_get_cstate(p, pdf_fill);
    if (r != nullptr) {
        if (pdc_get_optvalues("N", r, &N, nullptr))
            pdc_check_number_zero(pdc, "N", N);
        const bool has_r0 = pdc_get_optvalues("r0", r, &r0, nullptr) != 0;
        const bool has_r1 = pdc_get_optvalues("r1", r, &r1, nullptr) != 0;
        // A radial shading needs both radii, so a missing one is an error. An axial shading has no
        // circles, and radii given for it only cause a warning.
        if (shtype == 3) {
            if (!has_r0)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "r0");
            if (!has_r1)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "r1");
        } else {
            if (has_r0)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "r0");
            if (has_r1)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "r1");
        }
        pdc_get_optvalues("extend0", r, &extend0, nullptr);
        pdc_get_optvalues("extend1", r, &extend1, nullptr);
        pdc_get_optvalues("antialias", r, &antialias, nullptr);
        // The two arrays stay unset if their option is missing; the flags keep them from being
        // written in that case.
        has_domain = pdc_get_optvalues("domain", r, domain, nullptr) != 0;
        has_bbox = pdc_get_optvalues("boundingbox", r, bbox, nullptr) != 0;
        char **sv = nullptr;
        const int n = pdc_get_optvalues("startcolor", r, nullptr, &sv);
        if (n > 0) {
            pdf_coloropt opt;
            pdf_init_coloropt(p, &opt);
            pdf_parse_coloropt(p, "startcolor", sv, n, PDF_COLORTYPE_MAX, &opt);
            pdf_get_color(p, pdf_fill, &opt, &start);
        }
    } else if (shtype == 3) {
        // Without an option list neither radius can be present, and r0 is the one reported.
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "r0");
    }

    /* the end colour in the start colour's space */
    pdf_color end = start;
    // The end colour starts as a copy of the start colour, so it keeps the same space and only its
    // components are replaced. An unknown space gives type -1 and ends in the default branch.
    const pdf_colorspace *cs = pdf_get_colorspace(p, start.cs);
    const int cstype = cs == nullptr ? -1 : cs->type;
    switch (cstype) {
    case DeviceGray:
        end.val[0] = c_1;
        break;
    case DeviceRGB:
    case Lab:
        end.val[0] = c_1, end.val[1] = c_2, end.val[2] = c_3;
        break;
    case DeviceCMYK:
    case ICCBased:
        end.val[0] = c_1, end.val[1] = c_2, end.val[2] = c_3, end.val[3] = c_4;
        break;
    // For a spot colour the tint is taken from c_2; c_1 is not read.
    case Separation:
        end.val[0] = c_2;
        break;
    default:
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, pdc_errprintf(pdc, "%d", start.cs),
                                             "pdf__shading",
                                             pdc_errprintf(pdc, "%d", cstype));
    }

    // An indirect object cannot be written inside the page's content stream. On a page the
    // contents section is therefore closed first and a new one is begun after the object.
    const bool in_page = pdf_get_scope(p) == pdf_state_page;
    if (in_page)
        pdf_end_contents_section(p);
    const pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_printf(out, "/ShadingType %d", shtype);
    pdc_puts(out, "/ColorSpace");
    pdf_write_colorspace(p, start.cs, pdc_false);
    if (has_bbox)
        pdc_printf(out, "/BBox[%f %f %f %f]", bbox[0], bbox[1], bbox[2], bbox[3]);
    if (has_domain)
        pdc_printf(out, "/Domain[%f %f]", domain[0], domain[1]);
    if (antialias)
        pdc_puts(out, "/AntiAlias true");
    // An axial shading is described by two points, a radial one by two circles with each radius
    // after its centre: (0, 0) with r0 10 and (50, 50) with r1 40 give the order 0 0 10 50 50 40.
    if (shtype == 2)
        pdc_printf(out, "/Coords[%f %f %f %f]", x_0, y_0, x_1, y_1);
    else
        pdc_printf(out, "/Coords[%f %f %f %f %f %f]", x_0, y_0, r0, x_1, y_1, r1);
    // Both flags go into one array, so one true value is enough to write it. If both are false the
    // entry is omitted, as that is the PDF default.
    if (extend0 || extend1)
        pdc_printf(out, "/Extend[%s %s]", extend0 ? "true" : "false", extend1 ? "true" : "false");
    pdc_puts(out, "/Function");
    // The function blends from start to end with the exponent N. Halfway from grey 0 to grey 1, N
    // = 1 gives 0.5 and N = 2 gives 0.25.
    pdf_write_function_dict(p, &start, &end, N);
    pdc_end_dict(out);
    pdc_end_obj(out);
    if (in_page)
        pdf_begin_contents_section(p);

    // Appended last, so a handle exists only for a complete object. The handle is the index of the
    // new record.
    s->shadings.push_back({id, pdc_false});
    return static_cast<int>(s->shadings.size()) - 1;
}

void pdf__shfill(PDF *p, int shading)
{
    check_smooth_shadings(p);
    pdf_check_handle(p, shading, PDC_OT_SHADINGHANDLE);
    pdf_end_text(p);
    pdf_begin_contents_section(p);
    // The number in the name is the handle. write_used builds the same name from the prefix Sh and
    // the index, so both places must change together.
    pdc_printf(p->output, "/Sh%d sh\n", shading);
    // Without this mark the name used in the content would be missing from the page's resource
    // dictionary.
    pdf_mark_page_shading(p, shading);
}

int pdf__shading_pattern(PDF *p, int shading, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_pattern_state *s = pstate(p);
    check_smooth_shadings(p);
    pdf_check_handle(p, shading, PDC_OT_SHADINGHANDLE);
    pdc_optlist_guard opts(pdc, optlist, shading_pattern_options);
    int gstate = -1;
    if (opts)
        pdc_get_optvalues("gstate", opts.get(), &gstate, nullptr);

    const bool in_page = pdf_get_scope(p) == pdf_state_page;
    if (in_page)
        pdf_end_contents_section(p);
    const pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/PatternType 2");
    // The pattern refers to the shading object directly, so the shading needs no used mark of its
    // own.
    pdc_objref(out, "/Shading", s->shadings[static_cast<size_t>(shading)].obj_id);
    if (gstate != -1)
        pdc_objref(out, "/ExtGState", pdf_get_extgstate_id(p, gstate));
    pdc_end_dict(out);
    pdc_end_obj(out);
    if (in_page)
        pdf_begin_contents_section(p);
    // A shading brings its own colours, hence paint type 1. The record goes into the same table as
    // the tiling patterns, so the handles of both kinds form one sequence.
    s->patterns.push_back({id, 1, pdc_false});
    return static_cast<int>(s->patterns.size()) - 1;
}

/* ---------------------------------------------------------------------- */
/* resources                                                               */

int pdf_get_pattern_painttype(PDF *p, int pattern)
{
    const pdf_pattern_state *s = pstate(p);
    // A handle out of range is answered as a coloured pattern instead of raising an error.
    if (pattern < 0 || pattern >= static_cast<int>(s->patterns.size()))
        return 1;
    return s->patterns[static_cast<size_t>(pattern)].painttype;
}

// Looks at the last record of the pattern table, whatever its kind, and takes no shading handle.
// An empty table gives 1.
int pdf_get_shading_painttype(PDF *p)
{
    const pdf_pattern_state *s = pstate(p);
    return s->patterns.empty() ? 1 : s->patterns.back().painttype;
}

// Gives -1 outside a pattern definition and also while there is no pattern state at all.
int pdf_get_current_pattern(PDF *p)
{
    return p->patterns == nullptr ? -1 : pstate(p)->current;
}

// Sets the mark that write_used and take_used consume. A handle out of range is ignored without a
// message.
void pdf_mark_page_pattern(PDF *p, int pattern)
{
    pdf_pattern_state *s = pstate(p);
    if (pattern >= 0 && pattern < static_cast<int>(s->patterns.size()))
        s->patterns[static_cast<size_t>(pattern)].used = pdc_true;
}

void pdf_mark_page_shading(PDF *p, int shading)
{
    pdf_pattern_state *s = pstate(p);
    if (shading >= 0 && shading < static_cast<int>(s->shadings.size()))
        s->shadings[static_cast<size_t>(shading)].used = pdc_true;
}

// Writes a resource subdictionary of the marked records and clears the marks, so the next page or
// pattern starts with none. The key is held back until the first marked record, and so an unused
// kind leaves no empty dictionary. With patterns 0 and 2 marked, the entries are P0 and P2.
template <typename Rec>
static void write_used(pdc_output *out, std::vector<Rec> &list, const char *key,
                       const char *prefix)
{
    bool any = false;
    for (size_t i = 0; i < list.size(); i++) {
        if (!list[i].used)
            continue;
        if (!any) {
            pdc_puts(out, key);
            pdc_begin_dict(out);
            any = true;
        }
        list[i].used = pdc_false;
        pdc_printf(out, "/%s%d", prefix, static_cast<int>(i));
        pdc_objref_c(out, list[i].obj_id);
    }
    if (any)
        pdc_end_dict(out);
}

void pdf_write_page_pattern(PDF *p)
{
    write_used(p->output, pstate(p)->patterns, "/Pattern", "P");
}

void pdf_write_page_shadings(PDF *p)
{
    write_used(p->output, pstate(p)->shadings, "/Shading", "Sh");
}

// Collects the marked indexes instead of writing them, and clears the marks just as write_used
// does. Whichever of the two runs first therefore leaves nothing for the other. Indexes are
// appended, and what the list already holds is kept.
template <typename Rec>
static void take_used(std::vector<Rec> &list, std::vector<int> &out)
{
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i].used) {
            list[i].used = pdc_false;
            out.push_back(static_cast<int>(i));
        }
    }
}

void pdf_get_page_patterns(PDF *p, std::vector<int> &list)
{
    take_used(pstate(p)->patterns, list);
}

void pdf_get_page_shadings(PDF *p, std::vector<int> &list)
{
    take_used(pstate(p)->shadings, list);
}
