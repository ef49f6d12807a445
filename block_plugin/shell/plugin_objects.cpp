// Start-up forms of the later subsystems' objects.
#include "shell/plugin_objects.h"

#include <wx/dialog.h>

CTabDialogAppearance* pMainDlgAppearance = nullptr;
CDialogAppearance* pSpotColorsDlgAppearance = nullptr;
CChosenNodeList* pSpotColorList = nullptr;
CDocMarkupCollectionMap* pMrkupCollectionMap = nullptr;
