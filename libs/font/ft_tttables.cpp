/* TrueType tables: head, hhea, maxp, hmtx, name, post, OS/2, SING, the font
 * values and widths; cmap subtables, the font mappings and the built-in
 * encoding of a font. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ft_truetype.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// Lets callers skip the preparation of log text, such as the code page list of OS/2, when it would
// not be written.
bool logg(pdc_core *pdc, int level)
{
    return pdc_logg_is_enabled(pdc, level, trc_font) != 0;
}

// Converts font units to the 1000-unit em of fnt_font and rounds to the nearest integer. With 2048
// units per em, 1434 gives 700.195 and so 700, and -512 gives -250.
int scale(tt_file *ttf, double v)
{
    // A value of 0, as before any table has set it, would divide by zero; 1000 leaves the numbers
    // unchanged.
    double u = ttf->unitsperem ? ttf->unitsperem : 1000;
    double r = v * 1000.0 / u;
    // Negative values are mirrored before floor, so that halves round away from zero on both
    // sides: 2.5 gives 3 and -2.5 gives -3, where floor(r + 0.5) alone would give -2.
    return (int) (r < 0 ? -std::floor(-r + 0.5) : std::floor(r + 0.5));
}

/* UTF-16BE bytes to UTF-8, new memory; unpaired surrogates give U+FFFD. */
char *utf16be_to_utf8(pdc_core *pdc, const pdc_byte *s, int len)
{
    // A two-byte unit grows to at most three bytes, and a surrogate pair stays at four, so twice
    // the length is enough; the extra bytes hold the terminator even for empty input.
    char *out = (char *) pdc_malloc(pdc, (size_t) len * 2 + 4, "utf16be_to_utf8");
    int o = 0;
    // The condition needs a complete unit, so an odd last byte is dropped.
    for (int i = 0; i + 1 < len; i += 2) {
        pdc_uint32 c = (pdc_uint32) ((s[i] << 8) | s[i + 1]);
        // A high surrogate needs two more bytes behind it. One that ends the string fails this
        // test and falls to the next branch, which replaces it.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < len) {
            pdc_uint32 lo = (pdc_uint32) ((s[i + 2] << 8) | s[i + 3]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = U+1F600. The index then moves past the low half as well.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                // The unit after the broken one is not consumed, so D83D 0041 becomes U+FFFD
                // followed by the letter A.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[o++] = (char) c;
        } else if (c < 0x800) {
            out[o++] = (char) (0xC0 | (c >> 6));
            out[o++] = (char) (0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Four, six and six bits go into the three bytes: U+20AC becomes E2 82 AC.
            out[o++] = (char) (0xE0 | (c >> 12));
            out[o++] = (char) (0x80 | ((c >> 6) & 0x3F));
            out[o++] = (char) (0x80 | (c & 0x3F));
        } else {
            out[o++] = (char) (0xF0 | (c >> 18));
            out[o++] = (char) (0x80 | ((c >> 12) & 0x3F));
            out[o++] = (char) (0x80 | ((c >> 6) & 0x3F));
            out[o++] = (char) (0x80 | (c & 0x3F));
        }
    }
    out[o] = 0;
    return out;
}

}  // namespace

/* ---- head, hhea, maxp, hmtx ---- */

void fnt_tt_get_tab_head(tt_file *ttf)
{
    // The table is required unless the font is already known as a glyphlet, so SING has to be read
    // before this for the exemption to work.
    tt_headrec *h = (tt_headrec *) fnt_tt_get_tab(ttf, "head", sizeof(tt_headrec), !ttf->glyphlet,
                                                  nullptr);
    if (h == nullptr)
        return;
    // The record is attached to ttf before its fields are read; if a read raises an exception, the
    // record can still be reached through ttf.
    ttf->head = h;
    // The reads follow the table layout without seeking. Leaving one out or changing its width
    // shifts all the fields after it.
    h->version = fnt_tt_get_long(ttf);
    h->fontRevision = fnt_tt_get_long(ttf);
    h->checkSumAdjustment = fnt_tt_get_ulong(ttf);
    h->magicNumber = fnt_tt_get_ulong(ttf);
    h->flags = fnt_tt_get_ushort(ttf);
    h->unitsPerEm = fnt_tt_get_ushort(ttf);
    h->created[0] = fnt_tt_get_long(ttf);
    h->created[1] = fnt_tt_get_long(ttf);
    h->modified[0] = fnt_tt_get_long(ttf);
    h->modified[1] = fnt_tt_get_long(ttf);
    h->xMin = fnt_tt_get_short(ttf);
    h->yMin = fnt_tt_get_short(ttf);
    h->xMax = fnt_tt_get_short(ttf);
    h->yMax = fnt_tt_get_short(ttf);
    h->macStyle = fnt_tt_get_ushort(ttf);
    h->lowestRecPPEM = fnt_tt_get_ushort(ttf);
    h->fontDirectionHint = fnt_tt_get_short(ttf);
    h->indexToLocFormat = fnt_tt_get_short(ttf);
    h->glyphDataFormat = fnt_tt_get_short(ttf);
    // This replaces a value taken from SING when head is read later. Every call of scale depends
    // on it, so no width or font value should be computed earlier.
    ttf->unitsperem = h->unitsPerEm;
}

void fnt_tt_get_tab_hhea(tt_file *ttf)
{
    tt_hhearec *h = (tt_hhearec *) fnt_tt_get_tab(ttf, "hhea", sizeof(tt_hhearec), !ttf->glyphlet,
                                                  nullptr);
    if (h == nullptr)
        return;
    ttf->hhea = h;
    h->version = fnt_tt_get_long(ttf);
    h->ascender = fnt_tt_get_short(ttf);
    h->descender = fnt_tt_get_short(ttf);
    h->lineGap = fnt_tt_get_short(ttf);
    h->advanceWidthMax = fnt_tt_get_short(ttf);
    h->minLeftSideBearing = fnt_tt_get_short(ttf);
    h->minRightSideBearing = fnt_tt_get_short(ttf);
    h->xMaxExtent = fnt_tt_get_short(ttf);
    h->caretSlopeRise = fnt_tt_get_short(ttf);
    h->caretSlopeRun = fnt_tt_get_short(ttf);
    h->caretOffset = fnt_tt_get_short(ttf);
    // The reserved words are read to keep the position in step; the pair count that hmtx depends
    // on is the last field behind them.
    h->res1 = fnt_tt_get_short(ttf);
    h->res2 = fnt_tt_get_short(ttf);
    h->res3 = fnt_tt_get_short(ttf);
    h->res4 = fnt_tt_get_short(ttf);
    h->metricDataFormat = fnt_tt_get_short(ttf);
    h->numberOfHMetrics = fnt_tt_get_ushort(ttf);
}

void fnt_tt_get_tab_maxp(tt_file *ttf)
{
    tt_maxprec *m = (tt_maxprec *) fnt_tt_get_tab(ttf, "maxp", sizeof(tt_maxprec), !ttf->glyphlet,
                                                  nullptr);
    if (m == nullptr)
        return;
    ttf->maxp = m;
    m->version = fnt_tt_get_long(ttf);
    m->numGlyphs = fnt_tt_get_ushort(ttf);
    // 0x00010000 is version 1.0. Version 0.5, used with CFF outlines, ends after the glyph count,
    // and reading on would take bytes from outside the table.
    if (m->version == 0x00010000) {
        // The list follows the order of the fields in the file, so it cannot be rearranged freely.
        pdc_ushort *f[] = {&m->maxPoints, &m->maxContours, &m->maxCompositePoints,
                           &m->maxCompositeContours, &m->maxZones, &m->maxTwilightPoints,
                           &m->maxStorage, &m->maxFunctionDefs, &m->maxInstructionDefs,
                           &m->maxStackElements, &m->maxSizeOfInstructions,
                           &m->maxComponentElements, &m->maxComponentDepth};
        for (pdc_ushort *p : f)
            *p = fnt_tt_get_ushort(ttf);
    }
    // hmtx derives the length of its bearing array from this count, and the post reader may raise
    // it, so maxp has to come before both.
    ttf->glyphcount = m->numGlyphs;
    pdc_logg_cond(ttf->pdc, 5, trc_font, "\t\tNumber of glyphs (maxp table): %d\n",
                  ttf->glyphcount);
}

void fnt_tt_get_tab_hmtx(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    // A missing table is accepted at this point and leaves ttf->hmtx null. fnt_tt_gid2width then
    // serves a glyphlet from the CFF widths and asserts for other fonts.
    if (fnt_tt_tag2idx(ttf, "hmtx") < 0)
        return;
    // hhea tells how many pairs the table holds and maxp how many glyphs there are, so both have
    // to be loaded first.
    fnt_tt_assert(ttf, ttf->hhea);
    fnt_tt_assert(ttf, ttf->maxp);
    int nm = ttf->hhea->numberOfHMetrics;
    // At least one pair must exist, because fnt_tt_gid2width falls back on the last one; more
    // pairs than glyphs would contradict maxp and make the tail length negative.
    if (nm == 0 || ttf->glyphcount < nm)
        fnt_tt_error(ttf);
    /* the table must hold what it announces before anything is allocated */
    if ((size_t) fnt_tt_get_tab_length(ttf, "hmtx") < 4 * (size_t) nm)
        fnt_tt_error(ttf);
    tt_hmtxrec *h = (tt_hmtxrec *) fnt_tt_get_tab(ttf, "hmtx", sizeof(tt_hmtxrec), pdc_false,
                                                  nullptr);
    ttf->hmtx = h;
    h->metrics = (tt_metric *) pdc_calloc(pdc, sizeof(tt_metric) * (size_t) nm, "hmtx");
    for (int i = 0; i < nm; i++) {
        h->metrics[i].advanceWidth = fnt_tt_get_short(ttf);
        h->metrics[i].lsb = fnt_tt_get_short(ttf);
    }
    // Glyphs without a pair of their own store just a bearing. With 100 glyphs and 98 pairs, two
    // bearings follow, and the table needs 4 * 98 + 2 * 2 = 396 bytes.
    int nl = ttf->glyphcount - nm;
    if (nl > 0) {
        // The first length check covered the pairs alone; this one adds the tail, again before its
        // array is allocated.
        if ((size_t) fnt_tt_get_tab_length(ttf, "hmtx") < 4 * (size_t) nm + 2 * (size_t) nl)
            fnt_tt_error(ttf);
        h->lsbs = (pdc_short *) pdc_calloc(pdc, sizeof(pdc_short) * (size_t) nl, "hmtx");
        for (int i = 0; i < nl; i++)
            h->lsbs[i] = fnt_tt_get_short(ttf);
    }
}

