/* PDF version codes, header line, developer extensions, document ID,
 * cross-reference table or stream, trailer and end-of-file marker. */
#include <cstring>
#include <ctime>
#include <string>

#include "pc_logging.h"
#include "pc_pdfout.h"
#include "pc_pdfout_p.h"
#include "pc_runtime.h"
#include "pc_util.h"

/* ====================================================================== */
/* version codes                                                           */
/* ====================================================================== */

int pdc_get_pdf_version(int code)
{
    // A code is the PDF version times ten plus a one-digit extension level, so 173 stands for 1.7
    // at level 3. Integer division drops the level and leaves 17.
    return code / 10;
}

int pdc_get_pdf_extensionlevel(int code)
{
    return code % 10;
}

int pdc_set_fullversion(const char *version, int level)
{
    // Only the characters at positions 0 and 2 are read as digits: "1.7" with level 3 gives 100 +
    // 70 + 3 = 173. Null, shorter or non-digit input gives 0. The level has to stay within 0 to 9,
    // since 10 would carry into the minor version.
    if (version == nullptr || std::strlen(version) < 3 || version[0] < '0' ||
        version[0] > '9' || version[2] < '0' || version[2] > '9')
        return 0;
    return (version[0] - '0') * 100 + (version[2] - '0') * 10 + level;
}

// buf needs room for four bytes. It is also the return value, so a call can stand directly as a
// printf argument. 173 becomes "1.7"; the level is not part of the text.
char *pdc_get_pdf_baseversion(char *buf, int code)
{
    int v = pdc_get_pdf_version(code);
    int major = v / 10, minor = v % 10;
    buf[0] = (char) ('0' + major % 10);
    buf[1] = '.';
    buf[2] = (char) ('0' + minor);
    buf[3] = 0;
    return buf;
}

void pdc_write_pdfversion(pdc_output *out, int code)
{
    char base[8];
    // The doubled percent sign is printf's escape for one, so code 173 writes "%PDF-1.7" without
    // its level.
    pdc_printf(out, "%%PDF-%s\n", pdc_get_pdf_baseversion(base, code));
}

// Writes a name and its nested dictionary into the dictionary the caller has open: prefix ADBE
// with code 173 gives BaseVersion 1.7 and ExtensionLevel 3.
void pdc_write_extension_level(pdc_output *out, const char *prefix, int code)
{
    char base[8];
    pdc_printf(out, "/%s", prefix);
    pdc_begin_dict(out);
    pdc_printf(out, "/BaseVersion/%s", pdc_get_pdf_baseversion(base, code));
    pdc_printf(out, "/ExtensionLevel %d", pdc_get_pdf_extensionlevel(code));
    pdc_end_dict_c(out);
}

void pdc_write_fullversion(pdc_output *out, int code)
{
    // A code at level 0, such as 170, writes nothing, so no empty Extensions entry appears.
    if (pdc_get_pdf_extensionlevel(code) > 0) {
        pdc_puts(out, "/Extensions");
        pdc_begin_dict(out);
        pdc_write_extension_level(out, "ADBE", code);
        pdc_end_dict_c(out);
    }
}

/* ====================================================================== */
/* document ID                                                             */
/* ====================================================================== */

void pdc_logg_hex_string(pdc_core *pdc, const pdc_byte *data, size_t len)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(len * 2 + 2);
    s.push_back('<');
    for (size_t i = 0; i < len; i++) {
        // High half of the byte first: the bytes 0x0A 0xFF come out as <0AFF>.
        s.push_back(hex[data[i] >> 4]);
        s.push_back(hex[data[i] & 15]);
    }
    s.push_back('>');
    pdc_logg(pdc, "%s", s.c_str());
}

// Has to run before the first pdc_update_digest. It empties both ID strings, while
// pdc_finish_digest fills only id[1].
void pdc_init_digest(pdc_output *out)
{
    pdc_MD5_Init(&out->md5);
    pdc_bs_shorten(&out->id[0], 0);
    pdc_bs_shorten(&out->id[1], 0);
    pdc_logg_cond(out->pdc, 1, trc_output, "\tInit digest\n");
}

void pdc_update_digest(pdc_output *out, const void *data, size_t len)
{
    // The dump stops at 4096 bytes, but the hash below takes all len bytes.
    if (pdc_logg_is_enabled(out->pdc, 3, trc_output))
        pdc_logg_hexdump(out->pdc, "Update digest with", "\t\t",
                         static_cast<const char *>(data), (int) (len < 4096 ? len : 4096));
    pdc_MD5_Update(&out->md5, data, len);
}

