/* Token scanner for PostScript-like text in a memory buffer: numbers,
 * strings, names, brackets and words looked up in a keyword list. */
#ifndef PC_SCAN_H
#define PC_SCAN_H

#include "pc_core.h"
#include "pc_optparse.h"

enum pdc_scntoken {
    PDC_TOK_INTEGER = 1,
    PDC_TOK_REAL = 2,
    PDC_TOK_STRING = 3,
    PDC_TOK_NAME = 4,
    PDC_TOK_ARRAYBEGIN = 5,     /* [ */
    PDC_TOK_ARRAYEND = 6,       /* ] */
    PDC_TOK_PROCBEGIN = 7,      /* { */
    PDC_TOK_PROCEND = 8,        /* } */
    PDC_TOK_DICTBEGIN = 9,      /* << */
    PDC_TOK_DICTEND = 10,       /* >> */
    PDC_TOK_EOF = 11,
    PDC_TOK_WORD = 12,          /* a word not in the keyword list */
    PDC_TOK_ERROR = 13
};

/* First code available to a caller's keyword list. */
#define PDC_TOK_FIRSTKEY 14

struct pdc_scanner;

/* The buffer stays the caller's and must outlive the scanner. */
pdc_scanner *pdc_scn_new(pdc_core *pdc, const pdc_byte *buf, size_t len,
                         const pdc_keyconn *keywords, int n_keywords);
void pdc_scn_delete(pdc_scanner *scn);

/* Kind of the next token (a keyword's code for a word in the list). */
int pdc_scn_ntok(pdc_scanner *scn);

int pdc_scn_ctok(const pdc_scanner *scn);          /* kind of the current token */
int pdc_scn_cpos(const pdc_scanner *scn);          /* offset behind its first byte */
int pdc_scn_ival(const pdc_scanner *scn);          /* value; length of a text */
double pdc_scn_rval(const pdc_scanner *scn);       /* real value of a number */
const char *pdc_scn_sval(const pdc_scanner *scn);  /* bytes of a string, name or
                                                      word, NUL-terminated */

/* Next byte 0..255, or -1 at the end of the buffer. */
int pdc_scn_getc(pdc_scanner *scn);

#endif
