// Document windows and their page views: opening and closing windows, the
// front document, the page shown and its zoom, conversions between page and
// device space, the mouse in a view and rectangle drags, pop-up menus.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "documents.hpp"

namespace kestro_host {

namespace {

// Scaling all six entries, the offsets too, scales the mapped point itself: what lands on (10, 20)
// at zoom 1 lands on (20, 40) at zoom 2. The page is opPage, which AVPageViewSetPageNum can set
// apart from the page shown.
M pageToDev(KHPageView* v) {
  M m = defaultMatrix(v->doc->pd, v->opPage);
  double z = v->zoom;
  return {m.a * z, m.b * z, m.c * z, m.d * z, m.h * z, m.v * z};
}

// Inverts x' = a*x + c*y + h, y' = b*x + d*y + v. For scale 2 and offset (10, 20) the determinant
// is 4, so a and d become 0.5 and the offset (-5, -10): device 30 goes back to 0.5 * 30 - 5 = 10.
M invert(const M& a) {
  double det = a.a * a.d - a.b * a.c;
  // A matrix that flattens the plane has no inverse, and the divisions below need a nonzero
  // determinant.
  if (det == 0) ASRaise(genErrGeneral);
  M r{a.d / det, -a.b / det, -a.c / det, a.a / det, 0, 0};
  r.h = -(a.h * r.a + a.v * r.c);
  r.v = -(a.h * r.b + a.v * r.d);
  return r;
}

AVDevCoord toDev(double x) {
  // Rounds to the nearest unit with halves going up: 2.5 gives 3 and -2.5 gives -2.
  double r = std::floor(x + 0.5);
  if (r > 2147483647.0 || r < -2147483648.0) ASRaise(genErrGeneral);   // zoom too large for device units
  return static_cast<AVDevCoord>(r);
}

// The box around the corners (x0 or x1, y0 or y1) mapped by m.
Box mappedBox(const M& m, double x0, double x1, double y0, double y1) {
  // All four corners are mapped because a rotation or flip can make any of them the smallest or
  // largest.
  const double xs[2] = {x0, x1};
  const double ys[2] = {y0, y1};
  Box r{0, 0, 0, 0};
  bool first = true;
  for (double x : xs)
    for (double y : ys) {
      double tx = m.a * x + m.c * y + m.h, ty = m.b * x + m.d * y + m.v;
      // The first corner replaces the zero box; otherwise the origin would always be part of the
      // result.
      if (first) {
        r = {tx, ty, tx, ty};
        first = false;
      }
      r.llx = std::min(r.llx, tx);
      r.urx = std::max(r.urx, tx);
      r.lly = std::min(r.lly, ty);
      r.ury = std::max(r.ury, ty);
    }
  return r;
}

}  // namespace

// ---- Notifications -------------------------------------------------------------

namespace {

// Calls the drawing procedures for each area, inside the draw notifications.
void drawAreas(KHPageView* v, const std::vector<AVDevRect>& areas) {
  int idx = indexOf(v->doc);
  dispatch(AVPageViewWillDrawNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<AVPageViewWillDrawProc>(p)(v, cd); });
  // Procedures may register or unregister others while drawing, so the loop runs over a copy and
  // such changes count from the next drawing on.
  auto procs = state().drawProcs;
  for (const AVDevRect& area : areas)
    for (auto& pr : procs)
      guarded("a page-view drawing procedure", [&] {
        // Each procedure gets its own copy of the area, so one that writes to it does not affect
        // the next.
        AVDevRect r = area;
        pr.first(v, &r, pr.second);
      });
  dispatch(AVPageViewDidDrawNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<AVPageViewDidDrawProc>(p)(v, cd); });
}

