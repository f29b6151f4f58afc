/*
 * Tells picture formats apart by their first two bytes and checks whether JPEG, PNG or BMP bytes
 * hold one whole picture. JPEG bytes are decoded line by line through libjpeg into a single grey
 * row, with errors jumping back to the decoder and warnings counted so that a stream cut short
 * shows up. PNG bytes go through libpng's simplified reader into a grey buffer. BMP bytes are
 * judged from their headers alone, by checking that the pixel data the headers announce fits
 * inside the file. Each checker refuses a picture over kMaxImagePixels before any pixel is
 * decoded.
 */
#include "camera/ImageFormat.h"

#include "camera/JpegError.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace gs {
namespace {

// Counts warnings (a stream that ends early is one) without printing them.
void CountJpegWarning(j_common_ptr info, int level) {
    // libjpeg calls this with level -1 for a warning and with higher levels for trace messages, so
    // only warnings are counted and nothing is printed.
    if (level < 0)
        ++info->err->num_warnings;
}

// Decodes every line into one reused row; only plain C objects live in this
// frame, so the jump back from the error handler skips no destructor.
bool DecodeJpeg(const unsigned char* data, unsigned long size, unsigned char* row, std::size_t rowCapacity) {
    jpeg_decompress_struct info;
    JpegError error;
    // The error manager is set up before the jump point is armed, so any libjpeg failure from here
    // on lands back at the setjmp below.
    info.err = UseJumpingErrors(error);
    error.manager.emit_message = CountJpegWarning;
    // setjmp returns nonzero only when JumpOnJpegError jumps back; the object is then destroyed
    // and the bytes are reported as not whole.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    // The size check runs on the header alone, before any pixel is decoded; the product is taken
    // in 64 bits so large dimensions cannot wrap.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        static_cast<unsigned long long>(info.image_width) * info.image_height > kMaxImagePixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Grey output gives one byte per pixel, which is what the caller's row buffer is sized for.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    // output_width is known only after jpeg_start_decompress, so this check must follow it; a row
    // wider than the buffer is refused before any scanline is written.
    if (info.output_width * static_cast<std::size_t>(info.output_components) > rowCapacity) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Every line overwrites the same row; only the decode matters, not the pixels.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
    }
    // A stream that ran out early is padded by the library with a warning.
    const bool whole = info.err->num_warnings == 0;
    // Warnings are read before finishing, because finishing and destroying the object end the use
    // of the error manager's counters.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return whole;
}

// Reads four bytes at at as a little-endian number, from the highest byte down; bytes 01 02 00 00
// give 0x201 = 513. The caller must make sure at + 3 lies inside b.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Little-endian counterpart for two bytes; at + 1 must lie inside b.
std::uint16_t Le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

}  // namespace

std::string DetectImageFormat(const std::string& buffer) {
    if (buffer.size() < 3)
        return {};
    struct Signature {
        unsigned char first, second;
        const char* name;
    };
    static const Signature kSignatures[] = {
        {0x42, 0x4D, "BMP"}, {0xFF, 0xD8, "JPEG"}, {0x89, 0x50, "PNG"},
        {0x47, 0x49, "GIF"}, {0x0A, 0x05, "PCX"},  {0x38, 0x42, "PSD"},
        {0x59, 0xA6, "RAS"}, {0x01, 0xDA, "SGI"},  {0x49, 0x49, "TIFF"},
    };
    const auto first = static_cast<unsigned char>(buffer[0]);
    const auto second = static_cast<unsigned char>(buffer[1]);
    // The first entry whose two bytes both match gives the name; the third byte is never looked
    // at.
    for (const Signature& s : kSignatures) {
        if (s.first == first && s.second == second)
            return s.name;
    }
    return {};
}

bool IsWholeJpeg(const std::string& bytes) {
    // Grey output has one byte per pixel; JPEG is at most 65535 pixels wide.
    std::vector<unsigned char> row(65536);
    return DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<unsigned long>(bytes.size()), row.data(), row.size());
}

bool IsWholePng(const std::string& bytes) {
    png_image image;
    // The simplified libpng reader needs a zeroed structure carrying the library's version before
    // the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return false;
    // The header is already read here, so oversized pictures are released and refused before the
    // pixel buffer is allocated.
    if (static_cast<unsigned long long>(image.width) * image.height > kMaxImagePixels) {
        png_image_free(&image);
        return false;
    }
    // Asking for grey output keeps the buffer at one byte per pixel; PNG_IMAGE_SIZE is computed
    // after the format is set, so it matches the format.
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed at their natural width; there is no background colour
    // and no colour map.
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    // The image is freed first; warning_or_error stays readable afterwards, and only the error bit
    // counts, so warnings alone still give true.
    return ok && (image.warning_or_error & PNG_IMAGE_ERROR) == 0;
}

bool IsWholeBmp(const std::string& bytes) {
    constexpr std::size_t kFileHeader = 14;
    // 26 bytes cover the 14-byte file header plus the 12-byte core header, the smallest header
    // form accepted.
    if (bytes.size() < kFileHeader + 12 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const std::uint32_t dataOffset = Le32(bytes, 10);
    const std::uint32_t infoSize = Le32(bytes, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
    // The 12-byte header has unsigned 16-bit width and height, with the bit count at byte 24 and
    // no compression field, so compression stays 0.
    if (infoSize == 12) {  // OS/2 core header
        width = Le16(bytes, 18);
        height = Le16(bytes, 20);
        bits = Le16(bytes, 24);
    } else if (infoSize >= 40 && bytes.size() >= kFileHeader + 40) {
        width = static_cast<std::int32_t>(Le32(bytes, 18));
        height = static_cast<std::int32_t>(Le32(bytes, 22));
        bits = Le16(bytes, 28);
        compression = Le32(bytes, 30);
    } else {
        return false;
    }
    // A negative height marks rows stored top to bottom; only its magnitude matters for the size.
    if (height < 0)
        height = -height;
    // width and height both fit in 32 bits, so their product fits in 64 bits before it is
    // compared.
    if (width <= 0 || height == 0 || static_cast<unsigned long long>(width * height) > kMaxImagePixels)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Pixel data must start after both headers and no later than the end of the file, which also
    // keeps the subtraction below from wrapping.
    if (dataOffset < kFileHeader + infoSize || dataOffset > bytes.size())
        return false;
    const std::uint64_t available = bytes.size() - dataOffset;
    switch (compression) {
        case 0:  // uncompressed rows, each padded to four bytes
        case 3:  // bit fields: uncompressed rows with channel masks
        {
            // Bits per row are rounded up to whole 32-bit words; width 3 at 24 bits is 72 bits,
            // (72 + 31) / 32 = 3 words, 12 bytes, so a height of 2 needs 24 bytes of pixel data.
            const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
            return rowBytes * static_cast<std::uint64_t>(height) <= available;
        }
        case 1:  // RLE8
        case 2:  // RLE4
            // Run-length data has no fixed size, so any byte after the offset is accepted.
            return available > 0;
        default:
            return false;
    }
}

}  // namespace gs
