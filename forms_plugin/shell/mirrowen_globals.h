// Global state of the forms plug-in and the procedures its menu items run.
#pragma once

#include <cstdint>

#include "kestro_host/Host.h"

class CConversionOptions;
class CBatchConversionLog;
class CBatchConversionOptions;
class CSelectedAcroFormFields;
class CErrorCollector;
class CProgressBar;
class wxFrame;
class wxEventLoopBase;

extern ASAtom atMirrowenExtension;
extern HFTServer gMirrowenHFTServer;
extern HFT gMirrowenHFT;
extern HFT gAcroFormHFT;
extern HFT gCalvettaHFT;
extern wxFrame* mainFrame;
extern wxEventLoopBase* tmpevtloop;
extern AVTVersionNumPart nAdobeMajorVersion;
extern AVTVersionNumPart nAdobeMinorVersion;
extern ASInt32 asSessionScript;
extern ASUns32 nSecurityMode;
extern char cDecimalSeparator;
extern CConversionOptions* pMainOptions;
extern CBatchConversionLog* pMainBatchConversionLog;
extern CBatchConversionOptions* pMainBatchConversionOptions;
extern CSelectedAcroFormFields* pMainSelAcroFormFields;
extern CErrorCollector* pErrorCollector;
extern CProgressBar* pProgressBar;
extern AVDoc avCurrentBatchDoc;
extern ASBool bBatchMode;
extern ASBool bPasteMode;
extern int nConvertedFormsTotal;
extern int nNotConvertedFormsTotal;

// The front document, or the document a batch is converting.
AVDoc GetActiveDoc();

// Menu procedures.
void execAcroFormPageConversion(void*);
ASBool enableAcroFormPageConversion(void*);
ASBool markedAcroFormPageConversion(void*);
void execAcroFormDocConversion(void*);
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

// Calls into "Ktro:Calvetta"; each does nothing without the table.
void CalvettaToolActive();
ASBool CalvettaToolEnable();
void CalvettaOpenUndoStep();
void CalvettaCloseUndoStep();

// The embedded toolkit: saves the locales around its start (false when it
// cannot start), the hidden frame and the active event loop.
bool ToolkitEmbed();
void ToolkitCreateFrameAndLoop();
void ToolkitDeleteEventLoop();
