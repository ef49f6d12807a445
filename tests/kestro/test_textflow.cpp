/* Textflows: analysis into breakpoints, line breaking and alignment read
 * back by pdftotext, tabs, soft hyphens, fitting box after box with its
 * result strings, fitmethod auto, vertical alignment, rewind, the info
 * keys, refusals and large inputs. */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "gfx_testkit.h"
#include "p_intern.h"
#include "p_textflow.h"
#include "text_pattern.h"

namespace {

/* A document with one page open and Helvetica loaded. */
struct FlowDoc {
    TestDoc d;
    TempDir dir;
    std::string path;
    // Stays -1 until the constructor has loaded Helvetica. opts() writes this handle into its
    // option lists, so the tests depend on the load having worked.
    int font = -1;

    // Google Test's fatal assertions can't be used in a constructor, so a failed step is recorded
    // as a failure and the test body still runs. The options are left at their defaults except for
    // the page size, which is A4 unless a test passes its own.
    explicit FlowDoc(double w = 595, double h = 842)
    {
        path = dir.file("flow.pdf");
        EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1) << d.errors.last;
        // Compression is switched off after the document has begun and before the first page
        // writes anything, so the page contents are stored as plain operators.
        PDF_set_value(d.p, "compress", 0);
        PDF_begin_page_ext(d.p, w, h, "");
        font = PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
        EXPECT_GE(font, 0) << d.errors.last;
    }

    // Builds the option list that create() and many direct calls share. With handle 0 and more =
    // "alignment=left" it gives "font 0 fontsize 12.000000 alignment=left", as std::to_string
    // writes a double with six decimals. The extra options stand last, behind the font and the
    // size.
    std::string opts(const std::string &more = "", double size = 12) const
    {
        return "font " + std::to_string(font) + " fontsize " + std::to_string(size) + " " + more;
    }

    /* unexpected errors fail the test instead of ending the program */
    int create(const std::string &text, const std::string &more = "", double size = 12)
    {
        // volatile because the lambda assigns it and it is read after api_raises returns, even
        // when the library call was left by a jump. If the call raises before the assignment, -1
        // is what the caller gets, and the ASSERT_GE checks in the tests stop on it.
        volatile int tf = -1;
        const std::string o = opts(more, size);
        const int err = api_raises(d.p, [&] {
            // The byte count is passed along with the text, so its end does not depend on a null
            // byte. Tests that pass 0 instead hand over a plain C string.
            tf = PDF_create_textflow(d.p, text.c_str(), (int) text.size(), o.c_str());
        });
        if (err != 0)
            ADD_FAILURE() << "create: " << PDF_get_errmsg(d.p);
        return tf;
    }

    // Places the next piece of the flow in the box and returns the result string as a copy, which
    // stays valid after later library calls. Each call goes on where the previous one stopped, so
    // the order of calls on one flow matters, also for blind fits.
    std::string fit(int tf, double llx, double lly, double urx, double ury,
                    const std::string &o = "")
    {
        // The pointer itself is volatile, not the characters, for the same reason as the handle in
        // create().
        const char *volatile r = nullptr;
        const int err = api_raises(
            d.p, [&] { r = PDF_fit_textflow(d.p, tf, llx, lly, urx, ury, o.c_str()); });
        if (err != 0)
            ADD_FAILURE() << "fit: " << PDF_get_errmsg(d.p);
        // A std::string can't be built from a null pointer. The text "(null)" stands in for it, so
        // a comparison with the expected result fails with a readable message.
        return r != nullptr ? r : "(null)";
    }

    // Ends the page, then the document, and returns the file's path for the tools that read it
    // back. A test calls this once for a document and must have done its fitting by then, since no
    // page is open afterwards.
    std::string finish()
    {
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        return path;
    }
};

/* words as pdftotext -bbox-layout reads them (y from the top) */
struct Word {
    // The text as read from the tool's output, with the apostrophe entity already turned back into
    // a character.
    std::string text;
    double xmin, ymin, xmax, ymax;
};

// Runs pdftotext on a finished file and picks the word elements out of its output with a pattern.
// The words come in the order the tool prints them, which lines_of() and the whole-text
// comparisons depend on.
std::vector<Word> words(const std::string &path)
{
    RunResult r = run("pdftotext -bbox-layout '" + path + "' -");
    std::vector<Word> out;
    // Groups 1 to 4 are the box, group 5 the text up to the next tag. Being static, the pattern is
    // built on the first call and reused afterwards.
    static const TextPattern re(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
        "yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (const TextMatch &it : re.all(r.out)) {
        std::string t = it[5];
        // The sample text contains "wizard's", which arrives as "wizard&apos;s". The entity is six
        // characters long and its replacement does not contain it, so the loop ends. Other
        // entities are left as they are.
        for (size_t at; (at = t.find("&apos;")) != std::string::npos;)
            t.replace(at, 6, "'");
        out.push_back({t, std::stod(it[1]), std::stod(it[2]), std::stod(it[3]),
                       std::stod(it[4])});
    }
    return out;
}

/* the words grouped by line (equal baselines), top to bottom */
std::vector<std::vector<Word>> lines_of(const std::vector<Word> &ws)
{
    // One pass in which a word is compared with the word before it, not with earlier lines. Words
    // of one line must therefore follow each other in the input, and two columns at different
    // heights would be split into many short lines.
    std::vector<std::vector<Word>> out;
    for (const Word &w : ws) {
        // The empty check comes first because back() needs an element. A difference of up to 1
        // unit counts as the same line: bottoms at 112.0 and 112.4 stay together, while 112 and
        // 124 are two lines of 12-unit leading.
        if (out.empty() || std::fabs(out.back().back().ymax - w.ymax) > 1)
            out.emplace_back();
        out.back().push_back(w);
    }
    return out;
}

// Puts one space between the words and none at either end, so a text that ends in a space, like
// that of lorems(), must lose it before it is compared with this.
std::string joined(const std::vector<Word> &ws)
{
    std::string s;
    for (const Word &w : ws)
        s += (s.empty() ? "" : " ") + w.text;
    return s;
}

// 42 words with single spaces between them and no space at the end. It has no hyphen, so a hyphen
// found when reading back comes from a word that was split, and it has an apostrophe, which
// words() has to decode.
const char *lorem =
    "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly "
    "and a wizard's job is to vex chumps quickly in fog. Pack my box with five dozen "
    "liquor jugs, then sphinx of black quartz judge my vow.";

/* n copies of the sample text, each followed by a space */
std::string lorems(int n)
{
    // Six copies make 252 words, enough to run past the shapes in the wrap tests. The last copy
    // has its space too, so callers drop it where the text must end in a word or match joined().
    std::string t;
    for (int i = 0; i < n; i++)
        t += std::string(lorem) + " ";
    return t;
}

