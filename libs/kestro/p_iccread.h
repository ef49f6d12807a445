/* ICC profile reader: header, tag table and the tag types the library needs
 * (profile description above all), over profile bytes in memory.
 *
 * Every operation returns an error code (0 success, 1 format or file
 * failure, 2 memory) and leaves its message in the profile; nothing here
 * raises.  Every size read from the profile is checked against the bytes
 * that are really there before anything is allocated or copied, so a
 * damaged profile costs at most memory proportional to its own size. */
#ifndef P_ICCREAD_H
#define P_ICCREAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::uint32_t icSignature;

/* four characters as one signature */
constexpr icSignature pdf_str2tag(const char s[5])
{
    return (static_cast<icSignature>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<icSignature>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<icSignature>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<icSignature>(static_cast<unsigned char>(s[3]));
}

/* "'abcd'" when all four bytes are printable, else "0x%x" */
std::string pdf_tag2str(icSignature sig);

/* components of a colour-space signature; 0 for an unknown one */
int pdf_number_ColorSpaceSignature(icSignature sig);

/* minima and maxima of each component (at least 15 slots each); 0 when the
 * signature is known, 1 (nothing set) otherwise */
int pdf_getRange(icSignature sig, double *min, double *max);

/* memory file: the profile bytes (not owned) */
struct pdf_icc_file {
    const unsigned char *start = nullptr;
    size_t cur = 0;
    size_t end = 0;                    /* number of bytes */

    /* 0 when the offset lies before the end, else 1 */
    int seek(size_t offset);
    /* whole items copied (at most those remaining) */
    size_t read(void *buffer, size_t size, size_t count);
};

struct icmXYZNumber {
    double X, Y, Z;
};

struct icmDateTimeNumber {
    unsigned year, month, day, hours, minutes, seconds;
};

struct icmHeader {
    std::uint32_t size = 0;
    icSignature cmmId = 0;
    int majv = 2, minv = 1, bfv = 0;
    icSignature deviceClass = 0xFFFFFFFFu;
    icSignature colorSpace = 0xFFFFFFFFu;
    icSignature pcs = 0xFFFFFFFFu;
    icmDateTimeNumber date{};
    icSignature magic = 0;
    icSignature platform = 0;
    std::uint32_t flags = 0;
    icSignature manufacturer = 0xFFFFFFFFu;
    std::uint32_t model = 0xFFFFFFFFu;
    std::uint64_t attributes = 0;
    std::uint32_t renderingIntent = 0xFFFFFFFFu;
    icmXYZNumber illuminant{};
    icSignature creator = 0;
};

struct icmLocalizedName {
    unsigned language = 0;
    unsigned country = 0;
    std::vector<std::uint16_t> units;  /* ends with a zero unit */
};

/* A loaded tag element; the vectors used depend on the type. */
struct icmBase {
    icSignature ttype = 0;
    int refcount = 1;

    std::vector<double> doubles;           /* sf32, uf32 */
    std::vector<std::uint64_t> ints;       /* ui08, ui16, ui32, ui64 */
    std::vector<icmXYZNumber> xyz;         /* XYZ */
    icmDateTimeNumber date{};              /* dtim */

    /* desc */
    std::string ascii;                     /* without the terminating zero */
    unsigned ucLangCode = 0;
    std::vector<std::uint16_t> ucDesc;     /* ends with a zero unit */
    unsigned scCode = 0;
    unsigned scCount = 0;
    unsigned char scDesc[67] = {};

    /* mluc */
    std::vector<icmLocalizedName> names;
};

struct icmTag {
    icSignature sig = 0;
    icSignature ttype = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    icmBase *elem = nullptr;
};

class pdf_icc_reader {
public:
    pdf_icc_reader();
    ~pdf_icc_reader();
    pdf_icc_reader(const pdf_icc_reader &) = delete;
    pdf_icc_reader &operator=(const pdf_icc_reader &) = delete;

    /* header and tag table of the profile at offset in the file */
    int read(pdf_icc_file *fp, size_t offset);
    /* 0 tag with a known type, 1 tag with an unknown type, 2 no such tag */
    int find_tag(icSignature sig) const;
    /* the tag's element, read on first use; null on failure (or for the
     * types that are not decoded: 'data', 'mft1', 'mft2') */
    icmBase *read_tag(icSignature sig);
    int read_all_tags();
    int unread_tag(icSignature sig);
    int delete_tag(icSignature sig);
    int link_tag(icSignature sig, icSignature existing);
    int rename_tag(icSignature sig, icSignature newsig);

    const char *errmsg() const { return err; }
    int errcode() const { return errc; }

    icmHeader header;
    std::vector<icmTag> tags;

private:
    int fail(int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void release(icmTag &t);
    int read_element(icmBase *b, size_t at, std::uint32_t size);
    int read_text_description(icmBase *b, const unsigned char *buf, size_t len);
    int read_mluc(icmBase *b, const unsigned char *buf, size_t len);

    char err[512];
    int errc = 0;
    pdf_icc_file *file = nullptr;
    size_t of = 0;
};

/* the profile's message text */
inline const char *pdf_icc_get_errmsg(const pdf_icc_reader *profile) { return profile->errmsg(); }

#endif
