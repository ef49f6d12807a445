/* Resource categories, the UPR resource file and the file search. */
#include "pc_resource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pc_logging.h"
#include "pc_runtime.h"
#include "pc_unistr.h"
#include "pc_util.h"
#include "pc_virtfile.h"

// Keeps named resources per category in linked lists that hang off the core, fills them from the
// caller and from a resource file, and opens input files by walking the search paths. The resource
// file is read lazily: adding a resource, looking one up or searching for a file first handles a
// pending read, which installs the default search paths and then feeds the file's lines back
// through the normal add routine. List order carries meaning, because new entries go to the tail
// and the file search starts there and walks backwards. Strings are converted to UTF-8 or
// file-name form on the way in, and the list owns its copies until an entry is replaced or
// deleted.
const pdc_keyconn pdc_rescategories[] = {
    {"FontOutline", pdc_FontOutline},
    {"FontAFM", pdc_FontAFM},
    {"FontPFM", pdc_FontPFM},
    {"HostFont", pdc_HostFont},
    {"Encoding", pdc_Encoding},
    {"ICCProfile", pdc_ICCProfile},
    {"StandardOutputIntent", pdc_StandardOutputIntent},
    {"SearchPath", pdc_SearchPath},
    {"CMap", pdc_CMap},
    {"GlyphList", pdc_GlyphList},
    {"CodeList", pdc_CodeList},
    {"GlyphMapping", pdc_GlyphMapping},
    PDC_KEY_TERMINATE
};

// The order sets priority: paths under the second root are added later, so the backward search
// tries them before those under the first.
static const char *const rootdirectories[] = {
    "/usr/local",
    "%s"
};

// Each pattern takes a leading part of the same three arguments: root, product name, short
// version. With root /usr/local, product Kestro and version 9.3, the fourth gives
// /usr/local/Kestro/Kestro/9.3/resource/cmap. Later patterns are searched first, so the specific
// directories win over the general ones.
static const char *const defsearchpathlist[] = {
    "%s/Kestro",
    "%s/Kestro/%s",
    "%s/Kestro/%s/%s",
    "%s/Kestro/%s/%s/resource/cmap",
    "%s/Kestro/%s/%s/resource/fonts",
    "%s/Kestro/%s/%s/resource/icc"
};

namespace {

const char *prodname(pdc_core *pdc)
{
    return pdc->prodname ? pdc->prodname : "Kestro";
}

bool reslogg(pdc_core *pdc, int level = 1)
{
    return pdc_logg_is_enabled(pdc, level, trc_resource);
}

/* The version cut to major.minor. */
std::string short_version(pdc_core *pdc)
{
    // Falls back from the full version to the plain one, then to an empty string. "9.3.1" has its
    // dot at index 1, the digit scan stops at index 3, and the result is "9.3"; a text without a
    // dot is left whole.
    std::string v = pdc->full_version ? pdc->full_version
                                      : (pdc->version ? pdc->version : "");
    size_t dot = v.find('.');
    if (dot != std::string::npos) {
        size_t end = dot + 1;
        while (end < v.size() && v[end] >= '0' && v[end] <= '9')
            end++;
        v.resize(end);
    }
    return v;
}

// Tells which categories need a non-empty value that is stored in file-name form. The search path
// is excluded because its path sits in the name and it has no value.
bool is_filecategory(int code)
{
    return code != pdc_StandardOutputIntent && code != pdc_SearchPath &&
           code != pdc_GlyphMapping;
}

// Compares without regard to case, so "fontafm" and "FontAFM" share one node. On a hit prev
// receives the predecessor, or null for the list head; on a miss it is left untouched.
pdc_rescategory *find_category(pdc_reslist *rl, const char *category,
                               pdc_rescategory **prev = nullptr)
{
    pdc_rescategory *p = nullptr;
    for (pdc_rescategory *c = rl->resources; c != nullptr; c = c->next) {
        if (pdc_stricmp(c->category, category) == 0) {
            if (prev)
                *prev = p;
            return c;
        }
        p = c;
    }
    return nullptr;
}

void read_resourcefile(pdc_core *pdc, pdc_reslist *rl);

/* Reads a pending resource file. */
void check_pending(pdc_core *pdc, pdc_reslist *rl)
{
    if (rl->filepending) {
        // Must be cleared before the read, since reading adds resources and searches for files,
        // and both come back here; with the flag still set they would recurse without end. It also
        // means a read that raises an error is not repeated until a file name is set again.
        rl->filepending = pdc_false;
        read_resourcefile(pdc, rl);
    }
}

// For a directory, X_OK asks for the right to look up names inside it, which is what opening files
// below it needs.
bool is_directory_searchable(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, X_OK) == 0;
}

