/* Type 1 fonts in font slots: metrics from AFM, PFM and font-family
 * records, the outline program checked at load and embedded as a FontFile
 * stream with its three lengths, and the steps of the font search that
 * find them (resources, host fonts, files by extension). */
#ifndef P_FONT_TYPE1_H
#define P_FONT_TYPE1_H

#include "p_font.h"

/* What the font search found on the way for a Type 1 font. */
struct pdf_t1_search {
    char *outlinefile;         /* an outline file found so far, or null */
    int metrics;               /* 0 other, 1 AFM, 2 PFM, 3 host family record */
    pdc_bool hostfont;         /* a Type 1 host font without a file of its own */
};
void pdf_cleanup_t1_search(PDF *p, pdf_t1_search *s);

/* Readers: 1 usable, 0 failure with the message set, -1 file not found. */
int pdf_get_metrics_afm(PDF *p, pdf_font *font, const char *fontname, int enc,
                        const char *filename, pdc_bool fromresource);
int pdf_get_metrics_pfm(PDF *p, pdf_font *font, const char *fontname, int enc,
                        const char *filename, pdc_bool fromresource);
int pdf_get_metrics_type1(PDF *p, pdf_font *font, const char *fontname, int enc,
                          const pdc_byte *fond, size_t fondlen, int style);

/* Opens, recognises and keeps the outline program (1, 0 with the message
 * set, -1 not found); with `adjust` the glyph names come from the program. */
int pdf_check_t1_font(PDF *p, pdf_font *font, const char *filename, pdc_bool adjust,
                      pdc_bool fromresource);

/* Steps of the font search: the FontOutline (non-TrueType), FontAFM,
 * FontPFM and HostFont resources; the host by name; files by extension. */
int pdf_get_metrics_t1_resources(PDF *p, pdf_font *font, const char *fontname, int enc,
                                 pdf_t1_search *s);
int pdf_get_metrics_host(PDF *p, pdf_font *font, const char *fontname, int enc,
                         pdc_bool explicit_, pdf_t1_search *s);
int pdf_get_metrics_t1_files(PDF *p, pdf_font *font, const char *fontname, int enc,
                             pdf_t1_search *s);

/* The outline step after the metrics: 1 done, 0 failure with the message. */
int pdf_load_t1_outline(PDF *p, pdf_font *font, pdf_t1_search *s, const char *printname);

/* The data source over the slot's program (fill by its form) and, after
 * the stream, the three length objects (which also free the source's
 * state). */
struct PDF_data_source;
void pdf_make_t1_src(PDF *p, pdf_font *font, PDF_data_source *src);
void pdf_put_length_objs(PDF *p, PDF_data_source *src, pdc_id length1_id, pdc_id length2_id,
                         pdc_id length3_id);

/* The FontFile stream of an embedded Type 1 font with its length objects. */
void pdf_put_t1_fontfile(PDF *p, pdf_font *font, pdc_id fontfile_id);

#endif
