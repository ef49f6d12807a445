/* Actions: creation with their option lists, the event lists of
 * annotations, bookmarks, pages and the document, and the action objects
 * written when their owner is written. */
#include "p_hypertext.h"

#include <cmath>
#include <cstring>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_layer.h"
#include "p_hyper.h"
#include "p_page.h"
#include "pc_util.h"

// Turns a type name and an option list into a checked action record, and later turns records into
// PDF objects. A record's handle is its index in p->hypertext->actions, the state shared by
// creation and writing. When an owner is written, its event options are resolved to handles, the
// action objects are written or reused, and their ids land in an array with one slot per event. A
// second step prints that array into the owner's dictionary, so the action objects must be
// finished before the owner's object is begun.
const pdc_keyconn pdf_action_pdfkeylist[] = {
    {"GoTo", pdf_goto}, {"GoToE", pdf_gotoe}, {"GoToR", pdf_gotor}, {"Launch", pdf_launch},
    {"URI", pdf_uri}, {"Hide", pdf_hide}, {"Named", pdf_named},
    {"SubmitForm", pdf_submitform}, {"ResetForm", pdf_resetform},
    {"ImportData", pdf_importdata}, {"JavaScript", pdf_javascript},
    {"SetOCGState", pdf_setocgstate}, {"Trans", pdf_trans}, {"GoTo3DView", pdf_goto3dview},
    {"Movie", pdf_movie},
    PDC_KEY_TERMINATE
};

