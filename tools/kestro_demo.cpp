/* kestro_demo OUTDIR: writes a small multi-page PDF (page sizes, page
 * boxes, rotation, page labels, viewer preferences) into OUTDIR and prints
 * its path. */
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "kestro.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestro_demo OUTDIR\n");
        return 2;
    }
    struct stat st;
    if (stat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kestro_demo: '%s' is not a directory\n", argv[1]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/kestro_demo.pdf";

    PDF *p = PDF_new();
    if (p == nullptr) {
        std::fprintf(stderr, "kestro_demo: could not create the library object\n");
        return 1;
    }

    if (PDF_begin_document(p, path.c_str(), 0,
                           "compatibility=1.7 pagelayout=TwoColumnLeft "
                           "viewerpreferences={displaydoctitle fitwindow} "
                           "labels={{group=front style=r} {group=body style=D prefix={Part }}} "
                           "groups={front body}") == -1) {
        std::fprintf(stderr, "kestro_demo: %s\n", PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }

    /* two front pages (A5), then four body pages of different sizes */
    PDF_begin_page_ext(p, 0, 0, "group=front width=a5.width height=a5.height");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=front width=a5.width height=a5.height");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0,
                       "group=body width=a4.width height=a4.height "
                       "cropbox={20 20 575 822} bleedbox={10 10 585 832}");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=body width=letter.width height=letter.height rotate=90");
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=body width=a4.height height=a4.width");
    PDF_suspend_page(p, "");
    PDF_begin_page_ext(p, 0, 0, "group=body width=a6.width height=a6.height trimbox={5 5 292 416}");
    PDF_end_page_ext(p, "");
    PDF_resume_page(p, "group=body pagenumber=3");
    PDF_end_page_ext(p, "label={style=A prefix={Annex }}");
    /* inserted as the first body page */
    PDF_begin_page_ext(p, 0, 0, "group=body pagenumber=1 width=a4.width height=a4.height");
    PDF_end_page_ext(p, "");

    PDF_end_document(p, "openmode=thumbnails");
    int errnum = PDF_get_errnum(p);
    if (errnum != 0) {
        std::fprintf(stderr, "kestro_demo: error %d: %s\n", errnum, PDF_get_errmsg(p));
        PDF_delete(p);
        return 1;
    }
    PDF_delete(p);
    std::printf("%s\n", path.c_str());
    return 0;
}
