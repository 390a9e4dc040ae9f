/*
 * Reads and writes the settings kept in one user-defaults suite, turning whatever is stored into
 * the type a caller asks for. Instance readers fetch the suite through defaults(), and writers
 * that go through setDefaultsForKey also synchronize it. The server password takes another path:
 * it is read from and written to the credential store. The environment, the all-tests window and
 * the custom server are worked out from stored values at each call, so a change takes effect at
 * the next question. m_ guards the suite pointer and the in-memory test state, and makes the
 * history and identifier updates atomic.
 */
#include "framework/runtime/GlobalSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "framework/runtime/Logging.h"
#include "framework/runtime/SharedInstance.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"

#ifndef TRELMO_OPERATOR_DOMAIN
// Used when the build defines no domain of its own. validHost accepts this host and the hosts
// below it.
#define TRELMO_OPERATOR_DOMAIN "norvale.com"
#endif

namespace trelmo {

using platform::defaults::CredentialStore;
using platform::defaults::UserDefaults;
using platform::foundation::Array;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

SharedInstance<GlobalSettings>& globalSettingsSlot() {
    static platform::foundation::ProcessWide<SharedInstance<GlobalSettings>> slot("GlobalSettings",
                                                                                  [](auto& s) { s.discard(); });
    return *slot;
}

std::string& settingsBundleRoot() {
    static std::string root;
    return root;
}

Date currentDate() { return Date{platform::dispatch::clock().wallSeconds()}; }

// Diagnostics of the store itself go through the framework's SETTINGS handle directly: asking
// logFacilityFromString would read these settings again.
void logSettings(platform::oslog::LogType type, const std::string& message) {
    platform::oslog::write(OSLogFromFacility(kLogFacilitySettings), type, message);
}

// Gives nothing both when the file cannot be opened and when its bytes do not parse; the caller
// cannot tell the two apart.
std::optional<Value> readPropertyListFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = platform::foundation::readPropertyList(bytes);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

// The cast matters: isalnum is undefined for negative values, which bytes above 127 become where
// char is signed.
bool isHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

}  // namespace

GlobalSettings& GlobalSettings::sharedSettings() {
    return globalSettingsSlot().get([] { return new GlobalSettings(); });
}

void GlobalSettings::discardSharedSettingsForTesting() { globalSettingsSlot().discard(); }

GlobalSettings::GlobalSettings() {
    // False opens the suite without wiping anything. This has to come before the migration, which
    // dereferences defaults().
    _resetDefaults(false);
    migrateServerPassword();
}

// Returns a copy of the shared pointer, so a caller uses the suite without holding m_, and a reset
// in the meantime cannot destroy the object under it.
std::shared_ptr<UserDefaults> GlobalSettings::defaults() const {
    std::lock_guard guard(m_);
    return defaults_;
}

void GlobalSettings::_resetDefaults(bool reset) {
    // Taken before the swap below, so that the old suite object is still at hand to be
    // synchronized after its stored domain has been removed.
    std::shared_ptr<UserDefaults> previous = defaults();
    if (reset) {
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::standard().removePersistentDomain(kSuiteName);
        if (previous) previous->synchronize();
    }
    {
        std::lock_guard guard(m_);
        defaults_ = UserDefaults::suite(kSuiteName);
    }
    UserDefaults::standard().registerDefaults(Dictionary{{"isInternalInstall", Value(false)}});
}

// Wipes the suite but not the credential store, so a server password held there outlives the
// reset.
void GlobalSettings::resetDefaults() { _resetDefaults(true); }

// A password that an earlier installation kept in the suite moves into the credential store
// (it stays in place, reported, when it cannot move yet).
void GlobalSettings::migrateServerPassword() {
    CredentialStore::shared().adoptPlainCopy(*defaults(), kServerPasswordKey, kServerPasswordKey);
}

// --- typed readers ---

Value GlobalSettings::valueFromDefaultsForKey(std::string_view key) const { return defaults()->object(key); }

// A number counts as true unless it is zero, so 0.5 gives true. Anything that is neither a boolean
// nor a number, a missing value included, gives false.
bool GlobalSettings::boolFromDefaultsForKey(std::string_view key) const {
    const Value value = valueFromDefaultsForKey(key);
    if (auto b = value.boolean()) return *b;
    if (value.isNumber()) return value.numberOr(0) != 0;
    return false;
}

