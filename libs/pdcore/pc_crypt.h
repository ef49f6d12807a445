/* Standard security handler, revisions 2 to 6:
 * turning passwords and permissions into the /Encrypt entries and the
 * file key, object keys, encryption and decryption of strings and streams,
 * and authentication of a password against an existing document.
 *
 * Output, as the writer uses it:
 *
 *     pdc_crypt *c = pdc_init_encrypt(pdc, id1, 16, user, master, bits,
 *                                     compatibility, plainmeta, attonly, -9);
 *     ... null: not encrypted; id1 may have been replaced (see below) ...
 *     pdc_cryptctx *ctx = pdc_cryptctx_new(pdc);
 *     n = pdc_begin_encrypt(ctx, c, objnum, 0, out);      // AES: the IV
 *     n += pdc_encrypt(ctx, len, data, out + n);          // any pieces
 *     n += pdc_end_encrypt(ctx, out + n);                 // AES: last block
 *
 * or in one call: pdc_encrypt_data (sized with pdc_encrypted_length).
 * The /Encrypt dictionary is pdc_get_encrypt_dict, written by the output
 * as the body of one indirect object, unencrypted.
 *
 * Input: pdc_init_decrypt authenticates; pdc_begin_decrypt, pdc_decrypt
 * or pdc_decrypt_data give back the plain bytes.
 *
 * No secret (password, key, salt) is ever logged. */
#ifndef PC_CRYPT_H
#define PC_CRYPT_H

#include <cstddef>

#include "pc_aes.h"
#include "pc_arc4.h"
#include "pc_core.h"

struct pdc_bs;
struct pdc_keyconn;

/* Permission keywords; each removes its bits from P. */
#define PDC_PERM_NOPRINT        4
#define PDC_PERM_NOMODIFY       8
#define PDC_PERM_NOCOPY         16
#define PDC_PERM_NOANNOTS       32
#define PDC_PERM_NOFORMS        296
#define PDC_PERM_NOACCESSIBLE   512
#define PDC_PERM_NOASSEMBLE     1032
#define PDC_PERM_NOHIRESPRINT   2048
#define PDC_PERM_PLAINMETADATA  0x40000000   /* not a permission */

/* P of attachment-only encryption */
#define PDC_ATTACHMENT_P (-1028)

extern const pdc_keyconn pdc_permissions_keylist[];

/* Security data of one document. */
struct pdc_crypt {
    pdc_bool aes;               /* AES in use */
    int R;                      /* revision 2..6 */
    int keylen;                 /* file key length in bytes: 5..16 or 32 */
    pdc_byte key[32];           /* file key */
    pdc_byte U[48];             /* 32 bytes up to R4; R5, R6: hash, validation and key salt */
    pdc_byte UE[32];
    pdc_byte O[48];
    pdc_byte OE[32];
    pdc_byte Perms[16];
    pdc_sint32 P;               /* permission value */
    pdc_bool plainmetadata;     /* /EncryptMetadata false */
    pdc_bool attachmentonly;    /* only embedded files are encrypted */
    pdc_bool masteraccess;      /* input: opened with the master password */
};

/* Working state for one string or stream. */
struct pdc_cryptctx {
    pdc_core *pdc;
    pdc_bool aes;
    pdc_ARC4_KEY rc4;
    pdc_AES_KEY aeskey;
    pdc_byte iv[16];            /* current CBC vector */
    pdc_bool iv_made;
    pdc_byte pending[16];       /* partial AES block */
    int npending;
};

/* ---- output side ---- */

/* New security data, or null when neither a password nor a permission is
 * given.  Revision by compatibility: 1.3 R2 (40-bit RC4), 1.4 R3, 1.5 R4
 * RC4, 1.6 and 1.7 R4 AES-128, 1.7ext3 R5 AES-256, 1.7ext8 and 2.0 R6
 * AES-256.  keylen: 16 below compatibility 1.7ext3, 32 from there on (5
 * asks for 40-bit RC4).  pwencoding: keyword code of the password encoding, -9
 * when not given (winansi), -3 unicode (UTF-8).
 *
 * id1 is the first document ID byte string; revisions 2 to 4 fold it into
 * the file key.  When the core's reproducible-output flag is set (or the ID
 * is empty), id1 is replaced by 16 random bytes so that two documents never
 * share a file key; the writer writes id1 as it is after this call.
 * Revision 5 and 6 keys are random and leave id1 untouched.  A file
 * written again from this record (pdc_dup_cryptdata) must keep this id1 as
 * its first ID, or the key no longer matches.
 *
 * Raises 1300, 1302, 1308, 1310, 1314..1320, 1954, 1920. */
pdc_crypt *pdc_init_encrypt(pdc_core *pdc, pdc_bs *id1, int keylen, const char *userpw,
                            const char *masterpw, int permissions, int compatibility,
                            pdc_bool plainmetadata, pdc_bool attachmentonly,
                            int pwencoding);
void pdc_delete_crypt(pdc_core *pdc, pdc_crypt *crypt);
pdc_crypt *pdc_dup_cryptdata(pdc_core *pdc, const pdc_crypt *crypt);

/* The /Encrypt dictionary, from "<<" to ">>" inclusive, appended to out.
 * The caller writes it as one indirect object without encrypting it. */
void pdc_get_encrypt_dict(const pdc_crypt *crypt, pdc_bs *out);

