// The order of work as an operator meets it, on the real window over the
// simulated site: a message box opens after its step and, left open, holds up
// no truck; the operator's keys given while a step waits are all handled.

#include "SimulatedSite.h"
#include "app/ui/TFrmConfig_tollix.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "camera/IceIpcSdk.h"
#include "camera/TCarnoCamera.h"
#include "ui_TFrmMain_Tollix.h"

#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace gs {
namespace {

using test::Q;

class StepOrderWindowTest : public test::SimulatedSite {
  protected:
    StepOrderWindowTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.171", "127.0.0.172", "127.0.0.181", "127.0.0.182"}}) {}

    void TearDown() override {
        window_.reset();
        SimulatedSite::TearDown();
    }

    // The station window answers the operator with its own message boxes.
    void OpenWindow(const std::string& extraSettings = {}) {
        WriteSettings(test::SiteSettings{extraSettings, {}, {}});
        window_ = std::make_unique<TFrmMain_Tollix>(core_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        for (int lane = 0; lane < kLaneCount; ++lane) {
            ASSERT_TRUE(WaitUntil([lane] {
                return ICE_IPCSDK_GetStatus(StationCore::Camera(lane)->ConnectionHandle()) != 0;
            })) << kNames[lane];
        }
        backend_->ClearRequests();
    }

    // An operator who reads each box that opens, does what the test says
    // meanwhile (the box stays open and modal), then presses its OK.
    void AtEachBox(std::function<void()> meanwhile) {
        auto* watch = new QTimer(window_.get());
        QObject::connect(watch, &QTimer::timeout, [this, watch, meanwhile] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->property("read").toBool())
                return;
            box->setProperty("read", true);
            boxes_ << box->text();
            watch->stop();
            meanwhile();
            watch->start();
            box->button(QMessageBox::Ok)->click();
        });
        watch->start(10);
    }

    // Runs action once, as soon as a step waits for an exchange.
    void WhileAStepWaits(std::function<void()> action) {
        auto* watch = new QTimer(window_.get());
        QObject::connect(watch, &QTimer::timeout, [this, watch, action] {
            if (!core_.Steps().Waiting())
                return;
            watch->stop();
            action();
        });
        watch->start(5);
    }

    // A key as the window system delivers it to the active window.
    void PressKey(Qt::Key key) {
        QWindow* target = window_->windowHandle();
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            target, QEvent::KeyPress, key, Qt::NoModifier);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            target, QEvent::KeyRelease, key, Qt::NoModifier);
    }

    QString HandledMarker() { return window_->Form().lbl_inputPlatePrint->text(); }
    QString PrintState() { return window_->Form().lbl_inputPlatePrint2->text(); }
    bool StatusSaid(const QString& text) { return status_.indexOf(QVariantList{text}) >= 0; }

    std::unique_ptr<TFrmMain_Tollix> window_;
    QStringList boxes_;
};

TEST_F(StepOrderWindowTest, AManualEntrysBoxLeftOpenHoldsUpNoTruckAndItsOkChangesNothingOfTheNext) {
    OpenWindow();
    bool polledWhileTheBoxWasOpen = false;
    AtEachBox([&] {
        Plate(kEntry1, "皖E77001");  // not registered yet
        polledWhileTheBoxWasOpen = core_.PollPlate() == Q("皖E77001");
    });
    core_.SetEntryPlate(Q("鲁Q3L118"));  // its note is printed already
    window_->Form().btnInputPlate->click();

    ASSERT_EQ(boxes_, QStringList{Q("车号 鲁Q3L118 已打印")});
    EXPECT_TRUE(polledWhileTheBoxWasOpen) << "the truck waited for the box";
    EXPECT_TRUE(Journalled("board shows", kEntry1, "皖E77001 未登记"));
    // The OK belongs to the first truck: the second one is still the failed, polled entry.
    EXPECT_EQ(core_.EntryPlate(), Q("皖E77001"));
    EXPECT_EQ(core_.Entry().State(), EntryLaneState::kFailed);
    EXPECT_EQ(HandledMarker(), Q("未打印"));
    EXPECT_EQ(PrintState(), Q("未打印"));
    EXPECT_EQ(core_.PollPlate(), Q("皖E77001"));
    EXPECT_TRUE(core_.PrintTimerActive());

    // Once registered it is let in by the next tick, and a repeated read is not taken for a duplicate.
    Register("皖E77001");
    core_.printTimerTimer();
    EXPECT_EQ(core_.StatusLine(), Q("车号皖E77001 打印成功！"));
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_EQ(Bodies("api/deliver/print").size(), 1u);
    EXPECT_EQ(PrintState(), Q("已打印"));
}

