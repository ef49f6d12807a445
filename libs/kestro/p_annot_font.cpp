/* What FreeText annotations ask of fonts: the resource name of a font in
 * their default appearance.  Until the font module lands, a font handle
 * is named by its number. */
#include "p_hypertext.h"

#include <string>

std::string pdf_annot_font_resname(PDF *, int font)
{
    return "F" + std::to_string(font);
}
