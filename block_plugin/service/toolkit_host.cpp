// Embedded toolkit host: application object, hidden frame, active event loop.
#include "service/toolkit_host.h"

#include <clocale>
#include <cstdio>
#include <cstring>

#include <wx/init.h>

#include <dlfcn.h>

#include "service/CService.h"

wxPoint offscreenPoint(-5000, -5000);
AcrobatFrame* mainFrame = nullptr;
wxEventLoopBase* tmpevtloop = nullptr;

namespace {
bool bEmbedded = false;
// The toolkit was started by this module (and not by another plug-in).
bool bStartedHere = false;

// The toolkit lives as long as the module. The module never leaves memory
// before the process ends, so the toolkit is cleaned up at exit, after the
// host has unloaded every plug-in.
struct ToolkitCleanup {
    ~ToolkitCleanup()
    {
        if (!bStartedHere || wxTheApp == nullptr)
            return;
        ToolkitDeleteEventLoop();
        mainFrame = nullptr;  // destroyed with the other top-level windows
        wxEntryCleanup();
        bStartedHere = false;
    }
} toolkitCleanup;

// Toolkit assertions must never open a message box inside the host: they go
// to the error stream instead.
void EmbeddedAssertHandler(const wxString& file, int line, const wxString& func,
                           const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "Calvetta: toolkit assertion \"%s\" failed in %s (%s:%d) %s\n",
                 static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(msg.utf8_str()));
}
}  // namespace

// Asks the toolkit's GTK port (already loaded with the toolkit) whether it
// holds a display connection.
static bool HasDisplayConnection()
{
    void* gdk = ::dlopen("libgdk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gdk == nullptr)
        return true;  // another port: it reports its own failures
    using DefaultDisplayProc = void* (*)();
    auto proc = reinterpret_cast<DefaultDisplayProc>(::dlsym(gdk, "gdk_display_get_default"));
    const bool connected = proc == nullptr || proc() != nullptr;
    ::dlclose(gdk);
    return connected;
}

wxBEGIN_EVENT_TABLE(PluginApp, wxApp)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(AcrobatFrame, wxFrame)
wxEND_EVENT_TABLE()

// Defines wxCreateApp (build-options check, then a new PluginApp) and sets it
// as the toolkit's application factory when the module is loaded.
wxIMPLEMENT_APP_NO_MAIN(PluginApp);

bool PluginApp::OnInit()
{
    return true;
}

AcrobatFrame::AcrobatFrame()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, offscreenPoint, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, wxString("frame"))
{
}

void ToolkitMarkEmbedded()
{
    bEmbedded = true;
}

bool ToolkitIsEmbedded()
{
    return bEmbedded;
}

bool ToolkitStart()
{
    // Another module may have replaced the factory since we were loaded.
    wxApp::SetInitializerFunction(wxCreateApp);
    wxSetAssertHandler(EmbeddedAssertHandler);
    static char progName[] = "Calvetta";
    static char* progArgv[] = {progName, nullptr};
    int argc = 1;
    if (!wxEntryStart(argc, progArgv))
        return false;
    // Without a display connection the toolkit starts but cannot make a
    // single window; it is of no use to the host then.
    if (!HasDisplayConnection()) {
        wxEntryCleanup();
        return false;
    }
    return true;
}

bool ToolkitInitialize(bool (*start)())
{
    Service.LocaleSet(0);

    bool ok = true;
    if (wxTheApp == nullptr) {
        ok = (start != nullptr ? start : ToolkitStart)();
        bStartedHere = ok && wxTheApp != nullptr;
        if (!ok)
            std::fprintf(stderr, "Calvetta: the UI toolkit could not be initialised\n");
    }
    if (ok && wxTheApp != nullptr && bEmbedded)
        wxTheApp->SetExitOnFrameDelete(false);

    const struct lconv* lc = std::localeconv();
    const bool pointIsDot = lc != nullptr && lc->decimal_point != nullptr &&
                            std::strcmp(lc->decimal_point, ".") == 0;
    Service.LocaleSet(1);
    if (pointIsDot)
        Service.LocaleSwitch(false);
    else
        Service.LocaleRestore(0);
    return ok;
}

void ToolkitCreateFrameAndLoop()
{
    if (mainFrame == nullptr) {
        mainFrame = new AcrobatFrame();
        if (wxTheApp != nullptr)
            wxTheApp->SetTopWindow(mainFrame);
    }
    if (tmpevtloop == nullptr) {
        tmpevtloop = new wxGUIEventLoop();
        wxEventLoopBase::SetActive(tmpevtloop);
    }
}

void ToolkitDeleteEventLoop()
{
    if (tmpevtloop == nullptr)
        return;
    if (wxEventLoopBase::GetActive() == tmpevtloop)
        wxEventLoopBase::SetActive(nullptr);
    delete tmpevtloop;
    tmpevtloop = nullptr;
}
