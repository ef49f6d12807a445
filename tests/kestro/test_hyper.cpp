/* Hypertext: destinations, bookmarks, named destinations, actions and
 * document-level file attachments, judged by qpdf, pdfinfo and
 * pdfdetach. */
#include "doc_testkit.h"

namespace {

/* the outline as "title:count:dest-page;" per entry, depth first, with
 * children in brackets, through "qpdf --json --json-key=outlines" */
std::string outline_shape(const std::string &path)
{
    static const char script[] =
        "import json,sys\n"
        "d=json.load(sys.stdin)\n"
        "def sh(items):\n"
        "  s=''\n"
        "  for e in items:\n"
        "    s+='%s:%s;'%(e['title'],e['destpageposfrom1'])\n"
        "    if e['kids']: s+='['+sh(e['kids'])+']'\n"
        "  return s\n"
        "print(sh(d['outlines']))\n";
    return qpdf_json_through(path, "--json-key=outlines", script);
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* a document whose pages 1..3 are begun, suspended and resumed so that
 * the calls in between run on a chosen page */
class HyperDoc : public TestDoc {
public:
    explicit HyperDoc(const std::string &path, const char *optlist = "")
    {
        ok = PDF_begin_document(p, path.c_str(), 0, optlist) == 1;
    }
    void page() { PDF_begin_page_ext(p, 300, 300, ""); }
    void end() { PDF_end_page_ext(p, ""); }
    bool ok = false;
};

}  // namespace

TEST(Bookmarks, PlacedInPageOrderWithCountsAndStyles)
{
    TempDir dir;
    const std::string path = dir.file("outline.pdf");
    HyperDoc d(path, "objectstreams={none}");
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;

    int sorted = PDF_create_bookmark(p, "sorted", 0, "open");
    int kept = PDF_create_bookmark(p, "kept", 0, "fontstyle=bold textcolor={rgb 1 0 0}");
    for (int n = 1; n <= 3; n++) {
        PDF_begin_page_ext(p, 300, 300, "");
        PDF_suspend_page(p, "");
    }
    /* pages 3, 1, 2 */
    const int order[] = {3, 1, 2};
    for (int n : order) {
        PDF_resume_page(p, ("pagenumber " + std::to_string(n)).c_str());
        std::string t = "p" + std::to_string(n);
        PDF_create_bookmark(p, t.c_str(), 0, ("parent " + std::to_string(sorted)).c_str());
        PDF_create_bookmark(p, t.c_str(), 0,
                            ("index -1 parent " + std::to_string(kept)).c_str());
        PDF_end_page_ext(p, "");
    }
    int closed = PDF_create_bookmark(p, "closed", 0, "textcolor={gray 0.5} fontstyle=italic");
    PDF_create_bookmark(p, "c1", 0, ("parent " + std::to_string(closed)).c_str());
    PDF_create_bookmark(p, "c2", 0, ("parent " + std::to_string(closed)).c_str());
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(outline_shape(path),
              "sorted:1;[p1:1;p2:2;p3:3;]kept:1;[p3:3;p1:1;p2:2;]closed:2;[c1:2;c2:2;]");

    const std::string raw = slurp(path);
    /* root: three top-level entries and the three open children of "sorted" */
    EXPECT_TRUE(contains(raw, "<</Count 6/First"));
    EXPECT_TRUE(contains(raw, "/Count -3/C[1 0 0]/F 2>>")) << "closed, red, bold";
    EXPECT_TRUE(contains(raw, "/Count -2/C[0.5 0.5 0.5]/F 1>>")) << "gray, italic";
    const std::string q = qdf_text(path);
    EXPECT_TRUE(contains(q, "/PageMode /UseOutlines"));
}

TEST(Bookmarks, IndexErrorsAndDominantAction)
{
    TempDir dir;
    HyperDoc d(dir.file("index.pdf"));
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    d.page();
    int top = PDF_create_bookmark(p, "top", 0, "");
    PDF_create_bookmark(p, "a", 0, ("parent " + std::to_string(top)).c_str());
    PDF_create_bookmark(p, "b", 0, ("parent " + std::to_string(top)).c_str());
    const std::string third = "index 2 parent " + std::to_string(top);
    EXPECT_EQ(api_raises(p, [&] { PDF_create_bookmark(p, "c", 0, third.c_str()); }), 1410);
}

TEST(Bookmarks, OlderCallTakesTheBookmarkDestination)
{
    TempDir dir;
    const std::string path = dir.file("older.pdf");
    HyperDoc d(path, "objectstreams={none}");
    ASSERT_TRUE(d.ok);
    d.page();
    PDF_set_parameter(d.p, "bookmarkdest", "type fitwidth color {0 0 1} fontstyle bold");
    int top = PDF_add_bookmark(d.p, "width", 0, 1);
    PDF_set_parameter(d.p, "bookmarkdest", "type file filename {my\\} other\\}.pdf}");
    PDF_add_bookmark(d.p, "file", top, 0);
    d.end();
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    EXPECT_TRUE(contains(raw, "/FitH 10000]/Title(width)"));
    EXPECT_TRUE(contains(raw, "/C[0 0 1]/F 2"));
    /* a file destination becomes a Launch action on the whole file name */
    EXPECT_TRUE(contains(raw, "/S/Launch/F<</Type/Filespec/F(my} other}.pdf)")) << raw;
}

/* An outline item's colour and style are PDF 1.4: refused below it when
 * asked for, and left out where they come with the older call's
 * destination, so that a PDF 1.3 file holds nothing newer. */
TEST(Bookmarks, ColourAndStyleNeedPdf14)
{
    TempDir dir;
    for (const char *styled : {"textcolor={rgb 1 0 0}", "fontstyle=bold"}) {
        HyperDoc d(dir.file("refused.pdf"), "compatibility=1.3");
        ASSERT_TRUE(d.ok);
        d.page();
        EXPECT_EQ(api_raises(d.p, [&] { PDF_create_bookmark(d.p, "styled", 0, styled); }), 1432)
            << styled;
    }
    const std::string path = dir.file("styled13.pdf");
    HyperDoc d(path, "compatibility=1.3 objectstreams={none}");
    ASSERT_TRUE(d.ok);
    d.page();
    EXPECT_GE(PDF_create_bookmark(d.p, "plain", 0, ""), 0);
    PDF_set_parameter(d.p, "bookmarkdest", "type fitwidth color {0 0 1} fontstyle bold");
    PDF_add_bookmark(d.p, "older", 0, 1);
    d.end();
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(outline_shape(path), "plain:1;older:1;");
    const std::string q = qdf_text(path);
    EXPECT_FALSE(contains(q, "/C [")) << q;
    EXPECT_FALSE(contains(q, "/F 2")) << q;
    EXPECT_TRUE(contains(slurp(path), "%PDF-1.3"));
}

TEST(Bookmarks, TextIsRequired)
{
    TempDir dir;
    HyperDoc d(dir.file("empty.pdf"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(api_raises(d.p, [&] { PDF_create_bookmark(d.p, "", 0, ""); }), 1100);
}

TEST(Destinations, EveryTypeWrittenAndNamed)
{
    struct Case {
        const char *name;
        const char *optlist;
        const char *written;
    };
    const Case cases[] = {
        {"fw", "type fitwidth", "/FitH 10000"},
        {"fvw", "type fitvisiblewidth", "/FitBH 1000"},
        {"fix", "type fixed left 100", "/XYZ 100 null null"},
        {"fr", "type fitrect left 10 bottom 20 right 30 top 40", "/FitR 10 20 30 40"},
        {"fh", "fitheight", "/FitV 0"},
        {"fb", "fitbbox", "/FitB"},
        {"fp", "fitpage", "/Fit"},
    };
    TempDir dir;
    const std::string path = dir.file("dests.pdf");
    HyperDoc d(path, "objectstreams={none}");
    ASSERT_TRUE(d.ok);
    d.page();
    for (const Case &c : cases)
        PDF_add_nameddest(d.p, c.name, 0, c.optlist);
    d.end();
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));

    RunResult r = run("pdfinfo -dests '" + path + "'");
    const std::string raw = slurp(path);
    for (const Case &c : cases) {
        EXPECT_TRUE(contains(r.output, std::string("\"") + c.name + "\"")) << c.name << r.output;
        EXPECT_TRUE(contains(raw, std::string(" 0 R") + c.written + "]")) << c.name;
    }
}

TEST(Destinations, ErrorsOfTheParser)
{
    struct Case {
        const char *optlist;
        bool page_first;
        int err;
    };
    const Case cases[] = {
        {"destination {page 0}", false, 1118},
        {"destination {type nameddest}", true, 1428},
        {"destination {type file}", true, 1414},
        {"destination {right 10}", true, 1428},
    };
    TempDir dir;
    for (const Case &c : cases) {
        HyperDoc d(dir.file("e.pdf"));
        ASSERT_TRUE(d.ok);
        if (c.page_first)
            d.page();
        EXPECT_EQ(api_raises(d.p, [&] { PDF_create_action(d.p, "GoTo", c.optlist); }), c.err)
            << c.optlist;
    }
    /* once a page was begun, page 0 is that page even after its end */
    HyperDoc d(dir.file("ok.pdf"));
    d.page();
    d.end();
    EXPECT_GE(PDF_create_action(d.p, "GoTo", "destination {page 0}"), 0) << d.errors.last;
}

TEST(Destinations, OpenActionReservesLaterPage)
{
    TempDir dir;
    const std::string path = dir.file("open.pdf");
    HyperDoc d(path, "destination {page 5} objectstreams={none}");
    ASSERT_TRUE(d.ok) << d.errors.last;
    for (int i = 0; i < 5; i++) {
        d.page();
        d.end();
    }
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string py =
        "import json,sys\n"
        "d=json.load(sys.stdin)['qpdf'][1]\n"
        "root=d['obj:'+d['trailer']['value']['/Root']]['value']\n"
        "pages=[]\n"
        "def walk(r):\n"
        "  n=d['obj:'+r]['value']\n"
        "  if n.get('/Type')=='/Page': pages.append(r)\n"
        "  else:\n"
        "    [walk(k) for k in n['/Kids']]\n"
        "walk(root['/Pages'])\n"
        "print(pages.index(root['/OpenAction'][0])+1)\n";
    EXPECT_EQ(qpdf_json_through(path, "", py.c_str()), "5");
}

TEST(Actions, SingleUseSharedAndChainsWithNext)
{
    TempDir dir;
    const std::string path = dir.file("actions.pdf");
    HyperDoc d(path, "objectstreams={none}");
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int uri = PDF_create_action(p, "URI", "url {https://example.org/a}");
    int named = PDF_create_action(p, "Named", "menuname NextPage");
    d.page();
    PDF_create_annotation(p, 10, 10, 50, 50, "Link", ("action {activate " + std::to_string(uri) + "}").c_str());
    PDF_create_annotation(p, 60, 10, 90, 50, "Link", ("action {activate " + std::to_string(uri) + "}").c_str());
    PDF_create_annotation(p, 10, 60, 50, 90, "Link",
                          ("action {activate {" + std::to_string(uri) + " " +
                           std::to_string(named) + "}}").c_str());
    d.end();
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));

    const std::string py =
        "import json,sys\n"
        "d=json.load(sys.stdin)['qpdf'][1]\n"
        "out=[]\n"
        "for k,v in sorted(d.items()):\n"
        "  v=v.get('value',{})\n"
        "  if isinstance(v,dict) and v.get('/Subtype')=='/Link':\n"
        "    a=d['obj:'+v['/A']]['value']\n"
        "    s=a['/S']\n"
        "    if '/Next' in a: s+='>'+d['obj:'+a['/Next']]['value']['/S']\n"
        "    out.append((v['/Rect'][0],v['/Rect'][1],v['/A'],s))\n"
        "out.sort()\n"
        "print(out[0][2]==out[2][2], out[0][2]==out[1][2], [o[3] for o in out])\n";
    /* rect order (10,10) (10,60) (60,10): the first and last share one object */
    EXPECT_EQ(qpdf_json_through(path, "", py.c_str()),
              "True False ['/URI', '/URI>/Named', '/URI']");
}

