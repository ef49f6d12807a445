/* libFuzzer target: the block plug-in's preview configuration loader. The
 * input is written to disk as a configuration file and loaded into an
 * options collection holding the defaults, over the host stand-in. What
 * was loaded is saved and loaded again: a file the plug-in writes itself
 * must always read back. */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kestro_host/HostControl.hpp"
#include "preview/CPreviewOptionsCollection.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

// The extension handle that the module glue would define.
ASExtension gExtensionID = nullptr;

namespace {

// The settings the loader may take from a file, back to their defaults.
void ClearSettings()
{
    for (const char* key : {"CloseOnApply", "ShowBaseFonts", "ControlByClick", "DetectFonts", "KeyAccelerator"})
        Service.SetConfigurationValue(key, "");
}

const CPreviewOptionsCollection& Defaults()
{
    static const CPreviewOptionsCollection* defaults = [] {
        kestro_host::resetHost();
        kestro_host::setEventSink([](const std::string&) {});
        localResources = englResources;
        Service.PreloadResourceStrings();
        Service.SetDelimiter();
        cDecimalSeparator = '.';
        nAdobeMajorVersion = 9;
        ClearSettings();
        return new CPreviewOptionsCollection();
    }();
    return *defaults;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const CPreviewOptionsCollection& defaults = Defaults();
    static const std::string stem = "/tmp/fuzz_preview_config_" + std::to_string(::getpid());
    const std::string path = stem + ".QFSoptions";
    const std::string saved = stem + "_saved.QFSoptions";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        ClearSettings();
        CPreviewOptionsCollection loaded(&defaults);
        if (loaded.LoadConfiguration(path, (size & 1) != 0) == 0) {
            loaded.SaveConfiguration(saved);
            ClearSettings();
            CPreviewOptionsCollection again(&defaults);
            if (again.LoadConfiguration(saved, false) != 0) {
                std::fprintf(stderr, "a saved configuration does not load again\n");
                std::abort();
            }
        }
    } catch (const kestro_host::ScriptError&) {
    }
    kestro_host::resetHost();
    kestro_host::setEventSink([](const std::string&) {});
    std::remove(path.c_str());
    std::remove(saved.c_str());
    return 0;
}
