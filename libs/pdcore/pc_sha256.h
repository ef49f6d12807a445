/* SHA-256 (and SHA-384/512) message digests (FIPS 180-2) over caller-owned
 * contexts. */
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

/* SHA-384 and SHA-512 (FIPS 180-2), used by the revision 6 password hash. */
#define PDC_SHA384_DIGEST_LENGTH 48
#define PDC_SHA512_DIGEST_LENGTH 64

struct pdc_SHA512_CTX {
    uint64_t state[8];
    uint64_t count[2];            /* number of bits, high word first */
    pdc_byte buffer[128];
    int num;                      /* bytes in the buffer */
    int md_len;                   /* digest length: 48 or 64 */
};

void pdc_SHA384_Init(pdc_SHA512_CTX *context);
void pdc_SHA512_Init(pdc_SHA512_CTX *context);
void pdc_SHA512_Update(pdc_SHA512_CTX *context, const void *input, size_t len);
void pdc_SHA384_Final(pdc_byte digest[PDC_SHA384_DIGEST_LENGTH], pdc_SHA512_CTX *context);
void pdc_SHA512_Final(pdc_byte digest[PDC_SHA512_DIGEST_LENGTH], pdc_SHA512_CTX *context);

#endif
