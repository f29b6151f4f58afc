#pragma once

#include "app/core/StationPrompts.h"
#include "delivery/DeliveryNotePrint.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

namespace Ui {
class TFrmMain_Tollix;
}

namespace gs {

class CameraPreview;
class StationCore;
class StatusField;
class StringGridView;
class TFrmConfig_tollix;
class TFrmDeliverList_ship;
class TFrmLedger;

// The station's main window: shows the core's state and forwards the
// operator's actions to it.
class TFrmMain_Tollix : public QMainWindow, public StationPrompts {
    Q_OBJECT
  public:
    explicit TFrmMain_Tollix(StationCore& core, QWidget* parent = nullptr);
    ~TFrmMain_Tollix() override;

    // A second start of the station asks the running one to come forward.
    void BringToFront();

    // F1: the settings dialog, once the step under way ended (it is no step
    // itself; confirming it is). The hook lets tests drive the dialog before it runs.
    void OpenSettings();
    void SetSettingsDialogHook(std::function<void(TFrmConfig_tollix&)> hook) {
        dialogHook_ = std::move(hook);
    }
    // 补打送货单: the delivery-note list window, modal, made for this opening,
    // once the step under way ended; steps go on while it is open.
    // The hook lets tests drive the window instead of its own event loop.
    void BtnDeliverListClick();
    void SetDeliverListHook(std::function<void(TFrmDeliverList_ship&)> hook) {
        deliverListHook_ = std::move(hook);
    }
    // 通行记录 (also F9): the ledger window, modal, made for this opening, once
    // the step under way ended; steps go on while it is open. The hook lets
    // tests drive the window instead of its own event loop.
    void BtnLedgerClick();
    void SetLedgerHook(std::function<void(TFrmLedger&)> hook) { ledgerHook_ = std::move(hook); }

    // StationPrompts
    void ShowMessage(const QString& text) override;
    void SetBusy(bool busy) override;

    StatusField* FieldStatus1() const { return fieldStatus1_; }
    StatusField* FieldStatus2() const { return fieldStatus2_; }
    StatusField* MessageField() const { return edtMsg_; }
    StringGridView* Grid() const;
    CameraPreview* Preview(int lane) const { return previews_[static_cast<size_t>(lane)]; }
    int LeftPanelWidth() const;
    Ui::TFrmMain_Tollix& Form() { return *ui_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RunSettingsDialog();
    void RunDeliverList();
    void RunLedger();
    void FormCreate();
    void SetUpGrid();
    void ConnectCore();
    void FormClose();
    void FormKeyDown(int key);
    void SetLeftPanelWidth(int width);
    int ScreenWidth() const;
    void ShowCurrentRow();
    void rzpnl_cameraResize();
    void rzpnl_inputResize();
    void rzpnl_outputResize();
    void LayoutLaneHalf(QWidget* half, QWidget* strip, QWidget* camera1, QWidget* camera2);

    StationCore& core_;
    std::unique_ptr<Ui::TFrmMain_Tollix> ui_;
    StatusField* fieldStatus1_ = nullptr;
    StatusField* fieldStatus2_ = nullptr;
    StatusField* edtMsg_ = nullptr;
    std::array<CameraPreview*, 4> previews_{};
    std::function<void(TFrmConfig_tollix&)> dialogHook_;
    std::function<void(TFrmDeliverList_ship&)> deliverListHook_;
    std::function<void(TFrmLedger&)> ledgerHook_;
    CachedPictures pictures_;
    int busyDepth_ = 0;
    bool closeHeld_ = false;       // a close waits for the step under way
    int designedLeftWidth_ = 600;  // the width set last, until the window is laid out
};

// The program's name and font, set once after the application object exists.
// The name is not made a display name, which platforms would append to every
// window caption.
void SetUpStationApplication();

// The live pictures keep at least this width beside the grid panel.
inline constexpr int kMinPictureAreaWidth = 400;

// The grid panel's width for a stored width on a screen: never below the
// designed 600, and never so wide that the pictures lose their minimum width.
int UsableLeftPanelWidth(int width, int screenWidth);

// Half of a length rounded to the nearest pixel, a half pixel to the even neighbour.
int HalfRoundedEven(int length);

}  // namespace gs
