/* Helpers of the document and page tests: library objects whose errors are
 * recorded instead of ending the process, a private output directory, and
 * the third-party readers (qpdf, pdfinfo, Ghostscript) that judge the
 * files. */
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

/* one line of pdfinfo, e.g. "Pages" or "PDF version" */
inline std::string pdfinfo_field(const std::string &path, const std::string &field,
                                 const std::string &extra = "")
{
    RunResult r = run("pdfinfo " + extra + " '" + path + "'");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            std::string v = line.substr(field.size() + 1);
            size_t b = v.find_first_not_of(' ');
            return b == std::string::npos ? "" : v.substr(b);
        }
    }
    return "";
}

/* The page tree read back through "qpdf --json": a leaf is its number of
 * pages, an inner node the list of its kids' shapes.  Count and Parent of
 * every node are checked on the way; a mismatch gives "bad ...". */
inline std::string tree_shape(const std::string &path)
{
    static const char script[] =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "o=d['qpdf'][1]\n"
        "def g(r): return o['obj:'+r]['value']\n"
        "def sh(r,parent):\n"
        "  n=g(r)\n"
        "  if n.get('/Type')!='/Pages': raise SystemExit('bad type '+r)\n"
        "  if parent is None and '/Parent' in n: raise SystemExit('bad root parent')\n"
        "  if parent is not None and n.get('/Parent')!=parent: raise SystemExit('bad parent '+r)\n"
        "  kids=n['/Kids']\n"
        "  if len(kids)>10: raise SystemExit('bad fanout '+r)\n"
        "  if all(g(k).get('/Type')=='/Page' for k in kids):\n"
        "    for k in kids:\n"
        "      if g(k).get('/Parent')!=r: raise SystemExit('bad page parent '+k)\n"
        "    c=len(kids); s=c\n"
        "  else:\n"
        "    s=[]; c=0\n"
        "    for k in kids:\n"
        "      x,y=sh(k,r); s.append(x); c+=y\n"
        "  if n.get('/Count')!=c: raise SystemExit('bad count '+r)\n"
        "  return s,c\n"
        "root=g(o['trailer']['value']['/Root'])\n"
        "print(json.dumps(sh(root['/Pages'],None)[0],separators=(',',':')))\n";
    std::string py = path + ".py";
    {
        std::ofstream f(py);
        f << script;
    }
    RunResult r = run("qpdf --json '" + path + "' | python3 '" + py + "'");
    std::remove(py.c_str());
    std::string s = r.output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

/* The /PageLabels entries through "qpdf --json": "index:S:P:St;" each */
inline std::string page_labels(const std::string &path)
{
    static const char script[] =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "out=''\n"
        "for e in d.get('pagelabels',[]):\n"
        "  l=e['label']\n"
        "  out+='%d:%s:%s:%d;'%(e['index'],l.get('/S',''),l.get('/P',''),l.get('/St',1))\n"
        "print(out)\n";
    std::string py = path + ".lbl.py";
    {
        std::ofstream f(py);
        f << script;
    }
    RunResult r = run("qpdf --json --json-key=pagelabels '" + path + "' | python3 '" + py +
                      "'");
    std::remove(py.c_str());
    std::string s = r.output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

/* The file's objects uncompressed (qpdf --qdf), for looking at keys. */
inline std::string qdf_text(const std::string &path, const std::string &password = "")
{
    std::string cmd = "qpdf --qdf --object-streams=disable ";
    if (!password.empty())
        cmd += "--password='" + password + "' --decrypt ";
    return run(cmd + "'" + path + "' -").output;
}

#endif
