/* Textflow options: the option table of create_textflow, add_textflow and
 * inline option lists, the option record and its parsing, the option sets
 * stored at breakpoints and their merging, and the character classes,
 * character mappings and macros that option lists register. */
#include "p_textflow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p_font.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_params.h"
#include "pc_chartabs.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// The codes of these lists go unchanged into the option record, so they must agree with the
// constants that the fitting code compares them with.
const pdc_keyconn adjustmethod_keylist[] = {{"nofit", 0}, {"clip", 1}, {"shrink", 2},
                                            {"split", 3}, {"spread", 4}, {"auto", 5},
                                            PDC_KEY_TERMINATE};
const pdc_keyconn alignment_keylist[] = {{"left", 1}, {"center", 2}, {"right", 3},
                                         {"justify", 4}, {"auto", 5}, PDC_KEY_TERMINATE};
const pdc_keyconn tabalignment_keylist[] = {{"left", 1}, {"center", 2}, {"right", 3},
                                            {"decimal", 7}, PDC_KEY_TERMINATE};
const pdc_keyconn hortabmethod_keylist[] = {{"relative", 0}, {"typewriter", 1}, {"ruler", 2},
                                            PDC_KEY_TERMINATE};
const pdc_keyconn none_keylist[] = {{"none", 0}, PDC_KEY_TERMINATE};
// The word "all" is stored as -1, a value the numeric range does not admit, so it cannot be
// confused with a length.
const pdc_keyconn textlen_keylist[] = {{"all", -1}, PDC_KEY_TERMINATE};

// Codes 0 to 10 index the rows and columns of the pair table in pdf_get_breaktype, so their order
// is fixed by that table. The two negative codes lie outside it and make that function return 0.
const pdc_keyconn charclass_keylist[] = {
    {"default", -2}, {"breakmand", -1}, {"letter", 0}, {"close", 1}, {"emdash", 2},
    {"glue", 3},     {"breakopp", 4},   {"number", 5}, {"open", 6},  {"postfix", 7},
    {"prefix", 8},   {"punct", 9},      {"ideographic", 10}, PDC_KEY_TERMINATE};

constexpr double fmax = PDC_FLOAT_MAX;

