/* Library object PDF_s and the frame every public PDF_ function runs through.
 *
 * Wrapper pattern (no C++ exception ever leaves a public function):
 *
 *     int PDF_begin_document(PDF *p, const char *filename, int len,
 *                            const char *optlist)
 *     {
 *         static const char fn[] = "\nPDF_begin_document";
 *         int retval = -1;
 *
 *         PDF_API_TRY(p) {
 *             if (pdf_enter_api(p, fn, pdf_state_object,
 *                     "(p_%p, \"%T\", /\*c*\/%d, \"%T\")\n", (void *) p,
 *                     filename, len, len, optlist, 0))
 *                 retval = pdf__begin_document(p, filename, len, optlist);
 *         } PDF_API_CATCH;
 *         return pdf_exit_boolean_api(p, retval);
 *     }
 *
 * pdf_enter_api may itself raise (error 2100 for a wrong scope), so it
 * stands inside the try.  PDF_API_CATCH catches pdc_exception and anything
 * else; after the catch block has ended, pdf_api_exception resumes the
 * client's setjmp frame (siglongjmp) when an external frame is innermost.
 * Locals of a wrapper must be trivially destructible, since that jump
 * leaves the wrapper's stack frame without unwinding it.  With no frame
 * open at all the core has already called the error handler; a caught
 * exception then means an error raised while another one was pending, and
 * the wrapper returns its neutral value.
 *
 * Handle arguments: pdf_handle_in (minus 1 in positive-handle mode).
 * Handle results: pdf_exit_handle_api; 1/0/-1 results: pdf_exit_boolean_api;
 * strings: pdf_exit_string_api after logging; other results are logged with
 * pdc_logg_exit_api (core, release flag, "[%d]\n" or "[%f]\n", value).
 * Secret values (passwords) are logged through pdf_logg_secret_value and
 * option lists through pdc_logg_mask_optlist.
 *
 * kestro.h may define the public types PDF and pdf_jmpbuf itself: it uses
 * the guards PDF_TYPEDEF_DEFINED and PDF_JMPBUF_DEFINED below, and declares
 * pdf_jbuf, pdf_exit_try, pdf_catch, pdf_rethrow with C linkage (they are
 * defined in p_object.cpp).  The public PDF_ functions, including PDF_new,
 * PDF_new2 and PDF_delete, are wrappers over pdf__new and pdf__delete.
 *
 * The section marked "API function table" at the end is kept by the
 * engineer of the public wrappers; everything else by the API frame.
 */
#ifndef P_INTERN_H
#define P_INTERN_H

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <new>

#include "kestro.h"
#include <string>

#include "pc_core.h"
#include "pc_geom.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_pdfout.h"
#include "pc_string.h"
#include "pc_textconv.h"

/* ---------------------------------------------------------------------- */
/* public types (kestro.h may define them first, with the same guards)     */

#ifndef PDF_TYPEDEF_DEFINED
#define PDF_TYPEDEF_DEFINED
typedef struct PDF_s PDF;
#endif

#ifndef PDF_JMPBUF_DEFINED
#define PDF_JMPBUF_DEFINED
/* The binding's try level: sigsetjmp/setjmp on jbuf of pdf_jbuf's result. */
typedef struct pdf_jmpbuf_s {
    jmp_buf jbuf;
} pdf_jmpbuf;
#endif

/* client procedures of PDF_new2 */
typedef void (*pdf_errhandler_fp)(PDF *p, int type, const char *msg);
typedef void *(*pdf_alloc_fp)(PDF *p, size_t size, const char *caller);
typedef void *(*pdf_realloc_fp)(PDF *p, void *mem, size_t size, const char *caller);
typedef void (*pdf_free_fp)(PDF *p, void *mem);

/* ---------------------------------------------------------------------- */
/* versions                                                                */

#define PDF_PRODUCTNAME   "Kestro"
#define PDF_SHORTVERSION  "8"
#define PDF_VERSIONSTRING "8.0.6p1"
#define PDF_MAJORVERSION  8
#define PDF_MINORVERSION  0
#define PDF_REVISION      6

#define PDF_MAGIC 0x126960A1u

