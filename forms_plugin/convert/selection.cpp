// Form-field selection tracking: the host's selection server with hooks in
// front of its procedures, and the page-did-add-annotation notification.
#include "convert/selection.h"

#include <algorithm>

#include "service/mirrowen_globals.h"

// ---- CDocAcroFormFields ----------------------------------------------------------

bool CDocAcroFormFields::IsAcroFormAnnotation(PDAnnot annot)
{
    // The order matters: the subtype is asked only of an annotation that is neither null nor
    // invalid.
    return annot != nullptr && PDAnnotIsValid(annot) &&
           PDAnnotGetSubtype(annot) == ASAtomFromString("Widget");
}

std::vector<PDAnnot>::const_iterator CDocAcroFormFields::FindAnnotation(PDAnnot annot) const
{
    // Compares with PDAnnotEqual, so the host decides whether two handles mean the same
    // annotation.
    return std::find_if(annots_.begin(), annots_.end(), [annot](PDAnnot a) { return PDAnnotEqual(a, annot); });
}

void CDocAcroFormFields::AddAnnotation(PDAnnot annot)
{
    // known_ answers whether the annotation is new without a walk through the list, while annots_
    // keeps the order of adding. Both must change together; a duplicate changes neither.
    if (IsAcroFormAnnotation(annot) && known_.insert(annot).second)
        annots_.push_back(annot);
}

void CDocAcroFormFields::RemoveAnnotation(PDAnnot annot)
{
    if (!IsAcroFormAnnotation(annot))
        return;
    auto it = FindAnnotation(annot);
    if (it != annots_.end()) {
        // Erases the stored handle, which may differ from the one passed in, and does so before
        // the next line invalidates the iterator.
        known_.erase(*it);
        annots_.erase(it);
    }
}

PDAnnot CDocAcroFormFields::GetNthAnnotation(int index) const
{
    return index >= 0 && index < GetSize() ? annots_[static_cast<size_t>(index)] : nullptr;
}

// ---- CSelectedAcroFormFields -------------------------------------------------------

CSelectedAcroFormFields::~CSelectedAcroFormFields()
{
    // The map holds bare pointers and owns the lists behind them.
    for (auto& [doc, list] : lists_)
        delete list;
}

// Creates the document's list on first request, so the result is not null. The list stays owned by
// lists_, and the pointer is dead after DropDocument.
CDocAcroFormFields* CSelectedAcroFormFields::GetDocSelection(AVDoc doc)
{
    auto it = lists_.find(doc);
    if (it != lists_.end())
        return it->second;
    auto* list = new CDocAcroFormFields(doc);
    lists_[doc] = list;
    return list;
}

void CSelectedAcroFormFields::SelectAll(AVDoc doc)
{
    // Covers the page in view, not the whole document, and adds to what is already selected.
    // AddAnnotation filters: of five annotations with three widgets, one of them already listed,
    // two are added.
    AVPageView view = AVDocGetPageView(doc);
    PDPage page = view != nullptr ? AVPageViewGetPage(view) : nullptr;
    if (page == nullptr)
        return;
    CDocAcroFormFields* list = GetDocSelection(doc);
    const ASTCount n = PDPageGetNumAnnots(page);
    for (ASTCount i = 0; i < n; ++i)
        list->AddAnnotation(PDPageGetAnnot(page, i));
}

void CSelectedAcroFormFields::DropDocument(AVDoc doc)
{
    // Looks the document up directly, because GetDocSelection would create a list for a document
    // that has none.
    auto it = lists_.find(doc);
    if (it == lists_.end())
        return;
    delete it->second;
    lists_.erase(it);
}

// ---- Hooks ---------------------------------------------------------------------------

