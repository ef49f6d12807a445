// Service: alerts, menu creation and permission checks.
#include <string>

#include "CService.h"
#include "PluginGlobals.h"

namespace {
// The length is passed explicitly, so the bytes need no terminator. The caller owns the returned
// text and must destroy it.
ASText TextFromUTF8(const std::string& text)
{
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}
}  // namespace

void CService::AlertNoteASText(const std::string& message)
{
    AVAlertParamsRec params{};
    // The host reads the record's size from this field; the other fields not set here stay zero.
    params.size = sizeof(AVAlertParamsRec);
    params.parentDoc = AVAppGetActiveDoc();
    params.iconType = 3;
    params.message = TextFromUTF8(message);
    AVAlertWithParams(&params);
    ASTextDestroy(params.message);
}

void CService::ExceptionAlert(const char* operationName)
{
    // Read before any other host call, since a later host error could replace the current code.
    const ASErrorCode code = ASCurrentExceptionCode();
    // Called from handlers: a further host error here must not leave them.
    try {
        // The user sees an alert only while the block tool is active; otherwise the error passes
        // silently.
        AVTool active = AVAppGetActiveTool();
        if (active == nullptr || AVToolGetType(active) != atMarkupTool)
            return;
        char buffer[512] = {0};
        // One byte less than the zeroed buffer is offered, so the text stays terminated even at
        // 511 characters.
        ASGetErrorString(code, buffer, static_cast<ASTArraySize>(sizeof(buffer) - 1));
        std::string text(buffer);
        text += ' ';
        text += GetStringByID(1043);
        text += ' ';
        if (operationName != nullptr)
            text += operationName;
        AlertNoteASText(text);
    } catch (...) {
    }
}

AVMenu CService::MenuNew(const std::string& title, const char* name, ASExtension owner)
{
    ASText text = TextFromUTF8(title);
    AVMenu menu = nullptr;
    try {
        menu = AVMenuNewWithASText(text, name, owner);
    } catch (...) {
        // The title is destroyed on both paths, and the host's error still reaches the caller.
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return menu;
}

AVMenuItem CService::MenuItemNew(const std::string& title, const char* name, AVMenu submenu,
                                 ASBool longMenusOnly, char shortcut, AVFlagBits16 flags,
                                 AVIcon icon, ASExtension owner)
{
    ASText text = TextFromUTF8(title);
    AVMenuItem item = nullptr;
    try {
        item = AVMenuItemNewWithASText(text, name, submenu, longMenusOnly, shortcut, flags, icon,
                                       owner);
    } catch (...) {
        // As in MenuNew, the title must not outlive a failed creation.
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return item;
}

bool CService::CheckPermission(PDDoc doc, ASInt32 flags)
{
    if (doc == nullptr)
        return false;
    // Unsigned, so that the comparisons and masks work on the bit pattern; 0xFFFFFFFC would be -4
    // as a signed value.
    const ASUns32 perms = static_cast<ASUns32>(PDDocGetPermissions(doc));
    if (perms == 0xFFFFFFFCu || perms == static_cast<ASUns32>(pdPermAll))
        return true;
    // All the bits asked for must be present. With flags 16, permissions of 0x210 pass but 0x10
    // alone fails, because 0x200 is missing.
    auto has = [perms](ASUns32 bits) { return (perms & bits) == bits; };
    bool allowed = true;
    if ((flags & 16) && !has(0x10 | 0x200))
        allowed = false;
    // Either flag, 8 or 32, calls for both permission bits. Flag bits other than 8, 16 and 32 are
    // not tested, so they never cause a refusal.
    if ((flags & (8 | 32)) && !has(0x08 | 0x20))
        allowed = false;
    return allowed;
}
