#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace trelmo {
class TestHeader;
}

namespace vetrix {

// The run statuses a test tree's nodes carry in their test's `result`, and the texts of a node's
// run settings, as the test store keeps them.
namespace run_status {
inline constexpr std::int64_t kPass = 0;
inline constexpr std::int64_t kFailed = 1;
inline constexpr std::int64_t kNotScheduled = 2;
inline constexpr std::int64_t kScheduled = 3;
inline constexpr std::int64_t kRunning = 4;
inline constexpr std::int64_t kPaused = 5;
inline constexpr std::int64_t kVerificationFailed = 7;
inline constexpr std::int64_t kTimeout = 8;
inline constexpr std::int64_t kStopped = 9;
inline constexpr std::int64_t kSkip = 11;
inline constexpr std::int64_t kNotApplicable = 12;
inline constexpr std::int64_t kNoStatus = 13;
inline constexpr std::int64_t kWarning = 16;
inline constexpr std::int64_t kStopping = 17;

// The status a node's test carries; nothing without a node, a test or a status.
std::optional<std::int64_t> statusOf(const std::shared_ptr<trelmo::TestHeader>& header);
// Sets the status of a node's test; nothing happens without a node or a test.
void setStatus(const std::shared_ptr<trelmo::TestHeader>& header, std::int64_t status);
}  // namespace run_status

// `runIf` of a node: when it runs, judged by the node before it.
inline constexpr char kRunIfAlways[] = "kRunIfAlways";
inline constexpr char kRunIfPreviousFailOrSkip[] = "kRunIfPreviousFailOrSkip";
inline constexpr char kRunIfPreviousPassOrWarning[] = "kRunIfPreviousPassOrWarning";

// `handleFailureAs` of a node: what a failed step makes of its group.
inline constexpr char kHandleFailureAsFailure[] = "kHandleFailureAsFailure";
inline constexpr char kHandleFailureAsWarning[] = "kHandleFailureAsWarning";

// The `actual` text of the record a skipped step gets.
inline constexpr char kStepSkippedText[] = "Step Skipped.";

}  // namespace vetrix
