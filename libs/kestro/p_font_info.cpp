/* Questions about fonts: PDF_info_font, the font values of the parameter
 * functions, and the font metrics the option and parameter code asks for. */
#include "p_font.h"

#include <cstring>

#include "ft_cid.h"
#include "ft_truetype.h"
#include "p_font_feature.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_textconv.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

// The numbers are the case labels of the switches in pdf__info_font and pdf_info_font_layout, so a
// keyword can move within the list but must keep its code. A keyword without a matching case ends
// in the default branch and reports -1.
const pdc_keyconn pdf_info_keylist[] = {
    {"fontname", 0}, {"fontfile", 1}, {"metricsfile", 2}, {"hostfont", 3}, {"encoding", 4},
    {"supplement", 5}, {"symbolfont", 6}, {"cidfont", 7}, {"unicodefont", 8}, {"vertical", 9},
    {"replacementchar", 10}, {"fontstyle", 11}, {"willsubset", 12}, {"willembed", 13},
    {"numglyphs", 14}, {"numcids", 15}, {"kerningpairs", 16}, {"ascender", 17},
    {"capheight", 18}, {"xheight", 19}, {"descender", 20}, {"linegap", 21}, {"code", 22},
    {"unicode", 23}, {"glyphid", 24}, {"glyphname", 25}, {"standardfont", 26}, {"maxcode", 27},
    {"italicangle", 28}, {"weight", 29}, {"unmappedglyphs", 30}, {"keepnative", 31},
    {"monospace", 32}, {"predefcmap", 33}, {"singfont", 34}, {"maingid", 35},
    {"familyname", 36}, {"numusedglyphs", 37}, {"cid", 38}, {"fonttype", 39},
    {"usedglyph", 40}, {"shapingsupport", 41}, {"fallbackfont", 42}, {"codepagelist", 43},
    {"codepage", 44}, {"featurelist", 45}, {"feature", 46}, {"outlineformat", 47},
    {"numusableglyphs", 48},
    PDC_KEY_TERMINATE
};

// The selectors code, unicode, glyphid and cid start at 0, which leaves -1 free to mean "not
// given" in pdf__info_font.
const pdc_defopt pdf_info_font_options[] = {
    {"acrobat", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"actual", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"api", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"full", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"faked", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fontsize", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"code", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"unicode", PDC_OT_UNICODE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"glyphid", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"cid", PDC_OT_INTEGER, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"glyphname", PDC_OT_STRING, 0u, 1, 1, 1.0, 64.0, nullptr},
    {"encoding", PDC_OT_STRING, 0u, 1, 1, 1.0, 127.0, nullptr},
    {"name", PDC_OT_STRING, 0u, 1, 1, 1.0, 127.0, nullptr},
    {"script", PDC_OT_STRING, 0u, 1, 1, 1.0, 32.0, nullptr},
    {"language", PDC_OT_STRING, 0u, 1, 1, 1.0, 5.0, nullptr},
    PDC_OPT_TERMINATE
};

// Turns a string into the numeric result of an info call: the index under which the string was
// stored. Null and empty strings both give -1, so callers can pass a lookup result straight in
// without testing it.
double string_result(PDF *p, const char *s)
{
    if (s == nullptr || *s == 0)
        return -1;
    return pdf_insert_utilstring(p, s, pdc_true);
}

// Accepts any glyph id, including the -1 of a failed lookup, and gives null outside 0 to numglyphs
// - 1. string_result then turns that null into -1, which is why the glyphname branches chain the
// two without checks.
const char *glyph_name(pdf_font *f, int gid)
{
    if (f->ft.glyphnames == nullptr || gid < 0 || gid >= f->ft.numglyphs)
        return nullptr;
    return f->ft.glyphnames[gid];
}

/* code pages and features: 43 codepagelist, 44 codepage, 45 featurelist,
 * 46 feature */
double pdf_info_font_layout(PDF *p, pdf_font *f, int key, const char *name, const char *script,
                            const char *language)
{
    pdc_core *pdc = p->core;
    // The list holds code page words separated by blanks. A word such as "cp1252" takes seven
    // bytes with its blank, and 26 of these plus the final zero make 183 bytes.
    char buf[26 * 7 + 1];
    char feats[FNT_FEATURE_COUNT * 6 + 1];
    if (key == 45) {
        pdf_get_font_features(p, f, feats, sizeof feats);
        return string_result(p, feats);
    }
    if (key == 46)
        return pdf_has_font_feature(p, f, name, script, language);
    // A code page name must be "cp" in lower case followed by digits only: "cp1252" passes, while
    // "cp" and "cp12a" raise an error. The test runs before the image is looked at, so a malformed
    // name is reported even for a font without an image.
    if (key == 44) {
        size_t len = std::strlen(name);
        bool ok = len > 2 && name[0] == 'c' && name[1] == 'p';
        for (size_t i = 2; ok && i < len; i++)
            ok = name[i] >= '0' && name[i] <= '9';
        if (!ok)
            pdc_error<PDC_E_OPT_BAD_KEYWORD>(pdc, "name", name);
    }
    /* the code pages come from the OS/2 table of the font image */
    buf[0] = 0;
    fnt_font *ft = &f->ft;
    // Without an image the list stays empty, so codepagelist answers -1 and codepage answers 0.
    if (ft->img != nullptr) {
        // The reader is created before the try block and deleted after it, so it is released both
        // after a normal read and after a caught error.
        tt_file *ttf = fnt_new_tt(pdc, ft);
        ttf->inmemory = pdc_true;
        pdc_try_frame frame(pdc);
        try {
            if (fnt_read_offset_tab(ttf)) {
                fnt_tt_get_tab_OS_2(ttf);
                if (ttf->os2 != nullptr)
                    fnt_get_font_codepages(ft, ttf->os2->ulCodePageRange1,
                                           ttf->os2->ulCodePageRange2, buf, sizeof buf);
            }
        } catch (const pdc_exception &) {
            // An image that cannot be read counts as one without code pages instead of failing the
            // query. The buffer is cleared again because the error may come after part of it was
            // written.
            frame.catch_intern();
            buf[0] = 0;
        }
        fnt_delete_tt(ttf);
    }
    // This return has to come before the word search, since name may be null for codepagelist.
    if (key == 43)
        return string_result(p, buf);
    /* a whole word of the list */
    size_t len = std::strlen(name);
    // A hit counts only between blanks or the ends of the list. Searching "cp125" in "cp1250
    // cp1252" hits twice, but a digit follows each time, so the answer is 0. Reading s[len] stays
    // inside the buffer because the match ends at or before the final zero.
    for (const char *s = std::strstr(buf, name); s != nullptr; s = std::strstr(s + 1, name))
        if ((s == buf || s[-1] == ' ') && (s[len] == ' ' || s[len] == 0))
            return 1;
    return 0;
}

}  // namespace

