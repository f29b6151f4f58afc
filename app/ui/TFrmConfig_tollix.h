#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TFrmConfig_tollix;
}

namespace gs {

struct StationSettings;
class CameraBridgePage;
class StatusServerPage;

// The settings dialog (F1). It only edits: the main window fills it from the
// settings and takes the values back when it was confirmed. Confirming needs
// a backend that accepts the entered account.
class TFrmConfig_tollix : public QDialog {
    Q_OBJECT
  public:
    // Tests a login (address, user number, plain password) without storing anything.
    using LoginTest = std::function<bool(const std::string&, const std::string&, const std::string&)>;
    // Shows a modal message; tests replace it.
    using Messenger = std::function<void(QWidget* parent, const QString& text)>;

    TFrmConfig_tollix(LoginTest loginTest, QWidget* parent = nullptr);
    ~TFrmConfig_tollix() override;

    void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }

    void FillFrom(const StationSettings& settings);
    void TakeInto(StationSettings& settings) const;
    bool Confirmed() const { return confirmed_; }

    void BtnThreeClick();
    void BtnCancleClick();

    Ui::TFrmConfig_tollix& Form() { return *ui_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The tab of the plate matching option.
    QWidget* MakeMatchingPage();
    // The tab of the duplicate window in time.
    QWidget* MakeRepeatedReadPage();

    std::unique_ptr<Ui::TFrmConfig_tollix> ui_;
    LoginTest loginTest_;
    Messenger messenger_;
    CameraBridgePage* cameraPage_ = nullptr;  // owned by the dialog's tabs
    StatusServerPage* statusPage_ = nullptr;  // likewise
    QCheckBox* matchTolerance_ = nullptr;     // likewise
    QSpinBox* dupSeconds_ = nullptr;          // likewise
    bool confirmed_ = false;
};

}  // namespace gs
