// The host application: version and language, preferences and folders, the
// menu bar with its menus and items, the toolbar, tools, notifications,
// cursors, alerts, document windows and page views.
//
// Procedures handed to the host are called on the host's one thread. A host
// error (or any exception) that escapes such a procedure is caught by the
// host, recorded as an "error" event, and the host goes on.
#pragma once

#include "kestro_host/PDModel.h"

typedef struct KHMenubar* AVMenubar;
typedef struct KHMenu* AVMenu;
typedef struct KHMenuItem* AVMenuItem;
typedef struct KHToolBar* AVToolBar;
typedef struct KHToolButton* AVToolButton;
typedef struct KHDoc* AVDoc;
typedef struct KHPageView* AVPageView;
typedef struct KHCursor* AVCursor;
typedef struct KHDoc* AVWindow;   // a document window stands for itself
typedef void* AVIcon;

// ---- Application ---------------------------------------------------------
void AVAppGetVersion(AVTVersionNumPart* major, AVTVersionNumPart* minor);
// Fills buffer (at least 4 bytes) with the three-letter language code and a
// terminating zero, e.g. "ENU", "DEU", "JPN".
void AVAppGetLanguage(char* buffer);
// Host encoding of the language (its script code: kASRomanScript for Latin
// languages, kASJapaneseScript for "JPN", ...).
ASHostEncoding AVAppGetLanguageEncoding(void);

// Preferences. avpPageUnits: 0 points, 1 inches, 2 millimetres,
// 3 centimetres, 4 picas (the value is returned cast to void*).
typedef ASInt32 AVPrefsType;
enum : AVPrefsType { avpPageUnits = 39 };
void* AVAppGetPreference(AVPrefsType preference);
void AVAppSetPreference(AVPrefsType preference, void* value);

// Special folders: category kAVSCUser with kAVSFPlugIns (the host's plug-in
// folder: the folder the plug-ins were loaded from) or kAVSFResources.
typedef ASInt32 AVSpecialCategory;
typedef ASInt32 AVSpecialFolder;
enum : AVSpecialCategory { kAVSCApp = 0, kAVSCUser = 1 };
enum : AVSpecialFolder { kAVSFPlugIns = 8, kAVSFResources = 13 };
// 0 on success with the folder path in *path (release it); an error code
// otherwise. Never raises.
ASErrorCode AVAcquireSpecialFolderPathName(AVSpecialCategory category, AVSpecialFolder folder, ASBool create,
                                           ASFileSys* fileSys, ASPathName* path);

// ---- Menus ---------------------------------------------------------------
// Menus and items carry a language-independent name and a title. Index 9999
// (or any index at or past the end) means "at the end". A title of "-" makes
// a separator item. Menus and items are reference counted: New and Acquire
// add a reference, Release drops one; an item or menu stays alive while its
// parent holds it.
constexpr AVMenuIndex APPEND_MENU = 9999;
constexpr AVMenuIndex BAD_MENU_INDEX = -1;
// Shortcut modifier flags.
enum : AVFlagBits16 {
  AV_SHIFT = 0x01, AV_OPTION = 0x02, AV_COMMAND = 0x04, AV_CONTROL = 0x08, NO_SHORTCUT = 0,
};

typedef void (*AVExecuteProc)(void* data);
typedef ASBool (*AVComputeEnabledProc)(void* data);
typedef ASBool (*AVComputeMarkedProc)(void* data);

AVMenubar AVAppGetMenubar(void);
AVMenu AVMenubarAcquireMenuByName(AVMenubar menubar, const char* name);         // null when absent
AVMenu AVMenubarAcquireMenuByIndex(AVMenubar menubar, AVMenuIndex index);
AVMenuItem AVMenubarAcquireMenuItemByName(AVMenubar menubar, const char* name); // searches all menus
void AVMenubarAddMenu(AVMenubar menubar, AVMenu menu, AVMenuIndex index);
AVMenuIndex AVMenubarGetMenuIndex(AVMenubar menubar, AVMenu menu);
AVMenuIndex AVMenubarGetNumMenus(AVMenubar menubar);