// Answers one keyword either for a font or, with font -1, for an encoding alone. Numbers come back
// directly, strings as an index from string_result, and -1 means that there is no answer. Where
// several selectors are given, the first one that the keyword's branch tests decides, so the order
// of the tests is part of the behaviour.
double pdf__info_font(PDF *p, int font, const char *keyword, const char *optlist)
{
    pdc_core *pdc = p->core;
    // A null keyword skips the lookup and ends in the same error as an unknown one, with an empty
    // string in the message in place of the null pointer.
    int key = keyword != nullptr ? pdc_get_keycode_ci(keyword, pdf_info_keylist) : PDC_NO_KEYCODE;
    if (key == PDC_NO_KEYCODE)
        pdc_error<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword != nullptr ? keyword : "");

    pdc_bool acrobat = 0, api = 0, full = 0, faked = 0;
    // Font metrics are kept in thousandths of the font size, so the default of 1000 returns them
    // unchanged.
    double fontsize = 1000;
    int code = -1, unicode = -1, glyphid = -1, cid = -1;
    char **strs = nullptr;
    const char *glyphname = nullptr;
    const char *encname = nullptr;
    const char *optname = nullptr;
    const char *scriptname = nullptr, *languagename = nullptr;

    pdf_font *f = nullptr;
    pdc_resopt *res = nullptr;
    if (font != -1) {
        // The handle must be checked before pdf_get_font uses it. The option list is parsed
        // afterwards because the parser is given this font's charcallback.
        pdf_check_handle(p, font, PDC_OT_FONTHANDLE);
        f = pdf_get_font(p, font);
        if (optlist != nullptr && *optlist != 0)
            res = pdc_parse_optionlist_ext(pdc, optlist, pdf_info_font_options, &f->charcallback,
                                           pdc_true);
    } else if (optlist != nullptr && *optlist != 0) {
        res = pdc_parse_optionlist(pdc, optlist, pdf_info_font_options, pdc_true);
    }
    // The guard ties the parsed list to this scope, including exits by an error. The names fetched
    // below are plain pointers taken without a copy, so none of them may be kept beyond this call.
    pdc_optlist_guard guard(pdc, res);
    if (res != nullptr) {
        pdc_get_optvalues("acrobat", res, &acrobat, nullptr);
        pdc_get_optvalues("api", res, &api, nullptr);
        pdc_get_optvalues("full", res, &full, nullptr);
        pdc_get_optvalues("faked", res, &faked, nullptr);
        pdc_get_optvalues("fontsize", res, &fontsize, nullptr);
        pdc_get_optvalues("code", res, &code, nullptr);
        pdc_get_optvalues("unicode", res, &unicode, nullptr);
        pdc_get_optvalues("glyphid", res, &glyphid, nullptr);
        pdc_get_optvalues("cid", res, &cid, nullptr);
        if (pdc_get_optvalues("glyphname", res, nullptr, &strs))
            glyphname = strs[0];
        if (pdc_get_optvalues("encoding", res, nullptr, &strs))
            encname = strs[0];
        if (pdc_get_optvalues("name", res, nullptr, &strs))
            optname = strs[0];
        if (pdc_get_optvalues("script", res, nullptr, &strs))
            scriptname = strs[0];
        if (pdc_get_optvalues("language", res, nullptr, &strs))
            languagename = strs[0];
    }

    // Without a font only unicode, glyphname and code have answers. An encoding name that is not
    // found leaves ev null and is then treated like a missing encoding option.
    if (f == nullptr) {
        pdc_encodingvector *ev = nullptr;
        if (encname != nullptr) {
            int enc = pdc_find_encoding(pdc, encname);
            if (enc >= 0) {
                ev = pdc_get_encoding_vector(pdc, enc);
                // The searches below compare ev->glyphnames, so the names have to be set first. A
                // slot can still be without a name, hence the null tests in the loops.
                pdc_set_encoding_glyphnames(pdc, enc);
            }
        }
        switch (key) {
        case 23:                                         /* unicode */
            // A code of 256 or more is not an error here; it falls through to the unicode and
            // glyphname selectors.
            if (code >= 0 && code < 256)
                return ev != nullptr ? (double) ev->unicodes[code] : -1;
            if (unicode >= 0)
                return unicode;
            if (glyphname != nullptr) {
                if (ev != nullptr) {
                    // The lowest slot wins when a name occurs twice. With an encoding given, a
                    // name that it lacks ends in -1 and the general glyph name lookup below is not
                    // tried.
                    for (int c = 0; c < 256; c++)
                        if (ev->glyphnames[c] != nullptr &&
                            std::strcmp(ev->glyphnames[c], glyphname) == 0)
                            return ev->unicodes[c];
                    return -1;
                }
                int uv = pdc_glyphname2unicode(pdc, glyphname);
                return uv >= 0 ? uv : -1;
            }
            return -1;
        case 25:                                         /* glyphname */
            if (code >= 0)
                return ev != nullptr && code < 256 ? string_result(p, ev->glyphnames[code]) : -1;
            // The upper limit protects the cast to pdc_ushort: 0x10041 would otherwise be cut to
            // 0x0041 and answered as the letter A.
            if (unicode >= 0 && unicode <= 0xFFFF) {
                if (ev != nullptr) {
                    int c = pdc_get_encoding_bytecode(pdc, ev, (pdc_ushort) unicode);
                    return c >= 0 ? string_result(p, ev->glyphnames[c]) : -1;
                }
                return string_result(p, pdc_unicode2glyphname(pdc, (pdc_ushort) unicode));
            }
            return glyphname != nullptr ? string_result(p, glyphname) : -1;
        case 22:                                         /* code */
            if (code >= 0)
                return code;
            if (glyphname != nullptr && ev != nullptr) {
                for (int c = 0; c < 256; c++)
                    if (ev->glyphnames[c] != nullptr &&
                        std::strcmp(ev->glyphnames[c], glyphname) == 0)
                        return c;
                return -1;
            }
            if (unicode >= 0 && unicode <= 0xFFFF && ev != nullptr)
                return pdc_get_encoding_bytecode(pdc, ev, (pdc_ushort) unicode);
            return -1;
        default:
            return -1;
        }
    }

    fnt_font *ft = &f->ft;
    // Scales a metric to the requested size: 718 at fontsize 12 gives 8.616. With the faked option
    // it tells instead whether the value was made up, and that test comes first so that it does
    // not depend on the font size.
    auto metric = [&](int value, pdc_uint32 fakebit) -> double {
        if (faked)
            return (f->faked & fakebit) ? 1 : 0;
        if (fontsize <= 0)
            return -1;
        return value / 1000.0 * fontsize;
    };
    // Gives -1 when the font has no code table or the code is no byte value. A result of 0 is
    // passed on as it is, so callers decide what glyph 0 means to them.
    auto gid_of_code = [&](int c) -> int {
        return ft->codegids != nullptr && c >= 0 && c < 256 ? ft->codegids[c] : -1;
    };
    // Glyph 0 belongs to code 0 and is answered without the table. For the other glyphs a 0 in
    // gcodes means that no code leads there, so it becomes -1.
    auto code_of_gid = [&](int g) -> double {
        if (g < 0 || g >= ft->numglyphs)
            return -1;
        if (g == 0)
            return 0;
        if (ft->gcodes == nullptr)
            return -1;
        return ft->gcodes[g] != 0 ? ft->gcodes[g] : -1;
    };
    // Without a CID map the CID is itself the glyph id and comes back unchanged. Only the upper
    // end is checked, and only with a map, so callers must rule out negative CIDs first.
    auto cid2gid = [&](int c) -> int {
        return ft->hascidmap && ft->cidgids != nullptr ? (c < ft->numcids ? ft->cidgids[c] : -1) : c;
    };

    switch (key) {
    case 0:
        // The option full takes precedence over api when both are set.
        return string_result(p, full ? ft->fullname : api ? f->apiname : ft->name);
    case 1:
        // The placeholder marks a font whose file name is not known; it is reported as no answer
        // so that it is not mistaken for a path.
        if (ft->filename != nullptr && std::strcmp(ft->filename, FNT_MISSING_FILENAME) == 0)
            return -1;
        return string_result(p, ft->filename);
    case 2: return string_result(p, f->metricsfilename);
    case 3: return ft->ishostfont;
    case 4:
        // The api option gives the encoding name stored with the font. Otherwise the name is
        // derived from the encoding number, taken from outencoding when acrobat is set.
        if (api)
            return string_result(p, f->encodingname);
        return string_result(p, pdf_get_encoding_name(p, acrobat ? ft->outencoding : ft->encoding, f));
    case 5: return f->supplement;
    case 6: return ft->issymbfont;
    case 7: return f->cidfont;
    case 8: return f->unicodefont;
    case 9: return ft->vertical;
    case 10: return f->charcallback.replacement;
    case 11:
        if (faked)
            return (f->faked & (FONT_FAKED_BOLD | FONT_FAKED_ITALIC)) ? 1 : 0;
        return string_result(p, pdc_get_keyword(f->opt.fontstyle, pdf_fontstyle_pdfkeylist));
    case 12: return f->opt.subsetting;
    case 13:
        // With optimizeinvisible set, a font counts as embedded only once its FONT_VISIBLE bit is
        // set, so the answer can change from 0 to 1 while the document is being made.
        return f->opt.embedding && (!f->opt.optimizeinvisible || (f->status & FONT_VISIBLE)) ? 1 : 0;
    case 14: return ft->numglyphs;
    case 15: return ft->numcids;
    case 16: return ft->kerningpairs;
    case 17: return metric(ft->ascender, FONT_FAKED_ASCENDER);
    case 18: return metric(ft->capHeight, FONT_FAKED_CAPHEIGHT);
    case 19: return metric(ft->xHeight, FONT_FAKED_XHEIGHT);
    case 20: return metric(ft->descender, FONT_FAKED_DESCENDER);
    case 21: return metric(ft->linegap, FONT_FAKED_LINEGAP);
    case 26: return ft->isstdfont;
    case 27:
        // The highest code depends on how text is addressed. Glyph ids and CIDs count from 0, so
        // 500 glyphs give 499. A CID font with neither a Unicode nor an identity CMap has no such
        // limit to report and gives -1, and the byte encodings end at 255.
        switch (ft->encoding) {
        case PDC_ENC_UNICODE: return ft->maxunicode;
        case PDC_ENC_GLYPHID: return ft->numglyphs - 1;
        case PDC_ENC_CID:
            if (f->isunicmap)
                return ft->maxunicode;
            return f->isidentitycmap ? ft->numcids - 1 : -1;
        default: return 255;
        }
    case 28: return ft->italicAngle;
    case 29: return ft->weight;
    // One glyph is left out of the count: 230 glyphs with 220 mapped give 9, not 10.
    case 30: return ft->numglyphs - ft->nmapped - 1;
    case 31: return f->opt.keepnative;
    case 32: return f->opt.monospace;
    case 33: return string_result(p, ft->cmapname);
    case 34: return ft->issingfont;
    case 35: return ft->maingid != 0 ? ft->maingid : -1;
    case 36: return string_result(p, ft->familyname);
    case 37: return f->nused;
    case 39: return string_result(p, fnt_get_pdf_fonttype_desc(ft->type));
    case 40:
        // An id outside the font gives -1, which keeps it apart from a valid glyph that has not
        // been used. A font without a usage table reports 0 for its glyphs.
        if (glyphid >= 0 && glyphid < ft->numglyphs)
            return f->usedgids != nullptr && pdc_getbit(f->usedgids, glyphid) ? 1 : 0;
        return -1;
    case 41: return f->icufont != nullptr ? 1 : 0;
    // The answer is a font handle, found in three steps: a fallback font that is enforced for the
    // character, then the font itself if it has a glyph, then the remaining fallback fonts. The
    // enforced one must be asked first, since the font's own glyph would otherwise hide it.
    case 42: {
        if (unicode < 0)
            return -1;
        int g = 0;
        int fb = pdf_get_enforce_unicode(f, unicode, &g);
        if (fb >= 0)
            return f->fallbacks[fb].font;
        if (pdf_unicode2gid(p, f, unicode, 1) != 0)
            return font;
        fb = pdf_find_fallback_font(p, f, unicode, &g);
        return fb >= 0 ? f->fallbacks[fb].font : -1;
    }
    case 43: case 44: case 45: case 46: {
        // The name is required before the font type is looked at, so leaving it out is an error
        // for all font types. The test also keeps a null name away from pdf_info_font_layout.
        if ((key == 44 || key == 46) && optname == nullptr)
            pdc_error<PDC_E_REQ_OPT_MISSING>(pdc, "name");
        // These types carry no OpenType tables to ask, so they answer -1, as distinct from the 0
        // for a code page that the font does not list.
        if (ft->type == fnt_Type1 || ft->type == fnt_MMType1 || ft->type == fnt_Type3)
            return -1;
        return pdf_info_font_layout(p, f, key, optname, scriptname, languagename);
    }
    case 47: return string_result(p, ft->outlineformat);
    case 48: return f->nusable;

    case 22:                                         /* code */
        // Any given code settles the answer here: one above 255 gives -1 and the other selectors
        // are not tried.
        if (code >= 0)
            return code < 256 ? code : -1;
        if (unicode >= 0) {
            if (ft->gcodes == nullptr)
                return -1;
            // Character 0 is answered before the lookup, because below a glyph id of 0 counts as
            // not found.
            if (unicode == 0)
                return 0;
            int g = pdf_unicode2gid(p, f, unicode, 1);
            return g > 0 ? code_of_gid(g) : -1;
        }
        if (glyphid >= 0)
            return code_of_gid(glyphid);
        if (cid >= 0 && cid < ft->numcids)
            return code_of_gid(cid2gid(cid));
        if (glyphname != nullptr)
            return code_of_gid(fnt_glyphname2gid(ft, glyphname));
        return -1;
    case 23:                                         /* unicode */
        // Unlike the code keyword, a code above 255 falls through to the next selector here.
        if (code >= 0 && code < 256) {
            int g = gid_of_code(code);
            if (g < 0 || ft->unicodes == nullptr)
                return -1;
            // Glyph 0 stands for a missing glyph. Only code 0 may lead to it; for any other code
            // its Unicode value would make an unassigned code look assigned.
            if (g == 0 && code != 0)
                return -1;
            return ft->unicodes[g];
        }
        if (unicode >= 0)
            return unicode;
        if (glyphid >= 0 && glyphid < ft->numglyphs && f->unicodefont)
            return pdf_gid2unicode(p, f, glyphid);
        if (cid >= 0 && cid < ft->numcids && f->unicodefont)
            return pdf_gid2unicode(p, f, cid2gid(cid));
        if (glyphname != nullptr) {
            int g = fnt_glyphname2gid(ft, glyphname);
            return g >= 0 && ft->unicodes != nullptr ? ft->unicodes[g] : -1;
        }
        return -1;
    case 24:                                         /* glyphid */
        // Glyph 0 is returned as found for a code, whereas the unicode selector below turns it
        // into -1.
        if (code >= 0)
            return gid_of_code(code);
        if (unicode >= 0 && f->unicodefont) {
            if (unicode == 0)
                return 0;
            int g = pdf_unicode2gid(p, f, unicode, 0);
            return g > 0 ? g : -1;
        }
        if (glyphid >= 0 && glyphid < ft->numglyphs)
            return glyphid;
        if (cid >= 0)
            return cid2gid(cid);
        if (glyphname != nullptr)
            return fnt_glyphname2gid(ft, glyphname);
        return -1;
    case 25:                                         /* glyphname */
        if (code >= 0)
            return string_result(p, glyph_name(f, gid_of_code(code)));
        // This asks the font data directly, so it works without the unicodefont flag that the
        // glyphid and cid keywords require for a Unicode value.
        if (unicode >= 0)
            return string_result(p, glyph_name(f, fnt_unicode2gid(ft, (pdc_uint32) unicode)));
        if (glyphid >= 0)
            return string_result(p, glyph_name(f, glyphid));
        if (cid >= 0)
            return string_result(p, glyph_name(f, cid2gid(cid)));
        return glyphname != nullptr ? string_result(p, glyphname) : -1;
    case 38:                                         /* cid */
        // The character is first turned into a glyph id and then into a CID through gcids, the
        // reverse of cidgids. Without a CID map both numbers are the same. Glyph 0 counts as not
        // found except for character 0, which gives CID 0.
        if (unicode >= 0 && f->unicodefont) {
            int g = pdf_unicode2gid(p, f, unicode, 0);
            if (g <= 0)
                return unicode == 0 ? 0 : -1;
            return ft->hascidmap && ft->gcids != nullptr ? ft->gcids[g] : g;
        }
        if (glyphid >= 0 && glyphid < ft->numglyphs)
            return ft->hascidmap && ft->gcids != nullptr ? ft->gcids[glyphid] : glyphid;
        if (cid >= 0 && cid < ft->numcids)
            return cid;
        return -1;
    default:
        return -1;
    }
}

