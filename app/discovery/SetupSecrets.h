#pragma once

#include <string>
#include <string_view>

namespace vetrix::setupsecrets {

// How a setup payload and a setup code appear wherever they are kept or shown to anyone but the
// operator (console, log, results, files): the nine value characters of a payload (which carry
// the setup code) as "*********", a setup code as "***-**-***".  An alert for the operator may
// show them in the clear.

// "X-DX://0100000000000" → "X-DX://*********0000": the scheme and setup ID stay.  The value
// starts after "://" (else after the first ":", else at the start); at most nine characters are
// masked, whole UTF-8 characters.
std::string maskedPayload(std::string_view uri);
// "***-**-***" for any non-empty code, "" for the empty one.
std::string maskedCode(std::string_view code);
// A free text with every payload ("X-DX://" in any letter case, then its value) and every setup
// code (three groups of 3 or 4, 2 and 3 digits joined by hyphens) masked as above.
std::string maskedText(std::string_view text);

}  // namespace vetrix::setupsecrets
