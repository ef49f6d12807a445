// The menu commands with their enable and marked tests.
#include <memory>

#include <wx/frame.h>
#include <wx/xrc/xmlres.h>

#include "batch/batch.h"
#include "batch/batch_dialog.h"
#include "convert/conversion.h"
#include "convert/errors.h"
#include "convert/options.h"
#include "convert/progress.h"
#include "convert/selection.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"
#include "shell/calvetta_hft.h"
#include "shell/commands.h"

namespace {
// Runs the plug-in's menu commands and answers whether their items are enabled or marked. The page
// and field commands take the document from GetActiveDoc, start a fresh pErrorCollector, convert,
// redraw the view and then report, which also ends the collector. Their enable tests join the main
// options, the document's permission and, when gCalvettaHFT is present, that tool's own answer.
// The batch command lets its dialog edit a copy of the global batch options and starts a run after
// OK.
ASBool PageRule(void* data)
{
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr || pMainOptions == nullptr)
        return false;
    // The mode travels in the pointer's own value, so data is cast back to a number and must not
    // be dereferenced.
    const unsigned mode = static_cast<unsigned>(reinterpret_cast<uintptr_t>(data));
    ASBool enabled = pMainOptions->Enable() && Service.CheckPermission(AVDocGetPDDoc(doc), mode);
    // The left side is 0 or 1, so the lowest bit of the tool's answer decides.
    if (gCalvettaHFT != nullptr)
        enabled = static_cast<ASBool>((enabled & CalvettaToolEnable()) & 0xFFFF);
    return enabled;
}
}  // namespace

void execAcroFormPageConversion(void*)
{
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr)
        return;
    AVPageView view = AVDocGetPageView(doc);
    // A collector left from an earlier run goes first, so its messages do not enter this report.
    delete pErrorCollector;
    pErrorCollector = new CErrorCollector();
    ConvertAcroFormsOnActivePage(doc, view);
    RedrawPageView(view);
    CalvettaToolActive();
    ReportAndDeleteErrorCollector();
}

ASBool enableAcroFormPageConversion(void* data)
{
    return PageRule(data);
}

ASBool markedAcroFormPageConversion(void*)
{
    return false;
}

ASBool enableAcroFormDocConversion(void* data)
{
    return PageRule(data);
}

ASBool markedAcroFormDocConversion(void*)
{
    return false;
}

void execAcroFormActiveFieldConversion(void*)
{
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr || pMainSelAcroFormFields == nullptr)
        return;
    AVPageView view = AVDocGetPageView(doc);
    delete pErrorCollector;
    pErrorCollector = new CErrorCollector();
    // Opened before the loop and closed after it, so the fields converted by one command share one
    // undo step.
    CalvettaOpenUndoStep();
    // The list may change while Blocks are made: convert a copy.
    std::vector<PDAnnot> selected;
    for (int i = 0; i < pMainSelAcroFormFields->GetSize(doc); ++i)
        selected.push_back(pMainSelAcroFormFields->GetNthAnnotation(doc, i));
    for (PDAnnot annot : selected)
        ConvertAcroFormField(doc, view, annot);
    CalvettaCloseUndoStep();
    CalvettaToolActive();
    RedrawPageView(view);
    ReportAndDeleteErrorCollector();
}

ASBool enableAcroFormActiveFieldConversion(void* data)
{
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr || pMainOptions == nullptr || pMainSelAcroFormFields == nullptr)
        return false;
    const unsigned mode = static_cast<unsigned>(reinterpret_cast<uintptr_t>(data));
    // The selection's size is asked last; an empty selection disables the item.
    ASBool enabled = pMainOptions->Enable() && Service.CheckPermission(AVDocGetPDDoc(doc), mode) &&
                     pMainSelAcroFormFields->GetSize(doc) > 0;
    if (gCalvettaHFT != nullptr)
        enabled = static_cast<ASBool>((enabled & CalvettaToolEnable()) & 0xFFFF);
    return enabled;
}

ASBool markedAcroFormActiveFieldConversion(void*)
{
    return false;
}

void execAcroFormOptions(void*)
{
    InvokeOptionsDialog(true);
}

ASBool enableAcroFormOptions(void*)
{
    return true;
}

ASBool markedAcroFormOptions(void*)
{
    return false;
}

void execAcroFormBatchConversion(void*)
{
    if (pMainBatchConversionOptions == nullptr)
        return;
    // The dialog works on this copy, so leaving it without OK keeps the global options as they
    // were. The copy is freed below on both paths.
    auto* settings = new CBatchConversionOptions(*pMainBatchConversionOptions);
    auto* dialog = new CBatchConversionDlg(settings);
    if (!wxXmlResource::Get()->LoadDialog(dialog, mainFrame, "DLG_DIALOG_BATCH_CONVERSION")) {
        AVAlertNote("Can't load Option dialog");
    } else {
        // The controls exist once LoadDialog has filled the dialog, so Initialize has to come
        // after it.
        dialog->Initialize();
        if (Service.InvokeModalDialog(dialog) == wxID_OK) {
            pMainBatchConversionOptions->Reset(*settings);
            auto batch = std::make_unique<CBatchConversion>(pMainBatchConversionOptions);
            batch->StartBatchConversion();
        }
    }
    dialog->Destroy();
    delete settings;
}

ASBool enableAcroFormBatchConversion(void*)
{
    return true;
}

ASBool markedAcroFormBatchConversion(void*)
{
    return false;
}
