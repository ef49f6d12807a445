/* The AFM reader: font names, font-wide metrics, the glyphs with codes,
 * names, Unicode values and widths, and kerning pairs, from the text of an
 * AFM file.  Composite, multiple-master and CID-keyed metrics are refused.
 * Counts stated in the file only size the first allocation, bounded by the
 * file's length; the tables grow as lines come. */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ft_type1.h"
#include "pc_logging.h"

#include "pc_util.h"

namespace {

// Reads AFM text line by line into an fnt_font record. fnt_read_afm splits a line into words,
// finds the first word in this sorted table and either stores a font-wide value or passes the line
// to afm_reader. The reader collects glyphs in a vector and moves them into the font's arrays
// once, at the first kerning block or at the end, because kerning pairs refer to glyph ids.
// Malformed values throw syntax_error, which becomes an error message with the line number and a
// return of 0.
const char *const keyStrings[] = {
    "Ascender", "B", "C", "CC", "CH", "CapHeight", "CharWidth", "CharacterSet", "Characters",
    "Comment", "Descender", "EncodingScheme", "EndCharMetrics", "EndComposites",
    "EndDirection", "EndFontMetrics", "EndKernData", "EndKernPairs", "EndKernPairs0",
    "EndKernPairs1", "EndMasterFontMetrics", "EndTrackKern", "EscChar", "FamilyName",
    "FontBBox", "FontName", "FullName", "IsBaseFont", "IsCIDFont", "IsFixedPitch", "IsFixedV",
    "ItalicAngle", "KP", "KPH", "KPX", "KPY", "L", "MappingScheme", "MetricsSets", "N",
    "Notice", "PCC", "StartCharMetrics", "StartCompFontMetrics", "StartComposites",
    "StartDirection", "StartFontMetrics", "StartKernData", "StartKernPairs",
    "StartKernPairs0", "StartKernPairs1", "StartMasterFontMetrics", "StartTrackKern", "StdHW",
    "StdVW", "TrackKern", "UnderlinePosition", "UnderlineThickness", "VVector", "Version", "W",
    "W0", "W0X", "W0Y", "W1", "W1X", "W1Y", "WX", "WY", "Weight", "XHeight"};
constexpr int kNumKeys = (int) (sizeof keyStrings / sizeof keyStrings[0]);
// Guards the number of strings but not their order. The strings must stay sorted by strcmp, with
// capitals before small letters, or the binary search misses keys.
static_assert(kNumKeys == 71);

// Mirrors keyStrings position by position, since lookup_key returns an index as a key. A new key
// goes into the same place in both lists; k_unknown then stays one past the last index.
enum afm_key {
    k_Ascender, k_B, k_C, k_CC, k_CH, k_CapHeight, k_CharWidth, k_CharacterSet, k_Characters,
    k_Comment, k_Descender, k_EncodingScheme, k_EndCharMetrics, k_EndComposites,
    k_EndDirection, k_EndFontMetrics, k_EndKernData, k_EndKernPairs, k_EndKernPairs0,
    k_EndKernPairs1, k_EndMasterFontMetrics, k_EndTrackKern, k_EscChar, k_FamilyName,
    k_FontBBox, k_FontName, k_FullName, k_IsBaseFont, k_IsCIDFont, k_IsFixedPitch, k_IsFixedV,
    k_ItalicAngle, k_KP, k_KPH, k_KPX, k_KPY, k_L, k_MappingScheme, k_MetricsSets, k_N,
    k_Notice, k_PCC, k_StartCharMetrics, k_StartCompFontMetrics, k_StartComposites,
    k_StartDirection, k_StartFontMetrics, k_StartKernData, k_StartKernPairs,
    k_StartKernPairs0, k_StartKernPairs1, k_StartMasterFontMetrics, k_StartTrackKern, k_StdHW,
    k_StdVW, k_TrackKern, k_UnderlinePosition, k_UnderlineThickness, k_VVector, k_Version, k_W,
    k_W0, k_W0X, k_W0Y, k_W1, k_W1X, k_W1Y, k_WX, k_WY, k_Weight, k_XHeight, k_unknown
};

// Binary search over the half-open range from lo to hi, sensitive to case. "KPX" is compared with
// entries 35, 17, 26, 31, 33 and finally 34, where it matches.
int lookup_key(const std::string &w)
{
    int lo = 0, hi = kNumKeys;
    while (lo < hi) {
        int m = (lo + hi) / 2;
        int c = std::strcmp(w.c_str(), keyStrings[m]);
        if (c == 0)
            return m;
        if (c > 0)
            lo = m + 1;
        else
            hi = m;
    }
    return k_unknown;
}

// Carries no data, because fnt_read_afm knows the number of the line being read.
struct syntax_error {};

// Accepts a string when the whole of it is one finite number: an empty string, "12x" and "1e999"
// fail. On failure *v is left unset, so callers must test the result first.
bool parse_double(const std::string &s, double *v)
{
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != 0 || !std::isfinite(d))
        return false;
    *v = d;
    return true;
}

