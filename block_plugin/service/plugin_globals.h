// Globals of the block plug-in that start-up sets and many parts read.
// The objects of the later parts are declared with their classes.
#pragma once

#include <vector>

#include "kestro_host/Host.h"

// A pair of Edit-menu items: the host's own item and the Block item that
// stands in for it while the block tool is active (both null when the host's
// item was not found).
struct MarkupMenuItem {
    AVMenuItem avItem = nullptr;
    AVMenuItem markupItem = nullptr;
};

extern std::vector<MarkupMenuItem> editMenuArray;

// Atoms.
extern ASAtom atMarkupToolExtension;  // "Ktro:Calvetta"
extern ASAtom atMarkupTool;           // "Calvetta", the block tool's type
extern ASAtom atDefaultPrefixName;    // "Ktro.block"

// Function tables.
extern HFT gCalvettaHFT;
extern HFTServer gCalvettaHFTServer;
extern HFT gAcroFormHFT;
extern HFT gMirrowenHFT;

// Host version and language script.
extern ASInt16 nAdobeMajorVersion;
extern ASInt16 nAdobeMinorVersion;
extern ASScript asSessionScript;

// Permission mask handed to every enable procedure.
extern ASInt32 nSecurityMode;

// Menus and the block-tool button.
extern AVMenu avRClickMenu;
extern AVMenu avRClickPreviewMenu;
extern AVMenu avEditMenu;
extern AVMenu avBlocksSubMenu;
extern AVMenu avLockStateSubMenu;
extern AVToolButton toolButton;

// Page-view drawing procedure, registered while the block tool is active.
extern AVPageViewDrawProc drawCalvettaBlocksProc;

// State flags.
extern ASBool bUpdateView;
extern ASBool bSaveAsInProgress;
extern ASBool bRepagingInProgress;
extern ASBool bSynchronizeGetContent;
extern ASBool bRedrawViewInProgress;
extern ASBool bPageChangeNotificationInProgress;
extern ASBool bSupportedBlockSpecVersion;
extern ASBool bMaxZoomLimitationActive;
extern ASBool bMaxZoomLimitationInformed;

// Gives the state flags their start values.
void InitStateFlags();

// Whether tool is the block tool.
bool IsBlockTool(AVTool tool);
