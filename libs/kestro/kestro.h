/* Kestro PDF library: public C interface.
 *
 * Every function takes the library object first (PDF_new, PDF_new2 make
 * one, PDF_delete ends it).  Errors are raised into the innermost try level
 * that the client opened with PDF_TRY; with none open the error handler
 * given to PDF_new2 is called.  After an error has reached PDF_CATCH the
 * object refuses every call except PDF_delete and the error queries
 * (PDF_get_errnum, PDF_get_errmsg, PDF_get_apiname, PDF_get_opaque).
 *
 *     PDF *p = PDF_new();
 *     PDF_TRY(p) {
 *         ...library calls...
 *     }
 *     PDF_CATCH(p) {
 *         printf("[%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p),
 *                PDF_get_errmsg(p));
 *     }
 *     PDF_delete(p);
 *
 * Leaving a PDF_TRY block early (return, goto, break) needs PDF_EXIT_TRY
 * first.
 */
#ifndef KESTRO_H
#define KESTRO_H

#include <setjmp.h>
#include <stddef.h>

/* These three numbers and KESTRO_VERSIONSTRING describe the interface a client is compiled
   against, while PDF_get_majorversion and PDF_get_minorversion report at run time what the linked
   library is. The same 8, 0 and 6 stand in slots 1 to 3 of the function table, so a version change
   has to touch the macros and the table header together. */
#define KESTRO_PRODUCTNAME "Kestro"
#define KESTRO_MAJORVERSION 8
#define KESTRO_MINORVERSION 0
#define KESTRO_REVISION 6
/* The string is written out by hand and not built from the numbers above, so it has to be edited
   along with them. Its p1 suffix has no numeric macro, so a client that compares only the three
   numbers cannot tell 8.0.6 from 8.0.6p1. */
#define KESTRO_VERSIONSTRING "8.0.6p1"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------- */
/* types                                                                   */

#ifndef PDF_TYPEDEF_DEFINED
#define PDF_TYPEDEF_DEFINED
/* The struct is left incomplete, so a client can hold and pass a PDF pointer but can neither reach
   a field nor allocate the object itself. The guard macro lets another header supply the same
   typedef, because C before C11 rejects a repeated one. */
typedef struct PDF_s PDF;
#endif

#ifndef PDF_JMPBUF_DEFINED
#define PDF_JMPBUF_DEFINED
/* One try level of the client: setjmp on jbuf of pdf_jbuf's result. */
typedef struct pdf_jmpbuf_s {
    /* jmp_buf is an array type, which a function cannot return; wrapped in a struct, its address
       can come back from pdf_jbuf and PDF_TRY can write pdf_jbuf(p)->jbuf. The client's setjmp
       fills this buffer and an error jumps back through it, so client and library have to be built
       with the same jmp_buf layout. */
    jmp_buf jbuf;
} pdf_jmpbuf;
#endif

/* client procedures of PDF_new2 */
typedef void (*PDF_errorproc)(PDF *p, int errortype, const char *msg);
/* The extra PDF and caller arguments make this type differ from malloc, so malloc itself cannot be
   passed to PDF_new2; a client wraps it in a function of this shape. The same holds for the
   realloc and free procedures below. */
typedef void *(*PDF_allocproc)(PDF *p, size_t size, const char *caller);
typedef void *(*PDF_reallocproc)(PDF *p, void *mem, size_t size, const char *caller);
/* This procedure releases blocks that came from the allocation and reallocation procedures, so all
   three have to work on one heap. Mixing, say, a private pool for allocation with plain free here
   would corrupt memory. */
typedef void (*PDF_freeproc)(PDF *p, void *mem);

/* output of PDF_begin_document_callback and PDF_open_mem */
typedef size_t (*PDF_writeproc)(PDF *p, void *data, size_t size);
/* input of PDF_open_jov_callback */
typedef size_t (*PDF_readproc)(void *opaque, void *buffer, size_t size);
/* Unlike fseek there is no origin argument, only the offset. The offset is a long, as is the
   filesize of PDF_open_jov_callback, so where long has 32 bits the largest position that can be
   expressed is 2147483647. Neither this procedure nor the read procedure receives the PDF object;
   whatever they need has to be reachable through opaque. */
typedef int (*PDF_seekproc)(void *opaque, long offset);

/* The struct is announced here because PDF_get_api is declared long before the table is defined,
   and because the table's own PDF_get_api slot has to name the table type inside its definition. */
struct api_function_table;
typedef struct api_function_table api_function_table;

/* ---------------------------------------------------------------------- */
/* try levels                                                              */

pdf_jmpbuf *pdf_jbuf(PDF *p);
/* Needed before a jump out of a PDF_TRY body, since leaving the body early skips PDF_CATCH and
   with it the pdf_catch call that normally follows. Otherwise the try level would stay open with a
   jump buffer whose function may already have returned, and jumping to such a buffer is undefined
   behaviour. */
int pdf_exit_try(PDF *p);
/* Its result decides whether the client's handler block runs. PDF_CATCH calls it after an error
   and also after a body that ended normally, so a call does not by itself mean that something
   failed. */
int pdf_catch(PDF *p);
/* Meant for a handler that wants to pass its error on to the next outer try level. In such a
   handler, cleanup has to come before this call, because control is not expected to come back to
   the line after it. */
void pdf_rethrow(PDF *p);

/* This has to be a macro: setjmp must run in the client's own function, because a buffer filled
   inside a helper is dead once the helper returns. The macro opens a brace that only PDF_CATCH
   closes, so the two must stand in the same block. A null p skips the body. p is evaluated twice,
   so it should have no side effects. Local variables changed in the body and read after an error
   must be volatile, or their values are indeterminate after the jump. */
#define PDF_TRY(p)      if (p) { if (setjmp(pdf_jbuf(p)->jbuf) == 0)
/* The leading brace closes the one opened by PDF_TRY, so pdf_catch stands outside the test for
   null and is called even when p is null and the body was skipped. Three paths meet here: body
   finished, body left by an error, and no object at all. Nothing but the body may stand between
   the two macros. */
#define PDF_CATCH(p)    } if (pdf_catch(p))
/* Unlike PDF_TRY and PDF_CATCH this is a plain expression, so it takes a semicolon and can stand
   under an if without extra braces. */
