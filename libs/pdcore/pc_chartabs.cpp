/* Glyph-name and Unicode lookups over the static character tables, glyph-name
 * resolution, character references and characters given in options; the
 * small hand-kept tables (substitutes, CJK forms, line-break classes, the
 * standard Latin character set). */
#include "pc_chartabs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_util.h"

/* ------------------------------------------------------------------ */
/* hand-kept tables                                                    */

/* Private-use values of TeX math fonts to Unicode characters: no such font
 * mapping is shipped, so the table holds no rows. */
const pdc_int_map pdc_tab_ctan_to_cmex[] = {{0, 0}};
// C++ has no empty arrays, so one placeholder row stands above and the size is written by hand as
// 0 instead of with sizeof. With 0 rows a search ends at once with -1, even for the value 0 that
// the placeholder holds.
const int pdc_tab_ctan_to_cmex_size = 0;

// Rows must stay in ascending order of the first code, because pdc_code2codelist finds them by
// binary search. A substitute is one step only. Some pairs point at each other, such as 0x0020 to
// 0x00A0 and 0x00A0 to 0x0020, so code that followed the substitutes until none was left would
// loop forever.
const pdc_code_map pdc_approximate_unicodes[] = {
    {0x0020, 0x00A0}, {0x0027, 0x2019}, {0x002D, 0x2010}, {0x00A0, 0x0020},
    {0x00A1, 0x0021}, {0x00AD, 0x002D}, {0x00B5, 0x03BC}, {0x00BF, 0x003F},
    {0x0110, 0x00D0}, {0x0189, 0x00D0}, {0x01C0, 0x007C}, {0x01C3, 0x0021},
    {0x021A, 0x0162}, {0x021B, 0x0163}, {0x02B9, 0x0027}, {0x02BA, 0x0022},
    {0x02BC, 0x0027}, {0x02C4, 0x005E}, {0x02C6, 0x005E}, {0x02C8, 0x0027},
    {0x02C9, 0x00AF}, {0x02CA, 0x00B4}, {0x02CB, 0x0060}, {0x02CD, 0x005F},
    {0x02DA, 0x00B0}, {0x02DC, 0x007E}, {0x0300, 0x0060}, {0x0301, 0x0027},
    {0x0302, 0x005E}, {0x0303, 0x007E}, {0x0304, 0x00AF}, {0x030A, 0x00B0},
    {0x030B, 0x0022}, {0x030E, 0x0022}, {0x0331, 0x005F}, {0x0332, 0x005F},
    {0x037E, 0x003B}, {0x0387, 0x00B7}, {0x0394, 0x2206}, {0x03A9, 0x2126},
    {0x03B2, 0x00DF}, {0x03BC, 0x00B5}, {0x0406, 0x0049}, {0x04C0, 0x0049},
    {0x04D5, 0x00E6}, {0x0589, 0x003A}, {0x05C0, 0x007C}, {0x05C3, 0x003A},
    {0x060C, 0x002C}, {0x061B, 0x003B}, {0x061F, 0x003F}, {0x066A, 0x0025},
    {0x066D, 0x002A}, {0x06D4, 0x002E}, {0x2000, 0x2002}, {0x2001, 0x2003},
    {0x2002, 0x0020}, {0x2003, 0x0020}, {0x2004, 0x0020}, {0x2005, 0x0020},
    {0x2006, 0x0020}, {0x2007, 0x202F}, {0x2008, 0x0020}, {0x2009, 0x0020},
    {0x200A, 0x0020}, {0x2010, 0x002D}, {0x2011, 0x002D}, {0x2012, 0x002D},
    {0x2013, 0x002D}, {0x2018, 0x0027}, {0x2019, 0x0027}, {0x201A, 0x002C},
    {0x201C, 0x0022}, {0x201D, 0x0022}, {0x2022, 0x00B7}, {0x202F, 0x00A0},
    {0x2032, 0x00B4}, {0x2033, 0x0022}, {0x2035, 0x0060}, {0x2039, 0x003C},
    {0x203A, 0x003E}, {0x203C, 0x0021}, {0x2044, 0x002F}, {0x204E, 0x002A},
    {0x204F, 0x003B}, {0x2052, 0x0025}, {0x2070, 0x00B0}, {0x20E5, 0x005C},
    {0x2126, 0x03A9}, {0x212A, 0x004B}, {0x212B, 0x00C5}, {0x2160, 0x0049},
    {0x2205, 0x00D8}, {0x2206, 0x0394}, {0x220F, 0x03A0}, {0x2211, 0x03A3},
    {0x2212, 0x002D}, {0x2215, 0x2044}, {0x2216, 0x005C}, {0x2217, 0x002A},
    {0x2219, 0x00B7}, {0x2223, 0x007C}, {0x2236, 0x003A}, {0x223C, 0x007E},
    {0x226A, 0x00AB}, {0x226B, 0x00BB}, {0x22C5, 0x00B7}, {0x2300, 0x2205},
    {0x2303, 0x005E}, {0x2329, 0x003C}, {0x232A, 0x003E}, {0x266F, 0x0023},
    {0x2731, 0x002A}, {0x2758, 0x007C}, {0x2762, 0x0021}, {0x27E8, 0x003C},
    {0x27E9, 0x003E}, {0x3000, 0x0020}, {0x3001, 0x002C}, {0x3002, 0x002E},
    {0x3003, 0x0022}, {0x3008, 0x003C}, {0x3009, 0x003E}, {0x300A, 0x27EA},
    {0x300B, 0x27EB}, {0x301A, 0x27E6}, {0x301B, 0x27E7}, {0x30FB, 0x00B7},
    {0xF6C1, 0x015E}, {0xF6C2, 0x015F}, {0xFFE8, 0x007C},
};
const int pdc_approximate_unicodes_size = (int) (sizeof pdc_approximate_unicodes / sizeof pdc_approximate_unicodes[0]);

// These signs lie above 0xFF5E, where the fixed offset used in pdc_get_approximate_uvlist doesn't
// hold: 0xFFE0 stands for 0x00A2, not for 0xFFE0 - 0xFEE0 = 0x0100.
const pdc_code_map pdc_cjk_unicodes_fullwidth[] = {
    {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE2, 0x00AC}, {0xFFE3, 0x00AF},
    {0xFFE4, 0x00A6}, {0xFFE5, 0x00A5}, {0xFFE6, 0x20A9},
};
const int pdc_cjk_unicodes_fullwidth_size = (int) (sizeof pdc_cjk_unicodes_fullwidth / sizeof pdc_cjk_unicodes_fullwidth[0]);

// Sorted by the presentation form. Several forms may share one ordinary character, as 0xFE33 and
// 0xFE34 both give 0x005F, so the table can't simply be read backwards; the vertical direction has
// its own table below.
const pdc_code_map pdc_cjk_unicode_forms[] = {
    {0xFE30, 0x2025}, {0xFE31, 0x2014}, {0xFE32, 0x2013}, {0xFE33, 0x005F},
    {0xFE34, 0x005F}, {0xFE35, 0x0028}, {0xFE36, 0x0029}, {0xFE37, 0x007B},
    {0xFE38, 0x007D}, {0xFE39, 0x3014}, {0xFE3A, 0x3015}, {0xFE3B, 0x3010},
    {0xFE3C, 0x3011}, {0xFE3D, 0x300A}, {0xFE3E, 0x300B}, {0xFE3F, 0x3008},
    {0xFE40, 0x3009}, {0xFE41, 0x300C}, {0xFE42, 0x300D}, {0xFE43, 0x300E},
    {0xFE44, 0x300F}, {0xFE47, 0x005B}, {0xFE48, 0x005D}, {0xFE50, 0x002C},
    {0xFE51, 0x3001}, {0xFE52, 0x002E}, {0xFE54, 0x003B}, {0xFE55, 0x003A},
    {0xFE56, 0x003F}, {0xFE57, 0x0021}, {0xFE58, 0x2014}, {0xFE59, 0x0028},
    {0xFE5A, 0x0029}, {0xFE5B, 0x007B}, {0xFE5C, 0x007D}, {0xFE5D, 0x3014},
    {0xFE5E, 0x3015}, {0xFE5F, 0x0023}, {0xFE60, 0x0026}, {0xFE61, 0x002A},
    {0xFE62, 0x002B}, {0xFE63, 0x002D}, {0xFE64, 0x003C}, {0xFE65, 0x003E},
    {0xFE66, 0x003D}, {0xFE68, 0x005C}, {0xFE69, 0x0024}, {0xFE6A, 0x0025},
    {0xFE6B, 0x0040},
};
const int pdc_cjk_unicode_forms_size = (int) (sizeof pdc_cjk_unicode_forms / sizeof pdc_cjk_unicode_forms[0]);

