#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform::ui {
class TableView;
class View;
class ViewController;
}  // namespace platform::ui

namespace platform::home {
class DXCharacteristic;
}

namespace vetrix {

// What the stress tester's pushed screens share.

// `text` without the white space and line breaks (ASCII and Unicode: no-break, ideographic,
// line and paragraph separators ...) at both ends.
std::string trimmedOfWhitespaceAndNewlines(std::string_view text);

// Whether the characteristic's properties hold both readable and writable.
bool isReadWriteCharacteristic(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic);

// The "Done" of every picker: pops `screen`'s navigation stack back, animated, to the first main
// stress screen found from the bottom of the stack.  Nothing when there is none.
void popToMainStressScreen(const platform::ui::ViewController& screen);

// The height of a navigation container's status area and bar (47 + 44 pt).
inline constexpr double kStressNavigationBarBottom = 91;
// Gives `table` an empty header as tall as the bar, so that a pushed table screen's first rows
// start below the bar instead of under it.
void placeBelowNavigationBar(platform::ui::TableView& table);

}  // namespace vetrix
