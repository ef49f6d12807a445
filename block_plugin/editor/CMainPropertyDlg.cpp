// The Block property dialog: layout, filling and emptying, the header, and
// the buttons that are not about values (those are in
// CMainPropertyDlg_values.cpp).
#include "editor/CMainPropertyDlg.h"

#include <kestro_host/Host.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "editor/CMainPropertyGrid.h"
#include "editor/CTabDialogAppearance.h"
#include "editor/wxCustomPropertyDialog.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupSelectionGroup.h"
#include "service/CService.h"

// Expand and Collapse share one handler, which tells them apart by the event's ID.
wxBEGIN_EVENT_TABLE(CMainPropertyDlg, wxDialog)
    EVT_TEXT(ID_BLOCKNAME, CMainPropertyDlg::OnBlockNameText)
    EVT_TEXT(ID_DESCRIPTION, CMainPropertyDlg::OnDescriptionText)
    EVT_TEXT(ID_GRID, CMainPropertyDlg::OnGridTextUpdated)
    EVT_CHOICE(ID_TYPE, CMainPropertyDlg::OnTypeChoice)
    EVT_BUTTON(ID_EXPAND_ALL, CMainPropertyDlg::OnExpandAll)
    EVT_BUTTON(ID_COLLAPSE_ALL, CMainPropertyDlg::OnExpandAll)
    EVT_BUTTON(ID_ADD, CMainPropertyDlg::OnAddProperty)
    EVT_BUTTON(ID_DELETE, CMainPropertyDlg::OnDeleteProperty)
    EVT_PG_CHANGED(ID_GRID, CMainPropertyDlg::OnPropertyGridChanged)
    EVT_PG_CHANGING(ID_GRID, CMainPropertyDlg::OnPropertyGridChanging)
    EVT_PG_SELECTED(ID_GRID, CMainPropertyDlg::OnPropertyGridSelected)
    EVT_PG_LABEL_EDIT_BEGIN(ID_GRID, CMainPropertyDlg::OnPropertyGridLabelEdit)
    EVT_PG_LABEL_EDIT_ENDING(ID_GRID, CMainPropertyDlg::OnPropertyGridLabelEdit)
    EVT_BUTTON(ID_RESET, CMainPropertyDlg::OnResetAll)
    EVT_BUTTON(ID_CREATE, CMainPropertyDlg::OnOk)
    EVT_BUTTON(ID_CANCEL, CMainPropertyDlg::OnCancel)
wxEND_EVENT_TABLE()

namespace {
wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

// Sets a flag for the life of a scope.
struct FlagScope {
    // Restores the previous value instead of zero, so scopes can nest: OnResetAll holds the flag
    // while AssignGroup opens a scope of its own, and the inner one must not clear it early.
    explicit FlagScope(unsigned short& f) : flag(f), old(f) { flag = 1; }
    ~FlagScope() { flag = old; }
    unsigned short& flag;
    unsigned short old;
};
}  // namespace

