// Forms made by ReportLab, converted into Blocks by the forms plug-in, then
// filled: by the block plug-in's preview inside plughost and by the library
// itself, with nothing but the converted Blocks to go on. The outputs are
// judged by qpdf, Ghostscript, pdftotext and pdffonts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "forms_test_util.h"
#include "kestro.hpp"
#include "pdf_readers.h"

namespace {

// Text fields in three standard fonts (ReportLab writes one /Font key per
// font into /DR, so a reader keeps only the last) and a check box, which
// takes the form's own appearance (Courier-Bold).
std::string FontsForm(const std::string& dir)
{
    static const char kProgram[] = R"(import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))
f = c.acroForm
f.textfield(name='customer', x=50, y=700, width=250, height=30, value='Jane Roe', fontName='Helvetica',
            fontSize=12)
f.textfield(name='notes', x=50, y=600, width=300, height=60, fieldFlags='multiline', value='Long notes',
            fontName='Times-Roman', fontSize=0)
f.textfield(name='code', x=50, y=500, width=250, height=30, value='AB-12', fontName='Courier-Bold', fontSize=10)
f.checkbox(name='agree', x=50, y=440, size=20, checked=True, buttonStyle='check')
c.showPage()
c.save()
)";
    const std::string out = dir + "/fonts_form.pdf";
    formstest::Python(kProgram, {out});
    return out;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The form converted by the forms plug-in and saved as PATH.
std::string Converted(const std::string& form, const std::string& path)
{
    const PlughostResult r = formstest::RunForms("open " + form + "\nmenu Ktro:MarkUp_AcroFormDocConversion\n" +
                                                 "save " + path + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(formstest::QpdfCheck(path));
    return path;
}

TEST(ConvertedForms, BlocksNameTheFontsTheFormMapsTo)
{
    const std::string dir = formstest::TempDir("converted_fonts");
    const std::string out = Converted(FontsForm(dir), dir + "/blocks.pdf");
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"customer", "u:Helvetica"}, {"notes", "u:Times-Roman"}, {"code", "u:Courier-Bold"},
        {"agree", "u:Courier-Bold"}};
    for (const auto& [name, font] : expected) {
        ASSERT_TRUE(blocks.count(name)) << name;
        EXPECT_EQ(formstest::Flat(blocks.at(name).dict["/fontname"]), font) << name;
    }
}

