/* Files over disk streams and memory blocks; open errors; file names, paths
 * and temporary names; whole-file and line reading. */
#include "pc_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc_logging.h"
#include "pc_md5.h"
#include "pc_optparse.h"
#include "pc_runtime.h"
#include "pc_textconv.h"
#include "pc_unistr.h"
#include "pc_util.h"

namespace {

// Reads and writes through one handle, pdc_file, that stands for a disk stream or a memory block;
// a null fp marks memory. A memory file keeps data <= pos <= end <= limit, where end closes the
// contents and limit the room. Opening failures travel through errno: the open calls preserve it
// and the message functions turn it into a numbered core message, so little may run in between.
// The rest decides the form of file names (a leading UTF-8 BOM marks UTF-8), builds paths, and
// creates temporary files and files that replace an existing one by renaming.
const char memory_name[] = "-- memory --";

/* Name as handed to the file system: without a leading UTF-8 BOM. */
inline const char *skip_bom(const char *name)
{
    // The result points into name and is no copy. The BOM is three bytes, hence the 3.
    return pdc_is_utf8_bom(name) ? name + 3 : name;
}

// The file functions here log under one class, trc_filesearch; level 3 covers opening and closing,
// levels 1 and 2 reading.
inline pdc_bool logg_files(pdc_core *pdc, int level)
{
    return pdc_logg_is_enabled(pdc, level, trc_filesearch);
}

/* Product of two sizes, saturated at SIZE_MAX. */
inline size_t sat_mul(size_t a, size_t b)
{
    // Dividing avoids the overflow that a test on the product itself would suffer. The check for a
    // == 0 guards the division.
    if (a != 0 && b > SIZE_MAX / a)
        return SIZE_MAX;
    return a * b;
}

/* Copy of a name through the core. */
char *dup_name(pdc_core *pdc, const char *name, const char *fn)
{
    // The copy includes the terminator and belongs to the caller, who releases it with pdc_free.
    size_t len = strlen(name);
    char *s = (char *) pdc_malloc(pdc, len + 1, fn);
    memcpy(s, name, len + 1);
    return s;
}

} // namespace

/* ====================================================================== */
/* errors                                                                  */
/* ====================================================================== */

int pdc_get_fopen_errnum(pdc_core *pdc, int errnum)
{
    // Turns errno into a specific message number; errnum says whether a read or a write open
    // failed. An errno without a message of its own gives errnum back unchanged, which
    // pdc_set_fopen_errmsg takes as the sign to report the bare code. It reads errno, so it has to
    // run before another call can change it.
    const bool reading = errnum == PDC_E_IO_RDOPEN;
    const int err = errno;
    switch (err) {
    // An open that failed without setting errno is a system I/O error in itself. This works
    // because pdc_fopen_logg clears errno before it opens.
    case 0:
        pdc_error<PDC_E_SYSTEM_IO_ERR>(pdc, nullptr);
        return errnum;
    case ENOENT:
        return reading ? PDC_E_IO_RDOPEN_NF : PDC_E_IO_WROPEN_NODIR;
    case EACCES:
        return reading ? PDC_E_IO_RDOPEN_PERM : PDC_E_IO_WROPEN_PERM;
    case EEXIST:
        return PDC_E_IO_WROPEN_EXISTS;
    case EISDIR:
        return reading ? PDC_E_IO_RDOPEN_ISDIR : PDC_E_IO_WROPEN_ISDIR;
    case ENFILE:
    case EMFILE:
        return reading ? PDC_E_IO_RDOPEN_TM : PDC_E_IO_WROPEN_TM;
    case ENOSPC:
        return PDC_E_IO_WROPEN_NOSPACE;
    case ENAMETOOLONG:
        return PDC_E_IO_WROPEN_TOOLONG;
#ifdef EDQUOT
    case EDQUOT:
        return reading ? PDC_E_IO_RDOPEN_QUOTA : PDC_E_IO_WROPEN_QUOTA;
#endif
    default:
        return errnum;
    }
}

void pdc_set_fopen_errmsg(pdc_core *pdc, int errnum, const char *qualifier,
                          const char *filename)
{
    // Saved first, since formatting and setting the message may change errno; it is put back at
    // the end for the caller.
    const int err = errno;
    const char *q = qualifier ? qualifier : "";
    int num = pdc_get_fopen_errnum(pdc, errnum);

    // The number came back unchanged, so the message carries the errno value and, if there is one,
    // its text. With PDC_E_IO_RDOPEN and EIO, for example, the result is PDC_E_IO_RDOPEN_CODETEXT
    // with the code and strerror's words.
    if (num == PDC_E_IO_RDOPEN || num == PDC_E_IO_WROPEN) {
        const char *code = pdc_errprintf(pdc, "%d", err);
        const char *text = err ? strerror(err) : nullptr;
        if (text && *text)
            pdc_set_errmsg(pdc,
                           num == PDC_E_IO_RDOPEN ? PDC_E_IO_RDOPEN_CODETEXT
                                                  : PDC_E_IO_WROPEN_CODETEXT,
                           q, filename, code, text);
        else
            pdc_set_errmsg(pdc, num == PDC_E_IO_RDOPEN ? PDC_E_IO_RDOPEN_CODE : PDC_E_IO_WROPEN_CODE,
                           q, filename, code, nullptr);
    } else {
        // The specific messages explain themselves and take just the qualifier and the file name.
        pdc_set_errmsg(pdc, num, q, filename, nullptr, nullptr);
    }
    errno = err;
}

void pdc_set_fwrite_errmsg(pdc_core *pdc, const char *filename)
{
    // Same pattern as for opening: errno is kept across the calls that build the message. The
    // message is set but not raised here; pdc_fwrite raises it afterwards.
    const int err = errno;
    const char *code = pdc_errprintf(pdc, "%d", err);
    const char *text = err ? strerror(err) : nullptr;
    if (text && *text)
        pdc_set_errmsg<PDC_E_IO_WRITE_CODETEXT>(pdc, filename, code, text);
    else
        pdc_set_errmsg<PDC_E_IO_WRITE_CODE>(pdc, filename, code);
    errno = err;
}

int pdc_check_fopen_errmsg(pdc_core *pdc, pdc_bool success)
{
    // The result is -1 just for a failure whose current message is "not found". Success and other
    // failures both give 0, so the caller still has to look at success to tell these two apart.
    if (success)
        return 0;
    return pdc_get_errnum(pdc) == PDC_E_IO_RDOPEN_NF ? -1 : 0;
}

/* ====================================================================== */
/* opening and closing                                                     */
/* ====================================================================== */

FILE *pdc_fopen_logg(pdc_core *pdc, const char *filename, const char *mode)
{
    // The BOM is a marker for this library and not part of the name on disk.
    const char *name = skip_bom(filename);
    pdc_bool logg = logg_files(pdc, 3);

    if (logg) {
        pdc_logg(pdc, "\t\t");
        pdc_logg_timestamp(pdc);
        pdc_logg(pdc, "open file \"%s\":\n", name);
    }

    // Cleared so that the value read after fopen belongs to this call; a stale errno would
    // otherwise choose a wrong message in pdc_get_fopen_errnum.
    errno = 0;
    FILE *fp = fopen(name, mode);
    // Logging may itself change errno, so it is kept here and restored before returning.
    int err = errno;

    if (logg) {
        pdc_logg(pdc, "\t\t");
        pdc_logg_timestamp(pdc);
        pdc_logg(pdc, "%p opened, fileno=%d, errno=%d\n", (void *) fp,
                 fp ? fileno(fp) : -1, err);
    }
    errno = err;
    return fp;
}

