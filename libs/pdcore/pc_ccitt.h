/* CCITT Group 3 (one- and two-dimensional) and Group 4 facsimile decoding,
 * row by row, with the parameters of the CCITTFaxDecode filter.  Damaged
 * data never raise: bad codes and wrong row lengths are logged and
 * repaired; after a premature end the last good row is repeated.
 *
 *     pdc_fax_parms fp;  pdc_fax_filter_defaults(&fp);  fp.K = -1; ...
 *     pdc_fax *fax = pdc_fax_new(pdc);
 *     pdc_fax_init(fax, &fp, height, fill, ctx);
 *     while (pdc_fax_decode_row(fax, row, rowsize)) ...
 *     pdc_fax_delete(fax);
 *
 * The fill callback puts at most PDC_FAX_BUFSIZE bytes into the decoder's
 * buffer with pdc_fax_fillbuffer and returns their number (0: no more). */
#ifndef PC_CCITT_H
#define PC_CCITT_H

#include "pc_core.h"

#define PDC_FAX_BUFSIZE 512

struct pdc_fax_parms {
    int K;
    pdc_bool EndOfLine;
    pdc_bool EncodedByteAlign;
    int Columns;
    int Rows;
    pdc_bool EndOfBlock;
    pdc_bool BlackIs1;
    int DamagedRowsBeforeError;
};

struct pdc_fax;
typedef int (*pdc_fax_fill_fp)(pdc_fax *fax, void *ctx);

void pdc_fax_filter_defaults(pdc_fax_parms *fp);
pdc_fax *pdc_fax_new(pdc_core *pdc);
/* maxrows: an upper bound for Rows and the height (0: none). */
void pdc_fax_init(pdc_fax *fax, const pdc_fax_parms *fp, int height, pdc_fax_fill_fp fill,
                  void *ctx, long maxrows);
/* 1: a row was written; 0: all rows were delivered.  rowsize must be
 * (Columns + 7) / 8 (1926 otherwise). */
int pdc_fax_decode_row(pdc_fax *fax, pdc_byte *row, int rowsize);
void pdc_fax_delete(pdc_fax *fax);
/* Hands n bytes of input to the decoder (n <= PDC_FAX_BUFSIZE). */
void pdc_fax_fillbuffer(pdc_fax *fax, const pdc_byte *data, int n);
pdc_byte *pdc_fax_buffer(pdc_fax *fax);

#endif
