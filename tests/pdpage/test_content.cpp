/* The page-content scanner: tokens and operand checks, inline images,
 * compatibility sections, nested forms and patterns, resource lookup, and
 * content written by other producers compared with their decoded streams. */
#include "../jov/jov_testkit.h"

#include <map>

#include "jov_page.h"
#include "kestro.h"
#include "pdp_page.h"
#include "text_pattern.h"

namespace {

using jovtest::one_page_pdf;

// Runs the page-content scanner over small generated PDFs and over files of real producers, and
// checks operators, operands, warnings and resource lookups. stream() and open_content() build and
// open a document, and scan() turns a page into lines of text that can be compared as a whole.
// ProducerTest adds a comparison with the content as mutool decodes it, and HlresTest collects the
// resources that pages use through the same fixture. Pages count from 1 for the scanner but from 0
// for the collector. Syntax errors inside content leave a warning and end the level, while other
// failures arrive as exceptions.
std::string stream(const std::string &dict, const std::string &data)
{
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
           "\nendstream";
}

class ContentTest : public jovtest::JovTest {
protected:
    /* the operators of page n as "op" or "op(arg|arg)" lines, nested levels
     * entered; "end" marks the end of a nested level */
    std::string scan(int n = 1, bool enter = true, int *warn = nullptr)
    {
        std::string out;
        pdp_page *pp = nullptr;
        pdc_try_frame frame(pdc);
        try {
            jov_pg *pg = jov_get_page(j, n);
            // No page object means no content; the function then returns early and leaves warn as
            // the caller set it.
            pp = pdp_page_new(j, pg);
            if (pp == nullptr)
                return "none";
            for (;;) {
                int op = pdp_page_get_instr(pp);
                if (op == pdp_tok_eof)
                    break;
                // The scanner reports the end of a form or pattern as a token of its own, before
                // it goes on with the enclosing level.
                if (op == pdp_tok_endxobj) {
                    out += "end\n";
                    continue;
                }
                // The line is added before any nested level is entered, so an operator whose form
                // or pattern is refused still shows up in the result.
                out += pdp_op_keyword(op);
                if (pdp_page_argc(pp) > 0) {
                    out += "(";
                    for (int i = 0; i < pdp_page_argc(pp); i++) {
                        if (i > 0)
                            out += "|";
                        int t = pdp_page_type(pp, i);
                        // Numbers appear as "#", which keeps the expected strings free of number
                        // formatting; other operands appear with their text.
                        out += t == pdp_tok_int || t == pdp_tok_real ? "#" : pdp_page_cptr(pp, i);
                    }
                    out += ")";
                }
                out += "\n";
                jov_fileloc loc;
                // Entering makes the next pdp_page_get_instr read from the form. For an image
                // nothing is entered and the page simply continues.
                if (enter && op == pdp_tok_Do)
                    pdp_page_enter_xobj(pp, &loc);
                // These operators take either colour components or, as last operand, a pattern
                // name; only the name leads to nested content.
                if (enter && (op == pdp_tok_scn || op == pdp_tok_SCN) &&
                    pdp_page_type(pp, pdp_page_argc(pp) - 1) == pdp_tok_name)
                    pdp_page_enter_pattern(pp);
            }
 } catch (const pdc_exception &e) {
            // The operators read before the error stay in the result, followed by the number
            // raised.
            frame.catch_intern();
            out += "raised " + std::to_string(e.errnum) + "\n";
        }
        pdp_page_delete(pp);
        // Syntax errors in content raise nothing, so the error number left in the context is the
        // only sign of them; 0 means none.
        if (warn != nullptr)
            *warn = pdc_get_errnum(pdc);
        return out;
    }

