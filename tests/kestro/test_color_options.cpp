/* Colour option lists, hexadecimal colours and SVG colour names. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "color_testkit.h"
#include "pc_util.h"

namespace {

/* parses an option value list as the option parser would split it */
int parse(PDF *p, const char *text, pdf_coloropt *out, int maxtype = PDF_COLORTYPE_MAX)
{
    // Parsing runs inside raised, so a parse error comes back as a number and the split list is
    // still released before the helper returns. A result of 0 means that the text was accepted.
    char **list = nullptr;
    int n = pdc_split_stringlist(p->core, text, nullptr, PDC_SPLIT_ISOPTLIST, &list);
    int rc = raised(p, [&] { pdf_parse_coloropt(p, "fillcolor", list, n, maxtype, out); });
    pdc_cleanup_stringlist(p->core, list);
    return rc;
}

}  // namespace

TEST(ColorOptions, ParsedValues)
{
    // All four slots of v are compared for each text, so slots that a colour type doesn't need
    // must be right as well: rgb leaves the fourth at 0, while gray repeats its value in all four.
    struct Case {
        const char *text;
        int type;
        double v[4];
    };
    // A single word is a colour name and gives rgb, so "gray" is a name while "gray 0.5" is the
    // keyword with a value. 1.000015 is accepted for cmyk and kept unclamped, though the Errors
    // test refuses 1.1, so the upper bound has a small tolerance. Lab values may leave the range 0
    // to 1, and a spot handle may be hexadecimal: 0x10 gives 16.
    const Case cases[] = {
        {"red", color_rgb, {1, 0, 0, 0}},
        {"Red", color_rgb, {1, 0, 0, 0}},
        {"RED", color_rgb, {1, 0, 0, 0}},
        {"#FF0000", color_rgb, {1, 0, 0, 0}},
        {"#ff0000", color_rgb, {1, 0, 0, 0}},
        {"gray", color_rgb, {0.502, 0.502, 0.502, 0}},   /* rounded to four decimals */
        {"gray 0.5", color_gray, {0.5, 0.5, 0.5, 0.5}},
        {"rgb 0.1 0.2 0.3", color_rgb, {0.1, 0.2, 0.3, 0}},
        {"CMYK 0 0.5 1 1.000015", color_cmyk, {0, 0.5, 1, 1.000015}},
        {"lab 50 200 -300", color_lab, {50, 200, -300, 0}},
        {"spot 0x10 0.5", color_spot, {16, 0.5, 0, 0}},
        {"pattern 3", color_pattern, {3, 0, 0, 0}},
        {"iccbasedcmyk 0 0 0 1", color_iccbasedcmyk, {0, 0, 0, 1}},
        {"none", color_none, {0, 0, 0, 0}},
    };
    ColorDoc d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        pdf_coloropt o;
        ASSERT_EQ(parse(d.p, c.text, &o), 0) << errmsg(d.p);
        EXPECT_EQ(o.type, c.type);
        // The tolerance is tight enough to prove the rounding of names: 128/255 is 0.50196...,
        // which would fail against the expected 0.502.
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(o.value[i], c.v[i], 1e-9) << i;
    }
}

