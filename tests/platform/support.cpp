/*
 * Turns event text into JSON values, builds small PDF files with qpdf, and wraps temporary folders
 * and shell commands for the tests. JSON goes through Parser, a recursive descent over one string:
 * value() looks at the next character, calls str() or itself for the parts, and leaves the index
 * behind what it read. parseJson then demands that nothing but white space is left, and parseLines
 * does this line by line, skipping empty lines. A folder that cannot be made and a command that
 * cannot be started throw std::runtime_error, as the parser's own checks do.
 */
#include "support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "kestro_host/Utf8.hpp"

namespace hosttest {

namespace {

struct Parser {
  const std::string& t;
  size_t i = 0;

  void ws() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  }
  [[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("JSON: ") + what + " in " + t); }
  // Skips white space but does not consume the character, and fails at the end of the text, so a
  // caller may read t[i] after it.
  char peek() {
    ws();
    if (i >= t.size()) fail("unexpected end");
    return t[i];
  }
  void expect(char c) {
    if (peek() != c) fail("unexpected character");
    ++i;
  }
  std::string str() {
    expect('"');
    std::string out;
    while (true) {
      if (i >= t.size()) fail("unterminated string");
      char c = t[i++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = t[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned cp = static_cast<unsigned>(std::stoul(t.substr(i, 4), nullptr, 16));
          i += 4;
          kestro_host::appendUtf8(out, cp);
          break;
        }
        default: out += e;
      }
    }
    return out;
  }
  JValue value() {
    JValue v;
    char c = peek();
    if (c == '{') {
      ++i;
      v.kind = JValue::Kind::Object;
      if (peek() == '}') {
        ++i;
        return v;
      }
      while (true) {
        std::string k = str();
        expect(':');
        // Members keep their order, and a repeated key is kept too; lookup then finds the first.
        v.members.emplace_back(k, value());
        if (peek() == ',') {
          ++i;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      ++i;
      v.kind = JValue::Kind::Array;
      if (peek() == ']') {
        ++i;
        return v;
      }
      while (true) {
        v.items.push_back(value());
        if (peek() == ',') {
          ++i;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = JValue::Kind::String;
      v.s = str();
      return v;
    }
    if (t.compare(i, 4, "true") == 0) {
      i += 4;
      v.kind = JValue::Kind::Bool;
      v.b = true;
      return v;
    }
    if (t.compare(i, 5, "false") == 0) {
      i += 5;
      v.kind = JValue::Kind::Bool;
      return v;
    }
    if (t.compare(i, 4, "null") == 0) {
      i += 4;
      return v;
    }
    // The run of number characters is cut out first and stod reads it: "-12.5e1," stops at the
    // comma and gives -125.
    size_t end = i;
    while (end < t.size() && std::string("+-0123456789.eE").find(t[end]) != std::string::npos) ++end;
    if (end == i) fail("bad value");
    v.kind = JValue::Kind::Number;
    v.n = std::stod(t.substr(i, end - i));
    i = end;
    return v;
  }
};

}  // namespace

const JValue& JValue::operator[](const std::string& key) const {
  // A static value, so the reference returned for an absent key stays valid and lookups can be
  // chained through it.
  static const JValue null;
  for (auto& m : members)
    if (m.first == key) return m.second;
  return null;
}

bool JValue::has(const std::string& key) const {
  for (auto& m : members)
    if (m.first == key) return true;
  return false;
}

JValue parseJson(const std::string& text) {
  Parser p{text};
  JValue v = p.value();
  p.ws();
  if (p.i != text.size()) p.fail("trailing characters");
  return v;
}

std::vector<JValue> parseLines(const std::string& text) {
  std::vector<JValue> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(parseJson(line));
  return out;
}

void writePdf(const std::string& path, const std::vector<PageSpec>& pages) {
  QPDF q;
  q.emptyPDF();
  QPDFPageDocumentHelper helper(q);
  for (const PageSpec& p : pages) {
    std::ostringstream d;
    d << "<< /Type /Page /MediaBox [0 0 " << p.mediaW << " " << p.mediaH << "]";
    if (p.crop[0] || p.crop[1] || p.crop[2] || p.crop[3])
      d << " /CropBox [" << p.crop[0] << " " << p.crop[1] << " " << p.crop[2] << " " << p.crop[3] << "]";
    if (p.rotate) d << " /Rotate " << p.rotate;
    d << " /Resources " << p.resources << " " << p.extra << " >>";
    // Parsing the assembled text lets extra and resources hold PDF syntax as it is; the content is
    // added afterwards because a stream must belong to q.
    QPDFObjectHandle page = QPDFObjectHandle::parse(d.str());
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, p.content));
    helper.addPage(q.makeIndirectObject(page), false);
  }
  QPDFWriter w(q, path.c_str());
  w.write();
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestro-host-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, zero-ended copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error code remove_all reports instead of throwing, as a destructor must not let an
  // exception out.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string runCommand(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // A command ended by a signal has no exit status and gives -1.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace hosttest
