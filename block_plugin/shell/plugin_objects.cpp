// The objects of the later parts that live from load to unload, and the
// ones start-up creates. The load-time objects are constructed in the order
// editMenuArray, EnumFontsTable, AdvancedCopy, DefPreview, spotColorNames
// (Service lives with its own code).
#include <vector>

#include "editor/CChosenNodeList.h"
#include "editor/CTabDialogAppearance.h"
#include "model/CAdvancedCopy.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupDocCollection.h"
#include "preview/CDefaultPreview.h"
#include "service/plugin_globals.h"

std::vector<MarkupMenuItem> editMenuArray;
CEnumFontTable EnumFontsTable;
CAdvancedCopy AdvancedCopy;
CDefaultPreview DefPreview;
CSpotColorNames spotColorNames;

CTabDialogAppearance* pMainDlgAppearance = nullptr;
CDialogAppearance* pSpotColorsDlgAppearance = nullptr;
CChosenNodeList* pSpotColorList = nullptr;
CDocMarkupCollectionMap* pMrkupCollectionMap = nullptr;
