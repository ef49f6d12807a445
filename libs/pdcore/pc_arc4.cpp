/* The ARCFOUR (RC4) stream cipher. */
#include "pc_arc4.h"

// Shuffles the 256 state bytes under the key, then XORs data with bytes picked from the state as
// it keeps changing; pdc_ARC4_set_key must run before the first pdc_ARC4.
void pdc_ARC4_set_key(pdc_ARC4_KEY *key, int len, const pdc_byte *data)
{
    if (len > 256)
        len = 256;
    for (int i = 0; i < 256; i++)
        key->data[i] = (pdc_byte) i;
    key->x = key->y = 0;
    if (len <= 0 || data == nullptr)
        return;

    pdc_byte j = 0;
    for (int i = 0; i < 256; i++) {
        j = (pdc_byte) (j + key->data[i] + data[i % len]);
        pdc_byte t = key->data[i];
        key->data[i] = key->data[j];
        key->data[j] = t;
    }
}

void pdc_ARC4(pdc_ARC4_KEY *key, size_t len, const pdc_byte *indata, pdc_byte *outdata)
{
    pdc_byte x = key->x, y = key->y;
    pdc_byte *d = key->data;
    for (size_t i = 0; i < len; i++) {
        x = (pdc_byte) (x + 1);
        pdc_byte tx = d[x];
        y = (pdc_byte) (y + tx);
        pdc_byte ty = d[y];
        d[x] = ty;
        d[y] = tx;
        // The sum is taken modulo 256 and looked up after the swap: 200 + 100 reads index 44.
        outdata[i] = indata[i] ^ d[(pdc_byte) (tx + ty)];
    }
    key->x = x;
    key->y = y;
}