int pdc_fclose_logg(pdc_core *pdc, FILE *fp)
{
    // The descriptor and the printed address are taken before fclose, as neither may be asked of
    // the stream afterwards.
    int fd = fileno(fp);
    char addr[32];
    snprintf(addr, sizeof addr, "%p", (void *) fp);   /* printed after the close */
    int ret = fclose(fp);
    int err = errno;
    if (logg_files(pdc, 3)) {
        pdc_logg(pdc, "\t\t");
        pdc_logg_timestamp(pdc);
        pdc_logg(pdc, "%s closed, fileno=%d, errno=%d\n", addr, fd, err);
    }
    errno = err;
    return ret;
}

pdc_file *pdc_fopen(pdc_core *pdc, const char *filename, const char *qualifier,
                    const pdc_byte *data, size_t size, int flags)
{
    static const char fn[] = "pdc_fopen";
    // The mode is a value within the flags; PDC_FILE_BINARY is a separate bit and matters just for
    // reading from disk.
    const int mode = flags & PDC_FILE_MODEMASK;
    // A block is given by a pointer or by a size. A null pointer with a size of, say, 100 means
    // memory: an empty file when reading, room for 100 bytes when writing.
    const bool disk = data == nullptr && size == 0;

    // Clears the previous message, so that what a caller finds after a null result stems from this
    // open.
    pdc_set_errmsg(pdc, 0, nullptr, nullptr, nullptr, nullptr);

    if (disk && !filename) {
        // No name and no block: reported as a file that does not exist, through the usual errno
        // path.
        errno = ENOENT;
        pdc_set_fopen_errmsg(pdc, mode == PDC_FILE_READ ? PDC_E_IO_RDOPEN : PDC_E_IO_WROPEN,
                             qualifier, "");
        return nullptr;
    }

    pdc_file *sfp = (pdc_file *) pdc_calloc(pdc, sizeof(pdc_file), fn);
    sfp->pdc = pdc;
    sfp->mode = mode;

    {
        // From here on sfp is held by nothing but this function, so an exception while filling it
        // has to release it before passing on.
        pdc_try_frame frame(pdc);
        try {
            // A memory file without a name gets a readable one for messages and logs.
            sfp->filename = dup_name(pdc, filename ? filename : memory_name, fn);

            if (disk) {
                const char *fmode;
                switch (mode) {
                case PDC_FILE_WRITE: fmode = "wb"; break;
                case PDC_FILE_APPEND: fmode = "ab"; break;
                case PDC_FILE_UPDATE: fmode = "rb+"; break;
                default: fmode = (flags & PDC_FILE_BINARY) ? "rb" : "r"; break;
                }
                // A null result is not handled here but after the try block, with errno still set
                // by the open.
                sfp->fp = pdc_fopen_logg(pdc, filename, fmode);
            } else if (mode == PDC_FILE_READ || mode == PDC_FILE_UPDATE) {
                /* the caller's block, used in place; no block means no contents */
                if (!data)
                    size = 0;
                // The const is cast away because one field serves the modes that write too. For
                // reading, pdc_fwrite refuses before it touches the block; for updating, the
                // caller's block is meant to change.
                sfp->data = const_cast<pdc_byte *>(data);
                // The limit equals the end, so an updated block can be overwritten but not
                // extended.
                sfp->end = sfp->limit = sfp->data + size;
                sfp->pos = sfp->data;
            } else {
                /* an owned block, grown in steps of the initial size */
                sfp->data = (pdc_byte *) pdc_calloc(pdc, size ? size : 1, fn);
                // With size 0 one byte is allocated to have a valid pointer, but the limit still
                // says 0, so the first write has to grow the block.
                sfp->limit = sfp->data + size;
                sfp->increment = size;
                if (data) {
                    memcpy(sfp->data, data, size);
                    // Given contents are copied and the position is set behind them, in write mode
                    // as well as in append mode.
                    sfp->pos = sfp->end = sfp->data + size;
                } else {
                    sfp->pos = sfp->end = sfp->data;
                }
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // The data pointer needs no release here: the owned block is the last allocation in
            // its branch, and the other memory branch holds the caller's block.
            pdc_free(pdc, sfp->filename);
            pdc_free(pdc, sfp);
            pdc_rethrow(pdc);
            return nullptr;
        }
    }

    if (disk && !sfp->fp) {
        // Freeing may change errno, which the message below is made from.
        int err = errno;
        pdc_free(pdc, sfp->filename);
        pdc_free(pdc, sfp);
        errno = err;
        pdc_set_fopen_errmsg(pdc, mode == PDC_FILE_READ ? PDC_E_IO_RDOPEN : PDC_E_IO_WROPEN,
                             qualifier, filename);
        return nullptr;
    }
    return sfp;
}

void pdc_fclose(pdc_file *sfp)
{
    if (!sfp)
        return;
    pdc_core *pdc = sfp->pdc;
    if (sfp->fp) {
        pdc_fclose_logg(pdc, sfp->fp);
        sfp->fp = nullptr;
    } else if (sfp->mode == PDC_FILE_WRITE || sfp->mode == PDC_FILE_APPEND) {
        // Only the write and append modes own their block. In the read and update modes it is the
        // caller's and stays untouched, so the mode decides about ownership here.
        pdc_free(pdc, sfp->data);
    }
    pdc_free(pdc, sfp->filename);
    pdc_free(pdc, sfp);
}

pdc_file *pdc_alloc_aux_diskfile(pdc_core *pdc)
{
    // Gives a zeroed handle without stream or name. Until pdc_set_aux_diskfile puts in a stream,
    // the null fp makes it look like an empty memory file.
    pdc_file *sfp = (pdc_file *) pdc_calloc(pdc, sizeof(pdc_file), "pdc_alloc_aux_diskfile");
    sfp->pdc = pdc;
    return sfp;
}

void pdc_set_aux_diskfile(pdc_file *sfp, FILE *fp, int flags)
{
    // The handle takes over the stream: pdc_fclose will close it.
    sfp->fp = fp;
    sfp->mode = flags & PDC_FILE_MODEMASK;
}

void pdc_set_fileflags(pdc_file *sfp, int flags)
{
    // Changes the mode in place. For a memory file this also changes whether pdc_fclose frees the
    // block and whether writes may grow it, so the new mode has to fit how the block was obtained.
    sfp->mode = flags & PDC_FILE_MODEMASK;
}

FILE *pdc_get_fileptr(const pdc_file *sfp)
{
    // Null for a memory file.
    return sfp->fp;
}

pdc_bool pdc_file_isvirtual(const pdc_file *sfp)
{
    return sfp->fp == nullptr;
}

const char *pdc_file_name(const pdc_file *sfp)
{
    // May be null for a handle made by pdc_alloc_aux_diskfile, which sets no name.
    return sfp->filename;
}

pdc_core *pdc_file_getpdc(const pdc_file *sfp)
{
    return sfp->pdc;
}

/* ====================================================================== */
/* reading, writing, positioning                                           */
/* ====================================================================== */

size_t pdc__fread(void *ptr, size_t size, size_t nmemb, FILE *fp)
{
    // Unlike fread the result counts bytes, not elements; pdc_fread does the division. A product
    // too large for size_t becomes SIZE_MAX, which simply reads until the stream ends.
    size_t total = sat_mul(size, nmemb), done = 0;
    char *p = (char *) ptr;
    while (done < total) {
        size_t n = total - done > PDC_FILE_BUFSIZE ? PDC_FILE_BUFSIZE : total - done;
        size_t got = fread(p + done, 1, n, fp);
        done += got;
        // A short read is the end of the stream or an error; the bytes so far still count.
        if (got < n)
            break;
    }
    return done;
}

size_t pdc__fwrite(const void *ptr, size_t size, size_t nmemb, FILE *fp)
{
    // The counterpart of pdc__fread: bytes are counted, and a result below the total tells the
    // caller that the write failed.
    size_t total = sat_mul(size, nmemb), done = 0;
    const char *p = (const char *) ptr;
    while (done < total) {
        size_t n = total - done > PDC_FILE_BUFSIZE ? PDC_FILE_BUFSIZE : total - done;
        size_t put = fwrite(p + done, 1, n, fp);
        done += put;
        if (put < n)
            break;
    }
    return done;
}

int pdc__fseek(FILE *fp, pdc_off_t offset, int whence)
{
    // Uses fseeko, whose off_t offset can be wider than the long of fseek.
    return fseeko(fp, (off_t) offset, whence) == 0 ? 0 : -1;
}

pdc_off_t pdc__ftell(FILE *fp)
{
    return (pdc_off_t) ftello(fp);
}

size_t pdc_fread(void *ptr, size_t size, size_t nmemb, pdc_file *sfp)
{
    // Besides saving work, this keeps a size of 0 out of the divisions below.
    if (size == 0 || nmemb == 0)
        return 0;
    if (sfp->fp)
        return pdc__fread(ptr, size, nmemb, sfp->fp) / size;

    size_t avail = (size_t) (sfp->end - sfp->pos);
    if (sfp->pos >= sfp->end)
        return 0;
    // Memory files hand out whole elements. With 10 bytes left and elements of 4, two are copied
    // and the last 2 bytes stay unread; a disk stream would also return 2 but have consumed all 10
    // bytes.
    if (nmemb > avail / size)
        nmemb = avail / size;
    size_t n = nmemb * size;
    if (n)
        memcpy(ptr, sfp->pos, n);
    sfp->pos += n;
    return nmemb;
}

size_t pdc_fread_at(pdc_file *sfp, pdc_off_t offset, void *ptr, size_t n)
{
    // The result counts bytes, and 0 stands for a bad offset, the end of the file and an error
    // alike.
    if (offset < 0 || n == 0)
        return 0;
    if (sfp->fp == nullptr) {
        if (offset >= sfp->end - sfp->data)
            return 0;
        // Cuts the request at the end of the contents: 5 bytes wanted at offset 8 of a 10-byte
        // block give 2. The position pos is not involved.
        size_t k = std::min(n, (size_t) (sfp->end - sfp->data - offset));
        memcpy(ptr, sfp->data + offset, k);
        return k;
    }
    /* a disk file is read at the offset without moving its position: one
     * system call instead of a seek and a read */
    const int fd = fileno(sfp->fp);
    // A stream without a descriptor, such as one from fmemopen, can only be read by seeking, and
    // here its position does move.
    if (fd < 0) {
        if (pdc__fseek(sfp->fp, offset, SEEK_SET) != 0)
            return 0;
        return pdc__fread(ptr, 1, n, sfp->fp);
    }
    char *p = static_cast<char *>(ptr);
    size_t done = 0;
    while (done < n) {
        size_t want = std::min(n - done, (size_t) PDC_FILE_BUFSIZE);
        ssize_t got = pread(fd, p + done, want, (off_t) (offset + (pdc_off_t) done));
        // A signal interrupted the call before it read a byte; the same piece is asked for again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, a negative value an error. What was read before is still
        // returned.
        if (got <= 0)
            break;
        done += (size_t) got;
    }
    return done;
}

size_t pdc_fwrite(const void *ptr, size_t size, size_t nmemb, pdc_file *sfp)
{
    static const char fn[] = "pdc_fwrite";
    pdc_core *pdc = sfp->pdc;

    // Applies to disk and memory files alike, and comes before the zero-size test, so that even an
    // empty write to a read-only file is an error.
    if (sfp->mode == PDC_FILE_READ) {
        pdc_error<PDC_E_CANT_WRITE_FILE>(pdc);
        return 0;
    }
    if (size == 0 || nmemb == 0)
        return 0;

    if (sfp->fp) {
        size_t total = sat_mul(size, nmemb);
        size_t done = pdc__fwrite(ptr, size, nmemb, sfp->fp);
        if (done < total) {
            // Here the message is set first and then raised with pdc_rethrow, so a short write to
            // disk does not return normally.
            pdc_set_fwrite_errmsg(pdc, sfp->filename ? sfp->filename : "");
            pdc_rethrow(pdc);
        }
        return done / size;
    }

    // Appending ignores earlier seeks, as a stream opened with "ab" does.
    if (sfp->mode == PDC_FILE_APPEND)
        sfp->pos = sfp->end;

    // Checked so that size * nmemb below cannot wrap and pass the capacity test with a small
    // number.
    if (nmemb > SIZE_MAX / size) {
        pdc_error<PDC_E_MEM_OUT>(pdc, fn);
        return 0;
    }
    size_t n = size * nmemb;
    // Kept as offsets, not pointers, because the reallocation may move the block.
    size_t off = (size_t) (sfp->pos - sfp->data);
    size_t cap = (size_t) (sfp->limit - sfp->data);

    // Written as a subtraction, which cannot overflow because off never exceeds cap.
    if (n > cap - off) {
        if (sfp->mode == PDC_FILE_UPDATE) {
            /* the caller's block never grows: the write stops at its end */
            nmemb = (cap - off) / size;
            // Only whole elements are written. With 3 bytes left and two elements of 2 bytes, one
            // element goes in and the result is 1, without an error.
            n = nmemb * size;
        } else {
            if (off > SIZE_MAX - n) {
                pdc_error<PDC_E_MEM_OUT>(pdc, fn);
                return 0;
            }
            size_t need = off + n;
            // Growth goes by one increment, or straight to the need if that is more. With cap 100
            // and increment 100, writing 150 bytes from the start gives 200, writing 250 gives
            // 250. The test grown >= cap catches an overflow of the sum.
            size_t grown = cap + sfp->increment;
            size_t newcap = (grown >= cap && grown >= need) ? grown : need;
            size_t endoff = (size_t) (sfp->end - sfp->data);
            sfp->data = (pdc_byte *) pdc_realloc(pdc, sfp->data, newcap, fn);
            // The three pointers still refer to the old block and are rebuilt from the offsets.
            sfp->pos = sfp->data + off;
            sfp->end = sfp->data + endoff;
            sfp->limit = sfp->data + newcap;
        }
    }

    if (n)
        memcpy(sfp->pos, ptr, n);
    sfp->pos += n;
    // Writing inside the contents overwrites them and leaves the end alone; the end moves just
    // when the position passes it.
    if (sfp->pos > sfp->end)
        sfp->end = sfp->pos;
    return nmemb;
}

int pdc_fgetc(pdc_file *sfp)
{
    if (sfp->fp)
        return getc(sfp->fp);
    if (sfp->pos >= sfp->end)
        return -1;
    return *sfp->pos++;
}

int pdc_ungetc(int c, pdc_file *sfp)
{
    // Pushing back the end mark does nothing, so callers may pass on what pdc_fgetc returned.
    if (c == EOF)
        return EOF;
    if (sfp->fp)
        return ungetc(c, sfp->fp);
    if (sfp->pos <= sfp->data)
        return EOF;
    // Steps back without storing c, as the block may be the caller's and read-only. So c has to be
    // the byte that was just read.
    --sfp->pos;
    return c;
}

int pdc_feof(const pdc_file *sfp)
{
    if (sfp->fp)
        return feof(sfp->fp);
    // True as soon as the last byte has been read, whereas feof on a stream turns true after a
    // read has run into the end.
    return sfp->pos >= sfp->end;
}

int pdc_fseek(pdc_file *sfp, pdc_off_t offset, int whence)
{
    static const char fn[] = "pdc_fseek";

    if (sfp->fp)
        return pdc__fseek(sfp->fp, offset, whence);

    /* positions are computed as numbers and checked before the file
     * moves: a failed seek leaves the position where it was */
    pdc_off_t cur = sfp->pos - sfp->data;
    pdc_off_t len = sfp->end - sfp->data;
    pdc_off_t np;
    switch (whence) {
    case SEEK_SET:
        np = offset;
        break;
    case SEEK_CUR:
        // Only a positive offset can overflow here: cur is at least 0, so adding a negative offset
        // stays in range.
        if (offset > 0 && cur > INT64_MAX - offset)
            return -1;
        np = cur + offset;
        break;
    case SEEK_END:
        /* the offset counts, as on a disk file */
        if (offset > 0 && len > INT64_MAX - offset)
            return -1;
        np = len + offset;
        break;
    default:
        return -1;
    }

    if (np < 0)
        return -1;
    if (np <= len) {
        sfp->pos = sfp->data + np;
        return 0;
    }
    // A block used in place cannot grow, so a position past its end is refused; the end itself is
    // still allowed.
    if (sfp->mode == PDC_FILE_READ || sfp->mode == PDC_FILE_UPDATE)
        return -1;
    if ((uint64_t) np > (uint64_t) SIZE_MAX) {
        pdc_error<PDC_E_MEM_OUT>(sfp->pdc, fn);
        return -1;
    }

    /* writing beyond the end: the gap is filled with zero bytes */
    pdc_off_t cap = sfp->limit - sfp->data;
    if (np > cap) {
        sfp->data = (pdc_byte *) pdc_realloc(sfp->pdc, sfp->data, (size_t) np, fn);
        sfp->limit = sfp->data + np;
        sfp->end = sfp->data + len;
    }
    // The room between the old end and the new position may hold leftovers of the reallocation.
    // Example: 10 bytes of contents and SEEK_END with offset 5 give position 15, with bytes 10 to
    // 14 zero.
    memset(sfp->data + len, 0, (size_t) (np - len));
    // The contents now reach to the new position even if nothing is written there. This also
    // replaces the position from before the reallocation.
    sfp->end = sfp->pos = sfp->data + np;
    return 0;
}

pdc_off_t pdc_ftell(const pdc_file *sfp)
{
    if (sfp->fp)
        return pdc__ftell(sfp->fp);
    return sfp->pos - sfp->data;
}

pdc_off_t pdc_file_size(pdc_file *sfp)
{
    if (!sfp->fp)
        return sfp->end - sfp->data;

    // For a disk file the size is found by seeking to the end and back to the remembered position.
    // A stream that cannot seek, such as a pipe, gives -1.
    pdc_off_t here = pdc__ftell(sfp->fp);
    if (here < 0 || pdc__fseek(sfp->fp, 0, SEEK_END) != 0)
        return -1;
    pdc_off_t size = pdc__ftell(sfp->fp);
    pdc__fseek(sfp->fp, 0, SEEK_SET);
    pdc__fseek(sfp->fp, here, SEEK_SET);
    return size;
}

pdc_off_t pdc_get_filesize(pdc_core *pdc, const char *filename, const char *qualifier)
{
    pdc_file *sfp = pdc_fopen(pdc, filename, qualifier, nullptr, 0,
                              PDC_FILE_READ | PDC_FILE_BINARY);
    // A file that cannot be opened gives a warning and size 0, so the result alone does not tell
    // it from an empty file.
    if (!sfp) {
        pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    pdc_off_t size = pdc_file_size(sfp);
    pdc_fclose(sfp);
    return size < 0 ? 0 : size;
}

pdc_byte *pdc_read_file(pdc_core *pdc, FILE *fp, pdc_off_t *o_filelen, int readflag)
{
    static const char fn[] = "pdc_read_file";
    *o_filelen = 0;

    // Reads from the start whatever the position was. Null comes back for a failure, an empty file
    // and a plain length query; in the query, and there alone, *o_filelen can be above 0 with a
    // null result.
    if (pdc__fseek(fp, 0, SEEK_END) != 0)
        return nullptr;
    pdc_off_t filelen = pdc__ftell(fp);
    if (filelen < 0 || pdc__fseek(fp, 0, SEEK_SET) != 0)
        return nullptr;

    if (!readflag) {
        *o_filelen = filelen;
        return nullptr;
    }
    if (filelen == 0)
        return nullptr;
    // One byte more than the length is allocated, and the largest size_t would wrap to 0.
    if ((uint64_t) filelen >= (uint64_t) SIZE_MAX) {
        pdc_error<PDC_E_MEM_OUT>(pdc, fn);
        return nullptr;
    }

    pdc_byte *content = (pdc_byte *) pdc_malloc(pdc, (size_t) filelen + 1, fn);
    size_t got = pdc__fread(content, 1, (size_t) filelen, fp);
    if (got == 0) {
        pdc_free(pdc, content);
        return nullptr;
    }
    // The extra byte ends the contents with a zero, so that text can be used as a string. The
    // length reported is what was really read, which may be less than the size found by seeking.
    content[got] = 0;
    *o_filelen = (pdc_off_t) got;
    return content;
}

const pdc_byte *pdc_freadall(pdc_file *sfp, size_t *filelen, pdc_bool *ismem)
{
    pdc_core *pdc = sfp->pdc;
    const pdc_byte *result;
    pdc_bool mem;

    if (logg_files(pdc, 1))
        pdc_logg(pdc, "\tAttempting to read whole file \"%s\"\n",
                 sfp->filename ? sfp->filename : "");

    // From disk the result is a new block that the caller frees. From memory it is the file's own
    // block: not to be freed, without an added zero byte, and for an owned block valid just until
    // the file is written or closed. The flag ismem tells the two apart.
    if (sfp->fp) {
        pdc_off_t len;
        result = pdc_read_file(pdc, sfp->fp, &len, 1);
        *filelen = (size_t) len;
        mem = pdc_false;
    } else {
        *filelen = (size_t) (sfp->end - sfp->data);
        // Empty contents give null, as pdc_read_file does for a disk file.
        result = *filelen ? sfp->data : nullptr;
        mem = pdc_true;
    }
    if (ismem)
        *ismem = mem;

    if (logg_files(pdc, 1))
        pdc_logg(pdc, "\t%d bytes read from %s file, contents=%p\n", (int) *filelen,
                 mem ? "memory" : "disk", (const void *) result);
    return result;
}

char *pdc_fgetline(char *s, int size, pdc_file *sfp)
{
    /* room for at least one byte and the terminator */
    if (size < 2)
        return nullptr;

    // Null means that nothing was left to read; an empty line gives an empty string instead.
    int c = pdc_fgetc(sfp);
    if (c == -1)
        return nullptr;

    int i;
    // One byte of lookahead is held in c. With size 5 and "abcdef", the loop stores "abcd" and
    // leaves with 'e' in c.
    for (i = 0; i < size - 1; ++i) {
        if (c == '\n' || c == '\r' || c == -1)
            break;
        s[i] = (char) c;
        c = pdc_fgetc(sfp);
    }
    // Ends the string at what was stored; the line break itself is not part of it.
    s[i] = 0;

    /* a full buffer has read one byte ahead: unless it ends the line it
     * is given back, so that the next call starts with it */
    if (i == size - 1 && c != '\n' && c != '\r' && c != -1) {
        pdc_ungetc(c, sfp);
        return s;
    }

    /* CR, LF and CR LF all end a line */
    if (c == '\r') {
        // After CR the next byte is looked at: LF belongs to the same line end, anything else
        // starts the next line and goes back.
        c = pdc_fgetc(sfp);
        if (c != '\n' && c != -1)
            pdc_ungetc(c, sfp);
    }
    return s;
}

int pdc_read_textfile(pdc_core *pdc, pdc_file *sfp, int flags, char ***linelist)
{
    static const char fn[] = "pdc_read_textfile";
    // The buffer holds 1023 bytes of a line and the terminator. A longer line comes in pieces, and
    // a piece without a continuation mark becomes an entry of its own.
    const int LINEBUF = 1024;

    *linelist = nullptr;
    // The size is needed in advance because the text of the whole file goes into one block. That
    // block never moves, so the entries can point into it while lines are still being added.
    pdc_off_t filelen = pdc_file_size(sfp);
    if (filelen <= 0)
        return 0;
    if ((uint64_t) filelen >= (uint64_t) SIZE_MAX) {
        pdc_error<PDC_E_MEM_OUT>(pdc, fn);
        return 0;
    }

    /* every line ends in a line break or the end of the file, whose place
     * takes its terminator; a line cut at the buffer's length needs one
     * byte more per cut */
    size_t cap = (size_t) filelen + 2 + (size_t) filelen / (LINEBUF - 1);
    // For a file of 3000 bytes this is 3000 + 2 + 2 = 3004 bytes.
    char *content = (char *) pdc_calloc(pdc, cap, fn);
    char **strlist = nullptr;
    int nlines = 0, maxlines = 0;
    size_t used = 0;        /* bytes of content in use, terminators included */
    bool cont = false;
    char buf[LINEBUF];

    pdc_try_frame frame(pdc);
    try {
        while (pdc_fgetline(buf, LINEBUF, sfp)) {
            if (cont)
                pdc_strtrim(buf);
            else
                pdc_str2trim(buf);

            // Blank and comment lines make no entry. They also end a continuation, so text after
            // them starts a new entry.
            if (buf[0] == 0 || buf[0] == '%') {
                cont = false;
                continue;
            }

            if (!cont) {
                // An entry is logged when the next one starts, because until then a continuation
                // may still add to it; the last one is logged at the end.
                if (nlines > 0 && logg_files(pdc, 2))
                    pdc_logg(pdc, "\t\tLine %d: \"%s\"\n", nlines, strlist[nlines - 1]);
                // The list grows by 256 pointers at a time. Moving it does no harm, since the
                // texts live in content.
                if (nlines == maxlines) {
                    maxlines += 256;
                    strlist = (char **) pdc_realloc(pdc, strlist,
                                                    (size_t) maxlines * sizeof(char *), fn);
                }
                /* a new entry starts after the terminator of the last */
                if (nlines > 0)
                    ++used;
                // The first entry is the start of content itself. It is also the only pointer to
                // that block the caller receives.
                strlist[nlines++] = content + used;
            }

            /* comments and backslash runs */
            int o = 0, nbs = 0;
            bool cut = false;
            for (int i = 0; buf[i]; ++i) {
                char c = buf[i];
                // Backslashes are copied at first and counted as a run; what follows the run
                // decides whether some are taken back.
                if (c == '\\') {
                    ++nbs;
                    buf[o++] = c;
                    continue;
                }
                if (c == '%') {
                    // An even run leaves the percent sign unescaped, so the comment starts here.
                    // The backslashes already copied stay.
                    if (nbs % 2 == 0) {
                        cut = true;
                        break;
                    }
                    // An odd run escapes the sign: half the run, rounded up, is dropped. One
                    // backslash and % give a plain %, three and % give one backslash and %.
                    o -= (nbs + 1) / 2;
                    buf[o++] = '%';
                    nbs = 0;
                    continue;
                }
                nbs = 0;
                buf[o++] = c;
            }
            cont = false;
            // An odd run at the end of the line continues it, unless a comment was cut off there.
            // An even run is left as it is.
            if (!cut && nbs % 2 == 1) {
                // Halves the run, leaving the last backslash to be replaced or dropped. For "a"
                // and three backslashes o goes from 4 to 3; then the result is "a", a backslash
                // and a newline with PDC_FILE_KEEPLF, or "a" and a backslash without it.
                o -= nbs / 2;
                if (flags & PDC_FILE_KEEPLF)
                    buf[o - 1] = '\n';
                else
                    --o;
                cont = true;
            }
            buf[o] = 0;

            // Substitution comes after comments and continuations are settled, so a character it
            // produces cannot be mistaken for a comment sign or a line end. It returns the new
            // length.
            if ((flags & PDC_FILE_BSSUBST) && o > 0)
                o = pdc_subst_backslash(pdc, (pdc_byte *) buf, o, 3 /* bytes */, pdc_false,
                                        0, nullptr, pdc_true);
            if (o < 0)
                o = 0;

            /* the block is sized for the whole file, so the text always
             * fits; checked all the same */
            if (used + (size_t) o + 1 > cap)
                o = (int) (cap - 1 - used);
            // A continuation starts at used, on top of the previous terminator, which joins the
            // parts: "abc" and "def" become "abcdef". A new entry has stepped over that terminator
            // above.
            memcpy(content + used, buf, (size_t) o);
            used += (size_t) o;
            content[used] = 0;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, strlist);
        pdc_free(pdc, content);
        pdc_rethrow(pdc);
        return 0;
    }

    // A file of nothing but comments and blank lines gives 0, with *linelist still null and
    // nothing for the caller to free.
    if (nlines == 0) {
        pdc_free(pdc, strlist);
        pdc_free(pdc, content);
        return 0;
    }
    if (logg_files(pdc, 2))
        pdc_logg(pdc, "\t\tLine %d; \"%s\"\n", nlines, strlist[nlines - 1]);
    *linelist = strlist;
    return nlines;
}

/* ====================================================================== */
/* names and paths                                                         */
/* ====================================================================== */

namespace {

// Searched in both directions, by handling_code and handling_word. The setting
// pdc->filenamehandling holds either one of these codes or the number of an encoding.
const pdc_keyconn pdc_handling_keytable[] = {
    {"legacy", PDC_FILEHANDLING_LEGACY},
    {"honorlang", PDC_FILEHANDLING_HONORLANG},
    {"unicode", PDC_FILEHANDLING_UNICODE},
    PDC_KEY_TERMINATE};

int handling_code(const char *word)
{
    for (const pdc_keyconn *k = pdc_handling_keytable; k->word; ++k)
        if (strcmp(k->word, word) == 0)
            return k->code;
    return PDC_NO_KEYCODE;
}

const char *handling_word(int code)
{
    for (const pdc_keyconn *k = pdc_handling_keytable; k->word; ++k)
        if (k->code == code)
            return k->word;
    return nullptr;
}

/* Number of an 8-bit encoding known by name, or PDC_NO_KEYCODE. */
int encoding_code(pdc_core *pdc, const char *name)
{
    int enc = pdc_find_encoding(pdc, name);
    return enc >= 0 ? enc : PDC_NO_KEYCODE;
}

/* The encoding that the host's language settings name: the code set of
 * LANG; a Unicode code set keeps the names in UTF-8. */
int lang_handling(pdc_core *pdc)
{
    // Follows the usual precedence of the locale variables: LC_ALL, LC_CTYPE, LANG. An empty
    // variable counts as unset.
    const char *lang = getenv("LC_ALL");
    if (!lang || !*lang)
        lang = getenv("LC_CTYPE");
    if (!lang || !*lang)
        lang = getenv("LANG");
    const char *dot = lang ? strchr(lang, '.') : nullptr;
    // A locale without a code set, such as "C", means the host encoding.
    if (!dot)
        return PDC_ENC_HOST;
    char codeset[64];
    size_t n = 0;
    // A modifier after @ does not belong to the code set: "de_DE.ISO8859-15@euro" gives
    // "ISO8859-15". Longer names are cut at 63 bytes.
    for (const char *c = dot + 1; *c && *c != '@' && n + 1 < sizeof codeset; ++c)
        codeset[n++] = *c;
    codeset[n] = 0;
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0)
        return PDC_FILEHANDLING_UNICODE;
    int code = encoding_code(pdc, codeset);
    return code == PDC_NO_KEYCODE ? PDC_ENC_HOST : code;
}

} // namespace

void pdc_set_filename_handling(pdc_core *pdc, const char *keyword)
{
    // Keywords are tried before encoding names, so a keyword wins if both exist. A null keyword is
    // reported like an unknown one.
    int code = keyword ? handling_code(keyword) : PDC_NO_KEYCODE;
    if (code == PDC_NO_KEYCODE && keyword)
        code = encoding_code(pdc, keyword);
    if (code == PDC_NO_KEYCODE) {
        pdc_error<PDC_E_PAR_FILENAMEHANDLING_BAD>(pdc, keyword ? keyword : "");
        return;
    }
    // The environment is looked at once, here. What is stored is the encoding found, so later
    // changes to the variables have no effect until the handling is set again.
    if (code == PDC_FILEHANDLING_HONORLANG)
        code = lang_handling(pdc);
    pdc->filenamehandling = code;
    pdc_logg_cond(pdc, 2, trc_filesearch, "\t\tfile name handling: %s\n",
                  pdc_get_filename_handling(pdc));
}

const char *pdc_get_filename_handling(pdc_core *pdc)
{
    // Goes back from the stored number to a word: first the keywords, then the host encoding, then
    // the name of an encoding vector.
    const char *word = handling_word(pdc->filenamehandling);
    if (word)
        return word;
    if (pdc->filenamehandling == PDC_ENC_HOST)
        return "host";
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, pdc->filenamehandling);
    return ev ? ev->name : "unicode";
}