AVMenu AVMenuNew(const char* title, const char* name, ASExtension owner);
AVMenu AVMenuNewWithASText(ASText title, const char* name, ASExtension owner);
AVMenu AVMenuAcquire(AVMenu menu);
void AVMenuRelease(AVMenu menu);                 // null is allowed
void AVMenuRemove(AVMenu menu);                  // takes the menu out of its parent
ASAtom AVMenuGetName(AVMenu menu);
ASTArraySize AVMenuGetTitle(AVMenu menu, char* buffer, ASTArraySize size);   // length of the title
void AVMenuGetTitleAsASText(AVMenu menu, ASText title);
AVMenuIndex AVMenuGetNumMenuItems(AVMenu menu);
AVMenuItem AVMenuAcquireNthMenuItem(AVMenu menu, AVMenuIndex index);
AVMenuIndex AVMenuGetMenuItemIndex(AVMenu menu, AVMenuItem item);             // BAD_MENU_INDEX when absent
void AVMenuAddMenuItem(AVMenu menu, AVMenuItem item, AVMenuIndex index);
AVMenuItem AVMenuGetParentMenuItem(AVMenu menu);
AVMenubar AVMenuGetParentMenubar(AVMenu menu);

AVMenuItem AVMenuItemNew(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly,
                         char shortcut, AVFlagBits16 flags, AVIcon icon, ASExtension owner);
AVMenuItem AVMenuItemNewWithASText(ASText title, const char* name, AVMenu submenu, ASBool longMenusOnly,
                                   char shortcut, AVFlagBits16 flags, AVIcon icon, ASExtension owner);
AVMenuItem AVMenuItemAcquire(AVMenuItem item);
void AVMenuItemRelease(AVMenuItem item);         // null is allowed
void AVMenuItemRemove(AVMenuItem item);          // takes the item out of its menu
ASAtom AVMenuItemGetName(AVMenuItem item);
ASTArraySize AVMenuItemGetTitle(AVMenuItem item, char* buffer, ASTArraySize size);
void AVMenuItemGetTitleAsASText(AVMenuItem item, ASText title);
void AVMenuItemSetTitle(AVMenuItem item, const char* title);
void AVMenuItemSetTitleWithASText(AVMenuItem item, ASText title);
ASBool AVMenuItemGetShortcut(AVMenuItem item, char* key, AVFlagBits16* flags);
AVMenu AVMenuItemGetParentMenu(AVMenuItem item);
AVMenu AVMenuItemAcquireSubmenu(AVMenuItem item);
void AVMenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data);
void AVMenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data);
void AVMenuItemSetComputeMarkedProc(AVMenuItem item, AVComputeMarkedProc proc, void* data);
ASBool AVMenuItemIsEnabled(AVMenuItem item);     // asks the enable procedure (true without one)
ASBool AVMenuItemIsMarked(AVMenuItem item);
void AVMenuItemExecute(AVMenuItem item);         // runs the execute procedure when enabled

// ---- Toolbar -------------------------------------------------------------
typedef ASInt32 AVToolButtonLabelPriority;
enum : AVToolButtonLabelPriority { kAVButtonPriorityNormal = 400, kAVButtonPriorityHigh = 800 };

AVToolBar AVAppGetToolBar(void);
AVToolButton AVToolBarGetButtonByName(AVToolBar toolbar, ASAtom name);   // null when absent
// Adds button before or after other (null other: at the end).
void AVToolBarAddButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton other);
void AVToolBarUpdateButtonStates(AVToolBar toolbar);
AVToolButton AVToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool isSeparator);
void AVToolButtonDestroy(AVToolButton button);   // removes it from the toolbar first
void AVToolButtonRemove(AVToolButton button);
ASAtom AVToolButtonGetName(AVToolButton button);
void AVToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void* data);
void AVToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc, void* data);
void AVToolButtonSetComputeMarkedProc(AVToolButton button, AVComputeMarkedProc proc, void* data);
void AVToolButtonSetHelpText(AVToolButton button, const char* text);
void AVToolButtonSetHelpTextWithASText(AVToolButton button, ASText text);
void AVToolButtonSetLabelText(AVToolButton button, ASText label, AVToolButtonLabelPriority priority);
ASBool AVToolButtonIsEnabled(AVToolButton button);
ASBool AVToolButtonIsMarked(AVToolButton button);
void AVToolButtonExecute(AVToolButton button);

