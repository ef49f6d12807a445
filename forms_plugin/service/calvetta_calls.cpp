// Calls into the block plug-in's function table "Ktro:Calvetta" (its
// header is the block plug-in's); each does nothing without the table.
#include "service/mirrowen_globals.h"
#include "shell/calvetta_hft.h"

void CalvettaToolActive()
{
    if (gCalvettaHFT != nullptr)
        HFTCall<SetCalvettaToolActiveProc>(gCalvettaHFT, kSelSetCalvettaToolActive);
}

ASBool CalvettaToolEnable()
{
    return gCalvettaHFT != nullptr ? HFTCall<IsCalvettaToolEnableProc>(gCalvettaHFT, kSelIsCalvettaToolEnable) : 0;
}

void CalvettaOpenUndoStep()
{
    if (gCalvettaHFT != nullptr)
        HFTCall<ActivateCurrentPageBackupProc>(gCalvettaHFT, kSelActivateCurrentPageBackup);
}

void CalvettaCloseUndoStep()
{
    if (gCalvettaHFT != nullptr)
        HFTCall<SetCurrentPageUndoBackupProc>(gCalvettaHFT, kSelSetCurrentPageUndoBackup);
}