/* the breakpoints of a Textflow as reason/spaces pairs */
std::vector<std::pair<int, int>> breakpoints(PDF *p, int tf)
{
    // Looks into the library's own structure, since the public calls don't list the breakpoints.
    // pdf_handle_in turns the handle the API returned into the one pdf_get_tflow takes. The pairs
    // are copies and outlive the flow.
    std::vector<std::pair<int, int>> out;
    for (const pdf_breakinfo &b : pdf_get_tflow(p, pdf_handle_in(p, tf))->bps)
        out.emplace_back(b.reason, b.numspaces);
    return out;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* analysis                                                                */

TEST(Textflow, AnalysisMakesBreakpointsOfSpacesAndControls)
{
    // The table compares complete breakpoint lists, so an extra breakpoint fails a case just as a
    // missing one does. The lists are read before any fit.
    FlowDoc f;
    using BP = std::vector<std::pair<int, int>>;
    // In the texts, "\xA0" "B" and "\xAD" "cd" are two literals each because a hex escape takes in
    // as many hex digits as follow it: written in one piece, B or cd would become part of the
    // character's number.
    struct Case {
        std::string text, opts;
        BP expected;
    } cases[] = {
        /* nextpara first, the end marker comes with the first fit */
        {"A  B", "", {{tf_nextpara, 0}, {tf_breakopp, 2}, {0, 0}}},
        {"A\xA0" "B", "", {{tf_nextpara, 0}, {0, 1}, {0, 0}}},
        {"A\n\nB", "", {{tf_nextpara, 0}, {tf_nextpara, 0}, {tf_nextpara, 0}, {0, 0}}},
        {"A\n\nB", "charmapping={0x0A {0x0A -1}}", {{tf_nextpara, 0}, {tf_nextpara, 0}, {0, 0}}},
        {"A\n\fB", "", {{tf_nextpara, 0}, {tf_nextpara | tf_nextpage, 0}, {0, 0}}},
        {"A\tB", "", {{tf_nextpara, 0}, {tf_hortab | tf_breakopp, 0}, {0, 0}}},
        {"ab\xAD" "cd", "", {{tf_nextpara, 0}, {tf_sfthyphen | tf_breakopp, 0}, {0, 0}}},
        /* a letter pair breaks only with spaces between */
        {"a-b", "charclass={letter {-}}", {{tf_nextpara, 0}, {0, 0}}},
        {"<fontsize=10>", "", {{tf_nextpara, 0}, {tf_newattrs, 0}}},
        /* "<" is text: the pair letter, open may break */
        {"a<b", "begoptlistchar=none", {{tf_nextpara, 0}, {tf_breakopp, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        const int tf = f.create(c.text, c.opts);
        ASSERT_GE(tf, 0) << c.text << ": " << f.d.errors.last;
        // Reason and space count are compared together. "A  B" must give one break opportunity
        // that holds both spaces, whereas the no-break space in the next case counts as one space
        // but has reason 0, so no line may end there.
        EXPECT_EQ(breakpoints(f.d.p, tf), c.expected) << c.text << " / " << c.opts;
        PDF_delete_textflow(f.d.p, tf);
    }
}

TEST(Textflow, MoreThan255SpacesKeepTheirWidth)
{
    // 300 does not fit in one byte, so a space count kept in 8 bits would be cut or split into
    // several breakpoints.
    FlowDoc f;
    const std::string text = "A" + std::string(300, ' ') + "B";
    const int tf = f.create(text);
    ASSERT_GE(tf, 0);
    // Index 0 is the paragraph start that heads the flows in the table above, so index 1 is the
    // run of spaces.
    EXPECT_EQ(breakpoints(f.d.p, tf)[1], std::make_pair((int) tf_breakopp, 300));
    /* both words on one line of 300 spaces' width */
    EXPECT_EQ(f.fit(tf, 0, 0, 4000, 800, "blind"), "_stop");
    // A Helvetica space is 278 thousandths wide, so at size 12 it takes 3.336 and 300 of them take
    // 1000.8. The 4000 wide box has room for that and both letters.
    const double spacew = PDF_stringwidth(f.d.p, " ", f.font, 12);
    const double ab = PDF_stringwidth(f.d.p, "AB", f.font, 12);
    // The line length is known only after the fit. It is measured against the library's own string
    // widths, so a lost space would show as a difference of more than 3 units, far above the
    // tolerance.
    EXPECT_NEAR(PDF_info_textflow(f.d.p, tf, "maxlinelength"), ab + 300 * spacew, 0.01);
}

/* ---------------------------------------------------------------------- */
/* lines read back                                                         */

TEST(Textflow, AlignmentsAsPdftotextReadsThem)
{
    // The box is 200 wide, narrow enough for the sample to need several lines and wide enough for
    // any of its words.
    const double llx = 100, urx = 300;
    for (const char *al : {"left", "right", "center", "justify"}) {
        // Each alignment gets its own document, as finish() ends the document before the file can
        // be read.
        FlowDoc f;
        const int tf = f.create(lorem, std::string("alignment=") + al);
        ASSERT_GE(tf, 0) << f.d.errors.last;
        EXPECT_EQ(f.fit(tf, llx, 100, urx, 700), "_stop") << al;
        const std::string path = f.finish();
        ASSERT_TRUE(qpdf_ok(path));
        EXPECT_TRUE(gs_ok(path));
        const auto lines = lines_of(words(path));
        // The checks below look at line ends and treat the last line apart, so a result with too
        // few lines ends the test here.
        ASSERT_GE(lines.size(), 4u) << al;
        std::string all;
        for (size_t i = 0; i < lines.size(); i++) {
            const auto &ln = lines[i];
            all += (all.empty() ? "" : " ") + joined(ln);
            // Left edge of the first word and right edge of the last one. Both must stay within
            // the box for all four alignments, half a unit being allowed for the tool's rounding.
            const double left = ln.front().xmin, right = ln.back().xmax;
            EXPECT_GE(left, llx - 0.5) << al;
            EXPECT_LE(right, urx + 0.5) << al;
            // A justified paragraph's last line is not stretched. It is checked like a
            // left-aligned line, so its right end is left open.
            const bool lastline = i + 1 == lines.size();
            if (std::strcmp(al, "left") == 0 || (std::strcmp(al, "justify") == 0 && lastline)) {
                EXPECT_NEAR(left, llx, 0.5) << al << " line " << i;
            }
            if (std::strcmp(al, "right") == 0) {
                EXPECT_NEAR(right, urx, 0.5) << al << " line " << i << ": " << joined(ln);
            }
            // Centred text has no fixed edge to compare with, so the two gaps are compared with
            // each other: words from 130 to 270 would leave 30 on both sides.
            if (std::strcmp(al, "center") == 0) {
                EXPECT_NEAR(left - llx, urx - right, 0.8) << al << " line " << i;
            }
            if (std::strcmp(al, "justify") == 0 && !lastline) {
                EXPECT_NEAR(left, llx, 0.5) << "line " << i;
                EXPECT_NEAR(right, urx, 0.5) << "line " << i;
            }
        }
        // The lines put together again must give the sample exactly, which shows that no word was
        // lost, repeated or hyphenated.
        EXPECT_EQ(all, lorem) << al;
    }
}

TEST(Textflow, LeadingIndentsAndParagraphs)
{
    FlowDoc f;
    // Two paragraphs of the same text, with the newline between them. 150% of font size 12 gives a
    // leading of 18.
    const int tf = f.create(std::string(lorem) + "\n" + lorem,
                            "leading=150% leftindent=20 rightindent=10 parindent=15");
    ASSERT_GE(tf, 0);
    EXPECT_EQ(f.fit(tf, 100, 100, 300, 700), "_stop");
    const auto lines = lines_of(words(f.finish()));
    ASSERT_GE(lines.size(), 8u);
    /* paragraph starts are indented further */
    EXPECT_NEAR(lines[0][0].xmin, 135, 0.5);
    // Later lines start at 100 + 20 = 120. The first line of a paragraph adds the paragraph indent
    // of 15, hence 135.
    EXPECT_NEAR(lines[1][0].xmin, 120, 0.5);
    for (size_t i = 1; i < lines.size(); i++) {
        // The same distance of 18 is expected across the paragraph boundary, so a paragraph adds
        // no space of its own.
        EXPECT_NEAR(lines[i][0].ymax - lines[i - 1][0].ymax, 18, 0.3) << i;
        // The right limit is the box edge 300 less the indent of 10, with half a unit of
        // tolerance.
        EXPECT_LE(lines[i].back().xmax, 290.5);
    }
    // Counts the lines that start at 135. Two means that the newline starts a new paragraph and
    // that no line in between takes the paragraph indent.
    int starts = 0;
    for (const auto &ln : lines)
        starts += std::fabs(ln[0].xmin - 135) < 0.5;
    EXPECT_EQ(starts, 2);
}

TEST(Textflow, RulerTabsAlignLeftRightAndDecimal)
{
    FlowDoc f;
    // The cells of the two rows are distinct texts, "Item" and "item" included, because the words
    // are looked up by their text below.
    const std::string text = "Item\tA\t12.50\t7\nLonger item\tBB\t1234.5\t12345";
    const int tf = f.create(text, "hortabmethod=ruler ruler={150 250 350} "
                                  "tabalignment={left right decimal}");
    ASSERT_GE(tf, 0) << f.d.errors.last;
    EXPECT_EQ(f.fit(tf, 50, 100, 550, 700, "showtabs=fitbox"), "_stop");
    const std::string path = f.finish();
    ASSERT_TRUE(qpdf_ok(path));
    // A later word with the same text would replace the earlier one here.
    std::map<std::string, Word> w;
    for (const Word &x : words(path))
        w[x.text] = x;
    // The lookups that follow use operator[], which would quietly create a word at 0,0 for a
    // missing key.
    ASSERT_EQ(w.count("BB"), 1u);
    /* left tab at 50 + 150, right tab ends at 50 + 250 */
    EXPECT_NEAR(w["A"].xmin, 200, 0.5);
    EXPECT_NEAR(w["BB"].xmin, 200, 0.5);
    // "12.50" and "1234.5" differ in width but end at the same place, which tells a right tab from
    // a left one.
    EXPECT_NEAR(w["12.50"].xmax, 300, 0.5);
    EXPECT_NEAR(w["1234.5"].xmax, 300, 0.5);
    /* decimal: the text before the period ends at 50 + 350 */
    const double seven = w["7"].xmax, big = w["12345"].xmax;
    // Neither number has a period, so each ends as a whole at the tab: 50 + 350 = 400.
    EXPECT_NEAR(seven, 400, 0.5);
    EXPECT_NEAR(big, 400, 0.5);
}

TEST(Textflow, SoftHyphenShowsOnlyAtALineEnd)
{
    FlowDoc f;
    /* "extra\xADordinary": one line when wide, broken at the hyphen when narrow */
    const std::string text = "an extra\xADordinary word";
    // The wide box at 700 to 800 lies above the narrow one at 400 to 600. Read from top to bottom,
    // the page gives the wide result first.
    const int wide = f.create(text);
    EXPECT_EQ(f.fit(wide, 50, 700, 500, 800), "_stop");
    // Measured with a visible hyphen, since that is what the line has to hold when it is broken
    // there. It comes to about 47 units.
    const double ex = PDF_stringwidth(f.d.p, "an extra-", f.font, 12);
    const int narrow = f.create(text);
    // Two units more than "an extra-" leave no room for anything else on the first line.
    // "ordinary" takes about 43 and with " word" about 73, so "word" moves to a third line.
    EXPECT_EQ(f.fit(narrow, 50, 400, 50 + ex + 2, 600), "_stop");
    const std::string path = f.finish();
    std::string all;
    for (const auto &ln : lines_of(words(path)))
        all += joined(ln) + "|";
    // The bar marks line ends. The wide flow shows no hyphen at all, and the narrow one shows it
    // once, at the break.
    EXPECT_EQ(all, "an extraordinary word|an extra-|ordinary|word|");
}

/* ---------------------------------------------------------------------- */
/* results of fitting                                                      */

TEST(Textflow, ResultStrings)
{
    FlowDoc f;
    // Width and height are added to the corner 100,100. With leading 12 a height of 30 holds two
    // lines and one of 5 none, which separates "_boxfull" from "_boxempty". Empty text gives
    // "_stop" even in a box without size, as there is nothing left to place.
    struct Case {
        std::string text, createopts;
        double w, h;
        std::string fitopts, result;
    } cases[] = {
        {lorem, "", 200, 500, "", "_stop"},
        {lorem, "", 200, 500, "maxlines=1", "_boxfull"},
        {lorem, "", 200, 30, "", "_boxfull"},
        {lorem, "", 200, 5, "", "_boxempty"},
        {lorem, "", 0, 0, "", "_boxempty"},
        {"", "", 0, 0, "", "_stop"},
        {"", "", 200, 200, "", "_stop"},
        {lorem, "", 0, 300, "", "_boxempty"},      /* no character fits: no loop */
        {"one\ftwo", "", 200, 500, "", "_nextpage"},
        {"one<return=ret1>two", "", 200, 500, "", "ret1"},
        {"one<mark=7>two<mark=8>three", "", 200, 500, "returnatmark=8", "_mark8"},
        {"one<mark=7>two", "", 200, 500, "returnatmark=9", "_stop"},
    };
    for (const Case &c : cases) {
        // A new flow for each case, because a fit moves the position within the flow and the next
        // case would start in the middle of the text.
        const int tf = f.create(c.text, c.createopts);
        ASSERT_GE(tf, 0) << c.text << ": " << f.d.errors.last;
        // The mark cases show that a fit ends at the mark it was asked for: 8 passes over mark 7,
        // and 9, which is not in the text, lets it run to the end. The boxes lie over each other
        // on the page, as the result string is all that is compared.
        EXPECT_EQ(f.fit(tf, 100, 100, 100 + c.w, 100 + c.h, c.fitopts), c.result)
            << c.text << " in " << c.w << "x" << c.h << " " << c.fitopts;
        PDF_delete_textflow(f.d.p, tf);
    }
}

TEST(Textflow, SuccessiveBoxesPlaceEveryWordOnce)
{
    FlowDoc f;
    std::string text;
    // Newlines after every second copy put paragraph ends into the flow, so that boxes can end
    // both within a paragraph and between two.
    for (int i = 0; i < 6; i++)
        text += std::string(lorem) + (i % 2 ? "\n" : " ");
    const int tf = f.create(text);
    ASSERT_GE(tf, 0);
    std::string r;
    int boxes = 0;
    double y = 800;
    // The limit of 50 boxes ends the test if the flow never reports its end.
    while (boxes < 50) {
        // Each box is 60 high, room for five lines, and starts 70 below the one before, so 10
        // units stay free between two boxes.
        r = f.fit(tf, 50, y - 60, 250, y);
        boxes++;
        y -= 70;
        // Checked before the page change, so the last box is not followed by an empty page.
        if (r != "_boxfull")
            break;
        // Tops run from 800 in steps of 70 down to 100, eleven boxes to a page. The next top would
        // be 30 and the box would reach below the page, so a new page is begun. The flow keeps its
        // position across pages.
        if (y < 100) {
            PDF_end_page_ext(f.d.p, "");
            PDF_begin_page_ext(f.d.p, 595, 842, "");
            y = 800;
        }
    }
    EXPECT_EQ(r, "_stop");
    EXPECT_GT(boxes, 3);
    const std::string t = pdftotext_utf8(f.finish());
    // pdftotext ends lines with a newline and pages with a form feed. Both become spaces, since
    // where the lines break is not what is compared.
    std::string flat;
    for (char c : t)
        flat += (c == '\n' || c == '\f') ? ' ' : c;
    std::string expect;
    for (char c : text)
        expect += c == '\n' ? ' ' : c;
    // Reduces runs of spaces to one and removes those at the end, so "a  b " becomes "a b". It is
    // applied to both texts, because line and page ends leave different numbers of spaces behind.
    auto squeeze = [](std::string s) {
        std::string o;
        for (char c : s)
            if (!(c == ' ' && !o.empty() && o.back() == ' '))
                o += c;
        while (!o.empty() && o.back() == ' ')
            o.pop_back();
        return o;
    };
    EXPECT_EQ(squeeze(flat), squeeze(expect));
    /* a fit after _stop stops at once */
    EXPECT_EQ(f.d.errors.count, 0) << f.d.errors.last;
}

TEST(Textflow, AutoFitShrinksTheFont)
{
    FlowDoc f;
    const int tf = f.create(std::string(lorem) + " " + lorem);
    // Two copies of the sample are too much for 150 x 60 at size 12, so "_stop" can be reached
    // only by scaling the text down.
    EXPECT_EQ(f.fit(tf, 100, 100, 250, 160, "fitmethod=auto"), "_stop");
    // Read before another flow is fitted. The two bounds catch a scale that was not applied and
    // one that shrank far more than the box asks for.
    const double scale = PDF_info_textflow(f.d.p, tf, "fontscale");
    EXPECT_LT(scale, 1.0);
    EXPECT_GT(scale, 0.2);
    // The reported size must be the original one times the scale: a scale of 0.5 would give 6.
    EXPECT_NEAR(PDF_info_textflow(f.d.p, tf, "lastfontsize"), 12 * scale, 1e-6);
    /* text that can never fit ends with a result too */
    const int big = f.create(std::string(2000, 'x'));
    // At the minimum size 1 an x is 0.5 wide, so the 2 x 2 box takes a few of the 2000 letters.
    // Something is placed, hence "_boxfull" rather than "_boxempty", and the shrinking must stop
    // at the minimum.
    EXPECT_EQ(f.fit(big, 100, 600, 102, 602, "fitmethod=auto minfontsize=1"), "_boxfull");
    EXPECT_NEAR(PDF_info_textflow(f.d.p, big, "lastfontsize"), 1, 0.02);
    EXPECT_TRUE(qpdf_ok(f.finish()));
}

TEST(Textflow, VerticalAlignmentPlacesTheBaselines)
{
    FlowDoc f;
    // The box is 400 high and the lines are 12 apart. The fits are blind, as the positions are
    // taken from the info keys and the page itself is not read.
    const double lly = 100, ury = 500;
    const int top = f.create("one line");
    f.fit(top, 100, lly, 300, ury, "blind");
    // With top alignment the first baseline lies one leading below the box top, at 488.
    EXPECT_NEAR(PDF_info_textflow(f.d.p, top, "textendy"), ury - 12, 1e-6);
    const int bottom = f.create("one line");
    f.fit(bottom, 100, lly, 300, ury, "verticalalign=bottom lastlinedist=5 blind");
    // lastlinedist moves the last baseline up from the box bottom, here to 105.
    EXPECT_NEAR(PDF_info_textflow(f.d.p, bottom, "textendy"), lly + 5, 1e-6);
    const int center = f.create("one\ntwo");
    f.fit(center, 100, lly, 300, ury, "verticalalign=center blind");
    /* the free height below equals the one above the first line's top */
    const double last = PDF_info_textflow(f.d.p, center, "textendy");
    // The two lines take 24 of the 400 units, so 188 stay free on either side. The last baseline
    // is at 288, the first at 300, and the top of the first line at 312, which is 188 below the
    // box top.
    EXPECT_NEAR((last - lly), (ury - 24 - lly) / 2, 1e-6);
    const int just = f.create("one\ntwo\nthree");
    // The lines are spread until the last baseline lies on the box bottom. No lastlinedist is
    // given, so nothing is kept free below it.
    f.fit(just, 100, lly, 300, ury, "verticalalign=justify linespreadlimit=100 blind");
    EXPECT_NEAR(PDF_info_textflow(f.d.p, just, "textendy"), lly, 1e-3);
}

TEST(Textflow, RewindRepeatsTheLines)
{
    FlowDoc f;
    const int tf = f.create(std::string(lorem) + " " + lorem);
    // Fits one box and returns the text placed in it. The info call gives the number of a string,
    // which the "string" parameter turns into the text. It is copied at once, so the next call
    // can't change a result kept for comparison.
    auto fittext = [&](const std::string &o) {
        f.fit(tf, 100, 100, 200, 160, o + " blind");
        return std::string(
            PDF_get_parameter(f.d.p, "string", PDF_info_textflow(f.d.p, tf, "fittext")));
    };
    const std::string first = fittext("");
    const std::string second = fittext("");
    // The second box must go on in the text, otherwise the comparisons below would prove nothing.
    EXPECT_NE(first, second);
    // These calls build on each other. rewind=-1 undoes the latest fit and so repeats the second
    // piece, rewind=1 returns to the state before the first fit, and the plain call after it moves
    // on to the second piece again.
    EXPECT_EQ(fittext("rewind=-1"), second);
    EXPECT_EQ(fittext("rewind=1"), first);
    EXPECT_EQ(fittext(""), second);
}

TEST(Textflow, InfoKeys)
{
    FlowDoc f;
    const int tf = f.create(lorem);
    // Before the first fit there is no line to measure. The keys must answer 0 instead of raising
    // or giving stale values.
    for (const char *k : {"textendx", "leftlinex", "rightlinex", "minlinelength",
                          "maxlinelength", "boxlinecount", "textwidth", "split"})
        EXPECT_EQ(PDF_info_textflow(f.d.p, tf, k), 0) << k;
    // The box is 0.0005 wide and high, positive but too small for a line. A fit has taken place,
    // yet the line measurements must still be 0.
    EXPECT_EQ(f.fit(tf, 100, 100, 100.0005, 100.0005), "_boxempty");
    // "TEXTWIDTH" stands beside "textwidth" because keys are accepted in upper case too.
    for (const char *k : {"leftlinex", "rightlinex", "minlinelength", "textwidth",
                          "TEXTWIDTH", "boxlinecount"})
        EXPECT_EQ(PDF_info_textflow(f.d.p, tf, k), 0) << k;
    EXPECT_EQ(f.fit(tf, 100, 100, 300, 700), "_stop");
    // A percentage of the text: 100 with no characters left once the flow has ended.
    EXPECT_EQ(PDF_info_textflow(f.d.p, tf, "used"), 100);
    EXPECT_EQ(PDF_info_textflow(f.d.p, tf, "remainchars"), 0);
    EXPECT_NEAR(PDF_info_textflow(f.d.p, tf, "leftlinex"), 100, 1e-6);
    EXPECT_LE(PDF_info_textflow(f.d.p, tf, "rightlinex"), 300);
    EXPECT_EQ(PDF_info_textflow(f.d.p, tf, "lastfont"), f.font);
    EXPECT_EQ(PDF_info_textflow(f.d.p, tf, "leading"), 12);
    EXPECT_GE(PDF_info_textflow(f.d.p, tf, "boxlinecount"), 4);
    // As with "fittext", the value is the number of a string, so it is looked up before it is
    // compared.
    const int rr = (int) PDF_info_textflow(f.d.p, tf, "returnreason");
    EXPECT_STREQ(PDF_get_parameter(f.d.p, "string", rr), "_stop");
    EXPECT_NEAR(PDF_info_textflow(f.d.p, tf, "y4"), 700 - 12 + 12, 12.01);
    // Twice the sample in a box 30 high. Two lines fit, which leaves the flow in the middle of the
    // text and gives a percentage between 0 and 100.
    const int part = f.create(std::string(lorem) + " " + lorem);
    f.fit(part, 100, 100, 300, 130);
    const double used = PDF_info_textflow(f.d.p, part, "used");
    EXPECT_GT(used, 0);
    EXPECT_LT(used, 100);
    EXPECT_GT(PDF_info_textflow(f.d.p, part, "remainchars"), 50);
    // An unknown key raises. This stands at the end because the document can't be used after an
    // exception.
    EXPECT_EQ(api_raises(f.d.p, [&] { PDF_info_textflow(f.d.p, part, "nosuchkey"); }), 1110);
}

/* ---------------------------------------------------------------------- */
/* refusals                                                                */

TEST(Textflow, Refusals)
{
    // Text, extra options and the error number expected. The numbers are compared, not the
    // messages, so a change of wording does not break a case.
    struct Case {
        std::string text, opts;
        int errnum;
    } cases[] = {
        {"a<return=_stop>b", "", 2298},
        {"a<fontname=Helvetica>b", "", 1428},
        {"a<fontsize=10 b", "", 2246},
        {"a<&nosuch>b", "macro={m {fontsize=10}}", 2292},
        {"text", "textlen=10", 2283},
        {"a<matchbox=end>b", "", 2291},
        {"a<matchbox={name=x}>b<matchbox={name=y}>c", "", 2293},
        {"a<matchbox={nosuch=1}>b", "", 1400},
        {"a<leader={alignment=nosuch}>b", "", 1414},
    };
    for (const Case &c : cases) {
        // Every case ends in an exception, so each one needs a document of its own.
        FlowDoc f;
        const std::string o = f.opts(c.opts);
        // Calls the library directly: create() would report the expected exception as a failure.
        // The length 0 lets the library find the end of the string itself.
        int err = api_raises(f.d.p, [&] { PDF_create_textflow(f.d.p, c.text.c_str(), 0, o.c_str()); });
        EXPECT_EQ(err, c.errnum) << c.text << " " << c.opts << ": " << f.d.errors.last;
    }
    /* without a font */
    {
        FlowDoc f;
        // The empty option list matters here, as opts() would supply the font.
        EXPECT_EQ(api_raises(f.d.p, [&] { PDF_create_textflow(f.d.p, "abc", 0, ""); }), 2294);
    }
    /* policy return gives -1; exception_forced raises */
    {
        FlowDoc f;
        // With errorpolicy=return the same unclosed list as in the table gives -1 instead of an
        // exception, and the document stays usable, so its error number can be asked for and the
        // next call can be made in it.
        EXPECT_EQ(PDF_create_textflow(f.d.p, "a<bad", 0, f.opts("errorpolicy=return").c_str()),
                  -1);
        EXPECT_EQ(PDF_get_errnum(f.d.p), 2246);
        // exception_forced raises for the same text, with the same number as the returned error.
        const std::string o = f.opts("errorpolicy=exception_forced");
        EXPECT_EQ(api_raises(f.d.p, [&] { PDF_create_textflow(f.d.p, "a<bad", 0, o.c_str()); }),
                  2246);
    }
    /* no more text once fitting has started */
    {
        FlowDoc f;
        const int tf = f.create("abc");
        f.fit(tf, 0, 0, 100, 100);
        // The box has taken the whole text, yet adding more is refused: a single fit closes the
        // flow for additions.
        EXPECT_EQ(api_raises(f.d.p, [&] { PDF_add_textflow(f.d.p, tf, "x", 0, ""); }), 2288);
    }
}

/* 2-byte text without textlen: its inline option lists are found by
 * 16-bit units when a byte-order mark or fixedtextformat makes its format
 * sure, and it is refused otherwise. */
TEST(Textflow, TwoByteTextWithoutTextlen)
{
    // Turns ASCII into 16-bit units. With a mark the units are big-endian behind FE FF, so "<"
    // becomes 00 3C. Without one they are in the byte order of the machine.
    auto utf16 = [](const std::string &ascii, bool bigendian_mark) {
        std::string out;
        if (bigendian_mark)
            out = "\xFE\xFF";
        for (char c : ascii) {
            // The cast through unsigned char keeps a character above 7F from being extended with
            // its sign into a wrong unit.
            char16_t u = (char16_t) (unsigned char) c;
            if (bigendian_mark) {
                out.push_back((char) (u >> 8));
                out.push_back((char) (u & 0xFF));
            } else {
                out.append(reinterpret_cast<const char *>(&u), 2);
            }
        }
        return out;
    };
    struct Case {
        bool mark;
        std::string opts;
        // 0 means that the text is accepted. The first two cases differ by fixedtextformat alone,
        // the last two carry the mark.
        int errnum;
    } cases[] = {
        {false, "textformat=utf16", 2285},
        {false, "textformat=utf16 fixedtextformat=true", 0},
        {true, "textformat=utf16", 0},
        {true, "textformat=bytes2", 0},
    };
    for (const Case &c : cases) {
        // Names the case in any failure below, which the error number alone would not do.
        SCOPED_TRACE(c.opts + (c.mark ? " with a mark" : ""));
        FlowDoc f;
        const std::string text = utf16("Hello <fillcolor=red>two <underline>bytes", c.mark);
        const std::string o = f.opts(c.opts);
        volatile int tf = -1;
        int err = api_raises(f.d.p, [&] {
            // Half of the bytes are zero in this text, so the length must be given. A search for
            // the end of the string would stop within the first two bytes.
            tf = PDF_create_textflow(f.d.p, text.data(), (int) text.size(), o.c_str());
        });
        EXPECT_EQ(err, c.errnum) << f.d.errors.last;
        // The refused case is done here, because its document can't be fitted or finished after
        // the exception.
        if (c.errnum != 0)
            continue;
        EXPECT_EQ(f.fit(tf, 50, 500, 550, 700), "_stop");
        const std::string t = pdftotext_utf8(f.finish());
        // The inline lists must have been taken out of the text and applied. If one were missed,
        // its characters would stand between the words.
        EXPECT_NE(t.find("Hello two bytes"), std::string::npos) << t;
    }
}

TEST(Textflow, AddTextflowBuildsAFlow)
{
    FlowDoc f;
    // The handle -1 asks for a new flow. The one returned is passed to the next call, which
    // appends to it.
    int tf = PDF_add_textflow(f.d.p, -1, "Hello ", 0, f.opts().c_str());
    ASSERT_GE(tf, 0) << f.d.errors.last;
    // Unlike in PDF_create_textflow, text between "<" and ">" is printed here and not read as
    // options. This call names no font, so the one from the first call stays in force.
    tf = PDF_add_textflow(f.d.p, tf, "<not an option list> world", 0, "fontsize=12");
    ASSERT_GE(tf, 0) << f.d.errors.last;
    EXPECT_EQ(f.fit(tf, 50, 500, 550, 700), "_stop");
    const std::string t = pdftotext_utf8(f.finish());
    EXPECT_NE(t.find("Hello <not an option list> world"), std::string::npos) << t;
}

/* ---------------------------------------------------------------------- */
/* scripts                                                                 */

TEST(Textflow, ThaiBreaksAtWordBoundaries)
{
    FlowDoc f;
    // A missing font skips the test instead of failing it, as the font comes from the machine the
    // test runs on.
    const int thai = PDF_load_font(f.d.p, "NotoSansThai-Regular", 0, "unicode", "");
    if (thai < 0)
        GTEST_SKIP() << "no Thai font: " << f.d.errors.last;
    /* "Thai language" three times, no spaces */
    std::string text;
    // One copy is 7 characters of 3 bytes each, so the text has 21 characters without a space
    // where a line could end.
    for (int i = 0; i < 3; i++)
        text += "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97"
                "\xE0\xB8\xA2";
    const std::string o = "font " + std::to_string(thai) +
                          " fontsize 12 textformat=utf8 advancedlinebreak locale=th";
    const int tf = PDF_create_textflow(f.d.p, text.c_str(), 0, o.c_str());
    ASSERT_GE(tf, 0) << f.d.errors.last;
    // The box is 40 wide, so the text has to be broken to fit. "split" must stay 0, which means
    // that no word was cut for want of a break opportunity.
    EXPECT_EQ(f.fit(tf, 50, 100, 90, 700), "_stop");
    EXPECT_EQ(PDF_info_textflow(f.d.p, tf, "split"), 0);
    // Three words leave two boundaries between them, so at least two break opportunities must have
    // been added. The reason is a set of flags and is tested by its bit, as others may be set with
    // it.
    int opps = 0;
    for (const auto &b : breakpoints(f.d.p, tf))
        opps += (b.first & tf_breakopp) != 0;
    EXPECT_GE(opps, 2);
    EXPECT_TRUE(qpdf_ok(f.finish()));
}

/* ICU's breaks follow the option sets: a chunk without advancedlinebreak
 * keeps the analysis' breakpoints, the chunk behind an inline list that
 * turns it on gains ICU's; locales ICU can't map are refused. */
TEST(Textflow, LineBreakingPerChunk)
{
    FlowDoc f;
    const int thai = PDF_load_font(f.d.p, "NotoSansThai-Regular", 0, "unicode", "");
    if (thai < 0)
        GTEST_SKIP() << "no Thai font: " << f.d.errors.last;
    const std::string word = "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84"
                             "\xE0\xB8\x97\xE0\xB8\xA2";       /* "Thai language" */
    // Three words without spaces. The test joins two such pieces with an inline list between them,
    // so both halves hold the same text.
    const std::string plain = word + word + word;
    const std::string o = "font " + std::to_string(thai) + " fontsize 12 textformat=utf8 ";
    /* breakopp breakpoints inside the first and the second half */
    auto opps = [&](const std::string &text, const std::string &more) {
        const int tf = PDF_create_textflow(f.d.p, text.c_str(), 0, (o + more).c_str());
        EXPECT_GE(tf, 0) << f.d.errors.last;
        EXPECT_EQ(f.fit(tf, 50, 100, 500, 700), "_stop");
        // This points into the library's own data, so everything needed is counted before the flow
        // is deleted below.
        const pdf_textflow *t = pdf_get_tflow(f.d.p, pdf_handle_in(f.d.p, tf));
        // Both halves have the same text, so the middle of the glyph text is the chunk boundary.
        // Breakpoints at the start, exactly in the middle or at the end are left out, as they may
        // belong to the chunks themselves and not to word boundaries.
        const int half = (int) t->gidtext.size() / 2;
        std::pair<int, int> n{0, 0};
        for (const pdf_breakinfo &b : t->bps)
            if ((b.reason & tf_breakopp) && b.textcursor > 0 && b.textcursor < half)
                n.first++;
            else if ((b.reason & tf_breakopp) && b.textcursor > half &&
                     b.textcursor < (int) t->gidtext.size())
                n.second++;
        PDF_delete_textflow(f.d.p, tf);
        return n;
    };
    // Line breaking is switched on by the inline list, so the first half gains no break and the
    // second half at least its two inner word boundaries.
    const std::pair<int, int> second = opps(plain + "<advancedlinebreak locale=th>" + plain, "");
    EXPECT_EQ(second.first, 0);
    EXPECT_GE(second.second, 2);
    // The same the other way round: on for the whole flow, then off behind the inline list.
    const std::pair<int, int> first =
        opps(plain + "<advancedlinebreak=false>" + plain, "advancedlinebreak locale=th");
    EXPECT_GE(first.first, 2);
    EXPECT_EQ(first.second, 0);
    /* a new locale starts a chunk of its own; both break alike */
    const std::pair<int, int> both = opps(plain + "<locale=th_TH>" + plain,
                                          "advancedlinebreak locale=th");
    EXPECT_GE(both.first, 2);
    // Equal counts show that the chunk after the change of locale is analysed like the one before
    // it.
    EXPECT_EQ(both.first, both.second);

    struct Bad {
        const char *locale;
        int err;
    } bad[] = {{"zz", 2255}, {"de_QQ", 2256}, {"_none", 0}, {"de_Latn_DE", 0}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.locale);
        const std::string lo = o + "advancedlinebreak locale=" + b.locale;
        EXPECT_EQ(api_raises(f.d.p, [&] {
                      const int tf = PDF_create_textflow(f.d.p, plain.c_str(), 0, lo.c_str());
                      if (tf >= 0)
                          PDF_delete_textflow(f.d.p, tf);
                  }),
                  b.err);
        if (b.err != 0)
            break;              /* the document is gone after an exception */
    }
}

/* ---------------------------------------------------------------------- */
/* large inputs                                                            */

TEST(Textflow, LargeTextsAndManyInlineLists)
{
    FlowDoc f;
    std::string many;
    // The size changes between 12 and 11 from word to word, so each of the 100000 lists really
    // changes the attributes.
    for (int i = 0; i < 100000; i++)
        many += (i % 2 ? "<fontsize=11>w " : "<fontsize=12>w ");
    int tf = f.create(many);
    ASSERT_GE(tf, 0) << f.d.errors.last;
    // Blind and in a huge box, so the work lies in analysis and line breaking and not in page
    // output.
    EXPECT_EQ(f.fit(tf, 0, 0, 1e6, 1e6, "blind"), "_stop");
    PDF_delete_textflow(f.d.p, tf);

    std::string big;
    big.reserve(10u << 20);
    // Grows to at least 10 MB, 10 x 2^20 bytes. The last copy may run over the mark, so the text
    // always ends with a complete sample.
    while (big.size() < (10u << 20))
        big += lorem, big += ' ';
    tf = f.create(big);
    ASSERT_GE(tf, 0) << f.d.errors.last;
    EXPECT_EQ(f.fit(tf, 0, 0, 1e6, 1e9, "blind"), "_stop");
    PDF_delete_textflow(f.d.p, tf);

    /* unbalanced lists and deep macros end with a numbered error */
    std::string deep = "macro={";
    // Makes a chain "m0 {&m1} m1 {&m2} ..." in which each macro consists of a call to the next,
    // down to m40, which holds a real option. Resolving m0 has to go through all 41.
    for (int i = 0; i < 40; i++)
        deep += "m" + std::to_string(i) + " {&m" + std::to_string(i + 1) + "} ";
    deep += "m40 {fontsize=10}}";
    const std::string deepopts = f.opts(deep);
    // Too deep a chain ends with the same number as a call of an unknown macro in the refusals
    // above.
    EXPECT_EQ(api_raises(f.d.p, [&] { PDF_create_textflow(f.d.p, "a<&m0>b", 0, deepopts.c_str()); }),
              2292);
    // A second document, as the exception has ended the first one.
    FlowDoc g;
    // 5000 opening brackets and no closing one. It must end with the number for an unclosed list,
    // not with deep recursion.
    const std::string open(5000, '<'), plain = g.opts();
    EXPECT_EQ(api_raises(g.d.p, [&] { PDF_create_textflow(g.d.p, open.c_str(), 0, plain.c_str()); }),
              2246);
}

TEST(Textflow, TextFlowsAroundAWrapBox)
{
    FlowDoc f;
    std::string text = lorems(6);
    const int tf = f.create(text);
    /* the box 150..250 x 400..500 inside the fitbox 100..400 x 100..700 */
    EXPECT_EQ(f.fit(tf, 100, 100, 400, 700,
                    "wrap={boxes={{150 400 250 500}}} showborder"),
              "_stop");
    const std::string path = f.finish();
    ASSERT_TRUE(qpdf_ok(path));
    const auto ws = words(path);
    // The sample is 252 words long, so a result with 100 words or fewer means that text was lost
    // and the checks below would say little.
    ASSERT_GT(ws.size(), 100u);
    int beside = 0;
    for (const Word &w : ws) {
        /* pdftotext counts y from the top of the 842 high page */
        const double top = 842 - w.ymin, bottom = 842 - w.ymax;
        // An overlap needs the word to reach more than half a unit into the box on each side, so
        // words that just touch its edges pass.
        const bool overlaps = w.xmax > 150.5 && w.xmin < 249.5 && top > 400.5 && bottom < 499.5;
        EXPECT_FALSE(overlaps) << w.text << " at " << w.xmin << "," << bottom;
        // Counts the words at the height of the box. Without this the test would also pass if the
        // lines there were simply left empty.
        beside += bottom > 400 && top < 500;
    }
    EXPECT_GT(beside, 10);
    // Words on both sides of the box must read on from left to right in the order of the text. The
    // lambda drops the final space, which joined() does not produce.
    EXPECT_EQ(joined(ws), [&] {
        std::string t = text;
        t.pop_back();
        return t;
    }());
}

namespace {

using Pt = std::pair<double, double>;

// Counts where a ray from the point to the right crosses the outline. In the triangle 150,300
// 350,300 250,550 the point 250,400 has one side to its right, at x = 310, and one to its left, at
// 190. One crossing is odd, so it lies inside.
bool in_polygon(const std::vector<Pt> &poly, double x, double y, bool evenodd = true)
{
    int w = 0, c = 0;
    // j trails one behind i and starts at the last point, which closes the outline without
    // repeating its first point.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Pt &a = poly[j], &b = poly[i];
        // With "<=" on both ends a corner exactly at height y belongs to one side only and is not
        // counted twice. Level edges drop out here, which also keeps the division below from being
        // one by zero.
        if ((a.second <= y) != (b.second <= y)) {
            const double xc = a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second);
            if (xc > x) {
                c++;
                // Upward edges add 1 and downward edges take 1 away, so the sum tells how often
                // the outline runs round the point.
                w += b.second > a.second ? 1 : -1;
            }
        }
    }
    // Even-odd asks whether the number of crossings is odd, the other rule whether the turns add
    // up to anything but zero.
    return evenodd ? (c & 1) != 0 : w != 0;
}

/* a closed outline of cubic curves, finely sampled: start at the last
 * point, then control, control, end */
std::vector<Pt> bezier_points(const std::vector<Pt> &v)
{
    // Gives 200 points per curve. The list must not be empty, because the start is taken from its
    // last point.
    std::vector<Pt> out;
    Pt s = v.back();
    // Three points make one curve. One or two points left over at the end are ignored.
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        // k stops at 199, so t does not reach 1: that end point is the first point of the next
        // curve and would be there twice.
        for (int k = 0; k < 200; k++) {
            const double t = k / 200.0, u = 1 - t;
            out.emplace_back(u * u * u * s.first + 3 * u * u * t * v[i].first +
                                 3 * u * t * t * v[i + 1].first + t * t * t * v[i + 2].first,
                             u * u * u * s.second + 3 * u * u * t * v[i].second +
                                 3 * u * t * t * v[i + 1].second + t * t * t * v[i + 2].second);
        }
        // The end of this curve is the start of the next one, which is why the list needs no start
        // points.
        s = v[i + 2];
    }
    return out;
}

/* sample points of a word's box (page coordinates), shrunk by half a point */
std::vector<Pt> word_samples(const Word &w, double pageh)
{
    // Half a unit on each side keeps a word that touches a shape, or is rounded towards it, from
    // counting as inside.
    const double x0 = w.xmin + 0.5, x1 = w.xmax - 0.5;
    // Turns the tool's y, counted from the top, into page coordinates. A word from 392 to 402 on a
    // page 842 high gives samples from 440.5 to 449.5.
    const double y0 = pageh - w.ymax + 0.5, y1 = pageh - w.ymin - 0.5;
    std::vector<Pt> s;
    // A grid of 9 x 5 = 45 points including the corners. Testing just the corners would miss a
    // shape's tip that enters a word from above or below.
    for (int i = 0; i <= 8; i++)
        for (int j = 0; j <= 4; j++)
            s.emplace_back(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * j / 4);
    return s;
}

}  // namespace

