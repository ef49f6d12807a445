/* Extended graphics states: option lists turned into ExtGState objects of
 * the document (equal settings share one object), applied in content
 * streams and listed in their resources. */
#include "p_gstate.h"

#include <cstring>

#include "p_color.h"
#include "p_document.h"
#include "p_extgstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "p_params.h"
#include "pc_printf.h"
#include "pc_util.h"

// Each mode has a bit of its own, so a list of modes fits into one integer: Multiply and Screen
// give 2 + 4 = 6. The value 0 means that no mode is set and is never written as a name.
const pdc_keyconn pdf_blendmode_pdfkeylist[] = {
    {"None", 0},          {"Normal", 1},        {"Multiply", 2},     {"Screen", 4},
    {"Overlay", 8},       {"Darken", 16},       {"Lighten", 32},     {"ColorDodge", 64},
    {"ColorBurn", 128},   {"HardLight", 256},   {"SoftLight", 512},  {"Difference", 1024},
    {"Exclusion", 2048},  {"Hue", 4096},        {"Saturation", 8192}, {"Color", 16384},
    {"Luminosity", 32768}, PDC_KEY_TERMINATE};

namespace {

// The codes of this table and the next are the numbers PDF itself uses for /LC and /LJ, and
// write_object prints them as they are.
const pdc_keyconn linecap_keylist[] = {
    {"butt", 0}, {"round", 1}, {"projecting", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn linejoin_keylist[] = {
    {"miter", 0}, {"round", 1}, {"bevel", 2}, PDC_KEY_TERMINATE};
// Code 0 is left out on purpose: in softmask_type it stands for the option value "None", which
// parse_softmask handles before it consults this table.
const pdc_keyconn softmasktype_keylist[] = {
    {"Alpha", 1}, {"Luminosity", 2}, PDC_KEY_TERMINATE};

// The lower limits keep negative numbers out, which leaves -1 free as the mark for "not set" in
// the record. The blendmode entry admits up to 20 values, the size of the array that receives them
// in pdf__create_gstate; change both together.
const pdc_defopt create_gstate_options[] = {
    {"alphaisshape", PDC_OT_BOOLEAN, PDC_OF_PDF14, 1, 1, 0, 0, nullptr},
    {"blendmode", PDC_OT_KEYWORD, PDC_OF_PDF14, 1, 20, 0, 0, pdf_blendmode_pdfkeylist},
    {"flatness", PDC_OT_DOUBLE, 0u, 1, 1, 1.5e-5, PDC_FLOAT_MAX, nullptr},
    {"linecap", PDC_OT_INTEGER, 0u, 1, 1, 0, 2, linecap_keylist},
    {"linejoin", PDC_OT_INTEGER, 0u, 1, 1, 0, 2, linejoin_keylist},
    {"linewidth", PDC_OT_DOUBLE, 0u, 1, 1, 1.5e-5, PDC_FLOAT_MAX, nullptr},
    {"miterlimit", PDC_OT_DOUBLE, 0u, 1, 1, 1, PDC_FLOAT_MAX, nullptr},
    {"opacityfill", PDC_OT_DOUBLE, PDC_OF_PDF14 | PDC_OF_PERCENT, 1, 1, 0, 1, nullptr},
    {"opacitystroke", PDC_OT_DOUBLE, PDC_OF_PDF14 | PDC_OF_PERCENT, 1, 1, 0, 1, nullptr},
    {"overprintfill", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"overprintstroke", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"overprintmode", PDC_OT_INTEGER, 0u, 1, 1, 0, 1, nullptr},
    {"renderingintent", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_renderingintent_pdfkeylist},
    {"smoothness", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0, 1, nullptr},
    {"strokeadjust", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"textknockout", PDC_OT_BOOLEAN, PDC_OF_PDF14, 1, 1, 0, 0, nullptr},
    {"softmask", PDC_OT_STRING, 0u, 1, 1, 0, 4096, nullptr},
    PDC_OPT_TERMINATE};

// Grammar of the nested list inside the option "softmask". At most four backdrop values are
// accepted, matching the arrays in parse_softmask and in the record.
const pdc_defopt softmask_options[] = {
    {"template", PDC_OT_TEMPLATEHANDLE, PDC_OF_REQUIRED, 1, 1, 0, 0, nullptr},
    {"type", PDC_OT_KEYWORD, PDC_OF_REQUIRED, 1, 1, 0, 0, softmasktype_keylist},
    {"backdropcolor", PDC_OT_DOUBLE, 0u, 1, 4, 0, 1, nullptr},
    PDC_OPT_TERMINATE};

// A handle is the index into the list, so it is valid exactly while it lies below the number of
// states.
pdc_bool check_gstate_handle(PDF *p, int handle)
{
    return handle >= 0 && handle < p->extgstates->number;
}

/* every field "not set" */
void init_record(pdf_extgstate *gs)
{
    std::memset(gs, 0, sizeof *gs);
    gs->obj_id = PDC_BAD_ID;
    gs->line_width = -1;
    gs->line_cap = -1;
    gs->line_join = -1;
    gs->miter_limit = -1;
    gs->flatness = -1;
    gs->ri = 0;
    gs->stroke_adjust = -1;
    gs->overprint_stroke = -1;
    gs->overprint_fill = -1;
    gs->overprint_mode = -1;
    gs->smoothness = -1;
    gs->blendmode = 0;
    gs->opacity_fill = -1;
    gs->opacity_stroke = -1;
    gs->alpha_is_shape = -1;
    gs->text_knockout = -1;
    gs->softmask = -1;
    // Zero would mean an explicit "None" and make write_object emit /SMask/None, so the unset
    // state needs the nonzero type 1 together with softmask -1.
    gs->softmask_type = 1;
    gs->backdrop[0] = gs->backdrop[1] = gs->backdrop[2] = 0;
    gs->backdrop[3] = 1;
    gs->n_backdrop = 0;
}

// Fingerprint of the settings alone. Object id, page flag and the digest field itself are
// neutralized in the copy, since they differ between records with equal settings. Any new field
// that is not a setting has to be reset here too, or duplicates are no longer found.
void compute_digest(pdf_extgstate *gs)
{
    /* a byte copy: the padding, zeroed by init_record, enters the digest */
    pdf_extgstate tmp;
    std::memcpy(&tmp, gs, sizeof tmp);
    tmp.obj_id = PDC_BAD_ID;
    tmp.used_on_current_page = 0;
    std::memset(tmp.digest, 0, sizeof tmp.digest);
    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    pdc_MD5_Update(&ctx, &tmp, sizeof tmp);
    pdc_MD5_Final(gs->digest, &ctx);
}

// Returns dflt when the option is absent, so callers pass the "not set" mark of the field.
double opt_double(pdc_resopt *res, const char *key, double dflt)
{
    double v;
    /* percentages come as fractions from the parser */
    return pdc_get_optvalues(key, res, &v, nullptr) != 0 ? v : dflt;
}

int opt_int(pdc_resopt *res, const char *key, int dflt)
{
    int v;
    return pdc_get_optvalues(key, res, &v, nullptr) != 0 ? v : dflt;
}

const char *bool_word(int v) { return v ? "true" : "false"; }

// Writes only the entries that were set. A parameter missing from the dictionary keeps its current
// value when the state is applied, so an unset field must not be written with a default.
void write_object(PDF *p, pdf_extgstate *gs)
{
    pdc_output *out = p->output;
    pdc_begin_obj(out, gs->obj_id);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/ExtGState");
    if (gs->line_width != -1)
        pdc_printf(out, "/LW %f", gs->line_width);
    if (gs->line_cap != -1)
        pdc_printf(out, "/LC %d", gs->line_cap);
    if (gs->line_join != -1)
        pdc_printf(out, "/LJ %d", gs->line_join);
    if (gs->miter_limit != -1)
        pdc_printf(out, "/ML %f", gs->miter_limit);
    if (gs->ri != 0)
        pdc_printf(out, "/RI/%s", pdc_get_keyword(gs->ri, pdf_renderingintent_pdfkeylist));
    if (gs->stroke_adjust != -1)
        pdc_printf(out, "/SA %s", bool_word(gs->stroke_adjust));
    if (gs->overprint_stroke != -1)
        pdc_printf(out, "/OP %s", bool_word(gs->overprint_stroke));
    // In PDF, /OP without /op governs filling as well. When only overprintstroke is true, an
    // explicit "/op false" keeps the overprinting confined to strokes.
    if (gs->overprint_fill != -1)
        pdc_printf(out, "/op %s", bool_word(gs->overprint_fill));
    else if (gs->overprint_stroke == 1)
        pdc_puts(out, "/op false");
    if (gs->overprint_mode != -1)
        pdc_printf(out, "/OPM %d", gs->overprint_mode);
    if (gs->flatness != -1)
        pdc_printf(out, "/FL %f", gs->flatness);
    if (gs->smoothness != -1)
        pdc_printf(out, "/SM %f", gs->smoothness);
    if (gs->opacity_fill != -1)
        pdc_printf(out, "/ca %f", gs->opacity_fill);
    // The modes are counted first, because a single one is written as a plain name and several as
    // an array: 6 becomes /BM[/Multiply/Screen]. The names follow the order of the table, not that
    // of the option list.
    if (gs->blendmode != 0) {
        int n = 0;
        for (const pdc_keyconn *k = pdf_blendmode_pdfkeylist; k->word != nullptr; k++)
            if (k->code != 0 && (gs->blendmode & k->code))
                n++;
        pdc_puts(out, "/BM");
        if (n > 1)
            pdc_puts(out, "[");
        for (const pdc_keyconn *k = pdf_blendmode_pdfkeylist; k->word != nullptr; k++)
            if (k->code != 0 && (gs->blendmode & k->code))
                pdc_printf(out, "/%s", k->word);
        if (n > 1)
            pdc_puts(out, "]");
    }
    if (gs->opacity_stroke != -1)
        pdc_printf(out, "/CA %f", gs->opacity_stroke);
    if (gs->alpha_is_shape != -1)
        pdc_printf(out, "/AIS %s", bool_word(gs->alpha_is_shape));
    if (gs->text_knockout != -1)
        pdc_printf(out, "/TK %s", bool_word(gs->text_knockout));
    // "None" is tested first and switches off a mask that is in effect; no template is involved
    // then.
    if (gs->softmask_type == 0) {
        pdc_puts(out, "/SMask/None");
    } else if (gs->softmask != -1) {
        pdf_check_handle(p, gs->softmask, PDC_OT_TEMPLATEHANDLE);
        pdc_puts(out, "/SMask");
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Mask");
        pdc_objref(out, "/G", pdf_get_template_xobject_id(p, gs->softmask));
        pdc_printf(out, "/S/%s", gs->softmask_type == 2 ? "Luminosity" : "Alpha");
        // The backdrop 0 0 0 1 is left out, as is one that was never given. Black given as three
        // zeros is still written, because parse_softmask then sets the fourth component to 0.
        if (!(gs->backdrop[0] == 0 && gs->backdrop[1] == 0 && gs->backdrop[2] == 0 &&
              gs->backdrop[3] == 1) &&
            gs->n_backdrop > 0) {
            pdc_puts(out, "/BC[");
            for (int i = 0; i < gs->n_backdrop; i++)
                pdc_printf(out, "%f ", gs->backdrop[i]);
            pdc_puts(out, "]");
        }
        pdc_end_dict(out);
    }
    pdc_end_dict(out);
    pdc_end_obj(out);
}

void parse_softmask(PDF *p, const char *text, pdf_extgstate *gs)
{
    // Decided before the conformance checks, so "None" is accepted for PDF/A and PDF/X documents
    // too: it removes a mask and adds no transparency.
    if (pdc_stricmp(text, "None") == 0) {
        gs->softmask_type = 0;
        return;
    }
    if (p->document->pdfa != 0)
        pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(p->core, "softmask");
    if (p->document->pdfx >= 1 && p->document->pdfx <= 5)
        pdf_raise<PDF_E_SOFT_MASK_GRAPHIC>(p->core);
    pdc_resopt *res = pdc_parse_optionlist(p->core, text, softmask_options, pdc_true);
    if (res == nullptr)
        pdf_raise(p->core, pdc_get_errnum(p->core), nullptr, nullptr, nullptr, nullptr);
    int templ = -1, type = 1;
    double bc[4] = {0, 0, 0, 1};
    pdc_get_optvalues("template", res, &templ, nullptr);
    pdc_get_optvalues("type", res, &type, nullptr);
    int nbc = pdc_get_optvalues("backdropcolor", res, bc, nullptr);
    // The values have been copied to locals by now. Releasing the list before the checks below
    // means that an error raised there leaves nothing behind.
    pdc_cleanup_optionlist(p->core, res);

    gs->softmask = templ;
    gs->softmask_type = type;
    // The mask template must have a group with a known number of color components; a result of
    // zero or less is refused even without a backdrop color.
    const int ncomp = pdf_get_template_group_components(p, templ);
    if (ncomp <= 0)
        pdf_raise<PDF_E_INVALID_SOFTMASK_TEMPLATE>(p->core);
    if (nbc > 0) {
        // The backdrop is expressed in the color space of the group, so the counts must agree: a
        // group with three components takes exactly three values.
        if (nbc != ncomp)
            pdf_raise<PDF_E_BACKDROPCOLOR_WRONG_NUM>(p->core,
                                                     pdc_errprintf(p->core, "%d", ncomp));
        // Components beyond those given become 0, replacing the initial 1 in the fourth. For the
        // values 0.2 0.4 0.6 the record holds 0.2 0.4 0.6 0 with n_backdrop 3.
        for (int i = 0; i < 4; i++)
            gs->backdrop[i] = i < nbc ? bc[i] : 0;
        gs->n_backdrop = nbc;
    }
}

}  // namespace

void pdf_init_extgstate_state(PDF *p)
{
    p->extgstates = pdf_new_state<pdf_extgstate_state>(p, "pdf_init_extgstate_state");
}

void pdf_cleanup_extgstate_state(PDF *p)
{
    if (p->extgstates == nullptr)
        return;
    // The list has to go first, since it is reachable only through the state deleted next.
    pdf_cleanup_extgstates(p);
    pdf_delete_state(p, p->extgstates);
}

// Forgets the states but keeps the allocated list and its capacity for reuse. Handles handed out
// earlier become invalid.
void pdf_init_extgstates(PDF *p)
{
    p->extgstates->number = 0;
}

void pdf_cleanup_extgstates(PDF *p)
{
    if (p->extgstates == nullptr)
        return;
    pdf_extgstate *list = p->extgstates->list;
    // The fields are cleared before the memory is released, so the state does not refer to a freed
    // list, and a second call finds nothing left to free.
    p->extgstates->list = nullptr;
    p->extgstates->capacity = 0;
    p->extgstates->number = 0;
    pdc_free(p->core, list);
}

int pdf_get_extgstate_count(PDF *p)
{
    return p->extgstates->number;
}

// Turns an option list into a handle. The settings are gathered in a local record, checked against
// the conformance level and compared with the existing states; only a new combination is appended.
// Errors raised on the way leave the list of states as it was.
int pdf__create_gstate(PDF *p, const char *optlist)
{
    if (optlist == nullptr || *optlist == '\0')
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "optlist");
    pdf_register_handle_check(p, PDC_OT_GSTATEHANDLE, check_gstate_handle);

    pdf_extgstate gs;
    init_record(&gs);

    pdc_resopt *res = pdc_parse_optionlist(p->core, optlist, create_gstate_options, pdc_true);
    if (res == nullptr)
        pdf_raise(p->core, pdc_get_errnum(p->core), nullptr, nullptr, nullptr, nullptr);
    // Frees the parsed options on leaving the function, including the early return for a
    // duplicate.
    struct ResGuard {
        pdc_core *pdc;
        pdc_resopt *res;
        ~ResGuard() { pdc_cleanup_optionlist(pdc, res); }
    } guard{p->core, res};

    pdc_bool b;
    if (pdc_get_optvalues("alphaisshape", res, &b, nullptr) != 0)
        gs.alpha_is_shape = b ? 1 : 0;
    int bm[20];
    // Naming a mode twice changes nothing, as the bits are merged with OR.
    int nbm = pdc_get_optvalues("blendmode", res, bm, nullptr);
    for (int i = 0; i < nbm; i++)
        gs.blendmode |= bm[i];
    gs.flatness = opt_double(res, "flatness", -1);
    gs.line_cap = opt_int(res, "linecap", -1);
    gs.line_join = opt_int(res, "linejoin", -1);
    gs.line_width = opt_double(res, "linewidth", -1);
    gs.miter_limit = opt_double(res, "miterlimit", -1);
    gs.opacity_fill = opt_double(res, "opacityfill", -1);
    gs.opacity_stroke = opt_double(res, "opacitystroke", -1);
    if (pdc_get_optvalues("overprintfill", res, &b, nullptr) != 0)
        gs.overprint_fill = b ? 1 : 0;
    if (pdc_get_optvalues("overprintstroke", res, &b, nullptr) != 0)
        gs.overprint_stroke = b ? 1 : 0;
    gs.overprint_mode = opt_int(res, "overprintmode", -1);
    gs.ri = opt_int(res, "renderingintent", 0);
    gs.smoothness = opt_double(res, "smoothness", -1);
    if (pdc_get_optvalues("strokeadjust", res, &b, nullptr) != 0)
        gs.stroke_adjust = b ? 1 : 0;
    if (pdc_get_optvalues("textknockout", res, &b, nullptr) != 0)
        gs.text_knockout = b ? 1 : 0;
    char **sv = nullptr;
    if (pdc_get_optvalues("softmask", res, nullptr, &sv) != 0)
        parse_softmask(p, sv[0], &gs);

    // An opacity given explicitly as 1 is fully opaque and does not count as transparency for the
    // checks below.
    const bool opacity = (gs.opacity_fill != -1 && gs.opacity_fill != 1) ||
                         (gs.opacity_stroke != -1 && gs.opacity_stroke != 1);
    if (p->document->pdfa != 0) {
        // PDF/A accepts Normal alone. Normal together with Multiply gives 3 and is refused, as is
        // any other value than 1. Soft masks were already dealt with in parse_softmask.
        if (nbm > 0 && gs.blendmode != 1)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(p->core, "blendmode");
        if (gs.opacity_fill != -1 && gs.opacity_fill != 1)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(p->core, "opacityfill");
        if (gs.opacity_stroke != -1 && gs.opacity_stroke != 1)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(p->core, "opacitystroke");
    }
    // For these levels the modes None (0) and Normal (1) pass; any greater value contains a mode
    // that blends.
    if (p->document->pdfx >= 1 && p->document->pdfx <= 5 && (opacity || gs.blendmode > 1))
        pdf_raise<PDF_E_OPTS_OPACITYFILL_OPACITYSTROKE>(p->core);

    // Must follow the last change to a setting and precede the allocation of the object id. A
    // duplicate returns here without using up an id: "linewidth 2" requested twice yields the same
    // handle.
    compute_digest(&gs);
    for (int i = 0; i < p->extgstates->number; i++)
        if (std::memcmp(p->extgstates->list[i].digest, gs.digest, sizeof gs.digest) == 0)
            return i;

    if (p->extgstates->number == p->extgstates->capacity) {
        // Tested before doubling, so that the new capacity cannot overflow an int. The list grows
        // from 16 to 32, 64 and so on.
        if (p->extgstates->capacity > PDC_INT_MAX / 2)
            pdf_raise<PDC_E_MEM_OUT>(p->core, "pdf__create_gstate");
        const int cap = p->extgstates->capacity == 0 ? 16 : 2 * p->extgstates->capacity;
        const size_t size = sizeof(pdf_extgstate) * static_cast<size_t>(cap);
        p->extgstates->list = static_cast<pdf_extgstate *>(
            p->extgstates->list == nullptr
                ? pdc_malloc(p->core, size, "pdf__create_gstate")
                : pdc_realloc(p->core, p->extgstates->list, size, "pdf__create_gstate"));
        // Updated only after the allocation has succeeded, so that capacity never claims more room
        // than the list has.
        p->extgstates->capacity = cap;
    }
    /* the object is written at the end of the document */
    gs.obj_id = pdc_alloc_id(p->output);
    std::memcpy(&p->extgstates->list[p->extgstates->number], &gs, sizeof gs);
    // The index before the increment is the handle, and it also forms the resource name /GSn.
    return p->extgstates->number++;
}

// The pointer leads into the list and may become invalid with the next pdf__create_gstate, which
// can move the list. Keep the handle, not the pointer.
pdf_extgstate *pdf_get_extgstate(PDF *p, int gstate)
{
    pdf_register_handle_check(p, PDC_OT_GSTATEHANDLE, check_gstate_handle);
    pdf_check_handle(p, gstate, PDC_OT_GSTATEHANDLE);
    return &p->extgstates->list[gstate];
}

void pdf_mark_page_extgstate(PDF *p, int gstate)
{
    pdf_get_extgstate(p, gstate)->used_on_current_page = 1;
}

pdc_id pdf_get_extgstate_id(PDF *p, int gstate)
{
    pdf_extgstate *gs = pdf_get_extgstate(p, gstate);
    // Asking for the id counts as use, so the state will appear among the resources of the current
    // page.
    gs->used_on_current_page = 1;
    return gs->obj_id;
}

void pdf__set_gstate(PDF *p, int gstate)
{
    pdf_extgstate *gs = pdf_get_extgstate(p, gstate);
    // The name must match the one listed by pdf_write_page_extgstates. Handle 3 is applied as
    // "/GS3 gs" and listed as /GS3 with a reference to its object.
    pdc_printf(p->output, "/GS%d gs\n", gstate);
    gs->used_on_current_page = 1;
    // An opacity other than 1 brings transparency onto the page, which is reported through
    // pdf_set_autotgroup. This happens in page scope only, not while other content such as a
    // template is being built.
    if (((gs->opacity_fill != -1 && gs->opacity_fill != 1) ||
         (gs->opacity_stroke != -1 && gs->opacity_stroke != 1)) &&
        pdf_get_scope(p) == pdf_state_page)
        pdf_set_autotgroup(p, pdc_true);
}

// Writes each state once, whether or not a page used it. The ids were reserved at creation, so
// pages written earlier can already refer to these objects.
void pdf_write_doc_extgstates(PDF *p)
{
    for (int i = 0; i < p->extgstates->number; i++)
        write_object(p, &p->extgstates->list[i]);
}

void pdf_write_page_extgstates(PDF *p)
{
    bool any = false;
    // A first pass looks for a used state, so that no empty /ExtGState dictionary is written.
    for (int i = 0; i < p->extgstates->number && !any; i++)
        any = p->extgstates->list[i].used_on_current_page != 0;
    if (!any)
        return;
    pdc_puts(p->output, "/ExtGState");
    pdc_begin_dict(p->output);
    for (int i = 0; i < p->extgstates->number; i++) {
        pdf_extgstate &gs = p->extgstates->list[i];
        if (!gs.used_on_current_page)
            continue;
        // Clearing the flag while writing prepares the list for the next page. A second call for
        // the same page would therefore write nothing.
        gs.used_on_current_page = 0;
        pdc_printf(p->output, "/GS%d", i);
        pdc_printf(p->output, " %ld 0 R", static_cast<long>(gs.obj_id));
    }
    pdc_end_dict(p->output);
}

// Collects the handles used on the page instead of writing them, and clears the flags as
// pdf_write_page_extgstates does; whichever of the two runs first gets the entries.
int pdf_get_page_extgstates(PDF *p, int *list, int capacity)
{
    int n = 0;
    for (int i = 0; i < p->extgstates->number; i++) {
        pdf_extgstate &gs = p->extgstates->list[i];
        if (!gs.used_on_current_page)
            continue;
        gs.used_on_current_page = 0;
        // Handles beyond the capacity are counted but not stored, so the result may exceed
        // capacity. Their flags are cleared as well, even with a null list, so a call made just to
        // learn the count uses up the entries.
        if (n < capacity && list != nullptr)
            list[n] = i;
        n++;
    }
    return n;
}
