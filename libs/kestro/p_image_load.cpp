/* Loading an image into a slot: the option list, the file search, type
 * detection, the checks of each option against the type, the colour space
 * and the call of the format reader. */
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pc_resource.h"
#include "pc_util.h"
#include "pc_virtfile.h"
#include "p_color.h"
#include "p_document.h"
#include "p_handle.h"
#include "p_hyper.h"
#include "p_image.h"
#include "p_params.h"
#include "p_xmp.h"
#include "pc_printf.h"

namespace {

// 3 or 12 would lie inside the 1 to 16 range of the bpc entry below, so it is this word list that
// leaves them out.
const pdc_keyconn bpc_values[] = {
    {"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, PDC_KEY_TERMINATE};
// 2 is missing on purpose of the colour space choice in pdf__load_image, which knows a device
// colour space for 1, 3 and 4 components.
const pdc_keyconn comp_values[] = {{"1", 1}, {"3", 3}, {"4", 4}, PDC_KEY_TERMINATE};
const pdc_keyconn intent_keylist[] = {
    {"Auto", 0}, {"AbsoluteColorimetric", 1}, {"RelativeColorimetric", 2},
    {"Saturation", 3}, {"Perceptual", 4}, PDC_KEY_TERMINATE};
// "direct" has to stay 0: the loader treats any other value as a reference, for which it does not
// open the file for the reader.
const pdc_keyconn reftype_keylist[] = {
    {"direct", 0}, {"fileref", 1}, {"url", 2}, PDC_KEY_TERMINATE};
// The words map to negative numbers so that they cannot collide with plain numbers, whose range in
// the option table starts at 1.
const pdc_keyconn copyglobals_keylist[] = {{"all", -1}, {"current", -2}, PDC_KEY_TERMINATE};

// The names must match the strings with which pdf__load_image asks for values. An option that is
// not given leaves its variable or slot field untouched, so the defaults are set elsewhere: by the
// slot, or by the loader just before it asks.
const pdc_defopt pdf_open_image_options[] = {
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0.0, 127, nullptr},
    {"bitreverse", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"bpc", PDC_OT_INTEGER, PDC_OF_KEYWORDSONLY, 1, 1, 1.0, 16.0, bpc_values},
    {"components", PDC_OT_INTEGER, PDC_OF_KEYWORDSONLY, 1, 1, 1.0, 4.0, comp_values},
    {"height", PDC_OT_INTEGER, 0u, 1, 1, 1.0, PDC_INT_MAX, nullptr},
    {"width", PDC_OT_INTEGER, 0u, 1, 1, 1.0, PDC_INT_MAX, nullptr},
    {"honoriccprofile", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"iccprofile", PDC_OT_ICCPROFILEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"colorize", PDC_OT_COLORHANDLE, PDC_OF_YIELDS, 1, 1, 0.0, 0.0, nullptr},
    {"mask", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"honorclippingpath", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"clippingpathname", PDC_OT_STRING, 0u, 1, 1, 1.0, 255.0, nullptr},
    {"alphachannelname", PDC_OT_STRING, PDC_OF_FILENAME, 1, 1, 0.0, 1024, nullptr},
    {"ignoremask", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"ignoreorientation", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"imagewarning", PDC_OT_BOOLEAN, PDC_OF_DEPRECATED7, 1, 1, 0.0, 0.0, nullptr},
    {"inline", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"interpolate", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"invert", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"jpegoptimize", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"passthrough", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"cascadedflate", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"K", PDC_OT_INTEGER, 0u, 1, 1, -1.0, 1.0, nullptr},
    {"masked", PDC_OT_IMAGEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"page", PDC_OT_INTEGER, 0u, 1, 1, 1.0, PDC_INT_MAX, nullptr},
    {"renderingintent", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, intent_keylist},
    {"reftype", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, reftype_keylist},
    {"template", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"iconname", PDC_OT_STRING, 0u, 1, 1, 1.0, 127.0, nullptr},
    {"OPI-1.3", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"OPI-2.0", PDC_OT_STRING, PDC_OF_YIELDS, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"metadata", PDC_OT_STRING, PDC_OF_PDF14, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"layer", PDC_OT_LAYERHANDLE, PDC_OF_PDF15, 1, 1, 0.0, 0.0, nullptr},
    {"georeference", PDC_OT_STRING, PDC_OF_SPECIAL, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"copyglobals", PDC_OT_INTEGER, 0u, 1, PDC_INT_MAX, 1.0, PDC_INT_MAX, copyglobals_keylist},
    {"imagehandle", PDC_OT_IMAGEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE};

/* name extensions tried for type "auto" when the name is not found */
const char *const pdf_extension_names[] = {
    ".bmp", ".ccitt", ".g3", ".g4", ".fax", ".gif", ".jb2", ".jbig2", ".jpg", ".jpeg",
    ".jpx", ".jp2", ".jpf", ".jpm", ".j2k", ".png", ".raw", ".tif", ".tiff"};

// Works on a copy, byte by byte. The loader uses it for the type word in messages and for the
// upper-case round of the extension search.
std::string upper(const char *s)
{
    std::string u(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

/* the format reader of a type; null for readers still to come */
typedef int (*reader_fp)(PDF *p, int im);
// Raw and template share one reader. pdf__load_image tests for null before it reserves a slot, so
// its later call through this pointer needs no second test. A new image type needs a case here,
// and also an entry in detect_type if "auto" is to find it.
reader_fp reader_of(int type)
{
    switch (type) {
    case pdf_img_bmp:
        return pdf_process_BMP_data;
    case pdf_img_gif:
        return pdf_process_GIF_data;
    case pdf_img_jbig2:
        return pdf_process_JBIG2_data;
    case pdf_img_jpeg2000:
        return pdf_process_JPX_data;
    case pdf_img_ccitt:
        return pdf_process_CCITT_data;
    case pdf_img_jpeg:
        return pdf_process_JPEG_data;
    case pdf_img_png:
        return pdf_process_PNG_data;
    case pdf_img_tiff:
        return pdf_process_TIFF_data;
    case pdf_img_raw:
    case pdf_img_template:
        return pdf_process_RAW_data;
    default:
        return nullptr;
    }
}

// Turns the result of pdf_is_JPX_file into a plain yes or no, so that the test fits the function
// pointer type of the table in detect_type.
pdc_bool is_jpx(PDF *p, pdc_file *fp)
{
    return pdf_is_JPX_file(p, fp) != 0;
}

/* the detectors in the order they are asked */
int detect_type(PDF *p, pdc_file *fp)
{
    // The first detector that says yes decides, so the order matters if two of them would accept
    // the same file. CCITT, raw and template have no entry; for these the caller has to name the
    // type.
    struct {
        int type;
        pdc_bool (*is)(PDF *, pdc_file *);
    } const detectors[] = {
        {pdf_img_bmp, pdf_is_BMP_file},
        {pdf_img_gif, pdf_is_GIF_file},
        {pdf_img_png, pdf_is_PNG_file},
        {pdf_img_tiff, pdf_is_TIFF_file},
        {pdf_img_jpeg, pdf_is_JPEG_file},
        {pdf_img_jpeg2000, is_jpx},
        {pdf_img_jbig2, pdf_is_JBIG2_file},
    };
    for (const auto &d : detectors) {
        // Rewinding before each test lets a detector read from the first byte, wherever the one
        // before it stopped. The second rewind leaves the file at its start for whoever uses it
        // next, match or not.
        pdc_fseek(fp, 0, SEEK_SET);
        const pdc_bool yes = d.is(p, fp);
        pdc_fseek(fp, 0, SEEK_SET);
        if (yes)
            return d.type;
    }
    // No type matched; pdf__load_image tests for a negative value and reports an unknown image
    // type.
    return -1;
}

// Returns a copy that the caller owns and releases with pdc_free, or null if the option was not
// given. The pointer s is read only after the lookup reported a value, as it is not set before.
char *take_string(PDF *p, pdc_resopt *r, const char *key)
{
    char **s;
    if (pdc_get_optvalues(key, r, nullptr, &s))
        return pdc_strdup(p->core, s[0]);
    return nullptr;
}

}  // namespace

// The common end of a failed load. The error must already be recorded in the core when this is
// called, either by pdc_set_errmsg or by the call that failed, because the rethrow takes no
// message of its own. With errpol_return the caller just sees -1.
int pdf_image_failed(PDF *p, int errorpolicy)
{
    if (errorpolicy == errpol_return)
        return -1;
    pdc_rethrow(p->core);
    return -1;
}

// Returns the number of the filled slot, or -1 if the load failed and the policy is to return. The
// work falls into two halves: up to pdf_reserve_image_slot a failure has at most an open file to
// give back, after it the slot has to be freed as well. The reader gets nothing but the slot
// number, so all it needs must be in the slot before it is called.
int pdf__load_image(PDF *p, const char *type, const char *filename, const char *optlist)
{
    pdc_core *pdc = p->core;

    // Bad arguments are raised directly and do not go through the error policy, which is not known
    // until the option list has been parsed.
    if (type == nullptr || *type == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "type");
    int imgtype = pdc_get_keycode_ci(type, pdf_image_keylist);
    if (imgtype == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "type", type);
    if (filename == nullptr || *filename == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "filename");

    // The parsed list can be null, so each group of option lookups below sits behind a test of r,
    // and the defaults hold without it.
    pdc_optlist_guard opts(pdc, optlist, pdf_open_image_options);
    pdc_resopt *r = opts.get();

    /* error policy of this load */
    int errpol;
    const int docpol = p->params->errorpolicy;
    int optpol = errpol_legacy;
    if (r != nullptr)
        pdc_get_optvalues("errorpolicy", r, &optpol, nullptr);
    // A forced document policy beats the option, the option beats an ordinary document policy, and
    // if both are legacy the old imagewarning switch decides. For example, with a legacy document
    // policy, no errorpolicy option and "imagewarning true", the result is errpol_exception.
    if (docpol == errpol_forced) {
        errpol = errpol_exception;
    } else if (optpol != errpol_legacy) {
        errpol = optpol;
    } else if (docpol != errpol_legacy) {
        errpol = docpol;
    } else {
        // Debug flag 'i' is the default for imagewarning; the option overwrites it if given.
        int warn = p->params->debug_flags[static_cast<int>('i')] != 0;
        if (r != nullptr)
            pdc_get_optvalues("imagewarning", r, &warn, nullptr);
        errpol = warn ? errpol_exception : errpol_return;
    }
    // The option can name a policy too, so a forced value from there is mapped as well, and the
    // code below need not know it.
    if (errpol == errpol_forced)
        errpol = errpol_exception;

    /* scope: the loader's own, inline and template are checked below */
    pdc_bool doinline = pdc_false, dotemplate = pdc_false;
    // Both are read early because the scope test needs them before the file is touched. The inline
    // option is read again into the slot later, where it may be switched off for the type; the
    // scope test still follows what the caller asked for. So "inline true" with a PNG file needs
    // content scope even though the image does not end up inline.
    if (r != nullptr) {
        pdc_get_optvalues("inline", r, &doinline, nullptr);
        pdc_get_optvalues("template", r, &dotemplate, nullptr);
    }
    const int scope = pdf_get_scope(p);
    // The states are bits, which is why they can be joined with | and tested with &. If both
    // options are set, inline wins over template.
    const int allowed = doinline     ? pdf_state_content
                        : dotemplate ? pdf_state_document
                                     : (pdf_state_document | pdf_state_page | pdf_state_font);
    if (!(scope & allowed))
        pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));

    pdc_logg_cond(pdc, 1, trc_image, "\tImage file: \"%s\"\n", filename);

    /* find the file, and with "auto" its type */
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    std::string found;
    pdc_file *fp = pdc_fsearch_fopen(pdc, filename, fullname, "image ", PDC_FILE_BINARY);
    // Just "auto" tries other names; with a named type the file name has to be right as given.
    if (fp == nullptr && imgtype == pdf_img_auto) {
        pdc_logg_cond(pdc, 1, trc_image,
                      "\tImage file not found; searching for files with alternative "
                      "extensions\n");
        // The first pass takes the extensions as listed, the second in upper case, and the
        // extension is added to the name, not exchanged. "photo" is tried as photo.bmp,
        // photo.ccitt and so on to photo.tiff, then as photo.BMP and onwards, at most 38 names.
        for (int pass = 0; pass < 2 && fp == nullptr; pass++) {
            for (const char *ext : pdf_extension_names) {
                std::string name = std::string(filename) + (pass == 0 ? ext : upper(ext));
                fp = pdc_fsearch_fopen(pdc, name.c_str(), fullname, "image ", PDC_FILE_BINARY);
                if (fp != nullptr)
                    break;
            }
        }
        // Asks for the plain name once more, so that the recorded error speaks of the name the
        // caller gave and not of the last extension tried.
        if (fp == nullptr)
            fp = pdc_fsearch_fopen(pdc, filename, fullname, "image ", PDC_FILE_BINARY);
    }
    if (fp == nullptr)
        return pdf_image_failed(p, errpol);
    // Keeps the path that the search arrived at, with any added extension. Messages, the slot and
    // the second opening below use it, so they all mean the same file.
    found = fullname;
    if (imgtype == pdf_img_auto) {
        imgtype = detect_type(p, fp);
        // No slot owns the file yet, so it has to be closed here before leaving.
        if (imgtype < 0) {
            pdc_fclose(fp);
            pdc_set_errmsg<PDF_E_UNKNOWN_IMG_TYPE>(pdc, found.c_str());
            return pdf_image_failed(p, errpol);
        }
    }
    // This opening served to prove that the file exists and to detect the type. It is opened again
    // for the reader further down, unless the image is a reference.
    pdc_fclose(fp);
    const std::string typeword = upper(pdc_get_keyword(imgtype, pdf_image_keylist));
    pdc_logg_cond(pdc, 1, trc_image, "\t%s image file \"%s\" found\n", typeword.c_str(),
                  found.c_str());
    const char *tw = typeword.c_str();

    // Tested before a slot is reserved, so there is nothing to clean up.
    if (reader_of(imgtype) == nullptr) {
        pdc_set_errmsg<PDF_E_UNKNOWN_IMG_TYPE>(pdc, found.c_str());
        return pdf_image_failed(p, errpol);
    }

    const int compat = pdc_get_compatibility(p->output);
    // JPEG 2000 needs PDF 1.5 and JBIG2 needs PDF 1.4. In a PDF 1.4 document a JBIG2 image passes
    // here and a JPEG 2000 image fails.
    if ((imgtype == pdf_img_jpeg2000 && compat < PDF_1_5) ||
        (imgtype == pdf_img_jbig2 && compat < PDF_1_4)) {
        pdc_set_errmsg<PDF_E_IMG_TYPE_NOT>(pdc, tw, pdc_get_pdf_fullversion(compat));
        return pdf_image_failed(p, errpol);
    }
    // The range 1 to 5 is the same set of PDF/X levels that the alphachannelname check below
    // refuses.
    if (imgtype == pdf_img_jbig2 && p->document->pdfx >= 1 && p->document->pdfx <= 5) {
        pdc_set_errmsg<PDF_E_JBIG2_IMG_NOT>(pdc);
        return pdf_image_failed(p, errpol);
    }

    const int im = pdf_reserve_image_slot(p);
    pdf_image *img = pdf_get_image(p, im);
    // Has to come before the options, because copyglobals and imagehandle are stored in
    // info_jbig2.
    if (imgtype == pdf_img_jbig2)
        pdf_init_jbig2(p, img);
    // The slot outlives the local string, so it gets its own copy.
    img->filename = pdc_strdup(pdc, found.c_str());
    img->errorpolicy = errpol;
    // Debug flag 'e' gives the default; the honoriccprofile option and the conflict rules below
    // can change it.
    img->honoriccprofile = p->params->debug_flags[static_cast<int>('e')] != 0;

    /* the slot is freed on every failure from here on */
    auto fail = [&]() -> int {
        pdf_cleanup_image(p, im);
        return pdf_image_failed(p, errpol);
    };

    pdc_try_frame frame(pdc);
    try {
        pdc_bool is_ref = pdc_false;
        int masked = -1;
        // -1 stands for "no handle", both when the option is missing and when a rule below drops
        // it again. The colour space choice relies on this.
        int iccprofile = -1, colorize = -1;
        if (r != nullptr) {
            int reftype = 0;
            // The PDF/A test comes before the type test, so in PDF/A "reftype url" is an error for
            // any type, while "reftype direct" is accepted. Outside PDF/A, a type that cannot be
            // referenced gets a warning and falls back to direct.
            if (pdc_get_optvalues("reftype", r, &reftype, nullptr)) {
                if (p->document->pdfa != 0 && reftype != 0)
                    pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "reftype");
                if (imgtype != pdf_img_ccitt && imgtype != pdf_img_jpeg &&
                    imgtype != pdf_img_raw) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "reftype", tw);
                    reftype = 0;
                }
                img->reftype = reftype;
            }
            // Read from the slot and not from the option, so that the fallback to direct counts.
            is_ref = img->reftype != 0;
            // The types that have to be told their layout. A referenced JPEG belongs here because
            // its file is not opened for the reader, while an embedded one can be read.
            const pdc_bool raw_or_jref =
                imgtype == pdf_img_raw || (imgtype == pdf_img_jpeg && is_ref);

            // The value goes into the slot before the type is looked at. The warning for bpc,
            // components, height and width reports the misplaced option but does not reset the
            // field.
            if (pdc_get_optvalues("bpc", r, &img->bpc, nullptr)) {
                if (!raw_or_jref)
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "bpc", tw);
                // 16 bits per component need PDF 1.5, and this is an error whatever the image type
                // is.
                if (img->bpc == 16 && pdc_get_compatibility(p->output) < PDF_1_5)
                    pdf_raise<PDC_E_OPT_NOT_SUPP>(
                        pdc, "bpc=16", pdc_get_pdf_fullversion(pdc_get_compatibility(p->output)));
            }
            if (pdc_get_optvalues("components", r, &img->components, nullptr) && !raw_or_jref)
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "components", tw);
            // CCITT is let through here and for width, since both are required options for it
            // further down.
            if (pdc_get_optvalues("height", r, &img->height_option, nullptr) && !raw_or_jref &&
                imgtype != pdf_img_ccitt)
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "height", tw);
            if (pdc_get_optvalues("width", r, &img->width_option, nullptr) && !raw_or_jref &&
                imgtype != pdf_img_ccitt)
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "width", tw);
            // "bitreverse false" asks for nothing and stays silent for all types; true draws a
            // warning unless the image is embedded CCITT data.
            if (pdc_get_optvalues("bitreverse", r, &img->bitreverse, nullptr) &&
                img->bitreverse && (imgtype != pdf_img_ccitt || is_ref))
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "bitreverse", tw);

            if (pdc_get_optvalues("ignoremask", r, &img->ignoremask, nullptr) &&
                (imgtype == pdf_img_bmp || imgtype == pdf_img_ccitt ||
                 imgtype == pdf_img_jbig2 || imgtype == pdf_img_raw))
                pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "ignoremask", tw);
            pdc_get_optvalues("colorize", r, &colorize, nullptr);
            pdc_get_optvalues("mask", r, &img->imagemask, nullptr);
            // An image that is itself a mask cannot carry another mask. This must come before the
            // alphachannelname test, which is skipped without a warning once ignoremask is set.
            if (img->imagemask)
                img->ignoremask = pdc_true;
            char **acn;
            if (!img->ignoremask && pdc_get_optvalues("alphachannelname", r, nullptr, &acn)) {
                if (imgtype != pdf_img_tiff) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "alphachannelname", tw);
                } else {
                    /* PDF/X-1a, PDF/X-2 and PDF/X-3 in all their years */
                    if (p->document->pdfx >= 1 && p->document->pdfx <= 5)
                        pdf_raise<PDF_E_OPT_ALPHACHANNELNAME_NOT>(pdc);
                    // Releases a name the slot may already hold before the pointer is overwritten.
                    pdc_free(pdc, img->alphachannelname);
                    img->alphachannelname = pdc_strdup(pdc, acn[0]);
                }
            }
            // Must follow the reading of colorize and mask, since an accepted profile switches
            // both off with a warning. For a PNG with "iccprofile 2 colorize 5", colorize goes
            // back to -1 and the colour space becomes ICCBased with profile 2. For the types
            // listed here it is the profile that is dropped.
            if (pdc_get_optvalues("iccprofile", r, &iccprofile, nullptr)) {
                if (imgtype == pdf_img_bmp || imgtype == pdf_img_ccitt ||
                    imgtype == pdf_img_gif || imgtype == pdf_img_jbig2 ||
                    imgtype == pdf_img_jpeg2000 || imgtype == pdf_img_raw) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "iccprofile", tw);
                    iccprofile = -1;
                } else {
                    if (is_ref)
                        pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "iccprofile", tw);
                    if (colorize != -1) {
                        pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "iccprofile", "colorize");
                        colorize = -1;
                    }
                    if (img->imagemask) {
                        pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "iccprofile", "mask");
                        img->imagemask = pdc_false;
                    }
                }
            }

            int hicc;
            // Read into a local first, so that the default from the debug flag survives if the
            // option is missing.
            if (pdc_get_optvalues("honoriccprofile", r, &hicc, nullptr)) {
                if (imgtype == pdf_img_bmp || imgtype == pdf_img_ccitt ||
                    imgtype == pdf_img_gif || imgtype == pdf_img_jbig2 ||
                    imgtype == pdf_img_jpeg2000 || imgtype == pdf_img_raw) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "honoriccprofile", tw);
                    hicc = 0;
                } else if (is_ref) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "honoriccprofile", tw);
                }
                img->honoriccprofile = hicc;
            }
            // A profile given by handle beats the one inside the image file. The lookup with two
            // null pointers just asks whether the option was given, so there is no warning if
            // honoriccprofile was on by default.
            if (img->honoriccprofile && iccprofile != -1) {
                if (pdc_get_optvalues("honoriccprofile", r, nullptr, nullptr))
                    pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "honoriccprofile", "iccprofile");
                img->honoriccprofile = 0;
            }
            // The same rule for colorize. After an accepted iccprofile this does nothing, as
            // honoriccprofile is already 0 by then.
            if (img->honoriccprofile && colorize != -1) {
                if (pdc_get_optvalues("honoriccprofile", r, nullptr, nullptr))
                    pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "honoriccprofile", "colorize");
                img->honoriccprofile = 0;
            }
            // A mask takes DeviceGray below, so a profile in the file is passed over without a
            // warning.
            if (img->imagemask)
                img->honoriccprofile = 0;

            // Has to be settled before clippingpathname, which is kept only if honorclippingpath
            // is still on.
            if (pdc_get_optvalues("honorclippingpath", r, &img->honorclippingpath, nullptr) &&
                imgtype != pdf_img_tiff && imgtype != pdf_img_jpeg) {
                pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "honorclippingpath", tw);
                img->honorclippingpath = pdc_false;
            }
            char **cpn;
            // The name is copied into the slot only for TIFF and JPEG with the clipping path
            // honoured; otherwise a warning is given and the slot keeps what it had.
            if (pdc_get_optvalues("clippingpathname", r, nullptr, &cpn)) {
                if (imgtype != pdf_img_tiff && imgtype != pdf_img_jpeg)
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "clippingpathname", tw);
                else if (!img->honorclippingpath)
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "clippingpathname", tw);
                else
                    img->clippingpathname = pdc_strdup(pdc, cpn[0]);
            }
            if (pdc_get_optvalues("ignoreorientation", r, &img->ignoreorientation, nullptr) &&
                imgtype != pdf_img_tiff)
                pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "ignoreorientation", tw);

            // Inline data sits in the content stream itself, so a reference to an outside file
            // cannot be inline. In that case, and for types other than CCITT, JPEG and raw, the
            // image is loaded as an ordinary one after a warning.
            if (pdc_get_optvalues("inline", r, &img->doinline, nullptr) && img->doinline) {
                if (imgtype != pdf_img_ccitt && imgtype != pdf_img_jpeg &&
                    imgtype != pdf_img_raw) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "inline", tw);
                    img->doinline = pdc_false;
                } else if (is_ref) {
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "inline", tw);
                    img->doinline = pdc_false;
                }
            }
            // PDF/A refuses just the value true; an explicit "interpolate false" is accepted.
            if (pdc_get_optvalues("interpolate", r, &img->interpolate, nullptr) &&
                img->interpolate && p->document->pdfa != 0)
                pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "interpolate");
            if (pdc_get_optvalues("invert", r, &img->invert, nullptr) &&
                imgtype == pdf_img_jpeg2000)
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "invert", tw);
            pdc_get_optvalues("jpegoptimize", r, &img->jpegoptimize, nullptr);
            pdc_get_optvalues("passthrough", r, &img->passthrough, nullptr);
            // Reset after the warning, so that a reader of another type does not find the flag
            // set.
            if (pdc_get_optvalues("cascadedflate", r, &img->cascadedflate, nullptr) &&
                imgtype != pdf_img_jbig2 && imgtype != pdf_img_jpeg &&
                imgtype != pdf_img_jpeg2000) {
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "cascadedflate", tw);
                img->cascadedflate = pdc_false;
            }
            if (pdc_get_optvalues("K", r, &img->K, nullptr) && imgtype != pdf_img_ccitt)
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "K", tw);

            if (pdc_get_optvalues("masked", r, &masked, nullptr)) {
                const pdf_image *mk = pdf_get_image(p, masked);
                // The handle test stands first, so the fields of mk are read only for a valid
                // handle. The mask must be a single strip, and before PDF 1.4, which brought soft
                // masks, it must also be a 1-bit image mask. An 8-bit gray image is therefore
                // refused in PDF 1.3 but passes this test in PDF 1.4.
                if (!pdf_image_handle_valid(p, masked) || mk->strips != 1 ||
                    (pdc_get_compatibility(p->output) < PDF_1_4 &&
                     !(mk->imagemask && mk->bpc == 1)))
                    pdf_raise<PDF_E_OPT_BAD_IMG>(pdc, "masked", pdc_errprintf(pdc, "%d", masked));
                if (mk->colorspace > 0)
                    pdf_raise<PDF_E_IMG_NOT_SUITABLE_MASK_MORE>(pdc, mk->filename);
                img->mask_handle = masked;
            }
            pdc_get_optvalues("renderingintent", r, &img->renderingintent, nullptr);
            // These types are treated as holding a single page. For a PNG, "page 1" is harmless
            // and gets a warning, while "page 3" cannot be met and is an error.
            if (pdc_get_optvalues("page", r, &img->page, nullptr) &&
                imgtype != pdf_img_tiff && imgtype != pdf_img_jbig2 && imgtype != pdf_img_gif) {
                if (img->page != 1)
                    pdf_raise<PDF_E_REQUESTED_PAGE_IMG>(pdc, pdc_errprintf(pdc, "%d", img->page),
                                                        tw, found.c_str());
                pdc_warning<PDF_E_OPT_IMG_TYPE_NOT>(pdc, "page", tw);
            }
            // Both strings are copies that belong to the slot.
            img->opi13 = take_string(p, r, "OPI-1.3");
            img->opi20 = take_string(p, r, "OPI-2.0");
            if ((img->opi13 != nullptr || img->opi20 != nullptr) && p->document->pdfa != 0)
                pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc,
                                                      img->opi13 != nullptr ? "OPI-1.3" : "OPI-2.0");
            // OPI comments are dropped for masks and references. Both strings go together even if
            // one was given, and the pointers are cleared so that the freed memory cannot be
            // reached through the slot.
            if ((img->opi13 != nullptr || img->opi20 != nullptr) && (img->imagemask || is_ref)) {
                pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc,
                                                   img->opi13 != nullptr ? "OPI-1.3" : "OPI-2.0", tw);
                pdc_free(pdc, img->opi13);
                pdc_free(pdc, img->opi20);
                img->opi13 = img->opi20 = nullptr;
            }
            pdc_get_optvalues("layer", r, &img->layer, nullptr);
            // Without a buffer the lookup just returns the number of values, which is needed below
            // to size the array.
            const int ncg = pdc_get_optvalues("copyglobals", r, nullptr, nullptr);
            int ih = -1;
            const pdc_bool has_ih = pdc_get_optvalues("imagehandle", r, &ih, nullptr) > 0;
            if (imgtype != pdf_img_jbig2) {
                if (ncg > 0)
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "copyglobals", tw);
                if (has_ih)
                    pdc_warning<PDF_E_OPT_IMG_TYPE_NO>(pdc, "imagehandle", tw);
            } else {
                // The two options exclude each other, and this is checked before either is stored.
                if (ncg > 0 && has_ih)
                    pdf_raise<PDC_E_OPT_NOT_COMBINED>(pdc, "copyglobals", "imagehandle");
                if (ncg > 0) {
                    // Second lookup, now with room for all values. A keyword arrives as its
                    // negative number, so "copyglobals all" gives one value, -1.
                    std::vector<int> values(static_cast<size_t>(ncg));
                    pdc_get_optvalues("copyglobals", r, values.data(), nullptr);
                    img->info_jbig2.copyglobals =
                        pdf_jbig2_new_copyglobals(p, ncg, values.data());
                }
                if (has_ih)
                    img->info_jbig2.imagehandle = ih;
            }
        }

        /* required options */
        const pdc_bool is_jref = imgtype == pdf_img_jpeg && is_ref;
        // CCITT data has one bit and one component, whatever the options said. Set before the test
        // below, so for this type only height and width can be missing.
        if (imgtype == pdf_img_ccitt) {
            img->bpc = 1;
            img->components = 1;
        }
        if (imgtype == pdf_img_raw || imgtype == pdf_img_template || is_jref ||
            imgtype == pdf_img_ccitt) {
            // -1 in the slot means that the option was not given. These types have no other source
            // for the four values in this function, so a missing one is an error instead of a
            // guess.
            if (img->bpc == -1)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "bpc");
            if (img->components == -1)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "components");
            if (img->height_option == -1)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "height");
            if (img->width_option == -1)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "width");
            // Other types do not get their size here even if the options were given; that is left
            // to the reader.
            img->width = img->width_option;
            img->height = img->height_option;
        }

        /* metadata: the reader merges the file's own XMP when asked to keep
         * it; otherwise the option's packet is read now */
        if (pdc_resopt *md = pdf_parse_metadata_optlist(p, r)) {
            // Hung on the slot for the time of the reader call and released right after it, so
            // nothing may use it later.
            img->metadata_options = md;
            if (pdf_get_metadata_keepxmp(p, md) == 1)
                img->keepxmp = 1;
            else
                img->xmp = pdf_get_metadata_option(p, md, pdc_true, pdc_xmp_image);
        }

        /* colour space */
        if (iccprofile != -1) {
            pdf_colorspace cs;
            cs.type = ICCBased;
            cs.word = iccprofile;
            img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
        } else if (colorize != -1)
            img->colorspace = colorize;
        else if (img->imagemask)
            img->colorspace = DeviceGray;
        else if (img->components == 1)
            img->colorspace = DeviceGray;
        else if (img->components == 3)
            img->colorspace = DeviceRGB;
        else if (img->components == 4)
            img->colorspace = DeviceCMYK;

        // A referenced image stays outside the document, so its file is not opened for the reader.
        if (!is_ref) {
            // Stands in for the word "image " of the first search, now that the type is known.
            const std::string q = typeword + " ";
            img->fp = pdc_fsearch_fopen(pdc, found.c_str(), nullptr, q.c_str(), PDC_FILE_BINARY);
            if (img->fp == nullptr)
                return fail();
        }
        img->type = imgtype;
        // -1 means that the caller did not choose. JPEG then defaults to no passthrough and TIFF
        // to passthrough; an explicit option is kept in both cases.
        if (imgtype == pdf_img_jpeg && img->passthrough == -1)
            img->passthrough = pdc_false;
        if (imgtype == pdf_img_tiff && img->passthrough == -1)
            img->passthrough = pdc_true;

        // Any option that is to have an effect on the reader must be in the slot by now. -1 means
        // failure, with the error left in the core for the policy to handle.
        if (reader_of(imgtype)(p, im) == -1)
            return fail();
        /* the parsed metadata option lives in the call's temporary memory */
        if (pdf_image *done = pdf_get_image(p, im); done->metadata_options != nullptr) {
            pdc_cleanup_optionlist(pdc, done->metadata_options);
            done->metadata_options = nullptr;
        }
    } catch (const pdc_exception &) {
        // Errors raised by the option checks and by the reader end here. The slot is freed first,
        // then the policy decides, so a bad option gives -1 under errpol_return, unlike a bad
        // argument at the top of the function.
        frame.catch_intern();
        pdf_cleanup_image(p, im);
        if (errpol == errpol_return)
            return -1;
        pdc_rethrow(pdc);
    }

    // Looked up again by number, so the code does not depend on the pointer from before the reader
    // ran.
    img = pdf_get_image(p, im);
    // A reader may have closed the file itself and cleared the pointer; otherwise it is closed
    // here, so a loaded slot holds no open file.
    if (img->fp != nullptr) {
        pdc_fclose(img->fp);
        img->fp = nullptr;
    }
    // Rounds a resolution that is nearly nothing, such as 0.0000005, to exactly 0, so that
    // rounding noise is not taken for a real value.
    if (std::fabs(img->dpi_x) < 0.000001)
        img->dpi_x = 0;
    if (std::fabs(img->dpi_y) < 0.000001)
        img->dpi_y = 0;
    // If this reports true, neither resolution is kept, so the pair is dropped together.
    if (pdf_rectify_image_resolution(p, im)) {
        img->dpi_x = 0;
        img->dpi_y = 0;
    }
    // The sizes are logged only for a slot still in use; the number is returned either way.
    if (img->in_use)
        pdc_logg_cond(pdc, 1, trc_image,
                      "\tImage width: %g pixel\n\tImage height: %g pixel\n"
                      "\tImage x resolution: %g dpi\n\tImage y resolution: %g dpi\n",
                      img->width, img->height, img->dpi_x, img->dpi_y);
    return im;
}

