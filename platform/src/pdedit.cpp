// Page content as objects, read from the content streams with qpdf's
// content parser: paths, texts with their runs, images, forms and
// marked-content containers, each with its box in page user space.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "host.hpp"

namespace {

// Turns a page's content streams into a tree of elements and answers queries about it.
// PDPageAcquirePDEContent runs a Reader over the page; the Reader collects operands until an
// operator arrives, updates its graphics state and appends paths, texts, images, forms and
// containers to the content list on top of its stack. Coordinates are transformed as they are
// read, so boxes are in page space. A shared arena owns the objects and contents, and the pointers
// handed out stay valid until resetPDE. The query functions at the end raise an error on a null
// handle or an object of the wrong type.
struct Mx {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// First m, then n.
Mx mul(const Mx& m, const Mx& n) {
  // The order matters: moving by 5 and then scaling by 2 gives e = 5 * 2 = 10, while the reverse
  // order leaves e at 5.
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}
void apply(const Mx& m, double x, double y, double& ox, double& oy) {
  ox = m.a * x + m.c * y + m.e;
  oy = m.b * x + m.d * y + m.f;
}

// Bounds of the points added so far. The empty flag tells a box without points from a zero-sized
// box at the origin, so test it before using the edges.
struct Box {
  double l = 0, b = 0, r = 0, t = 0;
  bool empty = true;
  void add(double x, double y) {
    // One NaN or infinite coordinate would spoil the bounds for good, so such points are dropped.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (empty) {
      l = r = x;
      b = t = y;
      empty = false;
    } else {
      l = std::min(l, x);
      r = std::max(r, x);
      b = std::min(b, y);
      t = std::max(t, y);
    }
  }
  void add(const Box& o) {
    if (o.empty) return;
    add(o.l, o.b);
    add(o.r, o.t);
  }
  // Takes all four corners because a rotation moves the extremes. The unit square under the matrix
  // 0 1 -1 0 0 0 has corners (0,0), (0,1), (-1,0) and (-1,1), so the box runs from -1 to 0 across
  // and 0 to 1 up.
  void addRect(const Mx& m, double x0, double y0, double x1, double y1) {
    double x, y;
    apply(m, x0, y0, x, y);
    add(x, y);
    apply(m, x1, y0, x, y);
    add(x, y);
    apply(m, x0, y1, x, y);
    add(x, y);
    apply(m, x1, y1, x, y);
    add(x, y);
  }
};

// A colour space with up to eight component values; the space object belongs to the arena.
struct Colour {
  PDEObject space = nullptr;
  double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

}  // namespace

// Elements in the order they were added. The pointers are borrowed from the arena, so dropping a
// content does not free its elements.
struct KHPDEContent {
  std::vector<KHPDEObject*> elems;
};

// One structure serves elements, fonts and colour spaces alike; type says which group of fields
// has meaning, and the others keep their defaults. Query functions therefore test type before
// reading a group.
struct KHPDEObject {
  PDEType type = kPDEPath;
  Box box;
  // paths
  std::vector<ASInt32> data;
  ASUns32 paintOp = kPDEInvisible;
  // paths, images, runs
  Colour fill, stroke;
  double lineWidth = 1;
  // texts
  struct Run {
    // The string bytes as they stand in the content stream, in the font's own codes and not
    // converted to Unicode.
    std::string bytes;
    KHPDEObject* font = nullptr;
    double fontSize = 0;
    PDETextStateRec state{};
    Mx matrix;       // text matrix times transformation
    Box box;
    Colour fill, stroke;
  };
  std::vector<Run> runs;
  // containers and forms
  ASAtom tag = ASAtomNull;
  KHPDEContent* content = nullptr;
  // colour spaces
  ASAtom name = ASAtomNull;
  ASInt32 comps = 1;
  // fonts
  PDEFontInfoRec info{};
  QPDFObjectHandle fontDict;
  // Counted by PDEAcquire and PDERelease, but reaching 0 frees nothing; the arena decides the
  // lifetime.
  int refs = 1;
};

namespace kestro_host {
namespace {

// Owner of the objects and contents. They sit behind unique_ptr, so the raw pointers kept in
// elements, runs and caches stay valid while the containers grow. The maps below only borrow.
struct Arena {
  std::deque<std::unique_ptr<KHPDEObject>> objects;
  std::deque<std::unique_ptr<KHPDEContent>> contents;
  // Contents by page: (document, page object) -> content, with counts.
  std::map<std::pair<PDDoc, QPDFObjGen>, std::pair<KHPDEContent*, int>> pages;
  std::map<std::string, KHPDEObject*> spaces;   // colour spaces by family name
  // Fonts read from an indirect font dictionary, by its file and object.
  std::map<std::pair<QPDF*, QPDFObjGen>, KHPDEObject*> fonts;
};
Arena& arena() {
  static Arena a;
  return a;
}

KHPDEObject* newObject(PDEType type) {
  arena().objects.push_back(std::make_unique<KHPDEObject>());
  arena().objects.back()->type = type;
  return arena().objects.back().get();
}
KHPDEContent* newContent() {
  arena().contents.push_back(std::make_unique<KHPDEContent>());
  return arena().contents.back().get();
}

// The component count is part of the key, so an ICCBased space with 3 components and one with 4
// become separate objects ("ICCBased/3" and "ICCBased/4"), while repeated uses of either share
// one.
PDEObject deviceSpace(const char* name, int comps) {
  auto& cache = arena().spaces;
  std::string key = std::string(name) + "/" + std::to_string(comps);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  KHPDEObject* cs = newObject(kPDEColorSpace);
  cs->name = ASAtomFromString(name);
  cs->comps = comps;
  cache[key] = cs;
  return cs;
}

// Families not named here count as one component; setSpace corrects this for ICCBased and DeviceN,
// whose count depends on the definition.
int compsOfFamily(const std::string& n) {
  if (n == "DeviceRGB" || n == "CalRGB" || n == "Lab" || n == "RGB") return 3;
  if (n == "DeviceCMYK" || n == "CMYK") return 4;
  return 1;
}

double numberOf(QPDFObjectHandle h, double fallback = 0) {
  return h.isNumber() ? h.getNumericValue() : fallback;
}

// What q saves and Q restores, text settings and the set flags included. The text matrices are not
// part of it and live in the Reader. tz is a percentage, so 100 means unscaled.
struct GState {
  Mx ctm;
  Colour fill, stroke;
  double lineWidth = 1;
  double tc = 0, tw = 0, tz = 100, tl = 0, ts = 0;
  int tr = 0;
  ASUns32 setFlags = 0;
  KHPDEObject* font = nullptr;
  double fontSize = 0;
};

// Receives parsed tokens from qpdf and interprets the operators. One Reader handles one stream
// level: a form gets its own Reader, with its own state stack and operand list.
class Reader : public QPDFObjectHandle::ParserCallbacks {
 public:
  // The new elements go into top. The page starts with the identity matrix, a form with its own
  // matrix combined with that of its surroundings.
  Reader(KHPDEContent* top, QPDFObjectHandle resources, const Mx& ctm, int depth)
      : resources_(resources), depth_(depth) {
    gs_.ctm = ctm;
    gs_.fill.space = gs_.stroke.space = deviceSpace("DeviceGray", 1);
    stack_.push_back(top);
  }

