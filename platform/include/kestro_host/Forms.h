// Form fields: the host's "Forms" function table (version 0x00010002).
// The functions are also callable directly. Selectors of the table:
//   5  AFPDFieldFromCosObj          6  AFPDFieldGetCosObj
//   7  AFPDFieldIsValid            11  AFPDFieldGetName
//  35  AFPDWidgetGetRotation       36  AFPDFieldGetDefaultTextAppearance
//  38  AFPDWidgetGetBorder
// Other selectors are empty.
#pragma once

#include "kestro_host/AcroView.h"

constexpr ASUns32 kFormsTableVersion = 0x00010002;
enum : ASInt32 {
  AFPDFieldFromCosObjSEL = 5,
  AFPDFieldGetCosObjSEL = 6,
  AFPDFieldIsValidSEL = 7,
  AFPDFieldGetNameSEL = 11,
  AFPDWidgetGetRotationSEL = 35,
  AFPDFieldGetDefaultTextAppearanceSEL = 36,
  AFPDWidgetGetBorderSEL = 38,
  kFormsTableSize = 38,
};

typedef struct KHField* AFPDField;

// The text appearance of a field: its default appearance (DA, inherited,
// else the form's) and quadding (Q, inherited, else the form's, else 0).
struct AFDDTextAppearanceRec {
  ASAtom fontName;           // the resource name of the font (without slash), ASAtomNull when none
  ASFixed fontSize;          // 0: automatic size
  ASInt32 quadding;          // 0 left, 1 centred, 2 right
  ASFixed charSpacing;
  ASFixed wordSpacing;
  ASFixed horizScaling;      // percent, 100 by default
  ASInt32 textRendering;
  PDColorValueRec fillColor;     // DeviceGray 0 by default
  PDColorValueRec strokeColor;
};
typedef AFDDTextAppearanceRec* AFDDTextAppearance;

struct AFPDWidgetBorderRec {
  ASFixed width;
  ASAtom style;              // S, D, B, I or U; S by default
};
typedef AFPDWidgetBorderRec* AFPDWidgetBorder;

// The field of a widget (or field) dictionary: the dictionary itself when it
// has a partial name T, else its Parent; an invalid field otherwise.
AFPDField AFPDFieldFromCosObj(CosObj obj);
CosObj AFPDFieldGetCosObj(AFPDField field);          // the null object for an invalid field
ASBool AFPDFieldIsValid(AFPDField field);
// The full name (partial names from the top, joined by "."), as a PDF text
// string: PDFDocEncoding, or UTF-16BE with byte-order mark, which ends at
// its first unit of two zero bytes. Owned by the field handle; "" for an
// invalid field.
const char* AFPDFieldGetName(AFPDField field);
// The widget's rotation (MK R), 0 when absent.
ASInt32 AFPDWidgetGetRotation(CosObj widget);
// False for an invalid field; the appearance otherwise.
ASBool AFPDFieldGetDefaultTextAppearance(AFPDField field, AFDDTextAppearance appearance);
// False when the widget has no border entry (BS or Border).
ASBool AFPDWidgetGetBorder(CosObj widget, AFPDWidgetBorder border);