/* Whether the permission bits are possible in that PDF version. */
pdc_bool pdc_check_permissions(int compatibility, int bits);
/* P from the permission bits (plainmetadata is ignored). */
pdc_sint32 pdc_permissions_to_P(int bits);

pdc_bool pdc_is_aes(const pdc_crypt *crypt);
int pdc_encpw_len(int R);        /* length of O and U: 48 from R5 on, else 32 */
int pdc_crypt_version(const pdc_crypt *crypt);   /* /V: 1, 2, 4 or 5 */

pdc_cryptctx *pdc_cryptctx_new(pdc_core *pdc);
void pdc_cryptctx_delete(pdc_cryptctx *ctx);

/* Object key of object objnum, generation gen: key bytes into objkey (at
 * least 32 bytes); returns their number. */
int pdc_object_key(const pdc_crypt *crypt, long objnum, int gen, pdc_byte *objkey);

/* Prepares the context for one string or stream.  AES: writes the fresh
 * 16-byte vector to out and returns 16; RC4: 0. */
int pdc_begin_encrypt(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                      pdc_byte *out);
/* Encrypts a piece; returns the bytes produced.  RC4: len.  AES: whole
 * blocks only, up to 15 bytes wait for the next call.  out holds at least
 * len + 16 bytes and may be the same buffer as in. */
size_t pdc_encrypt(pdc_cryptctx *ctx, size_t len, const pdc_byte *in, pdc_byte *out);
/* AES: the padded last block (16 bytes); RC4: 0. */
int pdc_end_encrypt(pdc_cryptctx *ctx, pdc_byte *out);

/* Size of the encryption of len plain bytes: RC4 len, AES 16 + the padded
 * length. */
size_t pdc_encrypted_length(const pdc_crypt *crypt, size_t len);
/* Encrypts a whole string or stream into out (pdc_encrypted_length bytes;
 * out may be in: the data are moved as needed).  Returns the length. */
size_t pdc_encrypt_data(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                        const pdc_byte *in, size_t len, pdc_byte *out);

/* len random bytes from the system's secure random source; raises 1067
 * when it can't be read. */
void pdc_gen_rand(pdc_core *pdc, pdc_byte *buf, size_t len);

/* ---- password conversion ---- */

/* Revisions 2 to 4: PDFDocEncoding bytes (pdc_malloc, NUL-terminated,
 * length in *outlen).  report: raise 1310 (or the UTF-8 conversion error)
 * instead of putting a space. */
char *pdc_convert_password_pdfdoc(pdc_core *pdc, const char *password, int encoding,
                                  pdc_bool report, size_t *outlen);
/* Revisions 5 and 6: SASLprep'd UTF-8, at most 127 bytes (pdc_malloc). */
char *pdc_convert_password_uc(pdc_core *pdc, const char *password, int encoding,
                              pdc_bool bidicheck, size_t *outlen);

/* ---- input side ---- */

/* Authenticates password (null: empty) and returns new security data with
 * the file key and the master-access flag, or null when the password is
 * wrong or the entries are unusable.  U and O hold pdc_encpw_len(R) bytes,
 * UE and OE 32 bytes (revision 5 and 6 only), Perms permslen bytes.
 * keylen is /Length / 8 (ignored for R2: 5, and from R5: 32); id the
 * first /ID string; plainmetadata: /EncryptMetadata false; aes: R4 with
 * the crypt filter method AESV2 (R5 and R6 are always AES).  The password
 * is tried as given, then converted from winansi, macroman and the EBCDIC
 * encodings (R5, R6: first as UTF-8), master before user each time.
 * R5, R6: Perms that don't match give warning 1312 only. */
pdc_crypt *pdc_init_decrypt(pdc_core *pdc, const char *password, int R, int keylen,
                            const pdc_byte *U, const pdc_byte *UE, const pdc_byte *O,
                            const pdc_byte *OE, const pdc_byte *Perms, int permslen,
                            pdc_sint32 P, const pdc_byte *id, int idlen,
                            pdc_bool plainmetadata, pdc_bool attachmentonly, pdc_bool aes);

/* Whether the empty user (master) password opens the document. */
pdc_bool pdc_empty_user(int R, int keylen, const pdc_byte *U, const pdc_byte *UE,
                        const pdc_byte *O, pdc_sint32 P, const pdc_byte *id, int idlen,
                        pdc_bool plainmetadata);
pdc_bool pdc_empty_owner(int R, int keylen, const pdc_byte *U, const pdc_byte *O,
                         const pdc_byte *OE, pdc_sint32 P, const pdc_byte *id, int idlen,
                         pdc_bool plainmetadata);
pdc_bool pdc_master_access(const pdc_crypt *crypt);

/* Sets up the object key; AES: takes the vector from the first 16 data
 * bytes and returns 16 (error 1324 for less data); RC4: 0. */
int pdc_begin_decrypt(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                      const pdc_byte *data, size_t len);
/* Decrypts a piece (out may be in).  RC4: returns len.  AES: len must be a
 * multiple of 16; for the last piece the padding is checked and removed.
 * Error 1324 for bad AES data. */
size_t pdc_decrypt(pdc_cryptctx *ctx, size_t len, const pdc_byte *in, pdc_byte *out,
                   pdc_bool last);
/* A whole string or stream as stored in the file (AES: vector first) into
 * out (len bytes suffice; out may be in).  Returns the plain length; a
 * vector with nothing after it reads as the empty string. */
size_t pdc_decrypt_data(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                        const pdc_byte *in, size_t len, pdc_byte *out);

#endif
