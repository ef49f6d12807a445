/* MD5 message digest (RFC 1321) over a caller-owned context. */
#ifndef PC_MD5_H
#define PC_MD5_H

#include <cstddef>

#include "pc_core.h"

#define PDC_MD5_DIGEST_LENGTH 16

struct pdc_MD5_CTX {
    pdc_uint32 state[4];          /* A, B, C, D */
    pdc_uint32 count[2];          /* number of bits, low word first */
    pdc_byte buffer[64];          /* partial input block */
};

void pdc_MD5_Init(pdc_MD5_CTX *context);
void pdc_MD5_Update(pdc_MD5_CTX *context, const void *input, size_t len);
/* Writes the 16-byte digest and clears the context. */
void pdc_MD5_Final(pdc_byte digest[PDC_MD5_DIGEST_LENGTH], pdc_MD5_CTX *context);

#endif
