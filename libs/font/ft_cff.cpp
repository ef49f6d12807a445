/* The CFF table of OpenType fonts: header, Name, Top DICT, String and
 * Global Subr INDEXes, charset, Encoding, Private DICTs, FDArray and
 * FDSelect; the DICT parser, INDEX reader and a Type 2 charstring scan. */
#include <algorithm>
#include <cstring>
#include <vector>

#include "ft_truetype.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

bool logg(pdc_core *pdc, int level)
{
    return pdc_logg_is_enabled(pdc, level, trc_font) != 0;
}

/* Standard encoding: code to SID. */
const pdc_ushort tt_stdenc_code2sid[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,
    33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
    49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,
    81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    0,   111, 112, 113, 114, 0,   115, 116, 117, 118, 119, 120, 121, 122, 0,   123,
    0,   124, 125, 126, 127, 128, 129, 130, 131, 0,   132, 133, 0,   134, 135, 136,
    137, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   138, 0,   139, 0,   0,   0,   0,   140, 141, 142, 143, 0,   0,   0,   0,
    0,   144, 0,   0,   0,   145, 0,   0,   146, 147, 148, 149, 0,   0,   0,   0,
};

/* Predefined Expert and ExpertSubset charsets: glyph to SID. */
const pdc_ushort tt_expert_gid2sid[166] = {
    0,   1,   229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13,  14,  15,  99,
    239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 252,
    253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110,
    267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282,
    283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298,
    299, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314,
    315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323, 324, 325, 326, 150,
    164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340,
    341, 342, 343, 344, 345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356,
    357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367, 368, 369, 370, 371, 372,
    373, 374, 375, 376, 377, 378,
};

const pdc_ushort tt_expertsubset_gid2sid[87] = {
    0,   1,   231, 232, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242,
    243, 244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 253, 254, 255, 256, 257,
    258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 272,
    300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325, 326,
    150, 164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339,
    340, 341, 342, 343, 344, 345, 346,
};

const int tt_numstrings[3] = {229, 379, 347};
const char *const tt_charset_names[3] = {"ISOAdobe", "Expert", "ExpertSubset"};
const char *const tt_encoding_names[2] = {"StandardEncoding", "ExpertEncoding"};

const char *cffstring(const tt_cffrec *cff, int sid)
{
    if (sid >= 0 && sid < 391)
        return pdc_sid2name(sid);
    int i = sid - 391;
    if (i >= 0 && i < cff->numstrings)
        return cff->strings[i].str;
    return nullptr;
}

/* A copy of the string of a SID, as many bytes as its INDEX entry holds;
 * null for a SID without string. */
char *copy_cffstring(pdc_core *pdc, const tt_cffrec *cff, int sid)
{
    if (sid >= 0 && sid < 391)
        return fnt_strdup(pdc, pdc_sid2name(sid));
    int i = sid - 391;
    if (i >= 0 && i < cff->numstrings)
        return fnt_strdup(pdc, cff->strings[i].str, (size_t) cff->strings[i].len);
    return nullptr;
}

/* Operators whose copy goes to both subset copies. */
bool fontdict_operator(int op)
{
    switch (op) {
    case 5:            /* FontBBox */
    case 13:           /* UniqueID */
    case 14:           /* XUID */
    case 256 + 1:      /* isFixedPitch */
    case 256 + 2:      /* ItalicAngle */
    case 256 + 5:      /* PaintType */
    case 256 + 6:      /* CharstringType */
    case 256 + 7:      /* FontMatrix */
    case 256 + 8:      /* StrokeWidth */
        return true;
    default:
        return false;
    }
}

void append_copy(pdc_byte *dst, pdc_byte *len, const pdc_byte *src, int n, bool *overflow)
{
    if (*len + n > TT_CFF_COPYSIZE) {
        *overflow = true;
        return;
    }
    std::memcpy(dst + *len, src, (size_t) n);
    *len = (pdc_byte) (*len + n);
}

}  // namespace

