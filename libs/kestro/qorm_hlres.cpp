/* The resources that pages really use, gathered by evaluating the
 * operators of their content: records per kind, colour spaces with their
 * base and alternate spaces, image and shading colour spaces, and the id
 * sets of pages, forms and tiling patterns. */
#include "qorm_hlres.h"

#include <algorithm>
#include <cstring>

#include "ft_font.h"
#include "jov_istream.h"
#include "pc_logging.h"
#include "qorm.h"
#include "qorm_font.h"

// Pulls instructions from the page interpreter one at a time and turns each resource operator into
// an id, an index into the document-wide record list of its kind. Records are keyed by file
// location, so a resource shared by several pages is parsed once and only its id goes into further
// sets. A stack of sets follows the nesting: the page's set lies at the bottom, a form or tiling
// pattern pushes its own, and at its end that set is merged into the one below. Finished sets are
// marked done and merged instead of being scanned again. qorm_init_hlres must run first; both
// collecting functions call it.
#define HL_MODULE "pi_qormres"

// The position of a name is its kind number, used as an index into the record lists and id sets,
// so the order here has to match the kind constants.
const char *qorm_res_names[HL_N_KINDS] = {"colorspaces", "extgstates", "fonts",    "images",
                                          "patterns",    "properties", "shadings", "templates"};

