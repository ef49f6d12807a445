// Tools and the active tool; notifications and page-view drawing procedures.
#include <algorithm>

#include "host.hpp"

using namespace kestro_host;

namespace kestro_host {
void makeFormTool();
namespace {

// Looks the tool up by pointer in the table and returns the type recorded at registration. The
// record itself is not read, so an unknown or null pointer simply gives ASAtomNull.
ASAtom typeOf(AVTool tool) {
  for (auto& t : state().tools)
    if (t.tool == tool) return t.type;
  return ASAtomNull;
}

// The name comes from the tool table through toolName, so a tool must already be in the table when
// its event is sent, or the name is empty.
void toolEvent(AVTool tool, const char* change) {
  Json ev = event("tool");
  ev.set("name", toolName(tool));
  ev.set("change", change);
  emit(ev);
}

// The host's own tools: "Hand" (the default) and "Select".
AVToolRec hostHandTool{}, hostSelectTool{};
// The type callbacks below return these atoms, so makeBuiltinTools sets them before it puts the
// two tools in the table.
ASAtom hostHandType = ASAtomNull, hostSelectType = ASAtomNull;

ASAtom handType(AVTool) { return hostHandType; }
ASAtom selectType(AVTool) { return hostSelectType; }

}  // namespace

// A tool without a table entry gives an empty string instead of a null pointer, so callers can
// join the result into messages.
std::string toolName(AVTool tool) {
  const char* s = ASAtomGetString(typeOf(tool));
  return s ? s : "";
}

// Fills the table and the tool fields of the state directly, not through AVAppRegisterTool or
// setActiveToolInternal. The two tools therefore appear without "register" or "activate" events.
void makeBuiltinTools() {
  hostHandType = ASAtomFromString("Hand");
  hostSelectType = ASAtomFromString("Select");
  // Starting from an empty record leaves all callbacks but GetType null. The callers test for null
  // and skip them.
  hostHandTool = AVToolRec{};
  hostHandTool.size = sizeof(AVToolRec);
  hostHandTool.GetType = handType;
  hostSelectTool = AVToolRec{};
  hostSelectTool.size = sizeof(AVToolRec);
  hostSelectTool.GetType = selectType;
  state().tools.push_back({&hostHandTool, hostHandType});
  state().tools.push_back({&hostSelectTool, hostSelectType});
  state().defaultTool = &hostHandTool;
  state().activeTool = &hostHandTool;
  makeFormTool();
}

// A null tool means the default one. Choosing the tool that is already active does nothing, even
// with another persistent value. Going from "Hand" to "Select" sends "deactivate" for Hand, then
// "activate" for Select, and leaves Hand as the last active tool.
void setActiveToolInternal(AVTool tool, bool persistent) {
  State& st = state();
  if (!tool) tool = st.defaultTool;
  if (tool == st.activeTool) return;
  AVTool old = st.activeTool;
  if (old) {
    toolEvent(old, "deactivate");
    // Runs before the state changes, so a Deactivate procedure that asks for the active tool still
    // gets the old one.
    if (old->Deactivate) guarded("the deactivate procedure of tool " + toolName(old), [&] { old->Deactivate(old); });
  }
  // Both fields change before the new tool hears of it, so its Activate procedure already finds
  // itself active and the old tool as the last one.
  st.lastActiveTool = old;
  st.activeTool = tool;
  toolEvent(tool, "activate");
  if (tool->Activate)
    guarded("the activate procedure of tool " + toolName(tool), [&] { tool->Activate(tool, persistent ? 1 : 0); });
}

// An unknown name is an error for the script, but a tool that reports itself disabled is passed
// over quietly and the active tool stays.
void selectTool(const std::string& name) {
  makeBuiltins();
  // The test for an existing atom comes first so that looking up an unknown name does not create
  // an atom for it.
  AVTool t = ASAtomExistsForString(name.c_str()) ? AVAppGetToolByName(ASAtomFromString(name.c_str())) : nullptr;
  if (!t) throw ScriptError("no tool " + name);
  if (t->ComputeEnabled) {
    ASBool ok = 1;
    // The tool is chosen only if the guarded call succeeds and the procedure returns nonzero.
    if (!guarded("the enable procedure of tool " + name, [&] { ok = t->ComputeEnabled(t); }) || !ok) return;
  }
  setActiveToolInternal(t, true);
}

void dumpTools() {
  makeBuiltins();
  for (auto& t : state().tools) {
    Json ev = event("tool");
    ev.set("name", toolName(t.tool));
    ev.set("active", t.tool == state().activeTool);
    emit(ev);
  }
}

// ---- Notifications ------------------------------------------------------------

const char* notificationName(NSelector nsel) {
  // The null result also serves as the test for a supported selector: AVAppRegisterNotification
  // refuses what has no name here. A new notification needs its case in this list before handlers
  // can register for it.
  switch (nsel) {
    case AVAppWillQuitNSEL: return "AVAppWillQuit";
    case AVAppFrontDocDidChangeNSEL: return "AVAppFrontDocDidChange";
    case AVDocDidOpenNSEL: return "AVDocDidOpen";
    case AVDocWillCloseNSEL: return "AVDocWillClose";
    case AVDocDidCloseNSEL: return "AVDocDidClose";
    case AVPageViewDidChangeNSEL: return "AVPageViewDidChange";
    case AVPageViewWillDrawNSEL: return "AVPageViewWillDraw";
    case AVPageViewDidDrawNSEL: return "AVPageViewDidDraw";
    case PDDocWillSaveNSEL: return "PDDocWillSave";
    case PDDocWillSaveExNSEL: return "PDDocWillSaveEx";
    case PDDocDidSaveNSEL: return "PDDocDidSave";
    case PDDocWillReplacePagesNSEL: return "PDDocWillReplacePages";
    case PDDocDidReplacePagesNSEL: return "PDDocDidReplacePages";
    case PDDocDidChangePagesNSEL: return "PDDocDidChangePages";
    case PDPageDidAddAnnotNSEL: return "PDPageDidAddAnnot";
    default: return nullptr;
  }
}

bool hasRegistrations(NSelector nsel) {
  for (auto& r : state().registrations)
    if (r.nsel == nsel) return true;
  return false;
}

// The caller's invoke casts the untyped procedure to the signature of its selector and supplies
// the arguments. Without a registration for the selector no event is emitted either.
void dispatch(NSelector nsel, int docIndex, const std::function<void(void*, void*)>& invoke,
              const std::vector<std::pair<std::string, Json>>& fields) {
  if (!hasRegistrations(nsel)) return;
  // Handlers that cause the same notification again cannot nest without end.
  static int depth = 0;
  // The depth is shared by all selectors. Sixteen dispatches may be nested; a seventeenth is
  // recorded as an error and dropped.
  if (depth >= 16) {
    recordError(std::string("notification ") + notificationName(nsel) + " nested too deeply; not sent");
    return;
  }
  // The destructor lowers the count however the function is left, also by an exception.
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } guard;
  Json ev = event("dispatch");
  ev.set("name", notificationName(nsel));
  // A negative index stands for no open document, as after a close, and is written as an empty
  // value.
  ev.set("document", docIndex >= 0 ? Json(docIndex) : Json());
  for (auto& f : fields) ev.set(f.first, f.second);
  emit(ev);
  // Handlers may (un)register while running: work on a copy, skipping the
  // ones unregistered meanwhile.
  auto regs = state().registrations;
  for (auto& r : regs) {
    if (r.nsel != nsel) continue;
    // Looks for the same selector, procedure and client data in the live list. A handler added
    // during this round is not in the copy and first runs at the next dispatch.
    bool still = false;
    for (auto& s : state().registrations)
      if (s.nsel == r.nsel && s.proc == r.proc && s.clientData == r.clientData) still = true;
    if (!still) continue;
    guarded(std::string("the ") + notificationName(nsel) + " handler", [&] { invoke(r.proc, r.clientData); });
  }
}