/* Circles, polygons (with percentages and relative points), Bezier
 * outlines, path objects and overlapping boxes under both fill rules: no
 * word box enters a shape, the text runs on beside it; with inversefill
 * every word lies inside. */
TEST(Textflow, WrapShapesKeepWordsOutOrIn)
{
    const std::vector<Pt> tri{{150, 300}, {350, 300}, {250, 550}};
    // The same triangle as in the "relative points" case: from 250,400 the values 90r 0r lead to
    // 340,400, and 0r 120r from there to 340,520.
    const std::vector<Pt> rel{{250, 400}, {340, 400}, {340, 520}};
    const std::vector<Pt> blob = bezier_points(
        {{300, 450}, {200, 450}, {200, 400}, {200, 350}, {300, 350}, {300, 400}});
    // The path built below from 0,0, moved to its reference point 200,300: 150,0 becomes 350,300,
    // and 0,200 becomes 200,500.
    const std::vector<Pt> ell{{200, 300}, {350, 300}, {350, 350}, {250, 350}, {250, 500},
                              {200, 500}};
    // This box and the next one overlap from 220 to 280 and from 300 to 450. The two fill rules
    // differ in that part alone.
    const std::vector<Pt> boxa{{120, 300}, {280, 300}, {280, 500}, {120, 500}};
    const std::vector<Pt> boxb{{220, 250}, {380, 250}, {380, 450}, {220, 450}};
    struct Case {
        const char *name;
        std::string wrap;          /* after "wrap={", path handle as %d */
        // Tells whether a point belongs to the shape. It is worked out here from plain geometry,
        // so the library's result is checked against something it did not calculate itself.
        std::function<bool(double, double)> filled;
        bool inverse;
        double ylo, yhi;           /* the heights where the shape is */
    };
    // In the "lineheight" case a baseline must be at least 12 above 500 or 12 below 400. With
    // descender 207 the lowest such word above ends at 512 - 2.5 = 509.5, and with ascender 718
    // the highest below reaches 388 + 8.6 = 396.6, hence the limits 509 and 397.
    const std::vector<Case> cases{
        {"circle", "circles={{250 400 330 400}}",
         [](double x, double y) { return std::hypot(x - 250, y - 400) < 80; }, false, 320, 480},
        {"triangle", "polygons={{150 300 350 300 250 550}}",
         [&](double x, double y) { return in_polygon(tri, x, y); }, false, 300, 550},
        /* 50% of 300 from 100 is 250, 50% of 600 from 100 is 400 */
        {"relative points", "polygons={{50%% 50%% 90r 0r 0r 120r}}",
         [&](double x, double y) { return in_polygon(rel, x, y); }, false, 400, 520},
        {"beziers", "beziers={{300 450 200 450 200 400 200 350 300 350 300 400}}",
         [&](double x, double y) { return in_polygon(blob, x, y); }, false, 365, 435},
        {"path", "paths={{path=%d refpoint={200 300}}}",
         [&](double x, double y) { return in_polygon(ell, x, y); }, false, 300, 500},
        {"evenodd", "boxes={{120 300 280 500} {220 250 380 450}}",
         [&](double x, double y) { return in_polygon(boxa, x, y) != in_polygon(boxb, x, y); },
         false, 250, 500},
        {"winding", "fillrule=winding boxes={{120 300 280 500} {220 250 380 450}}",
         [&](double x, double y) { return in_polygon(boxa, x, y) || in_polygon(boxb, x, y); },
         false, 250, 500},
        /* the offset keeps words 10 away at the sides */
        {"offset", "offset=10 boxes={{150 400 250 500}}",
         [](double x, double y) { return x > 140 && x < 260 && y > 400 && y < 500; }, false,
         400, 500},
        /* a font size above and below each baseline must be free */
        {"lineheight", "lineheight={fontsize fontsize} boxes={{150 400 250 500}}",
         [](double x, double y) { return x > 150 && x < 250 && y > 397 && y < 509; }, false,
         400, 500},
        {"inversefill circle", "inversefill circles={{250 400 370 400}}",
         [](double x, double y) { return std::hypot(x - 250, y - 400) < 120; }, true, 280, 520},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowDoc f;
        std::string text = lorems(6);
        const int tf = f.create(text);
        // Built for every case, although one of them uses it, so that all cases can go through the
        // same formatting below. -1 starts a new path.
        const int path = PDF_add_path_point(f.d.p, -1, 0, 0, "move", "");
        for (const Pt &q : std::vector<Pt>{{150, 0}, {150, 50}, {50, 50}, {50, 200}, {0, 200}})
            PDF_add_path_point(f.d.p, path, q.first, q.second, "line", "");
        char wrap[512];
        // The wrap text is a format string. A case without %d ignores the extra argument, and
        // "50%%" becomes "50%", which is why percent signs are doubled in the table.
        std::snprintf(wrap, sizeof wrap, c.wrap.c_str(), path);
        const std::string res =
            f.fit(tf, 100, 100, 400, 700, std::string("wrap={") + wrap + "} showborder");
        // A circle of radius 120 can't hold 252 words of size 12, so the inverse case ends with a
        // full box. Around the other shapes there is room for the whole text.
        EXPECT_EQ(res, c.inverse ? "_boxfull" : "_stop");
        const std::string pdf = f.finish();
        ASSERT_TRUE(qpdf_ok(pdf));
        const auto ws = words(pdf);
        ASSERT_GT(ws.size(), 20u);
        int beside = 0;
        for (const Word &w : ws) {
            int in = 0, n = 0;
            // Counts the sample points within the shape. Words outside must have none there. With
            // inversefill all 45 must be inside, so a word that crosses the outline fails in
            // either case.
            for (const Pt &s : word_samples(w, 842)) {
                in += c.filled(s.first, s.second);
                n++;
            }
            if (c.inverse)
                EXPECT_EQ(in, n) << w.text << " at " << w.xmin << "," << 842 - w.ymax;
            else
                EXPECT_EQ(in, 0) << w.text << " at " << w.xmin << "," << 842 - w.ymax;
            // Counts words at the shape's height, so leaving the lines there empty would not pass.
            beside += 842 - w.ymax > c.ylo && 842 - w.ymin < c.yhi;
        }
        EXPECT_GT(beside, 10);
        if (!c.inverse) {
            /* words split in narrow gaps join again */
            std::string all = joined(ws) + " ";
            // Turns a split such as "wiz- ards" back into "wizards". The space added to the end of
            // the joined words matches the one that ends the text. Since the sample has no
            // hyphens, nothing genuine is removed.
            for (size_t at; (at = all.find("- ")) != std::string::npos;)
                all.erase(at, 2);
            // Compared only for the shapes the text runs around, since the inverse case does not
            // place the whole text.
            EXPECT_EQ(all, text);
        }
    }
}

