// Helpers of the property-model tests: English strings, the two locales the
// tests run under, recorded alerts and a small PDF document on disk.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CService.h"
#include "PluginGlobals.h"
#include "kestro_host/HostControl.hpp"

namespace proptest {

// The English tables in the service, as start-up leaves them.
inline void LoadEnglish()
{
    localResources = englResources;
    Service.PreloadResourceStrings();
    nAdobeMajorVersion = 9;
}

// A locale the tests run under: the process locale and the user's decimal
// separator that goes with it.
struct LocaleCase {
    const char* name;
    char separator;
};

inline const LocaleCase kLocales[] = {{"C", '.'}, {"de_DE.UTF-8", ','}};

inline std::string LocaleName(const ::testing::TestParamInfo<LocaleCase>& info)
{
    return info.param.separator == '.' ? "C" : "German";
}

// Sets the locale for one test and puts C back afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const LocaleCase& c)
    {
        ok = std::setlocale(LC_ALL, c.name) != nullptr;
        cDecimalSeparator = c.separator;
    }
    ~LocaleScope()
    {
        std::setlocale(LC_ALL, "C");
        cDecimalSeparator = '.';
    }
    bool ok = false;
};

// Replaces the decimal point of a C-convention text by the user's separator.
inline std::string Local(std::string text)
{
    for (char& c : text)
        if (c == '.')
            c = cDecimalSeparator;
    return text;
}

// Collects the texts of the alerts the host shows while it lives.
class AlertRecorder {
public:
    AlertRecorder()
    {
        kestro_host::setEventSink([this](const std::string& line) {
            if (line.find("\"event\":\"alert\"") != std::string::npos)
                texts.push_back(Field(line, "text"));
        });
    }
    ~AlertRecorder() { kestro_host::setEventSink([](const std::string&) {}); }
    std::vector<std::string> texts;

private:
    static std::string Field(const std::string& line, const std::string& key)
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
};

// Writes a one-page PDF file and returns its path.
inline std::string WriteOnePagePdf(const std::string& name)
{
    const std::string path = std::string(KESTRO_BINARY_DIR) + "/" + name;
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    std::ostringstream pdf;
    pdf << "%PDF-1.7\n";
    std::vector<long> offsets;
    for (int i = 0; i < 3; ++i) {
        offsets.push_back(static_cast<long>(pdf.tellp()));
        pdf << (i + 1) << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    const long xref = static_cast<long>(pdf.tellp());
    pdf << "xref\n0 4\n0000000000 65535 f \n";
    for (long off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
        pdf << line;
    }
    pdf << "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf.str();
    return path;
}

}  // namespace proptest
