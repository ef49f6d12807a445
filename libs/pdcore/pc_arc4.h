/* The ARCFOUR (RC4) stream cipher over a caller-owned state. */
#ifndef PC_ARC4_H
#define PC_ARC4_H

#include <cstddef>

#include "pc_core.h"

struct pdc_ARC4_KEY {
    pdc_byte x;
    pdc_byte y;
    pdc_byte data[256];
};

/* Key schedule for a key of 1 to 256 bytes (longer keys use the first 256). */
void pdc_ARC4_set_key(pdc_ARC4_KEY *key, int len, const pdc_byte *data);
/* Encrypts or decrypts len bytes, continuing the key stream; in and out
 * may be the same buffer. */
void pdc_ARC4(pdc_ARC4_KEY *key, size_t len, const pdc_byte *indata, pdc_byte *outdata);

#endif
