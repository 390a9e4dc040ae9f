/*
 * Reads and writes TXT records: a run of entries, each a length byte followed by that many bytes,
 * holding "key=value" or a bare key. Reading gives up on the whole record at a cut-off entry or a
 * bad key byte, and folds keys to lower case. Writing keeps the given order and letter case.
 */
#include "platform/netservice/TXTRecord.h"

#include "platform/foundation/Utf8.h"
#include "platform/netservice/NetServiceErrors.h"

namespace platform::netservice {

namespace {

bool isKeyByte(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '='; }

char lowerAscii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool isWellFormedUtf8(const foundation::Data& bytes) {
    return foundation::text::isWellFormedUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::optional<TXTDictionary> TXTRecordCreateDictionary(std::string_view record) {
    if (record.size() > kMaxTXTRecordLength) return std::nullopt;
    TXTDictionary out;
    std::size_t at = 0;
    while (at < record.size()) {
        const std::size_t length = static_cast<unsigned char>(record[at++]);
        // `at` is already past the length byte. A record of 3 bytes that starts with 5 has 2 left,
        // and 5 > 2 refuses it.
        if (length > record.size() - at) return std::nullopt;
        const std::string_view entry = record.substr(at, length);
        at += length;
        const std::size_t equals = entry.find('=');
        // Without "=" the position is npos, which makes the whole entry the key.
        const std::string_view key = entry.substr(0, equals);
        // Skips zero-length entries and those that start with "=".
        if (key.empty()) continue;
        std::string lowered;
        lowered.reserve(key.size());
        for (unsigned char c : key) {
            if (!isKeyByte(c)) return std::nullopt;
            lowered.push_back(lowerAscii(c));
        }
        // The first entry of a key wins: "A=1" followed by "a=2" leaves "a" with "1".
        if (out.count(lowered)) continue;
        foundation::Data value;
        // A bare key keeps an empty value, so the dictionary does not tell "key" from "key=".
        if (equals != std::string_view::npos) value.assign(entry.begin() + equals + 1, entry.end());
        out.emplace(std::move(lowered), std::move(value));
    }
    return out;
}

std::optional<TXTDictionary> TXTRecordCreateDictionary(const foundation::Data& record) {
    return TXTRecordCreateDictionary(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}

foundation::Result<foundation::Data> TXTRecordCreateData(const std::vector<TXTEntry>& entries) {
    foundation::Data out;
    for (const auto& [key, value] : entries) {
        if (key.empty()) return netServiceError(kEchowayErrorBadParameter, "a TXT key is empty");
        for (unsigned char c : key) {
            if (!isKeyByte(c)) return netServiceError(kEchowayErrorBadParameter, "the TXT key \"" + key + "\" is malformed");
        }
        // Key "id" with value "7" takes 2 + 1 + 1 = 4 bytes; 255 is the most that the single
        // length byte can state.
        const std::size_t length = key.size() + (value ? 1 + value->size() : 0);
        if (length > 255) return netServiceError(kEchowayErrorBadParameter, "the TXT entry \"" + key + "\" is too long");
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), key.begin(), key.end());
        if (value) {
            out.push_back('=');
            out.insert(out.end(), value->begin(), value->end());
        }
        if (out.size() > kMaxTXTRecordLength) return netServiceError(kEchowayErrorBadParameter, "the TXT record is too long");
    }
    // A DNS TXT record holds at least one string, so no entries become one empty string, which the
    // reader skips.
    if (out.empty()) out.push_back(0);
    return out;
}

std::optional<std::string> TXTRecordText(const TXTDictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    // To the caller, an absent key and a value that is not UTF-8 look the same.
    if (it == dictionary.end() || !isWellFormedUtf8(it->second)) return std::nullopt;
    return std::string(it->second.begin(), it->second.end());
}

}  // namespace platform::netservice
