#pragma once

// The station's settings file as the tests and the benchmarks write it by
// hand: the main window's section with its lines in the order given. Header
// only, so that a benchmark can share it without the test libraries.

#include <string>

namespace gs::test {

class SettingsFile {
  public:
    // Where the station reads it, below its folder.
    static constexpr const char* kRelativePath = "bin/FormLayout.ini";

    // The account every simulated site logs in with, at the given backend.
    // Without a status server unless asked (the stations of tests run side by
    // side): a test that wants one gives its own port in a later line.
    static SettingsFile Site(const std::string& backendUrl, bool statusServer = false) {
        SettingsFile file;
        file.Set("SERVERIP", backendUrl).Set("USERNO", "gate01").Set("PASSWORD", "123456");
        if (!statusServer)
            file.Set("STATUSPORT", "0");
        return file;
    }

    // One "KEY=value" line.
    SettingsFile& Set(const std::string& key, const std::string& value) {
        text_ += key + "=" + value + "\r\n";
        return *this;
    }
    // Lines as given, each ending in "\r\n" (a test's extra settings).
    SettingsFile& Lines(const std::string& lines) {
        text_ += lines;
        return *this;
    }
    const std::string& Text() const { return text_; }

  private:
    std::string text_ = "[FRMMAIN_TOLLIX]\r\n";
};

}  // namespace gs::test
