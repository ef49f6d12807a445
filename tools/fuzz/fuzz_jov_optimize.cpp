/* libFuzzer target: a document read from arbitrary bytes rewritten without
 * duplicates into memory, the way document end rewrites its own output
 * for optimize alone: the source opened without repair, its duplicates
 * found, and the objects reached from the metadata, the information
 * dictionary and the catalog copied.  The corpus grew from what that
 * reader parses, the first pass (no object streams, no encryption): the
 * output sweep's files of that form (kept with KESTRO_SWEEP_KEEP), with
 * the linearizer target's corpus and the producers' files. */
#include "fuzz_jov_common.h"
#include "jov_linear.h"
#include "pc_pdfout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{data, size, 0};
    if (fuzzjov::open_memory(j, m, JOV_REPAIR_NONE)) {
        pdc_output *out = pdc_boot_output(pdc);
        fuzzjov::guarded([&] {
            pdc_outctl oc;
            pdc_init_outctl(&oc);
            if (!pdc_open_pdffile(pdc, &oc))
                return;
            pdc_init_output(nullptr, out, 170, &oc, nullptr);
            jov_optimize(j, JOV_OPT_ALL, pdc_false);
            pdc_id info = PDC_BAD_ID, root = PDC_BAD_ID;
            jov_copy_reached(j, out, pdc_false, &info, &root);
            pdc_write_xref_and_trailer(out, info, root);
            pdc_close_output(out);
        });
        pdc_cleanup_output(out, pdc_false);
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
    }
    jov_delete(j);
    return 0;
}
