// plughost runner and a small JSON reader for its events.
#include "plughost_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kestro_host/Utf8.hpp"

// Runs the plughost program on a script in a child process and turns what it prints into values a
// test can check. Each run gets a temporary folder for the script, the captured output and, unless
// the caller names a folder, the plug-in modules. Standard output is read as one JSON value per
// line by a small recursive parser, and those values are the events that the filters and the gtest
// wrapper work from. A child that cannot start or a line that cannot be parsed throws, after the
// temporary folder is removed.
extern char** environ;

namespace {
// What a lookup of an absent member returns. It lives as long as the program, so operator[] can
// hand out a reference to it, and lookups can be chained through a member that is not there.
const Json kNullJson;

// Recursive-descent reader over one string. pos_ is the next byte to read, and the reading methods
// leave it just past what they consumed. The string is held by reference and must outlive the
// parser. Errors throw, so no partial value gets out.
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    Json Parse()
    {
        Json v = Value(0);
        // Only white space may follow the value: a line such as "{} {}" fails here instead of
        // losing its second value.
        Skip();
        if (pos_ != s_.size())
            Fail("trailing text");
        return v;
    }

private:
    [[noreturn]] void Fail(const char* what)
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(pos_) +
                                 " in " + s_);
    }

    void Skip()
    {
        while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_]) != nullptr)
            ++pos_;
    }

    bool Eat(const char* word)
    {
        const size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0)
            return false;
        pos_ += n;
        return true;
    }

    static void AppendUtf8(std::string& out, unsigned cp) { kestro_host::appendUtf8(out, cp); }

    unsigned Hex4()
    {
        // Checked once for all four digits, so the loop needs no test of its own. Example: "00e9"
        // shifts in 0, 0, 0xE and 9 and gives 0xE9.
        if (pos_ + 4 > s_.size())
            Fail("short escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("bad escape");
        }
        return v;
    }

    std::string String()
    {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= s_.size())
                Fail("unterminated string");
            const char c = s_[pos_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                Fail("unterminated escape");
            const char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && Eat("\\u")) {
                    const unsigned lo = Hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                AppendUtf8(out, cp);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }

    Json Value(int depth)
    {
        // Bounds the recursion and with it the stack. The outermost value is at depth 0, so 65
        // nested arrays still parse, the innermost at 64, and a value inside that one fails.
        if (depth > 64)
            Fail("too deep");
        Skip();
        if (pos_ >= s_.size())
            Fail("missing value");
        Json v;
        const char c = s_[pos_];
        if (c == '{') {
            v.type = Json::kObject;
            ++pos_;
            Skip();
            // The empty object needs an exit of its own, because the loop below demands a key each
            // time round. That is also why a trailing comma, as in {"a":1,}, fails.
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return v;
            }
            while (true) {
                Skip();
                if (pos_ >= s_.size() || s_[pos_] != '"')
                    Fail("expected key");
                std::string key = String();
                Skip();
                if (pos_ >= s_.size() || s_[pos_++] != ':')
                    Fail("expected colon");
                // A repeated key is stored again, not replaced; operator[] then returns the first
                // one.
                v.members.emplace_back(std::move(key), Value(depth + 1));
                Skip();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == '}') {
                    ++pos_;
                    return v;
                }
                Fail("expected , or }");
            }
        }
        if (c == '[') {
            v.type = Json::kArray;
            ++pos_;
            Skip();
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return v;
            }
            while (true) {
                v.items.push_back(Value(depth + 1));
                Skip();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ']') {
                    ++pos_;
                    return v;
                }
                Fail("expected , or ]");
            }
        }
        if (c == '"') {
            v.type = Json::kString;
            v.text = String();
            return v;
        }
        if (Eat("true")) {
            v.type = Json::kBool;
            v.boolean = true;
            return v;
        }
        if (Eat("false")) {
            v.type = Json::kBool;
            return v;
        }
        // null returns v as constructed, the same state as kNullJson. Through operator[] a null
        // member and an absent one therefore look alike; Has tells them apart.
        if (Eat("null"))
            return v;
        // c_str() ends in a zero byte, where strtod stops at the latest. If it makes no progress,
        // the text here starts no value at all, such as a stray comma.
        const char* begin = s_.c_str() + pos_;
        char* end = nullptr;
        v.number = std::strtod(begin, &end);
        if (end == begin)
            Fail("bad value");
        v.type = Json::kNumber;
        pos_ += static_cast<size_t>(end - begin);
        return v;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One plughost run of the script, its output in the files named.
