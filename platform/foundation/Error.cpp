/*
 * Builds errors, words them for display and converts them to and from a Value dictionary.
 */
#include "platform/foundation/Error.h"

namespace platform::foundation {

Error Error::withDescription(std::string domain, std::int64_t code, std::string description) {
    return Error(std::move(domain), code, Dictionary{{kLocalizedDescriptionKey, Value(std::move(description))}});
}

std::string Error::localizedDescription() const {
    auto it = userInfo.find(kLocalizedDescriptionKey);
    // A description that is not text is passed over in favour of the generic sentence.
    if (it != userInfo.end() && it->second.text()) return *it->second.text();
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

Value Error::toValue() const { return Value::dictionary({{"domain", domain}, {"code", code}, {"userInfo", userInfo}}); }

std::optional<Error> Error::fromValue(const Value& v) {
    const auto* domain = v["domain"].text();
    const auto code = v["code"].integer();
    // Bools are refused by their kind, so true cannot pass as a code.
    if (!domain || !code || v["code"].kind() == Value::Kind::Bool) return std::nullopt;
    const Value& info = v["userInfo"];
    // A null userInfo becomes an empty dictionary; any other kind that is not a dictionary fails
    // the whole conversion.
    if (!info.isNull() && !info.dictionary()) return std::nullopt;
    return Error(*domain, *code, info.dictionary() ? *info.dictionary() : Dictionary{});
}

}  // namespace platform::foundation