TEST(Actions, OptionChecksAndTheirNumbers)
{
    struct Case {
        const char *type;
        const char *optlist;
        int err;
    };
    const Case cases[] = {
        {"", "", 1100},
        {"Teleport", "", 1110},
        {"JavaScript", "", 2021},
        {"SubmitForm", "url {http://x} exportmethod {html xfdf}", 1446},
        {"GoToE", "", 1428},
        {"GoTo", "", 1428},
        {"URI", "", 1428},
        {"Launch", "operation Play filename a.txt", 1414},
        {"Named", "", 1428},
        {"GoToE", "filename a.pdf targetpath {relation child}", 1428},
    };
    TempDir dir;
    for (const Case &c : cases) {
        HyperDoc d(dir.file("e.pdf"), "compatibility 1.7");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(api_raises(d.p, [&] { PDF_create_action(d.p, c.type, c.optlist); }), c.err)
            << c.type << " " << c.optlist;
    }
}

TEST(Actions, WrittenEntries)
{
    TempDir dir;
    const std::string path = dir.file("written.pdf");
    HyperDoc d(path, "objectstreams={none}");
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    const char *defs[][2] = {
        {"SubmitForm", "url {http://x/s} exportmethod {fdf updates}"},
        {"Launch", "filename {\\\\\\\\server\\\\share\\\\a.exe}"},
        {"Trans", "transition none"},
        {"Trans", "transition replace duration 2"},
        {"Hide", "namelist {f1 f2} hide false"},
        {"GoToE", "filename t.pdf destination {page 1} targetpath {relation child name emb pagenumber 3}"},
        {"ResetForm", "exclude namelist {a}"},
    };
    std::string acts = "activate {";
    for (auto &def : defs)
        acts += std::to_string(PDF_create_action(p, def[0], def[1])) + " ";
    acts += "}";
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    d.page();
    PDF_create_annotation(p, 10, 10, 50, 50, "Link", ("action {" + acts + "}").c_str());
    d.end();
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    EXPECT_TRUE(contains(raw, "/Flags 64"));
    EXPECT_TRUE(contains(raw, "/Win<</F"));
    EXPECT_TRUE(contains(raw, "/Type/Trans/S/R"));
    EXPECT_TRUE(contains(raw, "/Type/Trans/D 2>>"));
    EXPECT_TRUE(contains(raw, "/H false/T[(f1)(f2)]"));
    EXPECT_TRUE(contains(raw, "/T<</R/C/N(emb)>>"));
    EXPECT_TRUE(contains(raw, "/S/ResetForm/Fields[(a)]/Flags 1"));
}

