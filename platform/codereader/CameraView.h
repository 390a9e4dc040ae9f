#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform::codereader {

class CameraReader;

// The reader's camera picture.  The simulated camera shows its frames to the reader whose view
// is in a window; the web front end draws it as a box that takes pictures.
class CameraView : public ui::View {
public:
    explicit CameraView(std::weak_ptr<CameraReader> reader) : reader_(std::move(reader)) {}
    std::string className() const override { return "CameraReaderView"; }
    std::shared_ptr<CameraReader> reader() const { return reader_.lock(); }

private:
    std::weak_ptr<CameraReader> reader_;
};

}  // namespace platform::codereader
