// The Block property dialog: a header (name, kind, description), the
// property grid, "Close dialog on apply" and the command buttons. It edits a
// working copy of the shown Block's property list; Create or Apply writes
// the copy into every selected Block as one undo step.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/propgrid/propgrid.h>

#include "model/CMarkupProperties.h"
#include "service/CValueDialog.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class CMainPropertyGrid;
class CMarkupBlock;
class CMarkupBlockProperties;
class CMarkupSelectionGroup;

enum MainDialogMode { kModalDialog = 1, kModelessDialog = 2 };

// Control ids of the dialog.
enum : int {
    ID_BLOCKNAME_LABEL = 1001,
    ID_BLOCKNAME = 1002,
    ID_TYPE_LABEL = 1003,
    ID_TYPE = 1004,
    ID_DESCRIPTION_LABEL = 1005,
    ID_DESCRIPTION = 1006,
    ID_PROPERTIES_LABEL = 1007,
    ID_GRID = 1008,
    ID_ADD = 1009,
    ID_DELETE = 1010,
    ID_CLOSE_ON_APPLY = 1013,
    ID_CREATE = 1014,
    ID_CANCEL = 1015,
    ID_RESET = 1016,
    ID_EXPAND_ALL = 1017,
    ID_COLLAPSE_ALL = 1018,
};

class CMainPropertyDlg : public wxDialog, public CSelfAnsweringDialog {
public:
    CMainPropertyDlg(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                     CMarkupSelectionGroup* selection, MainDialogMode mode);
    ~CMainPropertyDlg() override;

    void Initialize() {}
    void AssignGroup(CMarkupSelectionGroup* selection, MainDialogMode mode);
    void EmptyDialog(bool flag);
    bool EmptyDialog() const { return bEmpty; }
    unsigned short IsCreated() const { return bFilled; }
    bool IsGroupSelected() const { return bMultiple; }
    PropertyClass GetActiveClass() const { return activeClass; }
    CMarkupBlockProperties* GetKeptPropertyList() const { return pWorkingCopy; }
    CMainPropertyGrid* GetGridManager() const { return pGrid; }
    MainDialogMode Mode() const { return mode; }
    bool HasUnsavedChanges() const;
    void EnableCreateBtn(bool enable);
    void EnableHeader(bool enable);
    void JumpOffGrid();
    void SetCaption(PropertyClass c);
    bool HeadProperty(CMarkupProperties* p, bool fill);
    bool Validate() override;
    bool SaveAll();
    bool IsKeyNameExists(const std::string& name) const;
    bool IswxKeyNameExists(const wxString& name) const;
    int GetGridPropertyClassType(wxPGProperty* row) const;
    void ProcessSelected(wxPropertyGrid* grid, wxPGProperty* row, const wxString& text);
    void ValidateActiveCustomProperty() {}
    bool ValidateValue(CMarkupProperties* p, wxString text);
    bool ValidateGridProperty(wxPGProperty* row, wxString text);
    bool InternalChange() const { return bInternalChange; }

    // Scripted use by the host stand-in: controls by id, header property
    // name or grid property name; buttons by standard name or id.
    bool ScriptSet(const std::string& control, const std::string& value);
    void ScriptPress(const std::string& button);
    // Run modally: reports itself open, takes the answer the script queued
    // (or is cancelled without one) through its own handlers, then closes.
    void AnswerFromScript() override;
    // Takes and applies an answer that the script queued for this dialog,
    // when it is shown without blocking.
    void TakeScriptedAnswer();
    // "dialog" events for the host: NotifyOpened lets the window paint first.
    void NotifyOpened();
    void NotifyClosed(const char* result);
    // One event with the title given and the Block name and help shown.
    void Notify(const char* change, const char* result, const std::string& title);

    // Event handlers (also driven by scripted answers).
    void OnBlockNameText(wxCommandEvent& event);
    void OnDescriptionText(wxCommandEvent& event);
    void OnGridTextUpdated(wxCommandEvent& event);
    void OnTypeChoice(wxCommandEvent& event);
    void OnExpandAll(wxCommandEvent& event);
    void OnAddProperty(wxCommandEvent& event);
    void OnDeleteProperty(wxCommandEvent& event);
    void OnPropertyGridChanged(wxPropertyGridEvent& event);
    void OnPropertyGridChanging(wxPropertyGridEvent& event);
    void OnPropertyGridSelected(wxPropertyGridEvent& event);
    void OnPropertyGridLabelEdit(wxPropertyGridEvent& event);
    void OnResetAll(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

private:
    void ChangeHortabMethod(const wxString& text);
    void ShowAddDelete(bool show, bool enableDelete);

    unsigned short bInternalChange = 0;
    unsigned short bCancelling = 0;
    unsigned short bFilled = 0;
    unsigned short bMultiple = 0;
    unsigned short bEmpty = 0;
    unsigned short bApplying = 0;
    PropertyClass activeClass = 0x104;
    MainDialogMode mode;
    CMarkupBlock* pShownBlock = nullptr;
    CMarkupSelectionGroup* pSelection;
    CMarkupBlockProperties* pBlockList = nullptr;
    CMarkupBlockProperties* pWorkingCopy = nullptr;
    wxString selectedRowName;
    CMainPropertyGrid* pGrid = nullptr;

    wxTextCtrl* pName = nullptr;
    wxChoice* pType = nullptr;
    wxTextCtrl* pDescription = nullptr;
    wxButton* pExpand = nullptr;
    wxButton* pCollapse = nullptr;
    wxButton* pAdd = nullptr;
    wxButton* pDelete = nullptr;
    wxCheckBox* pCloseOnApply = nullptr;
    wxButton* pCreate = nullptr;
    wxButton* pCancel = nullptr;
    wxButton* pReset = nullptr;

    wxDECLARE_EVENT_TABLE();
};
