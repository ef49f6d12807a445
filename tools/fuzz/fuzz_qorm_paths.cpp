/* libFuzzer target: object-query paths over a fixed document that carries
 * every structure the query knows.  Each line of the input is one path,
 * asked as a number, a string, a stream (with or without conversion or
 * filters kept) and a string through the API; the first byte chooses. */
#include "fuzz_qorm_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    static const std::string pdf = fuzzqorm::rich_pdf();
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{reinterpret_cast<const std::uint8_t *>(pdf.data()), pdf.size(), 0};
    jov_qorm *q = fuzzqorm::open(j, &m, 2, nullptr);
    if (q != nullptr) {
        int how = data[0];
        std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        size_t start = 0;
        for (int n = 0; n < 32 && start <= text.size(); n++) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string path = text.substr(start, end - start);
            fuzzqorm::ask(q, path.c_str(), how + n);
            start = end + 1;
        }
        jov_qorm_delete(q);
    }
    jov_delete(j);
    return 0;
}
