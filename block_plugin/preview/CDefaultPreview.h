// The preview generator: turns the document of a host window into a new PDF
// file in which every Block of the pages in range is filled with its
// default contents, and opens it. One instance, DefPreview, lives from
// bundle load to unload.
#pragma once

#include <cstdint>
#include <string>

#include "kestro.hpp"
#include "kestro_host/Host.h"
#include "preview/CPreviewColor.h"
#include "preview/CPreviewOptionsCollection.h"
#include "preview/CVisualizePreview.h"

class CClonePreview;

class CDefaultPreview {
public:
    // Indices into the per-kind counts: kind * 3 + outcome.
    enum { KindText = 0, KindImage = 1, KindPDF = 2 };
    enum { CountFilled = 0, CountErrors = 1, CountIgnored = 2 };

    CDefaultPreview();
    ~CDefaultPreview();
    CDefaultPreview(const CDefaultPreview&) = delete;
    CDefaultPreview& operator=(const CDefaultPreview&) = delete;

    bool IsActive() const { return pOptions != nullptr; }
    CPreviewOptionsCollection* GetOptionsCollection() const { return pOptions; }
    // Creates the options collection (which loads the configuration file)
    // when there is none.
    void InitializeOptionsCollection();

    // A delta other than 0 is added to the change counter; 0 resets it.
    void ChangeStatus(int delta);
    int ChangeStatus() const { return nChangeCounter; }
    // Saves the active document when autosave is on and Blocks changed.
    void SaveOnPreview();

    // The preview run for the window: -1 without a window or options, else
    // 0 (also after a failure, which is alerted). No exception leaves it.
    int CreateOutputDoc(AVDoc doc);
    // Fills one output page from the opened source page (and closes it);
    // the result of the page's last fill call.
    int FillPage(int doc, int page, int pageno, CVisualizePreview* visualize);

    // The function's option list followed by its forced options.
    std::string GetOptionListValue(const std::string& functionName) const;

    // The report line of one Block kind (type id 85, 88 or 89), or "".
    std::string ReportType(int typeId, int filled, int errors, int ignored) const;
    // The whole report of the last run.
    std::string Report() const;
    // "Preview error in <function>: <message>"; only during a run.
    void ErrorAlert(const std::wstring& message);

    // Colour table.
    void InitializeColors() { colors.Initialize(); }
    void FreeColors() { colors.Free(); }
    const CPreviewColor* FindColor(double r, double g, double b) const { return colors.Find(r, g, b); }

    int Count(int kind, int outcome) const { return counts[kind * 3 + outcome]; }
    int PreviewCounter() const { return nPreviewCounter; }
    PreviewColorMode ColorMode() const { return colorMode; }

private:
    struct Run;
    void RunLibrary(Run& run);
    void MarkError(const std::wstring& name, double llx, double lly, double urx, double ury,
                   CVisualizePreview* visualize, class CPreviewBookmarksSet& bookmarks,
                   std::wstring& contents);
    void StrokeColor(double r, double g, double b);
    // The library function of the last error with its "PDF_" prefix (the
    // library leaves it out for object-oriented bindings).
    std::wstring LibraryFunctionName();

    kestro::Kestro* pKestro = nullptr;
    std::string pdfaStatus = "none";
    std::string pdfxStatus = "none";
    int16_t bStandardFree = 1;
    int nChangeCounter = 0;
    int nPreviewCounter = 0;
    int counts[9] = {};
    CPreviewOptionsCollection* pOptions = nullptr;
    PreviewColorMode colorMode = ColorModeRGB;
    CPreviewColorTable colors;
};

extern CDefaultPreview DefPreview;