// Edges are inclusive: spans 0 to 10 and 10 to 20 overlap, while 0 to 10 and 11 to 20 do not.
bool overlaps(const AVDevRect& a, const AVDevRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

AVDevRect unite(const AVDevRect& a, const AVDevRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Areas that touch are painted as one; past a few the view paints their union.
constexpr size_t kMostInvalidAreas = 16;

// Keeps the list free of areas that touch each other. Reversed edges are put in order first
// because overlaps and unite rely on that order.
void addInvalid(KHPageView* v, AVDevRect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  for (size_t i = 0; i < v->invalid.size();) {
    if (overlaps(v->invalid[i], r)) {
      r = unite(r, v->invalid[i]);
      v->invalid.erase(v->invalid.begin() + static_cast<long>(i));
      // The grown rectangle may now touch an area already passed, so the search starts over. Each
      // restart follows an erase, so the loop ends.
      i = 0;
    } else {
      ++i;
    }
  }
  v->invalid.push_back(r);
  // The seventeenth separate area folds the list into a single rectangle around all of them.
  if (v->invalid.size() > kMostInvalidAreas) {
    AVDevRect u = v->invalid.front();
    for (const AVDevRect& a : v->invalid) u = unite(u, a);
    v->invalid.assign(1, u);
  }
}

}  // namespace

void drawView(KHPageView* v) {
  // The whole view is painted: nothing invalidated before stays pending.
  v->invalid.clear();
  v->invalidAll = false;
  AVDevRect all;
  AVPageViewGetAperture(v, &all);
  drawAreas(v, {all});
}

// Returns whether anything was pending, not whether something was drawn: areas wholly outside the
// view are consumed and still give true. AVPageViewDrawNow draws the whole view only on false.
bool paintInvalid(KHPageView* v) {
  if (v->invalidAll) {
    drawView(v);
    return true;
  }
  if (v->invalid.empty()) return false;
  // What the drawing invalidates again is painted in the next round.
  std::vector<AVDevRect> areas;
  areas.swap(v->invalid);
  AVDevRect all;
  AVPageViewGetAperture(v, &all);
  // Areas are cut to the view. In a view 100 wide, a span from 90 to 150 is painted as 90 to 100.
  std::vector<AVDevRect> shown;
  for (const AVDevRect& a : areas)
    if (overlaps(a, all))
      shown.push_back({std::max(a.left, all.left), std::max(a.top, all.top), std::min(a.right, all.right),
                       std::min(a.bottom, all.bottom)});
  if (!shown.empty()) drawAreas(v, shown);
  return true;
}

void paintInvalidAreas() {
  // A copy, because drawing procedures can open or close windows. Closed ones can still be looked
  // at, since closeWindow takes them out of the open list but not out of the owning one.
  const std::vector<KHDoc*> open = docs().open;
  for (KHDoc* d : open) {
    if (d->closed || !d->view) continue;
    try {
      paintInvalid(d->view.get());
    } catch (const ASException&) {
      // A view whose geometry has no device form (a zoom beyond it) stays unpainted.
      d->view->invalid.clear();
      // Dropping the pending areas keeps the same failure from returning in each round until
      // something is invalidated again.
      d->view->invalidAll = false;
    }
  }
}

void viewChanged(KHPageView* v, AVFlagBits16 how) {
  dispatch(AVPageViewDidChangeNSEL, indexOf(v->doc),
           [&](void* p, void* cd) { reinterpret_cast<AVPageViewDidChangeProc>(p)(v, how, cd); });
}

// With no window left, handlers get a null document and the index is -1.
void frontChanged() {
  KHDoc* f = docs().front;
  dispatch(AVAppFrontDocDidChangeNSEL, f ? indexOf(f) : -1,
           [&](void* p, void* cd) { reinterpret_cast<AVAppFrontDocDidChangeProc>(p)(f, cd); });
}

Json docJson(KHDoc* d, const char* change) {
  Json ev = event("document");
  ev.set("index", indexOf(d));
  ev.set("path", d->pd->path);
  ev.set("pages", static_cast<int>(d->pd->pages.size()));
  ev.set("front", d == docs().front);
  if (change) ev.set("change", change);
  return ev;
}

// The window is in the lists and in front before the first event, so handlers can find it. The
// order is the open event, AVDocDidOpen, the front change, the view change and then the first
// drawing.
KHDoc* openWindow(KHPDDoc* pd) {
  Docs& ds = docs();
  auto w = std::make_unique<KHDoc>();
  w->pd = pd;
  w->view = std::make_unique<KHPageView>();
  w->view->doc = w.get();
  KHDoc* d = w.get();
  // This list owns the window; the open list and the front pointer only refer to it.
  ds.windows.push_back(std::move(w));
  ds.open.push_back(d);
  ds.front = d;
  emit(docJson(d, "open"));
  int idx = indexOf(d);
  dispatch(AVDocDidOpenNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<AVDocDidOpenProc>(p)(d, 0, cd); });
  // Handlers may close the window they are told about. The object stays valid, but the remaining
  // steps are skipped, here and after each later dispatch.
  if (d->closed) return d;
  frontChanged();
  if (d->closed) return d;
  viewChanged(d->view.get(), PAGEVIEW_UPDATE_PAGENUM | PAGEVIEW_UPDATE_ZOOM);
  if (!d->closed) drawView(d->view.get());
  return d;
}

