// The property dialog's work on values: checks of typed values, the grid
// events, custom properties and ruler tabs added and deleted, and saving
// the working copy into every selected Block as one undo step.
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "editor/CMainPropertyDlg.h"
#include "editor/CMainPropertyGrid.h"
#include "editor/CNewPropertyDlg.h"
#include "editor/CTabDialogAppearance.h"
#include "editor/CTextflowRulerTab.h"
#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/CMarkupSelectionGroup.h"
#include "service/CService.h"

namespace {
// OnAddProperty compares with >=, so a 32nd tab can still be added while 31 exist, and the next
// attempt gets a message instead of a dialog.
constexpr int kMaxRulerTabs = 32;

// Grid and controls work in wxString, while the checks and property lookups here take std::string;
// the encoding is fixed to UTF-8 so that the result does not depend on the user's locale.
std::string Utf8(const wxString& s)
{
    return s.ToStdString(wxConvUTF8);
}

// Raises a flag for the length of a block and puts back the former value, not 0, on every way out.
// A scope nested in another therefore leaves the flag raised until the outer one ends.
struct FlagScope {
    explicit FlagScope(unsigned short& f) : flag(f), old(f) { flag = 1; }
    ~FlagScope() { flag = old; }
    unsigned short& flag;
    unsigned short old;
};
}  // namespace

// Checks the typed text against the property's modes and stores it in p when it passes; on failure
// p keeps its old value. The text is taken by value because it may be rewritten before it is
// stored. While bInternalChange is set the text is accepted unchecked and nothing is stored.
bool CMainPropertyDlg::ValidateValue(CMarkupProperties* p, wxString text)
{
    if (bInternalChange)
        return true;
    const std::string name = p->TagName();
    bool ok = true;
    if (text.empty() && (p->TagHasMode(TAG_REQUIRED) || (p->GetClass() & PROPCLASS_CUSTOM)))
        ok = false;
    // A stored position of -1000 or less is the one that OnPropertyGridChanged shows as text 25,
    // so this step has to come before the number checks and before the store.
    if (ok && name == "position")
        Service.Convert_wxauto2int(text, "-1000");
    if (ok && p->TagHasMode(TAG_NAME)) {
        // A true result means that the name is refused. This case has its own message and returns
        // at once, so the general alert further down does not follow it. Both messages are held
        // back while the dialog is being cancelled.
        if (Service.wxCheckKeyName(text, false)) {
            if (!bCancelling)
                Service.AlertNoteASText(Service.GetStringByID(1148));
            return false;
        }
    }
    const std::string value = Utf8(text);
    bool keyword = false;
    // A property whose type is exactly name plus number takes either a word from its list or a
    // number. A listed word skips the number checks, which it could not pass.
    if (ok && p->GetPDFType() == (TAG_NAME | TAG_NUMBER) && p->IsListValue(value))
        keyword = true;
    if (ok && !keyword && p->TagHasMode(TAG_NUMBER)) {
        std::string numbers = value;
        // The percent sign is removed just for the interval check. For "50%" the interval is
        // tested with "50", while the text stored at the end is still "50%".
        if (p->TagHasMode(TAG_PERCENT)) {
            if (!Service.CheckPercentageValue(value, true))
                ok = false;
            const size_t percent = numbers.find('%');
            if (percent != std::string::npos)
                numbers.erase(percent, 1);
        } else if (!Service.CheckPercentageValue(value, false)) {
            ok = false;
        }
        if (ok && !p->IsValueInInterval(numbers))
            ok = false;
        // Without the sequence mode exactly one element is allowed, so a pair of numbers is
        // refused here even if both lie in the interval.
        if (ok && !p->TagHasMode(TAG_SEQUENCE) && Service.GetSequenceElementsNum(numbers) != 1)
            ok = false;
    }
    // Three rules for the number of elements: a custom property needs at least one, a variable
    // count must lie between 1 and MaxNumOfValues(), and otherwise the count must equal the one
    // that p itself reports. This must run before the store, while p still holds the former value.
    if (ok && p->TagHasMode(TAG_FIXED_COUNT)) {
        const int count = Service.GetSequenceElementsNum(value);
        if (p->GetClass() & PROPCLASS_CUSTOM)
            ok = count >= 1;
        else if (p->TagHasMode(TAG_VARIABLE_COUNT))
            ok = count >= 1 && count <= p->MaxNumOfValues();
        else
            ok = count == p->GetSequenceElementsNum();
    }
    if (!ok) {
        if (!bCancelling)
            p->Alert(1051);
        return false;
    }
    p->wxTagValue(text);
    // ParsePropertyValue takes no argument and works from what the property holds, so it has to
    // follow the store.
    if (p->TagHasMode(TAG_COLOR))
        if (auto* colour = dynamic_cast<CColorSpaceProperty*>(p))
            colour->ParsePropertyValue();
    return true;
}

