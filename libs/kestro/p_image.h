/* Images: data sources, the image slots and their loader, the XObject table
 * with the image XObjects and inline images, and the image queries
 * (p_image.cpp, p_image_put.cpp, p_image_info.cpp; format readers in
 * p_img_*.cpp). */
#ifndef P_IMAGE_H
#define P_IMAGE_H

#include <vector>

#include "p_intern.h"
#include "pc_file.h"
#include "pc_geom.h"
#include "pc_pdfout.h"
#include "pc_xmp.h"

/* ---------------------------------------------------------------------- */
/* data sources                                                            */

struct PDF_data_source;
typedef void (*pdf_source_init_fp)(PDF *p, PDF_data_source *src);
typedef int (*pdf_source_fill_fp)(PDF *p, PDF_data_source *src);
typedef void (*pdf_source_term_fp)(PDF *p, PDF_data_source *src);

/* Pull interface of stream data: init once, fill until 0, terminate once. */
struct PDF_data_source {
    pdc_byte *next_byte;
    size_t bytes_available;
    pdf_source_init_fp init;
    pdf_source_fill_fp fill;
    pdf_source_term_fp terminate;
    pdc_byte *buffer_start;
    size_t buffer_length;
    void *private_data;
    long offset;              /* 0: the file's start */
    long length;              /* 0: up to the end */
    long total;               /* bytes delivered */
};

/* Copies a whole stream body into the object open in the output. */
void pdf_copy_stream(PDF *p, PDF_data_source *src, pdc_bool compress);
/* Closes the dictionary of a stream object begun by the caller, copies the
 * data and ends the stream object. */
void pdf_copy_stream2(PDF *p, PDF_data_source *src);

void pdf_data_source_file_init(PDF *p, PDF_data_source *src);
int pdf_data_source_file_fill(PDF *p, PDF_data_source *src);
void pdf_data_source_file_terminate(PDF *p, PDF_data_source *src);
void pdf_data_source_stream_init(PDF *p, PDF_data_source *src);
int pdf_data_source_stream_fill(PDF *p, PDF_data_source *src);
void pdf_data_source_stream_terminate(PDF *p, PDF_data_source *src);
int pdf_data_source_buf_fill(PDF *p, PDF_data_source *src);

/* ---------------------------------------------------------------------- */
/* image slots                                                             */

/* image types (pdf_image_keylist) */
enum pdf_image_type {
    pdf_img_auto = 0,
    pdf_img_bmp = 1,
    pdf_img_ccitt = 2,
    pdf_img_gif = 3,
    pdf_img_jbig2 = 4,
    pdf_img_jpeg = 5,
    pdf_img_jpeg2000 = 6,
    pdf_img_png = 7,
    pdf_img_raw = 8,
    pdf_img_tiff = 9,
    pdf_img_template = 10
};

/* filters of image data (pdf_filter_pdfkeylist) */
enum pdf_compression {
    pdf_comp_none = 0,
    pdf_comp_lzw = 1,
    pdf_comp_runlength = 2,
    pdf_comp_ccitt = 3,
    pdf_comp_dct = 4,
    pdf_comp_flate = 5,
    pdf_comp_jbig2 = 6,
    pdf_comp_jpx = 7
};

extern const pdc_keyconn pdf_image_keylist[];
extern const pdc_keyconn pdf_filter_pdfkeylist[];
extern const pdc_keyconn pdf_shortfilter_pdfkeylist[];

/* A piece of the JPEG file kept for the output: offset and length. */
struct pdf_jpeg_segment {
    size_t pos;
    size_t length;            /* at most 65535 */
};

/* State of the JPEG reader: the whole file in memory, the pieces kept
 * for passthrough and the frame's components. */
struct pdf_jpeg_info {
    const pdc_byte *data;     /* the file from its SOI on */
    size_t size;
    pdc_byte *owned;          /* the reader's copy of a disk file, or null */
    pdc_byte *tiff_jpeg_data; /* a JPEG file built from a TIFF, or null */
    pdc_byte *transcoded;     /* the lossless rewrite, or null */
    pdf_jpeg_segment *seglist;
    int capacity;
    int number;
    int cursor;
    pdc_byte component_ids[4];
    pdc_byte h_sampling[4];
    pdc_byte v_sampling[4];
    pdc_byte quant_tables[4];
};

/* State of the PNG reader: the decoded rows, handed out row by row. */
struct pdf_png_info {
    pdc_byte *raster;         /* height x rowbytes, owned */
    size_t rowbytes;
    int cur_line;
    void *strips;             /* rows read strip by strip while written, or null */
};

