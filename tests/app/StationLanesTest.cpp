/*
 * Tests the station window on a simulated site, with the backend simulator and four simulated
 * cameras. OpenWindow writes settings that set only the first entry address, then builds the
 * window over core_. Tests wait with Connected, and sometimes also for the SDK link status, before
 * they act, because events from a camera that has not answered yet are dropped. They then drive
 * the core or the form's widgets and check the camera journal, the core's signals and the
 * backend's requests.
 */
#include "SimulatedSite.h"
#include "app/ui/CameraPreview.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "camera/TCarnoCamera.h"
#include "ui_TFrmMain_Tollix.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace gs {
namespace {

// The station window on a simulated site: the backend simulator and four
// simulated cameras on their own loopback addresses.
class StationLanesTest : public test::SimulatedSite {
  protected:
    StationLanesTest()
        : SimulatedSite(test::SiteCameras{{"127.0.0.11", "127.0.0.12", "127.0.0.21", "127.0.0.22"}, 20}) {}
    // The window is built over core_, so it is destroyed first, before the site it works on is
    // torn down.
    void TearDown() override {
        window_.reset();
        SimulatedSite::TearDown();
    }

    std::string Address(const char* name) { return cameras_.Find(name)->Address(); }
    void OpenWindow(const std::string& inputIp) {
        // Only the third field, the first entry address, is set. Passing "localhost" therefore
        // leaves that camera without a dotted address.
        WriteSettings(test::SiteSettings{{}, {}, inputIp});
        window_ = std::make_unique<TFrmMain_Tollix>(core_);
    }
    bool Connected(const char* name) {
        // Passes once the simulator has seen at least one connection from the station, or fails
        // when WaitUntil gives up.
        return WaitUntil([&] { return cameras_.Find(name)->Connections() > 0; });
    }
    size_t Journalled(const char* event, const char* camera) {
        return cameras_.Journal().Find(event, camera).size();
    }
    // The first print of a vehicle at the entry lane whose supplier has a consignor today.
    int EntryRow() {
        StationGrid& grid = core_.Grid();
        for (int r = StationGrid::kFirstDataRow; r < grid.FooterRow(); ++r) {
            if (grid.Cell(r, kColMarker) == "0" && grid.Cell(r, kColFlag) == "0" &&
                grid.Cell(r, kColSupplierId) != "1006")
                return r;
        }
        return -1;
    }

    std::unique_ptr<TFrmMain_Tollix> window_;
};

TEST_F(StationLanesTest, DottedAddressesConnectAndShowTheirLivePictures) {
    OpenWindow(Address("entry1"));
    for (const int lane : {kEntry1, kEntry2, kExit1, kExit2}) {
        EXPECT_TRUE(WaitUntil([&] { return window_->Preview(lane)->FramesShown() > 0; })) << lane;
        EXPECT_NE(StationCore::Camera(lane)->ConnectionHandle(), 0) << lane;
    }
    EXPECT_FALSE(window_->Preview(kEntry1)->Picture().isNull());
}

TEST_F(StationLanesTest, AddressWithoutADotLeavesItsCameraOff) {
    // "localhost" has no dot, so entry1 gets no connection handle, while entry2 keeps its address
    // from the site and connects.
    OpenWindow("localhost");
    EXPECT_EQ(StationCore::Camera(kEntry1)->ConnectionHandle(), 0);
    EXPECT_NE(StationCore::Camera(kEntry2)->ConnectionHandle(), 0);
    EXPECT_TRUE(WaitUntil([&] { return window_->Preview(kEntry2)->FramesShown() > 0; }));
    EXPECT_EQ(window_->Preview(kEntry1)->FramesShown(), 0);
}

TEST_F(StationLanesTest, FirstPrintOfTheEntryVehicleOpensBothEntryBarriers) {
    OpenWindow(Address("entry1"));
    ASSERT_TRUE(Connected("entry1") && Connected("entry2"));
    StationGrid& grid = core_.Grid();
    const int entryRow = EntryRow();
    ASSERT_GE(entryRow, 0);
    // When the entry row is the first data row, the next row is used instead, so the two clicks
    // always hit different vehicles.
    const int otherRow = entryRow == StationGrid::kFirstDataRow ? entryRow + 1 : StationGrid::kFirstDataRow;

    core_.SetEntryPlate(grid.Cell(entryRow, kColCarNumber));
    // Clicking another row first shows that printing a vehicle other than the entry plate sends no
    // barrier command. Each entry camera should then record exactly one opening.
    core_.AdvGrid1ButtonClick(otherRow);  // a reprint for another vehicle: no barrier
    core_.AdvGrid1ButtonClick(entryRow);
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));
    EXPECT_EQ(Journalled("barrier opened", "entry1"), 1u);
    EXPECT_EQ(Journalled("barrier opened", "entry2"), 1u);
    EXPECT_EQ(Journalled("barrier opened", "exit1") + Journalled("barrier opened", "exit2"), 0u);
}

