/* libFuzzer target: the /Encrypt dictionary.  The input is the body of
 * the encryption dictionary of a small document with an encrypted string
 * and stream, opened with the password "user" (odd sizes) or none; the
 * dictionary is object 3, or written into the trailer (sizes 2 and 3
 * modulo 4). */
#include "fuzz_jov_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string enc(reinterpret_cast<const char *>(data), size);
    const bool direct = size % 4 >= 2;
    std::string pdf = fuzzjov::build_pdf(
        {"<</Type/Catalog/Pages 2 0 R/Title(0123456789abcdef0123456789abcdef)>>",
         "<</Type/Pages/Kids[]/Count 1>>", direct ? "null" : enc,
         "<</Length 32>>\nstream\n0123456789abcdef0123456789abcdef\nendstream"},
        "/Encrypt " + (direct ? enc : "3 0 R") +
            "/ID[<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]");
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{reinterpret_cast<const std::uint8_t *>(pdf.data()), pdf.size(), 0};
    if (fuzzjov::open_memory(j, m, JOV_REPAIR_NONE, (size & 1) ? "user" : nullptr))
        fuzzjov::visit_all(j);
    jov_delete(j);
    return 0;
}