/* State of the TIFF reader: the decoded or raw data handed out by the
 * data source. */
struct pdf_tiff_info {
    void *tif;                /* the open libtiff handle, or null */
    pdc_byte *raster;         /* decoded data, owned */
    size_t raster_size;
    size_t row_stride;        /* bytes per raster row (pixel mode: 4 x width) */
    int cur_line;             /* row (decoded) or strip (passthrough) */
    pdc_bool pixel_mode;
    pdc_bool swap16;          /* 16-bit samples stored little-endian */
    pdc_bool reverse_bits;    /* FillOrder 2 */
    pdc_bool lab_shift;       /* CIELab a/b stored signed */
};

/* State of the GIF reader: the decoded image and the LZW decoder. */
struct pdf_gif_info {
    pdc_byte *pixels;         /* width x height indices, owned */
    pdc_bool interlaced;
    pdc_bool zero_block;      /* the last sub-block read had length 0 */
    int curbit, lastbit;
    pdc_bool done;            /* the terminating sub-block was read */
    int last_byte;
    int fresh;
    int code_size, set_code_size;
    int clear_code, end_code;
    int max_code, max_code_size;
    int firstcode, oldcode;
    pdc_byte buf[280];
    int *table;               /* 2 x 4096 entries: prefix, suffix */
    int *stack;               /* 8192 entries */
    int sp;                   /* entries on the stack */
    /* a non-interlaced image is decoded a strip of rows at a time */
    size_t next_row, strip_rows;
    pdc_bool more;            /* the data have not ended early */
};

/* State of the BMP reader: the layout of the rows and the in-memory
 * pixel data of RLE and 16-bit files. */
struct pdf_bmp_info {
    unsigned compression;
    pdc_uint32 mask[3];       /* red, green, blue */
    pdc_uint32 max[3];
    int shift[3];
    int bpp;
    size_t rowbytes;          /* bytes of one decoded row */
    size_t rowbytes_pad;      /* the file's row stride */
    size_t rowbytes_buf;      /* the row buffer's size */
    size_t rowbytes_pdf;      /* bytes delivered per row */
    long skiprows;
    long rows_done;
    pdc_byte *data;           /* the in-memory pixel data, owned */
    size_t data_pos, data_end;
    pdc_bool corrupt;
};

/* One segment header of a JBIG2 file. */
struct pdf_jbig2_segment_header {
    pdc_uint32 number;
    pdc_byte flags;           /* 1 deferred non-retain, 2 four-byte page, type << 2 */
    pdc_uint32 referred_count;
    pdc_uint32 *referred;     /* owned, null when the count is 0 */
    pdc_uint32 page;
    pdc_uint32 data_length;
    pdc_off_t header_offset;
    pdc_uint32 header_size;
    pdc_off_t data_offset;
    pdc_bool needed;
    pdc_uint32 page_offset;   /* of the page-association field in the header */
};

struct pdf_image;

/* State of the JBIG2 reader. */
struct pdf_jbig2_info {
    std::vector<int> *copyglobals;     /* sorted pages, or null */
    pdc_bool allglobals;
    int imagehandle;
    pdc_bool height_unknown;
    pdc_id globals_id;
    std::vector<pdf_jbig2_segment_header> *segments;
    size_t current;
    pdc_bool in_header;
    pdc_uint32 offset;
    pdc_bool (*filter)(const pdf_image *img, const pdf_jbig2_segment_header &h);
    pdc_byte header_copy[64];          /* a page header rewritten to page 1 */
};

