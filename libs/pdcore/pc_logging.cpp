/* Diagnostic log of a core: log classes with levels (a stack of ten slots),
 * the log file, the API transcript, dumps and warnings. */
#include "pc_logging.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc_optparse.h"
#include "pc_printf.h"
#include "pc_runtime.h"
#include "pc_util.h"

// Slot 0 is the base, so nine saves can be nested. The save that would need an eleventh row raises
// an error in pdc_set_logg_options rather than writing past classlist.
#define LOGG_NSLOTS 10

#if defined(__linux__) && defined(__x86_64__)
#define LOGG_PLATFORM "Linux-x86_64"
#elif defined(__linux__) && defined(__aarch64__)
#define LOGG_PLATFORM "Linux-aarch64"
#elif defined(__linux__)
#define LOGG_PLATFORM "Linux"
#elif defined(__APPLE__)
#define LOGG_PLATFORM "Mac OS X"
#else
#define LOGG_PLATFORM "Unix"
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define LOGG_BYTEORDER "be"
#define LOGG_ENDIANNESS "big-endian"
#else
#define LOGG_BYTEORDER "le"
#define LOGG_ENDIANNESS "little-endian"
#endif

/* Origin of the log file name. */
enum {
    // No name came from the environment, so the "filename" option is honoured.
    LOGG_NAME_NORMAL = 0,
    // new_logg has stored the name from the environment, but the file has not been opened yet.
    LOGG_NAME_ENV_PENDING = -1,
    // The first pdc_set_logg_options call has taken the environment's name over. The "filename"
    // option stays ignored from then on, and "remove" does not delete the file.
    LOGG_NAME_ENV_USED = 1
};

// One record per core, created by the first pdc_set_logg_options call and freed by
// pdc_delete_logg. Until then pdc->logg is null, which is why the public functions test for it.
struct pdc_loggdef {
    // Gates every output. It is also cleared for the duration of a single write, see output_guard.
    pdc_bool enabled;
    // Core memory owned by the record. The name may start with a UTF-8 byte order mark, which is
    // kept here and skipped when the file is opened or removed.
    char *filename;             /* current log file, "stdout", "stderr" */
    int fromenviron;            /* LOGG_NAME_... */
    // Governs the header block and also the closing separator that is written when logging gets
    // disabled.
    pdc_bool header;
    pdc_bool flush;
    // Null between two outputs when flush is set, even though logging is enabled. It may be stdout
    // or stderr, which must not be closed.
    FILE *fp;
    bool privatefile;           /* the default file in the private directory */
    int strform;
    int maxchar;
    // Kept within 0 .. LOGG_NSLOTS - 1 by the checks on "save" and "restore".
    int sri;                    /* current slot of the class levels */
    // Only row sri is consulted. "save" copies it to the next row and moves there, "restore" steps
    // back and leaves the upper row to be overwritten by a later save.
    signed char classlist[LOGG_NSLOTS][PDC_CLASSLIST_SIZE];
    pdc_bool classapi;          /* exactly api=1 and warning=1 */
};

static const char separstr[] =
    "[--------------------------------------------------------------"
    "----------------]";

// Serves both directions: set_classes turns names into codes, write_header turns codes back into
// names. The codes index a classlist row, so each must stay below PDC_CLASSLIST_SIZE.
static const pdc_keyconn pdf_protoclass_keylist[] = {
    {"other", trc_other},
    {"api", trc_api},
    {"encoding", trc_encoding},
    {"digsig", trc_digsig},
    {"document", trc_document},
    {"filesearch", trc_filesearch},
    {"font", trc_font},
    {"image", trc_image},
    {"memory", trc_memory},
    {"mt", trc_mt},
    {"optlist", trc_optlist},
    {"output", trc_output},
    {"qorm", trc_qorm},
    {"jov", trc_jov},
    {"pdpage", trc_pdpage},
    {"resource", trc_resource},
    {"shadow", trc_shadow},
    {"string", trc_string},
    {"text", trc_text},
    {"textflow", trc_textflow},
    {"table", trc_table},
    {"user", trc_user},
    {"warning", trc_warning},
    {"wordfinder", trc_wordfinder},
    {"xmp", trc_xmp},
    {"zones", trc_zones},
    PDC_KEY_TERMINATE
};

static const pdc_keyconn logg_strform_keylist[] = {
    {"readable", strform_readable},
    {"readable0", strform_readable0},
    {"octal", strform_octal},
    {"hex", strform_hex},
    {"java", strform_java},
    PDC_KEY_TERMINATE
};

