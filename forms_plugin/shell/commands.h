// The procedures behind the forms plug-in's menu items (the document
// conversion is in convert/conversion.h) and the embedded toolkit.
#pragma once

#include "convert/conversion.h"
#include "kestro_host/Host.h"

// Menu procedures.
void execAcroFormPageConversion(void*);
ASBool enableAcroFormPageConversion(void*);
ASBool markedAcroFormPageConversion(void*);
ASBool enableAcroFormDocConversion(void*);
ASBool markedAcroFormDocConversion(void*);
void execAcroFormActiveFieldConversion(void*);
ASBool enableAcroFormActiveFieldConversion(void*);
ASBool markedAcroFormActiveFieldConversion(void*);
void execAcroFormBatchConversion(void*);
ASBool enableAcroFormBatchConversion(void*);
ASBool markedAcroFormBatchConversion(void*);
void execAcroFormOptions(void*);
ASBool enableAcroFormOptions(void*);
ASBool markedAcroFormOptions(void*);

// The embedded toolkit: saves the locales around its start (false when it
// cannot start), the hidden frame and the active event loop.
bool ToolkitEmbed();
void ToolkitCreateFrameAndLoop();
void ToolkitDeleteEventLoop();