namespace {

// Declared ahead because the parsers and the adding functions call each other: adding a colour
// space parses it, and parsing it adds its base or alternate space in turn.
int add_hlres(qorm_rctx *rc, qorm_res_set *set, int kind);
int add_cs(qorm_rctx *rc, qorm_res_set *set, bool alternate_only);
int add_cs_gray(qorm_rctx *rc, qorm_res_set *set, bool alternate_only);
int add_cs_rgb(qorm_rctx *rc, qorm_res_set *set, bool alternate_only);
int add_cs_cmyk(qorm_rctx *rc, qorm_res_set *set, bool alternate_only);
void add_cs_pg(qorm_rctx *rc, qorm_res_set *set, int id);

// Indexed by the family constants, so the order has to match them and hl_cs_unknown has to equal
// the number of names; cs_family searches up to that bound.
const char *cs_names[] = {"CalCMYK", "CalGray", "CalRGB", "DeviceCMYK", "DeviceGray", "DeviceN",
                          "DeviceRGB", "ICCBased", "Indexed", "Lab", "Separation"};

int cs_family(const std::string &name)
{
    for (int i = 0; i < hl_cs_unknown; i++)
        if (name == cs_names[i])
            return i;
    return hl_cs_unknown;
}

// Makes a name from the document printable for an error message: at most 64 bytes are kept and
// each byte outside 32 to 126 becomes '?', so "A", a tab and "B" come out as "A?B". The text is
// passed as an argument of "%s" so that a percent sign in it is not taken as a format.
const char *errname(jov *j, const std::string &s)
{
    std::string c = s.substr(0, 64);
    for (char &ch : c)
        if ((unsigned char) ch < 32 || (unsigned char) ch > 126)
            ch = '?';
    return pdc_errprintf(jov_get_core(j), "%s", c.c_str());
}

/* sets of more ids than this are looked up through their index */
const size_t indexed_from = 32;

// Packs both numbers into one key, the kind in the upper 32 bits: kind 2 with id 5 gives
// 0x200000005. The cast to uint32_t keeps a negative id from spilling its sign bits over the kind.
int64_t id_key(int kind, int id) { return (int64_t) kind << 32 | (uint32_t) id; }

bool has_id(const qorm_res_set *set, int kind, int id)
{
    // An empty index means that it has not been built yet, not that the set is empty; the ids of
    // the kind are then searched one by one.
    if (!set->index.empty())
        return set->index.count(id_key(kind, id)) != 0;
    const std::vector<int> &v = set->ids[kind];
    return std::find(v.begin(), v.end(), id) != v.end();
}

/* adds an id the set does not hold */
void add_id(qorm_res_set *set, int kind, int id)
{
    set->ids[kind].push_back(id);
    if (!set->index.empty()) {
        set->index.insert(id_key(kind, id));
        return;
    }
    // The count covers all kinds and includes the id just added. The 32nd id still leaves the set
    // without an index; the 33rd builds it from every id held so far, and from then on each new id
    // goes into both places.
    size_t n = 0;
    for (const std::vector<int> &v : set->ids)
        n += v.size();
    if (n <= indexed_from)
        return;
    for (int k = 0; k < HL_N_KINDS; k++)
        for (int i : set->ids[k])
            set->index.insert(id_key(k, i));
}

// For callers that cannot know whether the id is there already; it keeps the ids of a set free of
// duplicates and in the order of first use.
void append_id(qorm_res_set *set, int kind, int id)
{
    if (!has_id(set, kind, id))
        add_id(set, kind, id);
}

// Mode, id and offset alone tell locations apart here, so two references that lead to the same
// object end up with the same key once they have been followed.
std::tuple<int, int, pdc_off_t> loc_key(const jov_fileloc &l)
{
    /* locations of no mode are all one */
    return l.mode == 0 ? std::make_tuple(0, 0, (pdc_off_t) 0) : std::make_tuple(l.mode, l.id, l.offset);
}

/* positions the source at element i of the array at loc (references
 * followed); false past its end */
bool goto_elem(jov *j, const jov_fileloc *loc, int i)
{
    jov_src_set_loc(j, loc);
    return jov_src_search_arr(j, i) != 0;
}

// A device space has a single record per document, whose id is kept in slot; a negative slot means
// none exists yet. The record gets no location, as it may be named from many places.
int add_device(qorm_rctx *rc, qorm_res_set *set, bool alt, int *slot, int family, int comps)
{
    if (*slot < 0) {
        qorm_hl_record r;
        r.family = family;
        r.components = comps;
        r.alternate_only = alt;
        rc->lists[hl_colorspaces].push_back(r);
        *slot = (int) rc->lists[hl_colorspaces].size() - 1;
    } else if (!alt) {
        // The mark is only ever cleared. If DeviceCMYK is first met as the alternate of a
        // Separation space, its record starts as alternate only; a later k operator clears the
        // mark, and further alternate uses do not set it again.
        rc->lists[hl_colorspaces][(size_t) *slot].alternate_only = false;
    }
    if (set != nullptr)
        append_id(set, hl_colorspaces, *slot);
    return *slot;
}

// Fills the record that add_cs has just appended, reading from the location stored in it. The
// source is left wherever the last lookup ended; add_cs puts it back afterwards.
void cs_parser_hl(qorm_rctx *rc, int id)
{
    jov *j = rc->j;
    jov_fileloc loc = rc->lists[hl_colorspaces][(size_t) id].loc;
    jov_src_set_loc(j, &loc);
    bool arr = jov_src_ctok(j) == jov_tok_arr_begin;
    if (arr) {
        rc->lists[hl_colorspaces][(size_t) id].is_array = true;
        if (!goto_elem(j, &loc, 0))
            jov_error(j, 4332, nullptr, nullptr);
    }
    if (jov_src_ctok(j) != jov_tok_name)
        jov_error(j, 4332, nullptr, nullptr);
    std::string name = jov_src_text(j);
    int fam = cs_family(name);
    rc->lists[hl_colorspaces][(size_t) id].family = fam;
    // An unknown family must not get past this point, since cs_names has no entry for it and the
    // log line at the end indexes that table.
    if (fam == hl_cs_unknown)
        jov_error(j, 4334, errname(j, name), nullptr);
    int comps = 0, base = -1;
    jov_fileloc loc2;
    switch (fam) {
    case hl_cs_CalCMYK:
    case hl_cs_DeviceCMYK: comps = 4; break;
    case hl_cs_CalGray:
    case hl_cs_DeviceGray: comps = 1; break;
    case hl_cs_CalRGB:
    case hl_cs_DeviceRGB:
    case hl_cs_Lab: comps = 3; break;
    // The component count is the number of colorant names in element 1: [/DeviceN [/Cyan /Spot]
    // /DeviceCMYK f] gives 2 components, with the DeviceCMYK record as base. loc2 keeps the place
    // of the name array.
    case hl_cs_DeviceN:
        if (!arr || !goto_elem(j, &loc, 1) || jov_src_ctok(j) != jov_tok_arr_begin)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        jov_src_get_loc(j, &loc2);
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            comps++;
            jov_src_skip_obj(j, nullptr);
        }
        if (!goto_elem(j, &loc, 2))
            JOV_FORMAT_ERROR(j, HL_MODULE);
        // The alternate space gets a record but joins no set here, because no set is known at this
        // level; add_cs_pg later adds it along with the space that refers to it.
        base = add_cs(rc, nullptr, true);
        break;
    case hl_cs_ICCBased:
        if (!arr || !goto_elem(j, &loc, 1) || jov_src_ctok(j) != jov_tok_dict_begin)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        // loc2 has to be taken before the search for N, which moves the source into the
        // dictionary.
        jov_src_get_loc(j, &loc2);
        if (!jov_src_search_dict(j, "N") || jov_src_ctok(j) != jov_tok_int)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        comps = jov_src_ival(j);
        break;
    case hl_cs_Indexed:
        // A pixel of an indexed space is one index, so there is 1 component whatever the base has.
        // The base counts as really used, hence false for the alternate mark, unlike in DeviceN
        // and Separation.
        comps = 1;
        if (!arr || !goto_elem(j, &loc, 1))
            JOV_FORMAT_ERROR(j, HL_MODULE);
        base = add_cs(rc, nullptr, false);
        break;
    case hl_cs_Separation:
        comps = 1;
        if (!arr || !goto_elem(j, &loc, 1) || jov_src_ctok(j) != jov_tok_name)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        jov_src_get_loc(j, &loc2);
        if (!goto_elem(j, &loc, 2))
            JOV_FORMAT_ERROR(j, HL_MODULE);
        base = add_cs(rc, nullptr, true);
        break;
    default: break;
    }
    // The reference is taken only now because the nested add_cs calls above can append to this
    // same list; until here the record is reached through its id.
    qorm_hl_record &r = rc->lists[hl_colorspaces][(size_t) id];
    r.components = comps;
    r.base = base;
    r.loc2 = loc2;
    if (pdc_logg_is_enabled(jov_get_core(j), 3, trc_qorm))
        pdc_logg(jov_get_core(j), "\tcs_parser_hl %s\n", cs_names[fam]);
}

