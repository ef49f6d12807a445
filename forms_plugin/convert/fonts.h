// The font that a converted Block names: one that the library loads on this
// machine, so that the form fills without the user's help.
#pragma once

#include <string>

#include "kestro_host/Host.h"

// The font for a field whose appearance font the form's resources give as
// the font dictionary font, in this order: its /BaseFont (without a subset
// tag) when the library loads it; the metric-compatible family that the
// font configuration gives for the name or its PostScript form; for a CJK
// font the library's standard font of the same character collection; else
// the standard font of the same style (fixed pitch Courier, serif Times,
// else Helvetica; bold and italic by the descriptor's flags and the name).
// "" when font is no font dictionary with a /BaseFont.
std::string ConvertedFontName(CosObj font);

// Whether the library loads the font name with encoding here (each name
// and encoding asked once).
bool FontLoadsHere(const std::string& name, const std::string& encoding = "unicode");
