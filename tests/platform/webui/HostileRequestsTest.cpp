// Requests meant to hurt the front end: nesting that would exhaust a stack, headers that say two
// things, clients that send a byte at a time.  Each is answered and refused; the server goes on
// answering everyone else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/webui/WebUiTestSupport.h"

namespace webuitest {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Short, so that a trickling client meets it in a fraction of a second of real time.
constexpr milliseconds kDeadline{300};

std::string deep(int levels) { return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']'); }

// A plain TCP client that sends what it is given and reads the status line of the answer.
class RawClient {
public:
    explicit RawClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Waits at most `limit` for the whole answer; true once it is in.
    bool await(milliseconds limit) {
        const auto until = SteadyClock::now() + limit;
        while (!complete()) {
            const auto left = std::max<long long>(
                0, std::chrono::duration_cast<milliseconds>(until - SteadyClock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return answered();
            answer_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The head and as many bytes as its Content-Length says.
    bool complete() const {
        const auto end = answer_.find("\r\n\r\n");
        const auto length = answer_.find("Content-Length: ");
        return end != std::string::npos && length != std::string::npos && length < end &&
               answer_.size() >= end + 4 + std::stoul(answer_.substr(length + 16));
    }
    bool answered() const { return answer_.find("\r\n") != std::string::npos; }
    int status() const { return answered() && answer_.size() > 12 ? std::atoi(answer_.c_str() + 9) : 0; }
    const std::string& answer() const { return answer_; }

    // Sends `request` a byte at a time, each after waiting `every` for an answer, until one comes
    // or `limit` has passed.
    void trickle(const std::string& request, milliseconds every, milliseconds limit) {
        const auto until = SteadyClock::now() + limit;
        for (std::size_t i = 0; !answered() && SteadyClock::now() < until; ++i) {
            if (i < request.size() && !send(request.substr(i, 1))) break;
            await(every);
        }
    }

private:
    int fd_;
    bool connected_ = false;
    std::string answer_;
};

class HostileRequests : public WebUiTest {
protected:
    void configure(platform::webui::ServerOptions& options) override {
        options.requestDeadline = kDeadline;
        options.maxArriving = 4;
    }

public:
    std::string head(const std::string& target, const std::string& extra = {}, std::size_t length = 0) const {
        const std::string port = std::to_string(server->port());
        std::string h = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n";
        if (extra.find("Authorization") == std::string::npos) h += "Authorization: Bearer " + server->token() + "\r\n";
        h += extra;
        return h + "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    std::string post(const std::string& target, const std::string& body, const std::string& extra = {}) const {
        return head(target, extra, body.size()) + body;
    }

protected:
    // Whether a ping is answered, now.
    bool alive() const {
        auto res = client().Post("/api/ping", bearer(), R"({"seq":1})", "application/json");
        return res && res->status == 200;
    }
};

enum class Delivery { Whole, TrickleHead, TrickleBody };

struct HostileCase {
    const char* label;
    std::function<std::string(const HostileRequests&)> request;
    Delivery delivery;
    int status;
    const char* reason;  // in the answer's body
};

// The JSON bodies the server reads, nested as deep as a 64-KiB body allows and just past the
// foundation's bound (512 levels with the enclosing object).
const std::string kAccessory = R"("accessory":"Lamp","action":"changeValue","characteristic":"On",)";

TEST_F(HostileRequests, AreRefusedWithAReasonAndTheServerGoesOn) {
    const std::string token = server->token();
    const std::string port = std::to_string(server->port());
    const std::string bearerLine = "Authorization: Bearer " + token + "\r\n";
    const char* tooDeep = "nested deeper than 512 levels";
    using H = const HostileRequests&;
    const HostileCase cases[] = {
        {"act target 10,000 deep", [](H t) { return t.post("/api/act", R"({"action":"tap","target":)" + deep(10000) + "}"); },
         Delivery::Whole, 400, tooDeep},
        {"act target's scope 10,000 deep",
         [](H t) { return t.post("/api/act", R"({"action":"tap","target":{"within":)" + deep(10000) + "}}"); },
         Delivery::Whole, 400, tooDeep},
        {"act text 10,000 deep",
         [](H t) { return t.post("/api/act", R"({"action":"type","target":{"id":"v1"},"text":)" + deep(10000) + "}"); },
         Delivery::Whole, 400, tooDeep},
        {"act unknown field 10,000 deep",
         [](H t) { return t.post("/api/act", R"({"action":"tap","extra":)" + deep(10000) + "}"); }, Delivery::Whole,
         400, tooDeep},
        {"ping seq 10,000 deep", [](H t) { return t.post("/api/ping", R"({"seq":)" + deep(10000) + "}"); },
         Delivery::Whole, 400, tooDeep},
        {"ping seq 512 levels in all", [](H t) { return t.post("/api/ping", R"({"seq":)" + deep(511) + "}"); },
         Delivery::Whole, 200, "\"ok\":true"},
        {"ping seq 513 levels in all", [](H t) { return t.post("/api/ping", R"({"seq":)" + deep(512) + "}"); },
         Delivery::Whole, 400, tooDeep},
        {"accessory value 10,000 deep",
         [](H t) { return t.post("/api/accessories/act", "{" + kAccessory + R"("value":)" + deep(10000) + "}"); },
         Delivery::Whole, 400, tooDeep},
        {"two Host headers",
         [&](H t) { return t.post("/api/ping", R"({"seq":1})", "Host: evil.example\r\n"); }, Delivery::Whole, 400,
         "more than one Host header"},
        {"two Origin headers, both our own",
         [&](H t) {
             return t.post("/api/ping", R"({"seq":1})",
                           "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n");
         },
         Delivery::Whole, 400, "more than one Origin header"},
        {"two Authorization headers, both right",
         [&](H t) { return t.post("/api/ping", R"({"seq":1})", bearerLine + bearerLine); }, Delivery::Whole, 400,
         "more than one Authorization header"},
        {"trickling head",
         [&](H t) { return t.head("/api/ping", "X-Padding: " + std::string(400, 'a') + "\r\n", 9) + R"({"seq":1})"; },
         Delivery::TrickleHead, 408, "did not arrive within 300 ms"},
        {"trickling body", [&](H t) { return t.post("/api/ping", R"({"seq":[)" + std::string(400, ' ') + "]}"); },
         Delivery::TrickleBody, 408, "did not arrive within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string request = c.request(*this);
        RawClient raw(server->port());
        ASSERT_TRUE(raw.connected());
        if (c.delivery == Delivery::Whole) {
            ASSERT_TRUE(raw.send(request));
            raw.await(std::chrono::seconds(10));
        } else {
            // The head whole for a trickling body; then a byte at a time, far more often than
            // any per-read time-out, for ten deadlines at most.
            const std::size_t whole = c.delivery == Delivery::TrickleBody ? request.find("\r\n\r\n") + 4 : 0;
            ASSERT_TRUE(raw.send(request.substr(0, whole)));
            raw.trickle(request.substr(whole), milliseconds(20), 10 * kDeadline);
        }
        EXPECT_EQ(raw.status(), c.status) << raw.answer().substr(0, 300);
        EXPECT_NE(raw.answer().find(c.reason), std::string::npos) << raw.answer().substr(0, 300);
        EXPECT_TRUE(alive());
    }
    EXPECT_EQ(screen->taps.load(), 0);
}

// When more requests are arriving than the bound, the one that has been arriving longest is
// refused; the others and a request that arrives whole are read.
TEST_F(HostileRequests, BeyondTheBoundTheLongestArrivingIsRefused) {
    const std::string partial = head("/api/ping").substr(0, 20);
    RawClient first(server->port());
    ASSERT_TRUE(first.send(partial));
    ASSERT_FALSE(first.await(milliseconds(50)));  // arriving, not answered
    std::vector<std::unique_ptr<RawClient>> later;
    for (int i = 0; i < 4; ++i) {
        later.push_back(std::make_unique<RawClient>(server->port()));
        ASSERT_TRUE(later.back()->send(partial));
    }
    ASSERT_TRUE(first.await(std::chrono::seconds(10)));
    EXPECT_EQ(first.status(), 503);
    EXPECT_TRUE(alive());
}

// Slow clients hold no thread: while 64 of them send their requests a byte at a time, a ping is
// answered and its pong reaches the open page's event stream.  The ping's bound, far above the
// few milliseconds it takes, only tells answered from starved.
class SlowClients : public HostileRequests {
protected:
    void configure(platform::webui::ServerOptions& options) override {
        options.requestDeadline = kTricklersDeadline;
    }
    static constexpr milliseconds kTricklersDeadline{2000};
};

TEST_F(SlowClients, DoNotStopAPingOrThePagesStream) {
    EventReader page(server->port(), server->token());
    ASSERT_TRUE(page.waitFor([](const Event& e) { return e.name == "screen"; }));

    const std::string request = head("/api/ping", "X-Padding: " + std::string(4000, 'a') + "\r\n", 9) + R"({"seq":1})";
    std::vector<std::unique_ptr<RawClient>> tricklers;
    for (int i = 0; i < 64; ++i) {
        tricklers.push_back(std::make_unique<RawClient>(server->port()));
        ASSERT_TRUE(tricklers.back()->connected());
    }
    std::size_t sent = 0;
    // One byte from each, a round every 20 ms (each round waits for answers that do not come).
    auto round = [&] {
        for (auto& t : tricklers)
            if (!t->answered()) t->send(request.substr(sent, 1));
        ++sent;
        for (auto& t : tricklers)
            if (!t->answered()) {
                t->await(milliseconds(20));
                break;
            }
    };
    for (int i = 0; i < 3; ++i) round();

    const auto start = SteadyClock::now();
    auto c = client();
    c.set_read_timeout(10, 0);
    auto res = c.Post("/api/ping", bearer(), R"({"seq":4242})", "application/json");
    const auto took = SteadyClock::now() - start;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(page.waitFor([](const Event& e) { return e.name == "pong" && e.data.find("4242") != std::string::npos; },
                             std::chrono::seconds(1)));
    // Every trickler was still sending when the ping was answered.
    for (auto& t : tricklers) EXPECT_FALSE(t->answered());

    // They keep trickling; the deadline covers their requests as a whole.
    const auto until = SteadyClock::now() + 5 * kTricklersDeadline;
    while (SteadyClock::now() < until &&
           !std::all_of(tricklers.begin(), tricklers.end(), [](const auto& t) { return t->answered(); })) {
        for (auto& t : tricklers)
            if (!t->answered()) t->await(milliseconds(0));
        if (sent < request.size()) round();
    }
    for (auto& t : tricklers) EXPECT_EQ(t->status(), 408);
    EXPECT_EQ(page.status(), 200);
    EXPECT_FALSE(page.finished());
}

}  // namespace
}  // namespace webuitest