/* One image, template or imported page of the document. */
struct pdf_image {
    pdc_file *fp;
    char *filename;
    double width, height;
    pdc_id bbox_id, matrix_id;
    int orientation;
    int compression;
    int colorspace;
    int errorpolicy;
    pdc_bool bitreverse;
    int bpc;
    int components;
    int height_option, width_option;
    int honoriccprofile;
    pdc_bool honorclippingpath;
    char *clippingpathname;
    pdc_bool ignoremask;
    pdc_bool ignoreorientation;
    pdc_bool doinline;
    pdc_bool interpolate;
    pdc_bool invert;
    pdc_bool jpegoptimize;
    int passthrough;
    pdc_bool cascadedflate;
    int K;
    pdc_bool imagemask;
    int mask_handle;
    int renderingintent;
    int page;
    int reftype;
    pdc_bool topdown;
    char *iconname;
    char *opi13, *opi20;
    char *alphachannelname;
    char **channel_names;
    int channel_name_count;
    pdc_transgroup transgroup;
    pdc_bool transcode;
    int keepxmp;
    pdc_resopt *metadata_options;      /* during the load only */
    pdc_xmp *xmp;                      /* owned packet to attach, or null */
    int layer;
    void *reference;
    pdc_bool transparent;
    pdc_ushort transval[4];
    int predictor;
    double dpi_x, dpi_y;
    pdc_bool in_use;
    pdc_bool source_failed;
    char *params;
    int strips;
    int rowsperstrip;
    int jov_page, jov_document;
    pdc_bbox_options bbox_options;
    pdc_matrix matrix;
    pdc_rectangle box;
    double fitscale[2];
    double mirroring[2];
    pdc_bool placed;
    pdc_matrix placed_matrix, placed_inverse;
    pdc_byte *clippath;
    int clippath_length;
    int has_clippath;
    int clippath_handle;
    pdc_bool mask_owned;
    pdc_bool mask_implicit;
    pdc_bool data_in_memory;
    pdc_bool use_raw;
    int tiff_pixel_mode;
    pdc_bool mirror_y;
    int type;
    pdc_bool jpeg_from_tiff;
    int smask_in_data;                 /* JPEG 2000: /SMaskInData, 0 none */
    pdf_jpeg_info info_jpeg;
    pdf_png_info info_png;
    pdf_tiff_info info_tiff;
    pdf_gif_info info_gif;
    pdf_bmp_info info_bmp;
    pdf_jbig2_info info_jbig2;
    int xobject;
    PDF_data_source src;

    /* the raw/CCITT/JPEG readers: the data window of the file */
    long data_offset;
    long data_length;
};

/* ---------------------------------------------------------------------- */
/* the XObject table                                                       */

enum pdf_xobj_flags { xobj_flag_write = 1, xobj_flag_used = 2 };
enum pdf_xobj_type {
    image_xobject = 1,
    form_xobject = 2,
    pdi_xobject = 4,
    ps_xobject = 8
};

struct pdf_xobject {
    pdc_id obj_id;
    int flags;
    int type;
};

struct pdf_image_state {
    pdf_image *images;                 /* the slot table of the document */
    int images_capacity;
    pdf_xobject *xobjects;
    int xobjects_capacity;
    int xobjects_number;
    /* the XObjects marked used on the current page lie in [used_lo, used_hi) */
    int used_lo = 0;
    int used_hi = 0;
};

void pdf_init_image_state(PDF *p);
void pdf_cleanup_image_state(PDF *p);

/* document begin and cleanup: slots and XObject table */
void pdf_init_images(PDF *p);
void pdf_cleanup_images(PDF *p);
void pdf_grow_images(PDF *p);
void pdf_init_image_struct(PDF *p, pdf_image *image);
void pdf_cleanup_image(PDF *p, int im);
/* a free slot, reserved (not yet in use); grows the table when needed */
int pdf_reserve_image_slot(PDF *p);
pdf_image *pdf_get_image(PDF *p, int im);
pdc_bool pdf_image_handle_valid(PDF *p, int im);

/* 1 when both resolutions are positive and one is implausible */
int pdf_rectify_image_resolution(PDF *p, int im);
/* the image's colour space under PDF/X and PDF/A; false with the message
 * prepared when it is refused */
pdc_bool pdf_check_image_colorspace(PDF *p, const pdf_image *img);
/* combines XMP found in the image file with the metadata option into the
 * slot's packet; false (the error recorded) when that fails */
pdc_bool pdf_image_take_xmp(PDF *p, pdf_image *img, const char *xml, size_t len);

int pdf__load_image(PDF *p, const char *imagetype, const char *filename,
                    const char *optlist);
void pdf__close_image(PDF *p, int image);
/* PDF_open_image_file, PDF_open_image and PDF_open_CCITT: the option list
 * of the loader built from the arguments */
int pdf__open_image_file(PDF *p, const char *imagetype, const char *filename,
                         const char *stringparam, int intparam);
int pdf__open_image(PDF *p, const char *imagetype, const char *source, const char *data,
                    long length, int width, int height, int components, int bpc,
                    const char *params);
int pdf__open_CCITT(PDF *p, const char *filename, int width, int height,
                    int BitReverse, int K, int BlackIs1);

