/* The optional content of an input document as its catalog's
 * /OCProperties defines it: the groups, their default states and the
 * panel order of the default configuration (jov_layers.cpp).  Read once
 * per document; what the pages placed into an output copied of it is
 * asked per output document. */
#ifndef JOV_LAYERS_H
#define JOV_LAYERS_H

#include <string>
#include <unordered_map>
#include <vector>

#include "jov_module.h"

/* one entry of the panel order: a group, or the start or end of an array */
enum { jov_oc_group = 0, jov_oc_begin = 1, jov_oc_end = 2 };
struct jov_oc_item {
    int kind = jov_oc_group;
    int group = -1;           /* jov_oc_group: index into the groups */
    bool has_title = false;   /* jov_oc_begin: the array starts with a title */
    std::string title;        /* its bytes as the string holds them */
};

struct jov_ocprops {
    std::vector<int> groups;          /* object numbers in /OCGs, each once */
    std::vector<unsigned char> off;   /* per group: off in the default configuration */
    std::vector<jov_oc_item> order;   /* the default configuration's /Order, nesting flat */
};

/* Reads the document's /OCProperties into props.  Damaged parts are left
 * out; nothing is raised (but out of memory), and the error recorded in
 * the core may be that of the damage. */
void jov_read_ocprops(jov *j, jov_ocprops *props);

/* Per group of props, the id of its copy in the current output document;
 * 0 for a group not copied, or copied from an object that is no group. */
void jov_ocprops_output_ids(jov *j, const jov_ocprops &props, std::vector<long> *ids);

/* What tells input documents apart: the name, size, object count, the
 * offset of the last cross-reference section and the first string of
 * /ID.  The same file opened twice gives the same. */
std::string jov_ocprops_source_key(jov *j);

/* The groups of props that copies gives an id (by object number) and that
 * the current output holds no copy of count as copied to those ids: what
 * is copied later refers to them. */
void jov_ocprops_seed(jov *j, const jov_ocprops &props,
                      const std::unordered_map<int, long> &copies);

#endif
