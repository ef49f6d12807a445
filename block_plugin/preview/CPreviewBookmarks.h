// The bookmarks of one preview page: a page bookmark, below it one
// bookmark per Block group with members, and below each group its Blocks.
#pragma once

#include <string>
#include <vector>

#include "kestro.hpp"
#include "preview/CVisualizePreview.h"

// One recorded Block bookmark.
class CPreviewBookmark {
public:
    CPreviewBookmark(kestro::Kestro* binding, const std::wstring& text, PreviewVisualizeMode group);
    // Writes the bookmark; its handle.
    int CreateBookmark(const std::wstring& options);
    const std::wstring& Text() const { return text; }
    PreviewVisualizeMode Group() const { return group; }

private:
    kestro::Kestro* binding;
    std::wstring text;
    PreviewVisualizeMode group;
};

// The bookmarks of one page, recorded while the page is filled and written
// at its end. What is still recorded when the set is destroyed is dropped.
class CPreviewBookmarksSet {
public:
    // pageNumber is 0-based; the page bookmark shows and points to it + 1.
    CPreviewBookmarksSet(kestro::Kestro* binding, int pageNumber);
    ~CPreviewBookmarksSet();
    CPreviewBookmarksSet(const CPreviewBookmarksSet&) = delete;
    CPreviewBookmarksSet& operator=(const CPreviewBookmarksSet&) = delete;

    // Groups outside Textflow, Image, PDF, Empty and Errors go to Textline.
    void SetBookmark(const std::wstring& text, PreviewVisualizeMode group);
    // The entry "'name': text".
    void SetErrorBookmark(const std::wstring& name, const std::wstring& text, PreviewVisualizeMode group);
    // Writes the six groups in their order and empties them.
    void CreateBookmarks();
    void CreateTypeBookmarks(PreviewVisualizeMode group, std::vector<CPreviewBookmark*>& bookmarks);
    static void ClearTypeBookmarks(std::vector<CPreviewBookmark*>& bookmarks);

private:
    std::vector<CPreviewBookmark*>& GroupOf(PreviewVisualizeMode group);

    kestro::Kestro* binding;
    int pageNumber;
    int pageBookmark = -1;
    std::string destinationOptions;
    std::vector<CPreviewBookmark*> textline, textflow, image, pdf, empty, errors;
};