TEST(ColorOptions, Errors)
{
    // maxtype goes straight to the parser and narrows the accepted keywords: cmyk is refused with
    // 3 and rgb with 2, both with the same error as an unknown keyword.
    struct Case {
        const char *text;
        int maxtype;
        int err;
        const char *msg;
    };
    // The number of words decides the error. One unknown word is a bad colour name (2307), but the
    // first of several words is a bad keyword (1414). "#FF00" hasn't the six digits of a
    // hexadecimal colour and ends up as an unknown name, whereas "#GG0000" has the length and
    // fails on its digits. For rgb the limit of 4 in the message counts the keyword and its three
    // components.
    const Case cases[] = {
        {"#FF00", 11, 2307, "Option 'fillcolor' has unknown color name '#FF00'"},
        {"#GG0000", 11, 1413, "Option 'fillcolor' has bad hexadecimal number value '#GG0000'"},
        {"chartreusy", 11, 2307, "Option 'fillcolor' has unknown color name 'chartreusy'"},
        {"violetish 1 2", 11, 1414, "Option 'fillcolor' has bad keyword 'violetish'"},
        {"rgb 1 0", 11, 1402, "Option 'fillcolor' has too few values (< 4)"},
        {"rgb 1 0 0 0", 11, 1404, "Option 'fillcolor' has too many values (> 4)"},
        {"spotname x", 11, 1402, "Option 'fillcolor' has too few values (< 4)"},
        {"cmyk 0 0 1.1 0", 11, 1412, "Option 'fillcolor' has bad number value '1.100000'"},
        {"gray abc", 11, 1412, "Option 'fillcolor' has bad number value 'abc'"},
        {"spot x 1", 11, 1412, "Option 'fillcolor' has bad number value 'x'"},
        {"cmyk 0 0 0 1", 3, 1414, "Option 'fillcolor' has bad keyword 'cmyk'"},
        {"rgb 0 0 0", 2, 1414, "Option 'fillcolor' has bad keyword 'rgb'"},
    };
    ColorDoc d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        pdf_coloropt o;
        pdf_init_coloropt(d.p, &o);
        EXPECT_EQ(parse(d.p, c.text, &o, c.maxtype), c.err);
        EXPECT_EQ(errmsg(d.p), c.msg);
    }
    pdf_coloropt o;
    // The two names lie on either side of the length limit: 64 characters fail and are quoted in
    // full in the message, 63 are accepted.
    std::string longname = "spotname {" + std::string(64, 'N') + "} 1";
    EXPECT_EQ(parse(d.p, longname.c_str(), &o), 1424);
    EXPECT_EQ(errmsg(d.p), "String value '" + std::string(64, 'N') +
                               "' for option 'fillcolor' is too long (maximum 63)");
    std::string okname = "spotname {" + std::string(63, 'N') + "} 1";
    EXPECT_EQ(parse(d.p, okname.c_str(), &o), 0);
}

TEST(ColorOptions, SpotnameStaysNamedUntilAppliedUnlessAnAlternateIsGiven)
{
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    pdf_coloropt o;
    ASSERT_EQ(parse(d.p, "spotname {Deep Sea} 0.8", &o), 0);
    EXPECT_EQ(o.type, color_spotname);
    EXPECT_STREQ(o.name, "Deep Sea");
    EXPECT_DOUBLE_EQ(o.value[1], 0.8);
    int before = pdf_colorspace_count(d.p);
    EXPECT_EQ(pdf_colorspace_count(d.p), before);
    // Applying the option resolves the name and rewrites o in place: the type changes from
    // color_spotname to color_spot, and value[0] now holds the colour space handle. The tint stays
    // in value[1].
    ASSERT_EQ(raised(d.p, [&] { pdf_set_coloropt(d.p, pdf_fill, &o); }), 0) << errmsg(d.p);
    EXPECT_EQ(o.type, color_spot);
    EXPECT_EQ(pdf_get_colorspace(d.p, static_cast<int>(o.value[0]))->name, "Deep Sea");

    pdf_coloropt a;
    // With an alternate colour the parser can create the Separation space at once, so the type is
    // color_spot before anything is applied.
    ASSERT_EQ(parse(d.p, "spotname {Leaf} 1 {cmyk 0.6 0 1 0}", &a), 0) << errmsg(d.p);
    EXPECT_EQ(a.type, color_spot);
    const pdf_colorspace *cs = pdf_get_colorspace(d.p, static_cast<int>(a.value[0]));
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->type, Separation);
    EXPECT_EQ(cs->alternate.cs, DeviceCMYK);
    EXPECT_DOUBLE_EQ(cs->alternate.val[0], 0.6);
    EXPECT_DOUBLE_EQ(a.value[1], 1);

    /* known already: the existing colour is used */
    pdf_coloropt b;
    // The name alone selects the existing space. The differing rgb alternate is accepted without
    // an error and has no effect, so the handle and the DeviceCMYK alternate stay as they were.
    ASSERT_EQ(parse(d.p, "spotname {Leaf} 0.5 {rgb 1 0 0}", &b), 0);
    EXPECT_EQ(b.value[0], a.value[0]);
    EXPECT_EQ(cs->alternate.cs, DeviceCMYK);
    ASSERT_EQ(d.end_page(), 0);
}

