// Helpers of the service tests: small PDF files written object by object
// (optionally encrypted with the standard security handler, revision 2, and
// an empty user password), the host reset around each test, English texts
// and the alerts the host records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_test_util.h"
#include "kestro_host/HostControl.hpp"
#include "service/CService.h"
#include "service/plugin_globals.h"

namespace svctest {

// ---- MD5 and RC4, only as far as the security handler needs them -----------------

inline std::string Md5(const std::string& message)
{
    static const std::uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::string m = message;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    // Pads to a multiple of 64 bytes: one 0x80 byte, zeros up to 56 modulo 64, then the bit count
    // in eight bytes, low byte first. A message of 32 bytes becomes one block; one of 56 bytes
    // gets 63 zeros and becomes two blocks.
    m += '\x80';
    while (m.size() % 64 != 56)
        m += '\0';
    for (int i = 0; i < 8; ++i)
        m += static_cast<char>((bits >> (8 * i)) & 0xFF);
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < m.size(); off += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            // Assembles each word low byte first, so 01 02 00 00 gives 0x00000201. The cast to
            // unsigned char keeps bytes of 0x80 and above from being sign-extended over the rest
            // of the word.
            for (int j = 0; j < 4; ++j)
                w[i] |= static_cast<std::uint32_t>(static_cast<unsigned char>(m[off + 4 * i + j]))
                        << (8 * j);
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            // g is the message word used in this step: in order for the first 16 steps, then in
            // three other orders, such as 1, 6, 11 from step 16 on.
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const std::uint32_t t = d;
            d = c;
            c = b;
            const std::uint32_t x = a + f + k[i] + w[g];
            // Rotates x left. The amounts in r lie between 4 and 23, so neither shift reaches 32,
            // which would be undefined.
            b = b + ((x << r[i]) | (x >> (32 - r[i])));
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    // The result is 16 raw bytes, not hex text; Write cuts its keys from the front with substr.
    std::string out;
    for (std::uint32_t v : h)
        for (int j = 0; j < 4; ++j)
            out += static_cast<char>((v >> (8 * j)) & 0xFF);
    return out;
}

// RC4 is symmetric, so the same call also decrypts. The key must not be empty, because its size is
// the divisor in the key schedule; the result is as long as data.
inline std::string Rc4(const std::string& key, const std::string& data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[static_cast<size_t>(i) % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::string out = data;
    for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

// Turns each byte into two digits, so 0xBF becomes "BF". The loop variable is unsigned, which
// keeps c >> 4 within 0 to 15 as an index.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- PDF files -------------------------------------------------------------------

// Objects are numbered from 1 in the order they are added.
class PdfBuilder {
public:
    // Returns the new object's number, so the first call gives 1. References written into other
    // bodies rely on the order of the calls.
    int Add(const std::string& body)
    {
        objects.push_back(body);
        return static_cast<int>(objects.size());
    }
    // A stream object with the dictionary entries extra (without << >>).
    int AddStream(const std::string& extra, const std::string& data)
    {
        // /Length counts data alone; the line break before endstream is not part of it.
        return Add("<< " + extra + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                   data + "\nendstream");
    }
    static std::string Ref(int n) { return std::to_string(n) + " 0 R"; }

    // Writes the file with catalogue root. With encrypt, the file carries the
    // permission word p of an encryption without user password (the objects
    // must hold no strings or streams then).
    std::string Write(const std::string& name, int root, bool encrypt = false,
                      std::int32_t p = -4) const
    {
        // Works on a copy, so the encryption dictionary added below stays out of the builder and
        // Write can be called again with other settings.
        std::vector<std::string> objs = objects;
        // The same id goes into the key and the trailer; a reader derives the key from the
        // trailer's first id, so the two must agree.
        const std::string id = "0123456789abcdef";
        std::string trailerExtra;
        if (encrypt) {
            static const unsigned char padBytes[32] = {
                0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
            // The length is given because the tenth byte is zero and a plain C string would end
            // there.
            const std::string pad(reinterpret_cast<const char*>(padBytes), 32);
            // Without an owner password the padding takes its place. Five key bytes are the 40
            // bits of revision 2.
            const std::string o = Rc4(Md5(pad).substr(0, 5), pad);
            // Low byte first: -4 gives FC FF FF FF.
            std::string pBytes;
            for (int i = 0; i < 4; ++i)
                pBytes += static_cast<char>((static_cast<std::uint32_t>(p) >> (8 * i)) & 0xFF);
            const std::string key = Md5(pad + o + pBytes + id).substr(0, 5);
            const std::string u = Rc4(key, pad);
            // Appended last, so the numbers already handed out by Add stay valid: after three
            // objects this is number 4.
            objs.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + Hex(o) + "> /U <" + Hex(u) +
                           "> /P " + std::to_string(p) + " >>");
            trailerExtra = " /Encrypt " + Ref(static_cast<int>(objs.size()));
        }
        return hosttest::WritePdfObjects(name, objs,
                                         " /Root " + Ref(root) + trailerExtra + " /ID [<" + Hex(id) +
                                             "> <" + Hex(id) + ">]");
    }

private:
    std::vector<std::string> objects;
};

// One page per entry: its page dictionary entries besides /Type and /Parent.
inline std::string WritePages(const std::string& name, const std::vector<std::string>& pages,
                              const std::string& catalogExtra = "", bool encrypt = false,
                              std::int32_t p = -4)
{
    // Pages start at object 3, after the catalogue and the page tree, so two pages give "3 0 R 4 0
    // R ". The Add calls below must keep this order.
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += PdfBuilder::Ref(static_cast<int>(i) + 3) + " ";
    PdfBuilder out;
    out.Add("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    out.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (const std::string& entries : pages)
        out.Add("<< /Type /Page /Parent 2 0 R " + entries + " >>");
    return out.Write(name, 1, encrypt, p);
}

// ---- Host and texts --------------------------------------------------------------

// A fresh host for each test, with the English texts in the service.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestro_host::resetHost();
        kestro_host::setEventSink([this](const std::string& line) {
            if (line.find("\"event\":\"alert\"") != std::string::npos)
                alerts.push_back(hosttest::EventField(line, "text"));
        });
        localResources = englResources;
        Service.PreloadResourceStrings();
        Service.SetDelimiter();
        // Set after SetDelimiter, so the tests use the point whatever that call left here.
        cDecimalSeparator = '.';
    }
    void TearDown() override
    {
        kestro_host::resetHost();
        // The old sink captured this fixture; replacing it keeps later events from reaching a
        // destroyed object.
        kestro_host::setEventSink([](const std::string&) {});
        cDecimalSeparator = '.';
    }

    // Opens a file in a new front window and returns it.
    AVDoc Open(const std::string& path)
    {
        kestro_host::openDocument(path);
        return AVAppGetActiveDoc();
    }

    std::vector<std::string> alerts;
};

}  // namespace svctest
