// Loading a configuration dictionary: its settings into the settings store, its custom-input
// values into the tests that have not run yet.

#include <algorithm>
#include <string>
#include <vector>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/store/DataManager.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UrlParts.h"

namespace trelmo {

using platform::foundation::Value;

namespace {

void logConfiguration(LogType, const std::string& line) { test_utilities::logLine(line); }

// The host of an https URL with a host, lower-cased; nothing for any other text.
std::optional<std::string> httpsHost(const Value& value) {
    const auto* text = value.text();
    if (!text) return std::nullopt;
    auto url = platform::foundation::urlFromString(*text);
    if (!url || platform::foundation::urlScheme(*url) != std::optional<std::string>("https")) return std::nullopt;
    auto host = platform::foundation::urlHost(*url);
    if (!host || host->empty()) return std::nullopt;
    return platform::foundation::text::lowercase(*host);
}

// Lower-cased like the result of httpsHost, so that loadSetting can compare the two directly. The
// scheme is not looked at here: a stored URL of another scheme still yields its host.
std::optional<std::string> storedServerHost() {
    auto stored = GlobalSettings::sharedSettings().serverURL();
    if (!stored) return std::nullopt;
    auto url = platform::foundation::urlFromString(*stored);
    auto host = url ? platform::foundation::urlHost(*url) : std::nullopt;
    if (!host) return std::nullopt;
    return platform::foundation::text::lowercase(*host);
}

// Writes one accepted setting; answers whether it was written.
bool loadSetting(const std::string& key, const Value& value, bool suppliesPassword) {
    auto& settings = GlobalSettings::sharedSettings();
    if (key == "serverURL") {
        auto host = httpsHost(value);
        if (!host) {
            // On this path nothing has been written yet, so the stored server URL and its password
            // both stay as they were.
            logConfiguration(LogType::Error, "Configuration: serverURL skipped: not an https URL with a host");
            return false;
        }
        // Must be read before the new URL is written; afterwards the store would answer with the
        // new host and the change would go unnoticed.
        const auto previous = storedServerHost();
        settings.setDefaultsValue(value, key);
        // An absent previous host differs from the new one and so counts as a change. When the
        // configuration brings its own password nothing is removed: the settings arrive one at a
        // time, and a password written before the URL would be wiped here.
        if (previous != host && !suppliesPassword) {
            // The stored password belongs to the previous server: never send it elsewhere.
            settings.setDefaultsValue(Value(), GlobalSettings::kServerPasswordKey);
            logConfiguration(LogType::Info, "Configuration: the server changed; its stored password was removed");
        }
        return true;
    }
    if (key == "ZykCustomServer") {
        const auto* text = value.text();
        // An empty answer from validHost means refusal. Its answer serves only as a check: what is
        // stored below is the value as it came, not the text validHost returned.
        if (!text || GlobalSettings::validHost(*text).empty()) {
            logConfiguration(LogType::Error, "Configuration: ZykCustomServer skipped: not an accepted server");
            return false;
        }
    }
    settings.setDefaultsValue(value, key);
    return true;
}

}  // namespace

// The key is matched exactly, and its mere presence is enough. If its value is not a dictionary,
// loadConfig passes over the settings and goes on to the custom inputs.
bool TestUtilities::isConfig(const Value& dictionary) {
    return dictionary.dictionary() && dictionary.contains("Settings");
}

// Independent of isConfig: a dictionary with both "Settings" and "profile" passes both tests, so
// for such input the order in which a caller asks decides how it is treated.
bool TestUtilities::isProfile(const Value& dictionary) {
    return dictionary.dictionary() && dictionary.contains("profile");
}

// The list of settings a configuration may change. loadConfig drops a key that is not listed
// without logging it, so a new setting has to be added here before a configuration can carry it.
// The list is built on the first call and then shared, which keeps the returned reference valid.
const std::vector<std::string>& TestUtilities::configurationSettingsKeys() {
    static const std::vector<std::string> keys = {
        "completionAlertsEnabled",
        "scriptsLocation",
        "vexilUATEnvironmentEnabled",
        "collectAndArchiveLogsEnabled",
        "compressArchivesEnabled",
        "archiveToSyncEnabled",
        "cleanArchivedFilesEnabled",
        "exportWizardRunsEnabled",
        "sendMMSResultsEnabled",
        "mmsRecipient",
        "multipeerNumberLabel",
        "multipeerNameLabel",
        "reportFormatHTMLEnabled",
        "reportFormatPDFEnabled",
        "reportFormatJSONEnabled",
        "archiveScreenshotsEnabled",
        "removeScreenshotsEnabled",
        "encryptOutgoingDataEnabled",
        "locationGPSProviderOnlyEnabled",
        "locationInterval",
        "locationFrequency",
        "wifiLoggingEnabled",
        "enableTelephonyLogging",
        "executingPath",
        "runAsRootEnabled",
        "parallelSessionsEnabled",
        "parallelProcessesEnabled",
        "fileLoggingEnabled",
        "exportProcessedDLAudioFile",
        "exportRawDLAudioFile",
        "consoleLoggingEnabled",
        "vtdLoggingEnabled",
        "verboseLoggingEnabled",
        "diagnosticLogsOnFailureEnabled",
        "autoDumpLocationLogsEnabled",
        "autoDumpTelephonyLogsEnabled",
        "autoDumpWiFiLogsEnabled",
        "autoDumpBluetoothLogsEnabled",
        "logLevel",
        "logFacilitiesGeneralEnabled",
        "logFacilitiesDashboardEnabled",
        "logFacilitiesTestViewEnabled",
        "logFacilitiesSettingsEnabled",
        "logFacilitiesProfilesEnabled",
        "logFacilitiesListenerEnabled",
        "logFacilitiesBrowserEnabled",
        "logFacilitiesResultsEnabled",
        "logFacilitiesTestEngineEnabled",
        "logFacilitiesDatabaseEnabled",
        "logFacilitiesVexilEnabled",
        "logFacilitiesShellEngineEnabled",
        "logFacilitiesShareEnabled",
        "generateQuillrunModules",
        "databasePersistThreshold",
        "databaseSizeLimitEnabled",
        "databaseSizeMaximum",
        "databaseSizeValidationTimer",
        "serverURL",
        "serverUsername",
        "serverPassword",
        "enableCBView",
        "vexilComponent",
        "vexilVersion",
        "externalVexilsOnly",
        "autoServerUploadEnabled",
        "ZykCustomServer",
        "ZykCustomKSEnvironment",
        "cbCustomServer",
        "cbCustomSaltmereUATEnvironment",
    };
    return keys;
}

// Works in two independent halves: the settings first, then the custom inputs. Each path answers
// true; a setting that loadSetting refuses is logged there and does not stop the ones after it.
bool TestUtilities::loadConfig(const Value& configuration) {
    const auto& accepted = configurationSettingsKeys();
    if (const auto* settings = configuration["Settings"].dictionary()) {
        // Found out before the loop, because the dictionary's own order decides whether the URL or
        // the password is visited first, and loadSetting must know while handling the URL that a
        // password comes with it.
        const bool suppliesPassword = settings->count(GlobalSettings::kServerPasswordKey) != 0;
        for (const auto& [key, value] : *settings) {
            if (std::find(accepted.begin(), accepted.end(), key) == accepted.end()) continue;
            loadSetting(key, value, suppliesPassword);
        }
    }

    const auto* inputs = configuration["customInputs"].array();
    // Without custom inputs no test parameter is touched, so the save at the end is not needed.
    if (!inputs || inputs->empty()) return true;
    auto headers = allTestHeadersForCustomInputs();
    if (headers) {
        for (const auto& header : *headers) {
            auto test = header ? header->test() : nullptr;
            if (!test) continue;
            for (const auto& parameter : test->testAPIParameters()) {
                // Only parameters that carry a custom input name can be filled from the
                // configuration; the others keep their value.
                const auto inputName = parameter ? parameter->customInputName() : std::nullopt;
                if (!inputName) continue;
                // The first entry with the name wins: given two entries "Phone" with the values
                // "1" and "2", the parameter receives "1". Names are compared exactly, and an
                // entry whose name is not text never matches.
                auto entry = std::find_if(inputs->begin(), inputs->end(), [&](const Value& candidate) {
                    const auto* name = candidate["name"].text();
                    return name && *name == *inputName;
                });
                if (entry == inputs->end()) continue;
                // Only a text value is taken over. An entry whose value is of another kind, such
                // as a number, leaves the parameter as it is.
                if (const auto* value = (*entry)["value"].text()) parameter->setArgumentValue(*value);
            }
        }
    }
    // One save covers all parameters changed above, instead of one for each. It also runs when no
    // entry matched.
    DataManager::sharedInstance().save();
    return true;
}

}  // namespace trelmo
