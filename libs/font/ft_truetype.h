/* Reader of TrueType, OpenType and collection files: byte access on a file
 * or a font image, recognition, the table directory, collection members,
 * the metric, naming and PostScript tables, the cmap subtables with the
 * font mappings, the CFF table and the built-in encodings. */
#ifndef FT_TRUETYPE_H
#define FT_TRUETYPE_H

#include "ft_cid.h"
#include "ft_font.h"
#include "ft_otlayout.h"
#include "pc_file.h"

/* One entry of ttf->dir. Readers look an entry up by its tag to find the file position of a table
   again after the first visit. */
struct tt_dirent {
    /* Four tag characters plus room for a terminating zero. */
    char tag[5];
    pdc_uint32 checksum;
    pdc_uint32 offset;
    pdc_uint32 length;
};

struct tt_headrec {
    pdc_sint32 version, fontRevision;
    pdc_uint32 checkSumAdjustment, magicNumber;
    pdc_ushort flags, unitsPerEm;
    /* Each date is one 64-bit value in the file, kept as its high and low halves in reading order. */
    pdc_sint32 created[2], modified[2];
    pdc_short xMin, yMin, xMax, yMax;
    pdc_ushort macStyle, lowestRecPPEM;
    pdc_short fontDirectionHint, indexToLocFormat, glyphDataFormat;
};

struct tt_hhearec {
    pdc_sint32 version;
    pdc_short ascender, descender, lineGap, advanceWidthMax;
    pdc_short minLeftSideBearing, minRightSideBearing, xMaxExtent;
    pdc_short caretSlopeRise, caretSlopeRun, caretOffset;
    pdc_short res1, res2, res3, res4, metricDataFormat;
    /* Number of full advance and bearing pairs in hmtx. It must lie between 1 and the glyph count;
       glyphs behind the last pair share its advance. */
    pdc_ushort numberOfHMetrics;
};

struct tt_maxprec {
    pdc_sint32 version;
    /* For a version other than 1.0 just numGlyphs is read; the limits that follow it are not in
       the table. */
    pdc_ushort numGlyphs, maxPoints, maxContours, maxCompositePoints, maxCompositeContours;
    pdc_ushort maxZones, maxTwilightPoints, maxStorage, maxFunctionDefs, maxInstructionDefs;
    pdc_ushort maxStackElements, maxSizeOfInstructions, maxComponentElements, maxComponentDepth;
};

struct tt_metric {
    /* Signed here although the file value is unsigned: 40000 is held as -25536. Go through
       fnt_tt_gid2width, which turns it back. */
    pdc_short advanceWidth;
    pdc_short lsb;
};

struct tt_hmtxrec {
    tt_metric *metrics;
    /* Bearings of the glyphs behind the last full pair; entry 0 belongs to glyph numberOfHMetrics. */
    pdc_short *lsbs;
};

struct tt_namerec_entry {
    /* length counts bytes, not characters; offset counts from the start of the string storage. */
    pdc_ushort platform, encoding, language, nameid, length, offset;
};

struct tt_namerec {
    /* offset leads from the start of the name table to its string storage. */
    pdc_ushort format, count, offset;
    tt_namerec_entry *records;
};

struct tt_postrec {
    pdc_sint32 formatType;
    double italicAngle;
    pdc_short underlinePosition, underlineThickness;
    pdc_uint32 isFixedPitch, minMemType42, maxMemType42, minMemType1, maxMemType1;
    /* 258 for format 1, the table's own count for format 2, otherwise the glyph count known when
       the table was read. */
    int numberOfGlyphs;
    int numstrings;
    char **glyphnames;          /* custom strings */
};

struct tt_os2rec {
    pdc_ushort version;
    pdc_short xAvgCharWidth;
    pdc_ushort usWeightClass, usWidthClass;
    pdc_ushort fsType;
    pdc_short ySubscriptXSize, ySubscriptYSize, ySubscriptXOffset, ySubscriptYOffset;
    pdc_short ySuperscriptXSize, ySuperscriptYSize, ySuperscriptXOffset, ySuperscriptYOffset;
    pdc_short yStrikeoutSize, yStrikeoutPosition, sFamilyClass;
    pdc_byte panose[10];
    pdc_uint32 ulUnicodeRange1, ulUnicodeRange2, ulUnicodeRange3, ulUnicodeRange4;
    char achVendID[5];
    /* usFirstCharIndex is overwritten with the first segment start of a loaded format 4 cmap,
       because the symbol base is derived from it. */
    pdc_ushort fsSelection, usFirstCharIndex, usLastCharIndex;
    pdc_short sTypoAscender, sTypoDescender, sTypoLineGap;
    pdc_ushort usWinAscent, usWinDescent;
    pdc_uint32 ulCodePageRange1, ulCodePageRange2;
    /* Slot k stands for code page bit 17 + k and holds its collection, or 0 when the font does not
       claim it. */
    int charcolls[4];
    /* The value 0x8000 marks a height that the table version does not carry; test for it before
       scaling. */
    pdc_short sxHeight, sCapHeight;
    pdc_ushort usDefaultChar, usBreakChar, usMaxContext;
};