TEST_F(StationLanesTest, AFailedFirstPrintOpensNoBarrier) {
    OpenWindow(Address("entry1"));
    ASSERT_TRUE(Connected("entry1") && Connected("entry2"));
    const int entryRow = EntryRow();
    ASSERT_GE(entryRow, 0);
    core_.SetEntryPlate(core_.Grid().Cell(entryRow, kColCarNumber));
    // The office print step fails, so the print state stays 未打印 and the row's flag stays "0".
    office_.FailAt("PrintOutActiveSheet");
    core_.AdvGrid1ButtonClick(entryRow);
    EXPECT_EQ(core_.PrintState(), QString::fromUtf8("未打印"));
    EXPECT_EQ(core_.Grid().Cell(entryRow, kColFlag), "0");
    // A command that did reach the cameras is in the journal before this one's answer.
    ASSERT_TRUE(window_->Form().BtnCapture->isEnabled());
    window_->Form().BtnCapture->click();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
    // The capture was sent after the print attempt, so once it is journalled any barrier command
    // would already be there. Its absence is therefore final, with no fixed sleep needed.
    EXPECT_EQ(cameras_.Journal().Find("barrier opened", "").size(), 0u);
}

TEST_F(StationLanesTest, CaptureButtonTakesASnapshotAtEntryCamera1) {
    OpenWindow(Address("entry1"));
    ASSERT_TRUE(Connected("entry1"));
    window_->Form().BtnCapture->click();
    EXPECT_TRUE(cameras_.Journal().WaitForCount("capture", 1, 5000));
}

TEST_F(StationLanesTest, EveryFifthTimerTickRefreshesTheCamerasAndTheGrid) {
    OpenWindow("localhost");
    ASSERT_TRUE(Connected("exit1"));
    // The status comes from the link: it knows the camera answers once the first reply came.
    ASSERT_TRUE(
        WaitUntil([] { return ICE_IPCSDK_GetStatus(StationCore::Camera(kExit1)->ConnectionHandle()) != 0; }));
    QSignalSpy online(&core_, &StationCore::cameraOnlineChanged);
    backend_->ClearRequests();
    // Five calls emit no online signal and make no backend request, so the refresh described below
    // happens on the sixth call.
    for (int tick = 0; tick < 5; ++tick) core_.Timer1Timer();
    EXPECT_TRUE(online.isEmpty());
    EXPECT_TRUE(backend_->Requests().empty());
    core_.Timer1Timer();  // the sixth tick after the reset
    ASSERT_EQ(online.size(), 4);
    // The four signals are read as coming in lane order, so the spy entry at a lane index holds
    // that lane; argument 1 is its online state.
    EXPECT_FALSE(online[kEntry1][1].toBool());  // no address, no camera
    EXPECT_TRUE(online[kExit1][1].toBool());
    EXPECT_EQ(window_->Preview(kExit1)->toolTip(), QString::fromUtf8("在线"));
    EXPECT_EQ(window_->Preview(kEntry1)->toolTip(), QString::fromUtf8("离线"));
    EXPECT_FALSE(backend_->Requests().empty());  // the grid was reloaded
    // RefreshTicks counts the refreshes done. Timer1Active shows the timer is still running after
    // one.
    EXPECT_EQ(core_.RefreshTicks(), 1);
    EXPECT_TRUE(core_.Timer1Active());
}

