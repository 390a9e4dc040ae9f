#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace vetrix {

// A test case of the catalogue: its name, shown name, image, usage, category and its steps as read
// (step dictionaries with "apiName").  Only the name is required; the other fields may be absent.
class TMTestCase {
public:
    // The entry with all six set; nothing when the name is missing.
    static std::shared_ptr<TMTestCase> initWithName(const std::optional<std::string>& name,
                                                    std::optional<std::string> display, std::optional<std::string> icon,
                                                    std::optional<std::string> usage,
                                                    std::optional<std::string> category,
                                                    std::optional<platform::foundation::Array> steps);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::optional<std::string>& display() const { return display_; }
    void setDisplay(std::optional<std::string> display) { display_ = std::move(display); }
    const std::optional<std::string>& icon() const { return icon_; }
    void setIcon(std::optional<std::string> icon) { icon_ = std::move(icon); }
    const std::optional<std::string>& usage() const { return usage_; }
    void setUsage(std::optional<std::string> usage) { usage_ = std::move(usage); }
    const std::optional<std::string>& category() const { return category_; }
    void setCategory(std::optional<std::string> category) { category_ = std::move(category); }
    const std::optional<platform::foundation::Array>& steps() const { return steps_; }
    void setSteps(std::optional<platform::foundation::Array> steps) { steps_ = std::move(steps); }

private:
    TMTestCase() = default;

    std::string name_;
    std::optional<std::string> display_;
    std::optional<std::string> icon_;
    std::optional<std::string> usage_;
    std::optional<std::string> category_;
    std::optional<platform::foundation::Array> steps_;
};

}  // namespace vetrix
