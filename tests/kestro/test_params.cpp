/* Parameters: lookup, scopes, directions, value checks and the effects the
 * object keeps; object-wide options. */
#include "api_testkit.h"

#include <cmath>
#include <string>

#include "p_hypertext.h"
#include "pc_resource.h"

namespace {

// Helpers around the internal parameter calls. The setters return the error number, 0 for success;
// the getters return the value and leave the error number in last.
class ParamsTest : public LibraryTest {
protected:
    int set(const char *key, const char *value)
    {
        return raised(p, [&] { pdf__set_parameter(p, key, value); });
    }
    int setv(const char *key, double value)
    {
        return raised(p, [&] { pdf__set_value(p, key, value); });
    }
    std::string get(const char *key, double modifier = 0)
    {
        // This text, like -12345 in getv, survives only if the call raises, so a failed get cannot
        // pass for a real value.
        std::string result = "<raised>";
        last = raised(p, [&] { result = pdf__get_parameter(p, key, modifier); });
        return result;
    }
    double getv(const char *key, double modifier = 0)
    {
        double result = -12345;
        last = raised(p, [&] { result = pdf__get_value(p, key, modifier); });
        return result;
    }

    // Error number of the latest get or getv, overwritten by the next one, so it has to be checked
    // right after the call concerned.
    int last = 0;
};

}  // namespace

TEST_F(ParamsTest, NamesMatchWithoutRegardToCase)
{
    // compress cannot be set in object scope, so the document scope has to be entered first.
    pdf_set_scope(p, pdf_state_document);
    EXPECT_EQ(setv("COMPRESS", 3), 0);
    EXPECT_EQ(getv("compress"), 3);
    EXPECT_EQ(getv("Compress"), 3);

    EXPECT_EQ(set("ErrorPolicy", "return"), 0);
    EXPECT_EQ(get("errorpolicy"), "return");
    EXPECT_EQ(set("KERNING", "FALSE"), 0);
    EXPECT_EQ(get("kerning"), "false");
}

TEST_F(ParamsTest, UnknownEmptyAndWrongDirection)
{
    // A parameter that exists but cannot be set, such as scope, is reported exactly like an
    // unknown one. The same goes for a string parameter set through the number call, such as
    // kerning.
    struct Case {
        const char *key;
        bool number;
        int errnum;
        const char *message;
    } cases[] = {
        {"nosuchkey", false, 1202, "Unknown key 'nosuchkey'"},
        {"", false, 1100, "Parameter 'key' is empty"},
        {"floatdigits", false, 1202, "Unknown key 'floatdigits'"},
        {"scope", false, 1202, "Unknown key 'scope'"},
        {"asciifile", false, 1202, "Unknown key 'asciifile'"},
        {"kerning", true, 1202, "Unknown key 'kerning'"},
        {"major", true, 1202, "Unknown key 'major'"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.number ? setv(c.key, 1) : set(c.key, "x"), c.errnum) << c.key;
        EXPECT_EQ(errmsg(p), c.message) << c.key;
    }
    // A null key is reported with the same number as an empty one.
    EXPECT_EQ(raised(p, [&] { pdf__set_parameter(p, nullptr, "x"); }), 1100);

    struct GetCase {
        const char *key;
        bool number;
    };
    const GetCase gets[] = {
        {"glyphcheck", false}, {"flush", false},  {"asciifile", false},
        {"kerning", true},     {"scope", true},   {"maxfilehandles", true},
    };
    for (const GetCase &g : gets) {
        if (g.number)
            getv(g.key);
        else
            get(g.key);
        // The getters have their own error, 1220, for write-only parameters and for those asked
        // for through the wrong type of call.
        EXPECT_EQ(last, 1220) << g.key;
        EXPECT_EQ(errmsg(p), std::string("Unknown or unsupported key '") + g.key + "'");
    }
}

