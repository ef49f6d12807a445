// Globals of the block plug-in that start-up sets and many parts read.
#include "service/plugin_globals.h"

// Null until start-up stores the real atoms; comparisons against them mean nothing before that.
ASAtom atMarkupToolExtension = ASAtomNull;
ASAtom atMarkupTool = ASAtomNull;
ASAtom atDefaultPrefixName = ASAtomNull;

HFT gCalvettaHFT = nullptr;
HFTServer gCalvettaHFTServer = nullptr;
HFT gAcroFormHFT = nullptr;
HFT gMirrowenHFT = nullptr;

ASInt16 nAdobeMajorVersion = 0;
ASInt16 nAdobeMinorVersion = 0;
ASScript asSessionScript = 0;
ASInt32 nSecurityMode = 0;

AVMenu avRClickMenu = nullptr;
AVMenu avRClickPreviewMenu = nullptr;
AVMenu avEditMenu = nullptr;
AVMenu avBlocksSubMenu = nullptr;
AVMenu avLockStateSubMenu = nullptr;
AVToolButton toolButton = nullptr;

AVPageViewDrawProc drawCalvettaBlocksProc = nullptr;

// These zeros hold only until InitStateFlags runs, which sets bUpdateView and
// bSupportedBlockSpecVersion to 1.
ASBool bUpdateView = 0;
ASBool bSaveAsInProgress = 0;
ASBool bRepagingInProgress = 0;
ASBool bSynchronizeGetContent = 0;
ASBool bRedrawViewInProgress = 0;
ASBool bPageChangeNotificationInProgress = 0;
ASBool bSupportedBlockSpecVersion = 0;
ASBool bMaxZoomLimitationActive = 0;
ASBool bMaxZoomLimitationInformed = 0;

// Sets each of the state flags defined above, so a new flag needs a line here too. Calling it in
// the middle of an operation would also clear the in-progress marks.
void InitStateFlags()
{
    bUpdateView = 1;
    bSaveAsInProgress = 0;
    bRepagingInProgress = 0;
    bSynchronizeGetContent = 0;
    bRedrawViewInProgress = 0;
    bSupportedBlockSpecVersion = 1;
    bMaxZoomLimitationInformed = 0;
    bMaxZoomLimitationActive = 0;
    bPageChangeNotificationInProgress = 0;
}

bool IsBlockTool(AVTool tool)
{
    // The null test comes first so that the host is never asked for the type of a missing tool.
    return tool != nullptr && AVToolGetType(tool) == atMarkupTool;
}
