// The page-view drawing procedure of the block tool: paints the Blocks of
// the page shown over the host's rendering.
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "service/plugin_globals.h"
#include "shell/shell_procs.h"

void DrawMarkUpBlocks(AVPageView pageView, AVDevRect*, void* clientData)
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
    pc->RedrawAll();
    AVPageViewEndOperation(pageView);
}