#define TT_SING_NAMESIZE 128

struct tt_singrec {
    pdc_ushort tableVersionMajor, tableVersionMinor, glyphletVersion, embeddingInfo;
    pdc_ushort mainGID, unitsPerEm;
    pdc_short vertAdvance, vertOrigin;
    char uniqueName[29];
    pdc_byte METAMD5[16];
    pdc_byte nameLength;
    char baseGlyphName[TT_SING_NAMESIZE + 1];
};

struct tt_cmap4rec {
    /* segCountX2 is twice the number of segments, as in the file, so the four arrays below hold
       segCountX2 / 2 entries each. */
    pdc_ushort segCountX2, searchRange, entrySelector, rangeShift;
    pdc_ushort *endCount, *startCount, *idRangeOffs;
    pdc_short *idDelta;
    pdc_ushort numGlyphIds;
    pdc_ushort *glyphIdArray;
};

struct tt_cmap2sub {
    pdc_ushort firstCode, entryCount;
    pdc_short idDelta;
    /* Index into glyphIndexArray, already converted from the byte offset that the file stores
       relative to the subheader. */
    int glyphindex;
};

struct tt_cmap2rec {
    /* The file values divided by 8, which makes them indexes into subheaders. Key 0 means that the
       byte is a complete one-byte code. */
    pdc_ushort subHeaderKeys[256];
    int numsubheaders;
    tt_cmap2sub *subheaders;
    int numglyphs;
    pdc_ushort *glyphIndexArray;
};

struct tt_cmap06rec {
    pdc_ushort firstCode, entryCount;
    /* Indexed by the character code itself, not by code minus firstCode. It has at least 256
       entries, with zero for codes outside the mapped range. */
    pdc_ushort *glyphIdArray;
};

struct tt_cmap12group {
    /* A code c of the group belongs to glyph startGlyphID + (c - startCharCode). */
    pdc_uint32 startCharCode, endCharCode, startGlyphID;
};

struct tt_cmap12rec {
    pdc_uint32 nGroups;
    tt_cmap12group *grouptab;
};

/* The chosen subtable. The format read decides which of the four pointers is set, and the mappings
   are built from that pointer. */
struct tt_cmaprec {
    pdc_uint32 offset;
    tt_cmap2rec *mac2;
    tt_cmap4rec *win;
    tt_cmap06rec *mac;
    tt_cmap12rec *ucs4;
    /* These may describe another entry than the loaded data: a Unicode entry is relabelled as 3/1,
       and a symbolic font gets the values of its forced subsetting entry. */
    pdc_ushort platform, encoding, format;
    pdc_uint32 language, length;
    /* Relative to the cmap table, whose own file position is in offset. */
    pdc_uint32 suboffset;
};

/* CFF */
#define TT_CFF_COPYSIZE 255
#define TT_CFF_MAXSTACK 48

struct tt_cffdict {
    pdc_sint32 charset, encoding, charstrings, privatesize, privateoffset, subrs;
    pdc_sint32 defaultwidth, nominalwidth;
    pdc_sint32 fontbbox[4];
    pdc_sint32 isfixedpitch;
    double italicangle;
    pdc_sint32 underlinepos, underlinethick;
    pdc_sint32 registry, ordering, supplement;
    pdc_sint32 fdarray, fdselect, fontname;
    pdc_sint32 hasros;
};

struct tt_cffstring {
    int sid;
    char *str;
    int len;        /* bytes of the String INDEX entry */
};

struct tt_cffsubr {
    pdc_ushort length;
    pdc_byte *data;
};

struct tt_fdrecord {
    pdc_ushort fontname;
    pdc_ushort privatesize;
    pdc_uint32 privateoffset;
};

struct tt_fdselect {
    pdc_ushort gid;
    pdc_byte fd;
};

struct tt_cffsubset {
    char *cffname;
    pdc_byte cfffontdict[TT_CFF_COPYSIZE];
    /* A length byte cannot exceed 255, which matches TT_CFF_COPYSIZE; a larger buffer would need a
       wider length type as well. */
    pdc_byte fontdictlength;
    pdc_byte cfftopdict[TT_CFF_COPYSIZE];
    pdc_byte topdictlength;
    pdc_uint32 topdictoffset;
    pdc_ushort noticesid, copyrightsid, weightsid;
    char *notice, *copyright, *weight;
    pdc_uint32 stringindexoffset, stringindexlength;
    pdc_uint32 charstringsoffset, charstringslength;
    pdc_uint32 privateoffset, privatesize;
    int fdcount;
    tt_fdrecord *fdrecords;
    int fdselectcount;
    tt_fdselect *fdselect;
    pdc_uint32 globalsubroffset, globalsubrlength;
    pdc_uint32 localsubrlength;
};

