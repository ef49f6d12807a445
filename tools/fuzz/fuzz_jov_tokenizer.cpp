/* libFuzzer target: the import tokenizer and skip scanner over arbitrary
 * bytes (the first byte chooses quiet mode and the scanner). */
#include "fuzz_jov_common.h"

// Instead of opening a document, this sets up a source by hand over the input after byte 0 and
// draws tokens until the end, an error or the limit. A first byte of 6, for example, uses
// jov_src_ntok2 and skips compounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{data + 1, size - 1, 0};
    jov_src *s = jov_new_source(j, "fuzz");
    s->opaque = &m;
    s->client_read = fuzzjov::mem_read;
    s->client_seek = fuzzjov::mem_seek;
    s->readproc = [](jov_src *src, void *buf, size_t n) { return src->client_read(src->opaque, buf, n); };
    s->seekproc = [](jov_src *src, pdc_off_t off) { return src->client_seek(src->opaque, off); };
    s->props.filesize = (pdc_off_t) (size - 1);
    s->quiet = (data[0] & 1) != 0;
    bool skip = (data[0] & 2) != 0;
    fuzzjov::guarded([&] {
        // The limit ends the run even if the end token does not come.
        for (int i = 0; i < 100000; i++) {
            int k = skip ? jov_src_ntok2(j) : jov_src_ntok(j);
            if (k == jov_tok_eof)
                break;
            // Only an opening token may be followed by the skip, which takes up the scan from
            // there.
            if ((data[0] & 4) && (k == jov_tok_arr_begin || k == jov_tok_dict_begin))
                jov_src_skip_compound(j);
        }
    });
    jov_delete(j);
    return 0;
}