    int open_content(const std::string &content, const std::vector<std::string> &extra = {},
                     const std::string &res = "")
    {
        // The content stream becomes object 4 and the extras follow from 5 on. The expected
        // messages with "obj 4" and the references in the tests rely on this numbering.
        std::vector<std::string> objs = {stream("", content)};
        objs.insert(objs.end(), extra.begin(), extra.end());
        return open_data(one_page_pdf(objs, "/Contents 4 0 R/Resources<<" + res + ">>"));
    }
};

TEST_F(ContentTest, TokensOperandsAndInlineImages)
{
    struct Case {
        const char *content;
        const char *ops;
    };
    // An array or dictionary shows up as its text without the opening mark, so "[3 5]" is expected
    // as "3 5]". String escapes are resolved: \101 is the letter A, and a backslash before a line
    // end vanishes with it. An inline image comes out as a single BI, its keys and data consumed.
    const Case cases[] = {
        /* 3. is an integer, .5 and -.5 reals */
        {"3. .5 -.5 0 1 0 cm", "cm(#|#|#|#|#|#)\n"},
        {"[3 5] 0 d", "d(3 5]|#)\n"},
        {"[[1 2] 3] 0 d", "d([1 2] 3]|#)\n"},
        {"0 0 m 1 1 l W* n", "m(#|#)\nl(#|#)\nW*\nn\n"},
        {"BT T* (a\\)b\\101\\\nc) Tj ET", "BT\nT*\nTj(a)bAc)\nET\n"},
        /* a space inside a hex pair, an odd digit padded with 0 */
        {"BT <4 142 3> Tj ET", "BT\nTj(AB0)\nET\n"},
        {"BT <> Tj ET", "BT\nTj()\nET\n"},
        {"/Na#6De MP", "MP(Name)\n"},
        {"/P <</MCID 0 /A [1]>> BDC EMC", "BDC(P|/MCID 0 /A [1]>>)\nEMC\n"},
        /* an unknown operator in BX .. EX is dropped with its operands */
        {"BX 1 2 foo 0.5 g EX", "BX\ng(#)\nEX\n"},
        {"BX BX 7 bar EX 1 w EX", "BX\nBX\nEX\nw(#)\nEX\n"},
        {"% comment\n1 w%x\n2 w", "w(#)\nw(#)\n"},
        /* a path-painting operator in a text object only logs */
        {"BT f ET", "BT\nf\nET\n"},
        /* inline image of known size whose data hold "EI" */
        {"BI /W 4 /H 2 /BPC 8 /CS /G ID EI\nEI xyz EI\n1 w", "BI\nw(#)\n"},
        /* filtered: the data are searched for an EI that a token follows */
        {"BI /W 4 /H 2 /F /AHx ID 0102EI0304>\nEI Q", "BI\nQ\n"},
        {"BI /IM true /W 8 /H 1 /D [1 0] ID \xff EI /a gs", "BI\ngs(a)\n"},
        {"BI /CS [/I /RGB 1 <00ff00ff0000>] /BPC 8 /W 1 /H 1 ID \x01 EI q", "BI\nq\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(open_content(c.content), 0) << c.content;
        // Starts at -1 so that a scan which never reports a warning number can't pass for a clean
        // 0.
        int warn = -1;
        EXPECT_EQ(scan(1, false, &warn), c.ops) << c.content;
        EXPECT_EQ(warn, 0) << c.content << ": " << pdc_get_errmsg(pdc);
    }
}

TEST_F(ContentTest, OperandCapAdmitsDeviceNWithPattern)
{
    // 32 colour components and a pattern name make 33 operands, which must be accepted.
    std::string n32;
    for (int i = 0; i < 32; i++)
        n32 += "0.5 ";
    ASSERT_EQ(open_content("/CS0 cs " + n32 + "/P0 scn"), 0);
    std::string ops = scan(1, false);
    EXPECT_NE(ops.find("scn("), std::string::npos) << ops;
    int warn = 0;
    // Two more numbers make 35 operands, which is refused. The line expected below is empty, so
    // even the valid "1 w" after it isn't reached.
    ASSERT_EQ(open_content(n32 + "1 2 /P0 scn 1 w"), 0);
    EXPECT_EQ(scan(1, false, &warn), "");
    EXPECT_EQ(warn, 4302);
}

/* Each syntax error ends the page's content with a warning carrying the
 * error's message. */
TEST_F(ContentTest, SyntaxErrorsBecomeWarnings)
{
    struct Case {
        const char *content;
        int errnum;
        const char *text;
    };
    // Offsets count from 0 within the content: in the first case "cm" starts at 14, after only
    // five of its six operands. For a bad hex digit the position behind it is reported, so the G
    // at 2 gives offset 3.
    const Case cases[] = {
        {"1 w 5 0 0 1 0 cm", 6500, "Illegal number of arguments for operator 'cm' (obj 4, offset 14)"},
        {"/A /B Tf", 6502, "Illegal argument type for operator 'Tf'"},
        {"BT 1 Tj ET", 4302, "pp_parse"},
        {"1 w foo", 6400, "Illegal token 'foo' (obj 4, offset 4)"},
        {"- w", 6400, "Illegal token"},
        {"(abc", 6402, "Unexpected end of stream"},
        {"[1 2", 6402, "Unexpected end of stream"},
        {"1 ) w", 6404, "Illegal character '0x29'"},
        {"<4G> Tj", 6420, "Illegal character 0x47 in hex string (obj 4, offset 3)"},
        {"1 ] w", 4302, "pp_parse"},
        {"/A#00 gs", 4302, "pp_scan"},
        {"1 > w", 4302, "pp_scan"},
        {"BI /W 1 /H 1 ID xyz", 6402, "Unexpected end of stream"},
        {"BI 1 2 ID x EI", 4302, "pp_parse"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(open_content(c.content), 0) << c.content;
        int warn = 0;
        std::string ops = scan(1, false, &warn);
        // The error must not reach the caller as an exception; the scan ends as if the content
        // were finished.
        EXPECT_EQ(ops.find("raised"), std::string::npos) << c.content;
        EXPECT_EQ(warn, c.errnum) << c.content << ": " << pdc_get_errmsg(pdc);
        // The text is searched, not compared, as most cases give only a part of the message.
        EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find(c.text), std::string::npos)
            << c.content << ": " << pdc_get_errmsg(pdc);
    }
}

TEST_F(ContentTest, OutputWithoutExplicitColourSpace)
{
    struct Case {
        const char *content;
        bool flag;
    };
    // Painting text or a path before any colour operator sets the flag. A path that ends with "n"
    // paints nothing and leaves it clear, and so does choosing a colour space first.
    const Case cases[] = {
        {"BT (x) Tj ET", true},
        {"0 0 1 1 re f", true},
        {"0 g BT (x) Tj ET", false},
        {"/CS0 cs 0 0 1 1 re f", false},
        {"0 0 1 1 re n", false},
        {"/X1 Do", true},   /* through the form */
    };
    for (const Case &c : cases) {
        ASSERT_EQ(open_content(c.content, {stream("/Subtype/Form/BBox[0 0 1 1]", "0 0 1 1 re f")},
                               "/XObject<</X1 5 0 R>>"),
                  0);
        pdp_page *pp = pdp_page_new(j, jov_get_page(j, 1));
        ASSERT_NE(pp, nullptr);
        jov_fileloc loc;
        // Forms have to be entered here, or the last case would miss the fill inside X1.
        for (int op; (op = pdp_page_get_instr(pp)) != pdp_tok_eof;)
            if (op == pdp_tok_Do)
                pdp_page_enter_xobj(pp, &loc);
        // The flag builds up while the content is read, so it is queried only after the end token.
        EXPECT_EQ(pdp_page_output_wo_explicit_cs(pp), c.flag) << c.content;
        pdp_page_delete(pp);
    }
}

TEST_F(ContentTest, NestedFormsAndPatterns)
{
    /* the page draws X1, which draws X2 (without resources of its own:
     * it looks up in X1's) and a tiling pattern; X3 has a syntax
     * error that ends only its own level */
    std::string page = "q /X1 Do Q /X3 Do /Im1 Do 1 w";
    // The objects get the numbers 4 to 10 in this order: page content, X1, X2, X3, the image, the
    // pattern and the resource dictionary of X1.
    std::vector<std::string> objs = {
        stream("", page),
        stream("/Subtype/Form/BBox[0 0 1 1]/Resources 10 0 R", "/F1 1 Tf /X2 Do /P1 scn"),
        stream("/Subtype/Form/BBox[0 0 1 1]", "/G1 gs"),
        stream("/Subtype/Form/BBox[0 0 1 1]", "1 w ) 2 w"),
        stream("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray", "x"),
        stream("/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 1 1]/XStep 1/YStep 1"
               "/Resources<</ExtGState<</G2<<>>>>>>",
               "/G2 gs"),
        "<</XObject<</X2 6 0 R>>/Pattern<</P1 9 0 R>>/Font<</F1<</Type/Font>>>>/ExtGState<</G1<<>>>>>>",
    };
    std::string res = "/XObject<</X1 5 0 R/X3 7 0 R/Im1 8 0 R/X2 6 0 R>>/ExtGState<</G1 <<>> >>";
    ASSERT_EQ(open_data(one_page_pdf(objs, "/Contents 4 0 R/Resources<<" + res + ">>")), 0);
    int warn = 0;
    // X2 and the pattern each close with "end" before X1 does. In X3 the stray parenthesis drops
    // the "2 w" behind it, yet the page goes on with Im1, which as an image has no "end".
    EXPECT_EQ(scan(1, true, &warn),
              "q\nDo(X1)\nTf(F1|#)\nDo(X2)\ngs(G1)\nend\nscn(P1)\ngs(G2)\nend\nend\nQ\n"
              "Do(X3)\nw(#)\nend\nDo(Im1)\nw(#)\n");
    // The warning from X3 is still there at the end, although the operators after it were read
    // without trouble.
    EXPECT_EQ(warn, 6404);

    /* resources are looked up at the level where they are named */
    std::vector<std::string> found;
    pdc_try_frame frame(pdc);
    try {
    pdp_page *pp = pdp_page_new(j, jov_get_page(j, 1));
    ASSERT_NE(pp, nullptr);
    jov_fileloc loc;
    for (int op; (op = pdp_page_get_instr(pp)) != pdp_tok_eof;) {
        if (op == pdp_tok_Do) {
            std::string name = pdp_page_cptr(pp, 0);
            // Returns 1 when a form was entered and 0 for the image, for which only the location
            // is delivered.
            int r = pdp_page_enter_xobj(pp, &loc);
            found.push_back(name + "=" + std::to_string(r));
        }
        if (op == pdp_tok_gs) {
            // A successful lookup leaves the source standing on the resource's value, here the
            // start of the graphics state dictionary.
            ASSERT_TRUE(pdp_page_goto_res(pp, pdp_res_extgstate, pdp_page_cptr(pp, 0)));
            EXPECT_EQ(jov_src_ctok(j), jov_tok_dict_begin);
            found.push_back(pdp_page_cptr(pp, 0) + "@" + std::to_string(pdp_page_level(pp)));
        }
        if (op == pdp_tok_Tf) {
            // After the lookup the font dictionary can be searched directly, without fetching the
            // object again.
            ASSERT_TRUE(pdp_page_goto_res(pp, pdp_res_font, "F1"));
            ASSERT_TRUE(jov_src_search_dict(j, "Type"));
            EXPECT_STREQ(jov_src_sval(j), "Font");
        }
        if (op == pdp_tok_scn) {
            EXPECT_EQ(pdp_page_enter_pattern(pp), 1);
        }
    }
    pdp_page_delete(pp);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        ADD_FAILURE() << pdc_get_errmsg(pdc);
    }
    // The number after "@" is the nesting level. The page is level 0 and X1 level 1, so X2 and the
    // pattern, both used in X1, are at level 2.
    const std::vector<std::string> want = {"X1=1", "X2=1", "G1@2", "G2@2", "X3=1", "Im1=0"};
    EXPECT_EQ(found, want);
}

TEST_F(ContentTest, SelfDrawingFormEndsWithError)
{
    // The form has no resources of its own, so it finds X1, which is itself, in those of the page.
    ASSERT_EQ(open_content("/X1 Do", {stream("/Subtype/Form/BBox[0 0 1 1]", "/X1 Do /X1 Do")},
                           "/XObject<</X1 5 0 R>>"),
              0);
    // The refusal is an exception, not a warning, and unwinds all levels at once; the second Do of
    // the form is therefore never read.
    std::string ops = scan(1, true);
    EXPECT_NE(ops.find("raised 4302"), std::string::npos) << ops;
    EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("pp_page"), std::string::npos);
    /* forty levels were entered before the refusal */
    size_t n = 0;
    // Each Do is counted when it is read, including the one whose form is refused.
    for (size_t p = 0; (p = ops.find("Do(X1)", p)) != std::string::npos; p++)
        n++;
    EXPECT_EQ(n, (size_t) PDP_MAX_LEVELS);
}

TEST_F(ContentTest, MissingResources)
{
    // Both categories exist but are empty, which is a different case from the shading category
    // that is absent altogether.
    ASSERT_EQ(open_content("/Nope Do /F9 1 Tf", {}, "/XObject<<>>/Font<<>>"), 0);
    pdp_page *pp = pdp_page_new(j, jov_get_page(j, 1));
    ASSERT_NE(pp, nullptr);
    jov_fileloc loc;
    ASSERT_EQ(pdp_page_get_instr(pp), pdp_tok_Do);
    // The return value 0 is shared with images; only the invalid location tells that nothing was
    // found.
    EXPECT_EQ(pdp_page_enter_xobj(pp, &loc), 0);
    EXPECT_FALSE(jov_src_loc_valid(&loc));
    EXPECT_EQ(pdc_get_errnum(pdc), 6350);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Requested resource 'Nope' not found");
    ASSERT_EQ(pdp_page_get_instr(pp), pdp_tok_Tf);
    // A missing font is reported by the return value, and the scan could go on.
    EXPECT_FALSE(pdp_page_goto_res(pp, pdp_res_font, "F9"));
    /* a category that the resources lack is a format error */
    {
        pdc_try_frame frame(pdc);
        try {
            pdp_page_goto_res(pp, pdp_res_shading, "S");
            ADD_FAILURE() << "no error";
        } catch (const pdc_exception &e) {
            frame.catch_intern();
            EXPECT_EQ(e.errnum, 4302);
        }
    }
    // The page goes first, since the reader it was made from is deleted next.
    pdp_page_delete(pp);

    /* strict documents raise 6350 */
    jov_delete(j);
    j = jov_new(pdc);
    // Opens again the file that open_content wrote above, this time with the strict flag set, so
    // that the missing XObject becomes an exception.
    pdc_file *f = pdc_fopen(pdc, path("doc.pdf").c_str(), "PDF ", nullptr, 0, 16);
    ASSERT_EQ(JOV_open(j, f, nullptr, true, JOV_REPAIR_AUTO), 1);
    std::string ops = scan(1, true);
    EXPECT_NE(ops.find("raised 6350"), std::string::npos) << ops;
}

TEST_F(ContentTest, ContentStreamsPagesAndFilters)
{
    /* no content */
    ASSERT_EQ(open_data(one_page_pdf({})), 0);
    // A page without /Contents gives no page object, which scan() reports as "none".
    EXPECT_EQ(scan(), "none");
    /* two streams: offsets count from the stream in which an error occurs */
    ASSERT_EQ(open_data(one_page_pdf({stream("", "1 w"), stream("", "2 w 3 )")},
                                     "/Contents[4 0 R 5 0 R]")),
              0);
    int warn = 0;
    // The streams are read as one sequence, and what came before the error in the second stream is
    // kept.
    EXPECT_EQ(scan(1, false, &warn), "w(#)\nw(#)\n");
    EXPECT_EQ(warn, 6404);
    // The parenthesis is the seventh character of the second stream, thus offset 6 in object 5;
    // the length of the first stream is not added.
    EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("(obj 5, offset 6)"), std::string::npos)
        << pdc_get_errmsg(pdc);
    /* an unsupported filter */
    ASSERT_EQ(open_data(one_page_pdf({stream("/Filter/JBIG2Decode", "xx")}, "/Contents 4 0 R")), 0);
    // Unlike a syntax error, this is raised to the caller, and no operator is delivered before it.
    EXPECT_EQ(scan(), "raised 6300\n");
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Page contains an unsupported filter");
}

