// The host's open and save file dialogs with a window title and file
// filters; the chosen file comes back as a UTF-8 path text.
#pragma once

#include <string>
#include <vector>

#include "kestro_host/Host.h"

class CFileOpenSaveDialog {
public:
    enum dialog_mode { open_dialog = 0, save_dialog = 1 };

    explicit CFileOpenSaveDialog(std::string title);
    ~CFileOpenSaveDialog();
    CFileOpenSaveDialog(const CFileOpenSaveDialog&) = delete;
    CFileOpenSaveDialog& operator=(const CFileOpenSaveDialog&) = delete;

    // Appends a filter of the extensions ("pdf", "tif, tiff"); a list that
    // yields none adds nothing. The descriptors carry type and creator 0, so
    // that the dialog filters by extension alone.
    void AddFilter(std::string description, std::string extensions, unsigned macFileType,
                   unsigned macCreator);
    // Splits a list at its commas into out; the character after each comma
    // (the blank of "tif, tiff") is skipped. The number of pieces in out.
    static int ParseFilterExtensions(std::string extensions, std::vector<std::string>& out);

    // Shows the dialog; true when a file was chosen, whose path is then in
    // result (else result stays as it was).
    bool ActivateDialog(std::string initialName, std::string& result, dialog_mode mode);
    bool ActivateOpenDialog(std::string initialName, std::string& result);
    bool ActivateSaveDialog(std::string initialName, std::string& result);

    const std::vector<AVFileFilterRec*>& Filters() const { return filters; }

private:
    std::string title;
    std::vector<AVFileFilterRec*> filters;
};
