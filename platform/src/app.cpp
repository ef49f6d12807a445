// Application: version, language, preferences, special folders, icons,
// cursors and alerts.
#include <cstring>

#include "host.hpp"

using namespace kestro_host;

namespace kestro_host {

void setVersion(int major, int minor) {
  state().versionMajor = major;
  state().versionMinor = minor;
}

// The limit of 3 matches AVAppGetLanguage, which writes three characters and a terminating zero.
void setLanguage(const std::string& code) {
  if (code.empty() || code.size() > 3) throw ScriptError("a language code has 1 to 3 characters: " + code);
  state().language = code;
}

void setPageUnits(int units) { state().pageUnits = units; }

// Answers are taken in order, one for each file dialog; an empty path acts as a cancelled dialog.
void queueFileAnswer(const std::string& path) { state().fileAnswers.push_back(path); }

// Each alert takes one queued pair from the front, whether or not it has a checkbox.
void queueAlertAnswer(int button, bool checked) {
  if (button < 1 || button > 3) throw ScriptError("an alert answer is button 1, 2 or 3");
  state().answers.emplace_back(button, checked);
}

}  // namespace kestro_host

void AVAppGetVersion(AVTVersionNumPart* major, AVTVersionNumPart* minor) {
  if (major) *major = static_cast<AVTVersionNumPart>(state().versionMajor);
  if (minor) *minor = static_cast<AVTVersionNumPart>(state().versionMinor);
}

// The caller's buffer must hold at least 4 bytes. Clearing them first terminates shorter codes
// too: "DE" is written as D, E, 0, 0.
void AVAppGetLanguage(char* buffer) {
  if (!buffer) ASRaise(genErrBadParm);
  std::memset(buffer, 0, 4);
  std::memcpy(buffer, state().language.data(), std::min<size_t>(3, state().language.size()));
}

// The codes are compared exactly, in upper case; whatever is not one of these four counts as
// Roman.
ASHostEncoding AVAppGetLanguageEncoding(void) {
  const std::string& l = state().language;
  if (l == "JPN") return kASJapaneseScript;
  if (l == "CHT") return kASTraditionalChineseScript;
  if (l == "KOR") return kASKoreanScript;
  if (l == "CHS") return kASSimplifiedChineseScript;
  return kASRomanScript;
}

// The page unit travels as an integer inside the pointer value, so the result must be cast back
// and not dereferenced. Other preferences give null, which cannot be told apart from a stored 0.
void* AVAppGetPreference(AVPrefsType preference) {
  if (preference == avpPageUnits) return reinterpret_cast<void*>(static_cast<intptr_t>(state().pageUnits));
  return nullptr;
}

// Takes the integer from the pointer value, the reverse of AVAppGetPreference. Other preferences
// are ignored without an error.
void AVAppSetPreference(AVPrefsType preference, void* value) {
  if (preference == avpPageUnits) state().pageUnits = static_cast<int>(reinterpret_cast<intptr_t>(value));
}

// Reports failure through its return value and does not raise for a bad argument. The path is set
// to null before the other checks, so it stays null on later failures, whereas fileSys is filled
// even when the folder is then not found.
ASErrorCode AVAcquireSpecialFolderPathName(AVSpecialCategory category, AVSpecialFolder folder, ASBool,
                                           ASFileSys* fileSys, ASPathName* path) {
  if (!path) return genErrBadParm;
  *path = nullptr;
  if (fileSys) *fileSys = ASGetDefaultFileSys();
  if (category != kAVSCUser && category != kAVSCApp) return genErrBadParm;
  const std::string& dir = state().pluginDir;
  if (dir.empty()) return fileErrNotFound;
  if (folder == kAVSFPlugIns) {
    *path = makePath(dir);
    return 0;
  }
  // The folder name is appended without a separator, so pluginDir has to end in a slash.
  if (folder == kAVSFResources) {
    *path = makePath(dir + "Resources/");
    return 0;
  }
  return fileErrNotFound;
}

// ---- Icons and cursors ---------------------------------------------------------

namespace {
// An icon is just a record of who asked for which resource; no image is loaded.
struct Icon {
  ASExtension owner;
  ASInt32 id;
};
// The list is created on first use and lies outside State, so replacing the state in resetHost
// leaves these icons and the handles to them in place.
std::deque<std::unique_ptr<Icon>>& icons() {
  static std::deque<std::unique_ptr<Icon>> v;
  return v;
}
// Keeps one cursor for each pair of id and kind, so asking again returns the same handle. Standard
// cursor 5 and resource cursor 5 are two different cursors. The list in the state owns them.
AVCursor makeCursor(ASInt32 id, bool resource) {
  for (auto& c : state().cursors)
    if (c->id == id && c->resource == resource) return c.get();
  auto c = std::make_unique<KHCursor>();
  c->id = id;
  c->resource = resource;
  state().cursors.push_back(std::move(c));
  return state().cursors.back().get();
}
}  // namespace

