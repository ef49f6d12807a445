// Helpers of the forms plug-in tests: a form made by ReportLab, variants of
// it made with qpdf, plughost runs with both plug-ins, and the saved Blocks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plughost_runner.h"
#include "tool_test_util.h"

namespace formstest {

// A fresh folder for one test's files.
std::string TempDir(const std::string& name);
// Runs a shell command; its standard output.
std::string Sh(const std::string& command);
std::string ReadText(const std::string& path);

// The fixture form (one page, 612 x 792): "customer" (text with DV),
// "notes" (multiline, font size 0), "agree" (check box), "size" (radio
// group of two widgets), "colour" (combo box), "secret" (hidden), a text
// widget without a name and a link.
std::string FixtureForm(const std::string& dir, const std::string& name = "form.pdf");
// Runs a Python program (the system's interpreter with ReportLab).
void Python(const std::string& program, const std::vector<std::string>& args);
// Rewrites a PDF through qpdf's QDF form: every (from, to) replacement of
// the QDF text, then the file is repaired and written normally.
void EditPdf(const std::string& in, const std::string& out,
             const std::vector<std::pair<std::string, std::string>>& edits);

// qpdf --check accepts the file without a warning.
bool QpdfCheck(const std::string& path);

// plughost with both plug-ins (or only the forms plug-in).
PlughostResult RunForms(const std::string& script, bool withBlocks = true);

// Texts of the alerts, in order.
std::vector<std::string> Alerts(const PlughostResult& r);
// Names of the menu items the forms plug-in added ("Ktro:MarkUp_..."), in
// the order they were added.
std::vector<std::string> FormsMenuItems(const PlughostResult& r);

// A flat text of a JSON value: strings as they are, numbers with %g,
// arrays in brackets.
std::string Flat(const Json& v);

// A field of a minimal form (minimal_forms.py beside these tests: text
// fields on pages of 612 x 792) and what its Block must say, all texts in
// UTF-8 as the field says them decoded.
struct FormField {
    int page = 0;
    std::string name;         // the field's full name
    std::string block;        // its Block's name
    std::string description;  // /TU
    std::string value;        // /DV, which also fills the Block
    std::vector<double> rect;
    int q = 0;
    int rotate = 0;           // of the page
    std::string turn;         // of the text as shown: "north", "west", "south", "east"
    bool multiline = false;
    std::string font, size;   // the Block's fontname and fontsize, when checked
    std::string linewidth;    // the Block's, when checked: "none" for no border,
                              // "default" for one of the default width
};
// Writes the minimal form of a kind ("fonts", "turned", "names", "core",
// "borders", "empty") to path; its fields.
std::vector<FormField> MinimalForm(const std::string& kind, const std::string& path);

// The main road of a form, in dir: converted through plughost and saved,
// which qpdf --check, mutool draw and Ghostscript pass without a warning;
// each field's Block keyed by its name at the widget's rectangle (qpdf),
// with its name, description, default text and field name as the library's
// own query reads them; every Text Block filled by the library with its
// value, which pdftotext finds once, inside the Block at the start, middle
// or end that /Q gives along the value's direction, with ink that stands
// out in a render; Generate Preview filling every Block with its default
// text, which pdftotext finds once on the Block's page. The converted file.
std::string CheckMainRoad(const std::string& form, const std::vector<FormField>& fields, const std::string& dir);

}  // namespace formstest
