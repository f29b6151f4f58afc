/*
 * Gives the settings and log code its POSIX file access: creating folders, appending, reading
 * whole files and replacing files atomically. Writers go through the two WriteAll helpers, which
 * loop over partial writes and retry on EINTR. Failures come back as false; WriteFileAtomically
 * also leaves errno telling why.
 */
#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace gs {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the pieces in order with as few calls as the system allows: a line
// given in pieces reaches the file as one write, without being copied together.
bool WriteAll(int fd, std::initializer_list<std::string_view> pieces) {
    // Empty pieces are dropped. With none left, nothing is written and the call succeeds.
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        if (!piece.empty())
            iov.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    size_t first = 0;
    while (first < iov.size()) {
        const ssize_t n = ::writev(fd, iov.data() + first, static_cast<int>(iov.size() - first));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Example: for pieces of 10 and 5 bytes, writev returning 12 skips the first piece (left
        // 2). The second piece then starts 2 bytes in, with 3 bytes still to write.
        auto left = static_cast<size_t>(n);
        while (first < iov.size() && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

// A bare file name has an empty parent. EnsureDir takes that as existing, and WriteFileAtomically
// then syncs ".".
std::string ParentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

// Errors from create_directories are ignored; only whether a folder exists afterwards counts, so
// an existing folder gives true.
bool EnsureDir(const std::string& dir) {
    if (dir.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

bool AppendToFile(const std::string& path, const std::string& bytes) {
    return AppendPiecesToFile(path, {std::string_view(bytes)});
}

bool AppendPiecesToFile(const std::string& path, std::initializer_list<std::string_view> pieces) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        EnsureDir(ParentOf(path));
    }
    // O_APPEND places each write at the file's current end. A new file gets mode 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, pieces);
    // close is checked as well, so an error reported only at close still makes the call false.
    return (::close(fd) == 0) && ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // bytes is replaced only on success; a failed read leaves the caller's string as it was.
    bytes.swap(out);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    const std::string dir = ParentOf(path);
    EnsureDir(dir);
    mode_t mode = newFileMode;
    struct stat st {};
    // An existing file keeps its own permission bits; newFileMode is used only when the file is
    // new.
    if (::stat(path.c_str(), &st) == 0) {
        // A file the user made read-only stays untouched, as any write to it would.
        if (::access(path.c_str(), W_OK) != 0)
            return false;
        mode = st.st_mode & 07777;
    }
    std::string tmp = path + ".tmpXXXXXX";
    // mkstemp fills in the XXXXXX and creates the file with mode 0600. The fchmod below sets the
    // final bits before any content is written.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // fsync must come before the rename; otherwise a crash could leave the target name on an empty
    // or partial file.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // swaps the contents in one step.
    if (ok)
        ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int reason = errno;  // the caller reports why the write failed, not why the clean-up did
        ::unlink(tmp.c_str());
        errno = reason;
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored because the
    // new contents are already in place.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// errno is read here, so any call made between the failed write and this one can change the reason
// shown.
std::string WriteFailureText(const std::string& path) {
    return "无法写入 " + path + "（" + std::strerror(errno) + "）";
}

}  // namespace gs
