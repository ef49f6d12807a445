// The Tools menu "Ktro:Kestro_Tools", the preview items, About and help, and
// the procedures of the block tool, option toggles and preview commands.
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>

#include "editor/CTabDialogAppearance.h"
#include "kestro.hpp"
#include "model/CMarkupDocCollection.h"
#include "preview/CDefaultPreview.h"
#include "preview/CPreviewConfigurationDlg.h"
#include "service/CService.h"
#include "service/toolkit_host.h"
#include "shell/CBlockAboutDlg.h"
#include "shell/menu_procs.h"

namespace {
// Builds the Tools menu, the preview items and the About and help items, and runs the commands
// behind them. The block tool command is a toggle, and its enable procedure also switches the tool
// off when the tool is no longer permitted; the preview command shares that rule. The enable
// procedures for tool and preview receive the security mode as client data, taken when the menu is
// built. The option toggles keep no state here: command and tick both go through the
// configuration.
const MenuItemDef kSeparator = {nullptr, 0, false, nullptr, nullptr, nullptr};

const MenuItemDef kBlockToolItem = {"Ktro:Calvetta", 1002, true, execCalvettaTool,
                                    enableCalvettaTool, markedCalvettaTool};

const MenuItemDef kOptionItems[] = {
    {"Ktro:MarkUp_CONTROLCLICK", 1037, true, execCalvettaControlByClick,
     enableCalvettaControlByClick, markedCalvettaControlByClick},
    {"Ktro:MarkUp_DETECTFONT", 1147, true, execCalvettaDetectUnderFonts,
     enableCalvettaDetectUnderFonts, markedCalvettaDetectUnderFonts},
};

// These rows are used twice, in the submenu of the Tools menu and directly in the right-click
// preview menu, so a change here shows in both.
const MenuItemDef kPreviewItems[] = {
    {"Ktro:MarkUp_DefaultPreview", 1205, true, execCalvettaDefaultPreview,
     enableCalvettaDefaultPreview, markedCalvettaDefaultPreview},
    {"Ktro:MarkUp_DefaultPreviewOptions", 1209, true, execCalvettaDefaultPreviewOptions,
     enableCalvettaDefaultPreviewOptions, markedCalvettaDefaultPreviewOptions},
};

const SubmenuDef kPreviewSubmenu = {"Ktro:MarkUp_DefaultPreview", 1208,
                                    "Ktro:MarkUp_DefaultPreview_Submenu", 1208, kPreviewItems,
                                    static_cast<int>(std::size(kPreviewItems))};

// The null enable and marked entries are allowed, since AppendMenuItem installs only the
// procedures that are present.
const MenuItemDef kAboutItem = {"Ktro:Marked_Content_Tool_about", 1004, false,
                                execAboutCalvettaTool, nullptr, nullptr};
const MenuItemDef kHelpItem = {"Ktro:Marked_Content_Tool_help", 1001, false, execHelpCalvettaTool,
                               nullptr, nullptr};

void HideMainDialog()
{
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
}

ASInt32 PermissionMask(void* data)
{
    // Reverses SecurityModeClientData: the pointer bits are the number itself. A null pointer
    // therefore reads as mask 0.
    return static_cast<ASInt32>(reinterpret_cast<std::intptr_t>(data));
}
}  // namespace

void InitToolsMenu(AVMenu menu)
{
    // The mode is read once, while the menu is built. A later change of nSecurityMode does not
    // reach items that already exist.
    void* enableData = SecurityModeClientData();
    AppendMenuItem(menu, kBlockToolItem, enableData);
    AppendMenuItem(menu, kSeparator, enableData);
    for (const MenuItemDef& def : kOptionItems)
        AppendMenuItem(menu, def, enableData);
    AppendMenuItem(menu, kSeparator, enableData);
    InitExportSubmenu(menu);
    AppendMenuItem(menu, kSeparator, enableData);
    InitAlignSubmenu(menu);
    InitCenterSubmenu(menu);
    InitDistributeSubmenu(menu);
    InitSizeSubmenu(menu);
    AppendMenuItem(menu, kSeparator, enableData);
    AppendSubmenu(menu, kPreviewSubmenu, enableData);
}

