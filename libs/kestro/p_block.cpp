/* The Block dictionary reader: the Block format version, the three forms
 * of a Block name, and every key of the Block dictionary matched
 * case-insensitively against the keyword lists of the targets, with the
 * value forms the block plug-in writes (p_block.h). */
#include "p_block.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "jov_page.h"
#include "jov_source.h"
#include "p_color.h"
#include "p_fitopt.h"
#include "p_font.h"
#include "p_handle.h"
#include "p_hyper.h"
#include "p_params.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_unistr.h"
#include "pc_util.h"

namespace {

// In this and the following lists the words are matched without regard to case. For keys that end
// up in an option list, read_value turns the code back into the spelling used here, so "MEET" in a
// file becomes "meet".
const pdc_keyconn bstatus_keylist[] = {
    {"active", block_active}, {"ignore", block_ignore}, {"static", block_static},
    {"ignoredefault", block_ignoredefault}, PDC_KEY_TERMINATE};
const pdc_keyconn btype_keylist[] = {
    {"Text", block_text}, {"Image", block_image}, {"PDF", block_pdf}, PDC_KEY_TERMINATE};
// Separation and Lab are listed so that they are recognised, but get_color refuses them as plain
// names because they need the bracketed form.
const pdc_keyconn colorspace_keylist[] = {
    {"None", color_none}, {"DeviceGray", color_gray}, {"DeviceRGB", color_rgb},
    {"DeviceCMYK", color_cmyk}, {"Separation", color_spotname}, {"Lab", color_lab},
    PDC_KEY_TERMINATE};
const pdc_keyconn fitmethod_keylist[] = {
    {"nofit", 0}, {"clip", 1}, {"auto", 5}, {"slice", 2}, {"meet", 3}, {"entire", 4},
    PDC_KEY_TERMINATE};
const pdc_keyconn orientate_keylist[] = {
    {"north", 0}, {"west", 90}, {"south", 180}, {"east", 270}, PDC_KEY_TERMINATE};
const pdc_keyconn stamp_keylist[] = {
    {"none", 0}, {"ll2ur", 1}, {"ul2lr", -1}, PDC_KEY_TERMINATE};
const pdc_keyconn valign_keylist[] = {
    {"top", 8}, {"center", 2}, {"bottom", 9}, {"justify", 4}, PDC_KEY_TERMINATE};
// These codes travel through the same double as a real distance, so a separate flag from
// get_real_percent_keycode, not the value, tells the two apart.
const pdc_keyconn firstline_keylist[] = {
    {"xheight", -60000}, {"capheight", -40000}, {"ascender", -30000}, {"leading", -10000},
    PDC_KEY_TERMINATE};
const pdc_keyconn lastline_keylist[] = {{"descender", -50000}, PDC_KEY_TERMINATE};
const pdc_keyconn maxlines_keylist[] = {{"auto", 2147483647}, PDC_KEY_TERMINATE};
// The codes matter more than the words: read_value writes the word that pdf_fontstyle_pdfkeylist
// has for the same code.
const pdc_keyconn fontstyle_keylist[] = {
    {"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldItalic", 3}, PDC_KEY_TERMINATE};
const pdc_keyconn textformat_keylist[] = {
    {"auto", 1}, {"auto2", 2}, {"bytes", 3}, {"bytes2", 4}, {"utf8", 5}, {"utf16", 7},
    {"utf16be", 8}, {"utf16le", 9}, PDC_KEY_TERMINATE};
const pdc_keyconn adjust_keylist[] = {
    {"nofit", 0}, {"clip", 1}, {"shrink", 2}, {"split", 3}, {"spread", 4}, {"auto", 5},
    PDC_KEY_TERMINATE};
const pdc_keyconn alignment_keylist[] = {
    {"left", 1}, {"center", 2}, {"right", 3}, {"justify", 4}, {"auto", 5}, PDC_KEY_TERMINATE};
const pdc_keyconn hortab_keylist[] = {
    {"relative", 0}, {"typewriter", 1}, {"ruler", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn tabalign_keylist[] = {
    {"left", 1}, {"center", 2}, {"right", 3}, {"decimal", 7}, PDC_KEY_TERMINATE};

/* value kinds */
enum vkind {
    // The kind selects the case in read_value, and so both the grammar accepted in the file and
    // the form of the text that is written. A v_percent value is a plain number or a bracketed
    // pair such as [50 (%)]; v_rawtext keeps the bytes of the string as they are.
    v_number, v_numlist, v_rect, v_bool, v_text, v_rawtext, v_keyword, v_percent,
    v_percent_keyword, v_char, v_color, v_features, v_ruler, v_tabalign, v_int
};

/* targets of a key: where its option goes */
enum {
    // Keys of the first list are stored by read_value itself. For the other targets, add() appends
    // the option to one string of the properties, or to two for to_bothfit.
    to_block = 0,       /* the block record */
    to_linefit,         /* text lines, images and pages */
    to_tffit,           /* Textflow fitting */
    to_bothfit,         /* both fitters */
    to_font,
    to_text,
    to_textflow,
    to_xobject
};

// One row describes a key: how its value is read, where it goes and which bit records that it has
// been set. A row with a null name ends each list.
struct bkey {
    const char *name;   /* as the list writes it */
    // Bit number of the key: in explicit_mask for the block list, in the taken word of its list
    // for the others. It must be unique within a list unless two keys are meant to exclude each
    // other, and must stay below the width of the mask (32 bits for the block list, 64 for the
    // others).
    int code;
    int kind;
    int target;
    // Needed for the kinds that look up words: v_keyword, v_percent_keyword and v_tabalign. It is
    // null for the rest.
    const pdc_keyconn *keys;
    // Smallest and largest count for v_numlist. Rectangles are read with a fixed count of four.
    int minn, maxn;     /* number lists */
};

/* the six keyword lists, in the order they are tried */
const bkey block_keys[] = {
    {"Rect", bk_rect, v_rect, to_block, nullptr, 4, 4},
    {"Status", bk_status, v_keyword, to_block, bstatus_keylist, 0, 0},
    {"Subtype", bk_subtype, v_keyword, to_block, btype_keylist, 0, 0},
    {"backgroundcolor", bk_backgroundcolor, v_color, to_block, nullptr, 0, 0},
    {"bordercolor", bk_bordercolor, v_color, to_block, nullptr, 0, 0},
    {"linewidth", bk_linewidth, v_number, to_block, nullptr, 0, 0},
    {"opacityfill", bk_opacityfill, v_percent, to_block, nullptr, 0, 0},
    {"opacitystroke", bk_opacitystroke, v_percent, to_block, nullptr, 0, 0},
    {"blendmode", bk_blendmode, v_text, to_block, nullptr, 0, 0},
    {"alphachannelname", bk_alphachannelname, v_text, to_block, nullptr, 0, 0},
    {"clippingpathname", bk_clippingpathname, v_text, to_block, nullptr, 0, 0},
    {"honorclippingpath", bk_honorclippingpath, v_bool, to_block, nullptr, 0, 0},
    {"ignoremask", bk_ignoremask, v_bool, to_block, nullptr, 0, 0},
    {"textflow", bk_textflow, v_bool, to_block, nullptr, 0, 0},
    {nullptr, 0, 0, 0, nullptr, 0, 0}};

// Text lines and Textflows are placed by different fitters with different options, so the target
// varies from row to row here. Only fitmethod and orientate are understood by both.
const bkey fit_keys[] = {
    {"fitmethod", 1, v_keyword, to_bothfit, fitmethod_keylist, 0, 0},
    {"margin", 2, v_numlist, to_linefit, nullptr, 1, 2},
    {"position", 4, v_numlist, to_linefit, nullptr, 1, 2},
    {"orientate", 5, v_keyword, to_bothfit, orientate_keylist, 0, 0},
    {"rotate", 6, v_number, to_linefit, nullptr, 0, 0},
    {"alignchar", 8, v_char, to_linefit, nullptr, 0, 0},
    {"stamp", 9, v_keyword, to_linefit, stamp_keylist, 0, 0},
    {"verticalalign", 10, v_keyword, to_tffit, valign_keylist, 0, 0},
    {"linespreadlimit", 12, v_percent, to_tffit, nullptr, 0, 0},
    {"firstlinedist", 13, v_percent_keyword, to_tffit, firstline_keylist, 0, 0},
    {"lastlinedist", 14, v_percent_keyword, to_tffit, lastline_keylist, 0, 0},
    {"minfontsize", 15, v_percent, to_tffit, nullptr, 0, 0},
    {"maxlines", 17, v_percent_keyword, to_tffit, maxlines_keylist, 0, 0},
    {nullptr, 0, 0, 0, nullptr, 0, 0}};

// Gaps in the codes do no harm, since a code serves only as a bit number.
const bkey font_keys[] = {
    {"fontname", 4, v_text, to_font, nullptr, 0, 0},
    {"fontstyle", 5, v_keyword, to_font, fontstyle_keylist, 0, 0},
    {"monospace", 9, v_int, to_font, nullptr, 0, 0},
    {nullptr, 0, 0, 0, nullptr, 0, 0}};

const bkey text_keys[] = {
    {"charspacing", 0, v_percent, to_text, nullptr, 0, 0},
    {"fillcolor", 1, v_color, to_text, nullptr, 0, 0},
    {"fontsize", 3, v_number, to_text, nullptr, 0, 0},
    {"horizscaling", 6, v_percent, to_text, nullptr, 0, 0},
    {"italicangle", 7, v_number, to_text, nullptr, 0, 0},
    {"fakebold", 8, v_bool, to_text, nullptr, 0, 0},
    {"decorationabove", 9, v_bool, to_text, nullptr, 0, 0},
    {"kerning", 10, v_bool, to_text, nullptr, 0, 0},
    {"shaping", 11, v_bool, to_text, nullptr, 0, 0},
    {"script", 12, v_text, to_text, nullptr, 0, 0},
    {"language", 13, v_text, to_text, nullptr, 0, 0},
    {"overline", 14, v_bool, to_text, nullptr, 0, 0},
    {"strikeout", 15, v_bool, to_text, nullptr, 0, 0},
    {"strokecolor", 16, v_color, to_text, nullptr, 0, 0},
    {"strokewidth", 17, v_percent, to_text, nullptr, 0, 0},
    {"dasharray", 18, v_numlist, to_text, nullptr, 1, 2},
    {"defaulttext", 19, v_rawtext, to_text, nullptr, 0, 0},
    {"textformat", 20, v_keyword, to_text, textformat_keylist, 0, 0},
    {"textrendering", 21, v_int, to_text, nullptr, 0, 0},
    {"textrise", 22, v_percent, to_text, nullptr, 0, 0},
    {"underline", 24, v_bool, to_text, nullptr, 0, 0},
    {"wordspacing", 25, v_percent, to_text, nullptr, 0, 0},
    {"underlinewidth", 26, v_percent, to_text, nullptr, 0, 0},
    {"underlineposition", 27, v_percent, to_text, nullptr, 0, 0},
    {"charref", 29, v_bool, to_text, nullptr, 0, 0},
    {"escapesequence", 30, v_bool, to_text, nullptr, 0, 0},
    {"features", 32, v_features, to_text, nullptr, 0, 0},
    {nullptr, 0, 0, 0, nullptr, 0, 0}};

// The row for shrinklimit is special: read_value also copies its value to the line fitting
// options.
const bkey textflow_keys[] = {
    {"adjustmethod", 0, v_keyword, to_textflow, adjust_keylist, 0, 0},
    {"alignment", 1, v_keyword, to_textflow, alignment_keylist, 0, 0},
    {"tabalignchar", 3, v_char, to_textflow, nullptr, 0, 0},
    {"avoidemptybegin", 4, v_bool, to_textflow, nullptr, 0, 0},
    {"avoidbreak", 5, v_bool, to_textflow, nullptr, 0, 0},
    {"minlinecount", 6, v_int, to_textflow, nullptr, 0, 0},
    {"minspacing", 7, v_percent, to_textflow, nullptr, 0, 0},
    {"maxspacing", 8, v_percent, to_textflow, nullptr, 0, 0},
    {"hortabsize", 9, v_percent, to_textflow, nullptr, 0, 0},
    {"hortabmethod", 10, v_keyword, to_textflow, hortab_keylist, 0, 0},
    {"ruler", 11, v_ruler, to_textflow, nullptr, 0, 0},
    {"tabalignment", 12, v_tabalign, to_textflow, tabalign_keylist, 0, 0},
    {"parindent", 14, v_percent, to_textflow, nullptr, 0, 0},
    {"lastalignment", 15, v_keyword, to_textflow, alignment_keylist, 0, 0},
    {"leading", 16, v_percent, to_textflow, nullptr, 0, 0},
    {"leftindent", 17, v_percent, to_textflow, nullptr, 0, 0},
    {"rightindent", 18, v_percent, to_textflow, nullptr, 0, 0},
    {"spreadlimit", 19, v_percent, to_textflow, nullptr, 0, 0},
    {"nofitlimit", 20, v_percent, to_textflow, nullptr, 0, 0},
    {"shrinklimit", 22, v_percent, to_textflow, nullptr, 0, 0},
    {"fixedleading", 23, v_bool, to_textflow, nullptr, 0, 0},
    {"advancedlinebreak", 27, v_bool, to_textflow, nullptr, 0, 0},
    {"locale", 28, v_text, to_textflow, nullptr, 0, 0},
    {nullptr, 0, 0, 0, nullptr, 0, 0}};

// The two default file keys share code 0 and one field of the properties, so whichever comes first
// in the dictionary is used and the other is skipped.
const bkey xobject_keys[] = {
    {"defaultimage", 0, v_text, to_xobject, nullptr, 0, 0},
    {"defaultpdf", 0, v_text, to_xobject, nullptr, 0, 0},
    {"ignoreorientation", 1, v_bool, to_xobject, nullptr, 0, 0},
    {"dpi", 4, v_numlist, to_xobject, nullptr, 1, 2},
    {"defaultpdfpage", 5, v_int, to_xobject, nullptr, 0, 0},
    {"scale", 6, v_numlist, to_xobject, nullptr, 1, 2},
    {nullptr, 0, 0, 0, nullptr, 0, 0}};

// Pairs a key list with the condition for using it. A Block filled with an image, for example,
// need not have its text keys read at all.
struct keylist {
    const bkey *keys;
    int target_bit;     /* bt_ bit that makes the list present; 0 always */
};
// The index in this array is also the index into props->taken, and index 0 means the block record
// in read_value and pdf_read_block. Reordering the lists or adding one therefore also touches
// those functions and the loop limit of six.
const keylist lists[] = {{block_keys, 0}, {fit_keys, bt_fit}, {font_keys, bt_font},
                         {text_keys, bt_text}, {textflow_keys, bt_textflow},
                         {xobject_keys, bt_xobject}};

// Whole numbers are written without decimals and others with six, so 12 gives "12" and 0.5 gives
// "0.500000". Below the limit of 1e15 a double holds whole numbers exactly.
std::string number_text(double v)
{
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

/* the reader over the source of one Block */
struct reader {
    // All three pointers are borrowed from the caller. The error functions below take their texts
    // from ctx, so its propname has to be set before a value is read.
    PDF *p;
    jov *j;
    pdf_block_reader_context *ctx;

    const char *page() { return pdc_errprintf(p->core, "%d", ctx->pagenumber); }
    const char *prop() { return pdc_errprintf(p->core, "%.256s", ctx->propname.c_str()); }
    const char *block() { return pdc_errprintf(p->core, "%.256s", ctx->blockname.c_str()); }
    const char *file() { return pdc_errprintf(p->core, "%s", ctx->filename.c_str()); }

    // These error functions do not return, and the checks in the readers depend on it: the code
    // after a failed test goes on as if the token were right.
    [[noreturn]] void bad_type()
    {
        pdf_raise<PDF_E_INVALID_TYPE_PROPERTY>(p->core, file(), page(), prop(), block());
    }
    [[noreturn]] void bad_value()
    {
        pdf_raise<PDF_E_BLOCK_INVALID_VALUE>(p->core, block(), prop(), file(), page());
    }
    [[noreturn]] void bad_color()
    {
        pdf_raise<PDF_E_ILLEGAL_COLOR_PROPERTY>(p->core, file(), page(), prop(), block());
    }

    // The source stands on a current token. Each reader expects the first token of its value there
    // and leaves the source on the first token after the value, which is the next key in the
    // dictionary loop.
    int tok() { return jov_src_ctok(j); }
    void next() { jov_src_ntok(j); }

    /* Runs f on the value at the source, seen through one reference, and
     * leaves the source on the token after the value. */
    template <class F>
    auto value(F f)
    {
        if (tok() == jov_tok_ref) {
            // The position of the reference is saved before following it. Afterwards the source
            // goes back there and steps over the reference itself; without this, reading would
            // continue behind the referenced object instead of in the Block dictionary.
            jov_fileloc here;
            jov_src_get_loc(j, &here);
            jov_src_follow(j);
            auto r = f();
            jov_src_set_loc(j, &here);
            next();
            return r;
        }
        return f();
    }

    /* a number token (not advancing) */
    bool is_number() { return tok() == jov_tok_int || tok() == jov_tok_real; }
    // Integer and real tokens are fetched by different calls, so the token type decides.
    // Infinities and NaN are refused here, which lets the later conversions and number_text assume
    // a finite value.
    double number_here()
    {
        double v = tok() == jov_tok_int ? (double) jov_src_off_t_val(j) : jov_src_rval(j);
        if (!std::isfinite(v))
            bad_type();
        return v;
    }

    double get_real()
    {
        return value([&] {
            if (!is_number())
                bad_type();
            double v = number_here();
            next();
            return v;
        });
    }

    /* min..max numbers in brackets */
    std::vector<double> get_reallist(int minn, int maxn)
    {
        return value([&] {
            if (tok() != jov_tok_arr_begin)
                bad_type();
            next();
            std::vector<double> out;
            while (tok() != jov_tok_arr_end) {
                // The count is tested before the number is stored, so with maxn 2 a third number
                // raises the error. Elements must be direct numbers: a reference inside the
                // brackets fails is_number.
                if ((int) out.size() >= maxn || !is_number())
                    bad_type();
                out.push_back(number_here());
                next();
            }
            if ((int) out.size() < minn)
                bad_type();
            next();
            return out;
        });
    }

    bool get_bool()
    {
        return value([&] {
            if (tok() != jov_tok_true && tok() != jov_tok_false)
                bad_type();
            // Has to be taken before next(), which replaces the current token.
            bool b = tok() == jov_tok_true;
            next();
            return b;
        });
    }

    // With raw set, the bytes of the string are returned as the file holds them; otherwise they
    // are converted to the native form. Names are accepted as well as strings.
    std::string get_string(bool raw)
    {
        return value([&] {
            if (tok() != jov_tok_string && tok() != jov_tok_name)
                bad_type();
            std::string s;
            if (raw) {
                s = jov_src_text(j);
            } else {
                int len = 0;
                const char *t = jov_src_sval_native(j, &len);
                // Copied by length before the source moves on.
                s.assign(t, (size_t) len);
            }
            next();
            return s;
        });
    }

    // Distinguishes two failures: a value that is neither name nor string is a type error, while a
    // word not in the list is an invalid value.
    int get_keycode(const pdc_keyconn *keys)
    {
        return value([&] {
            if (tok() != jov_tok_string && tok() != jov_tok_name)
                bad_type();
            int code = pdc_get_keycode_ci(jov_src_sval(j), keys);
            if (code == PDC_NO_KEYCODE)
                bad_value();
            next();
            return code;
        });
    }

    /* a number, or [number (%)] as a fraction with flag set */
    double get_real_percent(bool *pc)
    {
        return value([&] {
            *pc = false;
            // A plain number is returned as it stands, with the flag clear. The bracketed form is
            // divided by 100 and sets the flag, so 150 gives 150 while [150 (%)] gives 1.5.
            if (is_number()) {
                double v = number_here();
                next();
                return v;
            }
            if (tok() != jov_tok_arr_begin)
                bad_type();
            next();
            if (!is_number())
                bad_type();
            double v = number_here() / 100;
            next();
            if (tok() != jov_tok_string && tok() != jov_tok_name)
                bad_type();
            next();
            if (tok() != jov_tok_arr_end)
                bad_type();
            next();
            *pc = true;
            return v;
        });
    }

    double get_real_percent_keycode(const pdc_keyconn *keys, bool *pc, bool *iskey)
    {
        *iskey = false;
        if (tok() == jov_tok_name) {
            *pc = false;
            *iskey = true;
            // The code comes back as a double, and the caller converts it to int again once iskey
            // is set. Even the largest code, 2147483647, survives this exactly.
            return get_keycode(keys);
        }
        return get_real_percent(pc);
    }

    int get_unichar()
    {
        return value([&] {
            int code = 0;
            // Names stand for no particular character: one found in the keyword list yields 0,
            // which char_text writes as "none". An unknown name is an invalid value.
            if (tok() == jov_tok_name) {
                if (pdc_get_keycode(jov_src_sval(j), pdf_charname_keylist) == PDC_NO_KEYCODE)
                    bad_value();
                code = 0;
            } else if (tok() == jov_tok_string) {
                const std::string &t = jov_src_text(j);
                int size = 0;
                char *u = pdc_get_pdfstring(p->core, t.data(), (int) t.size(), pdc_utf16be, 0,
                                            &size);
                // Only the first UTF-16 unit counts, high byte first: "." becomes the bytes 00 2E
                // and so the code 46. An empty string has no such unit and leaves the code at 0.
                if (u != nullptr && size >= 2)
                    code = ((unsigned char) u[0] << 8) | (unsigned char) u[1];
                if (u != nullptr)
                    pdc_free(p->core, u);
            } else if (is_number()) {
                double v = number_here();
                // Limited to 0..65535 before the conversion, because converting a double outside
                // the range of int is undefined. 70000 gives 65535, -3 gives 0 and 46.9 gives 46.
                code = v > 65535 ? 65535 : v < 0 ? 0 : (int) v;
            } else {
                bad_type();
            }
            next();
            return code;
        });
    }

    /* the colour grammar of the block plug-in */
    void get_color(pdf_coloropt *c)
    {
        // Accepted are forms such as [/None], [/DeviceGray 0.5], [/DeviceRGB [1 0 0]], [[/Lab] [50
        // 0 0]] and [[/Separation /Name] 0.8 [/DeviceCMYK [0 1 1 0]]]. The colour space comes
        // first, then the values, then for a spot colour an optional alternate colour.
        value([&] {
            pdf_init_coloropt(p, c);
            if (tok() != jov_tok_arr_begin)
                bad_type();
            next();
            if (tok() == jov_tok_name) {
                int type = pdc_get_keycode(jov_src_sval(j), colorspace_keylist);
                // Lab and Separation have to be written in inner brackets; as plain names they are
                // colour errors.
                if (type == PDC_NO_KEYCODE || type == color_lab || type == color_spotname)
                    bad_color();
                c->type = type;
                next();
            } else if (tok() == jov_tok_arr_begin) {
                next();
                if (tok() != jov_tok_name)
                    bad_color();
                std::string cs = jov_src_sval(j);
                next();
                if (cs == "Separation") {
                    if (tok() != jov_tok_name)
                        bad_color();
                    int len = 0;
                    const char *n = jov_src_sval_native(j, &len);
                    /* the record holds 63 bytes: a longer name can't name a colour */
                    if (len > 63)
                        bad_color();
                    // The length is at most 63 here, so the NUL written next still fits in the
                    // record.
                    std::memcpy(c->name, n, (size_t) len);
                    c->name[len] = 0;
                    c->type = color_spotname;
                    next();
                } else if (cs == "Lab") {
                    c->type = color_lab;
                } else {
                    bad_color();
                }
                // Closes the inner brackets of the colour space only; the outer ones are checked
                // at the very end.
                if (tok() != jov_tok_arr_end)
                    bad_type();
                next();
            } else {
                bad_color();
            }
            /* the values */
            if (tok() == jov_tok_arr_begin) {
                next();
                int n = 0;
                while (tok() != jov_tok_arr_end) {
                    // A fifth number raises the error before it could be stored.
                    if (n >= 4 || !is_number())
                        bad_type();
                    c->value[n++] = number_here();
                    next();
                }
                next();
            } else if (c->type != color_none) {
                // Without brackets exactly one value is read, as for a gray level or the tint of a
                // spot colour. A colour of type none needs no value.
                if (!is_number())
                    bad_type();
                c->value[0] = number_here();
                next();
            }
            if (ctx->logging) {
                pdc_logg(p->core, "\tColor: ");
                pdf_logg_coloropt(p, c, pdc_true);
            }
            if (c->type == color_spotname) {
                // The tint is kept in the second value because the first is about to be replaced
                // by the spot colour handle. A tint of 0.8 thus ends up in value[1], where
                // pdf_coloropt_optvalue looks for it.
                c->value[1] = c->value[0];
                if (tok() == jov_tok_arr_begin) {
                    pdf_coloropt alt;
                    // The alternate colour has the same grammar, so the function calls itself; the
                    // nested call consumes its own brackets.
                    get_color(&alt);
                    int h = pdf_create_spotcolor(p, c->name, &alt);
                    // Marks the read as one that touched the document: repeating it from the cache
                    // would not create the spot colour, so pdf_read_block_cached does not store
                    // such a result.
                    ctx->document_state = true;
                    c->value[0] = h;
                    c->type = color_spot;
                    if (ctx->logging) {
                        pdc_logg(p->core, "\tSpot color: ");
                        pdf_logg_coloropt(p, c, pdc_true);
                    }
                } else {
                    // Without an alternate the name must already be known to the document. That
                    // can change between two reads, so this result is not cached either, and the
                    // flag is set before the check can raise an error.
                    ctx->document_state = true;
                    if (pdf_check_spotcolor(p, c->name) < 0)
                        pdf_raise<PDF_E_SPOT_COLOR_BLOCK>(
                            p->core, file(), page(), pdc_errprintf(p->core, "%.64s", c->name),
                            block());
                }
            }
            if (tok() != jov_tok_arr_end)
                bad_type();
            next();
            // value() keeps the result of the function in a variable, so even a reader without a
            // result has to return something.
            return 0;
        });
    }

    /* up to max names or strings */
    std::vector<std::string> get_wordlist(size_t max, bool empty_ok)
    {
        return value([&] {
            if (tok() != jov_tok_arr_begin)
                bad_type();
            next();
            std::vector<std::string> out;
            while (tok() != jov_tok_arr_end) {
                if (tok() != jov_tok_name && tok() != jov_tok_string)
                    bad_type();
                // Reached with the list already full, so max words are accepted and one more
                // raises an error.
                if (out.size() >= max)
                    pdf_raise<PDF_E_INVALID_TYPE_PROPERTY>(p->core, file(), page(), prop(),
                                                           block());
                out.push_back(jov_src_sval(j));
                next();
            }
            if (out.empty() && !empty_ok)
                bad_type();
            next();
            return out;
        });
    }
};

// Writes a code in the notation of option lists: 46 becomes "U+002E". Code 0 switches the
// character off.
std::string char_text(int code)
{
    if (code == 0)
        return "none";
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", code);
    return buf;
}

// Undoes the division by 100 made when reading: 0.5 with the flag set gives "{50%}", and without
// it "0.500000".
std::string percent_text(double v, bool pc)
{
    return pc ? "{" + number_text(v * 100) + "%}" : number_text(v);
}

// Appends "key value " to the option string of the target. The trailing space allows further items
// to be joined on without looking at what is there already.
void add(pdf_block_props *props, int target, const char *key, const std::string &value)
{
    std::string item = std::string(key) + " " + value + " ";
    switch (target) {
    case to_linefit: props->fit += item; break;
    case to_tffit: props->tffit += item; break;
    case to_bothfit: props->fit += item; props->tffit += item; break;
    case to_font: props->font += item; break;
    case to_text: props->text += item; break;
    case to_textflow: props->textflow += item; break;
    case to_xobject: props->xobject += item; break;
    default: break;
    }
}

/* reads the value of key k of list li into the records */
void read_value(reader &rd, const bkey &k, int li, pdf_block_options *bo,
                pdf_block_props *props)
{
    PDF *p = rd.p;
    switch (k.kind) {
    case v_rect: {
        std::vector<double> v = rd.get_reallist(4, 4);
        for (int i = 0; i < 4; i++)
            bo->rect[i] = v[(size_t) i];
        return;
    }
    case v_color: {
        pdf_coloropt c;
        rd.get_color(&c);
        // The block list has just two colour keys, so everything other than the background is the
        // border. Colours of the other lists are written out as option text.
        if (li == 0) {
            if (k.code == bk_backgroundcolor)
                bo->background = c;
            else
                bo->border = c;
        } else {
            add(props, k.target, k.name, pdf_coloropt_optvalue(&c));
        }
        return;
    }
    case v_number: {
        double v = rd.get_real();
        // The line width is the only plain number in the block list.
        if (li == 0) {
            bo->linewidth = v;
            return;
        }
        // A size of exactly 0 is reported as an invalid value instead of being passed on to the
        // text options.
        if (std::strcmp(k.name, "fontsize") == 0 && v == 0) {
            rd.ctx->propname = k.name;
            rd.bad_value();
        }
        if (std::strcmp(k.name, "rotate") == 0) {
            // The angle is kept as a number beside its option text, so that it can be used without
            // parsing the list again.
            props->rotate = v;
            props->fit += "rotate " + number_text(v) + " ";
            return;
        }
        add(props, k.target, k.name, number_text(v));
        return;
    }
    case v_int: {
        // Read as a real and then cut towards zero, so 3.7 counts as 3.
        double v = rd.get_real();
        if (std::strcmp(k.name, "defaultpdfpage") == 0) {
            // Limited before the conversion, since an out-of-range double has no defined int
            // value: 3e9 becomes 2147483647.
            props->defaultpdfpage = (int) std::trunc(std::fmax(std::fmin(v, 2147483647.0), -2147483647.0));
            return;
        }
        add(props, k.target, k.name, number_text(std::trunc(v)));
        return;
    }
    case v_numlist: {
        std::vector<double> v = rd.get_reallist(k.minn, k.maxn);
        // One number stands for both directions: [5] is written as {5 5}. From here on v has two
        // elements, on which the next lines rely.
        if (v.size() == 1)
            v.push_back(v[0]);
        if (std::strcmp(k.name, "margin") == 0) {
            props->margin[0] = v[0];
            props->margin[1] = v[1];
        }
        add(props, k.target, k.name, "{" + number_text(v[0]) + " " + number_text(v[1]) + "}");
        return;
    }
    case v_bool: {
        bool b = rd.get_bool();
        if (li == 0) {
            // Apart from textflow, the booleans of the block list concern images and are collected
            // as image options, for example "ignoremask=true ".
            if (k.code == bk_textflow)
                bo->textflow = b;
            else
                bo->image_optlist += std::string(k.name) + "=" + (b ? "true" : "false") + " ";
            return;
        }
        add(props, k.target, k.name, b ? "true" : "false");
        return;
    }
    case v_text: {
        std::string s = rd.get_string(false);
        if (li == 0) {
            // Of the text keys in the block list only the blend mode belongs to the graphics
            // state; the other two name parts of an image.
            std::string &list = k.code == bk_blendmode ? bo->gstate_optlist : bo->image_optlist;
            list += std::string(k.name) + "=" + pdf_optlist_quote(s.c_str()) + " ";
            return;
        }
        // The file name is kept as plain text, not as an option. The separate flag records that
        // the key was present even if its text is empty.
        if (k.target == to_xobject) {
            props->has_defaultfile = true;
            props->defaultfile = s;
            return;
        }
        if (std::strcmp(k.name, "locale") == 0 && s.size() > 127)
            s.resize(127);
        add(props, k.target, k.name, pdf_optlist_quote(s.c_str()));
        return;
    }
    case v_rawtext:
        // The default text stays in the bytes of the file and is not placed in an option list.
        props->defaulttext = rd.get_string(true);
        props->has_defaulttext = true;
        return;
    case v_keyword: {
        int code = rd.get_keycode(k.keys);
        if (li == 0) {
            if (k.code == bk_status)
                bo->status = code;
            else
                bo->subtype = code;
            return;
        }
        // Going from code back to word replaces the spelling in the file by that of the keyword
        // list.
        const char *word = pdc_get_keyword(code, k.keys);
        if (k.keys == fontstyle_keylist)
            word = pdc_get_keyword(code, pdf_fontstyle_pdfkeylist);
        add(props, k.target, k.name, word != nullptr ? word : "");
        return;
    }
    case v_percent: {
        bool pc = false;
        double v = rd.get_real_percent(&pc);
        if (li == 0) {
            /* opacities: the fraction itself */
            bo->gstate_optlist += std::string(k.name) + "=" + number_text(v) + " ";
            return;
        }
        // A plain 80 and [80 (%)] mean the same for this key, and both are written as {80%}. A
        // scaling of practically zero is replaced by 100 percent.
        if (std::strcmp(k.name, "horizscaling") == 0) {
            /* always a percentage */
            double f = pc ? v : v / 100;
            if (std::fabs(f) < 0.000001)
                f = 1.0;
            add(props, k.target, k.name, "{" + number_text(f * 100) + "%}");
            return;
        }
        if (std::strcmp(k.name, "shrinklimit") == 0) {
            // Recorded so that a user of the properties can tell that the limit came from the
            // Block. The value is added to the line options here and to the Textflow options by
            // the common call below.
            props->shrinklimit_read = true;
            /* the line fitter takes it as well */
            props->fit += "shrinklimit " + percent_text(v, pc) + " ";
        }
        add(props, k.target, k.name, percent_text(v, pc));
        return;
    }
    case v_percent_keyword: {
        bool pc = false, iskey = false;
        double v = rd.get_real_percent_keycode(k.keys, &pc, &iskey);
        // A keyword has to be handled first, because its code is not a measurement. After that,
        // maxlines is cut to a whole number and the distances keep their percent form.
        if (iskey) {
            add(props, k.target, k.name, pdc_get_keyword((int) v, k.keys));
        } else if (std::strcmp(k.name, "maxlines") == 0) {
            add(props, k.target, k.name, number_text(std::trunc(v)));
        } else {
            add(props, k.target, k.name, percent_text(v, pc));
        }
        return;
    }
    case v_char:
        add(props, k.target, k.name, char_text(rd.get_unichar()));
        return;
    case v_features: {
        // An empty list is allowed here and is written as {}.
        std::vector<std::string> w = rd.get_wordlist(80, true);
        std::string v = "{";
        for (const std::string &s : w)
            v += pdf_optlist_quote(s.c_str()) + " ";
        add(props, k.target, k.name, v + "}");
        return;
    }
    case v_ruler: {
        PDF *pp = p;
        (void) pp;
        std::string v = "{";
        // Each entry is read by get_real_percent, so it may be a number, a percent pair or a
        // reference to one of these. The ruler [50 [25 (%)]] gives "{50 {25%} }".
        int n = rd.value([&] {
            if (rd.tok() != jov_tok_arr_begin)
                rd.bad_type();
            rd.next();
            int count = 0;
            while (rd.tok() != jov_tok_arr_end) {
                // At most 32 tab positions are taken, the same limit that is used for the tab
                // alignments.
                if (count >= 32)
                    rd.bad_type();
                bool pc = false;
                double x = rd.get_real_percent(&pc);
                v += percent_text(x, pc) + " ";
                count++;
            }
            rd.next();
            return count;
        });
        // Unlike the tab alignments, a ruler without any position is an error.
        if (n == 0)
            rd.bad_type();
        add(props, k.target, k.name, v + "}");
        return;
    }
    case v_tabalign: {
        std::vector<std::string> w = rd.get_wordlist(32, true);
        std::string v = "{";
        for (const std::string &s : w) {
            // The words were fetched without any check, so each is looked up here and written in
            // the spelling of the list. One unknown word makes the whole value invalid.
            int code = pdc_get_keycode_ci(s.c_str(), k.keys);
            if (code == PDC_NO_KEYCODE)
                rd.bad_value();
            v += std::string(pdc_get_keyword(code, k.keys)) + " ";
        }
        add(props, k.target, k.name, v + "}");
        return;
    }
    default:
        rd.bad_type();
    }
}

/* the three forms under which a Block name is looked for: as the library
 * converts names, as given, and as UTF-8 with its mark */
void name_forms(PDF *p, const std::string &name, std::string forms[3])
{
    // A UTF-8 mark is removed first so that the second form is the bare name and the third gets
    // exactly one mark, whether or not the caller supplied it.
    std::string bytes = name;
    if (pdc_is_utf8_bom(bytes.c_str()))
        bytes.erase(0, 3);
    char *conv = pdf_convert_name(p, name.c_str(), 0, 0);
    // If the conversion gives nothing, the bare bytes serve as the first form too. The converted
    // text is owned here and is freed after the copy.
    forms[0] = conv != nullptr ? conv : bytes;
    if (conv != nullptr)
        pdc_free(p->core, conv);
    if (pdc_is_utf8_bom(forms[0].c_str()))
        forms[0].erase(0, 3);
    forms[1] = bytes;
    forms[2] = "\xEF\xBB\xBF" + bytes;
}

/* the option name as the caller's option table has it, for the test of
 * options that win */
bool given_option(pdc_resopt *given, const char *name)
{
    // Only the number of values matters, so no place for them is passed. Without an option table
    // nothing has been given.
    return given != nullptr && pdc_get_optvalues(name, given, nullptr, nullptr) > 0;
}

}  // namespace

// Produces the option text for a colour, for example "{rgb 1 0 0}" or "{gray 0.500000}". For spot
// colours value[1] must hold the tint, as get_color arranges, because value[0] may be a handle.
std::string pdf_coloropt_optvalue(const pdf_coloropt *c)
{
    // Each number is preceded by a space, so the result can directly follow the name of the colour
    // space.
    auto nums = [&](int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s += ' ';
            s += number_text(c->value[i]);
        }
        return s;
    };
    switch (c->type) {
    case color_none: return "{none}";
    case color_gray: return "{gray" + nums(1) + "}";
    case color_rgb: return "{rgb" + nums(3) + "}";
    case color_cmyk: return "{cmyk" + nums(4) + "}";
    case color_lab: return "{lab" + nums(3) + "}";
    case color_spotname:
    case color_spot:
        return "{spotname " + pdf_optlist_quote(c->name) + " " + number_text(c->value[1]) + "}";
    default: return "{none}";
    }
}

// Sets the state that holds if neither an option nor the Block says otherwise. It also clears
// kind, which pdf_get_block_options tests, so the caller has to set kind after this call and
// before that one.
void pdf_init_block_options(PDF *p, pdf_block_options *bo)
{
    pdc_identity_matrix(&bo->saved_ctm);
    for (double &r : bo->rect)
        r = 0;
    bo->status = block_active;
    // Stands for a type not known yet. pdf_read_block insists that the Subtype bit is set before
    // it returns normally.
    bo->subtype = -1;
    pdf_init_coloropt(p, &bo->background);
    bo->background.type = color_none;
    pdf_init_coloropt(p, &bo->border);
    bo->border.type = color_none;
    bo->linewidth = 1.0;
    bo->kind = 0;
    bo->explicit_mask = 0;
    bo->gstate_optlist.clear();
    bo->image_optlist.clear();
    bo->textflow = false;
    bo->textflowhandle = PDF_BLOCK_NO_TEXTFLOW;
    bo->errorpolicy = p->params->errorpolicy;
}

// Takes over the options given by the caller and sets the bit of each in explicit_mask.
// pdf_read_block skips keys whose bit is set, which is how options win over the Block, so this has
// to run first.
void pdf_get_block_options(PDF *p, pdf_block_options *bo, pdc_resopt *r)
{
    if (r == nullptr)
        return;
    double v[4];
    if (pdc_get_optvalues("Rect", r, v, nullptr) > 0) {
        for (int i = 0; i < 4; i++)
            bo->rect[i] = v[i];
        bo->explicit_mask |= 1u << bk_rect;
    }
    if (pdc_get_optvalues("Status", r, &bo->status, nullptr) > 0)
        bo->explicit_mask |= 1u << bk_status;
    char **strings = nullptr;
    int n = pdc_get_optvalues("backgroundcolor", r, nullptr, &strings);
    if (n > 0) {
        pdf_parse_coloropt(p, "backgroundcolor", strings, n, PDF_COLORTYPE_MAX, &bo->background);
        bo->explicit_mask |= 1u << bk_backgroundcolor;
    }
    n = pdc_get_optvalues("bordercolor", r, nullptr, &strings);
    if (n > 0) {
        pdf_parse_coloropt(p, "bordercolor", strings, n, PDF_COLORTYPE_MAX, &bo->border);
        bo->explicit_mask |= 1u << bk_bordercolor;
    }
    if (pdc_get_optvalues("linewidth", r, &bo->linewidth, nullptr) > 0)
        bo->explicit_mask |= 1u << bk_linewidth;
    if (bo->kind & 4) {
        // The option parser stores an int, while the field is a bool; the value therefore goes
        // through a variable of the right size.
        int b = 0;
        if (pdc_get_optvalues("textflow", r, &b, nullptr) > 0) {
            bo->textflow = b != 0;
            bo->explicit_mask |= 1u << bk_textflow;
        }
        int h = 0;
        if (pdc_get_optvalues("textflowhandle", r, &h, nullptr) > 0) {
            // With hastobepos the client counts handles from 1, so its 1 is the internal 0. Zero
            // and negative values are left alone.
            if (p->core->hastobepos && h > 0)
                h -= 1;
            bo->textflowhandle = h;
            bo->explicit_mask |= 1u << bk_textflowhandle;
        }
    }
    pdc_bool warn = pdc_false;
    // Evaluated before errorpolicy, so that its outcome is the value handed to pdf_get_errorpolicy
    // as the current setting.
    if (pdc_get_optvalues("jovwarning", r, &warn, nullptr) > 0)
        bo->errorpolicy = warn ? errpol_exception : errpol_return;
    bo->errorpolicy = pdf_get_errorpolicy(p, r, bo->errorpolicy);
}

// Finds the Block and fills bo and props with the properties that have not been set by options.
// Errors are raised from many points on the way, so after an exception both records may be partly
// filled and should not be used.
void pdf_read_block(PDF *p, jov *j, int page_id, pdf_block_reader_context *ctx,
                    pdf_block_options *bo, pdf_block_props *props, pdc_resopt *given)
{
    pdc_core *pdc = p->core;
    reader rd{p, j, ctx};
    const char *fn = rd.file();
    const char *pg = rd.page();

    /* 1: the format version; a page without Block data has no Block */
    if (!jov_pg_goto_blockdata(j, page_id))
        pdf_raise<PDF_E_PAGE_FILE_NO>(pdc, fn, pg);
    // Searching moves the source, so the start of the Block data is saved for the second search
    // from the same place.
    jov_fileloc data;
    jov_src_get_loc(j, &data);
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "Version") ||
        !rd.is_number())
        pdf_raise<PDF_E_MISSING_INVALID_BLOCK>(pdc, fn, pg);
    double version = rd.number_here();
    // Only the whole part counts: 9.5 is still accepted and 10 is refused.
    if (std::trunc(version) > 9)
        pdf_raise<PDF_E_BLOCK_FORMAT_VERSION>(pdc, fn, pg, pdc_errprintf(pdc, "%g", version));