// The order of rows with equal first codes matters here. 0x005F has two forms, and
// pdc_get_vertical_variant takes only the first of them, 0xFE33.
const pdc_code_map pdc_cjk_vertical_forms[] = {
    {0x0028, 0xFE35}, {0x0029, 0xFE36}, {0x005B, 0xFE47}, {0x005D, 0xFE48},
    {0x005F, 0xFE33}, {0x005F, 0xFE34}, {0x007B, 0xFE37}, {0x007D, 0xFE38},
    {0x2013, 0xFE32}, {0x2014, 0xFE31}, {0x2025, 0xFE30}, {0x3008, 0xFE3F},
    {0x3009, 0xFE40}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E}, {0x300C, 0xFE41},
    {0x300D, 0xFE42}, {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x3010, 0xFE3B},
    {0x3011, 0xFE3C}, {0x3014, 0xFE39}, {0x3015, 0xFE3A},
};
const int pdc_cjk_vertical_forms_size = (int) (sizeof pdc_cjk_vertical_forms / sizeof pdc_cjk_vertical_forms[0]);

// Each row starts a range, and its class holds up to the code of the next row. 0x0035 has no row
// of its own: it lies between 0x0030 and 0x003A and so gets class 5. A character that differs from
// its neighbours therefore needs two rows, one for itself and one that restores the class after
// it. Codes must ascend.
const pdc_charclass_tab pdc_cctable[] = {
    {0x0000, 0}, {0x0009, 4}, {0x000A, -1}, {0x000B, -1}, {0x000C, -1}, {0x000D, -1},
    {0x000E, 0}, {0x0020, 12}, {0x0021, 1}, {0x0022, 11}, {0x0023, 8}, {0x0024, 8},
    {0x0025, 7}, {0x0026, 0}, {0x0027, 0}, {0x0028, 6}, {0x0029, 1}, {0x002A, 9},
    {0x002B, 9}, {0x002C, 9}, {0x002D, 9}, {0x002E, 9}, {0x002F, 9}, {0x0030, 5},
    {0x003A, 9}, {0x003B, 9}, {0x003C, 9}, {0x003D, 9}, {0x003E, 9}, {0x003F, 1},
    {0x0040, 0}, {0x0041, 0}, {0x005B, 6}, {0x005C, 9}, {0x005D, 1}, {0x005E, 0},
    {0x007B, 6}, {0x007C, 9}, {0x007D, 1}, {0x007E, 9}, {0x007F, 0}, {0x0085, -1},
    {0x0086, 0}, {0x00A0, 3}, {0x00A1, 8}, {0x00A2, 7}, {0x00A3, 8}, {0x00A4, 8},
    {0x00A5, 8}, {0x00A6, 9}, {0x00A7, 8}, {0x00A8, 0}, {0x00A9, 8}, {0x00AA, 7},
    {0x00AB, 1}, {0x00AC, 8}, {0x00AD, 4}, {0x00AE, 7}, {0x00AF, 0}, {0x00B0, 7},
    {0x00B1, 8}, {0x00B2, 7}, {0x00B3, 7}, {0x00B4, 8}, {0x00B5, 7}, {0x00B6, 4},
    {0x00B7, 9}, {0x00B8, 0}, {0x00B9, 7}, {0x00BA, 7}, {0x00BB, 6}, {0x00BC, 5},
    {0x00BD, 5}, {0x00BE, 5}, {0x00BF, 8}, {0x00C0, 0}, {0x00D7, 9}, {0x00D8, 0},
    {0x00F7, 9}, {0x00F8, 0}, {0x1100, 10}, {0x1200, 0}, {0x2000, 4}, {0x2007, 3},
    {0x2008, 4}, {0x200C, 0}, {0x2010, 4}, {0x2011, 3}, {0x2012, 4}, {0x2013, 4},
    {0x2014, 2}, {0x2015, 0}, {0x2018, 6}, {0x2019, 0}, {0x201A, 6}, {0x201B, 1},
    {0x201C, 6}, {0x201D, 1}, {0x201E, 6}, {0x201F, 1}, {0x2020, 7}, {0x2021, 7},
    {0x2022, 0}, {0x2027, 4}, {0x2028, -1}, {0x2029, -1}, {0x202A, 0}, {0x202F, 3},
    {0x2030, 7}, {0x2038, 0}, {0x2039, 6}, {0x203A, 1}, {0x203B, 7}, {0x203C, 1},
    {0x203D, 0}, {0x2044, 9}, {0x2045, 6}, {0x2046, 1}, {0x204A, 0}, {0x207C, 0},
    {0x207D, 6}, {0x207E, 1}, {0x207F, 0}, {0x208D, 6}, {0x208E, 1}, {0x20A0, 8},
    {0x20A7, 7}, {0x20A8, 8}, {0x20D0, 0}, {0x2103, 7}, {0x2104, 0}, {0x2109, 7},
    {0x210A, 0}, {0x2116, 8}, {0x2117, 0}, {0x2329, 6}, {0x232A, 1}, {0x232B, 0},
    {0x23B4, 6}, {0x23B5, 1}, {0x23B6, 0}, {0x275B, 6}, {0x275C, 1}, {0x275D, 6},
    {0x275E, 1}, {0x2761, 0}, {0x2762, 1}, {0x2763, 1}, {0x2764, 0}, {0x2768, 6},
    {0x2769, 1}, {0x276A, 6}, {0x276B, 1}, {0x276C, 6}, {0x276D, 1}, {0x276E, 6},
    {0x276F, 1}, {0x2770, 6}, {0x2771, 1}, {0x2772, 6}, {0x2773, 1}, {0x2774, 6},
    {0x2775, 1}, {0x2776, 0}, {0x27E6, 6}, {0x27E7, 1}, {0x27E8, 6}, {0x27E9, 1},
    {0x27EA, 6}, {0x27EB, 1}, {0x27EC, 0}, {0x2E80, 10}, {0x3000, 10}, {0x3001, 1},
    {0x3002, 1}, {0x3003, 10}, {0x3004, 10}, {0x3005, 9}, {0x3006, 10}, {0x3007, 10},
    {0x3008, 6}, {0x3009, 1}, {0x300A, 6}, {0x300B, 1}, {0x300C, 6}, {0x300D, 1},
    {0x300E, 6}, {0x300F, 1}, {0x3010, 6}, {0x3011, 1}, {0x3012, 10}, {0x3013, 10},
    {0x3014, 6}, {0x3015, 1}, {0x3016, 6}, {0x3017, 1}, {0x3018, 6}, {0x3019, 1},
    {0x301A, 6}, {0x301B, 1}, {0x301C, 9}, {0x301D, 6}, {0x301E, 1}, {0x301F, 1},
    {0x3020, 10}, {0x303B, 9}, {0x303C, 9}, {0x303D, 10}, {0x3041, 9}, {0x3042, 10},
    {0x3043, 9}, {0x3044, 10}, {0x3045, 9}, {0x3046, 10}, {0x3047, 9}, {0x3048, 10},
    {0x3049, 9}, {0x304A, 10}, {0x3063, 9}, {0x3064, 10}, {0x3083, 9}, {0x3084, 10},
    {0x3085, 9}, {0x3086, 10}, {0x3087, 9}, {0x3088, 10}, {0x308E, 9}, {0x308F, 10},
    {0x3095, 9}, {0x3096, 9}, {0x3099, 0}, {0x309A, 0}, {0x309B, 9}, {0x309C, 9},
    {0x309D, 9}, {0x309E, 9}, {0x309F, 10}, {0x30A0, 9}, {0x30A1, 9}, {0x30A2, 10},
    {0x30A3, 9}, {0x30A4, 10}, {0x30A5, 9}, {0x30A6, 10}, {0x30A7, 9}, {0x30A8, 10},
    {0x30A9, 9}, {0x30AA, 10}, {0x30C3, 9}, {0x30C4, 10}, {0x30E3, 9}, {0x30E4, 10},
    {0x30E5, 9}, {0x30E6, 10}, {0x30E7, 9}, {0x30E8, 10}, {0x30EE, 9}, {0x30EF, 10},
    {0x30F5, 9}, {0x30F6, 9}, {0x30F7, 10}, {0x30FB, 9}, {0x30FF, 10}, {0x31B7, 10},
    {0x31F0, 9}, {0x3200, 10}, {0x33FF, 10}, {0x4DC0, 0}, {0x4DFF, 0}, {0x4E00, 10},
    {0xD800, 0}, {0xFB00, 0}, {0xFF01, 1}, {0xFF02, 10}, {0xFF03, 10}, {0xFF04, 8},
    {0xFF05, 7}, {0xFF06, 10}, {0xFF07, 10}, {0xFF08, 6}, {0xFF09, 1}, {0xFF0A, 10},
    {0xFF0B, 10}, {0xFF0C, 1}, {0xFF0D, 10}, {0xFF0E, 1}, {0xFF0F, 10}, {0xFF1A, 9},
    {0xFF1B, 9}, {0xFF1C, 10}, {0xFF1F, 1}, {0xFF20, 10}, {0xFF3B, 6}, {0xFF3C, 10},
    {0xFF3D, 1}, {0xFF3E, 10}, {0xFF5B, 6}, {0xFF5C, 10}, {0xFF5D, 1}, {0xFF5E, 10},
    {0xFF5F, 6}, {0xFF60, 1}, {0xFF61, 1}, {0xFF62, 6}, {0xFF63, 1}, {0xFF64, 1},
    {0xFF65, 9}, {0xFF66, 0}, {0xFF67, 9}, {0xFF71, 0}, {0xFFE0, 7}, {0xFFE1, 8},
    {0xFFE2, 10}, {0xFFE5, 8}, {0xFFE6, 8}, {0xFFE8, 0}, {0xFFFE, -1}, {0xFFFF, -2},
};
const int pdc_cctable_size = (int) (sizeof pdc_cctable / sizeof pdc_cctable[0]);