TEST_F(ContentTest, PagesShareOneResourceDictionary)
{
    // The first two pages refer to object 7 as their resources. The third has a dictionary of its
    // own in the page object, so it can't share theirs.
    std::vector<std::string> b = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
        "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Resources 7 0 R>>",
        "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Resources 7 0 R>>",
        "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Resources<</Font<</F1 7 0 R>>>>>>",
        stream("", "/F1 1 Tf"),
        "<</Font<</F1<</Type/Font>>>>>>",
    };
    ASSERT_EQ(open_data(jovtest::build_pdf(b)), 0);
    pdp_resrec *recs[3];
    for (int n = 1; n <= 3; n++) {
        pdp_page *pp = pdp_page_new(j, jov_get_page(j, n));
        ASSERT_NE(pp, nullptr);
        // Level 0 is the page itself; its record describes the resource dictionary in which the
        // page looks up names.
        recs[n - 1] = pp->levels[0].rec;
        ASSERT_EQ(pdp_page_get_instr(pp), pdp_tok_Tf);
        EXPECT_TRUE(pdp_page_goto_res(pp, pdp_res_font, "F1"));
        // Checked after the lookup, by which time the index of the font category must have been
        // set up.
        EXPECT_TRUE(recs[n - 1]->cats[pdp_res_font].built);
        pdp_page_delete(pp);
    }
    // Only the addresses are compared, after all three pages have been deleted. The document
    // context still holds the record of object 7, even though the third page used another one in
    // between.
    EXPECT_EQ(recs[0], recs[1]);
    EXPECT_EQ(recs[0], pdp_pctx_get(j)->shared);
    EXPECT_NE(recs[2], recs[0]);
}

