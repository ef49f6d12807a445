/* libFuzzer target: the page-content scanner over arbitrary content.  The
 * bytes become the content of a page, of a Form XObject and of a tiling
 * pattern that the page's resources name; the scanner looks up every
 * resource an operator names and enters forms and patterns, or the
 * collector of used resources runs over the page.  The first byte chooses
 * two content streams, strict mode, repeated entering, a form without
 * resources and the collector. */
#include <set>

#include "fuzz_jov_common.h"
#include "jov_page.h"
#include "pdp_page.h"
#include "qorm_hlres.h"

namespace {

// Length is taken from the data itself, so it is right for any input; the newline before endstream
// is not counted.
std::string stream(const std::string &dict, const std::string &data)
{
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
           "\nendstream";
}

// Pulls instructions until the end of the content. Operators with a plain resource name only set
// cat and share the lookup at the bottom, while forms and patterns are also entered, so that the
// next instructions can come from inside them.
void walk(jov *j, pdp_page *pg, bool always)
{
    std::set<pdc_off_t> seen;
    int enters = 0;
    // Upper bound on the instructions taken, since nested forms can multiply a short content.
    for (int i = 0; i < 200000; i++) {
        int op = pdp_page_get_instr(pg);
        if (op == pdp_tok_eof)
            break;
        if (op == pdp_tok_endxobj)
            continue;
        int cat = -1;
        switch (op) {
        case pdp_tok_Tf: cat = pdp_res_font; break;
        case pdp_tok_gs: cat = pdp_res_extgstate; break;
        case pdp_tok_sh: cat = pdp_res_shading; break;
        case pdp_tok_cs:
        case pdp_tok_CS: cat = pdp_res_colorspace; break;
        case pdp_tok_BDC:
        case pdp_tok_DP:
            // The second operand may be an inline dictionary instead of a name, and only a name
            // can be looked up.
            if (pdp_page_type(pg, 1) == pdp_tok_name)
                fuzzjov::guarded([&] { pdp_page_goto_res(pg, pdp_res_properties, pdp_page_cptr(pg, 1)); });
            break;
        case pdp_tok_Do:
            fuzzjov::guarded([&] {
                jov_fileloc loc;
                if (!pdp_page_goto_res(pg, pdp_res_xobject, pdp_page_cptr(pg, 0)))
                    return;
                // Reads the position that the successful lookup has just moved to, so nothing may
                // move the source in between. Its offset identifies the form.
                jov_src_get_loc(j, &loc);
                // While always holds and enters is below 100, the test stops early and the offset
                // is not recorded. A form that draws itself is thus entered 100 times, once more
                // when its offset is first inserted, and then no more. Without always, each offset
                // is entered once, which ends the recursion.
                if ((always && enters < 100) || seen.insert(loc.offset).second) {
                    enters++;
                    pdp_page_enter_xobj(pg, &loc);
                }
            });
            break;
        case pdp_tok_scn:
        case pdp_tok_SCN:
            fuzzjov::guarded([&] {
                int n = pdp_page_argc(pg);
                // The pattern name comes last, after any colour components. The test for n < 1
                // keeps the index from becoming -1, and a plain colour without a name is left
                // alone.
                if (n < 1 || pdp_page_type(pg, n - 1) != pdp_tok_name)
                    return;
                if (!pdp_page_goto_res(pg, pdp_res_pattern, pdp_page_cptr(pg, n - 1)))
                    return;
                jov_fileloc loc;
                jov_src_get_loc(j, &loc);
                // Same rule as for forms; enters and seen are shared with them, so the limit of
                // 100 covers both together.
                if ((always && enters < 100) || seen.insert(loc.offset).second) {
                    enters++;
                    pdp_page_enter_pattern(pg);
                }
            });
            break;
        default: break;
        }
        if (cat >= 0)
            fuzzjov::guarded([&] { pdp_page_goto_res(pg, cat, pdp_page_cptr(pg, 0)); });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The lower limit also keeps size - 1 below from wrapping.
    if (size < 1 || size > 65536)
        return 0;
    int flags = data[0];
    std::string content(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string contents = "5 0 R";
    std::string first = content, second;
    // The cut falls at half the bytes, even inside a token: 7 bytes become 3 and 4. Forms and
    // patterns still get the content uncut.
    if (flags & 1) {
        first = content.substr(0, content.size() / 2);
        second = content.substr(content.size() / 2);
        contents = "[5 0 R 11 0 R]";
    }
    std::string formres = (flags & 8) ? "" : "/Resources 4 0 R";
    // The entry at index i is referred to as object i + 1: the resources at index 3 are object 4,
    // the form at index 6 is object 7. A new entry belongs at the end, or the references must be
    // renumbered. The form and the tiling pattern use the page's resources, which name them in
    // turn, so content can enter itself.
    std::vector<std::string> bodies = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources 4 0 R/Contents " + contents + ">>",
        "<</Font<</F1 6 0 R>>/XObject<</X1 7 0 R/Im1 8 0 R>>/Pattern<</P1 9 0 R/P2 12 0 R>>"
        "/ExtGState<</G1<</LW 1>>>>/ColorSpace<</CS1[/Separation/Spot/DeviceCMYK 10 0 R]>>"
        "/Properties<</MC1<</A 1>>>>/Shading<</Sh1<</ShadingType 2/ColorSpace/DeviceRGB>>>>>>",
        stream("", first),
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        stream("/Type/XObject/Subtype/Form/BBox[0 0 10 10]" + formres, content),
        stream("/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/ColorSpace/DeviceGray", "x"),
        stream("/Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 5 5]/XStep 5/YStep 5"
               "/Resources 4 0 R", content),
        "<</FunctionType 2/Domain[0 1]/C0[0 0 0 0]/C1[1 0 0 0]/N 1>>",
        stream("", second),
        "<</PatternType 2/Shading<</ShadingType 2/ColorSpace/DeviceRGB>>>>",
    };
    std::string pdf = fuzzjov::build_pdf(bodies);
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{reinterpret_cast<const std::uint8_t *>(pdf.data()), pdf.size(), 0};
    if (fuzzjov::open_memory(j, m, JOV_REPAIR_AUTO, nullptr, (flags & 2) != 0)) {
        // With the collector chosen, walk does not run and the flag for repeated entering has no
        // effect.
        if (flags & 16) {
            qorm_rctx *rc = qorm_rctx_new(j);
            fuzzjov::guarded([&] { qorm_collect_hlres(rc); });
            /* a second run finds the page done or scans it again */
            fuzzjov::guarded([&] { qorm_collect_pg_hlres(rc, 0); });
            qorm_rctx_delete(rc);
        } else fuzzjov::guarded([&] {
            jov_pg *pg = jov_get_page(j, 1);
            pdp_page *pp = pdp_page_new(j, pg);
            if (pp == nullptr)
                return;
            try {
                walk(j, pp, (flags & 4) != 0);
            } catch (...) {
                // The page reader is released here before the exception goes on to the guard
                // around this block, since the normal deletion below is then skipped.
                pdp_page_delete(pp);
                throw;
            }
            pdp_page_delete(pp);
        });
    }
    jov_delete(j);
    return 0;
}
