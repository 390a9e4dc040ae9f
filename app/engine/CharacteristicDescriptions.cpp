/*
 * Finds the property list that belongs to a type identifier and turns the number texts inside it
 * into values. A load first checks the form of the type, then joins it to the current folder,
 * reads the file within a size bound and parses it; any failure on the way ends in an empty
 * result, not an error. Number texts go through a formatter with a fixed locale and must be
 * consumed completely. The only shared state is the folder override for tests, guarded by a mutex.
 */
#include "app/engine/CharacteristicDescriptions.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"

namespace vetrix {

using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// `folder` is read and written only with `m` held; empty means that the resources' folder applies.
struct TestFolder {
    std::mutex m;
    std::optional<std::filesystem::path> folder;
};

TestFolder& testFolder() {
    // Built on first use, which the language makes safe across threads and independent of the
    // order in which other statics are initialised.
    static TestFolder slot;
    return slot;
}

// Plain ranges instead of the C library's test, so the result does not depend on the locale or on
// the sign of `char`.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool CharacteristicDescriptions::isTypeIdentifier(std::string_view type) {
    static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
    std::size_t at = 0;
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
        // A hyphen is required before each group but the first, so an accepted text has 32 digits
        // and 4 hyphens, 36 characters in all.
        if (g > 0) {
            if (at >= type.size() || type[at] != '-') return false;
            ++at;
        }
        for (std::size_t i = 0; i < kGroups[g]; ++i, ++at) {
            if (at >= type.size() || !isHexDigit(type[at])) return false;
        }
    }
    // Rejects anything after the last group, such as an added path or suffix.
    return at == type.size();
}

std::filesystem::path CharacteristicDescriptions::folder() {
    {
        // The lock covers only the copy of the override and is released before the resources are
        // looked up.
        std::lock_guard lock(testFolder().m);
        if (testFolder().folder) return *testFolder().folder;
    }
    return platform::foundation::Folders::resources() / kFolderName;
}

void CharacteristicDescriptions::setFolderForTesting(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(testFolder().m);
    testFolder().folder = std::move(folder);
}

std::optional<Dictionary> CharacteristicDescriptions::load(std::string_view type) {
    if (!isTypeIdentifier(type)) return std::nullopt;
    const std::filesystem::path file = folder() / (std::string(type) + ".plist");
    std::error_code ec;
    // The overload with an error code reports a missing or inaccessible path as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // Read no more than the bound, even when the file grew since its size was taken.
    char buffer[4096];
    // A file of exactly 262144 bytes fills 64 buffers, then one more read finds the end and the
    // loop stops within the bound. A longer one exceeds the bound in that extra read and is
    // refused below.
    while (in && bytes.size() <= kMaxFileBytes) {
        in.read(buffer, sizeof buffer);
        // The last read usually fills only part of the buffer and ends the stream, so the count of
        // bytes actually read is what gets appended.
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (bytes.size() > kMaxFileBytes) return std::nullopt;
    auto root = platform::foundation::readPropertyList(bytes);
    if (!root || !root.value().dictionary()) return std::nullopt;
    return *root.value().dictionary();
}

std::optional<Value> CharacteristicDescriptions::number(const Dictionary& description, std::string_view key) {
    auto found = description.find(key);
    if (found == description.end() || !found->second.text()) return std::nullopt;
    return parseNumber(*found->second.text());
}

std::optional<Value> CharacteristicDescriptions::parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The formatter's default configuration in the POSIX locale: "." as the decimal separator and
    // no grouping, whatever the user's locale, so that the files read the same everywhere.
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale("en_US_POSIX"), UNUM_DECIMAL, status));
    if (U_FAILURE(status) || !format) return std::nullopt;
    format->setGroupingUsed(false);
    format->setLenient(false);
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(input, result, position);
    // The parser stops quietly at the first character it cannot use, so its end position must be
    // checked: "12abc" ends at 2 of 5 and gives no number.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    status = U_ZERO_ERROR;
    // The formatter picks the result's kind itself. Both of its integer kinds are widened to 64
    // bits here; what remains, such as "0.1", falls through to the double.
    if (result.getType() == icu::Formattable::kLong || result.getType() == icu::Formattable::kInt64) {
        const std::int64_t whole = result.getInt64(status);
        if (U_SUCCESS(status)) return Value(static_cast<long long>(whole));
    }
    status = U_ZERO_ERROR;
    const double number = result.getDouble(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Value(number);
}

}  // namespace vetrix
