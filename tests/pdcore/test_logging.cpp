/* The diagnostic log: switching it on from the environment, the header, the
 * API transcript, secrets, classes and levels, the level stack, the log file
 * (private default location, symbolic links, the environment's file), dumps
 * and warnings. */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core_testkit.h"
#include "kestro.h"
#include "pc_core.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_util.h"

using namespace coretest;
namespace fs = std::filesystem;

namespace {

// 80 columns in all, one bracket on each side of 78 dashes, the same width that the header lines
// are checked for.
const std::string separator = "[" + std::string(78, '-') + "]";

// Reads in binary mode so that the tests compare exact bytes. A file that can't be opened gives an
// empty string, just like an empty file, so a check that some text is absent says nothing about
// whether the file exists.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at newlines and drops them. A blank line in the middle gives an empty element, but the
// final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> v;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        v.push_back(line);
    return v;
}

/* '#' in the pattern stands for one decimal digit. */
bool like(const std::string &text, const std::string &pattern)
{
    // Must come first, since the loop below indexes the pattern with positions of the text.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        // The cast keeps bytes above 127 from reaching isdigit as negative values, which is
        // undefined. A '#' in the text itself doesn't match, because only a digit does.
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                              : text[i] != pattern[i])
            return false;
    }
    return true;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Gives every test its own temporary directory and a fresh core whose memory is counted by alloc.
// A test may delete pdc and make another one, but it must leave a live core or null there, because
// TearDown deletes what it finds.
class Logging : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array is needed, not a pointer to a literal, because mkdtemp replaces the X's
        // in place.
        char tmpl[] = "/tmp/kestro-logtest-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The default log directory is expected beneath TMPDIR (see private_dir), so this keeps
        // the tests out of the real one. The other variables are cleared so that settings of the
        // calling shell can't change the results.
        setenv("TMPDIR", dir.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("KESTROLOGFILE");
        unsetenv("KESTROLOGGING");
        pdc = new_core(nullptr, &alloc);
        ASSERT_NE(pdc, nullptr);
    }
    void TearDown() override
    {
        // The core has to go before the block count is checked, as its own memory comes from
        // alloc. It is null here only if SetUp failed early.
        if (pdc != nullptr)
            pdc_delete_core(pdc);
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
        unsetenv("KESTROLOGFILE");
        unsetenv("KESTROLOGGING");
        unsetenv("TMPDIR");
        // With an error code remove_all reports failure without throwing, so an incomplete cleanup
        // doesn't fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /* Applies logging options under a try frame; the error raised or 0. */
    int set(const std::string &opts)
    {
        // The library raises errors as exceptions, and each call gets its own frame. catch_intern
        // settles the error so that the core can be used again, while its text stays readable
        // through pdc_get_errmsg after the return.
        pdc_try_frame frame(pdc);
        try {
            pdc_set_logg_options(pdc, opts.c_str());
            return 0;
        } catch (const pdc_exception &ex) {
            EXPECT_TRUE(frame.catch_intern());
            return ex.errnum;
        }
    }

    /* Logs into a file of the test directory without header. */
    std::string log_to(const char *name, const char *more = "")
    {
        std::string path = dir + "/" + name;
        // The braces keep the path together as one option value. Without the header the file holds
        // only what the test logs, so whole contents can be compared. EXPECT is used because the
        // ASSERT macros can't be used in a function that returns a value.
        EXPECT_EQ(set("header=false filename={" + path + "} " + more), 0);
        return path;
    }

    std::string private_dir() const
    {
        // The user id is part of the name: for user 1000 it is kestro-1000 below the test
        // directory.
        return dir + "/kestro-" + std::to_string(getuid());
    }

    Allocator alloc;
    pdc_core *pdc = nullptr;
    std::string dir;
};

/* ------------------------ environment and header ------------------------ */

