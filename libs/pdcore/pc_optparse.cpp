/* Option-list parser: splits an option list into names and values, checks
 * them against a static option table and stores the converted values in a
 * parsed list that lives in the core's temporary memory. */
#include "pc_optparse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc_file.h"
#include "pc_geom.h"
#include "pc_logging.h"
#include "pc_runtime.h"
#include "pc_textconv.h"
#include "pc_unistr.h"
#include "pc_util.h"

// Parsing matches each token against a per-thread index of the option table, then splits, counts
// and converts its value into an entry of the result. Those entries stand in name order so that
// fetching can search them by halves. A failed check records its message and throws inside the
// parser; one handler then either raises the error or returns null. Fetching notes the option it
// looked up in entry 0, so questions about marks, UTF-8 or ownership refer to the latest fetch and
// must follow it directly. Values belong to the result unless a caller takes them over.
const int pdc_typesizes[30] = {
    sizeof(int),            /* boolean */
    sizeof(char *),         /* string */
    sizeof(int),            /* keyword */
    sizeof(int),            /* integer */
    sizeof(float),          /* float */
    sizeof(double),         /* double */
    sizeof(double),         /* scalar */
    sizeof(int),            /* unicode */
    sizeof(pdc_polyline),   /* polyline */
    sizeof(int),            /* unused */
    sizeof(int), sizeof(int), sizeof(int), sizeof(int), sizeof(int),
    sizeof(int), sizeof(int), sizeof(int), sizeof(int), sizeof(int),
    sizeof(int), sizeof(int), sizeof(int), sizeof(int), sizeof(int),
    sizeof(int), sizeof(int), sizeof(int), sizeof(int), sizeof(int)
};

// The codes are the option type numbers themselves: pdc_get_handletype passes a type straight to
// the lookup, and the words end up in the bad-handle messages. A new handle type needs a row here
// and a size in pdc_typesizes.
const pdc_keyconn pdc_handletypes[] = {
    {"3ddata", 10},
    {"3dview", 11},
    {"action", 12},
    {"bookmark", 13},
    {"color", 14},
    {"document", 15},
    {"folder", 16},
    {"font", 17},
    {"gstate", 18},
    {"iccprofile", 19},
    {"image", 20},
    {"layer", 21},
    {"page", 22},
    {"path", 23},
    {"pattern", 24},
    {"shading", 25},
    {"table", 26},
    {"template", 27},
    {"textflow", 28},
    {"string", 29},
    PDC_KEY_TERMINATE
};

/* ---------------------------------------------------------------------- */
/* services of other modules                                               */

/* A string option with PDC_OF_FILENAME: the name brought into UTF-8. */
static char *pdc_optparse_convert_filename(pdc_core *pdc, const char *text, bool utf8)
{
    return pdc_convert_name(pdc, text, 0, utf8 ? 0x2804 : 0x804);
}

/* File name fetched by pdc_get_opt_filename, owned by the caller; the file
 * layer hands its conversion out as temporary memory. */
static char *pdc_optparse_filename_copy(pdc_core *pdc, const char *text,
                                        const char *keyword, bool utf8)
{
    char *conv = pdc_convert_filename(pdc, text, 0, keyword, utf8 ? 0x2004 : 0x4);
    char *name = pdc_strdup(pdc, conv);
    pdc_free_tmp(pdc, conv);
    return name;
}

const pdc_keyconn pdc_compatibility_keylist[] = {
    {"1.3", 130}, {"1.4", 140}, {"1.5", 150}, {"1.6", 160},
    {"1.7", 170}, {"1.7ext3", 173}, {"1.7ext8", 178}, {"2.0", 200},
    PDC_KEY_TERMINATE
};

// The result is never null, so it can go straight into a message or a %s; a code outside the list
// yields the fallback text.
const char *pdc_get_pdf_fullversion(int code)
{
    const char *s = pdc_get_keyword(code, pdc_compatibility_keylist);
    return s != nullptr ? s : "Unknown PDF version";
}

/* Entry flags of a parsed option. */
enum {
    // The three SAVED bits mark memory that a caller has taken over and that delete_optvalue must
    // leave alone. RES_SPECIAL describes the whole list and is kept in entry 0 only, while
    // RES_UTF8 belongs to a single value.
    RES_SAVED_ALL = 0x1,
    RES_SAVED_FIRSTSTRING = 0x2,
    RES_SAVED_KEPTTEXT = 0x4,
    RES_SPECIAL = 0x80,
    RES_UTF8 = 0x200
};

#define PDC_MARK_BYTES (PDC_MAX_MARKED_VALUES / 8)

// One entry per table row, given or not. Entry 0 also carries the state of the whole list in
// lastind, isutf8 and the RES_SPECIAL flag, which is why a table without rows still gets one
// entry. The type of val follows from defopt->type, so val must not be read or freed without
// looking at it.
struct pdc_resopt {
    int numdef;                 /* definitions in the table */
    int num;                    /* values given; 0: not given */
    const pdc_defopt *defopt;
    void *val;                  /* num * type size */
    char *origval;              /* kept value text */
    pdc_byte *marks;            /* percent bits, then relative bits; null: none */
    int flags;
    int currind;                /* index in the table */
    int lastind;                /* entry 0: last fetched option, -1: none */
    pdc_bool isutf8;            /* entry 0: list started with a UTF-8 BOM */
};

/* the percent (which 0) and relative (1) marks of a value position */
static void set_mark(pdc_core *pdc, pdc_resopt *res, int which, int pos)
{
    // Marks are allocated on first use, as few options carry a percent or relative suffix. One
    // block holds both bit sets, the relative ones behind the percent ones. Callers check pos
    // against PDC_MAX_MARKED_VALUES first, since a larger position would write past its half.
    if (res->marks == nullptr)
        res->marks = static_cast<pdc_byte *>(
            pdc_calloc(pdc, 2 * PDC_MARK_BYTES, "pdc_parse_optionlist"));
    pdc_setbit(res->marks + which * PDC_MARK_BYTES, pos);
}

// An entry without a marks block has no marked values. The position must be below
// PDC_MAX_MARKED_VALUES here too.
static bool get_mark(const pdc_resopt *res, int which, int pos)
{
    return res->marks != nullptr && pdc_getbit(res->marks + which * PDC_MARK_BYTES, pos);
}

/* Separators of option-list tokens. */
static const char optlist_seps[] = "\f\n\r\t\v =";
// The equals sign separates like a blank, so a pairs value such as a=1 b=2 splits into the four
// values a, 1, b and 2.
static const char pairs_seps[] = "\f\n\r\t\v =";

// Covers string handles as well, unlike is_number_type, which leaves them out so that their values
// are not looked up as keywords.
static bool is_handle_type(int type)
{
    return type >= PDC_OT_FIRSTHANDLE && type <= PDC_OT_LASTHANDLE;
}

static bool is_number_type(int type)
{
    return type == PDC_OT_INTEGER || type == PDC_OT_FLOAT ||
           type == PDC_OT_DOUBLE || type == PDC_OT_SCALAR ||
           (type >= PDC_OT_FIRSTHANDLE && type < PDC_OT_STRINGHANDLE);
}

/* ---------------------------------------------------------------------- */
/* keyword lookups                                                         */

int pdc_get_keycode(const char *keyword, const pdc_keyconn *keyconn)
{
    // A null argument and an unknown word give the same answer, so a table must not use
    // PDC_NO_KEYCODE as a regular code. When a word stands twice, its first row counts.
    if (keyword == nullptr || keyconn == nullptr)
        return PDC_NO_KEYCODE;
    for (int i = 0; keyconn[i].word != nullptr; i++)
        if (std::strcmp(keyword, keyconn[i].word) == 0)
            return keyconn[i].code;
    return PDC_NO_KEYCODE;
}