// The handle check comes first, because the cleanup works directly on the slot with that number.
void pdf__close_image(PDF *p, int image)
{
    pdf_check_handle(p, image, PDC_OT_IMAGEHANDLE);
    pdf_cleanup_image(p, image);
}

/* PDF_open_image_file: the string parameter selects the option list */
int pdf__open_image_file(PDF *p, const char *imagetype, const char *filename,
                         const char *stringparam, int intparam)
{
    // Entries with %d take the number from intparam, the others ignore it. "page" with 3 becomes
    // "page 3 ".
    static const struct {
        const char *param;
        const char *format;
    } lists[] = {
        {"invert", "invert true "},       {"inline", "inline true "},
        {"ignoremask", "ignoremask true "}, {"mask", "mask true "},
        {"masked", "masked %d "},          {"colorize", "colorize %d "},
        {"page", "page %d "},              {"iccprofile", "iccprofile %d "},
    };
    std::string optlist;
    if (stringparam != nullptr) {
        // Compares the first 15 characters, up to the "m", and then passes the whole string on,
        // because here the caller writes option and value together, as in "alphachannelname
        // mask1".
        if (std::strncmp(stringparam, "alphachannelnam", 15) == 0) {
            optlist = stringparam;
        } else {
            // A parameter that is not in the table leaves the option list empty and raises no
            // error here.
            for (const auto &l : lists) {
                if (std::strcmp(stringparam, l.param) == 0) {
                    // 64 bytes are ample: the longest numeric entry, iccprofile with an
                    // 11-character number, takes 23 characters and the final zero.
                    char buf[64];
                    pdc_sprintf(p->core, pdc_false, buf, l.format, intparam);
                    optlist = buf;
                    break;
                }
            }
        }
    }
    return pdf__load_image(p, imagetype, pdf_convert_filename(p, filename, 0, "filename", 0x800000),
                           optlist.c_str());
}

