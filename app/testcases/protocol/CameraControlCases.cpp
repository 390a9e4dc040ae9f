/*
 * Tests a fixed table of camera controls against a running video stream: each control found is
 * read, written if it can be, and the operator is asked whether the picture followed. The walk
 * does not log its checkpoints as it goes. It collects them as dictionary records, and the case
 * replays them once the stream has stopped and the console is back. The case therefore runs in a
 * set order: fetch the profile, save the console, start the stream, walk, recover, replay,
 * verdict.
 */
#include "app/testcases/protocol/CameraControlCases.h"

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/TestScreen.h"
#include "app/testcases/protocol/CameraStreamOperations.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "app/testcases/protocol/ServiceVerification.h"
#include "app/testcases/protocol/TestCaseFrame.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace vetrix {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::home::DXCameraProfile;
using trelmo::Response;

namespace {

using CharacteristicRef = VTDDomora::CharacteristicRef;

// One row of the control table: where the control sits in the profile, its test identifier and
// the name the prompts show.
struct CameraControlRow {
    // Returns null when the profile has no such control or the control has no such characteristic.
    // The table's lambdas capture nothing, so they convert to this plain function pointer.
    CharacteristicRef (*find)(const DXCameraProfile&);
    // Not unique: each of the two tilt identifiers covers a current and a target row.
    const char* testName;
    const char* displayName;
};

// Takes the getter as a member pointer so that one null check serves both the audio and the
// settings controls. The characteristic is returned by value, so the caller shares ownership of
// it.
template <typename Control>
CharacteristicRef controlOf(const std::shared_ptr<Control>& control,
                            const CharacteristicRef& (Control::*characteristic)() const) {
    return control ? ((*control).*characteristic)() : nullptr;
}

using platform::home::DXCameraAudioControl;
using platform::home::DXCameraSettingsControl;

// A row's position is the index used by both lookups below, so reordering rows changes the order
// of the walk. For example, index 0 is Speaker Volume, while 9 and 10 are the current and target
// horizontal tilt, both under TCICF020. The row count has to match kControlCount: a row left out
// would be filled with null pointers, which the lookups use unchecked.
const CameraControlRow kCameraControls[CameraControlCases::kControlCount] = {
    {[](const DXCameraProfile& p) { return controlOf(p.speakerControl(), &DXCameraAudioControl::volume); },
     "TCICF011", "Speaker Volume"},
    {[](const DXCameraProfile& p) { return controlOf(p.speakerControl(), &DXCameraAudioControl::mute); },
     "TCICF012", "Speaker Mute"},
    {[](const DXCameraProfile& p) { return controlOf(p.microphoneControl(), &DXCameraAudioControl::volume); },
     "TCICF013", "Microphone Volume"},
    {[](const DXCameraProfile& p) { return controlOf(p.microphoneControl(), &DXCameraAudioControl::mute); },
     "TCICF014", "Microphone Mute"},
    {[](const DXCameraProfile& p) { return controlOf(p.settingsControl(), &DXCameraSettingsControl::nightVision); },
     "TCICF015", "Night Vision"},
    {[](const DXCameraProfile& p) { return controlOf(p.settingsControl(), &DXCameraSettingsControl::opticalZoom); },
     "TCICF016", "Optical Zoom"},
    {[](const DXCameraProfile& p) { return controlOf(p.settingsControl(), &DXCameraSettingsControl::digitalZoom); },
     "TCICF017", "Digital Zoom"},
    {[](const DXCameraProfile& p) { return controlOf(p.settingsControl(), &DXCameraSettingsControl::imageRotation); },
     "TCICF018", "Image Rotation"},
    {[](const DXCameraProfile& p) { return controlOf(p.settingsControl(), &DXCameraSettingsControl::imageMirroring); },
     "TCICF019", "Image Mirroring"},
    {[](const DXCameraProfile& p) {
         return controlOf(p.settingsControl(), &DXCameraSettingsControl::currentHorizontalTilt);
     },
     "TCICF020", "Current Horizontal Tilt"},
    {[](const DXCameraProfile& p) {
         return controlOf(p.settingsControl(), &DXCameraSettingsControl::targetHorizontalTilt);
     },
     "TCICF020", "Target Horizontal Tilt"},
    {[](const DXCameraProfile& p) {
         return controlOf(p.settingsControl(), &DXCameraSettingsControl::currentVerticalTilt);
     },
     "TCICF021", "Current Vertical Tilt"},
    {[](const DXCameraProfile& p) {
         return controlOf(p.settingsControl(), &DXCameraSettingsControl::targetVerticalTilt);
     },
     "TCICF021", "Target Vertical Tilt"},
};

// Gives an empty name when the characteristic or its service is missing, so result entries can be
// built without a check at each call.
std::string serviceNameOf(const CharacteristicRef& c) {
    auto service = c ? c->service() : nullptr;
    return service ? service->name() : std::string();
}

}  // namespace

