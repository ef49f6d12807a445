/* The table of known PDF names and the lookup of a name's id. */
#include "jov_names.h"

#include "pc_util.h"

// Holds the PDF names known to the import module in one constant array and resolves a name to its
// id by passing that array, with its entry count, to the core's name search. The entries stand in
// strict ascending byte order, capitals before small letters, and none occurs twice: "CS" comes
// before "CalCMYK", and "Z" before "a". Comparison must therefore respect case and length, as
// "RGB" and "RGB " with a trailing blank are two entries. A new name belongs at its sorted place,
// which moves every later entry up by one.
const char *pdf_names[] = {
    "A", "A85", "AA", "ADBE", "AESV2", "AESV3", "AHx", "AP", "ASCII85Decode", "ASCIIHexDecode",
    "AcroForm", "ActualText", "Adobe", "Adobe.APS", "Adobe.PPKLite", "Adobe.PubSec",
    "Adobe_CNS1_UCS2", "Adobe_GB1_UCS2", "Adobe_Japan1_UCS2", "Adobe_Korea1_UCS2",
    "Annot", "Annots", "Approved", "ArtBox", "AsIs", "AuthEvent", "Author", "Authors", "B", "BPC",
    "BaseEncoding", "BaseFont", "BitsPerComponent", "BlackIs1", "BleedBox", "Border", "Btn",
    "ByteRange", "C", "CCF",
    "CCITTFaxDecode", "CF", "CFM", "CIDFontType0", "CIDFontType0C", "CIDFontType2", "CMYK", "CNS1",
    "CO", "CS", "CalCMYK", "CalGray", "CalRGB", "Catalog", "Ch", "Circle", "ColorSpace",
    "ColorTransform", "Colors", "Columns",
    "Comment", "Confidential", "Contents", "Count", "CreateDate", "CreationDate", "Creator",
    "CreatorTool", "CropBox", "Crypt", "D", "DA", "DCT", "DCTDecode", "DP", "DR", "DS", "DV",
    "DamagedRowsBeforeError", "Decode",
    "DecodeParms", "Departmental", "DescendantFonts", "Description", "Dest", "Dests",
    "DeviceCMYK", "DeviceGray", "DeviceN", "DeviceRGB", "Differences", "DocOpen", "DocumentID",
    "Draft", "Dur", "E", "EBX_HANDLER", "EFF", "EFOpen", "EarlyChange",
    "EmbeddedFiles", "EncodedByteAlign", "Encoding", "Encrypt", "EncryptMetadata", "EndOfBlock",
    "EndOfLine", "Entrust.PPKEF", "Experimental", "Expired", "ExtGState", "Extensions", "F",
    "FDecodeParms", "FFilter", "FS", "FT", "False", "Ff", "Fields",
    "FileAttachment", "Filter", "Final", "First", "FirstChar", "FirstPage", "Fl", "Flags",
    "FlateDecode", "Font", "FontDescriptor", "FontFile", "FontFile2", "FontFile3", "FontMatrix",
    "ForComment", "ForPublicRelease", "Form", "FreeText", "FullScreen",
    "G", "GB1", "GRAY", "GTS_PDFXConformance", "GTS_PDFXVersion", "GoTo", "GoToR", "Graph", "H",
    "Height", "Help", "Hid", "Hide", "Highlight", "I", "ICCBased", "ID", "IM", "ISO_PDFEVersion",
    "Identity",
    "Image", "ImageMask", "ImportData", "Index", "Indexed", "Info", "Ink", "Insert", "InstanceID",
    "Intent", "Interpolate", "J", "JBIG2Decode", "JPXDecode", "Japan1", "JavaScript", "K", "Key",
    "Keywords", "Kids",
    "Korea1", "L", "LZW", "LZWDecode", "Lab", "Last", "LastChar", "LastModified", "LastPage",
    "Launch", "Length", "Limits", "Line", "Linearized", "Link", "Location", "Lock", "M", "MK",
    "MMType1",
    "MacExpertEncoding", "MacRomanEncoding", "Matrix", "MaxLen", "MediaBox", "Metadata",
    "MetadataDate", "Microphone", "ModDate", "ModifyDate", "Movie", "N", "Name", "Named", "Names",
    "NeedAppearances", "NewParagraph", "Next", "NextPage", "None",
    "NotApproved", "NotForPublicRelease", "Note", "Nums", "O", "OE", "OpenAction", "Opt",
    "Ordering", "Outlines", "P", "PZ", "Page", "PageLabels", "PageLayout", "PageMode", "Pages",
    "Paperclip", "Paragraph", "Parent",
    "Pattern", "PatternType", "Perms", "PieceInfo", "Popup", "Predictor", "Prev", "PrevPage",
    "ProcSet", "Producer", "Properties", "PushPin", "Q", "R", "RGB", "RGB ", "RL", "RV", "Reason",
    "Rect",
    "Registry", "ResetForm", "Resource", "Resources", "Root", "Rotate", "Rows", "RunLengthDecode",
    "S", "SV", "Separation", "SeparationInfo", "Shading", "Sig", "SigFlags", "Size", "Sold",
    "Sound", "Span", "Speaker",
    "SpiderInfo", "Square", "St", "Stamp", "Standard", "StdCF", "StmF", "StrF", "StrikeOut",
    "StructParents", "StructTreeRoot", "SubFilter", "Subject", "SubmitForm", "Subtype",
    "Supplement", "T", "TI", "TM", "TU",
    "Tag", "Text", "Thread", "Threads", "Thumb", "Title", "ToUnicode", "TopSecret", "Trans",
    "TrapNet", "Trapped", "TrimBox", "TrueType", "Tx", "Type", "Type0", "Type1", "Type1C", "Type3",
    "U",
    "UCS", "UE", "URI", "Underline", "UseNone", "UseOutlines", "UseThumbs", "V", "V2", "Version",
    "ViewerPreferences", "W", "Widget", "Width", "Widths", "WinAnsiEncoding", "X", "XObject",
    "XRef", "XRefStm",
    "Y", "Z", "a", "adbe.pkcs7.s4", "adbe.pkcs7.s5", "r",
};
// Derived from the array itself, so it follows each added or removed entry. The table has no null
// entry at its end, as the trailing comma adds none; code that walks it must stop at this count.
const int pdf_names_count = sizeof pdf_names / sizeof pdf_names[0];
// Stops the build when an entry is added or dropped without changing the number here. It sees only
// the count: two swapped entries, or a misspelt name, still compile, so anything that relies on
// positions has to be checked by hand.
static_assert(sizeof pdf_names / sizeof pdf_names[0] == 346, "name table size");

// Goes through the whole table and changes nothing, so it keeps no state between calls. The result
// of pdc_name2idx is returned as it comes, including whatever it reports for a name not in the
// table; callers must handle that case themselves.
int jov_str2nameid(const char *name)
{
    return pdc_name2idx(pdf_names, pdf_names_count, name);
}
