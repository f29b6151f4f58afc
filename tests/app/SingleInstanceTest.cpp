#include "TempAppDir.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <filesystem>

#include <unistd.h>

namespace gs {
namespace {

// Runs real station processes from a copy of the executable in a temporary
// folder. The station's name is taken per user whatever the environment says,
// so these tests run one at a time (CTest resource lock) and each process gets
// a temporary folder of its own to show that it does not matter.
class SingleInstanceTest : public ::testing::Test {
  protected:
    SingleInstanceTest() {
        station_ = QString::fromStdString(dir_.File("gate-station"));
        std::filesystem::copy_file(GATE_STATION_EXE, station_.toStdString());
    }
    void SetUp() override {
        // The name is this user's, machine-wide: a station someone runs here holds it.
        if (StationListens())
            GTEST_SKIP() << "a station of this user runs on this machine; these tests need its name";
    }

    std::unique_ptr<QProcess> Start(const std::string& tmpName) {
        std::filesystem::create_directories(dir_.File(tmpName));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(dir_.File(tmpName)));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(station_, {});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // True once a station answers on its name.
    static bool StationListens() {
        QLocalSocket probe;
        probe.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        probe.connectToServer(QString::fromUtf8("车辆进场打印-") + QString::number(::getuid()));
        return probe.waitForConnected(200);
    }

    test::TempAppDir dir_;
    QString station_;
};

TEST_F(SingleInstanceTest, SecondStartAsksTheRunningStationToComeForward) {
    SingleInstance running(QString::fromUtf8("车辆进场打印"));
    ASSERT_TRUE(running.Acquire());
    QSignalSpy activation(&running, &SingleInstance::activationRequested);

    auto second = Start("tmp-second");
    QElapsedTimer clock;
    clock.start();
    while (activation.isEmpty() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(activation.size(), 1);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    // The second process never created a window, so it saved no settings.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bin/FormLayout.ini")));
}

TEST_F(SingleInstanceTest, FirstStationRunsOnAndSavesItsSettingsOnSigterm) {
    auto first = Start("tmp-first");
    QElapsedTimer clock;
    clock.start();
    while (!StationListens() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(StationListens());

    // Another temporary folder does not make room for a second station.
    auto second = Start("tmp-second");
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();  // SIGTERM
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.File("bin/FormLayout.ini")));
}

TEST_F(SingleInstanceTest, SigtermEndsTheStationEvenWhenItsSettingsCannotBeSaved) {
    // A folder where the settings file should be: the save fails whoever runs it.
    std::filesystem::create_directories(dir_.File("bin/FormLayout.ini"));
    auto station = Start("tmp-first");
    QElapsedTimer clock;
    clock.start();
    while (!StationListens() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(StationListens());

    station->terminate();  // SIGTERM, with nobody at the screen to answer a message box
    ASSERT_TRUE(station->waitForFinished(10000)) << "the station must not wait for an operator";
    EXPECT_EQ(station->exitCode(), 0);
}

}  // namespace
}  // namespace gs

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