    /* 2, 3: the Block under one of its three names, the first entry of
     * the name in the Blocks dictionary */
    jov_src_set_loc(j, &data);
    // Blocks that are absent, or not a dictionary, give the same error as a page without Block
    // data.
    if (!jov_src_search_dict(j, "Blocks") || jov_src_ctok(j) != jov_tok_dict_begin)
        pdf_raise<PDF_E_PAGE_FILE_NO>(pdc, fn, pg);
    jov_fileloc blocks;
    jov_src_get_loc(j, &blocks);
    std::string forms[3];
    name_forms(p, ctx->blockname, forms);
    static const char *tries[] = {"\t\tBlock name (1st try): %s\n",
                                  "\t\tBlock name (2nd try): %s\n",
                                  "\t\tBlock name (3rd try): %s\n"};
    bool found = false;
    // Stops at the first name that leads to a dictionary. After a failed search the source has
    // moved, so each retry starts again at the saved position.
    for (int t = 0; t < 3 && !found; t++) {
        if (t > 0)
            jov_src_set_loc(j, &blocks);
        pdc_logg_cond(pdc, 3, trc_text, tries[t], forms[t].c_str());
        found = jov_src_search_dict(j, forms[t].c_str()) && jov_src_ctok(j) == jov_tok_dict_begin;
    }
    if (!found)
        pdf_raise<PDF_E_BLOCK_NOT_FOUND>(pdc, fn, pg, rd.block());

