// The preview's layers and colours: layers defined through the binding in a
// real document, read back with qpdf (names in the user's language, the
// nesting under "Blocks", layers no page used left out), the refusals, and
// the colour table with the colour options it writes.
#include "preview/CPreviewColor.h"
#include "preview/CVisualizePreview.h"

#include <clocale>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/CService.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

std::string OutPath(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/preview_layers_" + name;
}

// The service's texts in another language. Loading never replaces a text
// already loaded, so the service is made afresh first.
void UseTexts(const ResourceStringEntry* table)
{
    Service.~CService();
    new (&Service) CService();
    localResources = table;
    Service.PreloadResourceStrings();
}

// A text string as qpdf's JSON shows it, without its "u:" marker.
std::string Text(const Json& value)
{
    const std::string s = value.Str();
    return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
}

struct LayerNames {
    const ResourceStringEntry* table;
    const char* language;
    std::vector<std::string> names;  // Background, Blocks, Textline, Textflow, Image, PDF, errors, information
};

class PreviewLayersLanguage : public ::testing::TestWithParam<LayerNames> {
protected:
    void TearDown() override { UseTexts(englResources); }
};

// Background, one text line Block and one failed Block are drawn on the
// page; the layers of Textflow, image and PDF Blocks and of the Block
// information stay unused and must not reach the file.
TEST_P(PreviewLayersLanguage, UsedLayersNestUnderBlocksAndUnusedOnesAreLeftOut)
{
    const LayerNames& c = GetParam();
    UseTexts(c.table);
    const std::string path = OutPath(std::string(c.language) + ".pdf");
    {
        kestro::Kestro pdf;
        ASSERT_GE(pdf.begin_document(Service.StringToWString(path), L"compatibility 1.7"), 0);
        CVisualizePreview layers(&pdf, nullptr);
        EXPECT_EQ(layers.GetLayer(VisualizeEmpty), -1);
        std::set<int> handles;
        for (int m = VisualizeBackground; m <= VisualizeInformation; ++m)
            if (m != VisualizeEmpty)
                handles.insert(layers.GetLayer(static_cast<PreviewVisualizeMode>(m)));
        EXPECT_EQ(handles.size(), 8u);
        EXPECT_EQ(handles.count(-1), 0u);

        pdf.begin_page_ext(300, 300, L"");
        EXPECT_EQ(layers.StartLayer(VisualizeBackground), layers.GetLayer(VisualizeBackground));
        pdf.rect(0, 0, 300, 300);
        pdf.stroke();
        EXPECT_EQ(layers.StartLayer(VisualizeEmpty), -1);  // begins nothing
        layers.StartLayer(layers.GetLayer(VisualizeTextline));
        pdf.rect(10, 10, 50, 20);
        pdf.stroke();
        layers.StartLayer(-1);  // does nothing
        layers.StartLayer(VisualizeErrors);
        pdf.moveto(10, 100);
        pdf.lineto(60, 150);
        pdf.stroke();
        layers.StopLayer();
        pdf.end_page_ext(L"");
        pdf.end_document(L"");
    }
    ASSERT_EQ(tooltest::Run("qpdf --check '" + path + "' > /dev/null 2>&1; echo $?"), "0\n");

    QpdfObjects file(path);
    const Json& catalog = file.Resolve(file.Objects()["trailer"]["value"]["/Root"]);
    const Json& oc = file.Resolve(catalog["/OCProperties"]);
    std::set<std::string> written;
    for (const Json& ref : oc["/OCGs"].items)
        written.insert(Text(file.Resolve(ref)["/Name"]));
    const std::vector<std::string>& n = c.names;
    EXPECT_EQ(written, (std::set<std::string>{n[0], n[1], n[2], n[6]}));

    // The order shows the nesting: Background, then Blocks followed by the
    // array of its used children.
    const Json& order = file.Resolve(oc["/D"])["/Order"];
    ASSERT_EQ(order.items.size(), 3u);
    EXPECT_EQ(Text(file.Resolve(order.items[0])["/Name"]), n[0]);
    EXPECT_EQ(Text(file.Resolve(order.items[1])["/Name"]), n[1]);
    std::vector<std::string> children;
    for (const Json& ref : file.Resolve(order.items[2]).items)
        children.push_back(Text(file.Resolve(ref)["/Name"]));
    EXPECT_EQ(children, (std::vector<std::string>{n[2], n[6]}));

    // Every layer the page drew in is in its resources.
    const Json& props = file.Resolve(file.Resolve(file.Page(0)["/Resources"])["/Properties"]);
    std::set<std::string> onPage;
    for (const auto& member : props.members)
        onPage.insert(Text(file.Resolve(member.second)["/Name"]));
    EXPECT_EQ(onPage, written);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PreviewLayersLanguage,
    ::testing::Values(
        LayerNames{englResources, "ENU",
                   {"Background", "Blocks", "Textline Blocks", "Textflow Blocks", "Image Blocks",
                    "PDF Blocks", "Blocks with errors", "Block information"}},
        LayerNames{deuResources, "DEU",
                   {"Hintergrund", "Blöcke", "Textline-Blöcke", "Textflow-Blöcke", "Bildblöcke",
                    "PDF-Blöcke", "Fehlerhafte Blöcke", "Blockinformation"}},
        LayerNames{jpnResources, "JPN",
                   {"背景", "ブロック", "Textline ブロック", "Textflow ブロック", "画像ブロック",
                    "PDF ブロック", "エラーのあるブロック", "ブロック情報"}}),
    [](const auto& info) { return std::string(info.param.language); });

