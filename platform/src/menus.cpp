// The menu bar, menus and menu items, and the host's own menus.
#include <algorithm>
#include <cstring>

#include "host.hpp"

using namespace kestro_host;

namespace kestro_host {
namespace {

// Keeps the menu bar as a tree of menus and items and serves the AV calls that build, search,
// query and run it. A menu hangs from the bar or from one item, and an item sits in at most one
// menu. Acquired handles and links between menus and items are counted in refs; the maybeDestroy
// pair marks an object dead once it is neither counted nor attached. Dead objects stay in the
// State deques, so checkMenu and checkItem can still recognise an old handle. Adding or removing
// an item is reported as an event only while its menu reaches the bar.
void checkMenu(AVMenu m) {
  if (!m || m->dead) ASRaise(avErrBadMenu);
}
void checkItem(AVMenuItem i) {
  if (!i || i->dead) ASRaise(avErrBadMenu);
}

// Copies as much of title as fits into buffer (with its terminating zero);
// the title's whole length.
ASTArraySize copyTitle(const std::string& title, char* buffer, ASTArraySize size) {
  // With size 5, "Properties" is stored as "Prop" and a zero, and the result is 10, so a caller
  // can see that the title was cut. A null buffer just asks for the length.
  if (buffer && size > 0) {
    size_t n = std::min(title.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, title.data(), n);
    buffer[n] = 0;
  }
  return static_cast<ASTArraySize>(title.size());
}

// The menu's chain reaches the menu bar (so that changes are visible).
bool attached(KHMenu* m) {
  // Climbs from the menu to the item that carries it and on to that item's menu. An item in no
  // menu gives null, which ends the climb as not attached.
  for (int guard = 0; m && guard < 64; ++guard) {
    if (m->inMenubar) return true;
    if (!m->parentItem) return false;
    m = m->parentItem->parent;
  }
  return false;
}

// Searches depth first, the menu itself before its submenus, and returns the first match without
// adding a reference; callers that hand it out count it themselves.
KHMenu* findMenu(KHMenu* m, ASAtom name, int depth) {
  if (!m || depth > 32) return nullptr;
  if (m->name == name) return m;
  for (auto* it : m->items)
    if (auto* r = findMenu(it->submenu, name, depth + 1)) return r;
  return nullptr;
}

// An item is compared before its submenu is entered, so with equal names the one nearer the top of
// the branch is found first.
KHMenuItem* findItem(KHMenu* m, ASAtom name, int depth) {
  if (!m || depth > 32) return nullptr;
  for (auto* it : m->items) {
    if (it->name == name) return it;
    if (auto* r = findItem(it->submenu, name, depth + 1)) return r;
  }
  return nullptr;
}

KHMenu* newMenu(const std::string& title, const char* name, ASExtension owner) {
  if (!name) ASRaise(genErrBadParm);
  auto m = std::make_unique<KHMenu>();
  m->name = ASAtomFromString(name);
  m->title = title;
  m->owner = owner;
  // This first reference belongs to the caller, who gives it back with AVMenuRelease.
  m->refs = 1;
  state().allMenus.push_back(std::move(m));
  return state().allMenus.back().get();
}

KHMenuItem* newItem(const std::string& title, const char* name, AVMenu submenu, ASBool longOnly, char shortcut,
                    AVFlagBits16 flags, ASExtension owner) {
  if (!name) ASRaise(genErrBadParm);
  if (submenu) {
    checkMenu(submenu);
    // A menu can hang in one place only. The test comes before anything is created, so a raise
    // leaves no half-linked item behind.
    if (submenu->parentItem || submenu->inMenubar) ASRaise(avErrBadMenu);
  }
  auto i = std::make_unique<KHMenuItem>();
  i->name = ASAtomFromString(name);
  i->title = title;
  i->submenu = submenu;
  i->longOnly = longOnly != 0;
  i->shortcut = shortcut;
  i->flags = flags;
  i->owner = owner;
  i->refs = 1;
  state().allItems.push_back(std::move(i));
  KHMenuItem* item = state().allItems.back().get();
  if (submenu) {
    submenu->parentItem = item;
    // The item holds its own reference, so the submenu survives when its creator releases it.
    ++submenu->refs;
  }
  return item;
}

void maybeDestroyItem(KHMenuItem* i);

void maybeDestroyMenu(KHMenu* m) {
  // The menu bar holds no reference, so inMenubar is tested separately: a menu on the bar stays
  // alive even with refs at 0.
  if (m->dead || m->refs > 0 || m->parentItem || m->inMenubar) return;
  m->dead = true;
  // The list is copied and emptied first, so the dying menu no longer refers to items that the
  // loop detaches. Items that somebody else still holds live on without a parent.
  auto items = m->items;
  m->items.clear();
  for (auto* it : items) {
    it->parent = nullptr;
    --it->refs;
    maybeDestroyItem(it);
  }
}

void maybeDestroyItem(KHMenuItem* i) {
  if (i->dead || i->refs > 0 || i->parent) return;
  // Set before going down, which together with the cut links ends the recursion between the two
  // destroy functions.
  i->dead = true;
  if (KHMenu* sub = i->submenu) {
    i->submenu = nullptr;
    sub->parentItem = nullptr;
    --sub->refs;
    maybeDestroyMenu(sub);
  }
}

// Needs the item still linked, because path and index come from its parent: callers report an add
// after linking and a remove before unlinking.
void itemChange(KHMenuItem* item, const char* change) {
  if (!item->parent || !attached(item->parent)) return;
  Json ev = itemJson(item, false);
  ev.set("change", change);
  emit(ev);
}

// Emits "add" for every item below menu (a menu that just got attached).
void announceTree(KHMenu* m, int depth) {
  if (!m || depth > 32) return;
  for (auto* it : m->items) {
    itemChange(it, "add");
    announceTree(it->submenu, depth + 1);
  }
}

// A menu of the bar has an empty path. Dumps pass a null change, and the key is then left out.
Json menuJson(KHMenu* m, int index, const char* change) {
  Json ev = event("menu");
  ev.set("path", Json::array());
  ev.set("name", nameOf(m->name));
  ev.set("title", m->title);
  ev.set("index", index);
  ev.set("separator", false);
  if (change) ev.set("change", change);
  return ev;
}

bool askEnabled(KHMenuItem* it) {
  // An item without an enable procedure counts as enabled; one whose procedure raises counts as
  // disabled.
  return askProc(it->enable, it->enableData, true, "the enable procedure of menu item " + nameOf(it->name));
}

bool askMarked(KHMenuItem* it) {
  // Without a procedure an item is unmarked, the opposite default to askEnabled.
  return askProc(it->marked, it->markedData, false, "the marked procedure of menu item " + nameOf(it->name));
}

void dumpMenu(KHMenu* m, int depth) {
  if (!m || depth > 32) return;
  // Walks a copy, because the procedures asked by itemJson run plug-in code that may add or remove
  // items. An item destroyed meanwhile is still readable in allItems and is skipped by its dead
  // flag.
  for (auto* it : std::vector<KHMenuItem*>(m->items)) {
    if (it->dead) continue;
    emit(itemJson(it, true));
    dumpMenu(it->submenu, depth + 1);
  }
}

}  // namespace

bool formEditCommand(const std::string& item);

namespace {

// The host's own items: the Edit items act on the form-field selection
// while the tool "Form" is active.
void builtinExec(void* data) {
  // data is the item itself, as addItem sets it, so this one procedure serves all built-in items
  // and tells them apart by name.
  if (data) formEditCommand(static_cast<KHMenuItem*>(data)->name == ASAtomNull
                                ? std::string()
                                : std::string(ASAtomGetString(static_cast<KHMenuItem*>(data)->name)));
}

}  // namespace

Json menuPath(KHMenu* menu) {
  std::vector<std::string> titles;
  for (int guard = 0; menu && guard < 64; ++guard) {
    titles.push_back(menu->title);
    menu = menu->parentItem ? menu->parentItem->parent : nullptr;
  }
  Json p = Json::array();
  // Titles were gathered from the inside out, so they are reversed: a menu "Export" below "File"
  // gives ["File", "Export"].
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) p.push(*it);
  return p;
}