// Advance of a glyph in 1/1000 em. Ordinary fonts take it from hmtx; a glyphlet may lack the
// tables and then uses its CFF widths or a default.
int fnt_tt_gid2width(tt_file *ttf, int gid)
{
    if (ttf->glyphlet && (ttf->hmtx == nullptr || ttf->hhea == nullptr)) {
        // The widths are indexed by glyph, so the glyph has to lie within glyphcount; others get
        // the default below.
        if (ttf->cff != nullptr && ttf->cff->cffwidths != nullptr && gid >= 0 &&
            gid < ttf->glyphcount)
            return scale(ttf, ttf->cff->cffwidths[gid]);
        // One full em, already in the target unit and therefore not scaled.
        return 1000;
    }
    fnt_tt_assert(ttf, ttf->hmtx);
    fnt_tt_assert(ttf, ttf->hhea);
    int nm = ttf->hhea->numberOfHMetrics;
    // Glyphs behind the last pair repeat its advance, so a fixed-pitch font may store one pair for
    // all its glyphs. A negative glyph number is treated as glyph 0.
    int i = std::min(std::max(gid, 0), nm - 1);
    // The field is a signed short, so an advance of 40000 arrives here as -25536; the cast to
    // pdc_ushort restores it before scaling.
    int adv = ttf->hmtx->metrics[i].advanceWidth;
    /* advances are unsigned; the value 0xFFFF is taken as no advance */
    int a = adv == -1 ? 0 : (pdc_ushort) adv;
    return scale(ttf, a);
}

/* ---- name ---- */

