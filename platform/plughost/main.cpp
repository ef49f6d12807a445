// plughost: runs the plug-ins inside the host stand-in, driven by a script,
// and prints what happened as JSON Lines.
//
//   plughost [--plugins DIR] [SCRIPT]
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kestro_host/HostControl.hpp"
#include "kestro_host/Utf8.hpp"

using kestro_host::ScriptError;
using kestro_host::appendUtf8;

namespace {

// Reads the four hex digits at i and leaves i just past them, so the caller goes on with whatever
// follows the escape. The length is tested first, which keeps every s[i++] inside the string. Each
// digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 0xe, then 0xe9.
unsigned hex4(const std::string& s, size_t& i) {
  if (i + 4 > s.size()) throw ScriptError("bad \\u escape");
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = s[i++];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else throw ScriptError("bad \\u escape");
  }
  return v;
}

// Splits a line into words: blanks separate, "#" starts a comment, a word in
// double quotes is a JSON string.
std::vector<std::string> splitWords(const std::string& line) {
  // Stays empty for a blank or comment-only line, which the caller has to test before it looks at
  // the first word.
  std::vector<std::string> words;
  size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A "#" opens a comment only where a word could start. Inside an unquoted word it is an
    // ordinary character, so a#b is one word; directly after a closing quote it starts a comment.
    if (c == '#') break;
    std::string w;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          w += d;
          continue;
        }
        // A backslash as the last character leaves closed false, so the line ends up reported as
        // an unterminated string.
        if (i >= n) break;
        char e = line[i++];
        switch (e) {
          case '"': w += '"'; break;
          case '\\': w += '\\'; break;
          case '/': w += '/'; break;
          case 'b': w += '\b'; break;
          case 'f': w += '\f'; break;
          case 'n': w += '\n'; break;
          case 'r': w += '\r'; break;
          case 't': w += '\t'; break;
          case 'u': {
            unsigned cp = hex4(line, i);
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && line[i] == '\\' && line[i + 1] == 'u') {
              i += 2;
              unsigned lo = hex4(line, i);
              if (lo < 0xDC00 || lo >= 0xE000) throw ScriptError("bad surrogate pair in a string");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xD800 && cp < 0xE000) {
              // Reached by a low surrogate that comes first or a high one without a partner.
              // Throwing here matters because appendUtf8 would quietly turn it into U+FFFD.
              throw ScriptError("bad surrogate in a string");
            }
            appendUtf8(w, cp);
            break;
          }
          default: throw ScriptError(std::string("bad escape \\") + e + " in a string");
        }
      }
      if (!closed) throw ScriptError("unterminated string");
      // Without this test "a"b would silently become two words, since the next turn of the loop
      // would start a new word at b.
      if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
        throw ScriptError("a quoted word must end at a blank");
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    // A quoted empty word "" is kept as a word of its own, so it counts as an argument.
    words.push_back(w);
  }
  return words;
}

// Accepts a decimal number only when strtol consumes the whole word: "12x" stops at the x and is
// refused, "010" is ten. errno has to be cleared first because strtol sets it on overflow but does
// not reset it on success. The empty word needs its own test, as strtol then leaves end at the
// terminating zero, just as after a good number.
long parseInt(const std::string& s, const char* what) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno) throw ScriptError(std::string("bad ") + what + ": " + s);
  return v;
}

double parseNumber(const std::string& s, const char* what) {
  char* end = nullptr;
  // Script numbers always use the C convention, whatever the locale.
  std::string c = s;
  // The script's "locale" command can switch the process to a locale with a decimal comma, in
  // which plain strtod would stop at the point of "1.5". The private C locale object avoids that
  // without touching the global setting.
  locale_t cl = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  double v = strtod_l(c.c_str(), &end, cl);
  // Freed before the check below, so that the throw does not leak it.
  freelocale(cl);
  if (s.empty() || *end) throw ScriptError(std::string("bad ") + what + ": " + s);
  return v;
}

// Counts the words after the command name. w must hold at least the command, since the size is
// unsigned and 0 - 1 would wrap round.
void needArgs(const std::vector<std::string>& w, size_t min, size_t max) {
  size_t args = w.size() - 1;
  if (args < min || args > max) throw ScriptError("wrong number of arguments for " + w[0]);
}

