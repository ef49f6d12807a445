/* Documents of real producers (made once with them; see
 * tests/data/producers/make.sh): every page is placed, and the output
 * passes qpdf, Ghostscript and MuPDF and renders like its source. */
#include "place_testkit.h"

namespace {

const char *producers[] = {
    "xetex-letter",    /* xdvipdfmx: one-element content arrays */
    "pdftex-letter",   /* pdfTeX */
    "groff-memo",      /* gropdf */
    "ps2pdf-card",     /* Ghostscript */
    "cairo-chart",     /* cairo */
    "writer-sheet",    /* LibreOffice Writer */
};

}  // namespace

TEST(Producers, EveryPagePlacedAndRenderedLikeItsSource)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm") || !have_tool("mutool") || !have_tool("gs"))
        GTEST_SKIP() << "qpdf, poppler, MuPDF or Ghostscript missing";
    TempDir dir;
    for (const char *name : producers) {
        SCOPED_TRACE(name);
        std::string in = std::string(KESTRO_TEST_DATA) + "/producers/" + name + ".pdf";
        std::string out = dir.file(std::string(name) + ".pdf");
        EXPECT_TRUE(placed_like_source(in, out));
        EXPECT_TRUE(gs_ok(out));
        EXPECT_TRUE(mutool_ok(out));
    }
}