int pdc_get_keycode_ci(const char *keyword, const pdc_keyconn *keyconn)
{
    if (keyword == nullptr || keyconn == nullptr)
        return PDC_NO_KEYCODE;
    for (int i = 0; keyconn[i].word != nullptr; i++)
        if (pdc_stricmp(keyword, keyconn[i].word) == 0)
            return keyconn[i].code;
    return PDC_NO_KEYCODE;
}

// Where several words share a code, the first one in the table is returned, so the preferred
// spelling has to stand before its synonyms.
const char *pdc_get_keyword(int keycode, const pdc_keyconn *keyconn)
{
    if (keyconn == nullptr)
        return nullptr;
    for (int i = 0; keyconn[i].word != nullptr; i++)
        if (keyconn[i].code == keycode)
            return keyconn[i].word;
    return nullptr;
}

// Gives back the table's own spelling of a word found without regard to case. The result points
// into the table, not at the caller's text, and so stays valid when that text is freed.
const char *pdc_get_int_keyword(const char *keyword, const pdc_keyconn *keyconn)
{
    if (keyword == nullptr || keyconn == nullptr)
        return nullptr;
    for (int i = 0; keyconn[i].word != nullptr; i++)
        if (pdc_stricmp(keyword, keyconn[i].word) == 0)
            return keyconn[i].word;
    return nullptr;
}

const char *pdc_get_handletype(int type)
{
    return pdc_get_keyword(type, pdc_handletypes);
}

namespace {

/* Frees a string list when it goes out of scope (also during unwinding). */
struct stringlist_guard {
    pdc_core *pdc;
    char **list = nullptr;
    explicit stringlist_guard(pdc_core *p) : pdc(p) {}
    ~stringlist_guard() { release(); }
    void release()
    {
        // Setting the pointer to null afterwards lets release be called early and again by the
        // destructor without freeing the list twice.
        if (list != nullptr)
            pdc_cleanup_stringlist(pdc, list);
        list = nullptr;
    }
    // A copied guard would free the same list a second time.
    stringlist_guard(const stringlist_guard &) = delete;
    stringlist_guard &operator=(const stringlist_guard &) = delete;
};

/* Raised inside the parser after the error has been recorded. */
struct optlist_failure {};

} // namespace

// Combines the codes of all words in the text by OR, so codes 1 and 4 give 5; the table's codes
// should be separate bits. No words give 0. An unknown word only records the error and returns
// PDC_NO_KEYCODE, leaving it to the caller to raise it.
int pdc_get_keymask_ci(pdc_core *pdc, const char *option, const char *text,
                       const pdc_keyconn *keyconn)
{
    stringlist_guard words(pdc);
    int nw = pdc_split_stringlist(pdc, text, nullptr, 0, &words.list);
    int mask = 0;

    for (int i = 0; i < nw; i++) {
        int code = pdc_get_keycode_ci(words.list[i], keyconn);
        if (code == PDC_NO_KEYCODE) {
            pdc_set_errmsg<PDC_E_OPT_BAD_KEYWORD>(pdc, option, words.list[i]);
            return PDC_NO_KEYCODE;
        }
        mask |= code;
    }
    return mask;
}

// Compares names by strcmp, the same case-sensitive order that make_table_info sorts by and
// find_option searches by. A different order here would not fit the search.
int pdc_optname_compare(const void *a, const void *b)
{
    const pdc_resopt *ra = static_cast<const pdc_resopt *>(a);
    const pdc_resopt *rb = static_cast<const pdc_resopt *>(b);
    return std::strcmp(ra->defopt->name, rb->defopt->name);
}

/* ---------------------------------------------------------------------- */
/* freeing                                                                 */

static void delete_optvalue(pdc_core *pdc, pdc_resopt *res)
{
    // Values taken over through PDC_OS_ALL are not touched, neither the array nor the strings or
    // point arrays it refers to. Otherwise num tells how many elements are complete, so after a
    // failure in the middle of a string list just the strings stored so far are freed.
    if (res->val != nullptr && !(res->flags & RES_SAVED_ALL)) {
        int type = res->defopt->type;
        if (type == PDC_OT_STRING) {
            char **s = static_cast<char **>(res->val);
            for (int j = 0; j < res->num; j++) {
                // The first string now belongs to the caller, but the other strings and the
                // pointer array are still the list's and are freed here.
                if (j == 0 && (res->flags & RES_SAVED_FIRSTSTRING))
                    continue;
                pdc_free(pdc, s[j]);
            }
        } else if (type == PDC_OT_POLYLINE) {
            pdc_polyline *pl = static_cast<pdc_polyline *>(res->val);
            for (int j = 0; j < res->num; j++)
                pdc_free(pdc, pl[j].p);
        }
        pdc_free(pdc, res->val);
    }
    res->val = nullptr;

    if (res->origval != nullptr && !(res->flags & RES_SAVED_KEPTTEXT))
        pdc_free(pdc, res->origval);
    res->origval = nullptr;

    if (res->marks != nullptr)
        pdc_free(pdc, res->marks);
    res->marks = nullptr;

    // The entry is back to its not-given state and can be filled again, which the parser relies on
    // for repeated options. RES_SPECIAL is left out of the mask because it describes the list
    // rather than this value.
    res->num = 0;
    res->flags &= ~(RES_SAVED_ALL | RES_SAVED_FIRSTSTRING | RES_SAVED_KEPTTEXT |
                    RES_UTF8);
}

// Called by the temporary memory with the block it is about to give up. It frees what the entries
// own but not the block itself, and takes the entry count from entry 0, so the entries must be
// filled in right after the allocation.
void pdc_cleanup_optionlist_tmp(void *opaque, void *mem)
{
    pdc_core *pdc = static_cast<pdc_core *>(opaque);
    pdc_resopt *resopt = static_cast<pdc_resopt *>(mem);

    if (resopt == nullptr)
        return;
    int n = resopt[0].numdef;
    for (int i = 0; i < n; i++)
        if (resopt[i].val != nullptr || resopt[i].origval != nullptr ||
            resopt[i].marks != nullptr)
            delete_optvalue(pdc, &resopt[i]);
}

/* never raises (guards' destructors end their lists here): a list that the
 * cleanup of the temporary memory freed already is gone */
void pdc_cleanup_optionlist(pdc_core *pdc, pdc_resopt *resopt)
{
    if (resopt != nullptr)
        pdc_release_tmp(pdc, resopt);
}

// Suits a string array taken over with PDC_OS_ALL, where the caller owns both the strings and the
// array. ns must be the count that the fetch returned, since the array has no end mark.
void pdc_cleanup_optstringlist(pdc_core *pdc, char **stringlist, int ns)
{
    if (stringlist == nullptr)
        return;
    for (int j = 0; j < ns; j++)
        pdc_free(pdc, stringlist[j]);
    pdc_free(pdc, stringlist);
}

/* ---------------------------------------------------------------------- */
/* parsing                                                                 */

