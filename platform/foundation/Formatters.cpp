/*
 * Settles which locale and time zone the process works in, and formats, parses and shifts dates
 * and numbers in them through ICU. The free functions look the settings up again on each call, an
 * override before the environment, while a DateFormatter keeps those it was built with. The
 * overrides share one mutex, released before ICU work starts. Dates are in seconds and ICU counts
 * milliseconds, so values are multiplied or divided by 1000 on the way. An ICU failure comes back
 * as an empty string, nothing or 0.
 */
#include "platform/foundation/Formatters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/foundation/ProcessWide.h"

namespace platform::foundation {

namespace {

// An override that holds nothing leaves the choice to the environment. Both fields are read and
// written only with m held.
struct Overrides {
    std::mutex m;
    std::optional<std::string> locale;
    std::optional<std::string> zone;
};

Overrides& overrides() {
    static ProcessWide<Overrides> o("foundation locale overrides", [](Overrides& o) {
        std::lock_guard lock(o.m);
        o.locale.reset();
        o.zone.reset();
    });
    return *o;
}

// A variable that is set but empty counts as unset, so an empty LC_ALL still lets LANG decide.
std::string environmentLocale() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    std::string id = value ? value : "";
    // Cutting comes before the comparison below, so "C.UTF-8" is first reduced to "C" and then
    // read as en_US_POSIX. "de_DE.UTF-8@euro" is cut at the dot and gives "de_DE".
    if (auto cut = id.find_first_of(".@"); cut != std::string::npos) id.erase(cut);
    if (id.empty() || id == "C" || id == "POSIX") return "en_US_POSIX";
    return id;
}

icu::Locale currentLocale() { return icu::Locale(locale::currentIdentifier().c_str()); }

// For a name it does not know, ICU answers its unknown zone, not null. Replacing that with GMT
// also gives the zone the ID "GMT", which localTimeZoneName() then reports.
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& name) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) zone.reset(icu::TimeZone::createTimeZone("GMT"));
    return zone;
}

// Looks at the override, then TZ, then the host. The caller owns the new zone and may release it
// to an ICU object that adopts it.
std::unique_ptr<icu::TimeZone> localZone() {
    std::optional<std::string> name;
    {
        auto& o = overrides();
        std::lock_guard lock(o.m);
        // The name is copied out so that the lock is not held while ICU builds the zone.
        name = o.zone;
    }
    if (!name) {
        if (const char* tz = std::getenv("TZ"); tz && *tz) name = std::string(*tz == ':' ? tz + 1 : tz);
    }
    if (name) return zoneNamed(*name);
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (!host || *host == icu::TimeZone::getUnknown()) return zoneNamed("GMT");
    return host;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// None becomes kNone, which leaves the date or the time out of the format. Callers answer the pair
// None and None themselves before they ask ICU.
icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::Short:
            return icu::DateFormat::kShort;
        case DateStyle::Medium:
            return icu::DateFormat::kMedium;
        case DateStyle::Long:
            return icu::DateFormat::kLong;
        case DateStyle::Full:
            return icu::DateFormat::kFull;
        case DateStyle::None:
            break;
    }
    return icu::DateFormat::kNone;
}

// Offsets the platform accepts for a fixed zone: within 18 hours of GMT.
constexpr std::int64_t kMaxOffsetSeconds = 18 * 3600;

}  // namespace

namespace locale {

std::string currentIdentifier() {
    {
        auto& o = overrides();
        std::lock_guard lock(o.m);
        if (o.locale) return *o.locale;
    }
    return environmentLocale();
}

// The name is read back from the zone that was resolved, not from the setting, so an unknown TZ
// answers "GMT".
std::string localTimeZoneName() {
    icu::UnicodeString id;
    localZone()->getID(id);
    return utf8(id);
}

std::int64_t localTimeZoneOffset(Date at) {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    double millis = at.secondsSince1970 * 1000.0;
    // A date that is not finite gets the offset in force at 1970-01-01 GMT.
    if (!std::isfinite(millis)) millis = 0;
    // The false says that millis is GMT, not local wall time. For Berlin in summer raw and dst are
    // 3600000 each, which gives 7200 seconds.
    localZone()->getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (std::int64_t{raw} + dst) / 1000;
}

// The swap happens under one lock, so the value returned is exactly the one replaced, and passing
// it back later restores it.
std::optional<std::string> setLocaleOverride(std::optional<std::string> identifier) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    auto previous = std::move(o.locale);
    o.locale = std::move(identifier);
    return previous;
}

