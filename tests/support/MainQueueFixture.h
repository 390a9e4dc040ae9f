#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"

namespace testsupport {

// Runs the main run loop on a helper thread for the lifetime of the object (a test's duration).
// Work posted to the main queue runs there; the destructor stops the loop and joins.
class MainQueueThread {
public:
    MainQueueThread();
    ~MainQueueThread();
    MainQueueThread(const MainQueueThread&) = delete;
    MainQueueThread& operator=(const MainQueueThread&) = delete;
    // Runs `fn` on the main queue and waits for it (real-time bound of 10 s, then a failure).
    void runSync(const std::function<void()>& fn);

private:
    std::thread thread_;
};

// Pumps the main queue on the calling thread until `condition()` is true.  Gives up after
// `limit` of real time (whatever the platform clock is) with a test failure naming `what`.
// Returns the condition.
bool pumpMainUntil(const std::function<bool()>& condition, const std::string& what,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// Waits on the calling thread (without pumping) for `condition()`, with the same real-time bound.
bool waitUntil(const std::function<bool()>& condition, const std::string& what,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Points the platform's data root at a fresh private folder for the test, then puts the previous
// root back and removes the folder.
class TempDataRoot {
public:
    TempDataRoot();
    ~TempDataRoot();
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;  // restored afterwards, so fixtures nest
};

// Collects debug-assertion messages instead of aborting, for the object's lifetime.
class AssertionCapture {
public:
    AssertionCapture();
    ~AssertionCapture();
    std::vector<std::string> messages() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
