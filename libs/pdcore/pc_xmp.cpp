/* XMP packets: the node tree, the standard schema tables, parsing through
 * expat, merging, single values, the PDF/A checks and the packet text. */
#include "pc_xmp.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <expat.h>
#include <sys/random.h>

#include "pc_errdef.h"
#include "pc_logging.h"
#include "pc_md5.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

/* ---- flags and usage bits ---- */
enum : unsigned {
    // This is also the default of a node's flags. Some tests ask for flags equal to this value,
    // others for the bit alone, so adding another bit to an ignored node changes what the former
    // say about it.
    XF_IGNORE = 0x1,
    XF_PI = 0x4,
    XF_TEXT = 0x8,
    XF_SEQ = 0x10,
    XF_BAG = 0x20,
    XF_ALT = 0x40,
    // The mask of the three array forms, 0x10 | 0x20 | 0x40. is_list_mode tests it, and it is true
    // both for an array element such as rdf:Bag and for the property that holds one.
    XF_LIST = 0x70,
    XF_ITEM = 0x80,
    XF_DATE = 0x100,
    XF_URI = 0x200,
    XF_LANGALT = 0x800,
    // Tells the property from the array element below it, since both carry a list bit. For example
    // dc:subject has 0x1020, while its rdf:Bag has this bit removed and keeps 0x20.
    XF_ARRAYPROP = 0x1000,
    // Set for elements whose name is in none of the tables. The rdf elements inside such an
    // element are then exempt from the array form checks.
    XF_CUSTOMELEM = 0x2000,
    XF_MULTISCHEMA = 0x4000,
    // add_attribute sets this when it meets parseType="Resource"; on_text then refuses text other
    // than white space in the node.
    XF_RESOURCE = 0x8000,
    // These three bits decide what merge_tree_nodes does with a node: XF_KEEP is read on the
    // target and leaves its value alone, the two replace bits are read on the source and let it
    // take the target's place.
    XF_KEEP = 0x100000,
    XF_REPLACE_ORIGIN = 0x200000,
    XF_REPLACE = 0x400000,
    // In an array with this bit the items of a merge are appended and not matched against those
    // already there. It lies outside XF_MERGEBITS.
    XF_ACCUMULATE = 0x800000,
    XF_MERGEBITS = 0x700000,
    XF_SCHEMA = 0x10000000,
    XF_STRUCT = 0x20000000,
    XF_ROOT = 0x40000000,
};

enum : unsigned {
    // The usage words in the tables are sums of these bits. For example 0x4A is XU_PDFA,
    // XU_FIXEDPREFIX and XU_PDFAID, and 0xE is XU_PDFA, XU_CONTAINER and XU_FIXEDPREFIX.
    XU_BASE = 0x1,
    XU_PDFA = 0x2,
    XU_CONTAINER = 0x4,
    // Strict packets must use the table's own prefix for such a schema; fix_pdfa_schema_name
    // raises an error for a different prefix that was registered for it.
    XU_FIXEDPREFIX = 0x8,
    // Marks schemas whose URI is known but that have no property table. find_schema compares the
    // whole usage word with this value and refuses the schema in strict PDF/A documents.
    XU_KNOWN = 0x10,
    XU_CUSTOM = 0x20,
    XU_PDFAID = 0x40,
    XU_PDFXID = 0x200,
    XU_PDFEID = 0x800,
    XU_PDFVTID = 0x2000,
    // The node stays in the tree but isn't written, because the standard it belongs to isn't
    // switched on. Merging in a node without this bit clears it again.
    XU_SKIP = 0x40000000,
};

// The default pair 1/1 means that nothing was found out; analyze_schema returns false when it is
// still unchanged at the end.
struct xtypes {
    unsigned flags = 1;
    unsigned usage = 1;
};