int fnt_tt_get_tab_name(tt_file *ttf)
{
    // Has two modes. With ttf->searchname set it reports whether a family, full or PostScript name
    // equals it; otherwise it picks one record for each of these names and stores the strings in
    // ttf. The records are loaded on the first call and reused later, so several names can be
    // searched in turn.
    pdc_core *pdc = ttf->pdc;
    pdc_uint32 taboff = 0;
    tt_namerec *n = ttf->name;
    if (n == nullptr) {
        n = (tt_namerec *) fnt_tt_get_tab(ttf, "name", sizeof(tt_namerec), !ttf->glyphlet, &taboff);
        // A glyphlet may lack the table; its names were already set from SING, so this is not a
        // failure.
        if (n == nullptr)
            return 1;
        ttf->name = n;
        n->format = fnt_tt_get_ushort(ttf);
        /* format 1 adds language-tag records behind the name records */
        if (n->format > 1)
            fnt_tt_error(ttf);
        n->count = fnt_tt_get_ushort(ttf);
        n->offset = fnt_tt_get_ushort(ttf);
        pdc_logg_cond(pdc, 1, trc_font, "\tRecords in name table of format %d: %d:\n",
                      n->format, n->count);
        if (n->count == 0)
            fnt_tt_error(ttf);
        n->records = (tt_namerec_entry *) pdc_calloc(
            pdc, sizeof(tt_namerec_entry) * n->count, "fnt_tt_get_tab_name");
        for (int i = 0; i < n->count; i++) {
            tt_namerec_entry &r = n->records[i];
            r.platform = fnt_tt_get_ushort(ttf);
            r.encoding = fnt_tt_get_ushort(ttf);
            r.language = fnt_tt_get_ushort(ttf);
            r.nameid = fnt_tt_get_ushort(ttf);
            r.length = fnt_tt_get_ushort(ttf);
            r.offset = fnt_tt_get_ushort(ttf);
        }
    } else {
        // The records are in memory on a later call, but the strings are not, and their position
        // depends on where the table starts.
        taboff = ttf->dir[fnt_tt_tag2idx(ttf, "name")].offset;
    }
    long strbase = (long) taboff + n->offset;
    bool searching = ttf->searchname != nullptr;

    /* the bytes of one record, in new memory, terminated */
    auto read_string = [&](const tt_namerec_entry &r) {
        /* four zero bytes: a Macintosh name may begin with FE FF */
        char *s = (char *) pdc_malloc(pdc, (size_t) r.length + 4, "fnt_tt_get_tab_name");
        // The buffer has no owner yet. If the seek or the read fails, it is freed here before the
        // exception goes on to the caller.
        pdc_try_frame frame(pdc);
        try {
            fnt_tt_seek(ttf, strbase + r.offset);
            fnt_tt_read(ttf, s, r.length);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_free(pdc, s);
            pdc_rethrow(pdc);
        }
        std::memset(s + r.length, 0, 4);
        return s;
    };

    // Family, full and PostScript name. The position in this array is also the pass number and the
    // index in chosen and names, so the three have to stay in step.
    static const int ids[3] = {1, 4, 6};
    // Record indexes, with -1 for a name that was not found. Choosing indexes first means that
    // strings are read just for the winners.
    int chosen[3] = {-1, -1, -1};
    bool final_[3] = {false, false, false};
    // One pass over the records per name kind. The first pass also logs the records and picks up
    // the Macintosh notice.
    for (int pass = 0; pass < 3; pass++) {
        for (int i = 0; i < n->count; i++) {
            const tt_namerec_entry &r = n->records[i];
            if (pass == 0) {
                if (logg(pdc, 5))
                    pdc_logg_cond(pdc, 5, trc_font,
                                  "\t\t\t%2d. platformID: %d\n\t\t\t    encodingID: %d\n"
                                  "\t\t\t    languageID: %d (%04X)\n\t\t\t    nameID:     %d\n"
                                  "\t\t\t    length:     %d\n\t\t\t    offset:     %d\n",
                                  i, r.platform, r.encoding, r.language, r.language, r.nameid,
                                  r.length, r.offset);
                if (ttf->macnotice == nullptr && r.platform == 1 && r.encoding == 0 &&
                    r.language == 0 && r.nameid == 0)
                    ttf->macnotice = read_string(r);
            }
            if (r.nameid != ids[pass] || r.length == 0)
                continue;
            if (searching) {
                bool match = false;
                // Windows names are UTF-16BE like the search name, so equal lengths and equal
                // bytes decide, and case matters.
                if (r.platform == 3 && r.length == ttf->searchnamelen) {
                    char *s = read_string(r);
                    match = std::memcmp(s, ttf->searchname, r.length) == 0;
                    pdc_free(pdc, s);
                } else if (r.platform == 1 && r.language == 0 &&
                           ttf->searchnamelen == 2 * r.length) {
                    /* Macintosh bytes against the UTF-16BE name, byte as code */
                    char *s = read_string(r);
                    // A Macintosh name has one byte where the search name has two: 00 41 matches
                    // the byte 41. A nonzero high byte can never match.
                    match = true;
                    for (int k = 0; k < r.length && match; k++)
                        match = ttf->searchname[2 * k] == 0 &&
                                ttf->searchname[2 * k + 1] == (pdc_byte) s[k];
                    pdc_free(pdc, s);
                }
                // The first match ends the search; no name in ttf has been changed.
                if (match)
                    return 1;
                continue;
            }
            // Set once a US English Windows record was found, after which no later record can
            // replace it.
            if (final_[pass])
                continue;
            // Until a record with language 0x0409 turns up, the last suitable one wins. A German
            // Windows name is thus replaced by an English Macintosh name behind it, and both by a
            // US English Windows name.
            if (r.platform == 3) {
                chosen[pass] = i;
                if (r.language == 0x0409)
                    final_[pass] = true;
            } else if (r.platform == 1 && r.language == 0) {
                chosen[pass] = i;
            }
        }
    }
    if (searching)
        return 0;

    // The strings are collected here first. If reading or converting one fails, they are freed and
    // the names already in ttf stay as they were.
    char *names[3] = {nullptr, nullptr, nullptr};
    pdc_try_frame frame(pdc);
    try {
        for (int k = 0; k < 3; k++) {
            if (chosen[k] < 0)
                continue;
            const tt_namerec_entry &r = n->records[chosen[k]];
            char *s = read_string(r);
            // Windows strings are converted to UTF-8, and the buffer with the raw bytes is then
            // released. Macintosh strings keep their bytes.
            if (r.platform == 3) {
                pdc_logg_cond(pdc, 6, trc_font, "\t\tname conversion (nameID %d):\n", ids[k]);
                char *u = utf16be_to_utf8(pdc, (const pdc_byte *) s, r.length);
                pdc_free(pdc, s);
                s = u;
            }
            // An empty name and the text 00 count as missing, so the substitutions below apply to
            // them.
            if (std::strcmp(s, "00") == 0 || s[0] == 0) {
                pdc_free(pdc, s);
                s = nullptr;
            }
            names[k] = s;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        for (char *s : names)
            pdc_free(pdc, s);
        pdc_rethrow(pdc);
    }
    pdc_free(pdc, ttf->familyname);
    pdc_free(pdc, ttf->fullname);
    pdc_free(pdc, ttf->psname);
    ttf->familyname = names[0];
    ttf->fullname = names[1];
    ttf->psname = names[2];
    // A family name alone does not identify a font. It is dropped too, which leaves all three
    // names null together with the error message.
    if (ttf->psname == nullptr && ttf->fullname == nullptr) {
        pdc_free(pdc, ttf->familyname);
        ttf->familyname = nullptr;
        fnt_set_errmsg<FNT_E_TT_NONAME>(pdc);
        return 0;
    }
    // The order matters: at least one of the full and PostScript names exists, so after these
    // first two steps both do, and the family name can be copied from the full name. Copies are
    // made because the three are freed separately.
    if (ttf->psname == nullptr)
        ttf->psname = fnt_strdup(pdc, ttf->fullname);
    if (ttf->fullname == nullptr)
        ttf->fullname = fnt_strdup(pdc, ttf->psname);
    if (ttf->familyname == nullptr)
        ttf->familyname = fnt_strdup(pdc, ttf->fullname);
    return 1;
}

/* ---- post ---- */

namespace {

/* The Unicode value of each standard Macintosh glyph name (post format 1). */
const pdc_ushort tt_macglyph_to_unicode[258] = {
    0x0000, 0x0000, 0x0002, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032,
    0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D,
    0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048,
    0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E,
    0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069,
    0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x00C4,
    0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1,
    0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0,
    0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8,
    0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC,
    0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF,
    0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E,
    0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3,
    0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8,
    0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, 0x0141, 0x0142, 0x0160, 0x0161, 0x017D,
    0x017E, 0x00A6, 0x00D0, 0x00F0, 0x00DD, 0x00FD, 0x00DE, 0x00FE, 0x2212, 0x00D7, 0x00B9,
    0x00B2, 0x00B3, 0x00BD, 0x00BC, 0x00BE, 0x20A3, 0x011E, 0x011F, 0x0130, 0x015E, 0x015F,
    0x0106, 0x0107, 0x010C, 0x010D, 0x0111,
};

}  // namespace

void fnt_tt_get_tab_post(tt_file *ttf)
{
    // Reads the fixed header and then, for formats 1 and 2, builds font->glyphnames. Other formats
    // leave the names alone. It may raise both font->numglyphs and ttf->glyphcount.
    pdc_core *pdc = ttf->pdc;
    pdc_uint32 taboff = 0;
    tt_postrec *p = (tt_postrec *) fnt_tt_get_tab(ttf, "post", sizeof(tt_postrec), !ttf->glyphlet,
                                                  &taboff);
    if (p == nullptr)
        return;
    ttf->post = p;
    pdc_uint32 tablen = fnt_tt_get_tab_length(ttf, "post");
    p->formatType = fnt_tt_get_long(ttf);
    // The angle is a signed 16.16 number: 0xFFF38000 is -819200, and divided by 65536 that is
    // -12.5 degrees.
    p->italicAngle = fnt_tt_get_long(ttf) / 65536.0;
    p->underlinePosition = fnt_tt_get_short(ttf);
    p->underlineThickness = fnt_tt_get_short(ttf);
    p->isFixedPitch = fnt_tt_get_ulong(ttf);
    p->minMemType42 = fnt_tt_get_ulong(ttf);
    p->maxMemType42 = fnt_tt_get_ulong(ttf);
    p->minMemType1 = fnt_tt_get_ulong(ttf);
    p->maxMemType1 = fnt_tt_get_ulong(ttf);
    // A default for formats without a count of their own; formats 1 and 2 replace it.
    p->numberOfGlyphs = ttf->glyphcount;
    pdc_logg_cond(pdc, 1, trc_font, "\tPostScript table \"post\" for version %f found%s\n",
                  p->formatType / 65536.0,
                  p->formatType == 0x00025000 ? " (deprecated, not supported)"
                  : p->formatType == 0x00030000 ? " (no information available)" : "");

    // Name index per glyph for format 2. It stays null for format 1, where the glyph number itself
    // is the index.
    pdc_ushort *index = nullptr;
    bool byglyph = false;
    bool build = false;
    if (p->formatType == 0x00010000) {
        p->numberOfGlyphs = 258;
        build = !ttf->noglyphnames;
    } else if (p->formatType == 0x00020000) {
        p->numberOfGlyphs = fnt_tt_get_ushort(ttf);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tNumber of glyphs (post table): %d\n",
                      p->numberOfGlyphs);
        // The count has been recorded and logged, but the caller asked for no names, so neither
        // indexes nor strings are read.
        if (ttf->noglyphnames)
            return;
        // 32 bytes of header and 2 of glyph count come before the index array, so the table must
        // hold 34 bytes and two more per glyph.
        if ((size_t) tablen < 34 + 2 * (size_t) p->numberOfGlyphs)
            fnt_tt_error(ttf);
        // The spare entry keeps the request above zero bytes when the table lists no glyphs.
        index = (pdc_ushort *) pdc_calloc(pdc, sizeof(pdc_ushort) * (p->numberOfGlyphs + 1),
                                          "fnt_tt_get_tab_post");
        int ncustom = 0;
        bool bad = false;
        pdc_try_frame frame(pdc);
        try {
            for (int i = 0; i < p->numberOfGlyphs; i++) {
                pdc_ushort v = fnt_tt_get_ushort(ttf);
                index[i] = v;
                // Once names go by glyph number, the remaining index values no longer matter for
                // the number of strings.
                if (byglyph)
                    continue;
                if (v >= 258 && v <= 32767) {
                    // Indexes from 258 on refer to the table's own strings. The highest one
                    // decides how many are needed: 260 is string 2 and asks for three.
                    ncustom = std::max(ncustom, v - 257);
                } else if (v >= 32768 && v <= 65534) {
                    char num[16];
                    std::snprintf(num, sizeof num, "%d", v);
                    // Values from 32768 to 65534 lead to a warning and the loss of all names of
                    // the table; the font itself goes on loading.
                    fnt_warning<FNT_E_TT_BADPOST>(pdc, num);
                    bad = true;
                    break;
                } else if (v == 65535) {
                    // The value 65535 switches the whole table to naming by position: string g - 1
                    // belongs to glyph g, and glyph 0 has none.
                    byglyph = true;
                    ncustom = p->numberOfGlyphs - 1;
                }
            }
            if (!bad && ncustom > 0) {
                fnt_tt_seek(ttf, (long) taboff + 34 + 2 * p->numberOfGlyphs);
                // The array starts zeroed, so strings that the table announces but does not hold
                // stay null and their glyphs get no name.
                p->glyphnames = (char **) pdc_calloc(pdc, sizeof(char *) * (size_t) ncustom,
                                                     "fnt_tt_get_tab_post");
                p->numstrings = ncustom;
                long end = (long) taboff + (long) tablen;
                for (int i = 0; i < ncustom; i++) {
                    /* a table may hold fewer strings than its indexes name */
                    if (fnt_tt_tell(ttf) >= end)
                        break;
                    // Each string begins with a length byte. It is at most 255, so the buffer of
                    // 256 holds any of them; the bytes carry no terminator, hence the copy with an
                    // explicit length.
                    int len = fnt_tt_get_byte(ttf);
                    char name[256];
                    fnt_tt_read(ttf, name, (size_t) len);
                    p->glyphnames[i] = fnt_strdup(pdc, name, (size_t) len);
                }
                build = true;
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_free(pdc, index);
            pdc_rethrow(pdc);
        }
    }

    if (build) {
        fnt_font *font = ttf->font;
        // The two tables may disagree on the count. Taking the larger one gives every glyph of
        // either a place in the arrays.
        int n = std::max(p->numberOfGlyphs, ttf->glyphcount);
        // The old names go before numglyphs changes, while that count still belongs to the old
        // array.
        fnt_cleanup_font_glyphnames(font);
        font->numglyphs = n;
        fnt_alloc_arrays(font, FNT_MASK_GLYPHNAMES);
        // The second flag records that the strings belong to the font as well, not just the array;
        // the names stored below are therefore all separate allocations.
        font->ownmask |= FNT_MASK_GLYPHNAMES | FNT_MASK_OWNGLYPHNAMES;
        for (int g = 0; g < p->numberOfGlyphs && g < n; g++) {
            char *name = nullptr;
            if (byglyph) {
                // The string is handed over to the font and cleared in the table record, so it has
                // one owner. This works because a string serves exactly one glyph in this mode.
                if (g > 0 && g - 1 < p->numstrings) {
                    name = p->glyphnames[g - 1];
                    p->glyphnames[g - 1] = nullptr;
                }
            } else {
                int idx = index != nullptr ? index[g] : g;
                // 0 to 257 are the standard Macintosh names; 258 is the first custom string.
                if (idx > 257) {
                    int k = idx - 258;
                    // Copied rather than moved, because several glyphs may carry the same index.
                    if (k < p->numstrings && p->glyphnames[k] != nullptr)
                        name = fnt_strdup(pdc, p->glyphnames[k]);
                } else {
                    // Zero marks the entries without a usable Unicode value, among them the first
                    // two; such glyphs keep a null name.
                    pdc_ushort uv = tt_macglyph_to_unicode[idx];
                    if (uv != 0) {
                        const char *gn = pdc_unicode2glyphname(pdc, uv);
                        if (gn != nullptr)
                            name = pdc_strdup(pdc, gn);
                    }
                }
            }
            font->glyphnames[g] = name;
        }
        // Later steps see the larger count. hmtx sizes its bearing tail from it, so reading hmtx
        // after this could demand more bytes than the table has.
        ttf->glyphcount = n;
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tNumber of glyphs (taken maximum): %d\n", n);
    }
    pdc_free(pdc, index);
}

/* ---- OS/2 ---- */

const int cpflag2cp[64] = {
    1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 0, 0, 0, 0, 0, 0, 0,
    0, 874, 932, 936, 949, 950, 1361, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    869, 866, 865, 864, 863, 862, 861, 860, 857, 855, 852, 775, 737, 708, 850, 437,
};

// Entry k belongs to code page bit 17 + k. Korean comes before Traditional Chinese here, the
// reverse of the cmap encoding order in tt_cmapenc2charcoll.
const int cpflag2charcoll[4] = {cc_japanese, cc_simplified_chinese, cc_korean,
                               cc_traditional_chinese};

void fnt_tt_get_tab_OS_2(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    // The table is optional here, but fnt_tt_prepare_font_mappings later refuses a symbolic font
    // without it.
    tt_os2rec *o = (tt_os2rec *) fnt_tt_get_tab(ttf, "OS/2", sizeof(tt_os2rec), pdc_false, nullptr);
    if (o == nullptr)
        return;
    ttf->os2 = o;
    o->version = fnt_tt_get_ushort(ttf);
    o->xAvgCharWidth = fnt_tt_get_short(ttf);
    o->usWeightClass = fnt_tt_get_ushort(ttf);
    o->usWidthClass = fnt_tt_get_ushort(ttf);
    o->fsType = fnt_tt_get_ushort(ttf);
    o->ySubscriptXSize = fnt_tt_get_short(ttf);
    o->ySubscriptYSize = fnt_tt_get_short(ttf);
    o->ySubscriptXOffset = fnt_tt_get_short(ttf);
    o->ySubscriptYOffset = fnt_tt_get_short(ttf);
    o->ySuperscriptXSize = fnt_tt_get_short(ttf);
    o->ySuperscriptYSize = fnt_tt_get_short(ttf);
    o->ySuperscriptXOffset = fnt_tt_get_short(ttf);
    o->ySuperscriptYOffset = fnt_tt_get_short(ttf);
    o->yStrikeoutSize = fnt_tt_get_short(ttf);
    o->yStrikeoutPosition = fnt_tt_get_short(ttf);
    o->sFamilyClass = fnt_tt_get_short(ttf);
    fnt_tt_read(ttf, o->panose, 10);
    o->ulUnicodeRange1 = fnt_tt_get_ulong(ttf);
    o->ulUnicodeRange2 = fnt_tt_get_ulong(ttf);
    o->ulUnicodeRange3 = fnt_tt_get_ulong(ttf);
    o->ulUnicodeRange4 = fnt_tt_get_ulong(ttf);
    // The vendor ID has four characters and no terminator in the file, so one is added.
    fnt_tt_read(ttf, o->achVendID, 4);
    o->achVendID[4] = 0;
    o->fsSelection = fnt_tt_get_ushort(ttf);
    o->usFirstCharIndex = fnt_tt_get_ushort(ttf);
    o->usLastCharIndex = fnt_tt_get_ushort(ttf);
    o->sTypoAscender = fnt_tt_get_short(ttf);
    o->sTypoDescender = fnt_tt_get_short(ttf);
    o->sTypoLineGap = fnt_tt_get_short(ttf);
    o->usWinAscent = fnt_tt_get_ushort(ttf);
    o->usWinDescent = fnt_tt_get_ushort(ttf);
    // Newer versions append fields: 1 adds the code page ranges, 2 the heights and the three
    // values after them. Reading them from an older table would run into foreign bytes.
    if (o->version > 0) {
        o->ulCodePageRange1 = fnt_tt_get_ulong(ttf);
        o->ulCodePageRange2 = fnt_tt_get_ulong(ttf);
    }
    if (o->version > 1) {
        o->sxHeight = fnt_tt_get_short(ttf);
        o->sCapHeight = fnt_tt_get_short(ttf);
        o->usDefaultChar = fnt_tt_get_ushort(ttf);
        o->usBreakChar = fnt_tt_get_ushort(ttf);
        o->usMaxContext = fnt_tt_get_ushort(ttf);
    } else {
        // fnt_set_tt_fontvalues tests for this mark and leaves the font's own heights untouched.
        // Zero would not do, as it could be a real value.
        o->sxHeight = (pdc_short) 0x8000;
        o->sCapHeight = (pdc_short) 0x8000;
    }
    for (int k = 0; k < 4; k++) {
        int cc = cpflag2charcoll[k];
        bool set = (o->ulCodePageRange1 >> (17 + k)) & 1;
        // A collection counts when its bit is set or when the chosen cmap subtable already implied
        // it, so the cmap has to be read first for the second case to work.
        o->charcolls[k] = (set || ttf->charcoll == cc) ? cc : 0;
    }
    // The start of the first segment replaces the field, since symbolbase is derived from it
    // later. This takes effect only if the cmap was read before OS/2. A loaded format 4 record has
    // at least one segment, so entry 0 exists.
    if (ttf->cmap != nullptr && ttf->cmap->win != nullptr) {
        pdc_ushort first = ttf->cmap->win->startCount[0];
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tusFirstCharIndex=0x%04X\n", o->usFirstCharIndex);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tstartCount[0]=0x%04X\n", first);
        o->usFirstCharIndex = first;
    }
    if (logg(pdc, 3)) {
        // With all 31 code pages of the table set, the text takes 196 characters and a terminator,
        // so this buffer holds it in full.
        char buf[256];
        fnt_get_font_codepages(ttf->font, o->ulCodePageRange1, o->ulCodePageRange2, buf,
                               sizeof buf);
        pdc_logg_cond(pdc, 3, trc_font, "\t\tsupported code pages: %s\n", buf);
    }
}