namespace {

// Codes 1 and 2 belong to Launch, 3 to 6 to Movie. pdf__create_action tells them apart by range,
// so a new keyword must keep each group on its side of that split.
const pdc_keyconn operation_pdfkeylist[] = {
    {"open", 1}, {"print", 2}, {"Play", 3}, {"Stop", 4}, {"Pause", 5}, {"Resume", 6},
    PDC_KEY_TERMINATE
};

// Consulted only in PDF/A mode, where a Named action may use no other menu name. The codes
// themselves are not used, just whether a name is found.
const pdc_keyconn menunames_pdfkeylist[] = {
    {"NextPage", 1}, {"PrevPage", 2}, {"FirstPage", 3}, {"LastPage", 4},
    PDC_KEY_TERMINATE
};

// Except for fdf, the values are the bits of the PDF /Flags entry and are written out unchanged.
// The 2 of fdf is an internal marker that is removed before storing, because in /Flags that bit
// comes from submitemptyfields. Likewise 512 is absent here since canonicaldate sets it.
const pdc_keyconn exportmethod_keylist[] = {
    {"fdf", 2}, {"html", 4}, {"getrequest", 8}, {"coordinates", 16}, {"xfdf", 32},
    {"updates", 64}, {"annotfields", 128}, {"pdf", 256}, {"onlyuser", 1024},
    {"exclurl", 2048},
    PDC_KEY_TERMINATE
};

const pdc_keyconn transition_keylist[] = {
    {"none", 0}, {"split", 1}, {"blinds", 2}, {"box", 3}, {"wipe", 4}, {"dissolve", 5},
    {"glitter", 6}, {"replace", 7}, {"fly", 8}, {"push", 9}, {"cover", 10},
    {"uncover", 11}, {"fade", 12},
    PDC_KEY_TERMINATE
};

// Shares its codes with transition_keylist: the option keyword is parsed there and the PDF name is
// looked up here, so both lists must change together.
const pdc_keyconn transition_pdfkeylist[] = {
    {"R", 0}, {"Split", 1}, {"Blinds", 2}, {"Box", 3}, {"Wipe", 4}, {"Dissolve", 5},
    {"Glitter", 6}, {"R", 7}, {"Fly", 8}, {"Push", 9}, {"Cover", 10}, {"Uncover", 11},
    {"Fade", 12},
    PDC_KEY_TERMINATE
};

// Serves both directions: the option text is matched without regard to case, and the code is
// turned back into the exact PDF spelling when the action is written.
const pdc_keyconn ocgstate_pdfkeylist[] = {
    {"ON", 1}, {"OFF", 2}, {"Toggle", 3},
    PDC_KEY_TERMINATE
};

const pdc_keyconn relation_keylist[] = {
    {"parent", 1}, {"child", 2},
    PDC_KEY_TERMINATE
};

const pdc_keyconn errpol_keys[] = {
    {"legacy", -1}, {"return", 0}, {"exception", 1}, {"exception_forced", 2},
    PDC_KEY_TERMINATE
};

// Only relation is required by the table. Which of the others may be combined depends on the
// relation and on each other, and parse_targetpath decides that.
const pdc_defopt targetpath_options[] = {
    {"relation", PDC_OT_KEYWORD, PDC_OF_REQUIRED, 1, 1, 0, 0, relation_keylist},
    {"annotation", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"name", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"destname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"pagenumber", PDC_OT_INTEGER, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"targetpath", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

// For string options the last two numbers bound the length: filename needs at least one character,
// while url may be empty. layerstate is a string list because it mixes state keywords with layer
// numbers, which pdf__create_action converts itself.
const pdc_defopt create_action_options[] = {
    {"actionwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"destination", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"destname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"filename", PDC_OT_STRING, 0u, 1, 1, 1, PDC_FILENAMELEN, nullptr},
    {"url", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"parameters", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"operation", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, operation_pdfkeylist},
    {"defaultdir", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"menuname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"namelist", PDC_OT_STRING, 0u, 1, 8191, 0, PDC_USHRT_MAX, nullptr},
    {"exportmethod", PDC_OT_KEYWORD, PDC_OF_ORVALUES, 1, 10, 0, 0, exportmethod_keylist},
    {"newwindow", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"ismap", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"hide", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"exclude", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"submitemptyfields", PDC_OT_BOOLEAN, PDC_OF_PDF14, 1, 1, 0, 0, nullptr},
    {"canonicaldate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"layerstate", PDC_OT_STRING, PDC_OF_EVENCOUNT | PDC_OF_PDF15, 1, 100, 1, 8, nullptr},
    {"preserveradio", PDC_OT_BOOLEAN, PDC_OF_PDF15, 1, 1, 0, 0, nullptr},
    {"target", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"targetpath", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"transition", PDC_OT_KEYWORD, PDC_OF_PDF15, 1, 1, 0, 0, transition_keylist},
    {"duration", PDC_OT_DOUBLE, PDC_OF_PDF15, 1, 1, 0, PDC_FLOAT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, errpol_keys},
    PDC_OPT_TERMINATE
};

/* which types each option serves; true: the value is stored anyway */
struct option_types {
    const char *name;
    // Union of the type bits the option has an effect for.
    int mask;
    bool stored_anyway;
};

// Drives the warning about options without effect. destname is left out because its warning also
// depends on whether destination was given; pdf__create_action handles it separately. An option
// stored for a foreign type does no harm to the output, since pdf_write_action tests the type
// before it uses the value.
const option_types action_option_types[] = {
    {"destination", pdf_goto | pdf_gotoe | pdf_gotor, false},
    {"filename", pdf_gotoe | pdf_gotor | pdf_launch | pdf_importdata, false},
    {"url", pdf_uri | pdf_submitform, false},
    {"parameters", pdf_launch, false},
    {"operation", pdf_launch | pdf_movie, false},
    {"defaultdir", pdf_launch, false},
    {"menuname", pdf_named, false},
    {"namelist", pdf_hide | pdf_submitform | pdf_resetform, false},
    {"exportmethod", pdf_submitform, false},
    {"newwindow", pdf_gotoe | pdf_gotor | pdf_launch, true},
    {"ismap", pdf_uri, true},
    {"hide", pdf_hide, true},
    {"exclude", pdf_submitform | pdf_resetform, true},
    {"submitemptyfields", pdf_submitform, true},
    {"canonicaldate", pdf_submitform, true},
    {"layerstate", pdf_setocgstate, false},
    {"preserveradio", pdf_setocgstate, true},
    {"target", pdf_goto3dview | pdf_movie, false},
    {"targetpath", pdf_gotoe, false},
    {"transition", pdf_trans, true},
    {"duration", pdf_trans, true},
};

/* the events of each class: option names and PDF keys */
struct event_class {
    // Runs parallel to keys: the same index is used for the option name, the PDF key and the slot
    // in the caller's id array. An empty name marks a slot without an option.
    const char *const *names;
    const char *const *keys;
    int count;
};

// Index 0 is special in every class: its key goes directly into the owner's dictionary, the rest
// go into /AA. New events must therefore be added after it, at the same index in annot_keys, with
// the count in get_event_class raised.
const char *const annot_events[] = {"activate", "enter", "exit", "down", "up", "focus",
                                    "blur", "open", "close", "visible", "invisible"};
const char *const annot_keys[] = {"A", "E", "X", "D", "U", "Fo", "Bl", "PO", "PC", "PV", "PI"};
const char *const bookmark_events[] = {"activate"};
const char *const bookmark_keys[] = {"A"};
// Pages have no direct event, so an empty entry holds index 0 and keeps open and close at 1 and 2,
// inside /AA.
const char *const page_events[] = {"", "open", "close"};
const char *const page_keys[] = {"", "O", "C"};
const char *const document_events[] = {"open", "didprint", "didsave",
                                       "willclose", "willprint", "willsave"};
const char *const document_keys[] = {"OpenAction", "DP", "DS", "WC", "WP", "WS"};

// Classes are numbered from 1 in the order annotation, bookmark, page, document. There is no range
// check, so eventclass must be 1 to 4.
const event_class &get_event_class(int eventclass)
{
    static const event_class classes[] = {
        {annot_events, annot_keys, 11},
        {bookmark_events, bookmark_keys, 1},
        {page_events, page_keys, 3},
        {document_events, document_keys, 6},
    };
    return classes[eventclass - 1];
}

/* the option tables of the event classes: one option per event, each
 * taking 1 to 65535 action handles */
#define PDF_EVENT_OPTION(name, flags) \
    {name, PDC_OT_ACTIONHANDLE, flags, 1, PDC_USHRT_MAX, 0, 0, nullptr}

const pdc_defopt annotevent_options[] = {
    PDF_EVENT_OPTION("activate", 0u), PDF_EVENT_OPTION("enter", 0u),
    PDF_EVENT_OPTION("exit", 0u), PDF_EVENT_OPTION("down", 0u),
    PDF_EVENT_OPTION("up", 0u), PDF_EVENT_OPTION("focus", 0u),
    PDF_EVENT_OPTION("blur", 0u), PDF_EVENT_OPTION("open", PDC_OF_PDF15),
    PDF_EVENT_OPTION("close", PDC_OF_PDF15), PDF_EVENT_OPTION("visible", PDC_OF_PDF15),
    PDF_EVENT_OPTION("invisible", PDC_OF_PDF15),
    PDC_OPT_TERMINATE
};

const pdc_defopt bookmarkevent_options[] = {
    PDF_EVENT_OPTION("activate", 0u),
    PDC_OPT_TERMINATE
};

const pdc_defopt pageevent_options[] = {
    PDF_EVENT_OPTION("open", 0u), PDF_EVENT_OPTION("close", 0u),
    PDC_OPT_TERMINATE
};

const pdc_defopt documentevent_options[] = {
    PDF_EVENT_OPTION("open", 0u), PDF_EVENT_OPTION("didprint", PDC_OF_PDF14),
    PDF_EVENT_OPTION("didsave", PDC_OF_PDF14), PDF_EVENT_OPTION("willclose", PDC_OF_PDF14),
    PDF_EVENT_OPTION("willprint", PDC_OF_PDF14), PDF_EVENT_OPTION("willsave", PDC_OF_PDF14),
    PDC_OPT_TERMINATE
};

// Must list the tables in the same order as get_event_class, because both are indexed with
// eventclass - 1. A mismatch would look up event names in an option list parsed for another class.
const pdc_defopt *event_options(int eventclass)
{
    static const pdc_defopt *const tables[] = {annotevent_options, bookmarkevent_options,
                                               pageevent_options, documentevent_options};
    return tables[eventclass - 1];
}

// Does no bounds check; the handle must be an index that is currently in use. The record lives on
// the heap, so the reference stays valid when the vector grows.
pdf_action &get_action(PDF *p, int handle)
{
    return *p->hypertext->actions[static_cast<size_t>(handle)];
}

const char *type_name(int atype)
{
    return pdc_get_keyword(atype, pdf_action_pdfkeylist);
}

// Parses one step of the path to an embedded file and appends it to act.targetpath, then calls
// itself for the nested targetpath option. The vector thus runs from the outermost step to the
// innermost, the order in which pdf_write_action nests the /T dictionaries.
void parse_targetpath(PDF *p, pdf_action &act, const char *optlist, int enc, int cp,
                      int depth)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard res(pdc, optlist, targetpath_options);
    pdc_resopt *r = res.get();
    if (r == nullptr)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "relation");
    pdf_targetpath tp;
    pdc_get_optvalues("relation", r, &tp.relation, nullptr);
    bool child = tp.relation == 2;
    // Each flag means given and accepted, not merely given. An ignored option has its flag cleared
    // so that it cannot shut out a later one: for a child with annotation, name and destname, name
    // is dropped with a warning and destname is still taken, because has_name is false again.
    bool has_annot = false, has_name = false, has_dest = false;

    // The order of these checks sets the precedence: annotation beats name, name rules out
    // destname and pagenumber, and destname beats pagenumber. For the parent relation all four are
    // ignored with a warning.
    std::string v = pdf_hyper_optstring(p, "annotation", r, enc, cp, &has_annot);
    if (has_annot) {
        if (child)
            tp.annotation = v;
        else
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "annotation"), has_annot = false;
    }
    v = pdf_hyper_optstring(p, "name", r, enc, cp, &has_name);
    if (has_name) {
        if (child && !has_annot)
            tp.name = v;
        else
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "name"), has_name = false;
    }
    v = pdf_hyper_optstring(p, "destname", r, enc, cp, &has_dest);
    if (has_dest) {
        if (child && !has_name)
            tp.destname = v;
        else
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "destname"), has_dest = false;
    }
    int pn;
    bool has_page = false;
    if (pdc_get_optvalues("pagenumber", r, &pn, nullptr) != 0) {
        if (child && !has_name && !has_dest) {
            tp.pagenumber = pn;
            has_page = true;
        } else {
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "pagenumber");
        }
    }
    // A child step must say which file it means, by annotation or by name. With an annotation it
    // also needs the page the annotation is on, as destname or pagenumber.
    if (child && !has_annot && !has_name)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "annotation' | 'name");
    if (child && has_annot && !has_dest && !has_page)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "destname' | 'pagenumber");
    act.targetpath.push_back(tp);

    char **sv = nullptr;
    // The depth limit bounds the recursion on nested lists. The first call has depth 0 and the
    // last permitted one 64, so at most 65 steps are stored and a deeper targetpath is not
    // followed.
    if (pdc_get_optvalues("targetpath", r, nullptr, &sv) != 0 && depth < 64)
        parse_targetpath(p, act, sv[0], enc, cp, depth + 1);
}

}  // namespace

