// Test plug-in "Test:Alpha": a menu with items, a toolbar button, a tool,
// notifications, an exported function table and calls into another one.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "kestro_host/Host.h"

namespace {

// Sets up a test plug-in that reports almost everything the host does to it as a note, so a run
// can be judged from the notes. PIHandshake fills in the atoms and four callbacks; the export and
// import steps then settle the function tables that init and the menu procedures read. init builds
// the menu, button, tool and notification registrations, and unload takes the notifications and
// the button down again. State is shared through these globals, and atAlpha must be set by the
// handshake first because its address serves as client data in later registrations.
ASAtom atAlpha = ASAtomNull;
HFTServer gServer = nullptr;
HFT gAlphaHFT = nullptr;
HFT gBetaHFT = nullptr;
HFT gFormsHFT = nullptr;
AVToolRec gTool{};
ASAtom atTool = ASAtomNull;
AVToolButton gButton = nullptr;

void note(const std::string& s) { AVAlertNote(s.c_str()); }

// Notification handlers: each shows a note naming itself.
void onDidOpen(AVDoc doc, ASErrorCode, void* cd) {
  // The client data is the address of atAlpha, given at registration in init; anything else means
  // the call is not for this plug-in and is dropped silently.
  if (*static_cast<ASAtom*>(cd) != atAlpha) return;
  note("alpha: did open, " + std::to_string(PDDocGetNumPages(AVDocGetPDDoc(doc))) + " pages");
}
void onWillSave(PDDoc doc, void*) {
  note("alpha: will save");
  // Writes a mark into the first page's dictionary, as a plug-in that keeps
  // its data in the page would.
  PDPage page = PDDocAcquirePage(doc, 0);
  // The dictionary is reached through the acquired page, so the page is released only after the
  // write.
  CosObj dict = PDPageGetCosObj(page);
  // The 0 asks for a direct string, stored inside the page dictionary itself, and 5 is the byte
  // length of "alpha". A different text needs a matching length.
  CosDictPutKeyString(dict, "TestMark", CosNewString(PDDocGetCosDoc(doc), 0, "alpha", 5));
  PDPageRelease(page);
}
void onWillSaveEx(PDDoc, PDDocSaveParams params, void*) {
  // The suffix " as" appears only when parameters are passed and they carry a new path; a null
  // params is accepted.
  note(std::string("alpha: will save ex") + (params && params->newPath ? " as" : ""));
}
void onDidSave(PDDoc, ASErrorCode err, void*) { note("alpha: did save " + std::to_string(err)); }
void onWillQuit(void*) { note("alpha: will quit"); }
bool gBounce = false;   // page changes turn the page again, without end
void onPageChange(AVPageView view, AVFlagBits16 how, void*) {
  note("alpha: page view changed " + std::to_string(how) + " page " + std::to_string(AVPageViewGetPageNum(view)));
  // Alternates between the first two pages: page 0 gives 1 and page 1 gives 0. Each turn leads
  // back into this handler, and the flag is set by execBounce and not cleared again.
  if (gBounce) AVPageViewGoTo(view, 1 - AVPageViewGetPageNum(view));
}
void execBounce(void*) { gBounce = true; }
void onFront(AVDoc doc, void*) { note(std::string("alpha: front ") + (doc ? "document" : "none")); }
void onWillClose(AVDoc, void*) { note("alpha: will close"); }

// Menu procedures.
void execNote(void* data) { note(std::string("alpha: ") + static_cast<const char*>(data)); }
void execRaise(void*) { ASRaise(genErrBadParm); }
// A C++ exception leaves the callback here, unlike execRaise, which uses the host's own error
// mechanism. Both paths into the host are exercised.
void execThrow(void*) { throw std::runtime_error("plug-in failure"); }
ASBool enableNever(void*) { return 0; }
ASBool enableAlways(void*) { return 1; }
ASBool markedAlways(void*) { return 1; }

void execSettings(void*) {
  AVTVersionNumPart major = 0, minor = 0;
  AVAppGetVersion(&major, &minor);
  // Room for a three-letter language code and its terminator; the note below reads it as a C
  // string.
  char lang[4];
  AVAppGetLanguage(lang);
  // The preference value comes back in pointer form, so it goes through intptr_t before being
  // narrowed to int.
  int units = static_cast<int>(reinterpret_cast<intptr_t>(AVAppGetPreference(avpPageUnits)));
  ASPathName folder = nullptr;
  ASFileSys fs = nullptr;
  std::string path = "?";
  // Zero means success. On failure the path stays "?" and there is nothing to release.
  if (AVAcquireSpecialFolderPathName(kAVSCUser, kAVSFPlugIns, 0, &fs, &folder) == 0) {
    ASText t = ASTextNew();
    ASFileSysDisplayASTextFromPath(fs, folder, t);
    path = ASTextGetUTF8(t);
    ASTextDestroy(t);
    ASFileSysReleasePath(fs, folder);
  }
  // The locale the host set before the plug-ins started.
  std::setlocale(LC_ALL, "");
  const char* env = std::getenv("LC_ALL");
  note(std::string("alpha: decimal point ") + std::localeconv()->decimal_point + " LC_ALL " + (env ? env : "-"));
  // Puts the process back to the "C" locale, since setlocale changes it for the host and other
  // plug-ins too.
  std::setlocale(LC_ALL, "C");
  note("alpha: version " + std::to_string(major) + "." + std::to_string(minor) + " language " + lang + " units " +
       std::to_string(units) + " script " + std::to_string(ASScriptFromHostEncoding(AVAppGetLanguageEncoding())) +
       " folder " + path);
}

void execAsk(void*) {
  AVAlertParamsRec p{};
  p.size = sizeof p;
  p.iconType = ALERT_QUESTION;
  p.windowTitle = ASTextFromEncoded("Question", 0);
  p.message = ASTextFromEncoded("Apply?", 0);
  p.button1.title = ASTextFromEncoded("Yes", 0);
  p.button2.title = ASTextFromEncoded("No", 0);
  p.button3.title = ASTextFromEncoded("Cancel", 0);
  p.checkbox.title = ASTextFromEncoded("Remember", 0);
  // The six texts must stay alive during this call, so they are destroyed only after it. The
  // checkbox state is read back from the same record.
  ASInt32 answer = AVAlertWithParams(&p);
  note("alpha: answered " + std::to_string(answer) + (p.checkbox.value ? " checked" : " unchecked"));
  for (ASText t : {p.windowTitle, p.message, p.button1.title, p.button2.title, p.button3.title, p.checkbox.title})
    ASTextDestroy(t);
}

void execCallBeta(void*) {
  // The table is null when the import step found no provider for it, so the calls below are
  // skipped.
  if (!gBetaHFT) {
    note("alpha: no beta table");
    return;
  }
  // The function type in the template must match the real signature of the entry, because the
  // table stores untyped pointers. Here selector 1 is called with 20.
  ASInt32 r = HFTCall<ASInt32 (*)(ASInt32)>(gBetaHFT, 1, 20);
  note("alpha: beta answered " + std::to_string(r));
  // A selector the table does not have raises.
  DURING
    HFTCall<ASInt32 (*)(ASInt32)>(gBetaHFT, 2, 1);
  // Reached only when the call raises; if selector 2 returned normally, no second note would
  // appear.
  HANDLER
    note("alpha: selector 2 raised " + std::to_string(ERRORCODE));
  END_HANDLER
}

void execRemoveSelf(void*) {
  // The item removed is "Test:Disabled", not the one that runs this procedure. Once it is gone the
  // lookup gives null, so choosing the command again does nothing.
  AVMenuItem item = AVMenubarAcquireMenuItemByName(AVAppGetMenubar(), "Test:Disabled");
  if (item) {
    AVMenuItemRemove(item);
    // Balances the acquire by name; removing the item from its menu does not give up that
    // reference.
    AVMenuItemRelease(item);
  }
}

void execOpen(void*) {
  AVOpenSaveDialogParamsRec p{};
  p.size = sizeof p;
  p.windowTitle = ASTextFromEncoded("Choose", 0);
  ASPathName* paths = nullptr;
  ASUns16 n = 0;
  if (AVAppOpenDialog(&p, nullptr, &paths, &n, nullptr)) {
    note(std::string("alpha: chose ") + ASPathGetPOSIX(paths[0]) + " of " + std::to_string(n));
    // Each path is released on its own before the array that holds them is freed. The first path
    // was already read for the note above.
    for (ASUns16 i = 0; i < n; ++i) ASFileSysReleasePath(nullptr, paths[i]);
    ASfree(paths);
  } else {
    note("alpha: cancelled");
  }
  ASTextDestroy(p.windowTitle);
}

// Runs the dialog "TEST_DIALOG" as a plug-in with its own toolkit would.
void execDialog(void*) {
  // The open notice goes out before the script is taken, and the close notice follows once the
  // button is known.
  KHDialogNotify("TEST_DIALOG", "Test Dialog", "open", nullptr);
  KHDialogScript script = KHDialogScriptTake("TEST_DIALOG");
  std::string got = "alpha: dialog";
  for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script); ++i)
    got += std::string(" ") + KHDialogScriptGetControl(script, i) + "=" + KHDialogScriptGetValue(script, i);
  // Without a script the dialog counts as cancelled.
  const char* button = script ? KHDialogScriptGetButton(script) : "cancel";
  note(got + " pressed " + button);
  KHDialogNotify("TEST_DIALOG", "Test Dialog", "close", button);
  // Released last, after the settings and the button text have been used.
  KHDialogScriptRelease(script);
}