/* With wrap shapes a line keeps the spacing it starts with (the strip
 * around the shapes was cut for it), even when a larger font follows. */
TEST(Textflow, WrapShapesForceFixedLeading)
{
    std::map<std::string, double> baseline;
    // The box from 0,0 to 1,1 lies outside the fitbox and displaces nothing. It just makes the fit
    // one with wrap shapes, so any difference comes from the way the lines are spaced.
    for (const char *wrap : {"", "wrap={boxes={{0 0 1 1}}}"}) {
        FlowDoc f;
        // fixedleading=false lets a larger font further on in the line increase its spacing.
        // "first" comes before the size change and has size 12 in both runs, so its bottom edge
        // shows where the baseline went.
        const int tf = f.create("first <fontsize=30>BIG<fontsize=12> line\nsecond line",
                                "fixedleading=false");
        EXPECT_EQ(f.fit(tf, 100, 100, 400, 700, wrap), "_stop");
        for (const Word &w : words(f.finish()))
            if (w.text == "first" || w.text == "second")
                baseline[std::string(wrap) + w.text] = w.ymax;
    }
    /* the first line moves down by 30 without shapes, by 12 with them */
    const std::string wr = "wrap={boxes={{0 0 1 1}}}";
    ASSERT_EQ(baseline.size(), 4u);
    // y counts from the top: 30 - 12 = 18 units further down without shapes.
    EXPECT_NEAR(baseline["first"] - baseline[wr + "first"], 18, 0.5);
    // With shapes, the second line follows at the ordinary 12, so the large word did not change
    // the distance after its line either.
    EXPECT_NEAR(baseline[wr + "second"] - baseline[wr + "first"], 12, 0.5);
}

