// Taking over the source's PDF/A or PDF/X level in the preview: what the
// source claims, read through the binding's object queries, the rules that
// turn it into options of the preview document, and the copy of the
// source's output intent.
#pragma once

#include <string>

#include "kestro.hpp"
#include "preview/CPreviewColor.h"

class CClonePreview {
public:
    // Reads the source's levels at once; a failing query throws the
    // binding's exception.
    CClonePreview(kestro::Kestro* binding, int document);
    CClonePreview(const CClonePreview&) = delete;
    CClonePreview& operator=(const CClonePreview&) = delete;

    void Initialize();
    // The levels as the object query names them; "none" for no claim.
    std::string PDFXStatus() const { return pdfxStatus; }
    std::string PDFAStatus() const { return pdfaStatus; }
    // The source's catalog has an OutputIntents array.
    bool HasIntent() const { return intentType == 5; }
    // The colour model that a PDF/X-3 source's first output intent asks for.
    PreviewColorMode IntentColorMode() const;
    // After begin_document: copies the source's output intent into the
    // preview when the source has an OutputIntents array and the level is
    // cloned (standardFree false). The library's result, or 0 when nothing
    // was copied; -1 is a failure for the caller to report.
    int CopyOutputIntent(bool standardFree) const;

private:
    kestro::Kestro* pdf;
    int document;
    std::string pdfxStatus = "none";
    std::string pdfaStatus = "none";
    int intentType = 0;
};

// What the cloning rules change in the preview generator. The caller fills
// it with the generator's current status texts and colour mode, calls
// ApplyCloneRules and copies all four fields back.
struct CloneOutcome {
    bool standardFree = true;
    std::string pdfaStatus = "none";
    std::string pdfxStatus = "none";
    PreviewColorMode colorMode = ColorModeRGB;
};

// The cloning rules on the option list of begin_document: without a clone
// object only standardFree is set; with one the source's level decides what
// is appended to beginOptions (" pdfa=..." or " pdfx=..."), whether the
// preview stays standard-free and in which colour model it marks Blocks.
void ApplyCloneRules(const CClonePreview* clone, std::string& beginOptions, CloneOutcome& outcome);
