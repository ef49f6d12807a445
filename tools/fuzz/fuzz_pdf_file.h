/* The PDF files that the targets over the host stand-in hand to it: objects
 * numbered from 1 (object 1 the catalogue) with their cross-reference
 * table, and an input split into objects at each line "%%obj". */
#ifndef FUZZ_PDF_FILE_H
#define FUZZ_PDF_FILE_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

/* The parts of input between the lines "%%obj". */
inline std::vector<std::string> fuzz_split_objects(const std::string &input)
{
    const std::string sep = "\n%%obj\n";
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = input.find(sep, at)) != std::string::npos; at = next + sep.size())
        parts.push_back(input.substr(at, next - at));
    parts.push_back(input.substr(at));
    return parts;
}

/* A file of the objects, under the header line (e.g. "%PDF-1.7"). */
inline std::string fuzz_pdf_file(const std::vector<std::string> &objs, const char *header)
{
    std::ostringstream pdf;
    pdf << header << "\n";
    std::vector<long> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        offsets.push_back(static_cast<long>(pdf.tellp()));
        pdf << (i + 1) << " 0 obj\n" << objs[i] << "\nendobj\n";
    }
    const long xref = static_cast<long>(pdf.tellp());
    pdf << "xref\n0 " << objs.size() + 1 << "\n0000000000 65535 f \n";
    for (long off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
        pdf << line;
    }
    pdf << "trailer\n<< /Size " << objs.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return pdf.str();
}

#endif