  void handleObject(QPDFObjectHandle obj, size_t, size_t) override {
    if (obj.isOperator()) {
      // In content streams operands precede their operator. Clearing after the call, even for an
      // operator that op does not know, keeps leftovers from being taken as operands of the next
      // one.
      op(obj.getOperatorValue());
      operands_.clear();
    } else if (obj.isInlineImage()) {
      image();
    } else {
      operands_.push_back(obj);
    }
  }
  void handleEOF() override {}

 private:
  QPDFObjectHandle resources_;
  int depth_;
  GState gs_;
  std::vector<GState> saved_;
  std::vector<KHPDEContent*> stack_;   // top: where new elements go
  std::vector<QPDFObjectHandle> operands_;
  // path under construction
  std::vector<ASInt32> path_;
  Box pathBox_;
  double cx_ = 0, cy_ = 0;
  // text object
  KHPDEObject* text_ = nullptr;
  Mx tm_, tlm_;

  // Counts from the end, starting at 1: for "10 20 m", num(2) is 10 and num(1) is 20. A missing or
  // non-numeric operand reads as 0.
  double num(size_t back) {
    if (operands_.size() < back) return 0;
    return numberOf(operands_[operands_.size() - back]);
  }
  // Drops the leading slash, so "/F1" gives "F1"; a missing operand or one that is not a name
  // gives an empty string.
  std::string name(size_t back) {
    if (operands_.size() < back) return "";
    QPDFObjectHandle& h = operands_[operands_.size() - back];
    return h.isName() ? h.getName().substr(1) : "";
  }
  void add(KHPDEObject* o) { stack_.back()->elems.push_back(o); }