// An annotation names the layer "Block information" that was begun for it
// on the page: the layer stays in the file and the annotation's /OC is it.
TEST(PreviewLayers, AnnotationsCarryTheInformationLayer)
{
    UseTexts(englResources);
    const std::string path = OutPath("annotation.pdf");
    {
        kestro::Kestro pdf;
        ASSERT_GE(pdf.begin_document(Service.StringToWString(path), L"compatibility 1.7"), 0);
        CVisualizePreview layers(&pdf, nullptr);
        pdf.begin_page_ext(300, 300, L"");
        const int info = layers.StartLayer(VisualizeInformation);
        ASSERT_GE(info, 0);
        pdf.create_annotation(10, 10, 60, 30, L"Square",
                              L"borderstyle=dashed title {b1} contents {} layer=" + std::to_wstring(info) +
                                  L" annotcolor={rgb 1.00 0.50 0.50}");
        layers.StopLayer();
        pdf.end_page_ext(L"");
        pdf.end_document(L"");
    }
    ASSERT_EQ(tooltest::Run("qpdf --check '" + path + "' > /dev/null 2>&1; echo $?"), "0\n");
    QpdfObjects file(path);
    const Json& annots = file.Resolve(file.Page(0)["/Annots"]);
    ASSERT_EQ(annots.items.size(), 1u);
    const Json& annot = file.Resolve(annots.items[0]);
    EXPECT_EQ(annot["/Subtype"].Str(), "/Square");
    const std::string oc = annot["/OC"].Str();
    EXPECT_EQ(Text(file.Resolve(annot["/OC"])["/Name"]), "Block information");
    const Json& catalog = file.Resolve(file.Objects()["trailer"]["value"]["/Root"]);
    std::vector<std::string> ocgs;
    for (const Json& ref : file.Resolve(catalog["/OCProperties"])["/OCGs"].items)
        ocgs.push_back(ref.Str());
    EXPECT_EQ(ocgs, std::vector<std::string>{oc});
}

