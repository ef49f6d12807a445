// Forms made by other producers (tests/data/forms, with the commands that
// made them) go the whole road: the forms plug-in converts every field and
// saves, the library fills every Text Block, the preview runs on the
// converted file. Each value must show inside its Block, where the form lays
// out its text, in ink that stands out from its ground.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_test_util.h"

namespace {

using formstest::Anchor;
using formstest::RoadValue;

constexpr Anchor kStart = Anchor::start, kMiddle = Anchor::middle, kEnd = Anchor::end;

struct ProducerForm {
    const char* name;   // the test's name
    const char* file;   // in tests/data/forms
    // A value per shown text field (empty: its default text) and where it
    // must stand: by /Q, along the text's direction on the shown page.
    std::vector<RoadValue> values;
};

void PrintTo(const ProducerForm& f, std::ostream* os)
{
    *os << f.file;
}

const ProducerForm kForms[] = {
    // Backgrounds in grey, RGB and CMYK, white on white, text in colours,
    // and a multi-line field of automatic size with white text on dark.
    {"reportlab",
     "reportlab-colours.pdf",
     {{"grey_ground", "Jane Roe", kStart, 0},
      {"rgb_ground", "Rue des Lilas", kStart, 0},
      {"cmyk_ground", "F-75011 Paris", kStart, 0},
      {"white_ground", "AB-1234", kStart, 0},
      {"blue_text", "blue@example.org", kStart, 0},
      {"red_on_yellow", "Urgent", kStart, 0},
      {"cmyk_text", "Cyan Ink", kStart, 0},
      {"remarks", "Notes on the dark ground", kStart, 0}}},
    // Names written with '#' escapes of their UTF-8 bytes, UTF-16 default
    // texts, centred and right-aligned text, a multi-line field.
    {"writer",
     "writer-controls.pdf",
     {{"surname", "", kStart, 0},
      {"pr#C3#A9nom", "", kMiddle, 0},
      {"amount", "4.321,00", kEnd, 0},
      {"reference", "REF-0042", kStart, 0},
      {"comments", "", kStart, 0}}},
    // PDFDocEncoded names and default texts, backgrounds, automatic size,
    // and a page turned by a quarter.
    {"pdftex",
     "pdftex-hyperref.pdf",
     {{"nom", "", kStart, 0},
      {"prénom", "", kMiddle, 0},
      {"ville", "Lyon", kEnd, 0},
      {"motif", "", kStart, 0},
      {"code", "X42", kStart, 0},
      {"copie", "Copie conforme", kStart, 270},
      {"tourne", "Verso", kEnd, 270}}},
    // A UTF-16 name beyond the BMP, a field in a parent, no /DR at all, a
    // multi-line field of automatic size, and a push button, whose caption
    // is its Block's default text.
    {"pdflib",
     "pdflib-form.pdf",
     {{"First Name 🚀", "", kStart, 0},
      {"Family name", "Lovelace", kMiddle, 0},
      {"Amount", "1815.12", kEnd, 0},
      {"Address.Street", "Baker Street", kStart, 0},
      {"Notes", "", kStart, 0}}},
    // Fonts neither embedded nor installed, Windows font names, a Japanese
    // font, a /DA font missing from /DR, PDFDocEncoded names (’ is 0x90),
    // names holding '#' and a designer's field tree.
    {"pdfbox",
     "pdfbox-fonts.pdf",
     {{"prénom", "", kStart, 0},
      {"spouse’s name", "Sam Doe", kMiddle, 0},
      {"Straße", "Hauptstr", kEnd, 0},
      {"arial", "Regular Arial", kStart, 0},
      {"arial_mt", "MT text", kMiddle, 0},
      {"arial_bold", "Bold text", kEnd, 0},
      {"times_new_roman", "", kStart, 0},
      {"courier_new", "Mono 0042", kStart, 0},
      {"kozmin", "Kozmin", kStart, 0},
      {"x#20y", "Hash name", kStart, 0},
      {"form1[0].#subform[0].Name[0]", "Designer", kStart, 0},
      {"form1[0].#subform[0].Remarks[0]", "Remarks in Times", kStart, 0}}},
    // Pages turned by 0, 90, 180 and 270, fields turned along and not.
    {"turned",
     "turned-pages.pdf",
     {{"up_r90_left", "Alpha1", kStart, 90},
      {"up_r180_centre", "Bravo2", kMiddle, 180},
      {"up_r270_right", "Charlie3", kEnd, 270},
      {"up_r90_auto", "Delta4", kMiddle, 90},
      {"p90_flat_left", "Echo5", kStart, 270},
      {"p90_flat_centre", "Foxtrot6", kMiddle, 270},
      {"p90_flat_right", "Golf7", kEnd, 270},
      {"p90_flat_auto", "Hotel8", kStart, 270},
      {"p90_along_left", "India9", kStart, 0},
      {"p90_along_centre", "Juliet10", kMiddle, 0},
      {"p90_along_right", "Kilo11", kEnd, 0},
      {"p90_along_auto", "Lima12", kEnd, 0},
      {"p180_flat_left", "Mike13", kStart, 180},
      {"p180_flat_right", "November14", kEnd, 180},
      {"p180_along_left", "Oscar15", kStart, 0},
      {"p180_along_centre", "Papa16", kMiddle, 0},
      {"p180_along_right", "Quebec17", kEnd, 0},
      {"p270_flat_left", "Romeo18", kStart, 90},
      {"p270_flat_centre", "Sierra19", kMiddle, 90},
      {"p270_flat_right", "Tango20", kEnd, 90},
      {"p270_along_left", "Uniform21", kStart, 0},
      {"p270_along_centre", "Victor22", kMiddle, 0},
      {"p270_along_right", "Whiskey23", kEnd, 0},
      {"p270_along_notes", "Notes X4", kStart, 0}}},
};

class ProducerForms : public ::testing::TestWithParam<ProducerForm> {};

TEST_P(ProducerForms, WholeRoad)
{
    const ProducerForm& f = GetParam();
    const std::string form = std::string(KESTRO_SOURCE_DIR) + "/tests/data/forms/" + f.file;
    const formstest::RoadReport r =
        formstest::WholeRoad(form, f.values, formstest::TempDir(std::string("road_") + f.name));
    for (const formstest::RoadProblem& p : r.problems)
        ADD_FAILURE() << formstest::Describe(p);
    EXPECT_EQ(r.values, static_cast<int>(f.values.size()));
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<ProducerForm>& i) { return std::string(i.param.name); });

}  // namespace