void add_default_searchpaths(pdc_core *pdc)
{
    std::string version = short_version(pdc);
    const char *home = std::getenv("HOME");

    for (const char *rootpattern : rootdirectories) {
        char root[PDC_FILENAMELEN + 1];
        // The first root pattern has no conversion, so the extra argument is ignored there; the
        // second is replaced by the home directory.
        std::snprintf(root, sizeof root, rootpattern, home ? home : "%s");
        // Tests the root alone. The directories built from it may be missing, in which case the
        // later file search gets ENOENT for them and moves on.
        if (!is_directory_searchable(root))
            continue;
        for (const char *pattern : defsearchpathlist) {
            char path[PDC_FILENAMELEN + 1];
            // Patterns with fewer conversions ignore the surplus arguments. A result of sizeof
            // path or more means the text was cut, and such a path is dropped rather than added in
            // shortened form.
            int n = std::snprintf(path, sizeof path, pattern, root, prodname(pdc),
                                  version.c_str());
            if (n > 0 && n < (int) sizeof path)
                pdc_add_resource(pdc, "SearchPath", path, nullptr);
        }
    }
}

/* Frees the lines of pdc_read_textfile. */
struct linelist_guard {
    pdc_core *pdc;
    char **lines = nullptr;
    ~linelist_guard()
    {
        if (lines) {
            pdc_free(pdc, lines[0]);
            pdc_free(pdc, lines);
        }
    }
};

