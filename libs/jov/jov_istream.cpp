/* Input streams: filter parameters, the decision which filters are
 * decoded, the raw (decrypted) stream data, chains of decoders and the
 * joined content streams of a page. */
#include <cstring>
#include <memory>

#include "jov_istream.h"
#include "jov_names.h"
#include "pc_crypt.h"
#include "pc_logging.h"

#define JOV_MODULE "pi_istream"

namespace {

// These filters merely turn text into bytes; get_filterinfo doesn't treat them as a filter to
// keep.
bool filter_is_ascii(int id)
{
    return id == jov_n_ASCIIHexDecode || id == jov_n_AHx || id == jov_n_ASCII85Decode ||
           id == jov_n_A85;
}

/* The raw data between "stream" and "endstream", decrypted. */
struct raw_istr : jov_istr {
    // pos is the file offset of the next byte to fetch and left the number still to come.
    pdc_off_t pos = 0;
    pdc_off_t left = 0;
    // Null means that the data aren't encrypted. Otherwise the stream owns it, and rp to ep are
    // the decrypted bytes not yet handed out.
    pdc_cryptctx *ctx = nullptr;
    bool last = false;
    pdc_byte buf[512];
    pdc_byte *rp = buf, *ep = buf;

    raw_istr(jov *j) : jov_istr(jov_is_raw, j) {}
    ~raw_istr() override
    {
        if (ctx != nullptr)
            pdc_cryptctx_delete(ctx);
    }

    size_t fetch(pdc_byte *dst, size_t k)
    {
        // Seeks before every read, because the tokenizer and other streams use the same file
        // position in between.
        jov_src_seek_raw(owner, pos);
        size_t got = jov_src_read_raw(owner, dst, k);
        return got;
    }

    void next_block()
    {
        // Exactly 512 bytes left is the last block too. After the first block of 1300 bytes, which
        // make_raw reads, this fetches 512 and then 276, the latter marked last so that the
        // decryption can finish.
        last = left <= 512;
        size_t k = (size_t) (left < 512 ? left : 512);
        pdc_byte in[512];
        if (fetch(in, k) != k)
            JOV_FORMAT_ERROR(owner, JOV_MODULE);
        pos += (pdc_off_t) k;
        left -= (pdc_off_t) k;
        size_t n = pdc_decrypt(ctx, k, in, buf, last);
        rp = buf;
        ep = buf + n;
    }

    int read(pdc_byte *out, int n) override
    {
        // Data that aren't encrypted go straight into the caller's buffer without passing through
        // buf.
        if (ctx == nullptr) {
            pdc_off_t k = n < left ? n : left;
            if (k <= 0)
                return 0;
            size_t got = fetch(out, (size_t) k);
            if (got != (size_t) k) {
                // jov_error reports tok.off, so it is set to the place where the file ran out.
                owner->src->tok.off = pos + (pdc_off_t) got;
                jov_error(owner, 4362, nullptr, nullptr);
            }
            pos += k;
            left -= k;
            return (int) k;
        }
        int done = 0;
        while (done < n) {
            if (rp >= ep) {
                if (last)
                    break;
                next_block();
                // Goes round again instead of copying at once, since a block may decrypt to no
                // bytes at all.
                continue;
            }
            int k = (int) (ep - rp);
            if (k > n - done)
                k = n - done;
            std::memcpy(out + done, rp, (size_t) k);
            rp += k;
            done += k;
        }
        return done;
    }
};

/* True when the current token opens the dictionary of a stream; the
 * dictionary is current again then. */
bool at_stream(jov *j)
{
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        return false;
    jov_fileloc dict;
    jov_src_get_loc(j, &dict);
    // Skipping the dictionary makes the token behind it current, and only "stream" there tells the
    // two apart.
    jov_src_skip_obj(j, nullptr);
    const bool stream = jov_src_ctok(j) == jov_tok_stream;
    jov_src_set_loc(j, &dict);
    return stream;
}

/* Joined content streams of a page. */
struct contents_istr : jov_istr {
    jov_fileloc next;            /* next element of the /Contents array */
    // When set, the seam between two streams is reported to the reader as -1 and not merely
    // bridged by a newline.
    bool boundary = false;
    // With boundary set, a seam goes from before_boundary, where -1 is still owed, to newline_due,
    // where the newline is owed, and back to normal.
    enum { normal, before_boundary, newline_due, finished } state = normal;
    jov_istr *curr = nullptr;