  // Transforms at once, since a later cm must not move points already placed. The operator code
  // has to be in path_ before its points.
  void point(double x, double y) {
    double px, py;
    apply(gs_.ctm, x, y, px, py);
    path_.push_back(FloatToASFixed(px));
    path_.push_back(FloatToASFixed(py));
    pathBox_.add(px, py);
  }
  // Builds a flat list in which each code is followed by its coordinates: a line takes 3 entries,
  // a full curve 7, a close 1.
  void pathOp(const std::string& o) {
    if (o == "m") {
      path_.push_back(kPDEMoveTo);
      point(num(2), num(1));
      cx_ = num(2), cy_ = num(1);
    } else if (o == "l") {
      path_.push_back(kPDELineTo);
      point(num(2), num(1));
      cx_ = num(2), cy_ = num(1);
    } else if (o == "c") {
      path_.push_back(kPDECurveTo);
      point(num(6), num(5));
      point(num(4), num(3));
      point(num(2), num(1));
      cx_ = num(2), cy_ = num(1);
    } else if (o == "v" || o == "y") {
      // Both forms carry two points instead of three; the code tells a reader of the data which
      // control point was left out.
      path_.push_back(o == "v" ? kPDECurveToV : kPDECurveToY);
      point(num(4), num(3));
      point(num(2), num(1));
      cx_ = num(2), cy_ = num(1);
    } else if (o == "h") {
      path_.push_back(kPDEClosePath);
    } else if (o == "re") {
      double x = num(4), y = num(3), w = num(2), h = num(1);
      const Mx& m = gs_.ctm;
      // Without rotation or skew the rectangle stays a rectangle and is stored as position and
      // size. Minimum and absolute value handle flipped axes: "0 0 10 20 re" with d = -1 and f =
      // 100 has corners (0,100) and (10,80), stored as 0, 80, 10, 20.
      if (m.b == 0 && m.c == 0) {
        double x0, y0, x1, y1;
        apply(m, x, y, x0, y0);
        apply(m, x + w, y + h, x1, y1);
        path_.push_back(kPDERect);
        path_.push_back(FloatToASFixed(std::min(x0, x1)));
        path_.push_back(FloatToASFixed(std::min(y0, y1)));
        path_.push_back(FloatToASFixed(std::fabs(x1 - x0)));
        path_.push_back(FloatToASFixed(std::fabs(y1 - y0)));
        pathBox_.add(x0, y0);
        pathBox_.add(x1, y1);
      } else {
        // A rotated or skewed rectangle cannot be given by position and size, so it is written out
        // as three lines and a close.
        path_.push_back(kPDEMoveTo);
        point(x, y);
        path_.push_back(kPDELineTo);
        point(x + w, y);
        path_.push_back(kPDELineTo);
        point(x + w, y + h);
        path_.push_back(kPDELineTo);
        point(x, y + h);
        path_.push_back(kPDEClosePath);
      }
      cx_ = x, cy_ = y;
    }
  }
  void paint(ASUns32 paintOp) {
    // A painting operator with no path before it makes no element.
    if (path_.empty()) return;
    KHPDEObject* p = newObject(kPDEPath);
    p->data = std::move(path_);
    p->paintOp = paintOp;
    p->box = pathBox_;
    // The square root of the determinant gives the scale: a width of 2 under a uniform scale of 3
    // has determinant 9, scale 3, and so widens the box by 3 on each side.
    if (paintOp & kPDEStroke) {
      // The stroke reaches half the line width beyond the path.
      double hw = gs_.lineWidth * std::sqrt(std::fabs(gs_.ctm.a * gs_.ctm.d - gs_.ctm.b * gs_.ctm.c)) / 2;
      if (!p->box.empty) {
        p->box.l -= hw;
        p->box.b -= hw;
        p->box.r += hw;
        p->box.t += hw;
      }
    }
    p->fill = gs_.fill;
    p->stroke = gs_.stroke;
    // Stored as set by the w operator, without the scale that was applied to the box.
    p->lineWidth = gs_.lineWidth;
    add(p);
    // A moved-from vector has no guaranteed contents, so it is cleared before the next path
    // begins.
    path_.clear();
    pathBox_ = Box();
  }

  // Selects a space by name and resets the colour to its starting values. The device names and
  // Pattern stand for themselves; other names are looked up in the resources, where the definition
  // is either a name or an array that begins with the family name. A name not found is kept as the
  // family.
  void setSpace(Colour& c, const std::string& n) {
    std::string family = n;
    int comps = compsOfFamily(n);
    if (n != "DeviceGray" && n != "DeviceRGB" && n != "DeviceCMYK" && n != "Pattern") {
      QPDFObjectHandle cs = resources_.isDictionary() ? resources_.getKey("/ColorSpace") : QPDFObjectHandle::newNull();
      QPDFObjectHandle def = cs.isDictionary() ? cs.getKey("/" + n) : QPDFObjectHandle::newNull();
      if (def.isName()) {
        family = def.getName().substr(1);
        comps = compsOfFamily(family);
      } else if (def.isArray() && def.getArrayNItems() > 0 && def.getArrayItem(0).isName()) {
        family = def.getArrayItem(0).getName().substr(1);
        comps = compsOfFamily(family);
        // An ICC profile stream states its component count in /N; a DeviceN array lists one
        // colorant name per component.
        if (family == "ICCBased" && def.getArrayNItems() > 1 && def.getArrayItem(1).isStream())
          comps = static_cast<int>(numberOf(def.getArrayItem(1).getDict().getKey("/N"), 1));
        else if (family == "DeviceN" && def.getArrayNItems() > 1 && def.getArrayItem(1).isArray())
          comps = def.getArrayItem(1).getArrayNItems();
      }
    }
    c = Colour();
    // The upper limit matches the eight values in Colour: a DeviceN space with 10 colorants is
    // given as 8.
    c.space = deviceSpace(family.c_str(), std::clamp(comps, 1, 8));
    // The starting colour in CMYK is black, which is 0 0 0 1 and not all zeros.
    if (family == "DeviceCMYK") c.v[3] = 1;
  }
  // Skips operands that are not numbers, such as the pattern name that scn may carry, and ignores
  // numbers after the eighth.
  void setValues(Colour& c) {
    size_t n = 0;
    for (auto& o : operands_)
      if (o.isNumber() && n < 8) c.v[n++] = o.getNumericValue();
  }