// The order matters: AVDocWillClose handlers run while the window is still listed, and
// AVDocDidClose handlers run after it has left the list but before the document's contents are
// released below.
void closeWindow(KHDoc* d) {
  int idx = indexOf(d);
  dispatch(AVDocWillCloseNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<AVDocWillCloseProc>(p)(d, cd); });
  // Sent before the removal, because it reports the window's index and the page count.
  emit(docJson(d, "close"));
  auto& o = docs().open;
  o.erase(std::remove(o.begin(), o.end(), d), o.end());
  d->closed = true;
  dispatch(AVDocDidCloseNSEL, -1, [&](void* p, void* cd) { reinterpret_cast<AVDocDidCloseProc>(p)(d, cd); });
  d->pd->closed = true;
  d->pd->qpdf.reset();
  d->pd->slots.clear();
  d->pd->pages.clear();
  d->pd->strings.clear();
  if (docs().front == d) {
    // The new front is the window opened last among those left, not the one last in front, as
    // bringing a window forward does not reorder the list.
    docs().front = o.empty() ? nullptr : o.back();
    frontChanged();
  }
}

// closeWindow removes its window from the list, which is what ends the loop. Windows that handlers
// open meanwhile are closed too.
void closeAllDocuments() {
  while (!docs().open.empty()) closeWindow(docs().open.back());
}

}  // namespace kestro_host

using namespace kestro_host;

// ---- Document windows ----------------------------------------------------------------------

AVDoc AVAppGetActiveDoc(void) { return docs().front; }
ASTCount AVAppGetNumDocs(void) { return static_cast<ASTCount>(docs().open.size()); }

void AVAppEnumDocs(AVDocEnumProc proc, void* clientData) {
  if (!proc) ASRaise(genErrBadParm);
  // Goes over a copy so that the procedure may close documents; those closed meanwhile are
  // skipped. A zero result ends the enumeration.
  for (auto* d : std::vector<KHDoc*>(docs().open))
    if (!d->closed && !proc(d, clientData)) break;
}

AVDoc AVDocFromPDDoc(PDDoc doc) {
  for (auto* d : docs().open)
    if (d->pd == doc) return d;
  return nullptr;
}

AVDoc AVDocOpenFromFile(ASPathName path, ASFileSys, ASText) {
  if (!path) ASRaise(fileErrBadPath);
  try {
    openDocument(path->posix);
  } catch (const ScriptError& e) {
    // The raised code carries no text, so the message is printed before it is lost.
    std::fprintf(stderr, "plughost: %s\n", e.what());
    ASRaise(pdErrBadFile);
  }
  return docs().front;
}