/* ---- content of other producers ---- */

/* the operator keywords of decoded content, strings, names, comments and
 * inline image data left out (for content without such tricks) */
std::vector<std::string> oracle_ops(const std::string &decoded)
{
    // Strings go first, because their text could look like operators. The pattern understands
    // backslash escapes but not nested parentheses, so the content must not have any.
    std::string s = text_replace(decoded, "\\((\\\\.|[^()\\\\])*\\)", " ");
    // The match is the shortest one and stops at the first "EI", so image data must not contain
    // these letters.
    s = text_replace(s, "ID[\\s\\S]*?EI", "ID EI");
    std::vector<std::string> ops;
    // Whole names and hex strings are matched as one token each, which keeps their letters from
    // being taken for operators.
    TextPattern tok("[^\\s\\[\\]<>()/%{}]+|/[^\\s\\[\\]<>()/%{}]*|<<|>>|<[0-9A-Fa-f\\s]*>");
    for (const TextMatch &it : tok.all(s)) {
        std::string t = it.str();
        // The first character is enough to drop names, hex strings and dictionary marks.
        if (t[0] == '/' || t[0] == '<' || t[0] == '>')
            continue;
        // Operators start with a letter, apart from the two text operators that are quote
        // characters; numbers fall through here.
        if (std::isalpha((unsigned char) t[0]) || t[0] == '\'' || t[0] == '"') {
            if (t == "true" || t == "false" || t == "null" || t == "ID" || t == "EI")
                continue;
            ops.push_back(t);
        }
    }
    return ops;
}

