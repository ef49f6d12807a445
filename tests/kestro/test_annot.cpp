/* Annotations: every type on one page judged by qpdf, mutool and
 * Ghostscript; flags, colours, borders and point lists as written; the
 * refusals of PDF/A and PDF/X; and the older link, note and attachment
 * calls. */
#include "doc_testkit.h"

namespace {

// Writes small PDF files with annotations and checks that outside readers accept them and that
// their dictionaries hold the expected keys. A test opens an AnnotDoc, creates annotations on its
// open page, calls finish and reads the file back, raw through annot_dict or expanded through
// qdf_text. Library errors are only recorded, so these tests ask for a zero error count after
// finish before they look at the content. Expected refusals go through api_raises, which gives the
// error number to compare.
bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* the raw bytes of the one annotation whose /NM is name, up to its end */
std::string annot_dict(const std::string &raw, const std::string &name)
{
    // The closing parenthesis is part of the search, so n1 does not match n10. When two
    // annotations share a name, the first in the file is taken.
    size_t k = raw.find("/NM(" + name + ")");
    if (k == std::string::npos)
        return "";
    size_t b = raw.rfind("<</Type/Annot", k);
    size_t e = raw.find("endobj", k);
    return raw.substr(b, e - b);
}

// Keeps objects out of object streams, so that annot_dict can find the dictionaries in the raw
// bytes. When ok is false no page is open, so tests assert it before creating anything. The file
// is complete only after finish.
class AnnotDoc : public TestDoc {
public:
    explicit AnnotDoc(const std::string &path, const std::string &optlist = "")
    {
        std::string o = "objectstreams={none} " + optlist;
        ok = PDF_begin_document(p, path.c_str(), 0, o.c_str()) == 1;
        if (ok)
            PDF_begin_page_ext(p, 400, 400, "");
    }
    void finish()
    {
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
    }
    bool ok = false;
};

}  // namespace

TEST(Annotations, EveryTypeReadByTheCheckers)
{
    TempDir dir;
    const std::string attached = dir.file("notes.txt");
    write_file(attached, "attached bytes\n");
    const std::string movie = dir.file("clip.mov");
    write_file(movie, "not really a movie");
    const std::string path = dir.file("all.pdf");
    AnnotDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int uri = PDF_create_action(p, "URI", "url {https://example.org/}");
    struct Case {
        const char *type;
        std::string optlist;
    };
    // The action's handle is written into the Link's options, so the action is created before this
    // table. The Text named t1 comes before the Popup that names it as parent.
    const Case cases[] = {
        {"Text", "name t1 contents {a note} title {me} iconname comment open"},
        {"Link", "action {activate " + std::to_string(uri) + "}"},
        {"Line", "line {10 10 100 100} endingstyles {OpenArrow None} interiorcolor {rgb 0 1 0}"},
        {"Square", "borderstyle dashed dasharray 5 cloudy 2"},
        {"Circle", "annotcolor {rgb 0 0 1} interiorcolor {gray 0.5}"},
        {"Highlight", "annotcolor {rgb 1 1 0}"},
        {"Underline", "polylinelist {{10 10 50 10 10 20 50 20}}"},
        {"Squiggly", ""},
        {"StrikeOut", ""},
        {"Stamp", "orientate west"},
        {"Ink", "polylinelist {{10 10 20 30 40 10} {50 50 60 60}}"},
        {"Polygon", "polylinelist {{10 10 60 10 35 50}} cloudy 0"},
        {"PolyLine", "polylinelist {{10 10 60 10 35 50}} endingstyles {Circle Square}"},
        {"Popup", "name pop parentname t1"},
        {"FileAttachment", "filename {" + attached + "} mimetype text/plain iconname tag"},
        {"3D", "name three"},
        {"Movie", "filename {" + movie + "} windowscale 1.5 showcontrols playmode repeat"},
    };
    /* Ghostscript 10.0 makes its own appearance for a Stamp with an icon
     * and for an open Popup, and fails on what it made; neither is here */
    double y = 10;
    for (const Case &c : cases) {
        PDF_create_annotation(p, 20, y, 120, y + 18, c.type, c.optlist.c_str());
        y += 20;
    }
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    RunResult m = run("mutool show '" + path + "' trailer/Root/Pages/Kids/0/Annots 2>&1");
    EXPECT_EQ(m.status, 0) << m.output;
    EXPECT_FALSE(contains(m.output, "error")) << m.output;
    EXPECT_FALSE(contains(m.output, "warning")) << m.output;
    /* one of each type */
    const std::string q = qdf_text(path);
    // qdf writes one key per line, so the line end after the type makes the whole name match, not
    // just its beginning.
    for (const Case &c : cases)
        EXPECT_TRUE(contains(q, std::string("/Subtype /") + c.type + "\n")) << c.type;
}

