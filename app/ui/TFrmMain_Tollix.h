#pragma once

#include <QMainWindow>

#include <memory>

namespace Ui {
class TFrmMain_Tollix;
}

namespace gs {

class StationCore;
class StatusField;

// The station's main window: shows the core's state and forwards the
// operator's actions to it.
class TFrmMain_Tollix : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFrmMain_Tollix(StationCore& core, QWidget* parent = nullptr);
    ~TFrmMain_Tollix() override;

    // A second start of the station asks the running one to come forward.
    void BringToFront();

    StatusField* FieldStatus1() const { return fieldStatus1_; }
    StatusField* FieldStatus2() const { return fieldStatus2_; }
    StatusField* MessageField() const { return edtMsg_; }
    int LeftPanelWidth() const;

  signals:
    void settingsRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void FormClose();
    void SetLeftPanelWidth(int width);
    void rzpnl_cameraResize();
    void rzpnl_inputResize();
    void rzpnl_outputResize();
    void LayoutLaneHalf(QWidget* half, QWidget* strip, QWidget* camera1, QWidget* camera2);

    StationCore& core_;
    std::unique_ptr<Ui::TFrmMain_Tollix> ui_;
    StatusField* fieldStatus1_ = nullptr;
    StatusField* fieldStatus2_ = nullptr;
    StatusField* edtMsg_ = nullptr;
};

// Half of a length rounded to the nearest pixel, a half pixel to the even neighbour.
int HalfRoundedEven(int length);

}  // namespace gs