struct tt_gsstack {
    pdc_ushort subrnum;
    pdc_ushort count;
    pdc_sint32 *operands;
};

struct tt_cffrec {
    pdc_uint32 offset, length;
    pdc_uint32 charstrings;
    int numstrings;
    tt_cffstring *strings;
    /* For a CID-keyed font the index is the CID, up to charsetsize, and the value is the glyph. */
    pdc_ushort *sid2gid;
    int charsetsize;
    /* Glyph for each of the 256 codes. When present it takes precedence over the cmap in the
       built-in encoding. */
    pdc_ushort *cffencoding;
    pdc_ushort localsubrcount, globalsubrcount, localbias, globalbias;
    tt_cffsubr *localsubrs, *globalsubrs;
    tt_cffsubset *cffsubset;
    int ngsstack, gsstackcapacity;
    tt_gsstack *gsstack;
    pdc_sint32 defaultwidth, nominalwidth;
    pdc_bool privateread;        /* the widths come from the first Private DICT */
    /* Widths in font units by glyph index, the source for a glyphlet that lacks hmtx or hhea. */
    pdc_short *cffwidths;
    pdc_short fontbbox[4];
    double italicangle;
    pdc_short fixedpitch, underlinepos, underlinethick;
};

struct tt_file_s {
    pdc_core *pdc;
    fnt_font *font;
    const char *filename;
    const char *fontname;
    int verbose;
    fnt_cmapstack *cmapstack;
    pdc_bool noglyphnames;
    pdc_bool keep;
    pdc_bool inmemory;
    pdc_bool keepcff;
    pdc_bool readkern;

    const pdc_byte *image, *imageend, *pos;
    pdc_file *file;

    int numtables;
    pdc_uint32 fontoffset;
    tt_dirent *dir;

    tt_cmaprec *cmap;
    tt_headrec *head;
    tt_hhearec *hhea;
    tt_hmtxrec *hmtx;
    tt_maxprec *maxp;
    tt_namerec *name;
    tt_postrec *post;
    tt_os2rec *os2;
    tt_cffrec *cff;
    tt_singrec *sing;
    tt_typohdr *gsub, *gpos;     /* layout tables (ft_otlayout) */
    tt_lookuprec *lookups;
    int numlookups;
    pdc_byte *lookupbits;        /* lookups that gave substitutions */

    /* Start of the 256-code block of a symbolic font: a first character of 0xF020 gives 0xF000. */
    pdc_uint32 symbolbase;
    /* Set from maxp and raised by the post reader when that table names more glyphs. */
    int glyphcount;
    int encoding;
    int adoberegistry, charcoll, supplement;
    /* Set by the SING reader; afterwards head, hhea, maxp, name and post are no longer demanded. */
    pdc_bool glyphlet;
    pdc_bool symbolic, maccmap, mac8bit, beyondbmp, forcedsubset;
    pdc_bool hasseac;
    pdc_bool cidkeyed, nonidentcharset;
    /* Divisor for the conversion to 1000 units per em; 0 is treated as 1000. */
    pdc_ushort unitsperem;
    /* Strings owned by ttf. The name and SING readers free the old values before they store new
       ones. */
    char *familyname, *fullname, *psname;
    char *macnotice;
    /* When set, the name reader compares records with these UTF-16BE bytes and stores no names;
       searchnamelen counts bytes. */
    const pdc_byte *searchname;
    int searchnamelen;
};
typedef tt_file_s tt_file;

/* lifecycle */
tt_file *fnt_new_tt(pdc_core *pdc, fnt_font *font);
void fnt_delete_tt(tt_file *ttf);

/* recognition, directory, file check */
int fnt_test_tt_font(pdc_core *pdc, const pdc_byte *head12, int *count, const char **kind,
                     pdc_bool requested);
int fnt_check_tt_font(pdc_core *pdc, const char *filename, const char *fontname,
                      fnt_font *font, pdc_bool requested);
/* fnt_check_tt_font on an image given by the caller; the image is copied. */
int fnt_check_tt_image(pdc_core *pdc, const pdc_byte *data, size_t len, const char *filename,
                       const char *fontname, fnt_font *font, pdc_bool requested);
int fnt_read_offset_tab(tt_file *ttf);
int fnt_read_table_dir(pdc_core *pdc, const pdc_byte *image, size_t len, tt_dirent **dir);
void fnt_update_table_dir(pdc_core *pdc, pdc_byte *image, const tt_dirent *dir, int count);
pdc_bool fnt_is_opentype_font(tt_file *ttf);

