/* Parameters: the object-wide values that PDF_set_parameter, PDF_set_value
 * and PDF_set_option set and no other module keeps, and the functions
 * behind the parameter and option calls (p_params.cpp). */
#ifndef P_PARAMS_H
#define P_PARAMS_H

#include <string>

#include "p_intern.h"

extern const pdc_keyconn pdf_renderingintent_pdfkeylist[];
extern const pdc_keyconn pdf_usebox_keylist[];
extern const pdc_keyconn pdf_textformat_keylist[];      /* without utf32 */
extern const pdc_keyconn pdf_glyphcheck_keylist[];

struct pdf_params_state {
    int errorpolicy;                  /* pdf_errpol; -1 */
    pdc_byte debug_flags[256];        /* 'F', 'I', 'e' set */
    pdc_bool autospace;
    pdc_bool usercoordinates;

    /* text settings, read by the text module */
    int glyphcheck;                   /* -2 */
    int textformat;                   /* pdc_auto */
    pdc_bool kerning;                 /* 1 */

    /* import settings, read by the import module */
    int jovusebox;
    pdc_bool jovstrict;
};

void pdf_init_params_state(PDF *p);
void pdf_cleanup_params_state(PDF *p);

void pdf__set_parameter(PDF *p, const char *key, const char *value);
void pdf__set_value(PDF *p, const char *key, double value);
const char *pdf__get_parameter(PDF *p, const char *key, double modifier);
double pdf__get_value(PDF *p, const char *key, double modifier);
void pdf__set_option(PDF *p, const char *optlist);

int pdf_get_index(PDF *p, const char *key, pdc_bool setpar);
pdc_bool pdf_bool_value(PDF *p, const char *key, const char *value);
/* A value as one option-list value: in braces, with every brace and the
 * backslashes before it escaped, so that it can never add options. */
std::string pdf_optlist_quote(const char *value);
double pdf_value(PDF *p, const char *key, double value, int minpdf);
double pdf_pos_value(PDF *p, const char *key, double value, int minpdf);

#endif
