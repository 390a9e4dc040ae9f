#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace trelmo {

// Exported keys.
inline constexpr char TMApplicationUUID[] = "Application UUID";
inline constexpr char TMAppStateRestore[] = "appStateRestore";

// The tool's typed settings.  Every setting is one key of the user-defaults suite
// "com.norvale.internal.trelmo", read through a typed reader with a fixed fallback (NO, none, 0).
// The upload server's password is kept in the credential store under "serverPassword", never in
// the suite.
class GlobalSettings {
public:
    using Value = platform::foundation::Value;
    using Date = platform::foundation::Date;

    static constexpr const char* kSuiteName = "com.norvale.internal.trelmo";
    static constexpr const char* kServerPasswordKey = "serverPassword";
    // How long the all-tests switch stays on.
    static constexpr double kAllowAllTestsSeconds = 43200;
    // How many entries a history keeps.
    static constexpr std::size_t kHistoryLimit = 10;

    static GlobalSettings& sharedSettings();
    // Tests: the next sharedSettings() creates a new instance over the same files.
    static void discardSharedSettingsForTesting();

    GlobalSettings();

    // --- typed readers (every getter goes through one of them) ---
    bool boolFromDefaultsForKey(std::string_view key) const;
    std::optional<std::string> stringFromDefaultsForKey(std::string_view key) const;
    std::optional<Date> dateFromDefaultsForKey(std::string_view key) const;
    std::uint64_t unsignedIntegerFromDefaultsForKey(std::string_view key) const;
    Value valueFromDefaultsForKey(std::string_view key) const;
    // The same rules, each through a handle of its own on the suite.
    static std::uint64_t unsignedIntegerForKey(std::string_view key);
    static bool boolForKey(std::string_view key);
    static std::optional<std::string> stringForKey(std::string_view key);

