#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The locale and time zone of the process, and the date and number formatters over them (ICU).
//
// The locale comes from the environment: LC_ALL, else LANG, with any encoding (".UTF-8") and
// modifier ("@euro") dropped; "C", "POSIX" or nothing mean "en_US_POSIX".  The time zone is TZ
// (an Olson name such as "Europe/Berlin", a leading ":" ignored), else the host's zone; a name
// ICU does not know is GMT.
namespace locale {

// "de_DE", "en_US_POSIX", ...
std::string currentIdentifier();
// The local zone's name ("Europe/Berlin").
std::string localTimeZoneName();
// The local zone's offset from GMT at `at`, in whole seconds, east positive (3600 in Berlin in
// winter, 7200 in summer).
std::int64_t localTimeZoneOffset(Date at);

// Tests: the locale or zone to use instead of the environment's (nothing: the environment again).
// Each returns the override it replaces.  Both are cleared by the test reset.
std::optional<std::string> setLocaleOverride(std::optional<std::string> identifier);
std::optional<std::string> setTimeZoneOverride(std::optional<std::string> name);

}  // namespace locale

// The platform's styles of dates and times.
enum class DateStyle { None, Short, Medium, Long, Full };

// `date` in the current locale's `dateStyle` and `timeStyle`, in the zone `offsetSeconds` east of
// GMT (whose name shows as "GMT+5:30" where the style names a zone).  Both styles None: "".
std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle, std::int64_t offsetSeconds);

// The pattern of the current locale's `dateStyle` and `timeStyle` in ICU's date-pattern syntax
// ("MMMM d, y 'at' h:mm:ss a z" for Long and Long in en_US), for a DateFormatter that reads what
// formatDate() writes; "" when both styles are None.
std::string datePatternForStyles(DateStyle dateStyle, DateStyle timeStyle);
// The name of the fixed zone `offsetSeconds` east of GMT, as a DateFormatter takes it
// ("GMT+01:00", "GMT-05:30", "GMT+00:00:30"); an offset beyond 18 hours names the local zone.
std::string fixedOffsetZoneName(std::int64_t offsetSeconds);
// A date formatter with a fixed pattern of ICU's date-pattern syntax ("EEE, MMM dd, yyyy -
// h:mm:ss a", "yyyy-MM-dd'T'HH:mm:ss"), locale and time zone, made once and used from any thread.
// The zone is an Olson name ("Europe/Berlin") or a fixed offset ("GMT+05:30"); one ICU does not
// know is GMT.  Letters ICU does not know stand for nothing; a pattern ICU refuses writes "" and
// reads nothing.
class DateFormatter {
public:
    DateFormatter(std::string pattern, std::string localeIdentifier, std::string timeZoneName);
    // The pattern in the process's current locale and zone (locale::currentIdentifier() and
    // locale::localTimeZoneName() as they are now; later changes do not reach the formatter).
    static DateFormatter withCurrentLocale(std::string pattern);

    const std::string& dateFormat() const { return pattern_; }
    const std::string& localeIdentifier() const { return locale_; }
    const std::string& timeZoneName() const { return zone_; }

    std::string stringFromDate(Date date) const;
    // The date that the whole of `text` writes in the pattern, read strictly: nothing when a field
    // is missing, out of range or followed by anything else (ICU passes over white space before
    // the first field).  A field the pattern lacks takes its
    // value from 1970-01-01 00:00:00 in the formatter's zone.
    std::optional<Date> dateFromString(std::string_view text) const;

private:
    struct Format;
    std::string pattern_, locale_, zone_;
    std::shared_ptr<Format> format_;  // the ICU formatter, shared by copies, behind its own lock
};

// The two styles of the number reader: Default reads plain numbers ("12", "-3", "2.5" with the
// locale's decimal separator, no grouping); Decimal also takes the locale's grouping ("1,234" in
// en_US, "1.234,5" in de_DE).
enum class NumberStyle { Default, Decimal };

// The number that the whole of `text` writes in the current locale, or nothing: a text with
// anything before or after the number ("12abc", " 12", "") reads as nothing.  Whole numbers
// within the 64-bit range are integers, others doubles.
std::optional<Value> readNumber(std::string_view text, NumberStyle style);

// `date` written with a fixed pattern of the platform's date-pattern letters ("MM/dd/yyyy
// HH:mm:ss"), in the current locale's calendar and the local time zone.  A date that is not a
// finite number gives "".
std::string formatDate(Date date, std::string_view pattern);

// What calendar arithmetic adds to a date, unit by unit.
struct CalendarAmounts {
    std::int64_t years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};
// The date `amounts` after `date` in the current locale's calendar and the local time zone, the
// larger units added first: a day is a calendar day (23 or 25 hours across a clock change), a
// month keeps the day of the month where it can (31 January and one month give the last day of
// February).  Nothing when the date is not finite or an amount is beyond the calendar's range.
std::optional<Date> dateByAddingAmounts(Date date, const CalendarAmounts& amounts);

}  // namespace platform::foundation
