// The Duplicate, Export and Import commands of the Import/Export submenu:
// execute, enable and marked procedures.
#pragma once

#include "kestro_host/Host.h"

void execMarkupDuplicate(void* data);
void execMarkupExport(void* data);
void execMarkupImport(void* data);
ASBool enableMarkupDuplicate(void* data);
ASBool enableMarkupExport(void* data);
ASBool enableMarkupImport(void* data);
ASBool markedMarkupDuplicate(void* data);
ASBool markedMarkupExport(void* data);
ASBool markedMarkupImport(void* data);
