/* Third-party readers as judges of the PDF files the tests write, and the
 * Ghostscript output they are judged by. */
#ifndef PDF_READERS_H
#define PDF_READERS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit.h"

/* "qpdf --check" passes without a warning. */
::testing::AssertionResult qpdf_ok(const std::string &path, const std::string &password = "");

/* Ghostscript reads every page and says nothing beyond its banner, the
 * page progress and its notes on the machine's fonts that it loads for a
 * font the file does not embed: a file it repairs ("The following errors
 * were encountered", "PDF file was repaired") or warns about fails.
 * options replace the output device (default: the null page device) and
 * may add more settings, e.g. "-sPDFPassword=user -sDEVICE=nullpage". */
::testing::AssertionResult gs_ok(const std::string &path,
                                 const std::string &options = "-sDEVICE=nullpage");

/* The lines of Ghostscript's output that are none of banner, page progress
 * and font notes ("Loading font ... from ...", "Loading CIDFont ... from
 * ...", "Querying operating system for font files..."), one per line;
 * empty for a clean run.  Every test that runs Ghostscript judges its
 * output by this. */
std::string gs_diagnostics(const std::string &output);

/* gs_ok for each of the files, read by one Ghostscript run while none of
 * them has anything to say; halves of them again otherwise, down to the
 * files that said it. */
std::vector<::testing::AssertionResult> gs_ok_each(const std::vector<std::string> &paths,
                                                   const std::string &options = "-sDEVICE=nullpage");

/* PDFBox's PDF/A-1b validator (Preflight) finds the file valid; on failure
 * the message holds the validator's findings, one per line. */
::testing::AssertionResult preflight_ok(const std::string &path);

/* Preflight's verdict on one file of preflight_all. */
struct PreflightReport {
    bool answered = false;                /* the validator judged the file */
    std::vector<std::string> findings;    /* "code : details", one per finding */
    std::string output;                   /* what it said when it judged nothing */
    /* Valid, or each finding holds one of the texts (findings that the
     * validator gives for what PDF/A-1 allows); on failure the message
     * lists the other findings. */
    ::testing::AssertionResult ok(const std::vector<std::string> &tolerated = {}) const;
};

/* Preflight on many files in one run of the validator (its start takes
 * most of a run's time): one report per path, in order; the files' names
 * without their folders must differ. */
std::vector<PreflightReport> preflight_all(const std::vector<std::string> &paths);

/* What PDF/A-1a asks beyond PDF/A-1b, which Preflight does not check: the
 * catalog's /MarkInfo with /Marked true and a /Lang; a structure tree
 * whose parent tree leads every marked-content sequence of a page (by its
 * /StructParents and the sequence's MCID) to a structure element, every
 * element with a type and a parent; text, images and forms drawn only
 * inside marked content; and a /ToUnicode CMap for every font that pages, forms,
 * annotation appearances and Type 3 glyphs use.  On failure the message
 * lists what is missing, one finding per line. */
::testing::AssertionResult pdfa1a_ok(const std::string &path);

/* preflight_ok for each of the files (of distinct names), validated in one
 * run of the validator; a failure holds the validator's findings. */
std::vector<::testing::AssertionResult> preflight_each(const std::vector<std::string> &paths);

struct PageImage;

/* "mutool draw" renders every page without a warning or error (opening the
 * file with the password, when given); pages, when given, receive the
 * pages it drew, at dpi. */
::testing::AssertionResult mutool_ok(const std::string &path, const std::string &password = "",
                                     std::vector<PageImage> *pages = nullptr, int dpi = 72);

/* pdffonts' table without its two header lines; each line with its runs
 * of blanks folded into one. */
std::string pdffonts_table(const std::string &path);

/* The text pdftotext reads from the file (one page, or all for 0), in
 * UTF-8 without page breaks. */
std::string pdftotext_utf8(const std::string &path, int page = 0);

/* A word as pdftotext -bbox finds it on the page as shown (turned by its
 * /Rotate, within its crop box): its text and box, y from the top. */
struct text_word {
    std::string text;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

/* The words of one page (1-based). */
std::vector<text_word> pdftotext_words(const std::string &path, int page);

/* The decoded content stream of one page (1-based), as mutool shows it. */
std::string page_contents(const std::string &path, int page = 1);

/* A page as a third-party renderer draws it: RGB pixels, top row first. */
struct PageImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

/* The pixels of a binary PPM file (P6, 8 bits); false when it is none. */
bool parse_ppm(const std::string &data, PageImage *img);

/* Which renderer draws a page: poppler's pdftoppm or MuPDF's mutool draw. */
enum class Renderer { poppler, mupdf };

/* Page n (1-based) of pdf rendered at dpi, its CropBox as both renderers
 * show it (opened with the user password, when given); false when it
 * can't be. */
bool render_page(const std::string &pdf, int n, PageImage *img, int dpi = 36,
                 Renderer renderer = Renderer::poppler, const std::string &password = "");

/* Two renderings alike: of the same size, and no more than max_share of
 * the pixels differ by more than tolerance in a colour channel. */
::testing::AssertionResult images_alike(const PageImage &x, const PageImage &y, int tolerance = 48,
                                        double max_share = 0.002);

/* Page pa of a and page pb of b render alike: both render at dpi to the
 * same size, and no more than max_share of the pixels differ by more than
 * tolerance in a colour channel. */
::testing::AssertionResult renders_alike(const std::string &a, int pa, const std::string &b, int pb,
                                         int dpi = 36, Renderer renderer = Renderer::poppler,
                                         int tolerance = 48, double max_share = 0.002);

#endif
