// The host's form-field selection: the tool "Form", its selection server and
// the Edit items that act on the selected widgets.
#include <algorithm>

#include "host.hpp"

namespace kestro_host {
namespace {

// Keeps the host's single form-field selection and tells the procedures of a selection server
// record about changes to it. Clicks come in through formClick and Edit items through
// formEditCommand; both work on the one Selection behind sel() and call the matching entry of
// server(), skipping null entries. AVDocGetSelectionServerByType hands out the address of that
// same record. makeFormTool has to run before the tool is used, since it fills the record and
// registers the tool.
ASAtom authoringType() { return ASAtomFromString("Authoring"); }

// The host's own procedures: the selection itself is kept by the host.
void hostGetting(AVDoc, void*, ASBool) {}
void hostLosing(AVDoc, void*, ASBool) {}
void* hostAdded(AVDoc, void* current, void*, ASBool) { return current; }
void* hostRemoved(AVDoc, void* current, void*, ASBool) { return current; }
void hostSelectAll(AVDoc, void*) {}
void hostDelete(AVDoc, void*) {}
void hostCut(AVDoc, void*) {}
void hostCopy(AVDoc, void*) {}
void hostPaste(AVDoc) {}

// Static, so the address AVDocGetSelectionServerByType returns stays good after resetServer, which
// assigns into the same object.
AVDocSelectionServerRec& server() {
  static AVDocSelectionServerRec s;
  return s;
}

void resetServer() {
  server() = AVDocSelectionServerRec{sizeof(AVDocSelectionServerRec), authoringType, hostGetting, hostAdded,
                                     hostLosing, hostRemoved, hostSelectAll, hostDelete, hostCut, hostCopy, hostPaste};
}

struct Selection {
  AVDoc doc = nullptr;
  // Order matters: the front widget is what the server procedures get as their selection data.
  std::vector<PDAnnot> widgets;
  std::vector<CosObj> clipboard;   // copied widget dictionaries
  // Both clipboard fields outlive the selection: loseSelection leaves them alone, and Paste
  // compares this one with the active document.
  PDDoc clipboardDoc = nullptr;
};
Selection& sel() {
  static Selection s;
  return s;
}

// Needs static storage: state().tools keeps its address, and formEditCommand compares that address
// with the active tool.
AVToolRec formTool{};
ASAtom formType = ASAtomNull;

// Runs a server procedure as the host does, recording what escapes it.
template <typename F>
void call(const char* what, F&& f) {
  guarded(std::string("the ") + what + " procedure of the form-field selection server", f);
}

// Reports the loss while the widgets are still listed, then clears them. An empty selection is
// dropped without a call.
void loseSelection() {
  Selection& s = sel();
  if (!s.doc || s.widgets.empty()) {
    s.widgets.clear();
    return;
  }
  AVDoc doc = s.doc;
  void* data = s.widgets.front();
  if (server().LosingSelection) call("losing-selection", [&] { server().LosingSelection(doc, data, 1); });
  s.widgets.clear();
}

// A plain click replaces the selection, a Shift click toggles one widget, and a click beside the
// widgets drops it.
ASBool formClick(AVTool, AVPageView view, AVDevCoord x, AVDevCoord y, AVFlagBits16 flags, ASInt16) {
  AVDoc doc = AVPageViewGetAVDoc(view);
  PDAnnot widget = nullptr;
  AVPageViewIsAnnotOfTypeAtPoint(view, x, y, ASAtomFromString("Widget"), 0, &widget);
  Selection& s = sel();
  // The old selection has to go while s.doc still names its document, because loseSelection passes
  // s.doc on.
  if (s.doc != doc) {
    loseSelection();
    s.doc = doc;
  }
  if (!widget) {
    loseSelection();
    return 1;
  }
  // Searched only after the possible loseSelection above, whose clear() would invalidate the
  // iterator.
  auto it = std::find(s.widgets.begin(), s.widgets.end(), widget);
  if ((flags & AV_TOOL_SHIFT) && !s.widgets.empty()) {
    if (it != s.widgets.end()) {
      // Read before the erase. With [A, B] selected, a Shift click on A passes A both as current
      // and as the removed widget, and leaves [B].
      void* current = s.widgets.front();
      s.widgets.erase(it);
      if (server().RemovedFromSelection)
        call("removed-from-selection", [&] { server().RemovedFromSelection(doc, current, widget, 1); });
    } else {
      void* current = s.widgets.front();
      s.widgets.push_back(widget);
      if (server().AddedToSelection)
        call("added-to-selection", [&] { server().AddedToSelection(doc, current, widget, 1); });
    }
    return 1;
  }
  // Also runs when the clicked widget is already selected, so a losing call comes before the new
  // getting call.
  loseSelection();
  s.doc = doc;
  s.widgets.push_back(widget);
  if (server().GettingSelection) call("getting-selection", [&] { server().GettingSelection(doc, widget, 1); });
  return 1;
}

ASAtom formGetType(AVTool) { return formType; }
void formDeactivate(AVTool) { loseSelection(); }

// The widgets of the page the front view shows.
std::vector<PDAnnot> pageWidgets(AVDoc doc) {
  std::vector<PDAnnot> out;
  AVPageView v = AVDocGetPageView(doc);
  PDPage page = PDDocAcquirePage(AVDocGetPDDoc(doc), AVPageViewGetPageNum(v));
  for (ASTCount i = 0; i < PDPageGetNumAnnots(page); ++i) {
    PDAnnot a = PDPageGetAnnot(page, i);
    // Validity is tested first, so the subtype is asked only of valid annotations.
    if (PDAnnotIsValid(a) && PDAnnotGetSubtype(a) == ASAtomFromString("Widget")) out.push_back(a);
  }
  PDPageRelease(page);
  return out;
}

void removeWidgets(AVDoc doc, const std::vector<PDAnnot>& widgets) {
  PDDoc pd = AVDocGetPDDoc(doc);
  for (PDPageNumber n = 0; n < PDDocGetNumPages(pd); ++n) {
    PDPage page = PDDocAcquirePage(pd, n);
    for (PDAnnot w : widgets) {
      // Looked up afresh for each widget, because a removal shifts later indexes: taking A from
      // [A, B] moves B from 1 to 0. A negative index means the widget is not on this page.
      ASTCount i = PDPageGetAnnotIndex(page, w);
      if (i >= 0) PDPageRemoveAnnot(page, i);
    }
    PDPageRelease(page);
  }
}

}  // namespace

void makeFormTool() {
  resetServer();
  sel() = Selection();
  formType = ASAtomFromString("Form");
  formTool = AVToolRec{};
  formTool.size = sizeof(AVToolRec);
  formTool.GetType = formGetType;
  formTool.DoClick = formClick;
  formTool.Deactivate = formDeactivate;
  state().tools.push_back({&formTool, formType});
}

// An Edit item of the host: true when the form-field selection took it.
bool formEditCommand(const std::string& item) {
  State& st = state();
  if (st.activeTool != &formTool) return false;
  AVDoc doc = AVAppGetActiveDoc();
  // The item counts as taken even though there is no document to act on.
  if (!doc) return true;
  Selection& s = sel();
  if (s.doc != doc) {
    loseSelection();
    s.doc = doc;
  }
  void* data = s.widgets.empty() ? nullptr : s.widgets.front();
  if (item == "SelectAll") {
    s.widgets = pageWidgets(doc);
    // Read again because the list was just replaced; a page without widgets gives null.
    data = s.widgets.empty() ? nullptr : s.widgets.front();
    if (server().SelectAll) call("select-all", [&] { server().SelectAll(doc, data); });
  } else if (item == "Clear" || item == "Cut") {
    if (s.widgets.empty()) return true;
    if (item == "Cut") {
      s.clipboard.clear();
      for (PDAnnot w : s.widgets) s.clipboard.push_back(PDAnnotGetCosObj(w));
      s.clipboardDoc = AVDocGetPDDoc(doc);
      if (server().Cut) call("cut", [&] { server().Cut(doc, data); });
    } else if (server().Delete) {
      call("delete", [&] { server().Delete(doc, data); });
    }
    // The selection is emptied before the pages change, so it never lists a widget that is already
    // removed.
    std::vector<PDAnnot> gone = s.widgets;
    s.widgets.clear();
    removeWidgets(doc, gone);
  } else if (item == "Copy") {
    if (s.widgets.empty()) return true;
    s.clipboard.clear();
    for (PDAnnot w : s.widgets) s.clipboard.push_back(PDAnnotGetCosObj(w));
    s.clipboardDoc = AVDocGetPDDoc(doc);
    if (server().Copy) call("copy", [&] { server().Copy(doc, data); });
  } else if (item == "Paste") {
    if (server().Paste) call("paste", [&] { server().Paste(doc); });
    // The copies land on the page shown (same document only).
    if (s.clipboardDoc == AVDocGetPDDoc(doc)) {
      PDDoc pd = AVDocGetPDDoc(doc);
      PDPage page = PDDocAcquirePage(pd, AVPageViewGetPageNum(AVDocGetPageView(doc)));
      for (CosObj src : s.clipboard) {
        CosObj copy = CosNewDict(PDDocGetCosDoc(pd), 1, 8);
        // CosObjEnum takes a plain function, so the lambda cannot capture and the target
        // dictionary travels as client data.
        struct Ctx {
          CosObj copy;
        } ctx{copy};
        CosObjEnum(
            src,
            [](CosObj key, CosObj value, void* cd) {
              const char* k = ASAtomGetString(CosNameValue(key));
              // P and Parent tie the original to its page and its parent field, so the copy does
              // not inherit them. Other values are put in as they are, not cloned.
              if (k && std::string(k) != "P" && std::string(k) != "Parent")
                CosDictPut(static_cast<Ctx*>(cd)->copy, CosNameValue(key), value);
              return ASBool(1);
            },
            &ctx);
        PDPageAddAnnot(page, -2, PDAnnotFromCosObj(copy));
      }
      PDPageRelease(page);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace kestro_host

using namespace kestro_host;

AVDocSelectionServer AVDocGetSelectionServerByType(ASAtom type) {
  makeBuiltins();
  if (type == ASAtomFromString("Authoring") || type == ASAtomFromString("Fields")) return &server();
  return nullptr;
}
