// Global state of the forms plug-in and its calls into the block plug-in.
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

// Calls into "Ktro:Calvetta"; each does nothing without the table.
void CalvettaToolActive();
ASBool CalvettaToolEnable();
void CalvettaOpenUndoStep();
void CalvettaCloseUndoStep();