namespace {

/* What a parse needs of a table beyond its rows, worked out at its first
 * parse and kept per thread: the row count, the order of the result (the
 * rows sorted by name, as the fetching functions search them), the rows
 * by lower-case name, and the entries of a result with nothing given.
 * It is checked against the rows (names, types, flags) at every parse,
 * so a table that a later one replaces at the same address is read anew. */
struct table_info {
    // The blank entries point at rows of the caller's table, and limits and keyword lists are read
    // from there during the parse. The table must therefore outlive every result made from it.
    int numdef = 0;
    bool finalcheck = false, special = false;
    std::vector<std::pair<const char *, std::uint64_t>> rows;   /* name, type and flags */
    std::vector<int> slot;                  /* row -> result entry */
    std::vector<pdc_resopt> blank;          /* the result's entries, nothing given */
    std::unordered_map<std::string, std::vector<int>> by_name;   /* rows, ascending */
};

// Packs both fields into one number so that matches can compare them at once: type 2 with flags 5
// becomes 0x200000005. The cast through unsigned keeps a negative type from spreading into other
// bits.
std::uint64_t type_and_flags(const pdc_defopt &d)
{
    return (static_cast<std::uint64_t>(static_cast<unsigned>(d.type)) << 32) | d.flags;
}

// Keys for by_name, folded so that option names are found in any case. Lookups must fold the token
// the same way.
std::string lower_name(const char *s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(pdc_tolower(static_cast<pdc_byte>(c)));
    return out;
}

// Compares the name pointers, not the texts. If the table at this address is now shorter, its null
// end name differs from the cached pointer and the loop stops before reading past the end; if it
// is longer, the last line notices it.
bool matches(const table_info &t, const pdc_defopt *defopt)
{
    size_t n = t.rows.size();
    for (size_t i = 0; i < n; i++)
        if (defopt[i].name != t.rows[i].first || type_and_flags(defopt[i]) != t.rows[i].second)
            return false;
    return defopt[n].name == nullptr;
}

std::shared_ptr<const table_info> make_table_info(const pdc_defopt *defopt)
{
    auto t = std::make_shared<table_info>();
    int numdef = 0;
    for (; defopt[numdef].name != nullptr; numdef++) {
        const pdc_defopt &d = defopt[numdef];
        t->rows.emplace_back(d.name, type_and_flags(d));
        // These three flags need a pass over the finished result, because they depend on whether
        // an option or its predecessor was given. Tables without them skip final_checks.
        if (d.flags & (PDC_OF_REQUIRED | PDC_OF_YIELDS | PDC_OF_NEEDSPREV))
            t->finalcheck = true;
        if (d.flags & PDC_OF_SPECIAL)
            t->special = true;
        // Rows are appended in table order, so each list of row numbers is ascending;
        // find_definition relies on this when it merges two of them.
        t->by_name[lower_name(d.name)].push_back(numdef);
    }
    t->numdef = numdef;

    /* the result order: by name, rows of one name in table order */
    std::vector<int> order((size_t) numdef);
    for (int i = 0; i < numdef; i++)
        order[(size_t) i] = i;
    // The sort works on row numbers and leaves the caller's table as it is. It has to use strcmp,
    // since find_option compares in the same way.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return std::strcmp(defopt[a].name, defopt[b].name) < 0;
    });
    t->slot.assign((size_t) numdef, 0);
    // At least one entry is needed even for an empty table, because entry 0 holds the state of the
    // list. It then points at the terminating row, and numdef 0 keeps the loops away from it.
    size_t nalloc = numdef > 0 ? static_cast<size_t>(numdef) : 1;
    t->blank.assign(nalloc, pdc_resopt{});
    for (size_t k = 0; k < nalloc; k++) {
        int row = numdef > 0 ? order[k] : 0;
        pdc_resopt &e = t->blank[k];
        e.numdef = numdef;
        e.defopt = &defopt[row];
        e.currind = row;
        e.lastind = -1;
        // slot is the inverse of order. For rows named c, a, b the order is 1, 2, 0 and slot
        // becomes 2, 0, 1, so row 0 (c) is found in entry 2.
        if (numdef > 0)
            t->slot[(size_t) row] = static_cast<int>(k);
    }
    return t;
}

// Looks a table up by its address and rebuilds the index when the rows there have changed. The
// cache is per thread, so no lock is needed.
std::shared_ptr<const table_info> table_info_of(const pdc_defopt *defopt)
{
    thread_local std::unordered_map<const pdc_defopt *, std::shared_ptr<const table_info>> known;
    auto it = known.find(defopt);
    if (it != known.end() && matches(*it->second, defopt))
        return it->second;
    // Bounds the cache for programs that build tables at changing addresses. Clearing it during a
    // parse does no harm, as the parse holds its own shared pointer to the index.
    if (it == known.end() && known.size() >= 1024)
        known.clear();
    std::shared_ptr<const table_info> t = make_table_info(defopt);
    known[defopt] = t;
    return t;
}

// State of a single parse. Functions working in table order go through entry(), because resopt
// itself is sorted by name. info is a plain pointer, kept alive by the shared pointer in
// pdc_parse_optionlist_ext.
struct parser {
    pdc_core *pdc;
    const char *optlist;
    const pdc_defopt *defopt;
    pdc_char_callback *charref;
    const table_info *info = nullptr;
    pdc_resopt *resopt = nullptr;
    int numdef = 0;

    /* the result entry of table row i */
    pdc_resopt *entry(int i) const { return &resopt[info->slot[(size_t) i]]; }

    [[noreturn]] void fail(int errnum, const char *p1, const char *p2 = nullptr,
                           const char *p3 = nullptr)
    {
        // The message is recorded before the throw, since its parameters often point into string
        // lists that the guards free during unwinding.
        pdc_set_errmsg(pdc, errnum, p1, p2, p3, nullptr);
        throw optlist_failure();
    }

    int find_definition(char **items, int nitems, int i, bool *boolval,
                        const char **boolvaltext);
    void convert_values(pdc_resopt *res, const char *name, const char *valtext,
                        char **values, int nvalues, bool boolval,
                        bool utf8);
    void convert_number(pdc_resopt *res, const char *name, const char *text,
                        int j);
    void convert_polylines(pdc_resopt *res, const char *name, char **values,
                           int nvalues, const char *valtext);
    void final_checks();
    void log_result();
};

/* Finds the definition for token i; returns its index or -1.  For a boolean
 * the value is returned in *boolval, and *boolvaltext is set when the next
 * token ("true" or "false") was taken as the value. */
int parser::find_definition(char **items, int nitems, int i, bool *boolval,
                            const char **boolvaltext)
{
    const char *tok = items[i];
    size_t toklen = std::strlen(tok);

    *boolvaltext = nullptr;

    /* the rows the token can name: its own name, or a boolean's name after
     * two leading characters; tried in table order */
    const std::vector<int> *own = nullptr, *after2 = nullptr;
    // The index only narrows the candidates; the comparisons in the loop below still decide. A
    // token nofill, for example, brings in the rows named nofill as its own name and those named
    // fill through the part after two characters.
    auto found = info->by_name.find(lower_name(tok));
    if (found != info->by_name.end())
        own = &found->second;
    if (toklen >= 2) {
        auto f2 = info->by_name.find(lower_name(tok + 2));
        if (f2 != info->by_name.end())
            after2 = &f2->second;
    }
    size_t a = 0, b = 0;
    size_t na = own != nullptr ? own->size() : 0, nb = after2 != nullptr ? after2->size() : 0;
    while (a < na || b < nb) {
        int j;
        // Merges two ascending row lists so that candidates come up in table order, which decides
        // when a token fits several rows. A row found in both lists is tried once.
        if (b >= nb || (a < na && (*own)[a] <= (*after2)[b])) {
            j = (*own)[a++];
            if (b < nb && (*after2)[b] == j)
                b++;
        } else {
            j = (*after2)[b++];
        }
        const pdc_defopt *d = &defopt[j];
        if (d->type == PDC_OT_BOOLEAN) {
            bool exact = pdc_stricmp(tok, d->name) == 0;
            bool prefixed = toklen >= 2 && pdc_stricmp(tok + 2, d->name) == 0;
            // The index accepts any two leading characters, so a prefixed match is only a
            // candidate; whether they are really "no" is checked further down.
            if (!exact && !prefixed)
                continue;

            // An explicit value goes with the plain name only: "fill false" is accepted, while
            // "nofill true" does not match this row and the search goes on with the next
            // candidate.
            if (i + 1 < nitems && (pdc_stricmp(items[i + 1], "true") == 0 ||
                                   pdc_stricmp(items[i + 1], "false") == 0)) {
                if (exact) {
                    *boolval = pdc_stricmp(items[i + 1], "true") == 0;
                    *boolvaltext = items[i + 1];
                    return j;
                }
                continue;
            }

            const char *t = tok;
            // An option whose own name begins with "no" must not be taken as a negation. For an
            // option note, the token note is tested from "te" on and means true, while nonote is
            // tested from "note" on and means false.
            if (pdc_strincmp(d->name, "no", 2) == 0 && toklen >= 2)
                t = tok + 2;
            if (pdc_strincmp(t, "no", 2) == 0) {
                *boolval = false;
                return j;
            }
            if (exact) {
                *boolval = true;
                return j;
            }
        } else if (pdc_stricmp(tok, d->name) == 0) {
            return j;
        }
    }
    return -1;
}