    contents_istr(jov *j) : jov_istr(jov_is_contents, j) {}
    ~contents_istr() override { jov_istr_close(curr); }

    /* Opens the next stream of the array; false at its end. */
    bool open_next()
    {
        // Taken over before the stream is closed, as the mark would be lost with it and
        // jov_istr_cut couldn't see it later.
        if (curr != nullptr && jov_istr_cut(curr))
            cut = true;
        jov_istr_close(curr);
        curr = nullptr;
        for (;;) {
            if (!jov_src_loc_valid(&next))
                return false;
            jov_src_set_loc(owner, &next);
            if (jov_src_ctok(owner) == jov_tok_arr_end)
                return false;
            if (jov_src_ctok(owner) == jov_tok_eof)
                jov_error(owner, 4362, nullptr, nullptr);
            if (jov_src_ctok(owner) != jov_tok_ref && jov_src_ctok(owner) != jov_tok_null)
                jov_tokexp(owner, jov_tok_ref);
            // next now points behind this element, so the loop moves on even when the element is
            // null or no stream.
            jov_src_deref(owner, &next);
            if (!at_stream(owner))
                continue;
            curr = jov_istr_open(owner, 0);
            if (curr != nullptr) {
                objid = curr->objid;
                return true;
            }
        }
    }

    // Returns a byte count, 0 at the end, or -1 at a seam when boundary is set. For streams "Q"
    // and "BT" the reads give "Q", then "\nBT"; with boundary set, -1 comes between them.
    int read(pdc_byte *out, int n) override
    {
        if (n <= 0)
            return 0;
        int done = 0;
        switch (state) {
        case finished: return 0;
        // The bytes before the seam went out with the previous call, so the -1 can be delivered
        // now.
        case before_boundary: state = newline_due; return -1;
        case newline_due:
            state = normal;
            out[done++] = '\n';
            if (n == 1)
                return 1;
            break;
        default: break;
        }
        for (;;) {
            if (curr != nullptr) {
                /* a stream has ended only when it gives nothing more; what
                 * it gave goes out first, as a fault in its data may follow */
                int got = jov_istr_read(curr, out + done, (size_t) (n - done));
                if (got > 0)
                    return done + got;
            }
            if (!jov_src_loc_valid(&next) || !open_next()) {
                state = finished;
                return done;
            }
            if (boundary) {
                // Bytes and -1 can't be returned together; what has been gathered goes first and
                // the seam follows with the next call.
                if (done > 0) {
                    state = before_boundary;
                    return done;
                }
                state = newline_due;
                return -1;
            }
            // The newline keeps the last token of one stream from running into the first of the
            // next: "Q" and "BT" would otherwise read as "QBT".
            out[done++] = '\n';
            if (done >= n)
                return done;
        }
    }
};

/* Reads one parameter dictionary (the current token is "<<"). */
void get_dp(jov *j, jov_decode_parms *dp)
{
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        int id = jov_src_nameid(j);
        jov_src_ntok(j);
        int iv;
        bool isint = jov_src_get_int(j, &iv);
        // -1 stands for "not a boolean", so that false can be told from a missing value.
        int bv = -1;
        {
            int vk = jov_src_ctok(j);
            if (vk == jov_tok_true || vk == jov_tok_false) {
                bv = vk == jov_tok_true;
            } else if (vk == jov_tok_ref) {
                jov_fileloc here;
                jov_src_get_loc(j, &here);
                jov_src_follow(j);
                int fk = jov_src_ctok(j);
                if (fk == jov_tok_true || fk == jov_tok_false)
                    bv = fk == jov_tok_true;
                // Back to the reference itself, because the skip at the end of the loop has to
                // step over that and not over its target.
                jov_src_set_loc(j, &here);
            }
        }
        switch (id) {
        case jov_n_BitsPerComponent:
        case jov_n_BPC:
            if (isint) {
                dp->bpc = iv;
                if (iv != 1 && iv != 2 && iv != 4 && iv != 8 && iv != 16)
                    JOV_FORMAT_ERROR(j, JOV_MODULE);
            }
            break;
        case jov_n_Colors: if (isint) dp->colors = iv; break;
        // The predictor and the fax decoder both need the row width, so one key sets both fields.
        case jov_n_Columns: if (isint) dp->columns = dp->fax.Columns = iv; break;
        case jov_n_Predictor: if (isint) dp->predictor = iv; break;
        case jov_n_EarlyChange: if (isint) dp->earlychange = iv; break;
        case jov_n_ColorTransform: if (isint) dp->colortransform = iv; break;
        case jov_n_K: if (isint) dp->fax.K = iv; break;
        case jov_n_Rows: if (isint) dp->fax.Rows = iv; break;
        case jov_n_DamagedRowsBeforeError: if (isint) dp->fax.DamagedRowsBeforeError = iv; break;
        case jov_n_EndOfLine: if (bv >= 0) dp->fax.EndOfLine = bv; break;
        case jov_n_EncodedByteAlign: if (bv >= 0) dp->fax.EncodedByteAlign = bv; break;
        case jov_n_EndOfBlock: if (bv >= 0) dp->fax.EndOfBlock = bv; break;
        case jov_n_BlackIs1: if (bv >= 0) dp->fax.BlackIs1 = bv; break;
        default: break;
        }
        jov_src_skip_obj(j, nullptr);
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_dict_end);
}

