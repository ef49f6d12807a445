// Plug-in entry: handshake, export and import of function tables, start-up
// and unload.
#include <cstdio>
#include <string>

#include <wx/string.h>

#include "editor/CChosenNodeList.h"
#include "editor/CTabDialogAppearance.h"
#include "model/CAdvancedCopy.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupDocCollection.h"
#include "service/CService.h"
#include "service/plugin_globals.h"
#include "service/toolkit_host.h"
#include "shell/block_tool.h"
#include "shell/menu_procs.h"
#include "shell/notifications.h"
#include "shell/shell_procs.h"

// Connects the plug-in to the host. PIHandshake gives the host four callbacks: one exports the
// plug-in's own function table, one imports two tables of other plug-ins, one starts the plug-in
// and one unloads it. They share state through globals: the handshake sets the extension atom that
// the export step passes on, and start-up creates menus, a button and dialog objects that unload
// later releases. Start-up runs in stages, and a failed stage ends it with false. Exceptions are
// caught inside the callbacks or handled by DURING blocks, with unload treating each step
// separately.
ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData);

namespace {
// Keeps the atom in a global as well as returning it, because PluginExportHFTs passes the address
// of that global as client data. The handshake must therefore have run before the export.
ASAtom GetExtensionName()
{
    atMarkupToolExtension = ASAtomFromString("Ktro:Calvetta");
    return atMarkupToolExtension;
}

// Only registers the server here; ProvideCalvettaHFT is the callback through which the host
// obtains the table itself. gCalvettaHFT is reset first, so no table pointer is held until one is
// provided.
ASBool PluginExportHFTs()
{
    try {
        gCalvettaHFT = nullptr;
        gCalvettaHFTServer = HFTServerNew("Ktro:Calvetta", ProvideCalvettaHFT, nullptr,
                                          &atMarkupToolExtension);
    } catch (...) {
        std::fprintf(stderr, "Calvetta: the function table server could not be registered\n");
        return false;
    }
    return true;
}

// Both tables are optional. Each lookup has its own try block, so a missing Forms table does not
// prevent the Mirrowen lookup, and a null global tells later code that the table is absent. The
// result is true in either case.
ASBool PluginImportReplaceAndRegister()
{
    try {
        gAcroFormHFT = ASExtensionMgrGetHFT(ASAtomFromString("Forms"), 0x00010002);
    } catch (...) {
        gAcroFormHFT = nullptr;
    }
    try {
        gMirrowenHFT = ASExtensionMgrGetHFT(ASAtomFromString("Ktro:Mirrowen"), 1);
    } catch (...) {
        gMirrowenHFT = nullptr;
    }
    return true;
}

// A negative script code from the host is replaced by 0, so asSessionScript is never negative
// after this call. It runs in RunPhaseA and again near the end of PluginInit, where the second
// result overwrites the first.
void SetSessionScript()
{
    const ASScript script = ASScriptFromHostEncoding(AVAppGetLanguageEncoding());
    asSessionScript = script < 0 ? 0 : script;
}

// The cast only satisfies the parameter type; kUTF8 makes the host read the data as bytes up to
// the terminating zero. The caller owns the returned text and must destroy it.
ASText TextFromUTF8(const char* text)
{
    return ASTextFromUnicode(reinterpret_cast<const ASUTF16Val*>(text), kUTF8);
}

// Returns null when the host creates no button, so callers test the result before adding it. The
// enable procedure receives the permission mask as its client datum, while the execute and marked
// procedures receive null.
AVToolButton MakeToolButton(const char* name, ASInt32 iconId, AVExecuteProc exec,
                            AVComputeEnabledProc enable, AVComputeMarkedProc marked,
                            std::int32_t textId)
{
    AVToolButton button =
        AVToolButtonNew(ASAtomFromString(name), GetToolBitmap(iconId), true, false);
    if (button == nullptr)
        return nullptr;
    AVToolButtonSetExecuteProc(button, ASCallbackCreateProto(AVExecuteProc, exec), nullptr);
    AVToolButtonSetComputeEnabledProc(button, ASCallbackCreateProto(AVComputeEnabledProc, enable),
                                      SecurityModeClientData());
    AVToolButtonSetComputeMarkedProc(button, ASCallbackCreateProto(AVComputeMarkedProc, marked),
                                     nullptr);
    const char* text = Service.GetStringByID(textId);
    // Labels are set only from host version 10 on; versions 8 and 9 get just the help text. Both
    // use the same string but separate ASText objects, each destroyed right after its use.
    if (nAdobeMajorVersion >= 10) {
        ASText label = TextFromUTF8(text);
        AVToolButtonSetLabelText(button, label, kAVButtonPriorityHigh);
        ASTextDestroy(label);
    }
    ASText help = TextFromUTF8(text);
    AVToolButtonSetHelpTextWithASText(button, help);
    ASTextDestroy(help);
    return button;
}

// Both buttons are inserted after the host's Link button, the block tool second, so it lands
// between Link and the preview button. Only the block tool's button is kept in a global, which
// PluginUnload needs to destroy it.
void InitToolbarButtons()
{
    AVToolBar toolbar = AVAppGetToolBar();
    AVToolButton link = AVToolBarGetButtonByName(toolbar, ASAtomFromString("Link"));
    AVToolButton preview =
        MakeToolButton("Ktro:DefaultPreview", 509, execCalvettaDefaultPreview,
                       enableCalvettaDefaultPreview, markedCalvettaDefaultPreview, 1228);
    if (preview != nullptr)
        AVToolBarAddButton(toolbar, preview, false, link);
    toolButton = MakeToolButton("Ktro:Calvetta", 501, execCalvettaTool, enableCalvettaTool,
                                markedCalvettaTool, 1142);
    if (toolButton != nullptr)
        AVToolBarAddButton(toolbar, toolButton, false, link);
    AVToolBarUpdateButtonStates(toolbar);
}

// Phase A: version, language, the Tools menu and the right-click menus.
// Returns false when start-up must stop (after the version alert it is done).
enum class PhaseA { kGoOn, kStopOk, kFailed };

PhaseA RunPhaseA(AVMenubar menubar)
{
    // Declared outside the DURING block so that the handler can release the menu if an error
    // interrupts the filling.
    AVMenu toolsMenu = nullptr;
    DURING
        AVAppGetVersion(&nAdobeMajorVersion, &nAdobeMinorVersion);
        Service.CatchLanguage();
        Service.PreloadResourceStrings();
        SetSessionScript();
        // Host versions 8 to 11 pass; 7 or 12, for instance, leads to the alert. E_RETURN is
        // required here because a plain return would leave the DURING block without removing its
        // exception frame.
        if (nAdobeMajorVersion < 8 || nAdobeMajorVersion > 11) {
            std::string message = Service.GetStringByID(1204);
            message += '\r';
            message += Service.GetRequiredAcrobatVersionMessage();
            Service.AlertNoteASText(message);
            E_RETURN(PhaseA::kStopOk);
        }
        Service.SetDelimiter();
        // Set before the menus are built, because their enable procedures receive this mask as
        // client datum.
        nSecurityMode = pdPermEdit | pdPermCopy | pdPermEditNotes;

        bool createdHere = false;
        // The Tools menu may already be in the menu bar. In that case the items are added to the
        // existing menu, and createdHere stays false so that it is not added to the bar a second
        // time.
        toolsMenu = AVMenubarAcquireMenuByName(menubar, "Ktro:Kestro_Tools");
        if (toolsMenu == nullptr) {
            toolsMenu = Service.MenuNew(Service.GetStringByID(1001), "Ktro:Kestro_Tools",
                                        gExtensionID);
            createdHere = true;
        }
        if (toolsMenu != nullptr) {
            InitToolsMenu(toolsMenu);
            if (createdHere)
                AVMenubarAddMenu(menubar, toolsMenu, APPEND_MENU);
            // Drops the reference obtained by acquiring or creating the menu. Setting the pointer
            // to null keeps the handler from releasing it again if a later call in this block
            // fails.
            AVMenuRelease(toolsMenu);
            toolsMenu = nullptr;
        }

        // Unlike the Tools menu, the two right-click menus belong to no menu bar. Their references
        // stay in globals until PluginUnload releases them.
        avRClickMenu = Service.MenuNew(Service.GetStringByID(1003), "Ktro:RightClick", gExtensionID);
        if (avRClickMenu != nullptr)
            InitRClickMenu(avRClickMenu);
        avRClickPreviewMenu =
            Service.MenuNew(Service.GetStringByID(1208), "Ktro:RightClickPreview", gExtensionID);
        if (avRClickPreviewMenu != nullptr)
            InitRClickPreviewMenu(avRClickPreviewMenu);
    HANDLER
        if (toolsMenu != nullptr)
            AVMenuRelease(toolsMenu);
        Service.ExceptionAlert("MenuInit");
        E_RETURN(PhaseA::kFailed);
    END_HANDLER
    return PhaseA::kGoOn;
}

// Without a menu bar nothing is started. The toolkit comes up before RunPhaseA, and each later
// stage reports its own failure under a name that shows where start-up stopped.
ASBool PluginInit()
{
    AVMenubar menubar = nullptr;
    try {
        menubar = AVAppGetMenubar();
    } catch (...) {
        return false;
    }
    if (menubar == nullptr)
        return false;

    // Toolkit: embedded, with the locale saved around its start.
    ToolkitMarkEmbedded();
    if (!ToolkitInitialize())
        return false;
    ToolkitCreateFrameAndLoop();

    switch (RunPhaseA(menubar)) {
    // An unsupported host version counts as a successful start: the user has seen the alert, and
    // the remaining stages are skipped.
    case PhaseA::kStopOk:
        return true;
    case PhaseA::kFailed:
        return false;
    case PhaseA::kGoOn:
        break;
    }

    DURING
        InitAboutAndHelpItems(menubar);
    HANDLER
        Service.ExceptionAlert("MenuInit");
        E_RETURN(false);
    END_HANDLER

    DURING
        InitToolbarButtons();
    HANDLER
        Service.ExceptionAlert("ToolbarInit");
        E_RETURN(false);
    END_HANDLER

    DURING
        atMarkupTool = ASAtomFromString("Calvetta");
        RegisterNotifications();
        drawCalvettaBlocksProc = ASCallbackCreateProto(AVPageViewDrawProc, DrawMarkUpBlocks);
        atDefaultPrefixName = ASAtomFromString("Ktro.block");
    HANDLER
        Service.ExceptionAlert("PluginInit");
        E_RETURN(false);
    END_HANDLER

    DURING
        pMainDlgAppearance = new CTabDialogAppearance();
        spotColorNames.Initialize();
        pSpotColorsDlgAppearance = new CDialogAppearance();
        pMrkupCollectionMap = new CDocMarkupCollectionMap();
    HANDLER
        Service.ExceptionAlert("Global Class Initialization");
        E_RETURN(false);
    END_HANDLER

    DURING
        EnumMacSysFonts();
        EnumFontsTable.SortFontList();
        InitializeTool();
        SetSessionScript();
        InitStateFlags();
        // Starts out empty; PluginUnload deletes whatever it holds by then, and deleting null does
        // nothing.
        pSpotColorList = nullptr;
        cDecimalSeparator = FindDecimalSeparator();
    HANDLER
        Service.ExceptionAlert("PluginInit");
        E_RETURN(false);
    END_HANDLER
    return true;
}

// Runs one unload step; a host error in it does not stop the others.
template <typename F>
void UnloadStep(F&& step)
{
    try {
        step();
    } catch (...) {
        std::fprintf(stderr, "Calvetta: a host error was ignored during unload\n");
    }
}

// An error skips only the rest of its own step, and the result is true regardless. Pointers are
// set to null after their release so that no global keeps a stale address.
ASBool PluginUnload()
{
    UnloadStep([] {
        for (MarkupMenuItem& pair : editMenuArray) {
            AVMenuItemRelease(pair.avItem);
            AVMenuItemRelease(pair.markupItem);
            pair = MarkupMenuItem{};
        }
    });
    UnloadStep([] {
        delete pMainDlgAppearance;
        pMainDlgAppearance = nullptr;
        delete pSpotColorsDlgAppearance;
        pSpotColorsDlgAppearance = nullptr;
        delete pSpotColorList;
        pSpotColorList = nullptr;
        delete pMrkupCollectionMap;
        pMrkupCollectionMap = nullptr;
    });
    UnloadStep([] { AdvancedCopy.Clear(); });
    // Must follow the first step, which still needs the entries to release both items of each
    // pair.
    editMenuArray.clear();
    UnloadStep([] {
        AVMenuRelease(avEditMenu);
        avEditMenu = nullptr;
    });
    UnloadStep([] {
        AVMenuRelease(avRClickMenu);
        avRClickMenu = nullptr;
    });
    UnloadStep([] {
        AVMenuRelease(avRClickPreviewMenu);
        avRClickPreviewMenu = nullptr;
    });
    UnloadStep([] {
        if (toolButton != nullptr) {
            // The global is cleared before the button is destroyed, so it holds no stale pointer
            // even if the destroy call raises an error.
            AVToolButton button = toolButton;
            toolButton = nullptr;
            AVToolButtonDestroy(button);
        }
    });
    UnloadStep([] { UnregisterNotifications(); });
    // The event loop made in PluginInit goes last, after menus, dialogs and notifications.
    UnloadStep([] { ToolkitDeleteEventLoop(); });
    return true;
}
}  // namespace

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData)
{
    // The version test has to come before the cast below, since the layout of the data block
    // depends on the handshake version.
    if (handshakeVersion != HANDSHAKE_V0200 || handshakeData == nullptr)
        return false;
    auto* data = static_cast<PIHandshakeData_V0200*>(handshakeData);
    try {
        data->extensionName = GetExtensionName();
    } catch (...) {
        return false;
    }
    data->exportHFTsProc = ASCallbackCreateProto(PIExportHFTsProcType, PluginExportHFTs);
    data->importReplaceAndRegisterProc =
        ASCallbackCreateProto(PIImportReplaceAndRegisterProcType, PluginImportReplaceAndRegister);
    data->initProc = ASCallbackCreateProto(PIInitProcType, PluginInit);
    data->unloadProc = ASCallbackCreateProto(PIUnloadProcType, PluginUnload);
    return true;
}
