/*
 * Builds a catalogue entry from optional parts, refusing just a missing name; an empty name is
 * accepted.
 */
#include "app/run/TMTestCase.h"

namespace vetrix {

std::shared_ptr<TMTestCase> TMTestCase::initWithName(const std::optional<std::string>& name,
                                                     std::optional<std::string> display,
                                                     std::optional<std::string> icon, std::optional<std::string> usage,
                                                     std::optional<std::string> category,
                                                     std::optional<platform::foundation::Array> steps) {
    if (!name) return nullptr;
    // The constructor is private, so std::make_shared cannot reach it; the member function calls
    // new itself and hands ownership over at once.
    std::shared_ptr<TMTestCase> entry(new TMTestCase());
    entry->name_ = *name;
    entry->display_ = std::move(display);
    entry->icon_ = std::move(icon);
    entry->usage_ = std::move(usage);
    entry->category_ = std::move(category);
    entry->steps_ = std::move(steps);
    return entry;
}

}  // namespace vetrix