const char *filternames[][2] = {
    {"FlateDecode", "Fl"},   {"DCTDecode", "DCT"},       {"CCITTFaxDecode", "CCF"},
    {"RunLengthDecode", "RL"}, {"LZWDecode", "LZW"},     {"ASCII85Decode", "A85"},
    {"ASCIIHexDecode", "AHx"},
};

// Maps the short filter names of inline images to the long ones, so "Fl" and "FlateDecode" both
// give "FlateDecode". A name missing from the table is returned unchanged.
std::string normalise_filter(const std::string &n)
{
    for (auto &f : filternames)
        if (n == f[0] || n == f[1])
            return f[0];
    return n;
}

// Walks the image dictionary once, accepting both the long keys and the short ones of inline
// images. Width, height and bit depth are taken only from integer values; other types leave the
// record's fields as they were.
void im_parser_hl(qorm_rctx *rc, int id)
{
    jov *j = rc->j;
    jov_fileloc dict = rc->lists[hl_images][(size_t) id].loc;
    jov_src_set_loc(j, &dict);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    jov_filterinfo fi;
    jov_istr_filterinfo(j, &fi);
    bool imagemask = false;
    // The walk starts from the dictionary again, wherever the filter query left the source.
    jov_src_set_loc(j, &dict);
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        // The place of the value and the place after it are both noted before the value is read.
        // Handlers may then follow references or search arrays freely, and the loop resumes at the
        // next key from after. vloc is the value as written in the dictionary, before a reference
        // is followed.
        jov_fileloc vloc, after;
        jov_src_get_loc(j, &vloc);
        jov_src_skip_obj(j, nullptr);
        jov_src_get_loc(j, &after);
        jov_src_set_loc(j, &vloc);
        jov_src_follow(j);
        int vk = jov_src_ctok(j);
        if (key == "BitsPerComponent" || key == "BPC") {
            if (vk == jov_tok_int) {
                qorm_hl_record &r = rc->lists[hl_images][(size_t) id];
                r.bpc = r.bpc_effective = jov_src_ival(j);
            }
        } else if (key == "ColorSpace" || key == "CS") {
            int cs = add_cs(rc, nullptr, false);
            qorm_hl_record &r = rc->lists[hl_images][(size_t) id];
            r.cs_loc = vloc;
            r.csid = cs;
        } else if (key == "Decode" || key == "D") {
            rc->lists[hl_images][(size_t) id].decode_loc = vloc;
        } else if (key == "DecodeParms" || key == "DP") {
            // A negative index means there is no filter to describe, so the parameters are left
            // out, and so is the filter name below.
            if (fi.index >= 0) {
                jov_fileloc dp = vloc;
                if (vk == jov_tok_arr_begin) {
                    jov_fileloc arr;
                    jov_src_get_loc(j, &arr);
                    // With an array, dp_loc is to point at the element belonging to the chosen
                    // filter. It is reset first, so a parameter array too short for fi.index
                    // leaves it without a location instead of pointing at the whole array.
                    jov_src_loc_reset(&dp);
                    if (goto_elem(j, &arr, fi.index))
                        jov_src_get_loc(j, &dp);
                }
                qorm_hl_record &r = rc->lists[hl_images][(size_t) id];
                r.decodeparms_loc = vloc;
                r.dp_loc = dp;
            }
        } else if (key == "Filter" || key == "F") {
            if (fi.index >= 0) {
                if (vk == jov_tok_arr_begin) {
                    jov_fileloc arr;
                    jov_src_get_loc(j, &arr);
                    // Unlike a missing parameter entry, a filter array without the chosen element
                    // is a format error.
                    if (!goto_elem(j, &arr, fi.index))
                        JOV_FORMAT_ERROR(j, HL_MODULE);
                }
                qorm_hl_record &r = rc->lists[hl_images][(size_t) id];
                r.filter_loc = vloc;
                if (jov_src_ctok(j) == jov_tok_name) {
                    r.filter = normalise_filter(jov_src_text(j));
                    r.has_filter = true;
                    r.filter_supported = fi.supported;
                }
            }
        } else if (key == "Height" || key == "H") {
            if (vk == jov_tok_int)
                rc->lists[hl_images][(size_t) id].height = jov_src_ival(j);
        } else if (key == "Width" || key == "W") {
            if (vk == jov_tok_int)
                rc->lists[hl_images][(size_t) id].width = jov_src_ival(j);
        } else if (key == "Interpolate" || key == "I") {
            rc->lists[hl_images][(size_t) id].interpolate = vk == jov_tok_true;
        } else if (key == "ImageMask" || key == "IM") {
            imagemask = vk == jov_tok_true;
            rc->lists[hl_images][(size_t) id].imagemask = imagemask;
        }
        jov_src_set_loc(j, &after);
        k = jov_src_ctok(j);
    }
    // Done after the loop because ImageMask may stand before or after the other keys. A mask has 1
    // effective bit and DeviceGray whatever the dictionary says, while bpc keeps the value that
    // was written.
    if (imagemask) {
        int cs = add_cs_gray(rc, nullptr, false);
        qorm_hl_record &r = rc->lists[hl_images][(size_t) id];
        r.bpc_effective = 1;
        r.csid = cs;
    }
}