TEST_F(Logging, EnvironmentSwitchesOnWithHeaderAndTranscript)
{
    std::string path = dir + "/env.log";
    setenv("KESTROLOGGING", ("filename={" + path + "}").c_str(), 1);

    // The variable alone switches nothing on. It takes effect at the API entry below, although the
    // core was made before the variable was set.
    EXPECT_EQ(pdc_logg_is_enabled(pdc, 1, trc_api), pdc_false);
    // Each %T takes two arguments, a pointer and a length. Length 0 stands for a null-terminated
    // string, so "Title" is printed whole.
    ASSERT_TRUE(pdc_enter_api_logg(pdc, "PDF_set_info(", pdc_true,
                                   "p_%d, \"%T\", \"%T\")\n", 7, "Title", 0, "My\tBook", 0));
    pdc_logg_exit_api(pdc, pdc_true, "[%d]\n", 1);
    EXPECT_TRUE(pdc->loggenv);

    /* read once per core */
    setenv("KESTROLOGGING", "disable", 1);
    ASSERT_TRUE(pdc_enter_api_logg(pdc, "PDF_end_page(", pdc_true, "p_%d)\n", 7));
    pdc_logg_exit_api(pdc, pdc_true, nullptr);

    std::vector<std::string> l = lines_of(read_file(path));
    ASSERT_GE(l.size(), 9u);
    EXPECT_EQ(l[0], separator);
    // The pattern is 58 characters long, so 21 blanks and the closing bracket must follow to fill
    // 80 columns. Only the date and time may vary.
    const std::string title = "[ Kestro 8.0.6p1  on Linux-x86_64 (le) ####-##-## ##:##:##";
    EXPECT_TRUE(like(l[1].substr(0, title.size()), title)) << l[1];
    EXPECT_EQ(l[1].substr(title.size()), std::string(79 - title.size(), ' ') + "]");
    // These are the classes in force when the options name none. The text takes 26 columns, and 53
    // blanks plus the bracket make 80.
    EXPECT_EQ(l[2], "[ Classes: api=1 warning=1" + std::string(53, ' ') + "]");
    EXPECT_EQ(l[3].substr(0, 29), "[ Enter in vi to compile it: ");
    // The header tells how to turn the transcript into C code. The last substitution deletes
    // everything in brackets, which is why header lines, results and time stamps are all
    // bracketed: a line without brackets would stay in the program.
    EXPECT_EQ(l[4], "[ %s/)$/);/g   and   %s/\"(NULL)\"/NULL/g   and   %s/\\[[^]]*\\]//g"
                    "                ]");
    EXPECT_EQ(l[5].substr(0, 49), "[ Program should run on a little-endian platform ");
    for (int i = 1; i <= 5; i++) {
        EXPECT_EQ(l[i].size(), 80u) << l[i];
        EXPECT_EQ(l[i].back(), ']');
    }
    EXPECT_EQ(l[6], separator);
    // The tab is logged as the octal escape \011, which keeps the call on one line and valid as a
    // C string.
    EXPECT_EQ(l[7], "PDF_set_info(p_7, \"Title\", \"My\\011Book\")");
    EXPECT_EQ(l[8], "[1]");
    EXPECT_EQ(l[9], "PDF_end_page(p_7)");
}

TEST_F(Logging, RefusedApiEntryLogsNothing)
{
    std::string path = log_to("api.log");
    pdc_try_frame frame(pdc);
    try {
        // Raises an error and leaves it unsettled, since the handler doesn't call catch_intern. In
        // that state an API entry has to return false and leave no line in the log.
        pdc_error(pdc, 1930, nullptr, nullptr, nullptr, nullptr);
    } catch (const pdc_exception &) {
        /* not caught internally yet: the error is still pending */
    }
    EXPECT_FALSE(pdc_enter_api_logg(pdc, "PDF_begin_page(", pdc_true, "p_%d)\n", 1));
    EXPECT_EQ(read_file(path).find("PDF_begin_page"), std::string::npos);
    // Settles the error only after the check, because the refusal depends on it still being
    // pending.
    frame.catch_intern();
}

TEST_F(Logging, TimestampAtApiLevelTwo)
{
    std::string path = log_to("ts.log", "classes={api 2}");
    // A newline at the start of the function name goes out before the time stamp, so the stamp
    // stays on the line of its call. The second name has no newline and gets its stamp directly in
    // front.
    pdc_enter_api_logg(pdc, "\nPDF_begin_page_ext(", pdc_true, "%d)\n", 595);
    pdc_enter_api_logg(pdc, "PDF_fit_image(", pdc_true, "%d)\n", 0);
    std::string text = read_file(path);
    EXPECT_TRUE(like(text, "\n[##:##:##] PDF_begin_page_ext(595)\n[##:##:##] PDF_fit_image(0)\n"))
        << text;
}

/* ------------------------------- secrets -------------------------------- */

struct MaskCase {
    // The option list as a client passes it.
    const char *list;
    // The same list as it may appear in the log.
    const char *masked;
};