// Finds the property behind a grid row and passes the text on to ValidateValue. Categories and
// rows without a property have nothing to check and are accepted. The category test must come
// first, because the client data of a category is a number and not a property pointer.
bool CMainPropertyDlg::ValidateGridProperty(wxPGProperty* row, wxString text)
{
    if (bInternalChange || row == nullptr || row->IsCategory())
        return true;
    auto* p = static_cast<CMarkupProperties*>(row->GetClientData());
    if (p == nullptr)
        return true;
    // The row shows a list text, but the property is stored as the number that GetListValueNth
    // returns for that text.
    if (p->IsTagName("textrendering"))
        text = wxString::Format("%i", p->GetListValueNth(Utf8(text)));
    return ValidateValue(p, text);
}

// Runs before the grid accepts a new value. A value that passes has already been written to the
// property in ValidateValue, so OnPropertyGridChanged can read it from there afterwards.
void CMainPropertyDlg::OnPropertyGridChanging(wxPropertyGridEvent& event)
{
    if (bInternalChange)
        return;
    wxPGProperty* row = event.GetProperty();
    if (row == nullptr || row->IsCategory() || row->GetClientData() == nullptr)
        return;
    auto* p = static_cast<CMarkupProperties*>(row->GetClientData());
    wxVariant value = event.GetValue();
    const wxString text = row->ValueToString(value);
    if (!ValidateGridProperty(row, text)) {
        // The veto keeps the typed value out of the row. During an apply the editor stays in the
        // faulty property; otherwise no extra failure behaviour is asked for. The flag is raised
        // while the stored value is shown again, so that the handlers here ignore events this may
        // cause.
        event.Veto();
        event.SetValidationFailureBehavior(bApplying ? wxPG_VFB_STAY_IN_PROPERTY : 0);
        FlagScope internal(bInternalChange);
        pGrid->ShowStoredValue(row, p);
        return;
    }
    // Reached just for an accepted value, so the ruler group and the buttons do not react to a
    // refused method.
    if (p->IsTagName("hortabmethod"))
        ChangeHortabMethod(text);
}

// Text 40 is the method that uses ruler tabs. Choosing it shows the tab group and the Add button;
// Delete stays disabled because the selected row is the method and not a tab.
void CMainPropertyDlg::ChangeHortabMethod(const wxString& text)
{
    const bool ruler = text == Service.GetwxStringByID(40);
    pGrid->ShowRulerGroup(ruler);
    ShowAddDelete(ruler, false);
}

// Adjusts how an accepted value looks in the row; the property itself is not changed here. The
// Create button is enabled for each change the user makes, with or without such an adjustment.
void CMainPropertyDlg::OnPropertyGridChanged(wxPropertyGridEvent& event)
{
    if (bInternalChange)
        return;
    wxPGProperty* row = event.GetProperty();
    auto* p = row != nullptr ? static_cast<CMarkupProperties*>(row->GetClientData()) : nullptr;
    if (p != nullptr) {
        FlagScope internal(bInternalChange);
        if (p->IsTagName("position")) {
            // A stored "-1000" is shown as text 25, while "12" stays as it is.
            if (std::atof(p->TagValue().c_str()) <= -1000)
                row->SetValueFromString(Service.GetwxStringByID(25));
        } else if (p->IsTagName("tabalignchar")) {
            const std::string v = p->TagValue();
            char* end = nullptr;
            const long code = std::strtol(v.c_str(), &end, 10);
            // A number of two or more digits is taken as a character code: "46" is shown as ".". A
            // single character such as "7" stands for itself and is left alone. The end test
            // rejects texts with anything after the digits, and the mask keeps the low 16 bits of
            // the code.
            if (v.size() > 1 && end != nullptr && *end == '\0')
                row->SetValueFromString(wxString(static_cast<wchar_t>(code & 0xFFFF)));
        }
    }
    EnableCreateBtn(true);
}

