// The frames and introductions a peer sends, the service-type rule and the rendezvous records.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/peer/Frame.h"
#include "platform/peer/PeerErrors.h"
#include "platform/peer/Rendezvous.h"

namespace {

using namespace platform::peer;
namespace fs = std::filesystem;

// Checks the formats that peers must agree on, and the folder through which they find each other.
// The frame, introduction and service-type tests are tables of inputs with expected verdicts, and
// header() writes raw frame headers so that lengths and kinds at and beyond the limits can be
// tried without a payload. The PeerRendezvous tests work on real files and sockets: the fixture
// makes a scratch folder, and moveTo() points the environment variable below it before Rendezvous
// is called.
std::string header(std::uint32_t length, std::uint8_t kind) {
    std::string h;
    // Highest byte first: a length of 5 becomes 00 00 00 05, followed by the kind.
    for (int shift : {24, 16, 8, 0}) h.push_back(static_cast<char>((length >> shift) & 0xff));
    h.push_back(static_cast<char>(kind));
    return h;
}

TEST(PeerFrames, ReaderCutsStreamsAndRefusesBrokenOnes) {
    // 15 bytes in all: a five-byte header with "hello", then a header with an empty payload.
    const std::string two = encodeFrame(FrameKind::Data, "hello") + encodeFrame(FrameKind::Ready, "");
    struct Case {
        const char* what;
        std::string stream;
        std::size_t chunk;  // bytes fed at a time
        bool broken;
        std::size_t frames;
        bool partialLeft;
    };
    // A chunk of 64 exceeds each of these shorter streams, so they are fed in one piece. Kinds 1
    // to 5 are accepted; 0 and 6 come with length zero, so only the kind can be at fault. The cut
    // frame keeps 7 of its 10 bytes, the header and "he", which is incomplete but not broken.
    const Case cases[] = {
        {"two frames at once", two, two.size(), false, 2, false},
        {"two frames a byte at a time", two, 1, false, 2, false},
        {"the largest payload's header", header(kMaxFramePayload, 5), 64, false, 0, true},
        {"one byte over the limit", header(kMaxFramePayload + 1, 5), 64, true, 0, false},
        {"length of all ones", header(0xffffffffu, 1), 64, true, 0, false},
        {"kind zero", header(0, 0), 64, true, 0, false},
        {"kind beyond the last", header(0, 6), 64, true, 0, false},
        {"a frame cut short", encodeFrame(FrameKind::Data, "hello").substr(0, 7), 64, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader;
        bool broken = false;
        for (std::size_t at = 0; at < c.stream.size() && !broken; at += c.chunk) {
            // substr shortens the last piece to what is left, and the loop stops at the first
            // refusal.
            broken = !reader.feed(std::string_view(c.stream).substr(at, c.chunk)).ok();
        }
        EXPECT_EQ(broken, c.broken);
        std::size_t frames = 0;
        while (reader.next()) ++frames;
        EXPECT_EQ(frames, c.frames);
        if (c.broken) {
            // A well-formed frame is fed here, so only the earlier break can be the reason for
            // refusing it.
            EXPECT_FALSE(reader.feed(encodeFrame(FrameKind::Ready, "")).ok()) << "a broken stream stays broken";
        } else {
            EXPECT_EQ(reader.holdsPartialFrame(), c.partialLeft);
        }
    }
}

TEST(PeerFrames, IntroductionsRoundTripAndMalformedOnesAreRefused) {
    // The curly apostrophe takes three bytes in UTF-8, so the name is 15 bytes long but 13
    // characters. The context holds a zero byte, which must not end it; hence the explicit size.
    const Introduction withContext{"Alpha’s phone", "ID-1", std::string("ctx\0x", 5)};
    const auto parsed = parseIntroduction(encodeIntroduction(withContext));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->displayName, withContext.displayName);
    EXPECT_EQ(parsed->identifier, "ID-1");
    EXPECT_EQ(parsed->context, withContext.context);
    // No context must come back as no value, which an empty string would not show.
    const auto bare = parseIntroduction(encodeIntroduction({"B", "I", std::nullopt}));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->context);

    // The layout is a length byte and the name, a length byte and the identifier, then a flag and
    // any context. Literals are split where a letter could be read as part of the hex escape, as
    // in "\x05" "ab". 0x41 is 65, one more than an identifier may have.
    const std::string malformed[] = {
        std::string(),
        std::string("\x00", 1),                          // empty name
        std::string("\x05" "ab", 3),                     // name longer than the payload
        std::string("\x01" "a", 2),                      // no identifier
        std::string("\x01" "a" "\x00", 3),               // empty identifier
        std::string("\x01" "a" "\x41", 3) + std::string(0x41, 'i') + std::string("\x00", 1),  // identifier over 64
        std::string("\x01" "a\x01" "i", 4),              // no context flag
        std::string("\x01" "a\x01" "i\x02", 5),          // context flag not 0 or 1
        std::string("\x01" "a\x01" "i\x00" "z", 6),      // bytes after "no context"
    };
    for (const auto& payload : malformed) EXPECT_FALSE(parseIntroduction(payload)) << testing::PrintToString(payload);
}

