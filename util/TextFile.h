#pragma once

#include <sys/types.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace gs {

// Creates a folder with its missing parents; true when it exists afterwards.
bool EnsureDir(const std::string& dir);

// Appends bytes to a file, creating the file (and its folder) when missing.
// Opens and closes the file on every call; false on any failure.
bool AppendToFile(const std::string& path, const std::string& bytes);
// The same for bytes given in pieces, appended in one write without joining
// them first (a whole reply in a log line is megabytes).
bool AppendPiecesToFile(const std::string& path, std::initializer_list<std::string_view> pieces);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces a file so that a crash or power loss leaves either the old or the
// new contents, never a truncated file: write a temporary file in the same
// folder, flush it to disk, rename it over the target, flush the folder.
// A file that did not exist yet is created with the given permission bits.
// False when the file system refused; errno then tells why.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode = 0644);

// Right after a failed write of path: why, in words an operator can act on
// ("无法写入 <path>（<reason from errno>）").
std::string WriteFailureText(const std::string& path);

}  // namespace gs