// Kept in strcmp order, which puts capitals before small letters, because pdc_is_std_charname
// searches it by halves. A name added out of order may not be found and can hide others.
const char *const pdc_standard_latin_charset[] = {
    "A", "AE", "Aacute", "Acircumflex", "Adieresis", "Agrave", "Alpha", "Aring",
    "Atilde", "B", "Beta", "C", "Ccedilla", "Chi", "D", "Delta", "E", "Eacute",
    "Ecircumflex", "Edieresis", "Egrave", "Epsilon", "Eta", "Eth", "Euro", "F", "G",
    "Gamma", "H", "I", "Iacute", "Icircumflex", "Idieresis", "Ifraktur", "Igrave",
    "Iota", "J", "K", "Kappa", "L", "Lambda", "Lslash", "M", "Mu", "N", "Ntilde", "Nu",
    "O", "OE", "Oacute", "Ocircumflex", "Odieresis", "Ograve", "Omega", "Omicron",
    "Oslash", "Otilde", "P", "Phi", "Pi", "Psi", "Q", "R", "Rfraktur", "Rho", "S",
    "Scaron", "Sigma", "T", "Tau", "Theta", "Thorn", "U", "Uacute", "Ucircumflex",
    "Udieresis", "Ugrave", "Upsilon", "Upsilon1", "V", "W", "X", "Xi", "Y", "Yacute",
    "Ydieresis", "Z", "Zcaron", "Zeta", "a", "aacute", "acircumflex", "acute",
    "adieresis", "ae", "agrave", "aleph", "alpha", "ampersand", "angle", "angleleft",
    "angleright", "approxequal", "aring", "arrowboth", "arrowdblboth", "arrowdbldown",
    "arrowdblleft", "arrowdblright", "arrowdblup", "arrowdown", "arrowhorizex",
    "arrowleft", "arrowright", "arrowup", "arrowvertex", "asciicircum", "asciitilde",
    "asterisk", "asteriskmath", "at", "atilde", "b", "backslash", "bar", "beta",
    "braceex", "braceleft", "braceleftbt", "braceleftmid", "bracelefttp", "braceright",
    "bracerightbt", "bracerightmid", "bracerighttp", "bracketleft", "bracketleftbt",
    "bracketleftex", "bracketlefttp", "bracketright", "bracketrightbt",
    "bracketrightex", "bracketrighttp", "breve", "brokenbar", "bullet", "c", "caron",
    "carriagereturn", "ccedilla", "cedilla", "cent", "chi", "circlemultiply",
    "circleplus", "circumflex", "club", "colon", "comma", "congruent", "copyright",
    "copyrightsans", "copyrightserif", "currency", "d", "dagger", "daggerdbl", "degree",
    "delta", "diamond", "dieresis", "divide", "dollar", "dotaccent", "dotlessi",
    "dotmath", "e", "eacute", "ecircumflex", "edieresis", "egrave", "eight", "element",
    "ellipsis", "emdash", "emptyset", "endash", "epsilon", "equal", "equivalence",
    "eta", "eth", "exclam", "exclamdown", "existential", "f", "fi", "five", "fl",
    "florin", "four", "fraction", "g", "gamma", "germandbls", "gradient", "grave",
    "greater", "greaterequal", "guillemotleft", "guillemotright", "guilsinglleft",
    "guilsinglright", "h", "heart", "hungarumlaut", "hyphen", "i", "iacute",
    "icircumflex", "idieresis", "igrave", "infinity", "integral", "integralbt",
    "integralex", "integraltp", "intersection", "iota", "j", "k", "kappa", "l",
    "lambda", "less", "lessequal", "logicaland", "logicalnot", "logicalor", "lozenge",
    "lslash", "m", "macron", "minus", "minute", "mu", "multiply", "n", "nine",
    "notelement", "notequal", "notsubset", "ntilde", "nu", "numbersign", "o", "oacute",
    "ocircumflex", "odieresis", "oe", "ogonek", "ograve", "omega", "omega1", "omicron",
    "one", "onehalf", "onequarter", "onesuperior", "ordfeminine", "ordmasculine",
    "oslash", "otilde", "p", "paragraph", "parenleft", "parenleftbt", "parenleftex",
    "parenlefttp", "parenright", "parenrightbt", "parenrightex", "parenrighttp",
    "partialdiff", "percent", "period", "periodcentered", "perpendicular",
    "perthousand", "phi", "phi1", "pi", "plus", "plusminus", "product", "propersubset",
    "propersuperset", "proportional", "psi", "q", "question", "questiondown",
    "quotedbl", "quotedblbase", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "quotesinglbase", "quotesingle", "r", "radical", "radicalex",
    "reflexsubset", "reflexsuperset", "registered", "registersans", "registerserif",
    "rho", "ring", "s", "scaron", "second", "section", "semicolon", "seven", "sigma",
    "sigma1", "similar", "six", "slash", "space", "spade", "sterling", "suchthat",
    "summation", "t", "tau", "therefore", "theta", "theta1", "thorn", "three",
    "threequarters", "threesuperior", "tilde", "trademark", "trademarksans",
    "trademarkserif", "two", "twosuperior", "u", "uacute", "ucircumflex", "udieresis",
    "ugrave", "underscore", "union", "universal", "upsilon", "v", "w", "weierstrass",
    "x", "xi", "y", "yacute", "ydieresis", "yen", "z", "zcaron", "zero", "zeta",
};
const int pdc_standard_latin_charset_size =
    (int) (sizeof pdc_standard_latin_charset / sizeof pdc_standard_latin_charset[0]);

/* ------------------------------------------------------------------ */
/* binary searches                                                     */

namespace {

/* Row index of a key in a table sorted by key(i), -1 when absent; the row
 * this search reaches first answers. */
template <class Cmp>
int bsearch_rows(int rows, Cmp cmp)
{
    // The candidates are the rows [lo, hi). A positive cmp means that the key sorts after row i, a
    // negative one that it sorts before. Dropping row i itself with i + 1 is what makes the range
    // shrink on each turn; lo = i would loop forever once one row is left.
    int lo = 0, hi = rows;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        int c = cmp(i);
        if (c == 0)
            return i;
        if (c > 0)
            lo = i + 1;
        else
            hi = i;
    }
    return -1;
}

// Returns a row index or -1. A null name is turned away here, since strcmp needs two real strings,
// so the lookups built on this one accept null. The table must be sorted by name.
int find_name(const char *name, const pdc_glyph_tab *tab, int rows)
{
    if (name == nullptr)
        return -1;
    return bsearch_rows(rows, [&](int i) { return std::strcmp(name, tab[i].name); });
}

// Needs a table sorted by code, whereas find_name needs one sorted by name. That is why the two
// directions of a lookup use separate tables.
int find_code(pdc_ushort value, const pdc_glyph_tab *tab, int rows)
{
    return bsearch_rows(rows, [&](int i) { return (int) value - (int) tab[i].code; });
}

bool is_hexdigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/* Hexadecimal digits [s, s + n) as a value; -1 when one isn't a digit. */
long hexvalue(const char *s, int n)
{
    long v = 0;
    for (int i = 0; i < n; i++) {
        if (!is_hexdigit(s[i]))
            return -1;
        // Once the digit test has passed, anything up to '9' is a decimal digit, and setting bit
        // 0x20 folds capitals to small letters: 'C' becomes 'c', giving 12. "20AC" builds up as 2,
        // 32, 522, 8364.
        int d = s[i] <= '9' ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10;
        v = v * 16 + d;
    }
    return v;
}

