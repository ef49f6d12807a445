// Menu builders shared by the Tools menu, its submenus and the right-click menus.
#include <cstdint>

#include "service/CService.h"
#include "shell/menu_procs.h"

// Turns table rows into menu items: a row with a name becomes an item with its procedures, a row
// without one a separator. AppendSubmenu creates the menu first, hangs it on a holder item in the
// parent, then fills it row by row through AppendMenuItem. References obtained here are given back
// once the menu holds the object. The security mode travels to the enable procedures inside a
// pointer value, so that pointer must never be dereferenced.
void* SecurityModeClientData()
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(nSecurityMode));
}

void AddSeparatorMenuItem(AVMenu menu)
{
    if (menu == nullptr)
        return;
    AVMenuItem item = Service.MenuItemNew("-", "Ktro:Separator", nullptr, false, 0, 0, nullptr,
                                          gExtensionID);
    if (item == nullptr)
        return;
    AVMenuAddMenuItem(menu, item, APPEND_MENU);
    AVMenuItemRelease(item);
}

bool AppendMenuItem(AVMenu menu, const MenuItemDef& def, void* enableData)
{
    if (menu == nullptr)
        return false;
    if (def.name == nullptr) {
        AddSeparatorMenuItem(menu);
        return true;
    }
    AVMenuItem item = Service.MenuItemNew(Service.GetStringByID(def.title), def.name, nullptr,
                                          def.longMenusOnly, 0, 0, nullptr, gExtensionID);
    if (item == nullptr)
        return false;
    if (def.exec != nullptr)
        AVMenuItemSetExecuteProc(item, ASCallbackCreateProto(AVExecuteProc, def.exec), nullptr);
    if (def.enable != nullptr)
        AVMenuItemSetComputeEnabledProc(
            item, ASCallbackCreateProto(AVComputeEnabledProc, def.enable), enableData);
    if (def.marked != nullptr)
        AVMenuItemSetComputeMarkedProc(item, ASCallbackCreateProto(AVComputeMarkedProc, def.marked),
                                       nullptr);
    AVMenuAddMenuItem(menu, item, APPEND_MENU);
    AVMenuItemRelease(item);
    return true;
}

AVMenu AppendSubmenu(AVMenu parent, const SubmenuDef& def, void* enableData)
{
    if (parent == nullptr)
        return nullptr;
    AVMenu submenu = Service.MenuNew(Service.GetStringByID(def.menuTitle), def.menuName, gExtensionID);
    if (submenu == nullptr)
        return nullptr;
    AVMenuItem holder = nullptr;
    try {
        holder = Service.MenuItemNew(Service.GetStringByID(def.holderTitle), def.holderName, submenu,
                                     true, 0, 0, nullptr, gExtensionID);
    } catch (...) {
        // No holder refers to the submenu yet, so the creation reference is dropped before the
        // exception travels on.
        AVMenuRelease(submenu);
        throw;
    }
    if (holder == nullptr) {
        AVMenuRelease(submenu);
        return nullptr;
    }
    AVMenuAddMenuItem(parent, holder, APPEND_MENU);
    AVMenuItemRelease(holder);
    try {
        // The result of AppendMenuItem is ignored: a row that yields no item is left out and the
        // next rows still follow.
        for (int i = 0; i < def.itemCount; ++i)
            AppendMenuItem(submenu, def.items[i], enableData);
    } catch (...) {
        AVMenuRelease(submenu);
        throw;
    }
    // Drops the creation reference; the holder in the parent now refers to the submenu. The caller
    // gets a pointer it does not own and must not release.
    AVMenuRelease(submenu);
    return submenu;
}