/* ---------------------------------------------------------------------- */
/* scopes: bit values of pdf_scope_keylist                                 */

enum pdf_state {
    pdf_state_object = 1,
    pdf_state_document = 2,
    pdf_state_page = 4,
    pdf_state_pattern = 8,
    pdf_state_template = 16,
    pdf_state_path = 32,
    pdf_state_font = 64,
    pdf_state_glyph = 128,
    pdf_state_glyphignore = 256,
    pdf_state_error = 512
};

/* page, pattern, template, glyph */
#define pdf_state_content \
    (pdf_state_page | pdf_state_pattern | pdf_state_template | pdf_state_glyph)
/* every scope but error */
#define pdf_state_all 511
/* every scope but object and error */
#define pdf_state_allbutobject 510

#define PDF_SCOPE_STACK_SIZE 4

extern const pdc_keyconn pdf_scope_keylist[];

/* ---------------------------------------------------------------------- */
/* keyword lists                                                           */

extern const pdc_keyconn pdf_errpol_keylist[];          /* legacy -1 .. 2 */
extern const pdc_keyconn pdf_renderingintent_pdfkeylist[];
extern const pdc_keyconn pdf_usebox_keylist[];
extern const pdc_keyconn pdf_textformat_keylist[];      /* without utf32 */
extern const pdc_keyconn pdf_glyphcheck_keylist[];

enum pdf_errpol {
    errpol_legacy = -1,
    errpol_return = 0,
    errpol_exception = 1,
    errpol_forced = 2
};

/* PDF version codes (version x 100 plus extension level) */
#define PDF_1_3 130
#define PDF_1_4 140
#define PDF_1_5 150
#define PDF_1_6 160
#define PDF_1_7 170
#define PDF_1_7EXT3 173
#define PDF_1_7EXT8 178
#define PDF_2_0 200

/* ---------------------------------------------------------------------- */
/* records of other subsystems (defined by them)                           */

struct fnt_cmapstack;
struct pdf_font_options;
struct pdf_ppt;
struct pdf_dest;
struct pdf_document;
struct pdf_jov_table;
struct pdf_font;
struct pdf_extgstate;

/* Number of text-state values (selectors 0..34 of pdf_set_tstate). */
#define PDF_TSTATE_COUNT 35

/* Validity test of one handle type; registered by the subsystem that owns
 * the objects of that type (pdf_register_handle_check).  Types without a
 * test have no valid handles, except those that accept only 0. */
typedef pdc_bool (*pdf_handle_check_fp)(PDF *p, int handle);

/* ---------------------------------------------------------------------- */
/* the library object                                                      */

struct PDF_s {
    pdc_uint32 check_word;            /* PDF_MAGIC while alive */
    pdf_free_fp client_free;
    pdc_core *core;
    pdf_alloc_fp client_alloc;        /* the client's, or the default */
    pdf_realloc_fp client_realloc;

    int compatibility;                /* pdf_version_code; 170 */
    int errorpolicy;                  /* pdf_errpol; -1 */

    /* PDF/A and PDF/X conformance of the document */
    int pdfa;
    int pdfx;
    int pdfx_year;                    /* 2001 */

    int scope_stack[PDF_SCOPE_STACK_SIZE];
    int scope_top;

    /* try level that a wrapper resumed with siglongjmp; -1: none */
    int jumped_level;

    pdf_document *document;           /* document being written */
    void *doc_pages;                  /* page tree */

    pdf_errhandler_fp client_handler;
    void *client_data;

    pdf_jov_table *jov_table;         /* imported documents */
    int jovusebox;
    pdc_bool jovstrict;

    int hypertextencoding;            /* -9: not yet resolved */
    int hypertextformat;              /* pdc_auto */
    int hypertextcodepage;
    pdc_bool usercoordinates;
    pdc_bool usehypertextencoding;

    pdc_output *output;
    fnt_cmapstack *cmap_stack;

    /* handle validity tests by handle type (index: type code) */
    pdf_handle_check_fp handle_checks[PDC_OT_LASTHANDLE + 1];

