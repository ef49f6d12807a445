/* Test helpers for ciphers and digests: hex conversion, random buffers,
 * and files for the openssl and qpdf command-line tools. */
#ifndef CRYPT_TESTKIT_H
#define CRYPT_TESTKIT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "testkit.h"

namespace crypttest {

using bytes = std::vector<unsigned char>;

inline bytes from_hex(const std::string &hex)
{
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((unsigned char) std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string to_hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const bytes &b)
{
    return to_hex(b.data(), b.size());
}

inline bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    bytes b(n);
    for (auto &c : b)
        c = (unsigned char) gen();
    return b;
}

/* the shared private temporary directory */
using ::TempDir;

inline bool write_file(const std::string &name, const bytes &data)
{
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
    return (bool) f;
}

inline bytes read_file(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

/* shell runs and tool checks: the shared ones of testkit.h */
using ::have_tool;
using ::run;

} // namespace crypttest

#endif