std::optional<std::string> GlobalSettings::stringFromDefaultsForKey(std::string_view key) const {
    const Value value = valueFromDefaultsForKey(key);
    if (const auto* text = value.text()) return *text;
    return std::nullopt;
}

std::optional<Date> GlobalSettings::dateFromDefaultsForKey(std::string_view key) const {
    return valueFromDefaultsForKey(key).date();
}

// Nothing means that the value has no numeric reading. unsignedIntegerFromDefaultsForKey and
// unsignedIntegerForKey turn that into 0, so through them a missing value and a stored 0 look
// alike.
std::optional<std::uint64_t> GlobalSettings::unsignedFromValue(const Value& value) {
    // A text: its leading signed decimal value taken as unsigned ("-1" wraps to the maximum).
    if (const auto* text = value.text()) return static_cast<std::uint64_t>(UserDefaults::leadingInteger(*text));
    if (auto b = value.boolean()) return *b ? 1u : 0u;
    if (!value.isNumber()) return std::nullopt;
    if (auto u = value.unsignedInteger()) return *u;  // truncates fractions
    if (auto i = value.integer()) return static_cast<std::uint64_t>(*i);  // negative numbers wrap
    // A double outside both integer ranges.
    const double d = value.numberOr(0);
    // NaN has to be caught first: d < 0 is false for it, so the next line would give the maximum.
    if (std::isnan(d)) return 0;
    // Converting a double that the integer type cannot hold is undefined, so fixed limits stand
    // in: -1e30 gives 9223372036854775808 (INT64_MIN wrapped) and 1e30 gives 18446744073709551615.
    return d < 0 ? static_cast<std::uint64_t>(INT64_MIN) : UINT64_MAX;
}

std::uint64_t GlobalSettings::unsignedIntegerFromDefaultsForKey(std::string_view key) const {
    return unsignedFromValue(valueFromDefaultsForKey(key)).value_or(0);
}

// This and the two readers below ask for the suite by name instead of going through defaults(), so
// they touch neither m_ nor defaults_.
std::uint64_t GlobalSettings::unsignedIntegerForKey(std::string_view key) {
    auto suite = UserDefaults::suite(kSuiteName);
    return unsignedFromValue(suite->object(key)).value_or(0);
}

bool GlobalSettings::boolForKey(std::string_view key) {
    const Value value = UserDefaults::suite(kSuiteName)->object(key);
    if (auto b = value.boolean()) return *b;
    return value.isNumber() && value.numberOr(0) != 0;
}

std::optional<std::string> GlobalSettings::stringForKey(std::string_view key) {
    const Value value = UserDefaults::suite(kSuiteName)->object(key);
    if (const auto* text = value.text()) return *text;
    return std::nullopt;
}

// --- settings with rules of their own ---

bool GlobalSettings::encryptOutgoingData() const {
    // boolFromDefaultsForKey would answer false for a missing value. Here the fallback is true:
    // only a stored false or zero turns encryption off.
    const Value value = valueFromDefaultsForKey("encryptOutgoingDataEnabled");
    if (auto b = value.boolean()) return *b;
    if (value.isNumber()) return value.numberOr(0) != 0;
    return true;
}

bool GlobalSettings::isInternalInstall() const { return defaults()->boolean("isInternalInstall"); }

std::uint64_t GlobalSettings::zykEnvironment() const {
    // Outside internal installs the environment is 0 whatever "ZykServer" holds, which also
    // affects the logging and UAT answers below.
    if (!isInternalInstall()) return 0;
    return unsignedIntegerFromDefaultsForKey("ZykServer");
}

bool GlobalSettings::isZykLoggingEnabled() const {
    // A nonzero environment forces logging on; the stored switch decides only for environment 0.
    if (zykEnvironment() != 0) return true;
    return boolFromDefaultsForKey("ZykLogging");
}

// An empty result covers both an absent text and one that validHost refuses, so callers need just
// one test.
std::string GlobalSettings::zykCustomServer() const {
    const auto text = stringFromDefaultsForKey("ZykCustomServer");
    if (!text) return "";
    return validHost(*text);
}

