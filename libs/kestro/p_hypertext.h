/* Hypertext of the document being written: destinations, bookmarks and
 * named destinations (p_hyper_dest.cpp), actions (p_action.cpp),
 * annotations (p_annot.cpp, written by p_annot_out.cpp), file attachments
 * (p_attach.cpp) and the older link, note and attachment calls
 * (p_annot_depr.cpp).  The module's state lives in pdf_hypertext_state
 * (p_hyper_state.cpp). */
#ifndef P_HYPERTEXT_H
#define P_HYPERTEXT_H

#include <memory>
#include <string>
#include <vector>

#include "p_color.h"
#include "p_intern.h"
#include "pc_geom.h"
#include "pc_optparse.h"
#include "pc_pdfout.h"

/* ---- destinations ---- */

enum pdf_desttype {
    fixed = 0, fitwindow = 1, fitwidth = 2, fitheight = 3, fitrect = 4, fitvisible = 5,
    fitvisiblewidth = 6, fitvisibleheight = 7, nameddest = 8, filedest = 9
};

enum pdf_destuse {
    pdf_openaction = 0, pdf_bookmark = 1, pdf_remotelink = 2, pdf_locallink = 3,
    pdf_nameddest = 4
};

/* One jump target, used for bookmarks, links, actions and the document's open action alike. The
   type decides which of the other members matter; a fresh object is of type fitwindow. */
struct pdf_dest {
    int type = fitwindow;
    std::string filename;
    int remote_page = 0;
    int page = 0;
    pdc_id page_id = PDC_BAD_ID;
    std::string name;                 /* hypertext */
    double zoom = -1, left = -1, right = -1, bottom = -1, top = -1;
    double color[3] = {0, 0, 0};
    int fontstyle = 0;
};

extern const pdc_keyconn pdf_type_keylist[];

pdf_dest *pdf_init_destination(PDF *p);
/* The result is a raw pointer that the callers in p_hyper_state.cpp hand straight to a
   pdf_dest_ptr. The caller thus becomes the owner, and the object must come from new. */
pdf_dest *pdf_parse_destination_optlist(PDF *p, const char *optlist, int page, int destuse);
pdf_dest *pdf_get_option_destname(PDF *p, pdc_resopt *resopts, int enc, int codepage);
void pdf_write_destination(PDF *p, pdf_dest *dest);
void pdf_cleanup_destination(PDF *p, pdf_dest *dest);
pdf_dest *pdf_copy_destination(const pdf_dest *dest);

/* Frees with a plain delete, which is enough because the strings in pdf_dest release themselves. A
   member that needs the PDF context to be freed could not be handled here, as the deleter has no
   access to it. */
struct pdf_dest_deleter {
    void operator()(pdf_dest *d) const { delete d; }
};
using pdf_dest_ptr = std::unique_ptr<pdf_dest, pdf_dest_deleter>;

/* ---- actions ---- */

enum pdf_actiontype {
    /* Each type is a single bit, so a set of permitted types can be held in one int and tested
       with a bitwise and. A new type needs the next free power of two. */
    pdf_goto = 1, pdf_gotoe = 2, pdf_gotor = 4, pdf_launch = 8, pdf_uri = 16, pdf_hide = 32,
    pdf_named = 64, pdf_submitform = 128, pdf_resetform = 256, pdf_importdata = 512,
    pdf_javascript = 1024, pdf_setocgstate = 2048, pdf_trans = 4096, pdf_goto3dview = 8192,
    pdf_movie = 16384
};

enum pdf_eventclass {
    event_annotation = 1, event_bookmark = 2, event_page = 3, event_document = 4
};
/* Sizes the id array doc_action_ids in the module state. An event class with more events than this
   would write past its end. */
#define PDF_MAX_EVENTS 11

struct pdf_targetpath {
    int relation = 0;
    std::string annotation, name, destname;
    int pagenumber = -1;
};

/* The options of one action, kept from its creation until it is written. Because dest is a unique
   pointer the struct can be moved but not copied, and deleting the action frees its destination. */
