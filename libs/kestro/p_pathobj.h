/* Path objects: drawings built point by point, kept under a handle, drawn
 * and queried any number of times (p_pathobj.cpp). */
#ifndef P_PATHOBJ_H
#define P_PATHOBJ_H

#include <memory>
#include <string>
#include <vector>

#include "p_color.h"
#include "p_intern.h"
#include "pc_geom.h"

enum pdf_vertextype {
    vt_origin = 1, vt_move = 2, vt_line = 3, vt_control = 4, vt_curve = 5, vt_circular = 6
};

enum pdf_vertexflags { vf_relative = 1, vf_radians = 2, vf_polar = 4, vf_empty = 1024 };

/* drawing attributes of a path or a subpath; -1: not set */
struct pdf_pathgstate {
    int fill = -1, stroke = -1, close = -1;
    pdc_bool fillcolor_given = pdc_false, strokecolor_given = pdc_false;
    pdf_coloropt fillcolor{}, strokecolor{};
    int fillrule = -1;
    double linewidth = -1;
    int linecap = -1, linejoin = -1;
    double dasharray[8] = {0};
    int dashcount = -1;
    double dashphase = 0;
    double miterlimit = -1, flatness = -1;
    int gstate = -1;
    double round = -1;                       /* corner radius; -1: not set */
    bool round_inverted = false;             /* corners mirrored into the corner */
    /* a digest of the values above; equal texts mean equal attributes */
    std::string digest;
};

struct pdf_vertex {
    double x = 0, y = 0;
    int type = vt_move;
    int flags = 0;
    std::string name;
    std::shared_ptr<pdf_pathgstate> attrs;   /* own attributes of a move point */
};

struct pdf_path {
    std::vector<pdf_vertex> vertices;
    int nsubpaths = 0;
    pdc_bool mirrored = pdc_false;
    pdc_bool has_close = pdc_false;
    pdc_matrix matrix{1, 0, 0, 1, 0, 0};
    double lscale = 1;
    pdf_pathgstate attrs;
    std::vector<bool> selection;
    double ox = 0, oy = 0, cx = 0, cy = 0, rx = 0, ry = 0;
};

struct pdf_path_state {
    std::vector<std::unique_ptr<pdf_path>> paths;
};

int pdf__add_path_point(PDF *p, int path, double x, double y, const char *type,
                        const char *optlist);
void pdf__draw_path(PDF *p, int path, double x, double y, const char *optlist);
double pdf__info_path(PDF *p, int path, const char *keyword, const char *optlist);
void pdf__delete_path(PDF *p, int path);

int pdf_new_path(PDF *p);
int pdf_new_vertex(PDF *p, int path, double x, double y, int type);
int pdf_get_number_nsubpaths(PDF *p, int path);
int pdf_get_number_vertices(PDF *p, int path);
void pdf_set_path_mirrored(PDF *p, int path, pdc_bool flag);
pdf_path *pdf_isvalid_path(PDF *p, int path);
void pdf_delete_paths(PDF *p);

#endif