class ProducerTest : public ContentTest {
protected:
    /* compares our operators of every page (page level only) with those of
     * the page's content as mutool decodes it */
    void compare_pages(const std::string &file, int min_ops)
    {
        // Assertions in this helper leave only the helper, not the test that calls it.
        ASSERT_EQ(open_file(file), 0);
        int pages = jov_src_get_props(j)->pagecount;
        ASSERT_GT(pages, 0);
        int total = 0;
        for (int n = 1; n <= pages; n++) {
            int warn = 0;
            // Forms stay closed, since the content that mutool shows holds only the page's own
            // operators.
            std::string ops = scan(n, false, &warn);
            EXPECT_EQ(warn, 0) << file << " page " << n << ": " << pdc_get_errmsg(pdc);
            std::vector<std::string> ours;
            std::istringstream in(ops);
            // Cuts each line at its parenthesis, so "Tf(F1|#)" becomes "Tf". A line without
            // operands has none, and substr then keeps it whole.
            for (std::string line; std::getline(in, line);)
                if (line.substr(0, 2) != "BI")
                    ours.push_back(line.substr(0, line.find('(')));
            jovtest::RunResult r = jovtest::run("mutool show -b '" + file + "' 'pages/" +
                                                std::to_string(n) + "/Contents'");
            std::vector<std::string> theirs = oracle_ops(r.out);
            if (r.out.find("BI") == std::string::npos)
                EXPECT_EQ(ours, theirs) << file << " page " << n;
            else
                EXPECT_EQ(ours.size(), theirs.size()) << file << " page " << n;
            total += (int) ours.size();
        }
        // Two empty lists are equal as well, so a minimum over all pages makes sure that something
        // was really compared.
        EXPECT_GE(total, min_ops) << file;
    }
};

TEST_F(ProducerTest, GhostscriptPdfwrite)
{
    if (!jovtest::have_tool("gs") || !jovtest::have_tool("mutool"))
        GTEST_SKIP() << "gs or mutool missing";
    std::string ps = path("in.ps");
    // Two pages with text, a filled rectangle and a stroked line; showpage ends each of them.
    jovtest::write_file(ps, "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
                            "72 72 moveto (123) show 1 0 0 setrgbcolor 10 10 50 50 rectfill\n"
                            "0 0 1 setrgbcolor 5 setlinewidth 0 0 moveto 100 100 lineto stroke\n"
                            "showpage\n100 100 moveto (456) show showpage\n");
    std::string pdf = path("gs.pdf");
    jovtest::RunResult r = jovtest::run("gs -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" +
                                        pdf + "' '" + ps + "'", true);
    ASSERT_EQ(r.status, 0) << r.out;
    compare_pages(pdf, 10);
}

TEST_F(ProducerTest, ReportLabWithInlineImageAndForms)
{
    // Importing the module shows more than looking for the interpreter, which may be there without
    // ReportLab.
    if (std::system("/usr/bin/python3 -c 'import reportlab' 2>/dev/null") != 0 ||
        !jovtest::have_tool("mutool"))
        GTEST_SKIP() << "ReportLab or mutool missing";
    std::string py = path("rl.py");
    std::string pdf = path("rl.pdf");
    // Page compression is on, so both sides have to unpack the streams before they can be
    // compared. The form is defined on the first page and drawn on both.
    jovtest::write_file(py,
        "import sys\nfrom reportlab.pdfgen import canvas\n"
        "c = canvas.Canvas(sys.argv[1], pageCompression=1)\n"
        "c.setFillColorRGB(1, 0, 0); c.rect(10, 10, 100, 50, fill=1)\n"
        "c.setFont('Helvetica', 14); c.drawString(50, 700, '12345')\n"
        "c.beginForm('f1'); c.circle(50, 50, 20, fill=1); c.endForm()\n"
        "c.doForm('f1'); c.showPage()\n"
        "c.doForm('f1'); c.setDash([3, 5], 0); c.line(0, 0, 100, 100)\n"
        "from reportlab.lib.utils import ImageReader\n"
        "c.showPage(); c.save()\n");
    jovtest::RunResult r = jovtest::run("/usr/bin/python3 '" + py + "' '" + pdf + "'", true);
    ASSERT_EQ(r.status, 0) << r.out;
    compare_pages(pdf, 10);
    /* the form is entered from both pages */
    for (int n = 1; n <= 2; n++) {
        std::string ops = scan(n, true);
        // The word "end" on a line of its own appears only when a nested level was entered and
        // left again.
        EXPECT_NE(ops.find("end\n"), std::string::npos) << ops;
        EXPECT_EQ(ops.find("raised"), std::string::npos) << ops;
    }
}