// Converts one number or handle and stores it at position j. The steps depend on each other: the
// suffix is removed before parsing, handles are shifted before they are checked, and percentages
// are divided before the table's limits apply. The caller raises num afterwards.
void parser::convert_number(pdc_resopt *res, const char *name, const char *text,
                            int j)
{
    const pdc_defopt *d = res->defopt;
    int type = d->type;
    char buf[64];
    const char *numtext = text;
    size_t len = std::strlen(text);
    bool relative = false, percent = false;
    double dz = 0.0;

    if (type != PDC_OT_STRINGHANDLE && len > 0) {
        // The suffixes count only when the table row allows them; otherwise they stay in the text
        // and the number conversion rejects it. String handles are excluded from suffix handling.
        if ((d->flags & PDC_OF_RELATIVE) && text[len - 1] == 'r') {
            relative = true;
        } else if ((d->flags & PDC_OF_PERCENT) && text[len - 1] == '%') {
            percent = true;
        }
        if (relative || percent) {
            // Positions from PDC_MAX_MARKED_VALUES on have no bit in the marks block, so a suffix
            // there is an error, while plain numbers at such positions are still accepted.
            if (j >= PDC_MAX_MARKED_VALUES)
                fail(relative ? PDC_E_OPT_TOOMANY_RELATIVE : PDC_E_OPT_TOOMANY_PERCENT, name,
                     "256");
            // The number without its suffix needs len - 1 characters and a NUL, so at most 63
            // characters fit into buf.
            if (len - 1 >= sizeof buf)
                fail(PDC_E_OPT_BAD_NUM, name, text);
            std::memcpy(buf, text, len - 1);
            buf[len - 1] = 0;
            numtext = buf;
        }
    }

    if (type == PDC_OT_FLOAT || type == PDC_OT_DOUBLE || type == PDC_OT_SCALAR) {
        if (!pdc_str2double(numtext, &dz))
            fail(PDC_E_OPT_BAD_NUM, name, text);
    } else {
        // A negative lower limit selects signed parsing. Otherwise the text is read as unsigned,
        // which lets values between 2147483648 and 4294967295 through to the limit check.
        bool sign = d->minval < 0;
        if (sign) {
            int iz;
            if (!pdc_str2integer(numtext, 0, &iz))
                fail(PDC_E_OPT_BAD_NUM, name, text);
            dz = iz;
        } else {
            pdc_uint uz;
            if (!pdc_str2integer(numtext, 1, &uz))
                fail(PDC_E_OPT_BAD_NUM, name, text);
            dz = uz;
        }
    }

    if (relative)
        set_mark(pdc, res, 1, j);
    if (percent)
        set_mark(pdc, res, 0, j);

    if (is_handle_type(type)) {
        // With hastobepos set, handles are counted from 1 outside and from 0 inside, so 1 becomes
        // 0 here. String and bookmark handles are passed on unchanged.
        if (type != PDC_OT_STRINGHANDLE && type != PDC_OT_BOOKMARKHANDLE &&
            pdc->hastobepos)
            dz -= 1;

        // A table row with a negative minimum allows special negative handles. With a minimum of
        // -1, the value -1 skips the hook, which would otherwise be asked about a handle that does
        // not exist.
        bool special = d->minval < 0 && dz >= d->minval && dz < 0;
        if (!special && pdc->check_handle_hook != nullptr &&
            pdc->check_handle_hook(pdc->opaque, static_cast<int>(dz), type) != 0)
            fail(PDC_E_OPT_BAD_HANDLE, name, text, pdc_get_handletype(type));
    }

    if (percent) {
        // The 0 to 100 check works on the number as written, so it must come before the division.
        if (d->flags & PDC_OF_PERCENTRANGE) {
            if (dz < 0)
                fail(PDC_E_OPT_TOOSMALLPERCVAL, name, numtext);
            if (dz > 100)
                fail(PDC_E_OPT_TOOBIGPERCVAL, name, numtext);
        }
        // Percentages are stored as fractions: 50% becomes 0.5, and the minimum and maximum of the
        // table row are compared with 0.5, not 50. The mark set above is what tells a caller that
        // a percentage was given.
        dz /= 100.0;
    }

    if (std::fabs(dz) > PDC_FLOAT_MAX)
        fail(PDC_E_NUM_OPT_BAD, name, text);

    // For handles the table's maximum is ignored and the largest int applies; whether the handle
    // exists is the hook's decision.
    double maxval = is_handle_type(type) ? 2147483647.0 : d->maxval;
    if (dz < d->minval) {
        if (is_handle_type(type))
            fail(PDC_E_OPT_BAD_HANDLE, name, text, pdc_get_handletype(type));
        fail(PDC_E_OPT_TOOSMALLVAL, name, text, pdc_errprintf(pdc, "%g", d->minval));
    }
    if (dz > maxval)
        fail(PDC_E_OPT_TOOBIGVAL, name, text, pdc_errprintf(pdc, "%g", maxval));
    // Nonzero is tested with a tolerance, so a value such as 0.0000001 counts as zero.
    if ((d->flags & PDC_OF_NONZERO) && std::fabs(dz) < 1e-6)
        fail(PDC_E_OPT_BAD_VALUE, name, text);

    if (type == PDC_OT_DOUBLE || type == PDC_OT_SCALAR)
        static_cast<double *>(res->val)[j] = dz;
    else if (type == PDC_OT_FLOAT)
        static_cast<float *>(res->val)[j] = static_cast<float>(dz);
    else if (d->minval < 0 || dz <= 2147483647.0)
        static_cast<int *>(res->val)[j] = static_cast<int>(dz);
    else
        static_cast<int *>(res->val)[j] =
            static_cast<int>(static_cast<pdc_uint>(dz));
}

