#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace vetrix {

class DMNFCScannerView;

// The content of the NFC scanning screen, loaded from the interface description of its own name:
// the instruction for the scan's type, the tag picture and the scanner glyph.  Main queue only.
class DMNFCScanningContainerView : public platform::ui::View {
public:
    static constexpr const char* kDescriptionName = "DMNFCScanningContainerView";
    static constexpr const char* kScanText =
        "Position your Kelvos Controller at the designated coordinates to scan the NFC tag.";
    static constexpr const char* kWriteText =
        "Position your Kelvos Controller at the designated coordinates to write to the NFC tag.";
    static constexpr const char* kTagImageName = "NFC";
    static constexpr const char* kFilledTagImageName = "NFC - Filled";
    // Flexible width and height.
    static constexpr std::uint32_t kContentResizingMask = 18;

    // initWithFrame: a view of that frame holding the description's first top-level view, which
    // follows its size.
    static std::shared_ptr<DMNFCScanningContainerView> initWithFrame(platform::ui::Rect frame);
    // createWithType:andFrame:
    static std::shared_ptr<DMNFCScanningContainerView> createWithType(std::uint64_t type, platform::ui::Rect frame);

    explicit DMNFCScanningContainerView(platform::ui::Rect frame) : View(frame) {}
    std::string className() const override { return "DMNFCScanningContainerView"; }

    std::uint64_t type() const { return type_; }
    // 0 scan, 1 write: the instruction follows; any other type leaves it as it is.
    void setType(std::uint64_t type);
    // Starts the glyph's cycle.
    void beginScan();
    // Stops the glyph after its pass and fades the filled tag picture in over the tag picture.
    void scanSuccessful();

    // Outlets, connected by the interface description.
    std::weak_ptr<platform::ui::Label> descriptionLabel;
    std::weak_ptr<platform::ui::ImageView> nfcTagImageView;
    std::weak_ptr<DMNFCScannerView> scannerAnimationView;

private:
    // Loads the description with this view as owner and adds its first top-level view.
    void loadContent();
    std::uint64_t type_ = 0;
};

// Registers the content's interface description.
void registerNFCScanningContainerDescription();

}  // namespace vetrix
