#include "json.hpp"

#include <cmath>
#include <cstdio>

namespace kestro_host {

std::string jsonQuote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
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
      if (!std::isfinite(d_)) return "null";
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
