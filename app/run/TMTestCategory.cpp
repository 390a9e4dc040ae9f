/*
 * Builds a category when name and image are both present; an empty string counts as present.
 */
#include "app/run/TMTestCategory.h"

namespace vetrix {

std::shared_ptr<TMTestCategory> TMTestCategory::initWithName(const std::optional<std::string>& name,
                                                             const std::optional<std::string>& image) {
    if (!name || !image) return nullptr;
    return std::shared_ptr<TMTestCategory>(new TMTestCategory(*name, *image));
}

}  // namespace vetrix
