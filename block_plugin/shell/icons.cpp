// Built-in icon images of the plug-in, by resource id.
#include "shell/shell_procs.h"

namespace {
// 501: the block tool, a framed rectangle with its eight handles.
const char* const blockToolIcon[] = {
    "20 20 5 1",
    ". c None",
    "b c #1F4FA8",
    "k c #101010",
    "y c #F2C94C",
    "w c #FFFFFF",
    "....................",
    "....................",
    "....................",
    "..kkk...kkk....kkk..",
    "..kkkbbbkkkbbbbkkk..",
    "..kkk...kkk....kkk..",
    "...b............b...",
    "...b..yyyyyyyy..b...",
    "..kkk.yyyyyyyy.kkk..",
    "..kkk.yyyyyyyy.kkk..",
    "..kkk.yyyyyyyy.kkk..",
    "...b..yyyyyyyy..b...",
    "...b..yyyyyyyy..b...",
    "...b............b...",
    "..kkk...kkk....kkk..",
    "..kkkbbbkkkbbbbkkk..",
    "..kkk...kkk....kkk..",
    "....................",
    "....................",
    "....................",
};

// 509: the preview, a page with text lines and a filled Block.
const char* const previewIcon[] = {
    "20 20 5 1",
    ". c None",
    "b c #1F4FA8",
    "k c #101010",
    "y c #F2C94C",
    "w c #FFFFFF",
    "....................",
    "....................",
    "....kkkkkkkkkkkk....",
    "....kwwwwwwwwwwk....",
    "....kwwwwwwwwwwk....",
    "....kwbbbbbbbbwk....",
    "....kwwwwwwwwwwk....",
    "....kwbbbbbbbbwk....",
    "....kwwwwwwwwwwk....",
    "....kwbbbbbbbbwk....",
    "....kwwwwwwwwwwk....",
    "....kwkkkkkkkkwk....",
    "....kwkyyyyyykwk....",
    "....kwkyyyyyykwk....",
    "....kwkyyyyyykwk....",
    "....kwkkkkkkkkwk....",
    "....kwwwwwwwwwwk....",
    "....kkkkkkkkkkkk....",
    "....................",
    "....................",
};
}  // namespace

// Each image is an XPM: the header "20 20 5 1" means 20 columns, 20 rows, 5 colours and one
// character per pixel, so 5 colour lines and 20 pixel rows follow. A new icon must keep its header
// and rows in agreement. The result points to static data, which the caller must neither free nor
// change.
AVIcon GetToolBitmap(ASInt32 resourceId)
{
    switch (resourceId) {
    case 501:
        // The cast removes const only to fit the AVIcon type; the strings remain read-only, and
        // writing to them would be undefined behaviour.
        return const_cast<char**>(blockToolIcon);
    case 509:
        return const_cast<char**>(previewIcon);
    default:
        // An id without a built-in image gives null instead of an error.
        return nullptr;
    }
}