struct pdf_action {
    pdc_id obj_id = PDC_BAD_ID;
    int atype = 0;
    pdf_dest_ptr dest;
    int hypertextencoding = 0, hypertextcodepage = 0;
    bool has_file = false;
    std::string filetext;             /* hypertext form of filename or url */
    std::string filename;             /* file-name form */
    std::string parameters;           /* consumed by the first write */
    /* A plain pointer among owning strings: the struct does not free it, so the text must outlive
       the action. */
    const char *operation = nullptr;
    std::string defaultdir;
    std::string menuname;
    std::vector<std::string> namelist;
    int newwindow = -1;
    int ismap = 0, hide = 1, exclude = 0, submitemptyfields = 0, canonicaldate = 0;
    int exportmethod = 2;
    int transition = 7;
    double duration = 1.0;
    std::vector<std::pair<int, int>> layerstates;   /* state code, layer handle */
    int preserveradio = 1;
    std::string target;
    std::vector<pdf_targetpath> targetpath;
};

extern const pdc_keyconn pdf_action_pdfkeylist[];

int pdf__create_action(PDF *p, const char *type, const char *optlist);
/* The ids argument may be null, as in pdf_hyper_document_options; with an array, the ids stored
   there are later handed to pdf_write_action_entries. */
int pdf_parse_and_write_actionlist(PDF *p, int eventclass, pdc_id *ids, const char *optlist);
/* The result tells pdf_write_catalog_hypertext whether an open action was written; only when it is
   zero does the stored open destination get its turn. */
int pdf_write_action_entries(PDF *p, int eventclass, const pdc_id *ids);
pdc_id pdf_write_action(PDF *p, pdf_action *action, pdc_id next);
int pdf_get_max_action(PDF *p);
void pdf_delete_actions(PDF *p);
/* the type code of an action handle */
int pdf_get_action_type(PDF *p, int action);

/* ---- bookmarks ---- */

struct pdf_outline {
    pdc_id obj_id = PDC_BAD_ID;
    std::string text;                 /* hypertext */
    int count = 0;
    int open = 0;
    double textcolor[3] = {0, 0, 0};
    int fontstyle = 0;
    std::string action;               /* event option list */
    /* Makes the entry movable but not copyable, which a vector of outlines can cope with when it
       grows. */
    pdf_dest_ptr dest;
    int in_order = 0;
    pdc_id page_id = PDC_BAD_ID;
    /* Links to other entries are ints and not pointers. Entries are held by value in the outlines
       vector and change their address when it grows, which would leave pointers dangling. */
    int prev = 0, next = 0, parent = 0, first = 0, last = 0;
};

int pdf__create_bookmark(PDF *p, const char *text, int len, const char *optlist);
int pdf__add_bookmark(PDF *p, const char *text, int len, int parent, int open);
void pdf_init_outlines(PDF *p);
void pdf_cleanup_outlines(PDF *p);
void pdf_write_outline_root(PDF *p);
void pdf_write_outlines(PDF *p);
void pdf__add_nameddest(PDF *p, const char *name, int len, const char *optlist);

/* ---- annotations ---- */

enum pdf_annottype {
    /* Single bits as well, so that the two masks below can name whole groups of types. */
    ann_text = 1, ann_link = 2, ann_freetext = 4, ann_line = 8, ann_square = 16,
    ann_circle = 32, ann_highlight = 64, ann_underline = 128, ann_squiggly = 256,
    ann_strikeout = 512, ann_stamp = 1024, ann_ink = 2048, ann_polygon = 4096,
    ann_polyline = 8192, ann_popup = 16384, ann_fileattachment = 32768, ann_3d = 65536,
    ann_movie = 131072
};
/* Bits 0 to 15 without bit 1 (ann_link, 2) and bit 14 (ann_popup, 16384): 0xFFFF - 0x0002 - 0x4000
   = 0xBFFD. The types ann_3d and ann_movie lie above bit 15 and so are outside the mask. A new
   markup type has to be added to this number by hand. */
#define PDF_ANNOT_MARKUP 0xBFFD
/* The four types add up to 64 + 128 + 256 + 512 = 0x3C0, a subset of the markup mask. */
#define PDF_ANNOT_TEXTMARKUP (ann_highlight | ann_underline | ann_squiggly | ann_strikeout)

using pdf_points = std::vector<pdc_vector>;

/* All settings of one annotation, from its option list to the object written at page end. Every
   member can be copied, so the struct as a whole can be too. */