// Modifiers come in a fixed order, so equal shortcuts give equal texts: 's' with AV_COMMAND and
// AV_SHIFT gives "command+shift+s".
std::string shortcutText(char key, AVFlagBits16 flags) {
  if (!key) return "";
  std::string s;
  if (flags & AV_COMMAND) s += "command+";
  if (flags & AV_CONTROL) s += "control+";
  if (flags & AV_OPTION) s += "option+";
  if (flags & AV_SHIFT) s += "shift+";
  return s + key;
}

Json itemJson(KHMenuItem* it, bool withState) {
  Json ev = event("menu");
  ev.set("path", menuPath(it->parent));
  ev.set("name", nameOf(it->name));
  ev.set("title", it->separator() ? "" : it->title);
  // Stays -1 for an item that is in no menu.
  AVMenuIndex idx = -1;
  if (it->parent)
    for (size_t i = 0; i < it->parent->items.size(); ++i)
      if (it->parent->items[i] == it) idx = static_cast<AVMenuIndex>(i);
  ev.set("index", idx);
  ev.set("separator", it->separator());
  // A change is recorded while the plug-in may still be building its menus,
  // so its procedures are not asked then.
  ev.set("enabled", withState ? Json(askEnabled(it)) : Json());
  ev.set("marked", withState ? Json(askMarked(it)) : Json());
  ev.set("shortcut", it->shortcut ? Json(shortcutText(it->shortcut, it->flags)) : Json());
  if (it->submenu) ev.set("submenu", nameOf(it->submenu->name));
  return ev;
}

