/* Type 1 test material made from the URW fonts of the system: a canonical
 * binary PFA, its variants by t1utils and by the project's fixture tools
 * (hex PFA, lower-case hex, CR LF line ends, PFB with split binary segments,
 * resource file), and the segment lengths that t1binary writes as the
 * reference. */
#ifndef TYPE1_FIXTURES_H
#define TYPE1_FIXTURES_H

#include <string>
#include <vector>

#include "testkit.h"

namespace t1test {

inline const std::string kUrwDir = "/usr/share/fonts/type1/urw-base35/";
inline const std::string kUrwFont = kUrwDir + "NimbusSans-Regular.t1";
inline const std::string kUrwAfm = kUrwDir + "NimbusSans-Regular.afm";

inline bool have_material()
{
    return file_exists(kUrwFont) && file_exists(kUrwAfm) && have_tool("t1ascii") &&
           have_tool("t1binary") && have_tool("t1disasm") && have_tool("python3");
}

/* The three portions of a program as the tools see them. */
struct Portions {
    size_t length1 = 0, length2 = 0, length3 = 0;
};

/* Segment lengths of a PFB file: clear text, binary, trailer. */
inline Portions pfb_portions(const std::string &pfb)
{
    Portions r;
    size_t i = 0;
    bool bin = false;
    while (i + 6 <= pfb.size() && (unsigned char) pfb[i] == 0x80 && pfb[i + 1] != 3) {
        size_t n = (unsigned char) pfb[i + 2] | (size_t) (unsigned char) pfb[i + 3] << 8 |
                   (size_t) (unsigned char) pfb[i + 4] << 16 |
                   (size_t) (unsigned char) pfb[i + 5] << 24;
        if (pfb[i + 1] == 2) {
            r.length2 += n;
            bin = true;
        } else if (bin) {
            r.length3 += n;
        } else {
            r.length1 += n;
        }
        i += 6 + n;
    }
    return r;
}

/* The parts of the system font as shipped: clear text up to and with the
 * eexec line, the encrypted bytes, the trailer of zeros. */
struct Parts {
    std::string clear, encrypted, trailer;
};

inline Parts urw_parts()
{
    std::string d = slurp(kUrwFont);
    Parts p;
    size_t k = d.find("currentfile eexec") + 17;
    size_t start = k;
    while (start < d.size() && (d[start] == '\r' || d[start] == '\n'))
        start++;
    size_t z = d.find(std::string(16, '0'), start);
    p.clear = d.substr(0, k) + "\n";
    p.encrypted = d.substr(start, z - start);
    p.trailer = std::string();
    for (int i = 0; i < 8; i++)
        p.trailer += std::string(64, '0') + "\n";
    p.trailer += "cleartomark\n";
    return p;
}

/* A canonical binary PFA: LF line ends, a line end after the encrypted
 * bytes, eight lines of zeros. */
inline std::string canonical_pfa(const Parts &p) { return p.clear + p.encrypted + "\n" + p.trailer; }

inline std::string source_dir() { return KESTRO_SOURCE_DIR; }

}  // namespace t1test

#endif