CharacteristicRef CameraControlCases::findCameraCharacteristicsAndTestName(std::uint64_t index,
                                                                           const ProfileRef& profile,
                                                                           std::string* testCaseName) {
    if (index >= kControlCount) return nullptr;
    // Written before the profile is looked at, so a control that is not found still reports its
    // identifier. An index out of range leaves the caller's string untouched.
    if (testCaseName) *testCaseName = kCameraControls[index].testName;
    return profile ? kCameraControls[index].find(*profile) : nullptr;
}

// Uses the same index as the lookup above; past the end of the table it answers nothing instead of
// an empty name.
std::optional<std::string> CameraControlCases::convertCameraCharacteristicsToString(std::uint64_t index) {
    if (index >= kControlCount) return std::nullopt;
    return std::string(kCameraControls[index].displayName);
}

Value CameraControlCases::createCheckPointWithType(std::uint64_t type, const std::string& message,
                                                   const std::string& expectedMessage, const Value& pass,
                                                   const std::string& actualMessage, const Value& shouldEndTest,
                                                   const std::string& testCaseName) {
    // These keys are a contract with recordCheckPointWithData, including the spelling
    // "actualMesage". If a key changed on one side only, the replay would silently fall back to an
    // empty text or a default number.
    return Value(Dictionary{{"type", Value(type)},
                            {"message", Value(message)},
                            {"expectedMessage", Value(expectedMessage)},
                            {"pass", pass},
                            {"actualMesage", Value(actualMessage)},
                            {"endTest", shouldEndTest},
                            {"tcName", Value(testCaseName)}});
}

void CameraControlCases::recordCheckPointWithData(const Value& record) {
    // Anything that is not a dictionary is ignored, as is a record with an unknown type further
    // down.
    if (!record.dictionary()) return;
    switch (integerValue(record["type"])) {
        case kCreate:
            engine_.logCreateCheckpoint(record["message"].textOr(""), record["expectedMessage"].textOr(""));
            break;
        case kClose:
            // The flags travel as numbers and count as true above zero: a record with pass 1 and
            // endTest 0 closes its checkpoint as passed and leaves the test open.
            engine_.logPassCheckpoint(integerValue(record["pass"]) > 0, record["actualMesage"].textOr(""),
                                      integerValue(record["endTest"]) > 0, record["tcName"].textOr(""));
            break;
        case kLog:
            // A log record uses just its message; the other fields are there because all records
            // share one shape.
            engine_.displayUserLog(record["message"].textOr(""), VTDDomora::kLogHeading);
            break;
        default:
            break;
    }
}