  // Finds or creates the font object for a resource name. Only indirect dictionaries can be
  // cached, as they have a file and object number to serve as key; a direct one makes a new object
  // at each Tf.
  KHPDEObject* fontFor(const std::string& n) {
    QPDFObjectHandle fonts = resources_.isDictionary() ? resources_.getKey("/Font") : QPDFObjectHandle::newNull();
    QPDFObjectHandle f = fonts.isDictionary() ? fonts.getKey("/" + n) : QPDFObjectHandle::newNull();
    std::pair<QPDF*, QPDFObjGen> key(f.isIndirect() ? f.getOwningQPDF() : nullptr, f.getObjGen());
    if (key.first != nullptr) {
      // A closed file's objects belong to none: its fonts are not taken.
      auto it = arena().fonts.find(key);
      if (it != arena().fonts.end() && it->second->fontDict.getOwningQPDF() == key.first) return it->second;
    }
    KHPDEObject* font = newObject(kPDEFont);
    font->fontDict = f;
    // This also replaces an entry whose file has been closed.
    if (key.first != nullptr) arena().fonts[key] = font;
    font->info.name = font->info.type = font->info.charSet = font->info.encoding = ASAtomNull;
    if (f.isDictionary()) {
      QPDFObjectHandle base = f.getKey("/BaseFont"), sub = f.getKey("/Subtype"), enc = f.getKey("/Encoding");
      // The + 1 skips the slash of the PDF name. Without /BaseFont the resource name stands in, as
      // it does below when there is no font dictionary.
      font->info.name = ASAtomFromString(base.isName() ? base.getName().c_str() + 1 : n.c_str());
      if (sub.isName()) font->info.type = ASAtomFromString(sub.getName().c_str() + 1);
      if (enc.isName()) font->info.encoding = ASAtomFromString(enc.getName().c_str() + 1);
    } else {
      font->info.name = ASAtomFromString(n.c_str());
    }
    return font;
  }

  // Width of a code in thousandths of the text size.
  static double widthOf(KHPDEObject* font, unsigned code, bool twoByte) {
    if (!font || !font->fontDict.isDictionary()) return 500;
    QPDFObjectHandle f = font->fontDict;
    if (twoByte) {
      QPDFObjectHandle desc = f.getKey("/DescendantFonts");
      // For two-byte fonts every code gets the descendant's default width; PDF sets that to 1000
      // when /DW is absent.
      if (desc.isArray() && desc.getArrayNItems() > 0) return numberOf(desc.getArrayItem(0).getKey("/DW"), 1000);
      return 1000;
    }
    QPDFObjectHandle widths = f.getKey("/Widths");
    int first = static_cast<int>(numberOf(f.getKey("/FirstChar"), 0));
    // /Widths begins at /FirstChar: with a first character of 32, code 65 is at index 33. Codes
    // outside the array take /MissingWidth, or 500 failing that.
    int i = static_cast<int>(code) - first;
    if (widths.isArray() && i >= 0 && i < widths.getArrayNItems()) return numberOf(widths.getArrayItem(i), 500);
    QPDFObjectHandle fd = f.getKey("/FontDescriptor");
    return fd.isDictionary() ? numberOf(fd.getKey("/MissingWidth"), 500) : 500;
  }

  // Turns one shown string into a run of the current text object, estimates its box and moves the
  // text position past it. The adjustments are the numbers of a TJ array, summed into the one
  // advance.
  void show(const std::string& bytes, const std::vector<double>& adjust) {
    // Strings shown outside BT and ET have no text object to join and are passed over.
    if (!text_) return;
    KHPDEObject::Run run;
    run.bytes = bytes;
    run.font = gs_.font;
    run.fontSize = gs_.fontSize;
    run.state.wasSetFlags = gs_.setFlags;
    run.state.charSpacing = FloatToASFixed(gs_.tc);
    run.state.wordSpacing = FloatToASFixed(gs_.tw);
    run.state.renderMode = gs_.tr;
    run.state.fontSize = FloatToASFixed(gs_.fontSize);
    run.state.hScale = FloatToASFixed(gs_.tz);
    run.state.textRise = FloatToASFixed(gs_.ts);
    run.fill = gs_.fill;
    run.stroke = gs_.stroke;
    // Taken before the advance, so it marks where the run starts.
    run.matrix = mul(tm_, gs_.ctm);
    // Type0 fonts are read as two bytes per code, high byte first: 0x01 0x41 is code 0x141.
    bool twoByte = gs_.font && gs_.font->info.type == ASAtomFromString("Type0");
    double th = gs_.tz / 100, size = gs_.fontSize, advance = 0;
    size_t step = twoByte ? 2 : 1;
    // With two-byte codes a single byte left at the end is not measured, though it remains in the
    // run's bytes.
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
      unsigned code = static_cast<unsigned char>(bytes[i]);
      if (twoByte) code = (code << 8) | static_cast<unsigned char>(bytes[i + 1]);
      // A width of 500 at size 12 with character spacing 1 gives 500 / 1000 * 12 + 1 = 7, before
      // horizontal scaling.
      double w = widthOf(gs_.font, code, twoByte) / 1000 * size + gs_.tc;
      // PDF applies word spacing to the single-byte code 32 and not to a space within two-byte
      // codes.
      if (!twoByte && code == 32) w += gs_.tw;
      advance += w * th;
    }
    // Positive numbers pull the text back: 120 at size 10 shortens the advance by 1.2.
    for (double a : adjust) advance -= a / 1000 * size * th;
    // Nominal heights, not the font's own metrics: at size 10 the box reaches from 2 below the
    // baseline to 8 above it, shifted by the text rise.
    double asc = 0.8 * size, desc = -0.2 * size;
    run.box.addRect(run.matrix, 0, desc + gs_.ts, advance, asc + gs_.ts);
    text_->box.add(run.box);
    text_->runs.push_back(std::move(run));
    // The advance applies in text space, ahead of the old matrix, so the next string continues
    // where this one ended. tlm_ stays at the line start, from which Td and T* count.
    tm_ = mul(Mx{1, 0, 0, 1, advance, 0}, tm_);
  }

