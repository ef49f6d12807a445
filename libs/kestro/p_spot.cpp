/* Spot colours and colour books. */
#include <cstring>
#include <string>
#include <vector>

#include "p_color.h"
#include "p_handle.h"
#include "p_hyper.h"
#include "pc_util.h"

/* ---------------------------------------------------------------------- */
/* colour books                                                            */
/*                                                                         */
/* Rows: name, four bytes.  CMYK rows hold percentages; Lab rows hold      */
/* L * 2.55, a + 127, b + 127, 0.  Every book is sorted by the byte order  */
/* of its names.  The values shipped here are the library's own sample     */
/* books; proprietary colour-book values are not part of the library.      */

namespace {

// Turns spot colour names into Separation colour spaces. pdf__makespotcolor checks and converts
// the name and asks pdf_check_spotcolor, which searches the separations already registered, then
// the HKS and PANTONE books, then the names All and None. A result of -1 sends it on to
// pdf_create_spotcolor_internal, which builds a custom spot colour with the current fill colour as
// alternate. Both ways end in add_separation. The books searched are the tables below until
// pdf_set_colorbooks installs others.
const pdf_spotcolor_entry hks_cmyk_rows[] = {
    {"1 K", {0, 10, 60, 0}},
    {"12 K", {0, 80, 90, 0}},
    {"43 K", {100, 40, 0, 0}},
    {"97 Z", {20, 0, 40, 60}},
};

const pdf_spotcolor_entry hks_lab_rows[] = {
    {"1 K", {235, 127, 200, 0}},
    {"12 K", {150, 190, 180, 0}},
    {"43 K", {110, 110, 60, 0}},
    {"99 K", {40, 127, 127, 0}},
};

const pdf_spotcolor_entry pantone_lab_rows[] = {
    {"100 C", {235, 119, 182, 0}},
    {"100 U", {230, 120, 170, 0}},
    {"200 C", {110, 190, 160, 0}},
    {"200 PC", {112, 188, 158, 0}},
    {"Yellow C", {225, 125, 215, 0}},
    {"Yellow U", {220, 124, 200, 0}},
};

const pdf_spotcolor_entry pantone_goe_rows[] = {
    {"1-1-1 C", {230, 125, 190, 0}},
    {"99-3-7 U", {90, 140, 100, 0}},
};

// The last number is the row count that lookup hands to the search, so it must change together
// with the table.
const pdf_colorbook builtin_hks_cmyk = {"HKS", false, hks_cmyk_rows, 4};
const pdf_colorbook builtin_hks_lab = {"HKS", true, hks_lab_rows, 4};
const pdf_colorbook builtin_pantone_lab = {"PANTONE", true, pantone_lab_rows, 6};
const pdf_colorbook builtin_pantone_goe = {"PANTONE GOE", true, pantone_goe_rows, 2};

const pdf_colorbooks builtin_books = {&builtin_hks_cmyk, &builtin_hks_lab, &builtin_pantone_lab,
                                      &builtin_pantone_goe};

/* old and new PANTONE suffixes, tried in this order */
const char *const pdf_oldsuffices[] = {"CV", "CV", "CVC", "CVP", "CVU", "CVV"};
// Paired by index with the old suffixes: a name ending in the old suffix i gets the new suffix i
// instead.
const char *const pdf_newsuffices[] = {"C", "U", "C", "PC", "U", "C"};

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

const pdf_spotcolor_entry *lookup(const pdf_colorbook *book, const std::string &key)
{
    if (book == nullptr || book->rows == nullptr)
        return nullptr;
    return pdf_get_spotcolor(key.c_str(), book->rows, book->n_rows);
}

// Registers the separation and returns its colour space handle. A PDF/A violation found by the
// check is rethrown before anything is added.
int add_separation(PDF *p, const std::string &name, const pdf_color &alt, pdc_bool mark)
{
    pdf_colorspace cs;
    cs.type = Separation;
    cs.name = name;
    cs.alternate = alt;
    if (!pdf_check_pdfa_colorspace_rec(p, cs))
        pdc_rethrow(p->core);
    return pdf_add_colorspace(p, cs, mark);
}

}  // namespace

void pdf_set_colorbooks(PDF *p, const pdf_colorbook *hks_cmyk, const pdf_colorbook *hks_lab,
                        const pdf_colorbook *pantone_lab, const pdf_colorbook *pantone_goe)
{
    // The record takes the pointers, and later lookups read the rows through them, so the books
    // must outlive p. A null book is accepted: lookup finds nothing in it.
    p->colors->books = {hks_cmyk, hks_lab, pantone_lab, pantone_goe};
    p->colors->own_books = true;
}

