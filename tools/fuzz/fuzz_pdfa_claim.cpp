/* libFuzzer target: the host stand-in's reading of a document's PDF/A
 * claim. The input is the XMP packet of a one-page PDF file's catalogue
 * (its Metadata stream); the file is opened in the host stand-in and saved,
 * which reads the claim to choose how the file is written. */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_pdf_file.h"
#include "kestro_host/HostControl.hpp"

namespace {

void WriteFile(const std::string& path, const std::string& xmp)
{
    const std::vector<std::string> objs{
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
            "\nendstream"};
    std::ofstream(path, std::ios::binary) << fuzz_pdf_file(objs, "%PDF-1.4");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static const std::string path = "/tmp/fuzz_pdfa_claim_" + std::to_string(::getpid()) + ".pdf";
    static const std::string saved = "/tmp/fuzz_pdfa_claim_" + std::to_string(::getpid()) + "_saved.pdf";
    WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    kestro_host::resetHost();
    kestro_host::setEventSink([](const std::string&) {});
    try {
        kestro_host::openDocument(path);
        kestro_host::saveFront(saved);
    } catch (...) {
        // A file the host cannot open or save.
    }
    kestro_host::resetHost();
    std::remove(path.c_str());
    std::remove(saved.c_str());
    return 0;
}
