// Under the thread sanitizer: cpp-httplib comes as Debian's shared library, built without the
// sanitizer, so the synchronisation of its own internals (the guards of its function-local
// statics among them) is invisible, and a static it writes once with memcpy and later passes to
// send() is reported as a race between two of its server threads.  Only reports with its socket
// send in a stack are suppressed: our own code, which its threads also run, is still checked.
extern "C" const char* __tsan_default_suppressions() { return "race:httplib::detail::send_socket\n"; }