/* the integer part, held within the range of the record's fields */
int int_part(const std::string &s)
{
    double d;
    if (!parse_double(s, &d))
        throw syntax_error{};
    // Cuts toward zero before the range test, so "-3.7" gives -3 and "32767.9" still passes as
    // 32767, while "32768" is refused.
    d = std::trunc(d);
    if (d > 32767.0 || d < -32768.0)
        throw syntax_error{};
    return (int) d;
}

// Keeps the fraction, unlike int_part, and refuses magnitudes above one million.
double real_value(const std::string &s)
{
    double d;
    if (!parse_double(s, &d) || std::fabs(d) > 1e6)
        throw syntax_error{};
    return d;
}

/* a count without sign */
long count_value(const std::string &s)
{
    // Asking for a digit first refuses an empty word as well as a sign, so "-5" and "+5" are both
    // syntax errors.
    if (s.empty() || !(s[0] >= '0' && s[0] <= '9'))
        throw syntax_error{};
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            throw syntax_error{};
        v = std::min(v * 10 + (c - '0'), (long) INT_MAX);
    }
    return v;
}

// Reads a character code in either notation. With hex set, angle brackets are optional and one to
// four digits are allowed: "<41>" becomes "41", then 4 * 16 + 1 = 65. The range up to 255 is
// checked by glyph_line and not here.
int code_value(const std::string &s, bool hex)
{
    std::string t = s;
    if (hex) {
        if (t.size() >= 2 && t.front() == '<' && t.back() == '>')
            t = t.substr(1, t.size() - 2);
        if (t.empty() || t.size() > 4)
            throw syntax_error{};
        int v = 0;
        for (char c : t) {
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0)
                throw syntax_error{};
            v = v * 16 + d;
        }
        return v;
    }
    int v = 0;
    if (!pdc_str2integer(t.c_str(), 0, &v))
        throw syntax_error{};
    return v;
}

// Treats colons, commas and semicolons like blanks, so "C 65 ; WX 722 ; N A ;" yields C, 65, WX,
// 722, N, A. Runs of separators collapse and no empty word results; a line of separators alone
// leaves the vector empty.
void split_words(const char *s, size_t n, std::vector<std::string> &words)
{
    words.clear();
    static const char seps[] = "\f\n\r\t\v ,:;";
    size_t i = 0;
    while (i < n) {
        // The length passed to memchr leaves out the terminating zero of seps, so a zero byte in
        // the data counts as part of a word.
        while (i < n && std::memchr(seps, s[i], sizeof seps - 1) != nullptr)
            i++;
        size_t st = i;
        while (i < n && std::memchr(seps, s[i], sizeof seps - 1) == nullptr)
            i++;
        if (i > st)
            words.emplace_back(s + st, i - st);
    }
}

// One glyph as read from its line. A code of 0 or below means the glyph has no place in the
// encoding; hasname tells whether an N entry was seen.
struct afm_glyph {
    int code;
    int width;
    std::string name;
    bool hasname;
};

// Holds the state that lasts from line to line. The initialiser in fnt_read_afm fills the first
// five members by position, so their order matters. The font and pdc pointers are borrowed.
struct afm_reader {
    fnt_font *font;
    pdc_core *pdc;
    size_t datalen;
    bool readkerning;
    std::vector<afm_glyph> glyphs;
    long room = 0;                /* glyph lines allowed by StartCharMetrics */
    bool charmetrics = false;
    bool glyphsdone = false;      /* glyphs moved into the font record */
    bool kernpairs = false;
    // Set by a code above 0; if it stays false, the font is not treated as a symbol font at the
    // end.
    bool anycode = false;
    bool skipdirection = false;