// All cases share one PDF 1.6 document. The version matters for colours: gray 0.5 is expected as
// three equal numbers here, while the PDF 1.7 test below expects the single gray value.
TEST(Annotations, FlagsColoursBordersAndPoints)
{
    struct Case {
        const char *type;
        const char *optlist;
        const char *written;     /* in the annotation's dictionary */
        const char *absent;      /* not there; "" for none */
    };
    // The /F values are sums of the standard's flag bits: hidden 2, print 4, no zoom 8, no view
    // 32, read-only 64, locked 128. Print is set unless noprint is given, so hidden gives 2 + 4 =
    // 6, readonly locked gives 4 + 64 + 128 = 196, and noprint with zoom false just 8. A window
    // scale is written as a ratio of whole numbers, 1.5 as 15 to 10.
    const Case cases[] = {
        {"Square", "", "/C[1 1 1]", ""},
        {"Square", "annotcolor none", "/C[1 1 1]", ""},
        {"Circle", "display hidden", "/F 6", ""},
        {"Circle", "display noview", "/F 36", ""},
        {"Circle", "display noprint zoom false", "/F 8", ""},
        {"Circle", "readonly locked", "/F 196", ""},
        {"Circle", "linewidth 1 borderstyle solid", "/F 4", "/BS"},
        {"Circle", "borderstyle dashed dasharray 5", "/BS<</W 1/S/D/D[5 5]>>/Border[0 0 1[5 5]]", ""},
        {"Circle", "linewidth 3 borderstyle beveled", "/BS<</W 3/S/B>>/Border[0 0 3]", ""},
        {"Square", "cloudy 0", "/BE<</S/C>>", "/I "},
        {"Square", "cloudy 2", "/BE<</S/C/I 2>>", ""},
        {"Text", "annotcolor {gray 0.5}", "/C[0.5 0.5 0.5]", ""},
        {"Text", "highlight push", "/Subtype/Text", "/H/"},
        {"Link", "highlight push", "/H/P", ""},
        {"Link", "opacity 0.5", "/CA 0.5", ""},
        {"Highlight", "", "/QuadPoints[10 50 60 50 10 20 60 20 ]", ""},
        {"Line", "line {0 0 10 10} leaderlength 20", "/LL 20/IT/LineDimension", ""},
        {"Line", "line {0 0 10 10} endingstyles {OpenArrow None}", "/IT/LineArrow/LE[/OpenArrow /None]", ""},
        {"Text", "popup nosuch", "/Subtype/Text", "/Popup"},
        {"Movie", "filename m.mov windowscale 1.5", "/FWScale[15 10]", ""},
        {"Movie", "filename m.mov windowscale 3", "/FWScale[3 1]", ""},
        {"Movie", "filename m.mov windowscale fullscreen", "/FWScale[999 1]", ""},
        {"Text", "iconname Note", "/Name/Note", ""},
        {"Text", "custom {{key Foo type name value Bar} {key Baz type boolean value TRUE}}",
         "/Foo/Bar/Baz true", ""},
    };
    TempDir dir;
    const std::string path = dir.file("flags.pdf");
    AnnotDoc d(path, "compatibility 1.6");
    ASSERT_TRUE(d.ok);
    int i = 0;
    for (const Case &c : cases) {
        // The position in the table becomes the name: n0, n1 and so on. The second loop must count
        // in the same order to pair dictionaries with cases.
        std::string o = std::string(c.optlist) + " name n" + std::to_string(i++);
        PDF_create_annotation(d.p, 10, 20, 60, 50, c.type, o.c_str());
    }
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    i = 0;
    for (const Case &c : cases) {
        std::string a = annot_dict(raw, "n" + std::to_string(i++));
        EXPECT_TRUE(contains(a, c.written)) << c.type << " " << c.optlist << "\n" << a;
        // An empty string is found in any text, so checking it would fail. If the annotation is
        // missing altogether, this check passes and only the one for written above reports it.
        if (*c.absent) {
            EXPECT_FALSE(contains(a, c.absent)) << c.type << " " << c.optlist << "\n" << a;
        }
    }
}