std::optional<std::string> setTimeZoneOverride(std::optional<std::string> name) {
    auto& o = overrides();
    std::lock_guard lock(o.m);
    auto previous = std::move(o.zone);
    o.zone = std::move(name);
    return previous;
}

}  // namespace locale

std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle, std::int64_t offsetSeconds) {
    if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) return "";
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), currentLocale()));
    if (!format) return "";
    // An offset the platform has no fixed zone for leaves the formatter in the local zone.
    if (offsetSeconds >= -kMaxOffsetSeconds && offsetSeconds <= kMaxOffsetSeconds) {
        // The sign is taken off first so that division and remainder work on a positive number:
        // -19800 gives 5 hours and 30 minutes, written "GMT-05:30".
        auto magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
        char id[32];
        std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld", offsetSeconds < 0 ? '-' : '+',
                      static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude % 3600 / 60));
        // The formatter takes ownership of the zone. 18 hours are 64800000 milliseconds, so the
        // product fits in 32 bits.
        format->adoptTimeZone(
            new icu::SimpleTimeZone(static_cast<std::int32_t>(offsetSeconds * 1000), icu::UnicodeString(id)));
    } else {
        format->adoptTimeZone(localZone().release());
    }
    icu::UnicodeString out;
    format->format(date.secondsSince1970 * 1000.0, out);
    return utf8(out);
}

std::string datePatternForStyles(DateStyle dateStyle, DateStyle timeStyle) {
    if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) return "";
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), currentLocale()));
    // Only a SimpleDateFormat can tell its pattern. The cast also gives null when ICU made no
    // format at all, so one test covers both.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple) return "";
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return utf8(pattern);
}

// Seconds are written only when there are some: 19800 gives "GMT+05:30" and -3630 gives
// "GMT-01:00:30".
std::string fixedOffsetZoneName(std::int64_t offsetSeconds) {
    // The limit is the one formatDate() uses, so a formatter built with this name reads text in
    // the zone it was written in.
    if (offsetSeconds < -kMaxOffsetSeconds || offsetSeconds > kMaxOffsetSeconds) return locale::localTimeZoneName();
    const auto magnitude = static_cast<long long>(offsetSeconds < 0 ? -offsetSeconds : offsetSeconds);
    char id[32];
    if (magnitude % 60 == 0)
        std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld", offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                      magnitude % 3600 / 60);
    else
        std::snprintf(id, sizeof id, "GMT%c%02lld:%02lld:%02lld", offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                      magnitude % 3600 / 60, magnitude % 60);
    return id;
}

struct DateFormatter::Format {
    std::mutex m;  // an ICU formatter is not safe for concurrent use
    // Null when ICU refused the pattern; both reading and writing test for that under the lock.
    std::unique_ptr<icu::SimpleDateFormat> icu;
};

// The body reads the members, not the parameters, because the parameters have already been moved
// from.
DateFormatter::DateFormatter(std::string pattern, std::string localeIdentifier, std::string timeZoneName)
    : pattern_(std::move(pattern)),
      locale_(std::move(localeIdentifier)),
      zone_(std::move(timeZoneName)),
      format_(std::make_shared<Format>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_),
                                                          icu::Locale(locale_.c_str()), status);
    if (U_FAILURE(status)) return;
    format->adoptTimeZone(zoneNamed(zone_).release());
    // A lenient calendar would roll 30 February over into March; a strict one makes the parse
    // fail.
    format->setLenient(false);
    format_->icu = std::move(format);
}

DateFormatter DateFormatter::withCurrentLocale(std::string pattern) {
    return DateFormatter(std::move(pattern), locale::currentIdentifier(), locale::localTimeZoneName());
}

