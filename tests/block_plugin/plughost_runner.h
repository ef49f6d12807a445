// Runs plughost on a script and reads back its JSON Lines events.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// A parsed JSON value.
struct Json {
    enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Member by key; a null value when absent.
    const Json& operator[](const std::string& key) const;
    bool Has(const std::string& key) const;
    std::string Str() const { return type == kString ? text : std::string(); }
    int Int() const { return static_cast<int>(number); }
    // Array of strings joined with " > ".
    std::string Path() const;
};

// Parses one JSON text; throws std::runtime_error on malformed input.
Json ParseJson(const std::string& text);

struct PlughostResult {
    int exitCode = -1;
    std::vector<Json> events;
    std::string stdoutText;
    std::string stderrText;

    // Events of one kind, in order.
    std::vector<Json> Of(const std::string& kind) const;
    // The alert events.
    std::vector<Json> Alerts() const;
    // Their texts.
    std::vector<std::string> AlertTexts() const;
};

struct PlughostOptions {
    // Environment entries added to (or replacing those of) the test's own.
    std::map<std::string, std::string> env;
    // Modules linked into the private plug-in folder (default: Calvetta only).
    std::vector<std::string> modules = {"Calvetta.so"};
    // Extra modules copied in as (built module, name in the folder): a copy
    // is a module of its own to the loader.
    std::vector<std::pair<std::string, std::string>> copies;
    // Modules of other folders (full paths) linked in under their own names.
    std::vector<std::string> otherModules;
    // The plug-in folder, kept after the run with what the plug-ins wrote
    // into it (default: a private folder removed afterwards).
    std::string pluginFolder;
};

// Writes the script to a file, runs plughost with --plugins on a private
// folder that holds only the wanted modules, and collects its output.
PlughostResult RunPlughost(const std::string& script, const PlughostOptions& options = {});

// RunPlughost that fails the test when plughost exits non-zero or reports
// an "error" event.
PlughostResult RunScript(const std::string& script, const PlughostOptions& options = {});

// Path of the plug-in folder the build puts modules into.
std::string BuiltPluginDir();