    /* string lists kept alive for the client */
    char ***stringlists;
    int stringlists_capacity;
    int stringlists_number;
    int *stringlistsizes;
    int utilstrlist_index;            /* -1: none */
    int utilstring_number;

    /* the document's extended graphics states; the handle is the index */
    pdf_extgstate *extgstates;
    int extgstates_capacity;
    int extgstates_number;

    pdf_ppt *page_state;              /* current page or content */
    double y_direction;               /* -1.0 in top-down coordinates */
    int renderingintent;
    pdc_bool preserveoldpantonenames;
    pdc_bool spotcolorlookup;         /* 1 */

    pdf_font_options *font_defaults;
    int glyphcheck;                   /* -2 */
    int textformat;                   /* pdc_auto */
    pdc_bool kerning;                 /* 1 */

    /* text-state values kept by the object until a text state exists */
    double tstate_defaults[PDF_TSTATE_COUNT];

    /* scratch strings of the text conversions */
    pdc_us *uscratch1;
    pdc_us *uscratch2;
    pdc_bs *bscratch;

    pdc_memstream memstream;          /* freed at deletion when data is set */

    pdc_byte debug_flags[256];        /* 'F', 'I', 'e' set */
    pdc_bool autospace;
    pdc_bool avoiddatestamp;

    pdf_dest *bookmark_dest;
    char *launch_parameters;
    char *launch_operation;
    char *launch_defaultdir;

    /* viewer preferences given through deprecated parameters, kept until
     * the document takes them (space-separated option list, owned) */
    char *viewerpreferences;
};

/* ---------------------------------------------------------------------- */
/* raising                                                                 */

/* pdc_error that never returns: an error dropped because another one is
 * pending still leaves the raising function, so no caller goes on with a
 * bad value. */
[[noreturn]] inline void pdf_raise(pdc_core *pdc, int errnum, const char *parm1 = nullptr,
                                   const char *parm2 = nullptr, const char *parm3 = nullptr,
                                   const char *parm4 = nullptr)
{
    pdc_error(pdc, errnum, parm1, parm2, parm3, parm4);
    throw pdc_exception{errnum};
}

/* ---------------------------------------------------------------------- */
/* creation and deletion (p_object.cpp)                                    */

/* the library's messages 2000..3999 (p_errors.cpp) */
extern const pdc_error_info pdf_errors[];
extern const int pdf_errors_count;

PDF *pdf__new(pdf_errhandler_fp errorhandler, pdf_alloc_fp allocproc,
              pdf_realloc_fp reallocproc, pdf_free_fp freeproc, void *opaque);
void pdf__delete(PDF *p);

/* ---------------------------------------------------------------------- */
/* the API frame (p_object.cpp)                                            */

/* 1 when p is a live library object; else the invalid-context message on
 * standard error and 0. */
pdc_bool pdf__check_context(PDF *p);

/* Full entry: context check, error state, API log line, scope check.
 * 1: go on; 0: return the neutral value (refused, or ignored in the
 * glyphignore scope).  Raises 2100 for a wrong scope. */
pdc_bool pdf_enter_api(PDF *p, const char *funame, int scopemask, const char *fmt, ...);
/* Entry without scope check and error-state test (delete, error queries). */
pdc_bool pdf_enter_api_simple(PDF *p, const char *funame, const char *fmt, ...);

int pdf_exit_handle_api(PDF *p, int handle);
int pdf_exit_boolean_api(PDF *p, int retval);
const char *pdf_exit_string_api(PDF *p, const char *str);

/* Handle argument as the library sees it (minus 1 in positive-handle mode). */
inline int pdf_handle_in(PDF *p, int handle)
{
    return (p != nullptr && p->core != nullptr && p->core->hastobepos) ? handle - 1 : handle;
}
/* Handle result as the client sees it (plus 1 in positive-handle mode). */
inline int pdf_handle_out(PDF *p, int handle)
{
    return (p != nullptr && p->core != nullptr && p->core->hastobepos) ? handle + 1 : handle;
}

