// A new Block over page text takes the text's appearance.
#include "model/CMarkupBlockPropertyDependence.h"

#include <vector>

#include "kestro_host/PDSysFont.h"
#include "model/CColorSpaceProperty.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupBlock.h"
#include "service/CService.h"

// One graphic state supplies both colours, while text state and font are read by their own calls.
// The record starts zeroed, so a colour space the host does not fill in is null and
// SetTextColorSpace then leaves that property alone.
void CMarkupBlockPropertyDependence::SetTextObjectProperties(PDEText text, ASInt32 run)
{
    PDEGraphicStateRec state{};
    PDETextGetGState(text, kPDETextRun, run, &state, sizeof state);
    SetTextColorSpace(state.fillColorSpec, "fillcolor");
    SetTextColorSpace(state.strokeColorSpec, "strokecolor");
    SetTextProperties(text, run);
    SetFontProperties(text, run);
}

// Transfers one colour in three steps that depend on their order: name of the colour space,
// component values, then the property's text. If the space, its name, the list or a colour
// property of that name is missing, nothing is changed.
void CMarkupBlockPropertyDependence::SetTextColorSpace(const PDEColorSpecRec& spec,
                                                       const std::string& propertyName)
{
    if (spec.space == nullptr)
        return;
    const char* spaceName = ASAtomGetString(PDEColorSpaceGetName(spec.space));
    CMarkupBlockProperties* list = pBlock->Family()->GetPropertyList();
    if (list == nullptr || spaceName == nullptr)
        return;
    // The cast gives null both for a missing property and for one that is not a colour, so one
    // test covers both.
    auto* property = dynamic_cast<CColorSpaceProperty*>(list->GetProperty(propertyName));
    if (property == nullptr)
        return;
    property->ColorSpaceName(spaceName);
    CColorSpaceSpec* handler = property->GetColorSpec("");
    if (handler != nullptr) {
        const ASInt32 count = PDEColorSpaceGetNumComps(spec.space);
        std::vector<ASFixed> components;
        // Copies as many components as the space has, but no more than eight. A DeviceCMYK colour
        // reports 4, so four values are passed on.
        for (ASInt32 i = 0; i < count && i < 8; ++i)
            components.push_back(spec.value.color[i]);
        // The host hands out no colour-space object: spot colours keep
        // their values.
        handler->SetColorValues(CosNewNull(), components);
    }
    // The text is rebuilt last, from the new name and components. This also happens without a
    // handler, since the space name has changed by then.
    property->ConstructPropertyValue();
    property->IgnoreMatch(1);
}

// Only parameters whose flag is set in wasSetFlags are written; for the others the property keeps
// its present value, such as the default "0" of "charspacing". ASFixed is a 16.16 number, so
// 0x00018000 becomes 1.5. The casts select the float or int overload of UpdateProperty.
void CMarkupBlockPropertyDependence::SetTextProperties(PDEText text, ASInt32 run)
{
    CMarkupBlockProperties* list = pBlock->Family()->GetPropertyList();
    if (list == nullptr)
        return;
    PDETextStateRec state{};
    PDETextGetTextState(text, kPDETextRun, run, &state, sizeof state);
    if (state.wasSetFlags & kPDECharSpacingSet)
        list->UpdateProperty("charspacing", static_cast<float>(ASFixedToFloat(state.charSpacing)));
    if (state.wasSetFlags & kPDEWordSpacingSet)
        list->UpdateProperty("wordspacing", static_cast<float>(ASFixedToFloat(state.wordSpacing)));
    if (state.wasSetFlags & kPDERenderModeSet)
        list->UpdateProperty("textrendering", static_cast<int>(state.renderMode));
    if (state.wasSetFlags & kPDETextRiseSet)
        list->UpdateProperty("textrise", static_cast<float>(ASFixedToFloat(state.textRise)));
    if (state.wasSetFlags & kPDEHScaleSet)
        list->UpdateProperty("horizscaling", static_cast<float>(ASFixedToFloat(state.hScale)));
}

// Tries the font list by name, then by the name of a matching system font, and falls back to the
// bare name. "ABCDEF+Helvetica" is looked up as "Helvetica".
std::string CMarkupBlockPropertyDependence::ListedFontName(const PDEFontInfoRec& info)
{
    const char* raw = ASAtomGetString(info.name);
    std::string name = raw != nullptr ? raw : "";
    const size_t plus = name.find('+');
    if (plus != std::string::npos)
        name = name.substr(plus + 1);

    const ASAtom listed = EnumFontsTable.GetCorrespondentFont(ASAtomFromString(name.c_str()));
    if (listed != kNoFontAtom) {
        const char* t = ASAtomGetString(listed);
        return t != nullptr ? t : name;
    }
    // A copy, because the search takes a pointer to a writable record and info is const.
    PDEFontInfoRec query = info;
    if (PDSysFont sys = PDFindSysFont(&query, sizeof query, kPDSysFontMatchNameAndCharSet)) {
        PDEFontAttrsRec attrs{};
        PDSysFontGetAttrs(sys, &attrs, sizeof attrs);
        const ASAtom match = EnumFontsTable.GetCorrespondentFont(attrs.name);
        if (match != kNoFontAtom) {
            const char* t = ASAtomGetString(match);
            if (t != nullptr)
                return t;
        }
    }
    return name;
}

void CMarkupBlockPropertyDependence::SetFontProperties(PDEText text, ASInt32 run)
{
    CMarkupBlockProperties* list = pBlock->Family()->GetPropertyList();
    if (list == nullptr)
        return;
    PDEFont font = PDETextGetFont(text, kPDETextRun, run);
    if (font != nullptr) {
        PDEFontInfoRec info{};
        PDEFontGetInfo(font, &info, sizeof info);
        list->UpdateProperty("fontname", ListedFontName(info));
    }
    // The run's font size scaled by its text matrix.
    const float size = static_cast<float>(ASFixedToFloat(PDETextGetFontSize(text, kPDETextRun, run)));
    // The size is written even if the run has no font. A nominal size of 1 with a factor of 12
    // gives 12.
    list->UpdateProperty("fontsize", size * Service.GetTextFontSize(pBlock->pdDoc(), text, run));
}