namespace {
// The host's own procedures, saved by Hook. A slot may have been empty, so each hook tests its
// saved procedure before calling on.
AVDocSelectionServer selServerAcroForm = nullptr;
AVDocSelectionGettingSelectionProc AcroFormGettingSelection = nullptr;
AVDocSelectionLosingSelectionProc AcroFormLosingSelection = nullptr;
AVDocSelectionAddedToSelectionProc AcroFormSelectionAddedTo = nullptr;
AVDocSelectionRemovedFromSelectionProc AcroFormSelectionRemovedFrom = nullptr;
AVDocSelectionSelectAllProc AcroFormSelectAll = nullptr;
AVDocSelectionDeleteProc AcroFormSelectDelete = nullptr;
AVDocSelectionCutProc AcroFormSelectionCut = nullptr;
AVDocSelectionCopyProc AcroFormSelectionCopy = nullptr;
AVDocSelectionPasteProc AcroFormSelectionPaste = nullptr;

// The selection data given to the hooks is not read; the annotation meant is taken to be the
// widget under the mouse pointer. With no widget there, the list stays as it is.
void CatchSelectedAcroFormAnnotation(AVDoc doc, bool add)
{
    if (doc == nullptr || pMainSelAcroFormFields == nullptr)
        return;
    AVPageView view = AVDocGetPageView(doc);
    if (view == nullptr)
        return;
    AVDevCoord x = 0, y = 0;
    AVPageViewGetMousePosition(view, &x, &y);
    // For major versions up to 5 the point is moved by -2 in both directions: a mouse at (100, 50)
    // is tested at (98, 48).
    const AVDevCoord shift = nAdobeMajorVersion <= 5 ? -2 : 0;
    PDAnnot annot = nullptr;
    if (!AVPageViewIsAnnotOfTypeAtPoint(view, x + shift, y + shift, ASAtomFromString("Widget"), 0, &annot) ||
        annot == nullptr || !PDAnnotIsValid(annot))
        return;
    if (add)
        pMainSelAcroFormFields->AddAnnotation(doc, annot);
    else
        pMainSelAcroFormFields->RemoveAnnotation(doc, annot);
}

void ClearDoc(AVDoc doc)
{
    if (doc != nullptr && pMainSelAcroFormFields != nullptr)
        pMainSelAcroFormFields->ClearAll(doc);
}

void AcroFormHookGettingSelection(AVDoc doc, void* data, ASBool highlight)
{
    CatchSelectedAcroFormAnnotation(doc, true);
    if (AcroFormGettingSelection != nullptr)
        AcroFormGettingSelection(doc, data, highlight);
}

void AcroFormHookLosingSelection(AVDoc doc, void* data, ASBool highlight)
{
    // The host may drop its old selection in the middle of a paste; clearing then would lose the
    // fields pasted so far. The paste hook has already emptied the list.
    if (!bPasteMode)
        ClearDoc(doc);
    if (AcroFormLosingSelection != nullptr)
        AcroFormLosingSelection(doc, data, highlight);
}

void* AcroFormHookSelectionAddedTo(AVDoc doc, void* current, void* added, ASBool highlight)
{
    CatchSelectedAcroFormAnnotation(doc, true);
    // The return value is the selection data, so without a host procedure the current data goes
    // back unchanged.
    return AcroFormSelectionAddedTo != nullptr ? AcroFormSelectionAddedTo(doc, current, added, highlight)
                                               : current;
}

void* AcroFormHookSelectionRemovedFrom(AVDoc doc, void* current, void* removed, ASBool highlight)
{
    CatchSelectedAcroFormAnnotation(doc, false);
    return AcroFormSelectionRemovedFrom != nullptr
               ? AcroFormSelectionRemovedFrom(doc, current, removed, highlight)
               : current;
}

void AcroFormHookSelectAll(AVDoc doc, void* data)
{
    if (pMainSelAcroFormFields != nullptr && doc != nullptr)
        pMainSelAcroFormFields->SelectAll(doc);
    if (AcroFormSelectAll != nullptr)
        AcroFormSelectAll(doc, data);
}

void AcroFormHookSelectDelete(AVDoc doc, void* data)
{
    // The list is emptied before the host deletes, so that it keeps no handles of deleted
    // annotations.
    ClearDoc(doc);
    if (AcroFormSelectDelete != nullptr)
        AcroFormSelectDelete(doc, data);
}

void AcroFormHookSelectionCut(AVDoc doc, void* data)
{
    ClearDoc(doc);
    if (AcroFormSelectionCut != nullptr)
        AcroFormSelectionCut(doc, data);
}

void AcroFormHookSelectionCopy(AVDoc doc, void* data)
{
    // Copying leaves the selection as it is, so the list is not touched.
    if (AcroFormSelectionCopy != nullptr)
        AcroFormSelectionCopy(doc, data);
}

void AcroFormHookSelectionPaste(AVDoc doc)
{
    // While the flag is set, AcroForm_NotifPDPageDidAddAnnot collects the added fields instead of
    // starting anew with each. ClearDoc itself ignores the flag, so the old selection still goes
    // first.
    bPasteMode = true;
    ClearDoc(doc);
    // The flag is cleared also when the host's paste raises.
    try {
        if (AcroFormSelectionPaste != nullptr)
            AcroFormSelectionPaste(doc);
    } catch (...) {
        bPasteMode = false;
        throw;
    }
    bPasteMode = false;
}

// To be run once for each slot: a second run would save the hook as the host's procedure, and the
// hook would then call itself.
template <typename P>
void Hook(P& slot, P& saved, P hook)
{
    saved = slot;
    slot = ASCallbackCreateProto(P, hook);
}
}  // namespace