std::string DateFormatter::stringFromDate(Date date) const {
    // The lock is needed although the method is const: ICU changes the formatter's own calendar
    // while formatting, and copies of a DateFormatter share it.
    std::lock_guard lock(format_->m);
    if (!format_->icu) return "";
    icu::UnicodeString out;
    format_->icu->format(date.secondsSince1970 * 1000.0, out);
    return utf8(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::lock_guard lock(format_->m);
    if (!format_->icu || input.isEmpty()) return std::nullopt;
    icu::ParsePosition position(0);
    const UDate millis = format_->icu->parse(input, position);
    // ICU stops without an error at the first character it cannot use, so the end position must be
    // compared too. With "yyyy-MM-dd", the text "2024-05-01x" stops at 10 of 11 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date{millis / 1000.0};
}

std::optional<Value> readNumber(std::string_view text, NumberStyle style) {
    if (text.empty()) return std::nullopt;
    // The reader of the current locale, made once per thread and style (making one costs far
    // more than a parse); made anew when the locale changes.
    struct Readers {
        std::string locale;
        std::unique_ptr<icu::NumberFormat> byStyle[2];
    };
    // Each thread has its own readers, so parsing needs no lock.
    thread_local Readers readers;
    const std::string locale = locale::currentIdentifier();
    if (readers.locale != locale) {
        readers.locale = locale;
        for (auto& r : readers.byStyle) r.reset();
    }
    auto& format = readers.byStyle[style == NumberStyle::Default ? 0 : 1];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), UNUM_DECIMAL, status));
        if (U_FAILURE(status)) format.reset();
        if (!format) return std::nullopt;
        // Without grouping, "1,234" in en_US stops after the 1, and the length check below refuses
        // it.
        if (style == NumberStyle::Default) format->setGroupingUsed(false);
    }
    auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(input, result, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // ICU picks the type by the value: "12" comes as kLong, "3000000000" as kInt64 and "2.5" as
    // kDouble.
    switch (result.getType()) {
        case icu::Formattable::kLong:
            return Value(std::int64_t{result.getLong()});
        case icu::Formattable::kInt64:
            return Value(static_cast<std::int64_t>(result.getInt64()));
        case icu::Formattable::kDouble:
            return Value(result.getDouble());
        default:
            return std::nullopt;
    }
}

// Builds a formatter for each call, so it needs no lock and follows a changed locale or zone at
// once. DateFormatter is the cheaper way for a pattern used often.
std::string formatDate(Date date, std::string_view pattern) {
    if (!std::isfinite(date.secondsSince1970)) return "";
    UErrorCode status = U_ZERO_ERROR;
    const auto icuPattern =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    icu::SimpleDateFormat format(icuPattern, currentLocale(), status);
    if (U_FAILURE(status)) return "";
    format.adoptTimeZone(localZone().release());
    icu::UnicodeString out;
    format.format(date.secondsSince1970 * 1000.0, out);
    return utf8(out);
}

std::optional<Date> dateByAddingAmounts(Date date, const CalendarAmounts& amounts) {
    if (!std::isfinite(date.secondsSince1970)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(localZone().release(), currentLocale(), status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    calendar->setLenient(true);
    calendar->setTime(date.secondsSince1970 * 1000.0, status);
    // The order affects the result. 30 January 2023 plus one month and one day goes to 28 February
    // and then 1 March; with the day first it would end on 28 February.
    const std::pair<UCalendarDateFields, std::int64_t> steps[] = {
        {UCAL_YEAR, amounts.years},   {UCAL_MONTH, amounts.months},   {UCAL_DATE, amounts.days},
        {UCAL_HOUR_OF_DAY, amounts.hours}, {UCAL_MINUTE, amounts.minutes}, {UCAL_SECOND, amounts.seconds}};
    for (const auto& [field, amount] : steps) {
        if (amount == 0) continue;
        // ICU adds 32-bit amounts, so a larger one is refused here before the cast could change
        // its value.
        if (amount < std::numeric_limits<std::int32_t>::min() || amount > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        calendar->add(field, static_cast<std::int32_t>(amount), status);
    }
    const UDate millis = calendar->getTime(status);
    // ICU calls do nothing once status holds a failure, so this one test covers setTime and each
    // add as well.
    if (U_FAILURE(status) || !std::isfinite(millis)) return std::nullopt;
    return Date{millis / 1000.0};
}

}  // namespace platform::foundation
