// Pieces shared by the test helpers of the plug-in: reading a field of a host
// event line and writing a PDF file from its objects.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

// The text of "key" in a host event line (JSON escapes \r, \n, \t and the
// escaped character itself undone); empty when the line has no such field.
inline std::string EventField(const std::string& line, const std::string& key)
{
    const std::string marker = "\"" + key + "\":\"";
    size_t i = line.find(marker);
    if (i == std::string::npos)
        return std::string();
    std::string out;
    for (i += marker.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            out += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            out += line[i];
        }
    }
    return out;
}

// Writes a PDF file in the binary directory: the objects numbered from 1, a
// cross-reference table and a trailer holding /Size and trailerEntries
// (e.g. " /Root 1 0 R"). Returns its path.
inline std::string WritePdfObjects(const std::string& name, const std::vector<std::string>& objects,
                                   const std::string& trailerEntries)
{
    const std::string path = std::string(KESTRO_BINARY_DIR) + "/" + name;
    std::ostringstream pdf;
    pdf << "%PDF-1.7\n";
    std::vector<long> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(static_cast<long>(pdf.tellp()));
        pdf << (i + 1) << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    const long xref = static_cast<long>(pdf.tellp());
    pdf << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (long off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
        pdf << line;
    }
    pdf << "trailer\n<< /Size " << objects.size() + 1 << trailerEntries << " >>\nstartxref\n"
        << xref << "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf.str();
    return path;
}

}  // namespace hosttest