const char *pdf_current_scope(PDF *p);
int pdf_get_scope(PDF *p);                  /* bit value of the current scope */
void pdf_set_scope(PDF *p, int scope);      /* replaces the top entry */
void pdf_push_scope(PDF *p, int scope);     /* 2910 when full */
void pdf_pop_scope(PDF *p);                 /* 2912 at the bottom entry */
#define PDF_GET_STATE(p) pdf_get_scope(p)
#define PDF_SET_STATE(p, s) pdf_set_scope((p), (s))

void pdf_logg_is_deprecated(PDF *p, const char *funame, int version);
void pdf_logg_is_unsupported(PDF *p, const char *funame);
void pdf_missing_parameter(PDF *p, const char *funame, const char *argname);

/* "***" for a secret parameter or option name (passwords), else value. */
const char *pdf_logg_secret_value(const char *name, const char *value);

/* After a wrapper's catch block: resumes the client's external try level
 * (siglongjmp) when it is innermost.  kind: 1 library exception, 2 out of
 * memory (std::bad_alloc, raised as 1000 first), 3 any other exception
 * (raised as 1926 first). */
#define PDF_EXC_LIBRARY 1
#define PDF_EXC_NOMEM 2
#define PDF_EXC_OTHER 3
void pdf_api_exception(PDF *p, int kind);

#define PDF_API_TRY(p)                                                     \
    {                                                                      \
        PDF *pdf_api_p_ = (p);                                             \
        int pdf_api_caught_ = 0;                                           \
        try

#define PDF_API_CATCH                                                      \
        catch (const pdc_exception &) { pdf_api_caught_ = PDF_EXC_LIBRARY; } \
        catch (const std::bad_alloc &) { pdf_api_caught_ = PDF_EXC_NOMEM; }  \
        catch (...) { pdf_api_caught_ = PDF_EXC_OTHER; }                   \
        if (pdf_api_caught_ != 0)                                          \
            pdf_api_exception(pdf_api_p_, pdf_api_caught_);                \
    }

/* ---------------------------------------------------------------------- */
/* try entry points of bindings (p_object.cpp; public, C linkage)          */

extern "C" {
pdf_jmpbuf *pdf_jbuf(PDF *p);
int pdf_exit_try(PDF *p);
int pdf_catch(PDF *p);
void pdf_rethrow(PDF *p);
}

/* ---------------------------------------------------------------------- */
/* handles, error policy, string lists, conversions (p_handle.cpp,         */
/* p_hyper.cpp)                                                            */

int pdf_check_opt_handle(void *opaque, int handle, int type);
void pdf_check_handle(PDF *p, int handle, int type);
void pdf_register_handle_check(PDF *p, int type, pdf_handle_check_fp check);

int pdf_get_errorpolicy(PDF *p, pdc_resopt *resopts, int verrpol);

/* Output intent and default colour spaces against the colour space of a
 * transparency group (1 DeviceGray, 2 DeviceRGB, 3 DeviceCMYK; page: the
 * group of a page).  A refusal sets the message (2762 to 2774, 3340)
 * without raising it. */
pdc_bool pdf_oi_grayscale_compatible(PDF *p);
pdc_bool pdf_oi_rgb_compatible(PDF *p);
pdc_bool pdf_oi_cmyk_compatible(PDF *p);
pdc_bool pdf_page_has_default_cs_gray(PDF *p);
pdc_bool pdf_page_has_default_cs_rgb(PDF *p);
pdc_bool pdf_page_has_default_cs_cmyk(PDF *p);
pdc_bool pdf_transparencygroup_allowed(PDF *p, int colorspace, pdc_bool page);
pdc_bool pdf_x45_transparencygroup_allowed_generic(PDF *p, int colorspace, pdc_bool page);

void pdf_init_stringlists(PDF *p);
void pdf_cleanup_stringlists(PDF *p);
int pdf_insert_stringlist(PDF *p, char **stringlist, int ns);
int pdf_insert_utilstring(PDF *p, const char *utilstring, pdc_bool kdup);
const char *pdf_get_utilstring(PDF *p, int i);

int pdf_set_convertflags(PDF *p, int *convflags);
void pdf_prepare_name_string(PDF *p, const char *name, int len, int maxlen,
                             char **newname, int *newlen, int *encoding,
                             int *codepage);
