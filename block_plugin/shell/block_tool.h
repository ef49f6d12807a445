// The block tool: one host tool record, filled and registered at start-up.
#pragma once

#include "kestro_host/Host.h"

extern AVToolRec avCalvettaTool;
extern ASBool bToolActive;
extern ASInt32 selectedCursors[9];
extern AVCursor avMoveBlockToolCursor;
extern AVCursor avCopyBlockToolCursor;

class CMarkupBlock;
class CMarkupPageCollection;
// The Block under the last click or right click, not owned.
extern CMarkupBlock* pCurrentBlock;
// The page collection the cursor procedure keeps between mouse moves.
extern CMarkupPageCollection* pOldPageCollection;

void InitializeTool();

void CalvettaToolActivate(AVTool tool, ASBool persistent);
void CalvettaToolDeactivate(AVTool tool);
ASBool CalvettaToolDoKeyDown(AVTool tool, ASUns16 key, ASInt16 flags);
ASAtom CalvettaToolGetType(AVTool tool);
void CalvettaToolDoLeave(AVTool tool, AVPageView pageView);
ASBool CalvettaToolDoClick(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                           AVFlagBits16 flags, ASInt16 clickCount);
ASBool CalvettaToolAdjustCursor(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y);
ASBool CalvettaToolDoRightClick(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                                AVFlagBits16 flags, ASInt16 clickCount);

// The page collection of the view's page (made and loaded when missing);
// sets pCurrentBlock to the Block under the point.
CMarkupPageCollection* SetCurrentBlock(AVPageView pageView, AVDevCoord x, AVDevCoord y);
void SelectCalvettaAtPoint(AVPageView pageView, AVDevCoord x, AVDevCoord y, AVFlagBits16 flags,
                           CMarkupPageCollection* collection);
// Drops what the tool keeps of a page collection that goes away (null: of
// every page collection), so that no freed collection is used afterwards.
void ForgetCachedPageCollection(const CMarkupPageCollection* pc);