// Page-view drawing while the tool is active: a red outline and a label
// around the PDF rectangle 100 100 200 150.
void drawProc(AVPageView view, AVDevRect*, void*) {
  PDColorValueRec red{PDDeviceRGB, {fixedOne, 0, 0, 0}};
  AVPageViewSetColor(view, &red);
  // Fields run left, top, right, bottom in page space, where y grows upwards, so top is 150 and
  // bottom is 100. The conversion below yields device coordinates for this view.
  ASFixedRect r{ASInt32ToFixed(100), ASInt32ToFixed(150), ASInt32ToFixed(200), ASInt32ToFixed(100)};
  AVDevRect d;
  AVPageViewRectToDevice(view, &r, &d);
  AVPageViewDrawRectOutline(view, &d, 1, nullptr, 0);
  AVPageViewDrawText(view, &d, "Block");
}

std::string devText(AVDevCoord x, AVDevCoord y) { return std::to_string(x) + " " + std::to_string(y); }

// Tool procedures.
ASAtom toolType(AVTool) { return atTool; }
void toolActivate(AVTool, ASBool) {
  AVSysSetCursor(AVSysGetCursorResource(gExtensionID, 506));
  // The procedure and client data pair given here must be repeated exactly in toolDeactivate, or
  // the drawing would stay registered.
  AVAppRegisterForPageViewDrawing(drawProc, nullptr);
  // Draws at once so the outline shows without waiting for the next repaint; with no document open
  // there is no view to draw.
  if (AVDoc doc = AVAppGetActiveDoc()) AVPageViewDrawNow(AVDocGetPageView(doc));
}
void toolDeactivate(AVTool) {
  AVAppUnregisterForPageViewDrawing(drawProc, nullptr);
  AVSysSetCursor(AVSysGetStandardCursor(0));
}
ASBool toolClick(AVTool, AVPageView view, AVDevCoord x, AVDevCoord y, AVFlagBits16 flags, ASInt16 count) {
  // A button still held means a drag, otherwise a plain click. Both branches return 1 to tell the
  // host the click was handled.
  if (AVSysMouseIsStillDown()) {
    // The drag starts from an empty rectangle at the click point, so the result depends only on
    // where the mouse goes.
    AVDevRect start{x, y, x, y}, result{};
    AVFlagBits32 mods = AVPageViewDragRect(view, x, y, &start, &result, 3, nullptr, nullptr, nullptr);
    AVDevCoord mx = 0, my = 0;
    AVPageViewGetMousePosition(view, &mx, &my);
    note("alpha: drag to " + devText(result.left, result.top) + " " + devText(result.right, result.bottom) +
         " mods " + std::to_string(mods) + " mouse " + devText(mx, my) +
         (AVSysMouseIsStillDown() ? " down" : " up"));
    return 1;
  }
  ASFixedPoint p;
  AVPageViewDevicePointToPage(view, x, y, &p);
  note("alpha: click " + devText(x, y) + " page " + std::to_string(ASFixedRoundToInt32(p.h)) + " " +
       std::to_string(ASFixedRoundToInt32(p.v)) + " flags " + std::to_string(flags) + " count " +
       std::to_string(count));
  return 1;
}
ASBool toolRightClick(AVTool, AVPageView view, AVDevCoord x, AVDevCoord y, AVFlagBits16, ASInt16) {
  // Borrows the submenu that init hangs under the "More" item. The reference is dropped after the
  // popup closes, and the chosen item is then only compared with null.
  AVMenu sub = AVMenubarAcquireMenuByName(AVAppGetMenubar(), "Test:Sub");
  AVMenuItem chosen = AVPageViewDoPopupMenu(view, sub, x, y, 1, 0);
  AVMenuRelease(sub);
  note(std::string("alpha: popup ") + (chosen ? "chose" : "nothing"));
  return 1;
}
ASBool toolCursor(AVTool, AVPageView, AVDevCoord x, AVDevCoord y) {
  // Encodes the pointer position in the cursor number, so the coordinates can be checked from
  // outside: x 30 and y 45 give 1075.
  AVSysSetCursor(AVSysGetStandardCursor(1000 + x + y));
  return 1;
}
ASBool toolKey(AVTool, ASUns16 key, ASInt16 flags) {
  note("alpha: key " + std::to_string(key) + " flags " + std::to_string(flags));
  return 1;
}

