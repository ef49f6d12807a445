// Modal dialogs of the block plug-in's service. The toolkit starts once per
// process, so the case runs in a child process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <wx/dialog.h>

#include "service/CService.h"
#include "service/toolkit_host.h"

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {

bool gFailed = false;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        gFailed = true;
    }
}

#define CHECK(cond) Check((cond), #cond)

void ModalDialogIsCentredAndGivesItsResult()
{
    ToolkitMarkEmbedded();
    if (!ToolkitInitialize()) {
        std::fprintf(stderr, "no display\n");
        std::exit(1);
    }
    ToolkitCreateFrameAndLoop();
    CHECK(Service.InvokeModalDialog(nullptr) == wxID_CANCEL);

    const int codes[] = {wxID_OK, wxID_CANCEL, 4711};
    for (int code : codes) {
        auto* dialog = new wxDialog(mainFrame, wxID_ANY, "Dialog", wxPoint(3, 4), wxSize(200, 100));
        Service.SetDialogIcon(dialog);
        dialog->CallAfter([dialog, code] { dialog->EndModal(code); });
        CHECK(Service.InvokeModalDialog(dialog, true) == code);
        CHECK(dialog->GetPosition() != wxPoint(3, 4));  // centred on the screen
        dialog->Destroy();
    }
    CHECK(wxID_OK == 5100);
    ToolkitDeleteEventLoop();
    std::exit(gFailed ? 1 : 0);
}

TEST(ServiceDialogs, ModalDialogIsCentredAndGivesItsResult)
{
    EXPECT_EXIT(ModalDialogIsCentredAndGivesItsResult(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