void pdc_finish_digest(pdc_output *out, pdc_bool settime)
{
    // Mixing in the time in seconds lets equal content get different IDs on different runs.
    // Without settime the ID depends only on the data fed in. The fixed low-byte-first order keeps
    // the hashed bytes the same on every machine.
    if (settime) {
        pdc_uint32 t = (pdc_uint32) std::time(nullptr);
        pdc_byte tb[4];
        pdc_put_le32(tb, t);
        pdc_MD5_Update(&out->md5, tb, sizeof tb);
    }
    pdc_byte digest[PDC_MD5_DIGEST_LENGTH];
    pdc_MD5_Final(digest, &out->md5);
    pdc_bs_shorten(&out->id[1], 0);
    pdc_bs_write(&out->id[1], digest, sizeof digest);
    if (pdc_logg_is_enabled(out->pdc, 1, trc_output)) {
        pdc_logg(out->pdc, "\tFinish digest: ");
        pdc_logg_hex_string(out->pdc, digest, sizeof digest);
        pdc_logg(out->pdc, "\n");
    }
}

pdc_bs *pdc_get_digest(pdc_output *out)
{
    // Points into out itself, so the next pdc_init_digest or pdc_finish_digest changes what the
    // caller sees.
    return &out->id[1];
}

static const pdc_byte *bs_bytes(pdc_bs *s)
{
    return reinterpret_cast<const pdc_byte *>(pdc_bs_get_cptr(s));
}

void pdc_write_digest(pdc_output *out)
{
    pdc_puts(out, "/ID[");
    // The order matters: PDF takes the first string as the lasting identifier of the document and
    // the second as that of this state of the file.
    pdc_write_hex_string(out, bs_bytes(&out->id[0]), pdc_bs_length(&out->id[0]));
    pdc_write_hex_string(out, bs_bytes(&out->id[1]), pdc_bs_length(&out->id[1]));
    pdc_puts(out, "]");
    if (pdc_logg_is_enabled(out->pdc, 1, trc_api)) {
        pdc_logg(out->pdc, "[Document ID: ");
        pdc_logg_hex_string(out->pdc, bs_bytes(&out->id[0]), pdc_bs_length(&out->id[0]));
        pdc_logg(out->pdc, " ");
        pdc_logg_hex_string(out->pdc, bs_bytes(&out->id[1]), pdc_bs_length(&out->id[1]));
        pdc_logg(out->pdc, "]\n");
    }
}

/* ====================================================================== */
/* cross-reference section                                                 */
/* ====================================================================== */

static const xr_entry &entry(const pdc_output *out, pdc_id id)
{
    return *static_cast<const xr_entry *>(pdc__vtr_at(out->xref, (int) id));
}

// Shared by both forms of the section: the stream puts these entries into its own dictionary, the
// table into the trailer dictionary. Either must be open already.
static void write_trailer_entries(pdc_output *out, pdc_id size, pdc_id info_id,
                                  pdc_id root_id)
{
    pdc_printf(out, "/Size %ld", size);
    pdc_printf(out, "/Root %ld 0 R", root_id);
    if (info_id != PDC_BAD_ID)
        pdc_printf(out, "/Info %ld 0 R", info_id);
    if (out->crypt != nullptr && out->encrypt_id != PDC_BAD_ID)
        pdc_printf(out, "/Encrypt %ld 0 R", out->encrypt_id);
    pdc_write_digest(out);
}

// Builds one row of n + 3 bytes: type, value with the high byte first, and a two-byte third field.
// Type 1, value 0x12345 and n = 3 give 01 01 23 45 00 00. Value bytes beyond n are lost, so n must
// be wide enough.
static void put_xref_fields(pdc_byte *row, int type, pdc_off_t value, int field3, int n)
{
    row[0] = (pdc_byte) type;
    for (int i = n; i >= 1; i--) {
        row[i] = (pdc_byte) (value & 0xFF);
        value >>= 8;
    }
    row[n + 1] = (pdc_byte) ((field3 >> 8) & 0xFF);
    row[n + 2] = (pdc_byte) (field3 & 0xFF);
}