char *pdf_convert_name(PDF *p, const char *name, int len, int flags);
char *pdf_convert_filename(PDF *p, const char *filename, int len,
                           const char *paramname, int flags);
void pdf_add_kestro_resource(PDF *p, const char *category, const char *resource);

char *pdf_convert_pdfstring(PDF *p, const char *text, int inlen, int convflags,
                            int *outlen);
char *pdf_convert_hypertext(PDF *p, const char *text, int len,
                            pdc_text_format hypertextformat, int enc, int codepage,
                            int *outlen, pdc_bool oututf8, pdc_bool verbose);
char *pdf_convert_hypertext_depr(PDF *p, const char *text, int len);
char *pdf_convert_hypertext_forxmp(PDF *p, const char *pdfstring, int len);

/* output of strings, names, file names and dates (p_hyper_out.cpp) */
void pdf_put_hypertext(PDF *p, const char *text);
void pdf_put_pdfname(PDF *p, const char *name);
void pdf_put_pdffilename(PDF *p, const char *text);
void pdf_put_pdfunifilename(PDF *p, const char *text);
void pdf_put_winfilename(PDF *p, const char *text);
/* selection: bit 0 /CreationDate, bit 1 /ModDate; the date string goes to
 * buffer (PDC_TIME_SBUF_SIZE bytes) when one is given */
void pdf_put_currentdate(PDF *p, char *buffer, int selection);
/* begins object id (0: a new one) with the resources of the current
 * content stream; layers: the optional-content properties as well */
pdc_id pdf_write_content_stream_resources(PDF *p, pdc_id id, pdc_bool layers);

/* option values (p_optvalue.cpp) */
#define PDF_HYPERTEXT_UTF8        0x100000   /* result UTF-8 with mark */
#define PDF_HYPERTEXT_KEEPLIST    0x200000   /* list kept in the string lists */
#define PDF_HYPERTEXT_UTF8_NOBOM  0x400000   /* result UTF-8 without mark */

/* first value of a name option as UTF-8 (the caller owns it), or null */
char *pdf_get_opt_utf8name(PDF *p, const char *keyword, pdc_resopt *resopts);
/* first value as an 8-bit output file name (the caller owns it), or null */
char *pdf_get_opt_filename(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                           int codepage);
/* Every value converted to PDFDocEncoding or UTF-16BE (UTF-8 with the flags
 * above); the values stay owned by the option list unless
 * PDF_HYPERTEXT_KEEPLIST hands them to the string lists. */
int pdf_get_opt_hypertext_ext(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                              int codepage, char **hypertext, char ***hypertextlist,
                              int flags);
int pdf_get_opt_hypertext(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                          int codepage, char **hypertext, char ***hypertextlist);
/* Values in UTF-16BE from the font's encoding; 2824 (field) or 2883
 * without a font. */
int pdf_get_opt_textlist(PDF *p, const char *keyword, pdc_resopt *resopts, pdf_font *font,
                         const char *fieldname, char **text, char ***textlist);
int pdf_get_hypertextencoding_opt(PDF *p, pdc_resopt *resopts, int *codepage,
                                  pdc_bool verbose);
/* the name under which an attachment file was found (the caller owns it;
 * its virtual file is locked), or null */
char *pdf_get_open_filename(PDF *p, const char *filename, pdc_off_t *size);

void pdf_check_textformat(PDF *p, pdc_text_format textformat);
void pdf_check_hypertextformat(PDF *p, pdc_text_format hypertextformat);
void pdf_check_outtextformat(PDF *p, pdc_text_format outtextformat);
void pdf_check_hypertextencoding(PDF *p, int hypertextencoding);

/* Behind the public UTF conversions; every one checks the context first
 * and gives null for an unusable object. */
const char *pdf__utf16_to_utf8(PDF *p, const char *utf16string, int len, int *size);
const char *pdf__utf32_to_utf8(PDF *p, const char *utf32string, int len, int *size);
const char *pdf__utf8_to_utf16(PDF *p, const char *utf8string, const char *format, int *size);
const char *pdf__utf8_to_utf32(PDF *p, const char *utf8string, const char *format, int *size);
const char *pdf__utf16_to_utf32(PDF *p, const char *utf16string, int len,
                                const char *format, int *size);
