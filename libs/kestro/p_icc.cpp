/* ICC profiles, output intents and the colour rules of PDF/X and PDF/A. */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "p_color.h"
#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_iccread.h"
#include "p_page.h"
#include "p_params.h"
#include "p_xmp.h"
#include "pc_file.h"
#include "pc_md5.h"
#include "pc_resource.h"
#include "pc_util.h"

namespace {

// The registry name put into the output intent for the standard conditions in the table, and also
// for conditions that come from a StandardOutputIntent resource.
#define REGISTRY "http://www.color.org"

// A printing condition known by name. With it an output intent can be written without a profile
// file: identifier and condition describe the intent, registry names where it is registered, and
// info is the address listed first when the profile is only referenced.
struct pdf_standardintent {
    const char *identifier;
    const char *condition;
    const char *registry;
    const char *info;
};

// Searched from the top by find_standard_intent, with the identifier as key, so identifiers must
// be unique. An intent taken from here without a profile is recorded as having four components; a
// condition for another number of inks would not fit that code.
const pdf_standardintent pdf_standardintents[] = {
    {"CGATS TR 001",
     "SWOP (Publication) printing in USA",
     REGISTRY, "http://www.color.org"},
    {"CGATS TR 002",
     "SNAP printing in USA",
     REGISTRY, "http://www.color.org"},
    {"CGATS TR 003",
     "SWOP proofing and printing on U.S. Grade 3 coated publication paper",
     REGISTRY, "http://www.color.org"},
    {"CGATS TR 005",
     "SWOP proofing and printing on U.S. Grade 5 coated publication paper",
     REGISTRY, "http://www.color.org"},
    {"CGATS TR 006",
     "GRACoL proofing and printing on U.S. Grade 1 coated paper",
     REGISTRY, "http://www.color.org"},
    {"EUROSB104",
     "Offset printing, according to Eurostandard System Brunner specification, within ISO 12647-2:2004 tolerances, paper type coated/semi-matte, 115 g/m2, TVI 15%, screen ruling 60 L/cm, for further information see documentation.",
     REGISTRY, "http://www.systembrunner.ch"},
    {"EUROSB204",
     "Offset printing, according to Eurostandard System Brunner specification, within ISO 12647-2:2004 tolerances, LWC woodpulp paper, 80 g/m2, TVI 15%, screen ruling 60 L/cm, for further information see documentation.",
     REGISTRY, "http://www.systembrunner.ch"},
    {"FOGRA27",
     "ISO/DIS 12647-2:2004, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 1 or 2 (gloss or matte coated offset, 115 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA28",
     "ISO/DIS 12647-2:2004, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 3 (coated web, 60 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA29",
     "ISO/DIS 12647-2:2004, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 4 (uncoated white offset, 120 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA30",
     "ISO/DIS 12647-2:2004, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 5 (uncoated, slightly yellowish, offset, 115 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA31",
     "ISO/DIS 12647-2:2003, Continuous forms printing according to ISO 12647-2, positive plates, paper type 2 (matt coated offset, 115 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA32",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, positive plates, paper type 4 (white uncoated offset, 80 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA33",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, positive plates, paper type 2 (matte coated offset, 115 g/m2), screen frequency 54/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA34",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, positive plates, paper type 4 (white uncoated offset, 120 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA35",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, negative plates, paper type 2 (matte coated offset, 115 g/m2), screen frequency 54/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA36",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, negative plates, paper type 4 (white uncoated offset, 120 g/m2), screen frequency 54/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA37",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, negative plates, paper type 2 (matte coated offset, 115 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA38",
     "ISO/DIS 12647-2:2004, Continuous forms printing according to ISO 12647-2, negative plates, paper type 4 (white uncoated offset, 120 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA39",
     "ISO 12647-2:2004 / Amd 1, Offset commercial and specialty printing according to ISO 12647-2, paper type 1 or 2 (gloss or matte coated offset, 115 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA40",
     "ISO 12647-2:2004, Offset commercial and specialty printing according to ISO 12647-2, super calendered (SC) paper, 60 g/m2, screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA41",
     "ISO 12647-2:2004, Offset printing according to ISO 12647-2, paper type MFC (machine finished coated), tone value increase curves B (CMY) and C (K).",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA42",
     "ISO 12647-2:2004, Offset printing according to ISO 12647-2, paper type SNP (Standard Newsprint), tone value increase curves C (CMY) and D (K).",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA43",
     "ISO 12647-2:2004/Amd1, Offset printing according to ISO 12647-2, paper type 1 or 2 (coated art) 115 g/m2 non-periodic screening, tone value increase curves F (CMYK).",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA44",
     "ISO 12647-2:2004/Amd1, Offset printing according to ISO 12647-2, paper type 4 (uncoated white) 115 g/m2 non-periodic screening, tone value increase curves F (CMYK).",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA45",
     "ISO 12647-2:2004, Heatset web offset printing according to ISO 12647-2, improved light-weight coated (LWC), 60 l/cm",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA46",
     "ISO 12647-2, Heatset web offset printing according to ISO 12647-2:2004, standard light-weight coated (LWC), 60 l/cm",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA47",
     "ISO 12647-2, Sheetfed offset printing according to ISO 12647-2:2004 / Amd 1, uncoated white (paper type 4), 115 gsm, 60 l/cm",
     REGISTRY, "http://www.fogra.org"},
    {"IFRA26",
     "ISO/DIS 12647-3:2004, Coldset offset printing, contact exposed negative acting plates or computer to plate (tone value increase of 26%), newsprint, screen ruling 40 lines per cm.",
     REGISTRY, "http://www.ifra.com"},
    {"IFRA30",
     "ISO/DIS 12647-3:2004, Coldset offset printing, contact exposed negative acting plates or computer to plate (tone value increase of 30%), newsprint, screen ruling 40 lines per cm. (Principally applicable to the USA).",
     REGISTRY, "http://www.ifra.com"},
    {"JC200103",
     "Japan Color 2001 Coated: ISO 12647-2:2004, sheet-fed offset printing, positive plates, paper type 3, (coated, 105 gsm), screen frequency 69/cm.",
     REGISTRY, "http://www.japancolor.jp"},
    {"JC200104",
     "Japan Color 2001 Uncoated: ISO 12647-2:2004, sheet-fed offset printing, positive plates, paper type 4, (uncoated, 105 gsm), screen frequency 69/cm.",
     REGISTRY, "http://www.japancolor.jp"},
    {"JCN2002",
     "Japan Color 2002 for Newspaper Printing: ISO/DIS 12647-3:2004, coldset offset printing, negative plates, newsprint, screen frequency 39/cm.",
     REGISTRY, "http://www.japancolor.jp"},
    {"JCW2003",
     "Japan Color 2003 for Web Offset: ISO 12647-2:2004, heat-set web offset printing, positive plates, paper type 3, (coated, 70 gsm), screen frequency 69/cm.",
     REGISTRY, "http://www.japancolor.jp"},
    {"IFRA22",
     "Coldset offset printing, computer to plate (tone value increase of 22%), newsprint, screen ruling 40 lines per cm.",
     REGISTRY, "http://www.ifra.com"},
    {"IFRA28",
     "ISO 12647-3:1998+, Coldset offset printing, contact exposed negative acting plates (tone value increase of 28%), newsprint, screen ruling 40 lines per cm.",
     REGISTRY, "http://www.ifra.com"},
    {"FOGRA11",
     "ISO 12647-2:2003+, Offset commercial and speciality printing according to ISO 12647-2, positive acting plates, paper type 1 or 2 (gloss or matte coated offset), 115 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA12",
     "ISO 12647-2:2003+, Offset commercial and speciality printing, positive plates, paper type 3 (light weight coated, 65 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA13",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 4 (uncoated white offset, 120 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA14",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 5 (uncoated, slightly yellowish, 120 g/m2), screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA15",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, surface as paper type 1 or 2 (gloss or matte coated offset) but 170 g/m\xB2" ", screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA16",
     "ISO 12647-2:2003+, Offset commercial and speciality printing, positive plates, surface as paper type 3 (coated web) but 170 g/m2, screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA17",
     "ISO 12647-2:2003+. Offset commercial and specialty printing according to ISO 12647-2, positive plates, surface as paper type 4 (uncoated white offset) but 170 g/m2, screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA18",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, surface as paper type 5 (uncoated, slightly yellowish offset) but 170 g/m2, screen frequency 60/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA19",
     "ISO 12647-2:2003+, Offset commercial and speciality printing according to ISO 12647-2, positive acting plates, paper type 1 or 2 (gloss or matte coated offset), 115 g/m2), screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA20",
     "ISO 12647-2:2003+, Offset commercial and speciality printing, positive plates, paper type 3 (light weight coated, 65 g/m2), screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA21",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 4 (uncoated white offset, 120 g/m2), screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA22",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, paper type 5 (uncoated, slightly yellowish, 120 g/m2), screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA23",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, surface as paper type 1 or 2 (gloss or matte coated offset) but 170 g/m\xB2" ", screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA24",
     "ISO 12647-2:2003+, Offset commercial and speciality printing, positive plates, surface as paper type 3 (coated web) but 170 g/m2, screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA25",
     "ISO 12647-2:2003+. Offset commercial and specialty printing according to ISO 12647-2, positive plates, surface as paper type 4 (uncoated white offset) but 170 g/m2, screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
    {"FOGRA26",
     "ISO 12647-2:2003+, Offset commercial and specialty printing according to ISO 12647-2, positive plates, surface as paper type 5 (uncoated, slightly yellowish offset) but 170 g/m2, screen frequency 70/cm.",
     REGISTRY, "http://www.fogra.org"},
};

// The comparison is exact, including case and blanks: "FOGRA39" is found, "fogra39" is not. The
// result points into the constant table, so it stays valid and must not be freed.
const pdf_standardintent *find_standard_intent(const char *name)
{
    for (const pdf_standardintent &s : pdf_standardintents)
        if (std::strcmp(s.identifier, name) == 0)
            return &s;
    return nullptr;
}

// Checks handles given by the client. Slot 0 is reserved for the output intent and refused here,
// although profile_at accepts it for internal use.
pdc_bool check_icc_handle(PDF *p, int handle)
{
    pdf_color_state &st = pdf_colors(p);
    return handle >= 1 && handle < static_cast<int>(st.profiles.size()) &&
           st.profiles[static_cast<size_t>(handle)].in_use;
}

// Gives null for a handle out of range, but does not look at in_use; callers for which that
// matters test it themselves. The pointer goes stale when a profile is added, because
// pdf_parse_icc may then move the whole vector.
pdf_iccprofile *profile_at(PDF *p, int h)
{
    pdf_color_state &st = pdf_colors(p);
    if (h < 0 || h >= static_cast<int>(st.profiles.size()))
        return nullptr;
    return &st.profiles[static_cast<size_t>(h)];
}

int document_compatibility(PDF *p)
{
    // The document record, when there is one, overrides the value kept directly in the document.
    return p->document->record != nullptr ? p->document->record->compatibility : p->document->compatibility;
}

// Appends one code point as one to four bytes. U+00B2, for example, falls in the second range:
// 0xC0 | 2 gives C2 and 0x80 | 0x32 gives B2. There is no upper check; the callers here stay
// within 0x10FFFF.
void append_utf8(std::string &s, unsigned cp)
{
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Each Latin-1 byte has the same number as its Unicode code point, so no table is needed. The loop
// variable must be unsigned, or bytes from 0x80 on would turn into huge code points.
std::string latin1_to_utf8(const std::string &in)
{
    std::string s;
    for (unsigned char c : in)
        append_utf8(s, c);
    return s;
}

/* UTF-16 units up to the first zero, unpaired surrogates as U+FFFD */
std::string utf16_to_utf8(const std::vector<std::uint16_t> &u)
{
    std::string s;
    for (size_t i = 0; i < u.size() && u[i] != 0; i++) {
        unsigned c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The second unit is used up here, hence the extra step of the index.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(s, c);
    }
    return s;
}

/* a prepared message: raised with raise, else -1 */
int failed(PDF *p, pdc_bool raise)
{
    // With raise set, control leaves through the exception; otherwise the message stays stored and
    // the -1 is passed up as an invalid handle.
    if (raise)
        pdc_rethrow(p->core);
    return -1;
}

}  // namespace

void pdf_register_icc_handle_check(PDF *p)
{
    pdf_register_handle_check(p, PDC_OT_ICCPROFILEHANDLE, check_icc_handle);
}

/* ---- queries ---- */

int pdf_get_icc_components(PDF *p, int iccprofile)
{
    pdf_iccprofile *r = profile_at(p, iccprofile);
    // Zero stands for an invalid handle, which no loaded profile has as its component count.
    return r != nullptr ? r->components : 0;
}

pdc_id pdf_get_icc_id(PDF *p, int iccprofile)
{
    pdf_iccprofile *r = profile_at(p, iccprofile);
    return r != nullptr ? r->obj_id : PDC_BAD_ID;
}

const double *pdf_get_icc_ranges(PDF *p, int iccprofile)
{
    pdf_iccprofile *r = profile_at(p, iccprofile);
    // Pairs of minimum and maximum, one pair for each component, so an RGB profile has six values.
    // The array still belongs to the profile.
    return (r != nullptr && !r->ranges.empty()) ? r->ranges.data() : nullptr;
}

// Returns 0 without an output intent, so the comparisons with 1, 3 and 4 in the conformance rules
// simply fail. The count is also valid for a standard intent named without a profile, which is
// recorded as 4.
int pdf_get_outputintent_components(PDF *p)
{
    pdf_iccprofile *r = profile_at(p, 0);
    return (r != nullptr && r->in_use) ? r->components : 0;
}

const pdf_iccprofile *pdf_get_outputintent(PDF *p)
{
    pdf_iccprofile *r = profile_at(p, 0);
    return (r != nullptr && r->in_use) ? r : nullptr;
}

// Stricter than pdf_get_outputintent: the intent must also have a profile in the file. One given
// only by a standard name has in_use set but written false, and gives false here.
pdc_bool pdf_has_icc_outputintent(PDF *p)
{
    pdf_iccprofile *r = profile_at(p, 0);
    return r != nullptr && r->in_use && r->written;
}

void pdf_define_outprof_state(PDF *p)
{
    pdf_color_state &st = pdf_colors(p);
    // Only the undecided state -1 is changed; a component count already set by an output intent is
    // kept.
    if (st.outprof_state == -1)
        st.outprof_state = 0;
}

// Puts two decimal digits into one byte, one in each half: 42 becomes 4 << 4 | 2 = 0x42. Above 99
// the tens would no longer fit in four bits, so such values raise an error.
int pdf_bin_to_bcd(PDF *p, int value)
{
    if (value < 0 || value > 99)
        pdf_raise<PDC_E_INT_ASSERT>(p->core, "p_icc.cpp",
                                    pdc_errprintf(p->core, "%d", __LINE__));
    return ((value / 10) << 4) | (value % 10);
}

// Yields 16 bytes that identify a profile, so that pdf_parse_icc can tell whether two CMYK
// profiles are the same. An id present in the header is used; otherwise the MD5 digest of the
// profile is formed, leaving out the fields that may vary.
void pdf_compute_pdfx_icc_id(PDF *p, const unsigned char *data, size_t length,
                             unsigned char out[16])
{
    pdc_core *pdc = p->core;
    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    // Without a full header the fixed offsets below would lie beyond the data, so the digest
    // simply covers whatever bytes there are.
    if (length < 128) {
        pdc_logg_cond(pdc, 2, trc_api, "\tICC profile id: broken profile, header too short\n");
        pdc_MD5_Update(&ctx, data, length);
        pdc_MD5_Final(out, &ctx);
        return;
    }
    bool zero = true;
    // Bytes 84 to 99 hold the profile id of the header; all zero means that none was computed.
    for (int i = 84; i < 100; i++)
        if (data[i] != 0)
            zero = false;
    if (!zero) {
        pdc_logg_cond(pdc, 2, trc_api, "\tICC profile id: using id from profile\n");
        std::memcpy(out, data + 84, 16);
        return;
    }
    pdc_logg_cond(pdc, 2, trc_api, "\tICC profile id: recomputed\n");
    // The data is const, so the fields are blanked in a copy of the header. Flags (44), rendering
    // intent (64) and the id itself (84) count as zero in the digest, so profiles that differ only
    // there get the same id.
    unsigned char head[128];
    std::memcpy(head, data, 128);
    std::memset(head + 44, 0, 4);
    std::memset(head + 64, 0, 4);
    std::memset(head + 84, 0, 16);
    // Header copy and remainder go into the same context one after the other, which gives the
    // digest of the whole profile without copying all of it.
    pdc_MD5_Update(&ctx, head, 128);
    pdc_MD5_Update(&ctx, data + 128, length - 128);
    pdc_MD5_Final(out, &ctx);
}

/* ---- conformance rules ---- */

pdc_bool pdf_check_pdfx_colorspace_rec(PDF *p, const pdf_colorspace &cs)
{
    pdc_core *pdc = p->core;
    pdf_color_state &st = pdf_colors(p);
    // Without PDF/X every colour space passes. Otherwise false means that a message has been
    // stored but not raised; the caller decides what to do with it.
    if (p->document->pdfx == 0)
        return pdc_true;
    int oi = pdf_get_outputintent_components(p);
    switch (cs.type) {
    case DeviceGray:
        // Gray is accepted with a gray or a CMYK output intent, or when a default gray profile has
        // been set. An RGB intent alone does not do here, unlike under the PDF/A rules below.
        if (pdf_is_pdfx345(p) && !(oi == 4 || oi == 1 || st.defaults[0] >= 0)) {
            pdc_set_errmsg<PDF_E_IMG_REQ_DEFAULT>(pdc, "Gray");
            return pdc_false;
        }
        return pdc_true;
    case DeviceRGB:
        // Ruled out altogether, so no output intent or default colour space can help.
        if (pdf_is_pdfx1a(p)) {
            pdc_set_errmsg<PDF_E_RGB_IMG_NOT>(pdc);
            return pdc_false;
        }
        if (pdf_is_pdfx345(p) && !(oi == 3 || st.defaults[1] >= 0)) {
            pdc_set_errmsg<PDF_E_IMG_REQ_DEFAULT>(pdc, "RGB");
            return pdc_false;
        }
        return pdc_true;
    case DeviceCMYK:
        if (pdf_is_pdfx345(p) && !(oi == 4 || st.defaults[2] >= 0)) {
            pdc_set_errmsg<PDF_E_IMG_REQ_DEFAULT>(pdc, "CMYK");
            return pdc_false;
        }
        return pdc_true;
    case Lab:
    case ICCBased:
        if (pdf_is_pdfx1a(p)) {
            if (cs.type == Lab)
                pdc_set_errmsg<PDF_E_COLOR_NOT_ALLOWED>(pdc, "Lab");
            else
                pdc_set_errmsg<PDF_E_ICCBASED_IMG_NOT>(pdc);
            return pdc_false;
        }
        // A component count is not enough for device-independent colour. With a standard intent
        // named but not embedded, DeviceCMYK passes above because the count is 4, while Lab fails
        // here because no profile was written.
        if (pdf_is_pdfx345(p) && !pdf_has_icc_outputintent(p)) {
            pdc_set_errmsg<PDF_E_PANTONE_HKS_ICC>(pdc);
            return pdc_false;
        }
        return pdc_true;
    case Indexed:
        // An Indexed space is as good as its base, whose slot is held in cs.word. For an ICCBased
        // space the same member holds a profile handle, so the type must be known before it is
        // used.
        return pdf_check_pdfx_colorspaces(p, cs.word);
    case Separation:
        // The alternate space is what gets checked, as it describes the colour where the
        // separation itself is not available.
        return pdf_check_pdfx_colorspaces(p, cs.alternate.cs);
    case PatternCS:
        return pdc_true;
    default:
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, "pdf_check_pdfx_colorspaces", "-1",
                                             pdc_errprintf(pdc, "%d", cs.type));
    }
}

pdc_bool pdf_check_pdfa_colorspace_rec(PDF *p, const pdf_colorspace &cs, pdc_bool page_defaults)
{
    pdc_core *pdc = p->core;
    pdf_color_state &st = pdf_colors(p);
    if (p->document->pdfa == 0)
        return pdc_true;
    int oi = pdf_get_outputintent_components(p);
    // A default counts only where the caller says that page defaults apply. A negative entry means
    // that none was set.
    auto has_default = [&](int i) { return page_defaults && st.defaults[i] >= 0; };
    switch (cs.type) {
    case DeviceGray:
        // Gray passes with any of the three kinds of output intent, while RGB and CMYK below need
        // the one with matching components.
        if (!(oi == 1 || oi == 3 || oi == 4 || has_default(0))) {
            pdc_set_errmsg<PDF_E_COLOR_SPACE_REQ>(pdc, "Gray");
            return pdc_false;
        }
        return pdc_true;
    case DeviceRGB:
        if (!(oi == 3 || has_default(1))) {
            pdc_set_errmsg<PDF_E_COLOR_SPACE_REQ>(pdc, "RGB");
            return pdc_false;
        }
        return pdc_true;
    case DeviceCMYK:
        if (!(oi == 4 || has_default(2))) {
            pdc_set_errmsg<PDF_E_COLOR_SPACE_REQ>(pdc, "CMYK");
            return pdc_false;
        }
        return pdc_true;
    case Lab: case ICCBased: case PatternCS:
        return pdc_true;
    case Indexed:
        return pdf_check_pdfa_colorspaces(p, cs.word);
    case Separation: {
        /* the alternate stands for the colour wherever the Separation is
         * used, where no page's default colour space reaches */
        const pdf_colorspace *alt = pdf_get_colorspace(p, cs.alternate.cs);
        if (alt == nullptr)
            pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, "pdf_check_pdfa_colorspaces",
                                                 pdc_errprintf(pdc, "%d", cs.alternate.cs), "-1");
        // Passes false, so that a default colour space can no longer rescue the alternate; only
        // the output intent counts then.
        return pdf_check_pdfa_colorspace_rec(p, *alt, pdc_false);
    }
    default:
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, "pdf_check_pdfa_colorspaces", "-1",
                                             pdc_errprintf(pdc, "%d", cs.type));
    }
}

// The form for callers that have a slot number. It looks up the colour space and applies the rules
// to it, and the recursion for Indexed and Separation comes back through here, so nested spaces
// are resolved step by step.
pdc_bool pdf_check_pdfx_colorspaces(PDF *p, int index)
{
    const pdf_colorspace *cs = pdf_get_colorspace(p, index);
    if (cs == nullptr)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(p->core, "pdf_check_pdfx_colorspaces",
                                             pdc_errprintf(p->core, "%d", index), "-1");
    return pdf_check_pdfx_colorspace_rec(p, *cs);
}

pdc_bool pdf_check_pdfa_colorspaces(PDF *p, int index)
{
    const pdf_colorspace *cs = pdf_get_colorspace(p, index);
    if (cs == nullptr)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(p->core, "pdf_check_pdfa_colorspaces",
                                             pdc_errprintf(p->core, "%d", index), "-1");
    return pdf_check_pdfa_colorspace_rec(p, *cs);
}

/* ---- ICCBased and Default colour spaces ---- */

void pdf_add_iccbasedcolor(PDF *p, int type, int iccprofile)
{
    pdc_core *pdc = p->core;
    static const char *const nm[3] = {"ICCBasedGray", "ICCBasedRGB", "ICCBasedCMYK"};
    static const char *const kind[3] = {"gray", "RGB", "CMYK"};
    static const int comps[3] = {1, 3, 4};
    // Has to come first, because type is the index into the three tables and into the array in the
    // state.
    if (type < 0 || type > 2)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, "pdf_add_iccbasedcolor",
                                             pdc_errprintf(pdc, "%d", type), "-1");
    // Also makes sure that profile_at below gives a valid pointer, and keeps out handle 0, the
    // output intent.
    pdf_check_handle(p, iccprofile, PDC_OT_ICCPROFILEHANDLE);
    if (pdf_is_pdfx345(p) && !pdf_has_icc_outputintent(p))
        pdf_raise<PDF_E_PANTONE_HKS_ICC>(pdc);
    if (pdf_is_pdfx1a(p))
        pdf_raise<PDF_E_COLOR_NOT_ALLOWED>(pdc, nm[type]);
    pdf_iccprofile *r = profile_at(p, iccprofile);
    // The profile must have exactly the component count of the requested kind: setting ICCBasedRGB
    // with a CMYK profile compares 4 with 3 and raises an error.
    if (r->components != comps[type])
        pdf_raise<PDF_E_ICC_PROF_NOT>(pdc, pdc_errprintf(pdc, "%.*s", 256, r->name.c_str()),
                                      kind[type]);
    pdf_colorspace cs;
    cs.type = ICCBased;
    cs.word = iccprofile;
    // What is stored is the slot of the new colour space. The defaults array in
    // pdf_set_default_colorspace holds profile handles instead, so the two must not be mixed up.
    pdf_colors(p).iccbased[type] = pdf_add_colorspace(p, cs, pdc_false);
}

int pdf_get_iccbasedcolor(PDF *p, int type)
{
    if (type < 0 || type > 2)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(p->core, "pdf_get_iccbasedcolor",
                                             pdc_errprintf(p->core, "%d", type), "-1");
    return pdf_colors(p).iccbased[type];
}

// Records the profile that stands in for a device colour space. From then on the PDF/X and PDF/A
// checks accept the matching device space, even without a suitable output intent.
void pdf_set_default_colorspace(PDF *p, int type, int iccprofile)
{
    pdc_core *pdc = p->core;
    static const char *const nm[3] = {"ICCBasedGray", "ICCBasedRGB", "ICCBasedCMYK"};
    static const char *const sh[3] = {"Gray", "RGB", "CMYK"};
    static const char *const cn[3] = {"1", "3", "4"};
    static const int comps[3] = {1, 3, 4};
    if (type < 0 || type > 2)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(pdc, "pdf_set_default_colorspace",
                                             pdc_errprintf(pdc, "%d", type), "-1");
    pdf_check_handle(p, iccprofile, PDC_OT_ICCPROFILEHANDLE);
    if (pdf_is_pdfx1a(p))
        pdf_raise<PDF_E_COLOR_NOT_ALLOWED>(pdc, nm[type]);
    if (profile_at(p, iccprofile)->components != comps[type])
        pdf_raise<PDF_E_SETTING_DEFAULT_REQ>(pdc, sh[type], cn[type]);
    // Handles start at 1, so any value stored here passes the test for >= 0 in the conformance
    // rules.
    pdf_colors(p).defaults[type] = iccprofile;
}

int pdf_get_default_colorspace(PDF *p, int type)
{
    if (type < 0 || type > 2)
        pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(p->core, "pdf_get_default_colorspace",
                                             pdc_errprintf(p->core, "%d", type), "-1");
    return pdf_colors(p).defaults[type];
}

/* ---- profiles ---- */

void pdf_write_iccprofile(PDF *p, int handle)
{
    pdf_iccprofile *r = profile_at(p, handle);
    // Makes a repeated call harmless: a profile goes into the file once, and later uses refer to
    // obj_id.
    if (r == nullptr || r->written)
        return;
    bool page = pdf_get_scope(p) == pdf_state_page;
    // An object cannot be started inside the page's open content stream. The section is closed
    // first and a new one is begun after the profile.
    if (page)
        pdf_end_contents_section(p);
    pdc_output *out = p->output;
    pdf_color_state &st = pdf_colors(p);
    // The metadata becomes an object of its own and must be complete before the profile stream
    // begins, which then only refers to it. Clearing the pointer afterwards keeps the packet from
    // being attached to the next profile too.
    const pdc_id metadata_id = pdf_write_metadata(p, st.loading_metadata, nullptr, 0, pdc_false);
    st.loading_metadata = nullptr;
    r->written = true;
    r->obj_id = pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID,
                                     PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_printf(out, "/N %d", r->components);
    pdc_puts(out, "/Range[");
    for (double v : r->ranges)
        pdc_printf(out, "%f ", v);
    pdc_puts(out, "]");
    pdf_write_metadata_entry(p, metadata_id);
    pdc_begin_stream_data(out);
    // The bytes are borrowed from the caller, whose buffer must live until this call. The two
    // members are reset right after, because most callers drop the buffer on return.
    pdc_write(out, r->data_while_loading, r->length_while_loading);
    pdc_end_stream_obj(out);
    r->data_while_loading = nullptr;
    r->length_while_loading = 0;
    if (page)
        pdf_begin_contents_section(p);
}

// Checks a profile and enters it in the state without writing it. Every check comes before the
// table of profiles is touched, so a refused profile leaves an existing output intent and all
// handles unchanged. The data is not copied, so the caller must write the profile or clear the
// pointers before its buffer goes away.
int pdf_parse_icc(PDF *p, const unsigned char *data, size_t length, const char *name,
                  const char *condition, const char *registry, int usage, pdc_bool embedded,
                  pdc_bool standard, pdc_bool raise)
{
    pdc_core *pdc = p->core;
    pdf_color_state &st = pdf_colors(p);
    // Only changes the wording of the messages, to say that the profile was found inside another
    // file.
    const char *in = embedded ? "in " : "";
    const char *cname = pdc_errprintf(pdc, "%.*s", 256, name);
    bool outputintent = usage == 1;

    pdf_icc_file file;
    file.start = data;
    file.end = length;
    pdf_icc_reader profile;
    if (profile.read(&file, 0) != 0) {
        if (profile.errmsg()[0] != 0)
            pdc_set_errmsg<PDF_E_ICC_READ_REASON>(pdc, in, cname, profile.errmsg());
        else
            pdc_set_errmsg<PDF_E_ICC_READ>(pdc, in, cname);
        return failed(p, raise);
    }
    const icmHeader &h = profile.header;

    int compat = document_compatibility(p);
    // The limit is the highest profile version, times ten, for the PDF version. Profile 4.2 gives
    // 42, which is above 29 and refused below PDF 1.5, but fits under 49 from there on. Below PDF
    // 1.3 the limit of -1 refuses every profile.
    int limit = compat < PDF_1_3 ? -1 : compat < PDF_1_5 ? 29 : 49;
    if (h.majv * 10 + h.minv > limit) {
        pdc_set_errmsg<PDF_E_ICC_PROF_VERSION>(pdc, cname,
                                               pdc_errprintf(pdc, "%d.%d", h.majv, h.minv),
                                               pdc_get_pdf_fullversion(compat));
        return failed(p, raise);
    }

    // Printer profiles pass for every usage. Display, input and colour space profiles pass too,
    // except as the output intent of a PDF/X document, which has to describe a printing condition.
    bool ok_class = h.deviceClass == pdf_str2tag("prtr");
    if (!ok_class && (h.deviceClass == pdf_str2tag("mntr") ||
                      h.deviceClass == pdf_str2tag("scnr") ||
                      h.deviceClass == pdf_str2tag("spac")))
        ok_class = !outputintent || p->document->pdfx == 0;
    if (!ok_class) {
        std::string c = pdf_tag2str(h.deviceClass);
        if (outputintent && p->document->pdfx != 0)
            pdc_set_errmsg<PDF_E_DEVICE_CLASS_ICC_PROF_NOT_ALLOWED>(pdc, c.c_str(), cname);
        else
            pdc_set_errmsg<PDF_E_DEVICE_CLASS_ICC_PROF_NOT_SUPP>(pdc, c.c_str(), cname);
        return failed(p, raise);
    }

    // Signatures are always four characters, so the short names need their trailing blank.
    if (h.colorSpace != pdf_str2tag("GRAY") && h.colorSpace != pdf_str2tag("RGB ") &&
        h.colorSpace != pdf_str2tag("CMYK") && h.colorSpace != pdf_str2tag("Lab ")) {
        std::string c = pdf_tag2str(h.colorSpace);
        pdc_set_errmsg<PDF_E_ICC_PROF_COLOR>(pdc, cname, c.c_str());
        return failed(p, raise);
    }

    if (outputintent && p->document->pdfx == 1 && profile.find_tag(pdf_str2tag("A2B1")) == 2) {
        pdc_set_errmsg<PDF_E_ICC_PROF_TAG_NOT>(pdc, cname, "'A2B1'", profile.errmsg());
        return failed(p, raise);
    }
    icmBase *desc = nullptr;
    if (profile.find_tag(pdf_str2tag("desc")) != 2)
        desc = profile.read_tag(pdf_str2tag("desc"));
    if (desc == nullptr) {
        if (profile.find_tag(pdf_str2tag("desc")) == 2)
            profile.read_tag(pdf_str2tag("desc"));
        pdc_set_errmsg<PDF_E_ICC_PROF_TAG_NOT>(pdc, cname, "'desc'", profile.errmsg());
        return failed(p, raise);
    }

    int ncomp = pdf_number_ColorSpaceSignature(h.colorSpace);
    unsigned char id[16] = {};
    bool has_id = false;
    // The id is needed only for CMYK profiles under these standards, so other profiles are spared
    // the digest and keep has_id false.
    if (ncomp == 4 && pdf_is_pdfx45(p)) {
        pdf_compute_pdfx_icc_id(p, data, length, id);
        has_id = true;
        for (size_t i = 0; i < st.profiles.size(); i++) {
            const pdf_iccprofile &o = st.profiles[i];
            if (!o.in_use || !o.has_id || o.components != 4 ||
                std::memcmp(o.id, id, 16) != 0)
                continue;
            // Slot 0 is the output intent. The same CMYK profile may not serve both as output
            // intent and as ICCBased colour space, whichever is loaded first. Two equal profiles
            // on the same side of that line are no conflict.
            if ((outputintent && i > 0) || (!outputintent && i == 0)) {
                pdc_set_errmsg<PDF_E_ICC_PROF_CMYK>(pdc);
                return failed(p, raise);
            }
        }
    }

    std::string description;
    // Version 2 profiles hold the description as single bytes, version 4 profiles as a list of
    // translations in UTF-16. Both are turned into UTF-8, and of the translations only the first
    // is used.
    if (desc->ttype == pdf_str2tag("desc")) {
        pdc_logg_cond(pdc, 2, trc_api, "\tfound ICC v2 profileDescriptionTag\n");
        description = latin1_to_utf8(desc->ascii);
    } else if (desc->ttype == pdf_str2tag("mluc")) {
        pdc_logg_cond(pdc, 2, trc_api, "\tfound ICC v4 profileDescriptionTag\n");
        if (!desc->names.empty())
            description = utf16_to_utf8(desc->names[0].units);
    } else {
        pdc_set_errmsg<PDF_E_ICC_PROF_TAG_WRONG>(
            pdc, cname, "'desc'", pdc_errprintf(pdc, "%d", static_cast<int>(desc->ttype)),
            pdc_errprintf(pdc, "%d", static_cast<int>(pdf_str2tag("desc"))));
        return failed(p, raise);
    }
    // The description is needed later, as the name of an output intent or as /ProfileName, so a
    // profile without one is refused.
    if (description.empty()) {
        pdc_set_errmsg<PDF_E_ICC_PROFILEDESCRIPTIONTAG_EMPTY>(pdc);
        return failed(p, raise);
    }

    if (outputintent && pdf_is_pdfx1a(p) && ncomp == 3)
        pdf_raise<PDF_E_RGB_OUTPUTINTENT_ICC>(pdc);

    int handle;
    if (outputintent) {
        handle = 0;
        // Starts from a fresh entry, so that no condition, id or written flag of an earlier output
        // intent survives.
        st.profiles[0] = pdf_iccprofile();
    } else {
        // Slot 0 is already there, so the first profile of this kind gets handle 1. Adding an
        // entry may move the others, which is why the reference is taken only afterwards.
        st.profiles.emplace_back();
        handle = static_cast<int>(st.profiles.size()) - 1;
    }
    pdf_iccprofile &r = st.profiles[static_cast<size_t>(handle)];
    r.in_use = true;
    // The state is fixed only for documents that follow a standard; elsewhere an output intent
    // does not settle it.
    if (outputintent && (p->document->pdfx != 0 || p->document->pdfa != 0))
        st.outprof_state = ncomp;
    if (condition != nullptr && *condition != 0)
        r.condition = condition;
    if (registry != nullptr && *registry != 0)
        r.registry = registry;
    r.components = ncomp;
    double mn[15], mx[15];
    pdf_getRange(h.colorSpace, mn, mx);
    // Minimum and maximum alternate, in the order needed for the /Range array. The two buffers are
    // larger than necessary; only the first ncomp entries are used.
    for (int i = 0; i < ncomp; i++) {
        r.ranges.push_back(mn[i]);
        r.ranges.push_back(mx[i]);
    }
    r.data_while_loading = data;
    r.length_while_loading = length;
    r.description = description;
    if (!outputintent) {
        // An ICCBased profile keeps the name it was loaded by, since later calls find it again by
        // comparing this name. For an output intent the name is what gets written as
        // /OutputConditionIdentifier.
        r.name = name;
    } else if (standard) {
        r.name = name;
        r.info = (pdf_is_pdfx1a(p) || p->document->pdfx == 4) ? 1 : 0;
    } else {
        r.name = !description.empty() ? description : std::string(name);
        // The code chooses the /Info text in pdf_write_outputintents: 1 takes the condition, 3 the
        // profile's description, and 0 leaves the entry out.
        r.info = !r.condition.empty() ? 1 : 3;
    }
    // Kept for /ICCVersion, which write_external_profile builds after the reader with its header
    // is gone.
    r.version[0] = static_cast<unsigned char>(h.majv);
    r.version[1] = static_cast<unsigned char>(h.minv);
    r.version[2] = static_cast<unsigned char>(h.bfv);
    if (has_id) {
        std::memcpy(r.id, id, 16);
        r.has_id = true;
    }
    return handle;
}

namespace {

const pdc_keyconn usage_keylist[] = {
    {"iccbased", 0}, {"outputintent", 1},
    PDC_KEY_TERMINATE
};

const pdc_defopt load_iccprofile_options[] = {
    {"iccwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"usage", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, usage_keylist},
    {"description", PDC_OT_STRING, 0u, 1, 1, 0, 1024, nullptr},
    {"embedprofile", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"metadata", PDC_OT_STRING, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"urls", PDC_OT_STRING, 0u, 1, 65535, 0, 65535, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE
};

// Ties the parsed option list to the scope of the call, so that it is released on each return and
// when an exception passes through. The list r stays null when no options were given, which the
// code using it has to allow for.
struct OptionList {
    pdc_core *pdc;
    pdc_resopt *r = nullptr;
    OptionList(pdc_core *c, const char *optlist) : pdc(c)
    {
        if (optlist != nullptr && *optlist != 0)
            r = pdc_parse_optionlist(pdc, optlist, load_iccprofile_options, pdc_true);
    }
    ~OptionList()
    {
        if (r != nullptr)
            pdc_cleanup_optionlist(pdc, r);
    }
    // A copy would hold the same list and release it a second time.
    OptionList(const OptionList &) = delete;
    OptionList &operator=(const OptionList &) = delete;
};

/* the profile file through the search path: name, name.icc, name.icm */
std::vector<unsigned char> read_profile_file(PDF *p, const char *name, bool *found)
{
    pdc_core *pdc = p->core;
    std::vector<unsigned char> data;
    *found = false;
    const char *resfile = pdc_find_resource(pdc, "ICCProfile", name);
    std::vector<std::string> candidates;
    // A configured resource is taken literally, with no suffixes tried. Only a name without such
    // an entry is tried as it stands and then with .icc and .icm, so "press" may lead to
    // press.icc.
    if (resfile != nullptr) {
        candidates.emplace_back(resfile);
    } else {
        std::string n = name;
        candidates.push_back(n);
        candidates.push_back(n + ".icc");
        candidates.push_back(n + ".icm");
    }
    for (const std::string &c : candidates) {
        if (c.size() > PDC_FILENAMELEN)
            continue;
        char fullname[PDC_FSEARCH_FULLNAME_SIZE];
        pdc_file *f = pdc_fsearch_fopen(pdc, c.c_str(), fullname, "ICC ", 0);
        if (f == nullptr)
            continue;
        *found = true;
        pdc_off_t size = pdc_file_size(f);
        // A file that opens but gives no bytes leaves data empty while found is true. The caller
        // can then report a read error and not a missing file.
        if (size > 0) {
            data.resize(static_cast<size_t>(size));
            size_t got = pdc_fread(data.data(), 1, data.size(), f);
            // Cuts the buffer to what was really read, so a short read does not leave zero bytes
            // at the end of the profile.
            data.resize(got);
        }
        pdc_fclose(f);
        // The first file that opens ends the search, even if it turns out to be empty.
        break;
    }
    return data;
}

/* the output intent's profile by reference (PDF/X-4p, PDF/X-5pg) */
void write_external_profile(PDF *p, const std::vector<unsigned char> &data, const char *info,
                            char **urls, int nurls)
{
    pdc_output *out = p->output;
    pdf_iccprofile &r = pdf_colors(p).profiles[0];
    char hex[64];

    r.obj_id = pdc_begin_obj(out, PDC_NEW_ID);
    // Counts as written although only a dictionary is output: obj_id is valid from here on, and
    // pdf_write_outputintents can refer to it.
    r.written = true;
    r.data_while_loading = nullptr;
    r.length_while_loading = 0;
    pdc_begin_dict(out);
    pdc_puts(out, "/ProfileName");
    pdf_put_hypertext(p, r.description.c_str());
    pdc_puts(out, "/URLs");
    pdc_begin_array(out);
    // The address from the table of standard intents comes first, followed by those of the "urls"
    // option in their given order.
    if (info != nullptr)
        pdc_put_pdfstring(out, info, std::strlen(info));
    for (int i = 0; i < nurls; i++)
        pdc_put_pdfstring(out, urls[i], std::strlen(urls[i]));
    pdc_end_array_c(out);

    unsigned char md5[PDC_MD5_DIGEST_LENGTH];
    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    // The checksum covers the file's bytes exactly as they are. This is not the id of
    // pdf_compute_pdfx_icc_id, which blanks some header fields.
    pdc_MD5_Update(&ctx, data.data(), data.size());
    pdc_MD5_Final(md5, &ctx);
    pdc_puts(out, "/CheckSum<");
    for (unsigned char c : md5) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        pdc_puts(out, hex);
    }
    pdc_puts(out, ">");

    const char *cs = r.components == 3 ? "RGB " : r.components == 4 ? "CMYK" : "GRAY";
    pdc_puts(out, "/ProfileCS");
    pdc_put_pdfstring(out, cs, 4);
    // The major version takes one byte, the minor and bugfix digits share the next, and two zero
    // bytes follow. Version 4.2.0 gives 04 and 2 << 4 | 0 = 20, thus /ICCVersion<04200000>.
    std::snprintf(hex, sizeof hex, "/ICCVersion<%02X%02X0000>",
                  pdf_bin_to_bcd(p, r.version[0]),
                  (pdf_bin_to_bcd(p, r.version[1]) << 4 | pdf_bin_to_bcd(p, r.version[2])) & 0xFF);
    pdc_puts(out, hex);
    pdc_end_dict(out);
    pdc_end_obj(out);
}

}  // namespace

// Loads a profile by name as a colour space (usage 0) or as output intent (usage 1), and returns
// its handle, or -1 when the error policy asks for no exception. Cheaper answers come first: a
// profile already loaded, a standard condition by name, the built-in sRGB profile, and only then a
// file.
int pdf__load_iccprofile(PDF *p, const char *profilename, int, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_color_state &st = pdf_colors(p);
    // Declared at the top so that it outlives the description and URL strings taken from it, which
    // are used to the very end of the call.
    OptionList opts(pdc, optlist);
    pdc_resopt *r = opts.r;

    int errpol = pdf_get_errorpolicy(p, r, p->params->errorpolicy);
    pdc_bool raise = errpol == errpol_exception || errpol == errpol_forced;
    int usage = 0;
    pdc_bool embedprofile = pdc_false;
    pdc_bool embed_given = pdc_false;
    char **descr = nullptr;
    char **urls = nullptr;
    int nurls = 0;
    if (r != nullptr) {
        pdc_get_optvalues("usage", r, &usage, nullptr);
        // Remembers whether the option was given at all, so that the warning below is not issued
        // for a mere default.
        embed_given = pdc_get_optvalues("embedprofile", r, &embedprofile, nullptr) > 0;
        pdc_get_optvalues("description", r, nullptr, &descr);
        nurls = pdc_get_optvalues("urls", r, nullptr, &urls);
    }
    const char *description = descr != nullptr ? descr[0] : nullptr;

    /* the metadata option's packet goes with the profile stream written by
     * this call; the guard frees it and clears the state on every exit */
    struct metadata_guard {
        // A reference to the colour state, so that the destructor can clear loading_metadata
        // there. No later profile can then see the packet after it has been freed.
        pdf_color_state &st;
        pdc_xmp *xmp = nullptr;
        ~metadata_guard()
        {
            st.loading_metadata = nullptr;
            if (xmp != nullptr)
                pdc_xmp_delete_packet(xmp);
        }
    } metadata{st};
    {
        // An error while reading the metadata is caught here and turned into the result the error
        // policy asks for, instead of always leaving as an exception.
        pdc_try_frame frame(pdc);
        try {
            metadata.xmp = pdf_read_metadata(p, r, pdc_xmp_iccprofile);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            return failed(p, raise);
        }
    }
    st.loading_metadata = metadata.xmp;

    // Here the standard decides and not the option: the profile is embedded in one group of PDF/X
    // versions and merely referenced in the other. The option's value is overwritten with a note
    // in the log.
    if (pdf_is_pdfx45(p) && !pdf_is_pdfx_p(p)) {
        if (!embedprofile)
            pdc_logg_cond(pdc, 1, trc_api,
                          "\tOption 'embedprofile' forced to true for PDF/X-4 and PDF/X-5g\n");
        embedprofile = pdc_true;
    } else if (pdf_is_pdfx_p(p)) {
        pdc_logg_cond(pdc, 1, trc_api,
                      "\tIgnoring option 'embedprofile' for PDF/X-4p and PDF/X-5pg\n");
        embedprofile = pdc_false;
    }
    if (nurls > 0 && !pdf_is_pdfx_p(p)) {
        pdc_set_errmsg<PDF_E_OPT_URLS_ALLOWED>(pdc);
        return failed(p, raise);
    }

    if (usage == 0) {
        if (embed_given && embedprofile && !pdf_is_pdfx45(p))
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "embedprofile");
        // Loading the same name again gives the handle from the first time, so the profile is in
        // the file only once. Slot 0 is skipped, because an output intent is no colour space.
        for (size_t i = 1; i < st.profiles.size(); i++)
            if (st.profiles[i].in_use && st.profiles[i].name == profilename)
                return static_cast<int>(i);
    } else {
        if (pdf_get_scope(p) != pdf_state_document)
            pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
        // Under PDF/A and PDF/X a second output intent is an error. In other documents the new one
        // replaces the old.
        if (st.profiles[0].in_use) {
            if (p->document->pdfa != 0)
                pdf_raise<PDF_E_OUTPUT_INTENT_SPEC_ONCE_PDFA>(pdc);
            if (p->document->pdfx != 0)
                pdf_raise<PDF_E_OUTPUT_INTENT_SPEC_ONCE_PDFX>(pdc);
        }
        const pdf_standardintent *si = find_standard_intent(profilename);
        // Conditions missing from the built-in table can be supplied as a resource, whose value
        // then serves as the condition text.
        const char *res_condition =
            si == nullptr ? pdc_find_resource(pdc, "StandardOutputIntent", profilename) : nullptr;
        // A referenced profile needs at least one address. A standard condition brings its own;
        // for any other name the "urls" option is required.
        if (pdf_is_pdfx_p(p) && si == nullptr && nurls == 0) {
            pdc_set_errmsg<PDF_E_PDFX4P_PDFX5PG_REQ>(pdc);
            return failed(p, raise);
        }
        // A known condition can stand by its name alone, without reading a file. PDF/A insists on
        // an embedded profile and raises an error instead.
        if ((si != nullptr || res_condition != nullptr) && !pdf_is_pdfx45(p) && !embedprofile) {
            if (p->document->pdfa != 0)
                pdf_raise<PDF_E_STANDARD_OUTPUT_INTENT>(pdc);
            pdf_iccprofile &oi = st.profiles[0];
            oi = pdf_iccprofile();
            oi.in_use = true;
            // The client's description wins over the table, and the table over the resource.
            oi.condition = description != nullptr ? description
                           : si != nullptr        ? si->condition
                                                  : res_condition;
            oi.registry = si != nullptr ? si->registry : REGISTRY;
            oi.name = profilename;
            oi.info = (pdf_is_pdfx1a(p) || p->document->pdfx == 4) ? 1 : 0;
            // Only the count is known, not a profile. That is enough for the rules on DeviceCMYK,
            // while written stays false, so no profile entry appears in the output intent.
            oi.components = 4;
            st.outprof_state = 4;
            return 0;
        }
    }