#define PDF_RETHROW(p)  pdf_rethrow(p)
/* Call it directly before the return, goto or break, as in: if (done) { PDF_EXIT_TRY(p); return 0;
   }. The int result of pdf_exit_try is dropped unless the caller uses it. Library calls between
   this macro and the jump no longer run under the level just closed, so their errors go to an
   outer level or to the error handler. */
#define PDF_EXIT_TRY(p) pdf_exit_try(p)

/* ---------------------------------------------------------------------- */
/* the public functions                                                    */

void PDF_activate_item(PDF *p, int id);
int PDF_add_bookmark(PDF *p, const char *text, int parent, int open);
/* PDF_add_bookmark has no length, so its text has to end at the first zero byte. Here len travels
   with the text, which can then hold zero bytes as UTF-16 text does. len, parent and open are all
   ints, so a call that gives them in the wrong order still compiles. */
int PDF_add_bookmark2(PDF *p, const char *text, int len, int parent, int open);
void PDF_add_launchlink(PDF *p, double llx, double lly, double urx, double ury,
                        const char *filename);
void PDF_add_locallink(PDF *p, double llx, double lly, double urx, double ury,
                       int page, const char *optlist);
void PDF_add_nameddest(PDF *p, const char *name, int len, const char *optlist);
void PDF_add_note(PDF *p, double llx, double lly, double urx, double ury,
                  const char *contents, const char *title, const char *icon, int open);
/* Each length follows directly after its own text: contents then len_cont, title then len_title.
   icon has no length and has to be null-terminated. Moving a call from PDF_add_note to this form
   means inserting two arguments, not appending them. */
void PDF_add_note2(PDF *p, double llx, double lly, double urx, double ury,
                   const char *contents, int len_cont, const char *title,
                   int len_title, const char *icon, int open);
int PDF_add_path_point(PDF *p, int path, double x, double y, const char *type,
                       const char *optlist);
void PDF_add_pdflink(PDF *p, double llx, double lly, double urx, double ury,
                     const char *filename, int page, const char *optlist);
int PDF_add_portfolio_file(PDF *p, int folder, const char *filename, int len,
                           const char *optlist);
int PDF_add_portfolio_folder(PDF *p, int parent, const char *foldername, int len,
                             const char *optlist);
/* The column comes before the row, the reverse of the usual matrix order. table, column and row
   are all ints, so a call with the row first compiles and addresses another cell: column 2, row 5
   is written as 2, 5. */
int PDF_add_table_cell(PDF *p, int table, int column, int row, const char *text,
                       int len, const char *optlist);
int PDF_add_textflow(PDF *p, int textflow, const char *text, int len,
                     const char *optlist);
void PDF_add_thumbnail(PDF *p, int image);
void PDF_add_weblink(PDF *p, double llx, double lly, double urx, double ury,
                     const char *url);
void PDF_align(PDF *p, double dx, double dy);
void PDF_arc(PDF *p, double x, double y, double r, double alpha, double beta);
void PDF_arcn(PDF *p, double x, double y, double r, double alpha, double beta);
void PDF_attach_file(PDF *p, double llx, double lly, double urx, double ury,
                     const char *filename, const char *description,
                     const char *author, const char *mimetype, const char *icon);
/* Three of the five strings carry a length: filename, description and author. mimetype and icon
   have none and stay null-terminated. */
void PDF_attach_file2(PDF *p, double llx, double lly, double urx, double ury,
                      const char *filename, int len_filename,
                      const char *description, int len_descr, const char *author,
                      int len_auth, const char *mimetype, const char *icon);
int PDF_begin_document(PDF *p, const char *filename, int len, const char *optlist);
/* Output is handed to writeproc instead of a named file, so there is no filename.
   PDF_begin_document returns an int, but this function returns nothing, so a client has no result
   to test here and depends on its try level to learn of an error. */
void PDF_begin_document_callback(PDF *p, PDF_writeproc writeproc, const char *optlist);
void PDF_begin_font(PDF *p, const char *fontname, int len, double a, double b,
                    double c, double d, double e, double f, const char *optlist);
void PDF_begin_glyph(PDF *p, const char *glyphname, double wx, double llx,
                     double lly, double urx, double ury);
/* The returned id is what PDF_end_item and PDF_activate_item take, so the client has to keep it
   until the item is ended. PDF_begin_mc works differently: it returns nothing, and PDF_end_mc
   takes no id. */
int PDF_begin_item(PDF *p, const char *tagname, const char *optlist);
void PDF_begin_layer(PDF *p, int layer);
void PDF_begin_mc(PDF *p, const char *tagname, const char *optlist);
void PDF_begin_page(PDF *p, double width, double height);
void PDF_begin_page_ext(PDF *p, double width, double height, const char *optlist);
int PDF_begin_pattern(PDF *p, double width, double height, double xstep,
                      double ystep, int painttype);
int PDF_begin_template(PDF *p, double width, double height);
int PDF_begin_template_ext(PDF *p, double width, double height, const char *optlist);
/* No library object is passed here, nor to PDF_shutdown, PDF_get_api, PDF_get_majorversion,
   PDF_get_minorversion, PDF_new and PDF_new2. Without an object there is no PDF_TRY level to name,
   so these calls cannot be guarded by one in the way the others are. */
void PDF_boot(void);
int PDF_check_context(PDF *p);
void PDF_circle(PDF *p, double x, double y, double r);
void PDF_circular_arc(PDF *p, double x1, double y1, double x2, double y2);
void PDF_clip(PDF *p);
void PDF_close(PDF *p);
/* Fonts, images, documents, pages, tables and the rest are all identified by plain ints. The
   compiler cannot tell them apart, so handing an image number to PDF_close_font compiles, and the
   client has to keep the kinds separate itself. */
void PDF_close_font(PDF *p, int font);
void PDF_close_image(PDF *p, int image);
void PDF_close_jov(PDF *p, int doc);
void PDF_close_jov_document(PDF *p, int doc);
void PDF_close_jov_page(PDF *p, int page);
void PDF_closepath(PDF *p);
void PDF_closepath_fill_stroke(PDF *p);
void PDF_closepath_stroke(PDF *p);
void PDF_concat(PDF *p, double a, double b, double c, double d, double e, double f);
void PDF_continue_text(PDF *p, const char *text);
void PDF_continue_text2(PDF *p, const char *text, int len);
int PDF_create_3dview(PDF *p, const char *username, int len, const char *optlist);
int PDF_create_action(PDF *p, const char *type, const char *optlist);
void PDF_create_annotation(PDF *p, double llx, double lly, double urx, double ury,
                           const char *type, const char *optlist);
