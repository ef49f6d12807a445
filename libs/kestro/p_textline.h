/* Single text lines: the option list of fit_textline and info_textline,
 * fitting one line at a point or into a box with leaders, shadow, text on
 * a path and stamps, and the line's measurements (p_textline.cpp). */
#ifndef P_TEXTLINE_H
#define P_TEXTLINE_H

#include <vector>

#include "p_fitopt.h"
#include "p_text.h"

/* Text-run flags of the line fitter beside those of p_text.h. */
#define PDF_TEXT_SHAPED  4096      /* the glyphs come from the layout engine */
#define PDF_TEXT_MEASURE 8192      /* fill the result record, write nothing */

/* The option table of fit_textline and info_textline. */
const pdc_defopt *pdf_get_fit_textline_options();

/* Initialises fit as a text-line record and fills the text, font and fit
 * options from the option list; the parsed list or null. */
pdc_resopt *pdf_parse_fittextline_optlist(PDF *p, pdf_text_options *to, pdf_fit_options *fit,
                                          const char *optlist);

/* Everything a text line needs before fitting; 1 when there is text to
 * fit, 0 for an empty text.  Raises 1117, 2238, 2237. */
int pdf_parse_textline_options(PDF *p, const char *text, int len, int maxlen,
                               pdf_text_options *to, pdf_fit_options *fit,
                               const char *optlist);

/* Converts, shapes and fits the text of to; results null: written to the
 * page.  1 when fitted or measured, 0 for nothing to fit or a failure
 * returned under the error policy. */
int pdf_fit_textline_internal(PDF *p, pdf_fitresults *results, pdf_text_options *to,
                              pdf_fit_options *fit);

/* The line fitter proper on count glyph ids. */
int pdf_fit_gidtext(PDF *p, pdf_fitresults *results, pdf_text_options *to,
                    pdf_fit_options *fit, const pdc_matrix *base, pdc_ushort *glyphs, int count,
                    int flags, pdc_bool raise);

/* Shadows: the offset added factor times to (x, y); a shadow pass begun
 * and ended; glyphs written with their shadow first. */
void pdf_calc_text_shadowpoint(PDF *p, double *x, double *y, const pdf_shadow *shadow,
                               const pdf_text_options *to, double factor);
void pdf_set_text_shadowprops(PDF *p, double *x, double *y, pdf_shadow *shadow,
                              pdf_text_options *to);
void pdf_restore_text_fillcolor(PDF *p, pdf_shadow *shadow, pdf_text_options *to);
void pdf_place_shadowed_text(PDF *p, pdc_ushort *glyphs, int count, int flags, double x,
                             double y, double width, double height, pdf_shadow *shadow,
                             pdf_text_options *to);

/* Leaders: the number of repetitions between start and end (both adjusted
 * in place, or the character spacing of to for a justified leader). */
int pdf_calculate_leader_pos(PDF *p, int alignment, pdf_text_options *to, int nglyphs,
                             double *start, double *end, double leaderwidth, pdc_bool before);

/* One leader text ready to repeat: the text options of the leader (its
 * font, size and colour over those of the text), one repetition's glyphs,
 * its width and glyph count, and its height above the baseline. */
struct pdf_leader_text {
    pdf_text_options to;
    std::vector<pdc_ushort> glyphs;
    int status = 0;
    double width = 0;
    int nglyphs = 0;
    double yoffset = 0;
};
/* False when the leader text gives no glyphs of positive width. */
pdc_bool pdf_prepare_leader_text(PDF *p, const pdf_leader *ld, const pdf_text_options *to,
                                 pdc_bool fillcolor, pdf_leader_text *lt);
/* Writes the repetitions that the alignment puts between start and end
 * at baseline y (moved by the shadow's offset when given); the end of the
 * last repetition, or start when none fits. */
double pdf_place_leader_text(PDF *p, pdf_leader_text *lt, int alignment, double start,
                             double end, double y, pdc_bool before, const pdf_shadow *shadow);

/* Adds the automatic-space flag for text in a tagged document whose
 * automatic spaces are on, when the font has a space glyph. */
void pdf_set_tagged_flag(PDF *p, const pdf_text_options *to, int *flags);

void pdf__fit_textline(PDF *p, const char *text, int len, double x, double y,
                       const char *optlist);
/* The rest of pdf__fit_textline for a text and list that
 * pdf_parse_textline_options read already (it returned 1); optlist is
 * that list.  The caller keeps and cleans up fit. */
void pdf_fit_parsed_textline(PDF *p, pdf_text_options *to, pdf_fit_options *fit, double x,
                             double y, const char *optlist);
double pdf__info_textline(PDF *p, const char *text, int len, const char *keyword,
                          const char *optlist);

/* Number of scripts written to list: those with a count among the codes
 * 2 to 129 without Latin, the one with the most characters first. */
int pdf_get_dominant_script(const int *counts, int *list);

#endif
