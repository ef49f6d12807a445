/* Page content scanning: the levels of page content, forms and patterns,
 * the resource lookup lists per resource dictionary and the context that
 * pages sharing one resource dictionary share. */
#include "pdp_page.h"

#include <memory>

#include "pc_logging.h"

// Turns the content of one page, with the forms and patterns entered from it, into a single run of
// operators. A page keeps a stack of levels, each with a parser and a resource record. Entering a
// form or pattern pushes a level, and the end of its stream pops it and reports endxobj, or eof at
// the bottom. Names are resolved through lists built on first use in the current level's record.
// The first page's record stays in the source's context for later pages with the same dictionary,
// so comparing with ctx->shared decides who frees a record.
#define PAGE_MODULE "pp_page"

namespace {

// Indexed by the pdp_res_ constants, so the order must follow them. XObject stands twice:
// categories 3 and 7 read the same dictionary but build separate lists.
const char *rnames[PDP_N_RESCATS] = {"ColorSpace", "ExtGState", "Font",    "XObject",
                                     "Pattern",    "Properties", "Shading", "XObject"};

void logg1(jov *j, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void logg1(jov *j, const char *fmt, ...)
{
    pdc_core *pdc = jov_get_core(j);
    if (!pdc_logg_is_enabled(pdc, 1, trc_pdpage))
        return;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    pdc_logg(pdc, "%s", buf);
}

/* pushes a level over the stream is (closed here when that fails) */
void init_env(pdp_page *p, jov_istr *is, pdp_resrec *rec)
{
    // A level inherits the colour state of its parent: once the parent has set a colour space,
    // output in the form does not count as lacking one. This must be read before cur moves on.
    bool expl = p->cur >= 0 && pdp_prs_explicit_cs(p->levels[p->cur].prs);
    // The push is refused when cur is 39. This also stops a form that draws itself, which would
    // otherwise nest without end.
    if (p->cur + 1 >= PDP_MAX_LEVELS) {
        jov_istr_close(is);
        if (rec != p->ctx->shared)
            delete rec;
        JOV_FORMAT_ERROR(p->owner, PAGE_MODULE);
    }
    pdp_prs *prs;
    try {
        prs = pdp_prs_new(p->owner, is, expl);
    } catch (...) {
        jov_istr_close(is);
        if (rec != p->ctx->shared)
            delete rec;
        throw;
    }
    // cur advances after the parser exists, so a failed construction leaves the stack as it was.
    p->cur++;
    p->levels[p->cur].prs = prs;
    p->levels[p->cur].rec = rec != nullptr ? rec : new pdp_resrec;
}

/* pops the current level; its parser's output flag */
bool pop_level(pdp_page *p)
{
    pdp_level &lv = p->levels[p->cur];
    // Read first, as the next line deletes the parser that holds the flag.
    bool flag = pdp_prs_output_wo_explicit_cs(lv.prs);
    pdp_prs_delete(lv.prs);
    if (lv.rec != p->ctx->shared)
        delete lv.rec;
    lv = pdp_level();
    p->cur--;
    return flag;
}

// Reads one category of the record's dictionary into a list and a name index. built is set at the
// very end, so a build that raises leaves it false, and the next lookup clears the partial lists
// and starts again.
void build_list(jov *j, pdp_resrec *rec, int cat)
{
    pdp_rescat &rc = rec->cats[cat];
    rc.list.clear();
    rc.by_name.clear();
    if (!jov_src_loc_valid(&rec->resources))
        JOV_FORMAT_ERROR(j, PAGE_MODULE);
    jov_src_set_loc(j, &rec->resources);
    jov_src_follow(j);
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, rnames[cat]))
        JOV_FORMAT_ERROR(j, PAGE_MODULE);
    jov_src_get_loc(j, &rc.dict);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        pdp_resentry e;
        e.name = jov_src_text(j);
        jov_src_ntok(j);
        if (jov_src_ctok(j) == jov_tok_ref) {
            // An entry given by reference is stored as the position of the object it leads to; the
            // source then returns to the token after the reference to go on with the dictionary.
            jov_fileloc after;
            jov_src_deref(j, &after);
            jov_src_get_loc(j, &e.loc);
            jov_src_set_loc(j, &after);
        } else {
            jov_src_skip_obj(j, &e.loc);
        }
        // emplace leaves an existing name alone, so the first of two equal names wins. It must
        // come before the push_back: the size is then the index this entry will get, 0 for the
        // first, and e.name has not been moved away yet.
        rc.by_name.emplace(e.name, rc.list.size());
        rc.list.push_back(std::move(e));
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_dict_end);
    rc.built = true;
}

}  // namespace

