// Scripted answers for the plug-ins' own dialogs, and pictures of the
// screen taken when a dialog opens.
#include <cstring>
#include <map>

#include "host.hpp"

// Lets a script answer dialogs in advance and reports what the dialogs do as events. An answer is
// built by beginDialogAnswer, setDialogControl and pressDialogButton, in that order, and joins the
// queue only with the press. A plug-in then takes an answer by dialog name, reads its settings by
// index, and releases it. Queued answers are used up, while standing ones are copied and serve
// again. Screenshot paths wait in a list of their own, and each opening dialog takes the first.
struct KHDialogScriptRec {
  std::string name;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string button;
};

namespace kestro_host {
namespace {

struct DialogQueue {
  std::deque<KHDialogScriptRec> queued;
  // Standing answers: the button pressed when a dialog opens without a queued answer.
  std::map<std::string, KHDialogScriptRec> defaults;
  // Set between beginDialogAnswer and pressDialogButton, and null otherwise.
  std::unique_ptr<KHDialogScriptRec> building;
  std::vector<std::string> shots;
  // Stays true after the first refused setting until resetDialogs.
  bool refused = false;
};
DialogQueue& dialogs() {
  static DialogQueue q;
  return q;
}

// A failed picture becomes an error event and does not stop the dialog.
void saveDisplayScreenshot(const std::string& path) {
  const std::string problem = writeDisplayPng(path);
  if (!problem.empty()) recordError(problem);
}

}  // namespace

void queueDialogScreenshot(const std::string& path) {
  // The test needs at least one character before the ending and minds case, so a.png passes while
  // .png and a.PNG do not.
  if (path.size() < 5 || path.compare(path.size() - 4, 4, ".png") != 0)
    throw ScriptError("a screenshot is a .png file: " + path);
  dialogs().shots.push_back(path);
}

void beginDialogAnswer(const std::string& name) {
  // Only one answer can be under construction; starting another before the press would lose the
  // first.
  if (dialogs().building) throw ScriptError("the answer for dialog " + dialogs().building->name + " has no press");
  if (name.empty()) throw ScriptError("a dialog needs a name");
  dialogs().building = std::make_unique<KHDialogScriptRec>();
  dialogs().building->name = name;
}

void setDialogControl(const std::string& control, const std::string& value) {
  if (!dialogs().building) throw ScriptError("set without dialog");
  // Settings keep the script's order, and a control named twice stays twice, so the dialog can
  // replay them one by one.
  dialogs().building->settings.emplace_back(control, value);
}

void pressDialogButton(const std::string& button) {
  if (!dialogs().building) throw ScriptError("press without dialog");
  // Checked before anything is moved, so after this error the answer is still pending and can get
  // a proper press.
  if (button.empty()) throw ScriptError("press needs a button");
  dialogs().building->button = button;
  dialogs().queued.push_back(std::move(*dialogs().building));
  dialogs().building.reset();
}

bool dialogAnswerPending() { return dialogs().building != nullptr; }

bool dialogAnswerRefused() { return dialogs().refused; }

void setDialogDefault(const std::string& name, const std::string& button) {
  if (name.empty()) throw ScriptError("a dialog needs a name");
  // An empty button or none withdraws the standing answer together with its settings.
  if (button.empty() || button == "none") {
    dialogs().defaults.erase(name);
    return;
  }
  // Finds the existing entry or makes a new one; changing the button of an existing answer keeps
  // the settings it already has.
  KHDialogScriptRec& d = dialogs().defaults[name];
  d.name = name;
  d.button = button;
}

// The standing answer must already exist through setDialogDefault, so a button has to be chosen
// before any control is set.
void setDialogDefaultControl(const std::string& name, const std::string& control, const std::string& value) {
  auto d = dialogs().defaults.find(name);
  if (d == dialogs().defaults.end()) throw ScriptError("no standing answer for dialog " + name);
  d->second.settings.emplace_back(control, value);
}

// Answers that a plug-in has already taken are separate objects and stay valid until released.
void resetDialogs() {
  dialogs().queued.clear();
  dialogs().building.reset();
  dialogs().shots.clear();
  dialogs().defaults.clear();
  dialogs().refused = false;
}

}  // namespace kestro_host

