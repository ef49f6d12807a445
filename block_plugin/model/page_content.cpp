// The page's content objects, asked for while the save and front-document
// notifications hold back.
#include "model/page_content.h"

#include "service/CService.h"
#include "service/plugin_globals.h"

PDEContent AcquirePagePDEContent(PDPage page)
{
    PDEContent content = nullptr;
    DURING
        bSynchronizeGetContent = 1;
        content = PDPageAcquirePDEContent(page, gExtensionID);
        if (content == nullptr)
            Service.AlertNoteASText(Service.GetStringByID(1044));
        bSynchronizeGetContent = 0;
    HANDLER
        Service.ExceptionAlert("AcquirePagePDEContent");
        bSynchronizeGetContent = 0;
        content = nullptr;
    END_HANDLER
    return content;
}
