/* Block filling: text lines and Textflows, images and pages of other
 * documents put into the Blocks of a placed imported page, with the
 * Block's status, default contents, background and border, rotation and
 * the error policy (p_block.h).
 *
 * The Block's properties and the caller's options become the option
 * lists of the engines that place the contents; the caller's options come
 * last in each list and so win. */
#include "p_block.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "jov_page.h"
#include "jov_source.h"
#include "p_extgstate.h"
#include "p_fit.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_image.h"
#include "p_jov.h"
#include "p_page.h"
#include "p_params.h"
#include "p_text.h"
#include "p_textflow.h"
#include "p_textline.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_unistr.h"
#include "pc_util.h"


namespace {

const pdc_keyconn bstatus_keylist[] = {
    {"active", block_active}, {"ignore", block_ignore}, {"static", block_static},
    {"ignoredefault", block_ignoredefault}, PDC_KEY_TERMINATE};
const pdc_keyconn dpi_keylist[] = {{"none", -999999}, {"internal", 0}, PDC_KEY_TERMINATE};

/* the rows every filler has */
const pdc_defopt block_rows[] = {
    {"Rect", PDC_OT_FLOAT, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"Status", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, bstatus_keylist},
    {"backgroundcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 64.0, nullptr},
    {"bordercolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 64.0, nullptr},
    {"linewidth", PDC_OT_DOUBLE, 0u, 1, 1, 0.000015, PDC_FLOAT_MAX, nullptr},
    {"jovwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"refpoint", PDC_OT_SCALAR, 0u, 2, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE};

const pdc_defopt text_block_rows[] = {
    {"textflow", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"textflowhandle", PDC_OT_INTEGER, 0u, 1, 1, -1.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

/* Textflow fitting options */
const pdc_defopt tffit_rows[] = {
    {"verticalalign", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"linespreadlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"firstlinedist", PDC_OT_STRING, 0u, 1, 1, 0.0, 64.0, nullptr},
    {"lastlinedist", PDC_OT_STRING, 0u, 1, 1, 0.0, 64.0, nullptr},
    {"minfontsize", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"mingapwidth", PDC_OT_STRING, 0u, 1, 1, 0.0, 64.0, nullptr},
    {"maxlines", PDC_OT_STRING, 0u, 1, 1, 0.0, 64.0, nullptr},
    {"returnatmark", PDC_OT_INTEGER, 0u, 1, 1, -1.0, PDC_INT_MAX, nullptr},
    {"createfittext", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"truncatetrailingwhitespace", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"exchangefillcolors", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"exchangestrokecolors", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"fontscale", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"rewind", PDC_OT_INTEGER, 0u, 1, 1, -1.0, 1.0, nullptr},
    {"showtabs", PDC_OT_STRING, 0u, 1, 1, 0.0, 64.0, nullptr},
    {"wrap", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"createlastindent", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"blind", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"showborder", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fitmethod", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"orientate", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    PDC_OPT_TERMINATE};

/* Textflow formatting options beside the text and font options */
const pdc_defopt tfformat_rows[] = {
    {"adjustmethod", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"alignment", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"begoptlistchar", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"endoptlistchar", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"hyphenchar", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"tabalignchar", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"charmapping", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"charclass", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"comment", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"macro", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"minlinecount", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"minspacing", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"maxspacing", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"hortabsize", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"hortabmethod", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"ruler", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"tabalignment", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"avoidemptybegin", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"avoidbreak", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"parindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"lastalignment", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"leading", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"leftindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"rightindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"spreadlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"nofitlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"return", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"textlen", PDC_OT_STRING, 0u, 1, 1, 0.0, 32.0, nullptr},
    {"textwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fixedtextformat", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fixedleading", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"mark", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"advancedlinebreak", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"locale", PDC_OT_STRING, 0u, 1, 1, 0.0, 127.0, nullptr},
    {"weblink", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"locallink", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"pdflink", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

/* the font-loading options of a text line, which the filler loads itself */
const pdc_defopt font_rows[] = {PDF_FONT_LOAD_OPTIONS, PDC_OPT_TERMINATE};

const char *const image_fit_names[] = {
    "scale", "gstate", "boxsize", "margin", "shrinklimit", "position", "matchbox", "blind",
    "fitmethod", "rotate", "orientate", "showborder", "ignoreorientation",
    "ignoreclippingpath", "imagewarning", "dpi", nullptr};
const char *const pdf_fit_names[] = {
    "scale", "gstate", "boxsize", "margin", "shrinklimit", "position", "matchbox", "blind",
    "fitmethod", "rotate", "orientate", "showborder", nullptr};

using table = std::vector<pdc_defopt>;

void append(table &t, const pdc_defopt *rows, const char *const *only = nullptr)
{
    for (const pdc_defopt *d = rows; d->name != nullptr; d++) {
        if (only != nullptr) {
            bool in = false;
            for (const char *const *n = only; *n != nullptr && !in; n++)
                in = std::strcmp(*n, d->name) == 0;
            if (!in)
                continue;
        }
        bool dup = false;
        for (const pdc_defopt &e : t)
            dup = dup || std::strcmp(e.name, d->name) == 0;
        if (!dup)
            t.push_back(*d);
    }
}

/* sorted by name, which spares the option parser sorting it per call */
const pdc_defopt *finish(table &t)
{
    std::sort(t.begin(), t.end(),
              [](const pdc_defopt &a, const pdc_defopt &b) { return std::strcmp(a.name, b.name) < 0; });
    t.push_back(PDC_OPT_TERMINATE);
    return t.data();
}

const pdc_defopt *textblock_options()
{
    static table t = [] {
        table x;
        append(x, block_rows);
        append(x, text_block_rows);
        append(x, pdf_get_fit_textline_options());
        append(x, tffit_rows);
        append(x, tfformat_rows);
        finish(x);
        return x;
    }();
    return t.data();
}

const pdc_defopt *imageblock_options()
{
    static table t = [] {
        table x;
        static const pdc_defopt dpi_row[] = {
            {"dpi", PDC_OT_SCALAR, 0u, 1, 2, 0.0, PDC_INT_MAX, dpi_keylist}, PDC_OPT_TERMINATE};
        append(x, block_rows);
        append(x, dpi_row);
        append(x, pdf_fit_xobject_options, image_fit_names);
        finish(x);
        return x;
    }();
    return t.data();
}

const pdc_defopt *pdfblock_options()
{
    static table t = [] {
        table x;
        append(x, block_rows);
        append(x, pdf_fit_xobject_options, pdf_fit_names);
        finish(x);
        return x;
    }();
    return t.data();
}

/* the create side of a Textflow: text, font and formatting options */
const pdc_defopt *tfcreate_options() { return pdf_get_create_textflow_options(); }

const pdc_defopt *find_def(const pdc_defopt *t, const std::string &key, bool *negated)
{
    *negated = false;
    for (const pdc_defopt *d = t; d->name != nullptr; d++) {
        if (pdc_stricmp(key.c_str(), d->name) == 0)
            return d;
        if (d->type == PDC_OT_BOOLEAN && key.size() > 2 &&
            pdc_stricmp(key.c_str() + 2, d->name) == 0 && pdc_strincmp(key.c_str(), "no", 2) == 0) {
            *negated = true;
            return d;
        }
    }
    return nullptr;
}

/* One option of a list, its key and value as they were written. */
struct optpair {
    std::string key;   /* as the table names it */
    std::string value; /* raw, with its braces */
};

/* the items of an option list with their raw text (braces kept) */
std::vector<std::string> raw_items(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0, n = s.size();
    if (n >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '='; };
    while (i < n) {
        while (i < n && sep(s[i]))
            i++;
        if (i >= n)
            break;
        size_t start = i;
        int depth = 0;
        while (i < n && (depth > 0 || !sep(s[i]))) {
            if (s[i] == '\\' && i + 1 < n) {
                i += 2;
                continue;
            }
            if (s[i] == '{')
                depth++;
            else if (s[i] == '}')
                depth--;
            i++;
        }
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

/* the pairs of a list that the table knows (a list already checked) */
std::vector<optpair> pairs_of(const std::string &list, const pdc_defopt *t)
{
    std::vector<optpair> out;
    std::vector<std::string> items = raw_items(list);
    for (size_t i = 0; i < items.size();) {
        bool neg = false;
        const pdc_defopt *d = find_def(t, items[i], &neg);
        if (d != nullptr && d->type == PDC_OT_BOOLEAN) {
            std::string v = neg ? "false" : "true";
            if (i + 1 < items.size() && (pdc_stricmp(items[i + 1].c_str(), "true") == 0 ||
                                         pdc_stricmp(items[i + 1].c_str(), "false") == 0)) {
                v = items[i + 1];
                i += 2;
            } else {
                i += 1;
            }
            out.push_back({d->name, v});
            continue;
        }
        if (i + 1 >= items.size())
            break;
        if (d != nullptr)
            out.push_back({d->name, items[i + 1]});
        i += 2;
    }
    return out;
}

/* the part of list whose options the target table has, but none of skip */
std::string filtered(const std::string &list, const pdc_defopt *source,
                     const pdc_defopt *target, std::initializer_list<const char *> skip = {})
{
    std::string out;
    for (const optpair &o : pairs_of(list, source)) {
        bool neg;
        bool drop = find_def(target, o.key, &neg) == nullptr;
        for (const char *s : skip)
            drop = drop || pdc_stricmp(s, o.key.c_str()) == 0;
        if (!drop)
            out += o.key + " " + o.value + " ";
    }
    return out;
}

/* The state of one fill call, undone on every way out. */
struct fill_call {
    PDF *p;
    pdf_block_options bo;
    pdf_block_props props;
    pdf_block_reader_context ctx;
    pdf_image *img = nullptr;
    jov *j = nullptr;
    int page = -1;
    int saved_sl = 0;
    double saved_ydir = 1;
    bool saved = false;             /* the graphics state was saved for the Block */
    bool blind = false;
    std::string optlist;
    pdc_resopt *r = nullptr;
    /* default contents opened by the call */
    int default_image = -1;
    int default_doc = -1;
    int default_page = -1;
    int textflow = -1;
    bool textflow_owned = false;
    int font = -1;    /* created here and not handed to the caller */
    /* the lists made of the Block and the caller's options: the cache
     * entry's, or the call's own when the read is not kept */
    pdf_block_cache::lists own_lists;
    pdf_block_cache::lists *made = &own_lists;

    explicit fill_call(PDF *pp) : p(pp) { pdf_init_block_options(pp, &bo); }

    void close_defaults()
    {
        if (default_page >= 0)
            pdf_cleanup_image(p, default_page);
        if (default_doc >= 0)
            pdf__close_jov(p, default_doc);
        if (default_image >= 0)
            pdf_cleanup_image(p, default_image);
        default_page = default_doc = default_image = -1;
    }

    void restore_graphics(bool ok)
    {
        if (p->page != nullptr)
            p->page->y_direction = saved_ydir;
        if (blind) {
            if (p->page != nullptr && p->page->ppt != nullptr)
                pdf_get_gstate(p)->ctm = bo.saved_ctm;
            return;
        }
        if (!saved || p->page == nullptr || p->page->ppt == nullptr)
            return;
        if (ok) {
            pdf__restore(p);
        } else {
            while (p->page->ppt->sl > saved_sl)
                pdf__restore(p);
        }
        saved = false;
    }
};

const char *page_text(PDF *p, int n) { return pdc_errprintf(p->core, "%d", n); }

/* the common start of the three fillers */
void begin_fill(fill_call &c, int page, const char *blockname, const char *optlist,
                const pdc_defopt *table, int targets)
{
    PDF *p = c.p;
    pdc_core *pdc = p->core;
    if (blockname == nullptr || *blockname == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "blockname");
    c.img = pdf_jov_page_of(p, page);
    c.page = page;
    c.j = pdf_jov_of(p, c.img->jov_document);
    jov_pg *pg = jov_page_record(c.j, c.img->jov_page);
    c.ctx.pagenumber = pg != nullptr ? pg->pagenum : 0;
    c.ctx.blockname = blockname;
    c.ctx.filename = JOV_get_filename(c.j);
    c.ctx.p = p;
    c.ctx.logging = pdc_logg_is_enabled(pdc, 1, trc_jov);
    if (!c.img->placed)
        pdf_raise<PDF_E_CANT_PROCESS_BLOCKS>(pdc, c.ctx.filename.c_str(),
                                             page_text(p, c.ctx.pagenumber));
    c.props.targets = targets;
    c.bo.errorpolicy = p->params->errorpolicy;
    if (optlist != nullptr && *optlist != 0) {
        c.optlist = optlist;
        c.r = pdc_parse_optionlist(pdc, optlist, table, pdc_true);
        pdf_get_block_options(p, &c.bo, c.r);
        int b = 0;
        if (pdc_get_optvalues("blind", c.r, &b, nullptr) > 0)
            c.blind = b != 0;
    } else {
        c.bo.errorpolicy = pdf_get_errorpolicy(p, nullptr, c.bo.errorpolicy);
    }
    if (p->page != nullptr) {
        c.saved_ydir = p->page->y_direction;
        if (p->page->ppt != nullptr)
            c.saved_sl = p->page->ppt->sl;
    }
}

/* The Block box in the coordinates of the placed page: the matrix the
 * contents stand in, the reference point and the box size. */
struct block_box {
    pdc_matrix frame;
    double ref[2];
    double size[2];
};

/* What the frame will be drawn with, checked before anything of it is
 * written, so that a bad Block fails under the caller's error policy:
 * a box of no width or height holds nothing, and a border needs a line
 * width that can be drawn. */
void check_block_box(fill_call &c, const double *size)
{
    PDF *p = c.p;
    pdc_core *pdc = p->core;
    bool boxsize = c.r != nullptr && pdc_get_optvalues("boxsize", c.r, nullptr, nullptr) > 0;
    const char *bad = nullptr;
    if (!(size[0] > PDC_FLOAT_PREC && size[1] > PDC_FLOAT_PREC))
        bad = boxsize ? "boxsize" : "Rect";
    else if (!c.blind && ((c.bo.explicit_mask >> bk_bordercolor) & 1u) &&
             c.bo.border.type != color_none &&
             !(c.bo.linewidth >= PDC_FLOAT_PREC && c.bo.linewidth <= PDC_FLOAT_MAX))
        bad = "linewidth";
    if (bad != nullptr)
        pdf_raise<PDF_E_BLOCK_INVALID_VALUE>(pdc, pdc_errprintf(pdc, "%.256s", c.ctx.blockname.c_str()),
                                             bad, c.ctx.filename.c_str(),
                                             page_text(p, c.ctx.pagenumber));
}

block_box block_geometry(fill_call &c)
{
    PDF *p = c.p;
    /* loading the default contents may have moved the slot table */
    c.img = pdf_get_image(p, c.page);
    pdf_image *img = c.img;
    block_box box;

    /* The Block box lies in the upright page, the page matrix's image of
     * the page box.  A page placed with cloneboxes has its form drawn
     * without that matrix, so the contents go back through its inverse
     * and stand upright on the cloned, rotated page. */
    pdc_matrix m;
    jov_page_matrix(c.j, img->jov_page, img->bbox_options.v1, 0, &m, nullptr);
    pdc_matrix frame = img->placed_matrix, inverse = img->placed_inverse;
    if (img->bbox_options.v2) {
        pdc_invert_matrix(p->core, &frame, &m);
        pdc_multiply_matrix(&img->placed_matrix, &frame);
        pdc_invert_matrix(p->core, &inverse, &frame);
    }
    box.frame = frame;

    /* Rect through the page matrix */
    const double *r = c.bo.rect;
    double x1 = m.a * r[0] + m.c * r[1] + m.e, y1 = m.b * r[0] + m.d * r[1] + m.f;
    double x2 = m.a * r[2] + m.c * r[3] + m.e, y2 = m.b * r[2] + m.d * r[3] + m.f;
    double llx = std::fmin(x1, x2), lly = std::fmin(y1, y2);
    double w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);

    /* refpoint and boxsize in output coordinates */
    double *ref = box.ref, *size = box.size;
    ref[0] = llx;
    ref[1] = lly;
    size[0] = w;
    size[1] = h;
    double v[2];
    if (c.r != nullptr && pdc_get_optvalues("refpoint", c.r, v, nullptr) > 0) {
        if (c.saved_ydir < 0)
            v[1] = pdf_get_pageheight(p) - v[1];
        pdc_transform_point(&inverse, v[0], v[1], &ref[0], &ref[1]);
    }
    if (c.r != nullptr && pdc_get_optvalues("boxsize", c.r, v, nullptr) > 0) {
        pdc_matrix inv = inverse;
        inv.e = inv.f = 0;
        double bx, by;
        pdc_transform_point(&inv, v[0], v[1], &bx, &by);
        size[0] = std::fabs(bx);
        size[1] = std::fabs(by);
    }
    check_block_box(c, size);
    return box;
}

/* The frame set for the contents of the Block box and the box drawn. */
void draw_block_box(fill_call &c, const block_box &box)
{
    PDF *p = c.p;
    int kept = c.bo.errorpolicy;
    const double *ref = box.ref, *size = box.size;

    if (!c.blind) {
        c.bo.errorpolicy = errpol_exception;
        pdf__save(p);
        c.saved = true;
        pdf_setmatrix_e(p, &box.frame);
    } else {
        c.bo.saved_ctm = pdf_get_gstate(p)->ctm;
        pdf_get_gstate(p)->ctm = box.frame;
    }
    p->page->y_direction = 1;

    /* rotation about the reference point */
    double rotate = 0;
    if (c.r == nullptr || pdc_get_optvalues("rotate", c.r, &rotate, nullptr) == 0)
        rotate = c.props.rotate;
    if (std::fabs(rotate) > 0.000001) {
        pdc_matrix t, rot, back, all;
        pdc_translation_matrix(ref[0], ref[1], &t);
        pdc_rotation_matrix(rotate, &rot);
        pdc_translation_matrix(-ref[0], -ref[1], &back);
        /* points: to the origin, turned, back to the reference point */
        all = t;
        pdc_multiply_matrix(&rot, &all);
        pdc_multiply_matrix(&back, &all);
        if (!c.blind) {
            pdf_concat_raw(p, &all);
        } else {
            pdc_matrix &ctm = pdf_get_gstate(p)->ctm;
            pdc_matrix n = ctm;
            pdc_multiply_matrix(&all, &n);
            ctm = n;
        }
    }

    /* background, border, graphics state */
    if (!c.blind) {
        if (((c.bo.explicit_mask >> bk_backgroundcolor) & 1u) && c.bo.background.type != color_none) {
            pdf_set_coloropt(p, pdf_fill, &c.bo.background);
            pdf__rect(p, ref[0], ref[1], size[0], size[1]);
            pdf__fill(p);
        }
        if (((c.bo.explicit_mask >> bk_bordercolor) & 1u) && c.bo.border.type != color_none) {
            pdf__setlinewidth(p, c.bo.linewidth);
            pdf_set_coloropt(p, pdf_stroke, &c.bo.border);
            pdf__rect(p, ref[0], ref[1], size[0], size[1]);
            pdf__stroke(p);
        }
        if (!c.bo.gstate_optlist.empty()) {
            int gs = pdf__create_gstate(p, c.bo.gstate_optlist.c_str());
            pdf__set_gstate(p, gs);
        }
        c.bo.errorpolicy = kept;
    }
}

/* The Block box in the coordinates of the placed page; the frame drawn.
 * ref and size receive the reference point and the box size. */
void set_and_draw_block_box(fill_call &c, double *ref, double *size)
{
    block_box box = block_geometry(c);
    draw_block_box(c, box);
    ref[0] = box.ref[0];
    ref[1] = box.ref[1];
    size[0] = box.size[0];
    size[1] = box.size[1];
}

/* "boxsize {w h}" with six decimals, as printf's "%.6f" writes them */
std::string boxsize_option(const double *size)
{
    char buf[720];   /* room for two values of any magnitude */
    char *end = buf + sizeof buf;
    std::memcpy(buf, "boxsize {", 9);
    char *at = buf + 9;
    for (int i = 0; i < 2; i++) {
        if (i == 1)
            *at++ = ' ';
        std::to_chars_result r = std::to_chars(at, end - 2, size[i], std::chars_format::fixed, 6);
        if (r.ec != std::errc()) {
            std::snprintf(buf, sizeof buf, "boxsize {%.6f %.6f}", size[0], size[1]);
            return buf;
        }
        at = r.ptr;
    }
    *at++ = '}';
    return std::string(buf, (size_t) (at - buf));
}

/* whether an option list (of the table) gives the option */
bool gives(const std::string &list, const pdc_defopt *t, const char *key)
{
    for (const optpair &o : pairs_of(list, t))
        if (pdc_stricmp(o.key.c_str(), key) == 0)
            return true;
    return false;
}

/* "fillcolor {...} " with the document's default colour, for text that
 * names no fill colour: it must not take the colour of the background
 * painted before it */
std::string default_fillcolor(PDF *p)
{
    pdf_coloropt c;
    pdf_set_default_color(p, &c, pdc_true);
    return "fillcolor " + pdf_coloropt_optvalue(&c) + " ";
}

/* The end of a failed call: everything undone, the error raised or -1. */
int fail(fill_call &c)
{
    PDF *p = c.p;
    c.restore_graphics(false);
    if (c.textflow >= 0) {
        pdc_try_frame frame(p->core);
        try {
            pdf__delete_textflow(p, c.textflow);
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    c.textflow = -1;
    {
        /* the error stays the one that ended the fill */
        pdc_try_frame frame(p->core);
        try {
            c.close_defaults();
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    if (c.bo.errorpolicy == errpol_exception || c.bo.errorpolicy == errpol_forced)
        pdc_rethrow(p->core);
    pdc_check_rethrow(p->core);
    return -1;
}

/* the Block through the cache of the template's document */
void read_block(fill_call &c)
{
    PDF *p = c.p;
    pdf_block_cache::entry *e =
        pdf_read_block_cached(p, p->jov->docs[(size_t) c.img->jov_document].blocks, c.j,
                              c.img->jov_page, &c.ctx, &c.bo, &c.props, c.r, c.optlist);
    c.made = e != nullptr ? &e->made : &c.own_lists;
}

/* "name": only a plain name of the search path; absolute paths and paths
 * leading upwards are refused, so a template can't pull in any file */
bool plain_default_name(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() > 1 && name[1] == ':')
        return false;
    size_t i = 0;
    while (i <= name.size()) {
        size_t e = name.find_first_of("/\\", i);
        if (e == std::string::npos)
            e = name.size();
        if (name.compare(i, e - i, "..") == 0)
            return false;
        i = e + 1;
    }
    return true;
}

/* the default file as the search path finds it, refused otherwise */
std::string default_file(fill_call &c)
{
    PDF *p = c.p;
    const std::string &name = c.props.defaultfile;
    std::string plain = name;
    if (pdc_is_utf8_bom(plain.c_str()))
        plain.erase(0, 3);
    /* refused by name, not looked for: the message must not say "not found" */
    if (!plain_default_name(plain)) {
        pdc_error<PDC_E_FILE_BADNAME>(p->core, plain.c_str());
    }
    return plain;
}

/* the option "imagewarning" or "jovwarning" for a default's opening */
const char *warning_value(const fill_call &c)
{
    return c.bo.errorpolicy == errpol_exception || c.bo.errorpolicy == errpol_forced ? "true"
                                                                                      : "false";
}

/* A default image or page opened before in this output document under
 * key, while its slot still holds it; -1 otherwise. */
int kept_default(PDF *p, const std::string &key)
{
    std::vector<pdf_jov_state::block_default> &kept = p->jov->block_defaults;
    for (size_t i = 0; i < kept.size(); i++) {
        if (kept[i].key != key)
            continue;
        const pdf_jov_state::block_default &d = kept[i];
        const pdf_image_state *is = p->images;
        bool doc_open = d.doc < 0 || ((size_t) d.doc < p->jov->docs.size() &&
                                      p->jov->docs[(size_t) d.doc].j != nullptr);
        if (doc_open && is != nullptr && d.page >= 0 && d.page < is->images_capacity &&
            is->images[d.page].in_use && is->images[d.page].jov_document == d.doc)
            return d.page;
        kept.erase(kept.begin() + (std::ptrdiff_t) i);
        break;
    }
    return -1;
}

/* The default image of an image Block: loaded once per output document and
 * placed again by every fill that needs it. */
int default_image(fill_call &c, const std::string &file)
{
    PDF *p = c.p;
    std::string opts = std::string("imagewarning=") + warning_value(c) + " " + c.bo.image_optlist;
    std::string key = "image" + std::string(1, '\0') + file + '\0' + opts;
    int kept = kept_default(p, key);
    if (kept >= 0)
        return kept;
    c.default_image = pdf__load_image(p, "auto", file.c_str(), opts.c_str());
    if (c.default_image < 0)
        pdc_rethrow(p->core);
    p->jov->block_defaults.push_back({std::move(key), -1, c.default_image});
    int image = c.default_image;
    c.default_image = -1;
    return image;
}

/* The default page of a PDF Block: imported once per output document and
 * placed again by every fill that needs it. */
int default_pdf_page(fill_call &c, const std::string &file)
{
    PDF *p = c.p;
    pdc_core *pdc = p->core;
    std::string opts = std::string("jovwarning ") + warning_value(c);
    std::string key = "pdf" + std::string(1, '\0') + file + '\0' +
                      std::to_string(c.props.defaultpdfpage) + '\0' + opts;
    int kept = kept_default(p, key);
    if (kept >= 0)
        return kept;
    c.default_doc = pdf__open_jov(p, file.c_str(), 0, opts.c_str());
    if (c.default_doc < 0)
        pdc_rethrow(pdc);
    c.default_page = pdf__open_jov_page(p, c.default_doc, c.props.defaultpdfpage, opts.c_str());
    if (c.default_page < 0)
        pdc_rethrow(pdc);
    p->jov->block_defaults.push_back({std::move(key), c.default_doc, c.default_page});
    int page = c.default_page;
    c.default_doc = c.default_page = -1;
    return page;
}

/* the image and PDF fillers after the common start */
int fill_xobject(fill_call &c, int content, bool image)
{
    PDF *p = c.p;
    pdc_core *pdc = p->core;
    pdc_try_frame frame(pdc);
    try {
        read_block(c);
        int st = c.bo.status;
        bool has_default = c.props.has_defaultfile;
        /* 1 */
        if ((st == block_active || st == block_ignoredefault) && content == -1 && !has_default)
            pdf_raise<PDF_E_NEITHER_VALID_HANDLE>(pdc, pdc_errprintf(pdc, "%.256s",
                                                                     c.ctx.blockname.c_str()));
        /* 2 */
        if (st == block_ignore || (st == block_ignoredefault && content == -1) ||
            (!has_default && (st == block_static || content == -1)))
            return 1;
        /* 3 */
        int use = content;
        if (content == -1 || st == block_static) {
            std::string file = default_file(c);
            if (image) {
                use = default_image(c, file);
            } else {
                use = default_pdf_page(c, file);
            }
        }
        /* 4 */
        double ref[2], size[2];
        set_and_draw_block_box(c, ref, size);
        /* 5 */
        c.bo.errorpolicy = errpol_exception;
        /* 6 */
        bool &made = image ? c.made->image_made : c.made->pdf_made;
        std::string &base = image ? c.made->image : c.made->pdf;
        if (!made) {
            const pdc_defopt *own = image ? imageblock_options() : pdfblock_options();
            base = "fitmethod auto ";
            base += filtered(c.props.fit, pdf_fit_xobject_options, pdf_fit_xobject_options,
                             {"rotate"});
            base += filtered(c.props.xobject, pdf_fit_xobject_options, pdf_fit_xobject_options);
            base += filtered(c.optlist, own, pdf_fit_xobject_options,
                             {"rotate", "boxsize", "refpoint"});
            if (!image)
                base = filtered(base, pdf_fit_xobject_options, pdf_fit_xobject_options,
                                {"dpi", "ignoreorientation", "ignoreclippingpath",
                                 "imagewarning"});
            made = true;
        }
        std::string list = base;
        list += boxsize_option(size);
        if (c.blind)
            list += " blind true";
        if (image)
            pdf__fit_image(p, use, ref[0], ref[1], list.c_str());
        else
            pdf__fit_jov_page(p, use, ref[0], ref[1], list.c_str());
        c.img = pdf_get_image(p, c.page);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return fail(c);
    }
    c.restore_graphics(true);
    c.close_defaults();
    return 1;
}

/* the library's font defaults that a font load starts from */
std::vector<double> font_defaults(PDF *p)
{
    const pdf_font_options *d = p->fonts != nullptr ? p->fonts->curroptions : nullptr;
    if (d == nullptr)
        return {};
    return {(double) d->autocidfont, (double) d->unicodemap, (double) d->autosubsetting,
            d->subsetlimit, d->subsetminsize, (double) d->subsetting, (double) d->vertical};
}

/* A Block's font is remembered only for loads that the font cache answers
 * alike each time: with no loading options beyond style and width (the
 * Block's own font keys), and without font logging. */
bool plain_font_options(const std::string &rest)
{
    for (const optpair &o : pairs_of(rest, font_rows))
        if (o.key != "fontstyle" && o.key != "monospace")
            return false;
    return true;
}

/* whether a remembered font is what loading it again would give: its slot
 * holds it still, no slot before it holds the same font (the font cache
 * takes the first), and the defaults are those it was loaded with */
bool still_loaded(PDF *p, const pdf_block_cache::font &m)
{
    pdf_font_state *fs = p->fonts;
    if (fs == nullptr || m.handle >= fs->fonts_number || font_defaults(p) != m.defaults)
        return false;
    auto same = [&](const pdf_font *f) {
        return (f->status & FONT_INUSE) && !(f->status & FONT_AUXILIARY) && f->apiname != nullptr &&
               m.apiname == f->apiname && f->encodingname != nullptr &&
               pdc_stricmp(m.encodingname.c_str(), f->encodingname) == 0;
    };
    const pdf_font *f = pdf_get_font(p, m.handle);
    if (!same(f) || f->opt.fontstyle != m.fontstyle || f->opt.monospace != m.monospace ||
        !f->opt.readkerning || (f->ft.isstdfont && f->cidfont))
        return false;
    for (int i = 0; i < m.handle; i++)
        if (same(pdf_get_font(p, i)))
            return false;
    return true;
}

/* A text font (not symbolic) of Type 1 whose built-in encoding is thus a
 * standard 8-bit one, as a core font's is. */
bool standard_text_font(const pdf_font *font)
{
    const fnt_font &ft = font->ft;
    return !ft.issymbfont && (ft.type == fnt_Type1 || ft.type == fnt_MMType1);
}

/* The Block's font: the name and loading options of the caller or the
 * Block.  Without an encoding, text in bytes is tried with the font's own
 * encoding first and otherwise set in Unicode. */
int load_block_font(fill_call &c)
{
    PDF *p = c.p;
    pdc_core *pdc = p->core;
    pdf_block_cache::lists &made = *c.made;
    if (!made.font_made) {
        const pdc_defopt *own = textblock_options();
        std::string fo = filtered(c.props.font, font_rows, font_rows) +
                         filtered(c.optlist, own, font_rows);
        std::string name, encoding, rest;
        for (const optpair &o : pairs_of(fo, font_rows)) {
            if (o.key == "fontname")
                name = o.value;
            else if (o.key == "encoding")
                encoding = o.value;
            else
                rest += o.key + " " + o.value + " ";
        }
        auto unbraced = [](std::string v) {
            if (v.size() >= 2 && v.front() == '{' && v.back() == '}')
                v = v.substr(1, v.size() - 2);
            return v;
        };
        made.fontname = unbraced(name);
        made.encoding = unbraced(encoding);
        made.fontrest = rest;
        made.fontrest_plain = plain_font_options(rest);
        made.format_given = gives(c.props.text, pdf_get_fit_textline_options(), "textformat");
        made.font_made = true;
    }
    const std::string &name = made.fontname, &encoding = made.encoding, &rest = made.fontrest;
    if (!encoding.empty()) {
        int f = pdf__load_font(p, name.c_str(), 0, encoding.c_str(), rest.c_str());
        if (f < 0)
            pdc_rethrow(pdc);
        return f;
    }
    int textformat = p->params->textformat;
    if (c.r != nullptr)
        pdc_get_optvalues("textformat", c.r, &textformat, nullptr);
    pdc_bool charref = pdc->charref;
    if (c.r != nullptr)
        pdc_get_optvalues("charref", c.r, &charref, nullptr);
    bool bytes = !charref && (textformat == pdc_auto || textformat == pdc_auto2 ||
                              textformat == pdc_bytes || textformat == pdc_bytes2);
    /* Text the library reads as it sees fit takes a text font whose own
     * encoding is a standard 8-bit one (a core font's StandardEncoding) in
     * Unicode: that encoding lacks the accented letters the font has.
     * Codes given as bytes keep the font's own encoding. */
    bool standard_ok = textformat == pdc_bytes || textformat == pdc_bytes2 || made.format_given;
    std::string quiet = rest + "fontwarning=false ";

    /* the font the same request gave before, while its slot holds it */
    std::string key = name + '\0' + quiet + '\0' +
                      (!bytes ? "unicode" : standard_ok ? "bytes" : "auto");
    std::shared_ptr<pdf_block_cache> &cache = p->jov->docs[(size_t) c.img->jov_document].blocks;
    bool memo = made.fontrest_plain && !pdc_logg_is_enabled(pdc, 1, trc_font);
    if (memo && cache != nullptr) {
        auto it = cache->fonts.find(key);
        if (it != cache->fonts.end() && still_loaded(p, it->second))
            return it->second.handle;
    }

    int f = -1;
    if (bytes) {
        /* a slot this load fills is new unless the font cache found one */
        int fresh = pdf_find_font_nextslot(p);
        {
            pdc_try_frame frame(pdc);
            try {
                f = pdf__load_font(p, name.c_str(), 0, "builtin", quiet.c_str());
            } catch (const pdc_exception &) {
                frame.catch_intern();
                pdc_check_rethrow(pdc);
                f = -1;
            }
        }
        if (f >= 0 && (!pdf_isusable_builtin_font(p, pdf_get_font(p, f)) ||
                       (!standard_ok && standard_text_font(pdf_get_font(p, f))))) {
            pdf_font *font = pdf_get_font(p, f);
            if (f == fresh && !pdf_isused_font(p, font))
                pdf_cleanup_font(p, font);
            f = -1;
        }
    }
    if (f < 0) {
        f = pdf__load_font(p, name.c_str(), 0, "unicode", quiet.c_str());
        if (f < 0)
            pdc_rethrow(pdc);
    }
    if (memo) {
        if (cache == nullptr)
            cache = std::make_shared<pdf_block_cache>();
        if (cache->fonts.size() >= 256)
            cache->fonts.clear();
        const pdf_font *font = pdf_get_font(p, f);
        cache->fonts[key] = {f, font->apiname != nullptr ? font->apiname : "",
                             font->encodingname != nullptr ? font->encodingname : "",
                             font->opt.fontstyle, font->opt.monospace, font_defaults(p)};
    }
    return f;
}

/* The Block's default text (a PDF text string: UTF-16BE with its mark or
 * PDFDocEncoding) for the font: 8-bit PDFDocEncoding codes for a font in
 * its built-in encoding (two bytes each for a Unicode-capable binding),
 * otherwise UTF-8.  format receives the text format to name. */
std::string default_text_for(PDF *p, const std::string &raw, int font, const char **format)
{
    pdc_core *pdc = p->core;
    bool builtin = pdf_get_font(p, font)->ft.encoding == PDC_ENC_BUILTIN;
    *format = "utf8";
    if (raw.empty())
        return raw;
    if (!builtin) {
        int size = 0;
        char *u = pdc_get_pdfstring(pdc, raw.data(), (int) raw.size(), pdc_utf8, 0, &size);
        std::string out(u != nullptr ? u : "", u != nullptr ? (size_t) size : 0);
        if (u != nullptr)
            pdc_free(pdc, u);
        return out;
    }
    std::string bytes = raw;
    const pdc_byte *s = (const pdc_byte *) raw.data();
    if (raw.size() >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
        /* UTF-16BE to PDFDocEncoding; a character it lacks becomes '?' */
        pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, PDC_ENC_PDFDOC);
        bytes.clear();
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            pdc_ushort uv = (pdc_ushort) ((s[i] << 8) | s[i + 1]);
            int code = uv < 0x80 ? (int) uv
                                 : ev != nullptr ? pdc_get_encoding_bytecode(pdc, ev, uv) : -1;
            bytes.push_back(code > 0 ? (char) code : '?');
        }
    }
    *format = "bytes";
    if (pdc->unicaplang) {
        std::string wide;
        for (char ch : bytes) {
            pdc_ushort u = (pdc_byte) ch;
            wide.append(reinterpret_cast<const char *>(&u), 2);
        }
        *format = "bytes2";
        return wide;
    }
    return bytes;
}

/* The format of the caller's text when the filler loaded the Block's font
 * in Unicode itself, the font's own encoding not fitting it: text whose
 * format auto left to the font stays 8-bit text, as it would be with the
 * font in its own encoding, unless a UTF-16 byte-order mark begins it.
 * Null: the text keeps its format, as it does when the caller or the
 * Block names a format or the Block's font an encoding, and under auto2,
 * in which a Unicode-capable binding hands over UTF-16. */
const char *own_unicode_format(fill_call &c, int font, const std::string &text)
{
    PDF *p = c.p;
    if (!c.made->encoding.empty() || pdf_get_font(p, font)->ft.encoding == PDC_ENC_BUILTIN)
        return nullptr;
    if ((c.r != nullptr && pdc_get_optvalues("textformat", c.r, nullptr, nullptr) > 0) ||
        c.made->format_given)
        return nullptr;
    const pdc_byte *s = (const pdc_byte *) text.data();
    if (text.size() >= 2 && ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE)))
        return nullptr;
    return p->params->textformat == pdc_auto ? "bytes" : nullptr;
}

}  // namespace

int pdf__fill_imageblock(PDF *p, int page, const char *blockname, int image,
                         const char *optlist)
{
    fill_call c(p);
    if (image != -1)
        pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    begin_fill(c, page, blockname, optlist, imageblock_options(), bt_fit | bt_xobject);
    return fill_xobject(c, image, true);
}

int pdf__fill_pdfblock(PDF *p, int page, const char *blockname, int contents,
                       const char *optlist)
{
    fill_call c(p);
    if (contents != -1)
        pdf_jov_page_of(p, contents);
    begin_fill(c, page, blockname, optlist, pdfblock_options(), bt_fit | bt_xobject);
    return fill_xobject(c, contents, false);
}

int pdf__fill_textblock(PDF *p, int page, const char *blockname, const char *text, int len,
                        const char *optlist)
{
    pdc_core *pdc = p->core;
    fill_call c(p);
    c.bo.kind = 4;
    if (blockname == nullptr || *blockname == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "blockname");
    len = pdc_check_text_length(pdc, &text, len, PDC_INT_MAX);
    begin_fill(c, page, blockname, optlist, textblock_options(),
               bt_fit | bt_font | bt_text | bt_textflow);
    bool tfgiven = (c.bo.explicit_mask >> bk_textflowhandle) & 1u;
    int result = 1;

    pdc_try_frame frame(pdc);
    try {
        read_block(c);
        const char *fn = c.ctx.filename.c_str();
        const char *pg = page_text(p, c.ctx.pagenumber);
        const char *bn = pdc_errprintf(pdc, "%.256s", c.ctx.blockname.c_str());
        /* 1 */
        if (!c.bo.textflow && len > PDF_TEXT_MAXLEN)
            pdc_error<PDC_E_STRING_LENGTH_BAD>(pdc, pdc_errprintf(pdc, "%d", len),
                                               pdc_errprintf(pdc, "%d", PDF_TEXT_MAXLEN));
        /* 2 */
        bool skip = false;
        if (tfgiven) {
            if (!c.bo.textflow)
                pdf_raise<PDF_E_BLOCK_INVALID_OPT>(
                    pdc, bn,
                    pdc_errprintf(pdc, "textflow=false textflowhandle=%d",
                                  c.bo.textflowhandle + (pdc->hastobepos ? 1 : 0)),
                    fn, pg);
            skip = c.bo.textflowhandle >= 0;
        }
        int st = c.bo.status;
        std::string usetext;
        std::string fontopts;
        const char *textformat = nullptr;   /* the format the text is read in */
        if (!skip) {
            /* 3 */
            bool empty = len == 0;
            if (st == block_ignore || (st == block_ignoredefault && empty) ||
                (!c.props.has_defaulttext && (st == block_static || empty)))
                return 1;
            /* 4 */
            bool sizegiven = c.props.text.find("fontsize ") != std::string::npos ||
                             (c.r != nullptr && pdc_get_optvalues("fontsize", c.r, nullptr, nullptr) > 0);
            if (!sizegiven)
                pdf_raise<PDF_E_REQ_PROPERTY_OPT>(pdc, fn, pg, "fontsize", bn);
            /* 5: the font, unless the caller gave one */
            int font = -1;
            bool fontgiven = c.r != nullptr && pdc_get_optvalues("font", c.r, &font, nullptr) > 0;
            bool namegiven = c.props.font.find("fontname ") != std::string::npos ||
                             (c.r != nullptr && pdc_get_optvalues("fontname", c.r, nullptr, nullptr) > 0);
            if (!fontgiven) {
                if (!namegiven)
                    pdf_raise<PDF_E_REQ_PROPERTY_OPT>(pdc, fn, pg, "fontname", bn);
                c.font = load_block_font(c);
                font = c.font;
                fontopts = "font " + std::to_string(c.font + (pdc->hastobepos ? 1 : 0)) + " ";
            } else if (namegiven) {
                pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "fontname", "font");
            }
            /* 6: the text */
            if (!empty && st != block_static) {
                usetext.assign(text, (size_t) len);
                if (!fontgiven)
                    textformat = own_unicode_format(c, font, usetext);
            } else {
                usetext = default_text_for(p, c.props.defaulttext, font, &textformat);
            }
        }
        const pdc_defopt *own = textblock_options();
        const pdc_defopt *line = pdf_get_fit_textline_options();
        pdf_block_cache::lists &made = *c.made;
        if (!made.text_made) {
            made.text = filtered(c.props.text, line, line);
            made.text_made = true;
        }
        std::string format;
        if (textformat != nullptr)
            format = std::string(" textformat ") + textformat;
        /* bad text fails the Block before anything of it is drawn: the
         * line's text and options are read and its text converted ahead of
         * the box, the Textflow is made ahead */
        std::string list;
        if (!c.bo.textflow) {
            if (!made.line_made) {
                made.line = made.text + filtered(c.props.fit, line, line, {"rotate"});
                made.line += filtered(
                    filtered(c.optlist, own, line, {"rotate", "boxsize", "refpoint"}), line,
                    line, {"fontname", "encoding"});
                made.line_fill = gives(made.line, line, "fillcolor");
                made.line_made = true;
            }
        } else if (!skip) {
            const pdc_defopt *create = tfcreate_options();
            if (!made.flow_made) {
                made.flow = made.text + filtered(c.props.textflow, create, create);
                made.flow += filtered(c.optlist, own, create, {"fontname", "encoding"});
                made.flow_fill = gives(made.flow, create, "fillcolor");
                made.flow_made = true;
            }
            std::string tflist =
                fontopts + (made.flow_fill ? "" : default_fillcolor(p)) + made.flow + format;
            c.textflow = pdf__create_textflow(p, usetext.c_str(), (int) usetext.size(),
                                              tflist.c_str());
            if (c.textflow < 0)
                pdc_rethrow(pdc);
            c.textflow_owned = !tfgiven;
        }

        if (!c.bo.textflow) {
            /* 7, 8: one line, its options read as the line fitter reads
             * them inside the Block's frame */
            block_box box = block_geometry(c);
            list = "fitmethod auto " + fontopts + (made.line_fill ? "" : default_fillcolor(p)) +
                   made.line + format + " " + boxsize_option(box.size);
            if (c.blind)
                list += " blind true";
            pdc_check_number(pdc, "x", box.ref[0]);
            pdc_check_number(pdc, "y", box.ref[1]);
            int kept = c.bo.errorpolicy;
            if (!c.blind)
                c.bo.errorpolicy = errpol_exception;
            p->page->y_direction = 1;
            pdf_text_options to;
            pdf_fit_options fit;
            bool parsed = pdf_parse_textline_options(p, usetext.c_str(), (int) usetext.size(),
                                                     PDF_TEXT_MAXLEN, &to, &fit,
                                                     list.c_str()) != 0;
            std::optional<pdf_fit_options_guard> fitguard;
            if (parsed) {
                fitguard.emplace(p, &fit);
                /* the whole text state is written after the box, which
                 * changes the fill colour for its background */
                pdf_set_to_mask(p, &to);
            }
            c.bo.errorpolicy = kept;
            if (parsed && !c.blind) {
                pdc_ushort *glyphs = nullptr;
                int n = 0;
                pdf_convert_textstring(p, to.text, to.textlen, 0, &to, nullptr, &glyphs, &n,
                                       pdc_true);
            }
            draw_block_box(c, box);
            if (!c.blind)
                c.bo.errorpolicy = errpol_exception;
            if (parsed)
                pdf_fit_parsed_textline(p, &to, &fit, box.ref[0], box.ref[1], list.c_str());
        } else {
            /* 7, 9: a Textflow */
            double ref[2], size[2];
            set_and_draw_block_box(c, ref, size);
            if (skip) {
                pdf_check_handle(p, c.bo.textflowhandle, PDC_OT_TEXTFLOWHANDLE);
                c.textflow = c.bo.textflowhandle;
                pdc_warning<PDF_E_BLOCK_APPEARANCE_TEXT>(
                    pdc, pdc_errprintf(pdc, "%d", c.textflow + (pdc->hastobepos ? 1 : 0)));
            }
            if (!made.flowfit_made) {
                const pdc_defopt *tffit = pdf_get_fit_textflow_options();
                made.flowfit = filtered(c.props.tffit, tffit_rows, tffit);
                made.flowfit += filtered(c.optlist, own, tffit,
                                         {"rotate", "boxsize", "refpoint", "margin"});
                made.flowfit_made = true;
            }
            std::string fitlist = made.flowfit;
            if (c.blind)
                fitlist += " blind true";
            double mx = c.props.margin[0], my = c.props.margin[1];
            if (c.r != nullptr) {
                double m[2];
                int n = pdc_get_optvalues("margin", c.r, m, nullptr);
                if (n > 0) {
                    mx = m[0];
                    my = n > 1 ? m[1] : m[0];
                }
            }
            c.bo.errorpolicy = errpol_exception;
            pdf__fit_textflow(p, c.textflow, ref[0] + mx, ref[1] + my, ref[0] + size[0] - mx,
                              ref[1] + size[1] - my, fitlist.c_str());
            if (tfgiven)
                result = c.textflow + (pdc->hastobepos ? 1 : 0);
            if (c.textflow_owned)
                pdf__delete_textflow(p, c.textflow);
            c.textflow = -1;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return fail(c);
    }
    c.restore_graphics(true);
    c.close_defaults();
    return result;
}