// Takes the file name from the list, else from the environment, else from a default built from the
// product name. A file named by either of the first two must open or the error is raised, while a
// missing default file is silently accepted.
void read_resourcefile(pdc_core *pdc, pdc_reslist *rl)
{
    if (reslogg(pdc)) {
        pdc_logg(pdc, "\n\tSearching for resource file...\n");
        pdc_logg(pdc, "\tProduct release: %s%s, version: %s, long version: %s\n",
                 prodname(pdc), pdc->version ? pdc->version : "",
                 short_version(pdc).c_str(), pdc->full_version ? pdc->full_version : "");
        pdc_logg(pdc, "\tSet UNIX default SearchPath entries\n");
    }
    // Comes before the file is opened so that the resource file can itself be found in a default
    // directory, and so that search paths newly listed in it land behind the defaults and are
    // tried earlier. A second read adds no duplicates, because equal names are replaced in place.
    add_default_searchpaths(pdc);

    std::string name;
    bool named = true;
    if (rl->filename != nullptr) {
        name = rl->filename;
    } else {
        // For the product name "Kestro" the variable is KESTRORESOURCEFILE, and the default name
        // built further down is kestro.upr.
        std::string env = prodname(pdc);
        for (char &c : env)
            c = (char) pdc_toupper((unsigned char) c);
        env += "RESOURCEFILE";
        const char *value = pdc_getenv(pdc, env.c_str());
        if (value != nullptr) {
            name = value;
        } else {
            named = false;
            name = prodname(pdc);
            for (char &c : name)
                c = (char) pdc_tolower((unsigned char) c);
            name += ".upr";
        }
    }

    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_file *fp;
    if (!named) {
        fp = pdc_fsearch_fopen(pdc, name.c_str(), fullname, "UPR ", PDC_FILE_READ);
        if (fp == nullptr) {
            // Resets the message left by the failed search, since having no default resource file
            // is a normal state.
            pdc_set_errmsg(pdc, 0, nullptr, nullptr, nullptr, nullptr);
            return;
        }
    }
    if (reslogg(pdc))
        pdc_logg(pdc, "\tRead resource file \"%s\":\n", name.c_str());
    // The name is stored before a named file is opened, so pdc_get_resourcefile reports it even
    // when that open fails. For the default name this point is reached after a successful open, so
    // a missing default leaves the stored name null.
    if (rl->filename == nullptr || name != rl->filename) {
        char *copy = pdc_strdup2(pdc, name.data(), name.size());
        pdc_free(pdc, rl->filename);
        rl->filename = copy;
    }
    if (named) {
        fp = pdc_fsearch_fopen(pdc, name.c_str(), fullname, "UPR ", PDC_FILE_READ);
        if (fp == nullptr)
            pdc_rethrow(pdc);
    }
    if (!reslogg(pdc) && !pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[Read resource file \"%s\"]\n", fullname);

    linelist_guard guard{pdc};
    int nlines;
    try {
        nlines = pdc_read_textfile(pdc, fp, 0, &guard.lines);
    } catch (...) {
        // The guard covers the line memory but not the file handle, so the handle is closed here
        // before the error travels on.
        pdc_fclose(fp);
        throw;
    }
    pdc_fclose(fp);

    // Points into the guarded line buffer, so the guard has to outlive the loop; the add routine
    // makes its own copy of the category.
    const char *category = nullptr;
    bool newsection = false;
    for (int i = 0; i < nlines; i++) {
        const char *line = guard.lines[i];
        // A single dot ends a section and makes the next line a category name. For the lines
        // "FontAFM", ".", "FontAFM", "Foo=foo.afm", "." the first is skipped because no category
        // is open yet, the third opens FontAFM, the fourth is added to it and the last closes it.
        if (std::strcmp(line, ".") == 0) {
            newsection = true;
            category = nullptr;
            continue;
        }
        if (newsection) {
            category = line;
            newsection = false;
            continue;
        }
        if (category != nullptr)
            pdc_add_resource(pdc, category, line, nullptr);
    }
}

/* Brings a value into the file-name form of the core. */
char *filename_form(pdc_core *pdc, char *value)
{
    bool ascii = true;
    for (const char *c = value; *c && ascii; c++)
        ascii = (unsigned char) *c < 0x80;
    if (ascii)
        return value;
    char *withbom = pdc_strdup_ext(pdc, value, PDC_DUP_WITHBOM | PDC_DUP_TMPALLOC,
                                   "pdc_add_resource");
    return pdc_check_filename(pdc, withbom);
}

/* Name and value as UTF-8 (or ASCII) in temporary memory. */
char *convert_part(pdc_core *pdc, const char *text, bool utf8, int encoding, int codepage)
{
    int flags = PDC_CONV_TMPALLOC | (utf8 ? PDC_CONV_ISUTF8 : 0);
    if (reslogg(pdc, 3))
        flags |= PDC_CONV_LOGGING;
    return pdc_convert_name_ext(pdc, text, 0, encoding, codepage, flags);
}

} // namespace

// Returns an existing list unchanged, so a repeated call neither loses entries nor triggers
// another read. A new list starts with the read pending, which makes the first add, lookup or file
// search load the resource file.
pdc_reslist *pdc_new_reslist(pdc_core *pdc)
{
    if (pdc->reslist != nullptr)
        return static_cast<pdc_reslist *>(pdc->reslist);
    pdc_reslist *rl = static_cast<pdc_reslist *>(pdc_calloc(pdc, sizeof(pdc_reslist),
                                                            "pdc_new_reslist"));
    rl->resources = nullptr;
    rl->filepending = pdc_true;
    rl->filename = nullptr;
    pdc->reslist = rl;
    return rl;
}

pdc_reslist *pdc_get_reslist(pdc_core *pdc)
{
    if (pdc->reslist == nullptr)
        return pdc_new_reslist(pdc);
    return static_cast<pdc_reslist *>(pdc->reslist);
}

