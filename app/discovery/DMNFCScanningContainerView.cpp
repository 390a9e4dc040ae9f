/*
 * Builds and drives the content of the NFC scanning screen. A registered builder lays out the
 * label, tag picture and scanner glyph and stores them in the container's weak outlets;
 * loadContent instantiates it with the container as owner and adds the first view returned.
 * Registration has to come before a container is created, or the container stays empty. Later
 * calls reach the views through the outlets and skip what is missing.
 */
#include "app/discovery/DMNFCScanningContainerView.h"

#include "app/discovery/DMNFCScannerView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/Label.h"

namespace vetrix {

using namespace platform::ui;

namespace {

using Container = DMNFCScanningContainerView;

// The content: the instruction at the top, the tag picture below it, the glyph beside the picture.
std::vector<std::shared_ptr<View>> buildContainer(const std::shared_ptr<Responder>& owner) {
    auto container = std::dynamic_pointer_cast<Container>(owner);
    // An owner of another type still gets a laid-out view, at a fallback size, but no outlets are
    // connected.
    const Rect bounds = container ? container->bounds() : Rect(0, 0, 350, 400);
    const double width = bounds.size.width;
    auto root = std::make_shared<View>(bounds);
    auto description = std::make_shared<Label>();
    description->setFrame(Rect(0, 0, width, 72));
    description->setNumberOfLines(0);
    description->setTextAlignment(TextAlignment::Center);
    description->setFont(Font::systemFont(17, FontWeight::Regular));
    description->setText(Container::kScanText);
    description->setAccessibilityIdentifier("nfcscan.description");
    const double picture = 120;
    const double top = 96;
    auto tag = std::make_shared<ImageView>(Image::named(Container::kTagImageName));
    // The pictures sit either side of the centre with a gap of 20: at width 350 the tag spans 45
    // to 165 and the glyph 185 to 275. Both are centred vertically at 156.
    tag->setFrame(Rect(width / 2 - picture - 10, top, picture, picture));
    tag->setAccessibilityIdentifier("nfcscan.tag");
    auto glyph = std::make_shared<DMNFCScannerView>(Rect(width / 2 + 10, top + 10, 90, 100));
    glyph->setAccessibilityIdentifier("nfcscan.glyph");
    root->addSubview(description);
    root->addSubview(tag);
    root->addSubview(glyph);
    if (container) {
        container->descriptionLabel = description;
        container->nfcTagImageView = tag;
        container->scannerAnimationView = glyph;
    }
    return {root};
}

}  // namespace

void registerNFCScanningContainerDescription() {
    InterfaceDescription::registerNamed(DMNFCScanningContainerView::kDescriptionName, buildContainer);
}

std::shared_ptr<DMNFCScanningContainerView> DMNFCScanningContainerView::initWithFrame(Rect frame) {
    auto view = std::make_shared<DMNFCScanningContainerView>(frame);
    // Loading waits until make_shared has returned, since a constructor has no shared_ptr to
    // itself to pass as owner.
    view->loadContent();
    return view;
}

std::shared_ptr<DMNFCScanningContainerView> DMNFCScanningContainerView::createWithType(std::uint64_t type, Rect frame) {
    auto view = initWithFrame(frame);
    view->setType(type);
    return view;
}

void DMNFCScanningContainerView::loadContent() {
    auto description = InterfaceDescription::named(kDescriptionName);
    if (!description) return;
    auto top = description->instantiate(sharedView());
    if (top.empty()) return;
    top.front()->setAutoresizingMask(kContentResizingMask);
    addSubview(top.front());
}

void DMNFCScanningContainerView::setType(std::uint64_t type) {
    // Stored before the label check, so type() reports the new value even without a label, or for
    // a type such as 2 that leaves the text unchanged.
    type_ = type;
    auto label = descriptionLabel.lock();
    if (!label) return;
    if (type == 0) label->setText(kScanText);
    else if (type == 1) label->setText(kWriteText);
}

void DMNFCScanningContainerView::beginScan() {
    if (auto glyph = scannerAnimationView.lock()) glyph->startAnimating();
}

void DMNFCScanningContainerView::scanSuccessful() {
    if (auto glyph = scannerAnimationView.lock()) glyph->stopAnimating();
    auto tag = nfcTagImageView.lock();
    if (!tag) return;
    auto filled = std::make_shared<ImageView>(Image::named(kFilledTagImageName));
    filled->setAlpha(0);
    // The overlay is a child of the tag view, so it takes the tag's bounds; the tag's frame would
    // shift it by the tag's own offset.
    filled->setFrame(tag->bounds());
    tag->addSubview(filled);
    View::animate(1.0, [filled] { filled->setAlpha(1); });
}

}  // namespace vetrix