// A braced value is replaced as a whole, braces included, and an escaped brace doesn't end it.
// Nested lists are searched too, as in attachments. The word password with no value after it,
// alone or inside a title, stays as it is.
const MaskCase mask_cases[] = {
    {"userpassword={s3cret} masterpassword=t0p permissions={noprint}",
     "userpassword=*** masterpassword=*** permissions={noprint}"},
    {"attachmentpassword {a b} compatibility=1.7", "attachmentpassword *** compatibility=1.7"},
    {"UserPassword = {a\\}b c} x=1", "UserPassword = *** x=1"},
    {"attachments={{filename=x.txt password=zz} {filename=y}}",
     "attachments={{filename=x.txt password=***} {filename=y}}"},
    {"password", "password"},
    {"fontsize=12 nopassword", "fontsize=12 nopassword"},
    {"title={my {password}} x=1", "title={my {password}} x=1"},
    {"masterpassword={{nested} x} y=2", "masterpassword=*** y=2"},
};

TEST_F(Logging, MaskOptlist)
{
    EXPECT_EQ(pdc_logg_mask_optlist(pdc, nullptr), nullptr);
    const char *plain = "fontsize=12";
    // Compares pointers, not text: a list with nothing to hide comes back as the same string,
    // without a copy. Masked results are temporary, so the cleanup has to wait until the loop has
    // compared them.
    EXPECT_EQ(pdc_logg_mask_optlist(pdc, plain), plain);
    for (const MaskCase &c : mask_cases)
        EXPECT_STREQ(pdc_logg_mask_optlist(pdc, c.list), c.masked) << c.list;
    pdc_tmlist_cleanup(pdc);

    EXPECT_TRUE(pdc_logg_is_secret_option("userpassword"));
    EXPECT_TRUE(pdc_logg_is_secret_option("MasterPassword"));
    EXPECT_TRUE(pdc_logg_is_secret_option("attachmentpassword"));
    EXPECT_FALSE(pdc_logg_is_secret_option("permissions"));
    EXPECT_FALSE(pdc_logg_is_secret_option(nullptr));
}

TEST_F(Logging, PasswordsOnlyAsStars)
{
    static const pdc_defopt docopts[] = {
        {"userpassword", PDC_OT_STRING, 0, 1, 1, 0, 128, nullptr},
        {"masterpassword", PDC_OT_STRING, 0, 1, 1, 0, 128, nullptr},
        {"attachmentpassword", PDC_OT_STRING, 0, 1, 1, 0, 128, nullptr},
        {"title", PDC_OT_STRING, 0, 1, 1, 0, 128, nullptr},
        PDC_OPT_TERMINATE
    };
    const char *list = "userpassword={s3cret one} masterpassword=t0p "
                       "attachmentpassword {att} title=Visible";
    std::string path = log_to("pw.log", "classes={api 1 optlist 5}");

    // The caller must mask the list before it passes it to the API line, which prints %T arguments
    // as they come. The parser below gets the real list and masks its own transcript.
    pdc_enter_api_logg(pdc, "PDF_begin_document(", pdc_true, "p_%d, \"%T\", 0, \"%T\")\n", 1,
                       "out.pdf", 0, pdc_logg_mask_optlist(pdc, list), 0);
    pdc_resopt *res = pdc_parse_optionlist(pdc, list, docopts, pdc_true);
    // Room for the 128 bytes the option table allows and the terminating null.
    char buf[129];
    ASSERT_EQ(pdc_get_optvalues("userpassword", res, buf, nullptr), 1);
    // Masking touches the log only; the parsed value is still the real password.
    EXPECT_STREQ(buf, "s3cret one");
    pdc_logg_exit_api(pdc, pdc_true, "[%d]\n", 0);

    std::string text = read_file(path);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("t0p"), std::string::npos) << text;
    // Searches for "att}" with the brace, because plain "att" would also match the option name
    // attachmentpassword.
    EXPECT_EQ(text.find("att}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"userpassword=*** masterpassword=*** attachmentpassword *** "
                        "title=Visible\")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\tOption list: \"userpassword=*** masterpassword=***"),
              std::string::npos);
    // The number of values is still logged for a secret option; only the value becomes stars.
    EXPECT_NE(text.find("\tOption \"userpassword\": 1 value found\n\tValue 1: \"***\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("\tValue 1: \"Visible\"\n"), std::string::npos);
}