// Links menus and items directly instead of through AVMenubarAddMenu and AVMenuAddMenuItem, so
// building them emits no events.
void makeBuiltinMenus() {
  State& st = state();
  auto addMenu = [&](const char* title, const char* name) {
    KHMenu* m = newMenu(title, name, nullptr);
    m->inMenubar = true;
    st.menubar.menus.push_back(m);
    return m;
  };
  auto addItem = [&](KHMenu* m, const char* title, const char* name, char key = 0, AVFlagBits16 flags = 0,
                     KHMenu* sub = nullptr) {
    KHMenuItem* i = newItem(title, name, sub, 0, key, flags, nullptr);
    i->exec = builtinExec;
    i->execData = i;
    // refs is not raised here: the reference from newItem becomes the menu's own. AVMenuItemRemove
    // then takes it from 1 to 0 and the item dies if nobody else acquired it.
    i->parent = m;
    m->items.push_back(i);
    return i;
  };
  KHMenu* file = addMenu("File", "File");
  addItem(file, "Open...", "Open", 'o', AV_COMMAND);
  addItem(file, "Close", "Close", 'w', AV_COMMAND);
  addItem(file, "Save", "Save", 's', AV_COMMAND);
  addItem(file, "Save As...", "SaveAs", 's', AV_COMMAND | AV_SHIFT);
  addItem(file, "-", "endFileSep");
  addItem(file, "Quit", "Quit", 'q', AV_COMMAND);
  KHMenu* edit = addMenu("Edit", "Edit");
  addItem(edit, "Undo", "Undo", 'z', AV_COMMAND);
  addItem(edit, "Redo", "Redo", 'z', AV_COMMAND | AV_SHIFT);
  addItem(edit, "-", "endUndoSep");
  addItem(edit, "Cut", "Cut", 'x', AV_COMMAND);
  addItem(edit, "Copy", "Copy", 'c', AV_COMMAND);
  addItem(edit, "Paste", "Paste", 'v', AV_COMMAND);
  addItem(edit, "Delete", "Clear");
  addItem(edit, "Select All", "SelectAll", 'a', AV_COMMAND);
  addItem(edit, "Deselect All", "DeselectAll", 'a', AV_COMMAND | AV_SHIFT);
  addItem(edit, "-", "endEditSep");
  addItem(edit, "Properties", "Properties", 'i', AV_COMMAND);
  KHMenu* view = addMenu("View", "View");
  addItem(view, "Zoom In", "ZoomIn", '=', AV_COMMAND);
  addItem(view, "Zoom Out", "ZoomOut", '-', AV_COMMAND);
  KHMenu* help = addMenu("Help", "Help");
  KHMenu* about = newMenu("About Plug-Ins", "AboutExtensions", nullptr);
  addItem(help, "About Plug-Ins", "AboutExtensionsItem", 0, 0, about);
  // newMenu set refs to 1 and the item raised it to 2. Dropping the creator's share leaves 1, so
  // the menu lives exactly as long as its item or an acquired handle needs it.
  --about->refs;
  KHMenu* using_ = newMenu("Plug-In Help", "UsingExtensions", nullptr);
  addItem(help, "Plug-In Help", "UsingExtensionsItem", 0, 0, using_);
  --using_->refs;
}

namespace {
// Same walk as dumpMenu, including the copied list, but gathers the items into an array instead of
// emitting them.
void collectItems(KHMenu* m, Json& out, int depth) {
  if (!m || depth > 32) return;
  for (auto* it : std::vector<KHMenuItem*>(m->items)) {
    if (it->dead) continue;
    out.push(itemJson(it, true));
    collectItems(it->submenu, out, depth + 1);
  }
}
}  // namespace