int fnt_get_font_codepages(fnt_font *, pdc_uint32 cp1, pdc_uint32 cp2, char *buf,
                           size_t bufsize)
{
    // Lists the code pages whose bits are set, as text of the form "cp1252 cp1250 ". The returned
    // count includes entries that did not fit in buf.
    int n = 0;
    size_t pos = 0;
    if (bufsize > 0)
        buf[0] = 0;
    // The two words form one row of 64 bits: bit 32 of the loop is bit 0 of cp2.
    for (int bit = 0; bit < 64; bit++) {
        pdc_uint32 w = bit < 32 ? cp1 : cp2;
        // A zero in the table marks a bit without a code page; it is neither listed nor counted,
        // even when set.
        if (!((w >> (bit & 31)) & 1) || cpflag2cp[bit] == 0)
            continue;
        int k = std::snprintf(buf + pos, bufsize > pos ? bufsize - pos : 0, "cp%d ",
                              cpflag2cp[bit]);
        // The position moves on only when the whole entry fitted, so pos stays below bufsize and
        // the subtraction above cannot wrap.
        if (k > 0 && pos + (size_t) k < bufsize)
            pos += (size_t) k;
        n++;
    }
    return n;
}

/* ---- SING ---- */

void fnt_tt_get_tab_SING(tt_file *ttf)
{
    // Finding this table makes the font a glyphlet. That relaxes the demands on the other tables,
    // so it should be looked for before them.
    tt_singrec *s = (tt_singrec *) fnt_tt_get_tab(ttf, "SING", sizeof(tt_singrec), pdc_false,
                                                  nullptr);
    if (s == nullptr)
        return;
    ttf->sing = s;
    s->tableVersionMajor = fnt_tt_get_ushort(ttf);
    s->tableVersionMinor = fnt_tt_get_ushort(ttf);
    s->glyphletVersion = fnt_tt_get_ushort(ttf);
    s->embeddingInfo = fnt_tt_get_ushort(ttf);
    s->mainGID = fnt_tt_get_ushort(ttf);
    s->unitsPerEm = fnt_tt_get_ushort(ttf);
    s->vertAdvance = fnt_tt_get_short(ttf);
    s->vertOrigin = fnt_tt_get_short(ttf);
    // 28 bytes without a terminator in the file; the record has one more for it.
    fnt_tt_read(ttf, s->uniqueName, 28);
    s->uniqueName[28] = 0;
    fnt_tt_read(ttf, s->METAMD5, 16);
    s->nameLength = (pdc_byte) fnt_tt_get_byte(ttf);
    /* the name is cut to the record's room */
    int keep = std::min<int>(s->nameLength, TT_SING_NAMESIZE);
    // At most 128 bytes are taken into the array of 129, which leaves room for the zero. A name of
    // 200 bytes is cut to its first 128.
    fnt_tt_read(ttf, s->baseGlyphName, (size_t) keep);
    s->baseGlyphName[keep] = 0;
    pdc_logg_cond(ttf->pdc, 2, trc_font,
                  "\tCEF font for glyphlet \"%s\"\n\t\tglyphletVersion: %d\n"
                  "\t\tembeddingInfo: x%04X\n\t\tmainGID: %d\n\t\tunitsPerEm: %d\n"
                  "\t\tvertAdvance: %d\n\t\tbaseGlyphName: %s\n",
                  s->uniqueName, s->glyphletVersion, s->embeddingInfo, s->mainGID,
                  s->unitsPerEm, s->vertAdvance, s->baseGlyphName);
    pdc_core *pdc = ttf->pdc;
    // The unique glyphlet name stands in for all three names. Three copies are made because each
    // is freed on its own.
    pdc_free(pdc, ttf->familyname);
    pdc_free(pdc, ttf->fullname);
    pdc_free(pdc, ttf->psname);
    ttf->familyname = fnt_strdup(pdc, s->uniqueName);
    ttf->fullname = fnt_strdup(pdc, s->uniqueName);
    ttf->psname = fnt_strdup(pdc, s->uniqueName);
    // Scaling works from here on even if the glyphlet has no head table; if it has one, reading it
    // later replaces the value.
    ttf->unitsperem = s->unitsPerEm;
    ttf->glyphlet = pdc_true;
}

/* ---- font values ---- */

void fnt_set_tt_fontvalues(tt_file *ttf)
{
    // Fills the font's general metrics in 1/1000 em. For each group the sfnt tables come first and
    // the CFF values or older tables serve as a substitute; a group without any source keeps what
    // the font had.
    fnt_font *f = ttf->font;
    pdc_logg_cond(ttf->pdc, 3, trc_font, "\tUnits per EM: %d\n", ttf->unitsperem);
    if (ttf->head != nullptr) {
        // The box is stored twice, as an array and as four named fields, and both have to be kept
        // equal.
        f->bbox[0] = f->llx = scale(ttf, ttf->head->xMin);
        f->bbox[1] = f->lly = scale(ttf, ttf->head->yMin);
        f->bbox[2] = f->urx = scale(ttf, ttf->head->xMax);
        f->bbox[3] = f->ury = scale(ttf, ttf->head->yMax);
    } else if (ttf->cff != nullptr) {
        f->bbox[0] = f->llx = scale(ttf, ttf->cff->fontbbox[0]);
        f->bbox[1] = f->lly = scale(ttf, ttf->cff->fontbbox[1]);
        f->bbox[2] = f->urx = scale(ttf, ttf->cff->fontbbox[2]);
        f->bbox[3] = f->ury = scale(ttf, ttf->cff->fontbbox[3]);
    }
    // The pitch and underline values follow the same rule as the box, but the choice is made
    // separately: a font may take its box from head and these from CFF.
    if (ttf->post != nullptr) {
        f->italicAngle = ttf->post->italicAngle;
        f->isFixedPitch = ttf->post->isFixedPitch != 0;
        f->underlinePosition = scale(ttf, ttf->post->underlinePosition);
        f->underlineThickness = scale(ttf, ttf->post->underlineThickness);
    } else if (ttf->cff != nullptr) {
        f->italicAngle = ttf->cff->italicangle;
        f->isFixedPitch = ttf->cff->fixedpitch;
        f->underlinePosition = scale(ttf, ttf->cff->underlinepos);
        f->underlineThickness = scale(ttf, ttf->cff->underlinethick);
    }
    tt_os2rec *o = ttf->os2;
    // An OS/2 table with the weight and all three typographic values at zero is regarded as not
    // filled in, and head and hhea are used instead.
    bool useos2 = o != nullptr && (o->usWeightClass != 0 || o->sTypoAscender != 0 ||
                                   o->sTypoDescender != 0 || o->sTypoLineGap != 0);
    if (useos2) {
        f->weight = fnt_check_weight(o->usWeightClass);
        f->ascender = scale(ttf, o->sTypoAscender);
        f->descender = scale(ttf, o->sTypoDescender);
        // The mark 0x8000 means that the table version has no such field; scaling it would give a
        // large negative height.
        if (o->sCapHeight != (pdc_short) 0x8000)
            f->capHeight = scale(ttf, o->sCapHeight);
        if (o->sxHeight != (pdc_short) 0x8000)
            f->xHeight = scale(ttf, o->sxHeight);
        f->linegap = scale(ttf, o->sTypoLineGap);
    } else {
        // Without usable OS/2 data the weight is derived from the style bits of head.
        if (ttf->head != nullptr)
            f->weight = fnt_macfontstyle2weight(ttf->head->macStyle);
        if (ttf->hhea != nullptr) {
            f->ascender = scale(ttf, ttf->hhea->ascender);
            f->descender = scale(ttf, ttf->hhea->descender);
            f->linegap = scale(ttf, ttf->hhea->lineGap);
        }
    }
    // Glyph 0 is drawn for missing characters, so its advance serves as the default width. Except
    // for a glyphlet, hhea and hmtx must be loaded by now.
    f->defWidth = fnt_tt_gid2width(ttf, 0);
}

