/* Pages of the graphics tests rendered at 72 dpi. */
#include "gfx_testkit.h"

#include <cctype>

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
    std::string data = slurp(ppm);
    /* P6 <w> <h> <max>\n<data> */
    size_t pos = 0;
    std::vector<long> header;
    if (data.compare(0, 2, "P6") != 0)
        return false;
    pos = 2;
    while (header.size() < 3 && pos < data.size()) {
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos])))
            pos++;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                pos++;
            continue;
        }
        long v = 0;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
            v = v * 10 + (data[pos++] - '0');
        header.push_back(v);
    }
    if (header.size() != 3 || header[2] != 255)
        return false;
    pos++;
    width = static_cast<int>(header[0]);
    height = static_cast<int>(header[1]);
    size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    if (data.size() < pos + need)
        return false;
    rgb.assign(data.begin() + static_cast<long>(pos),
               data.begin() + static_cast<long>(pos + need));
    return true;
}