  void image() {
    KHPDEObject* img = newObject(kPDEImage);
    // PDF images fill the unit square, so the current matrix alone gives place and size. Inline
    // images and image XObjects both come through here.
    img->box.addRect(gs_.ctm, 0, 0, 1, 1);
    img->fill = gs_.fill;
    add(img);
  }

  void xobject(const std::string& n) {
    QPDFObjectHandle xo = resources_.isDictionary() ? resources_.getKey("/XObject") : QPDFObjectHandle::newNull();
    QPDFObjectHandle x = xo.isDictionary() ? xo.getKey("/" + n) : QPDFObjectHandle::newNull();
    if (!x.isStream()) return;
    QPDFObjectHandle dict = x.getDict();
    QPDFObjectHandle sub = dict.getKey("/Subtype");
    if (sub.isName() && sub.getName() == "/Image") {
      image();
      return;
    }
    // The depth limit ends the recursion of a form that draws itself. The page reads at depth 0,
    // so forms nest at most eight levels deep.
    if (!sub.isName() || sub.getName() != "/Form" || depth_ >= 8) return;
    KHPDEObject* form = newObject(kPDEForm);
    form->content = newContent();
    Mx m;
    QPDFObjectHandle fm = dict.getKey("/Matrix");
    if (fm.isArray() && fm.getArrayNItems() == 6)
      m = {numberOf(fm.getArrayItem(0), 1), numberOf(fm.getArrayItem(1)), numberOf(fm.getArrayItem(2)),
           numberOf(fm.getArrayItem(3), 1), numberOf(fm.getArrayItem(4)), numberOf(fm.getArrayItem(5))};
    // The form's matrix comes first, then the current one, which puts the inner elements straight
    // into page space.
    Mx ctm = mul(m, gs_.ctm);
    QPDFObjectHandle res = dict.getKey("/Resources");
    // A form without its own resources looks names up in those of its surroundings.
    Reader inner(form->content, res.isDictionary() ? res : resources_, ctm, depth_ + 1);
    // A form that breaks off while being parsed keeps the elements read so far, and the page goes
    // on.
    try {
      QPDFObjectHandle::parseContentStream(x, &inner);
    } catch (const std::exception&) {
    }
    QPDFObjectHandle bbox = dict.getKey("/BBox");
    // The declared box is used even when the contents reach beyond or fall short of it; without
    // one, the box is the union of the elements.
    if (bbox.isRectangle()) {
      auto r = bbox.getArrayAsRectangle();
      form->box.addRect(ctm, r.llx, r.lly, r.urx, r.ury);
    } else {
      for (auto* e : form->content->elems) form->box.add(e->box);
    }
    add(form);
  }

