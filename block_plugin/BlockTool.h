// The block tool: one host tool record, filled and registered at start-up.
#pragma once

#include "PluginGlobals.h"

// Declares the tool record, its state and the procedures that InitializeTool installs in the
// record, all sharing one set of globals.
extern AVToolRec avCalvettaTool;
// Set at the end of activation and cleared during deactivation; both procedures test it first.
extern ASBool bToolActive;
extern ASInt32 selectedCursors[9];
extern AVCursor avMoveBlockToolCursor;
extern AVCursor avCopyBlockToolCursor;

void InitializeTool();

// The persistent argument is ignored.
void CalvettaToolActivate(AVTool tool, ASBool persistent);
void CalvettaToolDeactivate(AVTool tool);
ASBool CalvettaToolDoKeyDown(AVTool tool, ASUns16 key, ASInt16 flags);
ASAtom CalvettaToolGetType(AVTool tool);
void CalvettaToolDoLeave(AVTool tool, AVPageView pageView);
ASBool CalvettaToolDoClick(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                           AVFlagBits16 flags, ASInt16 clickCount);
// Returns false while bSupportedBlockSpecVersion is unset, otherwise true.
ASBool CalvettaToolAdjustCursor(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y);
ASBool CalvettaToolDoRightClick(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                                AVFlagBits16 flags, ASInt16 clickCount);
