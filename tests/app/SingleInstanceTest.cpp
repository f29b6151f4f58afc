#include "TempAppDir.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <filesystem>

namespace gs {
namespace {

// Runs real station processes from a copy of the executable in a temporary
// folder, with their own temporary folder so that a station running on this
// machine is not disturbed.
class SingleInstanceTest : public ::testing::Test {
  protected:
    SingleInstanceTest() {
        station_ = QString::fromStdString(dir_.File("gate-station"));
        std::filesystem::copy_file(GATE_STATION_EXE, station_.toStdString());
        std::filesystem::create_directories(dir_.File("tmp"));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("TMPDIR", QString::fromStdString(dir_.File("tmp")));
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        qputenv("TMPDIR", dir_.File("tmp").c_str());
    }
    ~SingleInstanceTest() override { qunsetenv("TMPDIR"); }

    std::unique_ptr<QProcess> Start() {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->start(station_, {});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    test::TempAppDir dir_;
    QString station_;
    QProcessEnvironment env_;
};

TEST_F(SingleInstanceTest, SecondStartAsksTheRunningStationToComeForward) {
    SingleInstance running(QString::fromUtf8("车辆进场打印"));
    ASSERT_TRUE(running.Acquire());
    QSignalSpy activation(&running, &SingleInstance::activationRequested);

    auto second = Start();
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
    auto first = Start();
    // Wait until the first station listens, then start a second one.
    const QString socket = QString::fromStdString(dir_.File("tmp/")) + QString::fromUtf8("车辆进场打印-");
    QElapsedTimer clock;
    clock.start();
    bool listening = false;
    while (!listening && clock.elapsed() < 10000) {
        for (const auto& e : std::filesystem::directory_iterator(dir_.File("tmp"))) {
            if (e.is_socket())
                listening = true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(listening) << socket.toStdString();

    auto second = Start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();  // SIGTERM
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.File("bin/FormLayout.ini")));
}

}  // namespace
}  // namespace gs

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