TEST(ConvertedForms, PreviewFillsEveryBlockWithoutAnError)
{
    const std::string dir = formstest::TempDir("converted_preview");
    const std::string converted = Converted(FontsForm(dir), dir + "/card.pdf");
    const PlughostResult r =
        formstest::RunForms("open " + converted + "\nmenu Ktro:MarkUp_DefaultPreview\n");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    // The check box has no default text: passed over, not failed.
    EXPECT_EQ(formstest::Alerts(r),
              (std::vector<std::string>{"4 Block(s) passed:\r\n3 Text Block(s) filled successfully, 1 ignored"}));
    const std::string preview = dir + "/QFS preview #1 for card.pdf";
    ASSERT_TRUE(file_exists(preview));
    EXPECT_TRUE(qpdf_ok(preview));
    EXPECT_TRUE(gs_ok(preview));
    const std::string text = pdftotext_utf8(preview);
    for (const char* words : {"Jane Roe", "Long notes", "AB-12"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
}

TEST(ConvertedForms, LibraryFillsTheConvertedBlocks)
{
    const std::string dir = formstest::TempDir("converted_library");
    const std::string converted = Converted(FontsForm(dir), dir + "/template.pdf");
    const std::string out = dir + "/filled.pdf";
    kestro::Kestro pdf;
    try {
        pdf.begin_document(std::wstring(out.begin(), out.end()), L"");
        const int doc = pdf.open_jov_document(std::wstring(converted.begin(), converted.end()), L"");
        const int page = pdf.open_jov_page(doc, 1, L"");
        pdf.begin_page_ext(612, 792, L"");
        pdf.fit_jov_page(page, 0, 0, L"");
        // No font option: the Blocks alone say what to use. The Textflow
        // Block takes its default text.
        for (const auto& [name, value] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"customer", L"Filled Customer"}, {L"notes", L""}, {L"code", L"ZX-99"}, {L"agree", L"4"}})
            EXPECT_EQ(pdf.fill_textblock(page, name, value, L""), 1)
                << std::string(name.begin(), name.end()) << ": " << Narrow(pdf.get_errmsg());
        pdf.end_page_ext(L"");
        pdf.close_jov_page(page);
        pdf.close_jov_document(doc);
        pdf.end_document(L"");
    } catch (const kestro::Kestro::Exception& e) {
        FAIL() << e.get_errnum() << ": " << Narrow(e.get_errmsg());
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    const std::string text = pdftotext_utf8(out);
    for (const char* words : {"Filled Customer", "Long notes", "ZX-99"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
    const std::string fonts = pdffonts_table(out);
    for (const char* font : {"Helvetica ", "Times-Roman ", "Courier-Bold "})
        EXPECT_NE(fonts.find(font), std::string::npos) << font << " in " << fonts;
}

// Fonts that forms name in /DR: Windows names that fontconfig maps to
// metric-compatible Liberation fonts, fonts neither embedded nor installed,
// a CJK font the library lacks, subset tags, and /DA resources that /DR
// lacks. Each Block names a font that loads here, and the form fills.
TEST(ConvertedForms, BlocksNameFontsThatLoadHere)
{
    const std::string dir = formstest::TempDir("converted_minimal_fonts");
    const std::string form = dir + "/fonts.pdf";
    const std::vector<formstest::FormField> fields = formstest::MinimalForm("fonts", form);
    ASSERT_EQ(fields.size(), 21u);
    const std::string converted = formstest::CheckMainRoad(form, fields, dir);

    // A Block that names a font missing here, as a user may draw it, still
    // fails to fill.
    const std::string qdf = dir + "/edited.qdf";
    formstest::Sh("qpdf --qdf --object-streams=disable '" + converted + "' '" + qdf + "'");
    std::string text = formstest::ReadText(qdf);
    const size_t block = text.find("/Name /font08\n");
    ASSERT_NE(block, std::string::npos);
    const size_t font = text.find("/fontname (Helvetica)", block);
    ASSERT_NE(font, std::string::npos);
    text.replace(font, 21, "/fontname (SegoeUI)");
    std::ofstream(qdf, std::ios::binary) << text;
    const std::string missing = dir + "/missing.pdf";
    formstest::Sh("fix-qdf '" + qdf + "' > '" + qdf + ".fixed' && qpdf '" + qdf + ".fixed' '" + missing + "'");
    kestro::Kestro pdf;
    try {
        pdf.begin_document(L"", L"");
        const int doc = pdf.open_jov_document(std::wstring(missing.begin(), missing.end()), L"");
        const int page = pdf.open_jov_page(doc, 1, L"");
        pdf.begin_page_ext(612, 792, L"");
        pdf.fit_jov_page(page, 0, 0, L"");
        EXPECT_EQ(pdf.fill_textblock(page, L"font08", L"Value08", L"errorpolicy=return"), -1);
        EXPECT_EQ(pdf.get_errnum(), 2516) << Narrow(pdf.get_errmsg());
        EXPECT_EQ(pdf.fill_textblock(page, L"font11", L"Value11", L"errorpolicy=return"), 1);
        pdf.end_page_ext(L"");
        pdf.close_jov_page(page);
        pdf.close_jov_document(doc);
        pdf.end_document(L"");
    } catch (const kestro::Kestro::Exception& e) {
        FAIL() << e.get_errnum() << ": " << Narrow(e.get_errmsg());
    }
}

// Minimal forms of one construct each, which go the main road whole.
struct MinimalKind {
    const char* kind;
    size_t fields;
};
const MinimalKind kMinimalKinds[] = {
    // Fields turned by /MK /R on upright pages, upright fields on pages
    // turned by /Rotate and fields turned along with their page, each
    // quadding; fields of automatic size, single-line turned and multi-line.
    {"turned", 38},
    // Field names, descriptions and default values in PDFDocEncoding (every
    // character of its upper half), in UTF-16 beyond the BMP, and names that
    // hold "#", blanks and delimiters.
    {"names", 7},
    // Default values in core fonts with letters that StandardEncoding lacks,
    // in PDFDocEncoding and UTF-16: filled and previewed whole.
    {"core", 7},
    // Borders of no width (/Border, /BS /W 0) are none: their Blocks name no
    // line width or border colour and fill. Borders that draw keep theirs.
    {"borders", 7},
    // Pages whose contents are empty, as they stand or once decoded, are
    // saved in streams that every reader reads.
    {"empty", 3},
};

void PrintTo(const MinimalKind& k, std::ostream* os)
{
    *os << k.kind;
}

class MinimalForms : public ::testing::TestWithParam<MinimalKind> {};

TEST_P(MinimalForms, GoTheMainRoad)
{
    const MinimalKind& k = GetParam();
    const std::string dir = formstest::TempDir(std::string("converted_minimal_") + k.kind);
    const std::string form = dir + "/" + k.kind + ".pdf";
    const std::vector<formstest::FormField> fields = formstest::MinimalForm(k.kind, form);
    ASSERT_EQ(fields.size(), k.fields);
    formstest::CheckMainRoad(form, fields, dir);
}

INSTANTIATE_TEST_SUITE_P(ConvertedForms, MinimalForms, ::testing::ValuesIn(kMinimalKinds),
                         [](const ::testing::TestParamInfo<MinimalKind>& i) { return std::string(i.param.kind); });

}  // namespace
