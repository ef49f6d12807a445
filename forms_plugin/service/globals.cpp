// Global state of the forms plug-in.
#include "service/mirrowen_globals.h"

// Defines the state that the plug-in's parts share, with its values before any setup: handles and
// object pointers are null and counters are zero.
ASAtom atMirrowenExtension = ASAtomNull;
HFTServer gMirrowenHFTServer = nullptr;
HFT gMirrowenHFT = nullptr;
HFT gAcroFormHFT = nullptr;
HFT gCalvettaHFT = nullptr;
wxFrame* mainFrame = nullptr;
wxEventLoopBase* tmpevtloop = nullptr;
AVTVersionNumPart nAdobeMajorVersion = 0;
AVTVersionNumPart nAdobeMinorVersion = 0;
ASInt32 asSessionScript = 0;
ASUns32 nSecurityMode = 56;
// With this starting value GetFloatAsLocal leaves numbers unchanged.
char cDecimalSeparator = '.';
CConversionOptions* pMainOptions = nullptr;
CBatchConversionLog* pMainBatchConversionLog = nullptr;
CBatchConversionOptions* pMainBatchConversionOptions = nullptr;
CSelectedAcroFormFields* pMainSelAcroFormFields = nullptr;
CErrorCollector* pErrorCollector = nullptr;
CProgressBar* pProgressBar = nullptr;
AVDoc avCurrentBatchDoc = nullptr;
ASBool bBatchMode = 0;
ASBool bPasteMode = 0;
int nConvertedFormsTotal = 0;
int nNotConvertedFormsTotal = 0;

AVDoc GetActiveDoc()
{
    AVDoc doc = AVAppGetActiveDoc();
    // The front document wins even during a batch; with neither document the result is null.
    return doc != nullptr ? doc : avCurrentBatchDoc;
}