TEST_F(ParamsTest, ScopeErrorsNameParameterAndScope)
{
    /* object scope: document-only and page-only parameters */
    EXPECT_EQ(set("topdown", "true"), 2124);
    EXPECT_EQ(errmsg(p), "Can't set parameter 'topdown' in 'object' scope");
    // The value 4 would be valid, so the error is due to the scope alone. A set in the wrong scope
    // gives 2124, a get gives 2122.
    EXPECT_EQ(setv("compress", 4), 2124);
    getv("font");
    EXPECT_EQ(last, 2122);
    EXPECT_EQ(errmsg(p), "Can't get parameter 'font' in 'object' scope");

    /* document scope: object-only parameters */
    pdf_set_scope(p, pdf_state_document);
    EXPECT_EQ(set("compatibility", "1.4"), 2124);
    EXPECT_EQ(errmsg(p), "Can't set parameter 'compatibility' in 'document' scope");
    EXPECT_EQ(set("userpassword", "x"), 2124);
    /* its get skips the scope check */
    EXPECT_EQ(get("compatibility"), "1.7");
    // The setting refused in object scope is accepted here and must still hold when the page scope
    // is entered below.
    EXPECT_EQ(set("topdown", "true"), 0);

    pdf_set_scope(p, pdf_state_page);
    EXPECT_EQ(get("topdown"), "true");
    EXPECT_EQ(last, 0);
}

TEST_F(ParamsTest, GlyphignoreSkipsScopeChecksButNotValueChecks)
{
    pdf_set_scope(p, pdf_state_glyphignore);
    // This same call raised 2124 in object scope. Here it goes through and takes effect, turning
    // the y direction to -1, while the bad boolean and the compress value 12 are still rejected.
    EXPECT_EQ(set("topdown", "true"), 0);
    EXPECT_EQ(p->page->y_direction, -1.0);
    EXPECT_EQ(set("topdown", "perhaps"), 1104);
    EXPECT_EQ(errmsg(p), "Boolean parameter 'topdown' has bad value 'perhaps'");
    EXPECT_EQ(setv("compress", 12), 1208);
    EXPECT_EQ(get("scope"), "glyphignore");
}

TEST_F(ParamsTest, HorizscalingRoundTrip)
{
    pdf_set_scope(p, pdf_state_document);
    EXPECT_EQ(getv("horizscaling"), 100);
    EXPECT_EQ(setv("horizscaling", 50), 0);
    // The parameter is a percentage but the text state keeps a factor: 50 is stored as 0.5 and
    // multiplied back on the way out.
    EXPECT_EQ(pdf_get_tstate(p, 6), 0.5);
    EXPECT_EQ(getv("horizscaling"), 50);
    EXPECT_EQ(setv("leading", 14), 0);
    EXPECT_EQ(getv("leading"), 14);
    EXPECT_EQ(set("underline", "true"), 0);
    EXPECT_EQ(get("underline"), "true");
}

TEST_F(ParamsTest, VersionsNeedNoObject)
{
    // Version queries are answered with a null object, and without regard to case.
    EXPECT_EQ(pdf__get_value(nullptr, "major", 0), 8);
    EXPECT_EQ(pdf__get_value(nullptr, "MINOR", 0), 0);
    EXPECT_EQ(pdf__get_value(nullptr, "revision", 0), 6);
    EXPECT_STREQ(pdf__get_parameter(nullptr, "VERSION", 0), "8.0.6p1");
    EXPECT_STREQ(pdf__get_parameter(nullptr, "jov", 0), "true");

    ::testing::internal::CaptureStderr();
    // Other keys need an object. Without one there is nothing to raise an error on, so the calls
    // return -1 and an empty string. The capture around them keeps messages on stderr out of the
    // test output.
    EXPECT_EQ(pdf__get_value(nullptr, "compress", 0), -1);
    EXPECT_STREQ(pdf__get_parameter(nullptr, "scope", 0), "");
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(getv("major"), 8);
    EXPECT_EQ(get("version"), "8.0.6p1");
    EXPECT_EQ(get("configuration"), "qfs");
    EXPECT_EQ(get("scope"), "object");
}

