// Drawing on page views: what plug-ins draw (outlines, filled rectangles,
// banner texts) is recorded and measured, dumped as events, and rendered with
// cairo over the page for screenshots.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "documents.hpp"

namespace kestro_host {

namespace {

void recordDraw(KHPageView* v, const std::string& op, const AVDevRect& r, const std::string& text, int size = 10) {
  ASFixedRect pdf{0, 0, 0, 0};
  // If the rectangle cannot be converted, the drawing is still recorded, with a page rectangle of
  // zeros.
  try {
    AVPageViewDeviceRectToPage(v, &r, &pdf);
  } catch (const ASException&) {
  }
  // Colour and page are copied as they are now, so a later AVPageViewSetColor affects only later
  // drawing.
  docs().drawn.push_back({size, op, r, pdf, indexOf(v->doc), v->opPage, v->color, text});
}

double round2(double x) { return std::round(x * 100) / 100; }

// Renders page n of the document (as it is in memory) at zoom into a PNG
// file with pdftoppm; false when that is not possible.
bool renderPage(KHPDDoc* d, PDPageNumber n, double zoom, const std::string& png) {
  if (::access("/usr/bin/pdftoppm", X_OK) != 0) return false;
  std::string pdf, why;
  // The document is written out first so that unsaved changes show in the picture.
  if (writeTemporaryCopy(d, png, "shot", nullptr, pdf, why) != 0) return false;
  // pdftoppm adds ".png" to the name it is given, so the ending is cut off: "a/shot.png" is passed
  // as "a/shot". The caller must have checked the ending.
  std::string base = png.substr(0, png.size() - 4);
  // Pages count from 0 here and from 1 in pdftoppm.
  std::string page = std::to_string(n + 1);
  // At 72 dots per inch a point is one pixel; zoom 1.5 gives 108, so 612 points become 918 pixels.
  std::string res = std::to_string(72.0 * zoom);
  pid_t pid = ::fork();
  // If the program cannot be started, the child leaves with _exit, so that it does not flush the
  // parent's buffers or run its exit handlers.
  if (pid == 0) {
    ::execl("/usr/bin/pdftoppm", "pdftoppm", "-q", "-png", "-cropbox", "-singlefile", "-r", res.c_str(), "-f",
            page.c_str(), "-l", page.c_str(), pdf.c_str(), base.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  // The copy may be deleted only after the child has finished reading it. If fork failed there is
  // nothing to wait for, but the copy still has to go.
  if (pid > 0) ::waitpid(pid, &status, 0);
  ::unlink(pdf.c_str());
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Banner texts are drawn with a fixed font file through FreeType, so that no
// font configuration is loaded (or kept) for screenshots.
const char* const kFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};

void setSource(cairo_t* cr, const PDColorValueRec& c) {
  double v[4];
  // Values outside 0 to 1 are clamped. For CMYK each ink and black both take light away: cyan 0.5
  // with black 0.5 leaves red at 0.25.
  for (int i = 0; i < 4; ++i) v[i] = std::clamp(ASFixedToFloat(c.value[i]), 0.0, 1.0);
  if (c.space == PDDeviceRGB)
    cairo_set_source_rgb(cr, v[0], v[1], v[2]);
  else if (c.space == PDDeviceCMYK)
    cairo_set_source_rgb(cr, (1 - v[0]) * (1 - v[3]), (1 - v[1]) * (1 - v[3]), (1 - v[2]) * (1 - v[3]));
  else
    cairo_set_source_rgb(cr, v[0], v[0], v[0]);
}

}  // namespace

void screenshot(const std::string& pathIn) {
  KHDoc* d = requireFront();
  std::string path = absolutePath(pathIn);
  // The length test comes first, as the comparison would start before the beginning of a shorter
  // name. It also asks for at least one character before ".png".
  if (path.size() < 5 || path.compare(path.size() - 4, 4, ".png") != 0)
    throw ScriptError("a screenshot is a .png file: " + pathIn);
  KHPageView* v = d->view.get();
  v->opPage = v->page;
  // The log keeps earlier drawing too, so only what drawView adds is taken: with 3 entries before
  // and 5 after, entries 3 and 4. They are copied and stay in the log for dumpDraw.
  size_t before = docs().drawn.size();
  drawView(v);
  std::vector<DrawOp> ops(docs().drawn.begin() + static_cast<long>(std::min(before, docs().drawn.size())),
                          docs().drawn.end());
  AVDevRect ap;
  AVPageViewGetAperture(v, &ap);
  cairo_surface_t* surface = nullptr;
  // The page is rendered to the requested path itself, read back, and overwritten at the end with
  // the finished picture.
  if (renderPage(d->pd, v->page, v->zoom, path)) {
    surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
  }
  // Without a rendered page, the drawing goes on a white area of the aperture's size, at least 1
  // by 1 pixel.
  if (!surface) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, ap.right - ap.left),
                                         std::max(1, ap.bottom - ap.top));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // The FreeType library lives as long as the process; each face is freed
  // when cairo lets go of the font face made from it.
  static FT_Library ft = nullptr;
  static const cairo_user_data_key_t faceKey{};
  if (!ft && FT_Init_FreeType(&ft) != 0) ft = nullptr;
  cairo_font_face_t* font = nullptr;
  if (ft)
    for (const char* f : kFontFiles) {
      FT_Face face = nullptr;
      if (FT_New_Face(ft, f, 0, &face) != 0) continue;
      font = cairo_ft_font_face_create_for_ft_face(face, 0);
      // cairo may hold on to the font face after this function returns, so the FreeType face is
      // tied to it and freed by the callback, not here.
      if (cairo_font_face_set_user_data(font, &faceKey, face,
                                        [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); }) != CAIRO_STATUS_SUCCESS) {
        // The callback was not registered, so the face is freed by hand, after the cairo object
        // that uses it.
        cairo_font_face_destroy(font);
        FT_Done_Face(face);
        font = nullptr;
        continue;
      }
      break;
    }
  cairo_t* cr = cairo_create(surface);
  // The aperture's top left corner becomes pixel 0,0: with left at 20, something at x 50 is drawn
  // at 30.
  cairo_translate(cr, -ap.left, -ap.top);
  for (auto& op : ops) {
    setSource(cr, op.color);
    double x = op.rect.left, y = op.rect.top, w = op.rect.right - op.rect.left, h = op.rect.bottom - op.rect.top;
    if (op.op == "outline") {
      cairo_set_line_width(cr, 1);
      // A line one pixel wide is centred on its path; the half pixel makes it fill one whole pixel
      // row or column instead of blurring over two.
      cairo_rectangle(cr, x + 0.5, y + 0.5, w, h);
      cairo_stroke(cr);
    } else if (op.op == "fill") {
      cairo_rectangle(cr, x, y, w, h);
      cairo_fill(cr);
    } else if (font) {
      cairo_save(cr);
      cairo_rectangle(cr, x, y, w, h);
      cairo_clip(cr);
      cairo_set_font_face(cr, font);
      cairo_set_font_size(cr, op.size);
      // cairo places text by its baseline, so it starts one font size below the top of the
      // rectangle.
      cairo_move_to(cr, x + 1, y + op.size);
      cairo_show_text(cr, op.text.c_str());
      cairo_restore(cr);
    }
  }
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (font) cairo_font_face_destroy(font);
  // This throws only after the surface and font are released, as nothing would free them on the
  // way out.
  if (st != CAIRO_STATUS_SUCCESS) throw ScriptError("cannot write the screenshot " + pathIn);
}

