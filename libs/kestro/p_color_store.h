/* The colour store of a library object: colour-space list, colour states of
 * the drawing states, ICC profiles, ICCBased and Default colour spaces. */
#ifndef P_COLOR_STORE_H
#define P_COLOR_STORE_H

#include <array>
#include <map>
#include <string>
#include <vector>

#include "p_color.h"

struct pdf_cstate_levels {
    bool valid = false;
    int page = 0;                       /* page the levels belong to */
    std::array<pdf_cstate, PDF_MAX_SAVE_LEVEL> levels{};
};

/* one loaded ICC profile; record 0 is the output intent */
struct pdf_iccprofile {
    std::string condition;              /* output condition */
    std::string name;                   /* loaded name; output intent: identifier */
    std::string description;            /* UTF-8 */
    std::string registry;
    int info = 0;                       /* 0 none, 1 condition, 3 description */
    int components = 0;
    std::vector<double> ranges;
    pdc_id obj_id = PDC_BAD_ID;
    bool written = false;
    unsigned char version[3] = {0, 0, 0};
    unsigned char id[16] = {};
    bool has_id = false;
    bool in_use = false;                /* record holds a profile or intent */
    /* the profile bytes, only while the profile is loaded and written */
    const unsigned char *data_while_loading = nullptr;
    size_t length_while_loading = 0;
};

struct pdf_colorstore {
    pdc_core *core = nullptr;
    int doc = -1;                       /* document counter the list belongs to */
    bool pending_init = true;
    bool default_color = false;         /* setting the library's default colour */
    std::vector<pdf_colorspace> cs;
    std::map<const void *, pdf_cstate_levels> cstates;
    int iccbased[3] = {-1, -1, -1};     /* colour-space indices */
    int defaults[3] = {-1, -1, -1};     /* profile handles */
    int outprof_state = -1;
    std::vector<pdf_iccprofile> profiles;
};

pdf_colorstore &pdf_colors(PDF *p);
void pdf_register_icc_handle_check(PDF *p);


#endif