TEST_F(Logging, OptionListTranscript)
{
    // One option for each kind of value the transcript prints. The option "unused" is never given
    // and must not show up in the log.
    static const pdc_defopt opts[] = {
        {"debug", PDC_OT_BOOLEAN, 0, 1, 1, 0, 0, nullptr},
        {"count", PDC_OT_INTEGER, 0, 1, 1, 0, 10, nullptr},
        {"ratio", PDC_OT_DOUBLE, 0, 1, 1, 0, 1, nullptr},
        {"names", PDC_OT_STRING, 0, 1, 4, 0, 8, nullptr},
        {"path", PDC_OT_POLYLINE, 0, 1, 1, 0, 0, nullptr},
        {"old", PDC_OT_BOOLEAN, PDC_OF_DEPRECATED7, 1, 1, 0, 0, nullptr},
        {"unused", PDC_OT_BOOLEAN, 0, 1, 1, 0, 0, nullptr},
        PDC_OPT_TERMINATE
    };
    std::string path = log_to("optlist.log", "classes={api 2 optlist 1}");
    pdc_parse_optionlist(pdc, "nodebug count 5 ratio 0.5 names {a b} path {0 0 1 2} old",
                         opts, pdc_true);
    pdc_tmlist_cleanup(pdc);
    // The negated form nodebug is logged as debug with value 0, and old without a value counts as
    // 1. Doubles get six decimals. The four numbers of the polyline count as one value and are
    // printed as two points.
    EXPECT_EQ(read_file(path),
              "\n\tOption list: \"nodebug count 5 ratio 0.5 names {a b} path {0 0 1 2} old\"\n"
              "[Option \"old\" is deprecated since Kestro 7]\n"
              "\tOption \"debug\": 1 value found\n\tValue 1: 0\n"
              "\tOption \"count\": 1 value found\n\tValue 1: 5\n"
              "\tOption \"ratio\": 1 value found\n\tValue 1: 0.500000\n"
              "\tOption \"names\": 2 values found\n\tValue 1: \"a\"\n\tValue 2: \"b\"\n"
              "\tOption \"path\": 1 value found\n\t\t#1: 0.000000,0.000000  1.000000,2.000000  \n"
              "\tOption \"old\": 1 value found\n\tValue 1: 1\n");
}

/* --------------------------- classes and levels --------------------------- */

TEST_F(Logging, ClassLevels)
{
    // "other" sets the level of the classes in general and the entry after it changes one of them,
    // so font and zones get 2 while api ends at 1.
    log_to("classes.log", "classes={other 2 api 1}");
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_font), 2);
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_zones), 2);
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_api), 1);
    // A request passes if its level is not above the level of its class: with warning at 2, level
    // 2 passes and 3 doesn't.
    EXPECT_TRUE(pdc_logg_is_enabled(pdc, 2, trc_warning));
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 3, trc_warning));
    // Class numbers outside the known range are answered with false.
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, 27));
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, -1));

    // Keywords ignore case, and both "=" and a blank separate them from the level. 200 is accepted
    // but wraps to 200 - 256 = -56, which is below 1 and so acts as switched off.
    ASSERT_EQ(set("classes={FONT=200 Image 0}"), 0);
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_font), -56);   /* kept in a signed byte */
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_font));
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_image), 0);

    // Levels are parsed as whole numbers from 0 to 255, so 256 and -1 are refused. The error names
    // the class as the option, whereas an unknown class is a bad keyword of "classes".
    struct { const char *opts; int errnum; const char *msg; } bad[] = {
        {"classes={bogus 1}", 1414, "Option 'classes' has bad keyword 'bogus'"},
        {"classes={api x}", 1410, "Option 'api' has bad integer value 'x'"},
        {"classes={api 256}", 1410, "Option 'api' has bad integer value '256'"},
        {"classes={api -1}", 1410, "Option 'api' has bad integer value '-1'"},
        {"classes={api}", 1442, "Option 'classes' has odd number of values"},
        {"stringformat=fancy", 1414, "Option 'stringformat' has bad keyword 'fancy'"},
        {"frobnicate", 1400, "Unknown option 'frobnicate'"},
    };
    for (const auto &c : bad) {
        EXPECT_EQ(set(c.opts), c.errnum) << c.opts;
        EXPECT_STREQ(pdc_get_errmsg(pdc), c.msg);
    }
    pdc_tmlist_cleanup(pdc);

    /* no record, or logging off: level 0 */
    pdc_core *other = new_core(nullptr, nullptr);
    EXPECT_EQ(pdc_logg_getlevel(other, trc_api), 0);
    // Even level 0 is refused here, although it equals the level reported one line above: without
    // a record nothing is enabled.
    EXPECT_FALSE(pdc_logg_is_enabled(other, 0, trc_api));
    pdc_delete_core(other);
}

