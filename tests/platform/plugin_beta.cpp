// Test plug-in "Test:Beta": exports a one-entry table, uses "Test:Alpha",
// adds an item to the menu that "Test:Alpha" made and listens to document
// openings after it.
#include <string>

#include "kestro_host/Host.h"

namespace {

HFT gAlpha = nullptr;
HFT gAlphaV2 = nullptr;
HFT gBeta = nullptr;
ASAtom atBeta = ASAtomNull;

ASInt32 betaPlusOne(ASInt32 x) { return x + 1; }

// Builds the one-entry table at the first request and hands the same one out afterwards. The
// version asked for is not looked at, so a request for version 1 and one for version 2 get the
// same table. Selectors count from 1, so betaPlusOne is selector 1.
HFT provideBeta(HFTServer server, ASUns32, void*) {
  if (!gBeta) {
    gBeta = HFTNew(server, 1);
    HFTReplaceEntry(gBeta, 1, reinterpret_cast<void*>(&betaPlusOne), 0);
  }
  return gBeta;
}

ASBool exportHFTs() {
  HFTServerNew("Test:Beta", provideBeta, nullptr, nullptr);
  return 1;
}

// A table the host cannot give leaves its variable null and does not stop the load, as 1 is
// returned either way; init then names the missing one in its alert.
ASBool importReplaceAndRegister() {
  gAlpha = ASExtensionMgrGetHFT(ASAtomFromString("Test:Alpha"), 1);
  gAlphaV2 = ASExtensionMgrGetHFT(ASAtomFromString("Test:Alpha"), 2);
  return 1;
}

void onDidOpen(AVDoc, ASErrorCode, void*) { AVAlertNote("beta: did open"); }

// Follows the host's form-field selection by hooking its server.
AVDocSelectionGettingSelectionProc oldGetting = nullptr;
// These hold the server's earlier procedures. init fills each before it puts the hook in its
// place, and the hook calls through it, so the host's own handling still runs.
AVDocSelectionAddedToSelectionProc oldAdded = nullptr;
AVDocSelectionLosingSelectionProc oldLosing = nullptr;
AVDocSelectionPasteProc oldPaste = nullptr;

// data must be an annotation handle, as it is cast unchecked. A rectangle with left 10 and bottom
// 20 gives "10,20".
std::string widgetText(void* data) {
  ASFixedRect r;
  PDAnnotGetRect(static_cast<PDAnnot>(data), &r);
  return std::to_string(ASFixedRoundToInt32(r.left)) + "," + std::to_string(ASFixedRoundToInt32(r.bottom));
}
void hookGetting(AVDoc doc, void* data, ASBool h) {
  AVAlertNote(("beta: getting " + widgetText(data)).c_str());
  oldGetting(doc, data, h);
}
void* hookAdded(AVDoc doc, void* current, void* added, ASBool h) {
  AVAlertNote(("beta: added " + widgetText(added)).c_str());
  // The earlier procedure's result goes back unchanged, so the caller gets the same selection data
  // as without the hook.
  return oldAdded(doc, current, added, h);
}
void hookLosing(AVDoc doc, void* data, ASBool h) {
  AVAlertNote("beta: losing");
  oldLosing(doc, data, h);
}
void hookPaste(AVDoc doc) {
  AVAlertNote("beta: paste");
  oldPaste(doc);
}
void onAddAnnot(PDPage, PDAnnot annot, ASErrorCode, void*) {
  AVAlertNote(("beta: page got annotation " + widgetText(annot)).c_str());
}

void execBeta(void*) {
  ASInt32 r = 0;
  // The frame turns an error raised by the call into a negative number, so the alert appears in
  // both cases; error code 5 would show as -5.
  DURING
    r = HFTCall<ASInt32 (*)(ASInt32)>(gAlpha, 2, 0);
  HANDLER
    r = -ERRORCODE;
  END_HANDLER
  AVAlertNote(("beta: alpha selector 2 gave " + std::to_string(r)).c_str());
}

ASBool init() {
  std::string msg = std::string("beta: alpha ") + (gAlpha ? "present" : "missing") + ", version 2 " +
                    (gAlphaV2 ? "present" : "missing");
  if (gAlpha) msg += ", doubled 5 is " + std::to_string(HFTCall<ASInt32 (*)(ASInt32)>(gAlpha, 1, 5));
  AVAlertNote(msg.c_str());
  AVMenu menu = AVMenubarAcquireMenuByName(AVAppGetMenubar(), "Test:Menu");
  if (menu) {
    ASText title = ASTextFromEncoded("Beta Item", 0);
    AVMenuItem item = AVMenuItemNewWithASText(title, "Test:BetaItem", nullptr, 1, 0, 0, nullptr, gExtensionID);
    ASTextDestroy(title);
    AVMenuItemSetExecuteProc(item, execBeta, nullptr);
    AVMenuAddMenuItem(menu, item, 0);
    // The menu keeps its own reference to the item, so this one can be given up.
    AVMenuItemRelease(item);
    AVMenuRelease(menu);
  }
  AVAppRegisterNotification(AVDocDidOpenNSEL, gExtensionID, reinterpret_cast<void*>(&onDidOpen), nullptr);
  AVAppRegisterNotification(PDPageDidAddAnnotNSEL, gExtensionID, reinterpret_cast<void*>(&onAddAnnot), nullptr);
  if (AVDocSelectionServer s = AVDocGetSelectionServerByType(ASAtomFromString("Authoring"))) {
    oldGetting = s->GettingSelection;
    s->GettingSelection = hookGetting;
    oldAdded = s->AddedToSelection;
    s->AddedToSelection = hookAdded;
    oldLosing = s->LosingSelection;
    s->LosingSelection = hookLosing;
    oldPaste = s->Paste;
    s->Paste = hookPaste;
  }
  return 1;
}

ASBool unload() {
  AVAppUnregisterNotification(AVDocDidOpenNSEL, gExtensionID, reinterpret_cast<void*>(&onDidOpen), nullptr);
  AVAppUnregisterNotification(PDPageDidAddAnnotNSEL, gExtensionID, reinterpret_cast<void*>(&onAddAnnot), nullptr);
  return 1;
}

}  // namespace

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData) {
  // The check comes before the cast, because the layout behind handshakeData belongs to this
  // version.
  if (handshakeVersion != HANDSHAKE_V0200) return 0;
  auto* hs = static_cast<PIHandshakeData_V0200*>(handshakeData);
  atBeta = ASAtomFromString("Test:Beta");
  hs->extensionName = atBeta;
  hs->exportHFTsProc = exportHFTs;
  hs->importReplaceAndRegisterProc = importReplaceAndRegister;
  hs->initProc = init;
  hs->unloadProc = unload;
  return 1;
}
