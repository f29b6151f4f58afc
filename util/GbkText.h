#pragma once

#include <string>

namespace gs {

// The station's files, LED frames and camera texts are GBK (code page 936);
// the code holds text as UTF-8 and converts at those boundaries.
// A character that cannot be converted becomes '?'; nothing is dropped silently.
std::string Utf8ToGbk(const std::string& utf8);
std::string GbkToUtf8(const std::string& gbk);

// Length of the longest prefix of GBK bytes, at most maxBytes long, that ends on
// a whole character (a double-byte character is never split).
size_t GbkPrefixLength(const std::string& gbk, size_t maxBytes);

// True when the text is well-formed UTF-8.
bool IsValidUtf8(const std::string& text);

}  // namespace gs
