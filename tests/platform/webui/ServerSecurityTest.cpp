// Who the front end answers: the token, the Host, the Origin of changes, request paths and sizes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "tests/platform/webui/WebUiTestSupport.h"

namespace webuitest {
namespace {

// Sends real HTTP requests to a running server and checks which are answered, which are refused,
// and that a refused tap never reaches the screen. The access table crosses token, Host, Origin
// and method, and one test walks it with a running count of taps. The other tests take one rule
// each: the cookie set by the address, odd paths, an oversized body, the listening address and a
// token that differs between servers.
enum class Token { None, Wrong, Cookie, Bearer };
enum class Host { Own, Foreign };

// Expected statuses for one token and Host, by request:
// GET with no Origin, own Origin, foreign Origin, then POST with the same three.
struct AccessCase {
    Token token;
    Host host;
    // Index i picks the request: i >= 3 is a POST and i % 3 the Origin. Index 5 is thus a POST
    // with a foreign Origin, the one combination refused with 403 although token and Host are
    // right.
    std::array<int, 6> statuses;
};

// The rows also fix which refusal wins. A foreign Host gives 403 whatever the token is, and with
// the right Host a missing or wrong token gives 401 even when the Origin is foreign too.
const AccessCase kAccess[] = {
    {Token::None, Host::Own, {401, 401, 401, 401, 401, 401}},
    {Token::None, Host::Foreign, {403, 403, 403, 403, 403, 403}},
    {Token::Wrong, Host::Own, {401, 401, 401, 401, 401, 401}},
    {Token::Wrong, Host::Foreign, {403, 403, 403, 403, 403, 403}},
    {Token::Cookie, Host::Own, {200, 200, 200, 200, 200, 403}},
    {Token::Cookie, Host::Foreign, {403, 403, 403, 403, 403, 403}},
    {Token::Bearer, Host::Own, {200, 200, 200, 200, 200, 403}},
    {Token::Bearer, Host::Foreign, {403, 403, 403, 403, 403, 403}},
};

using ServerSecurity = WebUiTest;

TEST_F(ServerSecurity, EveryRequestNeedsTheTokenItsOwnHostAndForChangesItsOwnOrigin) {
    const std::string port = std::to_string(server->port());
    // As long as the real token, so it is refused for its content and not for its length.
    const std::string wrong(server->token().size(), 'a');
    const char* origins[] = {nullptr, "own", "http://evil.example"};
    // Runs across the whole table and is never reset, because the screen's counter is not reset
    // either. The cookie row and the bearer row with the own Host add two taps each, so it ends at
    // 4.
    int expectedTaps = 0;
    for (const auto& c : kAccess) {
        for (int i = 0; i < 6; ++i) {
            const bool post = i >= 3;
            httplib::Headers h;
            h.emplace("Host", c.host == Host::Own ? "127.0.0.1:" + port : "evil.example:" + port);
            if (c.token == Token::Wrong) h.emplace("Authorization", "Bearer " + wrong);
            if (c.token == Token::Bearer) h.emplace("Authorization", "Bearer " + server->token());
            // The token comes second, after another cookie, so the server has to find it by name
            // within the header.
            if (c.token == Token::Cookie) h.emplace("Cookie", "theme=dark; vetrix_token=" + server->token());
            // A null entry sends no Origin header at all, which differs from sending an empty one.
            // "own" stands for the server's address, whose port is known only at run time.
            if (const char* o = origins[i % 3]) h.emplace("Origin", std::string(o) == "own" ? "http://127.0.0.1:" + port : o);
            auto res = post ? client().Post("/api/act", h, R"({"action":"tap","target":{"accessibilityIdentifier":"tap"}})",
                                            "application/json")
                            : client().Get("/api/screen", h);
            ASSERT_TRUE(res) << "request failed";
            const int want = c.statuses[static_cast<std::size_t>(i)];
            EXPECT_EQ(res->status, want) << "token " << static_cast<int>(c.token) << " host "
                                         << static_cast<int>(c.host) << " request " << i;
            if (post && want == 200) ++expectedTaps;
            // A refused change changes nothing.
            EXPECT_EQ(screen->taps.load(), expectedTaps) << "request " << i;
        }
    }
}

TEST_F(ServerSecurity, TheAddressSetsAStrictCookieAndAWrongTokenGetsNothing) {
    auto c = client();
    auto good = c.Get("/?token=" + server->token());
    ASSERT_TRUE(good);
    // The redirect goes to "/" without the query, so the token does not stay in the address shown.
    // From then on the cookie carries it.
    EXPECT_EQ(good->status, 303);
    EXPECT_EQ(good->get_header_value("Location"), "/");
    const std::string cookie = good->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("vetrix_token=" + server->token()), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

    // A token of the wrong length, one of the right length and an empty one must fare alike: 401
    // and no cookie.
    for (const std::string& token : {std::string("wrong"), std::string(server->token().size(), '0'), std::string()}) {
        auto bad = c.Get("/?token=" + token);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 401) << token;
        EXPECT_FALSE(bad->has_header("Set-Cookie"));
    }
    // The cookie alone, with no token in the address, is enough to get the page.
    auto page = c.Get("/", {{"Cookie", "vetrix_token=" + server->token()}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string csp = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
}

TEST_F(ServerSecurity, NoPathReachesTheFileSystem) {
    // The same climb towards the root is written plainly, with percent-encoded dots or slashes, in
    // both cases of hex digits, and with an encoded NUL that would cut a C string short. It is
    // tried at the top level and below /img/.
    const char* paths[] = {
        "/../../../../etc/passwd", "/..%2f..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/etc/passwd",
        "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "/app.js%00.png", "/%00", "/img/..%2f..%2fetc%2fpasswd",
        "/img/%2e%2e", "/img/passwd%00", "/img/.%2e", "/etc/passwd", "/app.js/..", "/index.html/../app.js",
    };
    for (const char* path : paths) {
        auto res = client().Get(path, bearer());
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("root:"), std::string::npos) << path;
    }
    // A plain path is still answered, so the 404s above come from the paths and not from a server
    // that refuses everything.
    auto script = client().Get("/app.js", bearer());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
}

TEST_F(ServerSecurity, ABodyOverTheLimitIsRefusedUnread) {
    // Spaces between members are valid JSON, so the body would parse if it were read. Its size is
    // the only reason left to refuse it.
    const std::string big(1024 * 1024, ' ');
    auto res = client().Post("/api/act", bearer(), "{\"action\":\"tap\"," + big + "\"target\":{\"id\":\"v1\"}}",
                             "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_EQ(screen->taps.load(), 0);
}

// Connects to `address` on the server's port.
bool connects(const char* address, uint16_t port) {
    // If no socket can be made, the connect on the invalid descriptor fails too, and the answer is
    // false.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port goes into the address in network byte order.
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST_F(ServerSecurity, OnlyTheLoopbackAddressListens) {
    EXPECT_TRUE(connects("127.0.0.1", server->port()));
    EXPECT_FALSE(connects("127.0.0.2", server->port()));
}

TEST_F(ServerSecurity, EachStartHasANewLongToken) {
    // Only the window is set and no port is asked for. Both servers run at once, so their ports
    // must differ as well as their tokens.
    platform::webui::ServerOptions options;
    options.window = window;
    auto other = platform::webui::Server::start(options);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(server->token().size(), 64u);  // 32 random bytes
    EXPECT_NE(other.value()->token(), server->token());
    EXPECT_NE(other.value()->port(), server->port());
    // The second server is stopped here because the fixture knows only its own `server`.
    other.value()->stop();
}

}  // namespace
}  // namespace webuitest
