#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace trelmo {

// Dates as text.  The calendar difference from `date` to `receiver` in months, days, hours,
// minutes and seconds (current calendar and time zone; no year unit), told by its first unit
// that is not 0: "1 minute ago", "3 days ago", ...; a value below 2 (a date after the receiver
// among them) is told as 1.  `withoutAgo` drops " ago".
std::string intervalStringToDate(const platform::foundation::Date& receiver, const platform::foundation::Date& date,
                                 bool withoutAgo);
std::string intervalStringToDate(const platform::foundation::Date& receiver, const platform::foundation::Date& date);
// How long ago `receiver` was, by the platform clock's now.
std::string intervalStringToNow(const platform::foundation::Date& receiver);

}  // namespace trelmo
