// The embedded UI toolkit: the application object that never runs a main
// loop, the hidden frame that parents every dialog, the active event loop.
#include <clocale>
#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"
#include "shell/commands.h"

namespace {
// Brings up wxWidgets inside a process whose main loop belongs to the host. ToolkitEmbed starts it
// unless an application object already exists, and ToolkitCreateFrameAndLoop then supplies the
// parent frame and an active event loop. Both pointers are tested for null, so repeated calls
// create nothing twice. At module teardown toolkitCleanup undoes a start made here.
class PluginApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Placed far off screen and not shown here; it serves as top window and dialog parent.
class AcrobatFrame : public wxFrame {
public:
    AcrobatFrame()
        : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxPoint(-5000, -5000), wxDefaultSize, wxDEFAULT_FRAME_STYLE,
                  wxString("frame"))
    {
    }
};

bool bStartedHere = false;

// The toolkit lives as long as the process once this module started it.
struct ToolkitCleanup {
    ~ToolkitCleanup()
    {
        // An application object started by other code in the process is left alone.
        if (!bStartedHere || wxTheApp == nullptr)
            return;
        ToolkitDeleteEventLoop();
        // The frame is not deleted here: wxEntryCleanup destroys the remaining top-level windows.
        mainFrame = nullptr;
        wxEntryCleanup();
    }
} toolkitCleanup;

// Writes to stderr and returns, so a failed assertion opens no dialog.
void EmbeddedAssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg)
{
    std::fprintf(stderr, "Mirrowen: toolkit assertion \"%s\" failed in %s (%s:%d) %s\n",
                 static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(msg.utf8_str()));
}
}  // namespace

// Defines wxCreateApp, used below, without a main function.
wxIMPLEMENT_APP_NO_MAIN(PluginApp);

bool ToolkitEmbed()
{
    Service.LocaleSet(0);
    bool ok = true;
    if (wxTheApp == nullptr) {
        wxApp::SetInitializerFunction(wxCreateApp);
        wxSetAssertHandler(EmbeddedAssertHandler);
        static char progName[] = "Mirrowen";
        // Static, because the toolkit may keep the argument pointers after the start.
        static char* progArgv[] = {progName, nullptr};
        int argc = 1;
        ok = wxEntryStart(argc, progArgv);
        bStartedHere = ok && wxTheApp != nullptr;
        if (!ok)
            std::fprintf(stderr, "Mirrowen: the UI toolkit could not be initialised\n");
    }
    if (wxTheApp != nullptr)
        wxTheApp->SetExitOnFrameDelete(false);
    Service.LocaleSet(1);
    const struct lconv* lc = std::localeconv();
    // A decimal point other than ".", such as ",", leads to the restore branch.
    const bool pointIsDot = lc != nullptr && lc->decimal_point != nullptr && std::strcmp(lc->decimal_point, ".") == 0;
    if (!pointIsDot)
        Service.LocaleRestore(0);
    else
        Service.LocaleSwitch(false);
    return ok;
}

void ToolkitCreateFrameAndLoop()
{
    if (wxTheApp == nullptr)
        return;
    if (mainFrame == nullptr) {
        mainFrame = new AcrobatFrame();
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
    // The active pointer is cleared first so that it does not dangle after the delete.
    if (wxEventLoopBase::GetActive() == tmpevtloop)
        wxEventLoopBase::SetActive(nullptr);
    delete tmpevtloop;
    tmpevtloop = nullptr;
}