void InitAcroFormSelectionServerHook()
{
    DURING
        selServerAcroForm =
            AVDocGetSelectionServerByType(ASAtomFromString(nAdobeMajorVersion > 5 ? "Authoring" : "Fields"));
        if (selServerAcroForm != nullptr) {
            // A reference, since the slots have to be replaced in the host's own record.
            AVDocSelectionServerRec& s = *selServerAcroForm;
            Hook(s.GettingSelection, AcroFormGettingSelection, &AcroFormHookGettingSelection);
            Hook(s.LosingSelection, AcroFormLosingSelection, &AcroFormHookLosingSelection);
            Hook(s.AddedToSelection, AcroFormSelectionAddedTo, &AcroFormHookSelectionAddedTo);
            Hook(s.RemovedFromSelection, AcroFormSelectionRemovedFrom, &AcroFormHookSelectionRemovedFrom);
            Hook(s.SelectAll, AcroFormSelectAll, &AcroFormHookSelectAll);
            Hook(s.Delete, AcroFormSelectDelete, &AcroFormHookSelectDelete);
            Hook(s.Cut, AcroFormSelectionCut, &AcroFormHookSelectionCut);
            Hook(s.Copy, AcroFormSelectionCopy, &AcroFormHookSelectionCopy);
            Hook(s.Paste, AcroFormSelectionPaste, &AcroFormHookSelectionPaste);
        }
    HANDLER
    END_HANDLER
}

// Outside a paste a new field replaces the selection; during one it joins it. Three fields pasted
// together leave three in the list, while three added one by one leave the last. The list is that
// of the active document, since the notification names only the page.
void AcroForm_NotifPDPageDidAddAnnot(PDPage, PDAnnot annot, ASErrorCode, void*)
{
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr || pMainSelAcroFormFields == nullptr || !CDocAcroFormFields::IsAcroFormAnnotation(annot))
        return;
    if (!bPasteMode)
        pMainSelAcroFormFields->ClearAll(doc);
    pMainSelAcroFormFields->AddAnnotation(doc, annot);
}

// Without this the map would keep a list under the handle of a closed document.
void AcroForm_NotifAVDocWillClose(AVDoc doc, void*)
{
    if (pMainSelAcroFormFields != nullptr)
        pMainSelAcroFormFields->DropDocument(doc);
}