// The order decides. With an accepted custom server, zykCustomUATEnvironment() alone gives the
// answer, even on an install that is not internal. Otherwise an internal install with environment
// 2, say, gives true without a look at the stored switch.
bool GlobalSettings::vexilUATEnvironment() const {
    if (!zykCustomServer().empty()) return zykCustomUATEnvironment();
    if (!isInternalInstall()) return false;
    if (zykEnvironment() != 0) return true;
    return boolFromDefaultsForKey("vexilUATEnvironmentEnabled");
}

std::optional<std::string> GlobalSettings::serverPassword() const {
    auto password = CredentialStore::shared().text(kServerPasswordKey);  // an error is logged
    // A failed read and an absent item both come out as nothing.
    return password ? password.value() : std::nullopt;
}

// --- histories ---

std::optional<std::vector<std::string>> GlobalSettings::historyForKey(std::string_view key) const {
    // A key that holds no list gives nothing, while a list without texts gives an empty vector.
    // Entries that are not texts are left out of the result but stay stored.
    const Value stored = valueFromDefaultsForKey(key);
    const Array* list = stored.array();
    if (!list) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& entry : *list) {
        if (const auto* text = entry.text()) texts.push_back(*text);
    }
    return texts;
}

void GlobalSettings::addToHistory(std::string_view key, const std::optional<std::string>& text) {
    if (!text) return;
    std::lock_guard guard(m_);  // one read-change-write at a time
    // Uses defaults_ directly, because defaults() would lock m_, which is already held here.
    const Value stored = defaults_->object(key);
    Array list = stored.array() ? *stored.array() : Array{};
    const Value entry(*text);
    // A text already in the list keeps its place. Using it again does not move it to the end, so
    // it can still be the next one dropped.
    if (std::find(list.begin(), list.end(), entry) != list.end()) return;
    list.push_back(entry);
    // The oldest entry stands first. One entry was just added, so dropping one is enough for a
    // list that was within the limit.
    if (list.size() > kHistoryLimit) list.erase(list.begin());
    defaults_->set(key, Value(std::move(list)));
}

// --- application identifier ---

std::string GlobalSettings::applicationUUID() {
    std::lock_guard guard(m_);  // two first reads make one identifier
    const Value stored = defaults_->object(TMApplicationUUID);
    if (const auto* text = stored.text()) return *text;
    // Reached when nothing, or something other than a text, is stored. Storing the new identifier
    // before returning makes later calls give the same one.
    std::string uuid = platform::foundation::text::uuidString();
    defaults_->set(TMApplicationUUID, Value(uuid));
    return uuid;
}

void GlobalSettings::setApplicationUUID(const std::optional<std::string>& uuid) {
    defaults()->set(TMApplicationUUID, uuid ? Value(*uuid) : Value());
}

// --- writers ---

void GlobalSettings::setDefaultsValue(const Value& value, std::string_view key) { setDefaultsForKey(key, value); }

void GlobalSettings::setDefaultsForKey(std::string_view key, const Value& value) {
    // The password key is handled here and returns before the suite is written, so this general
    // writer does not put the password among the plain settings.
    if (key == kServerPasswordKey) {
        if (value.isNull()) {
            // A failure of either replacement is reported in the log by the store.
            static_cast<void>(CredentialStore::shared().replaceItem(kServerPasswordKey, std::nullopt, *defaults(),
                                                                    kServerPasswordKey));
        } else if (auto password = CredentialStore::secretText(value)) {
            static_cast<void>(
                CredentialStore::shared().replaceItem(kServerPasswordKey, password, *defaults(), kServerPasswordKey));
        } else {
            // Nothing is replaced in this case, so the earlier password stays in use. The message
            // leaves out the refused value.
            logSettings(platform::oslog::LogType::Error,
                        "Refused a server password that is neither a text nor a number");
        }
        return;
    }
    // One copy of the pointer serves both calls. With two calls of defaults(), a reset in between
    // could synchronize a different suite object from the one written.
    auto suite = defaults();
    suite->set(key, value);
    suite->synchronize();
}

void GlobalSettings::setLastDisclaimerAcceptedDate(const std::optional<Date>& date) {
    setDefaultsForKey("lastDisclaimerAcceptedDate", date ? Value(*date) : Value());
}