pdp_pctx *pdp_pctx_new(jov *j)
{
    pdp_pctx *c = new pdp_pctx;
    c->pdc = jov_get_core(j);
    return c;
}

void pdp_pctx_delete(pdp_pctx *ctx) { delete ctx; }

pdp_pctx *pdp_pctx_get(jov *j)
{
    jov_src *s = j->src;
    if (s == nullptr)
        return nullptr;
    if (s->pdp_ctx == nullptr)
        s->pdp_ctx = pdp_pctx_new(j);
    return static_cast<pdp_pctx *>(s->pdp_ctx);
}

pdp_page *pdp_page_new(jov *j, const jov_pg *pg)
{
    pdp_register_errtab(jov_get_core(j));
    bool unsupported = false;
    jov_istr *is = jov_istr_contents(j, &pg->contents_loc, &unsupported, jov_istr_boundary);
    if (unsupported)
        pdc_error<PDP_E_UNSUPPFILTER>(jov_get_core(j));
    pdp_page *p = nullptr;
    if (is != nullptr) {
        p = new pdp_page(j, pdp_pctx_get(j));
        /* the resource dictionary itself, so that pages referring to one
         * object find each other */
        jov_fileloc res = pg->resources_loc;
        if (jov_src_loc_valid(&res)) {
            try {
                jov_src_set_loc(j, &res);
                jov_src_follow(j);
                jov_src_get_loc(j, &res);
            } catch (...) {
                jov_istr_close(is);
                delete p;
                throw;
            }
        }
        pdp_resrec *rec;
        // A page with the first page's dictionary borrows that record and the lists already built
        // in it. Another dictionary gets a private record that dies with its level; shared is not
        // replaced.
        if (p->ctx->shared != nullptr && jov_src_equ_loc(&res, &p->ctx->shared->resources)) {
            rec = p->ctx->shared;
        } else {
            rec = new pdp_resrec;
            rec->resources = res;
            // Set before init_env, which would otherwise take the record for a private one and
            // delete it on failure.
            if (p->ctx->shared == nullptr)
                p->ctx->shared = rec;
        }
        try {
            init_env(p, is, rec);
        } catch (...) {
            delete p;
            throw;
        }
    }
    logg1(j, "\tpdp_page_new: opening pageno %d returns pdp_page %p\n",
          pg->pagenum, (void *) p);
    return p;
}

void pdp_page_delete(pdp_page *p)
{
    if (p == nullptr)
        return;
    logg1(p->owner, "\tpdp_page_delete: closing pdp_page %p\n", (void *) p);
    // Frees the levels still open when the caller stops before eof.
    while (p->cur >= 0)
        pop_level(p);
    delete p;
}

int pdp_page_get_instr(pdp_page *p)
{
    pdc_core *pdc = jov_get_core(p->owner);
    // After eof the stack is empty, so a further call raises 1926 instead of returning eof again.
    if (p->cur < 0 || p->levels[p->cur].prs == nullptr)
        pdc_error(pdc, 1926, "pdp_page_get_instr", "1", nullptr, nullptr);
    int op;
    {
        pdc_try_frame frame(pdc);
        try {
            op = pdp_prs_get_instr(p->levels[p->cur].prs);
        } catch (const pdc_exception &) {
            // An error in the content ends this level alone: op becomes eof, so the code below
            // pops the level and the parent goes on after its Do or scn.
            frame.catch_intern();
            pdc_set_warnmsg(pdc, -1, nullptr, nullptr, nullptr, nullptr);
            op = pdp_tok_eof;
        }
    }
    p->op = op;
    if (op != pdp_tok_eof)
        return op;
    // Output without a colour space inside a form counts for the parent too, so the flag climbs
    // level by level; the page's own flag is written when the last level is popped.
    bool flag = pop_level(p);
    if (p->cur < 0) {
        p->output_wo_cs = p->output_wo_cs || flag;
        return p->op = pdp_tok_eof;
    }
    pdp_prs_propagate_output_wo_explicit_cs(p->levels[p->cur].prs, flag);
    logg1(p->owner, "\t\tend of XObject/Pattern (level %d)\n", p->cur);
    return p->op = pdp_tok_endxobj;
}

int pdp_page_argc(const pdp_page *p)
{
    // After a nested level ends, the parser now current still holds the operands of the Do or scn
    // that opened it; the test on op keeps codes beyond the operator table from exposing them.
    return p->cur >= 0 && p->op < PDP_N_OPERATORS ? pdp_prs_argc(p->levels[p->cur].prs) : 0;
}