void InitRClickPreviewMenu(AVMenu menu)
{
    for (const MenuItemDef& def : kPreviewItems)
        AppendMenuItem(menu, def, SecurityModeClientData());
}

void InitAboutAndHelpItems(AVMenubar menubar)
{
    // A host without this menu simply gets no About item, and the help item below is still tried
    // on its own.
    if (AVMenu about = AVMenubarAcquireMenuByName(menubar, "AboutExtensions")) {
        try {
            AppendMenuItem(about, kAboutItem, nullptr);
        } catch (...) {
            // The acquired menu has to be given back on this path too, because AppendMenuItem can
            // throw while looking up the title or creating the item.
            AVMenuRelease(about);
            throw;
        }
        AVMenuRelease(about);
    }
    if (AVMenu help = AVMenubarAcquireMenuByName(menubar, "UsingExtensions")) {
        try {
            AppendMenuItem(help, kHelpItem, nullptr);
        } catch (...) {
            AVMenuRelease(help);
            throw;
        }
        AVMenuRelease(help);
    }
}

// ---- Block tool ------------------------------------------------------------

void execCalvettaTool(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return;
    AVTool next = nullptr;
    // Leaving the block tool returns to the tool used before it. If there is none, or that is
    // again the block tool, the default tool steps in, as otherwise the toggle would have no
    // effect.
    if (IsBlockTool(AVDocGetActiveTool(doc))) {
        next = AVDocGetLastActiveTool(doc);
        if (next == nullptr || IsBlockTool(next))
            next = AVAppGetDefaultTool();
        HideMainDialog();
    } else {
        next = AVAppGetToolByName(atMarkupTool);
    }
    // A tool that is not found leaves the current one active. The last argument makes the choice
    // persistent, so the tool stays after one use.
    if (next != nullptr)
        AVDocSetActiveTool(doc, next, true);
}

ASBool markedCalvettaTool(void*)
{
    return IsBlockTool(AVAppGetActiveTool());
}

ASBool enableCalvettaTool(void* data)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return false;
    // The permission check comes first, then the two flags kept by the page notifications: the
    // Block version of the page must be supported and the zoom limit must not be in force.
    bool enabled = Service.CheckPermission(AVDocGetPDDoc(doc), PermissionMask(data)) &&
                   bSupportedBlockSpecVersion && !bMaxZoomLimitationActive;
    // A document collection over its error limit disables the tool too; no
    // collection counts as fine.
    if (enabled && pMrkupCollectionMap != nullptr) {
        if (CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc))
            enabled = !collection->OverExceptions();
    }
    // Asking whether the item is enabled can change the tool: if the conditions fail while the
    // block tool is active, the toggle is run to leave it. Callers must expect this side effect
    // whenever the host updates its menus.
    if (!enabled && markedCalvettaTool(nullptr))
        execCalvettaTool(nullptr);
    return enabled;
}

// ---- Option toggles ----------------------------------------------------------

void execCalvettaControlByClick(void*)
{
    // Reads the stored value and writes its opposite. The tick reads the same key, so it follows
    // without further work.
    Service.SetConfigurationBool("ControlByClick", !Service.GetConfigurationBool("ControlByClick"));
}

ASBool enableCalvettaControlByClick(void*)
{
    return true;
}

ASBool markedCalvettaControlByClick(void*)
{
    return Service.GetConfigurationBool("ControlByClick");
}

void execCalvettaDetectUnderFonts(void*)
{
    Service.SetConfigurationBool("DetectFonts", !Service.GetConfigurationBool("DetectFonts"));
}

ASBool enableCalvettaDetectUnderFonts(void*)
{
    return true;
}

ASBool markedCalvettaDetectUnderFonts(void*)
{
    return Service.GetConfigurationBool("DetectFonts");
}

// ---- Preview -------------------------------------------------------------------

