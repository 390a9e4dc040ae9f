/*
 * Serves the stress screens as their shared model: it hands out the home manager and its homes,
 * keeps the dated stress log, turns errors into texts and converts dates to calendar components
 * and back. Three locks divide the work: one guards the single instance, m_ guards the manager,
 * the update delegate and the listeners, and a process-wide one guards the log file. Trouble with
 * the log file goes to the system log instead, so reporting it never re-enters the log's own lock.
 */
#include "app/stress/Model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/ValueDescription.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/oslog/DescriptorWrite.h"

namespace vetrix {

namespace fs = std::filesystem;
using platform::foundation::ProcessWide;

namespace {

// The model of this process, and the ones tests have put aside (kept alive for references still
// held by threads of an ended test).
struct Instance {
    std::mutex m;
    std::shared_ptr<Model> current;
    std::vector<std::shared_ptr<Model>> retired;
};

Instance& instance() {
    static ProcessWide<Instance> holder("stress model", [](Instance&) { Model::discardSharedInstanceForTesting(); });
    return *holder;
}

// One lock for every append to a log file in this process.
std::mutex& appendMutex() {
    static ProcessWide<std::mutex> m;
    return *m;
}

// The stress tester's lines in the system log: the GENERAL facility, info; dropped while the
// application's logging is not set up.
void logGeneral(std::string_view message) { trelmo::logToFacility("GENERAL", platform::oslog::LogType::Info, message); }

// Keeps the message of the system error only; the code becomes the general file error.
platform::foundation::Error fileError(const std::error_code& ec) {
    return platform::foundation::Error::withDescription(platform::foundation::kFoundationErrorDomain,
                                                       platform::foundation::kErrorFile, ec.message());
}

// Makes the missing folders of `folder`, outermost first, private to the user.
std::error_code makeFolders(const fs::path& folder) {
    // Collected from the innermost folder upwards and made in reverse. If only /a exists, /a/b/c
    // gives the list /a/b/c, /a/b, and /a/b is made first.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // A root is its own parent, so the walk would not end there by itself.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A folder that someone else made since the check is as good as our own, so EEXIST is no
        // error.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    return {};
}

// The calendar of the current locale in the current zone.
std::unique_ptr<icu::Calendar> currentCalendar() {
    namespace loc = platform::foundation::locale;
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the time zone, which is therefore not deleted here.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(loc::localTimeZoneName())),
        icu::Locale(loc::currentIdentifier().c_str()), status));
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// The calendar takes 32-bit fields while the components hold 64-bit ones. A value of 3000000000
// becomes 2147483647 instead of wrapping to a negative number.
std::int32_t clampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// --- Making -------------------------------------------------------------------------------------

Model& Model::sharedInstance() {
    auto& i = instance();
    std::lock_guard lock(i.m);
    // The constructor runs with i.m held, so it must not call sharedInstance, directly or through
    // others: that would lock the same mutex twice.
    if (!i.current) i.current = std::shared_ptr<Model>(new Model());
    return *i.current;
}

void Model::discardSharedInstanceForTesting() {
    auto& i = instance();
    std::lock_guard lock(i.m);
    // Moved rather than destroyed, so references handed out earlier stay valid; the next
    // sharedInstance makes a new model.
    if (i.current) i.retired.push_back(std::move(i.current));
}

Model::Model()
    : dateFormatter_(platform::foundation::DateFormatter::withCurrentLocale(kDateFormat)) {
    manager_ = VTDDomora::sharedInstance().homeManager();
    documentsDirectory_ = platform::foundation::Folders::documents();
    stressLogsPath_ = documentsDirectory_ / kLogFileName;
    buildTables();
}

Model::~Model() = default;

// --- Home manager ---------------------------------------------------------------------------------

Model::HomeManagerRef Model::manager() { return sharedInstance().getManager(); }

Model::HomeManagerRef Model::getManager() {
    std::lock_guard lock(m_);
    // The manager may not have existed yet when the model was made, so it is asked for again until
    // there is one.
    if (!manager_) manager_ = VTDDomora::sharedInstance().homeManager();
    return manager_;
}

// --- Stress log -------------------------------------------------------------------------------------

void Model::writeStressLog(std::string_view text) { writeLog(text, stressLogsPath_); }