TEST(Actions, PageEventsGoIntoAdditionalActions)
{
    TempDir dir;
    const std::string path = dir.file("page.pdf");
    HyperDoc d(path, "objectstreams={none}");
    ASSERT_TRUE(d.ok);
    int trans = PDF_create_action(d.p, "Trans", "transition wipe");
    int named = PDF_create_action(d.p, "Named", "menuname FirstPage");
    const std::string opts = "action {open " + std::to_string(trans) + " close " +
                             std::to_string(named) + "}";
    PDF_begin_page_ext(d.p, 300, 300, opts.c_str());
    d.end();
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string py =
        "import json,sys\n"
        "d=json.load(sys.stdin)['qpdf'][1]\n"
        "root=d['obj:'+d['trailer']['value']['/Root']]['value']\n"
        "pg=d['obj:'+d['obj:'+root['/Pages']]['value']['/Kids'][0]]['value']\n"
        "aa=pg['/AA']\n"
        "print(sorted(aa), d['obj:'+aa['/O']]['value']['/S'], d['obj:'+aa['/C']]['value']['/N'])\n";
    EXPECT_EQ(qpdf_json_through(path, "", py.c_str()), "['/C', '/O'] /Trans /FirstPage");
}

TEST(Actions, DocumentEventsTakeOnlyScripts)
{
    TempDir dir;
    HyperDoc d(dir.file("doc.pdf"));
    ASSERT_TRUE(d.ok);
    int uri = PDF_create_action(d.p, "URI", "url {http://x}");
    d.page();
    d.end();
    const std::string events = "action {didsave " + std::to_string(uri) + "}";
    EXPECT_EQ(api_raises(d.p, [&] { PDF_end_document(d.p, events.c_str()); }), 2862);
}

