/* Blocks of imported pages: the reader of a Block dictionary stored under
 * the page's /PieceInfo/Kestro/Private/Blocks (p_block.cpp) and the three
 * fillers that put text, an image or a page of another document into a
 * Block of a placed page (p_block_fill.cpp).
 *
 * The reader turns the Block's properties into option-list text for the
 * engines that place the contents (text lines, Textflows, images and
 * imported pages); a property that the caller gave as an option is not
 * read, so the caller's options always win. */
#ifndef P_BLOCK_H
#define P_BLOCK_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "p_color.h"
#include "p_intern.h"
#include "pc_geom.h"

struct jov;
struct pdc_resopt;

/* Block status (bstatus_keylist) and kind (btype_keylist) */
enum { block_active = 1, block_ignore = 2, block_static = 4, block_ignoredefault = 9 };
enum { block_text = 0, block_image = 1, block_pdf = 2 };

/* bits of pdf_block_options.explicit_mask: the codes of the block keys */
enum {
    bk_rect = 0, bk_status, bk_subtype, bk_backgroundcolor, bk_bordercolor, bk_linewidth,
    bk_opacityfill, bk_opacitystroke, bk_blendmode, bk_alphachannelname, bk_clippingpathname,
    bk_honorclippingpath, bk_ignoremask, bk_textflow, bk_textflowhandle
};

/* which targets a filler reads (pdf_block_props.targets) */
enum {
    bt_fit = 1, bt_font = 2, bt_text = 4, bt_textflow = 8, bt_xobject = 16
};

/* The block-level record of one fill. */
struct pdf_block_options {
    pdc_matrix saved_ctm;             /* blind mode: the matrix found */
    double rect[4];
    int status;
    int subtype;
    pdf_coloropt background;          /* type none: no background */
    pdf_coloropt border;
    double linewidth;
    int kind;                         /* 4: text block */
    pdc_uint32 explicit_mask;
    std::string gstate_optlist;
    std::string image_optlist;
    bool textflow;
    int textflowhandle;               /* -32768: not given */
    int errorpolicy;
};
#define PDF_BLOCK_NO_TEXTFLOW (-32768)

/* What the reader found for the placing engines: option-list text per
 * target (each entry ends with a blank), the default contents, and the
 * keys taken, so that a repeated key keeps its first value. */
struct pdf_block_props {
    int targets = 0;                  /* bt_ bits of the records present */
    std::string fit;                  /* line, image and page fitting */
    std::string tffit;                /* Textflow fitting */
    std::string font;
    std::string text;
    std::string textflow;             /* Textflow formatting */
    std::string xobject;
    bool has_defaulttext = false;
    std::string defaulttext;          /* raw PDF text string */
    bool has_defaultfile = false;
    std::string defaultfile;          /* UTF-8 */
    int defaultpdfpage = 1;
    double margin[2] = {0, 0};        /* Textflow box reduction */
    double rotate = 0;                /* the Block's rotation, degrees */
    bool shrinklimit_read = false;
    unsigned long long taken[6] = {0, 0, 0, 0, 0, 0};   /* keys read, per keyword list */
};

/* What every message of the reader names. */
struct pdf_block_reader_context {
    int pagenumber;
    std::string blockname;
    std::string propname;
    std::string filename;
    PDF *p;
    bool logging;
    bool document_state = false;      /* the read used the output document's spot colours */
};

void pdf_init_block_options(PDF *p, pdf_block_options *bo);
/* block options of a parsed option list (text: kind 4 reads textflow and
 * textflowhandle) */
void pdf_get_block_options(PDF *p, pdf_block_options *bo, pdc_resopt *r);

/* Reads the Block of the page object page_id of j into bo and props.
 * given: the caller's parsed options (null: none); a key whose option was
 * given is skipped.  Raises 2260, 2262, 2264, 2266, 2268, 2270, 2271,
 * 2278, 2280 and the import errors. */
void pdf_read_block(PDF *p, jov *j, int page_id, pdf_block_reader_context *ctx,
                    pdf_block_options *bo, pdf_block_props *props, pdc_resopt *given);

/* What was read before from the pages of one imported document: per page,
 * Block name and caller option list what one read added (the Block's own
 * values, their bits in read_mask, and everything found for the engines);
 * per font name and loading options the font that the text filler took. */
struct pdf_block_cache {
    /* the option lists a filler makes of an entry's properties and the
     * caller's options, made at the entry's first fill of that kind */
    struct lists {
        bool text_made = false, line_made = false, flow_made = false, flowfit_made = false;
        bool font_made = false;
        bool image_made = false, pdf_made = false;
        std::string text;                    /* the Block's text options */
        std::string line;                    /* text line: all but font and format */
        bool line_fill = false, flow_fill = false;   /* line, flow name a fill colour */
        std::string flow, flowfit;           /* Textflow: create and fit */
        std::string fontname, encoding, fontrest;
        bool fontrest_plain = false;         /* no loading options beyond style and width */
        bool format_given = false;           /* the Block names a text format */
        std::string image, pdf;              /* image and page fitting, without the box */
    };
    struct entry {
        pdc_uint32 read_mask;
        pdf_block_options values;            /* the record after the read */
        std::string gstate_added, image_added;
        pdf_block_props props;
        lists made;
    };
    std::unordered_map<std::string, entry> entries;
    struct font {
        int handle;
        std::string apiname, encodingname;   /* what the slot must still hold */
        int fontstyle, monospace;
        std::vector<double> defaults;        /* the library's font defaults then */
    };
    std::unordered_map<std::string, font> fonts;
};

/* pdf_read_block through the cache of the imported document: a Block read
 * before with the same caller options is not read again.  A read that
 * failed, logged or made spot colours of the output document is not kept;
 * optlist is the caller's option list as given.  Returns the cache entry
 * of the read, valid until the next read; null when it is not kept. */
pdf_block_cache::entry *pdf_read_block_cached(PDF *p, std::shared_ptr<pdf_block_cache> &cache,
                                              jov *j, int page_id, pdf_block_reader_context *ctx,
                                              pdf_block_options *bo, pdf_block_props *props,
                                              pdc_resopt *given, const std::string &optlist);

/* the colour as an option-list value ("{rgb 1 0 0}") */
std::string pdf_coloropt_optvalue(const pdf_coloropt *c);

/* the fillers */
int pdf__fill_textblock(PDF *p, int page, const char *blockname, const char *text, int len,
                        const char *optlist);
int pdf__fill_imageblock(PDF *p, int page, const char *blockname, int image,
                         const char *optlist);
int pdf__fill_pdfblock(PDF *p, int page, const char *blockname, int contents,
                       const char *optlist);

#endif