    // Tested after the search above, so a second request for sRGB as a colour space gets the
    // existing handle and builds no new profile.
    if (std::strcmp(profilename, "sRGB") == 0)
        return pdf_get_srgb_profile(p, description, usage, raise);

    bool found = false;
    // Must stay alive until the profile has been written, since the entry made by pdf_parse_icc
    // only points into this buffer.
    std::vector<unsigned char> data = read_profile_file(p, profilename, &found);
    if (!found) {
        pdc_set_errmsg<PDF_E_CANT_FIND_RESOURCE>(pdc,
                                                 pdc_errprintf(pdc, "%.*s", 256, profilename));
        return failed(p, raise);
    }
    if (data.empty()) {
        pdc_set_errmsg<PDC_E_IO_READ>(pdc, pdc_errprintf(pdc, "%.*s", 256, profilename));
        return failed(p, raise);
    }
    const char *condition = description;
    // A standard name can get this far when its profile is to be embedded or referenced. The table
    // then still supplies the registry, and the intent keeps its standard name.
    const pdf_standardintent *si = usage == 1 ? find_standard_intent(profilename) : nullptr;
    int handle = pdf_parse_icc(p, data.data(), data.size(), profilename, condition,
                               si != nullptr ? si->registry : nullptr, usage, pdc_false,
                               si != nullptr, raise);
    if (handle < 0)
        return -1;
    if (usage == 1 && pdf_is_pdfx_p(p)) {
        write_external_profile(p, data, si != nullptr ? si->info : nullptr, urls, nurls);
        return handle;
    }
    pdf_write_iccprofile(p, handle);
    return handle;
}

namespace {

// Takes over an output intent copied from an imported document, whose object already exists under
// the given id. The index which is 1 for PDF/X and 0 for PDF/A.
void set_copied_outputintent(PDF *p, int which, pdc_id id, int components, pdc_bool has_profile)
{
    pdf_color_state &st = pdf_colors(p);
    pdf_iccprofile &r = st.profiles[0];
    // The first intent sets the component count. A second call, for the other standard, adds only
    // its id, and the state keeps following the first.
    if (!r.in_use) {
        r.in_use = true;
        r.components = components;
    }
    if (has_profile)
        r.written = true;
    st.outprof_state = r.components;
    st.copied_oi[which] = id;
}

}  // namespace

void pdf_set_outputintent_pdfx(PDF *p, pdc_id id, int components, pdc_bool has_profile)
{
    set_copied_outputintent(p, 1, id, components, has_profile);
}

void pdf_set_outputintent_pdfa(PDF *p, pdc_id id, int components, pdc_bool has_profile)
{
    set_copied_outputintent(p, 0, id, components, has_profile);
}

pdc_id pdf_write_outputintents(PDF *p, pdc_bool pdfx)
{
    pdf_color_state &st = pdf_colors(p);
    // A copied intent is reused by its id, so nothing new is written for that standard.
    if (st.copied_oi[pdfx ? 1 : 0] != PDC_BAD_ID)
        return st.copied_oi[pdfx ? 1 : 0];
    pdf_iccprofile &r = st.profiles[0];
    if (!r.in_use || (r.name.empty() && !r.written))
        return PDC_BAD_ID;
    pdc_output *out = p->output;
    pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/OutputIntent");
    pdc_puts(out, pdfx ? "/S/GTS_PDFX" : "/S/GTS_PDFA1");
    if (!r.condition.empty()) {
        pdc_puts(out, "/OutputCondition");
        pdf_put_hypertext(p, r.condition.c_str());
    }
    pdc_puts(out, "/OutputConditionIdentifier");
    pdf_put_hypertext(p, r.name.c_str());
    if (r.info != 0) {
        // Only code 1 selects the condition; any other nonzero code means the description from the
        // profile.
        const std::string &info = r.info == 1 ? r.condition : r.description;
        pdc_puts(out, "/Info");
        pdf_put_hypertext(p, info.c_str());
    }
    // The key depends on what obj_id stands for: a dictionary with addresses for the PDF/X
    // versions that reference the profile, otherwise the profile stream itself.
    if (r.written)
        pdc_printf(out, "%s %ld 0 R", pdf_is_pdfx_p(p) ? "/DestOutputProfileRef"
                                                        : "/DestOutputProfile",
                   static_cast<long>(r.obj_id));
    if (!r.registry.empty()) {
        pdc_puts(out, "/RegistryName");
        pdc_put_pdfstring(out, r.registry.c_str(), r.registry.size());
    }
    pdc_end_dict(out);
    pdc_end_obj(out);
    return id;
}

/* ---- the built-in sRGB profile ---- */

namespace {

void put_be32(std::vector<unsigned char> &b, std::uint32_t v)
{
    pdc_byte word[4];
    pdc_put_be32(word, v);
    b.insert(b.end(), word, word + 4);
}

// Writes a signed fixed-point number with 16 fraction bits. The half added in the direction of the
// sign rounds to nearest, as the cast alone would cut off: 0.9642 * 65536 = 63189.8 becomes 63190,
// or 0xF6D6. Going through the signed type gives negative values their two's complement form.
void put_s15f16(std::vector<unsigned char> &b, double v)
{
    put_be32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5))));
}

