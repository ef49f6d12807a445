// Form fields into Blocks through the block plug-in's function table.
#pragma once

#include "convert/selection.h"
#include "kestro_host/Host.h"

class CPageAnnotations {
public:
    CPageAnnotations(AVDoc doc, PDPage page);
    ~CPageAnnotations() { delete list_; }
    CPageAnnotations(const CPageAnnotations&) = delete;
    CPageAnnotations& operator=(const CPageAnnotations&) = delete;
    int GetNumOfAcroForms() const { return list_->GetSize(); }
    PDAnnot GetNthAcroForm(int index) const { return list_->GetNthAnnotation(index); }
    AVDoc GetDoc() const { return doc_; }
    PDPage GetPage() const { return page_; }
    ASAtom WidgetAtom() const { return widget_; }

private:
    AVDoc doc_;
    PDPage page_;
    ASAtom widget_;
    CDocAcroFormFields* list_;
};

void ConvertAcroFormsOnActivePage(AVDoc doc, AVPageView pageView);
void ConvertAcroFormField(AVDoc doc, AVPageView pageView, PDAnnot annot);

// Redraws the page view now.
void RedrawPageView(AVPageView view);
// Alerts the error collector's report, when it holds problems, and deletes it.
void ReportAndDeleteErrorCollector();
// The document conversion menu command: every page of the active document
// (in a batch, the document being converted) in turn.
void execAcroFormDocConversion(void*);
