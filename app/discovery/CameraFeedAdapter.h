#pragma once

#include "platform/webui/CameraFeed.h"

namespace vetrix {

// The web front end's camera: the simulated camera, its answers as HTTP statuses (409 no camera
// on, 404 no label, 400 a file that is no picture the camera takes).
platform::webui::CameraFeed simulatedCameraFeed();

}  // namespace vetrix