int PDF_create_bookmark(PDF *p, const char *text, int len, const char *optlist);
void PDF_create_field(PDF *p, double llx, double lly, double urx, double ury,
                      const char *name, int len, const char *type, const char *optlist);
void PDF_create_fieldgroup(PDF *p, const char *name, int len, const char *optlist);
int PDF_create_gstate(PDF *p, const char *optlist);
/* len belongs to filename and size to data; the two are easy to confuse because both are integers.
   data is untyped binary and may contain zero bytes, so its extent is known only from size. */
void PDF_create_pvf(PDF *p, const char *filename, int len, const void *data,
                    size_t size, const char *optlist);
int PDF_create_textflow(PDF *p, const char *text, int len, const char *optlist);
void PDF_curveto(PDF *p, double x_1, double y_1, double x_2, double y_2, double x_3,
                 double y_3);
int PDF_define_layer(PDF *p, const char *name, int len, const char *optlist);
const char *PDF_deflate_unicode(PDF *p, const char *utext, int len, int charsize,
                                int *highchar);
/* Call this after the PDF_CATCH block, as the example at the top does, and not inside the PDF_TRY
   body. PDF_CATCH passes p to pdf_catch once the body has ended, so deleting p in the body would
   hand over an object that no longer exists. It is also permitted after an error, so one call can
   serve both the good and the failed path. */
void PDF_delete(PDF *p);
void PDF_delete_path(PDF *p, int path);
int PDF_delete_pvf(PDF *p, const char *filename, int len);
void PDF_delete_table(PDF *p, int table, const char *optlist);
void PDF_delete_textflow(PDF *p, int textflow);
void PDF_draw_path(PDF *p, int path, double x, double y, const char *optlist);
void PDF_ellipse(PDF *p, double x, double y, double rx, double ry);
void PDF_encoding_set_char(PDF *p, const char *encoding, int slot,
                           const char *glyphname, int uv);
void PDF_end_document(PDF *p, const char *optlist);
void PDF_end_font(PDF *p);
void PDF_end_glyph(PDF *p);
void PDF_end_item(PDF *p, int id);
void PDF_end_layer(PDF *p);
void PDF_end_mc(PDF *p);
void PDF_end_page(PDF *p);
void PDF_end_page_ext(PDF *p, const char *optlist);
void PDF_end_pattern(PDF *p);
void PDF_end_template(PDF *p);
void PDF_end_template_ext(PDF *p, double width, double height);
void PDF_endpath(PDF *p);
void PDF_fill(PDF *p);
/* The three block fillers share the page and blockname arguments and differ in what they put in:
   an image number here, a contents number in PDF_fill_pdfblock, and text with its length in
   PDF_fill_textblock. page, image and contents are all ints, but blockname stands between them, so
   swapping the numbers is easy to overlook. */
int PDF_fill_imageblock(PDF *p, int page, const char *blockname, int image,
                        const char *optlist);
int PDF_fill_pdfblock(PDF *p, int page, const char *blockname, int contents,
                      const char *optlist);
void PDF_fill_stroke(PDF *p);
int PDF_fill_textblock(PDF *p, int page, const char *blockname, const char *text,
                       int len, const char *optlist);
int PDF_findfont(PDF *p, const char *fontname, const char *encoding, int embed);
void PDF_fit_image(PDF *p, int image, double x, double y, const char *optlist);
void PDF_fit_jov_page(PDF *p, int page, double x, double y, const char *optlist);
/* The result is a string, not a number as with many other calls. Test it with strcmp; comparing it
   to a literal with == compares addresses and not text. The same goes for PDF_fit_textflow. */
const char *PDF_fit_table(PDF *p, int table, double llx, double lly, double urx,
                          double ury, const char *optlist);
const char *PDF_fit_textflow(PDF *p, int textflow, double llx, double lly,
                             double urx, double ury, const char *optlist);
void PDF_fit_textline(PDF *p, const char *text, int len, double x, double y,
                      const char *optlist);
/* One call gives access to the whole interface, so a client that loads the library at run time has
   to look up only this symbol by name. The table is const, so a client reads its slots but does
   not replace them. */
const api_function_table *PDF_get_api(void);
const char *PDF_get_apiname(PDF *p);
const char *PDF_get_buffer(PDF *p, long *size);
const char *PDF_get_errmsg(PDF *p);
int PDF_get_errnum(PDF *p);
/* Together with PDF_get_minorversion this lets a client compare the running library with
   KESTRO_MAJORVERSION and KESTRO_MINORVERSION before it creates an object, since neither call
   needs one. */
int PDF_get_majorversion(void);
int PDF_get_minorversion(void);
/* The opaque pointer enters through PDF_new2; PDF_new has no argument for it. An error handler
   gets the PDF object but no opaque pointer of its own, and since this query stays allowed after
   an error, it is the way back to the client's data. */
void *PDF_get_opaque(PDF *p);
const char *PDF_get_parameter(PDF *p, const char *key, double modifier);
/* The length comes back through len in addition to the returned text, so a value that contains
   zero bytes can still be read in full. doc, page and reserved are ints in a row and can be
   swapped without a compiler complaint. */
const char *PDF_get_jov_parameter(PDF *p, const char *key, int doc, int page,
                                  int reserved, int *len);
double PDF_get_jov_value(PDF *p, const char *key, int doc, int page, int reserved);
double PDF_get_value(PDF *p, const char *key, double modifier);
/* The keyword selects what is reported, but every answer comes back as a double, as with the other
   PDF_info_ functions. A flag, count or handle therefore has to be converted by the caller. A
   double holds each 32-bit int exactly, so that conversion loses nothing. */
double PDF_info_font(PDF *p, int font, const char *keyword, const char *optlist);
double PDF_info_image(PDF *p, int image, const char *keyword, const char *optlist);
double PDF_info_matchbox(PDF *p, const char *boxname, int len, int num,
                         const char *keyword);
