// An ini file of any bytes: read, written back unchanged byte for byte, and a
// station key set in it reads back as set after a save and a new read.

#include "util/GbkText.h"
#include "util/IniFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// One scratch file for the whole run, written in place (the atomic save
// waits for the disk on every input).
int g_scratch = -1;
std::string g_scratchPath;

gs::IniFile LoadBytes(const std::string& bytes) {
    if (g_scratch < 0) {
        char pattern[] = "/tmp/gs-fuzz-ini-XXXXXX";
        g_scratch = mkstemp(pattern);
        Require(g_scratch >= 0);
        // Gone from the folder at once; read through the open descriptor.
        unlink(pattern);
        g_scratchPath = "/proc/self/fd/" + std::to_string(g_scratch);
    }
    Require(ftruncate(g_scratch, 0) == 0);
    Require(pwrite(g_scratch, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    gs::IniFile ini;
    Require(ini.Load(g_scratchPath));
    return ini;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the key and where the value ends, the rest is the file.
    const char* const keys[] = {"SERVERIP", "PASSWORD", "INPUTIP", "RZPNL_LEFT", "!@#DelFlag"};
    const std::string key = keys[data[0] % 5];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    gs::IniFile ini = LoadBytes(bytes);
    Require(ini.ToBytes() == bytes);

    // The value: the file's last line as text, whatever it holds.
    const std::size_t lastBreak = bytes.rfind('\n');
    const std::string value =
        gs::GbkToUtf8(lastBreak == std::string::npos ? bytes : bytes.substr(lastBreak + 1));
    const std::string section = "FRMMAIN_TOLLIX";
    const std::string before = ini.Get(section, key, "<none>");
    ini.Set(section, key, value);

    std::string oneLine = value;
    for (char& c : oneLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    Require(ini.Get(section, key) == oneLine);
    const gs::IniFile reread = LoadBytes(ini.ToBytes());
    // The value went through GBK, so it reads back as its GBK form reads.
    Require(reread.Get(section, key) == gs::GbkToUtf8(gs::Utf8ToGbk(oneLine)));
    Require(before == "<none>" || reread.HasKey(section, key));
    return 0;
}