TEST(Annotations, ColoursFromPdf17OnAndUserCoordinates)
{
    TempDir dir;
    const std::string path = dir.file("c17.pdf");
    AnnotDoc d(path, "compatibility 1.7");
    ASSERT_TRUE(d.ok);
    PDF_create_annotation(d.p, 10, 20, 60, 50, "Text", "annotcolor {gray 0.5} name g");
    PDF_create_annotation(d.p, 10, 20, 60, 50, "Text", "annotcolor {cmyk 0 0 0 1} name k");
    PDF_translate(d.p, 100, 100);
    PDF_rotate(d.p, 90);
    // After the translation and the quarter turn, a point (x, y) lands on (100 - y, 100 + x). The
    // corner (50, 0) thus becomes (100, 150), and (0, 10) becomes (90, 100).
    PDF_create_annotation(d.p, 0, 0, 50, 10, "Link", "usercoordinates name u");
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    EXPECT_TRUE(contains(annot_dict(raw, "g"), "/C[0.5]"));
    EXPECT_TRUE(contains(annot_dict(raw, "k"), "/C[0 0 0 1]"));
    /* the rotated rectangle keeps its corners in the point list */
    const std::string u = annot_dict(raw, "u");
    // The rectangle is the upright box around the turned corners. The point list goes around them
    // in order, unlike Highlight's default list, which gives the upper two and then the lower two.
    EXPECT_TRUE(contains(u, "/Rect[90 100 100 150]")) << u;
    EXPECT_TRUE(contains(u, "/QuadPoints[100 100 100 150 90 150 90 100 ]")) << u;
}

