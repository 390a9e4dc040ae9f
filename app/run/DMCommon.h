#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vetrix {

// The catalogue's category filter switch.  A build switch, off: every category is offered (the
// tablet still drops "NFC", see DMCertUtilities::filterEnabledTestCases).
class DMCommon {
public:
    DMCommon() = delete;

    static constexpr bool kFiltered = false;

    static bool filtered() { return kFiltered; }
    // The categories that stay when filtered: "NFC" and "QR Code"; nothing when not filtered.
    static std::optional<std::vector<std::string>> filteredTestCaseNames();
};

}  // namespace vetrix
