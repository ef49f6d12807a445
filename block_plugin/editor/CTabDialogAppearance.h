// Controller of the one Block property dialog: the only door through which
// the shell and the Block model open, refresh, hide, empty and destroy it.
#pragma once

#include <kestro_host/Host.h>

#include <wx/gdicmn.h>

#include "model/CMarkupProperties.h"

class wxDialog;
class CMainPropertyDlg;
class CMarkupBlock;
class CMarkupSelectionGroup;

// Remembered position and size of a dialog.
class CDialogAppearance {
public:
    CDialogAppearance();
    virtual ~CDialogAppearance();

    wxPoint Position() const { return position; }
    wxSize Size() const { return size; }
    bool Initialized() const { return bPlaced; }

    wxPoint position;
    wxSize size;
    bool bPlaced = false;
};

class CTabDialogAppearance : public CDialogAppearance {
public:
    CTabDialogAppearance();
    ~CTabDialogAppearance() override;

    int InvokeMainDialogModelles(CMarkupSelectionGroup* selection);
    int InvokeMainDialogModal(CMarkupSelectionGroup* selection);
    // Hides (0) or shows the dialog; -1 when there is none or it was never filled.
    int ShowMainDialog(unsigned short bShow);
    void EmptyMainDialog(bool flag);
    void StopMainDialog();
    unsigned short IsMainDlgActive();
    void BringDocToFront();
    AVDoc GetAVDoc() const { return avDoc; }
    int SetMainDialogTemporaryHidden(unsigned short bHidden);
    unsigned short IsMainDialogTemporaryHidden() const { return bTemporaryHidden; }
    void ActiveTab(PropertyClass c) { activeTab = c; }
    PropertyClass ActiveTab() const { return activeTab; }
    wxDialog* GetwxDialog() const;
    CMainPropertyDlg* GetMainDialog() const { return pDialog; }
    CMarkupBlock* ShownBlock() const { return pShownBlock; }
    unsigned int ContinueIfChanged(CMarkupBlock* block, unsigned short bShowCancel,
                                   unsigned short bUnused = 0);

private:
    PropertyClass activeTab = 1;
    unsigned short bMultipleSelection = 0;
    unsigned short bTemporaryHidden = 0;
    unsigned short bAsk = 1;
    unsigned short bKeepContentOnce = 0;
    AVDoc avDoc = nullptr;
    CMainPropertyDlg* pDialog = nullptr;
    CMarkupBlock* pShownBlock = nullptr;
};

// Puts the Block items into the Edit menu (1) or the host's back (0) while
// the modeless dialog shows; the menus set it (null: the menu stays).
extern void (*pSwitchEditMenu)(ASInt16 on);

// The property dialog's controller and the spot-colour dialog's placement,
// made at start-up and freed at unload.
extern CTabDialogAppearance* pMainDlgAppearance;
extern CDialogAppearance* pSpotColorsDlgAppearance;
