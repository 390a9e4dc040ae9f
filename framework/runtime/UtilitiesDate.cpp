/*
 * Words the distance between two dates by its largest non-zero calendar unit. The three-argument
 * function does the work; the others supply the suffix choice or the current time.
 */
#include "framework/runtime/UtilitiesDate.h"

#include <memory>

#include <unicode/calendar.h>

#include "platform/dispatch/Clock.h"

namespace trelmo {

using platform::foundation::Date;

std::string intervalStringToDate(const Date& receiver, const Date& date, bool withoutAgo) {
    struct Unit {
        UCalendarDateFields field;
        const char* one;
        const char* many;
    };
    // Largest unit first, and the order matters: fieldDifference advances the calendar by what it
    // counted, so each later field measures only the rest. 90 seconds become 0, 0, 0, 1, 30.
    static const Unit units[] = {{UCAL_MONTH, "month", "months"},
                                 {UCAL_DATE, "day", "days"},
                                 {UCAL_HOUR_OF_DAY, "hour", "hours"},
                                 {UCAL_MINUTE, "minute", "minutes"},
                                 {UCAL_SECOND, "second", "seconds"}};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    std::int32_t values[5] = {0, 0, 0, 0, 0};
    // If no calendar can be made, the values stay 0 and the text becomes "1 second ago".
    if (U_SUCCESS(status)) {
        // ICU counts time in milliseconds, the Date in seconds.
        const UDate to = receiver.secondsSince1970 * 1000.0;
        calendar->setTime(date.secondsSince1970 * 1000.0, status);
        for (int i = 0; i < 5 && U_SUCCESS(status); ++i)
            values[i] = calendar->fieldDifference(to, units[i].field, status);
    }
    // Seconds are the fallback when all differences are 0, as for two equal dates.
    int chosen = 4;
    for (int i = 0; i < 5; ++i) {
        if (values[i] != 0) {
            chosen = i;
            break;
        }
    }
    const std::int32_t value = values[chosen];
    std::string text =
        value < 2 ? std::string("1 ") + units[chosen].one : std::to_string(value) + " " + units[chosen].many;
    if (!withoutAgo) text += " ago";
    return text;
}

std::string intervalStringToDate(const Date& receiver, const Date& date) {
    return intervalStringToDate(receiver, date, false);
}

std::string intervalStringToNow(const Date& receiver) {
    // Now takes the receiver's role, so a past date gives a positive difference.
    const Date now{platform::dispatch::clock().wallSeconds()};
    return intervalStringToDate(now, receiver);
}

}  // namespace trelmo