/* ---- cmap ---- */

void fnt_tt_cleanup_cmap0_6(tt_file *ttf)
{
    if (ttf->cmap == nullptr || ttf->cmap->mac == nullptr)
        return;
    pdc_free(ttf->pdc, ttf->cmap->mac->glyphIdArray);
    pdc_free(ttf->pdc, ttf->cmap->mac);
    // Clearing the pointer makes a second call do nothing, and it tells
    // fnt_tt_prepare_font_mappings that no data of this format remain.
    ttf->cmap->mac = nullptr;
}

void fnt_tt_cleanup_cmap2(tt_file *ttf)
{
    if (ttf->cmap == nullptr || ttf->cmap->mac2 == nullptr)
        return;
    pdc_free(ttf->pdc, ttf->cmap->mac2->subheaders);
    pdc_free(ttf->pdc, ttf->cmap->mac2->glyphIndexArray);
    pdc_free(ttf->pdc, ttf->cmap->mac2);
    ttf->cmap->mac2 = nullptr;
}

void fnt_tt_cleanup_cmap4(tt_file *ttf)
{
    if (ttf->cmap == nullptr || ttf->cmap->win == nullptr)
        return;
    // The record was allocated zeroed, so after an early return of fnt_tt_get_cmap4 the arrays not
    // yet allocated are null.
    tt_cmap4rec *c = ttf->cmap->win;
    pdc_free(ttf->pdc, c->endCount);
    pdc_free(ttf->pdc, c->startCount);
    pdc_free(ttf->pdc, c->idDelta);
    pdc_free(ttf->pdc, c->idRangeOffs);
    pdc_free(ttf->pdc, c->glyphIdArray);
    pdc_free(ttf->pdc, c);
    ttf->cmap->win = nullptr;
}

void fnt_tt_cleanup_cmap12(tt_file *ttf)
{
    if (ttf->cmap == nullptr || ttf->cmap->ucs4 == nullptr)
        return;
    pdc_free(ttf->pdc, ttf->cmap->ucs4->grouptab);
    pdc_free(ttf->pdc, ttf->cmap->ucs4);
    ttf->cmap->ucs4 = nullptr;
}

// Reads a format 4 subtable from the position behind its language field, with ttf->cmap->length
// already set. Returns 0 when it maps nothing; the arrays then stay in cm4 for the caller to free.
int fnt_tt_get_cmap4(tt_file *ttf, tt_cmap4rec *cm4)
{
    pdc_core *pdc = ttf->pdc;
    cm4->segCountX2 = fnt_tt_get_ushort(ttf);
    cm4->searchRange = fnt_tt_get_ushort(ttf);
    cm4->entrySelector = fnt_tt_get_ushort(ttf);
    cm4->rangeShift = fnt_tt_get_ushort(ttf);
    int segs = cm4->segCountX2 / 2;
    if (segs == 0)
        return 0;
    /* the arrays must lie inside the subtable before they are allocated */
    pdc_uint32 len = ttf->cmap->length;
    // 14 bytes of header and 2 of padding make 16, and each segment has one 16-bit entry in each
    // of four arrays, so 8 bytes.
    if (16 + 8 * (pdc_uint32) segs > len)
        fnt_tt_error(ttf);
    cm4->endCount = (pdc_ushort *) pdc_calloc(pdc, 2 * (size_t) segs, "cmap4");
    cm4->startCount = (pdc_ushort *) pdc_calloc(pdc, 2 * (size_t) segs, "cmap4");
    cm4->idDelta = (pdc_short *) pdc_calloc(pdc, 2 * (size_t) segs, "cmap4");
    cm4->idRangeOffs = (pdc_ushort *) pdc_calloc(pdc, 2 * (size_t) segs, "cmap4");
    // The end codes are followed by a padding word, which is read and dropped before the start
    // codes.
    for (int i = 0; i < segs; i++)
        cm4->endCount[i] = fnt_tt_get_ushort(ttf);
    (void) fnt_tt_get_ushort(ttf);
    for (int i = 0; i < segs; i++)
        cm4->startCount[i] = fnt_tt_get_ushort(ttf);
    for (int i = 0; i < segs; i++)
        cm4->idDelta[i] = fnt_tt_get_short(ttf);
    for (int i = 0; i < segs; i++)
        cm4->idRangeOffs[i] = fnt_tt_get_ushort(ttf);
    // Whatever is left of the subtable is the glyph array: a length of 64 with 2 segments leaves
    // (64 - 16 - 16) / 2 = 16 entries.
    cm4->numGlyphIds = (pdc_ushort) ((len - 16 - 8 * (pdc_uint32) segs) / 2);
    cm4->glyphIdArray = (pdc_ushort *) pdc_calloc(pdc, 2 * (size_t) cm4->numGlyphIds + 2,
                                                  "cmap4");
    for (int i = 0; i < cm4->numGlyphIds; i++)
        cm4->glyphIdArray[i] = fnt_tt_get_ushort(ttf);
    pdc_logg_cond(pdc, 6, trc_font, "\t\tnumGlyphIds=%d\n", cm4->numGlyphIds);
    // The last segment has to end at 0xFFFF. cmap4_lookup relies on this, as any 16-bit code then
    // has a segment whose end is not below it.
    if (cm4->endCount[segs - 1] != 0xFFFF)
        fnt_tt_error(ttf);
    // A single segment with one code is just the closing entry at 0xFFFF, so nothing is mapped and
    // another subtable should be tried.
    if (segs == 1 && cm4->startCount[0] == cm4->endCount[0])
        return 0;
    return 1;
}

namespace {

/* Reads one chosen subtable; 1 when its data are usable. */
int read_cmap_data(tt_file *ttf)
{
    // Expects format and length in ttf->cmap and the position behind the language field. Each
    // record is attached to ttf->cmap before it is filled, so it stays reachable after an
    // exception. On a return of 0 it has been freed again, and the next priority starts with a
    // clean slate.
    pdc_core *pdc = ttf->pdc;
    tt_cmaprec *cm = ttf->cmap;
    switch (cm->format) {
    case 12: {
        tt_cmap12rec *c = (tt_cmap12rec *) pdc_calloc(pdc, sizeof(tt_cmap12rec), "cmap12");
        cm->ucs4 = c;
        c->nGroups = fnt_tt_get_ulong(ttf);
        // 16 bytes of header and 12 per group must fit in the subtable. The product is formed in
        // 64 bits, because a large count would wrap in 32 and pass the test.
        if (c->nGroups == 0 || (unsigned long long) c->nGroups * 12 + 16 > cm->length) {
            fnt_tt_cleanup_cmap12(ttf);
            return 0;
        }
        c->grouptab = (tt_cmap12group *) pdc_calloc(pdc, sizeof(tt_cmap12group) * c->nGroups,
                                                    "cmap12");
        for (pdc_uint32 i = 0; i < c->nGroups; i++) {
            c->grouptab[i].startCharCode = fnt_tt_get_ulong(ttf);
            c->grouptab[i].endCharCode = fnt_tt_get_ulong(ttf);
            c->grouptab[i].startGlyphID = fnt_tt_get_ulong(ttf);
        }
        // The groups are expected in ascending order, so the last one gives the highest code; it
        // is limited to the Unicode range.
        pdc_uint32 maxuv = c->grouptab[c->nGroups - 1].endCharCode;
        ttf->font->maxunicode = (pdc_sint32) std::min<pdc_uint32>(maxuv, 0x10FFFF);
        if (maxuv > 0xFFFF)
            ttf->beyondbmp = pdc_true;
        pdc_logg_cond(pdc, 3, trc_font, "\t\t\tnGroups: %d\n", (int) c->nGroups);
        pdc_logg_cond(pdc, 3, trc_font, "\t\t\tMaximal Unicode value: 0x%05X\n", maxuv);
        return 1;
    }
    case 4: {
        tt_cmap4rec *c = (tt_cmap4rec *) pdc_calloc(pdc, sizeof(tt_cmap4rec), "cmap4");
        cm->win = c;
        if (!fnt_tt_get_cmap4(ttf, c)) {
            fnt_tt_cleanup_cmap4(ttf);
            return 0;
        }
        return 1;
    }
    case 2: {
        tt_cmap2rec *c = (tt_cmap2rec *) pdc_calloc(pdc, sizeof(tt_cmap2rec), "cmap2");
        cm->mac2 = c;
        int maxkey = 0;
        for (int i = 0; i < 256; i++) {
            // The file stores eight times the subheader number, since a subheader has eight bytes.
            c->subHeaderKeys[i] = (pdc_ushort) (fnt_tt_get_ushort(ttf) / 8);
            maxkey = std::max<int>(maxkey, c->subHeaderKeys[i]);
        }
        // If all keys are 0, there are no two-byte codes, and the subtable is given up as unusable
        // for an East Asian encoding.
        if (maxkey == 0) {
            fnt_tt_cleanup_cmap2(ttf);
            return 0;
        }
        c->numsubheaders = maxkey + 1;
        // 6 bytes of header, 256 keys of 2 bytes and the subheaders; the glyph array fills the
        // rest of the subtable.
        pdc_uint32 hdrend = 6 + 512 + 8 * (pdc_uint32) c->numsubheaders;
        if (hdrend > cm->length)
            fnt_tt_error(ttf);
        c->subheaders = (tt_cmap2sub *) pdc_calloc(
            pdc, sizeof(tt_cmap2sub) * (size_t) c->numsubheaders, "cmap2");
        for (int k = 0; k < c->numsubheaders; k++) {
            tt_cmap2sub &s = c->subheaders[k];
            s.firstCode = fnt_tt_get_ushort(ttf);
            s.entryCount = fnt_tt_get_ushort(ttf);
            s.idDelta = fnt_tt_get_short(ttf);
            int iro = fnt_tt_get_ushort(ttf);
            // The offset counts bytes from its own field. Behind that field lie 2 bytes up to the
            // end of this subheader and 8 for each one after it. With maxkey 2, k 1 and an offset
            // of 12 this gives (12 - 8 - 2) / 2 = entry 1.
            s.glyphindex = (iro - 8 * (maxkey - k) - 2) / 2;
        }
        c->numglyphs = (int) ((cm->length - hdrend) / 2);
        c->glyphIndexArray = (pdc_ushort *) pdc_calloc(pdc, 2 * (size_t) c->numglyphs + 2,
                                                       "cmap2");
        for (int i = 0; i < c->numglyphs; i++)
            c->glyphIndexArray[i] = fnt_tt_get_ushort(ttf);
        return 1;
    }
    case 6:
    case 0: {
        tt_cmap06rec *c = (tt_cmap06rec *) pdc_calloc(pdc, sizeof(tt_cmap06rec), "cmap06");
        cm->mac = c;
        // Format 0 has no range fields and covers the codes 0 to 255; format 6 states its own
        // first code and count.
        int first = 0, count = 256, end;
        if (cm->format == 6) {
            first = fnt_tt_get_ushort(ttf);
            count = fnt_tt_get_ushort(ttf);
        }
        end = first + count;
        if (end == 0) {
            fnt_tt_cleanup_cmap0_6(ttf);
            return 0;
        }
        c->firstCode = (pdc_ushort) first;
        c->entryCount = (pdc_ushort) count;
        // At least 256 zeroed entries are allocated even for a short range, so the built-in
        // encoding can look up any byte code below the end of the range, including those before
        // firstCode, and find 0.
        c->glyphIdArray = (pdc_ushort *) pdc_calloc(pdc, 2 * (size_t) std::max(256, end),
                                                    "cmap06");
        // Entries are one byte wide in format 0 and two in format 6, and both are stored at the
        // character code.
        for (int code = first; code < end; code++)
            c->glyphIdArray[code] = cm->format == 6 ? fnt_tt_get_ushort(ttf)
                                                    : (pdc_ushort) fnt_tt_get_byte(ttf);
        return 1;
    }
    default:
        return 0;
    }
}

// Indexed by the encoding ID of a Windows entry. The zeros hold the places of encodings 0 and 1,
// which are not tied to one collection.
const int tt_cmapenc2charcoll[6] = {0, 0, cc_japanese, cc_simplified_chinese,
                                    cc_traditional_chinese, cc_korean};

}  // namespace

