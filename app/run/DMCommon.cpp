/*
 * Lists the category names that stay when the filter switch is on.
 */
#include "app/run/DMCommon.h"

namespace vetrix {

std::optional<std::vector<std::string>> DMCommon::filteredTestCaseNames() {
    if (!filtered()) return std::nullopt;
    return std::vector<std::string>{"NFC", "QR Code"};
}

}  // namespace vetrix
