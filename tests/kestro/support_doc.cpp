/* What the third-party readers read back from the files of the document
 * and page tests. */
#include "doc_testkit.h"

std::string qpdf_json_through(const std::string &path, const std::string &options,
                              const char *script)
{
    TempDir dir;
    const std::string py = dir.file("read.py");
    write_file(py, script);
    RunResult r = run("qpdf --json " + options + " '" + path + "' | python3 '" + py + "'");
    std::string s = r.output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

/* one line of pdfinfo, e.g. "Pages" or "PDF version" */
std::string pdfinfo_field(const std::string &path, const std::string &field,
                          const std::string &extra)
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
std::string tree_shape(const std::string &path)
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
    return qpdf_json_through(path, "", script);
}

/* The /PageLabels entries through "qpdf --json": "index:S:P:St;" each */
std::string page_labels(const std::string &path)
{
    static const char script[] =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "out=''\n"
        "for e in d.get('pagelabels',[]):\n"
        "  l=e['label']\n"
        "  out+='%d:%s:%s:%d;'%(e['index'],l.get('/S',''),l.get('/P',''),l.get('/St',1))\n"
        "print(out)\n";
    return qpdf_json_through(path, "--json-key=pagelabels", script);
}

/* The file's objects uncompressed (qpdf --qdf), for looking at keys. */
std::string qdf_text(const std::string &path, const std::string &password)
{
    std::string cmd = "qpdf --qdf --object-streams=disable ";
    if (!password.empty())
        cmd += "--password='" + password + "' --decrypt ";
    return run(cmd + "'" + path + "' -").output;
}
