/* Stand-ins of modules to come: each one does the least its callers
 * need.  They are weak (p_hooks.h): a module's own definition takes their
 * place, and the module then removes them from this file. */
#include "p_hooks.h"

#include <initializer_list>

#include "p_handle.h"
#include "p_hyper.h"
#include "pc_util.h"

/* ---------------------------------------------------------------------- */
/* the values kept for modules to come                                     */

void pdf_init_standin_state(PDF *p)
{
    pdf_standin_state *s = pdf_new_state<pdf_standin_state>(p, "pdf_init_standin_state");
    p->standin = s;
}

void pdf_cleanup_standin_state(PDF *p)
{
    pdf_standin_state *s = p->standin;
    if (s == nullptr)
        return;
    pdf_delete_state(p, p->standin);
}