// Describes names that spell out their code: a fixed prefix, then one or more groups of exactly
// grouplen hexadecimal digits, one character per group.
struct namescheme {
    const char *pattern;
    const char *prefix;
    int prefixlen;
    int grouplen;
};

// A row's index is what pdc_get_unicode_namescheme returns, and its callers use it to read the
// prefix and group lengths back from here. The prefixes overlap, but no name fits two rows:
// "uni0041" fails under "u" because 'n' isn't a hexadecimal digit, and likewise the 'N' of "UNIC"
// under "U".
const namescheme nslist[] = {
    {"unixxxx", "uni", 3, 4},
    {"uxxxxx", "u", 1, 5},
    {"UNICxxxx", "UNIC", 4, 4},
    {"Uxxxxxxxx", "U", 1, 8},
};
// Counted by hand, so it has to change along with the rows. A larger number would read past the
// table.
const int nslist_size = 4;

struct suffix {
    const char *text;
    int len;
};

// Word endings that resolve_name strips from an otherwise unknown name. The length beside each
// text is used to find where the ending starts, so it must match the text exactly. No entry is the
// ending of another, hence their order doesn't affect the result.
const suffix pdc_glyph_name_suffixes[] = {
    {"alt", 3}, {"inferior", 8}, {"oldstyle", 8}, {"small", 5},
    {"superior", 8}, {"swash", 5}, {"text", 4},
};

}  // namespace

// Gives a single code or -1. If the table lists a name more than once, the row that the search
// happens to hit answers; callers that need all of them use pdc_glyphname2codelist.
int pdc_glyphname2code(const char *name, const pdc_glyph_tab *tab, int rows)
{
    int i = find_name(name, tab, rows);
    return i < 0 ? -1 : tab[i].code;
}

// Fills values with the codes of all rows carrying this name, in table order, and returns their
// number, 0 if there is none. The caller must provide PDC_MAX_UVLIST_GLYPH entries; further rows
// are dropped without an error.
int pdc_glyphname2codelist(const char *name, const pdc_glyph_tab *tab, int rows,
                           pdc_ushort *values)
{
    int i = find_name(name, tab, rows);
    if (i < 0)
        return 0;
    // The binary search may land in the middle of a run of equal names, so step back to its first
    // row before copying forward. Otherwise the earlier codes would be lost.
    while (i > 0 && std::strcmp(tab[i - 1].name, name) == 0)
        i--;
    int n = 0;
    for (; i < rows && n < PDC_MAX_UVLIST_GLYPH && std::strcmp(tab[i].name, name) == 0; i++)
        values[n++] = tab[i].code;
    return n;
}

const char *pdc_code2glyphname(pdc_ushort value, const pdc_glyph_tab *tab, int rows)
{
    int i = find_code(value, tab, rows);
    return i < 0 ? nullptr : tab[i].name;
}

// Swaps the caller's string for the table's own copy of the same name, which stays valid after the
// caller's buffer is gone. Null means that the name isn't in the table.
const char *pdc_glyphname2glyphname(const char *name, const pdc_glyph_tab *tab, int rows)
{
    int i = find_name(name, tab, rows);
    return i < 0 ? nullptr : tab[i].name;
}

int pdc_unicode2unicode(int value, const pdc_int_map *tab, int rows)
{
    int i = bsearch_rows(rows, [&](int k) {
        // Compared rather than subtracted: both sides are full ints, and their difference could
        // overflow.
        return value < tab[k].src ? -1 : (value > tab[k].src ? 1 : 0);
    });
    return i < 0 ? -1 : tab[i].dst;
}

// With exact set, only a code that has its own row is found. Otherwise the rows are read as range
// starts. In both cases -2 means that no class was found.
int pdc_code2charclasstype(int value, pdc_bool exact, const pdc_charclass_tab *tab, int rows)
{
    if (exact) {
        int i = bsearch_rows(rows, [&](int k) { return value - (int) tab[k].code; });
        return i < 0 ? -2 : tab[i].classtype;
    }
    /* rows - 1 range starts; the last row only ends the previous range */
    int i = bsearch_rows(rows - 1, [&](int k) {
        // Row k matches when value lies in [code(k), code(k + 1)). Reading row k + 1 is in bounds
        // only because the search was given rows - 1 rows.
        if (value < tab[k].code)
            return -1;
        return value >= tab[k + 1].code ? 1 : 0;
    });
    // Values below the first row or from the last row's code upwards end here as -2. With
    // pdc_cctable that is the case for 0xFFFF and for everything beyond it.
    return i < 0 ? -2 : tab[i].classtype;
}

int pdc_adobe2unicode(const char *name)
{
    return pdc_glyphname2code(name, pdc_tab_agl2uni, pdc_tab_agl2uni_size);
}

const char *pdc_unicode2adobe(pdc_ushort uv)
{
    const char *name = pdc_code2glyphname(uv, pdc_tab_uni2agl, pdc_tab_uni2agl_size);
    // Control codes that the table doesn't name answer ".notdef" instead of null. In
    // pdc_unicode2glyphname this also ends the chain, so the tables after this one aren't asked
    // about them.
    if (name == nullptr && (uv <= 0x001F || (uv >= 0x007F && uv <= 0x009F)))
        name = pdc_get_notdef_glyphname();
    return name;
}

int pdc_newadobe2unicodelist(const char *name, pdc_ushort *values)
{
    return pdc_glyphname2codelist(name, pdc_tab_diffagl2uni, pdc_tab_diffagl2uni_size, values);
}

const char *pdc_unicode2newadobe(pdc_ushort uv)
{
    return pdc_code2glyphname(uv, pdc_tab_uni2diffagl, pdc_tab_uni2diffagl_size);
}

int pdc_zadb2unicode(const char *name)
{
    return pdc_glyphname2code(name, pdc_tab_zadb2uni, pdc_tab_zadb2uni_size);
}

const char *pdc_unicode2zadb(pdc_ushort uv)
{
    return pdc_code2glyphname(uv, pdc_tab_uni2zadb, pdc_tab_uni2zadb_size);
}

// The three tables are tried in turn and the first one that knows the name supplies the whole
// list; values from different tables aren't mixed. An unknown name gives 0.
int pdc_misnamed2unicodelist(const char *name, pdc_ushort *values)
{
    int n = pdc_glyphname2codelist(name, pdc_tab_misnamed2uni, pdc_tab_misnamed2uni_size, values);
    if (n == 0)
        n = pdc_glyphname2codelist(name, pdc_tab_ibm_misnamed2uni, pdc_tab_ibm_misnamed2uni_size,
                                   values);
    if (n == 0)
        n = pdc_glyphname2codelist(name, pdc_tab_ctan_misnamed2uni, pdc_tab_ctan_misnamed2uni_size,
                                   values);
    return n;
}

const char *pdc_unicode2misnamed(pdc_ushort uv)
{
    return pdc_code2glyphname(uv, pdc_tab_uni2misnamed, pdc_tab_uni2misnamed_size);
}

// Looks up a second code for names that have two. resolve_name uses it to mark such names and, if
// the flags ask for it, to prefer this code over the usual one.
int pdc_glyphname2altunicode(const char *name)
{
    return pdc_glyphname2code(name, pdc_tab_double_mappping, pdc_tab_double_mappping_size);
}

// Gives -1 for any input as long as pdc_tab_ctan_to_cmex has no rows, and callers then keep the
// value they had.
int pdc_utf32pua2unicode(int usv)
{
    return pdc_unicode2unicode(usv, pdc_tab_ctan_to_cmex, pdc_tab_ctan_to_cmex_size);
}

// Asks the name tables one after the other and returns the first table's own string for the name,
// or null if none of them has it. The text is the same whichever table answers; what the caller
// gains is a pointer that doesn't depend on its own buffer.
const char *pdc_glyphname2builtinglyphname(const char *name)
{
    const char *s = pdc_glyphname2glyphname(name, pdc_tab_agl2uni, pdc_tab_agl2uni_size);
    if (s == nullptr)
        s = pdc_glyphname2glyphname(name, pdc_tab_zadb2uni, pdc_tab_zadb2uni_size);
    if (s == nullptr)
        s = pdc_glyphname2glyphname(name, pdc_tab_diffagl2uni, pdc_tab_diffagl2uni_size);
    if (s == nullptr)
        s = pdc_glyphname2glyphname(name, pdc_tab_misnamed2uni, pdc_tab_misnamed2uni_size);
    if (s == nullptr)
        s = pdc_glyphname2glyphname(name, pdc_tab_ibm_misnamed2uni, pdc_tab_ibm_misnamed2uni_size);
    if (s == nullptr)
        s = pdc_glyphname2glyphname(name, pdc_tab_ctan_misnamed2uni,
                                    pdc_tab_ctan_misnamed2uni_size);
    return s;
}

