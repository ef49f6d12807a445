/*
 * Reads which PDF/X and PDF/A level a source document claims and turns that into options, colour
 * mode and output intent for the preview. The constructor runs the queries at once, so the
 * document must already be open in the binding. ApplyCloneRules then works from the stored levels
 * before the preview document is begun, and its standardFree result decides later whether
 * CopyOutputIntent copies anything.
 */
#include "preview/CClonePreview.h"

#include "service/CService.h"

CClonePreview::CClonePreview(kestro::Kestro* binding, int document)
    : pdf(binding), document(document)
{
    Initialize();
}

void CClonePreview::Initialize()
{
    pdfxStatus = Service.WStringToString(pdf->qorm_get_string(document, L"pdfx"));
    pdfaStatus = Service.WStringToString(pdf->qorm_get_string(document, L"pdfa"));
    intentType = static_cast<int>(pdf->qorm_get_number(document, L"type:/Root/OutputIntents"));
}

PreviewColorMode CClonePreview::IntentColorMode() const
{
    // Without an intent, or with one whose S is not GTS_PDFX, the answer is Lab before any profile
    // is looked at.
    if (static_cast<int>(pdf->qorm_get_number(document, L"length:/Root/OutputIntents")) <= 0)
        return ColorModeLab;
    if (pdf->qorm_get_string(document, L"/Root/OutputIntents[0]/S") != L"GTS_PDFX")
        return ColorModeLab;
    if (static_cast<int>(pdf->qorm_get_number(
            document, L"type:/Root/OutputIntents[0]/DestOutputProfile")) != 7)
        return ColorModeLab;
    int length = 0;
    const unsigned char* data =
        pdf->qorm_get_stream(document, &length, L"", L"/Root/OutputIntents[0]/DestOutputProfile");
    return data == nullptr || length == 0 ? ColorModeCMYK : ColorModeLab;
}

int CClonePreview::CopyOutputIntent(bool standardFree) const
{
    if (standardFree || !HasIntent())
        return 0;
    return pdf->process_jov(document, -1, L"action=copyoutputintent");
}

void ApplyCloneRules(const CClonePreview* clone, std::string& beginOptions, CloneOutcome& outcome)
{
    // A null clone leaves the status texts and the colour mode as the caller filled them.
    outcome.standardFree = true;
    if (clone == nullptr)
        return;
    outcome.standardFree = false;
    outcome.pdfaStatus = clone->PDFAStatus();
    outcome.pdfxStatus = clone->PDFXStatus();
    const std::string& pdfx = outcome.pdfxStatus;
    const std::string& pdfa = outcome.pdfaStatus;

    // A PDF/X level takes precedence: the PDF/A level is appended only when pdfx is "none".
    // PDF/A-1a:2005 and PDF/X-5n are not cloned and make the preview standard-free.
    if (pdfx == "none") {
        if (pdfa == "PDF/A-1a:2005")
            outcome.standardFree = true;
        else if (pdfa != "none")
            beginOptions += " pdfa=" + pdfa;
    } else if (pdfx == "PDF/X-5n") {
        outcome.standardFree = true;
    } else {
        beginOptions += " pdfx=" + pdfx;
    }
    if (outcome.standardFree)
        return;

    // A source with neither level gets here too, and keeps the caller's colour mode.
    if (pdfx == "none") {
        if (pdfa != "none")
            outcome.colorMode = ColorModeLab;
    } else if (pdfx == "PDF/X-1a:2001" || pdfx == "PDF/X-1a:2003") {
        outcome.colorMode = ColorModeCMYK;
    } else if (pdfx.find("PDF/X-3") != std::string::npos) {
        outcome.colorMode = clone->IntentColorMode();
    } else {
        outcome.colorMode = ColorModeLab;
    }
}
