/* OpenType layout tables: the headers and FeatureLists of GSUB and GPOS,
 * the GSUB lookups of the single, alternate and ligature types, the
 * selection of the lookups that serve requested features for a script and
 * language, pair kerning from the GPOS kern feature and from the kern
 * table; the keyword lists of features, scripts and languages. */
#ifndef FT_OTLAYOUT_H
#define FT_OTLAYOUT_H

#include "ft_font.h"
#include "pc_optparse.h"

struct tt_file_s;

/* feature bit arrays: 80 bits, numbered by the feature codes */
#define FNT_FEATURE_BYTES 10
#define FNT_FEATURE_COUNT 74          /* "_none" and the 73 tags */
#define FNT_FEATURE_VERT 70
#define FNT_FEATURE_LIGA 21
#define FNT_FEATURE_GIVEN 75          /* the features option was given */

/* The most kerning pairs a font record takes; class matrices of hostile
 * fonts could otherwise ask for billions. */
#define FNT_MAX_KERNPAIRS (1 << 21)

struct tt_featurerec {
    char tag[5];
    pdc_ushort offset;                /* relative to the FeatureList */
};

/* Header of GSUB or GPOS; the table's bytes stay reachable for the lookups. */
struct tt_typohdr {
    pdc_uint32 offset;                /* in the font */
    const pdc_byte *data;
    pdc_uint32 length;
    pdc_bool owndata;
    pdc_uint32 version;
    pdc_ushort scriptlist, featurelist, lookuplist;
    int numfeatures;
    tt_featurerec *features;
};

using tt_ligature = fnt_ligature;
using tt_ligset = fnt_ligatureset;

struct tt_lookuprec {
    pdc_ushort *pairs;                /* {input, output} */
    int paircount, paircapacity;
    tt_ligset *ligsets;
    int ligsetcount, ligsetcapacity;
};

struct tt_classrange {
    pdc_ushort first, last, cls;
};

extern const pdc_keyconn fnt_feature_keylist[];
extern const pdc_keyconn fnt_language_keylist[];
extern const pdc_keyconn fnt_misnamed_language_keylist[];
extern const pdc_keyconn fnt_script_keylist[];

const char *fnt_get_feature_keyword(int code);
const char *fnt_get_language_keyword(int code);
const char *fnt_get_script_keyword(int code);
int fnt_get_feature_keycode(const char *keyword);
int fnt_get_language_keycode(const char *keyword);
int fnt_get_script_keycode(const char *keyword);

/* GSUB/GPOS header and FeatureList; null when the table is missing.
 * Raises the corrupt-font error for a table that does not hold them. */
tt_typohdr *fnt_tt_get_tab_typo_header(tt_file_s *ttf, const char *tag);
void fnt_tt_cleanup_typo_header(tt_file_s *ttf, tt_typohdr *hdr);
/* Frees gsub, gpos and the lookups of a reader. */
void fnt_tt_cleanup_otlayout(tt_file_s *ttf);

/* A reader over a GSUB table held in memory, its header read; null with
 * the message set when the table can't be read. */
tt_file_s *fnt_new_ttf_for_GSUB(pdc_core *pdc, fnt_font *font, const pdc_byte *data,
                                size_t len);

int fnt_tt_get_features_GSUB(tt_file_s *ttf, pdc_byte *featurebits);
int fnt_tt_get_lookups_GSUB(tt_file_s *ttf);
int fnt_tt_select_lookups_GSUB(tt_file_s *ttf, const pdc_byte *featurebits, int script,
                               int language, pdc_byte *lookupbits, pdc_bool strict);

void fnt_tt_get_tab_kern(tt_file_s *ttf);
void fnt_tt_get_feature_kern(tt_file_s *ttf);

/* value in font units as thousandths of the em, rounded half away from 0 */
int fnt_tt_kern_value(tt_file_s *ttf, int value);

#endif
