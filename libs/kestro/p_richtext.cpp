/*
 * Builds a CSS-like style string from a font's descriptor data, a size, an alignment and a colour,
 * and writes it to the output as the value of /DS.
 */
#include "p_richtext.h"

#include <string>

#include "p_font.h"
#include "p_hyper.h"
#include "pc_printf.h"

namespace {

/* descriptor flags */
const int flag_fixedpitch = 1;
const int flag_serif = 2;
const int flag_italic = 64;

// Maps a colour value to 0 to 255 and cuts off the fraction: 0.5 gives 127, written as 7F. The
// negated test sends NaN to 0 along with the negative values.
int component(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<int>(v * 255);
}

}  // namespace

void pdf_write_defstylestring(PDF *p, int font, double fontsize, const double rgb[3],
                              int quadding)
{
    pdc_core *pdc = p->core;
    const pdf_font *f = pdf_get_font(p, font);
    const char *family = f->ft.familyname != nullptr ? f->ft.familyname
                         : f->ft.name != nullptr    ? f->ft.name
                                                    : "";
    std::string ds = pdc_errprintf(pdc, "font-family:%s", family);
    if (f->ft.flags & flag_serif)
        ds += ",serif";
    if (f->ft.flags & flag_fixedpitch)
        ds += ",monospace";
    ds += ";";
    if (f->ft.flags & flag_italic)
        ds += "font-style:italic;";
    ds += pdc_errprintf(pdc, "font-weight:%d;", static_cast<int>(f->ft.weight));
    char size[64];
    pdc_sprintf(pdc, PDC_PDF_NUMBERS, size, "font-size:%fpt;", fontsize);
    ds += size;
    static const char *const align[] = {"left", "center", "right"};
    // A quadding outside 0 to 2 is written as left, so the index stays inside the table.
    ds += pdc_errprintf(pdc, "text-align:%s;", align[quadding >= 0 && quadding <= 2 ? quadding : 0]);
    ds += pdc_errprintf(pdc, "color:#%02X%02X%02X", component(rgb[0]), component(rgb[1]),
                        component(rgb[2]));
    pdc_puts(p->output, "/DS");
    pdf_put_hypertext(p, ds.c_str());
}
