/* Stand-ins for the set-up, tear-down and service hooks of library
 * subsystems that are not part of the library yet.  Each one does the least
 * its callers need.  They are weak: a subsystem's own definition takes
 * their place; the subsystem then removes the stand-in from this file. */
#include "p_intern.h"

#include "pc_util.h"

/* fonts and encodings */

/* The defaults that the deprecated font parameters set.  The tag tells the
 * stand-ins their own record from the font module's. */
#define PDF_FONTOPT_STANDIN_TAG 0x46535441u

struct pdf_font_options {
    pdc_uint32 tag;
    double subsetlimit;
    double subsetminsize;
    pdc_bool autosubsetting;
    pdc_bool autocidfont;
    pdc_bool unicodemap;
};

namespace {

const pdc_defopt font_default_options[] = {
    {"subsetlimit", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, 100.0, nullptr},
    {"subsetminsize", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"autosubsetting", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"autocidfont", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"unicodemap", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE
};

}  // namespace

PDF_STANDIN void pdf_init_font_options(PDF *p, pdf_font_options *fo)
{
    if (fo == nullptr) {
        if (p->font_defaults == nullptr)
            p->font_defaults = static_cast<pdf_font_options *>(
                pdc_malloc(p->core, sizeof(pdf_font_options), "pdf_init_font_options"));
        fo = p->font_defaults;
        fo->tag = PDF_FONTOPT_STANDIN_TAG;
        fo->subsetlimit = 100;
        fo->subsetminsize = 100;
        fo->autosubsetting = pdc_true;
        fo->autocidfont = pdc_true;
        fo->unicodemap = pdc_true;
    } else if (p->font_defaults != nullptr) {
        *fo = *p->font_defaults;
    }
}

PDF_STANDIN void pdf_cleanup_font_curroptions(PDF *p)
{
    if (p->font_defaults != nullptr) {
        pdf_font_options *fo = p->font_defaults;
        p->font_defaults = nullptr;
        pdc_free(p->core, fo);
    }
}

PDF_STANDIN void pdf_parse_font_options(PDF *p, const char *optlist)
{
    pdc_resopt *resopts =
        pdc_parse_optionlist(p->core, optlist, font_default_options, pdc_true);
    pdf_font_options *fo = p->font_defaults;
    if (fo != nullptr && fo->tag == PDF_FONTOPT_STANDIN_TAG) {
        pdc_get_optvalues("subsetlimit", resopts, &fo->subsetlimit, nullptr);
        pdc_get_optvalues("subsetminsize", resopts, &fo->subsetminsize, nullptr);
        pdc_get_optvalues("autosubsetting", resopts, &fo->autosubsetting, nullptr);
        pdc_get_optvalues("autocidfont", resopts, &fo->autocidfont, nullptr);
        pdc_get_optvalues("unicodemap", resopts, &fo->unicodemap, nullptr);
    }
    pdc_cleanup_optionlist(p->core, resopts);
}

PDF_STANDIN double pdf_get_font_option_default(PDF *p, const char *key)
{
    const pdf_font_options *fo = p->font_defaults;
    if (fo == nullptr || fo->tag != PDF_FONTOPT_STANDIN_TAG)
        return 0;
    if (pdc_stricmp(key, "subsetlimit") == 0)
        return fo->subsetlimit;
    if (pdc_stricmp(key, "subsetminsize") == 0)
        return fo->subsetminsize;
    if (pdc_stricmp(key, "autosubsetting") == 0)
        return fo->autosubsetting;
    if (pdc_stricmp(key, "autocidfont") == 0)
        return fo->autocidfont;
    if (pdc_stricmp(key, "unicodemap") == 0)
        return fo->unicodemap;
    return 0;
}

/* No font can be set while there are no fonts. */
PDF_STANDIN const char *pdf_get_font_char_option(PDF *p, int item)
{
    const char *key = item == 3 ? "fontencoding" : item == 4 ? "fontname" : "fontstyle";
    pdf_raise(p->core, 2240, key, nullptr, nullptr, nullptr);
}

PDF_STANDIN double pdf_get_font_float_option(PDF *p, int)
{
    pdf_raise(p->core, 2240, "monospace", nullptr, nullptr, nullptr);
}

/* Font handles never pass the handle check while there are no fonts. */
PDF_STANDIN double pdf__info_font(PDF *, int, const char *, const char *) { return 0; }
PDF_STANDIN double pdf_get_font_metric(PDF *, int, const char *) { return 0; }
PDF_STANDIN pdc_bool pdf_get_font_is_faked(PDF *, int, int) { return pdc_false; }

PDF_STANDIN void pdf_init_fonts(PDF *) {}
PDF_STANDIN void pdf_cleanup_fonts(PDF *) {}

/* writer and document */
PDF_STANDIN void pdf_cleanup_linearization(PDF *, pdc_bool) {}

/* destinations */
PDF_STANDIN void pdf_set_openaction(PDF *, const char *) {}
PDF_STANDIN void pdf_cleanup_destination(PDF *, pdf_dest *) {}
PDF_STANDIN pdf_dest *pdf_parse_destination_optlist(PDF *, const char *, int, int) { return nullptr; }

/* graphics and pages: reachable only with a page open */
PDF_STANDIN void pdf_delete_paths(PDF *) {}
PDF_STANDIN void pdf_set_fillrule(PDF *, const char *) {}
PDF_STANDIN const char *pdf_get_fillrule(PDF *) { return "winding"; }
PDF_STANDIN double pdf_get_gstate_value(PDF *, const char *) { return 0; }

/* colour: handles never pass the handle check while there are no colour
 * spaces or profiles */
PDF_STANDIN void pdf_add_iccbasedcolor(PDF *, int, int) {}
PDF_STANDIN int pdf_get_iccbasedcolor(PDF *, int) { return -1; }
PDF_STANDIN void pdf_set_default_colorspace(PDF *, int, int) {}
PDF_STANDIN int pdf_get_default_colorspace(PDF *, int) { return -1; }
PDF_STANDIN int pdf_get_icc_components(PDF *, int) { return 0; }
PDF_STANDIN int pdf_get_outputintent_components(PDF *) { return 0; }

/* images: image handles never pass the handle check while there are none */
PDF_STANDIN int pdf_get_image_iccprofile(PDF *, int) { return -1; }
PDF_STANDIN void pdf_get_image_size(PDF *, int, double *width, double *height)
{
    *width = 0;
    *height = 0;
}
PDF_STANDIN void pdf_get_image_resolution(PDF *, int, double *resx, double *resy)
{
    *resx = 0;
    *resy = 0;
}
PDF_STANDIN int pdf_get_image_orientation(PDF *, int) { return 1; }

/* resource entries: nothing is used while their modules are missing */
PDF_STANDIN void pdf_write_page_fonts(PDF *) {}
PDF_STANDIN void pdf_write_page_colorspaces(PDF *) {}
PDF_STANDIN void pdf_write_page_pattern(PDF *) {}
PDF_STANDIN void pdf_write_page_shadings(PDF *) {}
PDF_STANDIN void pdf_write_xobjects(PDF *) {}
PDF_STANDIN void pdf_write_page_extgstates(PDF *) {}
PDF_STANDIN void pdf_layer_write_page_ocg_props(PDF *) {}

/* import */
PDF_STANDIN void pdf_init_jov(PDF *) {}
PDF_STANDIN void pdf_cleanup_jov(PDF *) {}

/* Text state: while no page is open the values stay with the object. */
PDF_STANDIN void pdf_set_tstate(PDF *p, double value, int sel)
{
    if (sel >= 0 && sel < PDF_TSTATE_COUNT)
        p->tstate_defaults[sel] = value;
}

PDF_STANDIN double pdf_get_tstate(PDF *p, int sel)
{
    if (sel >= 0 && sel < PDF_TSTATE_COUNT)
        return p->tstate_defaults[sel];
    return 0;
}

PDF_STANDIN int pdf_get_hypertextencoding(PDF *p, const char *encoding, int *codepage,
                              pdc_bool verbose)
{
    *codepage = 0;
    if (encoding == nullptr || *encoding == 0 || pdc_stricmp(encoding, "unicode") == 0)
        return PDC_ENC_UNICODE;
    if (pdc_stricmp(encoding, "auto") == 0 || pdc_stricmp(encoding, "host") == 0 ||
        pdc_stricmp(encoding, "winansi") == 0)
        return PDC_ENC_WINANSI;
    if (pdc_stricmp(encoding, "pdfdoc") == 0)
        return PDC_ENC_PDFDOC;
    pdc_set_errmsg(p->core, 2640, encoding, nullptr, nullptr, nullptr);
    if (verbose)
        pdc_rethrow(p->core);
    return PDC_ENC_HOST;
}

PDF_STANDIN int pdf_get_hypertextencoding_param(PDF *p, int *codepage)
{
    if (p->hypertextencoding == PDC_ENC_HOST) {
        p->hypertextencoding = pdf_get_hypertextencoding(p, "auto", &p->hypertextcodepage,
                                                         pdc_true);
        pdf_check_hypertextencoding(p, p->hypertextencoding);
    }
    if (codepage != nullptr)
        *codepage = p->hypertextcodepage;
    return p->hypertextencoding;
}

PDF_STANDIN int pdf_font_get_encoding(PDF *, pdf_font *, int *codepage)
{
    *codepage = 0;
    return PDC_ENC_WINANSI;
}

PDF_STANDIN const char *pdf_get_encoding_name(PDF *, int enc, pdf_font *)
{
    switch (enc) {
    case PDC_ENC_UNICODE:
        return "unicode";
    case -1:
        return "cid";
    case PDC_ENC_WINANSI:
        return "winansi";
    case PDC_ENC_PDFDOC:
        return "pdfdoc";
    default:
        return "";
    }
}