struct pdf_annot {
    int copy = 0;
    pdc_id obj_id = PDC_BAD_ID;
    int atype = 0;
    int custommask = 0;
    pdc_rectangle rect{};
    int usercoordinates = 0;
    int hypertextencoding = 0, hypertextcodepage = 0;
    pdf_coloropt annotcolor{}, interiorcolor{}, fillcolor{};
    int linewidth = 1;
    double opacity = 1.0;
    int borderstyle = 0;
    double dasharray[2] = {3, 3};
    int highlight = 1;
    int display = 4;
    int zoom = 1, rotate = 1;
    int readonly = 0, locked = 0, lockedcontents = 0, open = 0;
    int createdate = 0;
    int font = -1;
    double fontsize = 0;
    int orientate = 0;
    int alignment = 0;
    int statemodel = 0, state = 0;
    int replyto = 0;
    pdc_id inreplyto_id = PDC_BAD_ID;
    int endingstyles[2] = {0, 0};
    double cloudy = -1;
    /* Shared and not unique, unlike the destination of an action or a bookmark: this keeps the
       annotation copyable, and a copy refers to the same destination object. Changing it through
       one copy changes it for the others. */
    std::shared_ptr<pdf_dest> dest;
    std::string name, parentname, popup, title, subject, contents;
    std::string filetext, openfilename, filename, mimetype;
    const char *iconname = nullptr;
    pdc_off_t filesize = 0;
    double leaderlength[2] = {0, 0};
    double leaderoffset = 0;
    double captionoffset[2] = {0, 0};
    int showcaption = 0, captionposition = 0;
    std::vector<double> line;         /* "line" or "calloutline" */
    std::vector<pdf_points> polylines;
    std::string templ;
    std::string richtext;
    std::vector<std::string> custom;
    std::string actionlist;
    int layer = -1;
    int structparent = -1;
    pdc_id poster = -1;
    int showcontrols = 0, playmode = 0;
    double windowscale = 0;
    double windowposition[2] = {50, 50};
    double soundvolume = 1.0;
    bool file_embedded = false;
};

/* the annotations of one page, owned by its page state */
struct pdf_annot_list {
    /* Held by value, so adding an annotation may move the others. A reference to an item must not
       be kept across an insertion. */
    std::vector<pdf_annot> items;
};

extern const pdc_keyconn pdf_annottype_pdfkeylist[];
extern const pdc_keyconn pdf_borderstyle_keylist[];
extern const pdc_keyconn pdf_text_iconnames_pdfkeylist[];
extern const pdc_keyconn pdf_attach_iconnames_pdfkeylist[];

void pdf__create_annotation(PDF *p, double llx, double lly, double urx, double ury,
                            const char *type, const char *optlist);
pdf_annot &pdf_new_annot(PDF *p, int atype);
void pdf_init_rectangle(PDF *p, pdf_annot &ann, double llx, double lly, double urx,
                        double ury);
pdc_bool pdf_is_markup(int atype);
/* the open page's list (created on first use) */
pdf_annot_list *pdf_get_annots_list(PDF *p, pdc_bool create);
void pdf_delete_annots_list(PDF *p, pdf_annot_list *list);

/* page end (p_annot_out.cpp) */
pdc_id pdf_write_annots_root(PDF *p, pdf_annot_list *list);
void pdf_write_page_annots(PDF *p, pdf_annot_list *list);
void pdf_write_colorentry(PDF *p, const char *key, const pdf_coloropt *c);

/* ---- attachments ---- */

struct pdf_attachment {
    std::string filename, openfilename, moddate, name, description, mimetype;
    pdc_id thumbnail = PDC_BAD_ID;
    pdc_off_t filesize = 0;
    /* Read by pdf_cleanup_hypertext_doc: as long as it is false and openfilename is set, the lock
       on the virtual file is taken to be still held. */
    bool embedded = false;
};

int pdf_parse_attachment_optlist(PDF *p, const char *optlist, const char *filename, int enc,
                                 int codepage, int errpol);
void pdf_write_attachments(PDF *p);
void pdf_embed_file(PDF *p, pdc_id id, const char *openfilename, const char *mimetype,
                    pdc_off_t filesize, const char *moddate);

