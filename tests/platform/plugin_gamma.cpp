// Test plug-in "Test:Gamma": its initialisation raises a host error.
#include "kestro_host/Host.h"

namespace {
ASBool init() { ASRaise(pdErrOpNotPermitted); }
ASBool unload() {
  AVAlertNote("gamma: unload");
  return 1;
}
}  // namespace

ASBool PIHandshake(ASUns32, void* handshakeData) {
  auto* hs = static_cast<PIHandshakeData_V0200*>(handshakeData);
  hs->extensionName = ASAtomFromString("Test:Gamma");
  hs->initProc = init;
  hs->unloadProc = unload;
  return 1;
}