void parser::convert_polylines(pdc_resopt *res, const char *name, char **values,
                               int nvalues, const char *valtext)
{
    const pdc_defopt *d = res->defopt;
    pdc_uint32 fl = d->flags;
    pdc_polyline *pls = static_cast<pdc_polyline *>(res->val);
    // Mark positions count coordinates through all polylines of the option, not per polyline.
    // After a first line of two points, the x of the next one has position 4.
    int pos = 0;    /* value position across all polylines */

    for (int k = 0; k < nvalues; k++) {
        // When at most one polyline is allowed, the value text was not split beforehand and values
        // has no list, so the whole text is the polyline.
        const char *pltext = d->maxnum <= 1 ? valtext : values[k];
        stringlist_guard nums(pdc);
        int n = pdc_split_stringlist(pdc, pltext, nullptr, 0, &nums.list);
        if (n < 0)
            n = -n;

        int err = 0;
        const char *p3 = nullptr;
        bool closed = (fl & PDC_OF_CLOSED) != 0;
        bool bezier = (fl & PDC_OF_BEZIER) != 0;
        if (n % 2)
            err = PDC_E_OPT_ODD_NUM;
        else if ((fl & PDC_OF_BOX) && n != 4)
            err = PDC_E_OPT_BAD_BOX_POINTS;
        else if ((fl & PDC_OF_CIRCLE) && n != 4)
            err = PDC_E_OPT_BAD_CIRCLE;
        else if (bezier && n % 6)
            err = PDC_E_OPT_BAD_BEZIER;
        else if (closed && !bezier && n < 6) {
            err = PDC_E_OPT_BAD_CLOSED; p3 = "3";
        } else if (closed && bezier && n < 12) {
            err = PDC_E_OPT_BAD_CLOSED; p3 = "6";
        }
        // For closed shapes with at most four numbers the message about too few points replaces
        // the more specific one, as the missing points are the more useful hint.
        if (err && closed && n <= 4) {
            err = PDC_E_OPT_BAD_CLOSED;
            p3 = bezier ? "6" : "3";
        }
        if (err)
            fail(err, name, pltext, p3);

        // A closed line of straight segments gets one more point to repeat the first: six numbers
        // make three points, and np becomes 4. Closed Bezier input gets no extra point.
        int np = n / 2 + ((closed && !bezier) ? 1 : 0);
        // The count and a null pointer are set before the allocation, so the cleanup finds a
        // consistent element if something fails from here on.
        pls[k].np = np;
        pls[k].p = nullptr;
        if (np == 0)
            continue;
        pls[k].p = static_cast<pdc_vector *>(
            pdc_calloc(pdc, static_cast<size_t>(np) * sizeof(pdc_vector),
                       "pdc_parse_optionlist"));

        int base = pos;
        for (int m = 0; m < n; m++, pos++) {
            const char *t = nums.list[m];
            double dz = 0.0;
            int code = PDC_NO_KEYCODE;

            // A coordinate may also be a keyword, whose code then becomes its value. Such a
            // coordinate gets no mark and no percent handling.
            if (d->keylist != nullptr)
                code = (fl & PDC_OF_CASESENSITIVE) ? pdc_get_keycode(t, d->keylist)
                                                   : pdc_get_keycode_ci(t, d->keylist);
            if (code != PDC_NO_KEYCODE) {
                dz = code;
            } else {
                char buf[64];
                const char *numtext = t;
                size_t len = std::strlen(t);
                bool relative = false, percent = false;
                if (len > 0 && (fl & PDC_OF_RELATIVE) && t[len - 1] == 'r')
                    relative = true;
                else if (len > 0 && (fl & PDC_OF_PERCENT) && t[len - 1] == '%')
                    percent = true;
                if (relative || percent) {
                    if (pos >= PDC_MAX_MARKED_VALUES)
                        fail(relative ? PDC_E_OPT_TOOMANY_RELATIVE : PDC_E_OPT_TOOMANY_PERCENT, name,
                     "256");
                    if (len - 1 >= sizeof buf)
                        fail(PDC_E_OPT_BAD_NUM, name, t);
                    std::memcpy(buf, t, len - 1);
                    buf[len - 1] = 0;
                    numtext = buf;
                }
                if (!pdc_str2double(numtext, &dz))
                    fail(PDC_E_OPT_BAD_NUM, name, t);
                if (relative)
                    set_mark(pdc, res, 1, pos);
                if (percent) {
                    set_mark(pdc, res, 0, pos);
                    if (fl & PDC_OF_PERCENTRANGE) {
                        if (dz < 0)
                            fail(PDC_E_OPT_TOOSMALLPERCVAL, name, numtext);
                        if (dz > 100)
                            fail(PDC_E_OPT_TOOBIGPERCVAL, name, numtext);
                    }
                    dz /= 100.0;
                }
            }
            if (m % 2 == 0)
                pls[k].p[m / 2].x = dz;
            else
                pls[k].p[m / 2].y = dz;
        }

        if (fl & PDC_OF_BOX) {
            pdc_box box;
            box.ll = pls[k].p[0];
            box.ur = pls[k].p[1];
            if (!pdc_normalize_box(&box, 0)) {
                fail(PDC_E_OPT_BAD_BOX_DEGENERATED, name,
                     pdc_errprintf(pdc, "llx=%g, lly=%g, urx=%g, ury=%g",
                                   box.ll.x, box.ll.y, box.ur.x, box.ur.y));
            }
            pls[k].p[0] = box.ll;
            pls[k].p[1] = box.ur;
        }

        // The first point is copied to the reserved last place, and its percent marks go with it,
        // as a caller asks for marks by position. With base 0 and three given points the copy
        // stands at positions 6 and 7.
        if (closed && !bezier) {
            int last = np - 1;
            pls[k].p[last] = pls[k].p[0];
            int lx = base + 2 * last;
            for (int c = 0; c < 2; c++) {
                if (lx + c < PDC_MAX_MARKED_VALUES && base + c < PDC_MAX_MARKED_VALUES &&
                    get_mark(res, 0, base + c))
                    set_mark(pdc, res, 0, lx + c);
            }
            // The added point takes up two positions as well, which keeps the marks of a following
            // polyline in step with the stored points.
            pos += 2;
        }
    }
}

void parser::convert_values(pdc_resopt *res, const char *name, const char *valtext,
                            char **values, int nvalues, bool boolval, bool utf8)
{
    const pdc_defopt *d = res->defopt;
    int type = d->type;

    // The element size comes from the option's type, and callers read the array with that same
    // type. The array belongs to the entry from here on and is freed with it if a conversion
    // fails.
    res->val = pdc_calloc(pdc, static_cast<size_t>(nvalues) *
                                   static_cast<size_t>(pdc_typesizes[type]),
                          "pdc_parse_optionlist");

    if (type == PDC_OT_POLYLINE) {
        // The count is set before any element is converted, so that point arrays already allocated
        // are freed when a later polyline fails.
        res->num = nvalues;
        convert_polylines(res, name, values, nvalues, valtext);
        return;
    }

    bool keywords_tried = d->keylist != nullptr;
    for (int j = 0; j < nvalues; j++) {
        /* a boolean given by its name alone has no value texts, whatever
         * its maximum count */
        const char *text = d->maxnum <= 1 || values == nullptr ? valtext : values[j];

        switch (type) {
        case PDC_OT_BOOLEAN:
            // No value list means the boolean was given by name alone, and find_definition has
            // already worked out the value.
            if (values == nullptr) {
                static_cast<int *>(res->val)[j] = boolval ? 1 : 0;
            } else if (pdc_stricmp(text, "true") == 0) {
                static_cast<int *>(res->val)[j] = 1;
            } else if (pdc_stricmp(text, "false") == 0) {
                static_cast<int *>(res->val)[j] = 0;
            } else {
                fail(PDC_E_OPT_BAD_BOOLEAN, name, text);
            }
            // num grows with each stored value here and in the other cases. If the next value
            // fails, the cleanup sees only complete elements.
            res->num = j + 1;
            break;

        case PDC_OT_STRING: {
            if (d->flags & PDC_OF_NOBLANKS) {
                // Splitting is used as a blank test: with no place for the result, just the number
                // of parts is returned, and more than one means the string contains separators.
                if (pdc_split_stringlist(pdc, text, nullptr, 0, nullptr) > 1)
                    fail(PDC_E_OPT_BAD_STRING, name, text);
            }
            int len = static_cast<int>(std::strlen(text));
            // For strings, minval and maxval limit the length in bytes, measured before any file
            // name conversion.
            if (len < d->minval)
                fail(PDC_E_STRING_VALUE_OPT_TOO_SHORT, name, text,
                     pdc_errprintf(pdc, "%d", static_cast<int>(d->minval)));
            if (len > d->maxval)
                fail(PDC_E_STRING_VALUE_OPT_TOO_LONG, name, text,
                     pdc_errprintf(pdc, "%d", static_cast<int>(d->maxval)));
            char *copy;
            if (d->flags & PDC_OF_FILENAME)
                copy = pdc_optparse_convert_filename(pdc, text, utf8);
            else
                copy = pdc_strdup2(pdc, text, static_cast<size_t>(len));
            static_cast<char **>(res->val)[j] = copy;
            res->num = j + 1;
            break;
        }

        case PDC_OT_KEYWORD: {
            int code = (d->flags & PDC_OF_CASESENSITIVE)
                           ? pdc_get_keycode(text, d->keylist)
                           : pdc_get_keycode_ci(text, d->keylist);
            if (code == PDC_NO_KEYCODE)
                fail(PDC_E_OPT_BAD_KEYWORD, name, text);
            static_cast<int *>(res->val)[j] = code;
            res->num = j + 1;
            break;
        }

        case PDC_OT_UNICODE: {
            int uv = pdc_string2unicode(pdc, text, (int) d->flags, charref, d->keylist,
                                        pdc_false);
            if (uv < 0)
                fail(PDC_E_OPT_BAD_UNICODE, name, text);
            if (uv < d->minval)
                fail(PDC_E_OPT_TOOSMALLVAL, name, text, pdc_errprintf(pdc, "%g", d->minval));
            if (uv > d->maxval)
                fail(PDC_E_OPT_TOOBIGVAL, name, text, pdc_errprintf(pdc, "%g", d->maxval));
            static_cast<int *>(res->val)[j] = uv;
            res->num = j + 1;
            break;
        }

        case PDC_OT_UNUSED9:
            res->num = j + 1;
            break;

        default: {
            /* numbers and handles */
            if (is_number_type(type) && keywords_tried &&
                (!(d->flags & PDC_OF_FIRSTKEYWORD) || j == 0)) {
                int code = (d->flags & PDC_OF_CASESENSITIVE)
                               ? pdc_get_keycode(text, d->keylist)
                               : pdc_get_keycode_ci(text, d->keylist);
                if (code != PDC_NO_KEYCODE) {
                    if (type == PDC_OT_DOUBLE || type == PDC_OT_SCALAR)
                        static_cast<double *>(res->val)[j] = code;
                    else if (type == PDC_OT_FLOAT)
                        static_cast<float *>(res->val)[j] = static_cast<float>(code);
                    else
                        static_cast<int *>(res->val)[j] = code;
                    res->num = j + 1;
                    break;
                }
                if (d->flags & PDC_OF_KEYWORDSONLY)
                    fail(PDC_E_OPT_BAD_INTEGER, name, text);
            }
            convert_number(res, name, text, j);
            res->num = j + 1;
            break;
        }
        }
    }
}