// ---- Icons and cursors ---------------------------------------------------
// Icons of the calling plug-in's resources, by resource id (never null).
AVIcon AVIconFromResource(ASExtension owner, ASInt32 resourceId);
// Standard cursors by number; resource cursors by resource id of the
// plug-in's resources.
AVCursor AVSysGetStandardCursor(ASInt32 cursorId);
AVCursor AVSysGetCursorResource(ASExtension owner, ASInt32 resourceId);
void AVSysSetCursor(AVCursor cursor);            // null: the standard arrow (0)
AVCursor AVSysGetCursor(void);
ASInt32 AVCursorGetId(AVCursor cursor);
// Modifier keys now held (AV_TOOL_SHIFT ... as tool flags, see below) and
// whether the mouse button is still down (during a drag).
AVFlagBits32 AVSysGetModifiers(void);
ASBool AVSysMouseIsStillDown(void);
// The busy cursor: on with a time limit in ticks, or off.
void AVSysSetWaitCursor(ASBool turnOn, ASUns32 timeLimit);

// ---- Tools ---------------------------------------------------------------
// Modifier bits in the flags of tool procedures.
enum : AVFlagBits32 { AV_TOOL_SHIFT = 0x01, AV_TOOL_CONTROL = 0x02, AV_TOOL_COMMAND = 0x04, AV_TOOL_OPTION = 0x08 };

struct AVToolRec;
typedef AVToolRec* AVTool;
typedef void (*AVToolActivateProc)(AVTool tool, ASBool persistent);
typedef void (*AVToolDeactivateProc)(AVTool tool);
typedef ASBool (*AVToolDoClickProc)(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                                    AVFlagBits16 flags, ASInt16 clickNo);
typedef ASBool (*AVToolAdjustCursorProc)(AVTool tool, AVPageView pageView, AVDevCoord x, AVDevCoord y);
typedef ASBool (*AVToolDoKeyDownProc)(AVTool tool, ASUns16 key, ASInt16 flags);
typedef ASAtom (*AVToolGetTypeProc)(AVTool tool);
typedef ASBool (*AVToolIsPersistentProc)(AVTool tool);
typedef ASBool (*AVToolComputeEnabledProc)(AVTool tool);
typedef void (*AVToolDoLeaveProc)(AVTool tool, AVPageView pageView);

// A tool record: the plug-in fills size with sizeof(AVToolRec) and the
// procedures it has (null ones are skipped). The host keeps the pointer.
struct AVToolRec {
  ASSize_t size;
  AVToolActivateProc Activate;
  AVToolDeactivateProc Deactivate;
  AVToolDoClickProc DoClick;
  AVToolAdjustCursorProc AdjustCursor;
  AVToolDoKeyDownProc DoKeyDown;
  AVToolGetTypeProc GetType;
  AVToolIsPersistentProc IsPersistent;
  AVToolComputeEnabledProc ComputeEnabled;
  AVToolDoLeaveProc DoLeave;
  AVToolDoClickProc DoRightClick;
  void* clientData;
};

// Key codes of DoKeyDown beyond plain characters.
enum : ASUns16 {
  AV_KEY_ENTER = 0x03, AV_KEY_BACKSPACE = 0x08, AV_KEY_TAB = 0x09, AV_KEY_RETURN = 0x0D,
  AV_KEY_ESCAPE = 0x1B, AV_KEY_LEFT = 0x1C, AV_KEY_RIGHT = 0x1D, AV_KEY_UP = 0x1E, AV_KEY_DOWN = 0x1F,
  AV_KEY_SPACE = 0x20, AV_KEY_DELETE = 0x7F,
};

