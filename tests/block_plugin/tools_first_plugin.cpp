// Test plug-in "Test:ToolsFirst": loaded before the block plug-in, it makes
// the shared Tools menu "Ktro:Kestro_Tools" with one item of its own, as the
// forms-conversion plug-in does when it starts first.
#include "kestro_host/Host.h"

namespace {
ASBool ToolsFirstInit()
{
    AVMenubar menubar = AVAppGetMenubar();
    AVMenu menu = AVMenuNew("Kestro Blocks", "Ktro:Kestro_Tools", gExtensionID);
    AVMenuItem item = AVMenuItemNew("Convert Fields", "Test:Convert", nullptr, false, 0, 0, nullptr,
                                    gExtensionID);
    AVMenuAddMenuItem(menu, item, APPEND_MENU);
    AVMenuItemRelease(item);
    AVMenubarAddMenu(menubar, menu, APPEND_MENU);
    AVMenuRelease(menu);
    return true;
}
}  // namespace

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData)
{
    if (handshakeVersion != HANDSHAKE_V0200 || handshakeData == nullptr)
        return false;
    auto* data = static_cast<PIHandshakeData_V0200*>(handshakeData);
    data->extensionName = ASAtomFromString("Test:ToolsFirst");
    data->exportHFTsProc = nullptr;
    data->importReplaceAndRegisterProc = nullptr;
    data->initProc = ToolsFirstInit;
    data->unloadProc = nullptr;
    return true;
}