void CMainPropertyDlg::OnPropertyGridSelected(wxPropertyGridEvent& event)
{
    wxPGProperty* row = event.GetProperty();
    ProcessSelected(pGrid->GetGrid(), row, row != nullptr ? row->GetValueAsString() : wxString());
}

// Returns 1 for the custom properties, 2 for the ruler tabs and 0 for everything else.
// OnAddProperty and ProcessSelected base their choice on this.
int CMainPropertyDlg::GetGridPropertyClassType(wxPGProperty* row) const
{
    if (row == nullptr)
        return 0;
    if (!row->IsCategory()) {
        const auto* p = static_cast<const CMarkupProperties*>(row->GetClientData());
        if (p == nullptr)
            return 0;
        if (p->GetClass() & PROPCLASS_CUSTOM)
            return 1;
        // Both bits must be set, so a row that shares just one of them is not a tab. New tabs get
        // exactly this class in OnAddProperty.
        if ((p->GetClass() & 0x8008) == 0x8008)
            return 2;
        return 0;
    }
    // Categories carry no property, so they are recognised by label. The walk goes up through the
    // parents, which lets a category nested in one of the two groups count as part of it.
    for (wxPGProperty* g = row; g != nullptr && !g->IsRoot(); g = g->GetParent()) {
        if (g->GetLabel() == Service.GetwxStringByID(1268))
            return 1;
        if (g->GetLabel() == Service.GetwxStringByID(1412))
            return 2;
    }
    return 0;
}

// Decides whether Add and Delete are visible and whether Delete is enabled for the selected row.
// With no row the buttons stay as they were.
void CMainPropertyDlg::ProcessSelected(wxPropertyGrid*, wxPGProperty* row, const wxString& text)
{
    const int kind = GetGridPropertyClassType(row);
    ValidateActiveCustomProperty();
    if (row == nullptr)
        return;
    selectedRowName = row->GetName();
    const CMarkupProperties* method = pWorkingCopy != nullptr ? pWorkingCopy->GetProperty("hortabmethod") : nullptr;
    const wxString ruler = Service.GetwxStringByID(40);
    // Tells whether the ruler method is in force, going by the working copy. If the list has no
    // "hortabmethod", the kind of the row decides instead.
    auto rulerOn = [&] { return method != nullptr ? method->wxTagValue() == ruler : (kind == 1 || kind == 2); };
    bool show = false;
    bool enableDelete = false;
    if (!row->IsCategory()) {
        const auto* p = static_cast<const CMarkupProperties*>(row->GetClientData());
        // The mask drops the low byte, which holds the kind bits, and leaves the group: 0x40808
        // becomes 0x40800, the key of category 1402. In that group Add may appear but Delete stays
        // disabled. The method row is judged by the text passed in, its neighbours by the stored
        // method.
        if (p != nullptr && (p->GetClass() & 0xFFFFFF00u) == 0x40800) {
            show = p->IsTagName("hortabmethod") ? text == ruler : rulerOn();
        } else {
            show = enableDelete = (kind == 1 || kind == 2);
        }
    } else if (row->GetLabel() == Service.GetwxStringByID(1402)) {
        show = rulerOn();
    } else {
        // A custom or ruler category offers Add, but Delete stays disabled, as OnDeleteProperty
        // does nothing for a category.
        show = kind == 1 || kind == 2;
    }
    ShowAddDelete(show, enableDelete);
}

bool CMainPropertyDlg::IsKeyNameExists(const std::string& name) const
{
    return pWorkingCopy != nullptr && pWorkingCopy->GetProperty(name) != nullptr;
}

bool CMainPropertyDlg::IswxKeyNameExists(const wxString& name) const
{
    return IsKeyNameExists(Utf8(name));
}

