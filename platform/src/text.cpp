// Text objects: Unicode text with UTF-8, UTF-16, UTF-32 and PDF text-string
// forms. Encoded (host) texts are UTF-8 on this platform; so are script
// texts, except those of the Roman script, which are PDFDocEncoding.
#include <cstring>
#include <string>

#include "host.hpp"
#include "kestro_host/Utf8.hpp"

// Holds each text as code points in chars and converts at the edges: decoders turn incoming bytes
// into chars, and utf8Of, utf16Of and romanOf build the outgoing forms on demand and cache them in
// the text. Getters without Copy in their names return pointers into those caches, which a later
// rebuild or ASTextDestroy can end; the Copy functions return ASmalloc blocks that the caller
// owns. Whatever alters the chars of an existing text must call changed() afterwards, or the
// getters go on returning the old form.
struct KHText {
  std::u32string chars;
  std::string utf8;        // caches, rebuilt on demand
  std::u16string utf16;
  std::string roman;       // the Roman script's bytes, rebuilt on demand
  bool utf8Valid = false, utf16Valid = false, romanValid = false;
  void changed() { utf8Valid = utf16Valid = romanValid = false; }
};

namespace kestro_host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Malformed input never fails: a bad byte gives one U+FFFD and decoding resumes at the very next
// byte. The bytes E2 82 41 give U+FFFD, U+FFFD and "A", so the good character after a broken
// sequence survives.
std::u32string decodeUtf8(const unsigned char* s, size_t n) {
  std::u32string out;
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out += c;
      ++i;
      continue;
    }
    // The lead byte sets the length. C0 and C1 get 0 because they could only start overlong forms,
    // and so do stray continuation bytes.
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // F5 to FF passed the c >= 0xE0 test above and got 3; no valid sequence starts with them.
    if (c >= 0xF5) len = 0;
    if (!len || i + static_cast<size_t>(len) > n) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC starts as 2, grows to 0x82 and ends as 0x20AC.
    char32_t cp = c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned cc = s[i + static_cast<size_t>(k)];
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates. E0 80 AF, for example, adds up
    // to only 0x2F and would be a second spelling of "/".
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out += kReplacement;
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string encodeUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