// Each case has a document of its own, because the version or standard behind some refusals is
// fixed when the document begins. The document is deleted with its page open, and the next case
// reuses e.pdf.
TEST(Annotations, OptionErrorsWithTheirNumbers)
{
    struct Case {
        const char *doc;
        const char *type;
        const char *optlist;
        int err;
    };
    // Similar cases can differ in number. An empty type gives 1100, an unknown one 1110. The state
    // Accepted gives 1414 with the wrong model but 1428 without one, as do Line, Ink,
    // FileAttachment and FreeText without options. Underline needs four points per quadrilateral,
    // so three give 2884. An action on a Square gives 1434 in PDF 1.6, but 2892 in the 1.7 case
    // below.
    const Case cases[] = {
        {"", "", "", 1100},
        {"", "Sticker", "", 1110},
        {"", "Text", "state Accepted statemodel Marked", 1414},
        {"", "Text", "state Accepted", 1428},
        {"", "Underline", "polylinelist {{1 1 2 2 3 3}}", 2884},
        {"compatibility 1.5", "Line", "line {0 0 1 1} endingstyles {Slash None}", 1432},
        {"compatibility 1.4", "Polygon", "polylinelist {{1 1 2 2 3 3}}", 1214},
        {"", "Line", "", 1428},
        {"", "Ink", "", 1428},
        {"", "FileAttachment", "", 1428},
        {"", "FreeText", "", 1428},
        {"", "Text", "inreplyto nobody", 2894},
        {"", "Text", "custom {{key Rect type name value X}}", 2888},
        {"", "Text", "custom {{key NM type string value X}} name y", 2886},
        {"", "Text", "iconname bogus", 1414},
        {"compatibility 1.6", "Square", "action {activate 0}", 1434},
        {"compatibility 2.0", "Movie", "filename m.mov", 2104},
        {"pdfa=PDF/A-1b:2005", "FileAttachment", "filename x", 3302},
        {"pdfa=PDF/A-1b:2005", "Movie", "filename x", 3303},
        {"pdfa=PDF/A-1b:2005", "Square", "opacity 0.5", 3304},
        {"pdfa=PDF/A-1b:2005", "Square", "display hidden", 3304},
        {"pdfa=PDF/A-1b:2005", "Text", "zoom", 3305},
        {"pdfx=PDF/X-1a:2001", "FileAttachment", "filename x", 2707},
    };
    TempDir dir;
    for (const Case &c : cases) {
        AnnotDoc d(dir.file("e.pdf"), c.doc);
        ASSERT_TRUE(d.ok) << c.doc << d.errors.last;
        EXPECT_EQ(api_raises(d.p, [&] {
                      PDF_create_annotation(d.p, 10, 10, 50, 50, c.type, c.optlist);
                  }),
                  c.err)
            << c.type << " " << c.optlist << ": " << d.errors.last;
    }
    /* an action on a type other than Link from PDF 1.7 on */
    AnnotDoc d(dir.file("a.pdf"), "compatibility 1.7");
    int uri = PDF_create_action(d.p, "URI", "url {http://x}");
    // Built outside the lambda: an error jumps out of it, and a string constructed inside would
    // not be destroyed.
    const std::string opts = "action {activate " + std::to_string(uri) + "}";
    EXPECT_EQ(api_raises(d.p, [&] {
                  PDF_create_annotation(d.p, 10, 10, 50, 50, "Square", opts.c_str());
              }),
              2892);
}

// Creating the annotation is expected to pass; the refusal comes when the page ends. Only that
// call is wrapped, and finish is not used.
TEST(Annotations, PdfxRefusesAnnotationsInsideTheBleedBox)
{
    TempDir dir;
    AnnotDoc d(dir.file("x.pdf"), "pdfx=PDF/X-4");
    ASSERT_TRUE(d.ok) << d.errors.last;
    PDF_create_annotation(d.p, 10, 10, 50, 50, "Square", "");
    EXPECT_EQ(api_raises(d.p, [&] { PDF_end_page_ext(d.p, ""); }), 2706);
}

