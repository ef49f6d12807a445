// Helpers of the host tests: a small JSON reader for event lines, and
// generation of small PDF files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hosttest {

struct JValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<JValue> items;
  std::vector<std::pair<std::string, JValue>> members;

  const JValue& operator[](const std::string& key) const;   // Null value when absent
  bool has(const std::string& key) const;
  std::string str() const { return s; }
  int num() const { return static_cast<int>(n); }
};

// Parses one JSON text; throws std::runtime_error on a syntax error.
JValue parseJson(const std::string& text);
std::vector<JValue> parseLines(const std::string& text);

struct PageSpec {
  double mediaW = 612, mediaH = 792;
  double crop[4] = {0, 0, 0, 0};   // all zero: no crop box
  int rotate = 0;
  std::string extra;               // more page-dictionary entries, in PDF syntax
  std::string content = "0 0 m 10 10 l S\n";
  std::string resources = "<< >>";
};
// Writes a PDF with the given pages to path.
void writePdf(const std::string& path, const std::vector<PageSpec>& pages);

// A fresh temporary folder, removed with its files by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
 private:
  std::string path_;
};

// Runs a command through the shell; returns its standard output and sets
// status to its exit status.
std::string runCommand(const std::string& command, int& status);

}  // namespace hosttest
