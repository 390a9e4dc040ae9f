// The user log and checkpoints: every console line of a test goes through here, to the system log
// and to the test screen's console.
#include <string>

#include "app/engine/EngineNumbers.h"
#include "app/engine/TestScreen.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"

namespace vetrix {

std::optional<std::string> VTDDomora::formatUserLogLine(std::string_view text, std::int64_t logType) {
    const std::string t(text);
    switch (logType) {
        case kLogTitle:
            return "<<<<<< " + t + " >>>>>>";
        case kLogVerdict:
            return ">>>>>> " + t + " <<<<<<\r\r";
        case kLogHeading:
            return t;
        case kLogDetail:
            return "=> " + t;
        case kLogCaptureStart:
            return "<<<<<< WRENLOG: " + t + " >>>>>>";
        case kLogCaptureEnd:
            return ">>>>>> WRENLOG: " + t + " <<<<<<\n";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> VTDDomora::displayUserLog(std::string_view text, std::int64_t logType) {
    std::optional<std::string> line = formatUserLogLine(text, logType);
    // An unknown type has no line: nothing goes to the system log or the console.
    if (!line) return std::nullopt;
    // The facility is looked up once, not for every line.
    static const std::uint64_t general = trelmo::logFacilityFromStringIgnoreGS("GENERAL");
    platform::oslog::write(trelmo::OSLogFromFacilityZOV(general), platform::oslog::LogType::Debug, *line);
    displayHeaderView(line, false);
    return line;
}

void VTDDomora::displayUserLogNumberType(std::string_view text, const Value& logType) {
    static_cast<void>(displayUserLog(text, integerValue(logType)));
}

void VTDDomora::displayHeaderView(const std::optional<std::string>& text, bool isCameraView) {
    // The screen moves the work to the main queue itself; the call is made outside the engine's lock.
    if (auto screen = testVC()) screen->updateHeaderViewWithText(text, isCameraView);
}

void VTDDomora::logCreateCheckpoint(std::string_view name, std::string_view expected) {
    displayUserLog(name, kLogDetail);
    displayUserLog("Expected: " + std::string(expected), kLogDetail);
}

void VTDDomora::logPassCheckpoint(bool passed, std::string_view actual, bool shouldEndTheTest,
                                  std::string_view tcName) {
    displayUserLog("Actual: " + std::string(actual), kLogDetail);
    displayUserLog(passed ? "PASS" : "FAIL", kLogDetail);
    if (shouldEndTheTest) displayUserLog(std::string(tcName) + (passed ? " PASS" : " FAIL"), kLogVerdict);
}

}  // namespace vetrix
