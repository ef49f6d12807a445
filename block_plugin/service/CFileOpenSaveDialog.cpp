// The host's open and save dialogs with a title and described filters.
#include "service/CFileOpenSaveDialog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "service/CService.h"
#include "service/PropertyService.h"

CFileOpenSaveDialog::CFileOpenSaveDialog(std::string t) : title(std::move(t)) {}

CFileOpenSaveDialog::~CFileOpenSaveDialog()
{
    // Undoes AddFilter: the description and the descriptor array go back to the host, the record
    // itself to delete, and the record goes last because it holds the other two pointers.
    for (AVFileFilterRec* filter : filters) {
        ASTextDestroy(filter->filterDescription);
        ASfree(filter->fileDescs);
        delete filter;
    }
    filters.clear();
}

// The result is the size of out, so pieces already in it count too; AddFilter passes an empty
// vector. "tif, tiff" gives "tif" up to the comma at 3, goes on at 5, adds "tiff" and returns 2.
int CFileOpenSaveDialog::ParseFilterExtensions(std::string extensions, std::vector<std::string>& out)
{
    size_t pos = 0;
    for (;;) {
        const size_t comma = extensions.find(',', pos);
        if (comma == std::string::npos) {
            out.push_back(extensions.substr(pos));
            return static_cast<int>(out.size());
        }
        out.push_back(extensions.substr(pos, comma - pos));
        // A list that ends right after a comma yields an empty last piece.
        pos = std::min(comma + 2, extensions.size());
    }
}

void CFileOpenSaveDialog::AddFilter(std::string description, std::string extensions, unsigned,
                                    unsigned)
{
    std::vector<std::string> list;
    const int n = ParseFilterExtensions(std::move(extensions), list);
    if (n < 1)
        return;
    auto* filter = new AVFileFilterRec{};
    filter->filterDescription = PropertyService::ASTextFromUTF8(description);
    // The zeroed memory matters: type and creator stay 0, and each extension is already
    // terminated, since the copy below writes no zero of its own.
    filter->fileDescs = static_cast<AVFileDescRec*>(AScalloc(static_cast<ASSize_t>(n), sizeof(AVFileDescRec)));
    filter->numFileDescs = static_cast<ASUns16>(n);
    for (int i = 0; i < n; ++i) {
        // The field holds 31 characters and a zero; a longer extension is cut.
        const std::string& e = list[static_cast<size_t>(i)];
        std::memcpy(filter->fileDescs[i].extension, e.data(),
                    std::min(e.size(), sizeof filter->fileDescs[i].extension - 1));
    }
    // From here the record belongs to filters and lives until the destructor, so one object can
    // show its dialog several times with the same filters.
    filters.push_back(filter);
}

bool CFileOpenSaveDialog::ActivateDialog(std::string initialName, std::string& result, dialog_mode mode)
{
    AVOpenSaveDialogParamsRec params{};
    params.size = sizeof params;
    params.windowTitle = PropertyService::ASTextFromUTF8(title);
    // One pointer per filter and a final null, sized by the pointer type.
    auto* array = static_cast<AVFileFilter*>(AScalloc(filters.size() + 1, sizeof(AVFileFilter)));
    // Only the pointers are copied and the last entry stays null; cleanUp therefore frees the
    // array but not the records.
    std::copy(filters.begin(), filters.end(), array);
    params.fileFilterRecs = array;
    params.numFileFilterRecs = static_cast<ASUns16>(filters.size());
    params.initialFileName = PropertyService::ASTextFromUTF8(initialName);

    ASFileSys fileSys = nullptr;
    ASPathName* paths = nullptr;
    ASPathName savePath = nullptr;
    ASUns16 count = 0;
    bool chosen = false;
    // Captures by reference, so it releases what the variables hold when it is called, whether the
    // dialog returned a path, was cancelled or raised. The paths are released one by one before
    // the array that holds them.
    auto cleanUp = [&] {
        ASTextDestroy(params.initialFileName);
        ASfree(array);
        for (ASUns16 i = 0; paths != nullptr && i < count; ++i)
            ASFileSysReleasePath(fileSys, paths[i]);
        ASfree(paths);
        ASFileSysReleasePath(fileSys, savePath);
        ASTextDestroy(params.windowTitle);
    };
    try {
        if (mode == open_dialog) {
            // The host hands back an array of paths; only the first becomes the result, but all
            // count entries are released.
            chosen = AVAppOpenDialog(&params, &fileSys, &paths, &count, nullptr) && paths != nullptr &&
                     count > 0;
            if (chosen)
                result = Service.GetASPathString(paths[0]);
        } else {
            chosen = AVAppSaveDialog(&params, &fileSys, &savePath, nullptr) && savePath != nullptr;
            if (chosen)
                result = Service.GetASPathString(savePath);
        }
    } catch (...) {
        // An error of the dialog or of the path conversion still reaches the caller, after the
        // host objects have been released.
        cleanUp();
        throw;
    }
    // Must come after the conversion to result, which reads the path released here.
    cleanUp();
    return chosen;
}

bool CFileOpenSaveDialog::ActivateOpenDialog(std::string initialName, std::string& result)
{
    return ActivateDialog(std::move(initialName), result, open_dialog);
}

bool CFileOpenSaveDialog::ActivateSaveDialog(std::string initialName, std::string& result)
{
    return ActivateDialog(std::move(initialName), result, save_dialog);
}
