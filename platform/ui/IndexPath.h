#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace platform::ui {

// A row of a table (section, row) or an item of a collection view (section, item == row).
struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;

    static IndexPath forRow(int64_t row, int64_t section) { return IndexPath{section, row}; }
    static IndexPath forItem(int64_t item, int64_t section) { return IndexPath{section, item}; }
    int64_t item() const { return row; }

    auto operator<=>(const IndexPath&) const = default;
    bool operator==(const IndexPath&) const = default;
    std::string description() const {
        std::string s = "[";
        s += std::to_string(section);
        s += ',';
        s += std::to_string(row);
        s += ']';
        return s;
    }
};

}  // namespace platform::ui
