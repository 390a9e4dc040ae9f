#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::netservice {

// A DNS-SD TXT record (RFC 6763, section 6): a sequence of strings of at most 255 bytes, each a
// one-byte length and then "key=value" or a bare "key".

// The longest record either routine accepts.
inline constexpr std::size_t kMaxTXTRecordLength = 65535;

// Keys (lower case) to their raw value bytes; a bare key has an empty value.
using TXTDictionary = std::map<std::string, foundation::Data, std::less<>>;

// Decodes a record.  Keys are printable US-ASCII other than "=" and compare ignoring case: they
// are given in lower case, and of two strings with one key the first counts.  A string that
// starts with "=" (no key) is passed over, as is the empty string (the lone zero byte of an empty
// record).  Nothing when the record is longer than kMaxTXTRecordLength, a length runs past the end,
// or a key holds another byte.
std::optional<TXTDictionary> TXTRecordCreateDictionary(const foundation::Data& record);
std::optional<TXTDictionary> TXTRecordCreateDictionary(std::string_view record);

// One string of a record to be written: a key and its value (nothing for a bare key).
using TXTEntry = std::pair<std::string, std::optional<std::string>>;
// Encodes the entries in order (no entries: the lone zero byte).  An error when a key is empty or
// holds a byte that is not printable ASCII or is "=", when a string exceeds 255 bytes or the record
// kMaxTXTRecordLength.
[[nodiscard]] foundation::Result<foundation::Data> TXTRecordCreateData(const std::vector<TXTEntry>& entries);

// The value under `key` (lower case) as UTF-8 text: nothing when the key is absent or the bytes are not
// well-formed UTF-8.
std::optional<std::string> TXTRecordText(const TXTDictionary& dictionary, std::string_view key);

}  // namespace platform::netservice