/* tables */
int fnt_tt_tag2idx(tt_file *ttf, const char *tag);
pdc_uint32 fnt_tt_get_tab_length(tt_file *ttf, const char *tag);
void *fnt_tt_get_tab(tt_file *ttf, const char *tag, long size, pdc_bool required,
                     pdc_uint32 *offset);
void *fnt_tt_read_tab(tt_file *ttf, const char *tag, pdc_bool whole);

/* byte access */
void fnt_tt_seek(tt_file *ttf, long offset);
long fnt_tt_tell(tt_file *ttf);
void fnt_tt_read(tt_file *ttf, void *buf, size_t nbytes);
int fnt_tt_get_byte(tt_file *ttf);
pdc_short fnt_tt_get_short(tt_file *ttf);
pdc_ushort fnt_tt_get_ushort(tt_file *ttf);
pdc_sint32 fnt_tt_get_long(tt_file *ttf);
pdc_uint32 fnt_tt_get_ulong(tt_file *ttf);
pdc_uint32 fnt_tt_get_ulong3(tt_file *ttf);
pdc_uint32 fnt_tt_get_offset(tt_file *ttf, int offsize);
[[noreturn]] void fnt_tt_error(tt_file *ttf);
void fnt_tt_assert(tt_file *ttf, const void *p);

int fnt_read_tt(tt_file *ttf);

/* metric, naming and PostScript tables */
void fnt_tt_get_tab_head(tt_file *ttf);
void fnt_tt_get_tab_hhea(tt_file *ttf);
void fnt_tt_get_tab_maxp(tt_file *ttf);
void fnt_tt_get_tab_hmtx(tt_file *ttf);
/* In a search, 1 means that a record matched and 0 that none did. Otherwise 0 means that the font
   has neither a full nor a PostScript name. */
int fnt_tt_get_tab_name(tt_file *ttf);
void fnt_tt_get_tab_post(tt_file *ttf);
void fnt_tt_get_tab_OS_2(tt_file *ttf);
void fnt_tt_get_tab_SING(tt_file *ttf);
/* Call it after the metric tables, since it also asks for the width of glyph 0. */
void fnt_set_tt_fontvalues(tt_file *ttf);
int fnt_tt_gid2width(tt_file *ttf, int gid);
/* buf: room for 26 × 7 bytes */
int fnt_get_font_codepages(fnt_font *font, pdc_uint32 cp1, pdc_uint32 cp2, char *buf,
                           size_t bufsize);

/* cmap and mappings */
void fnt_tt_get_tab_cmap(tt_file *ttf);
int fnt_tt_get_cmap4(tt_file *ttf, tt_cmap4rec *cm4);
/* Needs the cmap, the glyph count and the width tables, and for a symbolic font OS/2 too; returns
   0 with a message when it cannot build the arrays. */
int fnt_tt_prepare_font_mappings(tt_file *ttf);
/* Raises *count only when the glyph had no Unicode value before. */
void fnt_tt_set_mapping(fnt_font *font, int gid, pdc_uint32 uv, int *count, pdc_bool logg);
void fnt_tt_cleanup_cmap0_6(tt_file *ttf);
void fnt_tt_cleanup_cmap2(tt_file *ttf);
void fnt_tt_cleanup_cmap4(tt_file *ttf);
void fnt_tt_cleanup_cmap12(tt_file *ttf);

/* built-in encodings */
int fnt_create_builtin_encoding(tt_file *ttf);

/* CFF */
int fnt_tt_get_tab_CFF_(tt_file *ttf);
int fnt_tt_read_CFF_(tt_file *ttf, pdc_uint32 offset);
int fnt_tt_parse_dictdata(pdc_core *pdc, const pdc_byte *data, int length, pdc_bool logg,
                          tt_cffdict *values, tt_cffsubset *subset);
int fnt_tt_parse_charstrings_index(tt_file *ttf, pdc_uint32 cffoffset, pdc_uint32 offset,
                                   const char *indexname, const char *itemname, int kind);
int fnt_tt_parse_charstrings_data(tt_file *ttf, const pdc_byte *data, int length, pdc_bool logg,
                                  pdc_short *width, tt_gsstack *gs);
int fnt_tt_get_charstrings_operand(const pdc_byte *data, int pos, int length, pdc_sint32 *stack,
                                   int index);
void fnt_tt_private_dict_data(tt_file *ttf, pdc_uint32 cffoffset, pdc_uint32 offset, int size);
void fnt_tt_cleanup_locsubrs(tt_file *ttf);
void fnt_tt_cleanup_cff(tt_file *ttf);
int fnt_tt_subr_bias(int count);

#endif