void GlobalSettings::setQuivToken(const std::optional<std::string>& token) {
    setDefaultsForKey("quivToken", token ? Value(*token) : Value());
}

void GlobalSettings::setZykJobTxnId(const std::optional<std::string>& identifier) {
    setDefaultsForKey("ZykJobTxnId", identifier ? Value(*identifier) : Value());
}

void GlobalSettings::setZykJobCommand(const std::optional<std::string>& command) {
    setDefaultsForKey("ZykJobCommand", command ? Value(*command) : Value());
}

void GlobalSettings::setZykJobTestName(const std::optional<std::string>& name) {
    setDefaultsForKey("ZykJobTestName", name ? Value(*name) : Value());
}

void GlobalSettings::enableZykLogging(bool enable) { setDefaultsForKey("ZykLogging", Value(enable)); }

void GlobalSettings::setReloadingDB(bool reloading) { setDefaultsForKey("IsReloadingDB", Value(reloading)); }

void GlobalSettings::setDeleteLogsAfterUpload(bool remove) { setDefaultsForKey("ZykDeleteLogs", Value(remove)); }

// This setter and the next write to the suite directly and, unlike those above, do not synchronize
// it.
void GlobalSettings::setRunAsRoot(bool runAsRoot) { defaults()->set("runAsRootEnabled", Value(runAsRoot)); }

void GlobalSettings::setIsInternalInstall(bool internal) { defaults()->set("isInternalInstall", Value(internal)); }

// --- all-tests switch ---

void GlobalSettings::enableAllowAllTests(bool enable) {
    // Switching on stores the starting moment, not a flag. The end is computed from it, so
    // enabling again restarts the window.
    setDefaultsForKey("ZykAllowAllStart", enable ? Value(currentDate()) : Value(""));
}

std::optional<Date> GlobalSettings::allowAllTestsStartDate() {
    const auto start = dateFromDefaultsForKey("ZykAllowAllStart");
    // A start in the future, as after the clock was set back, would lengthen the window: with
    // start 1000 and now 900 it would last 100 seconds longer. The switch is turned off instead,
    // so this getter may write to the suite.
    if (start && currentDate() < *start) {
        enableAllowAllTests(false);
        return std::nullopt;
    }
    return start;
}

std::optional<Date> GlobalSettings::allowAllTestsExpireDate() {
    const auto start = allowAllTestsStartDate();
    if (!start) return std::nullopt;
    return Date{start->secondsSince1970 + kAllowAllTestsSeconds};
}

bool GlobalSettings::isAllowAllTestsEnabled() {
    const auto expiry = allowAllTestsExpireDate();
    // The end is exclusive: at exactly start plus kAllowAllTestsSeconds the answer is already
    // false.
    return expiry && currentDate() < *expiry;
}

// --- saved test state ---

Dictionary GlobalSettings::testStateRestore() const {
    std::lock_guard guard(m_);
    return testStateRestore_;
}

void GlobalSettings::setTestStateRestore(Dictionary state) {
    std::lock_guard guard(m_);
    testStateRestore_ = std::move(state);
}

// Works on a copy, so m_ is free again when setDefaultsForKey takes it through defaults(). An
// empty state writes nothing, which leaves an earlier saved state in the suite.
void GlobalSettings::saveStateRestoreState() {
    Dictionary state = testStateRestore();
    if (state.empty()) return;
    setDefaultsForKey("testStateRestore", Value(std::move(state)));
}

// Clears the state in memory only; what saveStateRestoreState wrote stays in the suite.
void GlobalSettings::clearTestStateRestore() {
    std::lock_guard guard(m_);
    testStateRestore_.clear();
}

// --- custom server check ---

std::string GlobalSettings::operatorDomain() { return platform::foundation::text::lowercase(TRELMO_OPERATOR_DOMAIN); }