void fnt_tt_get_tab_cmap(tt_file *ttf)
{
    // Picks the best subtable in two steps. The directory is first sorted into seven priority
    // slots, whatever its order in the file; then the slots are tried from the top until one
    // delivers usable data.
    pdc_core *pdc = ttf->pdc;
    pdc_uint32 taboff = 0;
    tt_cmaprec *cm = (tt_cmaprec *) fnt_tt_get_tab(ttf, "cmap", sizeof(tt_cmaprec), pdc_true,
                                                   &taboff);
    ttf->cmap = cm;
    cm->offset = taboff;
    (void) fnt_tt_get_ushort(ttf);
    int n = fnt_tt_get_ushort(ttf);
    pdc_logg_cond(pdc, 2, trc_font, "\tSearching for %d cmap table entries:\n", n);

    // By falling priority: full Unicode, Windows Unicode, Windows symbol, East Asian code pages,
    // platform 0 Unicode, Macintosh format 6, Macintosh format 0. An entry that fits none of them
    // is ignored.
    int slot[7] = {-1, -1, -1, -1, -1, -1, -1};
    long off30 = -1, offmac = -1;
    for (int i = 0; i < n; i++) {
        // The directory begins 4 bytes into the table with 8 bytes per entry. The seek is repeated
        // for each entry because reading the subtable's format below moves the position away.
        fnt_tt_seek(ttf, (long) taboff + 4 + 8 * i);
        int pf = fnt_tt_get_ushort(ttf), enc = fnt_tt_get_ushort(ttf);
        pdc_uint32 sub = fnt_tt_get_ulong(ttf);
        fnt_tt_seek(ttf, (long) taboff + (long) sub);
        // The format stands in the subtable and not in the directory, and the choice needs both.
        int fmt = fnt_tt_get_ushort(ttf);
        pdc_logg_cond(pdc, 2, trc_font,
                      "\t\tplatformID: %d,  encodingID: %2d,  tableFormat: %2d,  "
                      "offsetEncTab: 0x%04X\n",
                      pf, enc, fmt, sub);
        int s = -1;
        if (fmt == 12 && ((pf == 3 && enc == 10) || (pf == 0 && enc == 3)))
            s = 0;
        else if (pf == 3 && enc == 1 && fmt == 4)
            s = 1;
        else if (pf == 3 && enc == 0 && fmt == 4)
            s = 2;
        else if (pf == 3 && enc >= 2 && enc <= 5 && fmt == 2)
            s = 3;
        else if (pf == 0 && enc >= 1 && enc <= 4 && fmt == 4)
            s = 4;
        else if (pf == 1 && enc == 0 && fmt == 6)
            s = 5;
        else if (pf == 1 && enc == 0 && fmt == 0)
            s = 6;
        // The first entry for a slot is kept, and later duplicates are passed over.
        if (s < 0 || slot[s] >= 0)
            continue;
        slot[s] = i;
        if (s == 2)
            off30 = i;
        if (s == 5 || s == 6)
            offmac = i;
    }

    for (int prio = 0; prio < 7; prio++) {
        if (slot[prio] < 0)
            continue;
        // The entry is read again, this time into the record, since the first step kept just its
        // number.
        fnt_tt_seek(ttf, (long) taboff + 4 + 8 * slot[prio]);
        cm->platform = fnt_tt_get_ushort(ttf);
        cm->encoding = fnt_tt_get_ushort(ttf);
        cm->suboffset = fnt_tt_get_ulong(ttf);
        fnt_tt_seek(ttf, (long) taboff + (long) cm->suboffset);
        cm->format = fnt_tt_get_ushort(ttf);
        // Format 12 has a reserved word before its fields, and its length and language are 32 bits
        // wide instead of 16.
        if (cm->format == 12) {
            (void) fnt_tt_get_ushort(ttf);
            cm->length = fnt_tt_get_ulong(ttf);
            cm->language = fnt_tt_get_ulong(ttf);
        } else {
            cm->length = fnt_tt_get_ushort(ttf);
            cm->language = fnt_tt_get_ushort(ttf);
        }
        pdc_logg_cond(pdc, 1, trc_font,
                      "\tPicked cmap entry, priority %d:\n\t\tplatformID: %d,  encodingID: %2d,"
                      "  tableFormat: %2d\n",
                      prio, cm->platform, cm->encoding, cm->format);
        pdc_logg_cond(pdc, 3, trc_font, "\t\tlength: %ld,  language: %ld\n", (long) cm->length,
                      (long) cm->language);
        // An unusable subtable is not fatal: read_cmap_data has released its record, and the next
        // priority gets its turn.
        if (!read_cmap_data(ttf)) {
            pdc_logg_cond(pdc, 3, trc_font, "\n\t\terror occurred parsing cmap entry\n");
            continue;
        }
        switch (prio) {
        case 2:
            // Symbol codes have no Unicode meaning of their own, so the font works with its
            // built-in encoding.
            ttf->symbolic = pdc_true;
            ttf->encoding = PDC_ENC_BUILTIN;
            break;
        case 3:
            // This slot admits encodings 2 to 5, so the index stays within the table of six.
            ttf->charcoll = tt_cmapenc2charcoll[cm->encoding];
            break;
        case 4:
            // The data have the same form as a Windows Unicode subtable, and code that tests
            // platform and encoding can treat both alike.
            cm->platform = 3;
            cm->encoding = 1;
            pdc_logg_cond(pdc, 1, trc_font,
                          "\t\tsimulated as:\n\t\tplatformID: %d,  encodingID: %2d\n",
                          cm->platform, cm->encoding);
            break;
        case 5:
            ttf->maccmap = pdc_true;
            // True if the codes fit in one byte: a first code of 32 with 224 entries ends at 256
            // and qualifies.
            ttf->mac8bit = cm->mac->firstCode + cm->mac->entryCount <= 256;
            ttf->encoding = PDC_ENC_BUILTIN;
            break;
        case 6:
            ttf->maccmap = pdc_true;
            ttf->mac8bit = pdc_true;
            ttf->encoding = PDC_ENC_BUILTIN;
            break;
        default:
            break;
        }
        pdc_logg_cond(pdc, 1, trc_font, "\t\t%s font\n", ttf->symbolic ? "symbolic" : "text");
        // For a symbolic font the record's header fields are filled once more from the symbol
        // entry, or from the Macintosh entry if there is none. The mapping data loaded before stay
        // untouched.
        if (ttf->symbolic && (off30 >= 0 || offmac >= 0)) {
            ttf->forcedsubset = pdc_true;
            fnt_tt_seek(ttf, (long) taboff + 4 + 8 * (off30 >= 0 ? off30 : offmac));
            cm->platform = fnt_tt_get_ushort(ttf);
            cm->encoding = fnt_tt_get_ushort(ttf);
            cm->suboffset = fnt_tt_get_ulong(ttf);
            fnt_tt_seek(ttf, (long) taboff + (long) cm->suboffset);
            cm->format = fnt_tt_get_ushort(ttf);
            cm->length = fnt_tt_get_ushort(ttf);
            cm->language = fnt_tt_get_ushort(ttf);
            pdc_logg_cond(pdc, 1, trc_font,
                          "\tForced subsetting with Mac or Win cmap entry:\n\t\tplatformID: %d,"
                          "  encodingID: %2d,  tableFormat: %2d\n",
                          cm->platform, cm->encoding, cm->format);
        }
        return;
    }
    // Reached when no slot gave data. ttf->cmap exists but has no mapping, which
    // fnt_tt_prepare_font_mappings turns into an error.
    fnt_warning<FNT_E_TT_BADCMAP>(pdc);
}

/* ---- mappings ---- */