// Frees the entries with their strings, then unlinks and frees the node unless keepcat is set.
// When the node goes, prev must be its direct predecessor, or null if it is the list head; with
// keepcat prev is not used and the emptied node stays in the list.
void pdc_delete_rescategory(pdc_core *pdc, pdc_rescategory *prev,
                            pdc_rescategory *cat, pdc_bool keepcat)
{
    pdc_res_entry *r = cat->kids;
    while (r != nullptr) {
        pdc_res_entry *next = r->next;
        pdc_free(pdc, r->name);
        pdc_free(pdc, r->value);
        pdc_free(pdc, r);
        r = next;
    }
    cat->kids = nullptr;
    if (!keepcat) {
        pdc_reslist *rl = static_cast<pdc_reslist *>(pdc->reslist);
        if (prev != nullptr)
            prev->next = cat->next;
        else if (rl != nullptr && rl->resources == cat)
            rl->resources = cat->next;
        pdc_free(pdc, cat->category);
        pdc_free(pdc, cat);
    }
}

void pdc_delete_reslist(pdc_core *pdc)
{
    pdc_reslist *rl = static_cast<pdc_reslist *>(pdc->reslist);
    if (rl == nullptr)
        return;
    // Deletes from the head: each call moves rl->resources to the next node, which ends the loop.
    // The core's pointer has to stay set until afterwards, because the called function reaches the
    // list through it.
    while (rl->resources != nullptr)
        pdc_delete_rescategory(pdc, nullptr, rl->resources, pdc_false);
    pdc_free(pdc, rl->filename);
    pdc_free(pdc, rl);
    pdc->reslist = nullptr;
}

// A null or empty name is ignored and keeps the current one. Otherwise the read becomes pending
// again, even if a file was read before; the file is loaded at the next add, lookup or file
// search, on top of the resources already present.
void pdc_set_resourcefile(pdc_core *pdc, const char *filename)
{
    if (filename == nullptr || *filename == 0)
        return;
    pdc_reslist *rl = pdc_get_reslist(pdc);
    // Copied before the old name is freed, so the caller may pass the pointer obtained from
    // pdc_get_resourcefile.
    char *copy = pdc_strdup(pdc, filename);
    pdc_free(pdc, rl->filename);
    rl->filename = copy;
    rl->filepending = pdc_true;
}

// Does not trigger a pending read, so the result can be null before the first one. The string
// belongs to the list and is freed when the name is changed or the list deleted.
const char *pdc_get_resourcefile(pdc_core *pdc)
{
    pdc_reslist *rl = pdc_get_reslist(pdc);
    return rl->filename;
}

