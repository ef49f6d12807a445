/* An imported page written as a Form XObject: the page box as /BBox, the
 * page matrix, the resources with every object they need and the page
 * content as the form's stream. */
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include <libdeflate.h>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_names.h"
#include "jov_page.h"
#include "pc_deflwalk.h"
#include "pc_logging.h"
#include "pc_pdfout.h"

#define JOV_MODULE "jov_xobject"

namespace {

void check_filter(jov *j, int id)
{
    switch (id) {
    case jov_n_FlateDecode: case jov_n_Fl: case jov_n_ASCIIHexDecode: case jov_n_AHx:
    case jov_n_ASCII85Decode: case jov_n_A85: case jov_n_LZWDecode: case jov_n_LZW:
        return;
    default:
        jov_error(j, 4306, pdc_errprintf(j->pdc, "%s", jov_src_sval(j)), nullptr);
    }
}

/* Checks the filters of the content stream whose dictionary is current. */
void check_stream_filters(jov *j)
{
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        return;
    if (!jov_src_search_dict(j, "Filter"))
        return;
    if (jov_src_ctok(j) == jov_tok_name) {
        check_filter(j, jov_src_nameid(j));
        return;
    }
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    jov_src_ntok(j);
    while (!jov_src_end_arr(j)) {
        if (jov_src_ctok(j) != jov_tok_name)
            jov_tokexp(j, jov_tok_name);
        check_filter(j, jov_src_nameid(j));
        jov_src_ntok(j);
    }
}

/* The page's content streams joined as they are compressed, when each is
 * a Flate stream without predictor that decodes whole: the zlib stream of
 * their data with a newline between two of them, as the joined contents
 * read them.  Each stream's last block loses its final flag and a stored
 * block with the newline follows it; the Adler-32 is that of the data.
 * False (joined undefined) where any stream is otherwise. */
bool join_flate_contents(jov *j, const std::vector<jov_fileloc> &streams, std::string *joined)
{
    static const pdc_byte header[2] = {0x78, 0x9C};
    static const pdc_byte newline[5] = {0x01, 0x00, 0xFE, 0xFF, '\n'};
    joined->assign((const char *) header, 2);
    uint32_t adler = 1;
    pdc_try_frame frame(j->pdc);
    try {
        for (size_t i = 0; i < streams.size(); i++) {
            jov_src_set_loc(j, &streams[i]);
            jov_filters filters;
            jov_istr_get_filters(j, &filters);
            if (filters.ids.size() != 1 || !filters.info.supported ||
                (filters.ids[0] != jov_n_FlateDecode && filters.ids[0] != jov_n_Fl))
                return false;
            jov_istr *is = jov_istr_open_with(j, 0, filters);
            jov_istr_guard g(is);
            size_t len = 0, produced = 0;
            if (jov_flate_whole_kept(j, is, &len, &produced) <= 0)
                return false;
            const pdc_byte *data = j->inflate_in.data.get() + 2;
            size_t last = 0, end = 0;
            if (!pdc_deflate_walk(data, len, &last, &end) || (end + 7) / 8 != len)
                return false;
            adler = libdeflate_adler32(adler, j->inflate_out.data.get(), produced);
            const size_t at = joined->size();
            joined->append((const char *) data, len);
            pdc_byte *b = reinterpret_cast<pdc_byte *>(joined->data()) + at;
            if (end % 8 != 0)   /* the bits behind the final block */
                b[len - 1] = (pdc_byte) (b[len - 1] & ((1u << (end % 8)) - 1));
            if (i + 1 == streams.size())
                break;
            b[last / 8] = (pdc_byte) (b[last / 8] & ~(1u << (last % 8)));
            /* the stored block's three header bits fit behind the block's
             * end in its byte when at least three bits are free there */
            if (end % 8 == 0 || end % 8 > 5)
                joined->push_back('\0');
            joined->append((const char *) newline, sizeof newline);
            adler = libdeflate_adler32(adler, newline + 4, 1);
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_check_rethrow(j->pdc);
        return false;
    }
    const pdc_byte t[4] = {(pdc_byte) (adler >> 24), (pdc_byte) (adler >> 16),
                           (pdc_byte) (adler >> 8), (pdc_byte) adler};
    joined->append((const char *) t, 4);
    return true;
}

bool is_white(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delim(char c)
{
    return std::strchr("()<>[]{}/%", c) != nullptr;
}

/* Closes what page contents that break off leave open: the text object
 * and the saved graphics states. */
void close_cut_contents(std::string &c)
{
    int saved = 0;
    bool text = false;
    size_t i = 0, n = c.size();
    while (i < n) {
        char ch = c[i];
        if (is_white(ch)) {
            i++;
        } else if (ch == '%') {
            while (i < n && c[i] != '\n' && c[i] != '\r')
                i++;
        } else if (ch == '(') {
            int depth = 0;
            for (; i < n; i++) {
                if (c[i] == '\\')
                    i++;
                else if (c[i] == '(')
                    depth++;
                else if (c[i] == ')' && --depth == 0)
                    break;
            }
            i++;
        } else if (ch == '<' && i + 1 < n && c[i + 1] != '<') {
            while (i < n && c[i] != '>')
                i++;
            i++;
        } else if (is_delim(ch)) {
            i++;
        } else {
            size_t b = i;
            while (i < n && !is_white(c[i]) && !is_delim(c[i]))
                i++;
            std::string_view op(c.data() + b, i - b);
            if (op == "q") {
                saved++;
            } else if (op == "Q") {
                if (saved > 0)
                    saved--;
            } else if (op == "BT") {
                text = true;
            } else if (op == "ET") {
                text = false;
            } else if (op == "ID") {   /* inline image data up to EI */
                size_t e = i + 1;
                while (e + 2 < n && !(is_white(c[e]) && c[e + 1] == 'E' && c[e + 2] == 'I' &&
                                      (e + 3 == n || is_white(c[e + 3]))))
                    e++;
                i = e + 3;
            }
        }
    }
    if (text)
        c += "ET\n";
    while (saved-- > 0)
        c += "Q\n";
}

/* Reads every object that copying the resources at loc will copy (those
 * not yet in the output), so that a damaged one fails the page before
 * anything is written; notes for each stream where its data break off.
 * What the copy will write is recorded into rec on the way, so the copy
 * does not read it again; the entry of the value at loc, -1 none. */
int check_resources(jov *j, const jov_fileloc *loc, std::map<int, pdc_off_t> *faults,
                    jov_recordings *rec)
{
    std::vector<int> todo;
    std::set<int> seen;
    auto want = [&](int n) {
        if (jov_src_get_mark(j, n) == 0 && seen.insert(n).second)
            todo.push_back(n);
    };
    /* the plain walk, for what the copy would fail on */
    auto walk_value = [&]() {
        int depth = 0;
        do {
            int k = jov_src_ctok(j);
            if (k == jov_tok_arr_begin || k == jov_tok_dict_begin) {
                depth++;
            } else if (k == jov_tok_arr_end || k == jov_tok_dict_end) {
                depth--;
            } else if (k == jov_tok_ref) {
                want((int) jov_src_off_t_val(j));
            } else if (k == jov_tok_eof) {
                jov_unxtok(j);
            }
            jov_src_ntok(j);
        } while (depth > 0);
    };
    /* the recorded walk: the references it found are wanted */
    auto record = [&](int flags) {
        const size_t refs = rec->refs.size();
        const int e = jov_record_obj(j, flags, rec);
        if (e >= 0)
            for (size_t i = refs; i < rec->refs.size(); i++)
                want(rec->refs[i].n);
        return e;
    };
    jov_src_set_loc(j, loc);
    const int root = record(JOV_COPY_BLANK);
    if (root < 0) {
        jov_src_set_loc(j, loc);
        walk_value();
    }
    /* the table as long as the document's own (emptied by rec->clear) */
    if (rec->index.beyond.empty())
        rec->index.bound = std::max(rec->index.bound, j->xref->entries.table.size());
    while (!todo.empty()) {
        int n = todo.back();
        todo.pop_back();
        jov_cached *c = jov_src_get_cache(j, n);
        if (c != nullptr && c->kind() == JOV_CACHE_PAGES)
            continue;
        if (!jov_src_goto_obj(j, n))
            continue;
        jov_fileloc start;
        jov_src_get_loc(j, &start);
        if (jov_src_ctok(j) != jov_tok_int)
            jov_src_add_shape(j, n, jov_shape_notint);
        bool dict = jov_src_ctok(j) == jov_tok_dict_begin;
        const int e = n < jov_src_objcount(j) ? record(JOV_COPY_OPENSTREAM) : -1;
        if (e >= 0) {
            rec->entries[(size_t) e].n = n;
            rec->index.at(n) = e + 1;
        } else {
            jov_src_set_loc(j, &start);
            walk_value();
        }
        const bool stream = dict && jov_src_ctok(j) == jov_tok_stream;
        jov_src_add_shape(j, n, stream ? jov_shape_stream : jov_shape_plain);
        if (stream) {
            /* where the data start is known now: opening the stream does
             * not read its dictionary through again to get there */
            if (e >= 0)
                jov_note_stream_place(j, *rec, e);
            else if (start.id > 0 && (start.mode & 15) == JOV_MODE_FILE &&
                     j->src->mode == JOV_MODE_FILE)
                j->stream_places.try_emplace(
                    start.id, jov::stream_place{start.offset, jov_src_tell_raw(j), -2});
            (*faults)[n] = jov_stream_fault(j, &start);
        }
    }
    return root;
}

}  // namespace

void jov_init_xobj_options(jov_xobj_options *xo)
{
    xo->metadata_id = xo->layer_id = xo->measure_id = xo->reference_id = -1;
    xo->copy_single_stream = pdc_true;
    xo->rotation = 0;
    xo->boxcode = 6;
    xo->box = nullptr;
    xo->bbox = nullptr;
    xo->transgroup = nullptr;
}

pdc_bool jov_xobj_options_are_defaults(const jov_xobj_options *xo)
{
    return xo->metadata_id == -1 && xo->layer_id == -1 && xo->measure_id == -1 &&
           xo->reference_id == -1 && xo->copy_single_stream && xo->rotation == 0 &&
           xo->boxcode == 6 && xo->box == nullptr &&
           (xo->bbox == nullptr || pdc_bbox_options_are_defaults(xo->bbox)) &&
           xo->transgroup == nullptr;
}

long jov_xobj_make(jov *j, pdc_output *out, jov_pg *pg, jov_xobj_options *xo)
{
    if (pg == nullptr)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    pdc_bool defaults = jov_xobj_options_are_defaults(xo);
    if (pg->xobject_id != -1 && defaults) {
        pdc_logg_cond(j->pdc, 1, trc_jov, "\tReusing XObject %ld (created with default options)\n",
                      pg->xobject_id);
        return pg->xobject_id;
    }
    JOV_ASSERT(j, xo->bbox != nullptr, JOV_MODULE);

    /* contents */
    int nstreams = 0;
    jov_fileloc single;
    std::vector<jov_fileloc> streams;
    if (pg->keys & (1u << pg_Contents)) {
        jov_src_set_loc(j, &pg->contents_loc);
        jov_src_follow(j);
        int k = jov_src_ctok(j);
        if (k == jov_tok_dict_begin) {
            nstreams = 1;
            jov_src_get_loc(j, &single);
            streams.push_back(single);
        } else if (k != jov_tok_null) {
            if (k != jov_tok_arr_begin)
                jov_tokexp(j, jov_tok_arr_begin);
            jov_src_ntok(j);
            while (!jov_src_end_arr(j)) {
                if (jov_src_ctok(j) == jov_tok_null) {
                    jov_src_ntok(j);
                    continue;
                }
                if (jov_src_ctok(j) != jov_tok_ref)
                    jov_tokexp(j, jov_tok_ref);
                jov_fileloc after;
                jov_src_deref(j, &after);
                /* a missing object or one that is no stream gives nothing */
                if (jov_src_ctok(j) == jov_tok_dict_begin) {
                    jov_fileloc dict;
                    jov_src_get_loc(j, &dict);
                    jov_src_skip_obj(j, nullptr);
                    if (jov_src_ctok(j) == jov_tok_stream) {
                        jov_src_set_loc(j, &dict);
                        check_stream_filters(j);
                        single = dict;
                        streams.push_back(dict);
                        nstreams++;
                    }
                }
                jov_src_set_loc(j, &after);
            }
        }
    }

    std::map<int, pdc_off_t> faults;
    if (!j->recordings_room)
        j->recordings_room = std::make_shared<jov_recordings>();
    jov_recordings *rec = j->recordings_room.get();
    rec->clear();
    /* the recordings are written only where the output writes strings as
     * they stand */
    const bool replay = !pdc_is_encrypted(out);
    struct checked {
        jov *j;
        jov_recordings *rec;
        checked(jov *jj, std::map<int, pdc_off_t> *f, jov_recordings *r, bool use)
            : j(jj), rec(r)
        {
            j->stream_faults = f;
            j->recordings = use ? r : nullptr;
        }
        ~checked()
        {
            j->stream_faults = nullptr;
            j->recordings = nullptr;
            rec->clear();
        }
    } use_faults(j, &faults, rec, replay);

    /* the contents are decoded before anything is written: a page whose
     * contents give nothing fails here, one whose data break off keeps
     * what they gave */
    std::string decoded;
    bool whole = true;
    bool copy_single = nstreams == 1 && xo->copy_single_stream;
    /* a single stream's dictionary recorded for its copy, which tells
     * where its data start on the way */
    int single_rec = -1;
    /* of the stream's own entries, those of the form's keys that would
     * make the form draw otherwise than the page, and those the form
     * writes itself: its /Type goes with JOV_COPY_NOTYPE */
    const char *form_keys[12] = {"Subtype", "FormType", "BBox", "Matrix", "Resources",
                                 "Group", "OC", "Ref"};
    {
        int n = 8;
        if (xo->metadata_id != -1)
            form_keys[n++] = "Metadata";
        if (xo->measure_id != -1)
            form_keys[n++] = "Measure";
        form_keys[n] = nullptr;
    }
    if (copy_single) {
        jov_src_set_loc(j, &single);
        single_rec = jov_record_pairs(j, single.id, JOV_COPY_OPENSTREAM | JOV_COPY_NOTYPE, rec,
                                      form_keys);
        if (single_rec >= 0)
            jov_note_stream_place(j, *rec, single_rec);
    }
    if (copy_single && !j->sound_contents.count(single.id) && jov_stream_fault(j, &single) < 0)
        j->sound_contents.insert(single.id);
    /* contents of several streams passed through keep their compression
     * where they can: joined as they stand, they need no compressing again */
    std::string joined;
    const bool raw_joined = nstreams > 1 && xo->copy_single_stream &&
                            pdc_get_compresslevel(out) > 0 &&
                            join_flate_contents(j, streams, &joined);
    if (nstreams > 0 && !raw_joined && !(copy_single && j->sound_contents.count(single.id))) {
        jov_istr *is = nullptr;
        pdc_try_frame frame(j->pdc);
        try {
            is = jov_istr_contents(j, &pg->contents_loc, nullptr, 0);
            if (is == nullptr)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            std::vector<pdc_byte> buf(32768);
            int k;
            while ((k = jov_istr_read(is, buf.data(), buf.size())) != 0)
                if (k > 0)
                    decoded.append((const char *) buf.data(), (size_t) k);
            if (jov_istr_cut(is))
                JOV_FORMAT_ERROR(j, JOV_MODULE);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            jov_istr_close(is);
            is = nullptr;
            pdc_check_rethrow(j->pdc);
            /* the last line may hold half an operator */
            size_t eol = decoded.find_last_of("\r\n");
            decoded.resize(eol == std::string::npos ? 0 : eol + 1);
            if (decoded.empty())
                pdc_rethrow(j->pdc);
            close_cut_contents(decoded);
            whole = false;
        }
        jov_istr_close(is);
    }
    int resources_rec = -1;
    if ((pg->keys & (1u << pg_Resources)) && jov_src_loc_valid(&pg->resources_loc))
        resources_rec = check_resources(j, &pg->resources_loc, &faults, rec);
    if (!replay)
        resources_rec = single_rec = -1;

    bool cos = pdc_cos_is_enabled(out);
    pdc_disable_cos(out);
    long id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_puts(out, "<</Type/XObject\n");
    pdc_puts(out, "/Subtype/Form\n");
    pdc_puts(out, "/FormType 1\n");

    int code = xo->boxcode == 6 ? xo->bbox->v1 : xo->boxcode;
    double box[4];
    if (xo->box != nullptr)
        std::memcpy(box, xo->box, sizeof box);
    else
        jov_pg_getbox(j, box, pg, code);
    pdc_matrix m;
    if (xo->bbox->v2) {
        m = {1, 0, 0, 1, 0, 0};
        xo->bbox->v3 = jov_pg_get_Rotate(pg);
    } else {
        jov_pg_matrix(j, &m, pg, xo->bbox->v1, xo->box, xo->rotation);
        if (xo->box != nullptr)
            std::memcpy(box, xo->box, sizeof box);
    }
    const double mv[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    pdc_put_pdfnums(out, "/Matrix[", mv, 6, "]\n");
    pdc_put_pdfnums(out, "/BBox[", box, 4, "]\n");
    if (xo->metadata_id != -1) pdc_printf(out, "%s %ld 0 R", "/Metadata", xo->metadata_id);
    if (xo->layer_id != -1) pdc_printf(out, "%s %ld 0 R", "/OC", xo->layer_id);
    if (xo->measure_id != -1) pdc_printf(out, "%s %ld 0 R", "/Measure", xo->measure_id);
    if (xo->reference_id != -1) pdc_printf(out, "%s %ld 0 R", "/Ref", xo->reference_id);
    if (xo->transgroup != nullptr)
        pdc_write_transgroup(out, xo->transgroup);
    if ((pg->keys & (1u << pg_Resources)) && jov_src_loc_valid(&pg->resources_loc)) {
        pdc_puts(out, "/Resources");
        if (resources_rec >= 0) {
            jov_replay(out, j, *rec, resources_rec);
        } else {
            jov_src_set_loc(j, &pg->resources_loc);
            jov_copy_obj(out, j, 2, JOV_COPY_BLANK);
        }
    }
    if (copy_single && whole) {
        if (single_rec >= 0) {
            jov_replay(out, j, *rec, single_rec);
        } else {
            jov_src_set_loc(j, &single);
            jov_copy_pairs(out, j, single.id, 2, JOV_COPY_OPENSTREAM | JOV_COPY_NOTYPE,
                           form_keys);
        }
        jov_src_set_loc(j, &single);
        jov_copy_stream(out, j);
    } else {
        pdc_id lid = pdc_alloc_id(out);
        pdc_printf(out, "/Length %ld 0 R", lid);
        const int level = pdc_get_compresslevel(out);
        if (level > 0)
            pdc_puts(out, "\n/Filter/FlateDecode");
        pdc_puts(out, ">>\n");
        if (raw_joined)
            pdc_set_compresslevel(out, 0);
        pdc_begin_pdfstream(out);
        if (raw_joined)
            pdc_write(out, joined.data(), joined.size());
        else
            pdc_write(out, decoded.data(), decoded.size());
        pdc_end_pdfstream(out);
        pdc_set_compresslevel(out, level);
        pdc_end_obj(out);
        pdc_put_pdfstreamlength(out, lid);
    }
    if (cos)
        pdc_enable_cos(out);
    while (jov_copy_next_obj(out, j) != 0)
        ;
    pdc_logg_cond(j->pdc, 1, trc_jov, "\tCreated XObject %ld\n", id);
    if (pg->xobject_id == -1 && defaults) {
        pg->xobject_id = id;
        pdc_logg_cond(j->pdc, 1, trc_jov,
                      "\tCached XObject %ld because it was created with default options\n", id);
    }
    return id;
}