PlughostResult SpawnPlughost(const std::filesystem::path& plugins,
                             const std::filesystem::path& scriptPath,
                             const std::filesystem::path& outPath,
                             const std::filesystem::path& errPath, const PlughostOptions& options,
                             bool symbolize)
{
    // Later assignments replace earlier ones: first the inherited environment, then the leak
    // checker's options, then the caller's variables, which win over both.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    env["LSAN_OPTIONS"] = std::string("suppressions=") + LSAN_SUPPRESSIONS + ":print_suppressions=0" +
                          (symbolize ? "" : ":symbolize=0");
    for (const auto& [k, v] : options.env)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    // envp points into envStrings, so that vector must be complete first: a later push_back could
    // move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string exe = PLUGHOST_PATH;
    std::string arg1 = "--plugins";
    std::string arg2 = plugins.string();
    std::string arg3 = scriptPath.string();
    // The scripts answer the plug-ins' dialogs themselves (dialog and
    // dialogdefault lines); an unanswered dialog is cancelled.
    std::vector<char*> argv = {exe.data(), arg1.data(), arg2.data()};
    argv.push_back(arg3.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input the child cannot wait for the terminal. Output goes to files
    // and not to pipes, so the child cannot block on a full pipe while the parent only waits for
    // it to end.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start plughost");
    int status = 0;
    // A signal can interrupt the wait and make it return -1 while the child still runs, so it is
    // repeated.
    while (::waitpid(pid, &status, 0) < 0) {
    }

    PlughostResult result;
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGSEGV, 11, gives
    // 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.stdoutText = ReadFile(outPath);
    result.stderrText = ReadFile(errPath);
    std::istringstream lines(result.stdoutText);
    std::string line;
    // Blank lines are passed over, since the parser throws on a text without a value.
    while (std::getline(lines, line))
        if (!line.empty())
            result.events.push_back(ParseJson(line));
    return result;
}

}  // namespace

const Json& Json::operator[](const std::string& key) const
{
    for (const auto& m : members)
        if (m.first == key)
            return m.second;
    return kNullJson;
}

bool Json::Has(const std::string& key) const
{
    for (const auto& m : members)
        if (m.first == key)
            return true;
    return false;
}

std::string Json::Path() const
{
    std::string out;
    for (const Json& item : items) {
        if (!out.empty())
            out += " > ";
        out += item.text;
    }
    return out;
}

Json ParseJson(const std::string& text)
{
    return Parser(text).Parse();
}

std::vector<Json> PlughostResult::Of(const std::string& kind) const
{
    std::vector<Json> out;
    for (const Json& e : events)
        if (e["event"].Str() == kind)
            out.push_back(e);
    return out;
}

std::vector<Json> PlughostResult::Alerts() const
{
    return Of("alert");
}

std::vector<std::string> PlughostResult::AlertTexts() const
{
    std::vector<std::string> out;
    for (const Json& e : Alerts())
        out.push_back(e["text"].Str());
    return out;
}

std::string BuiltPluginDir()
{
    return std::string(KESTRO_BINARY_DIR) + "/plugins";
}

PlughostResult RunPlughost(const std::string& script, const PlughostOptions& options)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the name over the X's in place, so this must be a writable array; dir points
    // into it.
    char pattern[] = "/tmp/calvetta-test-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    const fs::path work(dir);
    const fs::path plugins = options.pluginFolder.empty() ? work / "plugins" : fs::path(options.pluginFolder);
    fs::create_directories(plugins);
    // A folder of the caller's may hold the modules of an earlier run.
    for (const std::string& module : options.modules)
        fs::remove(plugins / module);
    for (const std::string& path : options.otherModules)
        fs::remove(plugins / fs::path(path).filename());
    for (const auto& copy : options.copies)
        fs::remove(plugins / copy.second);
    // create_symlink and copy_file throw when the name is taken, so the names had to be cleared
    // first. Removing an old link leaves its target alone.
    for (const std::string& module : options.modules)
        fs::create_symlink(fs::path(BuiltPluginDir()) / module, plugins / module);
    for (const std::string& path : options.otherModules)
        fs::create_symlink(path, plugins / fs::path(path).filename());
    for (const auto& [module, name] : options.copies)
        fs::copy_file(fs::path(BuiltPluginDir()) / module, plugins / name);
    const fs::path scriptPath = work / "script.txt";
    {
        // The inner scope closes the file, so the script is fully written before the child opens
        // it.
        std::ofstream out(scriptPath);
        out << script;
    }
    const fs::path outPath = work / "stdout.txt";
    const fs::path errPath = work / "stderr.txt";
    // Leaks of the third-party libraries that the toolkit starts are not
    // ours. Their suppressions go by module, so the leak check needs no
    // symbols: reading the sanitizer runtime's own debug information took a
    // third of every run. A run with a sanitizer's report is run once more
    // with symbols, for a report to read.
    PlughostResult result;
    try {
        result = SpawnPlughost(plugins, scriptPath, outPath, errPath, options, false);
        if (result.stderrText.find("Sanitizer") != std::string::npos ||
            result.stderrText.find("runtime error:") != std::string::npos) {
            // This run overwrites the output files of the first. Only its stderr is used; exit
            // code and events stay those of the first run.
            const PlughostResult again = SpawnPlughost(plugins, scriptPath, outPath, errPath, options, true);
            result.stderrText += "\n(the same run with symbols:)\n" + again.stderrText;
        }
    } catch (...) {
        fs::remove_all(work);
        throw;
    }
    // remove_all deletes symbolic links and not what they point to, so the built modules survive.
    fs::remove_all(work);
    return result;
}

PlughostResult RunScript(const std::string& script, const PlughostOptions& options)
{
    // Both checks below are non-fatal: the test is marked as failed but still gets the result.
    PlughostResult r = RunPlughost(script, options);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    return r;
}