// Rows with PDC_OF_PERCENT accept percentages, which get_number notes in percentmask and the ruler
// notes for each tab. Of the numbers with a fraction, parindent alone may be negative, which
// allows a first line that hangs out to the left. The order of rows is free because build_table
// sorts the whole table.
const pdc_defopt textflow_rows[] = {
    {"fallbackfonts", PDC_OT_STRING, 0u, 0, 256, 0.0, PDC_INT_MAX, nullptr},
    {"adjustmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, adjustmethod_keylist},
    {"alignment", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, alignment_keylist},
    {"begoptlistchar", PDC_OT_UNICODE, 0u, 1, 1, 0.0, 65535.0, none_keylist},
    {"endoptlistchar", PDC_OT_UNICODE, 0u, 1, 1, 1.0, 65535.0, nullptr},
    {"hyphenchar", PDC_OT_UNICODE, 0u, 1, 1, 0.0, 65535.0, none_keylist},
    {"tabalignchar", PDC_OT_UNICODE, 0u, 1, 1, 1.0, 65535.0, nullptr},
    {"charmapping", PDC_OT_STRING, 0u, 2, 65535, 1.0, 65535.0, nullptr},
    {"charclass", PDC_OT_STRING, 0u, 2, 65535, 1.0, 65535.0, nullptr},
    {"comment", PDC_OT_STRING, 0u, 1, 1, 0.0, 65535.0, nullptr},
    {"macro", PDC_OT_STRING, 0u, 2, 65535, 0.0, 65535.0, nullptr},
    {"minlinecount", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"minspacing", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"maxspacing", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"hortabsize", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"hortabmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, hortabmethod_keylist},
    {"ruler", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, PDF_TF_MAXTABS, 0.0, fmax, nullptr},
    {"tabalignment", PDC_OT_KEYWORD, 0u, 1, PDF_TF_MAXTABS, 0.0, 0.0, tabalignment_keylist},
    {"avoidemptybegin", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"avoidbreak", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"parindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -fmax, fmax, nullptr},
    {"lastalignment", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, alignment_keylist},
    {"leading", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"leftindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"rightindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"spreadlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"nofitlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"return", PDC_OT_STRING, 0u, 1, 1, 0.0, 31.0, nullptr},
    {"textlen", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_INT_MAX, textlen_keylist},
    {"textwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fixedtextformat", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fixedleading", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"mark", PDC_OT_INTEGER, 0u, 1, 1, -PDC_INT_MAX, PDC_INT_MAX, nullptr},
    {"advancedlinebreak", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"locale", PDC_OT_STRING, 0u, 1, 1, 1.0, 15.0, nullptr},
    {"shrinklimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"leader", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"matchbox", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"space", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, fmax, nullptr},
    {"nextline", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"nextparagraph", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"resetfont", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE};

const pdc_defopt font_rows[] = {PDF_FONT_LOAD_OPTIONS_NOKERNING, PDC_OPT_TERMINATE};

// Joins the font, text and Textflow rows, so that one option list can mix all three kinds and is
// parsed in a single pass.
std::vector<pdc_defopt> build_table()
{
    std::vector<pdc_defopt> t;
    for (const pdc_defopt *d = font_rows; d->name != nullptr; d++)
        t.push_back(*d);
    t.insert(t.end(), pdf_text_option_group, pdf_text_option_group + PDF_TEXT_OPTION_COUNT);
    for (const pdc_defopt *d = textflow_rows; d->name != nullptr; d++)
        t.push_back(*d);
    // The terminator is added after sorting; sorted along with the rows it could end up in the
    // middle and cut the table short.
    pdc_sort_option_table(t.data(), (int) t.size());
    t.push_back(PDC_OPT_TERMINATE);
    return t;
}

/* the values of a string-list option as one option list of braced items */
std::string raw_list(char **sv, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) {
        // The braces keep items with blanks whole: the values "letter" and "a b" become "{letter}
        // {a b}", which split_list later takes apart into the same two items.
        out += out.empty() ? "{" : " {";
        out += sv[i];
        out += '}';
    }
    return out;
}

/* a number that may be a percentage: its given and percent bits */
void get_number(pdc_resopt *r, const char *key, double *value, pdf_textflow_options *o,
                int bit)
{
    // An option that is absent leaves the value and both masks as they were, so an inline list
    // keeps what earlier lists set.
    if (!pdc_get_optvalues(key, r, value, nullptr))
        return;
    o->givenmask |= PDF_TF_BIT(bit);
    // The percent bit has to follow the newest value. If leading was 120% and is now 14, a
    // leftover bit would make 14 count as a percentage; resetting the record for an inline list
    // does not clear percentmask.
    if (pdc_is_lastopt_percent(r, 0))
        o->percentmask |= PDF_TF_BIT(bit);
    else
        o->percentmask &= ~PDF_TF_BIT(bit);
}

// Same as get_number for options that take no percentage: the given bit is set only when the
// option is present, and otherwise the old value stays.
void get_int(pdc_resopt *r, const char *key, int *value, pdf_textflow_options *o, int bit)
{
    if (pdc_get_optvalues(key, r, value, nullptr))
        o->givenmask |= PDF_TF_BIT(bit);
}

/* Reads the Textflow options of a parsed list; 1 when locale was given. */
int get_textflow_options(PDF *p, pdf_textflow_options *o, pdc_resopt *r)
{
    pdc_core *pdc = p->core;
    pdc_bool tw;
    // Read before the error policy because the value is handed to pdf_get_errorpolicy below, whose
    // result then replaces it.
    if (pdc_get_optvalues("textwarning", r, &tw, nullptr))
        o->textwarning = tw;
    // -1 stands for an option that was not given, as in pdf_reset_textflow_options.
    o->errorpolicy = -1;
    int ep = 0;
    if (pdc_get_optvalues("errorpolicy", r, &ep, nullptr))
        o->errorpolicy = ep;
    o->textwarning = pdf_get_errorpolicy(p, r, o->textwarning);

    get_int(r, "adjustmethod", &o->adjustmethod, o, tfo_adjustmethod);
    get_int(r, "alignment", &o->alignment, o, tfo_alignment);
    // Options noted in flagmask act on the option record itself. pdf_store_textflow_options looks
    // at givenmask only, so they are not carried to breakpoints.
    if (pdc_get_optvalues("begoptlistchar", r, &o->begoptlistchar, nullptr))
        o->flagmask |= PDF_TF_BIT(tff_begoptlistchar);
    if (pdc_get_optvalues("endoptlistchar", r, &o->endoptlistchar, nullptr))
        o->flagmask |= PDF_TF_BIT(tff_endoptlistchar);
    get_int(r, "hyphenchar", &o->hyphenchar, o, tfo_hyphenchar);
    get_int(r, "tabalignchar", &o->tabalignchar, o, tfo_tabalignchar);
    get_int(r, "avoidemptybegin", &o->avoidemptybegin, o, tfo_avoidemptybegin);
    get_int(r, "avoidbreak", &o->avoidbreak, o, tfo_avoidbreak);
    get_int(r, "minlinecount", &o->minlinecount, o, tfo_minlinecount);
    get_number(r, "minspacing", &o->minspacing, o, tfo_minspacing);
    get_number(r, "maxspacing", &o->maxspacing, o, tfo_maxspacing);
    get_number(r, "hortabsize", &o->hortabsize, o, tfo_hortabsize);
    get_int(r, "hortabmethod", &o->hortabmethod, o, tfo_hortabmethod);
    int n = pdc_get_optvalues("ruler", r, o->ruler, nullptr);
    if (n > 0) {
        o->ntabs = n;
        // One bit for each tab: the ruler {10% 200 30%} sets bits 0 and 2, which gives 5, and
        // ntabs becomes 3. The old bits must go first, since a new ruler replaces all positions.
        // PDF_TF_MAXTABS may not exceed the 32 bits of the mask.
        o->rulerpercent = 0;
        for (int i = 0; i < n; i++)
            if (pdc_is_lastopt_percent(r, i))
                o->rulerpercent |= 1u << i;
        o->givenmask |= PDF_TF_BIT(tfo_ruler);
    }
    n = pdc_get_optvalues("tabalignment", r, o->tabalignment, nullptr);
    if (n > 0) {
        // The larger count wins, so three ruler positions with two alignments still make three
        // tabs. The last alignment is repeated up to PDF_TF_MAXTABS: {left right} aligns the first
        // tab left and all others right.
        o->ntabs = std::max(o->ntabs, n);
        for (int i = n; i < PDF_TF_MAXTABS; i++)
            o->tabalignment[i] = o->tabalignment[n - 1];
        o->givenmask |= PDF_TF_BIT(tfo_tabalignment);
    } else if (o->mainlist || (o->givenmask & PDF_TF_BIT(tfo_ruler))) {
        for (int i = 0; i < PDF_TF_MAXTABS; i++)
            o->tabalignment[i] = tf_left;
    }
    get_number(r, "space", &o->space, o, tfo_space);
    get_number(r, "parindent", &o->parindent, o, tfo_parindent);
    get_int(r, "lastalignment", &o->lastalignment, o, tfo_lastalignment);
    get_number(r, "leading", &o->leading, o, tfo_leading);
    get_number(r, "leftindent", &o->leftindent, o, tfo_leftindent);
    get_number(r, "rightindent", &o->rightindent, o, tfo_rightindent);
    get_number(r, "spreadlimit", &o->spreadlimit, o, tfo_spreadlimit);
    get_number(r, "nofitlimit", &o->nofitlimit, o, tfo_nofitlimit);
    get_number(r, "shrinklimit", &o->shrinklimit, o, tfo_shrinklimit);
    char **sv;
    if (pdc_get_optvalues("return", r, nullptr, &sv)) {
        // Names that begin with an underscore are refused. The message shows at most 256
        // characters of the string, the size of the buffer less its final zero.
        if (sv[0][0] == '_') {
            char cut[257];
            std::snprintf(cut, sizeof cut, "%s", sv[0]);
            pdf_raise<PDF_E_RETURN_STRING_NOT>(pdc, cut);
        }
        std::snprintf(o->returntext, sizeof o->returntext, "%s", sv[0]);
        o->givenmask |= PDF_TF_BIT(tfo_return);
    }
    if (pdc_get_optvalues("textlen", r, &o->textlen, nullptr)) {
        // With unicaplang set, the given length is doubled, so 10 becomes 20. The test for a
        // positive value keeps the -1 of "all" intact.
        if (pdc->unicaplang && o->textlen > 0)
            o->textlen *= 2;
        o->flagmask |= PDF_TF_BIT(tff_textlen);
    }
    if (pdc_get_optvalues("fixedtextformat", r, &o->fixedtextformat, nullptr)) {
        // With unicaplang set the format is fixed in any case, as pdf_init_textflow_options
        // already sets it; the user's value is overridden with a warning.
        if (pdc->unicaplang) {
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "fixedtextformat");
            o->fixedtextformat = 1;
        }
        o->flagmask |= PDF_TF_BIT(tff_fixedtextformat);
    }
    get_int(r, "fixedleading", &o->fixedleading, o, tfo_fixedleading);
    get_int(r, "mark", &o->mark, o, tfo_mark);
    get_int(r, "advancedlinebreak", &o->advancedlinebreak, o, tfo_advancedlinebreak);
    // The caller learns through the result that a locale was given and parses it then, after the
    // other options of the list are in place.
    int localegiven = 0;
    if (pdc_get_optvalues("locale", r, nullptr, &sv)) {
        std::snprintf(o->locale, sizeof o->locale, "%s", sv[0]);
        o->givenmask |= PDF_TF_BIT(tfo_locale);
        localegiven = 1;
    }
    // Macros, mappings and classes are kept as raw text here. They belong to a Textflow, which
    // this function does not have, so the pdf_register functions split and check them later.
    if (int nv = pdc_get_optvalues("macro", r, nullptr, &sv)) {
        o->macros = raw_list(sv, nv);
        o->flagmask |= PDF_TF_BIT(tff_macro);
    }
    if (int nv = pdc_get_optvalues("charmapping", r, nullptr, &sv)) {
        o->charmappings = raw_list(sv, nv);
        o->flagmask |= PDF_TF_BIT(tff_charmapping);
    }
    if (int nv = pdc_get_optvalues("charclass", r, nullptr, &sv)) {
        o->charclasses = raw_list(sv, nv);
        o->flagmask |= PDF_TF_BIT(tff_charclass);
    }
    // These switches are one-shot: pdf_reset_textflow_options sets them back to 0 before the next
    // inline list.
    if (pdc_get_optvalues("nextline", r, &o->nextline, nullptr))
        o->flagmask |= PDF_TF_BIT(tff_nextline);
    if (pdc_get_optvalues("nextparagraph", r, &o->nextparagraph, nullptr))
        o->flagmask |= PDF_TF_BIT(tff_nextparagraph);
    if (pdc_get_optvalues("resetfont", r, &o->resetfont, nullptr))
        o->flagmask |= PDF_TF_BIT(tff_resetfont);
    return localegiven;
}

/* the lists of a string-list option, split in pairs */
std::vector<std::string> split_list(PDF *p, const std::string &raw)
{
    // The result is flat. For pairs, the even places hold the first parts and the odd places the
    // second parts, and the callers step by two; the same function also splits the inner list of a
    // pair.
    std::vector<std::string> out;
    char **list = nullptr;
    const int n = pdc_split_stringlist(p->core, raw.c_str(), nullptr, PDC_SPLIT_ISOPTLIST, &list);
    for (int i = 0; i < n; i++)
        out.emplace_back(list[i]);
    // The strings were copied into out above, so the C list can be released here.
    pdc_cleanup_stringlist(p->core, list);
    return out;
}

// Bounds the user's text that goes into an error message; 300 characters are cut to 256.
std::string cut256(const std::string &s)
{
    return s.size() > 256 ? s.substr(0, 256) : s;
}

// Reads one character from its option spelling. The word "none" gives 0, which lies outside the
// range 1 to 65534 that the class and mapping registrations demand, so they refuse it.
int read_char(PDF *p, const std::string &s)
{
    if (pdc_stricmp(s.c_str(), "none") == 0)
        return 0;
    return pdc_string2unicode(p->core, s.c_str(), 0, nullptr, nullptr, pdc_false);
}

/* the text-option values of one selector copied from src */
void copy_text_option(pdf_text_options &dst, const pdf_text_options &src, int sel)
{
    // Values that may be relative travel with their _pc companion. The percent bit in pcmask is
    // not touched here; pdf_merge_textflow_options sets it right after the copy. A selector
    // without a case is silently ignored, so an entry added to stored_selectors needs a case here
    // as well.
    switch (sel) {
    case to_charspacing: dst.charspacing = src.charspacing; dst.charspacing_pc = src.charspacing_pc; break;
    case to_fillcolor: dst.fillcolor = src.fillcolor; break;
    case to_font: dst.font = src.font; break;
    // Size, relative size and fontsize_st move together, because the merge computes the final size
    // from fontsize_pc after this copy.
    case to_fontsize:
        dst.fontsize = src.fontsize;
        dst.fontsize_pc = src.fontsize_pc;
        dst.fontsize_st = src.fontsize_st;
        break;
    case to_horizscaling: dst.horizscaling = src.horizscaling; break;
    case to_italicangle: dst.italicangle = src.italicangle; break;
    case to_fakebold: dst.fakebold = src.fakebold; break;
    case to_decorationabove: dst.decorationabove = src.decorationabove; break;
    case to_kerning: dst.kerning = src.kerning; break;
    case to_shaping: dst.shaping = src.shaping; break;
    case to_script: dst.script = src.script; break;
    case to_language: dst.language = src.language; break;
    case to_overline: dst.overline = src.overline; break;
    case to_strikeout: dst.strikeout = src.strikeout; break;
    case to_strokecolor: dst.strokecolor = src.strokecolor; break;
    case to_strokewidth: dst.strokewidth = src.strokewidth; break;
    case to_dasharray: dst.dasharray[0] = src.dasharray[0]; dst.dasharray[1] = src.dasharray[1]; break;
    case to_textformat: dst.textformat = src.textformat; break;
    case to_textrendering: dst.textrendering = src.textrendering; break;
    case to_textrise: dst.textrise = src.textrise; dst.textrise_pc = src.textrise_pc; break;
    case to_underline: dst.underline = src.underline; break;
    case to_wordspacing: dst.wordspacing = src.wordspacing; dst.wordspacing_pc = src.wordspacing_pc; break;
    case to_underlinewidth: dst.underlinewidth = src.underlinewidth; break;
    case to_underlineposition: dst.underlineposition = src.underlineposition; break;
    case to_gstate: dst.gstate = src.gstate; break;
    case to_charref: dst.charref = src.charref; break;
    case to_escapesequence: dst.escapesequence = src.escapesequence; break;
    case to_glyphcheck: dst.glyphcheck = src.glyphcheck; break;
    default: break;
    }
}

// Copies the value behind one givenmask bit, both into a stored set and out of it again. Matchbox
// and leader have no case because their numbers are events and are handled apart. Percent bits are
// left to the caller.
void copy_tf_option(pdf_textflow_options &d, const pdf_textflow_options &s, int bit)
{
    switch (bit) {
    case tfo_adjustmethod: d.adjustmethod = s.adjustmethod; break;
    case tfo_alignment: d.alignment = s.alignment; break;
    case tfo_hyphenchar: d.hyphenchar = s.hyphenchar; break;
    case tfo_tabalignchar: d.tabalignchar = s.tabalignchar; break;
    case tfo_avoidemptybegin: d.avoidemptybegin = s.avoidemptybegin; break;
    case tfo_avoidbreak: d.avoidbreak = s.avoidbreak; break;
    case tfo_minlinecount: d.minlinecount = s.minlinecount; break;
    case tfo_minspacing: d.minspacing = s.minspacing; break;
    case tfo_maxspacing: d.maxspacing = s.maxspacing; break;
    case tfo_hortabsize: d.hortabsize = s.hortabsize; break;
    case tfo_hortabmethod: d.hortabmethod = s.hortabmethod; break;
    case tfo_ruler:
        d.ntabs = std::max(d.ntabs, s.ntabs);
        std::memcpy(d.ruler, s.ruler, sizeof d.ruler);
        d.rulerpercent = s.rulerpercent;
        d.ntabs = s.ntabs;
        break;
    // Taking the larger count keeps ruler positions that have no alignment of their own: a set
    // with four tabs that receives two alignments still has four.
    case tfo_tabalignment:
        std::memcpy(d.tabalignment, s.tabalignment, sizeof d.tabalignment);
        d.ntabs = std::max(d.ntabs, s.ntabs);
        break;
    case tfo_space: d.space = s.space; break;
    case tfo_parindent: d.parindent = s.parindent; break;
    case tfo_lastalignment: d.lastalignment = s.lastalignment; break;
    case tfo_leading: d.leading = s.leading; break;
    case tfo_leftindent: d.leftindent = s.leftindent; break;
    case tfo_rightindent: d.rightindent = s.rightindent; break;
    case tfo_spreadlimit: d.spreadlimit = s.spreadlimit; break;
    case tfo_nofitlimit: d.nofitlimit = s.nofitlimit; break;
    case tfo_return: std::memcpy(d.returntext, s.returntext, sizeof d.returntext); break;
    case tfo_shrinklimit: d.shrinklimit = s.shrinklimit; break;
    case tfo_fixedleading: d.fixedleading = s.fixedleading; break;
    case tfo_mark: d.mark = s.mark; break;
    case tfo_advancedlinebreak: d.advancedlinebreak = s.advancedlinebreak; break;
    case tfo_locale: std::memcpy(d.locale, s.locale, sizeof d.locale); break;
    default: break;
    }
}

/* the text-option selectors that a stored set carries */
constexpr int stored_selectors[] = {
    to_charspacing, to_fillcolor, to_font, to_fontsize, to_horizscaling, to_italicangle,
    to_fakebold, to_decorationabove, to_kerning, to_shaping, to_script, to_language,
    to_overline, to_strikeout, to_strokecolor, to_strokewidth, to_dasharray, to_textformat,
    to_textrendering, to_textrise, to_underline, to_wordspacing, to_underlinewidth,
    to_underlineposition, to_gstate, to_charref, to_escapesequence, to_glyphcheck};

// Folds the selector list into a mask at compile time, so the list above remains the one place to
// edit. A selector missing from it is not carried to breakpoints.
constexpr pdc_uint32 stored_tomask()
{
    pdc_uint32 m = 0;
    for (int s : stored_selectors)
        m |= PDF_TO_BIT(s);
    return m;
}

/* one option change per stored Textflow bit; the others are one-shot */
constexpr pdc_uint32 stored_tfmask = 0x1FFFFFFFu & ~(PDF_TF_BIT(tfo_matchbox) |
                                                     PDF_TF_BIT(tfo_leader));

}  // namespace

// The table is built on the first call and kept until the program ends, so the returned pointer
// stays valid. The initialization of a local static is also safe when several threads make that
// first call.
const pdc_defopt *pdf_get_create_textflow_options()
{
    static const std::vector<pdc_defopt> table = build_table();
    return table.data();
}

// Gives the record its starting state for a main list: everything is overwritten, including masks
// and strings left from an earlier use.
void pdf_init_textflow_options(PDF *p, pdf_textflow_options *opts)
{
    *opts = pdf_textflow_options{};
    for (int &a : opts->tabalignment)
        a = tf_left;
    opts->fixedtextformat = p->core->unicaplang ? 1 : 0;
}

// Clears what belongs to a single option list: the masks, the one-shot switches and the raw texts.
// Values such as leading or ruler, the percent bits and the matchbox number survive, so that an
// inline list builds on the lists before it.
void pdf_reset_textflow_options(pdf_text_options *to, pdf_textflow_options *opts)
{
    to->mask = 0;
    opts->mainlist = 0;
    opts->givenmask = 0;
    opts->flagmask = 0;
    opts->nextline = 0;
    opts->nextparagraph = 0;
    opts->resetfont = 0;
    opts->returntext[0] = 0;
    opts->macros.clear();
    opts->charmappings.clear();
    opts->charclasses.clear();
    opts->errorpolicy = -1;
    opts->matchbox.clear();
    opts->leaderlist.clear();
    opts->leadernumber = 0;
}

// Parses one list into both records. An errpol of -1 marks the main list and starts from defaults;
// any other value marks an inline list, which keeps the values set so far. Failures are raised as
// errors, so the result is 1 whenever the function returns.
int pdf_parse_textflow_optlist(PDF *p, int errpol, const char *optlist, pdf_text_options *to,
                               pdf_textflow_options *opts)
{
    pdc_core *pdc = p->core;
    const bool mainlist = errpol == -1;
    if (mainlist) {
        pdf_init_text_options(p, to);
        pdf_init_textflow_options(p, opts);
    } else {
        pdf_reset_textflow_options(to, opts);
        // A text length applies to the list that gives it; without this step an old length would
        // also govern the next inline list.
        opts->textlen = 0;
    }
    pdc_logg_cond(pdc, 1, trc_textflow, "\t%s option list: \"%s\"\n",
                  mainlist ? "Main" : "Inline", optlist != nullptr ? optlist : "");

    pdf_font_options fo;
    pdf_init_font_options(p, &fo);
    pdc_resopt *r = nullptr;
    bool fontgiven = false;
    // The font options are set up before the parsing, so an error on the way must release them
    // before it is passed on.
    try {
        if (optlist != nullptr && *optlist != 0) {
            r = pdc_parse_optionlist(pdc, optlist, pdf_get_create_textflow_options(), pdc_true);
            pdc_optlist_guard guard(pdc, r);
            pdf_get_font_options(p, &fo, r);
            pdf_get_text_options(p, to, r);
            fontgiven = pdc_get_optvalues("font", r, nullptr, nullptr) != 0;
            // An absolute size of 0 is refused. A percentage passes this test because its final
            // size is known only when pdf_merge_textflow_options applies it to the size before.
            if (pdc_get_optvalues("fontsize", r, nullptr, nullptr) &&
                !(to->pcmask & PDF_TO_BIT(to_fontsize)) && to->fontsize == 0)
                pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(pdc, "fontsize", "0");
            // An empty locale string still counts as given and is stored, but there is nothing to
            // parse in it.
            if (get_textflow_options(p, opts, r) && opts->locale[0] != 0)
                pdf_parse_locale(p, to, opts, false);
            char **sv;
            // Matchbox and leader lists are only copied as text while the parsed list is alive.
            // pdf_register_matchbox and pdf_register_leader parse them later, because numbering
            // them needs the Textflow.
            if (pdc_get_optvalues("matchbox", r, nullptr, &sv)) {
                opts->givenmask |= PDF_TF_BIT(tfo_matchbox);
                opts->matchbox = sv[0];
            }
            if (pdc_get_optvalues("leader", r, nullptr, &sv)) {
                opts->givenmask |= PDF_TF_BIT(tfo_leader);
                opts->leaderlist = sv[0];
            }
        }
    } catch (...) {
        pdf_cleanup_font_options(p, &fo);
        throw;
    }
    to->errorpolicy = opts->textwarning;

    const bool hasname = (fo.optmask & FO_FONTNAME) != 0;
    const bool hasenc = (fo.optmask & FO_ENCODING) != 0;
    // An explicit font handle wins over a font name, with a warning. Without a handle, name and
    // encoding are needed together, and the error names whichever of the two is absent.
    if (hasname && fontgiven) {
        pdf_cleanup_font_options(p, &fo);
        pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "fontname", "font");
    } else if (hasname || hasenc) {
        if (!(hasname && hasenc)) {
            pdf_cleanup_font_options(p, &fo);
            pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, hasname ? "encoding" : "fontname");
        }
        const int font = pdf_load_font_internal(p, &fo);
        // A negative handle means that loading failed; the error that was recorded is raised
        // again.
        if (font < 0)
            pdc_rethrow(pdc);
        to->font = font;
        // A font loaded by name is entered as if the font option had been given. Without the mask
        // bit the new font would not be stored for the breakpoint.
        to->mask |= PDF_TO_BIT(to_font);
        to->fontmask |= PDF_TO_BIT(to_font);
    } else {
        pdf_cleanup_font_options(p, &fo);
    }

    if (pdc_logg_is_enabled(pdc, 2, trc_textflow))
        pdc_logg(pdc, "\t\tNew textflow options: given=0x%08X flags=0x%08X\n",
                 opts->givenmask, opts->flagmask);
    return 1;
}

// Makes the record that takes effect at one place in the text. It returns null when the list
// changed nothing that has to be stored; otherwise the caller owns the new object.
pdf_storedopts *pdf_store_textflow_options(const pdf_text_options *to,
                                           const pdf_textflow_options *opts)
{
    const pdc_uint32 tomask = to->mask & stored_tomask();
    const pdc_uint32 tfgiven = opts->givenmask & stored_tfmask;
    /* a matchbox begin or end and a leader are events of this place */
    const pdc_uint32 events = opts->givenmask & (PDF_TF_BIT(tfo_matchbox) | PDF_TF_BIT(tfo_leader));
    if (tomask == 0 && tfgiven == 0 && events == 0)
        return nullptr;
    pdf_storedopts *s = new pdf_storedopts{};
    s->tomask = tomask;
    // Both percent masks are taken whole, although they may hold bits of options not given in this
    // list. That does no harm, since the merge consults a percent bit only when the matching given
    // bit is set.
    s->topcmask = to->pcmask;
    // The full text options are copied, but only the members selected by tomask are meant to be
    // used.
    s->to = *to;
    s->tfgiven = tfgiven;
    s->tfpercent = opts->percentmask;
    // The mark is copied even when this list did not give it, so a stored set holds the mark in
    // effect at its place.
    s->tf.mark = opts->mark;
    // 29 is the number of bits in 0x1FFFFFFF, the base of stored_tfmask. An option with a higher
    // bit would need this loop, the one in the merge and that mask changed together.
    for (int b = 0; b < 29; b++)
        if (tfgiven & PDF_TF_BIT(b))
            copy_tf_option(s->tf, *opts, b);
    // The number is stored only with the event itself. In other sets it stays 0, which is how
    // pdf_get_tf_mboxevent tells an ordinary option change from a begin or an end.
    if (events & PDF_TF_BIT(tfo_matchbox))
        s->tf.mboxnumber = opts->mboxnumber;
    if (events & PDF_TF_BIT(tfo_leader))
        s->tf.leadernumber = opts->leadernumber;
    return s;
}

// Applies a stored set to the set in effect, touching only the options its masks name. Sets must
// be merged in text order, since a relative font size builds on the size before it. The matchbox
// number becomes n at a begin and 0 at an end, and stays as it is without an event; a leader
// number is not taken over, as it counts only at its own place.
void pdf_merge_textflow_options(PDF *p, const pdf_storedopts *s, pdf_tf_optset *set)
{
    (void) p;
    pdf_text_options &to = set->to;
    // Saved before the loop, because copying the fontsize selector overwrites the size that a
    // percentage refers to.
    const double before = to.fontsize;
    for (int sel : stored_selectors) {
        if (!(s->tomask & PDF_TO_BIT(sel)))
            continue;
        copy_text_option(to, s->to, sel);
        if (s->topcmask & PDF_TO_BIT(sel))
            to.pcmask |= PDF_TO_BIT(sel);
        else
            to.pcmask &= ~PDF_TO_BIT(sel);
    }
    if ((s->tomask & PDF_TO_BIT(to_fontsize)) && (to.pcmask & PDF_TO_BIT(to_fontsize))) {
        /* a size relative to the size in effect before */
        to.fontsize = to.fontsize_pc * (before != PDF_FONTSIZE_UNSET ? before : 0);
        // The size is absolute from here on. If the bit stayed, code that honours it would apply
        // the factor again.
        to.pcmask &= ~PDF_TO_BIT(to_fontsize);
    }
    pdf_textflow_options &tf = set->tf;
    for (int b = 0; b < 29; b++) {
        if (!(s->tfgiven & PDF_TF_BIT(b)))
            continue;
        copy_tf_option(tf, s->tf, b);
        // As with the text options, the newest value decides: an absolute leading after a relative
        // one has to clear the bit.
        if (s->tfpercent & PDF_TF_BIT(b))
            tf.percentmask |= PDF_TF_BIT(b);
        else
            tf.percentmask &= ~PDF_TF_BIT(b);
    }
    /* the matchbox open after this place */
    if (s->tf.mboxnumber != 0)
        tf.mboxnumber = std::max(s->tf.mboxnumber, 0);
}

/* ---------------------------------------------------------------------- */
/* character classes, mappings, macros                                     */

int pdf_register_charclass(pdf_textflow *tf, pdf_textflow_options *opts)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    // Nothing to register counts as success. Otherwise the result is 1, or 0 with an error message
    // set for the caller to report.
    if (opts->charclasses.empty())
        return 1;
    const std::vector<std::string> items = split_list(p, opts->charclasses);
    // Once split, the raw text is dropped, so a second call with the same record returns at the
    // top.
    opts->charclasses.clear();
    opts->flagmask &= ~PDF_TF_BIT(tff_charclass);
    // Items come as class, characters, class, characters. The list {letter {a b}} gives both a and
    // b the class letter.
    for (size_t i = 0; i + 1 < items.size() + 1; i += 2) {
        const int cls = pdc_get_keycode_ci(items[i].c_str(), charclass_keylist);
        // An unknown class name ends the registration; the keywords are matched without regard to
        // case.
        if (cls == PDC_NO_KEYCODE) {
            pdc_set_errmsg<PDC_E_OPT_BAD_KEYWORD>(pdc, "charclass", cut256(items[i]).c_str());
            return 0;
        }
        // A class name at the end of the list without characters is an error.
        if (i + 1 >= items.size()) {
            pdc_set_errmsg<PDC_E_OPT_BAD_EXPRESSION>(pdc, "charclass", cut256(items[i]).c_str());
            return 0;
        }
        const std::vector<std::string> chars = split_list(p, items[i + 1]);
        if (chars.empty()) {
            pdc_set_errmsg<PDC_E_OPT_BAD_EXPRESSION>(pdc, "charclass",
                                                     cut256(items[i + 1]).c_str());
            return 0;
        }
        for (const std::string &c : chars) {
            const int uv = read_char(p, c);
            // 0 and 65535 are excluded, so entries lie between 1 and 65534.
            if (uv < 1 || uv > 65534) {
                pdc_set_errmsg<PDC_E_OPT_BAD_UNICODE>(pdc, "charclass", cut256(c).c_str());
                return 0;
            }
            // The entries are searched one by one because the vector is not sorted while new ones
            // are appended. A character that already has a class gets the new one, which keeps
            // each character unique for the lookup.
            auto it = std::find_if(tf->classes.begin(), tf->classes.end(),
                                   [&](const pdf_tf_classentry &e) { return e.uv == uv; });
            if (it != tf->classes.end())
                it->cls = cls;
            else
                tf->classes.push_back({uv, cls});
        }
    }
    // pdf_get_charclasstype finds entries by binary search and depends on this order.
    std::sort(tf->classes.begin(), tf->classes.end(),
              [](const pdf_tf_classentry &a, const pdf_tf_classentry &b) { return a.uv < b.uv; });
    return 1;
}

