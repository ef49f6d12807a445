// The page-view drawing procedure of the block tool: paints the Blocks of
// the page shown that lie in the area the host paints, over its rendering.
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "service/plugin_globals.h"
#include "shell/shell_procs.h"

void DrawMarkUpBlocks(AVPageView pageView, AVDevRect* updateRect, void* clientData)
{
    if (clientData == nullptr || *static_cast<ASAtom*>(clientData) != atMarkupToolExtension)
        return;
    if (bRepagingInProgress || pageView == nullptr)
        return;
    AVDoc doc = AVPageViewGetAVDoc(pageView);
    const PDPageNumber pageNum = AVPageViewGetPageNum(pageView);
    if (pageNum < 0)
        return;
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr)
        return;
    AVPageViewBeginOperation(pageView);
    AVPageViewSetPageNum(pageView, pageNum);
    // Only the Blocks in the area being painted: what changed is painted
    // where it was and where it is, not every Block of the page.
    pc->RedrawAll(updateRect);
    AVPageViewEndOperation(pageView);
}
