/*
 * Calls the shell, archive and capabilities services directly and checks that their operations
 * give a fixed simulated answer without calling the actions passed to them. A table pairs a label
 * with a lambda for each operation, and a single loop runs them and compares the responses. One
 * operation with a differently shaped answer is checked on its own after the loop. The second test
 * covers the shared instances, where resetting replaces two of the services but leaves the archive
 * service as it was.
 */
#include <atomic>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/runtime/ArchiveService.h"
#include "framework/runtime/CapabilitiesService.h"
#include "framework/runtime/ShellService.h"

namespace trelmo {
namespace {

using platform::foundation::Value;

TEST(SimulatedServices, EveryOperationPassesWithTheSimulatorResponseAndCallsNoAction) {
    auto shell = ShellService::getInstance();
    auto archive = ArchiveService::getInstance();
    auto capabilities = CapabilitiesService::getInstance();
    // Shared by the operations that accept actions; one counter is enough because the expected
    // total is zero.
    std::atomic<int> actionCalls{0};
    // Passed both as the updates and as the completion action, so a call through either one would
    // show in the counter.
    const ShellService::Callback action = [&](const Value&) { ++actionCalls; };
    // These stand in for real arguments. The path need not exist, because the answer does not
    // depend on it, and "none" is a default Value handed to createDirectoryAtPath as its last
    // argument.
    const Value path("/var/mobile/Library/Logs"), list = Value::array({"a", "b"}), none;
    // The lambdas capture by reference and run later in the loop, so the services and arguments
    // above must stay in scope until then. The commands are written as real ones, among them "rm
    // -rf /" and "reboot", so this table suits only services that answer without carrying them
    // out. A new operation that gives the plain response needs just one more entry; its label is
    // used for failure messages and takes no part in the call.
    const std::vector<std::pair<const char*, std::function<Response()>>> operations = {
        {"createDirectoryAtPath", [&] { return shell->createDirectoryAtPath(path, true, none); }},
        {"launchedTaskWithCommand", [&] { return shell->launchedTaskWithCommand("rm -rf /"); }},
        {"launchedTaskWithCommand:updates:completion:",
         [&] { return shell->launchedTaskWithCommandUpdatesCompletion("ls", action, action); }},
        {"launchedTaskWithCommand:arguments:", [&] { return shell->launchedTaskWithCommandArguments("ls", list); }},
        {"launchedTaskWithCommand:arguments:asRoot:",
         [&] { return shell->launchedTaskWithCommandArgumentsAsRoot("ls", list, true); }},
        {"launchedTaskWithCommand:arguments:updates:completion:",
         [&] { return shell->launchedTaskWithCommandArgumentsUpdatesCompletion("ls", list, action, action); }},
        {"launchedTaskWithCommand:arguments:updates:completion:asRoot:",
         [&] {
             // The longest form of this call, with the root flag set: asking for root must not
             // change the answer.
             return shell->launchedTaskWithCommandArgumentsUpdatesCompletionAsRoot("ls", list, action, action, true);
         }},
        {"terminateTaskWithUUID", [&] { return shell->terminateTaskWithUUID("UUID"); }},
        {"terminateTaskWithUUID:asRoot:", [&] { return shell->terminateTaskWithUUIDAsRoot("UUID", true); }},
        {"signalTaskWithUUID", [&] { return shell->signalTaskWithUUID("UUID", 9); }},
        {"executeCommand", [&] { return shell->executeCommand("reboot"); }},
        {"executeCommand:updates:completion:",
         [&] { return shell->executeCommandUpdatesCompletion("ls", action, action); }},
        {"executeCommand:arguments:", [&] { return shell->executeCommandArguments("ls", list); }},
        {"executeCommand:arguments:withTimeout:updates:completion:",
         [&] { return shell->executeCommandArgumentsWithTimeoutUpdatesCompletion("ls", list, 5, action, action); }},
        {"executeCommand:arguments:withTimeout:updates:completion:asRoot:",
         [&] {
             // Combines arguments, a timeout of 5, both actions and the root flag. Even with a
             // time limit given, neither action may be called.
             return shell->executeCommandArgumentsWithTimeoutUpdatesCompletionAsRoot("ls", list, 5, action, action,
                                                                                     true);
         }},
        {"executeShellCommand", [&] { return shell->executeShellCommand("echo hi > /tmp/x"); }},
        {"executeShellCommand:updates:completion:",
         [&] { return shell->executeShellCommandUpdatesCompletion("ls", action, action); }},
        {"executeShellCommand:updates:completion:asRoot:",
         [&] { return shell->executeShellCommandUpdatesCompletionAsRoot("ls", action, action, true); }},
        {"_convertExecutionOutput", [&] { return shell->_convertExecutionOutput("out"); }},
        {"moveItemAtPath", [&] { return shell->moveItemAtPath(path, "/tmp"); }},
        {"writeTextSafely", [&] { return shell->writeTextSafely("text", "/tmp/t"); }},
        {"copyItemAtPath", [&] { return shell->copyItemAtPath(path, "/tmp"); }},
        {"removeItemAtPath", [&] { return shell->removeItemAtPath(path); }},
        {"fileExistsAtPath", [&] { return shell->fileExistsAtPath(path); }},
        {"directoryExistsAtPath", [&] { return shell->directoryExistsAtPath(path); }},
        {"destinationOfSymbolicLinkAtPath", [&] { return shell->destinationOfSymbolicLinkAtPath(path); }},
        {"contentsOfDirectoryAtPath", [&] { return shell->contentsOfDirectoryAtPath(path); }},
        {"contentsOfDirectoryAtPath:recursively:",
         [&] { return shell->contentsOfDirectoryAtPathRecursively(path, true); }},
        {"contentsOfDirectoryAtPath:recursively:asRoot:",
         [&] { return shell->contentsOfDirectoryAtPathRecursivelyAsRoot(path, true, true); }},
        {"contentsOfDirectoryAtPath:recursively:includingPropertiesForKeys:options:",
         [&] {
             // The list serves here as the property keys and 0 as the options; the response must
             // be the same text as for the plain directory listing.
             return shell->contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptions(path, true, list, 0);
         }},
        {"contentsOfDirectoryAtPath:recursively:includingPropertiesForKeys:options:asRoot:",
         [&] {
             return shell->contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptionsAsRoot(path, true, list,
                                                                                                       0, true);
         }},
        {"versionInformation", [&] { return shell->versionInformation(); }},
        {"markLogWithString", [&] { return shell->markLogWithString("mark"); }},
        {"pathsToCrashLogsInDirectory", [&] { return shell->pathsToCrashLogsInDirectory(path); }},
        {"pathsToAllCrashLogs", [&] { return shell->pathsToAllCrashLogs(); }},
        {"timeIntervalSinceReferenceDate", [&] { return shell->timeIntervalSinceReferenceDate(); }},
        {"archiveFilesAtPath", [&] { return archive->archiveFilesAtPath(path); }},
        {"archiveFilesAtPath, every part",
         [&] { return archive->archiveFilesAtPath(path, Value("tgz"), Value("n"), Value(10)); }},
        {"archiveFiles", [&] { return archive->archiveFiles(list, std::nullopt, Value("n")); }},
        {"archiveFileSets", [&] { return archive->archiveFileSets(list, Value("zip")); }},
        {"archiveFileSets:...shouldFlatten:",
         [&] { return archive->archiveFileSetsShouldFlatten(list, std::nullopt, std::nullopt, Value(1), true); }},
        {"archiveFileSets:...shouldFlatten:pathsToStrip:",
         [&] {
             // The same list is passed as the file sets and as the paths to strip, since its
             // content has no effect on the simulated response.
             return archive->archiveFileSetsShouldFlattenPathsToStrip(list, Value("zip"), Value("n"), Value(1), false,
                                                                      list);
         }},
        {"valueForDevqueryCapability", [&] { return capabilities->valueForDevqueryCapability("DeviceName"); }},
    };
    for (const auto& [name, call] : operations) {
        // The call is made once and its response kept, so both checks look at the same result.
        // They are EXPECTs, so one failing operation does not hide the ones after it.
        const Response r = call();
        EXPECT_TRUE(r.didPass()) << name;
        EXPECT_EQ(r.response(), Value("Simulator Response")) << name;
    }
    EXPECT_EQ(actionCalls.load(), 0);
    // Kept out of the table because its response is not the plain text: it is a dictionary with
    // that text under "standardOutput".
    const Response command = shell->executeCommandAsRoot("id", true);
    EXPECT_TRUE(command.didPass());
    EXPECT_EQ(command.response(), Value::dictionary({{"standardOutput", "Simulator Response"}}));
    EXPECT_EQ(shell->deviceTarget(), nullptr);
}

TEST(ServiceInstances, ResetGivesANewInstanceExceptForTheArchiveService) {
    auto shell = ShellService::getInstance();
    // Asking twice without a reset must give the same instance. This makes the inequality after
    // resetInstance() meaningful, as it would also hold if every call created a new one.
    EXPECT_EQ(ShellService::getInstance(), shell);
    ShellService::resetInstance();
    EXPECT_NE(ShellService::getInstance(), shell);

    auto capabilities = CapabilitiesService::getInstance();
    CapabilitiesService::resetInstance();
    // Compared with the instance fetched before the reset, as for the shell service.
    EXPECT_NE(CapabilitiesService::getInstance(), capabilities);

    auto archive = ArchiveService::getInstance();
    // The reset has no visible effect here: the next getInstance() still returns the earlier
    // archive service, so whatever state it holds carries over. Code that expects a fresh instance
    // after a reset cannot rely on that for this service.
    ArchiveService::resetInstance();
    EXPECT_EQ(ArchiveService::getInstance(), archive);
    // The label ends in the service's own class name, which shows that the name reached the base
    // class.
    EXPECT_EQ(archive->queue()->label(), "com.norvale.Trelmo.ServiceBase.ArchiveService");
}

}  // namespace
}  // namespace trelmo
