/*
 * Answers shell and file requests with canned Responses and hands out the shared service object.
 * An operation either builds its answer directly or forwards to its AsRoot form with false, and
 * the path ends in simulated(), except in executeCommandAsRoot, which wraps the same text in a
 * dictionary. Arguments are never read, so the answer does not depend on them. The operations
 * touch no member data and can be called in any order; the only state kept here is the holder
 * behind getInstance and resetInstance.
 */
#include "framework/runtime/ShellService.h"

#include "framework/runtime/ServiceInstance.h"

namespace trelmo {

namespace {
// The holder is a function-local static, so it is built on the first call, and the language makes
// that first call safe when several threads race for it. It also works when another file's static
// initializer asks for the service early. Both accessors must go through this function to act on
// the same holder.
ServiceInstance<ShellService>& shellServiceInstance() {
    static ServiceInstance<ShellService> holder;
    return holder;
}
}  // namespace

// The caller receives its own shared_ptr, so an instance it keeps does not depend on the holder
// still pointing to it.
std::shared_ptr<ShellService> ShellService::getInstance() { return shellServiceInstance().get(); }
void ShellService::resetInstance() { shellServiceInstance().reset(); }

// Builds a fresh Response on each call, so callers share no result object. Changing the value here
// changes what nearly all operations return; executeCommandAsRoot has to be changed separately.
Response ShellService::simulated() { return Response::responseWithResponse(Value(kSimulatorResponse)); }

// The parameters are left unnamed because nothing reads them. An operation that starts using its
// input must name them here; the header already shows their meaning and order.
Response ShellService::createDirectoryAtPath(const Value&, bool, const Value&) { return simulated(); }
Response ShellService::launchedTaskWithCommand(const Value&) { return simulated(); }
// Both callbacks are taken by value and destroyed unused when the call ends, which also releases
// whatever they captured. An empty std::function is therefore harmless here.
Response ShellService::launchedTaskWithCommandUpdatesCompletion(const Value&, Callback, Callback) {
    return simulated();
}
Response ShellService::launchedTaskWithCommandArguments(const Value&, const Value&) { return simulated(); }
Response ShellService::launchedTaskWithCommandArgumentsAsRoot(const Value&, const Value&, bool) { return simulated(); }
Response ShellService::launchedTaskWithCommandArgumentsUpdatesCompletion(const Value&, const Value&, Callback,
                                                                         Callback) {
    return simulated();
}
Response ShellService::launchedTaskWithCommandArgumentsUpdatesCompletionAsRoot(const Value&, const Value&, Callback,
                                                                               Callback, bool) {
    return simulated();
}
// Forwards with asRoot false, so a change to the AsRoot form reaches this one too. The launch
// functions above do not forward: each plain form and its AsRoot form must be changed on its own.
Response ShellService::terminateTaskWithUUID(const Value& uuid) { return terminateTaskWithUUIDAsRoot(uuid, false); }
Response ShellService::terminateTaskWithUUIDAsRoot(const Value&, bool) { return simulated(); }
Response ShellService::signalTaskWithUUID(const Value&, const Value&) { return simulated(); }
Response ShellService::executeCommand(const Value&) { return simulated(); }
// Does not use simulated(), because the value is a dictionary: the text sits under the key
// "standardOutput". executeCommand returns the bare text and does not forward here, so the two
// results need different handling.
Response ShellService::executeCommandAsRoot(const Value&, bool) {
    return Response::responseWithResponse(Value::dictionary({{"standardOutput", kSimulatorResponse}}));
}
Response ShellService::executeCommandUpdatesCompletion(const Value&, Callback, Callback) { return simulated(); }
Response ShellService::executeCommandArguments(const Value&, const Value&) { return simulated(); }
Response ShellService::executeCommandArgumentsWithTimeoutUpdatesCompletion(const Value& command, const Value& arguments,
                                                                           const Value& timeout, Callback updates,
                                                                           Callback completion) {
    // The callbacks are by-value parameters, so moving them passes them on without copying their
    // captured state. They must not be used in this function after the move.
    return executeCommandArgumentsWithTimeoutUpdatesCompletionAsRoot(command, arguments, timeout, std::move(updates),
                                                                     std::move(completion), false);
}
Response ShellService::executeCommandArgumentsWithTimeoutUpdatesCompletionAsRoot(const Value&, const Value&,
                                                                                 const Value&, Callback, Callback,
                                                                                 bool) {
    return simulated();
}
Response ShellService::executeShellCommand(const Value&) { return simulated(); }
Response ShellService::executeShellCommandUpdatesCompletion(const Value& commandLine, Callback updates,
                                                            Callback completion) {
    // Same forwarding as the timeout form: the command line goes by reference, the callbacks are
    // moved, and false fills the asRoot argument. executeShellCommand stands apart and builds its
    // answer itself.
    return executeShellCommandUpdatesCompletionAsRoot(commandLine, std::move(updates), std::move(completion), false);
}
Response ShellService::executeShellCommandUpdatesCompletionAsRoot(const Value&, Callback, Callback, bool) {
    return simulated();
}
// The input is not converted: even a dictionary from executeCommandAsRoot passed in here comes
// back as the plain text.
Response ShellService::_convertExecutionOutput(const Value&) { return simulated(); }
Response ShellService::moveItemAtPath(const Value&, const Value&) { return simulated(); }
Response ShellService::writeTextSafely(const Value&, const Value&) { return simulated(); }
Response ShellService::copyItemAtPath(const Value&, const Value&) { return simulated(); }
Response ShellService::removeItemAtPath(const Value&) { return simulated(); }
// The value is text, not a boolean, and is the same for any path, so it tells nothing about
// whether the file exists.
Response ShellService::fileExistsAtPath(const Value&) { return simulated(); }
Response ShellService::directoryExistsAtPath(const Value&) { return simulated(); }
Response ShellService::destinationOfSymbolicLinkAtPath(const Value&) { return simulated(); }
Response ShellService::contentsOfDirectoryAtPath(const Value&) { return simulated(); }
Response ShellService::contentsOfDirectoryAtPathRecursively(const Value& path, const Value& recursively) {
    // The recursion flag is passed along as a Value, while asRoot is a plain bool added here as
    // false.
    return contentsOfDirectoryAtPathRecursivelyAsRoot(path, recursively, false);
}
Response ShellService::contentsOfDirectoryAtPathRecursivelyAsRoot(const Value&, const Value&, bool) {
    return simulated();
}
Response ShellService::contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptions(const Value& path,
                                                                                             const Value& recursively,
                                                                                             const Value& keys,
                                                                                             const Value& options) {
    // Keys and options travel unchanged to the AsRoot form, which must keep the same argument
    // order: the four Value parameters share one type, so the compiler would not notice a swap.
    return contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptionsAsRoot(path, recursively, keys, options,
                                                                                       false);
}
Response ShellService::contentsOfDirectoryAtPathRecursivelyIncludingPropertiesForKeysOptionsAsRoot(const Value&,
                                                                                                   const Value&,
                                                                                                   const Value&,
                                                                                                   const Value&, bool) {
    return simulated();
}
Response ShellService::versionInformation() { return simulated(); }
Response ShellService::markLogWithString(const Value&) { return simulated(); }
Response ShellService::pathsToCrashLogsInDirectory(const Value&) { return simulated(); }
Response ShellService::pathsToAllCrashLogs() { return simulated(); }
// Gives the text as well, not a number of seconds, so a caller must check the value's type before
// doing arithmetic with it.
Response ShellService::timeIntervalSinceReferenceDate() { return simulated(); }

}  // namespace trelmo
