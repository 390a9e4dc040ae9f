// A test program that runs one short test many times, each in a fresh process (the verdict table's
// row runner), pays for its start every time: the loader, the sanitizers' set-up of every global
// and the static constructors take longer than many a run.  Started with `--fork-server`, such a
// program does that once and then forks a fresh copy of itself per request, read from its
// standard input:
//
//     <log file>\n            where the copy's standard output and error go
//     NAME=VALUE\n ...        variables set in the copy's environment
//     \n                      the end of the request
//
// and answers each on its standard output with "exit <code>\n" or "signal <number>\n" once the
// copy has ended, or "refused <why>\n" when it cannot fork safely (another thread is already
// running), in which case the caller starts the program afresh instead.  It ends at the end of
// its input.
#pragma once

namespace testsupport {

// With `--fork-server` among the arguments: serves requests as above, and returns (with the flag
// taken out of `argv`) only in a forked copy, which then runs as the program would.  Without the
// flag: returns at once.
void serveForkedRunsIfAsked(int& argc, char** argv);

}  // namespace testsupport
