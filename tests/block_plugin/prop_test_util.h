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

#include "host_test_util.h"
#include "kestro_host/HostControl.hpp"
#include "service/CService.h"
#include "service/plugin_globals.h"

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
                texts.push_back(hosttest::EventField(line, "text"));
        });
    }
    ~AlertRecorder() { kestro_host::setEventSink([](const std::string&) {}); }
    std::vector<std::string> texts;
};

// Writes a one-page PDF file and returns its path.
inline std::string WriteOnePagePdf(const std::string& name)
{
    return hosttest::WritePdfObjects(name,
                                     {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                                     " /Root 1 0 R");
}

}  // namespace proptest
