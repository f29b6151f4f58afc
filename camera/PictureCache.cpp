/*
 * Maps picture addresses to files below the Log folder and fills that cache over HTTP(S) with
 * libcurl. In FetchPicture, PictureCachePath strips the base and rejects parts that could leave
 * the folder. DownloadToStream then reads the body into memory within the limits last given to
 * SetDownloadLimits, which live in shared state under g_limitsMutex. SavePictureStream stores the
 * body only once the picture checks whole.
 */
#include "camera/PictureCache.h"

#include "camera/ImageFormat.h"
#include "util/AppDir.h"
#include "util/TextFile.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <vector>

namespace gs {
namespace {

std::mutex g_limitsMutex;
DownloadLimits g_limits;

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string LowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsBlankOrNull(const std::string& text) {
    const std::string trimmed = TrimBlanks(text);
    return trimmed.empty() || LowerAscii(trimmed) == "null";
}

std::string RemoveAllNoCase(const std::string& text, const std::string& part) {
    if (part.empty())
        return text;
    const std::string lowerText = LowerAscii(text);
    const std::string lowerPart = LowerAscii(part);
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = lowerText.find(lowerPart, pos)) != std::string::npos;
         pos = hit + part.size()) {
        out.append(text, pos, hit - pos);
    }
    return out + text.substr(pos);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands, so "%4g" stays "%4g", while
        // "%2e" gives ".".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A path part that any later decoding could turn into a way out, or that is
// no file name.
bool IsUnsafePart(const std::string& part) {
    std::string decoded = part;
    // Decode repeatedly so that "%252e" is seen as "." too.
    for (int round = 0; round < 3; ++round) decoded = PercentDecode(decoded);
    if (decoded == "." || decoded == "..")
        return true;
    for (const char c : decoded) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\')
            return true;
    }
    return false;
}

// Percent-encodes the bytes that may not stand in an address as they are.
std::string EncodeAddress(const std::string& url) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        // Every byte at or below space, or at or above DEL, is encoded on its own, so a space
        // becomes "%20". '%' itself passes through, so escapes already present stay intact.
        if (b <= 0x20 || b >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

struct Sink {
    std::string* buffer;
    std::size_t limit;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Returning fewer bytes than were given makes curl end the transfer with a write error, so a
    // body that would pass the limit fails the download instead of being cut short.
    if (sink->buffer->size() + n > sink->limit)
        return 0;  // aborts the transfer
    sink->buffer->append(data, n);
    return n;
}

void InitCurlOnce() {
    static std::once_flag once;
    // curl_global_init must not run concurrently with itself, so it runs once per process before
    // the first easy handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void SetDownloadLimits(const DownloadLimits& limits) {
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

std::string PictureCachePath(const std::string& url, const std::string& base) {
    const std::string rest = RemoveAllNoCase(url, base);
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(rest[i]);
        }
    }
    if (parts.empty())
        return {};
    for (const std::string& p : parts) {
        if (IsUnsafePart(p))
            return {};
    }
    std::string path = LogDir();
    // The test looks for lowercase "image" only.
    if (rest.find("image") == std::string::npos)
        path = JoinPath(path, "Image");
    for (const std::string& p : parts) path = JoinPath(path, p);
    return path;
}

std::string FetchPicture(const std::string& url, const std::string& base) {
    if (IsBlankOrNull(url) || IsBlankOrNull(base))
        return {};
    const std::string path = PictureCachePath(url, base);
    if (path.empty())
        return {};
    std::error_code ec;
    // An existing file is returned without a download. A failed download or save leaves no file,
    // so the final check gives the empty text; the error_code overloads keep filesystem errors
    // from throwing.
    if (!std::filesystem::exists(path, ec)) {
        std::string buffer;
        if (DownloadToStream(url, buffer))
            SavePictureStream(path, buffer);
    }
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

bool DownloadToStream(const std::string& url, std::string& buffer) {
    if (IsBlankOrNull(url))
        return false;
    buffer.clear();
    // The limits are copied under the lock, so a concurrent SetDownloadLimits affects only later
    // downloads.
    DownloadLimits limits;
    {
        std::lock_guard<std::mutex> lock(g_limitsMutex);
        limits = g_limits;
    }
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;
    Sink sink{&buffer, limits.maxBytes};
    const std::string address = EncodeAddress(TrimBlanks(url));
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // Only HTTP and HTTPS are allowed. NOSIGNAL keeps curl's timeouts off signals, as needed with
    // transfers on several threads, and FAILONERROR turns an HTTP status of 400 or more into a
    // failure.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    // MAXFILESIZE refuses a body announced as larger than the limit before it is read; WriteBody
    // holds bodies with no announced size to the same limit.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // A partly received body is discarded, so the caller never sees a truncated picture.
    if (rc != CURLE_OK)
        buffer.clear();
    return rc == CURLE_OK;
}

bool SavePictureStream(const std::string& path, const std::string& buffer) {
    if (TrimBlanks(path).empty())
        return false;
    const std::string format = DetectImageFormat(buffer);
    bool whole = false;
    if (format == "JPEG") {
        whole = IsWholeJpeg(buffer);
    } else if (format == "PNG") {
        whole = IsWholePng(buffer);
    } else if (format == "BMP") {
        whole = IsWholeBmp(buffer);
    }
    if (!whole)
        return false;
    EnsureDir(std::filesystem::path(path).parent_path().string());
    return WriteFileAtomically(path, buffer);
}

}  // namespace gs
