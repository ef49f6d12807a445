/* libFuzzer target: filter chains.  The first bytes choose up to three
 * filters and their parameters; the rest is the stream data. */
#include "fuzz_jov_common.h"
#include "jov_copy.h"

namespace {

// Bytes 0 to 3 of the input describe a filter chain, and the rest becomes the stream in object 3
// of a document built in memory. That document is opened without repair, its stream is drained
// through the chain, and jov_stream_fault then goes over the same stream from its dictionary.
const char *filters[] = {"/FlateDecode", "/LZWDecode", "/ASCIIHexDecode", "/ASCII85Decode",
                         "/RunLengthDecode", "/CCITTFaxDecode", "/DCTDecode", "/Crypt"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Byte 3 is read for /Height even when fewer than three filters are chosen, so four bytes are
    // needed; exactly four give an empty stream.
    if (size < 4)
        return 0;
    int nf = 1 + data[0] % 3;
    std::string flist = "[", plist = "[";
    for (int i = 0; i < nf; i++) {
        int b = data[1 + i];
        flist += filters[b % 8];
        // Bits 3 and 4 select predictor 1, 2 or 10 plus the top three bits. For b = 0xF0 the
        // filter is /FlateDecode, the predictor 17, /Colors 4, /Columns 1 and /K -1.
        int pred = (b >> 3) % 4 == 0 ? 1 : (b >> 3) % 4 == 1 ? 2 : 10 + (b >> 5);
        plist += "<</Predictor " + std::to_string(pred) + "/Colors " + std::to_string(1 + (b >> 6)) +
                 "/Columns " + std::to_string(1 + (b % 40)) + "/K " + std::to_string((b % 3) - 1) +
                 "/EncodedByteAlign " + ((b & 16) ? "true" : "false") + "/BlackIs1 true" +
                 "/BitsPerComponent 8/EarlyChange " + std::to_string(b & 1) + ">>";
    }
    flist += "]";
    plist += "]";
    std::string body(reinterpret_cast<const char *>(data + 4), size - 4);
    std::string stream = "<</Length " + std::to_string(body.size()) + "/Filter " + flist +
                         "/DecodeParms " + plist + "/Height " + std::to_string(1 + data[3] % 64) +
                         ">>\nstream\n" + body + "\nendstream";
    std::string pdf = fuzzjov::build_pdf({"<</Type/Catalog/Pages 2 0 R>>",
                                          "<</Type/Pages/Kids[]/Count 1>>", stream});
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{reinterpret_cast<const std::uint8_t *>(pdf.data()), pdf.size(), 0};
    if (fuzzjov::open_memory(j, m, JOV_REPAIR_NONE))
        fuzzjov::guarded([&] {
            if (jov_src_goto_obj(j, 3)) {
                jov_fileloc dict;
                // Kept before the stream is opened, because the check below starts from the
                // dictionary again.
                jov_src_get_loc(j, &dict);
                {
                    jov_istr *is = jov_istr_open(j, 0);
                    if (is != nullptr) {
                        jov_istr_guard g(is);
                        // The cap of 4 MiB bounds data that expands greatly; it is tested before
                        // each read, so the last read may pass it.
                        fuzzjov::drain(is, 1 << 22);
                    }
                }
                /* the import's check of the same stream, which decodes a
                 * Flate stream whole where it can */
                jov_stream_fault(j, &dict);
            }
        });
    jov_delete(j);
    return 0;
}