    /* 4: the keys */
    jov_src_ntok(j);
    // At the top of each round the source must be on a key or on the end of the dictionary. Both
    // ways through the loop ensure this: skip_entry passes over key and value, and read_value ends
    // behind the value.
    while (jov_src_ctok(j) != jov_tok_dict_end) {
        if (jov_src_ctok(j) != jov_tok_name)
            JOV_FORMAT_ERROR(j, "p_block");
        // Copied, because the token text is not kept once the source advances.
        std::string key = jov_src_text(j);
        const bkey *hit = nullptr;
        int hitlist = -1;
        for (int li = 0; li < 6 && hit == nullptr; li++) {
            const keylist &l = lists[li];
            // A list whose target was not requested is passed over, so its keys count as unknown
            // and their values are not examined.
            if (l.target_bit != 0 && !(props->targets & l.target_bit))
                continue;
            for (const bkey *k = l.keys; k->name != nullptr; k++) {
                if (pdc_stricmp(key.c_str(), k->name) != 0)
                    continue;
                // True if the property has its value already, from an option or from an earlier
                // entry. When a dictionary repeats a key, the first entry therefore wins.
                bool set;
                if (li == 0)
                    set = (bo->explicit_mask >> k->code) & 1u;
                else if (std::strcmp(k->name, "features") == 0)
                    set = given_option(given, "features") ||
                          ((props->taken[li] >> k->code) & 1u);
                else
                    set = ((props->taken[li] >> k->code) & 1u) || given_option(given, k->name);
                if (!set) {
                    hit = k;
                    hitlist = li;
                }
                // A name occurs once per list, so the search of this list ends here. If the
                // property was already set, hit is still null and the outer loop tries the
                // remaining lists.
                break;
            }
        }
        // Covers unknown keys and those already set. Their values are skipped unread, so a
        // malformed value under an overridden key raises no error.
        if (hit == nullptr) {
            jov_src_skip_entry(j);
            continue;
        }
        if (hitlist == 0)
            bo->explicit_mask |= 1u << hit->code;
        else
            props->taken[hitlist] |= 1ull << hit->code;
        // Must come before read_value, whose error messages name this property.
        ctx->propname = hit->name;
        jov_src_ntok(j);
        read_value(rd, *hit, hitlist, bo, props);
    }

