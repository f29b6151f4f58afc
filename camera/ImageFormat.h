#pragma once

#include <string>

namespace gs {

// Format name of a picture from its first two bytes: "BMP", "JPEG", "PNG",
// "GIF", "PCX", "PSD", "RAS", "SGI" or "TIFF"; the empty text for fewer than
// three bytes or unknown bytes.
std::string DetectImageFormat(const std::string& buffer);

// True when the bytes are one whole picture of the format: JPEG decoded to
// its last line by libjpeg-turbo, PNG by libpng, BMP checked by its headers
// (sizes, bit depth, compression, pixel data inside the file). Pictures over
// kMaxImagePixels are refused before they are decoded.
inline constexpr unsigned long long kMaxImagePixels = 64ULL * 1024 * 1024;
bool IsWholeJpeg(const std::string& bytes);
bool IsWholePng(const std::string& bytes);
bool IsWholeBmp(const std::string& bytes);

}  // namespace gs
