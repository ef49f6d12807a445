// The system's fonts (from the font configuration of this machine).
#pragma once

#include "kestro_host/PDFEdit.h"

typedef struct KHSysFont* PDSysFont;

// Attributes of a system font: atoms of its PostScript name, of its kind
// ("TrueType", "Type1", "OpenType", "CFF" or "Unknown") and of its family
// name, and the font file.
struct PDEFontAttrsRec {
  ASAtom name;
  ASAtom type;
  ASAtom familyName;
  const char* fileName;   // owned by the host
};
typedef PDEFontAttrsRec* PDEFontAttrsP;

enum : ASInt32 { kPDSysFontMatchNameAndCharSet = 1, kPDSysFontMatchFontType = 2 };

// Calls proc for every system font (ordered by PostScript name) until it
// returns false.
typedef ASBool (*PDSysFontEnumProc)(PDSysFont font, void* clientData);
void PDEnumSysFonts(PDSysFontEnumProc proc, void* clientData);
// The system font whose PostScript, full or family name equals the name of
// info (a subset tag "ABCDEF+" dropped; case, blanks and hyphens ignored);
// null when there is none.
PDSysFont PDFindSysFont(PDEFontInfoP info, ASUns32 infoSize, ASInt32 flags);
void PDSysFontGetAttrs(PDSysFont font, PDEFontAttrsP attrs, ASUns32 size);