void sh_parser(qorm_rctx *rc, int id)
{
    jov *j = rc->j;
    // A shading without a ColorSpace is rejected. Only its colour space is read here, into the
    // record and no set; the sh operator adds it to the set in use.
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "ColorSpace"))
        JOV_FORMAT_ERROR(j, HL_MODULE);
    int cs = add_cs(rc, nullptr, false);
    rc->lists[hl_shadings][(size_t) id].csid = cs;
}

/* The font dictionary at the source: its names, the kind of font (a
 * composite font's descendant decides), whether a font program is
 * embedded and whether its encoding writes vertically. */
void fn_parser(qorm_rctx *rc, int id)
{
    jov *j = rc->j;
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        return;
    qorm_hl_record &r = rc->lists[hl_fonts][(size_t) id];
    jov_fileloc font;
    jov_src_get_loc(j, &font);
    if (rc->q != nullptr && rc->q->fonts != nullptr) {
        /* the font reader answers through queries; a direct dictionary is
         * addressed by its qormid */
        int objnum = jov_src_curr_id2(j);
        if (objnum <= 0)
            objnum = jov_qorm_getid(rc->q);
        fnt_font ft;
        fnt_init_font(j->pdc, &ft);
        // Releases the font record on every way out of the block, also when a later lookup throws.
        // The names have to be taken into the record before that happens.
        struct release {
            fnt_font *f;
            ~release() { fnt_cleanup_font(f); }
        } rel{&ft};
        fnt_parse_pdffont(rc->q->fonts, rc->q, id, objnum, &ft, pdc_false);
        r.fullname = fnt_get_fontname(&ft, pdc_true);
        r.fontname = fnt_get_fontname(&ft, pdc_false);
        r.fonttype = fnt_get_pdf_fonttype_desc(ft.type);
        r.embedded = ft.isembedded != 0;
        jov_src_set_loc(j, &font);
        std::string enc;
        if (jov_src_search_dict(j, "Encoding") && jov_src_ctok(j) == jov_tok_name)
            enc = jov_src_text(j);
        // A predefined CMap name ending in "-V" means vertical writing, so "Identity-V" qualifies;
        // the size test asks for at least one character before the suffix.
        r.vertical = ft.vertical != 0 ||
                     (enc.size() > 2 && enc.compare(enc.size() - 2, 2, "-V") == 0);
        jov_src_set_loc(j, &font);
        return;
    }
    // Goes back to the font dictionary before each search, so the keys can be asked for in any
    // order. A missing key or a value that is neither name nor string gives an empty text.
    auto name_of = [&](const char *key) {
        jov_src_set_loc(j, &font);
        std::string v;
        if (jov_src_search_dict(j, key) &&
            (jov_src_ctok(j) == jov_tok_name || jov_src_ctok(j) == jov_tok_string))
            v = jov_src_text(j);
        return v;
    };
    std::string subtype = name_of("Subtype");
    std::string base = name_of("BaseFont");
    if (base.empty())
        base = name_of("Name");
    std::string enc = name_of("Encoding");
    r.vertical = enc.size() > 2 && enc.compare(enc.size() - 2, 2, "-V") == 0;
    int type = fnt_get_pdf_fonttype_code(subtype.c_str());
    // The dictionary searched for the FontDescriptor: the font itself, or for a composite font its
    // first descendant, which is also where the type comes from. If there is no usable descendant,
    // the type becomes unknown.
    jov_fileloc desc = font;
    if (type == fnt_Type0) {
        jov_src_set_loc(j, &font);
        if (jov_src_search_dict(j, "DescendantFonts") && jov_src_ctok(j) == jov_tok_arr_begin &&
            jov_src_search_arr(j, 0) && jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_src_get_loc(j, &desc);
            std::string sub;
            jov_fileloc d = desc;
            if (jov_src_search_dict(j, "Subtype") && jov_src_ctok(j) == jov_tok_name)
                sub = jov_src_text(j);
            type = fnt_get_pdf_fonttype_code(sub.c_str());
            jov_src_set_loc(j, &d);
        } else {
            type = fnt_unknownType;
        }
    }
    if (type < 0)
        type = fnt_unknownType;
    // A Type 3 font draws its glyphs with content streams in its own dictionary, so it counts as
    // embedded without any font file.
    r.embedded = type == fnt_Type3;
    jov_src_set_loc(j, &desc);
    if (type != fnt_Type3 && jov_src_search_dict(j, "FontDescriptor") &&
        jov_src_ctok(j) == jov_tok_dict_begin) {
        jov_fileloc fd;
        jov_src_get_loc(j, &fd);
        const char *file = nullptr;
        // The key depends on the type: FontFile with FontFile3 as second choice for the Type 1
        // kinds, FontFile2 for the TrueType kinds. For other types file stays null and the font is
        // reported as not embedded.
        if (type == fnt_Type1 || type == fnt_MMType1 || type == fnt_CIDFontType0) {
            file = "FontFile";
            if (!jov_src_search_dict(j, "FontFile"))
                file = "FontFile3";
        } else if (type == fnt_TrueType || type == fnt_CIDFontType2) {
            file = "FontFile2";
        }
        // The trial search for FontFile has moved the source, so the lookup starts again from the
        // descriptor.
        jov_src_set_loc(j, &fd);
        if (file != nullptr && jov_src_search_dict(j, file) && jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_fileloc ff;
            jov_src_get_loc(j, &ff);
            // Skipping the dictionary shows what follows it; only a font file that really is a
            // stream makes the font embedded.
            jov_src_skip_obj(j, nullptr);
            if (jov_src_ctok(j) == jov_tok_stream) {
                r.embedded = true;
                jov_src_set_loc(j, &ff);
                // The stream's Subtype refines the font type, with OpenType turned into its
                // composite variant for CID fonts. A subtype without a known code leaves the type
                // found so far.
                if (jov_src_search_dict(j, "Subtype") && jov_src_ctok(j) == jov_tok_name) {
                    int st = fnt_get_pdf_fonttype_code(jov_src_sval(j));
                    if (st == fnt_OpenType && (type == fnt_CIDFontType2 || type == fnt_CIDFontType0))
                        st = fnt_OpenTypeC;
                    if (st >= 0)
                        type = st;
                }
            }
        }
    }
    r.fonttype = fnt_get_pdf_fonttype_desc(type);
    r.fullname = base;
    const std::string &f = r.fullname;
    // A subset prefix is six capitals and a plus sign with at least one character behind it:
    // "ABCDEF+Arial" becomes "Arial", while "ABCDEF+" alone has only 7 characters and stays whole.
    bool subset = f.size() > 7 && f[6] == '+' &&
                  std::all_of(f.begin(), f.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
    r.fontname = subset ? f.substr(7) : f;
}

/* the resource of the current operand named by operand i; false when the
 * scanner warned that it is missing */
bool goto_named(pdp_page *pp, int cat, int i)
{
    return pdp_page_goto_res(pp, cat, pdp_page_cptr(pp, i));
}

/* a form or pattern met again while its own content is being scanned */
void check_cycle(qorm_rctx *rc, const std::vector<qorm_res_set *> &stack, int kind, int id)
{
    // Sets are compared by address, which the stack also holds, so a record must stay in place
    // while its content is open. If form A draws B and B draws A, the stack holds the sets of the
    // page, A and B when A comes up again, and the scan ends with a format error instead of
    // descending for ever.
    const qorm_res_set *set = &rc->lists[kind][(size_t) id].set;
    if (std::find(stack.begin(), stack.end(), set) != stack.end())
        JOV_FORMAT_ERROR(rc->j, HL_MODULE);
}

}  // namespace