TEST_F(ParamsTest, ErrorPolicyForcedStays)
{
    EXPECT_EQ(set("errorpolicy", "exception"), 0);
    EXPECT_EQ(p->params->errorpolicy, 1);
    EXPECT_EQ(set("errorpolicy", "exception_forced"), 0);
    // Once the policy is forced, a later set reports success but changes nothing. A bad keyword is
    // still rejected.
    EXPECT_EQ(set("errorpolicy", "return"), 0);
    EXPECT_EQ(get("errorpolicy"), "exception_forced");
    EXPECT_EQ(set("errorpolicy", "never"), 1206);
    EXPECT_EQ(errmsg(p), "Bad parameter 'never' for key 'errorpolicy'");
}

TEST_F(ParamsTest, DebugFlagsAndWarnings)
{
    EXPECT_EQ(get("fontwarning"), "true");
    EXPECT_EQ(get("openwarning"), "false");
    // Each letter switches one flag, and some flags can also be reached by a parameter name: F is
    // fontwarning and o is openwarning. Clearing F below must therefore leave openwarning on.
    EXPECT_EQ(set("debug", "Fo"), 0);
    EXPECT_EQ(get("openwarning"), "true");
    EXPECT_EQ(set("nodebug", "F"), 0);
    EXPECT_EQ(get("fontwarning"), "false");
    EXPECT_EQ(get("openwarning"), "true");
    EXPECT_EQ(set("imagewarning", "true"), 0);
    // The flags are indexed by character code, so setting imagewarning by name must show up under
    // the letter i.
    EXPECT_EQ(p->params->debug_flags[static_cast<int>('i')], 1);
    EXPECT_EQ(set("honoriccprofile", "false"), 0);
    EXPECT_EQ(p->params->debug_flags[static_cast<int>('e')], 0);
}

TEST_F(ParamsTest, ModifierRules)
{
    pdf_set_scope(p, pdf_state_document);
    // compress takes no modifier, so a non-zero one is an error: 1208 from the number call and
    // 1206 from the string call.
    getv("compress", 1);
    EXPECT_EQ(last, 1208);
    EXPECT_EQ(errmsg(p).rfind("Bad value ", 0), 0u) << errmsg(p);
    get("kerning", 2);
    EXPECT_EQ(last, 1206);
    /* a modifier beyond the int range names nothing */
    getv("ascender", 1e300);
    EXPECT_EQ(last, 1208);
    getv("ascender", NAN);
    EXPECT_EQ(last, 1208);
}

TEST_F(ParamsTest, HandleModifiersAreCheckedAsClientHandles)
{
    /* no fonts: every font handle is bad; shown as the client gave it */
    getv("ascender", 5);
    EXPECT_EQ(last, 1118);
    EXPECT_EQ(errmsg(p), "Handle parameter or option of type 'font' has bad value 5");

    // With hastobepos, client handles are one higher than the internal ones. The message must
    // still show the 5 the client passed, not the shifted value.
    EXPECT_EQ(set("hastobepos", "true"), 0);
    getv("ascender", 5);
    EXPECT_EQ(last, 1118);
    EXPECT_EQ(errmsg(p), "Handle parameter or option of type 'font' has bad value 5");

    get("string", 0);
    EXPECT_EQ(last, 1118);
    EXPECT_EQ(errmsg(p), "Handle parameter or option of type 'string' has bad value 0");
    pdf_insert_utilstring(p, "kept", pdc_true);
    // String handles are not shifted: 0 finds the first stored string even though hastobepos is
    // still on.
    EXPECT_EQ(get("string", 0), "kept");
}

