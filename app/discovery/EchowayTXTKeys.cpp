// The value rules of a parsed TXT record (EchowayDiscovery::verifyEchowayTXTKeys).
#include "app/discovery/EchowayDiscovery.h"

#include "app/engine/EngineLog.h"
#include "app/engine/Utilities.h"

namespace vetrix {

namespace {

// The parts of `text` between its ":" separators; a missing text has none.
std::vector<std::string> colonSeparatedParts(const std::optional<std::string>& text) {
    // Empty parts are kept: "A1::B2" gives "A1", "" and "B2", and an empty text gives one empty
    // part. The count is therefore the number of colons plus one, which the device ID check relies
    // on.
    std::vector<std::string> parts;
    if (!text) return parts;
    std::size_t from = 0;
    for (;;) {
        const auto colon = text->find(':', from);
        parts.push_back(text->substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) return parts;
        from = colon + 1;
    }
}

bool onlyVersionCharacters(const std::string& version) {
    // Looks at the characters and not at the form: "1.1" passes and "1.1b" does not, while an
    // empty text passes because it holds no other character.
    return version.find_first_not_of(".0123456789 ") == std::string::npos;
}

}  // namespace

trelmo::Response EchowayDiscovery::verifyEchowayTXTKeys(const std::shared_ptr<DMDcpTxtData>& given) {
    const auto record = given ? given : std::make_shared<DMDcpTxtData>();
    using enginelog::textOrNull;

    const auto deviceID = record->deviceID();
    const auto parts = colonSeparatedParts(deviceID);
    // Six parts means exactly five colons. A missing device ID has no parts and is refused here
    // too.
    if (parts.size() != 6) return VTDDomora::errorResponseWithMessage("Invalid Device ID: " + textOrNull(deviceID));
    for (const auto& part : parts) {
        // Only parts with content are tested for their characters; the count above has already
        // settled the shape.
        if (!part.empty() && !isThisAlphaNumeric(part))
            return VTDDomora::errorResponseWithMessage("Invalid Device ID: " + textOrNull(deviceID));
    }

    const auto version = record->protocolVersion();
    if (!version || !onlyVersionCharacters(*version))
        return VTDDomora::errorResponseWithMessage("Invalid Protocol Version: " + textOrNull(version));

    const auto model = record->model();
    if (!model || model->empty()) return VTDDomora::errorResponseWithMessage("Invalid Model: " + textOrNull(model));

    const std::uint64_t config = record->configNumber();
    // The same range that parseTXTRecordDictionary enforces, repeated because the record given
    // here need not have passed that parse.
    if (config < 1 || config > 4294967295u)
        return VTDDomora::errorResponseWithMessage("The Configuration Number is not in the range of 1-4294967295: " +
                                                   std::to_string(config));

    if (record->stateFlag() == 0) return VTDDomora::errorResponseWithMessage("Invalid State Flag 0");

    const std::uint64_t category = record->categoryID();
    // The parse stores the category without a range check, so this is where a "ci" without a
    // number, read as 0, is refused.
    if (category < 1 || category > 65535)
        return VTDDomora::errorResponseWithMessage("Invalid Category ID " + std::to_string(category) +
                                                   ", not in the range of 1-65535");
    return Response();
}

}  // namespace vetrix
