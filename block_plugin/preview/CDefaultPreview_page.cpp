// Filling one preview page: the placed source page, every Block filled with
// its default contents, failed Blocks crossed out, layers, annotations,
// bookmarks and the counts per kind.
#include <string>

#include "preview/CDefaultPreview.h"
#include "preview/CPreviewBookmarks.h"
#include "service/CService.h"

namespace {

// Builds the query path of one Block entry, with both indices counted from 0: page 0, Block 2,
// "Rect[1]" and prefix "type:" give "type:pages[0]/PieceInfo/Kestro/Private/Blocks[2]/Rect[1]".
std::wstring BlockPath(int pageno, int index, const char* entry, const char* prefix = "")
{
    return Service.StringToWString(std::string(prefix) + "pages[" + std::to_string(pageno)
                                   + "]/PieceInfo/Kestro/Private/Blocks[" + std::to_string(index) + "]/" + entry);
}

const char* ColorSpaceName(PreviewColorMode mode)
{
    switch (mode) {
    case ColorModeCMYK:
        return "cmyk";
    case ColorModeLab:
        return "lab";
    default:
        return "rgb";
    }
}

// Text pasted into an option list between braces.
std::wstring Braced(const std::wstring& text)
{
    // Escaping works on narrow text, hence the conversion there and back. Without it a brace in a
    // Block name could end the option value early.
    return L"{" + Service.StringToWString(EscapeOptionListValue(Service.WStringToString(text))) + L"}";
}

}  // namespace

// The r, g, b triple is a lookup key, so it must be a colour the table holds. GetColorsArray
// returns the model its values are in, and that model names the colour space, so the two can't
// disagree.
void CDefaultPreview::StrokeColor(double r, double g, double b)
{
    double values[4] = {0, 0, 0, 0};
    const PreviewColorMode model = FindColor(r, g, b)->GetColorsArray(values, colorMode);
    pKestro->setcolor(L"stroke", Service.StringToWString(ColorSpaceName(model)), values[0], values[1],
                      values[2], values[3]);
}

// Must follow the failed fill call directly, since it reports the binding's last error. The
// message goes into the bookmark and, through contents, back to FillPage for the annotation.
void CDefaultPreview::MarkError(const std::wstring& name, double llx, double lly, double urx, double ury,
                                CVisualizePreview* visualize, CPreviewBookmarksSet& bookmarks,
                                std::wstring& contents)
{
    kestro::Kestro& pdf = *pKestro;
    const int number = pdf.get_errnum();
    if (number == 0) {
        contents = L"Unknown error";
    } else {
        Service.LocaleRestore(1);
        const std::string where = Service.WideFormat_i(Service.GetwxStringByID(1242), number);
        Service.LocaleRestore(0);
        contents = pdf.get_errmsg() + L" [" + Service.StringToWString(where) + LibraryFunctionName() + L"]";
    }
    bookmarks.SetErrorBookmark(name, contents, VisualizeErrors);
    if (visualize != nullptr)
        visualize->StartLayer(VisualizeErrors);
    StrokeColor(1, 0, 1);
    // rect takes a width and a height, so the corners are subtracted: 100, 200, 300, 250 is drawn
    // 200 wide and 50 high. The two diagonals join the same path, and one stroke paints the whole
    // mark.
    pdf.rect(llx, lly, urx - llx, ury - lly);
    pdf.moveto(llx, lly);
    pdf.lineto(urx, ury);
    pdf.moveto(llx, ury);
    pdf.lineto(urx, lly);
    pdf.stroke();
    // Back to black, so that later strokes don't take the error colour.
    StrokeColor(0, 0, 0);
}

