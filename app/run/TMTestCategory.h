#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vetrix {

// A category of the test-case catalogue as the toolbox lists it: its name and image.
class TMTestCategory {
public:
    // The entry with both set; nothing when either is missing.
    static std::shared_ptr<TMTestCategory> initWithName(const std::optional<std::string>& name,
                                                        const std::optional<std::string>& image);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& icon() const { return icon_; }
    void setIcon(std::string icon) { icon_ = std::move(icon); }

private:
    TMTestCategory(std::string name, std::string icon) : name_(std::move(name)), icon_(std::move(icon)) {}

    std::string name_;
    std::string icon_;
};

}  // namespace vetrix