namespace {

// Fetches the font of the current text state. The keyword serves only the error message. The count
// and sign tests stand before pdf_isvalid_font, so that it is asked only about a handle that can
// exist.
pdf_font *current_font(PDF *p, const char *keyword)
{
    int font = (int) pdf_get_tstate(p, 2);
    if (pdf_get_font_count(p) == 0 || font < 0 || !pdf_isvalid_font(p, font))
        pdf_raise<PDF_E_NO_FONT_SET_PAR>(p->core, keyword);
    return pdf_get_font(p, font);
}

}  // namespace

// The item number picks both the value and the name used in the error message. An error is raised
// when no font is set, even for an item that would give null. The font name is the font's own
// string, not a copy.
const char *pdf_get_font_char_option(PDF *p, int item)
{
    const char *key = item == 3 ? "fontencoding" : item == 4 ? "fontname" : "fontstyle";
    pdf_font *f = current_font(p, key);
    switch (item) {
    case 4: return f->ft.name;
    case 5: return pdc_get_keyword(f->opt.fontstyle, pdf_fontstyle_pdfkeylist);
    case 3: return pdf_get_encoding_name(p, f->ft.encoding, f);
    default: return nullptr;
    }
}

double pdf_get_font_float_option(PDF *p, int item)
{
    // The current font is fetched before the item is looked at, so any item raises the error when
    // no font is set; items other than 9 then give 0.
    pdf_font *f = current_font(p, "monospace");
    return item == 9 ? f->opt.monospace : 0;
}