const char NS_X[] = "adobe:ns:meta/";
const char NS_RDF[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// One known property. The edition is compared with the packet's: PDF/A documents need an equal
// one, other packets accept rows of the same or a later edition.
struct xprop {
    const char *name;
    unsigned flags;
    unsigned usage;
    int edition;
};

// The empty name ends a table. The end row's usage is read too: check_node_data_validation treats
// an unknown property as custom unless it is 2.
#define XEND {"", 1, 1, 1}

// The flags are sums of the XF_ bits. For example 0x1840 of dc:title is XF_ARRAYPROP, XF_LANGALT
// and XF_ALT: a property holding an rdf:Alt whose items carry a language. In the same way 0x1110
// of dc:date is a sequence of dates.
const xprop dc_props[] = {
    {"dc:contributor", 0x1020, 1, 1}, {"dc:coverage", 0x8, 1, 1}, {"dc:creator", 0x1010, 1, 1},
    {"dc:date", 0x1110, 1, 1}, {"dc:description", 0x1840, 1, 1}, {"dc:format", 0x400, 1, 1},
    {"dc:identifier", 0x8, 1, 1}, {"dc:language", 0x1020, 1, 1}, {"dc:publisher", 0x1020, 1, 1},
    {"dc:relation", 0x1020, 1, 1}, {"dc:rights", 0x1840, 1, 1}, {"dc:source", 0x8, 1, 1},
    {"dc:subject", 0x1020, 1, 1}, {"dc:title", 0x1840, 1, 1}, {"dc:type", 0x1020, 1, 1}, XEND};
const xprop pdf_props[] = {
    {"pdf:Keywords", 0x8, 1, 1}, {"pdf:PDFVersion", 0x8, 1, 1}, {"pdf:Producer", 0x8, 1, 1},
    XEND};
const xprop xmp_props[] = {
    {"xmp:Advisory", 0x1020, 1, 1}, {"xmp:BaseURL", 0x8, 1, 1}, {"xmp:CreateDate", 0x100, 1, 1},
    {"xmp:CreatorTool", 0x8, 1, 1}, {"xmp:Identifier", 0x1020, 1, 1},
    {"xmp:MetadataDate", 0x100, 1, 1}, {"xmp:ModifyDate", 0x100, 1, 1},
    {"xmp:Nickname", 0x8, 1, 1}, {"xmp:Thumbnails", 0x1040, 1, 1}, XEND};
const xprop xmpMM_props[] = {
    {"xmpMM:DerivedFrom", 0x8, 1, 1}, {"xmpMM:DocumentID", 0x200, 1, 1},
    {"xmpMM:History", 0x1010, 1, 1}, {"xmpMM:ManageTo", 0x200, 1, 1},
    {"xmpMM:ManageUI", 0x200, 1, 1}, {"xmpMM:ManagedFrom", 0x8, 1, 1},
    {"xmpMM:Manager", 0x8, 1, 1}, {"xmpMM:ManagerVariant", 0x8, 1, 1},
    {"xmpMM:RenditionClass", 0x100008, 0x102, 1}, {"xmpMM:RenditionParams", 0x8, 1, 1},
    {"xmpMM:VersionID", 0x100008, 0x102, 1}, {"xmpMM:Versions", 0x1010, 1, 1},
    {"xmpMM:InstanceID", 0x200, 1, 1}, XEND};
const xprop xmpBJ_props[] = {{"xmpBJ:JobRef", 0x1020, 1, 1}, XEND};
const xprop xmpRights_props[] = {
    {"xmpRights:Certificate", 0x8, 1, 1}, {"xmpRights:Marked", 0x8, 1, 1},
    {"xmpRights:Owner", 0x1020, 1, 1}, {"xmpRights:UsageTerms", 0x1840, 1, 1},
    {"xmpRights:WebStatement", 0x8, 1, 1}, XEND};
const xprop xmpTPg_props[] = {
    {"xmpTPg:MaxPageSize", 0x8, 1, 1}, {"xmpTPg:NPages", 0x8, 1, 1}, XEND};
const xprop pdfeid_props[] = {{"pdfe:ISOPDFEVersion", 0x8, 0xC00, 1}, XEND};
const xprop pdfvtid_props[] = {{"pdfvtid:GTS_PDFVTVersion", 0x8, 0x3000, 1}, XEND};
const xprop pdfaid_props[] = {
    {"pdfaid:conformance", 0x8, 0x42, 1}, {"pdfaid:part", 0x8, 0x42, 1},
    {"pdfaid:amd", 0x8, 0x42, 1}, XEND};
const xprop pdfaExtension_props[] = {{"pdfaExtension:schemas", 0x801020, 2, 1}, XEND};
const xprop pdfaSchema_props[] = {
    {"pdfaSchema:namespaceURI", 0x8, 2, 1}, {"pdfaSchema:prefix", 0x8, 2, 1},
    {"pdfaSchema:property", 0x1010, 2, 1}, {"pdfaSchema:schema", 0x8, 2, 1},
    {"pdfaSchema:valueType", 0x10, 2, 1}, XEND};
const xprop pdfaProperty_props[] = {
    {"pdfaProperty:category", 0x8, 2, 1}, {"pdfaProperty:description", 0x8, 2, 1},
    {"pdfaProperty:name", 0x8, 2, 1}, {"pdfaProperty:valueType", 0x8, 2, 1}, XEND};
const xprop pdfaType_props[] = {
    {"pdfaType:description", 0x8, 2, 1}, {"pdfaType:field", 0x1010, 2, 1},
    {"pdfaType:namespaceURI", 0x8, 2, 1}, {"pdfaType:prefix", 0x8, 2, 1},
    {"pdfaType:type", 0x8, 2, 1}, XEND};
const xprop pdfaField_props[] = {
    {"pdfaField:description", 0x8, 2, 1}, {"pdfaField:name", 0x8, 2, 1},
    {"pdfaField:valueType", 0x8, 2, 1}, XEND};
const xprop pdfxid_props[] = {
    {"pdfxid:GTS_PDFXVersion", 0x8, 0x302, 1}, {"pdfxid:Trapped", 0x8, 0x102, 1}, XEND};
// photoshop:SupplementalCategories has two rows, plain text for edition 1 and a bag for edition 2.
// A PDF/A document takes the row of its own edition; another packet at edition 1 gets the two
// combined, 0x8 | 0x20 = 0x28.
const xprop photoshop_props[] = {
    {"photoshop:AuthorsPosition", 0x8, 1, 1}, {"photoshop:CaptionWriter", 0x8, 1, 1},
    {"photoshop:Category", 0x8, 1, 1}, {"photoshop:City", 0x8, 1, 1},
    {"photoshop:Country", 0x8, 1, 1}, {"photoshop:Credit", 0x8, 1, 1},
    {"photoshop:DateCreated", 0x100, 1, 1}, {"photoshop:Headline", 0x8, 1, 1},
    {"photoshop:Instructions", 0x8, 1, 1}, {"photoshop:Source", 0x8, 1, 1},
    {"photoshop:State", 0x8, 1, 1}, {"photoshop:SupplementalCategories", 0x8, 1, 1},
    {"photoshop:SupplementalCategories", 0x20, 1, 2},
    {"photoshop:TransmissionReference", 0x8, 1, 1}, {"photoshop:Urgency", 0x8, 1, 1}, XEND};
// Only an end row, and with usage 2: the schema is known but its properties aren't listed, so an
// unlisted exif property isn't counted as custom.
const xprop exif_props[] = {{"", 1, 2, 1}};
const xprop tiff_props[] = {
    {"tiff:Artist", 0x8, 1, 1}, {"tiff:BitsPerSample", 0x1010, 1, 1},
    {"tiff:Compression", 0x8, 1, 1}, {"tiff:Copyright", 0x1840, 1, 1},
    {"tiff:DateTime", 0x100, 1, 1}, {"tiff:ImageDescription", 0x1840, 1, 1},
    {"tiff:ImageLength", 0x8, 1, 1}, {"tiff:ImageWidth", 0x8, 1, 1}, {"tiff:Make", 0x8, 1, 1},
    {"tiff:Model", 0x8, 1, 1}, {"tiff:Orientation", 0x8, 1, 1},
    {"tiff:PhotometricInterpretation", 0x8, 1, 1}, {"tiff:PlanarConfiguration", 0x8, 1, 1},
    {"tiff:PrimaryChromaticities", 0x1010, 1, 1}, {"tiff:ReferenceBlackWhite", 0x1010, 1, 1},
    {"tiff:ResolutionUnit", 0x8, 1, 1}, {"tiff:SamplesPerPixel", 0x8, 1, 1},
    {"tiff:Software", 0x8, 1, 1}, {"tiff:TransferFunction", 0x1010, 1, 1},
    {"tiff:WhitePoint", 0x10, 1, 1}, {"tiff:XResolution", 0x8, 1, 1},
    {"tiff:YCbCrCoefficients", 0x1010, 1, 1}, {"tiff:YCbCrPositioning", 0x8, 1, 1},
    {"tiff:YCbCrSubSampling", 0x1010, 1, 1}, {"tiff:YResolution", 0x8, 1, 1}, XEND};
const xprop stDim_props[] = {
    {"stDim:w", 0x8, 1, 1}, {"stDim:h", 0x8, 1, 1}, {"stDim:unit", 0x8, 1, 1}, XEND};
// The prefix written in these names differs from the schema's own, which has no effect: the
// lookups compare just the part behind the colon.
const xprop xmpGImg_props[] = {
    {"xapGImg:format", 0x8, 1, 1}, {"xapGImg:height", 0x8, 1, 1},
    {"xapGImg:width", 0x8, 1, 1}, {"xapGImg:image", 0x8, 1, 1}, XEND};
const xprop stEvt_props[] = {
    {"stEvt:action", 0x8, 1, 1}, {"stEvt:instanceID", 0x200, 1, 1},
    {"stEvt:parameters", 0x8, 1, 1}, {"stEvt:softwareAgent", 0x8, 1, 1},
    {"stEvt:when", 0x100, 1, 1}, XEND};
const xprop stRef_props[] = {
    {"stRef:documentID", 0x200, 1, 1}, {"stRef:instanceID", 0x200, 1, 1},
    {"stRef:manageTo", 0x8, 1, 1}, {"stRef:manageUI", 0x8, 1, 1}, {"stRef:manager", 0x8, 1, 1},
    {"stRef:managerVariant", 0x8, 1, 1}, {"stRef:renditionClass", 0x8, 1, 1},
    {"stRef:renditionParams", 0x8, 1, 1}, {"stRef:versionID", 0x8, 1, 1}, XEND};
const xprop stVer_props[] = {
    {"stVer:comments", 0x8, 1, 1}, {"stVer:event", 0x8, 1, 1}, {"stVer:modifier", 0x8, 1, 1},
    {"stVer:modifyDate", 0x100, 1, 1}, {"stVer:version", 0x8, 1, 1}, XEND};
const xprop stJob_props[] = {
    {"stJob:id", 0x8, 1, 1}, {"stJob:name", 0x8, 1, 1}, {"stJob:url", 0x8, 1, 1}, XEND};
const xprop xmpidq_props[] = {{"xmpidq:Scheme", 0x8, 1, 1}, XEND};

struct xschema {
    const char *prefix;
    const char *uri;
    unsigned usage;
    const xprop *props;
};

// The row index is shared with pdc_xmp::names, which create_packet fills in this order. A null
// property table means that properties of the schema can't be checked one by one.
const xschema standard_schema[] = {
    {"dc", "http://purl.org/dc/elements/1.1/", 0x2, dc_props},
    {"pdf", "http://ns.adobe.com/pdf/1.3/", 0x2, pdf_props},
    {"xmp", "http://ns.adobe.com/xap/1.0/", 0x2, xmp_props},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/", 0x2, xmpMM_props},
    {"xmpS", "http://ns.adobe.com/xap/1.0/s/", 0x10, nullptr},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/", 0x2, xmpBJ_props},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/", 0x2, xmpRights_props},
    {"xmpG", "http://ns.adobe.com/xap/1.0/g/", 0x10, nullptr},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/", 0x2, xmpTPg_props},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/", 0x10, nullptr},
    {"pdfeid", "http://www.aiim.org/pdfe/ns/id/", 0xC00, pdfeid_props},
    {"pdfvtid", "http://www.npes.org/pdfvt/ns/id/", 0x3000, pdfvtid_props},
    {"pdfaid", "http://www.aiim.org/pdfa/ns/id/", 0x4A, pdfaid_props},
    {"pdfaExtension", "http://www.aiim.org/pdfa/ns/extension/", 0xE, pdfaExtension_props},
    {"pdfaSchema", "http://www.aiim.org/pdfa/ns/schema#", 0xE, pdfaSchema_props},
    {"pdfaProperty", "http://www.aiim.org/pdfa/ns/property#", 0xE, pdfaProperty_props},
    {"pdfaType", "http://www.aiim.org/pdfa/ns/type#", 0xE, pdfaType_props},
    {"pdfaField", "http://www.aiim.org/pdfa/ns/field#", 0xE, pdfaField_props},
    {"pdfx", "http://ns.adobe.com/pdfx/1.3/", 0x10, nullptr},
    {"pdfxid", "http://www.npes.org/pdfx/ns/id/", 0x300, pdfxid_props},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/", 0x2, photoshop_props},
    {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/", 0x10, nullptr},
    {"exif", "http://ns.adobe.com/exif/1.0/", 0x2, exif_props},
    {"aux", "http://ns.adobe.com/exif/1.0/aux/", 0x10, nullptr},
    {"tiff", "http://ns.adobe.com/tiff/1.0/", 0x2, tiff_props},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", 0x10, nullptr},
    {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#", 0x2, stDim_props},
    {"xmpGImg", "http://ns.adobe.com/xap/1.0/g/img/", 0x2, xmpGImg_props},
    {"stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", 0x2, stEvt_props},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#", 0x2, stRef_props},
    {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#", 0x2, stVer_props},
    {"stJob", "http://ns.adobe.com/xap/1.0/sType/Job#", 0x2, stJob_props},
    {"xmpidq", "http://ns.adobe.com/xmp/Identifier/qual/1.0/", 0x2, xmpidq_props},
};
constexpr int n_schemas = sizeof standard_schema / sizeof standard_schema[0];

// Links a document information key to an XMP property that carries the same value. Several rows
// may share a key; nodes then get equal keys, and this is how the merge finds the other places
// that hold the value.
struct xdocinfo {
    const char *key;
    const char *prefix;
    const char *name;
    unsigned flags;
    unsigned usage;
};

// The first row that fits wins in the searches below. The high bits choose the merge rule:
// 0x401840 has XF_REPLACE, 0x200100 has XF_REPLACE_ORIGIN and 0x100200 has XF_KEEP. The rows with
// the older xap prefixes have usage 1, without XU_PDFA, so a value added under such a prefix is
// dropped for PDF/A.
const xdocinfo docinfo_properties[] = {
    {"Title", "dc", "title", 0x401840, 0x2},
    {"Title", "pdf", "Title", 0x400008, 0x2},
    {"Title", "xmp", "Title", 0x401840, 0x2},
    {"Title", "xap", "Title", 0x401840, 0x1},
    {"Author", "dc", "creator", 0x401010, 0x2},
    {"Author", "xmp", "Authors", 0x401010, 0x2},
    {"Author", "xap", "Authors", 0x401010, 0x1},
    {"Author", "pdf", "Author", 0x400008, 0x2},
    {"Subject", "dc", "description", 0x401840, 0x2},
    {"Subject", "pdf", "Subject", 0x400008, 0x2},
    {"Subject", "xmp", "Description", 0x401840, 0x2},
    {"Subject", "xap", "Description", 0x401840, 0x1},
    {"Keywords", "pdf", "Keywords", 0x400008, 0x2},
    {"Keywords", "dc", "subject", 0x401020, 0x2},
    {"Keywords", "xmp", "Keywords", 0x401020, 0x2},
    {"Keywords", "xap", "Keywords", 0x401020, 0x1},
    {"Creator", "xmp", "CreatorTool", 0x400008, 0x2},
    {"Creator", "xap", "CreatorTool", 0x400008, 0x1},
    {"Creator", "pdf", "Creator", 0x400008, 0x2},
    {"Producer", "pdf", "Producer", 0x200008, 0x2},
    {"CreationDate", "xmp", "CreateDate", 0x200100, 0x2},
    {"CreationDate", "xap", "CreateDate", 0x200100, 0x1},
    {"CreationDate", "pdf", "CreationDate", 0x200100, 0x2},
    {"ModDate", "xmp", "ModifyDate", 0x200100, 0x2},
    {"ModDate", "xap", "ModifyDate", 0x200100, 0x1},
    {"ModDate", "pdf", "ModDate", 0x200100, 0x2},
    {"Trapped", "pdf", "Trapped", 0x400008, 0x102},
    {"GTS_PDFXVersion", "pdfxid", "GTS_PDFXVersion", 0x400008, 0x302},
    {"GTS_PDFXConformance", "pdfx", "GTS_PDFXConformance", 0x400008, 0x300},
    {"part", "pdfaid", "part", 0x400008, 0x42},
    {"conformance", "pdfaid", "conformance", 0x400008, 0x42},
    {"MetadataDate", "xmp", "MetadataDate", 0x200100, 0x2},
    {"MetadataDate", "xap", "MetadataDate", 0x200100, 0x1},
    {"DocumentID", "xmpMM", "DocumentID", 0x100200, 0x2},
    {"DocumentID", "xapMM", "DocumentID", 0x100200, 0x1},
    {"InstanceID", "xmpMM", "InstanceID", 0x200200, 0x2},
    {"InstanceID", "xapMM", "InstanceID", 0x200200, 0x1},
};

// The code says which spellings of the type name are accepted; pdc_xmp_is_standard_type builds
// them from its bits.
struct xstdtype {
    const char *name;
    int code;
};

// For example 0x771 allows the plain name and three "Choice of" forms, each also behind "alt ",
// "bag " or "seq ", which makes 16 spellings. 0x701 allows the plain name and its three array
// forms, and 0x1 the name alone.
const xstdtype standard_types[] = {
    {"Text", 0x771}, {"Date", 0x771}, {"Integer", 0x771}, {"Rational", 0x771},
    {"Real", 0x771}, {"URI", 0x771}, {"URL", 0x771}, {"Version", 0x771}, {"XPath", 0x771},
    {"ProperName", 0x771}, {"Thumbnail", 0x771}, {"AgentName", 0x701}, {"CFAPattern", 0x701},
    {"DeviceSettings", 0x701}, {"Dimensions", 0x701}, {"Flash", 0x701},
    {"GPSCoordinate", 0x701}, {"Job", 0x701}, {"Locale", 0x701}, {"MIMEType", 0x701},
    {"OECF/SFR", 0x701}, {"RenditionClass", 0x701}, {"ResourceEvent", 0x701},
    {"ResourceRef", 0x701}, {"Lang Alt", 0x101}, {"Boolean", 0x1}, {"Choice", 0x1},
    {"Alt", 0x1}, {"Bag", 0x1}, {"Seq", 0x1},
};

/* the built-in extension schema text for the pdf and pdfxid properties
 * that PDF/A-1 does not predefine: the head, one item per schema, the end */
#define BUILTIN_EXTENSION_HEAD \
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" " \
    "xmlns:iX=\"http://ns.adobe.com/iX/1.0/\">\n" \
    "<rdf:Description rdf:about=\"\" " \
    "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" " \
    "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" " \
    "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n" \
    "<pdfaExtension:schemas>\n" \
    "<rdf:Bag>\n"
// A schema item must carry every part that read_extension_schemas demands of strict packets, since
// this text goes through the same parser and checks as a caller's packet.
#define BUILTIN_EXTENSION_PDF \
    "<rdf:li rdf:parseType=\"Resource\">\n" \
    "<pdfaSchema:namespaceURI>http://ns.adobe.com/pdf/1.3/</pdfaSchema:namespaceURI>\n" \
    "<pdfaSchema:prefix>pdf</pdfaSchema:prefix>\n" \
    "<pdfaSchema:schema>Adobe PDF schema</pdfaSchema:schema>\n" \
    "<pdfaSchema:property>\n" \
    "<rdf:Seq>\n" \
    "<rdf:li rdf:parseType=\"Resource\">\n" \
    "<pdfaProperty:category>internal</pdfaProperty:category>\n" \
    "<pdfaProperty:description>Indicates whether the document includes trapping " \
    "information</pdfaProperty:description>\n" \
    "<pdfaProperty:name>Trapped</pdfaProperty:name>\n" \
    "<pdfaProperty:valueType>Text</pdfaProperty:valueType>\n" \
    "</rdf:li>\n" \
    "</rdf:Seq>\n" \
    "</pdfaSchema:property>\n" \
    "</rdf:li>\n"
#define BUILTIN_EXTENSION_PDFXID \
    "<rdf:li rdf:parseType=\"Resource\">\n" \
    "<pdfaSchema:namespaceURI>http://www.npes.org/pdfx/ns/id/</pdfaSchema:namespaceURI>\n" \
    "<pdfaSchema:prefix>pdfxid</pdfaSchema:prefix>\n" \
    "<pdfaSchema:schema>PDF/X identification schema</pdfaSchema:schema>\n" \
    "<pdfaSchema:property>\n" \
    "<rdf:Seq>\n" \
    "<rdf:li rdf:parseType=\"Resource\">\n" \
    "<pdfaProperty:category>internal</pdfaProperty:category>\n" \
    "<pdfaProperty:description>PDF/X conformance level identifier</pdfaProperty:description>\n" \
    "<pdfaProperty:name>GTS_PDFXVersion</pdfaProperty:name>\n" \
    "<pdfaProperty:valueType>Text</pdfaProperty:valueType>\n" \
    "</rdf:li>\n" \
    "</rdf:Seq>\n" \
    "</pdfaSchema:property>\n" \
    "</rdf:li>\n"
#define BUILTIN_EXTENSION_TAIL \
    "</rdf:Bag>\n" \
    "</pdfaExtension:schemas>\n" \
    "</rdf:Description>\n" \
    "</rdf:RDF>\n"

/* both schemas, for PDF/A with PDF/X */
const char builtin_extension[] =
    BUILTIN_EXTENSION_HEAD BUILTIN_EXTENSION_PDF BUILTIN_EXTENSION_PDFXID BUILTIN_EXTENSION_TAIL;
/* the pdf schema alone, for pdf:Trapped under PDF/A */
const char builtin_extension_pdf[] =
    BUILTIN_EXTENSION_HEAD BUILTIN_EXTENSION_PDF BUILTIN_EXTENSION_TAIL;

using strpair = std::pair<std::string, std::string>;

// The ext_ records hold the extension schemas as plain strings, taken from the packet by
// read_extension_schemas. An empty string stands for an element that was absent as well as for one
// without text.
struct ext_field {
    std::string description, name, valueType;
};
struct ext_valuetype {
    std::string description, namespaceURI, prefix, type;
    std::vector<ext_field> fields;
};
struct ext_property {
    std::string category, description, name, valueType;
};
// The custom-content check looks up properties and value types here. The namespace URI identifies
// the schema: a later item with a URI already recorded is dropped.
struct ext_schema {
    std::string namespaceURI, prefix, schema;
    std::vector<ext_valuetype> valuetypes;
    std::vector<ext_property> properties;
};

}  // namespace

// An element, processing instruction or property in attribute form. A node owns its children;
// parent, schema and aliases are plain pointers into the same tree, so they must not outlive the
// nodes they point to. A schema node's schema pointer is the node itself.
struct pdc_xmp_node {
    int round = -1;
    // Where the value came from. When nodes meet in a merge, a lower origin gives way to a higher
    // or equal one.
    int origin = 0;
    // The depth with fixed anchors: 0 for the root, 2 for x:xmpmeta, 3 for rdf:RDF, 4 for a
    // schema. The merge matches nodes by it, and the output indents by two blanks per level.
    int level = 0;
    unsigned flags = 1;
    unsigned usage = 1;
    pdc_xmp_node *parent = nullptr;
    pdc_xmp_node *schema = nullptr;
    // Byte offsets within the parsed text of the element's start, its first text and its end; -1
    // while unknown, as for nodes that weren't parsed.
    long pos[3] = {-1, -1, -1};
    // qname is the name as written, lname the part behind the prefix, and key the document
    // information key if there is one. For a schema node lname is the prefix and value the
    // namespace URI.
    std::string qname, lname, key, value;
    // Further namespaces, as prefix and URI, declared along with the schema's own; properties with
    // these prefixes are accepted in the schema too.
    std::vector<strpair> ns;
    std::vector<strpair> attrs;
    std::vector<std::unique_ptr<pdc_xmp_node>> children;
    std::vector<pdc_xmp_node *> aliases;
};

struct pdc_xmp {
    pdc_core *pdc = nullptr;
    int round = -1;
    int origin = 0;
    int kind = 0;
    int edition = 1;
    // How strictly content is checked. At 2 violations raise errors, at 1 a plain value is wrapped
    // into the array its property needs, and at 0 it is left as it is.
    int level = 2;
    bool escape = true;
    bool pdfa = false;
    // 0 outside a merge, 1 while trees are merged, 2 while a new value is copied to its aliases.
    int merge_mode = 0;
    bool compress = false;
    // Set when content was seen that needs a PDF/A extension schema. pdc_xmp_validate_packet walks
    // the tree only when it is set.
    bool custom = false;
    std::unique_ptr<pdc_xmp_node> root;
    std::string output;
    // Prefix and URI of namespaces that aren't in standard_schema, as they were first registered.
    std::vector<strpair> custom_schemas;
    std::vector<std::string> names;      /* per standard_schema row */
    std::vector<ext_schema> ext;
    int stdmode = 0;
    bool builtin_added = false;
    // Prefixes that properties in the packet use. The output leaves out namespace declarations for
    // prefixes that aren't listed here.
    std::vector<std::string> in_use;

    /* parser state */
    XML_Parser parser = nullptr;
    // The tree of the text being parsed, separate from root. It is merged only after the whole
    // text was parsed, so a parse error leaves root unchanged.
    std::unique_ptr<pdc_xmp_node> proot;
    // The innermost open element; on_start moves it down and on_end moves it up.
    pdc_xmp_node *cur = nullptr;
    // Attributes of the open rdf:RDF element. They count for the rdf:Description elements below
    // it, so on_start hands them on.
    std::vector<strpair> rdf_decls;
    int depth = 0;
    bool failed = false;
    pdc_kept_error kept;                 /* a handler's error other than the core's */
    bool strict() const { return level >= 2; }
    bool pdfa_doc() const { return pdfa && kind == pdc_xmp_document; }
};

namespace {

/* ---- small helpers ---- */

bool ieq(const std::string &a, const char *b) { return pdc_stricmp(a.c_str(), b) == 0; }

std::string prefix_of(const std::string &q)
{
    size_t c = q.find(':');
    return c == std::string::npos ? std::string() : q.substr(0, c);
}

std::string local_of(const std::string &q)
{
    size_t c = q.find(':');
    return c == std::string::npos ? q : q.substr(c + 1);
}

// White space doesn't count here, but case does. Two empty strings are not the same, so an absent
// prefix or URI never matches another absent one.
bool same(const std::string &a, const std::string &b)
{
    return pdc_xmp_compare_semantic(a.c_str(), b.c_str(), pdc_true) == 1;
}

/* messages with texts of the packet quote them as plain ASCII */
std::string ascii(const std::string &s)
{
    // The text is cut to 256 bytes, and a byte outside printable ASCII becomes a question mark, so
    // a two-byte UTF-8 character shows as two of them.
    std::string r;
    for (unsigned char c : s.substr(0, 256))
        r += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    return r;
}

// Takes at most four texts, the number of parameters in the pdc_error call. The extra empty string
// keeps the array valid when no text is given. The strings live in v until the call has used them,
// and the final throw keeps the promise not to return.
template <auto E, typename... S>
[[noreturn]] void raise(pdc_xmp *x, const S &...parms)
{
    std::string v[] = {ascii(std::string(parms))..., std::string()};
    const char *c[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < sizeof...(S); i++)
        c[i] = v[i].c_str();
    pdc_error(x->pdc, E, c[0], c[1], c[2], c[3]);
    throw pdc_exception{E};
}

bool is_list_mode(unsigned flags) { return (flags & XF_LIST) != 0; }

// Compares with the table's own prefix alone, so alternatives such as "xap" are not found here;
// schema_row_by_name knows those.
int schema_row_by_prefix(const std::string &prefix)
{
    for (int i = 0; i < n_schemas; i++)
        if (same(prefix, standard_schema[i].prefix))
            return i;
    return -1;
}

/* the row whose names string holds the prefix */
int schema_row_by_name(const pdc_xmp *x, const std::string &prefix)
{
    // An empty prefix has no row.
    if (prefix.empty())
        return -1;
    for (int i = 0; i < n_schemas; i++) {
        const std::string &names = x->names[static_cast<size_t>(i)];
        size_t start = 0;
        // The names are separated by single blanks and are compared as whole words, so "xmp"
        // doesn't match "xmpMM". With "xmp xap" the words at 0 and 4 are tried, then start is 8,
        // behind the length 7, and the loop ends.
        while (start <= names.size()) {
            size_t end = names.find(' ', start);
            if (end == std::string::npos)
                end = names.size();
            if (names.compare(start, end - start, prefix) == 0)
                return i;
            start = end + 1;
        }
    }
    return -1;
}

int schema_row_by_uri(const std::string &uri)
{
    for (int i = 0; i < n_schemas; i++)
        if (same(uri, standard_schema[i].uri))
            return i;
    return -1;
}

bool in_use(const pdc_xmp *x, const std::string &prefix)
{
    for (const auto &p : x->in_use)
        if (p == prefix)
            return true;
    return false;
}

void set_in_use(pdc_xmp *x, const std::string &prefix)
{
    if (!prefix.empty() && !in_use(x, prefix))
        x->in_use.push_back(prefix);
}

// True when the usage names a standard that isn't switched on in stdmode. create_node stores the
// answer for its node as XU_SKIP, whereas schema_active asks again at output.
bool skip_nomatch_standard(const pdc_xmp *x, unsigned usage)
{
    if ((usage & XU_PDFAID) && !(x->stdmode & PDC_XMP_STD_PDFA))
        return true;
    if ((usage & XU_PDFEID) && !(x->stdmode & PDC_XMP_STD_PDFE))
        return true;
    if ((usage & XU_PDFVTID) && !(x->stdmode & PDC_XMP_STD_PDFVT))
        return true;
    if ((usage & XU_PDFXID) && !(x->stdmode & PDC_XMP_STD_PDFX))
        return true;
    return false;
}

/* the normalised prefix; roles: 4 container, 64 PDF/A identification */
std::string fix_pdfa_schema_name(pdc_xmp *x, const std::string &prefix, unsigned *roles)
{
    if (roles != nullptr)
        *roles = 0;
    // The table's own prefixes are tried first, then the alternatives registered for a row, and an
    // unknown prefix comes back unchanged. For example "xap" becomes "xmp", because create_packet
    // lists it in that row's names.
    int row = schema_row_by_prefix(prefix);
    if (row >= 0) {
        if (roles != nullptr)
            *roles = standard_schema[row].usage & (XU_CONTAINER | XU_PDFAID);
        return standard_schema[row].prefix;
    }
    row = schema_row_by_name(x, prefix);
    if (row >= 0) {
        if (x->strict() && (standard_schema[row].usage & XU_FIXEDPREFIX))
            raise<PDC_E_WRONG_NAMESPACE_PREFIX>(x, prefix);
        return standard_schema[row].prefix;
    }
    return prefix;
}

// Without a prefix the first row of the key is taken, so the order of the table matters.
const xdocinfo *find_property_by_key(const char *key, const char *prefix)
{
    for (const auto &r : docinfo_properties)
        if (std::strcmp(r.key, key) == 0 && (prefix == nullptr || std::strcmp(r.prefix, prefix) == 0))
            return &r;
    return nullptr;
}

// The reverse lookup, from property name to row. An empty qualified name accepts any prefix,
// otherwise the prefix must be equal to the row's.
const xdocinfo *find_property_by_entry(const std::string &name, const std::string &qualified)
{
    std::string pfx = prefix_of(qualified);
    for (const auto &r : docinfo_properties)
        if (name == r.name && (qualified.empty() || pfx == r.prefix))
            return &r;
    return nullptr;
}

// Looks a property up in the schema tables. If nothing is found *t stays as the caller set it, so
// callers preset it with their fallback.
void find_standard_property(pdc_xmp *x, const std::string &name, const std::string &qualified,
                            xtypes *t)
{
    int row = schema_row_by_name(x, prefix_of(qualified));
    if (row < 0 || standard_schema[row].props == nullptr)
        return;
    const xprop *props = standard_schema[row].props;
    // A table with just an end row begins with XF_CUSTOMELEM, which the test at the end treats
    // like nothing found.
    unsigned result = props[0].name[0] == 0 ? static_cast<unsigned>(XF_CUSTOMELEM) : 0u;
    unsigned usage = 0;
    for (const xprop *pr = props; pr->name[0] != 0; pr++) {
        if (local_of(pr->name) != name)
            continue;
        // PDF/A documents take the single row of their edition. Other packets combine the rows of
        // their edition and later ones, which allows the forms of all of them.
        if (x->pdfa_doc()) {
            if (pr->edition == x->edition) {
                result = pr->flags;
                usage = pr->usage;
                break;
            }
        } else if (pr->edition >= x->edition) {
            result |= pr->flags;
            usage |= pr->usage;
        }
    }
    if (result != 0 && result != XF_CUSTOMELEM) {
        t->flags = result;
        t->usage = usage != 0 ? usage : 1;
    }
}

/* ---- nodes ---- */

pdc_xmp_node *create_node(pdc_xmp *x, pdc_xmp_node *parent, pdc_xmp_node *schema,
                          const std::string &qname, const std::string &key,
                          const std::string &lname, const std::string &value, unsigned flags,
                          unsigned usage)
{
    // Builds a node and hooks it into parent. With a parent the tree owns the node; without one
    // the caller does and has to store the returned pointer. The pointer stays valid while
    // siblings are added, because the parent's vector holds owners and not the nodes themselves.
    auto n = std::make_unique<pdc_xmp_node>();
    pdc_xmp_node *node = n.get();
    node->round = x->round;
    node->origin = x->origin;
    node->flags = flags;
    node->usage = usage;
    node->parent = parent;
    // A schema node is its own schema, so its children reach prefix and URI through it.
    node->schema = (flags & XF_SCHEMA) ? node : schema;
    // Packets may come with or without the x:xmpmeta element. Giving rdf:RDF level 3 even directly
    // below the root keeps equal things on equal levels, which the merge relies on. A processing
    // instruction shares its parent's level.
    if (parent == nullptr)
        node->level = 0;
    else if (parent->parent == nullptr && key == "xmpmeta")
        node->level = 2;
    else if (parent->parent == nullptr && key == "RDF")
        node->level = 3;
    else if (flags & XF_PI)
        node->level = parent->level;
    else
        node->level = parent->level + 1;
    node->lname = lname;
    node->key = key.empty() ? lname : key;

    // True for properties, including those that hold an array, and false for schema nodes, array
    // elements, items and processing instructions. Only these ordinary nodes mark their prefix as
    // used.
    const bool ordinary =
        (!(flags & (0x2 | XF_PI | XF_SCHEMA)) && !is_list_mode(flags) && !(flags & XF_ITEM)) ||
        (flags & XF_ARRAYPROP);
    // Without a qualified name one is made from the schema, for example "dc" and "title" give
    // "dc:title".
    if (qname.empty()) {
        if (node->schema != nullptr && !lname.empty()) {
            node->qname = node->schema->lname + ":" + lname;
            if (ordinary)
                set_in_use(x, node->schema->lname);
        }
    } else {
        node->qname = qname;
        const std::string pfx = prefix_of(qname);
        // The name has a prefix other than its schema's. It is brought to the normalised form, for
        // example "xap:CreatorTool" becomes "xmp:CreatorTool", and the merge and standard bits of
        // a matching document information row are added.
        if (ordinary && node->schema != nullptr && !(flags & XF_STRUCT) &&
            qname.compare(0, node->schema->lname.size(), node->schema->lname) != 0 &&
            !pfx.empty()) {
            std::string np = fix_pdfa_schema_name(x, pfx, nullptr);
            node->qname = np + ":" + local_of(qname);
            set_in_use(x, np);
            const xdocinfo *r = find_property_by_entry(lname, node->qname);
            if (r != nullptr) {
                node->flags |= r->flags;
                node->usage |= r->usage;
            }
        } else if (ordinary && node->level >= 4 && !pfx.empty()) {
            set_in_use(x, fix_pdfa_schema_name(x, pfx, nullptr));
        }
    }
    if (!value.empty()) {
        // A plain date is brought to XMP form at once. The mask 0x1070 is XF_ARRAYPROP and the
        // list bits: a date property with an array gets no value here, since its dates belong in
        // the items, and on_start stores such a value itself.
        if ((node->flags & XF_DATE) && !(node->flags & 0x1070))
            node->value = pdc_xmp_convert_date(x->pdc, value.c_str());
        else if (!(node->flags & XF_DATE))
            node->value = value;
    }
    if (skip_nomatch_standard(x, node->usage))
        node->usage |= XU_SKIP;
    // Without a parent the owner is let go, and the caller takes over.
    if (parent != nullptr)
        parent->children.push_back(std::move(n));
    else
        n.release();
    return node;
}

// Repeated names aren't checked here; when a node has two attributes of the same name the output
// writes the first.
void add_attribute(pdc_xmp_node *node, const std::string &name, const std::string &value)
{
    node->attrs.emplace_back(name, value);
    if (local_of(name) == "parseType" && value == "Resource")
        node->flags |= XF_RESOURCE;
}

const std::string *find_attr(const pdc_xmp_node *n, const std::string &name)
{
    for (const auto &a : n->attrs)
        if (a.first == name)
            return &a.second;
    return nullptr;
}

/* the namespace URI declared by a schema node (its value) */
const std::string &node_uri(const pdc_xmp_node *n) { return n->value; }

/* ---- namespace analysis ---- */

bool is_extended_schema(const pdc_xmp *x, const std::string &prefix, const std::string &uri)
{
    // An extension schema covers a namespace when prefix and URI both agree. A value type declared
    // in it covers its own namespace too, and there the type's name may stand in for its prefix.
    for (const auto &s : x->ext) {
        if (same(s.prefix, prefix) && same(s.namespaceURI, uri))
            return true;
        for (const auto &v : s.valuetypes)
            if (same(v.namespaceURI, uri) && (same(v.prefix, prefix) || same(v.type, prefix)))
                return true;
    }
    return false;
}

// Standard rows come first, through their alternative prefixes too, then the custom ones. Null
// means that the prefix is unknown. A custom URI is returned as a pointer into custom_schemas and
// is good only until the next addition to that list.
const char *find_schema(pdc_xmp *x, const std::string &prefix)
{
    int row = schema_row_by_name(x, prefix);
    if (row >= 0) {
        if (x->strict() && x->pdfa_doc() && standard_schema[row].usage == XU_KNOWN)
            raise<PDC_E_PDFA_EXTENSION_SCHEMA>(x, prefix);
        return standard_schema[row].uri;
    }
    for (const auto &c : x->custom_schemas)
        if (same(c.first, prefix))
            return c.second.c_str();
    return nullptr;
}

// The first registration of a prefix stays: a later call with another URI gets the first one back.
const char *add_schema(pdc_xmp *x, const std::string &prefix, const std::string &uri)
{
    const char *known = find_schema(x, prefix);
    if (known != nullptr)
        return known;
    x->custom_schemas.emplace_back(prefix, uri);
    return x->custom_schemas.back().second.c_str();
}

/* the row of a standard namespace; registers a new prefix for it */
int standard_schema_custom_prefix(pdc_xmp *x, std::string &prefix, const std::string &uri,
                                  bool *container)
{
    // Recognises a standard namespace by its URI whatever prefix the packet gives it. A new prefix
    // is added to the row's names, so with "foo" bound to the dc URI the names become "dc foo",
    // and foo:title is read as dc:title from then on. On success prefix is set to the table's own.
    int row = schema_row_by_uri(uri);
    if (row < 0)
        return -1;
    if (!prefix.empty()) {
        if (schema_row_by_name(x, prefix) != row)
            x->names[static_cast<size_t>(row)] += " " + prefix;
        if (container != nullptr)
            *container = (standard_schema[row].usage & XU_CONTAINER) != 0;
    }
    prefix = standard_schema[row].prefix;
    return row;
}

/* One namespace declaration: the normalised prefix, the URI and the
 * types; false when it declares nothing usable. */
bool analyze_schema(pdc_xmp *x, const std::string &attrname, const std::string &u,
                    std::string *rprefix, std::string *ruri, xtypes *types)
{
    *types = xtypes{};
    // Handles xmlns:prefix and plain xmlns; any other attribute is not a declaration. The URI is
    // settled in this order: by the prefix, then by the URI itself, and at last by registering a
    // custom namespace.
    std::string p;
    bool has_prefix = false;
    if (attrname.compare(0, 6, "xmlns:") == 0) {
        p = attrname.substr(6);
        has_prefix = true;
    } else if (attrname != "xmlns") {
        return false;
    }
    std::string np;
    bool container = false;
    const char *known = nullptr;
    if (has_prefix) {
        unsigned roles = 0;
        np = fix_pdfa_schema_name(x, p, &roles);
        container = (roles & XU_CONTAINER) != 0;
        *types = xtypes{XF_SCHEMA, roles != 0 ? roles : 1};
        known = find_schema(x, np);
        // The prefix is new, but its URI may still be a standard one under another name.
        if (known == nullptr) {
            std::string q = p;
            int row = standard_schema_custom_prefix(x, q, u, &container);
            if (row >= 0) {
                np = q;
                known = standard_schema[row].uri;
            }
        }
    } else {
        // A default namespace has no prefix to register, so it is of use only when its URI is in
        // the table, and then takes the table's prefix.
        std::string q;
        int row = standard_schema_custom_prefix(x, q, u, nullptr);
        if (row >= 0) {
            unsigned roles = 0;
            np = fix_pdfa_schema_name(x, q, &roles);
            *types = xtypes{XF_SCHEMA, roles != 0 ? roles : 1};
            known = standard_schema[row].uri;
        }
    }
    std::string result;
    // Neither prefix nor URI is known. The namespace becomes a custom one, and in a PDF/A document
    // without an extension schema for it the packet is marked for the custom-content check.
    if (known == nullptr) {
        if (!has_prefix)
            return false;
        if (x->strict() && container)
            raise<PDC_E_WRONG_NAMESPACE_PREFIX>(x, attrname);
        add_schema(x, np, u);
        if (x->pdfa_doc() && !is_extended_schema(x, np, u)) {
            x->custom = true;
            types->usage |= XU_CUSTOM;
        }
        // The prefix is known but bound to another URI here. For a container schema of PDF/A this
        // is an error in strict packets. Otherwise a standard prefix gets the table's URI, while a
        // custom prefix keeps the URI of the packet and counts as custom content.
        result = u;
    } else if (!same(known, u)) {
        if (x->strict() && schema_row_by_prefix(np) >= 0 &&
            (standard_schema[schema_row_by_prefix(np)].usage & XU_CONTAINER))
            raise<PDC_E_WRONG_NAMESPACE_URI>(x, np);
        if (!u.empty() && schema_row_by_prefix(np) < 0) {
            x->custom = true;
            types->usage |= XU_CUSTOM;
            result = u;
        } else {
            result = known;
        }
    } else {
        result = known;
    }
    if (types->flags == 1 && types->usage == 1)
        return false;
    *rprefix = np;
    *ruri = result;
    return true;
}

/* ---- PDF/A checks ---- */

enum check_outcome {
    ok_outcome = 0,
    wrong_container_prefix,
    structured_misused,
    missing_predefined,
    missing_description,
    wrong_form,
    forbidden_property
};

void report(pdc_xmp *x, check_outcome oc, const pdc_xmp_node *schema, const std::string &qname,
            const std::string &lname, const std::string &form)
{
    // Below level 2 violations are passed over without a message, so callers must cope with the
    // function returning.
    if (x->level < 2)
        return;
    const std::string pfx = schema != nullptr ? schema->lname : std::string();
    // The cases have no break because raise doesn't return. A wrong form has two messages, one for
    // PDF/A documents and one for other packets.
    switch (oc) {
    case wrong_container_prefix:
        raise<PDC_E_WRONG_NAMESPACE_PREFIX>(x, qname);
    case structured_misused:
        raise<PDC_E_STRUCTURED_CUSTOM_VALUE>(x, qname);
    case missing_predefined:
        raise<PDC_E_DESCRIPTION_EXTENDED_PROPERTY_MISSING_EMBEDDED_EXTENSION_PREDEFINED>(
            x, qname, pfx);
    case missing_description:
        raise<PDC_E_DESCRIPTION_EXTENDED_PROPERTY_MISSING_EMBEDDED_EXTENSION_SCHEMA>(x, qname,
                                                                                     pfx);
    case wrong_form:
        if (x->pdfa_doc())
            raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_PDFA>(x, lname, pfx, form);
        raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_WRONG>(x, lname, pfx, form);
    case forbidden_property:
        raise<PDC_E_FORBIDDEN_PROPERTY_PREDEFINED>(x, lname, pfx);
    default:
        break;
    }
}

// Names the array form for messages. The list bits are tested before XF_TEXT, so a node with both
// is named by its array.
std::string form_name(unsigned flags)
{
    if (flags & XF_ALT)
        return "alt";
    if (flags & XF_BAG)
        return "bag";
    if (flags & XF_SEQ)
        return "seq";
    if (flags & XF_TEXT)
        return "Text";
    return "?";
}

// Checks an element or attribute before its node is created. It raises an error for misplaced
// content in strict packets, and marks content that needs an extension schema as custom in the
// packet, the schema node and *t, which the caller passes on to create_node.
void check_node_data_validation(pdc_xmp *x, pdc_xmp_node *schema, pdc_xmp_node *parent,
                                const std::string &qname, const std::string &lname,
                                xtypes *t)
{
    // Outside a schema only the frame elements x:xmpmeta and rdf:RDF, schemas and the root are
    // allowed in strict packets.
    if (schema == nullptr || schema->lname.empty() || parent == nullptr ||
        parent->lname.empty()) {
        if (x->strict() && !(t->flags & (XF_STRUCT | XF_SCHEMA | XF_ROOT)))
            raise<PDC_E_INVALID_ELEMENT_OUTSIDE>(x, qname);
        return;
    }
    // Finds the schema that the name is checked against: the enclosing one, or for another prefix
    // one of the namespaces declared along with it. An undeclared prefix leaves check empty.
    std::string pfx = prefix_of(qname);
    std::string check = schema->lname;
    if (!pfx.empty() && pfx != "rdf") {
        std::string np = fix_pdfa_schema_name(x, pfx, nullptr);
        bool found = np == schema->lname;
        for (const auto &n : schema->ns)
            if (n.first == np)
                found = true;
        if (!found)
            check.clear();
        else
            check = np;
    } else if (pfx == "rdf" &&
               ((schema->usage & XU_CONTAINER) || (parent->flags & XF_CUSTOMELEM))) {
        // The rdf elements below container schemas and custom elements aren't measured against a
        // table; the extension schema reader and the custom-content check deal with them.
        return;
    }
    if (check.empty()) {
        if (x->strict() && x->pdfa_doc())
            report(x, (schema->usage & XU_CONTAINER) ? wrong_container_prefix
                                                     : forbidden_property,
                   schema, qname, lname, "");
        return;
    }
    int row = schema_row_by_prefix(check);
    // There is no property table to compare with, so at level 2 the content counts as custom.
    if (row < 0 || standard_schema[row].props == nullptr) {
        if (x->level >= 2) {
            x->custom = true;
            schema->usage |= XU_CUSTOM;
            t->usage |= XU_CUSTOM;
        }
        return;
    }
    if (pfx == "rdf") {
        if (x->strict()) {
            // An array must have the form its property asks for. With rdf:Seq below dc:subject the
            // masked bits are 0x10 against 0x20, which is a wrong form. An item needs an array
            // around it, and an array property accepts no other rdf element directly below it.
            const bool enclosing_array = is_list_mode(parent->flags);
            if (is_list_mode(t->flags) && (t->flags & 0xF0) != (parent->flags & 0xF0))
                report(x, wrong_form, schema, qname, parent->lname, form_name(parent->flags));
            if ((t->flags & XF_ITEM) && !enclosing_array)
                report(x, wrong_form, schema, qname, parent->lname, form_name(parent->flags));
            if (!is_list_mode(t->flags) && !(t->flags & XF_ITEM) &&
                (parent->flags & XF_ARRAYPROP))
                report(x, wrong_form, schema, qname, parent->lname, form_name(parent->flags));
        }
        return;
    }
    if (!x->pdfa_doc())
        return;
    const xprop *props = standard_schema[row].props;
    const xprop *pr = props;
    bool found = false;
    for (; pr->name[0] != 0; pr++)
        if (pr->edition == x->edition && local_of(pr->name) == lname) {
            found = true;
            break;
        }
    if (x->level < 2)
        return;
    if (found) {
        // Below an array property the flags other than the list bits must agree with the table,
        // otherwise the content counts as custom.
        if (parent->flags & XF_ARRAYPROP) {
            if ((pr->flags & ~XF_LIST) != (t->flags & ~XF_LIST)) {
                x->custom = true;
                schema->usage |= XU_CUSTOM;
                t->usage |= XU_CUSTOM;
            }
        }
        return;
    }
    while (pr->name[0] != 0)
        pr++;
    // The name isn't in the table. The end row decides: usage 2, as for exif, means that the table
    // doesn't list the properties, and the name is accepted.
    if (pr->usage != 2) {
        x->custom = true;
        schema->usage |= XU_CUSTOM;
        t->usage |= XU_CUSTOM;
    }
}

// The first child with exactly this name; ignored children are passed over.
const pdc_xmp_node *child_by_qname(const pdc_xmp_node *n, const char *qname)
{
    for (const auto &c : n->children)
        if (!(c->flags == XF_IGNORE) && c->qname == qname)
            return c.get();
    return nullptr;
}

/* the array below a property, and its items */
const pdc_xmp_node *array_of(const pdc_xmp_node *prop)
{
    // Searches from the back, so when a property has several arrays the last one counts.
    for (auto it = prop->children.rbegin(); it != prop->children.rend(); ++it)
        if (is_list_mode((*it)->flags))
            return it->get();
    return nullptr;
}

// A missing child gives an empty string, so the checks for required parts treat missing and empty
// alike.
std::string text_of(const pdc_xmp_node *item, const char *qname)
{
    const pdc_xmp_node *c = child_by_qname(item, qname);
    return c != nullptr ? c->value : std::string();
}

// Calls f for the items of the array below prop. Strict packets must have a filled array with
// nothing but items; at lower levels a missing array gives no calls and foreign children are left
// out.
template <typename F>
void for_items(pdc_xmp *x, const pdc_xmp_node *prop, const char *form, F &&f)
{
    const pdc_xmp_node *arr = array_of(prop);
    if (arr == nullptr || arr->children.empty()) {
        if (x->strict())
            report(x, wrong_form, prop->schema, prop->qname, prop->key, form);
        return;
    }
    for (const auto &it : arr->children) {
        if (it->flags == XF_IGNORE)
            continue;
        if (!(it->flags & XF_ITEM)) {
            if (x->strict())
                report(x, wrong_form, prop->schema, it->qname, prop->key, "li");
            continue;
        }
        f(it.get());
    }
}

// Strict packets allow just the listed children. The list ends with a null pointer, and names are
// compared exactly, prefix included.
void check_children(pdc_xmp *x, const pdc_xmp_node *item, const char *const *allowed,
                    const std::string &schema_prefix)
{
    if (!x->strict())
        return;
    for (const auto &c : item->children) {
        if (c->flags == XF_IGNORE)
            continue;
        bool ok = false;
        for (const char *const *a = allowed; *a != nullptr; a++)
            if (c->qname == *a)
                ok = true;
        if (!ok)
            raise<PDC_E_FORBIDDEN_PROPERTY_PREDEFINED>(x, c->key, schema_prefix);
    }
}

/* Reads the items of a closed pdfaExtension:schemas array. */
void read_extension_schemas(pdc_xmp *x, pdc_xmp_node *schemas)
{
    // Once the built-in descriptions are in, with at least two schemas recorded, a second
    // pdfaExtension:schemas property can't be taken. The walk covers the packet's root tree, not
    // the one now being parsed, and uses its own stack instead of recursion.
    if (x->builtin_added && x->ext.size() >= 2) {
        /* a second schemas property already in the packet */
        pdc_xmp_node *root = x->root.get();
        std::vector<pdc_xmp_node *> stack{root};
        while (!stack.empty()) {
            pdc_xmp_node *n = stack.back();
            stack.pop_back();
            if (n->qname == "pdfaExtension:schemas")
                raise<PDC_E_ANOTHER_XMP_EXTENSION>(x);
            for (auto &c : n->children)
                stack.push_back(c.get());
        }
    }
    static const char *const schema_fields[] = {"pdfaSchema:namespaceURI", "pdfaSchema:prefix",
                                                "pdfaSchema:schema", "pdfaSchema:property",
                                                "pdfaSchema:valueType", nullptr};
    static const char *const prop_fields[] = {"pdfaProperty:category",
                                              "pdfaProperty:description", "pdfaProperty:name",
                                              "pdfaProperty:valueType", nullptr};
    static const char *const type_fields[] = {"pdfaType:description", "pdfaType:namespaceURI",
                                              "pdfaType:prefix", "pdfaType:type",
                                              "pdfaType:field", nullptr};
    static const char *const field_fields[] = {"pdfaField:description", "pdfaField:name",
                                               "pdfaField:valueType", nullptr};
    const std::string sp = schemas->schema != nullptr ? schemas->schema->lname : "pdfaExtension";

    const pdc_xmp_node *arr = array_of(schemas);
    // Strict packets need a filled rdf:Bag. At lower levels a different array form is still read,
    // and only a missing array ends the work.
    if (arr == nullptr || arr->children.empty() || !(arr->flags & XF_BAG)) {
        if (x->strict())
            raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_PDFA>(x, schemas->key, sp, "Bag");
        if (arr == nullptr)
            return;
    }
    for (const auto &itp : arr->children) {
        pdc_xmp_node *item = itp.get();
        if (item->flags == XF_IGNORE)
            continue;
        if (!(item->flags & XF_ITEM)) {
            if (x->strict())
                raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_PDFA>(x, item->qname, sp, "li");
            continue;
        }
        const std::string uri = text_of(item, "pdfaSchema:namespaceURI");
        // A schema whose URI is already recorded is given up: the item is marked as ignored, so
        // that neither the merge nor the output carries it and the first description stays in
        // force.
        bool dup = false;
        for (const auto &s : x->ext)
            if (!uri.empty() && s.namespaceURI == uri)
                dup = true;
        if (dup) {
            item->flags = XF_IGNORE;
            continue;
        }
        check_children(x, item, schema_fields, sp);
        ext_schema es;
        es.namespaceURI = uri;
        es.prefix = text_of(item, "pdfaSchema:prefix");
        es.schema = text_of(item, "pdfaSchema:schema");
        const pdc_xmp_node *props = child_by_qname(item, "pdfaSchema:property");
        if (props != nullptr) {
            // Properties are read item by item. In strict packets the four parts must be present
            // and the category must be "internal" or "external".
            for_items(x, props, "seq", [&](const pdc_xmp_node *pi) {
                check_children(x, pi, prop_fields, sp);
                ext_property ep{text_of(pi, "pdfaProperty:category"),
                                text_of(pi, "pdfaProperty:description"),
                                text_of(pi, "pdfaProperty:name"),
                                text_of(pi, "pdfaProperty:valueType")};
                if (x->strict() && !ep.category.empty() && ep.category != "internal" &&
                    ep.category != "external")
                    raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_PDFA>(
                        x, "pdfaProperty:category", sp, "internal, external");
                if (x->strict()) {
                    if (ep.category.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_PROPERTY>(x, "pdfaProperty:category");
                    if (ep.description.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_PROPERTY>(
                            x, "pdfaProperty:description");
                    if (ep.name.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_PROPERTY>(x, "pdfaProperty:name");
                    if (ep.valueType.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_PROPERTY>(
                            x, "pdfaProperty:valueType");
                }
                es.properties.push_back(std::move(ep));
            });
        }
        const pdc_xmp_node *types = child_by_qname(item, "pdfaSchema:valueType");
        if (types != nullptr) {
            // Value types may have fields, so a second for_items runs inside the first. Fields are
            // optional, but a field that is there must be complete.
            for_items(x, types, "seq", [&](const pdc_xmp_node *ti) {
                check_children(x, ti, type_fields, sp);
                ext_valuetype vt{text_of(ti, "pdfaType:description"),
                                 text_of(ti, "pdfaType:namespaceURI"),
                                 text_of(ti, "pdfaType:prefix"), text_of(ti, "pdfaType:type"),
                                 {}};
                const pdc_xmp_node *fields = child_by_qname(ti, "pdfaType:field");
                if (fields != nullptr) {
                    for_items(x, fields, "seq", [&](const pdc_xmp_node *fi) {
                        check_children(x, fi, field_fields, sp);
                        ext_field f{text_of(fi, "pdfaField:description"),
                                    text_of(fi, "pdfaField:name"),
                                    text_of(fi, "pdfaField:valueType")};
                        if (x->strict()) {
                            if (f.description.empty())
                                raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_FIELD>(
                                    x, "pdfaField:description");
                            if (f.name.empty())
                                raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_FIELD>(x, "pdfaField:name");
                            if (f.valueType.empty())
                                raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_FIELD>(
                                    x, "pdfaField:valueType");
                        }
                        vt.fields.push_back(std::move(f));
                    });
                }
                if (x->strict()) {
                    if (vt.description.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_TYPE>(x, "pdfaType:description");
                    if (vt.namespaceURI.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_TYPE>(x, "pdfaType:namespaceURI");
                    if (vt.prefix.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_TYPE>(x, "pdfaType:prefix");
                    if (vt.type.empty())
                        raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_TYPE>(x, "pdfaType:type");
                }
                es.valuetypes.push_back(std::move(vt));
            });
        }
        if (x->strict()) {
            // These checks run after the whole item was read, because a property may name a value
            // type that stands behind it in the text.
            if (es.namespaceURI.empty())
                raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_SCHEMA>(x, "pdfaSchema:namespaceURI");
            if (es.prefix.empty())
                raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_SCHEMA>(x, "pdfaSchema:prefix");
            if (props == nullptr)
                raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_SCHEMA>(x, "pdfaSchema:property");
            auto type_known = [&](const std::string &name) {
                for (const auto &v : es.valuetypes)
                    if (same(v.type, name))
                        return true;
                return false;
            };
            for (const auto &ep : es.properties) {
                if (pdc_xmp_is_standard_type(ep.valueType.c_str()) >= 0)
                    continue;
                if (es.valuetypes.empty())
                    raise<PDC_E_REQ_PROPERTY_MISSING_PDFA_SCHEMA>(x, "pdfaSchema:valueType");
                // A declared type may be used as an array. For "bag Foo" both "bag Foo" and "Foo"
                // are looked for among the declared types.
                std::string name = ep.valueType;
                for (const char *w : {"alt ", "bag ", "seq "})
                    if (pdc_strincmp(name.c_str(), w, 4) == 0)
                        name = name.substr(4);
                if (!type_known(ep.valueType) && !type_known(name))
                    raise<PDC_E_DESCRIPTION_CUSTOM_VALUE_TYPE_MISSING_PDFA_VALUETYPE>(
                        x, ep.valueType);
            }
            // The type of a field must likewise be a standard type or one declared in the same
            // schema; here no array word is taken off.
            for (const auto &v : es.valuetypes)
                for (const auto &f : v.fields)
                    if (pdc_xmp_is_standard_type(f.valueType.c_str()) < 0 &&
                        !type_known(f.valueType))
                        raise<PDC_E_DESCRIPTION_CUSTOM_VALUE_TYPE_MISSING_PDFA_FIELD>(
                            x, f.valueType);
        }
        // Recorded only after the checks, so a schema that raised an error doesn't remain in the
        // list.
        x->ext.push_back(std::move(es));
    }
}

/* ---- custom-content check ---- */

const ext_schema *ext_by_prefix(const pdc_xmp *x, const std::string &prefix)
{
    for (const auto &s : x->ext)
        if (same(s.prefix, prefix))
            return &s;
    return nullptr;
}

// Looks at one node marked as custom and raises an error unless an extension schema describes it.
// It returns quietly when a description was found.
void validate_node(pdc_xmp *x, const pdc_xmp_node *n)
{
    if ((n->flags & XF_SCHEMA) || (n->flags & XF_MULTISCHEMA)) {
        if (n->flags & XF_SCHEMA) {
            // A prefix that no property uses needs no description, since its declaration isn't
            // written either.
            if (in_use(x, n->lname) && !is_extended_schema(x, n->lname, node_uri(n))) {
                if (schema_row_by_uri(node_uri(n)) < 0)
                    raise<PDC_E_PDFA_EXTENSION_SCHEMA>(x, n->lname);
                /* a predefined schema: only its own custom properties
                 * need a description */
                for (const auto &c : n->children)
                    if ((c->usage & XU_CUSTOM) && prefix_of(c->qname) == n->lname)
                        raise<PDC_E_CUSTOM_PROPERTY_PREDEFINED>(x, n->lname);
            }
        } else {
            for (const auto &a : n->attrs) {
                if (a.first.compare(0, 6, "xmlns:") != 0)
                    continue;
                std::string p = a.first.substr(6);
                if (in_use(x, p) && !is_extended_schema(x, p, a.second))
                    raise<PDC_E_PDFA_EXTENSION_SCHEMA>(x, p);
                break;
            }
        }
        // The namespaces declared along with the schema need a description of their own when they
        // are in use.
        for (const auto &ns : n->ns)
            if (in_use(x, ns.first) && !is_extended_schema(x, ns.first, ns.second))
                raise<PDC_E_PDFA_EXTENSION_SCHEMA>(x, ns.first);
        // A schema node is done here, whereas an element with its own declarations goes on to be
        // checked as a property.
        if (n->flags & XF_SCHEMA)
            return;
    }
    const std::string pfx = prefix_of(n->qname);
    if (pfx == "rdf" || n->schema == nullptr)
        return;
    const std::string &sp = n->schema->lname;
    // A property with its schema's own prefix must be listed in an extension schema. Its value may
    // be plain text only if its declared type is a standard one; for a type of its own it must
    // have children.
    if (pfx == sp) {
        const ext_schema *es = ext_by_prefix(x, sp);
        if (es == nullptr) {
            report(x, missing_description, n->schema, n->qname, n->lname, "");
            return;
        }
        for (const auto &s : x->ext) {
            if (!same(s.prefix, sp))
                continue;
            for (const auto &p : s.properties) {
                if (!same(p.name, n->lname))
                    continue;
                if (pdc_xmp_is_standard_type(p.valueType.c_str()) >= 0 || !n->children.empty())
                    return;
                report(x, structured_misused, n->schema, n->qname, n->lname, "");
                return;
            }
        }
        // The schema is described but the property isn't. The message depends on whether the URI
        // belongs to a predefined schema.
        report(x, schema_row_by_uri(es->namespaceURI) >= 0 ? missing_predefined
                                                           : missing_description,
               n->schema, n->qname, n->lname, "");
        return;
    }
    /* a field of a structured value */
    const pdc_xmp_node *enclosing = n->parent;
    // The prefix differs from the schema's, so this may be a field of a structured value. The
    // climb stops at the nearest ancestor with the schema's prefix, which is the property that
    // holds the structure.
    while (enclosing != nullptr && prefix_of(enclosing->qname) != sp)
        enclosing = enclosing->parent;
    bool property_found = false;
    for (const auto &s : x->ext)
        for (const auto &p : s.properties) {
            if (enclosing == nullptr || !same(p.name, enclosing->lname))
                continue;
            property_found = true;
            for (const auto &es : x->ext)
                for (const auto &v : es.valuetypes) {
                    // A field's prefix may be the value type's prefix or its type name. As with
                    // properties, plain text is accepted only for a standard field type.
                    if (!same(v.prefix, pfx) && !same(v.type, pfx))
                        continue;
                    for (const auto &f : v.fields)
                        if (same(f.name, n->lname)) {
                            if (pdc_xmp_is_standard_type(f.valueType.c_str()) >= 0 ||
                                !n->children.empty())
                                return;
                            report(x, structured_misused, n->schema, n->qname, n->lname, "");
                            return;
                        }
                }
        }
    // If the property is described, the field's description is missing; if it isn't, the element
    // has no place there at all.
    report(x, property_found ? missing_description : forbidden_property, n->schema, n->qname,
           n->lname, "");
}

void validate_tree(pdc_xmp *x, const pdc_xmp_node *n, int depth)
{
    // The tree functions share this limit. It is a little above the nesting that on_start allows,
    // so parsed trees fit and the recursion stays bounded.
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return;
    for (const auto &c : n->children) {
        // Content that won't be written needs no description, and its children are passed over
        // with it.
        if ((c->flags & XF_IGNORE) || (c->usage & XU_SKIP))
            continue;
        if (c->usage & XU_CUSTOM)
            validate_node(x, c.get());
        validate_tree(x, c.get(), depth + 1);
    }
}

/* ---- merging ---- */

void collect_aliases(pdc_xmp *x, pdc_xmp_node *node);

// A deep copy for a new place. The schema pointers are set anew: a copied schema node points to
// itself and its descendants to that copy, so nothing refers back to the source tree, which may be
// deleted afterwards. Aliases aren't copied. Children deeper than the limit are dropped.
std::unique_ptr<pdc_xmp_node> copy_tree(pdc_xmp *x, const pdc_xmp_node *s, pdc_xmp_node *parent,
                                        pdc_xmp_node *schema, int depth)
{
    auto n = std::make_unique<pdc_xmp_node>();
    n->round = s->round;
    n->origin = s->origin;
    n->flags = s->flags;
    n->usage = s->usage;
    n->parent = parent;
    n->schema = (s->flags & XF_SCHEMA) ? n.get() : schema;
    n->level = s->level;
    for (int i = 0; i < 3; i++)
        n->pos[i] = s->pos[i];
    n->qname = s->qname;
    n->lname = s->lname;
    n->key = s->key;
    n->value = s->value;
    n->ns = s->ns;
    n->attrs = s->attrs;
    if (depth <= PDC_XMP_MAX_DEPTH + 8)
        for (const auto &c : s->children)
            n->children.push_back(copy_tree(x, c.get(), n.get(), n->schema, depth + 1));
    return n;
}

// The copy belongs to parent and keeps the level of its source, so parent should be the node one
// level above.
pdc_xmp_node *append_copy(pdc_xmp *x, pdc_xmp_node *parent, const pdc_xmp_node *s)
{
    pdc_xmp_node *schema = parent->schema;
    parent->children.push_back(copy_tree(x, s, parent, schema, 0));
    return parent->children.back().get();
}

// Keys whose value may stand in several properties that are kept equal. For example
// xmp:CreatorTool and pdf:Creator share the key "Creator".
const char *const alias_keys[] = {"Title", "Author", "Subject", "Keywords", "Creator",
                                  "CreationDate", "ModDate"};

bool alias_key(const std::string &key)
{
    for (const char *k : alias_keys)
        if (key == k)
            return true;
    return false;
}

// Collects the nodes with the same key, flags and usage outside the schema node of the given one.
// Array properties, arrays and items are left out, so a plain value is copied only to plain
// properties.
void find_aliases(pdc_xmp_node *n, const pdc_xmp_node *node, std::vector<pdc_xmp_node *> &out,
                  int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return;
    for (auto &c : n->children) {
        if (c.get() == node || c->flags == XF_IGNORE)
            continue;
        if ((c->flags & XF_SCHEMA) && c.get() == node->schema)
            continue;
        if (c->key == node->key && c->flags == node->flags && c->usage == node->usage &&
            !is_list_mode(c->flags) && !(c->flags & XF_ITEM) && !(c->flags & XF_SCHEMA))
            out.push_back(c.get());
        find_aliases(c.get(), node, out, depth + 1);
    }
}

void collect_aliases(pdc_xmp *x, pdc_xmp_node *node)
{
    // Only a plain property with one of the listed keys can have aliases; for others the list
    // isn't touched.
    if (is_list_mode(node->flags) || (node->flags & XF_ITEM) || !alias_key(node->key))
        return;
    node->aliases.clear();
    find_aliases(x->root.get(), node, node->aliases, 0);
}

/* old's value and children become those of new */
void copy_value_into(pdc_xmp *x, pdc_xmp_node *old, const pdc_xmp_node *nw)
{
    // The old node keeps its name, flags and attributes. It takes over the origin along with the
    // value, so later merges rank it like the node it was copied from.
    old->value = nw->value;
    old->children.clear();
    for (const auto &c : nw->children)
        old->children.push_back(copy_tree(x, c.get(), old, old->schema, 0));
    old->origin = nw->origin;
}

// Outside mode 2 old is destroyed and a copy of nw takes its slot in the parent. Pointers to old
// are invalid afterwards; merge_one therefore finds the new node by its index.
void replace_tree_node(pdc_xmp *x, pdc_xmp_node *old, const pdc_xmp_node *nw)
{
    pdc_xmp_node *parent = old->parent;
    if (parent == nullptr)
        return;
    if (x->merge_mode == 2) {
        copy_value_into(x, old, nw);
        return;
    }
    for (auto &c : parent->children) {
        if (c.get() == old) {
            // The offsets are saved first, because the assignment deletes old. A copy without
            // offsets of its own inherits them.
            long pos[3] = {old->pos[0], old->pos[1], old->pos[2]};
            c = copy_tree(x, nw, parent, parent->schema, 0);
            if (c->pos[0] == -1)
                for (int i = 0; i < 3; i++)
                    c->pos[i] = pos[i];
            return;
        }
    }
}

void merge_trees(pdc_xmp *x, pdc_xmp_node *target, const pdc_xmp_node *source, int depth);

void merge_attributes(pdc_xmp *x, pdc_xmp_node *t, const pdc_xmp_node *s)
{
    for (const auto &a : s->attrs) {
        bool found = false;
        for (auto &b : t->attrs) {
            // Names are compared without regard to case, and two names that contain "about" count
            // as the same attribute, since it occurs both with and without the rdf prefix. The
            // source's value wins when its origin is at least as high.
            if (pdc_stricmp(a.first.c_str(), b.first.c_str()) == 0 ||
                (a.first.find("about") != std::string::npos &&
                 b.first.find("about") != std::string::npos)) {
                if (t->origin <= s->origin)
                    b.second = a.second;
                found = true;
                break;
            }
        }
        // An item keeps the attributes it has; those that are new to it aren't added.
        if (found || (s->flags & XF_ITEM))
            continue;
        add_attribute(t, a.first, a.second);
        // A new declaration on a schema node has to enter its namespace list as well, so that
        // schema_match can find the schema by this URI too.
        if (a.first.compare(0, 6, "xmlns:") == 0 && (t->flags & XF_SCHEMA)) {
            std::string p, u;
            xtypes ty;
            if (analyze_schema(x, a.first, a.second, &p, &u, &ty) && p != t->lname) {
                bool have = false;
                for (const auto &n : t->ns)
                    if (n.first == p)
                        have = true;
                if (!have)
                    t->ns.emplace_back(p, u);
            }
        }
    }
}

/* true: the merge replaced t (t is gone) */
bool merge_tree_nodes(pdc_xmp *x, pdc_xmp_node *t, const pdc_xmp_node *s, int depth)
{
    // With XF_KEEP, as on the DocumentID, the value already in the packet stays. Just the offsets
    // are filled in and the children merged.
    if (t->flags & XF_KEEP) {
        if (t->pos[0] == -1)
            for (int i = 0; i < 3; i++)
                t->pos[i] = s->pos[i];
        merge_trees(x, t, s, depth + 1);
        return false;
    }
    // XF_REPLACE takes the source's value from any origin, XF_REPLACE_ORIGIN only from origins
    // below 3. In both cases an older value of higher origin stays. For example a target of origin
    // 2 isn't replaced by a source of origin 1.
    const bool replace =
        ((s->flags & XF_REPLACE) || ((s->flags & XF_REPLACE_ORIGIN) && s->origin < 3)) &&
        t->origin <= s->origin;
    if (!(s->flags & XF_ITEM) && replace) {
        replace_tree_node(x, t, s);
        return x->merge_mode != 2;
    }
    // A schema that isn't in the standard table is added as a whole next to the existing one,
    // without mixing their properties.
    if ((s->flags & XF_SCHEMA) && !(s->flags & XF_MERGEBITS) &&
        schema_row_by_prefix(s->lname) < 0 && x->merge_mode != 2) {
        append_copy(x, t->parent, s);
        return false;
    }
    merge_attributes(x, t, s);
    if ((t->usage & XU_SKIP) && !(s->usage & XU_SKIP))
        t->usage &= ~XU_SKIP;
    /* the items of an accumulating array join its array (rdf:Bag); the
     * property above it merges like any other, so that the two arrays
     * meet */
    if (is_list_mode(t->flags) && (t->flags & XF_ACCUMULATE) && !(t->flags & XF_ARRAYPROP)) {
        for (const auto &c : s->children)
            if (c->flags != XF_IGNORE)
                append_copy(x, t, c.get());
        return false;
    }
    merge_trees(x, t, s, depth + 1);
    return false;
}

// Schema nodes share one element name, so they are told apart by namespace. One URI in common is
// enough, counting the further namespaces of both sides.
bool schema_match(pdc_xmp *x, const pdc_xmp_node *t, const pdc_xmp_node *s)
{
    std::vector<std::string> turis{node_uri(t)};
    for (const auto &n : t->ns)
        turis.push_back(n.second);
    std::vector<std::string> suris{node_uri(s)};
    for (const auto &n : s->ns)
        suris.push_back(n.second);
    (void) x;
    for (const auto &a : turis)
        for (const auto &b : suris)
            if (same(a, b))
                return true;
    return false;
}

/* The nodes that carry the same information value as a node that took a
 * new value (it and the properties below it) receive that value. */
void propagate_aliases(pdc_xmp *x, pdc_xmp_node *n, int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return;
    // Frame and schema nodes have no value of their own; for these the walk goes straight to the
    // children.
    if (!(n->flags & (XF_STRUCT | XF_SCHEMA | XF_PI | XF_ROOT | XF_IGNORE))) {
        collect_aliases(x, n);
        // The mode is restored afterwards, because this runs in the middle of a merge. The alias
        // list is emptied at once, as later steps of the merge may delete the nodes in it.
        const int saved = x->merge_mode;
        x->merge_mode = 2;
        for (pdc_xmp_node *a : n->aliases)
            if (a != n)
                copy_value_into(x, a, n);
        n->aliases.clear();
        x->merge_mode = saved;
        if (!(n->flags & XF_ARRAYPROP))
            return;
    }
    for (auto &c : n->children)
        propagate_aliases(x, c.get(), depth + 1);
}

// Finds the counterpart of s among the target's children and merges with it, or appends a copy of
// s. If the node took a new value, its aliases are updated.
void merge_one(pdc_xmp *x, pdc_xmp_node *target, const pdc_xmp_node *s, int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return;
    pdc_xmp_node *match = nullptr;
    pdc_xmp_node *lower = nullptr;
    for (auto &tp : target->children) {
        pdc_xmp_node *t = tp.get();
        if ((t->flags & XF_IGNORE) || (t->flags & XF_PI))
            continue;
        // The first frame child on a higher level is remembered as the way down. For example a
        // packet that starts with rdf:RDF, level 3, meets x:xmpmeta, level 2, below the root; the
        // search then continues inside x:xmpmeta.
        if (t->level < s->level) {
            if (lower == nullptr && (t->flags & XF_STRUCT))
                lower = t;
            continue;
        }
        if (t->level != s->level)
            continue;
        // From the schema level down names are compared exactly; the frame elements above may
        // differ in case.
        const bool eq = t->level >= 4 ? t->qname == s->qname
                                      : pdc_stricmp(t->qname.c_str(), s->qname.c_str()) == 0;
        if (!eq)
            continue;
        if ((t->flags & XF_SCHEMA) && x->merge_mode != 2) {
            if (!(s->flags & XF_SCHEMA) || !schema_match(x, t, s))
                continue;
        }
        // Items of an accumulating array match nothing, so they are appended and none is lost.
        if ((t->flags & XF_ITEM) && is_list_mode(target->flags) &&
            (target->flags & XF_ACCUMULATE))
            continue;
        match = t;
        break;
    }
    if (match == nullptr && lower != nullptr) {
        merge_one(x, lower, s, depth + 1);
        return;
    }
    /* the node that took s's value, when it did */
    pdc_xmp_node *merged = nullptr;
    if (match != nullptr) {
        // The index is taken before the merge, because match may be deleted by it. The slot itself
        // stays, as a replacement is put into the same place.
        const size_t index = static_cast<size_t>(
            std::find_if(target->children.begin(), target->children.end(),
                         [&](const auto &c) { return c.get() == match; }) -
            target->children.begin());
        if (merge_tree_nodes(x, match, s, depth))
            merged = target->children[index].get();
    } else {
        merged = append_copy(x, target, s);
    }
    if (x->merge_mode != 2 && merged != nullptr)
        propagate_aliases(x, merged, 0);
}

void merge_trees(pdc_xmp *x, pdc_xmp_node *target, const pdc_xmp_node *source, int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return;
    for (const auto &sp : source->children)
        if (!(sp->flags & XF_IGNORE))
            merge_one(x, target, sp.get(), depth);
}

/* ---- parser callbacks ---- */

void split_name(const char *name, std::string *prefix, std::string *local)
{
    // The parser works without namespace handling, so names arrive as "prefix:local". Without a
    // colon the prefix is empty.
    const char *c = std::strchr(name, ':');
    if (c == nullptr) {
        prefix->clear();
        *local = name;
    } else {
        prefix->assign(name, static_cast<size_t>(c - name));
        *local = c + 1;
    }
}

// The parser can't be resumed after this. Expat may still deliver a few events, which guarded
// drops because of the failed flag.
void fail_parser(pdc_xmp *x)
{
    x->failed = true;
    XML_StopParser(x->parser, XML_FALSE);
}

/* a parse error of our own, reported like expat's */
[[noreturn]] void parse_error(pdc_xmp *x, const char *what)
{
    char line[32], col[32];
    std::snprintf(line, sizeof line, "%d",
                  static_cast<int>(XML_GetCurrentLineNumber(x->parser)));
    std::snprintf(col, sizeof col, "%d",
                  static_cast<int>(XML_GetCurrentColumnNumber(x->parser)));
    pdc_error<PDC_E_ERR_PARSING_XML>(x->pdc, what, line, col);
    throw pdc_exception{PDC_E_ERR_PARSING_XML};
}

// Runs the body of a callback. Its errors are stored, in the core or in kept, and the parser is
// stopped; parse_session::feed raises them again once expat has returned.
template <typename F>
void guarded(pdc_xmp *x, F &&f)
{
    if (x->failed)
        return;
    pdc_try_frame frame(x->pdc);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        fail_parser(x);
    } catch (const std::bad_alloc &) {
        frame.catch_intern();
        // Lack of memory is turned into an ordinary parsing error of the core, with 0 for line and
        // column.
        pdc_set_errmsg(x->pdc, PDC_E_ERR_PARSING_XML, "out of memory", "0", "0", nullptr);
        fail_parser(x);
    } catch (...) {
        /* no exception crosses expat: raised again once XML_Parse returns */
        frame.catch_intern();
        x->kept.keep([] { throw; });
        fail_parser(x);
    }
}

// Unlike find_property_by_entry this needs both name and prefix to agree.
const xdocinfo *docinfo_row(const std::string &local, const std::string &prefix)
{
    for (const auto &r : docinfo_properties)
        if (local == r.name && prefix == r.prefix)
            return &r;
    return nullptr;
}

// Settles the types of a property: the document information rows come first, then the schema
// tables, then custom_flags. For example dc:subject gets 0x401020 and the key "Keywords", while
// tiff:Make gets 0x8 and no key, and the caller then chooses the key.
void property_types(pdc_xmp *x, const std::string &local, const std::string &prefix,
                    const std::string &qname, unsigned custom_flags, xtypes *t, std::string *key)
{
    const std::string np = fix_pdfa_schema_name(x, prefix, nullptr);
    const xdocinfo *r = docinfo_row(local, np);
    key->clear();
    if (r != nullptr) {
        *t = xtypes{r->flags, r->usage};
        *key = r->key;
        return;
    }
    // Starts from zero, not from the default of 1, so that an unsuccessful lookup can be told by
    // its flags.
    xtypes st{0, 0};
    find_standard_property(x, local, np + ":" + local, &st);
    if (st.flags != 0) {
        *t = st;
        return;
    }
    (void) qname;
    *t = xtypes{custom_flags, 1};
}

// Applies to a finished array property without children, one with plain text or nothing where an
// array belongs. Strict packets get an error.
void simple_value_rule(pdc_xmp *x, pdc_xmp_node *n)
{
    if (!n->children.empty() || !(n->flags & XF_ARRAYPROP))
        return;
    const char *arr = (n->flags & XF_ALT) ? "rdf:Alt" : (n->flags & XF_BAG) ? "rdf:Bag"
                      : (n->flags & XF_SEQ) ? "rdf:Seq" : "?";
    const std::string sp = n->schema != nullptr ? n->schema->lname : std::string();
    if (x->level >= 2) {
        if (x->pdfa_doc())
            raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_PDFA>(x, n->lname, sp, arr);
        raise<PDC_E_PROPERTY_PREDEFINED_XMP_SCHEMA_WRONG>(x, n->lname, sp, arr);
    }
    // The value is wrapped. For example dc:title with the text Hello becomes dc:title with an
    // rdf:Alt and an rdf:li that has xml:lang="x-default" and takes the text. The item's value is
    // set directly, as it was already escaped.
    if (x->level == 1 && arr[0] != '?') {
        pdc_xmp_node *a = create_node(x, n, n->schema, arr, n->key, n->lname, "",
                                      n->flags & ~XF_ARRAYPROP, n->usage);
        pdc_xmp_node *li = create_node(x, a, n->schema, "rdf:li", n->key, n->lname, "", XF_ITEM, 1);
        li->value = n->value;
        if (n->flags & XF_LANGALT)
            add_attribute(li, "xml:lang", "x-default");
        n->value.clear();
    }
}

void on_text(pdc_xmp *x, const char *s, size_t len);

// Opens an element. An rdf:Description becomes a schema node if it declares a namespace, and an
// ignored node if not. Other elements are classed as array, item, frame element or property, are
// checked, and become nodes. On return x->cur is the new node.
void on_start(pdc_xmp *x, const char *name, const char **atts)
{
    if (++x->depth > PDC_XMP_MAX_DEPTH)
        parse_error(x, "elements nested too deeply");
    const long index = static_cast<long>(XML_GetCurrentByteIndex(x->parser));
    std::string prefix, local;
    split_name(name, &prefix, &local);
    pdc_xmp_node *cur = x->cur;
    const std::string qn = name;

    if (ieq(prefix, "rdf") && ieq(local, "Description")) {
        // The declarations of this element come first, followed by those of rdf:RDF, so the
        // element's own decide which schema it stands for.
        std::vector<strpair> decls;
        for (const char **a = atts; *a != nullptr; a += 2)
            if (std::strstr(a[0], "xmlns") != nullptr)
                decls.emplace_back(a[0], a[1]);
        const bool rdf_level = cur->parent != nullptr && cur->parent->level <= 3;
        if (rdf_level)
            for (const auto &d : x->rdf_decls)
                decls.push_back(d);
        pdc_xmp_node *schema = nullptr;
        // The first usable declaration makes the schema node; further prefixes are added to its
        // namespace list. The rdf namespace itself describes no schema and is left out.
        for (const auto &d : decls) {
            std::string p, u;
            xtypes t;
            if (!analyze_schema(x, d.first, d.second, &p, &u, &t) || same(u, NS_RDF))
                continue;
            if (!(t.flags & XF_SCHEMA))
                continue;
            if (schema == nullptr) {
                // There is no rdf:RDF around the description. A warning is given and the element
                // is inserted, so that the schema gets the level that the merge expects.
                if (cur->level <= 2) {
                    pdc_warning<PDC_E_XMP_METADATA_NOT>(x->pdc);
                    pdc_xmp_node *rdf = create_node(x, cur, nullptr, "rdf:RDF", "RDF", "RDF", "",
                                                    XF_STRUCT, 1);
                    add_attribute(rdf, "xmlns:rdf", NS_RDF);
                    cur = x->cur = rdf;
                }
                if (x->strict() && (cur->flags & XF_SCHEMA || cur->lname == "Description"))
                    raise<PDC_E_XMP_SCHEMA_DESCRIPTION>(x, p);
                schema = create_node(x, cur, nullptr, qn, p, p, u, t.flags, t.usage);
                schema->pos[0] = index;
            } else if (p != schema->lname) {
                bool have = false;
                for (const auto &n : schema->ns)
                    if (n.first == p)
                        have = true;
                if (!have)
                    schema->ns.emplace_back(p, u);
            }
        }
        // Without a namespace of its own the element merely groups the content of a property. The
        // node is marked as ignored, and on_end moves its children up into the property.
        if (schema == nullptr) {
            if (x->strict() && cur->lname == "Description" && !(cur->flags & XF_ITEM))
                raise<PDC_E_DESCRIPTION_NODE_CANT>(x);
            pdc_xmp_node *n = create_node(x, cur, cur->schema, qn, "Description", "Description",
                                          "", XF_IGNORE, 1);
            n->pos[0] = index;
            x->cur = n;
            return;
        }
        x->cur = schema;
        // Handles one attribute of a schema description: "about" is kept with an empty value,
        // other rdf attributes are dropped, declarations are stored under the normalised prefix,
        // and anything else is a property in attribute form.
        auto handle_attr = [&](const std::string &an, const std::string &av) {
            std::string ap, al;
            split_name(an.c_str(), &ap, &al);
            if (al == "about") {
                if (find_attr(schema, "about") == nullptr)
                    add_attribute(schema, "about", "");
                return;
            }
            if (an == "xmlns:rdf" || ap == "rdf")
                return;
            if (ap == "xmlns") {
                std::string np = fix_pdfa_schema_name(x, al, nullptr);
                const char *uri = find_schema(x, np);
                std::string stored = an, value = av;
                if (uri != nullptr) {
                    stored = "xmlns:" + np;
                    value = uri;
                    // A custom prefix keeps the URI that this packet gives it; a standard one is
                    // stored with the URI of the table.
                    if (pdc_stricmp(uri, av.c_str()) != 0 && schema_row_by_prefix(np) < 0)
                        value = av;
                }
                if (find_attr(schema, stored) == nullptr)
                    add_attribute(schema, stored, value);
                return;
            }
            if (an == "xmlns") {
                // A standard default namespace is stored as a prefixed declaration, because the
                // output writes the properties with prefixes.
                int row = schema_row_by_uri(av);
                if (row >= 0) {
                    std::string stored = std::string("xmlns:") + standard_schema[row].prefix;
                    if (find_attr(schema, stored) == nullptr)
                        add_attribute(schema, stored, standard_schema[row].uri);
                }
                return;
            }
            /* a property in attribute form */
            std::string p = ap.empty() ? schema->lname : ap;
            xtypes t;
            std::string key;
            // 0x400008 is XF_REPLACE and XF_TEXT, the types of an unknown property in attribute
            // form.
            property_types(x, al, p, an, 0x400008, &t, &key);
            if (key.empty())
                key = ap.empty() ? schema->lname : al;
            check_node_data_validation(x, schema, schema, an, al, &t);
            std::string value;
            // Expat has already resolved the entities, and node values are written out unchanged,
            // so the value is escaped again here. A date is handed over as it is, since
            // create_node converts it.
            pdc_xmp_validate_text(value, av.data(), av.size());
            pdc_xmp_node *pn =
                create_node(x, schema, schema, ap.empty() ? std::string() : an, key, al,
                            (t.flags & XF_DATE) ? av : value, t.flags, t.usage);
            // An attribute has no end event, so the rule for plain values in array properties is
            // applied at once.
            if (pn->flags & XF_ARRAYPROP) {
                pn->value = value;
                simple_value_rule(x, pn);
            }
        };
        // Declarations also present on rdf:RDF are left to the second loop, where they follow the
        // element's own attributes.
        for (const char **a = atts; *a != nullptr; a += 2) {
            bool from_rdf = false;
            for (const auto &d : x->rdf_decls)
                if (d.first == a[0] && d.second == a[1])
                    from_rdf = true;
            if (!from_rdf || !rdf_level)
                handle_attr(a[0], a[1]);
        }
        if (rdf_level)
            for (const auto &d : x->rdf_decls)
                handle_attr(d.first, d.second);
        return;
    }

    std::string key;
    std::string nq = qn;
    xtypes t;
    const bool rdfp = ieq(prefix, "rdf");
    // Arrays are recognised with the rdf prefix, or with another one when the property expects
    // that form. The array inherits the property's flags with the form exchanged, and its key and
    // local name, so that messages and lookups refer to the property.
    if ((ieq(local, "alt") && (rdfp || (cur->flags & XF_ALT))) ||
        (ieq(local, "bag") && (rdfp || (cur->flags & XF_BAG))) ||
        (ieq(local, "seq") && (rdfp || (cur->flags & XF_SEQ)))) {
        unsigned form = ieq(local, "alt") ? XF_ALT : ieq(local, "bag") ? XF_BAG : XF_SEQ;
        t.flags = (cur->flags & ~(XF_ARRAYPROP | XF_LIST | XF_IGNORE | XF_CUSTOMELEM)) | form;
        t.usage = cur->usage & ~XU_SKIP;
        nq = form == XF_ALT ? "rdf:Alt" : form == XF_BAG ? "rdf:Bag" : "rdf:Seq";
        key = cur->key;
        local = cur->lname;
    } else if (ieq(local, "li") ||
               (rdfp && is_list_mode(cur->flags) && local.size() > 1 && local[0] == '_')) {
        t.flags = XF_ITEM;
        t.usage = 1;
        nq = "rdf:li";
        key = cur->key;
        local = cur->lname;
    } else if (ieq(local, "xmpmeta") || ieq(local, "xapmeta")) {
        // The older name xapmeta is accepted and stored as x:xmpmeta, so both meet the same node
        // in the merge.
        t.flags = XF_STRUCT;
        nq = "x:xmpmeta";
        key = local = "xmpmeta";
    } else if (local == "RDF") {
        t.flags = XF_STRUCT;
        key = local = "RDF";
    } else {
        // An element without a prefix belongs to the enclosing schema. Its qualified name is left
        // empty, and create_node builds it from the schema. The fallback 0x402008 is XF_REPLACE,
        // XF_CUSTOMELEM and XF_TEXT.
        std::string p = prefix.empty() && cur->schema != nullptr ? cur->schema->lname : prefix;
        property_types(x, local, p, qn, 0x402008, &t, &key);
        if (key.empty())
            key = prefix.empty() ? p : local;
        if (prefix.empty())
            nq.clear();
    }
    /* namespaces declared on the element itself count for its own name */
    bool declares = false;
    // This has to come before the check below, which accepts a foreign prefix only if it is in the
    // schema's namespace list.
    if (cur->schema != nullptr && !(t.flags & XF_STRUCT)) {
        for (const char **a = atts; *a != nullptr; a += 2) {
            if (std::strncmp(a[0], "xmlns", 5) != 0)
                continue;
            std::string p, u;
            xtypes ty;
            if (!analyze_schema(x, a[0], a[1], &p, &u, &ty) || !(ty.flags & XF_SCHEMA))
                continue;
            declares = true;
            bool have = p == cur->schema->lname;
            for (const auto &ns : cur->schema->ns)
                if (ns.first == p)
                    have = true;
            if (!have)
                cur->schema->ns.emplace_back(p, u);
            if (ty.usage & XU_CUSTOM)
                t.usage |= XU_CUSTOM;
        }
    }
    check_node_data_validation(x, cur->schema, cur, qn, local, &t);
    pdc_xmp_node *n = create_node(x, cur, cur->schema, nq, key, local, "", t.flags, t.usage);
    if (declares)
        n->flags |= XF_MULTISCHEMA;
    n->pos[0] = index;
    x->cur = n;
    for (const char **a = atts; *a != nullptr; a += 2) {
        const std::string an = a[0], av = a[1];
        // An attribute named like its element carries the element's text; x->cur already points to
        // the new node, so on_text stores it there.
        if (an == qn) {
            on_text(x, av.data(), av.size());
        } else if (n->key == "RDF" && (n->flags & XF_STRUCT)) {
            x->rdf_decls.emplace_back(an, av);
            add_attribute(n, an, av);
        } else {
            add_attribute(n, an, av);
        }
    }
}

// Expat may deliver one text in several pieces, so each piece is appended to the value of the open
// element.
void on_text(pdc_xmp *x, const char *s, size_t len)
{
    pdc_xmp_node *n = x->cur;
    if (n == nullptr)
        return;
    bool blank = true;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c != ' ' && c != '\t' && c != '\f' && c != '\n' && c != '\r')
            blank = false;
    }
    // The mask 0xFF8 covers the text, list, item, date, URI and language bits. A node without any
    // of them, such as a schema or rdf:RDF, may contain only white space, which is dropped.
    if (!(n->flags & 0xFF8) && !blank)
        raise<PDC_E_INVALID_TEXT_NONTEXT>(x, n->qname);
    if ((n->flags & XF_RESOURCE) && !blank)
        raise<PDC_E_WRONG_RDF_PARSETYPE>(x, n->qname,
                                          n->schema != nullptr ? n->schema->lname : "");
    if (!(n->flags & 0xFF8))
        return;
    if (n->pos[1] == -1)
        n->pos[1] = static_cast<long>(XML_GetCurrentByteIndex(x->parser));
    // Limits one value to 64 MiB; the sum is tested before the piece is added.
    if (n->value.size() + len > 64u * 1024u * 1024u)
        parse_error(x, "text too long");
    // The value is kept in escaped form, because the output writes it as it stands.
    if (x->escape)
        pdc_xmp_validate_text(n->value, s, len);
    else
        n->value.append(s, len);
}

// Closes the open element. Work that needs the whole value is done here: the date conversion and
// the rule for array properties.
void on_end(pdc_xmp *x, const char *)
{
    x->depth--;
    pdc_xmp_node *n = x->cur;
    if (n == nullptr)
        return;
    // The declarations of rdf:RDF end with that element, which is the one at level 3.
    if (n->level == 3)
        x->rdf_decls.clear();
    n->pos[2] = static_cast<long>(XML_GetCurrentByteIndex(x->parser));
    if ((n->flags & XF_DATE) && !(n->flags & 0x1070) && !n->value.empty())
        n->value = pdc_xmp_convert_date(x->pdc, n->value.c_str());
    simple_value_rule(x, n);
    pdc_xmp_node *parent = n->parent;
    // The grouping description is undone: copies of its children go to the property, which is
    // marked with parseType="Resource" instead. The originals stay below the ignored node and
    // aren't written. Adding to the parent's list doesn't move n, as the list holds pointers.
    if (n->flags == XF_IGNORE && n->lname == "Description" && parent != nullptr &&
        !(parent->flags & (XF_STRUCT | XF_ROOT))) {
        for (const auto &c : n->children)
            parent->children.push_back(copy_tree(x, c.get(), parent, parent->schema, 0));
        if (find_attr(parent, "rdf:parseType") == nullptr)
            add_attribute(parent, "rdf:parseType", "Resource");
    }
    x->cur = parent != nullptr ? parent : n;
    // A direct child of the schemas property was just closed, normally its rdf:Bag, so the items
    // are complete and can be read.
    if (x->cur->qname == "pdfaExtension:schemas")
        read_extension_schemas(x, x->cur);
}

void XMLCALL cb_start(void *ud, const XML_Char *name, const XML_Char **atts)
{
    pdc_xmp *x = static_cast<pdc_xmp *>(ud);
    guarded(x, [&] { on_start(x, name, atts); });
}

void XMLCALL cb_end(void *ud, const XML_Char *name)
{
    pdc_xmp *x = static_cast<pdc_xmp *>(ud);
    guarded(x, [&] { on_end(x, name); });
}

void XMLCALL cb_text(void *ud, const XML_Char *s, int len)
{
    pdc_xmp *x = static_cast<pdc_xmp *>(ud);
    guarded(x, [&] { on_text(x, s, static_cast<size_t>(len)); });
}

void XMLCALL cb_pi(void *ud, const XML_Char *target, const XML_Char *data)
{
    pdc_xmp *x = static_cast<pdc_xmp *>(ud);
    guarded(x, [&] {
        // The xpacket wrapper of the text is dropped, because pdc_xmp_stop_packet writes a new
        // one. Other instructions are kept as nodes.
        if (pdc_stricmp(target, "xpacket") == 0 &&
            (pdc_strincmp(data, "begin=", 6) == 0 || pdc_strincmp(data, "end=", 4) == 0))
            return;
        create_node(x, x->cur, x->cur->schema, target, target, target, data, XF_PI, 1);
    });
}

void XMLCALL cb_comment(void *, const XML_Char *) {}

/* document type declarations (and with them entity definitions) have no
 * place in XMP: refusing them keeps entity expansion out */
void XMLCALL cb_doctype(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    pdc_xmp *x = static_cast<pdc_xmp *>(ud);
    guarded(x, [&] { parse_error(x, "document type declaration not allowed"); });
}

void XMLCALL cb_entity(void *ud, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                       const XML_Char *, const XML_Char *, const XML_Char *)
{
    pdc_xmp *x = static_cast<pdc_xmp *>(ud);
    guarded(x, [&] { parse_error(x, "entity declaration not allowed"); });
}

/* ---- one addition ---- */

class parse_session {
public:
    // Begins a new round and sets up the parser and an empty tree. The state is kept in the
    // packet, so a packet can have one session at a time.
    explicit parse_session(pdc_xmp *x) : x_(x)
    {
        if (x->origin == 0)
            x->origin = PDC_XMP_ORIGIN_XML;
        pdc_xmp_start_next_round(x, x->origin);
        x->parser = XML_ParserCreate("UTF-8");
        if (x->parser == nullptr)
            pdc_error<PDC_E_MEM_OUT>(x->pdc, "pdc_xmp_add_xml_to_packet");
        XML_SetUserData(x->parser, x);
        XML_SetElementHandler(x->parser, cb_start, cb_end);
        XML_SetCharacterDataHandler(x->parser, cb_text);
        XML_SetProcessingInstructionHandler(x->parser, cb_pi);
        XML_SetCommentHandler(x->parser, cb_comment);
        XML_SetStartDoctypeDeclHandler(x->parser, cb_doctype);
        XML_SetEntityDeclHandler(x->parser, cb_entity);
        x->proot = std::make_unique<pdc_xmp_node>();
        x->proot->qname = x->proot->lname = x->proot->key = "root";
        x->proot->flags = XF_ROOT;
        x->cur = x->proot.get();
        x->rdf_decls.clear();
        x->depth = 0;
        x->failed = false;
    }
    // Runs after an error as well, and then discards the unfinished tree. Prefixes and extension
    // schemas registered during parsing remain in the packet.
    ~parse_session()
    {
        if (x_->parser != nullptr)
            XML_ParserFree(x_->parser);
        x_->parser = nullptr;
        x_->proot.reset();
        x_->cur = nullptr;
        x_->rdf_decls.clear();
    }
    parse_session(const parse_session &) = delete;
    parse_session &operator=(const parse_session &) = delete;

    // The order of the tests matters. When a callback stops the parser XML_Parse reports a failure
    // of its own, so the callback's error has to be raised first or it would be hidden by expat's
    // message.
    void feed(const char *data, size_t len, bool final)
    {
        XML_Status st = XML_Parse(x_->parser, data, static_cast<int>(len), final);
        x_->kept.rethrow();
        if (x_->failed)
            pdc_rethrow(x_->pdc);
        if (st != XML_STATUS_OK) {
            char line[32], col[32];
            std::snprintf(line, sizeof line, "%d",
                          static_cast<int>(XML_GetCurrentLineNumber(x_->parser)));
            std::snprintf(col, sizeof col, "%d",
                          static_cast<int>(XML_GetCurrentColumnNumber(x_->parser)));
            pdc_error<PDC_E_ERR_PARSING_XML>(x_->pdc,
                                             XML_ErrorString(XML_GetErrorCode(x_->parser)),
                                             line, col);
        }
    }

    // To be called after the last feed, when the tree is complete.
    void merge()
    {
        x_->merge_mode = 1;
        merge_trees(x_, x_->root.get(), x_->proot.get(), 0);
        x_->merge_mode = 0;
    }

private:
    pdc_xmp *x_;
};

// Creates a packet with the frame x:xmpmeta and rdf:RDF, and with identifiers and dates if
// make_ids is set and it describes a document. The caller owns the result and releases it with
// pdc_xmp_delete_packet.
pdc_xmp *create_packet(pdc_core *pdc, int kind, int edition, int level, pdc_bool pdfa,
                       pdc_bool make_ids, pdc_bool escape)
{
    std::unique_ptr<pdc_xmp> x = std::make_unique<pdc_xmp>();
    x->pdc = pdc;
    x->kind = kind;
    x->edition = edition;
    x->level = level;
    x->pdfa = pdfa != 0;
    x->escape = escape != 0;
    // Each row starts with its own prefix; the older xap prefixes are added as alternatives, so
    // packets that use them are read as their xmp counterparts.
    for (int i = 0; i < n_schemas; i++) {
        std::string names = standard_schema[i].prefix;
        const std::string p = names;
        if (p == "xmp")
            names += " xap";
        else if (p == "xmpMM")
            names += " xapMM";
        else if (p == "xmpRights")
            names += " xapRights";
        x->names.push_back(names);
    }
    x->root.reset(create_node(x.get(), nullptr, nullptr, "root", "root", "root", "", XF_ROOT, 1));
    pdc_xmp_node *meta =
        create_node(x.get(), x->root.get(), nullptr, "x:xmpmeta", "xmpmeta", "xmpmeta", "",
                    XF_STRUCT, 1);
    add_attribute(meta, "xmlns:x", NS_X);
    pdc_xmp_node *rdf =
        create_node(x.get(), meta, nullptr, "rdf:RDF", "RDF", "RDF", "", XF_STRUCT, 1);
    add_attribute(rdf, "xmlns:rdf", NS_RDF);

    if (make_ids && kind == pdc_xmp_document) {
        // Adds one schema with generated values. The keys must have a row with this prefix in
        // docinfo_properties, as the result isn't tested. Date values become the current time,
        // others a new identifier.
        auto add = [&](const char *prefix, const char *keys[], int n) {
            const char *uri = find_schema(x.get(), prefix);
            pdc_xmp_node *s =
                create_node(x.get(), rdf, nullptr, "rdf:Description", prefix, prefix, uri,
                            XF_SCHEMA, XU_PDFA);
            add_attribute(s, "about", "");
            add_attribute(s, std::string("xmlns:") + prefix, uri);
            for (int i = 0; i < n; i++) {
                const xdocinfo *r = find_property_by_key(keys[i], prefix);
                std::string value;
                if (r->flags & XF_DATE) {
                    char buf[PDC_TIME_SBUF_SIZE];
                    pdc_get_timestr(buf);
                    value = buf;
                } else {
                    pdc_xmp_make_uuid(r->name, value);
                }
                create_node(x.get(), s, s, std::string(prefix) + ":" + r->name, r->key, r->name,
                            value, r->flags, r->usage);
            }
        };
        const char *mm_all[] = {"InstanceID", "DocumentID"};
        const char *mm_pdfa[] = {"DocumentID"};
        // PDF/A packets get no InstanceID; the output leaves one out of PDF/A documents too.
        if (pdfa)
            add("xmpMM", mm_pdfa, 1);
        else
            add("xmpMM", mm_all, 2);
        const char *dates[] = {"ModDate", "MetadataDate"};
        add("xmp", dates, 2);
    }
    return x.release();
}

/* ---- output ---- */

void save_attributes(pdc_xmp *x, const pdc_xmp_node *n, std::string &out)
{
    for (size_t i = 0; i < n->attrs.size(); i++) {
        const auto &a = n->attrs[i];
        bool dup = false;
        // Of several attributes with the same name the first is written.
        for (size_t k = 0; k < i; k++)
            if (n->attrs[k].first == a.first)
                dup = true;
        if (dup)
            continue;
        std::string name = a.first == "about" ? "rdf:about" : a.first;
        // On schema nodes a declaration is written only if its prefix, as given or normalised, is
        // in use. For "xmlns:foo" the part behind the colon, "foo", is looked up.
        if ((n->flags & XF_SCHEMA) && name != "rdf:about" && name.find(':') != std::string::npos) {
            const std::string behind = local_of(name);
            if (!in_use(x, behind) && !in_use(x, fix_pdfa_schema_name(x, behind, nullptr)))
                continue;
        }
        out += ' ';
        out += name;
        out += "=\"";
        char buf[16];
        // Attribute values are stored unescaped and are escaped here, line breaks included: a
        // newline becomes "&#x0A;".
        for (unsigned char c : a.second) {
            const char *e = pdc_xmp_get_entity(c, buf, pdc_true, pdc_true);
            if (e != nullptr)
                out += e;
            else
                out += static_cast<char>(c);
        }
        out += '"';
    }
}

bool schema_active(const pdc_xmp *x, const pdc_xmp_node *n)
{
    return !skip_nomatch_standard(x, n->usage);
}

// Leaves out the same nodes as save_tree_node, so a schema with nothing to write doesn't show up
// as an empty element.
bool has_written_children(const pdc_xmp *x, const pdc_xmp_node *n)
{
    for (const auto &c : n->children)
        if (!(c->flags & XF_IGNORE) && !(c->usage & XU_SKIP) &&
            !(x->pdfa_doc() && c->key == "InstanceID"))
            return true;
    return false;
}

// Writes the children of node and, by recursion, what is below them, one element per line. The
// root itself isn't written.
void save_tree_node(pdc_xmp *x, const pdc_xmp_node *node, std::string &out, int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return;
    for (const auto &cp : node->children) {
        const pdc_xmp_node *c = cp.get();
        if (c->flags & XF_IGNORE)
            continue;
        if (c->usage & XU_SKIP)
            continue;
        if (x->pdfa_doc() && c->key == "InstanceID")
            continue;
        if ((c->flags & XF_SCHEMA) && (!schema_active(x, c) || !has_written_children(x, c)))
            continue;
        /* the end of the value */
        std::string value = c->value;
        bool indent_close = false;
        size_t end = value.size();
        while (end > 0 && std::strchr(" \t\n\f\r", value[end - 1]) != nullptr)
            end--;
        if (end < value.size()) {
            const std::string run = value.substr(end);
            const size_t lb = run.find_first_of("\n\r");
            if (lb != std::string::npos) {
                if (end == 0) {
                    value.clear();
                } else if (lb == 0) {
                    value = value.substr(0, end + 1);
                    indent_close = true;
                } else {
                    value = value.substr(0, end + lb);
                }
            }
        }
        const std::string indent(static_cast<size_t>(2 * c->level), ' ');
        if (c->flags & XF_PI) {
            out += indent + "<?" + c->qname + " " + c->value + "?>\n";
            continue;
        }
        if (c->flags & XF_SCHEMA) {
            if (c->attrs.empty()) {
                out += indent + "  <rdf:Description rdf:about=\"\" xmlns:" + c->lname + "=\"" +
                       node_uri(c) + "\">\n";
            } else {
                out += indent + "<" + c->qname;
                save_attributes(x, c, out);
                out += ">\n";
            }
            save_tree_node(x, c, out, depth + 1);
            out += indent + "</" + c->qname + ">\n";
            continue;
        }
        out += indent + "<" + c->qname;
        save_attributes(x, c, out);
        // Decides between the open form and the short form "/>". Here only nodes whose flags are
        // exactly XF_IGNORE count as ignored.
        bool has_children = false;
        for (const auto &g : c->children)
            if (g->flags != XF_IGNORE && !(g->usage & XU_SKIP))
                has_children = true;
        if (has_children) {
            out += ">\n";
        } else if (value.empty()) {
            out += "/>\n";
            continue;
        } else {
            out += ">";
        }
        save_tree_node(x, c, out, depth + 1);
        out += value;
        // The closing tag is indented when it starts a line, that is, behind child elements or
        // behind a kept line break.
        if (indent_close || value.empty())
            out += indent;
        out += "</" + c->qname + ">\n";
    }
}

}  // namespace

/* ====================================================================== */

pdc_xmp *pdc_xmp_create_packet(pdc_core *pdc, int kind, int edition, int level, pdc_bool pdfa,
                               pdc_bool escape)
{
    return create_packet(pdc, kind, edition, level, pdfa, pdc_true, escape);
}

pdc_xmp *pdc_xmp_create_empty_packet(pdc_core *pdc, int kind, int edition, int level,
                                     pdc_bool pdfa, pdc_bool escape)
{
    return create_packet(pdc, kind, edition, level, pdfa, pdc_false, escape);
}

void pdc_xmp_delete_packet(pdc_xmp *xmp)
{
    delete xmp;
}

// Applies to additions made from now on and to the final check; the nodes already in the packet
// keep the types they were given.
void pdc_xmp_set_validation(pdc_xmp *xmp, int kind, int edition, int level, pdc_bool pdfa)
{
    xmp->kind = kind;
    xmp->edition = edition;
    xmp->level = level;
    xmp->pdfa = pdfa != 0;
}

void pdc_xmp_set_compress(pdc_xmp *xmp, pdc_bool compress) { xmp->compress = compress != 0; }
pdc_bool pdc_xmp_get_compress(const pdc_xmp *xmp) { return xmp->compress; }

// Nodes created from here on carry this round and origin, and the origin settles whose value wins
// in the merge.
void pdc_xmp_start_next_round(pdc_xmp *xmp, int origin)
{
    xmp->round++;
    xmp->origin = origin;
}

// Tells packets apart by identity and not by content; null sorts first.
int pdc_xmp_compare_packets(const pdc_xmp *a, const pdc_xmp *b)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    return a < b ? -1 : 1;
}

// Parses the whole text into its own tree and then merges it. If an error is raised before that,
// the packet's root tree is unchanged.
void pdc_xmp_add_xml_to_packet(pdc_xmp *xmp, const char *text, size_t len, const char *caller)
{
    parse_session session(xmp);
    if (pdc_logg_is_enabled(xmp->pdc, 3, trc_xmp)) {
        pdc_logg_cond(xmp->pdc, 3, trc_xmp, "Add metadata in %s()\n", caller);
        pdc_logg_hexdump(xmp->pdc, "XMP", "\t\t", text, static_cast<int>(len));
    }
    if (len == 0) {
        // Even an empty text is fed once as the final piece, so that expat reports that there is
        // no element.
        session.feed("", 0, true);
    } else {
        // The text goes in by pieces of 2048 bytes, which also keeps the int length of XML_Parse
        // in range. For 5000 bytes these are 2048, 2048 and 904, the last one marked as final.
        for (size_t off = 0; off < len; off += 2048) {
            const size_t n = len - off < 2048 ? len - off : 2048;
            session.feed(text + off, n, off + n >= len);
        }
    }
    session.merge();
}

void pdc_xmp_add_xmlstream_to_packet(pdc_xmp *xmp, void *source, pdc_xmp_readproc readproc,
                                     const char *caller)
{
    parse_session session(xmp);
    pdc_logg_cond(xmp->pdc, 3, trc_xmp, "Add metadata in %s()\n", caller);
    char buf[2048];
    for (;;) {
        // A read of fewer than 2048 bytes counts as the end, so readproc has to fill the buffer as
        // long as it has data. With exactly 4096 bytes the third read returns 0 and ends the parse
        // with an empty final piece.
        int n = readproc(source, buf, 2048);
        if (n <= 0) {
            session.feed("", 0, true);
            break;
        }
        session.feed(buf, static_cast<size_t>(n), n < 2048);
        if (n < 2048)
            break;
    }
    session.merge();
}

// Adds one property by building a small tree, root to value, and merging it like a parsed packet.
// The value is stored as given and written without escaping, so the caller passes it already
// escaped.
void pdc_xmp_add_value_to_packet(pdc_xmp *xmp, const char *prefix, const char *key,
                                 const char *value, const char *attributes)
{
    if (prefix == nullptr || *prefix == 0) {
        // A key without a prefix goes to the pdfx schema, which isn't possible for PDF/A; there
        // the value is silently dropped.
        if (xmp->pdfa)
            return;
        prefix = "pdfx";
    }
    xtypes t{XF_TEXT, 1};
    std::string name = key;
    const xdocinfo *r = find_property_by_key(key, prefix);
    if (r != nullptr) {
        t = xtypes{r->flags, r->usage};
        name = r->name;
    } else {
        // Just keys without a document information row are checked, since they become element
        // names as they are.
        pdc_xmp_check_key(xmp->pdc, key, std::strlen(key));
        find_standard_property(xmp, key, std::string(prefix) + ":" + key, &t);
    }
    // A custom property keeps usage 1 from the preset above, so PDF/A packets drop it here.
    if (xmp->pdfa && !(t.usage & XU_PDFA))
        return;

    const char *uri = find_schema(xmp, prefix);
    if (uri == nullptr)
        uri = "";
    std::unique_ptr<pdc_xmp_node> root(
        create_node(xmp, nullptr, nullptr, "root", "root", "root", "", XF_ROOT, 1));
    pdc_xmp_node *meta = create_node(xmp, root.get(), nullptr, "x:xmpmeta", "xmpmeta", "xmpmeta",
                                     "", XF_STRUCT, 1);
    pdc_xmp_node *rdf =
        create_node(xmp, meta, nullptr, "rdf:RDF", "RDF", "RDF", "", XF_STRUCT, 1);
    pdc_xmp_node *s = create_node(xmp, rdf, nullptr, "rdf:Description", prefix, prefix, uri,
                                  XF_SCHEMA, 1);
    s->level = 4;
    add_attribute(s, "about", "");
    add_attribute(s, std::string("xmlns:") + prefix, uri);
    const std::string qn = std::string(prefix) + ":" + name;
    pdc_xmp_node *holder;
    // An array property needs three nodes: the property, its array and one item with the value.
    // The array takes the flags without XF_ARRAYPROP, as in a parsed packet, so both kinds of tree
    // merge alike.
    if (t.flags & XF_ARRAYPROP) {
        pdc_xmp_node *pn = create_node(xmp, s, s, qn, key, name, "", t.flags, t.usage);
        const char *an = (t.flags & XF_ALT) ? "rdf:Alt" : (t.flags & XF_SEQ) ? "rdf:Seq" : "rdf:Bag";
        pdc_xmp_node *arr =
            create_node(xmp, pn, s, an, pn->key, name, "", t.flags & ~XF_ARRAYPROP, t.usage);
        holder = create_node(xmp, arr, s, "rdf:li", pn->key, name, value, XF_ITEM, 1);
        if ((t.flags & XF_LANGALT) && attributes == nullptr)
            add_attribute(holder, "xml:lang", "x-default");
    } else {
        holder = create_node(xmp, s, s, qn, r != nullptr ? key : name, name, value, t.flags,
                             t.usage);
    }
    // Reads a list such as xml:lang="de" and attaches the attributes to the node that holds the
    // value. Blanks before a name are removed, a value is cut at its first blank, and a missing
    // closing quote ends the list.
    if (attributes != nullptr) {
        const char *p = attributes;
        while (*p != 0) {
            const char *eq = std::strchr(p, '=');
            if (eq == nullptr)
                break;
            std::string an(p, static_cast<size_t>(eq - p));
            while (!an.empty() && an[0] == ' ')
                an.erase(0, 1);
            const char *vs = std::strchr(eq, '"');
            vs = vs != nullptr ? vs + 1 : eq;
            const char *ve = std::strchr(vs, '"');
            std::string av = ve != nullptr ? std::string(vs, static_cast<size_t>(ve - vs))
                                           : std::string(vs);
            size_t blank = av.find(' ');
            if (blank != std::string::npos)
                av.erase(blank);
            add_attribute(holder, an, av);
            if (ve == nullptr)
                break;
            p = ve + 1;
        }
    }
    xmp->merge_mode = 1;
    merge_trees(xmp, xmp->root.get(), root.get(), 0);
    xmp->merge_mode = 0;
}

/* Adds one of the built-in extension schema descriptions, once a packet. */
static void add_builtin_extension(pdc_xmp *xmp, const char *text, size_t len, const char *fn)
{
    if (xmp->builtin_added)
        return;
    // A new session takes over the packet's origin, so the origin is set to that of XML for this
    // text and put back afterwards.
    const int origin = xmp->origin;
    xmp->origin = PDC_XMP_ORIGIN_XML;
    pdc_xmp_add_xml_to_packet(xmp, text, len, fn);
    xmp->origin = origin;
    xmp->builtin_added = true;
}

void pdc_xmp_switch_standard_mode(pdc_xmp *xmp, int bits, pdc_bool on)
{
    // Switching off clears just the given bits, whereas switching on replaces the whole set.
    if (!on) {
        xmp->stdmode &= ~bits;
        return;
    }
    xmp->stdmode = bits;
    // The two built-in descriptions are added only if all bits of the mask are set;
    // add_builtin_extension makes sure that this happens once.
    if ((bits & 0x30F) == 0x30F)
        add_builtin_extension(xmp, builtin_extension, sizeof builtin_extension - 1,
                              "pdc_xmp_invoke_pdfa_pdfxid_extension_schema");
}

// Shares the once-only mark with the longer text above: whichever is asked for first is the one
// that is added.
void pdc_xmp_describe_trapped(pdc_xmp *xmp)
{
    add_builtin_extension(xmp, builtin_extension_pdf, sizeof builtin_extension_pdf - 1,
                          "pdc_xmp_invoke_pdfa_extension_schema");
}

// The mark is cleared after a successful check, so another call does nothing until new custom
// content arrives. If the check raises an error the mark stays set.
void pdc_xmp_validate_packet(pdc_xmp *xmp)
{
    if (xmp->custom && xmp->pdfa_doc()) {
        if (xmp->level >= 2)
            validate_tree(xmp, xmp->root.get(), 0);
        xmp->custom = false;
    }
}

// May be called again after further additions: the output text is built anew from the tree. The
// begin attribute holds the UTF-8 byte order mark, and end="r" declares the packet read-only.
void pdc_xmp_stop_packet(pdc_xmp *xmp)
{
    pdc_xmp_validate_packet(xmp);
    std::string &out = xmp->output;
    out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    save_tree_node(xmp, xmp->root.get(), out, 0);
    out += "<?xpacket end=\"r\"?>";
}

// The caller owns the copy and frees it with the core's memory functions. The terminating zero
// isn't counted in the result.
size_t pdc_xmp_copy_xmlpacket(pdc_xmp *xmp, char **copy)
{
    const size_t n = xmp->output.size();
    char *c = static_cast<char *>(pdc_malloc(xmp->pdc, n + 1, "pdc_xmp_copy_xmlpacket"));
    std::memcpy(c, xmp->output.data(), n);
    c[n] = 0;
    *copy = c;
    return n;
}

pdc_id pdc_write_metadata(pdc_output *out, pdc_bool plain, pdc_bool compress, const char *text,
                          size_t len, pdc_id id, pdc_id length_id, pdc_off_t *streamlen)
{
    int flags = (compress ? PDC_STREAM_COMPRESS : 0) | (plain ? 0 : PDC_STREAM_ENCRYPT);
    pdc_id obj;
    // With a length_id the stream refers to a length object of that number, which the caller has
    // to write; otherwise a number is allotted here. An id of 0 likewise asks for a new object.
    if (length_id != 0) {
        obj = pdc_begin_stream_obj(out, id == 0 ? PDC_NEW_ID : id, PDC_BAD_ID, flags);
        pdc_objref(out, "/Length", length_id);
    } else {
        obj = pdc_begin_stream_obj(out, id == 0 ? PDC_NEW_ID : id, PDC_NEW_ID, flags);
    }
    pdc_puts(out, "/Type/Metadata/Subtype/XML");
    pdc_begin_stream_data(out);
    pdc_write(out, text, len);
    if (streamlen != nullptr)
        *streamlen = pdc_get_pdfstreamlength(out);
    pdc_end_stream_obj(out);
    return obj;
}

pdc_off_t pdc_write_xmp_packet(pdc_core *pdc, pdc_output *out, pdc_xmp *xmp, pdc_bool plain,
                               pdc_id id, pdc_id length_id)
{
    (void) pdc;
    pdc_off_t len = 0;
    // Without a packet an empty metadata stream is still written, so the object exists under the
    // given id.
    if (xmp != nullptr) {
        pdc_xmp_stop_packet(xmp);
        pdc_write_metadata(out, plain, pdc_false, xmp->output.data(), xmp->output.size(), id,
                           length_id, &len);
    } else {
        pdc_write_metadata(out, plain, pdc_false, "", 0, id, length_id, &len);
    }
    return len;
}

namespace {

// Searches depth first and tries a schema's own URI before its further namespaces.
const pdc_xmp_node *find_schema_node_by_uri(const pdc_xmp_node *n, const std::string &uri,
                                            int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return nullptr;
    for (const auto &c : n->children) {
        if (c->flags & XF_SCHEMA) {
            if (same(node_uri(c.get()), uri))
                return c.get();
            for (const auto &ns : c->ns)
                if (same(ns.second, uri))
                    return c.get();
        }
        if (const pdc_xmp_node *r = find_schema_node_by_uri(c.get(), uri, depth + 1))
            return r;
    }
    return nullptr;
}

const pdc_xmp_node *find_node_by_entry(const pdc_xmp_node *n, const std::string &name,
                                       const std::string &prefix, int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return nullptr;
    for (const auto &c : n->children) {
        if (c->flags == XF_IGNORE)
            continue;
        // An empty prefix accepts the name in any schema. The node itself is tried before its
        // children, so the outermost match of a branch wins.
        if (same(c->lname, name) &&
            (prefix.empty() || (c->schema != nullptr && same(c->schema->lname, prefix))))
            return c.get();
        if (const pdc_xmp_node *r = find_node_by_entry(c.get(), name, prefix, depth + 1))
            return r;
    }
    return nullptr;
}

const pdc_xmp_node *find_node_by_key(const pdc_xmp_node *n, const std::string &key,
                                     const std::string &prefix, int depth)
{
    if (depth > PDC_XMP_MAX_DEPTH + 8)
        return nullptr;
    for (const auto &c : n->children) {
        if (c->flags == XF_IGNORE)
            continue;
        // Schema nodes are passed over because their key is a prefix. The prefix may also be one
        // of the schema's further namespaces.
        if (c->key == key && c->schema != nullptr && !(c->flags & XF_SCHEMA)) {
            bool match = same(c->schema->lname, prefix);
            for (const auto &ns : c->schema->ns)
                if (same(ns.first, prefix))
                    match = true;
            if (match)
                return c.get();
        }
        if (const pdc_xmp_node *r = find_node_by_key(c.get(), key, prefix, depth + 1))
            return r;
    }
    return nullptr;
}

/* the text of a property: its own, or its first array item's */
const char *node_text(const pdc_xmp_node *n)
{
    if (n == nullptr)
        return nullptr;
    if (!n->value.empty() || n->children.empty())
        return n->value.c_str();
    const pdc_xmp_node *a = n->children.front().get();
    if (!a->children.empty())
        return a->children.front()->value.c_str();
    return a->value.c_str();
}

}  // namespace

const char *pdc_xmp_get_uniq_node_value(pdc_xmp *xmp, pdc_xmp_node *start, const char *name,
                                        const char *uri)
{
    const pdc_xmp_node *s = start != nullptr ? start : xmp->root.get();
    const pdc_xmp_node *schema = nullptr;
    if ((s->flags & XF_SCHEMA) && same(node_uri(s), uri))
        schema = s;
    else
        schema = find_schema_node_by_uri(s, uri, 0);
    if (schema == nullptr)
        return nullptr;
    // The name is searched for inside the schema found above, so an equal name in another schema
    // doesn't match.
    return node_text(find_node_by_entry(schema, name, schema->lname, 0));
}

const char *pdc_xmp_get_entry_value(pdc_xmp *xmp, const char *key, const char *prefix)
{
    const xdocinfo *r = find_property_by_key(key, prefix);
    if (r == nullptr || r->name[0] == 0)
        return nullptr;
    // The tree holds normalised prefixes, so the caller's is normalised too, for example "xapMM"
    // to "xmpMM".
    std::string np = fix_pdfa_schema_name(xmp, prefix, nullptr);
    return node_text(find_node_by_key(xmp->root.get(), r->key, np, 0));
}

const char *pdc_xmp_find_schema(pdc_xmp *xmp, const char *prefix)
{
    return find_schema(xmp, prefix);
}

// Returns 1 for equal and 0 otherwise. Bytes up to 32 are skipped wherever they stand, so "Lang
// Alt" equals "LangAlt". Strings without a visible character are equal to nothing, not even to
// each other.
int pdc_xmp_compare_semantic(const char *a, const char *b, pdc_bool exact)
{
    if (a == nullptr || b == nullptr)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    bool any = false;
    for (;;) {
        while (*p != 0 && *p <= 32)
            p++;
        while (*q != 0 && *q <= 32)
            q++;
        if (*p == 0 || *q == 0)
            return (*p == 0 && *q == 0 && any) ? 1 : 0;
        unsigned char c = *p, d = *q;
        if (!exact) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c + 32);
            if (d >= 'A' && d <= 'Z')
                d = static_cast<unsigned char>(d + 32);
        }
        if (c != d)
            return 0;
        any = true;
        p++;
        q++;
    }
}

// Converts a PDF date to XMP form. "D:20240131120000+01'00'" gives "2024-01-31T12:00:00+01:00":
// the year first, then five pairs of digits with their separators, then the offset.
std::string pdc_xmp_convert_date(pdc_core *pdc, const char *date)
{
    if (date == nullptr || *date == 0)
        return std::string();
    const std::string d = date;
    pdc_logg_cond(pdc, 3, trc_xmp, "\tdate to be converted: \"%s\"\n", date);
    // A T, blank, comma or period shows that the text isn't a PDF date; it is returned unchanged,
    // as is one that is too short for a year.
    if (d.size() < 4 || d.find_first_of("T\t ,.") != std::string::npos)
        return d;
    const size_t off = d.compare(0, 2, "D:") == 0 ? 2 : 0;
    const size_t sign = d.find_first_of("+-");
    // A minus before the 14 digits could be complete is a separator and not an offset, as in
    // "2024-01-31", so the date is already in the target form.
    if (d.find('-') != std::string::npos && sign < off + 14)
        return d;
    size_t ndig = d.find_first_of("+-Zz", off);
    if (ndig == std::string::npos || ndig == off)
        ndig = d.size();
    ndig -= off;
    std::string r;
    size_t fields;
    // Fifteen digits mean a year of five, written as 19 and a count of years since 1900. "19100"
    // gives 100 * 19 + 100 = 2000, and the month starts one digit later.
    if (ndig != 15) {
        r = d.substr(off, 4);
        fields = off + 4;
    } else {
        int century = std::atoi(d.substr(off, 2).c_str());
        int number = std::atoi(d.substr(off + 2, 3).c_str());
        pdc_logg_cond(pdc, 3, trc_xmp, "\tyear numbers: 100 * %d + %d\n", century, number);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%4d", 100 * century + number);
        r = buf;
        fields = off + 5;
    }
    static const char rest[] = "-01-01T00:00:00+00:00";
    static const char seps[] = "--T::";
    size_t pos = fields;
    const size_t end_digits = off + ndig;
    for (int i = 0; i < 5; i++) {
        // Missing fields are filled from the end of the default text, three characters per field
        // already read. "D:202405" stops at i = 1 with "2024-05" and gets "-01T00:00:00+00:00".
        if (pos + 2 > end_digits) {
            r += rest + (i * 3);
            return r;
        }
        r += seps[i];
        r += d.substr(pos, 2);
        pos += 2;
    }
    if (pos >= d.size()) {
        r += "+00:00";
        return r;
    }
    if (d[pos] == 'Z' || d[pos] == 'z') {
        r += "+00:00";
        return r;
    }
    if (d[pos] != '+' && d[pos] != '-') {
        r += "+00:00";
        return r;
    }
    int h = std::atoi(d.substr(pos + 1, 2).c_str());
    if (d[pos] == '-')
        h = -h;
    char tz[16];
    // An offset beyond 14 hours is brought into range by a full day: 20 becomes -04 and -20
    // becomes +04.
    if (h > 14 || h < -14) {
        h = h > 14 ? h - 24 : h + 24;
        std::snprintf(tz, sizeof tz, "%c%02d", h < 0 ? '-' : '+', h < 0 ? -h : h);
        r += tz;
    } else {
        r += d.substr(pos, 3);
    }
    // At 14 hours the minutes are always zero. Otherwise they are taken over only when an
    // apostrophe separates them from the hours, else they are zero as well.
    if (h == 14 || h == -14) {
        r += ":00";
    } else if (pos + 6 <= d.size() && d[pos + 3] == '\'') {
        r += ":" + d.substr(pos + 4, 2);
    } else {
        r += ":00";
    }
    pdc_logg_cond(pdc, 3, trc_xmp, "\tconverted date: \"%s\"\n", r.c_str());
    return r;
}

// Appends "uuid:" and 32 hexadecimal digits with four hyphens to value, 41 characters; what value
// held before stays in front.
void pdc_xmp_make_uuid(const char *name, std::string &value)
{
    /* name and time alone repeat within a second: random bytes and a
     * counter make every identifier distinct; the counter is the process's,
     * atomic, so objects in other threads never draw the same value */
    static std::atomic<unsigned long> counter{0};
    char timestr[PDC_TIME_SBUF_SIZE];
    pdc_get_timestr(timestr);
    unsigned char rnd[16];
    // A short or failed read of the system's random bytes makes the library's random device fill
    // the whole buffer.
    if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
        std::random_device rd;
        for (auto &b : rnd)
            b = static_cast<unsigned char>(rd());
    }
    unsigned long c = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    pdc_MD5_Update(&ctx, name, std::strlen(name));
    pdc_MD5_Update(&ctx, timestr, std::strlen(timestr));
    pdc_MD5_Update(&ctx, rnd, sizeof rnd);
    pdc_MD5_Update(&ctx, &c, sizeof c);
    pdc_byte digest[PDC_MD5_DIGEST_LENGTH];
    pdc_MD5_Final(digest, &ctx);
    value += "uuid:";
    char hex[3];
    for (int i = 0; i < 16; i++) {
        std::snprintf(hex, sizeof hex, "%02X", digest[i]);
        value += hex;
        // The hyphens follow bytes 4, 6, 8 and 10, which gives the usual grouping 8-4-4-4-12.
        if (i == 3 || i == 5 || i == 7 || i == 9)
            value += '-';
    }
}

// Returns the replacement for a byte, or null if it can be written as it is. The result is a
// constant or points into buffer, which needs 8 bytes and is overwritten by the next call.
const char *pdc_xmp_get_entity(unsigned char b, char *buffer, pdc_bool linebreaks,
                               pdc_bool attribute)
{
    // In attributes control characters become a reference to the replacement character U+FFFD.
    // Tab, newline, carriage return and zero aren't among them and are handled below.
    if (attribute && ((b >= 1 && b <= 8) || b == 11 || b == 12 || (b >= 14 && b <= 31)))
        return "&#xFFFD;";
    // No byte above 63 needs replacing, which also lets the bytes of UTF-8 sequences pass.
    if (b > 63)
        return nullptr;
    switch (b) {
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '>': return "&gt;";
    case '<': return "&lt;";
    case '"': return "&quot;";
    case '\t':
    case '\f':
    case 0:
        return nullptr;
    case '\n':
    case '\r':
        if (!linebreaks)
            return nullptr;
        break;
    default:
        if (b >= 32)
            return nullptr;
        break;
    }
    std::snprintf(buffer, 8, "&#x%02X;", b);
    return buffer;
}

// Appends to out. Line breaks stay as they are, since they are layout that save_tree_node looks
// at.
void pdc_xmp_validate_text(std::string &out, const char *bytes, size_t len)
{
    char buf[16];
    for (size_t i = 0; i < len; i++) {
        const char *e = pdc_xmp_get_entity(static_cast<unsigned char>(bytes[i]), buf, pdc_false,
                                           pdc_false);
        if (e != nullptr)
            out += e;
        else
            out += bytes[i];
    }
}

// Replaces the caller's string by an escaped copy from the core's memory. The old string is freed
// after the copy was made.
void pdc_xmp_escape_value(pdc_core *pdc, char **string, pdc_bool linebreaks)
{
    if (*string == nullptr)
        return;
    std::string out;
    char buf[16];
    for (const char *s = *string; *s != 0; s++) {
        const char *e =
            pdc_xmp_get_entity(static_cast<unsigned char>(*s), buf, linebreaks, pdc_true);
        if (e != nullptr)
            out += e;
        else
            out += *s;
    }
    char *n = static_cast<char *>(pdc_malloc(pdc, out.size() + 1, "pdc_xmp_escape_value"));
    std::memcpy(n, out.c_str(), out.size() + 1);
    pdc_free(pdc, *string);
    *string = n;
}

// A key becomes part of an element name, so it may contain only printable ASCII without blanks and
// without the five characters that XML reserves. The message quotes the first offending character
// and up to 256 characters of the key.
void pdc_xmp_check_key(pdc_core *pdc, const char *key, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (c < 33 || c > 126 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') {
            char ch[2] = {static_cast<char>(c), 0};
            std::string k;
            for (size_t j = 0; j < len && j < 256; j++) {
                unsigned char d = static_cast<unsigned char>(key[j]);
                k += (d >= 32 && d < 127) ? static_cast<char>(d) : '?';
            }
            pdc_error<PDC_E_INVALID_CHAR_CUSTOM>(pdc, ch, k.c_str());
        }
    }
}

// Returns the index of the type in standard_types or -1. Case and white space don't count in the
// comparison.
int pdc_xmp_is_standard_type(const char *name)
{
    if (name == nullptr)
        return -1;
    int i = 0;
    for (const auto &t : standard_types) {
        std::vector<std::string> forms{t.name};
        if (t.code & 0x10)
            forms.push_back(std::string("Choice of ") + t.name);
        if (t.code & 0x20)
            forms.push_back(std::string("Open Choice of ") + t.name);
        if (t.code & 0x40)
            forms.push_back(std::string("Closed Choice of ") + t.name);
        // The number of forms is fixed before the array words are added, so "bag Choice of Text"
        // is built but "bag alt Text" isn't.
        const size_t base = forms.size();
        for (size_t k = 0; k < base; k++) {
            if (t.code & 0x100)
                forms.push_back("alt " + forms[k]);
            if (t.code & 0x200)
                forms.push_back("bag " + forms[k]);
            if (t.code & 0x400)
                forms.push_back("seq " + forms[k]);
        }
        for (const auto &f : forms)
            if (pdc_xmp_compare_semantic(f.c_str(), name, pdc_false) == 1)
                return i;
        i++;
    }
    return -1;
}