/* Fills the parameter records from the stream dictionary at loc. */
void get_dp_array(jov *j, const jov_fileloc *loc, jov_decode_parms *dp)
{
    // Reset first, so that each early return below leaves valid defaults for every filter.
    for (int i = 0; i < JOV_MAX_FILTERS; i++)
        dp[i] = jov_decode_parms();
    if (loc->id > 0 && (loc->mode & 15) == JOV_MODE_FILE) {   /* known to have none */
        auto known = j->stream_places.find(loc->id);
        if (known != j->stream_places.end() && known->second.dict == loc->offset &&
            known->second.parms == 0)
            return;
    }
    jov_src_set_loc(j, loc);
    /* most streams have neither: one reading of the dictionary tells */
    if (jov_src_ctok(j) == jov_tok_dict_begin && !jov_src_dict_has(j, "DecodeParms", "DP"))
        return;
    // A search moves the reader, so each one starts from the dictionary again.
    jov_src_set_loc(j, loc);
    if (!jov_src_search_dict(j, "DecodeParms")) {
        jov_src_set_loc(j, loc);
        if (!jov_src_search_dict(j, "DP"))
            return;
    }
    int k = jov_src_ctok(j);
    if (k == jov_tok_dict_begin) {
        // A single dictionary belongs to the first filter; the others keep their defaults.
        get_dp(j, &dp[0]);
        return;
    }
    if (k != jov_tok_arr_begin)
        return;
    jov_src_ntok(j);
    for (int i = 0;; i++) {
        k = jov_src_ctok(j);
        if (k == jov_tok_arr_end)
            return;
        if (k == jov_tok_eof)
            jov_error(j, 4362, nullptr, nullptr);
        // Raised before dp[i] is touched, which keeps the index within the array.
        if (i >= JOV_MAX_FILTERS - 1)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        if (k == jov_tok_dict_begin) {
            get_dp(j, &dp[i]);
            // get_dp stops on ">>", which still has to be passed; after a reference, reading
            // resumes at the location saved behind it.
            jov_src_ntok(j);
        } else if (k == jov_tok_ref) {
            jov_fileloc after;
            jov_src_deref(j, &after);
            if (jov_src_ctok(j) == jov_tok_dict_begin)
                get_dp(j, &dp[i]);
            jov_src_set_loc(j, &after);
        } else {
            jov_src_skip_obj(j, nullptr);
        }
    }
}