char *pdc_check_filename(pdc_core *pdc, char *filename)
{
    const int handling = pdc->filenamehandling;
    // Without a BOM the name is already in bytes for the file system, and in Unicode handling
    // UTF-8 names are used as they are. Both come back as the same pointer.
    if (handling == PDC_FILEHANDLING_UNICODE || !pdc_is_utf8_bom(filename))
        return filename;

    const char *text = filename + 3;
    char *out = nullptr;
    if (handling == PDC_FILEHANDLING_LEGACY) {
        out = pdc_utf8_to_hostbytes(pdc, pdc->honorlang, text);
    } else {
        pdc_encodingvector *ev = pdc_get_encoding_vector_host(pdc, handling);
        if (ev) {
            // Asks for UTF-16 but lets the conversion try bytes. If it reports pdc_bytes, the name
            // fits the 8-bit encoding; another format means that it does not, and that result is
            // thrown away.
            pdc_text_format outfmt = pdc_utf16;
            pdc_byte *result = nullptr;
            pdc_convert_string(pdc, pdc_utf8, 0, nullptr, nullptr, (const pdc_byte *) text,
                               (int) strlen(text), &outfmt, ev, &result, nullptr,
                               PDC_CONV_TMPALLOC | PDC_CONV_NOBOM | PDC_CONV_TRYBYTES,
                               pdc_true);
            if (outfmt == pdc_bytes) {
                out = (char *) result;
            } else if (result) {
                pdc_free_tmp(pdc, result);
            }
        }
        if (out)
            pdc_logg_cond(pdc, 3, trc_filesearch, "\t\tfilename '%s': try to reduce to '%s'\n",
                          text, out);
    }
    // The name cannot be expressed in the chosen handling. The error shows the name without its
    // BOM together with that handling.
    if (!out) {
        pdc_error<PDC_E_FILE_NAME_CONTAINS>(pdc, pdc_errprintf(pdc, "%s", text),
                                            pdc_get_filename_handling(pdc));
        return filename;
    }
    // The argument has to be a temporary string: it is released here and replaced by the converted
    // one, so the caller goes on with the returned pointer alone.
    pdc_free_tmp(pdc, filename);
    return out;
}