// Checks the rules between neighbouring rows, where "previous" means the row before in the
// caller's table, not in the sorted result. This is why tables with these flags must keep their
// order.
void parser::final_checks()
{
    for (int i = 0; i < numdef; i++) {
        pdc_resopt *res = entry(i);
        const pdc_defopt *d = res->defopt;
        bool prevgiven = i > 0 && entry(i - 1)->num > 0;

        if (res->num > 0 && (d->flags & PDC_OF_YIELDS) && prevgiven) {
            // Removing a yielding option comes before the check below and before later rows are
            // looked at, so for the next row this option counts as not given.
            delete_optvalue(pdc, res);
            pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, d->name, entry(i - 1)->defopt->name);
        }
        if (res->num == 0 && ((d->flags & PDC_OF_REQUIRED) ||
                              ((d->flags & PDC_OF_NEEDSPREV) && prevgiven)))
            fail(PDC_E_REQ_OPT_MISSING, d->name);
    }
}

// Prints the stored values rather than the input, so percentages appear as fractions and combined
// keywords as one number. Walking through entry() keeps the lines in table order.
void parser::log_result()
{
    for (int i = 0; i < numdef; i++) {
        const pdc_resopt *res = entry(i);
        const pdc_defopt *d = res->defopt;
        if (res->num == 0)
            continue;
        bool secret = pdc_logg_is_secret_option(d->name);

        pdc_logg(pdc, "\tOption \"%s\": %d value%s found\n", d->name, res->num,
                 res->num == 1 ? "" : "s");
        for (int j = 0; j < res->num; j++) {
            switch (d->type) {
            case PDC_OT_STRING:
                pdc_logg(pdc, "\tValue %d: \"%T\"\n", j + 1,
                         secret ? "***" : static_cast<char **>(res->val)[j], 0);
                break;
            case PDC_OT_FLOAT:
                pdc_logg(pdc, "\tValue %d: %f\n", j + 1,
                         static_cast<double>(static_cast<float *>(res->val)[j]));
                break;
            case PDC_OT_DOUBLE:
            case PDC_OT_SCALAR:
                pdc_logg(pdc, "\tValue %d: %f\n", j + 1,
                         static_cast<double *>(res->val)[j]);
                break;
            case PDC_OT_POLYLINE: {
                const pdc_polyline *pl = &static_cast<pdc_polyline *>(res->val)[j];
                pdc_logg(pdc, "\t\t#%d: ", j + 1);
                for (int k = 0; k < pl->np; k++)
                    pdc_logg(pdc, "%f,%f  ", pl->p[k].x, pl->p[k].y);
                pdc_logg(pdc, "\n");
                break;
            }
            default:
                pdc_logg(pdc, "\tValue %d: %d\n", j + 1,
                         static_cast<int *>(res->val)[j]);
                break;
            }
        }
    }
}

} // namespace

// Maps each version flag to the lowest compatibility code at which the option may be used. Both
// the parser and pdc_check_optversions go through it, and an option with several flags has to meet
// all of them.
static const struct {
    pdc_uint32 flag;
    int code;
} version_flags[] = {
    {PDC_OF_PDF13, 130}, {PDC_OF_PDF14, 140}, {PDC_OF_PDF15, 150},
    {PDC_OF_PDF16, 160}, {PDC_OF_PDF17, 170}, {PDC_OF_PDF17EXT3, 173},
    {PDC_OF_PDF20, 200}
};

