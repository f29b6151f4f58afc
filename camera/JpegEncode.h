#pragma once

// Codes an 8-bit RGB picture (3 bytes a pixel, rows of stride bytes) as a
// baseline JPEG with libjpeg. Empty when libjpeg fails. Any thread.

#include <cstddef>
#include <string>

namespace gs {

std::string EncodeRgbJpeg(const unsigned char* rgb, int width, int height, std::size_t stride, int quality);

}  // namespace gs