Json menuItemsJson(KHMenu* menu) {
  Json out = Json::array();
  collectItems(menu, out, 0);
  return out;
}

void dumpMenus() {
  State& st = state();
  makeBuiltins();
  // Goes by index and reads the size anew each round, because procedures asked during the dump may
  // change the menu bar.
  for (size_t i = 0; i < st.menubar.menus.size(); ++i) {
    KHMenu* m = st.menubar.menus[i];
    emit(menuJson(m, static_cast<int>(i), nullptr));
    dumpMenu(m, 0);
  }
}

void chooseMenuItem(const std::string& name) {
  makeBuiltins();
  // Asked first, so looking for an unknown name does not create an atom for it.
  if (!ASAtomExistsForString(name.c_str())) throw ScriptError("no menu item " + name);
  KHMenuItem* it = nullptr;
  ASAtom a = ASAtomFromString(name.c_str());
  // The bar is searched first, so an item there wins over one of the same name in a pop-up menu.
  for (auto* m : state().menubar.menus)
    if ((it = findItem(m, a, 0))) break;
  // Items of menus outside the menu bar (pop-up menus) can be chosen too.
  if (!it)
    for (auto& i : state().allItems)
      if (!i->dead && i->name == a && i->parent && !i->parent->dead) {
        it = i.get();
        break;
      }
  if (!it || it->dead) throw ScriptError("no menu item " + name);
  // A separator is never enabled, and its procedure is not even asked.
  bool enabled = !it->separator() && askEnabled(it);
  Json ev = event("menu-run");
  ev.set("name", name);
  ev.set("enabled", enabled);
  // Emitted before the item runs, so events caused by its procedure follow it. A disabled item is
  // reported too, but not run.
  emit(ev);
  if (enabled && it->exec)
    guarded("the execute procedure of menu item " + name, [&] { it->exec(it->execData); });
}

}  // namespace kestro_host

// ---- Menu bar -------------------------------------------------------------------

AVMenubar AVAppGetMenubar(void) {
  // Built-in menus are made here, so a plug-in that starts from the menu bar finds them already in
  // place.
  makeBuiltins();
  return &state().menubar;
}

AVMenu AVMenubarAcquireMenuByName(AVMenubar menubar, const char* name) {
  if (!menubar || !name || !ASAtomExistsForString(name)) return nullptr;
  ASAtom a = ASAtomFromString(name);
  for (auto* m : menubar->menus)
    if (KHMenu* r = findMenu(m, a, 0)) {
      // The caller owns this reference and returns it with AVMenuRelease; a lookup that fails adds
      // none.
      ++r->refs;
      return r;
    }
  return nullptr;
}

AVMenu AVMenubarAcquireMenuByIndex(AVMenubar menubar, AVMenuIndex index) {
  if (!menubar || index < 0 || static_cast<size_t>(index) >= menubar->menus.size()) return nullptr;
  KHMenu* m = menubar->menus[static_cast<size_t>(index)];
  ++m->refs;
  return m;
}

AVMenuItem AVMenubarAcquireMenuItemByName(AVMenubar menubar, const char* name) {
  if (!menubar || !name || !ASAtomExistsForString(name)) return nullptr;
  ASAtom a = ASAtomFromString(name);
  for (auto* m : menubar->menus)
    if (KHMenuItem* r = findItem(m, a, 0)) {
      ++r->refs;
      return r;
    }
  return nullptr;
}

void AVMenubarAddMenu(AVMenubar menubar, AVMenu menu, AVMenuIndex index) {
  if (!menubar) ASRaise(genErrBadParm);
  checkMenu(menu);
  if (menu->inMenubar || menu->parentItem) ASRaise(avErrBadMenu);
  auto& v = menubar->menus;
  // A negative index or one past the end appends: with 4 menus, -1 and 9 both give position 4,
  // while 0 puts the menu first.
  size_t pos = index < 0 || static_cast<size_t>(index) > v.size() ? v.size() : static_cast<size_t>(index);
  v.insert(v.begin() + static_cast<long>(pos), menu);
  // Set before announceTree, since itemChange reports nothing for items whose chain does not reach
  // the bar.
  menu->inMenubar = true;
  emit(menuJson(menu, static_cast<int>(pos), "add"));
  announceTree(menu, 0);
}