TEST_F(StationLanesTest, PlateEventsReachTheWindowThreadWithTheirLaneCode) {
    OpenWindow(Address("entry1"));
    ASSERT_TRUE(Connected("exit2"));
    // An event of a camera that has not answered yet is dropped as coming from one offline.
    ASSERT_TRUE(
        WaitUntil([] { return ICE_IPCSDK_GetStatus(StationCore::Camera(kExit2)->ConnectionHandle()) != 0; }));
    QSignalSpy plates(&core_, &StationCore::lanePlate);
    SimPlate plate;
    plate.plate = "闽A12345";
    cameras_.Find("exit2")->SendPlate(plate);
    ASSERT_TRUE(WaitUntil([&] { return plates.size() == 1; }));
    // Argument 0 of lanePlate is the lane code, which is 12 for exit2 here.
    EXPECT_EQ(plates[0][0].toInt(), 12);
}

// Types the text into the field as an input method commits it (Chinese plates are not keys).
void Type(QLineEdit* field, const char* utf8) {
    QInputMethodEvent typed;
    // sendEvent delivers the event synchronously, so the committed text is in the field by the
    // time Type returns.
    typed.setCommitString(QString::fromUtf8(utf8));
    QApplication::sendEvent(field, &typed);
}

// Answers every message box the window opens, keeping its text.
class MessageCatcher {
  public:
    // Polls every 10 ms, and only while an event loop runs, such as the one a modal box starts.
    // Each QMessageBox found is recorded and accepted, so workflows that open boxes do not block
    // the test.
    MessageCatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer_.start();
    }
    QStringList texts;

  private:
    QTimer timer_;
};

TEST_F(StationLanesTest, TheLaneFieldsAndTheManualEntryButtonRunTheWorkflows) {
    OpenWindow(Address("entry1"));
    ASSERT_TRUE(Connected("entry1") && Connected("entry2"));
    ASSERT_TRUE(WaitUntil(
        [] { return ICE_IPCSDK_GetStatus(StationCore::Camera(kEntry1)->ConnectionHandle()) != 0; }));
    Ui::TFrmMain_Tollix& form = window_->Form();
    MessageCatcher messages;

    Type(form.edt_inputPlate, "皖E77001");
    QTest::keyClick(form.edt_inputPlate, Qt::Key_Return);
    // Pressing Return with a plate that is not registered starts automatic polling for it, and the
    // status line reports this.
    EXPECT_EQ(core_.PollPlate(), QString::fromUtf8("皖E77001"));
    EXPECT_EQ(core_.StatusLine(), QString::fromUtf8(" 启动自动轮询 车牌号【皖E77001】"));

    // Selecting all first makes the next commit replace the old plate instead of being added to
    // it.
    form.edt_inputPlate->selectAll();
    Type(form.edt_inputPlate, "苏E9T337");
    // The registered plate stops the polling, prints, and opens one barrier at each of the two
    // entry cameras.
    form.btnInputPlate->click();
    EXPECT_TRUE(core_.PollPlate().isEmpty());
    EXPECT_EQ(form.lbl_inputPlatePrint2->text(), QString::fromUtf8("已打印"));
    EXPECT_TRUE(cameras_.Journal().WaitForCount("barrier opened", 2, 5000));

    Type(form.edt_outputPlate, "闽Z00000");
    QTest::keyClick(form.edt_outputPlate, Qt::Key_Return);
    // The caught texts come in order: the print success box from the entry workflow, then the exit
    // workflow's not-registered box.
    EXPECT_EQ(messages.texts, (QStringList{QString::fromUtf8("车号苏E9T337 打印成功！"),
                                           QString::fromUtf8("车号 闽Z00000 已离场 未登记")}));
}

}  // namespace
}  // namespace gs