/* A version 2.1 display profile of the IEC 61966-2-1 colour space: the
 * D50-adapted colorants, the D50 white point and the sRGB tone curve. */
std::vector<unsigned char> make_srgb_profile()
{
    // A null or short signature would not fit the tag table, so sig is always four characters.
    // Empty data means that the tag shares the red curve.
    struct tag {
        const char *sig;
        std::vector<unsigned char> data;
    };
    std::vector<tag> tags;

    auto text_desc = [](const char *text) {
        std::vector<unsigned char> d;
        put_be32(d, pdf_str2tag("desc"));
        put_be32(d, 0);
        // The count includes the closing zero byte, which is copied along: the 17 characters used
        // below give 18.
        std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text) + 1);
        put_be32(d, n);
        d.insert(d.end(), text, text + n);
        put_be32(d, 0);              /* Unicode language */
        put_be32(d, 0);              /* Unicode count */
        d.push_back(0);              /* ScriptCode code */
        d.push_back(0);
        d.push_back(0);              /* ScriptCode count */
        // The field for the ScriptCode text has a fixed length of 67 bytes and must be present
        // even when unused; resize fills it with zeros. The whole tag for the sRGB name then has
        // 108 bytes.
        d.resize(d.size() + 67);
        return d;
    };
    auto xyz = [](double x, double y, double z) {
        std::vector<unsigned char> d;
        put_be32(d, pdf_str2tag("XYZ "));
        put_be32(d, 0);
        put_s15f16(d, x);
        put_s15f16(d, y);
        put_s15f16(d, z);
        return d;
    };
    std::vector<unsigned char> curve;
    put_be32(curve, pdf_str2tag("curv"));
    put_be32(curve, 0);
    const int n = 1024;
    put_be32(curve, n);
    for (int i = 0; i < n; i++) {
        // Divides by n - 1 so that the last entry reaches exactly 1.0, which is stored as 65535.
        double v = static_cast<double>(i) / (n - 1);
        // The sRGB curve is a straight line near black and a power function above. With 1024
        // entries the line covers indices 0 to 41, since 41/1023 = 0.0401 is still below 0.04045
        // and 42/1023 = 0.0411 is not.
        double y = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        unsigned u = static_cast<unsigned>(y * 65535.0 + 0.5);
        curve.push_back(static_cast<unsigned char>(u >> 8));
        curve.push_back(static_cast<unsigned char>(u));
    }
    std::vector<unsigned char> cprt;
    put_be32(cprt, pdf_str2tag("text"));
    put_be32(cprt, 0);
    const char notice[] = "No copyright, use freely";
    // sizeof includes the closing zero, which the text tag needs.
    cprt.insert(cprt.end(), notice, notice + sizeof notice);

    tags.push_back({"desc", text_desc("sRGB IEC61966-2.1")});
    tags.push_back({"cprt", cprt});
    tags.push_back({"wtpt", xyz(0.9642, 1.0, 0.8249)});
    tags.push_back({"rXYZ", xyz(0.4360747, 0.2225045, 0.0139322)});
    tags.push_back({"gXYZ", xyz(0.3850649, 0.7168786, 0.0971045)});
    tags.push_back({"bXYZ", xyz(0.1430804, 0.0606169, 0.7141733)});
    // Must come before the two tags without data, because the loop below knows the curve's offset
    // only after placing this one.
    tags.push_back({"rTRC", curve});
    tags.push_back({"gTRC", {}});    /* shares the red curve */
    tags.push_back({"bTRC", {}});

    std::vector<unsigned char> b(128, 0);
    // The version field, 2.1 in binary-coded form. It gives 21 in the version check of
    // pdf_parse_icc, which is allowed from PDF 1.3 on.
    b[8] = 0x02;
    b[9] = 0x10;
    auto set32 = [&b](size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    set32(12, pdf_str2tag("mntr"));
    set32(16, pdf_str2tag("RGB "));
    set32(20, pdf_str2tag("XYZ "));
    b[25] = 0xD0;                    /* 2000-01-01 */
    b[24] = 0x07;
    b[27] = 1;
    b[29] = 1;
    set32(36, pdf_str2tag("acsp"));
    // The same white point as the wtpt tag, already in fixed-point form: 0.9642, 1.0 and 0.8249
    // become F6D6, 10000 and D32D.
    set32(68, 0x0000F6D6);           /* D50 */
    set32(72, 0x00010000);
    set32(76, 0x0000D32D);

    put_be32(b, static_cast<std::uint32_t>(tags.size()));
    // Tag data starts after the 128-byte header, the 4-byte count and 12 bytes for each table
    // entry. With nine tags that is 132 + 108 = 240.
    size_t at = 132 + 12 * tags.size();
    std::vector<unsigned char> data;
    std::uint32_t curve_off = 0;
    for (const tag &t : tags) {
        std::uint32_t off, len;
        if (t.data.empty()) {
            off = curve_off;
            len = static_cast<std::uint32_t>(curve.size());
        } else {
            off = static_cast<std::uint32_t>(at + data.size());
            len = static_cast<std::uint32_t>(t.data.size());
            data.insert(data.end(), t.data.begin(), t.data.end());
            while (data.size() % 4)
                data.push_back(0);
            if (std::strcmp(t.sig, "rTRC") == 0)
                curve_off = off;
        }
        put_be32(b, pdf_str2tag(t.sig));
        put_be32(b, off);
        put_be32(b, len);
    }
    b.insert(b.end(), data.begin(), data.end());
    // The total size is known only now, so the first header field is filled in last.
    set32(0, static_cast<std::uint32_t>(b.size()));
    return b;
}

}  // namespace