// Returns the text unchanged when it is accepted, else an empty string. The scheme must be in
// lower case, while the host is compared without regard to case.
std::string GlobalSettings::validHost(std::string_view text) {
    constexpr std::string_view kScheme = "https://";
    if (text.substr(0, kScheme.size()) != kScheme) return "";
    const std::string_view rest = text.substr(kScheme.size());
    const auto slash = rest.find('/');
    // The first slash after the host must also be the last character, so a missing slash and any
    // path are both refused.
    if (slash == std::string_view::npos || rest.substr(slash) != "/") return "";
    const std::string_view host = rest.substr(0, slash);
    // Letters, digits, "-" and "." only: this refuses user information ("@"), ports (":"),
    // queries ("?"), fragments ("#"), escapes ("%", "\").
    if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter)) return "";
    std::size_t labelStart = 0;
    // Runs one step past the end so that the last label is checked like the others. In "a..b" the
    // dot at 1 sets labelStart to 2, and the dot at 2 then closes an empty label. Leading and
    // trailing dots fail the same way.
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            if (i == labelStart) return "";  // empty label
            labelStart = i + 1;
        }
    }
    const std::string lowered = platform::foundation::text::lowercase(host);
    const std::string domain = operatorDomain();
    if (domain.empty()) return "";
    // Matching the ending is not enough; a dot must stand before it, or a longer name with the
    // same ending would pass. For a domain of 11 characters and a host of 15, the last 11 must
    // match and index 3 must be the dot. The size test comes first because the unsigned
    // subtractions would wrap for a shorter host.
    const bool below = lowered.size() > domain.size() + 1 &&
                       lowered.compare(lowered.size() - domain.size(), domain.size(), domain) == 0 &&
                       lowered[lowered.size() - domain.size() - 1] == '.';
    if (lowered != domain && !below) return "";
    return std::string(text);
}

// --- settings bundles ---

void GlobalSettings::setSettingsBundleRootForTesting(std::string root) { settingsBundleRoot() = std::move(root); }

void GlobalSettings::_registerUserDefaults() {
    static const char* const kInternalFiles[] = {"TrelmoInternalSettings.plist",
                                                 "TrelmoInternalDatabaseSettings.plist",
                                                 "TrelmoInternalLoggingSettings.plist",
                                                 "TrelmoInternalSharingSettings.plist",
                                                 "TrelmoInternalTelephonySettings.plist",
                                                 "TrelmoInternalLocationSettings.plist",
                                                 "TrelmoInternalShellExecutionSettings.plist",
                                                 "TrelmoInternalAutoLoggingSettings.plist",
                                                 "TrelmoInternalAudioLoggingSettings.plist",
                                                 "TrelmoInternalLoggingFacilitiesSettings.plist"};
    static const char* const kCarrierFiles[] = {"TrelmoCarrierSettings.plist", "TrelmoCarrierDatabaseSettings.plist",
                                                "TrelmoCarrierTelephonySettings.plist"};
    const bool internal = isInternalInstall();
    // Plain concatenation adds no separators, so the folder constants must bring the slashes that
    // the path needs.
    const std::string folder = settingsBundleRoot() + (internal ? kInternalSettingsFolder : kCarrierSettingsFolder);
    std::vector<std::string> files;
    if (internal) {
        files.assign(std::begin(kInternalFiles), std::end(kInternalFiles));
    } else {
        files.assign(std::begin(kCarrierFiles), std::end(kCarrierFiles));
    }

    // Collected in one dictionary so that later entries win: a later file replaces an earlier
    // file's default for the same id, and the fixed entries below replace both.
    Dictionary registered;
    for (const auto& file : files) {
        const auto list = readPropertyListFile(folder + file);
        if (!list) continue;  // missing (or unreadable) descriptions are skipped
        const Array* items = (*list)["items"].array();
        if (!items) continue;
        for (const auto& item : *items) {
            const auto* id = item["id"].text();
            const Value& fallback = item["default"];
            // An item without a text id or without a default is skipped, and the rest of its file
            // still counts.
            if (id && !fallback.isNull()) registered.insert_or_assign(*id, fallback);
        }
    }
    for (const char* key : {"autoDumpWiFiLogsEnabled", "autoDumpTelephonyLogsEnabled", "autoDumpBluetoothLogsEnabled",
                            "autoDumpLocationLogsEnabled"}) {
        registered.insert_or_assign(key, Value(true));
    }
    registered.insert_or_assign("exportRawDLAudioFile", Value(false));
    registered.insert_or_assign("exportProcessedDLAudioFile", Value(false));
    // This default is the moment of the call, so each registration supplies a new one.
    registered.insert_or_assign("lastTestLogsCleanDate", Value(currentDate()));
    defaults()->registerDefaults(registered);
}

}  // namespace trelmo