/* The shapes stay where they were given when the box is turned: the
 * lines run upwards and still keep out of the circle. */
TEST(Textflow, WrapShapesInATurnedBox)
{
    for (const char *turn : {"orientate=west", "orientate=south"}) {
        SCOPED_TRACE(turn);
        FlowDoc f;
        std::string text = lorems(6);
        const int tf = f.create(text);
        EXPECT_EQ(f.fit(tf, 100, 100, 400, 700,
                        std::string(turn) + " wrap={circles={{250 400 330 400}} "
                                            "boxes={{300 100 400 200}}}"),
                  "_stop");
        const std::string path = f.finish();
        ASSERT_TRUE(qpdf_ok(path));
        const auto ws = words(path);
        // Makes sure that the loop below has words to judge.
        ASSERT_GT(ws.size(), 100u);
        for (const Word &w : ws)
            for (const Pt &s : word_samples(w, 842)) {
                // 80 is the circle's radius, from its centre 250,400 to the point 330,400. The
                // samples are taken half a unit inside the word's box, so touching the circle is
                // allowed.
                EXPECT_GE(std::hypot(s.first - 250, s.second - 400), 80) << w.text;
                // The second shape fills the lower right corner of the fitbox, so two comparisons
                // are enough: the box edges bound it on the other sides.
                EXPECT_FALSE(s.first > 300 && s.second < 200) << w.text;
            }
    }
}

