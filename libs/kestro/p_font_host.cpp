/* Host fonts through fontconfig: a font is looked up by its full name, then
 * by its PostScript name, then as a family with an optional style joined by
 * a hyphen.  A TrueType or OpenType font becomes the record's font image; a
 * Type 1 font brings its program file and the metrics beside it, or, in a
 * Macintosh resource file, its font-family record.  Among several files
 * that carry the name the one that fontconfig's matching prefers wins. */
#include "p_font_host.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ft_rsrc.h"
#include "ft_truetype.h"
#include "ft_type1.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_util.h"

// Finds a font installed on the host by name and loads it into a font record. fnt_get_hostfont
// asks fontconfig for candidates, lets prefer choose one, reads the whole file and tells its
// format from the bytes: TrueType data, a Type 1 program, or a resource file with TrueType data
// inside. TrueType data goes through fnt_check_tt_image; for Type 1 the fnt_hostfont gets the path
// and either a metrics file or a font-family record. The caller releases these with
// fnt_cleanup_hostfont. The fontconfig configuration is loaded once and shared by all searches.
const pdc_keyconn fnt_fontstyle_keylist[] = {
    {"Bold", 1}, {"Italic", 2}, {"BoldItalic", 3}, PDC_KEY_TERMINATE};

namespace {

// One face as fontconfig lists it. File and index together identify it, since a collection file
// holds several faces. The strings are copies, so they outlive the font set they came from.
struct candidate {
    std::string file;
    std::string family;
    std::string psname;
    int index;
    int weight;
    int slant;
};

/* The library's own fontconfig configuration, loaded at first use and
 * destroyed at exit. It is never the process-wide one: a host that uses
 * fontconfig too keeps its configuration and caches (finishing fontconfig
 * as a whole at exit pulls them from under the host, which aborts). */
FcConfig *fc_config()
{
    // A failed load is kept as well: the null stays for the life of the process, and fc_ready then
    // makes every search end as not found.
    static FcConfig *config = [] {
        FcConfig *c = FcInitLoadConfigAndFonts();
        // The handler can't capture c, as atexit takes a plain function pointer. It runs after the
        // static is set, so calling fc_config() there just returns it.
        if (c != nullptr)
            std::atexit([] { FcConfigDestroy(fc_config()); });
        return c;
    }();
    return config;
}

bool fc_ready()
{
    return fc_config() != nullptr;
}

// Returns every installed face whose property equals the value, or an empty list. Needs a
// configuration, so fc_ready must have been checked before.
std::vector<candidate> list_fonts(const char *object, const char *value)
{
    std::vector<candidate> out;
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, object, (const FcChar8 *) value);
    FcObjectSet *os =
        FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_POSTSCRIPT_NAME, FC_INDEX, FC_WEIGHT, FC_SLANT,
                         (char *) nullptr);
    FcFontSet *fs = FcFontList(fc_config(), pat, os);
    if (fs != nullptr) {
        for (int i = 0; i < fs->nfont; i++) {
            FcChar8 *file = nullptr, *family = nullptr, *psname = nullptr;
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            // A face without a file can't be loaded and is skipped. The other properties are
            // optional and keep the defaults set above.
            if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family);
            FcPatternGetString(fs->fonts[i], FC_POSTSCRIPT_NAME, 0, &psname);
            FcPatternGetInteger(fs->fonts[i], FC_INDEX, 0, &index);
            FcPatternGetInteger(fs->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(fs->fonts[i], FC_SLANT, 0, &slant);
            out.push_back({(const char *) file, family != nullptr ? (const char *) family : "",
                           psname != nullptr ? (const char *) psname : "", index, weight, slant});
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

/* The candidate that fontconfig's matching of `object`=`value` (with the
 * candidates' family, and the style's weight and slant when given)
 * prefers, else the first. */
const candidate *prefer(const std::vector<candidate> &c, const char *object, const char *value,
                        int style)
{
    if (c.empty())
        return nullptr;
    if (c.size() == 1)
        return &c[0];
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, object, (const FcChar8 *) value);
    // The family of the first candidate steers the match, as a full or PostScript name by itself
    // weighs little in fontconfig's matching.
    if (std::strcmp(object, FC_FAMILY) != 0 && !c[0].family.empty())
        FcPatternAddString(pat, FC_FAMILY, (const FcChar8 *) c[0].family.c_str());
    // A style of -1 leaves weight and slant open, for names that already denote a single face.
    if (style >= 0) {
        FcPatternAddInteger(pat, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    }
    // FcFontMatch expects a pattern that has gone through both substitutions, in this order.
    FcConfigSubstitute(fc_config(), pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern *m = FcFontMatch(fc_config(), pat, &res);
    // fontconfig returns its nearest font, which need not be among the candidates; then the first
    // one stays.
    const candidate *best = &c[0];
    if (m != nullptr) {
        FcChar8 *file = nullptr;
        int index = 0;
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(m, FC_INDEX, 0, &index);
            for (const candidate &k : c)
                if (k.file == (const char *) file && k.index == index)
                    best = &k;
        }
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return best;
}

/* A family's faces filtered by the style bits (1 bold, 2 italic). */
std::vector<candidate> of_style(const std::vector<candidate> &fam, int style)
{
    std::vector<candidate> out;
    for (const candidate &k : fam) {
        bool bold = k.weight >= FC_WEIGHT_BOLD;
        bool italic = k.slant != FC_SLANT_ROMAN;
        // Bold means from bold to extra bold, so a black face never matches. Not bold means from
        // book up to just below bold, so medium and semibold faces match and light ones don't.
        // Oblique counts as italic.
        if (bold == ((style & 1) != 0) && italic == ((style & 2) != 0) &&
            (bold || k.weight >= FC_WEIGHT_BOOK) && k.weight <= FC_WEIGHT_EXTRABOLD)
            out.push_back(k);
    }
    return out;
}

// Appends the file's bytes to data, so callers pass an empty vector. An empty file is a success
// with no bytes. On failure err holds the errno value, and data may keep what was read before a
// read error.
bool read_file(pdc_core *pdc, const char *file, std::vector<pdc_byte> &data, int *err)
{
    FILE *fp = pdc_fopen_logg(pdc, file, "rb");
    if (fp == nullptr) {
        *err = errno;
        return false;
    }
    pdc_byte buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        data.insert(data.end(), buf, buf + n);
    *err = std::ferror(fp) ? errno : 0;
    pdc_fclose_logg(pdc, fp);
    return *err == 0;
}

/* The AFM or PFM file beside a Type 1 program, or empty. */
std::string metrics_beside(const std::string &file)
{
    // A dot counts as the start of an extension only after the last slash: "/a.b/font" keeps its
    // full name as stem, while "/a/font.pfb" gives "/a/font".
    size_t dot = file.find_last_of('.');
    size_t slash = file.find_last_of('/');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? file.substr(0, dot)
                           : file;
    // Both cases are tried because file names may be case-sensitive. An AFM file wins over a PFM
    // file; opening it only proves that it can be read.
    for (const char *ext : {".afm", ".AFM", ".pfm", ".PFM"}) {
        std::string m = stem + ext;
        if (FILE *fp = std::fopen(m.c_str(), "rb")) {
            std::fclose(fp);
            return m;
        }
    }
    return std::string();
}

/* The classic name of a PostScript font's outline file: five characters
 * of the name's first part and three of each further one, a part
 * beginning at a capital ("Helvetica-BoldOblique" gives "HelveBolObl"). */
std::string outline_file_name(const std::string &psname)
{
    std::string out;
    int part = 0, taken = 0;
    for (char ch : psname) {
        if (ch == '-')
            continue;
        // The first character kept never opens a further part. A hyphen is dropped without opening
        // one itself, so "Foo-bar" is a single part and gives "Fooba", while "Times-Roman" gives
        // "TimesRom".
        if (ch >= 'A' && ch <= 'Z' && !out.empty()) {
            part++;
            taken = 0;
        }
        if (taken < (part == 0 ? 5 : 3)) {
            out += ch;
            taken++;
        }
    }
    return out;
}

/* The font-family record of a Type 1 program kept in a resource file of
 * its own: the record lives in a font suitcase beside it whose style
 * mapping names the program, by its PostScript name or by the classic
 * outline file name.  true with the record copied into hf. */
bool fond_beside(pdc_core *pdc, const std::string &file, const std::string &psname,
                 fnt_hostfont *hf)
{
    // 16 MiB, a limit on what is read from unrelated files in the same directory.
    constexpr off_t kMaxSuitcase = 16 << 20;
    size_t slash = file.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        // Skips hidden entries, with them "." and "..", and the program file itself.
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.' && base != e->d_name)
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir returns entries in no fixed order; sorting makes the same suitcase win on each run.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        // Only regular files are opened, since opening a pipe could block. A resource file needs
        // at least its 16-byte header.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 16 ||
            st.st_size > kMaxSuitcase)
            continue;
        std::vector<pdc_byte> data;
        int err = 0;
        std::vector<fnt_rsrc> rsrc;
        if (!read_file(pdc, path.c_str(), data, &err) ||
            !fnt_read_rsrc_map(data.data(), data.size(), rsrc))
            continue;
        for (const fnt_rsrc *r : fnt_rsrc_of_type(rsrc, FNT_RSRC_TYPE('F', 'O', 'N', 'D'))) {
            for (int style = 0; style < 4; style++) {
                // A fresh probe record for each of the four styles takes the PostScript name that
                // the family record gives for that style. The name is copied before the cleanup
                // frees it.
                fnt_font probe;
                fnt_init_font(pdc, &probe);
                fnt_read_fond(&probe, r->data, r->len, style, pdc_false);
                std::string ps = probe.name != nullptr ? probe.name : "";
                fnt_cleanup_font(&probe);
                // The classic name is compared with the whole file name, extension included, so
                // "HelveBolObl" matches but "HelveBolObl.pfb" can match only by PostScript name.
                if (ps.empty() || (ps != psname && outline_file_name(ps) != base))
                    continue;
                pdc_logg_cond(pdc, 1, trc_font,
                              "\tFont family record for \"%s\" found in \"%s\"\n", ps.c_str(),
                              path.c_str());
                hf->fondlen = r->len;
                // The resource list and the file data end with this loop pass, so the record is
                // copied into memory that hf owns.
                hf->fond = (pdc_byte *) pdc_malloc(pdc, hf->fondlen + 1, "fond_beside");
                std::memcpy(hf->fond, r->data, hf->fondlen);
                hf->fondstyle = style;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Resets the pointers after freeing, so no stale ones remain in the record. The other fields keep
// their values.
void fnt_cleanup_hostfont(pdc_core *pdc, fnt_hostfont *hf)
{
    pdc_free(pdc, hf->file);
    pdc_free(pdc, hf->fond);
    pdc_free(pdc, hf->metricsfile);
    hf->file = nullptr;
    hf->fond = nullptr;
    hf->metricsfile = nullptr;
}

// Gives a placeholder name for a Type 1 host font whose program isn't in memory, and null for any
// other font.
const char *fnt_get_hostfontfile(const fnt_font *font)
{
    if (font->ishostfont && font->type == fnt_Type1 && font->name != nullptr &&
        font->img == nullptr)
        return FNT_MISSING_FILENAME;
    return nullptr;
}

// Returns 1 when the font is loaded, 0 on an error, and for a font that isn't found 0 if it was
// asked for explicitly, else -1, so the caller can go on searching. hf must come in with null
// pointers, as a set fond would suppress the search for metrics.
int fnt_get_hostfont(fnt_font *font, const char *fontname, pdc_bool explicit_, fnt_hostfont *hf)
{
    pdc_core *pdc = font->pdc;
    const char *recname = font->utf8name != nullptr ? font->utf8name : fontname;
    pdc_logg_cond(pdc, 1, trc_font, "\tSearching for host font \"%s\" (\"%s\")...\n", fontname,
                  recname);
    const int notfound = explicit_ ? 0 : -1;
    auto not_found = [&]() {
        pdc_logg_cond(pdc, 1, trc_font, "\tHost font \"%s\" not found\n", fontname);
        fnt_set_errmsg<FNT_E_FONT_HOSTNOTFOUND_QD>(pdc);
        return notfound;
    };
    if (!fc_ready() || recname == nullptr || *recname == 0)
        return not_found();

    // Points into cands from here on, so cands must not change once hit is set.
    const candidate *hit = nullptr;
    std::vector<candidate> cands = list_fonts(FC_FULLNAME, recname);
    if (!cands.empty()) {
        hit = prefer(cands, FC_FULLNAME, recname, -1);
    } else {
        pdc_logg_cond(pdc, 3, trc_font, "\t\tPostScript name supposed\n");
        cands = list_fonts(FC_POSTSCRIPT_NAME, recname);
        if (!cands.empty())
            hit = prefer(cands, FC_POSTSCRIPT_NAME, recname, -1);
    }
    int style = 0;
    if (hit == nullptr) {
        pdc_logg_cond(pdc, 3, trc_font, "\t\tQuickDraw name supposed\n");
        std::string family = recname;
        char **parts = nullptr;
        // Only a name with exactly two parts is split: "Foo-Bold" becomes family "Foo" with style
        // 1. Any other name is taken whole as a family in the regular style.
        int n = pdc_split_stringlist(pdc, recname, "-", 0, &parts);
        if (n == 2) {
            pdc_logg_cond(pdc, 3, trc_font, "\t\tFont style: \"%s\"\n", parts[1]);
            // The code doubles as style bits, BoldItalic being 1 + 2. An unknown style ends the
            // search instead of falling back to the regular face.
            style = pdc_get_keycode_ci(parts[1], fnt_fontstyle_keylist);
            if (style == PDC_NO_KEYCODE) {
                pdc_cleanup_stringlist(pdc, parts);
                return not_found();
            }
            // Copied into a string of its own, because the list is freed before the name is used.
            family = parts[0];
        }
        pdc_cleanup_stringlist(pdc, parts);
        pdc_logg_cond(pdc, 3, trc_font, "\t\tFont family name: \"%s\"\n", family.c_str());
        cands = of_style(list_fonts(FC_FAMILY, family.c_str()), style);
        hit = prefer(cands, FC_FAMILY, family.c_str(), style);
        if (hit == nullptr)
            return not_found();
    }

    // From here on hf owns memory, also when a later step fails, so the caller has to clean it up
    // in either case. The style is 0 unless the name was split.
    hf->style = style;
    hf->index = hit->index;
    hf->file = pdc_strdup(pdc, hit->file.c_str());
    pdc_logg_cond(pdc, 1, trc_font, "\tReading host font file \"%s\"\n", hf->file);
    std::vector<pdc_byte> data;
    int err = 0;
    if (!read_file(pdc, hf->file, data, &err)) {
        fnt_set_errmsg<FNT_E_FONT_HOSTLOAD>(pdc, "", pdc_errprintf(pdc, "%d", err));
        return 0;
    }
    const char *kind = nullptr;
    int rc = 0;
    int count = 0;
    const char *ttkind = nullptr;
    std::vector<fnt_rsrc> rsrc;
    // The test gets no length, so the 12 bytes of an sfnt or collection header must be there
    // first.
    if (data.size() >= 12 && fnt_test_tt_font(pdc, data.data(), &count, &ttkind, pdc_false) == 1) {
        kind = "TrueType";
        // For a collection the image check is told which face to take as name and index, such as
        // "Foo:2"; a single font gets null instead.
        std::string member = std::string(recname) + ":" + std::to_string(hit->index);
        rc = fnt_check_tt_image(pdc, data.data(), data.size(), hf->file,
                                std::strcmp(ttkind, "TTC") == 0 ? member.c_str() : nullptr, font,
                                explicit_);
        hf->kind = 3;
        font->type = fnt_TrueType;
    } else if (const char *form = fnt_t1_form(data.data(), data.size())) {
        kind = "Type 1";
        hf->kind = 1;
        font->type = fnt_Type1;
        if (std::strcmp(form, "LWFN") == 0 && fnt_read_rsrc_map(data.data(), data.size(), rsrc)) {
            std::vector<const fnt_rsrc *> fonds =
                fnt_rsrc_of_type(rsrc, FNT_RSRC_TYPE('F', 'O', 'N', 'D'));
            // Metrics for a resource file are sought in three places: a family record in the file
            // itself, then an AFM or PFM file beside it, then a suitcase in the same directory.
            // Other Type 1 files have only the second.
            if (!fonds.empty()) {
                pdc_logg_cond(pdc, 1, trc_font, "\tReading font Family Resource for LWFN font\n");
                hf->fondlen = fonds[0]->len;
                hf->fond = (pdc_byte *) pdc_malloc(pdc, hf->fondlen + 1, "fnt_get_hostfont");
                std::memcpy(hf->fond, fonds[0]->data, hf->fondlen);
                hf->fondstyle = style;
            }
        }
        if (hf->fond == nullptr) {
            std::string m = metrics_beside(hit->file);
            if (!m.empty()) {
                hf->metricsfile = pdc_strdup(pdc, m.c_str());
            } else if (std::strcmp(form, "LWFN") != 0 ||
                       !fond_beside(pdc, hit->file, hit->psname, hf)) {
                fnt_set_errmsg<FNT_E_FONT_UNSUPP_FORMAT>(pdc, "Type 1 without metrics");
                return 0;
            }
        }
        // The program bytes read here are dropped on return; hf->file tells where to find them.
        rc = 1;
    } else if (fnt_read_rsrc_map(data.data(), data.size(), rsrc) &&
               !fnt_rsrc_of_type(rsrc, FNT_RSRC_TYPE('s', 'f', 'n', 't')).empty()) {
        kind = "TrueType";
        // The first TrueType resource is taken; further ones in the file are ignored.
        const fnt_rsrc *s = fnt_rsrc_of_type(rsrc, FNT_RSRC_TYPE('s', 'f', 'n', 't'))[0];
        rc = fnt_check_tt_image(pdc, s->data, s->len, hf->file, nullptr, font, explicit_);
        hf->kind = 3;
        font->type = fnt_TrueType;
    } else {
        char head[6] = {0};
        // Shows up to five leading bytes in the message, with unprintable ones replaced: 25 21 50
        // 53 01 gives "%!PS?". The sixth byte stays 0 and ends the string.
        for (size_t i = 0; i < 5 && i < data.size(); i++)
            head[i] = (data[i] >= 0x20 && data[i] < 0x7F) ? (char) data[i] : '?';
        fnt_set_errmsg<FNT_E_FONT_UNSUPP_FORMAT>(pdc, head);
        return 0;
    }
    // -1 from the image check is treated like a font that wasn't found, so it is an error only for
    // an explicit request.
    if (rc != 1)
        return rc == -1 ? notfound : 0;
    pdc_free(pdc, font->filename);
    font->filename = pdc_strdup(pdc, hf->file);
    // Set only once everything has succeeded, as fnt_get_hostfontfile relies on this flag.
    font->ishostfont = 1;
    pdc_logg_cond(pdc, 1, trc_font, "\t%s host font \"%s\" loaded\n", kind, fontname);
    return 1;
}
