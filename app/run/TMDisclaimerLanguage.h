#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vetrix {

// The data-collection disclaimer's title and message for a disclaimer type (0 start, 1 continue,
// anything else empty texts) and an application type (2 the long message, others the short one).
// Each message ends with the privacy-policy address, a build setting (VETRIX_PRIVACY_POLICY_URL).
class TMDisclaimerLanguage {
public:
    static constexpr std::uint64_t kTypeStart = 0;
    static constexpr std::uint64_t kTypeContinue = 1;

    static std::shared_ptr<TMDisclaimerLanguage> createDisclaimerWithType(std::uint64_t type, std::int32_t appType);
    TMDisclaimerLanguage(std::uint64_t type, std::int32_t appType);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }

    // The address the messages end with.
    static std::string privacyPolicyAddress();

private:
    void setTitleBasedOnType(std::uint64_t type);
    void setMessageBasedOnTypeAndApp(std::uint64_t type, std::int32_t appType);

    std::string title_;
    std::string message_;
};

}  // namespace vetrix