/* the next lower free entry below id, 0 when none */
static pdc_id next_lower_free(const pdc_output *out, pdc_id id)
{
    // Object 0 is left out because it is the head of the free list. Called with the table size,
    // the scan yields the highest free object.
    for (pdc_id k = id - 1; k > 0; k--)
        if (entry(out, k).kind == PDC_XR_FREE)
            return k;
    return 0;
}

static void write_xref_stream(pdc_output *out, pdc_off_t start, pdc_id highest_free,
                              pdc_id info_id, pdc_id root_id)
{
    // The stream is an object too and needs a row of its own, so its id is allocated before the
    // size is taken.
    pdc_id xid = pdc_alloc_id(out);
    pdc_id size = pdc_get_objtable_size(out);

    // Counts the bytes needed for start, the largest offset in the section because the objects
    // precede it. For 70000 the shifted values are 273, 1 and 0, giving n = 3.
    int n = 1;
    for (pdc_off_t v = start >> 8; v > 0; v >>= 8)
        n++;
    const int columns = n + 3;
    const bool compress = out->compresslevel > 0;

    pdc_begin_stream_obj(out, xid, PDC_BAD_ID,
                         PDC_STREAM_COMPRESS | PDC_STREAM_NOIDENTITY);
    pdc_puts(out, "/Type/XRef");
    pdc_printf(out, "/W[1 %d 2]", n);
    write_trailer_entries(out, size, info_id, root_id);
    if (compress)
        pdc_printf(out, "/DecodeParms<</Columns %d/Predictor 12>>", columns);

    /* the buffer keeps everything from here, so that /Length can be
     * filled in once the data is written */
    const int flush = out->flush;
    out->flush = pdc_flush_none;
    pdc_puts(out, "/Length ");
    pdc_off_t lenpos = pdc_tell_out(out);
    // Ten blanks hold the place of the length. Digits overwrite them later, and leftover blanks
    // are harmless white space in the dictionary.
    pdc_puts(out, "          ");
    pdc_begin_stream_data(out);

    pdc_byte prev[16], row[16];
    // The predictor treats the row above the first one as zeros, so the first row is stored
    // unchanged.
    std::memset(prev, 0, sizeof prev);
    /* rows are collected and written a few hundred at a time */
    pdc_byte rows[4096];
    size_t used = 0;
    // With compression each row carries a leading filter byte: n = 3 gives 6 columns and a row
    // length of 7.
    const size_t rowlen = (size_t) columns + (compress ? 1 : 0);
    pdc_id lastfree = 0;
    for (pdc_id id = 0; id < size; id++) {
        if (id == xid) {
            // This object's row uses start directly, the position taken just before the object was
            // begun.
            put_xref_fields(row, 1, start, 0, n);
        } else if (id == 0) {
            // Object 0 heads the free list and points to the highest free object.
            put_xref_fields(row, 0, highest_free, 65535, n);
        } else {
            const xr_entry &e = entry(out, id);
            if (e.kind == PDC_XR_FREE) {
                // Each free row names the free object met before it. With 3, 5 and 9 free the
                // chain runs 0, 9, 5, 3 and back to 0.
                put_xref_fields(row, 0, lastfree, 1, n);
                lastfree = id;
            } else if (e.kind == PDC_XR_OBJSTM) {
                // For an object inside an object stream, the row holds that stream's number and
                // the index within it instead of an offset.
                put_xref_fields(row, 2, e.objstm, e.index, n);
            } else {
                put_xref_fields(row, 1, e.offset, 0, n);
            }
        }
        if (used + rowlen > sizeof rows) {
            pdc_write(out, rows, used);
            used = 0;
        }
        pdc_byte *line = rows + used;
        if (compress) {
            // Filter 2 is PNG's "Up": each byte is stored as its difference from the one above,
            // modulo 256, and the reader adds it back. Neighbouring rows share many bytes, so the
            // many zeros compress well.
            line[0] = 2;
            for (int i = 0; i < columns; i++)
                line[i + 1] = (pdc_byte) (row[i] - prev[i]);
            std::memcpy(prev, row, (size_t) columns);
        } else {
            std::memcpy(line, row, (size_t) columns);
        }
        used += rowlen;
    }
    pdc_write(out, rows, used);
    pdc_end_pdfstream(out);

    char digits[32];
    int nd = std::snprintf(digits, sizeof digits, "%lld", (long long) out->length);
    // lenpos is a position in the output, and subtracting base_offset turns it into one in the
    // buffer. This relies on flushing being off since before the blanks were written, so the old
    // mode returns only afterwards. No terminating zero is copied.
    std::memcpy(out->basepos + (lenpos - out->base_offset), digits, (size_t) nd);
    out->flush = flush;

    /* the rest of the stream object's end as pdc_end_stream_obj does it */
    if (out->crypt != nullptr)
        out->crypt_enabled = !out->attachonly;
    if (out->saved_level != 0) {
        out->compresslevel = out->saved_level;
        out->compr_changed = pdc_true;
        out->saved_level = 0;
    }
    out->in_stream_obj = pdc_false;
    pdc_puts(out, "\nendobj\n");
}