/* ---- older interfaces (p_annot_depr.cpp) ---- */

void pdf__set_border_style(PDF *p, const char *style, double width);
void pdf__set_border_color(PDF *p, double red, double green, double blue);
void pdf__set_border_dash(PDF *p, double b, double w);
void pdf__add_weblink(PDF *p, double llx, double lly, double urx, double ury, const char *url);
void pdf__add_launchlink(PDF *p, double llx, double lly, double urx, double ury,
                         const char *filename);
void pdf__add_pdflink(PDF *p, double llx, double lly, double urx, double ury,
                      const char *filename, int page, const char *optlist);
void pdf__add_locallink(PDF *p, double llx, double lly, double urx, double ury, int page,
                        const char *optlist);
void pdf__add_note(PDF *p, double llx, double lly, double urx, double ury, const char *contents,
                   int len_cont, const char *title, int len_title, const char *icon, int open);
void pdf__attach_file(PDF *p, double llx, double lly, double urx, double ury,
                      const char *filename, int len_filename, const char *description,
                      int len_descr, const char *author, int len_auth, const char *mimetype,
                      const char *icon);
void pdf_create_link(PDF *p, const char *type, double llx, double lly, double urx, double ury,
                     const char *annopts, const char *target, int len);
void pdf_init_annot_params(PDF *p);
void pdf_cleanup_annot_params(PDF *p);

/* ---- the module's state (p_hyper_state.cpp) ---- */

struct pdf_hypertext_state {
    /* Held through pointers, so an action keeps its address when the list grows. */
    std::vector<std::unique_ptr<pdf_action>> actions;
    std::vector<pdf_outline> outlines;       /* entry 0: the root */
    int n_bookmarks = 0;
    std::vector<pdf_attachment> attachments;

    /* document open action and document events */
    pdf_dest_ptr opendest;
    /* The option list as text. It is kept because the action objects are written only at the end,
       by pdf_write_doc_actions. */
    std::string doc_actions;
    /* Filled by pdf_write_doc_actions and read by pdf_write_catalog_hypertext, with one place for
       each event. The contents count only while doc_actions_written is true. */
    pdc_id doc_action_ids[PDF_MAX_EVENTS] = {};
    bool doc_actions_written = false;

    /* deprecated parameters */
    pdf_dest_ptr bookmark_dest;
    std::string launch_parameters, launch_operation, launch_defaultdir;
    /* These tell a parameter set to an empty text from one never set, since both leave the string
       empty. */
    bool has_launch_parameters = false, has_launch_operation = false,
         has_launch_defaultdir = false;
    int border_style = 0;
    double border_width = 1.0;
    double border_color[3] = {0, 0, 0};
    bool border_color_set = false;     /* by the client */
    double border_dash[2] = {3, 3};
};

void pdf_init_hypertext_state(PDF *p);
void pdf_cleanup_hypertext_state(PDF *p);

/* document begin and end */
void pdf_init_hypertext_doc(PDF *p);
/* Belongs at the end of every document, and pdf_cleanup_hypertext_state also calls it. A second
   call finds the attachments and document actions already empty. */
void pdf_cleanup_hypertext_doc(PDF *p);
/* options "destination", "destname", "action" and "attachments" of
 * document begin and end */
void pdf_hyper_document_options(PDF *p, pdc_resopt *resopts, int enc, int codepage,
                                int errpol);
/* catalog entries: /OpenAction, /AA, /Outlines; objects of the document
 * actions before the catalog */
void pdf_write_doc_actions(PDF *p);
void pdf_write_catalog_hypertext(PDF *p);

/* the parameters "bookmarkdest", "openaction" and "launchlink:..." */
void pdf_set_openaction(PDF *p, const char *openaction);
void pdf_set_bookmarkdest(PDF *p, const char *optlist);
/* The key is the part that selects among "parameters", "operation" and the default directory, and
   value may be null. */
void pdf_set_launchlink(PDF *p, const char *key, const char *value);

/* hypertext option value (empty when not given) and its length */
std::string pdf_hyper_optstring(PDF *p, const char *keyword, pdc_resopt *r, int enc, int cp,
                                bool *given = nullptr);
void pdf_put_hyperstring(PDF *p, const std::string &s);

#endif
