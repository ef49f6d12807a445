/* XMP metadata of documents, pages and other objects (the metadata option
 * and the metadata stream), and the document information dictionary that
 * is mirrored into the document's packet. */
#ifndef P_XMP_H
#define P_XMP_H

#include "p_intern.h"
#include "pc_optparse.h"
#include "pc_xmp.h"

/* the metadata option of every option table that takes one */
#define PDF_METADATA_OPTION \
    {"metadata", PDC_OT_STRING, PDC_OF_PDF14, 1, 1, 0, PDC_INT_MAX, nullptr}

/* one entry of the information dictionary */
struct pdf_info_entry {
    char *key;                 /* UTF-8 name, owned */
    char *value;               /* hypertext string, owned */
    int valuelen;
    pdf_info_entry *next;
};

/* the metadata option's sub-options parsed; null when not given */
pdc_resopt *pdf_parse_metadata_optlist(PDF *p, pdc_resopt *resopts);
int pdf_get_metadata_keepxmp(PDF *p, pdc_resopt *mdopts);
/* a new packet for the named XMP file, or null */
pdc_xmp *pdf_get_metadata_option(PDF *p, pdc_resopt *mdopts, pdc_bool verbose, int kind);
/* adds XMP text (images) or the option's file to a packet (null: a new
 * one); the packet, or null when verbose is off and something failed */
pdc_xmp *pdf_update_metadata_option(PDF *p, pdc_xmp *xmp, const char *xml, size_t len,
                                    pdc_resopt *mdopts, pdc_bool verbose, int kind);
/* a packet from the metadata option of a parsed option list, or null */
pdc_xmp *pdf_read_metadata(PDF *p, pdc_resopt *resopts, int kind);
/* owns a packet until it is written or the owner goes */
struct pdf_xmp_owner {
    pdc_xmp *xmp = nullptr;
    pdf_xmp_owner() = default;
    pdf_xmp_owner(const pdf_xmp_owner &) = delete;
    pdf_xmp_owner &operator=(const pdf_xmp_owner &) = delete;
    ~pdf_xmp_owner()
    {
        if (xmp != nullptr)
            pdc_xmp_delete_packet(xmp);
    }
};
/* pdf_read_metadata into the owner without raising: false (the error kept
 * for the caller's error policy) when the packet can't be read */
bool pdf_read_metadata_into(PDF *p, pdc_resopt *resopts, int kind, pdf_xmp_owner &owner);
/* a packet from the kept text of a metadata option, or null */
pdc_xmp *pdf_read_metadata_text(PDF *p, const char *optlist, int kind);
/* the metadata stream; -1 with nothing to write */
pdc_id pdf_write_metadata(PDF *p, pdc_xmp *xmp, const char *text, size_t len,
                          pdc_bool isdoc);
void pdf_write_metadata_entry(PDF *p, pdc_id id);

/* the information dictionary */
void pdf__set_info(PDF *p, const char *key, const char *value, int len);
pdf_info_entry *pdf_have_infokey(PDF *p, const char *key);
pdc_id pdf_write_info(PDF *p, pdc_bool moddate);
void pdf_cleanup_info(PDF *p);

#endif
