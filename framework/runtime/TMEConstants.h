/*
 * Fixes the text of each usage counter as a compile-time constant and gathers them in
 * kTMEPulsorKeys, so that code can name one counter or walk the whole set. A toggle counter can
 * also be reached from the title of its setting, through TMEConstants::pulsorKeyFromSettingName.
 * The two routes meet only when the title without its spaces equals the text after
 * "settingToggled" letter for letter. The function does not consult the list, so a title with no
 * constant still yields a name. A new constant has to be entered in the array by hand as well.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelmo {

// Names of the usage counters reported to the aggregate-metrics daemon: "com.norvale.Trelmo."
// followed by the counter's suffix.

inline constexpr char TMEPulsorKeyTestRuns[] = "com.norvale.Trelmo.TestRuns";
// These constants are arrays, so sizeof gives the text length plus its ending zero byte at compile
// time. In kTMEPulsorKeys the same texts are plain pointers, and their length has to be measured.
inline constexpr char TMEPulsorKeyShareTest[] = "com.norvale.Trelmo.ShareTest";
inline constexpr char TMEPulsorKeyMapLaunches[] = "com.norvale.Trelmo.MapLaunches";
inline constexpr char TMEPulsorKeyDashboardLaunches[] = "com.norvale.Trelmo.DashboardLaunches";
inline constexpr char TMEPulsorKeyConsoleLaunches[] = "com.norvale.Trelmo.ConsoleLaunches";
inline constexpr char TMEPulsorKeyShellRuns[] = "com.norvale.Trelmo.ShellRuns";
inline constexpr char TMEPulsorKeyEventLaunches[] = "com.norvale.Trelmo.EventLaunches";
inline constexpr char TMEPulsorKeyListenerLaunches[] = "com.norvale.Trelmo.ListenerLaunches";
// The words of this text and the next stand in another order than in the identifier:
// "VexilFromTestLaunches" against VexilLaunchesFromTest. The text cannot be derived from the
// identifier, so copy the string itself when matching reported names.
inline constexpr char TMEPulsorKeyVexilLaunchesFromTest[] = "com.norvale.Trelmo.VexilFromTestLaunches";
inline constexpr char TMEPulsorKeyVexilLaunchesFromEvent[] = "com.norvale.Trelmo.VexilFromEventLaunches";

// One counter per settings toggle.
inline constexpr char TMEPulsorKeySettingToggledScriptsLocation[] = "com.norvale.Trelmo.settingToggledScriptsLocation";
// The title "Completion Alerts" leads here: pulsorKeyFromSettingName drops the space and keeps
// both capitals.
inline constexpr char TMEPulsorKeySettingToggledCompletionAlerts[] =
    "com.norvale.Trelmo.settingToggledCompletionAlerts";
// The run of capitals is part of the name. A title has to spell it "UAT", since the conversion
// from a title never changes case.
inline constexpr char TMEPulsorKeySettingToggledVexilUATEnvironment[] =
    "com.norvale.Trelmo.settingToggledVexilUATEnvironment";
inline constexpr char TMEPulsorKeySettingToggledUpdateScripts[] = "com.norvale.Trelmo.settingToggledUpdateScripts";
inline constexpr char TMEPulsorKeySettingToggledResetAll[] = "com.norvale.Trelmo.settingToggledResetAll";
inline constexpr char TMEPulsorKeySettingToggledExecutionPath[] = "com.norvale.Trelmo.settingToggledExecutionPath";
// This name and the next both begin with "settingToggledParallel", so they have to be compared
// whole; a comparison by that beginning cannot tell them apart.
inline constexpr char TMEPulsorKeySettingToggledParallelSessions[] =
    "com.norvale.Trelmo.settingToggledParallelSessions";
inline constexpr char TMEPulsorKeySettingToggledParallelProcesses[] =
    "com.norvale.Trelmo.settingToggledParallelProcesses";
// Small words need their capital too. "Run as Root" would become "settingToggledRunasRoot", which
// equals none of these constants.
inline constexpr char TMEPulsorKeySettingToggledRunAsRoot[] = "com.norvale.Trelmo.settingToggledRunAsRoot";
// The "And" must be written out in the title. With "Collect & Archive Logs" the sign would stay,
// giving "Collect&ArchiveLogs", because only the space character is removed.
inline constexpr char TMEPulsorKeySettingToggledCollectAndArchiveLogs[] =
    "com.norvale.Trelmo.settingToggledCollectAndArchiveLogs";
inline constexpr char TMEPulsorKeySettingToggledCompressArchives[] =
    "com.norvale.Trelmo.settingToggledCompressArchives";
inline constexpr char TMEPulsorKeySettingToggledArchiveToSync[] = "com.norvale.Trelmo.settingToggledArchiveToSync";
inline constexpr char TMEPulsorKeySettingToggledCleanArchivedFiles[] =
    "com.norvale.Trelmo.settingToggledCleanArchivedFiles";
// Ends in "Runs" like TestRuns and ShellRuns, yet belongs to the toggle family by its
// "settingToggled" part; a filter on the ending alone would mix the two families.
inline constexpr char TMEPulsorKeySettingToggledExportWizardRuns[] =
    "com.norvale.Trelmo.settingToggledExportWizardRuns";
// The title cannot be recovered from such a suffix with splitCamelCaseString: "SendMMSResults"
// comes back as "Send MMSResults", because the splitter stops cutting at the run of capitals.
inline constexpr char TMEPulsorKeySettingToggledSendMMSResults[] = "com.norvale.Trelmo.settingToggledSendMMSResults";
inline constexpr char TMEPulsorKeySettingToggledAutoServerUpload[] =
    "com.norvale.Trelmo.settingToggledAutoServerUpload";
inline constexpr char TMEPulsorKeySettingToggledMMSRecipient[] = "com.norvale.Trelmo.settingToggledMMSRecipient";
inline constexpr char TMEPulsorKeySettingToggledCustomInputs[] = "com.norvale.Trelmo.settingToggledCustomInputs";
inline constexpr char TMEPulsorKeySettingToggledSaveDefaults[] = "com.norvale.Trelmo.settingToggledSaveDefaults";
inline constexpr char TMEPulsorKeySettingToggledResetDefaults[] = "com.norvale.Trelmo.settingToggledResetDefaults";
inline constexpr char TMEPulsorKeySettingToggledResetSafekeep[] = "com.norvale.Trelmo.settingToggledResetSafekeep";
inline constexpr char TMEPulsorKeySettingToggledShareConfiguration[] =
    "com.norvale.Trelmo.settingToggledShareConfiguration";
inline constexpr char TMEPulsorKeySettingToggledArchiveScreenshots[] =
    "com.norvale.Trelmo.settingToggledArchiveScreenshots";
inline constexpr char TMEPulsorKeySettingToggledRemoveScreenshots[] =
    "com.norvale.Trelmo.settingToggledRemoveScreenshots";
inline constexpr char TMEPulsorKeySettingToggledRemoveEvents[] = "com.norvale.Trelmo.settingToggledRemoveEvents";
inline constexpr char TMEPulsorKeySettingToggledEncryptOutgoingData[] =
    "com.norvale.Trelmo.settingToggledEncryptOutgoingData";
inline constexpr char TMEPulsorKeySettingToggledFileLogging[] = "com.norvale.Trelmo.settingToggledFileLogging";
inline constexpr char TMEPulsorKeySettingToggledConsoleLogging[] = "com.norvale.Trelmo.settingToggledConsoleLogging";
// Here splitCamelCaseString would return "VTDLogging" unchanged, as the text starts with a run of
// capitals. Take display titles from the settings, not from these names.
inline constexpr char TMEPulsorKeySettingToggledVTDLogging[] = "com.norvale.Trelmo.settingToggledVTDLogging";
inline constexpr char TMEPulsorKeySettingToggledVerboseLogging[] = "com.norvale.Trelmo.settingToggledVerboseLogging";
inline constexpr char TMEPulsorKeySettingToggledLogLevel[] = "com.norvale.Trelmo.settingToggledLogLevel";
inline constexpr char TMEPulsorKeySettingToggledLogFacilities[] = "com.norvale.Trelmo.settingToggledLogFacilities";
inline constexpr char TMEPulsorKeySettingToggledDumpStateReason[] = "com.norvale.Trelmo.settingToggledDumpStateReason";
inline constexpr char TMEPulsorKeySettingToggledFlushApplicationLogs[] =
    "com.norvale.Trelmo.settingToggledFlushApplicationLogs";
inline constexpr char TMEPulsorKeySettingToggledCleanApplicationLogs[] =
    "com.norvale.Trelmo.settingToggledCleanApplicationLogs";
inline constexpr char TMEPulsorKeySettingToggledCleanSystemLogs[] = "com.norvale.Trelmo.settingToggledCleanSystemLogs";
inline constexpr char TMEPulsorKeySettingToggledPersistThreshold[] =
    "com.norvale.Trelmo.settingToggledPersistThreshold";
// SizeLimit and SizeMaximum are separate counters in spite of their close wording, so a title of
// "Size Limit" never reaches the second one.
inline constexpr char TMEPulsorKeySettingToggledSizeLimit[] = "com.norvale.Trelmo.settingToggledSizeLimit";
inline constexpr char TMEPulsorKeySettingToggledSizeMaximum[] = "com.norvale.Trelmo.settingToggledSizeMaximum";
inline constexpr char TMEPulsorKeySettingToggledSizeValidationTimer[] =
    "com.norvale.Trelmo.settingToggledSizeValidationTimer";
inline constexpr char TMEPulsorKeySettingToggledResetDatabase[] = "com.norvale.Trelmo.settingToggledResetDatabase";
inline constexpr char TMEPulsorKeySettingToggledGPSProviderOnly[] = "com.norvale.Trelmo.settingToggledGPSProviderOnly";
// A suffix of one plain word says nothing about where the setting belongs.
// pulsorKeyFromSettingName receives the title alone, so two settings both titled "Frequency" would
// share this counter. The same holds for "Interval" below.
inline constexpr char TMEPulsorKeySettingToggledFrequency[] = "com.norvale.Trelmo.settingToggledFrequency";
inline constexpr char TMEPulsorKeySettingToggledInterval[] = "com.norvale.Trelmo.settingToggledInterval";
inline constexpr char TMEPulsorKeySettingToggledEnableLogging[] = "com.norvale.Trelmo.settingToggledEnableLogging";
inline constexpr char TMEPulsorKeySettingToggledDumpBasebandLogs[] =
    "com.norvale.Trelmo.settingToggledDumpBasebandLogs";
inline constexpr char TMEPulsorKeySettingToggledCleanBasebandLogs[] =
    "com.norvale.Trelmo.settingToggledCleanBasebandLogs";
inline constexpr char TMEPulsorKeySettingToggledResetBaseband[] = "com.norvale.Trelmo.settingToggledResetBaseband";
// "Enable WiFi Logging" and "Enable Wi Fi Logging" both lead to this name, since spaces vanish.
// "Enable Wi-Fi Logging" does not, because the hyphen stays in the result.
inline constexpr char TMEPulsorKeySettingToggledEnableWiFiLogging[] =
    "com.norvale.Trelmo.settingToggledEnableWiFiLogging";
inline constexpr char TMEPulsorKeySettingToggledDumpWiFiLogs[] = "com.norvale.Trelmo.settingToggledDumpWiFiLogs";
// "Toggle" occurs twice on purpose of the naming scheme: once in the common part and once as the
// first word of the suffix. The title must therefore be "Toggle Install Type"; "Install Type"
// would give a different name.
inline constexpr char TMEPulsorKeySettingToggledToggleInstallType[] =
    "com.norvale.Trelmo.settingToggledToggleInstallType";
// The array below follows the order of declaration, so a constant added after this one goes at the
// end of the array too.
inline constexpr char TMEPulsorKeySettingToggledGenerateQuillrunModules[] =
    "com.norvale.Trelmo.settingToggledGenerateQuillrunModules";

// Every counter name above, in the order listed.
inline constexpr const char* kTMEPulsorKeys[] = {
    TMEPulsorKeyTestRuns,
    TMEPulsorKeyShareTest,
    TMEPulsorKeyMapLaunches,
    TMEPulsorKeyDashboardLaunches,
    TMEPulsorKeyConsoleLaunches,
    TMEPulsorKeyShellRuns,
    TMEPulsorKeyEventLaunches,
    TMEPulsorKeyListenerLaunches,
    TMEPulsorKeyVexilLaunchesFromTest,
    TMEPulsorKeyVexilLaunchesFromEvent,
    TMEPulsorKeySettingToggledScriptsLocation,
    TMEPulsorKeySettingToggledCompletionAlerts,
    TMEPulsorKeySettingToggledVexilUATEnvironment,
    TMEPulsorKeySettingToggledUpdateScripts,
    TMEPulsorKeySettingToggledResetAll,
    TMEPulsorKeySettingToggledExecutionPath,
    TMEPulsorKeySettingToggledParallelSessions,
    TMEPulsorKeySettingToggledParallelProcesses,
    TMEPulsorKeySettingToggledRunAsRoot,
    TMEPulsorKeySettingToggledCollectAndArchiveLogs,
    TMEPulsorKeySettingToggledCompressArchives,
    TMEPulsorKeySettingToggledArchiveToSync,
    TMEPulsorKeySettingToggledCleanArchivedFiles,
    TMEPulsorKeySettingToggledExportWizardRuns,
    TMEPulsorKeySettingToggledSendMMSResults,
    TMEPulsorKeySettingToggledAutoServerUpload,
    TMEPulsorKeySettingToggledMMSRecipient,
    TMEPulsorKeySettingToggledCustomInputs,
    TMEPulsorKeySettingToggledSaveDefaults,
    TMEPulsorKeySettingToggledResetDefaults,
    TMEPulsorKeySettingToggledResetSafekeep,
    TMEPulsorKeySettingToggledShareConfiguration,
    TMEPulsorKeySettingToggledArchiveScreenshots,
    TMEPulsorKeySettingToggledRemoveScreenshots,
    TMEPulsorKeySettingToggledRemoveEvents,
    TMEPulsorKeySettingToggledEncryptOutgoingData,
    TMEPulsorKeySettingToggledFileLogging,
    TMEPulsorKeySettingToggledConsoleLogging,
    TMEPulsorKeySettingToggledVTDLogging,
    TMEPulsorKeySettingToggledVerboseLogging,
    TMEPulsorKeySettingToggledLogLevel,
    TMEPulsorKeySettingToggledLogFacilities,
    TMEPulsorKeySettingToggledDumpStateReason,
    TMEPulsorKeySettingToggledFlushApplicationLogs,
    TMEPulsorKeySettingToggledCleanApplicationLogs,
    TMEPulsorKeySettingToggledCleanSystemLogs,
    TMEPulsorKeySettingToggledPersistThreshold,
    TMEPulsorKeySettingToggledSizeLimit,
    TMEPulsorKeySettingToggledSizeMaximum,
    TMEPulsorKeySettingToggledSizeValidationTimer,
    TMEPulsorKeySettingToggledResetDatabase,
    TMEPulsorKeySettingToggledGPSProviderOnly,
    TMEPulsorKeySettingToggledFrequency,
    TMEPulsorKeySettingToggledInterval,
    TMEPulsorKeySettingToggledEnableLogging,
    TMEPulsorKeySettingToggledDumpBasebandLogs,
    TMEPulsorKeySettingToggledCleanBasebandLogs,
    TMEPulsorKeySettingToggledResetBaseband,
    TMEPulsorKeySettingToggledEnableWiFiLogging,
    TMEPulsorKeySettingToggledDumpWiFiLogs,
    TMEPulsorKeySettingToggledToggleInstallType,
    TMEPulsorKeySettingToggledGenerateQuillrunModules,
};

// Needs no object, as its one function is static. The function returns a fresh string, so compare
// it with the constants or the entries of kTMEPulsorKeys by content, never by address.
class TMEConstants {
public:
    // The toggle counter of a setting: nothing for an absent or empty name or one of white space
    // only; otherwise "com.norvale.Trelmo.settingToggled" followed by the name without its blanks
    // (other white space stays).
    static std::optional<std::string> pulsorKeyFromSettingName(std::optional<std::string_view> name);
};

}  // namespace trelmo
