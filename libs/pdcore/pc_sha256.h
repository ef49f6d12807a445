/* SHA-256 message digest (FIPS 180-2) over a caller-owned context. */
#ifndef PC_SHA256_H
#define PC_SHA256_H

#include <cstddef>

#include "pc_core.h"

#define PDC_SHA256_DIGEST_LENGTH 32

struct pdc_SHA256_CTX {
    pdc_uint32 state[8];          /* hash words */
    pdc_uint32 count[2];          /* number of bits, high word first */
    pdc_uint32 buffer[16];        /* partial input block (bytes in order) */
    int num;                      /* bytes in the buffer */
    int md_len;                   /* digest length: 32 */
};

void pdc_SHA256_Init(pdc_SHA256_CTX *context);
void pdc_SHA256_Update(pdc_SHA256_CTX *context, const void *input, size_t len);
/* Writes the 32-byte digest and clears the context. */
void pdc_SHA256_Final(pdc_byte digest[PDC_SHA256_DIGEST_LENGTH], pdc_SHA256_CTX *context);

#endif