// Registers a tool; its type (GetType) names it. Raises genErrBadParm for a
// record without GetType or with a size below sizeof(AVToolRec).
void AVAppRegisterTool(AVTool tool);
AVTool AVAppGetToolByName(ASAtom type);           // null when not registered
ASAtom AVToolGetType(AVTool tool);
AVTool AVAppGetActiveTool(void);
AVTool AVAppGetLastActiveTool(void);               // the tool active before the current one
AVTool AVAppGetDefaultTool(void);                  // the host's own "Hand" tool
void AVAppSetActiveTool(AVTool tool, ASBool persistent);
ASBool AVToolIsPersistent(AVTool tool);
AVTool AVDocGetActiveTool(AVDoc doc);
AVTool AVDocGetLastActiveTool(AVDoc doc);
void AVDocSetActiveTool(AVDoc doc, AVTool tool, ASBool persistent);

// ---- Notifications -------------------------------------------------------
typedef ASInt32 NSelector;
enum : NSelector {
  AVAppWillQuitNSEL = 1,
  AVAppFrontDocDidChangeNSEL = 2,
  AVDocDidOpenNSEL = 3,
  AVDocWillCloseNSEL = 4,
  AVDocDidCloseNSEL = 5,
  AVPageViewDidChangeNSEL = 6,
  AVPageViewWillDrawNSEL = 7,
  AVPageViewDidDrawNSEL = 8,
  PDDocWillSaveNSEL = 9,
  PDDocWillSaveExNSEL = 10,
  PDDocDidSaveNSEL = 11,
  PDDocWillReplacePagesNSEL = 12,
  PDDocDidReplacePagesNSEL = 13,
  PDDocDidChangePagesNSEL = 14,
  PDPageDidAddAnnotNSEL = 36,
};
// Page-view change bits.
enum : AVFlagBits16 {
  PAGEVIEW_UPDATE_SCROLL = 0x01, PAGEVIEW_UPDATE_PAGENUM = 0x02, PAGEVIEW_UPDATE_PAGESIZE = 0x04,
  PAGEVIEW_UPDATE_ZOOM = 0x08,
};
// Procedure types per notification (client data last).
typedef void (*AVAppWillQuitProc)(void* clientData);
typedef void (*AVAppFrontDocDidChangeProc)(AVDoc doc, void* clientData);
typedef void (*AVDocDidOpenProc)(AVDoc doc, ASErrorCode error, void* clientData);
typedef void (*AVDocWillCloseProc)(AVDoc doc, void* clientData);
typedef void (*AVDocDidCloseProc)(AVDoc doc, void* clientData);
typedef void (*AVPageViewDidChangeProc)(AVPageView pageView, AVFlagBits16 how, void* clientData);
typedef void (*AVPageViewWillDrawProc)(AVPageView pageView, void* clientData);
typedef void (*AVPageViewDidDrawProc)(AVPageView pageView, void* clientData);
typedef void (*PDDocWillSaveProc)(PDDoc doc, void* clientData);
typedef void (*PDDocWillSaveExProc)(PDDoc doc, PDDocSaveParams params, void* clientData);
typedef void (*PDDocDidSaveProc)(PDDoc doc, ASErrorCode error, void* clientData);
typedef void (*PDDocWillReplacePagesProc)(PDDoc doc, PDPageNumber first, PDPageNumber last, PDDoc srcDoc,
                                          PDPageNumber srcFirst, PDPageNumber srcLast, void* clientData);
typedef void (*PDDocDidReplacePagesProc)(PDDoc doc, PDPageNumber first, PDPageNumber last, PDDoc srcDoc,
                                         PDPageNumber srcFirst, PDPageNumber srcLast, ASErrorCode error,
                                         void* clientData);
typedef void (*PDDocDidChangePagesProc)(PDDoc doc, ASInt32 op, PDPageNumber first, PDPageNumber last,
                                        ASErrorCode error, void* clientData);