    /* Moves the glyphs read so far into the font's arrays (once). */
    void materialise()
    {
        // Several places call this, so the flag keeps the arrays from being allocated again. Once
        // it is set, glyph_line refuses further glyphs.
        if (glyphsdone)
            return;
        glyphsdone = true;
        // Without glyph lines the font still gets glyph 0, so the arrays are not empty.
        if (glyphs.empty())
            glyphs.push_back({0, font->defWidth, ".notdef", true});
        font->numglyphs = (int) glyphs.size();
        fnt_alloc_arrays(font, FNT_MASK_WIDTHS | FNT_MASK_UNICODES | FNT_MASK_GLYPHNAMES |
                                   FNT_MASK_GCODES | FNT_MASK_CODEGIDS | FNT_MASK_UNIDIRECT |
                                   FNT_MASK_RANGES);
        // The names stored below are fresh copies, and this flag records that the font owns them.
        font->ownmask |= FNT_MASK_OWNGLYPHNAMES;
        bool lg3 = pdc_logg_is_enabled(pdc, 3, trc_font);
        for (int g = 0; g < font->numglyphs; g++) {
            const afm_glyph &gl = glyphs[(size_t) g];
            // A negative width is stored as 0.
            font->widths[g] = (pdc_ushort) std::clamp(gl.width, 0, 65535);
            if (gl.hasname)
                font->glyphnames[g] = fnt_strdup(pdc, gl.name.c_str());
            // Codes of 0 and below are not entered. The upper limit of 255 was enforced by
            // glyph_line, so the code fits both the byte and the table index.
            if (gl.code > 0) {
                font->gcodes[g] = (pdc_byte) gl.code;
                // The first glyph with a given code keeps it. If glyphs 5 and 9 both have code 65,
                // codegids[65] stays 5 although gcodes is set for both.
                if (font->codegids[gl.code] == 0)
                    font->codegids[gl.code] = (pdc_ushort) g;
            }
            // Glyph 0 is the .notdef placed ahead of the file's own glyphs, so the mapping starts
            // at 1.
            if (g > 0 && gl.hasname)
                fnt_t1_map_glyphname(font, g, gl.name.c_str(), pdc_false);
            if (lg3 && g > 0) {
                pdc_logg(pdc, "\t\t\tGID%4d: code%4d  U+%04X  width%4d", g, gl.code,
                         font->unicodes[g], gl.width);
                if (gl.hasname)
                    pdc_logg(pdc, "  \"%s\"", gl.name.c_str());
                pdc_logg(pdc, "\n");
            }
        }
        fnt_set__notdef(font);
    }

    // Turns a C or CH line into one glyph. The caller has made sure that w[1] exists. "C 65 ; WX
    // 722 ; N A" gives code 65, width 722 and name "A".
    void glyph_line(const std::vector<std::string> &w, bool hex)
    {
        // Glyphs are accepted after a StartCharMetrics with a positive count and before the arrays
        // are filled.
        if (!charmetrics || glyphsdone)
            throw syntax_error{};
        if ((long) glyphs.size() >= room) {
            /* more glyph lines than announced: the table grows, within the
             * limit of glyph ids */
            if (glyphs.size() >= 65535)
                throw syntax_error{};
            room = (long) glyphs.size() + 1;
        }
        int code = code_value(w[1], hex);
        if (code > 255)
            throw syntax_error{};
        // A line without a width entry keeps the default width known at this point, so a CharWidth
        // line has to come earlier to count.
        afm_glyph g{code, font->defWidth, std::string(), false};
        if (code > 0)
            anycode = true;
        // Entries not handled here, such as B, are stepped over word by word. The ++i below
        // consumes a value together with its key, so a glyph named "W" after N is not taken for a
        // width entry.
        for (size_t i = 2; i < w.size(); i++) {
            const std::string &k = w[i];
            if (k == "WX" || k == "W0X" || k == "W") {
                if (i + 1 >= w.size())
                    throw syntax_error{};
                g.width = int_part(w[++i]);
            } else if (k == "N") {
                if (i + 1 >= w.size())
                    throw syntax_error{};
                g.name = w[++i];
                g.hasname = true;
            }
        }
        glyphs.push_back(std::move(g));
    }

    // Stores one pair: "KPX A V -80" looks up A and V and stores -80 for them in that order.
    void kern_line(const std::vector<std::string> &w)
    {
        if (!kernpairs || w.size() < 4)
            throw syntax_error{};
        materialise();
        int left = fnt_glyphname2gid(font, w[1].c_str());
        int right = fnt_glyphname2gid(font, w[2].c_str());
        // Read before the names are judged, so a malformed number fails the file even if the pair
        // would be dropped.
        int value = int_part(w[3]);
        // A pair naming a glyph without an id above 0 is dropped silently, which includes pairs
        // with .notdef.
        if (left > 0 && right > 0)
            fnt_insert_kernval(font, left, right, value, 0);
    }
};

}  // namespace