const char *pdf__utf32_to_utf16(PDF *p, const char *utf32string, int len,
                                const char *format, int *size);

/* Narrows UTF-16 (size 2) or UTF-32 (size 4) code units to 8 bits when
 * every unit is at most 255: the text in the core's string ring and *highchar
 * 0; else null and the first larger unit in *highchar.  Null for an unusable
 * object or a bad size. */
const char *pdf_deflate_unicode(PDF *p, const char *text, int len, int size,
                                int *highchar);

/* ---------------------------------------------------------------------- */
/* parameters (p_params.cpp)                                               */

void pdf__set_parameter(PDF *p, const char *key, const char *value);
void pdf__set_value(PDF *p, const char *key, double value);
const char *pdf__get_parameter(PDF *p, const char *key, double modifier);
double pdf__get_value(PDF *p, const char *key, double modifier);
void pdf__set_option(PDF *p, const char *optlist);

int pdf_get_index(PDF *p, const char *key, pdc_bool setpar);
pdc_bool pdf_bool_value(PDF *p, const char *key, const char *value);
/* A value as one option-list value: in braces, with every brace and the
 * backslashes before it escaped, so that it can never add options. */
std::string pdf_optlist_quote(const char *value);
double pdf_value(PDF *p, const char *key, double value, int minpdf);
double pdf_pos_value(PDF *p, const char *key, double value, int minpdf);

/* ---------------------------------------------------------------------- */
/* hook points of other subsystems                                         */
/*                                                                         */
/* Their stand-ins (p_hooks.cpp, p_stub_*.cpp) are weak definitions: the   */
/* subsystem's own definition replaces a stand-in without further change;  */
/* remove the stand-in once its subsystem defines the function.            */

#define PDF_STANDIN __attribute__((weak))

/* creation */
void pdf_init_font_options(PDF *p, pdf_font_options *fo);
void pdf_init_fonts(PDF *p);
void pdf_init_jov(PDF *p);

/* deletion */
void pdf_cleanup_document(PDF *p);
void pdf_cleanup_font_curroptions(PDF *p);
void pdf_cleanup_fonts(PDF *p);
void pdf_delete_paths(PDF *p);
void pdf_cleanup_jov(PDF *p);
void pdf_cleanup_linearization(PDF *p, pdc_bool full);

/* services the parameters and conversions call */
struct pdf_font;
void pdf_set_tstate(PDF *p, double value, int sel);
double pdf_get_tstate(PDF *p, int sel);
/* encoding number of a hypertext encoding name; -9 with 2640 set when the
 * name names none */
int pdf_get_hypertextencoding(PDF *p, const char *encoding, int *codepage,
                              pdc_bool verbose);
/* the object's hypertext encoding, resolved from "auto" on first use */
int pdf_get_hypertextencoding_param(PDF *p, int *codepage);
const char *pdf_get_encoding_name(PDF *p, int enc, pdf_font *font);
/* encoding number and code page of a font */
int pdf_font_get_encoding(PDF *p, pdf_font *font, int *codepage);

/* writer and document services of the parameters */
void pdf_set_flush(PDF *p, const char *flush);
void pdf_set_compatibility(PDF *p, const char *compatibility);
void pdf_set_pdfx(PDF *p, const char *pdfx);
void pdf_set_viewerpreference(PDF *p, const char *optlist);
void pdf_set_openaction(PDF *p, const char *openaction);
void pdf_set_openmode(PDF *p, const char *openmode);
void pdf_cleanup_destination(PDF *p, pdf_dest *dest);
pdf_dest *pdf_parse_destination_optlist(PDF *p, const char *optlist, int page,
                                        int destuse);
void pdf_set_uri(PDF *p, const char *uri);
void pdf_set_security(PDF *p, const char *key, const char *value);

/* page and graphics services (boxes: art 0, bleed 1, crop 2, media 3,
 * trim 4; colour types: gray 0, RGB 1, CMYK 2) */
