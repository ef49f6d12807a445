// Field conversion: each widget of a page, or one widget, becomes a Block
// through "Ktro:Calvetta"; a page is one undo step of the block plug-in.
#include "convert/conversion.h"

#include "convert/errors.h"
#include "convert/field.h"
#include "convert/options.h"
#include "convert/progress.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"
#include "shell/calvetta_hft.h"

// Turns form fields into Blocks, from document to page to single field. The document command shows
// each page in the view in turn, because the page routine takes its page from that view. The page
// routine gathers the annotations and converts them inside one undo step; the field routine reads
// a field's properties and passes them to the block plug-in. Options, progress, error collector
// and counters are globals shared with a batch run, and clearing the progress bar's active state
// ends both loops early.
CPageAnnotations::CPageAnnotations(AVDoc doc, PDPage page)
    : doc_(doc), page_(page), widget_(ASAtomFromString("Widget")), list_(new CDocAcroFormFields(doc))
{
    const ASTCount n = PDPageGetNumAnnots(page);
    for (ASTCount i = 0; i < n; ++i)
        list_->AddAnnotation(PDPageGetAnnot(page, i));
}

void ConvertAcroFormsOnActivePage(AVDoc doc, AVPageView pageView)
{
    PDPage page = AVPageViewGetPage(pageView);
    if (page == nullptr)
        return;
    // The annotations are gathered before the first conversion, since a converted field may be
    // removed from the page and a walk by page index would then skip its neighbour.
    auto* annots = new CPageAnnotations(doc, page);
    CalvettaOpenUndoStep();
    const int count = annots->GetNumOfAcroForms();
    for (int i = 0; i < count; ++i) {
        ConvertAcroFormField(doc, pageView, annots->GetNthAcroForm(i));
        if (pProgressBar != nullptr) {
            pProgressBar->SetFieldsInfo(i + 1, count);
            // Leaves the loop only, so the list is still deleted and the undo step still closed.
            if (!pProgressBar->IsActive())
                break;
        }
    }
    delete annots;
    CalvettaCloseUndoStep();
}

