#pragma once

#include <string>
#include <vector>

namespace gs {

// An ini file in the Windows private-profile form: "[SECTION]" lines followed by
// "key=value" lines. Section and key names match without regard to ASCII case.
// The file is GBK on disk with CR LF line ends; this class reads it as UTF-8.
// Every line it does not change is written back byte for byte as it was read
// (bytes that are not valid GBK and LF-only line ends included); only lines set
// or added through this class are written anew, in GBK with CR LF.
class IniFile {
  public:
    // Loads the file; a missing file gives an empty document and returns false.
    bool Load(const std::string& path);
    // Writes the document atomically; false when the file system refuses.
    bool Save(const std::string& path, unsigned newFileMode = 0644) const;

    bool HasKey(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;
    // Raw value after '=' (leading blanks of the value are kept); def when absent.
    std::string Get(const std::string& section, const std::string& key, const std::string& def = "") const;
    // Keys of a section in file order.
    std::vector<std::string> Keys(const std::string& section) const;

    // Sets or adds a key; a missing section is appended at the end of the file.
    // Line breaks in a value are replaced by blanks so a value stays one line.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void EraseKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);

    std::string ToBytes() const;  // the file's bytes (GBK) as Save writes them

  private:
    struct Line {
        std::string text;     // the line as read (or built), UTF-8
        std::string bytes;    // the line's bytes on disk with its line end; empty for a built line
        std::string section;  // set for "[..]" lines
        std::string key;      // set for key lines
        bool isSection = false;
        bool isKey = false;
    };
    static Line ParseLine(const std::string& text);
    // Index range [begin, end) of the section's body lines; begin == npos when absent.
    void FindSection(const std::string& section, size_t& header, size_t& end) const;
    size_t FindKey(const std::string& section, const std::string& key) const;

    std::vector<Line> lines_;
};

bool EqualsNoCase(const std::string& a, const std::string& b);
std::string UpperAscii(std::string s);
std::string Trim(const std::string& s);
// The whole trimmed text as a decimal integer, or fallback when it is not one.
int ToInt(const std::string& text, int fallback);

}  // namespace gs