/* On a top-down page the shapes are in the page's own coordinates too. */
TEST(Textflow, WrapShapesOnATopDownPage)
{
    GfxDoc g;
    std::string text = lorems(6);
    g.page([&](PDF *p) {
        const int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        const std::string o = "font " + std::to_string(font) + " fontsize 12";
        const int tf = PDF_create_textflow(p, text.c_str(), 0, o.c_str());
        // y grows downwards on this page, so the lower left corner has the larger value, 700, and
        // the upper right one 100.
        EXPECT_STREQ(PDF_fit_textflow(p, tf, 100, 700, 400, 100,
                                      "wrap={circles={{250 400 330 400}} "
                                      "polygons={{100 600 200 600 100 700}}}"),
                     "_stop");
    }, 595, 842, "topdown");
    g.finish();
    ASSERT_TRUE(qpdf_ok(g.path));
    const auto ws = words(g.path);
    ASSERT_GT(ws.size(), 100u);
    int beside = 0;
    for (const Word &w : ws) {
        for (const Pt &s : word_samples(w, 0)) {
            /* word_samples counts y up from the bottom: here y runs down */
            const double x = s.first, y = -s.second;
            EXPECT_GE(std::hypot(x - 250, y - 400), 80) << w.text;
            // The triangle's slanted side runs from 200,600 to 100,700, which makes its right
            // limit 100 + (700 - y): at y = 650 it reaches to x = 150.
            EXPECT_FALSE(y > 600 && x < 100 + (700 - y)) << w.text;
        }
        // The circle reaches from 320 to 480. The band is 10 smaller at both ends, so words that
        // merely touch its height are not counted.
        beside += w.ymax > 330 && w.ymin < 470;
    }
    EXPECT_GT(beside, 10);
}

/* An inline matchbox over a stretch of text that breaks across lines:
 * one recorded box per line piece, each around its words (pdftotext) and
 * filled where it stands (pdftoppm); the words outside stay clear; the
 * next line wraps around a box made with createwrapbox. */
TEST(Textflow, InlineMatchboxesLieAroundTheirText)
{
    FlowDoc f;
    const std::string text =
        "plain words come first and then <matchbox={name=hot fillcolor={rgb 1 1 0}}>"
        "MARKED WORDS RUN OVER THE LINE END INTO A NEXT ROW<matchbox=end> and "
        "plain text follows after the box until it ends here.";
    const int tf = f.create(text);
    EXPECT_EQ(f.fit(tf, 100, 500, 300, 700), "_stop");
    const int n = (int) PDF_info_matchbox(f.d.p, "hot", 0, 0, "count");
    // Fewer than two pieces would mean that the marked text did not break across a line, and the
    // test would miss its point.
    ASSERT_GE(n, 2);
    struct R {
        double llx, lly, urx, ury;
    };
    std::vector<R> rects;
    // Instances are numbered from 1. Number 0 was used above to ask for the count.
    for (int i = 1; i <= n; i++) {
        // Corners 1 and 3 are the lower left and upper right ones, enough for a box that is not
        // turned.
        R r{PDF_info_matchbox(f.d.p, "hot", 0, i, "x1"), PDF_info_matchbox(f.d.p, "hot", 0, i, "y1"),
            PDF_info_matchbox(f.d.p, "hot", 0, i, "x3"), PDF_info_matchbox(f.d.p, "hot", 0, i, "y3")};
        EXPECT_GT(r.urx - r.llx, 10) << i;
        // 12 x 718 / 1000 = 8.6 is the height expected for each piece, so it does not cover the
        // full line height of 12.
        EXPECT_NEAR(r.ury - r.lly, 12 * (718 + 0) / 1000.0, 0.5) << i;  /* capheight .. baseline */
        rects.push_back(r);
    }
    const std::string path = f.finish();
    ASSERT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    auto in_rects = [&](double x, double y) {
        for (const R &r : rects)
            if (x > r.llx && x < r.urx && y > r.lly && y < r.ury)
                return true;
        return false;
    };
    // The spaces at both ends let each word be looked up with a space on either side, so that part
    // of a word can't match. Case matters too: "the" outside the box is not "THE" within it.
    const std::string marked = " MARKED WORDS RUN OVER THE LINE END INTO A NEXT ROW ";
    for (const Word &w : words(path)) {
        const double cx = (w.xmin + w.xmax) / 2, cy = 842 - (w.ymin + w.ymax) / 2;
        // Works both ways: a marked word has its centre in one of the boxes, and any other word
        // has it in none.
        EXPECT_EQ(in_rects(cx, cy), marked.find(" " + w.text + " ") != std::string::npos)
            << w.text;
    }
    Raster r;
    ASSERT_TRUE(r.load(path, f.dir.file("ppm")));
    // The limits are loose because letters and edges are blended with the fill colour.
    auto yellow = [&](int x, int y) {
        const unsigned char *c = r.px(x, y);
        return c[0] > 200 && c[1] > 200 && c[2] < 80;
    };
    for (const R &b : rects) {
        int ye = 0, all = 0;
        // One pixel is taken as one unit, and rows count from the top. A pixel is left out on each
        // side, where the box edge covers pixels in part.
        for (int x = (int) b.llx + 1; x < (int) b.urx - 1; x++)
            for (int y = 842 - (int) b.ury + 1; y < 842 - (int) b.lly - 1; y++) {
                ye += yellow(x, y);
                all++;
            }
        // Half is enough, as the black letters cover a good part of each box.
        EXPECT_GT(ye, all / 2);
    }
    int stray = 0;
    // Looks for yellow outside the recorded boxes, testing the pixels by their centres. A few are
    // allowed for, where a box edge runs through a pixel.
    for (int x = 0; x < r.width; x++)
        for (int y = 0; y < r.height; y++)
            stray += yellow(x, y) && !in_rects(x + 0.5, 842 - y - 0.5);
    EXPECT_LT(stray, 40);
}

/* Matchboxes placed before are wrap shapes; boxes of the wrap list become
 * matchboxes; bad wrap lists raise. */
TEST(Textflow, WrapMatchboxesAndBadWrapLists)
{
    {
        FlowDoc f;
        const std::string o = "font " + std::to_string(f.font) + " fontsize 60 matchbox={name=logo}";
        // Placed before the flow, because usematchboxes refers to a matchbox that already exists.
        PDF_fit_textline(f.d.p, "LOGO", 0, 180, 380, o.c_str());
        std::string text = lorems(4);
        const int tf = f.create(text);
        // The matchboxes to create are matched with the wrap boxes in order. There is one box, so
        // "hole" takes it and "extra" goes without, which the counts below confirm.
        EXPECT_EQ(f.fit(tf, 100, 100, 400, 700,
                        "wrap={usematchboxes={{logo}} boxes={{110 600 160 650}} "
                        "creatematchboxes={{name=hole fillcolor={rgb 1 0 0}} {name=extra}}}"),
                  "_stop");
        const double lx1 = PDF_info_matchbox(f.d.p, "logo", 0, 1, "x1");
        const double ly1 = PDF_info_matchbox(f.d.p, "logo", 0, 1, "y1");
        const double lx3 = PDF_info_matchbox(f.d.p, "logo", 0, 1, "x3");
        const double ly3 = PDF_info_matchbox(f.d.p, "logo", 0, 1, "y3");
        EXPECT_NEAR(lx1, 180, 0.01);
        // "LOGO" at size 60 is about 173 wide, so the box ends near 353. A box that had kept no
        // width would fail here.
        EXPECT_GT(lx3, 300);
        EXPECT_EQ(PDF_info_matchbox(f.d.p, "hole", 0, 0, "count"), 1);
        EXPECT_EQ(PDF_info_matchbox(f.d.p, "extra", 0, 0, "count"), 0);
        EXPECT_EQ(PDF_info_matchbox(f.d.p, "hole", 0, 1, "x1"), 110);
        EXPECT_EQ(PDF_info_matchbox(f.d.p, "hole", 0, 1, "y3"), 650);
        const std::string path = f.finish();
        ASSERT_TRUE(qpdf_ok(path));
        for (const Word &w : words(path)) {
            // The logo's own text lies in its matchbox and must not be judged as part of the flow.
            if (w.text == "LOGO")
                continue;
            // Top and bottom are moved in by half a unit, as the sides are in the comparisons, so
            // words may touch the boxes.
            const double bottom = 842 - w.ymax + 0.5, top = 842 - w.ymin - 0.5;
            EXPECT_FALSE(w.xmax - 0.5 > lx1 && w.xmin + 0.5 < lx3 && top > ly1 && bottom < ly3)
                << w.text;
            EXPECT_FALSE(w.xmax - 0.5 > 110 && w.xmin + 0.5 < 160 && top > 600 && bottom < 650)
                << w.text;
        }
    }
    // The wrong lists differ in kind: an unknown name, an odd number of values, too few points for
    // a polygon or a curve, too many for a circle, a value that is not a number, and a missing
    // required option.
    const struct {
        const char *wrap;
        int errnum;
    } bad[] = {
        {"usematchboxes={{nosuch}}", 2190},
        {"polygons={{100 100 200}}", 1454},
        {"polygons={{100 100 200 200}}", 1454},
        {"circles={{100 100 200 200 300 300}}", 1454},
        {"beziers={{100 100 200 200}}", 1454},
        {"boxes={{100 100 20x 200}}", 1454},
        {"paths={{refpoint={0 0}}}", 1428},
    };
    for (const auto &b : bad) {
        FlowDoc f;
        const int tf = f.create(lorem);
        const std::string o = std::string("wrap={") + b.wrap + "}";
        EXPECT_EQ(api_raises(f.d.p, [&] { PDF_fit_textflow(f.d.p, tf, 100, 100, 400, 700, o.c_str()); }),
                  b.errnum)
            << b.wrap << ": " << f.d.errors.last;
    }
}

/* A matchbox with a boxwidth keeps a gap of that many box heights in the
 * line, where the text starts, in its middle and across a line break. */