void dumpDraw() {
  // The log is taken over and emptied, so each drawing is dumped once.
  auto ops = std::move(docs().drawn);
  docs().drawn.clear();
  static const char* spaces[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
  for (auto& op : ops) {
    Json ev = event("draw");
    ev.set("op", op.op);
    ev.set("document", op.document >= 0 ? Json(op.document) : Json());
    ev.set("page", op.page);
    // The page rectangle is given as left, bottom, right, top, the device one as left, top, right,
    // bottom.
    Json r = Json::array();
    r.push(round2(ASFixedToFloat(op.pdfRect.left)));
    r.push(round2(ASFixedToFloat(op.pdfRect.bottom)));
    r.push(round2(ASFixedToFloat(op.pdfRect.right)));
    r.push(round2(ASFixedToFloat(op.pdfRect.top)));
    ev.set("rect", r);
    Json dev = Json::array();
    dev.push(op.rect.left);
    dev.push(op.rect.top);
    dev.push(op.rect.right);
    dev.push(op.rect.bottom);
    ev.set("device", dev);
    // An unknown colour space counts as gray with one component, which agrees with the name chosen
    // below and with setSource.
    int n = op.color.space == PDDeviceCMYK ? 4 : op.color.space == PDDeviceRGB ? 3 : 1;
    Json c = Json::array();
    for (int i = 0; i < n; ++i) c.push(round2(ASFixedToFloat(op.color.value[i])));
    ev.set("color", c);
    ev.set("space", op.color.space >= 0 && op.color.space <= 2 ? spaces[op.color.space] : "DeviceGray");
    ev.set("text", op.op == "text" ? Json(op.text) : Json());
    if (op.op == "text") ev.set("size", op.size);
    emit(ev);
  }
}

}  // namespace kestro_host

