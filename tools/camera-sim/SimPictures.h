#pragma once

#include <string>

namespace gs {

// JPEG pictures of the simulated cameras, drawn on the fly. Texts are UTF-8
// and drawn with the WenQuanYi Zen Hei font when it is installed (boxes
// stand in for the characters otherwise).

// The lane scene with the vehicle's plate in the middle.
std::string MakeScenePicture(const std::string& cameraName, const std::string& plate,
                             const std::string& colour);
// The plate close-up: the plate text on a plate of its colour.
std::string MakePlatePicture(const std::string& plate, const std::string& colour);
// A licence card for the backend simulator's picture addresses: a title
// (驾驶证 or 行驶证) and the picture's name on a card.
std::string MakeLicencePicture(const std::string& title, const std::string& name);
// A live frame: the camera's name and a caption (the time) on an empty lane.
std::string MakePreviewPicture(const std::string& cameraName, const std::string& caption);

}  // namespace gs
