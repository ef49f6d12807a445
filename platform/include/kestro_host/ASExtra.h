// Text objects, paths and files.
//
// Texts: an ASText holds Unicode text. Encoded (host) texts on this platform
// are UTF-8, whatever the host encoding passed; so are script texts, except
// those of the Roman script, which are PDFDocEncoding (the 8-bit form of a
// PDF text string): every byte is one character, and a character that the
// encoding lacks is written "?".
// Paths: the display form of a path is its POSIX path and the delimiter is
// "/"; conversions between path forms are the identity.
#pragma once

#include "kestro_host/Core.h"

typedef struct KHText* ASText;

enum ASUnicodeFormat : ASInt32 {
  kUTF16HostEndian = 0,
  kUTF16BigEndian = 1,
  kUTF8 = 2,
  kUTF32HostEndian = 3,
};

// Scripts (writing systems) as returned by ASScriptFromHostEncoding.
enum : ASScript {
  kASRomanScript = 0,
  kASJapaneseScript = 1,
  kASTraditionalChineseScript = 2,
  kASKoreanScript = 3,
  kASSimplifiedChineseScript = 25,
  kASEUnicodeScript = -1,
};

ASScript ASScriptFromHostEncoding(ASHostEncoding encoding);   // identity; negative stays negative
ASHostEncoding ASScriptToHostEncoding(ASScript script);

ASText ASTextNew(void);
// ucs: UTF-16 (host or big endian, zero-terminated), UTF-8 bytes (format kUTF8,
// pointer to char data cast to ASUTF16Val*) or UTF-32 values.
ASText ASTextFromUnicode(const ASUTF16Val* ucs, ASUnicodeFormat format);
// As above with a length in bytes (no terminator needed).
ASText ASTextFromSizedUnicode(const ASUTF16Val* ucs, ASUnicodeFormat format, ASTArraySize byteLength);
ASText ASTextFromEncoded(const char* text, ASHostEncoding encoding);
ASText ASTextFromSizedEncoded(const char* text, ASTArraySize length, ASHostEncoding encoding);
ASText ASTextFromScriptText(const char* text, ASScript script);
ASText ASTextFromSizedScriptText(const char* text, ASTArraySize length, ASScript script);
// PDF text string: UTF-16BE with byte-order mark, else PDFDocEncoding.
ASText ASTextFromPDText(const char* text);
ASText ASTextFromSizedPDText(const char* text, ASTArraySize length);
ASText ASTextDup(ASText text);
void ASTextDestroy(ASText text);                    // null is allowed

void ASTextSetUnicode(ASText text, const ASUTF16Val* ucs, ASUnicodeFormat format);
void ASTextSetSizedUnicode(ASText text, const ASUTF16Val* ucs, ASUnicodeFormat format, ASTArraySize byteLength);
void ASTextSetEncoded(ASText text, const char* s, ASHostEncoding encoding);
void ASTextSetScriptText(ASText text, const char* s, ASScript script);
void ASTextSetPDText(ASText text, const char* s);
void ASTextCopy(ASText to, ASText from);
void ASTextCat(ASText to, ASText from);             // appends from to to
void ASTextMakeEmpty(ASText text);
ASBool ASTextIsEmpty(ASText text);
ASInt32 ASTextCmp(ASText a, ASText b);              // <0, 0, >0 by code points
// Replaces every occurrence of toReplace in text by replacement.
void ASTextReplace(ASText text, ASText toReplace, ASText replacement);
void ASTextReplaceASCII(ASText text, const char* toReplace, ASText replacement);

// The text as zero-terminated UTF-16 (host endian); owned by the text, valid
// until it changes.
const ASUTF16Val* ASTextGetUnicode(ASText text);
// Copies the caller frees with ASfree: UTF-16 / UTF-32 zero-terminated, or
// UTF-8 bytes zero-terminated (format kUTF8).
ASUTF16Val* ASTextGetUnicodeCopy(ASText text, ASUnicodeFormat format);
// UTF-8 bytes of the text; owned by the text.
const char* ASTextGetEncoded(ASText text, ASHostEncoding encoding);
char* ASTextGetEncodedCopy(ASText text, ASHostEncoding encoding);   // ASfree
const char* ASTextGetScriptText(ASText text, ASScript script);
char* ASTextGetScriptTextCopy(ASText text, ASScript script);        // ASfree
// PDF text string (PDFDocEncoding when possible, else UTF-16BE with BOM);
// length in bytes to *length when not null. ASfree.
char* ASTextGetPDTextCopy(ASText text, ASTArraySize* length);
ASScript ASTextGetBestScript(ASText text, ASScript preferred);
// The UTF-8 form of the text (convenience for this platform's callers).
const char* ASTextGetUTF8(ASText text);

// ---- Paths and files -----------------------------------------------------
typedef struct KHFileSys* ASFileSys;
typedef struct KHPathName* ASPathName;
typedef struct KHFile* ASFile;
typedef struct KHPlatformPath* ASPlatformPath;

