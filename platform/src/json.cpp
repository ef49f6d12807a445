// JSON text of the host's event values; bytes of strings that are no UTF-8
// become U+FFFD.
#include "json.hpp"

#include <cmath>
#include <cstdio>

namespace kestro_host {

namespace {
// Length of the valid UTF-8 sequence at s[i], 0 when it is not valid.
size_t utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte fixes the length. C0 and C1 could only start overlong forms, and F5 upward would
  // exceed U+10FFFF, so they give 0.
  size_t n = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (!n || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  // For a single byte at the end of the string the index falls back to i, so nothing past the end
  // is read.
  unsigned char c1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
  if (n == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;   // overlong, surrogate
  if (n == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;   // overlong, too large
  return n;
}
}  // namespace

// Quotes a string for JSON; bytes that are not UTF-8 become U+FFFD.
std::string jsonQuote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = utf8Length(s, i);
      // Only this byte is replaced and decoding resumes at the next: E2 82 41 becomes two U+FFFD
      // and then "A".
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s, i, n);
        // The loop's own ++i takes the last step of the sequence.
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string Json::dump() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return b_ ? "true" : "false";
    case Kind::Int: return std::to_string(i_);
    case Kind::Double: {
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(d_)) return "null";
      // Whole numbers print without a fraction, 3.0 as 3; the bound keeps the cast within long
      // long. Others get six significant digits: 0.1234567 becomes 0.123457.
      if (d_ == std::floor(d_) && std::fabs(d_) < 1e15) return std::to_string(static_cast<long long>(d_));
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.6g", d_);
      return buf;
    }
    case Kind::String: return jsonQuote(s_);
    case Kind::Array: {
      std::string out = "[";
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        out += items_[i].second.dump();
      }
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "{";
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        out += jsonQuote(items_[i].first) + ':' + items_[i].second.dump();
      }
      return out + "}";
    }
  }
  return "null";
}

}  // namespace kestro_host
