/* libFuzzer target: a document read from arbitrary bytes rewritten without
 * duplicates and linearized into memory, the way document end rewrites its
 * own output. */
#include "fuzz_jov_common.h"
#include "jov_linear.h"
#include "pc_pdfout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{data, size, 0};
    if (fuzzjov::open_memory(j, m, JOV_REPAIR_AUTO)) {
        jov_lin *l = jov_lin_new(pdc);
        pdc_output *ids = pdc_boot_output(pdc);
        fuzzjov::guarded([&] {
            pdc_init_digest(ids);
            pdc_finish_digest(ids, pdc_false);
            pdc_outctl oc;
            pdc_init_outctl(&oc);
            oc.docid1 = oc.docid2 = pdc_get_digest(ids);
            jov_lin_init(l, j, 170, &oc, nullptr, pdc_true, nullptr, nullptr,
                         size % 2 == 0 ? JOV_OPT_ALL : 0);
            pdc_off_t len = 0;
            pdc_byte *buf = jov_linearize(l, &len);
            pdc_free(pdc, buf);
        });
        jov_lin_delete(l);
        pdc_shutdown_output(ids);
        pdc_free(pdc, ids);
    }
    jov_delete(j);
    return 0;
}