typedef void (*PDPageDidAddAnnotProc)(PDPage page, PDAnnot annot, ASErrorCode error, void* clientData);

// Registers proc (of the notification's procedure type) for nsel; the same
// triple (proc, owner, clientData) registered twice counts once. Handlers run
// in registration order.
void AVAppRegisterNotification(NSelector nsel, ASExtension owner, void* proc, void* clientData);
// Unregisters the registration with the same proc and clientData.
void AVAppUnregisterNotification(NSelector nsel, ASExtension owner, void* proc, void* clientData);

// ---- Alerts --------------------------------------------------------------
typedef ASInt32 AVIconType;
enum : AVIconType { ALERT_STOP = 0, ALERT_QUESTION = 1, ALERT_CAUTION = 2, ALERT_NOTE = 3, ALERT_NONE = 4 };
// Shows an alert with up to three buttons (null: no button; all null: "OK").
// Returns the number of the button chosen (1, 2 or 3). The answer is the
// next scripted answer, else button 1.
ASInt32 AVAlert(AVIconType icon, const char* message, const char* button1, const char* button2,
                const char* button3, ASBool beep);
void AVAlertNote(const char* message);
ASBool AVAlertConfirm(const char* message);       // true for button 1 ("OK")

// A button is shown when show is set or it has a title; a shown button
// without title is "OK", "Cancel" or "Other". No button shown: one "OK".
struct AVAlertButtonInfoRec {
  ASBool show;
  ASText title;
};
// The check box is shown when show is set or it has a title.
struct AVAlertCheckBoxInfoRec {
  ASBool show;
  ASText title;
  ASBool value;   // in: initial state; out: state when closed
};
struct AVAlertParamsRec {
  ASSize_t size;                 // sizeof(AVAlertParamsRec); every unused field zero
  AVDoc parentDoc;
  ASText windowTitle;
  AVIconType iconType;
  ASText message;
  ASBool beep;
  AVAlertButtonInfoRec button1, button2, button3;
  AVAlertCheckBoxInfoRec checkbox;
};
typedef AVAlertParamsRec* AVAlertParams;
ASInt32 AVAlertWithParams(AVAlertParams params);

// ---- Documents and page views --------------------------------------------
AVDoc AVAppGetActiveDoc(void);                    // the front document, null when none
ASTCount AVAppGetNumDocs(void);
typedef ASBool (*AVDocEnumProc)(AVDoc doc, void* clientData);
void AVAppEnumDocs(AVDocEnumProc proc, void* clientData);
AVDoc AVDocFromPDDoc(PDDoc doc);                  // null when no window shows it
// Opens a PDF file in a new window (the front one). tempTitle may be null.
// Raises fileErrOpenFailed / pdErrBadFile.
AVDoc AVDocOpenFromFile(ASPathName path, ASFileSys fileSys, ASText tempTitle);
// Opens a window on an open PDF document (the document must be one the host
// opened); returns the existing window when one shows it.
AVDoc AVDocOpenFromPDDoc(PDDoc doc, ASText tempTitle);
ASBool AVDocClose(AVDoc doc, ASBool noSave);
void AVDocBringToFront(AVDoc doc);
// Opening with parameters (the parameters are accepted and not used here).
typedef void* AVDocOpenParams;
AVDoc AVDocOpenFromFileWithParams(ASPathName path, ASFileSys fileSys, ASText tempTitle, AVDocOpenParams params);
AVDoc AVDocOpenFromASFileWithParams(ASFile file, ASText tempTitle, AVDocOpenParams params);
AVWindow AVDocGetAVWindow(AVDoc doc);
void AVWindowBringToFront(AVWindow window);
// The window's title (the temporary title given at opening, else the file
// name) into title.
void AVWindowGetTitle(AVWindow window, ASText title);
PDDoc AVDocGetPDDoc(AVDoc doc);
AVPageView AVDocGetPageView(AVDoc doc);
// Saves the document in place (as the Save command does).
ASBool AVDocDoSave(AVDoc doc);