// Builds two lists: records for the later replay, handed out through the parameter, and results,
// returned as the Response's value. A result's status is 0 for a confirmed control, 1 for a failed
// read, write or answer, and 2 for one that was missing or not readable.
Response CameraControlCases::verifyCameraAttributesWithCameraProfile(const ProfileRef& profile, const Value&,
                                                                     const Value&, const Value&, Array& records) {
    DCPTestCases dcp(engine_);
    Array results;
    // Set by a failed read, write or answer. Controls with status 2 leave it alone, so a camera
    // that lacks some of them can still pass.
    bool failed = false;
    std::optional<Response> latest;
    // The records of the walk: "endTest" is always 0.
    auto record = [&](std::uint64_t type, const std::string& message, const std::string& expected, int pass,
                      const std::string& actual, const std::string& tcName) {
        records.push_back(createCheckPointWithType(type, message, expected, Value(pass), actual, Value(0), tcName));
    };
    auto result = [&](const Response& response, std::uint64_t status, const std::string& serviceName,
                      const std::string& tcName) {
        // Each entry keeps the control's own identifier next to kTestName, the name of the
        // combined case.
        results.push_back(ServiceVerification::processErrorForVerifyService(response, status, serviceName, tcName,
                                                                            kTestName));
    };
    // A problem with one control moves on to the next, so a single run covers the whole table.
    for (std::uint64_t index = 0; index < kControlCount; ++index) {
        std::string tcName;
        const CharacteristicRef c = findCameraCharacteristicsAndTestName(index, profile, &tcName);
        const std::string name = convertCameraCharacteristicsToString(index).value_or("");
        if (!c) {
            const std::string message = name + " not found in the camera profile";
            record(kLog, message, "", 0, " ", tcName);
            latest = VTDDomora::errorResponseWithMessage(message);
            // The service name is empty because there is no characteristic to take it from.
            result(*latest, 2, "", tcName);
            continue;
        }
        const std::string described = c->localizedDescription();
        if (!c->hasProperty(platform::home::DXCharacteristicPropertyReadable)) {
            const std::string message = "Skip verification for " + name + ". It is not readable.";
            record(kLog, message, "", 0, " ", tcName);
            latest = VTDDomora::errorResponseWithMessage(message);
            result(*latest, 2, serviceNameOf(c), tcName);
            continue;
        }
        record(kCreate, tcName + " Verifying Read:", "SUCCESS", 0, "", tcName);
        Response read;
        const Value valueRead = engine_.readCharacteristic(c, true, tcName, &read);
        latest = read;
        // A null value counts as a failed read even without an error, because the write check
        // below needs the value that was read.
        if (read.didFail() || valueRead.isNull()) {
            failed = true;
            record(kClose,
                   "Read verification failed for " + described + " Error: " + enginelog::describe(read.error()),
                   "SUCCESS", 0, "Read failed", tcName);
            result(read, 1, serviceNameOf(c), tcName);
            continue;
        }
        record(kClose, "Read verification for " + described + " is successful.", "SUCCESS", 1, "SUCCESS", tcName);
        if (!c->hasProperty(platform::home::DXCharacteristicPropertyWritable)) {
            record(kLog, described + " is not writable", "", 0, " ", tcName);
            // A control that can be read but not written ends here: it leaves its records but adds
            // no entry to results.
            continue;
        }
        (void)dcp.presentPopUPWithOKOnly(
            kUpdateTitle, name + " will be updated. Please watch if the stream reacts accordingly after the change.");
        // The prompt before this tells the operator to watch the stream first; whether it was
        // shown is not checked, as the question after the write decides the outcome.
        record(kCreate, tcName + " Verifying Write: ", "SUCCESS", 0, "", tcName);
        // Gets the value just read, so the write check knows what the control held before.
        Response written = dcp.verifyWrite(c, valueRead, false, true, tcName);
        latest = written;
        if (written.didFail()) {
            failed = true;
            record(kClose,
                   "Write verification failed for " + described + " Error: " + enginelog::describe(written.error()),
                   "SUCCESS", 0, "FAILURE", tcName);
            result(written, 1, serviceNameOf(c), tcName);
            continue;
        }
        record(kClose, "Write verification for " + described + " is successful.", "SUCCESS", 1, "SUCCESS", tcName);
        // The pass value of 1 has no effect, since the replay does not read that field for a
        // create record.
        record(kCreate, tcName + " User Verification", "YES", 1, "", tcName);
        // A question no screen showed answers its failure: the control fails, the walk goes on.
        Response answer = dcp.presentPopUpWithYesAndNo(
            kQuestionTitle, name + " has been updated. Did video stream react correctly?", kReacted, kDidNotReact);
        latest = answer;
        if (answer.didFail()) {
            failed = true;
            record(kClose,
                   "Video stream didn't react correctly during characteristics " + described +
                       " read and write. Error: " + enginelog::describe(answer.error()),
                   "YES", 0, "NO", tcName);
            result(answer, 1, serviceNameOf(c), tcName);
        } else {
            record(kClose, " ", "YES", 1, "YES", tcName);
            result(answer, 0, serviceNameOf(c), tcName);
        }
    }
    // The results go into the Response either way, so a failed run still shows how each listed
    // control fared. Nothing may use the list after this move.
    if (failed) return Response(Value(std::move(results)), TestCaseFrame::failureError(kNotAllPass));
    return Response(Value(std::move(results)));
}