/* format readers: the slot's handle, or -1 with the error recorded */
int pdf_process_RAW_data(PDF *p, int im);
int pdf_process_CCITT_data(PDF *p, int im);
int pdf_process_JPEG_data(PDF *p, int im);
/* the JPEG file of a TIFF's single JPEG strip: its tables (without their
 * EOI) and the strip (without its SOI) read from the slot's file, which is
 * replaced by the result in memory; 0, or 1056 when the strip cannot be
 * read */
int pdf_create_jpeg_from_tiff(PDF *p, pdf_image *img, const pdc_byte *tables,
                              size_t tables_length, pdc_off_t offset, size_t bytecount);
pdc_bool pdf_is_JPEG_file(PDF *p, pdc_file *fp);
void pdf_cleanup_jpeg(PDF *p, pdf_image *image);
pdc_bool pdf_is_PNG_file(PDF *p, pdc_file *fp);
int pdf_process_PNG_data(PDF *p, int im);
void pdf_cleanup_png(PDF *p, pdf_image *image);
pdc_bool pdf_is_TIFF_file(PDF *p, pdc_file *fp);
int pdf_process_TIFF_data(PDF *p, int im);
void pdf_cleanup_tiff(PDF *p, pdf_image *image);
pdc_bool pdf_is_GIF_file(PDF *p, pdc_file *fp);
int pdf_process_GIF_data(PDF *p, int im);
void pdf_cleanup_gif(PDF *p, pdf_image *image);
pdc_bool pdf_is_BMP_file(PDF *p, pdc_file *fp);
int pdf_process_BMP_data(PDF *p, int im);
void pdf_cleanup_bmp(PDF *p, pdf_image *image);
/* 1 a JP2/JPX file, 2 a raw code stream, 0 neither */
int pdf_is_JPX_file(PDF *p, pdc_file *fp);
int pdf_process_JPX_data(PDF *p, int im);
pdc_bool pdf_is_JBIG2_file(PDF *p, pdc_file *fp);
int pdf_process_JBIG2_data(PDF *p, int im);
void pdf_init_jbig2(PDF *p, pdf_image *image);
void pdf_cleanup_jbig2(PDF *p, pdf_image *image);
/* a new sorted list of the values, or null when there are none */
std::vector<int> *pdf_jbig2_new_copyglobals(PDF *p, int count, const int *values);
/* the lossless rewrite of the slot's JPEG data into memory: the new file,
 * owned by the caller, or null with source_failed set; *warnings counts
 * libjpeg's warnings about corrupt data, on failure too */
pdc_byte *pdf_jpeg_transcode_to_memory(PDF *p, pdf_image *image, size_t *length,
                                       long *warnings);

/* Photoshop image resources of a JPEG or TIFF: clipping path, alpha
 * channel names and resolution into the slot, and with extra_kinds the
 * kind of each of the n_extra extra channels (display information);
 * -1 with the error recorded */
int pdf_parse_photoshop_resources(PDF *p, pdf_image *image, const pdc_byte *data,
                                  size_t length, int *extra_kinds, int n_extra);

/* XObject table */
void pdf_init_xobjects(PDF *p);
void pdf_cleanup_xobjects(PDF *p);
int pdf_new_xobject(PDF *p, int type, pdc_id obj_id);
pdc_id pdf_get_xobject(PDF *p, int im);
void pdf_mark_page_xobject(PDF *p, int n);
void pdf_write_xobjects(PDF *p);
/* moves the used marks into a suspended page's list */
void pdf_get_page_xobjects(PDF *p, std::vector<int> &list);

/* writing images */
void pdf_put_image(PDF *p, int im, pdc_bool firststrip, pdc_bool checkcontentstream);
void pdf_put_inline_image(PDF *p, int im);

/* image queries; the values of the parameters "image:iccprofile",
 * "imagewidth", "imageheight", "resx", "resy" and "orientation" */
int pdf_get_image_iccprofile(PDF *p, int image);
void pdf_get_image_size(PDF *p, int image, double *width, double *height);
void pdf_get_image_resolution(PDF *p, int image, double *resx, double *resy);
int pdf_get_image_orientation(PDF *p, int image);
double pdf__info_image(PDF *p, int image, const char *keyword, const char *optlist);
void pdf__add_thumbnail(PDF *p, int image);
/* the XObject id of an image usable as thumbnail (2422, 2424, 2426) */
pdc_id pdf_check_thumbnail(PDF *p, int im);

/* Raises a recorded error of a failed reader, or returns -1 under the
 * error policy "return". */
int pdf_image_failed(PDF *p, int errorpolicy);

#endif
