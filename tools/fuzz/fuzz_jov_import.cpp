/* libFuzzer target: importing the first pages of a document read from
 * arbitrary bytes as Form XObjects into an output in memory, and the
 * document's optional content with the groups the pages copied. */
#include "fuzz_jov_common.h"
#include "jov_layers.h"
#include "pc_pdfout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{data, size, 0};
    if (fuzzjov::open_memory(j, m, JOV_REPAIR_AUTO)) {
        pdc_output *out = pdc_boot_output(pdc);
        fuzzjov::guarded([&] {
            pdc_outctl oc;
            pdc_init_outctl(&oc);
            pdc_init_output(nullptr, out, 170, &oc, nullptr);
            pdc_bbox_options bo;
            pdc_init_bbox_options(&bo);
            for (int n = 1; n <= 2; n++) {
                int pg = JOV_open_page(j, n, false);
                if (pg == -1)
                    break;
                jov_xobj_options xo;
                jov_init_xobj_options(&xo);
                xo.bbox = &bo;
                JOV_make_template(j, out, pg, false, &xo);
                JOV_make_template(j, out, pg, false, &xo);
            }
            jov_ocprops layers;
            jov_read_ocprops(j, &layers);
            std::vector<long> ids;
            jov_ocprops_output_ids(j, layers, &ids);
            pdc_close_output(out);
        });
        pdc_cleanup_output(out, pdc_false);
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
    }
    jov_delete(j);
    return 0;
}