TEST(Annotations, FreeTextDefaultAppearanceAndStyle)
{
    TempDir dir;
    const std::string path = dir.file("free.pdf");
    AnnotDoc d(path, "compatibility=1.6");
    ASSERT_TRUE(d.ok);
    const int font = PDF_load_font(d.p, "Times-Italic", 0, "winansi", "");
    ASSERT_GE(font, 0) << d.errors.last;
    /* "\xE9" is e-acute in the font's encoding */
    const std::string opts = "name ft font " + std::to_string(font) +
                             " fontsize 12 fillcolor {rgb 1 0.5 0} alignment center "
                             "contents {Caf\xE9} calloutline {10 10 50 50}";
    PDF_create_annotation(d.p, 50, 50, 250, 100, "FreeText", opts.c_str());
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    /* the library's appearance of the text, which the readers draw */
    EXPECT_TRUE(gs_ok(path));
    EXPECT_TRUE(mutool_ok(path)) << path;

    const std::string ft = annot_dict(slurp(path), "ft");
    // The fill colour appears twice: as operands of rg here and as hex in the style string, where
    // 0.5 * 255 = 127.5 is cut to 127, or 7F. /Q 1 is the PDF code for centred text.
    EXPECT_TRUE(contains(ft, "/DA(/Times-Italic 12 Tf 1 0.5 0 rg)")) << ft;
    EXPECT_TRUE(contains(ft, "/Q 1")) << ft;
    EXPECT_TRUE(contains(ft, "/DS(font-family:Times;font-style:italic;font-weight:")) << ft;
    EXPECT_TRUE(contains(ft, ";font-size:12pt;text-align:center;color:#FF7F00)")) << ft;
    EXPECT_TRUE(contains(ft, "/IT/FreeTextCallout")) << ft;
    /* the contents arrive as Unicode text */
    const std::string json = run("qpdf --json --json-key=qpdf " + path).out;
    // The single byte E9 from the options must come back as the character U+00E9. qpdf marks a
    // Unicode string with the prefix u:.
    EXPECT_TRUE(contains(json, "\"/Contents\": \"u:Caf\u00e9\"")) << json.substr(0, 2000);
}

TEST(Annotations, NamesRepliesAndAttachmentBytes)
{
    TempDir dir;
    const std::string file = dir.file("sub/data.csv");
    run("mkdir '" + dir.file("sub") + "'");
    write_file(file, "a,b\n1,2\n");
    const std::string path = dir.file("reply.pdf");
    AnnotDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF_create_annotation(d.p, 10, 10, 50, 50, "Text", "name first contents one");
    // Shares its name with the annotation before it but not its contents, so the text found
    // through /IRT tells which one inreplyto resolved to.
    PDF_create_annotation(d.p, 60, 10, 90, 50, "Text", "name first contents two");
    PDF_create_annotation(d.p, 10, 60, 50, 90, "Text",
                          "name answer inreplyto first replyto group");
    const std::string opts = "filename {" + file + "} mimetype text/csv";
    PDF_create_annotation(d.p, 10, 100, 50, 140, "FileAttachment", opts.c_str());
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    const std::string answer = annot_dict(raw, "answer");
    EXPECT_TRUE(contains(answer, "/RT/Group")) << answer;
    /* the reply points at the first annotation named "first" */
    size_t irt = answer.find("/IRT ");
    ASSERT_NE(irt, std::string::npos);
    // Cuts out the reference up to and including its R. For "/IRT 12 0 R" ref is "12 0 R"; less
    // its last two characters it makes the search "12 0 obj", and the line end in front keeps
    // object 112 from matching.
    std::string ref = answer.substr(irt + 5, answer.find(" R", irt) - irt - 5 + 2);
    size_t obj = raw.find("\n" + ref.substr(0, ref.size() - 2) + " obj");
    ASSERT_NE(obj, std::string::npos) << ref;
    EXPECT_TRUE(contains(raw.substr(obj, 200), "(one)"));

    const std::string out = dir.file("out");
    run("mkdir '" + out + "'");
    RunResult r = run("cd '" + out + "' && pdfdetach -saveall '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(slurp(out + "/data.csv"), "a,b\n1,2\n");
    EXPECT_TRUE(contains(raw, "/Subtype/text#2Fcsv"));
}

TEST(DeprecatedAnnotations, LinksNotesAndAttachments)
{
    TempDir dir;
    const std::string file = dir.file("att.txt");
    write_file(file, "deprecated attachment");
    const std::string path = dir.file("depr.pdf");
    AnnotDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    PDF_set_border_style(p, "dashed", 2.7);
    PDF_set_border_color(p, 1, 0, 0);
    // The URL holds a closing brace and then what looks like another option, which would take
    // effect if the text were pasted into an option list unquoted.
    PDF_add_weblink(p, 10, 10, 50, 50, "https://example.org/} filename {evil");
    PDF_set_parameter(p, "launchlink:parameters", "-x");
    PDF_add_launchlink(p, 60, 10, 90, 50, "prog");
    PDF_add_launchlink(p, 60, 60, 90, 90, "prog2");
    PDF_add_note(p, 10, 60, 50, 90, "note text", "author", "Note", 1);
    PDF_add_note(p, 10, 100, 50, 140, "key note", "author", "key", 0);
    PDF_add_locallink(p, 10, 150, 50, 190, 1, "type fitwidth");
    PDF_add_pdflink(p, 60, 150, 90, 190, "other.pdf", 2, "fitpage");
    PDF_attach_file(p, 100, 10, 140, 50, file.c_str(), "desc", "me", "text/plain", "paperclip");
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));

    const std::string q = qdf_text(path);
    /* the URL stays one value: the brace added no option */
    EXPECT_TRUE(contains(q, "/URI (https://example.org/} filename {evil)")) << q.substr(0, 3000);
    /* launch parameters serve the next launch link only */
    size_t first = q.find("/P (-x)");
    EXPECT_NE(first, std::string::npos);
    // If the first search found nothing, first + 1 wraps to 0 and this one covers the whole text,
    // so no ASSERT is needed before it.
    EXPECT_EQ(q.find("/P (-x)", first + 1), std::string::npos);
    EXPECT_TRUE(contains(q, "/Border [\n    0\n    0\n    2\n")) << "width 2.7 truncated";
    // Icon names given in lower case are written with a capital. The icon Note, the default for
    // text annotations, is left out by this older call, while an explicit iconname Note is
    // written.
    EXPECT_TRUE(contains(q, "/Name /Key"));
    EXPECT_FALSE(contains(q, "/Name /Note"));
    EXPECT_TRUE(contains(q, "/Name /Paperclip"));
    EXPECT_TRUE(contains(slurp(path), "/FitH 10000"));

    const std::string out = dir.file("out");
    run("mkdir '" + out + "'");
    RunResult r = run("cd '" + out + "' && pdfdetach -saveall '" + path + "'");
    EXPECT_EQ(slurp(out + "/att.txt"), "deprecated attachment") << r.output;
}

