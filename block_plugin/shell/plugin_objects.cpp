// Start-up forms of the later subsystems' objects.
#include "shell/plugin_objects.h"

#include <wx/dialog.h>

CTabDialogAppearance* pMainDlgAppearance = nullptr;
CDialogAppearance* pSpotColorsDlgAppearance = nullptr;
CChosenNodeList* pSpotColorList = nullptr;
CDocMarkupCollectionMap* pMrkupCollectionMap = nullptr;

void CDefaultPreview::ChangeStatus(int n)
{
    if (n == 0)
        nChangeCounter = 0;
    else
        nChangeCounter += n;
}
