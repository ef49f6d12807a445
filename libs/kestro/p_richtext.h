/* Rich text of annotations: the default style string. */
#ifndef P_RICHTEXT_H
#define P_RICHTEXT_H

#include "p_intern.h"

/* writes the /DS entry of a FreeText annotation: the font's family, style
 * and weight, the size, the alignment (0 left, 1 center, 2 right) and the
 * colour given by its red, green and blue components from 0 to 1 */
void pdf_write_defstylestring(PDF *p, int font, double fontsize, const double rgb[3],
                              int quadding);

#endif
