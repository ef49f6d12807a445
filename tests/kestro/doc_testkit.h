/* Helpers of the document and page tests: library objects whose errors are
 * recorded instead of ending the process, and what the third-party readers
 * (qpdf, pdfinfo, Ghostscript) read back from the files (support_doc.cpp). */
#ifndef DOC_TESTKIT_H
#define DOC_TESTKIT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kestro.h"
#include "pdf_readers.h"

/* The error handler records instead of exiting. */
struct DocErrors {
    int count = 0;
    std::string last;
};

inline void doc_record_error(PDF *p, int, const char *msg)
{
    DocErrors *e = static_cast<DocErrors *>(PDF_get_opaque(p));
    e->count++;
    e->last = msg != nullptr ? msg : "";
}

/* A library object with a recording error handler. */
class TestDoc {
public:
    TestDoc() { p = PDF_new2(doc_record_error, nullptr, nullptr, nullptr, &errors); }
    ~TestDoc() { PDF_delete(p); }
    TestDoc(const TestDoc &) = delete;
    TestDoc &operator=(const TestDoc &) = delete;

    int errnum() { return PDF_get_errnum(p); }

    /* n pages of the given size */
    void pages(int n, double w = 595, double h = 842, const char *optlist = "")
    {
        for (int i = 0; i < n; i++) {
            PDF_begin_page_ext(p, w, h, optlist);
            PDF_end_page_ext(p, "");
        }
    }

    PDF *p;
    DocErrors errors;
};

/* Runs f inside a client try level; the number of the error that reached
 * PDF_CATCH, 0 when none.  f must hold only trivially destructible locals
 * (an error leaves it by a jump). */
template <typename F>
int api_raises(PDF *p, F &&f)
{
    volatile int err = 0;
    PDF_TRY(p) {
        f();
    }
    PDF_CATCH(p) {
        err = PDF_get_errnum(p);
    }
    return err;
}

/* What a Python script prints of the file's "qpdf --json" form (with the
 * options, e.g. "--json-key=outlines"), without the final line end. */
std::string qpdf_json_through(const std::string &path, const std::string &options,
                              const char *script);

/* one line of pdfinfo, e.g. "Pages" or "PDF version" */
std::string pdfinfo_field(const std::string &path, const std::string &field,
                          const std::string &extra = "");

/* The page tree read back through "qpdf --json": a leaf is its number of
 * pages, an inner node the list of its kids' shapes.  Count and Parent of
 * every node are checked on the way; a mismatch gives "bad ...". */
std::string tree_shape(const std::string &path);

/* The /PageLabels entries through "qpdf --json": "index:S:P:St;" each */
std::string page_labels(const std::string &path);

/* The file's objects uncompressed (qpdf --qdf), for looking at keys. */
std::string qdf_text(const std::string &path, const std::string &password = "");

#endif
