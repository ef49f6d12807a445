// The embedded toolkit in-process: locale kept around its start, the hidden
// frame and the active event loop. The toolkit starts once per process, so
// every case runs in a child process of its own.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/CService.h"
#include "service/toolkit_host.h"

// LeakSanitizer finds this function by name at start-up, so it needs C linkage and this exact
// spelling. LSAN_SUPPRESSIONS must be a string literal set by the build, because it is joined to
// its neighbours at compile time.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {

bool gFailed = false;

// Records a failure and goes on, so one child run can report several failed checks on stderr
// before Finish turns the flag into the exit code.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        gFailed = true;
    }
}

#define CHECK(cond) Check((cond), #cond)

// Ends the child with 1 after a failed check and with 0 otherwise. Each case has to leave through
// here: EXPECT_EXIT reports a failure when its statement returns instead of exiting, and the
// parent judges the checks by this code.
[[noreturn]] void Finish()
{
    std::exit(gFailed ? 1 : 0);
}

std::string CurrentLocale()
{
    const char* name = std::setlocale(LC_ALL, nullptr);
    return name != nullptr ? name : "";
}

// Probes by switching and switching back, because this runs in the parent process, whose locale
// the child processes can inherit. The old name is held as a std::string, since a further
// setlocale call may overwrite the buffer it returned.
bool HaveGermanLocale()
{
    const std::string saved = CurrentLocale();
    const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return ok;
}

// A toolkit whose start switches the process to the user's German locale,
// as toolkits that honour the environment do.
bool StartSwitchingToGerman()
{
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    return ToolkitStart();
}

void LocaleRestoredWhenStartChangedIt()
{
    ToolkitMarkEmbedded();
    CHECK(ToolkitInitialize(StartSwitchingToGerman));
    // Slot 0 holds the locale from before the start and slot 1 the one the start left behind,
    // while the process itself must be back in "C".
    CHECK(Service.GetSavedLocale(0) == "C");
    CHECK(Service.GetSavedLocale(1) == "de_DE.UTF-8");
    CHECK(CurrentLocale() == "C");
    CHECK(FindDecimalSeparator() == '.');
    Finish();
}

void UserLocaleKeptWhenStartedUnderIt()
{
    // Set before the start, so German is already in force: both slots agree and the comma stays
    // the separator.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    ToolkitMarkEmbedded();
    CHECK(ToolkitInitialize());
    CHECK(Service.GetSavedLocale(0) == "de_DE.UTF-8");
    CHECK(Service.GetSavedLocale(1) == "de_DE.UTF-8");
    CHECK(CurrentLocale() == "de_DE.UTF-8");
    CHECK(FindDecimalSeparator() == ',');
    Finish();
}

void CPointTurnsSwitchingOff()
{
    ToolkitMarkEmbedded();
    CHECK(ToolkitInitialize());
    CHECK(!Service.IsLocaleSwitch());
    CHECK(CurrentLocale() == "C");
    Finish();
}

void HiddenFrameAndActiveLoop()
{
    ToolkitMarkEmbedded();
    CHECK(ToolkitInitialize());
    CHECK(dynamic_cast<PluginApp*>(wxTheApp) != nullptr);
    CHECK(wxTheApp != nullptr && !wxTheApp->GetExitOnFrameDelete());
    ToolkitCreateFrameAndLoop();
    CHECK(mainFrame != nullptr);
    if (mainFrame != nullptr) {
        CHECK(!mainFrame->IsShown());
        CHECK(mainFrame->GetPosition() == wxPoint(-5000, -5000));
        CHECK(mainFrame->GetName() == "frame");
        CHECK(mainFrame->GetTitle().empty());
        CHECK(mainFrame->GetParent() == nullptr);
        CHECK(wxTheApp->GetTopWindow() == mainFrame);
    }
    CHECK(tmpevtloop != nullptr);
    CHECK(wxEventLoopBase::GetActive() == tmpevtloop);

    // Made once: a second call keeps both.
    AcrobatFrame* frame = mainFrame;
    wxEventLoopBase* loop = tmpevtloop;
    ToolkitCreateFrameAndLoop();
    CHECK(mainFrame == frame);
    CHECK(tmpevtloop == loop);

    // Deleting must also clear the active loop, otherwise wxWidgets would keep a pointer to a
    // deleted object.
    ToolkitDeleteEventLoop();
    CHECK(tmpevtloop == nullptr);
    CHECK(wxEventLoopBase::GetActive() == nullptr);
    ToolkitDeleteEventLoop();  // nothing left to delete
    Finish();
}

void NoDisplayFailsCleanly()
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ToolkitMarkEmbedded();
    CHECK(!ToolkitInitialize());
    CHECK(CurrentLocale() == "C");
    Finish();
}

TEST(ToolkitHost, LocaleRestoredWhenTheToolkitStartChangedIt)
{
    if (!HaveGermanLocale())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    EXPECT_EXIT(LocaleRestoredWhenStartChangedIt(), ::testing::ExitedWithCode(0), "");
}

TEST(ToolkitHost, UserLocaleKeptWhenTheHostRunsUnderIt)
{
    if (!HaveGermanLocale())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    EXPECT_EXIT(UserLocaleKeptWhenStartedUnderIt(), ::testing::ExitedWithCode(0), "");
}

TEST(ToolkitHost, DecimalPointOfCTurnsLocaleSwitchingOff)
{
    EXPECT_EXIT(CPointTurnsSwitchingOff(), ::testing::ExitedWithCode(0), "");
}

TEST(ToolkitHost, HiddenFrameOffScreenAndActiveEventLoop)
{
    EXPECT_EXIT(HiddenFrameAndActiveLoop(), ::testing::ExitedWithCode(0), "");
}

TEST(ToolkitHost, WithoutDisplayTheStartFailsWithoutCrashing)
{
    EXPECT_EXIT(NoDisplayFailsCleanly(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
