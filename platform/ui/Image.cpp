#include "platform/ui/Image.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform::ui {

namespace {
struct Registry {
    std::mutex m;
    std::map<std::string, Size> names;
    std::vector<std::filesystem::path> folders;
};
Registry& registry() {
    static Registry r;
    return r;
}
bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}
}  // namespace

Image::Image(std::string name, Size size, ImageRenderingMode mode) : name_(std::move(name)), size_(size), mode_(mode) {}

std::shared_ptr<Image> Image::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    if (auto it = r.names.find(name); it != r.names.end()) return std::make_shared<Image>(name, it->second);
    // Names come from catalogues and other data: only a plain file name is looked up.
    if (!plainName(name)) return nullptr;
    for (const auto& folder : r.folders) {
        for (const char* suffix : {"", ".png", "@2x.png", ".jpg", ".pdf"}) {
            std::error_code ec;
            const auto path = folder / (name + suffix);
            if (std::filesystem::is_regular_file(path, ec)) return std::make_shared<Image>(name, Size{24, 24});
        }
    }
    return nullptr;
}

void Image::registerNamed(const std::string& name, Size size) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.names[name] = size;
}

void Image::addResourceFolder(const std::filesystem::path& folder) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.folders.push_back(folder);
}

void Image::resetRegistry() {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.names.clear();
    r.folders.clear();
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    return std::make_shared<Image>(name_, size_, mode);
}

}  // namespace platform::ui