// The older call must be refused with the same numbers as a FileAttachment made by
// PDF_create_annotation. The attached file exists, so a missing file cannot be the cause of the
// error.
TEST(DeprecatedAnnotations, ConformanceChecksStay)
{
    TempDir dir;
    const std::string file = dir.file("att.txt");
    write_file(file, "x");
    {
        AnnotDoc d(dir.file("a.pdf"), "pdfa=PDF/A-1b:2005");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(api_raises(d.p, [&] {
                      PDF_attach_file(d.p, 10, 10, 50, 50, file.c_str(), "", "", "", "");
                  }),
                  3302);
    }
    {
        AnnotDoc d(dir.file("x.pdf"), "pdfx=PDF/X-1a:2001");
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(api_raises(d.p, [&] {
                      PDF_attach_file(d.p, 10, 10, 50, 50, file.c_str(), "", "", "", "");
                  }),
                  2707);
    }
    /* under PDF/A a note is printed: its flags are never 0 */
    const std::string path = dir.file("n.pdf");
    AnnotDoc d(path, "pdfa=PDF/A-1b:2005");
    ASSERT_TRUE(d.ok);
    PDF_add_note(d.p, 10, 10, 50, 50, "n", "t", "", 0);
    d.finish();
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    const std::string raw = slurp(path);
    size_t k = raw.find("/Subtype/Text");
    ASSERT_NE(k, std::string::npos);
    // The text is cut at the next closing >>, so /F must come after the subtype and before any
    // nested dictionary ends. The expected 28 is 4 for print, 8 for no zoom and 16 for no
    // rotation.
    const std::string note = raw.substr(k, raw.find(">>", k) - k);
    /* printed (4), and a PDF/A text annotation neither zooms nor rotates */
    EXPECT_TRUE(contains(note, "/F 28")) << note;
}
