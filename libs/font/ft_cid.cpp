/* CMaps: the predefined table, the character collections, reading and
 * parsing CMap files and embedded CMaps, code -> CID and CID -> Unicode,
 * string conversion through CMaps. */
#include "ft_cid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "ft_font.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_resource.h"
#include "pc_scan.h"
#include "pc_unicode.h"
#include "pc_util.h"

#ifndef KESTRO_CMAP_DIR
// The default holds only if the build doesn't define its own directory. It needs no trailing
// slash, as fnt_read_cmapfile puts one in when it builds a path.
#define KESTRO_CMAP_DIR "/usr/share/poppler/cMap"
#endif

// Read in both directions: fnt_get_charcoll turns an ordering string into its cc_ value, and
// fnt_get_ordering_cid turns the value back into the string.
const pdc_keyconn fnt_charcoll_keylist[] = {
    {"Japan1", cc_japanese}, {"GB1", cc_simplified_chinese}, {"CNS1", cc_traditional_chinese},
    {"Korea1", cc_korean}, {"Identity", cc_identity}, {"Unknown", cc_unknown},
    PDC_KEY_TERMINATE
};

// Identity and unknown collections have no entry here, so fnt_get_ucs2cmap_name finds no name for
// them and merge_ucs2 has nothing to merge.
const pdc_keyconn fnt_ucs2cmap_keylist[] = {
    {"Adobe-Japan1-UCS2", cc_japanese}, {"Adobe-GB1-UCS2", cc_simplified_chinese},
    {"Adobe-CNS1-UCS2", cc_traditional_chinese}, {"Adobe-Korea1-UCS2", cc_korean},
    PDC_KEY_TERMINATE
};

const pdc_keyconn fnt_cmaptype_keylist[] = {
    {"Code->CID", cmap_code2cid}, {"CID->Unicode", cmap_cid2unicode},
    {"Code->Unicode", cmap_code2unicode},
    PDC_KEY_TERMINATE
};

// Names that count as predefined when a file is looked up, although they have no row in
// fnt_predefined_cmaps.
const char *const fnt_adobe_cmaps[] = {
    "Adobe-CNS1-3", "Adobe-GB1-4", "Adobe-Japan1-4", "Adobe-Korea1-2",
    "Adobe-Japan1-UCS2", "Adobe-GB1-UCS2", "Adobe-CNS1-UCS2", "Adobe-Korea1-UCS2",
};

