/* An imported page written as a Form XObject: the page box as /BBox, the
 * page matrix, the resources with every object they need and the page
 * content as the form's stream. */
#include <cstring>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_names.h"
#include "jov_page.h"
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
    if (pg->keys & (1u << pg_Contents)) {
        jov_src_set_loc(j, &pg->contents_loc);
        jov_src_follow(j);
        int k = jov_src_ctok(j);
        if (k == jov_tok_dict_begin) {
            nstreams = 1;
            jov_src_get_loc(j, &single);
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
                check_stream_filters(j);
                jov_src_set_loc(j, &after);
                nstreams++;
            }
        }
    }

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
    pdc_printf(out, "/Matrix[%f %f %f %f %f %f]\n", m.a, m.b, m.c, m.d, m.e, m.f);
    pdc_printf(out, "/BBox[%f %f %f %f]\n", box[0], box[1], box[2], box[3]);
    if (xo->metadata_id != -1) pdc_printf(out, "%s %ld 0 R", "/Metadata", xo->metadata_id);
    if (xo->layer_id != -1) pdc_printf(out, "%s %ld 0 R", "/OC", xo->layer_id);
    if (xo->measure_id != -1) pdc_printf(out, "%s %ld 0 R", "/Measure", xo->measure_id);
    if (xo->reference_id != -1) pdc_printf(out, "%s %ld 0 R", "/Ref", xo->reference_id);
    if (xo->transgroup != nullptr)
        pdc_write_transgroup(out, xo->transgroup);
    if ((pg->keys & (1u << pg_Resources)) && jov_src_loc_valid(&pg->resources_loc)) {
        jov_src_set_loc(j, &pg->resources_loc);
        pdc_puts(out, "/Resources");
        jov_copy_obj(out, j, 2, JOV_COPY_BLANK);
    }
    if (nstreams == 1 && xo->copy_single_stream) {
        jov_src_set_loc(j, &single);
        jov_copy_pairs(out, j, single.id, 2, JOV_COPY_OPENSTREAM | JOV_COPY_NOTYPE);
        jov_src_set_loc(j, &single);
        jov_copy_stream(out, j);
    } else {
        pdc_id lid = pdc_alloc_id(out);
        pdc_printf(out, "/Length %ld 0 R", lid);
        if (pdc_get_compresslevel(out) > 0)
            pdc_puts(out, "\n/Filter/FlateDecode");
        pdc_puts(out, ">>\n");
        pdc_begin_pdfstream(out);
        if (nstreams > 0) {
            jov_istr *is = jov_istr_contents(j, &pg->contents_loc, nullptr, 0);
            if (is == nullptr)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            jov_istr_guard g(is);
            jov_copy_stream1(out, is);
        }
        pdc_end_pdfstream(out);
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