void ConvertAcroFormField(AVDoc doc, AVPageView pageView, PDAnnot annot)
{
    if (pMainOptions == nullptr)
        return;
    // In a tagged document nothing is deleted: converted fields are hidden and unconverted ones
    // kept, even if only one of the delete modes was set. The switch is made in the shared options
    // and so stays in force after this field.
    if ((pMainOptions->HasMode(kModeDeleteConverted) || pMainOptions->HasMode(kModeDeleteUnconverted)) &&
        Service.IsTaggedDoc(AVDocGetPDDoc(doc))) {
        pMainOptions->ExcludeMode(kModeDeleteConverted);
        pMainOptions->AddMode(kModeHideConverted);
        pMainOptions->ExcludeMode(kModeDeleteUnconverted);
        pMainOptions->AddMode(kModeKeepUnconverted);
    }
    PDPage page = AVPageViewGetPage(pageView);
    if (page == nullptr || annot == nullptr || !PDAnnotIsValid(annot))
        return;
    CAcroFormField* field = nullptr;
    try {
        field = new CAcroFormField(pageView, annot);
    } catch (const std::bad_alloc&) {
        ++nNotConvertedFormsTotal;
        return;
    }
    // For fields refused before a Block is attempted: counts the field and, if so set, removes it
    // from the page. A failed Block creation further down only counts.
    auto unconverted = [&] {
        if (pMainOptions->HasMode(kModeDeleteUnconverted))
            field->RemoveAcroField(page);
        ++nNotConvertedFormsTotal;
    };
    // A single pass, so that break leads from any step to the one delete at the end.
    do {
        if (!field->MatchType()) {
            unconverted();
            break;
        }
        field->ObtainAcroFieldName();
        if (field->EmptyName()) {
            unconverted();
            break;
        }
        field->IsUnique();
        ASFixedRect rect{};
        field->GetAcroFieldFixedRect(&rect);
        AVDevRect device{};
        AVPageViewRectToDevice(pageView, &rect, &device);
        const PDRotate rotation = PDPageGetRotate(page);
        field->ObtainAcroFieldDescription();
        field->ObtainAcroFieldStatus();
        field->ObtainAcroFieldRotation(rotation);
        field->ObtainAcroFieldBorderStyle();
        field->ObtainAcroFieldColors();
        field->ObtainAcroFieldDefaultTextProperties(rotation);
        field->ObtainAcroFieldGeneralAppearance();
        field->SetOriginalNameAndPage(PDPageGetNumber(page) + 1);
        if (gCalvettaHFT == nullptr)
            break;
        const ASInt32 id = HFTCall<CreateCalvettaBlockFromAnnotationProc>(
            gCalvettaHFT, kSelCreateCalvettaBlockFromAnnotation, doc, device, annot, pMainOptions->Mode());
        if (id < 0) {
            // No Block collection for the page: the field stays as it is.
            ++nNotConvertedFormsTotal;
            break;
        }
        // Colours and texts go through separate calls of the plug-in; the property's tag name
        // selects the attribute of the new Block.
        for (int i = 0; i < field->GetNumOfProperties(); ++i) {
            CAcroFieldProperty* p = field->GetNthProperty(i);
            const std::string name = p->TagName();
            if (p->IsColorProperty()) {
                PDColorValueRec color = p->ColorValue();
                HFTCall<SetCalvettaBlockColorPropertyProc>(gCalvettaHFT, kSelSetCalvettaBlockColorProperty, doc,
                                                           id, name.c_str(), &color);
                continue;
            }
            const int pageShown = AVPageViewGetPageNum(pageView);
            const ASInt32 r = HFTCall<SetCalvettaBlockTextPropertyProc>(
                gCalvettaHFT, kSelSetCalvettaBlockTextProperty, doc, id, name.c_str(), p->HandOverASText());
            if (pErrorCollector == nullptr)
                continue;
            // The page number is counted from 0 and raised by the reports. The second error
            // carries no field name, so the collector keeps just one of its kind for a page.
            if (r == -101)
                pErrorCollector->AddError(new CError(pageShown, kErrorAttributeTooLong, field->Name(), name));
            else if (r == -102)
                pErrorCollector->AddError(new CError(pageShown, kErrorForbiddenCharacters, ""));
        }
        // The field counts as converted once its Block exists, even if some properties were
        // refused.
        ++nConvertedFormsTotal;
        if (pMainOptions->HasMode(kModeDeleteConverted))
            field->RemoveAcroField(page);
    } while (false);
    delete field;
}

void RedrawPageView(AVPageView view)
{
    AVPageViewInvalidateRect(view, nullptr);
    AVPageViewDrawNow(view);
}

// Reports the collector's problems and deletes it.
void ReportAndDeleteErrorCollector()
{
    if (pErrorCollector == nullptr)
        return;
    if (pErrorCollector->HasErrors())
        pErrorCollector->AlertFullErrorReport();
    delete pErrorCollector;
    pErrorCollector = nullptr;
}

// Converts the pages of the active document in order, then returns the view to the page shown
// before.
void execAcroFormDocConversion(void*)
{
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr)
        return;
    PDDoc pd = AVDocGetPDDoc(doc);
    AVPageView view = AVDocGetPageView(doc);
    // A batch keeps its collector from document to document, so only the form check runs here; a
    // single conversion starts with a fresh one.
    if (bBatchMode) {
        if (pErrorCollector != nullptr)
            pErrorCollector->CheckLiveCycle();
    } else {
        delete pErrorCollector;
        pErrorCollector = new CErrorCollector();
    }
    const PDPageNumber shown = AVPageViewGetPageNum(view);
    const PDPageNumber count = PDDocGetNumPages(pd);
    for (PDPageNumber i = 0; i < count; ++i) {
        if (pProgressBar != nullptr)
            pProgressBar->SetPageInfo(i + 1, count);
        AVPageViewGoTo(view, i);
        ConvertAcroFormsOnActivePage(doc, view);
        // The page routine has already stopped at the field; this test keeps the next page from
        // starting.
        if (pProgressBar != nullptr && !pProgressBar->IsActive())
            break;
    }
    AVPageViewGoTo(view, shown);
    RedrawPageView(view);
    CalvettaToolActive();
    // The collector stays alive, leaving its report and deletion to the batch.
    if (bBatchMode)
        return;
    ReportAndDeleteErrorCollector();
}
