/* The resource lists of the object query: the colour spaces, graphics
 * states, fonts, images, patterns, property lists, shadings and forms
 * that pages really use, per page and for the whole document, with the
 * pseudo keys of each kind. */
#include <cstring>

#include "qorm_hlres.h"
#include "qorm.h"

namespace {

/* the word up to "/", "[" or the end: its length when text begins with w */
bool word_is(const char *text, const char *w, const char **after)
{
    size_t n = std::strlen(w);
    // A word has to end where w ends, so "colorantname" does not match the path "colorantnames"
    // and the getters can test their keys in any order.
    if (std::strncmp(text, w, n) != 0 || (text[n] != 0 && text[n] != '/' && text[n] != '['))
        return false;
    *after = text + n;
    return true;
}

/* the object at loc with a remainder */
bool loc_rest(qorm_query *e, const jov_fileloc &loc, const char *rest)
{
    // An invalid location means that the record has no such object, which is answered as no
    // result, like a null object.
    if (!jov_src_loc_valid(&loc))
        return qorm_none(e);
    jov_src_set_loc(e->j, &loc);
    jov_src_follow(e->j);
    if (jov_src_ctok(e->j) == jov_tok_null)
        return qorm_none(e);
    int r = qorm_get_restpath(e, rest);
    // Unlike page_annots, no pseudo keys are handled here, so any result other than 1 becomes no
    // result.
    return r == 1 ? true : qorm_none(e);
}

// Stores v as a computed number. A number has nothing below it, so any remainder gives no result.
bool pseudo_num(qorm_query *e, const char *rest, double v)
{
    if (*rest != 0)
        return qorm_none(e);
    qorm_set_pseudo(e, qorm_t_number, v, nullptr);
    return true;
}

// The counterpart of pseudo_num for truth values, stored as 1 or 0.
bool pseudo_bool(qorm_query *e, const char *rest, bool v)
{
    if (*rest != 0)
        return qorm_none(e);
    qorm_set_pseudo(e, qorm_t_boolean, v ? 1 : 0, nullptr);
    return true;
}

/* true when key is a pseudo key of the kind (the answer is in e) */
bool cs_getter(const qorm_hl_record &r, qorm_query *e, const char *key)
{
    const char *rest;
    // loc2 and base mean different things for different families, so the keys that read them check
    // the family first.
    bool sep = r.family == hl_cs_Separation, devn = r.family == hl_cs_DeviceN;
    if (word_is(key, "alternateid", &rest)) {
        // The comma form returns true although there is no result: the key was recognised, and
        // get_resource must not go on to look for it in the object.
        if (!sep && !devn)
            return qorm_none(e), true;
        return pseudo_num(e, rest, r.base), true;
    }
    if (word_is(key, "alternateonly", &rest))
        return pseudo_bool(e, rest, r.alternate_only), true;
    if (word_is(key, "baseid", &rest)) {
        if (r.family != hl_cs_Indexed)
            return qorm_none(e), true;
        return pseudo_num(e, rest, r.base), true;
    }
    if (word_is(key, "colorantname", &rest)) {
        if (!sep || *rest != 0)
            return qorm_none(e), true;
        return loc_rest(e, r.loc2, rest), true;
    }
    if (word_is(key, "colorantnames", &rest)) {
        if (!devn)
            return qorm_none(e), true;
        return loc_rest(e, r.loc2, rest), true;
    }
    if (word_is(key, "components", &rest))
        return pseudo_num(e, rest, r.components), true;
    if (word_is(key, "csarray", &rest)) {
        if (!r.is_array)
            return qorm_none(e), true;
        // Goes back to the colour space's own location; spaces that are not arrays, such as those
        // given by a plain name, have no csarray.
        return loc_rest(e, r.loc, rest), true;
    }
    if (word_is(key, "name", &rest)) {
        if (*rest != 0)
            return qorm_none(e), true;
        qorm_set_pseudo(e, qorm_t_string, 0, qorm_cs_apiname(r.family));
        return true;
    }
    return false;
}

// Answers the pseudo keys of fonts, following the same rule as cs_getter: true when the key was
// recognised, false when the font dictionary should be searched.
bool fn_getter(const qorm_hl_record &r, qorm_query *e, const char *key)
{
    const char *rest;
    if (word_is(key, "embedded", &rest))
        return pseudo_bool(e, rest, r.embedded), true;
    if (word_is(key, "vertical", &rest))
        return pseudo_bool(e, rest, r.vertical), true;
    // Points to the string inside the record rather than to a copy; the three text keys share the
    // checks and the answer below.
    const std::string *s = nullptr;
    int type = qorm_t_name;
    if (word_is(key, "name", &rest))
        s = &r.fontname;
    else if (word_is(key, "fullname", &rest))
        s = &r.fullname;
    else if (word_is(key, "type", &rest)) {
        s = &r.fonttype;
        type = qorm_t_string;
    } else
        return false;
    if (*rest != 0)
        return qorm_none(e), true;
    qorm_set_pseudo(e, type, 0, s->c_str());
    return true;
}

// Answers two groups of image keys: computed ones such as bpc, and dictionary keys from the values
// kept in the record. The latter also accept their short forms, so "W" and "Width" give the same
// answer.
bool im_getter(const qorm_hl_record &r, qorm_query *e, const char *key)
{
    const char *rest;
    // The effective depth, which is kept apart from the BitsPerComponent entry answered further
    // down from r.bpc.
    if (word_is(key, "bpc", &rest))
        return pseudo_num(e, rest, r.bpc_effective), true;
    if (word_is(key, "colorspaceid", &rest))
        return pseudo_num(e, rest, r.csid), true;
    if (word_is(key, "mergetype", &rest))
        return pseudo_num(e, rest, r.mergetype), true;
    if (word_is(key, "filterinfo", &rest)) {
        // Without a filter, filterinfo and everything below it has no result, so the branches that
        // follow can rely on the filter fields.
        if (!r.has_filter)
            return qorm_none(e), true;
        if (*rest == 0) {
            qorm_set_pso_props(e, qorm_t_dict, 0);
            return true;
        }
        const char *r2;
        if (word_is(rest, "/name", &r2)) {
            if (*r2 != 0)
                return qorm_none(e), true;
            qorm_set_pseudo(e, qorm_t_name, 0, r.filter.c_str());
            return true;
        }
        if (word_is(rest, "/supported", &r2))
            return pseudo_bool(e, r2, r.filter_supported), true;
        if (word_is(rest, "/decodeparms", &r2))
            return loc_rest(e, r.dp_loc, r2), true;
        return qorm_none(e), true;
    }
    auto number = [&](double v) {
        if (*rest != 0)
            return qorm_none(e);
        /* the dictionary's value, not a pseudo object */
        qorm_set_pseudo(e, qorm_t_number, v, nullptr);
        // qorm_set_pseudo is used to store the value, so the mark has to be cleared after the
        // call, not before it.
        e->pseudo = false;
        return true;
    };
    auto boolean = [&](bool v) {
        if (*rest != 0)
            return qorm_none(e);
        qorm_set_pseudo(e, qorm_t_boolean, v ? 1 : 0, nullptr);
        e->pseudo = false;
        return true;
    };
    if (word_is(key, "BitsPerComponent", &rest) || word_is(key, "BPC", &rest)) {
        // A negative value stands for an entry that was not found, and it must not be reported as
        // a number.
        if (r.bpc < 0)
            return qorm_none(e), true;
        return number(r.bpc), true;
    }
    if (word_is(key, "ColorSpace", &rest) || word_is(key, "CS", &rest))
        return loc_rest(e, r.cs_loc, rest), true;
    if (word_is(key, "Decode", &rest) || word_is(key, "D", &rest))
        return loc_rest(e, r.decode_loc, rest), true;
    if (word_is(key, "DecodeParms", &rest) || word_is(key, "DP", &rest))
        return loc_rest(e, r.decodeparms_loc, rest), true;
    if (word_is(key, "Filter", &rest) || word_is(key, "F", &rest))
        return loc_rest(e, r.filter_loc, rest), true;
    if (word_is(key, "Height", &rest) || word_is(key, "H", &rest))
        return number(r.height), true;
    if (word_is(key, "Width", &rest) || word_is(key, "W", &rest))
        return number(r.width), true;
    if (word_is(key, "ImageMask", &rest) || word_is(key, "IM", &rest))
        return boolean(r.imagemask), true;
    if (word_is(key, "Interpolate", &rest) || word_is(key, "I", &rest))
        return boolean(r.interpolate), true;
    return false;
}

// Answers a path below one record. The pseudo keys of the kind go first and the object itself
// second, so a pseudo key hides an entry of the same name in the dictionary.
void get_resource(jov_qorm *q, qorm_query *e, int kind, int id, const char *rest)
{
    const qorm_hl_record &r = q->rctx->lists[kind][(size_t) id];
    bool hasloc = jov_src_loc_valid(&r.loc);
    // Puts the source at the object before the getters run. A getter that returns false has to
    // leave it there, because qorm_nav below starts from that position.
    if (hasloc) {
        jov_src_set_loc(q->j, &r.loc);
        jov_src_follow(q->j);
    }
    if (*rest == 0) {
        if (hasloc)
            qorm_at(e);
        else
            qorm_set_pso_props(e, qorm_t_dict, 0);
        return;
    }
    if (*rest == '/') {
        bool answered = false;
        switch (kind) {
        case hl_colorspaces: answered = cs_getter(r, e, rest + 1); break;
        case hl_fonts: answered = fn_getter(r, e, rest + 1); break;
        case hl_images: answered = im_getter(r, e, rest + 1); break;
        case hl_shadings:
            if (std::strcmp(rest + 1, "colorspaceid") == 0) {
                qorm_set_pseudo(e, qorm_t_number, r.csid, nullptr);
                answered = true;
            }
            break;
        default: break;
        }
        if (answered)
            return;
        if (!hasloc) {
            qorm_none(e);
            return;
        }
        qorm_nav(e, rest + 1);
        return;
    }
    if (*rest == '[' && hasloc) {
        qorm_nav(e, rest);
        return;
    }
    qorm_none(e);
}

}  // namespace

