// The host's own start state, quitting and resetting.
#include "host.hpp"

namespace kestro_host {

void makeBuiltinMenus();
void makeBuiltinButtons();
void makeBuiltinTools();
void unloadPlugins();
void closeModules();
void resetDialogs();
void registerFormsTable();
void resetFields();
void resetPDE();
void registerHostTable(const std::string& name, ASUns32 version, const std::vector<void*>& entries);

void makeBuiltins() {
  State& st = state();
  if (st.builtinsMade) return;
  // Set before the makers run, so a nested call returns at once instead of building twice.
  st.builtinsMade = true;
  makeBuiltinMenus();
  makeBuiltinButtons();
  makeBuiltinTools();
  registerFormsTable();
}

void quit() {
  State& st = state();
  if (st.quitting) return;
  st.quitting = true;
  // Handlers hear of the quit while documents are open and plug-ins loaded. Documents close before
  // the unloading, and registrations are dropped after it.
  dispatch(AVAppWillQuitNSEL, -1, [](void* p, void* cd) { reinterpret_cast<AVAppWillQuitProc>(p)(cd); });
  closeAllDocuments();
  unloadPlugins();
  st.registrations.clear();
  st.drawProcs.clear();
}

void resetHost() {
  quit();
  resetDocuments();
  closeModules();
  resetDialogs();
  resetFields();
  resetPDE();
  // Comes last because quit and its guard flag work on the old state.
  state() = State();
}

}  // namespace kestro_host