int pdf_register_charmapping(pdf_textflow *tf, pdf_textflow_options *opts)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    if (opts->charmappings.empty())
        return 1;
    const std::vector<std::string> items = split_list(p, opts->charmappings);
    opts->charmappings.clear();
    opts->flagmask &= ~PDF_TF_BIT(tff_charmapping);
    // New mappings are collected apart and take effect only at the end, so an error in a later
    // pair leaves tf->mappings unchanged.
    std::vector<pdf_tf_mapentry> fresh;
    for (size_t i = 0; i < items.size(); i += 2) {
        const int src = read_char(p, items[i]);
        if (src < 1 || src > 65534) {
            pdc_set_errmsg<PDC_E_OPT_BAD_UNICODE>(pdc, "charmapping", cut256(items[i]).c_str());
            return 0;
        }
        if (i + 1 >= items.size()) {
            pdc_set_errmsg<PDC_E_OPT_BAD_EXPRESSION>(pdc, "charmapping",
                                                     cut256(items[i]).c_str());
            return 0;
        }
        // The second part of a pair is a target character with an optional count, so one or two
        // items are valid.
        const std::vector<std::string> tv = split_list(p, items[i + 1]);
        if (tv.empty() || tv.size() > 2) {
            pdc_set_errmsg<PDC_E_OPT_BAD_EXPRESSION>(pdc, "charmapping",
                                                     cut256(items[i + 1]).c_str());
            return 0;
        }
        const int target = read_char(p, tv[0]);
        if (target < 1 || target > 65534) {
            pdc_set_errmsg<PDC_E_OPT_BAD_UNICODE>(pdc, "charmapping", cut256(tv[0]).c_str());
            return 0;
        }
        // Without a count the mapping gets 1.
        int count = 1;
        if (tv.size() == 2) {
            char *end = nullptr;
            const long v = std::strtol(tv[1].c_str(), &end, 10);
            // The whole item must be a number: "3x" stops at x and is refused, as is an item
            // without digits. A number too large for strtol comes back as the largest or smallest
            // long and fails the range test.
            if (end == tv[1].c_str() || *end != 0 || v < -32768 || v > 32767) {
                pdc_set_errmsg<PDC_E_OPT_BAD_EXPRESSION>(pdc, "charmapping",
                                                         cut256(tv[1]).c_str());
                return 0;
            }
            count = (int) v;
        }
        fresh.push_back({src, target, count});
    }
    // Old mappings survive unless their source was mapped anew. With a to b and c to d registered,
    // a new mapping of a to x gives a to x, then c to d.
    for (const pdf_tf_mapentry &e : tf->mappings)
        if (std::none_of(fresh.begin(), fresh.end(),
                         [&](const pdf_tf_mapentry &f) { return f.source == e.source; }))
            fresh.push_back(e);
    tf->mappings = std::move(fresh);
    return 1;
}

