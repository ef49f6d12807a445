/* Handles, the error policy, the string lists that keep strings alive for
 * the client, and the conformance tests of transparency groups
 * (p_handle.cpp). */
#ifndef P_HANDLE_H
#define P_HANDLE_H

#include "p_intern.h"

extern const pdc_keyconn pdf_errpol_keylist[];          /* legacy -1 .. 2 */

enum pdf_errpol {
    errpol_legacy = -1,
    errpol_return = 0,
    errpol_exception = 1,
    errpol_forced = 2
};

/* Validity test of one handle type; registered by the module that owns
 * the objects of that type (pdf_register_handle_check).  Types without a
 * test have no valid handles, except those that accept only 0. */
typedef pdc_bool (*pdf_handle_check_fp)(PDF *p, int handle);

struct pdf_handle_state {
    /* handle validity tests by handle type (index: type code) */
    pdf_handle_check_fp handle_checks[PDC_OT_LASTHANDLE + 1];

    /* string lists kept alive for the client */
    char ***stringlists;
    int stringlists_capacity;
    int stringlists_number;
    int *stringlistsizes;
    int utilstrlist_index;            /* -1: none */
    int utilstring_number;
};

void pdf_init_handle_state(PDF *p);
void pdf_cleanup_handle_state(PDF *p);

int pdf_check_opt_handle(void *opaque, int handle, int type);
void pdf_check_handle(PDF *p, int handle, int type);
void pdf_register_handle_check(PDF *p, int type, pdf_handle_check_fp check);

int pdf_get_errorpolicy(PDF *p, pdc_resopt *resopts, int verrpol);

/* Output intent and default colour spaces against the colour space of a
 * transparency group (1 DeviceGray, 2 DeviceRGB, 3 DeviceCMYK; page: the
 * group of a page).  A refusal sets the message (2762 to 2774, 3340)
 * without raising it. */
pdc_bool pdf_oi_grayscale_compatible(PDF *p);
pdc_bool pdf_oi_rgb_compatible(PDF *p);
pdc_bool pdf_oi_cmyk_compatible(PDF *p);
pdc_bool pdf_page_has_default_cs_gray(PDF *p);
pdc_bool pdf_page_has_default_cs_rgb(PDF *p);
pdc_bool pdf_page_has_default_cs_cmyk(PDF *p);
pdc_bool pdf_transparencygroup_allowed(PDF *p, int colorspace, pdc_bool page);
pdc_bool pdf_x45_transparencygroup_allowed_generic(PDF *p, int colorspace, pdc_bool page);

void pdf_init_stringlists(PDF *p);
void pdf_cleanup_stringlists(PDF *p);
int pdf_insert_stringlist(PDF *p, char **stringlist, int ns);
int pdf_insert_utilstring(PDF *p, const char *utilstring, pdc_bool kdup);
const char *pdf_get_utilstring(PDF *p, int i);

#endif
