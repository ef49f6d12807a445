/*
 * Holds a colour in up to three models, turns it into option text and looks up the built-in
 * colours by packed RGB key. SetRGBColor has to come first for a colour, since it also derives
 * CMYK values, which SetModeColor may then replace; Lab values come only from SetModeColor.
 * Initialize fills the table in that order, and Find packs its arguments with the same KeyOf, so
 * both sides truncate alike.
 */
#include "preview/CPreviewColor.h"

#include <algorithm>
#include <cstdio>

#include "service/CService.h"

namespace {

struct BuiltInColor {
    double rgb[3];
    double cmyk[4];
    double lab[3];
};

// Magenta, light red, green, navy, black. The black share of the green's
// CMYK values is ours: the other shares come with the colour.
constexpr BuiltInColor kBuiltInColors[] = {
    {{1, 0, 1}, {0.11, 0.32, 1, 0}, {51, 49, -21}},
    {{1, 0.5, 0.5}, {0, 0.63, 0.38, 0}, {69, 49, 24}},
    {{0, 0.5, 0}, {0.87, 0.24, 1, 0.11}, {46, -48, 49}},
    {{0, 0, 0.5}, {1, 0.98, 0.14, 0.17}, {11, 41, -67}},
    {{0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}},
};

std::string Component(double value) { return FormatC("%.2f", value); }

}  // namespace

int32_t CPreviewColor::KeyOf(double r, double g, double b)
{
    // Light red (1, 0.5, 0.5) gives the parts 255, 127, 127 and the key 16744319. Components are
    // expected from 0 to 1, as a larger one would spill into the part above it.
    const auto part = [](double v) { return static_cast<int32_t>(v * 255); };
    return part(r) * 65536 + part(g) * 256 + part(b);
}

int32_t CPreviewColor::SetRGBColor(double r, double g, double b)
{
    rgbValues[0] = r;
    rgbValues[1] = g;
    rgbValues[2] = b;
    rgbValues[3] = 0;
    key = KeyOf(r, g, b);
    FindCorrespondentColors();
    return key;
}

void CPreviewColor::FindCorrespondentColors()
{
    hasCMYK = 1;
    const double c = 1 - rgbValues[0], m = 1 - rgbValues[1], y = 1 - rgbValues[2];
    // The share common to all three inks becomes black: navy (0, 0, 0.5) has c, m, y of 1, 1, 0.5,
    // so k is 0.5 and the result is 1, 1, 0, 0.5.
    const double k = std::min({c, m, y});
    if (k >= 1) {
        // Pure black: no chromatic share to divide out.
        cmykValues[0] = cmykValues[1] = cmykValues[2] = 0;
        cmykValues[3] = 1;
        return;
    }
    cmykValues[0] = (c - k) / (1 - k);
    cmykValues[1] = (m - k) / (1 - k);
    cmykValues[2] = (y - k) / (1 - k);
    cmykValues[3] = k;
}

void CPreviewColor::SetModeColor(PreviewColorMode mode, double v1, double v2, double v3, double v4)
{
    if (mode == ColorModeCMYK) {
        cmykValues[0] = v1;
        cmykValues[1] = v2;
        cmykValues[2] = v3;
        cmykValues[3] = v4;
        hasCMYK = 1;
    } else if (mode == ColorModeLab) {
        labValues[0] = v1;
        labValues[1] = v2;
        labValues[2] = v3;
        // Fixed at 0 because GetColorsArray copies four values whatever the model.
        labValues[3] = 0;
        hasLab = 1;
    }
}

PreviewColorMode CPreviewColor::GetColorsArray(double values[4], PreviewColorMode mode) const
{
    const double* from = rgbValues;
    PreviewColorMode used = ColorModeRGB;
    if (mode == ColorModeLab && hasLab) {
        from = labValues;
        used = ColorModeLab;
    } else if ((mode == ColorModeLab || mode == ColorModeCMYK) && hasCMYK) {
        from = cmykValues;
        used = ColorModeCMYK;
    }
    std::copy(from, from + 4, values);
    return used;
}

std::string CPreviewColor::SetDestination(const char* name, PreviewColorMode mode) const
{
    const std::string prefix = std::string(name != nullptr ? name : "") + "={";
    if (mode == ColorModeRGB)
        return prefix + "rgb " + Component(rgbValues[0]) + " " + Component(rgbValues[1]) + " " +
               Component(rgbValues[2]) + "}";
    if (mode == ColorModeLab && hasLab)
        return prefix + "lab " + Component(labValues[0]) + " " + Component(labValues[1]) + " " +
               Component(labValues[2]) + "}";
    // Lab without Lab values ends up here too. Unlike in GetColorsArray there is no step down to
    // RGB: without CMYK values the text is empty.
    if ((mode == ColorModeCMYK || mode == ColorModeLab) && hasCMYK)
        return prefix + "cmyk " + Component(cmykValues[0]) + " " + Component(cmykValues[1]) + " " +
               Component(cmykValues[2]) + " " + Component(cmykValues[3]) + "}";
    return "";
}

std::wstring CPreviewColor::SetwDestination(const char* name, PreviewColorMode mode) const
{
    return Service.StringToWString(SetDestination(name, mode));
}

void CPreviewColorTable::Initialize()
{
    // Destroys the old colours, so pointers to them taken from Find before a second call are no
    // longer valid.
    colors.clear();
    for (const BuiltInColor& row : kBuiltInColors) {
        auto color = std::make_unique<CPreviewColor>();
        const int32_t key = color->SetRGBColor(row.rgb[0], row.rgb[1], row.rgb[2]);
        color->SetModeColor(ColorModeCMYK, row.cmyk[0], row.cmyk[1], row.cmyk[2], row.cmyk[3]);
        color->SetModeColor(ColorModeLab, row.lab[0], row.lab[1], row.lab[2], 0);
        colors.emplace(key, std::move(color));  // a key already there keeps its colour
    }
}

void CPreviewColorTable::Free() { colors.clear(); }

const CPreviewColor* CPreviewColorTable::Find(double r, double g, double b) const
{
    auto it = colors.find(CPreviewColor::KeyOf(r, g, b));
    // Key 0 is black, which is in the table once Initialize has run.
    if (it == colors.end())
        it = colors.find(0);
    if (it != colors.end())
        return it->second.get();
    // Reached only when the table has no black either, as before Initialize or after Free. It is
    // built once and lives outside the table, so its address stays valid.
    static const CPreviewColor black = [] {
        CPreviewColor c;
        c.SetRGBColor(0, 0, 0);
        c.SetModeColor(ColorModeCMYK, 0, 0, 0, 1);
        c.SetModeColor(ColorModeLab, 0, 0, 0, 0);
        return c;
    }();
    return &black;
}
