// Documents backed by qpdf: PDF documents and pages, PDF objects, document
// windows and their page views, saving with the save notifications.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/wait.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "documents.hpp"

namespace kestro_host {

Docs& docs() {
  static Docs d;
  if (d.store.empty()) {
    d.store.push_back(std::make_unique<KHPDDoc>());
    d.store[0]->id = 0;
  }
  return d;
}

KHPDDoc* checkDoc(PDDoc doc) {
  if (!doc || doc->closed || !doc->qpdf) ASRaise(pdErrGeneral);
  return doc;
}

KHDoc* checkWindow(AVDoc doc) {
  if (!doc || doc->closed) ASRaise(avErrNoDocument);
  return doc;
}

KHPageView* checkView(AVPageView v) {
  if (!v || !v->doc || v->doc->closed) ASRaise(avErrNoDocument);
  return v;
}

int indexOf(KHDoc* d) {
  auto& o = docs().open;
  for (size_t i = 0; i < o.size(); ++i)
    if (o[i] == d) return static_cast<int>(i);
  return -1;
}

int indexOfPD(PDDoc pd) {
  auto& o = docs().open;
  for (size_t i = 0; i < o.size(); ++i)
    if (o[i]->pd == pd) return static_cast<int>(i);
  return -1;
}

// ---- Page geometry -------------------------------------------------------------

Box cropOf(KHPDDoc* d, PDPageNumber n) {
  QPDFPageObjectHelper ph(d->pages.at(static_cast<size_t>(n)));
  Box b{0, 0, 612, 792};
  try {
    QPDFObjectHandle box = ph.getCropBox(false, false);
    if (box.isRectangle()) {
      auto r = box.getArrayAsRectangle();
      b = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    }
  } catch (const std::exception&) {
  }
  return b;
}

Box mediaOf(KHPDDoc* d, PDPageNumber n) {
  QPDFPageObjectHelper ph(d->pages.at(static_cast<size_t>(n)));
  Box b{0, 0, 612, 792};
  try {
    QPDFObjectHandle box = ph.getMediaBox(false);
    if (box.isRectangle()) {
      auto r = box.getArrayAsRectangle();
      b = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    }
  } catch (const std::exception&) {
  }
  return b;
}

int rotationOf(KHPDDoc* d, PDPageNumber n) {
  QPDFPageObjectHelper ph(d->pages.at(static_cast<size_t>(n)));
  try {
    QPDFObjectHandle r = ph.getAttribute("/Rotate", false);
    if (r.isInteger()) {
      long long v = r.getIntValue() % 360;
      if (v < 0) v += 360;
      if (v % 90 == 0) return static_cast<int>(v);
    }
  } catch (const std::exception&) {
  }
  return 0;
}

M defaultMatrix(KHPDDoc* d, PDPageNumber n) {
  Box c = cropOf(d, n);
  switch (rotationOf(d, n)) {
    case 90: return {0, 1, 1, 0, -c.lly, -c.llx};
    case 180: return {-1, 0, 0, 1, c.urx, -c.lly};
    case 270: return {0, -1, -1, 0, c.ury, c.urx};
    default: return {1, 0, 0, -1, -c.llx, c.ury};
  }
}

ASFixedMatrix toFixed(const M& m) {
  return {FloatToASFixed(m.a), FloatToASFixed(m.b), FloatToASFixed(m.c),
          FloatToASFixed(m.d), FloatToASFixed(m.h), FloatToASFixed(m.v)};
}

KHDoc* requireFront() {
  if (!docs().front) throw ScriptError("no document is open");
  return docs().front;
}

std::string absolutePath(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char* cwd = ::getcwd(nullptr, 0);
  std::string r = cwd ? std::string(cwd) + "/" + p : p;
  std::free(cwd);
  return r;
}

// ---- Control -----------------------------------------------------------------------

std::string loadPdf(const std::string& path, KHPDDoc*& out) {
  out = nullptr;
  auto pd = std::make_unique<KHPDDoc>();
  try {
    pd->qpdf = std::make_unique<QPDF>();
    pd->qpdf->setSuppressWarnings(true);
    pd->qpdf->processFile(path.c_str());
    for (auto& ph : QPDFPageDocumentHelper(*pd->qpdf).getAllPages()) pd->pages.push_back(ph.getObjectHandle());
  } catch (const std::exception& e) {
    return e.what();
  }
  if (pd->pages.empty()) return "the document has no pages";
  pd->path = path;
  pd->pathName.posix = path;
  pd->file.posix = path;
  pd->file.ownedByDocument = true;
  Docs& ds = docs();
  pd->id = static_cast<ASUns32>(ds.store.size());
  ds.store.push_back(std::move(pd));
  out = ds.store.back().get();
  return "";
}

namespace {

// Pages were added or removed: renumber the page handles and keep every
// view on a page that exists.
void pagesChanged(KHPDDoc* d, ASInt32 op, PDPageNumber first, PDPageNumber last) {
  d->pages.clear();
  for (auto& ph : QPDFPageDocumentHelper(*d->qpdf).getAllPages()) d->pages.push_back(ph.getObjectHandle());
  for (auto& p : d->pageObjs) {
    p->number = -1;
    for (size_t i = 0; i < d->pages.size(); ++i)
      if (d->pages[i].getObjGen() == p->og) p->number = static_cast<PDPageNumber>(i);
  }
  d->flags |= PDDocNeedsSave;
  PDPageNumber maxPage = static_cast<PDPageNumber>(d->pages.size()) - 1;
  for (auto* w : docs().open)
    if (w->pd == d) {
      w->view->page = std::clamp(w->view->page, 0, std::max(0, maxPage));
      w->view->opPage = std::clamp(w->view->opPage, 0, std::max(0, maxPage));
    }
  dispatch(PDDocDidChangePagesNSEL, indexOfPD(d), [&](void* p, void* cd) {
    reinterpret_cast<PDDocDidChangePagesProc>(p)(d, op, first, last, 0, cd);
  });
}

}  // namespace

void openDocument(const std::string& pathIn) {
  makeBuiltins();
  KHPDDoc* pd = nullptr;
  std::string err = loadPdf(absolutePath(pathIn), pd);
  if (!err.empty()) throw ScriptError("cannot open " + pathIn + ": " + err);
  openWindow(pd);
}

void setFrontDocument(int index) {
  auto& o = docs().open;
  if (index < 0 || static_cast<size_t>(index) >= o.size()) throw ScriptError("no document " + std::to_string(index));
  KHDoc* d = o[static_cast<size_t>(index)];
  if (docs().front == d) return;
  docs().front = d;
  frontChanged();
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
  if (!(factor > 0) || factor > 64) throw ScriptError("a zoom factor lies above 0 and at most 64");
  AVPageViewZoomTo(d->view.get(), 0, FloatToASFixed(factor));
}

void saveFront(const std::string& path) {
  KHDoc* d = requireFront();
  ASErrorCode err = 0;
  if (path.empty()) {
    err = saveDocument(d->pd, nullptr);
  } else {
    KHPathName p{absolutePath(path)};
    PDDocSaveParamsRec params{sizeof(PDDocSaveParamsRec), PDSaveFull, &p, ASGetDefaultFileSys()};
    err = saveDocument(d->pd, &params);
  }
  if (err) {
    char buf[200];
    ASGetErrorString(err, buf, sizeof buf);
    throw ScriptError("cannot save " + (path.empty() ? d->pd->path : path) + ": " + buf);
  }
}

void closeFront() { closeWindow(requireFront()); }

AVDoc frontDocument() { return docs().front; }
int documentIndex(AVDoc doc) { return indexOf(doc); }

void dumpDocuments() {
  for (auto* d : std::vector<KHDoc*>(docs().open)) {
    Json ev = docJson(d, nullptr);
    ev.set("page", d->view->page);
    ev.set("zoom", d->view->zoom);
    ev.set("modified", (d->pd->flags & PDDocNeedsSave) != 0);
    emit(ev);
  }
}

void resetDocuments() {
  closeAllDocuments();
  Docs& d = docs();
  d.store.clear();
  d.windows.clear();
  d.front = nullptr;
  d.drawn.clear();
}

namespace {

// The front view and the device point of a PDF point on its page.
KHPageView* frontView(double x, double y, AVDevCoord& dx, AVDevCoord& dy) {
  KHPageView* v = requireFront()->view.get();
  v->opPage = v->page;
  ASFixedPoint p{FloatToASFixed(x), FloatToASFixed(y)};
  AVPageViewPointToDevice(v, &p, &dx, &dy);
  return v;
}

AVTool activeTool() {
  makeBuiltins();
  return state().activeTool;
}

struct Modifiers {
  explicit Modifiers(AVFlagBits32 m) { state().modifiers = m; }
  ~Modifiers() {
    state().modifiers = 0;
    state().mouseDown = false;
  }
};

}  // namespace

void click(double x, double y, AVFlagBits32 mods, int count) {
  AVDevCoord dx, dy;
  KHPageView* v = frontView(x, y, dx, dy);
  Docs& ds = docs();
  ds.mouseX = dx;
  ds.mouseY = dy;
  AVTool tool = activeTool();
  Modifiers m(mods);
  if (tool && tool->DoClick)
    guarded("the click procedure of tool " + toolName(tool), [&] {
      tool->DoClick(tool, v, dx, dy, static_cast<AVFlagBits16>(mods), static_cast<ASInt16>(count));
    });
}

void rightClick(double x, double y, AVFlagBits32 mods) {
  AVDevCoord dx, dy;
  KHPageView* v = frontView(x, y, dx, dy);
  docs().mouseX = dx;
  docs().mouseY = dy;
  AVTool tool = activeTool();
  Modifiers m(mods);
  if (tool && tool->DoRightClick)
    guarded("the right-click procedure of tool " + toolName(tool),
            [&] { tool->DoRightClick(tool, v, dx, dy, static_cast<AVFlagBits16>(mods), 1); });
}

void moveMouse(double x, double y) {
  AVDevCoord dx, dy;
  KHPageView* v = frontView(x, y, dx, dy);
  docs().mouseX = dx;
  docs().mouseY = dy;
  AVTool tool = activeTool();
  if (tool && tool->AdjustCursor)
    guarded("the cursor procedure of tool " + toolName(tool), [&] { tool->AdjustCursor(tool, v, dx, dy); });
}

void drag(double x0, double y0, double x1, double y1, AVFlagBits32 mods) {
  AVDevCoord dx0, dy0, dx1, dy1;
  KHPageView* v = frontView(x0, y0, dx0, dy0);
  frontView(x1, y1, dx1, dy1);
  Docs& ds = docs();
  ds.mouseX = dx0;
  ds.mouseY = dy0;
  ds.dragX = dx1;
  ds.dragY = dy1;
  AVTool tool = activeTool();
  Modifiers m(mods);
  state().mouseDown = true;
  if (tool && tool->DoClick)
    guarded("the click procedure of tool " + toolName(tool),
            [&] { tool->DoClick(tool, v, dx0, dy0, static_cast<AVFlagBits16>(mods), 1); });
  // The button is up now, wherever the tool left the drag.
  ds.mouseX = dx1;
  ds.mouseY = dy1;
}

void keyDown(ASUns16 key, AVFlagBits32 mods) {
  requireFront();
  AVTool tool = activeTool();
  Modifiers m(mods);
  if (tool && tool->DoKeyDown)
    guarded("the key procedure of tool " + toolName(tool),
            [&] { tool->DoKeyDown(tool, key, static_cast<ASInt16>(mods)); });
}

namespace {

// A PDF object as JSON: numbers, booleans, null; names as "/Name"; strings
// as text (PDF text strings decoded); arrays and dictionaries recursively.
Json pdfJson(QPDFObjectHandle h, int depth) {
  if (depth > 16) return Json("...");
  if (h.isInteger()) return Json(static_cast<long long>(h.getIntValue()));
  if (h.isReal()) return Json(h.getNumericValue());
  if (h.isBool()) return Json(h.getBoolValue());
  if (h.isName()) return Json(h.getName());
  if (h.isString()) {
    std::string bytes = h.getStringValue();
    ASText t = ASTextFromSizedPDText(bytes.data(), static_cast<ASTArraySize>(bytes.size()));
    std::string u = utf8FromText(t);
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
    try {
      QPDFObjectHandle blocks =
          d->pd->pages[n].getKey("/PieceInfo").getKey("/Kestro").getKey("/Private").getKey("/Blocks");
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

using namespace kestro_host;

// ---- Documents ---------------------------------------------------------------------------

PDPerms PDDocGetPermissions(PDDoc doc) {
  KHPDDoc* d = checkDoc(doc);
  if (!d->qpdf->isEncrypted()) return pdPermAll;
  PDPerms p = pdPermOpen;
  if (d->qpdf->allowPrintLowRes()) p |= pdPermPrint;
  if (d->qpdf->allowModifyOther()) p |= pdPermEdit;
  if (d->qpdf->allowExtractAll()) p |= pdPermCopy;
  if (d->qpdf->allowModifyAnnotation()) p |= pdPermEditNotes;
  if (d->qpdf->allowModifyAll()) p |= pdPermSaveAs;
  return p;
}

PDPageNumber PDDocGetNumPages(PDDoc doc) { return static_cast<PDPageNumber>(checkDoc(doc)->pages.size()); }

PDPage PDDocAcquirePage(PDDoc doc, PDPageNumber pageNum) {
  KHPDDoc* d = checkDoc(doc);
  if (pageNum < 0 || static_cast<size_t>(pageNum) >= d->pages.size()) ASRaise(pdErrBadPageNumber);
  QPDFObjGen og = d->pages[static_cast<size_t>(pageNum)].getObjGen();
  for (auto& p : d->pageObjs)
    if (p->og == og && p->number == pageNum) {
      ++p->refs;
      return p.get();
    }
  auto p = std::make_unique<KHPDPage>();
  p->doc = d;
  p->number = pageNum;
  p->og = og;
  p->refs = 1;
  d->pageObjs.push_back(std::move(p));
  return d->pageObjs.back().get();
}

PDDocFlags PDDocGetFlags(PDDoc doc) { return checkDoc(doc)->flags; }
void PDDocSetFlags(PDDoc doc, PDDocFlags flags) { checkDoc(doc)->flags |= flags; }
void PDDocClearFlags(PDDoc doc, PDDocFlags flags) { checkDoc(doc)->flags &= ~flags; }
CosDoc PDDocGetCosDoc(PDDoc doc) { return checkDoc(doc); }
ASFile PDDocGetFile(PDDoc doc) { return &checkDoc(doc)->file; }
ASPathName PDDocGetPath(PDDoc doc) { return &checkDoc(doc)->pathName; }

// ---- Pages ---------------------------------------------------------------------------------

namespace kestro_host {
KHPDPage* checkPage(PDPage page) {
  if (!page || !page->doc || page->doc->closed) ASRaise(pdErrGeneral);
  if (page->number < 0) ASRaise(pdErrBadPageNumber);
  return page;
}
ASFixedRect toFixedRect(const Box& b) {
  return {FloatToASFixed(b.llx), FloatToASFixed(b.ury), FloatToASFixed(b.urx), FloatToASFixed(b.lly)};
}
}  // namespace kestro_host

PDPage PDPageAcquire(PDPage page) {
  ++checkPage(page)->refs;
  return page;
}

void PDPageRelease(PDPage page) {
  if (page && page->refs > 0) --page->refs;
}

PDDoc PDPageGetDoc(PDPage page) { return checkPage(page)->doc; }
PDPageNumber PDPageGetNumber(PDPage page) { return checkPage(page)->number; }

CosObj PDPageGetCosObj(PDPage page) {
  KHPDPage* p = checkPage(page);
  return wrap(p->doc, p->doc->pages.at(static_cast<size_t>(p->number)));
}

void PDPageGetCropBox(PDPage page, ASFixedRect* box) {
  KHPDPage* p = checkPage(page);
  if (!box) ASRaise(genErrBadParm);
  *box = toFixedRect(cropOf(p->doc, p->number));
}

void PDPageGetMediaBox(PDPage page, ASFixedRect* box) {
  KHPDPage* p = checkPage(page);
  if (!box) ASRaise(genErrBadParm);
  *box = toFixedRect(mediaOf(p->doc, p->number));
}

PDRotate PDPageGetRotate(PDPage page) {
  KHPDPage* p = checkPage(page);
  return rotationOf(p->doc, p->number);
}

void PDPageGetDefaultMatrix(PDPage page, ASFixedMatrix* matrix) {
  KHPDPage* p = checkPage(page);
  if (!matrix) ASRaise(genErrBadParm);
  *matrix = toFixed(defaultMatrix(p->doc, p->number));
}

void PDPageNotifyContentsDidChange(PDPage page) { checkPage(page)->doc->flags |= PDDocNeedsSave; }

PDDoc PDDocOpen(ASPathName path, ASFileSys, void*, ASBool) {
  if (!path) ASRaise(fileErrBadPath);
  makeBuiltins();
  std::string p = absolutePath(posixOf(path));
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) ASRaise(fileErrNotFound);
  KHPDDoc* pd = nullptr;
  std::string err = loadPdf(p, pd);
  if (!err.empty()) {
    std::fprintf(stderr, "plughost: cannot open %s: %s\n", p.c_str(), err.c_str());
    ASRaise(pdErrBadFile);
  }
  return pd;
}

PDDoc PDDocCreate(void) {
  makeBuiltins();
  auto pd = std::make_unique<KHPDDoc>();
  pd->qpdf = std::make_unique<QPDF>();
  pd->qpdf->emptyPDF();
  Docs& ds = docs();
  pd->id = static_cast<ASUns32>(ds.store.size());
  ds.store.push_back(std::move(pd));
  return ds.store.back().get();
}

void PDDocClose(PDDoc doc) {
  KHPDDoc* d = checkDoc(doc);
  if (AVDocFromPDDoc(d)) ASRaise(pdErrOpNotPermitted);
  d->closed = true;
  d->qpdf.reset();
  d->slots.clear();
  d->pages.clear();
  d->strings.clear();
  d->annots.clear();
}

PDPage PDDocCreatePage(PDDoc doc, PDPageNumber afterPage, ASFixedRect mediaBox) {
  KHPDDoc* d = checkDoc(doc);
  PDPageNumber n = static_cast<PDPageNumber>(d->pages.size());
  if (afterPage == PDLastPage) afterPage = n - 1;
  if (afterPage < PDBeforeFirstPage || afterPage >= n) ASRaise(pdErrBadPageNumber);
  double l = ASFixedToFloat(mediaBox.left), b = ASFixedToFloat(mediaBox.bottom);
  double r = ASFixedToFloat(mediaBox.right), t = ASFixedToFloat(mediaBox.top);
  QPDFObjectHandle page = cos([&] {
    QPDFObjectHandle p = QPDFObjectHandle::newDictionary();
    p.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    p.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                  std::min(l, r), std::min(b, t), std::max(l, r), std::max(b, t))));
    p.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    p.replaceKey("/Contents", QPDFObjectHandle::newStream(d->qpdf.get(), ""));
    p = d->qpdf->makeIndirectObject(p);
    QPDFPageDocumentHelper helper(*d->qpdf);
    if (afterPage == PDBeforeFirstPage)
      helper.addPage(QPDFPageObjectHelper(p), true);
    else
      helper.addPageAt(QPDFPageObjectHelper(p), false, QPDFPageObjectHelper(d->pages[static_cast<size_t>(afterPage)]));
    return p;
  });
  pagesChanged(d, 0, afterPage + 1, afterPage + 1);
  return PDDocAcquirePage(d, afterPage + 1);
}

void PDDocDeletePages(PDDoc doc, PDPageNumber first, PDPageNumber last) {
  KHPDDoc* d = checkDoc(doc);
  PDPageNumber n = static_cast<PDPageNumber>(d->pages.size());
  if (last == PDLastPage) last = n - 1;
  if (first < 0 || last < first || last >= n) ASRaise(pdErrBadPageNumber);
  if (AVDocFromPDDoc(d) && last - first + 1 == n) ASRaise(pdErrOpNotPermitted);   // a window needs a page
  cos([&] {
    QPDFPageDocumentHelper helper(*d->qpdf);
    std::vector<QPDFObjectHandle> gone(d->pages.begin() + first, d->pages.begin() + last + 1);
    for (auto& g : gone) helper.removePage(QPDFPageObjectHelper(g));
    return 0;
  });
  pagesChanged(d, 1, first, last);
}

void PDDocGetPermissionWord(PDDoc doc, ASInt32* word) {
  KHPDDoc* d = checkDoc(doc);
  if (!word) ASRaise(genErrBadParm);
  int R = 0, P = 0;
  *word = d->qpdf->isEncrypted(R, P) ? P : -4;
}

AVFlagBits32 AVSysGetModifiers(void) { return state().modifiers; }
ASBool AVSysMouseIsStillDown(void) { return state().mouseDown; }
void AVSysSetWaitCursor(ASBool, ASUns32) {}

// ---- Access for the page-content reader ----------------------------------------------------

namespace kestro_host {
QPDFObjectHandle pageHandleOf(PDPage page) {
  KHPDPage* p = checkPage(page);
  return p->doc->pages.at(static_cast<size_t>(p->number));
}
QPDF* qpdfOf(PDPage page) { return checkPage(page)->doc->qpdf.get(); }
}  // namespace kestro_host