AVMenuIndex AVMenubarGetMenuIndex(AVMenubar menubar, AVMenu menu) {
  if (!menubar || !menu) return BAD_MENU_INDEX;
  for (size_t i = 0; i < menubar->menus.size(); ++i)
    if (menubar->menus[i] == menu) return static_cast<AVMenuIndex>(i);
  return BAD_MENU_INDEX;
}

AVMenuIndex AVMenubarGetNumMenus(AVMenubar menubar) {
  return menubar ? static_cast<AVMenuIndex>(menubar->menus.size()) : 0;
}

// ---- Menus ------------------------------------------------------------------------

AVMenu AVMenuNew(const char* title, const char* name, ASExtension owner) {
  return newMenu(title ? title : "", name, owner);
}

AVMenu AVMenuNewWithASText(ASText title, const char* name, ASExtension owner) {
  return newMenu(title ? utf8FromText(title) : "", name, owner);
}

AVMenu AVMenuAcquire(AVMenu menu) {
  checkMenu(menu);
  ++menu->refs;
  return menu;
}

void AVMenuRelease(AVMenu menu) {
  if (!menu || menu->dead) return;
  // Stops at 0, so surplus releases cannot make the count negative. An attached menu survives this
  // and can die only when it is removed.
  if (menu->refs > 0) --menu->refs;
  maybeDestroyMenu(menu);
}

void AVMenuRemove(AVMenu menu) {
  checkMenu(menu);
  if (menu->inMenubar) {
    auto& v = state().menubar.menus;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == menu) {
        // Emitted before the erase, while i is still the menu's position.
        emit(menuJson(menu, static_cast<int>(i), "remove"));
        v.erase(v.begin() + static_cast<long>(i));
        break;
      }
    menu->inMenubar = false;
  } else if (KHMenuItem* pi = menu->parentItem) {
    pi->submenu = nullptr;
    menu->parentItem = nullptr;
    // Gives back the reference that newItem took for the carrying item. The branch for the bar has
    // none to return.
    --menu->refs;
  }
  maybeDestroyMenu(menu);
}

ASAtom AVMenuGetName(AVMenu menu) { return menu && !menu->dead ? menu->name : ASAtomNull; }

ASTArraySize AVMenuGetTitle(AVMenu menu, char* buffer, ASTArraySize size) {
  checkMenu(menu);
  return copyTitle(menu->title, buffer, size);
}

void AVMenuGetTitleAsASText(AVMenu menu, ASText title) {
  checkMenu(menu);
  setTextFromUtf8(title, menu->title);
}

AVMenuIndex AVMenuGetNumMenuItems(AVMenu menu) {
  checkMenu(menu);
  return static_cast<AVMenuIndex>(menu->items.size());
}

AVMenuItem AVMenuAcquireNthMenuItem(AVMenu menu, AVMenuIndex index) {
  checkMenu(menu);
  if (index < 0 || static_cast<size_t>(index) >= menu->items.size()) return nullptr;
  KHMenuItem* it = menu->items[static_cast<size_t>(index)];
  ++it->refs;
  return it;
}

AVMenuIndex AVMenuGetMenuItemIndex(AVMenu menu, AVMenuItem item) {
  if (!menu || menu->dead || !item) return BAD_MENU_INDEX;
  for (size_t i = 0; i < menu->items.size(); ++i)
    if (menu->items[i] == item) return static_cast<AVMenuIndex>(i);
  return BAD_MENU_INDEX;
}

void AVMenuAddMenuItem(AVMenu menu, AVMenuItem item, AVMenuIndex index) {
  checkMenu(menu);
  checkItem(item);
  // An item has to be removed from its old menu before it can be added to another.
  if (item->parent) ASRaise(avErrBadMenu);
  // An item may not carry a menu that contains the item itself.
  for (KHMenu* m = menu; m; m = m->parentItem ? m->parentItem->parent : nullptr)
    if (m == item->submenu) ASRaise(avErrBadMenu);
  auto& v = menu->items;
  size_t pos = index < 0 || static_cast<size_t>(index) > v.size() ? v.size() : static_cast<size_t>(index);
  v.insert(v.begin() + static_cast<long>(pos), item);
  item->parent = menu;
  // The menu's own reference, which lets the creator release the item right after adding it.
  // AVMenuItemRemove gives it back.
  ++item->refs;
  itemChange(item, "add");
  // The submenu may have been filled while detached and unreported, so its items are announced
  // now.
  announceTree(item->submenu, 1);
}

