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

// The road of a form made elsewhere: the forms plug-in converts every field
// and saves, the library places each page and fills every Text Block
// through its C interface, and the block plug-in's preview runs on the
// saved file. Third-party readers judge each step: qpdf --check, mutool
// draw and Ghostscript pass the saved, the filled and the previewed files
// without a warning (the saved file none the form itself does not draw);
// pdftotext finds each value inside its Block where /Q puts it, and each
// default text on its page of the preview as often as the preview's Blocks
// hold it (the words their fonts can draw); a render shows the values'
// ink. Two entries share it: WholeRoad (any form, the fields as qpdf reads
// them, a table of values) and CheckMainRoad (a minimal form, its fields
// as the form's maker gives them).

// Where a value stands along its field's text direction (/Q 0, 1, 2).
enum class Anchor { start, middle, end };

// One widget of a form's field as qpdf reads the form.
struct FormWidget {
    int page = 0;                  // 0-based
    std::string name;              // full name, UTF-8
    std::string description;       // /TU
    std::string defaultText;       // /DV, a text string
    std::string type;              // /FT without its slash: Tx, Btn, Ch, Sig
    std::vector<double> rect;      // the widget's /Rect, normalised
    int quadding = 0;              // /Q, inherited, else the form's
    int turn = 0;                  // /MK /R
    int pageRotate = 0;            // the page's /Rotate, 0 to 270
    bool multiline = false;
    bool shown = true;             // printed and not hidden
    int widgets = 1;               // widgets of the field on the form
};
std::vector<FormWidget> FormWidgets(const std::string& form);

// A PDF text string's bytes (UTF-16 with its mark, UTF-8 with its mark, or
// PDFDocEncoding) as UTF-8.
std::string PdfTextToUtf8(const std::string& bytes);
// The text of a string as qpdf's JSON shows it ("u:" text, "b:" hex bytes).
std::string QpdfJsonText(const Json& v);

// What the road fills into a field and where the value must show.
struct RoadValue {
    std::string field;   // full name
    std::string value;   // the caller's text; empty: the Block's default text
    Anchor anchor;
    int angle;           // direction of the text on the shown page, degrees counter-clockwise
};

// The name the block plug-in gives the Block of a field.
std::string BlockNameOf(const std::string& fieldName);

// Every shown text field with a value of its own ("Zq1", "Zö2", "Zq3",
// "Zß4", ...: every other one with a letter beyond ASCII; two characters in
// a field shorter than 36 points) where the form says its text goes.
std::vector<RoadValue> SurveyValues(const std::vector<FormWidget>& widgets);

struct RoadProblem {
    std::string kind;    // "conversion", "saved", "block", "name", "description", "defaulttext",
                         // "font", "border", "query", "fill", "missing", "twice", "outside",
                         // "place", "across", "ink", "output", "preview", "preview-output",
                         // "preview-text", "table"
    std::string field;   // empty for the whole form
    std::string detail;
};
std::string Describe(const RoadProblem& p);

struct RoadReport {
    std::vector<RoadProblem> problems;
    int blocks = 0;       // Text Blocks filled
    int values = 0;       // values checked
    std::string converted, filled;
};

// The road for one form, its files in dir: values must hold a row for every
// shown text field of the form.
RoadReport WholeRoad(const std::string& form, const std::vector<RoadValue>& values, const std::string& dir);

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

// The road of a minimal form, in dir, each problem a test failure: besides
// what WholeRoad checks, each Block is named as the form's maker says, at
// the widget's very rectangle, in the font, size and line width it gives;
// each value is the one word of its text on the page, in ink of a strong
// contrast; and the preview fills every Block. The converted file.
std::string CheckMainRoad(const std::string& form, const std::vector<FormField>& fields, const std::string& dir);

}  // namespace formstest