TEST_F(ProducerTest, CairoWithImage)
{
    if (std::system("/usr/bin/python3 -c 'import cairo' 2>/dev/null") != 0 ||
        !jovtest::have_tool("mutool"))
        GTEST_SKIP() << "pycairo or mutool missing";
    std::string py = path("cr.py");
    std::string pdf = path("cr.pdf");
    // Text, an image and a gradient bring fonts, XObjects and patterns into the content, as
    // another producer writes them.
    jovtest::write_file(py,
        "import sys, cairo\n"
        "s = cairo.PDFSurface(sys.argv[1], 200, 200); c = cairo.Context(s)\n"
        "c.set_source_rgb(0, 0.5, 1); c.rectangle(10, 10, 80, 40); c.fill()\n"
        "c.select_font_face('DejaVu Sans'); c.set_font_size(12); c.move_to(20, 120)\n"
        "c.show_text('123')\n"
        "img = cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8); ic = cairo.Context(img)\n"
        "ic.set_source_rgb(1, 0, 0); ic.paint()\n"
        "c.set_source_surface(img, 100, 100); c.paint()\n"
        "g = cairo.LinearGradient(0, 0, 200, 0); g.add_color_stop_rgb(0, 1, 0, 0)\n"
        "g.add_color_stop_rgb(1, 0, 0, 1); c.set_source(g); c.rectangle(0, 150, 200, 40); c.fill()\n"
        "c.show_page(); s.finish()\n");
    jovtest::RunResult r = jovtest::run("/usr/bin/python3 '" + py + "' '" + pdf + "'", true);
    ASSERT_EQ(r.status, 0) << r.out;
    compare_pages(pdf, 5);
    // compare_pages() stayed on the page level; this second pass also follows the XObjects and
    // patterns and must not raise.
    std::string ops = scan(1, true);
    EXPECT_EQ(ops.find("raised"), std::string::npos) << ops;
}

}  // namespace

namespace {

TEST_F(ProducerTest, OwnLibrary)
{
    if (!jovtest::have_tool("mutool"))
        GTEST_SKIP() << "mutool missing";
    std::string pdf = path("own.pdf");
    PDF *p = PDF_new();
    ASSERT_NE(p, nullptr);
    std::string failure;
    PDF_TRY(p) {
        ASSERT_EQ(PDF_begin_document(p, pdf.c_str(), 0, ""), 1);
        // 16 by 8 pixels with three components of one byte each, 384 bytes, as the options of
        // PDF_load_image state.
        std::string data(16 * 8 * 3, '\x40');
        PDF_create_pvf(p, "/pvf/img", 0, data.data(), data.size(), "copy");
        int im = PDF_load_image(p, "raw", "/pvf/img", 0, "width 16 height 8 components 3 bpc 8");
        PDF_begin_page_ext(p, 200, 200, "");
        PDF_setcolor(p, "fill", "rgb", 1, 0, 0, 0);
        PDF_rect(p, 10, 10, 50, 50);
        PDF_fill_stroke(p);
        PDF_save(p);
        PDF_setlinewidth(p, 3);
        PDF_moveto(p, 0, 0);
        PDF_lineto(p, 100, 100);
        PDF_stroke(p);
        PDF_restore(p);
        PDF_fit_image(p, im, 20, 20, "");
        PDF_fit_image(p, im, 80, 80, "scale 2");
        PDF_end_page_ext(p, "");
        PDF_begin_page_ext(p, 200, 200, "");
        PDF_moveto(p, 0, 0);
        PDF_lineto(p, 100, 100);
        PDF_stroke(p);
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
        // The message is copied into a string here, because the object it comes from is deleted
        // before the text is checked.
        failure = PDF_get_errmsg(p);
    }
    PDF_delete(p);
    ASSERT_EQ(failure, "");
    compare_pages(pdf, 10);
    /* page 1 sets its colour, page 2 paints without */
    for (int n = 1; n <= 2; n++) {
        pdp_page *pp = pdp_page_new(j, jov_get_page(j, n));
        ASSERT_NE(pp, nullptr);
        int images = 0;
        jov_fileloc loc;
        for (int op; (op = pdp_page_get_instr(pp)) != pdp_tok_eof;)
            if (op == pdp_tok_Do) {
                // An image isn't entered, but unlike a missing resource it has a valid location.
                EXPECT_EQ(pdp_page_enter_xobj(pp, &loc), 0);
                EXPECT_TRUE(jov_src_loc_valid(&loc));
                images++;
            }
        // The one image is placed twice on page 1, and each placement is a Do of its own.
        EXPECT_EQ(images, n == 1 ? 2 : 0);
        // Page 1 sets only a fill colour although it also strokes, and the flag must still stay
        // clear.
        EXPECT_EQ(pdp_page_output_wo_explicit_cs(pp), n == 2);
        pdp_page_delete(pp);
    }
}

}  // namespace

