// Form fields over the PDF objects of the Cos layer, and the "Forms" table.
#include <cstdlib>
#include <cstring>

#include "host.hpp"

// Reads form fields and widgets from PDF dictionaries and offers the functions to plug-ins as the
// "Forms" table. AFPDFieldFromCosObj wraps a dictionary in a KHField, which lives until
// resetFields, and the other field calls check it with AFPDFieldIsValid first. Default appearance
// and quadding are sought in the field, then up its Parent chain, then in the document's AcroForm.
// parseAppearance turns the appearance string into font, size, colours and spacing. Walks up the
// Parent chain stop after 32 dictionaries, so a cycle in a file cannot hang them.
struct KHField {
  CosObj dict{0, 0};     // null for an invalid field
  std::string name;      // the last full name handed out
};

namespace kestro_host {
namespace {

std::deque<std::unique_ptr<KHField>>& fields() {
  static std::deque<std::unique_ptr<KHField>> f;
  return f;
}

// An object whose type cannot be read counts as no dictionary, so callers can probe any object
// without handling the exception.
bool isDict(CosObj o) {
  try {
    return CosObjGetType(o) == CosDict;
  } catch (const ASException&) {
    return false;
  }
}

// The value of key in dict or, with inherit, in the nearest ancestor.
CosObj lookup(CosObj dict, const char* key, bool inherit) {
  for (int depth = 0; depth < 32 && isDict(dict); ++depth) {
    if (CosDictKnownKeyString(dict, key)) return CosDictGetKeyString(dict, key);
    if (!inherit) break;
    dict = CosDictGetKeyString(dict, "Parent");
  }
  return CosNewNull();
}

// The form's own value of key (the catalogue's AcroForm).
CosObj formValue(CosObj anyObj, const char* key) {
  CosDoc doc = CosObjGetDoc(anyObj);
  if (!doc) return CosNewNull();
  CosObj form = CosDictGetKeyString(CosDocGetRoot(doc), "AcroForm");
  return isDict(form) ? CosDictGetKeyString(form, key) : CosNewNull();
}

double number(CosObj o, double fallback) {
  CosType t = CosObjGetType(o);
  return t == CosInteger || t == CosFixed ? static_cast<double>(CosFloatValue(o)) : fallback;
}

// Copies by length, since a PDF string may contain zero bytes, as UTF-16 text does.
std::string bytesOf(CosObj o) {
  if (CosObjGetType(o) != CosString) return std::string();
  ASTArraySize n = 0;
  const char* s = CosStringValue(o, &n);
  return std::string(s, static_cast<size_t>(n));
}

// Operands and operators of a default-appearance string.
void parseAppearance(const std::string& da, AFDDTextAppearanceRec& ap) {
  // Operators follow their operands, so operands gather here until an operator uses them. "/Helv
  // 12 Tf 0 g" stores "/Helv" and "12", sets font Helv at size 12, then stores "0" and sets a gray
  // fill.
  std::vector<std::string> operands;
  size_t i = 0, n = da.size();
  // Counts back from the newest operand: num(1) is the last one. A missing or non-numeric operand
  // reads as 0.
  auto num = [&](size_t back) {
    if (operands.size() < back) return 0.0;
    return std::strtod(operands[operands.size() - back].c_str(), nullptr);
  };
  // Takes the last count operands in written order: "1 0 0 rg" reads num(3), num(2), num(1) and
  // gives 1, 0, 0. With too few operands the colour stays as it was.
  auto colour = [&](PDColorValueRec& c, PDColorSpace space, size_t count) {
    if (operands.size() < count) return;
    c = PDColorValueRec{space, {0, 0, 0, 0}};
    for (size_t k = 0; k < count; ++k) c.value[k] = FloatToASFixed(num(count - k));
  };
  while (i < n) {
    char c = da[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
      ++i;
      continue;
    }
    size_t start = i;
    if (c == '/') {
      // The slash is stepped over first because it is itself in the set that ends a name. strchr
      // also matches a zero byte, so that ends a name too.
      ++i;
      while (i < n && !std::strchr(" \t\r\n/[]()<>", da[i])) ++i;
      operands.push_back(da.substr(start, i - start));
      continue;
    }
    if (c == '(' || c == '[' || c == '<') {   // not used in appearances: skip to its end
      char close = c == '(' ? ')' : c == '[' ? ']' : '>';
      while (i < n && da[i] != close) ++i;
      ++i;
      // An empty operand holds the place of the skipped value, so counting back still finds the
      // others.
      operands.push_back("");
      continue;
    }
    while (i < n && !std::strchr(" \t\r\n/[]()<>", da[i])) ++i;
    if (i == start) {   // a stray closing delimiter
      // Without this step the loop would stay on the same character for ever.
      ++i;
      operands.clear();
      continue;
    }
    std::string tok = da.substr(start, i - start);
    // The first character alone decides: digit, sign or point makes an operand, and what is left
    // is taken as an operator.
    if ((tok[0] >= '0' && tok[0] <= '9') || tok[0] == '-' || tok[0] == '+' || tok[0] == '.') {
      operands.push_back(tok);
      continue;
    }
    if (tok == "Tf" && operands.size() >= 2) {
      const std::string& name = operands[operands.size() - 2];
      if (name.size() > 1 && name[0] == '/') ap.fontName = ASAtomFromString(name.c_str() + 1);
      ap.fontSize = FloatToASFixed(num(1));
    } else if (tok == "Tc") {
      ap.charSpacing = FloatToASFixed(num(1));
    } else if (tok == "Tw") {
      ap.wordSpacing = FloatToASFixed(num(1));
    } else if (tok == "Tz") {
      ap.horizScaling = FloatToASFixed(num(1));
    } else if (tok == "Tr") {
      ap.textRendering = int32Of(num(1));
    } else if (tok == "g") {
      colour(ap.fillColor, PDDeviceGray, 1);
    } else if (tok == "rg") {
      colour(ap.fillColor, PDDeviceRGB, 3);
    } else if (tok == "k") {
      colour(ap.fillColor, PDDeviceCMYK, 4);
    } else if (tok == "G") {
      colour(ap.strokeColor, PDDeviceGray, 1);
    } else if (tok == "RG") {
      colour(ap.strokeColor, PDDeviceRGB, 3);
    } else if (tok == "K") {
      colour(ap.strokeColor, PDDeviceCMYK, 4);
    }
    // Unknown operators drop their operands as well, so these cannot be taken for those of the
    // next operator.
    operands.clear();
  }
}

}  // namespace

void registerHostTable(const std::string& name, ASUns32 version, const std::vector<void*>& entries);

void registerFormsTable() {
  // Slot n - 1 holds selector n, as registerHostTable expects. Selectors not set here stay null,
  // and HFTGetProc returns null for them.
  std::vector<void*> e(kFormsTableSize, nullptr);
  e[AFPDFieldFromCosObjSEL - 1] = reinterpret_cast<void*>(&AFPDFieldFromCosObj);
  e[AFPDFieldGetCosObjSEL - 1] = reinterpret_cast<void*>(&AFPDFieldGetCosObj);
  e[AFPDFieldIsValidSEL - 1] = reinterpret_cast<void*>(&AFPDFieldIsValid);
  e[AFPDFieldGetNameSEL - 1] = reinterpret_cast<void*>(&AFPDFieldGetName);
  e[AFPDWidgetGetRotationSEL - 1] = reinterpret_cast<void*>(&AFPDWidgetGetRotation);
  e[AFPDFieldGetDefaultTextAppearanceSEL - 1] = reinterpret_cast<void*>(&AFPDFieldGetDefaultTextAppearance);
  e[AFPDWidgetGetBorderSEL - 1] = reinterpret_cast<void*>(&AFPDWidgetGetBorder);
  registerHostTable("Forms", kFormsTableVersion, e);
}

void resetFields() { fields().clear(); }

}  // namespace kestro_host