// UTF-16 units (already in host order) to code points.
std::u32string decodeUtf16(const char16_t* s, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    // The extra ++i then steps over the low unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out += 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // An unpaired surrogate is replaced alone; the unit after it is still read in its own right.
      out += kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string encodeUtf16(const std::u32string& s) {
  std::u16string out;
  for (char32_t c : s) {
    // chars can hold such values, because UTF-32 input is stored unchecked. Replacing them here
    // keeps the output well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c >= 0x10000) {
      // The reverse of decodeUtf16: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // lower bits 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// PDFDocEncoding bytes 0x18-0x1F and 0x80-0xA0 that differ from Latin-1;
// 0x7F, 0x9F and 0xAD stand for no character.
const char16_t kPdfDocHigh[] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212, 0x2030,
    0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
const char16_t kPdfDocLow[] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

char32_t pdfDocToUnicode(unsigned char b) {
  if (b >= 0x18 && b <= 0x1F) return kPdfDocLow[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return kPdfDocHigh[b - 0x80];
  if (b == 0x7F || b == 0xAD) return kReplacement;
  return b;
}

// Returns the byte, or -1 if the encoding has none. Characters with the same value in both are
// answered directly, the others by searching the tables: U+20AC sits at index 0x20 and gives 0xA0.
// U+00A0 itself is in neither place and gives -1.
int unicodeToPdfDoc(char32_t c) {
  if (c < 0x7F && !(c >= 0x18 && c <= 0x1F)) return static_cast<int>(c);
  if (c >= 0xA1 && c <= 0xFF && c != 0xAD) return static_cast<int>(c);
  for (int i = 0; i < 8; ++i)
    if (kPdfDocLow[i] == c) return 0x18 + i;
  // U+FFFD is excluded because in the table it only marks an unassigned byte, which must not be
  // written out.
  for (int i = 0; i <= 0x20; ++i)
    if (kPdfDocHigh[i] == c && c != 0xFFFD) return 0x80 + i;
  return -1;
}

std::u32string decodePdfDoc(const unsigned char* s, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) out += pdfDocToUnicode(s[i]);
  return out;
}

// The leading bytes choose the form: FE FF means big-endian UTF-16, EF BB BF means UTF-8, and
// anything else is PDFDocEncoding. The mark itself does not become part of the text.
std::u32string decodePD(const unsigned char* s, size_t n) {
  if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    std::u16string u;
    // Bytes are taken in pairs, so an odd last byte is dropped.
    for (size_t i = 2; i + 1 < n; i += 2) u += static_cast<char16_t>((s[i] << 8) | s[i + 1]);
    return decodeUtf16(u.data(), u.size());
  }
  if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return decodeUtf8(s + 3, n - 3);
  return decodePdfDoc(s, n);
}

// The 8-bit text of a script: PDFDocEncoding for the Roman script, UTF-8
// for every other.
std::u32string decodeScript(const char* s, size_t n, ASScript script) {
  auto* p = reinterpret_cast<const unsigned char*>(s);
  return script == kASRomanScript ? decodePdfDoc(p, n) : decodeUtf8(p, n);
}

// A negative byteLength means the text ends at its first zero unit; otherwise it counts bytes, not
// units, and zeros inside are kept. A null pointer gives an empty text whatever the format.
std::u32string decodeUnicode(const ASUTF16Val* ucs, ASUnicodeFormat format, long byteLength) {
  if (!ucs) return {};
  switch (format) {
    case kUTF8: {
      auto* p = reinterpret_cast<const unsigned char*>(ucs);
      size_t n = byteLength >= 0 ? static_cast<size_t>(byteLength) : std::strlen(reinterpret_cast<const char*>(p));
      return decodeUtf8(p, n);
    }
    case kUTF16HostEndian:
    case kUTF16BigEndian: {
      size_t n = 0;
      if (byteLength >= 0) {
        // Rounds down: 7 bytes make 3 units.
        n = static_cast<size_t>(byteLength) / 2;
      } else {
        while (ucs[n]) ++n;
      }
      std::u16string u(reinterpret_cast<const char16_t*>(ucs), n);
      // Swapping can wait until after the count, since a zero unit is zero in either byte order.
      // On a little-endian host the bytes 00 41 read as 0x4100 and become 0x0041.
      if (format == kUTF16BigEndian)
        for (auto& c : u) c = static_cast<char16_t>(((c & 0xFF) << 8) | (c >> 8));
      return decodeUtf16(u.data(), u.size());
    }
    case kUTF32HostEndian: {
      auto* p = reinterpret_cast<const char32_t*>(ucs);
      size_t n = 0;
      if (byteLength >= 0) {
        n = static_cast<size_t>(byteLength) / 4;
      } else {
        while (p[n]) ++n;
      }
      // Stored without a range check; encodeUtf16 and appendUtf8 replace invalid values on the way
      // out.
      return std::u32string(p, n);
    }
  }
  ASRaise(genErrBadParm);
}

// Raises on null and otherwise returns the text, so it can wrap an argument in place.
KHText* check(ASText t) {
  if (!t) ASRaise(genErrBadParm);
  return t;
}

const std::string& utf8Of(ASText t) {
  if (!t->utf8Valid) {
    t->utf8 = encodeUtf8(t->chars);
    t->utf8Valid = true;
  }
  return t->utf8;
}

const std::u16string& utf16Of(ASText t) {
  if (!t->utf16Valid) {
    t->utf16 = encodeUtf16(t->chars);
    t->utf16Valid = true;
  }
  return t->utf16;
}

// The Roman script's bytes of the text; a character PDFDocEncoding lacks
// becomes "?".
const std::string& romanOf(ASText t) {
  // Gives exactly one byte per character, unlike utf8Of.
  if (!t->romanValid) {
    t->roman.clear();
    for (char32_t c : t->chars) {
      int b = unicodeToPdfDoc(c);
      t->roman += static_cast<char>(b < 0 ? '?' : b);
    }
    t->romanValid = true;
  }
  return t->roman;
}

const std::string& scriptOf(ASText t, ASScript script) {
  return script == kASRomanScript ? romanOf(t) : utf8Of(t);
}

// Copies by size, so zeros inside the text are kept, and adds a terminating zero.
char* copyBytes(const std::string& s) {
  char* p = static_cast<char*>(ASmalloc(s.size() + 1));
  if (!p) ASRaise(genErrNoMemory);
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

}  // namespace

// Picks one to four bytes by the size of the value: U+20AC becomes E2 82 AC. Surrogates and values
// past U+10FFFF are written as U+FFFD.
void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Accepts null and returns an empty string, while setTextFromUtf8 raises on it.
std::string utf8FromText(ASText text) { return text ? utf8Of(text) : std::string(); }

void setTextFromUtf8(ASText text, const std::string& utf8) {
  check(text)->chars = decodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
  text->changed();
}

}  // namespace kestro_host

using namespace kestro_host;

ASScript ASScriptFromHostEncoding(ASHostEncoding encoding) { return encoding; }
ASHostEncoding ASScriptToHostEncoding(ASScript script) { return script; }

ASText ASTextNew(void) { return new KHText; }

ASText ASTextFromUnicode(const ASUTF16Val* ucs, ASUnicodeFormat format) {
  ASText t = new KHText;
  t->chars = decodeUnicode(ucs, format, -1);
  return t;
}

ASText ASTextFromSizedUnicode(const ASUTF16Val* ucs, ASUnicodeFormat format, ASTArraySize byteLength) {
  ASText t = new KHText;
  // A negative length must become 0 here, because decodeUnicode would take it to mean
  // zero-terminated input.
  t->chars = decodeUnicode(ucs, format, byteLength < 0 ? 0 : byteLength);
  return t;
}

ASText ASTextFromEncoded(const char* text, ASHostEncoding) {
  ASText t = new KHText;
  // The encoding argument is ignored: encoded text is read as UTF-8 whatever it says.
  if (text) t->chars = decodeUtf8(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  return t;
}

ASText ASTextFromSizedEncoded(const char* text, ASTArraySize length, ASHostEncoding) {
  ASText t = new KHText;
  if (text && length > 0) t->chars = decodeUtf8(reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(length));
  return t;
}

ASText ASTextFromScriptText(const char* text, ASScript script) {
  ASText t = new KHText;
  if (text) t->chars = decodeScript(text, std::strlen(text), script);
  return t;
}

ASText ASTextFromSizedScriptText(const char* text, ASTArraySize length, ASScript script) {
  ASText t = new KHText;
  if (text && length > 0) t->chars = decodeScript(text, static_cast<size_t>(length), script);
  return t;
}

void ASTextReplace(ASText text, ASText toReplace, ASText replacement) {
  check(text);
  // Copies, so toReplace or replacement may be the same object as text.
  const std::u32string what = check(toReplace)->chars;
  const std::u32string with = check(replacement)->chars;
  // An empty pattern would match at pos without moving it forward, and the loop would never end.
  if (what.empty()) return;
  std::u32string out;
  const std::u32string& in = text->chars;
  size_t pos = 0;
  // Scans the original from left to right and never searches inserted text. Replacing "aa" by "b"
  // in "aaa" gives "ba".
  while (true) {
    size_t hit = in.find(what, pos);
    if (hit == std::u32string::npos) break;
    out.append(in, pos, hit - pos);
    out += with;
    pos = hit + what.size();
  }
  out.append(in, pos, std::u32string::npos);
  text->chars = std::move(out);
  text->changed();
}

void ASTextReplaceASCII(ASText text, const char* toReplace, ASText replacement) {
  if (!toReplace) ASRaise(genErrBadParm);
  ASText what = ASTextFromEncoded(toReplace, 0);
  ASTextReplace(text, what, replacement);
  ASTextDestroy(what);
}

ASText ASTextFromPDText(const char* text) {
  ASText t = new KHText;
  if (text) {
    // A UTF-16BE text holds zero bytes: it runs to the first zero unit.
    auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    // For an empty string the first test fails on the terminator, so p[1] is not read.
    if (p[0] == 0xFE && p[1] == 0xFF) {
      // Steps by whole units from just after the mark, so zero bytes from two neighbouring units
      // are not taken for the end: 01 00 00 41 runs on.
      n = 2;
      while (p[n] || p[n + 1]) n += 2;
    } else {
      n = std::strlen(text);
    }
    t->chars = decodePD(p, n);
  }
  return t;
}

ASText ASTextFromSizedPDText(const char* text, ASTArraySize length) {
  ASText t = new KHText;
  if (text && length > 0) t->chars = decodePD(reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(length));
  return t;
}

ASText ASTextDup(ASText text) {
  ASText t = new KHText;
  // Only the characters are copied; the new text builds its own caches when asked.
  t->chars = check(text)->chars;
  return t;
}

void ASTextDestroy(ASText text) { delete text; }

void ASTextSetUnicode(ASText text, const ASUTF16Val* ucs, ASUnicodeFormat format) {
  check(text)->chars = decodeUnicode(ucs, format, -1);
  text->changed();
}

void ASTextSetSizedUnicode(ASText text, const ASUTF16Val* ucs, ASUnicodeFormat format, ASTArraySize byteLength) {
  check(text)->chars = decodeUnicode(ucs, format, byteLength < 0 ? 0 : byteLength);
  text->changed();
}

void ASTextSetEncoded(ASText text, const char* s, ASHostEncoding) {
  check(text)->chars = s ? decodeUtf8(reinterpret_cast<const unsigned char*>(s), std::strlen(s)) : std::u32string();
  text->changed();
}

void ASTextSetScriptText(ASText text, const char* s, ASScript script) {
  check(text)->chars = s ? decodeScript(s, std::strlen(s), script) : std::u32string();
  text->changed();
}

void ASTextSetPDText(ASText text, const char* s) {
  // The input is fully decoded into tmp before the text is touched, so s may even point into this
  // text's own cache.
  ASText tmp = ASTextFromPDText(s);
  check(text)->chars = std::move(tmp->chars);
  text->changed();
  delete tmp;
}

void ASTextCopy(ASText to, ASText from) {
  check(to)->chars = check(from)->chars;
  to->changed();
}

void ASTextCat(ASText to, ASText from) {
  std::u32string add = check(from)->chars;   // to and from may be the same text
  check(to)->chars += add;
  to->changed();
}

void ASTextMakeEmpty(ASText text) {
  check(text)->chars.clear();
  text->changed();
}

ASBool ASTextIsEmpty(ASText text) { return !text || text->chars.empty(); }

// Compares code point values, without regard to language, and reduces the result to -1, 0 or 1.
ASInt32 ASTextCmp(ASText a, ASText b) {
  int r = check(a)->chars.compare(check(b)->chars);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

const ASUTF16Val* ASTextGetUnicode(ASText text) {
  return reinterpret_cast<const ASUTF16Val*>(utf16Of(check(text)).c_str());
}

ASUTF16Val* ASTextGetUnicodeCopy(ASText text, ASUnicodeFormat format) {
  check(text);
  switch (format) {
    case kUTF8:
      return reinterpret_cast<ASUTF16Val*>(copyBytes(utf8Of(text)));
    case kUTF16HostEndian:
    case kUTF16BigEndian: {
      // A copy, because swapping bytes in the cache itself would spoil what ASTextGetUnicode
      // returns.
      std::u16string u = utf16Of(text);
      if (format == kUTF16BigEndian)
        for (auto& c : u) c = static_cast<char16_t>(((c & 0xFF) << 8) | (c >> 8));
      auto* p = static_cast<ASUTF16Val*>(ASmalloc((u.size() + 1) * sizeof(ASUTF16Val)));
      if (!p) ASRaise(genErrNoMemory);
      std::memcpy(p, u.data(), u.size() * sizeof(ASUTF16Val));
      p[u.size()] = 0;
      return p;
    }
    case kUTF32HostEndian: {
      auto* p = static_cast<char32_t*>(ASmalloc((text->chars.size() + 1) * sizeof(char32_t)));
      if (!p) ASRaise(genErrNoMemory);
      std::memcpy(p, text->chars.data(), text->chars.size() * sizeof(char32_t));
      p[text->chars.size()] = 0;
      return reinterpret_cast<ASUTF16Val*>(p);
    }
  }
  ASRaise(genErrBadParm);
}

const char* ASTextGetEncoded(ASText text, ASHostEncoding) { return utf8Of(check(text)).c_str(); }
char* ASTextGetEncodedCopy(ASText text, ASHostEncoding) { return copyBytes(utf8Of(check(text))); }
const char* ASTextGetScriptText(ASText text, ASScript script) { return scriptOf(check(text), script).c_str(); }
char* ASTextGetScriptTextCopy(ASText text, ASScript script) { return copyBytes(scriptOf(check(text), script)); }
const char* ASTextGetUTF8(ASText text) { return utf8Of(check(text)).c_str(); }

// Uses PDFDocEncoding if each character has a nonzero byte there, else UTF-16 with a mark. "A"
// followed by U+20AC gives 41 A0, while "A" followed by U+3042 gives FE FF 00 41 30 42.
char* ASTextGetPDTextCopy(ASText text, ASTArraySize* length) {
  check(text);
  std::string out;
  bool pdfDoc = true;
  for (char32_t c : text->chars) {
    int b = unicodeToPdfDoc(c);
    // A zero character also forces UTF-16, as a zero byte would end the 8-bit form early.
    if (b < 0 || b == 0) { pdfDoc = false; break; }
    out += static_cast<char>(b);
  }
  if (!pdfDoc) {
    // Discards the bytes gathered so far and starts again with the whole text.
    out = "\xFE\xFF";
    for (char16_t u : utf16Of(text)) {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xFF);
    }
  }
  // Counts the mark but not the two zeros added below.
  if (length) *length = static_cast<ASTArraySize>(out.size());
  // Two terminating zeros so that a UTF-16 text is terminated too.
  char* p = static_cast<char*>(ASmalloc(out.size() + 2));
  if (!p) ASRaise(genErrNoMemory);
  std::memcpy(p, out.data(), out.size());
  p[out.size()] = 0;
  p[out.size() + 1] = 0;
  return p;
}

// The first kana or Hangul syllable decides. Text with neither, such as Han characters alone,
// gives the preferred script back.
ASScript ASTextGetBestScript(ASText text, ASScript preferred) {
  check(text);
  for (char32_t c : text->chars) {
    if ((c >= 0x3040 && c < 0x3100) || (c >= 0x30A0 && c < 0x3100)) return kASJapaneseScript;
    if (c >= 0xAC00 && c < 0xD7B0) return kASKoreanScript;
  }
  return preferred;
}
