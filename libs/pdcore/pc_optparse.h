/* Option lists: static option tables and keyword lists, the parser that
 * checks an option-list string against a table, and value fetching. */
#ifndef PC_OPTPARSE_H
#define PC_OPTPARSE_H

#include <exception>

#include "pc_core.h"

/* One word of a keyword list; a list ends with an entry whose word is null. */
struct pdc_keyconn {
    const char *word;
    int code;
};

/* Returned by the word lookups when nothing matches. */
#define PDC_NO_KEYCODE (-1234567890)

#define PDC_KEY_TERMINATE {nullptr, 0}

/* Value types of an option (the code is also the handle type for 10..29). */
typedef enum {
    PDC_OT_BOOLEAN = 0,
    PDC_OT_STRING = 1,
    PDC_OT_KEYWORD = 2,
    PDC_OT_INTEGER = 3,
    PDC_OT_FLOAT = 4,
    PDC_OT_DOUBLE = 5,
    PDC_OT_SCALAR = 6,
    PDC_OT_UNICODE = 7,
    PDC_OT_POLYLINE = 8,
    PDC_OT_UNUSED9 = 9,
    PDC_OT_3DDATAHANDLE = 10,
    PDC_OT_3DVIEWHANDLE = 11,
    PDC_OT_ACTIONHANDLE = 12,
    PDC_OT_BOOKMARKHANDLE = 13,
    PDC_OT_COLORHANDLE = 14,
    PDC_OT_DOCUMENTHANDLE = 15,
    PDC_OT_FOLDERHANDLE = 16,
    PDC_OT_FONTHANDLE = 17,
    PDC_OT_GSTATEHANDLE = 18,
    PDC_OT_ICCPROFILEHANDLE = 19,
    PDC_OT_IMAGEHANDLE = 20,
    PDC_OT_LAYERHANDLE = 21,
    PDC_OT_PAGEHANDLE = 22,
    PDC_OT_PATHHANDLE = 23,
    PDC_OT_PATTERNHANDLE = 24,
    PDC_OT_SHADINGHANDLE = 25,
    PDC_OT_TABLEHANDLE = 26,
    PDC_OT_TEMPLATEHANDLE = 27,
    PDC_OT_TEXTFLOWHANDLE = 28,
    PDC_OT_STRINGHANDLE = 29
} pdc_opttype;

#define PDC_OT_FIRSTHANDLE PDC_OT_3DDATAHANDLE
#define PDC_OT_LASTHANDLE PDC_OT_STRINGHANDLE

/* Bytes per value of each type code 0..29. */
extern const int pdc_typesizes[30];

/* Handle kinds by type code (10..29). */
extern const pdc_keyconn pdc_handletypes[];

/* Option flags. */
#define PDC_OF_NONZERO        0x00000001u
#define PDC_OF_NOBLANKS       0x00000002u
#define PDC_OF_REQUIRED       0x00000004u
#define PDC_OF_ORVALUES       0x00000008u
#define PDC_OF_KEYWORDSONLY   0x00000010u
#define PDC_OF_YIELDS         0x00000020u
#define PDC_OF_RELATIVE       0x00000040u
#define PDC_OF_SPECIAL        0x00000080u
#define PDC_OF_NEEDSPREV      0x00000200u
#define PDC_OF_DEPRECATED8    0x00000400u
#define PDC_OF_EVENCOUNT      0x00000800u
#define PDC_OF_ODDCOUNT       0x00001000u
#define PDC_OF_PDF13          0x00002000u
#define PDC_OF_PDF14          0x00004000u
#define PDC_OF_PDF15          0x00008000u
#define PDC_OF_PDF16          0x00010000u
#define PDC_OF_PDF17          0x00020000u
#define PDC_OF_PDF17EXT3      0x00040000u
#define PDC_OF_PDF20          0x00080000u
#define PDC_OF_CASESENSITIVE  0x00100000u
#define PDC_OF_PERCENT        0x00200000u
#define PDC_OF_KEEPTEXT       0x00400000u
#define PDC_OF_PAIRS          0x00800000u
#define PDC_OF_FILENAME       0x01000000u
#define PDC_OF_BOX            0x02000000u
#define PDC_OF_PERCENTRANGE   0x04000000u
#define PDC_OF_FIRSTKEYWORD   0x08000000u
#define PDC_OF_CLOSED         0x10000000u
#define PDC_OF_BEZIER         0x20000000u
#define PDC_OF_CIRCLE         0x40000000u
#define PDC_OF_DEPRECATED7    0x80000000u

/* One option of an option table; a table ends with PDC_OPT_TERMINATE. */
struct pdc_defopt {
    const char *name;
    int type;                    /* pdc_opttype */
    pdc_uint32 flags;            /* PDC_OF_... */
    int minnum;                  /* minimum number of values */
    int maxnum;                  /* maximum number of values */
    double minval;               /* value, length or code range */
    double maxval;
    const pdc_keyconn *keylist;  /* keywords, or symbolic names of numbers */
};

#define PDC_OPT_TERMINATE {nullptr, 0, 0u, 0, 0, 0.0, 0.0, nullptr}

/* Common limits for option tables. */
#ifndef PDC_FLOAT_MAX
#define PDC_FLOAT_MAX 1e18
#endif
#ifndef PDC_FLOAT_MIN
#define PDC_FLOAT_MIN (-1e18)
#endif
#ifndef PDC_INT_MAX
#define PDC_INT_MAX 2147483647
#endif
#ifndef PDC_USHRT_MAX
#define PDC_USHRT_MAX 65535
#endif
#ifndef PDC_FILENAMELEN
#define PDC_FILENAMELEN 1024
#endif