int pdf_get_max_action(PDF *p)
{
    // Gives -1 when there are no actions, so a loop or range check from 0 to this value covers
    // nothing.
    return static_cast<int>(p->hypertext->actions.size()) - 1;
}

int pdf_get_action_type(PDF *p, int action)
{
    return get_action(p, action).atype;
}

void pdf_delete_actions(PDF *p)
{
    // Destroys the records and invalidates every handle; numbering starts again at 0.
    p->hypertext->actions.clear();
}

// Works in three stages: the type is checked against PDF/A and the PDF version, the options are
// read into a new record, and the required options are checked on the result. The checks rely on
// pdf_raise not returning.
int pdf__create_action(PDF *p, const char *type, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_hypertext_state *s = p->hypertext;
    int compat = p->document->compatibility;

    if (type == nullptr || *type == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "type");
    int atype = pdc_get_keycode_ci(type, pdf_action_pdfkeylist);
    if (atype == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "type", type);

    // Comes before the JavaScript check, so in PDF/A mode a JavaScript action is reported as a
    // type that is not allowed rather than as unsupported.
    if (p->document->pdfa != 0 &&
        (atype & (pdf_launch | pdf_hide | pdf_resetform | pdf_importdata | pdf_javascript |
                  pdf_movie)))
        pdf_raise<PDF_E_ACTION_TYPE_NOT>(pdc, type_name(atype));
    if (atype == pdf_javascript)
        pdf_raise<PDF_E_JAVASCRIPT_NOT_SUPP>(pdc);
    if ((atype == pdf_goto3dview || atype == pdf_gotoe) && compat < PDF_1_6)
        pdf_raise<PDC_E_PAR_REQ_PDF>(pdc, type, "1.6");
    if ((atype == pdf_setocgstate || atype == pdf_trans) && compat < PDF_1_5)
        pdf_raise<PDC_E_PAR_REQ_PDF>(pdc, type, "1.5");
    /* movies are gone from PDF 2.0 */
    if (atype == pdf_movie && compat >= PDF_2_0)
        pdf_raise<PDF_E_NOT_SUPP_PDF>(pdc, "Movie actions", pdc_get_pdf_fullversion(compat));

    // Appended at the end, which is why the highest index can be returned as the new handle below.
    // act refers to the heap object, not to the vector slot.
    s->actions.push_back(std::make_unique<pdf_action>());
    pdf_action &act = *s->actions.back();
    act.atype = atype;
    // Default taken from the parameter; a hypertextencoding option replaces it below.
    act.hypertextencoding = pdf_get_hypertextencoding_param(p, &act.hypertextcodepage);

    pdc_optlist_guard res(pdc, optlist, create_action_options);
    pdc_resopt *r = res.get();
    char **sv = nullptr;
    pdc_bool flag;
    int code;

    if (r != nullptr) {
        /* options without effect for this type */
        for (const option_types &ot : action_option_types) {
            // A result other than 0 means that the option was given. The warning does not stop
            // creation.
            if ((ot.mask & atype) == 0 && pdc_get_optvalues(ot.name, r, nullptr, nullptr) != 0)
                pdc_warning<PDF_E_OPT_ACTION_TYPE>(pdc, ot.name, type_name(atype));
        }
        auto serves = [&](const char *name) {
            for (const option_types &ot : action_option_types)
                if (std::strcmp(ot.name, name) == 0)
                    return (ot.mask & atype) != 0 || ot.stored_anyway;
            return true;
        };

        pdc_get_optvalues("actionwarning", r, nullptr, nullptr);
        pdc_get_optvalues("errorpolicy", r, nullptr, nullptr);
        // Must be settled before the first string is read, since destname, filename, url and the
        // target path are all converted with enc and cp.
        if (pdc_get_optvalues("hypertextencoding", r, nullptr, nullptr) != 0)
            act.hypertextencoding = pdf_get_hypertextencoding_opt(p, r, &act.hypertextcodepage,
                                                                  pdc_true);
        int enc = act.hypertextencoding, cp = act.hypertextcodepage;

        if (atype & (pdf_goto | pdf_gotoe | pdf_gotor)) {
            // destination wins over destname, which is then ignored with a warning. If neither
            // yields a destination, dest stays null and the check for required options reports it.
            if (pdc_get_optvalues("destination", r, nullptr, &sv) != 0) {
                act.dest.reset(pdf_parse_destination_optlist(
                    p, sv[0], atype == pdf_goto ? 0 : 1,
                    atype == pdf_goto ? pdf_locallink : pdf_remotelink));
                if (pdc_get_optvalues("destname", r, nullptr, nullptr) != 0)
                    pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "destname", "destination");
            } else {
                act.dest.reset(pdf_get_option_destname(p, r, enc, cp));
            }
        } else if (pdc_get_optvalues("destname", r, nullptr, nullptr) != 0) {
            pdc_warning<PDF_E_OPT_ACTION_TYPE>(pdc, "destname", type_name(atype));
        }

        if ((atype & (pdf_gotoe | pdf_gotor | pdf_launch | pdf_importdata)) &&
            pdc_get_optvalues("filename", r, nullptr, &sv) != 0) {
            // The file name is kept in two forms: filename, copied from a buffer that must be
            // freed here, goes into the ordinary /F entries, and filetext, converted as hypertext,
            // goes into /UF.
            char *fn = pdf_get_opt_filename(p, "filename", r, enc, cp);
            if (fn != nullptr) {
                act.filename = fn;
                pdc_free(pdc, fn);
            }
            act.filetext = pdf_hyper_optstring(p, "filename", r, enc, cp);
            act.has_file = true;
        }
        // Reuses filetext and has_file for the URL. The types with a url and those with a filename
        // do not overlap, so one never overwrites the other. has_file records that the option was
        // given, so an empty url still meets the requirement.
        if ((atype & (pdf_uri | pdf_submitform)) && pdc_get_optvalues("url", r, nullptr, &sv) != 0) {
            act.filetext = pdf_hyper_optstring(p, "url", r, enc, cp);
            act.has_file = true;
        }

        if ((atype & pdf_launch) && pdc_get_optvalues("parameters", r, nullptr, &sv) != 0)
            act.parameters = sv[0];
        if ((atype & (pdf_launch | pdf_movie)) &&
            pdc_get_optvalues("operation", r, &code, nullptr) != 0) {
            const char *kw = pdc_get_keyword(code, operation_pdfkeylist);
            // One keyword list serves both types, so the parser accepts Play for Launch or print
            // for Movie; the range test rejects them here.
            if ((atype == pdf_launch && code > 2) || (atype == pdf_movie && code < 3))
                pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, "operation", kw);
            // Stores the keyword pointer without copying the text, so the record does not own it.
            act.operation = kw;
        }
        if ((atype & pdf_launch) && pdc_get_optvalues("defaultdir", r, nullptr, &sv) != 0)
            act.defaultdir = sv[0];
        if ((atype & pdf_named) && pdc_get_optvalues("menuname", r, nullptr, &sv) != 0) {
            // Outside PDF/A any menu name is accepted and stored as given. The error text quotes
            // at most 256 characters of it.
            if (p->document->pdfa != 0 &&
                pdc_get_keycode_ci(sv[0], menunames_pdfkeylist) == PDC_NO_KEYCODE)
                pdf_raise<PDF_E_ACTION_NAME_NOT>(pdc, pdc_errprintf(pdc, "%.*s", 256, sv[0]));
            act.menuname = sv[0];
        }
        if (atype & (pdf_hide | pdf_submitform | pdf_resetform)) {
            int n = pdc_get_optvalues("namelist", r, nullptr, &sv);
            for (int i = 0; i < n; i++)
                act.namelist.emplace_back(sv[i]);
        }
        if ((atype & pdf_submitform) && pdc_get_optvalues("exportmethod", r, &code, nullptr) != 0) {
            // Each group holds one export format and the modifiers allowed with it; heads holds
            // the bit of the format itself. A combination is valid if some format is present and
            // no bit lies outside its group. html with getrequest is 12 and fits the second group;
            // html with updates is 68 and fails, as 64 is outside; getrequest alone is 8 and fails
            // for want of a format.
            const int groups[] = {2 | 64 | 128 | 1024 | 2048, 4 | 8 | 16, 32, 256 | 8};
            const int heads[] = {2, 4, 32, 256};
            bool ok = false;
            for (int g = 0; g < 4; g++)
                if ((code & heads[g]) && (code & ~groups[g]) == 0)
                    ok = true;
            if (!ok)
                pdf_raise<PDC_E_OPT_CONTAINS_BAD_COMBINATION>(pdc, "exportmethod");
            // Drops the fdf marker, leaving plain flag bits: fdf with updates is 66 and is stored
            // as 64.
            act.exportmethod = code & ~2;
        } else {
            act.exportmethod = 0;
        }

        if (serves("newwindow") && pdc_get_optvalues("newwindow", r, &flag, nullptr) != 0)
            act.newwindow = flag;
        if (pdc_get_optvalues("ismap", r, &flag, nullptr) != 0)
            act.ismap = flag;
        if (pdc_get_optvalues("hide", r, &flag, nullptr) != 0)
            act.hide = flag;
        if (pdc_get_optvalues("exclude", r, &flag, nullptr) != 0)
            act.exclude = flag;
        if (pdc_get_optvalues("submitemptyfields", r, &flag, nullptr) != 0)
            act.submitemptyfields = flag;
        if (pdc_get_optvalues("canonicaldate", r, &flag, nullptr) != 0)
            act.canonicaldate = flag;
        pdc_get_optvalues("transition", r, &act.transition, nullptr);
        pdc_get_optvalues("duration", r, &act.duration, nullptr);

        if (atype & pdf_setocgstate) {
            // The values come in pairs of state and layer, which the even-count flag in the option
            // table ensures. For "ON 3 OFF 5" the loop runs twice and stores two entries in the
            // given order.
            int n = pdc_get_optvalues("layerstate", r, nullptr, &sv);
            for (int i = 0; i + 1 < n; i += 2) {
                int state = pdc_get_keycode_ci(sv[i], ocgstate_pdfkeylist);
                if (state == PDC_NO_KEYCODE)
                    pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, "layerstate", sv[i]);
                char *end = nullptr;
                long layer = std::strtol(sv[i + 1], &end, 10);
                // Rejects text without digits as well as trailing characters, as in "3x". The
                // option table limits each value to 8 characters, so the number fits an int.
                if (end == sv[i + 1] || *end != 0)
                    pdf_raise<PDC_E_OPT_BAD_INTEGER>(pdc, "layerstate", sv[i + 1]);
                // With hastobepos, layer handles count from 1 for the caller and from 0 inside:
                // "3" becomes 2. The shift must precede the handle check, which works on the
                // internal number.
                if (pdc->hastobepos)
                    layer -= 1;
                pdf_check_handle(p, static_cast<int>(layer), PDC_OT_LAYERHANDLE);
                act.layerstates.emplace_back(state, static_cast<int>(layer));
            }
        }
        if (pdc_get_optvalues("preserveradio", r, &flag, nullptr) != 0)
            act.preserveradio = flag;
        if ((atype & (pdf_goto3dview | pdf_movie)) &&
            pdc_get_optvalues("target", r, nullptr, &sv) != 0)
            act.target = sv[0];
    }

    /* required options; the last one that applies is reported */
    const char *missing = nullptr;
    bool has_targetpath = r != nullptr && (atype & pdf_gotoe) &&
                          pdc_get_optvalues("targetpath", r, nullptr, nullptr) != 0;
    // Later tests overwrite earlier ones. A GoToR with neither destination nor file reports
    // filename, and a GoToE with no options reports targetpath.
    if ((atype & (pdf_goto | pdf_gotoe | pdf_gotor)) && !act.dest)
        missing = "destination' | 'destname";
    if ((atype & (pdf_gotor | pdf_launch | pdf_importdata)) && !act.has_file)
        missing = "filename";
    if (atype == pdf_named && act.menuname.empty())
        missing = "menuname";
    if (atype == pdf_hide && act.namelist.empty())
        missing = "namelist";
    if ((atype & (pdf_goto3dview | pdf_movie)) && act.target.empty())
        missing = "target";
    if ((atype & (pdf_uri | pdf_submitform)) && !act.has_file)
        missing = "url";
    // GoToE can reach its target through a file, a target path or both, so only the absence of
    // both is an error.
    if (atype == pdf_gotoe && !has_targetpath && !act.has_file)
        missing = "targetpath";
    if (missing != nullptr)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, missing);

    if (has_targetpath) {
        pdc_get_optvalues("targetpath", r, nullptr, &sv);
        parse_targetpath(p, act, sv[0], act.hypertextencoding, act.hypertextcodepage, 0);
    }
    return pdf_get_max_action(p);
}

