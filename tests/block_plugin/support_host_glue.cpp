// The extension handle that the module glue defines inside a plug-in; test
// programs that link the plug-in's code in-process have no glue.
#include "kestro_host/Extension.h"

ASExtension gExtensionID = nullptr;