// Modifier words and "count=N" after the coordinates of a mouse command.
AVFlagBits32 parseMods(const std::vector<std::string>& w, size_t from, int* count) {
  // from is the index of the first word after the fixed arguments: 3 for a click, 5 for a drag, 2
  // for a key. A null count means that the command takes no click count, and "count=2" is then
  // refused as an unknown modifier.
  AVFlagBits32 mods = 0;
  for (size_t i = from; i < w.size(); ++i) {
    const std::string& m = w[i];
    if (m == "shift") mods |= AV_TOOL_SHIFT;
    else if (m == "option") mods |= AV_TOOL_OPTION;
    else if (m == "control") mods |= AV_TOOL_CONTROL;
    else if (m == "command") mods |= AV_TOOL_COMMAND;
    else if (count && m.rfind("count=", 0) == 0) {
      // Position 6 is just behind "count=". A bare "count=" yields an empty string, which parseInt
      // refuses.
      long n = parseInt(m.substr(6), "click count");
      if (n < 1 || n > 100) throw ScriptError("bad click count: " + m);
      *count = static_cast<int>(n);
    } else {
      throw ScriptError("unknown modifier " + m);
    }
  }
  return mods;
}

// A key: one character, a key name, or a number of two or more digits.
ASUns16 parseKey(const std::string& k) {
  static const std::pair<const char*, ASUns16> names[] = {
      {"enter", AV_KEY_ENTER}, {"backspace", AV_KEY_BACKSPACE}, {"tab", AV_KEY_TAB},   {"left", AV_KEY_LEFT},
      {"right", AV_KEY_RIGHT}, {"up", AV_KEY_UP},               {"down", AV_KEY_DOWN}, {"space", AV_KEY_SPACE},
      {"escape", AV_KEY_ESCAPE}, {"return", AV_KEY_RETURN},     {"delete", AV_KEY_DELETE}};
  // Names are tried first; otherwise "tab" or "up" would fall through to the number parser and be
  // refused.
  for (auto& n : names)
    if (k == n.first) return n.second;
  auto* u = reinterpret_cast<const unsigned char*>(k.c_str());
  // A single digit is a character, not a number: "5" gives 0x35, while "65" goes on to parseInt
  // and gives 65.
  if (k.size() == 1) return u[0];
  // Two-byte and three-byte UTF-8 characters are decoded by hand into one 16-bit key. The bytes C3
  // A9 give (3 << 6) | 0x29 = 0xE9, and E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC. ASCII digits
  // do not match the lead-byte masks, so "10" and "100" still reach parseInt. A four-byte
  // character would not fit in 16 bits and ends there as a bad key.
  if (k.size() == 2 && (u[0] & 0xE0) == 0xC0) return static_cast<ASUns16>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
  if (k.size() == 3 && (u[0] & 0xF0) == 0xE0)
    return static_cast<ASUns16>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
  long n = parseInt(k, "key");
  if (n < 0 || n > 0xFFFF) throw ScriptError("bad key: " + k);
  return static_cast<ASUns16>(n);
}

// Carries out script lines one at a time and keeps what must last between them: the folder still
// to be loaded and whether the host has quit. Failures leave as exceptions, which main turns into
// events and an exit status.
struct Runner {
  std::string pendingPlugins;   // --plugins folder, loaded before the first non-setting command
  bool quitDone = false;

  // The plug-ins of --plugins load before the first command that is not a
  // host setting; their events belong to no script line (line 0).
  void loadPending() {
    // Empty means that no folder was given or that it has been loaded already, so repeated calls
    // do nothing.
    if (pendingPlugins.empty()) return;
    std::string dir = pendingPlugins;
    // Cleared before loading, so that a load that throws is not tried again by a later call.
    pendingPlugins.clear();
    int line = kestro_host::scriptLine();
    kestro_host::setScriptLine(0);
    try {
      kestro_host::loadPlugins(dir);
    } catch (...) {
      // The script line is put back on failure too, so the error that main records carries the
      // line that triggered the load.
      kestro_host::setScriptLine(line);
      throw;
    }
    kestro_host::setScriptLine(line);
  }

