// Saves the station's settings through the station's own save path, again and
// again with the two versions in turn (the second first), until it is killed.
// Usage: settings_save_loop <station folder>

#include "SettingsVersions.h"
#include "util/AppDir.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    gs::SetAppDirForTesting(argv[1]);
    for (int which = 1;; which = 1 - which) {
        gs::StationSettings settings = gs::test::SettingsVersion(which);
        gs::ReadWriteSettings(settings, 1);
    }
}