// The selected row decides what is added: a custom property for kind 1, a ruler tab for kind 2 or
// for the "hortabmethod" row. The new property belongs to this method until AddNewProperty
// receives it; if the dialog is not accepted, or name or value is empty, it is deleted here.
void CMainPropertyDlg::OnAddProperty(wxCommandEvent&)
{
    wxPGProperty* row = pGrid->GetGrid()->GetSelection();
    if (row == nullptr || pWorkingCopy == nullptr)
        return;
    const int kind = GetGridPropertyClassType(row);
    if (kind == 1) {
        auto* p = new CMarkupProperties();
        CNewPropertyDlg dialog(this, p);
        dialog.Initialize();
        if (RunValueDialog(&dialog) == 5100 && !p->TagName().empty() && !p->TagValue().empty()) {
            p->SetClass(0x403C);
            // The name is copied before p is handed over. The row is then built from the property
            // found in the list under that name, so that grid and working copy refer to the same
            // object.
            const std::string name = p->TagName();
            pWorkingCopy->AddNewProperty(p, false);
            if (CMarkupProperties* added = pWorkingCopy->GetProperty(name))
                pGrid->AppendCustomProperty(added);
            EnableCreateBtn(true);
        } else {
            delete p;
        }
        return;
    }
    if (kind == 0) {
        const auto* p = row->IsCategory() ? nullptr : static_cast<const CMarkupProperties*>(row->GetClientData());
        if (p == nullptr || !p->IsTagName("hortabmethod"))
            return;
    }
    if (pWorkingCopy->GetTextflowRulerSize() >= kMaxRulerTabs) {
        Service.AlertNoteASText(Service.GetStringByID(1180));
        return;
    }
    const std::string tab = Service.GetStringByID(1174);
    int n = 1;
    std::string name;
    // Takes the first free number, so gaps are filled: if tabs 1 and 3 exist, the new one gets 2.
    // The same number goes into the description.
    for (;; ++n) {
        name = tab + " " + std::to_string(n);
        if (pWorkingCopy->GetProperty(name) == nullptr)
            break;
    }
    wxString description = wxString::Format(Service.GetwxStringByID(1175), n);
    auto* p = new CMarkupProperties(name, "0 left", Utf8(description), 0x8008, 0x1000028);
    CTextflowRulerTab rulerTab(p, pWorkingCopy);
    const int result = CTextflowRulerTab::RunDialog(this, &rulerTab, false);
    if (result == 5100 && !p->TagName().empty() && !p->TagValue().empty()) {
        pWorkingCopy->AddNewProperty(p, false);
        // The wrapper is made anew around the property that the list now holds, for the same
        // reason as with custom properties. The row is appended first and then sorted into place.
        CTextflowRulerTab added(pWorkingCopy->GetProperty(name), pWorkingCopy);
        pGrid->AppendTFRulerProperty(&added);
        pGrid->SortTFRulerProperties();
        pGrid->ExpandRulerGroup();
        EnableCreateBtn(true);
    } else {
        delete p;
    }
}

// Removes the selected property from the working copy and its row from the grid. The Blocks
// themselves stay unchanged until SaveAll runs.
void CMainPropertyDlg::OnDeleteProperty(wxCommandEvent&)
{
    wxPropertyGrid* grid = pGrid->GetGrid();
    wxPGProperty* row = grid->GetSelection();
    if (row == nullptr)
        return;
    // The parent must be read now, because the row no longer exists after DeleteProperty. The
    // selection is dropped before the row goes and then moves to the parent, which gives the next
    // Add a row to take its kind from.
    wxPGProperty* parent = row->GetParent();
    JumpOffGrid();
    if (row->IsCategory())
        return;
    auto* p = static_cast<CMarkupProperties*>(row->GetClientData());
    if (p != nullptr && pWorkingCopy != nullptr)
        pWorkingCopy->RemoveProperty(p->TagName());
    pGrid->SelectRow(nullptr, false);
    pGrid->DeleteProperty(row);
    if (parent != nullptr && !parent->IsRoot())
        pGrid->SelectRow(parent, true);
    EnableCreateBtn(true);
}

