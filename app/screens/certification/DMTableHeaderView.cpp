/*
 * Builds the console header in code: a strip of round buttons on top and, below it, an area where
 * a label, a text view and a camera picture lie on the same rectangle. initWithFrame runs
 * baseInit, which creates the views, adds them to their parents and then constrains them, in that
 * order. Horizontal button positions sit in specificButtonConstraints, so the certification and
 * simple modes can swap them while sizes and vertical positions stay put. Taps are wired to the
 * weakly held delegate during layout.
 */
#include "app/screens/certification/DMTableHeaderView.h"

#include "platform/home/DXCameraSnapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/Window.h"

namespace vetrix {

using namespace platform::ui;

// Adds its two entries ahead of the base class's. A source that is not a DXCameraSnapshot is
// reported as "stream", whatever its class; without a source the kind is "none" and the picture
// text is empty.
void DMCameraPictureView::describeProperties(Properties& out) const {
    const auto source = cameraSource();
    const char* kind = !source ? "none"
                       : std::dynamic_pointer_cast<platform::home::DXCameraSnapshot>(source) ? "snapshot"
                                                                                               : "stream";
    out.emplace_back("source", kind);
    out.emplace_back("picture", source ? source->pictureDescription() : std::string());
    View::describeProperties(out);
}

// Creation has two steps because baseInit passes out a shared pointer to the view, which a
// constructor cannot do while no shared pointer owns the object yet. A view made with the plain
// constructor has no subviews, and its button members are null.
std::shared_ptr<DMTableHeaderView> DMTableHeaderView::initWithFrame(Rect frame) {
    auto view = std::make_shared<DMTableHeaderView>();
    view->setFrame(frame);
    view->baseInit();
    return view;
}

void DMTableHeaderView::baseInit() {
    setBackgroundColor(Color::white(0.976));

    buttonContainerView = std::make_shared<View>();
    buttonContainerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The strip joins the view before its constraints are activated, since a constraint needs both
    // of its views in one hierarchy.
    addSubview(buttonContainerView);
    addConstraintsToButtonContainerView();

    addButton = createToolbarButton("plus_lhd", "headerView.button.Add");
    settingsButton = createToolbarButton("settings_lhd", "headerView.button.Settings");
    devicesButton = createToolbarButton("", "headerView.button.Devices");
    devicesButton->setTitle("Devices", ControlState::Normal);
    devicesButton->titleLabel()->setFont(Font::systemFont(10, FontWeight::Semibold));
    playButton = createToolbarButton("play_lhd", "headerView.button.Play");
    stopButton = createToolbarButton("stop_lhd", "Stop Button");
    stoppingButton = createToolbarButton("stop_lhd", "Stopping Button");
    uploadButton = createToolbarButton("share_lhd", "headerView.button.Upload");
    trashButton = createToolbarButton("trash_lhd", "");
    closeButton = createToolbarButton("exit_lhd", "headerView.button.Close");
    shareDMTestResultButton = createToolbarButton("share_lhd", "");
    playButton->setBackgroundColor(greenButtonColor());
    stopButton->setBackgroundColor(redButtonColor());
    // The starting state equals showStartView: of the three buttons that share the centre, only
    // play is visible. Upload starts hidden and disabled; enableUploadButton lifts only the
    // second.
    stopButton->setHidden(true);
    stoppingButton->setHidden(true);
    uploadButton->setHidden(true);
    uploadButton->setEnabled(false);
    for (const auto& button : {addButton, settingsButton, devicesButton, playButton, stopButton, stoppingButton,
                               uploadButton, trashButton, closeButton, shareDMTestResultButton})
        buttonContainerView->addSubview(button);
    // Needs the loop above: these constraints are added to this view and may only name views
    // inside it.
    addConstraintsToButtons();

    cameraView = std::make_shared<DMCameraPictureView>();
    outputTextView = std::make_shared<TextView>();
    outputTextView->setAccessibilityIdentifier("headerView.textView.Console");
    outputLabel = std::make_shared<Label>();
    // Later subviews lie over earlier ones. All three fill the same area, so the white text view
    // covers the "Output" label, and the picture, when visible, lies over both.
    for (const std::shared_ptr<View>& v : {std::static_pointer_cast<View>(outputLabel),
                                           std::static_pointer_cast<View>(outputTextView),
                                           std::static_pointer_cast<View>(cameraView)}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(v);
    }
    addConstraintsToOutputViews();
    // The console shows until a camera test switches to the picture.
    cameraView->setHidden(true);

    outputTextView->setUserInteractionEnabled(true);
    outputTextView->setEditable(false);
    outputTextView->setDelegate(std::dynamic_pointer_cast<TextViewDelegate>(sharedView()));
    outputTextView->setBackgroundColor(Color::whiteColor());
    outputTextView->setTextAlignment(TextAlignment::Left);
    outputTextView->setScrollEnabled(true);
    outputTextView->setFont(Font::systemFont(10, FontWeight::Regular));

    outputLabel->setText("Output");
    outputLabel->setBackgroundColor(Color::white(0.903));
    outputLabel->setTextColor(Color::white(0.773));
    outputLabel->setFont(Font::systemFont(20, FontWeight::Semibold));
    outputLabel->setTextAlignment(TextAlignment::Center);

    for (int i = 0; i < 2; ++i) {
        auto line = std::make_shared<View>();
        line->setBackgroundColor(Color::lightGrayColor());
        line->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(line);
        borderViews.push_back(line);
    }
    addConstraintsToBorderViews(borderViews);
}

void DMTableHeaderView::addConstraintsToButtonContainerView() {
    // The height is chosen once, while the view is built: 88 points when the key window has a top
    // safe-area inset, 68 when it has none or there is no key window yet.
    auto window = Application::shared().keyWindow();
    const bool inset = window && window->windowSafeAreaInsets().top > 0;
    const auto& strip = buttonContainerView;
    Constraint::activateConstraints({
        strip->leftAnchor().constraintEqualToAnchor(leftAnchor()),
        strip->rightAnchor().constraintEqualToAnchor(rightAnchor()),
        strip->topAnchor().constraintEqualToAnchor(topAnchor()),
        strip->heightAnchor().constraintEqualToConstant(inset ? kStripHeightWithInset : kStripHeight),
    });
}

std::shared_ptr<Button> DMTableHeaderView::createToolbarButton(const std::string& image,
                                                               const std::string& accessibilityIdentifier) {
    auto button = Button::withType(ButtonType::Custom);
    // A name without a picture leaves the button without an image. Template mode draws the
    // picture's shape in the tint colour, white, whatever colours the file has.
    if (auto picture = Image::named(image))
        button->setImage(picture->withRenderingMode(ImageRenderingMode::AlwaysTemplate), ControlState::Normal);
    if (!accessibilityIdentifier.empty()) button->setAccessibilityIdentifier(accessibilityIdentifier);
    button->setBackgroundColor(greyButtonColor());
    // Half of 34 is 17, which turns the square button into a circle; clipping keeps the background
    // and picture inside it.
    button->mutableLayer().cornerRadius = kButtonSize / 2;
    button->setClipsToBounds(true);
    button->setTintColor(Color::whiteColor());
    button->titleLabel()->setTextColor(Color::whiteColor());
    button->titleLabel()->setFont(Font::systemFont(17, FontWeight::Semibold));
    button->setImageEdgeInsets(EdgeInsets{4, 4, 4, 4});
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

void DMTableHeaderView::addConstraintsToButtons() {
    // Size and vertical position hold in every mode, so these constraints stay outside
    // specificButtonConstraints and removeButtonConstraints leaves them alone.
    std::vector<std::shared_ptr<Constraint>> fixed;
    for (const auto& button : {addButton, settingsButton, devicesButton, playButton, stopButton, stoppingButton,
                               uploadButton, trashButton, closeButton, shareDMTestResultButton}) {
        fixed.push_back(button->widthAnchor().constraintEqualToConstant(kButtonSize));
        fixed.push_back(button->heightAnchor().constraintEqualToConstant(kButtonSize));
        // The centre lies 8 points below the strip's centre. In the 68-point strip that is 34 + 8
        // = 42, so a button spans 25 to 59; in the 88-point strip it spans 35 to 69.
        fixed.push_back(button->centerYAnchor().constraintEqualToAnchor(buttonContainerView->centerYAnchor(), kGap));
    }
    // The devices button always sits right of the settings button.
    fixed.push_back(devicesButton->leftAnchor().constraintEqualToAnchor(settingsButton->rightAnchor(), kGap));
    addConstraints(fixed);

    auto margins = buttonContainerView->layoutMarginsGuide();
    // The initial layout, in place until a mode method replaces it. Add and upload share the left
    // margin, and play, stop and stopping share the centre, so both groups rely on the hidden
    // flags to avoid drawing over each other. Buttons on the right chain leftwards from close,
    // hence the negative gaps.
    installButtonConstraints({
        addButton->leftAnchor().constraintEqualToAnchor(margins->leftAnchor()),
        uploadButton->leftAnchor().constraintEqualToAnchor(margins->leftAnchor()),
        settingsButton->leftAnchor().constraintEqualToAnchor(addButton->rightAnchor(), kGap),
        closeButton->rightAnchor().constraintEqualToAnchor(margins->rightAnchor()),
        trashButton->rightAnchor().constraintEqualToAnchor(closeButton->leftAnchor(), -kGap),
        shareDMTestResultButton->rightAnchor().constraintEqualToAnchor(trashButton->leftAnchor(), -kGap),
        playButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        stopButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        stoppingButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
    });
}

void DMTableHeaderView::addConstraintsToOutputViews() {
    std::vector<std::shared_ptr<Constraint>> all;
    for (const std::shared_ptr<View>& v : {std::static_pointer_cast<View>(outputLabel),
                                           std::static_pointer_cast<View>(outputTextView),
                                           std::static_pointer_cast<View>(cameraView)}) {
        all.push_back(v->topAnchor().constraintEqualToAnchor(buttonContainerView->bottomAnchor()));
        all.push_back(v->bottomAnchor().constraintEqualToAnchor(bottomAnchor()));
        all.push_back(v->leftAnchor().constraintEqualToAnchor(leftAnchor()));
        all.push_back(v->rightAnchor().constraintEqualToAnchor(rightAnchor()));
    }
    addConstraints(all);
}

void DMTableHeaderView::addConstraintsToBorderViews(const std::vector<std::shared_ptr<View>>& views) {
    std::vector<std::shared_ptr<Constraint>> all;
    for (std::size_t i = 0; i < views.size(); ++i) {
        const auto& line = views[i];
        all.push_back(line->heightAnchor().constraintEqualToConstant(0.5));
        all.push_back(line->widthAnchor().constraintEqualToAnchor(widthAnchor()));
        all.push_back(line->leftAnchor().constraintEqualToAnchor(leftAnchor()));
        // Even index: under the strip; odd index: just below the view.
        all.push_back(i % 2 == 0 ? line->topAnchor().constraintEqualToAnchor(buttonContainerView->bottomAnchor())
                                 : line->topAnchor().constraintEqualToAnchor(bottomAnchor()));
    }
    addConstraints(all);
}

// Stores the set before adding it, so that removeButtonConstraints can find it later. The previous
// set has to be removed first: overwriting the list drops this class's record of it, while its
// constraints would stay on the view and compete with the new ones.
void DMTableHeaderView::installButtonConstraints(std::vector<std::shared_ptr<Constraint>> constraints) {
    specificButtonConstraints = std::move(constraints);
    addConstraints(specificButtonConstraints);
}

void DMTableHeaderView::removeButtonConstraints() { removeConstraints(specificButtonConstraints); }

// Add is hidden in this mode, so settings takes over the left margin instead of following the add
// button. The buttons hidden by showCertificationMode get no horizontal constraint here.
void DMTableHeaderView::addCertModeConstraints() {
    auto margins = buttonContainerView->layoutMarginsGuide();
    installButtonConstraints({
        settingsButton->leftAnchor().constraintEqualToAnchor(margins->leftAnchor()),
        playButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        stopButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        stoppingButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        closeButton->rightAnchor().constraintEqualToAnchor(margins->rightAnchor()),
    });
}

// Close is hidden in this mode but still takes part in layout, so trash sits one button and one
// gap, 34 + 8 = 42 points, in from the right margin. Upload is left out of this set.
void DMTableHeaderView::addSimpleModeConstraints() {
    auto margins = buttonContainerView->layoutMarginsGuide();
    installButtonConstraints({
        addButton->leftAnchor().constraintEqualToAnchor(margins->leftAnchor()),
        settingsButton->leftAnchor().constraintEqualToAnchor(addButton->rightAnchor(), kGap),
        playButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        stopButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        stoppingButton->centerXAnchor().constraintEqualToAnchor(buttonContainerView->centerXAnchor()),
        shareDMTestResultButton->rightAnchor().constraintEqualToAnchor(trashButton->leftAnchor(), -kGap),
        trashButton->rightAnchor().constraintEqualToAnchor(closeButton->leftAnchor(), -kGap),
        closeButton->rightAnchor().constraintEqualToAnchor(margins->rightAnchor()),
    });
}

// Wiring waits for layout because the delegate can only be set after initWithFrame returns. A
// delegate set later is picked up at the next layout pass.
void DMTableHeaderView::layoutSubviews() {
    View::layoutSubviews();
    addButtonTargets();
}

// The three state methods each set all three flags, so they can be called in any order and exactly
// one of the centred buttons is visible afterwards.
void DMTableHeaderView::showStartView() {
    playButton->setHidden(false);
    stopButton->setHidden(true);
    stoppingButton->setHidden(true);
}

void DMTableHeaderView::showStopView() {
    playButton->setHidden(true);
    stopButton->setHidden(false);
    stoppingButton->setHidden(true);
}

void DMTableHeaderView::showStoppingView() {
    playButton->setHidden(true);
    stopButton->setHidden(true);
    stoppingButton->setHidden(false);
}

// The old set must go before the new one comes in, or settings would be tied both to the left
// margin and to the add button. No method of this class shows the four hidden buttons again.
void DMTableHeaderView::showCertificationMode() {
    for (const auto& b : {uploadButton, addButton, trashButton, shareDMTestResultButton}) b->setHidden(true);
    removeButtonConstraints();
    addCertModeConstraints();
    setNeedsUpdateConstraints();
}

void DMTableHeaderView::showSimpleMode() {
    closeButton->setHidden(true);
    removeButtonConstraints();
    addSimpleModeConstraints();
    setNeedsUpdateConstraints();
}

void DMTableHeaderView::enableUploadButton() {
    uploadButton->setBackgroundColor(greenButtonColor());
    uploadButton->setEnabled(true);
}

void DMTableHeaderView::disableUploadButton() {
    uploadButton->setBackgroundColor(greyButtonColor());
    uploadButton->setEnabled(false);
}

// Gives up focus as soon as editing begins, so the console does not keep the keyboard. The call
// arrives because baseInit makes this view the text view's delegate.
void DMTableHeaderView::textViewDidBeginEditing(TextView& textView) { textView.resignFirstResponder(); }

void DMTableHeaderView::addButtonTargets() {
    auto target = delegate();
    if (!target) return;
    constexpr auto kTouchUpInside = ControlEvent::TouchUpInside;
    // A delegate that implements only the optional interface skips this block and can still
    // receive the two messages below.
    if (auto conforming = std::dynamic_pointer_cast<DMTableHeaderViewDelegate>(target)) {
        using D = DMTableHeaderViewDelegate;
        addButton->addTarget(conforming, &D::domoraPlusButtonTapped, kTouchUpInside);
        settingsButton->addTarget(conforming, &D::domoraSettingsButtonTapped, kTouchUpInside);
        devicesButton->addTarget(conforming, &D::domoraDevicesButtonTapped, kTouchUpInside);
        playButton->addTarget(conforming, &D::domoraStartButtonTapped, kTouchUpInside);
        stopButton->addTarget(conforming, &D::domoraStopButtonTapped, kTouchUpInside);
        trashButton->addTarget(conforming, &D::domoraTrashButtonTapped, kTouchUpInside);
        closeButton->addTarget(conforming, &D::domoraCloseButtonTapped, kTouchUpInside);
        shareDMTestResultButton->addTarget(conforming, &D::domoraShareButtonTapped, kTouchUpInside);
    }
    using O = DMTableHeaderViewOptionalMessages;
    if (target->respondsToUploadButtonTapped())
        uploadButton->addTarget(target, &O::domoraUploadButtonTapped, kTouchUpInside);
    if (target->respondsToStoppingButtonTapped())
        stoppingButton->addTarget(target, &O::domoraStoppingButtonTapped, kTouchUpInside);
}

}  // namespace vetrix