void fnt_tt_set_mapping(fnt_font *font, int gid, pdc_uint32 uv, int *count, pdc_bool logg_)
{
    // Several codes may lead to one glyph, but the glyph keeps one main value. The first code wins
    // here, except that a control code gives way to a later value outside the private-use areas.
    pdc_core *pdc = font->pdc;
    if (logg_)
        pdc_logg_cond(pdc, 4, trc_font, "\t\t\tU+%04X -> GID%5d\n", uv, gid);
    pdc_uint32 old = font->unicodes[gid];
    if (old == 0) {
        fnt_map_gid(font, gid, uv);
        (*count)++;
    } else {
        // With ascending codes, a glyph shared by U+0009, U+0020 and U+00A0 first gets the tab,
        // then the space, and keeps the space because that is no control code.
        bool control = old < 32 || (old >= 127 && old <= 159);
        bool newpua = (uv >= 0xE000 && uv <= 0xF8FF) || uv >= 0xF0000;
        if (control && !newpua)
            fnt_map_gid(font, gid, uv);
    }
    // Done even when the value was not taken as the main one, because the code is in use either
    // way.
    fnt_set_puabit(font, uv);
}

namespace {

// Glyph for a 16-bit code in a format 4 subtable, or 0 if it has none. The search needs ascending
// end codes.
int cmap4_lookup(tt_file *ttf, const tt_cmap4rec *c, pdc_uint32 uv)
{
    int segs = c->segCountX2 / 2;
    int lo = 0, hi = segs;
    // Finds the first segment that ends at or after uv. If uv lies before its start, it falls in a
    // gap between segments.
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (c->endCount[mid] < uv)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= segs)
        return 0;
    int i = lo;
    // 0xFFFF belongs to the closing segment and is no character.
    if (uv < c->startCount[i] || uv == 0xFFFF)
        return 0;
    // Without a range offset the glyph is code plus delta modulo 65536: code 65 with a delta of
    // -29 gives 36. The delta is widened as an unsigned value so that the mask does the wrapping.
    if (c->idRangeOffs[i] == 0)
        return (int) ((uv + (pdc_uint32) (pdc_ushort) c->idDelta[i]) & 0xFFFF);
    // The offset counts bytes from its own place in the offset array. Halving gives words, and the
    // segs - i words from there to the end of that array are taken off. With 3 segments, segment 1
    // and offset 4, the first code gets 2 + 0 - 2 = entry 0.
    long idx = c->idRangeOffs[i] / 2 + (long) (uv - c->startCount[i]) - (segs - i);
    if (idx < 0 || idx >= c->numGlyphIds) {
        /* the warning only goes to the log, and a damaged table may fail
         * for every code of the plane: it is built only when logged */
        if (pdc_logg_is_enabled(ttf->pdc, 1, trc_warning)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", uv);
            fnt_warning<FNT_E_TT_GLYPHIDNOTFOUND>(ttf->pdc, hex);
        }
        return 0;
    }
    pdc_ushort v = c->glyphIdArray[idx];
    // A stored 0 means that the glyph is missing; adding the delta would turn it into some other
    // glyph.
    if (v == 0)
        return 0;
    return (int) ((v + (pdc_uint32) (pdc_ushort) c->idDelta[i]) & 0xFFFF);
}

}  // namespace

