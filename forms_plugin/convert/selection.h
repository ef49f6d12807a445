// The widget annotations the user selected with the host's form tools, per
// document; the same list type holds the widgets of one page.
#pragma once

#include <map>
#include <unordered_set>
#include <vector>

#include "kestro_host/Host.h"

class CDocAcroFormFields {
public:
    explicit CDocAcroFormFields(AVDoc doc) : doc_(doc) {}
    AVDoc GetDoc() const { return doc_; }
    int GetSize() const { return static_cast<int>(annots_.size()); }
    void ClearAll()
    {
        annots_.clear();
        known_.clear();
    }
    static bool IsAcroFormAnnotation(PDAnnot annot);
    std::vector<PDAnnot>::const_iterator FindAnnotation(PDAnnot annot) const;
    void AddAnnotation(PDAnnot annot);
    void RemoveAnnotation(PDAnnot annot);
    PDAnnot GetNthAnnotation(int index) const;

private:
    AVDoc doc_;
    std::vector<PDAnnot> annots_;
    // The same annotations, to find one without a walk (the host's equal
    // annotations are one handle).
    std::unordered_set<PDAnnot> known_;
};

class CSelectedAcroFormFields {
public:
    CSelectedAcroFormFields() = default;
    ~CSelectedAcroFormFields();
    CSelectedAcroFormFields(const CSelectedAcroFormFields&) = delete;
    CSelectedAcroFormFields& operator=(const CSelectedAcroFormFields&) = delete;

    CDocAcroFormFields* GetDocSelection(AVDoc doc);
    int GetSize(AVDoc doc) { return GetDocSelection(doc)->GetSize(); }
    PDAnnot GetNthAnnotation(AVDoc doc, int index) { return GetDocSelection(doc)->GetNthAnnotation(index); }
    void ClearAll(AVDoc doc) { GetDocSelection(doc)->ClearAll(); }
    void AddAnnotation(AVDoc doc, PDAnnot annot) { GetDocSelection(doc)->AddAnnotation(annot); }
    void RemoveAnnotation(AVDoc doc, PDAnnot annot) { GetDocSelection(doc)->RemoveAnnotation(annot); }
    void SelectAll(AVDoc doc);
    // Drops the list of a document that closes.
    void DropDocument(AVDoc doc);
    size_t NumDocuments() const { return lists_.size(); }

private:
    std::map<AVDoc, CDocAcroFormFields*> lists_;
};

void InitAcroFormSelectionServerHook();
void AcroForm_NotifPDPageDidAddAnnot(PDPage page, PDAnnot annot, ASErrorCode error, void* clientData);
void AcroForm_NotifAVDocWillClose(AVDoc doc, void* clientData);