// Resolves the event options of one owner to object ids. ids needs one slot per event of the class
// (11, 1, 3 or 6), and events without actions get PDC_BAD_ID. With ids null nothing is written and
// the call only checks the list, so errors can surface before any output.
int pdf_parse_and_write_actionlist(PDF *p, int eventclass, pdc_id *ids, const char *optlist)
{
    pdc_core *pdc = p->core;
    const event_class &ec = get_event_class(eventclass);
    pdc_optlist_guard res(pdc, optlist, event_options(eventclass));
    pdc_resopt *r = res.get();
    // Sized for the largest count the option tables allow for one event, and reused for each event
    // in turn.
    std::vector<int> handles(r != nullptr ? PDC_USHRT_MAX : 0);

    for (int i = 0; i < ec.count; i++) {
        if (ids != nullptr)
            ids[i] = PDC_BAD_ID;
        if (r == nullptr || *ec.names[i] == 0)
            continue;
        int n = pdc_get_optvalues(ec.names[i], r, handles.data(), nullptr);
        if (n == 0)
            continue;
        // Document events other than open, which has index 0, accept JavaScript actions only.
        if (eventclass == event_document && i > 0) {
            for (int k = 0; k < n; k++) {
                int t = pdf_get_action_type(p, handles[k]);
                if (t != pdf_javascript)
                    pdf_raise<PDF_E_ACTION_TYPE_EVENT>(pdc, type_name(t), ec.names[i]);
            }
        }
        if (ids == nullptr)
            continue;
        if (n == 1) {
            pdf_action &a = get_action(p, handles[0]);
            // A single action has no successor, so an object already written without /Next can be
            // shared between owners instead of being written again.
            ids[i] = a.obj_id != PDC_BAD_ID ? a.obj_id : pdf_write_action(p, &a, PDC_BAD_ID);
        } else {
            pdc_id next = PDC_BAD_ID;
            // Runs backwards because each object names its successor's id. For handles 3 5 7,
            // action 7 is written first, then 5 pointing to 7, then 3 pointing to 5, and the id of
            // 3 stands for the whole chain.
            for (int k = n - 1; k >= 0; k--)
                next = pdf_write_action(p, &get_action(p, handles[k]), next);
            ids[i] = next;
        }
    }
    return 0;
}