char *pdc_convert_filename_ext(pdc_core *pdc, const char *filename, int len,
                               const char *paramname, int enc, int codepage, int flags)
{
    if (!filename) {
        pdc_error<PDC_E_PAR_EMPTY>(pdc, paramname);
        return nullptr;
    }
    // PDC_CONV_TMPALLOC is forced, because this function and pdc_check_filename release the name
    // with pdc_free_tmp.
    char *name = pdc_convert_name_ext(pdc, filename, len, enc, codepage,
                                      flags | PDC_CONV_TMPALLOC);
    // A name that consists of nothing but a BOM counts as empty too.
    if (!name || !*name || (pdc_is_utf8_bom(name) && name[3] == 0)) {
        if (name)
            pdc_free_tmp(pdc, name);
        pdc_error<PDC_E_PAR_EMPTY>(pdc, paramname);
        return nullptr;
    }
    if (pdc_is_utf8_bom(name) && !(flags & PDC_CONV_NOFILECHECK))
        name = pdc_check_filename(pdc, name);
    return name;
}

char *pdc_convert_filename(pdc_core *pdc, const char *filename, int len,
                           const char *paramname, int flags)
{
    // Host encoding is assumed for names that do not say otherwise, and encoding errors are asked
    // to be reported.
    return pdc_convert_filename_ext(pdc, filename, len, paramname, PDC_ENC_HOST, 0,
                                    flags | PDC_CONV_ENCERROR);
}

