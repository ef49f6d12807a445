// Text appearance taken from page content into a Block's property list:
// fill and stroke colours, spacing, rendering mode, rise, horizontal
// scaling, font name and size of one run of a text object.
#pragma once

#include <string>

#include "kestro_host/Host.h"
#include "kestro_host/PDFEdit.h"

class CMarkupBlock;

class CMarkupBlockPropertyDependence {
public:
    explicit CMarkupBlockPropertyDependence(CMarkupBlock* block) : pBlock(block) {}

    // All of it, in the order colours, text state, font.
    void SetTextObjectProperties(PDEText text, ASInt32 run);
    void SetTextColorSpace(const PDEColorSpecRec& spec, const std::string& propertyName);
    void SetTextProperties(PDEText text, ASInt32 run);
    void SetFontProperties(PDEText text, ASInt32 run);

    // The font name for the font list: the subset tag dropped, then the
    // listed font that stands for it, else the name itself.
    static std::string ListedFontName(const PDEFontInfoRec& info);

private:
    CMarkupBlock* pBlock;
};