  // Dispatches one operator with its operands still in operands_. Operators not listed have no
  // effect.
  void op(const std::string& o) {
    if (o == "q") {
      saved_.push_back(gs_);
    } else if (o == "Q") {
      // A Q without a matching q leaves the state as it is.
      if (!saved_.empty()) {
        gs_ = saved_.back();
        saved_.pop_back();
      }
    } else if (o == "cm") {
      // The new matrix applies before the existing one, so the operands are read in the current
      // user space.
      gs_.ctm = mul(Mx{num(6), num(5), num(4), num(3), num(2), num(1)}, gs_.ctm);
    } else if (o == "w") {
      gs_.lineWidth = num(1);
    } else if (o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "h" || o == "re") {
      pathOp(o);
    } else if (o == "S") {
      paint(kPDEStroke);
    } else if (o == "s") {
      path_.push_back(kPDEClosePath);
      paint(kPDEStroke);
    } else if (o == "f" || o == "F") {
      paint(kPDEFill);
    } else if (o == "f*") {
      paint(kPDEEoFill);
    } else if (o == "B") {
      paint(kPDEFill | kPDEStroke);
    } else if (o == "B*") {
      paint(kPDEEoFill | kPDEStroke);
    } else if (o == "b") {
      path_.push_back(kPDEClosePath);
      paint(kPDEFill | kPDEStroke);
    } else if (o == "b*") {
      path_.push_back(kPDEClosePath);
      paint(kPDEEoFill | kPDEStroke);
    } else if (o == "n") {
      // Ends the path without painting; it is still recorded, marked invisible.
      paint(kPDEInvisible);
    } else if (o == "g" || o == "G") {
      Colour& c = o == "g" ? gs_.fill : gs_.stroke;
      setSpace(c, "DeviceGray");
      setValues(c);
    } else if (o == "rg" || o == "RG") {
      Colour& c = o == "rg" ? gs_.fill : gs_.stroke;
      setSpace(c, "DeviceRGB");
      setValues(c);
    } else if (o == "k" || o == "K") {
      Colour& c = o == "k" ? gs_.fill : gs_.stroke;
      setSpace(c, "DeviceCMYK");
      setValues(c);
    } else if (o == "cs" || o == "CS") {
      setSpace(o == "cs" ? gs_.fill : gs_.stroke, name(1));
    } else if (o == "sc" || o == "scn" || o == "SC" || o == "SCN") {
      // Lower case sets the fill colour, upper case the stroke colour. The space chosen earlier
      // stays in force.
      setValues(o[0] == 's' ? gs_.fill : gs_.stroke);
    } else if (o == "BT") {
      text_ = newObject(kPDEText);
      tm_ = tlm_ = Mx();
    } else if (o == "ET") {
      // The text joins whichever list is open at ET. One without runs is left out of the content.
      if (text_ && !text_->runs.empty()) add(text_);
      text_ = nullptr;
    } else if (o == "Tf") {
      gs_.font = fontFor(name(2));
      gs_.fontSize = num(1);
      gs_.setFlags |= kPDEFontSizeSet;
    } else if (o == "Tc") {
      gs_.tc = num(1);
      gs_.setFlags |= kPDECharSpacingSet;
    } else if (o == "Tw") {
      gs_.tw = num(1);
      gs_.setFlags |= kPDEWordSpacingSet;
    } else if (o == "Tz") {
      gs_.tz = num(1);
      gs_.setFlags |= kPDEHScaleSet;
    } else if (o == "TL") {
      gs_.tl = num(1);
    } else if (o == "Ts") {
      gs_.ts = num(1);
      gs_.setFlags |= kPDETextRiseSet;
    } else if (o == "Tr") {
      gs_.tr = static_cast<int>(num(1));
      gs_.setFlags |= kPDERenderModeSet;
    } else if (o == "Tm") {
      tm_ = tlm_ = Mx{num(6), num(5), num(4), num(3), num(2), num(1)};
    } else if (o == "Td" || o == "TD") {
      // TD also sets the leading: "0 -14 TD" makes it 14, so a following T* moves down by another
      // 14.
      if (o == "TD") gs_.tl = -num(1);
      // The offset counts from the start of the current line and not from the end of the text
      // shown last.
      tlm_ = mul(Mx{1, 0, 0, 1, num(2), num(1)}, tlm_);
      tm_ = tlm_;
    } else if (o == "T*") {
      tlm_ = mul(Mx{1, 0, 0, 1, 0, -gs_.tl}, tlm_);
      tm_ = tlm_;
    } else if (o == "Tj" || o == "'" || o == "\"") {
      // The quote operators first move to the next line as T* does; the double quote also takes
      // word spacing and character spacing from the two operands before the string.
      if (o != "Tj") {
        if (o == "\"") {
          gs_.tw = num(3);
          gs_.tc = num(2);
        }
        tlm_ = mul(Mx{1, 0, 0, 1, 0, -gs_.tl}, tlm_);
        tm_ = tlm_;
      }
      if (!operands_.empty() && operands_.back().isString()) show(operands_.back().getStringValue(), {});
    } else if (o == "TJ") {
      if (operands_.empty() || !operands_.back().isArray()) return;
      std::string bytes;
      std::vector<double> adjust;
      // The whole array becomes one run: [(A) 120 (B)] gives the bytes "AB" and the adjustment
      // 120.
      for (auto& item : operands_.back().getArrayAsVector()) {
        if (item.isString()) bytes += item.getStringValue();
        else if (item.isNumber()) adjust.push_back(item.getNumericValue());
      }
      show(bytes, adjust);
    } else if (o == "Do") {
      xobject(name(1));
    } else if (o == "BMC" || o == "BDC") {
      KHPDEObject* c = newObject(kPDEContainer);
      // BDC has a property operand after the tag, so there the tag is second from the end.
      std::string tag = name(o == "BMC" ? 1 : 2);
      c->tag = ASAtomFromString(tag.c_str());
      c->content = newContent();
      // The container must enter its parent's list before its own content goes on the stack,
      // because EMC finds it again as the parent's last element.
      add(c);
      stack_.push_back(c->content);
    } else if (o == "EMC") {
      // The bottom entry is the list given to the constructor and must stay, so an EMC too many is
      // ignored.
      if (stack_.size() > 1) {
        KHPDEContent* done = stack_.back();
        stack_.pop_back();
        // While a container is open, new elements go into it and not into the parent, so the
        // container is still last there. Its box is computed here, from elements that are now
        // complete.
        KHPDEObject* c = stack_.back()->elems.back();
        for (auto* e : done->elems) c->box.add(e->box);
      }
    }
  }
};

// Raises on null. Callers use the result straight away and so rely on ASRaise not returning.
KHPDEObject* check(PDEObject o) {
  if (!o) ASRaise(genErrBadParm);
  return o;
}

// Checks the type and the zero-based index before the cast. The reference points into the text
// object itself.
const KHPDEObject::Run& runOf(PDEText text, ASInt32 index) {
  KHPDEObject* t = check(text);
  if (t->type != kPDEText || index < 0 || static_cast<size_t>(index) >= t->runs.size()) ASRaise(genErrBadParm);
  return t->runs[static_cast<size_t>(index)];
}

// The order is left, top, right, bottom. An empty box becomes a zero rectangle.
ASFixedRect toRect(const Box& b) {
  if (b.empty) return {0, 0, 0, 0};
  return {FloatToASFixed(b.l), FloatToASFixed(b.t), FloatToASFixed(b.r), FloatToASFixed(b.b)};
}

void fillSpec(PDEColorSpecRec& spec, const Colour& c) {
  spec.space = c.space;
  for (int i = 0; i < 8; ++i) spec.value.color[i] = FloatToASFixed(c.v[i]);
}

// The caller passes the size of its structure; one smaller than the record is refused before
// anything is written.
void fillGState(PDEGraphicStateP state, ASUns32 size, const Colour& fill, const Colour& stroke, double lw) {
  if (!state || size < sizeof(PDEGraphicStateRec)) ASRaise(genErrBadParm);
  *state = PDEGraphicStateRec{};
  fillSpec(state->fillColorSpec, fill);
  fillSpec(state->strokeColorSpec, stroke);
  state->lineWidth = FloatToASFixed(lw);
}

}  // namespace

// Drops the maps of borrowed pointers first and their owners afterwards. Content, element, font
// and colour space handles obtained earlier must not be used after this.
void resetPDE() {
  Arena& a = arena();
  a.pages.clear();
  a.spaces.clear();
  a.fonts.clear();
  a.objects.clear();
  a.contents.clear();
}

}  // namespace kestro_host