using namespace kestro_host;

// Takes the object itself if it has a T, otherwise its parent if that has one, as for a widget
// below its field. Failing both, the handle is still non-null but AFPDFieldIsValid returns 0 for
// it.
AFPDField AFPDFieldFromCosObj(CosObj obj) {
  auto f = std::make_unique<KHField>();
  if (isDict(obj)) {
    if (CosDictKnownKeyString(obj, "T")) {
      f->dict = obj;
    } else {
      CosObj parent = CosDictGetKeyString(obj, "Parent");
      if (isDict(parent) && CosDictKnownKeyString(parent, "T")) f->dict = parent;
    }
  }
  fields().push_back(std::move(f));
  return fields().back().get();
}

CosObj AFPDFieldGetCosObj(AFPDField field) { return AFPDFieldIsValid(field) ? field->dict : CosNewNull(); }

ASBool AFPDFieldIsValid(AFPDField field) { return field && isDict(field->dict); }

// Joins the T entries from the root down, so "b" below "a" gives "a.b"; ancestors without a T add
// nothing. The returned text belongs to the field and lasts until the next call for this field or
// resetFields.
const char* AFPDFieldGetName(AFPDField field) {
  if (!AFPDFieldIsValid(field)) return "";
  std::vector<std::string> parts;
  CosObj d = field->dict;
  for (int depth = 0; depth < 32 && isDict(d); ++depth) {
    CosObj t = CosDictGetKeyString(d, "T");
    if (CosObjGetType(t) == CosString) parts.insert(parts.begin(), bytesOf(t));
    d = CosDictGetKeyString(d, "Parent");
  }
  ASText full = ASTextNew();
  ASText dot = ASTextFromEncoded(".", 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) ASTextCat(full, dot);
    // Each part may be in PDFDocEncoding or UTF-16, so they are joined as ASText and not as bytes.
    ASText part = ASTextFromSizedPDText(parts[i].data(), static_cast<ASTArraySize>(parts[i].size()));
    ASTextCat(full, part);
    ASTextDestroy(part);
  }
  ASTArraySize len = 0;
  char* pd = ASTextIsEmpty(full) ? nullptr : ASTextGetPDTextCopy(full, &len);
  field->name = pd ? std::string(pd, static_cast<size_t>(len)) : std::string();
  // UTF-16 holds zero bytes: it ends at a zero unit.
  if (field->name.size() >= 2 && static_cast<unsigned char>(field->name[0]) == 0xFE &&
      static_cast<unsigned char>(field->name[1]) == 0xFF)
    field->name.push_back('\0');
  ASfree(pd);
  ASTextDestroy(full);
  ASTextDestroy(dot);
  // c_str() supplies one zero byte; with the one pushed above, a UTF-16 name ends in a whole zero
  // unit.
  return field->name.c_str();
}