// Says whether a filter can be decoded with its parameters. A rejected predictor leaves a message
// recorded but raises nothing, so the caller can still use the stream undecoded; an unknown filter
// is refused without a message.
bool check_filter(jov *j, int id, const jov_decode_parms *dp)
{
    switch (id) {
    case jov_n_ASCIIHexDecode: case jov_n_AHx:
    case jov_n_ASCII85Decode: case jov_n_A85:
    case jov_n_RunLengthDecode: case jov_n_RL:
    case jov_n_CCITTFaxDecode: case jov_n_CCF:
    case jov_n_DCTDecode: case jov_n_DCT:
    case jov_n_Crypt:
        return true;
    case jov_n_LZWDecode: case jov_n_LZW:
    case jov_n_FlateDecode: case jov_n_Fl:
        // 1 is no prediction and 10 to 15 are the PNG predictors; 2, the TIFF one, is accepted for
        // 8 bits per component.
        if (dp->predictor == 1 || (dp->predictor >= 10 && dp->predictor <= 15))
            return true;
        if (dp->predictor == 2) {
            if (dp->bpc == 8)
                return true;
            jov_set_errmsg(j, 4308, nullptr, nullptr);
            return false;
        }
        jov_set_errmsg(j, 4310, pdc_errprintf(j->pdc, "%d", dp->predictor), nullptr);
        return false;
    default:
        return false;
    }
}