/* ---- resources that pages use ---- */

#include "qorm_hlres.h"

namespace {

// The collector is created on first use and kept between calls, so that pages of one document
// share its lists. A test that opens another document has to delete rc and set it to null first,
// because the collector belongs to the reader it was made with.
class HlresTest : public ContentTest {
protected:
    qorm_rctx *rc = nullptr;
    void TearDown() override
    {
        // Must come before the base class cleans up, since the collector was created on the
        // fixture's reader.
        qorm_rctx_delete(rc);
        ContentTest::TearDown();
    }
    /* collects page n; the number of the error raised, 0 for none */
    int collect(int n)
    {
        // Created this late so that it is bound to the document open at the first call.
        if (rc == nullptr)
            rc = qorm_rctx_new(j);
        pdc_try_frame frame(pdc);
        try {
            qorm_collect_pg_hlres(rc, n);
        } catch (const pdc_exception &e) {
            frame.catch_intern();
            return e.errnum;
        }
        return 0;
    }
    const qorm_hl_record &rec(int page, int kind, size_t i)
    {
        // A page stores only indexes; the records themselves are in lists for the whole document.
        // at() throws when the page has fewer than i + 1 entries of the kind.
        return rc->lists[kind][(size_t) rc->pages[(size_t) page].ids[kind].at(i)];
    }
    /* the families of a page's colour spaces, "name" or "name*" when used
     * only as an alternate */
    std::string spaces(int page)
    {
        std::string s;
        for (int id : rc->pages[(size_t) page].ids[hl_colorspaces]) {
            const qorm_hl_record &r = rc->lists[hl_colorspaces][(size_t) id];
            // A base or alternate space has an entry of its own, so a single Separation space
            // shows up as two names.
            s += std::string(s.empty() ? "" : " ") + qorm_cs_apiname(r.family) +
                 (r.alternate_only ? "*" : "");
        }
        return s;
    }
};

TEST_F(HlresTest, FormsAreScannedOncePerDocument)
{
    std::vector<std::string> b = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/Contents 5 0 R/Resources 6 0 R>>",
        "<</Type/Page/Parent 2 0 R/Contents 5 0 R/Resources 6 0 R>>",
        stream("", "/X1 Do /X1 Do"),
        "<</XObject<</X1 7 0 R>>>>",
        stream("/Subtype/Form/BBox[0 0 1 1]/Resources<</Font<</F1 8 0 R>>>>", "BT /F1 1 Tf (a) Tj ET"),
        "<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+Helvetica>>",
    };
    ASSERT_EQ(open_data(jovtest::build_pdf(b)), 0);
    for (int n = 0; n < 2; n++) {
        ASSERT_EQ(collect(n), 0) << pdc_get_errmsg(pdc);
        EXPECT_TRUE(rc->pages[(size_t) n].done);
        // The form is drawn four times in all, twice on each page, but each page lists it once.
        ASSERT_EQ(rc->pages[(size_t) n].ids[hl_templates].size(), 1u);
        ASSERT_EQ(rc->pages[(size_t) n].ids[hl_fonts].size(), 1u);
        // The short name loses the subset prefix of six letters and a plus sign; the full name
        // keeps it.
        EXPECT_EQ(rec(n, hl_fonts, 0).fontname, "Helvetica");
        EXPECT_EQ(rec(n, hl_fonts, 0).fullname, "ABCDEF+Helvetica");
    }
    /* the page that scanned the form paints without a colour space */
    EXPECT_EQ(spaces(0), "DeviceGray");
    EXPECT_EQ(rc->lists[hl_templates].size(), 1u);
    // The second page has the same index in its own list, so the font of the form was not recorded
    // again.
    EXPECT_EQ(rc->lists[hl_fonts].size(), 1u);
    // The form keeps its own set of resources, and this mark tells that the set is complete and
    // can be reused for the next page.
    EXPECT_TRUE(rc->lists[hl_templates][0].set.done);
}