// Unlike makeCursor, this makes a new icon on every call, even for the same owner and id.
AVIcon AVIconFromResource(ASExtension owner, ASInt32 resourceId) {
  icons().push_back(std::make_unique<Icon>(Icon{owner, resourceId}));
  return icons().back().get();
}

AVCursor AVSysGetStandardCursor(ASInt32 cursorId) { return makeCursor(cursorId, false); }
AVCursor AVSysGetCursorResource(ASExtension, ASInt32 resourceId) { return makeCursor(resourceId, true); }

// Null selects standard cursor 0. The event carries "resource" only for a resource cursor, which
// tells it from a standard one with the same id.
void AVSysSetCursor(AVCursor cursor) {
  if (!cursor) cursor = makeCursor(0, false);
  state().currentCursor = cursor;
  Json ev = event("cursor");
  ev.set("id", cursor->id);
  if (cursor->resource) ev.set("resource", true);
  emit(ev);
}

// Before any cursor is set this returns standard cursor 0 without recording it as current.
AVCursor AVSysGetCursor(void) { return state().currentCursor ? state().currentCursor : makeCursor(0, false); }
ASInt32 AVCursorGetId(AVCursor cursor) { return cursor ? cursor->id : 0; }
void AVSysSetWaitCursor(ASBool, ASUns32) {}

// ---- Alerts ----------------------------------------------------------------------

namespace {

const char* iconName(AVIconType icon) {
  switch (icon) {
    case ALERT_NOTE: return "note";
    case ALERT_CAUTION: return "caution";
    case ALERT_STOP: return "stop";
    case ALERT_QUESTION: return "question";
    default: return "none";
  }
}

// Records the alert and returns the scripted answer (button, checked).
std::pair<int, bool> showAlert(AVIconType icon, const std::string& title, const std::string& text,
                               const std::vector<std::string>& buttons, bool hasCheckbox,
                               const std::string& checkboxTitle, bool checkedIn) {
  State& st = state();
  // With no queued answer the alert is answered with button 1 and the checkbox keeps its incoming
  // value.
  int answer = 1;
  bool checked = checkedIn;
  if (!st.answers.empty()) {
    answer = st.answers.front().first;
    // A queued answer can tick the box but not clear it: with checkedIn true, the answer (1,
    // false) still returns true.
    if (st.answers.front().second) checked = true;
    st.answers.pop_front();
  }
  int count = static_cast<int>(buttons.size());
  // An answer beyond the last button falls back to the last one: a queued 3 on an alert with two
  // buttons becomes 2. An empty button list gives 1.
  if (answer > count) answer = count > 0 ? count : 1;
  Json ev = event("alert");
  ev.set("icon", iconName(icon));
  ev.set("title", title);
  ev.set("text", text);
  Json b = Json::array();
  for (auto& s : buttons) b.push(s);
  ev.set("buttons", b);
  ev.set("answer", answer);
  if (hasCheckbox) {
    ev.set("checkbox", checkboxTitle);
    ev.set("checked", checked);
  }
  emit(ev);
  return {answer, checked};
}

}  // namespace

ASInt32 AVAlert(AVIconType icon, const char* message, const char* button1, const char* button2,
                const char* button3, ASBool) {
  std::vector<std::string> buttons;
  // Buttons keep their numbers: a missing first button still counts as 1.
  if (button1 || (!button2 && !button3)) buttons.push_back(button1 ? button1 : "OK");
  if (button2) buttons.push_back(button2);
  if (button3) buttons.push_back(button3);
  return showAlert(icon, "", message ? message : "", buttons, false, "", false).first;
}

void AVAlertNote(const char* message) { AVAlert(ALERT_NOTE, message, "OK", nullptr, nullptr, 0); }

// True for OK alone. With nothing queued the answer is 1, so the question is confirmed; a queued 3
// is reduced to 2 and counts as Cancel.
ASBool AVAlertConfirm(const char* message) {
  return AVAlert(ALERT_CAUTION, message, "OK", "Cancel", nullptr, 0) == 1;
}