// CalCMYK is reported as DeviceCMYK; a number outside the known families gives "(unknown)" instead
// of reading past the table.
const char *qorm_cs_apiname(int family)
{
    switch (family) {
    case hl_cs_CalCMYK:
    case hl_cs_DeviceCMYK: return "DeviceCMYK";
    case hl_cs_unknown: return "(unknown)";
    default: return family >= 0 && family < hl_cs_unknown ? cs_names[family] : "(unknown)";
    }
}

qorm_rctx *qorm_rctx_new(jov *j) { return new qorm_rctx(j); }

void qorm_rctx_delete(qorm_rctx *rc) { delete rc; }

void qorm_init_hlres(qorm_rctx *rc)
{
    // Later calls must return here, as a second run would throw away the page sets already
    // collected and the slots of the device spaces.
    if (rc->initialised)
        return;
    /* a set for each page the tree holds, whatever its /Count claims */
    rc->pages.assign((size_t) jov_page_count(rc->j), qorm_res_set());
    rc->dev_gray = rc->dev_rgb = rc->dev_cmyk = -1;
    rc->initialised = true;
}

// Matches by prefix, so text may go on after the name: "fonts[0]" gives the kind of "fonts", while
// "font" gives -1. No name in the table is the beginning of another, so the order of the search
// does not matter.
int qorm_res_lookup(const char *text)
{
    for (int k = 0; k < HL_N_KINDS; k++)
        if (std::strncmp(text, qorm_res_names[k], std::strlen(qorm_res_names[k])) == 0)
            return k;
    return -1;
}