ASFileSys ASGetDefaultFileSys(void);

// Path-spec types (atoms of these names): "Cstring" (pathSpec is a
// zero-terminated byte string), "POSIXPath" (the same), and
// "FolderPathNameWithASText" (pathSpec is an ASFolderPathWithText).
struct ASFolderPathWithText {
  ASPathName folder;
  ASText relative;
};
// Returns null when the path-spec type is unknown or the path spec empty. fileSys null
// means the default file system.
ASPathName ASFileSysCreatePathName(ASFileSys fileSys, ASAtom pathSpecType, const void* pathSpec,
                                   const void* mustBeZero);
ASPathName ASFileSysCopyPath(ASFileSys fileSys, ASPathName path);
void ASFileSysReleasePath(ASFileSys fileSys, ASPathName path);          // null is allowed
ASPathName ASFileSysAcquireParent(ASFileSys fileSys, ASPathName path);  // null at "/"
// Fills text with the display form (the POSIX path). Returns 0 or an error code.
ASErrorCode ASFileSysDisplayASTextFromPath(ASFileSys fileSys, ASPathName path, ASText text);
// Fills text with the last component of the path.
ASErrorCode ASFileSysGetNameFromPathAsASText(ASFileSys fileSys, ASPathName path, ASText text);
// The last component as bytes into buffer (terminated); 0 or an error code
// (genErrBadParm when it does not fit).
ASErrorCode ASFileSysGetNameFromPath(ASFileSys fileSys, ASPathName path, char* buffer, ASTArraySize size);
// Display form as a byte string the caller frees with ASfree.
char* ASFileSysDisplayStringFromPath(ASFileSys fileSys, ASPathName path);
// Platform path of type "POSIXPath" (or "Cstring"): 0 on success.
ASErrorCode ASFileSysAcquirePlatformPath(ASFileSys fileSys, ASPathName path, ASAtom platformPathType,
                                         ASPlatformPath* platformPath);
const char* ASPlatformPathGetPOSIXPathPtr(ASPlatformPath platformPath);
const char* ASPlatformPathGetCstringPtr(ASPlatformPath platformPath);
void ASFileSysReleasePlatformPath(ASFileSys fileSys, ASPlatformPath platformPath);
// Convenience: the POSIX path of a path (owned by the path).
const char* ASPathGetPOSIX(ASPathName path);

enum : ASUns16 { ASFILE_READ = 1, ASFILE_WRITE = 2, ASFILE_CREATE = 4 };
typedef ASUns16 ASFileMode;
// Opens a file; 0 on success and the file in *file.
ASErrorCode ASFileSysOpenFile(ASFileSys fileSys, ASPathName path, ASFileMode mode, ASFile* file);
ASErrorCode ASFileClose(ASFile file);
ASTArraySize ASFileRead(ASFile file, char* buffer, ASTArraySize count);
ASTArraySize ASFileWrite(ASFile file, const char* buffer, ASTArraySize count);
ASPathName ASFileAcquirePathName(ASFile file);   // the caller releases it
ASErrorCode ASFileSysRemoveFile(ASFileSys fileSys, ASPathName path);
ASBool ASFileSysPathExists(ASFileSys fileSys, ASPathName path);

// Item properties and folder walks.
enum ASFileSysItemType : ASInt32 { kASFileSysFile = 0, kASFileSysFolder = 1, kASFileSysUnknown = 2 };
struct ASFileSysItemPropsRec {
  ASSize_t size;              // sizeof(ASFileSysItemPropsRec), set by the caller
  ASBool isThere;
  ASFileSysItemType type;
  ASUns64 fileSize;
  ASInt64 modificationTime;   // seconds since 1970
};
typedef ASFileSysItemPropsRec* ASFileSysItemProps;
// 0 and the properties; fileErrNotFound (isThere false) when nothing is there.
ASErrorCode ASFileSysGetItemProps(ASFileSys fileSys, ASPathName path, ASFileSysItemProps props);
typedef struct KHFolderIterator* ASFolderIterator;
// The first item of a folder (in name order, without "." and ".."): its
// path in *itemPath (release it) and its properties when props is given;
// null when the folder is empty or cannot be read.
ASFolderIterator ASFileSysFirstFolderItem(ASFileSys fileSys, ASPathName folder, ASFileSysItemProps props,
                                          ASPathName* itemPath);
ASBool ASFileSysNextFolderItem(ASFileSys fileSys, ASFolderIterator iterator, ASFileSysItemProps props,
                               ASPathName* itemPath);
void ASFileSysDestroyFolderIterator(ASFileSys fileSys, ASFolderIterator iterator);

// Streams (of PDF stream objects, see CosStreamOpenStm).
typedef struct KHStm* ASStm;
ASTCount ASStmRead(char* buffer, ASTCount itemSize, ASTCount count, ASStm stm);   // items read
void ASStmClose(ASStm stm);