char *pdc_get_filename(pdc_core *pdc, char *filename)
{
    // The reverse of the legacy branch in pdc_check_filename, with the same honorlang setting.
    return pdc_hostbytes_to_utf8(pdc, pdc->honorlang, filename);
}

namespace {

/* Joins directory and name into out (room for cap bytes); raises 1068 when
 * the result would pass the longest file name. */
void join_fullname(pdc_core *pdc, const char *dirname, const char *basename, char *out,
                   size_t cap)
{
    // If either part is marked as UTF-8, the result gets a single BOM at its front. Copying the
    // parts as they are could leave one in the middle of the path.
    bool bom = pdc_is_utf8_bom(dirname) || pdc_is_utf8_bom(basename);
    const char *dir = dirname ? skip_bom(dirname) : "";
    const char *name = basename ? skip_bom(basename) : "";
    size_t ld = strlen(dir), ln = strlen(name);
    // The terminator is not counted. "/tmp" and "a.txt" give 5 + 5 = 10, or 13 with a BOM. Without
    // a directory there is no slash either.
    size_t total = (bom ? 3 : 0) + ln + (ld ? ld + 1 : 0);

    if (total > PDC_FILENAMELEN || total + 1 > cap) {
        // Leaves an empty string in the buffer, not old contents, before the error is raised.
        out[0] = 0;
        pdc_error<PDC_E_FULLY_SPEC_FILE>(pdc,
                                         pdc_errprintf(pdc, "%s%s%s", dir, ld ? "/" : "", name));
        return;
    }
    char *o = out;
    if (bom) {
        memcpy(o, "\xEF\xBB\xBF", 3);
        o += 3;
    }
    if (ld) {
        memcpy(o, dir, ld);
        o += ld;
        *o++ = '/';
    }
    memcpy(o, name, ln);
    o[ln] = 0;
}

} // namespace