TEST(Textflow, MatchboxWithBoxwidthKeepsAGap)
{
    const std::string box = "<matchbox={name=img boxwidth=2 boxheight={ascender descender} "
                            "fillcolor={rgb 0 0 1}}><matchbox=end>";
    /* Helvetica 12: ascender 718, descender 207: a gap of 2 x 11.1 */
    const double gap = 2 * 12 * (718 + 207) / 1000.0;
    // before is null where the box is expected at the start of a line. after is the word that must
    // follow the gap, and it occurs once in its text.
    const struct {
        std::string text;
        const char *before, *after;
    } cases[] = {
        {box + "Starts the line", nullptr, "Starts"},
        {"Logo here:" + box + "then more", "here:", "then"},
        /* too wide for the rest of the first line: the next one starts with it */
        {"a few words fill the first line up to it" + box + "next", nullptr, "next"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        FlowDoc f;
        const int tf = f.create(c.text);
        EXPECT_EQ(f.fit(tf, 100, 500, 300, 700), "_stop");
        ASSERT_EQ(PDF_info_matchbox(f.d.p, "img", 0, 0, "count"), 1);
        const double x1 = PDF_info_matchbox(f.d.p, "img", 0, 1, "x1");
        // The width is 2 x 11.1 = 22.2 and follows from the box height, not from any text, as the
        // matchbox encloses none.
        EXPECT_NEAR(PDF_info_matchbox(f.d.p, "img", 0, 1, "width"), gap, 0.01);
        EXPECT_NEAR(PDF_info_matchbox(f.d.p, "img", 0, 1, "height"), gap / 2, 0.01);
        const std::string path = f.finish();
        ASSERT_TRUE(qpdf_ok(path));
        std::map<std::string, Word> w;
        for (const Word &x : words(path))
            w[x.text] = x;
        // The word must exist before it is looked up, since operator[] would add an empty one.
        ASSERT_EQ(w.count(c.after), 1u);
        // The gap must be kept in the output as well as recorded: the next word starts 22.2 to the
        // right of the box's left edge.
        EXPECT_NEAR(w[c.after].xmin, x1 + gap, 0.6);
        if (c.before != nullptr)
            EXPECT_NEAR(w[c.before].xmax, x1, 0.6);
        else
            EXPECT_NEAR(x1, 100, 0.01);
    }
}

/* createlastindent keeps room at the end of the last line; its matchbox
 * fills that room behind the text, as wide as the indent or as its own
 * boxwidth. */
TEST(Textflow, LastIndentMatchbox)
{
    // Without a boxwidth the matchbox is as wide as the indent, 40. With one it is 3 x 11.1 =
    // 33.3, less than the room kept free.
    const struct {
        const char *mbox;
        double width;
    } cases[] = {
        {"name=tail", 40},
        {"name=tail boxwidth=3 boxheight={ascender descender}", 3 * 12 * (718 + 207) / 1000.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mbox);
        FlowDoc f;
        std::string text = lorems(2);
        // The trailing space goes, so the flow ends with "vow." and the matchbox can be expected
        // directly behind that word.
        text.pop_back();
        const int tf = f.create(text);
        EXPECT_EQ(f.fit(tf, 100, 100, 400, 700,
                        std::string("createlastindent={rightindent=40 matchbox={") + c.mbox + "}}"),
                  "_stop");
        ASSERT_EQ(PDF_info_matchbox(f.d.p, "tail", 0, 0, "count"), 1);
        const double x1 = PDF_info_matchbox(f.d.p, "tail", 0, 1, "x1");
        EXPECT_NEAR(PDF_info_matchbox(f.d.p, "tail", 0, 1, "width"), c.width, 0.01);
        const std::string path = f.finish();
        ASSERT_TRUE(qpdf_ok(path));
        const auto ls = lines_of(words(path));
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back().back().text, "vow.");
        EXPECT_NEAR(ls.back().back().xmax, x1, 0.6);
        // The text has to end by 400 - 40 = 360, also when the matchbox itself is narrower than
        // the indent.
        EXPECT_LE(ls.back().back().xmax, 360.5);
    }
}

/* A matchbox that reaches further below the baseline than the box has
 * room for makes the box full, unless exceedlimit lets it stick out. */
