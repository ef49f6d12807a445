// Plug-in entry, handshake and the registry of function tables.
//
// A plug-in is a shared module (*.so) in the plug-in folder. The host opens
// it with dlopen and looks up the entry function KHPlugInMain (C linkage).
// The glue library kestro_host_glue defines that entry function and
// gExtensionID; a plug-in links the glue and defines PIHandshake:
//
//   ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData);
//
// The host calls the entry with its own handshake version; the entry reports
// the version the module speaks and the handshake procedure. The host then
// calls PIHandshake with HANDSHAKE_V0200 and a PIHandshakeData_V0200 record,
// which the plug-in fills with its extension name and four procedures. For
// all plug-ins in turn the host then calls exportHFTsProc, then
// importReplaceAndRegisterProc, then initProc; unloadProc when it quits.
//
// Symbols: the host interface lives in the shared library libkestro_host.so.
// Plug-in modules link against it (plughost does too), so the one loaded copy
// of the host serves every module; nothing is passed by table at handshake.
#pragma once

#include "kestro_host/Core.h"

constexpr ASUns32 HANDSHAKE_V0200 = 0x00020000;

typedef ASBool (*PIExportHFTsProcType)(void);
typedef ASBool (*PIImportReplaceAndRegisterProcType)(void);
typedef ASBool (*PIInitProcType)(void);
typedef ASBool (*PIUnloadProcType)(void);

struct PIHandshakeData_V0200 {
  ASAtom extensionName;                                   // set by the plug-in
  PIExportHFTsProcType exportHFTsProc;                     // may stay null
  PIImportReplaceAndRegisterProcType importReplaceAndRegisterProc;
  PIInitProcType initProc;
  PIUnloadProcType unloadProc;
};

// The handshake procedure a plug-in defines (called through the entry).
typedef ASBool (*PIHandshakeProcType)(ASUns32 handshakeVersion, void* handshakeData);

// Entry function of a module: receives the host's handshake version and the
// module's extension handle; reports the handshake version of the module and
// its handshake procedure. Returns true on success.
extern "C" {
typedef ASBool (*KHPlugInMainProcType)(ASUns32 appHandshakeVersion, ASUns32* handshakeVersion,
                                       PIHandshakeProcType* handshakeProc, ASExtension extension);
}
#define KH_ENTRY_NAME "KHPlugInMain"

// Defined by the glue: the plug-in's own extension handle.
extern ASExtension gExtensionID;

// ---- Function tables -----------------------------------------------------
// A function table (HFT) has entries addressed by selector 1..N. A server,
// registered by name, provides a table for a requested version.
typedef struct KHFunctionTable* HFT;
typedef struct KHFunctionTableServer* HFTServer;
typedef ASUns32 HFTEntryReplaceFlags;
typedef HFT (*HFTServerProvideHFTProc)(HFTServer server, ASUns32 version, void* clientData);
typedef void (*HFTServerDestroyProc)(HFTServer server, void* clientData);

// Registers a server under name. Raises genErrBadParm for an empty name or a
// name that is already registered.
HFTServer HFTServerNew(const char* name, HFTServerProvideHFTProc provide, HFTServerDestroyProc destroy,
                       void* clientData);
void HFTServerDestroy(HFTServer server);
// A table of numSelectors entries (selectors 1..numSelectors), all null.
HFT HFTNew(HFTServer server, ASTCount numSelectors);
void HFTDestroy(HFT hft);
// Sets an entry; raises hftErrBadSelector for a selector outside 1..N.
void HFTReplaceEntry(HFT hft, ASInt32 selector, void* newEntry, HFTEntryReplaceFlags flags);
ASTCount HFTGetNumSelectors(HFT hft);
// The entry of a selector, null when the selector is outside the table or
// the entry was never set.
void* HFTGetProc(HFT hft, ASInt32 selector);
// The table named name at version, from the server of that name; null when
// there is no such server or the server provides no table for the version.
HFT ASExtensionMgrGetHFT(ASAtom name, ASUns32 version);

// Calls selector sel of hft as a procedure of type Proc; raises
// hftErrBadSelector when the entry is missing.
template <typename Proc, typename... Args>
auto HFTCall(HFT hft, ASInt32 sel, Args... args) {
  void* p = HFTGetProc(hft, sel);
  if (!p) ASRaise(hftErrBadSelector);
  return reinterpret_cast<Proc>(p)(args...);
}
