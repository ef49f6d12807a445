/* XMP metadata packets: a node tree of the packet's RDF/XML with the
 * knowledge of the standard schemas, parsing of client XML (expat) and
 * merging into the tree, single document information values, the PDF/A
 * checks of custom content and extension schemas, and the written packet
 * text with its metadata stream. */
#ifndef PC_XMP_H
#define PC_XMP_H

#include <string>

#include "pc_core.h"
#include "pc_pdfout.h"

struct pdc_xmp;
struct pdc_xmp_node;

/* object kinds of a packet */
enum pdc_xmp_objkind {
    pdc_xmp_none = 0,
    pdc_xmp_document = 1,
    pdc_xmp_importpage = 2,
    pdc_xmp_page = 3,
    pdc_xmp_font = 4,
    pdc_xmp_iccprofile = 5,
    pdc_xmp_image = 6,
    pdc_xmp_template = 7
};

/* origins of an addition */
#define PDC_XMP_ORIGIN_XML 1
#define PDC_XMP_ORIGIN_DOCINFO 2

/* standard-mode bits */
#define PDC_XMP_STD_PDFX 0xF
#define PDC_XMP_STD_PDFA 0x300
#define PDC_XMP_STD_PDFE 0x1000
#define PDC_XMP_STD_PDFVT 0x10000

/* Nesting depth of elements that a parsed text may have; deeper texts are
 * refused with 1700, so every walk over a tree stays bounded. */
#define PDC_XMP_MAX_DEPTH 64

/* ---- packets ---- */
pdc_xmp *pdc_xmp_create_packet(pdc_core *pdc, int kind, int edition, int level, pdc_bool pdfa,
                               pdc_bool escape);
pdc_xmp *pdc_xmp_create_empty_packet(pdc_core *pdc, int kind, int edition, int level,
                                     pdc_bool pdfa, pdc_bool escape);
void pdc_xmp_delete_packet(pdc_xmp *xmp);
void pdc_xmp_set_validation(pdc_xmp *xmp, int kind, int edition, int level, pdc_bool pdfa);
void pdc_xmp_set_compress(pdc_xmp *xmp, pdc_bool compress);
pdc_bool pdc_xmp_get_compress(const pdc_xmp *xmp);
void pdc_xmp_start_next_round(pdc_xmp *xmp, int origin);
int pdc_xmp_compare_packets(const pdc_xmp *a, const pdc_xmp *b);

/* ---- adding metadata ---- */
void pdc_xmp_add_xml_to_packet(pdc_xmp *xmp, const char *text, size_t len, const char *caller);
typedef int (*pdc_xmp_readproc)(void *source, char *buffer, int size);
void pdc_xmp_add_xmlstream_to_packet(pdc_xmp *xmp, void *source, pdc_xmp_readproc readproc,
                                     const char *caller);
/* value: UTF-8, escaped; attributes: null or name="value" pairs */
void pdc_xmp_add_value_to_packet(pdc_xmp *xmp, const char *prefix, const char *key,
                                 const char *value, const char *attributes);
void pdc_xmp_switch_standard_mode(pdc_xmp *xmp, int bits, pdc_bool on);
/* Adds the built-in description of pdf:Trapped (the pdf schema item of the
 * extension text that PDF/A with PDF/X adds whole), for a PDF/A packet
 * without PDF/X that holds the property. */
void pdc_xmp_describe_trapped(pdc_xmp *xmp);

/* ---- checking and output ---- */
void pdc_xmp_validate_packet(pdc_xmp *xmp);
void pdc_xmp_stop_packet(pdc_xmp *xmp);
/* the written text: its length and a heap copy with a terminating zero
 * (freed by the caller with pdc_free) */
size_t pdc_xmp_copy_xmlpacket(pdc_xmp *xmp, char **copy);
/* the metadata stream object; returns its id */
pdc_id pdc_write_metadata(pdc_output *out, pdc_bool plain, pdc_bool compress, const char *text,
                          size_t len, pdc_id id, pdc_id length_id, pdc_off_t *streamlen);
pdc_off_t pdc_write_xmp_packet(pdc_core *pdc, pdc_output *out, pdc_xmp *xmp, pdc_bool plain,
                               pdc_id id, pdc_id length_id);

/* ---- queries ---- */
const char *pdc_xmp_get_uniq_node_value(pdc_xmp *xmp, pdc_xmp_node *start, const char *name,
                                        const char *uri);
const char *pdc_xmp_get_entry_value(pdc_xmp *xmp, const char *key, const char *prefix);
/* the namespace URI of a standard or registered prefix, or null */
const char *pdc_xmp_find_schema(pdc_xmp *xmp, const char *prefix);

/* ---- value helpers ---- */
/* 1: the same after dropping every byte <= 32 (ASCII case ignored unless
 * exact); null, empty and blank-only strings are never the same */
int pdc_xmp_compare_semantic(const char *a, const char *b, pdc_bool exact);
/* a PDF date in XMP form; an empty result for a null or empty date */
std::string pdc_xmp_convert_date(pdc_core *pdc, const char *date);
/* appends "uuid:" and 32 hexadecimal digits in 8-4-4-4-12 grouping */
void pdc_xmp_make_uuid(const char *name, std::string &value);
/* the replacement of byte b, or null */
const char *pdc_xmp_get_entity(unsigned char b, char *buffer, pdc_bool linebreaks,
                               pdc_bool attribute);
void pdc_xmp_validate_text(std::string &out, const char *bytes, size_t len);
/* rewrites a heap string (pdc_malloc) in place with the attribute rules */
void pdc_xmp_escape_value(pdc_core *pdc, char **string, pdc_bool linebreaks);
void pdc_xmp_check_key(pdc_core *pdc, const char *key, size_t len);
/* index into the standard value types, or -1 */
int pdc_xmp_is_standard_type(const char *name);

#endif
