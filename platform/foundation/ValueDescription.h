#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The "%@" text of a value, in the platform's old-style property-list form:
//   text        as it is at the top level; inside collections (and as a dictionary key) quoted
//               ("a b", with \" \\ \n \t escaped) unless it is made only of ASCII letters,
//               digits and _$./:- (and not empty)
//   bool        1 or 0                       integer, unsigned   decimal
//   double      shortest text that reads back to the same double (1, 0.5, 1e+21; nan, inf, -inf)
//   null        <null>                      url                 its text
//   date        2026-12-16 21:22:19 +0000 (UTC, whole seconds; a date the calendar cannot hold,
//               NaN or beyond 1e15 s either side of 1970, as its seconds: "nan s since 1970")
//   data        {length = 3, bytes = 0x0a0b0c} (the first 64 bytes, then "...")
//   array       (\n    a,\n    b\n)          dictionary          {\n    key = value;\n}
//   set         {(\n    a,\n    b\n)}
// Nested collections indent by four spaces a level.
std::string describe(const Value& value);

}  // namespace platform::foundation