TEST_F(HlresTest, ColourSpaces)
{
    struct Case {
        const char *content;
        const char *spaces;
    };
    // A star disappears once the alternate is also used directly, as the "k" in the fourth case
    // shows. The base of an Indexed space never has one here. /Pattern itself isn't listed, only
    // the space of the shading behind P0. An image mask counts as DeviceGray, and an unknown
    // colour space is passed over.
    const Case cases[] = {
        {"1 0 0 rg", "DeviceRGB"},
        {"0 0 1 1 re f", "DeviceGray"},
        {"/Sep cs 1 sc", "Separation DeviceCMYK*"},
        {"/Sep cs 1 sc 0 0 0 1 k", "Separation DeviceCMYK"},
        {"/DN CS 1 1 SC", "DeviceN DeviceRGB*"},
        {"/ICC cs", "ICCBased"},
        {"/Idx cs 0 sc", "Indexed DeviceRGB"},
        {"/PatCS cs /P0 scn", "DeviceCMYK"},
        {"/DeviceCMYK CS /Pattern cs", "DeviceCMYK"},
        {"/Img Do", "DeviceGray"},
        {"/Sh sh", "Lab"},
        {"/Nope cs 1 g", "DeviceGray"},
    };
    std::string res =
        "/ColorSpace<</Sep[/Separation/Spot/DeviceCMYK 5 0 R]/DN[/DeviceN[/A/B]/DeviceRGB 5 0 R]"
        "/ICC[/ICCBased 6 0 R]/Idx[/Indexed/DeviceRGB 1<000000FFFFFF>]/PatCS[/Pattern/DeviceCMYK]>>"
        "/Pattern<</P0<</PatternType 2/Shading<</ShadingType 2/ColorSpace/DeviceCMYK>>>>>>"
        "/XObject<</Img 7 0 R>>/Shading<</Sh<</ShadingType 2/ColorSpace[/Lab<</WhitePoint[1 1 1]>>]>>>>";
    // These become the objects 5, 6 and 7: the tint function, the ICC profile and the image mask.
    std::vector<std::string> extra = {
        "<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>",
        stream("/N 3", "icc"),
        stream("/Subtype/Image/Width 8/Height 1/ImageMask true/Filter/Fl", "xx"),
    };
    for (const Case &c : cases) {
        ASSERT_EQ(open_content(c.content, extra, res), 0);
        // The collector of the previous case refers to a document that has just been replaced.
        qorm_rctx_delete(rc);
        rc = nullptr;
        ASSERT_EQ(collect(0), 0) << c.content << ": " << pdc_get_errmsg(pdc);
        EXPECT_EQ(spaces(0), c.spaces) << c.content;
    }
    /* the details of the last kinds */
    ASSERT_EQ(open_content("/Sep cs /DN cs /ICC cs /Idx cs /Img Do", extra, res), 0);
    qorm_rctx_delete(rc);
    rc = nullptr;
    ASSERT_EQ(collect(0), 0) << pdc_get_errmsg(pdc);
    const auto &cs = rc->lists[hl_colorspaces];
    // Each space is recorded with its base right behind it: Separation 0, DeviceCMYK 1, DeviceN 2,
    // DeviceRGB 3, ICCBased 4, Indexed 5. The base of Indexed is the DeviceRGB already at 3, so
    // the DeviceGray of the image mask comes next as 6.
    ASSERT_EQ(cs.size(), 7u);
    EXPECT_EQ(cs[0].family, hl_cs_Separation);
    EXPECT_EQ(cs[(size_t) cs[0].base].family, hl_cs_DeviceCMYK);
    EXPECT_TRUE(jov_src_loc_valid(&cs[0].loc2));
    EXPECT_EQ(cs[2].family, hl_cs_DeviceN);
    // Counted from the two colorant names; the 3 of the ICC space below comes from its /N entry.
    EXPECT_EQ(cs[2].components, 2);
    EXPECT_EQ(cs[4].family, hl_cs_ICCBased);
    EXPECT_EQ(cs[4].components, 3);
    EXPECT_EQ(cs[5].family, hl_cs_Indexed);
    EXPECT_EQ(cs[(size_t) cs[5].base].family, hl_cs_DeviceRGB);
    const qorm_hl_record &im = rec(0, hl_images, 0);
    // The mask states no bit depth, and the effective value is 1.
    EXPECT_EQ(im.bpc_effective, 1);
    EXPECT_TRUE(im.imagemask);
    // The file has the abbreviation /Fl, which is reported under the full filter name.
    EXPECT_EQ(im.filter, "FlateDecode");
    EXPECT_EQ(cs[(size_t) im.csid].family, hl_cs_DeviceGray);
    EXPECT_EQ(im.width, 8);
}

TEST_F(HlresTest, MissingResourcesAndCycles)
{
    /* a missing property list warns and the collection goes on; a missing
     * XObject or font records nothing */
    ASSERT_EQ(open_content("/P /MC9 BDC EMC /Nope Do /F9 1 Tf /G1 gs", {},
                           "/Properties<<>>/XObject<<>>/Font<<>>/ExtGState<</G1<<>>>>"),
              0);
    ASSERT_EQ(collect(0), 0) << pdc_get_errmsg(pdc);
    // The graphics state is named last in the content, so finding it proves that the failed
    // lookups before it didn't stop the collection.
    EXPECT_EQ(rc->pages[0].ids[hl_extgstates].size(), 1u);
    for (int k : {hl_properties, hl_templates, hl_images, hl_fonts})
        EXPECT_TRUE(rc->pages[0].ids[k].empty()) << qorm_res_names[k];
    EXPECT_TRUE(rc->lists[hl_fonts].empty());
    EXPECT_TRUE(rc->pages[0].done);

    /* a form that draws itself, and two forms that draw each other, end
     * with an error; the page stays unscanned */
    for (const char *x2 : {"/X1 Do", "/X2 Do"}) {
        ASSERT_EQ(open_content("/X1 Do",
                               {stream("/Subtype/Form/BBox[0 0 1 1]", x2),
                                stream("/Subtype/Form/BBox[0 0 1 1]", "/X1 Do")},
                               "/XObject<</X1 5 0 R/X2 6 0 R>>"),
                  0);
        qorm_rctx_delete(rc);
        rc = nullptr;
        EXPECT_EQ(collect(0), 4302) << x2;
        // A page that failed must not look finished, or its incomplete lists would be taken for
        // the result.
        EXPECT_FALSE(rc->pages[0].done);
    }
    /* an XObject that is neither form nor image */
    ASSERT_EQ(open_content("/X Do", {"<</Subtype/PS>>"}, "/XObject<</X 5 0 R>>"), 0);
    qorm_rctx_delete(rc);
    rc = nullptr;
    // The lookup itself succeeds here; it is the subtype that can't be handled, and that raises an
    // error where a missing XObject does not.
    EXPECT_EQ(collect(0), 4302);
}

}  // namespace