const char *pdc_get_notdef_glyphname()
{
    return ".notdef";
}

pdc_bool pdc_is_std_charname(const char *name)
{
    if (name == nullptr)
        return pdc_false;
    return bsearch_rows(pdc_standard_latin_charset_size, [&](int i) {
               return std::strcmp(name, pdc_standard_latin_charset[i]);
           }) >= 0;
}

int pdc_name2sid(const char *name)
{
    return pdc_glyphname2code(name, pdc_standard_glyph_table, pdc_standard_glyph_table_size);
}

// The number is a plain index into the name table, so both ends are checked first. A number
// outside the table gives null, while pdc_name2sid, the other direction, reports an unknown name
// as -1.
const char *pdc_sid2name(int sid)
{
    if (sid < 0 || sid >= pdc_standard_glyph_names_size)
        return nullptr;
    return pdc_standard_glyph_names[sid];
}

// Uses the range reading of pdc_cctable, so characters between two rows get a class as well. The
// result may be negative, both from rows with -1 and as -2 for values outside the ranges.
int pdc_get_charclasstype(int uv)
{
    return pdc_code2charclasstype(uv, pdc_false, pdc_cctable, pdc_cctable_size);
}

// Sorts characters into three groups: the first gives true whatever the flag, the second gives
// back the flag, and all others give false. The caller thus decides through flag about tabs, line
// ends, 0x00AD, 0x2028 and 0x2029.
pdc_bool pdc_is_linebreaking_relchar(int uv, pdc_bool flag)
{
    if (uv == 0x00A0 || (uv >= 0x200C && uv <= 0x200F) || (uv >= 0x202A && uv <= 0x202F))
        return pdc_true;
    if ((uv >= 0x0009 && uv <= 0x000D) || uv == 0x0085 || uv == 0x00AD || uv == 0x2028 ||
        uv == 0x2029)
        return flag;
    return pdc_false;
}