int pdp_page_type(const pdp_page *p, int i) { return pdp_prs_type(p->levels[p->cur].prs, i); }

const std::string &pdp_page_cptr(const pdp_page *p, int i)
{
    return pdp_prs_cptr(p->levels[p->cur].prs, i);
}

bool pdp_page_goto_res(pdp_page *p, int cat, const std::string &name)
{
    jov *j = p->owner;
    if (p->cur < 0 || cat < 0 || cat >= PDP_N_RESCATS)
        JOV_FORMAT_ERROR(j, PAGE_MODULE);
    pdp_resrec *rec = p->levels[p->cur].rec;
    if (!rec->cats[cat].built)
        build_list(j, rec, cat);
    const pdp_rescat &rc = rec->cats[cat];
    auto at = rc.by_name.find(name);
    if (at != rc.by_name.end()) {
        jov_src_set_loc(j, &rc.list[at->second].loc);
        return true;
    }
    pdc_core *pdc = jov_get_core(j);
    std::string shown = name.substr(0, 64);
    for (char &c : shown)
        if ((unsigned char) c < 32 || (unsigned char) c > 126)
            c = '?';
    const char *arg = pdc_errprintf(pdc, "%s", shown.c_str());
    if (j->strict)
        pdc_error<PDP_E_NORESOURCE>(pdc, arg);
    pdc_set_errmsg<PDP_E_NORESOURCE>(pdc, arg);
    pdc_warning<PDP_E_NORESOURCE>(pdc, arg);
    return false;
}

int pdp_page_enter_xobj(pdp_page *p, jov_fileloc *loc)
{
    jov *j = p->owner;
    JOV_ASSERT(j, p->cur >= 0 && p->op == pdp_tok_Do, PAGE_MODULE);
    jov_src_loc_reset(loc);
    if (!pdp_page_goto_res(p, pdp_res_form, pdp_page_cptr(p, 0)))
        return 0;
    jov_src_get_loc(j, loc);
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "Subtype"))
        JOV_FORMAT_ERROR(j, PAGE_MODULE);
    if (jov_src_ctok(j) != jov_tok_name || jov_src_text(j) != "Form")
        return 0;
    /* owned here until the new level takes it: a damaged dictionary raises */
    std::unique_ptr<pdp_resrec> rec(new pdp_resrec);
    jov_src_set_loc(j, loc);
    // A form without its own Resources uses the dictionary of the level that draws it. The
    // position is copied, not the record, so the new level builds its own lists.
    if (jov_src_search_dict(j, "Resources"))
        jov_src_get_loc(j, &rec->resources);
    else
        rec->resources = p->levels[p->cur].rec->resources;
    // The search for Resources moved the source, so it goes back to the XObject before the stream
    // is opened.
    jov_src_set_loc(j, loc);
    jov_istr *is = jov_istr_open(j, 0);
    if (is == nullptr)
        return -1;
    init_env(p, is, rec.release());
    logg1(p->owner, "\t\tenter Form XObject (level %d)\n", p->cur - 1);
    return 1;
}

int pdp_page_enter_pattern(pdp_page *p)
{
    jov *j = p->owner;
    JOV_ASSERT(j, p->cur >= 0 && (p->op == pdp_tok_scn || p->op == pdp_tok_SCN), PAGE_MODULE);
    // The pattern name is the last operand, after any colour components: for "0.2 0.4 0.6 /P1 scn"
    // n is 4 and the name is operand 3.
    int n = pdp_page_argc(p);
    if (n < 1 || pdp_page_type(p, n - 1) != pdp_tok_name)
        JOV_FORMAT_ERROR(j, PAGE_MODULE);
    if (!pdp_page_goto_res(p, pdp_res_pattern, pdp_page_cptr(p, n - 1)))
        return 0;
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    // Unlike a form, a pattern does not inherit: one without its own Resources is an error.
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "Resources"))
        JOV_FORMAT_ERROR(j, PAGE_MODULE);
    pdp_resrec *rec = new pdp_resrec;
    jov_src_get_loc(j, &rec->resources);
    jov_istr *is;
    try {
        jov_src_set_loc(j, &loc);
        is = jov_istr_open(j, 0);
    } catch (...) {
        delete rec;
        throw;
    }
    if (is == nullptr) {
        delete rec;
        return 0;
    }
    init_env(p, is, rec);
    logg1(p->owner, "\t\tenter pattern (level %d)\n", p->cur - 1);
    return 1;
}
