/* Every page of a document placed through the public interface, as a
 * client does it, and what the output then is to independent readers. */
#ifndef PLACE_TESTKIT_H
#define PLACE_TESTKIT_H

#include <map>
#include <string>
#include <vector>

#include "pdf_readers.h"

struct PlaceResult {
    int open_error = 0;          /* error number of a refused open, 0 opened */
    std::string message;         /* of the first failure */
    int pages = 0;               /* the pages the document says it has */
    std::vector<int> placed;     /* page numbers placed, in order */
    std::map<int, int> failed;   /* page number -> error number */
    bool written = false;        /* the output document was ended */
};

/* Opens in with the open options, and places each of its pages (page
 * options page_options) on an output page of its own size, upright, into
 * out. */
PlaceResult place_every_page(const std::string &in, const std::string &out,
                             const std::string &open_options = "",
                             const std::string &page_options = "");

/* Every page placed, the output passes qpdf --check without a warning
 * (so no dictionary holds a key twice) and each placed page renders like
 * its source in poppler and in MuPDF. */
::testing::AssertionResult placed_like_source(const std::string &in, const std::string &out,
                                              const std::string &open_options = "");

#endif
