// Procedures that start-up hands to the host: the tool-button icons, the
// block tool's page-view drawing and the provider of the function table.
#pragma once

#include "kestro_host/Host.h"

// Icons of the plug-in's resources: 501 block tool, 509 preview. The icon is
// the image's XPM data; null for an unknown id.
AVIcon GetToolBitmap(ASInt32 resourceId);

// Page-view drawing procedure of the block tool.
void DrawMarkUpBlocks(AVPageView pageView, AVDevRect* updateRect, void* clientData);

// Provide procedure of the function-table server "Ktro:Calvetta".
HFT ProvideCalvettaHFT(HFTServer server, ASUns32 version, void* clientData);