TEST_F(ParamsTest, TextFormats)
{
    EXPECT_EQ(set("textformat", "utf32"), 1206);
    EXPECT_EQ(errmsg(p), "Bad parameter 'utf32' for key 'textformat'");
    EXPECT_EQ(set("hypertextformat", "utf32"), 1206);
    // utf32 is valid for apitextformat although the two other format parameters refuse it.
    EXPECT_EQ(set("apitextformat", "utf32"), 0);
    EXPECT_EQ(p->core->apitextformat, 10);
    EXPECT_EQ(get("apitextformat"), "utf32");
    EXPECT_EQ(set("textformat", "UTF8"), 0);
    EXPECT_EQ(get("textformat"), "utf8");
    EXPECT_EQ(set("hypertextformat", "bytes"), 0);
    EXPECT_EQ(get("hypertextformat"), "bytes");

    /* Unicode-capable bindings accept only auto2 */
    EXPECT_EQ(set("unicaplang", "true"), 0);
    EXPECT_EQ(set("textformat", "utf8"), 2650);
    EXPECT_EQ(errmsg(p),
              "Parameter or option 'textformat' not supported in Unicode-capable languages");
    EXPECT_EQ(set("textformat", "auto2"), 0);
    // unismokerun lifts the restriction again, so the utf8 refused a moment ago is accepted.
    EXPECT_EQ(set("unismokerun", "true"), 0);
    EXPECT_EQ(set("textformat", "utf8"), 0);
}

TEST_F(ParamsTest, NumberChecks)
{
    struct Case {
        const char *key;
        double value;
        int errnum;
    } cases[] = {
        {"floatdigits", 2, 1208}, {"floatdigits", 10, 1208}, {"floatdigits", 6, 0},
        {"floatdigits", NAN, 1111}, {"floatdigits", 2e18, 1113},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setv(c.key, c.value), c.errnum) << c.key << " " << c.value;
    // The message still belongs to the last case, 2e18, and names the argument 'value' instead of
    // the key.
    EXPECT_EQ(errmsg(p).find("'value'") != std::string::npos, true) << errmsg(p);
    EXPECT_EQ(getv("floatdigits"), 6);
    EXPECT_EQ(setv("floatdigits", 1), 1208);
    EXPECT_EQ(errmsg(p), "Bad value 1 for key 'floatdigits'");

    pdf_set_scope(p, pdf_state_document);
    EXPECT_EQ(getv("compress"), 6);
    EXPECT_EQ(setv("compress", 10), 1208);
    EXPECT_EQ(setv("compress", -1), 1208);
    // The fraction is cut off before the range check, so 9.5 counts as 9, the highest level, while
    // 10 is refused.
    EXPECT_EQ(setv("compress", 9.5), 0);
    EXPECT_EQ(getv("compress"), 9);
}

TEST_F(ParamsTest, PageSizeInTopDownCoordinates)
{
    pdf_set_scope(p, pdf_state_document);
    // topdown has to be set before the page scope is entered, just as a client sets it ahead of
    // the page.
    ASSERT_EQ(set("topdown", "true"), 0);
    pdf_set_scope(p, pdf_state_page);
    EXPECT_EQ(setv("pagewidth", 500), 2114);
    EXPECT_EQ(errmsg(p), "Page size cannot be changed in top-down coordinate system");
    // A width of 0 is invalid as well, but the top-down check comes first. Without topdown, the
    // next test gets 1208 for the same call.
    EXPECT_EQ(setv("pagewidth", 0), 2114);
}

TEST_F(ParamsTest, PositiveSizesAndVersions)
{
    pdf_set_scope(p, pdf_state_page);
    EXPECT_EQ(setv("pagewidth", 0), 1208);
    EXPECT_EQ(errmsg(p).find("for key 'pagewidth'") != std::string::npos, true) << errmsg(p);
    // The last argument is the PDF version the parameter needs, with 200 standing for 2.0 as the
    // message shows. It is above the default 1.7, so the call is refused.
    EXPECT_EQ(raised(p, [&] { pdf_value(p, "CropBox/llx", 1, 200); }), 1214);
    EXPECT_EQ(errmsg(p), "Parameter 'CropBox/llx' requires PDF 2.0");
}