ASBool AVDocClose(AVDoc doc, ASBool) {
  // A null or closed document gives 0 instead of an error. The second argument is ignored and
  // nothing is saved here.
  if (!doc || doc->closed) return 0;
  closeWindow(doc);
  return 1;
}

void AVDocBringToFront(AVDoc doc) {
  checkWindow(doc);
  if (docs().front == doc) return;
  docs().front = doc;
  frontChanged();
}

PDDoc AVDocGetPDDoc(AVDoc doc) { return checkWindow(doc)->pd; }
AVPageView AVDocGetPageView(AVDoc doc) { return checkWindow(doc)->view.get(); }

ASBool AVDocDoSave(AVDoc doc) { return saveDocument(checkWindow(doc)->pd, nullptr) == 0; }

AVDoc AVDocOpenFromPDDoc(PDDoc doc, ASText tempTitle) {
  checkDoc(doc);
  // A document that already has a window gets that one back, and the title given is then not
  // applied.
  if (AVDoc d = AVDocFromPDDoc(doc)) return d;
  if (doc->pages.empty()) ASRaise(pdErrBadPageNumber);   // a window shows a page
  KHDoc* w = openWindow(doc);
  // Handlers run inside openWindow and may have closed the window already.
  if (tempTitle && !w->closed) w->title = utf8FromText(tempTitle);
  return w;
}

AVDoc AVDocOpenFromFileWithParams(ASPathName path, ASFileSys fileSys, ASText tempTitle, AVDocOpenParams) {
  AVDoc d = AVDocOpenFromFile(path, fileSys, tempTitle);
  if (d && tempTitle) d->title = utf8FromText(tempTitle);
  return d;
}

AVDoc AVDocOpenFromASFileWithParams(ASFile file, ASText tempTitle, AVDocOpenParams params) {
  if (!file) ASRaise(genErrBadParm);
  // The path lives on the stack, which suffices because it is needed only during the call below.
  KHPathName p{file->posix};
  return AVDocOpenFromFileWithParams(&p, nullptr, tempTitle, params);
}

// A document and its window are the same object here, so either handle can be used for the other.
AVWindow AVDocGetAVWindow(AVDoc doc) { return checkWindow(doc); }
void AVWindowBringToFront(AVWindow window) { AVDocBringToFront(window); }

void AVWindowGetTitle(AVWindow window, ASText title) {
  KHDoc* d = checkWindow(window);
  if (!title) ASRaise(genErrBadParm);
  std::string t = d->title;
  // Without a title of its own the window shows the file name: "/docs/a.pdf" gives "a.pdf", and a
  // path without a slash is shown whole.
  if (t.empty()) {
    size_t slash = d->pd->path.rfind('/');
    t = slash == std::string::npos ? d->pd->path : d->pd->path.substr(slash + 1);
  }
  ASTextSetEncoded(title, t.c_str(), 0);
}

// ---- Page views ---------------------------------------------------------------------------

AVDoc AVPageViewGetAVDoc(AVPageView pageView) { return checkView(pageView)->doc; }
PDPageNumber AVPageViewGetPageNum(AVPageView pageView) { return checkView(pageView)->opPage; }

PDPage AVPageViewGetPage(AVPageView pageView) {
  KHPageView* v = checkView(pageView);
  PDPage p = PDDocAcquirePage(v->doc->pd, v->opPage);
  // The reference is given back at once, so the caller has none to release.
  PDPageRelease(p);
  return p;
}

