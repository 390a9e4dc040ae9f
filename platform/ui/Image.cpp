/*
 * Keeps a process-wide, mutex-guarded registry of image names and resource folders, and makes
 * images from it or from raw RGBA pixels. Image::named tries registered names first and then the
 * folders in the order they were added, while resourceFile searches the folders alone and returns
 * a path. Pixel buffers are const and shared, so a copy with another rendering mode costs no pixel
 * copy.
 */
#include "platform/ui/Image.h"

#include "platform/foundation/ProcessWide.h"
#include "platform/ui/JpegEncoder.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform::ui {

namespace {
struct ImageRegistry {
    std::mutex m;
    std::map<std::string, Size> names;
    std::vector<std::filesystem::path> folders;
};
ImageRegistry& imageRegistry() {
    // The reset hook ignores its argument, because resetRegistry fetches the registry again and
    // locks it. The hook must not run while the mutex is held.
    static foundation::ProcessWide<ImageRegistry> r(
        "ui image names", [](ImageRegistry&) { Image::resetRegistry(); }, foundation::ResetOn::MainQueue);
    return *r;
}
// A separator could lead out of the folder the name is joined to: "../a" is refused, "a.b" passes.
bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}
}  // namespace

Image::Image(std::string name, Size size, ImageRenderingMode mode) : name_(std::move(name)), size_(size), mode_(mode) {}

std::shared_ptr<Image> Image::named(const std::string& name) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.m);
    // Registered names skip the plain-name check, so one containing a slash is still found.
    if (auto it = r.names.find(name); it != r.names.end()) return std::make_shared<Image>(name, it->second);
    // Names come from catalogues and other data: only a plain file name is looked up.
    if (!plainName(name)) return nullptr;
    for (const auto& folder : r.folders) {
        for (const char* suffix : {"", ".png", "@2x.png", ".jpg", ".pdf"}) {
            std::error_code ec;
            const auto path = folder / (name + suffix);
            // The error code overload does not throw, so a path that cannot be examined counts as
            // absent. The file is not opened, hence the fixed size.
            if (std::filesystem::is_regular_file(path, ec)) return std::make_shared<Image>(name, Size{24, 24});
        }
    }
    return nullptr;
}

std::optional<std::filesystem::path> Image::resourceFile(const std::string& name) {
    if (!plainName(name)) return std::nullopt;
    auto& r = imageRegistry();
    std::lock_guard lock(r.m);
    for (const auto& folder : r.folders) {
        for (const char* suffix : {"", ".png", "@2x.png", ".jpg"}) {
            std::error_code ec;
            auto path = folder / (name + suffix);
            const auto ext = path.extension();
            // With only "doc.pdf" in the folders, named("doc") gives an image but this search
            // gives nothing.
            if ((ext == ".png" || ext == ".jpg") && std::filesystem::is_regular_file(path, ec)) return path;
        }
    }
    return std::nullopt;
}

void Image::registerNamed(const std::string& name, Size size) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.m);
    // Registering a name again replaces its size.
    r.names[name] = size;
}

void Image::addResourceFolder(const std::filesystem::path& folder) {
    auto& r = imageRegistry();
    std::lock_guard lock(r.m);
    r.folders.push_back(folder);
}

void Image::resetRegistry() {
    auto& r = imageRegistry();
    std::lock_guard lock(r.m);
    r.names.clear();
    r.folders.clear();
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    auto image = std::make_shared<Image>(name_, size_, mode);
    image->pixelWidth_ = pixelWidth_;
    image->pixelHeight_ = pixelHeight_;
    image->pixels_ = pixels_;
    return image;
}

std::shared_ptr<Image> Image::withPixels(std::string name, int width, int height, std::vector<std::uint8_t> rgba) {
    // The division comes first so that the product after it cannot overflow. The product then
    // catches bytes the division rounds away: for 2 by 2, 17 bytes pass the first test and fail
    // the second, which wants 16.
    if (width <= 0 || height <= 0 ||
        rgba.size() / 4 / static_cast<std::size_t>(width) != static_cast<std::size_t>(height) ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return nullptr;
    auto image =
        std::make_shared<Image>(std::move(name), Size{static_cast<double>(width), static_cast<double>(height)});
    image->pixelWidth_ = width;
    image->pixelHeight_ = height;
    image->pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    return image;
}

std::optional<foundation::Data> Image::jpegData(double compressionQuality) const {
    // Images made from a name alone carry no pixels and give nothing here.
    if (!pixels_) return std::nullopt;
    return encodeJpeg(*pixels_, pixelWidth_, pixelHeight_, compressionQuality);
}

}  // namespace platform::ui
