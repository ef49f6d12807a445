// The Block groups of the preview and the layers that show them: one layer
// per group, defined in the output document through the run's binding
// object, "Background" and "Block information" at the top and the Block
// layers nested under "Blocks". Layers that no page uses are left out of
// the output when the document ends.
#pragma once

#include <map>

#include "kestro.hpp"

class CPreviewOptionsCollection;

enum PreviewVisualizeMode : int {
    VisualizeBackground = 0,
    VisualizeBlocks = 1,
    VisualizeTextline = 2,
    VisualizeTextflow = 3,
    VisualizeImage = 4,
    VisualizePDF = 5,
    VisualizeEmpty = 6,  // bookmark group only, no layer
    VisualizeErrors = 7,
    VisualizeInformation = 8,
};

class CVisualizePreview {
public:
    // Defines the layers at once: the output document must have begun
    // (PDF 1.5 or later). Library errors arrive as the binding's exception.
    CVisualizePreview(kestro::Kestro* binding, CPreviewOptionsCollection* options);
    ~CVisualizePreview();
    CVisualizePreview(const CVisualizePreview&) = delete;
    CVisualizePreview& operator=(const CVisualizePreview&) = delete;

    void Initialize();
    // The mode's layer handle; -1 when the mode has no layer.
    int GetLayer(PreviewVisualizeMode mode) const;
    // Begins the layer on the current page; a negative handle does nothing.
    void StartLayer(int handle);
    // Begins the mode's layer, if it has one; returns its handle or -1.
    int StartLayer(PreviewVisualizeMode mode);
    // Ends every active layer of the current page.
    void StopLayer();

private:
    kestro::Kestro* pdf;
    CPreviewOptionsCollection* options;
    std::map<PreviewVisualizeMode, int> layers;
};
