/* Font loading: the font-option record and its option tables, the font
 * cache, the search for font data, the embedding rules of PDF/A and
 * PDF/X, fallback fonts and forced characters, core fonts and the last
 * preparation of a loaded slot. */
#include "p_font.h"
#include "p_xmp.h"
#include "p_font_type1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ft_cid.h"
#include "ft_corefont.h"
#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_params.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_unicode.h"
#include "pc_unistr.h"
#include "pc_util.h"

// Turns a font name, an encoding and an option list into the slot number of a loaded font. A
// request starts from the defaults kept in the shared font state, is overlaid with the caller's
// arguments and options, and is then copied into a temporary font that stays outside the cache
// until loading has succeeded. On the way, fallback fonts are loaded first, the encoding is
// resolved, the cache is searched, and the metrics sources are asked in a fixed order until one
// answers. The finished font gets its missing metrics and its replacement character before it is
// inserted as a slot. Failures set a pending message first, and the error policy then decides
// between returning -1 and raising.
const pdc_keyconn pdf_fontstyle_pdfkeylist[] = {
    {"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldItalic", 3},
    PDC_KEY_TERMINATE
};

namespace {

// In these three tables the number is the fontstyle value 0 to 3, in the order of
// pdf_fontstyle_pdfkeylist. Style 2 of Helvetica therefore reads as Helvetica-Oblique. The order
// must stay the same in all of them.
const pdc_keyconn courier_keylist[] = {
    {"Courier", 0}, {"Courier-Bold", 1}, {"Courier-Oblique", 2}, {"Courier-BoldOblique", 3},
    PDC_KEY_TERMINATE};
const pdc_keyconn helvetica_keylist[] = {
    {"Helvetica", 0}, {"Helvetica-Bold", 1}, {"Helvetica-Oblique", 2},
    {"Helvetica-BoldOblique", 3}, PDC_KEY_TERMINATE};
const pdc_keyconn times_keylist[] = {
    {"Times-Roman", 0}, {"Times-Bold", 1}, {"Times-Italic", 2}, {"Times-BoldItalic", 3},
    PDC_KEY_TERMINATE};

// Used both for the defaults and for a single load. Each string of fallbackfonts is itself an
// option list, parsed later with pdf_load_fbfont_options.
const pdc_defopt pdf_load_font_options[] = {
    PDF_FONT_LOAD_OPTIONS,
    {"fallbackfonts", PDC_OT_STRING, 0u, 0, 256, 0.0, PDC_INT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE
};

// A fallback is given either as the handle of a loaded font or by its own loading options. There
// is no fallbackfonts entry here, so these option lists cannot be nested.
const pdc_defopt pdf_load_fbfont_options[] = {
    {"font", PDC_OT_FONTHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDF_FONT_LOAD_OPTIONS,
    {"forcechars", PDC_OT_STRING, 0u, 1, 65535, 1.0, 65535.0, nullptr},
    {"fontsize", PDC_OT_DOUBLE, 0x200001u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"textrise", PDC_OT_DOUBLE, 0x200000u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE
};

const struct {
    const char *ext;
    int kind;                    /* 1 AFM, 2 PFM, 3 TrueType/OpenType, 4 Type 1 outlines */
} pdf_extension_names[] = {
    {".tte", 3}, {".ttf", 3}, {".otf", 3}, {".gai", 3}, {".afm", 1}, {".pfm", 2},
    {".ttc", 3}, {".TTE", 3}, {".TTF", 3}, {".OTF", 3}, {".GAI", 3}, {".AFM", 1},
    {".PFM", 2}, {".TTC", 3}, {".pfa", 4}, {".pfb", 4}, {".PFA", 4}, {".PFB", 4},
};

#define PDF_MAX_FONTNAME 128

pdf_font_state *ensure_state(PDF *p)
{
    // The state is created on first use, so the entry points that come through here need no
    // earlier set-up call.
    if (p->fonts == nullptr) {
        p->fonts = pdf_new_state<pdf_font_state>(p, "pdf_init_font_options");
        p->fonts->pdfdocencid = PDC_BAD_ID;
    }
    return p->fonts;
}

bool object_scope(PDF *p)
{
    return PDF_GET_STATE(p) == pdf_state_object;
}

bool logg(PDF *p, int level)
{
    return pdc_logg_is_enabled(p->core, level, trc_font) != 0;
}

int round_away(double v)
{
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. A plain floor(v +
    // 0.5) would turn -2.5 into -2.
    return (int) (v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

/* The pending message of a failed load: raised unless the policy says
 * return. */
int load_failed(PDF *p, pdf_font *tmp, pdf_font_options *fo, int errpol, bool popctx)
{
    /* the slot's copy of the options borrows the caller's strings */
    std::memset(&tmp->opt, 0, sizeof tmp->opt);
    // Both cleanups come before the raise, because control does not return here after pdc_rethrow.
    pdf_cleanup_font(p, tmp);
    pdf_cleanup_font_options(p, fo);
    // The context message pushed by the loader has to come off on either way out. The raising
    // branch leaves the function, so it does its own pop first.
    if (errpol != errpol_return) {
        if (popctx)
            pdc_pop_errmsg(p->core);
        pdc_rethrow(p->core);
    }
    if (popctx)
        pdc_pop_errmsg(p->core);
    return -1;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* option records                                                          */

void pdf_init_font_options(PDF *p, pdf_font_options *fo)
{
    pdf_font_state *fs = ensure_state(p);
    // A null record means the defaults themselves: they are created if needed and set back to the
    // built-in values. Otherwise the caller's record is filled, starting from these defaults.
    if (fo == nullptr) {
        if (fs->curroptions == nullptr)
            fs->curroptions = static_cast<pdf_font_options *>(
                pdc_calloc(p->core, sizeof(pdf_font_options), "pdf_init_font_options"));
        fo = fs->curroptions;
        fo->autocidfont = pdc_true;
        fo->unicodemap = pdc_true;
        fo->autosubsetting = pdc_true;
        fo->subsetlimit = 1.0;
        fo->subsetminsize = 50.0;
        fo->subsetting = pdc_false;
        fo->vertical = pdc_false;
    } else {
        // These seven values are inherited by a new request. The defaults record may not exist
        // yet, in which case the same built-in values are used as above.
        const pdf_font_options *d = fs->curroptions;
        // Callers pass records from the stack, so the whole record is cleared before single
        // members are set.
        std::memset(fo, 0, sizeof *fo);
        fo->autocidfont = d != nullptr ? d->autocidfont : pdc_true;
        fo->unicodemap = d != nullptr ? d->unicodemap : pdc_true;
        fo->autosubsetting = d != nullptr ? d->autosubsetting : pdc_true;
        fo->subsetlimit = d != nullptr ? d->subsetlimit : 1.0;
        fo->subsetminsize = d != nullptr ? d->subsetminsize : 50.0;
        fo->subsetting = d != nullptr ? d->subsetting : pdc_false;
        fo->vertical = d != nullptr ? d->vertical : pdc_false;
    }
    // From here on the values are the same for both kinds of record. They are not inherited, so a
    // new request begins without embedding whatever the defaults record holds.
    fo->embedding = pdc_false;
    fo->encoding = nullptr;
    fo->origin = 0;
    fo->fontname = nullptr;
    fo->fontstyle = 0;
    // The debug flag only provides the starting value, which is then passed through
    // pdf_get_errorpolicy when parameters exist.
    fo->errorpolicy = (p->params != nullptr && p->params->debug_flags['F']) ? 1 : 0;
    if (p->params != nullptr)
        fo->errorpolicy = pdf_get_errorpolicy(p, nullptr, fo->errorpolicy);
    // The mask notes which options were really given. It lets later code tell an explicit 0 from a
    // value that was never set, as pdf_prepare_font does for the metrics.
    fo->optmask = 0;
    fo->monospace = 0;
    fo->ascender = fo->descender = fo->capheight = fo->xheight = fo->linegap = 0;
    fo->keepfont = pdc_false;
    fo->auxiliary = pdc_false;
    fo->dropcorewidths = pdc_false;
    fo->readkerning = pdc_true;
    fo->readfeatures = pdc_true;
    fo->readshaping = pdc_true;
    fo->embedopentype = pdc_false;
    fo->optimizeinvisible = pdc_false;
    fo->skipposttable = pdc_false;
    fo->keepnative = pdc_true;
    // -1 stands for "not given", because 0 is itself a valid choice.
    fo->replacementchar = -1;
    fo->initialsubset = nullptr;
    fo->ninitialsubset = 0;
    fo->fallbackfonts = nullptr;
    fo->nfallbackfonts = 0;
    fo->metadata = nullptr;
}

void pdf_cleanup_font_options(PDF *p, pdf_font_options *fo)
{
    pdc_core *pdc = p->core;
    // Releases what the record owns but not the record, which often lives on the stack. Pointers
    // and counts are reset so that no stale reference stays behind in it.
    pdc_free(pdc, fo->fontname);
    fo->fontname = nullptr;
    pdc_free(pdc, fo->encoding);
    fo->encoding = nullptr;
    pdc_free(pdc, fo->metadata);
    fo->metadata = nullptr;
    if (fo->initialsubset != nullptr)
        pdc_cleanup_optstringlist(pdc, fo->initialsubset, fo->ninitialsubset);
    fo->initialsubset = nullptr;
    fo->ninitialsubset = 0;
    if (fo->fallbackfonts != nullptr)
        pdc_cleanup_optstringlist(pdc, fo->fallbackfonts, fo->nfallbackfonts);
    fo->fallbackfonts = nullptr;
    fo->nfallbackfonts = 0;
}

void pdf_cleanup_font_curroptions(PDF *p)
{
    pdf_font_state *fs = p->fonts;
    if (fs == nullptr || fs->curroptions == nullptr)
        return;
    pdf_font_options *fo = fs->curroptions;
    // The state lets go of the record before it is released, so it never points to freed memory.
    fs->curroptions = nullptr;
    pdf_cleanup_font_options(p, fo);
    pdc_free(p->core, fo);
}

void pdf_get_font_options(PDF *p, pdf_font_options *fo, pdc_resopt *resopts)
{
    pdc_core *pdc = p->core;
    int pdfa = p->document != nullptr ? p->document->pdfa : 0;
    int pdfx = p->document != nullptr ? p->document->pdfx : 0;
    char **strs = nullptr;

    // The three helpers write to the record only if the option is present. An absent option leaves
    // the inherited default or the API argument as it was and sets no mask bit.
    auto boolopt = [&](const char *key, pdc_bool *member, pdc_uint32 bit) {
        if (pdc_get_optvalues(key, resopts, member, nullptr))
            fo->optmask |= bit;
    };
    auto intopt = [&](const char *key, int *member, pdc_uint32 bit) {
        if (pdc_get_optvalues(key, resopts, member, nullptr))
            fo->optmask |= bit;
    };
    auto stropt = [&](const char *key, char **member, pdc_uint32 bit) {
        if (pdc_get_optvalues(key, resopts, nullptr, &strs)) {
            // The member may already hold a string, for example the font name from the API call.
            // The option replaces it, so the old copy is released first.
            pdc_free(pdc, *member);
            *member = pdc_strdup(pdc, strs[0]);
            fo->optmask |= bit;
        }
    };

    stropt("fontname", &fo->fontname, FO_FONTNAME);
    stropt("encoding", &fo->encoding, FO_ENCODING);
    boolopt("embedding", &fo->embedding, FO_EMBEDDING);
    intopt("fontstyle", &fo->fontstyle, FO_FONTSTYLE);
    {
        // fontwarning is read first and becomes the starting value for the errorpolicy lookup
        // below, so this order matters.
        pdc_bool fw;
        if (pdc_get_optvalues("fontwarning", resopts, &fw, nullptr))
            fo->errorpolicy = fw ? 1 : 0;
        fo->errorpolicy = pdf_get_errorpolicy(p, resopts, fo->errorpolicy);
    }
    intopt("monospace", &fo->monospace, FO_MONOSPACE);
    intopt("ascender", &fo->ascender, FO_ASCENDER);
    intopt("descender", &fo->descender, FO_DESCENDER);
    intopt("capheight", &fo->capheight, FO_CAPHEIGHT);
    intopt("xheight", &fo->xheight, FO_XHEIGHT);
    intopt("linegap", &fo->linegap, FO_LINEGAP);
    if (pdc_get_optvalues("keepfont", resopts, &fo->keepfont, nullptr)) {
        fo->optmask |= FO_KEEPFONT;
        // The option has no effect in object scope, since pdf_load_font_internal switches keepfont
        // on there in any case.
        if (object_scope(p))
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "keepfont");
    }
    // Under PDF/A the option is not even queried, so the member keeps its value of false.
    if (!pdfa)
        pdc_get_optvalues("dropcorewidths", resopts, &fo->dropcorewidths, nullptr);
    if (pdc_get_optvalues("autocidfont", resopts, &fo->autocidfont, nullptr)) {
        fo->optmask |= FO_AUTOCIDFONT;
        // Only switching the option off conflicts with PDF/A. Naming it with the value true is
        // accepted.
        if (pdfa && !fo->autocidfont)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "autocidfont");
    }
    if (pdc_get_optvalues("unicodemap", resopts, &fo->unicodemap, nullptr)) {
        fo->optmask |= FO_UNICODEMAP;
        if (pdfa && !fo->unicodemap)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "unicodemap");
    }
    boolopt("autosubsetting", &fo->autosubsetting, FO_AUTOSUBSETTING);
    if (pdc_get_optvalues("subsetlimit", resopts, &fo->subsetlimit, nullptr)) {
        fo->optmask |= FO_SUBSETLIMIT;
        // The limit is kept as a fraction. A plain 40 is divided to 0.4, while a value written
        // with a percent sign is taken over without division.
        if (!pdc_is_lastopt_percent(resopts, 0))
            fo->subsetlimit /= 100.0;
    }
    if (pdc_get_optvalues("subsetminsize", resopts, &fo->subsetminsize, nullptr))
        fo->optmask |= FO_SUBSETMINSIZE;
    if (pdc_get_optvalues("subsetting", resopts, &fo->subsetting, nullptr)) {
        fo->optmask |= FO_SUBSETTING;
        // An explicit subsetting option, true or false, ends the automatic decision. It is read
        // after autosubsetting and therefore wins when both are given.
        fo->autosubsetting = pdc_false;
    }
    int kerning = 0;
    // kerning is looked up only when readkerning is absent, so readkerning has priority if both
    // appear. Both set the same mask bit.
    if (pdc_get_optvalues("readkerning", resopts, &fo->readkerning, nullptr))
        fo->optmask |= FO_KERNING;
    else if (pdc_get_optvalues("kerning", resopts, &kerning, nullptr)) {
        fo->readkerning = kerning;
        fo->optmask |= FO_KERNING;
    }
    boolopt("readfeatures", &fo->readfeatures, FO_READFEATURES);
    boolopt("readshaping", &fo->readshaping, FO_READSHAPING);
    boolopt("embedopentype", &fo->embedopentype, FO_EMBEDOPENTYPE);
    boolopt("optimizeinvisible", &fo->optimizeinvisible, FO_OPTIMIZEINVISIBLE);
    boolopt("skipposttable", &fo->skipposttable, FO_SKIPPOSTTABLE);
    boolopt("keepnative", &fo->keepnative, FO_KEEPNATIVE);
    boolopt("vertical", &fo->vertical, FO_VERTICAL);
    if (pdc_get_optvalues("replacementchar", resopts, &fo->replacementchar, nullptr)) {
        fo->optmask |= FO_REPLACEMENTCHAR;
        // The value 0 is refused for these two standards. Other values are checked against the
        // glyphs of the font later, in pdf_prepare_font.
        if (fo->replacementchar == 0 && (pdfa || pdfx >= 6))
            pdf_raise<PDF_E_REPLACEMENT_CHAR_NOT>(pdc);
    }
    int n = pdc_get_optvalues("initialsubset", resopts, nullptr, nullptr);
    if (n > 0) {
        if (fo->initialsubset != nullptr)
            pdc_cleanup_optstringlist(pdc, fo->initialsubset, fo->ninitialsubset);
        // The list is taken out of the parser's results so that it outlives them, and the record
        // owns it from now on. The call refers to the option queried last, so no other query may
        // come between.
        fo->initialsubset = static_cast<char **>(pdc_save_lastopt(resopts, PDC_OS_ALL));
        fo->ninitialsubset = n;
    }
    n = pdc_get_optvalues("fallbackfonts", resopts, nullptr, nullptr);
    if (n > 0) {
        if (fo->fallbackfonts != nullptr)
            pdc_cleanup_optstringlist(pdc, fo->fallbackfonts, fo->nfallbackfonts);
        fo->fallbackfonts = static_cast<char **>(pdc_save_lastopt(resopts, PDC_OS_ALL));
        fo->nfallbackfonts = n;
    }
    if (pdc_get_optvalues("metadata", resopts, nullptr, &strs)) {
        // The check comes before the old string is released, so a raise leaves the record intact.
        if (pdfa)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "metadata");
        pdc_free(pdc, fo->metadata);
        fo->metadata = pdc_strdup(pdc, strs[0]);
    }
}

void pdf_parse_font_options(PDF *p, const char *optlist)
{
    pdf_font_state *fs = ensure_state(p);
    // The defaults must exist before they can be overlaid. Creating them only when absent keeps
    // the values set by earlier calls.
    if (fs->curroptions == nullptr)
        pdf_init_font_options(p, nullptr);
    pdc_optlist_guard res(p->core, optlist, pdf_load_font_options);
    if (res)
        pdf_get_font_options(p, fs->curroptions, res.get());
}

double pdf_get_font_option_default(PDF *p, const char *key)
{
    pdf_font_state *fs = ensure_state(p);
    if (fs->curroptions == nullptr)
        pdf_init_font_options(p, nullptr);
    const pdf_font_options *d = fs->curroptions;
    // The stored fraction is turned back into percent, so the built-in 1.0 is reported as 100.
    // Keys are compared without regard to case, and an unknown key yields 0.
    if (pdc_stricmp(key, "subsetlimit") == 0)
        return d->subsetlimit * 100.0;
    if (pdc_stricmp(key, "subsetminsize") == 0)
        return d->subsetminsize;
    if (pdc_stricmp(key, "autosubsetting") == 0)
        return d->autosubsetting;
    if (pdc_stricmp(key, "autocidfont") == 0)
        return d->autocidfont;
    if (pdc_stricmp(key, "unicodemap") == 0)
        return d->unicodemap;
    return 0;
}

/* ---------------------------------------------------------------------- */
/* PDF_load_font                                                           */

int pdf__load_font(PDF *p, const char *fontname, int len, const char *encoding,
                   const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_font_options fo;
    pdf_init_font_options(p, &fo);

    if (fontname != nullptr) {
        // An empty converted name counts as not given, which leaves room for the fontname option.
        // The record gets its own copy and the converted string is released in either case.
        char *name = pdf_convert_name(p, fontname, len, 0);
        if (name != nullptr && *name != 0) {
            fo.fontname = pdc_strdup(pdc, name);
            fo.optmask |= FO_FONTNAME;
        }
        pdc_free(pdc, name);
    }
    if (encoding != nullptr && *encoding != 0) {
        fo.encoding = pdc_strdup(pdc, encoding);
        fo.optmask |= FO_ENCODING;
    }
    // Until the record is handed to the loader, this function owns its strings. A raise from
    // parsing or from the two checks must therefore pass through the cleanup.
    try {
        if (optlist != nullptr && *optlist != 0) {
            pdc_optlist_guard res(pdc, optlist, pdf_load_font_options);
            pdf_get_font_options(p, &fo, res.get());
        }
        // These checks have to follow the parsing, because the encoding and the name may come from
        // the option list instead of the arguments.
        if (fo.encoding == nullptr)
            pdc_error<PDC_E_REQ_OPT_MISSING>(pdc, "encoding");
        if (fo.fontname == nullptr)
            pdc_error<PDC_E_REQ_OPT_MISSING>(pdc, "fontname");
    } catch (...) {
        pdf_cleanup_font_options(p, &fo);
        throw;
    }
    // The strings of the record go over to the loader, which releases them on success, on a cache
    // hit and on a reported failure. Nothing may be freed again here.
    return pdf_load_font_internal(p, &fo);
}

/* ---------------------------------------------------------------------- */
/* embedding rules, core fonts, cache                                      */

pdc_bool pdf_check_font_embedding(PDF *p, pdf_font *font, const char *fontname)
{
    int pdfa = p->document != nullptr ? p->document->pdfa : 0;
    int pdfx = p->document != nullptr ? p->document->pdfx : 0;
    // Only the message is set here. The caller passes the false result to load_failed, where the
    // error policy is applied.
    if (!font->opt.embedding) {
        if (pdfa) {
            pdc_set_errmsg<PDF_E_FONT_EMBEDDED_PDFA>(p->core, fontname);
            return pdc_false;
        }
        // A pdfx value of 3 is the one that gets through without embedding. It is still subject to
        // the optimizeinvisible check below, which covers 1 to 5.
        if (pdfx == 1 || pdfx == 2 || pdfx >= 4) {
            pdc_set_errmsg<PDF_E_FONT_EMBEDDED_PDFX>(p->core);
            return pdc_false;
        }
    }
    if (font->opt.optimizeinvisible && pdfx >= 1 && pdfx <= 5) {
        pdc_set_errmsg<PDF_E_FONT_ALWAYS_EMBEDDED>(p->core);
        return pdc_false;
    }
    return pdc_true;
}

const char *pdf_get_fontname_core(pdf_font *font, const char *fontname, pdc_bool checktimes)
{
    // The result points into the static keyword tables and must not be freed. Null means that the
    // name needs no replacement, not that the font is unknown.
    int s = font->opt.fontstyle;
    if (s < 0 || s > 3)
        return nullptr;
    // With style 0 the three names are already complete, so only styles 1 to 3 are translated:
    // Courier with style 1 becomes Courier-Bold.
    if (s != 0) {
        if (std::strcmp(fontname, "Courier") == 0)
            return pdc_get_keyword(s, courier_keylist);
        if (std::strcmp(fontname, "Helvetica") == 0)
            return pdc_get_keyword(s, helvetica_keylist);
        if (std::strcmp(fontname, "Times-Roman") == 0)
            return pdc_get_keyword(s, times_keylist);
    }
    // Unlike the names above, "Times" is not a core font name itself and is translated for style 0
    // too, giving Times-Roman. The flag lets callers postpone this alias.
    if (checktimes && std::strcmp(fontname, "Times") == 0)
        return pdc_get_keyword(s, times_keylist);
    return nullptr;
}

int pdf_get_metrics_core(PDF *p, pdf_font *font, const char *fontname,
                         const char *outfilename, int enc, pdc_bool checktimes)
{
    pdc_core *pdc = p->core;
    // The result follows the convention of the search in pdf_load_font_internal: -1 lets the next
    // source try, 0 ends the search with a message set, and 1 is success.
    const char *corename = pdf_get_fontname_core(font, fontname, checktimes);
    if (corename != nullptr) {
        fontname = corename;
        // The style is now part of the name, so it must not count a second time. The cache search
        // relies on this pair of full core name and style 0.
        font->opt.fontstyle = 0;
        pdc_free(pdc, font->apiname);
        font->apiname = pdc_strdup(pdc, corename);
    }
    // Built-in data provides metrics but no outlines. If embedding is wanted and no outline file
    // was found, the font has to come from another source.
    if (font->opt.embedding && outfilename == nullptr)
        return -1;
    if (!fnt_is_standard_font(fontname))
        return -1;
    pdc_logg_cond(pdc, 1, trc_font, "\tLoading metrics data for core font \"%s\":\n", fontname);
    fnt_fill_core_font(&font->ft, fontname, font->opt.readkerning);

    if (font->opt.monospace) {
        pdc_set_errmsg<PDC_E_OPT_IGNORED_NO>(pdc, "monospace");
        return 0;
    }
    if (enc == PDC_ENC_CID) {
        pdc_set_errmsg<PDF_E_FONT_NO_SUPPORT_ENC>(pdc);
        return 0;
    }
    fnt_font *ft = &font->ft;
    // A symbol font asked for with "auto" uses its built-in codes. A text font asked for with
    // built-in codes gets the standard encoding instead.
    if (ft->issymbfont && font->encodingname != nullptr &&
        std::strcmp(font->encodingname, "auto") == 0)
        enc = PDC_ENC_BUILTIN;
    else if (!ft->issymbfont && enc == PDC_ENC_BUILTIN)
        enc = PDC_ENC_STDENC;
    ft->encoding = enc;

    /* Unicode lookup, ranges and (without built-in codes) glyph -> code */
    fnt_alloc_arrays(ft, FNT_MASK_UNIDIRECT | FNT_MASK_RANGES);
    // The core font data may already have brought these two arrays along, so they are allocated
    // only where missing.
    if (ft->codegids == nullptr)
        fnt_alloc_arrays(ft, FNT_MASK_CODEGIDS);
    if (ft->gcodes == nullptr)
        fnt_alloc_arrays(ft, FNT_MASK_GCODES);
    fnt_set__notdef(ft);
    ft->nmapped = 0;
    // Glyph 0 is .notdef and was entered just before, so the loop starts at 1. Glyphs without a
    // Unicode value get no lookup entry.
    for (int g = 1; g < ft->numglyphs; g++) {
        pdc_uint32 uv = ft->unicodes[g];
        if (uv == 0)
            continue;
        // Private use values are left out of the count of mapped glyphs, but they are still
        // entered in the lookup below.
        if (!(uv >= FNT_PUA_FIRST && uv <= FNT_PUA_LAST))
            ft->nmapped++;
        fnt_insert_unicode(ft, uv, g, pdc_true);
    }
    return pdf_prepare_simple_font(p, font) ? 1 : 0;
}

int pdf_get_font_fromcache(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    pdf_font_state *fs = p->fonts;
    // Three kinds of result: a slot below n is a hit, n itself means not found, and -1 is a
    // failure with its message set.
    int n = fs->fonts_number;
    pdc_logg_cond(pdc, 1, trc_font, "\tFont%s will be searched in the Kestro font cache (%d fonts)\n",
                  "", n);
    for (int slot = 0; slot < n; slot++) {
        pdf_font *c = pdf_get_font(p, slot);
        if (!(c->status & FONT_INUSE))
            continue;
        bool aux = (c->status & FONT_AUXILIARY) != 0;
        pdc_logg_cond(pdc, 2, trc_font, "\t\tFont %d%s: \"%s\", \"%s\"\n", slot,
                      aux ? " (auxiliary)" : "", c->apiname ? c->apiname : "",
                      c->encodingname ? c->encodingname : "");
        // Auxiliary fonts are logged but never shared with a normal request.
        if (aux)
            continue;
        const char *sname = font->apiname;
        int sstyle = font->opt.fontstyle;
        // A cached core font may carry its full name with style 0. A request for Helvetica with
        // style 1 is therefore compared as Helvetica-Bold with style 0, otherwise it would miss
        // the slot. The translation is made in local variables, so the request is unchanged for
        // the next slot.
        if (std::strcmp(c->apiname, sname) != 0 && c->ft.isstdfont && c->ft.type == fnt_Type1) {
            const char *core = pdf_get_fontname_core(font, sname, pdc_true);
            if (core != nullptr) {
                sname = core;
                sstyle = 0;
            }
        }
        pdc_logg_cond(pdc, 3, trc_font, "\t\tcompare the fontnames\n");
        if (std::strcmp(c->apiname, sname) != 0)
            continue;
        pdc_logg_cond(pdc, 3, trc_font, "\t\tcompare the options\n");
        // A missing encoding name is compared as an empty string. Case is ignored here, whereas
        // the font names above must match exactly.
        if (pdc_stricmp(c->encodingname ? c->encodingname : "",
                        font->encodingname ? font->encodingname : "") != 0 ||
            c->codepage != font->codepage || c->opt.monospace != font->opt.monospace ||
            c->ft.vertical != font->ft.vertical)
            continue;
        // A request without a replacement character accepts whatever the cached font uses. An
        // explicit one has to be equal.
        if (font->opt.replacementchar != -1 &&
            font->opt.replacementchar != c->opt.replacementchar)
            continue;
        // The entries are compared as bytes, so handles, sizes, rises and flags must agree in the
        // same order. This works because load_fallback_fonts takes them from zeroed memory, which
        // makes a textrise that was not given compare equal.
        if (font->nfallbacks > 0 &&
            (c->nfallbacks != font->nfallbacks ||
             std::memcmp(c->fallbacks, font->fallbacks,
                         (size_t) font->nfallbacks * sizeof(pdf_fallback)) != 0))
            continue;
        // A request with its own metadata packet gets its own slot.
        if (font->metadata != nullptr)
            continue;
        if (c->opt.fontstyle != sstyle)
            continue;

        // The font matches in all other respects but is not embedded. The legacy policy warns and
        // takes it anyway, while other policies end the search with a failure. The opposite case,
        // an embedded font for a request without embedding, is accepted silently.
        if (!c->opt.embedding && font->opt.embedding) {
            if (p->params->errorpolicy != errpol_legacy) {
                pdc_set_errmsg<PDF_E_OPT_CANT_FULFILLED>(pdc, "embedding");
                return -1;
            }
            pdc_warning<PDF_E_OPT_CANT_FULFILLED>(pdc, "embedding");
        } else {
            // Missing kerning data does not prevent the hit. The caller is warned and gets the
            // font without it.
            if (font->opt.readkerning && !c->opt.readkerning)
                pdc_warning<PDF_E_OPT_CANT_FULFILLED>(pdc, "readkerning");
            // A later request can raise a cached font to "keep" but never takes that state away.
            // The option copy and the status bit are changed together.
            if (!(c->status & FONT_KEEP) && font->opt.keepfont) {
                c->opt.keepfont = pdc_true;
                c->status |= FONT_KEEP;
            }
        }
        pdc_logg_cond(pdc, 1, trc_font, "\tFont %d found in cache will be taken\n", slot);
        return slot;
    }
    pdc_logg_cond(pdc, 1, trc_font, "\tFont not found in the Kestro font cache\n");
    return n;
}

/* ---------------------------------------------------------------------- */
/* fallback fonts                                                          */

namespace {

int cmp_forced(const void *a, const void *b)
{
    // Unicode values end at 0x10FFFF, so the difference fits into an int without overflow.
    return static_cast<const pdf_forcedchar *>(a)->unicode -
           static_cast<const pdf_forcedchar *>(b)->unicode;
}

/* 0 when the master's load fails (message set or raised) */
bool load_fallback_fonts(PDF *p, pdf_font *font, pdf_font_options *fo)
{
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 2, trc_font, "\t%d fallback fonts:\n", fo->nfallbackfonts);
    // The array has its full size from the start and is zeroed. The ownership flag is set at once
    // so that the font's cleanup releases the array even if a later entry fails.
    font->fallbacks = static_cast<pdf_fallback *>(pdc_calloc(
        pdc, (size_t) fo->nfallbackfonts * sizeof(pdf_fallback), "load_fallback_fonts"));
    font->ownflags |= FONT_OWN_FALLBACKS;
    int capacity = 0;
    for (int i = 0; i < fo->nfallbackfonts; i++) {
        // The number of the entry is pushed as context for messages. Each return inside the loop,
        // and the end of each round, needs the matching pop.
        pdc_push_errmsg<PDF_E_OPT_LIST_FALLBACK>(pdc, pdc_errprintf(pdc, "%d", i));
        pdf_font_options fbo;
        pdf_init_font_options(p, &fbo);
        fbo.origin = 4;
        pdc_resopt *res = pdc_parse_optionlist(pdc, fo->fallbackfonts[i],
                                               pdf_load_fbfont_options, pdc_true);
        pdc_optlist_guard guard(pdc, res);
        int fbfont = -1;
        bool hasfont = pdc_get_optvalues("font", res, &fbfont, nullptr) != 0;
        // The options are read even when a handle was given. In that case they serve only to warn
        // about a superfluous fontname, and the record is then released.
        pdf_get_font_options(p, &fbo, res);
        if (!hasfont) {
            if (fbo.fontname != nullptr && fbo.encoding != nullptr) {
                // The fallback is loaded like any other font and gets its own slot before the
                // master has one. The call also takes over the strings of fbo, so this branch has
                // no cleanup.
                fbfont = pdf_load_font_internal(p, &fbo);
                if (fbfont < 0) {
                    pdc_pop_errmsg(pdc);
                    return false;
                }
            } else {
                const char *missing = fbo.fontname != nullptr ? "encoding" : "fontname";
                // The record is released before the raise, as this function still owns it here.
                // The text in "missing" is a literal and stays valid.
                pdf_cleanup_font_options(p, &fbo);
                pdc_pop_errmsg(pdc);
                pdc_error<PDC_E_REQ_OPT_MISSING>(pdc, missing);
            }
        } else {
            if (fbo.fontname != nullptr)
                pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "fontname", "font");
            pdf_cleanup_font_options(p, &fbo);
        }
        pdf_fallback &e = font->fallbacks[i];
        e.font = fbfont;
        // Without the option the fallback has the size of the master: factor 1.0, marked as
        // relative.
        e.fontsize = 1.0;
        e.flags = FONT_FB_RELSIZE;
        // A fontsize of 80% keeps the relative flag, while a plain 8 clears it and makes the size
        // absolute. textrise works the other way round: it is absolute unless a percent sign is
        // given.
        if (pdc_get_optvalues("fontsize", res, &e.fontsize, nullptr) &&
            !pdc_is_lastopt_percent(res, 0))
            e.flags &= ~FONT_FB_RELSIZE;
        if (pdc_get_optvalues("textrise", res, &e.textrise, nullptr) &&
            pdc_is_lastopt_percent(res, 0))
            e.flags |= FONT_FB_RELRISE;
        // The count grows only after the entry is filled, so it covers complete entries alone if
        // loading stops halfway.
        font->nfallbacks = i + 1;
        pdf_font *fb = pdf_get_font(p, fbfont);
        pdc_logg_cond(pdc, 2, trc_font, "\t\tfallback font %d: \"%s\" = %d\n", i,
                      fb->apiname ? fb->apiname : "", fbfont);

        char **ranges = nullptr;
        int nr = pdc_get_optvalues("forcechars", res, nullptr, &ranges);
        for (int r = 0; r < nr; r++) {
            int first = 0, last = 0;
            if (!pdf_get_unicoderange(p, fb, ranges[r], &first, &last)) {
                pdc_pop_errmsg(pdc);
                return false;
            }
            for (int uv = first; uv <= last; uv++) {
                int gid = pdf_unicode2gid(p, fb, uv, 3);
                if (gid == 0) {
                    // Both ends of a range must exist in the fallback font, but gaps inside are
                    // passed over. The range U+0041 to U+005A is accepted without U+0050 and
                    // refused without U+005A.
                    if (uv == first || uv == last) {
                        pdc_pop_errmsg(pdc);
                        return false;
                    }
                    continue;
                }
                // The list grows in steps of 64 across all fallbacks. The ownership flag goes with
                // the array so that it is released along with the font.
                if (font->nforcedchars == capacity) {
                    capacity += 64;
                    font->forcedchars = static_cast<pdf_forcedchar *>(pdc_realloc(
                        pdc, font->forcedchars, (size_t) capacity * sizeof(pdf_forcedchar),
                        "load_fallback_fonts"));
                    font->ownflags |= FONT_OWN_FORCEDCHARS;
                }
                // The name is borrowed from the fallback font and not copied, so it is valid only
                // as long as that font's glyph names are.
                const char *gname = fb->ft.glyphnames != nullptr ? fb->ft.glyphnames[gid] : nullptr;
                // The first member is the index into font->fallbacks, not the slot number of the
                // fallback font.
                font->forcedchars[font->nforcedchars++] = {i, uv, gid, gname};
            }
        }
        pdc_pop_errmsg(pdc);
    }
    if (font->nforcedchars > 1) {
        /* stable: equal values keep the order of the fallback lists */
        std::stable_sort(font->forcedchars, font->forcedchars + font->nforcedchars,
                         [](const pdf_forcedchar &a, const pdf_forcedchar &b) {
                             return cmp_forced(&a, &b) < 0;
                         });
    }
    if (logg(p, 2) && font->nforcedchars > 0) {
        pdc_logg(pdc, "\t\tforced characters, sorted:\n");
        for (int k = 0; k < font->nforcedchars; k++) {
            const pdf_forcedchar &fc = font->forcedchars[k];
            pdc_logg(pdc, "\t\tfont=%02d: U+%04X GID %d ", fc.fallback, fc.unicode, fc.gid);
            if (fc.glyphname != nullptr)
                pdc_logg(pdc, "\"%s\"", fc.glyphname);
            pdc_logg(pdc, "\n");
        }
    }
    return true;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* loading                                                                 */

int pdf_load_font_internal(PDF *p, pdf_font_options *fo)
{
    pdc_core *pdc = p->core;
    pdf_font_state *fs = ensure_state(p);
    int pdfa = p->document != nullptr ? p->document->pdfa : 0;
    int pdfx = p->document != nullptr ? p->document->pdfx : 0;

    if (object_scope(p))
        fo->keepfont = pdc_true;
    if (fo->embedding) {
        // keepnative is true by default, so the mask is tested to warn only those callers who
        // named the option.
        if (fo->optmask & FO_KEEPNATIVE)
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "keepnative");
        fo->keepnative = pdc_false;
    }

    /* '@': vertical writing */
    const char *name = fo->fontname;
    // The record must have both a name and an encoding at this point. A UTF-8 byte order mark
    // takes three bytes, and the '@' is looked for behind it.
    size_t bom = pdc_is_utf8_bom(name) ? 3 : 0;
    if (name[bom] == '@') {
        if ((fo->optmask & FO_VERTICAL) && !fo->vertical)
            pdc_warning<PDF_E_OPT_VERTICAL_IGNORED>(pdc);
        fo->vertical = pdc_true;
        fo->optmask |= FO_VERTICAL;
        // The '@' is removed in place. The areas overlap, hence memmove, and the count includes
        // the terminating zero: for "@Foo" four bytes move.
        std::memmove(fo->fontname + bom, fo->fontname + bom + 1,
                     std::strlen(fo->fontname + bom + 1) + 1);
    }
    const char *fontname = fo->fontname;
    char *hostname = pdc_utf8_to_hostbytes(pdc, pdc_false, fontname);
    // printname is for messages, logging and the API name. The search for font data works with the
    // UTF-8 name, which also serves here if the conversion gives nothing.
    const char *printname = hostname != nullptr ? hostname : fontname;
    pdc_logg_cond(pdc, 1, trc_font, "\tCanonical font name: \"%s\"\n", printname);

    pdf_font tmp;
    // The font is built in a local record, so a failed load leaves no slot behind. Its option copy
    // shares the string pointers of fo until the end of the function.
    pdf_init_font(p, &tmp, fo);
    const char *encname = fo->encoding;
    // This context stays on the message stack for the whole load, which is why load_failed is
    // called with popctx set from here on.
    pdc_push_errmsg<PDF_E_FONT_ENC>(pdc, printname, encname);

    const int errpol = fo->errorpolicy;
    if (pdfa && (fo->optmask & FO_MONOSPACE) && !fo->auxiliary) {
        pdc_set_errmsg<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "monospace");
        return load_failed(p, &tmp, fo, errpol, true);
    }
    if (fo->metadata != nullptr && !fo->embedding) {
        pdc_set_errmsg<PDF_E_METADATA_REQ_EMBEDDING>(pdc);
        return load_failed(p, &tmp, fo, errpol, true);
    }
    if (fo->metadata != nullptr) {
        /* the packet goes with the embedded font program */
        pdc_try_frame frame(pdc);
        // A packet that cannot be read becomes an ordinary load failure, so the error policy
        // applies to it instead of the exception going straight to the caller.
        try {
            tmp.metadata = pdf_read_metadata_text(p, fo->metadata, pdc_xmp_font);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            return load_failed(p, &tmp, fo, errpol, true);
        }
        if (tmp.metadata != nullptr)
            tmp.ownflags |= FONT_OWN_METADATA;
    }

    // Fallbacks have to be loaded before the cache search, because their entries are part of what
    // the cache compares.
    if (fo->nfallbackfonts > 0) {
        bool ok;
        try {
            ok = load_fallback_fonts(p, &tmp, fo);
        } catch (...) {
            // The option copy is emptied first so that the two cleanups cannot act on the same
            // strings. The same step precedes every pdf_cleanup_font call below.
            std::memset(&tmp.opt, 0, sizeof tmp.opt);
            pdf_cleanup_font(p, &tmp);
            pdf_cleanup_font_options(p, fo);
            pdc_pop_errmsg(pdc);
            throw;
        }
        if (!ok)
            return load_failed(p, &tmp, fo, errpol, true);
    }

    tmp.apiname = pdc_strdup(pdc, printname);
    tmp.ft.utf8name = pdc_strdup(pdc, fontname);
    pdc_logg_cond(pdc, 1, trc_font, "\tFont UTF-8 name: \"%s\"\n", fontname);
    tmp.encodingname = pdc_strdup(pdc, encname);

    int enc = pdc_find_encoding(pdc, encname);
    if (enc == PDC_ENC_INVALID || enc == PDC_ENC_UNICODE) {
        // pdf_handle_cidfont has three outcomes: false is a failure, a slot of 0 or more is a font
        // that is already complete, and otherwise newenc may name an encoding with which loading
        // goes on.
        int slot = -1, newenc = PDC_ENC_INVALID;
        if (!pdf_handle_cidfont(p, fontname, encname, enc, &tmp, &slot, &newenc))
            return load_failed(p, &tmp, fo, errpol, true);
        if (slot >= 0) {
            std::memset(&tmp.opt, 0, sizeof tmp.opt);
            pdf_cleanup_font(p, &tmp);
            pdf_cleanup_font_options(p, fo);
            pdc_pop_errmsg(pdc);
            return slot;
        }
        // A new encoding has priority over the one found by name. If both are invalid, the name is
        // tried as an encoding still to be inserted, which can also set the code page.
        if (newenc != PDC_ENC_INVALID || enc != PDC_ENC_INVALID)
            enc = newenc != PDC_ENC_INVALID ? newenc : enc;
        if (enc == PDC_ENC_INVALID) {
            enc = pdc_insert_encoding(pdc, encname, &tmp.codepage, pdc_false);
            if (enc == PDC_ENC_INVALID)
                return load_failed(p, &tmp, fo, errpol, true);
        }
    }
    pdc_logg_cond(pdc, 1, trc_font, "\tInput encoding: \"%s\"\n",
                  pdf_get_encoding_name(p, enc, &tmp));

    // A standard CID font was already set up by pdf_handle_cidfont. It needs no metrics file and
    // skips the cache search and the embedding check as well.
    bool stdcjk = tmp.ft.isstdfont && tmp.cidfont;
    if (!stdcjk) {
        int cached = pdf_get_font_fromcache(p, &tmp);
        if (cached < 0)
            return load_failed(p, &tmp, fo, errpol, true);
        if (cached < p->fonts->fonts_number) {
            std::memset(&tmp.opt, 0, sizeof tmp.opt);
            pdf_cleanup_font(p, &tmp);
            pdf_cleanup_font_options(p, fo);
            pdc_pop_errmsg(pdc);
            return cached;
        }
        if (!pdf_check_font_embedding(p, &tmp, printname))
            return load_failed(p, &tmp, fo, errpol, true);

        // The limit counts bytes of UTF-8, not characters. A name of 128 bytes just fits the
        // buffer with its terminating zero, so the copy below is never cut short.
        if (std::strlen(fontname) > PDF_MAX_FONTNAME) {
            fnt_set_errmsg<FNT_E_FONT_NAMETOOLONG>(pdc, "128");
            return load_failed(p, &tmp, fo, errpol, true);
        }
        char fname[PDF_MAX_FONTNAME + 1];
        std::snprintf(fname, sizeof fname, "%s", fontname);
        bool mm = false;
        // An instance name of a multiple master font is cut behind "MM": "FooMM_400_600" is
        // searched as "FooMM". The full name is put back once the metrics are found.
        if (char *mmpos = std::strstr(fname, "MM_")) {
            if (fo->embedding) {
                pdc_set_errmsg<PDF_E_MULTIPLE_MASTER_FONT>(pdc);
                return load_failed(p, &tmp, fo, errpol, true);
            }
            mmpos[2] = 0;
            mm = true;
        }
        pdc_logg_cond(pdc, 1, trc_font, "\tKestro font name: \"%s\"\n", fname);

        // The search notes here what it learns about Type 1 outlines, and later steps use it. It
        // has to be cleaned up on every way out below.
        pdf_t1_search t1{};
        // The order is the rule of precedence: configured font files and Type 1 resources come
        // before the built-in core data, and that comes before host fonts. Each step runs only
        // while the result is -1, so a source that found the font but could not use it ends the
        // search with 0.
        int r = pdf_get_metrics_fontfile(p, &tmp, fname, enc);
        if (r == -1)
            r = pdf_get_metrics_t1_resources(p, &tmp, fname, enc, &t1);
        if (r == -1)
            r = pdf_get_metrics_core(p, &tmp, fname, t1.outlinefile, enc, pdc_false);
        if (r == -1 && !fs->hostfonts_disabled)
            r = pdf_get_metrics_host(p, &tmp, fname, enc, pdc_false, &t1);
        // The core fonts are asked a second time, now with the "Times" alias. A real font of that
        // name from an earlier source thus wins over Times-Roman.
        if (r == -1)
            r = pdf_get_metrics_core(p, &tmp, fname, t1.outlinefile, enc, pdc_true);
        if (r == -1)
            r = pdf_get_metrics_t1_files(p, &tmp, fname, enc, &t1);
        // Only a search without any find gets this general message. A result of 0 keeps the more
        // precise message of the source that failed.
        if (r == -1) {
            pdc_logg_cond(pdc, 1, trc_font, "\tMetric data file for font \"%s\" not available\n",
                          printname);
            pdc_set_errmsg<PDF_E_FONT_FILE_AFM>(pdc);
        }
        if (r != 1) {
            pdf_cleanup_t1_search(p, &t1);
            return load_failed(p, &tmp, fo, errpol, true);
        }
        if (mm) {
            pdc_free(pdc, tmp.ft.name);
            tmp.ft.name = pdc_strdup(pdc, printname);
            pdc_free(pdc, tmp.ft.fullname);
            tmp.ft.fullname = pdc_strdup(pdc, printname);
        }
        try {
            r = pdf_load_t1_outline(p, &tmp, &t1, printname);
        } catch (...) {
            pdf_cleanup_t1_search(p, &t1);
            std::memset(&tmp.opt, 0, sizeof tmp.opt);
            pdf_cleanup_font(p, &tmp);
            pdf_cleanup_font_options(p, fo);
            pdc_pop_errmsg(pdc);
            throw;
        }
        pdf_cleanup_t1_search(p, &t1);
        if (r != 1)
            return load_failed(p, &tmp, fo, errpol, true);
        /* the reader may have switched embedding on (Identity CID fonts) */
        if (!tmp.opt.embedding)
            fnt_cleanup_fontimg(&tmp.ft);
        // The request is tested here, not tmp.opt, so embedding that a reader switched on by
        // itself does not lead to this failure.
        if (fo->monospace && fo->embedding) {
            pdc_set_errmsg<PDC_E_OPT_IGNORED_NO>(pdc, "monospace");
            return load_failed(p, &tmp, fo, errpol, true);
        }
    }
    (void) pdfx;

    /* success: the slot's option copy no longer refers to the caller's
     * strings */
    tmp.opt.fontname = tmp.opt.encoding = tmp.opt.metadata = nullptr;
    // Only the references to strings are dropped. The mask and the plain values stay in the slot
    // for pdf_prepare_font and for later cache comparisons.
    tmp.opt.initialsubset = tmp.opt.fallbackfonts = nullptr;
    tmp.opt.ninitialsubset = tmp.opt.nfallbackfonts = 0;
    // fontname and encname point into this record and must not be used after this line. The slot
    // has its own copies.
    pdf_cleanup_font_options(p, fo);
    /* what the searches did not find on their way stays out of sight */
    pdc_set_errmsg(pdc, 0, nullptr, nullptr, nullptr, nullptr);
    pdc_logg_cond(pdc, 1, trc_font, "\tOutput encoding: \"%s\"\n",
                  pdf_get_encoding_name(p, tmp.ft.outencoding, &tmp));
    pdf_prepare_font(p, &tmp);
    // This number is needed for the log line only. The one returned comes from pdf_insert_font.
    int slot = pdf_find_font_nextslot(p);
    // An object number can be allotted only while a document is being written, so fonts loaded in
    // object scope get none here.
    if (!object_scope(p) && p->output != nullptr) {
        tmp.obj_id = pdc_alloc_id(p->output);
        pdc_logg_cond(pdc, 1, trc_font, "\tFont %d: ID=%ld\n", slot, (long) tmp.obj_id);
    }
    // The contents of tmp pass to the slot, so there is no pdf_cleanup_font on this way out.
    slot = pdf_insert_font(p, &tmp);
    pdc_pop_errmsg(pdc);
    return slot;
}

/* ---------------------------------------------------------------------- */
/* last preparation                                                        */

void pdf_prepare_font(PDF *p, pdf_font *font)
{
    fnt_font *ft = &font->ft;
    const pdf_font_options &o = font->opt;
    // Descenders are kept negative, and positive values from font data are turned round. The
    // marker for "unset" must keep its value, since it is tested again below.
    if (ft->descender > 0 && ft->descender != FNT_DEFAULT_UNSET)
        ft->descender = -ft->descender;

    // Each metric follows the same order: the caller's option, then the value of the font, then an
    // estimate. The faked flag marks everything not taken from the font. The ascender has to come
    // first because the other estimates are computed from it.
    if (o.optmask & FO_ASCENDER) {
        ft->ascender = o.ascender;
        font->faked |= FONT_FAKED_ASCENDER;
    } else if (ft->ascender <= 0) {
        ft->ascender = 720;
        font->faked |= FONT_FAKED_ASCENDER;
    }
    if (o.optmask & FO_DESCENDER) {
        // Either sign is accepted from the caller: 200 and -200 both give -200.
        ft->descender = o.descender > 0 ? -o.descender : o.descender;
        font->faked |= FONT_FAKED_DESCENDER;
    } else if (ft->descender == FNT_DEFAULT_UNSET) {
        // With the default ascender of 720 the estimates are -180 for the descender, 670 for the
        // cap height, 475 for the x-height and 166 for the line gap.
        ft->descender = round_away(ft->ascender * -0.25);
        font->faked |= FONT_FAKED_DESCENDER;
    }
    if (o.optmask & FO_CAPHEIGHT) {
        ft->capHeight = o.capheight;
        font->faked |= FONT_FAKED_CAPHEIGHT;
    } else if (ft->capHeight <= 0) {
        ft->capHeight = round_away(ft->ascender * 0.93);
        font->faked |= FONT_FAKED_CAPHEIGHT;
    }
    if (o.optmask & FO_XHEIGHT) {
        ft->xHeight = o.xheight;
        font->faked |= FONT_FAKED_XHEIGHT;
    } else if (ft->xHeight <= 0) {
        ft->xHeight = round_away(ft->ascender * 0.66);
        font->faked |= FONT_FAKED_XHEIGHT;
    }
    if (o.optmask & FO_LINEGAP) {
        ft->linegap = o.linegap;
        // Zero is a valid line gap, so the marker is tested here and not "<= 0" as for the
        // heights.
        font->faked |= FONT_FAKED_LINEGAP;
    } else if (ft->linegap == FNT_DEFAULT_UNSET) {
        ft->linegap = round_away(ft->ascender * 0.23);
        font->faked |= FONT_FAKED_LINEGAP;
    }

    if (ft->llx == FNT_DEFAULT_UNSET)
        ft->llx = -50;
    // The missing sides of the bounding box are taken from the final descender and ascender, so
    // this part must follow the metrics above.
    if (ft->lly == FNT_DEFAULT_UNSET)
        ft->lly = ft->descender;
    if (ft->urx == FNT_DEFAULT_UNSET)
        ft->urx = 1000;
    if (ft->ury == FNT_DEFAULT_UNSET)
        ft->ury = ft->ascender;
    // A box that is upside down gets a new upper edge: with lly 300, ury 200 and ascender 720 it
    // becomes 1020. The right edge is repaired in the same way with a width of 1000.
    if (ft->lly > ft->ury)
        ft->ury = ft->lly + ft->ascender;
    if (ft->llx > ft->urx)
        ft->urx = ft->llx + 1000;

    int enc = ft->encoding;
    if (!font->isidentitycmap) {
        // Without any way to Unicode the text is handled in its own codes, and the glyph numbers
        // below are not looked up.
        if (ft->outencoding == PDC_ENC_CJKCODE || (ft->unicodes == nullptr && !font->isunicmap)) {
            font->unicodefont = 0;
            font->codesize = 0;
        } else {
            font->unicodefont = 1;
            // A code size of 0 is kept for fonts with a code CMap. A negative encoding other than
            // the built-in one, with no code page, takes two bytes, and everything else takes one.
            if (font->iscodecmap)
                font->codesize = 0;
            else if (enc < 0 && enc != PDC_ENC_BUILTIN && font->codepage == 0)
                font->codesize = 2;
            else
                font->codesize = 1;
            // A glyph number of 0 means that the font lacks the character.
            font->spacegid = (pdc_ushort) pdf_unicode2gid(p, font, 0x20, 1);
            font->nbspgid = (pdc_ushort) pdf_unicode2gid(p, font, 0xA0, 1);
            font->shygid = (pdc_ushort) pdf_unicode2gid(p, font, 0xAD, 1);
            font->periodgid = (pdc_ushort) pdf_unicode2gid(p, font, 0x2E, 1);
        }
    }

    /* replacement character */
    int repl = -1;
    if (o.replacementchar >= 0) {
        repl = o.replacementchar;
        // With built-in codes the option is a code and not a Unicode value. It is translated by
        // way of the glyph, and a code above 255 or a missing table leads back to the automatic
        // choice.
        if (enc == PDC_ENC_BUILTIN) {
            if (repl <= 255 && ft->codegids != nullptr && ft->unicodes != nullptr)
                repl = (int) ft->unicodes[ft->codegids[repl]];
            else
                repl = -1;
        }
    }
    // A requested character without a glyph is dropped in favour of the automatic choice. This can
    // be tested only for Unicode fonts, so other fonts keep the value as given.
    if (repl > 0) {
        if (font->unicodefont && pdf_unicode2gid(p, font, repl, 1) == 0)
            repl = -1;
    }
    // The automatic choice is the no-break space, then the space, then 0. An explicit 0 is not
    // negative and therefore stays.
    if (repl < 0) {
        if (font->unicodefont && pdf_unicode2gid(p, font, 0xA0, 1) != 0)
            repl = 0xA0;
        else if (font->unicodefont && pdf_unicode2gid(p, font, 0x20, 1) != 0)
            repl = 0x20;
        else
            repl = 0;
    }
    font->charcallback.replacement = repl;
    font->charcallback.codesize = font->codesize;
    font->charcallback.glyphname2unicode = pdf_glyphname2unicode;
    font->charcallback.code2unicode = pdf_code2unicode;
    font->charcallback.context = font;
    pdc_logg_cond(p->core, 3, trc_font,
                  "\t\tcodesize: %d\n\t\tspace gid: %d\n\t\tnbsp gid: %d\n\t\tshy gid: %d\n"
                  "\t\tperiod gid: %d\n\t\treplacement char: U+%04X\n",
                  font->codesize, font->spacegid, font->nbspgid, font->shygid, font->periodgid,
                  repl);
    // Codes of an Identity CMap are two bytes long. The block that works out the code size was
    // skipped for these fonts.
    if (font->isidentitycmap)
        font->codesize = 2;
}