int fnt_tt_subr_bias(int count)
{
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

/* ---- DICT ---- */

int fnt_tt_parse_dictdata(pdc_core *pdc, const pdc_byte *data, int length, pdc_bool logg_,
                          tt_cffdict *values, tt_cffsubset *subset)
{
    pdc_sint32 stack[TT_CFF_MAXSTACK];
    int n = 0;
    int opstart = 0;
    bool overflow = false;
    for (int i = 0; i < length;) {
        int b = data[i];
        if (b <= 27 || b == 31 || b == 255) {
            int op = b;
            i++;
            if (b == 12) {
                if (i >= length)
                    return 0;
                op = 256 + data[i++];
            }
            if (logg_)
                pdc_logg_cond(pdc, 5, trc_font, "op %d\n", op);
            auto arg = [&](int k) { return k < n ? stack[k] : 0; };
            if (values != nullptr) {
                switch (op) {
                case 15: values->charset = arg(0); break;
                case 16: values->encoding = arg(0); break;
                case 17: values->charstrings = arg(0); break;
                case 18: values->privatesize = arg(0); values->privateoffset = arg(1); break;
                case 19: values->subrs = arg(0); break;
                case 20: values->defaultwidth = arg(0); break;
                case 21: values->nominalwidth = arg(0); break;
                case 5:
                    for (int k = 0; k < 4; k++)
                        values->fontbbox[k] = arg(k);
                    break;
                case 256 + 1: values->isfixedpitch = arg(0); break;
                case 256 + 2: values->italicangle = arg(0); break;
                case 256 + 3: values->underlinepos = arg(0); break;
                case 256 + 4: values->underlinethick = arg(0); break;
                case 256 + 30:
                    values->registry = arg(0);
                    values->ordering = arg(1);
                    values->supplement = arg(2);
                    values->hasros = 1;
                    break;
                case 256 + 36: values->fdarray = arg(0); break;
                case 256 + 37: values->fdselect = arg(0); break;
                case 256 + 38: values->fontname = arg(0); break;
                default: break;
                }
            }
            if (subset != nullptr) {
                const pdc_byte *src = data + opstart;
                int len = i - opstart;
                switch (op) {
                case 17: subset->charstringsoffset = (pdc_uint32) arg(0); break;
                case 18:
                    subset->privatesize = (pdc_ushort) arg(0);
                    subset->privateoffset = (pdc_uint32) arg(1);
                    break;
                case 15: case 16: case 256 + 36: case 256 + 37: break;
                case 1:                                 /* Notice */
                    subset->noticesid = (pdc_ushort) arg(0);
                    append_copy(subset->cfftopdict, &subset->topdictlength, src, len, &overflow);
                    break;
                case 256 + 0:                           /* Copyright */
                    subset->copyrightsid = (pdc_ushort) arg(0);
                    append_copy(subset->cfftopdict, &subset->topdictlength, src, len, &overflow);
                    break;
                case 4:                                 /* Weight */
                    if (arg(0) > 390) {
                        subset->weightsid = (pdc_ushort) arg(0);
                    } else {
                        append_copy(subset->cfffontdict, &subset->fontdictlength, src, len,
                                    &overflow);
                    }
                    append_copy(subset->cfftopdict, &subset->topdictlength, src, len, &overflow);
                    break;
                default:
                    if (fontdict_operator(op))
                        append_copy(subset->cfffontdict, &subset->fontdictlength, src, len,
                                    &overflow);
                    append_copy(subset->cfftopdict, &subset->topdictlength, src, len, &overflow);
                    break;
                }
            }
            n = 0;
            opstart = i;
            continue;
        }
        pdc_sint32 v = 0;
        if (b == 28) {
            if (i + 3 > length)
                return 0;
            v = (pdc_short) ((data[i + 1] << 8) | data[i + 2]);
            i += 3;
        } else if (b == 29) {
            if (i + 5 > length)
                return 0;
            v = (pdc_sint32) (((pdc_uint32) data[i + 1] << 24) | ((pdc_uint32) data[i + 2] << 16) |
                              ((pdc_uint32) data[i + 3] << 8) | data[i + 4]);
            i += 5;
        } else if (b == 30) {
            char text[64];
            int t = 0;
            bool end = false;
            i++;
            while (i < length && !end) {
                int byte = data[i++];
                for (int h = 0; h < 2 && !end; h++) {
                    int nib = h == 0 ? byte >> 4 : byte & 0xF;
                    const char *s = "";
                    switch (nib) {
                    case 10: s = "."; break;
                    case 11: s = "E"; break;
                    case 12: s = "E-"; break;
                    case 13: s = ""; break;
                    case 14: s = "-"; break;
                    case 15: end = true; break;
                    default: {
                        static const char *digits[10] = {"0", "1", "2", "3", "4",
                                                         "5", "6", "7", "8", "9"};
                        s = digits[nib];
                    }
                    }
                    for (; *s && t < (int) sizeof text - 1; s++)
                        text[t++] = *s;
                }
            }
            text[t] = 0;
            if (!end)
                return 0;
            if (logg_) {
                double d = 0;
                if (pdc_str2double(text, &d))
                    pdc_logg_cond(pdc, 5, trc_font, "%g ", d);
                else
                    pdc_logg_cond(pdc, 5, trc_font, " - wrong float number '%s' - ", text);
            }
            v = 0;
        } else if (b >= 32 && b <= 246) {
            v = b - 139;
            i++;
        } else if (b >= 247 && b <= 250) {
            if (i + 2 > length)
                return 0;
            v = (b - 247) * 256 + data[i + 1] + 108;
            i += 2;
        } else {                                         /* 251..254 */
            if (i + 2 > length)
                return 0;
            v = -(b - 251) * 256 - data[i + 1] - 108;
            i += 2;
        }
        if (n == TT_CFF_MAXSTACK) {
            if (logg_)
                pdc_logg_cond(pdc, 5, trc_font, " - too much operands, %d -  ", n);
            n = 0;
        }
        stack[n++] = v;
    }
    if (overflow && subset != nullptr)
        return 0;
    return n == 0;
}

/* ---- charstrings ---- */

int fnt_tt_get_charstrings_operand(const pdc_byte *data, int pos, int length, pdc_sint32 *stack,
                                   int index)
{
    int b = data[pos];
    if (b >= 32 && b <= 246) {
        stack[index] = b - 139;
        return 0;
    }
    if (b >= 247 && b <= 250) {
        if (pos + 1 >= length)
            return -1;
        stack[index] = (b - 247) * 256 + data[pos + 1] + 108;
        return 1;
    }
    if (b >= 251 && b <= 254) {
        if (pos + 1 >= length)
            return -1;
        stack[index] = -(b - 251) * 256 - data[pos + 1] - 108;
        return 1;
    }
    if (b == 28) {
        if (pos + 2 >= length)
            return -1;
        stack[index] = (pdc_short) ((data[pos + 1] << 8) | data[pos + 2]);
        return 2;
    }
    if (b == 255) {
        if (pos + 4 >= length)
            return -1;
        /* 16.16 fixed: the integer part counts */
        pdc_sint32 f = (pdc_sint32) (((pdc_uint32) data[pos + 1] << 24) |
                                     ((pdc_uint32) data[pos + 2] << 16) |
                                     ((pdc_uint32) data[pos + 3] << 8) | data[pos + 4]);
        stack[index] = f >> 16;
        return 4;
    }
    return -1;
}

int fnt_tt_parse_charstrings_data(tt_file *ttf, const pdc_byte *data, int length, pdc_bool logg_,
                                  pdc_short *width, tt_gsstack *gs)
{
    tt_cffrec *cff = ttf->cff;
    pdc_sint32 stack[2 * TT_CFF_MAXSTACK];
    int n = 0, hints = 0;
    int lastgsubr = -1;
    bool widthdone = width == nullptr || *width != 0;
    for (int i = 0; i < length;) {
        int b = data[i];
        int used = fnt_tt_get_charstrings_operand(data, i, length, stack, n);
        if (used >= 0) {
            if (!widthdone) {
                *width = (pdc_short) stack[n];
                widthdone = stack[n] != 0;
            }
            n++;
            if (n == TT_CFF_MAXSTACK)
                n = 0;
            i += used + 1;
            continue;
        }
        if (b >= 32 || b == 28)             /* operand cut off by the end */
            break;
        int op = b;
        i++;
        if (b == 12) {
            if (i >= length)
                break;
            op = 1200 + data[i++];
        }
        bool last = i >= length;
        switch (op) {
        case 1: case 3: case 18: case 23:    /* stems */
            hints += n / 2;
            break;
        case 19: case 20:                    /* hintmask, cntrmask */
            hints += n / 2;
            i += (hints + 7) / 8;
            last = i >= length;
            break;
        case 10: case 29: {                  /* callsubr, callgsubr */
            bool global = op == 29;
            int count = global ? cff->globalsubrcount : cff->localsubrcount;
            int bias = global ? cff->globalbias : cff->localbias;
            int num = n > 0 ? stack[n - 1] + bias : -1;
            bool ok = num >= 0 && num < count;
            if (logg_)
                pdc_logg_cond(ttf->pdc, 6, trc_font, "  (%s subr %d%s)",
                              global ? "global" : "local", num,
                              ok ? "" : "  *** WRONG subr nr ***");
            n = 0;
            lastgsubr = global && ok ? num : -1;
            continue;
        }
        case 11:                             /* return */
            if (gs != nullptr && n > 0) {
                pdc_free(ttf->pdc, gs->operands);
                gs->operands = (pdc_sint32 *) pdc_malloc(ttf->pdc, sizeof(pdc_sint32) * n,
                                                         "fnt_tt_parse_charstrings_data");
                std::memcpy(gs->operands, stack, sizeof(pdc_sint32) * n);
                gs->count = (pdc_ushort) n;
            }
            break;
        case 14:                             /* endchar */
            if (last) {
                if (lastgsubr >= 0) {
                    for (int k = 0; k < cff->ngsstack; k++) {
                        tt_gsstack &e = cff->gsstack[k];
                        if (e.subrnum != lastgsubr || e.count == 0)
                            continue;
                        int add = std::min<int>(e.count, TT_CFF_MAXSTACK);
                        int keep = std::min(n, TT_CFF_MAXSTACK);
                        std::memmove(stack + add, stack, sizeof(pdc_sint32) * keep);
                        std::memcpy(stack, e.operands, sizeof(pdc_sint32) * add);
                        n = add + keep;
                        break;
                    }
                }
                if (n > 1)
                    ttf->hasseac = pdc_true;
                if (n == 4 || n == 5) {
                    int bc = stack[n - 2] & 0xFF, ac = stack[n - 1] & 0xFF;
                    if (logg_ && cff->sid2gid != nullptr) {
                        auto gid = [&](int code) {
                            int sid = tt_stdenc_code2sid[code];
                            return sid < cff->charsetsize ? cff->sid2gid[sid] : 0;
                        };
                        pdc_logg_cond(ttf->pdc, 6, trc_font,
                                      "      %d %d %d %d %d endchar (in GIDs)\n",
                                      n == 5 ? stack[0] : 0, stack[n - 4], stack[n - 3],
                                      gid(bc), gid(ac));
                    }
                    return 1;
                }
                return 0;
            }
            break;
        default:
            break;
        }
        n = 0;
        lastgsubr = -1;
    }
    return 0;
}

int fnt_tt_parse_charstrings_index(tt_file *ttf, pdc_uint32 cffoffset, pdc_uint32 offset,
                                   const char *indexname, const char *itemname, int kind)
{
    (void) itemname;
    pdc_core *pdc = ttf->pdc;
    tt_cffrec *cff = ttf->cff;
    pdc_uint32 start = cffoffset + offset;
    fnt_tt_seek(ttf, (long) start);
    int count = fnt_tt_get_ushort(ttf);
    pdc_logg_cond(pdc, 5, trc_font, "%s INDEX at offset (%d) 0x%04X\n   count: %d\n", indexname,
                  (int) offset, (int) offset, count);
    if (count == 0)
        return 2;
    bool glyphlet_cs = kind == 2 && ttf->glyphlet;
    if (glyphlet_cs) {
        pdc_free(pdc, cff->cffwidths);
        cff->cffwidths = (pdc_short *) pdc_calloc(pdc, sizeof(pdc_short) * (size_t) count,
                                                  "cffwidths");
    }
    if (kind != 2) {
        int bias = fnt_tt_subr_bias(count);
        int oldcount = kind == 0 ? cff->localsubrcount : cff->globalsubrcount;
        pdc_logg_cond(pdc, 5, trc_font, "   Subr number bias: %d\n", bias);
        if (kind == 0) {
            cff->localsubrcount = (pdc_ushort) count;
            cff->localbias = (pdc_ushort) bias;
        } else {
            cff->globalsubrcount = (pdc_ushort) count;
            cff->globalbias = (pdc_ushort) bias;
        }
        if (ttf->keepcff) {
            tt_cffsubr *&arr = kind == 0 ? cff->localsubrs : cff->globalsubrs;
            if (arr != nullptr) {
                /* a second INDEX of the kind replaces the first */
                for (int k = 0; k < oldcount; k++)
                    pdc_free(pdc, arr[k].data);
                pdc_free(pdc, arr);
            }
            arr = (tt_cffsubr *) pdc_calloc(pdc, sizeof(tt_cffsubr) * (size_t) count, "subrs");
        }
    }
    int offsize = fnt_tt_get_byte(ttf);
    bool readitems = glyphlet_cs || ttf->keepcff || logg(pdc, 5);
    if (!readitems)
        return 0;
    if (offsize < 1 || offsize > 4)
        fnt_tt_error(ttf);
    long offpos = fnt_tt_tell(ttf);
    fnt_tt_seek(ttf, offpos + (long) (count + 1) * offsize);  /* the offsets must exist */
    fnt_tt_seek(ttf, offpos);
    pdc_uint32 *offs = (pdc_uint32 *) pdc_malloc(pdc, sizeof(pdc_uint32) * (size_t) (count + 1),
                                                 "fnt_tt_parse_charstrings_index");
    pdc_byte *item = nullptr;
    int total = 0;
    pdc_try_frame frame(pdc);
    try {
        for (int i = 0; i <= count; i++)
            offs[i] = fnt_tt_get_offset(ttf, offsize);
        long database = fnt_tt_tell(ttf) - 1;
        total = (int) (fnt_tt_tell(ttf) - (long) start + (long) offs[count] - 1);
        bool scan = glyphlet_cs || ttf->keepcff || logg(pdc, 6);
        for (int i = 0; i < count; i++) {
            if (offs[i + 1] < offs[i] || offs[i] == 0)
                fnt_tt_error(ttf);
            int len = (int) (offs[i + 1] - offs[i]);
            if (len < 1)
                len = 1;
            fnt_tt_seek(ttf, database + (long) offs[i]);
            item = (pdc_byte *) pdc_malloc(pdc, (size_t) len, "charstring");
            fnt_tt_read(ttf, item, (size_t) len);
            tt_gsstack gs{};
            gs.subrnum = (pdc_ushort) i;
            bool wantgs = kind == 1 && ttf->keepcff;
            if (scan)
                fnt_tt_parse_charstrings_data(ttf, item, len, logg(pdc, 6),
                                              glyphlet_cs ? &cff->cffwidths[i] : nullptr,
                                              wantgs ? &gs : nullptr);
            if (wantgs && gs.count > 0) {
                if (cff->ngsstack == cff->gsstackcapacity) {
                    cff->gsstackcapacity = cff->gsstackcapacity ? 2 * cff->gsstackcapacity : 16;
                    cff->gsstack = (tt_gsstack *) pdc_realloc(
                        pdc, cff->gsstack, sizeof(tt_gsstack) * (size_t) cff->gsstackcapacity,
                        "gsstack");
                }
                cff->gsstack[cff->ngsstack++] = gs;
                pdc_logg_cond(pdc, 6, trc_font, "   %d stack element[s] registered\n", gs.count);
            } else {
                pdc_free(pdc, gs.operands);
            }
            if (kind != 2 && ttf->keepcff) {
                tt_cffsubr *arr = kind == 0 ? cff->localsubrs : cff->globalsubrs;
                arr[i].length = (pdc_ushort) len;
                arr[i].data = item;
            } else {
                pdc_free(pdc, item);
            }
            item = nullptr;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, item);
        pdc_free(pdc, offs);
        pdc_rethrow(pdc);
    }
    pdc_free(pdc, offs);
    return total;
}

void fnt_tt_private_dict_data(tt_file *ttf, pdc_uint32 cffoffset, pdc_uint32 offset, int size)
{
    pdc_core *pdc = ttf->pdc;
    tt_cffrec *cff = ttf->cff;
    pdc_logg_cond(pdc, 5, trc_font, "Private DICT data at offset (%d) 0x%04X\n"
                                    "   length of data: %d\n",
                  (int) offset, (int) offset, size);
    if (size <= 0)
        return;
    fnt_tt_seek(ttf, (long) offset);
    fnt_tt_seek(ttf, (long) offset + size);            /* the data must exist */
    fnt_tt_seek(ttf, (long) offset);
    pdc_byte *data = (pdc_byte *) pdc_malloc(pdc, (size_t) size, "fnt_tt_private_dict_data");
    tt_cffdict d{};
    pdc_try_frame frame(pdc);
    try {
        fnt_tt_read(ttf, data, (size_t) size);
        fnt_tt_parse_dictdata(pdc, data, size, logg(pdc, 5), &d, nullptr);
        if (d.subrs != 0) {
            pdc_uint32 rel = offset - cffoffset + (pdc_uint32) d.subrs;
            int len = fnt_tt_parse_charstrings_index(ttf, cffoffset, rel, "Local Subrs",
                                                     "local subr", 0);
            if (ttf->keepcff && cff->cffsubset != nullptr)
                cff->cffsubset->localsubrlength = (pdc_uint32) len;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, data);
        pdc_rethrow(pdc);
    }
    pdc_free(pdc, data);
    if (!cff->privateread) {
        cff->defaultwidth = d.defaultwidth;
        cff->nominalwidth = d.nominalwidth;
        cff->privateread = pdc_true;
    }
}

void fnt_tt_cleanup_locsubrs(tt_file *ttf)
{
    tt_cffrec *cff = ttf->cff;
    if (cff == nullptr || cff->localsubrs == nullptr)
        return;
    for (int i = 0; i < cff->localsubrcount; i++)
        pdc_free(ttf->pdc, cff->localsubrs[i].data);
    pdc_free(ttf->pdc, cff->localsubrs);
    cff->localsubrs = nullptr;
}

void fnt_tt_cleanup_cff(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    tt_cffrec *cff = ttf->cff;
    if (cff == nullptr)
        return;
    for (int i = 0; i < cff->numstrings; i++)
        pdc_free(pdc, cff->strings[i].str);
    pdc_free(pdc, cff->strings);
    pdc_free(pdc, cff->sid2gid);
    pdc_free(pdc, cff->cffencoding);
    fnt_tt_cleanup_locsubrs(ttf);
    if (cff->globalsubrs != nullptr) {
        for (int i = 0; i < cff->globalsubrcount; i++)
            pdc_free(pdc, cff->globalsubrs[i].data);
        pdc_free(pdc, cff->globalsubrs);
    }
    for (int i = 0; i < cff->ngsstack; i++)
        pdc_free(pdc, cff->gsstack[i].operands);
    pdc_free(pdc, cff->gsstack);
    pdc_free(pdc, cff->cffwidths);
    if (cff->cffsubset != nullptr) {
        tt_cffsubset *s = cff->cffsubset;
        pdc_free(pdc, s->cffname);
        pdc_free(pdc, s->notice);
        pdc_free(pdc, s->copyright);
        pdc_free(pdc, s->weight);
        pdc_free(pdc, s->fdrecords);
        pdc_free(pdc, s->fdselect);
        pdc_free(pdc, s);
    }
    pdc_free(pdc, cff);
    ttf->cff = nullptr;
}

/* ---- the table ---- */

int fnt_tt_get_tab_CFF_(tt_file *ttf)
{
    pdc_uint32 off = 0;
    int i = fnt_tt_tag2idx(ttf, "CFF ");
    if (i < 0) {
        if (fnt_tt_get_tab_length(ttf, "glyf") > 0)
            return 1;
        fnt_set_errmsg<FNT_E_TT_NOGLYFDESC>(ttf->pdc);
        return 0;
    }
    off = ttf->dir[i].offset;
    fnt_tt_cleanup_cff(ttf);
    ttf->cff = (tt_cffrec *) pdc_calloc(ttf->pdc, sizeof(tt_cffrec), "fnt_tt_get_tab_CFF_");
    ttf->cff->offset = off;
    ttf->cff->length = ttf->dir[i].length;
    return fnt_tt_read_CFF_(ttf, off);
}

namespace {

/* One INDEX at the current position: count, offsets; data start and the
 * position after it.  The offsets must lie inside the font. */
struct cff_index {
    int count;
    int offsize;
    long database;     /* position before the first byte (offsets count from 1) */
    long end;
    pdc_uint32 *offs;
};

void read_index(tt_file *ttf, cff_index *ix)
{
    pdc_core *pdc = ttf->pdc;
    ix->offs = nullptr;
    long start = fnt_tt_tell(ttf);
    ix->count = fnt_tt_get_ushort(ttf);
    if (ix->count == 0) {
        ix->offsize = 0;
        ix->database = start + 2;
        ix->end = start + 2;
        return;
    }
    ix->offsize = fnt_tt_get_byte(ttf);
    if (ix->offsize < 1 || ix->offsize > 4)
        fnt_tt_error(ttf);
    long offpos = fnt_tt_tell(ttf);
    fnt_tt_seek(ttf, offpos + (long) (ix->count + 1) * ix->offsize);
    fnt_tt_seek(ttf, offpos);
    ix->offs = (pdc_uint32 *) pdc_malloc(pdc, sizeof(pdc_uint32) * (size_t) (ix->count + 1),
                                         "cff_index");
    for (int i = 0; i <= ix->count; i++) {
        ix->offs[i] = fnt_tt_get_offset(ttf, ix->offsize);
        if (ix->offs[i] == 0 || (i > 0 && ix->offs[i] < ix->offs[i - 1])) {
            pdc_free(pdc, ix->offs);
            ix->offs = nullptr;
            fnt_tt_error(ttf);
        }
    }
    ix->database = fnt_tt_tell(ttf) - 1;
    ix->end = ix->database + (long) ix->offs[ix->count];
    if (ix->end > ttf->imageend - ttf->image && ttf->inmemory) {
        pdc_free(pdc, ix->offs);
        ix->offs = nullptr;
        fnt_tt_error(ttf);
    }
}

/* Entry i as new terminated memory. */
char *index_entry(tt_file *ttf, const cff_index &ix, int i, int *len)
{
    int l = (int) (ix.offs[i + 1] - ix.offs[i]);
    fnt_tt_seek(ttf, ix.database + (long) ix.offs[i]);
    char *s = (char *) pdc_malloc(ttf->pdc, (size_t) l + 1, "cff_index");
    pdc_try_frame frame(ttf->pdc);
    try {
        fnt_tt_read(ttf, s, (size_t) l);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(ttf->pdc, s);
        pdc_rethrow(ttf->pdc);
    }
    s[l] = 0;
    if (len != nullptr)
        *len = l;
    return s;
}

int read_cff(tt_file *ttf, pdc_uint32 offset, cff_index *ix, char **tmp)
{
    pdc_core *pdc = ttf->pdc;
    fnt_font *font = ttf->font;
    tt_cffrec *cff = ttf->cff;
    tt_cffsubset *sub = cff->cffsubset;
    bool lg5 = logg(pdc, 5);

    pdc_logg_cond(pdc, 5, trc_font, "CFF table of length %d <0x%04X>\n", (int) cff->length,
                  (int) cff->length);
    /* header */
    fnt_tt_seek(ttf, (long) offset);
    int major = fnt_tt_get_byte(ttf), minor = fnt_tt_get_byte(ttf);
    int hdrsize = fnt_tt_get_byte(ttf), offsize = fnt_tt_get_byte(ttf);
    pdc_logg_cond(pdc, 5, trc_font,
                  "Header at offset: (0) 0x%04X\n   major: %d\n   minor: %d\n"
                  "   hdrSize: %d\n   offSize: %d\n",
                  0, major, minor, hdrsize, offsize);

    /* Name INDEX */
    fnt_tt_seek(ttf, (long) offset + hdrsize);
    read_index(ttf, ix);
    if (ix->count > 0) {
        if (ix->count > 1) {
            fnt_set_errmsg<FNT_E_OT_MULTIFONT>(pdc);
            return 0;
        }
        char *name = index_entry(ttf, *ix, ix->count - 1, nullptr);
        pdc_logg_cond(pdc, 5, trc_font, "   last data (fontname): %s\n", name);
        if (sub != nullptr)
            sub->cffname = name;
        else
            pdc_free(pdc, name);
    }
    long next = ix->end;
    pdc_free(pdc, ix->offs);
    ix->offs = nullptr;

    /* Top DICT INDEX */
    fnt_tt_seek(ttf, next);
    read_index(ttf, ix);
    if (ix->count == 0) {
        fnt_set_errmsg<FNT_E_OT_TOPDICT>(pdc);
        return 0;
    }
    int toplen = 0;
    *tmp = index_entry(ttf, *ix, ix->count - 1, &toplen);
    if (toplen == 0) {
        fnt_set_errmsg<FNT_E_OT_TOPDICT>(pdc);
        return 0;
    }
    if (sub != nullptr)
        sub->topdictoffset = (pdc_uint32) (ix->database + ix->offs[ix->count - 1] - offset);
    next = ix->end;
    pdc_free(pdc, ix->offs);
    ix->offs = nullptr;
    tt_cffdict top{};
    int ok = fnt_tt_parse_dictdata(pdc, (const pdc_byte *) *tmp, toplen, lg5, &top, sub);
    pdc_free(pdc, *tmp);
    *tmp = nullptr;
    if (!ok) {
        fnt_set_errmsg<FNT_E_TT_CORRUPT1>(pdc);
        return 0;
    }
    if (top.charstrings == 0) {
        fnt_set_errmsg<FNT_E_OT_CHARSTRINGS>(pdc);
        return 0;
    }
    cff->charstrings = (pdc_uint32) top.charstrings;
    for (int k = 0; k < 4; k++)
        cff->fontbbox[k] = (pdc_short) top.fontbbox[k];
    cff->italicangle = top.italicangle;
    cff->fixedpitch = (pdc_short) top.isfixedpitch;
    cff->underlinepos = (pdc_short) top.underlinepos;
    cff->underlinethick = (pdc_short) top.underlinethick;

    /* String INDEX */
    fnt_tt_seek(ttf, next);
    long strstart = next;
    read_index(ttf, ix);
    if (ix->count > 0) {
        cff->strings = (tt_cffstring *) pdc_calloc(pdc, sizeof(tt_cffstring) * (size_t) ix->count,
                                                   "cff strings");
        for (int i = 0; i < ix->count; i++) {
            cff->strings[i].sid = 391 + i;
            cff->strings[i].str = index_entry(ttf, *ix, i, &cff->strings[i].len);
            cff->numstrings = i + 1;
            if (logg(pdc, 5))
                pdc_logg_cond(pdc, 5, trc_font, "      [%d] SID: %d -> %s\n", i, 391 + i,
                              cff->strings[i].str);
        }
    }
    next = ix->end;
    pdc_free(pdc, ix->offs);
    ix->offs = nullptr;
    if (sub != nullptr) {
        sub->stringindexoffset = (pdc_uint32) (strstart - offset);
        sub->stringindexlength = (pdc_uint32) (next - strstart);
        if (sub->noticesid)
            sub->notice = copy_cffstring(pdc, cff, sub->noticesid);
        if (sub->copyrightsid)
            sub->copyright = copy_cffstring(pdc, cff, sub->copyrightsid);
        if (sub->weightsid)
            sub->weight = copy_cffstring(pdc, cff, sub->weightsid);
    }

    /* CID-keyed */
    ttf->cidkeyed = top.hasros && top.registry != 0;
    if (ttf->cidkeyed) {
        const char *reg = top.registry > 390 ? cffstring(cff, top.registry) : nullptr;
        const char *ord = top.ordering > 390 ? cffstring(cff, top.ordering) : nullptr;
        if (ord == nullptr) {
            fnt_set_errmsg<FNT_E_OT_NO_ORDERING>(pdc);
            return 0;
        }
        pdc_logg_cond(pdc, 1, trc_font, "CID font: Registry(%s) Ordering(%s) Supplement %d\n",
                      reg ? reg : "", ord, top.supplement);
        ttf->adoberegistry = reg != nullptr && std::strcmp(reg, "Adobe") == 0;
        ttf->charcoll = fnt_get_charcoll(ord);
        if (ttf->charcoll <= cc_none || ttf->charcoll >= cc_unknown) {
            fnt_set_errmsg<FNT_E_OT_ILL_CHARCOLL>(pdc, ord);
            return 0;
        }
        ttf->supplement = top.supplement;
    }

    /* Global Subr INDEX */
    long gsub = next;
    int gslen = fnt_tt_parse_charstrings_index(ttf, 0, (pdc_uint32) gsub, "Global Subrs",
                                               "global subr", 1);
    if (sub != nullptr) {
        sub->globalsubroffset = (pdc_uint32) (gsub - offset);
        sub->globalsubrlength = (pdc_uint32) gslen;
    }

    /* CharStrings count */
    fnt_tt_seek(ttf, (long) offset + top.charstrings);
    int ng = fnt_tt_get_ushort(ttf);
    pdc_logg_cond(pdc, 5, trc_font,
                  "   Number of glyphs (CharStrings INDEX): %d\n   In font allocated: %d\n", ng,
                  font->numglyphs);
    ttf->glyphcount = ng;
    if (!ttf->cidkeyed && font->numglyphs == 0 && ng > 0) {
        font->numglyphs = ng;
        fnt_alloc_arrays(font, FNT_MASK_GLYPHNAMES);
        font->ownmask |= FNT_MASK_GLYPHNAMES | FNT_MASK_OWNGLYPHNAMES;
    }
    /* glyph names are set only for glyphs the record has room for */
    int namecount = font->glyphnames != nullptr ? font->numglyphs : 0;
    bool ownnames = (font->ownmask & FNT_MASK_OWNGLYPHNAMES) != 0;

    /* charset */
    int maxsid = 0;
    auto set_glyph = [&](int g, int sid) {
        if (sid >= cff->charsetsize) {
            int nsize = sid + 128;
            cff->sid2gid = (pdc_ushort *) pdc_realloc(pdc, cff->sid2gid,
                                                      sizeof(pdc_ushort) * (size_t) nsize,
                                                      "sid2gid");
            std::memset(cff->sid2gid + cff->charsetsize, 0,
                        sizeof(pdc_ushort) * (size_t) (nsize - cff->charsetsize));
            cff->charsetsize = nsize;
        }
        cff->sid2gid[sid] = (pdc_ushort) g;
        maxsid = std::max(maxsid, sid);
        if (!ttf->cidkeyed) {
            if (sid < 391 + cff->numstrings && g < namecount && ownnames) {
                pdc_free(pdc, font->glyphnames[g]);
                font->glyphnames[g] = copy_cffstring(pdc, cff, sid);
            }
        } else if (sid != g) {
            ttf->nonidentcharset = pdc_true;
        }
        if (logg(pdc, 6))
            pdc_logg_cond(pdc, 6, trc_font, "      [%d] %s: %d -> GID: %d\n", g,
                          ttf->cidkeyed ? "CID" : "SID", sid, g);
    };
    if (top.charset >= 0 && top.charset <= 2) {
        int id = top.charset;
        pdc_logg_cond(pdc, 5, trc_font, "charsetID: %d (%s)\n", id, tt_charset_names[id]);
        cff->charsetsize = tt_numstrings[id];
        cff->sid2gid = (pdc_ushort *) pdc_calloc(pdc, sizeof(pdc_ushort) * (size_t) cff->charsetsize,
                                                 "sid2gid");
        int lim = id == 0 ? ng : id == 1 ? std::min(ng, 166) : std::min(ng, 87);
        for (int g = 0; g < lim; g++) {
            int sid = id == 0 ? g : id == 1 ? tt_expert_gid2sid[g] : tt_expertsubset_gid2sid[g];
            if (sid < cff->charsetsize)
                set_glyph(g, sid);
        }
        /* predefined: the array keeps its size */
        cff->charsetsize = tt_numstrings[id];
    } else {
        cff->charsetsize = ng + 391;
        cff->sid2gid = (pdc_ushort *) pdc_calloc(pdc, sizeof(pdc_ushort) * (size_t) cff->charsetsize,
                                                 "sid2gid");
        fnt_tt_seek(ttf, (long) offset + top.charset);
        int fmt = fnt_tt_get_byte(ttf);
        if (fmt == 0) {
            for (int g = 1; g < ng; g++)
                set_glyph(g, fnt_tt_get_ushort(ttf));
        } else if (fmt == 1 || fmt == 2) {
            for (int g = 1; g < ng;) {
                int first = fnt_tt_get_ushort(ttf);
                int nleft = fmt == 1 ? fnt_tt_get_byte(ttf) : fnt_tt_get_ushort(ttf);
                for (int k = 0; k <= nleft && g < ng; k++, g++)
                    if (first + k <= 0xFFFF)
                        set_glyph(g, first + k);
            }
        }
        cff->charsetsize = maxsid + 1;
        cff->sid2gid = (pdc_ushort *) pdc_realloc(pdc, cff->sid2gid,
                                                  sizeof(pdc_ushort) * (size_t) cff->charsetsize,
                                                  "sid2gid");
    }

    bool detail = ttf->glyphlet || ttf->keepcff || lg5;
    if (top.privatesize != 0 && top.privateoffset != 0 && detail)
        fnt_tt_private_dict_data(ttf, offset, offset + (pdc_uint32) top.privateoffset,
                                 top.privatesize);

    /* CharStrings INDEX */
    int cslen = fnt_tt_parse_charstrings_index(ttf, offset, (pdc_uint32) top.charstrings,
                                               "CharStrings", "GID", 2);
    if (sub != nullptr)
        sub->charstringslength = (pdc_uint32) cslen;

    /* Encoding: a CID-keyed font has no 8-bit encoding of its own (the
     * Top DICT's default of StandardEncoding is a name-keyed font's) */
    if (ttf->cidkeyed) {
    } else if (top.encoding == 0 || top.encoding == 1) {
        pdc_logg_cond(pdc, 5, trc_font, "encodingID: %d (%s)\n", top.encoding,
                      tt_encoding_names[top.encoding]);
        ttf->encoding = top.encoding == 0 ? PDC_ENC_STDENC : PDC_ENC_MACEXPERT;
    } else {
        ttf->encoding = PDC_ENC_BUILTIN;
        cff->cffencoding = (pdc_ushort *) pdc_calloc(pdc, sizeof(pdc_ushort) * 256, "cffencoding");
        fnt_tt_seek(ttf, (long) offset + top.encoding);
        int fb = fnt_tt_get_byte(ttf);
        int fmt = fb & 0x7F;
        if (fmt == 0) {
            int ncodes = fnt_tt_get_byte(ttf);
            for (int g = 1; g <= ncodes; g++) {
                int code = fnt_tt_get_byte(ttf);
                if (g < ng)
                    cff->cffencoding[code] = (pdc_ushort) g;
            }
        } else if (fmt == 1) {
            int nranges = fnt_tt_get_byte(ttf);
            int g = 1;
            for (int r = 0; r < nranges; r++) {
                int first = fnt_tt_get_byte(ttf), nleft = fnt_tt_get_byte(ttf);
                for (int c = first; c <= first + nleft && c < 256; c++, g++)
                    if (g < ng)
                        cff->cffencoding[c] = (pdc_ushort) g;
            }
        }
        if (fb & 0x80) {
            int nsups = fnt_tt_get_byte(ttf);
            for (int k = 0; k < nsups; k++) {
                int code = fnt_tt_get_byte(ttf);
                int sid = fnt_tt_get_ushort(ttf);
                /* a predefined charset maps no supplement */
                if (top.charset > 2 && sid < cff->charsetsize)
                    cff->cffencoding[code] = cff->sid2gid[sid];
            }
        }
    }

    /* FDArray and FDSelect */
    if (detail && top.fdarray != 0) {
        fnt_tt_seek(ttf, (long) offset + top.fdarray);
        read_index(ttf, ix);
        int nfd = ix->count;
        tt_fdrecord *fds = nfd > 0 ? (tt_fdrecord *) pdc_calloc(
                                         pdc, sizeof(tt_fdrecord) * (size_t) nfd, "fdrecords")
                                   : nullptr;
        if (sub != nullptr) {
            pdc_free(pdc, sub->fdrecords);
            sub->fdrecords = fds;
            sub->fdcount = nfd;
        }
        pdc_try_frame frame(pdc);
        try {
            for (int i = 0; i < nfd; i++) {
                int l = 0;
                *tmp = index_entry(ttf, *ix, i, &l);
                tt_cffdict fd{};
                fnt_tt_parse_dictdata(pdc, (const pdc_byte *) *tmp, l, lg5, &fd, nullptr);
                pdc_free(pdc, *tmp);
                *tmp = nullptr;
                fds[i].fontname = (pdc_ushort) fd.fontname;
                fds[i].privatesize = (pdc_ushort) fd.privatesize;
                fds[i].privateoffset = (pdc_uint32) fd.privateoffset;
            }
            pdc_free(pdc, ix->offs);
            ix->offs = nullptr;
            pdc_uint32 pfirst = 0, pend = 0;
            for (int i = 0; i < nfd; i++) {
                if (fds[i].privatesize == 0)
                    continue;
                fnt_tt_private_dict_data(ttf, offset, offset + fds[i].privateoffset,
                                         fds[i].privatesize);
                fnt_tt_cleanup_locsubrs(ttf);
                if (pfirst == 0)
                    pfirst = fds[i].privateoffset;
                pend = fds[i].privateoffset + fds[i].privatesize +
                       (sub != nullptr ? sub->localsubrlength : 0);
            }
            if (sub != nullptr) {
                sub->privateoffset = pfirst;
                sub->privatesize = pend > pfirst ? pend - pfirst : 0;
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
            if (sub == nullptr)
                pdc_free(pdc, fds);
            pdc_rethrow(pdc);
        }
        if (sub == nullptr)
            pdc_free(pdc, fds);
    }

    /* FDSelect: read for every CID-keyed font, so that one cut short
     * refuses the font whether or not the details are wanted */
    if (top.fdselect != 0 && (ttf->cidkeyed || (detail && top.fdarray != 0))) {
        fnt_tt_seek(ttf, (long) offset + top.fdselect);
        int fmt = fnt_tt_get_byte(ttf);
        /* the entries are read whole before the array is made, so that
         * a table cut short raises with nothing allocated */
        std::vector<pdc_byte> raw;
        auto read_raw = [&](size_t n) {
            raw.resize(n);
            fnt_tt_read(ttf, raw.data(), n);
        };
        tt_fdselect *sel = nullptr;
        int nsel = 0;
        if (fmt == 0) {
            read_raw((size_t) ng);
            sel = (tt_fdselect *) pdc_calloc(pdc, sizeof(tt_fdselect) * (size_t) (ng + 1),
                                             "fdselect");
            for (int g = 0; g < ng; g++) {
                sel[g].gid = (pdc_ushort) g;
                sel[g].fd = raw[(size_t) g];
            }
            sel[ng].gid = (pdc_ushort) ng;
            nsel = ng + 1;
        } else if (fmt == 3) {
            int nr = fnt_tt_get_ushort(ttf);
            pdc_logg_cond(pdc, 5, trc_font, "   nRanges: %d (number of ranges)\n", nr);
            read_raw(3 * (size_t) nr + 2);
            sel = (tt_fdselect *) pdc_calloc(pdc, sizeof(tt_fdselect) * (size_t) (nr + 1),
                                             "fdselect");
            const pdc_byte *b = raw.data();
            for (int r = 0; r < nr; r++, b += 3) {
                sel[r].gid = (pdc_ushort) ((b[0] << 8) | b[1]);
                sel[r].fd = b[2];
            }
            sel[nr].gid = (pdc_ushort) ((b[0] << 8) | b[1]);
            nsel = nr + 1;
        }
        if (sub != nullptr) {
            pdc_free(pdc, sub->fdselect);
            sub->fdselect = sel;
            sub->fdselectcount = nsel;
        } else {
            pdc_free(pdc, sel);
        }
    }

    /* glyphlet widths */
    if (ttf->glyphlet && cff->cffwidths != nullptr) {
        for (int g = 0; g < ng; g++) {
            if (cff->defaultwidth != 0)
                cff->cffwidths[g] = (pdc_short) cff->defaultwidth;
            else
                cff->cffwidths[g] = (pdc_short) (cff->cffwidths[g] + cff->nominalwidth);
        }
    }
    return 1;
}

}  // namespace

int fnt_tt_read_CFF_(tt_file *ttf, pdc_uint32 offset)
{
    pdc_core *pdc = ttf->pdc;
    tt_cffrec *cff = ttf->cff;
    if (ttf->keepcff && cff->cffsubset == nullptr)
        cff->cffsubset = (tt_cffsubset *) pdc_calloc(pdc, sizeof(tt_cffsubset), "cffsubset");
    cff_index ix{};
    char *tmp = nullptr;
    int rc = 0;
    pdc_try_frame frame(pdc);
    try {
        rc = read_cff(ttf, offset, &ix, &tmp);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, ix.offs);
        pdc_free(pdc, tmp);
        pdc_rethrow(pdc);
    }
    pdc_free(pdc, ix.offs);
    pdc_free(pdc, tmp);
    return rc;
}