TEST_F(Logging, DefaultClassesFlagDecidesHeaderLines)
{
    // The vi line is expected just when api and warning are at 1 and no other class is on. How
    // that state was reached doesn't matter: "other 0" in front changes nothing, while font 1 or
    // api 2 drops the line.
    struct { const char *classes; bool vi; } cases[] = {
        {"classes={api 1 warning 1}", true},
        {"classes={other 2 api 1}", false},
        {"classes={api 1 warning 1 font 1}", false},
        {"classes={other 0 api 1 warning 1}", true},
        {"classes={api 2 warning 0}", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Every case needs a new file, because a header is written when a file is started and not
        // when the same one is named again.
        std::string path = dir + "/h" + std::to_string(n++) + ".log";
        ASSERT_EQ(set(std::string(c.classes) + " filename={" + path + "}"), 0);
        std::string text = read_file(path);
        EXPECT_EQ(text.find("[ Enter in vi") != std::string::npos, c.vi) << c.classes;
    }
    // The last case again: a class at level 0 is left out of the list, so only blanks follow
    // api=2.
    std::vector<std::string> l = lines_of(read_file(dir + "/h4.log"));
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[2].substr(0, 18), "[ Classes: api=2  ");
}

TEST_F(Logging, SaveAndRestore)
{
    log_to("save.log");
    // The level is saved before the classes of the same call are applied. The restore below
    // therefore brings font back to 0.
    ASSERT_EQ(set("save classes={font 3}"), 0);
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_font), 3);
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_api), 1);   /* copied from the slot below */
    ASSERT_EQ(set("restore"), 0);
    EXPECT_EQ(pdc_logg_getlevel(pdc, trc_font), 0);

    // The lowest slot has nothing beneath it. Too many restores raise the same error as too many
    // saves.
    EXPECT_EQ(set("restore"), 1930);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Too many save/restore operations");

    // Nine saves fit on top of the first slot and the tenth fails. A failed save must leave the
    // stack as it was, which is why exactly nine restores work afterwards.
    for (int i = 1; i <= 9; i++)
        ASSERT_EQ(set("save"), 0) << i;
    EXPECT_EQ(set("save"), 1930);
    for (int i = 1; i <= 9; i++)
        ASSERT_EQ(set("restore"), 0) << i;
    EXPECT_EQ(set("restore"), 1930);
    pdc_tmlist_cleanup(pdc);
}

/* ---------------------------- enable and files ---------------------------- */

TEST_F(Logging, EnableDisableAndSwitchingFiles)
{
    std::string a = dir + "/a.log", b = dir + "/b.log";
    ASSERT_EQ(set("filename={" + a + "} enable=false"), 0);   /* still switches on */
    EXPECT_TRUE(pdc_logg_is_enabled(pdc, 1, trc_api));
    pdc_logg(pdc, "first\n");

    ASSERT_EQ(set("disable"), 0);
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
    pdc_logg(pdc, "hidden\n");
    // Level 0 doesn't get round the switch: while logging is disabled the conditional call is
    // silent too.
    pdc_logg_cond(pdc, 0, trc_api, "hidden\n");

    ASSERT_EQ(set(""), 0);    /* the same file again: no new header */
    pdc_logg(pdc, "second\n");

    ASSERT_EQ(set("filename={" + b + "}"), 0);
    pdc_logg(pdc, "third\n");

    std::string ta = read_file(a), tb = read_file(b);
    EXPECT_EQ(ta.find("hidden"), std::string::npos);
    // Logging again to the file after a disable leaves a blank line and one separator between the
    // outputs, without repeating the header.
    size_t hdr = ta.find(separator + "\nfirst\n\n" + separator + "\nsecond\n");
    EXPECT_NE(hdr, std::string::npos) << ta;
    // Switching to another file ends the old one with a time stamp, so this must be the last line
    // of a.log.
    const std::string tail = "second\n[####-##-## ##:##:##]\n";
    ASSERT_GE(ta.size(), tail.size());
    EXPECT_TRUE(like(ta.substr(ta.size() - tail.size()), tail)) << ta;
    // rfind with position 0 can only match at the start, so a result of 0 means the file begins
    // with this text. Other tests here use the same form.
    EXPECT_EQ(tb.rfind(separator + "\n[ Kestro", 0), 0u) << tb;
    EXPECT_NE(tb.find("\nthird\n"), std::string::npos);
}

