/*
 * Declares a service whose methods mirror a set of shell, task and file operations, so that
 * callers can be written against the full interface while getting fixed answers. Inputs are passed
 * as generic Value objects and results come back as Response objects by value. Callers normally
 * reach it through the shared instance, though the constructor is public. The class adds no data
 * members of its own, so its methods leave nothing behind for later calls to depend on.
 */
#pragma once

#include <functional>
#include <memory>

#include "framework/runtime/ServiceBase.h"

namespace trelmo {

// Shell commands and file operations.  Simulated in this framework: every operation answers at
// once with a passing Response whose value is "Simulator Response"; nothing is executed and no
// update or completion action is ever called.  Operations named after their selector's keywords
// (executeCommand:arguments: is executeCommandArguments) to keep the forms apart.
class ShellService : public ServiceBase {
public:
    using Callback = std::function<void(const Value&)>;

    // Used for both shapes of answer, the bare value and the "standardOutput" dictionary entry, so
    // code that compares against this constant keeps matching if the text changes.
    static constexpr const char* kSimulatorResponse = "Simulator Response";

    // Hands the base class a fixed name. An object constructed directly is separate from the one
    // getInstance returns.
    ShellService() : ServiceBase("ShellService") {}

    // Static, as is resetInstance, so neither needs an existing object. Fetch the instance again
    // after a reset instead of relying on a pointer stored earlier.
    static std::shared_ptr<ShellService> getInstance();
    static void resetInstance();
    // Returns an empty pointer, so code that works through ServiceBase must test the result before
    // using it.
    std::shared_ptr<ServiceBase> deviceTarget() override { return nullptr; }

    // The simulated answer.
    static Response simulated();

    Response createDirectoryAtPath(const Value& path, bool withIntermediateDirectories, const Value& attributes);
    Response launchedTaskWithCommand(const Value& command);
    // Rely on the returned Response, not on the callbacks: code that blocks until completion runs
    // would wait forever. The same holds for the other operations that take updates and
    // completion.
    Response launchedTaskWithCommandUpdatesCompletion(const Value& command, Callback updates, Callback completion);
    Response launchedTaskWithCommandArguments(const Value& command, const Value& arguments);
    Response launchedTaskWithCommandArgumentsAsRoot(const Value& command, const Value& arguments, bool asRoot);
    Response launchedTaskWithCommandArgumentsUpdatesCompletion(const Value& command, const Value& arguments,
                                                               Callback updates, Callback completion);
    Response launchedTaskWithCommandArgumentsUpdatesCompletionAsRoot(const Value& command, const Value& arguments,
                                                                     Callback updates, Callback completion,
                                                                     bool asRoot);
    // The form without AsRoot is the short way to pass asRoot as false. Not all pairs are linked
    // like this: some plain forms produce their answer independently.
    Response terminateTaskWithUUID(const Value& uuid);
    Response terminateTaskWithUUIDAsRoot(const Value& uuid, bool asRoot);
    Response signalTaskWithUUID(const Value& uuid, const Value& signal);
    // The value is plain text here, unlike the AsRoot form below, so a lookup of "standardOutput"
    // applies only to that one.
    Response executeCommand(const Value& command);
    // Value {"standardOutput": "Simulator Response"}, the shape of a command result.
    Response executeCommandAsRoot(const Value& command, bool asRoot);
    Response executeCommandUpdatesCompletion(const Value& command, Callback updates, Callback completion);
    Response executeCommandArguments(const Value& command, const Value& arguments);
    // The timeout has no effect, since the call returns at once. It is still passed through to the
    // AsRoot form.
    Response executeCommandArgumentsWithTimeoutUpdatesCompletion(const Value& command, const Value& arguments,
                                                                 const Value& timeout, Callback updates,
                                                                 Callback completion);
    Response executeCommandArgumentsWithTimeoutUpdatesCompletionAsRoot(const Value& command, const Value& arguments,
                                                                       const Value& timeout, Callback updates,
                                                                       Callback completion, bool asRoot);
    // Takes one whole command line, where the executeCommandArguments forms take the command and
    // its arguments separately.
    Response executeShellCommand(const Value& commandLine);
    Response executeShellCommandUpdatesCompletion(const Value& commandLine, Callback updates, Callback completion);
    Response executeShellCommandUpdatesCompletionAsRoot(const Value& commandLine, Callback updates, Callback completion,
                                                        bool asRoot);
    // Public despite the leading underscore, so outside code can call it and a change to its
    // signature may reach beyond this class.
    Response _convertExecutionOutput(const Value& output);
    Response moveItemAtPath(const Value& source, const Value& destination);
    Response writeTextSafely(const Value& text, const Value& path);
    Response copyItemAtPath(const Value& source, const Value& destination);
    Response removeItemAtPath(const Value& path);
    // A passing Response does not mean that the path exists. The same goes for the directory check
    // below.
    Response fileExistsAtPath(const Value& path);
    Response directoryExistsAtPath(const Value& path);
    Response destinationOfSymbolicLinkAtPath(const Value& path);
    Response contentsOfDirectoryAtPath(const Value& path);
    Response contentsOfDirectoryAtPathRecursively(const Value& path, const Value& recursively);
    Response contentsOfDirectoryAtPathRecursivelyAsRoot(const Value& path, const Value& recursively, bool asRoot);
    // Callers give recursively as a Value, not a bool, and it comes before keys and options. Keep
    // this order the same in both forms, because one hands its arguments to the other by position.
    Response contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptions(const Value& path,
                                                                                   const Value& recursively,
                                                                                   const Value& keys,
                                                                                   const Value& options);
    Response contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptionsAsRoot(
        const Value& path, const Value& recursively, const Value& keys, const Value& options, bool asRoot);
    // The remaining calls follow the same pattern: the log mark is not written anywhere, and the
    // crash log queries give the fixed text instead of a list of paths.
    Response versionInformation();
    Response markLogWithString(const Value& text);
    Response pathsToCrashLogsInDirectory(const Value& folder);
    Response pathsToAllCrashLogs();
    Response timeIntervalSinceReferenceDate();
};

}  // namespace trelmo