void pdf_end_contents_section(PDF *p);
void pdf_begin_contents_section(PDF *p);
const pdc_rectangle *pdf_get_pagebox(PDF *p, int box);
void pdf_set_pagebox_llx(PDF *p, int box, double llx);
void pdf_set_pagebox_lly(PDF *p, int box, double lly);
void pdf_set_pagebox_urx(PDF *p, int box, double urx);
void pdf_set_pagebox_ury(PDF *p, int box, double ury);
void pdf_set_fillrule(PDF *p, const char *fillrule);
const char *pdf_get_fillrule(PDF *p);
/* "currentx", "currenty", "ctm_a" .. "ctm_f" of the current graphics state */
double pdf_get_gstate_value(PDF *p, const char *key);
void pdf_add_iccbasedcolor(PDF *p, int type, int iccprofile);
int pdf_get_iccbasedcolor(PDF *p, int type);
void pdf_set_default_colorspace(PDF *p, int type, int colorspace);
int pdf_get_default_colorspace(PDF *p, int type);
int pdf_get_icc_components(PDF *p, int iccprofile);
/* colour components of the output intent's profile; 0 without one */
int pdf_get_outputintent_components(PDF *p);
void pdf_set_transition(PDF *p, const char *transition);
void pdf_set_duration(PDF *p, double duration);

/* resource entries of the current content stream */
void pdf_write_page_fonts(PDF *p);
void pdf_write_page_colorspaces(PDF *p);
void pdf_write_page_pattern(PDF *p);
void pdf_write_page_shadings(PDF *p);
void pdf_write_xobjects(PDF *p);
void pdf_write_page_extgstates(PDF *p);
void pdf_layer_write_page_ocg_props(PDF *p);

/* font services */
void pdf_parse_font_options(PDF *p, const char *optlist);
/* "subsetlimit", "subsetminsize", "autosubsetting", "autocidfont",
 * "unicodemap" of the default font options */
double pdf_get_font_option_default(PDF *p, const char *key);
const char *pdf_get_font_char_option(PDF *p, int item);
double pdf_get_font_float_option(PDF *p, int item);
double pdf__info_font(PDF *p, int font, const char *keyword, const char *optlist);
/* "ascender", "descender", "capheight", "xheight" as fraction of the size */
double pdf_get_font_metric(PDF *p, int font, const char *key);
pdc_bool pdf_get_font_is_faked(PDF *p, int font, int mask);

/* image services */
int pdf_get_image_iccprofile(PDF *p, int image);
void pdf_get_image_size(PDF *p, int image, double *width, double *height);
void pdf_get_image_resolution(PDF *p, int image, double *resx, double *resy);
int pdf_get_image_orientation(PDF *p, int image);

/* ---------------------------------------------------------------------- */
/* API function table (kept by the engineer of the public wrappers)        */

/* document and pages (p_document.cpp, p_page.cpp) */
int pdf__begin_document(PDF *p, const char *filename, int len, const char *optlist);
void pdf__begin_document_callback(PDF *p, PDF_writeproc writeproc, const char *optlist);
void pdf__end_document(PDF *p, const char *optlist);
const char *pdf__get_buffer(PDF *p, long *size, pdc_bool api);
void pdf__begin_page_ext(PDF *p, double width, double height, const char *optlist);
void pdf__begin_page(PDF *p, double width, double height);
void pdf__end_page_ext(PDF *p, const char *optlist);
void pdf__suspend_page(PDF *p, const char *optlist);
void pdf__resume_page(PDF *p, const char *optlist);

/* graphics state, paths, extended graphics states (p_gstate.cpp,
 * p_draw.cpp, p_extgstate.cpp) */
#include "p_gstate.h"

/* colour, spot colours and ICC profiles (p_color.cpp, p_spot.cpp, p_icc.cpp) */
void pdf__setcolor(PDF *p, const char *fstype, const char *colorspace, double c1, double c2,
                   double c3, double c4);
int pdf__makespotcolor(PDF *p, const char *spotname, int reserved);
int pdf__load_iccprofile(PDF *p, const char *profilename, int len, const char *optlist);

/* end of the API function table section */

#endif