// Returns 1 on success and 0 with an error message set. The data needs no terminating zero because
// reading is bounded by len. After a failure the font may already hold values from earlier lines,
// so the caller must not take it as untouched.
int fnt_read_afm(fnt_font *font, const pdc_byte *data, size_t len, const char *filename,
                 pdc_bool readkerning)
{
    pdc_core *pdc = font->pdc;
    const char *fname = filename != nullptr ? filename : "";
    afm_reader rd{font, pdc, len, readkerning != 0, {}};
    // Assumed to be a symbol font until a standard encoding scheme, or the absence of codes above
    // 0, shows otherwise.
    font->issymbfont = 1;
    font->defWidth = 250;
    const char *refused = nullptr;
    int lineno = 0;
    std::vector<std::string> w;
    size_t pos = 0;
    try {
        while (pos < len && refused == nullptr) {
            size_t st = pos;
            while (pos < len && data[pos] != '\n' && data[pos] != '\r')
                pos++;
            size_t en = pos;
            // A CR followed by LF is one line end, and a lone CR or LF is one too. Counting them
            // singly would double the line numbers in messages for files with CR LF.
            if (pos < len)
                pos += (data[pos] == '\r' && pos + 1 < len && data[pos + 1] == '\n') ? 2 : 1;
            lineno++;
            split_words((const char *) data + st, en - st, w);
            if (w.empty())
                continue;
            int key = lookup_key(w[0]);
            if (key == k_unknown) {
                pdc_warning(pdc, FNT_T1_E_AFM_KEY, w[0].c_str(), fname, nullptr, nullptr);
                continue;
            }
            // Tested before the skip below, which would otherwise swallow the line that ends it.
            if (key == k_EndDirection) {
                rd.skipdirection = false;
                continue;
            }
            if (rd.skipdirection)
                continue;
            // Stands ahead of the word count test because this key comes alone on its line; what
            // follows it is not read.
            if (key == k_EndFontMetrics)
                break;
            // Lets the cases below read w[1] freely, and passes over one-word lines such as
            // EndCharMetrics.
            if (w.size() < 2)
                continue;
            const std::string &v = w[1];
            switch (key) {
            case k_FontName:
                // Old strings are freed first, so a repeated FontName line replaces the name. The
                // name and the full name get separate copies, as they are freed separately.
                pdc_free(pdc, font->name);
                pdc_free(pdc, font->fullname);
                font->name = fnt_strdup(pdc, v.c_str());
                font->fullname = fnt_strdup(pdc, v.c_str());
                pdc_logg_cond(pdc, 1, trc_font, "\tPostScript font name: \"%s\"\n", font->name);
                break;
            case k_FamilyName: {
                std::string fam;
                // Joins the words again with single blanks, so separators such as commas in the
                // family name are lost.
                for (size_t i = 1; i < w.size(); i++) {
                    if (i > 1)
                        fam += ' ';
                    fam += w[i];
                }
                pdc_free(pdc, font->familyname);
                font->familyname = fnt_strdup(pdc, fam.c_str());
                pdc_logg_cond(pdc, 1, trc_font, "\tFont family name: \"%s\"\n", font->familyname);
                // A family name whose last word is "MM" marks a multiple-master font.
                font->type = w.back() == "MM" ? fnt_MMType1 : fnt_Type1;
                break;
            }
            case k_Weight:
                font->weight = fnt_check_weight(fnt_weightname2weight(v.c_str()));
                break;
            case k_ItalicAngle:
                font->italicAngle = real_value(v);
                break;
            case k_IsFixedPitch:
                // Any value other than "false", in whatever case, counts as fixed pitch.
                font->isFixedPitch = pdc_stricmp(v.c_str(), "false") == 0 ? 0 : 1;
                break;
            case k_FontBBox:
                // The key and four numbers make exactly five words.
                if (w.size() != 5)
                    throw syntax_error{};
                font->llx = real_value(w[1]);
                font->lly = real_value(w[2]);
                font->urx = real_value(w[3]);
                font->ury = real_value(w[4]);
                break;
            case k_UnderlinePosition: font->underlinePosition = int_part(v); break;
            case k_UnderlineThickness: font->underlineThickness = int_part(v); break;
            case k_CapHeight: font->capHeight = int_part(v); break;
            case k_XHeight: font->xHeight = int_part(v); break;
            case k_Ascender: font->ascender = int_part(v); break;
            case k_Descender: font->descender = int_part(v); break;
            case k_StdHW: font->StdHW = int_part(v); break;
            case k_StdVW: font->StdVW = int_part(v); break;
            case k_CharWidth:
                // Sets the width for later glyph lines that state none, and implies fixed pitch.
                font->defWidth = int_part(v);
                font->isFixedPitch = 1;
                break;
            case k_EncodingScheme:
                if (pdc_stricmp(v.c_str(), "StandardEncoding") == 0 ||
                    pdc_stricmp(v.c_str(), "AdobeStandardEncoding") == 0)
                    font->issymbfont = 0;
                break;
            case k_StartDirection:
                // Metrics for a direction other than 0 are skipped up to EndDirection.
                if (v != "0")
                    rd.skipdirection = true;
                break;
            case k_StartCharMetrics: {
                long n = count_value(v);
                // A count of 0 opens no table, and a second StartCharMetrics does not reset the
                // first.
                if (n > 0 && !rd.charmetrics) {
                    /* a C line takes at least four bytes */
                    long bound = (long) std::min<size_t>(len / 4 + 1, 65530);
                    // In a file of 2000 bytes a stated count of 1000 is cut to 2000 / 4 + 1 = 501,
                    // giving room for 506. With the upper bound the sum is 65535, the limit
                    // glyph_line uses.
                    rd.room = std::min(n, bound) + 5;
                    rd.glyphs.reserve((size_t) rd.room);
                    // Takes glyph id 0, so glyphs from the file start at 1 and an id of 0 can mean
                    // "not found".
                    rd.glyphs.push_back({0, font->defWidth, ".notdef", true});
                    rd.charmetrics = true;
                    pdc_logg_cond(pdc, 3, trc_font, "\t\tNumber of GIDs: %3d\n", (int) n);
                }
                break;
            }
            case k_C:
            case k_CH:
                rd.glyph_line(w, key == k_CH);
                break;
            case k_StartKernPairs:
            case k_StartKernPairs0:
                if (rd.readkerning) {
                    long n = count_value(v);
                    if (n > 0) {
                        // The pairs name their glyphs, so the names must be in the font's arrays
                        // before the first pair is looked up.
                        rd.materialise();
                        /* a KPX line takes at least eight bytes */
                        long bound = (long) std::min<size_t>(len / 8 + 1, INT_MAX / 2);
                        // A further kerning block adds to the existing table and does not allocate
                        // it anew.
                        if (font->kernpairs == nullptr) {
                            font->kerncapacity = (int) std::min(n, bound);
                            font->kerningpairs = 0;
                            fnt_alloc_arrays(font, FNT_MASK_KERNPAIRS);
                        }
                        rd.kernpairs = true;
                    }
                }
                break;
            case k_KP:
            case k_KPH:
            case k_KPX:
                // Without kerning wanted, pair lines are passed over unchecked, just like the
                // start line above.
                if (rd.readkerning)
                    rd.kern_line(w);
                break;
            case k_StartMasterFontMetrics:
                // Setting the reason ends the loop at its next test, and the message is made after
                // it.
                refused = "AMFM";
                break;
            case k_StartCompFontMetrics:
                refused = "ACFM";
                break;
            case k_IsCIDFont:
                if (v == "true")
                    refused = "CID font";
                break;
            // Known keys without a case end here quietly; having them in the table spares them the
            // unknown-key warning.
            default:
                break;
            }
        }
        /* a StartMasterFontMetrics or StartCompFontMetrics line alone */
        if (refused == nullptr && lineno > 0) {
            /* nothing */
        }
    } catch (const syntax_error &) {
        pdc_set_errmsg(pdc, PDC_E_FILE_SYNTAX_ERR, "AFM ", fname,
                       pdc_errprintf(pdc, "%d", lineno), nullptr);
        return 0;
    }
    if (refused != nullptr) {
        pdc_set_errmsg(pdc, FNT_T1_E_METRICS_KIND, refused, nullptr, nullptr, nullptr);
        return 0;
    }
    // A font name is required. The line number reported is that of the last line read.
    if (font->name == nullptr) {
        pdc_set_errmsg(pdc, PDC_E_FILE_SYNTAX_ERR, "AFM ", fname,
                       pdc_errprintf(pdc, "%d", lineno), nullptr);
        return 0;
    }
    if (!rd.anycode)
        font->issymbfont = 0;
    // Fills the arrays for a file without a kerning block, and does nothing if that has happened
    // already.
    rd.materialise();
    // Without a FamilyName line the type may still be open, and Type 1 is taken.
    if (font->type == fnt_unknownType)
        font->type = fnt_Type1;
    return 1;
}
