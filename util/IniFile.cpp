/*
 * Parses, queries and edits an ini document held as a vector of lines. Each line keeps its decoded
 * UTF-8 text and, when it was read from disk, its original bytes. Load splits the raw bytes on LF
 * and classifies each line with ParseLine. Lookups go through FindSection and FindKey, which
 * ignore ASCII case and see only the first section of a name. Set and the erase methods edit the
 * vector in place, and ToBytes rebuilds the file from it.
 */
#include "IniFile.h"

#include "GbkText.h"
#include "TextFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace gs {

// Only a to z are folded. Bytes of multi-byte characters never fall in that range, so they must
// match exactly.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
        const char y = (b[i] >= 'a' && b[i] <= 'z') ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string UpperAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    return s;
}

std::string Trim(const std::string& s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Example: " 42 " gives 42, while "4x", a blank text or a number beyond int gives fallback. strtol
// also accepts a leading sign.
int ToInt(const std::string& text, int fallback) {
    const std::string t = Trim(text);
    if (t.empty())
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(t.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n > INT_MAX || n < INT_MIN)
        return fallback;
    return static_cast<int>(n);
}

// A trimmed line of two or more characters that starts with '[' and holds ']' is a header. A '['
// line without ']' is a plain line, as are blank and ';' lines. Any other line with '=' is a key
// named by the trimmed text before its first '='.
IniFile::Line IniFile::ParseLine(const std::string& text) {
    Line line;
    line.text = text;
    const std::string t = Trim(text);
    if (t.size() >= 2 && t.front() == '[') {
        const size_t close = t.find(']');
        if (close != std::string::npos) {
            line.isSection = true;
            line.section = Trim(t.substr(1, close - 1));
        }
        return line;
    }
    if (t.empty() || t.front() == ';')
        return line;
    const size_t eq = text.find('=');
    if (eq != std::string::npos) {
        line.isKey = true;
        line.key = Trim(text.substr(0, eq));
    }
    return line;
}

// Clearing first means a file that cannot be read leaves an empty document, which a later Save
// writes as a new file.
bool IniFile::Load(const std::string& path) {
    lines_.clear();
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    // A GBK trail byte is never 0x0A, so the file splits into lines on its bytes.
    size_t pos = 0;
    // Example: bytes "a=1\r\nb=2" give two lines: text "a=1" with bytes "a=1\r\n", and text "b=2"
    // with bytes "b=2" and no line end.
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        const size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        if (nl == std::string::npos)
            nl = bytes.size();
        std::string raw = bytes.substr(pos, nl - pos);
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line = ParseLine(GbkToUtf8(raw));
        line.bytes = bytes.substr(pos, next - pos);
        lines_.push_back(std::move(line));
        pos = next;
    }
    return true;
}

std::string IniFile::ToBytes() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        // A line without bytes was built by Set, so it is encoded afresh.
        if (l.bytes.empty()) {
            out += Utf8ToGbk(l.text);
            out += "\r\n";
            continue;
        }
        out += l.bytes;
        // A last line read without its line end gets one once a line follows it.
        if (l.bytes.back() != '\n' && i + 1 < lines_.size())
            out += "\r\n";
    }
    return out;
}

// newFileMode matters only for a new file, because WriteFileAtomically keeps the bits of an
// existing one.
bool IniFile::Save(const std::string& path, unsigned newFileMode) const {
    return WriteFileAtomically(path, ToBytes(), static_cast<mode_t>(newFileMode));
}

// end is the index of the next header after the match, or the line count, so a later section of
// the same name is never reached.
void IniFile::FindSection(const std::string& section, size_t& header, size_t& end) const {
    header = std::string::npos;
    end = std::string::npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!lines_[i].isSection)
            continue;
        if (header != std::string::npos) {
            end = i;
            return;
        }
        if (EqualsNoCase(lines_[i].section, section))
            header = i;
    }
    if (header != std::string::npos)
        end = lines_.size();
}

size_t IniFile::FindKey(const std::string& section, const std::string& key) const {
    size_t header = 0;
    size_t end = 0;
    FindSection(section, header, end);
    if (header == std::string::npos)
        return std::string::npos;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].isKey && EqualsNoCase(lines_[i].key, key))
            return i;
    }
    return std::string::npos;
}

bool IniFile::HasSection(const std::string& section) const {
    size_t header = 0;
    size_t end = 0;
    FindSection(section, header, end);
    return header != std::string::npos;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
    return FindKey(section, key) != std::string::npos;
}

// Example: the line "k = v" gives " v".
std::string IniFile::Get(const std::string& section, const std::string& key, const std::string& def) const {
    const size_t i = FindKey(section, key);
    if (i == std::string::npos)
        return def;
    const std::string& text = lines_[i].text;
    return text.substr(text.find('=') + 1);
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    size_t header = 0;
    size_t end = 0;
    FindSection(section, header, end);
    if (header == std::string::npos)
        return keys;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].isKey)
            keys.push_back(lines_[i].key);
    }
    return keys;
}

// The new line goes through ParseLine so its key is trimmed like a read one. Replacing an existing
// key drops that line's original bytes.
void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    std::string oneLine = value;
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    Line line = ParseLine(key + "=" + oneLine);
    const size_t existing = FindKey(section, key);
    if (existing != std::string::npos) {
        lines_[existing] = line;
        return;
    }
    size_t header = 0;
    size_t end = 0;
    FindSection(section, header, end);
    // The section is appended after the last line. If that line lacked a line end, ToBytes adds
    // one before the new header.
    if (header == std::string::npos) {
        lines_.push_back(ParseLine("[" + section + "]"));
        lines_.push_back(line);
        return;
    }
    // Insert after the last key line of the section, before trailing blank lines.
    size_t at = end;
    while (at > header + 1 && Trim(lines_[at - 1].text).empty()) --at;
    // Example: header at 2, keys at 3 and 4, a blank at 5, next header at 6. end is 6, the loop
    // steps back over the blank at 5 and the key goes in at 5. A body of blank lines only steps
    // back to header + 1.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void IniFile::EraseKey(const std::string& section, const std::string& key) {
    const size_t i = FindKey(section, key);
    if (i != std::string::npos)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Removes the header and everything up to the next header, comments and blanks included.
void IniFile::EraseSection(const std::string& section) {
    size_t header = 0;
    size_t end = 0;
    FindSection(section, header, end);
    if (header == std::string::npos)
        return;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace gs