TEST_F(Logging, DefaultFileIsPrivate)
{
    ASSERT_EQ(set(""), 0);
    std::string path = private_dir() + "/kestro.log";
    ASSERT_NE(pdc_logg_get_filename(pdc), nullptr);
    EXPECT_EQ(std::string(pdc_logg_get_filename(pdc)), path);
    pdc_logg(pdc, "line one\n");

    // lstat looks at the entry itself, so a symbolic link in its place would fail the S_ISREG
    // check and not be followed.
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(private_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    /* a second core appends to the existing file */
    pdc_delete_core(pdc);
    // The new core goes into the same member, so TearDown deletes it and counts its memory.
    pdc = new_core(nullptr, &alloc);
    ASSERT_EQ(set("header=false"), 0);
    pdc_logg(pdc, "line two\n");
    std::string text = read_file(path);
    EXPECT_NE(text.find("line one\n"), std::string::npos);
    EXPECT_NE(text.find("line two\n"), std::string::npos);
}

TEST_F(Logging, DefaultFileRefusesSymbolicLinks)
{
    std::string target = dir + "/target.txt";
    write_file(target, "keep\n");
    // The directory is made with the mode the library expects, so the link inside it is the only
    // reason for a refusal.
    ASSERT_EQ(mkdir(private_dir().c_str(), 0700), 0);
    std::string path = private_dir() + "/kestro.log";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

    /* refused with a warning on stderr; the call goes on without a log */
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set(""), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Warning message 1012: \"Couldn't open log file '" + path +
                  "' for writing\"]\n");
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
    EXPECT_EQ(pdc_logg_get_filename(pdc), nullptr);
    pdc_logg(pdc, "must not arrive\n");
    EXPECT_EQ(read_file(target), "keep\n");

    /* a dangling link does not create its target either */
    std::string missing = dir + "/missing.txt";
    // Removes the link, not its target, and frees the name for the next one.
    unlink(path.c_str());
    ASSERT_EQ(symlink(missing.c_str(), path.c_str()), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set(""), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));

    /* once the planted link is gone, the next call logs again */
    unlink(path.c_str());
    EXPECT_EQ(set("header=false"), 0);
    pdc_logg(pdc, "arrives\n");
    // The exact comparison also shows that the line logged while the file was refused was dropped
    // and not kept for later.
    EXPECT_EQ(read_file(path), "arrives\n");
}

TEST_F(Logging, DefaultDirectoryMustBePrivate)
{
    std::string elsewhere = dir + "/elsewhere";
    // The target is private and belongs to the same user, so the refusal can only come from the
    // link that stands in for the directory.
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), private_dir().c_str()), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set(""), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Warning message 1012: "),
              std::string::npos);
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
    EXPECT_FALSE(fs::exists(elsewhere + "/kestro.log"));

    unlink(private_dir().c_str());
    ASSERT_EQ(mkdir(private_dir().c_str(), 0700), 0);
    // The mode is set by chmod because the umask would take bits away from the mode given to
    // mkdir.
    ASSERT_EQ(chmod(private_dir().c_str(), 0777), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set(""), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
    EXPECT_FALSE(fs::exists(private_dir() + "/kestro.log"));
}

/* The environment switches logging on while the default directory was
 * planted by someone else: the library object is made all the same, it
 * works, and nothing is written through the planted directory. */
TEST_F(Logging, PlantedDefaultDirectoryDoesNotStopTheLibrary)
{
    struct planting {
        const char *what;
        bool link; /* a symbolic link to another directory, else mode 0777 */
    };
    const planting cases[] = {{"symbolic link", true}, {"shared directory", false}};
    for (const planting &c : cases) {
        SCOPED_TRACE(c.what);
        std::string elsewhere = dir + "/elsewhere";
        // On a symbolic link remove_all deletes the link and leaves what it points to, so the
        // target directory needs a removal of its own.
        fs::remove_all(private_dir());
        fs::remove_all(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
        if (c.link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), private_dir().c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(private_dir().c_str(), 0700), 0);
            ASSERT_EQ(chmod(private_dir().c_str(), 0777), 0);
        }
        setenv("KESTROLOGGING", "classes={api 1}", 1);

        ::testing::internal::CaptureStderr();
        // The capture covers this call alone, so the warning has to appear while the object is
        // being made, before any document is begun.
        PDF *p = PDF_new();
        std::string err = ::testing::internal::GetCapturedStderr();
        unsetenv("KESTROLOGGING");
        ASSERT_NE(p, nullptr) << err;
        EXPECT_NE(err.find("[Warning message 1012: \"Couldn't open log file '" +
                           private_dir() + "/kestro.log' for writing\"]"),
                  std::string::npos)
            << err;
        // With an empty file name the document is built in memory and fetched with PDF_get_buffer
        // below. A result with a length above 0 shows that the refused log didn't disturb the
        // output.
        EXPECT_EQ(PDF_begin_document(p, "", 0, ""), 1) << PDF_get_errmsg(p);
        PDF_begin_page_ext(p, 100, 100, "");
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
        long len = 0;
        EXPECT_NE(PDF_get_buffer(p, &len), nullptr);
        EXPECT_GT(len, 0);
        PDF_delete(p);

        // Checked after PDF_delete, so that a file made only at the end would be noticed as well.
        EXPECT_FALSE(fs::exists(elsewhere + "/kestro.log"));
        EXPECT_FALSE(fs::exists(private_dir() + "/kestro.log"));
    }
}

