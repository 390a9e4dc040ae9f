// Every test process of this folder keeps its advertisers' records in a private rendezvous
// folder of its own, set before any thread starts and removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const bool kPrivateRendezvous = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vetrix-peer-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
        ::setenv("VETRIX_PEER_RENDEZVOUS", pattern.c_str(), 1);
        static const std::string folder = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
    }
    return true;
}();

}  // namespace
