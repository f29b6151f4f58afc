#pragma once

#include <cstddef>
#include <string>

namespace gs {

// The picture cache: pictures that a delivery note names by web address,
// fetched once and kept below the Log folder for the print.

// Local file for a picture address: every occurrence of the base address is
// removed (without regard to case), the rest is split at "/" and "\" and
// placed below Log, with the folder "Image" first unless the rest contains
// "image". The empty text when the rest would leave the Log folder or is not
// a file name: a part that is "." or ".." (also percent-encoded), a NUL or
// control character, or no part at all.
std::string PictureCachePath(const std::string& url, const std::string& base);

// The cached file of a picture, downloading and storing it when it is not
// there yet; the empty text when there is no file (blank or "null" addresses
// give the empty text without a download).
std::string FetchPicture(const std::string& url, const std::string& base);

// HTTP(S) GET of the trimmed address (characters that may not stand in an
// address are percent-encoded) into buffer. False on any error, an HTTP
// error status, a body over the size limit or a transfer over the time limit.
bool DownloadToStream(const std::string& url, std::string& buffer);

struct DownloadLimits {
    std::size_t maxBytes = 16 * 1024 * 1024;
    long connectTimeoutMs = 8000;
    long totalTimeoutMs = 30000;
};
void SetDownloadLimits(const DownloadLimits& limits);

// Writes a BMP, JPEG or PNG picture to path, creating its folder, after it
// was checked whole (IsWholeJpeg and the others); the bytes are stored as
// they came. False for other formats, damaged pictures or a write error.
bool SavePictureStream(const std::string& path, const std::string& buffer);

}  // namespace gs