TEST_F(Logging, FileNamedByEnvironmentIsOnlyAppended)
{
    std::string envfile = dir + "/envfile.log";
    std::string other = dir + "/other.log";
    write_file(envfile, "old\n");
    setenv("KESTROLOGFILE", envfile.c_str(), 1);
    // The core from SetUp is replaced so that the new one finds the variable set from its start.
    pdc_delete_core(pdc);
    pdc = new_core(nullptr, &alloc);

    // The file of the environment wins over the filename option, and remove applies to neither
    // file: "old" has to survive both calls.
    ASSERT_EQ(set("filename={" + other + "} remove header=false"), 0);
    EXPECT_EQ(std::string(pdc_logg_get_filename(pdc)), envfile);
    pdc_logg(pdc, "new\n");
    ASSERT_EQ(set("filename={" + other + "} remove"), 0);
    pdc_logg(pdc, "newer\n");

    // Naming the file again while logging is on writes neither header nor separator, so "newer"
    // follows "new" directly.
    EXPECT_EQ(read_file(envfile).rfind("old\nnew\nnewer\n", 0), 0u);
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(Logging, FileNamedByEnvironmentThatCantBeOpenedIsRefused)
{
    std::string envfile = dir + "/no/such/dir.log";
    setenv("KESTROLOGFILE", envfile.c_str(), 1);
    pdc_delete_core(pdc);
    pdc = new_core(nullptr, &alloc);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set("classes={api 1}"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Warning message 1012: \"Couldn't open log file '" + envfile +
                  "' for writing\"]\n");
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));

    /* a file the client names itself still fails loudly */
    unsetenv("KESTROLOGFILE");
    pdc_delete_core(pdc);
    pdc = new_core(nullptr, &alloc);
    // The same path gives two results: named by the environment it leads to a warning and a return
    // of 0, named in the options it raises error 1012.
    EXPECT_EQ(set("filename={" + envfile + "}"), 1012);
}