TEST_F(ParamsTest, ObjectFieldsAndCoreFlags)
{
    struct Case {
        const char *key;
        const char *value;
    } cases[] = {
        {"charref", "true"},        {"escapesequence", "true"}, {"honorlang", "true"},
        {"objorient", "true"},      {"ptfrun", "true"},         {"disablepool", "true"},
        {"smokerun", "true"},       {"usercoordinates", "true"},
        {"usehypertextencoding", "true"},                       {"autospace", "true"},
        {"preserveoldpantonenames", "true"},                    {"spotcolorlookup", "false"},
        {"jovstrict", "true"},      {"kerning", "false"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(set(c.key, c.value), 0) << c.key;
        EXPECT_EQ(get(c.key), c.value) << c.key;
    }
    // Reading a value back through the getter would not reveal a wrong storage place, so some of
    // the fields are checked directly as well.
    EXPECT_TRUE(p->core->charref);
    EXPECT_TRUE(p->core->escapesequ);
    EXPECT_TRUE(p->hyper->usehypertextencoding);
    EXPECT_FALSE(p->colors->spotcolorlookup);

    EXPECT_EQ(set("renderingintent", "perceptual"), 0);
    // The getter returns the keyword in its standard spelling, not in the one used to set it.
    EXPECT_EQ(get("renderingintent"), "Perceptual");
    EXPECT_EQ(set("renderingintent", "vivid"), 1206);
    EXPECT_EQ(set("jovusebox", "trim"), 0);
    EXPECT_EQ(get("jovusebox"), "trim");
    pdf_set_scope(p, pdf_state_document);
    EXPECT_EQ(set("viewarea", "nobox"), 1206);
    EXPECT_EQ(set("viewarea", "crop"), 0);
    // compatibility can be set only in object scope, so the document scope needed for viewarea has
    // to be left again.
    pdf_set_scope(p, pdf_state_object);
    EXPECT_EQ(set("glyphcheck", "error"), 0);
    EXPECT_EQ(p->params->glyphcheck, -1);
    EXPECT_EQ(set("compatibility", "1.4"), 0);
    EXPECT_EQ(get("compatibility"), "1.4");
    EXPECT_EQ(set("compatibility", "1.9"), 1206);

    EXPECT_EQ(set("binding", "C++"), 0);
    // The first binding stays: the second set reports success but has no effect. The launch
    // operation below behaves the other way round, and the last value wins.
    EXPECT_EQ(set("binding", "Java"), 0);
    EXPECT_EQ(get("binding"), "C++");

    EXPECT_EQ(set("launchlink:operation", "print"), 0);
    EXPECT_EQ(set("launchlink:operation", "open"), 0);
    EXPECT_EQ(p->hypertext->launch_operation, "open");
}

TEST_F(ParamsTest, FontParametersWithoutFont)
{
    pdf_set_scope(p, pdf_state_page);
    get("fontname");
    EXPECT_EQ(last, 2240);
    EXPECT_EQ(errmsg(p), "No font set for parameter 'fontname'");
    getv("monospace");
    EXPECT_EQ(last, 2240);
    // Asking for the font itself is no error without one. The answer is the handle -1, which
    // hastobepos shifts to 0.
    EXPECT_EQ(getv("font"), -1);   /* no font */
    p->core->hastobepos = 1;
    EXPECT_EQ(getv("font"), 0);
    p->core->hastobepos = 0;
    pdf_set_scope(p, pdf_state_object);
}

TEST_F(ParamsTest, DeprecatedFontDefaults)
{
    EXPECT_EQ(getv("subsetlimit"), 100);
    EXPECT_EQ(setv("subsetlimit", 50), 0);
    EXPECT_EQ(getv("subsetlimit"), 50);
    EXPECT_EQ(set("autosubsetting", "false"), 0);
    EXPECT_EQ(get("autosubsetting"), "false");
    /* the value cannot add options to the list it is put in */
    EXPECT_NE(set("autocidfont", "true} unicodemap {false"), 0);
    EXPECT_EQ(get("unicodemap"), "true");
}

namespace {

/* number of entries a resource category has */
int resource_count(PDF *p, const char *category)
{
    int n = 0;
    // Entries are numbered from 1, and an empty string marks the end of the list.
    while (*pdc_find_resource_nr(p->core, category, n + 1) != 0)
        n++;
    return n;
}

}  // namespace

TEST_F(ParamsTest, ResourceCategories)
{
    // The search path may already have entries, so the new ones are looked up relative to the
    // count taken here. For resource categories the modifier of the getter is the entry number.
    int n = resource_count(p, "SearchPath");
    EXPECT_EQ(set("SearchPath", "/tmp/kestro-a"), 0);
    EXPECT_EQ(set("searchpath", "/tmp/kestro-b"), 0);
    EXPECT_EQ(get("SearchPath", n + 1), "/tmp/kestro-a");
    EXPECT_EQ(get("SearchPath", n + 2), "/tmp/kestro-b");
    EXPECT_EQ(get("SearchPath", n + 3), "");
    EXPECT_EQ(set("FontOutline", "Foo=/tmp/foo.ttf"), 0);
    EXPECT_EQ(get("FontOutline", 1), "Foo=/tmp/foo.ttf");
}

TEST_F(ParamsTest, SetOption)
{
    auto opt = [&](const char *optlist) {
        return raised(p, [&] { pdf__set_option(p, optlist); });
    };
    int n = resource_count(p, "SearchPath");
    EXPECT_EQ(opt("searchpath {/tmp/kestro-c /tmp/kestro-d} avoiddatestamp true "
                  "ptfrun true shutdownstrategy 1"),
              0)
        << errmsg(p);
    EXPECT_TRUE(p->document->avoiddatestamp);
    EXPECT_TRUE(p->core->ptfrun);
    EXPECT_EQ(p->core->shutdownstrategy, 1);
    // The braced list adds one entry per element in the order given, so the second path is entry n
    // + 2.
    EXPECT_STREQ(pdc_find_resource_nr(p->core, "SearchPath", n + 2), "/tmp/kestro-d");

    EXPECT_NE(opt("shutdownstrategy 2"), 0);
    EXPECT_NE(opt("nosuchoption 1"), 0);
    // The rejected value 2 must leave the earlier setting in place.
    EXPECT_EQ(p->core->shutdownstrategy, 1);
}

TEST(OptlistQuote, ValuesComeBackWhole)
{
    // disable is there as a probe: if a value such as "} disable {true" ended the quoted string
    // early, the parser would accept disable as a second option and the test would see it.
    static const pdc_defopt defs[] = {
        {"filename", PDC_OT_STRING, 0u, 1, 1, 0.0, 1024.0, nullptr},
        {"disable", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
        PDC_OPT_TERMINATE
    };
    CountingClient client;
    PDF *p = pdf__new(nullptr, CountingClient::alloc, CountingClient::realloc,
                      CountingClient::free, nullptr);
    ASSERT_NE(p, nullptr);

    const char *values[] = {"plain", "with blank", "a}b", "a{b", "} disable {true",
                            "a\\}b", "a\\\\{b", "}{", "a\\b", "", "x\\"};
    for (const char *v : values) {
        std::string optlist = "filename " + pdf_optlist_quote(v);
        std::string got = "<none>";
        bool disable_seen = false;
        int e = raised(p, [&] {
            pdc_resopt *r = pdc_parse_optionlist(p->core, optlist.c_str(), defs, pdc_true);
            char **list = nullptr;
            if (pdc_get_optvalues("filename", r, nullptr, &list) == 1)
                got = list[0];
            pdc_bool b;
            disable_seen = pdc_get_optvalues("disable", r, &b, nullptr) != 0;
            pdc_cleanup_optionlist(p->core, r);
        });
        EXPECT_FALSE(disable_seen) << optlist;
        // For this value just two things are checked: parsing succeeds and no second option
        // appears. The text itself is not compared.
        if (std::string(v) == "x\\") {
            /* a trailing backslash cannot be kept exactly, but stays inside */
            EXPECT_EQ(e, 0);
            continue;
        }
        EXPECT_EQ(e, 0) << optlist << ": " << errmsg(p);
        EXPECT_EQ(got, v) << optlist;
    }
    pdf__delete(p);
}
