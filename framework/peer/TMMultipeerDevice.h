#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/peer/PeerIdentity.h"

namespace trelmo {

// One peer controller as the peer link manager knows it: an entry of the found list, and the
// linked device while a connection exists.  Plain data; whoever shares one serialises access.
class TMMultipeerDevice {
public:
    using Text = std::optional<std::string>;

    // `initWithPeerID:phoneNumber:uuid:`: the other properties stay absent.
    TMMultipeerDevice(platform::peer::PeerIdentityPtr peerID, Text phoneNumber, std::string uuid);
    // The texts of a peer's discovery information.  The two switch texts are read as decimal
    // numbers in the current locale (the whole text, or absent).
    TMMultipeerDevice(platform::peer::PeerIdentityPtr peerID, Text phoneNumber, std::string uuid, Text imsi,
                      Text isVoLTEEnabled, Text isWiFiCallingEnabled, Text operatorName, Text radioAccessTechnology,
                      Text serialNumber);

    // The peer identity's display name.
    std::string displayName() const;
    // "(123) 456-7890" for a number of exactly ten UTF-16 units; any other number unchanged.  A
    // ten-unit number whose split would cut a surrogate pair also comes back unchanged.
    Text displayPhoneNumber() const;
    // The present values under "Phone Number", "Serial Number", "Operator Name", "RAT",
    // "Is VoLTE Enabled", "Is WiFi Calling Enabled" and "IMSI".
    platform::foundation::Dictionary informationAsDictionary() const;

    const platform::peer::PeerIdentityPtr& peerID() const { return peerID_; }
    void setPeerID(platform::peer::PeerIdentityPtr peerID) { peerID_ = std::move(peerID); }
    const Text& phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(Text v) { phoneNumber_ = std::move(v); }
    const std::string& uuid() const { return uuid_; }
    void setUuid(std::string v) { uuid_ = std::move(v); }
    const Text& status() const { return status_; }
    void setStatus(Text v) { status_ = std::move(v); }
    const Text& imsi() const { return imsi_; }
    void setImsi(Text v) { imsi_ = std::move(v); }
    const std::optional<platform::foundation::Value>& isVoLTEEnabled() const { return isVoLTEEnabled_; }
    void setIsVoLTEEnabled(std::optional<platform::foundation::Value> v) { isVoLTEEnabled_ = std::move(v); }
    const Text& operatorName() const { return operatorName_; }
    void setOperatorName(Text v) { operatorName_ = std::move(v); }
    const std::optional<platform::foundation::Value>& isWiFiCallingEnabled() const { return isWiFiCallingEnabled_; }
    void setIsWiFiCallingEnabled(std::optional<platform::foundation::Value> v) { isWiFiCallingEnabled_ = std::move(v); }
    const Text& radioAccessTechnology() const { return radioAccessTechnology_; }
    void setRadioAccessTechnology(Text v) { radioAccessTechnology_ = std::move(v); }
    const Text& serialNumber() const { return serialNumber_; }
    void setSerialNumber(Text v) { serialNumber_ = std::move(v); }

private:
    platform::peer::PeerIdentityPtr peerID_;
    Text phoneNumber_;
    std::string uuid_;
    Text status_;
    Text imsi_;
    std::optional<platform::foundation::Value> isVoLTEEnabled_;
    Text operatorName_;
    std::optional<platform::foundation::Value> isWiFiCallingEnabled_;
    Text radioAccessTechnology_;
    Text serialNumber_;
};

}  // namespace trelmo