/* The filter names of the stream dictionary at loc (ids; -1 unknown). */
std::vector<int> get_filters(jov *j, const jov_fileloc *loc)
{
    std::vector<int> f;
    jov_src_set_loc(j, loc);
    // No /Filter gives an empty list, which means plain data.
    if (!jov_src_search_dict(j, "Filter"))
        return f;
    int k = jov_src_ctok(j);
    if (k == jov_tok_name) {
        f.push_back(jov_src_nameid(j));
        return f;
    }
    if (k != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    jov_src_ntok(j);
    while (!jov_src_end_arr(j)) {
        if (jov_src_ctok(j) == jov_tok_ref) {
            jov_fileloc after;
            jov_src_deref(j, &after);
            if (jov_src_ctok(j) != jov_tok_name)
                jov_tokexp(j, jov_tok_name);
            f.push_back(jov_src_nameid(j));
            // Continues behind the reference, not behind the name it led to.
            jov_src_set_loc(j, &after);
            continue;
        }
        if (jov_src_ctok(j) != jov_tok_name)
            jov_tokexp(j, jov_tok_name);
        f.push_back(jov_src_nameid(j));
        if (f.size() > JOV_MAX_FILTERS)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        jov_src_ntok(j);
    }
    return f;
}

// index is the last filter that isn't ASCII, or the first one that can't be decoded.
// ASCII85Decode, FlateDecode, DCTDecode gives 2, where a caller may stop to get the DCT data as
// they are. FlateDecode followed by ASCIIHexDecode gives -1, as nothing worth keeping comes last.
jov_filterinfo get_filterinfo(jov *j, const std::vector<int> &f, const jov_decode_parms *dp)
{
    jov_filterinfo fi;
    for (size_t i = 0; i < f.size(); i++) {
        if (filter_is_ascii(f[i])) {
            fi.index = -1;
            continue;
        }
        fi.index = (int) i;
        fi.supported = check_filter(j, f[i], &dp[i]);
        if (!fi.supported)
            break;
    }
    return fi;
}

/* The /Length of the stream dictionary at loc, -1 none; under repair also
 * -1 where it is no integer. */
pdc_off_t dict_length(jov *j, const jov_fileloc *loc)
{
    jov_src_set_loc(j, loc);
    if (!jov_src_search_dict(j, "Length"))
        return -1;
    // A broken length is an error in normal operation; under repair the caller measures the data
    // instead.
    if (jov_src_ctok(j) != jov_tok_int) {
        if (j->src->props.repair == JOV_REPAIR_NONE)
            jov_error(j, 4360, nullptr, nullptr);
        return -1;
    }
    return jov_src_off_t_val(j);
}

/* The length of stream objid recorded for linearization, -1 none. */
pdc_off_t recorded_length(const jov *j, int objid)
{
    return objid > 0 && (size_t) objid < j->stm_lengths.size() ? j->stm_lengths[(size_t) objid]
                                                                : -1;
}

/* The length of the data of stream objid, which start at start, where its
 * dictionary gives length (-1 none): the length recorded for
 * linearization first, then the one measured up to "endstream" where that
 * is shorter or the dictionary's can't be used; under repair it is
 * measured here then. */
pdc_off_t stream_length(jov *j, int objid, pdc_off_t start, pdc_off_t length)
{
    if (recorded_length(j, objid) >= 0)
        return recorded_length(j, objid);
    const pdc_off_t *m = objid > 0 ? j->measured_lengths.find(objid) : nullptr;
    // With a measured length of 420, a /Length of 500 gives 420, while a /Length of 300 is kept.
    if (m != nullptr && *m >= 0 && (length < 0 || length > *m))
        return *m;
    if (length >= 0)
        return length;
    if (j->src->props.repair == JOV_REPAIR_NONE)
        jov_error(j, 4360, nullptr, nullptr);
    pdc_logg_cond(j->pdc, 1, trc_jov,
                  "\tstream %d without a usable /Length, measured up to its end\n", objid);
    const pdc_off_t len = jov_xref_measure_stream(j, start);
    // Remembered under the object id, so the search for the end isn't repeated when the stream is
    // opened again.
    if (objid > 0)
        j->measured_lengths.at(objid) = len;
    return len;
}

/* Whether the stream at loc is decrypted (the source at its dictionary). */
bool needs_decryption(jov *j, const jov_fileloc *loc)
{
    jov_src *s = j->src;
    if (s->crypt == nullptr)
        return false;
    jov_src_set_loc(j, loc);
    // Cross-reference streams are stored unencrypted even in an encrypted document.
    if (jov_src_search_dict(j, "Type") && jov_src_ctok(j) == jov_tok_name &&
        jov_src_nameid(j) == jov_n_XRef)
        return false;
    jov_src_set_loc(j, loc);
    bool crypt = false;
    if (jov_src_search_dict(j, "Filter")) {
        // A Crypt filter is looked for in first place alone; there it overrides the document's
        // general method for streams.
        if (jov_src_ctok(j) == jov_tok_name && jov_src_nameid(j) == jov_n_Crypt)
            crypt = true;
        else if (jov_src_ctok(j) == jov_tok_arr_begin) {
            jov_src_ntok(j);
            if (jov_src_ctok(j) == jov_tok_name && jov_src_nameid(j) == jov_n_Crypt)
                crypt = true;
        }
    }
    if (crypt) {
        jov_src_set_loc(j, loc);
        // A Crypt filter without parameters means Identity, that is, no decryption. An empty
        // array, a null first entry and a missing /Name below are taken the same way.
        if (!jov_src_search_dict(j, "DecodeParms")) {
            jov_src_set_loc(j, loc);
            if (!jov_src_search_dict(j, "DP"))
                return false;
        }
        if (jov_src_ctok(j) == jov_tok_arr_begin) {
            jov_src_ntok(j);
            if (jov_src_ctok(j) == jov_tok_arr_end || jov_src_ctok(j) == jov_tok_null)
                return false;
            jov_src_follow(j);
        }
        if (jov_src_ctok(j) == jov_tok_eof)
            jov_error(j, 4362, nullptr, nullptr);
        if (jov_src_ctok(j) != jov_tok_dict_begin)
            jov_unxtok(j);
        if (!jov_src_search_dict(j, "Name"))
            return false;
        if (jov_src_ctok(j) == jov_tok_name) {
            int id = jov_src_nameid(j);
            if (id == jov_n_Identity)
                return false;
            if (id == jov_n_StdCF)
                return true;
        }
        // Just Identity and StdCF are handled; another crypt filter name is an error, not a reason
        // to pass on encrypted bytes.
        jov_error(j, 4372, nullptr, nullptr);
    }
    switch (s->props.stream_method) {
    case JOV_CRYPT_IDENTITY: return false;
    case JOV_CRYPT_STDKEY: return true;
    default: jov_error(j, 4372, nullptr, nullptr);
    }
}

// Opens the undecoded data of the stream whose dictionary is at loc: finds the start and the
// length, checks the end in strict mode, and prepares decryption. Returns null when the access
// rights don't cover the data.
jov_istr *make_raw(jov *j, const jov_fileloc *loc)
{
    jov_src *s = j->src;
    // Taken now, as the lookups that follow may move the reader to other objects. The id is put
    // back before decryption is set up.
    int objid = s->curr_id;
    bool decrypt = needs_decryption(j, loc);
    /* a stream read before is not read again up to its data */
    auto known = j->stream_places.end();
    if (objid > 0 && (loc->mode & 15) == JOV_MODE_FILE) {
        known = j->stream_places.find(objid);
        // Same id but another dictionary offset: the entry describes a different place and is not
        // used.
        if (known != j->stream_places.end() && known->second.dict != loc->offset)
            known = j->stream_places.end();
    }
    // -2 means the dictionary hasn't been asked yet, -1 that it gives no length. It stays -2 when
    // a length recorded for linearization makes the question needless.
    pdc_off_t length = known != j->stream_places.end() ? known->second.length : -2;
    if (length == -2 && recorded_length(j, objid) < 0)
        length = dict_length(j, loc);
    pdc_off_t start;
    if (known != j->stream_places.end()) {
        start = known->second.data;
        if (known->second.length == -2)
            known->second.length = length;
    } else {
        // The data start right behind the "stream" keyword, which is reached by skipping the
        // dictionary.
        jov_src_set_loc(j, loc);
        jov_src_skip_obj(j, nullptr);
        if (jov_src_ctok(j) != jov_tok_stream)
            jov_tokexp(j, jov_tok_stream);
        // Stream data have to lie directly in the file; within another stream's contents there is
        // no offset to read from.
        if (s->mode != JOV_MODE_FILE)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        start = jov_src_tell_raw(j);
        if (objid > 0 && (loc->mode & 15) == JOV_MODE_FILE && length != -2)
            j->stream_places[objid] = {loc->offset, start, length};
    }
    const pdc_off_t len = stream_length(j, objid, start, length);
    /* owned here until it is returned: every check below may raise */
    std::unique_ptr<raw_istr> r(new raw_istr(j));
    r->objid = objid;
    r->length = len;
    r->left = len;
    r->pos = start;
    // Strict mode insists that "endstream" follows exactly where the length says. The reader moves
    // here, but r keeps its own position.
    if (j->strict) {
        jov_src_seek_raw(j, start + len);
        if (jov_src_ntok(j) != jov_tok_endstream)
            jov_error(j, 4312, nullptr, nullptr);
    }
    if (decrypt) {
        // Encrypted data that the granted access doesn't open give null, which callers must treat
        // apart from an error.
        if (s->props.embfiles && s->props.access < JOV_ACCESS_EMBFILES)
            return nullptr;
        // The first block is fetched here and not by next_block, because setting up the decryption
        // needs to see the start of the data.
        r->last = r->left <= 512;
        size_t k = (size_t) (r->left < 512 ? r->left : 512);
        pdc_byte in[512];
        if (r->fetch(in, k) != k)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        r->pos += (pdc_off_t) k;
        r->left -= (pdc_off_t) k;
        r->ctx = pdc_cryptctx_new(j->pdc);
        s->curr_id = objid;
        int used = jov_src_begin_decrypt(j, r->ctx, in, k);
        // The first used bytes served the setup and aren't part of the contents. If 16 of 512 were
        // used, 496 are decrypted.
        size_t n = pdc_decrypt(r->ctx, k - (size_t) used, in + used, r->buf, r->last);
        r->rp = r->buf;
        r->ep = r->buf + n;
    }
    return r.release();
}

}  // namespace