pdc_bool pdc_is_valid_charref(int c)
{
    return c == '#' || c == '&' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
           (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns the index into nslist, or -1. "uni20AC" and "uni00410042" both give 0, the second with
// two groups; "u1F600" gives 1. Prefixes are case-sensitive, the digits aren't. Only the first len
// characters are examined.
int pdc_get_unicode_namescheme(const char *name, int len)
{
    if (name == nullptr)
        return -1;
    for (int k = 0; k < nslist_size; k++) {
        const namescheme &ns = nslist[k];
        if (len < ns.prefixlen + ns.grouplen || std::strncmp(name, ns.prefix, ns.prefixlen))
            continue;
        // The digits must fill whole groups. "uni00410" has five digits, which leaves one over
        // after a group of four, so it is treated as an ordinary name.
        if ((len - ns.prefixlen) % ns.grouplen != 0)
            continue;
        bool hex = true;
        for (int i = ns.prefixlen; i < len && hex; i++)
            hex = is_hexdigit(name[i]);
        if (hex)
            return k;
    }
    return -1;
}

int pdc_resolve_unicodename(const char *name)
{
    if (name == nullptr)
        return -1;
    int len = (int) std::strlen(name);
    int k = pdc_get_unicode_namescheme(name, len);
    // Only a name with exactly one group stands for a single character. "uni00410042" fits a
    // scheme but names two characters, so it gives -1 here; resolve_name is the function that
    // walks through several groups.
    if (k < 0 || len != nslist[k].prefixlen + nslist[k].grouplen)
        return -1;
    long v = hexvalue(name + nslist[k].prefixlen, nslist[k].grouplen);
    return v > PDC_UNICODE_MAXUTF32 ? -1 : (int) v;
}

/* ------------------------------------------------------------------ */
/* lookups with the private glyph table                                */

const char *pdc_unicode2glyphname(pdc_core *pdc, pdc_ushort uv)
{
    // The private table comes first, so a name registered there overrides the built-in ones. The
    // static tables follow in a fixed order, and null means that none of them has a name for the
    // code.
    const char *name = pdc_privglyphtab_unicode2name(pdc, uv);
    if (name == nullptr)
        name = pdc_unicode2adobe(uv);
    if (name == nullptr)
        name = pdc_unicode2newadobe(uv);
    if (name == nullptr)
        name = pdc_unicode2zadb(uv);
    if (name == nullptr)
        name = pdc_unicode2misnamed(uv);
    return name;
}

// Returns the number of codes written to values, which needs PDC_MAX_UVLIST_GLYPH entries, or 0
// for an unknown name. Null and ".notdef" count as known: they give one value, 0. The tables are
// asked in the same order as in pdc_unicode2glyphname, but names such as "uni20AC" aren't taken
// apart here.
int pdc_glyphname2unicodelist(pdc_core *pdc, const char *name, pdc_ushort *values)
{
    int uv = pdc_privglyphname2unicode(pdc, name);
    if (uv >= 0) {
        values[0] = (pdc_ushort) uv;
        return 1;
    }
    if (name == nullptr || std::strcmp(name, ".notdef") == 0) {
        values[0] = 0;
        return 1;
    }
    uv = pdc_adobe2unicode(name);
    if (uv >= 0) {
        values[0] = (pdc_ushort) uv;
        return 1;
    }
    int n = pdc_newadobe2unicodelist(name, values);
    if (n > 0)
        return n;
    uv = pdc_zadb2unicode(name);
    if (uv >= 0) {
        values[0] = (pdc_ushort) uv;
        return 1;
    }
    return pdc_misnamed2unicodelist(name, values);
}

// Three outcomes have to be told apart: -1 for an unknown name, 0 for one that stands for several
// codes or for ".notdef", and otherwise the single code.
int pdc_glyphname2unicode(pdc_core *pdc, const char *name)
{
    pdc_ushort values[PDC_MAX_UVLIST_GLYPH];
    int n = pdc_glyphname2unicodelist(pdc, name, values);
    if (n == 0)
        return -1;
    return n == 1 ? values[0] : 0;
}

// Adds names that spell out their code to what the tables know. The tables are asked first, so an
// entry for such a name wins over its digits.
int pdc_glyphname2utf16(pdc_core *pdc, const char *name, pdc_ushort *values)
{
    int n = pdc_glyphname2unicodelist(pdc, name, values);
    if (n > 0)
        return n;
    int usv = pdc_resolve_unicodename(name);
    if (usv >= 0) {
        n = pdc_char32_to_char16(pdc, usv, values, pdc_false);
        if (n > 0)
            return n;
    }
    // Sets a defined first value although the count is 0, so that a caller looking only at
    // values[0] doesn't read an uninitialised entry.
    values[0] = 0;
    return 0;
}

int pdc_glyphname2utf32(pdc_core *pdc, const char *name)
{
    pdc_ushort values[PDC_MAX_UVLIST_GLYPH];
    int n = pdc_glyphname2unicodelist(pdc, name, values);
    if (n == 1)
        return values[0];
    // Two codes are accepted only if they form a surrogate pair, which is one character: 0xD83D
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other list of several codes can't
    // be expressed in one number and ends in -1.
    if (n == 2 && values[0] >= 0xD800 && values[0] <= 0xDBFF && values[1] >= 0xDC00 &&
        values[1] <= 0xDFFF)
        return 0x10000 + ((values[0] - 0xD800) << 10) + (values[1] - 0xDC00);
    if (n == 0)
        return pdc_resolve_unicodename(name);
    return -1;
}

// Copies the second codes of all rows whose first code is key. The size of limit is the room in
// values, and its sign says what happens if there are more rows: a positive limit raises an error,
// a negative one keeps the first values and drops the rest. Returns 0 if the key has no row.
int pdc_code2codelist(pdc_core *pdc, pdc_ushort key, const pdc_code_map *tab, int rows,
                      pdc_ushort *values, int limit)
{
    int i = bsearch_rows(rows, [&](int k) { return (int) key - (int) tab[k].src; });
    if (i < 0)
        return 0;
    // As with names, the search can hit any row of a run, so go back to the first. Callers that
    // pass -1 depend on this to get the first row of the table and not an arbitrary one.
    while (i > 0 && tab[i - 1].src == key)
        i--;
    int max = limit < 0 ? -limit : limit;
    int n = 0;
    for (; i < rows && tab[i].src == key; i++) {
        if (n >= max) {
            if (limit > 0)
                pdc_error(pdc, 1510, nullptr, nullptr, nullptr, nullptr);
            break;
        }
        values[n++] = tab[i].dst;
    }
    return n;
}

// Delivers at least one value: the parts if a decomposition is wanted and listed, otherwise uv
// itself. The range alone determines the bit in results, so with flags 0 the code 0xFB01 comes
// back unchanged but still marked PDC_GLR_DECOMPOSED. Both output arrays need PDC_MAX_UVLIST_GLYPH
// entries.
int pdc_resolve_ligatures(pdc_core *pdc, pdc_ushort uv, int flags, pdc_ushort *values,
                          int *results)
{
    bool cus = uv >= 0xF600 && uv <= 0xF8FF;
    bool other = (uv >= 0xFB00 && uv <= 0xFB17) || (uv >= 0x203C && uv <= 0x2049);
    int bit = cus ? PDC_GLR_CUS : (other ? PDC_GLR_DECOMPOSED : 0);
    if ((cus || other) && (flags & (PDC_GLF_RESOLVLIGAT | PDC_GLF_RESOLVCUS))) {
        int n = pdc_code2codelist(pdc, uv, pdc_tab_cus_and_ligature, pdc_tab_cus_and_ligature_size,
                                  values, -PDC_MAX_UVLIST_GLYPH);
        if (n > 0) {
            for (int i = 0; i < n; i++)
                results[i] = bit;
            return n;
        }
    }
    values[0] = uv;
    results[0] = bit;
    return 1;
}

namespace {

/* Collects the values of pdc_resolve_glyphname; every append is bounded
 * by the room the caller gives. */
struct resolved {
    pdc_core *pdc;
    // Both arrays belong to the caller of pdc_resolve_glyphname and must hold
    // PDC_MAX_RESOLVED_GLYPH entries. Entry i of results describes entry i of values.
    pdc_ushort *values;
    int *results;
    int n;

    void append(pdc_ushort uv, int bits)
    {
        // The test stands before the write, and the lines after it count on pdc_error not coming
        // back.
        if (n >= PDC_MAX_RESOLVED_GLYPH)
            pdc_error(pdc, 1510, nullptr, nullptr, nullptr, nullptr);
        values[n] = uv;
        // Or-ed in rather than assigned, because pdc_resolve_glyphname has already put the
        // ligature mark into the first entries. This is also why it clears the array beforehand.
        results[n] |= bits;
        n++;
    }
    void append_ligatures(pdc_ushort uv, int flags, int bits)
    {
        pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
        int r[PDC_MAX_UVLIST_GLYPH];
        int k = pdc_resolve_ligatures(pdc, uv, flags, v, r);
        for (int i = 0; i < k; i++)
            append(v[i], bits | r[i]);
    }
    // Called before more values are added. check(7) passes while at most seven are stored and
    // raises the error once there are eight.
    void check(int limit)
    {
        if (n > limit)
            pdc_error(pdc, 1510, nullptr, nullptr, nullptr, nullptr);
    }
};

// Declared ahead because the two functions call each other: resolve_component hands a name to
// resolve_name, which may strip a word ending and pass the rest back with a higher depth.
void resolve_component(resolved &res, const char *name, int flags, bool single, int bits,
                       int depth);

/* One name (a component or a component's first part). Returns whether it
 * appended anything. */
bool resolve_name(resolved &res, const char *name, int flags, bool single, int bits, int depth)
{
    pdc_core *pdc = res.pdc;
    int len = (int) std::strlen(name);
    int start = res.n;

    // The shortest name that fits a scheme is "u" with five digits, six characters in all, so
    // shorter names can skip the test.
    int k = len > 5 ? pdc_get_unicode_namescheme(name, len) : -1;
    if (k >= 0) {
        const char *s = name + nslist[k].prefixlen;
        int g = nslist[k].grouplen;
        // The scheme match has made sure that the digits fill whole groups, so stepping by g lands
        // exactly on the terminating zero and can't jump over it.
        for (; *s; s += g) {
            // The allowance depends on the group length: with four digits per group up to seven
            // stored values pass, with five digits six, with eight digits three. A "uni" name of
            // one value per group thus fails at its ninth group.
            if (res.n + g > 11)
                pdc_error(pdc, 1510, nullptr, nullptr, nullptr, nullptr);
            long v = hexvalue(s, g);
            // If conversion is switched off, or the code is out of range or a surrogate, a single
            // 0 marked unresolved is stored and the remaining groups are ignored. The function
            // still returns true, so such a name isn't looked up in the glyph tables afterwards.
            if (!(flags & PDC_GLF_CONVUNINAME) || v < 0 || v > PDC_UNICODE_MAXUTF32 ||
                (v >= 0xD800 && v <= 0xDFFF)) {
                res.append(0, bits | PDC_GLR_UNINAME | PDC_GLR_UNRESOLVED);
                break;
            }
            if (v < 0x10000) {
                res.append_ligatures((pdc_ushort) v, flags, bits | PDC_GLR_UNINAME);
            } else {
                // Splits the code into a surrogate pair: 0x1F600 leaves 0xF600, whose upper part
                // 0x3D gives 0xD83D and whose lower ten bits 0x200 give 0xDE00. Each half takes an
                // entry of its own, and neither goes through the ligature lookup.
                v -= 0x10000;
                res.append((pdc_ushort) (0xD800 + (v >> 10)),
                           bits | PDC_GLR_UNINAME | PDC_GLR_SURROGATE);
                res.append((pdc_ushort) (0xDC00 + (v & 0x3FF)),
                           bits | PDC_GLR_UNINAME | PDC_GLR_SURROGATE);
            }
        }
        return true;
    }

    int uv = pdc_adobe2unicode(name);
    if (uv >= 0) {
        int b = bits | PDC_GLR_AGL;
        int alt = pdc_glyphname2altunicode(name);
        if (alt >= 0) {
            // The mark is set whenever a second code exists, even if it isn't used. Which code
            // wins depends on the flags: PDC_GLF_ALTMAPPING takes every second code,
            // PDC_GLF_ALTGREEKMAP only 0x0394, 0x03A9 and 0x03BC.
            b |= PDC_GLR_DOUBLEMAP;
            if ((flags & PDC_GLF_ALTMAPPING) ||
                ((flags & PDC_GLF_ALTGREEKMAP) &&
                 (alt == 0x0394 || alt == 0x03A9 || alt == 0x03BC)))
                uv = alt;
        }
        res.append_ligatures((pdc_ushort) uv, flags, b);
        return true;
    }

    pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
    int nv = pdc_newadobe2unicodelist(name, v);
    if (nv > 0) {
        for (int i = 0; i < nv; i++) {
            res.check(7);
            res.append_ligatures(v[i], flags, bits | PDC_GLR_NEWAGL);
        }
        return true;
    }

    // A caller can leave out this table with PDC_GLF_NOZADBMAP; the name then goes on to the later
    // steps and may end up unresolved. Values found here are stored as they are, without the
    // ligature lookup.
    if (!(flags & PDC_GLF_NOZADBMAP)) {
        uv = pdc_zadb2unicode(name);
        if (uv >= 0) {
            res.append((pdc_ushort) uv, bits | PDC_GLR_ZADB);
            return true;
        }
    }

    nv = pdc_misnamed2unicodelist(name, v);
    if (nv > 0) {
        if (nv == 2 && (flags & PDC_GLF_MAPCTANPUA) && v[0] >= 0xD800 && v[0] <= 0xDBFF &&
            v[1] >= 0xDC00 && v[1] <= 0xDFFF) {
            // Joins the pair into one code, since the mapping works on whole characters. Only
            // codes from 0xF0000 upwards are looked up, and when the lookup gives -1 the original
            // pair in v stays and is appended below.
            int usv = 0x10000 + ((v[0] - 0xD800) << 10) + (v[1] - 0xDC00);
            int mapped = usv >= 0xF0000 ? pdc_utf32pua2unicode(usv) : -1;
            if (mapped >= 0)
                nv = pdc_char32_to_char16(pdc, mapped, v, pdc_false);
        }
        for (int i = 0; i < nv; i++) {
            res.check(7);
            res.append_ligatures(v[i], flags, bits | PDC_GLR_MISNAMED);
        }
        return true;
    }

    // Stripping an ending is a last resort and only for names with one component: "Asmall" is
    // tried again as "A". The depth limit bounds the recursion for names that pile up many
    // endings.
    if (single && depth < 8) {
        for (const suffix &sfx : pdc_glyph_name_suffixes) {
            // The ending must be shorter than the name. Otherwise the name "small" would be
            // reduced to nothing.
            if (sfx.len < len && std::strcmp(name + len - sfx.len, sfx.text) == 0) {
                std::string rest(name, (size_t) (len - sfx.len));
                resolve_component(res, rest.c_str(), flags, true, bits, depth + 1);
                return true;
            }
        }
        // Only a name with one component gets an unresolved entry here. An unknown part of a
        // composite name adds nothing, so the result then holds just the parts that were found.
        res.append(0, bits | PDC_GLR_UNRESOLVED);
        return true;
    }
    return res.n > start;
}

// Splits a component at its dots and looks it up once. Empty parts are skipped, so a component
// that is empty or consists only of dots appends nothing. The strings in parts must outlive the
// resolve_name call, because lookup may point into them.
void resolve_component(resolved &res, const char *comp, int flags, bool single, int bits,
                       int depth)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char *s = comp;; s++) {
        if (*s == '.' || *s == 0) {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
            if (*s == 0)
                break;
        } else {
            cur += *s;
        }
    }
    if (parts.empty())
        return;
    if (parts.size() > 1)
        bits |= PDC_GLR_SUFFIX;
    // With PDC_GLF_REDVARIANTS "a.sc" is looked up as "a"; without it the whole "a.sc" must be in
    // a table. The suffix mark is set in both cases, as it depends only on the number of parts.
    const char *lookup = (flags & PDC_GLF_REDVARIANTS) ? parts[0].c_str() : comp;
    resolve_name(res, lookup, flags, single, bits, depth);
}

}  // namespace