namespace {

// Ordering strings accepted inside a Code->CID CMap. Identity isn't among them, so a file with
// that ordering is recorded as cc_unknown.
const pdc_keyconn fnt_charcoll_asciikeylist[] = {
    {"Japan1", cc_japanese}, {"GB1", cc_simplified_chinese}, {"CNS1", cc_traditional_chinese},
    {"Korea1", cc_korean}, PDC_KEY_TERMINATE
};
// Inside the CID->Unicode files the ordering is matched with underscores, while
// fnt_ucs2cmap_keylist spells the names of the same CMaps with hyphens.
const pdc_keyconn fnt_ucs2cmap_asciikeylist[] = {
    {"Adobe_Japan1_UCS2", cc_japanese}, {"Adobe_GB1_UCS2", cc_simplified_chinese},
    {"Adobe_CNS1_UCS2", cc_traditional_chinese}, {"Adobe_Korea1_UCS2", cc_korean},
    PDC_KEY_TERMINATE
};
// For Code->Unicode CMaps the ordering "UCS" is stored as 0; another string becomes cc_unknown.
const pdc_keyconn fnt_tounicode_asciikeylist[] = {{"UCS", 0}, PDC_KEY_TERMINATE};

// The bare keys 1 to 4 here and in the next three lists are looked up with a charcoll value, so
// they must agree with the numbers of the cc_ constants.
const pdc_keyconn fnt_ucs2hcmap_keylist[] = {
    {"UniJIS-UCS2-H", 1}, {"UniGB-UCS2-H", 2}, {"UniCNS-UCS2-H", 3}, {"UniKS-UCS2-H", 4},
    PDC_KEY_TERMINATE};
const pdc_keyconn fnt_ucs2vcmap_keylist[] = {
    {"UniJIS-UCS2-V", 1}, {"UniGB-UCS2-V", 2}, {"UniCNS-UCS2-V", 3}, {"UniKS-UCS2-V", 4},
    PDC_KEY_TERMINATE};
const pdc_keyconn fnt_utf16hcmap_keylist[] = {
    {"UniJIS-UTF16-H", 1}, {"UniGB-UTF16-H", 2}, {"UniCNS-UTF16-H", 3}, {"UniKS-UTF16-H", 4},
    PDC_KEY_TERMINATE};
const pdc_keyconn fnt_utf16vcmap_keylist[] = {
    {"UniJIS-UTF16-V", 1}, {"UniGB-UTF16-V", 2}, {"UniCNS-UTF16-V", 3}, {"UniKS-UTF16-V", 4},
    PDC_KEY_TERMINATE};
// Here the key is the Windows code page number that fnt_codepage_to_cmapname reads out of a name
// such as "cp932".
const pdc_keyconn fnt_cphcmap_keylist[] = {
    {"90ms-RKSJ-H", 932}, {"GB-EUC-H", 936}, {"ETen-B5-H", 950}, {"KSCms-UHC-H", 949},
    PDC_KEY_TERMINATE};
const pdc_keyconn fnt_cpvcmap_keylist[] = {
    {"90ms-RKSJ-V", 932}, {"GB-EUC-V", 936}, {"ETen-B5-V", 950}, {"KSCms-UHC-V", 949},
    PDC_KEY_TERMINATE};

/* The CMap operators of the scanner. */
enum {
    // These codes share one switch with the PDC_TOK_ codes in parser::run, so the two sets must
    // not overlap.
    tok_array = 14, tok_begin, tok_beginbfchar, tok_beginbfrange, tok_begincidchar,
    tok_begincidrange, tok_begincmap, tok_begincodespacerange, tok_beginnotdefchar,
    tok_beginnotdefrange, tok_beginrearrangedfont, tok_beginusematrix, tok_currentdict,
    tok_def, tok_defineresource, tok_dict, tok_dup, tok_eexec, tok_end, tok_endbfchar,
    tok_endbfrange, tok_endcidchar, tok_endcidrange, tok_endcmap, tok_endcodespacerange,
    tok_endnotdefchar, tok_endnotdefrange, tok_endrearrangedfont, tok_endusematrix, tok_exch,
    tok_findresource, tok_for, tok_get, tok_getinterval, tok_index, tok_pop, tok_put,
    tok_putinterval, tok_readonly, tok_usecmap, tok_usefont
};

// Besides driving the scanner, the list is searched by token code to put an operator's name into
// an error message, so an operator needs an entry here as well as in the enum.
const pdc_keyconn ps_keyword_list[] = {
    {"array", tok_array}, {"begin", tok_begin}, {"beginbfchar", tok_beginbfchar},
    {"beginbfrange", tok_beginbfrange}, {"begincidchar", tok_begincidchar},
    {"begincidrange", tok_begincidrange}, {"begincmap", tok_begincmap},
    {"begincodespacerange", tok_begincodespacerange}, {"beginnotdefchar", tok_beginnotdefchar},
    {"beginnotdefrange", tok_beginnotdefrange},
    {"beginrearrangedfont", tok_beginrearrangedfont}, {"beginusematrix", tok_beginusematrix},
    {"currentdict", tok_currentdict}, {"def", tok_def}, {"defineresource", tok_defineresource},
    {"dict", tok_dict}, {"dup", tok_dup}, {"eexec", tok_eexec}, {"end", tok_end},
    {"endbfchar", tok_endbfchar}, {"endbfrange", tok_endbfrange},
    {"endcidchar", tok_endcidchar}, {"endcidrange", tok_endcidrange}, {"endcmap", tok_endcmap},
    {"endcodespacerange", tok_endcodespacerange}, {"endnotdefchar", tok_endnotdefchar},
    {"endnotdefrange", tok_endnotdefrange}, {"endrearrangedfont", tok_endrearrangedfont},
    {"endusematrix", tok_endusematrix}, {"exch", tok_exch}, {"findresource", tok_findresource},
    {"for", tok_for}, {"get", tok_get}, {"getinterval", tok_getinterval}, {"index", tok_index},
    {"pop", tok_pop}, {"put", tok_put}, {"putinterval", tok_putinterval},
    {"readonly", tok_readonly}, {"usecmap", tok_usecmap}, {"usefont", tok_usefont},
    PDC_KEY_TERMINATE
};
// One less than the array size, so that the terminating entry isn't counted as a keyword.
const int ps_keyword_count = (int) (sizeof ps_keyword_list / sizeof ps_keyword_list[0]) - 1;

// Short names that keep the rows of the table readable. They are undefined right after it so that
// single letters don't leak into the code below.
#define J cc_japanese
#define G cc_simplified_chinese
#define C cc_traditional_chinese
#define K cc_korean
#define I cc_identity
// The index of a row is the slot that fnt_get_predefined_cmap_slot returns. The last column is 1
// for the vertical names and 0 for the others, in step with what fnt_is_cmap_vertical derives from
// the name.
const fnt_cmap_info fnt_predefined_cmaps[] = {
    {"83pv-RKSJ-H", J, 0, 130, 1, 1, 1, 1, 0},
    {"90pv-RKSJ-H", J, 0, 130, 1, 1, 1, 1, 0},
    {"90ms-RKSJ-H", J, 0, 130, 2, 2, 2, 2, 0},
    {"90ms-RKSJ-V", J, 0, 130, 2, 2, 2, 2, 1},
    {"90msp-RKSJ-H", J, 0, 130, 2, 2, 2, 2, 0},
    {"90msp-RKSJ-V", J, 0, 130, 2, 2, 2, 2, 1},
    {"Ext-RKSJ-H", J, 0, 130, 2, 2, 2, 2, 0},
    {"Ext-RKSJ-V", J, 0, 130, 2, 2, 2, 2, 1},
    {"Add-RKSJ-H", J, 0, 130, 1, 1, 1, 1, 0},
    {"Add-RKSJ-V", J, 0, 130, 1, 1, 1, 1, 1},
    {"EUC-H", J, 0, 130, 1, 1, 1, 1, 0},
    {"EUC-V", J, 0, 130, 1, 1, 1, 1, 1},
    {"H", J, 0, 130, 1, 1, 1, 1, 0},
    {"V", J, 0, 130, 1, 1, 1, 1, 1},
    {"UniJIS-UCS2-H", J, 2, 130, 2, 4, 4, 6, 0},
    {"UniJIS-UCS2-V", J, 2, 130, 2, 4, 4, 6, 1},
    {"UniJIS-UCS2-HW-H", J, -2, 130, 2, 4, 4, 6, 0},
    {"UniJIS-UCS2-HW-V", J, -2, 130, 2, 4, 4, 6, 1},
    {"UniJIS-UTF16-H", J, 2, 150, 0, 0, 5, 6, 0},
    {"UniJIS-UTF16-V", J, 2, 150, 0, 0, 5, 6, 1},
    {"GB-EUC-H", G, 0, 130, 0, 0, 0, 0, 0},
    {"GB-EUC-V", G, 0, 130, 0, 0, 0, 0, 1},
    {"GBpc-EUC-H", G, 0, 130, 0, 0, 0, 0, 0},
    {"GBpc-EUC-V", G, 0, 130, 0, 0, 0, 0, 1},
    {"GBK-EUC-H", G, 0, 130, 2, 2, 2, 2, 0},
    {"GBK-EUC-V", G, 0, 130, 2, 2, 2, 2, 1},
    {"GBKp-EUC-H", G, 0, 140, 0, 2, 2, 2, 0},
    {"GBKp-EUC-V", G, 0, 140, 0, 2, 2, 2, 1},
    {"GBK2K-H", G, 0, 140, 0, 4, 4, 5, 0},
    {"GBK2K-V", G, 0, 140, 0, 4, 4, 5, 1},
    {"UniGB-UCS2-H", G, 2, 130, 2, 4, 4, 4, 0},
    {"UniGB-UCS2-V", G, 2, 130, 2, 4, 4, 4, 1},
    {"UniGB-UTF16-H", G, 2, 150, 0, 0, 4, 5, 0},
    {"UniGB-UTF16-V", G, 2, 150, 0, 0, 4, 5, 1},
    {"B5pc-H", C, 0, 130, 0, 0, 0, 0, 0},
    {"B5pc-V", C, 0, 130, 0, 0, 0, 0, 1},
    {"ETen-B5-H", C, 0, 130, 0, 0, 0, 0, 0},
    {"ETen-B5-V", C, 0, 130, 0, 0, 0, 0, 1},
    {"ETenms-B5-H", C, 0, 130, 0, 0, 0, 0, 0},
    {"ETenms-B5-V", C, 0, 130, 0, 0, 0, 0, 1},
    {"CNS-EUC-H", C, 0, 130, 0, 0, 0, 0, 0},
    {"CNS-EUC-V", C, 0, 130, 0, 0, 0, 0, 1},
    {"HKscs-B5-H", C, 0, 140, 0, 3, 3, 5, 0},
    {"HKscs-B5-V", C, 0, 140, 0, 3, 3, 5, 1},
    {"UniCNS-UCS2-H", C, 2, 130, 0, 3, 3, 3, 0},
    {"UniCNS-UCS2-V", C, 2, 130, 0, 3, 3, 3, 1},
    {"UniCNS-UTF16-H", C, 2, 150, 0, 0, 4, 4, 0},
    {"UniCNS-UTF16-V", C, 2, 150, 0, 0, 4, 4, 1},
    {"KSC-EUC-H", K, 0, 130, 0, 0, 0, 0, 0},
    {"KSC-EUC-V", K, 0, 130, 0, 0, 0, 0, 1},
    {"KSCpc-EUC-H", K, 0, 130, 0, 0, 0, 0, 0},
    {"KSCms-UHC-H", K, 0, 130, 1, 1, 1, 1, 0},
    {"KSCms-UHC-V", K, 0, 130, 1, 1, 1, 1, 1},
    {"KSCms-UHC-HW-H", K, 0, 130, 1, 1, 1, 1, 0},
    {"KSCms-UHC-HW-V", K, 0, 130, 1, 1, 1, 1, 1},
    {"UniKS-UCS2-H", K, 2, 130, 1, 1, 1, 1, 0},
    {"UniKS-UCS2-V", K, 2, 130, 1, 1, 1, 1, 1},
    {"UniKS-UTF16-H", K, 2, 150, 0, 0, 2, 2, 0},
    {"UniKS-UTF16-V", K, 2, 150, 0, 0, 2, 2, 1},
    {"Identity-H", I, 0, 130, 0, 0, 0, 0, 0},
    {"Identity-V", I, 0, 130, 0, 0, 0, 0, 1},
};
#undef J
#undef G
#undef C
#undef K
#undef I
// Taken from the table itself, so a new row needs no change here.
const int fnt_predefined_cmaps_size =
    (int) (sizeof fnt_predefined_cmaps / sizeof fnt_predefined_cmaps[0]);

/* Nesting bound of loads started while another one runs (usecmap chains,
 * the collection's Unicode CMap). */
const int max_cmap_nesting = 8;

// The whole name has to match: "Adobe-Japan1-4" is accepted, "Adobe-Japan1-5" is not and can then
// be found only as a resource or on the search paths.
bool is_adobe_cmap(const char *name)
{
    for (const char *n : fnt_adobe_cmaps)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

/* Directory of a collection below the system CMap directory. */
const char *collection_dir(const char *name)
{
    // A name from the predefined table takes the directory of its collection, which for "H" is
    // "Adobe-Japan1/".
    int slot = fnt_get_predefined_cmap_slot(name);
    int cc = slot >= 0 ? fnt_predefined_cmaps[slot].charcoll : 0;
    // Other names are matched by prefix. In "Adobe-Japan1-UCS2" the text after the first six
    // characters starts with "Japan1", which gives "Adobe-Japan1/". The loop relies on the values
    // from cc_japanese to cc_korean being consecutive and nonzero.
    if (cc == 0)
        for (int c = cc_japanese; c <= cc_korean; c++)
            if (std::strncmp(name, "Adobe-", 6) == 0 &&
                std::strncmp(name + 6, fnt_get_ordering_cid(c),
                             std::strlen(fnt_get_ordering_cid(c))) == 0)
                cc = c;
    switch (cc) {
    case cc_japanese: return "Adobe-Japan1/";
    case cc_simplified_chinese: return "Adobe-GB1/";
    case cc_traditional_chinese: return "Adobe-CNS1/";
    case cc_korean: return "Adobe-Korea1/";
    // Identity and unmatched names get no subdirectory, so such a file is expected directly in the
    // CMap directory.
    default: return "";
    }
}

// Accepts a single path component: not empty, without slash or backslash, and without two dots in
// a row. The last test looks at the whole name, so "a..b" is refused too.
bool safe_cmap_name(const char *name)
{
    return *name != 0 && std::strchr(name, '/') == nullptr &&
           std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

}  // namespace

/* ------------------------------------------------------------------ */
/* tables                                                              */

int fnt_get_predefined_cmap_slot(const char *name)
{
    // Null is answered like an unknown name, so callers such as fnt_get_predefined_cmap_info
    // needn't test for it.
    if (name == nullptr)
        return -1;
    for (int i = 0; i < fnt_predefined_cmaps_size; i++)
        if (std::strcmp(fnt_predefined_cmaps[i].name, name) == 0)
            return i;
    return -1;
}

// Returns the character collection of a predefined CMap, or 0 when the name isn't in the table; in
// that case info is left untouched. The info pointer may be null if just the collection is wanted.
int fnt_get_predefined_cmap_info(const char *name, fnt_cmap_info *info)
{
    int slot = fnt_get_predefined_cmap_slot(name);
    if (slot < 0)
        return 0;
    if (info != nullptr)
        *info = fnt_predefined_cmaps[slot];
    return fnt_predefined_cmaps[slot].charcoll;
}

// Only the exact values 130, 140 and 150 select their own column. A value such as 160 or 170, and
// also one like 145, ends in the default.
int fnt_get_supplement(const fnt_cmap_info *info, int compatibility)
{
    switch (compatibility) {
    case 130: return info->supplement13;
    case 140: return info->supplement14;
    case 150: return info->supplement15;
    default: return info->supplement16;
    }
}

int fnt_get_maxcid(int charcoll, int supplement)
{
    // Each table gives the highest CID by supplement number, starting with supplement 0.
    static const int japan1[] = {8283, 8358, 8719, 9353, 15443, 20316, 23057};
    static const int gb1[] = {7716, 9896, 22126, 22352, 29063, 30283};
    static const int cns1[] = {14098, 17407, 17600, 18845, 18964, 19087};
    static const int korea1[] = {9332, 18154, 18351};
    // The supplement is clamped into the table instead of being refused. For Korea1, with three
    // entries, supplement 9 reads index 2 and gives 18351, and -1 reads index 0 and gives 9332.
    auto pick = [supplement](const int *t, int n) {
        return t[std::min(std::max(supplement, 0), n - 1)];
    };
    switch (charcoll) {
    case cc_japanese: return pick(japan1, 7);
    case cc_simplified_chinese: return pick(gb1, 6);
    case cc_traditional_chinese: return pick(cns1, 6);
    case cc_korean: return pick(korea1, 3);
    // These two have no supplement table, so the supplement argument has no influence on the
    // result.
    case cc_identity:
    case cc_unknown: return 30000;
    default: return 0;
    }
}

// A null ordering and one that isn't listed both end as cc_unknown, so the caller gets a cc_ value
// in either case.
int fnt_get_charcoll(const char *ordering)
{
    int c = ordering != nullptr ? pdc_get_keycode(ordering, fnt_charcoll_keylist)
                                : PDC_NO_KEYCODE;
    return c == PDC_NO_KEYCODE ? cc_unknown : c;
}

const char *fnt_get_ordering_cid(int charcoll)
{
    return pdc_get_keyword(charcoll, fnt_charcoll_keylist);
}

const char *fnt_get_ucs2cmap_name(int charcoll)
{
    return pdc_get_keyword(charcoll, fnt_ucs2cmap_keylist);
}

// From compatibility 150 on, the UTF-16 CMaps are chosen, which can also take characters outside
// the BMP as surrogate pairs; below that, the UCS-2 ones. With key 1 and vertical set, 150 gives
// "UniJIS-UTF16-V" and 140 gives "UniJIS-UCS2-V".
const char *fnt_get_unicmap_name(int charcoll, pdc_bool vertical, int compatibility)
{
    if (compatibility >= 150)
        return pdc_get_keyword(charcoll, vertical ? fnt_utf16vcmap_keylist
                                                  : fnt_utf16hcmap_keylist);
    return pdc_get_keyword(charcoll, vertical ? fnt_ucs2vcmap_keylist : fnt_ucs2hcmap_keylist);
}

// Maps "cp932" to "90ms-RKSJ-H" or its vertical partner. A name that doesn't fit is handed back as
// the same pointer: "cp1252" has six characters, and "cp437" has the right form but no entry. The
// result is thus either a static string or the caller's own, and must not be freed as a new one.
const char *fnt_codepage_to_cmapname(const char *name, pdc_bool vertical)
{
    if (name != nullptr && std::strlen(name) == 5 && std::strncmp(name, "cp", 2) == 0) {
        pdc_uint cp = 0;
        if (pdc_str2integer(name + 2, PDC_INT_UNSIGNED | PDC_INT_DEC, &cp)) {
            const char *s = pdc_get_keyword((int) cp, vertical ? fnt_cpvcmap_keylist
                                                               : fnt_cphcmap_keylist);
            if (s != nullptr)
                return s;
        }
    }
    return name;
}

// Judged by the name alone, not by the contents of the CMap. "V" is a complete name in the
// predefined table and has no hyphen, hence the separate test.
pdc_bool fnt_is_cmap_vertical(const char *name)
{
    size_t n = name != nullptr ? std::strlen(name) : 0;
    if (n == 1 && name[0] == 'V')
        return pdc_true;
    return n >= 2 && std::strcmp(name + n - 2, "-V") == 0;
}

pdc_bool fnt_is_cmap_cid2uni(const char *name)
{
    return name != nullptr && std::strncmp(name, "Adobe", 5) == 0;
}

pdc_bool fnt_is_cmap_uni2cid(const char *name)
{
    return name != nullptr && std::strncmp(name, "Uni", 3) == 0;
}

/* ------------------------------------------------------------------ */
/* stack                                                               */

fnt_cmapstack *fnt_new_cmapstack(pdc_core *pdc)
{
    // Only pdc is set afterwards. The count, the capacity, the array pointer and the loading
    // counter rely on starting as zero, which append and the nesting guard build on.
    auto *cst = static_cast<fnt_cmapstack *>(
        pdc_calloc(pdc, sizeof(fnt_cmapstack), "fnt_new_cmapstack"));
    cst->pdc = pdc;
    return cst;
}

// Releases what the struct points to, but not the struct, which is either an element of the
// stack's array or a local of a load function. The usecmap_data pointer isn't freed because it
// belongs to whoever passed it to fnt_load_embedded_cmap.
void fnt_cleanup_cmap(pdc_core *pdc, fnt_cmap *cmap)
{
    pdc_free(pdc, cmap->name);
    pdc_free(pdc, cmap->usecmap_name);
    for (fnt_cmap_codes *c : {&cmap->codes1, &cmap->codes2, &cmap->codes4})
        pdc_free(pdc, c->v);
    for (fnt_cmap_ranges *r : {&cmap->ranges1, &cmap->ranges2, &cmap->ranges4})
        pdc_free(pdc, r->v);
    // Borrowed lists belong to the Unicode CMap they were merged from. Freeing them here as well
    // would free the same memory twice when the stack is deleted.
    if (!cmap->borrowed) {
        pdc_free(pdc, cmap->cid_unicodes.v);
        pdc_free(pdc, cmap->cid_unicode_ranges.v);
    }
    // Clears the pointers and the borrowed flag together, so that a second cleanup of the same
    // struct finds nothing to free.
    std::memset(cmap, 0, sizeof *cmap);
}

void fnt_delete_cmapstack(fnt_cmapstack *cst)
{
    if (cst == nullptr)
        return;
    // The order of the cleanups doesn't matter: a CMap with borrowed lists doesn't touch them,
    // whether or not their owner is already gone.
    for (int i = 0; i < cst->count; i++)
        fnt_cleanup_cmap(cst->pdc, &cst->cmaps[i]);
    pdc_free(cst->pdc, cst->cmaps);
    pdc_free(cst->pdc, cst);
}

// The result points into an array that append may move. Keep the handle rather than this pointer
// across a call that can load another CMap.
fnt_cmap *fnt_get_cmap(fnt_cmapstack *cst, int handle)
{
    if (cst == nullptr || handle < 0 || handle >= cst->count)
        return nullptr;
    return &cst->cmaps[handle];
}

const char *fnt_get_cmapname(fnt_cmapstack *cst, int handle)
{
    fnt_cmap *c = fnt_get_cmap(cst, handle);
    return c != nullptr ? c->name : nullptr;
}

const char *fnt_get_usecmapname(fnt_cmapstack *cst, int handle)
{
    fnt_cmap *c = fnt_get_cmap(cst, handle);
    return c != nullptr ? c->usecmap_name : nullptr;
}

/* ------------------------------------------------------------------ */
/* reading                                                             */

pdc_byte *fnt_read_cmapfile(pdc_core *pdc, const char *name, size_t *length,
                            pdc_bool *isvirtual)
{
    // A CMap configured as a resource takes precedence, even over a predefined name. If its file
    // can't be opened, the other places are not tried.
    const char *resname = pdc_find_resource(pdc, "CMap", name);
    bool predefined = fnt_get_predefined_cmap_slot(name) >= 0 || is_adobe_cmap(name);
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_file *sfp = nullptr;

    if (resname != nullptr) {
        sfp = pdc_fsearch_fopen(pdc, resname, fullname, "CMap ", PDC_FILE_BINARY);
    } else if (safe_cmap_name(name)) {
        /* a name from a document or an option: the search paths only */
        sfp = pdc_fsearch_fopen(pdc, name, fullname, "CMap ",
                                PDC_FILE_BINARY | PDC_FSEARCH_CONFINED);
        // The system directory isn't opened as a confined search, so it is used just for names
        // known from the tables. With the default directory, "H" becomes
        // "/usr/share/poppler/cMap/Adobe-Japan1/H".
        if (sfp == nullptr && predefined) {
            std::string path = std::string(KESTRO_CMAP_DIR) + "/" + collection_dir(name) + name;
            sfp = pdc_fsearch_fopen(pdc, path.c_str(), fullname, "CMap ", PDC_FILE_BINARY);
        }
    }
    if (sfp == nullptr) {
        // An unknown name gets the message about unknown CMaps. In the other cases the message
        // left by the failed open is the more exact one and is kept.
        if (resname == nullptr && (!predefined || !safe_cmap_name(name)))
            fnt_set_errmsg<FNT_E_CMAP_PREDEFUNKNOWN>(pdc, name);
        // A file that isn't found ends in an exception, not in a null result. The code below uses
        // sfp without a test and depends on this call not returning.
        pdc_rethrow(pdc);
    }
    pdc_logg_cond(pdc, 1, trc_encoding, "\tRead CMap file \"%s\"\n", fullname);
    size_t len = 0;
    pdc_bool ismem = pdc_false;
    const pdc_byte *data = nullptr;
    {
        // The file has to be closed before the exception goes on, or the open handle would be
        // lost.
        pdc_try_frame frame(pdc);
        try {
            data = pdc_freadall(sfp, &len, &ismem);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_fclose(sfp);
            pdc_rethrow(pdc);
        }
    }
    pdc_fclose(sfp);
    *length = len;
    // Tells the caller who owns the buffer: load_cmap frees it only when this is false. A caller
    // that passes null can't make that distinction.
    if (isvirtual != nullptr)
        *isvirtual = ismem;
    // The const is cast away so that a caller can free the buffer; load_cmap only reads the bytes.
    return const_cast<pdc_byte *>(data);
}

/* ------------------------------------------------------------------ */
/* parsing                                                             */

namespace {

// Declared early because loading and parsing call each other: the usecmap operator loads the
// parent from within the parser.
int load_cmap(fnt_cmapstack *cst, const char *name, int cmaptype);

// Appends to a counted array and grows it when full. The item is read after the realloc, so it
// must not refer to an element of the same array; the callers pass locals and temporaries.
template <class A, class T>
void push(pdc_core *pdc, A &arr, const T &item)
{
    if (arr.count == arr.capacity) {
        // Adds at least 1024 places and later about doubles: the capacity goes 0, 1024, 2049,
        // 4099. The cost of copying thus stays small in relation to the number of entries.
        int cap = arr.capacity + std::max(1024, arr.count + 1);
        arr.v = static_cast<T *>(pdc_realloc(pdc, arr.v, (size_t) cap * sizeof(T), "fnt_parse_cmap"));
        arr.capacity = cap;
    }
    arr.v[arr.count++] = item;
}

template <class A>
void shrink(pdc_core *pdc, A &arr)
{
    using T = std::remove_reference_t<decltype(*arr.v)>;
    // An empty array is left alone, which avoids a realloc to size zero.
    if (arr.v != nullptr && arr.count > 0 && arr.count < arr.capacity) {
        arr.v = static_cast<T *>(pdc_realloc(pdc, arr.v, (size_t) arr.count * sizeof(T),
                                             "fnt_parse_cmap"));
        arr.capacity = arr.count;
    }
}

// The state of one parse. run() reads the tokens and hands entry blocks to block() and parent
// references to usecmap(). Errors leave any depth through fail() and are turned into a message by
// parse_cmap, which also initializes the fields by position, so their order matters.
struct parser {
    fnt_cmapstack *cst;
    pdc_core *pdc;
    // The CMap being filled is a local of the load function and joins the stack only after
    // parsing. Loading a parent in the meantime may therefore move the stack's array without
    // making this pointer stale.
    fnt_cmap *cmap;
    int cmaptype;
    pdc_scanner *scn;
    size_t limit;          /* entries the data may expand to */
    size_t entries = 0;
    // 0 means no error, a positive value is the message parse_cmap has to set, and -1 means that a
    // message is already there.
    int errnum = 0;
    std::string op;

    // Throws an int, which parse_cmap tells apart from a pdc_exception. The message isn't built
    // here but there, where the scanner's position is still available.
    void fail(int num, const char *what = "")
    {
        errnum = num;
        op = what;
        throw 0;
    }
    // Called before the entries are stored, so the bound takes effect before the arrays grow. A
    // CID range counts once, while ranges that are spread out count for their individual entries.
    void count_entry(size_t n = 1)
    {
        entries += n;
        if (entries > limit)
            fail(FNT_E_CMAP_ILLSYNTAX);
    }
    // Reads the code big-endian: the string <8140> gives 0x8140 with length 2. At most four bytes
    // enter the value, but the full length is reported, so it's up to the caller to refuse lengths
    // it can't use.
    pdc_uint32 code_of(int *len)
    {
        *len = pdc_scn_ival(scn);
        const pdc_byte *s = reinterpret_cast<const pdc_byte *>(pdc_scn_sval(scn));
        pdc_uint32 v = 0;
        for (int i = 0; i < *len && i < 4; i++)
            v = (v << 8) | s[i];
        return v;
    }
    int next() { return pdc_scn_ntok(scn); }
    void need(int tok)
    {
        if (next() != tok)
            fail(FNT_E_CMAP_ILLSYNTAX);
    }

    // Lengths other than 1 and 2 go to the four-byte list. The callers have already sorted out
    // three-byte codes, which would otherwise land there.
    void add_code(int len, pdc_uint32 code, int cid)
    {
        fnt_cmap_code e{code, (pdc_ushort) cid};
        count_entry();
        if (len == 1)
            push(pdc, cmap->codes1, e);
        else if (len == 2)
            push(pdc, cmap->codes2, e);
        else
            push(pdc, cmap->codes4, e);
    }

    int read_cid()
    {
        if (next() != PDC_TOK_INTEGER)
            fail(FNT_E_CMAP_ILLSYNTAX);
        int cid = pdc_scn_ival(scn);
        // CIDs are stored in 16 bits, so a larger number would be cut off silently.
        if (cid < 0 || cid > 0xFFFF)
            fail(FNT_E_CMAP_ILLSYNTAX);
        return cid;
    }

    /* Destination units of a string token; more than 8 keep 8 (7107). */
    int dest_units(pdc_ushort *u)
    {
        int len = pdc_scn_ival(scn);
        const pdc_byte *s = reinterpret_cast<const pdc_byte *>(pdc_scn_sval(scn));
        // UTF-16 units take two bytes, so an odd length can't be valid. An empty string is refused
        // too, which lets the callers count on at least one unit.
        if (len == 0 || len % 2 != 0)
            fail(FNT_E_CMAP_ILLSYNTAX);
        int n = len / 2;
        if (n > FNT_MAX_CMAP_UNICODES) {
            char name[257];
            std::snprintf(name, sizeof name, "%s", cmap->name);
            fnt_warning<FNT_E_CMAP_ILLUNISEQU>(pdc, name, "8");
            n = FNT_MAX_CMAP_UNICODES;
        }
        for (int i = 0; i < n; i++)
            u[i] = (pdc_ushort) ((s[2 * i] << 8) | s[2 * i + 1]);
        // Trailing soft hyphens are dropped, but the first unit stays: <002D00AD> becomes the
        // single unit 002D, and <00AD> remains as it is.
        while (n > 1 && u[n - 1] == 0x00AD)
            n--;
        return n;
    }

    // Stores a sequence as several entries with the same source code, one for each unit after
    // ligatures are split up. Their order in the list is the order of the text, which is why
    // sort_cmap must be stable.
    void insert_unicodes(fnt_cmap_unicodes &list, int cid, const pdc_ushort *u, int n)
    {
        for (int i = 0; i < n; i++) {
            pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
            int r[PDC_MAX_UVLIST_GLYPH];
            int k = pdc_resolve_ligatures(pdc, u[i], 0x1F, v, r);
            count_entry((size_t) k);
            for (int j = 0; j < k; j++)
                push(pdc, list, pdc_code_map{(pdc_ushort) cid, v[j]});
        }
    }

    // Reads the entries between a begin operator and its end operator. The count is the integer
    // written before the begin operator; with 0 or less no entry is read and the end operator has
    // to follow at once.
    void block(int tok, int count)
    {
        static const struct {
            int begin, end;
        } ends[] = {{tok_begincidchar, tok_endcidchar}, {tok_begincidrange, tok_endcidrange},
                    {tok_beginnotdefchar, tok_endnotdefchar},
                    {tok_beginnotdefrange, tok_endnotdefrange},
                    {tok_beginbfchar, tok_endbfchar}, {tok_beginbfrange, tok_endbfrange}};
        int endtok = 0;
        for (const auto &e : ends)
            if (e.begin == tok)
                endtok = e.end;
        bool cidop = tok == tok_begincidchar || tok == tok_begincidrange ||
                     tok == tok_beginnotdefchar || tok == tok_beginnotdefrange;
        // CID operators belong only in a Code->CID CMap and bf operators only in the two Unicode
        // kinds. A mismatch is an error, as the entries would go into lists that the requested
        // type doesn't use.
        if (cidop != (cmaptype == cmap_code2cid))
            fail(FNT_E_CMAP_NOTEXPECTED, pdc_get_keyword(tok, ps_keyword_list));

        for (int i = 0; i < count; i++) {
            if (next() != PDC_TOK_STRING)
                fail(FNT_E_CMAP_ILLSYNTAX);
            int len1;
            pdc_uint32 c1 = code_of(&len1);
            if (tok == tok_begincidchar || tok == tok_beginnotdefchar) {
                if (len1 != 1 && len1 != 2 && len1 != 4)
                    fail(FNT_E_CMAP_ILLSYNTAX);
                add_code(len1, c1, read_cid());
                continue;
            }
            if (tok == tok_beginbfchar) {
                // The source is stored in 16 bits in a pdc_code_map, so longer codes can't be
                // represented.
                if (len1 != 1 && len1 != 2)
                    fail(FNT_E_CMAP_ILLSYNTAX);
                if (next() != PDC_TOK_STRING)
                    fail(FNT_E_CMAP_ILLSYNTAX);
                pdc_ushort u[FNT_MAX_CMAP_UNICODES];
                int n = dest_units(u);
                insert_unicodes(cmap->cid_unicodes, (int) c1, u, n);
                continue;
            }
            /* ranges: a second code of the same length */
            if (next() != PDC_TOK_STRING)
                fail(FNT_E_CMAP_ILLSYNTAX);
            int len2;
            pdc_uint32 c2 = code_of(&len2);
            // Both ends must have the same length, because the length chooses the list and a range
            // can't span two of them.
            if (len1 != len2 || len1 < 1 || len1 > 4)
                fail(FNT_E_CMAP_ILLSYNTAX);
            if (tok == tok_begincidrange) {
                int cid = read_cid();
                // The CID has been read before the entry is skipped; otherwise the scanner would
                // be out of step for the next one.
                if (c2 < c1 || len1 == 3)
                    continue;
                // Kept as one entry and resolved at lookup: with <8140> <817e> 633 the code 8145
                // is 5 above the low end and gives CID 638.
                fnt_cmap_range r{c1, c2, (pdc_ushort) cid};
                count_entry();
                push(pdc, len1 == 1 ? cmap->ranges1 : (len1 == 2 ? cmap->ranges2 : cmap->ranges4),
                     r);
            } else if (tok == tok_beginnotdefrange) {
                int cid = read_cid();
                if (len1 == 3)
                    continue;
                // The codes of a notdef range share one CID instead of counting up, so the range
                // is spread into single codes: <00> <1f> 1 gives 32 entries with CID 1.
                // count_entry stops a huge four-byte range.
                for (pdc_uint32 c = c1; c <= c2 && c >= c1; c++) {
                    add_code(len1, c, cid);
                    // Adding 1 to the highest value would wrap to 0, so the loop ends here
                    // explicitly.
                    if (c == 0xFFFFFFFFu)
                        break;
                }
            } else {
                if (len1 > 2 || c2 < c1)
                    fail(FNT_E_CMAP_ILLSYNTAX);
                int t = next();
                // The array form gives one string for each code. With <0010> <0012> [<0041>
                // <0042>] the codes 10 and 11 are mapped and 12 stays without an entry.
                if (t == PDC_TOK_ARRAYBEGIN) {
                    pdc_uint32 c = c1;
                    while ((t = next()) == PDC_TOK_STRING) {
                        pdc_ushort u[FNT_MAX_CMAP_UNICODES];
                        int n = dest_units(u);
                        // Surplus strings are still read, so that the closing bracket is found,
                        // but add nothing.
                        if (c <= c2)
                            insert_unicodes(cmap->cid_unicodes, (int) c, u, n);
                        c++;
                    }
                    if (t != PDC_TOK_ARRAYEND)
                        fail(FNT_E_CMAP_ILLSYNTAX);
                } else if (t == PDC_TOK_STRING) {
                    pdc_ushort u[FNT_MAX_CMAP_UNICODES];
                    int n = dest_units(u);
                    // The string form counts up from its destination. For <0020> <007E> <0020> the
                    // code 41 is 21 (hex) above the start and gives U+0041. The results go into
                    // the range list, which fnt_get_cmap_unicodelist consults after the list of
                    // single entries.
                    for (pdc_uint32 c = c1; c <= c2; c++) {
                        pdc_ushort i16 = (pdc_ushort) (c - c1);
                        if (n == 1) {
                            pdc_ushort v = (pdc_ushort) (u[0] + i16);
                            insert_unicodes(cmap->cid_unicode_ranges, (int) c, &v, 1);
                        } else {
                            // Only the second unit moves, as needed for a surrogate pair: from
                            // <D840DC0B> the next code gets D840 DC0C. The units are stored as
                            // they are, without splitting ligatures.
                            pdc_ushort v[2] = {u[0], (pdc_ushort) (u[1] + i16)};
                            count_entry(2);
                            push(pdc, cmap->cid_unicode_ranges, pdc_code_map{(pdc_ushort) c, v[0]});
                            push(pdc, cmap->cid_unicode_ranges, pdc_code_map{(pdc_ushort) c, v[1]});
                        }
                    }
                } else {
                    fail(FNT_E_CMAP_ILLSYNTAX);
                }
            }
        }
        // The declared count must be exact. After too few or too many entries another token stands
        // here, and the message names it if it is an operator.
        int t = next();
        if (t != endtok) {
            const char *kw = pdc_get_keyword(t, ps_keyword_list);
            fail(FNT_E_CMAP_NOTFOUND, kw != nullptr ? kw : "");
        }
    }

    // Loads the parent named just before the operator and notes its handle. The parent's entries
    // aren't copied; cmap_cid asks the parent at lookup.
    void usecmap(const std::string &lastname)
    {
        /* a name of the file is bytes; one beginning like UTF-16 text would
         * be measured as such by the string helpers, and names no CMap */
        if (pdc_is_utf16(lastname.c_str()))
            fail(FNT_E_CMAP_ILLSYNTAX);
        pdc_logg_cond(pdc, 1, trc_encoding, "\tUse CMap \"%s\"\n", lastname.c_str());
        int parent;
        // Without parent data from the caller, the name in the file decides and replaces a name
        // set earlier. With such data, the name in the file is used only for the log.
        if (cmap->usecmap_data == nullptr) {
            pdc_free(pdc, cmap->usecmap_name);
            cmap->usecmap_name = pdc_strdup(pdc, lastname.c_str());
            parent = load_cmap(cst, lastname.c_str(), cmaptype);
        } else {
            // The parent gets no parent data of its own, so a usecmap inside it is resolved by
            // name.
            parent = fnt_load_embedded_cmap(cst, cmap->usecmap_name, cmap->usecmap_data,
                                            cmap->usecmap_length, nullptr, nullptr, 0);
        }
        if (parent < 0) {
            errnum = -1;               /* the parent's message stands */
            throw 0;
        }
        // A handle rather than a pointer, since the array can move when further CMaps are added.
        cmap->parent = parent;
    }

    // Remembers the last integer and the last name, because PostScript writes operands before
    // their operator: "100 begincidrange", "/H usecmap". Tokens without a case are passed over,
    // including the codespace ranges, so those don't take part in lookups.
    void run()
    {
        std::string lastname;
        int lastint = 0;
        for (;;) {
            int t = next();
            switch (t) {
            case PDC_TOK_INTEGER:
                lastint = pdc_scn_ival(scn);
                break;
            case PDC_TOK_NAME: {
                lastname = pdc_scn_sval(scn);
                if (lastname == "Registry" || lastname == "Ordering") {
                    // The token after the key is consumed whatever it is. If it's not a string it
                    // is ignored, except that the end of the data and a scanner error are handled
                    // as in the main loop.
                    int t2 = next();
                    if (t2 == PDC_TOK_STRING) {
                        const char *val = pdc_scn_sval(scn);
                        if (lastname == "Registry") {
                            pdc_logg_cond(pdc, 2, trc_encoding, "\t\tRegistry: \"%s\"\n", val);
                        } else {
                            pdc_logg_cond(pdc, 2, trc_encoding, "\t\tOrdering: \"%s\"\n", val);
                            // The spelling of the ordering depends on the CMap type: "Japan1" in a
                            // Code->CID file, "Adobe_Japan1_UCS2" in a CID->Unicode file, "UCS" in
                            // a Code->Unicode one.
                            const pdc_keyconn *list = cmaptype == cmap_code2cid
                                ? fnt_charcoll_asciikeylist
                                : (cmaptype == cmap_cid2unicode ? fnt_ucs2cmap_asciikeylist
                                                                : fnt_tounicode_asciikeylist);
                            int o = pdc_get_keycode(val, list);
                            cmap->ordering = o == PDC_NO_KEYCODE ? cc_unknown : o;
                        }
                    } else if (t2 == PDC_TOK_EOF) {
                        return;
                    } else if (t2 == PDC_TOK_ERROR) {
                        fail(FNT_E_CMAP_ILLSYNTAX);
                    }
                } else if (lastname == "Supplement") {
                    int t2 = next();
                    if (t2 == PDC_TOK_INTEGER) {
                        cmap->supplement = pdc_scn_ival(scn);
                        pdc_logg_cond(pdc, 2, trc_encoding, "\t\tSupplement: %d\n",
                                      cmap->supplement);
                    } else if (t2 == PDC_TOK_EOF) {
                        return;
                    } else if (t2 == PDC_TOK_ERROR) {
                        fail(FNT_E_CMAP_ILLSYNTAX);
                    }
                }
                break;
            }
            // Data that ends without endcmap is accepted with the entries read so far.
            case PDC_TOK_EOF:
            case tok_endcmap:
                return;
            case PDC_TOK_ERROR:
                fail(FNT_E_CMAP_ILLSYNTAX);
                break;
            case tok_usecmap:
                usecmap(lastname);
                break;
            case tok_begincidchar:
            case tok_begincidrange:
            case tok_beginnotdefchar:
            case tok_beginnotdefrange:
            case tok_beginbfchar:
            case tok_beginbfrange:
                block(t, lastint);
                break;
            default:
                break;
            }
        }
    }
};

/* Sorting makes the binary searches hold for files that don't list their
 * entries in order; stable, so equal keys keep the order of the file. */
void sort_cmap(fnt_cmap *c)
{
    for (fnt_cmap_codes *a : {&c->codes1, &c->codes2, &c->codes4})
        std::stable_sort(a->v, a->v + a->count,
                         [](const fnt_cmap_code &x, const fnt_cmap_code &y) { return x.code < y.code; });
    for (fnt_cmap_ranges *a : {&c->ranges1, &c->ranges2, &c->ranges4})
        std::stable_sort(a->v, a->v + a->count, [](const fnt_cmap_range &x, const fnt_cmap_range &y) {
            // Ranges are ordered by their low end, with the high end deciding between equal ones.
            // The search in cmap_cid compares against both ends of an entry.
            return x.low < y.low || (x.low == y.low && x.high < y.high);
        });
    // Stability is essential here: entries with the same source are the units of one sequence, and
    // swapping them would change the text.
    for (fnt_cmap_unicodes *a : {&c->cid_unicodes, &c->cid_unicode_ranges})
        std::stable_sort(a->v, a->v + a->count,
                         [](const pdc_code_map &x, const pdc_code_map &y) { return x.src < y.src; });
}

void logg_map(pdc_core *pdc, const fnt_cmap *c)
{
    // Asking first spares the loops over what may be tens of thousands of entries.
    if (!pdc_logg_is_enabled(pdc, 2, trc_encoding))
        return;
    pdc_logg_cond(pdc, 2, trc_encoding, "\t\tCMap \"%s\":\n", c->name);
    const char *titles[] = {"\t\tSingle byte code:\n", "\t\tDouble byte code:\n",
                            "\t\tFour byte code:\n"};
    const char *fmts[] = {"\t\t\t<%02x> %d\n", "\t\t\t<%04x> %d\n", "\t\t\t<%08x> %d\n"};
    const fnt_cmap_codes *codes[] = {&c->codes1, &c->codes2, &c->codes4};
    for (int k = 0; k < 3; k++) {
        if (codes[k]->count == 0)
            continue;
        pdc_logg_cond(pdc, 2, trc_encoding, "%s", titles[k]);
        for (int i = 0; i < codes[k]->count; i++)
            pdc_logg_cond(pdc, 2, trc_encoding, fmts[k], codes[k]->v[i].code, codes[k]->v[i].cid);
    }
    const char *rtitles[] = {"\t\tSingle byte code range:\n", "\t\tDouble byte code range:\n",
                             "\t\tFour byte code range:\n"};
    const char *rfmts[] = {"\t\t\t<%02x> <%02x> %d\n", "\t\t\t<%04x> <%04x> %d\n",
                           "\t\t\t<%08x> <%08x> %d\n"};
    const fnt_cmap_ranges *ranges[] = {&c->ranges1, &c->ranges2, &c->ranges4};
    for (int k = 0; k < 3; k++) {
        if (ranges[k]->count == 0)
            continue;
        pdc_logg_cond(pdc, 2, trc_encoding, "%s", rtitles[k]);
        for (int i = 0; i < ranges[k]->count; i++)
            pdc_logg_cond(pdc, 2, trc_encoding, rfmts[k], ranges[k]->v[i].low,
                          ranges[k]->v[i].high, ranges[k]->v[i].cid);
    }
    const char *utitles[] = {"\t\tnbfchar CID code:\n", "\t\tnbfrange CID code:\n"};
    const fnt_cmap_unicodes *us[] = {&c->cid_unicodes, &c->cid_unicode_ranges};
    for (int k = 0; k < 2; k++) {
        if (us[k]->count == 0)
            continue;
        pdc_logg_cond(pdc, 2, trc_encoding, "%s", utitles[k]);
        for (int i = 0; i < us[k]->count; i++)
            pdc_logg_cond(pdc, 2, trc_encoding, "\t\t\t<%04X> <%04X>\n", us[k]->v[i].src,
                          us[k]->v[i].dst);
    }
}

/* Parses data into cmap; false with the message set. */
bool parse_cmap(fnt_cmapstack *cst, fnt_cmap *cmap, int cmaptype, const pdc_byte *data,
                size_t len)
{
    pdc_core *pdc = cst->pdc;
    pdc_logg_cond(pdc, 1, trc_encoding, "\tParsing CMap file \"%s\"\n", cmap->name);
    if (pdc_logg_is_enabled(pdc, 5, trc_encoding))
        pdc_logg_hexdump(pdc, "CMap", "\t\t", reinterpret_cast<const char *>(data), (int) len);
    // Stands in for missing data, so the scanner gets a valid pointer together with length 0.
    static const pdc_byte empty[1] = {0};
    pdc_scanner *scn = pdc_scn_new(pdc, data != nullptr ? data : empty, data != nullptr ? len : 0,
                                   ps_keyword_list, ps_keyword_count);
    // The bound grows with the input: 1000 bytes allow 16 * 1000 + 65536 = 81536 entries. Without
    // it, one notdef range from <00000000> to <ffffffff> would ask for more than four billion
    // entries.
    parser ps{cst, pdc, cmap, cmaptype, scn, 16 * len + 65536, 0, 0, std::string()};
    bool ok = true;
    {
        pdc_try_frame frame(pdc);
        try {
            ps.run();
        } catch (int) {
            ok = false;
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_scn_delete(scn);
            pdc_rethrow(pdc);
        }
    }
    // The offset comes from the scanner, so this has to happen before pdc_scn_delete. The message
    // number is a template argument, which is why the value is translated case by case.
    if (!ok && ps.errnum > 0) {
        char name[257];
        std::snprintf(name, sizeof name, "%s", cmap->name);
        const char *off = pdc_errprintf(pdc, "%d", pdc_scn_cpos(scn));
        if (ps.errnum == FNT_E_CMAP_ILLSYNTAX)
            fnt_set_errmsg<FNT_E_CMAP_ILLSYNTAX>(pdc, name, off);
        else if (ps.errnum == FNT_E_CMAP_NOTEXPECTED)
            fnt_set_errmsg<FNT_E_CMAP_NOTEXPECTED>(pdc, name, off, ps.op.c_str());
        else
            fnt_set_errmsg<FNT_E_CMAP_NOTFOUND>(pdc, name, off, ps.op.c_str());
    }
    pdc_scn_delete(scn);
    // The CMap may be partly filled at this point; cleaning it up is left to the caller.
    if (!ok)
        return false;
    // Must come before a lookup, as cmap_cid searches by halving.
    sort_cmap(cmap);
    for (fnt_cmap_codes *a : {&cmap->codes1, &cmap->codes2, &cmap->codes4})
        shrink(pdc, *a);
    for (fnt_cmap_ranges *a : {&cmap->ranges1, &cmap->ranges2, &cmap->ranges4})
        shrink(pdc, *a);
    shrink(pdc, cmap->cid_unicodes);
    shrink(pdc, cmap->cid_unicode_ranges);
    logg_map(pdc, cmap);
    return true;
}

// Copies the struct into the stack, which from then on owns its memory; the caller must not clean
// up its local copy afterwards. The returned handle is the index and stays valid when the array
// moves.
int append(fnt_cmapstack *cst, fnt_cmap *cmap)
{
    if (cst->count == cst->capacity) {
        int cap = cst->capacity + 4;
        cst->cmaps = static_cast<fnt_cmap *>(
            pdc_realloc(cst->pdc, cst->cmaps, (size_t) cap * sizeof(fnt_cmap), "fnt_load_cmap"));
        cst->capacity = cap;
    }
    cst->cmaps[cst->count] = *cmap;
    return cst->count++;
}

/* The collection's Unicode CMap for a Code->CID CMap; false when it can't
 * be loaded. */
bool merge_ucs2(fnt_cmapstack *cst, int handle)
{
    const char *ucs2 = fnt_get_ucs2cmap_name(cst->cmaps[handle].ordering);
    // A collection without a Unicode CMap is no failure: the CMap still yields CIDs, just without
    // this mapping to Unicode.
    if (ucs2 == nullptr)
        return true;
    // Loaded as CID->Unicode, a type for which load_cmap doesn't call this function again, so the
    // recursion ends there.
    int h = load_cmap(cst, ucs2, cmap_cid2unicode);
    if (h < 0)
        return false;
    // Taken only now, because the load above may have moved the array.
    fnt_cmap *c = &cst->cmaps[handle];
    const fnt_cmap *u = &cst->cmaps[h];
    pdc_logg_cond(cst->pdc, 1, trc_encoding, "\tMerging CMap \"%s\" to \"%s\"\n", u->name,
                  c->name);
    if (!c->borrowed) {
        pdc_free(cst->pdc, c->cid_unicodes.v);
        pdc_free(cst->pdc, c->cid_unicode_ranges.v);
    }
    // The lists are shared, not copied. That works because CMaps leave the stack only when it is
    // deleted as a whole, and because fnt_cleanup_cmap respects this flag.
    c->borrowed = 1;
    c->cid_unicodes = u->cid_unicodes;
    c->cid_unicode_ranges = u->cid_unicode_ranges;
    return true;
}

// Counts the loads in progress. The destructor lowers the count on early returns and exceptions
// too, so a failed load doesn't use up a level for good.
struct nesting {
    fnt_cmapstack *cst;
    explicit nesting(fnt_cmapstack *c) : cst(c) { cst->loading++; }
    ~nesting() { cst->loading--; }
};

// Returns the handle, or -1 with a message when the contents can't be used. A file that can't be
// opened raises an exception instead.
int load_cmap(fnt_cmapstack *cst, const char *name, int cmaptype)
{
    pdc_core *pdc = cst->pdc;
    const char *typeword = pdc_get_keyword(cmaptype, fnt_cmaptype_keylist);
    pdc_logg_cond(pdc, 1, trc_encoding, "\tSearching for CMap \"%s\"\n\tCMap type: %s\n", name,
                  typeword != nullptr ? typeword : "");
    // A CMap is read once for each stack and found by its name afterwards. The type isn't
    // compared.
    for (int i = 0; i < cst->count; i++)
        if (std::strcmp(cst->cmaps[i].name, name) == 0)
            return i;
    // A CMap joins the stack only after parsing, so one that refers to itself isn't found by the
    // search above. This bound is what ends such a chain.
    if (cst->loading >= max_cmap_nesting) {
        char n[257];
        std::snprintf(n, sizeof n, "%s", name);
        fnt_set_errmsg<FNT_E_CMAP_ILLSYNTAX>(pdc, n, "0");
        return -1;
    }
    nesting guard(cst);

    size_t len = 0;
    pdc_bool isvirtual = pdc_false;
    // Read before the CMap is set up, so there is nothing to release if this raises an exception.
    pdc_byte *data = fnt_read_cmapfile(pdc, name, &len, &isvirtual);

    fnt_cmap cmap;
    std::memset(&cmap, 0, sizeof cmap);
    cmap.name = pdc_strdup(pdc, name);
    cmap.vertical = fnt_is_cmap_vertical(name);
    // 0 is a valid handle, so the zeroed struct would otherwise point to the first CMap as its
    // parent.
    cmap.parent = -1;
    bool ok = false;
    {
        pdc_try_frame frame(pdc);
        try {
            ok = parse_cmap(cst, &cmap, cmaptype, data, len);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            if (!isvirtual)
                pdc_free(pdc, data);
            fnt_cleanup_cmap(pdc, &cmap);
            pdc_rethrow(pdc);
        }
    }
    // The entries hold copied values, so the file data is no longer needed after parsing.
    if (!isvirtual)
        pdc_free(pdc, data);
    if (!ok) {
        fnt_cleanup_cmap(pdc, &cmap);
        return -1;
    }
    int handle = append(cst, &cmap);
    if (cmaptype == cmap_code2cid && !merge_ucs2(cst, handle))
        return -1;
    return handle;
}

// Finds the CID for the code at *pos and moves *pos behind it; on failure it returns -1 and leaves
// *pos alone. The code length isn't known beforehand but follows from the entry that matches.
int cmap_cid(fnt_cmapstack *cst, fnt_cmap *c, const pdc_byte *b, int *pos, int n, int depth)
{
    int i = *pos;
    if (i < 0 || i >= n)
        return -1;
    int fallback = -1;
    int fbpos = i;
    // The parent is asked first with a position of its own, but its answer counts only if this
    // CMap has no entry. The depth bound keeps a long or circular chain finite.
    if (c->parent >= 0 && depth < max_cmap_nesting) {
        fnt_cmap *p = fnt_get_cmap(cst, c->parent);
        if (p != nullptr && p != c) {
            fallback = cmap_cid(cst, p, b, &fbpos, n, depth + 1);
        }
    }
    auto single = [&](const fnt_cmap_codes &a, pdc_uint32 code) -> int {
        int lo = 0, hi = a.count;
        while (lo < hi) {
            int m = (lo + hi) / 2;
            if (a.v[m].code == code)
                return a.v[m].cid;
            if (code > a.v[m].code)
                lo = m + 1;
            else
                hi = m;
        }
        return -1;
    };
    // Ranges are searched like single codes, with a hit anywhere between low and high. The CID
    // counts up with the code and wraps at 16 bits: 65535 plus 1 gives 0.
    auto range = [&](const fnt_cmap_ranges &a, pdc_uint32 code) -> int {
        int lo = 0, hi = a.count;
        while (lo < hi) {
            int m = (lo + hi) / 2;
            if (code < a.v[m].low)
                hi = m;
            else if (code > a.v[m].high)
                lo = m + 1;
            else
                return (int) (a.v[m].cid + (code - a.v[m].low)) & 0xFFFF;
        }
        return -1;
    };
    pdc_uint32 c1 = b[i];
    // The 0 for missing bytes is only a filler. The length tests below keep it from being looked
    // up as if it were a real code.
    pdc_uint32 c2 = i + 2 <= n ? ((pdc_uint32) b[i] << 8) | b[i + 1] : 0;
    pdc_uint32 c4 = i + 4 <= n ? ((pdc_uint32) b[i] << 24) | ((pdc_uint32) b[i + 1] << 16) |
                                     ((pdc_uint32) b[i + 2] << 8) | b[i + 3]
                               : 0;
    int cid;
    // Single codes go before ranges, and within both groups the shorter length goes first. A byte
    // listed as a one-byte code therefore wins over a two-byte code that starts with it.
    if ((cid = single(c->codes1, c1)) >= 0) {
        *pos = i + 1;
        return cid;
    }
    if (i + 2 <= n && (cid = single(c->codes2, c2)) >= 0) {
        *pos = i + 2;
        return cid;
    }
    if (i + 4 <= n && (cid = single(c->codes4, c4)) >= 0) {
        *pos = i + 4;
        return cid;
    }
    if ((cid = range(c->ranges1, c1)) >= 0) {
        *pos = i + 1;
        return cid;
    }
    if (i + 2 <= n) {
        if ((cid = range(c->ranges2, c2)) >= 0) {
            *pos = i + 2;
            return cid;
        }
        if (i + 4 <= n && (cid = range(c->ranges4, c4)) >= 0) {
            *pos = i + 4;
            return cid;
        }
    }
    // The parent may have matched a different number of bytes, so its position is taken over along
    // with its CID.
    if (fallback >= 0)
        *pos = fbpos;
    return fallback;
}

}  // namespace

int fnt_load_cmap(fnt_cmapstack *cst, const char *name, int cmaptype)
{
    if (cst == nullptr || name == nullptr)
        return -1;
    return load_cmap(cst, name, cmaptype);
}

// Parses a CMap held in memory, as Code->CID. It isn't looked up by name first, so a repeated call
// adds another entry. Both data blocks stay the caller's, and the parent's must remain valid
// during the call because only the pointer is kept.
int fnt_load_embedded_cmap(fnt_cmapstack *cst, const char *name, const pdc_byte *data,
                           int length, const char *parentname, const pdc_byte *parentdata,
                           int parentlength)
{
    pdc_core *pdc = cst->pdc;
    if (data == nullptr || length < 0)
        return -1;
    if (cst->loading >= max_cmap_nesting) {
        fnt_set_errmsg<FNT_E_CMAP_ILLSYNTAX>(pdc, name != nullptr ? name : "", "0");
        return -1;
    }
    nesting guard(cst);
    fnt_cmap cmap;
    std::memset(&cmap, 0, sizeof cmap);
    // A missing name becomes an empty string, since load_cmap compares the names in the stack
    // without testing for null.
    cmap.name = pdc_strdup(pdc, name != nullptr ? name : "");
    cmap.vertical = fnt_is_cmap_vertical(cmap.name);
    cmap.parent = -1;
    if (parentname != nullptr)
        cmap.usecmap_name = pdc_strdup(pdc, parentname);
    if (parentdata != nullptr && parentlength > 0) {
        cmap.usecmap_data = parentdata;
        cmap.usecmap_length = parentlength;
    }
    bool ok = false;
    {
        pdc_try_frame frame(pdc);
        try {
            ok = parse_cmap(cst, &cmap, cmap_code2cid, data, (size_t) length);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            fnt_cleanup_cmap(pdc, &cmap);
            pdc_rethrow(pdc);
        }
    }
    if (!ok) {
        fnt_cleanup_cmap(pdc, &cmap);
        return -1;
    }
    int handle = append(cst, &cmap);
    if (!merge_ucs2(cst, handle))
        return -1;
    return handle;
}

int fnt_get_cmap_cid(fnt_cmapstack *cst, fnt_cmap *cmap, const pdc_byte *bytes, int *pos,
                     int length)
{
    if (cmap == nullptr || bytes == nullptr)
        return -1;
    return cmap_cid(cst, cmap, bytes, pos, length, 0);
}

// Encodes the character as big-endian UTF-16 and looks that up, so it makes sense for CMaps whose
// codes are Unicode. U+20000 becomes the bytes D8 40 DC 00, U+0041 the bytes 00 41. A value
// without UTF-16 form gives -1.
int fnt_get_cmap_cid_fromutf32(fnt_cmapstack *cst, fnt_cmap *cmap, int usv)
{
    pdc_ushort u[2];
    int n = pdc_char32_to_char16(cst->pdc, usv, u, pdc_false);
    if (n == 0)
        return -1;
    pdc_byte b[4];
    for (int i = 0; i < n; i++) {
        b[2 * i] = (pdc_byte) (u[i] >> 8);
        b[2 * i + 1] = (pdc_byte) u[i];
    }
    int pos = 0;
    return fnt_get_cmap_cid(cst, cmap, b, &pos, 2 * n);
}

// The uvlist array needs room for FNT_MAX_CMAP_UNICODES units. The result is the number of units,
// 0 if the CID has no mapping; the range list is consulted only when the single entries have none.
int fnt_get_cmap_unicodelist(pdc_core *pdc, fnt_cmap *cmap, int cid, pdc_ushort *uvlist)
{
    if (cmap == nullptr || cid < 0 || cid > 0xFFFF)
        return 0;
    int n = pdc_code2codelist(pdc, (pdc_ushort) cid, cmap->cid_unicodes.v,
                              cmap->cid_unicodes.count, uvlist, -FNT_MAX_CMAP_UNICODES);
    if (n == 0)
        n = pdc_code2codelist(pdc, (pdc_ushort) cid, cmap->cid_unicode_ranges.v,
                              cmap->cid_unicode_ranges.count, uvlist, -FNT_MAX_CMAP_UNICODES);
    return n;
}

// Gives one character for a CID, or -1 if there is none, if the sequence has more than two units,
// or if the collection is unknown.
int fnt_get_cmap_utf32(pdc_core *pdc, fnt_cmap *cmap, int cid)
{
    if (cmap == nullptr || cmap->ordering == cc_unknown)
        return -1;
    pdc_ushort u[FNT_MAX_CMAP_UNICODES];
    int n = fnt_get_cmap_unicodelist(pdc, cmap, cid, u);
    if (n == 0 || n > 2)
        return -1;
    // Joins a surrogate pair: D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = U+20BB7.
    if (n == 2 && u[0] >= 0xD800 && u[0] <= 0xDBFF && u[1] >= 0xDC00 && u[1] <= 0xDFFF)
        return 0x10000 + ((u[0] - 0xD800) << 10) + (u[1] - 0xDC00);
    return u[0];
}

// Shows up to eight bytes from the failing position on, in the form \x81\x40, followed by dots if
// the string goes on. The offset in the message counts bytes from the start of the string.
void fnt_set_cmap_errmsg(pdc_core *pdc, fnt_cmap *cmap, const pdc_byte *bytes, int pos,
                         int length)
{
    std::string seq;
    for (int i = pos; i < length && i < pos + 8; i++) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", bytes[i]);
        seq += b;
    }
    if (length > pos + 8)
        seq += "...";
    fnt_set_errmsg<FNT_E_CMAP_ILLCODESEQU>(pdc, seq.c_str(), pdc_errprintf(pdc, "%d", pos),
                                           cmap != nullptr ? cmap->name : "");
}

// Converts code by code: bytes to CID, then CID to UTF-16. The result is a temporary buffer, with
// outlen counting bytes and not units, so three units give 6. One code that can't be resolved
// makes the whole conversion fail with null and a message.
pdc_ushort *fnt_convert_cmapstring(fnt_cmapstack *cst, int handle, const pdc_byte *bytes,
                                   int length, int *outlen)
{
    pdc_core *pdc = cst->pdc;
    fnt_cmap *cmap = fnt_get_cmap(cst, handle);
    *outlen = 0;
    if (cmap == nullptr || bytes == nullptr || length < 0)
        return nullptr;
    /* one code may give up to FNT_MAX_CMAP_UNICODES units: the buffer grows
     * before every code so that it always has that room */
    size_t cap = (size_t) length + FNT_MAX_CMAP_UNICODES + 1;
    auto *out = static_cast<pdc_ushort *>(
        pdc_malloc_tmp(pdc, cap * sizeof(pdc_ushort), "fnt_convert_cmapstring", nullptr, nullptr));
    size_t n = 0;
    int pos = 0;
    while (pos < length) {
        if (n + FNT_MAX_CMAP_UNICODES > cap) {
            cap = cap * 2;
            out = static_cast<pdc_ushort *>(pdc_realloc_tmp(pdc, out, cap * sizeof(pdc_ushort),
                                                            "fnt_convert_cmapstring"));
        }
        int start = pos;
        int cid = fnt_get_cmap_cid(cst, cmap, bytes, &pos, length);
        // The position must have moved on, otherwise the loop would never end.
        if (cid < 0 || pos <= start) {
            fnt_set_cmap_errmsg(pdc, cmap, bytes, start, length);
            pdc_free_tmp(pdc, out);
            return nullptr;
        }
        // One-byte control codes are passed through as they are, so a line feed stays 000A
        // whatever the CMap says about its CID. They still need a CID to get past the check above.
        if (pos - start == 1 && bytes[start] < 0x20) {
            out[n++] = bytes[start];
            continue;
        }
        pdc_ushort u[FNT_MAX_CMAP_UNICODES];
        int k = fnt_get_cmap_unicodelist(pdc, cmap, cid, u);
        // Vertical forms exist for single characters, so longer sequences are left unchanged. A
        // CID without Unicode has k equal to 0 and adds nothing to the output.
        if (k == 1 && cmap->vertical)
            u[0] = pdc_get_vertical_variant(pdc, u[0]);
        for (int i = 0; i < k; i++)
            out[n++] = u[i];
    }
    out[n] = 0;
    *outlen = (int) (n * 2);
    return out;
}

// For text whose encoding is uncertain: the given CMap is tried first, if there is one, and then
// the four code pages. A failed attempt leads to a warning and not to an error; null means that
// none of them fitted.
pdc_ushort *fnt_convert_unknown_cmapstring(fnt_cmapstack *cst, int handle,
                                           const pdc_byte *bytes, int length, int *outlen)
{
    pdc_core *pdc = cst->pdc;
    if (handle >= 0) {
        pdc_ushort *s = fnt_convert_cmapstring(cst, handle, bytes, length, outlen);
        if (s != nullptr)
            return s;
        pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
    }
    // The first CMap that can decode the whole string wins, so the order matters: bytes valid in
    // both cp932 and cp936 are read as Japanese.
    for (const char *cp : {"cp932", "cp936", "cp950", "cp949"}) {
        const char *name = fnt_codepage_to_cmapname(cp, pdc_false);
        pdc_logg_cond(pdc, 2, trc_encoding, "\tTry to convert by means of CMap \"%s\"\n", name);
        int h = fnt_load_cmap(cst, name, cmap_code2cid);
        // A CMap that can't be loaded is a problem of the installation and not of the string, so
        // it is raised instead of moving on to the next one. Loaded CMaps stay in the stack and
        // are found there by later calls.
        if (h < 0)
            pdc_rethrow(pdc);
        pdc_ushort *s = fnt_convert_cmapstring(cst, h, bytes, length, outlen);
        if (s != nullptr)
            return s;
        pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
    }
    return nullptr;
}
