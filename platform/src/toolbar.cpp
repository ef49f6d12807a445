// The toolbar and its buttons.
#include "host.hpp"

using namespace kestro_host;

namespace kestro_host {
namespace {

void checkButton(AVToolButton b) {
  if (!b || b->dead) ASRaise(genErrBadParm);
}

Json buttonJson(KHToolButton* b, const char* change) {
  Json ev = event("button");
  ev.set("name", nameOf(b->name));
  // A missing label gives a default Json, which keeps it apart from an empty label.
  ev.set("label", b->hasLabel ? Json(b->label) : Json());
  ev.set("help", b->help);
  auto& v = state().toolbar.buttons;
  // Names the left neighbour, and stays unset for the first button or one not in the list. The
  // button must therefore be listed when this runs: adding emits after the insert, removing before
  // the erase.
  Json after;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == b && i > 0) after = nameOf(v[i - 1]->name);
  ev.set("after", after);
  ev.set("separator", b->separatorButton);
  if (change) ev.set("change", change);
  return ev;
}

bool askEnabled(KHToolButton* b) {
  return askProc(b->enable, b->enableData, true, "the enable procedure of toolbar button " + nameOf(b->name));
}

bool askMarked(KHToolButton* b) {
  return askProc(b->marked, b->markedData, false, "the marked procedure of toolbar button " + nameOf(b->name));
}

// Does nothing, but as it is not null a built-in button takes the same path in pressButton as one
// with a real procedure.
void builtinExec(void*) {}

}  // namespace

void makeBuiltinButtons() {
  const char* names[] = {"Open", "Save", "Print", "Hand", "Select", "Link", "ZoomIn", "ZoomOut"};
  for (const char* n : names) {
    auto b = std::make_unique<KHToolButton>();
    b->name = ASAtomFromString(n);
    b->help = n;
    b->exec = builtinExec;
    b->inToolbar = true;
    // The plain pointer must be taken before the move below empties b; the object itself stays
    // where it is.
    state().toolbar.buttons.push_back(b.get());
    state().allButtons.push_back(std::move(b));
  }
}

void dumpToolbar() {
  makeBuiltins();
  // Loops over a copy, because the procedures asked below may add or remove buttons.
  for (auto* b : std::vector<KHToolButton*>(state().toolbar.buttons)) {
    Json ev = buttonJson(b, nullptr);
    ev.set("enabled", askEnabled(b));
    ev.set("marked", askMarked(b));
    emit(ev);
  }
}

void pressButton(const std::string& name) {
  makeBuiltins();
  KHToolButton* b = nullptr;
  // Tests for the atom first, so an unknown name is not turned into a new atom.
  if (ASAtomExistsForString(name.c_str())) b = AVToolBarGetButtonByName(&state().toolbar, ASAtomFromString(name.c_str()));
  if (!b) throw ScriptError("no toolbar button " + name);
  bool enabled = askEnabled(b);
  Json ev = event("button-run");
  ev.set("name", name);
  ev.set("enabled", enabled);
  // Emitted even for a disabled button, and before the procedure runs, so events from the
  // procedure come after it.
  emit(ev);
  if (enabled && b->exec) guarded("the execute procedure of toolbar button " + name, [&] { b->exec(b->execData); });
}

}  // namespace kestro_host

AVToolBar AVAppGetToolBar(void) {
  makeBuiltins();
  return &state().toolbar;
}

AVToolButton AVToolBarGetButtonByName(AVToolBar toolbar, ASAtom name) {
  if (!toolbar) return nullptr;
  for (auto* b : toolbar->buttons)
    if (b->name == name) return b;
  return nullptr;
}

void AVToolBarAddButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton other) {
  if (!toolbar) ASRaise(genErrBadParm);
  checkButton(button);
  // A button can be in the toolbar only once; it has to be removed before it is added elsewhere.
  if (button->inToolbar) ASRaise(genErrBadParm);
  auto& v = toolbar->buttons;
  // Appends if other is null or not found. In [A, B] with other = A, position 0 is used for before
  // and 1 otherwise.
  size_t pos = v.size();
  for (size_t i = 0; i < v.size(); ++i)
    if (other && v[i] == other) pos = before ? i : i + 1;
  v.insert(v.begin() + static_cast<long>(pos), button);
  button->inToolbar = true;
  emit(buttonJson(button, "add"));
}

void AVToolBarUpdateButtonStates(AVToolBar) {}

// Makes the button without showing it; AVToolBarAddButton does that. The returned pointer stays
// owned by state().allButtons.
AVToolButton AVToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool isSeparator) {
  if (!ASAtomGetString(name)) ASRaise(genErrBadParm);
  auto b = std::make_unique<KHToolButton>();
  b->name = name;
  b->icon = icon;
  b->longOnly = longOnly != 0;
  b->separatorButton = isSeparator != 0;
  state().allButtons.push_back(std::move(b));
  return state().allButtons.back().get();
}

void AVToolButtonRemove(AVToolButton button) {
  checkButton(button);
  if (!button->inToolbar) return;
  emit(buttonJson(button, "remove"));
  auto& v = state().toolbar.buttons;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == button) {
      v.erase(v.begin() + static_cast<long>(i));
      break;
    }
  button->inToolbar = false;
}

void AVToolButtonDestroy(AVToolButton button) {
  if (!button || button->dead) return;
  // Must come before dead is set, since AVToolButtonRemove raises on a dead button.
  AVToolButtonRemove(button);
  button->dead = true;
}

ASAtom AVToolButtonGetName(AVToolButton button) { return button && !button->dead ? button->name : ASAtomNull; }

void AVToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void* data) {
  checkButton(button);
  button->exec = proc;
  button->execData = data;
}

void AVToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc, void* data) {
  checkButton(button);
  button->enable = proc;
  button->enableData = data;
}

void AVToolButtonSetComputeMarkedProc(AVToolButton button, AVComputeMarkedProc proc, void* data) {
  checkButton(button);
  button->marked = proc;
  button->markedData = data;
}

void AVToolButtonSetHelpText(AVToolButton button, const char* text) {
  checkButton(button);
  button->help = text ? text : "";
}

void AVToolButtonSetHelpTextWithASText(AVToolButton button, ASText text) {
  checkButton(button);
  button->help = text ? utf8FromText(text) : "";
}

void AVToolButtonSetLabelText(AVToolButton button, ASText label, AVToolButtonLabelPriority priority) {
  checkButton(button);
  // Null removes the label, while an empty text still counts as having one.
  button->hasLabel = label != nullptr;
  button->label = label ? utf8FromText(label) : "";
  button->labelPriority = priority;
}

ASBool AVToolButtonIsEnabled(AVToolButton button) {
  checkButton(button);
  return askEnabled(button);
}

ASBool AVToolButtonIsMarked(AVToolButton button) {
  checkButton(button);
  return askMarked(button);
}

void AVToolButtonExecute(AVToolButton button) {
  checkButton(button);
  // Unlike pressButton, this emits no event and does not wrap the call in guarded. The enable
  // procedure is not asked if there is nothing to execute.
  if (button->exec && askEnabled(button)) button->exec(button->execData);
}
