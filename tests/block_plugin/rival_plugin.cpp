// Test plug-in "Test:Rival": loaded before the block plug-in, it takes the
// function-table server name "Ktro:Calvetta" and the tool type "Calvetta"
// and makes its tool the active one, so that the host raises inside the
// block plug-in's own export and start-up.
#include "kestro_host/Host.h"

namespace {
AVToolRec rivalTool{};

HFT ProvideNothing(HFTServer, ASUns32, void*)
{
    return nullptr;
}

ASAtom RivalType(AVTool)
{
    return ASAtomFromString("Calvetta");
}

ASBool RivalExport()
{
    HFTServerNew("Ktro:Calvetta", ProvideNothing, nullptr, nullptr);
    return true;
}

ASBool RivalInit()
{
    rivalTool.size = sizeof(AVToolRec);
    rivalTool.GetType = RivalType;
    AVAppRegisterTool(&rivalTool);
    AVAppSetActiveTool(&rivalTool, true);
    return true;
}

ASBool RivalUnload()
{
    return true;
}
}  // namespace

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData)
{
    if (handshakeVersion != HANDSHAKE_V0200 || handshakeData == nullptr)
        return false;
    auto* data = static_cast<PIHandshakeData_V0200*>(handshakeData);
    data->extensionName = ASAtomFromString("Test:Rival");
    data->exportHFTsProc = RivalExport;
    data->importReplaceAndRegisterProc = nullptr;
    data->initProc = RivalInit;
    data->unloadProc = RivalUnload;
    return true;
}
