/*
 * Drives the shared settings object through its getters and setters and checks what lands in the
 * defaults suite, the standard defaults, the credential store and the files on disk. A test plants
 * a raw value, directly in the suite or through a setter, and reads it back through a getter that
 * converts it or falls back. Where persistence is the point, restart() stands between the write
 * and the read, and code that goes on using the settings fetches its reference again. Tests that
 * depend on the time put a manual clock in scope first, and the last fixture adds settings bundles
 * under a temporary root.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "framework/runtime/GlobalSettings.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"
#include "tests/framework/runtime/RuntimeFixture.h"

namespace {

using platform::defaults::CredentialStore;
using platform::defaults::UserDefaults;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::GlobalSettings;

// Reaches the suite without going through the settings object. Tests need this to plant values
// that a setter would divert, such as the server password, and to see the raw value behind a
// converting getter.
class GlobalSettingsTest : public RuntimeFixture {
protected:
    // Looks the suite up on each call, so a test has no pointer to carry across restart().
    static std::shared_ptr<UserDefaults> suite() { return UserDefaults::suite(GlobalSettings::kSuiteName); }
};

using BoolGetter = bool (GlobalSettings::*)() const;
// Pairs the getter's name as text with its member pointer, so a failed expectation in the loop can
// say which getter broke. The text is the getter's name and not the storage key: completionAlerts,
// for one, is stored under "completionAlertsEnabled".
#define SETTING(name) \
    { #name, &GlobalSettings::name }
// A getter is covered by the fallback test only if it is listed here, and it must be const and
// take no arguments to fit BoolGetter.
const std::pair<const char*, BoolGetter> kBooleans[] = {
    SETTING(completionAlerts),
    SETTING(collectAndArchiveLogs),
    SETTING(compressArchives),
    SETTING(subfoldersForSyncedLogs),
    SETTING(archiveToSync),
    SETTING(cleanArchivedFiles),
    SETTING(exportWizardRuns),
    SETTING(sendMMSResults),
    SETTING(reportFormatHTML),
    SETTING(reportFormatPDF),
    SETTING(reportFormatJSON),
    SETTING(archiveScreenshots),
    SETTING(cbViewEnabled),
    SETTING(cbExternalVexilsOnly),
    SETTING(autoServerUpload),
    SETTING(removeScreenshots),
    SETTING(locationGPSProviderOnly),
    SETTING(HTMLReportFormat),
    SETTING(PDFReportFormat),
    SETTING(JSONReportFormat),
    SETTING(telephonyEnableLogging),
    SETTING(telephonyDumpBasebandLogs),
    SETTING(telephonyCleanBasebandLogs),
    SETTING(telephonyResetBaseband),
    SETTING(wifiLogging),
    SETTING(parallelSessions),
    SETTING(parallelProcesses),
    SETTING(runAsRoot),
    SETTING(exportRawDLAudioFile),
    SETTING(exportProcessedDLAudioFile),
    SETTING(fileLogging),
    SETTING(consoleLogging),
    SETTING(vtdLogging),
    SETTING(verboseLogging),
    SETTING(autoDumpLocationLogs),
    SETTING(autoDumpWiFiLogs),
    SETTING(autoDumpTelephonyLogs),
    SETTING(autoDumpBluetoothLogs),
    SETTING(logFacilitiesGeneral),
    SETTING(logFacilitiesDashboard),
    SETTING(logFacilitiesWizard),
    SETTING(logFacilitiesSettings),
    SETTING(logFacilitiesProfile),
    SETTING(logFacilitiesListener),
    SETTING(logFacilitiesBrowser),
    SETTING(logFacilitiesResults),
    SETTING(logFacilitiesTestEngine),
    SETTING(logFacilitiesDatabase),
    SETTING(logFacilitiesVexil),
    SETTING(logFacilitiesShellEngine),
    SETTING(logFacilitiesShare),
    SETTING(databaseSizeLimit),
    SETTING(isCertificationEnabled),
    SETTING(cbCustomSaltmereUATEnvironment),
    SETTING(zykCustomUATEnvironment),
    SETTING(isDiagnosticLogsOnFailureEnabled),
    SETTING(isReloadingDB),
    SETTING(deleteLogsAfterUpload),
    SETTING(encryptOutgoingData),
    SETTING(isZykLoggingEnabled),
    SETTING(vexilUATEnvironment),
    SETTING(isInternalInstall),
    SETTING(logFacilitiesMonitor),
};
#undef SETTING

// Nothing is written before the reads, so each expectation shows the fallback used for a missing
// key. Changing a fallback changes how existing installations behave when they never stored that
// setting.
TEST_F(GlobalSettingsTest, AFreshInstallationReadsTheFallbacks) {
    const GlobalSettings& settings = GlobalSettings::sharedSettings();
    for (const auto& [name, getter] : kBooleans) {
        // The expected value is itself computed: true for the one name encryptOutgoingData, false
        // for the rest. The std::string makes this a comparison of characters instead of pointers.
        // A new getter that falls back to true needs its own exception here.
        EXPECT_EQ((settings.*getter)(), std::string(name) == "encryptOutgoingData") << name;
    }
    EXPECT_EQ(settings.logLevel(), 0u);
    EXPECT_EQ(settings.zykEnvironment(), 0u);
    EXPECT_FALSE(settings.serverURL());
    EXPECT_FALSE(settings.serverPassword());
    // An absent custom server reads as empty text, whereas an absent serverURL reads as an empty
    // optional, so callers have to test the two differently.
    EXPECT_EQ(settings.zykCustomServer(), "");
    EXPECT_FALSE(settings.lastDisclaimerAcceptedDate());
    EXPECT_FALSE(settings.recentDUTPhoneNumbers());
    EXPECT_FALSE(settings.executingPath());
    EXPECT_EQ(settings.logFacilities(), 0u);
}

// Pins down the conversion rules: the boolean reader accepts numbers and booleans only, the
// unsigned reader also parses text, and the text and date readers accept nothing but their own
// kind. A value of the wrong kind gives false, 0 or an empty optional, never an error.
TEST_F(GlobalSettingsTest, TypedReadersFallBackOnAnotherKind) {
    const GlobalSettings& settings = GlobalSettings::sharedSettings();
    struct Case {
        const char* name;
        Value stored;
        bool boolean;
        std::uint64_t unsignedValue;
        bool isText;
        bool isDate;
    };
    // Negative input wraps modulo 2^64: the text "-1" becomes UINT64_MAX and the number -2 becomes
    // UINT64_MAX - 1. Fractions are cut, not rounded, so 3.9 reads as 3. The text "42" is 42 as an
    // unsigned value yet false as a boolean, because text is not a number to the boolean reader.
    const Case cases[] = {
        {"text of digits", Value("42"), false, 42, true, false},
        {"text of letters", Value("YES"), false, 0, true, false},
        {"negative text wraps", Value("-1"), false, UINT64_MAX, true, false},
        {"date", Value(Date{100}), false, 0, false, true},
        {"number", Value(2), true, 2, false, false},
        {"zero", Value(0), false, 0, false, false},
        {"fraction", Value(3.9), true, 3, false, false},
        {"bool", Value(true), true, 1, false, false},
        {"negative number wraps", Value(-2), true, UINT64_MAX - 1, false, false},
        {"array", Value::array({1}), false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same key is overwritten in each round, so every reader sees only the current case's
        // value.
        suite()->set("probe", c.stored);
        EXPECT_EQ(settings.boolFromDefaultsForKey("probe"), c.boolean);
        EXPECT_EQ(settings.unsignedIntegerFromDefaultsForKey("probe"), c.unsignedValue);
        EXPECT_EQ(settings.stringFromDefaultsForKey("probe").has_value(), c.isText);
        EXPECT_EQ(settings.dateFromDefaultsForKey("probe").has_value(), c.isDate);
        // The raw reader hands back the stored value unconverted, whatever its kind, which is how
        // the other tests tell "absent" from "present but of another kind".
        EXPECT_EQ(settings.valueFromDefaultsForKey("probe"), c.stored);
        // The static readers have to agree with the member readers on the same key.
        EXPECT_EQ(GlobalSettings::boolForKey("probe"), c.boolean);
        EXPECT_EQ(GlobalSettings::unsignedIntegerForKey("probe"), c.unsignedValue);
        EXPECT_EQ(GlobalSettings::stringForKey("probe").has_value(), c.isText);
    }
    // Named getters follow the same conversions as the generic readers: the text "42" gives an
    // interval of 42, and a date gives 0.
    suite()->set("locationInterval", Value("42"));
    EXPECT_EQ(settings.locationInterval(), 42u);
    suite()->set("locationInterval", Value(Date{1}));
    EXPECT_EQ(settings.locationInterval(), 0u);
    // "YES" is text, so the getter takes its fallback, which is false here.
    suite()->set("completionAlertsEnabled", Value("YES"));
    EXPECT_FALSE(settings.completionAlerts());
    // With a fallback of true the same rule works the other way: the text "NO" is not a number, so
    // encryption stays on, while a stored 0 is a real answer and switches it off.
    suite()->set("encryptOutgoingDataEnabled", Value("NO"));
    EXPECT_TRUE(settings.encryptOutgoingData()) << "only a number turns encryption off";
    suite()->set("encryptOutgoingDataEnabled", Value(0));
    EXPECT_FALSE(settings.encryptOutgoingData());
}

// This one flag is read by a looser rule than the other booleans: the text "YES" counts as true
// for isInternalInstall(), while boolFromDefaultsForKey() reports false for the very same stored
// value. Moving the getter to the generic reader would change the answer for installations that
// hold text.
TEST_F(GlobalSettingsTest, InstallationTypeUsesThePlatformsBooleanReading) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    EXPECT_EQ(UserDefaults::standard().object("isInternalInstall"), Value(false)) << "registered NO";
    suite()->set("isInternalInstall", Value("YES"));
    EXPECT_TRUE(settings.isInternalInstall());
    EXPECT_FALSE(settings.boolFromDefaultsForKey("isInternalInstall"));
    // The setter replaces the planted text, so the getter no longer finds "YES".
    settings.setIsInternalInstall(false);
    EXPECT_FALSE(settings.isInternalInstall());
}

// Writes through several different setters, restarts, and checks that each value comes back from
// storage with its kind intact.
TEST_F(GlobalSettingsTest, ValuesSurviveARestart) {
    {
        // The inner block ends this reference's scope before restart(), so it cannot be used by
        // mistake afterwards.
        GlobalSettings& settings = GlobalSettings::sharedSettings();
        settings.setDefaultsValue(Value(true), "certificationEnabled");
        settings.setLastDisclaimerAcceptedDate(Date{1800000000});
        settings.setQuivToken(std::string("token"));
        settings.setRunAsRoot(true);
        // The generic setter takes the storage key, which for this setting is the same word as the
        // getter used after the restart.
        settings.setDefaultsForKey("databasePersistThreshold", Value(25));
        settings.addDumpReason(std::string("hang"));
        settings.setTestStateRestore(Dictionary{{"step", Value(3)}});
        // setTestStateRestore() changes only the copy in memory; this call is what writes it to
        // the suite. Without it the raw value checked at the end of the test would be missing.
        settings.saveStateRestoreState();
    }
    restart();
    const GlobalSettings& settings = GlobalSettings::sharedSettings();
    EXPECT_TRUE(settings.isCertificationEnabled());
    EXPECT_EQ(settings.lastDisclaimerAcceptedDate(), Date{1800000000});
    EXPECT_EQ(settings.quivToken(), "token");
    EXPECT_TRUE(settings.runAsRoot());
    EXPECT_EQ(settings.databasePersistThreshold(), 25u);
    EXPECT_EQ(settings.recentDumpReasons(), std::vector<std::string>{"hang"});
    EXPECT_TRUE(settings.testStateRestore().empty()) << "the in-memory state does not survive";
    // The saved dictionary is still in the suite although testStateRestore() is empty: a restart
    // does not load it back into memory, so a caller that wants it has to read the key.
    EXPECT_EQ(settings.valueFromDefaultsForKey("testStateRestore"), Value(Dictionary{{"step", Value(3)}}));
}

// Saving an empty state leaves the key absent instead of storing an empty dictionary, so a reader
// can take a present key to mean that there is something to restore.
TEST_F(GlobalSettingsTest, EmptyTestStateIsNotSaved) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setTestStateRestore(Dictionary{{"a", Value(1)}});
    settings.clearTestStateRestore();
    settings.saveStateRestoreState();
    EXPECT_TRUE(settings.valueFromDefaultsForKey("testStateRestore").isNull());
}

// The first read creates the identifier and stores it, and later reads return the stored text,
// also after a restart. resetDefaults() removes it, so the next read creates a different one.
TEST_F(GlobalSettingsTest, ApplicationIdentifierIsMadeOnceAndNewAfterAReset) {
    std::string first;
    {
        GlobalSettings& settings = GlobalSettings::sharedSettings();
        first = settings.applicationUUID();
        EXPECT_TRUE(platform::foundation::text::isUuid(first));
        // Text that equals its own uppercase form holds no lowercase hex digits.
        EXPECT_EQ(first, platform::foundation::text::uppercase(first));
        EXPECT_EQ(settings.applicationUUID(), first);
        // The getter has a side effect: by now the identifier is in the suite although no setter
        // was called.
        EXPECT_EQ(settings.valueFromDefaultsForKey(trelmo::TMApplicationUUID), Value(first));
    }
    restart();
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    EXPECT_EQ(settings.applicationUUID(), first);
    settings.resetDefaults();
    const std::string second = settings.applicationUUID();
    EXPECT_NE(second, first);
    EXPECT_EQ(settings.applicationUUID(), second);
}

// Plants values that differ from their fallbacks, so that a key which survives the reset shows up
// as a wrong answer. The phone number checks that histories are cleared as well.
TEST_F(GlobalSettingsTest, ResetEmptiesTheSuite) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setDefaultsForKey("consoleLoggingEnabled", Value(true));
    settings.setDefaultsForKey("encryptOutgoingDataEnabled", Value(false));
    settings.setDefaultsForKey("logLevel", Value(7));
    settings.addDUTPhoneNumber(std::string("5550100"));
    settings.resetDefaults();
    EXPECT_FALSE(settings.consoleLogging());
    // Back to true, because with the stored false gone the fallback applies again.
    EXPECT_TRUE(settings.encryptOutgoingData());
    EXPECT_EQ(settings.logLevel(), 0u);
    EXPECT_FALSE(settings.recentDUTPhoneNumbers());
    EXPECT_FALSE(settings.isInternalInstall());
    EXPECT_EQ(UserDefaults::standard().object("isInternalInstall"), Value(false)) << "registered again";
    restart();
    EXPECT_FALSE(GlobalSettings::sharedSettings().consoleLogging()) << "the reset reached the file";
}

// Adding eleven numbers to a list of at most ten pushes out the oldest, "number 1", and leaves
// "number 2" to "number 11" in the order they were added.
TEST_F(GlobalSettingsTest, HistoriesKeepTheLastTenWithoutDuplicates) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    for (int i = 1; i <= 11; ++i) settings.addDUTPhoneNumber("number " + std::to_string(i));
    std::vector<std::string> expected;
    for (int i = 2; i <= 11; ++i) expected.push_back("number " + std::to_string(i));
    EXPECT_EQ(settings.recentDUTPhoneNumbers(), expected);

    settings.addDUTPhoneNumber(std::string("number 5"));  // already there: not moved
    // An empty optional is ignored; it neither adds an entry nor clears the list.
    settings.addDUTPhoneNumber(std::nullopt);
    EXPECT_EQ(settings.recentDUTPhoneNumbers(), expected);

    restart();
    // The limit also holds for a list loaded from storage: the twelfth number pushes out "number
    // 2", the oldest left.
    GlobalSettings::sharedSettings().addDUTPhoneNumber(std::string("number 12"));
    expected.erase(expected.begin());
    expected.push_back("number 12");
    EXPECT_EQ(GlobalSettings::sharedSettings().recentDUTPhoneNumbers(), expected);
    EXPECT_FALSE(GlobalSettings::sharedSettings().recentDumpReasons()) << "the two histories are separate";
}

// Three answers depend on one another. The environment is ZykServer on an internal installation
// and 0 otherwise. Logging is on when the environment is not 0 or the switch is set. For the UAT
// answer a valid custom server comes first and ZykCustomKSEnvironment alone decides; failing that,
// it is false unless internal, and then true for a nonzero environment or a set switch.
TEST_F(GlobalSettingsTest, ServerEnvironmentDecisions) {
    struct Case {
        const char* name;
        bool internal;
        Value zykServer;
        Value customServer;
        bool customUAT;
        bool zykLogging;
        bool vexilUATEnabled;
        std::uint64_t environment;
        bool loggingEnabled;
        bool vexilUAT;
    };
    const Value validServer("https://tools.norvale.com/");
    // Has the same form as the valid address and differs only in the domain, so the domain alone
    // causes the rejection.
    const Value invalidServer("https://tools.example.org/");
    // Two rows traced: internal with server 3 and no custom server gives environment 3, hence
    // logging and UAT both on. Adding a valid custom server with its own flag off keeps
    // environment 3 and logging, but turns UAT off even though the vexil switch is on.
    const Case cases[] = {
        {"fresh", false, Value(), Value(), false, false, false, 0, false, false},
        {"not internal ignores the server", false, Value(3), Value(), false, false, true, 0, false, false},
        {"not internal keeps the logging switch", false, Value(3), Value(), false, true, false, 0, true, false},
        {"internal with a server", true, Value(3), Value(), false, false, false, 3, true, true},
        {"internal without a server uses the switch", true, Value(0), Value(), false, false, true, 0, false, true},
        {"internal, server as text", true, Value("2"), Value(), false, false, false, 2, true, true},
        {"valid custom server decides", true, Value(3), validServer, false, false, true, 3, true, false},
        {"valid custom server even when not internal", false, Value(), validServer, true, false, false, 0, false, true},
        {"invalid custom server is ignored", false, Value(), invalidServer, true, false, true, 0, false, false},
        {"invalid custom server, internal", true, Value(), invalidServer, true, false, true, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalSettings& settings = GlobalSettings::sharedSettings();
        // Clears the previous row first. The internal flag has to be set after this, since the
        // reset removes it too.
        settings.resetDefaults();
        settings.setIsInternalInstall(c.internal);
        settings.setDefaultsForKey("ZykServer", c.zykServer);
        settings.setDefaultsForKey("ZykCustomServer", c.customServer);
        settings.setDefaultsForKey("ZykCustomKSEnvironment", Value(c.customUAT));
        settings.enableZykLogging(c.zykLogging);
        settings.setDefaultsForKey("vexilUATEnvironmentEnabled", Value(c.vexilUATEnabled));
        EXPECT_EQ(settings.zykEnvironment(), c.environment);
        EXPECT_EQ(settings.isZykLoggingEnabled(), c.loggingEnabled);
        EXPECT_EQ(settings.vexilUATEnvironment(), c.vexilUAT);
        // A rejected address reads as empty text, the same as none at all; the stored value itself
        // is left for the decisions to ignore.
        EXPECT_EQ(settings.zykCustomServer(), c.customServer == validServer ? *validServer.text() : "");
    }
}

TEST_F(GlobalSettingsTest, CustomServerAddressesMustNameTheOperatorsHost) {
    // The domain can differ between builds, and the table is written for one value of it, so other
    // builds skip the test.
    if (GlobalSettings::operatorDomain() != "norvale.com") GTEST_SKIP() << "built for another operator domain";
    const std::pair<const char*, bool> cases[] = {
        {"https://tools.norvale.com/", true},
        {"https://a.b.norvale.com/", true},
        {"https://TOOLS.Norvale.COM/", true},
        {"https://norvale.com/", true},
        {"https://tools.norvale.com", false},  // no path
        {"https://tools.norvale.com/api/", false},  // another path
        {"http://tools.norvale.com/", false},  // not https
        {"HTTPS://tools.norvale.com/", false},  // the scheme is matched as written
        {"https://evilnorvale.com/", false},  // not below the domain
        {"https://norvale.com.evil.org/", false},
        {"https://evil.example?.norvale.com/", false},  // a query
        {"https://evil.example#.norvale.com/", false},  // a fragment
        {"https://evil.example\\.norvale.com/", false},
        {"https://user@tools.norvale.com/", false},  // user information
        {"https://evil.example%2f.norvale.com/", false},
        {"https://tools.norvale.com:8443/", false},  // a port
        {"https://.norvale.com/", false},  // an empty label
        {"https://a..norvale.com/", false},
        {"https://tools.norvale.com./", false},
        {"https:///", false},
        {"", false},
        {" https://tools.norvale.com/", false},
    };
    for (const auto& [text, accepted] : cases) {
        // An accepted address comes back exactly as given: the capitals in "TOOLS.Norvale.COM" are
        // kept, not normalised.
        EXPECT_EQ(GlobalSettings::validHost(text), accepted ? std::string(text) : "") << text;
    }
}

// The window covers start up to but not including start + 43200 seconds, which is 12 * 3600.
TEST_F(GlobalSettingsTest, AllTestsWindowLastsTwelveHoursOnThePlatformClock) {
    // Has to be in scope before the switch is turned on, because the stored start is taken from
    // this clock. Time then moves only through advance(), which makes the exact comparisons below
    // possible.
    platform::dispatch::ManualClockScope clock;
    using std::chrono::seconds;
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    EXPECT_FALSE(settings.isAllowAllTestsEnabled());
    EXPECT_FALSE(settings.allowAllTestsExpireDate());

    settings.enableAllowAllTests(true);
    // Read after enabling, yet equal to the stored start, since the clock has not moved in
    // between.
    const double start = clock.clock().wallSeconds();
    EXPECT_EQ(settings.allowAllTestsStartDate(), Date{start});
    EXPECT_EQ(settings.allowAllTestsExpireDate(), Date{start + 43200});
    EXPECT_TRUE(settings.isAllowAllTestsEnabled());

    // One second short of the end the window is still open; the next single second closes it.
    clock.advance(seconds(43199));
    EXPECT_TRUE(settings.isAllowAllTestsEnabled());
    clock.advance(seconds(1));
    EXPECT_FALSE(settings.isAllowAllTestsEnabled()) << "the window ends at start + 12 hours";
    EXPECT_TRUE(settings.allowAllTestsStartDate()) << "an expired start stays stored";

    settings.enableAllowAllTests(false);
    // Switching off stores empty text instead of removing the key. Text is not a date, so the date
    // reader finds no start and the window counts as closed.
    EXPECT_EQ(settings.valueFromDefaultsForKey("ZykAllowAllStart"), Value(""));
    EXPECT_FALSE(settings.allowAllTestsStartDate());
    EXPECT_FALSE(settings.isAllowAllTestsEnabled());
}

// Asking whether the window is open also repairs the stored state: a start later than now is
// replaced by empty text, as if the switch had been turned off.
TEST_F(GlobalSettingsTest, AStartDateInTheFutureIsClearedWhenRead) {
    platform::dispatch::ManualClockScope clock;
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setDefaultsForKey("ZykAllowAllStart", Value(Date{clock.clock().wallSeconds() + 60}));
    EXPECT_FALSE(settings.isAllowAllTestsEnabled());
    EXPECT_EQ(settings.valueFromDefaultsForKey("ZykAllowAllStart"), Value(""));
    // The clock is now 60 seconds past the planted start, well inside its twelve hours. Had the
    // first read merely answered false and left the date alone, the window would be open here.
    clock.advance(std::chrono::seconds(120));
    EXPECT_FALSE(settings.isAllowAllTestsEnabled()) << "the cleared switch does not come back";
}

// Both general setters recognise the password key and send the value to the credential store. A
// new way of writing settings has to make the same distinction, or the password would end up in
// the plain defaults file.
TEST_F(GlobalSettingsTest, ServerPasswordGoesOnlyToTheCredentialStore) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setDefaultsValue(Value("first-password"), GlobalSettings::kServerPasswordKey);
    EXPECT_EQ(settings.serverPassword(), "first-password");
    settings.setDefaultsForKey(GlobalSettings::kServerPasswordKey, Value("second-password"));
    EXPECT_EQ(settings.serverPassword(), "second-password");
    // The generic reader looks in the suite, so null here means that neither write left a copy
    // there.
    EXPECT_TRUE(settings.valueFromDefaultsForKey(GlobalSettings::kServerPasswordKey).isNull());
    UserDefaults::resetStandardUserDefaults();
    const std::string disk = everythingOnDiskExceptCredentials();
    EXPECT_EQ(disk.find("first-password"), std::string::npos);
    // Both passwords are searched for, since replacing one must leave no trace of the earlier one
    // either.
    EXPECT_EQ(disk.find("second-password"), std::string::npos);

    // Storing a null value removes the password from the credential store.
    settings.setDefaultsForKey(GlobalSettings::kServerPasswordKey, Value());
    EXPECT_FALSE(settings.serverPassword());
}

// Covers an installation whose password still sits in the plain suite: creating the settings
// object moves it to the credential store and deletes the plain copy.
TEST_F(GlobalSettingsTest, AServerPasswordLeftInTheSuiteMovesAtCreation) {
    // Written straight to the suite, because the settings object's setters would send it to the
    // credential store and leave nothing to move.
    suite()->set(GlobalSettings::kServerPasswordKey, Value("legacy-password"));
    // The move happens at creation, so a restart is needed before the next sharedSettings() call
    // can perform it.
    restart();
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    EXPECT_EQ(settings.serverPassword(), "legacy-password");
    EXPECT_TRUE(settings.valueFromDefaultsForKey(GlobalSettings::kServerPasswordKey).isNull());
    restart();
    EXPECT_EQ(everythingOnDiskExceptCredentials().find("legacy-password"), std::string::npos);
    // Checked after a second restart, so the password was really kept by the store and not only
    // held in memory.
    EXPECT_EQ(CredentialStore::shared().text(GlobalSettings::kServerPasswordKey).value(), "legacy-password");
}

// The move deletes the plain copy only once the credential store has the password. If the store
// refuses, the copy stays and the move is tried again at the next creation, so a password set in
// the meantime has to remove that stale copy.
TEST_F(GlobalSettingsTest, APasswordSetAfterAFailedMoveIsNotOverwrittenByTheOldPlainCopy) {
    blockCredentialStore();
    suite()->set(GlobalSettings::kServerPasswordKey, Value("legacy-password"));
    restart();
    platform::oslog::SystemLog::shared().setStandardErrorEnabled(false);
    // Called for its effect alone: it creates the object, which attempts the move and fails
    // against the blocked store.
    GlobalSettings::sharedSettings();
    EXPECT_EQ(suite()->object(GlobalSettings::kServerPasswordKey), Value("legacy-password"))
        << "the only copy went before the store held it";

    unblockCredentialStore();
    GlobalSettings::sharedSettings().setDefaultsForKey(GlobalSettings::kServerPasswordKey, Value("new-password"));
    // If the plain copy were still here, the creation after the next restart would move
    // "legacy-password" over "new-password".
    EXPECT_TRUE(suite()->object(GlobalSettings::kServerPasswordKey).isNull());
    restart();
    EXPECT_EQ(GlobalSettings::sharedSettings().serverPassword(), "new-password");
    EXPECT_EQ(everythingOnDiskExceptCredentials().find("legacy-password"), std::string::npos);
}

// Fixes the storage key behind each setter. Values already stored on a device are found by these
// keys, so renaming one would lose them.
TEST_F(GlobalSettingsTest, WritersStoreUnderTheirKeys) {
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings.setZykJobTxnId(std::string("txn"));
    settings.setZykJobCommand(std::string("run"));
    settings.setZykJobTestName(std::string("name"));
    settings.setReloadingDB(true);
    settings.setDeleteLogsAfterUpload(true);
    settings.enableZykLogging(true);
    // Any text is accepted as the identifier; the setter does not require the form of a UUID.
    settings.setApplicationUUID(std::string("given"));
    // The keys cannot be guessed from the setters: setDeleteLogsAfterUpload() writes
    // "ZykDeleteLogs", and the identifier's key contains a space.
    const std::pair<const char*, Value> expected[] = {
        {"ZykJobTxnId", Value("txn")},        {"ZykJobCommand", Value("run")}, {"ZykJobTestName", Value("name")},
        {"IsReloadingDB", Value(true)},       {"ZykDeleteLogs", Value(true)},  {"ZykLogging", Value(true)},
        {"Application UUID", Value("given")},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(suite()->object(key), value) << key;
    EXPECT_TRUE(settings.isReloadingDB());
    EXPECT_TRUE(settings.deleteLogsAfterUpload());
    EXPECT_EQ(settings.zykJobTestName(), "name");
    // An empty optional clears the token, so the getter is empty again.
    settings.setQuivToken(std::nullopt);
    EXPECT_FALSE(settings.quivToken());
}

// Points the bundle lookup at a folder inside the test's temporary root. That setting is static,
// so it outlives the settings object, and the destructor puts it back for the tests that follow.
class RegisterDefaultsTest : public GlobalSettingsTest {
protected:
    RegisterDefaultsTest() { GlobalSettings::setSettingsBundleRootForTesting(root_.path().string() + "/bundles"); }
    ~RegisterDefaultsTest() override { GlobalSettings::setSettingsBundleRootForTesting(""); }

    // Writes one settings bundle as an XML property list, with the entries under "items". The
    // folder is appended as plain text with no separator added, while the file name is joined as a
    // path component.
    void writeBundle(const std::string& folder, const std::string& file, const Value& items) {
        const auto path = std::filesystem::path(root_.path().string() + "/bundles" + folder) / file;
        std::filesystem::create_directories(path.parent_path());
        auto bytes = platform::foundation::writePropertyList(Value(Dictionary{{"items", items}}),
                                                             platform::foundation::PropertyListFormat::Xml);
        // ASSERT_TRUE returns from this helper only, not from the calling test, and it needs the
        // helper to return void.
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(platform::defaults::PrivateFile::writeAtomically(path, bytes.value()).ok());
    }
};

// An entry is registered only if it is a dictionary with both "id" and "default"; the other shapes
// in the list are passed over without stopping the rest. After the bundles come fixed entries,
// which override a bundle's default for the same key.
TEST_F(RegisterDefaultsTest, CarrierBundlesRegisterTheirDefaultsAndTheFixedEntriesWin) {
    // One registered default is the current time, so the clock is held still to compare it
    // exactly.
    platform::dispatch::ManualClockScope clock;
    writeBundle(GlobalSettings::kCarrierSettingsFolder, "TrelmoCarrierSettings.plist",
                Value::array({Value::dictionary({{"id", "serverURL"}, {"default", "https://x.norvale.com/"}}),
                              Value::dictionary({{"id", "autoDumpWiFiLogsEnabled"}, {"default", false}}),
                              Value::dictionary({{"id", "noDefault"}}), Value::dictionary({{"default", 1}}),
                              Value("not an item")}));
    // The database and telephony bundles are missing: skipped.  Internal bundles are not read.
    writeBundle(GlobalSettings::kInternalSettingsFolder, "TrelmoInternalSettings.plist",
                Value::array({Value::dictionary({{"id", "logLevel"}, {"default", 7}})}));

    GlobalSettings& settings = GlobalSettings::sharedSettings();
    settings._registerUserDefaults();
    EXPECT_EQ(settings.serverURL(), "https://x.norvale.com/");
    // The bundle says false for this key, so true can only come from the fixed entry.
    EXPECT_TRUE(settings.autoDumpWiFiLogs());
    EXPECT_TRUE(settings.autoDumpBluetoothLogs());
    EXPECT_FALSE(settings.exportRawDLAudioFile());
    EXPECT_EQ(settings.lastTestLogsCleanDate(), Date{clock.clock().wallSeconds()});
    // The internal bundle offers 7; 0 shows that it was not read, as this installation is not
    // internal.
    EXPECT_EQ(settings.logLevel(), 0u);
    EXPECT_TRUE(settings.valueFromDefaultsForKey("noDefault").isNull());
    EXPECT_TRUE(suite()->persistentDomain(GlobalSettings::kSuiteName).empty()) << "registered, not stored";
}

// The counterpart of the case above: with the internal flag set, the bundles in the internal
// folder are read.
TEST_F(RegisterDefaultsTest, InternalInstallationsReadTheInternalBundles) {
    writeBundle(GlobalSettings::kInternalSettingsFolder, "TrelmoInternalLoggingFacilitiesSettings.plist",
                Value::array({Value::dictionary({{"id", "logFacilitiesGeneralEnabled"}, {"default", true}})}));
    GlobalSettings& settings = GlobalSettings::sharedSettings();
    // Has to precede the registration, which consults the flag to choose the bundles.
    settings.setIsInternalInstall(true);
    settings._registerUserDefaults();
    // The plain fallback for this getter is false, so true proves that the bundle's default was
    // registered.
    EXPECT_TRUE(settings.logFacilitiesGeneral());
}

}  // namespace