void dumpNotifications() {
  for (auto& r : state().registrations) {
    Json ev = event("notification");
    ev.set("name", notificationName(r.nsel));
    const char* owner = r.owner ? ASAtomGetString(r.owner->name) : nullptr;
    ev.set("owner", owner ? Json(owner) : Json());
    emit(ev);
  }
}

}  // namespace kestro_host

void AVAppRegisterTool(AVTool tool) {
  makeBuiltins();
  // The size is tested before GetType is read, so a record too short to hold that field is refused
  // first.
  if (!tool || tool->size < sizeof(AVToolRec) || !tool->GetType) ASRaise(genErrBadParm);
  ASAtom type = tool->GetType(tool);
  if (!ASAtomGetString(type)) ASRaise(genErrBadParm);
  auto& v = state().tools;
  // Neither the record nor its type may be registered twice, which keeps lookups by type
  // unambiguous.
  for (auto& t : v)
    if (t.tool == tool || t.type == type) ASRaise(genErrBadParm);
  v.push_back({tool, type});
  // Sent after the entry is added, since the event takes its name from the table.
  toolEvent(tool, "register");
}

AVTool AVAppGetToolByName(ASAtom type) {
  makeBuiltins();
  for (auto& t : state().tools)
    if (t.type == type) return t.tool;
  return nullptr;
}

