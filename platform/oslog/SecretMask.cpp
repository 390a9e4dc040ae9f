/*
 * Replaces any non-empty text with eight asterisks, hiding its length.
 */
#include "platform/oslog/SecretMask.h"

namespace platform::oslog {

std::string maskSecret(std::string_view secret) { return secret.empty() ? std::string() : std::string(8, '*'); }

}  // namespace platform::oslog
