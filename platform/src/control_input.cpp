// Mouse and keys from outside: clicks, drags, mouse moves and keys in the
// front page view go to the active tool's procedures.
#include "documents.hpp"

namespace kestro_host {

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
  Modifiers m(mods);
  // A double (or triple ...) click reaches the tool as a real one does: a
  // press for each click, counted from 1.
  for (int n = 1; n <= count; ++n) {
    if (n > 1 && (docs().open.empty() || !docs().front || docs().front->view.get() != v)) break;
    AVTool tool = activeTool();
    if (tool && tool->DoClick)
      guarded("the click procedure of tool " + toolName(tool), [&] {
        tool->DoClick(tool, v, dx, dy, static_cast<AVFlagBits16>(mods), static_cast<ASInt16>(n));
      });
  }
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

}  // namespace kestro_host

using namespace kestro_host;

AVFlagBits32 AVSysGetModifiers(void) { return state().modifiers; }
ASBool AVSysMouseIsStillDown(void) { return state().mouseDown; }