// Layers need PDF 1.5, and a layer is begun only on a page: both refusals
// arrive as the binding's exception naming the library function (without
// its prefix, as the library names it to object-oriented bindings).
TEST(PreviewLayers, RefusalsArriveAsTheBindingsException)
{
    UseTexts(englResources);
    struct Case {
        const wchar_t* beginOptions;
        bool onPage;
        const wchar_t* apiname;
    };
    const Case cases[] = {
        {L"compatibility 1.4", false, L"define_layer"},
        {L"compatibility 1.7", false, L"begin_layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << Service.WStringToString(c.apiname));
        kestro::Kestro pdf;
        ASSERT_GE(pdf.begin_document(Service.StringToWString(OutPath("refused.pdf")), c.beginOptions), 0);
        try {
            CVisualizePreview layers(&pdf, nullptr);
            layers.StartLayer(VisualizeTextline);
            ADD_FAILURE() << "no exception";
        } catch (const kestro::Kestro::Exception& e) {
            EXPECT_EQ(e.get_apiname(), c.apiname);
            EXPECT_GT(e.get_errnum(), 0);
        }
    }
}

TEST(PreviewColors, FindColorByTruncatedKey)
{
    CPreviewColorTable table;
    table.Initialize();
    EXPECT_EQ(table.Size(), 5u);
    struct Case {
        double r, g, b;
        double expect[3];  // RGB of the colour found
    };
    const Case cases[] = {
        {1, 0, 1, {1, 0, 1}},
        {1, 0.5, 0.5, {1, 0.5, 0.5}},
        {1, 127.0 / 255, 127.9 / 255, {1, 0.5, 0.5}},  // 127..128 (exclusive) truncate to 127
        {1, 0.502, 0.5, {0, 0, 0}},                    // 128: another key
        {0, 0.5, 0, {0, 0.5, 0}},
        {0, 0, 0.5, {0, 0, 0.5}},
        {0.5, 0.5, 0.5, {0, 0, 0}},  // not in the table: black
        {0, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
        const CPreviewColor* color = table.Find(c.r, c.g, c.b);
        ASSERT_NE(color, nullptr);
        double v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(color->GetColorsArray(v, ColorModeRGB), ColorModeRGB);
        EXPECT_DOUBLE_EQ(v[0], c.expect[0]);
        EXPECT_DOUBLE_EQ(v[1], c.expect[1]);
        EXPECT_DOUBLE_EQ(v[2], c.expect[2]);
        EXPECT_EQ(v[3], 0);
    }
    EXPECT_EQ(CPreviewColor::KeyOf(1, 0.5, 0.5), 255 * 65536 + 127 * 256 + 127);

    // An emptied table still answers with black.
    table.Free();
    EXPECT_EQ(table.Size(), 0u);
    const CPreviewColor* black = table.Find(1, 0, 1);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->Key(), 0);
    EXPECT_EQ(black->SetDestination("c", ColorModeCMYK), "c={cmyk 0.00 0.00 0.00 1.00}");
}

TEST(PreviewColors, ColorOptionsInEachModel)
{
    CPreviewColorTable table;
    table.Initialize();
    struct Case {
        double r, g, b;
        PreviewColorMode mode;
        const char* expect;
    };
    const Case cases[] = {
        {1, 0.5, 0.5, ColorModeRGB, "annotcolor={rgb 1.00 0.50 0.50}"},
        {1, 0.5, 0.5, ColorModeCMYK, "annotcolor={cmyk 0.00 0.63 0.38 0.00}"},
        {1, 0.5, 0.5, ColorModeLab, "annotcolor={lab 69.00 49.00 24.00}"},
        {0, 0, 0.5, ColorModeCMYK, "annotcolor={cmyk 1.00 0.98 0.14 0.17}"},
        {0, 0, 0.5, ColorModeLab, "annotcolor={lab 11.00 41.00 -67.00}"},
        {1, 0, 1, ColorModeLab, "annotcolor={lab 51.00 49.00 -21.00}"},
        {0, 0.5, 0, ColorModeRGB, "annotcolor={rgb 0.00 0.50 0.00}"},
        {0, 0, 0, ColorModeCMYK, "annotcolor={cmyk 0.00 0.00 0.00 1.00}"},
        {1, 0, 1, static_cast<PreviewColorMode>(3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        const CPreviewColor* color = table.Find(c.r, c.g, c.b);
        EXPECT_EQ(color->SetDestination("annotcolor", c.mode), c.expect);
        EXPECT_EQ(color->SetwDestination("annotcolor", c.mode), Service.StringToWString(c.expect));
    }

    // Option lists keep the decimal point under a locale with a comma.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.utf8") != nullptr) {
        EXPECT_EQ(table.Find(1, 0.5, 0.5)->SetDestination("annotcolor", ColorModeRGB),
                  "annotcolor={rgb 1.00 0.50 0.50}");
        std::setlocale(LC_ALL, old.c_str());
    }
}

TEST(PreviewColors, ModelsAndTheirFallbacks)
{
    CPreviewColor plain;
    double v[4] = {9, 9, 9, 9};
    EXPECT_EQ(plain.Key(), 0);
    EXPECT_FALSE(plain.HasCMYK());
    EXPECT_FALSE(plain.HasLab());
    // Without CMYK or Lab values the other models fall back to RGB.
    EXPECT_EQ(plain.GetColorsArray(v, ColorModeCMYK), ColorModeRGB);
    EXPECT_EQ(plain.SetDestination("c", ColorModeCMYK), "");
    EXPECT_EQ(plain.SetDestination("c", ColorModeLab), "");

    // Derived CMYK values: grey and a saturated colour; Lab falls back to
    // CMYK while the colour has no Lab values.
    CPreviewColor grey;
    EXPECT_EQ(grey.SetRGBColor(0.5, 0.5, 0.5), 127 * 65536 + 127 * 256 + 127);
    EXPECT_EQ(grey.GetColorsArray(v, ColorModeLab), ColorModeCMYK);
    EXPECT_DOUBLE_EQ(v[0], 0);
    EXPECT_DOUBLE_EQ(v[1], 0);
    EXPECT_DOUBLE_EQ(v[2], 0);
    EXPECT_DOUBLE_EQ(v[3], 0.5);
    CPreviewColor orange;
    orange.SetRGBColor(1, 0.5, 0);
    EXPECT_EQ(orange.SetDestination("c", ColorModeLab), "c={cmyk 0.00 0.50 1.00 0.00}");
    CPreviewColor black;
    black.SetRGBColor(0, 0, 0);
    EXPECT_EQ(black.SetDestination("c", ColorModeCMYK), "c={cmyk 0.00 0.00 0.00 1.00}");

    // Explicit values replace the derived ones; Lab's fourth slot stays 0.
    orange.SetModeColor(ColorModeLab, 67, 43, 74, 5);
    EXPECT_EQ(orange.GetColorsArray(v, ColorModeLab), ColorModeLab);
    EXPECT_DOUBLE_EQ(v[0], 67);
    EXPECT_DOUBLE_EQ(v[3], 0);
    orange.SetModeColor(static_cast<PreviewColorMode>(7), 1, 1, 1, 1);  // ignored
    orange.SetModeColor(ColorModeRGB, 1, 1, 1, 1);                      // ignored
    EXPECT_EQ(orange.SetDestination("c", ColorModeRGB), "c={rgb 1.00 0.50 0.00}");
}

}  // namespace