// Answers the document-wide list of one kind and scans no more pages than the query needs.
void qorm_get_hlres(jov_qorm *q, qorm_query *e, const char *rest, int kind)
{
    qorm_rctx *rc = q->rctx;
    qorm_init_hlres(rc);
    auto &list = rc->lists[kind];
    if (*rest == 0) {
        // Just a length query needs the final count and so forces a scan of the whole document.
        // For other prefixes the size is what has been found so far.
        if (e->prefix == qorm_pfx_length && !rc->all_scanned)
            qorm_collect_hlres(rc);
        qorm_set_pso_props(e, qorm_t_array, (double) list.size());
        return;
    }
    const char *after;
    int i = qorm_get_idx(e, rest, &after);
    if (i >= (int) list.size()) {
        if (rc->all_scanned) {
            qorm_none(e);
            return;
        }
        /* scan page by page until the index is reached */
        for (size_t n = 0; n < rc->pages.size() && i >= (int) list.size(); n++)
            if (!rc->pages[n].done)
                qorm_collect_pg_hlres(rc, (int) n);
        // The loop may have stopped early, so all_scanned is set only if every page is done. Once
        // it is set, an index that is too large is refused at once.
        bool all = true;
        for (const qorm_res_set &s : rc->pages)
            all = all && s.done;
        rc->all_scanned = all;
        if (i >= (int) list.size()) {
            qorm_none(e);
            return;
        }
    }
    get_resource(q, e, kind, i, after);
}

