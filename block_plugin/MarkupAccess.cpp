// Page and selection state for the enable rules.
#include "MarkupAccess.h"

#include "PluginGlobals.h"
#include "PluginObjects.h"

PageSelectionState FrontPageSelectionState()
{
    PageSelectionState state;
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr || !bSupportedBlockSpecVersion)
        return state;
    state.pageCount = PDDocGetNumPages(AVDocGetPDDoc(doc));
    // No document holds a page collection until the Block model reads the
    // page, so the page counts as one without Blocks and without selection.
    return state;
}

bool ClipboardHasBlocks()
{
    return !AdvancedCopy.IsEmpty();
}