using namespace kestro_host;

PDEContent PDPageAcquirePDEContent(PDPage page, ASExtension) {
  QPDFObjectHandle ph = pageHandleOf(page);
  // A page whose object could not be read has no content to give.
  if (!ph.isDictionary()) return nullptr;
  // Document and object number identify the page, so a second acquisition returns the same content
  // and raises its count instead of parsing again.
  auto key = std::make_pair(PDPageGetDoc(page), ph.getObjGen());
  auto& pages = arena().pages;
  auto it = pages.find(key);
  if (it != pages.end()) {
    ++it->second.second;
    return it->second.first;
  }
  KHPDEContent* content = newContent();
  QPDFPageObjectHelper helper(ph);
  // Resources may be inherited from a parent node of the page tree, which this helper looks up;
  // false asks for the value without making a private copy.
  QPDFObjectHandle res = helper.getAttribute("/Resources", false);
  Reader reader(content, res, Mx(), 0);
  try {
    helper.parseContents(&reader);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plughost: page content cannot be read: %s\n", e.what());
    ASRaise(pdErrBadFile);
  }
  // Entered after a successful parse only, so a page that failed is read again at the next
  // request.
  pages[key] = {content, 1};
  return content;
}

void PDPageReleasePDEContent(PDPage page, ASExtension) {
  QPDFObjectHandle ph = pageHandleOf(page);
  auto& pages = arena().pages;
  auto it = pages.find(std::make_pair(PDPageGetDoc(page), ph.getObjGen()));
  // The parsed objects stay in the arena (stale handles stay harmless);
  // the next acquisition reads the content again.
  if (it != pages.end() && --it->second.second <= 0) pages.erase(it);
}

ASInt32 PDEContentGetNumElems(PDEContent content) {
  if (!content) ASRaise(genErrBadParm);
  return static_cast<ASInt32>(content->elems.size());
}

PDEElement PDEContentGetElem(PDEContent content, ASInt32 index) {
  if (!content || index < 0 || static_cast<size_t>(index) >= content->elems.size()) ASRaise(genErrBadParm);
  return content->elems[static_cast<size_t>(index)];
}

ASInt32 PDEObjectGetType(PDEObject obj) { return check(obj)->type; }
void PDEAcquire(PDEObject obj) { ++check(obj)->refs; }
void PDERelease(PDEObject obj) {
  // Null and a count already at 0 are accepted without an error.
  if (obj && obj->refs > 0) --obj->refs;
}

void PDEElementGetBBox(PDEElement element, ASFixedRect* bbox) {
  if (!bbox) ASRaise(genErrBadParm);
  *bbox = toRect(check(element)->box);
}

