/* Pages of the graphics tests rendered at 72 dpi. */
#include "gfx_testkit.h"

#include "pdf_readers.h"

// Renders a PDF at 72 dpi with pdftoppm or Ghostscript into prefix.ppm, which parse then reads
// into width, height and rgb. When the tool fails or the PPM can't be parsed, the result is false
// and the members keep their old values.
bool Raster::load(const std::string &pdf, const std::string &prefix)
{
    RunResult r = run("pdftoppm -r 72 -singlefile '" + pdf + "' '" + prefix + "'");
    if (r.status != 0)
        return false;
    return parse(prefix + ".ppm");
}

bool Raster::load_gs(const std::string &pdf, const std::string &prefix)
{
    RunResult r = run("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sOutputFile='" +
                      prefix + ".ppm' '" + pdf + "'");
    if (r.status != 0)
        return false;
    return parse(prefix + ".ppm");
}

bool Raster::parse(const std::string &ppm)
{
    PageImage img;
    if (!parse_ppm(slurp(ppm), &img))
        return false;
    width = img.width;
    height = img.height;
    rgb = std::move(img.rgb);
    return true;
}