double PDF_info_path(PDF *p, int path, const char *info, const char *optlist);
double PDF_info_jov_page(PDF *p, int page, const char *keyword, const char *optlist);
double PDF_info_table(PDF *p, int table, const char *keyword);
double PDF_info_textflow(PDF *p, int textflow, const char *keyword);
double PDF_info_textline(PDF *p, const char *text, int len, const char *keyword,
                         const char *optlist);
void PDF_initgraphics(PDF *p);
void PDF_lineto(PDF *p, double x, double y);
int PDF_load_3ddata(PDF *p, const char *filename, int len, const char *optlist);
int PDF_load_font(PDF *p, const char *fontname, int len, const char *encoding,
                  const char *optlist);
int PDF_load_iccprofile(PDF *p, const char *profilename, int len, const char *optlist);
int PDF_load_image(PDF *p, const char *imagetype, const char *filename, int len,
                   const char *optlist);
int PDF_makespotcolor(PDF *p, const char *spotname, int len);
void PDF_mc_point(PDF *p, const char *tagname, const char *optlist);
void PDF_moveto(PDF *p, double x, double y);
PDF *PDF_new(void);
/* The procedures receive the object as their first argument, so one set of functions can serve
   several objects. With PDF_new the client supplies none of them, so a client that wants its own
   error handler or its own memory has to start here. */
PDF *PDF_new2(PDF_errorproc errorhandler, PDF_allocproc allocproc,
              PDF_reallocproc reallocproc, PDF_freeproc freeproc, void *opaque);
int PDF_open_CCITT(PDF *p, const char *filename, int width, int height,
                   int bitreverse, int k, int blackls1);
int PDF_open_file(PDF *p, const char *filename);
int PDF_open_image(PDF *p, const char *imagetype, const char *source,
                   const char *data, long length, int width, int height,
                   int components, int bpc, const char *params);
int PDF_open_image_file(PDF *p, const char *imagetype, const char *filename,
                        const char *stringparam, int intparam);
void PDF_open_mem(PDF *p, PDF_writeproc writeproc);
/* len comes last, after optlist, although it belongs to filename. PDF_open_jov_document has the
   usual order of filename, len, optlist. Moving a call from one to the other means swapping the
   last two arguments; the compiler reports a mix-up of a string and a number, but two literal
   zeros pass unnoticed either way. */
int PDF_open_jov(PDF *p, const char *filename, const char *optlist, int len);
/* filesize is given up front because the two procedures have no way to report it. opaque here
   belongs to this one input and is separate from the opaque pointer given to PDF_new2, so several
   inputs can be open with a different pointer each. */
int PDF_open_jov_callback(PDF *p, void *opaque, long filesize, PDF_readproc readproc,
                          PDF_seekproc seekproc, const char *optlist);
int PDF_open_jov_document(PDF *p, const char *filename, int len, const char *optlist);
int PDF_open_jov_page(PDF *p, int doc, int pagenumber, const char *optlist);
/* Arguments after pathfmt are not checked or converted to a declared type; only the default
   promotions apply, so a short arrives as int and a float as double. A long passed where an int is
   read is not corrected, so cast the arguments when their type is in doubt. */
double PDF_qorm_get_number(PDF *p, int doc, const char *pathfmt, ...);
/* The stream is binary and can contain zero bytes, so only the value stored through length tells
   where it ends. optlist stands before pathfmt because the variable arguments have to follow the
   last named parameter. */
const unsigned char *PDF_qorm_get_stream(PDF *p, int doc, int *length,
                                         const char *optlist, const char *pathfmt, ...);
const char *PDF_qorm_get_string(PDF *p, int doc, const char *pathfmt, ...);
void PDF_place_image(PDF *p, int image, double x, double y, double scale);
void PDF_place_jov_page(PDF *p, int page, double x, double y, double sx, double sy);
int PDF_process_jov(PDF *p, int doc, int page, const char *optlist);
void PDF_rect(PDF *p, double x, double y, double width, double height);
void PDF_restore(PDF *p);
void PDF_resume_page(PDF *p, const char *optlist);
void PDF_rotate(PDF *p, double phi);
void PDF_save(PDF *p);
void PDF_scale(PDF *p, double sx, double sy);
void PDF_set_border_color(PDF *p, double red, double green, double blue);
void PDF_set_border_dash(PDF *p, double b, double w);
void PDF_set_border_style(PDF *p, const char *style, double width);
void PDF_set_gstate(PDF *p, int gstate);
void PDF_set_info(PDF *p, const char *key, const char *value);
void PDF_set_info2(PDF *p, const char *key, const char *value, int len);
void PDF_set_layer_dependency(PDF *p, const char *type, const char *optlist);
void PDF_set_option(PDF *p, const char *optlist);
/* Settings come in two families: text values go through PDF_set_parameter and PDF_get_parameter,
   numbers through PDF_set_value and PDF_get_value. Both getters take a modifier argument that the
   setters lack. */
void PDF_set_parameter(PDF *p, const char *key, const char *value);
void PDF_set_text_pos(PDF *p, double x, double y);
void PDF_set_value(PDF *p, const char *key, double value);
void PDF_setcolor(PDF *p, const char *fstype, const char *colorspace, double c1,
                  double c2, double c3, double c4);
void PDF_setdash(PDF *p, double b, double w);
void PDF_setdashpattern(PDF *p, const char *optlist);
void PDF_setflat(PDF *p, double flatness);
void PDF_setfont(PDF *p, int font, double fontsize);
void PDF_setgray(PDF *p, double gray);
void PDF_setgray_fill(PDF *p, double gray);
void PDF_setgray_stroke(PDF *p, double gray);
void PDF_setlinecap(PDF *p, int linecap);
void PDF_setlinejoin(PDF *p, int linejoin);
void PDF_setlinewidth(PDF *p, double width);
void PDF_setmatrix(PDF *p, double a, double b, double c, double d, double e, double f);
void PDF_setmiterlimit(PDF *p, double miter);
/* The dash array holds floats, while the rest of the interface works with doubles, so an array of
   double cannot be passed and has to be copied element by element. length is the number of
   entries, not of bytes. The pointer is not const, so a constant array needs a copy or a cast. */