// Does more than check: it moves the header fields and the open cell editor into the working copy,
// saves, and then closes or refreshes the dialog according to its mode. A false result leaves the
// dialog open.
bool CMainPropertyDlg::Validate()
{
    if (pWorkingCopy == nullptr)
        return false;
    ValidateActiveCustomProperty();
    if (CMarkupProperties* name = pWorkingCopy->GetProperty("Name")) {
        const wxString text = pName->GetValue();
        // The name is looked up on the page just when it has changed. An unchanged name may be
        // known there through the Block itself and must not be refused for that.
        if (text != name->wxTagValue()) {
            if (Service.IsBlockNameKnownInActivePage(Utf8(text))) {
                Service.AlertNoteASText(Service.GetStringByID(1066));
                return false;
            }
            name->wxTagValue(text);
        }
    }
    if (CMarkupProperties* d = pWorkingCopy->GetProperty("Description"))
        if (pDescription->GetValue() != d->wxTagValue())
            d->wxTagValue(pDescription->GetValue());
    if (CMarkupProperties* s = pWorkingCopy->GetProperty("Subtype")) {
        const wxString chosen = pType->GetStringSelection();
        if (!chosen.empty() && chosen != s->wxTagValue())
            s->wxTagValue(chosen);
    }
    // Text in an open cell editor has not reached the working copy yet, so it must be committed
    // before SaveAll. The commit goes through the same grid events as normal typing.
    if (pGrid->GetGrid()->GetSelection() != nullptr) {
        pGrid->GetGrid()->CommitChangesFromEditor();
        pGrid->SelectRow(nullptr, false);
    }
    const bool saved = SaveAll();
    if (saved) {
        const bool closeOnApply = pCloseOnApply->GetValue();
        EnableCreateBtn(false);
        Service.SetConfigurationBool("CloseOnApply", closeOnApply);
        if (mode == kModalDialog) {
            if (IsModal())
                EndModal(5100);
            Enable(false);
            if (pMainDlgAppearance != nullptr)
                pMainDlgAppearance->BringDocToFront();
        } else if (closeOnApply) {
            // The state is read before Hide(), so that a closing event is sent just for a dialog
            // that was visible.
            const bool wasShown = IsShown();
            Hide();
            if (wasShown)
                NotifyClosed("apply");
            if (pMainDlgAppearance != nullptr)
                pMainDlgAppearance->BringDocToFront();
        } else {
            if (pMainDlgAppearance != nullptr)
                pMainDlgAppearance->BringDocToFront();
            // The dialog stays open here, and the values in the grid are now the saved ones, so
            // their modified marks are removed.
            pGrid->GetGrid()->ClearModifiedStatus();
            pGrid->GetGrid()->Refresh();
        }
    }
    return saved;
}

