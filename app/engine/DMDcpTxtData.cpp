/*
 * Guards the record's texts with one mutex: getters copy a text out under the lock, setters move
 * the new one in. The lock covers a single call, so a reader that fetches the device ID and then
 * the model may see texts from two different updates.
 */
#include "app/engine/DMDcpTxtData.h"

namespace vetrix {

DMDcpTxtData::DMDcpTxtData() = default;

std::optional<std::string> DMDcpTxtData::deviceName() const {
    std::lock_guard lock(m_);
    return deviceName_;
}

void DMDcpTxtData::setDeviceName(std::optional<std::string> name) {
    std::lock_guard lock(m_);
    // The parameter is taken by value, so a caller's copy is made before the lock is held and only
    // the move happens under it.
    deviceName_ = std::move(name);
}

std::optional<std::string> DMDcpTxtData::deviceID() const {
    std::lock_guard lock(m_);
    return deviceID_;
}

void DMDcpTxtData::setDeviceID(std::optional<std::string> identifier) {
    std::lock_guard lock(m_);
    deviceID_ = std::move(identifier);
}

std::optional<std::string> DMDcpTxtData::model() const {
    std::lock_guard lock(m_);
    return model_;
}

void DMDcpTxtData::setModel(std::optional<std::string> model) {
    std::lock_guard lock(m_);
    model_ = std::move(model);
}

std::optional<std::string> DMDcpTxtData::protocolVersion() const {
    std::lock_guard lock(m_);
    return protocolVersion_;
}

void DMDcpTxtData::setProtocolVersion(std::optional<std::string> version) {
    std::lock_guard lock(m_);
    protocolVersion_ = std::move(version);
}

std::optional<std::string> DMDcpTxtData::errorString() const {
    std::lock_guard lock(m_);
    return errorString_;
}

void DMDcpTxtData::setErrorString(std::optional<std::string> text) {
    std::lock_guard lock(m_);
    errorString_ = std::move(text);
}

}  // namespace vetrix
