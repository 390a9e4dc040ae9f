// The camera controls case TCICF011-021: its control table, its deferred checkpoints and their
// replay, and the walk over simulated cameras with a person who watches the stream's picture.
// Every wait on the virtual clock.
#include <nlohmann/json.hpp>

#include "app/engine/EngineNumbers.h"
#include "app/testcases/protocol/CameraControlCases.h"
#include "app/testcases/protocol/CameraStreamOperations.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCameraSource.h"
#include "tests/app/engine/CameraFiles.h"
#include "tests/app/testcases/protocol/PersonFixture.h"

namespace protocoltest {
namespace {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using vetrix::CameraControlCases;

// Checks the camera controls walk at three levels: its table lookups and records alone, the walk
// with its record array in hand, and the whole case. A run needs its world of accessories first,
// then the person's answers where questions will be answered; afterwards the response, the console
// lines and the prompts are compared. The person can judge from the picture on the screen, so a
// control can fail even when its value reads back well. For whole runs a helper builds the
// expected results, so a test names only what departs from a pass.
class CameraControlTest : public PersonFixture {
protected:
    // The picture the camera view shows now ("" when none).
    std::string picture() {
        // Asked for anew at each call, so the answer follows the screen at that moment. The last
        // source counts; a null one is treated like an empty list.
        const auto sources = screen->cameraSources();
        return sources.empty() || !sources.back() ? std::string() : sources.back()->pictureDescription();
    }

    // A person who notes the picture at each warning and answers Yes when it changed after the
    // write, No when it did not: they do not know which camera this is.
    void personWatchesThePicture() {
        // Shared by the two answers below, which run after this method has returned, when a local
        // string would be gone. Each warning overwrites it, so a question is compared with the
        // latest warning's picture.
        auto noted = std::make_shared<std::string>();
        // The warning comes before the write, so the picture noted there is the old one. The
        // second entry has no fixed answer and decides when the question comes: equal pictures
        // give No, different ones Yes.
        personAnswers({{CameraControlCases::kUpdateTitle, "OK", [this, noted] { *noted = picture(); }},
                       {"Did video stream react correctly?", "", nullptr,
                        [this, noted] { return picture() != *noted ? "Yes" : "No"; }}});
    }

    Response runControls(const std::string& stem) {
        return runCase([a = arguments(stem)] { return CameraControlCases(engine()).funcTCICF011_021(a); });
    }

    // "testCaseId: result" of each per-control record of `r`'s value.
    static std::vector<std::string> resultsOf(const Response& r) {
        std::vector<std::string> out;
        // A response that is plain text, as for an accessory without a camera profile, has no
        // array and gives an empty list.
        if (const auto* list = r.response().array())
            for (const auto& record : *list)
                out.push_back(record["testCaseId"].textOr("?") + ": " + record["result"].textOr("?"));
        return out;
    }
    // Lists the results in walk order, with pass for each identifier not in departures. With tilts
    // there are 11 entries, since the read-only current tilts give no result and only the targets
    // report. Without tilts there are 9 + 2 * 2 = 13, one N/A for each missing tilt control.
    static std::vector<std::string> expectedResults(const std::map<std::string, std::string>& departures,
                                                    bool tilts) {
        std::vector<std::string> out;
        for (int n = 11; n <= 21; ++n) {
            const std::string id = "TCICF0" + std::to_string(n);
            std::string result = departures.count(id) ? departures.at(id) : "pass";
            // Without tilt characteristics both controls of a tilt test identifier are missing.
            const int times = !tilts && n >= 20 ? 2 : 1;
            for (int i = 0; i < times; ++i) out.push_back(id + ": " + (!tilts && n >= 20 ? "N/A" : result));
        }
        return out;
    }

