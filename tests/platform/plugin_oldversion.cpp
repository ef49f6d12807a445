// A module whose entry speaks an older handshake version.
#include "kestro_host/Extension.h"

extern "C" __attribute__((visibility("default"))) ASBool KHPlugInMain(ASUns32, ASUns32* handshakeVersion,
                                                                      PIHandshakeProcType* handshakeProc,
                                                                      ASExtension) {
  *handshakeVersion = 0x00010000;
  *handshakeProc = nullptr;
  return 1;
}
