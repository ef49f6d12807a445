/* Private record of the PDF output, shared by the object writer and the
 * cross-reference writer only. */
#ifndef PC_PDFOUT_P_H
#define PC_PDFOUT_P_H

#include <zlib.h>

struct libdeflate_compressor;

#include "pc_container.h"
#include "pc_md5.h"
#include "pc_pdfout.h"
#include "pc_printf.h"

/* object-table entry kinds */
#define PDC_XR_FREE 0
#define PDC_XR_DIRECT 1
#define PDC_XR_OBJSTM 2

/* 16 bytes: one per object of the document stays in memory to its end. */
struct xr_entry {
    int kind;
    int index;             /* kind 2: index in the object stream */
    union {
        pdc_off_t offset;  /* kind 1: file offset, -1 while unwritten */
        pdc_id objstm;     /* kind 2: id of the object stream */
    };
};
static_assert(sizeof(pdc_off_t) == sizeof(pdc_id), "xr_entry shares offset and id");

struct cos_entry {
    pdc_id id;
    int offset;            /* of the object within the buffer's data */
};

struct pdc_cos_buffer {
    pdc_id id;             /* its /ObjStm object */
    pdc_byte *start;
    int capacity;
    pdc_byte *pos;
    pdc_byte *end;
    pdc_vtr *entries;      /* cos_entry */
    pdc_cos_buffer *next;
    pdc_bool sepneeded;    /* the last object ended with a regular character */
    pdc_bool newobj;       /* the last object has not written a byte yet */
};

struct pdc_output {
    pdc_core *pdc;
    pdc_bool open;

    pdc_byte *basepos;     /* output buffer */
    pdc_byte *curpos;
    pdc_byte *maxpos;
    size_t buf_incr;
    pdc_off_t base_offset; /* file offset of basepos */

    pdc_bool compressing;
    int flush;

    /* the current stream object */
    int stream_flags;
    int saved_level;       /* 0: nothing saved */
    pdc_id length_id;      /* -1: the caller writes /Length */
    pdc_bool saved_cos;    /* object streams on before the stream began */
    pdc_bool in_stream_obj;

    pdc_off_t length;      /* of the last finished stream */
    pdc_off_t start_pos;   /* where the current stream's data began */

    int objstm_max;
    pdc_cos_buffer *cos_buf;
    pdc_cos_buffer *cos_chain;
    pdc_cos_buffer *cos_wbuf;   /* buffer being written out */
    pdc_bool cos_enabled;
    pdc_bool cos_writing;
    pdc_bool cur_in_objstm;     /* the open object goes into an object stream */
    int objstm_flags;

    pdc_vtr *xref;              /* xr_entry by object id */

    z_stream z;
    pdc_bool z_init;
    pdc_bool z_nomem;           /* z's allocator ran out of memory */
    int z_level;                /* the level z was set up with */
    pdc_byte *zin;              /* stream data waiting for the compressor */
    size_t zin_len;
    size_t zin_cap;
    pdc_bool z_streaming;       /* the current stream goes through z piece by piece */
    libdeflate_compressor *ld;  /* compressor of whole streams, for ld_level */
    int ld_level;
    pdc_bool ld_chained;        /* the current stream goes out in libdeflate pieces */
    unsigned ld_adler;          /* the Adler-32 of its data so far */

    FILE *fp;
    int fp_owned;               /* 1 opened by name; 2 a regular file, removed on failure;
                                 * 3 a new file that replaces destname at the end */
    char *filename;
    char *tempname;             /* with 3: the new file's name, and the one it replaces */
    char *destname;
    pdc_writeproc_fp writeproc;

    int compresslevel;
    pdc_bool compr_changed;

    pdc_MD5_CTX md5;
    pdc_bs id[2];

    void *opaque;

    pdc_crypt *crypt;
    pdc_cryptctx *cctx;
    pdc_id cur_id;
    int cur_gen;
    pdc_bool enc_running;
    pdc_bool crypt_enabled;
    pdc_bool attachonly;

    pdc_byte *scratch;
    size_t scratch_size;
    pdc_byte *strbuf;           /* encrypted strings */
    size_t strbuf_size;

    pdc_id encrypt_id;
    pdc_bool callernumbered;

    int pdfa;
    int pdfx_family;
    int pdfx_variant;
    int pdfx_year;
    int size_warnings;

    int compatibility;
    pdc_bool failed;            /* a write failed: nothing more is written */

    /* the number form for the core's floatdigits and compatibility below */
    pdc_pdfnum::form numform;
    int numform_digits;         /* -1: not made yet */
    int numform_compat;
};

#endif