// The steps depend on their order: object streams, the encryption dictionary and the null objects
// are written first, because each can add or settle table entries. Only then is start taken, so it
// lies behind all of them.
void pdc_write_xref_and_trailer(pdc_output *out, pdc_id info_id, pdc_id root_id)
{
    pdc_core *pdc = out->pdc;

    /* 1. object streams written and off; the /Encrypt dictionary */
    if (out->cos_chain != nullptr)
        pdc_cos_flushall(out);
    pdc_disable_cos(out);
    if (out->crypt != nullptr)
        pdc_make_encrypt_dict(out, PDC_NEW_ID);

    /* 2. ids allocated and never written */
    pdc_id size = pdc_get_objtable_size(out);
    for (pdc_id id = 1; id < size; id++) {
        const xr_entry &e = entry(out, id);
        if (e.kind == PDC_XR_DIRECT && e.offset == -1) {
            pdc_warning<PDC_E_OBJECT_ALLOCATED_BUT>(pdc, pdc_errprintf(pdc, "%ld", id));
            // A null object gives the id a real offset, so its row in the section does not point
            // nowhere.
            pdc_begin_obj(out, id);
            pdc_printf(out, "null %% unused object\n");
            pdc_end_obj(out);
        }
    }

    /* 3. the highest free entry */
    pdc_id highest_free = next_lower_free(out, size);

    /* 4. */
    pdc_off_t start = pdc_tell_out(out);

    if (out->objstm_flags & PDC_OBJSTM_XREF) {
        write_xref_stream(out, start, highest_free, info_id, root_id);
    } else {
        // Table rows have exactly ten digits for an offset, and 10^10 would need eleven. Checked
        // before any part of the table is written.
        if (start >= (pdc_off_t) 10000000000LL)
            pdc_error<PDC_E_TRADITIONAL_XREF_OFFSETS>(pdc);
        pdc_puts(out, "xref\n");
        pdc_printf(out, "0 %ld\n", size);
        pdc_printf(out, "%010ld 65535 f \n", highest_free);
        pdc_id lastfree = 0;
        for (pdc_id id = 1; id < size; id++) {
            // Rows are 20 bytes long, so about 60000 bytes gather between two flushes.
            if (id % 3000 == 0)
                pdc_flush_stream(out);
            const xr_entry &e = entry(out, id);
            if (e.kind == PDC_XR_FREE) {
                pdc_printf(out, "%010ld 00001 f \n", lastfree);
                lastfree = id;
            } else if (e.offset < 0) {
                pdc_printf(out, "%010lld 00000 n \n", (long long) e.offset);
            } else {
                /* one row per object: ten digits written straight (the
                 * offset is below 10^10, checked above) */
                char row[] = "0000000000 00000 n \n";
                // Fills digits from the right over the zeros: 1234 gives "0000001234 00000 n".
                // Leaving out the terminating zero makes the row exactly 20 bytes, the fixed width
                // that lets readers jump straight to an entry.
                unsigned long long v = (unsigned long long) e.offset;
                for (int i = 9; i >= 0 && v != 0; i--, v /= 10)
                    row[i] = (char) ('0' + v % 10);
                pdc_write(out, row, sizeof row - 1);
            }
        }
        pdc_puts(out, "trailer\n");
        pdc_begin_dict(out);
        write_trailer_entries(out, size, info_id, root_id);
        pdc_end_dict_c(out);
        pdc_puts(out, "\n");
    }

    // start serves both forms: it is the position of the "xref" keyword or of the stream object.
    pdc_puts(out, "startxref\n");
    pdc_printf(out, "%lld\n", (long long) start);
    pdc_write_eof(out);
}

void pdc_write_eof(pdc_output *out)
{
    // Both percent signs belong to the marker; this is plain text, not a printf format.
    pdc_puts(out, "%%EOF\n");
}