    // --- booleans ---
    bool completionAlerts() const { return boolFromDefaultsForKey("completionAlertsEnabled"); }
    bool collectAndArchiveLogs() const { return boolFromDefaultsForKey("collectAndArchiveLogsEnabled"); }
    bool compressArchives() const { return boolFromDefaultsForKey("compressArchivesEnabled"); }
    bool subfoldersForSyncedLogs() const { return boolFromDefaultsForKey("subfoldersForSyncedLogsEnabled"); }
    bool archiveToSync() const { return boolFromDefaultsForKey("archiveToSyncEnabled"); }
    bool cleanArchivedFiles() const { return boolFromDefaultsForKey("cleanArchivedFilesEnabled"); }
    bool exportWizardRuns() const { return boolFromDefaultsForKey("exportWizardRunsEnabled"); }
    bool sendMMSResults() const { return boolFromDefaultsForKey("sendMMSResultsEnabled"); }
    bool reportFormatHTML() const { return boolFromDefaultsForKey("reportFormatHTMLEnabled"); }
    bool reportFormatPDF() const { return boolFromDefaultsForKey("reportFormatPDFEnabled"); }
    bool reportFormatJSON() const { return boolFromDefaultsForKey("reportFormatJSONEnabled"); }
    bool archiveScreenshots() const { return boolFromDefaultsForKey("archiveScreenshotsEnabled"); }
    bool cbViewEnabled() const { return boolFromDefaultsForKey("enableCBView"); }
    bool cbExternalVexilsOnly() const { return boolFromDefaultsForKey("externalVexilsOnly"); }
    bool autoServerUpload() const { return boolFromDefaultsForKey("autoServerUploadEnabled"); }
    bool removeScreenshots() const { return boolFromDefaultsForKey("removeScreenshotsEnabled"); }
    bool locationGPSProviderOnly() const { return boolFromDefaultsForKey("locationGPSProviderOnlyEnabled"); }
    bool HTMLReportFormat() const { return boolFromDefaultsForKey("htmlReportFormatEnabled"); }
    bool PDFReportFormat() const { return boolFromDefaultsForKey("pdfReportFormatEnabled"); }
    bool JSONReportFormat() const { return boolFromDefaultsForKey("jsonReportFormatEnabled"); }
    bool telephonyEnableLogging() const { return boolFromDefaultsForKey("enableTelephonyLogging"); }
    bool telephonyDumpBasebandLogs() const { return boolFromDefaultsForKey("dumpBasebandLogs"); }
    bool telephonyCleanBasebandLogs() const { return boolFromDefaultsForKey("cleanBasebandLogs"); }
    bool telephonyResetBaseband() const { return boolFromDefaultsForKey("resetBaseband"); }
    bool wifiLogging() const { return boolFromDefaultsForKey("wifiLoggingEnabled"); }
    bool parallelSessions() const { return boolFromDefaultsForKey("parallelSessionsEnabled"); }
    bool parallelProcesses() const { return boolFromDefaultsForKey("parallelProcessesEnabled"); }
    bool runAsRoot() const { return boolFromDefaultsForKey("runAsRootEnabled"); }
    bool exportRawDLAudioFile() const { return boolFromDefaultsForKey("exportRawDLAudioFile"); }
    bool exportProcessedDLAudioFile() const { return boolFromDefaultsForKey("exportProcessedDLAudioFile"); }
    bool fileLogging() const { return boolFromDefaultsForKey("fileLoggingEnabled"); }
    bool consoleLogging() const { return boolFromDefaultsForKey("consoleLoggingEnabled"); }
    bool vtdLogging() const { return boolFromDefaultsForKey("vtdLoggingEnabled"); }
    bool verboseLogging() const { return boolFromDefaultsForKey("verboseLoggingEnabled"); }
    bool autoDumpLocationLogs() const { return boolFromDefaultsForKey("autoDumpLocationLogsEnabled"); }
    bool autoDumpWiFiLogs() const { return boolFromDefaultsForKey("autoDumpWiFiLogsEnabled"); }
    bool autoDumpTelephonyLogs() const { return boolFromDefaultsForKey("autoDumpTelephonyLogsEnabled"); }
    bool autoDumpBluetoothLogs() const { return boolFromDefaultsForKey("autoDumpBluetoothLogsEnabled"); }
    bool logFacilitiesGeneral() const { return boolFromDefaultsForKey("logFacilitiesGeneralEnabled"); }
    bool logFacilitiesDashboard() const { return boolFromDefaultsForKey("logFacilitiesDashboardEnabled"); }
    bool logFacilitiesWizard() const { return boolFromDefaultsForKey("logFacilitiesTestViewEnabled"); }
    bool logFacilitiesSettings() const { return boolFromDefaultsForKey("logFacilitiesSettingsEnabled"); }
    bool logFacilitiesProfile() const { return boolFromDefaultsForKey("logFacilitiesProfilesEnabled"); }
    bool logFacilitiesListener() const { return boolFromDefaultsForKey("logFacilitiesListenerEnabled"); }
    bool logFacilitiesBrowser() const { return boolFromDefaultsForKey("logFacilitiesBrowserEnabled"); }
    bool logFacilitiesResults() const { return boolFromDefaultsForKey("logFacilitiesResultsEnabled"); }
    bool logFacilitiesTestEngine() const { return boolFromDefaultsForKey("logFacilitiesTestEngineEnabled"); }
    bool logFacilitiesDatabase() const { return boolFromDefaultsForKey("logFacilitiesDatabaseEnabled"); }
    bool logFacilitiesVexil() const { return boolFromDefaultsForKey("logFacilitiesVexilEnabled"); }
    bool logFacilitiesShellEngine() const { return boolFromDefaultsForKey("logFacilitiesShellEngineEnabled"); }
    bool logFacilitiesShare() const { return boolFromDefaultsForKey("logFacilitiesShareEnabled"); }
    bool databaseSizeLimit() const { return boolFromDefaultsForKey("databaseSizeLimitEnabled"); }
    bool isCertificationEnabled() const { return boolFromDefaultsForKey("certificationEnabled"); }
    bool cbCustomSaltmereUATEnvironment() const { return boolFromDefaultsForKey("cbCustomSaltmereUATEnvironment"); }
    bool zykCustomUATEnvironment() const { return boolFromDefaultsForKey("ZykCustomKSEnvironment"); }
    bool isDiagnosticLogsOnFailureEnabled() const { return boolFromDefaultsForKey("diagnosticLogsOnFailureEnabled"); }
    bool isReloadingDB() const { return boolFromDefaultsForKey("IsReloadingDB"); }
    bool deleteLogsAfterUpload() const { return boolFromDefaultsForKey("ZykDeleteLogs"); }
    // YES unless a number under "encryptOutgoingDataEnabled" says otherwise.
    bool encryptOutgoingData() const;
    // YES whenever zykEnvironment() is not 0; else the boolean "ZykLogging".
    bool isZykLoggingEnabled() const;
    bool vexilUATEnvironment() const;
    // The platform's own boolean reading of "isInternalInstall" (registered NO).
    bool isInternalInstall() const;