AVDoc AVPageViewGetAVDoc(AVPageView pageView);
PDPageNumber AVPageViewGetPageNum(AVPageView pageView);
PDPage AVPageViewGetPage(AVPageView pageView);      // not acquired; do not release
void AVPageViewGoTo(AVPageView pageView, PDPageNumber pageNum);
// Makes pageNum the view's current page for the coordinate conversions,
// without showing it; returns the previous one.
PDPageNumber AVPageViewSetPageNum(AVPageView pageView, PDPageNumber pageNum);
ASFixed AVPageViewGetZoom(AVPageView pageView);
void AVPageViewZoomTo(AVPageView pageView, ASInt32 zoomType, ASFixed zoom);
// Page to device: device = (user space through the page's default matrix)
// times zoom, offset by the aperture's top-left corner.
void AVPageViewGetPageToDevMatrix(AVPageView pageView, ASFixedMatrix* matrix);
void AVPageViewGetDevToPageMatrix(AVPageView pageView, ASFixedMatrix* matrix);
void AVPageViewGetPageToDevScaling(AVPageView pageView, float* sx, float* sy);
void AVPageViewPointToDevice(AVPageView pageView, const ASFixedPoint* p, AVDevCoord* x, AVDevCoord* y);
void AVPageViewDevicePointToPage(AVPageView pageView, AVDevCoord x, AVDevCoord y, ASFixedPoint* p);
void AVPageViewRectToDevice(AVPageView pageView, const ASFixedRect* rect, AVDevRect* devRect);
void AVPageViewDeviceRectToPage(AVPageView pageView, const AVDevRect* devRect, ASFixedRect* rect);
// The visible area of the view in device space.
void AVPageViewGetAperture(AVPageView pageView, AVDevRect* rect);
void AVPageViewInvalidateRect(AVPageView pageView, const AVDevRect* rect);   // null: whole view
void AVPageViewDrawNow(AVPageView pageView);   // sends will-draw, draws, sends did-draw
void AVPageViewBeginOperation(AVPageView pageView);
void AVPageViewEndOperation(AVPageView pageView);
// The topmost annotation of subtype type under the device point (x, y) of
// the view's current page; false when there is none.
ASBool AVPageViewIsAnnotOfTypeAtPoint(AVPageView pageView, AVDevCoord x, AVDevCoord y, ASAtom type,
                                      ASBool belowOthers, PDAnnot* annot);
// The mouse position in device space of the view.
void AVPageViewGetMousePosition(AVPageView pageView, AVDevCoord* x, AVDevCoord* y);

// Rectangle drag while the mouse button is down. dragType: 0 moves the whole
// rectangle; 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left corner;
// 5 top, 6 right, 7 bottom, 8 left edge follows the mouse. The result is
// normalised (left <= right, top <= bottom) and kept inside extrema when
// given. Returns the modifier flags held at the release. Without the mouse
// down the result is the start rectangle.
AVFlagBits32 AVPageViewDragRect(AVPageView pageView, AVDevCoord xStart, AVDevCoord yStart, const AVDevRect* startRect,
                                AVDevRect* resultRect, ASInt32 dragType, const AVDevRect* extrema,
                                AVCursor cursor, AVCursor copyCursor);
// Pops a menu up at a device point and returns the item chosen (null: none;
// this host chooses none: scripts run such items with "menu NAME").
AVMenuItem AVPageViewDoPopupMenu(AVPageView pageView, AVMenu menu, AVDevCoord x, AVDevCoord y, ASBool rightMouse,
                                 ASInt32 choice);