TEST(PeerServiceType, OnlyShortLowerCaseLettersDigitsAndHyphens) {
    struct Case {
        const char* type;
        bool valid;
    };
    // The pair of 15 and 16 letters marks the length limit; the other refusals are for an empty
    // name, a capital, an underscore, a dot and a letter outside ASCII.
    const Case cases[] = {{"norvale-trelmo", true}, {"a", true},           {"abcdefghijklmno", true},
                          {"abcdefghijklmnop", false}, {"", false},       {"Norvale", false},
                          {"norvale_trelmo", false}, {"norvale.trelmo", false}, {"née", false}};
    for (const auto& c : cases) EXPECT_EQ(isValidServiceType(c.type), c.valid) << c.type;
}

class PeerRendezvous : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable belongs to the whole process and other tests use it, so its value is kept
        // for TearDown to put back.
        if (const char* v = std::getenv("VETRIX_PEER_RENDEZVOUS")) previous_ = v;
        std::string pattern = (fs::temp_directory_path() / "vetrix-rv-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        // mkdtemp writes the real name over the X's in place, so the path is taken only after the
        // call.
        base_ = pattern;
    }
    void TearDown() override {
        ::setenv("VETRIX_PEER_RENDEZVOUS", previous_.c_str(), 1);
        // With an error code remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    void moveTo(const fs::path& folder) { ::setenv("VETRIX_PEER_RENDEZVOUS", folder.c_str(), 1); }

    fs::path base_;
    std::string previous_;
};

TEST_F(PeerRendezvous, FolderIsMadePrivateAndRefusedWhenLinkedOrForeign) {
    // Nothing exists at this path yet, so folder() has to create it.
    moveTo(base_ / "made");
    auto made = Rendezvous::folder();
    ASSERT_TRUE(made.ok());
    struct stat st {};
    ASSERT_EQ(::stat(made.value().c_str(), &st), 0);
    // The mask leaves the permission bits: 0700 means access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::create_directory(base_ / "target");
    fs::create_directory_symlink(base_ / "target", base_ / "link");
    moveTo(base_ / "link");
    EXPECT_FALSE(Rendezvous::folder().ok()) << "a symbolic link is refused";

    if (::geteuid() == 0) {  // only root can give a folder to another user
        fs::create_directory(base_ / "foreign");
        ASSERT_EQ(::chown((base_ / "foreign").c_str(), 65534, 65534), 0);
        moveTo(base_ / "foreign");
        EXPECT_FALSE(Rendezvous::folder().ok()) << "another user's folder is refused";
    }
}

// A TCP socket bound to a free port of 127.0.0.1, listening when asked; its port in `port`.
int boundSocket(bool listening, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // The port in addr is still zero, which asks the system for a free one; getsockname below
    // reads back which it chose. The caller owns the returned descriptor.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    port = ntohs(addr.sin_port);
    return fd;
}

TEST_F(PeerRendezvous, RecordsArePrivateAndADeadPortsRecordIsRemoved) {
    moveTo(base_ / "rv");
    std::uint16_t deadPort = 0;
    std::uint16_t livePort = 0;
    ::close(boundSocket(false, deadPort));  // a port that refuses
    // Stays open until the end of the test, so the live records' port keeps answering. Nobody
    // accepts: the kernel completes connections into the backlog by itself.
    const int listening = boundSocket(true, livePort);

    // The dead and live records share a service, so only the port tells them apart. The third has
    // a live port but another service, so it must be neither listed under "svc" nor removed.
    const PeerRecord dead{"DEAD", "svc", "P1", "Gone", {{"uuid", "U1"}}, deadPort};
    const PeerRecord alive{"LIVE", "svc", "P2", "Here", {{"uuid", "U2"}}, livePort};
    const PeerRecord other{"OTHER", "other-svc", "P3", "Elsewhere", {}, livePort};
    for (const auto* r : {&dead, &alive, &other}) ASSERT_TRUE(Rendezvous::publish(*r).ok());
    struct stat st {};
    ASSERT_EQ(::stat((base_ / "rv" / "LIVE.peer").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Reading does two things: it lists the service's records and deletes those whose port
    // refuses.
    const auto listed = Rendezvous::read("svc");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].displayName, "Here");
    EXPECT_EQ(listed[0].info.at("uuid"), "U2");
    EXPECT_FALSE(fs::exists(base_ / "rv" / "DEAD.peer")) << "the dead port's record is removed";
    EXPECT_TRUE(fs::exists(base_ / "rv" / "OTHER.peer"));

    // A record readable by others, or named for another record, is passed over.
    ::chmod((base_ / "rv" / "LIVE.peer").c_str(), 0644);
    EXPECT_TRUE(Rendezvous::read("svc").empty());
    ::chmod((base_ / "rv" / "LIVE.peer").c_str(), 0600);
    // The mode is back at 0600, so only the name is wrong now: the record inside still says LIVE,
    // while the file says RENAMED.
    fs::rename(base_ / "rv" / "LIVE.peer", base_ / "rv" / "RENAMED.peer");
    EXPECT_TRUE(Rendezvous::read("svc").empty());
    ::close(listening);
}

}  // namespace
