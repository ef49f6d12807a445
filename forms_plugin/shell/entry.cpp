// Plug-in entry: handshake, export and import of function tables, start-up
// with the menu items, and unload.
#include <clocale>
#include <cstdio>
#include <string>

#include "batch/batch.h"
#include "convert/errors.h"
#include "convert/options.h"
#include "convert/progress.h"
#include "convert/selection.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"
#include "shell/commands.h"

// Connects the plug-in to its host. PIHandshake hands over the extension name and four callbacks,
// for export, import, start-up and unload. The import step fills gAcroFormHFT and gCalvettaHFT,
// and PluginInit tests both before StartUp builds the menus, creates the global objects and
// registers the notifications. PluginUnload takes the notifications back and deletes those
// objects. A missing table or an unsupported host version leaves the plug-in loaded but without
// menus, while an exception during start-up makes PluginInit fail.
ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData);

namespace {
bool bNotificationRegistered = false;
// The two callback handles are kept because unregistering must name the same callbacks that were
// registered.
void* AcroFormPDPageDidAddAnnot = nullptr;
void* AcroFormAVDocWillClose = nullptr;

ASAtom GetExtensionName()
{
    // The atom's address later serves as client data for the table server and both notifications,
    // so the variable has to outlive them.
    atMirrowenExtension = ASAtomFromString("Ktro:MarkUp_Mirrowen");
    return atMirrowenExtension;
}

HFT ProvideMirrowenHFT(HFTServer, ASUns32, void*)
{
    // The table is made with 0 entries, whatever version the caller asks for.
    gMirrowenHFT = HFTNew(gMirrowenHFTServer, 0);
    return gMirrowenHFT;
}

ASBool PluginExportHFTs()
{
    gMirrowenHFT = nullptr;
    try {
        gMirrowenHFTServer = HFTServerNew("Ktro:Mirrowen", ASCallbackCreateProto(HFTServerProvideHFTProc, ProvideMirrowenHFT),
                                          nullptr, &atMirrowenExtension);
    } catch (...) {
        // Failing to create the server is not fatal: the pointer stays null and the export step
        // still reports success.
        gMirrowenHFTServer = nullptr;
    }
    return true;
}

// Turns an exception from the host into null, so that a missing table becomes a state PluginInit
// can test and not a failed load.
HFT ImportTable(const char* name, ASUns32 version)
{
    try {
        return ASExtensionMgrGetHFT(ASAtomFromString(name), version);
    } catch (...) {
        return nullptr;
    }
}

ASBool PluginImportReplaceAndRegister()
{
    gAcroFormHFT = ImportTable("Forms", 0x00010002);
    gCalvettaHFT = ImportTable("Ktro:Calvetta", 1);
    return true;
}

void AddSeparatorMenuItem(AVMenu menu)
{
    AVMenuItem item = AVMenuItemNew("-", "Ktro:Separator", nullptr, false, NO_SHORTCUT, 0, nullptr, gExtensionID);
    if (item == nullptr)
        return;
    AVMenuAddMenuItem(menu, item, APPEND_MENU);
    // Gives up this function's own reference once the item has been offered to the menu.
    AVMenuItemRelease(item);
}

// Builds a menu titled with string resource title. The text object is destroyed on the normal and
// on the exception path, and the exception goes on to the caller.
AVMenu MenuNew(int title, const char* name)
{
    ASText text = TextFromUTF8(Service.GetStringByID(title));
    AVMenu menu = nullptr;
    try {
        menu = AVMenuNewWithASText(text, name, gExtensionID);
    } catch (...) {
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return menu;
}

// Works like MenuNew for one item; submenu is null for a plain command and set for the item that
// opens a submenu.
AVMenuItem MenuItemNew(int title, const char* name, AVMenu submenu)
{
    ASText text = TextFromUTF8(Service.GetStringByID(title));
    AVMenuItem item = nullptr;
    try {
        item = AVMenuItemNewWithASText(text, name, submenu, true, NO_SHORTCUT, 0, nullptr, gExtensionID);
    } catch (...) {
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return item;
}

// One row per menu item: its host name, the string id of its title, and its three procedures.
struct Command {
    const char* name;
    int title;
    AVExecuteProc exec;
    AVComputeEnabledProc enable;
    AVComputeMarkedProc marked;
};

// The order of the rows is the order in the menu, which is why title 1005 follows 1007. BuildMenus
// needs no other change for a new row.
const Command kCommands[] = {
    {"Ktro:MarkUp_AcroFormPageConversion", 1003, execAcroFormPageConversion, enableAcroFormPageConversion,
     markedAcroFormPageConversion},
    {"Ktro:MarkUp_AcroFormDocConversion", 1004, execAcroFormDocConversion, enableAcroFormDocConversion,
     markedAcroFormDocConversion},
    {"Ktro:MarkUp_AcroFormActiveFieldConversion", 1006, execAcroFormActiveFieldConversion,
     enableAcroFormActiveFieldConversion, markedAcroFormActiveFieldConversion},
    {"Ktro:MarkUp_AcroFormBatchConversionConversion", 1007, execAcroFormBatchConversion,
     enableAcroFormBatchConversion, markedAcroFormBatchConversion},
    {"Ktro:MarkUp_AcroFormOptions", 1005, execAcroFormOptions, enableAcroFormOptions, markedAcroFormOptions},
};

// Joins the shared tools menu if the menu bar has it, or creates it. An existing menu gets a
// separator before the new entries; a new one gets it after them and is then appended to the bar.
// The reference to top is released on both paths, whether it was acquired or created.
void BuildMenus(AVMenubar menubar)
{
    bool createdHere = false;
    AVMenu top = AVMenubarAcquireMenuByName(menubar, "Ktro:Kestro_Tools");
    if (top == nullptr) {
        top = MenuNew(1001, "Ktro:Kestro_Tools");
        createdHere = true;
    }
    if (top == nullptr)
        return;
    try {
        if (!createdHere)
            AddSeparatorMenuItem(top);
        AVMenu sub = MenuNew(1002, "Ktro:MarkUp_Mirrowen");
        if (sub != nullptr) {
            // A submenu hangs in its parent through an item, so this carrier shows the same title,
            // 1002, as the submenu itself.
            if (AVMenuItem carrier = MenuItemNew(1002, "Ktro:MarkUp_Mirrowen_Submenu", sub)) {
                AVMenuAddMenuItem(top, carrier, APPEND_MENU);
                AVMenuItemRelease(carrier);
            }
            for (const Command& c : kCommands) {
                AVMenuItem item = MenuItemNew(c.title, c.name, nullptr);
                if (item == nullptr)
                    continue;
                AVMenuItemSetExecuteProc(item, ASCallbackCreateProto(AVExecuteProc, c.exec), nullptr);
                // The mode is stored by value in the data pointer at this moment; changing
                // nSecurityMode later does not reach items already built.
                AVMenuItemSetComputeEnabledProc(item, ASCallbackCreateProto(AVComputeEnabledProc, c.enable),
                                                reinterpret_cast<void*>(static_cast<uintptr_t>(nSecurityMode)));
                AVMenuItemSetComputeMarkedProc(item, ASCallbackCreateProto(AVComputeMarkedProc, c.marked), nullptr);
                AVMenuAddMenuItem(sub, item, APPEND_MENU);
                AVMenuItemRelease(item);
            }
            AVMenuRelease(sub);
        }
        if (createdHere) {
            AddSeparatorMenuItem(top);
            AVMenubarAddMenu(menubar, top, APPEND_MENU);
        }
    } catch (...) {
        AVMenuRelease(top);
        throw;
    }
    AVMenuRelease(top);
}

// Takes the first character that is not zero from three sources in turn: the C locale's decimal
// point, string 1044, then '.'. A locale with "," therefore gives ','.
void ReadDecimalSeparator()
{
    const struct lconv* lc = std::localeconv();
    char separator[65] = {0};
    if (lc != nullptr && lc->decimal_point != nullptr)
        std::snprintf(separator, sizeof separator, "%s", lc->decimal_point);
    cDecimalSeparator = separator[0];
    if (cDecimalSeparator == 0)
        cDecimalSeparator = Service.GetStringByID(1044)[0];
    if (cDecimalSeparator == 0)
        cDecimalSeparator = '.';
}

// kDormant keeps the plug-in loaded without menus, kFailed makes PluginInit return false, and
// kGoOn lets it finish.
enum class Start { kGoOn, kDormant, kFailed };

Start StartUp(AVMenubar menubar)
{
    DURING
        AVAppGetVersion(&nAdobeMajorVersion, &nAdobeMinorVersion);
        // The language has to be known before the strings load, and both the alert and the menu
        // titles below read those strings.
        Service.CatchLanguage();
        Service.PreloadResourceStrings();
        const ASScript script = ASScriptFromHostEncoding(AVAppGetLanguageEncoding());
        // A negative script value is replaced by 0.
        asSessionScript = script < 0 ? 0 : script;
        // Versions 8 to 11 pass, so 7 and 12 both end here, before a menu or notification exists.
        if (nAdobeMajorVersion < 8 || nAdobeMajorVersion > 11) {
            std::string message = Service.GetStringByID(1042);
            message += '\r';
            message += Service.GetRequiredAcrobatVersionMessage();
            Service.AlertNoteASText(message);
            // Leaves through E_RETURN because a plain return inside DURING would skip the removal
            // of the exception handler.
            E_RETURN(Start::kDormant);
        }
        // Must precede BuildMenus, which copies the value into the items.
        nSecurityMode = 56;
        BuildMenus(menubar);
        bPasteMode = bBatchMode = 0;
        nConvertedFormsTotal = nNotConvertedFormsTotal = 0;
        pMainOptions = new CConversionOptions(kModeDefault);
        pMainBatchConversionLog = new CBatchConversionLog();
        pMainBatchConversionOptions = new CBatchConversionOptions();
        pMainSelAcroFormFields = new CSelectedAcroFormFields();
        pProgressBar = nullptr;
        pErrorCollector = nullptr;
        avCurrentBatchDoc = nullptr;
        // Registered after the global objects are created, so a notification cannot arrive before
        // them.
        AcroFormPDPageDidAddAnnot = ASCallbackCreateNotification(PDPageDidAddAnnot, &AcroForm_NotifPDPageDidAddAnnot);
        AVAppRegisterNotification(PDPageDidAddAnnotNSEL, gExtensionID, AcroFormPDPageDidAddAnnot, &atMirrowenExtension);
        AcroFormAVDocWillClose = ASCallbackCreateNotification(AVDocWillClose, &AcroForm_NotifAVDocWillClose);
        AVAppRegisterNotification(AVDocWillCloseNSEL, gExtensionID, AcroFormAVDocWillClose, &atMirrowenExtension);
        bNotificationRegistered = true;
        InitAcroFormSelectionServerHook();
    HANDLER
        Service.ExceptionAlert("MenuInit");
        return Start::kFailed;
    END_HANDLER
    return Start::kGoOn;
}

ASBool PluginInit()
{
    AVMenubar menubar = AVAppGetMenubar();
    if (menubar == nullptr)
        return false;
    ToolkitEmbed();
    ToolkitCreateFrameAndLoop();
    // This test comes before the one for the forms table, so if both are missing no message
    // appears.
    if (gCalvettaHFT == nullptr)
        return true;
    if (gAcroFormHFT == nullptr) {
        // The strings are not loaded yet: the language's table is read here.
        Service.CatchLanguage();
        Service.PreloadResourceStrings();
        Service.AlertNoteASText(std::string(Service.GetStringByID(1042)) + "\r" + "The host's \"Forms\" function table is missing.");
        return true;
    }
    switch (StartUp(menubar)) {
    case Start::kDormant: return true;
    case Start::kFailed: return false;
    case Start::kGoOn: break;
    }
    // Runs after a complete start, since its fallback reads a string that StartUp loaded.
    ReadDecimalSeparator();
    return true;
}

ASBool PluginUnload()
{
    if (gCalvettaHFT == nullptr)
        return true;
    // Notifications are withdrawn before the objects are deleted, so no callback runs in between.
    if (bNotificationRegistered) {
        AVAppUnregisterNotification(PDPageDidAddAnnotNSEL, gExtensionID, AcroFormPDPageDidAddAnnot,
                                    &atMirrowenExtension);
        AVAppUnregisterNotification(AVDocWillCloseNSEL, gExtensionID, AcroFormAVDocWillClose, &atMirrowenExtension);
        bNotificationRegistered = false;
    }
    delete pMainOptions;
    // Cleared as well as deleted, because the menu procedures test these pointers for null.
    pMainOptions = nullptr;
    delete pMainBatchConversionLog;
    pMainBatchConversionLog = nullptr;
    delete pMainBatchConversionOptions;
    pMainBatchConversionOptions = nullptr;
    delete pMainSelAcroFormFields;
    pMainSelAcroFormFields = nullptr;
    delete pProgressBar;
    pProgressBar = nullptr;
    delete pErrorCollector;
    pErrorCollector = nullptr;
    ToolkitDeleteEventLoop();
    return true;
}
}  // namespace

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData)
{
    // The version is checked before the cast, as it determines the layout of the structure behind
    // handshakeData.
    if (handshakeVersion != HANDSHAKE_V0200 || handshakeData == nullptr)
        return false;
    auto* data = static_cast<PIHandshakeData_V0200*>(handshakeData);
    data->extensionName = GetExtensionName();
    data->exportHFTsProc = ASCallbackCreateProto(PIExportHFTsProcType, PluginExportHFTs);
    data->importReplaceAndRegisterProc = ASCallbackCreateProto(PIImportReplaceAndRegisterProcType, PluginImportReplaceAndRegister);
    data->initProc = ASCallbackCreateProto(PIInitProcType, PluginInit);
    data->unloadProc = ASCallbackCreateProto(PIUnloadProcType, PluginUnload);
    return true;
}