using namespace kestro_host;

void AVPageViewSetColor(AVPageView pageView, PDColorValue color) {
  KHPageView* v = checkView(pageView);
  if (!color) ASRaise(genErrBadParm);
  v->color = *color;
}

// Line width and dash pattern are accepted but not recorded; screenshots draw each outline solid
// and one pixel wide.
void AVPageViewDrawRectOutline(AVPageView pageView, const AVDevRect* rect, AVDevCoord, const ASFixed*, ASTArraySize) {
  KHPageView* v = checkView(pageView);
  if (!rect) ASRaise(genErrBadParm);
  recordDraw(v, "outline", *rect, "");
}

void AVPageViewDrawRect(AVPageView pageView, const AVDevRect* rect) {
  KHPageView* v = checkView(pageView);
  if (!rect) ASRaise(genErrBadParm);
  recordDraw(v, "fill", *rect, "");
}

void AVPageViewDrawText(AVPageView pageView, const AVDevRect* rect, const char* utf8Text) {
  AVPageViewDrawTextSized(pageView, rect, utf8Text, 10);
}

void AVPageViewDrawTextSized(AVPageView pageView, const AVDevRect* rect, const char* utf8Text, ASInt32 fontSize) {
  KHPageView* v = checkView(pageView);
  if (!rect || fontSize <= 0 || fontSize > 1000) ASRaise(genErrBadParm);
  recordDraw(v, "text", *rect, utf8Text ? utf8Text : "", fontSize);
}

void AVSysMeasureText(const char* utf8Text, ASInt32 fontSize, AVDevCoord* width, AVDevCoord* height) {
  if (fontSize <= 0 || fontSize > 1000) ASRaise(genErrBadParm);
  // The advances of the screenshot font when it is there, else 0.55 em each.
  static FT_Library ft = nullptr;
  static FT_Face face = nullptr;
  // Loading is tried once per process; if it fails, every later call uses the estimate.
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&ft) == 0)
      for (const char* f : kFontFiles)
        if (FT_New_Face(ft, f, 0, &face) == 0) break;
  }
  ASText t = ASTextFromEncoded(utf8Text ? utf8Text : "", 0);
  ASUTF16Val* u32 = ASTextGetUnicodeCopy(t, kUTF32HostEndian);
  ASTextDestroy(t);
  // A character's advance at a size is loaded once.
  static std::unordered_map<std::uint64_t, double> advances;
  double w = 0;
  bool sized = false;
  for (const char32_t* c = reinterpret_cast<const char32_t*>(u32); *c; ++c) {
    // The size is in the upper 32 bits and the character in the lower, so the same letter at sizes
    // 10 and 12 has two entries.
    const std::uint64_t key = (static_cast<std::uint64_t>(fontSize) << 32) | *c;
    auto it = advances.find(key);
    if (it == advances.end()) {
      double advance = 0.55 * fontSize;
      // The face is shared by calls with different sizes, so its size is set again in each call,
      // but only once an advance is missing from the cache.
      if (face && !sized) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(fontSize));
        sized = true;
      }
      // FreeType gives advances in 64ths of a pixel: 448 means 7 pixels.
      if (face && FT_Load_Char(face, *c, FT_LOAD_DEFAULT) == 0)
        advance = face->glyph->advance.x / 64.0;
      it = advances.emplace(key, advance).first;
    }
    w += it->second;
  }
  ASfree(u32);
  // Both results are rounded up so that the text fits. Three characters at size 10 without a font
  // are 16.5 wide, reported as 17, and 12 high. Either pointer may be null.
  if (width) *width = static_cast<AVDevCoord>(std::ceil(w));
  if (height) *height = static_cast<AVDevCoord>(std::ceil(fontSize * 1.2));
}
