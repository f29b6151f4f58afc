#include "BackendSim.h"
#include "RecordingSpreadsheet.h"
#include "SettingsFile.h"
#include "TempAppDir.h"
#include "app/core/StationCore.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gs {
namespace {

// The person at the screen: keeps the messages; the busy cursor can be made
// to fail from a given call on, as a broken collaborator would.
class RecordingPrompts : public StationPrompts {
  public:
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    void SetBusy(bool busy) override {
        if (busy && ++busyCalls >= failFromBusyCall && failFromBusyCall > 0)
            throw std::runtime_error("cursor refused");
    }
    std::vector<QString> messages;
    int busyCalls = 0;
    int failFromBusyCall = 0;  // 0: never fail
};

// The station core without a window over the seeded backend simulator.
class StationCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::SimOptions options;
        options.seedPath = GS_BACKEND_SIM_SEED;
        sim_ = std::make_unique<sim::BackendSim>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(error)) << error;
        test::WriteFile(dir_.File(test::SettingsFile::kRelativePath),
                        test::SettingsFile::Site(sim_->BaseUrl()).Text());
        core_.SetPrompts(&prompts_);
    }
    // Every error log line written so far, as UTF-8.
    std::string ErrorLogText() const {
        std::string text;
        const std::filesystem::path logDir = dir_.File("Log");
        if (!std::filesystem::is_directory(logDir))
            return text;
        for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
            if (entry.path().filename().string().rfind("ErrorLog_", 0) == 0)
                text += GbkToUtf8(test::ReadFile(entry.path().string()));
        }
        return text;
    }
    // Puts a folder where the settings file is, so that no one can replace it.
    void MakeSettingsUnwritable() {
        std::filesystem::remove(dir_.File("bin/FormLayout.ini"));
        std::filesystem::create_directories(dir_.File("bin/FormLayout.ini"));
    }

    test::TempAppDir dir_;
    std::unique_ptr<sim::BackendSim> sim_;
    RecordingPrompts prompts_;
    test::RecordingSpreadsheet office_;
    StationCore core_{office_};
};

TEST_F(StationCoreTest, AFailedResetStepIsLoggedAndTheRefreshTimerStillRuns) {
    // The first busy call is the reset's own, the second the grid load's, which logs in first.
    prompts_.failFromBusyCall = 2;
    core_.FormCreate();
    EXPECT_FALSE(core_.Backend().LoggedIn);
    EXPECT_TRUE(core_.Timer1Active());
    EXPECT_NE(ErrorLogText().find("cursor refused"), std::string::npos);
}

TEST_F(StationCoreTest, ARefusedSettingsSaveIsShownToTheOperator) {
    core_.FormCreate();
    MakeSettingsUnwritable();

    // Confirming the settings dialog saves, then resets the lanes all the same.
    StationSettings changed = core_.Settings();
    changed.imageUrl = "http://127.0.0.1/new";
    core_.ApplySettings(changed);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_TRUE(prompts_.messages[0].startsWith(QStringLiteral("保存设置失败：")))
        << prompts_.messages[0].toStdString();
    EXPECT_TRUE(prompts_.messages[0].contains(QString::fromStdString(dir_.File("bin/FormLayout.ini"))));
    EXPECT_TRUE(core_.StatusLine().startsWith(QStringLiteral("保存设置失败：")));
    EXPECT_TRUE(core_.Timer1Active());

    // Closing the window saves again and says so again.
    EXPECT_FALSE(core_.SaveSettings());
    EXPECT_EQ(prompts_.messages.size(), 2u);
    EXPECT_NE(ErrorLogText().find("保存设置失败："), std::string::npos);
}

}  // namespace
}  // namespace gs
