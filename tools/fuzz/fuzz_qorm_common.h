/* Shared parts of the object-query fuzz targets: a document that carries
 * every structure the query knows (pages with inherited attributes and
 * Blocks, labels, name trees, outline, fields, articles, resources with
 * forms, colour spaces, images and fonts), and the three getters run in a
 * guarded frame. */
#ifndef FUZZ_QORM_COMMON_H
#define FUZZ_QORM_COMMON_H

#include "fuzz_jov_common.h"
#include "qorm.h"

namespace fuzzqorm {

// Builds a sample document in memory, opens documents together with a query context, and puts
// single paths to that context. Targets call open first, then ask once for each path, and delete
// the query before the document it reads. Errors thrown while opening the query or asking a path
// end in fuzzjov::guarded, so one bad path does not stop the next. The results of the getters are
// dropped, since only the reading itself is under test.
inline std::string stream(const std::string &dict, const std::string &data)
{
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
           "\nendstream";
}

inline std::string rich_pdf()
{
    // Slot n - 1 holds object n, because references count from 1. Numbers that get no body, 22 to
    // 29 and 32, stay null objects.
    std::vector<std::string> b(40, "null");
    auto at = [&](int n, const std::string &body) { b[(size_t) n - 1] = body; };
    at(1, "<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R/Names<</Dests 20 0 R>>"
          "/Dests<</named[3 0 R/Fit]>>/AcroForm<</Fields[30 0 R 33 0 R]>>/Threads[36 0 R]"
          "/PageLabels<</Nums[0<</S/r/St 4>>1<</S/A/P(x-)>>]>>/MarkInfo<</Marked true>>"
          "/Metadata 39 0 R>>");
    // MediaBox, Rotate and Resources stand only on this node, so object 3 has to inherit all
    // three, while object 4 replaces the rotation with 0.
    at(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 200 100]/Rotate 90"
          "/Resources 5 0 R>>");
    // B2 lacks the Type and Subtype that B1 has, and its Rect ends in a string, so reading rect[3]
    // meets something that is not a number.
    at(3, "<</Type/Page/Parent 2 0 R/Contents 6 0 R/Annots[9 0 R]/PieceInfo<</Kestro<</Private"
          "<</Blocks<</B1<</Type/Block/Name(B1)/Subtype/Text/Rect[10 20 60 40]>>"
          "/B2<</Name(B2)/Rect[1 2 3 (x)]>>>>>>>>>>>>");
    at(4, "<</Type/Page/Parent 2 0 R/Rotate 0/CropBox[5 5 100 90]/Contents[7 0 R 8 0 R]>>");
    at(5, "<</Font<</F1 11 0 R/F2 12 0 R>>/XObject<</X1 13 0 R/Im1 14 0 R>>"
          "/ColorSpace<</CS0[/Separation/Spot/DeviceCMYK 15 0 R]/CS1[/ICCBased 16 0 R]"
          "/CS2[/Indexed/DeviceRGB 1<0000FFFFFF00>]/CS3[/Pattern/DeviceRGB]>>"
          "/Pattern<</P1 17 0 R/P2<</PatternType 2/Shading 18 0 R>>>>/Shading<</Sh1 18 0 R>>"
          "/ExtGState<</G1<</CA 0.5>>>>/Properties<</MC1<</A 1>>>>>>");
    at(6, stream("", "/X1 Do /CS0 cs 1 scn 0 0 1 1 re f /Im1 Do /G1 gs /OC /MC1 BDC EMC /Sh1 sh"));
    at(7, stream("", "/CS1 cs 0 0 0 sc /CS2 CS 0 SC /P1 scn /CS3 cs /P2 scn"));
    at(8, stream("/Filter/AHx", "2F463220313220546620>"));
    at(9, "<</Type/Annot/Subtype/Text/Rect[0 0 1 1]/Contents(note)/A<</S/GoTo/D(a)>>>>");
    at(10, "<</Type/Outlines/First 19 0 R/Last 19 0 R/Count 1>>");
    at(11, "<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+Helvetica>>");
    at(12, "<</Type/Font/Subtype/Type0/BaseFont/Cid/Encoding/Identity-V/DescendantFonts"
           "[<</Subtype/CIDFontType0/FontDescriptor<</FontFile3 38 0 R>>>>]>>");
    at(13, stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</Font<</F1 11 0 R>>>>",
                  "BT /F1 12 Tf (x) Tj ET"));
    // Eight pixels of one bit make one byte, which is just what the two hex digits supply.
    at(14, stream("/Type/XObject/Subtype/Image/Width 8/Height 1/ImageMask true/Filter[/AHx]", "AA>"));
    at(15, "<</FunctionType 2/Domain[0 1]/C0[0 0 0 0]/C1[1 0 0 0]/N 1>>");
    at(16, stream("/N 3", "abcd"));
    // The pattern takes object 5 as its resources, and object 5 lists this pattern as P1, so a
    // walk through the resources meets a cycle here.
    at(17, stream("/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 5 5]/XStep 5/YStep 5"
                  "/Resources 5 0 R", "/F2 1 Tf 0 g"));
    at(18, "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 1]/Function 15 0 R>>");
    at(19, "<</Title(One)/Parent 10 0 R/Dest/named>>");
    // The root has only Kids, so a lookup must go down to the leaf. The leaf gives one destination
    // as a plain array and one as a dictionary with D; the annotation's (a) leads through it to
    // object 4, while the outline's /named uses the catalogue's older Dests dictionary.
    at(20, "<</Kids[21 0 R]>>");
    at(21, "<</Limits[(a)(b)]/Names[(a)[4 0 R/Fit](b)<</D[3 0 R/Fit]>>]>>");
    // The child sets neither FT nor V and takes both from this parent; its full name joins the two
    // partial names, a.b.
    at(30, "<</T(a)/FT/Tx/Ff 2/V(val)/Kids[31 0 R]>>");
    at(31, "<</T(b)/Parent 30 0 R/DA(/Helv 0 Tf)>>");
    // The two kids have no T of their own, so they are widgets of the one field r and not fields
    // below it.
    at(33, "<</T(r)/FT/Btn/Opt[(x)(y)]/Kids[34 0 R 35 0 R]>>");
    at(34, "<</Parent 33 0 R/Subtype/Widget>>");
    at(35, "<</Parent 33 0 R/Subtype/Widget>>");
    at(36, "<</Type/Thread/F 37 0 R>>");
    // The bead is its own successor, a ring of one, so a walk has to stop on returning to the
    // first bead.
    at(37, "<</Type/Bead/T 36 0 R/N 37 0 R/P 3 0 R/R[0 0 1 1]>>");
    at(38, stream("/Subtype/OpenType", "otf"));
    at(39, stream("/Type/Metadata/Subtype/XML", "<x/>"));
    at(40, "<</Title(Info title)>>");
    return fuzzjov::build_pdf(b, "/Info 40 0 R");
}