/* Number of value positions that can carry a percentage or relative mark. */
#define PDC_MAX_MARKED_VALUES 256

/* Parts of the last fetched option that pdc_save_lastopt hands over. */
typedef enum {
    PDC_OS_ALL = 1,
    PDC_OS_FIRSTSTRING = 2,
    PDC_OS_KEPTTEXT = 4
} pdc_optsave;

/* A parsed option list (temporary memory of the core). */
struct pdc_resopt;

/* Character callback record handed on to the Unicode-value conversion. */
struct pdc_char_callback;

pdc_resopt *pdc_parse_optionlist_ext(pdc_core *pdc, const char *optlist,
                                     const pdc_defopt *defopt,
                                     pdc_char_callback *charref, pdc_bool verbose);
/* Sorts the rows of a table by name (the terminator left out and put back),
 * which spares the parser sorting its result per call; a table whose
 * order decides a look-up (two rows of one name, a row named "no" and a
 * boolean's name, rows with final checks) is left as it is. */
void pdc_sort_option_table(pdc_defopt *rows, int count);

pdc_resopt *pdc_parse_optionlist(pdc_core *pdc, const char *optlist,
                                 const pdc_defopt *defopt, pdc_bool verbose);

/* Raises 1432 for the first option given in a parsed list whose version
 * the core's compatibility does not reach, as the parser does when it
 * meets the option: for a list that settles the compatibility itself,
 * parsed at the highest version and checked once the version is settled. */
void pdc_check_optversions(pdc_core *pdc, pdc_resopt *resopt);

int pdc_get_optvalues(const char *keyword, pdc_resopt *resopt, void *lvalues,
                      char ***mvalues);
void *pdc_save_lastopt(pdc_resopt *resopt, int flags);
int pdc_is_lastopt_utf8(pdc_resopt *resopt);
int pdc_is_lastopt_percent(pdc_resopt *resopt, int ind);
int pdc_is_lastopt_relative(pdc_resopt *resopt, int ind);
int pdc_has_special_options(pdc_resopt *resopt);
char *pdc_get_opt_filename(pdc_core *pdc, const char *keyword, pdc_resopt *resopt);
int pdc_get_opt_utf8strings(pdc_core *pdc, const char *keyword, pdc_resopt *resopt,
                            int flags, char ***strings);

void pdc_cleanup_optionlist(pdc_core *pdc, pdc_resopt *resopt);
void pdc_cleanup_optionlist_tmp(void *opaque, void *mem);
void pdc_cleanup_optstringlist(pdc_core *pdc, char **stringlist, int ns);

/* A parsed option list freed when the scope ends.  While an error leaves
 * the scope the list is left to the temporary-memory list, which frees it
 * with the rest of the call's temporary memory. */
class pdc_optlist_guard {
public:
    /* parses a non-empty list with the table; a null or empty one gives
     * none (get() is null) */
    pdc_optlist_guard(pdc_core *pdc, const char *optlist, const pdc_defopt *table)
        : pdc_(pdc), exceptions_(std::uncaught_exceptions())
    {
        if (optlist != nullptr && *optlist != 0)
            res_ = pdc_parse_optionlist(pdc, optlist, table, pdc_true);
    }
    /* takes a list parsed already */
    pdc_optlist_guard(pdc_core *pdc, pdc_resopt *parsed)
        : pdc_(pdc), res_(parsed), exceptions_(std::uncaught_exceptions())
    {
    }
    ~pdc_optlist_guard()
    {
        if (std::uncaught_exceptions() == exceptions_)
            pdc_cleanup_optionlist(pdc_, res_);
    }
    pdc_optlist_guard(const pdc_optlist_guard &) = delete;
    pdc_optlist_guard &operator=(const pdc_optlist_guard &) = delete;

    pdc_resopt *get() const { return res_; }
    explicit operator bool() const { return res_ != nullptr; }
    /* frees the list held and takes another one */
    void reset(pdc_resopt *parsed)
    {
        pdc_resopt *old = res_;
        res_ = nullptr;
        pdc_cleanup_optionlist(pdc_, old);
        res_ = parsed;
    }

private:
    pdc_core *pdc_;
    pdc_resopt *res_ = nullptr;
    int exceptions_;
};

/* PDF versions by keyword ("1.3" .. "1.7ext8", "2.0") and their codes
 * (pdf_version_code: 130 .. 200); the keyword of a code, or "Unknown PDF
 * version". */
extern const pdc_keyconn pdc_compatibility_keylist[];
const char *pdc_get_pdf_fullversion(int code);

/* Keyword lookups. */
int pdc_get_keycode(const char *keyword, const pdc_keyconn *keyconn);
int pdc_get_keycode_ci(const char *keyword, const pdc_keyconn *keyconn);
const char *pdc_get_keyword(int keycode, const pdc_keyconn *keyconn);
const char *pdc_get_int_keyword(const char *keyword, const pdc_keyconn *keyconn);
const char *pdc_get_handletype(int type);
int pdc_get_keymask_ci(pdc_core *pdc, const char *option, const char *text,
                       const pdc_keyconn *keyconn);
int pdc_optname_compare(const void *a, const void *b);

#endif