// Returns the modern spelling first and the earlier spellings after it, as the order in which the
// book is searched. "200 CVP" gives {"200 PC", "200 CVP"}; "100 U" has no old suffix and gives
// {"100 U"}.
std::vector<std::string> pdf_pantone_candidates(const std::string &key)
{
    std::vector<std::string> earlier;
    std::string k = key;
    for (size_t i = 0; i < sizeof pdf_oldsuffices / sizeof pdf_oldsuffices[0]; i++) {
        if (!ends_with(k, pdf_oldsuffices[i]))
            continue;
        earlier.push_back(k);
        // The loop goes on with the changed name, so a later suffix is tested against the new
        // spelling.
        k = k.substr(0, k.size() - std::strlen(pdf_oldsuffices[i])) + pdf_newsuffices[i];
    }
    std::vector<std::string> out;
    out.push_back(k);
    out.insert(out.end(), earlier.begin(), earlier.end());
    return out;
}

// Returns the handle of a known or predefined spot colour, or -1 when the caller has to supply an
// alternate colour. HKS and PANTONE names reach the books only while spotcolorlookup is set;
// without it they end at -1 like other unknown names.
int pdf_check_spotcolor(PDF *p, const char *name)
{
    pdc_core *pdc = p->core;
    pdf_color_state &st = pdf_colors(p);

    for (size_t i = 0; i < st.cs.size(); i++)
        if (st.cs[i].type == Separation && st.cs[i].name == name)
            return static_cast<int>(i);

    char **words = nullptr;
    int nw = pdc_split_stringlist(pdc, name, nullptr, 0, &words);
    // The words are copied so that the list can be released before one of the errors below is
    // raised.
    std::vector<std::string> w;
    for (int i = 0; i < nw; i++)
        w.emplace_back(words[i]);
    pdc_cleanup_stringlist(pdc, words);
    if (w.empty())
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "spotname");

    bool hks = w[0] == "HKS";
    bool pantone = w[0] == "PANTONE";
    if (p->colors->spotcolorlookup && (hks || pantone)) {
        std::string oldname = w[0];
        std::string key;
        for (size_t i = 1; i < w.size(); i++) {
            oldname += " " + w[i];
            key += (i > 1 ? " " : "") + w[i];
        }
        const pdf_colorbook *book;
        const pdf_colorbook *second = nullptr;
        std::vector<std::string> candidates;
        const pdf_colorbooks &books = p->colors->own_books ? p->colors->books : builtin_books;
        if (hks) {
            // PDF/X-1a takes the CMYK version of HKS, all other output the Lab version. PANTONE
            // has Lab books only and is therefore refused for PDF/X-1a.
            book = pdf_is_pdfx1a(p) ? books.hks_cmyk : books.hks_lab;
            candidates.push_back(key);
        } else {
            if (pdf_is_pdfx1a(p))
                pdf_raise<PDF_E_PANTONE_R_SPOT>(pdc);
            book = books.pantone_lab;
            second = books.pantone_goe;
            candidates = pdf_pantone_candidates(key);
        }
        // "PANTONE 200 CVC" is registered as "PANTONE 200 C" unless preserveoldpantonenames keeps
        // the spelling given.
        std::string sepname =
            (pantone && p->colors->preserveoldpantonenames) ? oldname : w[0] + " " + candidates[0];

        const pdf_spotcolor_entry *row = nullptr;
        bool lab = book != nullptr && book->lab;
        for (const std::string &c : candidates)
            if ((row = lookup(book, c)) != nullptr)
                break;
        // The second book is searched for the modern spelling alone, since the old suffixes belong
        // to the first book's names.
        if (row == nullptr && second != nullptr)
            row = lookup(second, candidates[0]);
        if (row == nullptr) {
            // A missing colour is a warning, not an error: with -1 pdf__makespotcolor still
            // creates it as a custom spot colour.
            pdc_warning<PDF_E_COLOR_NAME_NOT>(pdc, pdc_errprintf(pdc, "%.*s", 256, key.c_str()),
                                              w[0].c_str());
            return -1;
        }
        if (pdf_is_pdfx345(p) && !pdf_has_icc_outputintent(p))
            pdf_raise<PDF_E_PANTONE_HKS_ICC>(pdc);

        pdf_color alt{DeviceCMYK, {0, 0, 0, 0}};
        if (!lab) {
            // Percentages become the range 0 to 1: HKS "43 K" with 100, 40, 0, 0 gives 1, 0.4, 0,
            // 0.
            for (int i = 0; i < 4; i++)
                alt.val[i] = row->c[i] / 100.0;
            return add_separation(p, sepname, alt, pdc_false);
        }
        pdf_colorspace labcs;
        labcs.type = Lab;
        labcs.word = 0;
        // The Lab space has to be registered first because the alternate colour refers to it by
        // handle.
        alt.cs = pdf_add_colorspace(p, labcs, pdc_false);
        // Undoes the byte coding of the rows: PANTONE "100 C" with 235, 119, 182 gives L 92.2, a
        // -8, b 55.
        alt.val[0] = row->c[0] / 2.55;
        alt.val[1] = row->c[1] - 127.0;
        alt.val[2] = row->c[2] - 127.0;
        return add_separation(p, sepname, alt, pdc_true);
    }

    if (pdc_stricmp(name, "All") == 0 || pdc_stricmp(name, "None") == 0) {
        // All components are zero, which is black in DeviceGray and in DeviceRGB alike, so only
        // the space changes for an output intent with three components.
        pdf_color black{DeviceGray, {0, 0, 0, 0}};
        if (pdf_is_pdfx345(p) && pdf_get_outputintent_components(p) == 3)
            black.cs = DeviceRGB;
        return add_separation(p, name, black, pdc_false);
    }
    return -1;
}