/* PDF_open_image: the option list built from the arguments; data in memory
 * is loaded through a temporary virtual file */
int pdf__open_image(PDF *p, const char *imagetype, const char *source, const char *data,
                    long length, int width, int height, int components, int bpc,
                    const char *params)
{
    // The argument data has two meanings: with source "memory" it holds the image bytes, otherwise
    // the file name or URL. The split happens after the option list is complete.
    pdc_core *pdc = p->core;
    if (imagetype == nullptr || *imagetype == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "type");
    if (source == nullptr || *source == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "source");
    if (pdc_stricmp(imagetype, "raw") == 0 && data == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "data");
    std::string optlist;
    char buf[128];
    // Other types ignore the four numbers. With each at its longest, 11 characters, the text is 79
    // characters long and fits into buf.
    if (pdc_stricmp(imagetype, "raw") == 0 || pdc_stricmp(imagetype, "ccitt") == 0) {
        pdc_sprintf(pdc, pdc_false, buf, "width %d  height %d  components %d  bpc %d ", width,
                    height, components, bpc);
        optlist += buf;
    }
    // A negative length is a signal, not a size: -500 means 500 bytes whose bits are to be
    // reversed. It must be made positive before it is used as the size of the virtual file.
    if (length < 0) {
        optlist += "bitreverse true ";
        length = -length;
    }
    optlist += "reftype ";
    // Any source word other than "memory" and "url" counts as a file reference.
    const bool memory = pdc_stricmp(source, "memory") == 0;
    if (memory)
        optlist += "direct ";
    else if (pdc_stricmp(source, "url") == 0)
        optlist += "url ";
    else
        optlist += "fileref ";
    if (params != nullptr && *params != 0) {
        char **words = nullptr;
        // Splits at tabs, blanks and colons. Bare flags get the value true added, while /K and
        // /BlackIs1 are renamed and take their value from the next word, which is copied as it
        // stands. "invert /K:-1" becomes "invert true K -1 ".
        int n = pdc_split_stringlist(pdc, params, "\t :", 0, &words);
        for (int i = 0; i < n; i++) {
            const char *w = words[i];
            if (std::strcmp(w, "invert") == 0 || std::strcmp(w, "ignoremask") == 0 ||
                std::strcmp(w, "inline") == 0 || std::strcmp(w, "interpolate") == 0 ||
                std::strcmp(w, "mask") == 0)
                optlist += std::string(w) + " true ";
            else if (std::strcmp(w, "/K") == 0)
                optlist += "K ";
            else if (std::strcmp(w, "/BlackIs1") == 0)
                optlist += "invert ";
            else
                optlist += std::string(w) + " ";
        }
        // The words have been copied into optlist, so the list can go before the image is loaded.
        pdc_cleanup_stringlist(pdc, words);
    }
    if (!memory)
        return pdf__load_image(p, imagetype,
                               pdf_convert_filename(p, data, 0, "filename", 0x800000),
                               optlist.c_str());
    // The name is fixed, so the file has to be deleted on both ways out to free the name for the
    // next call. Deleting it after the load is possible because pdf__load_image closes the slot's
    // file before it returns a handle.
    static const char *vfile = "__raw__image__data__";
    pdc__create_pvf(pdc, vfile, data, (size_t) length, "");
    int im = -1;
    pdc_try_frame frame(pdc);
    try {
        im = pdf__load_image(p, imagetype, vfile, optlist.c_str());
    } catch (const pdc_exception &) {
        // The virtual file is removed before the error is passed on, so a failed load does not
        // leave it behind.
        frame.catch_intern();
        pdc__delete_pvf(pdc, vfile);
        pdc_rethrow(pdc);
    }
    pdc__delete_pvf(pdc, vfile);
    return im;
}

// Turns the fixed arguments into an option list. Components and bpc are left out because the
// loader sets both to 1 for CCITT, and K has to lie between -1 and 1 to fit the option table.
int pdf__open_CCITT(PDF *p, const char *filename, int width, int height, int BitReverse,
                    int K, int BlackIs1)
{
    // With the longest numbers and "false" twice the text has 84 characters, so 128 bytes are
    // enough.
    char optlist[128];
    pdc_sprintf(p->core, pdc_false, optlist, "width %d  height %d  bitreverse %s  K %d  invert %s",
                width, height, BitReverse ? "true" : "false", K, BlackIs1 ? "true" : "false");
    return pdf__load_image(p, "CCITT", filename, optlist);
}
