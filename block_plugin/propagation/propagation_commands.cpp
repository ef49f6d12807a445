// The Duplicate, Export and Import commands of the Import and Export
// submenu: their enable and marked procedures, the dialog of each command
// and the run it starts.
#include <cstdint>

#include <wx/xrc/xmlres.h>

#include "model/markup_access.h"
#include "propagation/CBlocksPropagateData.h"
#include "propagation/CExportPropagateDlg.h"
#include "propagation/CImportPropagateDlg.h"
#include "propagation/CInternalPropagateDlg.h"
#include "propagation/propagation_commands.h"
#include "service/CService.h"
#include "service/plugin_globals.h"
#include "service/toolkit_host.h"

namespace {

// The state of the front document that every command starts from.
struct CommandFrame {
    AVDoc doc = nullptr;
    AVPageView view = nullptr;
    int shownPage = 0;
    int pageCount = 0;

    bool Take()
    {
        doc = AVAppGetActiveDoc();
        if (doc == nullptr)
            return false;
        view = AVDocGetPageView(doc);
        shownPage = AVPageViewGetPageNum(view);
        pageCount = PDDocGetNumPages(AVDocGetPDDoc(doc));
        return true;
    }
};

// Loads the dialog's layout into it and runs it modally: its result (5100
// for OK), or -1 when the layout could not be loaded.
template <typename Dialog>
int RunPropagateDialog(Dialog& dialog, const char* resource)
{
    if (!wxXmlResource::Get()->LoadDialog(&dialog, mainFrame, resource))
        return -1;
    dialog.Initialize();
    return Service.InvokeModalDialog(&dialog, true);
}

// A bracket of page changes on a page view, ended also when the run raises;
// the page shown before becomes the current page again inside it.
class PageChangeBracket {
public:
    PageChangeBracket(AVPageView v, int page) : view(v), shown(page) { AVPageViewBeginOperation(view); }
    ~PageChangeBracket()
    {
        DURING
            AVPageViewSetPageNum(view, shown);
        HANDLER
        END_HANDLER
        DURING
            AVPageViewEndOperation(view);
        HANDLER
        END_HANDLER
    }
    PageChangeBracket(const PageChangeBracket&) = delete;
    PageChangeBracket& operator=(const PageChangeBracket&) = delete;

private:
    AVPageView view;
    int shown;
};

}  // namespace

void execMarkupDuplicate(void*)
{
    CommandFrame frame;
    if (!frame.Take())
        return;
    CBlocksPropagateData data(frame.doc, frame.shownPage, frame.pageCount,
                              ImportCreateBlocks | ImportSelectedBlocks);
    data.avDestinationDoc(frame.doc);
    CInternalPropagateDlg dialog(&data);
    if (RunPropagateDialog(dialog, "DLG_DIALOG_DUPLICATE") != 5100)
        return;
    DURING
        data.Duplicate();
        AVPageViewGoTo(frame.view, data.ActivePage());
    HANDLER
        Service.ExceptionAlert("Duplicate");
    END_HANDLER
}

void execMarkupExport(void*)
{
    CommandFrame frame;
    if (!frame.Take())
        return;
    CBlocksPropagateData data(frame.doc, frame.shownPage, frame.pageCount,
                              ImportCreateBlocks | ImportSelectedBlocks);
    CExportPropagateDlg dialog(&data);
    if (RunPropagateDialog(dialog, "DLG_DIALOG_EXPORT") != 5100) {
        // A file the dialog opened for the export is not used.
        if (data.pdDestinationDoc() != nullptr && data.avDestinationDoc() == nullptr)
            PDDocClose(data.pdDestinationDoc());
        return;
    }
    int n = 0;
    DURING
        PageChangeBracket bracket(frame.view, data.ActivePage());
        n = data.Export();
    HANDLER
        Service.ExceptionAlert("Export");
    END_HANDLER
    AVWindowBringToFront(AVDocGetAVWindow(frame.doc));
    if (n > 0)
        Service.AlertNoteASText(Service.WideFormat_i(Service.GetwxStringByID(1185), n));
    else
        Service.AlertNoteASText(Service.GetStringByID(1186));
}

void execMarkupImport(void*)
{
    CommandFrame frame;
    if (!frame.Take())
        return;
    CBlocksPropagateData data(frame.doc, frame.shownPage, frame.pageCount,
                              ImportCreateBlocks | ImportAllBlocks);
    CImportPropagateDlg dialog(&data);
    if (RunPropagateDialog(dialog, "DLG_DIALOG_IMPORT") != 5100)
        return;
    int n = 0;
    DURING
        PageChangeBracket bracket(frame.view, data.ActivePage());
        n = data.Import();
        bSupportedBlockSpecVersion = true;
    HANDLER
        Service.ExceptionAlert("Import");
    END_HANDLER
    if (n < 1)
        Service.AlertNoteASText(Service.WideFormat_s(Service.GetwxStringByID(1184), data.ExportFile()));
    else
        Service.AlertNoteASText(
            Service.WideFormat_i_s(Service.GetwxStringByID(1183), n, data.ExportFile()));
}

ASBool enableMarkupDuplicate(void*)
{
    const PageSelectionState state = FrontPageSelectionState();
    return state.pageCount >= 2 && state.hasPageCollection && state.blockCount >= 1;
}

ASBool enableMarkupExport(void*)
{
    const PageSelectionState state = FrontPageSelectionState();
    return state.pageCount >= 1 && state.documentHasBlocks;
}

ASBool enableMarkupImport(void* data)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr || !bSupportedBlockSpecVersion)
        return false;
    return Service.CheckPermission(AVDocGetPDDoc(doc),
                                   static_cast<ASInt32>(reinterpret_cast<std::intptr_t>(data)));
}

ASBool markedMarkupDuplicate(void*) { return false; }
ASBool markedMarkupExport(void*) { return false; }
ASBool markedMarkupImport(void*) { return false; }
