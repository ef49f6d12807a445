// PDF documents, pages and PDF objects (backed by real PDF files).
#pragma once

#include "kestro_host/ASExtra.h"

typedef struct KHPDDoc* PDDoc;
typedef struct KHPDPage* PDPage;
typedef PDDoc CosDoc;   // a document's object store is reached through its PDDoc

// ---- PDF objects ---------------------------------------------------------
// A PDF object handle: valid while its document is open. Compare with
// CosObjEqual. The null handle (all zero) stands for no object.
struct CosObj {
  ASUns32 doc;    // host document number, 0 for none
  ASUns32 slot;   // object slot within the document
};
typedef ASInt32 CosType;
enum : CosType {
  CosNull = 0, CosInteger = 1, CosFixed = 2, CosBoolean = 3, CosName = 4,
  CosString = 5, CosDict = 6, CosArray = 7, CosStream = 8, CosReal = CosFixed,
};
CosObj CosNewNull(void);
CosType CosObjGetType(CosObj obj);
ASBool CosObjEqual(CosObj a, CosObj b);
// A hash of the object: objects that CosObjEqual finds equal hash alike.
ASUns32 CosObjHash(CosObj obj);
ASBool CosObjIsIndirect(CosObj obj);
CosDoc CosObjGetDoc(CosObj obj);
ASBool CosDictKnown(CosObj dict, ASAtom key);
ASBool CosDictKnownKeyString(CosObj dict, const char* key);
CosObj CosDictGet(CosObj dict, ASAtom key);                 // null object when absent
CosObj CosDictGetKeyString(CosObj dict, const char* key);
void CosDictPut(CosObj dict, ASAtom key, CosObj value);
void CosDictPutKeyString(CosObj dict, const char* key, CosObj value);
void CosDictRemove(CosObj dict, ASAtom key);
void CosDictRemoveKeyString(CosObj dict, const char* key);
// Calls proc(key, value, clientData) for each entry until it returns false.
typedef ASBool (*CosObjEnumProc)(CosObj key, CosObj value, void* clientData);
ASBool CosObjEnum(CosObj obj, CosObjEnumProc proc, void* clientData);
ASTCount CosArrayLength(CosObj array);
CosObj CosArrayGet(CosObj array, ASTCount index);
void CosArrayPut(CosObj array, ASTCount index, CosObj value);
void CosArrayInsert(CosObj array, ASTCount index, CosObj value);
void CosArrayRemoveNth(CosObj array, ASTCount index);
CosObj CosNewInteger(CosDoc doc, ASBool indirect, ASInt32 value);
CosObj CosNewFixed(CosDoc doc, ASBool indirect, ASFixed value);
CosObj CosNewFloat(CosDoc doc, ASBool indirect, float value);
CosObj CosNewBoolean(CosDoc doc, ASBool indirect, ASBool value);
CosObj CosNewName(CosDoc doc, ASBool indirect, ASAtom name);
CosObj CosNewString(CosDoc doc, ASBool indirect, const char* bytes, ASTArraySize length);
CosObj CosNewDict(CosDoc doc, ASBool indirect, ASTCount sizeHint);
CosObj CosNewArray(CosDoc doc, ASBool indirect, ASTCount sizeHint);
ASInt32 CosIntegerValue(CosObj obj);
ASFixed CosFixedValue(CosObj obj);
float CosFloatValue(CosObj obj);
ASBool CosBooleanValue(CosObj obj);
ASAtom CosNameValue(CosObj obj);
// The string's bytes (owned by the host until the object changes) and length.
const char* CosStringValue(CosObj obj, ASTArraySize* length);
char* CosCopyStringValue(CosObj obj, ASTArraySize* length);   // ASfree; zero-terminated
CosObj CosDocGetRoot(CosDoc doc);
// Forgets a handle (the object stays where it is referenced).
void CosObjDestroy(CosObj obj);
// Stream objects: the decoded length, and a stream of the data. mode 2
// (cosOpenFiltered) decodes the filters; 0 gives the raw data.
enum : ASInt32 { cosOpenRaw = 0, cosOpenUnfiltered = 1, cosOpenFiltered = 2 };
ASTCount CosStreamLength(CosObj stream);
CosObj CosStreamDict(CosObj stream);
ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode);

// ---- Documents -----------------------------------------------------------
typedef struct KHPDAnnot* PDAnnot;
constexpr PDPageNumber PDBeforeFirstPage = -1;
constexpr PDPageNumber PDLastPage = -2;
constexpr PDPageNumber PDAllPages = -3;
typedef ASInt32 PDDocFlags;
enum : PDDocFlags {
  PDDocNeedsSave = 0x0001,
  PDDocRequiresFullSave = 0x0002,
  PDDocIsModified = 0x0004,
  PDDocWasRepaired = 0x0080,
};
// Save flags: full save (write the whole file) and copy (Save As a copy).
typedef ASInt32 PDSaveFlags;
enum : PDSaveFlags { PDSaveIncremental = 0, PDSaveFull = 1, PDSaveCopy = 2 };

struct PDDocSaveParamsRec {
  ASSize_t size;            // sizeof(PDDocSaveParamsRec)
  PDSaveFlags saveFlags;
  ASPathName newPath;       // null: save in place
  ASFileSys fileSys;
};
typedef PDDocSaveParamsRec* PDDocSaveParams;