// Creates and places the controls but loads no block data; AssignGroup does that and also sets the
// labels and states that depend on the mode.
CMainPropertyDlg::CMainPropertyDlg(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                                   CMarkupSelectionGroup* selection, MainDialogMode m)
    : wxDialog(parent, wxID_ANY, Text(1116), pos, size, wxCAPTION | wxRESIZE_BORDER, "CMainPropertyDlg"),
      mode(m), pSelection(selection)
{
    auto* nameLabel = new wxStaticText(this, ID_BLOCKNAME_LABEL, Text(1320));
    pName = new wxTextCtrl(this, ID_BLOCKNAME, wxEmptyString, wxDefaultPosition, wxSize(210, 24));
    auto* typeLabel = new wxStaticText(this, ID_TYPE_LABEL, Text(1321));
    // The toolkit's own height: a choice of 24 pixels clips its text.
    pType = new wxChoice(this, ID_TYPE, wxDefaultPosition, wxSize(210, -1));
    auto* descLabel = new wxStaticText(this, ID_DESCRIPTION_LABEL, Text(1322));
    pDescription = new wxTextCtrl(this, ID_DESCRIPTION, wxEmptyString, wxDefaultPosition, wxSize(210, 24));
    auto* propLabel = new wxStaticText(this, ID_PROPERTIES_LABEL, Text(1323));
    pExpand = new wxButton(this, ID_EXPAND_ALL, Text(1346), wxDefaultPosition, wxSize(120, 20));
    pCollapse = new wxButton(this, ID_COLLAPSE_ALL, Text(1347), wxDefaultPosition, wxSize(120, 20));
    pAdd = new wxButton(this, ID_ADD, Text(1324), wxDefaultPosition, wxSize(100, 20));
    pDelete = new wxButton(this, ID_DELETE, Text(1325), wxDefaultPosition, wxSize(100, 20));
    // The description box comes once the grid has its size: sized before,
    // its controls would get negative widths.
    pGrid = new CMainPropertyGrid(this, ID_GRID, wxDefaultPosition, wxSize(700, 500),
                                  wxPG_BOLD_MODIFIED | wxPG_STATIC_SPLITTER, "wxPropertyGridManager");
    pCloseOnApply = new wxCheckBox(this, ID_CLOSE_ON_APPLY, Text(1327));
    pCloseOnApply->SetValue(Service.GetConfigurationBool("CloseOnApply"));
    pCreate = new wxButton(this, ID_CREATE, Text(1328), wxDefaultPosition, wxSize(100, 24));
    pCancel = new wxButton(this, ID_CANCEL, Text(1348), wxDefaultPosition, wxSize(100, 24));
    pReset = new wxButton(this, ID_RESET, Text(1329), wxDefaultPosition, wxSize(100, 24));

    auto* main = new wxFlexGridSizer(7, 1, 0, 0);
    main->AddGrowableCol(0);
    // Rows count from 0: header, spacer, button row, then the grid as row 3, which takes all the
    // extra height.
    main->AddGrowableRow(3);
    auto* head = new wxFlexGridSizer(2, 2, 5, 10);
    head->AddGrowableCol(1);
    head->Add(nameLabel, 0, wxEXPAND | wxTOP | wxLEFT, 8);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameRow->Add(pName, 1, wxEXPAND | wxALL, 5);
    nameRow->AddSpacer(5);
    nameRow->Add(typeLabel, 0, wxEXPAND | wxTOP, 8);
    nameRow->AddSpacer(5);
    nameRow->Add(pType, 1, wxEXPAND | wxALL, 5);
    head->Add(nameRow, 0, wxEXPAND);
    head->Add(descLabel, 0, wxEXPAND | wxTOP | wxLEFT, 8);
    head->Add(pDescription, 0, wxEXPAND | wxALL, 5);
    main->Add(head, 0, wxEXPAND);
    main->AddSpacer(5);
    auto* propRow = new wxBoxSizer(wxHORIZONTAL);
    propRow->Add(propLabel, 0, wxALIGN_BOTTOM | wxLEFT, 3);
    propRow->AddSpacer(21);
    propRow->Add(pExpand, 0, wxALIGN_BOTTOM | wxLEFT | wxRIGHT, 5);
    propRow->Add(pCollapse, 0, wxALIGN_BOTTOM);
    propRow->AddStretchSpacer();
    propRow->Add(pAdd, 0, wxEXPAND);
    propRow->Add(pDelete, 0, wxEXPAND | wxLEFT, 5);
    main->Add(propRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* gridRow = new wxBoxSizer(wxHORIZONTAL);
    gridRow->Add(pGrid, 1, wxEXPAND | wxALL, 5);
    main->Add(gridRow, 0, wxEXPAND);
    main->Add(pCloseOnApply, 0, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(pCreate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddSpacer(10);
    buttons->Add(pCancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddSpacer(10);
    buttons->Add(pReset, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    main->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    SetSizer(main);
    main->SetSizeHints(this);
    // The description box is switched on only after the first SetSizeHints has given the grid its
    // size; the second call then takes the box into account.
    pGrid->SetWindowStyleFlag(pGrid->GetWindowStyleFlag() | wxPG_DESCRIPTION);
    pGrid->SetDescBoxHeight(70);
    main->SetSizeHints(this);
    // Both buttons stay hidden until ShowAddDelete shows them.
    pAdd->Hide();
    pDelete->Hide();
    // Esc is turned into a click on Cancel, so it goes through OnCancel like the button itself.
    SetEscapeId(ID_CANCEL);
    SetAffirmativeId(ID_CREATE);
}

CMainPropertyDlg::~CMainPropertyDlg()
{
    // The rows point into the working copy: they go first.
    {
        // Clearing can raise grid events; the flag lets handlers that test it ignore them.
        FlagScope internal(bInternalChange);
        pGrid->ClearRows();
    }
    delete pWorkingCopy;
    pWorkingCopy = nullptr;
}

// Loads a selection: sets the buttons for the mode, makes a working copy of the shown block's
// properties, works out the class of the whole selection and rebuilds the grid from the copy. It
// is also the way to reset, as a new call replaces the copy and the edits in it.
void CMainPropertyDlg::AssignGroup(CMarkupSelectionGroup* selection, MainDialogMode m)
{
    bEmpty = 0;
    bCancelling = 0;
    pSelection = selection;
    mode = m;
    bMultiple = selection != nullptr && selection->GetSize() > 1;
    // In the modeless dialog the enabled Create button is also the mark for unsaved changes. A
    // single block starts without it, while several blocks start with it set; in the modal dialog
    // the button is enabled from the start.
    if (mode == kModelessDialog) {
        pCreate->SetLabel(Text(1330));
        pCreate->Enable(bMultiple != 0);
        pCancel->SetLabel(Text(1331));
    } else {
        pCreate->SetLabel(Text(1328));
        pCreate->Enable(true);
        pCancel->SetLabel(Text(1348));
    }
    pReset->Enable(true);
    // Name, type and description belong to one block, so they are locked when several are
    // selected.
    EnableHeader(!bMultiple);
    pShownBlock = selection != nullptr ? selection->GetSelectedBlock() : nullptr;
    if (pShownBlock == nullptr)
        return;

    pBlockList = pShownBlock->PropertyList();
    // A value of "shrinklimit" that is not the default is carried over to "shrinklimit_tf" if
    // textflow is true, otherwise to "shrinklimit_tl". This writes to the block's own list and
    // must come before the copy is made, or the grid would not show the carried value.
    if (CMarkupProperties* legacy = pBlockList->GetProperty("shrinklimit")) {
        const CMarkupProperties* tf = pBlockList->GetProperty("textflow");
        const char* target = (tf != nullptr && tf->TagBoolValue()) ? "shrinklimit_tf" : "shrinklimit_tl";
        if (!legacy->IsDefault())
            if (CMarkupProperties* t = pBlockList->GetProperty(target))
                t->TagValue(legacy->TagValue());
    }
    auto* copy = new CMarkupBlockProperties(pShownBlock->BlockID(), pBlockList);

    PropertyClass c = mode == kModelessDialog && pMainDlgAppearance != nullptr ? pMainDlgAppearance->ActiveTab()
                                                                               : activeClass;
    // The high byte is kept from the active tab or the last class, and the low byte comes from the
    // block. With c at 0x0104 and a list class of 0x0010, the result is 0x0110.
    c = (c & 0xFF00) | copy->PropertyListClass();
    if (bMultiple) {
        // The classes of the other blocks are combined by OR, so the result covers each kind found
        // in the selection. The shown block is skipped because its class is already in.
        for (int i = 0; i < selection->GetSize(); ++i) {
            CMarkupBlock* b = selection->GetNthBlock(i);
            if (b == nullptr || b == pShownBlock)
                continue;
            c |= b->PropertyList()->PropertyListClass();
        }
    }
    activeClass = c;

    {
        // The order matters: the rows point into the old working copy, so they are cleared before
        // it is deleted, and only then is the grid filled from the new one.
        FlagScope internal(bInternalChange);
        pGrid->ClearRows();
        delete pWorkingCopy;
        pWorkingCopy = copy;
        pGrid->AssignMainTree(pWorkingCopy, selectedRowName, true);
    }
    // Must follow the change of pWorkingCopy, because SetCaption also writes "textflow" into it.
    SetCaption(activeClass);
    pExpand->Enable(true);
    pCollapse->Enable(true);
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ActiveTab(activeClass);
    Refresh();
    Update();
    bFilled = 1;
}

// Puts the dialog into its state without a selection. The rows are hidden rather than cleared and
// the working copy stays alive, since the rows still point into it.
void CMainPropertyDlg::EmptyDialog(bool)
{
    // Comes first, so that an open cell editor is committed while the block pointers are still
    // set.
    JumpOffGrid();
    pSelection = nullptr;
    pShownBlock = nullptr;
    pBlockList = nullptr;
    bMultiple = 0;
    activeClass = 0x104;
    bEmpty = 1;
    {
        FlagScope internal(bInternalChange);
        pName->Enable(false);
        pName->ChangeValue(wxEmptyString);
        pType->Enable(false);
        pType->Clear();
        pDescription->Enable(false);
        pDescription->ChangeValue(wxEmptyString);
    }
    ShowAddDelete(false, false);
    pExpand->Enable(false);
    pCollapse->Enable(false);
    {
        FlagScope internal(bInternalChange);
        // The state of the groups is recorded before HideAll changes what is visible.
        pGrid->KeepGroupStatus();
        pGrid->HideAll();
    }
    // Also makes HasUnsavedChanges return false.
    pCreate->Enable(false);
    pReset->Enable(false);
}

// The enabled state of the Create button is the only record of changes, so enabling or disabling
// it for any other reason changes this answer too.
bool CMainPropertyDlg::HasUnsavedChanges() const
{
    return pCreate->IsEnabled();
}

void CMainPropertyDlg::EnableCreateBtn(bool enable)
{
    pCreate->Enable(enable);
}

void CMainPropertyDlg::EnableHeader(bool enable)
{
    pName->Enable(enable);
    pName->Refresh();
    pName->Update();
    pType->Enable(enable);
    pDescription->Enable(enable);
}

// Commits an open cell editor and moves the focus to the name field. Handlers call it before they
// read, hide or replace rows, as a value still being typed would otherwise not be in the property
// yet.
void CMainPropertyDlg::JumpOffGrid()
{
    const bool wasEnabled = pName->IsEnabled();
    // A disabled control cannot take the focus, so the name field is enabled for the moment and
    // then put back as it was.
    pName->Enable(true);
    {
        // With the flag set, OnGridTextUpdated does not take the events of this commit for a new
        // edit by the user.
        FlagScope internal(bInternalChange);
        if (pGrid->GetGrid()->IsEditorFocused() || pGrid->GetGrid()->GetSelection() != nullptr)
            pGrid->GetGrid()->CommitChangesFromEditor();
        pName->SetFocus();
    }
    pName->Enable(wasEnabled);
}

// Sets the title from the kind in the low byte; a value that is none of the four kinds gets the
// general title. It does more than its name says: for the two text kinds it also sets "textflow"
// in the working copy, to "false" for a text line and "true" for a text flow, so that the property
// agrees with the type.
void CMainPropertyDlg::SetCaption(PropertyClass c)
{
    int title = 1116;
    const char* textflow = nullptr;
    switch (c & 0xFF) {
    case PROPCLASS_TEXTLINE:
        title = 1117;
        textflow = "false";
        break;
    case PROPCLASS_TEXTFLOW:
        title = 1172;
        textflow = "true";
        break;
    case PROPCLASS_IMAGE:
        title = 1118;
        break;
    case PROPCLASS_PDF:
        title = 1119;
        break;
    default:
        break;
    }
    SetTitle(Text(title));
    if (textflow != nullptr && pWorkingCopy != nullptr)
        if (CMarkupProperties* p = pWorkingCopy->GetProperty("textflow"))
            p->TagValue(textflow);
}

// Returns true if p is one of the three properties shown above the grid, whether or not fill is
// set. With fill false it is a pure test and leaves the controls alone.
bool CMainPropertyDlg::HeadProperty(CMarkupProperties* p, bool fill)
{
    if (p->IsTagName("Name")) {
        if (fill) {
            FlagScope internal(bInternalChange);
            pName->ChangeValue(p->wxTagValue());
        }
        return true;
    }
    if (p->IsTagName("Subtype")) {
        // No flag is needed here: filling a wxChoice and selecting in it by code raise no choice
        // event.
        if (fill) {
            pType->Clear();
            for (int i = 0; i < p->GetValueListSize(); ++i)
                pType->Append(p->wxGetNthListValue(i));
            pType->SetStringSelection(p->wxTagValue());
        }
        return true;
    }
    if (p->IsTagName("Description")) {
        if (fill) {
            FlagScope internal(bInternalChange);
            pDescription->ChangeValue(p->wxTagValue());
        }
        return true;
    }
    return false;
}

void CMainPropertyDlg::OnTypeChoice(wxCommandEvent&)
{
    const wxString chosen = pType->GetStringSelection();
    // An open cell is committed before SetHidden changes which rows are visible.
    JumpOffGrid();
    PropertyClass kind = 0;
    if (chosen == "Textline")
        kind = PROPCLASS_TEXTLINE;
    else if (chosen == "Textflow")
        kind = PROPCLASS_TEXTFLOW;
    else if (chosen == "Image")
        kind = PROPCLASS_IMAGE;
    else if (chosen == "PDF")
        kind = PROPCLASS_PDF;
    // Only the kind in the low byte changes; the high byte stays, so the same tab remains active.
    // A choice that matches none of the four names gives kind 0.
    const PropertyClass c = kind | (activeClass & 0xFF00);
    // Choosing the current type again does not mark the dialog as changed.
    if (c != activeClass) {
        activeClass = c;
        pGrid->SetHidden(kind, false);
        EnableCreateBtn(true);
    }
    SetCaption(activeClass);
}

void CMainPropertyDlg::OnBlockNameText(wxCommandEvent&)
{
    if (bInternalChange)
        return;
    wxString text = pName->GetValue();
    // If the check reports the name, the user is told and the field is refilled with text as it
    // stands after the check.
    if (Service.wxCheckKeyName(text, false)) {
        Service.AlertNoteASText(Service.GetStringByID(1148));
        {
            FlagScope internal(bInternalChange);
            pName->ChangeValue(text);
        }
        // Replacing the text moves the caret, so it is set again, one place before the end: 2 for
        // "abc". An empty field gives 0, never a negative position.
        const long last = pName->GetLastPosition();
        pName->SetInsertionPoint(last > 0 ? last - 1 : 0);
    }
    // Only a name that differs from the working copy marks a change. Typing the old name again
    // does not remove the mark. In modal mode the button is enabled already.
    if (mode == kModelessDialog && pWorkingCopy != nullptr)
        if (const CMarkupProperties* p = pWorkingCopy->GetProperty("Name"))
            if (text != p->wxTagValue())
                EnableCreateBtn(true);
}

void CMainPropertyDlg::OnDescriptionText(wxCommandEvent&)
{
    if (bInternalChange)
        return;
    if (mode == kModelessDialog && pWorkingCopy != nullptr)
        if (const CMarkupProperties* p = pWorkingCopy->GetProperty("Description"))
            if (pDescription->GetValue() != p->wxTagValue())
                EnableCreateBtn(true);
}

// Unlike the name and description handlers, this one compares nothing: any text event from the
// grid counts as a change unless the dialog caused it.
void CMainPropertyDlg::OnGridTextUpdated(wxCommandEvent&)
{
    if (!bInternalChange && mode == kModelessDialog)
        EnableCreateBtn(true);
}

void CMainPropertyDlg::OnPropertyGridLabelEdit(wxPropertyGridEvent&)
{
    JumpOffGrid();
}

// The ID decides the direction, so callers must pass an event with a real ID, as ScriptPress does.
void CMainPropertyDlg::OnExpandAll(wxCommandEvent& event)
{
    JumpOffGrid();
    pGrid->ExpandAll(event.GetId() == ID_EXPAND_ALL);
}

void CMainPropertyDlg::OnOk(wxCommandEvent&)
{
    // Brings the value still open in a cell into the property before Validate looks at the values.
    JumpOffGrid();
    bApplying = 1;
    Validate();
    bApplying = 0;
}

// Leaves the dialog without applying. The modal form ends at once, while the modeless one first
// asks ContinueIfChanged and stays open if that returns 0.
void CMainPropertyDlg::OnCancel(wxCommandEvent&)
{
    // Set before JumpOffGrid, whose commit can raise grid events, so that handlers can tell a
    // cancel from an ordinary edit.
    bCancelling = 1;
    bInternalChange = 1;
    JumpOffGrid();
    if (mode == kModalDialog) {
        EnableCreateBtn(false);
        // EndModal is valid only while the dialog runs modally, so a dialog in this mode that was
        // not started with ShowModal is merely disabled.
        if (IsModal())
            EndModal(5101);
        Enable(false);
        if (pMainDlgAppearance != nullptr)
            pMainDlgAppearance->BringDocToFront();
    } else {
        // Cleared before the question, so that handlers do not ignore events raised while
        // ContinueIfChanged runs.
        bInternalChange = 0;
        const unsigned int goOn =
            pMainDlgAppearance != nullptr ? pMainDlgAppearance->ContinueIfChanged(nullptr, 1) : 1;
        if (goOn) {
            EnableCreateBtn(false);
            // Read before Hide, so the closing is reported only for a window that was visible;
            // cancelling a hidden dialog again reports nothing.
            const bool wasShown = IsShown();
            Hide();
            if (wasShown)
                NotifyClosed("close");
        }
        if (pMainDlgAppearance != nullptr)
            pMainDlgAppearance->BringDocToFront();
    }
    bInternalChange = 0;
    bCancelling = 0;
}

void CMainPropertyDlg::OnResetAll(wxCommandEvent&)
{
    // Held for the whole reload, including the parts of AssignGroup outside its own scope.
    FlagScope internal(bInternalChange);
    AssignGroup(pSelection, mode);
}

void CMainPropertyDlg::ShowAddDelete(bool show, bool enableDelete)
{
    pAdd->Show(show);
    pDelete->Show(show);
    pDelete->Enable(enableDelete);
    // Showing or hiding a control does not move its neighbours in the sizer, so the layout is done
    // again.
    Layout();
    Refresh();
}

// ---- Scripted answers ------------------------------------------------------

void CMainPropertyDlg::NotifyOpened()
{
    Service.LetPaint(this);
    Notify("open", nullptr, GetTitle().ToStdString(wxConvUTF8));
}

void CMainPropertyDlg::NotifyClosed(const char* result)
{
    Notify("close", result, GetTitle().ToStdString(wxConvUTF8));
}

// Reports a change of the window to the host. The result is null on opening and the name of the
// button or action on closing. The title is passed in because the caption may have changed since
// the dialog opened.
void CMainPropertyDlg::Notify(const char* change, const char* result, const std::string& title)
{
    // Besides the title, what the window shows: the name field and the help box.
    const std::string block = pName->GetValue().ToStdString(wxConvUTF8);
    const std::string help = pGrid->HelpText().ToStdString(wxConvUTF8);
    const char* keys[] = {"block", "help"};
    // These pointers lead into block and help, which must stay alive until the call returns. Keys
    // and values pair up by index, and the count passed below must match both arrays.
    const char* values[] = {block.c_str(), help.c_str()};
    KHDialogNotifyFields("CMainPropertyDlg", title.c_str(), change, result, 2, keys, values);
}

// Answers the dialog from a script instead of a user: reports it open, applies the settings in
// order, then presses the script's button. Without a script the button is "cancel".
void CMainPropertyDlg::AnswerFromScript()
{
    const std::string name = GetName().ToStdString(wxConvUTF8);
    // Kept from before the settings, because one that changes the type also changes the caption;
    // the closing report then carries the same title as the opening one.
    const std::string title = GetTitle().ToStdString(wxConvUTF8);
    NotifyOpened();
    KHDialogScript script = KHDialogScriptTake(name.c_str());
    const std::string button = script != nullptr ? KHDialogScriptGetButton(script) : "cancel";
    // A setting that cannot be applied is marked as refused, and the ones after it are still
    // tried.
    for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script); ++i)
        if (!ScriptSet(KHDialogScriptGetControl(script, i), KHDialogScriptGetValue(script, i)))
            KHDialogScriptRefuse(script, i);
    KHDialogScriptRelease(script);
    // Outside a modal run the closing is only reported; no button is pressed.
    if (!IsModal()) {
        KHDialogNotify(name.c_str(), title.c_str(), "close", button.c_str());
        return;
    }
    ScriptPress(button);
    // A refused Create leaves the dialog open: with no user to correct the
    // values, it is cancelled.
    if (IsModal())
        ScriptPress("cancel");
    Notify("close", button.c_str(), title);
}

// The counterpart of AnswerFromScript for a dialog that is already open and modeless. If no script
// is queued, the window is left as it is for the user.
void CMainPropertyDlg::TakeScriptedAnswer()
{
    if (IsModal() || !IsShown())
        return;
    KHDialogScript script = KHDialogScriptTakeQueued("CMainPropertyDlg");
    if (script == nullptr)
        return;
    for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script); ++i)
        if (!ScriptSet(KHDialogScriptGetControl(script, i), KHDialogScriptGetValue(script, i)))
            KHDialogScriptRefuse(script, i);
    // Copied into a string, since the script that supplies it is released before the button is
    // pressed.
    const std::string button = KHDialogScriptGetButton(script);
    KHDialogScriptRelease(script);
    ScriptPress(button);
}

// Sets one control, given by name or numeric ID, and returns false if that is not possible.
// SetValue raises the text events, so the name and description go through the same handlers as
// typing does.
bool CMainPropertyDlg::ScriptSet(const std::string& control, const std::string& value)
{
    const wxString v = wxString::FromUTF8(value.c_str());
    wxCommandEvent none;
    if (control == "Name" || control == "1002") {
        pName->SetValue(v);
        return true;
    }
    if (control == "Description" || control == "1006") {
        pDescription->SetValue(v);
        return true;
    }
    if (control == "Subtype" || control == "1004") {
        // Selecting by code raises no choice event, so OnTypeChoice is called directly. A type
        // missing from the list is refused before anything changes.
        if (!pType->SetStringSelection(v))
            return false;
        OnTypeChoice(none);
        return true;
    }
    if (control == "1013" || control == "CloseOnApply") {
        // Any value other than exactly "true" clears the box.
        pCloseOnApply->SetValue(value == "true");
        return true;
    }
    if (control == "rowbutton") {
        // The row's value-dialog button, as a click on it.
        auto* editor = dynamic_cast<wxCustomPropertyDialog*>(pGrid->ValueDialogEditor());
        wxPGProperty* row = pGrid->GetGrid()->GetPropertyByName(v);
        // A category row is only a heading and has no value to edit, so it is refused like an
        // unknown row.
        if (editor == nullptr || row == nullptr || row->IsCategory())
            return false;
        // A user scrolls to the row before clicking on it, and the grid
        // frees the editors it has hidden while idle in between: scrolled
        // with hidden editors in place, the toolkit sizes hidden windows.
        wxIdleEvent idle;
        pGrid->GetGrid()->GetEventHandler()->ProcessEvent(idle);
        pGrid->GetGrid()->EnsureVisible(row);
        pGrid->SelectRow(row, false);
        editor->PressButton(pGrid->GetGrid(), row);
        return true;
    }
    if (control == "add") {
        // The Add button with the row of that name selected.
        wxPGProperty* row = pGrid->GetGrid()->GetPropertyByName(v);
        if (row == nullptr)
            return false;
        // OnAddProperty receives an empty event, so the row has to be selected beforehand.
        pGrid->SelectRow(row, false);
        OnAddProperty(none);
        return true;
    }
    // Any other control name is taken as the name of a grid row.
    return pGrid->ScriptSetRow(wxString::FromUTF8(control.c_str()), v);
}

// Calls the handlers directly, so a disabled or hidden button does not stop a script. A name that
// is not listed does nothing.
void CMainPropertyDlg::ScriptPress(const std::string& button)
{
    wxCommandEvent none;
    if (button == "ok" || button == "apply" || button == "1014")
        OnOk(none);
    else if (button == "cancel" || button == "1015")
        OnCancel(none);
    else if (button == "1016")
        OnResetAll(none);
    else if (button == "1017" || button == "1018") {
        // OnExpandAll reads the event's ID, so the empty event used for the other buttons would
        // always collapse.
        wxCommandEvent e(wxEVT_BUTTON, button == "1017" ? ID_EXPAND_ALL : ID_COLLAPSE_ALL);
        OnExpandAll(e);
    } else if (button == "1009")
        OnAddProperty(none);
    else if (button == "1010")
        OnDeleteProperty(none);
}