void pdc_file_fullname(pdc_core *pdc, const char *dirname, const char *basename,
                       char *fullname)
{
    // The caller's buffer has to hold PDC_FILENAMELEN + 1 bytes; its size is not passed and cannot
    // be checked here.
    join_fullname(pdc, dirname, basename, fullname, PDC_FILENAMELEN + 1);
}

char *pdc_file_fullname_mem(pdc_core *pdc, const char *dirname, const char *basename)
{
    // The 32 spare bytes cover the slash, a BOM and the terminator, so in this variant the limit
    // that can be hit is PDC_FILENAMELEN. The caller frees the result with pdc_free.
    size_t len = (dirname ? strlen(dirname) : 0) + (basename ? strlen(basename) : 0) + 32;
    char *fullname = (char *) pdc_malloc(pdc, len, "pdc_file_fullname_mem");
    pdc_try_frame frame(pdc);
    try {
        join_fullname(pdc, dirname, basename, fullname, len);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, fullname);
        pdc_rethrow(pdc);
        return nullptr;
    }
    return fullname;
}

const char *pdc_file_strip_dirs(const char *pathname)
{
    const char *p = pathname + strlen(pathname);
    // Both kinds of slash separate directories. A path that ends in one gives an empty name. The
    // result points into pathname.
    while (p > pathname && p[-1] != '/' && p[-1] != '\\')
        --p;
    return p;
}

