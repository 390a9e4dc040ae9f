#include "framework/store/TestAPIParameter.h"

#include <string_view>

#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/foundation/Text.h"

namespace trelmo {

namespace {

constexpr std::string_view kSetupCodeParameter = "password";
// The value a parameter keeps for its setup code: this prefix and the item's identifier.
constexpr std::string_view kReferencePrefix = "credential-item:";
// The credential store item of a step's setup code: this prefix and the same identifier.
constexpr std::string_view kItemPrefix = "step-parameter.";

std::string itemName(std::string_view identifier) { return std::string(kItemPrefix) + std::string(identifier); }

}  // namespace

bool TestAPIParameter::isCredentialReference(const std::string& value) {
    return value.size() > kReferencePrefix.size() && value.compare(0, kReferencePrefix.size(), kReferencePrefix) == 0 &&
           platform::foundation::text::isUuid(std::string_view(value).substr(kReferencePrefix.size()));
}

bool TestAPIParameter::holdsSetupCode() const { return name() == std::optional<std::string>(kSetupCodeParameter); }

std::optional<std::string> TestAPIParameter::argumentValue() const {
    auto stored = value();
    if (!stored || !isCredentialReference(*stored)) return stored;
    auto item = platform::defaults::CredentialStore::shared().text(
        itemName(std::string_view(*stored).substr(kReferencePrefix.size())));
    if (!item.ok()) return std::nullopt;  // the store logged why
    if (!item.value()) test_utilities::logLine("A step's setup code is missing from the credential store");
    return item.value();
}

bool TestAPIParameter::setArgumentValue(const std::optional<std::string>& newValue) {
    // A reference (a copy of another step's value, or an exported test read back) is kept as it is.
    if (!holdsSetupCode() || !newValue || newValue->empty() || *newValue == TestUtilities::kPlaceholderValue ||
        isCredentialReference(*newValue)) {
        setValue(newValue);
        return true;
    }
    // A new item for every new code: copies of a test share their references, so an item once
    // referred to is never changed.
    const auto identifier = platform::foundation::text::uuidString();
    if (auto stored = platform::defaults::CredentialStore::shared().setText(itemName(identifier), *newValue);
        !stored.ok()) {
        test_utilities::logLine("A step's setup code was not stored: the credential store refused it");
        return false;
    }
    setValue(std::string(kReferencePrefix) + identifier);
    return true;
}

}  // namespace trelmo