namespace {

void copy_resources(qorm_res_set *dst, const qorm_res_set *src)
{
    for (int k = 0; k < HL_N_KINDS; k++)
        for (int id : src->ids[k])
            append_id(dst, k, id);
}

int add_cs_gray(qorm_rctx *rc, qorm_res_set *set, bool alt)
{
    return add_device(rc, set, alt, &rc->dev_gray, hl_cs_DeviceGray, 1);
}

int add_cs_rgb(qorm_rctx *rc, qorm_res_set *set, bool alt)
{
    return add_device(rc, set, alt, &rc->dev_rgb, hl_cs_DeviceRGB, 3);
}

int add_cs_cmyk(qorm_rctx *rc, qorm_res_set *set, bool alt)
{
    return add_device(rc, set, alt, &rc->dev_cmyk, hl_cs_DeviceCMYK, 4);
}

// Adds a space together with its direct base or alternate, so that a page using a Separation space
// also lists the space behind it. A negative id, as for an image without colour space, is ignored.
void add_cs_pg(qorm_rctx *rc, qorm_res_set *set, int id)
{
    if (id < 0 || has_id(set, hl_colorspaces, id))
        return;
    add_id(set, hl_colorspaces, id);
    int base = rc->lists[hl_colorspaces][(size_t) id].base;
    if (base >= 0)
        append_id(set, hl_colorspaces, base);
}

int add_cs(qorm_rctx *rc, qorm_res_set *set, bool alt)
{
    jov *j = rc->j;
    // References are followed first, so the location taken below is that of the space itself and
    // all references to it share one record.
    jov_src_follow(j);
    if (jov_src_ctok(j) == jov_tok_name) {
        std::string n = jov_src_text(j);
        if (n == "DeviceCMYK" || n == "CMYK")
            return add_cs_cmyk(rc, set, alt);
        if (n == "DeviceGray" || n == "G")
            return add_cs_gray(rc, set, alt);
        if (n == "DeviceRGB" || n == "RGB")
            return add_cs_rgb(rc, set, alt);
        // Pattern is no space that an image, a shading or a base may use, hence its own error.
        // Uses through cs and CS are sorted out in eval_instr before they get here.
        if (n == "Pattern")
            jov_error(j, 4336, nullptr, nullptr);
        jov_error(j, 4334, errname(j, n), nullptr);
    }
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    auto &list = rc->lists[hl_colorspaces];
    int id = -1;
    // A location that is not valid is neither looked up nor registered, so such a space gets a new
    // record each time.
    auto known = jov_src_loc_valid(&loc) ? rc->by_loc[hl_colorspaces].find(loc_key(loc))
                                         : rc->by_loc[hl_colorspaces].end();
    if (known != rc->by_loc[hl_colorspaces].end())
        id = known->second;
    if (id < 0) {
        qorm_hl_record r;
        r.loc = loc;
        r.alternate_only = alt;
        list.push_back(r);
        id = (int) list.size() - 1;
        // Registered before parsing: if a base leads back to this space, the nested add_cs finds
        // the id and returns it instead of recursing without end.
        if (jov_src_loc_valid(&loc))
            rc->by_loc[hl_colorspaces].emplace(loc_key(loc), id);
        cs_parser_hl(rc, id);
        jov_src_set_loc(j, &loc);
    } else if (!alt) {
        list[(size_t) id].alternate_only = false;
    }
    if (set != nullptr)
        add_cs_pg(rc, set, id);
    return id;
}

// Expects the source at the resource and returns its id, leaving the source there. With a null set
// only the document-wide record is made; callers use that when they have to check for a cycle or
// add a colour space along with the id.
int add_hlres(qorm_rctx *rc, qorm_res_set *set, int kind)
{
    jov *j = rc->j;
    pdc_core *pdc = jov_get_core(j);
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    auto &list = rc->lists[kind];
    int id = -1;
    auto known = rc->by_loc[kind].find(loc_key(loc));
    if (known != rc->by_loc[kind].end())
        id = known->second;
    if (id < 0) {
        qorm_hl_record r;
        r.loc = loc;
        list.push_back(r);
        id = (int) list.size() - 1;
        rc->by_loc[kind].emplace(loc_key(loc), id);
        switch (kind) {
        case hl_fonts: fn_parser(rc, id); break;
        case hl_images: im_parser_hl(rc, id); break;
        case hl_shadings: sh_parser(rc, id); break;
        // The other kinds keep just their location here. Patterns and forms get their resources
        // later, when eval_instr enters their content.
        default: break;
        }
        jov_src_set_loc(j, &loc);
        pdc_logg_cond(pdc, 3, trc_qorm, "\tnew high-level resource type %d id %d\n", kind, id);
    } else {
        pdc_logg_cond(pdc, 3, trc_qorm, "\tfound high-level resource type %d id %d\n", kind, id);
    }
    if (set != nullptr && !has_id(set, kind, id)) {
        add_id(set, kind, id);
        pdc_logg_cond(pdc, 3, trc_qorm,
                      "\tadded high-level resource type %d id %d to page resources\n", kind, id);
    }
    return id;
}

// Handles one instruction on behalf of the innermost open content, whose set is on top of the
// stack. Cases that enter a form or pattern push a set, and the matching pdp_tok_endxobj pops it.
void eval_instr(qorm_rctx *rc, pdp_page *pp, int op, std::vector<qorm_res_set *> &stack)
{
    jov *j = rc->j;
    qorm_res_set *cur = stack.back();
    switch (op) {
    case pdp_tok_gs:
        if (goto_named(pp, pdp_res_extgstate, 0))
            add_hlres(rc, cur, hl_extgstates);
        break;
    case pdp_tok_Tf:
        if (goto_named(pp, pdp_res_font, 0))
            add_hlres(rc, cur, hl_fonts);
        break;
    case pdp_tok_cs:
    case pdp_tok_CS: {
        const std::string &n = pdp_page_cptr(pp, 0);
        if (n == "DeviceGray")
            add_cs_gray(rc, cur, false);
        else if (n == "DeviceRGB")
            add_cs_rgb(rc, cur, false);
        else if (n == "DeviceCMYK")
            add_cs_cmyk(rc, cur, false);
        else if (n != "Pattern" && goto_named(pp, pdp_res_colorspace, 0)) {
            jov_src_follow(j);
            if (jov_src_ctok(j) == jov_tok_arr_begin) {
                jov_fileloc arr;
                jov_src_get_loc(j, &arr);
                // An uncoloured pattern space such as [/Pattern /DeviceRGB] adds only the space
                // beneath it. It cannot go through add_cs as a whole, because Pattern is no family
                // known to cs_parser_hl and would raise an error.
                if (goto_elem(j, &arr, 0) && jov_src_ctok(j) == jov_tok_name &&
                    jov_src_text(j) == "Pattern") {
                    if (goto_elem(j, &arr, 1))
                        add_cs(rc, cur, false);
                    break;
                }
                jov_src_set_loc(j, &arr);
            }
            add_cs(rc, cur, false);
        }
        break;
    }
    case pdp_tok_g:
    case pdp_tok_G: add_cs_gray(rc, cur, false); break;
    case pdp_tok_k:
    case pdp_tok_K: add_cs_cmyk(rc, cur, false); break;
    case pdp_tok_rg:
    case pdp_tok_RG: add_cs_rgb(rc, cur, false); break;
    case pdp_tok_scn:
    case pdp_tok_SCN: {
        int n = pdp_page_argc(pp);
        if (n < 1)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        // Only a name as last operand selects a pattern: in "0.2 0.4 /P1 scn" n is 3 and operand 2
        // is the name, while "0.1 0.2 0.3 scn" just sets a colour and adds nothing.
        if (pdp_page_type(pp, n - 1) != pdp_tok_name || !goto_named(pp, pdp_res_pattern, n - 1))
            break;
        jov_src_follow(j);
        jov_fileloc loc;
        jov_src_get_loc(j, &loc);
        int id = add_hlres(rc, nullptr, hl_patterns);
        check_cycle(rc, stack, hl_patterns, id);
        if (has_id(cur, hl_patterns, id))
            break;
        add_id(cur, hl_patterns, id);
        qorm_hl_record &pt = rc->lists[hl_patterns][(size_t) id];
        // The pattern's content has been evaluated before, so its finished set is merged and the
        // content is not entered again.
        if (pt.set.done) {
            copy_resources(cur, &pt.set);
            break;
        }
        jov_src_set_loc(j, &loc);
        if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "PatternType") ||
            jov_src_ctok(j) != jov_tok_int)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        int type = jov_src_ival(j);
        if (type == 1) {
            // Once the pattern is entered, the following instructions come from its content, so
            // its set has to be on the stack before the next one is read. If it is not entered
            // nothing is pushed, and no end is awaited.
            if (pdp_page_enter_pattern(pp) == 1) {
                pt.set.has_lists = true;
                stack.push_back(&pt.set);
            }
        } else if (type == 2) {
            jov_src_set_loc(j, &loc);
            if (!jov_src_search_dict(j, "Shading") || jov_src_ctok(j) != jov_tok_dict_begin ||
                !jov_src_search_dict(j, "ColorSpace"))
                JOV_FORMAT_ERROR(j, HL_MODULE);
            add_cs(rc, cur, false);
        }
        break;
    }
    case pdp_tok_DP:
    case pdp_tok_BDC: {
        // An inline property dictionary is no named resource and is left out.
        if (pdp_page_type(pp, 1) != pdp_tok_name)
            break;
        pdc_core *pdc = jov_get_core(j);
        bool found = false;
        {
            // A property list that cannot be found must not end the scan of the page: the
            // exception is caught here and turned into a warning below.
            pdc_try_frame frame(pdc);
            try {
                found = goto_named(pp, pdp_res_properties, 1);
            } catch (const pdc_exception &) {
                frame.catch_intern();
            }
        }
        if (!found) {
            jov_warning(j, 4400, errname(j, pdp_page_cptr(pp, 1)), "property");
            break;
        }
        add_hlres(rc, cur, hl_properties);
        break;
    }
    case pdp_tok_Do: {
        if (!goto_named(pp, pdp_res_xobject, 0))
            break;
        jov_src_follow(j);
        jov_fileloc loc;
        jov_src_get_loc(j, &loc);
        if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "Subtype"))
            jov_error(j, 4366, "Subtype", "/XObject");
        if (jov_src_ctok(j) != jov_tok_name)
            JOV_FORMAT_ERROR(j, HL_MODULE);
        std::string sub = jov_src_text(j);
        jov_src_set_loc(j, &loc);
        if (sub == "Image") {
            int id = add_hlres(rc, nullptr, hl_images);
            if (!has_id(cur, hl_images, id)) {
                add_id(cur, hl_images, id);
                // Done for each set that gains the image, also when the image was parsed for an
                // earlier page, because the parser itself adds the space to no set.
                add_cs_pg(rc, cur, rc->lists[hl_images][(size_t) id].csid);
            }
        } else if (sub == "Form") {
            int id = add_hlres(rc, nullptr, hl_templates);
            check_cycle(rc, stack, hl_templates, id);
            if (has_id(cur, hl_templates, id))
                break;
            add_id(cur, hl_templates, id);
            qorm_hl_record &tm = rc->lists[hl_templates][(size_t) id];
            // As with patterns, a form is scanned once per document; later uses merge its finished
            // set, which already contains the resources of the forms nested in it.
            if (tm.set.done) {
                copy_resources(cur, &tm.set);
                break;
            }
            jov_fileloc xloc;
            if (pdp_page_enter_xobj(pp, &xloc) == 1) {
                tm.set.has_lists = true;
                stack.push_back(&tm.set);
            }
        } else {
            JOV_FORMAT_ERROR(j, HL_MODULE);
        }
        break;
    }
    case pdp_tok_sh: {
        if (!goto_named(pp, pdp_res_shading, 0))
            break;
        jov_src_follow(j);
        int id = add_hlres(rc, nullptr, hl_shadings);
        if (!has_id(cur, hl_shadings, id)) {
            add_id(cur, hl_shadings, id);
            add_cs_pg(rc, cur, rc->lists[hl_shadings][(size_t) id].csid);
        }
        break;
    }
    case pdp_tok_endxobj:
        // The page's own set at the bottom is never popped. cur still points to the finished set
        // after the pop, since the stack holds just pointers. A page drawing form X that uses font
        // Y thus ends up with both X and Y.
        if (stack.size() > 1) {
            cur->done = true;
            stack.pop_back();
            copy_resources(stack.back(), cur);
        }
        break;
    case pdp_tok_eof:
        // A page starts out in DeviceGray, so painting without ever choosing a colour space still
        // uses that space.
        if (pdp_page_output_wo_explicit_cs(pp))
            add_cs_gray(rc, cur, false);
        cur->done = true;
        break;
    default: break;
    }
}

}  // namespace

