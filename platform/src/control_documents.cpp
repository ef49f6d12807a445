// Driving the documents from outside: open, front document, page, zoom, save
// and close, and the dumps of the open documents and of their Block data.
#include "documents.hpp"

namespace kestro_host {

// Throws when nothing is open, so callers may use the result without a null test.
KHDoc* requireFront() {
  if (!docs().front) throw ScriptError("no document is open");
  return docs().front;
}

// Each call of openDocument takes one word from the front of this queue, whether or not the
// document turns out to need it.
void queuePassword(const std::string& word) { state().passwords.push_back(word); }

void openDocument(const std::string& pathIn) {
  makeBuiltins();
  KHSecret password;
  auto& queued = state().passwords;
  if (!queued.empty()) {
    // Swapping moves the password out instead of copying it, so the queue entry dropped next no
    // longer holds the bytes.
    password.bytes.swap(queued.front());
    queued.pop_front();
  }
  KHPDDoc* pd = nullptr;
  std::string err = loadPdf(absolutePath(pathIn), pd, password.bytes);
  if (!err.empty()) throw ScriptError("cannot open " + pathIn + ": " + err);
  KHDoc* w = openWindow(pd);
  reportRepairs();
  // An unreadable page does not stop the opening; each one gets its own warning, with pages
  // counted from 0.
  for (size_t n = 0; n < pd->pages.size(); ++n) {
    if (pd->pages[n].isDictionary()) continue;
    Json ev = event("warning");
    ev.set("document", indexOf(w));
    ev.set("path", pd->path);
    ev.set("page", static_cast<int>(n));
    ev.set("text", "page " + std::to_string(n) + " could not be read; the document cannot be saved");
    emit(ev);
  }
}

void setFrontDocument(int index) {
  auto& o = docs().open;
  if (index < 0 || static_cast<size_t>(index) >= o.size()) throw ScriptError("no document " + std::to_string(index));
  KHDoc* d = o[static_cast<size_t>(index)];
  if (docs().front == d) return;
  docs().front = d;
  frontChanged();
  // Tested after frontChanged, so a document that got closed during that call is not drawn.
  if (!d->closed) drawView(d->view.get());
}

void showPage(int page) {
  KHDoc* d = requireFront();
  if (page < 0 || static_cast<size_t>(page) >= d->pd->pages.size())
    throw ScriptError("no page " + std::to_string(page) + " in the front document");
  AVPageViewGoTo(d->view.get(), page);
}

void setZoom(double factor) {
  KHDoc* d = requireFront();
  // Written as a negated comparison so that NaN, for which every comparison is false, is rejected
  // too.
  if (!(factor > 0) || factor > 64) throw ScriptError("a zoom factor lies above 0 and at most 64");
  AVPageViewZoomTo(d->view.get(), 0, FloatToASFixed(factor));
}

void saveFront(const std::string& path) {
  KHDoc* d = requireFront();
  ASErrorCode err = 0;
  std::string why;
  // An empty path saves with no parameters given; otherwise a full save goes to the absolute path.
  // The parameters point at the local p, which therefore has to live until saveDocument returns.
  if (path.empty()) {
    err = saveDocument(d->pd, nullptr, &why);
  } else {
    KHPathName p{absolutePath(path)};
    PDDocSaveParamsRec params{sizeof(PDDocSaveParamsRec), PDSaveFull, &p, ASGetDefaultFileSys()};
    err = saveDocument(d->pd, &params, &why);
  }
  if (err) {
    char buf[200];
    ASGetErrorString(err, buf, sizeof buf);
    throw SaveError("cannot save " + (path.empty() ? d->pd->path : path) + ": " + buf +
                    (why.empty() ? std::string() : " (" + why + ")"));
  }
}

void closeFront() { closeWindow(requireFront()); }

AVDoc frontDocument() { return docs().front; }
int documentIndex(AVDoc doc) { return indexOf(doc); }

void dumpDocuments() {
  // Loops over a copy of the list, so a change to the open documents during the loop cannot
  // invalidate the iteration.
  for (auto* d : std::vector<KHDoc*>(docs().open)) {
    Json ev = docJson(d, nullptr);
    ev.set("page", d->view->page);
    ev.set("zoom", d->view->zoom);
    ev.set("modified", (d->pd->flags & PDDocNeedsSave) != 0);
    emit(ev);
  }
}

namespace {

// A PDF object as JSON: numbers, booleans, null; names as "/Name"; strings
// as text (PDF text strings decoded); direct arrays and dictionaries
// recursively. A reference below the top is {"ref": number, "gen":
// generation}, never followed: a widget's /P leads to the page and its
// whole annotation list.
Json pdfJson(QPDFObjectHandle h, int depth) {
  if (depth > 0 && h.isIndirect()) {
    Json r = Json::object();
    r.set("ref", h.getObjectID());
    r.set("gen", h.getGeneration());
    return r;
  }
  // Bounds the recursion for deeply nested direct objects: levels 0 to 16 are written out, and
  // what lies at level 17 becomes "...".
  if (depth > 16) return Json("...");
  if (h.isInteger()) return Json(static_cast<long long>(h.getIntValue()));
  if (h.isReal()) return Json(h.getNumericValue());
  if (h.isBool()) return Json(h.getBoolValue());
  if (h.isName()) return Json(h.getName());
  if (h.isString()) {
    std::string bytes = h.getStringValue();
    ASText t = ASTextFromSizedPDText(bytes.data(), static_cast<ASTArraySize>(bytes.size()));
    std::string u = utf8FromText(t);
    // The ASText was created here and is released here; u is a separate string and outlives it.
    ASTextDestroy(t);
    return Json(u);
  }
  if (h.isArray()) {
    Json a = Json::array();
    for (auto& item : h.getArrayAsVector()) a.push(pdfJson(item, depth + 1));
    return a;
  }
  if (h.isStream()) return Json("stream");
  if (h.isDictionary()) {
    Json o = Json::object();
    // Keys lose their slash while name values keep it: /Subtype with the value /Text is written as
    // "Subtype": "/Text".
    for (auto& k : h.getKeys()) o.set(k.substr(1), pdfJson(h.getKey(k), depth + 1));
    return o;
  }
  return Json();
}

}  // namespace

void dumpBlocks() {
  KHDoc* d = requireFront();
  int idx = indexOf(d);
  for (size_t n = 0; n < d->pd->pages.size(); ++n) {
    // The try block sits inside the page loop, so damage on one page is recorded as an error and
    // the following pages are still dumped. Events already sent for that page stand.
    try {
      // Each step only into a dictionary (a page that could not be read is
      // none), so that looking asks qpdf to repair nothing.
      QPDFObjectHandle blocks = d->pd->pages[n];
      // Walks down from the page one key at a time. The first step that finds no dictionary turns
      // blocks into null, which it stays for the remaining keys, and the page is skipped.
      for (const char* key : {"/PieceInfo", "/Kestro", "/Private", "/Blocks"})
        blocks = blocks.isDictionary() ? blocks.getKey(key) : QPDFObjectHandle::newNull();
      if (!blocks.isDictionary()) continue;
      for (auto& name : blocks.getKeys()) {
        QPDFObjectHandle b = blocks.getKey(name);
        if (!b.isDictionary()) continue;
        Json ev = event("block");
        ev.set("document", idx);
        ev.set("page", static_cast<int>(n));
        ev.set("name", name.substr(1));
        QPDFObjectHandle sub = b.getKey("/Subtype");
        ev.set("subtype", sub.isName() ? Json(sub.getName().substr(1)) : Json());
        QPDFObjectHandle rect = b.getKey("/Rect");
        // Starting at depth 0 writes out the numbers even if /Rect is a reference. Under "keys"
        // the same entry sits at depth 1 and would show as a ref.
        ev.set("rect", rect.isArray() ? pdfJson(rect, 0) : Json());
        ev.set("keys", pdfJson(b, 0));
        emit(ev);
      }
    } catch (const std::exception& e) {
      recordError(std::string("damaged Block data on page ") + std::to_string(n) + ": " + e.what());
    }
  }
}

}  // namespace kestro_host