TEST(Actions, DocumentOpenEventAndPdfaRefusals)
{
    TempDir dir;
    const std::string path = dir.file("open.pdf");
    {
        HyperDoc d(path, "objectstreams={none}");
        ASSERT_TRUE(d.ok);
        int uri = PDF_create_action(d.p, "URI", "url {http://example.org/}");
        d.page();
        d.end();
        PDF_end_document(d.p, ("action {open " + std::to_string(uri) + "}").c_str());
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(qpdf_ok(path));
        EXPECT_TRUE(contains(qdf_text(path), "/OpenAction"));
    }
    struct Case {
        const char *type;
        const char *optlist;
        int err;
    };
    const Case pdfa[] = {
        {"Launch", "filename a", 3314},
        {"Movie", "target m", 3314},
        {"Named", "menuname Print", 3316},
    };
    for (const Case &c : pdfa) {
        HyperDoc d(dir.file("a.pdf"), "pdfa=PDF/A-1b:2005");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(api_raises(d.p, [&] { PDF_create_action(d.p, c.type, c.optlist); }), c.err);
    }
    /* movies are gone from PDF 2.0 */
    HyperDoc d(dir.file("m.pdf"), "compatibility 2.0");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(api_raises(d.p, [&] { PDF_create_action(d.p, "Movie", "target m"); }), 2104);
    /* PDF/X writes no action */
    HyperDoc x(dir.file("x.pdf"), "pdfx=PDF/X-4");
    ASSERT_TRUE(x.ok) << x.errors.last;
    int uri = PDF_create_action(x.p, "URI", "url {http://x}");
    PDF_begin_page_ext(x.p, 300, 300, "");
    PDF_create_annotation(x.p, 400, 400, 450, 450, "Link",
                          ("action {activate " + std::to_string(uri) + "}").c_str());
    EXPECT_EQ(api_raises(x.p, [&] { PDF_end_page_ext(x.p, ""); }), 2754);
}