// Accepts a resource in two forms: name and value apart, or, with a null resvalue, one
// "name=value" string. Either way the parts are converted, checked against the rules of the
// category, and then stored by replacing the value of an equal name or appending a new entry.
void pdc_add_resource_ext(pdc_core *pdc, const char *category, const char *resname,
                          const char *resvalue, int encoding, int codepage)
{
    static const char fn[] = "pdc_add_resource";
    if (category == nullptr)
        category = "";
    if (resname == nullptr)
        resname = "";

    if (reslogg(pdc)) {
        if (resvalue != nullptr)
            pdc_logg(pdc, "\tAdd \"%s=%s\" to resource category \"%s\"\n", resname,
                     resvalue, category);
        else
            pdc_logg(pdc, "\tAdd \"%s\" to resource category \"%s\"\n", resname, category);
    }

    // Looked up before the pending read, so an unknown category ends in a warning without loading
    // the resource file.
    int code = pdc_get_keycode_ci(category, pdc_rescategories);
    if (code == PDC_NO_KEYCODE) {
        pdc_warning<PDC_E_BAD_RESOURCE_CATEGORY>(pdc, category);
        return;
    }

    pdc_reslist *rl = pdc_get_reslist(pdc);
    // Loads the file's entries before this one is stored. A value given by the caller thus
    // replaces the file's value of the same name, and a new search path ends up behind the file's
    // paths and is searched earlier.
    check_pending(pdc, rl);

    /* name and value */
    char *name = nullptr;
    char *value = nullptr;
    // With the parts given apart nothing is split, so an "=" inside name or value is kept as text.
    bool separate = resvalue != nullptr;
    if (separate) {
        name = convert_part(pdc, resname, true, encoding, codepage);
        value = convert_part(pdc, resvalue, true, encoding, codepage);
    } else {
        // Tested on the whole string, because after the split the mark remains at the front of the
        // first part while the value has none of its own.
        bool utf8 = pdc_is_utf8_bom(resname);
        char **parts = nullptr;
        int nparts = pdc_split_stringlist(pdc, resname, "=", 0, &parts);
        for (int i = 0; i < nparts; i++)
            pdc_str2trim(parts[i]);
        // "Foo = foo.afm" yields the trimmed parts "Foo" and "foo.afm", while "a=b=c" has three
        // parts and is refused. An empty name is allowed for SearchPath alone, where it means
        // clearing the paths.
        bool bad = nparts > 2 ||
                   (code != pdc_SearchPath && (nparts <= 0 || parts[0][0] == 0));
        if (!bad) {
            try {
                name = convert_part(pdc, nparts > 0 ? parts[0] : "", utf8, encoding, codepage);
                value = convert_part(pdc, nparts > 1 ? parts[1] : "", utf8, encoding, codepage);
            } catch (...) {
                pdc_cleanup_stringlist(pdc, parts);
                throw;
            }
        }
        pdc_cleanup_stringlist(pdc, parts);
        // The error is raised after the parts are released, and it quotes the untouched resname.
        if (bad)
            pdc_error<PDC_E_RES_BADENTRY>(pdc, resname, category);
    }

    // Uses the code as an index, so the rows of pdc_rescategories must stay in the order of the
    // enum values 0 to 11.
    const char *canon = pdc_rescategories[code].word;
    if (is_filecategory(code)) {
        if (*name == 0 || *value == 0) {
            if (separate)
                pdc_error<PDC_E_RES_BADENTRY_KEYVALUE>(pdc, resname, resvalue, category);
            else
                pdc_error<PDC_E_RES_BADENTRY>(pdc, resname, category);
        }
        value = filename_form(pdc, value);
    } else if (code == pdc_SearchPath) {
        // A search path is a name without a value, so "dir=x" is refused while an explicitly empty
        // value passes.
        if (*value != 0)
            pdc_error<PDC_E_RES_BADENTRY>(pdc, resname, category);
        value = nullptr;
        // An empty name drops the paths collected so far, including the defaults and those from
        // the resource file. The category node is kept, so no predecessor is needed for unlinking.
        if (*name == 0) {
            pdc_rescategory *cat = find_category(rl, category);
            if (cat != nullptr)
                pdc_delete_rescategory(pdc, nullptr, cat, pdc_true);
            if (reslogg(pdc))
                pdc_logg(pdc, "\tResource category \"%s\" removed\n", canon);
            return;
        }
        name = filename_form(pdc, name);
    }

    /* the category, appended when new */
    pdc_rescategory *cat = find_category(rl, category);
    if (cat == nullptr) {
        // The fields not set here, kids and next, rely on zeroed memory; the same holds for next
        // in a new entry.
        cat = static_cast<pdc_rescategory *>(pdc_calloc(pdc, sizeof(pdc_rescategory), fn));
        cat->category = pdc_strdup(pdc, category);
        pdc_rescategory **link = &rl->resources;
        while (*link != nullptr)
            link = &(*link)->next;
        *link = cat;
    }

    /* replace the value of a resource of that name, else append one */
    pdc_res_entry *last = nullptr;
    pdc_res_entry *res = nullptr;
    for (pdc_res_entry *r = cat->kids; r != nullptr; r = r->next) {
        if (std::strcmp(r->name, name) == 0) {
            res = r;
            break;
        }
        last = r;
    }
    /* names and values are UTF-8 or byte strings ending in one NUL, also
     * when they begin like a UTF-16 mark: copied by their C length */
    char *newvalue = value ? pdc_strdup_ext(pdc, value, 0, fn) : nullptr;
    if (res != nullptr) {
        pdc_free(pdc, res->value);
        res->value = newvalue;
    } else {
        res = static_cast<pdc_res_entry *>(pdc_calloc(pdc, sizeof(pdc_res_entry), fn));
        res->value = newvalue;
        try {
            res->name = pdc_strdup_ext(pdc, name, 0, fn);
        } catch (...) {
            // The entry is not linked yet, so nothing else would free it or the value copy.
            pdc_free(pdc, newvalue);
            pdc_free(pdc, res);
            throw;
        }
        res->prev = last;
        if (last != nullptr)
            last->next = res;
        else
            cat->kids = res;
    }

    if (reslogg(pdc)) {
        if (res->value != nullptr && *res->value)
            pdc_logg(pdc, "\tNew category:resource \"%s:%s = %s\"\n", cat->category,
                     res->name, res->value);
        else
            pdc_logg(pdc, "\tNew category:resource \"%s:%s\"\n", cat->category, res->name);
    } else if (!pdc->smokerun) {
        if (res->value != nullptr && *res->value)
            pdc_logg_cond(pdc, 1, trc_api, "[New category:resource \"%s:%s = %s\"]\n",
                          cat->category, res->name, res->value);
        else
            pdc_logg_cond(pdc, 1, trc_api, "[New category:resource \"%s:%s\"]\n",
                          cat->category, res->name);
    }
}

