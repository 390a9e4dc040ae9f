/*
 * Checks which uploads are refused with an error code before anything is sent, and how a request
 * stores its header fields. The upload cases run through one table that pairs a request with the
 * code expected for it, and they share a small body file in a temporary folder. The header test
 * works on a request alone, without any transfer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/UrlParts.h"
#include "platform/net/HttpsTransfer.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using platform::net::URLRequest;

// What is refused before anything is sent: a URL that is not https, and header fields or methods
// that would break the request's lines.
TEST(HttpsTransferTest, RefusesWhatCannotBeSentSafely) {
    testsupport::TempDataRoot root;
    const auto file = root.path() / "body";
    std::ofstream(file) << "x";
    auto request = [](const char* url) {
        URLRequest r(platform::foundation::urlFromString(url));
        r.setHTTPMethod("POST");
        return r;
    };
    URLRequest injected = request("https://127.0.0.1:1/");
    // The value comes first and the field name second. Written out as it stands, the line break
    // inside the value would end this header line and start another one.
    injected.setValue("a\r\nX-Evil: 1", "tarnwick-uuid");
    URLRequest badMethod = request("https://127.0.0.1:1/");
    badMethod.setHTTPMethod("POST /x HTTP/1.1\r\n");
    const std::pair<URLRequest, std::int64_t> cases[] = {
        {request("http://127.0.0.1:1/"), platform::net::kTransferNotHttps},
        {request("ftp://127.0.0.1/"), platform::net::kTransferNotHttps},
        {URLRequest(), platform::net::kTransferNotHttps},
        {request("https:///path"), platform::net::kTransferNotHttps},
        {injected, platform::net::kTransferBadRequest},
        {badMethod, platform::net::kTransferBadRequest},
        {request("https://127.0.0.1:1/"), platform::net::kTransferFileUnreadable},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The last row alone gets a body file that does not exist, and its request is otherwise
        // valid. New rows must go above it. The others use the readable file, so their errors come
        // from the request.
        const auto body = i + 1 == std::size(cases) ? root.path() / "missing" : file;
        auto outcome = platform::net::uploadFile(cases[i].first, body, {});
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().code, cases[i].second);
    }
}

TEST(URLRequestTest, HeaderFieldsIgnoreCaseAndJoinAddedValues) {
    URLRequest r;
    r.setValue("a", "Content-Type");
    r.addValue("b", "content-type");
    // Adding joins the new value to the old one with a comma and no space, whatever the case of
    // the name.
    EXPECT_EQ(r.valueForHTTPHeaderField("CONTENT-TYPE"), "a,b");
    r.setValue("c", "content-TYPE");
    EXPECT_EQ(r.allHTTPHeaderFields().size(), 1u);
    // Setting the field again replaces the joined value, but the spelling used first is the one
    // that is kept.
    EXPECT_EQ(r.allHTTPHeaderFields()[0].first, "Content-Type");
    // Setting no value removes the field altogether, which is different from storing an empty
    // text.
    r.setValue(std::nullopt, "Content-Type");
    EXPECT_FALSE(r.valueForHTTPHeaderField("Content-Type"));
}

}  // namespace