    // --- texts ---
    std::optional<std::string> scriptsLocation() const { return stringFromDefaultsForKey("scriptsLocation"); }
    std::optional<std::string> mmsRecipient() const { return stringFromDefaultsForKey("mmsRecipient"); }
    std::optional<std::string> multipeerNumberLabel() const { return stringFromDefaultsForKey("multipeerNumberLabel"); }
    std::optional<std::string> multipeerNameLabel() const { return stringFromDefaultsForKey("multipeerNameLabel"); }
    std::optional<std::string> cbVexilComponent() const { return stringFromDefaultsForKey("vexilComponent"); }
    std::optional<std::string> cbVexilVersion() const { return stringFromDefaultsForKey("vexilVersion"); }
    std::optional<std::string> serverURL() const { return stringFromDefaultsForKey("serverURL"); }
    std::optional<std::string> serverUsername() const { return stringFromDefaultsForKey("serverUsername"); }
    std::optional<std::string> cbCustomServer() const { return stringFromDefaultsForKey("cbCustomServer"); }
    std::optional<std::string> quivToken() const { return stringFromDefaultsForKey("quivToken"); }
    std::optional<std::string> zykJobTxnId() const { return stringFromDefaultsForKey("ZykJobTxnId"); }
    std::optional<std::string> zykJobCommand() const { return stringFromDefaultsForKey("ZykJobCommand"); }
    std::optional<std::string> zykJobTestName() const { return stringFromDefaultsForKey("ZykJobTestName"); }
    // From the credential store.
    std::optional<std::string> serverPassword() const;
    // The text of "ZykCustomServer" when it passes validHost(), else "".
    std::string zykCustomServer() const;

    // --- unsigned integers ---
    std::uint64_t locationInterval() const { return unsignedIntegerFromDefaultsForKey("locationInterval"); }
    std::uint64_t locationFrequency() const { return unsignedIntegerFromDefaultsForKey("locationFrequency"); }
    std::uint64_t logLevel() const { return unsignedIntegerFromDefaultsForKey("logLevel"); }
    std::uint64_t databasePersistThreshold() const {
        return unsignedIntegerFromDefaultsForKey("databasePersistThreshold");
    }
    std::uint64_t databaseSizeMaximum() const { return unsignedIntegerFromDefaultsForKey("databaseSizeMaximum"); }
    std::uint64_t databaseSizeValidationTimer() const {
        return unsignedIntegerFromDefaultsForKey("databaseSizeValidationTimer");
    }
    // 0 on an installation that is not internal; else the unsigned reading of "ZykServer".
    std::uint64_t zykEnvironment() const;

    // --- dates ---
    std::optional<Date> lastTestLogsCleanDate() const { return dateFromDefaultsForKey("lastTestLogsCleanDate"); }
    std::optional<Date> lastDisclaimerAcceptedDate() const {
        return dateFromDefaultsForKey("lastDisclaimerAcceptedDate");
    }

    // --- lists of texts (the stored list, or nothing) ---
    std::optional<std::vector<std::string>> recentDUTPhoneNumbers() const { return historyForKey("DUTHistory"); }
    std::optional<std::vector<std::string>> recentDumpReasons() const { return historyForKey("DumpReasonHistory"); }
    // Append to a history of at most kHistoryLimit entries, oldest first; an absent text or one
    // already present changes nothing.
    void addDUTPhoneNumber(const std::optional<std::string>& number) { addToHistory("DUTHistory", number); }
    void addDumpReason(const std::optional<std::string>& reason) { addToHistory("DumpReasonHistory", reason); }