void Model::writeLog(std::string_view text, const fs::path& toFile) {
    // Held from the existence check to the close, so neither another append nor deleteLogs in this
    // process can come between the check and the open.
    std::lock_guard lock(appendMutex());
    // Dated inside the lock, so that the file's lines are in the order of their dates.
    std::string line = stringFromDate(Date::now());
    line.append(" -- ").append(text).append("\n");

    std::error_code ec;
    int fd = -1;
    if (!fs::exists(toFile, ec)) {
        if (auto made = makeFolders(toFile.parent_path())) {
            logGeneral("Cannot create path: " + enginelog::describe(fileError(made)));
            return;
        }
        // A new log can be read and written by its user alone. O_APPEND puts each write at the
        // current end of the file, even if another process has extended it.
        fd = ::open(toFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            logGeneral("Could not save " + platform::foundation::describe(Value(Data(line.begin(), line.end()))) +
                       " to file " + toFile.string());
            return;
        }
    } else {
        fd = ::open(toFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
    }
    (void)platform::oslog::writeFully(fd, line);
    ::close(fd);
}

void Model::deleteLogs() {
    std::lock_guard lock(appendMutex());
    std::error_code ec;
    // remove returns false without an error when there was no file; that case is turned into an
    // error here so that it is logged as well.
    if (!fs::remove(stressLogsPath_, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) {
        logGeneral("Failed to delete log file at " + stressLogsPath_.string() + " - " +
                   fileError(ec).localizedDescription());
    }
}

// --- Errors ---------------------------------------------------------------------------------------

std::string Model::translate(const std::optional<Error>& error) {
    // The absence of an error is not logged, unlike the texts below.
    if (!error) return "No error";
    std::string text;
    if (error->domain == platform::home::DXErrorDomain) {
        // A description "Timed out" with code 8 gives "Timed out: 8". An entry that is not a text
        // is treated like a missing one.
        auto description = error->userInfo.find(Error::kLocalizedDescriptionKey);
        if (description != error->userInfo.end() && description->second.text()) {
            text = *description->second.text() + ": " + std::to_string(error->code);
        } else {
            // Without a description the error still needs a text for its record entry.
            text = enginelog::describe(error);
        }
    } else {
        // Outside the home framework's domain the code alone selects the text; the domain is not
        // looked at.
        switch (error->code) {
            case -25300:
                text = "Platcode Error: Item not in the safekeep";
                break;
            case -25299:
                text = "Platcode Error: Item already present in safekeep";
                break;
            case -25291:
                text = "Platcode Error: Safekeep not available";
                break;
            case 4097:
                text = "Drevane Error 4097: Connection interrupted: domorad has likely crashed";
                break;
            case 4099:
                text = "Drevane Error 4099: Connection invalid";
                break;
            default:
                text = enginelog::describe(error);
        }
    }
    // Translating also logs, so a caller that needs the text twice should keep it rather than
    // translate again.
    logGeneral("Error: " + text);
    return text;
}

// --- Home-list updates ----------------------------------------------------------------------------

bool Model::watchForUpdate(std::shared_ptr<UpdateProtocol> delegate) {
    // The delegate is stored and the flag read under one lock, so no update falls between them: an
    // earlier one shows in the result, a later one reaches the new delegate.
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
    return hasUpdated_;
}

bool Model::hasUpdated() const {
    std::lock_guard lock(m_);
    return hasUpdated_;
}

void Model::homeManagerDidUpdateHomes(const HomeManagerRef&) {
    std::shared_ptr<UpdateProtocol> delegate;
    {
        std::lock_guard lock(m_);
        hasUpdated_ = true;
        delegate = delegate_;
    }
    // Called after m_ is released, so the delegate may call back into methods of the model that
    // lock it.
    if (delegate) delegate->hasUpdated();
}

void Model::setupDelegates() {
    std::lock_guard lock(m_);
    // Replaces the whole set, so listeners from an earlier call are dropped.
    listeners_ = Listeners{};
}

std::optional<Model::Listeners> Model::listeners() const {
    std::lock_guard lock(m_);
    return listeners_;
}

// --- Homes ----------------------------------------------------------------------------------------

std::optional<std::vector<Model::HomeRef>> Model::homes() { return sharedInstance().getHomes(); }

std::optional<std::vector<Model::HomeRef>> Model::getHomes() const {
    HomeManagerRef manager;
    {
        std::lock_guard lock(m_);
        manager = manager_;
    }
    // No value means that there is no manager yet, which differs from an empty list of homes.
    // Unlike getManager, this does not ask for the manager again.
    if (!manager) return std::nullopt;
    return manager->homes();
}

// The names follow the order of the homes, not of the identifiers. Unknown identifiers are
// skipped, a repeated one gives its home's name once, and without a manager the list is empty.
std::vector<std::string> Model::listOfNames(const std::vector<std::string>& identifiers) {
    std::vector<std::string> names;
    for (const auto& home : homes().value_or(std::vector<HomeRef>{})) {
        if (std::find(identifiers.begin(), identifiers.end(), home->uniqueIdentifier()) != identifiers.end()) {
            names.push_back(home->name());
        }
    }
    return names;
}

// --- Dates ----------------------------------------------------------------------------------------

Model::Date Model::getDate() { return getDate(Date::now(), 2); }

// Moves the date by whole minutes and cuts off its seconds. With 2 added, 10:59:40 becomes hour 10
// and minute 61, which the lenient calendar resolves to 11:01:00. If the calendar fails, the date
// comes back unchanged.
Model::Date Model::getDate(Date date, std::int64_t plusMinutes) {
    const DateComponents c = getFullComponentsForDate(date, plusMinutes);
    auto calendar = currentCalendar();
    if (!calendar) return date;
    // A new calendar holds the current time; without clearing, its milliseconds would remain in
    // the result.
    calendar->clear();
    // ICU counts months from 0, the components from 1.
    calendar->set(clampToInt32(c.year.value_or(1970)), clampToInt32(c.month.value_or(1) - 1),
                  clampToInt32(c.day.value_or(1)), clampToInt32(c.hour.value_or(0)), clampToInt32(c.minute.value_or(0)),
                  0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return date;
    return Date{millis / 1000.0};
}

Model::DateComponents Model::getFullComponentsForDate(Date date, std::int64_t plusMinutes) {
    DateComponents c;
    auto calendar = currentCalendar();
    if (!calendar) return c;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts milliseconds, Date counts seconds.
    calendar->setTime(date.secondsSince1970 * 1000.0, status);
    if (U_FAILURE(status)) return c;
    c.year = calendar->get(UCAL_YEAR, status);
    c.month = calendar->get(UCAL_MONTH, status) + 1;
    c.day = calendar->get(UCAL_DATE, status);
    c.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    // Not carried into the hour: 10:59 plus 2 gives minute 61, and a negative plusMinutes can lead
    // below 0. Code that uses these components has to cope with that.
    c.minute = calendar->get(UCAL_MINUTE, status) + plusMinutes;
    // One check is enough, because an ICU call that receives a failed status leaves it failed.
    if (U_FAILURE(status)) return DateComponents{};
    return c;
}

Model::DateComponents Model::getComponentsForDate(Date date, std::int64_t plusMinutes) {
    DateComponents c = getFullComponentsForDate(date, plusMinutes);
    c.year.reset();
    return c;
}

Model::DateComponents Model::dateWithComponents(std::int32_t day, std::int32_t hour, std::int32_t minute,
                                                std::int32_t second) {
    DateComponents c;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
}

// Zero and absent parts are skipped: day 1, hour 0 and minute 30 give "1d30m". With nothing left
// the text is "Oneshot". Year and month are not looked at.
std::string Model::translateComponents(const DateComponents& components) {
    std::string text;
    const std::pair<const std::optional<std::int64_t>*, const char*> parts[] = {
        {&components.day, "d"}, {&components.hour, "h"}, {&components.minute, "m"}, {&components.second, "s"}};
    for (const auto& [value, unit] : parts) {
        if (value->value_or(0) != 0) text += std::to_string(clampToInt32(**value)) + unit;
    }
    return text.empty() ? "Oneshot" : text;
}

// Accepts "Bob's Lamp 2", but not " Lamp", which starts with a space, nor "Lamp-2", whose hyphen
// is not among the allowed marks. An empty text is refused.
bool Model::validName(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (length == 0) return false;
    // Letters, marks and numbers of every script: the platform's alphanumeric characters.
    constexpr std::uint32_t kAlphanumeric = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    std::int32_t i = 0;
    bool first = true;
    while (i < length) {
        UChar32 c = 0;
        // Moves i past the whole character, so the loop goes by code points rather than bytes, and
        // gives a negative c for a malformed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;  // not UTF-8
        const bool alphanumeric = (U_GET_GC_MASK(c) & kAlphanumeric) != 0;
        if (first && !alphanumeric) return false;
        if (!alphanumeric && c != U' ' && c != U',' && c != U'\'' && c != U'\u2019') return false;
        first = false;
    }
    return true;
}

}  // namespace vetrix
