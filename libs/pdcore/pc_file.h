/* Files: one abstraction over disk streams and memory blocks, the mapping of
 * failed opens to numbered messages, file names and paths, temporary names,
 * whole-file and line-by-line reading. */
#ifndef PC_FILE_H
#define PC_FILE_H

#include <cstdio>

#include "pc_core.h"

/* open flags: bits 0-1 the mode, bit 4 a binary stream for reading */
#define PDC_FILE_READ       0
#define PDC_FILE_WRITE      1
#define PDC_FILE_APPEND     2
#define PDC_FILE_UPDATE     3
#define PDC_FILE_MODEMASK   3
#define PDC_FILE_BINARY     16

#define PDC_FILENAMELEN     1024    /* longest full file name */
#define PDC_FILE_BUFSIZE    1048576 /* most bytes moved by one C library call */

/* file-name handling codes */
#define PDC_FILEHANDLING_LEGACY     (-11)
#define PDC_FILEHANDLING_HONORLANG  (-10)
#define PDC_FILEHANDLING_UNICODE    (-3)

/* pdc_read_textfile flags */
#define PDC_FILE_BSSUBST    (1 << 0)    /* substitute backslash escapes */
#define PDC_FILE_KEEPLF     (1 << 1)    /* keep line breaks of continued lines */

/* pdc_convert_filename_ext: leave a UTF-8 result unchecked */
#define PDC_CONV_NOFILECHECK 0x800000

struct pdc_file {
    pdc_core *pdc;
    char *filename;     /* owned copy, or null */
    FILE *fp;           /* disk stream; null for a memory file */
    int mode;           /* PDC_FILE_READ .. PDC_FILE_UPDATE */
    pdc_byte *data;     /* start of the memory block */
    pdc_byte *end;      /* end of the valid data */
    pdc_byte *pos;      /* current position */
    pdc_byte *limit;    /* end of the allocated block */
    size_t increment;   /* growth step of an owned block */
};

/* ---- opening and closing ---- */
pdc_file *pdc_fopen(pdc_core *pdc, const char *filename, const char *qualifier,
                    const pdc_byte *data, size_t size, int flags);
void pdc_fclose(pdc_file *sfp);
FILE *pdc_fopen_logg(pdc_core *pdc, const char *filename, const char *mode);
int pdc_fclose_logg(pdc_core *pdc, FILE *fp);

pdc_file *pdc_alloc_aux_diskfile(pdc_core *pdc);
void pdc_set_aux_diskfile(pdc_file *sfp, FILE *fp, int flags);
void pdc_set_fileflags(pdc_file *sfp, int flags);

FILE *pdc_get_fileptr(const pdc_file *sfp);
pdc_bool pdc_file_isvirtual(const pdc_file *sfp);
const char *pdc_file_name(const pdc_file *sfp);
pdc_core *pdc_file_getpdc(const pdc_file *sfp);

/* ---- reading, writing, positioning ---- */
size_t pdc_fread(void *ptr, size_t size, size_t nmemb, pdc_file *sfp);
/* n bytes at offset, the file's position left as it is; fewer at the end
 * of the data */
size_t pdc_fread_at(pdc_file *sfp, pdc_off_t offset, void *ptr, size_t n);
size_t pdc_fwrite(const void *ptr, size_t size, size_t nmemb, pdc_file *sfp);
int pdc_fgetc(pdc_file *sfp);
int pdc_ungetc(int c, pdc_file *sfp);
int pdc_feof(const pdc_file *sfp);
int pdc_fseek(pdc_file *sfp, pdc_off_t offset, int whence);
pdc_off_t pdc_ftell(const pdc_file *sfp);

size_t pdc__fread(void *ptr, size_t size, size_t nmemb, FILE *fp);
size_t pdc__fwrite(const void *ptr, size_t size, size_t nmemb, FILE *fp);
int pdc__fseek(FILE *fp, pdc_off_t offset, int whence);
pdc_off_t pdc__ftell(FILE *fp);

pdc_off_t pdc_file_size(pdc_file *sfp);
pdc_off_t pdc_get_filesize(pdc_core *pdc, const char *filename, const char *qualifier);
pdc_byte *pdc_read_file(pdc_core *pdc, FILE *fp, pdc_off_t *o_filelen, int readflag);
const pdc_byte *pdc_freadall(pdc_file *sfp, size_t *filelen, pdc_bool *ismem);
char *pdc_fgetline(char *s, int size, pdc_file *sfp);
int pdc_read_textfile(pdc_core *pdc, pdc_file *sfp, int flags, char ***linelist);

/* ---- names and paths ---- */
void pdc_set_filename_handling(pdc_core *pdc, const char *keyword);
const char *pdc_get_filename_handling(pdc_core *pdc);
char *pdc_check_filename(pdc_core *pdc, char *filename);
/* The converted names are temporary memory of the core. */
char *pdc_convert_filename(pdc_core *pdc, const char *filename, int len,
                           const char *paramname, int flags);
char *pdc_convert_filename_ext(pdc_core *pdc, const char *filename, int len,
                               const char *paramname, int enc, int codepage, int flags);
char *pdc_get_filename(pdc_core *pdc, char *filename);

void pdc_file_fullname(pdc_core *pdc, const char *dirname, const char *basename,
                       char *fullname);
char *pdc_file_fullname_mem(pdc_core *pdc, const char *dirname, const char *basename);
const char *pdc_file_strip_dirs(const char *pathname);
char *pdc_file_strip_utf8dirs(const char *pathname, char *result);

char *pdc_temppath(pdc_core *pdc, char *outbuf, const char *inbuf, size_t inlen,
                   const char *dirname);
pdc_file *pdc_temp_fopen(pdc_core *pdc, char *outbuf, const char *inbuf, size_t inlen,
                         const char *dirname);
/* A file that takes the place of filename when it is complete: a new file
 * in the same folder (exclusive creation; an existing file's mode, and
 * owner where allowed, else the usual mode under the umask; a symbolic
 * link stays and its target is replaced).  *tempname and *destname receive
 * owned copies of the new file's name and of the one pdc_replace_file puts
 * it in place of.  Where no new file can be made beside an existing one
 * (permissions), and for devices and pipes, the file is opened in place
 * and both names stay null.  Null with errno set on failure. */
FILE *pdc_fopen_replacing(pdc_core *pdc, const char *filename, char **tempname,
                          char **destname);
/* Renames tempname to destname; on failure removes tempname and returns
 * -1 with errno set. */
int pdc_replace_file(pdc_core *pdc, const char *tempname, const char *destname);
int pdc_remove_file(pdc_core *pdc, const char *filename);
pdc_bool pdc_get_moddate(pdc_core *pdc, const char *filename, char *datebuf);

/* ---- errors ---- */
int pdc_get_fopen_errnum(pdc_core *pdc, int errnum);
void pdc_set_fopen_errmsg(pdc_core *pdc, int errnum, const char *qualifier,
                          const char *filename);
void pdc_set_fwrite_errmsg(pdc_core *pdc, const char *filename);
int pdc_check_fopen_errmsg(pdc_core *pdc, pdc_bool success);

#endif
