// Page content as objects: paths, texts, images, forms and marked-content
// containers, read from the page's content streams.
//
// Coordinates: element boxes and path data are in the page's user space
// (the content's transformations already applied), so they convert to a
// page view with AVPageViewRectToDevice. A rectangle under a rotating or
// skewing transformation comes as move-to and line-tos.
#pragma once

#include "kestro_host/AcroView.h"

typedef struct KHPDEObject* PDEObject;
typedef PDEObject PDEElement;
typedef PDEObject PDEPath;
typedef PDEObject PDEText;
typedef PDEObject PDEImage;
typedef PDEObject PDEForm;
typedef PDEObject PDEContainer;
typedef PDEObject PDEFont;
typedef PDEObject PDEColorSpace;
typedef struct KHPDEContent* PDEContent;

enum PDEType : ASInt32 {
  kPDEText = 1, kPDEPath = 2, kPDEImage = 3, kPDEForm = 4, kPDEContainer = 12, kPDEFont = 13,
  kPDEColorSpace = 14,
};

// Path data: each operator and operand one 32-bit word; operands ASFixed.
enum : ASInt32 { kPDEMoveTo = 0, kPDELineTo = 1, kPDECurveTo = 2, kPDECurveToV = 3, kPDECurveToY = 4,
                 kPDERect = 5, kPDEClosePath = 6 };
// Paint operations of a path.
enum : ASUns32 { kPDEInvisible = 0, kPDEStroke = 1, kPDEFill = 2, kPDEEoFill = 4 };
// Flag for the run functions of texts: index counts runs.
enum : ASUns32 { kPDETextChar = 0, kPDETextRun = 1 };

struct PDEColorValueRec {
  ASFixed color[8];
};
struct PDEColorSpecRec {
  PDEColorSpace space;   // owned by its content
  PDEColorValueRec value;
};
struct PDEGraphicStateRec {
  PDEColorSpecRec fillColorSpec;
  PDEColorSpecRec strokeColorSpec;
  ASFixed lineWidth;
};
typedef PDEGraphicStateRec* PDEGraphicStateP;

// Text state of a run; wasSetFlags tells which values the content set.
enum : ASUns32 {
  kPDECharSpacingSet = 0x1, kPDEWordSpacingSet = 0x2, kPDERenderModeSet = 0x4, kPDEFontSizeSet = 0x8,
  kPDEHScaleSet = 0x10, kPDETextRiseSet = 0x20,
};
struct PDETextStateRec {
  ASUns32 wasSetFlags;
  ASFixed charSpacing;
  ASFixed wordSpacing;
  ASInt32 renderMode;
  ASFixed fontSize;
  ASFixed hScale;        // percent
  ASFixed textRise;
};
typedef PDETextStateRec* PDETextStateP;

// Font information: atoms of the base font name (subset tag included),
// its subtype, and the encoding name when the font names one.
struct PDEFontInfoRec {
  ASAtom name;
  ASAtom type;
  ASAtom charSet;
  ASAtom encoding;
  ASInt16 wMode;
};
typedef PDEFontInfoRec* PDEFontInfoP;

// The page's content, parsed on the first request and kept until the last
// release; raises pdErrBadFile when the content cannot be read.
PDEContent PDPageAcquirePDEContent(PDPage page, ASExtension requester);
void PDPageReleasePDEContent(PDPage page, ASExtension requester);
ASInt32 PDEContentGetNumElems(PDEContent content);
PDEElement PDEContentGetElem(PDEContent content, ASInt32 index);   // raises genErrBadParm outside the range

ASInt32 PDEObjectGetType(PDEObject obj);
void PDEAcquire(PDEObject obj);
void PDERelease(PDEObject obj);
void PDEElementGetBBox(PDEElement element, ASFixedRect* bbox);
// Size is the size of the record the caller passes.
void PDEElementGetGState(PDEElement element, PDEGraphicStateP state, ASUns32 size);

// The path data in bytes; copies at most size bytes of it into data.
ASUns32 PDEPathGetData(PDEPath path, ASInt32* data, ASUns32 size);
ASUns32 PDEPathGetPaintOp(PDEPath path);

ASAtom PDEContainerGetMCTag(PDEContainer container);
PDEContent PDEContainerGetContent(PDEContainer container);
PDEContent PDEFormGetContent(PDEForm form);

ASAtom PDEColorSpaceGetName(PDEColorSpace space);
ASInt32 PDEColorSpaceGetNumComps(PDEColorSpace space);

// Runs of a text object (one per string shown).
ASInt32 PDETextGetNumRuns(PDEText text);
void PDETextGetGState(PDEText text, ASUns32 flags, ASInt32 index, PDEGraphicStateP state, ASUns32 size);
void PDETextGetTextState(PDEText text, ASUns32 flags, ASInt32 index, PDETextStateP state, ASUns32 size);
PDEFont PDETextGetFont(PDEText text, ASUns32 flags, ASInt32 index);
ASFixed PDETextGetFontSize(PDEText text, ASUns32 flags, ASInt32 index);
// The run's text matrix combined with the content's transformation.
void PDETextGetTextMatrix(PDEText text, ASUns32 flags, ASInt32 index, ASFixedMatrix* matrix);
void PDETextGetBBox(PDEText text, ASUns32 flags, ASInt32 index, ASFixedRect* bbox);
// The run's bytes (the shown string); copies up to the returned length into
// buffer when it is not null.
ASInt32 PDETextGetText(PDEText text, ASUns32 flags, ASInt32 index, ASUns8* buffer);
void PDEFontGetInfo(PDEFont font, PDEFontInfoP info, ASUns32 size);
