#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/screens/certification/DMTableHeaderViewDelegate.h"
#include "platform/home/DXCameraView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewDelegate.h"
#include "platform/ui/View.h"

namespace vetrix {

// The view that shows the home framework's camera picture in the console area.
class DMCameraPictureView : public platform::ui::View {
public:
    std::string className() const override { return "CameraView"; }
    std::shared_ptr<platform::home::DXCameraSource> cameraSource() const { return camera_.cameraSource(); }
    void setCameraSource(std::shared_ptr<platform::home::DXCameraSource> source) {
        camera_.setCameraSource(std::move(source));
    }
    // Its source ("stream", "snapshot" or "none") and the picture it shows, so that the front end
    // draws the picture and scripts read it.
    void describeProperties(platform::ui::Properties& out) const override;

private:
    platform::home::DXCameraView camera_;
};

// The console header of the service-test screen: a strip of nine round toolbar buttons over a
// console area that shows either the console text or a camera picture.  It decides nothing: every
// tap goes to the delegate.  Main queue only.
class DMTableHeaderView : public platform::ui::View,
                          public platform::ui::TextViewDelegate {
public:
    static constexpr double kButtonSize = 34;
    static constexpr double kGap = 8;
    static constexpr double kStripHeight = 68;
    static constexpr double kStripHeightWithInset = 88;

    // initWithFrame: the view, then baseInit.
    static std::shared_ptr<DMTableHeaderView> initWithFrame(platform::ui::Rect frame);
    DMTableHeaderView() = default;
    std::string className() const override { return "DMTableHeaderView"; }

    std::shared_ptr<DMTableHeaderViewOptionalMessages> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DMTableHeaderViewOptionalMessages>& delegate) { delegate_ = delegate; }

    // The toolkit's layout, then the button wiring (at every pass).
    void layoutSubviews() override;

    void showStartView();
    void showStopView();
    void showStoppingView();
    void showCertificationMode();
    void showSimpleMode();
    void enableUploadButton();
    void disableUploadButton();

    void textViewDidBeginEditing(platform::ui::TextView& textView) override;

    std::shared_ptr<platform::ui::TextView> outputTextView;
    std::shared_ptr<DMCameraPictureView> cameraView;
    std::shared_ptr<platform::ui::Label> outputLabel;
    std::shared_ptr<platform::ui::Button> addButton, settingsButton, devicesButton, playButton, stopButton, stoppingButton,
        uploadButton, trashButton, shareDMTestResultButton, closeButton;
    std::shared_ptr<platform::ui::View> buttonContainerView;
    std::vector<std::shared_ptr<platform::ui::Constraint>> specificButtonConstraints;
    // The two hairlines, under the strip and under the view.
    std::vector<std::shared_ptr<platform::ui::View>> borderViews;

    static platform::ui::Color greyButtonColor() { return platform::ui::Color::white(0.769); }
    static platform::ui::Color greenButtonColor() { return platform::ui::Color::rgb(0.525, 0.741, 0.431); }
    static platform::ui::Color redButtonColor() { return platform::ui::Color::rgb(0.988, 0.392, 0.302); }

private:
    void baseInit();
    void addConstraintsToButtonContainerView();
    std::shared_ptr<platform::ui::Button> createToolbarButton(const std::string& image,
                                                              const std::string& accessibilityIdentifier);
    void addConstraintsToButtons();
    void addConstraintsToOutputViews();
    void addConstraintsToBorderViews(const std::vector<std::shared_ptr<platform::ui::View>>& views);
    void removeButtonConstraints();
    void addCertModeConstraints();
    void addSimpleModeConstraints();
    void installButtonConstraints(std::vector<std::shared_ptr<platform::ui::Constraint>> constraints);
    void addButtonTargets();

    std::weak_ptr<DMTableHeaderViewOptionalMessages> delegate_;
};

}  // namespace vetrix