// ---- File dialogs ----------------------------------------------------------
// The host's open, save and choose-folder dialogs answer with the scripted
// answers ("file PATH" / "file cancel"); without an answer they are
// cancelled. They return true when a path was chosen.
enum : AVFlagBits32 { kAVOpenSaveAllowMultiple = 0x1, kAVOpenSaveAllowAllFiles = 0x2 };
// A described file filter: its description and the file descriptors it
// admits. A descriptor names one extension (at most 31 characters and a
// zero); its Mac file type and creator are kept as given and not used here.
struct AVFileDescRec {
  char extension[32];
  ASUns32 macFileType;
  ASUns32 macFileCreator;
};
struct AVFileFilterRec {
  ASText filterDescription;
  AVFileDescRec* fileDescs;
  ASUns16 numFileDescs;
};
typedef AVFileFilterRec* AVFileFilter;
struct AVOpenSaveDialogParamsRec {
  ASSize_t size;                 // sizeof(AVOpenSaveDialogParamsRec)
  AVFlagBits32 flags;
  AVDoc parentDoc;
  ASText windowTitle;
  ASText actionButtonTitle;
  ASText cancelButtonTitle;
  ASFileSys initialFileSys;
  ASPathName initialPathName;
  ASText initialFileName;
  const char* const* fileFilters;   // e.g. "pdf"; may be null
  ASUns16 numFileFilters;
  // Described filters, offered in this order; may be null.
  AVFileFilter* fileFilterRecs;
  ASUns16 numFileFilterRecs;
};
typedef AVOpenSaveDialogParamsRec* AVOpenSaveDialogParams;
// *outPaths is an array of *outNumPaths paths allocated with ASmalloc; the
// caller releases each path and frees the array.
ASBool AVAppOpenDialog(AVOpenSaveDialogParams params, ASFileSys* outFileSys, ASPathName** outPaths,
                       ASUns16* outNumPaths, ASUns16* ioChosenFilterIndex);
ASBool AVAppSaveDialog(AVOpenSaveDialogParams params, ASFileSys* outFileSys, ASPathName* outPath,
                       ASUns16* ioChosenFilterIndex);
ASBool AVAppChooseFolderDialog(AVOpenSaveDialogParams params, ASFileSys* outFileSys, ASPathName* outPath);

// ---- Drawing on page views -----------------------------------------------
// Colours for drawing: a colour space and up to four components 0..1 in fixed.
typedef ASInt32 PDColorSpace;
enum : PDColorSpace { PDDeviceGray = 0, PDDeviceRGB = 1, PDDeviceCMYK = 2 };
struct PDColorValueRec {
  PDColorSpace space;
  ASFixed value[4];
};
typedef PDColorValueRec* PDColorValue;

// A drawing procedure, called after the host drew a page view's page.
typedef void (*AVPageViewDrawProc)(AVPageView pageView, AVDevRect* updateRect, void* data);
void AVAppRegisterForPageViewDrawing(AVPageViewDrawProc proc, void* data);
void AVAppUnregisterForPageViewDrawing(AVPageViewDrawProc proc, void* data);

// The drawing operations are recorded (op "outline", "fill", "text").
void AVPageViewSetColor(AVPageView pageView, PDColorValue color);
void AVPageViewDrawRectOutline(AVPageView pageView, const AVDevRect* rect, AVDevCoord lineWidth,
                               const ASFixed* dashArray, ASTArraySize arrayLen);
void AVPageViewDrawRect(AVPageView pageView, const AVDevRect* rect);
// Text in the rectangle's top-left corner, in the drawing colour, clipped to
// the rectangle; fontSize in device units (the first form draws at 10).
void AVPageViewDrawText(AVPageView pageView, const AVDevRect* rect, const char* utf8Text);
void AVPageViewDrawTextSized(AVPageView pageView, const AVDevRect* rect, const char* utf8Text, ASInt32 fontSize);
// The device size of a text drawn at fontSize (width of its advances, height
// of a line).
void AVSysMeasureText(const char* utf8Text, ASInt32 fontSize, AVDevCoord* width, AVDevCoord* height);

