// UTF-8 encoding of Unicode code points: the one encoder of the host's texts,
// of plughost's script reader and of the tests that read plughost's events.
#pragma once

#include <string>

namespace kestro_host {

// Appends the UTF-8 form of cp to out; a surrogate code point or a value
// above U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace kestro_host