// Gives the data decrypted but with every filter still applied. The current token must open the
// stream's dictionary.
jov_istr *jov_istr_native(jov *j)
{
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    return make_raw(j, &loc);
}

namespace {

void read_filters(jov *j, const jov_fileloc *loc, jov_filters *f)
{
    f->ids = get_filters(j, loc);
    get_dp_array(j, loc, f->dp);
    // Comes last, as the decision needs both the names and the parameters.
    f->info = get_filterinfo(j, f->ids, f->dp);
}

/* jov_istr_open; f: the stream's filters when they have been read */
jov_istr *open_stream(jov *j, int flags, const jov_filters *f)
{
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    // Read before make_raw, which moves the reader, so that each decoder in the chain can carry
    // the id of its stream.
    int objid = j->src->curr_id;
    jov_istr *is = make_raw(j, &loc);
    // Empty data are returned without decoders, which would have nothing to work on.
    if (is == nullptr || is->length == 0)
        return is;
    try {
        // Holds the filters when the caller brings none; it lives as long as f points to it.
        jov_filters own;
        if (f == nullptr) {
            read_filters(j, &loc, &own);
            f = &own;
        }
        const std::vector<int> &filters = f->ids;
        const jov_decode_parms *dp = f->dp;
        const jov_filterinfo &fi = f->info;
        for (size_t i = 0; i < filters.size(); i++) {
            if ((int) i == fi.index) {
                // Stops in front of this filter, so the caller gets, for example, the DCT data of
                // an image with an ASCII85 layer already removed.
                if (flags & jov_istr_keepfilter)
                    return is;
                if (!fi.supported) {
                    // A caller accepting partial decoding gets the data up to the unsupported
                    // filter; others get null.
                    if (flags & jov_istr_partial)
                        return is;
                    jov_istr_close(is);
                    return nullptr;
                }
            }
            // Decryption already took place in the raw stream, so there is no decoder to add.
            if (filters[i] == jov_n_Crypt)
                continue;
            is = jov_istr_new(j, is, filters[i], &loc, &dp[i]);
            is->objid = objid;
        }
    } catch (...) {
        // If a decoder can't be set up, is still points to the chain built so far, which is
        // released before the error goes on.
        jov_istr_close(is);
        throw;
    }
    return is;
}

}  // namespace

