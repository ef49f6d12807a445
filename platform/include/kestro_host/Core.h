// Core host services: atoms, exception frames and error codes, callbacks,
// host memory, and the extension manager's registry of function tables.
#pragma once

#include "kestro_host/Types.h"

// ---- Atoms ---------------------------------------------------------------
// An atom is a 16-bit number standing for a string; equal strings give equal
// atoms for the whole life of the host. ASAtomNull stands for no string.
typedef ASUns16 ASAtom;
constexpr ASAtom ASAtomNull = 0xFFFF;

ASAtom ASAtomFromString(const char* s);      // raises genErrNoMemory when the atom table is full
ASBool ASAtomExistsForString(const char* s);
const char* ASAtomGetString(ASAtom atom);    // null for an unknown atom

// ---- Errors --------------------------------------------------------------
// Host error codes. Plug-ins may register their own with ASRegisterErrorString.
enum : ASErrorCode {
  genErrNoError = 0,
  genErrGeneral = 1,
  genErrNoMemory = 2,
  genErrBadParm = 3,
  genErrBadUnlock = 4,
  genErrResourceLoadFailed = 5,
  genErrNotImplemented = 6,
  fileErrGeneral = 100,
  fileErrNotFound = 101,
  fileErrOpenFailed = 102,
  fileErrRead = 103,
  fileErrWrite = 104,
  fileErrBadPath = 105,
  pdErrGeneral = 200,
  pdErrBadPageNumber = 201,
  pdErrBadFile = 202,
  pdErrOpNotPermitted = 203,
  pdErrSaveFailed = 204,
  cosErrGeneral = 300,
  cosErrBadType = 301,
  cosErrInvalidObj = 302,
  avErrGeneral = 400,
  avErrNoDocument = 401,
  avErrBadMenu = 402,
  avErrCancelled = 403,
  hftErrBadSelector = 500,
  hftErrNoSuchTable = 501,
};

// Raises a host error into the innermost exception frame (a C++ exception of
// type ASException). Never returns.
[[noreturn]] void ASRaise(ASErrorCode code);
// Copies the message of a code into buffer (at most len bytes, always
// terminated) and returns buffer. Unknown codes give "Unknown error (N)".
char* ASGetErrorString(ASErrorCode code, char* buffer, ASTArraySize len);
// Registers a message and returns a new code for it.
ASErrorCode ASRegisterErrorString(const char* message);

// The exception that carries a host error.
class ASException {
 public:
  explicit ASException(ASErrorCode code) : code_(code) {}
  ASErrorCode code() const { return code_; }
 private:
  ASErrorCode code_;
};

// Error code of the exception being handled: its own code for ASException,
// genErrNoMemory for std::bad_alloc, genErrGeneral for anything else;
// genErrNoError when no exception is being handled.
ASErrorCode ASCurrentExceptionCode();
ASErrorCode ASGetExceptionErrorCode(void);   // the same

// Exception frames:
//   DURING
//     ...calls that may raise...
//   HANDLER
//     ...ERRORCODE is the raised code...
//   END_HANDLER
// The handler catches every exception (host errors and the plug-in's own);
// RERAISE() raises the caught code again. E_RETURN(x) / E_RTRN_VOID leave the
// function from inside the protected part.
#define DURING try {
#define HANDLER                                               \
  }                                                           \
  catch (...) {                                               \
    [[maybe_unused]] const ASErrorCode kh_errcode_ = ASCurrentExceptionCode();
#define END_HANDLER }
#define ERRORCODE (kh_errcode_)
#define RERAISE() ASRaise(kh_errcode_)
#define E_RETURN(x) return (x)
#define E_RTRN_VOID return

// ---- Callbacks -----------------------------------------------------------
// A callback is a procedure handed to the host. On this platform a callback
// is the procedure's own address, so creating one just converts it.
typedef void* ASCallback;
ASCallback ASCallbackCreate(void* proc);
void ASCallbackDestroy(ASCallback callback);
#define ASCallbackCreateProto(type, proc) (reinterpret_cast<type>(ASCallbackCreate(reinterpret_cast<void*>(proc))))
#define ASCallbackCreateNotification(nsel, proc) (ASCallbackCreate(reinterpret_cast<void*>(proc)))

// ---- Host memory ---------------------------------------------------------
// Return null when memory is exhausted (they do not raise).
void* ASmalloc(ASSize_t size);
void* AScalloc(ASSize_t count, ASSize_t size);
void* ASrealloc(void* p, ASSize_t size);
void ASfree(void* p);

// ---- Extensions ----------------------------------------------------------
typedef struct KHExtension* ASExtension;   // one loaded plug-in
ASAtom ASExtensionGetRegisteredName(ASExtension extension);