void AVPageViewGoTo(AVPageView pageView, PDPageNumber pageNum) {
  KHPageView* v = checkView(pageView);
  // Page numbers start at 0: a document of three pages accepts 0 to 2.
  if (pageNum < 0 || static_cast<size_t>(pageNum) >= v->doc->pd->pages.size()) ASRaise(pdErrBadPageNumber);
  // Both numbers must match. After AVPageViewSetPageNum has moved opPage away, going to the shown
  // page still has to bring it back and redraw.
  if (v->page == pageNum && v->opPage == pageNum) return;
  v->page = v->opPage = pageNum;
  viewChanged(v, PAGEVIEW_UPDATE_PAGENUM);
  // A handler of the view change may have closed the document, whose pages are then gone.
  if (!v->doc->closed) drawView(v);
}

// Changes only the page that conversions and the aperture work on; the shown page stays and
// nothing is announced or drawn. The old number is returned so that the caller can restore it.
PDPageNumber AVPageViewSetPageNum(AVPageView pageView, PDPageNumber pageNum) {
  KHPageView* v = checkView(pageView);
  if (pageNum < 0 || static_cast<size_t>(pageNum) >= v->doc->pd->pages.size()) ASRaise(pdErrBadPageNumber);
  PDPageNumber old = v->opPage;
  v->opPage = pageNum;
  return old;
}

ASFixed AVPageViewGetZoom(AVPageView pageView) { return FloatToASFixed(checkView(pageView)->zoom); }

void AVPageViewZoomTo(AVPageView pageView, ASInt32, ASFixed zoom) {
  KHPageView* v = checkView(pageView);
  double z = ASFixedToFloat(zoom);
  // Zero would make the page matrix impossible to invert, and a negative zoom is refused as well.
  if (!(z > 0)) ASRaise(genErrBadParm);
  if (z == v->zoom) return;
  v->zoom = z;
  viewChanged(v, PAGEVIEW_UPDATE_ZOOM);
  if (!v->doc->closed) drawView(v);
}

void AVPageViewGetPageToDevMatrix(AVPageView pageView, ASFixedMatrix* matrix) {
  if (!matrix) ASRaise(genErrBadParm);
  *matrix = toFixed(pageToDev(checkView(pageView)));
}

void AVPageViewGetDevToPageMatrix(AVPageView pageView, ASFixedMatrix* matrix) {
  if (!matrix) ASRaise(genErrBadParm);
  *matrix = toFixed(invert(pageToDev(checkView(pageView))));
}

void AVPageViewGetPageToDevScaling(AVPageView pageView, float* sx, float* sy) {
  M m = pageToDev(checkView(pageView));
  // The length of a mapped unit step, which holds under rotation: with a = 0 and b = 2 the scale
  // is 2.
  if (sx) *sx = static_cast<float>(std::hypot(m.a, m.b));
  if (sy) *sy = static_cast<float>(std::hypot(m.c, m.d));
}

void AVPageViewPointToDevice(AVPageView pageView, const ASFixedPoint* p, AVDevCoord* x, AVDevCoord* y) {
  if (!p) ASRaise(genErrBadParm);
  M m = pageToDev(checkView(pageView));
  double px = ASFixedToFloat(p->h), py = ASFixedToFloat(p->v);
  if (x) *x = toDev(m.a * px + m.c * py + m.h);
  if (y) *y = toDev(m.b * px + m.d * py + m.v);
}

void AVPageViewDevicePointToPage(AVPageView pageView, AVDevCoord x, AVDevCoord y, ASFixedPoint* p) {
  if (!p) ASRaise(genErrBadParm);
  M m = invert(pageToDev(checkView(pageView)));
  p->h = FloatToASFixed(m.a * x + m.c * y + m.h);
  p->v = FloatToASFixed(m.b * x + m.d * y + m.v);
}

void AVPageViewRectToDevice(AVPageView pageView, const ASFixedRect* rect, AVDevRect* devRect) {
  if (!rect || !devRect) ASRaise(genErrBadParm);
  // The box comes back ordered, so its smallest y becomes the device top and its largest the
  // bottom, even where the page matrix flips the axis.
  Box b = mappedBox(pageToDev(checkView(pageView)), ASFixedToFloat(rect->left), ASFixedToFloat(rect->right),
                    ASFixedToFloat(rect->bottom), ASFixedToFloat(rect->top));
  *devRect = {toDev(b.llx), toDev(b.lly), toDev(b.urx), toDev(b.ury)};
}