jov_istr *jov_istr_open(jov *j, int flags)
{
    return open_stream(j, flags, nullptr);
}

// f must come from jov_istr_get_filters for the same dictionary; it saves reading the filters a
// second time.
jov_istr *jov_istr_open_with(jov *j, int flags, const jov_filters &f)
{
    return open_stream(j, flags, &f);
}

void jov_istr_get_filters(jov *j, jov_filters *f)
{
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    read_filters(j, &loc, f);
    // Back at the dictionary, so the caller can ask about the filters and open the stream
    // afterwards.
    jov_src_set_loc(j, &loc);
}

// True when the bytes can be taken straight from the file: no decoder, no encryption and the whole
// range inside the file.
bool jov_istr_raw_at_hand(const jov_istr *is)
{
    if (is == nullptr || is->kind != jov_is_raw)
        return false;
    const raw_istr *r = static_cast<const raw_istr *>(is);
    // Written as a subtraction because pos + left could overflow with a huge length.
    return r->ctx == nullptr && r->pos >= 0 && r->left >= 0 &&
           r->left <= is->owner->src->props.filesize - r->pos;
}

// Returns the index that get_filterinfo found, -1 when there is no filter to stop at. The reader
// stays at the dictionary.
int jov_istr_filterinfo(jov *j, jov_filterinfo *fi)
{
    jov_filters f;
    jov_istr_get_filters(j, &f);
    *fi = f.info;
    return fi->index;
}

bool jov_istr_supported(jov *j)
{
    jov_filterinfo fi;
    jov_istr_filterinfo(j, &fi);
    return fi.supported;
}