// Shorthand that treats unmarked "name=value" strings as text in the host encoding.
void pdc_add_resource(pdc_core *pdc, const char *category, const char *resname,
                      const char *resvalue)
{
    pdc_add_resource_ext(pdc, category, resname, resvalue, PDC_ENC_HOST, 0);
}

// Category names match without regard to case, resource names exactly. The result points into the
// list and becomes invalid when that resource is added again or its category is deleted, so copy
// it if it must last. Search paths carry a null value, so their result looks the same as a missing
// entry.
const char *pdc_find_resource(pdc_core *pdc, const char *category, const char *name)
{
    pdc_reslist *rl = pdc_get_reslist(pdc);
    check_pending(pdc, rl);
    if (category == nullptr || name == nullptr)
        return nullptr;

    for (pdc_rescategory *c = rl->resources; c != nullptr; c = c->next) {
        if (pdc_stricmp(c->category, category) != 0)
            continue;
        for (pdc_res_entry *r = c->kids; r != nullptr; r = r->next) {
            if (std::strcmp(r->name, name) == 0) {
                if (reslogg(pdc)) {
                    bool hasval = r->value != nullptr && *r->value;
                    pdc_logg(pdc, "\tFound category.resource: \"%s.%s%s%s\"\n",
                             c->category, r->name, hasval ? " = " : "",
                             hasval ? r->value : "");
                }
                return r->value;
            }
        }
    }
    return nullptr;
}

// Counts entries from 1 and returns "name=value", or the bare name when there is no value. An
// empty string means that nr is out of range or the category has no entries, so a caller can count
// upwards until it gets one.
const char *pdc_find_resource_nr(pdc_core *pdc, const char *category, int nr)
{
    pdc_reslist *rl = pdc_get_reslist(pdc);
    check_pending(pdc, rl);
    if (category == nullptr || nr < 1)
        return "";

    int code = pdc_get_keycode_ci(category, pdc_rescategories);
    int n = 0;
    for (pdc_rescategory *c = rl->resources; c != nullptr; c = c->next) {
        if (pdc_stricmp(c->category, category) != 0)
            continue;
        for (pdc_res_entry *r = c->kids; r != nullptr; r = r->next) {
            if (++n != nr)
                continue;
            bool hasval = r->value != nullptr && *r->value;
            const char *name = r->name;
            const char *value = hasval ? r->value : "";
            // SearchPath is not excluded here, unlike in is_filecategory: its name is the path, so
            // with no value present the name is the part converted back.
            if (code != pdc_StandardOutputIntent && code != pdc_GlyphMapping) {
                /* the file-name part back in UTF-8; ASCII needs nothing */
                char *part = hasval ? r->value : r->name;
                bool ascii = true;
                for (const char *p = part; *p && ascii; p++)
                    ascii = (unsigned char) *p < 0x80;
                if (!ascii) {
                    /* a marked name is UTF-8 already; host bytes are converted */
                    const char *utf8 = pdc_is_utf8_bom(part) ? part + 3
                                                             : pdc_get_filename(pdc, part);
                    if (hasval) value = utf8; else name = utf8;
                }
            }
            if (reslogg(pdc))
                pdc_logg(pdc, "\tFound %d. category.resource: \"%s.%s%s%s\"\n", nr,
                         c->category, name, hasval ? " = " : "", value);
            return pdc_errprintf(pdc, "%s%s%s", name, hasval ? "=" : "", value);
        }
    }
    return "";
}