// Exported table: selector 1 doubles, selector 2 raises.
ASInt32 alphaDouble(ASInt32 x) { return 2 * x; }
// No return statement is needed because ASRaise does not come back.
ASInt32 alphaRaise(ASInt32) { ASRaise(genErrGeneral); }

// Hands out the table for version 1 only and null for any other. The table is built on the first
// request and kept in gAlphaHFT, so later requests get the same one. Selectors count from 1, and
// the size given to HFTNew must cover the highest one.
HFT provideAlpha(HFTServer server, ASUns32 version, void*) {
  if (version != 1) return nullptr;
  if (!gAlphaHFT) {
    gAlphaHFT = HFTNew(server, 2);
    HFTReplaceEntry(gAlphaHFT, 1, reinterpret_cast<void*>(&alphaDouble), 0);
    HFTReplaceEntry(gAlphaHFT, 2, reinterpret_cast<void*>(&alphaRaise), 0);
  }
  return gAlphaHFT;
}

ASBool exportHFTs() {
  gServer = HFTServerNew("Test:Alpha", provideAlpha, nullptr, &atAlpha);
  return gServer != nullptr;
}

// Either table may be missing without stopping the load: the result is always 1, execCallBeta
// tests gBetaHFT, and init reports whether gFormsHFT was found.
ASBool importReplaceAndRegister() {
  gBetaHFT = ASExtensionMgrGetHFT(ASAtomFromString("Test:Beta"), 1);
  gFormsHFT = ASExtensionMgrGetHFT(ASAtomFromString("Forms"), 0x00010002);
  return 1;
}

