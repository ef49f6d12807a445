/* Third-party readers as judges of the PDF files the tests write. */
#include "pdf_readers.h"

#include <regex>
#include <sstream>

::testing::AssertionResult qpdf_ok(const std::string &path, const std::string &password)
{
    std::string cmd = "qpdf --check ";
    if (!password.empty())
        cmd += "--password='" + password + "' ";
    RunResult r = run(cmd + "'" + path + "'");
    if (r.status == 0 &&
        r.output.find("No syntax or stream encoding errors") != std::string::npos &&
        r.output.find("WARNING") == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qpdf --check: " << r.output;
}

std::string gs_diagnostics(const std::string &output)
{
    static const std::regex expected(
        "GPL Ghostscript [0-9].*|Copyright \\(C\\) .*|"
        "This software is supplied under the GNU AGPLv3.*|see the file COPYING for details\\.|"
        "Processing pages [0-9]+ through [0-9]+\\.|Page [0-9]+|"
        /* a standard font left unembedded, as PDF allows */
        "Loading font (Times-(Roman|Bold|Italic|BoldItalic)|"
        "Helvetica(-Bold|-Oblique|-BoldOblique)?|Courier(-Bold|-Oblique|-BoldOblique)?|"
        "Symbol|ZapfDingbats) \\(or substitute\\) from .*");
    std::istringstream in(output);
    std::string line, rest;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!std::regex_match(line, expected))
            rest += line + "\n";
    }
    return rest;
}

::testing::AssertionResult gs_ok(const std::string &path, const std::string &options)
{
    RunResult r = run("gs -dNOPAUSE -dBATCH -dSAFER " + options + " '" + path + "'");
    std::string rest = gs_diagnostics(r.output);
    if (r.status == 0 && rest.empty() && r.output.find("Page 1") != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gs (status " << r.status << "): " << r.output;
}
