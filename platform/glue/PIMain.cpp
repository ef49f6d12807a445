// Entry of a plug-in module: the host finds KHPlugInMain with dlsym, hands
// over the module's extension handle and gets the handshake procedure.
#include "kestro_host/Extension.h"

ASExtension gExtensionID = nullptr;

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData);

extern "C" __attribute__((visibility("default"))) ASBool KHPlugInMain(ASUns32 appHandshakeVersion,
                                                                      ASUns32* handshakeVersion,
                                                                      PIHandshakeProcType* handshakeProc,
                                                                      ASExtension extension) {
  if (!handshakeVersion || !handshakeProc || appHandshakeVersion < HANDSHAKE_V0200) return false;
  gExtensionID = extension;
  *handshakeVersion = HANDSHAKE_V0200;
  *handshakeProc = &PIHandshake;
  return true;
}