// Creates an item, wires it up, appends it and drops the creation reference, leaving the menu to
// keep it alive. The returned pointer is therefore borrowed and must not be released by the
// caller. Without an enable procedure none is set.
AVMenuItem addItem(AVMenu menu, const char* title, const char* name, AVExecuteProc exec, const void* data,
                   AVComputeEnabledProc enable = nullptr, char key = 0, AVFlagBits16 flags = 0) {
  AVMenuItem item = AVMenuItemNew(title, name, nullptr, 1, key, flags, nullptr, gExtensionID);
  AVMenuItemSetExecuteProc(item, exec, const_cast<void*>(data));
  if (enable) AVMenuItemSetComputeEnabledProc(item, enable, nullptr);
  AVMenuAddMenuItem(menu, item, APPEND_MENU);
  AVMenuItemRelease(item);
  return item;
}

// Pairs a selector with its handler. The handlers differ in signature, so the pointer is untyped
// and the compiler cannot check that a handler fits its selector.
struct Notif {
  NSelector nsel;
  void* proc;
};
// Both init and unload walk this table, so a handler added here is registered and unregistered
// without further changes.
const Notif kNotifications[] = {
    {AVDocDidOpenNSEL, reinterpret_cast<void*>(&onDidOpen)},
    {PDDocWillSaveNSEL, reinterpret_cast<void*>(&onWillSave)},
    {PDDocWillSaveExNSEL, reinterpret_cast<void*>(&onWillSaveEx)},
    {PDDocDidSaveNSEL, reinterpret_cast<void*>(&onDidSave)},
    {AVAppWillQuitNSEL, reinterpret_cast<void*>(&onWillQuit)},
    {AVPageViewDidChangeNSEL, reinterpret_cast<void*>(&onPageChange)},
    {AVAppFrontDocDidChangeNSEL, reinterpret_cast<void*>(&onFront)},
    {AVDocWillCloseNSEL, reinterpret_cast<void*>(&onWillClose)},
};

