#pragma once

#include <string>

namespace gs::test {

// A fresh temporary folder that stands in for the executable's directory for
// the lifetime of the object; removed again afterwards.
class TempAppDir {
  public:
    TempAppDir();
    ~TempAppDir();
    TempAppDir(const TempAppDir&) = delete;
    TempAppDir& operator=(const TempAppDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& relative) const;

  private:
    std::string path_;
};

// Reads a whole file into a string; empty when missing.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace gs::test