// n counts from 0. A number out of range or a page already done returns without a word, so callers
// may ask for the same page repeatedly.
void qorm_collect_pg_hlres(qorm_rctx *rc, int n)
{
    qorm_init_hlres(rc);
    if (n < 0 || (size_t) n >= rc->pages.size() || rc->pages[(size_t) n].done)
        return;
    jov *j = rc->j;
    qorm_res_set *set = &rc->pages[(size_t) n];
    // jov_get_page counts from 1, so n 0 asks for page 1. A page that cannot be opened is marked
    // done with an empty set and is not tried again.
    const jov_pg *pg = jov_get_page(j, n + 1);
    pdp_page *pp = pg != nullptr ? pdp_page_new(j, pg) : nullptr;
    if (pp == nullptr) {
        set->done = true;
        return;
    }
    set->has_lists = true;
    rc->stack.clear();
    rc->stack.push_back(set);
    try {
        for (;;) {
            int op = pdp_page_get_instr(pp);
            // The end token is evaluated too before the loop stops, because that step adds the
            // implied DeviceGray and marks the page done.
            eval_instr(rc, pp, op, rc->stack);
            if (op == pdp_tok_eof)
                break;
        }
    } catch (...) {
        // The interpreter is freed here, and the stack is emptied because its pointers belong to
        // this scan alone. The page is not marked done, so a later call scans it from the start;
        // ids already in its set are not added twice.
        pdp_page_delete(pp);
        rc->stack.clear();
        throw;
    }
    pdp_page_delete(pp);
    rc->stack.clear();
}

void qorm_collect_hlres(qorm_rctx *rc)
{
    qorm_init_hlres(rc);
    for (size_t n = 0; n < rc->pages.size(); n++)
        if (!rc->pages[n].done)
            qorm_collect_pg_hlres(rc, (int) n);
    // Reached only when no page has thrown, so the flag stands for a complete scan.
    rc->all_scanned = true;
}