ASBool init() {
  AVMenubar bar = AVAppGetMenubar();
  AVMenu menu = AVMenuNew("Test Menu", "Test:Menu", gExtensionID);
  addItem(menu, "Say Hello", "Test:Hello", execNote, "hello", nullptr, 'h', AV_COMMAND | AV_SHIFT);
  addItem(menu, "Raise", "Test:Raise", execRaise, nullptr);
  addItem(menu, "Throw", "Test:Throw", execThrow, nullptr);
  // The text would show up in a note only if the host ran the item despite enableNever.
  AVMenuItem disabled = addItem(menu, "Disabled", "Test:Disabled", execNote, "must not run", enableNever);
  AVMenuItemSetComputeMarkedProc(disabled, markedAlways, nullptr);
  addItem(menu, "-", "Test:Separator", execNote, "separator");
  addItem(menu, "Settings", "Test:Settings", execSettings, nullptr, enableAlways);
  addItem(menu, "Ask", "Test:Ask", execAsk, nullptr);
  addItem(menu, "Call Beta", "Test:CallBeta", execCallBeta, nullptr);
  AVMenu sub = AVMenuNew("Sub", "Test:Sub", gExtensionID);
  addItem(sub, "Deep", "Test:Deep", execNote, "deep");
  // Built by hand because addItem always passes a null submenu.
  AVMenuItem carrier = AVMenuItemNew("More", "Test:More", sub, 1, 0, 0, nullptr, gExtensionID);
  AVMenuAddMenuItem(menu, carrier, APPEND_MENU);
  AVMenuItemRelease(carrier);
  AVMenuRelease(sub);
  addItem(menu, "Open...", "Test:Open", execOpen, nullptr);
  addItem(menu, "Dialog...", "Test:Dialog", execDialog, nullptr);
  addItem(menu, "Bounce", "Test:Bounce", execBounce, nullptr);
  AVMenu popup = AVMenuNew("Popup", "Test:Popup", gExtensionID);   // never in the menu bar
  addItem(popup, "Popup Item", "Test:PopupItem", execNote, "popup item");
  addItem(menu, "Remove Disabled", "Test:RemoveDisabled", execRemoveSelf, nullptr);
  AVMenubarAddMenu(bar, menu, APPEND_MENU);
  AVMenuRelease(menu);

  AVToolBar toolbar = AVAppGetToolBar();
  AVToolButton link = AVToolBarGetButtonByName(toolbar, ASAtomFromString("Link"));
  gButton = AVToolButtonNew(ASAtomFromString("Test:Button"), AVIconFromResource(gExtensionID, 501), 1, 0);
  AVToolButtonSetExecuteProc(gButton, execNote, const_cast<char*>("button"));
  ASText label = ASTextFromEncoded("Test Label", 0);
  AVToolButtonSetLabelText(gButton, label, kAVButtonPriorityHigh);
  AVToolButtonSetHelpTextWithASText(gButton, label);
  ASTextDestroy(label);
  // The 0 places the button after the "Link" button rather than before it.
  AVToolBarAddButton(toolbar, gButton, 0, link);

  atTool = ASAtomFromString("TestTool");
  // The size must be set before registration; callbacks not assigned below stay null because gTool
  // starts zeroed.
  gTool.size = sizeof gTool;
  gTool.GetType = toolType;
  gTool.Activate = toolActivate;
  gTool.Deactivate = toolDeactivate;
  gTool.DoClick = toolClick;
  gTool.DoRightClick = toolRightClick;
  gTool.AdjustCursor = toolCursor;
  gTool.DoKeyDown = toolKey;
  AVAppRegisterTool(&gTool);

  for (const Notif& n : kNotifications) AVAppRegisterNotification(n.nsel, gExtensionID, n.proc, &atAlpha);
  note(std::string("alpha: forms table ") + (gFormsHFT ? "present" : "missing"));
  return 1;
}

ASBool unload() {
  // The selector, procedure and client data must match those used in init for the registration to
  // be found.
  for (const Notif& n : kNotifications) AVAppUnregisterNotification(n.nsel, gExtensionID, n.proc, &atAlpha);
  if (gButton) AVToolButtonDestroy(gButton);
  return 1;
}

}  // namespace

// Stands outside the unnamed namespace so the host can link to it. The version is checked before
// the cast, since the layout of the data depends on it; returning 0 refuses the load. The
// callbacks are only recorded here, and the host calls them later: export, import, init, and
// finally unload.
ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData) {
  if (handshakeVersion != HANDSHAKE_V0200) return 0;
  auto* hs = static_cast<PIHandshakeData_V0200*>(handshakeData);
  atAlpha = ASAtomFromString("Test:Alpha");
  hs->extensionName = atAlpha;
  hs->exportHFTsProc = ASCallbackCreateProto(PIExportHFTsProcType, &exportHFTs);
  hs->importReplaceAndRegisterProc = ASCallbackCreateProto(PIImportReplaceAndRegisterProcType, &importReplaceAndRegister);
  hs->initProc = ASCallbackCreateProto(PIInitProcType, &init);
  hs->unloadProc = ASCallbackCreateProto(PIUnloadProcType, &unload);
  return 1;
}
