// The preview's own colours: one colour in the RGB, CMYK and Lab models,
// the option text in which the library receives it, and the table of the
// five built-in colours looked up by their packed RGB value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

enum PreviewColorMode : int {
    ColorModeRGB = 0,
    ColorModeCMYK = 1,
    ColorModeLab = 2,
};

class CPreviewColor {
public:
    CPreviewColor() = default;

    // Packed key of an RGB colour: R·65536 + G·256 + B with each component
    // times 255 truncated toward zero (0.5 gives 127).
    static int32_t KeyOf(double r, double g, double b);

    // Stores the RGB values, derives CMYK values from them and returns the key.
    int32_t SetRGBColor(double r, double g, double b);
    // Derives CMYK values from the RGB values and marks them present.
    void FindCorrespondentColors();
    // ColorModeCMYK stores c, m, y, k; ColorModeLab stores L, a, b (v4
    // ignored); any other mode does nothing.
    void SetModeColor(PreviewColorMode mode, double v1, double v2, double v3, double v4);
    // Copies the values of the model into values and returns the model
    // used: Lab falls back to CMYK when the colour has no Lab values, CMYK
    // to RGB when it has no CMYK values; other modes give RGB.
    PreviewColorMode GetColorsArray(double values[4], PreviewColorMode mode) const;
    // A colour option for a library option list, such as
    // "annotcolor={rgb 1.00 0.50 0.50}"; empty when the mode is unknown or
    // CMYK is asked of a colour without CMYK values. Numbers are written
    // with a decimal point whatever the locale.
    std::string SetDestination(const char* name, PreviewColorMode mode) const;
    std::wstring SetwDestination(const char* name, PreviewColorMode mode) const;

    int32_t Key() const { return key; }
    bool HasCMYK() const { return hasCMYK != 0; }
    bool HasLab() const { return hasLab != 0; }

private:
    double rgbValues[4] = {0, 0, 0, 0};
    double cmykValues[4] = {0, 0, 0, 0};
    double labValues[4] = {0, 0, 0, 0};
    uint16_t hasCMYK = 0;
    uint16_t hasLab = 0;
    int32_t key = 0;
};

// The built-in colours by key. Initialize fills it with magenta (failed
// Blocks), light red, green and navy (annotations of text, image and PDF
// Blocks) and black; Find of a colour the table lacks gives black.
class CPreviewColorTable {
public:
    CPreviewColorTable() = default;
    CPreviewColorTable(const CPreviewColorTable&) = delete;
    CPreviewColorTable& operator=(const CPreviewColorTable&) = delete;

    void Initialize();
    void Free();
    // Never null: black when the key is missing (also in an empty table).
    const CPreviewColor* Find(double r, double g, double b) const;
    size_t Size() const { return colors.size(); }

private:
    std::map<int32_t, std::unique_ptr<CPreviewColor>> colors;
};