TEST_F(Logging, RemoveOptionAndNewFilesAre0600)
{
    std::string path = dir + "/rm.log";
    write_file(path, "stale\n");
    // The old mode differs from 0600 on purpose. Emptying the file would keep 0644, so the mode
    // checked below shows that it was deleted and created anew.
    chmod(path.c_str(), 0644);
    ASSERT_EQ(set("header=false remove filename={" + path + "}"), 0);
    pdc_logg(pdc, "fresh\n");
    EXPECT_EQ(read_file(path), "fresh\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(set("filename={" + dir + "/no/such/dir.log}"), 1012);
    // A failed switch doesn't fall back to rm.log, which was in use before; logging is off
    // afterwards.
    EXPECT_FALSE(pdc_logg_is_enabled(pdc, 1, trc_api));
}

TEST_F(Logging, FlushReopensAroundEveryOutput)
{
    std::string path = log_to("flush.log", "flush");
    pdc_logg(pdc, "one\n");
    EXPECT_EQ(read_file(path), "one\n");
    // Deleting the file between two outputs shows that it is opened for each one. With a handle
    // kept open, "two" would go to the deleted file and the path would not exist.
    ASSERT_EQ(unlink(path.c_str()), 0);
    pdc_logg(pdc, "two\n");
    EXPECT_EQ(read_file(path), "two\n");

    // The file is tried when the options are set, so a bad path raises the error here and not at
    // the first output.
    EXPECT_EQ(set("flush filename={" + dir + "/no/such/dir.log}"), 1012);
}

TEST_F(Logging, StringFormatAndLimit)
{
    /* without a record: no limit, NUL shown as a blank */
    EXPECT_STREQ(pdc_print_loggstring(pdc, "A\0B", 3), "A B");

    std::string path = log_to("str.log", "stringformat=hex stringlimit=2");
    pdc_logg(pdc, "%T\n", "ABC", 0);
    // The expected text comes from the same function with the same limit, so the mark for a cut
    // string isn't repeated here. Copying it into a std::string lets it outlive the temporary
    // memory.
    std::string expected = std::string(pdc_strprint(pdc, "ABC", 0, 2, strform_hex)) + "\n";
    EXPECT_EQ(read_file(path), expected);
    // Fixes the part that matters independently of pdc_strprint: A is 0x41 and B is 0x42.
    EXPECT_EQ(expected.rfind("\\x41\\x42", 0), 0u);
    pdc_tmlist_cleanup(pdc);
}

/* --------------------------------- dumps ---------------------------------- */

TEST_F(Logging, Dumps)
{
    std::string path = log_to("dump.log");
    // 17 bytes make one full row of 16 and a row with the last byte. Its 15 missing bytes leave 15
    // * 3 = 45 blanks before the text column.
    pdc_logg_hexdump(pdc, "data", "  ", "0123456789ABCDEFG", 17);
    // A single byte is put on the line of the title, with its character in quotes, or a dot if it
    // can't be printed.
    pdc_logg_hexdump(pdc, "one", "", "A", 1);
    pdc_logg_hexdump(pdc, "ctl", "", "\x01", 1);
    // A row has room for four bytes of nine columns each, so one byte is preceded by 3 * 9 = 27
    // blanks.
    const pdc_byte small[] = {0x05};
    pdc_logg_bitarr(pdc, "bits", "", small, 1);
    // The last byte is the highest. 0xFF at index 4 gets a row of its own, then indexes 3 down to
    // 0 follow as 80 00 00 01, giving x80000001.
    const pdc_byte wide[] = {0x01, 0x00, 0x00, 0x80, 0xFF};
    pdc_logg_bitarr(pdc, "wide", "> ", wide, 5);
    pdc_logg_unichar(pdc, 0x1F600, pdc_true, pdc_true);
    pdc_logg_unichar(pdc, 0x41, pdc_false, pdc_true);
    // With the last argument false no newline is written and the entry is filled with blanks to
    // the ten columns of "U+0041 [A]". The bar logged next makes these blanks visible.
    pdc_logg_unichar(pdc, 0x2028, pdc_true, pdc_false);
    pdc_logg(pdc, "|\n");
    const pdc_ushort text[] = {'a', 0x263A, 9, 0x1B, 0x01, 0x85, 0xE9};
    pdc_logg_unitext(pdc, text, 7, pdc_true);

    std::string expected =
        "  data:\n"
        "  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF\n"
        "  47 " + std::string(45, ' ') + " G" + std::string(45, ' ') + "\n"
        "one: 41 'A'\n"
        "ctl: 01 '.'\n"
        "bits: " + std::string(27, ' ') + "|00000101|  x00000005\n"
        "> wide:\n"
        "> " + std::string(27, ' ') + "|11111111|  x000000FF\n"
        "> |10000000|00000000|00000000|00000001|  x80000001\n"
        "U+1F600\n"
        "U+0041 [A]\n"
        "U+2028    |\n"
        "\"a\\u263A\\t\\e\\x01\\x85\xE9\"\n";
    EXPECT_EQ(read_file(path), expected);
}

/* -------------------------------- warnings -------------------------------- */

TEST_F(Logging, Warnings)
{
    std::string path = log_to("warn.log");
    pdc_warning(pdc, 1436, "b", "a", nullptr, nullptr);
    // While smokerun is set warnings are dropped. It has to be reset before the parser runs below,
    // or the second expected warning would be missing too.
    pdc->smokerun = pdc_true;
    pdc_warning(pdc, 1436, "quiet", "a", nullptr, nullptr);
    pdc->smokerun = pdc_false;

    // PDC_OF_YIELDS makes b give way to a, so the parser itself issues the warning that was raised
    // by hand above.
    static const pdc_defopt opts[] = {
        {"a", PDC_OT_INTEGER, 0, 1, 1, 0, 10, nullptr},
        {"b", PDC_OT_INTEGER, PDC_OF_YIELDS, 1, 1, 0, 10, nullptr},
        PDC_OPT_TERMINATE
    };
    pdc_parse_optionlist(pdc, "a 1 b 2", opts, pdc_true);
    pdc_tmlist_cleanup(pdc);

    std::string text = read_file(path);
    const std::string w = "[Warning message 1436: \"Option 'b' will be ignored "
                          "(specified option 'a' is dominant)\"]\n";
    // Exactly two copies, one from the direct call and one from the parser; the "quiet" one would
    // show up as extra text.
    EXPECT_EQ(text, w + w);
}

}  // namespace
