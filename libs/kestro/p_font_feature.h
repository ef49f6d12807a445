/* OpenType features of font slots: the substitution state over a slot's
 * copy of its GSUB table, feature queries, the lookup selection for a
 * text's features, script and language, and the substitutions applied to
 * glyph-id text (p_font_feature.cpp). */
#ifndef P_FONT_FEATURE_H
#define P_FONT_FEATURE_H

#include "ft_otlayout.h"
#include "p_font.h"

struct pdf_text_options;

/* The substitution state of a slot (font->gsub); shared by the slot's
 * simple-font copies, owned by the master (FONT_OWN_GSUB). */
struct pdf_gsub_state {
    tt_file_s *reader;
    int usable;
    pdc_byte available[FNT_FEATURE_BYTES];
    pdc_byte selected[FNT_FEATURE_BYTES];
    pdc_byte *lookups;
    int maxlookup;
    int selscript, sellanguage;       /* what the selection was made for */
    int hasselection;
};

/* With readfeatures: the slot keeps a copy of the font's GSUB table when
 * the font can take features; 0 with 2576 pending when features were asked
 * for explicitly and the font can't take them. */
int pdf_read_font_gsub(PDF *p, pdf_font *font, int enc, tt_file_s *ttf);

pdf_gsub_state *pdf_create_gidsubset(PDF *p, pdf_font *font);
void pdf_cleanup_gidsubst(PDF *p, pdf_gsub_state *state);
/* raises 1414 for unknown feature, script or language keywords */
int pdf_has_font_feature(PDF *p, pdf_font *font, const char *feature, const char *script,
                         const char *language);
/* the keywords of the available features, each followed by a blank */
int pdf_get_font_features(PDF *p, pdf_font *font, char *buf, size_t bufsize);
/* the highest lookup that the options' features, script and language
 * select in the font; -1 none */
int pdf_process_font_features(PDF *p, pdf_font *font, const pdf_text_options *to);
/* one lookup over a glyph-id text in place; the new length */
int pdf_substitute_glyphid(PDF *p, pdf_font *font, int lookup, pdc_ushort *gt, int len);
/* every selected lookup up to maxlookup; the new length */
int pdf_apply_font_features(PDF *p, pdf_font *font, int maxlookup, pdc_ushort *gt, int len);

/* a glyph without Unicode value of its own stands for these units */
void pdf_inherit_unicodes(fnt_font *ft, int gid, const pdc_ushort *units, int n);

/* the text options' features: keywords, "no" + keyword, "_none";
 * raises 1414 for anything else */
void pdf_get_text_features(PDF *p, pdf_text_options *to, char **strings, int n);
/* the features, script and language options of a parsed option list */
void pdf_get_text_layout_options(PDF *p, pdf_text_options *to, pdc_resopt *resopts);

#endif