void PDEElementGetGState(PDEElement element, PDEGraphicStateP state, ASUns32 size) {
  KHPDEObject* e = check(element);
  // A text has its colours in its runs, so the first run speaks for the whole and the line width
  // is given as 1.
  if (e->type == kPDEText && !e->runs.empty()) {
    fillGState(state, size, e->runs[0].fill, e->runs[0].stroke, 1);
    return;
  }
  // Elements that carry no colours of their own, such as containers and forms, are given
  // DeviceGray with value 0, which is black.
  fillGState(state, size, e->fill.space ? e->fill : Colour{deviceSpace("DeviceGray", 1), {}},
             e->stroke.space ? e->stroke : Colour{deviceSpace("DeviceGray", 1), {}}, e->lineWidth);
}

// Returns the full length in bytes however much was copied, so a call with null data tells the
// buffer size needed. A single rectangle has 5 entries, or 20 bytes.
ASUns32 PDEPathGetData(PDEPath path, ASInt32* data, ASUns32 size) {
  KHPDEObject* p = check(path);
  if (p->type != kPDEPath) ASRaise(genErrBadParm);
  ASUns32 bytes = static_cast<ASUns32>(p->data.size() * sizeof(ASInt32));
  if (data && size) std::memcpy(data, p->data.data(), std::min(bytes, size));
  return bytes;
}

ASUns32 PDEPathGetPaintOp(PDEPath path) {
  KHPDEObject* p = check(path);
  if (p->type != kPDEPath) ASRaise(genErrBadParm);
  return p->paintOp;
}

ASAtom PDEContainerGetMCTag(PDEContainer container) {
  KHPDEObject* c = check(container);
  if (c->type != kPDEContainer) ASRaise(genErrBadParm);
  return c->tag;
}

// Returns the container's own list, not a copy; it needs no release.
PDEContent PDEContainerGetContent(PDEContainer container) {
  KHPDEObject* c = check(container);
  if (c->type != kPDEContainer) ASRaise(genErrBadParm);
  return c->content;
}

PDEContent PDEFormGetContent(PDEForm form) {
  KHPDEObject* f = check(form);
  if (f->type != kPDEForm) ASRaise(genErrBadParm);
  return f->content;
}

ASAtom PDEColorSpaceGetName(PDEColorSpace space) { return check(space)->name; }
ASInt32 PDEColorSpaceGetNumComps(PDEColorSpace space) { return check(space)->comps; }

ASInt32 PDETextGetNumRuns(PDEText text) {
  KHPDEObject* t = check(text);
  if (t->type != kPDEText) ASRaise(genErrBadParm);
  return static_cast<ASInt32>(t->runs.size());
}

void PDETextGetGState(PDEText text, ASUns32, ASInt32 index, PDEGraphicStateP state, ASUns32 size) {
  const auto& r = runOf(text, index);
  fillGState(state, size, r.fill, r.stroke, 1);
}

void PDETextGetTextState(PDEText text, ASUns32, ASInt32 index, PDETextStateP state, ASUns32 size) {
  // The state was captured when the string was shown, so operators later in the stream do not
  // alter it.
  if (!state || size < sizeof(PDETextStateRec)) ASRaise(genErrBadParm);
  *state = runOf(text, index).state;
}

PDEFont PDETextGetFont(PDEText text, ASUns32, ASInt32 index) { return runOf(text, index).font; }

ASFixed PDETextGetFontSize(PDEText text, ASUns32, ASInt32 index) {
  return FloatToASFixed(runOf(text, index).fontSize);
}

void PDETextGetTextMatrix(PDEText text, ASUns32, ASInt32 index, ASFixedMatrix* matrix) {
  if (!matrix) ASRaise(genErrBadParm);
  const Mx& m = runOf(text, index).matrix;
  *matrix = {FloatToASFixed(m.a), FloatToASFixed(m.b), FloatToASFixed(m.c),
             FloatToASFixed(m.d), FloatToASFixed(m.e), FloatToASFixed(m.f)};
}

void PDETextGetBBox(PDEText text, ASUns32, ASInt32 index, ASFixedRect* bbox) {
  if (!bbox) ASRaise(genErrBadParm);
  *bbox = toRect(runOf(text, index).box);
}

// The buffer has no size parameter: call with null first to learn the length. The bytes are copied
// without a terminator.
ASInt32 PDETextGetText(PDEText text, ASUns32, ASInt32 index, ASUns8* buffer) {
  const auto& r = runOf(text, index);
  if (buffer) std::memcpy(buffer, r.bytes.data(), r.bytes.size());
  return static_cast<ASInt32>(r.bytes.size());
}

void PDEFontGetInfo(PDEFont font, PDEFontInfoP info, ASUns32 size) {
  KHPDEObject* f = check(font);
  // The record was filled when the font was first met in the stream; entries the dictionary did
  // not supply are ASAtomNull.
  if (f->type != kPDEFont || !info || size < sizeof(PDEFontInfoRec)) ASRaise(genErrBadParm);
  *info = f->info;
}