  // Needs at least one word. The order of the blocks matters: host settings come first and return
  // before loadPending, because they only affect plug-ins loaded afterwards. A new setting command
  // therefore belongs above that call, and a command that acts on documents or plug-ins below it.
  void run(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (quitDone) throw ScriptError("the host has quit");
    if (cmd == "version") {
      needArgs(w, 2, 2);
      kestro_host::setVersion(static_cast<int>(parseInt(w[1], "version")), static_cast<int>(parseInt(w[2], "version")));
      return;
    }
    if (cmd == "language") {
      needArgs(w, 1, 1);
      kestro_host::setLanguage(w[1]);
      return;
    }
    if (cmd == "locale") {
      needArgs(w, 1, 1);
      // setlocale returns null for a locale the system does not have. The environment variable is
      // changed only after that test, so a refused name leaves it alone; child processes started
      // later inherit the new value.
      if (!std::setlocale(LC_ALL, w[1].c_str())) throw ScriptError("unknown locale " + w[1]);
      ::setenv("LC_ALL", w[1].c_str(), 1);
      return;
    }
    if (cmd == "units") {
      needArgs(w, 1, 1);
      static const char* names[] = {"pt", "in", "mm", "cm", "pica"};
      // The index is the code passed to setPageUnits, so the order of names must match its
      // numbering: "mm" is found at 2.
      for (int i = 0; i < 5; ++i)
        if (w[1] == names[i]) {
          kestro_host::setPageUnits(i);
          return;
        }
      throw ScriptError("unknown units " + w[1]);
    }
    if (cmd == "withhold") {
      // withhold NAME: the host does not offer its function table NAME.
      needArgs(w, 1, 1);
      kestro_host::withholdHostTable(w[1]);
      return;
    }
    if (cmd == "dialogdefault") {
      // dialogdefault NAME BUTTON [CONTROL VALUE]...: the standing answer.
      if (w.size() < 3 || w.size() % 2 == 0) throw ScriptError("dialogdefault takes a name, a button and control-value pairs");
      kestro_host::setDialogDefault(w[1], w[2]);
      // Pairs start behind the command, name and button, so a valid line has an odd number of
      // words: 3 without settings, 5 with one pair, 7 with two.
      for (size_t k = 3; k + 1 < w.size(); k += 2) kestro_host::setDialogDefaultControl(w[1], w[k], w[k + 1]);
      return;
    }
    // Even a misspelt command triggers the load, because unknown names are only detected at the
    // end of the chain below. If loading throws, the command is not carried out.
    loadPending();
    // Once "dialog" has begun an answer, only "set" and "press" may follow until the press
    // completes it. The setting commands above have already returned and are still allowed in
    // between.
    if (kestro_host::dialogAnswerPending() && cmd != "set" && cmd != "press")
      throw ScriptError("the answer for a dialog needs a press before " + cmd);
    if (cmd == "plugins") {
      needArgs(w, 1, 1);
      kestro_host::loadPlugins(w[1]);
    } else if (cmd == "open") {
      needArgs(w, 1, 1);
      kestro_host::openDocument(w[1]);
    } else if (cmd == "front") {
      needArgs(w, 1, 1);
      kestro_host::setFrontDocument(static_cast<int>(parseInt(w[1], "document number")));
    } else if (cmd == "page") {
      needArgs(w, 1, 1);
      kestro_host::showPage(static_cast<int>(parseInt(w[1], "page number")));
    } else if (cmd == "zoom") {
      needArgs(w, 1, 1);
      kestro_host::setZoom(parseNumber(w[1], "zoom factor"));
    } else if (cmd == "save") {
      needArgs(w, 0, 1);
      // A missing path and an empty quoted one both pass "", which saves in place.
      kestro_host::saveFront(w.size() > 1 ? w[1] : std::string());
    } else if (cmd == "close") {
      needArgs(w, 0, 0);
      kestro_host::closeFront();
    } else if (cmd == "menu") {
      needArgs(w, 1, 1);
      kestro_host::chooseMenuItem(w[1]);
    } else if (cmd == "button") {
      needArgs(w, 1, 1);
      kestro_host::pressButton(w[1]);
    } else if (cmd == "tool") {
      needArgs(w, 1, 1);
      kestro_host::selectTool(w[1]);
    } else if (cmd == "answer") {
      needArgs(w, 1, 2);
      if (w.size() > 2 && w[2] != "checked") throw ScriptError("answer takes a button and optionally \"checked\"");
      // The test above allows only "checked" as third word, so its mere presence is the flag.
      kestro_host::queueAlertAnswer(static_cast<int>(parseInt(w[1], "button")), w.size() > 2);
    } else if (cmd == "dump") {
      needArgs(w, 1, 1);
      const std::string& what = w[1];
      if (what == "menus") kestro_host::dumpMenus();
      else if (what == "toolbar") kestro_host::dumpToolbar();
      else if (what == "tools") kestro_host::dumpTools();
      else if (what == "notifications") kestro_host::dumpNotifications();
      else if (what == "documents") kestro_host::dumpDocuments();
      else if (what == "draw") kestro_host::dumpDraw();
      else if (what == "blocks") kestro_host::dumpBlocks();
      else throw ScriptError("unknown dump " + what);
    } else if (cmd == "quit") {
      needArgs(w, 0, 0);
      kestro_host::quit();
      // Set only after quit has returned. From then on run refuses each further command, so a
      // script may have only blank lines and comments after "quit".
      quitDone = true;
    } else if (cmd == "click") {
      if (w.size() < 3) throw ScriptError("wrong number of arguments for click");
      int count = 1;
      AVFlagBits32 mods = parseMods(w, 3, &count);
      // Modifiers and coordinates are all parsed before the host is called, so a bad word throws
      // before a mouse event is sent. The other mouse commands work the same way.
      kestro_host::click(parseNumber(w[1], "x"), parseNumber(w[2], "y"), mods, count);
    } else if (cmd == "rclick") {
      if (w.size() < 3) throw ScriptError("wrong number of arguments for rclick");
      AVFlagBits32 mods = parseMods(w, 3, nullptr);
      kestro_host::rightClick(parseNumber(w[1], "x"), parseNumber(w[2], "y"), mods);
    } else if (cmd == "move") {
      needArgs(w, 2, 2);
      kestro_host::moveMouse(parseNumber(w[1], "x"), parseNumber(w[2], "y"));
    } else if (cmd == "drag") {
      if (w.size() < 5) throw ScriptError("wrong number of arguments for drag");
      AVFlagBits32 mods = parseMods(w, 5, nullptr);
      kestro_host::drag(parseNumber(w[1], "x"), parseNumber(w[2], "y"), parseNumber(w[3], "x"),
                        parseNumber(w[4], "y"), mods);
    } else if (cmd == "key") {
      if (w.size() < 2) throw ScriptError("wrong number of arguments for key");
      AVFlagBits32 mods = parseMods(w, 2, nullptr);
      kestro_host::keyDown(parseKey(w[1]), mods);
    } else if (cmd == "file") {
      needArgs(w, 1, 1);
      if (w[1].empty()) throw ScriptError("file takes a path or \"cancel\"");
      // The host takes an empty path as cancelling, hence the separate refusal of an empty word
      // above. A file really called cancel has to be written with a folder, as in ./cancel.
      kestro_host::queueFileAnswer(w[1] == "cancel" ? std::string() : w[1]);
    } else if (cmd == "password") {
      // The word itself never reaches a message.
      if (w.size() != 2) throw ScriptError("password takes one word");
      kestro_host::queuePassword(w[1]);
    } else if (cmd == "dialog") {
      needArgs(w, 1, 1);
      kestro_host::beginDialogAnswer(w[1]);
    } else if (cmd == "set") {
      needArgs(w, 2, 2);
      kestro_host::setDialogControl(w[1], w[2]);
    } else if (cmd == "press") {
      needArgs(w, 1, 1);
      kestro_host::pressDialogButton(w[1]);
    } else if (cmd == "dialogshot") {
      needArgs(w, 1, 1);
      kestro_host::queueDialogScreenshot(w[1]);
    } else if (cmd == "screenshot") {
      needArgs(w, 1, 1);
      kestro_host::screenshot(w[1]);
    } else {
      throw ScriptError("unknown command " + cmd);
    }
  }
};

}  // namespace