void execCalvettaDefaultPreview(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return;
    // No C++ exception may leave a host callback; the run catches its own
    // and this frame what the preparation raises.
    DURING
        try {
            // The options must exist before the run, but an active preview keeps the ones it has.
            if (!DefPreview.IsActive())
                DefPreview.InitializeOptionsCollection();
            // A change count above zero makes the preview save first. The count goes back to zero
            // after a successful save of the document.
            if (DefPreview.ChangeStatus() > 0)
                DefPreview.SaveOnPreview();
            HideMainDialog();
            DefPreview.CreateOutputDoc(doc);
        } catch (const std::exception& e) {
            Service.AlertNoteASText(e.what());
        }
    HANDLER
        Service.ExceptionAlert("Generate Preview");
    END_HANDLER
}

ASBool enableCalvettaDefaultPreview(void* data)
{
    // Shares the side effect of the tool's rule: a failed condition here can also leave the block
    // tool.
    return enableCalvettaTool(data);
}

ASBool markedCalvettaDefaultPreview(void*)
{
    return false;
}

void execCalvettaDefaultPreviewOptions(void*)
{
    DURING
        try {
            // Options are set up here as well, because this command may come before any preview
            // has run. It needs no open document.
            if (!DefPreview.IsActive())
                DefPreview.InitializeOptionsCollection();
            RunPreviewConfiguration(DefPreview.GetOptionsCollection());
        } catch (const std::exception& e) {
            // No C++ exception may leave a host callback.
            Service.AlertNoteASText(e.what());
        }
    HANDLER
        Service.ExceptionAlert("Default preview options");
    END_HANDLER
}

ASBool enableCalvettaDefaultPreviewOptions(void*)
{
    return true;
}

ASBool markedCalvettaDefaultPreviewOptions(void*)
{
    return false;
}

// ---- About and help ------------------------------------------------------------

void execAboutCalvettaTool(void*)
{
    // A library that cannot be reached is reported, never passed to the host.
    CBlockAboutDlg* dialog = nullptr;
    try {
        dialog = new CBlockAboutDlg(mainFrame);
    } catch (const kestro::Kestro::Exception& e) {
        // The library's message goes through wxString and reaches the alert as UTF-8. Other
        // exceptions fall to the general text below.
        Service.AlertNoteASText(wxString(e.get_errmsg()).ToStdString(wxConvUTF8));
        return;
    } catch (...) {
        Service.AlertNoteASText(Service.GetStringByID(1043));
        return;
    }
    Service.InvokeModalDialog(dialog, true);
    // A wxWidgets window is ended with Destroy instead of delete; the dialog is on the heap and
    // nothing else here frees it.
    dialog->Destroy();
}

void execHelpCalvettaTool(void*)
{
    HideMainDialog();
    const std::string folder = Service.GetPluginPath(true);
    if (folder.empty())
        return;
    // The parts are joined as they are, so any separator must come from the folder or from the
    // strings.
    const std::string manual = folder + Service.GetStringByID(1144);
    const std::string fallback = folder + Service.GetStringByID(1145);
    ASFileSys fs = ASGetDefaultFileSys();
    const ASAtom cstring = ASAtomFromString("Cstring");
    ASPathName path = ASFileSysCreatePathName(fs, cstring, manual.c_str(), nullptr);
    ASFile file = nullptr;
    // Opening the file for reading serves only as a test that the manual is there; it is closed at
    // once. If that fails, the path is released and replaced by the fallback, which is not tested
    // in advance.
    if (path != nullptr && ASFileSysOpenFile(fs, path, ASFILE_READ, &file) == 0 && file != nullptr) {
        ASFileClose(file);
    } else {
        ASFileSysReleasePath(fs, path);
        path = ASFileSysCreatePathName(fs, cstring, fallback.c_str(), nullptr);
    }
    if (path == nullptr)
        return;
    // The empty handler swallows a failed open, so control still reaches the release of the path
    // below.
    DURING
        AVDocOpenFromFile(path, fs, nullptr);
    HANDLER
    END_HANDLER
    ASFileSysReleasePath(fs, path);
}