int pdf_register_macrodefines(pdf_textflow *tf, pdf_textflow_options *opts)
{
    PDF *p = tf->p;
    if (opts->macros.empty())
        return 1;
    const std::vector<std::string> items = split_list(p, opts->macros);
    opts->macros.clear();
    opts->flagmask &= ~PDF_TF_BIT(tff_macro);
    std::vector<std::string> names, values;
    // Items come as name and value. A last name without a value is passed over without an error,
    // unlike in the other two registrations.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        // A pair named comment lets the user annotate a macro list and defines nothing.
        if (pdc_stricmp(items[i].c_str(), "comment") == 0)
            continue;
        std::string v = items[i + 1];
        const size_t b = v.find_first_not_of(" \t\r\n\f\v");
        const size_t e = v.find_last_not_of(" \t\r\n\f\v");
        // White space around the value is removed, so a value of blanks only becomes an empty
        // string; the test for npos keeps substr from being called with a position out of range.
        v = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        names.push_back(items[i]);
        values.push_back(v);
    }
    // Definitions from earlier lists are kept unless a new one has exactly the same name, upper
    // and lower case included. Names and values are parallel vectors and must be extended
    // together.
    for (size_t i = 0; i < tf->macronames.size(); i++)
        if (std::find(names.begin(), names.end(), tf->macronames[i]) == names.end()) {
            names.push_back(tf->macronames[i]);
            values.push_back(tf->macrovalues[i]);
        }
    tf->macronames = std::move(names);
    tf->macrovalues = std::move(values);
    return 1;
}

