/*
 * Defines the layers of a preview document and switches the output between them. The constructor
 * defines them at once and stores their handles by mode; StartLayer and StopLayer then bracket the
 * output that belongs to one layer.
 */
#include "preview/CVisualizePreview.h"

#include <cstdio>
#include <string>

#include "service/CService.h"

namespace {

struct LayerRow {
    PreviewVisualizeMode mode;
    int32_t textId;
};

// In the order the layers are defined.
constexpr LayerRow kLayers[] = {
    {VisualizeBackground, 1230}, {VisualizeBlocks, 1245}, {VisualizeTextline, 1231},
    {VisualizeTextflow, 1232},   {VisualizeImage, 1233},  {VisualizePDF, 1234},
    {VisualizeErrors, 1236},     {VisualizeInformation, 1237},
};

}  // namespace

CVisualizePreview::CVisualizePreview(kestro::Kestro* binding, CPreviewOptionsCollection* options)
    : pdf(binding), options(options)
{
    Initialize();
}

CVisualizePreview::~CVisualizePreview() { layers.clear(); }

void CVisualizePreview::Initialize()
{
    layers.clear();
    for (const LayerRow& row : kLayers) {
        const std::wstring name = Service.StringToWString(Service.GetStringByID(row.textId));
        layers[row.mode] = pdf->define_layer(name, L"intent = view removeunused=true");
    }
    // Six numbers of at most 11 characters each and the fixed text stay well below 256 bytes.
    char dependency[256];
    // Needs the handles stored by the loop above. The background and information layers are in
    // neither role, so they do not depend on the blocks layer.
    std::snprintf(dependency, sizeof dependency, "parent = %i children = {%i %i %i %i %i}",
                  GetLayer(VisualizeBlocks), GetLayer(VisualizeTextline), GetLayer(VisualizeTextflow),
                  GetLayer(VisualizeImage), GetLayer(VisualizePDF), GetLayer(VisualizeErrors));
    pdf->set_layer_dependency(L"Parent", Service.StringToWString(dependency));
}

int CVisualizePreview::GetLayer(PreviewVisualizeMode mode) const
{
    const auto it = layers.find(mode);
    return it != layers.end() ? it->second : -1;
}

void CVisualizePreview::StartLayer(int handle)
{
    // GetLayer gives -1 for a mode without a layer, and such a handle begins nothing.
    if (handle >= 0)
        pdf->begin_layer(handle);
}

// The returned handle tells the caller whether a layer was begun; StopLayer does not check this
// itself.
int CVisualizePreview::StartLayer(PreviewVisualizeMode mode)
{
    const int handle = GetLayer(mode);
    StartLayer(handle);
    return handle;
}

void CVisualizePreview::StopLayer() { pdf->end_layer(); }