// Answers the resources of one page. qorm_init_hlres comes first because the page number is
// checked against rc->pages.
void qorm_get_pg_hlres(jov_qorm *q, qorm_query *e, const char *rest, int kind, int page)
{
    qorm_rctx *rc = q->rctx;
    qorm_init_hlres(rc);
    if (page < 0 || (size_t) page >= rc->pages.size()) {
        qorm_none(e);
        return;
    }
    if (*rest == 0) {
        if (e->prefix == qorm_pfx_length && !rc->pages[(size_t) page].done)
            qorm_collect_pg_hlres(rc, page);
        qorm_set_pso_props(e, qorm_t_array, (double) rc->pages[(size_t) page].ids[kind].size());
        return;
    }
    const char *after;
    int i = qorm_get_idx(e, rest, &after);
    // The page has to be scanned completely before its id list is used, and a second query for the
    // same page skips the scan.
    if (!rc->pages[(size_t) page].done)
        qorm_collect_pg_hlres(rc, page);
    const std::vector<int> &ids = rc->pages[(size_t) page].ids[kind];
    if (i >= (int) ids.size()) {
        qorm_none(e);
        return;
    }
    // The index counts within the page, while records are numbered for the whole document, so it
    // is translated first: with the page's ids 4 and 9, index 1 leads to record 9.
    get_resource(q, e, kind, ids[(size_t) i], after);
}