ASAtom AVToolGetType(AVTool tool) {
  if (!tool) return ASAtomNull;
  ASAtom t = typeOf(tool);
  // The recorded type wins; only a tool outside the table is asked through its own callback.
  if (t != ASAtomNull) return t;
  return tool->GetType ? tool->GetType(tool) : ASAtomNull;
}

AVTool AVAppGetActiveTool(void) {
  makeBuiltins();
  return state().activeTool;
}

AVTool AVAppGetLastActiveTool(void) {
  makeBuiltins();
  // Until the first change of tool there is no last one, and the default tool stands in.
  return state().lastActiveTool ? state().lastActiveTool : state().defaultTool;
}

AVTool AVAppGetDefaultTool(void) {
  makeBuiltins();
  return state().defaultTool;
}

void AVAppSetActiveTool(AVTool tool, ASBool persistent) {
  makeBuiltins();
  // Null passes, because setActiveToolInternal turns it into the default tool.
  if (tool && typeOf(tool) == ASAtomNull) ASRaise(genErrBadParm);
  setActiveToolInternal(tool, persistent != 0);
}

ASBool AVToolIsPersistent(AVTool tool) {
  // A tool without the callback counts as persistent.
  if (!tool || !tool->IsPersistent) return 1;
  return tool->IsPersistent(tool);
}

// One application-wide active tool serves every document window.
AVTool AVDocGetActiveTool(AVDoc) { return AVAppGetActiveTool(); }
AVTool AVDocGetLastActiveTool(AVDoc) { return AVAppGetLastActiveTool(); }
void AVDocSetActiveTool(AVDoc, AVTool tool, ASBool persistent) { AVAppSetActiveTool(tool, persistent); }

void AVAppRegisterNotification(NSelector nsel, ASExtension owner, void* proc, void* clientData) {
  if (!proc || !notificationName(nsel)) ASRaise(genErrBadParm);
  auto& v = state().registrations;
  // Registering the same selector, procedure and client data again is ignored without an event.
  // The owner plays no part in the comparison.
  for (auto& r : v)
    if (r.nsel == nsel && r.proc == proc && r.clientData == clientData) return;
  v.push_back({nsel, owner, proc, clientData});
  Json ev = event("notification");
  ev.set("name", notificationName(nsel));
  ev.set("change", "register");
  emit(ev);
}

// The extension argument is ignored, and a registration that is not found is no error.
// Registration admits no duplicates, so the search can stop at the first match.
void AVAppUnregisterNotification(NSelector nsel, ASExtension, void* proc, void* clientData) {
  auto& v = state().registrations;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].nsel == nsel && v[i].proc == proc && v[i].clientData == clientData) {
      v.erase(v.begin() + static_cast<long>(i));
      Json ev = event("notification");
      ev.set("name", notificationName(nsel));
      ev.set("change", "unregister");
      emit(ev);
      return;
    }
}

void AVAppRegisterForPageViewDrawing(AVPageViewDrawProc proc, void* data) {
  if (!proc) ASRaise(genErrBadParm);
  auto& v = state().drawProcs;
  // The pair is the key: one procedure with two different data pointers is registered twice and
  // called twice.
  for (auto& p : v)
    if (p.first == proc && p.second == data) return;
  v.emplace_back(proc, data);
}

void AVAppUnregisterForPageViewDrawing(AVPageViewDrawProc proc, void* data) {
  auto& v = state().drawProcs;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == proc && p.second == data; }),
          v.end());
}
