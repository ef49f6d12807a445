// A small ordered JSON value for the host's event lines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestro_host {

class Json {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Array, Object };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : kind_(Kind::Bool), b_(b) {}
  Json(int i) : kind_(Kind::Int), i_(i) {}
  Json(long i) : kind_(Kind::Int), i_(i) {}
  Json(long long i) : kind_(Kind::Int), i_(i) {}
  Json(unsigned i) : kind_(Kind::Int), i_(i) {}
  Json(double d) : kind_(Kind::Double), d_(d) {}
  Json(const char* s) : kind_(s ? Kind::String : Kind::Null), s_(s ? s : "") {}
  Json(std::string s) : kind_(Kind::String), s_(std::move(s)) {}

  static Json array() { Json j; j.kind_ = Kind::Array; return j; }
  static Json object() { Json j; j.kind_ = Kind::Object; return j; }

  // Appends to an array.
  Json& push(Json v) { items_.emplace_back(std::string(), std::move(v)); return *this; }
  // Sets a key of an object (replacing an existing one, keeping its place).
  Json& set(const std::string& key, Json v) {
    for (auto& kv : items_)
      if (kv.first == key) { kv.second = std::move(v); return *this; }
    items_.emplace_back(key, std::move(v));
    return *this;
  }
  Kind kind() const { return kind_; }
  std::string dump() const;

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  long long i_ = 0;
  double d_ = 0;
  std::string s_;
  std::vector<std::pair<std::string, Json>> items_;
};

std::string jsonQuote(const std::string& s);

}  // namespace kestro_host