    // Gives the position of the first equal line, or the number of lines when there is none. A
    // less-than check against this value therefore needs an upper bound as well to prove that the
    // line was printed.
    std::size_t indexOf(const std::string& line) {
        const auto lines = consoleLines();
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
};

TEST_F(CameraControlTest, ControlTableNamesThirteenControlsUnderElevenTestIdentifiers) {
    const char* names[] = {"Speaker Volume",          "Speaker Mute",           "Microphone Volume",
                           "Microphone Mute",         "Night Vision",           "Optical Zoom",
                           "Digital Zoom",            "Image Rotation",         "Image Mirroring",
                           "Current Horizontal Tilt", "Target Horizontal Tilt", "Current Vertical Tilt",
                           "Target Vertical Tilt"};
    const char* ids[] = {"TCICF011", "TCICF012", "TCICF013", "TCICF014", "TCICF015", "TCICF016", "TCICF017",
                         "TCICF018", "TCICF019", "TCICF020", "TCICF020", "TCICF021", "TCICF021"};
    for (std::uint64_t i = 0; i < 13; ++i) {
        std::string id = "untouched";
        // With no profile there is nothing to find, yet the identifier is still written through
        // the pointer. It depends on the index alone, so a missing control can be reported under
        // its identifier.
        EXPECT_FALSE(CameraControlCases::findCameraCharacteristicsAndTestName(i, nullptr, &id));
        EXPECT_EQ(id, ids[i]);
        EXPECT_EQ(CameraControlCases::convertCameraCharacteristicsToString(i), std::optional<std::string>(names[i]));
    }
    std::string slot = "untouched";
    // 13 is the first index past the table: no characteristic, no name, and the caller's string
    // keeps its old text.
    EXPECT_FALSE(CameraControlCases::findCameraCharacteristicsAndTestName(13, nullptr, &slot));
    EXPECT_EQ(slot, "untouched");
    EXPECT_FALSE(CameraControlCases::convertCameraCharacteristicsToString(13));

    // On a camera with tilt, each index finds its own characteristic.
    useWorld({"camera-pan-tilt"});
    auto cam = pair("camera-pan-tilt");
    ASSERT_TRUE(cam);
    const auto profile = cam->cameraProfiles().front();
    for (std::uint64_t i = 0; i < 13; ++i) {
        const auto c = CameraControlCases::findCameraCharacteristicsAndTestName(i, profile, nullptr);
        ASSERT_TRUE(c) << names[i];
        const std::string shown = names[i];
        // The audio controls are "Volume" and "Mute" in their own services.
        EXPECT_NE(shown.find(c->localizedDescription()), std::string::npos) << shown << " found " << c->localizedDescription();
    }
}

// Replay by the integer value of "type": open, close (pass or fail, with or without the
// verdict), heading; any other kind writes nothing.
TEST_F(CameraControlTest, DeferredCheckpointsCarryEveryFieldAndReplayByKind) {
    useWorld({});
    const Value record = CameraControlCases::createCheckPointWithType(1, "m", "e", Value(1), "a", Value(0), "TCICF015");
    // The whole dictionary is compared, so an added or dropped key fails too. The key actualMesage
    // must keep this spelling, because the checks on the walk's records read it by the same name.
    EXPECT_EQ(record, Value(Dictionary{{"type", Value(std::uint64_t{1})},
                                       {"message", Value("m")},
                                       {"expectedMessage", Value("e")},
                                       {"pass", Value(1)},
                                       {"actualMesage", Value("a")},
                                       {"endTest", Value(0)},
                                       {"tcName", Value("TCICF015")}}));
    struct Case {
        const char* what;
        Value record;
        std::vector<std::string> lines;
    };
    auto make = [](std::uint64_t type, Value pass, Value end) {
        return CameraControlCases::createCheckPointWithType(type, "TCICF016 Verifying Read:", "SUCCESS", pass, "FAILURE",
                                                            end, "TCICF016");
    };
    // Replaces the type inside the finished record. 2.0 has the integer value 2, so this record
    // must print the same heading line as the one made with 2.
    Value typeAsDouble = make(2, Value(0), Value(0));
    (*typeAsDouble.dictionary())["type"] = Value(2.0);
    // The actual text and the pass flag are independent: a closing record with pass 1 prints
    // FAILURE as given and still PASS. Only the end flag adds the verdict, named after tcName.
    // Kind 3 has both flags set and still prints nothing.
    const Case cases[] = {
        {"open", make(0, Value(0), Value(0)), {"=> TCICF016 Verifying Read:", "=> Expected: SUCCESS"}},
        {"close passing", make(1, Value(1), Value(0)), {"=> Actual: FAILURE", "=> PASS"}},
        {"close failing, no verdict", make(1, Value(0), Value(0)), {"=> Actual: FAILURE", "=> FAIL"}},
        {"close with the verdict", make(1, Value(1), Value(1)),
         {"=> Actual: FAILURE", "=> PASS", ">>>>>> TCICF016 PASS <<<<<<\r\r"}},
        {"heading", make(2, Value(0), Value(0)), {"TCICF016 Verifying Read:"}},
        {"heading, its type a double", typeAsDouble, {"TCICF016 Verifying Read:"}},
        {"kind 3", make(3, Value(1), Value(1)), {}},
        {"not a record", Value("TCICF016"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen->clear();
        CameraControlCases(engine()).recordCheckPointWithData(c.record);
        EXPECT_EQ(consoleLines(), c.lines);
    }
}

// The walk's records for each kind of control: missing (no speaker or microphone), read-only
// (the current tilts), written and confirmed.
TEST_F(CameraControlTest, WalkRecordsMissingReadOnlyAndWrittenControlsAsTheyCome) {
    // Changes a generated camera so that one walk meets all three kinds of control. Dropping the
    // two audio services takes away the first four controls, and the added CurrentHorizontalTilt
    // can be read but not written. The other three tilts stay missing.
    auto file = nlohmann::json::parse(enginetest::cameraFile(1, {{"startSeconds", 0}}));
    auto& services = file["services"];
    services.erase(std::remove_if(services.begin(), services.end(),
                                  [](const auto& s) { return s["type"] == "Speaker" || s["type"] == "Microphone"; }),
                   services.end());
    for (auto& s : services)
        if (s["type"] == "CameraControl")
            s["characteristics"].push_back({{"type", "CurrentHorizontalTilt"}, {"value", 0}});
    useWorld({}, {{"mute-cam", file.dump()}});
    auto cam = pair("mute-cam");
    ASSERT_TRUE(cam);
    // No for night vision, Yes for every other control.
    personAnswers({{CameraControlCases::kUpdateTitle, "OK"},
                   {"Night Vision has been updated", "No"},
                   {"Did video stream react correctly?", "Yes"}});
    Array records;
    auto r = runCase([&] {
        return CameraControlCases(engine()).verifyCameraAttributesWithCameraProfile(
            cam->cameraProfiles().front(), Value("ignored"), Value(), Value(), records);
    });
    // One failed control is enough for this error. N/A results alone do not cause it: the plain
    // camera in the case test passes with four of them.
    EXPECT_EQ(desc(r), CameraControlCases::kNotAllPass);
    // Thirteen controls give twelve results. The current horizontal tilt is present but read-only
    // and adds none, so TCICF020 appears once, for its missing target, and TCICF021 twice, as both
    // vertical controls are missing.
    EXPECT_EQ(resultsOf(r), (std::vector<std::string>{"TCICF011: N/A", "TCICF012: N/A", "TCICF013: N/A",
                                                      "TCICF014: N/A", "TCICF015: fail", "TCICF016: pass",
                                                      "TCICF017: pass", "TCICF018: pass", "TCICF019: pass",
                                                      "TCICF020: N/A", "TCICF021: N/A", "TCICF021: N/A"}));
    // Index 4 is night vision, right after the four missing audio controls; the person's No
    // becomes its reason.
    EXPECT_EQ(r.response()[4]["reason"], Value(CameraControlCases::kDidNotReact));
    EXPECT_EQ(r.response()[4]["name"], Value("TCICF011-021"));
    // A bare 0 can also convert to a null pointer, so the typed zero makes clear that an index is
    // meant and not a key.
    EXPECT_EQ(r.response()[std::size_t{0}]["reason"], Value("Speaker Volume not found in the camera profile"));
    auto field = [&](std::size_t i, const char* key) { return records.at(i)[key]; };
    ASSERT_GE(records.size(), 4u);
    const char* missing[] = {"Speaker Volume", "Speaker Mute", "Microphone Volume", "Microphone Mute"};
    for (std::size_t i = 0; i < 4; ++i) {
        // Kind 2 is a heading, so the replay prints the message alone; the flags and the other two
        // texts never reach the console.
        EXPECT_EQ(field(i, "type"), Value(std::uint64_t{2}));
        EXPECT_EQ(field(i, "message"), Value(std::string(missing[i]) + " not found in the camera profile"));
        EXPECT_EQ(field(i, "expectedMessage"), Value(""));
        EXPECT_EQ(field(i, "actualMesage"), Value(" "));
        EXPECT_EQ(field(i, "pass"), Value(0));
        EXPECT_EQ(field(i, "endTest"), Value(0));
        EXPECT_EQ(field(i, "tcName"), Value(i < 2 ? (i == 0 ? "TCICF011" : "TCICF012") : (i == 2 ? "TCICF013" : "TCICF014")));
    }
    // Night vision follows: read, warned, written, asked.
    std::vector<std::string> nightVision;
    // Stops at the first record with another name, which is where optical zoom begins.
    for (std::size_t i = 4; i < records.size() && field(i, "tcName") == Value("TCICF015"); ++i)
        nightVision.push_back(std::to_string(vetrix::integerValue(field(i, "type"))) + " " + field(i, "message").textOr("?") +
                              " | " + field(i, "actualMesage").textOr("?") + " | " +
                              std::to_string(vetrix::integerValue(field(i, "pass"))));
    // Three pairs of open and close: the read, the write and the question. Only the last close
    // carries the failure, with NO as the actual text, pass 0 and the error printed inside the
    // message. Spaces at the end of a text count.
    EXPECT_EQ(nightVision, (std::vector<std::string>{
                               "0 TCICF015 Verifying Read: |  | 0",
                               "1 Read verification for Night Vision is successful. | SUCCESS | 1",
                               "0 TCICF015 Verifying Write:  |  | 0",
                               "1 Write verification for Night Vision is successful. | SUCCESS | 1",
                               "0 TCICF015 User Verification |  | 1",
                               "1 Video stream didn't react correctly during characteristics Night Vision read and write. "
                               "Error: Error Domain=DomoraCert Code=1 \"Video stream didn't react correctly.\" "
                               "UserInfo={\n    desc = \"Video stream didn't react correctly.\";\n} | NO | 0",
                           }));
    // The current tilt: read, then "not writable", no prompt and no result.
    std::vector<std::string> tilt;
    for (const auto& rec : records)
        if (rec["tcName"] == Value("TCICF020")) tilt.push_back(rec["message"].textOr("?"));
    EXPECT_EQ(tilt, (std::vector<std::string>{"TCICF020 Verifying Read:",
                                              "Read verification for Current Horizontal Tilt is successful.",
                                              "Current Horizontal Tilt is not writable",
                                              "Target Horizontal Tilt not found in the camera profile"}));
    for (const auto& p : prompts) EXPECT_EQ(p.find("Current Horizontal Tilt"), std::string::npos) << p;
}

// The whole case on each camera, the person judging only by the picture: the per-control results,
// the verdict, and the console, whose deferred lines come after the stream stopped and the
// console came back, followed by exactly one verdict line.
TEST_F(CameraControlTest, CaseJudgesEveryControlByWhatThePictureShows) {
    useWorld({"camera", "camera-pan-tilt", "faulty-camera-control-write", "faulty-camera-frozen-picture"});
    struct Case {
        const char* stem;
        bool tilts;
        std::map<std::string, std::string> departures;
        std::string failure;  // "" for a pass
    };
    // Night Vision (TCICF015) is to fail on the camera with the faulty write, Digital Zoom
    // (TCICF017) on the one with the frozen picture. The camera without tilts still passes, as N/A
    // is no failure.
    const Case cases[] = {
        {"camera-pan-tilt", true, {}, ""},
        {"camera", false, {}, ""},
        {"faulty-camera-control-write", false, {{"TCICF015", "fail"}}, CameraControlCases::kNotAllPass},
        {"faulty-camera-frozen-picture", false, {{"TCICF017", "fail"}}, CameraControlCases::kNotAllPass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        screen->clear();
        personWatchesThePicture();
        const Response r = runControls(c.stem);
        EXPECT_EQ(desc(r), c.failure.empty() ? "(no error)" : c.failure) << console();
        EXPECT_EQ(resultsOf(r), expectedResults(c.departures, c.tilts));
        const auto lines = consoleLines();
        ASSERT_FALSE(lines.empty());
        const std::string verdict = std::string(">>>>>> TCICF011_021 ") + (c.failure.empty() ? "PASS" : "FAIL") + " <<<<<<\r\r";
        EXPECT_EQ(lines.back(), verdict);
        std::size_t verdicts = 0;
        // rfind from position 0 tests only the start of the line, and the bool adds 0 or 1. A
        // total of one means that the replayed controls print no verdicts of their own.
        for (const auto& line : lines) verdicts += line.rfind(">>>>>> ", 0) == 0;
        EXPECT_EQ(verdicts, 1u) << console();
        // The walk's first record is replayed only after the stream stopped and the console came back.
        const auto stopped = indexOf("Stopping camera stream.");
        EXPECT_LT(stopped, indexOf("[restore]"));
        EXPECT_LT(indexOf("[restore]"), indexOf("=> TCICF011 Verifying Read:")) << console();
        // Closes the chain: stopped, restored, first record, last line. An absent line would have
        // the line count as its index, so this upper bound shows that all three were printed, and
        // before the verdict.
        EXPECT_LT(indexOf("=> TCICF011 Verifying Read:"), lines.size() - 1);
        // A write the read-back finds faulty is not put to the person.
        const auto asked = std::count_if(prompts.begin(), prompts.end(), [](const auto& p) {
            return p.find("Night Vision has been updated") != std::string::npos;
        });
        EXPECT_EQ(asked, std::string(c.stem) == "faulty-camera-control-write" ? 0 : 1);
        if (c.tilts) EXPECT_EQ(countLines("Current Horizontal Tilt is not writable"), 1u) << console();
        else EXPECT_EQ(countLines("Target Vertical Tilt not found in the camera profile"), 1u) << console();
    }
}

TEST_F(CameraControlTest, ANonCameraEndsNotApplicableWithoutAVerdict) {
    useWorld({"lightbulb"});
    const Response r = runControls("lightbulb");
    EXPECT_TRUE(r.isNotApplicable());
    // The response is the reason as text, not a list of results. The same text is the last console
    // line, so no verdict follows it.
    EXPECT_EQ(r.response(), Value(CameraControlCases::kNoProfile));
    EXPECT_EQ(desc(r), CameraControlCases::kNoProfile);
    EXPECT_EQ(consoleLines().back(), CameraControlCases::kNoProfile);
    EXPECT_EQ(countLines(">>>>>> TCICF011_021 FAIL <<<<<<\r\r") + countLines(">>>>>> TCICF011_021 PASS <<<<<<\r\r"), 0u);
}

// A question no screen can show fails its control at once: the walk ends instead of waiting.
TEST_F(CameraControlTest, QuestionsNoScreenShowsFailTheirControlsAndTheWalkEnds) {
    useWorld({"camera"});
    engine().setTestVC(screen);  // records, shows nothing
    const Response r = runControls("camera");
    EXPECT_EQ(desc(r), CameraControlCases::kNotAllPass);
    std::map<std::string, std::string> failed;
    // Only the nine controls this camera has can lead to a question. The tilts are missing, ask
    // nothing and stay N/A, so they are not in the map.
    for (int n = 11; n <= 19; ++n) failed["TCICF0" + std::to_string(n)] = "fail";
    EXPECT_EQ(resultsOf(r), expectedResults(failed, false));
    EXPECT_EQ(r.response()[std::size_t{0}]["reason"], Value(vetrix::DCPTestCases::kPromptNotShownText));
}

}  // namespace
}  // namespace protocoltest