int pdf_get_srgb_profile(PDF *p, const char *description, int usage, pdc_bool raise)
{
    // The profile is made in memory and dropped on return, so it must be written within this call.
    std::vector<unsigned char> data = make_srgb_profile();
    const char *condition =
        (description != nullptr && *description != 0) ? description : "sRGB IEC61966-2.1";
    int handle = pdf_parse_icc(p, data.data(), data.size(), "sRGB", condition, "", usage,
                               pdc_false, pdc_false, raise);
    // Handle 0 is a success too, namely when the profile serves as output intent.
    if (handle >= 0)
        pdf_write_iccprofile(p, handle);
    return handle;
}

// Finds a colour space profile by the name it was loaded under and, for sRGB alone, creates it
// when missing. Any other unknown name gives -1 without a message being stored here, and no file
// is searched.
int pdf_find_iccbased_profile(PDF *p, const char *name, int usage, pdc_bool raise)
{
    pdf_color_state &st = pdf_colors(p);
    for (size_t i = 1; i < st.profiles.size(); i++)
        if (st.profiles[i].in_use && st.profiles[i].name == name)
            return static_cast<int>(i);
    if (std::strcmp(name, "sRGB") == 0)
        return pdf_get_srgb_profile(p, nullptr, usage, raise);
    return -1;
}