// Creates a custom spot colour from any alternate except Indexed, Pattern and Separation, which
// raise an error. An alternate of pure black or white gives a warning, yet the colour is created.
int pdf_create_spotcolor_internal(PDF *p, const char *name, const pdf_color *alternate)
{
    pdc_core *pdc = p->core;
    const pdf_colorspace *cs = pdf_get_colorspace(p, alternate->cs);
    if (cs == nullptr)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, "pdf_create_spotcolor_internal",
                                             pdc_errprintf(pdc, "%d", alternate->cs), "-1");
    const double *v = alternate->val;
    bool blackwhite = false;
    switch (cs->type) {
    case DeviceGray:
        blackwhite = v[0] == 0 || v[0] == 1;
        break;
    case DeviceRGB:
        blackwhite = (v[0] == 0 && v[1] == 0 && v[2] == 0) ||
                     (v[0] == 1 && v[1] == 1 && v[2] == 1);
        break;
    case DeviceCMYK:
        // In CMYK only the K component may be set for black; 1, 1, 1, 1 does not count as black
        // here.
        blackwhite = v[0] == 0 && v[1] == 0 && v[2] == 0 && (v[3] == 0 || v[3] == 1);
        break;
    case Indexed: case PatternCS: case Separation:
        pdf_raise<PDF_E_SPOT_COLOR_NOT>(pdc);
    default:
        break;
    }
    if (blackwhite)
        pdc_warning<PDF_E_ALTERNATE_COLOR_CUSTOM>(pdc, pdc_errprintf(pdc, "%.*s", 256, name));
    return add_separation(p, name, *alternate, pdc_false);
}

int pdf_create_spotcolor(PDF *p, const char *name, pdf_coloropt *opt)
{
    // Black in DeviceGray is the starting value that pdf_get_color overwrites from the options.
    pdf_color alt{DeviceGray, {0, 0, 0, 0}};
    pdf_get_color(p, pdf_fill, opt, &alt);
    return pdf_handle_out(p, pdf_create_spotcolor_internal(p, name, &alt));
}

int pdf__makespotcolor(PDF *p, const char *spotname, int reserved)
{
    pdc_core *pdc = p->core;
    if (reserved != 0)
        pdf_raise<PDF_E_UNICODE_SPOT_COLOR>(pdc);
    if (spotname == nullptr || *spotname == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "spotname");

    char *converted = pdf_convert_name(p, spotname, 0, 0);
    // Copied so that the converted name can be freed before the calls below, which may raise an
    // error.
    std::string name = converted != nullptr ? converted : spotname;
    pdc_free(pdc, converted);

    int h = pdf_check_spotcolor(p, name.c_str());
    if (h == -1)
        h = pdf_create_spotcolor_internal(p, name.c_str(), pdf_get_cstate(p, pdf_fill));
    return h;
}