ASInt32 AVAlertWithParams(AVAlertParams params) {
  // The size test comes before the other fields are read, because a shorter record would not
  // contain them all.
  if (!params || params->size < sizeof(AVAlertParamsRec)) ASRaise(genErrBadParm);
  std::vector<std::string> buttons;
  const AVAlertButtonInfoRec* recs[3] = {&params->button1, &params->button2, &params->button3};
  const char* defaults[3] = {"OK", "Cancel", "Other"};
  // A button appears when it is marked as shown or merely has a title; a shown button without a
  // title gets the default text for its position.
  for (int i = 0; i < 3; ++i)
    if (recs[i]->show || recs[i]->title) buttons.push_back(recs[i]->title ? utf8FromText(recs[i]->title) : defaults[i]);
  if (buttons.empty()) buttons.push_back("OK");
  bool hasBox = params->checkbox.show || params->checkbox.title;
  auto r = showAlert(params->iconType, params->windowTitle ? utf8FromText(params->windowTitle) : "",
                     params->message ? utf8FromText(params->message) : "", buttons, hasBox,
                     params->checkbox.title ? utf8FromText(params->checkbox.title) : "",
                     params->checkbox.value != 0);
  // The record is also an output: the final checkbox state goes back into it, and it is left
  // untouched when the alert has no checkbox.
  if (hasBox) params->checkbox.value = r.second ? 1 : 0;
  return r.first;
}

// ---- File dialogs ------------------------------------------------------------------

namespace {

// Records the dialog and takes the next scripted answer ("" = cancelled).
std::string fileDialog(const char* kind, AVOpenSaveDialogParams params) {
  State& st = state();
  // Stays empty when nothing is queued, so a dialog without a scripted answer counts as cancelled.
  std::string answer;
  if (!st.fileAnswers.empty()) {
    answer = st.fileAnswers.front();
    st.fileAnswers.pop_front();
  }
  Json ev = event("file-dialog");
  ev.set("kind", kind);
  ev.set("title", params && params->windowTitle ? Json(utf8FromText(params->windowTitle)) : Json());
  // The initial name and the filters are read only from a record that declares the full size; a
  // shorter one is recorded without them.
  if (params && params->size >= sizeof(AVOpenSaveDialogParamsRec) && params->initialFileName)
    ev.set("initial", utf8FromText(params->initialFileName));
  if (params && params->size >= sizeof(AVOpenSaveDialogParamsRec) && params->fileFilterRecs &&
      params->numFileFilterRecs > 0) {
    Json filters = Json::array();
    for (ASUns16 i = 0; i < params->numFileFilterRecs; ++i) {
      const AVFileFilterRec* f = params->fileFilterRecs[i];
      if (!f) ASRaise(genErrBadParm);
      Json filter = Json::object();
      filter.set("description", f->filterDescription ? Json(utf8FromText(f->filterDescription)) : Json());
      Json extensions = Json::array();
      // At most 32 characters are read, so an extension that fills its field without a terminating
      // zero does not run on into the next data.
      for (ASUns16 k = 0; k < f->numFileDescs && f->fileDescs; ++k)
        extensions.push(std::string(f->fileDescs[k].extension, strnlen(f->fileDescs[k].extension, 32)));
      filter.set("extensions", extensions);
      filters.push(filter);
    }
    ev.set("filters", filters);
  }
  ev.set("answer", answer.empty() ? Json() : Json(answer));
  emit(ev);
  return answer;
}

}  // namespace

// The outputs are cleared first, so a cancelled dialog leaves null and 0. The dialog is recorded
// and its answer used up even when outPaths is null. On success there is one path, in an array
// from ASmalloc that the host does not keep; it belongs to the caller.
ASBool AVAppOpenDialog(AVOpenSaveDialogParams params, ASFileSys* outFileSys, ASPathName** outPaths,
                       ASUns16* outNumPaths, ASUns16*) {
  if (outPaths) *outPaths = nullptr;
  if (outNumPaths) *outNumPaths = 0;
  std::string answer = fileDialog("open", params);
  if (answer.empty() || !outPaths) return 0;
  auto* paths = static_cast<ASPathName*>(ASmalloc(sizeof(ASPathName)));
  if (!paths) ASRaise(genErrNoMemory);
  paths[0] = makePath(answer);
  *outPaths = paths;
  if (outNumPaths) *outNumPaths = 1;
  if (outFileSys) *outFileSys = ASGetDefaultFileSys();
  return 1;
}

// A null outPath gives 0 just as cancelling does, but the dialog has then already been recorded
// and its answer taken.
ASBool AVAppSaveDialog(AVOpenSaveDialogParams params, ASFileSys* outFileSys, ASPathName* outPath, ASUns16*) {
  if (outPath) *outPath = nullptr;
  std::string answer = fileDialog("save", params);
  if (answer.empty() || !outPath) return 0;
  *outPath = makePath(answer);
  if (outFileSys) *outFileSys = ASGetDefaultFileSys();
  return 1;
}

// Follows the same steps as AVAppSaveDialog; the event differs in its kind, "folder".
ASBool AVAppChooseFolderDialog(AVOpenSaveDialogParams params, ASFileSys* outFileSys, ASPathName* outPath) {
  if (outPath) *outPath = nullptr;
  std::string answer = fileDialog("folder", params);
  if (answer.empty() || !outPath) return 0;
  *outPath = makePath(answer);
  if (outFileSys) *outFileSys = ASGetDefaultFileSys();
  return 1;
}
