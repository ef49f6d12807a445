// Start-up forms of the later subsystems' objects.
#include "shell/plugin_objects.h"

#include <wx/dialog.h>

CTabDialogAppearance* pMainDlgAppearance = nullptr;
CDialogAppearance* pSpotColorsDlgAppearance = nullptr;
CChosenNodeList* pSpotColorList = nullptr;
CDocMarkupCollectionMap* pMrkupCollectionMap = nullptr;

CDialogAppearance::CDialogAppearance() : position(wxDefaultPosition), size(wxDefaultSize) {}

CDialogAppearance::~CDialogAppearance() = default;

CTabDialogAppearance::CTabDialogAppearance() = default;

CTabDialogAppearance::~CTabDialogAppearance()
{
    if (pDialog != nullptr)
        StopMainDialog();
}

void CTabDialogAppearance::StopMainDialog()
{
    if (pDialog != nullptr) {
        pDialog->Destroy();
        pDialog = nullptr;
    }
}

bool CTabDialogAppearance::IsMainDlgActive()
{
    if (pDialog == nullptr || !pDialog->IsShown())
        return false;
    pDialog->Raise();
    pDialog->SetFocus();
    return true;
}

int CTabDialogAppearance::ShowMainDialog(short bShow)
{
    if (pDialog == nullptr)
        return -1;
    pDialog->Show(bShow != 0);
    return 0;
}

bool CTabDialogAppearance::SetMainDialogTemporaryHidden(short bHidden)
{
    const bool shown = pDialog != nullptr && pDialog->IsShown();
    bTemporaryHidden = shown ? bHidden != 0 : false;
    return shown;
}

void CSpotColorNames::Initialize()
{
    families.clear();
}

void CDefaultPreview::ChangeStatus(int n)
{
    if (n == 0)
        nChangeCounter = 0;
    else
        nChangeCounter += n;
}
