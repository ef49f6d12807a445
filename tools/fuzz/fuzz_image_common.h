/* Shared parts of the image fuzz targets: a library object writing an
 * in-memory document with one open page, and loading bytes as an image. */
#ifndef FUZZ_IMAGE_COMMON_H
#define FUZZ_IMAGE_COMMON_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "kestro.h"

namespace fuzzimage {

inline void quiet_handler(PDF *, int, const char *) {}

/* A document in memory with one page open, begun with the options; null
 * when it could not be begun. */
inline PDF *begin(const char *docopts = "")
{
    PDF *p = PDF_new2(quiet_handler, nullptr, nullptr, nullptr, nullptr);
    if (p == nullptr)
        return nullptr;
    PDF_TRY(p) {
        PDF_begin_document(p, "", 0, docopts);
        PDF_begin_page_ext(p, 200, 200, "");
    }
    PDF_CATCH(p) {
        PDF_delete(p);
        return nullptr;
    }
    return p;
}

/* Loads the bytes as an image of that type with the options, places it
 * and closes it; errors are answered by the error policy or caught.  With
 * clippath the image's clipping path is asked for as a path object. */
inline void load_and_place(PDF *p, const char *type, const std::uint8_t *data, size_t size,
                           const std::string &optlist, const char *fitopts = "",
                           bool clippath = false)
{
    PDF_TRY(p) {
        PDF_create_pvf(p, "/fuzz/image", 0, data, size, "");
        int im = PDF_load_image(p, type, "/fuzz/image", 0, optlist.c_str());
        if (im >= 0) {
            PDF_fit_image(p, im, 10, 10, fitopts);
            PDF_fit_image(p, im, 0, 0, "boxsize {100 50} fitmethod meet blind");
            if (clippath) {
                int path = static_cast<int>(PDF_info_image(p, im, "clippingpath", "scale 2"));
                if (path >= 0)
                    PDF_delete_path(p, path);
            }
            PDF_close_image(p, im);
        }
    }
    PDF_CATCH(p) {
    }
    PDF_TRY(p) {
        PDF_delete_pvf(p, "/fuzz/image", 0);
    }
    PDF_CATCH(p) {
    }
}

/* Ends the document (when the library still allows it) and deletes the
 * object. */
inline void end(PDF *p)
{
    PDF_TRY(p) {
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
    }
    PDF_CATCH(p) {
    }
    PDF_delete(p);
}

}  // namespace fuzzimage

#endif
