/* Test helpers for object queries: a document opened from bytes with its
 * query context, and the getters with their raised error numbers. */
#ifndef QORM_TESTKIT_H
#define QORM_TESTKIT_H

#include <cmath>

#include "jov_testkit.h"
#include "qorm.h"

namespace jovtest {

// Runs queries against an opened document and turns raised errors into values a test can check.
// query_file opens the document into a fresh import object and then binds a new query context to
// it; the getters need it to have returned 0, since q is null otherwise. num, str and stream
// record a test failure when a request raises, while error_of hands the error number back.
class QormTest : public JovTest {
protected:
    jov_qorm *q = nullptr;

    void TearDown() override
    {
        // The context was opened on j with the core, and the base TearDown deletes both, so q has
        // to go first.
        jov_qorm_delete(q);
        q = nullptr;
        JovTest::TearDown();
    }

    /* opens a file with its query context in the required mode; the error
     * number, 0 on success */
    int query_file(const std::string &file, const char *password = nullptr, int mode = 2,
                   bool shrug = false)
    {
        // open_file deletes j and makes another, so a context bound to the old one must be gone
        // before that.
        jov_qorm_delete(q);
        q = nullptr;
        int e = open_file(file, password);
        if (e != 0)
            return e;
        q = jov_qorm_new(pdc);
        jov_qorm_ctl ctl;
        jov_init_qormctl(&ctl);
        ctl.shrug = shrug;
        e = raised([&] { jov_qorm_openjov(q, j, mode, &ctl); });
        if (e != 0) {
            jov_qorm_delete(q);
            q = nullptr;
        }
        return e;
    }
    int query_data(const std::string &data, const char *password = nullptr, int mode = 2)
    {
        return query_file(save("doc.pdf", data), password, mode);
    }

    double num(const std::string &path)
    {
        double v = NAN;
        // The path is an argument of %s, so a percent sign in it is not read as a format. NAN
        // stays when the getter raises, and it equals no number.
        int e = raised([&] { v = jov_qorm_getnum(q, "%s", path.c_str()); });
        EXPECT_EQ(e, 0) << path << ": " << pdc_get_errmsg(pdc);
        return v;
    }
    std::string str(const std::string &path, int api = 0)
    {
        const char *s = nullptr;
        int e = raised([&] { s = getstr(api, "%s", path.c_str()); });
        EXPECT_EQ(e, 0) << path << ": " << pdc_get_errmsg(pdc);
        return s != nullptr ? s : "<none>";
    }
    std::string stream(const std::string &path, const char *optlist = "", int *len = nullptr)
    {
        const char *s = nullptr;
        int n = -1;
        int e = raised([&] { s = jov_qorm_getstream(q, &n, optlist, "%s", path.c_str()); });
        EXPECT_EQ(e, 0) << path << ": " << pdc_get_errmsg(pdc);
        if (len != nullptr)
            *len = n;
        // Taking the length from n instead of searching for a terminator keeps zero bytes in the
        // data.
        return s != nullptr ? std::string(s, (size_t) std::max(n, 0)) : std::string();
    }
    /* the error raised by a request (0 number, 1 string, 2 stream; 3 a
     * string and 4 a stream through the API) */
    int error_of(int request, const std::string &path)
    {
        int n;
        return raised([&] {
            if (request == 0)
                jov_qorm_getnum(q, "%s", path.c_str());
            else if (request == 1 || request == 3)
                getstr(request == 3, "%s", path.c_str());
            else if (request == 2)
                jov_qorm_getstream(q, &n, "", "%s", path.c_str());
            else
                getstream_api(&n, "%s", path.c_str());
        });
    }

private:
    const char *getstream_api(int *n, const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        const char *s = nullptr;
        try {
            s = jov_qorm_vgetstream(q, n, 1, "", fmt, ap);
        } catch (...) {
            // va_end must run in the function that called va_start, so the error is caught here,
            // the list ended and the error passed on to raised.
            va_end(ap);
            throw;
        }
        va_end(ap);
        return s;
    }
    const char *getstr(int api, const char *fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        const char *s = nullptr;
        try {
            s = jov_qorm_vgetstr(q, api, fmt, ap);
        } catch (...) {
            va_end(ap);
            throw;
        }
        va_end(ap);
        return s;
    }
};

}  // namespace jovtest

#endif