// Undoes what the case set up before the walk: it signals the play semaphore if the engine holds
// one, stops the stream and puts the console back last. The outcome of the stop is not looked at.
void CameraControlCases::recoveryForfuncTCICF011(const VTDDomora::AccessoryRef& accessory) {
    if (auto play = engine_.globalVideoPlaySemaphore()) play->signal();
    (void)engine_.stopCameraStream(accessory);
    if (auto screen = engine_.testVC()) screen->textBackup(1);
}

Response CameraControlCases::funcTCICF011_021(const EngineOperations::Arguments& arguments) {
    TestCaseFrame::Options options;
    // A failed pairing is returned as it came, as in the other camera cases.
    options.quietPairingFailure = true;
    return TestCaseFrame::run(
        engine_, kTestName, arguments,
        [this](TestCaseFrame& tc) -> Response {
            Response fetched;
            const auto profile =
                CameraStreamOperations(engine_).fetchIPCameraProfile(tc.homeName(), tc.accessoryName(), fetched);
            // Leaves before the console is saved or the stream started, so there is nothing to
            // undo on this path.
            if (!profile) {
                engine_.displayUserLog(kNoProfile, VTDDomora::kLogHeading);
                return Response(Value(kNoProfile),
                                TestCaseFrame::failureError(kNoProfile, VTDDomora::kErrorCodeNotApplicable));
            }
            auto backup = [this](std::uint64_t action) {
                if (auto screen = engine_.testVC()) screen->textBackup(action);
            };
            // Action 0 saves the console and 1 puts it back. The save has to come before the
            // stream starts, because the camera view empties the console.
            backup(0);
            tc.openCheckpoint("Verifying start video:", "SUCCESS");
            // No play time is passed, unlike the stream checks that give 60 seconds: the stream
            // has to keep running while the controls are tried.
            Response started = engine_.startVideo(tc.accessory(), Value());
            if (started.didFail()) {
                const std::string text =
                    "Video streaming is not started properly. Error = " + enginelog::describe(started.error());
                // The console is put back before the failure is logged, so the failure line lands
                // in the restored text.
                backup(1);
                engine_.logPassCheckpoint(false, text, true, tc.testName());
                return Response(Value(), TestCaseFrame::failureError(text));
            }
            // Closed without the verdict, since the walk still has to run.
            engine_.logPassCheckpoint(true, "SUCCESS", false, tc.testName());
            Array records;
            // A missing accessory or home name is passed on as a null Value.
            Response walked = verifyCameraAttributesWithCameraProfile(
                profile, tc.accessoryName() ? Value(*tc.accessoryName()) : Value(),
                tc.homeName() ? Value(*tc.homeName()) : Value(), tc.timeout(), records);
            // Runs whether or not the walk failed, and before either return below, so the stream
            // does not stay on and the console is back before the records are written to it.
            recoveryForfuncTCICF011(tc.accessory());
            // Records are replayed in the order they were collected, so each checkpoint is created
            // before it is closed.
            for (const auto& r : records) recordCheckPointWithData(r);
            if (walked.didFail()) {
                // The verdict is written here by hand because the replayed records all carry
                // endTest 0 and so none of them ends the test.
                engine_.displayUserLog(std::string(kVerdictName) + " FAIL", VTDDomora::kLogVerdict);
                return Response(walked.response(), walked.error());
            }
            engine_.displayUserLog(std::string(kVerdictName) + " PASS", VTDDomora::kLogVerdict);
            return Response(walked.response());
        },
        options);
}

void CameraControlCases::registerIn(EngineOperations& operations) {
    // One selector stands for the whole table, so single controls cannot be started on their own
    // through it. Each run gets a new object that refers to the engine it was called with.
    operations.add(kSelector, kTestName,
                   [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<Response> {
                       return CameraControlCases(engine).funcTCICF011_021(a);
                   });
}

}  // namespace vetrix
