// A full disk under the station's logs, against the running lanes: the daily
// logs and the plate pictures point at /dev/full (every write fails with
// ENOSPC) while a registered truck comes in.

#include "SimulatedSite.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gs {
namespace {

namespace fs = std::filesystem;

class DiskFaultTest : public test::SimulatedSite {
  protected:
    DiskFaultTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.71", "127.0.0.72", "127.0.0.81", "127.0.0.82"}}) {}

    // Makes a file of the station folder a link to /dev/full.
    void OntoFullDisk(const std::string& relative) {
        const fs::path link = dir_.File(relative);
        fs::create_directories(link.parent_path());
        fs::create_symlink("/dev/full", link);
    }
};

TEST_F(DiskFaultTest, LogsThatCannotBeWrittenDoNotStopTheLane) {
    const std::string day = FileDate(Now());
    for (const char* log : {"ErrorLog_", "SuccessLog_", "FailLog_"})
        OntoFullDisk(std::string("Log/") + log + day + ".txt");
    for (const char* topic :
         {"emissionStandards", "ledText", "ledSpeech", "printShipList", "debugLog", "logImage"})
        OntoFullDisk(std::string("Log/Debug/") + topic + "_" + day + ".txt");
    // The pictures' folder of each camera cannot be made either.
    for (const char* host : {"127.0.0.71", "127.0.0.72", "127.0.0.81", "127.0.0.82"})
        OntoFullDisk(std::string("Log/") + host);
    Start();

    Plate(kEntry1, "苏E9T337");
    EXPECT_EQ(core_.StatusLine(), QString::fromUtf8("车号苏E9T337 打印成功！"));
    EXPECT_EQ(office_.LinesStartingWith("PrintOutActiveSheet").size(), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_TRUE(Journalled("board shows", kEntry2, "苏E9T337 登记成功"));
    // The exit lane too.
    Plate(kExit1, "鲁Q3L118");
    EXPECT_TRUE(Journalled("board shows", kExit1, "鲁Q3L118"));
    // Nothing was written in their place.
    EXPECT_TRUE(fs::is_symlink(dir_.File("Log/Debug/emissionStandards_" + day + ".txt")));
    EXPECT_TRUE(fs::is_symlink(dir_.File("Log/127.0.0.71")));
    EXPECT_TRUE(prompts_.messages.isEmpty());
}

}  // namespace
}  // namespace gs
