/*
 * Holds which picker sources the device offers, and turns what the user does into calls on the
 * delegate. Both kinds of pick first check that the picker is on screen, then build an
 * ImagePickerInfo and hand it over. Neither pick closes the picker, so that is left to the
 * delegate. A cancel closes it here unless the delegate answers that it has dealt with it.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/ProcessWide.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PhotoLibrary.h"

namespace platform::ui {

namespace {
// The device's picker sources.
struct Sources {
    // Atomic, since availability is read and set without the main-queue check that the user
    // actions make.
    std::atomic<bool> library, camera, album;
    Sources() { restore(); }
    void restore() {  // as a fresh phone has them
        library = true;
        camera = false;
        album = true;
    }
};

std::atomic<bool>& availability(ImagePickerSourceType type) {
    static foundation::ProcessWide<Sources> sources(
        "ui picker sources", [](Sources& s) { s.restore(); }, foundation::ResetOn::MainQueue);
    switch (type) {
        case ImagePickerSourceType::Camera:
            return sources->camera;
        case ImagePickerSourceType::SavedPhotosAlbum:
            return sources->album;
        // Leaves the switch for the return below, which also catches a value outside the enum, so
        // each path yields a reference.
        case ImagePickerSourceType::PhotoLibrary:
            break;
    }
    return sources->library;
}
}  // namespace

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) { return availability(type).load(); }

void ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType type, bool available) {
    availability(type).store(available);
}

bool ImagePickerController::userPick(const std::shared_ptr<Image>& image, const std::string& mediaType) {
    PLATFORM_UI_MAIN_ONLY("ImagePickerController::userPick");
    // The type must be one of mediaTypes_, which starts as "image" alone: a "movie" is refused
    // until setMediaTypes adds it.
    if (!isOnScreen() || std::find(mediaTypes_.begin(), mediaTypes_.end(), mediaType) == mediaTypes_.end())
        return false;
    // Keeps the picker alive through the delegate call, which may drop the last other reference to
    // it.
    auto keep = shared_from_this();
    // No editing takes place: with allowsEditing_ on, the edited image is the very same object as
    // the original.
    ImagePickerInfo info{mediaType, image, allowsEditing_ ? image : nullptr};
    if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    // True means the pick was accepted, even when there was no delegate to receive it.
    return true;
}

bool ImagePickerController::userPickLibraryItem(std::size_t index) {
    PLATFORM_UI_MAIN_ONLY("ImagePickerController::userPickLibraryItem");
    const auto& items = photoLibraryItems();
    // An empty library refuses index 0 too. Unlike userPick, this does not look at mediaTypes_.
    if (!isOnScreen() || sourceType_ == ImagePickerSourceType::Camera || index >= items.size()) return false;
    auto keep = shared_from_this();
    const auto& item = items[index];
    ImagePickerInfo info{item.mediaType, item.image, allowsEditing_ ? item.image : nullptr};
    if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    return true;
}

void ImagePickerController::describeProperties(Properties& out) const {
    ViewController::describeProperties(out);
    out.emplace_back("source", sourceType_ == ImagePickerSourceType::Camera ? "camera" : "library");
    if (sourceType_ == ImagePickerSourceType::Camera) return;
    for (const auto& item : photoLibraryItems()) out.emplace_back("item", item.name + "|" + item.mediaType + "|" + item.colour);
}

bool ImagePickerController::userCancel() {
    PLATFORM_UI_MAIN_ONLY("ImagePickerController::userCancel");
    if (!isOnScreen()) return false;
    auto keep = shared_from_this();
    auto d = delegate();
    // The delegate's default answer is false, so a delegate that does not override the method gets
    // the same closing as no delegate at all.
    if (!d || !d->imagePickerControllerDidCancel(*this)) dismissViewControllerAnimated(true);
    return true;
}

}  // namespace platform::ui