/* In name order, so that the parser needs no sort. */
static const pdc_defopt pdc_logg_options[] = {
    {"classes", PDC_OT_STRING, PDC_OF_EVENCOUNT | PDC_OF_PAIRS, 1, 2 * PDC_CLASSLIST_SIZE,
     1.0, 64.0, nullptr},
    {"disable", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"enable", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"filename", PDC_OT_STRING, 0, 1, 1, 0.0, PDC_FILENAMELEN, nullptr},
    {"flush", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"header", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"remove", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"restore", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"save", PDC_OT_BOOLEAN, 0, 1, 1, 0.0, 0.0, nullptr},
    {"stringformat", PDC_OT_KEYWORD, 0, 1, 1, 0.0, 0.0, logg_strform_keylist},
    {"stringlimit", PDC_OT_INTEGER, 0, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

static pdc_loggdef *get_logg(pdc_core *pdc)
{
    return static_cast<pdc_loggdef *>(pdc->logg);
}

static bool is_stdname(const char *name)
{
    return name != nullptr &&
           (std::strcmp(name, "stdout") == 0 || std::strcmp(name, "stderr") == 0);
}

/* The product name in upper case followed by the suffix. */
static std::string env_name(pdc_core *pdc, const char *suffix)
{
    // Without a product name the variable is the bare suffix. With the name "abc" and the suffix
    // "LOGFILE" it is ABCLOGFILE, with no separator in between.
    std::string s = pdc->prodname != nullptr ? pdc->prodname : "";
    for (char &c : s)
        c = static_cast<char>(pdc_toupper(c));
    return s + suffix;
}

/* ---------------------------------------------------------------------- */
/* opening the log file                                                    */

/* The private per-user directory of the default log file: the session's
 * runtime directory when it is private, else <TMPDIR or /tmp>/<prod>-<uid>
 * created with mode 0700.  *usable is false when that directory is not
 * this user's alone (a link, another owner, open to others). */
static std::string private_dir(pdc_core *pdc, bool *usable)
{
    uid_t uid = getuid();
    struct stat st;

    *usable = true;
    const char *rt = std::getenv("XDG_RUNTIME_DIR");
    // lstat examines the entry itself, so a symbolic link does not pass as a directory. The mode
    // test rejects any group or other permission: 0700 & 077 is 0 and passes, 0750 & 077 is 050
    // and falls through to the temporary directory.
    if (rt != nullptr && rt[0] == '/' && lstat(rt, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == uid && (st.st_mode & 077) == 0)
        return rt;

    const char *tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, because the log location would then depend on the current
    // working directory.
    std::string dir = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    std::string prod = pdc->prodname != nullptr ? pdc->prodname : "pdc";
    for (char &c : prod)
        c = static_cast<char>(pdc_tolower(c));
    dir += "/" + prod + "-" + std::to_string(static_cast<unsigned long>(uid));

    // EEXIST is accepted since an earlier run normally left the directory behind. The owner, type
    // and mode tests run in both cases, so a directory that was found has to meet the same
    // conditions as one just created.
    if ((mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || lstat(dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        *usable = false;
    return dir;
}

// For the product name "Abc", user id 1000 and neither variable set, this gives
// /tmp/abc-1000/abc.log. In the session's runtime directory the file lies directly in it. The name
// is built even when *usable comes back false, so that the caller can quote it in the warning.
static std::string default_filename(pdc_core *pdc, bool *usable)
{
    std::string name = pdc->prodname != nullptr ? pdc->prodname : "pdc";
    for (char &c : name)
        c = static_cast<char>(pdc_tolower(c));
    return private_dir(pdc, usable) + "/" + name + ".log";
}

/* A log file that the library may not or cannot use although the client
 * did not name it (the default file, the environment's file): refused with
 * a warning, and the library goes on without a log.  With no log to carry
 * the warning, it goes to stderr too. */
static void refuse_logfile(pdc_core *pdc, const char *name)
{
    pdc_warning<PDC_E_IO_WROPEN>(pdc, "log ", name);
    if (!pdc->smokerun)
        std::fprintf(stderr, "[Warning message %d: \"Couldn't open log file '%s' for writing\"]\n",
                     static_cast<int>(PDC_E_IO_WROPEN), name);
}

/* Opens the log file for appending.  The private default file is never
 * reached through a symbolic link: it is created exclusively, or it must
 * be an existing regular file of this user. */
static FILE *open_logfile(const char *name, bool privatefile)
{
    if (std::strcmp(name, "stdout") == 0)
        return stdout;
    if (std::strcmp(name, "stderr") == 0)
        return stderr;
    // The mark only flags the name as UTF-8 and is not part of the path.
    if (pdc_is_utf8_bom(name))
        name += 3;

    int fd;
    if (privatefile) {
        // O_EXCL makes this call succeed only if it creates the file itself. If the name is
        // already taken, the errno test below leads to the second attempt.
        fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
        if (fd < 0 && errno == EEXIST) {
            // Opened without O_CREAT, so this attempt can only reach a file that exists.
            // O_NOFOLLOW makes it fail when the last path component is a link.
            fd = open(name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st;
                // The test is made on the open descriptor and not on the path, so it describes the
                // very file that will be written, even if the name is changed meanwhile.
                if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
                    close(fd);
                    // Set after close, which may itself change errno.
                    errno = EPERM;
                    return nullptr;
                }
            }
        }
    } else {
        // A name chosen by the client or the environment may go through links. The mode 0600 takes
        // effect only when the file is created; an existing file keeps its permissions.
        fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return nullptr;

    FILE *fp = fdopen(fd, "ab");
    // fdopen takes over the descriptor only on success, so on failure it has to be closed here.
    if (fp == nullptr)
        close(fd);
    return fp;
}

// Standard streams belong to the process and are merely forgotten. The function may be called
// repeatedly, as fp is null afterwards.
static void close_logfile(pdc_loggdef *logg)
{
    if (logg->fp != nullptr && logg->fp != stdout && logg->fp != stderr)
        std::fclose(logg->fp);
    logg->fp = nullptr;
}

/* ---------------------------------------------------------------------- */
/* writing                                                                 */

namespace {

/* Marks the record disabled while it writes, so that nothing logged by the
 * formatting itself comes back here; restores the mark also when the
 * formatting raises. */
struct output_guard {
    pdc_loggdef *logg;
    explicit output_guard(pdc_loggdef *l) : logg(l) { logg->enabled = pdc_false; }
    ~output_guard()
    {
        // Setting true unconditionally restores the former state, because pdc_logg_output creates
        // the guard only after it has found logging enabled.
        logg->enabled = pdc_true;
        // With flush the file is open only during one output. The next one opens it again by name
        // and appends.
        if (logg->flush)
            close_logfile(logg);
    }
    output_guard(const output_guard &) = delete;
    output_guard &operator=(const output_guard &) = delete;
};

} // namespace

// The other logging functions all end here. Class levels are not looked at, so callers that depend
// on a class must test it first. Output is dropped silently when there is no record, logging is
// disabled or no file is open.
void pdc_logg_output(pdc_core *pdc, const char *fmt, va_list ap)
{
    pdc_loggdef *logg = get_logg(pdc);
    if (logg == nullptr || !logg->enabled || fmt == nullptr)
        return;

    // Reopens the file that the previous output closed. If that fails, this output is lost without
    // a message, but the next one tries again.
    if (logg->flush) {
        if (logg->fp == nullptr && logg->filename != nullptr)
            logg->fp = open_logfile(logg->filename, logg->privatefile);
    }
    if (logg->fp == nullptr)
        return;

    // Must come after the checks above, since its destructor enables logging again.
    output_guard guard(logg);
    char buf[2048];
    va_list ap2;
    // The first formatting uses up ap, so a second pass over the same arguments needs its own
    // copy.
    va_copy(ap2, ap);
    int n = pdc_vsnprintf(pdc, buf, sizeof buf, fmt, ap);
    // n is the full length without the terminating null, so n equal to the buffer size is already
    // too long. For n = 3000 the text is formatted again into 3001 bytes, and 3000 of them are
    // written.
    if (n >= static_cast<int>(sizeof buf)) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        pdc_vsnprintf(pdc, big.data(), big.size(), fmt, ap2);
        std::fwrite(big.data(), 1, static_cast<size_t>(n), logg->fp);
    } else if (n > 0) {
        std::fwrite(buf, 1, static_cast<size_t>(n), logg->fp);
    }
    va_end(ap2);
    // Pushes the text out of the stdio buffer after each output, so it is not lost if the process
    // ends abnormally.
    std::fflush(logg->fp);
}

/* Writes whatever the classes say, while logging is enabled. */
static void logg_write(pdc_core *pdc, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    pdc_logg_output(pdc, fmt, ap);
    va_end(ap);
}

void pdc_logg(pdc_core *pdc, const char *fmt, ...)
{
    pdc_loggdef *logg = get_logg(pdc);
    if (logg == nullptr || !logg->enabled)
        return;
    va_list ap;
    va_start(ap, fmt);
    pdc_logg_output(pdc, fmt, ap);
    va_end(ap);
}

// A class logs everything up to its own level: with font=2 the levels 1 and 2 are enabled and 3 is
// not. A class number out of range counts as disabled.
pdc_bool pdc_logg_is_enabled(pdc_core *pdc, int level, int pclass)
{
    pdc_loggdef *logg = get_logg(pdc);
    if (logg == nullptr || !logg->enabled || pclass < 0 || pclass >= PDC_CLASSLIST_SIZE)
        return pdc_false;
    return logg->classlist[logg->sri][pclass] >= level ? pdc_true : pdc_false;
}

void pdc_logg_cond_out(pdc_core *pdc, int level, int pclass, const char *fmt, ...)
{
    if (!pdc_logg_is_enabled(pdc, level, pclass))
        return;
    va_list ap;
    va_start(ap, fmt);
    pdc_logg_output(pdc, fmt, ap);
    va_end(ap);
}

// Returns 0 while logging is disabled, whatever level is stored, so callers need no separate test.
int pdc_logg_getlevel(pdc_core *pdc, int pclass)
{
    pdc_loggdef *logg = get_logg(pdc);
    if (logg == nullptr || !logg->enabled || pclass < 0 || pclass >= PDC_CLASSLIST_SIZE)
        return 0;
    return logg->classlist[logg->sri][pclass];
}

// The pointer refers to the record's own string, which a later pdc_set_logg_options or
// pdc_delete_logg may free.
const char *pdc_logg_get_filename(pdc_core *pdc)
{
    pdc_loggdef *logg = get_logg(pdc);
    return logg != nullptr ? logg->filename : nullptr;
}

void pdc_logg_timestamp(pdc_core *pdc)
{
    pdc_time t;
    pdc_localtime(&t);
    pdc_logg(pdc, "[%02d:%02d:%02d] ", t.hour, t.minute, t.second);
}

static void logg_datetime(pdc_core *pdc)
{
    pdc_time t;
    pdc_localtime(&t);
    // pdc_time counts years from 1900 and months from 0, hence the two corrections.
    logg_write(pdc, "[%04d-%02d-%02d %02d:%02d:%02d]\n", t.year + 1900, t.month + 1,
               t.mday, t.hour, t.minute, t.second);
}

// Works without a record too, using the readable0 form and a limit of 0.
const char *pdc_print_loggstring(pdc_core *pdc, const char *str, int len)
{
    pdc_loggdef *logg = get_logg(pdc);
    int maxchar = logg != nullptr ? logg->maxchar : 0;
    int strform = logg != nullptr ? logg->strform : strform_readable0;
    return pdc_strprint(pdc, str, len, maxchar, strform);
}

/* ---------------------------------------------------------------------- */
/* secrets                                                                 */

static bool contains_password(const char *s, size_t len)
{
    static const char key[] = "password";
    const size_t klen = sizeof key - 1;
    // Written as a sum because len - klen would wrap around for strings shorter than the key.
    for (size_t i = 0; i + klen <= len; i++) {
        size_t k = 0;
        // Only s is folded to lower case, so the key has to be written in lower case. A match
        // anywhere counts, for example in "MasterPassword".
        while (k < klen && pdc_tolower(s[i + k]) == key[k])
            k++;
        if (k == klen)
            return true;
    }
    return false;
}

pdc_bool pdc_logg_is_secret_option(const char *name)
{
    return name != nullptr && contains_password(name, std::strlen(name));
}

/* A brace at position i is a grouping brace when an even number of
 * backslashes stands before it. */
static bool is_grouping_brace(const char *s, size_t i)
{
    // An opening brace after one backslash is literal text. After two backslashes it groups, since
    // they form an escaped backslash.
    size_t n = 0;
    while (n < i && s[i - 1 - n] == '\\')
        n++;
    return n % 2 == 0;
}

static bool is_optsep(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
           c == '\v' || c == '=';
}

// Returns the argument itself when it contains no password word, otherwise a new string in
// temporary core memory. The caller must therefore neither free nor modify the result. Example:
// "userpassword={a b} font=1" becomes "userpassword=*** font=1".
const char *pdc_logg_mask_optlist(pdc_core *pdc, const char *optlist)
{
    if (optlist == nullptr)
        return nullptr;
    size_t n = std::strlen(optlist);
    if (!contains_password(optlist, n))
        return optlist;

    /* Words and brace groups at every depth; the item after a word that
     * names a secret is replaced as a whole. */
    std::string out;
    // Set after a word that contains the key. It survives separators, so "password = x" is masked
    // as well, and is cleared once a value was replaced or the enclosing group ends.
    bool mask_next = false;
    size_t i = 0;
    while (i < n) {
        char c = optlist[i];
        if (is_optsep(c)) {
            out += c;
            i++;
            continue;
        }
        if (c == '}' && is_grouping_brace(optlist, i)) {
            out += c;
            i++;
            // A secret name at the end of a group has no value there. Without the reset the first
            // item after the group would be masked instead.
            mask_next = false;
            continue;
        }
        if (c == '{' && is_grouping_brace(optlist, i)) {
            // An ordinary group is entered and not skipped, so that names nested in suboption
            // lists are found too.
            if (!mask_next) {
                out += c;
                i++;
                continue;
            }
            // Skips to the brace that closes this group, counting nested ones, so that no inner
            // part of the value is copied.
            int depth = 0;
            size_t j = i;
            for (; j < n; j++) {
                if (optlist[j] == '{' && is_grouping_brace(optlist, j))
                    depth++;
                else if (optlist[j] == '}' && is_grouping_brace(optlist, j) && --depth == 0)
                    break;
            }
            out += "***";
            mask_next = false;
            // If the group is never closed, the whole rest of the list is taken as the value and
            // dropped.
            i = j < n ? j + 1 : n;
            continue;
        }

        // The character at i is neither a separator nor a grouping brace here, so the word has at
        // least one character and the outer loop advances.
        size_t j = i;
        while (j < n && !is_optsep(optlist[j]) &&
               !((optlist[j] == '{' || optlist[j] == '}') && is_grouping_brace(optlist, j)))
            j++;
        if (mask_next) {
            out += "***";
            mask_next = false;
        } else {
            out.append(optlist + i, j - i);
            // Only a word that was copied can announce a secret. A masked value that happens to
            // contain the key does not mask the item after it.
            mask_next = contains_password(optlist + i, j - i);
        }
        i = j;
    }

    char *masked = static_cast<char *>(
        pdc_malloc_tmp(pdc, out.size() + 1, "pdc_logg_mask_optlist", nullptr, nullptr));
    std::memcpy(masked, out.c_str(), out.size() + 1);
    return masked;
}

/* ---------------------------------------------------------------------- */
/* the record and its options                                              */

static pdc_loggdef *new_logg(pdc_core *pdc)
{
    pdc_loggdef *logg = static_cast<pdc_loggdef *>(
        pdc_calloc(pdc, sizeof(pdc_loggdef), "pdc_new_logg"));

    logg->enabled = pdc_false;
    logg->filename = nullptr;
    logg->fromenviron = LOGG_NAME_NORMAL;
    logg->header = pdc_true;
    logg->flush = pdc_false;
    logg->fp = nullptr;
    logg->privatefile = false;
    logg->strform = strform_readable;
    logg->maxchar = 0;
    logg->sri = 0;
    std::memset(logg->classlist, 0, sizeof logg->classlist);
    // By default the API transcript and warnings are logged at level 1, which is the combination
    // classapi stands for.
    logg->classlist[0][trc_api] = 1;
    logg->classlist[0][trc_warning] = 1;
    logg->classapi = pdc_true;
    // Attached before the name is copied, so that pdc_delete_logg can free the record even if
    // something below fails.
    pdc->logg = logg;

    std::string envname = env_name(pdc, "LOGFILE");
    const char *envfile = std::getenv(envname.c_str());
    if (envfile != nullptr && *envfile) {
        logg->filename = pdc_strdup(pdc, envfile);
        // Only noted here. pdc_set_logg_options, which calls this function, opens the file.
        logg->fromenviron = LOGG_NAME_ENV_PENDING;
    }
    return logg;
}

namespace {

/* Owns a string of core memory until it is handed on. */
struct owned_string {
    // Needed for the destructor, because the string must go back to the core that allocated it.
    pdc_core *pdc;
    char *s = nullptr;
    explicit owned_string(pdc_core *p) : pdc(p) {}
    ~owned_string() { pdc_free(pdc, s); }
    // After this call the destructor has nothing left to free, so the receiver becomes the owner.
    char *release()
    {
        char *r = s;
        s = nullptr;
        return r;
    }
    owned_string(const owned_string &) = delete;
    owned_string &operator=(const owned_string &) = delete;
};

} // namespace

// Works on the current slot only, so a later "restore" brings back the levels from before the
// matching "save". The array holds names and levels alternately.
static void set_classes(pdc_core *pdc, pdc_loggdef *logg, char **pairs, int n)
{
    signed char *levels = logg->classlist[logg->sri];

    // "other" is applied before the rest so that its position does not matter: "font 3 other 1"
    // sets all classes to 1 and then font to 3. A bad level is passed over here because the second
    // loop reports it.
    for (int i = 0; i + 1 < n; i += 2) {
        if (pdc_stricmp(pairs[i], "other") == 0) {
            pdc_uint level;
            if (pdc_str2integer(pairs[i + 1], PDC_INT_UNSIGNED, &level) && level <= 255)
                std::memset(levels, static_cast<signed char>(level), PDC_CLASSLIST_SIZE);
            break;
        }
    }

    for (int i = 0; i + 1 < n; i += 2) {
        int pclass = pdc_get_keycode_ci(pairs[i], pdf_protoclass_keylist);
        if (pclass == PDC_NO_KEYCODE)
            pdc_error<PDC_E_OPT_BAD_KEYWORD>(pdc, "classes", pairs[i]);
        pdc_uint level;
        if (!pdc_str2integer(pairs[i + 1], PDC_INT_UNSIGNED, &level) || level > 255)
            pdc_error<PDC_E_OPT_BAD_INTEGER>(pdc, pairs[i], pairs[i + 1]);
        levels[pclass] = static_cast<signed char>(level);
    }

    int sum = 0;
    for (int i = 0; i < PDC_CLASSLIST_SIZE; i++)
        sum += levels[i];
    // Both levels nonzero with a total of 2 leaves nothing for the other classes. write_header
    // then adds the hints for compiling the transcript.
    logg->classapi = (sum == 2 && levels[trc_api] && levels[trc_warning]) ? pdc_true
                                                                           : pdc_false;
}

/* One header line with the closing bracket in column 80. */
static void logg_headerline(pdc_core *pdc, const std::string &text)
{
    // The text, the padding and the bracket make 80 columns: a text of 30 characters gets 49
    // spaces. Text of 79 characters or more still gets one space, and the bracket moves to the
    // right.
    int pad = 79 - static_cast<int>(text.size());
    if (pad < 1)
        pad = 1;
    // The text is passed as an argument and not as the format, since the editor commands in the
    // header contain percent signs.
    logg_write(pdc, "%s%*s]\n", text.c_str(), pad, "");
}

// The caller must have checked that pdc->prodname is not null and that logging is enabled, because
// otherwise logg_write drops the lines.
static void write_header(pdc_core *pdc, pdc_loggdef *logg)
{
    char date[64];
    pdc_time t;
    pdc_localtime(&t);
    pdc_snprintf(pdc, date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", t.year + 1900,
                 t.month + 1, t.mday, t.hour, t.minute, t.second);

    const char *version = pdc->full_version != nullptr ? pdc->full_version : pdc->version;
    std::string line = std::string("[ ") + pdc->prodname + " " +
                       (version != nullptr ? version : "") + "  ";
    if (pdc->binding != nullptr)
        line += std::string(pdc->binding) + " binding ";
    line += std::string("on ") + LOGG_PLATFORM + " (" + LOGG_BYTEORDER + ") " + date;

    logg_write(pdc, "%s\n", separstr);
    logg_headerline(pdc, line);

    std::string classes = "[ Classes:";
    for (int i = 0; i < PDC_CLASSLIST_SIZE; i++) {
        int level = logg->classlist[logg->sri][i];
        const char *word = pdc_get_keyword(i, pdf_protoclass_keylist);
        // Classes at level 0 and indexes without a name in the key list are left out.
        if (level != 0 && word != nullptr)
            classes += std::string(" ") + word + "=" + std::to_string(level);
    }
    logg_headerline(pdc, classes);

    if (logg->classapi) {
        logg_headerline(pdc, "[ Enter in vi to compile it:");
        logg_headerline(pdc, "[ %s/)$/);/g   and   %s/\"(NULL)\"/NULL/g   and   "
                             "%s/\\[[^]]*\\]//g");
        logg_headerline(pdc, std::string("[ Program should run on a ") + LOGG_ENDIANNESS +
                                 " platform");
    }
    logg_write(pdc, "%s\n", separstr);
}

// Options are applied first, then the file name is settled, then the file is switched if the name
// changed. The name comes from the environment, else from this call's "filename", else from the
// current file, else from the default. An error raised among the options leaves those already
// handled in force.
void pdc_set_logg_options(pdc_core *pdc, const char *optlist)
{
    pdc_loggdef *logg = get_logg(pdc);
    if (logg == nullptr)
        logg = new_logg(pdc);

    bool enable = true, remove = false;
    bool named = false; /* the file was named by this call's option list */
    // Frees the new name on each way out until release hands it to the record.
    owned_string newname(pdc);
    bool newprivate = false;

    if (optlist != nullptr && *optlist) {
        pdc_optlist_guard og(pdc, optlist, pdc_logg_options);
        pdc_resopt *resopt = og.get();
        pdc_bool b;
        int inum;

        // Handled before "classes", so that "save" together with new classes in one call changes
        // only the copy and the old levels can be restored.
        if (pdc_get_optvalues("save", resopt, &b, nullptr) && b) {
            if (logg->sri + 1 >= LOGG_NSLOTS)
                pdc_error<PDC_E_TOO_MANY_SAVERESTORE>(pdc);
            std::memcpy(logg->classlist[logg->sri + 1], logg->classlist[logg->sri],
                        PDC_CLASSLIST_SIZE);
            logg->sri++;
        }
        if (pdc_get_optvalues("restore", resopt, &b, nullptr) && b) {
            if (logg->sri - 1 < 0)
                pdc_error<PDC_E_TOO_MANY_SAVERESTORE>(pdc);
            logg->sri--;
        }
        if (pdc_get_optvalues("disable", resopt, &b, nullptr) && b)
            enable = false;
        if (pdc_get_optvalues("header", resopt, &b, nullptr))
            logg->header = b;
        if (pdc_get_optvalues("flush", resopt, &b, nullptr))
            logg->flush = b;
        if (pdc_get_optvalues("remove", resopt, &b, nullptr))
            remove = b != 0;
        // An environment name takes precedence, so the option is not even read once such a name
        // was found.
        if (logg->fromenviron == LOGG_NAME_NORMAL)
            newname.s = pdc_get_opt_filename(pdc, "filename", resopt);
        named = newname.s != nullptr;
        if (pdc_get_optvalues("stringformat", resopt, &inum, nullptr))
            logg->strform = inum;
        if (pdc_get_optvalues("stringlimit", resopt, &inum, nullptr))
            logg->maxchar = inum;

        char **pairs;
        int npairs = pdc_get_optvalues("classes", resopt, nullptr, &pairs);
        if (npairs > 0)
            set_classes(pdc, logg, pairs, npairs);
    }

    /* the name of the log file */
    if (newname.s == nullptr) {
        if (logg->filename != nullptr) {
            newname.s = pdc_strdup(pdc, logg->filename);
            newprivate = logg->privatefile;
            // First call with an environment name. Dropping the stored copy keeps the comparison
            // below from treating the file as already in use, so that it is really opened.
            if (logg->fromenviron == LOGG_NAME_ENV_PENDING) {
                logg->fromenviron = LOGG_NAME_ENV_USED;
                pdc_free(pdc, logg->filename);
                logg->filename = nullptr;
                newprivate = false;
            }
        } else if (enable) {
            // No name from any source: fall back to the private default file, but only if logging
            // is wanted at all.
            bool usable;
            std::string def = default_filename(pdc, &usable);
            if (!usable) {
                logg->enabled = pdc_false;
                refuse_logfile(pdc, def.c_str());
                return;
            }
            newname.s = pdc_strdup(pdc, def.c_str());
            newprivate = true;
        } else {
            logg->enabled = pdc_false;
            return;
        }
    }

    // Has to be written while logging is still enabled, so before the flag changes below.
    if (logg->enabled && logg->header && !enable && !pdc->smokerun)
        logg_write(pdc, "\n%s\n", separstr);

    // Same file as before: only the switch changes. The file is not reopened or removed, and no
    // second header appears. After "disable" a later call without that option continues the same
    // log.
    if (logg->filename != nullptr && std::strcmp(newname.s, logg->filename) == 0) {
        logg->enabled = enable ? pdc_true : pdc_false;
        return;
    }

    /* finish the old file */
    if (logg->filename != nullptr && !is_stdname(logg->filename)) {
        // The old file ends with the date and time. This must precede close_logfile and the
        // clearing of enabled, as either would suppress the line.
        if (logg->enabled)
            logg_datetime(pdc);
    }
    close_logfile(logg);
    // Stays off until the new file has been opened, so that the failure path below leaves logging
    // disabled.
    logg->enabled = pdc_false;

    // Standard streams have no file to delete. This runs before the file is opened, so the new log
    // starts empty.
    if (remove && !is_stdname(newname.s) && logg->fromenviron != LOGG_NAME_ENV_USED) {
        const char *rname = newname.s;
        if (pdc_is_utf8_bom(rname))
            rname += 3;
        std::remove(rname);
    }

    pdc_free(pdc, logg->filename);
    logg->filename = newname.release();
    logg->privatefile = newprivate;

    /* opened at once; with flush only tried, so that a file that can't be
     * written is reported now rather than lost at every output */
    {
        // This also creates the file if it does not exist.
        logg->fp = open_logfile(logg->filename, logg->privatefile);
        if (logg->fp == nullptr) {
            /* forget the name, so that the next call tries again */
            owned_string failed(pdc);
            // The name moves to a local owner, so it stays valid for the message and is freed
            // afterwards, also when pdc_error raises.
            failed.s = logg->filename;
            logg->filename = nullptr;
            logg->privatefile = false;
            // A file the client asked for in this call is an error. For an environment, default or
            // earlier name the library carries on without a log.
            if (named)
                pdc_error<PDC_E_IO_WROPEN>(pdc, "log ", failed.s);
            refuse_logfile(pdc, failed.s);
            return;
        }
        if (logg->flush)
            close_logfile(logg);
    }
    logg->enabled = enable ? pdc_true : pdc_false;

    if (logg->enabled && logg->header && pdc->prodname != nullptr && !pdc->smokerun)
        write_header(pdc, logg);
}

// Sets the flag whether or not a variable is found, so that pdc_enter_api_logg consults the
// environment only once. The result points into the environment: it must not be freed, and changes
// to the environment may invalidate it.
const char *pdc_get_logg_options(pdc_core *pdc)
{
    pdc->loggenv = pdc_true;
    if (pdc->prodname == nullptr)
        return nullptr;
    const char *envopt = std::getenv(env_name(pdc, "LOGGING").c_str());
    if (envopt == nullptr || *envopt == 0)
        return nullptr;
    return envopt;
}

void pdc_delete_logg(pdc_core *pdc)
{
    pdc_loggdef *logg = get_logg(pdc);
    if (logg == nullptr)
        return;
    logg->enabled = pdc_false;
    close_logfile(logg);
    pdc_free(pdc, logg->filename);
    // Detached before the record is freed, so that anything logged from then on finds no record
    // instead of freed memory.
    pdc->logg = nullptr;
    pdc_free(pdc, logg);
}

/* ---------------------------------------------------------------------- */
/* API transcript                                                          */

pdc_bool pdc_enter_api_logg(pdc_core *pdc, const char *funame, pdc_bool enter_api,
                            const char *fmt, ...)
{
    // Comes first, so that a refused call leaves no trace in the log.
    if (enter_api && !pdc_enter_api(pdc, funame))
        return pdc_false;

    // The environment is read at the first API call and not when the core is created. The flag is
    // set before the options are processed.
    if (!pdc->loggenv) {
        const char *envopts = pdc_get_logg_options(pdc);
        if (envopts != nullptr)
            pdc_set_logg_options(pdc, envopts);
    }

    if (pdc_logg_is_enabled(pdc, 1, trc_api)) {
        const char *name = funame != nullptr ? funame : "";
        if (pdc_logg_is_enabled(pdc, 2, trc_api)) {
            // The leading newline is printed ahead of the time stamp, which would otherwise end up
            // on the line before the function name.
            if (name[0] == '\n') {
                pdc_logg(pdc, "\n");
                name++;
            }
            pdc_logg_timestamp(pdc);
        }
        pdc_logg(pdc, "%s", name);
        if (fmt != nullptr) {
            va_list ap;
            va_start(ap, fmt);
            pdc_logg_output(pdc, fmt, ap);
            va_end(ap);
        }
    }
    return pdc_true;
}

void pdc_logg_exit_api(pdc_core *pdc, pdc_bool cleanup, const char *fmt, ...)
{
    if (fmt != nullptr && pdc_logg_is_enabled(pdc, 1, trc_api)) {
        va_list ap;
        va_start(ap, fmt);
        pdc_logg_output(pdc, fmt, ap);
        va_end(ap);
    }
    // Independent of logging, so temporary memory is cleaned up even when nothing is written.
    if (cleanup)
        pdc_tmlist_cleanup(pdc);
}

void pdc_warning(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                 const char *parm3, const char *parm4)
{
    if (!pdc->smokerun)
        pdc_set_warnmsg(pdc, errnum, parm1, parm2, parm3, parm4);
}

/* ---------------------------------------------------------------------- */
/* dumps                                                                   */

static const char hexdigits[] = "0123456789ABCDEF";

static bool logg_on(pdc_core *pdc)
{
    pdc_loggdef *logg = get_logg(pdc);
    return logg != nullptr && logg->enabled;
}

// Treats bytes as Latin-1: 0x7F .. 0x9F are control characters and are shown as a dot in the
// dumps.
static bool dump_isprint(int c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
}

static void put_hex2(std::string &s, int b)
{
    s += hexdigits[(b >> 4) & 0xF];
    s += hexdigits[b & 0xF];
}

void pdc_logg_hexdump(pdc_core *pdc, const char *msg, const char *prefix,
                      const char *text, int len)
{
    if (!logg_on(pdc) || text == nullptr || len <= 0)
        return;
    if (prefix == nullptr)
        prefix = "";
    if (msg == nullptr)
        msg = "";

    // A single byte fits on the message line, for example 41 'A'.
    if (len == 1) {
        // The cast to an unsigned byte matters where char is signed: 0xE9 would otherwise become
        // negative and print as more than two digits.
        int b = static_cast<pdc_byte>(text[0]);
        pdc_logg(pdc, "%s%s: %02X '%c'\n", prefix, msg, b, dump_isprint(b) ? b : '.');
        return;
    }

    pdc_logg(pdc, "%s%s:\n", prefix, msg);
    for (int i = 0; i < len; i += 16) {
        std::string line = prefix;
        for (int k = 0; k < 16; k++) {
            if (i + k < len) {
                put_hex2(line, static_cast<pdc_byte>(text[i + k]));
                line += ' ';
            } else {
                // Three blanks take the place of two digits and a space, so the text column of a
                // short last row lines up with the others.
                line += "   ";
            }
        }
        line += ' ';
        for (int k = 0; k < 16; k++) {
            if (i + k < len) {
                int b = static_cast<pdc_byte>(text[i + k]);
                line += dump_isprint(b) ? static_cast<char>(b) : '.';
            } else {
                line += "   ";
            }
        }
        line += '\n';
        // The dumped text may contain percent signs, so it must not serve as the format.
        pdc_logg(pdc, "%s", line.c_str());
    }
}

// Prints the highest byte first, so the rows read like one large number. Up to four bytes follow
// the message on the same line, more start on a new one.
void pdc_logg_bitarr(pdc_core *pdc, const char *msg, const char *prefix,
                     const pdc_byte *bitarr, int nbytes)
{
    if (!logg_on(pdc) || bitarr == nullptr || nbytes <= 0)
        return;
    if (prefix == nullptr)
        prefix = "";
    if (msg == nullptr)
        msg = "";

    std::string out = std::string(prefix) + msg + ":";
    out += nbytes > 4 ? std::string("\n") + prefix : " ";

    // The incomplete row comes first, so that the remaining rows are full. Six bytes give a row
    // with bytes 5 and 4 and then one with bytes 3 to 0.
    int first = nbytes % 4 ? nbytes % 4 : 4;   /* bytes of the first row */
    int hi = nbytes - 1;                        /* highest byte not yet printed */
    bool firstrow = true;
    while (hi >= 0) {
        int rowbytes = firstrow ? first : 4;
        if (!firstrow)
            out += std::string(prefix);
        // Each missing byte takes nine columns, eight bits and a bar, which keeps the low bytes
        // aligned with the rows below.
        out += std::string(static_cast<size_t>(9 * (4 - rowbytes)), ' ');
        out += '|';
        for (int b = hi; b > hi - rowbytes; b--) {
            for (int bit = 7; bit >= 0; bit--)
                out += (bitarr[b] >> bit) & 1 ? '1' : '0';
            out += '|';
        }
        out += "  x";
        // Missing high bytes appear as zeros, so the hexadecimal value has eight digits in every
        // row.
        for (int k = 0; k < 4 - rowbytes; k++)
            out += "00";
        for (int b = hi; b > hi - rowbytes; b--)
            put_hex2(out, bitarr[b]);
        out += '\n';
        hi -= rowbytes;
        firstrow = false;
    }
    pdc_logg(pdc, "%s", out.c_str());
}

void pdc_logg_unitext(pdc_core *pdc, const pdc_ushort *ustext, int len,
                      pdc_bool newline)
{
    if (!logg_on(pdc))
        return;

    std::string out = "\"";
    for (int i = 0; ustext != nullptr && i < len; i++) {
        unsigned uv = ustext[i];
        if (uv > 0xFF) {
            out += "\\u";
            put_hex2(out, static_cast<int>(uv >> 8));
            put_hex2(out, static_cast<int>(uv & 0xFF));
        } else if (uv < 0x20) {
            const char *esc = nullptr;
            switch (uv) {
            case 7: esc = "\\a"; break;
            case 8: esc = "\\b"; break;
            case 9: esc = "\\t"; break;
            case 10: esc = "\\n"; break;
            case 11: esc = "\\v"; break;
            case 12: esc = "\\f"; break;
            case 13: esc = "\\r"; break;
            case 27: esc = "\\e"; break;
            default: break;
            }
            if (esc != nullptr) {
                out += esc;
            } else {
                out += "\\x";
                put_hex2(out, static_cast<int>(uv));
            }
        } else if (uv >= 0x7F && uv <= 0x9F) {
            out += "\\x";
            put_hex2(out, static_cast<int>(uv));
        } else {
            out += static_cast<char>(uv);
        }
    }
    out += '"';
    if (newline)
        out += '\n';
    pdc_logg(pdc, "%s", out.c_str());
}

void pdc_logg_unichar(pdc_core *pdc, int unichar, pdc_bool kfill, pdc_bool newline)
{
    if (!logg_on(pdc))
        return;

    if (unichar < 0x10000) {
        pdc_logg(pdc, "U+%04X", unichar);
        // The bracketed character takes four columns, the same as the blanks written for kfill, so
        // columns of code points stay aligned.
        if (unichar < 0x100 && dump_isprint(unichar))
            pdc_logg(pdc, " [%c]", unichar);
        else if (kfill)
            pdc_logg(pdc, "    ");
    } else {
        pdc_logg(pdc, "U+%05X", unichar);
    }
    if (newline)
        pdc_logg(pdc, "\n");
}