namespace {

/* Absolute names and ".." components leave the search paths. */
bool leaves_searchpath(const char *name)
{
    // Without this step a leading mark would hide a slash or ".." that follows it.
    if (pdc_is_utf8_bom(name))
        name += 3;
    if (name[0] == '/' || name[0] == '\\')
        return true;
    const char *p = name;
    while (*p) {
        const char *end = p;
        while (*end && *end != '/' && *end != '\\')
            end++;
        // Compares whole components: "a/../b" is refused, while "a..b" and "..." pass. Both slash
        // kinds separate, so "a\..\b" is refused too.
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return true;
        // Steps over the separator, or stays on the final NUL so that the outer loop ends.
        p = *end ? end + 1 : end;
    }
    return false;
}

// Carries what one search must remember between attempts: errset marks that a telling error
// message is already recorded, stop that further attempts are pointless.
struct search_state {
    pdc_core *pdc;
    const char *filename;
    const char *qualifier;
    int flags;
    bool errset = false;
    bool stop = false;
};

/* Tests a disk file and opens it through the file layer. */
pdc_file *try_disk(search_state &st, const char *path)
{
    FILE *fp = pdc_fopen_logg(st.pdc, path, "rb");
    if (fp != nullptr) {
        pdc_fclose_logg(st.pdc, fp);
        return pdc_fopen(st.pdc, path, st.qualifier, nullptr, 0, st.flags);
    }
    // Saved at once, because later calls may change errno; it is put back before the message is
    // built from it.
    int err = errno;
    // ENOENT is the ordinary outcome of trying directories and is not recorded. The first other
    // error, such as a denied permission, is kept and later ones do not overwrite it.
    if (err != ENOENT && !st.errset) {
        errno = err;
        pdc_set_fopen_errmsg(st.pdc, PDC_E_IO_RDOPEN, st.qualifier, path);
        st.errset = true;
    }
    // With no file descriptors left the remaining directories would fail in the same way, so the
    // search ends here.
    if (err == ENFILE || err == EMFILE)
        st.stop = true;
    return nullptr;
}

pdc_file *open_virtual(pdc_core *pdc, const char *name, const char *qualifier, int flags)
{
    pdc_virtfile *v = pdc_find_pvf(pdc, name, nullptr);
    if (v == nullptr)
        return nullptr;
    return pdc_fopen(pdc, name, qualifier, static_cast<const pdc_byte *>(v->data),
                     v->size, flags);
}

} // namespace

