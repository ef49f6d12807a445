/* libFuzzer target: the library's Block dictionary reader and the three
 * fillers over arbitrary Block dictionaries.  The input after its first
 * byte is the body of the page's /Blocks dictionary (the entries: names
 * and Block dictionaries); the first byte chooses the page's rotation, the
 * filler, blind mode and the Block version. */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_image_common.h"

namespace {

std::string template_pdf(const std::string &blocks, int rotate, const char *version)
{
    std::vector<std::string> b = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/CropBox[10 10 290 190]/Rotate " +
            std::to_string(rotate) +
            "/PieceInfo<</Kestro<</Private<</Version " + version + "/Blocks<<" + blocks +
            "\n>>>>>>>>>>"};
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offs;
    for (size_t i = 0; i < b.size(); i++) {
        offs.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + b[i] + "\nendobj\n";
    }
    size_t x = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t o : offs) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const unsigned sel = data[0];
    static const char *versions[] = {"9", "9.5", "10", "(9)"};
    std::string pdf = template_pdf(std::string(reinterpret_cast<const char *>(data + 1), size - 1),
                                   90 * (int) (sel & 3), versions[(sel >> 5) & 3]);
    PDF *p = fuzzimage::begin();
    if (p == nullptr)
        return 0;
    /* an error raised inside PDF_TRY jumps back past the block: what needs
     * destroying lives outside it */
    const char *opts = (sel & 4) ? "errorpolicy=return blind" : "errorpolicy=return";
    char name[256];
    PDF_TRY(p) {
        PDF_create_pvf(p, "/fuzz/template.pdf", 0, pdf.data(), pdf.size(), "");
        int doc = PDF_open_jov_document(p, "/fuzz/template.pdf", 0, "errorpolicy=return");
        if (doc >= 0) {
            int page = PDF_open_jov_page(p, doc, 1, "errorpolicy=return");
            if (page >= 0) {
                PDF_fit_jov_page(p, page, 0, 0, "");
                int blocks = (int) PDF_qorm_get_number(p, doc, "length:pages[0]/blocks");
                /* up to 8 Blocks, each twice, the second time from the last
                 * to the first: the second fill takes what the first read,
                 * the lookups what the first ones recorded of the Blocks */
                int n = blocks < 8 ? blocks : 8;
                for (int i = 0; i < 2 * n; i++) {
                    std::snprintf(name, sizeof name, "%s",
                                  PDF_qorm_get_string(p, doc, "pages[0]/blocks[%d].key",
                                                      i < n ? i : 2 * n - 1 - i));
                    switch ((sel >> 3) & 3) {
                    case 0: PDF_fill_textblock(p, page, name, "Text", 0, opts); break;
                    case 1: PDF_fill_textblock(p, page, name, "", 0, opts); break;
                    case 2: PDF_fill_imageblock(p, page, name, -1, opts); break;
                    default: PDF_fill_pdfblock(p, page, name, page, opts); break;
                    }
                }
                PDF_close_jov_page(p, page);
            }
            PDF_close_jov_document(p, doc);
        }
    }
    PDF_CATCH(p) {
    }
    PDF_TRY(p) {
        PDF_delete_pvf(p, "/fuzz/template.pdf", 0);
    }
    PDF_CATCH(p) {
    }
    fuzzimage::end(p);
    return 0;
}
