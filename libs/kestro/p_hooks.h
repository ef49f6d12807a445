/* Hook points of modules still to come: what the existing modules call of
 * fonts, encodings, text, images, templates, patterns and shadings, paths,
 * hypertext, layers and tagged PDF.
 *
 * The stand-ins (p_hooks.cpp) are weak definitions: a module's own
 * definition replaces a stand-in without further change.  When a module
 * lands it moves its declarations into its own header, removes its
 * stand-ins and its part of pdf_standin_state.  A weak stand-in beside a
 * strong definition fails the tests. */
#ifndef P_HOOKS_H
#define P_HOOKS_H

#include "p_font.h"
#include "p_text.h"
#include "p_intern.h"
#include "p_pathobj.h"
#include "p_pattern.h"
#include "p_template.h"
#include "pc_pdfout.h"
#include "pc_geom.h"
#include "pc_textconv.h"

#define PDF_STANDIN __attribute__((weak))

/* What the modules to come will keep in their own states. */
struct pdf_standin_state {
    int unused;                       /* no module to come keeps values yet */
};

void pdf_init_standin_state(PDF *p);
void pdf_cleanup_standin_state(PDF *p);

#endif