// The item comes back without a new reference, so the caller must not release it unless it
// acquires it first.
AVMenuItem AVMenuGetParentMenuItem(AVMenu menu) { return menu && !menu->dead ? menu->parentItem : nullptr; }

AVMenubar AVMenuGetParentMenubar(AVMenu menu) {
  return menu && !menu->dead && menu->inMenubar ? &state().menubar : nullptr;
}

// ---- Menu items -------------------------------------------------------------------

AVMenuItem AVMenuItemNew(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                         AVFlagBits16 flags, AVIcon, ASExtension owner) {
  return newItem(title ? title : "", name, submenu, longMenusOnly, shortcut, flags, owner);
}

AVMenuItem AVMenuItemNewWithASText(ASText title, const char* name, AVMenu submenu, ASBool longMenusOnly,
                                   char shortcut, AVFlagBits16 flags, AVIcon, ASExtension owner) {
  return newItem(title ? utf8FromText(title) : "", name, submenu, longMenusOnly, shortcut, flags, owner);
}

AVMenuItem AVMenuItemAcquire(AVMenuItem item) {
  checkItem(item);
  ++item->refs;
  return item;
}

void AVMenuItemRelease(AVMenuItem item) {
  if (!item || item->dead) return;
  if (item->refs > 0) --item->refs;
  maybeDestroyItem(item);
}

void AVMenuItemRemove(AVMenuItem item) {
  checkItem(item);
  KHMenu* m = item->parent;
  // Removing an item that is in no menu has no effect; in particular no reference is dropped.
  if (!m) return;
  // Comes before the unlinking, since the event takes path and index from the parent.
  itemChange(item, "remove");
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i] == item) {
      m->items.erase(m->items.begin() + static_cast<long>(i));
      break;
    }
  item->parent = nullptr;
  --item->refs;
  maybeDestroyItem(item);
}

ASAtom AVMenuItemGetName(AVMenuItem item) { return item && !item->dead ? item->name : ASAtomNull; }

ASTArraySize AVMenuItemGetTitle(AVMenuItem item, char* buffer, ASTArraySize size) {
  checkItem(item);
  return copyTitle(item->title, buffer, size);
}

void AVMenuItemGetTitleAsASText(AVMenuItem item, ASText title) {
  checkItem(item);
  setTextFromUtf8(title, item->title);
}

void AVMenuItemSetTitle(AVMenuItem item, const char* title) {
  checkItem(item);
  // A title of "-" turns the item into a separator, because separator() looks at nothing else.
  item->title = title ? title : "";
}

void AVMenuItemSetTitleWithASText(AVMenuItem item, ASText title) {
  checkItem(item);
  item->title = title ? utf8FromText(title) : "";
}

ASBool AVMenuItemGetShortcut(AVMenuItem item, char* key, AVFlagBits16* flags) {
  checkItem(item);
  if (key) *key = item->shortcut;
  if (flags) *flags = item->flags;
  // Tells whether there is a shortcut at all; flags is filled in either case.
  return item->shortcut != 0;
}

AVMenu AVMenuItemGetParentMenu(AVMenuItem item) { return item && !item->dead ? item->parent : nullptr; }

AVMenu AVMenuItemAcquireSubmenu(AVMenuItem item) {
  checkItem(item);
  // Counted for the caller, who returns it with AVMenuRelease; an item without a submenu gives
  // null.
  if (item->submenu) ++item->submenu->refs;
  return item->submenu;
}

void AVMenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data) {
  checkItem(item);
  item->exec = proc;
  // Stored as a plain pointer and passed back on each run, so it has to stay valid while the item
  // can be executed.
  item->execData = data;
}

void AVMenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data) {
  checkItem(item);
  item->enable = proc;
  item->enableData = data;
}

void AVMenuItemSetComputeMarkedProc(AVMenuItem item, AVComputeMarkedProc proc, void* data) {
  checkItem(item);
  item->marked = proc;
  item->markedData = data;
}

ASBool AVMenuItemIsEnabled(AVMenuItem item) {
  checkItem(item);
  return askEnabled(item);
}

ASBool AVMenuItemIsMarked(AVMenuItem item) {
  checkItem(item);
  return askMarked(item);
}

void AVMenuItemExecute(AVMenuItem item) {
  checkItem(item);
  // Unlike chooseMenuItem, this calls the procedure without guarded and emits no menu-run event,
  // so an exception from it reaches the caller.
  if (item->exec && askEnabled(item)) item->exec(item->execData);
}