// Finds the break class of a character: first the user's entries, then the built-in table. For
// straight quotes the result depends on tf->quotetoggle, so each character should be classified
// once and in text order; an extra call would swap opening and closing quotes.
int pdf_get_charclasstype(pdf_textflow *tf, int uv)
{
    // User entries end at 65534, so characters above 0xFFFF need no lookup and count as letters.
    if (uv > 0xFFFF)
        return cc_letter;
    int cls = cc_default;
    auto it = std::lower_bound(tf->classes.begin(), tf->classes.end(), uv,
                               [](const pdf_tf_classentry &e, int v) { return e.uv < v; });
    if (it != tf->classes.end() && it->uv == uv)
        cls = it->cls;
    // This covers a character without an entry and also one whose entry asks for the default
    // class.
    if (cls == cc_default)
        cls = pdc_get_charclasstype(uv);
    if (cls == cc_quote) {
        // Double quotes (0x22) and apostrophes (0x27) have separate toggles, so one kind can nest
        // inside the other. Starting from 0, the first quote opens and the second closes. Other
        // characters of the quote class keep that class.
        const int q = uv == 0x22 ? 0 : uv == 0x27 ? 1 : -1;
        if (q >= 0) {
            cls = tf->quotetoggle[q] ? cc_close : cc_open;
            tf->quotetoggle[q] ^= 1;
        }
    }
    return cls;
}

// Returns 1 for a prohibited, 2 for an indirect and 3 for a direct break between two classes.
// Letter before close reads row 0, column 1, a dash, and gives 1; letter before emdash reads
// column 2, a slash, and gives 3. The row for open is all dashes, so no break follows it directly.
int pdf_get_breaktype(int before, int after)
{
    /* rows: class before, columns: class after (letter .. ideographic);
     * - prohibited, % indirect, / direct */
    static const char *const pairs[11] = {
        "%-/%-%/%%%/", "/-/%-//-/%/", "/--%///////", "%-%%%%%-%%%", "/-/%%//////",
        "%-/%-%/-/-/", "-----------", "/-/%-//-/%/", "%-/%--%//-%", "/-/%-%%//-/",
        "/-/%-//%/-/"};
    // Classes outside the table, such as breakmand with -1, have no pair rule and yield 0, which
    // the caller has to treat on its own.
    if (before < 0 || before > 10 || after < 0 || after > 10)
        return 0;
    switch (pairs[before][after]) {
    case '-': return 1;
    case '%': return 2;
    case '/': return 3;
    default: return 0;
    }
}
