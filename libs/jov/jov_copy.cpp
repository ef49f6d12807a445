/* Copying imported objects into the output: numbers, strings and names in
 * their input form, references renumbered, streams moved undecoded. */
#include <charconv>
#include <cstring>
#include <memory>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_names.h"
#include "jov_page.h"
#include "pc_pdfout.h"

#define JOV_MODULE "jov_copy"

namespace {

/* arrays and dictionaries nest at most this deep */
const int max_depth = 256;
thread_local int copy_depth = 0;

struct depth_guard {
    jov *j;
    explicit depth_guard(jov *jj) : j(jj)
    {
        if (++copy_depth > max_depth) {
            copy_depth--;
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        }
    }
    ~depth_guard() { copy_depth--; }
};

bool excluded_ref(jov *j)
{
    return jov_src_ctok(j) == jov_tok_ref && jov_src_is_excl(j, (int) jov_src_off_t_val(j));
}

}  // namespace

bool jov_src_is_excl(jov *, int) { return false; }

void jov_copy_ref(pdc_output *out, jov *j, int n, int gen, int mode)
{
    if (jov_src_is_excl(j, n))
        return;
    switch (mode) {
    case 0:
        pdc_printf(out, "%d %d R", n, gen);
        break;
    case 1:
        JOV_ASSERT(j, j->mapid != nullptr, JOV_MODULE);
        pdc_printf(out, "%ld 0 R", j->mapid(j->mapid_ctx, n));
        break;
    case 2: {
        int id = jov_src_get_mark(j, n);
        if (id == 0) {
            id = (int) pdc_alloc_id(out);
            jov_src_put_mark(j, n, id);
            jov_src_put_list(j, n);
        }
        char buf[40];
        const char *w = pdc_objref_text(buf, "", 0, id);
        pdc_write(out, buf + 1, (size_t) (w - buf - 1));   /* less the blank before */
        break;
    }
    default:
        jov_assert_fail(j, JOV_MODULE, __LINE__);
    }
}