double pdf_get_font_metric(PDF *p, int font, const char *key)
{
    pdf_check_handle(p, font, PDC_OT_FONTHANDLE);
    fnt_font *ft = &pdf_get_font(p, font)->ft;
    // Keys are compared without regard to case, and an unknown key gives 0, the same as a metric
    // that is 0.
    if (pdc_stricmp(key, "ascender") == 0)
        return pdf_font_get_metrics_value(ft->ascender);
    if (pdc_stricmp(key, "descender") == 0)
        return pdf_font_get_metrics_value(ft->descender);
    if (pdc_stricmp(key, "capheight") == 0)
        return pdf_font_get_metrics_value(ft->capHeight);
    if (pdc_stricmp(key, "xheight") == 0)
        return pdf_font_get_metrics_value(ft->xHeight);
    return 0;
}

pdc_bool pdf_get_font_is_faked(PDF *p, int font, int mask)
{
    pdf_check_handle(p, font, PDC_OT_FONTHANDLE);
    return pdf_font_get_is_faked(pdf_get_font(p, font), (pdc_uint32) mask);
}

/* ---------------------------------------------------------------------- */
/* user encodings                                                          */

void pdf__encoding_set_char(PDF *p, const char *encoding, int slot, const char *glyphname,
                            int uv)
{
    pdc_core *pdc = p->core;
    if (encoding == nullptr || *encoding == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "encoding");
    if (slot < 0 || slot > 255)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(pdc, "slot", pdc_errprintf(pdc, "%d", slot));
    if (uv < 0 || uv > 65535)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(pdc, "uv", pdc_errprintf(pdc, "%d", uv));
    // An empty glyph name counts as none. The slot then needs a Unicode value, since a uv of 0
    // means "not given" as well.
    if (glyphname != nullptr && *glyphname == 0)
        glyphname = nullptr;
    if (glyphname == nullptr && uv == 0)
        pdf_raise<PDF_E_GLYPH_NAME_UNICODE_VALUE_REQ>(pdc);
    // The built-in encodings are refused by exact name here, before a name is registered or an
    // encoding is created.
    for (const pdc_keyconn *k = pdc_encoding_keytable; k->word != nullptr; k++)
        if (std::strcmp(k->word, encoding) == 0)
            pdf_raise<PDF_E_CANT_CHANGE_ENC>(pdc, encoding);

    /* the value and the name of the slot */
    int value = uv;
    pdc_byte defined = 0;
    const char *name = glyphname;
    // With only a name, the value is derived from it. With only a value, the name is derived and
    // defined stays 0. With both, they are checked against each other and defined becomes 1.
    if (uv == 0) {
        value = pdc_insert_glyphname(pdc, glyphname);
        defined = 1;
    } else if (glyphname == nullptr) {
        name = pdc_insert_unicode(pdc, (pdc_ushort) uv);
    } else {
        const char *std = pdc_unicode2adobe((pdc_ushort) uv);
        if (std != nullptr) {
            // A differing standard name causes only a warning and the caller's pair is kept:
            // 0x0041 with "Alpha" warns about "A" but still stores 0x0041 and "Alpha".
            if (std::strcmp(std, glyphname) != 0)
                pdc_warning<PDF_E_GLYPH_NAME_UNICODE_VALUE_DIFFERS>(
                    pdc, glyphname, pdc_errprintf(pdc, "%04X", uv), std);
        } else {
            // The value has no standard name, so the given name is checked instead. A name already
            // known for another value is an error, one known for the same value needs nothing, and
            // an unknown one is registered with uv.
            int known = pdc_glyphname2unicode(pdc, glyphname);
            if (known > 0 && known != uv)
                pdc_error<PDC_E_UNICODE_VALUE_GLYPH>(pdc, pdc_errprintf(pdc, "%04X", uv),
                                                     glyphname,
                                                     pdc_errprintf(pdc, "%04X", known));
            if (known <= 0)
                pdc_register_glyphname(pdc, glyphname, uv, pdc_false);
        }
        defined = 1;
    }

    /* the encoding, created on first use */
    int enc = pdc_find_encoding(pdc, encoding);
    pdc_encodingvector *ev = nullptr;
    if (enc == PDC_ENC_INVALID) {
        ev = pdc_new_encoding(pdc, encoding);
        // The user flag is what lets this encoding pass the test below, now and on later calls for
        // its other slots.
        ev->flags = PDC_ENC_USER | PDC_ENC_SETNAMES | PDC_ENC_ALLOCCHARS;
        enc = pdc_insert_encoding_vector(pdc, ev);
    } else {
        ev = pdc_get_encoding_vector(pdc, enc);
    }
    if (ev == nullptr || !(ev->flags & PDC_ENC_USER))
        pdf_raise<PDF_E_CANT_CHANGE_ENC>(pdc, encoding);
    // An encoding marked as used is frozen: its slots can be set only before that.
    if (ev->flags & PDC_ENC_USED)
        pdf_raise<PDF_E_ENC_CANT_CHANGED>(pdc, encoding);

    ev->unicodes[slot] = (pdc_ushort) value;
    pdc_free(pdc, ev->glyphnames[slot]);
    // The slot owns its name, so the old one is freed and a copy is stored. The name may be the
    // caller's string or one held by the glyph name tables, and neither may be freed by a later
    // change.
    ev->glyphnames[slot] = name != nullptr ? pdc_strdup(pdc, name) : nullptr;
    ev->defined[slot] = defined;
    // The sorted code list reflects the slots before this change, so it is dropped, and the count
    // is reset with it so that the two agree.
    pdc_free(pdc, ev->sorted_codes);
    ev->sorted_codes = nullptr;
    ev->sorted_count = 0;
    pdc_encoding_logg_protocol(pdc, ev);
}