TEST(Textflow, DeepMatchboxNeedsRoomBelowItsLine)
{
    const struct {
        const char *mbox;
        const char *result;
    } cases[] = {
        {"name=m", "_stop"},
        {"name=m boxheight={ascender 40}", "_boxfull"},
        {"name=m boxheight={ascender 40} exceedlimit=40", "_stop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mbox);
        FlowDoc f;
        const int tf = f.create(std::string("line one\nline <matchbox={") + c.mbox +
                                "}>two<matchbox=end>");
        /* room for two lines of 12 on 12 */
        EXPECT_EQ(f.fit(tf, 100, 670, 400, 700), c.result);
    }
}

/* A matchbox of the main option list runs over the whole text, one piece
 * per line, and the following boxes continue it. */
TEST(Textflow, MainListMatchboxCoversEveryLine)
{
    FlowDoc f;
    const int tf = f.create(lorems(2), "matchbox={name=all}");
    // The box is 100 high and takes eight lines of 12, fewer than two copies of the sample need at
    // this width, so the flow goes on in the next box.
    EXPECT_EQ(f.fit(tf, 100, 600, 300, 700), "_boxfull");
    EXPECT_EQ(f.fit(tf, 100, 300, 300, 500), "_stop");
    // Asked after both fits. The count takes in the pieces from either box and is compared with
    // the lines on the whole page.
    const int n = (int) PDF_info_matchbox(f.d.p, "all", 0, 0, "count");
    const std::string path = f.finish();
    const auto ls = lines_of(words(path));
    EXPECT_EQ(n, (int) ls.size());
    EXPECT_GT(n, 6);
}

TEST(Textflow, MatchboxWithCreatewrapboxPushesTheNextLinesAside)
{
    FlowDoc f;
    std::string text = "<matchbox={name=pic boxheight={ascender descender} createwrapbox}>"
                       "HEADLINE<matchbox=end> ";
    for (int i = 0; i < 2; i++)
        text += std::string(lorem) + " ";
    // The leading equals the font size, so consecutive lines are exactly 12 apart.
    const int tf = f.create(text, "leading=100%");
    /* a single line box, then the flow: a line strip that meets the
     * recorded box lets no text into it */
    EXPECT_EQ(f.fit(tf, 100, 100, 400, 700, "wrap={lineheight={fontsize fontsize}}"), "_stop");
    // The matchbox is created during the fit that also has to wrap around it, so its corners can
    // be read only afterwards.
    const double x3 = PDF_info_matchbox(f.d.p, "pic", 0, 1, "x3");
    const double y1 = PDF_info_matchbox(f.d.p, "pic", 0, 1, "y1");
    const double y3 = PDF_info_matchbox(f.d.p, "pic", 0, 1, "y3");
    // "HEADLINE" is about 60 wide at size 12, so the box should end near 160.
    ASSERT_GT(x3, 150);
    const std::string path = f.finish();
    ASSERT_TRUE(qpdf_ok(path));
    for (const Word &w : words(path)) {
        if (w.text == "HEADLINE")
            continue;
        const double bottom = 842 - w.ymax, top = 842 - w.ymin;
        // The left side needs no test, because the box starts at the fitbox's left edge. Top and
        // bottom are the word's own, without a margin.
        EXPECT_FALSE(w.xmin < x3 && bottom < y3 && top > y1) << w.text;
    }
}

/* Leaders fill a tab's gap and the rest of a line with their text: on the
 * grid by default, justified, in their own colour. */
TEST(Textflow, LeadersFillGaps)
{
    FlowDoc f;
    const std::string text =
        "Chapter one<leader={}>\t12\nA longer chapter<leader={text=- fillcolor={rgb 1 0 0}}>\t345\n"
        "Justified<leader={alignment=justify}>\t6\nTotal<leader={text=*}>";
    // The tab at 250 is a right tab, so the numbers end at 350 and the leaders fill what is left
    // between the words and the numbers.
    const int tf = f.create(text, "hortabmethod=ruler ruler={250} tabalignment={right}");
    EXPECT_EQ(f.fit(tf, 100, 100, 400, 700), "_stop");
    const std::string path = f.finish();
    ASSERT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const auto ls = lines_of(words(path));
    ASSERT_EQ(ls.size(), 4u);
    /* the text of each line without spaces, and where it ends: the right
     * tab at 100 + 250, the last leader at the box edge */
    const struct {
        const char *re;
        double end;
    } want[] = {{"Chapterone\\.{40,}12", 350},
                {"Alongerchapter-{30,}345", 350},
                {"Justified\\.{40,}6", 350},
                {"Total\\*{50,}", 400}};
    // pdftotext may cut a leader into several words, so the words are joined without spaces before
    // they are matched. That is also why the patterns read "Chapterone" and "Alongerchapter".
    for (size_t i = 0; i < 4; i++) {
        std::string t;
        for (const Word &w : ls[i])
            t += w.text;
        EXPECT_TRUE(text_match(t, want[i].re)) << t;
        // A tolerance of 5 is needed for the last line: leaders on a grid may stop short of the
        // edge by less than one character, and an asterisk is 4.7 wide at size 12.
        EXPECT_NEAR(ls[i].back().xmax, want[i].end, 5) << t;
    }
    /* the dashes are red, the text around them stays black */
    Raster r;
    ASSERT_TRUE(r.load(path, f.dir.file("ppm")));
    int red = 0, blackafter = 0;
    const Word &dashes = ls[1][ls[1].size() - 1], &justified = ls[2][0];
    // Starts behind the third word and stops 25 before the end of the line, where "345" takes 20,
    // so the range is meant to hold dashes and no digits. The tool's y already counts from the
    // top, as the rows of the image do.
    for (int x = (int) ls[1][2].xmax + 4; x < (int) dashes.xmax - 25; x++)
        for (int y = (int) dashes.ymin; y < (int) dashes.ymax; y++) {
            const unsigned char *c = r.px(x, y);
            red += c[0] > 200 && c[1] < 80 && c[2] < 80;
        }
    // The first 40 units stay within "Justified", which is about 44 wide. The line follows the red
    // leader, so a colour that was not reset would show here.
    for (int x = (int) justified.xmin; x < (int) justified.xmin + 40; x++)
        for (int y = (int) justified.ymin; y < (int) justified.ymax; y++) {
            const unsigned char *c = r.px(x, y);
            blackafter += c[0] < 60 && c[1] < 60 && c[2] < 60;
            EXPECT_FALSE(c[0] > 150 && c[1] < 80) << x << "," << y;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blackafter, 20);
}

TEST(Textflow, ExchangeFillColors)
{
    FlowDoc f;
    // Red comes from the main options and green from an inline list. One has a pair in the
    // exchange list and the other has none.
    const int tf = f.create("red text<fillcolor={rgb 0 1 0}> green text",
                            "fillcolor={rgb 1 0 0}");
    EXPECT_EQ(f.fit(tf, 100, 100, 400, 700,
                    "exchangefillcolors={{rgb 1 0 0} {rgb 0 0 1}}"),
              "_stop");
    const std::string c = page_contents(f.finish());
    // "rg" sets the fill colour in a page's contents. Blue must appear in place of red, green must
    // be unchanged, and red must not be set at all.
    EXPECT_NE(c.find("0 0 1 rg"), std::string::npos) << c;
    EXPECT_NE(c.find("0 1 0 rg"), std::string::npos) << c;
    EXPECT_EQ(c.find("1 0 0 rg"), std::string::npos) << c;
}

/* Stroke colours turn by their own pairs, the first matching pair only;
 * several fill pairs each turn their colour. */
TEST(Textflow, ExchangeStrokeColorsAndSeveralPairs)
{
    FlowDoc f;
    // textrendering=2 both fills and strokes the letters, so the page contents set both kinds of
    // colour.
    const int tf = f.create("outlined<fillcolor={rgb 0 1 0}> green<fillcolor={rgb 1 1 0}> yellow",
                            "textrendering=2 strokecolor={rgb 1 0 0} fillcolor={rgb 1 0 0}");
    EXPECT_EQ(f.fit(tf, 100, 100, 400, 700,
                    "exchangestrokecolors={{rgb 1 0 0} {rgb 0 0 1} {rgb 1 0 0} {rgb 1 0 1}} "
                    "exchangefillcolors={{rgb 0 1 0} {rgb 0 0 0} {rgb 1 1 0} {rgb 0 1 1}}"),
              "_stop");
    const std::string c = page_contents(f.finish());
    // "RG" in capitals sets the stroke colour. Red is listed twice in the pairs: the first turns
    // it blue, so the magenta of the second must not appear.
    EXPECT_NE(c.find("0 0 1 RG"), std::string::npos) << c;
    EXPECT_EQ(c.find("1 0 1 RG"), std::string::npos) << c;
    EXPECT_EQ(c.find("1 0 0 RG"), std::string::npos) << c;
    EXPECT_NE(c.find("1 0 0 rg"), std::string::npos) << c;   /* no fill pair for red */
    // Yellow has the second fill pair. Its turning cyan shows that the search goes on past the
    // first pair.
    EXPECT_NE(c.find("0 1 1 rg"), std::string::npos) << c;
    EXPECT_EQ(c.find("0 1 0 rg"), std::string::npos) << c;
    EXPECT_EQ(c.find("1 1 0 rg"), std::string::npos) << c;
}

TEST(Textflow, ShowBoxed)
{
    FlowDoc f;
    // PDF_show_boxed takes no option list, so font and size must be set on the page beforehand.
    PDF_setfont(f.d.p, f.font, 12);
    /* everything fits: no character left */
    EXPECT_EQ(PDF_show_boxed(f.d.p, lorem, 100, 400, 300, 200, "justify", ""), 0);
    /* a small box leaves characters over */
    const int left = PDF_show_boxed(f.d.p, lorem, 100, 300, 100, 30, "left", "blind");
    EXPECT_GT(left, 50);
    // Less than the whole length, so some characters did fit.
    EXPECT_LT(left, (int) std::strlen(lorem));
    /* a box without size sets one line */
    EXPECT_EQ(PDF_show_boxed(f.d.p, "one line", 100, 200, 0, 0, "center", ""), -1);
    const std::string path = f.finish();
    EXPECT_TRUE(qpdf_ok(path));
    const std::string t = pdftotext_utf8(path);
    EXPECT_NE(t.find("The quick brown fox"), std::string::npos) << t;
    EXPECT_NE(t.find("one line"), std::string::npos) << t;
    // A new document, as the first has been finished. "Left" with a capital is refused: the mode
    // is compared with its case.
    FlowDoc g;
    PDF_setfont(g.d.p, g.font, 12);
    EXPECT_EQ(api_raises(g.d.p, [&] { PDF_show_boxed(g.d.p, "x", 0, 0, 10, 10, "Left", ""); }),
              1110);
}

TEST(Textflow, RichTextOfAnnotations)
{
    FlowDoc f;
    /* winansi: \xE9 is e acute */
    const int tf = f.create("Caf\xE9 & more\x0Bsecond line\nNext <underline strikeout>para",
                            "alignment=center");
    ASSERT_GE(tf, 0);
    // Returns the flow as XHTML text without placing it on the page. It is copied, because it is
    // examined after further library calls.
    const std::string rt =
        pdf_create_annot_richtext(f.d.p, ("textflow=" + std::to_string(tf)).c_str());
    const std::string xml = f.dir.file("rt.xml");
    {
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before xmllint opens it.
        std::ofstream(xml) << rt;
    }
    // Error messages are sent to the normal output. Empty output therefore means that the text is
    // well-formed XML.
    RunResult lint = run("xmllint --noout '" + xml + "' 2>&1");
    EXPECT_EQ(lint.out, "") << rt;
    int paras = 0;
    // Stepping on by one finds each paragraph start once. The newline makes the second paragraph,
    // while the vertical tab gives a line break within the first.
    for (size_t at = 0; (at = rt.find("<p ", at)) != std::string::npos; at++)
        paras++;
    EXPECT_EQ(paras, 2) << rt;
    // Characters that need it must be written as numeric references, the ampersand among them.
    // Underline and strikeout have to share one property, since a second text-decoration would
    // replace the first.
    for (const char *part : {"<br />", "Caf&#x00E9; &#x0026; more", "text-align:center",
                             "font-family:'Helvetica'", "font-size:12pt",
                             "text-decoration:underline line-through"})
        EXPECT_NE(rt.find(part), std::string::npos) << part << " in " << rt;
    const std::string o = "createrichtext={textflow=" + std::to_string(tf) + "} contents=x font=" +
                          std::to_string(f.font) + " fontsize=12";
    PDF_create_annotation(f.d.p, 100, 100, 300, 200, "FreeText", o.c_str());
    const std::string path = f.finish();
    EXPECT_TRUE(qpdf_ok(path));
    // The rich text must have reached the annotation's dictionary, where the key RC holds it.
    EXPECT_NE(qdf_text(path).find("/RC"), std::string::npos);
}

TEST(Textflow, OrientationAndRotationTurnTheBox)
{
    FlowDoc f;
    const int west = f.create(lorem);
    // The box is 100 wide and 50 high. Turned to the west, its lines are 50 long and follow each
    // other across the 100 units, which is too little for the sample.
    EXPECT_EQ(f.fit(west, 100, 100, 200, 150, "orientate=west"), "_boxfull");
    /* lines run up the 50 units of the box's height */
    EXPECT_LE(PDF_info_textflow(f.d.p, west, "maxlinelength"), 50.001);
    // The lower limit shows that the lines make use of the 50 units and are not cut short.
    EXPECT_GT(PDF_info_textflow(f.d.p, west, "maxlinelength"), 30);
    // The corners of the text box are given in page coordinates, so they must stay in the box as
    // it was passed, not in a turned copy of it.
    for (const char *k : {"x1", "x2", "x3", "x4"}) {
        EXPECT_GE(PDF_info_textflow(f.d.p, west, k), 100 - 0.01) << k;
        EXPECT_LE(PDF_info_textflow(f.d.p, west, k), 200 + 0.01) << k;
    }
    for (const char *k : {"y1", "y2", "y3", "y4"}) {
        EXPECT_GE(PDF_info_textflow(f.d.p, west, k), 100 - 0.01) << k;
        EXPECT_LE(PDF_info_textflow(f.d.p, west, k), 150 + 0.01) << k;
    }
    // The box is 100 high with the baseline 12 below its top. Turning it by 90 degrees about
    // 300,300 takes a point 88 above that corner to one 88 to its left.
    const int rot = f.create("turned");
    EXPECT_EQ(f.fit(rot, 300, 300, 400, 400, "rotate=90"), "_stop");
    /* the text box's lower left corner, 88 above the box bottom, turned left */
    EXPECT_NEAR(PDF_info_textflow(f.d.p, rot, "x1"), 300 - 88, 0.01);
    EXPECT_NEAR(PDF_info_textflow(f.d.p, rot, "y1"), 300, 0.01);
    // The end of the text lies its own width to the right before the turn, and the same distance
    // up after it.
    EXPECT_NEAR(PDF_info_textflow(f.d.p, rot, "textendy"),
                300 + PDF_stringwidth(f.d.p, "turned", f.font, 12), 0.01);
    const std::string path = f.finish();
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
}

TEST(Textflow, StampRunsAlongTheDiagonal)
{
    FlowDoc f;
    const int tf = f.create("STAMP TEXT");
    EXPECT_EQ(f.fit(tf, 100, 100, 300, 400, "stamp=ll2ur"), "_stop");
    // Corners 1 and 2 are the two ends of the text box's lower side, so the line between them
    // gives the direction of the text.
    const double x1 = PDF_info_textflow(f.d.p, tf, "x1"), y1 = PDF_info_textflow(f.d.p, tf, "y1");
    const double x2 = PDF_info_textflow(f.d.p, tf, "x2"), y2 = PDF_info_textflow(f.d.p, tf, "y2");
    /* a wide text in a tall box rises steeply */
    EXPECT_GT(std::atan2(y2 - y1, x2 - x1), 0.5);
    // The turned text has to stay between the box's left and right edges, with half a unit
    // allowed.
    for (const char *k : {"x1", "x2", "x3", "x4"}) {
        EXPECT_GE(PDF_info_textflow(f.d.p, tf, k), 100 - 0.5) << k;
        EXPECT_LE(PDF_info_textflow(f.d.p, tf, k), 300 + 0.5) << k;
    }
    EXPECT_TRUE(qpdf_ok(f.finish()));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr double cpu_scale = 20;   /* the sanitizer's own work, unoptimised */
#else
constexpr double cpu_scale = 1;
#endif

/* A comb of long curves, flattened finely for fitmethod auto, with a strip
 * of a font size and a leading around each line: its teeth leave gaps too
 * narrow for a word, so each strip is given up after its segments are
 * tried, and each line looks only at the outline's edges in its strip.
 * The fit ends quickly, also with inversefill, and the words keep out of
 * the shape. */
TEST(Textflow, FineWrapOutlinesCostOnlyTheirStrips)
{
    // The points are written as bezier_points() reads them, with the start taken from the last
    // point. The same list goes to the library and to the check, so both work on one outline.
    std::vector<Pt> ctl;
    const int teeth = 20;
    // 380 / 20 = 19 units per tooth, from x = 60 to x = 440.
    const double w = 380.0 / teeth;
    for (int i = 0; i < teeth; i++) {
        const double x = 60 + i * w;
        // Two curves per tooth, one down from 740 to 60 over half the width and one back up. The
        // first tooth goes from 60,740 to 69.5,60 and on to 79,740.
        for (const Pt &q : std::vector<Pt>{{x, 740}, {x + w / 2, 740}, {x + w / 2, 60},
                                           {x + w / 2, 60}, {x + w, 60}, {x + w, 740}})
            ctl.push_back(q);
    }
    // The last curve leads from 440,740 back to 60,740 and closes the outline, which has 41 curves
    // in all.
    for (const Pt &q : std::vector<Pt>{{440, 60}, {60, 60}, {60, 740}})
        ctl.push_back(q);
    std::string list;
    for (const Pt &q : ctl)
        list += (list.empty() ? "" : " ") + std::to_string(q.first) + " " +
                std::to_string(q.second);
    const std::vector<Pt> comb = bezier_points(ctl);
    for (const bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inversefill" : "around");
        FlowDoc f;
        const int tf = f.create(lorems(20));
        const std::string wrap = std::string("fitmethod=auto wrap={") +
                                 (inverse ? "inversefill " : "") +
                                 "lineheight={fontsize leading} beziers={{" + list + "}}}";
        // Measures processor time and not elapsed time, so other work on the machine counts for
        // less. Only the fit lies between the two readings.
        const std::clock_t start = std::clock();
        const std::string res = f.fit(tf, 50, 50, 450, 750, wrap);
        const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
        // Half a second normally, or 10 seconds when the address sanitizer is built in.
        EXPECT_LT(cpu, 0.5 * cpu_scale);
        // fitmethod=auto must shrink the text until all of it fits, so the search over font sizes
        // repeats the wrapping work many times within that limit.
        EXPECT_EQ(res, "_stop");
        const std::string pdf = f.finish();
        ASSERT_TRUE(qpdf_ok(pdf));
        const auto ws = words(pdf);
        EXPECT_GT(ws.size(), 20u);
        if (inverse)
            continue;   /* inside: the word shapes' tables above judge it */
        // The samples are tested against 8200 points of the outline, 200 for each of its 41
        // curves.
        for (const Word &w : ws)
            for (const Pt &p : word_samples(w, 842))
                EXPECT_FALSE(in_polygon(comb, p.first, p.second))
                    << w.text << " at " << w.xmin << "," << 842 - w.ymax;
    }
}