// Prints the ids filled in by pdf_parse_and_write_actionlist and expects the owner's dictionary to
// be open. Returns 1 if the direct entry was written, otherwise 0. An annotation with ids for
// activate and down gets /A directly and /D inside /AA.
int pdf_write_action_entries(PDF *p, int eventclass, const pdc_id *ids)
{
    pdc_output *out = p->output;
    const event_class &ec = get_event_class(eventclass);
    if (p->document->pdfx != 0)
        pdf_raise<PDF_E_ACTIONS_NOT_ALLOWED>(p->core);

    int first = eventclass == event_page ? 1 : 0;
    int result = 0;
    bool aa_open = false;
    for (int i = first; i < ec.count; i++) {
        if (ids[i] == PDC_BAD_ID)
            continue;
        /* the page class has no direct event: every page event is in /AA */
        if (i == 0 && eventclass != event_page) {
            pdc_printf(out, "/%s", ec.keys[i]);
            pdc_printf(out, " %ld 0 R", ids[i]);
            result = 1;
            continue;
        }
        // Opened on first use, so that an owner with no such events gets no empty /AA.
        if (!aa_open) {
            pdc_puts(out, "/AA");
            pdc_begin_dict(out);
            aa_open = true;
        }
        pdc_printf(out, "/%s", ec.keys[i]);
        pdc_printf(out, " %ld 0 R", ids[i]);
    }
    if (aa_open)
        pdc_end_dict_c(out);
    return result;
}

