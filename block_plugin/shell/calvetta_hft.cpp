// Provider of the function table "Ktro:Calvetta" for the forms-conversion
// plug-in. The table is built with the Block model's entries.
#include "shell/plugin_globals.h"

HFT ProvideCalvettaHFT(HFTServer, ASUns32 version, void* clientData)
{
    if (clientData == nullptr || *static_cast<ASAtom*>(clientData) != atMarkupToolExtension)
        return nullptr;
    if (version != 1)
        return nullptr;
    return gCalvettaHFT;
}