// ---- Scripted toolkit dialogs ----------------------------------------------
// Dialogs that plug-ins build with their own toolkit are driven by the
// script ("dialog NAME", "set CONTROL VALUE" ..., "press BUTTON"). A plug-in
// about to run dialog NAME modally takes the answer queued for it, sets the
// named controls to the values, and ends the dialog with the button: "ok",
// "cancel", "apply" or a control name. Without a queued answer a dialog is
// cancelled (the host has no user to wait for). Plug-ins report each dialog
// shown and closed with KHDialogNotify (recorded as "dialog" events).
typedef struct KHDialogScriptRec* KHDialogScript;
// The first queued answer for name, taken off the queue; null when none.
// Without a queued answer, the standing answer of the script's
// "dialogdefault NAME BUTTON", when there is one.
KHDialogScript KHDialogScriptTake(const char* name);
// Only a queued answer, never the standing one: for dialogs that do not
// block, which need no answer to go on.
KHDialogScript KHDialogScriptTakeQueued(const char* name);
ASInt32 KHDialogScriptGetNumSettings(KHDialogScript script);
const char* KHDialogScriptGetControl(KHDialogScript script, ASInt32 index);   // null outside 0..n-1
const char* KHDialogScriptGetValue(KHDialogScript script, ASInt32 index);
const char* KHDialogScriptGetButton(KHDialogScript script);
void KHDialogScriptRelease(KHDialogScript script);
// Setting index of script names no control, row or value of the dialog:
// an "error" event, and plughost ends with status 2 (the script goes on).
void KHDialogScriptRefuse(KHDialogScript script, ASInt32 index);
// change: "open" or "close"; result: the button that closed it (null when opening).
void KHDialogNotify(const char* name, const char* title, const char* change, const char* result);
// The same with count more text fields of the event (keys[i]: values[i]).
void KHDialogNotifyFields(const char* name, const char* title, const char* change, const char* result,
                          ASInt32 count, const char* const* keys, const char* const* values);
// A progress display name shows percent (0 to 100) and text: a "progress"
// event. Plug-ins report each change of the percentage.
void KHDialogProgress(const char* name, ASInt32 percent, const char* text);

// ---- Selection servers -----------------------------------------------------
// The host's form-field selection (the tool "Form" selects widgets by
// clicking them, Shift adds; the Edit items Select All, Delete, Cut, Copy and
// Paste act on it while that tool is active) runs through a selection-server
// record whose procedures a plug-in may replace (keep the old ones and call
// them). The selection data of form fields is the widget (PDAnnot).
typedef struct AVDocSelectionServerRec* AVDocSelectionServer;
typedef ASAtom (*AVDocSelectionGetTypeProc)(void);
typedef void (*AVDocSelectionGettingSelectionProc)(AVDoc doc, void* data, ASBool highlight);
typedef void (*AVDocSelectionLosingSelectionProc)(AVDoc doc, void* data, ASBool highlight);
typedef void* (*AVDocSelectionAddedToSelectionProc)(AVDoc doc, void* current, void* added, ASBool highlight);
typedef void* (*AVDocSelectionRemovedFromSelectionProc)(AVDoc doc, void* current, void* removed, ASBool highlight);
typedef void (*AVDocSelectionSelectAllProc)(AVDoc doc, void* data);
typedef void (*AVDocSelectionDeleteProc)(AVDoc doc, void* data);
typedef void (*AVDocSelectionCutProc)(AVDoc doc, void* data);
typedef void (*AVDocSelectionCopyProc)(AVDoc doc, void* data);
typedef void (*AVDocSelectionPasteProc)(AVDoc doc);
struct AVDocSelectionServerRec {
  ASSize_t size;
  AVDocSelectionGetTypeProc GetType;
  AVDocSelectionGettingSelectionProc GettingSelection;
  AVDocSelectionAddedToSelectionProc AddedToSelection;
  AVDocSelectionLosingSelectionProc LosingSelection;
  AVDocSelectionRemovedFromSelectionProc RemovedFromSelection;
  AVDocSelectionSelectAllProc SelectAll;
  AVDocSelectionDeleteProc Delete;
  AVDocSelectionCutProc Cut;
  AVDocSelectionCopyProc Copy;
  AVDocSelectionPasteProc Paste;
};
// The server of a selection type: "Authoring" and "Fields" are the host's
// form-field server (the same record); null for other types.
AVDocSelectionServer AVDocGetSelectionServerByType(ASAtom type);