ASInt32 AFPDWidgetGetRotation(CosObj widget) {
  if (!isDict(widget)) return 0;
  CosObj mk = CosDictGetKeyString(widget, "MK");
  if (!isDict(mk)) return 0;
  CosObj r = CosDictGetKeyString(mk, "R");
  return CosObjGetType(r) == CosInteger || CosObjGetType(r) == CosFixed ? CosIntegerValue(r) : 0;
}

ASBool AFPDFieldGetDefaultTextAppearance(AFPDField field, AFDDTextAppearance appearance) {
  if (!appearance) ASRaise(genErrBadParm);
  if (!AFPDFieldIsValid(field)) return 0;
  // Filled with defaults and copied out at the end, so an invalid field leaves the caller's record
  // untouched. A field without any DA still returns 1, with these defaults.
  AFDDTextAppearanceRec ap{};
  ap.fontName = ASAtomNull;
  ap.horizScaling = ASInt32ToFixed(100);
  ap.fillColor = PDColorValueRec{PDDeviceGray, {0, 0, 0, 0}};
  ap.strokeColor = ap.fillColor;
  CosObj da = lookup(field->dict, "DA", true);
  if (CosObjGetType(da) != CosString) da = formValue(field->dict, "DA");
  parseAppearance(bytesOf(da), ap);
  CosObj q = lookup(field->dict, "Q", true);
  if (CosObjGetType(q) != CosInteger) q = formValue(field->dict, "Q");
  ap.quadding = int32Of(number(q, 0));
  *appearance = ap;
  return 1;
}

// A BS dictionary wins over the older Border array. When neither is usable the result is 0, but
// border still holds width 1 and style S.
ASBool AFPDWidgetGetBorder(CosObj widget, AFPDWidgetBorder border) {
  if (!border) ASRaise(genErrBadParm);
  *border = AFPDWidgetBorderRec{fixedOne, ASAtomFromString("S")};
  if (!isDict(widget)) return 0;
  CosObj bs = CosDictGetKeyString(widget, "BS");
  if (isDict(bs)) {
    border->width = FloatToASFixed(number(CosDictGetKeyString(bs, "W"), 1));
    CosObj s = CosDictGetKeyString(bs, "S");
    if (CosObjGetType(s) == CosName) border->style = CosNameValue(s);
    return 1;
  }
  CosObj b = CosDictGetKeyString(widget, "Border");
  if (CosObjGetType(b) == CosArray && CosArrayLength(b) >= 3) {
    // The third element is the width and a fourth is the dash pattern: [0 0 2 [3 3]] gives width 2
    // and style D.
    border->width = FloatToASFixed(number(CosArrayGet(b, 2), 1));
    if (CosArrayLength(b) >= 4) border->style = ASAtomFromString("D");
    return 1;
  }
  return 0;
}
