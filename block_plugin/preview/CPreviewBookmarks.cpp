/*
 * Collects the bookmark entries of one preview page and writes them as a three-level outline
 * through the Kestro binding. SetBookmark files an entry in the list GroupOf picks, and
 * CreateBookmarks later hands the lists in kGroups order to CreateTypeBookmarks. The first list
 * with entries also creates the page bookmark, whose handle and destination text stay in members
 * for the groups that follow. The lists own their entries through raw pointers, so they are
 * emptied through ClearTypeBookmarks, after writing or in the destructor.
 */
#include "preview/CPreviewBookmarks.h"

#include <memory>

#include "service/CService.h"

namespace {

struct GroupStyle {
    PreviewVisualizeMode group;
    int titleId;
    const char* textColor;
};

// In the order the groups are written.
constexpr GroupStyle kGroups[] = {
    {VisualizeTextline, 1231, "textcolor={rgb 1 0.25 0.25}"},
    {VisualizeTextflow, 1232, "textcolor={rgb 1 0.25 0.25}"},
    {VisualizeImage, 1233, "textcolor={rgb 0 0.5 0}"},
    {VisualizePDF, 1234, "textcolor={rgb 0 0 0.5}"},
    {VisualizeEmpty, 1235, "textcolor={rgb 0.5 0 0.5}"},
    {VisualizeErrors, 1236, "textcolor={rgb 0.5 0 0.5}"},
};

}  // namespace

CPreviewBookmark::CPreviewBookmark(kestro::Kestro* binding, const std::wstring& text,
                                   PreviewVisualizeMode group)
    : binding(binding), text(text), group(group)
{
}

int CPreviewBookmark::CreateBookmark(const std::wstring& options)
{
    return binding->create_bookmark(text, options);
}

CPreviewBookmarksSet::CPreviewBookmarksSet(kestro::Kestro* binding, int pageNumber)
    : binding(binding), pageNumber(pageNumber)
{
}

// Frees entries that were not written. It reaches the lists through kGroups, so a group with a
// list of its own but no row there would leak.
CPreviewBookmarksSet::~CPreviewBookmarksSet()
{
    for (const GroupStyle& g : kGroups)
        ClearTypeBookmarks(GroupOf(g.group));
}

std::vector<CPreviewBookmark*>& CPreviewBookmarksSet::GroupOf(PreviewVisualizeMode group)
{
    switch (group) {
    case VisualizeTextflow:
        return textflow;
    case VisualizeImage:
        return image;
    case VisualizePDF:
        return pdf;
    case VisualizeEmpty:
        return empty;
    case VisualizeErrors:
        return errors;
    default:
        return textline;
    }
}

void CPreviewBookmarksSet::SetBookmark(const std::wstring& text, PreviewVisualizeMode group)
{
    // Kept by the list once it has room for it.
    auto bookmark = std::make_unique<CPreviewBookmark>(binding, text, group);
    GroupOf(group).push_back(bookmark.get());
    bookmark.release();
}

void CPreviewBookmarksSet::SetErrorBookmark(const std::wstring& name, const std::wstring& text,
                                            PreviewVisualizeMode group)
{
    SetBookmark(L"'" + name + L"': " + text, group);
}

void CPreviewBookmarksSet::CreateBookmarks()
{
    for (const GroupStyle& g : kGroups)
        CreateTypeBookmarks(g.group, GroupOf(g.group));
}

void CPreviewBookmarksSet::CreateTypeBookmarks(PreviewVisualizeMode group,
                                               std::vector<CPreviewBookmark*>& bookmarks)
{
    // A group without a row takes the Textline style, in step with the default case of GroupOf.
    const GroupStyle* style = &kGroups[0];
    for (const GroupStyle& g : kGroups)
        if (g.group == group)
            style = &g;
    if (!bookmarks.empty()) {
        const std::string page = std::to_string(pageNumber + 1);
        // A negative handle means no page bookmark yet, so a page without entries gets none and
        // later groups reuse the first handle.
        if (pageBookmark < 0) {
            destinationOptions = "open destination {type=fixed page=" + page + "}";
            const std::string title = std::string(Service.GetStringByID(1249)) + " " + page;
            pageBookmark = binding->create_bookmark(Service.StringToWString(title),
                                                    Service.StringToWString(destinationOptions));
        }
        const int groupBookmark = binding->create_bookmark(
            Service.StringToWString(Service.GetStringByID(style->titleId)),
            Service.StringToWString("parent " + std::to_string(pageBookmark) + " open " + style->textColor));
        // For an image entry below group handle 7 on page index 2 this gives "parent 7
        // textcolor={rgb 0 0.5 0} open destination {type=fixed page=3}".
        const std::wstring options = Service.StringToWString(
            "parent " + std::to_string(groupBookmark) + " " + style->textColor + " " + destinationOptions);
        for (CPreviewBookmark* b : bookmarks)
            b->CreateBookmark(options);
    }
    // Emptying the list here keeps a second call from writing the same entries again and the
    // destructor from deleting them twice.
    ClearTypeBookmarks(bookmarks);
}

void CPreviewBookmarksSet::ClearTypeBookmarks(std::vector<CPreviewBookmark*>& bookmarks)
{
    for (CPreviewBookmark* b : bookmarks)
        delete b;
    bookmarks.clear();
}