// Runs the whole parse and returns the entries, or null after a failure when verbose is off; the
// message is then recorded but not raised. An empty or null option list is valid and gives a
// result with nothing set, though required options are still missed.
pdc_resopt *pdc_parse_optionlist_ext(pdc_core *pdc, const char *optlist,
                                     const pdc_defopt *defopt,
                                     pdc_char_callback *charref, pdc_bool verbose)
{
    parser ps{pdc, optlist, defopt, charref};
    bool logg1 = pdc_logg_is_enabled(pdc, 1, trc_optlist);
    bool logg5 = pdc_logg_is_enabled(pdc, 5, trc_optlist);

    if (logg1)
        pdc_logg(pdc, "\n\tOption list: \"%T\"\n",
                 pdc_logg_mask_optlist(pdc, optlist), 0);

    std::shared_ptr<const table_info> info = table_info_of(defopt);
    ps.info = info.get();
    int numdef = info->numdef;
    ps.numdef = numdef;

    /* the entries stand in the order the fetching functions search */
    size_t bytes = info->blank.size() * sizeof(pdc_resopt);
    pdc_resopt *resopt = static_cast<pdc_resopt *>(
        pdc_malloc_tmp(pdc, bytes, "pdc_parse_optionlist", pdc, pdc_cleanup_optionlist_tmp));
    // Fills all entries before anything can fail, because the cleanup callback reads the entry
    // count and pointers from this block.
    std::memcpy(resopt, info->blank.data(), bytes);
    ps.resopt = resopt;
    bool listutf8 = pdc_is_utf8_bom(optlist);

    try {
        stringlist_guard items(pdc);
        int nitems = 0;

        if (optlist != nullptr && *optlist) {
            nitems = pdc_split_stringlist(pdc, optlist, optlist_seps, 1, &items.list);
            if (nitems < 0)
                ps.fail(PDC_E_BRACES_ARENT_BALANCED, pdc_logg_mask_optlist(pdc, optlist));
        }

        for (int i = 0; i < nitems;) {
            const char *name = items.list[i];
            bool boolval = false;
            const char *boolvaltext = nullptr;
            int idx = ps.find_definition(items.list, nitems, i, &boolval, &boolvaltext);
            if (idx < 0)
                ps.fail(PDC_E_UNKNOWN_OPT, name);

            // idx is a row of the caller's table, so it has to be translated to the sorted
            // position.
            pdc_resopt *res = ps.entry(idx);
            const pdc_defopt *d = res->defopt;

            if (logg5)
                pdc_logg(pdc, "\t\t\toption \"%s\" specified: ", d->name);

            /* 1: PDF version */
            for (const auto &vf : version_flags) {
                if (d->flags & vf.flag) {
                    if (logg5)
                        pdc_logg(pdc, "(fullversion >= %s) ",
                                 pdc_get_pdf_fullversion(vf.code));
                    // Compares with the compatibility in force during the parse. The option is
                    // rejected even if its value would turn out empty.
                    if (pdc->compatibility < vf.code)
                        ps.fail(PDC_E_OPT_NOT_SUPP, name,
                                pdc_get_pdf_fullversion(pdc->compatibility));
                }
            }

            /* 2: the value text */
            const char *valtext = nullptr;
            bool byname = false;
            if (d->type == PDC_OT_BOOLEAN) {
                if (boolvaltext != nullptr) {
                    valtext = boolvaltext;
                    // The index moves on before the value is converted, so the continue for empty
                    // lists below does not visit this option again.
                    i += 2;
                } else {
                    byname = true;
                    i += 1;
                }
            } else {
                if (i + 1 >= nitems)
                    ps.fail(PDC_E_OPT_NO_VALUE, name);
                valtext = items.list[i + 1];
                i += 2;
            }

            /* 3: UTF-8 value */
            bool valutf8 = d->type == PDC_OT_STRING && pdc_is_utf8_bom(valtext);

            /* 4: the list of values */
            stringlist_guard values(pdc);
            int nvalues;
            if (byname) {
                nvalues = 1;
            } else if ((d->type == PDC_OT_STRING || d->type == PDC_OT_POLYLINE) &&
                       d->maxnum <= 1) {
                nvalues = 1;
            } else {
                nvalues = pdc_split_stringlist(pdc, valtext,
                                               (d->flags & PDC_OF_PAIRS) ? pairs_seps
                                                                        : nullptr,
                                               1, &values.list);
                if (nvalues < 0)
                    ps.fail(PDC_E_BRACES_ARENT_BALANCED, pdc_logg_mask_optlist(pdc, optlist));
            }

            /* 5: count */
            if (nvalues < d->minnum)
                ps.fail(PDC_E_OPT_TOO_FEW, name, pdc_errprintf(pdc, "%d", d->minnum));
            // The count checks come before the earlier value is dropped and before anything is
            // allocated. An empty list passes them only if minnum is 0.
            if (nvalues > d->maxnum)
                ps.fail(PDC_E_OPT_TOO_MANY, name, pdc_errprintf(pdc, "%d", d->maxnum));
            if ((d->flags & PDC_OF_EVENCOUNT) && nvalues % 2)
                ps.fail(PDC_E_OPT_ODD_NUM, name);
            if ((d->flags & PDC_OF_ODDCOUNT) && nvalues % 2 == 0)
                ps.fail(PDC_E_OPT_EVEN_NUM, name);

            /* 6: deprecation notes */
            if (d->flags & PDC_OF_DEPRECATED7)
                pdc_logg_cond(pdc, 2, trc_api,
                              "[Option \"%s\" is deprecated since Kestro 7]\n", d->name);
            if (d->flags & PDC_OF_DEPRECATED8)
                pdc_logg_cond(pdc, 2, trc_api,
                              "[Option \"%s\" is deprecated since Kestro 8]\n", d->name);

            /* 7: a repeated option replaces the earlier values */
            delete_optvalue(pdc, res);

            /* 8: an empty list leaves the option not given */
            if (nvalues == 0) {
                // The earlier value has already been removed at this point, so an empty list also
                // cancels a value given further to the left.
                if (logg5)
                    pdc_logg(pdc, "{}\n");
                continue;
            }

            if (valutf8)
                res->flags |= RES_UTF8;
            if (d->flags & PDC_OF_KEEPTEXT) {
                /* option texts are byte strings ending in one NUL, also
                 * when they begin like a UTF-16 mark */
                const char *kt = valtext != nullptr ? valtext : (boolval ? "true" : "false");
                // A boolean given by name alone has no text of its own, so true or false is kept
                // in its place. The copy is made before the conversion and is freed with the entry
                // if that fails.
                res->origval = pdc_strdup2(pdc, kt, std::strlen(kt));
            }

            ps.convert_values(res, name, valtext, byname ? nullptr : values.list,
                              nvalues, boolval, listutf8 || valutf8);

            // Several codes are merged into the first element, for example 1, 2 and 8 into 11, and
            // callers then see a single value.
            if (d->flags & PDC_OF_ORVALUES && res->num > 1) {
                int *iv = static_cast<int *>(res->val);
                for (int j = 1; j < res->num; j++)
                    iv[0] |= iv[j];
                res->num = 1;
            }

            if (logg5) {
                bool secret = pdc_logg_is_secret_option(d->name);
                pdc_logg(pdc, "{");
                if (byname)
                    pdc_logg(pdc, "{%s}", boolval ? "true" : "false");
                else if (nvalues == 1 || values.list == nullptr)
                    pdc_logg(pdc, "{%T}", secret ? "***" : valtext, 0);
                else
                    for (int j = 0; j < nvalues; j++)
                        pdc_logg(pdc, "%s{%T}", j ? " " : "",
                                 secret ? "***" : values.list[j], 0);
                pdc_logg(pdc, "}\n");
            }
        }

        items.release();
        if (info->finalcheck)
            ps.final_checks();
    } catch (const optlist_failure &) {
        // By now the guards have freed the token lists. The entries stay in temporary memory,
        // whose cleanup callback frees their values.
        if (verbose)
            pdc_error(pdc, -1, nullptr, nullptr, nullptr, nullptr);
        return nullptr;
    }

    int special = 0;
    // The result is scanned only when the table has such options at all. The answer goes into
    // entry 0, where pdc_has_special_options reads it.
    if (info->special)
        for (int i = 0; i < numdef; i++)
            if (resopt[i].num > 0 && (resopt[i].defopt->flags & PDC_OF_SPECIAL))
                special = RES_SPECIAL;

    if (logg5)
        for (int i = 0; i < numdef; i++)
            if (ps.entry(i)->num == 0)
                pdc_logg(pdc, "\t\t\toption \"%s\" not specified\n",
                         ps.entry(i)->defopt->name);
    if (logg1)
        ps.log_result();

    resopt[0].isutf8 = listutf8;
    resopt[0].flags = (resopt[0].flags & ~RES_SPECIAL) | special;
    resopt[0].lastind = -1;
    return resopt;
}

// Sorts a table by name where this cannot change how option lists are read, and leaves it as it is
// otherwise. count must not include the terminating row, since all names are compared.
void pdc_sort_option_table(pdc_defopt *rows, int count)
{
    for (int i = 0; i < count; i++) {
        // These flags refer to the row before, or decide which missing option is reported first,
        // so the given order has meaning.
        if (rows[i].flags & (PDC_OF_REQUIRED | PDC_OF_YIELDS | PDC_OF_NEEDSPREV))
            return;
        for (int k = 0; k < count; k++) {
            if (k == i)
                continue;
            // With equal names the first row wins, so sorting could change which one is used.
            if (pdc_stricmp(rows[i].name, rows[k].name) == 0)
                return;
            // An option nofill next to a boolean fill makes the token nofill fit both, and the
            // table order decides between them.
            if (rows[k].type == PDC_OT_BOOLEAN && pdc_strincmp(rows[i].name, "no", 2) == 0 &&
                pdc_stricmp(rows[i].name + 2, rows[k].name) == 0)
                return;
        }
    }
    std::stable_sort(rows, rows + count, [](const pdc_defopt &a, const pdc_defopt &b) {
        return std::strcmp(a.name, b.name) < 0;
    });
}