char *pdc_file_strip_utf8dirs(const char *pathname, char *result)
{
    bool bom = pdc_is_utf8_bom(pathname);
    const char *name = pdc_file_strip_dirs(bom ? pathname + 3 : pathname);
    char *o = result;
    if (bom) {
        memcpy(o, "\xEF\xBB\xBF", 3);
        o += 3;
    }
    // The move allows result to be pathname itself, where source and target overlap.
    memmove(o, name, strlen(name) + 1);
    return result;
}

char *pdc_temppath(pdc_core *pdc, char *outbuf, const char *inbuf, size_t inlen,
                   const char *dirname)
{
    // The given directory comes first, then TMPDIR; without either, the name has no directory and
    // is relative to the current one.
    const char *dir = dirname;
    if (!dir || !*dir)
        dir = getenv("TMPDIR");
    if (!dir)
        dir = "";

    uint32_t pid = (uint32_t) getpid();
    uint32_t now = (uint32_t) time(nullptr);
    uint32_t addr = (uint32_t) (uintptr_t) pdc;
    if (!pdc_rand_initialized(pdc))
        pdc_srand(pdc, (pdc_uint) now);
    // The random number moves on with each call. It makes two names differ that are asked for
    // within the same second by the same process, which the retries in pdc_temp_fopen depend on.
    int32_t rnd = (int32_t) pdc_rand(pdc);

    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    pdc_MD5_Update(&ctx, &pid, sizeof(pid));
    pdc_MD5_Update(&ctx, &now, sizeof(now));
    pdc_MD5_Update(&ctx, &addr, sizeof(addr));
    pdc_MD5_Update(&ctx, &rnd, sizeof(rnd));
    if (inbuf)
        pdc_MD5_Update(&ctx, inbuf, inlen ? inlen : strlen(inbuf));
    pdc_MD5_Update(&ctx, dir, strlen(dir));
    unsigned char digest[16];
    pdc_MD5_Final(digest, &ctx);

    char name[18];
    // Maps digest bytes to capital letters: a byte of 27 gives 27 % 26 = 1, a 'B'. With ".TMP" and
    // its terminator the 18 bytes are full.
    for (int i = 0; i < 13; ++i)
        name[i] = (char) ('A' + digest[i] % 26);
    memcpy(name + 13, ".TMP", 5);

    // This makes a name and no file, so whoever creates the file has to deal with one that already
    // exists. A caller's buffer needs PDC_FILENAMELEN + 1 bytes; without a buffer the result is
    // allocated and the caller frees it.
    if (outbuf) {
        pdc_file_fullname(pdc, dir, name, outbuf);
        return outbuf;
    }
    return pdc_file_fullname_mem(pdc, dir, name);
}

pdc_file *pdc_temp_fopen(pdc_core *pdc, char *outbuf, const char *inbuf, size_t inlen,
                         const char *dirname)
{
    static const char fn[] = "pdc_temp_fopen";
    char path[PDC_FILENAMELEN + 1];

    // A name that is taken leads to a new one, up to 100 times. Other errors end the search at
    // once, since another name would not help.
    for (int attempt = 0; attempt < 100; ++attempt) {
        pdc_temppath(pdc, path, inbuf, inlen, dirname);
        const char *name = skip_bom(path);

        if (logg_files(pdc, 3)) {
            pdc_logg(pdc, "\t\t");
            pdc_logg_timestamp(pdc);
            pdc_logg(pdc, "open file \"%s\":\n", name);
        }
        /* exclusive creation, owner only, never through a symbolic link */
        errno = 0;
        int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        FILE *fp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
        int err = errno;
        // The file exists already but has no stream, so both the descriptor and the file are
        // removed again.
        if (fd >= 0 && !fp) {
            close(fd);
            unlink(name);
        }
        if (logg_files(pdc, 3)) {
            pdc_logg(pdc, "\t\t");
            pdc_logg_timestamp(pdc);
            pdc_logg(pdc, "%p opened, fileno=%d, errno=%d\n", (void *) fp,
                     fp ? fileno(fp) : -1, err);
        }
        if (!fp) {
            // The clean-up and the logging may have changed errno since the open.
            errno = err;
            pdc_set_fopen_errmsg(pdc, PDC_E_IO_WROPEN, "temporary ", path);
            return nullptr;
        }

        pdc_file *sfp = pdc_alloc_aux_diskfile(pdc);
        // Write mode lets pdc_fwrite through. The stream is open for reading as well, and
        // pdc_fread does not look at the mode.
        pdc_set_aux_diskfile(sfp, fp, PDC_FILE_WRITE);
        pdc_try_frame frame(pdc);
        try {
            sfp->filename = dup_name(pdc, path, fn);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // Closing the handle leaves the file on disk, so it is unlinked separately. The same
            // holds later for the caller, who gets the path in outbuf or from pdc_file_name.
            pdc_fclose(sfp);
            unlink(name);
            pdc_rethrow(pdc);
            return nullptr;
        }
        if (outbuf)
            memcpy(outbuf, path, strlen(path) + 1);
        return sfp;
    }

    // The loop ran out of attempts; the message names the last path tried.
    errno = EEXIST;
    pdc_set_fopen_errmsg(pdc, PDC_E_IO_WROPEN, "temporary ", path);
    return nullptr;
}

