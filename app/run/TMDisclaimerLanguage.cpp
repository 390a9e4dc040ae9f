/*
 * Builds the title and message of a disclaimer once, at construction, from a type and an
 * application type. The type selects the title and the family of message; the application type
 * selects the short or long wording within it. The message is then assembled from a fixed body,
 * the privacy-policy address and a closing bracket. With no public setters, an object's texts stay
 * as they were built.
 */
#include "app/run/TMDisclaimerLanguage.h"

#ifndef VETRIX_PRIVACY_POLICY_URL
// Used when the build does not define the macro; a build that does must supply a quoted string,
// since it is returned as a std::string.
#define VETRIX_PRIVACY_POLICY_URL "https://www.norvale.com/privacy/"
#endif

namespace vetrix {

namespace {

// The bodies before the address; two blanks follow the first sentence, and "Norvale’s" carries a
// typographic apostrophe (U+2019).
constexpr const char* kStartShort =
    "By using this app, you agree to allow Norvale to collect and store diagnostic information from this device, "
    "including but not limited to personal and non-personal information about how you use this device and this app "
    "(such as the names of tests you run in this app).  If you are not comfortable with this type of information "
    "being collected, you may decline to use this app. By sending a copy of the generated files to Norvale, you are "
    "consenting to Norvale\u2019s use of the content of such files in accordance with its privacy policy (";
// Adds to the short text the start date, accessory names, app version and build, and test results.
// Like the other bodies it stops at an open bracket, so it is not complete until the address and
// ")." are appended.
constexpr const char* kStartLong =
    "By using this app, you agree to allow Norvale to collect and store diagnostic information from this device, "
    "including but not limited to personal and non-personal information about how you use this device and this app "
    "(such as the names of tests you run in this app, the date you initiated the app, the names of accessories you "
    "are testing within the app, the app version and build, and test results).  If you are not comfortable with "
    "this type of information being collected, you may decline to use this app. By sending a copy of the generated "
    "files to Norvale, you are consenting to Norvale\u2019s use of the content of such files in accordance with its "
    "privacy policy (";
// The continue texts speak of an earlier consent and offer to "decline and kill this app" where
// the start texts say "decline to use this app".
constexpr const char* kContinueShort =
    "You previously allowed this app to collect and store diagnostic information from this device, including but "
    "not limited to personal and non-personal information about how you use this device and this app (such as the "
    "names of tests you run in this app).  If you are not comfortable with this type of information being "
    "collected, you may decline and kill this app. By sending a copy of the generated files to Norvale, you are "
    "consenting to Norvale\u2019s use of the content of such files in accordance with its privacy policy (";
// "such the names" is the long continue text's own wording.
constexpr const char* kContinueLong =
    "You previously allowed this app to collect and store diagnostic information from this device, including but "
    "not limited to personal and non-personal information about how you use this device and this app (such the "
    "names of tests you run in this app, the date you initiated the app, the names of accessories you are testing "
    "within the app, the app version and build, and test results).  If you are not comfortable with this type of "
    "information being collected, you may decline and kill this app. By sending a copy of the generated files to "
    "Norvale, you are consenting to Norvale\u2019s use of the content of such files in accordance with its privacy "
    "policy (";

}  // namespace

std::shared_ptr<TMDisclaimerLanguage> TMDisclaimerLanguage::createDisclaimerWithType(std::uint64_t type,
                                                                                     std::int32_t appType) {
    return std::make_shared<TMDisclaimerLanguage>(type, appType);
}

// The two steps are independent, each writing its own field, so their order does not matter.
TMDisclaimerLanguage::TMDisclaimerLanguage(std::uint64_t type, std::int32_t appType) {
    setTitleBasedOnType(type);
    setMessageBasedOnTypeAndApp(type, appType);
}

std::string TMDisclaimerLanguage::privacyPolicyAddress() { return VETRIX_PRIVACY_POLICY_URL; }

void TMDisclaimerLanguage::setTitleBasedOnType(std::uint64_t type) {
    // Cleared first so that a type matching neither test leaves an empty title.
    title_.clear();
    if (type == kTypeStart) title_ = "App Start Disclaimer";
    if (type == kTypeContinue) title_ = "App Continue Disclaimer";
}

void TMDisclaimerLanguage::setMessageBasedOnTypeAndApp(std::uint64_t type, std::int32_t appType) {
    // Application types other than 2, including 0 and negative values, take the short wording.
    const bool longForm = appType == 2;
    const char* body = nullptr;
    if (type == kTypeStart) body = longForm ? kStartLong : kStartShort;
    if (type == kTypeContinue) body = longForm ? kContinueLong : kContinueShort;
    // Type 0 with application type 2 gives kStartLong, the address and ")."; type 5 leaves body
    // null and the message empty. The null test is needed because building a std::string from a
    // null pointer is undefined.
    message_ = body ? std::string(body) + privacyPolicyAddress() + ")." : std::string();
}

}  // namespace vetrix
