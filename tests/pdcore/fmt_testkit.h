/* Fixture for the formatting, string and runtime tests: a core with string
 * pools, error capture through a try frame, a switchable decimal-comma
 * locale. */
#ifndef FMT_TESTKIT_H
#define FMT_TESTKIT_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <string>

#include "core_testkit.h"
#include "pc_core.h"
#include "pc_printf.h"
#include "pc_string.h"

namespace fmttest {

class CoreTest : public coretest::CoreTest {
public:
    /* Formats into a large buffer through the engine (mode 2). */
    std::string fmt(int pdfconf, const char *format, ...)
    {
        char buf[16384];
        va_list ap;
        va_start(ap, format);
        pdc_vxprintf(pdc, pdfconf, 2, buf, sizeof buf, nullptr, format, ap);
        va_end(ap);
        return buf;
    }
};

/* Switches LC_ALL to a locale with a decimal comma for one scope. */
class CommaLocale {
public:
    CommaLocale()
    {
        const char *old = std::setlocale(LC_ALL, nullptr);
        saved_ = old != nullptr ? old : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                break;
            }
        }
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace fmttest

#endif