using namespace kestro_host;

// Takes the oldest queued answer for this name and passes over the others. With answers for A, B
// and A queued, asking for B leaves both A answers in their order.
KHDialogScript KHDialogScriptTakeQueued(const char* name) {
  if (!name) return nullptr;
  auto& q = dialogs().queued;
  for (auto it = q.begin(); it != q.end(); ++it)
    if (it->name == name) {
      auto* r = new KHDialogScriptRec(std::move(*it));
      // Erasing invalidates the iterator, so the function returns without going on with the loop.
      q.erase(it);
      return r;
    }
  return nullptr;
}

// A queued answer comes before the standing one; null means the script has neither for this
// dialog.
KHDialogScript KHDialogScriptTake(const char* name) {
  if (!name) return nullptr;
  if (KHDialogScript queued = KHDialogScriptTakeQueued(name)) return queued;
  auto d = dialogs().defaults.find(name);
  if (d != dialogs().defaults.end()) {
    // A copy, so releasing it leaves the standing answer in place for the next time the dialog
    // opens.
    return new KHDialogScriptRec(d->second);
  }
  return nullptr;
}

ASInt32 KHDialogScriptGetNumSettings(KHDialogScript script) {
  return script ? static_cast<ASInt32>(script->settings.size()) : 0;
}

// The text belongs to the script object and is gone after KHDialogScriptRelease; an index out of
// range gives null.
const char* KHDialogScriptGetControl(KHDialogScript script, ASInt32 index) {
  if (!script || index < 0 || static_cast<size_t>(index) >= script->settings.size()) return nullptr;
  return script->settings[static_cast<size_t>(index)].first.c_str();
}

const char* KHDialogScriptGetValue(KHDialogScript script, ASInt32 index) {
  if (!script || index < 0 || static_cast<size_t>(index) >= script->settings.size()) return nullptr;
  return script->settings[static_cast<size_t>(index)].second.c_str();
}

const char* KHDialogScriptGetButton(KHDialogScript script) { return script ? script->button.c_str() : nullptr; }

void KHDialogScriptRelease(KHDialogScript script) { delete script; }

// For a dialog that cannot carry out a setting: records an error naming it and sets the flag that
// dialogAnswerRefused reads. The script object stays with the caller.
void KHDialogScriptRefuse(KHDialogScript script, ASInt32 index) {
  if (!script || index < 0 || static_cast<size_t>(index) >= script->settings.size()) return;
  const auto& [control, value] = script->settings[static_cast<size_t>(index)];
  recordError("dialog " + script->name + " has no control, row or value for: set " + control + " " + value);
  dialogs().refused = true;
}

void KHDialogNotify(const char* name, const char* title, const char* change, const char* result) {
  KHDialogNotifyFields(name, title, change, result, 0, nullptr, nullptr);
}

void KHDialogNotifyFields(const char* name, const char* title, const char* change, const char* result,
                          ASInt32 count, const char* const* keys, const char* const* values) {
  // Only the change open uses up a screenshot, one per dialog and whatever its name, so paths are
  // matched by order alone.
  if (change && std::strcmp(change, "open") == 0 && !dialogs().shots.empty()) {
    const std::string path = dialogs().shots.front();
    // Removed before the attempt, so a picture that fails is not tried again at the next dialog.
    dialogs().shots.erase(dialogs().shots.begin());
    saveDisplayScreenshot(path);
  }
  Json ev = event("dialog");
  ev.set("name", name ? name : "");
  ev.set("title", title ? title : "");
  ev.set("change", change ? change : "");
  // A null result goes out as a default Json value, which keeps it distinct from an empty text.
  ev.set("result", result ? Json(result) : Json());
  // Extra fields need both arrays. An entry with a null key is skipped, while a null value still
  // sends its key.
  for (ASInt32 i = 0; keys && values && i < count; ++i)
    if (keys[i]) ev.set(keys[i], values[i] ? Json(values[i]) : Json());
  emit(ev);
}

void KHDialogProgress(const char* name, ASInt32 percent, const char* text) {
  Json ev = event("progress");
  ev.set("name", name ? name : "");
  ev.set("percent", static_cast<int>(percent));
  ev.set("text", text ? text : "");
  emit(ev);
}
