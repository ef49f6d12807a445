// Objects of the later subsystems that start-up creates and unload frees:
// the property-dialog controller, the spot-colour dialog placement and name
// lists, the document collection map, the font list, the Block clipboard and
// the preview engine. The document collection map is the Block model's
// (model/CMarkupDocCollection.h).
#pragma once

#include <string>
#include <vector>

#include <wx/gdicmn.h>

#include "model/CAdvancedCopy.h"
#include "model/CMarkupDocCollection.h"

#include "model/CEnumFontTable.h"
#include "editor/CChosenNodeList.h"
#include "editor/CTabDialogAppearance.h"
#include "preview/CDefaultPreview.h"

class wxDialog;
struct KHDoc;

extern CTabDialogAppearance* pMainDlgAppearance;
extern CDialogAppearance* pSpotColorsDlgAppearance;
extern CChosenNodeList* pSpotColorList;
extern CDocMarkupCollectionMap* pMrkupCollectionMap;
extern CSpotColorNames spotColorNames;
