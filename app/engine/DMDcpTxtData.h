#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vetrix {

// The accessory's network service TXT record as the discovery test cases parsed it, kept by the
// engine (`dcpTXTData`) so that later steps can compare configuration and state numbers with
// earlier ones.  Numbers and the flag are atomic; the texts sit behind the record's own lock.
// Setters store what they are given, without validation or conversion.
class DMDcpTxtData {
public:
    DMDcpTxtData();

    // The discovered service's name.
    std::optional<std::string> deviceName() const;
    void setDeviceName(std::optional<std::string> name);
    // "id"
    std::optional<std::string> deviceID() const;
    void setDeviceID(std::optional<std::string> identifier);
    // "md"
    std::optional<std::string> model() const;
    void setModel(std::optional<std::string> model);
    // "pv" (the parser puts "1.0" here when the key is missing)
    std::optional<std::string> protocolVersion() const;
    void setProtocolVersion(std::optional<std::string> version);

    // "c#", "s#", "sf", "ci"
    std::uint64_t configNumber() const { return configNumber_.load(); }
    void setConfigNumber(std::uint64_t n) { configNumber_.store(n); }
    std::uint64_t stateNumber() const { return stateNumber_.load(); }
    void setStateNumber(std::uint64_t n) { stateNumber_.store(n); }
    std::uint64_t stateFlag() const { return stateFlag_.load(); }
    void setStateFlag(std::uint64_t n) { stateFlag_.store(n); }
    std::uint64_t categoryID() const { return categoryID_.load(); }
    void setCategoryID(std::uint64_t n) { categoryID_.store(n); }

    // True once the whole record was parsed without error.
    bool parseStatus() const { return parseStatus_.load(); }
    void setParseStatus(bool parsed) { parseStatus_.store(parsed); }

    // The last parse problem, or the parser's success text; "" (not absent) in a new record.
    std::optional<std::string> errorString() const;
    void setErrorString(std::optional<std::string> text);

private:
    mutable std::mutex m_;
    std::optional<std::string> deviceName_;
    std::optional<std::string> deviceID_;
    std::optional<std::string> model_;
    std::optional<std::string> protocolVersion_;
    std::atomic<std::uint64_t> configNumber_{0};
    std::atomic<std::uint64_t> stateNumber_{0};
    std::atomic<std::uint64_t> stateFlag_{0};
    std::atomic<std::uint64_t> categoryID_{0};
    std::atomic<bool> parseStatus_{false};
    std::optional<std::string> errorString_{std::string()};
};

}  // namespace vetrix