namespace {

/* The file a named output replaces: a symbolic link's target, so that the
 * link stays. */
std::string replaced_file(const char *name)
{
    struct stat lst;
    if (lstat(name, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // Resolves the complete chain of links. If that fails, for example because the target is
        // missing, the name itself is used. The string comes from the C library and therefore goes
        // back with free, not pdc_free.
        char *real = realpath(name, nullptr);
        if (real != nullptr) {
            std::string r = real;
            free(real);
            return r;
        }
    }
    return name;
}

/* "dir/.name.XXXXXX" beside dest, six random letters and digits */
std::string replacement_name(const std::string &dest)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The new file has to be in the directory of the old one, because rename does not work across
    // file systems. "/out/a.pdf" gives something like "/out/.a.pdf.k3x9q0".
    const size_t slash = dest.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : dest.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
    // The two dots and six characters added bring the name to 208 bytes at most, below the usual
    // limit of 255.
    if (base.size() > 200)
        base.resize(200);
    unsigned char rnd[6];
    // If the system call does not deliver the six bytes, the standard library's source is used
    // instead.
    if (getrandom(rnd, sizeof rnd, 0) != (ssize_t) sizeof rnd) {
        std::random_device rd;
        for (auto &b : rnd)
            b = (unsigned char) rd();
    }
    std::string name = dir + "." + base + ".";
    for (unsigned char b : rnd)
        name += digits[b % 36];
    return name;
}

}  // namespace

FILE *pdc_fopen_replacing(pdc_core *pdc, const char *filename, char **tempname,
                          char **destname)
{
    *tempname = nullptr;
    *destname = nullptr;
    const char *name = skip_bom(filename);
    struct stat st;
    // Follows links, so it describes the file that will be replaced and not a link to it. Its
    // owner and mode are used below.
    const bool exists = stat(name, &st) == 0;
    /* devices, pipes and the like are written in place */
    if (exists && !S_ISREG(st.st_mode))
        return pdc_fopen_logg(pdc, filename, "wb");

    const std::string dest = replaced_file(name);
    // On success both names pass to the caller, who finishes with pdc_replace_file and frees them.
    // If they come back null with a stream, the file is written in place and there is nothing to
    // rename.
    char *dname = pdc_strdup(pdc, dest.c_str());
    // The temporary name is 8 bytes longer than dest, plus the terminator, so 32 spare bytes are
    // enough.
    char *tname = static_cast<char *>(pdc_malloc(pdc, dest.size() + 32, "pdc_fopen_replacing"));
    const pdc_bool logg = logg_files(pdc, 3);
    int fd = -1, err = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string t = replacement_name(dest);
        std::memcpy(tname, t.c_str(), t.size() + 1);
        if (logg) {
            pdc_logg(pdc, "\t\t");
            pdc_logg_timestamp(pdc);
            pdc_logg(pdc, "open file \"%s\" to replace \"%s\":\n", tname, dname);
        }
        /* the umask applies to a new file's mode as to any other */
        fd = open(tname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Read at once, as it decides whether another name is tried: just an existing file leads
        // to a new attempt.
        err = errno;
        if (fd >= 0 || err != EEXIST)
            break;
    }
    FILE *fp = nullptr;
    if (fd >= 0) {
        // The new file takes the place of the old one, so it should look the same to others.
        // Failures here are ignored: the output still gets written, with the owner or mode it has.
        if (exists) {
            /* the owner where allowed (it clears set-id bits), then the mode */
            if (st.st_uid != geteuid() || st.st_gid != getegid())
                (void) !fchown(fd, st.st_uid, st.st_gid);
            (void) fchmod(fd, st.st_mode & 07777);
        }
        fp = fdopen(fd, "wb");
        err = errno;
        // Without a stream the empty new file would be left behind.
        if (fp == nullptr) {
            close(fd);
            unlink(tname);
        }
    }
    if (logg) {
        pdc_logg(pdc, "\t\t");
        pdc_logg_timestamp(pdc);
        pdc_logg(pdc, "%p opened, fileno=%d, errno=%d\n", (void *) fp, fp ? fileno(fp) : -1,
                 fp ? 0 : err);
    }
    if (fp != nullptr) {
        *tempname = tname;
        *destname = dname;
        return fp;
    }
    pdc_free(pdc, tname);
    pdc_free(pdc, dname);
    /* a folder that takes no new file: an existing file is written in place
     * as before */
    if (exists && (err == EACCES || err == EPERM))
        return pdc_fopen_logg(pdc, filename, "wb");
    // Restored after the clean-up, so that the caller can make its message from it. No message is
    // set here.
    errno = err;
    return nullptr;
}

int pdc_replace_file(pdc_core *pdc, const char *tempname, const char *destname)
{
    errno = 0;
    // Replaces the target in one step: others see the old file or the new one, not a mixture. The
    // stream should be closed first, so that its buffered data is in the file by then.
    int ret = rename(tempname, destname);
    int err = errno;
    if (logg_files(pdc, 3)) {
        pdc_logg(pdc, "\t\t");
        pdc_logg_timestamp(pdc);
        pdc_logg(pdc, "renamed \"%s\" to \"%s\", errno=%d\n", tempname, destname, err);
    }
    // If the rename fails, the old file is untouched and the new one is dropped. errno still tells
    // of the rename, not of the unlink.
    if (ret != 0)
        unlink(tempname);
    errno = err;
    return ret;
}

int pdc_remove_file(pdc_core *, const char *filename)
{
    // Gives the result of remove: 0, or nonzero with errno set. Neither a message nor a log entry
    // is made.
    return remove(skip_bom(filename));
}

pdc_bool pdc_get_moddate(pdc_core *pdc, const char *filename, char *datebuf)
{
    const char *name = skip_bom(filename);
    struct stat st;
    pdc_bool logg = logg_files(pdc, 3);

    // A failure sets a message without raising it and returns pdc_false with datebuf unchanged, so
    // the caller decides how serious it is.
    if (stat(name, &st) != 0) {
        int err = errno;
        const char *code = pdc_errprintf(pdc, "%d", err);
        const char *text = strerror(err);
        if (text && *text)
            pdc_set_errmsg<PDC_E_IO_STAT_CODETEXT>(pdc, name, code, text);
        else
            pdc_set_errmsg<PDC_E_IO_STAT_CODE>(pdc, name, code);
        if (logg) {
            pdc_logg(pdc, "\t\t");
            pdc_logg_timestamp(pdc);
            pdc_logg(pdc, "stat of file \"%s\" failed\n", name);
        }
        return pdc_false;
    }

    // The modification time goes through local time into the date string written to datebuf.
    pdc_time t;
    pdc_localtime_from_time_t(st.st_mtime, &t);
    pdc_get_pdf_date(&t, datebuf);
    if (logg) {
        pdc_logg(pdc, "\t\t");
        pdc_logg_timestamp(pdc);
        pdc_logg(pdc, "stat of file \"%s\" succeeded\n", name);
    }
    return pdc_true;
}