void AVPageViewDeviceRectToPage(AVPageView pageView, const AVDevRect* devRect, ASFixedRect* rect) {
  if (!rect || !devRect) ASRaise(genErrBadParm);
  // The way back to the page, where top is the larger value, so ury is stored as top and lly as
  // bottom.
  Box b = mappedBox(invert(pageToDev(checkView(pageView))), static_cast<double>(devRect->left),
                    static_cast<double>(devRect->right), static_cast<double>(devRect->top),
                    static_cast<double>(devRect->bottom));
  *rect = {FloatToASFixed(b.llx), FloatToASFixed(b.ury), FloatToASFixed(b.urx), FloatToASFixed(b.lly)};
}

void AVPageViewGetAperture(AVPageView pageView, AVDevRect* rect) {
  if (!rect) ASRaise(genErrBadParm);
  KHPageView* v = checkView(pageView);
  Box c = cropOf(v->doc->pd, v->opPage);
  double w = c.urx - c.llx, h = c.ury - c.lly;
  // A quarter turn exchanges the sides: a 612 by 792 page turned by 90 is 792 wide and 612 high at
  // zoom 1.
  if (rotationOf(v->doc->pd, v->opPage) % 180) std::swap(w, h);
  *rect = {0, 0, toDev(w * v->zoom), toDev(h * v->zoom)};
}

void AVPageViewInvalidateRect(AVPageView pageView, const AVDevRect* area) {
  KHPageView* v = checkView(pageView);
  // No area means the whole view. Single areas are then redundant, so they are dropped here and
  // later ones ignored until the view is painted.
  if (!area) {
    v->invalid.clear();
    v->invalidAll = true;
  } else if (!v->invalidAll) {
    addInvalid(v, *area);
  }
}

// Paints what is invalid now; with nothing invalid, the whole view.
void AVPageViewDrawNow(AVPageView pageView) {
  KHPageView* v = checkView(pageView);
  if (!paintInvalid(v)) drawView(v);
}

void AVPageViewBeginOperation(AVPageView pageView) { ++checkView(pageView)->operations; }

void AVPageViewEndOperation(AVPageView pageView) {
  KHPageView* v = checkView(pageView);
  // An end without a begin is ignored, so the count never drops below zero.
  if (v->operations > 0) --v->operations;
}

void AVPageViewGetMousePosition(AVPageView pageView, AVDevCoord* x, AVDevCoord* y) {
  checkView(pageView);
  // The position is one for all views; the view argument is only checked.
  if (x) *x = docs().mouseX;
  if (y) *y = docs().mouseY;
}