// Permission request bits as checked by PDDocPermRequest.
typedef ASInt32 PDPerms;
enum : PDPerms {
  pdPermOpen = 0x01, pdPermSecure = 0x02, pdPermPrint = 0x04, pdPermEdit = 0x08,
  pdPermCopy = 0x10, pdPermEditNotes = 0x20, pdPermSaveAs = 0x40, pdPermAll = 0x7FFFFFFF,
};
PDPerms PDDocGetPermissions(PDDoc doc);
// Host stand-in: the password the document's file was opened with, for a
// plug-in that opens the same file again. Returns its length in bytes (0
// when none was needed) and copies the bytes, not terminated, only when
// size is at least that length. The host never prints it.
ASTArraySize KHPDDocGetOpenPassword(PDDoc doc, char* buffer, ASTArraySize size);
// The document's permission word (/P of its encryption; -4 when the
// document is not encrypted: every permission).
void PDDocGetPermissionWord(PDDoc doc, ASInt32* word);

// Opens a PDF file as a document without window (close it with PDDocClose).
// Raises fileErrNotFound or pdErrBadFile.
PDDoc PDDocOpen(ASPathName path, ASFileSys fileSys, void* authProc, ASBool doRepair);
// A new empty document (no pages, no file until it is saved with a path).
PDDoc PDDocCreate(void);
// Closes a document without window; raises pdErrOpNotPermitted while a
// window shows it (close the window instead).
void PDDocClose(PDDoc doc);
// A new empty page after afterPage (PDBeforeFirstPage: first); acquired.
PDPage PDDocCreatePage(PDDoc doc, PDPageNumber afterPage, ASFixedRect mediaBox);
// Deletes pages first..last (PDLastPage allowed for last).
void PDDocDeletePages(PDDoc doc, PDPageNumber first, PDPageNumber last);

PDPageNumber PDDocGetNumPages(PDDoc doc);
// Raises pdErrBadPageNumber for a page number outside the document.
PDPage PDDocAcquirePage(PDDoc doc, PDPageNumber pageNum);
PDDocFlags PDDocGetFlags(PDDoc doc);
void PDDocSetFlags(PDDoc doc, PDDocFlags flags);     // sets the given bits
void PDDocClearFlags(PDDoc doc, PDDocFlags flags);   // clears the given bits
CosDoc PDDocGetCosDoc(PDDoc doc);
ASFile PDDocGetFile(PDDoc doc);
// The document's file path (owned by the document).
ASPathName PDDocGetPath(PDDoc doc);
// Saves the document (sends the will-save notifications, plain then
// extended, writes, then did-save). Raises pdErrSaveFailed when writing fails.
void PDDocSaveWithParams(PDDoc doc, PDDocSaveParams params);
void PDDocSave(PDDoc doc, PDSaveFlags flags, ASPathName newPath, ASFileSys fileSys, void* progressMonitor = nullptr,
               void* progressClientData = nullptr);

// ---- Pages ---------------------------------------------------------------
PDPage PDPageAcquire(PDPage page);   // adds a reference
void PDPageRelease(PDPage page);
PDDoc PDPageGetDoc(PDPage page);
PDPageNumber PDPageGetNumber(PDPage page);
CosObj PDPageGetCosObj(PDPage page);
void PDPageGetCropBox(PDPage page, ASFixedRect* box);
void PDPageGetMediaBox(PDPage page, ASFixedRect* box);
PDRotate PDPageGetRotate(PDPage page);
// The matrix from user space to the rotated, cropped page whose origin is its
// top-left corner, y downwards (the page's appearance at zoom 1).
void PDPageGetDefaultMatrix(PDPage page, ASFixedMatrix* matrix);
// Marks the page's content changed (the document then needs saving).
void PDPageNotifyContentsDidChange(PDPage page);

// ---- Annotations ---------------------------------------------------------
// Annotation handles stay valid while their document is open.
enum : ASUns32 {
  pdAnnotInvisible = 0x01, pdAnnotHidden = 0x02, pdAnnotPrint = 0x04, pdAnnotNoZoom = 0x08,
  pdAnnotNoRotate = 0x10, pdAnnotNoView = 0x20, pdAnnotReadOnly = 0x40, pdAnnotLock = 0x80,
};
ASTCount PDPageGetNumAnnots(PDPage page);
PDAnnot PDPageGetAnnot(PDPage page, ASTCount index);          // raises genErrBadParm outside 0..n-1
ASTCount PDPageGetAnnotIndex(PDPage page, PDAnnot annot);     // -1 when not on the page
// Adds an annotation after index addAfter (-1: first, -2: last) and
// notifies PDPageDidAddAnnot.
void PDPageAddAnnot(PDPage page, ASTCount addAfter, PDAnnot annot);
PDAnnot PDPageAddNewAnnot(PDPage page, ASTCount addAfter, ASAtom subtype, const ASFixedRect* rect);
void PDPageRemoveAnnot(PDPage page, ASTCount index);
ASBool PDAnnotIsValid(PDAnnot annot);
ASBool PDAnnotEqual(PDAnnot a, PDAnnot b);
ASAtom PDAnnotGetSubtype(PDAnnot annot);
void PDAnnotGetRect(PDAnnot annot, ASFixedRect* rect);
void PDAnnotSetRect(PDAnnot annot, const ASFixedRect* rect);
ASUns32 PDAnnotGetFlags(PDAnnot annot);
void PDAnnotSetFlags(PDAnnot annot, ASUns32 flags);
CosObj PDAnnotGetCosObj(PDAnnot annot);
PDAnnot PDAnnotFromCosObj(CosObj obj);                         // raises cosErrBadType for a non-dictionary
