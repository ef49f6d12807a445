// The Block clipboard, one for all documents: shadows of the copied Blocks
// (their PDF rectangle and a private copy of their property list), pasted
// onto the current page of any open document at the same place relative to
// the page's crop box.
#pragma once

#include <memory>
#include <vector>

#include "kestro_host/Host.h"

class CMarkupBlockProperties;

class CBlockShadow {
public:
    CBlockShadow(const ASFixedRect& rect, const CMarkupBlockProperties* properties);
    ~CBlockShadow();
    CBlockShadow(const CBlockShadow&) = delete;
    CBlockShadow& operator=(const CBlockShadow&) = delete;

    ASFixedRect Rect() const { return rect; }
    const CMarkupBlockProperties* PropertyList() const { return properties.get(); }

private:
    ASFixedRect rect;
    std::unique_ptr<CMarkupBlockProperties> properties;
};

class CAdvancedCopy {
public:
    CAdvancedCopy();
    ~CAdvancedCopy();
    CAdvancedCopy(const CAdvancedCopy&) = delete;
    CAdvancedCopy& operator=(const CAdvancedCopy&) = delete;

    // Deletes every shadow and zeroes both crop boxes.
    void Clear();
    int GetSize() const { return static_cast<int>(shadows.size()); }
    bool IsEmpty() const { return shadows.empty(); }

    // Replaces the contents by the selection of the document's current
    // page; with cut the selected unlocked Blocks are then deleted as one
    // undo step. A null document leaves the contents as they are.
    void CopySelectedGroup(AVDoc doc, bool cut);
    void CopyGroup(AVDoc doc) { CopySelectedGroup(doc, false); }
    void CutGroup(AVDoc doc) { CopySelectedGroup(doc, true); }
    // Puts copies of the shadows on the document's current page as one undo
    // step; names are made unique with "." and a number, ids are new and no
    // copy stays linked to a form field. Nothing happens when the document
    // may not carry Blocks.
    void PasteGroup(AVDoc doc);

private:
    ASFixedRect sourceCropBox{0, 0, 0, 0};
    ASFixedRect targetCropBox{0, 0, 0, 0};
    std::vector<std::unique_ptr<CBlockShadow>> shadows;
};

extern CAdvancedCopy AdvancedCopy;