// The drag is done in one step: the rectangle goes straight from the start point to the drag
// target held in the document state. With the mouse up the start rectangle comes back unchanged.
AVFlagBits32 AVPageViewDragRect(AVPageView pageView, AVDevCoord xStart, AVDevCoord yStart, const AVDevRect* startRect,
                                AVDevRect* resultRect, ASInt32 dragType, const AVDevRect* extrema, AVCursor, AVCursor) {
  checkView(pageView);
  if (!startRect || !resultRect) ASRaise(genErrBadParm);
  AVDevRect r = *startRect;
  State& st = state();
  if (st.mouseDown) {
    Docs& ds = docs();
    // A drag from (10, 10) to (25, 5) gives dx = 15 and dy = -5.
    AVDevCoord dx = ds.dragX - xStart, dy = ds.dragY - yStart;
    // Type 0 moves the whole rectangle, 1 to 4 move a corner clockwise from the top left, and 5 to
    // 8 a single edge clockwise from the top.
    switch (dragType) {
      case 0: r.left += dx; r.right += dx; r.top += dy; r.bottom += dy; break;
      case 1: r.left += dx; r.top += dy; break;
      case 2: r.right += dx; r.top += dy; break;
      case 3: r.right += dx; r.bottom += dy; break;
      case 4: r.left += dx; r.bottom += dy; break;
      case 5: r.top += dy; break;
      case 6: r.right += dx; break;
      case 7: r.bottom += dy; break;
      case 8: r.left += dx; break;
      default: ASRaise(genErrBadParm);
    }
    // An edge may be dragged past its opposite: 0 to 10 with the right edge moved by -15 gives 0
    // to -5, which is turned into -5 to 0.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (extrema) {
      if (dragType == 0) {
        // The rectangle keeps its size and is pushed back inside.
        if (r.left < extrema->left) { r.right += extrema->left - r.left; r.left = extrema->left; }
        // Both edges shift by the same amount: top -5 and bottom 15 against a limit of 0 become 0
        // and 20.
        if (r.top < extrema->top) { r.bottom += extrema->top - r.top; r.top = extrema->top; }
        if (r.right > extrema->right) { r.left -= r.right - extrema->right; r.right = extrema->right; }
        if (r.bottom > extrema->bottom) { r.top -= r.bottom - extrema->bottom; r.bottom = extrema->bottom; }
      } else {
        // When resizing, each edge is limited on its own, so the rectangle may get smaller.
        r.left = std::clamp(r.left, extrema->left, extrema->right);
        r.right = std::clamp(r.right, extrema->left, extrema->right);
        r.top = std::clamp(r.top, extrema->top, extrema->bottom);
        r.bottom = std::clamp(r.bottom, extrema->top, extrema->bottom);
      }
    }
    ds.mouseX = ds.dragX;
    ds.mouseY = ds.dragY;
    // The drag is used up: another call returns its start rectangle until the button is set down
    // again.
    st.mouseDown = false;
  }
  *resultRect = r;
  return st.modifiers;
}

// Reports the menu and its items as an event and returns at once with no item chosen.
AVMenuItem AVPageViewDoPopupMenu(AVPageView pageView, AVMenu menu, AVDevCoord x, AVDevCoord y, ASBool, ASInt32) {
  checkView(pageView);
  if (!menu || menu->dead) ASRaise(avErrBadMenu);
  Json ev = event("popup");
  const char* name = ASAtomGetString(menu->name);
  ev.set("name", name ? name : "");
  Json at = Json::array();
  at.push(x);
  at.push(y);
  ev.set("device", at);
  ev.set("items", menuItemsJson(menu));
  emit(ev);
  return nullptr;
}

ASBool AVPageViewIsAnnotOfTypeAtPoint(AVPageView pageView, AVDevCoord x, AVDevCoord y, ASAtom type, ASBool,
                                      PDAnnot* annot) {
  KHPageView* v = checkView(pageView);
  // Cleared first, so the caller finds null when nothing is hit.
  if (annot) *annot = nullptr;
  ASFixedPoint p;
  // The point is taken to page space because annotation rectangles are given there.
  AVPageViewDevicePointToPage(v, x, y, &p);
  PDPage page = PDDocAcquirePage(v->doc->pd, v->opPage);
  PDPageRelease(page);
  // The topmost is the last in the page's list.
  for (ASTCount i = PDPageGetNumAnnots(page) - 1; i >= 0; --i) {
    PDAnnot a = PDPageGetAnnot(page, i);
    if (!PDAnnotIsValid(a) || PDAnnotGetSubtype(a) != type) continue;
    ASFixedRect r;
    PDAnnotGetRect(a, &r);
    // Points on the border count as hits.
    if (p.h >= r.left && p.h <= r.right && p.v >= r.bottom && p.v <= r.top) {
      if (annot) *annot = a;
      return 1;
    }
  }
  return 0;
}
