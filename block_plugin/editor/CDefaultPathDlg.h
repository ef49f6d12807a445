// The value dialog of "defaultimage" and "defaultpdf": a file written as an
// absolute path, relative to the document's folder, or as a bare name.
#pragma once

#include <string>

#include "service/CValueDialog.h"

class wxRadioButton;
class wxTextCtrl;
class CMainPropertyDlg;
class CMarkupProperties;

class CDefaultPathDlg : public CValueDialog {
public:
    CDefaultPathDlg(CMainPropertyDlg* parent, CMarkupProperties* property);

    void Initialize();
    // The document whose folder relative paths start from; Initialize
    // takes the active document's file.
    void SetDocumentPath(const std::string& path);
    const std::string& AbsoluteValue() const { return absoluteValue; }

    void OnRadioButton(wxCommandEvent& event);
    void OnFileNameText(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    // The absolute value brought up to date from the field's text.
    void TakeFieldText(const std::string& text);
    std::string Resolve(const std::string& text, const std::string& base) const;
    std::string RelativeToDocument(const std::string& path) const;
    void ShowInSelectedForm();
    // A bare name taken from a file chosen outside the document's folder:
    // that folder joins the preview's search paths, kept with its settings.
    void RememberChosenFolder(const std::string& stored);

    wxRadioButton* pAbsolute = nullptr;
    wxRadioButton* pRelative = nullptr;
    wxRadioButton* pNameOnly = nullptr;
    wxTextCtrl* pFileName = nullptr;
    bool bDocumentGiven = false;
    std::string documentFolder;
    std::string documentPath;
    std::string absoluteValue;
    std::string valueFile;
    std::string chosenFile;  // the last file Browse returned
    CMainPropertyDlg* pParent;
    CMarkupProperties* pProperty;

    wxDECLARE_EVENT_TABLE();
};