// Writes one complete object and returns its id; next is the id of the following action or
// PDC_BAD_ID at the end of a chain. It begins an indirect object of its own, so no other object
// may be open at the time.
pdc_id pdf_write_action(PDF *p, pdf_action *a, pdc_id next)
{
    pdc_output *out = p->output;
    int compat = p->document->compatibility;

    pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Action");
    pdc_printf(out, "/S/%s", type_name(a->atype));
    // Only an object without /Next is remembered for reuse. One with a successor belongs to its
    // chain, and sharing it would run the following actions elsewhere too.
    if (next == PDC_BAD_ID)
        a->obj_id = id;
    else
        pdc_printf(out, "%s %ld 0 R", "/Next", next);

    if ((a->atype & (pdf_gotoe | pdf_gotor | pdf_launch | pdf_importdata)) && a->has_file) {
        pdc_puts(out, "/F");
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Filespec/F");
        pdf_put_pdffilename(p, a->filename.c_str());
        if (compat >= PDF_1_7) {
            pdc_puts(out, "/UF");
            pdc_put_pdffilename(out, a->filetext.data(), a->filetext.size());
        }
        pdc_end_dict_c(out);
    }
    // The Windows dictionary is added when a Windows-specific option was given or the file name
    // begins with two backslashes, a network path.
    if (a->atype == pdf_launch &&
        (a->filename.rfind("\\\\", 0) == 0 || !a->parameters.empty() || a->operation != nullptr ||
         !a->defaultdir.empty())) {
        pdc_puts(out, "/Win");
        pdc_begin_dict(out);
        pdc_puts(out, "/F");
        pdf_put_winfilename(p, a->filename.c_str());
        if (!a->parameters.empty()) {
            pdc_puts(out, "/P");
            pdf_put_hypertext(p, a->parameters.c_str());
        }
        if (a->operation != nullptr) {
            pdc_puts(out, "/O");
            pdf_put_hypertext(p, a->operation);
        }
        if (!a->defaultdir.empty()) {
            pdc_puts(out, "/D");
            pdf_put_hypertext(p, a->defaultdir.c_str());
        }
        pdc_end_dict_c(out);
        a->parameters.clear();
        a->defaultdir.clear();
        a->operation = nullptr;
    }
    if ((a->atype & (pdf_goto | pdf_gotoe | pdf_gotor)) && a->dest) {
        pdc_puts(out, "/D");
        pdf_write_destination(p, a->dest.get());
    }
    // -1 stands for not given and leaves the choice to the viewer; an explicit false is written
    // out.
    if ((a->atype & (pdf_gotoe | pdf_gotor | pdf_launch)) && a->newwindow != -1)
        pdc_printf(out, "/NewWindow %s", a->newwindow ? "true" : "false");
    if (a->atype == pdf_uri) {
        pdc_puts(out, "/URI");
        pdf_put_hyperstring(p, a->filetext);
        if (a->ismap)
            pdc_puts(out, "/IsMap true");
    }
    if (a->atype == pdf_named) {
        pdc_puts(out, "/N");
        pdf_put_pdfname(p, a->menuname.c_str());
    }
    // Here and for /IsMap and /PreserveRB, only the value that differs from the PDF default is
    // written.
    if (a->atype == pdf_hide && !a->hide)
        pdc_puts(out, "/H false");
    if ((a->atype & (pdf_hide | pdf_submitform | pdf_resetform)) && !a->namelist.empty()) {
        pdc_printf(out, "/%s", a->atype == pdf_hide ? "T" : "Fields");
        pdc_begin_array(out);
        for (const std::string &n : a->namelist)
            pdf_put_hypertext(p, n.c_str());
        pdc_end_array_c(out);
    }
    if (a->atype == pdf_submitform) {
        pdc_puts(out, "/F");
        pdc_begin_dict(out);
        pdc_puts(out, "/FS/URL/F");
        pdf_put_hyperstring(p, a->filetext);
        pdc_end_dict_c(out);
    }
    if (a->atype == pdf_trans) {
        pdc_puts(out, "/Trans");
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Trans");
        // Code 7 is replace, whose style R is the PDF default, so /S can be omitted.
        if (a->transition != 7)
            pdc_printf(out, "/S/%s", pdc_get_keyword(a->transition, transition_pdfkeylist));
        if (a->duration > 0)
            pdc_printf(out, "/D %f", a->duration);
        pdc_end_dict_c(out);
    }
    int flags = 0;
    if (a->atype == pdf_submitform) {
        // Combines the stored format bits with the options that have flags of their own: fdf with
        // updates, submitemptyfields and exclude gives 64 + 2 + 1 = 67.
        flags = a->exportmethod;
        if (a->submitemptyfields)
            flags |= 2;
        if (a->canonicaldate)
            flags |= 512;
        if (a->exclude)
            flags |= 1;
    } else if (a->atype == pdf_resetform && a->exclude) {
        flags = 1;
    }
    if (flags != 0)
        pdc_printf(out, "/Flags %d", flags);
    if (a->atype == pdf_movie) {
        // The target is resolved by name at this point, not at creation, so the annotation must be
        // in the name tree before the action is written.
        pdc_id annot = pdf_get_id_from_nametree(p, names_annots, a->target.c_str());
        if (annot == PDC_BAD_ID)
            pdf_raise<PDF_E_TARGET_D_ANNOT>(p->core,
                                            pdc_errprintf(p->core, "%.*s", 256, a->target.c_str()));
        pdc_objref(out, "/Annotation", annot);
        // Play is the PDF default and is left out.
        if (a->operation != nullptr && std::strcmp(a->operation, "Play") != 0)
            pdc_printf(out, "/Operation/%s", a->operation);
        a->operation = nullptr;
    }
    if (a->atype == pdf_setocgstate) {
        if (!a->layerstates.empty()) {
            pdc_puts(out, "/State");
            pdc_begin_array(out);
            for (const auto &ls : a->layerstates) {
                pdc_printf(out, "/%s", pdc_get_keyword(ls.first, ocgstate_pdfkeylist));
                pdc_objref_c(out, pdf_get_layer_id(p, ls.second));
            }
            pdc_end_array_c(out);
        }
        if (!a->preserveradio)
            pdc_puts(out, "/PreserveRB false");
    }
    // Each pass leaves its dictionary open so that the next /T falls inside it. The loop after
    // this one closes them all, one end per step.
    for (const pdf_targetpath &tp : a->targetpath) {
        pdc_puts(out, "/T");
        pdc_begin_dict(out);
        pdc_printf(out, "/R/%s", tp.relation == 1 ? "P" : "C");
        if (tp.relation == 2) {
            if (!tp.name.empty()) {
                pdc_puts(out, "/N");
                pdf_put_hyperstring(p, tp.name);
            } else if (!tp.annotation.empty()) {
                pdc_puts(out, "/A");
                pdf_put_hyperstring(p, tp.annotation);
                if (!tp.destname.empty()) {
                    pdc_puts(out, "/P");
                    pdf_put_hyperstring(p, tp.destname);
                } else if (tp.pagenumber != -1) {
                    // The option counts pages from 1, PDF from 0: page 3 is written as /P 2. The
                    // value -1 means that no page was given.
                    pdc_printf(out, "/P %d", tp.pagenumber - 1);
                }
            }
        }
    }
    for (size_t i = 0; i < a->targetpath.size(); i++)
        pdc_end_dict_c(out);

    pdc_end_dict(out);
    pdc_end_obj(out);
    return id;
}
