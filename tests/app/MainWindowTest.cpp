/*
 * Widget tests of the main window built over a station core. The status bar's three fields follow
 * the core's status line and operator text, and a click on the first field asks for the settings
 * dialog. The left panel's stored width and the user number are read from the settings file when
 * the window is built, and are written back when it closes. The camera frames split their area's
 * height and width with HalfRoundedEven.
 */
#include "TempAppDir.h"
#include "app/core/StationCore.h"
#include "app/ui/StatusField.h"
#include "app/ui/TFrmMain_Tollix.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>

namespace gs {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    // Declared before core_, so the temporary folder is built before the core and destroyed after
    // it.
    test::TempAppDir dir_;
    StationCore core_;
};

TEST_F(MainWindowTest, StatusBarHasItsThreeFields) {
    TFrmMain_Tollix window(core_);
    EXPECT_EQ(window.FieldStatus1()->Text(), QString::fromUtf8("F1系统配置"));
    EXPECT_EQ(window.FieldStatus1()->objectName(), "RzFieldStatus1");
    EXPECT_EQ(window.FieldStatus2()->objectName(), "RzFieldStatus2");
    EXPECT_EQ(window.MessageField()->objectName(), "Edt_msg");

    // No call is made on the window, so its fields must follow these core changes by themselves.
    core_.SetStatusLine(QString::fromUtf8("登记成功"));
    core_.SetOperatorText(QString::fromUtf8("张三"));
    EXPECT_EQ(window.MessageField()->Text(), QString::fromUtf8("登记成功"));
    EXPECT_EQ(window.FieldStatus2()->Text(), QString::fromUtf8("张三"));

    QSignalSpy settings(&window, &TFrmMain_Tollix::settingsRequested);
    QTest::mouseClick(window.FieldStatus1(), Qt::LeftButton);
    EXPECT_EQ(settings.size(), 1);
}

TEST_F(MainWindowTest, StoredPanelWidthIsRestoredAndSavedAtClose) {
    test::WriteFile(dir_.File("bin/FormLayout.ini"), "[FRMMAIN_TOLLIX]\r\nRZPNL_LEFT=750\r\nUSERNO=7\r\n");
    TFrmMain_Tollix window(core_);
    window.resize(1442, 800);
    window.show();
    // Panel widths are checked only after the window is exposed and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.LeftPanelWidth(), 750);
    EXPECT_EQ(core_.Settings().userNo, "7");
    // Closing saves the settings. Keys that were absent from the file, such as PRINTFLAG, are
    // written with an empty value.
    window.close();
    const std::string ini = test::ReadFile(dir_.File("bin/FormLayout.ini"));
    EXPECT_NE(ini.find("RZPNL_LEFT=750\r\n"), std::string::npos);
    EXPECT_NE(ini.find("USERNO=7\r\n"), std::string::npos);
    EXPECT_NE(ini.find("PRINTFLAG=\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, CameraAreaIsSplitIntoHalves) {
    TFrmMain_Tollix window(core_);
    window.resize(1442, 801);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* area = window.findChild<QFrame*>("rzpnl_camera");
    auto* input = window.findChild<QFrame*>("rzpnl_input");
    auto* output = window.findChild<QFrame*>("rzpnl_output");
    auto* camera1 = window.findChild<QFrame*>("rzpnl_inputCamera");
    auto* camera2 = window.findChild<QFrame*>("rzpnl_inputCamera2");
    ASSERT_TRUE(area && input && output && camera1 && camera2);
    EXPECT_EQ(input->height() + output->height(), area->height());
    EXPECT_EQ(output->height(), HalfRoundedEven(area->height()));
    // The 30 pixels are taken off the input frame's width before the rest is halved between the
    // two cameras.
    EXPECT_EQ(30 + camera1->width() + camera2->width(), input->width());
    EXPECT_EQ(camera1->width(), HalfRoundedEven(input->width() - 30));
}

TEST(HalfRoundedEven, HalfPixelGoesToTheEvenNeighbour) {
    EXPECT_EQ(HalfRoundedEven(100), 50);
    EXPECT_EQ(HalfRoundedEven(101), 50);  // 50.5 -> 50
    EXPECT_EQ(HalfRoundedEven(103), 52);  // 51.5 -> 52
}

}  // namespace
}  // namespace gs

int main(int argc, char** argv) {
    // Widget tests never need a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before any test builds a widget, and after the platform variable
    // is chosen.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