// Null without *unsupported set means there is nothing to read; with it set, a filter stands in
// the way. On success the caller owns the stream. boundary in flags matters for an array of
// several streams.
jov_istr *jov_istr_contents(jov *j, const jov_fileloc *contents, bool *unsupported, int flags)
{
    if (unsupported != nullptr)
        *unsupported = false;
    if (!jov_src_loc_valid(contents))
        return nullptr;
    jov_src_set_loc(j, contents);
    jov_src_follow(j);
    int k = jov_src_ctok(j);
    if (k == jov_tok_null)
        return nullptr;
    contents_istr *c = new contents_istr(j);
    c->boundary = (flags & jov_istr_boundary) != 0;
    try {
        if (k == jov_tok_dict_begin) {
            // Asked before opening, because a null from jov_istr_open wouldn't tell an unsupported
            // filter from refused access.
            if (!jov_istr_supported(j)) {
                if (unsupported != nullptr)
                    *unsupported = true;
                delete c;
                return nullptr;
            }
            c->curr = jov_istr_open(j, 0);
            if (c->curr == nullptr) {
                delete c;
                return nullptr;
            }
            c->objid = c->curr->objid;
            return c;
        }
        if (k != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        /* check every element first */
        jov_fileloc first;
        jov_src_ntok(j);
        // Remembered as the starting point for open_next, since the check runs through the whole
        // array.
        jov_src_get_loc(j, &first);
        int n = 0;
        for (;;) {
            k = jov_src_ctok(j);
            if (k == jov_tok_arr_end)
                break;
            if (k == jov_tok_eof)
                jov_error(j, 4362, nullptr, nullptr);
            if (k == jov_tok_null) {
                jov_src_ntok(j);
                continue;
            }
            if (k != jov_tok_ref)
                jov_tokexp(j, jov_tok_ref);
            jov_fileloc after;
            jov_src_deref(j, &after);
            if (at_stream(j)) {
                // Refuses the page as a whole, so a reader doesn't get half of its contents before
                // meeting a stream that can't be decoded.
                if (!jov_istr_supported(j)) {
                    if (unsupported != nullptr)
                        *unsupported = true;
                    delete c;
                    return nullptr;
                }
                n++;
            }
            // The check followed the reference to its stream; the next element lies behind the
            // reference.
            jov_src_set_loc(j, &after);
        }
        // An array of nulls or of objects that aren't streams counts as no contents.
        if (n == 0) {
            delete c;
            return nullptr;
        }
        c->next = first;
        if (!c->open_next()) {
            delete c;
            return nullptr;
        }
    } catch (...) {
        // Releases the stream that is open at this moment as well, through the destructor.
        delete c;
        throw;
    }
    return c;
}

// Common entrance to all stream kinds: null or a zero size gives 0. Callers loop while the result
// is above 0; -1 occurs at the seams of joined contents.
int jov_istr_read(jov_istr *is, void *buf, size_t n)
{
    if (is == nullptr || n == 0)
        return 0;
    // read() counts in int, so larger requests are shortened; the caller has to ask again for the
    // rest.
    if (n > 0x7FFFFFFF)
        n = 0x7FFFFFFF;
    return is->read(static_cast<pdc_byte *>(buf), (int) n);
}

// Looks along the whole chain, as the mark may sit on a stream below the decoder in hand. Joined
// contents keep the mark of streams already closed and pass the question on to the open one.
bool jov_istr_cut(const jov_istr *is)
{
    for (; is != nullptr; is = is->up) {
        if (is->cut)
            return true;
        if (is->kind == jov_is_contents)
            return jov_istr_cut(static_cast<const contents_istr *>(is)->curr);
    }
    return false;
}

void jov_istr_close(jov_istr *is)
{
    delete is;
}

// The length of the stored data at the bottom of the chain, not of the decoded output. For joined
// contents it covers the stream now open, or is 0 when none is.
pdc_off_t jov_istr_length(const jov_istr *is)
{
    if (is->kind == jov_is_contents) {
        const contents_istr *c = static_cast<const contents_istr *>(is);
        return c->curr != nullptr ? jov_istr_length(c->curr) : 0;
    }
    while (is->up != nullptr)
        is = is->up;
    return is->length;
}

// For joined contents this changes as reading passes from one stream to the next.
int jov_istr_curr_id(const jov_istr *is) { return is->objid; }