// Reads the options, runs the script line by line, then loads any plug-ins still pending and
// resets the host. The exit status is 0 for success and for the help text, and 2 for wrong usage
// or any failure recorded in status or saveFailed.
int main(int argc, char** argv) {
  Runner runner;
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option with too few values behind it fails the argc test, matches no later branch because
    // of its leading dash, and ends in the usage message.
    if (a == "--plugins" && i + 1 < argc) {
      runner.pendingPlugins = argv[++i];
    } else if (a == "--dialogdefault" && i + 2 < argc) {
      // As the script's "dialogdefault NAME BUTTON", before the first line.
      const std::string name = argv[i + 1];
      const std::string button = argv[i + 2];
      i += 2;
      kestro_host::setDialogDefault(name, button);
    } else if (a == "--dialogdefault-set" && i + 3 < argc) {
      // A control setting of that standing answer.
      const std::string name = argv[i + 1];
      const std::string control = argv[i + 2];
      const std::string value = argv[i + 3];
      i += 3;
      // The handlers of the script loop are not active yet, so a refused setting is caught here
      // and reported on standard error instead of as an event.
      try {
        kestro_host::setDialogDefaultControl(name, control, value);
      } catch (const ScriptError& e) {
        std::fprintf(stderr, "plughost: %s\n", e.what());
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: plughost [--plugins DIR] [--dialogdefault NAME BUTTON] [--dialogdefault-set NAME CONTROL VALUE] [SCRIPT]\n");
      return 0;
    } else if (scriptPath.empty() && (a.empty() || a[0] != '-' || a == "-")) {
      // Only one script is accepted; a second name falls through to the usage message. "-" stands
      // for standard input, as does giving no name.
      scriptPath = a;
    } else {
      std::fprintf(stderr, "usage: plughost [--plugins DIR] [--dialogdefault NAME BUTTON] [--dialogdefault-set NAME CONTROL VALUE] [SCRIPT]\n");
      return 2;
    }
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  if (!scriptPath.empty() && scriptPath != "-") {
    file.open(scriptPath);
    if (!file) {
      kestro_host::recordError("cannot read the script " + scriptPath);
      return 2;
    }
    in = &file;
  }
  int status = 0;
  // Kept apart from status because a nonzero status stops the loop, while a failed save must let
  // the script go on and still spoil the exit status at the end.
  bool saveFailed = false;
  std::string line;
  int lineNo = 0;
  while (std::getline(*in, line)) {
    // Counted and passed on before the line is split, so blank lines count and a quoting error is
    // reported with its own line number.
    ++lineNo;
    kestro_host::setScriptLine(lineNo);
    try {
      std::vector<std::string> words = splitWords(line);
      if (!words.empty()) {
        runner.run(words);
        // The idle round after the action: what plug-ins invalidated is painted.
        kestro_host::paintInvalidAreas();
      }
    } catch (const kestro_host::SaveError& e) {
      // The document stays open and modified: the script goes on.
      kestro_host::recordError(e.what());
      // This handler must stay ahead of the one for ScriptError, its base class, which would
      // otherwise catch the save failure and end the script.
      saveFailed = true;
    } catch (const ScriptError& e) {
      kestro_host::recordError(e.what());
      status = 2;
    } catch (const ASException& e) {
      char buf[200];
      ASGetErrorString(e.code(), buf, sizeof buf);
      kestro_host::recordError(std::string("host error: ") + buf);
      status = 2;
    } catch (const std::exception& e) {
      kestro_host::recordError(e.what());
      status = 2;
    }
    // Repairs made while the line ran (qpdf reads objects when they are
    // first used) are reported after it, also when it failed.
    try {
      kestro_host::reportRepairs();
    } catch (const std::exception& e) {
      kestro_host::recordError(e.what());
      status = 2;
    }
    if (status != 0) break;
  }
  // Catches a script that ends between "dialog" and "press". After an earlier error the check is
  // skipped, so that an answer cut short by it is not reported as a second error.
  if (status == 0 && kestro_host::dialogAnswerPending()) {
    kestro_host::recordError("the answer for a dialog has no press");
    status = 2;
  }
  // Has to be read before resetHost, since the host remembers a refused setting only until its
  // next reset.
  if (saveFailed || kestro_host::dialogAnswerRefused()) status = 2;
  // The implied quit at the end belongs to no script line.
  kestro_host::setScriptLine(0);
  try {
    // Covers a script that is empty or holds nothing but host settings: its plug-ins are loaded
    // here, so their events still appear. After a failure they are not loaded any more.
    if (status == 0) runner.loadPending();
  } catch (const ScriptError& e) {
    kestro_host::recordError(e.what());
    status = 2;
  }
  // Quits the host first, so loaded plug-ins are also unloaded when the script failed. After a
  // "quit" command this is a second quit, which the host permits.
  kestro_host::resetHost();
  return status;
}