// Enters and writes a profile found inside another file, such as an image. There is no search by
// name, so each successful call adds a profile, and the caller has to avoid repeats.
int pdf_write_embedded_icc(PDF *p, const unsigned char *data, size_t length, const char *name,
                           pdc_bool raise)
{
    int handle = pdf_parse_icc(p, data, length, name, nullptr, nullptr, 0, pdc_true, pdc_false,
                               raise);
    // With usage 0 a valid handle is at least 1, so this excludes just the failure value.
    if (handle > 0)
        pdf_write_iccprofile(p, handle);
    return handle;
}

// Checks an embedded profile as output intent and puts it in slot 0, replacing what was there. It
// is not marked as written; pdf_set_outputintent_pdfx or pdf_set_outputintent_pdfa does that later
// when told that the intent has a profile.
int pdf_parse_embedded_icc(PDF *p, const unsigned char *data, size_t length, const char *name,
                           pdc_bool raise)
{
    int handle =
        pdf_parse_icc(p, data, length, name, nullptr, nullptr, 1, pdc_true, pdc_false, raise);
    /* the importer writes the profile from its own bytes */
    if (handle >= 0) {
        pdf_iccprofile &r = pdf_colors(p).profiles[static_cast<size_t>(handle)];
        // The bytes belong to the caller, and no pointer to them may remain in the state after
        // this call.
        r.data_while_loading = nullptr;
        r.length_while_loading = 0;
    }
    return handle;
}

void pdf_check_pdfx_annot(PDF *p, const pdc_rectangle *rect)
{
    if (p->document->pdfx == 0)
        return;
    const pdc_rectangle *box = nullptr;
    // The order is the preference: the first of these boxes that is set and not empty decides
    // alone, and the others are not looked at.
    for (int which : {1, 4, 0}) {      /* BleedBox, TrimBox, ArtBox */
        const pdc_rectangle *b = pdf_get_pagebox(p, which);
        if (b != nullptr && (b->urx > b->llx || b->ury > b->lly)) {
            box = b;
            break;
        }
    }
    // With none of the boxes present there is nothing to compare with, and the annotation is
    // accepted.
    if (box == nullptr)
        return;
    // The edges count as inside. With a box from 0,0 to 100,100 an annotation from 0,0 to 50,50
    // raises the error, while one from 110,0 to 150,50 passes.
    if (rect->llx >= box->llx && rect->lly >= box->lly && rect->urx <= box->urx &&
        rect->ury <= box->ury)
        pdf_raise<PDF_E_ANNOTS_INSIDE_BLEEDBOX>(p->core);
}
