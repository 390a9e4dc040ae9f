// The request reader: where a request ends, what it refuses before anything answers, and what
// it hands on.
#include <gtest/gtest.h>

#include "platform/webui/RequestReader.h"

namespace {

using platform::webui::RequestReader;
using State = RequestReader::State;

// Feeds raw bytes to a RequestReader and checks the state it reports: still reading, complete, or
// refused with a status and a reason. The table test gives each request to a fresh reader in one
// piece. The second test splits a request over two feeds and follows the surplus bytes into the
// reader returned by next().
struct ReaderCase {
    const char* label;
    std::string bytes;
    State state;
    int status;  // when refused
};

TEST(RequestReader, FramesOrRefusesEachRequest) {
    const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    // Sizes are judged from the declared length, before a body arrives. 64 KiB is 65536 bytes, so
    // 65537 is refused with 413, yet 4194304 (4 * 1024 * 1024) is accepted for the camera frame's
    // path and leaves the reader waiting. A query does not change that path, but a further segment
    // does. The oversized head has no end, so it must be refused while it is still arriving.
    const ReaderCase cases[] = {
        {"plain", get, State::Complete, 0},
        {"empty lines before it, bare line feeds", "\r\n\nGET / HTTP/1.0\nHost: a\n\n", State::Complete, 0},
        {"head not ended", "GET / HTTP/1.1\r\nHost: a\r\n", State::Reading, 0},
        {"body not all in", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", State::Reading, 0},
        {"two Host headers, names in other cases", "GET / HTTP/1.1\r\nhost: a\r\nHOST: b\r\n\r\n", State::Refused, 400},
        {"two Content-Length headers", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
         State::Refused, 400},
        {"a length that is not a number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\nx", State::Refused, 400},
        {"a folded header", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", State::Refused, 400},
        {"a header without a colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", State::Refused, 400},
        {"a control character in a value", std::string("GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n"), State::Refused, 400},
        {"another protocol", "GET / HTTP/2.0\r\n\r\n", State::Refused, 400},
        {"a space in the target", "GET /a b HTTP/1.1\r\n\r\n", State::Refused, 400},
        {"a body in chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", State::Refused, 411},
        {"a body over 64 KiB, refused from its length", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
         State::Refused, 413},
        {"a head over 16 KiB", "GET / HTTP/1.1\r\nX-A: " + std::string(16 * 1024, 'a'), State::Refused, 431},
        // A camera frame alone may be up to 4 MiB.
        {"a frame of 4 MiB", "POST /api/camera/frame HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n", State::Reading, 0},
        {"a frame over 4 MiB", "POST /api/camera/frame HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n",
         State::Refused, 413},
        {"a frame with a query", "POST /api/camera/frame?x=1 HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n",
         State::Reading, 0},
        {"a longer path is not the frame's", "POST /api/camera/frame/x HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
         State::Refused, 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new reader for each case, because bytes from earlier feeds count towards the request.
        RequestReader reader;
        EXPECT_EQ(reader.feed(c.bytes), c.state);
        EXPECT_EQ(reader.status(), c.status);
        // A reason is present exactly when the request was refused.
        EXPECT_EQ(reader.reason().empty(), c.state != State::Refused);
    }
}

TEST(RequestReader, AnswersContinueItselfAndKeepsWhatFollows) {
    RequestReader reader;
    // The head is complete but the two body bytes are still owed, so the reader goes on reading
    // and reports that the client is waiting for leave to send them.
    EXPECT_EQ(reader.feed("POST /api/ping HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"), State::Reading);
    EXPECT_TRUE(reader.awaitsContinue());
    // This feed holds the two missing bytes and then the start of another request. Content-Length
    // decides where the first one ends.
    EXPECT_EQ(reader.feed("{}GET / HTTP/1.1\r\nHost: a\r\n"), State::Complete);
    // The Expect header is gone from what is handed on, since the reader has dealt with it, while
    // the other header and the body stay as they came.
    EXPECT_EQ(reader.request(), "POST /api/ping HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(reader.body(), "{}");

    // The surplus moves to the next reader, which therefore counts as started before it is fed.
    // Only the empty line is missing, and "\r\n" completes it.
    RequestReader next = reader.next();
    EXPECT_TRUE(next.started());
    EXPECT_EQ(next.feed("\r\n"), State::Complete);
    EXPECT_EQ(next.request(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
}

}  // namespace