void PDF_setpolydash(PDF *p, float *dasharray, int length);
void PDF_setrgbcolor(PDF *p, double red, double green, double blue);
void PDF_setrgbcolor_fill(PDF *p, double red, double green, double blue);
void PDF_setrgbcolor_stroke(PDF *p, double red, double green, double blue);
int PDF_shading(PDF *p, const char *shtype, double x_0, double y_0, double x_1,
                double y_1, double c_1, double c_2, double c_3, double c_4,
                const char *optlist);
int PDF_shading_pattern(PDF *p, int shading, const char *optlist);
void PDF_shfill(PDF *p, int shading);
void PDF_show(PDF *p, const char *text);
void PDF_show2(PDF *p, const char *text, int len);
int PDF_show_boxed(PDF *p, const char *text, double left, double top, double width,
                   double height, const char *hmode, const char *feature);
int PDF_show_boxed2(PDF *p, const char *text, int len, double left, double top,
                    double width, double height, const char *hmode,
                    const char *feature);
void PDF_show_xy(PDF *p, const char *text, double x, double y);
/* len is inserted directly after text, so x and y move one place to the right compared with
   PDF_show_xy. Numbers convert silently between int and double, so a wrong order such as x, y, len
   compiles and truncates x to an int length. */
void PDF_show_xy2(PDF *p, const char *text, int len, double x, double y);
void PDF_shutdown(void);
void PDF_skew(PDF *p, double alpha, double beta);
double PDF_stringwidth(PDF *p, const char *text, int font, double fontsize);
/* len stands before font and both are ints, so a call with the two exchanged compiles. With len 5
   and font 2 the order is text, 5, 2, fontsize; written as 2, 5 it would measure two bytes in font
   5. */
double PDF_stringwidth2(PDF *p, const char *text, int len, int font, double fontsize);
void PDF_stroke(PDF *p);
void PDF_suspend_page(PDF *p, const char *optlist);
void PDF_translate(PDF *p, double tx, double ty);
/* UTF-16 input needs len because it is full of zero bytes: the letter A is 00 41 in big-endian
   order, and a scan for the end would stop at once. UTF-8 has no such bytes inside ordinary text,
   so the functions that read it take no length and expect a terminated string. For results in
   UTF-16 or UTF-32, strlen fails for the same reason and size has to be used. */
const char *PDF_utf16_to_utf8(PDF *p, const char *utf16string, int len, int *size);
const char *PDF_utf8_to_utf16(PDF *p, const char *utf8string, const char *ordering,
                              int *size);
const char *PDF_utf32_to_utf8(PDF *p, const char *utf32string, int len, int *size);
const char *PDF_utf8_to_utf32(PDF *p, const char *utf8string, const char *ordering,
                              int *size);
const char *PDF_utf16_to_utf32(PDF *p, const char *utf16string, int len,
                               const char *ordering, int *size);
const char *PDF_utf32_to_utf16(PDF *p, const char *utf32string, int len,
                               const char *ordering, int *size);
/* The advance list has no count of its own, so the number of entries it must hold follows from
   text and len. A list that is too short cannot be detected from the arguments. */
void PDF_xshow(PDF *p, const char *text, int len, const double *xadvancelist);

/* ---------------------------------------------------------------------- */
/* the function table                                                      */

/* Every entry is one pointer-sized slot; slot n lies at n * sizeof(void *).
 * The five header slots hold the words 820, 8, 0, 6, 0; a client checks
 * the size word and the major and minor version before it uses the table.
 * A slot is null while its function is not part of this build. */
#define PDF_API_TABLE_SIZE     820
/* The count is made up of 5 header slots, 196 public functions in slots 5 to 200 and the 4 try
   functions in slots 201 to 204. With 4-byte slots, 205 * 4 gives the 820 of PDF_API_TABLE_SIZE,
   so the two macros have to change together. */
#define PDF_API_SLOT_COUNT     205
/* The slot number is cast first so that the product is computed in size_t. PDF_delete is slot 67
   and so lies at 268 with 4-byte pointers and at 536 with 8-byte pointers. The result matches the
   struct below only where long is as wide as a pointer, because the header slots are declared as
   long. */
#define PDF_API_SLOT_OFFSET(n) ((size_t) (n) * sizeof(void *))

/* The order of the members is the binary interface: a compiled client reaches a function by
   position, not by name. Inserting, removing or reordering a member shifts all the slots after it,
   and old clients would then call the wrong function. Each signature has to stay equal to the
   prototype above, since a call through a pointer of another type is undefined. */
struct api_function_table {
    /* This is compared with PDF_API_TABLE_SIZE and not with sizeof(api_function_table). With
       8-byte slots the struct takes 205 * 8 = 1640 bytes, while this word still reads 820. */
    long sizeof_table;   /* slot 0: 820 */
    long major;          /* slot 1: 8 */
    long minor;          /* slot 2: 0 */
    /* Not part of the check a client makes, so tables that differ only here count as compatible.
       That holds only while a new revision leaves the slot order alone. */
    long revision;       /* slot 3: 6 */
    long reserved;       /* slot 4: 0 */

