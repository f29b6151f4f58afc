#pragma once

// The settings dialog's page of camera connections: where bridged cameras
// push to, and per camera whether it speaks the camera protocol or is made
// of standard parts, with those parts' addresses and the JSON mapping of its
// pushes. It only edits; the dialog fills it and takes the values back.
// Window thread only.

#include "app/core/StationSettings.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace gs {

class CameraBridgePage : public QWidget {
    Q_OBJECT
  public:
    explicit CameraBridgePage(QWidget* parent = nullptr);

    void FillFrom(const StationSettings& settings);
    void TakeInto(StationSettings& settings) const;

  private:
    struct CameraFields {
        QComboBox* kind = nullptr;
        QLineEdit* pushFrom = nullptr;
        QLineEdit* mapPlate = nullptr;
        QLineEdit* mapColour = nullptr;
        QLineEdit* mapTime = nullptr;
        QLineEdit* mapPicture = nullptr;
        QLineEdit* mapPlatePicture = nullptr;
        QLineEdit* rtsp = nullptr;
        QLineEdit* relay = nullptr;
        QSpinBox* pulseMs = nullptr;
        QLineEdit* board = nullptr;
        QSpinBox* onlineSeconds = nullptr;
    };

    QWidget* MakeCameraTab(CameraFields& fields, const QString& camera);
    // Parts' fields are only of use for a bridged camera.
    static void ShowKind(const CameraFields& fields);

    QSpinBox* pushPort_ = nullptr;
    QLineEdit* pushBind_ = nullptr;
    std::array<CameraFields, kLaneCount> cameras_{};
};

}  // namespace gs