TEST_F(StepOrderWindowTest,
       AMissingTemplatesBoxComesAfterItsTrucksStepAndTheVehicleMeanwhileKeepsItsOwnState) {
    OpenWindow();
    for (const char* name : {kPortraitTemplate, kLandscapeTemplate}) std::filesystem::remove(dir_.File(name));
    bool identifiedLetInWhileTheBoxWasOpen = false;
    AtEachBox([&] {
        Plate(kEntry2, "皖E00001");  // an identified works vehicle
        identifiedLetInWhileTheBoxWasOpen = core_.Entry().State() == EntryLaneState::kLetIn;
    });
    Plate(kEntry1, "苏E9T337");

    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_TRUE(boxes_[0].startsWith(Q("没有找到 【"))) << boxes_[0].toStdString();
    EXPECT_TRUE(identifiedLetInWhileTheBoxWasOpen);
    // The failure and the polling went to the truck whose print failed, before the box opened.
    EXPECT_TRUE(StatusSaid(Q(" 启动自动轮询 车牌号【苏E9T337】")));
    EXPECT_FALSE(StatusSaid(Q(" 启动自动轮询 车牌号【皖E00001】")));
    // The OK changed nothing of the vehicle taken up meanwhile.
    EXPECT_EQ(core_.EntryPlate(), Q("皖E00001"));
    EXPECT_EQ(core_.Entry().State(), EntryLaneState::kLetIn);
    EXPECT_EQ(HandledMarker(), Q("已打印"));
    EXPECT_EQ(PrintState(), Q("已打印"));
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_FALSE(core_.PrintTimerActive());
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 1, 5000, "entry2"));
    core_.BtnCaptureClick();
    ASSERT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    EXPECT_EQ(Barriers(kEntry1), 0u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
    EXPECT_FALSE(office_.Called("PrintOutActiveSheet"));
    EXPECT_TRUE(Bodies("api/deliver/print").empty());
}

TEST_F(StepOrderWindowTest, F1PressedAfterEnterWhileTheStepWaitsOpensTheSettings) {
    OpenWindow("PRINTFLAG=1\r\n");
    // Marking the leaving truck departed waits a second for the backend.
    sim::Fault slow;
    slow.delayMs = 1000;
    slow.times = 1;
    backend_->SetFault("api/deliver/edit_flag", slow);
    int dialogs = 0;
    bool boxOpenWhenTheDialogOpened = true;
    window_->SetSettingsDialogHook([&](TFrmConfig_tollix&) {
        ++dialogs;
        boxOpenWhenTheDialogOpened = QApplication::activeModalWidget() != nullptr &&
                                     qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    });
    AtEachBox([] {});
    core_.SetExitPlate(Q("鲁Q3L118"));
    window_->Form().edt_outputPlate->setFocus();
    // The operator presses Enter in the exit field, and F1 while the departure waits.
    bool f1WhileWaiting = false;
    WhileAStepWaits([&] {
        f1WhileWaiting = core_.Steps().InStep();
        PressKey(Qt::Key_F1);
    });
    PressKey(Qt::Key_Return);

    ASSERT_TRUE(WaitUntil([&] { return dialogs == 1 && boxes_.size() == 1; }))
        << "settings opened " << dialogs << " times, " << boxes_.size() << " boxes";
    EXPECT_TRUE(f1WhileWaiting);
    EXPECT_EQ(boxes_[0], Q("车号鲁Q3L118 已离场！"));
    EXPECT_FALSE(boxOpenWhenTheDialogOpened) << "the box would have taken the key";
    EXPECT_EQ(Bodies("api/deliver/edit_flag").size(), 1u);
}

TEST_F(StepOrderWindowTest, KeysGivenWhileATrucksEntryWaitsStartNothingUntilItEndsAndAreAllHandledThen) {
    OpenWindow();
    // The day's list answers the truck's entry after a second.
    sim::Fault slow;
    slow.delayMs = 1000;
    slow.times = 1;
    backend_->SetFault("api/delicer/detail/getDetailDeliverlist", slow);
    size_t requestsWhenTheKeysCame = 0;
    WhileAStepWaits([&] {
        requestsWhenTheKeysCame = backend_->Requests().size();
        PressKey(Qt::Key_F5);  // reload the grid
        PressKey(Qt::Key_F8);  // the current row's note in the spreadsheet
    });
    Plate(kEntry1, "苏E9T337");
    ASSERT_TRUE(WaitUntil([&] { return office_.Called("SetVisible(true)"); }));

    // Nothing of the keys started while the entry waited: the truck's print
    // and its report came first, then the reload of F5 (list, count,
    // identified vehicles), then the note of F8.
    const auto requests = backend_->Requests();
    ASSERT_GT(requests.size(), requestsWhenTheKeysCame);
    size_t reportAt = requests.size();
    size_t lastListAt = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].path.find("api/deliver/print") != std::string::npos && reportAt == requests.size())
            reportAt = i;
        if (requests[i].path.find("getDetailDeliverlist") != std::string::npos)
            lastListAt = i;
    }
    std::string paths;
    for (const auto& r : requests) paths += r.path + " ";
    EXPECT_LT(reportAt, lastListAt) << "F5 reloaded the grid before the entry ended: " << paths;
    EXPECT_EQ(Bodies("getDetailDeliverlist").size(), 2u);
    const auto calls = office_.Lines();
    const auto printed = std::find(calls.begin(), calls.end(), "PrintOutActiveSheet");
    const auto opened = std::find(calls.begin(), calls.end(), "SetVisible(true)");
    ASSERT_NE(printed, calls.end());
    EXPECT_LT(printed, opened) << "F8 opened a note in the middle of the entry's print";
    EXPECT_TRUE(StatusSaid(Q("车号苏E9T337 打印成功！")));
    ASSERT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Barriers(kEntry1), 1u);
    EXPECT_EQ(Barriers(kEntry2), 1u);
}

}  // namespace
}  // namespace gs
