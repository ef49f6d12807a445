// The About box, built in code with the toolkit.
#include "shell/CBlockAboutDlg.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "kestro.hpp"
#include "service/CService.h"
#include "shell/kestro_logo.xpm.h"

const char* const kPluginVersion = "4.6p3";
const char* const kRequiredLibraryVersion = "8.0.1";

namespace {
// Serves as button id, event-table key and modal result alike, so the three must stay equal.
constexpr int kIdOk = 5100;

wxString FromUTF8(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}
}  // namespace

wxBEGIN_EVENT_TABLE(CBlockAboutDlg, wxDialog)
    EVT_BUTTON(kIdOk, CBlockAboutDlg::OnOk)
wxEND_EVENT_TABLE()

std::string CBlockAboutDlg::LibraryVersion()
{
    // The binding object lives only for this query; its exception passes through to the caller.
    kestro::Kestro binding;
    const std::wstring version = binding.get_parameter(L"version", 0);
    return wxString(version).ToStdString(wxConvUTF8);
}

CBlockAboutDlg::CBlockAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Service.GetwxStringByID(1001), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "CBlockAboutDlg")
{
    // ToolkitInitialize saved slot 1 after the toolkit's start and slot 0 before it. The dialog is
    // built under slot 1, and slot 0 must be back before control returns to the host.
    Service.LocaleRestore(1);
    auto* s0 = new wxBoxSizer(wxVERTICAL);
    auto* s1 = new wxBoxSizer(wxHORIZONTAL);
    auto* s2 = new wxBoxSizer(wxVERTICAL);
    auto* s3 = new wxBoxSizer(wxVERTICAL);
    auto* s4 = new wxBoxSizer(wxHORIZONTAL);

    // s1 sets the logo column s2 beside the text column s3; s0 stacks that row above the button
    // row s4.
    s2->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(kestro_logo)), 0, 0, 0);
    s1->Add(s2, 0, wxTOP | wxLEFT, 20);

    std::string library;
    try {
        library = LibraryVersion();
    } catch (...) {
        // The locale is put back before the error leaves, as the line at the end of the
        // constructor is not reached.
        Service.LocaleRestore(0);
        throw;
    }
    // String 1139 must take two string arguments in this order, and string 1314 one; a translation
    // has to keep them.
    const wxString line1 = wxString::Format(Service.GetwxStringByID(1139), kPluginVersion,
                                            FromUTF8(library));
    const wxString line2 = wxString::Format(Service.GetwxStringByID(1314), kRequiredLibraryVersion);
    const wxString line3 = FromUTF8(Service.GetRequiredAcrobatVersionMessage());
    for (const wxString& line : {line1, line2, line3})
        s3->Add(new wxStaticText(this, wxID_ANY, line), 0, wxEXPAND | wxALL, 2);
    s1->Add(s3, 0, wxALL | wxALIGN_RIGHT, 15);
    s0->Add(s1, 0, 0, 0);

    auto* ok = new wxButton(this, kIdOk, Service.GetwxStringByID(1349), wxDefaultPosition,
                            wxSize(100, 24));
    s4->Add(ok, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    s0->Add(s4, 0, wxALL | wxALIGN_CENTER, 5);

    SetSizer(s0);
    // Fit comes after all the items are added, so the dialog is sized to the longest line.
    s0->Fit(this);
    SetAffirmativeId(kIdOk);
    // Escape and the close box act as the OK button too, so the dialog ends with 5100 either way.
    SetEscapeId(kIdOk);
    Service.LocaleRestore(0);
}

void CBlockAboutDlg::OnOk(wxCommandEvent&)
{
    EndModal(kIdOk);
}