    // --- the application identifier: made (upper-case UUID text) and stored on first read ---
    std::string applicationUUID();
    void setApplicationUUID(const std::optional<std::string>& uuid);

    // --- fields never set by any operation ---
    std::optional<std::string> executingPath() const { return std::nullopt; }
    std::optional<std::string> dumpStateReason() const { return std::nullopt; }
    std::uint64_t logFacilities() const { return 0; }
    bool logFacilitiesMonitor() const { return false; }

    // --- writers ---
    // Store under the key and force the suite to disk; "serverPassword" goes to the credential
    // store instead (a number as its decimal text; a null value removes it; other kinds are
    // refused), and a plain copy left in the suite by an earlier installation goes with it.
    void setDefaultsValue(const Value& value, std::string_view key);
    void setDefaultsForKey(std::string_view key, const Value& value);
    void setLastDisclaimerAcceptedDate(const std::optional<Date>& date);
    void setQuivToken(const std::optional<std::string>& token);
    void setZykJobTxnId(const std::optional<std::string>& identifier);
    void setZykJobCommand(const std::optional<std::string>& command);
    void setZykJobTestName(const std::optional<std::string>& name);
    void enableZykLogging(bool enable);
    void setReloadingDB(bool reloading);
    void setDeleteLogsAfterUpload(bool remove);
    // Written straight into the suite, without forcing it to disk.
    void setRunAsRoot(bool runAsRoot);
    void setIsInternalInstall(bool internal);

    // --- the time-limited all-tests switch ("ZykAllowAllStart") ---
    // YES stores the current date, NO the empty text.
    void enableAllowAllTests(bool enable);
    // The stored start; a start in the future turns the switch off and answers nothing.
    std::optional<Date> allowAllTestsStartDate();
    std::optional<Date> allowAllTestsExpireDate();
    bool isAllowAllTestsEnabled();

    // --- saved test state ---
    platform::foundation::Dictionary testStateRestore() const;
    void setTestStateRestore(platform::foundation::Dictionary state);
    // Stores testStateRestore under "testStateRestore" when it holds an entry.
    void saveStateRestoreState();
    void clearTestStateRestore();

    // Empties the suite and starts over (see _resetDefaults).
    void resetDefaults();

    // The text when it is an accepted custom server address, else "": scheme "https", no user
    // information, port, query or fragment, path "/", and a host equal to the operator's domain
    // or ending in "." and that domain (compared without case), made of non-empty labels of
    // letters, digits and "-".
    static std::string validHost(std::string_view text);
    static std::string operatorDomain();

    // Registers the defaults described by the installed settings bundles.
    void _registerUserDefaults();
    // The folders of the settings bundles, for the internal and the carrier installation.
    static constexpr const char* kInternalSettingsFolder =
        "/NorvaleInternal/Library/PreferenceBundles/TrelmoInternalSettings.bundle/";
    static constexpr const char* kCarrierSettingsFolder =
        "/NorvaleInternal/Library/PreferenceBundles/CarrierSettings/TrelmoCarrierSettings.bundle/";
    // Tests: read the bundles from `root` + the folders above instead of "/".
    static void setSettingsBundleRootForTesting(std::string root);

    std::optional<std::string> realPathFromString(std::string_view) const { return std::nullopt; }
    std::optional<std::string> stringPathFromPath(std::string_view) const { return std::nullopt; }
    static void resetInstance() {}

    // The lock of the shared instance, for callers that update a stored tree of settings in
    // several steps (read, change, write).  No operation of this class takes it.
    std::mutex& lock() { return lock_; }

    // The suite handle in use.
    std::shared_ptr<platform::defaults::UserDefaults> defaults() const;

private:
    void _resetDefaults(bool reset);
    void migrateServerPassword();
    std::optional<std::vector<std::string>> historyForKey(std::string_view key) const;
    void addToHistory(std::string_view key, const std::optional<std::string>& text);
    static std::optional<std::uint64_t> unsignedFromValue(const Value& value);

    mutable std::mutex m_;  // guards defaults_, testStateRestore_ and read-change-write sequences
    std::shared_ptr<platform::defaults::UserDefaults> defaults_;
    platform::foundation::Dictionary testStateRestore_;
    std::mutex lock_;
};

}  // namespace trelmo
