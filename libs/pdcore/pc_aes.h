/* AES block cipher (FIPS-197) with the ECB and CBC modes of SP 800-38A,
 * over a caller-owned key schedule. */
#ifndef PC_AES_H
#define PC_AES_H

#include <cstddef>

#include "pc_core.h"

#define PDC_AES_BLOCK_SIZE 16
#define PDC_AES_MAXNR 14

#define PDC_AES_DECRYPT 0
#define PDC_AES_ENCRYPT 1

struct pdc_AES_KEY {
    pdc_uint32 rd_key[4 * (PDC_AES_MAXNR + 1)];   /* 60 round-key words */
    int rounds;                                   /* 10, 12 or 14 */
};

/* bits: 128, 192 or 256.  0 on success, -1 for a missing key or schedule,
 * -2 for another size. */
int pdc_AES_set_encrypt_key(const pdc_byte *userKey, int bits, pdc_AES_KEY *key);
int pdc_AES_set_decrypt_key(const pdc_byte *userKey, int bits, pdc_AES_KEY *key);

/* One 16-byte block; in and out may be the same. */
void pdc_AES_encrypt(const pdc_byte *in, pdc_byte *out, const pdc_AES_KEY *key);
void pdc_AES_decrypt(const pdc_byte *in, pdc_byte *out, const pdc_AES_KEY *key);

/* One block, encrypting when enc is PDC_AES_ENCRYPT, else decrypting. */
void pdc_AES_ecb_encrypt(const pdc_byte *in, pdc_byte *out, const pdc_AES_KEY *key,
                         int enc);

/* CBC over length bytes.  The vector is updated to the last ciphertext
 * block so that consecutive calls continue one chain.  in and out may be
 * the same buffer.  A final piece shorter than a block is taken as a block
 * whose missing input bytes are zero (16 output bytes). */
void pdc_AES_cbc_encrypt(const pdc_byte *in, pdc_byte *out, size_t length,
                         const pdc_AES_KEY *key, pdc_byte *ivec, int enc);

#endif
