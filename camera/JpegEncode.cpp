/*
 * Encodes a packed RGB picture as JPEG in memory through libjpeg and copies the result into a
 * string. Compress holds only plain C objects, so a libjpeg error can jump back to its setjmp and
 * report failure, and EncodeRgbJpeg then frees libjpeg's buffer whether or not encoding finished.
 */
#include "camera/JpegEncode.h"

#include "camera/JpegError.h"

#include <cstdlib>

namespace gs {
namespace {

// Compresses into a buffer of libjpeg's; only plain C objects live here, so
// the jump back from the error handler skips no destructor.
bool Compress(const unsigned char* rgb, int width, int height, std::size_t stride, int quality,
              unsigned char** out, unsigned long* size) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = UseJumpingErrors(error);
    // A libjpeg error anywhere below jumps back here; the object is destroyed and the caller gets
    // an empty string.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer itself, stores it in *out and keeps *size at the written
    // length; the caller owns and frees it.
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Each row starts stride bytes after the one before, so padded rows are skipped; libjpeg's
        // row type is not const, hence the cast.
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(rgb + static_cast<std::size_t>(info.next_scanline) * stride)};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::string EncodeRgbJpeg(const unsigned char* rgb, int width, int height, std::size_t stride, int quality) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    std::string jpeg;
    if (Compress(rgb, width, height, stride, quality, &data, &size))
        jpeg.assign(reinterpret_cast<const char*>(data), size);
    // Called on both paths, because the memory destination may have allocated a buffer before an
    // error; free of a null pointer does nothing.
    std::free(data);
    return jpeg;
}

}  // namespace gs
