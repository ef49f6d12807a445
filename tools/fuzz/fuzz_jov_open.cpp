/* libFuzzer target: opening a document from arbitrary bytes with the
 * repair mode the first byte chooses, then visiting every object, stream
 * and page. */
#include "fuzz_jov_common.h"
#include "jov_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{data + 1, size - 1, 0};
    int repair = data[0] % 3;
    if (fuzzjov::open_memory(j, m, repair, nullptr, (data[0] & 8) != 0)) {
        fuzzjov::visit_all(j);
        const jov_props *pp = jov_src_get_props(j);
        int pages = pp->pagecount < 8 ? pp->pagecount : 8;
        for (int n = 1; n <= pages; n++)
            fuzzjov::guarded([&] {
                jov_pg *pg = jov_get_page(j, n);
                if (pg != nullptr) {
                    double num;
                    const char *text;
                    JOV_get_obj(j, &num, &text, "isempty", pg->objid, 0, 0);
                }
            });
        fuzzjov::guarded([&] { jov_src_get_pdfa(j); jov_src_get_pdfx(j); });
    }
    jov_delete(j);
    return 0;
}
