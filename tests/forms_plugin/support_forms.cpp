// Helpers of the forms plug-in tests.
#include "forms_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>
#include <unistd.h>

namespace formstest {

// Whatever an earlier run left under this name is deleted first, so two tests that pass the same
// name share one folder, and the later call wipes the files of the earlier one.
std::string TempDir(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(KESTRO_BINARY_DIR) / "forms_plugin_tests" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Only standard output is collected; standard error goes where the test's own goes unless the
// command redirects it. A failing command throws, and the output read so far is lost with it.
std::string Sh(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        throw std::runtime_error("cannot run " + command);
    char buf[4096];
    size_t n = 0;
    // The pipe is drained to its end before pclose, so the command can't stall or die on a pipe
    // that nobody reads.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // This is a wait status, not the bare exit code (exit 1 arrives as 256 on Linux), so it is
    // only compared with zero.
    const int rc = ::pclose(p);
    if (rc != 0)
        throw std::runtime_error("command failed: " + command);
    return out;
}

std::string ReadText(const std::string& path)
{
    // Binary mode keeps PDF bytes as they are. A file that can't be opened gives an empty string,
    // not an exception.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Python(const std::string& program, const std::vector<std::string>& args)
{
    // mkstemps overwrites the six X in place, so this has to be a writable array; the 3 is the
    // length of ".py".
    char pattern[] = "/tmp/forms-fixture-XXXXXX.py";
    const int fd = ::mkstemps(pattern, 3);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file");
    {
        // The inner scope closes the stream, which flushes the program to disk before the
        // interpreter opens it.
        std::ofstream out(pattern);
        out << program;
    }
    ::close(fd);
    // Single quotes keep an argument with spaces in one piece; an argument must not hold a single
    // quote itself.
    std::string cmd = "/usr/bin/python3 '" + std::string(pattern) + "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    // The script is removed on failure too, then the error goes on to the test.
    try {
        Sh(cmd);
    } catch (...) {
        std::remove(pattern);
        throw;
    }
    std::remove(pattern);
}

void EditPdf(const std::string& in, const std::string& out,
             const std::vector<std::pair<std::string, std::string>>& edits)
{
    const std::string qdf = out + ".qdf";
    // QDF without object streams lays the objects out as plain text, which is what lets the edits
    // find dictionary entries.
    Sh("qpdf --qdf --object-streams=disable '" + in + "' '" + qdf + "'");
    std::string text = ReadText(qdf);
    for (const auto& [from, to] : edits) {
        // Each search starts at the top of the text as the earlier edits left it and changes the
        // first match only, so the order of edits counts.
        const size_t p = text.find(from);
        if (p == std::string::npos)
            throw std::runtime_error("EditPdf: no " + from);
        text.replace(p, from.size(), to);
    }
    {
        std::ofstream o(qdf, std::ios::binary);
        o << text;
    }
    // An edit shifts the bytes behind it: "/T (nonamemarker)" to "/TU (no name)" drops four.
    // fix-qdf recomputes the offsets and lengths before qpdf writes the normal file.
    Sh("fix-qdf '" + qdf + "' > '" + qdf + ".fixed' && qpdf '" + qdf + ".fixed' '" + out + "'");
    std::remove(qdf.c_str());
    std::remove((qdf + ".fixed").c_str());
}

std::string FixtureForm(const std::string& dir, const std::string& name)
{
    static const char kProgram[] = R"(import sys
from reportlab.pdfgen import canvas
from reportlab.lib.colors import white, blue
c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))
f = c.acroForm
f.textfield(name='customer', tooltip='Customer name', x=50, y=700, width=200, height=30, value='Jane',
            fontName='Helvetica', fontSize=12, fillColor=white, borderColor=blue, borderWidth=2)
f.textfield(name='notes', x=50, y=600, width=300, height=60, fieldFlags='multiline', fontName='Helvetica',
            fontSize=0)
f.checkbox(name='agree', x=50, y=550, size=20, checked=True, buttonStyle='check')
f.radio(name='size', value='S', selected=False, x=50, y=500, size=20)
f.radio(name='size', value='L', selected=True, x=100, y=500, size=20)
f.choice(name='colour', options=['red', 'green'], value='green', x=50, y=440, width=120, height=25)
f.textfield(name='secret', x=50, y=380, width=200, height=30, annotationFlags='hidden print')
f.textfield(name='nonamemarker', x=300, y=200, width=100, height=20)
c.linkURL('http://example.invalid/', (300, 300, 400, 320))
c.showPage()
c.save()
)";
    const std::string raw = dir + "/raw_" + name;
    Python(kProgram, {raw});
    const std::string out = dir + "/" + name;
    // The marker field loses its name: a widget of a field without one.
    EditPdf(raw, out, {{"/T (nonamemarker)", "/TU (no name)"}});
    std::remove(raw.c_str());
    return out;
}

bool QpdfCheck(const std::string& path)
{
    const std::string cmd = "qpdf --check '" + path + "' > /dev/null 2>&1";
    // qpdf exits with 3 for mere warnings, so they fail the check as errors do.
    return std::system(cmd.c_str()) == 0;
}

PlughostResult RunForms(const std::string& script, bool withBlocks)
{
    PlughostOptions options;
    options.modules = withBlocks ? std::vector<std::string>{"Calvetta.so", "Mirrowen.so"}
                                 : std::vector<std::string>{"Mirrowen.so"};
    return RunPlughost(script, options);
}

std::vector<std::string> Alerts(const PlughostResult& r)
{
    return r.AlertTexts();
}

std::vector<std::string> FormsMenuItems(const PlughostResult& r)
{
    std::vector<std::string> out;
    for (const Json& e : r.Of("menu")) {
        const std::string name = e["name"].Str();
        // The block plug-in's items share the prefix, so the name must also hold one of these
        // words: "Ktro:MarkUp_AcroFormDocConversion" passes, "Ktro:MarkUp_DefaultPreview" doesn't.
        const bool ours = name.find("AcroForm") != std::string::npos || name.find("Mirrowen") != std::string::npos;
        if (e["change"].Str() == "add" && name.rfind("Ktro:MarkUp_", 0) == 0 && ours)
            out.push_back(name);
    }
    return out;
}

std::string Flat(const Json& v)
{
    switch (v.type) {
    case Json::kString: return v.text;
    case Json::kNumber: {
        char buf[32];
        // %g drops trailing zeros, so 12.0 and 12 both give "12", and keeps six significant
        // digits.
        std::snprintf(buf, sizeof buf, "%g", v.number);
        return buf;
    }
    case Json::kBool: return v.boolean ? "true" : "false";
    case Json::kArray: {
        std::string out;
        // Nested arrays recurse: [1, [2.5, "a"]] becomes "[1 [2.5 a]]".
        for (const Json& item : v.items)
            out += (out.empty() ? "" : " ") + Flat(item);
        return "[" + out + "]";
    }
    case Json::kNull: return "null";
    default: return "";
    }
}

}  // namespace formstest
