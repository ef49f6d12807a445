// A client of the installed C++ binding: reads the library version and
// turns a library error into an exception.  Prints "OK" on success.
#include <kestro.hpp>

#include <cstdio>

int main()
{
    kestro::Kestro pdf;
    if (pdf.get_parameter(L"version", 0) != L"8.0.6p1") {
        std::printf("FAILED: version\n");
        return 1;
    }
    try {
        pdf.set_option(L"nosuchoption=1");
        std::printf("FAILED: no exception\n");
        return 1;
    } catch (const kestro::Kestro::Exception &e) {
        if (e.get_errnum() <= 0 || e.get_apiname() != L"set_option") {
            std::printf("FAILED: exception %d\n", e.get_errnum());
            return 1;
        }
    }
    std::printf("OK\n");
    return 0;
}