inline const char *api_string(jov_qorm *q, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const char *s = nullptr;
    // va_end has to run on the error path too, so the exception is caught, the list is closed, and
    // the same exception goes on to the caller's guard.
    try {
        s = jov_qorm_vgetstr(q, 1, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return s;
}

/* each getter over one path (never a format: fuzzed text is an argument) */
inline void ask(jov_qorm *q, const char *path, int how)
{
    fuzzjov::guarded([&] {
        // The low two bits choose the getter, and for streams the next two choose the options: 2
        // gives none, 6 and 14 convert to Unicode, and 10 keeps the filters. A caller that counts
        // how upwards therefore goes through all of these.
        switch (how % 4) {
        case 0: jov_qorm_getnum(q, "%s", path); break;
        case 1: jov_qorm_getstr(q, "%s", path); break;
        case 2: {
            int len;
            jov_qorm_getstream(q, &len, how & 4 ? "convert=unicode" : how & 8 ? "keepfilter=true" : "",
                               "%s", path);
            break;
        }
        default: api_string(q, "%s", path); break;
        }
    });
}

/* opens data with its query context; null when it does not open */
inline jov_qorm *open(jov *j, fuzzjov::memsrc *m, int mode, const char *password)
{
    if (!fuzzjov::open_memory(j, *m, JOV_REPAIR_AUTO, password))
        return nullptr;
    jov_qorm *q = jov_qorm_new(fuzzjov::core());
    jov_qorm_ctl ctl;
    jov_init_qormctl(&ctl);
    // On failure only the query made here is deleted; the document still belongs to the caller,
    // who deletes it whether or not a query came back.
    if (!fuzzjov::guarded([&] { jov_qorm_openjov(q, j, mode, &ctl); })) {
        jov_qorm_delete(q);
        return nullptr;
    }
    return q;
}

}  // namespace fuzzqorm

#endif
