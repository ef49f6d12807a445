// Internal state of the host stand-in.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "json.hpp"
#include "kestro_host/HostControl.hpp"

class QPDFObjectHandle;

// ---- Objects behind the opaque handles -----------------------------------
struct KHExtension {
  std::string module;      // file name of the module
  std::string path;        // full path
  void* handle = nullptr;  // dlopen handle
  ASAtom name = ASAtomNull;
  PIHandshakeData_V0200 hs{};
  bool refused = false;
  bool handshaken = false;
  bool initialised = false;
};

struct KHMenuItem;
struct KHMenu {
  ASAtom name = ASAtomNull;
  std::string title;                 // UTF-8
  std::vector<KHMenuItem*> items;
  KHMenuItem* parentItem = nullptr;  // the item that carries it as submenu
  bool inMenubar = false;
  int refs = 0;
  bool dead = false;
  ASExtension owner = nullptr;
};

struct KHMenuItem {
  ASAtom name = ASAtomNull;
  std::string title;
  KHMenu* submenu = nullptr;
  KHMenu* parent = nullptr;
  bool longOnly = false;
  char shortcut = 0;
  AVFlagBits16 flags = 0;
  AVExecuteProc exec = nullptr;
  void* execData = nullptr;
  AVComputeEnabledProc enable = nullptr;
  void* enableData = nullptr;
  AVComputeMarkedProc marked = nullptr;
  void* markedData = nullptr;
  int refs = 0;
  bool dead = false;
  ASExtension owner = nullptr;
  bool separator() const { return title == "-"; }
};

struct KHMenubar {
  std::vector<KHMenu*> menus;
};

struct KHToolButton {
  ASAtom name = ASAtomNull;
  AVIcon icon = nullptr;
  bool longOnly = false;
  bool separatorButton = false;
  AVExecuteProc exec = nullptr;
  void* execData = nullptr;
  AVComputeEnabledProc enable = nullptr;
  void* enableData = nullptr;
  AVComputeMarkedProc marked = nullptr;
  void* markedData = nullptr;
  std::string help, label;
  bool hasLabel = false;
  AVToolButtonLabelPriority labelPriority = 0;
  bool inToolbar = false;
  bool dead = false;
};

struct KHToolBar {
  std::vector<KHToolButton*> buttons;
};

struct KHPathName {
  std::string posix;
};

struct KHFile {
  std::FILE* fp = nullptr;
  std::string posix;
  bool ownedByDocument = false;   // the file of an open document: not closed by ASFileClose
};

struct KHCursor {
  ASInt32 id = 0;
  bool resource = false;
};

namespace kestro_host {

// ---- Events ----------------------------------------------------------------
// An event object with "event" and "line" set.
Json event(const char* kind);
void emit(const Json& ev);

// Runs a call into a plug-in; an exception that escapes it is recorded as an
// error event naming what; returns false then.
bool guarded(const std::string& what, const std::function<void()>& call);
// Asks a menu item's or button's procedure for a yes/no answer: absent
// without a procedure, false when the call raised (what names the procedure).
bool askProc(ASBool (*proc)(void*), void* data, bool absent, const std::string& what);
// Writes the whole screen of the X display as a PNG file; an empty text, or
// what went wrong (display_shot.cpp, kept apart from the X headers' macros).
std::string writeDisplayPng(const std::string& path);
// The items of a menu and of its submenus, each as a `menu` event of
// `dump menus` (state asked from the procedures).
Json menuItemsJson(KHMenu* menu);
// The atom's text; empty for none.
std::string nameOf(ASAtom a);
// A number of a file as an ASInt32: cut toward zero, held to the type's
// range (NaN is 0).
inline ASInt32 int32Of(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return static_cast<ASInt32>(-2147483647 - 1);
  return static_cast<ASInt32>(v);
}

// ---- Shared state ---------------------------------------------------------
struct Registration {
  NSelector nsel;
  ASExtension owner;
  void* proc;
  void* clientData;
};

struct ToolEntry {
  AVTool tool;
  ASAtom type;
};

struct State {
  // settings
  int versionMajor = 11, versionMinor = 0;
  std::string language = "ENU";
  int pageUnits = 0;
  std::set<std::string> withheldTables;   // host tables not offered
  std::string pluginDir;      // with trailing "/"

  // plug-ins
  std::vector<std::unique_ptr<KHExtension>> extensions;

  // menus, toolbar (objects are kept until reset so stale handles stay safe)
  std::deque<std::unique_ptr<KHMenu>> allMenus;
  std::deque<std::unique_ptr<KHMenuItem>> allItems;
  std::deque<std::unique_ptr<KHToolButton>> allButtons;
  KHMenubar menubar;
  KHToolBar toolbar;
  bool builtinsMade = false;

  // tools
  std::vector<ToolEntry> tools;
  AVTool activeTool = nullptr;
  AVTool lastActiveTool = nullptr;
  AVTool defaultTool = nullptr;

  // notifications and drawing procedures
  std::vector<Registration> registrations;
  std::vector<std::pair<AVPageViewDrawProc, void*>> drawProcs;

  // cursors
  std::deque<std::unique_ptr<KHCursor>> cursors;
  AVCursor currentCursor = nullptr;

  // alerts: queued answers (button, checked); file dialogs: paths ("" cancels)
  std::deque<std::pair<int, bool>> answers;
  std::deque<std::string> fileAnswers;
  // passwords for the next opens
  std::deque<std::string> passwords;

  // mouse and keys
  AVFlagBits32 modifiers = 0;
  bool mouseDown = false;

  bool quitting = false;
};

State& state();
void makeBuiltins();     // the host's own menus, toolbar buttons and tools

// Notification names ("AVDocDidOpen") and dispatch.
const char* notificationName(NSelector nsel);
// Calls every registration of nsel in order with invoke(proc, clientData)
// and records one dispatch event (with document index docIndex, or null,
// and the given fields).
void dispatch(NSelector nsel, int docIndex, const std::function<void(void* proc, void* clientData)>& invoke,
              const std::vector<std::pair<std::string, Json>>& fields = {});
bool hasRegistrations(NSelector nsel);

// Tools
void setActiveToolInternal(AVTool tool, bool persistent);
std::string toolName(AVTool tool);

// Documents
void closeAllDocuments();
void resetDocuments();

// Texts
std::string utf8FromText(ASText text);
void setTextFromUtf8(ASText text, const std::string& utf8);   // bytes that are no UTF-8 become U+FFFD

// Menus: the path of titles from the menu bar down to menu (inclusive).
Json menuPath(KHMenu* menu);
Json itemJson(KHMenuItem* item, bool withState);
std::string shortcutText(char key, AVFlagBits16 flags);

// Path helpers
std::string posixOf(ASPathName path);
ASPathName makePath(const std::string& posix);
std::string absolutePath(const std::string& p);   // relative paths from the working folder

// The page object of a page, for the page-content reader.
QPDFObjectHandle pageHandleOf(PDPage page);

}  // namespace kestro_host