TEST(Attachments, DetachedByteForByteWithMimeTypes)
{
    TempDir dir;
    const std::string a = dir.file("report.txt"), b = dir.file("data.bin");
    std::string bin;
    for (int i = 0; i < 3000; i++)
        bin.push_back(static_cast<char>((i * 7) & 0xFF));
    write_file(a, "plain text\n");
    write_file(b, bin);
    const std::string path = dir.file("attach.pdf");
    HyperDoc d(path, ("attachments={{filename {" + a + "} mimetype text/plain description {the report}}"
                      " {filename {" + b + "} name raw.bin mimetype application/octet-stream}}")
                         .c_str());
    ASSERT_TRUE(d.ok) << d.errors.last;
    d.page();
    d.end();
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));

    const std::string out = dir.file("out");
    run("mkdir '" + out + "'");
    RunResult r = run("cd '" + out + "' && pdfdetach -saveall '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(slurp(out + "/report.txt"), "plain text\n");
    EXPECT_EQ(slurp(out + "/raw.bin"), bin);
    RunResult list = run("qpdf --list-attachments --verbose '" + path + "'");
    EXPECT_TRUE(contains(list.output, "text/plain")) << list.output;
    EXPECT_TRUE(contains(list.output, "application/octet-stream")) << list.output;
    EXPECT_TRUE(contains(slurp(path), "/Subtype/text#2Fplain"));
}

/* Document attachments are an /EmbeddedFiles tree, PDF 1.4: refused at the
 * end of a PDF 1.3 document, as the metadata is; written from PDF 1.4 on. */
TEST(Attachments, NeedPdf14)
{
    TempDir dir;
    const std::string a = dir.file("x.txt");
    write_file(a, "x");
    const std::string opts = "attachments={{filename {" + a + "}}}";
    for (const char *version : {"1.3", "1.4"}) {
        SCOPED_TRACE(version);
        const std::string path = dir.file(std::string("att") + version + ".pdf");
        HyperDoc d(path, (std::string("compatibility=") + version).c_str());
        ASSERT_TRUE(d.ok);
        d.page();
        d.end();
        const int err = api_raises(d.p, [&] { PDF_end_document(d.p, opts.c_str()); });
        if (std::strcmp(version, "1.3") == 0) {
            EXPECT_EQ(err, 1432) << PDF_get_errmsg(d.p);
            continue;
        }
        ASSERT_EQ(err, 0) << PDF_get_errmsg(d.p);
        EXPECT_TRUE(qpdf_ok(path));
        EXPECT_TRUE(contains(run("pdfdetach -list '" + path + "'").output, "1 embedded files"));
    }
}

TEST(Attachments, DuplicateNameKeepsFirstAndPdfaRefuses)
{
    TempDir dir;
    const std::string a = dir.file("x.txt");
    write_file(a, "x");
    const std::string path = dir.file("dup.pdf");
    HyperDoc d(path, ("attachments={{filename {" + a + "} name same} {filename {" + a +
                      "} name same}}")
                         .c_str());
    ASSERT_TRUE(d.ok) << d.errors.last;
    d.page();
    d.end();
    PDF_end_document(d.p, "");
    EXPECT_TRUE(qpdf_ok(path));
    RunResult r = run("pdfdetach -list '" + path + "'");
    EXPECT_TRUE(contains(r.output, "1 embedded files")) << r.output;

    HyperDoc pa(dir.file("a.pdf"), ("pdfa=PDF/A-1b:2005 errorpolicy=return attachments={{filename {" + a + "}}}").c_str());
    EXPECT_FALSE(pa.ok);
    EXPECT_EQ(pa.errnum(), 3302);
    HyperDoc px(dir.file("x.pdf"), ("pdfx=PDF/X-3:2003 errorpolicy=return attachments={{filename {" + a + "}}}").c_str());
    EXPECT_FALSE(px.ok);
    EXPECT_EQ(px.errnum(), 2707);
}
