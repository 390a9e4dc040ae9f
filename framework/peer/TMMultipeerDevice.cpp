/*
 * Keeps the details known about one peer and renders them for display or for export. The longer
 * constructor parses the two switch texts into values once, so later readers get numbers or
 * nothing. displayPhoneNumber and informationAsDictionary work from the stored fields on each call
 * and change none of them, so a setter's effect shows on the next call.
 */
#include "framework/peer/TMMultipeerDevice.h"

#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"

namespace trelmo {

namespace foundation = platform::foundation;

namespace {

constexpr std::string_view kRadioAccessTechnologyPrefix = "kQFRegistrationRadioAccessTechnology";

// An absent text stays absent; otherwise the result of the parse is stored as it comes.
std::optional<foundation::Value> readSwitch(const TMMultipeerDevice::Text& text) {
    if (!text) return std::nullopt;
    return foundation::readNumber(*text, foundation::NumberStyle::Decimal);
}

// 0xD800 to 0xDBFF are the first halves of UTF-16 surrogate pairs; a missing unit counts as no.
bool isHighSurrogate(std::optional<char16_t> unit) { return unit && *unit >= 0xD800 && *unit <= 0xDBFF; }

}  // namespace

TMMultipeerDevice::TMMultipeerDevice(platform::peer::PeerIdentityPtr peerID, Text phoneNumber, std::string uuid)
    : peerID_(std::move(peerID)), phoneNumber_(std::move(phoneNumber)), uuid_(std::move(uuid)) {}

TMMultipeerDevice::TMMultipeerDevice(platform::peer::PeerIdentityPtr peerID, Text phoneNumber, std::string uuid,
                                     Text imsi, Text isVoLTEEnabled, Text isWiFiCallingEnabled, Text operatorName,
                                     Text radioAccessTechnology, Text serialNumber)
    : peerID_(std::move(peerID)),
      phoneNumber_(std::move(phoneNumber)),
      uuid_(std::move(uuid)),
      imsi_(std::move(imsi)),
      isVoLTEEnabled_(readSwitch(isVoLTEEnabled)),
      operatorName_(std::move(operatorName)),
      isWiFiCallingEnabled_(readSwitch(isWiFiCallingEnabled)),
      radioAccessTechnology_(std::move(radioAccessTechnology)),
      serialNumber_(std::move(serialNumber)) {}

std::string TMMultipeerDevice::displayName() const { return peerID_ ? peerID_->displayName() : std::string(); }

TMMultipeerDevice::Text TMMultipeerDevice::displayPhoneNumber() const {
    if (!phoneNumber_) return std::nullopt;
    const auto& number = *phoneNumber_;
    // The cuts fall before units 3 and 6, so units 2 and 5 are the ones that must not open a pair.
    if (foundation::text::utf16Length(number) != 10) return number;
    // A split inside a surrogate pair would make two broken halves.
    if (isHighSurrogate(foundation::text::utf16At(number, 2)) || isHighSurrogate(foundation::text::utf16At(number, 5))) {
        return number;
    }
    // "1234567890" is taken as "123" from 0, "456" from 3 and "7890" from 6.
    return "(" + foundation::text::utf16Substring(number, 0, 3) + ") " + foundation::text::utf16Substring(number, 3, 3) +
           "-" + foundation::text::utf16Substring(number, 6, 4);
}

foundation::Dictionary TMMultipeerDevice::informationAsDictionary() const {
    foundation::Dictionary out;
    // Absent fields leave no key at all, so a reader must test for the key.
    auto put = [&](const char* key, const Text& value) {
        if (value) out[key] = foundation::Value(*value);
    };
    put("Phone Number", phoneNumber_);
    put("Serial Number", serialNumber_);
    put("Operator Name", operatorName_);
    if (radioAccessTechnology_) {
        std::string_view rat = *radioAccessTechnology_;
        // "kQFRegistrationRadioAccessTechnologyLTE" is exported as "LTE"; a value without the
        // prefix goes out whole. The view is trimmed, not the stored field.
        if (rat.starts_with(kRadioAccessTechnologyPrefix)) rat.remove_prefix(kRadioAccessTechnologyPrefix.size());
        out["RAT"] = foundation::Value(std::string(rat));
    }
    if (isVoLTEEnabled_) out["Is VoLTE Enabled"] = *isVoLTEEnabled_;
    if (isWiFiCallingEnabled_) out["Is WiFi Calling Enabled"] = *isWiFiCallingEnabled_;
    put("IMSI", imsi_);
    return out;
}

}  // namespace trelmo
