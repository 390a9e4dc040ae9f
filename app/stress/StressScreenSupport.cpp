/*
 * Gives the stress tester's screens four small services: trimming text, testing whether a
 * characteristic can be both read and written, returning to the main stress screen and keeping a
 * table's first rows clear of the bar. The functions keep no state and do not call each other.
 * Trimming compares UTF-8 bytes with a fixed table of white-space characters.
 */
#include "app/stress/StressScreenSupport.h"

#include <array>
#include <cstdint>

#include "app/stress/AccessoryStressTableViewController.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace vetrix {

namespace {

// The white-space and line-break characters of Unicode, as UTF-8.
constexpr std::array<std::string_view, 25> kWhitespace = {
    " ",            "\t",           "\n",           "\v",           "\f",
    "\r",           "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t whitespaceAtStart(std::string_view text) {
    for (auto w : kWhitespace)
        if (text.substr(0, w.size()) == w) return w.size();
    return 0;
}

std::size_t whitespaceAtEnd(std::string_view text) {
    // A whole sequence matched at the end cannot split a character of valid UTF-8. The size check
    // comes first because the subtraction would wrap round for a shorter text.
    for (auto w : kWhitespace)
        if (text.size() >= w.size() && text.substr(text.size() - w.size()) == w) return w.size();
    return 0;
}

}  // namespace

// Each pass takes one character off, 1 to 3 bytes; an empty text matches nothing, which ends both
// loops. White space inside the text stays.
std::string trimmedOfWhitespaceAndNewlines(std::string_view text) {
    while (auto n = whitespaceAtStart(text)) text.remove_prefix(n);
    while (auto n = whitespaceAtEnd(text)) text.remove_suffix(n);
    return std::string(text);
}

bool isReadWriteCharacteristic(const std::shared_ptr<platform::home::DXCharacteristic>& characteristic) {
    return characteristic && characteristic->hasProperty(platform::home::DXCharacteristicPropertyReadable) &&
           characteristic->hasProperty(platform::home::DXCharacteristicPropertyWritable);
}

void popToMainStressScreen(const platform::ui::ViewController& screen) {
    auto navigation = screen.navigationController();
    if (!navigation) return;
    const auto stack = navigation->viewControllers();  // a copy: the pop changes the stack
    for (const auto& candidate : stack) {
        // The cast gives null for other kinds of screen, so the search moves up the stack until
        // the first match.
        if (std::dynamic_pointer_cast<AccessoryStressTableViewController>(candidate)) {
            navigation->popToViewController(candidate, true);
            return;
        }
    }
}

void placeBelowNavigationBar(platform::ui::TableView& table) {
    table.setTableHeaderView(std::make_shared<platform::ui::View>(
        platform::ui::Rect(0, 0, platform::ui::Screen::main().bounds().size.width, kStressNavigationBarBottom)));
}

}  // namespace vetrix