// Here pageno counts from 0, while page is the handle RunLibrary got from open_jov_page. A Block
// that fails is counted and marked, and the loop goes on with the next one. A binding exception
// skips the closing calls at the end and is caught in CreateOutputDoc.
int CDefaultPreview::FillPage(int doc, int page, int pageno, CVisualizePreview* visualize)
{
    kestro::Kestro& pdf = *pKestro;
    const std::string pageText = std::to_string(pageno);
    const double width = pdf.qorm_get_number(doc, Service.StringToWString("pages[" + pageText + "]/width"));
    const double height = pdf.qorm_get_number(doc, Service.StringToWString("pages[" + pageText + "]/height"));
    pdf.begin_page_ext(width, height, Service.StringToWString(GetOptionListValue("PDF_begin_page")));
    // The layer is started before the page is placed, so that the source page lands on the
    // background layer and can be told apart from the Blocks.
    if (visualize != nullptr)
        visualize->StartLayer(VisualizeBackground);
    pdf.fit_jov_page(page, 0, 0, Service.StringToWString(GetOptionListValue("PDF_fit_jov_page")));
    const int blocks = static_cast<int>(pdf.qorm_get_number(
        doc, Service.StringToWString("length:pages[" + pageText + "]/PieceInfo/Kestro/Private/Blocks")));
    if (visualize != nullptr)
        visualize->StartLayer(VisualizeBlocks);

    // Stays 0 when the page has no Blocks or none of them reaches a fill call.
    int result = 0;
    if (blocks >= 1) {
        const bool pageMode = pOptions != nullptr && pOptions->HasMode(QFSModePage);
        // In page mode the output has a single page, so source page 5 (pageno 4) is index 0 there;
        // otherwise the source and output indices agree.
        CPreviewBookmarksSet bookmarks(&pdf, pageMode ? 0 : pageno);

        std::string textOptions = GetOptionListValue("PDF_fill_textblock");
        // PDF/A and PDF/X require embedded fonts. A configured list that already mentions
        // embedding is left as it is, whatever value it sets.
        if (!bStandardFree && (pdfaStatus != "none" || pdfxStatus != "none")
            && textOptions.find("embedding") == std::string::npos)
            textOptions += " embedding=true";
        const std::wstring textList = Service.StringToWString(textOptions);
        const std::wstring imageList = Service.StringToWString(GetOptionListValue("PDF_fill_imageblock"));
        const std::wstring pdfList = Service.StringToWString(GetOptionListValue("PDF_fill_pdfblock"));
        const bool cloneMode = pOptions != nullptr && pOptions->HasMode(QFSModeClone);
        std::wstring annotColor;

        for (int i = 0; i < blocks; ++i) {
            bool ignore = false;
            // The type is asked first, so a Block without a Status entry simply counts as not
            // ignored.
            if (static_cast<int>(pdf.qorm_get_number(doc, BlockPath(pageno, i, "Status", "type:"))) == 3) {
                const std::wstring status = pdf.qorm_get_string(doc, BlockPath(pageno, i, "Status"));
                ignore = status == L"ignore" || status == L"ignoredefault";
            }
            const std::wstring name = pdf.qorm_get_string(doc, BlockPath(pageno, i, "Name"));
            const std::wstring subtype = pdf.qorm_get_string(doc, BlockPath(pageno, i, "Subtype"));
            double rect[4];
            for (int k = 0; k < 4; ++k)
                rect[k] = pdf.qorm_get_number(doc, BlockPath(pageno, i, ("Rect[" + std::to_string(k) + "]").c_str()));

            // The subtype settles four things at once: the row in counts, the layer and bookmark
            // group, the entry holding the default contents, and the key of the annotation colour.
            int kind;
            PreviewVisualizeMode group;
            const char* defaultEntry;
            double r, g, b;
            if (subtype == L"Text") {
                kind = KindText;
                group = VisualizeTextline;
                // A missing textflow entry, or one of another type, leaves the Block in the text
                // line group.
                if (static_cast<int>(pdf.qorm_get_number(doc, BlockPath(pageno, i, "textflow", "type:"))) == 1
                    && pdf.qorm_get_number(doc, BlockPath(pageno, i, "textflow")) != 0)
                    group = VisualizeTextflow;
                defaultEntry = "defaulttext";
                r = 1, g = 0.5, b = 0.5;
            } else if (subtype == L"Image") {
                kind = KindImage;
                group = VisualizeImage;
                defaultEntry = "defaultimage";
                r = 0, g = 0.5, b = 0;
            } else if (subtype == L"PDF") {
                kind = KindPDF;
                group = VisualizePDF;
                defaultEntry = "defaultpdf";
                r = 0, g = 0, b = 0.5;
            } else {
                // A kind the preview does not know is neither filled nor counted.
                continue;
            }

            std::wstring contents;
            if (static_cast<int>(pdf.qorm_get_number(doc, BlockPath(pageno, i, defaultEntry, "type:"))) == 4)
                contents = pdf.qorm_get_string(doc, BlockPath(pageno, i, defaultEntry));
            // Both cases count as ignored, but only a Block without default contents gets a
            // bookmark in the empty group. For a PDF Block the index is 2 * 3 + 2 = 8, the last of
            // the nine counts.
            if (ignore || contents.empty()) {
                ++counts[kind * 3 + CountIgnored];
                if (contents.empty())
                    bookmarks.SetBookmark(name, VisualizeEmpty);
                continue;
            }

            if (visualize != nullptr) {
                visualize->StartLayer(group);
                // Set only with layers on, which is enough: without them the loop never reaches
                // the annotation that uses it.
                annotColor = FindColor(r, g, b)->SetwDestination("annotcolor", colorMode);
            }
            if (kind == KindText)
                result = pdf.fill_textblock(page, name, L"", textList);
            else if (kind == KindImage)
                result = pdf.fill_imageblock(page, name, -1, imageList);
            else
                result = pdf.fill_pdfblock(page, name, -1, pdfList);

            // Until here contents held the default contents, needed only for the empty test. From
            // now on it is the annotation's text: empty after a successful fill, the error message
            // after a failed one.
            contents.clear();
            if (result >= 0) {
                ++counts[kind * 3 + CountFilled];
                bookmarks.SetBookmark(name, group);
            } else {
                ++counts[kind * 3 + CountErrors];
                MarkError(name, rect[0], rect[1], rect[2], rect[3], visualize, bookmarks, contents);
            }

            // Annotations need the layers, and are also left out when clone mode has not ended up
            // standard-free.
            if (visualize == nullptr || (cloneMode && !bStandardFree))
                continue;
            // The returned layer number goes into the option list, which ties the annotation to
            // the information layer.
            const int layer = visualize->StartLayer(VisualizeInformation);
            const std::wstring options = L"borderstyle=dashed title " + Braced(name) + L" contents "
                                         + Braced(contents) + L" layer=" + std::to_wstring(layer) + L" "
                                         + annotColor;
            pdf.create_annotation(rect[0], rect[1], rect[2], rect[3], L"Square", options);
        }
        // The loop only collects the bookmarks; they are created together once every Block is
        // done.
        bookmarks.CreateBookmarks();
    }

    if (visualize != nullptr)
        visualize->StopLayer();
    // The fill calls use this handle, so it can be closed only after the last Block.
    pdf.close_jov_page(page);
    pdf.end_page_ext(L"");
    return result;
}