    /* 5 */
    if (!((bo->explicit_mask >> bk_subtype) & 1u))
        pdf_raise<PDF_E_REQ_PROPERTY_OPT>(pdc, fn, pg, "Subtype", rd.block());
    // The bit may come from an option or from the dictionary; it is the mask that is tested, not
    // the numbers, because a rectangle of zeros is also the initial state.
    if (!((bo->explicit_mask >> bk_rect) & 1u))
        pdf_raise<PDF_E_REQ_PROPERTY_OPT>(pdc, fn, pg, "Rect", rd.block());
}

namespace {

/* enough for every Block of a few pages under a few option lists; a client
 * whose options change per record starts the cache again */
const size_t block_cache_max = 4096;

}  // namespace

// Does the work of pdf_read_block but replays an earlier result where possible. The returned entry
// belongs to the cache and is valid until the cache is emptied, which a later call may do; null
// means that the result was not stored. The source j is not part of the key, so a cache must not
// be shared between documents, and props should start out the same on each call.
pdf_block_cache::entry *pdf_read_block_cached(PDF *p, std::shared_ptr<pdf_block_cache> &cache,
                                              jov *j, int page_id, pdf_block_reader_context *ctx,
                                              pdf_block_options *bo, pdf_block_props *props,
                                              pdc_resopt *given, const std::string &optlist)
{
    // A replay would leave out the log lines of the reader, so with logging on the Block is really
    // read.
    if (ctx->logging || pdc_logg_is_enabled(p->core, 3, trc_text)) {
        pdf_read_block(p, j, page_id, ctx, bo, props, given);
        return nullptr;
    }
    /* everything the read depends on */
    std::string forms[3];
    name_forms(p, ctx->blockname, forms);
    std::string key = std::to_string(page_id);
    // The third name form is built from the second and adds nothing to the key.
    for (const std::string &part : {forms[0], forms[1], optlist}) {
        // The NUL keeps neighbouring parts apart: without it, "ab" with "c" and "a" with "bc"
        // would give the same key.
        key.push_back('\0');
        key += part;
    }
    // These numbers decide which keys are read and which are skipped, so results for different
    // values must not be mixed.
    key += '\0' + std::to_string(props->targets) + ' ' + std::to_string(bo->explicit_mask) + ' ' +
           std::to_string(bo->kind);
    if (cache != nullptr) {
        auto it = cache->entries.find(key);
        if (it != cache->entries.end()) {
            pdf_block_cache::entry &e = it->second;
            const pdf_block_options &v = e.values;
            // Only properties that came from the dictionary are copied. The others in the stored
            // record belong to the earlier caller's options and must not overwrite those of the
            // present one.
            auto had = [&](int bit) { return ((e.read_mask >> bit) & 1u) != 0; };
            if (had(bk_rect))
                std::memcpy(bo->rect, v.rect, sizeof bo->rect);
            if (had(bk_status))
                bo->status = v.status;
            if (had(bk_subtype))
                bo->subtype = v.subtype;
            if (had(bk_backgroundcolor))
                bo->background = v.background;
            if (had(bk_bordercolor))
                bo->border = v.border;
            if (had(bk_linewidth))
                bo->linewidth = v.linewidth;
            if (had(bk_textflow))
                bo->textflow = v.textflow;
            bo->explicit_mask |= e.read_mask;
            // Appended rather than assigned, just as a real read would do, because the strings may
            // already hold other options.
            bo->gstate_optlist += e.gstate_added;
            bo->image_optlist += e.image_added;
            int targets = props->targets;
            *props = e.props;
            props->targets = targets;
            return &e;
        }
    }
    // The state before the read is noted so that afterwards the contribution of the Block can be
    // separated from what the caller brought along.
    pdc_uint32 mask = bo->explicit_mask;
    size_t gs = bo->gstate_optlist.size(), im = bo->image_optlist.size();
    // Cleared here because get_color only ever sets it; a flag left from another Block would
    // prevent caching.
    ctx->document_state = false;
    pdf_read_block(p, j, page_id, ctx, bo, props, given);
    // The records are filled correctly at this point; the result is just not kept for later calls.
    if (ctx->document_state)
        return nullptr;
    if (cache == nullptr)
        cache = std::make_shared<pdf_block_cache>();
    // When the limit is reached, everything is dropped at once, and entries returned earlier
    // become invalid.
    if (cache->entries.size() >= block_cache_max)
        cache->entries.clear();
    pdf_block_cache::entry e;
    // Keeps the bits that the read has added: with bit 0 set before and bits 0, 1 and 2 set after,
    // bits 1 and 2 remain.
    e.read_mask = bo->explicit_mask & ~mask;
    e.values = *bo;
    // The read only appends, so the text from the old length onwards is exactly what the Block
    // contributed.
    e.gstate_added = bo->gstate_optlist.substr(gs);
    e.image_added = bo->image_optlist.substr(im);
    e.props = *props;
    return &cache->entries.emplace(std::move(key), std::move(e)).first->second;
}