// Turns a glyph name into UTF-16 values with one word of result bits each and returns their
// number, at least 1. The name is split at underscores if asked, each component is resolved in
// order, and a name that yields nothing becomes one 0 marked unresolved. Only the returned number
// of entries is meaningful. Both arrays need PDC_MAX_RESOLVED_GLYPH entries.
int pdc_resolve_glyphname(pdc_core *pdc, const char *name, int flags, pdc_ushort *values,
                          int *results)
{
    for (int i = 0; i < PDC_MAX_RESOLVED_GLYPH; i++) {
        values[i] = 0;
        results[i] = 0;
    }
    if (name == nullptr)
        name = ".notdef";
    // Names that start with a dot, and the lone underscore, give the value 0 without any lookup.
    // They have to be caught before the splitting below, which would break "_" into two empty
    // components.
    if (name[0] == '.' || std::strcmp(name, "_") == 0) {
        results[0] = std::strcmp(name, ".null") == 0 ? PDC_GLR_MISNAMED : PDC_GLR_AGL;
        return 1;
    }

    std::vector<std::string> comps;
    if (flags & PDC_GLF_DECOMPLIGAT) {
        std::string cur;
        for (const char *s = name;; s++) {
            if (*s == '_' || *s == 0) {
                // "f_f_i" gives the components "f", "f" and "i". Two underscores in a row give an
                // empty component, which counts towards the number of components but adds no value
                // later.
                comps.push_back(cur);
                cur.clear();
                if (*s == 0)
                    break;
            } else {
                cur += *s;
            }
        }
    } else {
        comps.push_back(name);
    }
    // Marks the entries in advance, before it is known how many values will come; append keeps the
    // mark. Entries behind the returned count may carry it too.
    if (comps.size() >= 2)
        for (int i = 0; i < 8; i++)
            results[i] = PDC_GLR_LIGATURE;

    resolved res{pdc, values, results, 0};
    bool single = comps.size() == 1;
    for (const std::string &c : comps) {
        res.check(7);
        resolve_component(res, c.c_str(), flags, single, 0, 0);
    }
    if (res.n == 0) {
        // Reached by an empty name, or if no component was known. The ligature mark set above
        // survives because the bit is or-ed in.
        values[0] = 0;
        results[0] |= PDC_GLR_UNRESOLVED;
        return 1;
    }
    return res.n;
}

// Chooses a code for a glyph whose code uv is already known. A row in the alternative table
// decides first, then the name, provided that it resolves to exactly one value; otherwise uv comes
// back unchanged. A null name or ".notdef" resolves to one value, so the result is then 0 and not
// uv.
int pdc_resolve_glyphname_spec(pdc_core *pdc, pdc_ushort uv, const char *name)
{
    pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
    if (pdc_code2codelist(pdc, uv, pdc_tab_alternative_cus, pdc_tab_alternative_cus_size, v,
                          -1) == 1)
        return v[0];
    pdc_ushort values[PDC_MAX_RESOLVED_GLYPH];
    int results[PDC_MAX_RESOLVED_GLYPH];
    int n = pdc_resolve_glyphname(pdc, name, 0x00F, values, results);
    if (n == 1 && !(results[0] & PDC_GLR_UNRESOLVED))
        return values[0];
    return uv;
}

// Collects replacement characters for uv. The sources are tried in order and the first that has a
// row supplies the whole list, so the hand-kept substitutes take precedence over the ligature
// parts and the CJK tables. Returns 0 if there is no replacement; surplus values are cut off, not
// reported.
int pdc_get_approximate_uvlist(pdc_core *pdc, pdc_ushort uv, pdc_ushort *values)
{
    const int lim = -PDC_MAX_UVLIST_GLYPH;
    int n = pdc_code2codelist(pdc, uv, pdc_approximate_unicodes,
                              pdc_approximate_unicodes_size, values, lim);
    if (n == 0)
        n = pdc_code2codelist(pdc, uv, pdc_tab_cus_and_ligature, pdc_tab_cus_and_ligature_size,
                              values, lim);
    if (n == 0 && uv >= 0xFF00 && uv <= 0xFF5E) {
        // The fullwidth block repeats ASCII at a fixed distance: 0xFF21 - 0xFEE0 = 0x0041, the
        // letter A.
        values[0] = (pdc_ushort) (uv - 0xFEE0);
        n = 1;
    }
    if (n == 0)
        n = pdc_code2codelist(pdc, uv, pdc_cjk_unicodes_fullwidth,
                              pdc_cjk_unicodes_fullwidth_size, values, lim);
    if (n == 0)
        n = pdc_code2codelist(pdc, uv, pdc_cjk_unicode_forms, pdc_cjk_unicode_forms_size,
                              values, lim);
    return n;
}

// Returns uv itself if it has no vertical form, so callers can use the result without a test but
// have to compare it with uv to learn whether anything changed.
pdc_ushort pdc_get_vertical_variant(pdc_core *pdc, pdc_ushort uv)
{
    pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
    if (pdc_code2codelist(pdc, uv, pdc_cjk_vertical_forms, pdc_cjk_vertical_forms_size, v,
                          -1) > 0)
        return v[0];
    return uv;
}

/* ------------------------------------------------------------------ */
/* character references and characters in options                      */

namespace {

/* Unsigned decimal, or hexadecimal after "x" or "0x"; -1 when bad or above
 * the Unicode range. */
long parse_refnumber(const char *s)
{
    int base = 10;
    // The zero is skipped only if an x follows. "x41" and "0x41" both mean 65, while "065" stays
    // decimal and also gives 65.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s++;
    if (*s == 'x' || *s == 'X') {
        base = 16;
        s++;
    }
    if (*s == 0)
        return -1;
    long v = 0;
    for (; *s; s++) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (base == 16 && is_hexdigit(*s))
            d = (*s | 0x20) - 'a' + 10;
        else
            return -1;
        v = v * base + d;
        // Tested after each digit and not at the end, so v stays small and a long row of digits
        // can't overflow it.
        if (v > PDC_UNICODE_MAXUTF32)
            return -1;
    }
    return v;
}

// Zero is refused along with surrogates and values out of range, because the callers use 0 and -1
// to say that nothing was found.
bool is_scalar(long uv)
{
    return uv > 0 && uv <= PDC_UNICODE_MAXUTF32 && !(uv >= 0xD800 && uv <= 0xDFFF);
}

int lookup_entity(const char *name)
{
    int i = bsearch_rows(pdc_html_charnames_size, [&](int k) {
        return std::strcmp(name, pdc_html_charnames[k].name);
    });
    return i < 0 ? -1 : pdc_html_charnames[i].code;
}

}  // namespace