/* ---------------------------------------------------------------------- */
/* hypertext encoding                                                      */

int pdf_get_cmaphandle(PDF *p, const char *cmapname, pdc_bool verbose)
{
    if (cmapname == nullptr || *cmapname == 0)
        return -1;
    fnt_cmap_info info;
    int cc = fnt_get_predefined_cmap_info(cmapname, &info);
    // Names that are not predefined CMaps and the identity CMaps give -1 without an error message,
    // even with verbose set.
    if (cc == 0 || cc == cc_identity)
        return -1;
    pdc_core *pdc = p->core;
    int h = -1;
    pdc_try_frame frame(pdc);
    try {
        // A failed load is caught here so that a quiet caller just gets -1. With verbose the
        // stored error is raised again below.
        h = fnt_load_cmap(p->cmap_stack, cmapname, cmap_code2cid);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        h = -1;
    }
    if (h < 0 && verbose)
        pdc_rethrow(pdc);
    return h;
}

// Resolves an encoding name for hypertext. The result is an encoding number, or PDC_ENC_CID with
// the CMap handle in codepage; in the other cases codepage stays 0. On failure it raises an error
// with verbose set and gives PDC_ENC_INVALID otherwise.
int pdf_get_hypertextencoding(PDF *p, const char *encoding, int *codepage, pdc_bool verbose)
{
    pdc_core *pdc = p->core;
    *codepage = 0;
    if (encoding == nullptr || *encoding == 0)
        return PDC_ENC_UNICODE;

    const char *name = fnt_codepage_to_cmapname(encoding, pdc_false);
    fnt_cmap_info info;
    int cc = fnt_get_predefined_cmap_info(name, &info);
    if (cc != 0 && cc != cc_identity) {
        pdc_logg_cond(pdc, 2, trc_encoding,
                      "\t\tPredefined CMap \"%s\" for hypertext encoding found\n", name);
        int h = pdf_get_cmaphandle(p, name, verbose);
        if (h < 0)
            return PDC_ENC_INVALID;
        // A CMap with a code size is reported as plain Unicode and its handle is not passed on. It
        // is still loaded first, so a CMap that cannot be loaded counts as a failure here too.
        if (info.codesize != 0)
            return PDC_ENC_UNICODE;
        *codepage = h;
        return PDC_ENC_CID;
    }

    int cp = 0;
    int enc = pdc_get_encoding(pdc, name, &cp, pdc_false);
    // Byte encodings have numbers from 0 up. Of the special negative values only Unicode is
    // accepted; the others end in the error below.
    if (enc >= 0 || enc == PDC_ENC_UNICODE)
        return enc;
    // The message is set even without verbose, so a quiet caller can still raise it after seeing
    // PDC_ENC_INVALID.
    pdc_set_errmsg<PDF_E_BAD_HYPERTEXT_ENC>(pdc, encoding);
    if (verbose)
        pdc_rethrow(pdc);
    return PDC_ENC_INVALID;
}

int pdf_get_hypertextencoding_param(PDF *p, int *codepage)
{
    pdf_hyper_state *h = p->hyper;
    // PDC_ENC_INVALID marks an encoding that has not been settled. The first call resolves "auto",
    // checks it and stores it together with its code page; later calls return the stored pair.
    if (h->hypertextencoding == PDC_ENC_INVALID) {
        h->hypertextencoding = pdf_get_hypertextencoding(p, "auto", &h->hypertextcodepage,
                                                         pdc_true);
        if (h->hypertextencoding == PDC_ENC_INVALID)
            pdc_rethrow(p->core);
        pdf_check_hypertextencoding(p, h->hypertextencoding);
        pdc_logg_cond(p->core, 3, trc_encoding,
                      "\t\thypertextformat=%s\n\t\thypertextencoding=%s\n"
                      "\t\thypertextcodepage=%d\n",
                      pdc_get_keyword(h->hypertextformat, pdc_textformat_keylist),
                      pdf_get_encoding_name(p, h->hypertextencoding, nullptr),
                      h->hypertextcodepage);
    }
    // Callers that need only the encoding may pass null for the code page.
    if (codepage != nullptr)
        *codepage = h->hypertextcodepage;
    return h->hypertextencoding;
}
