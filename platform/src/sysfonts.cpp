// System fonts from fontconfig.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "host.hpp"

// Lists the fonts fontconfig knows and finds one by name. The first PDEnumSysFonts or
// PDFindSysFont call that gets as far as load() fills the fonts() list, and later calls reuse it.
// That list owns the KHSysFont objects and is not emptied here, so a handle passed to a callback
// or returned by a search can later be given to PDSysFontGetAttrs.
struct KHSysFont {
  std::string postscript, family, full, file, kind;
};

namespace kestro_host {
namespace {

std::vector<std::unique_ptr<KHSysFont>>& fonts() {
  static std::vector<std::unique_ptr<KHSysFont>> f;
  return f;
}
bool loaded = false;

std::string str(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  return FcPatternGetString(p, object, 0, &s) == FcResultMatch && s ? reinterpret_cast<const char*>(s) : "";
}

// Makes spellings comparable: "Times New-Roman" becomes "timesnewroman".
std::string normal(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(c));
  return out;
}

void load() {
  if (loaded) return;
  // Set before the work, so a listing that yields nothing is not tried again.
  loaded = true;
  FcPattern* pat = FcPatternCreate();
  // Must name each property read below, since fontconfig returns only the listed ones.
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_FONTFORMAT,
                                     static_cast<char*>(nullptr));
  FcFontSet* set = FcFontList(nullptr, pat, os);
  // Keeps one font per PostScript name and puts the final list in name order.
  std::map<std::string, std::unique_ptr<KHSysFont>> byName;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* f = set->fonts[i];
    auto sf = std::make_unique<KHSysFont>();
    sf->postscript = str(f, FC_POSTSCRIPT_NAME);
    sf->family = str(f, FC_FAMILY);
    sf->full = str(f, FC_FULLNAME);
    sf->file = str(f, FC_FILE);
    std::string format = str(f, FC_FONTFORMAT);
    sf->kind = format == "TrueType" ? "TrueType" : format == "Type 1" ? "Type1" : format == "CFF" ? "OpenType"
                                                                                                   : "Unknown";
    // A font without a PostScript name goes by its full name, then its family; with none of them
    // it is skipped.
    if (sf->postscript.empty()) sf->postscript = sf->full.empty() ? sf->family : sf->full;
    if (sf->postscript.empty()) continue;
    byName.emplace(sf->postscript, std::move(sf));   // the first file of a name wins
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  for (auto& kv : byName) fonts().push_back(std::move(kv.second));
}

}  // namespace
}  // namespace kestro_host

using namespace kestro_host;

void PDEnumSysFonts(PDSysFontEnumProc proc, void* clientData) {
  if (!proc) ASRaise(genErrBadParm);
  load();
  for (auto& f : fonts())
    if (!proc(f.get(), clientData)) break;
}

PDSysFont PDFindSysFont(PDEFontInfoP info, ASUns32 infoSize, ASInt32) {
  if (!info || infoSize < sizeof(PDEFontInfoRec)) ASRaise(genErrBadParm);
  const char* n = ASAtomGetString(info->name);
  if (!n) return nullptr;
  std::string name = n;
  size_t plus = name.find('+');
  // Drops a subset prefix: "ABCDEF+Arial" becomes "Arial".
  if (plus != std::string::npos) name = name.substr(plus + 1);
  std::string want = normal(name);
  if (want.empty()) return nullptr;
  load();
  // Two passes, so a PostScript match anywhere in the list beats an earlier full or family match.
  for (auto& f : fonts())
    if (normal(f->postscript) == want) return f.get();
  for (auto& f : fonts())
    if (normal(f->full) == want || normal(f->family) == want) return f.get();
  return nullptr;
}

void PDSysFontGetAttrs(PDSysFont font, PDEFontAttrsP attrs, ASUns32 size) {
  if (!font || !attrs || size < sizeof(PDEFontAttrsRec)) ASRaise(genErrBadParm);
  attrs->name = ASAtomFromString(font->postscript.c_str());
  attrs->type = ASAtomFromString(font->kind.c_str());
  attrs->familyName = ASAtomFromString(font->family.c_str());
  // Points into the font's own string; the caller must not free it.
  attrs->fileName = font->file.c_str();
}