// Decodes one character reference into uvlist and returns the number of values. With len above 0
// the text includes the leading "&" and the closing ";" and len counts units of charlen bytes;
// otherwise cstr is the bare reference, ended by a zero unit. On failure the mode in cb decides.
// Unless a replacement is stored, the mode itself is returned with uvlist[0] set to 0, so callers
// must check the first value and not just the count.
int pdc_charref2unicodelist(pdc_core *pdc, const char *cstr, int len, int charlen,
                            int textformat, pdc_char_callback *cb, pdc_ushort *uvlist,
                            pdc_bool onlyone, pdc_bool verbose)
{
    (void) textformat;
    const int maxlen = PDC_MAX_CHARREF_LEN - 1;
    int nunits = len > 0 ? len : (int) (charlen == 2 ? 0 : std::strlen(cstr));
    // Two-byte text can contain single zero bytes, as in the code 0x0041, so strlen would stop too
    // early. The end is a unit with both bytes zero.
    if (len <= 0 && charlen == 2)
        while (cstr[2 * nunits] != 0 || cstr[2 * nunits + 1] != 0)
            nunits++;
    int first = len > 0 ? 1 : 0;               /* "&" */
    int last = len > 0 ? nunits - 1 : nunits;  /* ";" */

    /* the reference narrowed to bytes, and a readable copy for messages */
    char name[PDC_MAX_CHARREF_LEN + 1];
    char text[PDC_MAX_CHARREF_LEN * 6 + 8];
    int nn = 0, k = 0;
    for (int i = 0; i < nunits && i <= PDC_MAX_CHARREF_LEN; i++) {
        pdc_ushort u;
        // Copied bytewise because cstr needn't be aligned for a 16-bit read. The units are taken
        // in the byte order of the machine.
        if (charlen == 2)
            std::memcpy(&u, cstr + 2 * i, 2);
        else
            u = (pdc_byte) cstr[i];
        if (u >= 0x20 && u < 0x7F)
            text[k++] = (char) u;
        else
            k += std::snprintf(text + k, sizeof text - (size_t) k, "\\u%04X", u);
        // A unit outside ASCII becomes '?', which is not a digit, so numbers containing one are
        // refused instead of being read wrongly after narrowing.
        if (i >= first && i < last && nn < PDC_MAX_CHARREF_LEN)
            name[nn++] = u < 0x80 ? (char) u : '?';
    }
    text[k] = 0;
    name[nn] = 0;

    int errnum = 0;
    int n = 0;
    // Measured on the real length, not on the copy in name, which the loop above may have cut
    // short. A cut name could otherwise match something else.
    if (last - first > maxlen) {
        errnum = 1520;
    } else if (name[0] == '#') {
        long uv = parse_refnumber(name + 1);
        if (!is_scalar(uv))
            errnum = 1521;
        else
            n = pdc_char32_to_char16(pdc, (int) uv, uvlist, pdc_false);
    } else if (name[0] == '.' && name[1] == '#') {
        // This form, such as ".#x41", gives a code of one or two hexadecimal digits that only the
        // callback can translate. It is tested before the plain "." form, which would take "#x41"
        // for a glyph name. Without a callback it ends in error 1526.
        const char *hex = name + 2;
        if (hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X'))
            hex += 2;
        else if (hex[0] == 'x' || hex[0] == 'X')
            hex++;
        long code = -1;
        if (hex[0] != 0 && std::strlen(hex) <= 2)
            code = hexvalue(hex, (int) std::strlen(hex));
        long uv = -1;
        if (code >= 0 && code <= 0xFF && cb != nullptr && cb->code2unicode != nullptr)
            uv = cb->code2unicode(cb->context, (int) code);
        if (!is_scalar(uv))
            errnum = 1526;
        else
            n = pdc_char32_to_char16(pdc, (int) uv, uvlist, pdc_false);
    } else if (name[0] == '.') {
        // The callback is asked for the glyph name first. If it is absent or gives no usable
        // character, the built-in tables and the names that spell out their code are tried.
        int uv = -1;
        if (cb != nullptr && cb->glyphname2unicode != nullptr && name[1] != 0)
            uv = cb->glyphname2unicode(cb->context, name + 1);
        if (uv > 0 && is_scalar(uv)) {
            n = pdc_char32_to_char16(pdc, uv, uvlist, pdc_false);
        } else {
            pdc_ushort v[PDC_MAX_UVLIST_GLYPH];
            int m = name[1] != 0 ? pdc_glyphname2utf16(pdc, name + 1, v) : 0;
            if (m == 0 || (m == 1 && v[0] == 0))
                errnum = 1524;
            else if (onlyone && !(m == 1 || (m == 2 && v[0] >= 0xD800 && v[0] <= 0xDBFF)))
                errnum = 1525;
            else
                for (n = 0; n < m; n++)
                    uvlist[n] = v[n];
        }
    } else {
        int uv = name[0] != 0 ? lookup_entity(name) : -1;
        if (uv <= 0)
            errnum = 1522;
        else
            n = pdc_char32_to_char16(pdc, uv, uvlist, pdc_false);
    }
    if (errnum == 0 && n > 0)
        return n;
    // The reference was understood but its conversion gave no value. It is reported like an
    // unknown name, so that every failure below has a number.
    if (errnum == 0)
        errnum = 1522;

    int mode = cb != nullptr ? cb->mode : 0;
    if (mode == PDC_CHARCB_REPLACE) {
        cb->problems++;
        // Uses the caller's replacement, or PDC_UNICODE_REPLCHAR if none is set. Should the
        // conversion of the replacement give nothing, the lines below store PDC_UNICODE_REPLCHAR
        // directly, so this mode returns at least one value.
        int m = pdc_char32_to_char16(pdc, cb->replacement > 0 ? cb->replacement
                                                              : PDC_UNICODE_REPLCHAR,
                                     uvlist, pdc_false);
        if (m == 0) {
            uvlist[0] = PDC_UNICODE_REPLCHAR;
            m = 1;
        }
        return m;
    }
    uvlist[0] = 0;
    if (mode == PDC_CHARCB_ERROR) {
        // The message is recorded in any case, but it is raised only if verbose is set; a quiet
        // caller sees just the 0 in uvlist[0]. This path doesn't add to problems, unlike the
        // replacement and warning paths.
        pdc_set_errmsg(pdc, errnum, text, nullptr, nullptr, nullptr);
        if (verbose)
            pdc_rethrow(pdc);
        return mode;
    }
    pdc_warning(pdc, errnum, text, nullptr, nullptr, nullptr);
    if (cb != nullptr)
        cb->problems++;
    return mode;
}

// Reads one character given in an option and returns its code, or -1 on failure. The order of the
// tests fixes the meaning: a single byte stands for itself, then come keywords, then "U+" and
// plain numbers, and finally references. So "5" is the digit character, 0x35, whereas "65" is the
// code 65. Verbose turns failures into raised errors.
int pdc_string2unicode(pdc_core *pdc, const char *text, int flags, pdc_char_callback *cb,
                       const pdc_keyconn *keylist, pdc_bool verbose)
{
    size_t len = text != nullptr ? std::strlen(text) : 0;
    // The cast to pdc_byte keeps bytes from 0x80 upwards positive; as a plain char they could come
    // out negative and look like a failure.
    if (len == 1)
        return (pdc_byte) text[0];
    if (len == 0) {
        pdc_set_errmsg(pdc, 1511, "", nullptr, nullptr, nullptr);
        if (verbose)
            pdc_rethrow(pdc);
        return -1;
    }
    if (keylist != nullptr) {
        int code = (flags & PDC_S2U_CASESENSITIVE) ? pdc_get_keycode(text, keylist)
                                                   : pdc_get_keycode_ci(text, keylist);
        if (code != PDC_NO_KEYCODE)
            return code;
    }

    pdc_uint uv = 0;
    bool isuplus = (text[0] == 'U' || text[0] == 'u') && text[1] == '+';
    bool isnumber = isuplus
        ? pdc_str2integer(text + 2, PDC_INT_UNSIGNED | PDC_INT_HEXADEC, &uv)
        : pdc_str2integer(text, PDC_INT_UNSIGNED, &uv);
    // Text that starts with "U+" is settled here even if its digits are bad. Other text that isn't
    // a number goes on to the reference lookup.
    if (isnumber || isuplus) {
        if (isnumber && uv < 0x110000 && !(uv >= 0xD800 && uv <= 0xDFFF))
            return (int) uv;
        pdc_set_errmsg(pdc, 1511, text, nullptr, nullptr, nullptr);
        if (verbose)
            pdc_rethrow(pdc);
        return -1;
    }

    // Works on a copy, so that a caller without a callback block still gets the error mode. Only
    // the problem count is carried back into the caller's block.
    pdc_char_callback local;
    pdc_init_char_callback(&local);
    if (cb != nullptr)
        local = *cb;
    else
        local.mode = PDC_CHARCB_ERROR;
    pdc_ushort uvlist[PDC_MAX_UVLIST_GLYPH];
    // Length 0 selects the bare form, so the option is written without "&" and ";". A name that
    // starts with a dot is therefore read as a glyph name here too.
    int n = pdc_charref2unicodelist(pdc, text, 0, 1, 0, &local, uvlist, pdc_true, verbose);
    if (cb != nullptr)
        cb->problems = local.problems;
    // The zero test is needed because a failed reference can return a positive number along with
    // uvlist[0] set to 0.
    if (n == 1 && uvlist[0] != 0)
        return uvlist[0];
    if (n == 2 && uvlist[0] >= 0xD800 && uvlist[0] <= 0xDBFF && uvlist[1] >= 0xDC00 &&
        uvlist[1] <= 0xDFFF)
        return 0x10000 + ((uvlist[0] - 0xD800) << 10) + (uvlist[1] - 0xDC00);
    if (n > 0) {
        pdc_set_errmsg(pdc, 1511, text, nullptr, nullptr, nullptr);
        if (verbose)
            pdc_rethrow(pdc);
    }
    return -1;
}