long jov_copy_obj(pdc_output *out, jov *j, int mode, int flags)
{
    JOV_ASSERT(j, mode >= 0 && mode <= 2, JOV_MODULE);
    depth_guard dg(j);
    int k = jov_src_ctok(j);
    switch (k) {
    case jov_tok_int: case jov_tok_real: case jov_tok_true: case jov_tok_false: case jov_tok_null:
        if (flags & JOV_COPY_BLANK)
            pdc_putc(out, ' ');
        pdc_puts(out, jov_src_sval(j));
        jov_src_ntok(j);
        return -1;
    case jov_tok_string: {
        const std::string &t = jov_src_text(j);
        pdc_put_pdfstring(out, t.data(), t.size());
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_name: {
        const std::string &t = jov_src_text(j);
        if (t.empty())
            pdc_putc(out, '/');
        else
            pdc_put_pdfname(out, t.data(), t.size());
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_arr_begin: {
        pdc_putc(out, '[');
        jov_src_ntok(j);
        int written = 0;
        while (!jov_src_end_arr(j)) {
            if (excluded_ref(j)) {
                jov_src_ntok(j);
                continue;
            }
            if (written > 0 && written % 49 == 0)
                pdc_putc(out, '\n');
            else if (written > 0)
                pdc_putc(out, ' ');
            jov_copy_obj(out, j, mode, 0);
            written++;
        }
        pdc_putc(out, ']');
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_dict_begin:
        pdc_puts(out, "<<");
        return jov_copy_pairs(out, j, -1, mode, flags);
    case jov_tok_ref: {
        int n = (int) jov_src_off_t_val(j);
        int gen = j->src->tok.gen;
        int iv;
        if (flags & JOV_COPY_BLANK)
            pdc_putc(out, ' ');
        if (jov_src_get_int(j, &iv))
            pdc_printf(out, "%d", iv);
        else
            jov_copy_ref(out, j, n, gen, mode);
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_eof:
        jov_unxtok(j);
    default:
        jov_src_ntok(j);
        return -1;
    }
}

void jov_copy_pair(pdc_output *out, jov *j, int mode)
{
    if (jov_src_ctok(j) != jov_tok_name)
        jov_tokexp(j, jov_tok_name);
    std::string key = jov_src_text(j);
    jov_src_ntok(j);
    if (excluded_ref(j)) {
        jov_src_ntok(j);
        return;
    }
    pdc_put_pdfname(out, key.data(), key.size());
    jov_copy_obj(out, j, mode, JOV_COPY_BLANK);
}

long jov_copy_pairs(pdc_output *out, jov *j, int objid, int mode, int flags)
{
    pdc_off_t known = -1;
    if (objid > 0 && (size_t) objid < j->stm_lengths.size())
        known = j->stm_lengths[(size_t) objid];
    long remembered = -1;
    int entries = 0;
    int k = jov_src_ntok(j);
    while (k != jov_tok_dict_end) {
        if (k != jov_tok_name)
            jov_tokexp(j, jov_tok_name);
        if (entries > 0 && entries % 49 == 0)
            pdc_putc(out, '\n');
        entries++;
        const std::string &key = jov_src_text(j);
        if (key == "Length") {
            jov_src_ntok(j);
            int iv;
            bool isint = jov_src_get_int(j, &iv);
            if (!(flags & JOV_COPY_OPENSTREAM)) {
                pdc_puts(out, "/Length");
                if (isint) {
                    pdc_printf(out, " %lld", (long long) (known >= 0 ? known : iv));
                    jov_src_ntok(j);
                } else {
                    jov_copy_obj(out, j, mode, JOV_COPY_BLANK);
                }
            } else if (isint) {
                remembered = known >= 0 ? (long) known : iv;
                jov_src_ntok(j);
            } else {
                pdc_puts(out, "/Length");
                jov_copy_obj(out, j, mode, JOV_COPY_BLANK);
            }
        } else if ((key == "Type" && (flags & JOV_COPY_NOTYPE)) ||
                   ((key == "Filter" || key == "DecodeParms" || key == "DP") &&
                    (flags & JOV_COPY_NOFILTER))) {
            jov_src_ntok(j);
            jov_src_skip_obj(j, nullptr);
        } else {
            jov_copy_pair(out, j, mode);
        }
        k = jov_src_ctok(j);
        if (k == jov_tok_eof)
            jov_unxtok(j);
    }
    k = jov_src_ntok(j);
    if (k != jov_tok_stream) {
        if (!(flags & JOV_COPY_OPENSTREAM))
            pdc_puts(out, ">>");
        else {
            if (remembered >= 0)
                pdc_printf(out, "/Length %ld", remembered);
            pdc_puts(out, ">>");
        }
        return -1;
    }
    if (!(flags & JOV_COPY_OPENSTREAM)) {
        pdc_puts(out, ">>");
        return -1;
    }
    if (remembered >= 0)
        return remembered;
    if (known >= 0)
        return (long) known;
    jov_error(j, 4360, nullptr, nullptr);
}

void jov_copy_stream1(pdc_output *out, jov_istr *is)
{
    constexpr size_t size = 32768;
    std::unique_ptr<pdc_byte[]> buf = std::make_unique_for_overwrite<pdc_byte[]>(size);
    int got;
    while ((got = jov_istr_read(is, buf.get(), size)) != 0) {
        if (got > 0)
            pdc_write(out, buf.get(), (size_t) got);
    }
}

void jov_copy_stream(pdc_output *out, jov *j)
{
    jov_src *s = j->src;
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    jov_istr *is = jov_istr_native(j);
    if (is == nullptr)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    jov_istr_guard g(is);
    bool in_aes = (s->props.algorithm == 4 || s->props.algorithm == 9) &&
                  static_cast<jov_istr *>(is)->kind == jov_is_raw && s->crypt != nullptr &&
                  s->props.stream_method == JOV_CRYPT_STDKEY;
    int level = pdc_get_compresslevel(out);
    /* plain lengths recorded beforehand spare the indirect length */
    pdc_off_t known = -1;
    if (loc.id > 0 && (size_t) loc.id < j->stm_lengths.size())
        known = j->stm_lengths[(size_t) loc.id];
    if (in_aes && known < 0) {
        pdc_id lid = pdc_alloc_id(out);
        pdc_printf(out, "/Length %ld 0 R>>", lid);
        pdc_set_compresslevel(out, 0);
        pdc_begin_pdfstream(out);
        jov_copy_stream1(out, is);
        pdc_end_pdfstream(out);
        pdc_set_compresslevel(out, level);
        pdc_end_obj(out);
        pdc_put_pdfstreamlength(out, lid);
        return;
    }
    pdc_off_t len = known >= 0 ? known : jov_istr_length(is);
    pdc_off_t written = len;
    if (pdc_is_encrypted(out) && pdc_uses_aes(out))
        written = len + 32 - len % 16;
    char lenkey[48] = "/Length ";
    char *e = std::to_chars(lenkey + 8, lenkey + sizeof lenkey - 2, (long long) written).ptr;
    *e++ = '>';
    *e++ = '>';
    pdc_write(out, lenkey, (size_t) (e - lenkey));
    pdc_set_compresslevel(out, 0);
    pdc_begin_pdfstream(out);
    jov_copy_stream1(out, is);
    pdc_end_pdfstream(out);
    pdc_set_compresslevel(out, level);
    pdc_end_obj(out);
}

pdc_off_t jov_stream_fault(jov *j, const jov_fileloc *dict, std::string *sink)
{
    jov_src_set_loc(j, dict);
    jov_istr *is = nullptr;
    pdc_off_t got = 0;
    constexpr size_t bufsize = 32768;
    std::unique_ptr<pdc_byte[]> buf = std::make_unique_for_overwrite<pdc_byte[]>(bufsize);
    /* the filters read once for the question and the decoding */
    jov_filters filters;
    jov_istr_get_filters(j, &filters);
    bool decoded = filters.info.supported;
    for (int id : filters.ids)
        if (id == jov_n_DCTDecode || id == jov_n_DCT || id == jov_n_CCITTFaxDecode ||
            id == jov_n_CCF)
            decoded = false;
    if (!decoded) {   /* copied as it stands: its bytes must be there */
        jov_istr *raw = jov_istr_native(j);
        jov_istr_guard g(raw);
        while (raw != nullptr && jov_istr_read(raw, buf.get(), bufsize) > 0)
            ;
        return -1;
    }
    pdc_try_frame frame(j->pdc);
    try {
        is = jov_istr_open_with(j, 0, filters);
        const int whole = jov_flate_whole(j, is, sink);
        if (whole > 0) {
            jov_istr_close(is);
            return -1;
        }
        if (whole < 0) {   /* again, piece by piece, to find where it fails */
            jov_istr_close(is);
            is = nullptr;
            jov_src_set_loc(j, dict);
            is = jov_istr_open_with(j, 0, filters);
        }
        int k;
        while (is != nullptr && (k = jov_istr_read(is, buf.get(), bufsize)) != 0) {
            if (k < 0)
                continue;
            if (sink != nullptr)
                sink->append((const char *) buf.get(), (size_t) k);
            got += k;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        jov_istr_close(is);
        pdc_check_rethrow(j->pdc);
        return got;
    }
    bool cut = jov_istr_cut(is);
    jov_istr_close(is);
    return cut ? got : -1;
}

namespace {

/* components of the colour space value at the current token, 0 unknown */
int components(jov *j)
{
    jov_src_follow(j);
    int k = jov_src_ctok(j);
    std::string name;
    if (k == jov_tok_name) {
        name = jov_src_text(j);
    } else if (k == jov_tok_arr_begin) {
        jov_src_ntok(j);
        jov_src_follow(j);
        if (jov_src_ctok(j) != jov_tok_name)
            return 0;
        name = jov_src_text(j);
        if (name == "ICCBased") {
            jov_src_ntok(j);
            jov_src_follow(j);
            int v;
            if (jov_src_ctok(j) == jov_tok_dict_begin && jov_src_search_dict(j, "N") &&
                jov_src_get_int(j, &v) && v >= 1 && v <= 32)
                return v;
            return 0;
        }
        if (name == "DeviceN") {
            jov_src_ntok(j);
            jov_src_follow(j);
            if (jov_src_ctok(j) != jov_tok_arr_begin)
                return 0;
            int count = 0;
            jov_src_ntok(j);
            while (!jov_src_end_arr(j) && count <= 32) {
                count++;
                jov_src_skip_obj(j, nullptr);
            }
            return count <= 32 ? count : 0;
        }
        if (name == "Indexed" || name == "I" || name == "Separation")
            return 1;
    }
    if (name == "DeviceGray" || name == "G" || name == "CalGray")
        return 1;
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab")
        return 3;
    if (name == "DeviceCMYK" || name == "CMYK")
        return 4;
    return 0;
}

/* the bytes of the decoded samples of the image whose dictionary is at
 * dict, 0 when it is no image or they can't be told */
size_t image_size(jov *j, const jov_fileloc *dict)
{
    int w = 0, h = 0, bpc = 8, ncomp = 0;
    auto get = [&](const char *key, int *v) {
        jov_src_set_loc(j, dict);
        return jov_src_search_dict(j, key) && jov_src_get_int(j, v);
    };
    jov_src_set_loc(j, dict);
    if (!jov_src_search_dict(j, "Subtype") || jov_src_ctok(j) != jov_tok_name ||
        jov_src_text(j) != "Image" || !get("Width", &w) || !get("Height", &h))
        return 0;
    jov_src_set_loc(j, dict);
    if (jov_src_search_dict(j, "ImageMask") && jov_src_ctok(j) == jov_tok_true) {
        bpc = ncomp = 1;
    } else {
        get("BitsPerComponent", &bpc);
        jov_src_set_loc(j, dict);
        if (jov_src_search_dict(j, "ColorSpace"))
            ncomp = components(j);
    }
    if (w < 1 || h < 1 || ncomp < 1 || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        return 0;
    uint64_t row = ((uint64_t) w * (uint64_t) ncomp * (uint64_t) bpc + 7) / 8;
    uint64_t size = row * (uint64_t) h;
    return size > ((uint64_t) 1 << 31) ? 0 : (size_t) size;
}

/* Writes the stream at dict decoded as far as its data allow (an image's
 * samples completed with zero bytes), with its dictionary less its
 * filters; the stream object is open. */
void copy_repaired_stream(pdc_output *out, jov *j, int n, const jov_fileloc *dict, int mode)
{
    std::string data;
    jov_stream_fault(j, dict, &data);
    size_t samples = image_size(j, dict);
    if (data.size() < samples && samples - data.size() <= 64 * (data.size() + 4096))
        data.resize(samples, '\0');
    jov_src_set_loc(j, dict);
    pdc_puts(out, "<<");
    jov_copy_pairs(out, j, n, mode, JOV_COPY_OPENSTREAM | JOV_COPY_NOFILTER);
    pdc_id lid = pdc_alloc_id(out);
    if (pdc_get_compresslevel(out) > 0)
        pdc_puts(out, "/Filter/FlateDecode");
    pdc_printf(out, "/Length %ld 0 R>>\n", lid);
    pdc_begin_pdfstream(out);
    pdc_write(out, data.data(), data.size());
    pdc_end_pdfstream(out);
    pdc_end_obj(out);
    pdc_put_pdfstreamlength(out, lid);
}

}  // namespace

int jov_copy_indir_obj(pdc_output *out, jov *j, int n, int mode)
{
    jov_cached *c = jov_src_get_cache(j, n);
    if (c != nullptr && c->kind() == JOV_CACHE_PAGES) {
        jov_write_pages_node(j, static_cast<jov_pg *>(c), out, mode);
        pdc_end_obj(out);
        return 1;
    }
    jov_src_goto_obj(j, n);
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    if (j->stream_faults != nullptr) {
        auto f = j->stream_faults->find(n);
        if (f != j->stream_faults->end() && f->second >= 0) {
            copy_repaired_stream(out, j, n, &loc, mode);
            return 2;
        }
        jov_src_set_loc(j, &loc);
    }
    long len = jov_copy_obj(out, j, mode, JOV_COPY_OPENSTREAM);
    (void) len;
    if (jov_src_ctok(j) == jov_tok_stream) {
        jov_src_set_loc(j, &loc);
        jov_copy_stream(out, j);
        return 2;
    }
    pdc_end_obj(out);
    return 1;
}

int jov_copy_next_obj(pdc_output *out, jov *j)
{
    int n = jov_src_get_list(j);
    if (n == -1)
        return 0;
    const unsigned shape = jov_src_get_shape(j, n);
    bool stream = (shape & jov_shape_stream) != 0;
    if (!(shape & (jov_shape_stream | jov_shape_plain))) {
        if (jov_src_goto_obj(j, n) && jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_src_skip_obj(j, nullptr);
            stream = jov_src_ctok(j) == jov_tok_stream;
        }
        jov_src_add_shape(j, n, stream ? jov_shape_stream : jov_shape_plain);
    }
    bool cos = pdc_cos_is_enabled(out);
    if (stream)
        pdc_disable_cos(out);
    pdc_begin_obj(out, jov_src_get_mark(j, n));
    int r = jov_copy_indir_obj(out, j, n, 2);
    if (stream && cos)
        pdc_enable_cos(out);
    return r;
}

void jov_release_queue(jov *j, pdc_output *out)
{
    int n;
    while ((n = jov_src_get_list(j)) != -1) {
        int id = jov_src_get_mark(j, n);
        if (id > 0)
            pdc_mark_free(out, id);
        jov_src_put_mark(j, n, 0);
    }
}