TEST(ColorOptions, CompareCopyAndLogText)
{
    ColorDoc d;
    pdf_coloropt gray, rgb, rgb2, cmyk;
    ASSERT_EQ(parse(d.p, "gray 0.5", &gray), 0);
    ASSERT_EQ(parse(d.p, "rgb 0.5 0.5 0.5", &rgb), 0);
    ASSERT_EQ(parse(d.p, "rgb 0.5 0.5 0.5000001", &rgb2), 0);
    ASSERT_EQ(parse(d.p, "cmyk 0 0 0 0.5", &cmyk), 0);
    // A gray equals an rgb whose three components match it, in either argument order, and a
    // difference of 0.0000001 is ignored. Gray and cmyk stay different even where only black is
    // used.
    EXPECT_TRUE(pdf_compare_coloropt(&gray, &rgb));
    EXPECT_TRUE(pdf_compare_coloropt(&rgb, &gray));
    EXPECT_TRUE(pdf_compare_coloropt(&rgb, &rgb2));
    EXPECT_FALSE(pdf_compare_coloropt(&gray, &cmyk));
    rgb.value[2] = 0.6;
    EXPECT_FALSE(pdf_compare_coloropt(&gray, &rgb));

    EXPECT_EQ(pdf_coloropt_text(&gray), "{gray 0.5}");
    EXPECT_EQ(pdf_coloropt_text(&cmyk), "{cmyk 0 0 0 0.5}");
    pdf_coloropt s;
    ASSERT_EQ(parse(d.p, "spotname {Deep Sea} 0.8", &s), 0);
    EXPECT_EQ(pdf_coloropt_text(&s), "{spotname {Deep Sea} 0.8}");
    pdf_coloropt n;
    ASSERT_EQ(parse(d.p, "none", &n), 0);
    // The blank after the keyword is written even when no values follow.
    EXPECT_EQ(pdf_coloropt_text(&n), "{none }");
}

TEST(ColorOptions, SvgTableIsSortedAndComplete)
{
    EXPECT_EQ(pdf_svg_colortable_size, 147);
    // The lookup is a binary search, so the names must ascend in strcmp order. Strictly less also
    // rules out duplicate names.
    for (int i = 1; i < pdf_svg_colortable_size; i++)
        EXPECT_LT(std::strcmp(pdf_svg_colortable[i - 1].name, pdf_svg_colortable[i].name), 0)
            << pdf_svg_colortable[i].name;
    /* every row is found by the binary search */
    for (int i = 0; i < pdf_svg_colortable_size; i++)
        EXPECT_EQ(pdf_get_spotcolor(pdf_svg_colortable[i].name, pdf_svg_colortable,
                                    pdf_svg_colortable_size),
                  &pdf_svg_colortable[i]);
    // The table lookup is case-sensitive. "Red" works as an option value only because the case is
    // folded before the lookup.
    EXPECT_EQ(pdf_get_spotcolor("Red", pdf_svg_colortable, pdf_svg_colortable_size), nullptr);
    const pdf_spotcolor_entry *e =
        pdf_get_spotcolor("cornflowerblue", pdf_svg_colortable, pdf_svg_colortable_size);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->c[0], 100);
    EXPECT_EQ(e->c[1], 149);
    EXPECT_EQ(e->c[2], 237);
}

TEST(ColorOptions, ParseRgbColorResults)
{
    int type = -1;
    double r = -1, g = -1, b = -1;
    // The second argument is the number of words in the list. A result of -1 reports a colour
    // space keyword whose values the caller has to read, 0 a finished rgb colour, and another
    // number an error. So "gray" is a keyword with two words and a colour name with one.
    EXPECT_EQ(pdf_parse_rgbcolor("cmyk", 5, &type, &r, &g, &b), -1);
    EXPECT_EQ(type, color_cmyk);
    EXPECT_EQ(pdf_parse_rgbcolor("gray", 2, &type, &r, &g, &b), -1);
    EXPECT_EQ(type, color_gray);
    EXPECT_EQ(pdf_parse_rgbcolor("gray", 1, &type, &r, &g, &b), 0);
    EXPECT_EQ(type, color_rgb);
    // The component is the plain quotient here; rounding to 0.502 happens later, in the option
    // parser.
    EXPECT_DOUBLE_EQ(r, 128 / 255.0);
    /* only the first 31 bytes are looked up */
    std::string longname = "lightgoldenrodyellow" + std::string(20, 'x');
    // The text has 40 bytes. The 31 that count still carry eleven x after the colour name, so it
    // must not match lightgoldenrodyellow.
    EXPECT_EQ(pdf_parse_rgbcolor(longname.c_str(), 1, &type, &r, &g, &b), 2307);
}