// Writes the working copy into each selected Block that is not locked. It needs a working copy,
// which Validate checks beforehand. The result is true on every path, also when nothing is
// selected or all Blocks are locked.
bool CMainPropertyDlg::SaveAll()
{
    AVDoc doc = pMainDlgAppearance != nullptr ? pMainDlgAppearance->GetAVDoc() : AVAppGetActiveDoc();
    CMarkupPageCollection* pc = Service.GetDocMarkupPageCollection(doc);
    // Opens the backup group before the loop; SetUndoBackupGroup follows after it. All Blocks
    // saved in between thus share one undo step.
    if (pc != nullptr)
        pc->ActivateBackupGroup();
    CMarkupPageCollection* drawn = pc;
    const bool multiple = pSelection != nullptr && pSelection->GetSize() > 1;
    const int count = pSelection != nullptr ? pSelection->GetSize() : 0;
    for (int i = 0; i < count; ++i) {
        CMarkupBlock* block = pSelection->GetNthBlock(i);
        if (block == nullptr || block->Lock())
            continue;
        pShownBlock = block;
        // The backup must be taken before the property list is touched. Comparing the pointer
        // makes sure that the Block found under this id in the document's collection is the very
        // one being edited.
        if (pc != nullptr && pc->GetBlock(block->BlockID()) == block)
            pc->AddBlockForBackup(block, kBackupProperties);
        CMarkupBlockProperties* list = block->PropertyList();

        bool textflow = false;
        // "Textline" and "Textflow" are choices of the dialog, not stored kinds. Both become the
        // kind in text 85, with "textflow" set to false or true. As this rewrites the working
        // copy, the second Block of a selection takes the last branch and reads the flag back.
        if (CMarkupProperties* subtype = pWorkingCopy->GetProperty("Subtype")) {
            if (subtype->IsTagName("Subtype") && subtype->TagValue() == "Textline") {
                subtype->TagValue(Service.GetStringByID(85));
                if (CMarkupProperties* tf = pWorkingCopy->GetProperty("textflow"))
                    tf->TagValue("false");
            } else if (subtype->TagValue() == "Textflow") {
                subtype->TagValue(Service.GetStringByID(85));
                if (CMarkupProperties* tf = pWorkingCopy->GetProperty("textflow"))
                    tf->TagValue("true");
                textflow = true;
            } else if (subtype->TagValue() == Service.GetStringByID(85)) {
                const CMarkupProperties* tf = pWorkingCopy->GetProperty("textflow");
                textflow = tf != nullptr && tf->TagBoolValue();
            }
        }
        // The limit that fits the kind of text is copied into "shrinklimit", for instance from
        // "shrinklimit_tf" for a textflow. A default value is not copied.
        const CMarkupProperties* limit = pWorkingCopy->GetProperty(textflow ? "shrinklimit_tf" : "shrinklimit_tl");
        if (limit != nullptr && !limit->IsDefault())
            if (CMarkupProperties* legacy = pWorkingCopy->GetProperty("shrinklimit"))
                legacy->TagValue(limit->TagValue());

        // Marks which values differ from the Block's own. This needs the old list, so it must come
        // before ClearAllProperties.
        for (int k = 0; k < pWorkingCopy->GetNumOfNames(); ++k) {
            CMarkupProperties* p = pWorkingCopy->GetProperty(pWorkingCopy->GetNthName(k));
            if (p == nullptr)
                continue;
            if (const CMarkupProperties* own = list->GetProperty(p->TagName()))
                p->Invalidated(own->TagValue() != p->TagValue());
        }
        // A single Block gets the working copy as its whole list, so the old entries go first and
        // a property deleted in the dialog does not survive. With several Blocks the list is kept,
        // and just the properties with TAG_MULTI_EDIT are written over it.
        if (!multiple)
            list->ClearAllProperties(false);
        for (int k = 0; k < pWorkingCopy->GetNumOfNames(); ++k) {
            CMarkupProperties* p = pWorkingCopy->GetProperty(pWorkingCopy->GetNthName(k));
            if (p == nullptr)
                continue;
            if (multiple && !p->TagHasMode(TAG_MULTI_EDIT))
                continue;
            // Just a changed rectangle is converted from the form used in the dialog; one equal to
            // the Block's own value is copied as it stands.
            if (p->IsTagName("Rect") && p->Invalidated())
                p->TagValue(Service.TransformBlockRectPropertyFromUI(p->TagValue(), doc));
            CMarkupProperties* copy = nullptr;
            // Each Block gets its own copies. A colour property must be copied as its own class,
            // since a plain CMarkupProperties copy would lose the colour part.
            if (p->TagHasMode(TAG_COLOR) && dynamic_cast<CColorSpaceProperty*>(p) != nullptr)
                copy = new CColorSpaceProperty(static_cast<const CColorSpaceProperty*>(p));
            else
                copy = new CMarkupProperties(p);
            list->AddNewProperty(copy, false);
        }
        // Just a single edited Block passes its list to the defaults; a multiple selection writes
        // a part of the properties and is left out.
        if (!multiple && pMrkupCollectionMap != nullptr)
            if (CDefaultPropertiesCollection* defaults = pMrkupCollectionMap->DefaultPropCollection())
                defaults->DefaultPropertiesList(list);
        block->UpdateBlocksPosition(0);
        if (CMarkupPageCollection* own = block->PageCollectionRefernce()) {
            own->Validate(false);
            drawn = own;
        }
    }
    // Refreshes the collection of the last Block saved, or the document's collection if no Block
    // supplied one.
    if (drawn != nullptr)
        drawn->InvalidateChanged();
    if (pc != nullptr)
        pc->SetUndoBackupGroup();
    return true;
}