pdc_file *pdc_fsearch_fopen(pdc_core *pdc, const char *filename, char *fullname,
                            const char *qualifier, int flags)
{
    char localname[PDC_FSEARCH_FULLNAME_SIZE];
    char *full = fullname ? fullname : localname;
    bool confined = (flags & PDC_FSEARCH_CONFINED) != 0;
    // The flag concerns this search alone and is removed before the flags go to the file layer.
    flags &= ~PDC_FSEARCH_CONFINED;
    bool logg = pdc_logg_is_enabled(pdc, 1, trc_filesearch);

    std::snprintf(full, PDC_FSEARCH_FULLNAME_SIZE, "%s", filename ? filename : "");
    if (filename == nullptr || *filename == 0 || std::strcmp(filename, ".") == 0 ||
        std::strcmp(filename, "..") == 0 || (confined && leaves_searchpath(filename))) {
        pdc_set_errmsg<PDC_E_FILE_BADNAME>(pdc, filename ? filename : "");
        return nullptr;
    }

    pdc_reslist *rl = pdc_get_reslist(pdc);
    // May re-enter this function to open the resource file itself; the nested call finds the flag
    // cleared and goes straight to searching.
    check_pending(pdc, rl);
    if (logg)
        pdc_logg(pdc, "\n\tSearching for file \"%s\":\n", filename);

    search_state st{pdc, filename, qualifier, flags};
    pdc_file *sfp = nullptr;
    bool isvirtual = false;

    if (pdc->filesystem != nullptr) {
        sfp = open_virtual(pdc, filename, qualifier, flags);
        isvirtual = sfp != nullptr;
    }
    // A confined name skips this attempt, which would resolve it against the current directory
    // instead of a search path.
    if (sfp == nullptr && !confined)
        sfp = try_disk(st, filename);

    if (sfp == nullptr && !st.stop) {
        pdc_rescategory *cat = find_category(rl, "SearchPath");
        pdc_res_entry *r = cat ? cat->kids : nullptr;
        // Goes to the tail first, as the loop below follows the prev links. With /a added before
        // /b, /b is tried first.
        while (r != nullptr && r->next != nullptr)
            r = r->next;
        if (r != nullptr && logg)
            pdc_logg(pdc, "\tSearching for file \"%s\" in paths of SearchPath:\n", filename);
        for (; r != nullptr && sfp == nullptr && !st.stop; r = r->prev) {
            if (pdc->filesystem != nullptr) {
                char vname[PDC_FILENAMELEN];
                int n = std::snprintf(vname, sizeof vname, "%s/%s", r->name, filename);
                // A virtual name that does not fit is skipped, since a shortened one could match a
                // different file; the disk attempt for this directory still follows.
                if (n > 0 && n < (int) sizeof vname) {
                    if (logg)
                        pdc_logg(pdc, "\tas virtual file \"%s\"\n", vname);
                    sfp = open_virtual(pdc, vname, qualifier, flags);
                    if (sfp != nullptr) {
                        std::snprintf(full, PDC_FSEARCH_FULLNAME_SIZE, "%s", vname);
                        isvirtual = true;
                        break;
                    }
                }
            }
            pdc_file_fullname(pdc, r->name, filename, full);
            if (logg)
                pdc_logg(pdc, "\tin directory \"%s\": \"%s\"\n", r->name, full);
            sfp = try_disk(st, full);
        }
    }

    if (sfp != nullptr) {
        if (logg) {
            pdc_logg(pdc, "\tFile \"%s\" found", full);
            if (pdc_logg_is_enabled(pdc, 3, trc_filesearch)) {
                pdc_off_t size = pdc_file_size(sfp);
                pdc_logg(pdc, " (%s file, size=%ld Byte, %ld kB)",
                         isvirtual ? "virtual" : "disk", (long) size,
                         (long) ((size + 512) / 1024));
            }
            pdc_logg(pdc, "\n");
        }
        return sfp;
    }

    // If no attempt recorded a more specific error, the message says "not found" for the name as
    // requested, not for the last directory tried.
    if (!st.errset) {
        errno = ENOENT;
        pdc_set_fopen_errmsg(pdc, PDC_E_IO_RDOPEN, qualifier, filename);
    }
    if (logg)
        pdc_logg(pdc, "\tFile \"%s\" not found\n", filename);
    // The loop has overwritten the buffer with the paths it tried, so the requested name is put
    // back for the caller.
    std::snprintf(full, PDC_FSEARCH_FULLNAME_SIZE, "%s", filename);
    return nullptr;
}

// Returns 0 for both a missing and an empty file; the recorded message tells them apart. With
// verbose set, either case raises that message instead of returning.
pdc_off_t pdc_check_file(pdc_core *pdc, const char *filename, char *fullname,
                         pdc_bool verbose)
{
    char localname[PDC_FSEARCH_FULLNAME_SIZE];
    char *full = fullname ? fullname : localname;
    pdc_file *sfp = pdc_fsearch_fopen(pdc, filename, full, "attachment ", PDC_FILE_BINARY);
    if (sfp == nullptr) {
        if (verbose)
            pdc_rethrow(pdc);
        return 0;
    }
    pdc_off_t size = pdc_file_size(sfp);
    // Closed before the size is judged, so raising the error for an empty file leaves no handle
    // open.
    pdc_fclose(sfp);
    if (size == 0) {
        pdc_set_errmsg<PDC_E_FILE_EMPTY>(pdc, "attachment ", full);
        if (verbose)
            pdc_rethrow(pdc);
        return 0;
    }
    return size;
}
