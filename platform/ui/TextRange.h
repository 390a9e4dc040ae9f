#pragma once

#include <cstddef>

namespace platform::ui {

// A range of a text in UTF-16 code units, as the toolkit's text delegates count.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

}  // namespace platform::ui
