// The function table "Ktro:Calvetta": its selectors, the types of its
// entries and the entries themselves. A client finds the table with
// ASExtensionMgrGetHFT and calls the entries by selector (HFTCall with the
// procedure types below); it never links to the block plug-in.
#pragma once

#include <cstdint>

#include "kestro_host/Host.h"

// Option bits of a form-field conversion, chosen by the client.
typedef std::uint32_t ConvertingAcroFormMode;

constexpr ASUns32 kCalvettaHFTVersion = 1;
constexpr int kCalvettaHFTEntries = 7;

enum CalvettaSelector : ASInt32 {
    kSelSetCalvettaToolActive = 1,
    kSelIsCalvettaToolEnable = 2,
    kSelCreateCalvettaBlockFromAnnotation = 3,
    kSelSetCalvettaBlockTextProperty = 4,
    kSelSetCalvettaBlockColorProperty = 5,
    kSelActivateCurrentPageBackup = 6,
    kSelSetCurrentPageUndoBackup = 7,
};

typedef void (*SetCalvettaToolActiveProc)();
typedef ASBool (*IsCalvettaToolEnableProc)();
// rect: device space of the document's page view. Result: the Block id, or
// negative when no Block was made.
typedef ASInt32 (*CreateCalvettaBlockFromAnnotationProc)(AVDoc doc, AVRect rect, PDAnnot annot,
                                                         ConvertingAcroFormMode mode);
// The text passes to the block plug-in, which destroys it. Result 0, -1,
// -101 (value cut) or -102 (forbidden characters in a name replaced).
typedef ASInt32 (*SetCalvettaBlockTextPropertyProc)(AVDoc doc, ASInt32 id, const char* name,
                                                    ASText text);
// Result 0 or -1.
typedef ASInt32 (*SetCalvettaBlockColorPropertyProc)(AVDoc doc, ASInt32 id, const char* name,
                                                     PDColorValue color);
typedef void (*ActivateCurrentPageBackupProc)();
typedef void (*SetCurrentPageUndoBackupProc)();

// The entries, as the block plug-in defines them.
void SetCalvettaToolActive();
ASBool IsCalvettaToolEnable();
ASInt32 CreateCalvettaBlockFromAnnotation(AVDoc doc, AVRect rect, PDAnnot annot,
                                          ConvertingAcroFormMode mode);
ASInt32 SetCalvettaBlockTextProperty(AVDoc doc, ASInt32 id, const char* name, ASText text);
ASInt32 SetCalvettaBlockColorProperty(AVDoc doc, ASInt32 id, const char* name, PDColorValue color);
void ActivateCurrentPageBackup();
void SetCurrentPageUndoBackup();
