#pragma once

namespace vetrix::StressOperationName {

// The texts that name the stress tester's timed operations and its result lists: the keys of the
// reports, of the result store and the labels of the stress screen.
inline constexpr const char* kPairAccessory = "Pair Accessory";
inline constexpr const char* kUnpairAccessory = "Unpair Accessory";
inline constexpr const char* kReadValue = "Read Value";
inline constexpr const char* kWriteValue = "Write Value";
inline constexpr const char* kStartStream = "Start Stream";
inline constexpr const char* kStopStream = "Stop Stream";
// The time of a whole iteration: the sum of its two timed operations.
inline constexpr const char* kCombinedIterationTimes = "Combined Iteration Times";
// Every single-operation time of a run, gathered by the result store.
inline constexpr const char* kPerOperationTimes = "Per Operation Times";
inline constexpr const char* kMismatchedValues = "Mismatched Values";

}  // namespace vetrix::StressOperationName