pdc_resopt *pdc_parse_optionlist(pdc_core *pdc, const char *optlist,
                                 const pdc_defopt *defopt, pdc_bool verbose)
{
    return pdc_parse_optionlist_ext(pdc, optlist, defopt, nullptr, verbose);
}

/* ---------------------------------------------------------------------- */
/* fetching                                                                */

static int find_option(const char *keyword, const pdc_resopt *resopt)
{
    int lo = 0, hi = resopt[0].numdef - 1;
    const unsigned char first = static_cast<unsigned char>(keyword[0]);
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const char *name = resopt[mid].defopt->name;
        /* most steps are decided by the first character */
        int c = static_cast<int>(first) - static_cast<int>(static_cast<unsigned char>(name[0]));
        if (c == 0 && first != 0)
            c = std::strcmp(keyword + 1, name + 1);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// Repeats the version check for the options that were given, against the compatibility as it is
// now, which may differ from that during the parse. Unlike the parser, it raises the error
// directly.
void pdc_check_optversions(pdc_core *pdc, pdc_resopt *resopt)
{
    if (resopt == nullptr)
        return;
    for (int i = 0; i < resopt[0].numdef; i++) {
        const pdc_resopt &res = resopt[i];
        if (res.num == 0)
            continue;
        for (const auto &vf : version_flags)
            if ((res.defopt->flags & vf.flag) && pdc->compatibility < vf.code)
                pdc_error<PDC_E_OPT_NOT_SUPP>(pdc, res.defopt->name,
                                              pdc_get_pdf_fullversion(pdc->compatibility));
    }
}

// Returns the number of values, 0 if the option is unknown or was not given. lvalues receives a
// copy and must be large enough for all values; mvalues receives the entry's own array, which
// stays valid only as long as the list unless it is taken over.
int pdc_get_optvalues(const char *keyword, pdc_resopt *resopt, void *lvalues,
                      char ***mvalues)
{
    if (mvalues != nullptr)
        *mvalues = nullptr;
    if (resopt == nullptr || keyword == nullptr || resopt[0].numdef == 0)
        return 0;

    int i = find_option(keyword, resopt);
    if (i < 0)
        return 0;
    // Set even when the option was not given, so later questions refer to this option. An unknown
    // keyword returns before this line, and the previous option stays the last one.
    resopt[0].lastind = i;

    pdc_resopt *res = &resopt[i];
    if (res->num == 0)
        return 0;

    if (lvalues != nullptr) {
        // A single string is copied as text with its NUL, so lvalues is a character buffer here.
        // For options with several strings it receives the pointers, and the strings still belong
        // to the list.
        if (res->defopt->type == PDC_OT_STRING && res->defopt->maxnum == 1) {
            const char *s = static_cast<char **>(res->val)[0];
            std::memcpy(lvalues, s, std::strlen(s) + 1);
        } else {
            std::memcpy(lvalues, res->val,
                        static_cast<size_t>(res->num) *
                            static_cast<size_t>(pdc_typesizes[res->defopt->type]));
        }
    }
    if (mvalues != nullptr)
        *mvalues = static_cast<char **>(res->val);
    return res->num;
}

static pdc_resopt *last_fetched(pdc_resopt *resopt)
{
    if (resopt == nullptr || resopt[0].lastind < 0)
        return nullptr;
    return &resopt[resopt[0].lastind];
}

// Hands over ownership of the last fetched value: the pointer is returned and the entry marked, so
// the list no longer frees it and the caller must. Only one request is served per call, tried in
// the order all values, first string, kept text; null means that nothing was handed over.
void *pdc_save_lastopt(pdc_resopt *resopt, int flags)
{
    pdc_resopt *res = last_fetched(resopt);
    if (res == nullptr || res->num == 0)
        return nullptr;

    if (flags & PDC_OS_ALL) {
        res->flags |= RES_SAVED_ALL;
        return res->val;
    }
    // Only the first string changes owner. The array and any further strings are still freed with
    // the list.
    if ((flags & PDC_OS_FIRSTSTRING) && res->defopt->type == PDC_OT_STRING) {
        res->flags |= RES_SAVED_FIRSTSTRING;
        return static_cast<char **>(res->val)[0];
    }
    if ((flags & PDC_OS_KEPTTEXT) && res->origval != nullptr) {
        res->flags |= RES_SAVED_KEPTTEXT;
        return res->origval;
    }
    return nullptr;
}

int pdc_is_lastopt_utf8(pdc_resopt *resopt)
{
    pdc_resopt *res = last_fetched(resopt);
    if (res == nullptr)
        return 0;
    // A UTF-8 mark at the start of the whole list applies to every option in it, and one at the
    // start of a value applies to that value alone.
    return (resopt[0].isutf8 || (res->flags & RES_UTF8)) ? 1 : 0;
}

// ind is the value's position; for polylines it counts coordinates, so the y of the second point
// is 3. Out-of-range positions answer 0, as they cannot carry a mark.
int pdc_is_lastopt_percent(pdc_resopt *resopt, int ind)
{
    pdc_resopt *res = last_fetched(resopt);
    if (res == nullptr || ind < 0 || ind >= PDC_MAX_MARKED_VALUES)
        return 0;
    return get_mark(res, 0, ind) ? 1 : 0;
}

int pdc_is_lastopt_relative(pdc_resopt *resopt, int ind)
{
    pdc_resopt *res = last_fetched(resopt);
    if (res == nullptr || ind < 0 || ind >= PDC_MAX_MARKED_VALUES)
        return 0;
    return get_mark(res, 1, ind) ? 1 : 0;
}

int pdc_has_special_options(pdc_resopt *resopt)
{
    if (resopt == nullptr)
        return 0;
    return (resopt[0].flags & RES_SPECIAL) ? 1 : 0;
}

// Returns a new string that the caller must free, or null if the option was not given. The UTF-8
// question relies on the fetch just before it having set the last option.
char *pdc_get_opt_filename(pdc_core *pdc, const char *keyword, pdc_resopt *resopt)
{
    char **strlist = nullptr;
    if (pdc_get_optvalues(keyword, resopt, nullptr, &strlist) == 0)
        return nullptr;
    return pdc_optparse_filename_copy(pdc, strlist[0], keyword,
                                      pdc_is_lastopt_utf8(resopt) != 0);
}

// Like pdc_get_optvalues, but UTF-8 strings are given a byte order mark so that callers can
// recognise them. The change is made in the entry's own array, which strings already points to.
int pdc_get_opt_utf8strings(pdc_core *pdc, const char *keyword, pdc_resopt *resopt,
                            int flags, char ***strings)
{
    int ns = pdc_get_optvalues(keyword, resopt, nullptr, strings);
    if (ns == 0)
        return 0;

    pdc_resopt *res = last_fetched(resopt);
    if (res->defopt->type == PDC_OT_STRING && pdc_is_lastopt_utf8(resopt)) {
        char **s = static_cast<char **>(res->val);
        for (int i = 0; i < ns; i++) {
            // The new copy is made before the old string is freed, so the array holds a valid
            // pointer at every moment, even if the copy fails.
            char *bom = pdc_strdup_withbom(pdc, s[i]);
            pdc_free(pdc, s[i]);
            s[i] = bom;
        }
    }
    // Ownership is handed over last, so that the caller takes the converted strings and not those
    // freed above.
    if (flags)
        pdc_save_lastopt(resopt, flags);
    return ns;
}