    /* The first function slot, number 5, follows the header at offset 20 with 4-byte slots and 40
       with 8-byte slots. As slots can be null, a client should test a pointer before its first
       call through it. */
    void (*PDF_activate_item)(PDF *p, int id);
    int (*PDF_add_bookmark)(PDF *p, const char *text, int parent, int open);
    int (*PDF_add_bookmark2)(PDF *p, const char *text, int len, int parent, int open);
    void (*PDF_add_launchlink)(PDF *p, double llx, double lly, double urx, double ury,
                               const char *filename);
    void (*PDF_add_locallink)(PDF *p, double llx, double lly, double urx, double ury,
                              int page, const char *optlist);
    void (*PDF_add_nameddest)(PDF *p, const char *name, int len, const char *optlist);
    void (*PDF_add_note)(PDF *p, double llx, double lly, double urx, double ury,
                         const char *contents, const char *title, const char *icon,
                         int open);
    void (*PDF_add_note2)(PDF *p, double llx, double lly, double urx, double ury,
                          const char *contents, int len_cont, const char *title,
                          int len_title, const char *icon, int open);
    int (*PDF_add_path_point)(PDF *p, int path, double x, double y, const char *type,
                              const char *optlist);
    void (*PDF_add_pdflink)(PDF *p, double llx, double lly, double urx, double ury,
                            const char *filename, int page, const char *optlist);
    int (*PDF_add_portfolio_file)(PDF *p, int folder, const char *filename, int len,
                                  const char *optlist);
    int (*PDF_add_portfolio_folder)(PDF *p, int parent, const char *foldername,
                                    int len, const char *optlist);
    int (*PDF_add_table_cell)(PDF *p, int table, int column, int row,
                              const char *text, int len, const char *optlist);
    int (*PDF_add_textflow)(PDF *p, int textflow, const char *text, int len,
                            const char *optlist);
    void (*PDF_add_thumbnail)(PDF *p, int image);
    void (*PDF_add_weblink)(PDF *p, double llx, double lly, double urx, double ury,
                            const char *url);
    void (*PDF_align)(PDF *p, double dx, double dy);
    void (*PDF_arc)(PDF *p, double x, double y, double r, double alpha, double beta);
    void (*PDF_arcn)(PDF *p, double x, double y, double r, double alpha, double beta);
    void (*PDF_attach_file)(PDF *p, double llx, double lly, double urx, double ury,
                            const char *filename, const char *description,
                            const char *author, const char *mimetype,
                            const char *icon);
    /* Slot 25. The numbered variants sit directly behind their plain forms, with PDF_attach_file
       in slot 24, so picking the neighbouring slot by mistake calls a function with different
       arguments. */
    void (*PDF_attach_file2)(PDF *p, double llx, double lly, double urx, double ury,
                             const char *filename, int len_filename,
                             const char *description, int len_descr,
                             const char *author, int len_auth, const char *mimetype,
                             const char *icon);
    int (*PDF_begin_document)(PDF *p, const char *filename, int len,
                              const char *optlist);
    void (*PDF_begin_document_callback)(PDF *p, PDF_writeproc writeproc,
                                        const char *optlist);
    void (*PDF_begin_font)(PDF *p, const char *fontname, int len, double a, double b,
                           double c, double d, double e, double f,
                           const char *optlist);
    void (*PDF_begin_glyph)(PDF *p, const char *glyphname, double wx, double llx,
                            double lly, double urx, double ury);
    int (*PDF_begin_item)(PDF *p, const char *tagname, const char *optlist);
    void (*PDF_begin_layer)(PDF *p, int layer);
    void (*PDF_begin_mc)(PDF *p, const char *tagname, const char *optlist);
    void (*PDF_begin_page)(PDF *p, double width, double height);
    void (*PDF_begin_page_ext)(PDF *p, double width, double height,
                               const char *optlist);
    int (*PDF_begin_pattern)(PDF *p, double width, double height, double xstep,
                             double ystep, int painttype);
    int (*PDF_begin_template)(PDF *p, double width, double height);
    int (*PDF_begin_template_ext)(PDF *p, double width, double height,
                                  const char *optlist);
    /* Slot 38, one of the few entries called without an object: api->PDF_boot() takes no
       arguments, while most other calls repeat the object, as in api->PDF_save(p). */
    void (*PDF_boot)(void);
    int (*PDF_check_context)(PDF *p);
    void (*PDF_circle)(PDF *p, double x, double y, double r);
    void (*PDF_circular_arc)(PDF *p, double x1, double y1, double x2, double y2);
    void (*PDF_clip)(PDF *p);
    void (*PDF_close)(PDF *p);
    void (*PDF_close_font)(PDF *p, int font);
    void (*PDF_close_image)(PDF *p, int image);
    void (*PDF_close_jov)(PDF *p, int doc);
    void (*PDF_close_jov_document)(PDF *p, int doc);
    void (*PDF_close_jov_page)(PDF *p, int page);
    void (*PDF_closepath)(PDF *p);
    void (*PDF_closepath_fill_stroke)(PDF *p);
    void (*PDF_closepath_stroke)(PDF *p);
    void (*PDF_concat)(PDF *p, double a, double b, double c, double d, double e,
                       double f);
    void (*PDF_continue_text)(PDF *p, const char *text);
    void (*PDF_continue_text2)(PDF *p, const char *text, int len);
    int (*PDF_create_3dview)(PDF *p, const char *username, int len,
                             const char *optlist);
    int (*PDF_create_action)(PDF *p, const char *type, const char *optlist);
    void (*PDF_create_annotation)(PDF *p, double llx, double lly, double urx,
                                  double ury, const char *type, const char *optlist);
    int (*PDF_create_bookmark)(PDF *p, const char *text, int len, const char *optlist);
    void (*PDF_create_field)(PDF *p, double llx, double lly, double urx, double ury,
                             const char *name, int len, const char *type,
                             const char *optlist);
    void (*PDF_create_fieldgroup)(PDF *p, const char *name, int len,
                                  const char *optlist);
    int (*PDF_create_gstate)(PDF *p, const char *optlist);
    void (*PDF_create_pvf)(PDF *p, const char *filename, int len, const void *data,
                           size_t size, const char *optlist);
    int (*PDF_create_textflow)(PDF *p, const char *text, int len, const char *optlist);
    void (*PDF_curveto)(PDF *p, double x_1, double y_1, double x_2, double y_2,
                        double x_3, double y_3);
    int (*PDF_define_layer)(PDF *p, const char *name, int len, const char *optlist);
    const char *(*PDF_deflate_unicode)(PDF *p, const char *utext, int len,
                                       int charsize, int *highchar);
    void (*PDF_delete)(PDF *p);
    void (*PDF_delete_path)(PDF *p, int path);
    int (*PDF_delete_pvf)(PDF *p, const char *filename, int len);
    void (*PDF_delete_table)(PDF *p, int table, const char *optlist);
    void (*PDF_delete_textflow)(PDF *p, int textflow);
    void (*PDF_draw_path)(PDF *p, int path, double x, double y, const char *optlist);
    void (*PDF_ellipse)(PDF *p, double x, double y, double rx, double ry);
    void (*PDF_encoding_set_char)(PDF *p, const char *encoding, int slot,
                                  const char *glyphname, int uv);
    void (*PDF_end_document)(PDF *p, const char *optlist);
    void (*PDF_end_font)(PDF *p);
    void (*PDF_end_glyph)(PDF *p);
    void (*PDF_end_item)(PDF *p, int id);
    void (*PDF_end_layer)(PDF *p);
    void (*PDF_end_mc)(PDF *p);
    void (*PDF_end_page)(PDF *p);
    void (*PDF_end_page_ext)(PDF *p, const char *optlist);
    void (*PDF_end_pattern)(PDF *p);
    void (*PDF_end_template)(PDF *p);
    void (*PDF_end_template_ext)(PDF *p, double width, double height);
    void (*PDF_endpath)(PDF *p);
    void (*PDF_fill)(PDF *p);
    int (*PDF_fill_imageblock)(PDF *p, int page, const char *blockname, int image,
                               const char *optlist);
    int (*PDF_fill_pdfblock)(PDF *p, int page, const char *blockname, int contents,
                             const char *optlist);
    void (*PDF_fill_stroke)(PDF *p);
    int (*PDF_fill_textblock)(PDF *p, int page, const char *blockname,
                              const char *text, int len, const char *optlist);
    int (*PDF_findfont)(PDF *p, const char *fontname, const char *encoding, int embed);
    void (*PDF_fit_image)(PDF *p, int image, double x, double y, const char *optlist);
    void (*PDF_fit_jov_page)(PDF *p, int page, double x, double y,
                             const char *optlist);
    const char *(*PDF_fit_table)(PDF *p, int table, double llx, double lly,
                                 double urx, double ury, const char *optlist);
    const char *(*PDF_fit_textflow)(PDF *p, int textflow, double llx, double lly,
                                    double urx, double ury, const char *optlist);
    void (*PDF_fit_textline)(PDF *p, const char *text, int len, double x, double y,
                             const char *optlist);
    /* Slot 98 leads to the function that hands out the table, so code that was given only a table
       pointer can still ask for it again. */
    const api_function_table *(*PDF_get_api)(void);
    const char *(*PDF_get_apiname)(PDF *p);
    const char *(*PDF_get_buffer)(PDF *p, long *size);
    const char *(*PDF_get_errmsg)(PDF *p);
    int (*PDF_get_errnum)(PDF *p);
    int (*PDF_get_majorversion)(void);
    int (*PDF_get_minorversion)(void);
    void *(*PDF_get_opaque)(PDF *p);
    const char *(*PDF_get_parameter)(PDF *p, const char *key, double modifier);
    const char *(*PDF_get_jov_parameter)(PDF *p, const char *key, int doc, int page,
                                         int reserved, int *len);
    double (*PDF_get_jov_value)(PDF *p, const char *key, int doc, int page,
                                int reserved);
    double (*PDF_get_value)(PDF *p, const char *key, double modifier);
    double (*PDF_info_font)(PDF *p, int font, const char *keyword,
                            const char *optlist);
    double (*PDF_info_image)(PDF *p, int image, const char *keyword,
                             const char *optlist);
    double (*PDF_info_matchbox)(PDF *p, const char *boxname, int len, int num,
                                const char *keyword);
    double (*PDF_info_path)(PDF *p, int path, const char *info, const char *optlist);
    double (*PDF_info_jov_page)(PDF *p, int page, const char *keyword,
                                const char *optlist);
    double (*PDF_info_table)(PDF *p, int table, const char *keyword);
    double (*PDF_info_textflow)(PDF *p, int textflow, const char *keyword);
    double (*PDF_info_textline)(PDF *p, const char *text, int len,
                                const char *keyword, const char *optlist);
    void (*PDF_initgraphics)(PDF *p);
    void (*PDF_lineto)(PDF *p, double x, double y);
    int (*PDF_load_3ddata)(PDF *p, const char *filename, int len, const char *optlist);
    int (*PDF_load_font)(PDF *p, const char *fontname, int len, const char *encoding,
                         const char *optlist);
    int (*PDF_load_iccprofile)(PDF *p, const char *profilename, int len,
                               const char *optlist);
    int (*PDF_load_image)(PDF *p, const char *imagetype, const char *filename,
                          int len, const char *optlist);
    int (*PDF_makespotcolor)(PDF *p, const char *spotname, int len);
    void (*PDF_mc_point)(PDF *p, const char *tagname, const char *optlist);
    void (*PDF_moveto)(PDF *p, double x, double y);
    /* A client that works through the table creates its object here, in slot 127, or with PDF_new2
       in slot 128, and passes the result as p to the other slots. The object should be ended
       through PDF_delete in slot 67 of the same table, so that it is created and freed by the same
       library. */
    PDF *(*PDF_new)(void);
    PDF *(*PDF_new2)(PDF_errorproc errorhandler, PDF_allocproc allocproc,
                     PDF_reallocproc reallocproc, PDF_freeproc freeproc,
                     void *opaque);
    int (*PDF_open_CCITT)(PDF *p, const char *filename, int width, int height,
                          int bitreverse, int k, int blackls1);
    int (*PDF_open_file)(PDF *p, const char *filename);
    int (*PDF_open_image)(PDF *p, const char *imagetype, const char *source,
                          const char *data, long length, int width, int height,
                          int components, int bpc, const char *params);
    int (*PDF_open_image_file)(PDF *p, const char *imagetype, const char *filename,
                               const char *stringparam, int intparam);
    void (*PDF_open_mem)(PDF *p, PDF_writeproc writeproc);
    int (*PDF_open_jov)(PDF *p, const char *filename, const char *optlist, int len);
    int (*PDF_open_jov_callback)(PDF *p, void *opaque, long filesize,
                                 PDF_readproc readproc, PDF_seekproc seekproc,
                                 const char *optlist);
    int (*PDF_open_jov_document)(PDF *p, const char *filename, int len,
                                 const char *optlist);
    int (*PDF_open_jov_page)(PDF *p, int doc, int pagenumber, const char *optlist);
    /* The ellipsis has to remain in the pointer type of this slot and the next two. Calling a
       variadic function through a type without it is undefined, and on some platforms the
       arguments would be passed in the wrong places. */
    double (*PDF_qorm_get_number)(PDF *p, int doc, const char *pathfmt, ...);
    const unsigned char *(*PDF_qorm_get_stream)(PDF *p, int doc, int *length,
                                                const char *optlist,
                                                const char *pathfmt, ...);
    const char *(*PDF_qorm_get_string)(PDF *p, int doc, const char *pathfmt, ...);
    void (*PDF_place_image)(PDF *p, int image, double x, double y, double scale);
    void (*PDF_place_jov_page)(PDF *p, int page, double x, double y, double sx,
                               double sy);
    int (*PDF_process_jov)(PDF *p, int doc, int page, const char *optlist);
    void (*PDF_rect)(PDF *p, double x, double y, double width, double height);
    void (*PDF_restore)(PDF *p);
    void (*PDF_resume_page)(PDF *p, const char *optlist);
    void (*PDF_rotate)(PDF *p, double phi);
    void (*PDF_save)(PDF *p);
    void (*PDF_scale)(PDF *p, double sx, double sy);
    void (*PDF_set_border_color)(PDF *p, double red, double green, double blue);
    void (*PDF_set_border_dash)(PDF *p, double b, double w);
    void (*PDF_set_border_style)(PDF *p, const char *style, double width);
    void (*PDF_set_gstate)(PDF *p, int gstate);
    void (*PDF_set_info)(PDF *p, const char *key, const char *value);
    void (*PDF_set_info2)(PDF *p, const char *key, const char *value, int len);
    void (*PDF_set_layer_dependency)(PDF *p, const char *type, const char *optlist);
    void (*PDF_set_option)(PDF *p, const char *optlist);
    void (*PDF_set_parameter)(PDF *p, const char *key, const char *value);
    void (*PDF_set_text_pos)(PDF *p, double x, double y);
    void (*PDF_set_value)(PDF *p, const char *key, double value);
    void (*PDF_setcolor)(PDF *p, const char *fstype, const char *colorspace,
                         double c1, double c2, double c3, double c4);
    void (*PDF_setdash)(PDF *p, double b, double w);
    void (*PDF_setdashpattern)(PDF *p, const char *optlist);
    void (*PDF_setflat)(PDF *p, double flatness);
    void (*PDF_setfont)(PDF *p, int font, double fontsize);
    void (*PDF_setgray)(PDF *p, double gray);
    void (*PDF_setgray_fill)(PDF *p, double gray);
    void (*PDF_setgray_stroke)(PDF *p, double gray);
    void (*PDF_setlinecap)(PDF *p, int linecap);
    void (*PDF_setlinejoin)(PDF *p, int linejoin);
    void (*PDF_setlinewidth)(PDF *p, double width);
    void (*PDF_setmatrix)(PDF *p, double a, double b, double c, double d, double e,
                          double f);
    void (*PDF_setmiterlimit)(PDF *p, double miter);
    void (*PDF_setpolydash)(PDF *p, float *dasharray, int length);
    void (*PDF_setrgbcolor)(PDF *p, double red, double green, double blue);
    void (*PDF_setrgbcolor_fill)(PDF *p, double red, double green, double blue);
    void (*PDF_setrgbcolor_stroke)(PDF *p, double red, double green, double blue);
    int (*PDF_shading)(PDF *p, const char *shtype, double x_0, double y_0, double x_1,
                       double y_1, double c_1, double c_2, double c_3, double c_4,
                       const char *optlist);
    int (*PDF_shading_pattern)(PDF *p, int shading, const char *optlist);
    void (*PDF_shfill)(PDF *p, int shading);
    void (*PDF_show)(PDF *p, const char *text);
    void (*PDF_show2)(PDF *p, const char *text, int len);
    int (*PDF_show_boxed)(PDF *p, const char *text, double left, double top,
                          double width, double height, const char *hmode,
                          const char *feature);
    int (*PDF_show_boxed2)(PDF *p, const char *text, int len, double left,
                           double top, double width, double height,
                           const char *hmode, const char *feature);
    void (*PDF_show_xy)(PDF *p, const char *text, double x, double y);
    void (*PDF_show_xy2)(PDF *p, const char *text, int len, double x, double y);
    void (*PDF_shutdown)(void);
    void (*PDF_skew)(PDF *p, double alpha, double beta);
    double (*PDF_stringwidth)(PDF *p, const char *text, int font, double fontsize);
    double (*PDF_stringwidth2)(PDF *p, const char *text, int len, int font,
                               double fontsize);
    void (*PDF_stroke)(PDF *p);
    void (*PDF_suspend_page)(PDF *p, const char *optlist);
    void (*PDF_translate)(PDF *p, double tx, double ty);
    const char *(*PDF_utf16_to_utf8)(PDF *p, const char *utf16string, int len,
                                     int *size);
    const char *(*PDF_utf8_to_utf16)(PDF *p, const char *utf8string,
                                     const char *ordering, int *size);
    const char *(*PDF_utf32_to_utf8)(PDF *p, const char *utf32string, int len,
                                     int *size);
    const char *(*PDF_utf8_to_utf32)(PDF *p, const char *utf8string,
                                     const char *ordering, int *size);
    const char *(*PDF_utf16_to_utf32)(PDF *p, const char *utf16string, int len,
                                      const char *ordering, int *size);
    const char *(*PDF_utf32_to_utf16)(PDF *p, const char *utf32string, int len,
                                      const char *ordering, int *size);
    void (*PDF_xshow)(PDF *p, const char *text, int len, const double *xadvancelist);

    /* The last four slots serve error handling for clients that hold only the table. PDF_TRY and
       its companions call pdf_jbuf, pdf_catch and the others by their global names, so such a
       client needs equivalent macros that go through these slots. */
    int (*pdf_catch)(PDF *p);
    int (*pdf_exit_try)(PDF *p);
    /* Used as setjmp(api->pdf_jbuf(p)->jbuf), with setjmp again in the client's own function. The
       call has to be made afresh for each try level, because the buffer belongs to that level. */
    pdf_jmpbuf *(*pdf_jbuf)(PDF *p);
    /* The final slot, 204, starts at 816 with 4-byte slots and ends at 820, the declared table
       size. An added function would have to go after this one to keep the existing positions, and
       PDF_API_SLOT_COUNT and PDF_API_TABLE_SIZE would have to grow with it. */
    void (*pdf_rethrow)(PDF *p);
};

#ifdef __cplusplus
}
#endif

#endif