int fnt_tt_prepare_font_mappings(tt_file *ttf)
{
    // Builds the font's arrays between glyphs, Unicode values, widths and CIDs. It goes from the
    // cmap to the glyph names and private-use values for what is left, and then to the CIDs. The
    // order matters, since each step fills just what the earlier ones left open.
    pdc_core *pdc = ttf->pdc;
    fnt_font *font = ttf->font;
    tt_cmaprec *cm = ttf->cmap;
    if (cm == nullptr ||
        (cm->win == nullptr && cm->mac == nullptr && cm->mac2 == nullptr && cm->ucs4 == nullptr)) {
        fnt_set_errmsg<FNT_E_TT_BADCMAP>(pdc);
        return 0;
    }
    // The symbol base comes from OS/2, so a symbolic font cannot be mapped without that table.
    if (ttf->symbolic && ttf->os2 == nullptr) {
        fnt_set_errmsg<FNT_E_TT_SYMBOLOS2>(pdc);
        return 0;
    }
    // The post reader may have set a larger count already, and that one is kept.
    if (font->numglyphs == 0)
        font->numglyphs = ttf->glyphcount;
    pdc_logg_cond(pdc, 3, trc_font, "\n\t\tNumber of GIDs: %3d\n", font->numglyphs);
    font->issingfont = ttf->glyphlet;
    font->issymbfont = ttf->symbolic;

    pdc_uint32 mask = FNT_MASK_UNICODES | FNT_MASK_WIDTHS;
    // Only a CID-keyed CFF font whose charset is not the identity needs separate CID arrays; for
    // the others the CID equals the glyph number.
    bool cidarrays = ttf->cff != nullptr && ttf->cidkeyed && ttf->nonidentcharset;
    bool newcidgids = false;
    if (cidarrays) {
        mask |= FNT_MASK_GCIDS;
        // If the CID arrays are already there, their content is used; otherwise they are created
        // here and filled from the charset at the end.
        if (font->numcids == 0) {
            font->numcids = ttf->cff->charsetsize;
            mask |= FNT_MASK_CIDGIDS;
            newcidgids = true;
            pdc_logg_cond(pdc, 3, trc_font, "\t\tNumber of CIDs: %3d\n", font->numcids);
        }
    }
    if (font->ranges == nullptr)
        mask |= FNT_MASK_UNIDIRECT;
    if (ttf->glyphlet && font->glyphnames == nullptr) {
        mask |= FNT_MASK_GLYPHNAMES;
    }
    fnt_alloc_arrays(font, mask);
    font->ownmask |= mask;
    if (mask & FNT_MASK_GLYPHNAMES)
        font->ownmask |= FNT_MASK_OWNGLYPHNAMES;
    // Run only now because the name array may have been allocated a few lines before.
    if (font->glyphnames != nullptr)
        fnt_set__notdef(font);
    int ng = font->numglyphs;
    if (ng > 0)
        font->widths[0] = (pdc_ushort) fnt_tt_gid2width(ttf, 0);

    // The main glyph of a glyphlet gets the base glyph name from SING, provided that it has no
    // name yet and that the font owns its strings.
    if (ttf->glyphlet && ttf->sing != nullptr && ttf->sing->mainGID < ng) {
        int g = ttf->sing->mainGID;
        if (font->glyphnames != nullptr && font->glyphnames[g] == nullptr &&
            ttf->sing->baseGlyphName[0] != 0)
            font->glyphnames[g] = (font->ownmask & FNT_MASK_OWNGLYPHNAMES)
                                      ? fnt_strdup(pdc, ttf->sing->baseGlyphName)
                                      : nullptr;
        font->maingid = (pdc_ushort) g;
    }
    if (ttf->symbolic && ttf->os2 != nullptr) {
        // Keeps the high byte of the first character: 0xF020 gives 0xF000, to which byte codes are
        // added later.
        ttf->symbolbase = ttf->os2->usFirstCharIndex & 0xFF00;
        pdc_logg_cond(pdc, 3, trc_font, "\t\t\tuvoffset: U+%04X\n", ttf->symbolbase);
    }

    pdc_logg_cond(pdc, 3, trc_font, "\t\tGID <-> Unicode mapping by means of current cmap:\n");
    int count = 0;
    if (cm->ucs4 != nullptr) {
        if (font->ranges == nullptr) {
            font->nranges = 0;
            // One range per group, but no more than 65536, so that the count found in the file
            // does not set the size of the allocation without a limit.
            font->rangecapacity = (int) std::min<pdc_uint32>(cm->ucs4->nGroups, 65536);
            fnt_alloc_arrays(font, FNT_MASK_RANGES);
            font->ownmask |= FNT_MASK_RANGES;
        }
        /* groups ascend without overlapping: the codes visited stay below
         * the Unicode range however many groups a table holds */
        long long lastend = -1;
        for (pdc_uint32 k = 0; k < cm->ucs4->nGroups; k++) {
            const tt_cmap12group &gr = cm->ucs4->grouptab[k];
            // Reversed groups, groups beyond U+10FFFF and groups that overlap an accepted one are
            // skipped whole. After 0x20 to 0x7E, a group starting at 0x70 is dropped. The initial
            // -1 lets the first group begin at code 0.
            if (gr.endCharCode < gr.startCharCode || gr.endCharCode > 0x10FFFF ||
                (long long) gr.startCharCode <= lastend)
                continue;
            lastend = gr.endCharCode;
            for (pdc_uint32 c = gr.startCharCode; c <= gr.endCharCode; c++) {
                pdc_uint32 gid = gr.startGlyphID + (c - gr.startCharCode);
                // Glyph numbers rise with the codes, so once one is too large, the rest of the
                // group is too.
                if (gid >= (pdc_uint32) ng)
                    break;
                // The codes arrive in ascending order here and in the format 4 loop, and both pass
                // pdc_true; the places that can produce values out of order pass pdc_false.
                fnt_insert_unicode(font, c, (int) gid, pdc_true);
                // Codes that lead to glyph 0 are recorded in the ranges, but glyph 0 itself gets
                // no Unicode value.
                if (gid == 0)
                    continue;
                /* of the codes sharing a glyph the later one wins, but a
                 * private-use value never replaces another */
                pdc_uint32 old = font->unicodes[gid];
                bool pua = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
                if (old == 0)
                    count++;
                if (old == 0 || !pua)
                    fnt_map_gid(font, (int) gid, c);
                fnt_set_puabit(font, c);
            }
        }
    } else {
        font->nranges = 0;
        if (font->ranges == nullptr) {
            fnt_alloc_arrays(font, FNT_MASK_RANGES);
            font->ownmask |= FNT_MASK_RANGES;
        }
        if (cm->win != nullptr || cm->mac != nullptr) {
            // A Macintosh subtable is indexed by Mac Roman bytes, so each Unicode value is first
            // turned into such a byte through this encoding.
            pdc_encodingvector *mac = cm->mac != nullptr
                                          ? pdc_get_encoding_vector(pdc, PDC_ENC_MACROMAN)
                                          : nullptr;
            // Goes through the whole 16-bit plane and asks for the glyph of each code. Format 4
            // cannot reach beyond it, and code 0 is left out because 0 means unmapped.
            for (pdc_uint32 c = 1; c < 0x10000; c++) {
                int gid = 0;
                if (cm->win != nullptr) {
                    gid = cmap4_lookup(ttf, cm->win, c);
                    if (gid >= ttf->glyphcount)
                        gid = 0;
                } else if (mac != nullptr) {
                    // A negative result means that Mac Roman lacks the character, which then stays
                    // without a glyph.
                    int code = pdc_get_encoding_bytecode(pdc, mac, (pdc_ushort) c);
                    if (code >= 0 && code < cm->mac->firstCode + cm->mac->entryCount)
                        gid = cm->mac->glyphIdArray[code];
                }
                if (gid != 0 && gid < ng) {
                    fnt_tt_set_mapping(font, gid, c, &count, pdc_false);
                    fnt_insert_unicode(font, c, gid, pdc_true);
                }
            }
        } else if (cm->mac2 != nullptr) {
            // In the order of the Windows encoding IDs 2 to 5, like tt_cmapenc2charcoll.
            static const char *const cpnames[6] = {nullptr, nullptr, "cp932", "cp936",
                                                   "cp950", "cp949"};
            const char *cp = cm->encoding < 6 ? cpnames[cm->encoding] : nullptr;
            const char *cmapname = cp != nullptr ? fnt_codepage_to_cmapname(cp, pdc_false)
                                                 : nullptr;
            if (ttf->cmapstack == nullptr || cmapname == nullptr) {
                fnt_set_errmsg<FNT_E_TT_BADCMAP>(pdc);
                return 0;
            }
            // Two CMaps are chained, because the subtable is keyed by code page bytes: the first
            // leads from those bytes to a CID, the second from the CID to Unicode.
            int h = fnt_load_cmap(ttf->cmapstack, cmapname, cmap_code2cid);
            if (h < 0)
                return 0;
            fnt_cmap *fc = fnt_get_cmap(ttf->cmapstack, h);
            int ucs = fnt_load_cmap(ttf->cmapstack, fnt_get_ucs2cmap_name(fc->ordering),
                                    cmap_cid2unicode);
            if (ucs < 0)
                return 0;
            // Both are fetched by handle after the second load, so nothing here depends on the
            // stack leaving its entries in place while loading.
            fc = fnt_get_cmap(ttf->cmapstack, h);
            fnt_cmap *uc = fnt_get_cmap(ttf->cmapstack, ucs);
            tt_cmap2rec *c2 = cm->mac2;
            for (int b = 0; b < 256; b++) {
                int key = c2->subHeaderKeys[b];
                const tt_cmap2sub &s = c2->subheaders[key];
                // Key 0 stands for a one-byte code, so the inner loop runs once for b. Otherwise b
                // is the lead byte and c runs through the second bytes: a first code of 0x40 with
                // 0xBD entries ends at 0xFC.
                int first = key == 0 ? b : s.firstCode;
                int last = key == 0 ? b : s.firstCode + s.entryCount - 1;
                for (int c = first; c <= last; c++) {
                    // One-byte codes count from the start of the table for subheader 0, two-byte
                    // codes from the subheader's own first code.
                    long idx = key == 0 ? (long) b + s.glyphindex
                                        : (long) s.glyphindex + (c - s.firstCode);
                    if (key == 0 && (s.firstCode > b || b >= s.firstCode + s.entryCount))
                        continue;
                    if (idx < 0 || idx >= c2->numglyphs)
                        continue;
                    int v = c2->glyphIndexArray[idx];
                    // As in format 4, a stored 0 is a missing glyph and must not be shifted by the
                    // delta.
                    if (v == 0)
                        continue;
                    int gid = (v + (pdc_ushort) s.idDelta) & 0xFFFF;
                    if (gid == 0 || gid >= ng)
                        continue;
                    pdc_byte bytes[2];
                    int len = 0;
                    if (key == 0) {
                        bytes[len++] = (pdc_byte) b;
                    } else {
                        bytes[len++] = (pdc_byte) b;
                        bytes[len++] = (pdc_byte) c;
                    }
                    int pos = 0;
                    // The code is looked up in the form in which it would occur in text, with one
                    // or two bytes.
                    int cid = fnt_get_cmap_cid(ttf->cmapstack, fc, bytes, &pos, len);
                    // CID 0 stands for no character and is not converted.
                    int uv = cid > 0 ? fnt_get_cmap_utf32(pdc, uc, cid) : 0;
                    if (uv > 0) {
                        fnt_tt_set_mapping(font, gid, (pdc_uint32) uv, &count, pdc_false);
                        fnt_insert_unicode(font, (pdc_uint32) uv, gid, pdc_false);
                    }
                }
            }
        }
    }
    pdc_logg_cond(pdc, 3, trc_font, "\t\t\t%d of %d glyphs mapped to Unicode by means of cmap\n",
                  count, ng);

    // Completes the glyphs from 1 on: each gets its width, and any without a Unicode value gets
    // one from its name or, failing that, a private-use value. Glyph 0 stays unmapped and had its
    // width set above.
    for (int g = 1; g < ng; g++) {
        pdc_uint32 v = 0;
        const char *gn = font->glyphnames != nullptr ? font->glyphnames[g] : nullptr;
        if (gn != nullptr && *gn) {
            int u = pdc_glyphname2unicode(pdc, gn);
            if (u > 0)
                v = (pdc_uint32) u;
        }
        // The cmap value is enough when the name adds nothing.
        if (font->unicodes[g] != 0 && v == 0) {
            font->widths[g] = (pdc_ushort) fnt_tt_gid2width(ttf, g);
            continue;
        }
        // The glyph has neither a code nor a meaningful name. A private-use value keeps it
        // reachable by a code.
        if (v == 0)
            v = (pdc_uint32) fnt_get_nextpua(font);
        // The value from the name becomes a further way to this glyph, unless the code already
        // leads to another one. A main value set by the cmap is not replaced.
        if (font->unicodes[g] != v && fnt_unicode2gid(font, v) == 0)
            fnt_insert_unicode(font, v, g, pdc_false);
        if (font->unicodes[g] == 0) {
            fnt_map_gid(font, g, v);
            count++;
        }
        font->widths[g] = (pdc_ushort) fnt_tt_gid2width(ttf, g);
        fnt_set_puabit(font, v);
    }
    // Called after the cmap codes, the names and the private-use values have been entered.
    fnt_prepare_unicodetab(font);

    /* text in U+0020..U+00FF reaches the symbol glyphs */
    if (ttf->symbolic && ttf->symbolbase > 255 && font->unidirect != nullptr) {
        // With a base of 0xF000, the text code 0x41 is sent to the glyph of U+F041. A code without
        // a symbol glyph keeps its entry.
        for (int code = 32; code < 256; code++) {
            int gid = fnt_unicode2gid(font, ttf->symbolbase + (pdc_uint32) code);
            if (gid > 0)
                font->unidirect[code] = (pdc_ushort) gid;
        }
    }


    if (!cidarrays) {
        font->numcids = ng;
    } else {
        for (int cid = 0; cid < font->numcids; cid++) {
            // For new arrays the charset tells the glyph of each CID; for existing ones the stored
            // entry is taken, and the reverse direction is built from it.
            int gid = newcidgids ? (cid < ttf->cff->charsetsize ? ttf->cff->sid2gid[cid] : 0)
                                 : font->cidgids[cid];
            if (newcidgids)
                font->cidgids[cid] = (pdc_ushort) gid;
            if (gid == 0)
                continue;
            // The CID names a glyph that the font does not have, so the entry is reset to the
            // missing glyph.
            if (gid >= ng) {
                font->cidgids[cid] = 0;
                continue;
            }
            // The reverse table is filled in the same step. If two CIDs share a glyph, the higher
            // one remains.
            font->gcids[gid] = (pdc_ushort) cid;
            if (font->unicodes[gid] == 0) {
                fnt_map_gid(font, gid, (pdc_uint32) fnt_get_nextpua(font));
                count++;
            }
        }
    }
    pdc_logg_cond(pdc, 3, trc_font,
                  "\t\t\t%d of %d glyphs mapped to Unicode\n\t\t\t%d glyphs mapped to non-PUA "
                  "value\n",
                  count, ng, font->nmapped);
    return 1;
}

/* ---- built-in encoding ---- */

int fnt_create_builtin_encoding(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    fnt_font *font = ttf->font;
    // No encoding was determined for the font, so there is nothing to build; the arrays are not
    // allocated either.
    if (ttf->encoding == PDC_ENC_INVALID)
        return 0;
    fnt_alloc_arrays(font, FNT_MASK_CODEGIDS | FNT_MASK_GCODES);
    font->ownmask |= FNT_MASK_CODEGIDS | FNT_MASK_GCODES;
    // A named encoding is built from glyph and Unicode data by the general function, and its
    // result is passed on.
    if (ttf->encoding != PDC_ENC_BUILTIN) {
        font->encoding = ttf->encoding;
        return fnt_create_encoding(font);
    }
    pdc_logg_cond(pdc, 3, trc_font, "\n\t\tFont builtin encoding:\n");
    int n = 0;
    // For each byte code one source decides: the CFF encoding if there is one, else the Macintosh
    // subtable, else the symbol block. The choice depends on what the font has, not on the code,
    // so a 0 from one source is not looked up in the next.
    for (int code = 0; code < 256; code++) {
        int gid = 0;
        if (ttf->cff != nullptr && ttf->cff->cffencoding != nullptr)
            gid = ttf->cff->cffencoding[code];
        else if (ttf->maccmap && ttf->cmap != nullptr && ttf->cmap->mac != nullptr)
            gid = code < ttf->cmap->mac->firstCode + ttf->cmap->mac->entryCount
                      ? ttf->cmap->mac->glyphIdArray[code] : 0;
        else if (ttf->symbolic)
            gid = fnt_unicode2gid(font, ttf->symbolbase + (pdc_uint32) code);
        if (gid == 0)
            continue;
        pdc_logg_cond(pdc, 3, trc_font, "\t\tcode%4d: GID%5d\n", code, gid);
        // Codes that lead to a glyph beyond the arrays are logged but not stored or counted.
        if (gid < font->numglyphs) {
            font->codegids[code] = (pdc_ushort) gid;
            // If several codes share a glyph, the highest one remains here, while codegids keeps
            // them all.
            font->gcodes[gid] = (pdc_byte) code;
            n++;
        }
    }
    return n;
}
